/*
 * Converts script values between the language's types: to primitive, boolean, number, integer,
 * string and object. Objects go through F_JS_ToPrimitive to JS_Object_DefaultValue, which calls
 * the object's own valueOf or toString by way of JS_Call, so many conversions can run script code.
 * Such routines answer 0 when done, 1 when no conversion exists and 2 when an exception is
 * pending, and callers must look at that before using the output. Primitives become objects
 * through wrappers that keep the value in an internal property. The hooks at the end offer the
 * same conversions to lower layers, with the visit stamps as the only state kept between calls.
 */
#include "script/js_convert.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/registry/variable_access.h"
#include "core/value/js_to_number.h"
#include "core/value/object_base.h"
#include "script/js_call.h"
#include "script/js_object.h"
#include "script/number_text.h"

namespace {

// Configurable and writable, with no enumerable flag, for the "constructor" and "prototype"
// properties set up by JS_NewBooleanObject.
constexpr uint32_t kMethodAttributes = PROP_CONFIGURABLE | PROP_WRITABLE;
constexpr char kLowerDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr char kUpperDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Hints are given as value kinds, and each of the three number kinds asks for a number.
bool IsNumberHint(uint32_t hint) { return hint == KIND_REAL || hint == KIND_INT32 || hint == KIND_INT64; }

double NumberOf(const ScriptValue* value) {
    switch (value->Kind()) {
        case KIND_INT32:
            return value->v32;
        case KIND_INT64:
            return static_cast<double>(value->v64);
        default:
            return value->real;
    }
}

// Clears the flags, so a caller that needs property attributes must set them after this call, as
// JS_NewBooleanObject does.
void SetObjectValue(ScriptValue* out, ZQObjectBase* object) {
    ScriptValue_Free(out);
    out->obj = object;
    out->flags = 0;
    out->kind = KIND_OBJECT;
}

// A missing prototype is stored as an explicit null rather than leaving the property out.
void SetPrototype(ZQObjectBase* object, ZQObjectBase* prototype) {
    if (prototype != nullptr) {
        object->SetObject("[[Prototype]]", prototype, 0);
    } else {
        object->SetNull("[[Prototype]]", 0);
    }
}

// A wrapper of a primitive: a plain object of the class holding the value.
ZQObjectBase* MakeWrapper(ZQObjectBase* prototype, const char* className, const ScriptValue* primitive) {
    ZQObjectBase* object = JS_MakeObject();
    SetPrototype(object, prototype);
    object->SetString("[[Class]]", className, 0);
    object->SetBool("[[Extensible]]", true, 0);
    object->SetValue("[[PrimitiveValue]]", primitive, 0);
    return object;
}

// Truncation toward zero as a 64-bit integer; a value outside the 64-bit range,
// NaN and the infinities give 0.
int64_t TruncateToInt64(double x) {
    // Written as a negated range test so that NaN fails it too; casting a value outside the range
    // would be undefined behaviour. -2^63 itself also gives 0, which has the same low 32 bits.
    if (!(x > -9223372036854775808.0 && x < 9223372036854775808.0)) return 0;
    return static_cast<int64_t>(x);
}

// The object-text visit stamps of the current text pass.
struct TextVisits {
    // The passStart value that the stamps belong to; a different one makes JS_ObjectTextHook drop
    // them.
    uint64_t pass = 0;
    // Maps an object's address to the counter at its visit. The map does not keep the object
    // alive.
    std::unordered_map<const ZQObjectBase*, uint64_t> stamps;
};
TextVisits& Visits() {
    static TextVisits visits;
    return visits;
}

}  // namespace

// ---------------------------------------------------------------------------
// ToPrimitive

bool JS_IsPrimitive(const ScriptValue* value) {
    // Unset is not in this list although typeof calls it "undefined", so F_JS_ToPrimitive treats
    // an unset value as unhandled.
    switch (value->Kind()) {
        case KIND_REAL:
        case KIND_STRING:
        case KIND_UNDEFINED:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_NULL:
        case KIND_BOOL:
            return true;
        default:
            return false;
    }
}

