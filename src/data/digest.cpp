/*
 * Computes MD5 and SHA-1 digests by feeding message bytes through 64-byte blocks and folding each
 * full block into a running chain of 32-bit words. A context must be initialised, then given input
 * in pieces of whatever size, then finished, and only then turned into hex; the one-call forms at
 * the end run exactly that sequence. A partial block waits in the context between calls, so how a
 * message is split does not change its digest. The two halves differ in byte order: MD5 loads
 * words and stores its length low byte first, SHA-1 high byte first. Finishing appends a 0x80
 * byte, zeros and the message's bit length, so the last block ends exactly on 64 bytes.
 */
#include "data/digest.h"

#include <cstring>

namespace {

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined for a 32-bit value.
// The callers here use 1 to 30.
inline uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembling from bytes gives the same word on hosts of either byte order and needs no alignment:
// 78 56 34 12 becomes 0x12345678.
inline uint32_t LoadLE32(const uint8_t* p) {
    // Each byte is widened to unsigned before the shift; a plain uint8_t promotes to signed int,
    // and a byte of 0x80 or more shifted by 24 would reach the sign bit.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

inline uint32_t LoadBE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline void StoreBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Reads exactly 64 bytes at block, which may be the context's buffer or the caller's own memory,
// and leaves them unchanged.
void MD5_Block(uint32_t state[4], const uint8_t* block) {
    uint32_t words[16];
    for (int i = 0; i < 16; ++i) words[i] = LoadLE32(block + 4 * i);
    MD5_Transform(state, words);
}

const char kHexDigits[] = "0123456789abcdef";

}  // namespace

// The input buffer needs no clearing: its fill level is derived from bitCount, so a zero count
// already means an empty block.
void MD5_Init(MD5_Context* context) {
    context->bitCount[0] = 0;
    context->bitCount[1] = 0;
    context->state[0] = 0x67452301u;
    context->state[1] = 0xEFCDAB89u;
    context->state[2] = 0x98BADCFEu;
    context->state[3] = 0x10325476u;
}

void MD5_Transform(uint32_t state[4], const uint32_t x[16]) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

// Updates only the variable passed first. The calls below rotate the argument order a, d, c, b, so
// after four steps each variable has been rewritten once and the names line up again. The sums
// wrap modulo 2^32, as the algorithm requires.
#define MD5_STEP(f, a, b, c, d, x, s, t) \
    a += f(b, c, d) + (x) + (t);         \
    a = RotateLeft(a, s) + (b)
// Bitwise choice without a NOT: where a bit of x is 1 the result takes y, elsewhere z. MD5_G is
// the same choice with z as the selector between x and y.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
#define MD5_G(x, y, z) ((y) ^ ((z) & ((x) ^ (y))))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

    MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xd76aa478u);
    MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756u);
    MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070dbu);
    MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xc1bdceeeu);
    MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xf57c0fafu);
    MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787c62au);
    MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xa8304613u);
    MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xfd469501u);
    MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098d8u);
    MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8b44f7afu);
    MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1u);
    MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895cd7beu);
    MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6b901122u);
    MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xfd987193u);
    MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xa679438eu);
    MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49b40821u);

    // Every round uses all sixteen words once, in its own order: the index steps by 5 from 1 here,
    // by 3 from 5 in the third round and by 7 from 0 in the fourth, modulo 16.
    MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xf61e2562u);
    MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xc040b340u);
    MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265e5a51u);
    MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aau);
    MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xd62f105du);
    MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453u);
    MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681u);
    MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8u);
    MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6u);
    MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xc33707d6u);
    MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87u);
    MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455a14edu);
    MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905u);
    MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8u);
    MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676f02d9u);
    MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8au);

    MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xfffa3942u);
    MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771f681u);
    MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122u);
    MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xfde5380cu);
    MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xa4beea44u);
    MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9u);
    MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60u);
    MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70u);
    MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6u);
    MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xeaa127fau);
    MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085u);
    MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881d05u);
    MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039u);
    MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5u);
    MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8u);
    MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665u);

    MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xf4292244u);
    MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432aff97u);
    MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xab9423a7u);
    MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xfc93a039u);
    MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655b59c3u);
    MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92u);
    MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xffeff47du);
    MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845dd1u);
    MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4fu);
    MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0u);
    MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xa3014314u);
    MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1u);
    MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xf7537e82u);
    MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xbd3af235u);
    MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bbu);
    MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xeb86d391u);

