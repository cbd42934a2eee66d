/*
 * Implements Number called as a function, the methods of Number.prototype, and JS_InitNumber,
 * which builds both objects and links them to each other. A method first reads the number held in
 * the this object's own "[[PrimitiveValue]]", then converts and range-checks its digit or radix
 * argument, and finally writes a string or a real into result. Plain decimal text comes from the
 * engine's ToString, other radices from RadixText, and fixed or exponential forms from the C
 * library. Failures raise a script exception and return without a result. JS.ObjectPrototype has
 * to be set before JS_InitNumber runs, or both objects get a null prototype.
 */
#include "script/builtins/number_prototype.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/memory_manager.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/js_to_number.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/builtins/js_builtins.h"
#include "script/builtins/native_support.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_error.h"
#include "script/js_object.h"
#include "script/number_text.h"

namespace {

// Used for the constructor's prototype slot: configurable and writable, but not enumerable.
constexpr uint32_t kMethodAttributes = PROP_CONFIGURABLE | PROP_WRITABLE;

// Copies the bytes, since reading an integer through a double pointer would break the aliasing
// rules. It lets JS_InitNumber state exact bit patterns.
double FromBits(uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The own "[[PrimitiveValue]]" of the this object as a number; false when the
// object has none.
bool PrimitiveNumber(CInstance* self, double* x) {
    ZQObjectBase* object = Variable_ObjectOf(self);
    if (object == nullptr) return false;
    // Looks only at the object's own properties, so an object that merely inherits from
    // Number.prototype does not pick up the prototype's 0.
    const VariableNode* node = object->properties.FindByName("[[PrimitiveValue]]");
    if (node == nullptr) return false;
    switch (node->value.Kind()) {
        case KIND_REAL:
        // A boolean keeps its number in the same field as a real.
        case KIND_BOOL:
            *x = node->value.real;
            return true;
        case KIND_INT32:
            *x = node->value.v32;
            return true;
        // Integers beyond 2^53 in magnitude may be rounded to the nearest double.
        case KIND_INT64:
            *x = static_cast<double>(node->value.v64);
            return true;
        default:
            *x = JS_ToNumberValue(&node->value);
            return true;
    }
}

// The class test of toString, toLocaleString and valueOf: x is the primitive value
// of a Number object.
bool NumberThis(CInstance* self, double* x) {
    const ZQObjectBase* object = Variable_ObjectOf(self);
    // The order matters: the null test guards the class test, and x is written only once both have
    // passed.
    return object != nullptr && JS_HasClass(object, "Number") && PrimitiveNumber(self, x);
}

// The number text (ToString) of x.
void NumberText(ScriptValue& result, double x) {
    const ScriptValue number = ScriptValue::Real(x);
    JS_ToString(&result, &number);
}

// An argument present and not undefined.
bool Given(int32_t argc, const ScriptValue* args, int32_t index) {
    // An explicit undefined counts as missing, so toExponential(undefined) uses its default and
    // toPrecision(undefined) returns the plain number text.
    return argc > index && args[index].Kind() != KIND_UNDEFINED;
}

// ToInteger of argument `index` (undefined when missing); false when a script
// exception is pending after the conversion.
bool IntegerArgument(int32_t argc, const ScriptValue* args, int32_t index, double* out) {
    const ScriptValue missing = ScriptValue::Undefined();
    *out = JS_ToInteger(argc > index ? &args[index] : &missing);
    // The conversion reports failure only through the pending exception, so callers must check
    // this answer before using out.
    return !VMRun.ScriptException.pending;
}

// The digits of a finite x in a radix 2 to 36 other than 10: sign, integer digits,
// and the fraction's digits after a point when there is a fraction.
void RadixText(ScriptValue& result, double x, int32_t radix) {
    // Room for the sign, the longest integer part, the point, the longest fraction and the
    // terminator.
    char text[2 + NUMBER_INTEGER_DIGITS_MAX + 1 + NUMBER_FRACTION_DIGITS_MAX + 1];
    char* p = text;
    if (x < 0) *p++ = '-';
    const double magnitude = std::fabs(x);
    // Splits the magnitude so each part has its own digit routine; the subtraction further down is
    // exact for doubles. For -10.5 in radix 2 the text is "-", then "1010", then "." and "1". x
    // must be finite, because infinity minus its floor is NaN.
    const double integer = std::floor(magnitude);
    Number_IntegerDigits(integer, radix, p);
    // Moves to the terminator left by Number_IntegerDigits, which the point overwrites when a
    // fraction follows.
    p += std::strlen(p);
    const double fraction = magnitude - integer;
    if (fraction > 0) {
        *p++ = '.';
        Number_FractionDigits(fraction, radix, p);
    }
    ScriptValue_SetString(&result, text);
}

// The C library's text of x in a format with a precision (the widest, "%.20f" of
// a number below 1e21, fits easily).
void Formatted(ScriptValue& result, const char* format, int32_t digits, double x) {
    // The format must take an int precision followed by a double, as "%.*f" and "%.*e" do.
    char text[512];
    std::snprintf(text, sizeof text, format, digits, x);
    ScriptValue_SetString(&result, text);
}

}  // namespace

void JS_Number(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc < 1) {
        ScriptValue_SetReal(&result, 0.0);
        return;
    }
    ScriptValue number = ScriptValue::Undefined();
    const int answer = JS_ToNumber(&number, &args[0]);
    // Answer 1 means nothing has been raised yet; answer 2 means an exception is already pending,
    // so it is left alone.
    if (answer == 1) {
        JS_ThrowTypeError("Could not convert to a number");
        return;
    }
    if (answer == 2) return;
    // A conversion that did not produce a real is redone from the original argument, so Number
    // answers with a real in either case.
    ScriptValue_SetReal(&result, number.Kind() == KIND_REAL ? number.real : JS_ToNumberValue(&args[0]));
}

