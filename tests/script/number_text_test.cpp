/*
 * Checks how doubles become text and digits in a radix, and two small math helpers. Text() turns a
 * refused conversion into the word "(none)", and one table of shortest forms feeds both the layout
 * test and the buffer size test. A million random doubles are then read back through strtod and
 * compared bit by bit. NumberText_FromDigits is also driven directly with digits and a decimal
 * position, which pins the layout rules apart from the choice of digits. The generator behind
 * JS_MathRandom keeps its state between calls, so its test seeds before it compares and again at
 * the end.
 */
#include "script/number_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "script/math_support.h"

namespace {

// The 1024 bytes cover the largest request made here, 800 digits, for which at least 810 bytes are
// demanded. The returned pointer stands on the terminator, so the string built from the range
// leaves it out. "(none)" equals no expected text, so a refused conversion shows up as a failed
// comparison.
std::string Text(double value, int32_t digitCount = 0) {
    char buffer[1024];
    char* end = JS_NumberToText(buffer, value, digitCount, sizeof buffer);
    if (end == nullptr) return "(none)";
    EXPECT_EQ(*end, '\0');
    return std::string(buffer, end);
}

struct TextCase {
    double value;
    const char* text;
};

// 1.23e22 and 1e22 are equally large but laid out differently: plain digits are kept while the
// integer part has at most 20 places more than there are significant digits. Both have 23 places;
// three digits allow 23, one digit allows only 21. Negative zero keeps its sign.
const TextCase kShortestCases[] = {
    {0.1, "0.1"},
    {100, "100"},
    {-2.5, "-2.5"},
    {9007199254740992.0, "9007199254740992"},
    {0.000001, "0.000001"},
    {1e-7, "1e-7"},
    {1.5e-7, "1.5e-7"},
    {1e21, "1e+21"},
    {1.23e22, "12300000000000000000000"},
    {1.23e23, "1.23e+23"},
    {5e-324, "5e-324"},
    {1.7976931348623157e308, "1.7976931348623157e+308"},
    {std::numeric_limits<double>::quiet_NaN(), "NaN"},
    {-std::numeric_limits<double>::infinity(), "-Infinity"},
    {std::numeric_limits<double>::infinity(), "Infinity"},
    {-0.0, "-0"},
    {0.0, "0"},
    {123.456, "123.456"},
    {-123456789012345.0, "-123456789012345"},
    {4503599627370497.0, "4503599627370497"},
    {-1e-300, "-1e-300"},
    {1e22, "1e+22"},
};

// The number of significant digits a text shows (0 for the words).
int32_t SignificantDigits(const std::string& text) {
    // The exponent is cut off first so that its digits do not count. Without an 'e', find gives
    // npos and substr takes the whole text.
    std::string digits;
    for (char c : text.substr(0, text.find('e')))
        if (c >= '0' && c <= '9') digits += c;
    const size_t first = digits.find_first_not_of('0');
    // "0" counts as one digit, while NaN and the infinities hold no digits at all and give 0.
    if (first == std::string::npos) return digits.empty() ? 0 : 1;
    // Zeros on both sides are left out: 0.000001 gives 1 and 12300000000000000000000 gives 3.
    return static_cast<int32_t>(digits.find_last_not_of('0') - first + 1);
}

}  // namespace

TEST(NumberText, ShortestTextInTheRunnersLayout) {
    for (const TextCase& c : kShortestCases) EXPECT_EQ(Text(c.value), c.text) << c.text;
}

TEST(NumberText, BufferTooSmallGivesNoTextAndWritesNothing) {
    for (const TextCase& c : kShortestCases) {
        // The text with its terminator, and never below the floors of 10 bytes and of
        // the digits + 6.
        const int32_t needed = static_cast<int32_t>(std::strlen(c.text)) + 1;
        // The largest of three bounds decides. For 9007199254740992 the text needs 17 bytes, but
        // its 16 digits ask for 22; for -2.5 the floor of 10 wins; for 1.7976931348623157e+308 the
        // text itself wins with 24.
        const int32_t enough = std::max({needed, 10, SignificantDigits(c.text) + 6});
        char buffer[64];
        ASSERT_NE(JS_NumberToText(buffer, c.value, 0, enough), nullptr) << c.text;
        for (int32_t size = 0; size < enough; ++size) {
            // The buffer is refilled before each call, otherwise a write by an earlier size could
            // be blamed on this one.
            std::memset(buffer, '#', sizeof buffer);
            EXPECT_EQ(JS_NumberToText(buffer, c.value, 0, size), nullptr) << c.text << " in " << size;
            EXPECT_EQ(buffer[0], '#') << c.text << " in " << size;
        }
    }
    // A digit count raises the floor: count + 10 bytes at least.
    char buffer[64];
    // The text "1" would fit in two bytes. The bound depends on the count asked for, not on the
    // digits that come out.
    EXPECT_EQ(JS_NumberToText(buffer, 1.0, 20, 29), nullptr);
    EXPECT_NE(JS_NumberToText(buffer, 1.0, 20, 30), nullptr);
}

