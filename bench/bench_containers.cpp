// The ds containers against the standard library on the same keys and values:
//   map insert / find / delete of 100,000 real keys and of 100,000 string keys:
//     CDS_Map (4096 fixed buckets, as every ds_map_create() map and every
//     asynchronous result map) against std::unordered_map (which rehashes as it
//     grows). The fixed bucket count keeps the iteration order of save files; with
//     100,000 keys each bucket holds about 24 pairs, and a map made with a large
//     bucket count (ds_map_create(131072)) is measured too, to show what the fixed
//     count costs;
//   list append of 100,000 reals and search for 64 of them: CDS_List against
//     std::vector<ScriptValue> (search: FindIndex within the ds precision against
//     std::find_if on the same values).
//   an asynchronous result map: CreateDsMap of five entries (a default map of 4096
//     buckets entered in the map table) and its destruction, against a
//     std::unordered_map<std::string, ...> of the same entries.
// The program ends with one ratio line per pair (our time / anchor time).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/value/value.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"

#include "bench_ratio.h"

namespace {

// Times the ds map, the ds list and the asynchronous result map against standard containers
// holding the same data. The keys are made once in function-local statics, and the ScriptValue
// forms are derived from the plain ones, so both sides see equal keys in the same order. RunDsMap
// and RunStdMap are mirror images that select the operation at compile time, and the thin BM_
// templates only choose the keys and the bucket count. The registered names tie the results
// together, since main() pairs them by string.
constexpr int32_t kKeys = 100000;
// Kept small because the anchor search is linear: each target may walk most of the 100,000 values.
constexpr int32_t kSearches = 64;
// More buckets than keys, so a bucket holds about 0.76 pairs on average.
constexpr int32_t kLargeBuckets = 131072;

// A fixed pseudo-random sequence of distinct real keys.
const std::vector<double>& RealKeys() {
    static const std::vector<double> keys = [] {
        std::vector<double> k(kKeys);
        uint32_t x = 12345;
        for (int32_t i = 0; i < kKeys; ++i) {
            // Unsigned arithmetic wraps modulo 2^32, which is well defined, so each run produces
            // the same sequence.
            x = x * 1664525u + 1013904223u;
            // The added part is at most 65535 * 1e-6, about 0.066, well under the step of 1.5. The
            // keys therefore rise strictly and cannot collide.
            k[i] = i * 1.5 + (x >> 16) * 1e-6;  // distinct, not integral
        }
        return k;
    }();
    return keys;
}

const std::vector<std::string>& TextKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k(kKeys);
        // The largest product is 99,999 * 7919 = 791,892,081, which still fits in int32_t; a much
        // larger kKeys would overflow it. All keys share a 16-character prefix, so comparing two
        // of them has to pass it before finding a difference.
        for (int32_t i = 0; i < kKeys; ++i) k[i] = "player_save_key_" + std::to_string(i * 7919);
        return k;
    }();
    return keys;
}

// The same keys as runtime values (string records made once, shared by every map).
const std::vector<ScriptValue>& RealValues() {
    static const std::vector<ScriptValue> values = [] {
        std::vector<ScriptValue> v;
        // Keeps the order of RealKeys(), so index i means the same key on both sides.
        for (double d : RealKeys()) v.push_back(ScriptValue::Real(d));
        return v;
    }();
    return values;
}

const std::vector<ScriptValue>& TextValues() {
    static const std::vector<ScriptValue> values = [] {
        // The vector gets its full size at once, filled with Undefined, so ScriptValue_NewString
        // writes into entries that already hold a valid value.
        std::vector<ScriptValue> v(kKeys, ScriptValue::Undefined());
        for (int32_t i = 0; i < kKeys; ++i) ScriptValue_NewString(&v[i], TextKeys()[i].c_str());
        return v;
    }();
    return values;
}

// ---------------------------------------------------------------------------
// Maps

enum class Op { Insert, Find, Delete };

