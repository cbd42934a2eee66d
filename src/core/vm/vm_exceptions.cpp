// Script exceptions' try hooks and the search for a handler. The hooks of every
// run's frames live in one stack, newest last: runs nest and frames are left in
// order, so the hooks of the innermost frame of the innermost run are always on
// top. A frame's hooks go when the frame is left or its run ends. A thrown value
// reaches its catch through VM::DeliverException.
#include <cstdio>
#include <cstring>

#include "core/code/runtime_error.h"
#include "core/containers.h"
#include "core/memory_manager.h"
#include "core/vm/vm_internal.h"

namespace {

struct TryHook {
    const VMExecState* state;  // the run
    int32_t depth;             // its call depth when the hook was pushed: the frame
    int32_t catchOffset;       // -1: no catch
    int32_t finallyOffset;     // -1: no finally
    int64_t resumeDistance;    // the resume position, as distance from the stack block's end
    bool operator==(const TryHook& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
};
const TryHook kDropped{};  // the mark of a hook to remove (no real hook has a null run)

GrowableArray<TryHook> g_hooks;

}  // namespace

void ScriptException_PushTryHook(int32_t catchOffset, int32_t finallyOffset, const void* resumeAt) {
    const VMExecState* state = VMRun.CurrentState;
    if (state == nullptr) return;
    TryHook hook{};
    hook.state = state;
    hook.depth = state->callDepth;
    hook.catchOffset = catchOffset;
    hook.finallyOffset = finallyOffset;
    hook.resumeDistance = VM::DistanceFromEnd(state, resumeAt);
    g_hooks.Push(hook);
    VM::Internal.TryHooksLive = g_hooks.Count();
}

void ScriptException_PopTryHook() {
    const VMExecState* state = VMRun.CurrentState;
    if (state == nullptr) return;
    for (int32_t i = g_hooks.Count() - 1; i >= 0; --i) {
        TryHook& hook = g_hooks[i];
        if (hook.state != state) continue;
        if (hook.depth == state->callDepth) {
            hook = kDropped;
            g_hooks.RemoveAll(kDropped);
            VM::Internal.TryHooksLive = g_hooks.Count();
        }
        return;  // the newest hook of the run belongs to another frame: none to pop
    }
}

int32_t ScriptException_TryHookCount() { return g_hooks.Count(); }

void ScriptException_DropTryHooks(const VMExecState* state, int32_t depth) {
    bool any = false;
    for (TryHook& hook : g_hooks) {
        if (hook.state == state && hook.depth > depth) {
            hook = kDropped;
            any = true;
        }
    }
    if (any) g_hooks.RemoveAll(kDropped);
    if (g_hooks.Empty()) g_hooks.Release();
    VM::Internal.TryHooksLive = g_hooks.Count();
}

void ScriptException_FindHandler() {
    if (VMRun.CurrentState == nullptr) return;  // native code outside every run sees it pending
    for (const VMExecState* run = VMRun.CurrentState; run != nullptr; run = run->previous) {
        const TryHook* newest = nullptr;
        for (int32_t i = g_hooks.Count() - 1; i >= 0 && newest == nullptr; --i) {
            if (g_hooks[i].state == run) newest = &g_hooks[i];
        }
        if (newest == nullptr) continue;
        const int32_t offset = newest->catchOffset != -1 ? newest->catchOffset : newest->finallyOffset;
        if (offset == -1) continue;
        VMRun.ScriptException.catchState = const_cast<VMExecState*>(run);
        VMRun.ScriptException.catchDistance = newest->resumeDistance;
        VMRun.ScriptException.catchPc = offset;
        VMRun.ScriptException.pending = true;
        return;
    }
    // No run catches it: the game ends with the exception's text.
    ScriptValue value = ScriptValue::Undefined();
    ScriptException_CopyValue(&value);
    ScriptException_Clear();
    ScriptValue text = ScriptValue::Undefined();
    const VMObjectModelHooks& model = VM_ObjectModelHooks();
    char* owned = nullptr;
    const char* message = nullptr;
    if (model.toString != nullptr && model.toString(&text, &value) == 0 && text.Kind() == KIND_STRING) {
        message = ScriptValue_GetString(&text);
    } else {
        ScriptException_Clear();  // a toString that threw in turn
        owned = ScriptValue_ToNewText(&value);
        message = owned;
    }
    char shown[900];  // the report's size, with room for its own words
    std::snprintf(shown, sizeof shown, "%s", message != nullptr ? message : "");
    MEM_FREE(owned);
    ScriptValue_Free(&text);
    ScriptValue_Free(&value);
    Error_Fatal("Unable to find a handler for exception %s", shown);
}

void ScriptException_FinishCatch() {
    VMRun.ScriptException.thrownFlag = false;
    VMRun.ScriptException.catchState = nullptr;
}

void ScriptException_FinishFinally(ScriptValue* result) {
    if (!VMRun.ScriptException.thrownFlag) return;
    ScriptException_FindHandler();
    if (result != nullptr && VMRun.ScriptException.thrownFlag) {
        ScriptValue_Free(result);
        ScriptException_CopyValue(result);
    }
}

// Hands a pending script exception to this run when it set up the catch and the
// catch lies in the current call: the thrown value is pushed at the saved
// position. False when the calls have to be left first.
bool VM::DeliverException(VMExecState* state, uint8_t** sp) {
    const ScriptExceptionState& ex = VMRun.ScriptException;
    if (ex.catchState != state) return false;
    uint8_t* catchAt = VM::FromEnd(state, ex.catchDistance);
    if (catchAt > VM::StackBase(state) || catchAt - VM::kSlotBytes < state->stack) return false;
    // The items between the stack top and the resume position belong to the code
    // the exception left, the one the thrown value takes the place of among them.
    if (*sp < catchAt && *sp >= state->stack) VM::ReleaseItems(*sp, catchAt);
    *sp = catchAt - VM::kSlotBytes;
    ScriptValue thrown;
    std::memcpy(static_cast<void*>(&thrown), ex.thrown, sizeof thrown);
    ScriptValue copy = ScriptValue::Undefined();
    ScriptValue_CopyNew(&copy, &thrown);  // the exception keeps its value for a finally block
    std::memcpy(*sp, &copy, sizeof copy);
    if (ex.catchPc >= 0) state->pc = ex.catchPc;
    VMRun.ScriptException.catchPc = -1;
    VMRun.ScriptException.pending = false;
    return true;
}
