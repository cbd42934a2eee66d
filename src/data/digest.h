// Message digests: MD5 (RFC 1321) and SHA-1 (FIPS 180-1, RFC 3174), incremental
// over caller-owned contexts. They keep no global state and allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct MD5_Context {
    uint32_t bitCount[2];  // message bits so far modulo 2^64, low word first
    uint32_t state[4];     // A, B, C, D
    uint8_t input[64];     // the current, incomplete block
    uint8_t digest[16];    // written by MD5_Final
};

struct SHA1_Context {
    uint32_t digest[5];  // H0..H4; the digest after SHA1_Result
    uint32_t lengthLow;  // message length in bits
    uint32_t lengthHigh;
    int32_t blockIndex;  // bytes in the current block (0 to 63)
    uint8_t block[64];
    int32_t computed;   // padding added
    int32_t corrupted;  // input after the result, or a length past 2^64 - 1 bits
};

void MD5_Init(MD5_Context* context);
void MD5_Update(MD5_Context* context, const void* bytes, size_t length);
void MD5_Final(MD5_Context* context);
// The RFC 1321 compression of one block of sixteen words.
void MD5_Transform(uint32_t state[4], const uint32_t words[16]);

void SHA1_Init(SHA1_Context* context);
void SHA1_Input(SHA1_Context* context, const void* bytes, size_t length);
// False when the context is corrupted; otherwise pads once and answers true.
bool SHA1_Result(SHA1_Context* context);
void SHA1_Finish(SHA1_Context* context);
// Compresses the message block into H0..H4 and empties the block.
void SHA1_Transform(SHA1_Context* context);

constexpr size_t MD5_HEX_LENGTH = 32;
constexpr size_t SHA1_HEX_LENGTH = 40;

// Text forms: the 16 MD5 bytes as "%02x" each, the five SHA-1 words as "%08x"
// each; out must hold the length + 1 bytes and is terminated.
void MD5_ToHex(const MD5_Context* context, char out[MD5_HEX_LENGTH + 1]);
void SHA1_ToHex(const SHA1_Context* context, char out[SHA1_HEX_LENGTH + 1]);

// One-call forms over a whole byte range.
void MD5_Hex(const void* bytes, size_t length, char out[MD5_HEX_LENGTH + 1]);
void SHA1_Hex(const void* bytes, size_t length, char out[SHA1_HEX_LENGTH + 1]);
