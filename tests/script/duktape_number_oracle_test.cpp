// Number.prototype's text methods against Duktape on random numbers, where the
// two follow the same rule: toString in every radix for integers below 2^53
// (Duktape picks its own shortest digits for fractions and larger numbers, we
// write the exact digits), and toFixed for numbers below 1e21 that are not exact
// ties (the C library rounds a tie to even where the language rounds it up).
#include <duktape.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "core/value/object_base.h"
#include "js_native_call.h"

namespace {

class DuktapeNumberOracle : public jstest::NativeCallTest {
protected:
    void SetUp() override {
        NativeCallTest::SetUp();
        ctx_ = duk_create_heap_default();
    }
    void TearDown() override {
        duk_destroy_heap(ctx_);
        NativeCallTest::TearDown();
    }
    std::string Theirs(double x, const char* method, double argument) {
        duk_push_number(ctx_, x);
        duk_push_string(ctx_, method);
        duk_push_number(ctx_, argument);
        duk_call_prop(ctx_, -3, 1);
        std::string text = duk_to_string(ctx_, -1);
        duk_pop_2(ctx_);
        return text;
    }
    std::string Ours(double x, const char* method, double argument) {
        ScriptValue primitive = ScriptValue::Real(x);
        ScriptValue object = ScriptValue::Undefined();
        EXPECT_EQ(F_JS_ToObject(&object, &primitive), 0);
        return TextOf(Call(object.obj, method, {ScriptValue::Real(argument)}));
    }
    duk_context* ctx_ = nullptr;
};

TEST_F(DuktapeNumberOracle, IntegerDigitsInEveryRadix) {
    std::mt19937_64 random(91);
    for (int i = 0; i < 3000; ++i) {
        // Integers below 2^53 (above it Duktape writes its shortest digits and
        // zeros, we the exact integer).
        const int bits = static_cast<int>(random() % 54);
        double x = std::ldexp(static_cast<double>(random() >> 11), bits - 53);
        x = std::trunc(x);
        if (random() % 2 == 0) x = -x;
        if (x == 0) continue;
        const int radix = 2 + static_cast<int>(random() % 35);
        EXPECT_EQ(Ours(x, "toString", radix), Theirs(x, "toString", radix)) << x << " radix " << radix;
    }
}

TEST_F(DuktapeNumberOracle, FixedDigits) {
    std::mt19937_64 random(92);
    int compared = 0;
    for (int i = 0; i < 3000; ++i) {
        const double magnitude = std::pow(10.0, static_cast<double>(random() % 30) - 8);
        double x = magnitude * (static_cast<double>(random() % 1000000) / 1000000.0);
        if (random() % 2 == 0) x = -x;
        const int digits = static_cast<int>(random() % 21);
        // Exact ties (x * 10^digits ending in .5 exactly) and zeros are left out.
        const double scaled = std::ldexp(std::fabs(x), 0) * std::pow(10.0, digits);
        if (x == 0 || scaled - std::floor(scaled) == 0.5 || std::fabs(x) >= 1e21) continue;
        EXPECT_EQ(Ours(x, "toFixed", digits), Theirs(x, "toFixed", digits)) << x << " digits " << digits;
        ++compared;
    }
    EXPECT_GT(compared, 2500);
}

}  // namespace
