// The protected INI save ("qra.sci"): between saves the file holds one line, the
// one-entry map text whose entry is the INI text under the game's fixed key. While
// it is open the INI text lives in a work file beside it (the path + ".open"), so
// the wrapped file itself is only ever replaced whole, by a rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game_tables.h"
#include "qsl.h"

namespace protected_ini {

// The key the INI text is wrapped under (the inventory's `save_key`).
inline constexpr const char* kKey = game::SAVE_KEY;

// Whether the line is exactly one wrapped text entry: "3:" key ":" value, each an
// even count of upper-case hexadecimal digits (a file cut short or altered is not).
bool WellFormedLine(const char* line);

// Whether an INI text is whole: every line, the last one included, ends with CR LF
// and is empty, a section header "[name]" or a key line key="value", and at least
// one section header is there. A text cut inside a line, or with a line that is
// none of these, is damaged, never partly read.
bool CompleteIni(const char* text, size_t length);

// Whether a whole INI text holds the sections every save of the game has: STAGE1 to
// STAGE6, STATS and MISC (a ship section may be missing: such a ship takes its
// defaults). A text cut at a line end lacks one of them, whatever the order the
// writer chose, since those sections come first or last.
bool HoldsSaveSections(const char* text);

// Unwrap's reason for a file that unwraps to an empty text: an INI without values,
// which holds no progress (what a save before any was made could leave).
inline constexpr const char* kNoValues = "it holds no values";

// The INI text the wrapped file at `path` holds; undefined when the file is absent,
// its line does not unwrap under the key, or the text is not whole (CompleteIni).
// `why`, when given, is set to the reason for an undefined answer.
qsl::Value Unwrap(qsl::Frame& frame, const qsl::Value& path, const char** why = nullptr);

// True when the value is defined (a text Unwrap found).
inline bool Found(const qsl::Value& text) { return (text.raw()->kind & KIND_MASK) == KIND_STRING; }

// ---- Which save is newer -------------------------------------------------------

// Where each file keeps the number of the save that wrote it: a key of its own
// section in the INI text, a key of the tree's root in the map file. A file without
// it counts as the oldest (0).
inline constexpr const char* kSciCountSection = "SAVE";
inline constexpr const char* kSciCountKey = "count";
inline constexpr const char* kDatCountKey = "save_count";

// A save number is a whole number from 1 to 2^52, kept as an integer and written as
// its integer text in both files (a text under the map file's key too: its reals
// are written with six decimals). Every such number is exact in a real, so no
// reader can round two of them together.
inline constexpr int64_t kMaxSaveCount = int64_t{1} << 52;

// What a file says of its save number.
struct SaveNumber {
    bool present = false;  // the file has the key
    int64_t value = 0;     // the number; 0 (the oldest) when absent or not valid
    std::string shown;     // the value as the file gives it, for the line that refuses it
    bool Refused() const { return present && value == 0; }
};

// The save number of a text: decimal digits only, optionally followed by a point
// and zeros (the six-decimal form of earlier saves), from 1 to kMaxSaveCount; 0
// for anything else (a sign, an exponent, a fraction, spaces, other text).
int64_t ParseSaveNumber(const char* text);
// The save number a whole INI text holds.
SaveNumber SciSaveNumber(const char* text);
// The save number of the value the map file's root holds under kDatCountKey: a
// text read as above, or a real that is whole and within the range.
SaveNumber DatSaveNumber(const qsl::Value& value);
// The line that says a file's number is refused (the file and the save folder
// named): it counts as the oldest.
std::string RefusedNumberLine(const char* file, const SaveNumber& number);

// The newest save number read or written this run is at least `count`.
void NoteSaveCount(int64_t count);
// The number of the save being written: one more than the newest read or written;
// past kMaxSaveCount it starts again from 1, and one line says so.
int64_t NextSaveCount(qsl::Frame& frame);
// A save number as the files hold it.
std::string SaveNumberText(int64_t count);

// ---- The INI text of the last save -----------------------------------------------

// The save-area path of a save file's name itself (a link there is replaced, never
// followed), as the save writes it; empty when refused.
std::string SaveNamePath(qsl::Frame& frame, const char* name);

// The INI text the newest save this run made of "qra.sci" (or the text the load
// found there): a save builds on it, so keys of the file's own stay, without
// reading the file back while earlier saves are still on their way to the disk.
// Kept with the file's path (as the save writes it); null when not known for that
// path (no load this run, another save folder): the save then reads the file.
const std::string* KeptSciText(const std::string& path);
void KeepSciText(std::string path, std::string text);
// Not known any more: the next save reads the file (a new load, a deleted save).
void ForgetSciText();

// ---- After a failed load -------------------------------------------------------

// The folder the save files are in (where the file builtins put the game's
// `working_directory` + name), for the lines that name it.
const char* SaveFolder();

// Keeps a copy of the file at `path` beside it as path + ".damaged" (replacing an
// older copy); answers whether the copy was made.
bool KeepDamaged(qsl::Frame& frame, const qsl::Value& path);

// Whether a save file's name can be read as a save: a regular file stands there (or
// a link to one that stays in the save folder), or nothing does. Anything else (a
// link leading out of the save folder, a dangling link, a FIFO, a device, a folder)
// is never opened: one line says which file, the save folder and what is wrong, and
// the name is held (HoldSaves).
bool UsableSaveName(qsl::Frame& frame, const char* name);

// The save files a hold can keep as they are.
inline constexpr unsigned kSciFile = 1;
inline constexpr unsigned kDatFile = 2;
inline constexpr unsigned kBothFiles = kSciFile | kDatFile;

// From now on scr_data_save does not write the files named (kSciFile, kDatFile)
// while the save data in play is what it was at the first save after this call (the
// data the load put in play) and something still stands at that name: what the load
// could not read stays as it is until the player's progress changes.
void HoldSaves(unsigned files = kBothFiles);
// Saves go ahead as usual (every load starts so).
void ReleaseSaves();
// The files this save leaves alone (says so in one line when there are any); a
// change of progress, or nothing left at any held name, ends the hold for good.
unsigned HeldSaves(qsl::Frame& frame);

}  // namespace protected_ini
