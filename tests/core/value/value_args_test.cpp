// Builtin argument accessors, their error texts, and the text-to-number grammar
// that string arguments go through.
#include <cmath>
#include <cstring>
#include <limits>

#include "core/value/builtin_args.h"
#include "core/value/js_to_number.h"
#include "core/value/safe_math.h"
#include "value_test_support.h"

namespace {

// The address 0x10 is made up and no object lies behind it, so this value suits only code that
// looks at the kind or passes the value on unread. The tests keep it in a plain ScriptValue and do
// not free it.
ScriptValue ObjectValue() {
    ScriptValue v = ScriptValue::Undefined();
    v.kind = KIND_OBJECT;
    v.ptr = reinterpret_cast<void*>(0x10);
    return v;
}

TEST(ValueArgs, NumericAccessors) {
    struct Case {
        ScriptValue value;
        int32_t i32;
        uint32_t u32;
        double real;
        int64_t i64;
    };
    // Fractions are cut toward zero: -2.9 gives -2, which as unsigned is 2^32 - 2, or 0xFFFFFFFE.
    // NaN and the infinities read as 0 even through ZQGR. 4294967295.0 is too large for int32_t
    // and gives INT32_MIN, while the unsigned reading keeps it. 1e20 is beyond int64_t too and
    // gives INT64_MIN, whose low 32 bits are the unsigned 0. An Int64 keeps its low half in the
    // 32-bit readings, so 0x100000005 gives 5.
    const Case cases[] = {
        {ScriptValue::Real(2.9), 2, 2, 2.9, 2},
        {ScriptValue::Real(-2.9), -2, 0xFFFFFFFEu, -2.9, -2},
        {ScriptValue::Real(-1), -1, 4294967295u, -1, -1},
        {ScriptValue::Real(kNaN), 0, 0, 0, 0},
        {ScriptValue::Real(kInf), 0, 0, 0, 0},
        {ScriptValue::Real(-kInf), 0, 0, 0, 0},
        {ScriptValue::Real(4294967295.0), INT32_MIN, 4294967295u, 4294967295.0, 4294967295ll},
        {ScriptValue::Real(1e20), INT32_MIN, 0, 1e20, INT64_MIN},
        {ScriptValue::Bool(true), 1, 1, 1, 1},
        {ScriptValue::Int32(-7), -7, 0xFFFFFFF9u, -7, -7},
        {ScriptValue::Int64(0x100000005ll), 5, 5, 4294967301.0, 0x100000005ll},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZQGI32(&c.value, 0), c.i32) << c.value.real;
        EXPECT_EQ(ZQGU32(&c.value, 0), c.u32) << c.value.real;
        EXPECT_EQ(ZQGR(&c.value, 0), c.real) << c.value.real;
        EXPECT_EQ(Arg_GetInt64(&c.value, 0), c.i64) << c.value.real;
    }
    // Narrowing to float rounds to the nearest float, so 0.1 must equal 0.1f and not the double
    // 0.1. A finite double too large for a float becomes infinity, whereas a NaN argument reads as
    // 0.
    const ScriptValue f = ScriptValue::Real(0.1);
    EXPECT_EQ(ZQGF(&f, 0), 0.1f);
    const ScriptValue big = ScriptValue::Real(1e300);
    EXPECT_EQ(ZQGF(&big, 0), std::numeric_limits<float>::infinity());
    const ScriptValue nan = ScriptValue::Real(kNaN);
    EXPECT_EQ(ZQGF(&nan, 0), 0.0f);
    const ScriptValue i64 = ScriptValue::Int64(3);
    EXPECT_EQ(ZQGF(&i64, 0), 3.0f);
}

