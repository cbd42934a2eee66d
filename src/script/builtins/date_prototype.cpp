// Date: the constructor (and Date called as a function), Date.now, Date.UTC,
// Date.parse and Date.prototype, of which only toISOString works; every other
// method is unimplemented, so converting a Date to a primitive raises. RegExp is
// a stub: its constructor and its three methods are unimplemented.
#include <cmath>
#include <cstdint>
#include <ctime>

#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/builtins/date_time.h"
#include "script/builtins/js_builtins.h"
#include "script/builtins/native_support.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_error.h"
#include "script/js_global.h"
#include "script/js_object.h"

using jsnative::RoutinePointer;

// Builds the whole object before releasing what result held, then fills result field by field as
// an object value. The [[Prototype]] link is made only when JS.DatePrototype is set, so
// JS_InitDate has to run first for a Date to inherit its methods. The time lives in
// [[PrimitiveValue]], the slot DateToISOString reads back.
void JS_NewDateObject(ScriptValue& result, double time) {
    ZQObjectBase* date = JS_MakeObject();
    if (JS.DatePrototype != nullptr) date->SetObject("[[Prototype]]", JS.DatePrototype, 0);
    date->SetString("[[Class]]", "Date", 0);
    date->SetBool("[[Extensible]]", true, 0);
    date->SetReal("[[PrimitiveValue]]", time, 0);
    ScriptValue_Free(&result);
    result.obj = date;
    result.flags = 0;
    result.kind = KIND_OBJECT;
}

