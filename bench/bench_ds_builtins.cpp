// The ds builtins as compiled code calls them against the standard containers on
// the same keys. Compiled code calls ds_list_add and ds_list_find_value through
// their direct entries (data/ds/builtins/ds_list_calls.h): ds_list_add as a
// statement (no result) and ds_list_find_value with its two argument pointers
// passed as they are; every other builtin goes through Builtin_CallByIndex with
// argument pointers (the result released first, the arguments copied into one
// array, the call through the table):
//   ds_list_add of 100,000 reals onto a cleared list, against push_back onto a
//     cleared std::vector<ScriptValue> (both keep their capacity);
//   (the values, positions and keys are made once beforehand: a value built just
//   before the call would measure the store-to-load stall of reading it whole)
//   ds_list_find_value of every position of that list, against copying
//     vector[i] out, a position past the end giving undefined;
//   ds_map_add of 100,000 string keys into a new default map (4096 buckets),
//     against emplace into a new std::unordered_map<std::string, double>;
//   ds_map_find_value of every key, against unordered_map::find.
// Each builtin case is also run straight on its container (CDS_List, CDS_Map),
// which shows what the call layer itself adds; the list builtins are also run
// through the direct entries that take Builtin_CallByIndex's own arguments (an
// argument array, a result for ds_list_add too) and through Builtin_CallByIndex
// (the interpreter's and any other caller's way), and
// a builtin that does nothing shows the cost of that call alone; the list read's
// own checks, run with no call around them, are the floor of its entry. The program ends
// with one ratio line per pair (our time / anchor time).
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "data/ds/builtins/ds_functions.h"
#include "data/ds/builtins/ds_list_calls.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"

#include "bench_ratio.h"

namespace {

constexpr int32_t kCount = 100000;

const std::vector<std::string>& Keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k(kCount);
        for (int32_t i = 0; i < kCount; ++i) k[i] = "player_save_key_" + std::to_string(i * 7919);
        return k;
    }();
    return keys;
}

// The values appended: the reals 0 .. kCount - 1, made once.
const std::vector<ScriptValue>& Reals() {
    static const std::vector<ScriptValue> values = [] {
        std::vector<ScriptValue> v;
        for (int32_t i = 0; i < kCount; ++i) v.push_back(ScriptValue::Real(i));
        return v;
    }();
    return values;
}

// The same keys as string values, made once.
const std::vector<ScriptValue>& KeyValues() {
    static const std::vector<ScriptValue> values = [] {
        std::vector<ScriptValue> v(kCount, ScriptValue::Undefined());
        for (int32_t i = 0; i < kCount; ++i) ScriptValue_NewString(&v[i], Keys()[i].c_str());
        return v;
    }();
    return values;
}

int32_t BuiltinId(const char* name) {
    if (Builtin.Count == 0) InitDSFunctions();
    int32_t id = -1;
    Function_Find(name, &id);
    return id;
}

// One builtin call as compiled code makes it; answers the result's real.
double CallBuiltin(int32_t id, ScriptValue* a, ScriptValue* b, ScriptValue* c = nullptr) {
    ScriptValue* args[3] = {a, b, c};
    static ScriptValue result = ScriptValue::Undefined();
    Builtin_CallByIndex(nullptr, nullptr, result, c != nullptr ? 3 : 2, id, args);
    return result.real;
}

// The same call through a direct entry of compiled code that takes
// Builtin_CallByIndex's arguments.
using ArrayEntry = ScriptValue& (*)(CInstance*, CInstance*, ScriptValue&, int32_t, int32_t, ScriptValue* const*);
template <ArrayEntry Entry>
double CallArrayEntry(int32_t id, ScriptValue* a, ScriptValue* b) {
    ScriptValue* args[2] = {a, b};
    static ScriptValue result = ScriptValue::Undefined();
    return Entry(nullptr, nullptr, result, 2, id, args).real;
}

// How each row calls the list builtin.
enum class Way { Direct, ArrayEntry, Door };

