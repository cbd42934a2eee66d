// Game instances: construction from an object, the depth-ordered room list, the
// sprite and object rules, the queued change of object, copies, the bounding box,
// the save record, the collector and the instance world.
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
#include "script/js_call.h"
#include "script/js_object.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/runner_reset.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/gc.h"
#include "runner/world/object/object.h"
#include "runner/world/physics_world.h"
#include "runner/world/room/room.h"

namespace {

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
        Instance_SlotCount = kSlots;
        Run_EventSerial = 0;
        roomStore_ = std::make_unique<CRoom>();
        Run_Room = roomStore_.get();
    }
    void TearDown() override {
        // The room deletes the instances in its lists; the id hash holds the rest.
        Run_Room = nullptr;
        roomStore_.reset();
        Runner_FreeModules();
        Sprite_ResetTable();
        Variable_FreeNameTables();
        ObjectModel_Enabled = false;
        Variable_GlobalObject = nullptr;
        Instance_SlotCount = 0;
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

TEST_F(InstanceTest, ConstructionTakesTheObjectsSettings) {
    CObject* object = NewObject();
    object->flags = OBJECT_FLAG_SOLID | OBJECT_FLAG_PERSISTENT;  // not visible
    object->depth = -7;
    object->mask = 3;
    NewSprite(2);
    object->sprite = 0;
    Run_EventSerial = 41;

    CInstance* a = Make(100001, object->index, 12.5f, -3.0f);
    EXPECT_EQ(static_cast<ZQObjectBase*>(a), Variable_ObjectOf(a));  // the variable access's view
    EXPECT_EQ(a->type, OBJECT_TYPE_INSTANCE);
    EXPECT_EQ(Object_Table.entries[a->tableIndex], a);
    EXPECT_EQ(a->creationSerial, 41u);
    EXPECT_EQ(a->object, object);
    EXPECT_TRUE(a->solid);
    EXPECT_FALSE(a->visible);
    EXPECT_TRUE(a->persistent);
    EXPECT_EQ(a->depth, -7.0f);
    EXPECT_EQ(a->maskIndex, 3);
    EXPECT_EQ(a->spriteIndex, 0);
    EXPECT_EQ(a->x, 12.5f);
    EXPECT_EQ(a->yStart, -3.0f);
    EXPECT_EQ(a->xPrevious, 12.5f);
    EXPECT_EQ(a->gravityDirection, 270.0f);
    EXPECT_EQ(a->imageBlend, 0xFFFFFFu);
    EXPECT_EQ(a->mouseState, 2);
    EXPECT_EQ(a->GetAlarm(11), -1);
    EXPECT_EQ(a->GetAlarm(12), -1);
    a->SetAlarm(12, 5);  // outside 0..11: nothing
    a->SetAlarm(0, 5);
    EXPECT_EQ(a->GetAlarm(0), 5);
    ASSERT_EQ(a->slotCount, kSlots);
    for (int32_t i = 0; i < kSlots; ++i) EXPECT_EQ(a->slots[i].Kind(), KIND_UNSET);
    EXPECT_EQ(Ids(object->instances), std::vector<int32_t>{100001});

    // Deleting an instance takes it out of its object's list and the object table.
    const int32_t index = a->tableIndex;
    Instance_RemoveFromIdHash(a->id);
    delete a;
    EXPECT_EQ(object->instances.Count(), 0);
    EXPECT_EQ(object->instancesWithDescendants.Count(), 0);
    EXPECT_EQ(Object_Table.entries[index], nullptr);
}

// The per-step walks read one line of each instance (the header line and the
// slots for event runs, the walk line for animation and motion, the box line for
// the free-place tests): the fields they use must stay on those lines, whatever
// is added to the instance later.
TEST_F(InstanceTest, WalkFieldsStayOnTheirCacheLines) {
    CInstance* instance = Make(100001, -1);
    const auto base = reinterpret_cast<uintptr_t>(instance);
    EXPECT_EQ(base % CInstance::kLineBytes, 0u) << "an instance starts on a line";
    const auto lineOf = [base](const void* field, size_t bytes) {
        const auto at = reinterpret_cast<uintptr_t>(field) - base;
        const auto last = at + bytes - 1;
        return at / CInstance::kLineBytes == last / CInstance::kLineBytes ? static_cast<int>(at / CInstance::kLineBytes)
                                                                          : -1;
    };
#define VELMOR_LINE_OF(field) lineOf(&instance->field, sizeof(instance->field))
    const ZQObjectBase* object = instance;
    struct Expected {
        const char* name;
        int line;
        int actual;
    };
    const Expected table[] = {
        {"slots", 0, lineOf(&object->slots, sizeof(object->slots))},
        {"slotCount", 0, lineOf(&object->slotCount, sizeof(object->slotCount))},
        {"deactivated", 0, VELMOR_LINE_OF(deactivated)},
        {"markedForDeletion", 0, VELMOR_LINE_OF(markedForDeletion)},
        {"objectIndex", 0, VELMOR_LINE_OF(objectIndex)},
        {"creationSerial", 0, VELMOR_LINE_OF(creationSerial)},
        {"spriteIndex", 1, VELMOR_LINE_OF(spriteIndex)},
        {"imageIndex", 1, VELMOR_LINE_OF(imageIndex)},
        {"imageSpeed", 1, VELMOR_LINE_OF(imageSpeed)},
        {"x", 1, VELMOR_LINE_OF(x)},
        {"y", 1, VELMOR_LINE_OF(y)},
        {"xPrevious", 1, VELMOR_LINE_OF(xPrevious)},
        {"yPrevious", 1, VELMOR_LINE_OF(yPrevious)},
        {"hSpeed", 1, VELMOR_LINE_OF(hSpeed)},
        {"vSpeed", 1, VELMOR_LINE_OF(vSpeed)},
        {"pathIndex", 1, VELMOR_LINE_OF(pathIndex)},
        {"pathPosition", 1, VELMOR_LINE_OF(pathPosition)},
        {"pathPositionPrevious", 1, VELMOR_LINE_OF(pathPositionPrevious)},
        {"friction", 1, VELMOR_LINE_OF(friction)},
        {"gravity", 1, VELMOR_LINE_OF(gravity)},
        {"timelineRunning", 1, VELMOR_LINE_OF(timelineRunning)},
        {"bboxDirty", 2, VELMOR_LINE_OF(bboxDirty)},
        {"solid", 2, VELMOR_LINE_OF(solid)},
        {"bboxLeft", 2, VELMOR_LINE_OF(bboxLeft)},
        {"bboxTop", 2, VELMOR_LINE_OF(bboxTop)},
        {"bboxRight", 2, VELMOR_LINE_OF(bboxRight)},
        {"bboxBottom", 2, VELMOR_LINE_OF(bboxBottom)},
    };
#undef VELMOR_LINE_OF
    for (const Expected& e : table) EXPECT_EQ(e.actual, e.line) << e.name;
}

// An instance is one block: its slots follow its fields, and it has no named
// variable list until something stores a named variable.
TEST_F(InstanceTest, SlotsLieInTheInstanceBlockAndTheNamedListComesOnNeed) {
    CInstance* instance = Make(100001, -1);
    ASSERT_EQ(instance->slotCount, kSlots);
    EXPECT_EQ(reinterpret_cast<const char*>(instance->slots), reinterpret_cast<const char*>(instance) + sizeof(CInstance));
    EXPECT_EQ(instance->properties.IfMade(), nullptr);

    // Reads of a named variable make no list.
    const CInstance* reader = instance;
    EXPECT_EQ(reader->properties->FindByName("score"), nullptr);
    EXPECT_EQ(instance->properties.FindById(100007), nullptr);
    EXPECT_EQ(instance->properties.Count(), 0);
    EXPECT_EQ(instance->properties.IfMade(), nullptr);

    // A write makes it; a copy of an instance without one makes none.
    const ScriptValue v = ScriptValue::Real(4.0);
    instance->properties->SetValue(100007, ARRAY_INDEX_NONE, &v);
    ASSERT_NE(instance->properties.IfMade(), nullptr);
    EXPECT_EQ(instance->properties.Count(), 1);
    CInstance* plain = Make(100002, -1);
    CInstance* copy = Make(100003, -1);
    copy->CopyFrom(plain, false);
    EXPECT_EQ(copy->properties.IfMade(), nullptr);
    copy->CopyFrom(instance, false);
    ASSERT_NE(copy->properties.FindById(100007), nullptr);
    EXPECT_EQ(copy->properties.FindById(100007)->value.real, 4.0);
}

// The room's removal walk runs only while some instance is marked: the count of
// marked instances follows every way a mark is made, copied, loaded or deleted.
TEST_F(InstanceTest, MarkedCountFollowsEveryMark) {
    const int32_t before = Instance_MarkedCount();
    CInstance* a = Place(100001, -1, 0.0f);
    CInstance* b = Place(100002, -1, 1.0f);
    a->MarkForDeletion();
    a->MarkForDeletion();  // once however often
    EXPECT_EQ(Instance_MarkedCount(), before + 1);

    // A copy and a loaded record carry the mark, and count it.
    CInstance* copy = Make(100003, -1);
    copy->CopyFrom(a, false);
    EXPECT_TRUE(copy->markedForDeletion);
    EXPECT_EQ(Instance_MarkedCount(), before + 2);
    Buffer_Standard record(0, BUFFER_GROW, 1);
    ASSERT_TRUE(a->Serialise(&record));
    record.Seek(0, 0);
    auto* loaded = new CInstance(0.0f, 0.0f, 100006, -1, false);
    ASSERT_TRUE(loaded->Deserialise(&record, false));
    EXPECT_TRUE(loaded->markedForDeletion);
    EXPECT_EQ(Instance_MarkedCount(), before + 3);
    delete loaded;  // a marked instance deleted leaves the count
    EXPECT_EQ(Instance_MarkedCount(), before + 2);
    b->MarkForDeletion();
    EXPECT_EQ(Instance_MarkedCount(), before + 3);
    copy->CopyFrom(Make(100004, -1), false);  // an unmarked source clears it
    EXPECT_FALSE(copy->markedForDeletion);
    EXPECT_EQ(Instance_MarkedCount(), before + 2);

    // The removal deletes the marked ones of the list and the count drops with them.
    room().RemoveDestroyedInstances();
    EXPECT_TRUE(Ids(room().activeInstances).empty());
    EXPECT_EQ(Instance_MarkedCount(), before);
    EXPECT_EQ(Instance_Find(100001), nullptr);

    // A marked instance outside the active list stays counted: once it returns to
    // the list, the next removal still takes it.
    CInstance* parked = Make(100005, -1);
    room().deactivatedInstances.Append(parked);
    parked->deactivated = true;
    parked->MarkForDeletion();
    room().RemoveDestroyedInstances();
    EXPECT_EQ(Instance_MarkedCount(), before + 1);
    parked->deactivated = false;
    room().ApplyActivation();
    EXPECT_EQ(Ids(room().activeInstances), std::vector<int32_t>{100005});
    room().RemoveDestroyedInstances();
    EXPECT_TRUE(Ids(room().activeInstances).empty());
    EXPECT_EQ(Instance_MarkedCount(), before);
}

TEST_F(InstanceTest, ObjectIndexRules) {
    CObject* parent = NewObject();
    CObject* child = NewObject();
    child->parentIndex = parent->index;
    child->parent = parent;
    child->depth = 4;

    CInstance* a = Make(100001, child->index);
    EXPECT_EQ(Ids(child->instances), std::vector<int32_t>{100001});
    EXPECT_EQ(Ids(parent->instancesWithDescendants), std::vector<int32_t>{100001});
    EXPECT_EQ(parent->instances.Count(), 0);

    // -1 names no object: index 0 is stored, the instance has no object and keeps
    // its settings.
    a->SetObjectIndex(-1, true);
    EXPECT_EQ(a->objectIndex, 0);
    EXPECT_EQ(a->object, nullptr);
    EXPECT_EQ(a->depth, 4.0f);
    EXPECT_EQ(child->instancesWithDescendants.Count(), 0);
    EXPECT_EQ(parent->instancesWithDescendants.Count(), 0);

    // An index that names no object is kept as given.
    a->SetObjectIndex(77, true);
    EXPECT_EQ(a->objectIndex, 77);
    EXPECT_EQ(a->object, nullptr);

    // Without the add flag the object's settings are taken but its lists are not joined.
    a->SetObjectIndex(parent->index, false);
    EXPECT_EQ(a->object, parent);
    EXPECT_EQ(a->depth, 0.0f);
    EXPECT_EQ(parent->instances.Count(), 0);
}

TEST_F(InstanceTest, SpriteIndexKeepsOnlyAnImageIndexInsideTheFrames) {
    struct Case {
        int32_t frames;  // -1: no sprite
        float imageIndex;
        float expected;
    };
    const Case cases[] = {
        {4, 3.7f, 3.7f}, {3, 3.7f, 0.0f}, {-1, 3.7f, 0.0f}, {-1, 0.0f, 0.0f},
        {1, 0.99f, 0.99f}, {4, -2.5f, -2.5f},  // truncation toward zero keeps negative indices
    };
    CInstance* a = Make(100001, -1);
    for (const Case& c : cases) {
        int32_t index = 999;
        if (c.frames >= 0) index = Sprite_AddEmpty(), Sprite_Data(index)->frameCount = c.frames;
        a->imageIndex = c.imageIndex;
        a->bboxDirty = false;
        a->SetSpriteIndex(index);
        EXPECT_EQ(a->spriteIndex, index);
        EXPECT_TRUE(a->bboxDirty);
        EXPECT_EQ(a->imageIndex, c.expected) << "frames " << c.frames << ", image index " << c.imageIndex;
        EXPECT_EQ(a->GetImageNumber(), c.frames < 0 ? 0 : c.frames);
    }
    a->bboxDirty = false;
    a->SetMaskIndex(a->maskIndex);
    EXPECT_FALSE(a->bboxDirty);  // unchanged mask: the box stays valid
    a->SetMaskIndex(5);
    EXPECT_TRUE(a->bboxDirty);
}

TEST_F(InstanceTest, SkeletonSpritesGiveEachInstanceItsOwnState) {
    CSprite* sprite = NewSprite(1);
    sprite->kind = SPRITE_KIND_SKELETON;
    CInstance* a = Make(100001, -1);
    CInstance* b = Make(100002, -1);
    a->SetSpriteIndex(0);
    ASSERT_NE(a->skeletonState, nullptr);
    EXPECT_EQ(a->GetSkeletonAnim(), a->skeletonState);
    a->skeletonState->animationDuration = 1.5f;
    room().speed = 60;
    EXPECT_EQ(a->GetImageNumber(), 90);  // 1.5 s x 60 + 0.5, truncated
    b->CopyFrom(a, false);
    ASSERT_NE(b->skeletonState, nullptr);
    EXPECT_NE(b->skeletonState, a->skeletonState);
    EXPECT_EQ(b->skeletonState->animationDuration, 1.5f);
}

// A body an instance holds is dropped whenever its object changes or its body is
// made again, and when the instance goes.
TEST_F(InstanceTest, PhysicsBodiesFollowTheObject) {
    CObject* plain = NewObject();
    CObject* physical = NewObject();
    physical->usesPhysics = true;
    CInstance* a = Place(100001, plain->index, 0.0f);
    a->QueueObjectChange(physical->index);
    EXPECT_EQ(a->physicsObject, nullptr);  // no world, no body
    room().physicsWorld = Physics_CreateWorld(0.1f, 30, 0.0f, 10.0f);
    CPhysicsFixture* box = PhysicsFixture_Create();
    box->SetBoxShape(1.0f, 1.0f);
    const b2World* world = room().physicsWorld->Library();
    auto bind = [&] {
        ASSERT_EQ(Physics_BindFixtureToInstance(box, a, 0.0f, 0.0f), 0);
        ASSERT_NE(a->physicsObject, nullptr);
        EXPECT_EQ(world->GetBodyCount(), 1);
    };
    bind();
    a->ResetPhysics(&room());
    EXPECT_EQ(a->physicsObject, nullptr);
    EXPECT_EQ(world->GetBodyCount(), 0);
    bind();
    a->QueueObjectChange(plain->index);
    EXPECT_EQ(a->physicsObject, nullptr);
    EXPECT_EQ(world->GetBodyCount(), 0);
    bind();
    room().activeInstances.Remove(a);
    Instance_RemoveFromIdHash(a->id);
    delete a;  // the instance lets go of its body as it goes
    EXPECT_EQ(world->GetBodyCount(), 0);
    ClearPendingChanges();
}

// A builtin variable's getter that records what it was called with.
struct RecordingGetter {
    static CInstance* self;
    static int32_t index;
    static bool Get(CInstance* instance, int32_t arrayIndex, ScriptValue* out) {
        self = instance;
        index = arrayIndex;
        *out = ScriptValue::Real(7.0);
        return true;
    }
};
CInstance* RecordingGetter::self = nullptr;
int32_t RecordingGetter::index = -1;

TEST_F(InstanceTest, ObjectModelGivesInstancesAccessorsOfTheBuiltinInstanceVariables) {
    using Getter = RecordingGetter;
    BuiltinVariable_Add("x", &Getter::Get, nullptr);
    BuiltinVariable_Add("score", &Getter::Get, nullptr);  // a global one: no accessor
    BuiltinVariable_Add("speed", &Getter::Get, nullptr);
    CInstance* without = Make(100001, -1);  // object model off: no accessors
    EXPECT_EQ(without->properties->count, 0);

    ObjectModel_Enabled = true;
    CInstance* a = Make(100002, -1);
    EXPECT_EQ(a->properties->count, 2);
    EXPECT_EQ(a->properties->FindByName("score"), nullptr);
    for (const char* name : {"x", "speed"}) {
        const VariableNode* node = a->properties->FindByName(name);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_TRUE(JS_IsAccessorHolder(&node->value)) << name;
        EXPECT_EQ(node->value.flags, PROP_ENUMERABLE);
        EXPECT_EQ(node->value.obj->slots[1].Kind(), KIND_UNSET);  // read-only: no setter
    }
    // The getter is the builtin's, called for the instance with index 0.
    ScriptValue out = ScriptValue::Undefined();
    EXPECT_EQ(JS_CallGetter(a, &out, &a->properties->FindByName("speed")->value), 0);
    EXPECT_EQ(out.real, 7.0);
    EXPECT_EQ(Getter::self, a);
    EXPECT_EQ(Getter::index, 0);
    // Holders and their functions are the collector's to free; the test frees them itself.
    for (const char* name : {"x", "speed"}) {
        ZQObjectBase* holder = a->properties->FindByName(name)->value.obj;
        for (int32_t i = 0; i < holder->slotCount; ++i) {
            if (holder->slots[i].Kind() == KIND_ACCESSOR) ZQObjectBase::Free(holder->slots[i].obj);
        }
        ZQObjectBase::Free(holder);
    }
    ScriptValue_Free(&out);
    a->properties->Clear();
    BuiltinVariable_FreeAll();
}

TEST_F(InstanceTest, DepthListKeepsInsertionOrderForEqualDepths) {
    Place(100001, -1, 0.0f);
    Place(100002, -1, 10.0f);
    Place(100003, -1, 0.0f);
    EXPECT_EQ(Ids(room().activeInstances), (std::vector<int32_t>{100001, 100003, 100002}));
    EXPECT_EQ(room().activeInstances.last->id, 100002);
    EXPECT_EQ(room().activeInstances.count, 3);
    Place(100004, -1, -5.0f);
    Place(100005, -1, 10.0f);
    EXPECT_EQ(Ids(room().activeInstances), (std::vector<int32_t>{100004, 100001, 100003, 100002, 100005}));

    // Removal from the middle and from both ends; the list stays walkable both ways.
    for (int32_t id : {100003, 100004, 100005}) room().activeInstances.Remove(Instance_Find(id));
    EXPECT_EQ(Ids(room().activeInstances), (std::vector<int32_t>{100001, 100002}));
    EXPECT_EQ(room().activeInstances.first->previous, nullptr);
    EXPECT_EQ(room().activeInstances.last->previous, room().activeInstances.first);
    EXPECT_EQ(room().activeInstances.count, 2);

    // A changed depth takes effect when the instance is re-sorted.
    CInstance* moved = Instance_Find(100002);
    moved->depth = -1.0f;
    room().UnlinkActive(moved);
    room().InsertActiveByDepth(moved);
    EXPECT_EQ(Ids(room().activeInstances), (std::vector<int32_t>{100002, 100001}));
    EXPECT_EQ(moved->sortedDepth, -1.0f);
}

// The list against the plain rule (walk from the first instance to the first one
// deeper than the new one) over a long mix of insertions, appends, removals and
// re-sorts, with repeated depths, -0 and NaN among them.
TEST_F(InstanceTest, DepthListMatchesTheWalkFromTheFirstInstance) {
    const float depths[] = {0.0f, -0.0f, 10.0f, -3.0f, 2.5f, std::numeric_limits<float>::quiet_NaN(), 10.0f, 7.0f};
    std::vector<CInstance*> pool;
    for (int32_t i = 0; i < 40; ++i) pool.push_back(Make(100001 + i, -1));
    std::vector<CInstance*> model;  // the expected order
    std::vector<bool> linked(pool.size(), false);
    uint32_t seed = 7;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u, seed >> 8; };
    for (int32_t step = 0; step < 20000; ++step) {
        if (step % 2500 == 0) {  // an emptied list starts afresh
            for (CInstance* i : model) room().activeInstances.Remove(i);
            model.clear();
            std::fill(linked.begin(), linked.end(), false);
        }
        const size_t k = next() % pool.size();
        CInstance* instance = pool[k];
        if (linked[k]) {
            room().activeInstances.Remove(instance);
            model.erase(std::find(model.begin(), model.end(), instance));
            linked[k] = false;
            if (next() % 2 == 0) continue;  // else re-sorted at a new depth
        }
        instance->depth = depths[next() % std::size(depths)];
        CInstanceList& list = room().activeInstances;
        // Appends only in the second half: the first keeps the list in depth order.
        switch (step < 10000 ? 2 : next() % 16) {
            case 0:  // the deactivated list's append
                list.Append(instance);
                model.push_back(instance);
                break;
            case 1:  // links set by hand, as a list owner may do
                instance->previous = list.last;
                instance->next = nullptr;
                (list.last != nullptr ? list.last->next : list.first) = instance;
                list.last = instance;
                ++list.count;
                model.push_back(instance);
                break;
            default: {
                list.InsertByDepth(instance);
                auto at = std::find_if(model.begin(), model.end(),
                                       [&](CInstance* o) { return o->sortedDepth > instance->depth; });
                model.insert(at, instance);
                break;
            }
        }
        linked[k] = true;

        std::vector<CInstance*> forward;
        for (CInstance* i = room().activeInstances.first; i != nullptr; i = i->next) forward.push_back(i);
        ASSERT_EQ(forward, model) << "step " << step;
        std::vector<CInstance*> backward;
        for (CInstance* i = room().activeInstances.last; i != nullptr; i = i->previous) backward.push_back(i);
        ASSERT_EQ(std::vector<CInstance*>(backward.rbegin(), backward.rend()), model) << "step " << step;
        ASSERT_EQ(room().activeInstances.count, static_cast<int32_t>(model.size()));
    }
}

