/*
 * Builds function objects and runs them. A function object carries its body as a pointer property
 * under an internal name: bytecode, a routine of builtin signature, or a native variable getter or
 * setter. The makers store these pointers, and the call paths look them up in a fixed order,
 * script code first. A script body runs over fresh locals whose outer scope is the "[[Scope]]"
 * kept when its closure was made, and it gets an arguments object only if a cached scan of its
 * bytecode says it may reach one. Calls answer 0 when done, 1 when there is nothing to call and 2
 * when an exception is pending.
 */
#include "script/js_call.h"

#include <cstring>

#include "core/code/code.h"
#include "core/memory_manager.h"
#include "core/profiler.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/builtin_table.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/builtin_args.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "core/vm/vm_internal.h"
#include "core/vm/vm_opcodes.h"
#include "script/js_array.h"
#include "script/js_compare.h"
#include "script/js_convert.h"
#include "script/js_object.h"

namespace {

// The pointer stored under an own internal name, or null.
void* OwnPointer(const ZQObjectBase* object, const JSKey& key) {
    // A property that holds a null pointer reads the same as a missing one. Script functions rely
    // on this, as they carry a null "[[Call_Cpp]]". Inherited names are not searched.
    const ScriptValue* value = JS_OwnListValue(object, key);
    return value != nullptr && value->Kind() == KIND_PTR ? value->ptr : nullptr;
}

// The internal names a call looks up.
const JSKey& CallScriptKey() {
    static const JSKey key("[[Call_Script]]");
    return key;
}
const JSKey& CallCppKey() {
    static const JSKey key("[[Call_Cpp]]");
    return key;
}
const JSKey& CallBuiltinKey() {
    static const JSKey key("[[Call_Cpp_Builtin]]");
    return key;
}
const JSKey& ScopeKey() {
    static const JSKey key("[[Scope]]");
    return key;
}

// Reads the shared pending flag, so it must be evaluated after the body has run, not before.
int Answer() { return VMRun.ScriptException.pending ? 2 : 0; }

// The function object of an accessor holder's slot, or null when the slot is unset.
ZQObjectBase* HolderFunction(const ScriptValue* holder, int32_t slot) {
    // Slot 0 is the getter and slot 1 the setter. The count is tested before the read, so a holder
    // with one slot answers null for its setter instead of reading past the end.
    if (!JS_IsAccessorHolder(holder) || holder->obj->slotCount <= slot) return nullptr;
    const ScriptValue& entry = holder->obj->slots[slot];
    return entry.Kind() == KIND_ACCESSOR || entry.Kind() == KIND_OBJECT ? entry.obj : nullptr;
}

}  // namespace

// Count and capacity are separate: an object may own room for the slot without counting it. An
// object that already has a slot keeps its contents.
void JS_GiveFirstSlot(ZQObjectBase* object) {
    if (object->slotCount >= 1) return;
    if (object->slotCapacity < 1) {
        object->slots = static_cast<ScriptValue*>(MEM_REALLOC(object->slots, sizeof(ScriptValue)));
        object->slotCapacity = 1;
    }
    object->slotCount = 1;
    // The slot is marked unset because the memory behind it is uninitialised, and a later
    // ScriptValue_Free must find a valid value there.
    object->slots[0] = ScriptValue::Unset();
}

