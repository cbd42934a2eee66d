// The highscore table: ten entries, position 1 (best) to 10, each a name (UTF-8, or
// none) and a score, kept between runs in "hiscore.dat" in the save area. Main
// thread only.
//
// "hiscore.dat", little-endian: the tag "HISC", a uint32 total length of the file,
// then the ten entries from position 1, each a uint32 name length n (0: no name),
// the n bytes of the name, 0xF0 bytes up to a multiple of 4, and an int32 score.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

constexpr int32_t HIGHSCORE_ENTRIES = 10;
// The longest name the file holds; the writer cuts longer names (at a character).
constexpr int32_t HIGHSCORE_NAME_MAX = 256;
constexpr const char* HIGHSCORE_FILE = "hiscore.dat";

// Every entry := (the default name, 0) (start-up).
void Highscore_Init();
// Reads "hiscore.dat" from the save area when it is there: the HighscoreLoad
// family's registrar, at start-up after Highscore_Init.
void Highscore_Load();
// Writes "hiscore.dat" when the table changed (shut-down).
void Highscore_Save();
// Frees the names and the texts the builtins set: the table and its settings are
// back to where a process starts (every entry without a name, score 0).
void Highscore_Free();
// Every entry := (the default name, 0); the changed flag is left alone.
void Highscore_Clear();
// Position 1..10 := (a copy of the name, an empty text for none; score).
void Highscore_SetEntry(int32_t position, const char* name, int32_t score);
// Inserts the entry above the first one with a lower score (an equal score stays
// above it); the tenth drops out. Nothing when no score is lower. Marks the table changed.
void Highscore_Add(const char* name, int32_t score);
// Position 1..10; 0 and null (no name) outside.
int32_t Highscore_Value(int32_t position);
const char* Highscore_Name(int32_t position);
bool Highscore_Changed();

// The file's form of the table, as a new MemoryManager block (the caller frees it).
uint8_t* Highscore_WriteData(int32_t* size);
// Reads the file's bytes: used only when they start with the tag and the stored
// length is at most their size; then entry by entry as long as each fits in full
// (a name longer than HIGHSCORE_NAME_MAX, or one that does not fit, stops the
// reading there and leaves that entry and the later ones as they were). The
// changed flag is cleared, whatever the bytes were.
void Highscore_ReadData(const uint8_t* data, int32_t size);

// The table's builtins but draw_highscore, which the drawing layer adds where it
// belongs: the interaction group's registrar adds these rows after input's, then
// the registrar installed here (nothing while none is).
extern const BuiltinFunctionDef kHighscoreFunctions[];
extern const int32_t kHighscoreFunctionCount;
void Highscore_SetDrawRegistrar(void (*registrar)());
void Highscore_RegisterFunctions();
