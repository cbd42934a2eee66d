// The conversions against Duktape, a general JavaScript engine, on generated texts
// and numbers. Three departures of ours are left out: the texts keep to ASCII white
// space (ours also counts the Mc, Cc, Cf, Cs and Co categories); numbers from 1e21
// up are written plainly up to 20 zeros past their digits (Duktape switches to the
// exponent form at 1e21), so those are compared by digits and exponent; and of two
// equally short texts equally near the value ours takes the even last digit where
// Duktape rounds up.
#include <duktape.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "core/value/js_to_number.h"
#include "script/js_convert.h"

namespace {

class DuktapeOracle : public testing::Test {
protected:
    void SetUp() override { ctx_ = duk_create_heap_default(); }
    void TearDown() override { duk_destroy_heap(ctx_); }
    // Duktape's ToNumber in a protected call (some long exponents raise a RangeError
    // there); answers false when it raised one.
    bool DukNumber(const std::string& text, double* value) {
        duk_push_lstring(ctx_, text.data(), text.size());
        const duk_int_t rc = duk_safe_call(
            ctx_,
            [](duk_context* ctx, void*) -> duk_ret_t {
                duk_to_number(ctx, -1);
                return 1;
            },
            nullptr, 1, 1);
        *value = duk_get_number(ctx_, -1);
        duk_pop(ctx_);
        return rc == DUK_EXEC_SUCCESS;
    }
    std::string DukString(double value) {
        duk_push_number(ctx_, value);
        std::string text = duk_to_string(ctx_, -1);
        duk_pop(ctx_);
        return text;
    }
    duk_context* ctx_ = nullptr;
};

bool SameNumber(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return a == b && std::signbit(a) == std::signbit(b);
}

// Texts near the grammar: numbers with signs, points, exponents, hexadecimal and
// Infinity pieces, white space and stray characters.
std::string NumberishText(std::mt19937_64& random) {
    static const char* const kPieces[] = {
        "0", "1",  "7",  "9",  "12", "00", "5e",        "e",        "E",      "+",  "-",
        ".", "0x", "0X", "x",  "a",  "F",  "g",         "Infinity", "Inf",    "I",  "n",
        " ", "\t", "\n", "\r", "\v", "\f", "123456789", "1e308",    "1e-400", "e9",
    };
    std::uniform_int_distribution<int> count(0, 6);
    std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
    std::string text;
    for (int i = count(random); i > 0; --i) text += kPieces[piece(random)];
    return text;
}

TEST_F(DuktapeOracle, AgreesOnToNumberOfTexts) {
    std::mt19937_64 random(84);
    int compared = 0;
    for (int i = 0; i < 600; ++i) {
        const std::string text = NumberishText(random);
        double theirs = 0;
        if (!DukNumber(text, &theirs)) continue;
        const double ours = JS_TextToNumber(text.c_str());
        EXPECT_TRUE(SameNumber(ours, theirs)) << "\"" << text << "\" ours " << ours << " Duktape " << theirs;
        ++compared;
    }
    // Duktape answered for most of them.
    EXPECT_GT(compared, 450);
}

// The significant digits of a number text and the decimal exponent of the first.
struct Digits {
    std::string digits;
    int exponent = 0;
};

Digits Significant(const std::string& text) {
    Digits d;
    int pointAt = -1;
    int count = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] != 'e'; ++i) {
        if (text[i] == '.') pointAt = count;
        if (text[i] < '0' || text[i] > '9') continue;
        ++count;
        if (d.digits.empty() && text[i] == '0') {
            --d.exponent;
            continue;
        }
        d.digits += text[i];
    }
    d.exponent += (pointAt < 0 ? count : pointAt) + (i < text.size() ? std::atoi(text.c_str() + i + 1) : 0);
    while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
    return d;
}

// Equal digits, or a tie of two equally short texts that both read back as the value.
bool SameDigits(const std::string& ours, const std::string& theirs, double value) {
    const Digits a = Significant(ours);
    const Digits b = Significant(theirs);
    if (a.digits == b.digits && a.exponent == b.exponent) return true;
    return a.exponent == b.exponent && a.digits.size() == b.digits.size() &&
           a.digits.compare(0, a.digits.size() - 1, b.digits, 0, b.digits.size() - 1) == 0 &&
           std::strtod(ours.c_str(), nullptr) == value && std::strtod(theirs.c_str(), nullptr) == value;
}

TEST_F(DuktapeOracle, AgreesOnToStringOfNumbers) {
    std::mt19937_64 random(1084);
    std::uniform_int_distribution<int> form(0, 3);
    std::uniform_int_distribution<int64_t> integer(-(1ll << 53), 1ll << 53);
    std::uniform_int_distribution<int> power(-30, 30);
    for (int i = 0; i < 1000; ++i) {
        double value = 0;
        switch (form(random)) {
            case 0: {
                const uint64_t bits = random();
                std::memcpy(&value, &bits, sizeof value);
                break;
            }
            case 1:
                value = static_cast<double>(integer(random));
                break;
            case 2:
                value = static_cast<double>(integer(random) % 100000) * std::pow(10.0, power(random));
                break;
            default:
                value = static_cast<double>(integer(random)) / static_cast<double>(1 + (random() % 1000));
                break;
        }
        ScriptValue number = ScriptValue::Real(value);
        ScriptValue text = ScriptValue::Unset();
        ASSERT_EQ(JS_ToString(&text, &number), 0);
        const std::string ours = ScriptValue_GetString(&text);
        const std::string theirs = DukString(value);
        if (std::fabs(value) < 1e21 && ours.find('e') == std::string::npos && !SameDigits(ours, theirs, value)) {
            EXPECT_EQ(ours, theirs);
        } else if (ours != theirs) {
            EXPECT_TRUE(SameDigits(ours, theirs, value)) << ours << " against " << theirs;
        }
        ScriptValue_Free(&text);
    }
}

}  // namespace