TEST(NumberText, RandomDoublesReadBackBitExact) {
    // The fixed seed gives the same sequence in each run, so a failing value can be met again.
    std::mt19937_64 random(20261215);
    char buffer[256];
    int checked = 0;
    while (checked < 1000000) {
        // Random bit patterns, unlike random reals from a range, spread over the whole span of
        // exponents and include subnormal numbers.
        const uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        // A NaN's bits cannot survive the text "NaN", and zeros and infinities have their own
        // cases in the table. Skipped draws do not count towards the million.
        if (!std::isfinite(value) || value == 0.0) continue;
        ++checked;
        ASSERT_NE(JS_NumberToText(buffer, value, 0, sizeof buffer), nullptr);
        // A buffer just large enough for every text gives the same text.
        char tight[39];  // the longest shortest text: "-", 17 digits, 20 zeros
        // 39 bytes are 38 characters and the terminator: a sign, 17 digits and the 20 zeros that
        // the plain layout may add before it changes to an exponent.
        ASSERT_NE(JS_NumberToText(tight, value, 0, sizeof tight), nullptr);
        ASSERT_STREQ(tight, buffer);
        const double back = std::strtod(buffer, nullptr);
        uint64_t backBits;
        std::memcpy(&backBits, &back, sizeof backBits);
        ASSERT_EQ(backBits, bits) << buffer;
    }
}

TEST(NumberText, DigitCountGivesCorrectlyRoundedSignificantDigits) {
    // The count is an upper bound, not a width. 0.5 asked for 3 digits stays short, and 5e-324
    // asked for 800 stops after 751, where its exact decimal expansion ends. Digits cut from an
    // integer are replaced by zeros, as in 120000.
    const struct {
        double value;
        int32_t digits;
        const char* text;
    } cases[] = {
        {1.0 / 3.0, 5, "0.33333"},
        {123456, 2, "120000"},
        {2.5, 1, "2"},  // an exact half rounds to even
        {3.5, 1, "4"},
        {0.5, 3, "0.5"},  // trailing zeros dropped
        {123.456, 20, "123.45600000000000307"},
        {1e21, 3, "1e+21"},
        {-9.995, 3, "-9.99"},  // the double lies just below 9.995
        {5e-324, 800,
         "4.94065645841246544176568792868221372365059802614324764425585682500675507270208751865299836361635992"
         "3797965646954457177309266567103559397963987747960107818781263007131903114045278458171678489821036887"
         "1863605699873072305000638740915356498438731247339727316961514003171538539807412623856559117102665855"
         "6686768187039560310624931945271591492455329305456544401127480129709999541931989409080416563324524757"
         "1478690147267801593552386115501348035264934720193790268107107491703332226844753335720832431936092382"
         "8934583680601060115061698097530783422773183292479049825247307763759272478746560847782037344696995336"
         "4701797267771758512566055119913150489110145103786273816725095583738973359899366480994116420570263709"
         "0279242767544565229087538682506419718265533447265625e-324"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.value, c.digits), c.text) << c.text;
    // A negative digit count is the shortest form.
    EXPECT_EQ(Text(0.1, -4), "0.1");
}

TEST(NumberText, ExponentThresholdCountsFromTheDigits) {
    const struct {
        const char* digits;
        // The place of the decimal point relative to the first digit. With 3, 12345 becomes
        // 123.45; with 0 the point stands directly before the digits; with -5 five zeros come
        // between, and -6 already changes to an exponent. The printed exponent is this value less
        // one, so 24 gives e+23.
        int32_t decpt;
        bool negative;
        const char* text;
    } cases[] = {
        {"123", 23, false, "12300000000000000000000"},  // n + 20
        {"123", 24, false, "1.23e+23"},
        {"1", 21, false, "100000000000000000000"},
        {"1", 22, false, "1e+21"},
        {"15", -5, true, "-0.0000015"},
        {"15", -6, false, "1.5e-7"},
        {"12345", 3, false, "123.45"},
        {"12345", 5, false, "12345"},
        {"7", 0, false, "0.7"},
        {"25", -999, false, "2.5e-1000"},
    };
    for (const auto& c : cases) {
        char buffer[64];
        const size_t n = std::strlen(c.digits);
        char* end = NumberText_FromDigits(buffer, c.digits, c.digits + n, c.decpt, c.negative, sizeof buffer);
        ASSERT_NE(end, nullptr) << c.text;
        EXPECT_EQ(std::string(buffer, end), c.text);
        // It fits exactly with its terminator (and the floor of the digits + 6), and
        // one byte less gives none.
        const int32_t exact = std::max(static_cast<int32_t>(std::strlen(c.text)) + 1, static_cast<int32_t>(n) + 6);
        // The floor of 10 bytes does not apply at this level: 0.7 needs 4 bytes for its text, the
        // digit floor gives 1 + 6 = 7, and 7 is accepted. For the first case the text decides,
        // with 23 characters and the terminator.
        EXPECT_NE(NumberText_FromDigits(buffer, c.digits, c.digits + n, c.decpt, c.negative, exact), nullptr);
        EXPECT_EQ(NumberText_FromDigits(buffer, c.digits, c.digits + n, c.decpt, c.negative, exact - 1), nullptr);
    }
}