int F_JS_ToPrimitive(ScriptValue* out, const ScriptValue* value, uint32_t hint) {
    if (JS_IsPrimitive(value)) {
        // A primitive is handed over as it is and the hint plays no part: a string stays a string
        // even under a number hint.
        ScriptValue_Assign(out, value);
        return 0;
    }
    if (value->Kind() == KIND_OBJECT && value->obj != nullptr) return JS_Object_DefaultValue(value->obj, out, hint);
    Error_Fatal("unhandled type for F_JS_ToPrimitive");
    return 1;
}

// Calls the two conversion methods in the order the hint asks for and takes the first primitive
// result. An object result is dropped and the next method tried; `out` stays untouched unless the
// answer is 0.
int JS_Object_DefaultValue(ZQObjectBase* object, ScriptValue* out, uint32_t hint) {
    bool stringFirst = hint == KIND_STRING;
    // With a hint that names neither a string nor a number, a Date prefers its text and other
    // objects prefer valueOf.
    if (hint != KIND_STRING && !IsNumberHint(hint)) stringFirst = JS_HasClass(object, "Date");
    const char* const order[2] = {stringFirst ? "toString" : "valueOf", stringFirst ? "valueOf" : "toString"};
    for (const char* name : order) {
        ScriptValue method = ScriptValue::Undefined();
        if (JS_Object_GetValue(object, &method, name) == 2) return 2;
        // A missing or non-callable method is no error; the other one still gets its turn.
        if (!JS_IsCallable(&method)) continue;
        ScriptValue result = ScriptValue::Undefined();
        const int answer = JS_Call(object, &result, method.obj, 0, nullptr);
        if (answer == 2) {
            ScriptValue_Free(&result);
            return 2;
        }
        if (JS_IsPrimitive(&result)) {
            // The old content of `out` is released only once a primitive is in hand. The result
            // then moves into `out`, which takes over its ownership, so it must not be freed here.
            ScriptValue_Free(out);
            *out = result;
            return 0;
        }
        ScriptValue_Free(&result);
    }
    // Neither method gave a primitive. Nothing is thrown here: the caller raises the TypeError
    // with its own text, as the comparisons do.
    return 1;
}

// ---------------------------------------------------------------------------
// Boolean and numbers

bool JS_ToBoolean(const ScriptValue* value) {
    // No conversion method is called, so an object is true whatever it wraps, even a Boolean
    // object holding false. Both zeros, NaN and the empty string are false, while the string "0"
    // is true.
    switch (value->Kind()) {
        case KIND_REAL:
            return !(value->real == 0.0 || std::isnan(value->real));
        case KIND_INT32:
            return value->v32 != 0;
        case KIND_INT64:
            return value->v64 != 0;
        case KIND_STRING: {
            const char* text = ScriptValue_GetString(value);
            return text != nullptr && *text != '\0';
        }
        case KIND_OBJECT:
            return value->obj != nullptr;
        case KIND_BOOL:
            return value->real != 0.0;
        case KIND_UNDEFINED:
        case KIND_NULL:
            return false;
        default:
            Error_Fatal("unhandled type (%d) for JS_ToBoolean", static_cast<int>(value->Kind()));
            return false;
    }
}

// Ignores the answer of JS_ToNumber: the value starts as NaN and a result that is not of real kind
// reads as NaN, so the caller cannot tell a failed conversion from a real NaN. Use JS_ToInt32 or
// JS_ToUint32 where a throw must be noticed.
double JS_ToNumberValue(const ScriptValue* value) {
    ScriptValue number = ScriptValue::Real(std::numeric_limits<double>::quiet_NaN());
    JS_ToNumber(&number, value);
    const double result = number.Kind() == KIND_REAL ? number.real : std::numeric_limits<double>::quiet_NaN();
    ScriptValue_Free(&number);
    return result;
}

