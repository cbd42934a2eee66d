/*
 * Gives script objects their property model: look-up, assignment, definition and deletion by name,
 * plus the conversions to and from property descriptors and the functions of Object.prototype. An
 * object keeps its prototype, class, extensible mark and its own get, define and delete routines
 * as ordinary list entries under names in double brackets. Look-ups, definitions and
 * JS_Object_DeleteHook first search the prototype chain for such a routine, and take a shorter
 * path when it is the default one. Assignment reads the own property, asks CanPut, then calls a
 * setter or defines a value. An unset value means "no such property" throughout, while the
 * attributes travel in the flags of each value.
 */
#include "script/js_object.h"

#include <cstring>

#include "core/registry/variable_access.h"
#include "core/value/object_base.h"
#include "core/vm/vm.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_convert.h"

namespace {

// The attributes of a property that plain assignment creates, and of each field in an object built
// from a descriptor.
constexpr uint32_t kAttributesAll = PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE;

// A property name with its hash, computed once per operation.
struct Key {
    // Borrowed, not copied: the name has to outlive the key. The hash must belong to this very
    // text, since the list search takes both.
    const char* text;
    int32_t hash;
    explicit Key(const char* name) : text(name), hash(CVariableList::HashName(name)) {}
};

// Each internal name is a function-local static, so it is hashed on first use and every later
// look-up reuses the hash.
const Key& PrototypeKey() {
    static const Key key("[[Prototype]]");
    return key;
}
const Key& GetOwnPropertyKey() {
    static const Key key("[[GetOwnProperty]]");
    return key;
}
const Key& DefineOwnPropertyKey() {
    static const Key key("[[DefineOwnProperty]]");
    return key;
}
const Key& DeleteKey() {
    static const Key key("[[Delete]]");
    return key;
}
const Key& ClassKey() {
    static const Key key("[[Class]]");
    return key;
}
const Key& ExtensibleKey() {
    static const Key key("[[Extensible]]");
    return key;
}

// Searches the object's property list and nothing else: no value slots, no hooks, no prototypes.
// The internal names are read this way, which lets the hook search run without calling a hook
// itself.
VariableNode* OwnNode(const ZQObjectBase* object, const Key& key) {
    return object->properties.FindByHashedName(key.text, key.hash);
}

// A missing entry and one of another kind, such as the null kind, both give a null pointer, which
// ends the chain walks.
ZQObjectBase* Prototype(const ZQObjectBase* object) {
    const VariableNode* node = OwnNode(object, PrototypeKey());
    return node != nullptr && node->value.Kind() == KIND_OBJECT ? node->value.obj : nullptr;
}

// The routine stored under an own internal name: found (the entry exists) and its
// pointer (null for a null entry).
struct Routine {
    bool found = false;
    void* pointer = nullptr;
};

// The first entry of `key` along the chain from the object.
Routine FindRoutine(const ZQObjectBase* object, const Key& key) {
    // The nearest entry wins even when it holds no pointer, so an object can mask an inherited
    // routine with a null entry. The guard ends the walk if the prototypes form a loop.
    JSChainGuard chain;
    for (const ZQObjectBase* o = object; o != nullptr && !chain.Loops(o); o = Prototype(o)) {
        const VariableNode* node = OwnNode(o, key);
        if (node != nullptr) return {true, node->value.Kind() == KIND_PTR ? node->value.ptr : nullptr};
    }
    return {};
}

bool IsUnset(const ScriptValue& v) { return v.Kind() == KIND_UNSET; }

// The value slot of a name that has a slot number, or null.
ScriptValue* NameSlot(ZQObjectBase* object, const char* name) {
    // Objects without value slots skip the name search; their properties are all in the list.
    if (object->slotCount <= 0) return nullptr;
    const int32_t slot = Variable_FindSlotName(object, name);
    return slot >= 0 ? object->Slot(slot) : nullptr;
}

// The element store of an Array or Arguments object (value slot 1), or null.
ZQObjectBase* ElementStore(ZQObjectBase* object) {
    ScriptValue* slot = object->Slot(1);
    return slot != nullptr && slot->Kind() == KIND_OBJECT ? slot->obj : nullptr;
}

// The getter (0) or setter (1) function of a holder, or null when unset.
ZQObjectBase* HolderSlotFunction(const ScriptValue* holder, int32_t slot) {
    // The holder must have passed JS_IsAccessorHolder, which checks the object pointer and that
    // both slots exist; nothing is checked again here.
    const ScriptValue& entry = holder->obj->slots[slot];
    return entry.Kind() == KIND_ACCESSOR ? entry.obj : nullptr;
}

// The result codes of a definition: 1 is accepted, 0 is refused, 2 is refused for a caller that
// asked for throwing. No exception is raised here; the code is all the caller gets.
int Reject(bool throwing) { return throwing ? 2 : 0; }

// Stores a copy of the value with its attributes: in the name's slot when it has
// one, else in the property list (node found or added).
void Store(ZQObjectBase* object, const Key& key, const ScriptValue* value) {
    // The copy is complete before the target is freed below, so the new value may come from the
    // very property it replaces. The attributes are set on the copy explicitly.
    ScriptValue copy;
    ScriptValue_CopyNew(&copy, value);
    copy.flags = value->flags;
    // A name with a slot number is written to its slot and gets no list node; a node is made for
    // the other names, and then once, as a second Store finds it again.
    ScriptValue* target = NameSlot(object, key.text);
    if (target == nullptr) {
        VariableNode* node = OwnNode(object, key);
        if (node == nullptr) {
            node = CVariableList::AllocNodeByName(key.text);
            object->properties->InsertNode(node);
        }
        target = &node->value;
    }
    ScriptValue_Free(target);
    *target = copy;
}

// Turns a routine into the plain pointer form in which it is kept in a value. The hook functions
// cast it back to the routine type that belongs to its internal name, so each routine must be
// stored under the name that matches its signature.
template <typename F>
void* RoutinePointer(F routine) {
    return reinterpret_cast<void*>(routine);
}

// The global builtin variables, in their table order.
constexpr const char* kGlobalNames[] = {
    "application_surface",
    "argument",
    "argument0",
    "argument1",
    "argument2",
    "argument3",
    "argument4",
    "argument5",
    "argument6",
    "argument7",
    "argument8",
    "argument9",
    "argument10",
    "argument11",
    "argument12",
    "argument13",
    "argument14",
    "argument15",
    "argument_count",
    "argument_relative",
    "async_load",
    "background_alpha",
    "background_blend",
    "background_color",
    "background_colour",
    "background_foreground",
    "background_height",
    "background_hspeed",
    "background_htiled",
    "background_index",
    "background_showcolor",
    "background_showcolour",
    "background_visible",
    "background_vspeed",
    "background_vtiled",
    "background_width",
    "background_x",
    "background_xscale",
    "background_y",
    "background_yscale",
    "browser_height",
    "browser_width",
    "caption_health",
    "caption_lives",
    "caption_score",
    "current_day",
    "current_hour",
    "current_minute",
    "current_month",
    "current_second",
    "current_time",
    "current_weekday",
    "current_year",
    "cursor_sprite",
    "debug_mode",
    "delta_time",
    "display_aa",
    "error_last",
    "error_occurred",
    "event_action",
    "event_number",
    "event_object",
    "event_type",
    "fps",
    "fps_real",
    "game_display_name",
    "game_id",
    "game_project_name",
    "game_save_id",
    "velmor_version",
    "health",
    "iap_data",
    "instance_count",
    "instance_id",
    "keyboard_key",
    "keyboard_lastchar",
    "keyboard_lastkey",
    "keyboard_string",
    "lives",
    "mouse_button",
    "mouse_lastbutton",
    "mouse_x",
    "mouse_y",
    "os_browser",
    "os_device",
    "os_type",
    "os_version",
    "pointer_invalid",
    "pointer_null",
    "program_directory",
    "room",
    "room_caption",
    "room_first",
    "room_height",
    "room_last",
    "room_persistent",
    "room_speed",
    "room_width",
    "score",
    "secure_mode",
    "show_health",
    "show_lives",
    "show_score",
    "temp_directory",
    "transition_color",
    "transition_kind",
    "transition_steps",
    "undefined",
    "view_angle",
    "view_current",
    "view_enabled",
    "view_hborder",
    "view_hport",
    "view_hspeed",
    "view_hview",
    "view_object",
    "view_surface_id",
    "view_vborder",
    "view_visible",
    "view_vspeed",
    "view_wport",
    "view_wview",
    "view_xport",
    "view_xview",
    "view_yport",
    "view_yview",
    "webgl_enabled",
};

ZQObjectBase* SelfObject(CInstance* self) { return Variable_ObjectOf(self); }

// Argument 0 as a property name (undefined without arguments). Answers false with
// an exception pending or when it has no text.
bool NameArgument(int32_t argc, ScriptValue* args, ScriptValue* name) {
    // A call without arguments asks about the text of undefined, as the script language does for a
    // missing argument.
    const ScriptValue none = ScriptValue::Undefined();
    return JS_ToString(name, argc > 0 ? &args[0] : &none) == 0 && name->Kind() == KIND_STRING;
}

// Looks in the property list first and in the named slot second. A name in neither place gives the
// unset value, which callers test to learn that the property is absent.
void OwnDefault(ZQObjectBase* object, ScriptValue* out, const Key& key) {
    if (const VariableNode* node = OwnNode(object, key)) {
        *out = node->value;
        return;
    }
    const ScriptValue* slot = NameSlot(object, key.text);
    *out = slot != nullptr ? *slot : ScriptValue::Unset();
}

void OwnThroughHook(ZQObjectBase* object, ScriptValue* out, const Key& key) {
    // There are three cases. With no routine on the chain the object shows no properties at all,
    // even if its list has the name. A null entry or the default routine is answered directly,
    // which keeps the hash already computed. Another routine gets the text alone.
    const Routine hook = FindRoutine(object, GetOwnPropertyKey());
    if (!hook.found) {
        *out = ScriptValue::Unset();
    } else if (hook.pointer == nullptr || hook.pointer == reinterpret_cast<void*>(&JS_GetOwnPropertyDefault)) {
        OwnDefault(object, out, key);
    } else {
        reinterpret_cast<JSGetOwnPropertyRoutine>(hook.pointer)(object, out, key.text);
    }
}

// Each object on the chain is asked through its own hook, so an object with special look-up
// answers for itself when it serves as a prototype. The first answer that is set wins, and a
// property holding undefined counts as set and hides those behind it.
void GetAlongChain(ZQObjectBase* object, ScriptValue* out, const Key& key) {
    JSChainGuard chain;
    for (ZQObjectBase* o = object; o != nullptr && !chain.Loops(o); o = Prototype(o)) {
        OwnThroughHook(o, out, key);
        if (!IsUnset(*out)) return;
    }
    *out = ScriptValue::Unset();
}

// Declared ahead because the dispatcher below falls back on it; the body stands with the other
// definition code.
int DefineDefault(ZQObjectBase* object, const Key& key, const ScriptValue* value, bool throwing,
                  const ScriptValue& current);

// `current` is the own property if the caller has already looked it up, or null. It spares the
// default path a second look-up; a routine of another kind is not given it. Unlike a look-up, a
// chain with no define routine still uses the default.
int DefineThroughHook(ZQObjectBase* object, const Key& key, const ScriptValue* value, bool throwing,
                      const ScriptValue* current) {
    const Routine hook = FindRoutine(object, DefineOwnPropertyKey());
    if (hook.pointer != nullptr && hook.pointer != reinterpret_cast<void*>(&JS_DefineOwnPropertyDefault))
        return reinterpret_cast<JSDefineOwnPropertyRoutine>(hook.pointer)(object, key.text, value, throwing);
    if (current != nullptr) return DefineDefault(object, key, value, throwing, *current);
    ScriptValue own;
    OwnThroughHook(object, &own, key);
    return DefineDefault(object, key, value, throwing, own);
}

}  // namespace