#undef MD5_STEP
#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I

    // The block's result is added to the incoming state rather than replacing it, which chains
    // each block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MD5_Update(MD5_Context* context, const void* bytes, size_t length) {
    if (length == 0) return;
    const auto* in = static_cast<const uint8_t*>(bytes);
    // Must be read before the count is advanced. The low word alone is enough, because a carry
    // into the high word stands for 2^29 bytes, a multiple of 64.
    size_t used = (context->bitCount[0] >> 3) & 63u;

    uint64_t bits = (static_cast<uint64_t>(context->bitCount[1]) << 32) | context->bitCount[0];
    bits += static_cast<uint64_t>(length) << 3;
    context->bitCount[0] = static_cast<uint32_t>(bits);
    context->bitCount[1] = static_cast<uint32_t>(bits >> 32);

    // Tops up a waiting partial block first. With 60 bytes held and 70 arriving, 4 complete the
    // block, 64 are compressed directly from the input and 2 are kept.
    if (used != 0) {
        size_t room = 64 - used;
        // Strictly less: input that exactly fills the room must go on to be compressed, since the
        // next call would compute a fill level of 0 and overwrite it.
        if (length < room) {
            std::memcpy(context->input + used, in, length);
            return;
        }
        std::memcpy(context->input + used, in, room);
        MD5_Block(context->state, context->input);
        in += room;
        length -= room;
    }
    for (; length >= 64; in += 64, length -= 64) MD5_Block(context->state, in);
    if (length != 0) std::memcpy(context->input, in, length);
}

// Uses up the context: the padding goes through MD5_Update and changes both count and state, so a
// second call would give another digest. Run MD5_Init before the next message.
void MD5_Final(MD5_Context* context) {
    uint8_t lengthBytes[8];
    // The length is saved before padding, because the MD5_Update calls below add the padding's own
    // bits to bitCount.
    StoreLE32(lengthBytes, context->bitCount[0]);
    StoreLE32(lengthBytes + 4, context->bitCount[1]);
    size_t used = (context->bitCount[0] >> 3) & 63u;
    static const uint8_t kPadding[64] = {0x80};
    // Pads to 56 bytes modulo 64, leaving 8 for the length, and always adds at least the 0x80
    // byte: 55 held bytes get 1, 56 get 64 and spill into another block.
    size_t padLength = (used < 56) ? 56 - used : 120 - used;
    MD5_Update(context, kPadding, padLength);
    MD5_Update(context, lengthBytes, 8);
    for (int i = 0; i < 4; ++i) StoreLE32(context->digest + 4 * i, context->state[i]);
}

void SHA1_Init(SHA1_Context* context) {
    context->digest[0] = 0x67452301u;
    context->digest[1] = 0xEFCDAB89u;
    context->digest[2] = 0x98BADCFEu;
    context->digest[3] = 0x10325476u;
    context->digest[4] = 0xC3D2E1F0u;
    context->lengthLow = 0;
    context->lengthHigh = 0;
    context->blockIndex = 0;
    context->computed = 0;
    context->corrupted = 0;
}

