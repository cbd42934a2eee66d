// Script objects and their properties. An object of the model is a ZQObjectBase:
// named properties live in its property list (or in the value slot the game data's
// variable table gives their name), their attributes in the stored value's flags
// word; internal properties are ordinary properties with bracketed names
// ("[[Prototype]]", "[[Class]]", "[[Extensible]]", the hooks ...). An accessor
// property is an object value pointing to an accessor holder (type word 2, slot 0
// the getter, slot 1 the setter, each unset or a KIND_ACCESSOR value).
//
// Look-ups answer raw copies of the stored value (no reference added; the caller
// must not free them). Definitions answer 1 done, 0 rejected, 2 rejected while
// asked to throw (the caller raises the TypeError).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/value/value.h"
#include "script/js_error.h"

struct ZQObjectBase;
class CInstance;

// A getter or setter function in an accessor holder's slot (payload: the function object).
constexpr ScriptValueKind KIND_ACCESSOR = static_cast<ScriptValueKind>(11);

// The built-in roots of the object model: the prototypes and the builtins object a
// game's JS_Init makes (script/js_global.h). Each is null until its builder runs;
// JS_ForgetBuiltIns puts them all back to null once the global object that reached
// them is gone. One instance, `JS`.
struct JSBuiltInRoots {
    // Object.prototype, the end of every plain object's chain.
    ZQObjectBase* ObjectPrototype = nullptr;
    ZQObjectBase* FunctionPrototype = nullptr;
    ZQObjectBase* ArrayPrototype = nullptr;
    // The wrapper objects' prototypes.
    ZQObjectBase* BooleanPrototype = nullptr;
    ZQObjectBase* NumberPrototype = nullptr;
    ZQObjectBase* StringPrototype = nullptr;
    ZQObjectBase* DatePrototype = nullptr;
    ZQObjectBase* RegExpPrototype = nullptr;
    // Each Error kind's prototype (JSErrorKind order).
    ZQObjectBase* ErrorPrototypes[JS_ERROR_KIND_COUNT] = {};
    // The builtins object ("qx").
    ZQObjectBase* BuiltinsObject = nullptr;
};
extern JSBuiltInRoots JS;

// The property hooks an object (or the first object of its chain that has one) keeps
// as pointers under "[[GetOwnProperty]]", "[[DefineOwnProperty]]" and "[[Delete]]".
using JSGetOwnPropertyRoutine = void (*)(ZQObjectBase* object, ScriptValue* out, const char* name);
using JSDefineOwnPropertyRoutine = int (*)(ZQObjectBase* object, const char* name, const ScriptValue* value,
                                           bool throwing);
using JSDeleteRoutine = void (*)(ZQObjectBase* object, ScriptValue* out, const char* name, bool strict);

// A property name with its hash, computed once (callers keep the ones they use
// on every call as statics).
struct JSKey {
    const char* text;
    int32_t hash;
    explicit JSKey(const char* name);
};

// A class text as a string value sharing one record per class name (the class
// names of the objects made on every call: "Object", "Arguments", "Function");
// any other name gets a copy of its own. The caller owns the value.
ScriptValue JS_ClassText(const char* name);
// Adds a property to an object that has neither a node nor a value slot for the
// name (one made a moment ago): `value` (taken over, attributes in its flags)
// goes into a new node without looking the name up.
void JS_AddNewProperty(ZQObjectBase* object, const JSKey& key, const ScriptValue& value);
// The own property node's value of a name in the property list, or null.
const ScriptValue* JS_OwnListValue(const ZQObjectBase* object, const JSKey& key);
// JS_MakeObject with the given class text and [[GetOwnProperty]] routine.
ZQObjectBase* JS_MakeObjectWith(const char* className, JSGetOwnPropertyRoutine getOwnProperty);