// ---------------------------------------------------------------------------
// Objects

ZQObjectBase* JS_GetPrototype(const ZQObjectBase* object) { return Prototype(object); }

// Reads the object's own entry, not the chain: an object without its own "[[Class]]" has no class,
// whatever its prototype says.
const char* JS_GetClass(const ZQObjectBase* object) {
    const VariableNode* node = OwnNode(object, ClassKey());
    return node != nullptr ? ScriptValue_GetString(&node->value) : nullptr;
}

bool JS_HasClass(const ZQObjectBase* object, const char* name) {
    const char* text = JS_GetClass(object);
    return text != nullptr && std::strcmp(text, name) == 0;
}

// Like the file's own Key, this borrows the name, so the text must live as long as the key does.
JSKey::JSKey(const char* name) : text(name), hash(CVariableList::HashName(name)) {}

ScriptValue JS_ClassText(const char* name) {
    // The shared records are never released: their count starts high.
    static SharedString* const records[] = {
        new SharedString{const_cast<char*>("Object"), 1 << 30, 6},
        new SharedString{const_cast<char*>("Arguments"), 1 << 30, 9},
        new SharedString{const_cast<char*>("Function"), 1 << 30, 8},
    };
    ScriptValue value = ScriptValue::Undefined();
    for (SharedString* record : records) {
        if (std::strcmp(record->text, name) == 0) {
            // Every value handed out counts as one more reference, so freeing it takes back just
            // that one and the count stays near its high start.
            ++record->refCount;
            value.str = record;
            value.kind = KIND_STRING;
            return value;
        }
    }
    // Other class names get a string of their own on every call.
    ScriptValue_NewString(&value, name);
    value.flags = 0;
    return value;
}