TEST_F(InstanceTest, QueuedObjectChangeMovesListsOnceWhenApplied) {
    CObject* from = NewObject();
    CObject* to = NewObject();
    to->depth = 20;
    to->flags = OBJECT_FLAG_SOLID;
    CInstance* a = Place(100001, from->index, 0.0f);
    Place(100002, from->index, 5.0f);

    a->QueueObjectChange(to->index);
    a->QueueObjectChange(to->index);  // twice in one stage
    EXPECT_EQ(a->objectIndex, to->index);
    EXPECT_EQ(a->depth, 20.0f);
    EXPECT_TRUE(a->solid);
    EXPECT_FALSE(a->visible);
    EXPECT_EQ(a->pendingOldObject, from);
    EXPECT_EQ(Run_ObjectChanges.Count(), 1);
    EXPECT_EQ(Run_DepthChanges.Count(), 1);
    // Until applied the instance stays in its old object's list.
    EXPECT_EQ(Ids(from->instances), (std::vector<int32_t>{100001, 100002}));

    ApplyPendingChanges();
    EXPECT_EQ(a->pendingOldObject, nullptr);
    EXPECT_EQ(Ids(from->instances), std::vector<int32_t>{100002});
    EXPECT_EQ(Ids(to->instances), std::vector<int32_t>{100001});
    EXPECT_EQ(Ids(room().activeInstances), (std::vector<int32_t>{100002, 100001}));
    EXPECT_EQ(room().activeInstances.count, 2);

    // An instance deleted with its change still queued leaves both objects' lists.
    CInstance* b = Instance_Find(100002);
    b->QueueObjectChange(to->index);
    room().activeInstances.Remove(b);
    Instance_RemoveFromIdHash(b->id);
    delete b;
    ClearPendingChanges();
    EXPECT_EQ(from->instances.Count(), 0);
    EXPECT_EQ(Ids(to->instances), std::vector<int32_t>{100001});
}

