/*
 * Checks the shared helpers for checksums, random numbers, message boxes and text conversion. The
 * checksum and the random generator are compared with plain reference versions written out here,
 * so a faster or rearranged implementation must still give the same bits. Seed, generator version,
 * message hooks and dialog flag are global: tests that draw numbers seed first, and those that
 * change the version, the hooks or the flag put them back. Converted wide texts are allocated for
 * the caller, while the hash conversion works in the caller's own buffer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "platform/dialog/message_box.h"

// --- CRC-32 -----------------------------------------------------------------

namespace {
// Bit-at-a-time CRC-32 of the reflected polynomial, without the final inversion.
uint32_t BitwiseCRC(const void* data, size_t length) {
    uint32_t crc = 0xFFFFFFFFu;
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < length; ++i) {
        crc ^= p[i];
        // The factor 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so
        // the polynomial is mixed in only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}
}  // namespace

TEST(CRC32, IsTheComplementOfTheStandardCheckValues) {
    struct Case {
        const char* text;
        uint32_t standard;  // the standard CRC-32 (with its final inversion)
    };
    const Case cases[] = {
        {"", 0x00000000u},
        {"abc", 0x352441C2u},
        {"123456789", 0xCBF43926u},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    };
    for (const Case& c : cases) {
        // The complement takes the standard's final inversion back out: abc has the standard value
        // 0x352441C2, so 0xCADBBE3D is expected.
        EXPECT_EQ(CRC32_String(c.text), ~c.standard) << c.text;
        EXPECT_EQ(CRC32_Bytes(c.text, std::strlen(c.text)), ~c.standard) << c.text;
    }
    // A null string counts as an empty one and leaves the start value untouched.
    EXPECT_EQ(CRC32_String(nullptr), 0xFFFFFFFFu);
}

TEST(CRC32, TableIsTheReflectedPolynomialTable) {
    const uint32_t* table = Common_InitCRCTable();
    EXPECT_EQ(table[0], 0u);
    EXPECT_EQ(table[1], 0x77073096u);
    // Index 128 has only its top bit set. That bit reaches the low end for the eighth and last
    // step, so the entry is the bare polynomial.
    EXPECT_EQ(table[128], 0xEDB88320u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
}

TEST(CRC32, BytesCoverEmbeddedZeroesAndHighBytes) {
    std::vector<unsigned char> data(1000);
    // The second byte is already 138, above 127, so an index taken from a signed char would show
    // up as a wrong checksum.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
    // The ten bytes before this one are all non-zero, so the string form must cover exactly 10
    // bytes.
    data[10] = 0;
    EXPECT_EQ(CRC32_Bytes(data.data(), data.size()), BitwiseCRC(data.data(), data.size()));
    EXPECT_EQ(CRC32_Bytes(data.data(), 0), 0xFFFFFFFFu);
    // The string form stops at the first zero byte.
    EXPECT_EQ(CRC32_String(reinterpret_cast<const char*>(data.data())), BitwiseCRC(data.data(), 10));
}

// --- WELL512 ------------------------------------------------------------------

namespace {
// The generator written out from its definition, for comparison.
struct ReferenceWell {
    uint32_t s[16];
    unsigned i = 0;
    uint32_t mask;

    ReferenceWell(int32_t seed, uint32_t temper) : mask(temper) {
        int64_t x = seed;
        for (uint32_t& w : s) {
            // Each word is cut to 15 bits and is also the input of the next step. For seed 0 the
            // first is 2531011 >> 16 = 38 and the second (38 * 214013 + 2531011) >> 16 = 162. The
            // unsigned cast makes negative seeds wrap in a defined way.
            x = ((static_cast<uint32_t>(x) * 214013u + 2531011u) >> 16) & 0x7FFF;
            w = static_cast<uint32_t>(x);
        }
    }
    uint32_t Next() {
        uint32_t a = s[i], c = s[(i + 13) % 16];
        uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
        c = s[(i + 9) % 16];
        c ^= c >> 11;
        a = s[i] = b ^ c;
        uint32_t d = a ^ ((a << 5) & mask);
        // Adding 15 modulo 16 steps the index back by one, so the first call moves from 0 to 15
        // and returns the new word there.
        i = (i + 15) % 16;
        a = s[i];
        s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
        return s[i];
    }
};
}  // namespace

TEST(Random, SeedingFillsTheStateFromTheLinearCongruentialStep) {
    EXPECT_EQ(Random_Seed(0), 0);
    EXPECT_EQ(Random_StateWord(0), 38u);
    EXPECT_EQ(Random_StateWord(1), 162u);
    EXPECT_EQ(Random_StateWord(2), 567u);
    EXPECT_EQ(Random_StateIndex(), 0);
    for (int32_t seed : {0, 1, -1, 2101988, INT32_MIN, INT32_MAX}) {
        EXPECT_EQ(Random_Seed(seed), seed);
        EXPECT_EQ(Random_GetSeed(), seed);
        for (int w = 0; w < 16; ++w) EXPECT_LT(Random_StateWord(w), 0x8000u) << seed;
    }
}

TEST(Random, SequenceFollowsWell512WithBothTemperingMasks) {
    for (bool oldVersion : {false, true}) {
        for (int32_t seed : {0, 2101988, -12345}) {
            SCOPED_TRACE(std::to_string(seed) + (oldVersion ? " old" : ""));
            Random_SetOldVersion(oldVersion);
            Random_Seed(seed);
            ReferenceWell ref(seed, oldVersion ? 0xDA442D20u : 0xDA442D24u);
            for (int n = 0; n < 100; ++n) ASSERT_EQ(Random_Next(), ref.Next()) << n;
        }
    }
    // The setting is global and would carry over into later tests.
    Random_SetOldVersion(false);
}

TEST(Random, ReseedingReproducesTheSequence) {
    Random_Seed(7);
    std::vector<uint32_t> first;
    for (int n = 0; n < 50; ++n) first.push_back(Random_Next());
    // Seeding has to reset the index as well as the words. Fifty draws go round the 16 words three
    // times, so a leftover of either would show.
    Random_Seed(7);
    for (int n = 0; n < 50; ++n) EXPECT_EQ(Random_Next(), first[n]) << n;
}

TEST(Random, RealIsTheNextWordOverTwoToThe32TimesX) {
    for (double x : {1.0, 10.0, -3.5, 0.0}) {
        // Seeding twice gives a look at the raw word that Random_Real will use. Division by a
        // power of two is exact here, so plain equality is a fair test.
        Random_Seed(99);
        uint32_t word = Random_Next();
        Random_Seed(99);
        double expected = static_cast<double>(word) / 4294967296.0 * x;
        EXPECT_EQ(Random_Real(x), expected) << x;
    }
    Random_Seed(5);
    for (int n = 0; n < 1000; ++n) {
        double r = Random_Real(1.0);
        ASSERT_GE(r, 0.0);
        // Even the largest word, 0xFFFFFFFF, stays below 1 when divided by 2 to the 32.
        ASSERT_LT(r, 1.0);
    }
}

TEST(Random, IRandomDrawsBelowTheMagnitude) {
    struct Case {
        int32_t n;
        uint32_t limit;
    };
    // The sign of n is dropped. INT32_MIN has no positive int32_t counterpart, which is why the
    // limits are unsigned.
    const Case cases[] = {{-5, 5}, {5, 5}, {1, 1}, {-1, 1}, {INT32_MIN, 0x80000000u}, {INT32_MAX, 0x7FFFFFFFu}};
    for (const Case& c : cases) {
        Random_Seed(3);
        std::set<uint32_t> seen;
        for (int k = 0; k < 500; ++k) {
            uint32_t v = Random_IRandom(c.n);
            ASSERT_LT(v, c.limit) << c.n;
            seen.insert(v);
        }
        // Only for small limits can 500 draws be expected to hit every value; the fixed seed makes
        // the outcome the same on each run.
        if (c.limit <= 5) {
            EXPECT_EQ(seen.size(), c.limit) << c.n;  // every value reached
        }
    }
    Random_Seed(3);
    uint32_t word = Random_Next();
    Random_Seed(3);
    EXPECT_EQ(Random_IRandom(-1000), word % 1000u);
    // Zero would mean a remainder by zero, so it has a fixed answer instead.
    EXPECT_EQ(Random_IRandom(0), 0u);
}

// --- Message box ------------------------------------------------------------------

namespace {
struct BoxCall {
    std::string title, text;
    std::vector<std::string> buttons;
};
// Global, so that the responder lambdas need no capture.
std::vector<BoxCall> g_boxes;
int g_leftFullscreen = 0;
}  // namespace

TEST(ShowMessage, ShowsAnOkBoxCaptionedWithTheWindowCaptionAfterLeavingFullscreen) {
    g_boxes.clear();
    g_leftFullscreen = 0;
    RunFlags.HeadlessNoDialogs = false;
    MessageBox_SetResponder([](const std::string& title, const std::string& text, const std::vector<std::string>& b) {
        g_boxes.push_back({title, text, b});
        return 0;
    });
    // Sent before the hooks are set: its title is empty and leaving fullscreen is not counted, so
    // three messages count only two.
    ShowMessage("no caption yet");
    ShowMessage_SetHooks([] { ++g_leftFullscreen; }, [] { return "Quasivex"; });
    ShowMessage("Line one\rline two 100%");
    ShowMessage(nullptr);
    ShowMessage_SetHooks(nullptr, nullptr);
    MessageBox_SetResponder(nullptr);

    ASSERT_EQ(g_boxes.size(), 3u);
    EXPECT_EQ(g_boxes[0].title, "");
    EXPECT_EQ(g_boxes[0].text, "no caption yet");
    EXPECT_EQ(g_boxes[1].title, "Quasivex");
    EXPECT_EQ(g_boxes[1].text, "Line one\rline two 100%");
    EXPECT_EQ(g_boxes[1].buttons, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(g_boxes[2].text, "");
    EXPECT_EQ(g_leftFullscreen, 2);
}

TEST(ShowMessage, HeadlessWritesToStandardError) {
    g_boxes.clear();
    MessageBox_SetResponder([](const std::string& title, const std::string& text, const std::vector<std::string>& b) {
        g_boxes.push_back({title, text, b});
        return 0;
    });
    RunFlags.HeadlessNoDialogs = true;
    ::testing::internal::CaptureStderr();
    // The text is not a format: its percent signs must come out as they are.
    ShowMessage("saved %s 50%");
    std::string err = ::testing::internal::GetCapturedStderr();
    RunFlags.HeadlessNoDialogs = false;
    MessageBox_SetResponder(nullptr);
    EXPECT_TRUE(g_boxes.empty());
    EXPECT_EQ(err, ": saved %s 50%\n");
}

// --- Text helpers -------------------------------------------------------------------

TEST(StringWideToNarrow, KeepsTheLowByteOfEachUnit) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    // Only the low byte survives: U+00E9 fits as 0xE9, while U+0141 turns into 0x41, the letter A.
    const Case cases[] = {
        {u"abc", "abc"},
        {u"", ""},
        {u"caf\u00e9", "caf\xe9"},
        {u"\u0141x", "\x41x"},  // characters above 255 are not converted
    };
    for (const Case& c : cases) {
        char* narrow = String_WideToNarrow(c.in);
        ASSERT_NE(narrow, nullptr);
        EXPECT_TRUE(MemoryManager::IsManaged(narrow));
        EXPECT_EQ(std::string(narrow), c.out);
        MEM_FREE(narrow);
        char* fromPointer = String_WideToNarrow(c.in.c_str());
        EXPECT_EQ(std::string(fromPointer), c.out);
        MEM_FREE(fromPointer);
    }
    // The cast picks the pointer overload. Null gives null, not an empty text.
    EXPECT_EQ(String_WideToNarrow(static_cast<const char16_t*>(nullptr)), nullptr);
}

TEST(StringHashToNewline, RewritesHashesAndEscapedHashesInPlace) {
    struct Case {
        std::string in;
        std::string out;
        int32_t count;
    };
    // The count is in characters of the result, not bytes. In the four-byte case F0 9F 98 is read
    // as one sequence, (0x1F << 6) | 0x18 = 0x7D8, which is written back as DF 98; with the x
    // before it and the single 80 after it that makes 3.
    const Case cases[] = {
        {"a#b", "a\rb", 3},
        {"a\\#b", "a#b", 3},
        {"", "", 0},
        {"##", "\r\r", 2},
        {"\\#\\#", "##", 2},
        {"\\##", "#\r", 2},
        {"\\\\#", "\\#", 2},
        {"no hash", "no hash", 7},
        {"caf\xc3\xa9#\xe2\x82\xac", "caf\xc3\xa9\r\xe2\x82\xac", 6},
        // A 4-byte lead byte is read as a 3-byte sequence (16-bit code points); the
        // fourth byte then starts a sequence cut by the terminator.
        {"x\xf0\x9f\x98\x80", "x\xdf\x98\x80", 3},
        {"a\xe2\x82", "a\xe2\x82", 2},  // a sequence cut by the terminator is kept
        {"\xc3", "\xc3", 1},
    };
    for (const Case& c : cases) {
        // The text is rewritten in place, so each case needs a writable copy with its own
        // terminator.
        std::vector<char> buf(c.in.begin(), c.in.end());
        buf.push_back('\0');
        EXPECT_EQ(String_HashToNewline(buf.data()), c.count) << c.in;
        EXPECT_EQ(std::string(buf.data()), c.out) << c.in;
    }
    EXPECT_EQ(String_HashToNewline(nullptr), 0);
}

// --- Small helpers ----------------------------------------------------------------

TEST(CommonHelpers, SleepFrameTimeSleepsAndReturnFalseAnswersFalse) {
    auto start = std::chrono::steady_clock::now();
    Common_SleepFrameTime(3000);
    auto slept = std::chrono::steady_clock::now() - start;
    // Only a lower bound can be checked, since the system may wake a thread late.
    EXPECT_GE(slept, std::chrono::microseconds(3000));
    Common_SleepFrameTime(-5);  // nothing to wait for
    EXPECT_FALSE(Common_ReturnFalse());
}
