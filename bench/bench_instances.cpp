// Instances against a plain struct in a std::vector doing the same work:
//   create-destroy: 100,000 instances at random depths (integers in -1000..1000,
//     as game depths are) are made, kept in depth order and then destroyed. Ours:
//     CInstance construction (with its slot array), the room list's InsertByDepth
//     and the instance id hash, then Remove, the hash removal and deletion in list
//     order. The anchor: a struct with the same fields and a heap slot array, kept
//     in a vector, ordered by one stable sort of an index array, then freed.
//     Instances carry 32 slots here so that 100,000 of them stay small.
//   slot read-write: slot variable 5 read, incremented and written on each of
//     10,000 instances of the game's slot count (322). Ours: a walk over the room
//     list with Variable_GetValue and Variable_SetValue, as compiled code reads and
//     writes by variable id. The anchor: the same 16-byte values read and written
//     in a loop over the vector.
//   The id hash has the fixed 512 buckets the game's table order relies on, so at
//   100,000 instances its chains are long and removal by id dominates; the same
//   work without the hash is measured too and its ratio printed for information.
// Each pair runs side by side; the program ends with one ratio line per pair
// (ours / anchor).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "core/registry/variable_access.h"
#include "core/static_tables.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/room/room.h"

#include "bench_ratio.h"

namespace {

constexpr int32_t kCreateCount = 100000;
constexpr int32_t kCreateSlots = 32;
constexpr int32_t kAccessCount = 10000;
constexpr int32_t kGameSlots = 322;
constexpr int32_t kSlot = 5;
constexpr int32_t kFirstId = 100000;

// A fixed pseudo-random sequence of integer depths in -1000..1000.
const std::vector<float>& Depths() {
    static const std::vector<float> depths = [] {
        std::vector<float> d(kCreateCount);
        uint32_t x = 2101988;
        for (float& v : d) {
            x = x * 1664525u + 1013904223u;
            v = static_cast<float>(static_cast<int32_t>((x >> 8) % 2001) - 1000);
        }
        return d;
    }();
    return depths;
}

// The anchor: the instance's fields as a plain struct.
struct PlainInstance {
    bool flags[9];
    uint64_t creationSerial;
    int32_t id, objectIndex, spriteIndex, maskIndex;
    float image[6];
    uint32_t imageBlend;
    float motion[13];
    int32_t bbox[4];
    int32_t alarm[12];
    int32_t pathIndex, pathEndAction, timelineIndex, mouseState, layerId;
    float path[7];
    float timeline[3];
    float depth;
    ScriptValue* slots;
};

PlainInstance MakePlain(int32_t id, float depth, int32_t slotCount) {
    PlainInstance p{};
    p.id = id;
    p.flags[1] = true;
    p.spriteIndex = -1;
    p.maskIndex = -1;
    p.image[1] = p.image[2] = p.image[3] = p.image[5] = 1.0f;
    p.imageBlend = 0xFFFFFFu;
    p.motion[9] = 270.0f;
    std::fill(std::begin(p.alarm), std::end(p.alarm), -1);
    p.pathIndex = p.timelineIndex = p.layerId = -1;
    p.mouseState = 2;
    p.depth = depth;
    p.slots = new ScriptValue[static_cast<size_t>(slotCount)];
    for (int32_t i = 0; i < slotCount; ++i) p.slots[i] = ScriptValue::Unset();
    return p;
}

void BM_CreateDestroyPlain(benchmark::State& state) {
    const std::vector<float>& depths = Depths();
    std::vector<PlainInstance> instances;
    std::vector<int32_t> order;
    for (auto _ : state) {
        instances.reserve(kCreateCount);
        for (int32_t i = 0; i < kCreateCount; ++i)
            instances.push_back(MakePlain(kFirstId + i, depths[i], kCreateSlots));
        order.resize(kCreateCount);
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](int32_t a, int32_t b) { return instances[a].depth < instances[b].depth; });
        benchmark::DoNotOptimize(order.data());
        for (const int32_t i : order) delete[] instances[i].slots;
        instances.clear();
    }
    state.SetItemsProcessed(state.iterations() * kCreateCount);
}