// A new plain object (builtin signature; also the [[Construct]] of native
// functions): prototype Object.prototype, class "Object", extensible, the default
// hooks. Self and arguments are ignored.
void JS_NewObject(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// The same object as a pointer.
ZQObjectBase* JS_MakeObject();

// The own property list's "[[Prototype]]" object, or null.
ZQObjectBase* JS_GetPrototype(const ZQObjectBase* object);

// Keeps a walk along a prototype chain finite. The chain is an ordinary property
// that a script can write, so it may lead back to an object it passed; a walk
// hands each object it reaches to Loops, which answers true once the object closes
// such a loop (seen within twice the loop's length: Brent's method, two words of
// state), and the walk then ends there as at the end of the chain.
class JSChainGuard {
public:
    bool Loops(const ZQObjectBase* object) {
        if (object == saved_) return true;
        if (++steps_ == span_) {
            saved_ = object;
            span_ *= 2;
            steps_ = 0;
        }
        return false;
    }

private:
    const ZQObjectBase* saved_ = nullptr;
    uint64_t span_ = 1;
    uint64_t steps_ = 0;
};
// The own "[[Class]]" text, or null.
const char* JS_GetClass(const ZQObjectBase* object);
// A property name made only of decimal digits (and at least one): an element index.
bool JS_IsIndexName(const char* name);
// The decimal value of an index name, saturated at INT64_MAX.
int64_t JS_IndexNameValue(const char* name);

// True when the own "[[Class]]" is `name`.
bool JS_HasClass(const ZQObjectBase* object, const char* name);

// The own property through the first [[GetOwnProperty]] hook of the chain; unset
// when none is found.
void JS_GetOwnPropertyHook(ZQObjectBase* object, ScriptValue* out, const char* name);
// The default hook: the property list first, then the name's value slot; an
// accessor property answers its holder.
void JS_GetOwnPropertyDefault(ZQObjectBase* object, ScriptValue* out, const char* name);
// [[Get]] without the getter call: the first answer along the chain (undefined is
// an answer), else unset.
void JS_Object_Get(ZQObjectBase* object, ScriptValue* out, const char* name);
// [[Get]]: an accessor answers its getter's result (undefined without a getter).
// Answers 0, or 2 when the getter left an exception pending.
int JS_Object_GetValue(ZQObjectBase* object, ScriptValue* out, const char* name);
// [[CanPut]].
bool JS_Object_CanPut(ZQObjectBase* object, const char* name);
// [[Put]]: a refused write throws the TypeError "NoMessage" when `throwing`, else
// does nothing; an inherited accessor's setter is called.
void JS_Object_Put(ZQObjectBase* object, const ScriptValue* value, const char* name, bool throwing);
// [[DefineOwnProperty]] through the chain's hook (the default when none).
int JS_Object_DefineOwnProperty(ZQObjectBase* object, const char* name, const ScriptValue* value, bool throwing);
// The default definition (ECMA-262 8.12.9); `value`'s flags are the attributes.
int JS_DefineOwnPropertyDefault(ZQObjectBase* object, const char* name, const ScriptValue* value, bool throwing);
// The default [[Delete]]: `out` becomes a bool. Array and Arguments index names
// make their element undefined; a non-configurable property is kept (a TypeError
// when strict).
void JS_Object_Delete(ZQObjectBase* object, ScriptValue* out, const char* name, bool strict);
// [[Delete]] through the hook found along the chain (the default when none).
void JS_Object_DeleteHook(ZQObjectBase* object, ScriptValue* out, const char* name, bool strict);

// A descriptor object as a stored value: a data value with its attribute bits, or
// an accessor holder. Answers 0, or 1 when the caller is to raise a TypeError (not
// an object, a getter or setter neither callable nor undefined, value or writable
// beside get or set). `out` is released first.
int JS_ToPropertyDescriptor(ScriptValue* out, const ScriptValue* descriptor);
// A stored value as a new descriptor object (undefined for undefined or unset).
void JS_FromPropertyDescriptor(ScriptValue* out, const ScriptValue* value);

// A new accessor holder over two functions (either may be null).
ZQObjectBase* JS_NewAccessorHolder(ZQObjectBase* getter, ZQObjectBase* setter);
bool JS_IsAccessorHolder(const ScriptValue* value);
// Neither undefined, unset nor an accessor holder.
bool JS_IsDataValue(const ScriptValue* value);
// SameValue (ECMA-262 9.12) over the same kinds only; +0 equals -0 here.
bool JS_SameValue(const ScriptValue* a, const ScriptValue* b);

// True for the names of the builtin global variables.
bool Variable_IsBuiltinGlobalName(const char* name);

// Object.prototype's methods of the property model (builtin signature).
void JS_Object_Prototype_valueOf(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                 ScriptValue* args);
void JS_Object_Prototype_hasOwnProperty(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                        ScriptValue* args);
void JS_Object_Prototype_propertyIsEnumerable(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                              ScriptValue* args);
void JS_Object_Prototype_isPrototypeOf(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                       ScriptValue* args);
void JS_Object_Prototype_toString(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                  ScriptValue* args);