// Reading several arguments at once answers exactly what the accessors answer one
// by one, whether a value takes the inline way or the accessors' own.
TEST(ValueArgs, ReadingSeveralAnswersAsTheAccessors) {
    ErrorCapture errors;  // a text where a float is read is refused (by both)
    ScriptValue text = ScriptValue::Undefined();
    ScriptValue_NewString(&text, "12");
    // The reals sit on both sides of the int32_t limits after truncation: -2147483648.5 still fits
    // as INT32_MIN and 2147483647.9 as INT32_MAX, but -2147483649.0 and 2147483648.0 do not fit.
    const ScriptValue values[] = {
        ScriptValue::Real(2.9),           ScriptValue::Real(-2.9),           ScriptValue::Real(-2147483648.0),
        ScriptValue::Real(-2147483648.5), ScriptValue::Real(-2147483649.0),  ScriptValue::Real(2147483647.9),
        ScriptValue::Real(2147483648.0),  ScriptValue::Real(4294967295.0),   ScriptValue::Real(1e300),
        ScriptValue::Real(kNaN),          ScriptValue::Real(-kInf),          ScriptValue::Bool(true),
        ScriptValue::Int32(-7),           ScriptValue::Int64(0x100000005ll), text};
    for (const ScriptValue& v : values) {
        // The value in each place, after a plain real, so each place is checked.
        ScriptValue args[4] = {ScriptValue::Real(1.5), v, v, v};
        const auto [a, i, u, f] = Args_Read<double, int32_t, uint32_t, float>(args);
        EXPECT_EQ(a, 1.5);
        EXPECT_EQ(i, ZQGI32(args, 1)) << v.real;
        EXPECT_EQ(u, ZQGU32(args, 2)) << v.real;
        EXPECT_EQ(f, ZQGF(args, 3)) << v.real;
        const auto [r] = Args_Read<double>(&v);
        EXPECT_EQ(r, ZQGR(&v, 0)) << v.real;
        // Handing the values to a body: the same values, and the body runs once.
        int runs = 0;
        // Before C++20 a lambda cannot capture structured bindings, so both values are copied into
        // ordinary constants first.
        const int32_t expectedI = i;
        const float expectedF = f;
        // Starting at args + 1 makes the body's int32_t come from args[1] and its float from
        // args[2]. The expected float was read from args[3], which holds the same v.
        Args_Apply<int32_t, float>(args + 1, [&](int32_t ai, float af) {
            ++runs;
            EXPECT_EQ(ai, expectedI) << v.real;
            EXPECT_EQ(af, expectedF) << v.real;
        });
        EXPECT_EQ(runs, 1) << v.real;
    }
    // The copies of the text in values and args are not released one by one. This single release
    // has to come after the last read of them.
    ScriptValue_Free(&text);
    // Take also empties the capture, so the search below sees only what the next read raises and
    // not the refusals from the loop.
    errors.Take();

    // A kind no accessor takes is reported for its own place, in order.
    Builtin_CurrentName = "audio_sound_gain";
    // The refused value stands between two good ones: it has to read as 0 without stopping or
    // shifting the third. Its index 1 appears in the message as argument 2, since messages count
    // from one.
    ScriptValue args[3] = {ScriptValue::Real(3), ScriptValue::Undefined(), ScriptValue::Real(4)};
    const auto [id, gain, time] = Args_Read<int32_t, float, int32_t>(args);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(gain, 0.0f);
    EXPECT_EQ(time, 4);
    EXPECT_NE(errors.Take().find("audio_sound_gain argument 2 incorrect type (5) expecting a Number (ZQGF)"),
              std::string::npos);
    // The name is global state that later error texts would pick up, so it is cleared before the
    // test ends.
    Builtin_CurrentName = nullptr;
}

