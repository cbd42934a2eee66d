// Object.prototype, the root of every prototype chain, and the Object constructor
// with its static functions. The own names of an object are listed by the for-in
// iterator without its prototype walk, either every name or the enumerable ones
// only; internal ("[[") names never appear.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/builtins/js_builtins.h"
#include "script/builtins/native_support.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_forin.h"
#include "script/js_object.h"

using jsnative::Argument;
using jsnative::ObjectArgument;
using jsnative::ObjectValue;
using jsnative::RoutinePointer;
using jsnative::SetObjectResult;

namespace {

// The two listing modes handed to ForInIterator.
constexpr uint32_t kAllNames = 0;
constexpr uint32_t kEnumerableNames = PROP_ENUMERABLE;

// The own names of an object in listing order.
std::vector<std::string> OwnNames(ZQObjectBase* object, uint32_t mode) {
    // The names are copied into strings of their own, since the iterator reuses one value for each
    // step. Callers loop over the finished list, so Lock can redefine properties without a live
    // iterator on the object.
    std::vector<std::string> names;
    ForInIterator it(object, mode);
    ScriptValue name = ScriptValue::Undefined();
    while (it.Next(&name)) {
        const char* text = ScriptValue_GetString(&name);
        names.emplace_back(text != nullptr ? text : "");
    }
    ScriptValue_Free(&name);
    return names;
}

// Argument 0 as the object a static function works on; null after the TypeError.
ZQObjectBase* DemandObject(int32_t argc, ScriptValue* args) {
    // An object value that holds no object counts as a failure too. Callers return at once on
    // null, leaving the exception to the script.
    ZQObjectBase* object = ObjectArgument(argc, args, 0);
    if (object == nullptr) JS_ThrowTypeError("NoMessage");
    return object;
}

ScriptValue OwnProperty(ZQObjectBase* object, const char* name) {
    // Stays unset when the hook finds no such property; Lock relies on that to skip the name. The
    // attributes come back in the value's flags.
    ScriptValue property = ScriptValue::Unset();
    JS_GetOwnPropertyHook(object, &property, name);
    return property;
}

void SetBoolResult(ScriptValue& result, bool value) {
    // The old content is released before the overwrite, which would otherwise lose it.
    ScriptValue_Free(&result);
    result = ScriptValue::Bool(value);
}

// ---------------------------------------------------------------------------
// The constructor

// Object called as a function.
void ObjectCall(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args) {
    const ScriptValue& value = Argument(argc, args, 0);
    switch (value.Kind()) {
        // A missing argument reads as undefined and lands here. The constructor is called with no
        // arguments, so the null or undefined is not passed on as a value to wrap.
        case KIND_UNDEFINED:
        case KIND_NULL:
        case KIND_UNSET:
            JS_NewObject(result, self, other, 0, nullptr);
            return;
        case KIND_REAL:
        case KIND_INT32:
        case KIND_STRING:
        case KIND_BOOL:
        case KIND_OBJECT:
            // Only answer 1 needs an error raised here. An object argument goes through the same
            // conversion as the primitives.
            if (JS_ToObjectChecked(&result, self, other, argc, &value) == 1) JS_ThrowTypeError("NoMessage");
            return;
        case KIND_INT64:
            if (F_JS_ToObject(&result, &value) == 1) JS_ThrowTypeError("NoMessage");
            return;
        default:
            // Values with no object form (pointers, game arrays) are refused.
            JS_ThrowTypeError("NoMessage");
            return;
    }
}

// new Object(value).
void ObjectConstruct(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args) {
    // Differs from ObjectCall in its fallback: whatever is neither a primitive with an object form
    // nor an object, including pointers and game arrays, gives a new empty object instead of a
    // TypeError.
    const ScriptValue& value = Argument(argc, args, 0);
    switch (value.Kind()) {
        case KIND_REAL:
        case KIND_STRING:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_BOOL:
            if (F_JS_ToObject(&result, &value) == 1) JS_ThrowTypeError("Could not convert argument to new Object");
            return;
        case KIND_OBJECT:
            if (value.obj != nullptr) {
                // An object is returned as itself, not copied, so new Object(o) and o are the same
                // object.
                SetObjectResult(result, value.obj);
                return;
            }
            // An object value without an object falls out to the empty object below.
            break;
        default:
            break;
    }
    JS_NewObject(result, self, other, 0, nullptr);
}

// ---------------------------------------------------------------------------
// Object.prototype

void ObjectToLocaleString(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ZQObjectBase* object = Variable_ObjectOf(self);
    // f starts unset, so without a this object there is nothing callable and the TypeError is
    // raised before JS_Call. Looking toString up by name means that an object's own replacement is
    // the one called.
    ScriptValue f = ScriptValue::Unset();
    if (object != nullptr) JS_Object_Get(object, &f, "toString");
    if (!JS_IsCallable(&f)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JS_Call(object, &result, f.obj, 0, nullptr);
}

// ---------------------------------------------------------------------------
// Static functions

void GetPrototypeOf(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ZQObjectBase* object = DemandObject(argc, args);
    if (object == nullptr) return;
    // Reads the internal property directly from the object's own table, so no getter or hook takes
    // part.
    const VariableNode* node = object->properties.FindByName("[[Prototype]]");
    ScriptValue_Free(&result);
    if (node == nullptr) return;
    // The end of a chain (an object value with no object) reads as null.
    if (node->value.Kind() == KIND_OBJECT && node->value.obj == nullptr) {
        // Create(null) leaves exactly this form behind, because it stores a null object pointer;
        // scripts then see a proper null.
        result = ScriptValue::Null();
        return;
    }
    ScriptValue_CopyNew(&result, &node->value);
    // The copy brings along the attributes of the internal property, which mean nothing on a plain
    // result.
    result.flags = 0;
}

void GetOwnPropertyDescriptor(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ZQObjectBase* object = DemandObject(argc, args);
    if (object == nullptr) return;
    ScriptValue name = ScriptValue::Undefined();
    const int answer = JS_ToString(&name, &Argument(argc, args, 1));
    // Answer 2 is left alone, since its exception is already pending; in both cases the lookup is
    // skipped and only the name is released.
    if (answer == 1) JS_ThrowTypeError("Could not convert property name to a string");
    if (answer == 0) {
        // Internal "[[...]]" names are the model's own state, never a property a
        // script can describe (as the name listings leave them out).
        const char* text = ScriptValue_GetString(&name);
        if (text == nullptr) text = "";
        // The tests run left to right and stop at the terminator, so a short name is not read past
        // its end. "[[Class]]" is internal, while the bare two characters "[[" are an ordinary
        // name. For an internal name result is not written.
        const bool internal = text[0] == '[' && text[1] == '[' && text[2] != '\0';
        if (!internal) {
            const ScriptValue property = OwnProperty(object, text);
            JS_FromPropertyDescriptor(&result, &property);
        }
    }
    // Released last because text points into this value.
    ScriptValue_Free(&name);
}

void NamesArray(ScriptValue& result, int32_t argc, ScriptValue* args, uint32_t mode) {
    ZQObjectBase* object = DemandObject(argc, args);
    if (object == nullptr) return;
    // Listed before the array is made, since the count gives the array its length.
    const std::vector<std::string> names = OwnNames(object, mode);
    const auto count = static_cast<int32_t>(names.size());
    // Passes a count but no values; the loop below fills the slots.
    JS_NewArrayObject(result, nullptr, nullptr, count, nullptr);
    ZQObjectBase* store = JS_ArrayStore(result.obj);
    if (store == nullptr) return;
    // The second bound guards against a store with fewer slots than names.
    for (int32_t i = 0; i < count && i < store->slotCount; ++i) {
        ScriptValue& element = store->slots[i];
        ScriptValue_Free(&element);
        ScriptValue_NewString(&element, names[static_cast<size_t>(i)].c_str());
        // Elements get all three attributes, so scripts can change, delete and list them like
        // those of any array.
        element.flags = PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE;
    }
}

void GetOwnPropertyNames(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    NamesArray(result, argc, args, kAllNames);
}

void Keys(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    NamesArray(result, argc, args, kEnumerableNames);
}

// Defines the enumerable properties of `properties` on `object` as descriptors:
// all are read first, then defined in order until the first refusal. False with
// an exception pending.
bool DefineFromDescriptors(ZQObjectBase* object, const ScriptValue& properties) {
    ZQObjectBase* source = nullptr;
    switch (properties.Kind()) {
        case KIND_OBJECT:
            // May still be null, which the test after the switch refuses together with the other
            // kinds.
            source = properties.obj;
            break;
        case KIND_UNDEFINED:
        case KIND_NULL:
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_STRING: {
            // Refused; the conversion notes numbers and strings on the console.
            ScriptValue unused = ScriptValue::Undefined();
            JS_ToObjectBasic(&unused, &properties);
            ScriptValue_Free(&unused);
            break;
        }
        default:
            break;
    }
    if (source == nullptr) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    // Reading and defining are separate passes, so a bad descriptor leaves the target untouched:
    // with a valid "a" and a malformed "b", neither is defined. A refusal in the second pass is
    // different, as the properties defined before it stay.
    std::vector<std::pair<std::string, ScriptValue>> descriptors;
    for (const std::string& name : OwnNames(source, kEnumerableNames)) {
        ScriptValue value = ScriptValue::Unset();
        // Answer 2 means that reading the property left an exception pending, so nothing more is
        // raised.
        if (JS_Object_GetValue(source, &value, name.c_str()) == 2) return false;
        // A listed name that no longer yields a value is skipped and does not count as an error.
        if (value.Kind() == KIND_UNSET) continue;
        ScriptValue descriptor = ScriptValue::Undefined();
        const int answer = JS_ToPropertyDescriptor(&descriptor, &value);
        // For this conversion 2 is an exception already pending and 1 a malformed descriptor that
        // still needs its TypeError.
        if (answer == 2) return false;
        if (answer == 1) {
            JS_ThrowTypeError("NoMessage");
            return false;
        }
        descriptors.emplace_back(name, descriptor);
    }
    for (const auto& [name, descriptor] : descriptors) {
        // Unlike the conversions above, the answer 2 here is treated as a refusal, and the
        // TypeError is raised on the spot.
        if (JS_Object_DefineOwnProperty(object, name.c_str(), &descriptor, true) == 2) {
            JS_ThrowTypeError("NoMessage");
            return false;
        }
    }
    return true;
}

void Create(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    const ScriptValue& proto = Argument(argc, args, 0);
    // Only an object or an explicit null is accepted; a call without arguments, or with undefined,
    // raises the TypeError.
    if (argc < 1 || (proto.Kind() != KIND_OBJECT && proto.Kind() != KIND_NULL)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    ZQObjectBase* object = JS_MakeObject();
    // For null this stores an object value with no object in it, the end-of-chain form that
    // GetPrototypeOf turns back into null.
    object->SetObject("[[Prototype]]", proto.Kind() == KIND_OBJECT ? proto.obj : nullptr, 0);
    // Set before the properties are read, so after a refused descriptor result still holds the
    // partly built object, with the exception pending.
    SetObjectResult(result, object);
    const ScriptValue& properties = Argument(argc, args, 1);
    // Only undefined means "no properties". Create(proto, null) goes on to DefineFromDescriptors
    // and raises its TypeError.
    if (properties.Kind() != KIND_UNDEFINED) DefineFromDescriptors(object, properties);
}

void DefineProperty(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ZQObjectBase* object = DemandObject(argc, args);
    if (object == nullptr) return;
    ScriptValue name = ScriptValue::Undefined();
    const int answer = JS_ToString(&name, &Argument(argc, args, 1));
    // The name is converted before the descriptor is looked at, so when both are bad the name's
    // error is the one raised.
    if (answer != 0) {
        if (answer == 1) JS_ThrowTypeError("NoMessage");
        ScriptValue_Free(&name);
        return;
    }
    ScriptValue descriptor = ScriptValue::Undefined();
    const int read = JS_ToPropertyDescriptor(&descriptor, &Argument(argc, args, 2));
    if (read == 0) {
        const char* text = ScriptValue_GetString(&name);
        // text points into name, so name must live until this call is over; it is released on the
        // way out of each path.
        if (JS_Object_DefineOwnProperty(object, text != nullptr ? text : "", &descriptor, true) == 2) {
            JS_ThrowTypeError("NoMessage");
        } else {
            // The target itself is returned, and only when the definition succeeded.
            SetObjectResult(result, object);
        }
    } else if (read == 1) {
        JS_ThrowTypeError("NoMessage");
    }
    ScriptValue_Free(&name);
}

void DefineProperties(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ZQObjectBase* object = DemandObject(argc, args);
    if (object == nullptr) return;
    // Unlike Create, this writes result only after all descriptors were accepted.
    if (DefineFromDescriptors(object, Argument(argc, args, 1))) SetObjectResult(result, object);
}

// seal and freeze: every own property becomes non-configurable (and, for freeze,
// non-writable), then the object stops being extensible. The elements of an Array
// or Arguments object change their attributes in the element store, where writes
// and descriptors find them.
void Lock(ScriptValue& result, int32_t argc, ScriptValue* args, uint32_t clearedBits) {
    ZQObjectBase* object = DemandObject(argc, args);
    if (object == nullptr) return;
    // Only these two classes have an element store to look into; for other objects index-like
    // names are handled as ordinary properties.
    ZQObjectBase* store =
        JS_HasClass(object, "Array") || JS_HasClass(object, "Arguments") ? JS_ArrayStore(object) : nullptr;
    // Lists the non-enumerable names as well, since those properties have to be locked too.
    for (const std::string& name : OwnNames(object, kAllNames)) {
        // Index names at or beyond slotCount, and names such as "length", have no slot and go
        // through the definition hook below.
        if (store != nullptr && JS_IsIndexName(name.c_str()) && JS_IndexNameValue(name.c_str()) < store->slotCount) {
            // An element with all three attributes keeps enumerable and writable after seal, and
            // only enumerable after freeze.
            store->slots[JS_IndexNameValue(name.c_str())].flags &= ~clearedBits;
            continue;
        }
        ScriptValue property = OwnProperty(object, name.c_str());
        if (property.Kind() == KIND_UNSET) continue;
        // This changes a local copy; the object is affected only by the definition that follows.
        property.flags &= ~clearedBits;
        // Through the object's own definition hook, so that array elements change
        // in their element store.
        if (JS_Object_DefineOwnProperty(object, name.c_str(), &property, true) == 2) {
            JS_ThrowTypeError("NoMessage");
            return;
        }
    }
    // Comes last: a refusal in the loop returns earlier, leaving the object extensible and the
    // properties before the refused one already locked.
    object->SetBool("[[Extensible]]", false, 0);
    SetObjectResult(result, object);
}

void Seal(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    Lock(result, argc, args, PROP_CONFIGURABLE);
}

void Freeze(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    Lock(result, argc, args, PROP_CONFIGURABLE | PROP_WRITABLE);
}

void PreventExtensions(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ZQObjectBase* object = DemandObject(argc, args);
    if (object == nullptr) return;
    // Only the flag changes; the attributes of existing properties stay as they are, so they can
    // still be altered or deleted where those allow it.
    object->SetBool("[[Extensible]]", false, 0);
    SetObjectResult(result, object);
}

void IsSealed(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ZQObjectBase* object = DemandObject(argc, args);
    if (object == nullptr) return;
    for (const std::string& name : OwnNames(object, kEnumerableNames)) {
        // One configurable property among the listed names settles the answer, and the rest are
        // not examined.
        if ((OwnProperty(object, name.c_str()).flags & PROP_CONFIGURABLE) != 0) {
            SetBoolResult(result, false);
            return;
        }
    }
    // With no configurable property found, extensibility decides: an empty object is sealed only
    // after it has stopped being extensible.
    SetBoolResult(result, !object->IsExtensible());
}

void IsFrozen(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ZQObjectBase* object = DemandObject(argc, args);
    if (object == nullptr) return;
    for (const std::string& name : OwnNames(object, kEnumerableNames)) {
        const ScriptValue property = OwnProperty(object, name.c_str());
        // The writable bit counts only for data values, because an accessor has no value to write.
        // The configurable bit counts for both kinds.
        if ((JS_IsDataValue(&property) && (property.flags & PROP_WRITABLE) != 0) ||
            (property.flags & PROP_CONFIGURABLE) != 0) {
            SetBoolResult(result, false);
            return;
        }
    }
    SetBoolResult(result, !object->IsExtensible());
}

void IsExtensible(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ZQObjectBase* object = DemandObject(argc, args);
    if (object == nullptr) return;
    // An object without its own "[[Extensible]]" (an accessor holder, an element
    // store) is extensible, as everywhere else in the model.
    SetBoolResult(result, object->IsExtensible());
}

}  // namespace

// Builds Object.prototype and the Object constructor and publishes them. It has to run before
// JS_InitMath and JS_InitNumber, which link their objects to JS.ObjectPrototype and settle for a
// null prototype when it is not set.
void JS_InitObjectPrototype() {
    ScriptValue made = ScriptValue::Undefined();
    ScriptValue_SetNewObject(&made);
    ZQObjectBase* prototype = made.obj;
    // A null prototype ends every chain that reaches this object.
    prototype->SetNull("[[Prototype]]", 0);
    prototype->SetString("[[Class]]", "Object", 0);
    prototype->SetBool("[[Extensible]]", true, 0);

    ZQObjectBase* constructor = JS_MakeCppFunction(&ObjectCall, 0, false);
    prototype->SetObject("constructor", constructor, jsnative::kMethodAttributes);
    struct Method {
        const char* name;
        BuiltinFunction routine;
    };
    static constexpr Method kMethods[] = {
        {"toString", &JS_Object_Prototype_toString},
        {"toLocaleString", &ObjectToLocaleString},
        {"valueOf", &JS_Object_Prototype_valueOf},
        {"hasOwnProperty", &JS_Object_Prototype_hasOwnProperty},
        {"isPrototypeOf", &JS_Object_Prototype_isPrototypeOf},
        {"propertyIsEnumerable", &JS_Object_Prototype_propertyIsEnumerable},
    };
    for (const Method& m : kMethods) jsnative::AddMethod(prototype, m.name, m.routine, 0);
    // The default own-property, definition and delete routines are kept as raw pointers under
    // internal names, so scripts do not see them in name listings.
    prototype->SetPointer("[[GetOwnProperty]]", RoutinePointer(&JS_GetOwnPropertyDefault), 0);
    prototype->SetPointer("[[DefineOwnProperty]]", RoutinePointer(&JS_DefineOwnPropertyDefault), 0);
    prototype->SetPointer("[[Delete]]", RoutinePointer(&JS_Object_Delete), 0);

    JS.ObjectPrototype = prototype;
    // A function prototype made earlier could not be linked to this object yet, so the link is
    // made here. One that does not exist yet has to set its own.
    if (JS.FunctionPrototype != nullptr) JS.FunctionPrototype->SetObject("[[Prototype]]", prototype, 0);

    // Replaces the length 0 given when the constructor was made.
    constructor->SetReal("length", 1, 0);
    struct Static {
        const char* name;
        BuiltinFunction routine;
        int32_t length;
    };
    static constexpr Static kStatics[] = {
        {"getPrototypeOf", &GetPrototypeOf, 1},
        {"getOwnPropertyDescriptor", &GetOwnPropertyDescriptor, 2},
        {"getOwnPropertyNames", &GetOwnPropertyNames, 1},
        {"create", &Create, 2},
        {"defineProperty", &DefineProperty, 3},
        {"defineProperties", &DefineProperties, 2},
        {"seal", &Seal, 1},
        {"freeze", &Freeze, 1},
        {"preventExtensions", &PreventExtensions, 1},
        {"isSealed", &IsSealed, 1},
        {"isFrozen", &IsFrozen, 1},
        {"isExtensible", &IsExtensible, 1},
        {"keys", &Keys, 1},
    };
    for (const Static& s : kStatics) jsnative::AddMethod(constructor, s.name, s.routine, s.length);
    // Object(value) runs ObjectCall, while new Object(value) runs this routine.
    constructor->SetPointer("[[Construct]]", RoutinePointer(&ObjectConstruct), 0);
    jsnative::SetPrototypeSlot(constructor, prototype, jsnative::kMethodAttributes);
    jsnative::SetGlobal("Object", constructor);
}