// Find looks keys up in one map filled before timing. Insert times the creation, filling and
// destruction of a new map per iteration. Delete leaves out the filling but still counts creation
// and destruction, so a large bucket count weighs on both. Keep the structure in step with
// RunStdMap or the ratios stop comparing like with like.
template <Op op>
void RunDsMap(benchmark::State& state, const std::vector<ScriptValue>& keys, int32_t buckets) {
    const ScriptValue value = ScriptValue::Real(1.0);
    auto fill = [&](CDS_Map& map) {
        for (const ScriptValue& k : keys) map.Add(&k, &value);
    };
    // Op is a template parameter, so the branch is settled at compile time and no test of it runs
    // inside the timed loops.
    if constexpr (op == Op::Find) {
        CDS_Map map(buckets);
        fill(map);
        for (auto _ : state) {
            double sum = 0;
            // The result is dereferenced without a null test, which holds only because fill()
            // added every key in keys. Each value is 1.0, so the sum comes to 100,000.
            for (const ScriptValue& k : keys) sum += map.Find(&k)->value.real;
            benchmark::DoNotOptimize(sum);
        }
    } else {
        for (auto _ : state) {
            auto* map = new CDS_Map(buckets);
            if constexpr (op == Op::Delete) {
                // Only the filling is excluded; the new above and the delete below stay inside the
                // measured time.
                state.PauseTiming();
                fill(*map);
                state.ResumeTiming();
                // Each key goes once, in insertion order, so the map is empty by the time it is
                // destroyed.
                for (const ScriptValue& k : keys) benchmark::DoNotOptimize(map->Delete(&k));
            } else {
                fill(*map);
            }
            delete map;
        }
    }
    // Counts one item per key, so the reported rate is keys per second and not whole passes per
    // second.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

// Key is double or std::string, and the map stores a bare double as its value. Nothing is
// reserved, so the Insert time includes the rehashing as the map grows.
template <Op op, typename Key>
void RunStdMap(benchmark::State& state, const std::vector<Key>& keys) {
    auto fill = [&](std::unordered_map<Key, double>& map) {
        // emplace copies the key into its node, so the text runs also pay for 100,000 std::string
        // copies per fill.
        for (const Key& k : keys) map.emplace(k, 1.0);
    };
    if constexpr (op == Op::Find) {
        std::unordered_map<Key, double> map;
        fill(map);
        for (auto _ : state) {
            double sum = 0;
            // Dereferences the iterator unchecked, which needs every key to be in the map, as
            // fill() guarantees.
            for (const Key& k : keys) sum += map.find(k)->second;
            benchmark::DoNotOptimize(sum);
        }
    } else {
        for (auto _ : state) {
            auto* map = new std::unordered_map<Key, double>();
            if constexpr (op == Op::Delete) {
                state.PauseTiming();
                fill(*map);
                state.ResumeTiming();
                // erase() by key returns the number removed, 1 for each of these distinct keys.
                for (const Key& k : keys) benchmark::DoNotOptimize(map->erase(k));
            } else {
                fill(*map);
            }
            delete map;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}

// This wrapper and those after it take a single template argument, which lets them pass through
// CONTAINER_BENCH: a comma between angle brackets would be read as separating macro arguments.
template <Op op>
void BM_DsMapReal(benchmark::State& state) {
    RunDsMap<op>(state, RealValues(), CDS_Map::kDefaultBuckets);
}
template <Op op>
void BM_DsMapRealLarge(benchmark::State& state) {
    RunDsMap<op>(state, RealValues(), kLargeBuckets);
}
template <Op op>
void BM_StdMapReal(benchmark::State& state) {
    RunStdMap<op>(state, RealKeys());
}
template <Op op>
void BM_DsMapText(benchmark::State& state) {
    RunDsMap<op>(state, TextValues(), CDS_Map::kDefaultBuckets);
}
template <Op op>
void BM_DsMapTextLarge(benchmark::State& state) {
    RunDsMap<op>(state, TextValues(), kLargeBuckets);
}
template <Op op>
void BM_StdMapText(benchmark::State& state) {
    RunStdMap<op>(state, TextKeys());
}

// ---------------------------------------------------------------------------
// Lists

void BM_DsListAppend(benchmark::State& state) {
    // Fetched ahead of the loop, so building the static values on the first call is not timed.
    const std::vector<ScriptValue>& values = RealValues();
    for (auto _ : state) {
        // A new list per iteration, so the time covers growth from empty and the final destruction
        // as well as the appends.
        auto* list = new CDS_List();
        for (const ScriptValue& v : values) list->Add(&v);
        benchmark::DoNotOptimize(list->Size());
        delete list;
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_VectorAppend(benchmark::State& state) {
    const std::vector<ScriptValue>& values = RealValues();
    for (auto _ : state) {
        // Allocated with new like the CDS_List above, so both sides pay for the outer object.
        // There is no reserve(), so reallocation during growth is measured too.
        auto* list = new std::vector<ScriptValue>();
        for (const ScriptValue& v : values) list->push_back(v);
        benchmark::DoNotOptimize(list->size());
        delete list;
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// Targets spread evenly through the list.
std::vector<ScriptValue> SearchTargets() {
    std::vector<ScriptValue> targets;
    // The stride is 100,000 / 64 = 1562 in integer division, giving indices 0, 1562 and so on up
    // to 98,406, all inside the list.
    for (int32_t i = 0; i < kSearches; ++i)
        targets.push_back(RealValues()[static_cast<size_t>(i) * (kKeys / kSearches)]);
    return targets;
}

void BM_DsListSearch(benchmark::State& state) {
    CDS_List list;
    // Filled in the order of RealValues(), so a target's position here matches its position in the
    // anchor's vector.
    for (const ScriptValue& v : RealValues()) list.Add(&v);
    const std::vector<ScriptValue> targets = SearchTargets();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const ScriptValue& t : targets) sum += list.FindIndex(&t);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSearches);
}

void BM_VectorSearch(benchmark::State& state) {
    const std::vector<ScriptValue> list = RealValues();
    const std::vector<ScriptValue> targets = SearchTargets();
    for (auto _ : state) {
        int64_t sum = 0;
        for (const ScriptValue& t : targets) {
            // Reads real without looking at the kind, which works because every value was made by
            // ScriptValue::Real. The keys are distinct, so each search stops at the target's own
            // index and the sum is 1562 * 2016 = 3,148,992; a target not found would add the
            // list's size.
            auto it = std::find_if(list.begin(), list.end(), [&t](const ScriptValue& v) { return v.real == t.real; });
            sum += it - list.begin();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSearches);
}

// ---------------------------------------------------------------------------
// Asynchronous result maps

void BM_AsyncMap(benchmark::State& state) {
    for (auto _ : state) {
        // Each entry is a key, a number and a text. The numeric ones pass a null text, and the two
        // text ones pass 0 as the number.
        const int32_t index = CreateDsMap({{"id", 12, nullptr},
                                           {"status", 0, nullptr},
                                           {"url", 0, "http://localhost/scores"},
                                           {"result", 0, "{ \"rank\": 3 }"},
                                           {"http_status", 200, nullptr}});
        benchmark::DoNotOptimize(DS_GetMap(index)->Size());
        // Destroys the map by its index in the same iteration, so maps do not pile up while the
        // benchmark runs.
        DS_MapDestroy(index);
    }
}

void BM_AsyncStdMap(benchmark::State& state) {
    // Carries both a number and a text so that one map type can hold all five entries, as the ds
    // map does.
    struct Value {
        double real;
        std::string text;
    };
    for (auto _ : state) {
        auto* map = new std::unordered_map<std::string, Value>();
        // Each emplace builds a std::string key from the literal and moves a temporary Value into
        // the node, so those string costs are part of the anchor.
        map->emplace("id", Value{12, {}});
        map->emplace("status", Value{0, {}});
        map->emplace("url", Value{0, "http://localhost/scores"});
        map->emplace("result", Value{0, "{ \"rank\": 3 }"});
        map->emplace("http_status", Value{200, {}});
        benchmark::DoNotOptimize(map->size());
        delete map;
    }
}

// Repeated, and compared by the median of the repetitions, so that a burst of
// load on the machine does not decide the ratio.
#define CONTAINER_BENCH(fn, name) BENCHMARK(fn)->Name(name)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated)

// The part before the slash names the test and the part after it the container. main() repeats
// these strings, so a renamed benchmark must be renamed there too.
CONTAINER_BENCH(BM_DsMapReal<Op::Insert>, "map-real-insert/CDS_Map");
CONTAINER_BENCH(BM_DsMapRealLarge<Op::Insert>, "map-real-insert/CDS_Map-131072");
CONTAINER_BENCH(BM_StdMapReal<Op::Insert>, "map-real-insert/unordered_map");
CONTAINER_BENCH(BM_DsMapReal<Op::Find>, "map-real-find/CDS_Map");
CONTAINER_BENCH(BM_DsMapRealLarge<Op::Find>, "map-real-find/CDS_Map-131072");
CONTAINER_BENCH(BM_StdMapReal<Op::Find>, "map-real-find/unordered_map");
CONTAINER_BENCH(BM_DsMapReal<Op::Delete>, "map-real-delete/CDS_Map");
CONTAINER_BENCH(BM_DsMapRealLarge<Op::Delete>, "map-real-delete/CDS_Map-131072");
CONTAINER_BENCH(BM_StdMapReal<Op::Delete>, "map-real-delete/unordered_map");
CONTAINER_BENCH(BM_DsMapText<Op::Insert>, "map-text-insert/CDS_Map");
CONTAINER_BENCH(BM_DsMapTextLarge<Op::Insert>, "map-text-insert/CDS_Map-131072");
CONTAINER_BENCH(BM_StdMapText<Op::Insert>, "map-text-insert/unordered_map");
CONTAINER_BENCH(BM_DsMapText<Op::Find>, "map-text-find/CDS_Map");
CONTAINER_BENCH(BM_DsMapTextLarge<Op::Find>, "map-text-find/CDS_Map-131072");
CONTAINER_BENCH(BM_StdMapText<Op::Find>, "map-text-find/unordered_map");
CONTAINER_BENCH(BM_DsMapText<Op::Delete>, "map-text-delete/CDS_Map");
CONTAINER_BENCH(BM_DsMapTextLarge<Op::Delete>, "map-text-delete/CDS_Map-131072");
CONTAINER_BENCH(BM_StdMapText<Op::Delete>, "map-text-delete/unordered_map");
CONTAINER_BENCH(BM_DsListAppend, "list-append/CDS_List");
CONTAINER_BENCH(BM_VectorAppend, "list-append/vector");
CONTAINER_BENCH(BM_DsListSearch, "list-search/CDS_List");
CONTAINER_BENCH(BM_VectorSearch, "list-search/vector");
// Registered without CONTAINER_BENCH, so the times stay in the library's default nanoseconds; a
// five-entry map would be a tiny fraction of a millisecond.
BENCHMARK(BM_AsyncMap)->Name("async-map/CreateDsMap")->Apply(bench::Repeated);
BENCHMARK(BM_AsyncStdMap)->Name("async-map/unordered_map")->Apply(bench::Repeated);

}  // namespace

// Each unordered_map anchor serves two lines, one for the default bucket count and one for 131072,
// so the two ratios can be read against each other.
int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {
                                    {"map-real-insert/CDS_Map", "map-real-insert/unordered_map", ""},
                                    {"map-real-insert/CDS_Map-131072", "map-real-insert/unordered_map", ""},
                                    {"map-real-find/CDS_Map", "map-real-find/unordered_map", ""},
                                    {"map-real-find/CDS_Map-131072", "map-real-find/unordered_map", ""},
                                    {"map-real-delete/CDS_Map", "map-real-delete/unordered_map", ""},
                                    {"map-real-delete/CDS_Map-131072", "map-real-delete/unordered_map", ""},
                                    {"map-text-insert/CDS_Map", "map-text-insert/unordered_map", ""},
                                    {"map-text-insert/CDS_Map-131072", "map-text-insert/unordered_map", ""},
                                    {"map-text-find/CDS_Map", "map-text-find/unordered_map", ""},
                                    {"map-text-find/CDS_Map-131072", "map-text-find/unordered_map", ""},
                                    {"map-text-delete/CDS_Map", "map-text-delete/unordered_map", ""},
                                    {"map-text-delete/CDS_Map-131072", "map-text-delete/unordered_map", ""},
                                    {"list-append/CDS_List", "list-append/vector", ""},
                                    {"list-search/CDS_List", "list-search/vector", ""},
                                    {"async-map/CreateDsMap", "async-map/unordered_map", ""},
                                });
}