// Makes a node without checking for an existing one, so the name must not be in the list yet. The
// value is assigned as it is, flags included, with no ScriptValue_CopyNew as in Store: a reference
// the caller holds goes over to the node.
void JS_AddNewProperty(ZQObjectBase* object, const JSKey& key, const ScriptValue& value) {
    VariableNode* node = CVariableList::AllocNodeByHashedName(key.text, key.hash);
    node->value = value;
    object->properties->InsertNode(node);
}

// The result points into the list node, so it is good only while that node stays in the list.
// Value slots and hooks are not consulted.
const ScriptValue* JS_OwnListValue(const ZQObjectBase* object, const JSKey& key) {
    const VariableNode* node = object->properties.FindByHashedName(key.text, key.hash);
    return node != nullptr ? &node->value : nullptr;
}

namespace {

ScriptValue PointerValue(void* pointer) {
    ScriptValue value = ScriptValue::Undefined();
    value.ptr = pointer;
    value.kind = KIND_PTR;
    return value;
}

}  // namespace

ZQObjectBase* JS_MakeObjectWith(const char* className, JSGetOwnPropertyRoutine getOwnProperty) {
    static const JSKey prototypeKey("[[Prototype]]");
    static const JSKey classKey("[[Class]]");
    static const JSKey extensibleKey("[[Extensible]]");
    static const JSKey getOwnKey("[[GetOwnProperty]]");
    static const JSKey deleteKey("[[Delete]]");
    static const JSKey defineKey("[[DefineOwnProperty]]");
    // A new object has no properties and no value slots: each goes straight into
    // a node of its own, in the order the setters would have added them.
    ScriptValue made = ScriptValue::Undefined();
    ScriptValue_SetNewObject(&made);
    ZQObjectBase* object = made.obj;
    ScriptValue prototype = ScriptValue::Undefined();
    // While there is no Object prototype yet, the new object gets a null prototype and so ends its
    // own chain. That is the case for objects made before the root is set, and again once it has
    // been cleared.
    if (JS.ObjectPrototype != nullptr) {
        prototype.obj = JS.ObjectPrototype;
        prototype.kind = KIND_OBJECT;
    } else {
        prototype.kind = KIND_NULL;
    }
    JS_AddNewProperty(object, prototypeKey, prototype);
    JS_AddNewProperty(object, classKey, JS_ClassText(className));
    // DefineDefault reads this mark as a number and takes anything above 0.5 as extensible.
    JS_AddNewProperty(object, extensibleKey, ScriptValue::Real(1.0));
    JS_AddNewProperty(object, getOwnKey, PointerValue(RoutinePointer(getOwnProperty)));
    JS_AddNewProperty(object, deleteKey, PointerValue(RoutinePointer(&JS_Object_Delete)));
    // This is the same address that DefineThroughHook compares with, so plain objects go straight
    // to DefineDefault.
    JS_AddNewProperty(object, defineKey, PointerValue(RoutinePointer(&JS_DefineOwnPropertyDefault)));
    return object;
}

