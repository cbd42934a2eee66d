// libFuzzer target: random watch records (code, variable, function and string
// fixups, strings) into the debugger's watch command, with no script running and
// the debugging loop on. Whatever the fixups make of the code, it runs only once
// the verifier has passed it; a runtime error or a run past its time answers
// "Unable to evaluate". The input is the command's arguments as they are.
#include <cstdint>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/registry/variable_access.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/value/object_base.h"
#include "core/vm/vm.h"
#include "net/debugger_wire.h"
#include "platform/dialog/message_box.h"
#include "runner/debug/debug_link.h"
#include "runner/debug/debug_writers.h"
#include "runner/variables/builtin_variables.h"

namespace {

const char* const kStrings[] = {"alpha", "beta"};
const char* StringText(int32_t index) { return kStrings[index]; }
bool Connected() { return true; }
void Wait() {}

void SetUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    RunFlags.Chained = true;
    RunFlags.HeadlessNoDialogs = true;
    RunFlags.HeadlessNoConsole = true;
    MessageBox_SetResponder([](const std::string&, const std::string&, const std::vector<std::string>&) { return 0; });
    StaticTables_Build();
    InitBuiltinVariables();
    VM_Init();
    VMGameTables tables;
    tables.stringText = &StringText;
    tables.stringCount = 2;
    tables.localSlotCount = 4;
    VM_SetGameTables(tables);
    VMDebuggerHooks debugger;
    debugger.connected = &Connected;
    debugger.waitWhilePaused = &Wait;
    VM_SetDebuggerHooks(debugger);
    Variable.GlobalObject = new ZQObjectBase(8, KIND_UNSET);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUpOnce();
    Error_ResetRun();
    // An exact-size copy: a read past the record is caught.
    std::vector<uint8_t> args(data, data + size);
    DebugRequest request(args.data(), static_cast<int64_t>(args.size()));
    std::vector<uint8_t> out;
    DebugReply reply(out);
    DebugLink_Command(10, request, &reply);
    return 0;
}
