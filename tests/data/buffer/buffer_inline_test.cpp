// Typed Write and Read of a standard buffer take an inline path in the common
// case and the buffer's general path otherwise. These tests run the same long
// mixed sequences of writes, reads and seeks on two buffers, one of which never
// takes the inline path, and require the same answers, values and state after
// every step: every buffer type, several alignments, lap offsets from wrapping,
// negative positions, writes at and past the end.
#include "data/buffer/buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace buffer_inline_test {

// A standard buffer that always takes the general path.
class GeneralBuffer final : public Buffer_Standard {
public:
    GeneralBuffer(int32_t size, int32_t type, int32_t alignment) : Buffer_Standard(size, type, alignment) {
        inlineAccess = INLINE_ACCESS_NONE;
    }
};

struct Config {
    int32_t type;
    int32_t size;
    int32_t alignment;
};

const int32_t kTypes[] = {BUFFER_U8,  BUFFER_S8,  BUFFER_U16, BUFFER_S16,  BUFFER_U32,
                          BUFFER_S32, BUFFER_F32, BUFFER_F64, BUFFER_BOOL, BUFFER_U64};

const double kValues[] = {0.0,
                          1.5,
                          -1.5,
                          255.9,
                          300.0,
                          -70000.25,
                          3e9,
                          -3e9,
                          1e20,
                          0.49,
                          0.5000001,
                          -0.0,
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()};

class Xorshift {
public:
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint32_t state = 2463534242u;
};

std::string Describe(const Config& c, int step) {
    return "type " + std::to_string(c.type) + " size " + std::to_string(c.size) + " alignment " +
           std::to_string(c.alignment) + " step " + std::to_string(step);
}

void ExpectSameState(const IBuffer& a, const IBuffer& b, const std::string& where) {
    ASSERT_EQ(a.size, b.size) << where;
    EXPECT_EQ(a.position, b.position) << where;
    EXPECT_EQ(a.usedSize, b.usedSize) << where;
    EXPECT_EQ(a.wrapOffset, b.wrapOffset) << where;
    EXPECT_EQ(std::memcmp(a.data, b.data, static_cast<size_t>(a.size)), 0) << where;
}

void ExpectSameValue(const ScriptValue& a, const ScriptValue& b, const std::string& where) {
    EXPECT_EQ(a.kind, b.kind) << where;
    EXPECT_EQ(a.flags, b.flags) << where;
    EXPECT_EQ(a.v64, b.v64) << where;
}

class BufferInlinePath : public ::testing::TestWithParam<Config> {};

TEST_P(BufferInlinePath, MatchesTheGeneralPathStepByStep) {
    const Config c = GetParam();
    Buffer_Standard fast(c.size, c.type, c.alignment);
    GeneralBuffer general(c.size, c.type, c.alignment);
    ASSERT_NE(fast.inlineAccess, INLINE_ACCESS_NONE);
    Xorshift random;
    for (int step = 0; step < 4000; ++step) {
        const std::string where = Describe(c, step);
        const uint32_t op = random.Below(16);
        const int32_t dataType = kTypes[random.Below(std::size(kTypes))];
        if (op < 7) {
            ScriptValue v = ScriptValue::Real(kValues[random.Below(std::size(kValues))]);
            if (op == 0) v.kind = KIND_BOOL;  // not a real: the general path's case
            ASSERT_EQ(fast.Write(dataType, &v), general.Write(dataType, &v)) << where;
        } else if (op < 13) {
            ScriptValue a = ScriptValue::Real(7.0);
            ScriptValue b = ScriptValue::Real(7.0);
            if (op == 7) {
                a = ScriptValue::Undefined();
                b = ScriptValue::Undefined();
            }
            ASSERT_EQ(fast.Read(dataType, &a), general.Read(dataType, &b)) << where;
            ExpectSameValue(a, b, where);
        } else if (op == 13) {
            const int32_t base = static_cast<int32_t>(random.Below(3));
            const int32_t offset = static_cast<int32_t>(random.Below(3 * c.size + 7)) - c.size - 3;
            ASSERT_EQ(fast.Seek(base, offset), general.Seek(base, offset)) << where;
        } else if (op == 14) {
            // Positions a caller may leave behind: negative, at and past the end.
            const int32_t positions[] = {-1, -3, -9, c.size - 1, c.size, c.size + 1, c.size + 5};
            const int32_t p = positions[random.Below(std::size(positions))];
            fast.position = p;
            general.position = p;
        } else {
            fast.Seek(0, 0);
            general.Seek(0, 0);
        }
        ExpectSameState(fast, general, where);
        if (::testing::Test::HasFailure()) return;
        if (fast.size > 4096) {
            // Writes at the end of a grow buffer double it: start it small again.
            fast.Resize(c.size);
            general.Resize(c.size);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllTypesAndAlignments, BufferInlinePath,
                         ::testing::Values(Config{BUFFER_FIXED, 16, 1}, Config{BUFFER_FIXED, 13, 1},
                                           Config{BUFFER_FIXED, 13, 4}, Config{BUFFER_FIXED, 24, 8},
                                           Config{BUFFER_GROW, 1, 1}, Config{BUFFER_GROW, 5, 2},
                                           Config{BUFFER_GROW, 9, 8}, Config{BUFFER_WRAP, 16, 1},
                                           Config{BUFFER_WRAP, 13, 1}, Config{BUFFER_WRAP, 13, 2},
                                           Config{BUFFER_WRAP, 13, 4}, Config{BUFFER_WRAP, 22, 8},
                                           Config{BUFFER_WRAP, 3, 4}, Config{BUFFER_VBUFFER, 12, 4},
                                           Config{BUFFER_FIXED, 0, 1}, Config{BUFFER_WRAP, 0, 1}));

// A fast buffer keeps its own rules: byte values only, the used size left alone.
TEST(BufferInlinePath, FastBuffersKeepTheirOwnRules) {
    Buffer_Fast fast(8, 1);
    EXPECT_EQ(fast.inlineAccess, INLINE_ACCESS_NONE);
    const ScriptValue v = ScriptValue::Real(513.0);
    EXPECT_EQ(fast.Write(BUFFER_S32, &v), BUFFER_WRONG_TYPE);
    EXPECT_EQ(fast.position, 0);
    EXPECT_EQ(fast.Write(BUFFER_U8, &v), BUFFER_OK);
    EXPECT_EQ(fast.data[0], 1);
    ScriptValue out = ScriptValue::Real(0.0);
    fast.Seek(0, 0);
    EXPECT_EQ(fast.Read(BUFFER_U16, &out), BUFFER_WRONG_TYPE);
    EXPECT_EQ(fast.Read(BUFFER_U8, &out), BUFFER_OK);
    EXPECT_EQ(out.real, 1.0);
}

}  // namespace buffer_inline_test
