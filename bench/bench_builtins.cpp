// The string and maths builtins against plain C++ doing the same work:
//   string_pos, string_count, string_replace_all and string_copy on 1 MiB texts,
//   one of ASCII words and one mixing ASCII with two- and three-byte characters,
//   against std::string find (a find loop for the count, a find-and-append loop
//   for the replacement, substr at the known byte offsets for the copy) on the
//   same bytes. Each builtin is called through its table entry with value
//   arguments, as the runtime calls it; the anchors get the bytes ready-made.
//   Doubling the text must double the time (none is quadratic): the "_2MiB" cases.
//   The natives random, point_direction and lengthdir_x against the same
//   expressions written inline (target: within 1.5x).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/value/value.h"
#include "stdlib/math_builtins.h"
#include "stdlib/string_builtins.h"

#include "bench_ratio.h"

namespace {

// Words of ASCII letters, or of letters mixed with é, α (two bytes), 中 and €
// (three bytes), separated by spaces; "needle" is placed once near the end.
std::string MakeText(bool mixed, size_t bytes) {
    static const char* const kAscii[] = {"a", "b", "c", "d", "e", "o", "r", "s", "t"};
    // Neither alphabet has the letter n, so the random words can never contain "needle" and a
    // search for it has to run to the single copy near the end.
    static const char* const kMixed[] = {"a", "b", "\xC3\xA9", "\xCE\xB1", "\xE4\xB8\xAD", "\xE2\x82\xAC", "t"};
    // The fixed seed gives the same text in every run, so timings of different builds are made on
    // the same bytes.
    std::mt19937 rng(1);
    std::string text;
    // Filling stops 64 bytes early to leave room for the needle. A word has 2 to 8 letters of at
    // most 3 bytes plus a space, 25 bytes at the most, so the overshoot ends no later than 40
    // bytes before the limit; spaces then bring the length to exactly `bytes`. The subtraction is
    // unsigned, so `bytes` must be at least 64.
    while (text.size() < bytes - 64) {
        const int letters = 2 + static_cast<int>(rng() % 7);
        for (int i = 0; i < letters; ++i) {
            text += mixed ? kMixed[rng() % std::size(kMixed)] : kAscii[rng() % std::size(kAscii)];
        }
        text += ' ';
    }
    text += "needle";
    while (text.size() < bytes) text += ' ';
    return text;
}

// Builds each text on first use and keeps it for the whole process, so the returned reference
// stays valid and later cases share the same bytes. `mib` indexes an array of three and must not
// exceed 2; it is shifted by 20 to get the size, so 2 gives 2097152 bytes. Callers fetch the text
// before their timed loop.
const std::string& Text(bool mixed, int mib) {
    static std::string texts[2][3];
    std::string& t = texts[mixed][mib];
    if (t.empty()) t = MakeText(mixed, static_cast<size_t>(mib) << 20);
    return t;
}

// Finds the table entry by comparing names one after another. An unknown name aborts, so a
// misspelt case cannot pass as a measurement. RunBuiltin calls this once ahead of its loop, which
// keeps the search out of the timing.
BuiltinFunction Builtin(const char* name) {
    for (int32_t i = 0; i < kStringFunctionCount; ++i) {
        if (std::strcmp(kStringFunctions[i].name, name) == 0) return kStringFunctions[i].function;
    }
    std::abort();
}

// The text goes in as a C string, so it must not contain a zero byte. The caller has to release
// the value with ScriptValue_Free; RunBuiltin does so for the arguments it is given.
ScriptValue Str(const std::string& text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_NewString(&v, text.c_str());
    return v;
}

// One builtin call per iteration with its arguments made once.
void RunBuiltin(benchmark::State& state, const char* name, std::vector<ScriptValue> args) {
    const BuiltinFunction function = Builtin(name);
    for (auto _ : state) {
        // The result starts as undefined and is freed within the same pass, so making and
        // releasing the builtin's result are part of the time. The replace and substr anchors pay
        // alike, since their std::string is created and destroyed in each pass.
        ScriptValue result = ScriptValue::Undefined();
        function(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        benchmark::DoNotOptimize(result);
        ScriptValue_Free(&result);
    }
    // The arguments are released only after the last pass, because every call reads the same
    // values.
    for (ScriptValue& v : args) ScriptValue_Free(&v);
}

// The copy takes the second half of the text, from the character at its middle.
int32_t MiddleCharacter(const std::string& text, size_t* byteOffset) {
    // Steps over whole characters until at least half of the bytes are behind, so the offset is
    // always a character boundary at or just past the middle. The return value is the number of
    // characters before that offset.
    int32_t chars = 0;
    size_t i = 0;
    for (; i < text.size() / 2; ++chars) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: below 0x80 it is one byte; with bit 0x20 set, as in 0xE4
        // or 0xE2, it is three; otherwise, as in 0xC3 or 0xCE, two. Four-byte characters are not
        // handled, and MakeText produces none.
        i += lead < 0x80 ? 1 : ((lead & 0x20) != 0 ? 3 : 2);
    }
    *byteOffset = i;
    return chars;
}

template <bool kMixed, int kMiB>
void BM_StringPos(benchmark::State& state) {
    // The pattern comes before the text here and in string_count, while string_replace_all and
    // string_copy take the text first.
    RunBuiltin(state, "string_pos", {Str("needle"), Str(Text(kMixed, kMiB))});
}
template <bool kMixed>
void BM_FindPos(benchmark::State& state) {
    const std::string& text = Text(kMixed, 1);
    for (auto _ : state) {
        // Handing the buffer's address to DoNotOptimize makes the compiler assume that the bytes
        // may have changed, so it cannot compute the search once and reuse the answer.
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(text.find("needle"));
    }
}

template <bool kMixed, int kMiB>
void BM_StringCount(benchmark::State& state) {
    // Both patterns are built from letters of their own alphabet, so matches are scattered through
    // the whole text. The mixed one is two characters but three bytes long.
    RunBuiltin(state, "string_count", {Str(kMixed ? "b\xC3\xA9" : "ab"), Str(Text(kMixed, kMiB))});
}
template <bool kMixed>
void BM_FindCount(benchmark::State& state) {
    const std::string& text = Text(kMixed, 1);
    const std::string pattern = kMixed ? "b\xC3\xA9" : "ab";
    for (auto _ : state) {
        size_t count = 0;
        // Resuming one byte after a match gives the same count as resuming after the whole
        // pattern, because neither pattern can overlap itself: "abab" matches at 0 and 2, giving
        // 2.
        for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, at + 1)) ++count;
        benchmark::DoNotOptimize(count);
    }
}

