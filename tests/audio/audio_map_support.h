// Shared by the audio tests that read the ds_maps the engine makes (listener data,
// recorder info, the asynchronous events' maps).
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/value/value.h"
#include "data/ds/ds_map.h"

namespace audiotest {

// The real under a key of a live map, or NaN when the map or the key is missing.
inline double MapReal(int32_t map, const char* key) {
    CDS_Map* m = DS_GetMap(map);
    if (m == nullptr) return std::numeric_limits<double>::quiet_NaN();
    ScriptValue k = ScriptValue::Undefined();
    ScriptValue_NewString(&k, key);
    const MapPair* pair = m->Find(&k);
    ScriptValue_Free(&k);
    return pair != nullptr ? pair->value.real : std::numeric_limits<double>::quiet_NaN();
}

// The text under a key, or "<none>".
inline std::string MapText(int32_t map, const char* key) {
    CDS_Map* m = DS_GetMap(map);
    if (m == nullptr) return "<none>";
    ScriptValue k = ScriptValue::Undefined();
    ScriptValue_NewString(&k, key);
    const MapPair* pair = m->Find(&k);
    ScriptValue_Free(&k);
    const char* text = pair != nullptr ? ScriptValue_GetString(&pair->value) : nullptr;
    return text != nullptr ? text : "<none>";
}

inline int32_t MapSize(int32_t map) {
    CDS_Map* m = DS_GetMap(map);
    return m != nullptr ? m->Size() : -1;
}

}  // namespace audiotest
