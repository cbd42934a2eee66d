// The object table and the OBJT reader: record fields across format versions, the
// sprite marker, events bound to code, holes, parents, names, run-time objects, and
// damaged chunks that are refused whole.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "data_image_objects.h"
#include "event_test_support.h"

namespace object_test {
namespace {

using namespace dataimage;
using eventtest::EventWorld;
using eventtest::TestCode;

// Builds small game images from ObjectDesc descriptions, loads them and checks what lands in the
// shared Object table. Image packs the descriptions into an OBJT chunk beside eight code records,
// the loader turns each record into a CObject, and the tests read the result back through
// Object_Get, Object_Find and GetEvent. Most expected values are the ones Ship sets, so a change
// there has to be matched in the checks. Refused images must leave the table with no objects at
// all.
class ObjectTest : public EventWorld {
protected:
    static ObjectDesc Ship() {
        ObjectDesc o;
        o.name = "obj_ship";
        o.sprite = 7;
        o.visible = false;
        o.solid = true;
        o.depth = -20;
        o.persistent = true;
        o.mask = 3;
        o.usesPhysics = true;
        o.sensor = true;
        o.shape = 2;
        o.density = 1.5f;
        o.restitution = 0.25f;
        o.group = -3;
        o.linearDamping = 0.5f;
        o.angularDamping = 0.75f;
        o.friction = 0.9f;
        o.awake = false;
        o.kinematic = true;
        o.points = {{1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f, 6.0f}};
        o.events[EVENT_CREATE] = {{0, 1}};
        // Normal and end steps are filled and begin is left out, so the Step table has a gap for
        // the tests to look at.
        o.events[EVENT_STEP] = {{EVENT_STEP_NORMAL, 2}, {EVENT_STEP_END, 3}};
        o.events[EVENT_COLLISION] = {{2, 4}};
        return o;
    }
    // An empty optional becomes a hole at its index. The version goes to both the image and the
    // chunk, so that the records are laid out as the header announces.
    static std::vector<uint8_t> Image(std::vector<std::optional<ObjectDesc>> objects, uint8_t version = 15) {
        // Eight code records make 0 to 7 the valid code indices; Ship's events use 1 to 4.
        GameImageDesc d = ImageWithCode(8, version);
        d.customChunks.push_back(ObjectChunk(std::move(objects), version));
        return BuildGameImage(d);
    }
};

// The marker belongs to the game whose records set it: a game loaded after the
// modules' reset (a chained game) starts without it, as a fresh process would.
TEST_F(ObjectTest, TheSpriteMarkerGoesWithTheGameThatSetIt) {
    ObjectDesc marked;
    marked.name = "obj_marked";
    // Bit 31 is the marker and the low bits are sprite 5.
    marked.sprite = static_cast<int32_t>(0x80000005u);
    std::vector<uint8_t> first = Image({Ship(), marked});
    ASSERT_TRUE(LoadCompiled(first)) << GameData_LastError();
    EXPECT_EQ(Object.SpriteMarker, 0x80000000u);

    // Stands for the reset between two chained games; the second image has no marked record, so a
    // marker found after it could only be left over from the first.
    FreeModules();
    std::vector<uint8_t> second = Image({Ship()});
    ASSERT_TRUE(LoadCompiled(second)) << GameData_LastError();
    EXPECT_EQ(Object.Count, 1);
    EXPECT_EQ(Object.SpriteMarker, 0u);
}

TEST_F(ObjectTest, RecordFieldsAndEventsAreRead) {
    ObjectDesc child;
    child.name = "obj_child";
    child.parent = 0;
    ObjectDesc marked;
    marked.name = "obj_marked";
    marked.sprite = static_cast<int32_t>(0x80000005u);  // bit 31 marks; bits 28..30 clear
    std::vector<uint8_t> image = Image({Ship(), std::nullopt, child, marked});
    // Cleared first, so the marker checked further down can only come from this load.
    Object.SpriteMarker = 0;
    ASSERT_TRUE(LoadCompiled(image)) << GameData_LastError();

    // The hole at index 1 counts too, which keeps the later objects at the indices their records
    // had.
    EXPECT_EQ(Object.Count, 4);
    ASSERT_TRUE(Object_Exists(0));
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_STREQ(Object_GetName(1), "<undefined>");
    EXPECT_STREQ(Object_GetName(0), "obj_ship");
    EXPECT_EQ(Object_Find("obj_child"), 2);
    // Names are matched with their case.
    EXPECT_EQ(Object_Find("OBJ_CHILD"), -1);
    EXPECT_EQ(Object_Find("missing"), -1);

    const CObject* ship = Object_Get(0);
    EXPECT_EQ(ship->sprite, 7);
    // Compared as a whole, so this also shows that the visible bit is absent.
    EXPECT_EQ(ship->flags, OBJECT_FLAG_SOLID | OBJECT_FLAG_PERSISTENT);
    EXPECT_EQ(ship->depth, -20);
    EXPECT_EQ(ship->mask, 3);
    EXPECT_EQ(ship->parentIndex, -1);
    EXPECT_TRUE(ship->usesPhysics);
    EXPECT_TRUE(ship->physicsSensor);
    EXPECT_EQ(ship->physicsShape, 2);
    EXPECT_EQ(ship->physicsGroup, -3);
    EXPECT_FLOAT_EQ(ship->physicsDensity, 1.5f);
    EXPECT_FLOAT_EQ(ship->physicsRestitution, 0.25f);
    EXPECT_FLOAT_EQ(ship->physicsLinearDamping, 0.5f);
    EXPECT_FLOAT_EQ(ship->physicsAngularDamping, 0.75f);
    EXPECT_FLOAT_EQ(ship->physicsFriction, 0.9f);
    EXPECT_FALSE(ship->physicsAwake);
    EXPECT_TRUE(ship->physicsKinematic);
    ASSERT_EQ(ship->physicsPointCount, 3);
    EXPECT_FLOAT_EQ(ship->physicsPoints[2].x, 5.0f);
    EXPECT_FLOAT_EQ(ship->physicsPoints[2].y, 6.0f);

    // The table is indexed by event number, so its count is the highest number plus one: the end
    // step is 2, giving 3 entries although only two events exist.
    EXPECT_EQ(ship->eventTables[EVENT_STEP].count, 3);
    ASSERT_NE(ship->GetEvent(EVENT_STEP, EVENT_STEP_END), nullptr);
    EXPECT_EQ(ship->GetEvent(EVENT_STEP, EVENT_STEP_BEGIN), nullptr);
    EXPECT_EQ(ship->GetEvent(EVENT_STEP, EVENT_STEP_END)->code->index, 3);
    EXPECT_NE(ship->GetEvent(EVENT_COLLISION, 2), nullptr);

    const CObject* childObject = Object_Get(2);
    // The parent index 0 of the record has been resolved to a pointer to the ship.
    EXPECT_EQ(childObject->parent, ship);
    EXPECT_EQ(childObject->flags, OBJECT_FLAG_VISIBLE);
    // The marker is taken off the stored sprite, leaving 5 from 0x80000005.
    EXPECT_EQ(Object_Get(3)->sprite, 5);
    EXPECT_EQ(Object.SpriteMarker, 0x80000000u);

    // The child's instance runs the ship's Step through the bound code.
    CInstance* instance = Place(100001, 2);
    // The child has no Step of its own, so the lookup has to climb to its parent.
    EXPECT_TRUE(PerformEvent(instance, instance, 2, EVENT_STEP, EVENT_STEP_END));
    ASSERT_EQ(TestCode::calls.size(), 1u);
    EXPECT_EQ(TestCode::calls[0].routine, 3);
    // The event is reported under object 0, which defines it, and not under the instance's own
    // object 2.
    EXPECT_EQ(TestCode::calls[0].eventObject, 0);

    EXPECT_TRUE(Object_Prepare());
}

TEST_F(ObjectTest, PhysicsFieldsFollowTheFormatVersion) {
    struct Row {
        uint8_t version;
        bool physicsRead;
        float friction;
        bool awake;
        bool kinematic;
    };
    // Version 5 has no physics block. Version 8 has one without friction, awake and kinematic,
    // which take 0.2, true and false. Version 9 reads all three. Ship holds 0.9, false and true,
    // so a default cannot be mistaken for a value that was read.
    const Row rows[] = {{5, false, 0.0f, false, false}, {8, true, 0.2f, true, false}, {9, true, 0.9f, false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.version);
        std::vector<uint8_t> image = Image({Ship()}, row.version);
        ASSERT_TRUE(LoadCompiled(image)) << GameData_LastError();
        const CObject* ship = Object_Get(0);
        EXPECT_EQ(ship->usesPhysics, row.physicsRead);
        EXPECT_EQ(ship->physicsPointCount, row.physicsRead ? 3 : 0);
        EXPECT_FLOAT_EQ(ship->physicsFriction, row.friction);
        EXPECT_EQ(ship->physicsAwake, row.awake);
        EXPECT_EQ(ship->physicsKinematic, row.kinematic);
        // The events follow the physics block in every version.
        EXPECT_NE(ship->GetEvent(EVENT_CREATE, 0), nullptr);
        GameData_Free();
    }
}

TEST_F(ObjectTest, RepeatedNumbersShareAnEntryAndLargeNumbersGrowTheTable) {
    ObjectDesc o;
    o.name = "obj_keys";
    o.events[EVENT_KEYBOARD] = {{65, 1}, {65, 2}};
    o.events[EVENT_OTHER] = {{300, 5}};
    std::vector<uint8_t> image = Image({o});
    ASSERT_TRUE(LoadCompiled(image)) << GameData_LastError();
    const CObject* object = Object_Get(0);
    // Both entries name key 65 and the later one wins, so code 2 is bound and not code 1.
    EXPECT_EQ(object->GetEvent(EVENT_KEYBOARD, 65)->code->index, 2);
    // Number 300 needs entries 0 to 300, hence 301; the unused ones, such as 299, answer null.
    EXPECT_EQ(object->eventTables[EVENT_OTHER].count, 301);
    EXPECT_NE(object->GetEvent(EVENT_OTHER, 300), nullptr);
    EXPECT_EQ(object->GetEvent(EVENT_OTHER, 299), nullptr);
}

TEST_F(ObjectTest, WithoutCodeEventsAreNotPresent) {
    GameImageDesc d;  // no code records, no compiled routines
    ObjectDesc o = Ship();
    d.customChunks.push_back(ObjectChunk({o}, 15));
    std::vector<uint8_t> image = BuildGameImage(d);
    // Loads in two steps and installs no routines, so the events have nothing to bind to.
    ASSERT_TRUE(Code_Load(image.data(), static_cast<uint32_t>(image.size())));
    ASSERT_TRUE(GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size()))) << GameData_LastError();
    const CObject* ship = Object_Get(0);
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(ship->GetEvent(EVENT_CREATE, 0), nullptr);
    // The table is still sized from the record; only the lookup reports the event as missing.
    EXPECT_EQ(ship->eventTables[EVENT_STEP].count, 3);
}

