// Variable access by id and builtin calls by index against the same work done
// directly on plain arrays:
//   get/set real, get/set string: Variable_GetValue / Variable_SetValue on an
//     instance of 322 slots, against ScriptValue_Copy on a std::vector<ScriptValue>
//     of 322 values (the same ids, the same values);
//   builtin call: Builtin_CallByIndex against a call through a
//     std::vector of function pointers.
// Each step does 64 accesses over a fixed pseudo-random id sequence. The program
// ends with one ratio line per pair (ours / plain; the target for the slot
// variables is at most 1.5).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/registry/variable_access.h"
#include "core/value/object_base.h"
#include "core/value/value.h"

#include "bench_ratio.h"

namespace {

constexpr int32_t kSlots = 322;  // the game's instance slot count
constexpr int kBatch = 64;

const std::vector<int32_t>& Ids() {
    static const std::vector<int32_t> ids = [] {
        std::vector<int32_t> v(kBatch);
        uint32_t x = 2101988;
        for (int32_t& id : v) {
            x = x * 1664525u + 1013904223u;
            id = static_cast<int32_t>((x >> 8) % kSlots);
        }
        return v;
    }();
    return ids;
}

// The instance and the anchor array, holding the same values.
struct Fixture {
    explicit Fixture(bool strings) : object(kSlots, KIND_UNSET), plain(kSlots) {
        for (int32_t i = 0; i < kSlots; ++i) {
            plain[i] = ScriptValue::Undefined();
            if (strings) {
                ScriptValue_SetString(&object.slots[i], "a shared text of the game");
                ScriptValue_SetString(&plain[i], "a shared text of the game");
            } else {
                object.slots[i] = ScriptValue::Real(i);
                plain[i] = ScriptValue::Real(i);
            }
        }
    }
    ~Fixture() {
        for (ScriptValue& v : plain) ScriptValue_Free(&v);
    }
    CInstance* Instance() { return Variable_InstanceOf(&object); }

    ZQObjectBase object;
    std::vector<ScriptValue> plain;
};

void BM_GetOurs(benchmark::State& state, bool strings) {
    Fixture f(strings);
    CInstance* instance = f.Instance();
    const std::vector<int32_t>& ids = Ids();
    ScriptValue out = ScriptValue::Undefined();
    for (auto _ : state) {
        for (int32_t id : ids) {
            Variable_GetValue(instance, VARIABLE_ID_SLOT_BASE + id, ARRAY_INDEX_NONE, &out);
            benchmark::DoNotOptimize(out);
        }
    }
    ScriptValue_Free(&out);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_GetPlain(benchmark::State& state, bool strings) {
    Fixture f(strings);
    const std::vector<int32_t>& ids = Ids();
    ScriptValue out = ScriptValue::Undefined();
    for (auto _ : state) {
        for (int32_t id : ids) {
            ScriptValue_Copy(&out, &f.plain[id]);
            benchmark::DoNotOptimize(out);
        }
    }
    ScriptValue_Free(&out);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_SetOurs(benchmark::State& state, bool strings) {
    Fixture f(strings);
    CInstance* instance = f.Instance();
    const std::vector<int32_t>& ids = Ids();
    ScriptValue value = ScriptValue::Real(1.5);
    if (strings) ScriptValue_SetString(&value, "another text");
    for (auto _ : state) {
        for (int32_t id : ids) {
            Variable_SetValue(instance, VARIABLE_ID_SLOT_BASE + id, ARRAY_INDEX_NONE, &value);
        }
        benchmark::ClobberMemory();
    }
    ScriptValue_Free(&value);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_SetPlain(benchmark::State& state, bool strings) {
    Fixture f(strings);
    const std::vector<int32_t>& ids = Ids();
    ScriptValue value = ScriptValue::Real(1.5);
    if (strings) ScriptValue_SetString(&value, "another text");
    for (auto _ : state) {
        for (int32_t id : ids) ScriptValue_Copy(&f.plain[id], &value);
        benchmark::ClobberMemory();
    }
    ScriptValue_Free(&value);
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void Add1(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) { result.real = args[0].real + 1; }
void Add2(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) { result.real = args[0].real + 2; }

// A table of the game's size: the ids used are spread over it.
constexpr int32_t kBuiltins = 2228;

void BM_CallOurs(benchmark::State& state) {
    Builtin_FreeTable();
    for (int32_t i = 0; i < kBuiltins; ++i) Function_Add("builtin", (i & 1) ? Add1 : Add2, 1);
    const std::vector<int32_t>& ids = Ids();
    ScriptValue result = ScriptValue::Real(0);
    ScriptValue arg = ScriptValue::Real(1);
    for (auto _ : state) {
        for (int32_t id : ids) {
            Builtin_CallByIndex(id * 7, result, nullptr, nullptr, 1, &arg);
            benchmark::DoNotOptimize(result);
        }
    }
    Builtin_FreeTable();
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_CallPlain(benchmark::State& state) {
    std::vector<BuiltinFunction> table(kBuiltins);
    for (int32_t i = 0; i < kBuiltins; ++i) table[i] = (i & 1) ? Add1 : Add2;
    const std::vector<int32_t>& ids = Ids();
    ScriptValue result = ScriptValue::Real(0);
    ScriptValue arg = ScriptValue::Real(1);
    for (auto _ : state) {
        for (int32_t id : ids) {
            table[id * 7](result, nullptr, nullptr, 1, &arg);
            benchmark::DoNotOptimize(result);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Repeated, and compared by the median of the repetitions, so that a burst of
// load on the machine does not decide the ratio.
BENCHMARK_CAPTURE(BM_GetOurs, real, false)->Name("get-real/ours")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_GetPlain, real, false)->Name("get-real/plain")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SetOurs, real, false)->Name("set-real/ours")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SetPlain, real, false)->Name("set-real/plain")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_GetOurs, string, true)->Name("get-string/ours")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_GetPlain, string, true)->Name("get-string/plain")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SetOurs, string, true)->Name("set-string/ours")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_SetPlain, string, true)->Name("set-string/plain")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_CallOurs)->Name("builtin-call/ours")->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_CallPlain)->Name("builtin-call/plain")->Repetitions(7)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"get-real/ours", "get-real/plain", "(target <= 1.5)"},
         {"set-real/ours", "set-real/plain", "(target <= 1.5)"},
         {"get-string/ours", "get-string/plain", "(target <= 1.5)"},
         {"set-string/ours", "set-string/plain", "(target <= 1.5)"},
         {"builtin-call/ours", "builtin-call/plain", "(information: names the current builtin around the call)"}});
}