namespace {

// A new object for value slot 0: "constructor" = `owner`, prototype Object.prototype.
void SetPrototypeSlot(ZQObjectBase* owner) {
    // Slot 0 is where JS_ConstructScriptObject takes the prototype of new objects from and what
    // JS_HasInstance compares against. The function and its prototype refer to each other
    // afterwards.
    JS_GiveFirstSlot(owner);
    ZQObjectBase* prototype = JS_MakeObject();
    prototype->SetObject("constructor", owner, PROP_CONFIGURABLE | PROP_WRITABLE);
    ScriptValue& slot = owner->slots[0];
    ScriptValue_Free(&slot);
    slot.obj = prototype;
    slot.flags = PROP_CONFIGURABLE | PROP_WRITABLE;
    slot.kind = KIND_OBJECT;
}

// A function object: a plain object on Function.prototype of class "Function".
ZQObjectBase* NewFunctionObject() {
    ZQObjectBase* function = JS_MakeObject();
    // Without a Function.prototype the link that JS_MakeObject gave stays in place.
    if (JS.FunctionPrototype != nullptr) {
        function->SetObject("[[Prototype]]", JS.FunctionPrototype, 0);
    }
    function->SetString("[[Class]]", "Function", 0);
    return function;
}

// The stored pointer loses its type. The internal name it is stored under is the only record of
// the signature, so each reader must cast back to the one that belongs to that name.
template <typename F>
void* RoutinePointer(F routine) {
    return reinterpret_cast<void*>(routine);
}

// Whether a variable reference (operand `reference` of instruction `word`) may
// reach local slot 0, where a script function's call keeps its arguments object:
// a local access of slot 0, an access whose scope comes from the stack, and the
// walks over enclosing scopes and frames.
bool ReferenceMayReachArguments(uint32_t word, uint32_t reference) {
    constexpr int32_t kLocalOrSelf = -8;
    constexpr int32_t kScopeWalkFirst = -13;  // the scope chain, enclosing scopes, an outer function's frame
    constexpr int32_t kScopeWalkLast = -11;
    // The low 28 bits hold the variable id and the higher bits are flags, so the flags are masked
    // off before the compare.
    const bool slotZero = static_cast<int32_t>(reference & 0x0FFFFFFFu) == VARIABLE_ID_SLOT_BASE;
    if ((reference & 0x20000000u) == 0) return slotZero;  // the scope comes from the stack
    int32_t selector = VM_WordImmediate(word);
    // With this flag the immediate is stored relative to VARIABLE_ID_SLOT_BASE, so the base is
    // added before comparing with the selectors.
    if ((reference & 0x40000000u) != 0) selector += VARIABLE_ID_SLOT_BASE;
    if (selector == SELECTOR_LOCAL || selector == kLocalOrSelf) return slotZero;
    // A walk counts whatever the variable id is, since it may end in another call's locals.
    // Selector -12 with slot 5 answers true, while a local access of slot 5 answers false above.
    // Other selectors answer false even for slot 0.
    return selector >= kScopeWalkFirst && selector <= kScopeWalkLast;
}

// Looks through bytecode (all of a shared body: more than the one function, never
// less) for an instruction that may reach the arguments object of the call that
// runs it: one that reaches local slot 0 (ReferenceMayReachArguments), a
// closure's making (it keeps the call's locals, slot 0 with them), and anything
// not understood.
bool BytecodeMayUseArguments(const uint8_t* code, int32_t length) {
    // Errs towards true: a needless true costs an arguments object per call, while a wrong false
    // would let the body run with no object where it expects one.
    for (int32_t at = 0; at < length;) {
        // An instruction word takes 4 bytes; a shorter tail cannot be decoded and counts as not
        // understood, as does an instruction that runs past the end.
        if (length - at < 4) return true;
        const uint32_t word = VM::OriginalWord(code + at);
        const int32_t size = VM_InstructionBytes(word);
        if (size > length - at) return true;
        const uint8_t* operand = code + at + 4;
        // The operand is read as 4 bytes after the 4-byte word, so an instruction shorter than 8
        // bytes has none to load.
        const bool hasOperand = (word & VM_WORD_OPERAND) != 0 && size >= 8;
        switch (VM_WordOpcode(word)) {
            case OP_PUSH:
            case OP_PUSHV:
            case OP_POP:
            case OP_POPV:
                if (hasOperand && VM_WordType1(word) == VT_VALUE &&
                    ReferenceMayReachArguments(word, VM::Load<uint32_t>(operand))) {
                    return true;
                }
                // Pops are also checked when their first type is VT_INT32; a push of that type is
                // not treated as a variable reference.
                if (hasOperand && (VM_WordOpcode(word) == OP_POP || VM_WordOpcode(word) == OP_POPV) &&
                    VM_WordType1(word) == VT_INT32 && ReferenceMayReachArguments(word, VM::Load<uint32_t>(operand))) {
                    return true;
                }
                break;
            case OP_PUSH_LOCAL:
                // The operand names the slot directly, with no scope to resolve, so only the id
                // matters. A missing operand counts as a possible access.
                if (!hasOperand ||
                    static_cast<int32_t>(VM::Load<uint32_t>(operand) & 0x0FFFFFFFu) == VARIABLE_ID_SLOT_BASE) {
                    return true;
                }
                break;
            case OP_CALL:
                if (hasOperand && VM_WordType1(word) == VT_INT32) {
                    const int32_t id = VM::Load<int32_t>(operand);
                    BuiltinFunction routine = nullptr;
                    // Ids from 0 up to FUNCTION_ID_SCRIPT_BASE are builtins. The closure maker is
                    // recognised by its routine address, so the check does not depend on its id or
                    // name.
                    if (id >= 0 && id < FUNCTION_ID_SCRIPT_BASE && Builtin_GetEntry(id, nullptr, &routine, nullptr) &&
                        routine == &JS_MakeScriptFunction) {
                        return true;
                    }
                }
                break;
            // These opcodes do not count by themselves. An opcode belongs in this list only if it
            // cannot reach local slot 0; one left out falls to the default and makes its whole
            // body count.
            case OP_PUSH_GLOBAL:
            case OP_PUSH_BUILTIN:
            case OP_PUSH_I:
            case OP_DUP:
            case OP_CONV:
            case OP_MUL:
            case OP_DIV:
            case OP_REM:
            case OP_MOD:
            case OP_ADD:
            case OP_SUB:
            case OP_AND:
            case OP_OR:
            case OP_XOR:
            case OP_NEG:
            case OP_NOT:
            case OP_SHL:
            case OP_SHR:
            case OP_SET:
            case OP_B:
            case OP_BT:
            case OP_BF:
            case OP_CALLV:
            case OP_PUSHENV:
            case OP_POPENV:
            case OP_RET:
            case OP_EXIT:
            case OP_POPZ:
            case OP_BREAK:
                break;
            default:
                return true;
        }
        // Steps over word and operand together, so operand bytes are never decoded as an
        // instruction.
        at += size;
    }
    return false;
}

// Whether a call of `code` needs its arguments object: always for compiled
// routines and code that may reach it; the look at the bytecode is made once.
bool CallNeedsArgumentsObject(const CCode* code) {
    VMBuffer* buffer = code->bytecode;
    if (code->Routine() != nullptr || buffer == nullptr || buffer->code == nullptr) return true;
    // A negative value means the scan has not been made. The answer is kept on the buffer, so code
    // that replaces the bytecode must set it negative again or calls will go by the old body.
    if (buffer->argumentsObjectUse < 0) {
        buffer->argumentsObjectUse = BytecodeMayUseArguments(buffer->code, buffer->length) ? 1 : 0;
    }
    return buffer->argumentsObjectUse != 0;
}

// The locals of a script function's call: a new object linked to its "[[Scope]]".
ZQObjectBase* CallLocals(ZQObjectBase* function, CCode* code) {
    const int32_t count = VM_CodeLocalSlots(code);
    // At least one slot is allocated even for a body without locals, because slot 0 is where the
    // arguments object goes.
    ZQObjectBase* locals = VM::AllocLocals(count > 0 ? count : 1);
    const ScriptValue* scope = JS_OwnListValue(function, ScopeKey());
    // A function made outside a run has a null "[[Scope]]", which is not an object, so its locals
    // get no outer scope.
    locals->outerScope = scope != nullptr && scope->Kind() == KIND_OBJECT ? scope->obj : nullptr;
    return locals;
}

// A script function's call in a nested run: `result` gets what it returns.
void CallScript(ZQObjectBase* self, ScriptValue* result, ZQObjectBase* function, CCode* code, int32_t argc,
                const ScriptValue* args) {
    // Getters, setters and JS_Call come through here, and the body has finished when it returns.
    // The interpreter's own calls use PrepareCall instead, which leaves the run to the caller.
    ZQObjectBase* locals = CallLocals(function, code);
    ScriptValue arguments = ScriptValue::Undefined();
    arguments.obj = nullptr;
    // The object pointer starts as null and stays so when the body does not need the object; the
    // run is then given null.
    if (CallNeedsArgumentsObject(code)) JS_CreateArgumentsObject(&arguments, function, argc, args, false);
    // The run takes over its arguments: it gets copies.
    ScriptValue inline_[8];
    // Up to 8 arguments are copied into the stack array; a ninth moves all of them to a heap
    // block.
    ScriptValue* copies =
        argc <= 8 ? inline_ : static_cast<ScriptValue*>(MEM_ALLOC(sizeof(ScriptValue) * static_cast<size_t>(argc)));
    for (int32_t i = 0; i < argc; ++i) ScriptValue_CopyNew(&copies[i], &args[i]);
    CInstance* instance = Variable_InstanceOf(self);
    ScriptValue out = ScriptValue::Undefined();
    {
        // The inner block ends the profiler scope right after the run, so the cleanup below is not
        // counted as script time.
        ProfilerScope marker(PROFILER_CODE, code->index);
        VM::Exec(code, instance, instance, &out, locals, argc, copies, 0, arguments.obj);
    }
    // Only the block is freed. The values in it were handed over to the run, and freeing them here
    // would release them twice.
    if (copies != inline_) MEM_FREE(copies);
    // Must follow the run. Closures made during it have kept the locals through VM_KeepLocals.
    VM_ReleaseCallLocals(locals);
    if (result != nullptr) {
        // The old result is released only after the run. The new value is then moved over without
        // a copy, so `out` must not be freed on this path.
        ScriptValue_Free(result);
        *result = out;
    } else {
        ScriptValue_Free(&out);
    }
}

}  // namespace