TEST_F(ObjectTest, DamagedChunksAreRefusedWhole) {
    struct Case {
        const char* what;
        std::function<void(std::vector<std::optional<ObjectDesc>>&)> damage;
    };
    const Case cases[] = {
        {"a code index outside the code",
         [](auto& objects) {
             // With eight code records the last valid index is 7, so 8 is the first one outside.
             objects[1]->events[EVENT_STEP] = {{0, 8}};
         }},
        {"a negative event number",
         [](auto& objects) {
             objects[1]->events[EVENT_STEP] = {{-1, 1}};
         }},
        {"a huge event number",
         [](auto& objects) {
             // A table indexed by event number would need over a billion entries for this one
             // event.
             objects[1]->events[EVENT_OTHER] = {{1 << 30, 1}};
         }},
        {"thirteen event types", [](auto& objects) { objects[1]->typeCount = 13; }},
        {"a parent loop",
         [](auto& objects) {
             objects[0]->parent = 1;
             objects[1]->parent = 0;
         }},
        {"an object its own parent", [](auto& objects) { objects[1]->parent = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjectDesc a;
        a.name = "obj_a";
        ObjectDesc b;
        b.name = "obj_b";
        std::vector<std::optional<ObjectDesc>> objects = {a, b};
        c.damage(objects);
        std::vector<uint8_t> image = Image(objects);
        // The code must load without error, so that the refusal below can only come from the
        // chunks.
        ASSERT_TRUE(Code_Load(image.data(), static_cast<uint32_t>(image.size())));
        TestCode::Install();
        EXPECT_FALSE(GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size())));
        EXPECT_NE(std::string(GameData_LastError()).find("OBJT"), std::string::npos) << GameData_LastError();
        // Object 0 is intact in most cases and must be gone as well, since a chunk is refused
        // whole.
        EXPECT_FALSE(Object_Exists(0));
        EXPECT_EQ(Object.Count, 0);
        GameData_Free();
    }
}