template <bool kMixed, int kMiB>
void BM_StringReplaceAll(benchmark::State& state) {
    RunBuiltin(state, "string_replace_all", {Str(Text(kMixed, kMiB)), Str(kMixed ? "b\xC3\xA9" : "ab"), Str("XYZ")});
}
template <bool kMixed>
void BM_FindReplaceAll(benchmark::State& state) {
    const std::string& text = Text(kMixed, 1);
    const std::string pattern = kMixed ? "b\xC3\xA9" : "ab";
    for (auto _ : state) {
        std::string out;
        // `p` is the first byte not yet copied. For "xabyab" and pattern "ab", the match at 1
        // appends "x" and "XYZ" and moves `p` to 3; the match at 4 appends "y" and "XYZ" and moves
        // it to 6. The tail is then empty and the result is "xXYZyXYZ".
        size_t p = 0;
        for (size_t at = text.find(pattern); at != std::string::npos; at = text.find(pattern, p)) {
            out.append(text, p, at - p);
            out += "XYZ";
            p = at + pattern.size();
        }
        out.append(text, p, std::string::npos);
        benchmark::DoNotOptimize(out.data());
    }
}

template <bool kMixed, int kMiB>
void BM_StringCopy(benchmark::State& state) {
    size_t offset = 0;
    const int32_t middle = MiddleCharacter(Text(kMixed, kMiB), &offset);
    // MiddleCharacter counts the characters before the offset, so adding 1 gives the one-based
    // position of the character at it. The length of 1 << 30 is more than any text here holds, so
    // the copy runs to the end, just as substr(offset) does in the anchor.
    RunBuiltin(state, "string_copy",
               {Str(Text(kMixed, kMiB)), ScriptValue::Real(middle + 1), ScriptValue::Real(1 << 30)});
}
template <bool kMixed>
void BM_Substr(benchmark::State& state) {
    const std::string& text = Text(kMixed, 1);
    size_t offset = 0;
    MiddleCharacter(text, &offset);
    for (auto _ : state) {
        std::string part = text.substr(offset);
        benchmark::DoNotOptimize(part.data());
    }
}

