#include "data/json/json_convert.h"

#include <json-c/json.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/code/runtime_error.h"
#include "core/value/safe_math.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_helpers.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"

namespace {

// Reals print with six decimals. json-c writes NaN and the infinities as NaN,
// Infinity and -Infinity, which its tokener reads back.
char g_doubleFormat[] = "%lf";

// json-c cuts a number's text at 127 characters: a real whose six-decimal text is
// longer (beyond about 1e120) is written in the shortest exponent form that reads
// back as the same real instead.
constexpr int kSixDecimalRoom = 120;
char g_exponentFormats[][6] = {"%.15g", "%.16g", "%.17g"};

char* DoubleFormat(double d) {
    // Below 1e100 the six-decimal text is at most 108 characters: no need to count.
    if (!std::isfinite(d) || std::fabs(d) < 1e100 || std::snprintf(nullptr, 0, g_doubleFormat, d) <= kSixDecimalRoom) {
        return g_doubleFormat;
    }
    for (char* format : g_exponentFormats) {
        char text[32];
        std::snprintf(text, sizeof text, format, d);
        if (std::strtod(text, nullptr) == d) return format;
    }
    return g_exponentFormats[2];
}

json_object* NewDouble(double d) {
    json_object* value = json_object_new_double(d);
    json_object_set_serializer(value, json_object_double_to_json_string, DoubleFormat(d), nullptr);
    return value;
}

// json-c reads an integer text into 64 bits and saturates one that does not fit.
// Such a text is given a fraction (".0") so that it reads as the nearest real; the
// answer is the text with the fractions added, or empty when nothing needed one.
// Strings and comments (json-c skips /* */ and // comments) are passed over.
std::string WithLongIntegersAsReals(const char* text) {
    std::string out;
    size_t copied = 0;  // text before this offset is in `out` when `out` is used
    const size_t length = std::strlen(text);
    size_t i = 0;
    auto isNumberChar = [](char c) {
        return (c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E';
    };
    while (i < length) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            for (++i; i < length && text[i] != c; ++i) {
                if (text[i] == '\\') ++i;
            }
            ++i;
        } else if (c == '/' && text[i + 1] == '*') {
            const char* end = std::strstr(text + i + 2, "*/");
            i = end != nullptr ? static_cast<size_t>(end - text) + 2 : length;
        } else if (c == '/' && text[i + 1] == '/') {
            while (i < length && text[i] != '\n') ++i;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            size_t end = i;
            while (end < length && isNumberChar(text[end])) ++end;
            const char* first = text + i;
            const char* last = text + end;
            bool wrapped = false;
            if (std::find_if(first + 1, last, [](char d) { return d < '0' || d > '9'; }) == last && end - i > 18) {
                if (c == '-') {
                    int64_t value = 0;
                    wrapped = std::from_chars(first, last, value).ec == std::errc::result_out_of_range;
                } else {
                    uint64_t value = 0;
                    wrapped = std::from_chars(first, last, value).ec == std::errc::result_out_of_range;
                }
            }
            if (wrapped) {
                out.append(text + copied, end - copied);
                out.append(".0");
                copied = end;
            }
            i = end;
        } else {
            ++i;
        }
    }
    if (!out.empty()) out.append(text + copied, length - copied);
    return out;
}

// The containers being encoded, outermost first: a container met again on this
// path holds itself, and the path is never longer than JSON_MAX_DEPTH.
class Encoder {
public:
    json_object* Value(const ScriptValue* value);
    // Each enters its container on the path first; null when it may not.
    json_object* Map(const CDS_Map* map, int32_t index);
    json_object* List(const CDS_List* list, int32_t index);
    json_object* Array(const ScriptValue* arrayValue);

private:
    const void* path_[JSON_MAX_DEPTH] = {};
    int32_t depth_ = 0;

    // Whether the container may be entered; reports why not.
    bool Enter(const void* container, const char* kind, int32_t index);
    void Leave() { --depth_; }
};

bool Encoder::Enter(const void* container, const char* kind, int32_t index) {
    for (int32_t i = 0; i < depth_; ++i) {
        if (path_[i] == container) {
            char message[160];
            if (index >= 0) {
                std::snprintf(message, sizeof message,
                              "json_encode: %s %d is nested inside itself; the cycle is not followed", kind, index);
            } else {
                std::snprintf(message, sizeof message,
                              "json_encode: %s is nested inside itself; the cycle is not followed", kind);
            }
            ReportRuntimeError(message, false);
            return false;
        }
    }
    if (depth_ >= JSON_MAX_DEPTH) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "json_encode: containers nested more than %d deep; the deeper ones are not followed",
                      JSON_MAX_DEPTH);
        ReportRuntimeError(message, false);
        return false;
    }
    path_[depth_++] = container;
    return true;
}

