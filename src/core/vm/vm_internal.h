// Shared by the interpreter's source files only: value-stack access, the handler
// declarations generated from the opcode list, and module state.
//
// Stack items. Every item is one 16-byte slot that is itself a well-formed
// ScriptValue: a double or float is a real, an int32 or bool an int32 value, an
// int64 an int64 value, a string a string value holding the SharedString pointer,
// and a full value is itself. The instruction's type nibbles still say how each
// item is read, but bytecode whose types do not match what lies on the stack can
// only read a wrong number, never a wild pointer: string reads check the slot's
// kind, and every slot can be released as a value.
#pragma once

#include <cstring>

#include "core/code/code.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "core/vm/vm_opcodes.h"

class IInstanceWorld;
template <typename T>
class List;

namespace VM {

constexpr int32_t kSlotBytes = 16;
// Bytes by type nibble on the value stack.
inline constexpr uint8_t kStackBytes[16] = {16, 16, 16, 16, 16, 16, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// The loop keeps at least this much room below the stack pointer before every
// handler; no handler but `dup` pushes more (it makes its own room).
constexpr int32_t kStackReserve = 1024;

template <class T>
inline T Load(const void* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}
template <class T>
inline void Store(void* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// One slot: 8 payload bytes, flags 0, the kind word. Slots are written and copied
// as two 8-byte halves everywhere, so every later load of a slot is served by the
// processor's store forwarding (a 16-byte load spanning two smaller stores, or an
// 8-byte load of half a 16-byte store on some processors, would stall).
inline void WriteSlot(uint8_t* at, uint64_t payload, uint32_t kind) {
    Store<uint64_t>(at, payload);
    Store<uint64_t>(at + 8, static_cast<uint64_t>(kind) << 32);
}

// A whole-slot copy in the same two halves.
inline void CopySlot(void* to, const void* from) {
    uint64_t low = Load<uint64_t>(from);
    uint64_t high = Load<uint64_t>(static_cast<const uint8_t*>(from) + 8);
#if defined(__GNUC__)
    // Keeps the compiler from fusing the halves into one 16-byte move.
    __asm__("" : "+r"(low), "+r"(high));
#endif
    Store<uint64_t>(to, low);
    Store<uint64_t>(static_cast<uint8_t*>(to) + 8, high);
}

inline uint8_t* PushInt32(uint8_t* sp, int32_t value) {
    sp -= kSlotBytes;
    WriteSlot(sp, static_cast<uint64_t>(static_cast<int64_t>(value)), KIND_INT32);
    return sp;
}
inline uint8_t* PushInt64(uint8_t* sp, int64_t value) {
    sp -= kSlotBytes;
    WriteSlot(sp, static_cast<uint64_t>(value), KIND_INT64);
    return sp;
}
inline uint8_t* PushDouble(uint8_t* sp, double value) {
    sp -= kSlotBytes;
    WriteSlot(sp, Load<uint64_t>(&value), KIND_REAL);
    return sp;
}
// Floats ride as doubles (every float is exact as a double).
inline uint8_t* PushFloat(uint8_t* sp, float value) { return PushDouble(sp, static_cast<double>(value)); }
inline uint8_t* PushString(uint8_t* sp, SharedString* record) {
    sp -= kSlotBytes;
    WriteSlot(sp, reinterpret_cast<uintptr_t>(record), KIND_STRING);
    return sp;
}
inline uint8_t* PushValue(uint8_t* sp, const ScriptValue& value) {
    sp -= kSlotBytes;
    std::memcpy(sp, &value, sizeof value);
    return sp;
}

inline int32_t ReadInt32(const uint8_t* at) { return Load<int32_t>(at); }
inline int64_t ReadInt64(const uint8_t* at) { return Load<int64_t>(at); }
inline double ReadDouble(const uint8_t* at) { return Load<double>(at); }
inline float ReadFloat(const uint8_t* at) { return static_cast<float>(Load<double>(at)); }
inline uint32_t SlotKind(const uint8_t* at) { return Load<uint32_t>(at + 12) & KIND_MASK; }
// The string pointer of a string item; null when the slot holds no string.
inline SharedString* ReadString(const uint8_t* at) {
    return SlotKind(at) == KIND_STRING ? reinterpret_cast<SharedString*>(Load<uintptr_t>(at)) : nullptr;
}
// A stack item as a ScriptValue: slots are 16-byte aligned by construction.
inline ScriptValue* ValueAt(uint8_t* sp) { return reinterpret_cast<ScriptValue*>(sp); }
// Releases an item that is consumed as a number: only bytecode whose types
// disagree with the stack finds a string or an array there.
inline void DropItem(uint8_t* at) {
    if (ScriptValue_HoldsRecord(Load<uint32_t>(at + 12))) ScriptValue_Free(ValueAt(at));
}

// The current code's name, line table and source text (none before a run has code).
inline const char* CodeName(const VMExecState* state) {
    return state->codeObject != nullptr ? state->codeObject->name : nullptr;
}
inline VMBuffer* CodeLineTable(const VMExecState* state) {
    return state->codeObject != nullptr ? state->codeObject->lineTable : nullptr;
}
inline const char* CodeSourceText(const VMExecState* state) {
    return state->codeObject != nullptr ? state->codeObject->sourceText : nullptr;
}

// The first byte above the current call's items (its frame).
inline uint8_t* StackBase(const VMExecState* state) { return reinterpret_cast<uint8_t*>(state->frame); }
// True when `bytes` more can be popped from the current call's items.
inline bool CanPop(const VMExecState* state, const uint8_t* sp, int32_t bytes) {
    return sp + bytes <= StackBase(state);
}

inline int64_t DistanceFromEnd(const VMExecState* state, const void* at) {
    return state->stack + state->stackSize - static_cast<const uint8_t*>(at);
}
inline uint8_t* FromEnd(const VMExecState* state, int64_t distance) {
    return state->stack + state->stackSize - distance;
}

// Reports a pop below the current call's items; answers sp unchanged.
uint8_t* Underflow(VMExecState* state, uint8_t* sp);

constexpr int32_t kStackCacheSize = 8;

// What the interpreter's files share and no other module reads. The installed
// tables go with the game (VM_ReleaseGame), the kept blocks with the session
// (VM_FreeWithList), and the try hooks' count follows their stack.
struct InternalState {
    // The game tables VM_SetGameTables installed.
    VMGameTables InstalledTables;
    // Stack blocks of the first size that finished runs leave, kept for the next run
    // (every event of every instance is a run). A kept block is not cleared: a run
    // reads only items it pushed, its frames and its arguments, which it writes first.
    uint8_t* StackCache[kStackCacheSize] = {};
    int32_t StacksCached = 0;
    // The script exceptions' try hooks alive in every run (kept by vm_exceptions.cpp
    // as they are pushed and dropped), for the end of a run to test without a call.
    int32_t TryHooksLive = 0;
};
extern InternalState Internal;
// A new stack block of `size` bytes, and the freeing of a run's block the cache
// has no room for.
uint8_t* NewStackBlock(int64_t size);
void FreeStackBlock(VMExecState* state);

// A stack block of `size` bytes for a run (one kept from an earlier run when it
// can be), and handing the run's block back when it ends.
inline uint8_t* TakeStackBlock(int64_t size) {
    if (size == VM_STACK_BLOCK && Internal.StacksCached > 0) [[likely]] {
        return Internal.StackCache[--Internal.StacksCached];
    }
    return NewStackBlock(size);
}
inline void ReturnStackBlock(VMExecState* state) {
    if (state->stackSize == VM_STACK_BLOCK && Internal.StacksCached < kStackCacheSize) [[likely]] {
        Internal.StackCache[Internal.StacksCached++] = state->stack;
        state->stack = nullptr;
        return;
    }
    FreeStackBlock(state);
}

// VM::Exec with no locals object, no arguments and no scope: the interpreter the
// code table runs bytecode through (event code and every other plain run).
void RunCode(CCode* code, CInstance* self, CInstance* other, ScriptValue* result, int32_t flags);

// Frees a locals object made by VM::AllocLocals (kept for reuse when it can be).
void FreeLocals(ZQObjectBase* locals);
// Frees the locals objects and the stack blocks kept for later runs.
void FreeLocalsCache();
// Frees the locals the run or call made itself (never those its caller supplied).
inline void ReleaseOwnLocals(VMExecState* state) {
    if (state->localsSupplied != 0 || state->locals == nullptr) return;
    FreeLocals(state->locals);
    state->locals = nullptr;
}

// A run's loops (vm_exec.cpp), from the state's pc to the end of its code: the
// result, when asked for, is taken from its stack, and what else is left there
// (the entry arguments too) is released. The run's stack block and locals stay.
void ExecLoop(VMExecState* state, ScriptValue* result);

// Enters a script call: frame below the arguments at sp; answers the new sp. The
// call gets `locals` (freed when it returns) or, when null, its own.
uint8_t* EnterScript(CCode* script, int32_t argc, uint8_t* sp, VMExecState* state, ZQObjectBase* locals = nullptr);
// Leaves the current script call, moving the `returnBytes` bytes at `item` onto
// the caller's stack in place of the arguments; the callee's items from
// `leftover` up to its frame are released. Answers the caller's sp.
uint8_t* LeaveFrame(VMExecState* state, const uint8_t* item, int32_t returnBytes, uint8_t* leftover);
// With-block records: saved self and other and the visit state, each a slot of
// kind KIND_ITERATOR whose flags word carries one of these marks.
constexpr uint32_t kWithSavedMark = 0x57495448u;
constexpr uint32_t kWithVisitsMark = 0x57495456u;
// The visit state: a MemoryManager block held in the interpreter's table of
// with-blocks; the stack slot keeps its handle (0: nothing left to visit), so a
// copied or stale slot finds nothing instead of a freed block.
struct WithVisits {
    int32_t count;
    int32_t cursor;  // instances[cursor - 1] is the next one; 0: none left
    CInstance* instances[1];
};
uint64_t WithVisits_Hold(WithVisits* visits);
WithVisits* WithVisits_Find(uint64_t handle);
// Frees the block of a live handle; a stale one is ignored.
void WithVisits_Release(uint64_t handle);
void WithVisits_FreeAll();

// The shared with-list (created on first use).
List<CInstance>* WithList();
// Empties the shared with-list and gathers the instances a with-block over
// `selector` (all, or an object index) visits, in order: the live instances of the
// active list or of the object, then those of the object waiting in the queues of
// object and activation changes. Answers the count.
int32_t GatherWithList(IInstanceWorld* world, int32_t selector);
// The instance exists and is neither marked for deletion nor deactivated.
bool IsLiveInstance(IInstanceWorld* world, CInstance* instance);

// Releases the stack items in [from, to) (the visit state of a with-block left
// behind included).
void ReleaseItems(uint8_t* from, const uint8_t* to);

// Runs one instruction's handler (the loop's own dispatch).
uint8_t* Dispatch(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state);
// The instruction word at `at`, seen through a breakpoint patched over it.
uint32_t OriginalWord(const uint8_t* at);
// Breakpoint form of `break`.
uint8_t* DoBreak(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state, bool reexecute);
// The debugging loop's per-instruction work: services the debugger and turns a
// step or pause stop into a breakpoint word.
uint32_t DebugCheck(VMExecState* state, uint32_t word);
// Runs the debugger's service when its interval has passed since the last one.
void ServeDebuggerWhenDue();
// Whether a debugged run needs the debugging loop's per-instruction checks: a step
// or a pause is requested. Without one, a debugged run takes the plain loop, which
// meets breakpoints as break words of its own.
inline bool DebugLoopWanted() { return VMDebug.Step.mode >= 0 || VMDebug.Step.pauseRequested; }

// Services installed by other subsystems.
const VMServiceHooks& Services();
const VMDebuggerHooks& Debugger();
bool DebuggerConnected();
// DebuggerConnected with the common answer inline: no debugger installed. A copy
// of the debugger hooks' `connected` that VM_SetDebuggerHooks keeps, so it is
// installed with them by the wiring at every start, as the hook tables are.
extern bool (*DebuggerConnectedHook)();
inline bool DebuggerLinked() { return DebuggerConnectedHook != nullptr && DebuggerConnectedHook(); }

// The object-model forms of the operators (vm_object_ops.cpp), their operands
// checked present: add .. shr, neg, not and conv by word bits 8-11, and set's
// comparisons 7-15.
uint8_t* ObjectBinary(uint32_t word, uint8_t* sp, VMExecState* state);
uint8_t* ObjectUnary(uint32_t word, uint8_t* sp, VMExecState* state);
uint8_t* ObjectCompare(uint32_t word, uint8_t* sp, VMExecState* state);

// Shows the stack-overflow box and ends the run in order.
void StackOverflow(VMExecState* state);

// Hands a pending script exception to the run when it set up the catch in its
// current call (vm_exceptions.cpp). False when calls have to be left first.
bool DeliverException(VMExecState* state, uint8_t** sp);

}  // namespace VM

// The handlers, one per opcode row (several rows share one).
#define VM_DECLARE_HANDLER(byte, index, name, handler, shape, id) \
    uint8_t* handler(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state);
namespace VM {
VM_OPCODE_LIST(VM_DECLARE_HANDLER)
}
#undef VM_DECLARE_HANDLER
