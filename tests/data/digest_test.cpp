/*
 * Checks the MD5 and SHA-1 digests against known hex values and against each other's two ways of
 * use. Md5Of and Sha1Of hash a whole message in one call; the later tests drive the contexts
 * directly, in the order init, input, result, hex text. The last tests set the length counters in
 * a context by hand to reach carries and overflow that no real message here could.
 */
#include "data/digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace digest_test {

// The message goes in with its size, so zero bytes inside it are hashed too. The extra char holds
// the terminator that the conversion to std::string relies on.
std::string Md5Of(const std::string& s) {
    char hex[MD5_HEX_LENGTH + 1];
    MD5_Hex(s.data(), s.size(), hex);
    return hex;
}

std::string Sha1Of(const std::string& s) {
    char hex[SHA1_HEX_LENGTH + 1];
    SHA1_Hex(s.data(), s.size(), hex);
    return hex;
}

// The test suite of RFC 1321.
TEST(DigestTest, Md5MatchesTheRfc1321Suite) {
    struct Case {
        const char* message;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) EXPECT_EQ(Md5Of(c.message), c.digest) << '"' << c.message << '"';
}

// The test suite of RFC 3174 (FIPS 180-1), and the empty message.
TEST(DigestTest, Sha1MatchesTheRfc3174Suite) {
    std::string repeated;
    // Ten times 64 digits make 640 bytes, exactly ten blocks, so the padding needs a block of its
    // own.
    for (int i = 0; i < 10; ++i) repeated += "0123456701234567012345670123456701234567012345670123456701234567";
    struct Case {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {repeated, "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    };
    // Reports the size, since one of the messages is a million characters long.
    for (const Case& c : cases) EXPECT_EQ(Sha1Of(c.message), c.digest) << c.message.size() << " bytes";
}

// The bytes run 7, 38, 69 and so on. As 31 is odd, each byte value occurs once in 256 bytes; the
// zero comes at index 231.
std::string PatternMessage(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s.push_back(static_cast<char>((i * 31 + 7) & 255));
    return s;
}

// Lengths around the padding boundary: the length field fits in the last block
// (55), just misses it (56), or the message fills a block (63, 64, 65, 119, 120).
TEST(DigestTest, PaddingBoundaries) {
    // Padding takes one marker byte and eight length bytes: 55 + 9 = 64 fits one block, 56 + 9 =
    // 65 needs a second. 119 and 120 are the same two cases after one full block.
    struct Case {
        size_t length;
        const char* md5;
        const char* sha1;
    } cases[] = {
        {55, "c9e512626618c9980ef21a96597af94c", "749bbefb28edc4638b28b2b9a9e03ab9a4032b90"},
        {56, "ecde7caa08e9f5657c863df107cac60a", "a5b6e9c29d201c774753ff8e7fb64931656f5e63"},
        {63, "2f0301069e1c40af7f6c8f843b1b13f2", "d1a454409359fc372b4d22b3cea6488d6ba1be00"},
        {64, "b6bf87c24b1bc334e2541387a92b981b", "39a0d8b645ad85f1f976731ed112ac9455e28b78"},
        {65, "f168246f08b6134d66bd2a10343fa9f1", "d0c96e18890114a14716e9686528d2e3fdba8d9e"},
        {119, "d5dc3d8264de3aa24dee105910ee27fe", "562ecf8a430f8e1056e3619bae33628e9a1d0a4e"},
        {120, "bcc139b3848923904860d1eefd6e5923", "353f6d2bf0e91aa91b74a2e0b3f297510f7d825f"},
    };
    for (const Case& c : cases) {
        std::string m = PatternMessage(c.length);
        EXPECT_EQ(Md5Of(m), c.md5) << c.length;
        EXPECT_EQ(Sha1Of(m), c.sha1) << c.length;
    }
}

TEST(DigestTest, FeedingInPiecesGivesTheSameDigest) {
    const std::string message = PatternMessage(1000);
    const std::string md5Whole = Md5Of(message);
    const std::string sha1Whole = Sha1Of(message);
    // Pieces of 64 match the block size, 63 and 65 drift across its edges, and 1 and 7 fill it
    // slowly.
    for (size_t piece : {1u, 7u, 63u, 64u, 65u}) {
        MD5_Context md5;
        SHA1_Context sha1;
        MD5_Init(&md5);
        SHA1_Init(&sha1);
        for (size_t at = 0; at < message.size(); at += piece) {
            // The last piece may be shorter: with 7, 142 pieces cover 994 bytes and 6 remain.
            size_t n = std::min(piece, message.size() - at);
            MD5_Update(&md5, message.data() + at, n);
            SHA1_Input(&sha1, message.data() + at, n);
        }
        MD5_Final(&md5);
        ASSERT_TRUE(SHA1_Result(&sha1));
        // Sized for the longer SHA-1 text, 40 digits and the terminator, so it also holds the 32
        // digits of MD5.
        char hex[SHA1_HEX_LENGTH + 1];
        MD5_ToHex(&md5, hex);
        EXPECT_EQ(std::string(hex), md5Whole) << piece;
        SHA1_ToHex(&sha1, hex);
        EXPECT_EQ(std::string(hex), sha1Whole) << piece;
    }
}

TEST(DigestTest, Sha1InputAfterTheResultCorruptsTheContext) {
    SHA1_Context sha1;
    SHA1_Init(&sha1);
    SHA1_Input(&sha1, "abc", 3);
    ASSERT_TRUE(SHA1_Result(&sha1));
    // Asking again without input gives the same digest.
    ASSERT_TRUE(SHA1_Result(&sha1));
    char hex[SHA1_HEX_LENGTH + 1];
    SHA1_ToHex(&sha1, hex);
    EXPECT_STREQ(hex, "a9993e364706816aba3e25717850c26c9cd0d89d");
    // Empty input changes nothing; any byte after the result corrupts it.
    SHA1_Input(&sha1, "", 0);
    EXPECT_TRUE(SHA1_Result(&sha1));
    // The result closed the message with its padding and length, so another byte cannot continue
    // it. The error shows when the result is asked for again.
    SHA1_Input(&sha1, "d", 1);
    EXPECT_FALSE(SHA1_Result(&sha1));
}

TEST(DigestTest, Sha1LengthPastSixtyFourBitsCorruptsTheContext) {
    SHA1_Context sha1;
    SHA1_Init(&sha1);
    // The two words form one 64-bit count of bits. Two bytes add 16 and give 0xFFFFFFF8 in the low
    // word; a third would add 8 and reach 2^64, so the input itself marks the context corrupted.
    sha1.lengthHigh = 0xFFFFFFFFu;
    sha1.lengthLow = 0xFFFFFFE8u;  // room for two more bytes
    SHA1_Input(&sha1, "ab", 2);
    EXPECT_EQ(sha1.corrupted, 0);
    EXPECT_EQ(sha1.lengthLow, 0xFFFFFFF8u);
    SHA1_Input(&sha1, "c", 1);
    EXPECT_EQ(sha1.corrupted, 1);
    EXPECT_FALSE(SHA1_Result(&sha1));
}

TEST(DigestTest, Md5BitCountCarriesIntoTheHighWord) {
    MD5_Context md5;
    MD5_Init(&md5);
    // 64 bytes are 512 bits, and 0xFFFFFE00 + 512 is 2^32: the low word wraps to 0 and the high
    // word becomes 1. The start value is a multiple of 512, which agrees with a block that holds
    // no bytes yet.
    md5.bitCount[0] = 0xFFFFFE00u;  // 64 bytes short of the carry, block empty
    MD5_Update(&md5, "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", 64);
    EXPECT_EQ(md5.bitCount[0], 0u);
    EXPECT_EQ(md5.bitCount[1], 1u);
}

}  // namespace digest_test
