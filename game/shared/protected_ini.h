// The protected INI save ("qra.sci"): between saves the file holds one line, the
// one-entry map text whose entry is the INI text under the game's fixed key. While
// it is open the INI text lives in a work file beside it (the path + ".open"), so
// the wrapped file itself is only ever replaced whole, by a rename.
#pragma once

#include <cstddef>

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

// ---- After a failed load -------------------------------------------------------

// The folder the save files are in (where the file builtins put the game's
// `working_directory` + name), for the lines that name it.
const char* SaveFolder();

// Keeps a copy of the file at `path` beside it as path + ".damaged" (replacing an
// older copy); answers whether the copy was made.
bool KeepDamaged(qsl::Frame& frame, const qsl::Value& path);

// From now on scr_data_save writes nothing while the save data in play is what it
// was at the first save after this call (the fresh data a failed load put in play)
// and a save file is still there: the files the load could not read stay as they
// are until the player's progress changes.
void HoldSaves();
// Saves go ahead as usual (every load starts so).
void ReleaseSaves();
// Whether this save is held (and says so in one line); a change of progress, or
// save files that are gone, end the hold for good.
bool SaveHeld(qsl::Frame& frame);

}  // namespace protected_ini