TEST(ValueArgs, StringArgumentsAreConvertedAsNumbers) {
    // The first two places hold different numbers, so an accessor that ignored its index would
    // answer 99 or 98 instead of the converted text.
    ScriptValue args[3] = {ScriptValue::Real(99), ScriptValue::Real(98), ScriptValue::Undefined()};
    ScriptValue_NewString(&args[2], "12");
    EXPECT_EQ(ZQGI32(args, 2), 12);
    EXPECT_EQ(ZQGU32(args, 2), 12u);
    EXPECT_EQ(ZQGR(args, 2), 12.0);
    EXPECT_EQ(Arg_GetInt64(args, 2), 12);
    ScriptValue_SetString(&args[2], "  0x1F  ");
    EXPECT_EQ(ZQGI32(args, 2), 31);
    // Text that is no number converts to NaN, and here ZQGR passes the NaN on. That differs from a
    // Real holding NaN, which ZQGR reads as 0. The integer reading is 0 either way.
    ScriptValue_SetString(&args[2], "abc");
    EXPECT_EQ(ZQGI32(args, 2), 0);
    EXPECT_TRUE(std::isnan(ZQGR(args, 2)));
    // The infinity also survives in ZQGR when it comes from text, while a Real holding -kInf reads
    // as 0.
    ScriptValue_SetString(&args[2], "-Infinity");
    EXPECT_EQ(ZQGI32(args, 2), 0);
    EXPECT_EQ(ZQGR(args, 2), -kInf);
    ScriptValue_Free(&args[2]);
}

TEST(ValueArgs, BoolTextAndPointerAccessors) {
    struct BoolCase {
        ScriptValue value;
        bool expected;
    };
    // Truth is a threshold and not a test for nonzero: a real must be above 0.5, so 0.5 itself and
    // -3 are false. An Int64 of -1 is false as well.
    const BoolCase bools[] = {
        {ScriptValue::Real(0.5), false}, {ScriptValue::Real(0.51), true},   {ScriptValue::Real(-3), false},
        {ScriptValue::Bool(true), true}, {ScriptValue::Bool(false), false}, {ScriptValue::Int32(1), true},
        {ScriptValue::Int32(0), false},  {ScriptValue::Int64(-1), false},   {ScriptValue::Int64(2), true},
    };
    for (const BoolCase& c : bools) EXPECT_EQ(ZQGB(&c.value, 0), c.expected) << c.value.Kind();

    HeldValue text("hello");
    EXPECT_STREQ(ZQGS(text.get(), 0), "hello");
    HeldValue noText;
    ScriptValue_NewString(noText.get(), nullptr);
    EXPECT_EQ(ZQGS(noText.get(), 0), nullptr);
    const ScriptValue object = ObjectValue();
    EXPECT_EQ(ZQGS(&object, 0), nullptr);

    // The address needs 37 bits, so a result cut to 32 bits would fail here. The real below is
    // truncated toward zero, from -5.5 to -5.
    const ScriptValue pointer = ScriptValue::Pointer(reinterpret_cast<void*>(0x123456789A));
    EXPECT_EQ(Arg_GetPtrOrNumber(&pointer, 0), 0x123456789A);
    const ScriptValue real = ScriptValue::Real(-5.5);
    EXPECT_EQ(Arg_GetPtrOrNumber(&real, 0), -5);
    const ScriptValue i32 = ScriptValue::Int32(-2);
    EXPECT_EQ(Arg_GetPtrOrNumber(&i32, 0), -2);
}