// Registers six cases for a pair. The anchor has no 2 MiB case because the doubling check divides
// the builtin's own two times. The names are made from the function names plus a suffix and must
// match the strings in main letter for letter.
#define STRING_CASES(ours, anchor)                                 \
    BENCHMARK_TEMPLATE(ours, false, 1)->Name(#ours "_ascii");      \
    BENCHMARK_TEMPLATE(anchor, false)->Name(#anchor "_ascii");     \
    BENCHMARK_TEMPLATE(ours, true, 1)->Name(#ours "_mixed");       \
    BENCHMARK_TEMPLATE(anchor, true)->Name(#anchor "_mixed");      \
    BENCHMARK_TEMPLATE(ours, false, 2)->Name(#ours "_ascii_2MiB"); \
    BENCHMARK_TEMPLATE(ours, true, 2)->Name(#ours "_mixed_2MiB");

STRING_CASES(BM_StringPos, BM_FindPos)
STRING_CASES(BM_StringCount, BM_FindCount)
STRING_CASES(BM_StringReplaceAll, BM_FindReplaceAll)
STRING_CASES(BM_StringCopy, BM_Substr)

// ---------------------------------------------------------------------------
// Natives against the same expressions inline

constexpr int kInputs = 1024;

// One set of inputs serves all the native cases: x1 is also the range given to random and the
// length given to lengthdir_x, and y1 its angle in degrees. The values lie between -500 and 500,
// so negative ranges, lengths and angles are covered too.
struct Inputs {
    float x1[kInputs], y1[kInputs], x2[kInputs], y2[kInputs];
    Inputs() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> d(-500, 500);
        for (int i = 0; i < kInputs; ++i) x1[i] = d(rng), y1[i] = d(rng), x2[i] = d(rng), y2[i] = d(rng);
    }
};
const Inputs& In() {
    static const Inputs inputs;
    return inputs;
}

void BM_NativeRandom(benchmark::State& state) {
    const Inputs& in = In();
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < kInputs; ++i) sum += Math_Random(in.x1[i]);
        benchmark::DoNotOptimize(sum);
    }
}
void BM_InlineRandom(benchmark::State& state) {
    const Inputs& in = In();
    for (auto _ : state) {
        double sum = 0;
        // Dividing by 2^32 maps a 32-bit draw to a fraction below 1: a draw of 2147483648 is 0.5,
        // which with an input of 100 gives 50.
        for (int i = 0; i < kInputs; ++i) sum += static_cast<double>(Random_Next()) * (1.0 / 4294967296.0) * in.x1[i];
        benchmark::DoNotOptimize(sum);
    }
}

void BM_NativePointDirection(benchmark::State& state) {
    const Inputs& in = In();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kInputs; ++i) sum += Math_PointDirection(in.x1[i], in.y1[i], in.x2[i], in.y2[i]);
        benchmark::DoNotOptimize(sum);
    }
}
void BM_InlinePointDirection(benchmark::State& state) {
    const Inputs& in = In();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kInputs; ++i) {
            const auto dx = static_cast<float>(static_cast<double>(in.x2[i]) - in.x1[i]);
            const auto dy = static_cast<float>(static_cast<double>(in.y2[i]) - in.y1[i]);
            float r = 0;
            // A vertical line is settled without atan2. With y growing downwards, a target
            // straight below is at 270 and one straight above at 90; two equal points give 0.
            if (dx == 0.0f) {
                r = dy > 0 ? 270.0f : (dy < 0 ? 90.0f : 0.0f);
            } else {
                const auto d = static_cast<float>(static_cast<double>(static_cast<float>(
                                                      std::atan2(static_cast<double>(dy), static_cast<double>(dx)))) *
                                                  180.0 / PI_F);
                // atan2 turns clockwise on a y-down screen, so the sign is flipped and the result
                // brought into 0 to 360. For dx = 1, dy = -1 the angle is -45 and the result 45;
                // for dx = 1, dy = 1 it is 45 and the result 315.
                r = d <= 0 ? -d : static_cast<float>(360.0 - d);
            }
            sum += r;
        }
        benchmark::DoNotOptimize(sum);
    }
}

