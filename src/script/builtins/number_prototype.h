// Number called as a function and the methods of Number.prototype (builtin
// signature). `self` is the this object; a missing argument reads as undefined.
//
// Main thread only.
#pragma once

#include <cstdint>

struct ScriptValue;
class CInstance;

// Number(value): ToNumber of argument 0, +0 without one.
void JS_Number(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// toString, toLocaleString and valueOf demand an own "[[Class]]" of "Number";
// toFixed, toExponential and toPrecision read the own "[[PrimitiveValue]]" of any
// object and raise the TypeError "NoMessage" when there is none.
void JS_Number_Prototype_toString(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                  ScriptValue* args);
void JS_Number_Prototype_toLocaleString(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                        ScriptValue* args);
void JS_Number_Prototype_valueOf(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                 ScriptValue* args);
void JS_Number_Prototype_toFixed(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                 ScriptValue* args);
void JS_Number_Prototype_toExponential(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                       ScriptValue* args);
void JS_Number_Prototype_toPrecision(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                     ScriptValue* args);