void JS_Number_Prototype_toString(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    double x = 0;
    if (!NumberThis(self, &x)) {
        JS_ThrowTypeError("Cannot use Number.prototype.toString on an object which is not of type Number.");
        return;
    }
    int32_t radix = 10;
    if (argc == 1 && args[0].Kind() != KIND_UNDEFINED) {
        double r = 0;
        if (!IntegerArgument(argc, args, 0, &r)) return;
        // The negated range test also refuses NaN. It has to come before the cast to int32_t,
        // which is undefined for doubles outside the integer's range.
        if (r != 10 && !(r >= 2 && r <= 36)) {
            JS_ThrowRangeError("Number.prototype.toString radix must be between 2 and 36 inclusive.");
            return;
        }
        radix = static_cast<int32_t>(r);
    }
    if (radix != 10) {
        if (std::isnan(x)) {
            ScriptValue_SetString(&result, "NaN");
            return;
        }
        // Infinities have no digits to split, so they skip RadixText and get the ordinary number
        // text whatever the radix.
        if (std::isfinite(x)) {
            RadixText(result, x, radix);
            return;
        }
    }
    NumberText(result, x);
}

void JS_Number_Prototype_toLocaleString(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    double x = 0;
    if (!NumberThis(self, &x)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // The text is the same as toString gives in radix 10; no locale is consulted.
    NumberText(result, x);
}

void JS_Number_Prototype_valueOf(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    double x = 0;
    if (!NumberThis(self, &x)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    ScriptValue_SetReal(&result, x);
}

void JS_Number_Prototype_toFixed(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    double x = 0;
    if (!PrimitiveNumber(self, &x)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    double f = 0;
    if (argc > 0 && !IntegerArgument(argc, args, 0, &f)) return;
    // Both 0 and 20 are accepted. The check comes before the look at x, so a bad digit count
    // raises the error even when x is NaN.
    if (!(f >= 0 && f <= 20)) {
        JS_ThrowRangeError("Number.prototype.toFixed fraction digits should be >= 1 and <= 20");
        return;
    }
    if (std::isnan(x)) {
        ScriptValue_SetString(&result, "NaN");
    } else if (std::fabs(x) >= 1e21) {
        NumberText(result, x);
    } else {
        Formatted(result, "%.*f", static_cast<int32_t>(f), x);
    }
}

void JS_Number_Prototype_toExponential(ScriptValue& result, CInstance* self, CInstance*, int32_t argc,
                                       ScriptValue* args) {
    double x = 0;
    if (!PrimitiveNumber(self, &x)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // Five fraction digits are used when the argument is missing or undefined: 12345 gives
    // "1.23450e+04".
    double p = 5;
    if (Given(argc, args, 0) && !IntegerArgument(argc, args, 0, &p)) return;
    if (!(p >= 0 && p <= 20)) {
        JS_ThrowRangeError("Number.prototype.toExponential fraction digits should be >= 1 and <= 20");
        return;
    }
    if (std::isnan(x)) {
        ScriptValue_SetString(&result, "NaN");
    } else if (std::isinf(x)) {
        NumberText(result, x);  // "Infinity", not the C library's "inf"
    } else {
        Formatted(result, "%.*e", static_cast<int32_t>(p), x);
    }
}

void JS_Number_Prototype_toPrecision(ScriptValue& result, CInstance* self, CInstance*, int32_t argc,
                                     ScriptValue* args) {
    double x = 0;
    if (!PrimitiveNumber(self, &x)) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // Tested before the argument is even read, so NaN with a precision of 100 gives "NaN", while
    // infinity with 100 raises the RangeError.
    if (std::isnan(x)) {
        ScriptValue_SetString(&result, "NaN");
        return;
    }
    if (!Given(argc, args, 0)) {
        NumberText(result, x);
        return;
    }
    double p = 0;
    if (!IntegerArgument(argc, args, 0, &p)) return;
    if (!(p >= 1 && p <= 20)) {
        JS_ThrowRangeError("Number.prototype.toPrecision fraction digits should be > 1 and <= 20");
        return;
    }
    if (std::isinf(x)) {
        NumberText(result, x);  // "Infinity", not the C library's "inf"
        return;
    }
    const int32_t precision = static_cast<int32_t>(p);
    // The widest text: "%.*f" of the largest double (309 digits) with up to 19
    // fraction digits, its sign and the point.
    char text[512];
    std::snprintf(text, sizeof text, "%.*g", precision, x);
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    // "%g" drops trailing zeros, so a short text without a point is printed again with the missing
    // digits as a fraction. For 5 with precision 3 the first text is "5", of length 1, and the
    // second print uses 3 - 1 = 2 fraction digits: "5.00". A text that already has a point is
    // kept.
    if (precision > length && std::strchr(text, '.') == nullptr) {
        std::snprintf(text, sizeof text, "%.*f", precision - length, x);
    }
    ScriptValue_SetString(&result, text);
}

void JS_InitNumber() {
    // Number.prototype.
    ZQObjectBase* prototype = JS_MakeObject();
    JS.NumberPrototype = prototype;
    if (JS.ObjectPrototype != nullptr) {
        prototype->SetObject("[[Prototype]]", JS.ObjectPrototype, 0);
    } else {
        prototype->SetNull("[[Prototype]]", 0);
    }
    prototype->SetString("[[Class]]", "Number", 0);
    prototype->SetBool("[[Extensible]]", true, 0);
    static constexpr jsnative::NativeMethod kMethods[] = {
        {"toString", &JS_Number_Prototype_toString, 0},
        {"toLocaleString", &JS_Number_Prototype_toLocaleString, 0},
        {"valueOf", &JS_Number_Prototype_valueOf, 0},
        {"toFixed", &JS_Number_Prototype_toFixed, 1},
        {"toExponential", &JS_Number_Prototype_toExponential, 1},
        {"toPrecision", &JS_Number_Prototype_toPrecision, 1},
    };
    jsnative::AddMethods(prototype, kMethods);
    // The prototype is itself a Number object holding 0, so its methods also work when called
    // directly on it.
    prototype->SetReal("[[PrimitiveValue]]", 0.0, 0);

    // The constructor.
    ZQObjectBase* constructor = JS_MakeCppFunction(&JS_Number, 1, false);
    // Number(value) runs JS_Number and returns a plain real; new Number(value) goes through this
    // routine instead.
    constructor->SetPointer("[[Construct]]", reinterpret_cast<void*>(&JS_NewNumberObject), 0);
    prototype->SetObject("constructor", constructor, 0);

    // Bit patterns fix the values exactly: the largest finite double, the smallest subnormal one,
    // a quiet NaN and the two infinities. Attributes 0 keep scripts from reassigning them.
    constructor->SetReal("MAX_VALUE", FromBits(0x7FEFFFFFFFFFFFFFull), 0);
    constructor->SetReal("MIN_VALUE", FromBits(0x0000000000000001ull), 0);
    constructor->SetReal("NaN", FromBits(0x7FFFFFFFFFFFFFFFull), 0);
    constructor->SetReal("NEGATIVE_INFINITY", FromBits(0xFFF0000000000000ull), 0);
    constructor->SetReal("POSITIVE_INFINITY", FromBits(0x7FF0000000000000ull), 0);
    // Number is not on Function.prototype: Number.call and Number.apply are not found.
    if (JS.ObjectPrototype != nullptr) {
        constructor->SetObject("[[Prototype]]", JS.ObjectPrototype, 0);
    } else {
        constructor->SetNull("[[Prototype]]", 0);
    }
    // Value slot 0 (the function's prototype object).
    jsnative::SetPrototypeSlot(constructor, prototype, kMethodAttributes);

    if (Variable.GlobalObject != nullptr) Variable.GlobalObject->SetObject("Number", constructor, 0);
}