namespace {

// std::time counts whole seconds, so the milliseconds of the current time are always 0.
double CurrentTime() { return static_cast<double>(std::time(nullptr)) * 1000.0; }

// Argument i as a number (ToNumber: NaN and the infinities are kept, undefined
// reads as NaN). False with an exception pending.
bool NumberArgument(int32_t argc, const ScriptValue* args, int32_t i, double* out) {
    *out = JS_ToNumberValue(&jsnative::Argument(argc, args, i));
    // JS_ToNumberValue returns a plain double, and NaN is a legitimate answer, so the pending flag
    // is what tells failure from success here.
    return !VMRun.ScriptException.pending;
}

// Date.parse of a value: its text through ToString. False with an exception pending.
bool ParseValue(const ScriptValue& value, double* out) {
    ScriptValue text = ScriptValue::Undefined();
    const int answer = JS_ToString(&text, &value);
    // The characters are parsed before text is freed below, and the free happens whatever the
    // conversion answered.
    if (answer == 0) *out = Date_ParseText(ScriptValue_GetString(&text));
    ScriptValue_Free(&text);
    // Answer 1 gets its TypeError raised here. Any other non-zero answer just returns false,
    // relying on the exception already being pending.
    if (answer == 1) {
        JS_ThrowTypeError("NoMessage");
        return false;
    }
    return answer == 0;
}

// The clipped time of year, month and the optional fields from the arguments
// present (date 1, the rest 0 when missing); a year 0 to 99 means 1900 to 1999.
bool FieldsTime(int32_t argc, const ScriptValue* args, double* out) {
    // Defaults in argument order: year, month, date, hours, minutes, seconds, milliseconds. Month
    // counts from 0 and date from 1, so (2020, 0) yields 1577836800000, midnight on 1 January
    // 2020.
    double fields[7] = {0, 0, 1, 0, 0, 0, 0};
    // Arguments past the seventh are never converted. The first failing conversion stops the loop,
    // so later arguments are not converted either.
    for (int32_t i = 0; i < 7 && i < argc; ++i) {
        if (!NumberArgument(argc, args, i, &fields[i])) return false;
    }
    double year = fields[0];
    if (!std::isnan(year)) {
        // The test uses the truncated year: 99.5 becomes 99 and then 1999, while 100 stays the
        // year 100. A NaN year skips this and ends as a NaN time through Date_MakeDay.
        const double whole = std::trunc(year);
        if (whole >= 0 && whole <= 99) year = 1900 + whole;
    }
    *out = Date_TimeClip(Date_MakeDate(Date_MakeDay(year, fields[1], fields[2]),
                                       Date_MakeTime(fields[3], fields[4], fields[5], fields[6])));
    return true;
}

// The time value new Date(args...) holds. False with an exception pending.
bool ConstructTime(int32_t argc, const ScriptValue* args, double* out) {
    // The argument count picks the meaning: none is the current time, one is a text or a time
    // value, two or more are separate fields. Thus a lone 2020 is 2020 milliseconds after the
    // epoch, not a year.
    if (argc <= 0) {
        *out = CurrentTime();
        return true;
    }
    if (argc == 1) {
        // Only a value that is already a string is parsed as a date text; every other kind goes
        // through ToNumber.
        if (args[0].Kind() == KIND_STRING) return ParseValue(args[0], out);
        return NumberArgument(argc, args, 0, out);
    }
    return FieldsTime(argc, args, out);
}

// Result is left as it was when an argument fails to convert, and the pending exception carries
// the failure.
void DateConstruct(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    double t = 0;
    if (!ConstructTime(argc, args, &t)) return;
    JS_NewDateObject(result, t);
}

// Date called as a function: the text of the Date it would make.
void DateCall(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // The arguments are converted just as for new Date, so a failing one raises here too.
    double t = 0;
    if (!ConstructTime(argc, args, &t)) return;
    ScriptValue date = ScriptValue::Undefined();
    JS_NewDateObject(date, t);
    ScriptValue text = ScriptValue::Undefined();
    // On success the struct copy hands the text over to result, so text must not be freed as well.
    // Otherwise result keeps its old value and text is released here. The temporary Date is freed
    // on both paths.
    if (JS_ToString(&text, &date) == 0) {
        ScriptValue_Free(&result);
        result = text;
    } else {
        ScriptValue_Free(&text);
    }
    ScriptValue_Free(&date);
}

// Writes a plain number and makes no Date object.
void DateNow(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_SetReal(&result, CurrentTime());
}

// Shares FieldsTime with the constructor, so defaults, the 1900 rule for short years and clipping
// are the same, but the answer is a number.
void DateUTC(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    double t = 0;
    if (FieldsTime(argc, args, &t)) ScriptValue_SetReal(&result, t);
}

// The argument goes through ToString whatever its kind, unlike in the constructor, where a lone
// number is taken as a time.
void DateParse(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    double t = 0;
    if (ParseValue(jsnative::Argument(argc, args, 0), &t)) ScriptValue_SetReal(&result, t);
}

void DateToISOString(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ZQObjectBase* object = Variable_ObjectOf(self);
    const VariableNode* node = object != nullptr ? object->properties.FindByName("[[PrimitiveValue]]") : nullptr;
    char text[64];
    // The order matters: node is checked for null before its value is read, and the value is known
    // to be a number before it is formatted. Date_FormatISO refuses NaN and times out of range, so
    // an invalid Date ends in the same RangeError as a this without a numeric [[PrimitiveValue]].
    if (node == nullptr || !node->value.IsNumber() ||
        !Date_FormatISO(ScriptValue_NumberOf(&node->value), text, sizeof text)) {
        JS_ThrowRangeError("NoMessage");
        return;
    }
    ScriptValue_SetString(&result, text);
}

}  // namespace

