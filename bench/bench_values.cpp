// Runtime values against plain C++ doing the same work:
//   copy/real:    ScriptValue_Copy + ScriptValue_Free of a real, against copying a
//                 16-byte struct;
//   copy/string:  the same for a string value (a shared record), against copying
//                 and dropping a std::shared_ptr<std::string>;
//   copy/array:   the same for an array value, against std::shared_ptr<std::vector<double>>;
//   compare:      CompareValues of two reals (single precision, epsilon), against
//                 the same comparison written inline;
//   fill-up:      writing elements 0..99,999 of a new array in ascending order
//                 (growth doubles the spare room), against push_back of the same
//                 16-byte value (payload, flags, kind) into a std::vector; at this
//                 size page faults weigh on both sides;
//   fill-up-warm: the same with 100 arrays of 1,000 elements per round, so every
//                 block comes from a warm heap and the cost is the write path itself;
//   fill-down:    writing 99,999..0 (one allocation), against a std::vector of the
//                 16-byte value resized once and filled downward;
//   builder:      StringBuilder appending 10,000 short texts, against std::string.
// Each pair runs side by side; the program ends with one ratio line per pair
// (our time / anchor time).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/value/value.h"
#include "core/value/value_array.h"
#include "core/value/value_string.h"

#include "bench_ratio.h"