TEST_F(InstanceTest, CopyKeepsTheCopysOwnSerialLinksAndLayer) {
    CObject* object = NewObject();
    Run_EventSerial = 3;
    CInstance* source = Make(100001, object->index, 4.0f, 5.0f);
    source->hSpeed = 2.5f;
    source->SetAlarm(3, 9);
    source->pathIndex = 2;
    source->timelineLoop = true;
    source->created = true;
    source->layerId = 8;
    ScriptValue_SetString(&source->slots[1], "shared");
    ScriptValue text = ScriptValue::Real(0.0);
    ScriptValue_SetString(&text, "named");
    source->properties->SetValue(100007, ARRAY_INDEX_NONE, &text);
    ScriptValue_Free(&text);

    Run_EventSerial = 10;
    CInstance* copy = Make(100002, -1);
    copy->CopyFrom(source, true);
    EXPECT_EQ(copy->id, 100001);  // callers put the new id back
    copy->id = 100002;
    EXPECT_EQ(copy->creationSerial, 10u);
    EXPECT_FALSE(copy->created);
    EXPECT_EQ(copy->layerId, -1);
    EXPECT_EQ(copy->x, 4.0f);
    EXPECT_EQ(copy->hSpeed, 2.5f);
    EXPECT_EQ(copy->GetAlarm(3), 9);
    EXPECT_EQ(copy->pathIndex, 2);
    EXPECT_TRUE(copy->timelineLoop);
    EXPECT_EQ(copy->slots[1].str, source->slots[1].str);
    EXPECT_EQ(source->slots[1].str->refCount, 2);
    EXPECT_TRUE(copy->properties->Contains(100007));
    EXPECT_EQ(Ids(object->instances), (std::vector<int32_t>{100001, 100002}));
}

