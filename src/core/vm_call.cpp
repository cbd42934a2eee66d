// Calls and returns: `call` of builtins, script_execute, scripts and extension
// functions, `ret`, `exit`, and the with-block instructions.
#include "core/builtin_args.h"
#include "core/builtin_registry.h"
#include "core/code.h"
#include "core/containers.h"
#include "core/vm_internal.h"

namespace vm {
namespace {

// Frees the n arguments at sp and puts the result in their place.
uint8_t* ReplaceArguments(uint8_t* sp, int32_t argc, const ScriptValue& result) {
    for (int32_t i = 0; i < argc; ++i) ScriptValue_Free(ValueAt(sp + i * kSlotBytes));
    // The stack grows towards lower addresses, so three arguments leave sp two slots higher, one
    // leaves it unchanged and none moves it one slot down.
    return PushValue(sp + argc * kSlotBytes, result);
}

}  // namespace

// Chooses by the range of the function id. Builtins and extension functions run to the end here
// and leave their result on the stack; a script is only set up, and the dispatch loop then carries
// on in its code.
uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state) {
    int32_t argc = static_cast<int32_t>(word & 0xFFFFu);
    if (VM_WordType1(word) != VT_INT32 || (word & VM_WORD_OPERAND) == 0) {
        if (VM_WordType1(word) == VT_VALUE) {
            // The callee slot may be read only once it is known to be on this run's stack.
            if (!CanPop(state, sp, kSlotBytes)) return Underflow(state, sp);
            const ScriptValue* callee = ValueAt(sp);
            if (callee->Kind() == KIND_UNSET) {
                JS_ThrowReferenceError("Invalid callv target");
            } else if (callee->Kind() != KIND_OBJECT) {
                JS_ThrowTypeError("Invalid callv target #2");
            } else {
                JS_ThrowTypeError("Invalid callv target #1");
            }
            return sp;
        }
        VM::Error(state, "DoCall :: Execution Engine type error");
        return sp;
    }
    if (!CanPop(state, sp, argc * kSlotBytes)) return Underflow(state, sp);
    int32_t id = Load<int32_t>(operand);

    if (id >= 0 && id < FUNCTION_ID_SCRIPT_BASE) {
        ScriptValue result = ScriptValue::Real(0.0);
        Builtin_CallByIndex(id, result, state->self, state->other, argc, ValueAt(sp));
        // Makes this run the current one again, whatever the called function left there; error
        // reports take their position from it.
        VM_CurrentState = state;
        // The result is dropped, since the dispatch loop sees the pending exception and sets the
        // stack position itself.
        if (Script_Exception.pending) {
            ScriptValue_Free(&result);
            return sp;
        }
        return ReplaceArguments(sp, argc, result);
    }
    if (id == FUNCTION_ID_SCRIPT_EXECUTE) {
        if (argc < 1) {
            VM::Error(state, "script_execute :: no script given");
            return sp;
        }
        const int32_t index = ZQGI32(ValueAt(sp), 0);
        // Reading the index can end the run, in which case the number must not be used.
        if (state->aborted) return sp;
        // The index is dropped (not freed: a number holds nothing).
        sp += kSlotBytes;
        --argc;
        // script_execute(5, a, b) arrives with argc 3 and leaves with argc 2, a on top and the id
        // of script 5, then takes the ordinary script path below.
        id = FUNCTION_ID_SCRIPT_BASE + index;
    }
    if (id >= FUNCTION_ID_SCRIPT_BASE && id <= FUNCTION_ID_EXTENSION_BASE) {
        const int32_t index = id - FUNCTION_ID_SCRIPT_BASE;
        // Without the hook the script is null, which EnterScript reports as a call to a
        // non-existent script.
        CCode* script = Services().scriptCode != nullptr ? Services().scriptCode(index) : nullptr;
        return EnterScript(script, argc, sp, state, nullptr, nullptr);
    }
    if (id > FUNCTION_ID_EXTENSION_BASE) {
        ScriptValue result = ScriptValue::Real(0.0);
        // Without the hook the call still replaces its arguments with real 0, so the stack stays
        // balanced.
        if (Services().extensionCall != nullptr) {
            Services().extensionCall(id - FUNCTION_ID_EXTENSION_BASE, argc, ValueAt(sp), &result);
        }
        VM_CurrentState = state;
        return ReplaceArguments(sp, argc, result);
    }
    VM::Error(state, "DoCall :: Execution Engine type error");
    return sp;
}

uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    const uint32_t type = VM_WordTypeByte(word);
    if (state->callDepth == 0) {
        // The top item becomes the run's result: as a value, whatever its type.
        state->pc = state->codeLength;
        if (type == VT_IMMEDIATE) return PushValue(sp, ScriptValue::Undefined());
        if (type <= VT_STRING && type != VT_VALUE && CanPop(state, sp, kSlotBytes)) {
            ScriptValue value;
            // Rewrites a raw item as a full value in the same slot: an int32 7 becomes real 7.
            // RunLoop copies this slot out as a ScriptValue without knowing its type.
            VM::ReadOperand(&value, static_cast<int32_t>(type), sp);
            std::memcpy(sp, &value, sizeof value);
        }
        return sp;
    }
    int32_t bytes = 0;
    if (type == VT_IMMEDIATE) {
        sp = PushValue(sp, ScriptValue::Undefined());
        bytes = kSlotBytes;
    } else if (type <= VT_STRING) {
        bytes = kSlotBytes;
    }
    if (!CanPop(state, sp, bytes)) return Underflow(state, sp);
    return LeaveFrame(state, sp, bytes, sp + bytes);
}

uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMExecState* state) {
    // Leaving a script by exit gives the caller real 0, so the call still produces a value.
    if (state->callDepth > 0) return VM::PopFrame(sp, state);
    // At the entry level there is no frame to leave; moving the program counter to the end stops
    // the loop.
    state->pc = state->codeLength;
    return sp;
}

uint8_t* DoPushEnv(uint32_t, uint8_t* sp, const uint8_t*, VMExecState* state) {
    VM::Error(state, "DoPushEnv :: with-blocks are not available in this build");
    return sp;
}

uint8_t* DoPopEnv(uint32_t, uint8_t* sp, const uint8_t*, VMExecState* state) {
    VM::Error(state, "DoPopEnv :: with-blocks are not available in this build");
    return sp;
}

}  // namespace vm

namespace {
// Shared by the with-blocks and owned here; it exists between VM_InitWithList and VM_FreeWithList.
List<CInstance>* g_withList = nullptr;
}

void VM_InitWithList() {
    if (g_withList == nullptr) g_withList = new List<CInstance>();
}

void VM_FreeWithList() {
    delete g_withList;
    // Cleared so that a second free does nothing and a later VM_InitWithList creates a new list.
    g_withList = nullptr;
    vm::FreeLocalsCache();
}