json_object* Encoder::Value(const ScriptValue* value) {
    const uint32_t kind = value->kind;
    if ((kind & (KIND_FLAG_MAP | KIND_FLAG_LIST)) != 0) {
        const int32_t index = Safe_DoubleToInt32(value->real);
        if ((kind & KIND_FLAG_MAP) != 0) {
            const CDS_Map* map = DS.Maps.Get(index);
            return map != nullptr ? Map(map, index) : nullptr;
        }
        const CDS_List* list = DS.Lists.Get(index);
        return list != nullptr ? List(list, index) : nullptr;
    }
    switch (kind) {
        case KIND_REAL:
            return NewDouble(value->real);
        case KIND_STRING: {
            const char* text = ScriptValue_GetString(value);
            return json_object_new_string(text != nullptr ? text : "");
        }
        case KIND_ARRAY:
            return Array(value);
        case KIND_PTR: {
            char text[32];
            std::snprintf(text, sizeof text, "%p", value->ptr);
            return json_object_new_string(text);
        }
        case KIND_UNDEFINED:
            return json_object_new_object();
        default:
            return nullptr;
    }
}

// The text of a map key: a string's text, an exact real truncated to an integer,
// any other key its text form.
void KeyText(const ScriptValue* key, char* scratch, size_t capacity, char** owned, const char** text) {
    *owned = nullptr;
    if (key->kind == KIND_STRING) {
        const char* t = ScriptValue_GetString(key);
        *text = t != nullptr ? t : "";
    } else if (key->kind == KIND_REAL) {
        std::snprintf(scratch, capacity, "%lld", static_cast<long long>(Safe_DoubleToInt64(key->real)));
        *text = scratch;
    } else {
        *owned = ScriptValue_ToNewText(key);
        *text = *owned;
    }
}

json_object* Encoder::Map(const CDS_Map* map, int32_t index) {
    if (!Enter(map, "ds_map", index)) return nullptr;
    json_object* object = json_object_new_object();
    for (const MapPair* pair = map->FindFirst(); pair != nullptr; pair = map->FindNext(&pair->key)) {
        char scratch[32];
        char* owned = nullptr;
        const char* key = nullptr;
        KeyText(&pair->key, scratch, sizeof scratch, &owned, &key);
        json_object_object_add(object, key, Value(&pair->value));
        MEM_FREE(owned);
    }
    Leave();
    return object;
}

json_object* Encoder::List(const CDS_List* list, int32_t index) {
    if (!Enter(list, "ds_list", index)) return nullptr;
    json_object* array = json_object_new_array();
    for (int32_t i = 0; i < list->Size(); ++i) json_object_array_add(array, Value(list->GetItem(i)));
    Leave();
    return array;
}

json_object* Encoder::Array(const ScriptValue* arrayValue) {
    const SharedArray* shared = arrayValue->arr;
    if (shared == nullptr) return json_object_new_array();
    if (!Enter(shared, "an array", -1)) return nullptr;
    json_object* array = json_object_new_array();
    for (int32_t row = 0; row < shared->rowCount; ++row) {
        const SharedArrayRow& r = shared->rows[row];
        for (int32_t i = 0; i < r.length; ++i) json_object_array_add(array, Value(&r.items[i]));
    }
    Leave();
    return array;
}

// A marked real naming a new container.
ScriptValue MarkedIndex(int32_t index, uint32_t mark) {
    ScriptValue v = ScriptValue::Real(static_cast<double>(index));
    v.kind = mark;
    return v;
}

// The value a JSON element becomes inside a container: nested objects and arrays
// as new marked containers, scalars through JSON_ToValue.
void ElementValue(json_object* element, ScriptValue* out) {
    switch (json_object_get_type(element)) {
        case json_type_object:
            *out = MarkedIndex(JSON_NewMap(element), KIND_FLAG_MAP);
            return;
        case json_type_array:
            *out = MarkedIndex(JSON_NewList(element, nullptr), KIND_FLAG_LIST);
            return;
        default:
            JSON_ToValue(element, out);
            return;
    }
}

}  // namespace

json_object* JSON_FromValue(const ScriptValue* value) {
    // Reals and strings need no path of containers.
    switch (value->kind) {
        case KIND_REAL:
            return NewDouble(value->real);
        case KIND_STRING: {
            const char* text = ScriptValue_GetString(value);
            return json_object_new_string(text != nullptr ? text : "");
        }
        default:
            return Encoder().Value(value);
    }
}
json_object* JSON_FromMap(const CDS_Map* map) {
    json_object* object = Encoder().Map(map, -1);
    return object != nullptr ? object : json_object_new_object();
}
json_object* JSON_FromList(const CDS_List* list) {
    json_object* array = Encoder().List(list, -1);
    return array != nullptr ? array : json_object_new_array();
}
json_object* JSON_FromArray(const ScriptValue* arrayValue) {
    json_object* array = Encoder().Array(arrayValue);
    return array != nullptr ? array : json_object_new_array();
}

