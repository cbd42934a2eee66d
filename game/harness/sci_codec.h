// The wrapped INI save of the game ("qra.sci"): one line "3:" key ":" value, the key
// and the INI text each written as upper-case hexadecimal digits, two per byte (the
// one-entry map text of a text key and a text value). Tests read a save back into
// its INI text, and scenarios seed the save folder with one.
#pragma once

#include <string>

namespace harness {

// The key and INI text of a wrapped line; false (outputs untouched) for anything
// that is not exactly such a line: another type, a missing separator, an odd count
// or a non-hexadecimal digit. A line end after the value is allowed.
bool Sci_Decode(const std::string& line, std::string* key, std::string* text);
// The line that wraps `text` under `key`, with no line end.
std::string Sci_Encode(const std::string& key, const std::string& text);

}  // namespace harness
