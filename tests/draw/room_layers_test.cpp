// The run-time layers built from template layer records made here: the depth
// order, the tile store (its conversion, its growth with every batch re-pointed,
// its size over many room starts), instances joining, leaving and moving between
// layers through their two fields, and the pools returned at room end.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "core/memory_manager.h"
#include "draw/layers/room_layers.h"

namespace room_layers_test {

// Instances as the layers see them: an address, an id and the two fields.
struct FakeInstance {
    int32_t id = 0;
    int32_t layerId = -1;
    bool inLayer = false;

    LayerMember Member() { return LayerMember{reinterpret_cast<CInstance*>(this), id, &layerId, &inLayer}; }
};

// Template records kept alive for the layers that refer to them.
class Records {
public:
    RoomLayer* Layer(int32_t id, int32_t depth) {
        RoomLayer& layer = layers_.emplace_back();
        layer.id = id;
        layer.depth = depth;
        if (!layers_.empty() && layers_.size() > 1) {
            RoomLayer& before = layers_[layers_.size() - 2];
            before.next = &layer;
            layer.previous = &before;
        }
        return &layer;
    }
    void Add(RoomLayer* layer, RoomLayerElement* element) {
        element->previous = layer->last;
        if (layer->last != nullptr) {
            layer->last->next = element;
        } else {
            layer->first = element;
        }
        layer->last = element;
        ++layer->count;
    }
    void Background(RoomLayer* layer) {
        RoomLayerElement& e = elements_.emplace_back();
        e.kind = ROOM_LAYER_BACKGROUND;
        Add(layer, &e);
    }
    void InstanceIds(RoomLayer* layer, int32_t id) {
        RoomLayerElement& e = elements_.emplace_back();
        e.kind = ROOM_LAYER_INSTANCES;
        e.instanceId = id;
        Add(layer, &e);
    }
    // n tiles with ids first, first + 1, ...
    RoomLayerElement* Tiles(RoomLayer* layer, int32_t n, int32_t first) {
        std::vector<RoomTileRecord>& tiles = tiles_.emplace_back();
        for (int32_t i = 0; i < n; ++i)
            tiles.push_back(RoomTileRecord{i, -i, 3, 4, 5, 16, 8, 250, first + i, 2.0f, 0.5f, 0x80123456u});
        RoomLayerElement& e = elements_.emplace_back();
        e.kind = ROOM_LAYER_TILES;
        e.tileCount = n;
        e.tiles = tiles.data();
        Add(layer, &e);
        return &e;
    }
    const RoomLayer* First() const { return layers_.empty() ? nullptr : &layers_.front(); }

private:
    std::deque<RoomLayer> layers_;
    std::deque<RoomLayerElement> elements_;
    std::deque<std::vector<RoomTileRecord>> tiles_;
};

std::vector<int32_t> Ids() {
    std::vector<int32_t> ids;
    for (CLayer* layer = Layer_First(); layer != nullptr; layer = layer->next) ids.push_back(layer->id);
    return ids;
}

// The instance ids a layer holds, in order.
std::vector<int32_t> Members(const CLayer* layer) {
    std::vector<int32_t> ids;
    for (const LayerElement* e = layer->elements.first; e != nullptr; e = e->next)
        if (e->kind == LAYER_ELEMENT_INSTANCE) ids.push_back(static_cast<const LayerInstanceNode*>(e)->instanceId);
    return ids;
}

std::vector<const LayerTileBatch*> Batches() {
    std::vector<const LayerTileBatch*> batches;
    for (CLayer* layer = Layer_First(); layer != nullptr; layer = layer->next)
        for (const LayerElement* e = layer->elements.first; e != nullptr; e = e->next)
            if (e->kind == LAYER_ELEMENT_TILES) batches.push_back(static_cast<const LayerTileBatch*>(e));
    return batches;
}

class RoomLayersTest : public ::testing::Test {
protected:
    void SetUp() override {
        Layer_ReleasePools();
        blocks_ = MemoryManager::BlocksInUse();
    }
    void TearDown() override {
        Layer_ReleasePools();
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks_) << "blocks leaked";
    }

    Records records_;

private:
    int64_t blocks_ = 0;
};

