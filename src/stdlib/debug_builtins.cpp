#include "stdlib/debug_builtins.h"

#include <string>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/value/value.h"

// The game's own message, written as it is: a game that shows the same text again
// and again means to (the console's repeat rule is for the runner's lines).
void Misc_ShowDebugMessage(const ScriptValue& value) {
    if (value.kind == static_cast<uint32_t>(KIND_STRING)) {
        const char* text = value.str != nullptr ? value.str->text : "";
        MessageConsole->OutputText((std::string(text != nullptr ? text : "") + "\n").c_str());
        return;
    }
    char* start = nullptr;
    char* cursor = nullptr;
    size_t capacity = 0;
    ScriptValue_AppendText(&cursor, &start, &capacity, &value);
    MessageConsole->OutputText((std::string(start != nullptr ? start : "") + "\n").c_str());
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
