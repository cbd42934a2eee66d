#include "script/builtins/json_object.h"

#include <json-c/json.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

// The text of JSON.stringify, written straight into one growing block in the form
// json-c gives the same values (its spaced object text): strings escaped as json-c
// escapes them, reals below 1e100 with six decimals. Everything else (containers,
// the rare reals) goes through the json_encode conversion and json-c's own writer.
class JsonTextWriter {
public:
    JsonTextWriter() = default;
    ~JsonTextWriter() { MEM_FREE(text_); }
    JsonTextWriter(const JsonTextWriter&) = delete;
    JsonTextWriter& operator=(const JsonTextWriter&) = delete;

    int64_t Length() const { return length_; }

    // The text, terminated, as a block the caller owns.
    char* Release() {
        Reserve(1);
        text_[length_] = '\0';
        char* block = text_;
        text_ = nullptr;
        length_ = capacity_ = 0;
        return block;
    }

    void Append(const char* bytes, size_t n) {
        Reserve(n);
        std::memcpy(text_ + length_, bytes, n);
        length_ += static_cast<int64_t>(n);
    }

    // json-c's escaping: the quote, backslash and slash and the five control
    // characters with short forms get a backslash, other bytes below 0x20 become
    // \u00xx, everything else is copied as it is.
    void AppendEscaped(const char* s, size_t n) {
        static constexpr char kHex[] = "0123456789abcdef";
        size_t start = 0;
        for (size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
            if (i > start) Append(s + start, i - start);
            start = i + 1;
            char escaped[6] = {'\\', 0, 0, 0, 0, 0};
            size_t length = 2;
            switch (c) {
                case '\b':
                    escaped[1] = 'b';
                    break;
                case '\n':
                    escaped[1] = 'n';
                    break;
                case '\r':
                    escaped[1] = 'r';
                    break;
                case '\t':
                    escaped[1] = 't';
                    break;
                case '\f':
                    escaped[1] = 'f';
                    break;
                case '"':
                case '\\':
                case '/':
                    escaped[1] = static_cast<char>(c);
                    break;
                default:
                    escaped[1] = 'u';
                    escaped[2] = '0';
                    escaped[3] = '0';
                    escaped[4] = kHex[c >> 4];
                    escaped[5] = kHex[c & 0xF];
                    length = 6;
                    break;
            }
            Append(escaped, length);
        }
        if (n > start) Append(s + start, n - start);
    }

    void AppendValue(const ScriptValue* value) {
        if (value->kind == KIND_REAL && std::isfinite(value->real) && std::fabs(value->real) < 1e100) {
            // Exactly what "%lf" prints, without the format parsing.
            char digits[128];
            const std::to_chars_result written =
                std::to_chars(digits, digits + sizeof digits, value->real, std::chars_format::fixed, 6);
            Append(digits, static_cast<size_t>(written.ptr - digits));
            return;
        }
        if (value->kind == KIND_STRING) {
            const char* s = ScriptValue_GetString(value);
            Append("\"", 1);
            if (s != nullptr) AppendEscaped(s, std::strlen(s));
            Append("\"", 1);
            return;
        }
        if (value->kind == KIND_UNDEFINED) {
            Append("{ }", 3);
            return;
        }
        json_object* json = JSON_FromValue(value);
        if (json == nullptr) {
            Append("null", 4);
            return;
        }
        size_t length = 0;
        const char* text = json_object_to_json_string_length(json, JSON_C_TO_STRING_SPACED, &length);
        if (text != nullptr) Append(text, length);
        json_object_put(json);
    }

private:
    char* text_ = nullptr;
    int64_t length_ = 0;
    int64_t capacity_ = 0;

    void Reserve(size_t n) {
        if (length_ + static_cast<int64_t>(n) <= capacity_) return;
        int64_t grown = capacity_ < 256 ? 256 : capacity_ * 2;
        while (grown < length_ + static_cast<int64_t>(n)) grown *= 2;
        text_ = static_cast<char*>(MEM_REALLOC(text_, static_cast<size_t>(grown)));
        capacity_ = grown;
    }
};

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
    const bool walkValues = hook.Kind() == KIND_PTR && hook.ptr == reinterpret_cast<void*>(&JS_GetOwnPropertyDefault);
    // The text is written as the walk goes, in json-c's spaced form of an object.
    JsonTextWriter out;
    out.Append("{", 1);
    bool first = true;
    ForInIterator names(object, PROP_ENUMERABLE);
    ScriptValue name = ScriptValue::Undefined();
    ScriptValue value = ScriptValue::Unset();
    while (names.Next(&name, &value)) {
        const char* key = ScriptValue_GetString(&name);
        if (key == nullptr) continue;
        ScriptValue looked = ScriptValue::Unset();
        if (!walkValues) JS_Object_Get(object, &looked, key);
        out.Append(first ? " \"" : ", \"", first ? 2 : 3);
        first = false;
        out.AppendEscaped(key, std::strlen(key));
        out.Append("\": ", 3);
        out.AppendValue(walkValues ? &value : &looked);
    }
    ScriptValue_Free(&name);
    out.Append(" }", 2);
    const int64_t length = out.Length();
    if (length < INT32_MAX) {
        ScriptValue_AdoptString(&result, out.Release(), static_cast<int32_t>(length));
    } else {
        ScriptValue_SetString(&result, "");
    }
}

void JS_InitJSON() {
    ZQObjectBase* json = JS_MakeObject();
    json->SetObject("parse", JS_MakeCppFunction(&JS_JSONParse, 0, false), PROP_CONFIGURABLE | PROP_WRITABLE);
    json->SetObject("stringify", JS_MakeCppFunction(&JS_JSONStringify, 0, false), PROP_CONFIGURABLE | PROP_WRITABLE);
    if (Variable.GlobalObject != nullptr) Variable.GlobalObject->SetObject("JSON", json, 0);
}