ZQObjectBase* JS_MakeObject() { return JS_MakeObjectWith("Object", &JS_GetOwnPropertyDefault); }

void JS_NewObject(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ZQObjectBase* object = JS_MakeObject();
    ScriptValue_Free(&result);
    result.obj = object;
    result.flags = 0;
    result.kind = KIND_OBJECT;
}

// Slot 0 is the getter and slot 1 the setter. A null function leaves its slot unset, which
// HolderSlotFunction later reports as null. The object type is what tells a holder from an
// ordinary object stored as a value.
ZQObjectBase* JS_NewAccessorHolder(ZQObjectBase* getter, ZQObjectBase* setter) {
    ZQObjectBase* holder = ZQObjectBase::Alloc(2, KIND_UNSET);
    holder->type = OBJECT_TYPE_ACCESSOR;
    ZQObjectBase* functions[2] = {getter, setter};
    for (int32_t i = 0; i < 2; ++i) {
        ScriptValue& slot = holder->slots[i];
        slot.v64 = 0;
        slot.flags = 0;
        slot.kind = KIND_UNSET;
        if (functions[i] != nullptr) {
            slot.obj = functions[i];
            slot.kind = KIND_ACCESSOR;
        }
    }
    return holder;
}

// The slot count is part of the test so that code which has passed it can index slots 0 and 1
// directly.
bool JS_IsAccessorHolder(const ScriptValue* value) {
    return value->Kind() == KIND_OBJECT && value->obj != nullptr && value->obj->type == OBJECT_TYPE_ACCESSOR &&
           value->obj->slotCount >= 2;
}

// Undefined does not count as data here, although a property may exist and hold it.
bool JS_IsDataValue(const ScriptValue* value) {
    const ScriptValueKind kind = value->Kind();
    return kind != KIND_UNDEFINED && kind != KIND_UNSET && !JS_IsAccessorHolder(value);
}

bool JS_SameValue(const ScriptValue* a, const ScriptValue* b) {
    // Kinds are compared before contents, so a real 1 and a 32-bit integer 1 are different values
    // here.
    if (a->Kind() != b->Kind()) return false;
    switch (a->Kind()) {
        case KIND_REAL:
        case KIND_BOOL:
            return a->real == b->real;
        case KIND_INT32:
            return a->v32 == b->v32;
        case KIND_INT64:
            return a->v64 == b->v64;
        case KIND_STRING: {
            const char* x = ScriptValue_GetString(a);
            const char* y = ScriptValue_GetString(b);
            // A string without text compares as the empty string.
            return std::strcmp(x != nullptr ? x : "", y != nullptr ? y : "") == 0;
        }
        case KIND_UNDEFINED:
        case KIND_NULL:
            return true;
        case KIND_OBJECT:
            return a->obj == b->obj;
        // Kinds not listed, such as unset and raw pointers, are not the same even as themselves.
        default:
            return false;
    }
}

