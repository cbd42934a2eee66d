#include "stdlib/debug_builtins.h"

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/value/value.h"

void Misc_ShowDebugMessage(const ScriptValue& value) {
    if (value.kind == static_cast<uint32_t>(KIND_STRING)) {
        const char* text = value.str != nullptr ? value.str->text : "";
        MessageConsole->Output("%s\n", text != nullptr ? text : "");
        return;
    }
    char* start = nullptr;
    char* cursor = nullptr;
    size_t capacity = 0;
    ScriptValue_AppendText(&cursor, &start, &capacity, &value);
    MessageConsole->Output("%s\n", start != nullptr ? start : "");
    MEM_FREE(start);
}

void F_ShowDebugMessage(ScriptValue& /*result*/, CInstance* /*self*/, CInstance* /*other*/, int32_t argc,
                        ScriptValue* args) {
    if (argc < 1 || args == nullptr) return;
    Misc_ShowDebugMessage(args[0]);
}

const BuiltinFunctionDef kDebugFunctions[] = {
    {"show_debug_message", F_ShowDebugMessage, 1},
};
const int32_t kDebugFunctionCount = static_cast<int32_t>(sizeof kDebugFunctions / sizeof kDebugFunctions[0]);