TEST_F(InstanceTest, BoundingBoxFromTheMaskSprite) {
    CInstance* a = Make(100001, -1, 10.7f, -3.2f);
    a->ComputeBoundingBox();  // no sprite: a point, truncated toward zero
    EXPECT_EQ(a->bboxLeft, 10);
    EXPECT_EQ(a->bboxRight, 10);
    EXPECT_EQ(a->bboxTop, -3);
    EXPECT_EQ(a->bboxBottom, -3);
    EXPECT_FALSE(a->bboxDirty);

    CSprite* sprite = NewSprite(1);  // 16 x 8 box with the origin at (4, 2)
    sprite->bboxRight = 15;
    sprite->bboxBottom = 7;
    sprite->xOrigin = 4;
    sprite->yOrigin = 2;
    sprite->precise = true;
    a->SetSpriteIndex(0);
    a->x = 100.0f;
    a->y = 50.0f;
    a->ComputeBoundingBox();
    EXPECT_EQ(a->bboxLeft, 96);
    EXPECT_EQ(a->bboxRight, 111);
    EXPECT_EQ(a->bboxTop, 48);
    EXPECT_EQ(a->bboxBottom, 55);
    EXPECT_TRUE(a->precise);

    a->imageXScale = -2.0f;  // mirrored: the sides swap
    a->ComputeBoundingBox();
    EXPECT_EQ(a->bboxLeft, 76);
    EXPECT_EQ(a->bboxRight, 107);

    a->imageXScale = 1.0f;
    a->imageAngle = 90.0f;  // a quarter turn anticlockwise, y pointing down
    a->ComputeBoundingBox();
    EXPECT_EQ(a->bboxLeft, 98);
    EXPECT_EQ(a->bboxRight, 105);
    EXPECT_EQ(a->bboxTop, 38);
    EXPECT_EQ(a->bboxBottom, 53);
}

