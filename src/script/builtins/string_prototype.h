// String objects, the String constructor and String.prototype. A String object
// keeps its text under "[[PrimitiveValue]]", a UTF-16 copy of it under
// "[[PrimitiveValue_UTF16]]" (owned by the value) and one enumerable placeholder
// per code unit ("0", "1", ...); its own-property hook answers the characters.
//
// Positions of charAt, charCodeAt, indexOf, lastIndexOf, slice, substring and the
// index properties count UTF-16 code units; replace and split search the UTF-8
// bytes; the case mappings and trim work on code points.
//
// Main thread only.
#pragma once

#include <cstdint>

struct ScriptValue;
struct ZQObjectBase;
class CInstance;

// The String objects' [[GetOwnProperty]]: a property of the list (or a value slot)
// that is not undefined, else an index name below the UTF-16 length reads as its
// one-character text (enumerable, not writable), an index at or past the end as
// undefined; any other name is not an own property.
void JS_StringGetOwnProperty(ZQObjectBase* object, ScriptValue* out, const char* name);

// String called as a function and String.fromCharCode (builtin signature).
void JS_String(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_String_fromCharCode(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// String.prototype's methods (builtin signature); `self` is the this object.
void JS_String_Prototype_toString(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                  ScriptValue* args);
void JS_String_Prototype_charAt(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                ScriptValue* args);
void JS_String_Prototype_charCodeAt(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                    ScriptValue* args);
void JS_String_Prototype_concat(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                ScriptValue* args);
void JS_String_Prototype_indexOf(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                 ScriptValue* args);
void JS_String_Prototype_lastIndexOf(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                     ScriptValue* args);
void JS_String_Prototype_localeCompare(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                       ScriptValue* args);
void JS_String_Prototype_replace(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                 ScriptValue* args);
void JS_String_Prototype_slice(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_String_Prototype_split(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
void JS_String_Prototype_substring(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                   ScriptValue* args);
void JS_String_Prototype_toLowerCase(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                     ScriptValue* args);
void JS_String_Prototype_toUpperCase(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc,
                                     ScriptValue* args);
void JS_String_Prototype_trim(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
