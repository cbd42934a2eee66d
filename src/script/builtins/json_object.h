// The JSON object's two functions and the conversion of parsed JSON objects into
// script objects, over json-c.
//
// Main thread only.
#pragma once

#include <cstdint>

struct json_object;
struct ScriptValue;
class CInstance;

// JSON.parse(text): the text of argument 0 through json-c's tokener. A text that
// goes on after its first value, or that the tokener rejects at a character,
// raises the SyntaxError "JSON.parse - unexpected non-whitespace character at pos
// N of input" (N the tokener's byte offset); a text that ends before its value is
// complete, or nests deeper than the tokener follows, raises "JSON.parse - error
// parsing input data". An object becomes a script object (JSON_ToScriptObject);
// any other top-level value is converted as a member would be (null undefined,
// booleans 0 or 1, an array 0).
void JS_JSONParse(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// JSON.stringify(object): json-c's text of a JSON object holding the object's own
// enumerable properties in for-in order, each value read without calling getters
// and converted as json_encode converts it (reals and strings as they are,
// undefined an empty object, objects and booleans null). Anything but an object
// gives undefined.
void JS_JSONStringify(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);

// `out` (released first) becomes a new plain object holding the members of the
// JSON object in json-c's order, each with attributes 7: null members are left
// out, booleans become the reals 0 and 1, numbers reals, strings strings, objects
// nested script objects and arrays the real 0. Members whose names are internal
// ("[[...]]") are left out: a text never reaches an object's internal properties.
void JSON_ToScriptObject(json_object* object, ScriptValue* out);