TEST_F(RoomLayersTest, LayersAreListedByDepthWithEqualDepthsInRecordOrderAndEmptyRecordsSkipped) {
    records_.Background(records_.Layer(1, 100));
    records_.Layer(2, -500);  // no elements: no layer
    records_.InstanceIds(records_.Layer(3, 0), 100001);
    records_.Background(records_.Layer(4, 100));
    records_.Background(records_.Layer(5, 50));
    Layer_BuildRoomLayers(records_.First());

    EXPECT_EQ(Ids(), (std::vector<int32_t>{3, 5, 1, 4}));
    EXPECT_EQ(Layer_Count(), 4);
    EXPECT_EQ(Layer_Find(2), nullptr);
    ASSERT_NE(Layer_Find(4), nullptr);
    EXPECT_EQ(Layer_Find(4)->depth, 100);
    // The instance record adds nothing by itself; the background element refers to its record.
    EXPECT_EQ(Layer_Find(3)->elements.count, 0);
    ASSERT_EQ(Layer_Find(1)->elements.count, 1);
    EXPECT_EQ(Layer_Find(1)->elements.first->kind, LAYER_ELEMENT_BACKGROUND);

    Layer_FreeAll();
    EXPECT_EQ(Layer_First(), nullptr);
    EXPECT_EQ(Layer_Count(), 0);
}

TEST_F(RoomLayersTest, LayerIdsGoOnOverRoomsAndStartAgainWithThePools) {
    Layer_SetIdCounter(41);
    Layer_FreeAll();  // a room's end: the next room's new layers take ids above 41
    EXPECT_EQ(Layer_GetIdCounter(), 41);
    Layer_ReleasePools();  // the program's end: a chained game hands out ids as a fresh process does
    EXPECT_EQ(Layer_GetIdCounter(), 0);
}

TEST_F(RoomLayersTest, TilesAreCopiedIntoTheStoreAndEveryBatchKeepsItsOwnTilesWhenTheStoreGrows) {
    records_.Tiles(records_.Layer(1, 300), 600, 1000);
    records_.Tiles(records_.Layer(2, 100), 600, 5000);
    RoomLayer* third = records_.Layer(3, 200);
    records_.Tiles(third, 5, 9000);
    records_.Tiles(third, 0, 0);  // an empty batch takes no records
    Layer_BuildRoomLayers(records_.First());

    EXPECT_EQ(Layer_TileStoreCapacity(), 2048);
    EXPECT_EQ(Layer_TileStoreUsed(), 1205);
    const std::vector<const LayerTileBatch*> batches = Batches();
    ASSERT_EQ(batches.size(), 4u);
    // List order: depth 100 (5000...), 200 (9000..., empty), 300 (1000...).
    const int32_t firstIds[] = {5000, 9000, 0, 1000};
    const int32_t counts[] = {600, 5, 0, 600};
    for (size_t b = 0; b < batches.size(); ++b) {
        ASSERT_EQ(batches[b]->count, counts[b]);
        EXPECT_EQ(batches[b]->capacity, counts[b]);
        for (int32_t i = 0; i < counts[b]; ++i) {
            const RoomTile& t = batches[b]->tiles[i];
            ASSERT_GE(&t, Layer_TileStore());
            ASSERT_LT(&t, Layer_TileStore() + Layer_TileStoreUsed());
            ASSERT_EQ(t.id, firstIds[b] + i) << "batch " << b;
            ASSERT_EQ(t.x, static_cast<float>(i));
            ASSERT_EQ(t.y, static_cast<float>(-i));
        }
    }
    const RoomTile& t = batches[0]->tiles[0];
    EXPECT_EQ(t.background, 3);
    EXPECT_EQ(t.sourceLeft, 4);
    EXPECT_EQ(t.sourceTop, 5);
    EXPECT_EQ(t.width, 16);
    EXPECT_EQ(t.height, 8);
    EXPECT_EQ(t.depth, 250.0f);
    EXPECT_EQ(t.xScale, 2.0f);
    EXPECT_EQ(t.yScale, 0.5f);
    EXPECT_EQ(t.blend, 0x123456u);
    EXPECT_FLOAT_EQ(t.alpha, 128.0f / 255.0f);
    EXPECT_TRUE(t.visible);
}

TEST_F(RoomLayersTest, RoomStartsWithLayeredTilesLeaveTheStoreItsSize) {
    records_.Tiles(records_.Layer(1, 0), 700, 1);
    for (int i = 0; i < 100; ++i) {
        Layer_BuildRoomLayers(records_.First());
        ASSERT_EQ(Layer_TileStoreUsed(), 700);
        Layer_FreeAll();
        ASSERT_EQ(Layer_TileStoreUsed(), 0);
    }
    EXPECT_EQ(Layer_TileStoreCapacity(), 1024);
}

