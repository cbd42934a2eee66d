/*
 * Answers for an empty sound table: the queries, Replace and Delete all follow the null from
 * Sound_Data, and Add refuses with -1.
 */
#include "audio/legacy_sound.h"

CSound* Sound_Data(int32_t) { return nullptr; }
bool Sound_Exists(int32_t index) { return Sound_Data(index) != nullptr; }
const char* Sound_Name(int32_t index) { return Sound_Exists(index) ? "" : "<undefined>"; }
int32_t Sound_Add(const char*, int32_t, bool) { return -1; }
bool Sound_Replace(int32_t index, const char*, int32_t, bool) { return Sound_Exists(index); }
bool Sound_Delete(int32_t index) { return Sound_Exists(index); }