// ---------------------------------------------------------------------------
// Look-ups

void JS_GetOwnPropertyHook(ZQObjectBase* object, ScriptValue* out, const char* name) {
    OwnThroughHook(object, out, Key(name));
}

void JS_GetOwnPropertyDefault(ZQObjectBase* object, ScriptValue* out, const char* name) {
    OwnDefault(object, out, Key(name));
}

void JS_Object_Get(ZQObjectBase* object, ScriptValue* out, const char* name) { GetAlongChain(object, out, Key(name)); }

// Returns 0 for a plain or missing property, otherwise the getter's own result code;
// JS_ToPropertyDescriptor treats 2 as failure and stops.
int JS_Object_GetValue(ZQObjectBase* object, ScriptValue* out, const char* name) {
    GetAlongChain(object, out, Key(name));
    if (!JS_IsAccessorHolder(out)) return 0;
    // The holder is copied out first because the getter writes its result into the same variable.
    // The getter runs on the object that was asked, even if the accessor was found on a prototype.
    const ScriptValue holder = *out;
    *out = ScriptValue::Undefined();
    return JS_CallGetter(object, out, &holder);
}

namespace {

// [[CanPut]] with the own property already looked up.
bool CanPut(ZQObjectBase* object, const Key& key, const ScriptValue& own) {
    // Without an own property the prototypes decide. If a prototype has a read-only "x", assigning
    // x on the object is refused although the object has no x. An inherited accessor needs a
    // setter. Only when nothing is inherited does the extensible mark count.
    if (IsUnset(own)) {
        if (ZQObjectBase* prototype = Prototype(object)) {
            ScriptValue inherited;
            GetAlongChain(prototype, &inherited, key);
            if (JS_IsAccessorHolder(&inherited)) return HolderSlotFunction(&inherited, 1) != nullptr;
            if (!IsUnset(inherited)) return (inherited.flags & PROP_WRITABLE) != 0;
        }
        return object->IsExtensible();
    }
    if (JS_IsAccessorHolder(&own)) return HolderSlotFunction(&own, 1) != nullptr;
    return (own.flags & PROP_WRITABLE) != 0;
}

}  // namespace

bool JS_Object_CanPut(ZQObjectBase* object, const char* name) {
    const Key key(name);
    ScriptValue own;
    OwnThroughHook(object, &own, key);
    return CanPut(object, key, own);
}

void JS_Object_Put(ZQObjectBase* object, const ScriptValue* value, const char* name, bool throwing) {
    const Key key(name);
    ScriptValue own;
    OwnThroughHook(object, &own, key);
    if (!CanPut(object, key, own)) {
        if (throwing) JS_ThrowTypeError("NoMessage");
        return;
    }
    if (IsUnset(own) || JS_IsAccessorHolder(&own)) {
        // Starts as the own accessor, or as unset; in the second case the chain may still supply
        // an accessor. With no prototype it stays unset and a new property is defined.
        ScriptValue found = own;
        if (IsUnset(own)) {
            if (ZQObjectBase* prototype = Prototype(object)) GetAlongChain(prototype, &found, key);
        }
        if (JS_IsAccessorHolder(&found)) {
            // An inherited setter is called on the object being assigned to, and no own property
            // is created.
            JS_CallSetter(object, value, &found);
            return;
        }
        ScriptValue copy = *value;
        copy.flags = kAttributesAll;
        DefineThroughHook(object, key, &copy, throwing, &own);
        return;
    }
    ScriptValue copy = *value;
    // Overwriting an existing data property keeps its attributes, so assignment cannot make a
    // hidden property show up in an enumeration.
    copy.flags = own.flags;
    // Reached only for an index that already exists as a data property. A new index took the
    // branch above and went through the define hook.
    if (JS_IsIndexName(name)) {
        // Array and Arguments elements live in the element store.
        if (JS_HasClass(object, "Array")) {
            JS_ArrayPutByName(object, &copy, name);
            return;
        }
        if (JS_HasClass(object, "Arguments")) {
            JS_ArgumentsPutByName(object, &copy, name);
            return;
        }
    }
    DefineThroughHook(object, key, &copy, throwing, &own);
}

// ---------------------------------------------------------------------------
// Definition and deletion

int JS_Object_DefineOwnProperty(ZQObjectBase* object, const char* name, const ScriptValue* value, bool throwing) {
    if (name == nullptr) return Reject(throwing);
    // Null says that the own property has not been looked up yet; the dispatcher does that if it
    // ends in the default routine.
    return DefineThroughHook(object, Key(name), value, throwing, nullptr);
}

