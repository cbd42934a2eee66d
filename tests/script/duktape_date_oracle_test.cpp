// Date.UTC against Duktape over random field sets: years within +-10^5, the other
// fields of any sign and beyond their ranges (they carry into the next field).
#include <duktape.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/value/object_base.h"
#include "js_builtin_env.h"

namespace {

class DuktapeDateOracle : public jstest::BuiltinEnv {
protected:
    void SetUp() override {
        BuiltinEnv::SetUp();
        ctx_ = duk_create_heap_default();
        // Leaves the function Date.UTC on top of the stack for the whole test, where Duk expects
        // it.
        duk_eval_string(ctx_, "Date.UTC");
    }
    void TearDown() override {
        duk_destroy_heap(ctx_);
        BuiltinEnv::TearDown();
    }
    double Duk(const std::vector<double>& fields) {
        // duk_call consumes the function with its arguments, so a copy is called. After the result
        // is popped, Date.UTC is on top again for the next round.
        duk_dup(ctx_, -1);
        for (double f : fields) duk_push_number(ctx_, f);
        duk_call(ctx_, static_cast<duk_idx_t>(fields.size()));
        const double t = duk_get_number(ctx_, -1);
        duk_pop(ctx_);
        return t;
    }
    duk_context* ctx_ = nullptr;
};

TEST_F(DuktapeDateOracle, UtcAgreesOverRandomFields) {
    std::mt19937_64 random(92);
    // Both ends are included: between(-30, 30) takes the remainder by 61, 0 to 60, and adds it to
    // -30.
    auto between = [&](int64_t low, int64_t high) {
        return static_cast<double>(low + static_cast<int64_t>(random() % static_cast<uint64_t>(high - low + 1)));
    };
    ZQObjectBase* date = Global("Date");
    ZQObjectBase* utc = GetObject(date, "UTC");
    int valid = 0;
    for (int round = 0; round < 10000; ++round) {
        std::vector<double> fields = {between(-100000, 100000), between(-30, 30),   between(-40, 40),
                                      between(-30, 30),         between(-100, 100), between(-100, 100),
                                      between(-2000, 2000)};
        // Keeps the first 2 to 7 fields, so year and month are present in each call and the later
        // ones are left to their defaults.
        fields.resize(2 + random() % 6);
        std::vector<ScriptValue> args;
        for (double f : fields) args.push_back(ScriptValue::Real(f));
        const double ours = Call(utc, date, args).real;
        const double theirs = Duk(fields);
        // NaN is unequal to itself, so an invalid date needs its own check.
        if (std::isnan(theirs)) {
            ASSERT_TRUE(std::isnan(ours)) << fields[0] << " " << fields[1];
        } else {
            ASSERT_EQ(ours, theirs) << fields[0] << " " << fields[1];
            ++valid;
        }
    }
    // Makes sure the agreement rests on real times and not mainly on both sides answering NaN.
    EXPECT_GT(valid, 9000);
}

}  // namespace