bool JS_HasCallProperty(const ZQObjectBase* function) {
    // Tests for the property, not for a usable pointer: a null "[[Call_Cpp]]" is enough. Functions
    // from JS_MakeNativeFunction carry neither name and answer false.
    return function != nullptr && (JS_OwnListValue(function, CallScriptKey()) != nullptr ||
                                   JS_OwnListValue(function, CallCppKey()) != nullptr);
}

int JS_Call(ZQObjectBase* self, ScriptValue* result, ZQObjectBase* function, int32_t argc, ScriptValue* args) {
    // A null function runs nothing but still reports an exception that was already pending.
    if (function == nullptr) return Answer();
    if (auto* code = static_cast<CCode*>(OwnPointer(function, CallScriptKey()))) {
        CallScript(self, result, function, code, argc, args);
    } else if (auto routine = reinterpret_cast<BuiltinFunction>(OwnPointer(function, CallCppKey()))) {
        // The receiver is passed as both self and other. The routine takes `result` by reference,
        // so it must not be null here, while a script body accepts null and drops its value.
        CInstance* instance = Variable_InstanceOf(self);
        routine(*result, instance, instance, argc, args);
    }
    return Answer();
}

int JS_CallValue(ZQObjectBase* self, ScriptValue* result, const ScriptValue* callee, int32_t argc, ScriptValue* args) {
    // The answer 1 means not an object. An object without a body goes on to JS_Call, which leaves
    // `result` alone and answers 0 unless an exception is pending.
    if (callee->Kind() != KIND_OBJECT || callee->obj == nullptr) return 1;
    return JS_Call(self, result, callee->obj, argc, args);
}