// ---- The save record -------------------------------------------------------------

// Little-endian bytes of the record's items, built independently of the writer.
struct Bytes {
    std::vector<uint8_t> b;
    void S32(int32_t v) { Raw(&v, 4); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    void Text(const char* t) { Raw(t, std::strlen(t) + 1); }
    void Raw(const void* p, size_t n) {
        const auto* bytes = static_cast<const uint8_t*>(p);
        b.insert(b.end(), bytes, bytes + n);
    }
};

class InstanceRecordTest : public InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        Variable_SetNewFormat(true);
        Variable_SizeNameTables(0, 10);
        Variable_SetName("score", SELECTOR_SELF, 8);
        object_ = NewObject();
        object_->depth = 33;
        object_->mask = 2;
    }

    // A known instance: every field differs from its default.
    CInstance* Known() {
        CInstance* a = Make(100005, object_->index, 1.5f, 2.5f);
        a->deactivated = false;
        a->spriteIndex = 9;
        a->imageIndex = 1.25f;
        a->imageSpeed = 0.5f;
        a->imageXScale = 2.0f;
        a->imageYScale = -1.0f;
        a->imageAngle = 45.0f;
        a->imageAlpha = 0.75f;
        a->imageBlend = 0xFF8000u;
        a->maskIndex = -1;
        a->depth = -12.0f;
        a->xPrevious = 1.0f;
        a->yPrevious = 2.0f;
        a->direction = 90.0f;
        a->speed = 3.0f;
        a->friction = 0.125f;
        a->gravityDirection = 180.0f;
        a->gravity = 0.25f;
        a->hSpeed = 0.0f;
        a->vSpeed = -3.0f;
        a->solid = true;
        a->visible = false;
        for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) a->SetAlarm(i, i * 10 - 1);
        a->pathIndex = 4;
        a->pathPosition = 0.5f;
        a->pathPositionPrevious = 0.25f;
        a->pathSpeed = 2.0f;
        a->pathScale = 1.5f;
        a->pathOrientation = 30.0f;
        a->pathEndAction = 3;
        a->pathXStart = 64.0f;
        a->pathYStart = 32.0f;
        a->timelineIndex = 6;
        a->timelinePositionPrevious = 7.0f;
        a->timelinePosition = 8.0f;
        a->timelineSpeed = 0.5f;
        a->timelineRunning = true;
        a->outsideRoom = true;
        ScriptValue v = ScriptValue::Real(0.0);
        a->properties->SetValue(100008, ARRAY_INDEX_NONE, &v);
        ScriptValue_SetReal(&a->slots[0], 42.0);
        ScriptValue_SetString(&a->slots[2], "hi");
        return a;
    }

    // What Known() must serialise to (its box is the point of its position).
    static std::vector<uint8_t> KnownRecord() {
        Bytes r;
        r.S32(100005);
        r.S32(0);
        r.S32(0);
        r.S32(9);
        for (float f : {1.25f, 0.5f, 2.0f, -1.0f, 45.0f, 0.75f}) r.F32(f);
        r.U32(0xFF8000u);
        r.S32(-1);
        r.F32(-12.0f);
        r.S32(0);
        for (float f : {1.5f, 2.5f, 1.5f, 2.5f, 1.0f, 2.0f, 90.0f, 3.0f, 0.125f, 180.0f, 0.25f, 0.0f, -3.0f}) r.F32(f);
        for (int32_t v : {1, 1, 2, 2}) r.S32(v);  // left, right, top, bottom
        for (int32_t v : {0, 1, 0}) r.S32(v);     // visible, solid, persistent
        for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) r.S32(i * 10 - 1);
        r.S32(0);
        r.S32(4);
        for (float f : {0.5f, 0.25f, 2.0f, 1.5f, 30.0f}) r.F32(f);
        r.S32(3);
        r.F32(64.0f);
        r.F32(32.0f);
        r.S32(6);
        for (float f : {7.0f, 8.0f, 0.5f}) r.F32(f);
        for (int32_t v : {1, 0, 1}) r.S32(v);
        r.S32(1);  // one named variable
        r.Text("score");
        r.S32(KIND_REAL);
        r.F64(0.0);
        r.S32(kSlots);
        r.S32(KIND_REAL);
        r.F64(42.0);
        r.S32(static_cast<int32_t>(KIND_UNSET));
        r.S32(KIND_STRING);
        r.Text("hi");
        r.S32(static_cast<int32_t>(KIND_UNSET));
        return r.b;
    }

    static std::vector<uint8_t> Contents(const IBuffer& buffer) {
        return std::vector<uint8_t>(buffer.data, buffer.data + buffer.usedSize);
    }

    CObject* object_ = nullptr;
};