// The call layer alone: a builtin that does nothing, called the same way.
void BM_EmptyBuiltin(benchmark::State& state) {
    BuiltinId("ds_exists");
    static const int32_t empty =
        Function_Add(
            "bench_empty", [](ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*) {}, 2) -
        1;
    ScriptValue a = ScriptValue::Real(0);
    for (auto _ : state) {
        double sum = 0;
        for (const ScriptValue& position : Reals()) sum += CallBuiltin(empty, &a, const_cast<ScriptValue*>(&position));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// ---------------------------------------------------------------------------
// Lists

// Appends: one list, cleared before each round (its capacity stays, as a
// vector's does), so that the rounds measure appends rather than page faults of
// fresh memory. The clearing is not timed on either side: a vector of values
// forgets them at once, where a list releases each (strings and arrays hold
// references) and leaves it undefined.
template <Way How>
void ListAdd(benchmark::State& state) {
    const int32_t create = BuiltinId("ds_list_create");
    const int32_t add = BuiltinId("ds_list_add");
    const int32_t clear = BuiltinId("ds_list_clear");
    const int32_t destroy = BuiltinId("ds_list_destroy");
    ScriptValue list = ScriptValue::Undefined();
    Builtin_CallByIndex(nullptr, nullptr, list, 0, create, nullptr);
    ScriptValue* listArg[1] = {&list};
    ScriptValue none = ScriptValue::Undefined();
    for (auto _ : state) {
        state.PauseTiming();
        Builtin_CallByIndex(nullptr, nullptr, none, 1, clear, listArg);
        state.ResumeTiming();
        for (const ScriptValue& value : Reals()) {
            if constexpr (How == Way::Direct) {
                DS_CallListAddStatement(nullptr, nullptr, add, &list, const_cast<ScriptValue*>(&value));
            } else if constexpr (How == Way::ArrayEntry) {
                CallArrayEntry<DS_CallListAdd>(add, &list, const_cast<ScriptValue*>(&value));
            } else {
                CallBuiltin(add, &list, const_cast<ScriptValue*>(&value));
            }
        }
    }
    Builtin_CallByIndex(nullptr, nullptr, none, 1, destroy, listArg);
    state.SetItemsProcessed(state.iterations() * kCount);
}
void BM_ListAddBuiltin(benchmark::State& state) { ListAdd<Way::Direct>(state); }
void BM_ListAddArrayEntry(benchmark::State& state) { ListAdd<Way::ArrayEntry>(state); }
void BM_ListAddDoor(benchmark::State& state) { ListAdd<Way::Door>(state); }

void BM_ListAddDirect(benchmark::State& state) {
    CDS_List list;
    for (auto _ : state) {
        state.PauseTiming();
        list.Clear();
        state.ResumeTiming();
        for (const ScriptValue& value : Reals()) list.Add(&value);
        benchmark::DoNotOptimize(list.Size());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ListAddVector(benchmark::State& state) {
    std::vector<ScriptValue> list;
    for (auto _ : state) {
        state.PauseTiming();
        list.clear();
        state.ResumeTiming();
        for (const ScriptValue& value : Reals()) list.push_back(value);
        benchmark::DoNotOptimize(list.data());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// A list of 0 .. kCount - 1 made through the tables, for the reads.
int32_t FilledList() {
    static const int32_t index = [] {
        const int32_t list = DS.Lists.Add(new CDS_List());
        for (int32_t i = 0; i < kCount; ++i) {
            const ScriptValue value = ScriptValue::Real(i);
            DS.Lists.Get(list)->Add(&value);
        }
        return list;
    }();
    return index;
}

template <Way How>
void ListFindValue(benchmark::State& state) {
    const int32_t find = BuiltinId("ds_list_find_value");
    ScriptValue list = ScriptValue::Real(FilledList());
    static ScriptValue result = ScriptValue::Undefined();
    for (auto _ : state) {
        double sum = 0;
        for (const ScriptValue& position : Reals()) {
            if constexpr (How == Way::Direct) {
                sum += DS_CallListFindValue2(nullptr, nullptr, result, find, &list, const_cast<ScriptValue*>(&position))
                           .real;
            } else if constexpr (How == Way::ArrayEntry) {
                sum += CallArrayEntry<DS_CallListFindValue>(find, &list, const_cast<ScriptValue*>(&position));
            } else {
                sum += CallBuiltin(find, &list, const_cast<ScriptValue*>(&position));
            }
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
void BM_ListFindValueBuiltin(benchmark::State& state) { ListFindValue<Way::Direct>(state); }
void BM_ListFindValueArrayEntry(benchmark::State& state) { ListFindValue<Way::ArrayEntry>(state); }
void BM_ListFindValueDoor(benchmark::State& state) { ListFindValue<Way::Door>(state); }

// The floor of the entry: the read's own checks (both arguments reals, the live
// list the first names, the position inside it, the element a real) with no call
// contract around them (no builtin-id check, no release of the result).
void BM_ListFindValueReadChecks(benchmark::State& state) {
    ScriptValue list = ScriptValue::Real(FilledList());
    static ScriptValue result = ScriptValue::Undefined();
    for (auto _ : state) {
        double sum = 0;
        for (const ScriptValue& position : Reals()) {
            if (!ds_direct::Read(result, &list, &position)) [[unlikely]] {
                state.SkipWithError("the read left its fast way");
                break;
            }
            sum += result.real;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ListFindValueDirect(benchmark::State& state) {
    const CDS_List* list = DS.Lists.Get(FilledList());
    for (auto _ : state) {
        double sum = 0;
        for (int32_t i = 0; i < kCount; ++i) {
            ScriptValue copy;
            ScriptValue_CopyNew(&copy, list->GetItem(i));
            sum += copy.real;
            ScriptValue_Free(&copy);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_ListFindValueVector(benchmark::State& state) {
    std::vector<ScriptValue> list;
    for (int32_t i = 0; i < kCount; ++i) list.push_back(ScriptValue::Real(i));
    const size_t size = list.size();
    for (auto _ : state) {
        double sum = 0;
        for (int32_t i = 0; i < kCount; ++i) {
            const size_t position = static_cast<size_t>(i);
            ScriptValue copy = position < size ? list[position] : ScriptValue::Undefined();
            benchmark::DoNotOptimize(copy);
            sum += copy.real;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

// ---------------------------------------------------------------------------
// Maps

void BM_MapAddBuiltin(benchmark::State& state) {
    const int32_t create = BuiltinId("ds_map_create");
    const int32_t add = BuiltinId("ds_map_add");
    const int32_t destroy = BuiltinId("ds_map_destroy");
    const std::vector<ScriptValue>& keys = KeyValues();
    for (auto _ : state) {
        ScriptValue map = ScriptValue::Undefined();
        Builtin_CallByIndex(nullptr, nullptr, map, 0, create, nullptr);
        for (size_t i = 0; i < keys.size(); ++i) {
            CallBuiltin(add, &map, const_cast<ScriptValue*>(&keys[i]), const_cast<ScriptValue*>(&Reals()[i]));
        }
        ScriptValue* args[1] = {&map};
        ScriptValue none = ScriptValue::Undefined();
        Builtin_CallByIndex(nullptr, nullptr, none, 1, destroy, args);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_MapAddDirect(benchmark::State& state) {
    const std::vector<ScriptValue>& keys = KeyValues();
    for (auto _ : state) {
        auto* map = new CDS_Map();
        for (size_t i = 0; i < keys.size(); ++i) map->Add(&keys[i], &Reals()[i]);
        benchmark::DoNotOptimize(map->Size());
        delete map;
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_MapAddStd(benchmark::State& state) {
    const std::vector<std::string>& keys = Keys();
    for (auto _ : state) {
        auto* map = new std::unordered_map<std::string, double>();
        for (int32_t i = 0; i < kCount; ++i) map->emplace(keys[static_cast<size_t>(i)], i);
        benchmark::DoNotOptimize(map->size());
        delete map;
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

int32_t FilledMap() {
    static const int32_t index = [] {
        const int32_t map = DS.Maps.Add(new CDS_Map());
        for (int32_t i = 0; i < kCount; ++i) {
            const ScriptValue value = ScriptValue::Real(i);
            DS.Maps.Get(map)->Add(&KeyValues()[static_cast<size_t>(i)], &value);
        }
        return map;
    }();
    return index;
}

void BM_MapFindValueBuiltin(benchmark::State& state) {
    const int32_t find = BuiltinId("ds_map_find_value");
    const std::vector<ScriptValue>& keys = KeyValues();
    ScriptValue map = ScriptValue::Real(FilledMap());
    for (auto _ : state) {
        double sum = 0;
        for (int32_t i = 0; i < kCount; ++i) {
            sum += CallBuiltin(find, &map, const_cast<ScriptValue*>(&keys[static_cast<size_t>(i)]));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_MapFindValueDirect(benchmark::State& state) {
    const CDS_Map* map = DS.Maps.Get(FilledMap());
    const std::vector<ScriptValue>& keys = KeyValues();
    for (auto _ : state) {
        double sum = 0;
        for (int32_t i = 0; i < kCount; ++i) sum += map->Find(&keys[static_cast<size_t>(i)])->value.real;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void BM_MapFindValueStd(benchmark::State& state) {
    std::unordered_map<std::string, double> map;
    const std::vector<std::string>& keys = Keys();
    for (int32_t i = 0; i < kCount; ++i) map.emplace(keys[static_cast<size_t>(i)], i);
    for (auto _ : state) {
        double sum = 0;
        for (int32_t i = 0; i < kCount; ++i) sum += map.find(keys[static_cast<size_t>(i)])->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

#define DS_BENCH(fn, name) BENCHMARK(fn)->Name(name)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated)

DS_BENCH(BM_EmptyBuiltin, "empty_builtin/builtin");
DS_BENCH(BM_ListAddBuiltin, "ds_list_add/builtin");
DS_BENCH(BM_ListAddArrayEntry, "ds_list_add/array_entry");
DS_BENCH(BM_ListAddDoor, "ds_list_add/door");
DS_BENCH(BM_ListAddDirect, "ds_list_add/CDS_List");
DS_BENCH(BM_ListAddVector, "ds_list_add/vector");
DS_BENCH(BM_ListFindValueBuiltin, "ds_list_find_value/builtin");
DS_BENCH(BM_ListFindValueArrayEntry, "ds_list_find_value/array_entry");
DS_BENCH(BM_ListFindValueDoor, "ds_list_find_value/door");
DS_BENCH(BM_ListFindValueReadChecks, "ds_list_find_value/read_checks");
DS_BENCH(BM_ListFindValueDirect, "ds_list_find_value/CDS_List");
DS_BENCH(BM_ListFindValueVector, "ds_list_find_value/vector");
DS_BENCH(BM_MapAddBuiltin, "ds_map_add/builtin");
DS_BENCH(BM_MapAddDirect, "ds_map_add/CDS_Map");
DS_BENCH(BM_MapAddStd, "ds_map_add/unordered_map");
DS_BENCH(BM_MapFindValueBuiltin, "ds_map_find_value/builtin");
DS_BENCH(BM_MapFindValueDirect, "ds_map_find_value/CDS_Map");
DS_BENCH(BM_MapFindValueStd, "ds_map_find_value/unordered_map");

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {
            {"ds_list_add/builtin", "ds_list_add/vector", "(target <= 3)"},
            {"ds_list_find_value/builtin", "ds_list_find_value/vector", "(target <= 2)"},
            {"ds_map_add/builtin", "ds_map_add/unordered_map", "(target <= 3)"},
            {"ds_map_find_value/builtin", "ds_map_find_value/unordered_map", "(target <= 3)"},
            {"ds_list_add/builtin", "ds_list_add/CDS_List", "(the call layer)"},
            {"ds_list_find_value/builtin", "ds_list_find_value/CDS_List", "(the call layer)"},
            {"ds_list_add/array_entry", "ds_list_add/vector", "(the entry with an argument array and a result)"},
            {"ds_list_find_value/array_entry", "ds_list_find_value/vector", "(the entry with an argument array)"},
            {"ds_list_add/door", "ds_list_add/vector", "(through Builtin_CallByIndex)"},
            {"ds_list_find_value/door", "ds_list_find_value/vector", "(through Builtin_CallByIndex)"},
            {"ds_map_add/builtin", "ds_map_add/CDS_Map", "(the call layer)"},
            {"ds_map_find_value/builtin", "ds_map_find_value/CDS_Map", "(the call layer)"},
            {"empty_builtin/builtin", "ds_list_find_value/vector", "(a call that does nothing)"},
            {"ds_list_find_value/read_checks", "ds_list_find_value/vector", "(floor: the read's own checks)"},
        });
}