int JS_CallGetter(ZQObjectBase* self, ScriptValue* out, const ScriptValue* holder) {
    if (!JS_IsAccessorHolder(holder)) return 0;
    // Cleared before the getter is looked up, so a holder without one leaves no stale value.
    // `holder` must therefore not be the same value as `out`, as it is read again below.
    ScriptValue_Free(out);
    ZQObjectBase* getter = HolderFunction(holder, 0);
    if (getter == nullptr) return 0;
    if (auto* code = static_cast<CCode*>(OwnPointer(getter, CallScriptKey()))) {
        CallScript(self, out, getter, code, 0, nullptr);
    } else if (auto routine = reinterpret_cast<BuiltinFunction>(OwnPointer(getter, CallCppKey()))) {
        CInstance* instance = Variable_InstanceOf(self);
        routine(*out, instance, instance, 0, nullptr);
    } else if (auto variable = reinterpret_cast<BuiltinVariableGetter>(OwnPointer(getter, CallBuiltinKey()))) {
        // Natives made by JS_MakeNativeFunction are reached only here and in JS_CallSetter. They
        // use the variable getter signature, with array index 0.
        variable(Variable_InstanceOf(self), 0, out);
    }
    return Answer();
}

int JS_CallSetter(ZQObjectBase* self, const ScriptValue* value, const ScriptValue* holder) {
    ZQObjectBase* setter = HolderFunction(holder, 1);
    // A holder without a setter swallows the write and answers 0, the same as a write that
    // succeeded.
    if (setter == nullptr) return 0;
    if (auto* code = static_cast<CCode*>(OwnPointer(setter, CallScriptKey()))) {
        CallScript(self, nullptr, setter, code, 1, value);
    } else if (auto routine = reinterpret_cast<BuiltinFunction>(OwnPointer(setter, CallCppKey()))) {
        CInstance* instance = Variable_InstanceOf(self);
        ScriptValue discarded = ScriptValue::Undefined();
        // A plain bitwise copy, because the routine wants a non-const argument. It takes no
        // reference, so it is not freed afterwards; only the discarded result is.
        ScriptValue argument = *value;
        routine(discarded, instance, instance, 1, &argument);
        ScriptValue_Free(&discarded);
    } else if (auto variable = reinterpret_cast<BuiltinVariableSetter>(OwnPointer(setter, CallBuiltinKey()))) {
        variable(Variable_InstanceOf(self), 0, value);
    }
    return Answer();
}

