// Game instances: construction from an object, the depth-ordered room list, the
// sprite and object rules, the queued change of object, copies, the bounding box,
// the collector and the instance world. The save record is in instance_record_test.cpp.
#include "world/instance_test_support.h"

#include "draw/sprite/skeleton_scramble.h"

namespace instance_test {
namespace {

using namespace instancetest;

TEST_F(InstanceTest, ConstructionTakesTheObjectsSettings) {
    CObject* object = NewObject();
    object->flags = OBJECT_FLAG_SOLID | OBJECT_FLAG_PERSISTENT;  // not visible
    object->depth = -7;
    object->mask = 3;
    NewSprite(2);
    object->sprite = 0;
    RunVars.EventSerial = 41;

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
    EXPECT_EQ(reinterpret_cast<const char*>(instance->slots),
              reinterpret_cast<const char*>(instance) + sizeof(CInstance));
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
        {4, 3.7f, 3.7f},  {3, 3.7f, 0.0f},   {-1, 3.7f, 0.0f},
        {-1, 0.0f, 0.0f}, {1, 0.99f, 0.99f}, {4, -2.5f, -2.5f},  // truncation toward zero keeps negative indices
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
    // One bone and an animation of 1.5 s, stored as a record stores them (scrambled).
    std::string text = R"({"bones": [{"name": "root"}], "animations": {"idle": {"bones": {"root":
        {"rotate": [{"time": 0, "angle": 0}, {"time": 1.5, "angle": 10}]}}}}})";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    Skeleton_Scramble(bytes.data(), bytes.size());
    sprite->skeleton = new CSkeletonSprite();
    ASSERT_TRUE(sprite->skeleton->LoadFromChunk(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0, 0, 0));
    CInstance* a = Make(100001, -1);
    CInstance* b = Make(100002, -1);
    a->SetSpriteIndex(0);
    ASSERT_NE(a->skeletonState, nullptr);
    EXPECT_EQ(a->GetSkeletonAnim(), a->skeletonState);
    EXPECT_EQ(a->skeletonState->CurrentAnimationDuration(), 1.5f);
    room().speed = 60;
    EXPECT_EQ(a->GetImageNumber(), 90);  // 1.5 s x 60 + 0.5, truncated
    b->CopyFrom(a, false);
    ASSERT_NE(b->skeletonState, nullptr);
    EXPECT_NE(b->skeletonState, a->skeletonState);
    EXPECT_EQ(b->skeletonState->CurrentAnimationDuration(), 1.5f);
    EXPECT_EQ(b->skeletonState->GetAnimation(0), "idle");
}

// A state points into its sprite's data: when the sprite loads again in place, or its
// skeleton is replaced (the new one may well sit where the old one was), the instance
// gets a state of the new data instead of posing through freed bones.
TEST_F(InstanceTest, SkeletonStatesAreMadeAgainWhenTheSpritesDataChange) {
    CSprite* sprite = NewSprite(1);
    sprite->kind = SPRITE_KIND_SKELETON;
    const auto record = [](double seconds) {
        std::string text = R"({"bones": [{"name": "root"}], "animations": {"idle": {"bones": {"root":
            {"rotate": [{"time": 0, "angle": 0}, {"time": )" +
                           std::to_string(seconds) + R"(, "angle": 10}]}}}}})";
        std::vector<uint8_t> bytes(text.begin(), text.end());
        Skeleton_Scramble(bytes.data(), bytes.size());
        return bytes;
    };
    const auto load = [](CSkeletonSprite* skeleton, const std::vector<uint8_t>& bytes) {
        return skeleton->LoadFromChunk(bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0, 0, 0);
    };
    sprite->skeleton = new CSkeletonSprite();
    ASSERT_TRUE(load(sprite->skeleton, record(1.5)));
    CInstance* a = Make(100001, -1);
    a->SetSpriteIndex(0);
    ASSERT_NE(a->GetSkeletonAnim(), nullptr);
    EXPECT_EQ(a->GetSkeletonAnim()->CurrentAnimationDuration(), 1.5f);

    ASSERT_TRUE(load(sprite->skeleton, record(2.0)));  // loaded again in place
    ASSERT_NE(a->GetSkeletonAnim(), nullptr);
    EXPECT_EQ(a->GetSkeletonAnim()->CurrentAnimationDuration(), 2.0f);

    delete sprite->skeleton;  // replaced by another skeleton sprite
    sprite->skeleton = new CSkeletonSprite();
    ASSERT_TRUE(load(sprite->skeleton, record(3.0)));
    ASSERT_NE(a->GetSkeletonAnim(), nullptr);
    EXPECT_EQ(a->GetSkeletonAnim()->CurrentAnimationDuration(), 3.0f);
    EXPECT_TRUE(a->GetSkeletonAnim()->Follows(sprite->skeleton));

    CInstance* b = Make(100002, -1);
    delete sprite->skeleton;  // an instance copied from one whose state is out of date
    sprite->skeleton = new CSkeletonSprite();
    ASSERT_TRUE(load(sprite->skeleton, record(4.0)));
    b->CopyFrom(a, false);
    ASSERT_NE(b->GetSkeletonAnim(), nullptr);
    EXPECT_EQ(b->GetSkeletonAnim()->CurrentAnimationDuration(), 4.0f);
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

    Variable.ObjectModelEnabled = true;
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
    EXPECT_EQ(RunVars.ObjectChanges.Count(), 1);
    EXPECT_EQ(RunVars.DepthChanges.Count(), 1);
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
    RunVars.EventSerial = 3;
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

    RunVars.EventSerial = 10;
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

// ---- Collection, the world and shut-down ------------------------------------------

TEST_F(InstanceTest, CollectorFreesWhatNoInstanceOrGlobalReaches) {
    ZQObjectBase* loose = ZQObjectBase::Alloc(0, KIND_UNSET);
    EXPECT_FALSE(GC_Collect());  // the object model is off: nothing happens
    EXPECT_EQ(Object_Table.entries[loose->tableIndex], loose);

    Variable.ObjectModelEnabled = true;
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
    EXPECT_EQ(Instances.SlotCount, 6);
    ZQObjectBase* global = Variable.GlobalObject;
    ASSERT_NE(global, nullptr);
    ASSERT_EQ(global->slotCount, 6);  // the larger of the two counts
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(global->slots[i].Kind(), KIND_UNSET);
    EXPECT_EQ(Make(100001, -1)->slotCount, 6);

    Variable.ObjectModelEnabled = true;
    ZQObjectBase* held = ZQObjectBase::Alloc(0, KIND_UNSET);
    global->slots[4].obj = held;
    global->slots[4].kind = KIND_OBJECT;
    EXPECT_FALSE(GC_Collect(held));
    EXPECT_FALSE(GC_Collect());
    EXPECT_EQ(Object_Table.entries[held->tableIndex], held);
    global->slots[4] = ScriptValue::Unset();
    ZQObjectBase::Free(held);
    ZQObjectBase::Free(global);
    Variable.GlobalObject = nullptr;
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
    EXPECT_EQ(Instance_IdHash().Count(), 702);
    DeleteAllInstances();
    EXPECT_EQ(Instance_IdHash().Count(), 0);
    EXPECT_EQ(object->instances.Count(), 0);
    EXPECT_EQ(room().deactivatedInstances.count, 0);
    ASSERT_EQ(room().activeInstances.count, 1);  // the room deletes it when it ends
    EXPECT_EQ(room().activeInstances.first, unhashed);
}

}  // namespace
}  // namespace instance_test