void BM_NativeLengthdirX(benchmark::State& state) {
    const Inputs& in = In();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kInputs; ++i) sum += Math_LengthdirX(in.x1[i], in.y1[i]);
        benchmark::DoNotOptimize(sum);
    }
}
void BM_InlineLengthdirX(benchmark::State& state) {
    const Inputs& in = In();
    for (auto _ : state) {
        float sum = 0;
        for (int i = 0; i < kInputs; ++i) {
            const auto rad = static_cast<float>(static_cast<double>(in.y1[i]) * PI_F / 180.0);
            const auto v = static_cast<float>(static_cast<double>(in.x1[i]) *
                                              static_cast<float>(std::cos(static_cast<double>(rad))));
            // Drops the rounding noise of cos. A length of 100 at 90 degrees comes out as a few
            // millionths and becomes 0. Only noise just beyond a whole number in magnitude is
            // dropped: 5.00005 becomes 5, but 4.99995 has a fraction of 0.99995 and stays.
            float whole = 0;
            const float fraction = std::modf(v, &whole);
            sum += std::fabs(fraction) < 0.0001f ? whole : v;
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_NativeRandom);
BENCHMARK(BM_InlineRandom);
BENCHMARK(BM_NativePointDirection);
BENCHMARK(BM_InlinePointDirection);
BENCHMARK(BM_NativeLengthdirX);
BENCHMARK(BM_InlineLengthdirX);

}  // namespace

int main(int argc, char** argv) {
    // Each row names a case, the case its time is divided by, and a note. In the 2 MiB rows both
    // belong to the builtin, so quadratic work would show as about 4 instead of 2.
    return bench::RunWithRatios(
        argc, argv,
        {
            {"BM_StringPos_ascii", "BM_FindPos_ascii", "(report; linear)"},
            {"BM_StringPos_mixed", "BM_FindPos_mixed", "(report; linear)"},
            {"BM_StringPos_ascii_2MiB", "BM_StringPos_ascii", "(2 MiB / 1 MiB; about 2 when linear)"},
            {"BM_StringPos_mixed_2MiB", "BM_StringPos_mixed", "(2 MiB / 1 MiB; about 2 when linear)"},
            {"BM_StringCount_ascii", "BM_FindCount_ascii", "(report; linear)"},
            {"BM_StringCount_mixed", "BM_FindCount_mixed", "(report; linear)"},
            {"BM_StringCount_ascii_2MiB", "BM_StringCount_ascii", "(2 MiB / 1 MiB; about 2 when linear)"},
            {"BM_StringCount_mixed_2MiB", "BM_StringCount_mixed", "(2 MiB / 1 MiB; about 2 when linear)"},
            {"BM_StringReplaceAll_ascii", "BM_FindReplaceAll_ascii", "(report; linear)"},
            {"BM_StringReplaceAll_mixed", "BM_FindReplaceAll_mixed", "(report; linear)"},
            {"BM_StringReplaceAll_ascii_2MiB", "BM_StringReplaceAll_ascii", "(2 MiB / 1 MiB; about 2 when linear)"},
            {"BM_StringReplaceAll_mixed_2MiB", "BM_StringReplaceAll_mixed", "(2 MiB / 1 MiB; about 2 when linear)"},
            {"BM_StringCopy_ascii", "BM_Substr_ascii", "(report; linear)"},
            {"BM_StringCopy_mixed", "BM_Substr_mixed", "(report; linear)"},
            {"BM_StringCopy_ascii_2MiB", "BM_StringCopy_ascii", "(2 MiB / 1 MiB; about 2 when linear)"},
            {"BM_StringCopy_mixed_2MiB", "BM_StringCopy_mixed", "(2 MiB / 1 MiB; about 2 when linear)"},
            {"BM_NativeRandom", "BM_InlineRandom", "(target <= 1.5)"},
            {"BM_NativePointDirection", "BM_InlinePointDirection", "(target <= 1.5)"},
            {"BM_NativeLengthdirX", "BM_InlineLengthdirX", "(target <= 1.5)"},
        });
}
