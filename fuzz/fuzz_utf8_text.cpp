// libFuzzer target: any bytes as a UTF-8 text. The cursor reads it without passing
// the terminator and always moves on; the UTF-16 copy holds exactly the units the
// cursor reads; the copy's UTF-8 form reads back to the same units; the code unit
// at each index agrees with the copy; a separator taken from the input matches
// where its bytes occur and nowhere past the text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/value/value.h"
#include "script/utf16_text.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte splits the input into a text and a separator.
    if (size == 0) return 0;
    const size_t split = data[0] % (size);
    const std::string text(reinterpret_cast<const char*>(data + 1), split > 0 ? split - 1 : 0);
    const std::string pattern(reinterpret_cast<const char*>(data + split), size - split);
    const char* bytes = text.c_str();
    const size_t length = std::strlen(bytes);  // up to the first zero byte

    std::vector<uint16_t> expected;
    Utf8Cursor cursor(bytes);
    for (;;) {
        const char* before = cursor.position;
        const uint32_t cp = cursor.Next();
        Check(cursor.position <= bytes + length);
        if (cp == 0) {
            Check(cursor.position == bytes + length);
            break;
        }
        Check(cursor.position > before && cp <= 0x10FFFF);
        if (cp > 0xFFFF) {
            expected.push_back(static_cast<uint16_t>(0xD800 | ((cp - 0x10000) >> 10)));
            expected.push_back(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            expected.push_back(static_cast<uint16_t>(cp));
        }
    }

    const C_UTF16String copy(bytes);
    Check(copy.length == static_cast<int32_t>(expected.size()));
    Check(copy.length == 0 || std::memcmp(copy.units, expected.data(), expected.size() * 2) == 0);

    ScriptValue utf8 = ScriptValue::Undefined();
    copy.ToUtf8(&utf8, 0, copy.length);
    const C_UTF16String again(ScriptValue_GetString(&utf8));
    Check(again.length == copy.length);
    Check(copy.length == 0 || std::memcmp(again.units, copy.units, static_cast<size_t>(copy.length) * 2) == 0);
    // Parts of it, ranges clamped.
    const int32_t start = copy.length > 0 ? data[0] % copy.length : 0;
    copy.ToUtf8(&utf8, start - 1, copy.length / 2 + 2);
    ScriptValue_Free(&utf8);

    ScriptValue string = ScriptValue::Undefined();
    ScriptValue_SetString(&string, bytes);
    for (int32_t i = -1; i <= copy.length; i += 1 + copy.length / 16) {
        const uint16_t unit = i >= 0 && i < copy.length ? copy.units[i] : 0;
        Check(JS_StringCodeUnitAt(&string, i) == unit);
    }
    ScriptValue_Free(&string);

    const C_UTF16String needle(pattern.c_str());
    const int32_t found = copy.IndexOf(needle, start);
    Check(found >= -1 && found <= copy.length);

    const size_t patternLength = std::strlen(pattern.c_str());
    for (int32_t offset = -1; offset <= static_cast<int32_t>(length) + 1; ++offset) {
        MatchEnd match;
        const bool matched = JS_MatchAt(bytes, static_cast<int32_t>(length), offset, pattern.c_str(), &match);
        const bool occurs = offset >= 0 && static_cast<size_t>(offset) + patternLength <= length &&
                            std::memcmp(bytes + offset, pattern.c_str(), patternLength) == 0;
        Check(matched == occurs);
        if (matched) Check(match.end == offset + static_cast<int32_t>(patternLength));
    }
    return 0;
}