TEST_F(InstanceRecordTest, KnownInstanceSerialisesByteForByteAndReadsBackEqual) {
    CInstance* a = Known();
    Buffer_Standard buffer(0, BUFFER_GROW, 1);
    ASSERT_TRUE(a->Serialise(&buffer));
    EXPECT_FALSE(a->bboxDirty);  // the box was brought up to date first
    ASSERT_EQ(Contents(buffer), KnownRecord());

    buffer.Seek(0, 0);
    CInstance* b = Make(100099, -1);
    ASSERT_TRUE(b->Deserialise(&buffer, true));
    EXPECT_EQ(buffer.position, buffer.usedSize);
    EXPECT_EQ(b->id, a->id);
    EXPECT_EQ(b->object, object_);
    EXPECT_EQ(Ids(object_->instances), (std::vector<int32_t>{100005, 100005}));
#define SAME(field) EXPECT_EQ(b->field, a->field) << #field
    SAME(deactivated); SAME(objectIndex); SAME(spriteIndex); SAME(imageIndex); SAME(imageSpeed);
    SAME(imageXScale); SAME(imageYScale); SAME(imageAngle); SAME(imageAlpha); SAME(imageBlend);
    SAME(maskIndex); SAME(depth); SAME(precise); SAME(x); SAME(y); SAME(xStart); SAME(yStart);
    SAME(xPrevious); SAME(yPrevious); SAME(direction); SAME(speed); SAME(friction);
    SAME(gravityDirection); SAME(gravity); SAME(hSpeed); SAME(vSpeed); SAME(bboxLeft);
    SAME(bboxRight); SAME(bboxTop); SAME(bboxBottom); SAME(visible); SAME(solid); SAME(persistent);
    SAME(markedForDeletion); SAME(pathIndex); SAME(pathPosition); SAME(pathPositionPrevious);
    SAME(pathSpeed); SAME(pathScale); SAME(pathOrientation); SAME(pathEndAction); SAME(pathXStart);
    SAME(pathYStart); SAME(timelineIndex); SAME(timelinePositionPrevious); SAME(timelinePosition);
    SAME(timelineSpeed); SAME(timelineRunning); SAME(timelineLoop); SAME(outsideRoom);
#undef SAME
    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) EXPECT_EQ(b->GetAlarm(i), a->GetAlarm(i));
    EXPECT_EQ(b->properties->count, 1);
    EXPECT_TRUE(b->properties->Contains(100008));
    EXPECT_EQ(b->slots[0].real, 42.0);
    EXPECT_EQ(b->slots[1].Kind(), KIND_UNSET);
    EXPECT_STREQ(ScriptValue_GetString(&b->slots[2]), "hi");

    // A deactivated record is read without joining the object's lists.
    a->deactivated = true;
    Buffer_Standard again(0, BUFFER_GROW, 1);
    ASSERT_TRUE(a->Serialise(&again));
    again.Seek(0, 0);
    CInstance* c = Make(100098, -1);
    ASSERT_TRUE(c->Deserialise(&again, true));
    EXPECT_TRUE(c->deactivated);
    EXPECT_EQ(c->object, object_);
    EXPECT_EQ(object_->instances.Count(), 2);
}

