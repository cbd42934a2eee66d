// ds_map_secure_save and ds_map_secure_load: a map written to the save area in a
// form bound to this machine, and read back into a new map.
//
// The file is an 80-character check text, then the map's JSON text with its zero
// byte in base64 (no line breaks). The check text is five groups of 16 lowercase
// hex digits, group i being word i of SHA-1(A) and word i of SHA-1(B) as "%08x"
// each, where B is a three-digit number made from one character of this program's
// machine id (OS_GetMachineGuid: a keyed hash of the machine's id, never the id
// itself) and A is that id with B inserted at that character. A file from another
// machine, or with any check character changed, does not load.
#pragma once

#include <cstdint>

struct ScriptValue;
class CInstance;

constexpr int32_t SECURE_CHECK_LENGTH = 80;

// The check text of this machine: a new MemoryManager text of 80 characters that
// the caller frees.
char* SecureSave_MakeCheckText();
// True when the first 80 bytes of `head` (zero-terminated) equal this machine's
// check text.
bool SecureSave_CheckText(const char* head);

// The bytes of the file SecureSave_WriteMap writes, as a new MemoryManager block
// (size in *sizeOut; the caller frees it), or null when the map is too large.
char* SecureSave_EncodeMap(int32_t mapIndex, int32_t* sizeOut);
// Writes the map (a dead index writes "{ }") to the file in the save area; false
// when the file could not be written.
bool SecureSave_WriteMap(int32_t mapIndex, const char* fileName);
// The index of a new map read from the file in the save area, or -1 when there is
// no such file, its check text is not this machine's or its text is not a JSON
// object.
int32_t SecureSave_ReadMap(const char* fileName);

// ds_map_secure_save(map, file name): always the real 0.
void F_DsMapSecureSave(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
// ds_map_secure_load(file name): the index of a new map, or -1.
void F_DsMapSecureLoad(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args);