TEST_F(ObjectTest, ARecordWhoseEventListsLieOutsideTheImageIsRefused) {
    ObjectDesc a;
    a.name = "obj_a";
    a.events[EVENT_STEP] = {{0, 1}};
    std::vector<uint8_t> image = Image({a});
    // Point the Step list (type 3) of the event block far outside the image.
    const int64_t chunk = FindChunk(image, "OBJT");
    // The offset of the first record stands 12 bytes past the start of the chunk.
    const uint32_t record = ReadU32(image, static_cast<size_t>(chunk) + 12);
    const uint32_t block = record + 0x20 + 48;  // physics block of version 15 with no points
    // Checks that the sum above reached the event block, which opens with its 12 types. If the
    // record layout changes, the test stops here and does not overwrite some other field.
    ASSERT_EQ(ReadU32(image, block), 12u);
    // The type count is followed by one 4-byte offset for each type, so Step, type 3, lies at
    // block + 16.
    WriteU32(image, block + 4 + 4 * EVENT_STEP, 0x7FFFFFF0u);
    ASSERT_TRUE(Code_Load(image.data(), static_cast<uint32_t>(image.size())));
    TestCode::Install();
    EXPECT_FALSE(GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size())));
    EXPECT_EQ(Object_Get(0), nullptr);
}

TEST_F(ObjectTest, RunTimeObjectsAreNamedByTheCountAndCanBeRenamed) {
    EXPECT_EQ(Object_AddNew(), 0);
    EXPECT_EQ(Object_AddNew(), 1);
    EXPECT_STREQ(Object_GetName(1), "__newobject1");
    Object_SetName(Object_Get(1), "obj_made");
    EXPECT_EQ(Object_Find("obj_made"), 1);
    Object_Delete(0);
    EXPECT_FALSE(Object_Exists(0));
    // The deleted slot 0 is not used again; the new object goes to the end of the table.
    EXPECT_EQ(Object_AddNew(), 2);
    Object_ClearInstanceLists();
}

}  // namespace
}  // namespace object_test