double JS_ToInteger(const ScriptValue* value) {
    const double x = JS_ToNumberValue(value);
    if (std::isnan(x)) return 0.0;
    // Infinities and a signed zero pass through unchanged. Other values lose their fraction toward
    // zero, so 2.7 gives 2 and -2.7 gives -2.
    if (std::isinf(x) || x == 0.0) return x;
    return std::trunc(x);
}

int32_t JS_DoubleToInt32(double x) {
    const uint32_t u = JS_DoubleToUint32(x);
    // The upper half of the unsigned range stands for negative numbers: 4294967295 becomes -1 and
    // 3000000000 becomes -1294967296. The subtraction is done in 64 bits so that the final cast is
    // always in range.
    return u >= 0x80000000u ? static_cast<int32_t>(static_cast<int64_t>(u) - 0x100000000ll) : static_cast<int32_t>(u);
}

uint32_t JS_DoubleToUint32(double x) {
    // Keeps the low 32 bits of the two's complement form, which wraps modulo 2^32: -1 becomes
    // 4294967295 and 4294967297 becomes 1.
    return static_cast<uint32_t>(static_cast<uint64_t>(TruncateToInt64(x)) & 0xFFFFFFFFu);
}

namespace {

// ToNumber of `value` as a double in `x`; a nonzero answer is ToNumber's own (a throw).
int ToNumberAsDouble(const ScriptValue* value, double* x) {
    ScriptValue number = ScriptValue::Real(0.0);
    const int answer = JS_ToNumber(&number, value);
    *x = answer == 0 && number.Kind() == KIND_REAL ? number.real : 0.0;
    ScriptValue_Free(&number);
    return answer;
}

}  // namespace

int JS_ToInt32(ScriptValue* out, const ScriptValue* value) {
    double x = 0.0;
    const int answer = ToNumberAsDouble(value, &x);
    // The integer is stored as a real, not as an int32 kind, and `out` is left alone when the
    // conversion fails.
    if (answer == 0) ScriptValue_SetReal(out, JS_DoubleToInt32(x));
    return answer;
}

int JS_ToUint32(ScriptValue* out, const ScriptValue* value) {
    double x = 0.0;
    const int answer = ToNumberAsDouble(value, &x);
    if (answer == 0) ScriptValue_SetReal(out, JS_DoubleToUint32(x));
    return answer;
}

// ---------------------------------------------------------------------------
// ToString

int JS_ToString(ScriptValue* out, const ScriptValue* value) {
    switch (value->Kind()) {
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64: {
            // All number kinds are printed through a double, so an int64 beyond 2^53 may show a
            // rounded value.
            const double x = NumberOf(value);
            char buffer[256];
            if (std::isnan(x)) {
                ScriptValue_SetString(out, "NaN");
            } else if (std::isinf(x)) {
                ScriptValue_SetString(out, x > 0 ? "Infinity" : "-Infinity");
            } else if (x == 0.0) {
                // Negative zero compares equal to 0.0 as well, so it prints without a sign.
                ScriptValue_SetString(out, "0");
            } else {
                ScriptValue_SetString(out, JS_NumberToText(buffer, x, 0, sizeof buffer) != nullptr ? buffer : "NaN");
            }
            return 0;
        }
        case KIND_STRING: {
            // `out` may be the value itself; a string converted in place needs no work and keeps
            // its flags.
            if (out == value) return 0;
            ScriptValue_Assign(out, value);
            // The text must carry no property attributes over from the place it was read from.
            out->flags = 0;
            return 0;
        }
        case KIND_UNDEFINED:
            ScriptValue_SetString(out, "undefined");
            return 0;
        case KIND_NULL:
            ScriptValue_SetString(out, "null");
            return 0;
        case KIND_BOOL:
            ScriptValue_SetString(out, value->real != 0.0 ? "true" : "false");
            return 0;
        case KIND_OBJECT: {
            ScriptValue primitive = ScriptValue::Unset();
            const int answer = F_JS_ToPrimitive(&primitive, value, KIND_STRING);
            // DefaultValue answers 0 only with a primitive, so this call goes no deeper. On 1 or 2
            // `out` is not written.
            if (answer == 0) JS_ToString(out, &primitive);
            ScriptValue_Free(&primitive);
            return answer;
        }
        default:
            ScriptValue_SetString(out, "[[unknown]]");
            return 0;
    }
}