// The form of the default that can be stored as a hook. A hook's signature has no room for the
// current property, so it is looked up again here before the shared rules run.
int JS_DefineOwnPropertyDefault(ZQObjectBase* object, const char* name, const ScriptValue* value, bool throwing) {
    if (name == nullptr) return Reject(throwing);
    const Key key(name);
    ScriptValue current;
    OwnThroughHook(object, &current, key);
    return DefineDefault(object, key, value, throwing, current);
}

namespace {

int DefineDefault(ZQObjectBase* object, const Key& key, const ScriptValue* value, bool throwing,
                  const ScriptValue& current) {
    if (IsUnset(current)) {
        // A chain without "[[Extensible]]" counts as not extensible here.
        ScriptValue extensible;
        GetAlongChain(object, &extensible, ExtensibleKey());
        if (!extensible.IsNumber() || ScriptValue_NumberOf(&extensible) <= 0.5) return Reject(throwing);
        Store(object, key, value);
        return 1;
    }
    // An unset value asks for no change to an existing property, so it succeeds at once.
    if (IsUnset(*value)) return 1;
    // Tested before the restrictions, so that repeating a definition exactly succeeds even on a
    // property that is neither configurable nor writable.
    if (JS_SameValue(&current, value) && current.flags == value->flags) return 1;
    const bool configurable = (current.flags & PROP_CONFIGURABLE) != 0;
    // A non-configurable property cannot be made configurable again and cannot become enumerable.
    if (!configurable) {
        if ((value->flags & PROP_CONFIGURABLE) != 0) return Reject(throwing);
        if ((value->flags & PROP_ENUMERABLE) != 0 && (current.flags & PROP_ENUMERABLE) == 0) return Reject(throwing);
    }
    const bool currentAccessor = JS_IsAccessorHolder(&current);
    const bool valueAccessor = JS_IsAccessorHolder(value);
    if (currentAccessor != valueAccessor) {
        // A change between data and accessor replaces the property when it is configurable.
        if (!configurable) return Reject(throwing);
    } else if (currentAccessor) {
        // A non-configurable accessor keeps its getter and setter.
        if (!configurable && (HolderSlotFunction(&current, 0) != HolderSlotFunction(value, 0) ||
                              HolderSlotFunction(&current, 1) != HolderSlotFunction(value, 1)))
            return Reject(throwing);
    } else if (!configurable && (current.flags & PROP_WRITABLE) == 0) {
        // Example: a property holds 3 with no attributes. Defining 4, or 3 with the writable bit,
        // is refused. If it is writable but not configurable, this branch is skipped and 4 is
        // stored.
        if ((value->flags & PROP_WRITABLE) != 0 || !JS_SameValue(&current, value)) return Reject(throwing);
    }
    // Value and attributes are replaced as a whole, not merged: a bit missing from the new flags
    // is switched off.
    Store(object, key, value);
    return 1;
}

}  // namespace

void JS_Object_Delete(ZQObjectBase* object, ScriptValue* out, const char* name, bool strict) {
    if (name == nullptr) {
        ScriptValue_Free(out);
        *out = ScriptValue::Bool(true);
        return;
    }
    VariableNode* node = object->properties.FindByName(name);
    if (JS_IsIndexName(name) && (JS_HasClass(object, "Array") || JS_HasClass(object, "Arguments"))) {
        ZQObjectBase* store = ElementStore(object);
        // A number too large for 64 bits comes back as the largest one, so it fails the range test
        // below instead of wrapping round to a real element.
        const int64_t index = JS_IndexNameValue(name);
        bool deleted = false;
        if (store != nullptr && index < store->slotCount) {
            ScriptValue& element = store->slots[index];
            // The element is emptied in place and the store keeps its length, so the elements
            // after it do not move.
            ScriptValue_Free(&element);
            // Left out of for-in, but writable: a later [[Put]] (the generic Array
            // methods) fills it again.
            element.flags = PROP_CONFIGURABLE | PROP_WRITABLE;
            deleted = true;
        }
        ScriptValue_Free(out);
        *out = ScriptValue::Bool(deleted);
        return;
    }
    // The list has priority, as in a look-up; the slot is searched only when there is no node.
    ScriptValue* slot = node == nullptr ? NameSlot(object, name) : nullptr;
    const ScriptValue* stored = node != nullptr ? &node->value : slot;
    ScriptValue_Free(out);
    // Deleting a property that is not there succeeds.
    if (stored == nullptr || IsUnset(*stored)) {
        *out = ScriptValue::Bool(true);
        return;
    }
    if ((stored->flags & PROP_CONFIGURABLE) == 0) {
        if (strict) JS_ThrowTypeError("Trying to delete a non-configurable variable in a strict mode script.");
        *out = ScriptValue::Bool(false);
        return;
    }
    if (node != nullptr) {
        // A list property loses its node. A slot belongs to the object's layout and stays, so
        // there the value is freed and marked unset, which look-ups read as absent.
        object->properties->RemoveNode(node);
    } else {
        ScriptValue_Free(slot);
        *slot = ScriptValue::Unset();
    }
    *out = ScriptValue::Bool(true);
}