// A record goes into a plain buffer in place when it can (no named variables,
// every slot a real): the bytes, the buffer's growth and its position are those
// of the value-by-value writes (a wrap buffer of alignment 1 takes each value
// through Write).
TEST_F(InstanceRecordTest, InPlaceRecordsEqualTheValueByValueWrites) {
    struct Case {
        const char* name;
        bool named;
        bool unsetSlot;
    };
    const Case cases[] = {{"reals only", false, false}, {"a named variable", true, false}, {"an unset slot", false, true}};
    for (const Case& c : cases) {
        CInstance* a = Known();
        a->properties.Clear();
        for (int32_t i = 0; i < kSlots; ++i) ScriptValue_SetReal(&a->slots[i], 0.25 * i - 3.0);
        if (c.named) {
            const ScriptValue v = ScriptValue::Real(2.0);
            a->properties->SetValue(100008, ARRAY_INDEX_NONE, &v);
        }
        if (c.unsetSlot) a->slots[1] = ScriptValue::Unset();

        Buffer_Standard byValue(4096, BUFFER_WRAP, 1);
        ASSERT_TRUE(a->Serialise(&byValue)) << c.name;
        const std::vector<uint8_t> expected(byValue.data, byValue.data + byValue.position);

        // A grow buffer of one byte grows once, as a single run of that size makes it.
        Buffer_Standard grown(1, BUFFER_GROW, 1);
        ASSERT_TRUE(a->Serialise(&grown)) << c.name;
        EXPECT_EQ(Contents(grown), expected) << c.name;
        EXPECT_EQ(grown.position, static_cast<int32_t>(expected.size())) << c.name;
        // One run of the whole record: the buffer grew to just that.
        if (!c.named && !c.unsetSlot) {
            EXPECT_EQ(grown.size, static_cast<int32_t>(expected.size()));
        }
        // After a first record, the next one lands behind it.
        ASSERT_TRUE(a->Serialise(&grown)) << c.name;
        std::vector<uint8_t> twice = expected;
        twice.insert(twice.end(), expected.begin(), expected.end());
        EXPECT_EQ(Contents(grown), twice) << c.name;

        // A fixed buffer of exactly the size takes it; one byte short, the write fails.
        Buffer_Standard exact(static_cast<int32_t>(expected.size()), BUFFER_FIXED, 1);
        ASSERT_TRUE(a->Serialise(&exact)) << c.name;
        EXPECT_EQ(Contents(exact), expected) << c.name;
        Buffer_Standard shortOne(static_cast<int32_t>(expected.size()) - 1, BUFFER_FIXED, 1);
        EXPECT_FALSE(a->Serialise(&shortOne)) << c.name;

        Instance_RemoveFromIdHash(a->id);
        delete a;
    }
}

// Stored slot counts other than the instance's: a warning, every slot the
// instance has is filled and the rest of the buffer is left where it belongs.
TEST_F(InstanceRecordTest, SlotCountMismatch) {
    for (const int32_t stored : {kSlots + 2, kSlots - 2}) {
        Instance_SlotCount = stored;
        CInstance* source = Make(100001 + stored, -1);
        for (int32_t i = 0; i < stored; ++i) ScriptValue_SetReal(&source->slots[i], 100.0 + i);
        Instance_SlotCount = kSlots;
        Buffer_Standard buffer(0, BUFFER_GROW, 1);
        ASSERT_TRUE(source->Serialise(&buffer));
        buffer.WriteReal(BUFFER_S32, 777);  // what follows the record
        buffer.Seek(0, 0);

        CInstance* target = Make(100050 + stored, -1);
        for (int32_t i = 0; i < kSlots; ++i) ScriptValue_SetReal(&target->slots[i], -1.0);
        TErrStreamConsole log;
        tagIConsole* saved = LogConsole;
        LogConsole = &log;
        const bool ok = target->Deserialise(&buffer, false);
        LogConsole = saved;
        ASSERT_TRUE(ok);
        EXPECT_STREQ(log.Text(), "WARNING! game_load variable mismatch - unpredictable results!\n");
        for (int32_t i = 0; i < kSlots; ++i) {
            EXPECT_EQ(target->slots[i].real, i < stored ? 100.0 + i : -1.0) << "slot " << i << " of " << stored;
        }
        double after = 0.0;
        ASSERT_EQ(buffer.ReadReal(BUFFER_S32, &after), BUFFER_OK);
        EXPECT_EQ(after, 777.0);
    }
}

