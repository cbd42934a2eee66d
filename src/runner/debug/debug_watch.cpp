// Watch expressions (command 10): bytecode the debugger compiled against the
// runner's variable and function ids, fixed up here and run in the debugging loop
// with the self and other of the running script (or a placeholder instance). The
// code is outside input: once fixed up it must pass the verifier before it runs,
// and a runtime error inside it only marks the answer "Unable to evaluate".
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "core/run_flags.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "net/debugger_wire.h"
#include "runner/debug/debug_writers.h"
#include "runner/world/instance/instance.h"

namespace {

constexpr uint32_t kPushWatchString = 0xC0070000u;
constexpr size_t kVerifyError = 256;

// A watch gets one second: the interpreter pumps the message hook every 4096
// branches, where a watch past its time ends as a runtime error (a watch that
// loops must not hold the game).
constexpr auto kWatchBudget = std::chrono::seconds(1);

struct WatchState {
    // The watch being evaluated: when it started, the game's service hooks (the
    // watch's pump stands in for them while it runs) and its string list.
    std::chrono::steady_clock::time_point start;
    VMServiceHooks gameServices;
    std::vector<std::string>* strings = nullptr;
    // The self and other of a watch evaluated outside any script.
    CInstance* placeholder = nullptr;
};
WatchState g_watch;

void WatchPump() {
    if (g_watch.gameServices.processMessages != nullptr) g_watch.gameServices.processMessages();
    if (VMRun.CurrentState != nullptr && std::chrono::steady_clock::now() - g_watch.start > kWatchBudget) {
        VM::Error(VMRun.CurrentState, "watch evaluation took too long");
    }
}

const char* WatchString(int32_t index) {
    if (g_watch.strings == nullptr || index < 0 || static_cast<size_t>(index) >= g_watch.strings->size())
        return nullptr;
    return (*g_watch.strings)[static_cast<size_t>(index)].c_str();
}

void Store(std::vector<uint8_t>& code, int64_t at, uint32_t word) { std::memcpy(code.data() + at, &word, 4); }
uint32_t Load(const std::vector<uint8_t>& code, int64_t at) {
    uint32_t word;
    std::memcpy(&word, code.data() + at, 4);
    return word;
}
bool Inside(const std::vector<uint8_t>& code, int64_t at) {
    return at >= 0 && at + 4 <= static_cast<int64_t>(code.size());
}

// Reads one watch record and applies its fixups to `code`.
void ReadWatch(DebugRequest& request, uint32_t* id, std::vector<uint8_t>* code, std::vector<std::string>* strings) {
    *id = request.U32();
    request.Text();  // the source as typed: not used
    int64_t length = request.U32();
    if (length > request.Remaining()) length = request.Remaining();
    code->resize(static_cast<size_t>(length));
    for (uint8_t& byte : *code) byte = request.U8();
    const int32_t variables = request.Count(static_cast<int32_t>(request.U32()), 8);
    for (int32_t v = 0; v < variables; ++v) {
        const std::string name = request.Text();
        const int32_t k = request.Count(static_cast<int32_t>(request.U32()), 4);
        const int32_t variable = name.empty() ? -1 : Variable_FindOrAddName(name.c_str());
        for (int32_t i = 0; i < k; ++i) {
            const int64_t at = int64_t{request.U32()} + 4;
            if (!Inside(*code, at)) continue;
            Store(*code, at, (Load(*code, at) & 0xF0000000u) | (static_cast<uint32_t>(variable) & 0x0FFFFFFFu));
        }
    }
    const int32_t functions = request.Count(static_cast<int32_t>(request.U32()), 8);
    for (int32_t f = 0; f < functions; ++f) {
        const std::string name = request.Text();
        const int32_t k = request.Count(static_cast<int32_t>(request.U32()), 4);
        int32_t function = -1;
        if (!Function_Find(name.c_str(), &function)) function = -1;
        for (int32_t i = 0; i < k; ++i) {
            const int64_t at = int64_t{request.U32()} + 4;
            if (Inside(*code, at)) Store(*code, at, static_cast<uint32_t>(function));
        }
    }
    const int32_t count = request.Count(static_cast<int32_t>(request.U32()), 4);
    strings->clear();
    for (int32_t s = 0; s < count; ++s) strings->push_back(request.Text());
    const int32_t fixups = request.Count(static_cast<int32_t>(request.U32()), 4);
    for (int32_t i = 0; i < fixups; ++i) {
        const int64_t at = request.U32();
        if (Inside(*code, at - 4) && Inside(*code, at)) Store(*code, at - 4, kPushWatchString);
    }
}

// Runs the fixed-up code; `result` receives its value, or "Unable to evaluate".
void Evaluate(std::vector<uint8_t>& bytes, std::vector<std::string>& strings, ScriptValue* result) {
    if (g_watch.placeholder == nullptr) {
        g_watch.placeholder = new CInstance(0.0f, 0.0f, 0, 0, false);
        // In no object's list, and bound to none: it may outlive the game's objects
        // (it goes when the debugger leaves, at shut-down after the game).
        g_watch.placeholder->object = nullptr;
    }
    *result = ScriptValue::Real(0.0);

    // The watch strings for push.ds: any index passes the verifier, and one outside
    // the list pushes a missing string.
    const VMDebuggerHooks saved = VM_DebuggerHooks();
    VMDebuggerHooks hooks = saved;
    hooks.debugStringText = &WatchString;
    hooks.debugStringCount = INT32_MAX;
    VM_SetDebuggerHooks(hooks);
    g_watch.strings = &strings;
    // The watch runs whole: no step stops inside it.
    const VMStepRequest savedStep = VMDebug.Step;
    VMDebug.Step.mode = -1;
    VMDebug.Step.pauseRequested = false;
    // An error the watch's code raises shows no dialog: the answer says it failed.
    const bool savedFlag = RuntimeError.WatchEvaluation;
    const bool savedShowErrors = RunFlags.ShowErrors;
    RuntimeError.WatchEvaluation = true;
    RunFlags.ShowErrors = false;
    RuntimeError.Pending = false;

    const VMExecState* running = VMRun.CurrentState;
    CInstance* self = running != nullptr ? running->self : g_watch.placeholder;
    CInstance* other = running != nullptr ? running->other : g_watch.placeholder;
    ZQObjectBase* locals = running != nullptr ? running->locals : nullptr;

    bool failed = bytes.size() < 4 || bytes.size() % 4 != 0;
    if (!failed) {
        char error[kVerifyError];
        const int32_t localSlots = locals != nullptr ? locals->slotCount : VM_GameTables().localSlotCount;
        failed = !VM_Verify(bytes.data(), static_cast<int32_t>(bytes.size()), 0, error, sizeof error, localSlots);
    }
    if (!failed) {
        CCode code(-1, false);
        code.name = "watch";
        code.bytecode = new VMBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        ScriptValue value = ScriptValue::Real(0.0);
        g_watch.gameServices = VM_ServiceHooks();
        VMServiceHooks services = g_watch.gameServices;
        services.processMessages = &WatchPump;
        VM_SetServiceHooks(services);
        g_watch.start = std::chrono::steady_clock::now();
        VM::Exec(&code, self, other, &value, locals, 0, nullptr, 0, nullptr);
        VM_SetServiceHooks(g_watch.gameServices);
        code.name = nullptr;
        if (RuntimeError.Pending) {
            ScriptValue_Free(&value);
        } else {
            *result = value;
        }
        failed = RuntimeError.Pending;
    }
    if (failed) ScriptValue_SetString(result, "Unable to evaluate");

    RuntimeError.Pending = false;
    RuntimeError.WatchEvaluation = savedFlag;
    RunFlags.ShowErrors = savedShowErrors;
    g_watch.strings = nullptr;
    VMDebug.Step = savedStep;
    VM_SetDebuggerHooks(saved);
}

}  // namespace

void DebugCmd_Watches(DebugRequest& request, DebugReply& reply) {
    const int32_t n = request.Count(static_cast<int32_t>(request.U32()), 4);
    reply.U32(static_cast<uint32_t>(n));
    std::vector<uint8_t> code;
    std::vector<std::string> strings;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t id = 0;
        ReadWatch(request, &id, &code, &strings);
        ScriptValue result = ScriptValue::Real(0.0);
        Evaluate(code, strings, &result);
        reply.U32(id);
        DebugWrite_Value(reply, &result);
        ScriptValue_Free(&result);
    }
}

void DebugWatch_Forget() {
    delete g_watch.placeholder;
    g_watch.placeholder = nullptr;
}

void DebugWatch_Reset() {
    DebugWatch_Forget();
    g_watch = WatchState{};
}