void JS_MakeScriptFunction(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc < 1) return;
    const int32_t id = ZQGI32(args, 0);
    const VMServiceHooks& services = VM_ServiceHooks();
    // Script function ids start at 100000, so id 100007 asks for script 7. If there is no service
    // or no such script, `result` stays as it was.
    CCode* code = services.scriptCode != nullptr ? services.scriptCode(id - 100000) : nullptr;
    if (code == nullptr) return;
    ZQObjectBase* function = NewFunctionObject();
    function->SetPointer("[[Call_Cpp]]", nullptr, 0);
    function->SetPointer("[[HasInstance]]", RoutinePointer(&JS_HasInstance), 0);
    // The closure keeps the creating run's locals alive.
    ZQObjectBase* scope = VMRun.CurrentState != nullptr ? VMRun.CurrentState->locals : nullptr;
    if (scope != nullptr) {
        // The locals must outlive the run that made them, because CallLocals links every later
        // call of this function to them.
        VM_KeepLocals(scope);
        function->SetObject("[[Scope]]", scope, 0);
    } else {
        function->SetNull("[[Scope]]", 0);
    }
    function->SetPointer("[[FormalParameters]]", nullptr, 0);
    function->SetPointer("[[Code]]", code, 0);
    function->SetPointer("[[Call_Script]]", code, 0);
    // The declared parameter count; JS_CreateArgumentsObject reads it back to size the element
    // store.
    function->SetReal("length", code->bytecode != nullptr ? code->argumentsCount : 0, 0);
    function->SetPointer("[[Construct]]", RoutinePointer(&JS_ConstructScriptObject), 0);
    SetPrototypeSlot(function);
    ScriptValue_Free(&result);
    result.obj = function;
    result.flags = 0;
    result.kind = KIND_OBJECT;
}

