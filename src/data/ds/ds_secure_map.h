// ds_map_secure_save and ds_map_secure_load: a map written to the save area in a
// form bound to this machine, and read back into a new map.
//
// The secure file format (a machine check text, then the map's JSON in base64)
// needs the JSON front end, which is not built yet: until it is, a save writes
// nothing and a load finds no file. Both answer what they answer on failure, so
// a game sees "not saved" / "not found" and never a map that was not read.
#pragma once

#include <cstdint>

struct ScriptValue;
class CInstance;

// ds_map_secure_save(map, file name): always the real 0.
void F_DsMapSecureSave(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// ds_map_secure_load(file name): the index of a new map, or -1.
void F_DsMapSecureLoad(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