TEST(NumberText, RadixDigits) {
    char out[NUMBER_FRACTION_DIGITS_MAX + 1];
    const struct {
        double x;
        int32_t radix;
        const char* digits;
    } integers[] = {
        {255, 16, "ff"},
        {0, 2, "0"},
        {35, 36, "z"},
        {36, 36, "10"},
        {4294967296.0, 2, "100000000000000000000000000000000"},
        {-1, 10, ""},
        {std::numeric_limits<double>::infinity(), 10, ""},
        {10, 1, ""},
        {10, 37, ""},
    };
    for (const auto& c : integers) {
        // The array is reused from case to case, so an expected empty text also proves that the
        // previous digits were ended. Negative and infinite values and the radixes 1 and 37 give
        // that empty text.
        Number_IntegerDigits(c.x, c.radix, out);
        EXPECT_STREQ(out, c.digits) << c.x << " radix " << c.radix;
    }
    // The largest double in radix 2: 1024 digits, a one and then ones and zeros.
    Number_IntegerDigits(std::numeric_limits<double>::max(), 2, out);
    EXPECT_EQ(std::strlen(out), 1024u);
    // The 53 bits of the largest double's significand are all ones; the other 971 digits are
    // zeros.
    EXPECT_EQ(std::string(out, 53), std::string(53, '1'));

    // A fraction digit is the whole part after multiplying by the radix: 0.75 * 4 is 3, and 0.5 *
    // 36 is 18, which is written i because a stands for 10.
    const struct {
        double x;
        int32_t radix;
        const char* digits;
    } fractions[] = {
        {0.5, 2, "1"}, {0.75, 4, "3"}, {0.5, 36, "i"}, {0.5, 16, "8"}, {0.0, 2, ""}, {-0.5, 2, ""}, {0.5, 0, ""},
    };
    for (const auto& c : fractions) {
        Number_FractionDigits(c.x, c.radix, out);
        EXPECT_STREQ(out, c.digits) << c.x << " radix " << c.radix;
    }
    // One half in radix 3 never ends (0.111...): the digits stop at the bound.
    Number_FractionDigits(0.5, 3, out);
    // Half a unit remains behind the last place, yet that digit stays 1: the digits are cut off,
    // not rounded up.
    EXPECT_EQ(std::string(out), std::string(NUMBER_FRACTION_DIGITS_MAX, '1'));
    // The smallest double in radix 2 ends on its own, inside the bound.
    Number_FractionDigits(5e-324, 2, out);
    // The value is 2 to the power -1074, so 1073 zeros come before the single one.
    EXPECT_EQ(std::strlen(out), 1074u);
    EXPECT_EQ(out[1073], '1');
}

TEST(MathSupport, RandomFollowsTheGeneratorAndCoversBothEnds) {
    JS_MathRandomSeed(1);
    uint32_t x = 1;
    for (int i = 0; i < 5; ++i) {
        // Unsigned arithmetic wraps at 32 bits, which the generator relies on. From seed 1 the
        // state becomes 2745024, whose bits 16 to 30 hold 41, so the first result is 41 / 32767.
        x = x * 214013u + 2531011u;
        EXPECT_EQ(JS_MathRandom(), ((x >> 16) & 0x7FFF) / 32767.0);
    }
    // The divisor is the largest 15-bit value, so 1.0 itself can come out. With a fixed seed the
    // million draws are the same in each run, and reaching both ends is not left to chance.
    JS_MathRandomSeed(1);
    double low = 1, high = 0;
    for (int i = 0; i < 1000000; ++i) {
        const double r = JS_MathRandom();
        ASSERT_GE(r, 0.0);
        ASSERT_LE(r, 1.0);
        low = std::min(low, r);
        high = std::max(high, r);
    }
    EXPECT_EQ(low, 0.0);
    EXPECT_EQ(high, 1.0);
    JS_MathRandomSeed(1);
}

TEST(MathSupport, SignBitClear) {
    // Negative zero and a negative NaN both fail a test for less than zero, so only the sign bit
    // can tell them apart from their positive forms. fabs clears that bit first, which makes the
    // sign of the NaN certain.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(Double_SignBitClear(0.0));
    EXPECT_TRUE(Double_SignBitClear(3.0));
    EXPECT_TRUE(Double_SignBitClear(std::fabs(nan)));
    EXPECT_FALSE(Double_SignBitClear(-0.0));
    EXPECT_FALSE(Double_SignBitClear(-3.0));
    EXPECT_FALSE(Double_SignBitClear(-std::fabs(nan)));
    EXPECT_FALSE(Double_SignBitClear(-std::numeric_limits<double>::infinity()));
}
