// The standard base64 coder (RFC 4648 alphabet, "=" padding) of base64_encode,
// base64_decode, the buffer base64 builtins and the secure map files.
#pragma once

#include <cstdint>

// Writes 4 * ceil(length / 3) characters and a terminator: the caller provides
// that many bytes plus one. A negative length encodes nothing.
void Base64_Encode(const uint8_t* bytes, int32_t length, char* output);

// Decodes up to the text's end, its first "=" or its first character outside the
// alphabet. Each group of 4 characters gives 3 bytes, a final group of 2 or 3
// gives 1 or 2 (a single leftover character gives none). Bytes are written only
// while fewer than outputSize - 1 have been written; with `terminate` a zero byte
// follows when there is room. Answers the bytes written (terminator excluded).
int32_t Base64_Decode(const char* text, int32_t outputSize, uint8_t* output, bool terminate);