void JS_PublishScript(int32_t functionId, const char* name) {
    ZQObjectBase* global = Variable.GlobalObject;
    if (global == nullptr || name == nullptr) return;
    ScriptValue id = ScriptValue::Real(functionId);
    ScriptValue function = ScriptValue::Undefined();
    JS_MakeScriptFunction(function, nullptr, nullptr, 1, &id);
    // An unknown id leaves the value undefined, and the global name is then not touched.
    if (function.Kind() == KIND_OBJECT) global->SetValue(name, &function, PROP_ENUMERABLE | PROP_WRITABLE);
    ScriptValue_Free(&function);
}

ZQObjectBase* JS_MakeCppFunction(BuiltinFunction routine, int32_t length, bool construct) {
    ScriptValue value = ScriptValue::Undefined();
    ScriptValue_SetNewObject(&value);
    ZQObjectBase* function = value.obj;
    // Starts from a plain new object instead of NewFunctionObject, so link, class and
    // extensibility are all written here. No prototype is put in slot 0, unlike for script
    // functions.
    if (JS.FunctionPrototype != nullptr) {
        function->SetObject("[[Prototype]]", JS.FunctionPrototype, 0);
    } else {
        function->SetNull("[[Prototype]]", 0);
    }
    function->SetString("[[Class]]", "Function", 0);
    function->SetBool("[[Extensible]]", true, 0);
    function->SetPointer("[[Call_Cpp]]", RoutinePointer(routine), 0);
    function->SetPointer("[[HasInstance]]", RoutinePointer(&JS_HasInstance), 0);
    if (construct) function->SetPointer("[[Construct]]", RoutinePointer(&JS_NewObject), 0);
    function->SetReal("length", length, 0);
    return function;
}

ZQObjectBase* JS_MakeNativeFunction(void* routine, int32_t length) {
    ZQObjectBase* function = NewFunctionObject();
    // The signature is not recorded: a routine used in a holder's getter slot is cast to a
    // variable getter, one in the setter slot to a variable setter. JS_Call does not look for this
    // name.
    function->SetPointer("[[Call_Cpp_Builtin]]", routine, 0);
    function->SetPointer("[[HasInstance]]", RoutinePointer(&JS_HasInstance), 0);
    function->SetReal("length", length, 0);
    function->SetPointer("[[Construct]]", RoutinePointer(&JS_NewObject), 0);
    return function;
}

ZQObjectBase* JS_MakeAccessor(void* getter, void* setter) {
    // A null routine leaves that side empty, which the getter and setter calls treat as nothing to
    // run.
    return JS_NewAccessorHolder(getter != nullptr ? JS_MakeNativeFunction(getter, 0) : nullptr,
                                setter != nullptr ? JS_MakeNativeFunction(setter, 1) : nullptr);
}

