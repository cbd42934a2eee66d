// The instance tests' fixture: a current room, the object and sprite tables
// reset, and a count of memory blocks that must come back to where it began.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/registry/instance_world.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/static_tables.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "data/buffer/buffer.h"
#include "draw/sprite/skeleton.h"
#include "draw/sprite/sprite.h"
#include "physics/physics_fixture.h"
#include "physics/physics_world.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/runner_reset.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/gc.h"
#include "runner/world/object/object.h"
#include "runner/world/physics/room_physics.h"
#include "runner/world/room/room.h"
#include "script/js_call.h"
#include "script/js_object.h"

namespace instancetest {

constexpr int32_t kSlots = 4;

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        // An earlier test may have reset the hooks after the tables were built.
        InstanceWorld_Install();
        // Whatever an earlier test left loaded is freed before the blocks are counted.
        Runner_FreeModules();
        Sprite_ResetTable();
        Variable_FreeNameTables();
        Settle();
        blocksAtStart_ = MemoryManager::BlocksInUse();
        Object_Init();
        Instances.SlotCount = kSlots;
        RunVars.EventSerial = 0;
        roomStore_ = std::make_unique<CRoom>();
        RunVars.Room = roomStore_.get();
    }
    void TearDown() override {
        // The room deletes the instances in its lists; the id hash holds the rest.
        RunVars.Room = nullptr;
        roomStore_.reset();
        Runner_FreeModules();
        Sprite_ResetTable();
        Variable_FreeNameTables();
        Variable.ObjectModelEnabled = false;
        Variable.GlobalObject = nullptr;
        Instances.SlotCount = 0;
        Settle();
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocksAtStart_) << "blocks leaked";
    }
    static void Settle() {
        CVariableList::FreePool();
        ObjectPool_Free();
    }

    // An instance entered in the id hash, so the fixture deletes it.
    CInstance* Make(int32_t id, int32_t objectIndex, float x = 0.0f, float y = 0.0f) {
        auto* instance = new CInstance(x, y, id, objectIndex, true);
        Instance_AddToIdHash(instance);
        return instance;
    }
    // A room instance in depth order.
    CInstance* Place(int32_t id, int32_t objectIndex, float depth) {
        CInstance* instance = Make(id, objectIndex);
        instance->depth = depth;
        room().activeInstances.InsertByDepth(instance);
        return instance;
    }
    static CObject* NewObject() { return Object_Get(Object_AddNew()); }
    static CSprite* NewSprite(int32_t frames) {
        CSprite* sprite = Sprite_Data(Sprite_AddEmpty());
        sprite->frameCount = frames;
        return sprite;
    }
    static std::vector<int32_t> Ids(const CInstanceList& list) {
        std::vector<int32_t> ids;
        for (const CInstance* i = list.first; i != nullptr; i = i->next) ids.push_back(i->id);
        return ids;
    }
    static std::vector<int32_t> Ids(const ObjectInstanceList& list) {
        std::vector<int32_t> ids;
        for (auto* n = list.First(); n != nullptr; n = n->next) ids.push_back(n->value->id);
        return ids;
    }

    std::unique_ptr<CRoom> roomStore_;
    CRoom& room() { return *roomStore_; }

private:
    int64_t blocksAtStart_ = 0;
};

}  // namespace instancetest
