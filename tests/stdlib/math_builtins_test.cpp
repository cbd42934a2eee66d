/*
 * Calls the maths, type-test, conversion and random-number builtins by name through Call, then
 * reads the answer back with Real(), Text(), result or error. Expected values are literals, float
 * and double steps recomputed in the test, or the answers of the native functions given the same
 * inputs. The random tests share one generator, so a test that compares two sequences seeds it
 * again right before the second. ValueSettings and RunFlags are shared as well, and the tests that
 * change them set them back before they end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/value/value.h"
#include "stdlib/math_builtins.h"
#include "support/builtin_call.h"

namespace math_builtins_test {

// Single-precision steps computed here independently of the builtins.
float F(double d) { return static_cast<float>(d); }

TEST(MathBuiltins, EdgeCasesOfTrigonometryAndGeometry) {
    // The float nearest to pi lies slightly above pi, so its sine is about -8.7e-8. Exact zero is
    // expected because results smaller than 0.00001 in magnitude become 0; the snap lambda in the
    // next test models that rule. The cosine of 90 degrees depends on it too.
    EXPECT_EQ(Call("sin", {R(F(3.14159265358979))}).Real(), 0.0);
    EXPECT_EQ(Call("dcos", {R(90)}).Real(), 0.0);
    EXPECT_EQ(Call("dsin", {R(90)}).Real(), 1.0);

    // The angle is in degrees, counter-clockwise on a screen whose y axis points down: a target at
    // larger y lies at 270, one at smaller y at 90.
    struct Direction {
        double x1, y1, x2, y2, expected;
    };
    // The third entry has both points equal, where no direction exists and 0 is expected.
    for (const Direction& d : {Direction{0, 0, 0, 5, 270}, Direction{0, 0, 0, -5, 90}, Direction{3, 3, 3, 3, 0},
                               Direction{0, 0, 1, -1, 45}, Direction{0, 0, 1, 0, 0}, Direction{0, 0, -1, 0, 180}}) {
        SCOPED_TRACE(testing::Message() << d.x1 << "," << d.y1 << " -> " << d.x2 << "," << d.y2);
        EXPECT_FLOAT_EQ(Call("point_direction", {R(d.x1), R(d.y1), R(d.x2), R(d.y2)}).Real(), d.expected);
    }
    EXPECT_EQ(Call("lengthdir_x", {R(10), R(90)}).Real(), 0.0);
    // The sign follows from y growing downwards: 10 units towards 90 degrees move up the screen,
    // so y changes by -10.
    EXPECT_EQ(Call("lengthdir_y", {R(10), R(90)}).Real(), -10.0);
    // First angle minus second, wrapped by a full turn: 10 - 350 = -340, and -340 + 360 = 20.
    EXPECT_EQ(Call("angle_difference", {R(10), R(350)}).Real(), 20.0);
    // An exact half turn comes out at the negative end, so the result range includes -180.
    EXPECT_EQ(Call("angle_difference", {R(0), R(180)}).Real(), -180.0);
    EXPECT_EQ(Call("angle_difference", {R(350), R(10)}).Real(), -20.0);
    EXPECT_EQ(Call("point_distance", {R(0), R(0), R(3), R(4)}).Real(), 5.0);
    // The coordinate differences are 2, 3 and 6, and the root of 4 + 9 + 36 is 7.
    EXPECT_EQ(Call("point_distance_3d", {R(1), R(1), R(1), R(3), R(4), R(7)}).Real(), 7.0);
    EXPECT_EQ(Call("dot_product", {R(1), R(2), R(3), R(4)}).Real(), 11.0);
    EXPECT_EQ(Call("dot_product_3d", {R(1), R(2), R(3), R(4), R(5), R(6)}).Real(), 32.0);
    // The vectors are parallel: (3*6 + 4*8) / (5 * 10) = 1. The comparison allows a few units in
    // the last place because lengths are found with a square root and a division.
    EXPECT_DOUBLE_EQ(Call("dot_product_normalised", {R(3), R(4), R(6), R(8)}).Real(), 1.0);
    EXPECT_DOUBLE_EQ(Call("dot_product_3d_normalised", {R(1), R(0), R(0), R(0), R(2), R(0)}).Real(), 0.0);
}

// The single-precision steps: argument, conversion, result each rounded to float.
TEST(MathBuiltins, TrigonometryRoundsEachStepToSinglePrecision) {
    // Pi rounded to float and widened again, about 3.14159274. The conversions below are compared
    // exactly, so using the double constant here would make them differ.
    const double pi = static_cast<double>(F(3.14159265358979323846));
    for (double x : {0.1, 0.5, 1.0, 2.0, 30.0, 45.0, 123.456, -77.7}) {
        SCOPED_TRACE(x);
        const float a = F(x);
        // The threshold is applied to the result after it has been rounded to float, and the value
        // is then widened without further change.
        auto snap = [](float f) { return std::fabs(f) < 0.00001f ? 0.0 : static_cast<double>(f); };
        EXPECT_EQ(Call("sin", {R(x)}).Real(), snap(F(std::sin(static_cast<double>(a)))));
        // Since pi is a double, a * pi / 180.0 is evaluated in double and rounded to float once,
        // before the tangent. Rounding after the multiplication as well could change the last bit.
        EXPECT_EQ(Call("dtan", {R(x)}).Real(), snap(F(std::tan(static_cast<double>(F(a * pi / 180.0))))));
        EXPECT_EQ(Call("arctan", {R(x)}).Real(), snap(F(std::atan(static_cast<double>(a)))));
        // Two roundings: the arctangent becomes a float in radians first, and the scaled value in
        // degrees becomes a float again. Dropping the inner one would break exact equality for
        // some inputs.
        EXPECT_EQ(Call("darctan", {R(x)}).Real(),
                  snap(F(static_cast<double>(F(std::atan(static_cast<double>(a)))) * 180.0 / pi)));
        // Here x itself is used, not its float copy a: the two unit conversions work in double
        // throughout and share just the float-precision pi.
        EXPECT_EQ(Call("degtorad", {R(x)}).Real(), x * pi / 180.0);
        EXPECT_EQ(Call("radtodeg", {R(x)}).Real(), x * 180.0 / pi);
    }
    // Exact equality is possible because the float nearest to pi/2 is exactly half the float
    // nearest to pi, so scaling by 180 / pi gives 90 with no remainder.
    EXPECT_EQ(Call("darcsin", {R(1)}).Real(), 90.0);
    EXPECT_EQ(Call("arccos", {R(1)}).Real(), 0.0);
    // The arguments are y first, then x, so (-1, 0) points along negative y and gives -90.
    EXPECT_EQ(Call("darctan2", {R(-1), R(0)}).Real(), -90.0);
}

// An argument outside the domain gives two effects that callers can rely on together: a message in
// error and a result of 0 instead of NaN.
TEST(MathBuiltins, DomainErrorsAreReportedAndAnswerZero) {
    Call root("sqrt", {R(-4)});
    EXPECT_EQ(root.Real(), 0.0);
    EXPECT_NE(root.error.find("Cannot apply sqrt to negative number."), std::string::npos) << root.error;
    EXPECT_EQ(Call("sqrt", {R(16)}).Real(), 4.0);
    // The degree forms report under the radian name, so darcsin also yields a message about
    // arcsin(). The same holds for the arccos pair below.
    for (const char* name : {"arcsin", "darcsin"}) {
        Call c(name, {R(1.5)});
        EXPECT_EQ(c.Real(), 0.0);
        EXPECT_NE(c.error.find("Error in function arcsin()."), std::string::npos) << c.error;
    }
    for (const char* name : {"arccos", "darccos"}) {
        Call c(name, {R(-1.01)});
        EXPECT_EQ(c.Real(), 0.0);
        EXPECT_NE(c.error.find("Error in function arccos()."), std::string::npos) << c.error;
    }
}

TEST(MathBuiltins, ArithmeticAndRounding) {
    struct Case {
        const char* name;
        double x;
        double expected;
    };
    // For round, ties go to the even neighbour: 2.5 and 1.5 both give 2. A rounded value that does
    // not fit in 32 signed bits gives -2147483648 whatever its sign, so 2147483647.6, which rounds
    // to 2147483648, lands there while 2147483647.4 does not. frac keeps the sign of its argument:
    // -1.25 gives -0.25. The log2 entry repeats the quotient of logarithms rather than stating 3,
    // because the comparison is exact.
    const Case cases[] = {
        {"round", 2.5, 2},
        {"round", -0.5, 0},
        {"round", 1.5, 2},
        {"round", 3e9, -2147483648.0},
        {"round", -3e9, -2147483648.0},
        {"round", 2147483647.4, 2147483647.0},
        {"round", 2147483647.6, -2147483648.0},
        {"abs", -3.5, 3.5},
        {"sign", -2, -1},
        {"sign", 0, 0},
        {"sign", 7, 1},
        {"floor", -1.5, -2},
        {"ceil", -1.5, -1},
        {"frac", -1.25, -0.25},
        {"frac", 3.75, 0.75},
        {"sqr", -3, 9},
        {"exp", 0, 1},
        {"ln", 1, 0},
        {"log2", 8, std::log(8.0) / std::log(2.0)},
        {"log10", 1000, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << "(" << c.x << ")");
        EXPECT_EQ(Call(c.name, {R(c.x)}).Real(), c.expected);
    }
    // Unlike sqrt, ln does not answer 0 outside its domain: zero gives an infinity and a negative
    // number gives NaN. NaN is unequal to itself, so it needs isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isinf(Call("ln", {R(0)}).Real()));
    EXPECT_TRUE(std::isnan(Call("ln", {R(-1)}).Real()));
    // The base comes first, the number second.
    EXPECT_EQ(Call("logn", {R(2), R(1024)}).Real(), std::log(1024.0) / std::log(2.0));
    EXPECT_EQ(Call("power", {R(2), R(10)}).Real(), 1024.0);
}

TEST(MathBuiltins, Aggregates) {
    {
        // The string takes part as the number 10, so 3 is the smaller; a comparison as text would
        // put "10" first. The winner is returned as it was passed, which is why max answers with a
        // string.
        Call low("min", {S("10"), R(3)});
        EXPECT_EQ(low.result.Kind(), KIND_REAL);
        EXPECT_EQ(low.Real(), 3.0);
        Call high("max", {S("10"), R(3)});
        EXPECT_EQ(high.Text(), "10");
    }
    EXPECT_EQ(Call("min", {}).Real(), 0.0);
    EXPECT_EQ(Call("max", {R(1), R(5), R(5), R(2)}).Real(), 5.0);
    {
        Call first("min", {S("2"), R(2)});  // the first of equal extremes wins
        EXPECT_EQ(first.Text(), "2");
    }
    EXPECT_EQ(Call("min3", {R(4), R(-1), R(9)}).Real(), -1.0);
    EXPECT_EQ(Call("max3", {R(4), R(-1), R(9)}).Real(), 9.0);
    // With an even count the upper of the two middle values is taken, not their mean: index 4 / 2
    // = 2 of the sorted 1, 2, 3, 4 holds 3. For three values, index 1 of 1, 5, 9 holds 5.
    EXPECT_EQ(Call("median", {R(1), R(2), R(3), R(4)}).Real(), 3.0);
    EXPECT_EQ(Call("median", {R(9), R(1), R(5)}).Real(), 5.0);
    EXPECT_EQ(Call("median", {}).Real(), 0.0);
    EXPECT_EQ(Call("mean", {}).Real(), 0.0);
    EXPECT_EQ(Call("mean", {R(1), R(2), R(6)}).Real(), 3.0);
    // The bounds are reversed on purpose and are not swapped. Raising 5 to the lower bound 10 and
    // then cutting it to the upper bound 1 gives 1; applying the bounds in the other order would
    // give 10.
    EXPECT_EQ(Call("clamp", {R(5), R(10), R(1)}).Real(), 1.0);
    EXPECT_EQ(Call("clamp", {R(5), R(1), R(10)}).Real(), 5.0);
    EXPECT_EQ(Call("clamp", {R(-5), R(1), R(10)}).Real(), 1.0);
    EXPECT_EQ(Call("lerp", {R(10), R(20), R(0.25)}).Real(), 12.5);
}

TEST(MathBuiltins, TypeTestsCompareTheKindWord) {
    ScriptValue marked = R(1);
    marked.kind |= 0x40000000u;  // a container mark: no longer exactly a real
    struct Case {
        const char* name;
        ScriptValue value;
        double expected;
    };
    // The kind decides, not the content: a null pointer still counts as a pointer, and an Int32 or
    // Int64 is recognised by its own test.
    const Case cases[] = {
        {"is_real", R(1), 1},
        {"is_real", marked, 0},
        {"is_string", R(1), 0},
        {"is_int32", ScriptValue::Int32(3), 1},
        {"is_int64", ScriptValue::Int64(3), 1},
        {"is_bool", ScriptValue::Bool(true), 1},
        {"is_undefined", ScriptValue::Undefined(), 1},
        {"is_ptr", ScriptValue::Pointer(nullptr), 1},
        {"is_array", R(0), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Call(c.name, {c.value}).Real(), c.expected);
    }
    EXPECT_EQ(Call("is_string", {S("x")}).Real(), 1.0);
}

TEST(MathBuiltins, Conversions) {
    // A whole number prints without decimals, while a fraction prints with two. 1e20 is whole but
    // takes the two-decimal form, so a large value cannot be assumed to print as an integer.
    EXPECT_EQ(Call("string", {R(12)}).Text(), "12");
    EXPECT_EQ(Call("string", {R(-0.5)}).Text(), "-0.50");
    EXPECT_EQ(Call("string", {R(1e20)}).Text(), "100000000000000000000.00");
    EXPECT_EQ(Call("string", {R(0.1)}).Text(), "0.10");
    EXPECT_EQ(Call("string", {R(1.0 / 3.0)}).Text(), "0.33");
    EXPECT_EQ(Call("string", {S("as is")}).Text(), "as is");
    // Parsing skips leading blanks, takes the number at the front and ignores what follows. Text
    // with no number in front gives 0.
    EXPECT_EQ(Call("real", {S("  3.5abc")}).Real(), 3.5);
    EXPECT_EQ(Call("real", {S("no number")}).Real(), 0.0);
    EXPECT_EQ(Call("real", {S("12abc")}).Real(), 12.0);
    EXPECT_EQ(Call("real", {ScriptValue::Int64(-7)}).Real(), -7.0);
    {
        Call wrong("real", {ScriptValue::Bool(true)});
        EXPECT_NE(wrong.error.find("real argument incorrect type"), std::string::npos) << wrong.error;
    }
    {
        // 9007199254740993 is 2^53 + 1, which a double cannot hold. A conversion that passed
        // through a double would give 9007199254740992, so this shows the digits are parsed as an
        // integer.
        Call big("int64", {S("9007199254740993")});
        EXPECT_EQ(big.result.Kind(), KIND_INT64);
        EXPECT_EQ(big.result.v64, 9007199254740993LL);
        // The number becomes the address itself. The pointer is merely compared and must not be
        // dereferenced.
        Call p("ptr", {R(4096)});
        EXPECT_EQ(p.result.Kind(), KIND_PTR);
        EXPECT_EQ(reinterpret_cast<intptr_t>(p.result.ptr), 4096);
    }
    // The cast makes it possible to take the address of a temporary, which lives until the end of
    // this statement, long enough for the call. The returned text belongs to the caller and is
    // released with MEM_FREE.
    char* text = Value_ToNewString(&static_cast<const ScriptValue&>(ScriptValue::Real(2.5)));
    EXPECT_STREQ(text, "2.50");
    MEM_FREE(text);
}

TEST(MathBuiltins, EpsilonKeepsOnlyValuesFromZeroToBelowOne) {
    // The epsilon is shared state, so it is saved here and put back in the last line. The checks
    // in between are EXPECT, which carry on after a failure, so the restore is still reached.
    const double saved = ValueSettings.MathEpsilon;
    EXPECT_EQ(Call("math_get_epsilon", {}).Real(), 1e-10);
    // 1.0 is the upper bound itself and is refused, while 0 is accepted further down. A refused
    // value leaves the setting as it was.
    for (double refused : {1.0, -0.1, 5.0}) {
        Call set("math_set_epsilon", {R(refused)});
        EXPECT_EQ(set.result.Kind(), KIND_UNDEFINED);
        EXPECT_EQ(ValueSettings.MathEpsilon, 1e-10);
    }
    Call("math_set_epsilon", {R(0.25)});
    EXPECT_EQ(Call("math_get_epsilon", {}).Real(), 0.25);
    Call("math_set_epsilon", {R(0)});
    EXPECT_EQ(ValueSettings.MathEpsilon, 0.0);
    ValueSettings.MathEpsilon = saved;
}

// ---------------------------------------------------------------------------
// Random numbers

std::vector<std::string> DrawSequence(int32_t seed) {
    // Seeding first makes the 200 rounds of five draws depend on the seed alone. The order of the
    // calls matters too, because they all advance the same generator.
    Call("random_set_seed", {R(seed)});
    std::vector<std::string> out;
    for (int i = 0; i < 200; ++i) {
        // std::to_string writes six decimals, so the sequences are compared at that precision.
        out.push_back(std::to_string(Call("random", {R(100)}).Real()));
        out.push_back(std::to_string(Call("irandom", {R(1000)}).Real()));
        out.push_back(std::to_string(Call("irandom_range", {R(-50), R(50)}).Real()));
        out.push_back(std::to_string(Call("random_range", {R(3), R(-3)}).Real()));
        Call chosen("choose", {S("a"), R(2), S("c"), R(4)});
        // choose may return a string or a number, and the kind tells which accessor fits.
        out.push_back(chosen.result.Kind() == KIND_STRING ? chosen.Text() : std::to_string(chosen.Real()));
    }
    return out;
}

TEST(MathRandom, SeededSequencesRepeatExactly) {
    const std::vector<std::string> first = DrawSequence(2101988);
    EXPECT_EQ(DrawSequence(2101988), first);
    EXPECT_NE(DrawSequence(2101989), first);
    // Natives draw the same numbers as the builtins.
    Random_Seed(77);
    std::vector<double> builtins;
    for (int i = 0; i < 50; ++i) {
        builtins.push_back(Call("random", {R(10)}).Real());
        builtins.push_back(Call("irandom", {R(-9)}).Real());
        builtins.push_back(Call("irandom_range", {R(9), R(-4)}).Real());
        builtins.push_back(Call("random_range", {R(1), R(2)}).Real());
    }
    // Without this second seeding the natives would continue where the builtins stopped. The four
    // calls per round must also stay in the same order as above, reversed bounds and negative
    // limits included.
    Random_Seed(77);
    std::vector<double> natives;
    for (int i = 0; i < 50; ++i) {
        natives.push_back(Math_Random(10));
        natives.push_back(Math_IRandom(-9));
        natives.push_back(Math_IRandomRange(9, -4));
        natives.push_back(Math_RandomRange(1, 2));
    }
    EXPECT_EQ(natives, builtins);
}

TEST(MathRandom, RangesHoldTheirBoundsAndReachThem) {
    Random_Seed(5);
    // One slot for each of the four possible integers: 0..3 directly, 0..-3 by magnitude, and 2..5
    // shifted down by 2. The loop marks them and the last line requires every slot to be hit, so
    // both end points must occur.
    bool seen[4] = {};
    bool seenNegative[4] = {};
    bool seenRange[4] = {};
    for (int i = 0; i < 2000; ++i) {
        EXPECT_EQ(Call("irandom", {R(0)}).Real(), 0.0);
        const double n = Call("irandom", {R(3)}).Real();
        // ASSERT rather than EXPECT, because n is used as an array index next and a value outside
        // 0..3 would write past seen.
        ASSERT_TRUE(n >= 0 && n <= 3 && n == std::floor(n)) << n;
        seen[static_cast<int>(n)] = true;
        const double m = Call("irandom", {R(-3)}).Real();
        ASSERT_TRUE(m >= -3 && m <= 0) << m;
        seenNegative[static_cast<int>(-m)] = true;
        const double r = Call("irandom_range", {R(5), R(2)}).Real();
        ASSERT_TRUE(r >= 2 && r <= 5) << r;
        seenRange[static_cast<int>(r) - 2] = true;
        // For reals the limit is excluded and zero is included, so a limit of -2 gives values
        // above -2 and up to 0.
        const double x = Call("random", {R(-2)}).Real();
        ASSERT_TRUE(x <= 0 && x > -2) << x;
    }
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(seen[i] && seenNegative[i] && seenRange[i]) << i;
}

// The spans that overflowed in 32 or 64 bits are formed unsigned: no wrap, no
// division by zero, results inside the bounds.
TEST(MathRandom, ExtremeIntegerRangesStayInsideTheirBounds) {
    Random_Seed(11);
    for (int i = 0; i < 200; ++i) {
        // This range holds 2^32 values, one more than the largest unsigned 32-bit number, so a
        // 32-bit count of them would wrap to zero.
        const int32_t a = Math_IRandomRange(INT32_MIN, INT32_MAX);
        (void)a;  // every int32 is inside
        // Reversed bounds with just two possible results.
        const int32_t b = Math_IRandomRange(INT32_MAX, INT32_MAX - 1);
        EXPECT_TRUE(b == INT32_MAX || b == INT32_MAX - 1);
        EXPECT_LE(Math_IRandom(INT32_MIN), 0);
        EXPECT_GE(Math_IRandom(INT32_MAX), 0);

        // The 64-bit bounds select the widest range, yet the answer still comes back as a real.
        Call full("irandom_range", {ScriptValue::Int64(INT64_MIN), ScriptValue::Int64(INT64_MAX)});
        EXPECT_EQ(full.result.Kind(), KIND_REAL);
        Call top("irandom", {ScriptValue::Int64(INT64_MAX)});
        EXPECT_GE(top.Real(), 0.0);
        Call bottom("irandom", {ScriptValue::Int64(INT64_MIN)});
        EXPECT_LE(bottom.Real(), 0.0);
        // INT64_MIN has no positive counterpart in 64 signed bits, so its magnitude, 2^63, needs
        // an unsigned type.
        const int64_t near = Random_Range64(INT64_MIN);
        EXPECT_LE(near, 0);
        EXPECT_EQ(Random_Range64(0), 0);
    }
}

TEST(MathRandom, Range64DrawsTwoWordsFirstLowThenHigh) {
    Random_Seed(1234);
    const uint64_t first = Random_Next();
    const uint64_t second = Random_Next();
    // The first word fills the low 32 bits and the second the high ones, less its top bit, so r
    // stays below 2^63 and converts to int64_t without changing sign.
    const uint64_t r = ((second & 0x7FFFFFFFu) << 32) | first;
    Random_Seed(1234);
    EXPECT_EQ(Random_Range64(1000003), static_cast<int64_t>(r % 1000003));
    Random_Seed(1234);
    // A negative limit uses the same two words and remainder and negates the result, so seeding
    // again gives the mirror image of the positive draw.
    EXPECT_EQ(Random_Range64(-1000003), -static_cast<int64_t>(r % 1000003));
}

TEST(MathRandom, ChooseCopiesOneWholeArgument) {
    EXPECT_EQ(Call("choose", {}).Real(), 0.0);
    Random_Seed(3);
    bool sawString = false, sawNumber = false;
    for (int i = 0; i < 200; ++i) {
        Call c("choose", {S("word"), R(7)});
        if (c.result.Kind() == KIND_STRING) {
            EXPECT_EQ(c.Text(), "word");
            sawString = true;
        } else {
            EXPECT_EQ(c.Real(), 7.0);
            sawNumber = true;
        }
    }
    EXPECT_TRUE(sawString && sawNumber);
    // The native: same index from the same seed.
    Values v{S("x"), R(1), R(2)};
    // These point into v, so v has to outlive the Math_Choose calls below.
    ScriptValue* pointers[] = {&v.items[0], &v.items[1], &v.items[2]};
    for (int i = 0; i < 20; ++i) {
        Random_Seed(i);
        Call viaBuiltin("choose", {S("x"), R(1), R(2)});
        // Seeding with the same i before both calls puts the generator in the same state, so both
        // must pick the same index.
        Random_Seed(i);
        ScriptValue result = ScriptValue::Undefined();
        Math_Choose(result, 3, pointers);
        EXPECT_EQ(result.Kind(), viaBuiltin.result.Kind());
        // Comparing kinds is enough for the string, since "x" is the sole string argument; the two
        // numbers need their values compared.
        if (result.Kind() == KIND_REAL) {
            EXPECT_EQ(result.real, viaBuiltin.Real());
        }
        // The result may hold a string, so it is released in every round.
        ScriptValue_Free(&result);
    }
}

TEST(MathRandom, SeedsAndRandomize) {
    Call("random_set_seed", {R(-5)});
    EXPECT_EQ(Call("random_get_seed", {}).Real(), 4294967291.0);  // read as unsigned
    Call seeded("randomize", {});
    // randomize returns the seed it set. That may come back as a negative number while
    // random_get_seed reads the seed as unsigned, so the value goes through int32_t to uint32_t
    // first: -5 becomes 4294967291.
    EXPECT_EQ(Call("random_get_seed", {}).Real(),
              static_cast<double>(static_cast<uint32_t>(static_cast<int32_t>(seeded.Real()))));

    // "-seed N" makes randomize repeatable.
    RunFlags.FixedRandomSeed = true;
    RunFlags.RandomSeed = 4242;
    EXPECT_EQ(Call("randomize", {}).Real(), 4242.0);
    const double a = Call("random", {R(1)}).Real();
    EXPECT_EQ(Call("randomize", {}).Real(), 4242.0);
    EXPECT_EQ(Call("random", {R(1)}).Real(), a);
    // These flags are shared with other tests. Left set, they would make later randomize calls
    // repeat this seed.
    RunFlags.FixedRandomSeed = false;
    RunFlags.RandomSeed = 0;

    EXPECT_EQ(Call("random_use_old_version", {R(1)}).Real(), 0.0);
    EXPECT_EQ(Call("random_use_old_version", {R(0)}).Real(), 0.0);
}

// ---------------------------------------------------------------------------
// Natives against their builtins

TEST(MathNatives, GiveTheBuiltinsResults) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> coordinate(-1000, 1000);
    for (int i = 0; i < 2000; ++i) {
        // The four initialisers run from left to right, so the constant seed yields the same
        // points on each run.
        const double x1 = coordinate(rng), y1 = coordinate(rng), x2 = coordinate(rng), y2 = coordinate(rng);
        // The natives take floats and the builtin takes doubles. Exact equality therefore also
        // shows that the builtin rounds its arguments to float before it computes.
        EXPECT_EQ(static_cast<double>(Math_PointDirection(F(x1), F(y1), F(x2), F(y2))),
                  Call("point_direction", {R(x1), R(y1), R(x2), R(y2)}).Real());
        EXPECT_EQ(static_cast<double>(Math_LengthdirX(F(x1), F(y1))), Call("lengthdir_x", {R(x1), R(y1)}).Real());
        EXPECT_EQ(static_cast<double>(Math_LengthdirY(F(x1), F(y1))), Call("lengthdir_y", {R(x1), R(y1)}).Real());
        EXPECT_EQ(Math_Abs(x1), Call("abs", {R(x1)}).Real());
        EXPECT_EQ(Math_Sign(x1), Call("sign", {R(x1)}).Real());
    }
    // Strings and numbers mix here: "1" is the smallest and is returned as a string. 9 and "9" tie
    // for the largest, and the earlier one, the real, wins.
    Values v{R(4), S("1"), R(9), S("9")};
    ScriptValue* pointers[] = {&v.items[0], &v.items[1], &v.items[2], &v.items[3]};
    ScriptValue result = ScriptValue::Real(123);
    Math_Min(result, 4, pointers);
    EXPECT_EQ(result.Kind(), KIND_STRING);
    EXPECT_STREQ(ScriptValue_GetString(&result), "1");
    Math_Max(result, 4, pointers);  // releases the string it held
    EXPECT_EQ(result.Kind(), KIND_REAL);
    EXPECT_EQ(result.real, 9.0);
    // A count of zero gives 0, like the builtin called with no arguments.
    Math_Min(result, 0, pointers);
    EXPECT_EQ(result.real, 0.0);
    ScriptValue_Free(&result);
}

}  // namespace math_builtins_test