// Expects a full block of 64 bytes; blockIndex is not checked here.
void SHA1_Transform(SHA1_Context* context) {
    // The message schedule is kept as a ring of sixteen words, expanded as the
    // rounds consume it.
    uint32_t w[16];
    for (int t = 0; t < 16; ++t) w[t] = LoadBE32(context->block + 4 * t);

    uint32_t a = context->digest[0], b = context->digest[1], c = context->digest[2];
    uint32_t d = context->digest[3], e = context->digest[4];

// Overwrites the word from 16 rounds ago with the new one; +13, +8 and +2 modulo 16 reach 3, 8 and
// 14 rounds back. For t = 16, slot 0 is rebuilt from slots 13, 8, 2 and 0. As it assigns, it must
// be expanded once per round and in rising t.
#define SHA1_W(t) (w[(t)&15] = RotateLeft(w[((t) + 13) & 15] ^ w[((t) + 8) & 15] ^ w[((t) + 2) & 15] ^ w[(t)&15], 1))
#define SHA1_ROUND(a, b, c, d, e, f, k, wt)   \
    e += RotateLeft(a, 5) + (f) + (k) + (wt); \
    b = RotateLeft(b, 30)
#define SHA1_F1(b, c, d) ((d) ^ ((b) & ((c) ^ (d))))
#define SHA1_F2(b, c, d) ((b) ^ (c) ^ (d))
// Majority: a result bit is 1 when at least two of the three inputs have it set.
#define SHA1_F3(b, c, d) (((b) & (c)) | ((d) & ((b) | (c))))
// Five rounds bring the five variables back to their starting roles, so each group can begin with
// a again. wexpr names the macro that supplies the word for a round.
#define SHA1_FIVE(t, f, k, wexpr)                             \
    SHA1_ROUND(a, b, c, d, e, f(b, c, d), k, wexpr(t));       \
    SHA1_ROUND(e, a, b, c, d, f(a, b, c), k, wexpr((t) + 1)); \
    SHA1_ROUND(d, e, a, b, c, f(e, a, b), k, wexpr((t) + 2)); \
    SHA1_ROUND(c, d, e, a, b, f(d, e, a), k, wexpr((t) + 3)); \
    SHA1_ROUND(b, c, d, e, a, f(c, d, e), k, wexpr((t) + 4))
#define SHA1_W0(t) w[t]

    SHA1_FIVE(0, SHA1_F1, 0x5A827999u, SHA1_W0);
    SHA1_FIVE(5, SHA1_F1, 0x5A827999u, SHA1_W0);
    SHA1_FIVE(10, SHA1_F1, 0x5A827999u, SHA1_W0);
    // This group is written out because its word source changes midway: round 15 uses the last
    // loaded word, and from round 16 on words come from the ring.
    SHA1_ROUND(a, b, c, d, e, SHA1_F1(b, c, d), 0x5A827999u, w[15]);
    SHA1_ROUND(e, a, b, c, d, SHA1_F1(a, b, c), 0x5A827999u, SHA1_W(16));
    SHA1_ROUND(d, e, a, b, c, SHA1_F1(e, a, b), 0x5A827999u, SHA1_W(17));
    SHA1_ROUND(c, d, e, a, b, SHA1_F1(d, e, a), 0x5A827999u, SHA1_W(18));
    SHA1_ROUND(b, c, d, e, a, SHA1_F1(c, d, e), 0x5A827999u, SHA1_W(19));
    SHA1_FIVE(20, SHA1_F2, 0x6ED9EBA1u, SHA1_W);
    SHA1_FIVE(25, SHA1_F2, 0x6ED9EBA1u, SHA1_W);
    SHA1_FIVE(30, SHA1_F2, 0x6ED9EBA1u, SHA1_W);
    SHA1_FIVE(35, SHA1_F2, 0x6ED9EBA1u, SHA1_W);
    SHA1_FIVE(40, SHA1_F3, 0x8F1BBCDCu, SHA1_W);
    SHA1_FIVE(45, SHA1_F3, 0x8F1BBCDCu, SHA1_W);
    SHA1_FIVE(50, SHA1_F3, 0x8F1BBCDCu, SHA1_W);
    SHA1_FIVE(55, SHA1_F3, 0x8F1BBCDCu, SHA1_W);
    SHA1_FIVE(60, SHA1_F2, 0xCA62C1D6u, SHA1_W);
    SHA1_FIVE(65, SHA1_F2, 0xCA62C1D6u, SHA1_W);
    SHA1_FIVE(70, SHA1_F2, 0xCA62C1D6u, SHA1_W);
    SHA1_FIVE(75, SHA1_F2, 0xCA62C1D6u, SHA1_W);

#undef SHA1_W
#undef SHA1_W0
#undef SHA1_ROUND
#undef SHA1_F1
#undef SHA1_F2
#undef SHA1_F3
#undef SHA1_FIVE

    context->digest[0] += a;
    context->digest[1] += b;
    context->digest[2] += c;
    context->digest[3] += d;
    context->digest[4] += e;
    context->blockIndex = 0;
}