template <bool kIdHash>
void BM_CreateDestroyInstances(benchmark::State& state) {
    const std::vector<float>& depths = Depths();
    Instances.SlotCount = kCreateSlots;
    CRoom room;
    for (auto _ : state) {
        for (int32_t i = 0; i < kCreateCount; ++i) {
            auto* instance = new CInstance(0.0f, 0.0f, kFirstId + i, -1, true);
            instance->depth = depths[i];
            room.activeInstances.InsertByDepth(instance);
            if (kIdHash) Instance_AddToIdHash(instance);
        }
        while (CInstance* instance = room.activeInstances.first) {
            room.activeInstances.Remove(instance);
            if (kIdHash) Instance_RemoveFromIdHash(instance->id);
            delete instance;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCreateCount);
}

void BM_SlotReadWritePlain(benchmark::State& state) {
    std::vector<PlainInstance> instances;
    instances.reserve(kAccessCount);
    for (int32_t i = 0; i < kAccessCount; ++i) instances.push_back(MakePlain(kFirstId + i, 0.0f, kGameSlots));
    for (PlainInstance& p : instances) p.slots[kSlot] = ScriptValue::Real(0.0);
    for (auto _ : state) {
        for (PlainInstance& p : instances) {
            ScriptValue v = p.slots[kSlot];
            v.real += 1.0;
            p.slots[kSlot] = v;
        }
        benchmark::ClobberMemory();
    }
    for (PlainInstance& p : instances) delete[] p.slots;
    state.SetItemsProcessed(state.iterations() * kAccessCount);
}

void BM_SlotReadWriteInstances(benchmark::State& state) {
    Instances.SlotCount = kGameSlots;
    CRoom room;
    for (int32_t i = 0; i < kAccessCount; ++i) {
        auto* instance = new CInstance(0.0f, 0.0f, kFirstId + i, -1, true);
        ScriptValue_SetReal(&instance->slots[kSlot], 0.0);
        room.activeInstances.InsertByDepth(instance);
    }
    const int32_t id = VARIABLE_ID_SLOT_BASE + kSlot;
    for (auto _ : state) {
        for (CInstance* instance = room.activeInstances.first; instance != nullptr; instance = instance->next) {
            ScriptValue v = ScriptValue::Real(0.0);
            Variable_GetValue(instance, id, ARRAY_INDEX_NONE, &v);
            v.real += 1.0;
            Variable_SetValue(instance, id, ARRAY_INDEX_NONE, &v);
        }
        benchmark::ClobberMemory();
    }
    while (CInstance* instance = room.activeInstances.first) {
        room.activeInstances.Remove(instance);
        delete instance;
    }
    state.SetItemsProcessed(state.iterations() * kAccessCount);
}

// Repeated, and compared by the median of the repetitions, so that a burst of
// load on the machine does not decide the ratio.
BENCHMARK(BM_CreateDestroyPlain)
    ->Name("create-destroy/plain")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CreateDestroyInstances<true>)
    ->Name("create-destroy/CInstance")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_CreateDestroyInstances<false>)
    ->Name("create-destroy-no-id-hash/CInstance")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SlotReadWritePlain)->Name("slot-read-write/plain")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SlotReadWriteInstances)->Name("slot-read-write/CInstance")->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    StaticTables_Build();
    const int status = bench::RunWithRatios(
        argc, argv,
        {{"create-destroy/CInstance", "create-destroy/plain", ""},
         {"create-destroy-no-id-hash/CInstance", "create-destroy/plain", "(information: without the id hash)"},
         {"slot-read-write/CInstance", "slot-read-write/plain", ""}});
    StaticTables_Teardown();
    return status;
}
