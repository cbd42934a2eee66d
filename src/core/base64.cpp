/*
 * Converts between bytes and base64 text through a 24-bit group held in an integer, which is three
 * bytes on one side and four 6-bit values on the other. Both directions handle full groups in a
 * loop and treat a shorter last group separately.
 */
#include "core/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a base64 character, or -1.
int SextetOf(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

void Base64_Encode(const uint8_t* bytes, int32_t length, char* output) {
    int32_t i = 0;
    for (; i + 3 <= length; i += 3) {
        const uint32_t v =
            (static_cast<uint32_t>(bytes[i]) << 16) | (static_cast<uint32_t>(bytes[i + 1]) << 8) | bytes[i + 2];
        *output++ = kAlphabet[v >> 18];
        *output++ = kAlphabet[(v >> 12) & 63];
        *output++ = kAlphabet[(v >> 6) & 63];
        *output++ = kAlphabet[v & 63];
    }
    // One or two bytes are left, placed at the top of the group with zero bits below: the single
    // byte 0x4D gives the values 19 and 16, so "TQ==".
    const int32_t rest = length - i;
    if (rest > 0) {
        uint32_t v = static_cast<uint32_t>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<uint32_t>(bytes[i + 1]) << 8;
        *output++ = kAlphabet[v >> 18];
        *output++ = kAlphabet[(v >> 12) & 63];
        *output++ = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        *output++ = '=';
    }
    *output = '\0';
}

int32_t Base64_Decode(const char* text, int32_t outputSize, uint8_t* output, bool terminate) {
    int32_t written = 0;
    // The last byte of the output is held back even without `terminate`: a size of 4 takes at most
    // 3 bytes, and a size of 0 takes none.
    const int32_t limit = outputSize - 1;
    auto put = [&](uint32_t byte) {
        if (written < limit) output[written++] = static_cast<uint8_t>(byte);
    };
    uint32_t group = 0;
    int32_t inGroup = 0;
    if (text != nullptr) {
        for (; *text != '\0'; ++text) {
            const int s = SextetOf(*text);
            if (s < 0) break;  // "=" and anything outside the alphabet end the text
            group = (group << 6) | static_cast<uint32_t>(s);
            if (++inGroup == 4) {
                put(group >> 16);
                put((group >> 8) & 0xFF);
                put(group & 0xFF);
                group = 0;
                inGroup = 0;
            }
        }
    }
    // Two characters carry 12 bits, of which the low 4 are padding: "TQ" gives 1232, and shifted
    // right by 4 that is 0x4D. Three carry 18 bits with 2 of padding.
    if (inGroup == 2) {
        put((group >> 4) & 0xFF);
    } else if (inGroup == 3) {
        put((group >> 10) & 0xFF);
        put((group >> 2) & 0xFF);
    }
    if (terminate && written < outputSize) output[written] = 0;
    return written;
}