void JS_Object_DeleteHook(ZQObjectBase* object, ScriptValue* out, const char* name, bool strict) {
    const Routine hook = FindRoutine(object, DeleteKey());
    // No routine on the chain and a null entry are treated alike: the default deletion runs.
    if (hook.pointer == nullptr) {
        JS_Object_Delete(object, out, name, strict);
        return;
    }
    reinterpret_cast<JSDeleteRoutine>(hook.pointer)(object, out, name, strict);
}

// ---------------------------------------------------------------------------
// Property descriptors

int JS_ToPropertyDescriptor(ScriptValue* out, const ScriptValue* descriptor) {
    // Returns 0 on success, 1 when the argument is not a valid descriptor, and 2 when reading a
    // field failed. The output is freed before the descriptor is read, so the two must be
    // different variables.
    ScriptValue_Free(out);
    if (descriptor->Kind() != KIND_OBJECT || descriptor->obj == nullptr) return 1;
    ZQObjectBase* object = descriptor->obj;
    *out = ScriptValue::Undefined();
    bool hasValue = false;
    ScriptValue field;
    // Each field is read in two steps. The plain look-up tells a missing field from one that holds
    // undefined; the second read then runs a getter if there is one. Both follow the chain, so
    // inherited fields count.
    JS_Object_Get(object, &field, "value");
    if (!IsUnset(field)) {
        ScriptValue read = ScriptValue::Undefined();
        if (JS_Object_GetValue(object, &read, "value") == 2) return 2;
        *out = read;
        out->flags = 0;
        hasValue = true;
    }
    static constexpr struct {
        const char* name;
        uint32_t bit;
    } kBits[] = {{"enumerable", PROP_ENUMERABLE}, {"configurable", PROP_CONFIGURABLE}, {"writable", PROP_WRITABLE}};
    for (const auto& bit : kBits) {
        JS_Object_Get(object, &field, bit.name);
        if (IsUnset(field)) continue;
        ScriptValue read = ScriptValue::Undefined();
        if (JS_Object_GetValue(object, &read, bit.name) == 2) return 2;
        if (JS_ToBoolean(&read)) out->flags |= bit.bit;
        ScriptValue_Free(&read);
        // Naming "writable" at all, even as false, makes this a data descriptor, which may not
        // also have a getter or setter.
        if (bit.bit == PROP_WRITABLE) hasValue = true;
    }
    ZQObjectBase* holder = nullptr;
    const char* const kAccessors[2] = {"get", "set"};
    for (int32_t i = 0; i < 2; ++i) {
        JS_Object_Get(object, &field, kAccessors[i]);
        if (IsUnset(field)) continue;
        ScriptValue function = ScriptValue::Undefined();
        if (JS_Object_GetValue(object, &function, kAccessors[i]) == 2) return 2;
        const bool undefined = function.Kind() == KIND_UNDEFINED;
        // Example: a value of 1 together with a getter is refused with 1, because the value was
        // seen first. An explicit undefined for "get" is accepted and leaves the getter slot
        // empty.
        if ((!undefined && !JS_IsCallable(&function)) || hasValue) {
            ScriptValue_Free(&function);
            ScriptValue_Free(out);
            return 1;
        }
        // One holder serves both functions and is made when the first accessor field is met. It
        // takes the place of the undefined value, while the attribute bits gathered above are
        // kept.
        if (holder == nullptr) {
            holder = JS_NewAccessorHolder(nullptr, nullptr);
            const uint32_t flags = out->flags;
            out->obj = holder;
            out->kind = KIND_OBJECT;
            out->flags = flags;
        }
        if (!undefined) {
            holder->slots[i].obj = function.obj;
            holder->slots[i].flags = 0;
            holder->slots[i].kind = KIND_ACCESSOR;
        }
    }
    return 0;
}

void JS_FromPropertyDescriptor(ScriptValue* out, const ScriptValue* value) {
    ScriptValue_Free(out);
    if (value->Kind() == KIND_UNDEFINED || value->Kind() == KIND_UNSET) return;
    ZQObjectBase* object = JS_MakeObject();
    // The field is taken by value, so giving it full attributes does not alter the property being
    // described, whose flags are still read further down.
    auto define = [object](const char* name, ScriptValue field) {
        field.flags = kAttributesAll;
        JS_Object_DefineOwnProperty(object, name, &field, false);
    };
    if (JS_IsAccessorHolder(value)) {
        for (int32_t i = 0; i < 2; ++i) {
            ZQObjectBase* function = HolderSlotFunction(value, i);
            ScriptValue field = ScriptValue::Undefined();
            if (function != nullptr) {
                field.obj = function;
                field.kind = KIND_OBJECT;
            }
            // Both accessor fields are defined even when a function is missing; the missing one
            // reads as undefined.
            define(i == 0 ? "get" : "set", field);
        }
    } else {
        define("value", *value);
        define("writable", ScriptValue::Bool((value->flags & PROP_WRITABLE) != 0));
    }
    define("enumerable", ScriptValue::Bool((value->flags & PROP_ENUMERABLE) != 0));
    define("configurable", ScriptValue::Bool((value->flags & PROP_CONFIGURABLE) != 0));
    out->obj = object;
    out->flags = 0;
    out->kind = KIND_OBJECT;
}