TEST(ValueArgs, ErrorTextsNameBuiltinArgumentAndKind) {
    ErrorCapture errors;
    Builtin_CurrentName = "draw_sprite";
    ScriptValue args[3] = {ScriptValue::Real(0), ScriptValue::Undefined(), ScriptValue::Undefined()};
    ScriptValue_NewString(&args[1], "s");
    // Only the kind is changed and no array record is made. That is enough here because the
    // accessor refuses the value by its kind.
    const ScriptValue array = [] {
        ScriptValue v = ScriptValue::Undefined();
        v.kind = KIND_ARRAY;
        return v;
    }();

    EXPECT_EQ(ZQGI32(args, 2), 0);
    EXPECT_NE(errors.Take().find("draw_sprite argument 3 incorrect type (5) expecting a Number (ZQGI32)"),
              std::string::npos);
    EXPECT_EQ(ZQGU32(&array, 0), 0u);
    EXPECT_NE(errors.Take().find("draw_sprite argument 1 incorrect type (2) expecting a Number (ZQGU32)"),
              std::string::npos);
    EXPECT_EQ(ZQGR(args, 2), 0.0);
    EXPECT_NE(errors.Take().find("draw_sprite argument 3 incorrect type (5) expecting a Number (ZQGR)"),
              std::string::npos);
    // ZQGF and ZQGB refuse a string, unlike ZQGI32, ZQGU32, ZQGR and Arg_GetInt64, which convert
    // its text to a number.
    EXPECT_EQ(ZQGF(args, 1), 0.0f);
    EXPECT_NE(errors.Take().find("draw_sprite argument 2 incorrect type (1) expecting a Number (ZQGF)"),
              std::string::npos);
    EXPECT_FALSE(ZQGB(args, 1));
    EXPECT_NE(errors.Take().find("draw_sprite argument 2 incorrect type (1) expecting a Number (ZQGB)"),
              std::string::npos);
    EXPECT_EQ(ZQGS(args, 0), nullptr);
    EXPECT_NE(errors.Take().find("draw_sprite argument 1 incorrect type (0) expecting a String (ZQGS)"),
              std::string::npos);
    // This accessor's message carries neither the kind number nor the accessor's name, so the
    // expected text is shorter.
    EXPECT_EQ(Arg_GetInt64(args, 2), 0);
    EXPECT_NE(errors.Take().find("draw_sprite argument 3 incorrect type expecting a Number"), std::string::npos);
    const ScriptValue boolean = ScriptValue::Bool(true);
    // A refused value answers -1 here, not 0 as in the numeric accessors. Booleans are refused
    // although those accessors take them.
    EXPECT_EQ(Arg_GetPtrOrNumber(&boolean, 0), -1);
    EXPECT_NE(errors.Take().find("draw_sprite argument 1 incorrect type (13) expecting a Number or Pointer"),
              std::string::npos);
    // The number in the message is 0xFFFFFF, the kind an unset value reports.
    const ScriptValue unset = ScriptValue::Unset();
    ZQGI32(&unset, 0);
    EXPECT_NE(errors.Take().find("argument 1 incorrect type (16777215) expecting a Number (ZQGI32)"),
              std::string::npos);
    const ScriptValue pointer = ScriptValue::Pointer(nullptr);
    ZQGR(&pointer, 0);
    EXPECT_NE(errors.Take().find("argument 1 incorrect type (3) expecting a Number (ZQGR)"), std::string::npos);

    // Nothing raised for the kinds an accessor takes.
    const ScriptValue object = ObjectValue();
    EXPECT_EQ(ZQGS(&object, 0), nullptr);
    EXPECT_EQ(errors.Take(), "");

    // Without a current name the message falls back to "<unknown>". args[1] still holds its
    // string, so it is freed only after this call.
    Builtin_CurrentName = nullptr;
    ZQGB(args, 1);
    EXPECT_NE(errors.Take().find("<unknown> argument 2 incorrect type (1)"), std::string::npos);
    ScriptValue_Free(&args[1]);
}

