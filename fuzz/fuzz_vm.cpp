// libFuzzer target: bytecode of any bytes is verified, and what passes runs to its
// end against an instance, a global object and locals without crashing, hanging
// or leaking. The first input byte chooses how it runs: bit 0 through the
// debugging loop, bit 1 with a breakpoint on the first instruction, bit 2 with
// the object model on, bit 3 with self heading the scope chain, bit 4 with the
// code itself as script 0 (its calls of script 0 recurse); the rest is the code.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/run_flags.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "platform/dialog/message_box.h"

namespace {

const char* const kStrings[] = {"alpha", "", "a longer string of text"};
const char* StringText(int32_t index) { return kStrings[index][0] != '\0' ? kStrings[index] : nullptr; }

// The interpreter pumps messages every 4096 branches; the target moves the
// branch counter on so that its pump comes every 16, and ends a run that has
// taken 262144 branches or run for a second. Counting alone let heavy loops run
// on: under the sanitizers a loop making a fresh array of 23465 elements each
// turn took 2.4 ms a turn, a minute and more for the budget. (A pump every 16
// branches still leaves the fused branch forms their fast path 15 times in 16.)
constexpr uint32_t kPumpEvery = 16;
constexpr int32_t kBudgetPumps = 262144 / kPumpEvery;
int32_t g_pumps = 0;
std::chrono::steady_clock::time_point g_runStart;
void PumpAfterFewBranches() { VMRun.BranchCount |= 0xFFFu & ~(kPumpEvery - 1); }
void Pump() {
    PumpAfterFewBranches();
    if (VMRun.CurrentState == nullptr) return;
    if (++g_pumps > kBudgetPumps || std::chrono::steady_clock::now() - g_runStart > std::chrono::seconds(1)) {
        VM::Error(VMRun.CurrentState, "fuzz: instruction budget spent");
    }
}

// Script 0 while an input with bit 4 runs: the input's own code.
CCode* g_script = nullptr;
// Recursion stops at a depth of 64 (one reaching the 16 MB stack limit takes
// seconds under the sanitizers). Every look-up also tells the interpreter that the
// table changed, so a call entry never keeps the script and each call comes here
// again (and the signal itself is exercised on every call).
CCode* ScriptCode(int32_t index) {
    if (index != 0 || g_script == nullptr) return nullptr;
    if (VMRun.CurrentState != nullptr && VMRun.CurrentState->callDepth >= 64) return nullptr;
    VM_ScriptsChanged();
    return g_script;
}

bool g_connected = false;
bool Connected() { return g_connected; }
void Wait() {}

void Count(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    result = ScriptValue::Real(argc);
    if (argc > 0) ScriptValue_CopyNew(&result, &args[0]);
}

bool GetZero(CInstance*, int32_t, ScriptValue* out) {
    ScriptValue_Free(out);
    *out = ScriptValue::Real(0);
    return true;
}

void SetUpOnce() {
    static bool done = false;
    if (done) return;
    done = true;
    RunFlags.Chained = true;
    RunFlags.HeadlessNoDialogs = true;
    RunFlags.HeadlessNoConsole = true;
    MessageBox_SetResponder([](const std::string&, const std::string&, const std::vector<std::string>&) { return 0; });
    VM_Init();
    Function_Add("fuzz_count", &Count, -1);
    BuiltinVariable_Add("fuzz_zero", &GetZero, nullptr);
    VMGameTables tables;
    tables.stringText = &StringText;
    tables.stringCount = 3;
    tables.localSlotCount = 4;
    tables.scriptCount = 1;
    VM_SetGameTables(tables);
    VMServiceHooks services;
    services.processMessages = &Pump;
    services.scriptCode = &ScriptCode;
    VM_SetServiceHooks(services);
    VMDebuggerHooks debugger;
    debugger.connected = &Connected;
    debugger.waitWhilePaused = &Wait;
    VM_SetDebuggerHooks(debugger);
    Variable.GlobalObject = new ZQObjectBase(8, KIND_UNSET);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SetUpOnce();
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    // The code lives in writable memory of its own (breakpoints patch it).
    std::vector<uint8_t> bytes(data + 1, data + size);
    char error[256];
    if (!VM_Verify(bytes.data(), static_cast<int32_t>(bytes.size()), 0, error, sizeof error)) return 0;

    Error_ResetRun();
    RuntimeError.WatchEvaluation = true;  // errors end the run without a report
    g_pumps = 0;
    g_runStart = std::chrono::steady_clock::now();
    VMRun.BranchCount = 0;
    PumpAfterFewBranches();  // the first pump too, whatever ran before
    g_connected = (mode & 1) != 0;
    Variable.ObjectModelEnabled = (mode & 4) != 0;
    VM_ClearBreakpoints();
    if ((mode & 2) != 0 && !bytes.empty()) VM_BreakpointAdd(bytes.data());

    ZQObjectBase* self = new ZQObjectBase(8, KIND_UNSET);
    {
        CCode code(-1, false);
        code.name = "fuzz_code";
        code.bytecode = new VMBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        // The script table changes as the runner's does: the interpreter is told.
        g_script = (mode & 16) != 0 ? &code : nullptr;
        VM_ScriptsChanged();
        ScriptValue result = ScriptValue::Undefined();
        VM::Exec(&code, Variable_InstanceOf(self), Variable_InstanceOf(self), &result, nullptr, 0, nullptr,
                 (mode & 8) != 0 ? 1 : 0, nullptr);
        ScriptValue_Free(&result);
        g_script = nullptr;
        VM_ScriptsChanged();
    }
    // The run's link of self into the scope chain ends with the run.
    if (VMRun.ScopeChainHead != nullptr || self->outerScope != nullptr) std::abort();
    VM_ClearBreakpoints();
    ScriptException_Clear();
    delete self;
    for (int32_t i = 0; i < Variable.GlobalObject->slotCount; ++i) {
        ScriptValue_Free(&Variable.GlobalObject->slots[i]);
        Variable.GlobalObject->slots[i] = ScriptValue::Unset();
    }
    RuntimeError.WatchEvaluation = false;
    Variable.ObjectModelEnabled = false;
    return 0;
}