// Compares whole names, case included, and goes through the table from the start on each call. A
// null name is not a builtin.
bool Variable_IsBuiltinGlobalName(const char* name) {
    if (name == nullptr) return false;
    for (const char* global : kGlobalNames) {
        if (std::strcmp(global, name) == 0) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Object.prototype

void JS_Object_Prototype_valueOf(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_Free(&result);
    result.obj = SelfObject(self);
    result.flags = 0;
    result.kind = KIND_OBJECT;
}

void JS_Object_Prototype_hasOwnProperty(ScriptValue& result, CInstance* self, CInstance*, int32_t argc,
                                        ScriptValue* args) {
    ScriptValue name = ScriptValue::Unset();
    bool own = false;
    // When the conversion to text fails, the look-up is skipped and the answer is false.
    if (NameArgument(argc, args, &name) && self != nullptr) {
        ScriptValue found;
        JS_GetOwnPropertyHook(SelfObject(self), &found, ScriptValue_GetString(&name));
        own = !IsUnset(found);
    }
    // Freed only now, because the look-up works on this value's text.
    ScriptValue_Free(&name);
    ScriptValue_Free(&result);
    result = ScriptValue::Bool(own);
}

void JS_Object_Prototype_propertyIsEnumerable(ScriptValue& result, CInstance* self, CInstance*, int32_t argc,
                                              ScriptValue* args) {
    ScriptValue name = ScriptValue::Unset();
    bool enumerable = false;
    if (NameArgument(argc, args, &name) && self != nullptr) {
        ScriptValue found;
        JS_GetOwnPropertyHook(SelfObject(self), &found, ScriptValue_GetString(&name));
        // A property that exists but holds undefined is reported as not enumerable.
        enumerable = !IsUnset(found) && found.Kind() != KIND_UNDEFINED && (found.flags & PROP_ENUMERABLE) != 0;
    }
    ScriptValue_Free(&name);
    ScriptValue_SetReal(&result, enumerable ? 1.0 : 0.0);
}

void JS_Object_Prototype_isPrototypeOf(ScriptValue& result, CInstance* self, CInstance*, int32_t argc,
                                       ScriptValue* args) {
    bool found = false;
    if (argc > 0 && args[0].Kind() == KIND_OBJECT && args[0].obj != nullptr) {
        const ZQObjectBase* target = SelfObject(self);
        JSChainGuard chain;
        // Starts at the argument's prototype, not at the argument, so an object is not its own
        // prototype. Objects are compared by identity.
        for (const ZQObjectBase* o = JS_GetPrototype(args[0].obj); o != nullptr && !found && !chain.Loops(o);
             o = JS_GetPrototype(o))
            found = o == target;
    }
    ScriptValue_SetReal(&result, found ? 1.0 : 0.0);
}

void JS_Object_Prototype_toString(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    const char* name = self != nullptr ? JS_GetClass(SelfObject(self)) : nullptr;
    const char* className = name != nullptr ? name : "";
    const size_t length = std::strlen(className);
    char local[128];
    // The ten extra characters are the eight of "[object ", the closing bracket and the
    // terminator. "Array" needs 15; class names of up to 118 characters fit the local buffer and
    // longer ones are built on the heap.
    char* text = length + 10 <= sizeof local ? local : new char[length + 10];
    std::memcpy(text, "[object ", 8);
    std::memcpy(text + 8, className, length);
    // Two bytes: the bracket and the terminator that comes with the literal.
    std::memcpy(text + 8 + length, "]", 2);
    ScriptValue_SetString(&result, text);
    if (text != local) delete[] text;
}

// Accepts one or more decimal digits and nothing else, so "-1", "1.5" and the empty name are
// ordinary names. Leading zeros pass: "007" is an index name with the value 7.
bool JS_IsIndexName(const char* name) {
    if (name == nullptr || *name == '\0') return false;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

// The name must have passed JS_IsIndexName, since each character is taken as a digit unchecked.
int64_t JS_IndexNameValue(const char* name) {
    int64_t value = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        const int digit = *p - '0';
        // Tests before multiplying, so the sum cannot overflow. With 922337203685477580 read so
        // far, a 7 still fits and gives exactly INT64_MAX; an 8 lowers the limit to
        // 922337203685477579 and the function returns INT64_MAX early.
        if (value > (INT64_MAX - digit) / 10) return INT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}