TEST(ValueArgs, TextToNumberGrammar) {
    struct Case {
        const char* text;
        double expected;  // NaN: the failure NaN
    };
    // The whole text must match once white space is trimmed from both ends, so "12abc" and "1e"
    // fail instead of giving their leading number. A sign is allowed before decimals and Infinity
    // but not before hexadecimal, leading zeros stay decimal, and overflow gives an infinity. The
    // literals with escapes are split because a hexadecimal escape takes in every hex digit after
    // it: "\xA0" followed directly by 7 would be read as one escape.
    const Case cases[] = {
        {"", 0.0},
        {"   \t\n", 0.0},
        {"12", 12.0},
        {"  12  ", 12.0},
        {"-3.5e2", -350.0},
        {"+.5", 0.5},
        {"5.", 5.0},
        {"1e", kNaN},
        {"1e+", kNaN},
        {".", kNaN},
        {"-", kNaN},
        {"0x1F", 31.0},
        {"0X1f ", 31.0},
        {"0x", kNaN},
        {"0xG", kNaN},
        {"-0x10", kNaN},
        {"Infinity", kInf},
        {" -Infinity ", -kInf},
        {"+Infinity", kInf},
        {"Inf", kNaN},
        {"inf", kNaN},
        {"nan", kNaN},
        {"12abc", kNaN},
        {"1 2", kNaN},
        {"\xC2\xA0"
         "7\xE2\x80\xA8",
         7.0},  // no-break space and line separator
        {"\xE3\x80\x80"
         "8",
         8.0},  // ideographic space
        {"1e400", kInf},
        {"-1e400", -kInf},
        {"00012", 12.0},
    };
    for (const Case& c : cases) {
        const double d = JS_TextToNumber(c.text);
        if (std::isnan(c.expected)) {
            // NaN compares unequal even to itself, so the bits are compared. This also pins the
            // exact pattern used for failure, with every bit but the sign set.
            uint64_t bits;
            std::memcpy(&bits, &d, sizeof bits);
            EXPECT_EQ(bits, 0x7FFFFFFFFFFFFFFFull) << '"' << c.text << '"';
        } else {
            EXPECT_EQ(d, c.expected) << '"' << c.text << '"';
        }
    }
    EXPECT_EQ(JS_TextToNumber(nullptr), 0.0);
    // Three hundred ones make about 1.1e299, which is still finite, so a long text must give the
    // same double as strtod and not be cut short.
    const std::string longNumber = std::string(300, '1') + ".5";
    EXPECT_EQ(JS_TextToNumber(longNumber.c_str()), std::strtod(longNumber.c_str(), nullptr));
}

TEST(ValueArgs, ToNumberByKind) {
    struct Case {
        ScriptValue value;
        double expected;
    };
    const Case cases[] = {
        {ScriptValue::Real(2.5), 2.5},  {ScriptValue::Bool(true), 1.0},
        {ScriptValue::Int32(-4), -4.0}, {ScriptValue::Int64(1ll << 40), 1099511627776.0},
        {ScriptValue::Null(), 0.0},     {ScriptValue::Undefined(), kNaN},
    };
    for (const Case& c : cases) {
        // Starting from an unset value shows that the conversion itself writes the real kind.
        ScriptValue out = ScriptValue::Unset();
        EXPECT_EQ(JS_ToNumber(&out, &c.value), 0);
        EXPECT_EQ(out.Kind(), KIND_REAL);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(out.real));
        else
            EXPECT_EQ(out.real, c.expected);
    }
    // Kinds outside the standard leave the out value untouched.
    const ScriptValue vec = [] {
        ScriptValue v = ScriptValue::Undefined();
        v.kind = KIND_VEC3;
        return v;
    }();
    // The result is 0 although nothing was converted, so a caller cannot tell this case by the
    // return value. The Int32 put in beforehand makes an untouched out value visible.
    ScriptValue out = ScriptValue::Int32(5);
    EXPECT_EQ(JS_ToNumber(&out, &vec), 0);
    EXPECT_EQ(out.Kind(), KIND_INT32);
    // Objects without the object model fail to convert.
    const ScriptValue object = ObjectValue();
    // This result of 1 depends on no ToPrimitive hook being set.
    EXPECT_EQ(JS_ToNumber(&out, &object), 1);

    EXPECT_TRUE(JS_IsWhiteSpace(0x2000));
    EXPECT_TRUE(JS_IsWhiteSpace(0x2029));
    EXPECT_TRUE(JS_IsWhiteSpace(0xFEFF));
    EXPECT_FALSE(JS_IsWhiteSpace(0x85));  // below 161 only the listed ones
    EXPECT_FALSE(JS_IsWhiteSpace('a'));
    EXPECT_FALSE(JS_IsWhiteSpace(0x4E00));
    // Above the Basic Multilingual Plane by category too: a spacing mark (Mc), a
    // format character (Cf) and private use (Co); an emoji (So) is not.
    EXPECT_TRUE(JS_IsWhiteSpace(0x1D165));
    EXPECT_TRUE(JS_IsWhiteSpace(0xE0001));
    EXPECT_TRUE(JS_IsWhiteSpace(0xF0000));
    EXPECT_FALSE(JS_IsWhiteSpace(0x1F600));
    // 0x110000 is one past the last Unicode code point.
    EXPECT_FALSE(JS_IsWhiteSpace(0x110000));
}