void JS_ConstructScriptObject(ScriptValue& result, CInstance* function, CInstance*, int32_t argc, ScriptValue* args) {
    // The first instance parameter is the constructor itself, not a receiver; the receiver is the
    // object made here.
    ZQObjectBase* constructor = Variable_ObjectOf(function);
    ZQObjectBase* object = JS_MakeObject();
    const ScriptValue* prototype = constructor != nullptr ? constructor->Slot(0) : nullptr;
    if (prototype != nullptr && prototype->Kind() == KIND_OBJECT && prototype->obj != nullptr) {
        object->SetObject("[[Prototype]]", prototype->obj, 0);
    } else {
        // Replaces the link set by JS_MakeObject with null when slot 0 holds no object.
        object->SetNull("[[Prototype]]", 0);
    }
    ScriptValue_Free(&result);
    // The new object is stored in `result` before the body runs, so it already has an owner while
    // script code executes.
    result.obj = object;
    result.flags = 0;
    result.kind = KIND_OBJECT;
    if (constructor != nullptr && OwnPointer(constructor, CallScriptKey()) != nullptr) {
        ScriptValue discarded = ScriptValue::Undefined();
        JS_Call(object, &discarded, constructor, argc, args);
        ScriptValue_Free(&discarded);
    }
}

int JS_HasInstance(ZQObjectBase* function, const ScriptValue* value) {
    // Answers 1 for an instance, 0 for none and 2 when the function has no prototype object. The
    // value is tested first, so a primitive answers 0 even then.
    if (value->Kind() != KIND_OBJECT || value->obj == nullptr) return 0;
    const ScriptValue* slot = function != nullptr ? function->Slot(0) : nullptr;
    if (slot == nullptr || slot->Kind() != KIND_OBJECT || slot->obj == nullptr) return 2;
    const ZQObjectBase* prototype = slot->obj;
    const ZQObjectBase* object = value->obj;
    JSChainGuard chain;
    // Both the guard against loops and the depth limit end the walk with 0.
    for (int32_t depth = 0; depth < 100000 && !chain.Loops(object); ++depth) {
        const VariableNode* link = object->properties.FindByName("[[Prototype]]");
        if (link == nullptr || link->value.Kind() != KIND_OBJECT || link->value.obj == nullptr) return 0;
        object = link->value.obj;
        // Compared after stepping up, so a function's own prototype object is not by itself an
        // instance of that function.
        if (object == prototype) return 1;
    }
    return 0;
}

void JS_CreateArgumentsObject(ScriptValue* out, ZQObjectBase* function, int32_t argc, const ScriptValue* args,
                              bool withoutCallee) {
    static const JSKey lengthKey("length");
    static const JSKey calleeKey("callee");
    // Made on every script call: the properties go straight into nodes of the new
    // object, in the order the setters would have added them.
    ZQObjectBase* arguments = JS_MakeObjectWith("Arguments", &JS_ArgumentsGetOwnProperty);
    ScriptValue count = ScriptValue::Real(argc);
    count.flags = PROP_CONFIGURABLE | PROP_WRITABLE;
    JS_AddNewProperty(arguments, lengthKey, count);
    int32_t length = 0;
    if (function != nullptr) {
        // A function's own "length" is the usual answer; else along its chain.
        const ScriptValue* own = JS_OwnListValue(function, lengthKey);
        ScriptValue declared = ScriptValue::Unset();
        if (own != nullptr) {
            declared = *own;
        } else {
            JS_Object_Get(function, &declared, "length");
        }
        // Counts outside the open range 0 to 65536, NaN and other kinds leave the length at 0,
        // which bounds the store a script-set "length" can ask for. A fraction is cut: 2.5 gives
        // 2.
        if (declared.Kind() == KIND_REAL && declared.real > 0 && declared.real < 65536)
            length = static_cast<int32_t>(declared.real);
    }
    // The store covers declared and passed arguments alike. With 3 declared and 1 passed it has 3
    // elements, the last two undefined, while the "length" property says 1.
    const int32_t n = length > argc ? length : argc;
    ZQObjectBase* elements = ZQObjectBase::Alloc(n, KIND_UNDEFINED);
    for (int32_t i = argc; i < n; ++i) elements->slots[i] = ScriptValue::Undefined();
    for (int32_t i = argc - 1; i >= 0; --i) {
        ScriptValue_CopyNew(&elements->slots[i], &args[i]);
        // The copy may bring the attributes of the source value along, so they are set anew for an
        // element.
        elements->slots[i].flags = PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE;
    }
    if (arguments->slotCapacity < 2) {
        arguments->slots = static_cast<ScriptValue*>(MEM_REALLOC(arguments->slots, 2 * sizeof(ScriptValue)));
        arguments->slotCapacity = 2;
    }
    arguments->slotCount = 2;
    arguments->slots[0] = ScriptValue::Unset();
    arguments->slots[1].obj = elements;
    arguments->slots[1].flags = 0;
    arguments->slots[1].kind = KIND_OBJECT;
    if (!withoutCallee && function != nullptr) {
        ScriptValue callee = ScriptValue::Undefined();
        callee.obj = function;
        callee.kind = KIND_OBJECT;
        callee.flags = PROP_CONFIGURABLE | PROP_WRITABLE;
        JS_AddNewProperty(arguments, calleeKey, callee);
    }
    // Written last, when the arguments have been copied. `out` must hold a valid value on entry,
    // since it is released here.
    ScriptValue_Free(out);
    out->obj = arguments;
    out->flags = 0;
    out->kind = KIND_OBJECT;
}