void SHA1_Input(SHA1_Context* context, const void* bytes, size_t length) {
    if (length == 0) return;
    // Once the padding is in the digest, more input cannot be added; the attempt marks the
    // context, and SHA1_Result answers false from then on.
    if (context->computed != 0 || context->corrupted != 0) {
        context->corrupted = 1;
        return;
    }
    const auto* in = static_cast<const uint8_t*>(bytes);
    // The message length counts bits in 64 bits; a message that would pass 2^64 - 1
    // bits takes the bytes that still fit and marks the context corrupted.
    uint64_t bits = (static_cast<uint64_t>(context->lengthHigh) << 32) | context->lengthLow;
    // Bits is a multiple of 8, so the quotient is the exact number of whole bytes that still fit.
    uint64_t roomBytes = (UINT64_MAX - bits) / 8;
    bool overflow = static_cast<uint64_t>(length) > roomBytes;
    if (overflow) length = static_cast<size_t>(roomBytes);
    bits += static_cast<uint64_t>(length) * 8;
    context->lengthLow = static_cast<uint32_t>(bits);
    context->lengthHigh = static_cast<uint32_t>(bits >> 32);

    while (length > 0) {
        // Never 0, because a block that reaches 64 is compressed at once and blockIndex returns to
        // 0; the loop therefore always advances.
        size_t room = 64 - static_cast<size_t>(context->blockIndex);
        size_t take = length < room ? length : room;
        std::memcpy(context->block + context->blockIndex, in, take);
        context->blockIndex += static_cast<int32_t>(take);
        in += take;
        length -= take;
        if (context->blockIndex == 64) SHA1_Transform(context);
    }
    if (overflow) context->corrupted = 1;
}

// Pads directly in the block instead of through SHA1_Input, so the stored length stays that of the
// message. It does not set computed; SHA1_Result does, and that is what keeps the padding from
// being applied twice.
void SHA1_Finish(SHA1_Context* context) {
    int32_t i = context->blockIndex;
    // There is room for this byte because blockIndex is at most 63 between calls.
    context->block[i++] = 0x80;
    // The length needs bytes 56 to 63. With 55 message bytes i is 56 and one block suffices; with
    // 56 it is 57, so this block is zero-filled and compressed, and the length goes into a fresh
    // one.
    if (i > 56) {
        std::memset(context->block + i, 0, static_cast<size_t>(64 - i));
        SHA1_Transform(context);
        i = 0;
    }
    std::memset(context->block + i, 0, static_cast<size_t>(56 - i));
    StoreBE32(context->block + 56, context->lengthHigh);
    StoreBE32(context->block + 60, context->lengthLow);
    SHA1_Transform(context);
}

bool SHA1_Result(SHA1_Context* context) {
    if (context->corrupted != 0) return false;
    if (context->computed == 0) {
        SHA1_Finish(context);
        // Drops the message remnants and the length but keeps the digest, so later calls skip this
        // branch and answer true with the same words.
        std::memset(context->block, 0, sizeof context->block);
        context->lengthLow = 0;
        context->lengthHigh = 0;
        context->computed = 1;
    }
    return true;
}

void MD5_ToHex(const MD5_Context* context, char out[MD5_HEX_LENGTH + 1]) {
    for (int i = 0; i < 16; ++i) {
        // High half first, so the byte 0x3a is written as "3a".
        out[2 * i] = kHexDigits[context->digest[i] >> 4];
        out[2 * i + 1] = kHexDigits[context->digest[i] & 15];
    }
    out[MD5_HEX_LENGTH] = '\0';
}

void SHA1_ToHex(const SHA1_Context* context, char out[SHA1_HEX_LENGTH + 1]) {
    for (int i = 0; i < 5; ++i) {
        uint32_t word = context->digest[i];
        // Digits are taken from the top of the word down, shifts 28 to 0, which keeps leading
        // zeros and gives the same text on hosts of either byte order.
        for (int j = 0; j < 8; ++j) out[8 * i + j] = kHexDigits[(word >> (28 - 4 * j)) & 15];
    }
    out[SHA1_HEX_LENGTH] = '\0';
}

void MD5_Hex(const void* bytes, size_t length, char out[MD5_HEX_LENGTH + 1]) {
    MD5_Context context;
    MD5_Init(&context);
    MD5_Update(&context, bytes, length);
    MD5_Final(&context);
    MD5_ToHex(&context, out);
}

void SHA1_Hex(const void* bytes, size_t length, char out[SHA1_HEX_LENGTH + 1]) {
    SHA1_Context context;
    SHA1_Init(&context);
    SHA1_Input(&context, bytes, length);
    // This call adds the padding and compresses the last block; without it the digest words would
    // not yet cover the end of the message.
    SHA1_Result(&context);
    SHA1_ToHex(&context, out);
}
