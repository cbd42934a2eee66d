// The conversions of script values (ToPrimitive, ToBoolean, ToInteger, ToInt32,
// ToUint32, ToString, ToObject) and typeof. ToNumber and its text grammar are
// core's (core/value/js_to_number.h); this library gives it the object branch.
//
// Conversions that can run script code answer 0 done, 1 failed (the caller raises
// its own TypeError), 2 a script exception is pending. `out` belongs to the caller,
// which releases it.
#pragma once

#include <cstdint>

#include "core/value/value.h"

struct ZQObjectBase;
class CInstance;

// Hints: KIND_STRING the string order, KIND_REAL, KIND_INT32, KIND_INT64 the number
// order, anything else (KIND_UNDEFINED) none.
int F_JS_ToPrimitive(ScriptValue* out, const ScriptValue* value, uint32_t hint);
// [[DefaultValue]]: valueOf and toString in the hint's order (no hint: toString
// first on a Date, valueOf first elsewhere); 1 when neither gives a primitive.
int JS_Object_DefaultValue(ZQObjectBase* object, ScriptValue* out, uint32_t hint);
// Real, string, undefined, int32, int64, null or bool.
bool JS_IsPrimitive(const ScriptValue* value);
bool JS_ToBoolean(const ScriptValue* value);
// ToNumber's result as a real without the answer (NaN when it fails).
double JS_ToNumberValue(const ScriptValue* value);
// Sign times floor(|x|) of ToNumber; NaN 0; infinities and zeros (-0 too) unchanged.
double JS_ToInteger(const ScriptValue* value);
// Real results: ToNumber's failure is passed on.
int JS_ToInt32(ScriptValue* out, const ScriptValue* value);
int JS_ToUint32(ScriptValue* out, const ScriptValue* value);
// The plain conversions of a real.
int32_t JS_DoubleToInt32(double x);
uint32_t JS_DoubleToUint32(double x);
// A string value.
int JS_ToString(ScriptValue* out, const ScriptValue* value);
// The wrapper object of a primitive, or the object itself; 1 for undefined, null
// and the kinds that have no object.
int F_JS_ToObject(ScriptValue* out, const ScriptValue* value);
// The Object constructor's form: also 1 for undefined and null.
int JS_ToObjectChecked(ScriptValue* out, CInstance* self, CInstance* other, int32_t argc, const ScriptValue* value);
// An object is copied; every other value answers 1 (numbers and strings are
// reported on the console).
int JS_ToObjectBasic(ScriptValue* out, const ScriptValue* value);

// Wrapper objects (builtin signature).
void JS_NewBooleanObject(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_NewNumberObject(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_NewStringObject(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// Boolean called as a function, isNaN and isFinite (builtin signature).
void JS_Boolean(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_isNaN(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_isFinite(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// An object with an own "[[Call_Script]]" or "[[Call_Cpp]]".
bool JS_IsCallable(const ScriptValue* value);
// The typeof text as a string value.
void JS_TypeOf(ScriptValue* result, const ScriptValue* value);

// The value of a digit character below the radix (either case), else -1.
int32_t Radix_DigitValue(int32_t character, int32_t radix);
bool Radix_IsDigit(int32_t character, int32_t radix);
// The exponent bits of a real (high word & 0x7FF00000), plus 1 when all are ones:
// its low byte is 1 exactly for NaN and the infinities.
uint32_t Double_ExponentBits(double value);

// The lower layers' reach into the object model, installed by the runner.
// ToPrimitive with the number hint.
int JS_ToPrimitiveNumberHook(ScriptValue* out, const ScriptValue* object);
// The text of an object's callable "toString" for the value text form.
bool JS_ObjectTextHook(ZQObjectBase* object, uint64_t passStart, uint64_t counter, ScriptValue* out);
// Drops the visit stamps of the last text pass (they name objects of a game that
// is gone) and the table's memory.
void JS_ForgetTextVisits();
// The accessor getter and setter calls of scope-chain variables.
bool JS_AccessorGetHook(ZQObjectBase* accessor, ZQObjectBase* self, ScriptValue* out);
bool JS_AccessorSetHook(ZQObjectBase* accessor, ZQObjectBase* self, const ScriptValue* value);