// ---------------------------------------------------------------------------
// ToObject and the wrappers

void JS_NewBooleanObject(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    const bool b = argc > 0 && JS_ToBoolean(&args[0]);
    // The wrapped value is kept as a real 1 or 0, not as a bool kind, so code that reads
    // "[[PrimitiveValue]]" sees a number.
    const ScriptValue primitive = ScriptValue::Real(b ? 1.0 : 0.0);
    ZQObjectBase* object = MakeWrapper(JS.BooleanPrototype, "Boolean", &primitive);
    // The object's own prototype-property object, whose constructor is the object.
    ZQObjectBase* own = ZQObjectBase::Alloc(OBJECT_DEFAULT_SLOTS, KIND_UNSET);
    own->SetObject("constructor", object, kMethodAttributes);
    SetPrototype(own, JS.ObjectPrototype);
    ScriptValue ownValue = ScriptValue::Undefined();
    SetObjectValue(&ownValue, own);
    // Set after SetObjectValue, which has just cleared the flags; they travel with the value as
    // the attributes of the new property.
    ownValue.flags = kMethodAttributes;
    JS_DefineOwnPropertyDefault(object, "prototype", &ownValue, false);
    // `result` is released only here, after the argument has been read, so it may share storage
    // with the argument.
    SetObjectValue(&result, object);
}

void JS_NewNumberObject(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // No argument is not the same as undefined: the first wraps 0, the second converts to NaN.
    const ScriptValue primitive = ScriptValue::Real(argc > 0 ? JS_ToNumberValue(&args[0]) : 0.0);
    SetObjectValue(&result, MakeWrapper(JS.NumberPrototype, "Number", &primitive));
}

// JS_NewStringObject is with the String built-ins (script/builtins/string_prototype.cpp).

int F_JS_ToObject(ScriptValue* out, const ScriptValue* value) {
    // The wrapper routines take a non-const argument, hence the copy. It is not released here
    // because `value` still owns the content.
    ScriptValue argument = *value;
    switch (value->Kind()) {
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64:
            JS_NewNumberObject(*out, nullptr, nullptr, 1, &argument);
            return 0;
        case KIND_STRING:
            JS_NewStringObject(*out, nullptr, nullptr, 1, &argument);
            return 0;
        case KIND_BOOL:
            JS_NewBooleanObject(*out, nullptr, nullptr, 1, &argument);
            return 0;
        case KIND_OBJECT:
            // Undefined, null and an object value without an object answer 1 with `out` untouched
            // and nothing thrown here.
            if (value->obj == nullptr) return 1;
            // An object converts to itself, so identity is kept and no wrapper is made.
            ScriptValue_Assign(out, value);
            return 0;
        case KIND_UNDEFINED:
        case KIND_NULL:
            return 1;
        default:
            Error_Fatal("unhandled type (%d) for F_JS_ToObject", static_cast<int>(value->Kind()));
            return 1;
    }
}

