// Calls and returns: `call` of builtins, script_execute, scripts and extension
// functions, `ret`, `exit`, and the with-block instructions.
#include "core/code/code.h"
#include "core/containers.h"
#include "core/memory_manager.h"
#include "core/profiler.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/instance_world.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/builtin_args.h"
#include "core/vm/vm_internal.h"

namespace VM {
namespace {

// Frees the n arguments at sp and puts the result in their place.
uint8_t* ReplaceArguments(uint8_t* sp, int32_t argc, const ScriptValue& result) {
    // The stack grows downward, so the first argument lies at sp. With argc 2, two slots are freed
    // and the push starts from sp + 2 slots; with argc 0 the result is just pushed.
    for (int32_t i = 0; i < argc; ++i) ScriptValue_Free(ValueAt(sp + i * kSlotBytes));
    return PushValue(sp + argc * kSlotBytes, result);
}

// `call` of a function value: the function on top, `this` beneath it, then the
// arguments. A script function is entered in this run with locals linked to its
// scope and its arguments object in local slot 0; a native one is called here.
uint8_t* CallValue(int32_t argc, uint8_t* sp, VMExecState* state) {
    if (!CanPop(state, sp, kSlotBytes)) return Underflow(state, sp);
    const ScriptValue callee = *ValueAt(sp);
    if (callee.Kind() == KIND_UNSET) {
        JS_ThrowReferenceError("Invalid callv target");
        return sp;
    }
    if (callee.Kind() != KIND_OBJECT || callee.obj == nullptr) {
        JS_ThrowTypeError("Invalid callv target #2");
        return sp;
    }
    const VMObjectModelHooks& model = VM_ObjectModelHooks();
    if (model.prepareCall == nullptr || !CanPop(state, sp, (argc + 2) * kSlotBytes)) {
        JS_ThrowTypeError("Invalid callv target #1");
        return sp;
    }
    const ScriptValue* thisValue = ValueAt(sp + kSlotBytes);
    ZQObjectBase* thisObject = nullptr;
    ScriptValue converted = ScriptValue::Undefined();
    if (thisValue->Kind() == KIND_OBJECT) {
        thisObject = thisValue->obj;
    } else if (model.toObject(&converted, thisValue) == 0 && converted.Kind() == KIND_OBJECT) {
        thisObject = converted.obj;
    } else {
        ScriptValue_Free(&converted);
        // An exception raised by the conversion itself takes precedence; the general error is
        // reported when none is pending.
        if (!VMRun.ScriptException.pending) {
            VM::Error(state, "could not convert rvalue of kind=%d to object", static_cast<int>(thisValue->Kind()));
        }
        return sp;
    }
    uint8_t* const args = sp + 2 * kSlotBytes;
    ScriptValue result = ScriptValue::Undefined();
    CCode* script = nullptr;
    ZQObjectBase* locals = nullptr;
    ZQObjectBase* arguments = nullptr;
    // The hook settles which kind of call this is: 1 refuses the value, a null script means a
    // native function has already run and left `result`, and a script comes with the locals and
    // arguments objects for its frame.
    const int answer =
        model.prepareCall(callee.obj, thisObject, argc, ValueAt(args), &result, &script, &locals, &arguments);
    VMRun.CurrentState = state;
    if (answer == 1) {
        JS_ThrowTypeError("Invalid callv target #1");
        return sp;
    }
    if (script == nullptr) {
        if (VMRun.ScriptException.pending) {
            ScriptValue_Free(&result);
            return sp;
        }
        // `this` is released here and the arguments in ReplaceArguments. Starting from args also
        // drops the two slots below: with argc 2 the result ends up three slots above the old sp.
        ScriptValue_Free(ValueAt(sp + kSlotBytes));
        return ReplaceArguments(args, argc, result);
    }
    ScriptValue_Free(ValueAt(sp + kSlotBytes));
    // EnterScript returns just a stack pointer, so a changed depth is the sign that a frame was
    // made and took the locals over.
    const int32_t depth = state->callDepth;
    uint8_t* const entered = EnterScript(script, argc, args, state, locals);
    if (state->callDepth == depth) {  // not entered (a compiled routine, refused code)
        VM_ReleaseCallLocals(locals);
        return entered;
    }
    if (Variable.ObjectModelEnabled && locals->slotCount > 0) {
        ScriptValue* slot = &locals->slots[0];
        ScriptValue_Free(slot);
        slot->obj = arguments;
        slot->flags = PROP_ENUMERABLE | PROP_WRITABLE;
        slot->kind = KIND_OBJECT;
    }
    state->self = Variable_InstanceOf(thisObject);
    return entered;
}

}  // namespace

// Runs a call by the kind of its target: the low 16 bits of the word count the arguments, and the
// operand names the function by range. Builtins and extension functions finish here and leave
// their result in place of the arguments; scripts go to EnterScript and answer later through
// DoRet.
uint8_t* DoCall(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state) {
    int32_t argc = static_cast<int32_t>(word & 0xFFFFu);
    if (VM_WordType1(word) != VT_INT32 || (word & VM_WORD_OPERAND) == 0) {
        if (VM_WordType1(word) == VT_VALUE) return CallValue(argc, sp, state);
        VM::Error(state, "DoCall :: Execution Engine type error");
        return sp;
    }
    if (!CanPop(state, sp, argc * kSlotBytes)) return Underflow(state, sp);
    int32_t id = Load<int32_t>(operand);

    if (id >= 0 && id < FUNCTION_ID_SCRIPT_BASE) {
        ScriptValue result = ScriptValue::Real(0.0);
        // Remembered so that a marker is ended just when one was begun here; the second look at
        // Profiler_Active covers a builtin that stops the profiler.
        const bool profiling = Profiler_Active;
        if (profiling) Profiler::BeginMarker(PROFILER_BUILTIN, id);
        Builtin_CallByIndex(id, result, state->self, state->other, argc, ValueAt(sp));
        if (profiling && Profiler_Active) Profiler::EndMarker();
        VMRun.CurrentState = state;
        if (VMRun.ScriptException.pending) {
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
        if (state->aborted) return sp;
        // The index is dropped; released, as it may be a string that names the number.
        ScriptValue_Free(ValueAt(sp));
        sp += kSlotBytes;
        // From here it is an ordinary script call: script_execute(7, a, b) arrives with argc 3 and
        // goes on with argc 2, a on top and the id of script 7. An index of -1 gives an id under
        // the script range and ends in the type error at the bottom.
        --argc;
        id = FUNCTION_ID_SCRIPT_BASE + index;
    }
    if (id >= FUNCTION_ID_SCRIPT_BASE && id < FUNCTION_ID_EXTENSION_BASE) {
        const int32_t index = id - FUNCTION_ID_SCRIPT_BASE;
        CCode* script = Services().scriptCode != nullptr ? Services().scriptCode(index) : nullptr;
        return EnterScript(script, argc, sp, state);
    }
    if (id >= FUNCTION_ID_EXTENSION_BASE) {
        ScriptValue result = ScriptValue::Real(0.0);
        if (Services().extensionCall != nullptr) {
            Services().extensionCall(id - FUNCTION_ID_EXTENSION_BASE, argc, ValueAt(sp), &result);
        }
        VMRun.CurrentState = state;
        return ReplaceArguments(sp, argc, result);
    }
    VM::Error(state, "DoCall :: Execution Engine type error");
    return sp;
}

// Ends the run at depth 0, leaving the top item as its result; in a called script it hands the
// returned item to LeaveFrame. An immediate type means that nothing was pushed, and Undefined is
// returned instead.
uint8_t* DoRet(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    const uint32_t type = VM_WordTypeByte(word);
    if (state->callDepth == 0) {
        // The top item becomes the run's result: as a value, whatever its type.
        state->pc = state->codeLength;
        if (type == VT_IMMEDIATE) return PushValue(sp, ScriptValue::Undefined());
        if (type <= VT_STRING && type != VT_VALUE && CanPop(state, sp, kSlotBytes)) {
            ScriptValue value;
            VM::ReadOperand(&value, static_cast<int32_t>(type), sp);
            // A string item's reference moves into the value; a mistyped slot's record is released.
            if (type != VT_STRING || SlotKind(sp) != KIND_STRING) DropItem(sp);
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
    // The item to return is the `bytes` at sp; what the callee left on the stack starts above it,
    // at sp + bytes.
    return LeaveFrame(state, sp, bytes, sp + bytes);
}

uint8_t* DoExit(uint32_t, uint8_t* sp, const uint8_t*, VMExecState* state) {
    if (state->callDepth > 0) return VM::PopFrame(sp, state);
    state->pc = state->codeLength;
    return sp;
}

// ---------------------------------------------------------------------------
// With-blocks
//
// A block's record on the value stack is three slots: saved self, saved other,
// and the visit state: a MemoryManager block {count, cursor, instances still to
// visit} or null when nothing is left. The slots are marked so that popenv can
// tell a record from anything else bytecode may have left there.

namespace {

void WriteRecordSlot(uint8_t* at, const void* pointer, uint32_t mark = kWithSavedMark) {
    ScriptValue slot = ScriptValue::Undefined();
    slot.ptr = const_cast<void*>(pointer);
    slot.flags = mark;
    slot.kind = KIND_ITERATOR;
    std::memcpy(at, &slot, sizeof slot);
}

// Stores a handle rather than the block's address, so a stale copy left on the stack is refused by
// WithVisits_Find and does not lead to freed memory. 0 means that no visits are left.
void WriteHandleSlot(uint8_t* at, uint64_t handle) {
    ScriptValue slot = ScriptValue::Undefined();
    slot.v64 = static_cast<int64_t>(handle);
    slot.flags = kWithVisitsMark;
    slot.kind = KIND_ITERATOR;
    std::memcpy(at, &slot, sizeof slot);
}

bool IsRecordSlot(const uint8_t* at, uint32_t mark = kWithSavedMark) {
    return SlotKind(at) == KIND_ITERATOR && Load<uint32_t>(at + 8) == mark;
}

void* RecordPointer(const uint8_t* at) { return Load<void*>(at); }

bool IsLive(IInstanceWorld* world, CInstance* instance) {
    return instance != nullptr && !world->IsMarkedForDeletion(instance) && !world->IsDeactivated(instance);
}

struct Gather {
    IInstanceWorld* world;
    List<CInstance>* list;
    int32_t objectIndex;  // -1: any
};

bool GatherLive(CInstance* instance, void* context) {
    auto* g = static_cast<Gather*>(context);
    if (IsLive(g->world, instance)) g->list->Add(instance);
    return true;
}

// The queues may give an instance of another object or one already listed, so both are tested; a
// duplicate would run the block twice for it.
bool GatherMatching(CInstance* instance, void* context) {
    auto* g = static_cast<Gather*>(context);
    if (IsLive(g->world, instance) && g->world->ObjectIndexOf(instance) == g->objectIndex &&
        g->list->IndexOf(instance) < 0) {
        g->list->Add(instance);
    }
    return true;
}

}  // namespace

// Fills the shared list with the live instances a selector names and returns their number. The
// list is overwritten by the next call, so a caller copies what it needs to keep.
int32_t GatherWithList(IInstanceWorld* world, int32_t selector) {
    List<CInstance>* list = WithList();
    list->Clear();
    Gather gather{world, list, selector};
    if (selector == SELECTOR_ALL) {
        world->Walk(InstanceWalk::Active, 0, &GatherLive, &gather);
    } else {
        world->Walk(InstanceWalk::OfObject, selector, &GatherLive, &gather);
        world->Walk(InstanceWalk::QueuedObjectChanges, selector, &GatherMatching, &gather);
        world->Walk(InstanceWalk::QueuedActivations, selector, &GatherMatching, &gather);
    }
    return list->Count();
}

bool IsLiveInstance(IInstanceWorld* world, CInstance* instance) { return IsLive(world, instance); }

// Opens a with-block: the selector on top gives way to a three-slot record, then self and other
// are switched for the first instance. When no instance matches, the record is still written and
// pc goes to the matching popenv, which takes it off again; the error paths write none.
uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    // Branch offsets count words from the instruction itself: at pc 100 an offset of 10 gives 140.
    const int32_t popenv = state->instructionPc + VM_WordBranchOffset(word) * 4;
    if ((word & 0x00800000u) != 0) {
        // Object-model with: the object value on top.
        if (!CanPop(state, sp, kSlotBytes)) return Underflow(state, sp);
        // Copied out first because the saved self is about to cover this slot; the copy is
        // released once its object has been used.
        ScriptValue value = Load<ScriptValue>(sp);
        if (value.Kind() != KIND_OBJECT || value.obj == nullptr) {
            VM::Error(state, "FOo");
            return sp;
        }
        sp += kSlotBytes;
        CInstance* const oldSelf = state->self;
        sp -= 3 * kSlotBytes;
        WriteRecordSlot(sp + 2 * kSlotBytes, oldSelf);
        WriteRecordSlot(sp + kSlotBytes, state->other);
        WriteHandleSlot(sp, 0);
        state->other = oldSelf;
        state->self = Variable_InstanceOf(value.obj);
        ScriptValue_Free(&value);
        return sp;
    }
    if (!CanPop(state, sp, kSlotBytes)) return Underflow(state, sp);
    const int32_t selector = ReadInt32(sp);
    DropItem(sp);
    sp += kSlotBytes;
    if (selector == SELECTOR_GLOBAL) {
        VM::Error(state, "Cannot use global in with statement");
        return sp;
    }
    if (selector == SELECTOR_LOCAL) {
        VM::Error(state, "Cannot use local in with statement");
        return sp;
    }
    CInstance* const oldSelf = state->self;
    CInstance* const oldOther = state->other;
    sp -= 3 * kSlotBytes;
    WriteRecordSlot(sp + 2 * kSlotBytes, oldSelf);
    WriteRecordSlot(sp + kSlotBytes, oldOther);
    // Handle 0 stands unless more than one instance is found, so popenv leaves the block after one
    // pass.
    WriteHandleSlot(sp, 0);

    IInstanceWorld* world = Instance_World;
    if (selector == SELECTOR_SELF || selector == SELECTOR_BUILTIN) {
        state->other = oldSelf;
        return sp;
    }
    if (selector == SELECTOR_OTHER) {
        state->self = oldOther;
        state->other = oldSelf;
        return sp;
    }
    if (selector >= VARIABLE_ID_SLOT_BASE) {
        CInstance* instance = world != nullptr ? world->FindInstance(selector) : nullptr;
        if (world != nullptr && IsLive(world, instance)) {
            state->self = instance;
            state->other = oldSelf;
        } else {
            state->pc = popenv;
        }
        return sp;
    }
    if (world == nullptr || (selector < 0 && selector != SELECTOR_ALL)) {
        state->pc = popenv;  // noone and other negative selectors run nothing
        return sp;
    }

    // The list is shared, and a with-block inside this one refills it, so the instances still to
    // visit are copied into a block of their own.
    const int32_t count = GatherWithList(world, selector);
    List<CInstance>* list = WithList();
    if (count == 0) {
        state->pc = popenv;
        return sp;
    }
    state->other = oldSelf;
    if (count == 1) {
        state->self = (*list)[0];
    } else if (count == 2) {
        // Visit order q1, q2.
        auto* visits = static_cast<WithVisits*>(MEM_ALLOC(sizeof(WithVisits)));
        // One visit remains: popenv lowers cursor from 1 to 0 and runs the block for instances[0],
        // which is q2.
        visits->count = 1;
        visits->cursor = 1;
        visits->instances[0] = (*list)[1];
        WriteHandleSlot(sp, WithVisits_Hold(visits));
        state->self = (*list)[0];
    } else {
        // Visit order qc, q(c-1), ..., q1.
        auto* visits = static_cast<WithVisits*>(
            MEM_ALLOC(sizeof(WithVisits) + static_cast<size_t>(count - 2) * sizeof(CInstance*)));
        // WithVisits already has room for one instance, so count - 2 more give count - 1. With
        // four, q4 runs first, q1 to q3 are stored with cursor 3, and popenv steps down through
        // indexes 2, 1 and 0.
        visits->count = count - 1;
        visits->cursor = count - 1;
        for (int32_t i = 0; i < count - 1; ++i) visits->instances[i] = (*list)[i];
        WriteHandleSlot(sp, WithVisits_Hold(visits));
        state->self = (*list)[count - 1];
    }
    list->Clear();
    return sp;
}

// Closes one pass of a with-block: with visits left it moves self to the next instance and jumps
// back, otherwise it restores the saved self and other and takes the record off the stack. The
// marks are checked first so that stray bytes are not used as instance pointers.
uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t*, VMExecState* state) {
    if (!CanPop(state, sp, 3 * kSlotBytes) || !IsRecordSlot(sp, kWithVisitsMark) || !IsRecordSlot(sp + kSlotBytes) ||
        !IsRecordSlot(sp + 2 * kSlotBytes)) {
        VM::Error(state, "DoPopEnv :: no with-block to leave");
        return sp;
    }
    const uint64_t handle = Load<uint64_t>(sp);
    WithVisits* visits = WithVisits_Find(handle);
    // This type byte leaves the block at once, even with visits left; their block is then released
    // below.
    const bool breakOut = VM_WordTypeByte(word) == 0xF0u;
    if (!breakOut && visits != nullptr && visits->cursor > 0 && visits->cursor <= visits->count) {
        // The next instance: run the block again.
        --visits->cursor;
        state->self = visits->instances[visits->cursor];
        // The last instance has been taken, so the block is freed before that pass runs, and
        // handle 0 makes the next popenv leave.
        if (visits->cursor == 0) {
            WithVisits_Release(handle);
            WriteHandleSlot(sp, 0);
        }
        state->pc = state->instructionPc + VM_WordBranchOffset(word) * 4;
        return sp;
    }
    WithVisits_Release(handle);
    state->other = static_cast<CInstance*>(RecordPointer(sp + kSlotBytes));
    state->self = static_cast<CInstance*>(RecordPointer(sp + 2 * kSlotBytes));
    return sp + 3 * kSlotBytes;
}

}  // namespace VM

namespace {
struct VisitEntry {
    VM::WithVisits* visits;
    uint32_t generation;
};
// The with-blocks' state: the shared with-list, and the table of live visit
// states (entry i holds a block and the generation its handle must carry,
// (generation << 32) | (i + 1)). VM_FreeWithList frees both.
struct WithBlocks {
    List<CInstance>* list = nullptr;
    VisitEntry* visitEntries = nullptr;
    int32_t visitCapacity = 0;
};
WithBlocks g_with;
}  // namespace

// Takes ownership of a block and returns its handle. The first block in entry 0 gets 0x100000001
// and, after a release, the next one there 0x200000001. The low half is the index plus 1, so no
// handle equals the 0 that means nothing is left.
uint64_t VM::WithVisits_Hold(WithVisits* visits) {
    int32_t index = 0;
    while (index < g_with.visitCapacity && g_with.visitEntries[index].visits != nullptr) ++index;
    if (index == g_with.visitCapacity) {
        // The table grows 8, 16, 32 and so on. Growing may move it, so a reference to an entry
        // must not be held across this call.
        const int32_t capacity = g_with.visitCapacity == 0 ? 8 : g_with.visitCapacity * 2;
        g_with.visitEntries = static_cast<VisitEntry*>(
            MEM_REALLOC(g_with.visitEntries, static_cast<size_t>(capacity) * sizeof(VisitEntry)));
        for (int32_t i = g_with.visitCapacity; i < capacity; ++i) g_with.visitEntries[i] = VisitEntry{nullptr, 1};
        g_with.visitCapacity = capacity;
    }
    g_with.visitEntries[index].visits = visits;
    return (static_cast<uint64_t>(g_with.visitEntries[index].generation) << 32) | static_cast<uint64_t>(index + 1);
}

// Handle 0 gives index -1 and so null, as does an index outside the table or an outdated
// generation.
VM::WithVisits* VM::WithVisits_Find(uint64_t handle) {
    const int64_t index = static_cast<int64_t>(handle & 0xFFFFFFFFu) - 1;
    if (index < 0 || index >= g_with.visitCapacity) return nullptr;
    VisitEntry& entry = g_with.visitEntries[index];
    return entry.generation == static_cast<uint32_t>(handle >> 32) ? entry.visits : nullptr;
}

void VM::WithVisits_Release(uint64_t handle) {
    WithVisits* visits = WithVisits_Find(handle);
    if (visits == nullptr) return;
    VisitEntry& entry = g_with.visitEntries[(handle & 0xFFFFFFFFu) - 1];
    MEM_FREE(visits);
    entry.visits = nullptr;
    // Copies of the handle stop matching from here on, even once the entry is used again.
    ++entry.generation;
}

// Frees blocks still held, such as those of a run that ended inside a with-block. Generations
// start at 1 again in the next table, so no handle may be used past this call.
void VM::WithVisits_FreeAll() {
    for (int32_t i = 0; i < g_with.visitCapacity; ++i) MEM_FREE(g_with.visitEntries[i].visits);
    MEM_FREE(g_with.visitEntries);
    g_with.visitEntries = nullptr;
    g_with.visitCapacity = 0;
}

List<CInstance>* VM::WithList() {
    if (g_with.list == nullptr) g_with.list = new List<CInstance>();
    return g_with.list;
}

void VM_InitWithList() {
    if (g_with.list == nullptr) g_with.list = new List<CInstance>();
}

// Also empties the locals cache, which lies outside g_with. WithList makes a new list if one is
// needed later.
void VM_FreeWithList() {
    delete g_with.list;
    g_with.list = nullptr;
    VM::FreeLocalsCache();
    VM::WithVisits_FreeAll();
}
