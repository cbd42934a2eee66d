// A room with layers run headless: the layers built at room start from the room's
// records (with the placed instances in the layer that lists them, the others in
// the first), and instances made, destroyed, deactivated, reactivated and given a
// new depth joining, leaving and moving between layers; a restart builds them anew,
// and so does a load, with the placed instances back in the layers that list them.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/save_area.h"
#include "data/buffer/buffer.h"
#include "draw/layers/room_layers.h"
#include "room_test_support.h"
#include "runner/run_state.h"
#include "runner/session/game_save.h"
#include "runner/session/startup.h"

namespace roomtest {
namespace {

using dataimage::RoomDesc;

constexpr int32_t kListed = 100001, kUnlisted = 100002;

std::vector<int32_t> Members(int32_t layerId) {
    std::vector<int32_t> ids;
    const CLayer* layer = Layer_Find(layerId);
    if (layer == nullptr) return {-1};
    for (const LayerElement* e = layer->elements.first; e != nullptr; e = e->next)
        if (e->kind == LAYER_ELEMENT_INSTANCE) ids.push_back(static_cast<const LayerInstanceNode*>(e)->instanceId);
    return ids;
}

std::vector<int32_t> LayerIds() {
    std::vector<int32_t> ids;
    for (CLayer* layer = Layer_First(); layer != nullptr; layer = layer->next) ids.push_back(layer->id);
    return ids;
}

class InstanceLayersTest : public RoomWorld {
protected:
    // Layer 7 (record depth 0) lists the first placed instance; layer 9 (depth -1)
    // has 1,100 tiles; layer 8 (depth 3) a background.
    bool LoadLayeredRoom() {
        dataimage::GameImageDesc d = Image();
        d.header.lastInstanceId = 100010;
        d.header.roomOrder = {0};
        dataimage::ObjectDesc object;
        object.name = "obj";
        d.customChunks.push_back(dataimage::ObjectChunk({object}, d.header.version));
        RoomDesc r;
        r.name = "rm_layers";
        r.recordVersion = 2;
        r.instances = {Placed(0, kListed), Placed(0, kUnlisted)};
        dataimage::RoomLayerDesc instances;
        instances.id = 7;
        instances.depth = 0;
        instances.instanceIds = {kListed};
        dataimage::RoomLayerDesc tiles;
        tiles.id = 9;
        tiles.kind = 3;
        tiles.depth = -1;
        for (int32_t i = 0; i < 1100; ++i) {
            dataimage::RoomTileDesc tile;
            tile.id = 10000001 + i;
            tile.x = i;
            tiles.tiles.push_back(tile);
        }
        dataimage::RoomLayerDesc background;
        background.id = 8;
        background.kind = 1;
        background.depth = 3;
        background.background.visible = true;
        r.layers = {instances, tiles, background};
        d.customChunks.push_back(dataimage::RoomChunk({r}));
        return Load(d);
    }
};

TEST_F(InstanceLayersTest, InstancesJoinLeaveAndMoveBetweenTheLayersOfTheRunningRoom) {
    ASSERT_TRUE(LoadLayeredRoom()) << GameData_LastError();
    Start(1);
    ASSERT_NE(RunVars.Room, nullptr);

    EXPECT_EQ(LayerIds(), (std::vector<int32_t>{9, 7, 8}));  // depths 0, 100, 400
    EXPECT_EQ(Members(7), (std::vector<int32_t>{kListed}));
    EXPECT_EQ(Members(9), (std::vector<int32_t>{kUnlisted}));  // layer id -1: the first layer
    EXPECT_EQ(Layer_TileStoreCapacity(), 2048);
    EXPECT_EQ(Layer_TileStoreUsed(), 1100);

    CInstance* made = RunVars.Room->CreateInstance(0.0f, 0.0f, 0);
    EXPECT_TRUE(made->inLayer);
    EXPECT_EQ(made->layerId, 9);
    EXPECT_EQ(Members(9), (std::vector<int32_t>{kUnlisted, made->id}));
    RunVars.Room->DeleteInstance(made);
    EXPECT_EQ(Members(9), (std::vector<int32_t>{kUnlisted}));

    CInstance* listed = Instance_Find(kListed);
    ASSERT_NE(listed, nullptr);
    listed->deactivated = true;
    ++RunVars.ActivationChanges;
    Frames(1);
    EXPECT_FALSE(listed->inLayer);
    EXPECT_EQ(Members(7), (std::vector<int32_t>{}));
    listed->deactivated = false;
    ++RunVars.ActivationChanges;
    Frames(1);
    EXPECT_TRUE(listed->inLayer);
    EXPECT_EQ(Members(7), (std::vector<int32_t>{kListed}));

    // Depth 400 is layer 8's; depth 7 is no layer's, so the instance stays in its own.
    CInstance* unlisted = Instance_Find(kUnlisted);
    unlisted->SetDepth(400.0f);
    EXPECT_EQ(unlisted->layerId, 8);
    EXPECT_EQ(Members(8), (std::vector<int32_t>{kUnlisted}));
    EXPECT_EQ(Members(9), (std::vector<int32_t>{}));
    unlisted->SetDepth(7.0f);
    EXPECT_EQ(Members(8), (std::vector<int32_t>{kUnlisted}));
    Frames(1);
    EXPECT_EQ(Members(8), (std::vector<int32_t>{kUnlisted}));

    // A restart ends the room (every flag cleared) and builds its layers afresh.
    for (int i = 0; i < 3; ++i) {
        Run_RequestRestart();
        Frames(1);
    }
    ASSERT_NE(RunVars.Room, nullptr);
    EXPECT_EQ(LayerIds(), (std::vector<int32_t>{9, 7, 8}));
    EXPECT_EQ(Members(7), (std::vector<int32_t>{kListed}));
    EXPECT_EQ(Members(9), (std::vector<int32_t>{kUnlisted}));
    EXPECT_EQ(Layer_TileStoreUsed(), 1100);
    EXPECT_EQ(Layer_TileStoreCapacity(), 2048);
}

// A save area of the test's own, and what a save makes once and keeps (the buffer
// table, the error text, the score captions) made before the blocks are counted.
class InstanceLayersLoadTest : public InstanceLayersTest {
protected:
    void SetUp() override {
        Buffer_Free(Buffer_Create(1, BUFFER_GROW, 1));
        Error_SetLastText(nullptr);
        InstanceLayersTest::SetUp();
        InitCaptions();
        char folder[] = "/tmp/velmor_layers_XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        folder_ = folder;
        const char* old = std::getenv("XDG_DATA_HOME");
        hadXdg_ = old != nullptr;
        if (hadXdg_) oldXdg_ = old;
        ::setenv("XDG_DATA_HOME", folder, 1);
        LoadSave_SetGameName("LayersTest");
    }
    void TearDown() override {
        for (SharedString** caption : {&RunVars.caption_score, &RunVars.caption_lives, &RunVars.caption_health})
            *caption = SharedString_Release(*caption);
        Error_SetLastText(nullptr);
        InstanceLayersTest::TearDown();
        if (hadXdg_) {
            ::setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

private:
    std::string folder_;
    bool hadXdg_ = false;
    std::string oldXdg_;
};

TEST_F(InstanceLayersLoadTest, ALoadedGameBuildsTheLayersOfItsRoomAndItsInstancesJoinThem) {
    ASSERT_TRUE(LoadLayeredRoom()) << GameData_LastError();
    Start(1);
    Command_GameSave("layers.sav");
    Instance_Find(kUnlisted)->SetDepth(400.0f);
    Command_GameLoad("layers.sav");
    Frames(1);
    EXPECT_EQ(LayerIds(), (std::vector<int32_t>{9, 7, 8}));
    EXPECT_EQ(Members(7), (std::vector<int32_t>{kListed}));
    EXPECT_EQ(Members(9), (std::vector<int32_t>{kUnlisted}));
    EXPECT_EQ(Layer_TileStoreUsed(), 1100);
}

}  // namespace
}  // namespace roomtest