// The caller's argc goes on to the wrapper routines, so it must be at least 1 for `value` to be
// read: with 0, a number wraps as 0 and a boolean as false.
int JS_ToObjectChecked(ScriptValue* out, CInstance* self, CInstance* other, int32_t argc, const ScriptValue* value) {
    ScriptValue argument = *value;
    switch (value->Kind()) {
        case KIND_REAL:
        case KIND_INT32:
            JS_NewNumberObject(*out, self, other, argc, &argument);
            return 0;
        case KIND_STRING:
            JS_NewStringObject(*out, self, other, argc, &argument);
            return 0;
        case KIND_BOOL:
            JS_NewBooleanObject(*out, self, other, argc, &argument);
            return 0;
        case KIND_OBJECT:
            if (value->obj == nullptr) return 1;
            ScriptValue_Assign(out, value);
            return 0;
        case KIND_UNDEFINED:
        case KIND_NULL:
            return 1;
        default:
            Error_Fatal("Calling ToObject on an unhandled type %d", static_cast<int>(value->Kind()));
            return 0;
    }
}

int JS_ToObjectBasic(ScriptValue* out, const ScriptValue* value) {
    switch (value->Kind()) {
        case KIND_OBJECT:
            if (value->obj == nullptr) return 1;
            ScriptValue_Assign(out, value);
            return 0;
        case KIND_UNDEFINED:
        case KIND_NULL:
            return 1;
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64:
            MessageConsole->Output("should be converting this to a Boolean or Number but they don't exist yet\n");
            return 1;
        case KIND_STRING:
            MessageConsole->Output("should be converting this to a String but they don't exist yet\n");
            return 1;
        default:
            Error_Fatal("unhandled type for F_JS_ToObject");
            return 1;
    }
}

void JS_Boolean(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // Worked out before `result` is released, so the two may be the same storage. A call without
    // an argument gives false.
    const bool b = argc > 0 && JS_ToBoolean(&args[0]);
    ScriptValue_Free(&result);
    result = ScriptValue::Bool(b);
}

void JS_isNaN(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // Stands in for a missing argument, so isNaN() behaves like isNaN(undefined) and gives true.
    const ScriptValue none = ScriptValue::Undefined();
    const double x = JS_ToNumberValue(argc > 0 ? &args[0] : &none);
    ScriptValue_Free(&result);
    result = ScriptValue::Bool(std::isnan(x));
}

void JS_isFinite(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    const ScriptValue none = ScriptValue::Undefined();
    // The argument is converted to a number first, and both NaN and the infinities fail the test,
    // so isFinite() without an argument gives false.
    const double x = JS_ToNumberValue(argc > 0 ? &args[0] : &none);
    ScriptValue_Free(&result);
    result = ScriptValue::Bool(std::isfinite(x));
}

// ---------------------------------------------------------------------------
// Callable, typeof, digits

bool JS_IsCallable(const ScriptValue* value) {
    switch (value->Kind()) {
        case KIND_OBJECT:
            // The object pointer is passed on unchecked; only an own call property makes a value
            // callable, not an inherited one.
            return JS_HasCallProperty(value->obj);
        case KIND_REAL:
        case KIND_STRING:
        case KIND_UNDEFINED:
        case KIND_UNSET:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_NULL:
        case KIND_BOOL:
            return false;
        default:
            Error_Fatal("unhandled type for JS_IsCallable");
            return false;
    }
}

void JS_TypeOf(ScriptValue* result, const ScriptValue* value) {
    const char* text = "[[unknown]]";
    switch (value->Kind()) {
        case KIND_REAL:
        case KIND_INT32:
        case KIND_INT64:
            text = "number";
            break;
        case KIND_STRING:
            text = "string";
            break;
        case KIND_UNDEFINED:
        case KIND_UNSET:
            text = "undefined";
            break;
        case KIND_OBJECT:
            text = JS_HasCallProperty(value->obj) ? "function" : "object";
            break;
        case KIND_NULL:
            // The language defines typeof null as "object", so this is not a mistake to tidy up.
            text = "object";
            break;
        case KIND_BOOL:
            text = "boolean";
            break;
        default:
            break;
    }
    ScriptValue_SetString(result, text);
}