namespace {

constexpr int kBatch = 1024;
constexpr int kFill = 100000;
constexpr int kPieces = 10000;

void BM_CopyReal(benchmark::State& state) {
    ScriptValue source = ScriptValue::Real(1.5);
    ScriptValue targets[kBatch] = {};
    for (auto _ : state) {
        for (ScriptValue& t : targets) ScriptValue_Copy(&t, &source);
        benchmark::DoNotOptimize(targets);
        for (ScriptValue& t : targets) ScriptValue_Free(&t);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

struct PlainValue {
    double payload;
    uint32_t flags;
    uint32_t kind;
};

void BM_CopyRealAnchor(benchmark::State& state) {
    PlainValue source{1.5, 0, 0};
    PlainValue targets[kBatch] = {};
    for (auto _ : state) {
        for (PlainValue& t : targets) t = source;
        benchmark::DoNotOptimize(targets);
        for (PlainValue& t : targets) t = PlainValue{0, 0, 5};
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_CopyString(benchmark::State& state) {
    ScriptValue source = ScriptValue::Undefined();
    ScriptValue_NewString(&source, "a text of some length");
    std::vector<ScriptValue> targets(kBatch, ScriptValue::Undefined());
    for (auto _ : state) {
        for (ScriptValue& t : targets) ScriptValue_Copy(&t, &source);
        benchmark::DoNotOptimize(targets.data());
        for (ScriptValue& t : targets) ScriptValue_Free(&t);
        benchmark::ClobberMemory();
    }
    ScriptValue_Free(&source);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_CopyStringAnchor(benchmark::State& state) {
    auto source = std::make_shared<std::string>("a text of some length");
    std::vector<std::shared_ptr<std::string>> targets(kBatch);
    for (auto _ : state) {
        for (auto& t : targets) t = source;
        benchmark::DoNotOptimize(targets.data());
        for (auto& t : targets) t.reset();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_CopyArray(benchmark::State& state) {
    ScriptValue source = ScriptValue::Undefined();
    const ScriptValue one = ScriptValue::Real(1);
    ScriptValue_ArraySet(&source, &one, 15);
    std::vector<ScriptValue> targets(kBatch, ScriptValue::Undefined());
    for (auto _ : state) {
        for (ScriptValue& t : targets) ScriptValue_Copy(&t, &source);
        benchmark::DoNotOptimize(targets.data());
        for (ScriptValue& t : targets) ScriptValue_Free(&t);
        benchmark::ClobberMemory();
    }
    ScriptValue_Free(&source);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_CopyArrayAnchor(benchmark::State& state) {
    auto source = std::make_shared<std::vector<double>>(16, 1.0);
    std::vector<std::shared_ptr<std::vector<double>>> targets(kBatch);
    for (auto _ : state) {
        for (auto& t : targets) t = source;
        benchmark::DoNotOptimize(targets.data());
        for (auto& t : targets) t.reset();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

std::vector<double> CompareInputs() {
    std::vector<double> v(kBatch + 1);
    uint32_t x = 12345;
    for (double& d : v) {
        x = x * 1664525u + 1013904223u;
        d = static_cast<double>(x % 1000) / 7.0;
    }
    return v;
}

void BM_Compare(benchmark::State& state) {
    const std::vector<double> inputs = CompareInputs();
    std::vector<ScriptValue> values;
    for (double d : inputs) values.push_back(ScriptValue::Real(d));
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < kBatch; ++i) sum += CompareValues(&values[i], &values[i + 1], 1e-10);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// The same single-precision comparison on plain doubles, inlined.
inline int CompareFloats(double a, double b, double epsilon) {
    const float d = static_cast<float>(a) - static_cast<float>(b);
    if (epsilon > static_cast<double>(std::fabs(d))) return 0;
    return d < 0.0f ? -1 : 1;
}

void BM_CompareAnchor(benchmark::State& state) {
    const std::vector<double> inputs = CompareInputs();
    for (auto _ : state) {
        int sum = 0;
        for (int i = 0; i < kBatch; ++i) sum += CompareFloats(inputs[i], inputs[i + 1], 1e-10);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_FillUp(benchmark::State& state) {
    for (auto _ : state) {
        ScriptValue array = ScriptValue::Undefined();
        for (int i = 0; i < kFill; ++i) {
            const ScriptValue v = ScriptValue::Real(i);
            ScriptValue_ArraySet(&array, &v, i);
        }
        benchmark::DoNotOptimize(array.arr);
        ScriptValue_Free(&array);
    }
    state.SetItemsProcessed(state.iterations() * kFill);
}

void BM_FillUpAnchor(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<PlainValue> v;
        for (int i = 0; i < kFill; ++i) v.push_back(PlainValue{static_cast<double>(i), 0, 0});
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kFill);
}

constexpr int kWarmArrays = 100;
constexpr int kWarmFill = 1000;

void BM_FillUpWarm(benchmark::State& state) {
    for (auto _ : state) {
        for (int a = 0; a < kWarmArrays; ++a) {
            ScriptValue array = ScriptValue::Undefined();
            for (int i = 0; i < kWarmFill; ++i) {
                const ScriptValue v = ScriptValue::Real(i);
                ScriptValue_ArraySet(&array, &v, i);
            }
            benchmark::DoNotOptimize(array.arr);
            ScriptValue_Free(&array);
        }
    }
    state.SetItemsProcessed(state.iterations() * kWarmArrays * kWarmFill);
}

void BM_FillUpWarmAnchor(benchmark::State& state) {
    for (auto _ : state) {
        for (int a = 0; a < kWarmArrays; ++a) {
            std::vector<PlainValue> v;
            for (int i = 0; i < kWarmFill; ++i) v.push_back(PlainValue{static_cast<double>(i), 0, 0});
            benchmark::DoNotOptimize(v.data());
        }
    }
    state.SetItemsProcessed(state.iterations() * kWarmArrays * kWarmFill);
}

void BM_FillDown(benchmark::State& state) {
    for (auto _ : state) {
        ScriptValue array = ScriptValue::Undefined();
        for (int i = kFill - 1; i >= 0; --i) {
            const ScriptValue v = ScriptValue::Real(i);
            ScriptValue_ArraySet(&array, &v, i);
        }
        benchmark::DoNotOptimize(array.arr);
        ScriptValue_Free(&array);
    }
    state.SetItemsProcessed(state.iterations() * kFill);
}

void BM_FillDownAnchor(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<PlainValue> v;
        for (int i = kFill - 1; i >= 0; --i) {
            if (static_cast<size_t>(i) >= v.size()) v.resize(static_cast<size_t>(i) + 1);
            v[static_cast<size_t>(i)] = PlainValue{static_cast<double>(i), 0, 0};
        }
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kFill);
}

void BM_Builder(benchmark::State& state) {
    for (auto _ : state) {
        StringBuilder b;
        for (int i = 0; i < kPieces; ++i) b.Append("piece of text, ");
        benchmark::DoNotOptimize(b.text);
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

void BM_BuilderAnchor(benchmark::State& state) {
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < kPieces; ++i) s.append("piece of text, ");
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * kPieces);
}

#define VALUE_PAIR(fn, name)                                     \
    BENCHMARK(fn)->Name(name "/values")->Apply(bench::Repeated); \
    BENCHMARK(fn##Anchor)->Name(name "/anchor")->Apply(bench::Repeated);

VALUE_PAIR(BM_CopyReal, "copy-real")
VALUE_PAIR(BM_CopyString, "copy-string")
VALUE_PAIR(BM_CopyArray, "copy-array")
VALUE_PAIR(BM_Compare, "compare")
VALUE_PAIR(BM_FillUp, "fill-up")
VALUE_PAIR(BM_FillUpWarm, "fill-up-warm")
VALUE_PAIR(BM_FillDown, "fill-down")
VALUE_PAIR(BM_Builder, "builder")

}  // namespace

int main(int argc, char** argv) {
    // Anchors: a 16-byte struct copy, std::shared_ptr<std::string>,
    // std::shared_ptr<std::vector<double>>, an inline float comparison, push_back
    // of the 16-byte value into a std::vector, such a std::vector resized once,
    // std::string::append.
    return bench::RunWithRatios(argc, argv,
                                {{"copy-real/values", "copy-real/anchor", ""},
                                 {"copy-string/values", "copy-string/anchor", ""},
                                 {"copy-array/values", "copy-array/anchor", ""},
                                 {"compare/values", "compare/anchor", ""},
                                 {"fill-up/values", "fill-up/anchor", ""},
                                 {"fill-up-warm/values", "fill-up-warm/anchor", "(target <= 2)"},
                                 {"fill-down/values", "fill-down/anchor", ""},
                                 {"builder/values", "builder/anchor", ""}});
}
