// Instances joining and leaving the run-time layers: 10,000 instances inserted
// into two layers and removed again in a shuffled order, against std::list
// insertion of the same nodes and their erasure through kept iterators in the
// same order.
// Target: within 2x.
#include <algorithm>
#include <list>
#include <random>
#include <vector>

#include "bench_ratio.h"
#include "draw/layers/room_layers.h"

namespace {

constexpr int kInstances = 10000;

// Holds just what a LayerMember refers to: the id, and the layer id and membership flag that it
// points at.
struct FakeInstance {
    int32_t id = 0;
    int32_t layerId = -1;
    bool inLayer = false;
};

struct ListNode {
    int32_t instanceId;
    FakeInstance* instance;
};

// The seed is fixed, so both cases remove in the same order.
std::vector<int> ShuffledOrder() {
    std::vector<int> order(kInstances);
    for (int i = 0; i < kInstances; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(12345));
    return order;
}

void BM_Ours_InsertRemove(benchmark::State& state) {
    // Two layers, ids 1 and 2 at depths 0 and 100, each starting with a single background element
    // that is both first and last. These are locals, declared ahead of the loop that uses the
    // layers built from them.
    RoomLayer records[2];
    RoomLayerElement backgrounds[2];
    for (int i = 0; i < 2; ++i) {
        records[i].id = i + 1;
        records[i].depth = i * 100;
        backgrounds[i].kind = ROOM_LAYER_BACKGROUND;
        records[i].first = records[i].last = &backgrounds[i];
        records[i].count = 1;
    }
    // The records are linked both ways before the head is passed on.
    records[0].next = &records[1];
    records[1].previous = &records[0];
    Layer_BuildRoomLayers(records);
    std::vector<FakeInstance> instances(kInstances);
    // Members keep pointers into instances, so that vector is sized up front and must not grow
    // afterwards.
    std::vector<LayerMember> members(kInstances);
    for (int i = 0; i < kInstances; ++i) {
        instances[i].id = 100001 + i;
        // Alternates between the two layers: instance 0 goes to layer 1, instance 1 to layer 2,
        // 5,000 to each.
        instances[i].layerId = 1 + i % 2;
        // The cast pointer does not lead to a real CInstance, so this works only while the layer
        // calls treat it as a mere handle.
        members[i] = LayerMember{reinterpret_cast<CInstance*>(&instances[i]), instances[i].id, &instances[i].layerId,
                                 &instances[i].inLayer};
    }
    const std::vector<int> order = ShuffledOrder();
    // Each iteration removes everything it inserted, so the next one inserts the same members
    // again.
    for (auto _ : state) {
        for (const LayerMember& m : members) Layer_InsertMember(m);
        for (int i : order) Layer_RemoveMember(members[i]);
        benchmark::ClobberMemory();
    }
    Layer_ReleasePools();
}
BENCHMARK(BM_Ours_InsertRemove)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

void BM_List_InsertRemove(benchmark::State& state) {
    std::vector<FakeInstance> instances(kInstances);
    for (int i = 0; i < kInstances; ++i) {
        instances[i].id = 100001 + i;
        instances[i].layerId = 1 + i % 2;
    }
    const std::vector<int> order = ShuffledOrder();
    std::list<ListNode> layers[2];
    // A std::list iterator stays valid while other nodes are erased, so each removal goes straight
    // to its node however the order is shuffled.
    std::vector<std::list<ListNode>::iterator> where(kInstances);
    for (auto _ : state) {
        for (int i = 0; i < kInstances; ++i) {
            // Layer ids start at 1, the array at 0.
            std::list<ListNode>& layer = layers[instances[i].layerId - 1];
            where[i] = layer.insert(layer.end(), ListNode{instances[i].id, &instances[i]});
            instances[i].inLayer = true;
        }
        for (int i : order) {
            layers[instances[i].layerId - 1].erase(where[i]);
            instances[i].inLayer = false;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_List_InsertRemove)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    // Neither case is given a Name, so the function names serve as the keys here.
    return bench::RunWithRatios(argc, argv,
                                {{"BM_Ours_InsertRemove", "BM_List_InsertRemove", "(10,000 instances, target <= 2)"}});
}