TEST_F(InstanceRecordTest, ShortOrDamagedRecordsChangeNothing) {
    CInstance* a = Known();
    Buffer_Standard full(0, BUFFER_GROW, 1);
    ASSERT_TRUE(a->Serialise(&full));
    const std::vector<uint8_t> record = Contents(full);

    // A stored slot count the remaining bytes cannot hold.
    std::vector<uint8_t> huge = record;
    // The count precedes a real (kind and f64), an unset, "hi" (kind and text) and an unset.
    const size_t countAt = record.size() - (12 + 4 + 7 + 4) - 4;
    const int32_t bad = 0x10000000;
    std::memcpy(&huge[countAt], &bad, 4);

    std::vector<std::vector<uint8_t>> damaged = {huge};
    for (const size_t cut : {size_t{0}, size_t{3}, size_t{100}, size_t{250}, size_t{258}, record.size() - 20, record.size() - 1}) {
        damaged.emplace_back(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(cut));
    }
    for (const std::vector<uint8_t>& bytes : damaged) {
        CInstance* b = Make(100077, -1, 9.0f, 9.0f);
        ScriptValue_SetReal(&b->slots[0], 5.0);
        ScriptValue v = ScriptValue::Real(6.0);
        b->properties->SetValue(100003, ARRAY_INDEX_NONE, &v);
        Buffer_Standard buffer(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
        if (!bytes.empty()) std::memcpy(buffer.data, bytes.data(), bytes.size());
        EXPECT_FALSE(b->Deserialise(&buffer, true)) << bytes.size() << " bytes";
        EXPECT_EQ(buffer.position, 0);
        EXPECT_EQ(b->id, 100077);
        EXPECT_EQ(b->x, 9.0f);
        EXPECT_EQ(b->object, nullptr);
        EXPECT_EQ(b->slots[0].real, 5.0);
        EXPECT_EQ(b->properties->count, 1);
        EXPECT_TRUE(b->properties->Contains(100003));
        Instance_RemoveFromIdHash(b->id);
        delete b;
    }
    EXPECT_EQ(object_->instances.Count(), 1);  // only the known instance
}

// ---- Collection, the world and shut-down ------------------------------------------

TEST_F(InstanceTest, CollectorFreesWhatNoInstanceOrGlobalReaches) {
    ZQObjectBase* loose = ZQObjectBase::Alloc(0, KIND_UNSET);
    EXPECT_FALSE(GC_Collect());  // the object model is off: nothing happens
    EXPECT_EQ(Object_Table.entries[loose->tableIndex], loose);

    ObjectModel_Enabled = true;
    CInstance* held = Place(100001, -1, 0.0f);
    CInstance* inactive = Make(100002, -1);
    room().deactivatedInstances.InsertByDepth(inactive);
    ZQObjectBase* bySlot = ZQObjectBase::Alloc(0, KIND_UNSET);
    ZQObjectBase* byProperty = ZQObjectBase::Alloc(0, KIND_UNSET);
    ZQObjectBase* chained = ZQObjectBase::Alloc(0, KIND_UNSET);
    held->slots[0].obj = bySlot;
    held->slots[0].kind = KIND_OBJECT;
    inactive->SetObject("p", byProperty, 0);
    byProperty->SetObject("next", chained, 0);
    // An instance outside the current room (a persistent room's saved state, say).
    CInstance* stored = Make(100003, -1);
    ZQObjectBase* byStored = ZQObjectBase::Alloc(0, KIND_UNSET);
    stored->SetObject("q", byStored, 0);

    EXPECT_TRUE(GC_Collect(loose));  // asked about: answered, nothing freed
    EXPECT_FALSE(GC_Collect(chained));
    EXPECT_EQ(Object_Table.entries[loose->tableIndex], loose);

    const int32_t looseIndex = loose->tableIndex;
    const int32_t pooled = ObjectPool_Count();
    EXPECT_FALSE(GC_Collect());
    EXPECT_EQ(Object_Table.entries[looseIndex], nullptr);
    EXPECT_EQ(ObjectPool_Count(), pooled + 1);
    for (ZQObjectBase* kept : {static_cast<ZQObjectBase*>(held), static_cast<ZQObjectBase*>(inactive),
                               static_cast<ZQObjectBase*>(stored), bySlot, byProperty, chained, byStored}) {
        EXPECT_EQ(Object_Table.entries[kept->tableIndex], kept);
    }
    held->slots[0] = ScriptValue::Unset();
    inactive->properties->Clear();
    stored->properties->Clear();
    for (ZQObjectBase* o : {bySlot, byProperty, chained, byStored}) ZQObjectBase::Free(o);
}

TEST_F(InstanceTest, PreparedSlotsMakeTheGlobalObjectTheCollectorStartsFrom) {
    Instance_PrepareSlots(3, 6);
    EXPECT_EQ(Instance_SlotCount, 6);
    ZQObjectBase* global = Variable_GlobalObject;
    ASSERT_NE(global, nullptr);
    ASSERT_EQ(global->slotCount, 6);  // the larger of the two counts
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(global->slots[i].Kind(), KIND_UNSET);
    EXPECT_EQ(Make(100001, -1)->slotCount, 6);

    ObjectModel_Enabled = true;
    ZQObjectBase* held = ZQObjectBase::Alloc(0, KIND_UNSET);
    global->slots[4].obj = held;
    global->slots[4].kind = KIND_OBJECT;
    EXPECT_FALSE(GC_Collect(held));
    EXPECT_FALSE(GC_Collect());
    EXPECT_EQ(Object_Table.entries[held->tableIndex], held);
    global->slots[4] = ScriptValue::Unset();
    ZQObjectBase::Free(held);
    ZQObjectBase::Free(global);
    Variable_GlobalObject = nullptr;
}

TEST_F(InstanceTest, WorldAnswersTheVariableAccess) {
    ASSERT_NE(Instance_World, nullptr);
    CObject* parent = NewObject();
    CObject* child = NewObject();
    child->parent = parent;
    Place(100001, parent->index, 5.0f);
    CInstance* b = Place(100002, child->index, 1.0f);
    EXPECT_EQ(Instance_World->FindInstance(100002), b);
    EXPECT_EQ(Instance_World->FindInstance(100003), nullptr);
    EXPECT_STREQ(Instance_World->ObjectName(child->index), "__newobject1");
    EXPECT_EQ(Instance_World->ObjectName(9), nullptr);

    std::vector<int32_t> seen;
    auto collect = [](CInstance* i, void* context) {
        static_cast<std::vector<int32_t>*>(context)->push_back(i->id);
        return true;
    };
    Instance_World->Walk(InstanceWalk::Active, 0, collect, &seen);
    EXPECT_EQ(seen, (std::vector<int32_t>{100002, 100001}));
    seen.clear();
    Instance_World->Walk(InstanceWalk::OfObject, parent->index, collect, &seen);  // with descendants
    EXPECT_EQ(seen, (std::vector<int32_t>{100001, 100002}));

    // An instance whose activation is pending is found through its object.
    CInstance* waking = Make(100003, child->index);
    room().deactivatedInstances.Append(waking);
    seen.clear();
    Instance_World->Walk(InstanceWalk::QueuedActivations, 0, collect, &seen);
    EXPECT_EQ(seen, std::vector<int32_t>{100003});
    waking->deactivated = true;
    seen.clear();
    Instance_World->Walk(InstanceWalk::QueuedActivations, 0, collect, &seen);
    EXPECT_TRUE(seen.empty());

    // Slot variables through selectors.
    ScriptValue v = ScriptValue::Real(7.0);
    EXPECT_TRUE(Variable_SetOnSelector(parent->index, VARIABLE_ID_SLOT_BASE + 1, ARRAY_INDEX_NONE, &v));
    ScriptValue out = ScriptValue::Real(0.0);
    EXPECT_TRUE(Variable_GetByInstanceId(100002, VARIABLE_ID_SLOT_BASE + 1, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.real, 7.0);
    b->MarkForDeletion();
    EXPECT_FALSE(Variable_GetByInstanceId(100002, VARIABLE_ID_SLOT_BASE + 1, ARRAY_INDEX_NONE, &out));
}

TEST_F(InstanceTest, DeleteAllInstancesEmptiesTheIdHashAndTheRoomsLists) {
    CObject* object = NewObject();
    for (int32_t i = 0; i < 700; ++i) Make(100001 + i, object->index);  // more than the buckets
    Place(101001, object->index, 3.0f);
    CInstance* inactive = Make(101002, object->index);
    room().deactivatedInstances.Append(inactive);
    CInstance* unhashed = new CInstance(0.0f, 0.0f, 101003, -1, false);  // the room's own
    room().activeInstances.InsertByDepth(unhashed);
    EXPECT_EQ(Instance_IdHash.Count(), 702);
    DeleteAllInstances();
    EXPECT_EQ(Instance_IdHash.Count(), 0);
    EXPECT_EQ(object->instances.Count(), 0);
    EXPECT_EQ(room().deactivatedInstances.count, 0);
    ASSERT_EQ(room().activeInstances.count, 1);  // the room deletes it when it ends
    EXPECT_EQ(room().activeInstances.first, unhashed);
}

}  // namespace