void JSON_ToValue(json_object* value, ScriptValue* out) {
    ScriptValue_Free(out);
    switch (json_object_get_type(value)) {
        case json_type_boolean:
            ScriptValue_SetReal(out, json_object_get_boolean(value) ? 1.0 : 0.0);
            return;
        case json_type_double:
            ScriptValue_SetReal(out, json_object_get_double(value));
            return;
        case json_type_int: {
            // Integers are read whole: ids and timestamps past 32 bits keep their value
            // up to the precision of a real. json-c keeps those above INT64_MAX unsigned.
            const int64_t signedValue = json_object_get_int64(value);
            const double d = signedValue == INT64_MAX ? static_cast<double>(json_object_get_uint64(value))
                                                      : static_cast<double>(signedValue);
            ScriptValue_SetReal(out, d);
            return;
        }
        case json_type_string:
            ScriptValue_SetString(out, json_object_get_string(value));
            return;
        default:
            return;  // null (and containers, which the callers handle) stay undefined
    }
}

void JSON_ToMap(json_object* object, CDS_Map* map) {
    if (!json_object_is_type(object, json_type_object)) return;
    json_object_object_foreach(object, name, element) {
        if (element == nullptr) continue;  // a null value adds no key
        ScriptValue key = ScriptValue::Undefined();
        ScriptValue_NewString(&key, name);
        ScriptValue value = ScriptValue::Undefined();
        ElementValue(element, &value);
        if (!map->Add(&key, &value)) DS_DestroyNested(&value);
        ScriptValue_Free(&key);
        ScriptValue_Free(&value);
    }
}

int32_t JSON_NewMap(json_object* object) {
    auto* map = new CDS_Map();
    JSON_ToMap(object, map);
    const int32_t index = DS_AllocMapIndex();
    DS.Maps.Store(index, map);
    return index;
}

void JSON_ToList(json_object* value, const char* key, CDS_List* list) {
    json_object* array = value;
    if (key != nullptr && !json_object_object_get_ex(value, key, &array)) return;
    if (!json_object_is_type(array, json_type_array)) return;
    const size_t length = json_object_array_length(array);
    for (size_t i = 0; i < length; ++i) {
        json_object* element = json_object_array_get_idx(array, i);
        ScriptValue item = ScriptValue::Real(0.0);
        if (element != nullptr) {
            ElementValue(element, &item);
            // The element is read: its json-c tree goes now, so a long array of
            // objects is never held whole in both forms at once. The callers only
            // read a parsed tree once, then release it.
            json_object_array_put_idx(array, i, nullptr);
        }
        list->Add(&item);
        ScriptValue_Free(&item);
    }
}

int32_t JSON_NewList(json_object* value, const char* key) {
    auto* list = new CDS_List();
    JSON_ToList(value, key, list);
    const int32_t index = DS_AllocListIndex();
    DS.Lists.Store(index, list);
    return index;
}

json_object* JSON_Parse(const char* text, bool whole) {
    if (text == nullptr) return nullptr;
    const std::string widened = WithLongIntegersAsReals(text);
    if (!widened.empty()) text = widened.c_str();
    // Room for JSON_MAX_DEPTH nested containers (the tokener counts its own levels).
    json_tokener* tokener = json_tokener_new_ex(JSON_MAX_DEPTH + 2);
    if (tokener == nullptr) return nullptr;
    json_object* value = json_tokener_parse_ex(tokener, text, -1);
    bool failed = json_tokener_get_error(tokener) != json_tokener_success;
    if (!failed && whole) {
        // The tokener may count the terminator as read.
        const size_t length = std::strlen(text);
        const size_t parsed = json_tokener_get_parse_end(tokener);
        const char* end = text + (parsed < length ? parsed : length);
        const auto rest = static_cast<int32_t>(text + length - end);
        failed = Text_SkipSpaces(end, 1, rest) != end + rest;
    }
    if (failed) {
        json_object_put(value);
        value = nullptr;
    }
    json_tokener_free(tokener);
    return value;
}

char* JSON_EncodeMap(int32_t mapIndex) {
    const CDS_Map* map = DS.Maps.Get(mapIndex);
    if (map == nullptr) return nullptr;
    json_object* object = Encoder().Map(map, mapIndex);
    char* text = String_Dup(json_object_to_json_string(object));
    json_object_put(object);
    return text;
}

int32_t JSON_DecodeToMap(const char* text, int32_t mapIndex) {
    json_object* object = JSON_Parse(text);
    int32_t answer = -1;
    if (json_object_is_type(object, json_type_object)) {
        if (mapIndex < 0) {
            answer = JSON_NewMap(object);
        } else if (CDS_Map* map = DS.Maps.Get(mapIndex)) {
            JSON_ToMap(object, map);
        }
    }
    json_object_put(object);
    return answer;
}

const char* Text_SkipSpaces(const char* start, int32_t step, int32_t count) {
    const char* p = start;
    for (int32_t i = 0; i < count; ++i, p += step) {
        const char c = *p;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\v' && c != '\f') return p;
    }
    return p;
}