// Leaves `result` as the caller prepared it, whereas JS_FunctionUndefined releases what was there.
void JS_FunctionNothing(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {}

void JS_FunctionUndefined(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_Free(&result);
}

// ---------------------------------------------------------------------------
// The interpreter's side

namespace {

int PrepareCall(ZQObjectBase* function, ZQObjectBase* self, int32_t argc, ScriptValue* args, ScriptValue* result,
                CCode** script, ZQObjectBase** locals, ZQObjectBase** argumentsObject) {
    *script = nullptr;
    // A script body is only set up, not run: the caller gets code, locals and arguments object and
    // must run and release them. An answer of 0 with a null `script` means a routine has already
    // finished. The locals and arguments outputs are written on the script path only.
    if (auto* code = static_cast<CCode*>(OwnPointer(function, CallScriptKey()))) {
        *script = code;
        *locals = CallLocals(function, code);
        *argumentsObject = nullptr;
        if (CallNeedsArgumentsObject(code)) {
            // Not freed here; its reference passes to the caller through `argumentsObject`.
            ScriptValue arguments = ScriptValue::Undefined();
            JS_CreateArgumentsObject(&arguments, function, argc, args, false);
            *argumentsObject = arguments.obj;
        }
        return 0;
    }
    if (auto routine = reinterpret_cast<BuiltinFunction>(OwnPointer(function, CallCppKey()))) {
        CInstance* instance = Variable_InstanceOf(self);
        routine(*result, instance, instance, argc, args);
        return Answer();
    }
    return 1;
}

}  // namespace

VMObjectModelHooks JS_InterpreterHooks() {
    VMObjectModelHooks hooks;
    hooks.toPrimitive = &F_JS_ToPrimitive;
    hooks.toString = &JS_ToString;
    hooks.toObject = &F_JS_ToObject;
    hooks.toBoolean = &JS_ToBoolean;
    hooks.toInt32 = &JS_ToInt32;
    hooks.toUint32 = &JS_ToUint32;
    hooks.lessThan = &JS_LessThanHook;
    hooks.looseEquals = &JS_LooseEqualsHook;
    hooks.strictEquals = &JS_StrictEquals;
    hooks.get = &JS_Object_Get;
    hooks.getValue = &JS_Object_GetValue;
    hooks.put = &JS_Object_Put;
    hooks.canPut = &JS_Object_CanPut;
    hooks.deleteProperty = &JS_Object_DeleteHook;
    hooks.callGetter = &JS_CallGetter;
    hooks.callSetter = &JS_CallSetter;
    // Plain script calls come back to the interpreter to be run, while the getter and setter hooks
    // above run their bodies nested and return when they are done.
    hooks.prepareCall = &PrepareCall;
    return hooks;
}
