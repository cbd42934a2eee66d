/*
 * Converts between a line of text and two byte strings by spelling each byte as two hexadecimal
 * digits. Decoding splits the line at its second colon and runs both halves through FromHex;
 * encoding runs AppendHex over each. No state is kept between calls.
 */
#include "sci_codec.h"

namespace harness {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Assigns `*out` only once every pair has parsed; an empty string gives empty bytes and true.
bool FromHex(const std::string& hex, std::string* out) {
    if (hex.size() % 2 != 0) return false;
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        // "4A" gives 4 * 16 + 10 = 74, the byte 'J'.
        bytes.push_back(static_cast<char>(high * 16 + low));
    }
    *out = std::move(bytes);
    return true;
}

void AppendHex(std::string& out, const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Unsigned, so bytes from 0x80 up don't shift to a negative index.
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
}

}  // namespace

bool Sci_Decode(const std::string& line, std::string* key, std::string* text) {
    std::string body = line;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    if (body.size() < 2 || body[0] != '3' || body[1] != ':') return false;
    // Starts past the prefix's own colon; a third colon fails in FromHex as a non-digit.
    const size_t separator = body.find(':', 2);
    if (separator == std::string::npos) return false;
    // Held locally so a bad value leaves the caller's key unchanged.
    std::string decodedKey;
    std::string decodedText;
    if (!FromHex(body.substr(2, separator - 2), &decodedKey)) return false;
    if (!FromHex(body.substr(separator + 1), &decodedText)) return false;
    if (key != nullptr) *key = std::move(decodedKey);
    if (text != nullptr) *text = std::move(decodedText);
    return true;
}

std::string Sci_Encode(const std::string& key, const std::string& text) {
    std::string line = "3:";
    AppendHex(line, key);
    line.push_back(':');
    AppendHex(line, text);
    return line;
}

}  // namespace harness