TEST_F(RoomLayersTest, InstancesJoinTheirLayerOrTheFirstAndLeaveIt) {
    records_.Background(records_.Layer(7, 200));
    records_.Background(records_.Layer(8, 100));
    Layer_BuildRoomLayers(records_.First());

    FakeInstance none{100001};
    FakeInstance placed{100002, 7};
    FakeInstance lost{100003, 99};
    Layer_InsertMember(none.Member());
    Layer_InsertMember(placed.Member());
    Layer_InsertMember(lost.Member());
    // Layer id -1 takes the first (shallowest) layer's id.
    EXPECT_EQ(none.layerId, 8);
    EXPECT_TRUE(none.inLayer);
    EXPECT_TRUE(placed.inLayer);
    EXPECT_EQ(lost.layerId, 99);
    EXPECT_FALSE(lost.inLayer);  // no layer has that id
    // A second insertion adds no second node.
    Layer_InsertMember(placed.Member());
    EXPECT_EQ(Members(Layer_Find(7)), (std::vector<int32_t>{100002}));
    EXPECT_EQ(Members(Layer_Find(8)), (std::vector<int32_t>{100001}));

    // Leaving from the middle of a list keeps the others in order.
    FakeInstance a{1, 8}, b{2, 8};
    Layer_InsertMember(a.Member());
    Layer_InsertMember(b.Member());
    Layer_RemoveMember(a.Member());
    EXPECT_FALSE(a.inLayer);
    EXPECT_EQ(a.layerId, 8);
    EXPECT_EQ(Members(Layer_Find(8)), (std::vector<int32_t>{100001, 2}));
    Layer_RemoveMember(a.Member());  // not in a layer: nothing
    EXPECT_EQ(Layer_Find(8)->elements.count, 3);

    // A depth change moves an instance to the layer of that depth, else back to its own.
    Layer_MoveMember(b.Member(), 200.0f);
    EXPECT_EQ(b.layerId, 7);
    EXPECT_EQ(Members(Layer_Find(7)), (std::vector<int32_t>{100002, 2}));
    EXPECT_EQ(Members(Layer_Find(8)), (std::vector<int32_t>{100001}));
    Layer_MoveMember(placed.Member(), -3.0f);
    EXPECT_EQ(placed.layerId, 7);
    EXPECT_EQ(Members(Layer_Find(7)), (std::vector<int32_t>{2, 100002}));
}

TEST_F(RoomLayersTest, RemovingAnInstanceWhoseLayerIsGoneOnlyClearsItsFlag) {
    records_.Background(records_.Layer(7, 0));
    Layer_BuildRoomLayers(records_.First());
    FakeInstance instance{100001, 7};
    Layer_InsertMember(instance.Member());
    // No instance world here to find the instance by, so the room end leaves its flag.
    Layer_FreeAll();
    ASSERT_TRUE(instance.inLayer);
    Layer_RemoveMember(instance.Member());
    EXPECT_FALSE(instance.inLayer);
    EXPECT_EQ(instance.layerId, 7);

    // The next room's layers reuse the pooled nodes.
    Layer_BuildRoomLayers(records_.First());
    Layer_InsertMember(instance.Member());
    EXPECT_EQ(Members(Layer_Find(7)), (std::vector<int32_t>{100001}));
}

TEST_F(RoomLayersTest, ThousandsOfInstancesJoinAndLeaveInAnyOrder) {
    records_.Background(records_.Layer(1, 0));
    records_.Background(records_.Layer(2, 100));
    Layer_BuildRoomLayers(records_.First());
    std::vector<FakeInstance> instances(3000);
    for (int32_t i = 0; i < 3000; ++i) {
        instances[i] = FakeInstance{i, i % 2 == 0 ? 1 : 2};
        Layer_InsertMember(instances[i].Member());
    }
    EXPECT_EQ(Layer_Find(1)->elements.count, 1501);  // with its background
    // Every third one leaves, walking backwards.
    for (int32_t i = 2999; i >= 0; i -= 3) Layer_RemoveMember(instances[i].Member());
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 3000; i += 2)
        if (i % 3 != 2) expected.push_back(i);
    EXPECT_EQ(Members(Layer_Find(1)), expected);
    for (FakeInstance& instance : instances) Layer_RemoveMember(instance.Member());
    EXPECT_EQ(Layer_Find(1)->elements.count, 1);
    EXPECT_EQ(Layer_Find(2)->elements.count, 1);
}

}  // namespace room_layers_test