TEST(ValueSafeMath, DefinedAnswers) {
    // NaN and values out of range give the lowest integer. -2147483648.9 reaches the same answer
    // by plain truncation, since its whole part still fits.
    EXPECT_EQ(Safe_DoubleToInt32(kNaN), INT32_MIN);
    EXPECT_EQ(Safe_DoubleToInt32(3e9), INT32_MIN);
    EXPECT_EQ(Safe_DoubleToInt32(-2147483648.9), INT32_MIN);
    EXPECT_EQ(Safe_DoubleToInt32(2147483647.9), INT32_MAX);
    EXPECT_EQ(Safe_DoubleToInt64(-kInf), INT64_MIN);
    EXPECT_EQ(Safe_DoubleToInt64(9.3e18), INT64_MIN);
    EXPECT_EQ(Safe_DoubleToUint32(-1), 0xFFFFFFFFu);
    // The true quotient 2^31 does not fit, and the plain C++ expression would be undefined. The
    // helper wraps back to INT32_MIN, and the matching remainder is 0.
    EXPECT_EQ(Safe_Div32(INT32_MIN, -1), INT32_MIN);
    EXPECT_EQ(Safe_Mod32(INT32_MIN, -1), 0);
    EXPECT_EQ(Safe_Div32(7, 0), 0);
    EXPECT_EQ(Safe_Div64(INT64_MIN, -1), INT64_MIN);
    EXPECT_EQ(Safe_Add32(INT32_MAX, 1), INT32_MIN);
    // The product is 2^64 - 2, which wraps to -2.
    EXPECT_EQ(Safe_Mul64(INT64_MAX, 2), -2);
    // A count as wide as the type shifts everything out and gives 0, where a processor that masks
    // the count would leave 1. Shifting right too far leaves only the sign, so -8 becomes -1, and
    // a negative left count gives 0.
    EXPECT_EQ(Safe_Shl32(1, 32), 0);
    EXPECT_EQ(Safe_Shl32(1, 31), INT32_MIN);
    EXPECT_EQ(Safe_Shr32(-8, 40), -1);
    EXPECT_EQ(Safe_Shl64(1, -1), 0);
    EXPECT_EQ(Safe_Shr64(64, 3), 8);
}

}  // namespace

namespace {

// A stand-in for the object model's ToPrimitive: every object reads as the text "42".
int FortyTwoPrimitive(ScriptValue* out, const ScriptValue*) {
    ScriptValue_SetString(out, "42");
    return 0;
}

TEST(ValueArgs, ObjectArgumentsGoThroughTheObjectModel) {
    // The hook is global. It is set back to null below because ToNumberByKind expects objects to
    // fail, in whatever order the tests run.
    JS_SetToPrimitiveHook(FortyTwoPrimitive);
    const ScriptValue object = ObjectValue();
    ScriptValue out = ScriptValue::Undefined();
    // The hook answers with the text "42", which must then pass through the text conversion to
    // become a real. The accessors below take the same route.
    EXPECT_EQ(JS_ToNumber(&out, &object), 0);
    EXPECT_EQ(out.real, 42.0);
    EXPECT_EQ(ZQGI32(&object, 0), 42);
    EXPECT_EQ(ZQGR(&object, 0), 42.0);
    EXPECT_EQ(Arg_GetInt64(&object, 0), 42);
    JS_SetToPrimitiveHook(nullptr);
    EXPECT_EQ(ZQGI32(&object, 0), 0);
}

}  // namespace
