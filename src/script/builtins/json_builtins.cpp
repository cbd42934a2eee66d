#include "script/builtins/json_builtins.h"

#include <json-c/json.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "data/json/json_convert.h"
#include "script/builtins/js_builtins.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_error.h"
#include "script/js_forin.h"
#include "script/js_object.h"

namespace {

constexpr uint32_t kMemberAttributes = PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE;

// Names longer than two characters that begin "[[" are the object model's own.
bool IsInternalName(const char* name) { return name[0] == '[' && name[1] == '[' && name[2] != '\0'; }

void SetObjectValue(ScriptValue* out, ZQObjectBase* object) {
    ScriptValue_Free(out);
    out->obj = object;
    out->flags = 0;
    out->kind = KIND_OBJECT;
}

// A member's value: nested objects convert in turn, arrays give 0, the scalars go
// through the JSON scalar conversion.
void MemberValue(json_object* value, ScriptValue* out) {
    switch (json_object_get_type(value)) {
        case json_type_object:
            JSON_ToScriptObject(value, out);
            return;
        case json_type_array:
            ScriptValue_SetReal(out, 0.0);
            return;
        default:
            JSON_ToValue(value, out);
            return;
    }
}

}  // namespace

void JSON_ToScriptObject(json_object* object, ScriptValue* out) {
    ZQObjectBase* target = JS_MakeObject();
    SetObjectValue(out, target);
    if (!json_object_is_type(object, json_type_object)) return;
    json_object_object_foreach(object, name, member) {
        if (member == nullptr || IsInternalName(name)) continue;
        ScriptValue value = ScriptValue::Undefined();
        MemberValue(member, &value);
        const int32_t slot = Variable_FindInstanceName(name);
        if (slot >= 0 && slot < target->slotCount) {
            target->SetValue(name, &value, kMemberAttributes);
            ScriptValue_Free(&value);
            continue;
        }
        // json-c's names are distinct texts and the new object holds only internal
        // names, which were left out above: each member is a new node of the
        // property list, linked without a search of its bucket.
        VariableNode* node = CVariableList::AllocNodeByHashedName(name, CVariableList::HashName(name));
        node->value = value;
        node->value.flags = kMemberAttributes;
        target->properties->InsertNode(node);
    }
}

void JS_JSONParse(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    const ScriptValue missing = ScriptValue::Undefined();
    ScriptValue text = ScriptValue::Undefined();
    const int answer = JS_ToString(&text, argc > 0 ? &args[0] : &missing);
    if (answer != 0) {
        if (answer == 1) JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
        ScriptValue_Free(&text);
        return;
    }
    const char* s = ScriptValue_GetString(&text);
    if (s == nullptr) s = "";
    const size_t length = std::strlen(s);
    // As deep as json_decode reads (the tokener counts its own levels).
    json_tokener* tokener = json_tokener_new_ex(JSON_MAX_DEPTH + 2);
    json_object* parsed = nullptr;
    json_tokener_error error = json_tokener_error_parse_eof;  // no tokener, or a text too long for it
    size_t offset = length;
    if (tokener != nullptr && length < static_cast<size_t>(INT32_MAX)) {
        // The terminator is given too: it ends a number or literal at the end of
        // the text, which the tokener would otherwise wait to see continued.
        parsed = json_tokener_parse_ex(tokener, s, static_cast<int>(length + 1));
        error = json_tokener_get_error(tokener);
        offset = json_tokener_get_parse_end(tokener);
    }
    if (tokener != nullptr) json_tokener_free(tokener);
    if (error != json_tokener_error_depth && offset < length) {
        char message[96];
        std::snprintf(message, sizeof message, "JSON.parse - unexpected non-whitespace character at pos %zu of input",
                      offset);
        json_object_put(parsed);
        ScriptValue_Free(&text);
        JS_ThrowSyntaxError(message);
        return;
    }
    ScriptValue_Free(&text);
    if (error != json_tokener_success) {
        json_object_put(parsed);
        JS_ThrowSyntaxError("JSON.parse - error parsing input data");
        return;
    }
    MemberValue(parsed, &result);
    json_object_put(parsed);
}

void JS_JSONStringify(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    if (argc < 1 || args[0].Kind() != KIND_OBJECT || args[0].obj == nullptr) {
        ScriptValue_Free(&result);
        result = ScriptValue::Undefined();
        return;
    }
    ZQObjectBase* object = args[0].obj;
    // With the default property hook, the value the walk found is the one a
    // look-up would answer; other hooks (element stores) are asked by name.
    ScriptValue hook = ScriptValue::Unset();
    JS_Object_Get(object, &hook, "[[GetOwnProperty]]");
    const bool walkValues =
        hook.Kind() == KIND_PTR && hook.ptr == reinterpret_cast<void*>(&JS_GetOwnPropertyDefault);
    json_object* json = json_object_new_object();
    // The names stay alive until the text is written, so json-c keeps them
    // without copies; the walk lists each name once.
    std::vector<ScriptValue> keys;
    ForInIterator names(object, PROP_ENUMERABLE);
    ScriptValue name = ScriptValue::Undefined();
    ScriptValue value = ScriptValue::Unset();
    while (names.Next(&name, &value)) {
        keys.push_back(name);
        name = ScriptValue::Undefined();
        const char* key = ScriptValue_GetString(&keys.back());
        if (key == nullptr) continue;
        if (!walkValues) JS_Object_Get(object, &value, key);
        json_object_object_add_ex(json, key, JSON_FromValue(&value),
                                  JSON_C_OBJECT_ADD_KEY_IS_NEW | JSON_C_OBJECT_KEY_IS_CONSTANT);
    }
    size_t length = 0;
    const char* text = json_object_to_json_string_length(json, JSON_C_TO_STRING_SPACED, &length);
    if (text != nullptr && length < static_cast<size_t>(INT32_MAX)) {
        char* block = static_cast<char*>(MEM_ALLOC(length + 1));
        std::memcpy(block, text, length + 1);
        ScriptValue_AdoptString(&result, block, static_cast<int32_t>(length));
    } else {
        ScriptValue_SetString(&result, "");
    }
    json_object_put(json);
    for (ScriptValue& key : keys) ScriptValue_Free(&key);
}

void JS_InitJSON() {
    ZQObjectBase* json = JS_MakeObject();
    json->SetObject("parse", JS_MakeCppFunction(&JS_JSONParse, 0, false), PROP_CONFIGURABLE | PROP_WRITABLE);
    json->SetObject("stringify", JS_MakeCppFunction(&JS_JSONStringify, 0, false), PROP_CONFIGURABLE | PROP_WRITABLE);
    if (Variable_GlobalObject != nullptr) Variable_GlobalObject->SetObject("JSON", json, 0);
}
