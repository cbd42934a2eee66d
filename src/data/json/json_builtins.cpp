// json_encode and json_decode.
#include <json-c/json.h>

#include <cstdio>
#include <cstring>

#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "data/file/file_functions.h"
#include "data/json/json_convert.h"

namespace {

// A new map holding the text, unparsed, as the string under "default".
int32_t MapOfText(const char* text) {
    json_object* object = json_object_new_object();
    json_object_object_add(object, "default", json_object_new_string(text));
    const int32_t index = JSON_NewMap(object);
    json_object_put(object);
    return index;
}

}  // namespace

void F_JsonEncode(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_SetString(&result, "");
    if (argc < 1) return;
    char* text = JSON_EncodeMap(ZQGI32(args, 0));
    if (text == nullptr) return;
    ScriptValue_AdoptString(&result, text, static_cast<int32_t>(std::strlen(text)));
}

// A text that is a JSON object decodes to its map; an array lands as a nested list
// under "default"; any other text, and a text that does not parse, is kept whole
// as the string under "default". A number is first written as "%.2f" text.
void F_JsonDecode(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_SetReal(&result, -1);
    if (argc < 1) return;
    char number[64];
    const char* text = nullptr;
    if (args[0].Kind() == KIND_STRING) {
        text = ScriptValue_GetString(&args[0]);
        if (text == nullptr) text = "";
    } else {
        std::snprintf(number, sizeof number, "%.2f", ZQGR(args, 0));
        ScriptValue_SetReal(&result, MapOfText(number));
        return;
    }
    const auto length = static_cast<int32_t>(std::strlen(text));
    const char* first = Text_SkipSpaces(text, 1, length);
    bool object = false;
    bool array = false;
    if (first < text + length) {  // not all white space: the last such character exists
        const char* last = Text_SkipSpaces(text + length - 1, -1, length);
        object = *first == '{' && *last == '}';
        array = *first == '[' && *last == ']';
    }
    if (!object && !array) {
        ScriptValue_SetReal(&result, MapOfText(text));
        return;
    }
    // An array must be the whole text, as it would be inside the object that holds
    // it; text after it (which could add keys beside "default") keeps the text whole.
    json_object* value = JSON_Parse(text, array);
    if (value == nullptr) {
        ScriptValue_SetReal(&result, MapOfText(text));
        return;
    }
    int32_t index;
    if (object && json_object_is_type(value, json_type_object)) {
        index = JSON_NewMap(value);
    } else if (array && json_object_is_type(value, json_type_array)) {
        json_object* holder = json_object_new_object();
        json_object_object_add(holder, "default", json_object_get(value));
        index = JSON_NewMap(holder);
        json_object_put(holder);
    } else {
        index = MapOfText(text);
    }
    json_object_put(value);
    ScriptValue_SetReal(&result, index);
}
