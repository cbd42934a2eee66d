// Conversions between the script containers and JSON text, over json-c.
//
// Objects correspond to ds_maps and arrays to ds_lists through the nesting marks
// (KIND_FLAG_MAP, KIND_FLAG_LIST). The text written is json-c's spaced form with
// reals printed with six decimals ("{ \"a\": 1.000000 }"), those beyond about 1e120
// in the shortest exponent form that reads back as the same real; the secure map
// files store that text, so it must stay as it is.
//
// Both directions are bounded: the encoder follows at most JSON_MAX_DEPTH nested
// containers and never follows a container into itself (a map or list that holds
// itself through its marks), and the parser accepts at most JSON_MAX_DEPTH levels,
// so whatever the encoder writes the parser reads back. Main thread only.
#pragma once

#include <cstdint>

struct json_object;
struct ScriptValue;
class CDS_Map;
class CDS_List;

// The deepest nesting either direction follows.
constexpr int32_t JSON_MAX_DEPTH = 512;

// Encoding: each answers a new json-c value the caller releases (json_object_put).
// A nested mark naming a live container of its kind becomes that container; a
// dead mark, a container already being encoded further up (a cycle) or one past
// JSON_MAX_DEPTH becomes null, the last two with a non-fatal runtime error.
// Reals are doubles, strings strings, script arrays flat arrays (row after row),
// pointers their "%p" text, undefined an empty object, every other kind null.
json_object* JSON_FromValue(const ScriptValue* value);
json_object* JSON_FromMap(const CDS_Map* map);
json_object* JSON_FromList(const CDS_List* list);
json_object* JSON_FromArray(const ScriptValue* arrayValue);

// Decoding of a scalar into `out` (released first): null gives undefined, a
// boolean the real 1 or 0, a number a real (integers are read in 64 bits and
// then converted; one beyond 64 bits reads as the nearest real), a string a copy of its text (cut at a zero byte).
void JSON_ToValue(json_object* value, ScriptValue* out);
// Adds the object's entries to the map in the object's order, skipping null
// values: objects become new nested maps, arrays new nested lists. A key already
// in the map keeps its value (a nested container made for the refused entry is
// destroyed again).
void JSON_ToMap(json_object* object, CDS_Map* map);
// The index of a new map filled by JSON_ToMap.
int32_t JSON_NewMap(json_object* object);
// Appends the elements of the array (the value itself, or its entry named key
// when key is given) to the list: null gives the real 0, arrays and objects new
// nested lists and maps. Nothing when there is no array. Each element read is
// released from the array (left null), so the tree is only fit for its release.
void JSON_ToList(json_object* value, const char* key, CDS_List* list);
// The index of a new list filled by JSON_ToList.
int32_t JSON_NewList(json_object* value, const char* key);

// The parsed value of the text (json-c's tokener, JSON_MAX_DEPTH levels), or
// null when it does not parse. As json-c's own parse, text after the first value
// is ignored unless `whole` is set, when only white space may follow it. The
// caller releases the value.
json_object* JSON_Parse(const char* text, bool whole = false);

// A new MemoryManager text holding the map's JSON text, or null when the index
// names no map. The caller frees it.
char* JSON_EncodeMap(int32_t mapIndex);
// Parses the text unchanged. -1 when it is not a JSON object; with a negative
// index the index of a new map; otherwise the entries are added to the live map
// at that index (nothing for a dead index) and the answer is -1.
int32_t JSON_DecodeToMap(const char* text, int32_t mapIndex);

// The first position from `start`, stepping by `step` (+1 or -1) at most `count`
// times, that does not hold white space (blank, tab, CR, LF, vertical tab, form
// feed); the position after the last step when all of them do.
const char* Text_SkipSpaces(const char* start, int32_t step, int32_t count);