// Builds the prototype, then the constructor, then links the two and publishes the global last,
// when the constructor is complete. JS.ObjectPrototype is read here, so it has to be set
// beforehand for Date.prototype to inherit from it; otherwise the chain ends in null.
void JS_InitDate() {
    ZQObjectBase* prototype = JS_MakeObject();
    JS.DatePrototype = prototype;
    prototype->SetString("[[Class]]", "Date", 0);
    if (JS.ObjectPrototype != nullptr) {
        prototype->SetObject("[[Prototype]]", JS.ObjectPrototype, 0);
    } else {
        prototype->SetNull("[[Prototype]]", 0);
    }
    prototype->SetBool("[[Extensible]]", true, 0);
    // These names are still installed, so a script finds a function under each of them and reaches
    // JS_Unimplemented only on calling it. To implement one, take it out of the list and add it
    // with its own routine, as toISOString is.
    static constexpr const char* kUnimplemented[] = {
        "toString",
        "toDateString",
        "toTimeString",
        "toLocaleString",
        "toLocaleDateString",
        "toLocaleTimeString",
        "valueOf",
        "getTime",
        "getFullYear",
        "getUTCFullYear",
        "getMonth",
        "getUTCMonth",
        "getDate",
        "getUTCDate",
        "getDay",
        "getUTCDay",
        "getHours",
        "getUTCHours",
        "getMinutes",
        "getUTCMinutes",
        "getSeconds",
        "getUTCSeconds",
        "getMilliseconds",
        "getUTCMilliseconds",
        "getTimezoneOffset",
        "setTime",
        "setMilliseconds",
        "setUTCMilliseconds",
        "setSeconds",
        "setUTCSeconds",
        "setMinutes",
        "setUTCMinutes",
        "setHours",
        "setUTCHours",
        "setDate",
        "setUTCDate",
        "setMonth",
        "setUTCMonth",
        "setFullYear",
        "setUTCFullYear",
        "toUTCString",
    };
    for (const char* name : kUnimplemented) jsnative::AddMethod(prototype, name, &JS_Unimplemented, 0);
    jsnative::AddMethod(prototype, "toISOString", &DateToISOString, 0);
    jsnative::AddMethod(prototype, "toJSON", &JS_Unimplemented, 0);

    // A plain call runs DateCall and gives text, while the [[Construct]] slot holds DateConstruct,
    // which gives an object.
    ZQObjectBase* constructor = JS_MakeCppFunction(&DateCall, 7, false);
    constructor->SetPointer("[[Construct]]", RoutinePointer(&DateConstruct), 0);
    jsnative::AddMethod(constructor, "now", &DateNow, 0, 0);
    jsnative::AddMethod(constructor, "UTC", &DateUTC, 7, 0);
    jsnative::AddMethod(constructor, "parse", &DateParse, 0, 0);

    // The link runs both ways: the prototype names its constructor, and the constructor's
    // prototype slot names the prototype.
    prototype->SetObject("constructor", constructor, 0);
    jsnative::SetPrototypeSlot(constructor, prototype, jsnative::kMethodAttributes);
    jsnative::SetGlobal("Date", constructor);
}

// Follows the same order as JS_InitDate and has the same need for JS.ObjectPrototype to be set
// first.
void JS_InitRegExp() {
    ZQObjectBase* prototype = JS_MakeObject();
    JS.RegExpPrototype = prototype;
    prototype->SetString("[[Class]]", "RegExp", 0);
    if (JS.ObjectPrototype != nullptr) {
        prototype->SetObject("[[Prototype]]", JS.ObjectPrototype, 0);
    } else {
        prototype->SetNull("[[Prototype]]", 0);
    }
    prototype->SetBool("[[Extensible]]", true, 0);
    for (const char* name : {"toString", "exec", "test"}) jsnative::AddMethod(prototype, name, &JS_Unimplemented, 0);

    // One routine answers both the plain call and construction, so neither yields a RegExp object.
    ZQObjectBase* constructor = JS_MakeCppFunction(&JS_Unimplemented, 0, false);
    constructor->SetPointer("[[Construct]]", RoutinePointer(&JS_Unimplemented), 0);
    prototype->SetObject("constructor", constructor, 0);
    jsnative::SetPrototypeSlot(constructor, prototype, jsnative::kMethodAttributes);
    jsnative::SetGlobal("RegExp", constructor);
}
