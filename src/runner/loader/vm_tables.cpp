// The loaded game's tables handed to the bytecode interpreter.
#include "runner/loader/vm_tables.h"

#include "core/vm/vm.h"
#include "net/extension_packages.h"
#include "runner/loader/game_data.h"
#include "runner/world/instance/instance.h"
#include "runner/world/script.h"

namespace {

// The string table's text of an index; an empty entry is null for the interpreter.
const char* StringText(int32_t index) {
    const char* text = GameData_String(index);
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

}  // namespace

void VMTables_Set(int32_t localSlotCount) {
    VMGameTables tables;
    tables.stringText = &StringText;
    tables.stringCount = GameData_StringCount();
    tables.localSlotCount = localSlotCount > 0 ? localSlotCount : 0;
    tables.scriptCount = Script_GetCount();
    tables.extensionFunctionCount = Extension_IdCount();
    tables.globalSlotCount =
        GameData_GlobalSlotCount() > Instances.SlotCount ? GameData_GlobalSlotCount() : Instances.SlotCount;
    tables.instanceSlotCount = Instances.SlotCount;
    tables.slotCountsKnown = true;
    VM_SetGameTables(tables);
}

void VMTables_Release() { VM_ReleaseGame(); }
