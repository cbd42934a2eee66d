// The protected INI save ("qra.sci"): between saves the file holds one line, the
// one-entry map text whose entry is the INI text under the game's fixed key. While
// it is open the INI text lives in a work file beside it (the path + ".open"), so
// the wrapped file itself is only ever replaced whole, by a rename.
#pragma once

#include "game_tables.h"
#include "qsl.h"

namespace protected_ini {

// The key the INI text is wrapped under (the inventory's `save_key`).
inline constexpr const char* kKey = game::SAVE_KEY;

// The INI text the wrapped file at `path` holds; undefined when the file is absent,
// its line does not unwrap under the key, or the text has no section line (a
// damaged file, or one left plain).
qsl::Value Unwrap(qsl::Frame& frame, const qsl::Value& path);

// True when the value is defined (a text Unwrap found).
inline bool Found(const qsl::Value& text) { return (text.raw()->kind & KIND_MASK) == KIND_STRING; }

}  // namespace protected_ini