int32_t Radix_DigitValue(int32_t character, int32_t radix) {
    // The upper bound keeps the loop inside the digit tables, which hold 36 characters.
    if (radix < 1 || radix > 36) return -1;
    for (int32_t i = 0; i < radix; ++i) {
        // The index is the digit's value in both tables, so case does not matter: 'f' and 'F' give
        // 15 in radix 16, while 'g' gives -1 there and 16 in radix 17.
        if (kLowerDigits[i] == character || kUpperDigits[i] == character) return i;
    }
    return -1;
}

bool Radix_IsDigit(int32_t character, int32_t radix) { return Radix_DigitValue(character, radix) >= 0; }

uint32_t Double_ExponentBits(double value) {
    uint64_t bits;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules.
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t exponent = static_cast<uint32_t>(bits >> 32) & 0x7FF00000u;
    // Adding 1 marks the non-finite values in the otherwise zero low bits: 1.0 gives 0x3FF00000,
    // infinity and NaN give 0x7FF00001. Sign and fraction are gone, so the caller has to tell NaN
    // from infinity itself.
    return exponent == 0x7FF00000u ? exponent + 1 : exponent;
}

// ---------------------------------------------------------------------------
// Hooks of the lower layers

int JS_ToPrimitiveNumberHook(ScriptValue* out, const ScriptValue* object) {
    // The hint is fixed to a number, so even a Date tries valueOf first.
    return F_JS_ToPrimitive(out, object, KIND_REAL);
}

// Gives an object's toString text at most once per pass, which stops objects that contain
// themselves from recursing without end. False means no text: already visited, no callable
// toString, or an exception from the call.
bool JS_ObjectTextHook(ZQObjectBase* object, uint64_t passStart, uint64_t counter, ScriptValue* out) {
    TextVisits& visits = Visits();
    if (visits.pass != passStart) {
        visits.stamps.clear();
        visits.pass = passStart;
    }
    uint64_t& stamp = visits.stamps[object];
    // A new entry starts at 0, so passStart must be above 0 and counter at least passStart. With
    // passStart 5 and counter 6, the first visit finds 0 and stores 6; a second visit finds 6 and
    // answers false.
    if (stamp >= passStart) return false;
    // Stamped before the call below, because toString may come back to this same object while it
    // runs.
    stamp = counter;
    ScriptValue method = ScriptValue::Undefined();
    if (JS_Object_GetValue(object, &method, "toString") != 0 || !JS_IsCallable(&method)) {
        ScriptValue_Free(&method);
        return false;
    }
    const int answer = JS_Call(object, out, method.obj, 0, nullptr);
    ScriptValue_Free(&method);
    return answer == 0;
}

// Resets the pass along with the stamps, so nothing is taken as visited even if a passStart value
// repeats. Stamps go by address, and an address can be reused by a later object.
void JS_ForgetTextVisits() { Visits() = TextVisits{}; }

bool JS_AccessorGetHook(ZQObjectBase* accessor, ZQObjectBase* self, ScriptValue* out) {
    ScriptValue holder = ScriptValue::Undefined();
    // JS_CallGetter wants a value, so the accessor is wrapped in a temporary one. It only borrows
    // the object and must not be freed.
    holder.obj = accessor;
    holder.kind = KIND_OBJECT;
    ScriptValue_Free(out);
    return JS_CallGetter(self, out, &holder) == 0;
}

bool JS_AccessorSetHook(ZQObjectBase* accessor, ZQObjectBase* self, const ScriptValue* value) {
    ScriptValue holder = ScriptValue::Undefined();
    holder.obj = accessor;
    holder.kind = KIND_OBJECT;
    // True needs more than a call without an exception: the accessor must also have a second slot
    // of accessor kind, and the count is tested first to keep the read in bounds. These reads
    // follow the setter call, so the accessor must outlive it.
    return JS_CallSetter(self, value, &holder) == 0 && accessor->slotCount > 1 &&
           accessor->slots[1].Kind() == KIND_ACCESSOR;
}
