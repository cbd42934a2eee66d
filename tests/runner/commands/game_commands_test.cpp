// The "Game.." builtins: their registration against a list written by hand, and
// the instance, collision, activation, room and geometry commands in a running room.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "room_test_support.h"
#include "runner/builtin_families.h"
#include "runner/commands/collision_commands.h"
#include "runner/commands/game_functions.h"
#include "runner/commands/instance_commands.h"
#include "runner/run_state.h"
#include "runner/session/room_commands.h"
#include "support/error_capture.h"
#include "support/registry/family_rows.h"

namespace {

using roomtest::RoomWorld;
using roomtest::Routines;

// The family's entries in their order, with their argument counts.
struct ExpectedFunction {
    const char* name;
    int32_t count;
};
// Rows stand in registration order, so a builtin that is renamed, moved or given another argument
// count shows up as a difference. A new builtin in the family needs its row here at the same
// position, and the count in the static_assert below raised with it.
const ExpectedFunction kExpectedGameFunctions[] = {
    {"move_random", 2},
    {"place_free", 2},
    {"place_empty", 2},
    {"place_meeting", 3},
    {"place_snapped", 2},
    {"move_snap", 2},
    {"move_towards_point", 3},
    {"move_contact", 1},
    {"move_contact_solid", 2},
    {"move_contact_all", 2},
    {"move_outside_solid", 2},
    {"move_outside_all", 2},
    {"move_bounce", 1},
    {"move_bounce_solid", 1},
    {"move_bounce_all", 1},
    {"move_wrap", 3},
    {"motion_set", 2},
    {"motion_add", 2},
    {"distance_to_point", 2},
    {"distance_to_object", 1},
    {"path_start", 4},
    {"path_end", 0},
    {"mp_linear_step", 4},
    {"mp_linear_path", 5},
    {"mp_linear_step_object", 4},
    {"mp_linear_path_object", 5},
    {"mp_potential_settings", 4},
    {"mp_potential_step", 4},
    {"mp_potential_path", 6},
    {"mp_potential_step_object", 4},
    {"mp_potential_path_object", 6},
    {"mp_grid_create", 6},
    {"mp_grid_destroy", 1},
    {"mp_grid_clear_all", 1},
    {"mp_grid_clear_cell", 3},
    {"mp_grid_clear_rectangle", 5},
    {"mp_grid_add_cell", 3},
    {"mp_grid_get_cell", 3},
    {"mp_grid_add_rectangle", 5},
    {"mp_grid_add_instances", 3},
    {"mp_grid_path", 7},
    {"mp_grid_draw", 1},
    {"mp_grid_to_ds_grid", 2},
    {"collision_point", 5},
    {"collision_rectangle", 7},
    {"collision_circle", 6},
    {"collision_ellipse", 7},
    {"collision_line", 7},
    {"instance_find", 2},
    {"instance_exists", 1},
    {"instance_number", 1},
    {"instance_position", 3},
    {"instance_nearest", 3},
    {"instance_furthest", 3},
    {"instance_place", 3},
    {"instance_create", 3},
    {"instance_copy", 1},
    {"instance_change", 2},
    {"instance_destroy", 0},
    {"instance_sprite", 1},
    {"position_empty", 2},
    {"position_meeting", 3},
    {"position_destroy", 2},
    {"position_change", 4},
    {"instance_deactivate_all", 1},
    {"instance_deactivate_object", 1},
    {"instance_deactivate_region", 6},
    {"instance_activate_all", 0},
    {"instance_activate_object", 1},
    {"instance_activate_region", 5},
    {"room_goto", 1},
    {"room_goto_previous", 0},
    {"room_goto_next", 0},
    {"room_previous", 1},
    {"room_next", 1},
    {"room_restart", 0},
    {"game_end", 0},
    {"game_restart", 0},
    {"game_load", 1},
    {"game_save", 1},
    {"game_save_buffer", 1},
    {"game_load_buffer", 1},
    {"transition_define", 2},
    {"transition_exists", 1},
    {"sleep", 1},
    {"point_in_rectangle", 6},
    {"point_in_triangle", 8},
    {"point_in_circle", 5},
    {"rectangle_in_rectangle", 8},
    {"rectangle_in_triangle", 10},
    {"rectangle_in_circle", 7},
};

TEST(GameFunctions, RegisterTheFamilyInItsOrderWithItsArgumentCounts) {
    // The families have to be installed and the functions registered before any name can be looked
    // up. Builtin_FreeTable at the end takes the table down again, so it doesn't stay behind for
    // the tests that follow.
    Runner_InstallBuiltinFamilies();
    InitQSLFunctions();
    // Checked at compile time: a row lost from the table or added by accident stops the build
    // instead of quietly changing what gets compared.
    static_assert(std::size(kExpectedGameFunctions) == 91);
    // The index of the family's first entry. A negative one ends the test here, before the lookups
    // by name.
    const int32_t first = ExpectFamilyRows(BuiltinFamily::Game, kExpectedGameFunctions);
    ASSERT_GE(first, 0);
    // move_bounce_solid is move_bounce's routine.
    int32_t bounce = -1;
    int32_t bounceSolid = -1;
    ASSERT_TRUE(Function_Find("move_bounce", &bounce));
    ASSERT_TRUE(Function_Find("move_bounce_solid", &bounceSolid));
    // Compares the function pointers, so a second routine that merely behaved the same would fail.
    EXPECT_EQ(Builtin_Entry(bounce)->function, Builtin_Entry(bounceSolid)->function);
    Builtin_FreeTable();
}

// ---- Geometry ---------------------------------------------------------------------

TEST(GameGeometry, PointPredicates) {
    // The calls sit in the table's initialiser, so they have all run before the loop starts, and
    // the loop only compares numbers. The text in what tells which row failed.
    struct Case {
        const char* what;
        int32_t got;
        int32_t expected;
    };
    // Borders count for the rectangle and the circle: (3, 4) is exactly 5 from the centre and is
    // in, while (3.1, 4) is about 5.06 away and is out. The rectangle's corners aren't sorted, so
    // (15, 25) is not found between 30 and 10. In the triangle, (5, 5) has u = v = 0.5; their sum
    // of 1 is already outside, whereas a u or v of 0 is still inside. Three vertices on one line
    // enclose nothing, not even a vertex.
    const Case cases[] = {
        {"point in rectangle, on the corner", Geometry_PointInRectangle(10, 20, 10, 20, 30, 40), 1},
        {"point in rectangle, corners swapped", Geometry_PointInRectangle(15, 25, 30, 40, 10, 20), 0},
        {"point in circle, on the rim", Geometry_PointInCircle(3, 4, 0, 0, 5), 1},
        {"point in circle, outside", Geometry_PointInCircle(3.1f, 4, 0, 0, 5), 0},
        {"point in triangle, first vertex", Geometry_PointInTriangle(0, 0, 0, 0, 10, 0, 0, 10), 1},
        {"point in triangle, far edge (u + v = 1)", Geometry_PointInTriangle(5, 5, 0, 0, 10, 0, 0, 10), 0},
        {"point in triangle, near edge", Geometry_PointInTriangle(5, 0, 0, 0, 10, 0, 0, 10), 1},
        {"point in triangle, inside", Geometry_PointInTriangle(2, 2, 0, 0, 10, 0, 0, 10), 1},
        {"point in triangle, outside", Geometry_PointInTriangle(-1, 2, 0, 0, 10, 0, 0, 10), 0},
        {"point in a degenerate triangle", Geometry_PointInTriangle(0, 0, 0, 0, 5, 5, 10, 10), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST(GameGeometry, RectanglePredicates) {
    struct Case {
        const char* what;
        int32_t got;
        int32_t expected;
    };
    // The answers are 0 for apart, 1 for wholly inside and 2 for a partial overlap. Corners may
    // come in either order here, unlike in the point test. In the two crosses neither rectangle
    // has a corner in the other, so a test of corners alone would miss them. In the triangle,
    // corner (4, 4) sums to 8 and is inside the edge x + y = 10, but (8, 4) sums to 12 and isn't.
    // A rectangle round the whole triangle has no corner in it and gives 0. The circle reaches x =
    // 5, so a rectangle starting there touches and one starting at 6 doesn't.
    const Case cases[] = {
        {"rectangle inside rectangle", Geometry_RectangleInRectangle(2, 2, 4, 4, 0, 0, 10, 10), 1},
        {"rectangle inside, corners given backwards", Geometry_RectangleInRectangle(4, 4, 2, 2, 10, 10, 0, 0), 1},
        {"one corner inside", Geometry_RectangleInRectangle(5, 5, 15, 15, 0, 0, 10, 10), 2},
        {"destination inside the source", Geometry_RectangleInRectangle(0, 0, 10, 10, 2, 2, 4, 4), 2},
        {"a cross", Geometry_RectangleInRectangle(0, 4, 10, 6, 4, 0, 6, 10), 2},
        {"the other cross", Geometry_RectangleInRectangle(4, 0, 6, 10, 0, 4, 10, 6), 2},
        {"touching edges", Geometry_RectangleInRectangle(10, 0, 20, 10, 0, 0, 10, 10), 2},
        {"apart", Geometry_RectangleInRectangle(11, 0, 20, 10, 0, 0, 10, 10), 0},
        {"rectangle in triangle, all corners", Geometry_RectangleInTriangle(1, 1, 2, 2, 0, 0, 10, 0, 0, 10), 1},
        {"rectangle in triangle, some corners", Geometry_RectangleInTriangle(4, 4, 8, 8, 0, 0, 10, 0, 0, 10), 2},
        {"triangle inside the rectangle", Geometry_RectangleInTriangle(-10, -10, 20, 20, 0, 0, 10, 0, 0, 10), 0},
        {"rectangle in circle, whole", Geometry_RectangleInCircle(-1, -1, 1, 1, 0, 0, 5), 1},
        {"rectangle holding the centre, corners out", Geometry_RectangleInCircle(-10, -10, 10, 10, 0, 0, 5), 2},
        {"rectangle beside the circle", Geometry_RectangleInCircle(6, -1, 8, 1, 0, 0, 5), 0},
        {"rectangle given right to left, beside the circle", Geometry_RectangleInCircle(8, 1, 6, -1, 0, 0, 5), 0},
        {"rectangle given right to left, round the centre", Geometry_RectangleInCircle(10, 10, -10, -10, 0, 0, 5), 2},
        {"rectangle touching the circle", Geometry_RectangleInCircle(5, -1, 8, 1, 0, 0, 5), 2},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// ---- A running room ---------------------------------------------------------------

constexpr int32_t kParentObject = 0;
// The object numbers are positions in the list given to ObjectChunk in SetUp, so the constants and
// that list must change together.
constexpr int32_t kChildObject = 1;
constexpr int32_t kOtherObject = 2;
// Routine numbers handed to Event in SetUp. Routines::Selves takes the same numbers to tell which
// instances a routine ran for.
constexpr int32_t kParentCreateRoutine = 0;
constexpr int32_t kParentDestroyRoutine = 1;

// Builds a game image with three objects and three rooms and starts the first room, which holds
// one instance of each object. The ids 100001, 100002 and 100003 and the places used in the tests
// come from here.
class GameCommandsTest : public RoomWorld {
protected:
    void SetUp() override {
        Error_SetLastText(nullptr);  // an error text an earlier test left goes before counting
        RoomWorld::SetUp();
        dataimage::GameImageDesc d = Image();
        // The sequence that the next and previous room commands follow. The three entries match
        // the three rooms added below.
        d.header.roomOrder = {0, 1, 2};
        // The highest id placed in the first room. Instances created while the room runs get ids
        // above it, which the create test checks.
        d.header.lastInstanceId = 100003;
        dataimage::ObjectDesc parent;
        parent.name = "obj_parent";
        parent.events[EVENT_CREATE] = {Event(0, kParentCreateRoutine)};
        parent.events[EVENT_DESTROY] = {Event(0, kParentDestroyRoutine)};
        dataimage::ObjectDesc child;
        child.name = "obj_child";
        // The child has no events of its own, so a create or destroy routine that runs for it must
        // have come from the parent. Counting the parent object also takes in the child.
        child.parent = kParentObject;
        dataimage::ObjectDesc other;
        other.name = "obj_other";
        d.customChunks.push_back(dataimage::ObjectChunk({parent, child, other}, d.header.version));
        dataimage::RoomDesc first;
        first.name = "rm_first";
        // The three instances are placed far enough apart that their 16 pixel boxes don't overlap:
        // 10 to 25, 50 to 65 and 200 to 215 on both axes. A point or a small region can therefore
        // pick out one of them.
        first.instances = {Placed(kParentObject, 100001, -1, 10, 10), Placed(kChildObject, 100002, -1, 50, 50),
                           Placed(kOtherObject, 100003, -1, 200, 200)};
        dataimage::RoomDesc second;
        second.name = "rm_second";
        dataimage::RoomDesc third;
        third.name = "rm_third";
        d.customChunks.push_back(dataimage::RoomChunk({first, second, third}));
        ASSERT_TRUE(Load(d)) << GameData_LastError();
        // A 16 x 16 sprite whose whole image is the box, origin at its corner.
        sprite_ = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(sprite_);
        s->frameCount = 1;
        s->width = s->height = 16;
        // The box edges are inclusive, so 0 to 15 covers 16 pixels.
        s->bboxRight = s->bboxBottom = 15;
        Start(0);
        // Drops what was recorded while the room started, so that a test sees just the routines
        // its own commands run.
        Routines::runs.clear();
        // The objects in the image name no sprite, because this one is made after loading. Without
        // it the placed instances would have no box for the collision tests. Instances created
        // later in a test don't pass through this loop.
        for (CInstance* i = RunVars.Room->activeInstances.first; i != nullptr; i = i->next) i->SetSpriteIndex(sprite_);
    }
    void TearDown() override {
        Error_SetLastText(nullptr);
        RoomWorld::TearDown();
    }
    static CInstance* Find(int32_t id) { return Instance_Find(id); }

    int32_t sprite_ = -1;
};

TEST_F(GameCommandsTest, CreateRunsTheCreateEventAndRefusesAMissingObject) {
    const int32_t id = Command_InstanceCreate(30.0f, 40.0f, kChildObject);
    // Asserted before the lookup, since a refused creation returns -1.
    ASSERT_GT(id, 100003);
    CInstance* created = Find(id);
    ASSERT_NE(created, nullptr);
    EXPECT_TRUE(created->created);
    // The list must hold the new id and nothing else, so the routine ran once and for no other
    // instance.
    EXPECT_EQ(Routines::Selves(kParentCreateRoutine), std::vector<int32_t>{id});  // inherited from the parent

    ErrorCapture errors;
    // Taken before the refused call, to show that nothing was added to the room on the way to the
    // error.
    const int32_t before = RunVars.Room->activeInstances.count;
    EXPECT_EQ(Command_InstanceCreate(0.0f, 0.0f, 77), -1);
    EXPECT_EQ(RunVars.Room->activeInstances.count, before);
    EXPECT_NE(errors.Text().find("Creating instance for non-existing object: 77"), std::string::npos);
}

TEST_F(GameCommandsTest, NumberCountsLiveInstancesThroughEverySelector) {
    CInstance* parent = Find(100001);
    CInstance* child = Find(100002);
    // The first two arguments are the instances that SELECTOR_SELF and SELECTOR_OTHER stand for.
    // The remaining selectors give an object number or an instance id.
    EXPECT_EQ(Command_InstanceNumber(parent, child, SELECTOR_ALL), 3);
    EXPECT_EQ(Command_InstanceNumber(parent, child, kParentObject), 2);  // with its descendant
    EXPECT_EQ(Command_InstanceNumber(parent, child, kChildObject), 1);
    EXPECT_EQ(Command_InstanceNumber(parent, child, 100003), 1);
    EXPECT_EQ(Command_InstanceNumber(parent, nullptr, SELECTOR_SELF), 1);
    // With no other instance the count is 0 rather than an error. The number 55 below, which fits
    // neither an object nor an instance, also counts as 0.
    EXPECT_EQ(Command_InstanceNumber(parent, nullptr, SELECTOR_OTHER), 0);
    EXPECT_EQ(Command_InstanceNumber(parent, child, 55), 0);

    // Destroyed in the same step: no longer counted.
    Command_InstanceDestroy(child);
    // The destroy event has already run by the time the command returns, although no pending
    // changes were applied.
    EXPECT_EQ(Routines::Selves(kParentDestroyRoutine), std::vector<int32_t>{100002});
    EXPECT_EQ(Command_InstanceNumber(parent, child, SELECTOR_ALL), 2);
    // child still points to the instance, but being destroyed it no longer counts, even when it is
    // named directly as the other.
    EXPECT_EQ(Command_InstanceNumber(parent, child, SELECTOR_OTHER), 0);
    Command_InstanceDestroy(child);  // once only
    EXPECT_EQ(Routines::Selves(kParentDestroyRoutine).size(), 1u);
    EXPECT_FALSE(Direct_InstanceExists(parent, child, 100002));
    EXPECT_TRUE(Direct_InstanceExists(parent, child, kParentObject));
    // 100002 was the one instance of the child object, so the object has none left. The parent
    // object still has 100001.
    EXPECT_FALSE(Direct_InstanceExists(parent, child, kChildObject));
    EXPECT_FALSE(Direct_InstanceExists(parent, child, SELECTOR_NOONE));
}

TEST_F(GameCommandsTest, ChangeCountsTheNewObjectAtOnce) {
    CInstance* other = Find(100003);
    // Sets the new object at once, while the move between the objects' lists waits for
    // ApplyPendingChanges. The same count is taken on both sides of that call to show that callers
    // can't tell the difference.
    Command_InstanceChange(other, kChildObject, false);
    EXPECT_EQ(Command_InstanceNumber(nullptr, nullptr, kChildObject), 2);  // the queued change counts
    ApplyPendingChanges();
    EXPECT_EQ(Command_InstanceNumber(nullptr, nullptr, kChildObject), 2);
    EXPECT_EQ(Command_InstanceNumber(nullptr, nullptr, kOtherObject), 0);
    // The changed instance now descends from the parent object, so all three count: 100001 itself,
    // and 100002 and 100003 through the child.
    EXPECT_EQ(Command_InstanceNumber(nullptr, nullptr, kParentObject), 3);

    ErrorCapture errors;
    Command_InstanceChange(other, 99, true);
    EXPECT_NE(errors.Text().find("Asking to change into non-existing object: 99"), std::string::npos);
    // The refused change leaves the instance with the object it had from the first change.
    EXPECT_EQ(other->objectIndex, kChildObject);
}

TEST_F(GameCommandsTest, FindNearestAndFurthest) {
    struct Case {
        const char* what;
        int32_t got;
        int32_t expected;
    };
    // The position in find starts at 0, so with three instances 2 is the last and 3 gives
    // INSTANCE_NOONE. An id acts as a list of one. From (190, 190) the instance at (200, 200) is
    // about 14 away, the child at (50, 50) about 198 and the parent at (10, 10) about 255, which
    // gives the nearest and the furthest. The nearest search takes objects and SELECTOR_ALL but
    // finds nothing through an id.
    const Case cases[] = {
        {"find 0 of all", Command_InstanceFind(SELECTOR_ALL, 0), 100001},
        {"find 2 of all", Command_InstanceFind(SELECTOR_ALL, 2), 100003},
        {"find 3 of all", Command_InstanceFind(SELECTOR_ALL, 3), INSTANCE_NOONE},
        {"find 1 of the parent", Command_InstanceFind(kParentObject, 1), 100002},
        {"find 0 of an id", Command_InstanceFind(100003, 0), 100003},
        {"find 1 of an id", Command_InstanceFind(100003, 1), INSTANCE_NOONE},
        {"find of self", Command_InstanceFind(SELECTOR_SELF, 0), INSTANCE_NOONE},
        {"nearest of all", Command_InstanceNearest(190, 190, SELECTOR_ALL, false), 100003},
        {"nearest of the parent", Command_InstanceNearest(190, 190, kParentObject, false), 100002},
        {"nearest through an id", Command_InstanceNearest(200, 200, 100003, false), INSTANCE_NOONE},
        {"furthest of all", Command_InstanceNearest(190, 190, SELECTOR_ALL, true), 100001},
        {"nearest of nothing", Command_InstanceNearest(0, 0, 42, false), INSTANCE_NOONE},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

TEST_F(GameCommandsTest, PointQueriesAndCollisionSelectors) {
    CInstance* parent = Find(100001);
    CInstance* child = Find(100002);
    struct Case {
        const char* what;
        int32_t got;
        int32_t expected;
    };
    // Boxes: parent 10 to 25, child 50 to 65, other 200 to 215. The last flag of Command_Collision
    // leaves out the caller, whether it is met in a list or named by its id. SELECTOR_SELF finds
    // nothing in collision_point, yet position_meeting tests the caller with it. For
    // instance_place at (45, 45) the parent's box would be 45 to 60 and meets the child. The line
    // at y 205 runs through the other's box.
    const Case cases[] = {
        {"position of all", Command_InstancePosition(55, 55, SELECTOR_ALL), 100002},
        {"position of the other object", Command_InstancePosition(55, 55, kOtherObject), INSTANCE_NOONE},
        {"collision_point of self finds nothing",
         Command_Collision(CollisionShape::Point, parent, 12, 12, 12, 12, SELECTOR_SELF, true, false), INSTANCE_NOONE},
        {"position_meeting of self tests the caller", Command_PositionMeeting(parent, child, 12, 12, SELECTOR_SELF), 1},
        {"position_meeting of other", Command_PositionMeeting(parent, child, 12, 12, SELECTOR_OTHER), 0},
        {"position_meeting of other at its place", Command_PositionMeeting(parent, child, 52, 52, SELECTOR_OTHER), 1},
        {"collision_point notme in the list",
         Command_Collision(CollisionShape::Point, parent, 12, 12, 12, 12, SELECTOR_ALL, true, true), INSTANCE_NOONE},
        {"collision_point notme through its own id",
         Command_Collision(CollisionShape::Point, parent, 12, 12, 12, 12, 100001, true, true), INSTANCE_NOONE},
        {"collision_point of an id",
         Command_Collision(CollisionShape::Point, child, 12, 12, 12, 12, 100001, true, true), 100001},
        {"collision_rectangle",
         Command_Collision(CollisionShape::Rectangle, nullptr, 0, 0, 60, 60, kChildObject, false, false), 100002},
        {"collision_ellipse misses the corner",
         Command_Collision(CollisionShape::Ellipse, nullptr, 0, 0, 20, 20, kOtherObject, false, false), INSTANCE_NOONE},
        {"collision_line across",
         Command_Collision(CollisionShape::Line, nullptr, 0, 205, 400, 205, SELECTOR_ALL, false, false), 100003},
        {"instance_place", Command_InstancePlace(parent, 45, 45, SELECTOR_ALL), 100002},
        {"instance_place never meets the caller", Command_InstancePlace(parent, 10, 10, SELECTOR_ALL), INSTANCE_NOONE},
        {"position_empty", Command_PositionEmpty(100, 100), 1},
        {"position_empty on an instance", Command_PositionEmpty(201, 201), 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
    // The table above has already made its calls by now, including the two instance_place calls
    // that try the parent elsewhere.
    EXPECT_EQ(parent->x, 10.0f);  // put back after instance_place
}

TEST_F(GameCommandsTest, PositionDestroyAndChange) {
    Command_PositionDestroy(205, 205);
    // Destroying just marks the instance. It can still be found by its id until the pending
    // changes are applied, which is why Find doesn't return null here.
    EXPECT_TRUE(Find(100003)->markedForDeletion);
    EXPECT_FALSE(Find(100001)->markedForDeletion);
    Command_PositionChange(12, 12, kOtherObject, false);
    // The point (12, 12) lies in the parent's box alone, so the child keeps its object. The new
    // object number can be read without applying the pending changes.
    EXPECT_EQ(Find(100001)->objectIndex, kOtherObject);
    EXPECT_EQ(Find(100002)->objectIndex, kChildObject);
}

TEST_F(GameCommandsTest, CopyTakesEverythingButTheId) {
    CInstance* parent = Find(100001);
    // Values that differ from a fresh instance's, so that a copy made from the object instead of
    // from the instance would fail the comparisons.
    parent->SetDepth(7.0f);
    parent->speed = 3.0f;
    const int32_t id = Command_InstanceCopy(parent, true);
    CInstance* copy = Find(id);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(id, 100001);
    EXPECT_EQ(copy->x, parent->x);
    EXPECT_EQ(copy->speed, 3.0f);
    EXPECT_EQ(copy->depth, 7.0f);
    EXPECT_TRUE(copy->created);
    // The create event runs for the copy and not again for the original.
    EXPECT_EQ(Routines::Selves(kParentCreateRoutine), std::vector<int32_t>{id});
    // The original must still be the instance found under its own id, so the copy hasn't taken its
    // place in the lookup.
    EXPECT_EQ(Find(100001), parent);
}

// The region (0, 0)..(100, 100): the parent (10..25) and the child (50..65) touch
// it, the other (200..215) lies outside.
TEST_F(GameCommandsTest, DeactivateRegionInsideAndOutside) {
    struct Case {
        bool inside;
        bool notMe;
        std::vector<int32_t> deactivated;
    };
    // Touching the region is enough to be inside. The second row spares the caller, 100001,
    // through notMe. Outside means that no part of the box touches the region, which leaves
    // 100003.
    const Case cases[] = {
        {true, false, {100001, 100002}},
        {true, true, {100002}},
        {false, false, {100003}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inside ? "inside" : "outside");
        // Looked up anew in each pass, as the pass before has moved instances between the lists.
        CInstance* parent = Find(100001);
        Command_DeactivateRegion(parent, 0, 0, 100, 100, c.inside, c.notMe);
        // The command only flags the instances. They reach the deactivated list, which is read
        // next, when the changes are applied.
        ApplyPendingChanges();
        std::vector<int32_t> deactivated;
        for (CInstance* i = RunVars.Room->deactivatedInstances.first; i != nullptr; i = i->next)
            deactivated.push_back(i->id);
        // The order within the list isn't part of the expectation, so both sides are compared in
        // ascending order.
        std::sort(deactivated.begin(), deactivated.end());
        EXPECT_EQ(deactivated, c.deactivated);
        EXPECT_EQ(Command_InstanceNumber(nullptr, nullptr, SELECTOR_ALL),
                  3 - static_cast<int32_t>(c.deactivated.size()));
        // Brings back what the pass put away. The rows share one room, so without this the next
        // one would start with fewer than three instances.
        Command_ActivateAll();
        ApplyPendingChanges();
        EXPECT_EQ(RunVars.Room->deactivatedInstances.count, 0);
    }
}

TEST_F(GameCommandsTest, DeactivateAndActivateObjects) {
    CInstance* parent = Find(100001);
    CInstance* other = Find(100003);
    Command_DeactivateObject(parent, other, kParentObject);
    // The flag is set at once and on the descendant too. Find still returns deactivated instances,
    // so the flag can be read through it.
    EXPECT_TRUE(Find(100001)->deactivated);
    EXPECT_TRUE(Find(100002)->deactivated);
    EXPECT_FALSE(other->deactivated);
    ApplyPendingChanges();
    EXPECT_FALSE(Direct_InstanceExists(nullptr, nullptr, kChildObject));
    // Activated during the stage: exists before the lists change.
    Command_ActivateObject(parent, other, 100002);
    EXPECT_TRUE(Direct_InstanceExists(nullptr, nullptr, kChildObject));
    // Spares the caller, 100003. The child, activated just above, is put away again in the same
    // stage, which leaves one active instance.
    Command_DeactivateAll(other, true);
    EXPECT_FALSE(other->deactivated);
    ApplyPendingChanges();
    EXPECT_EQ(RunVars.Room->activeInstances.count, 1);
    // The parent's box of 10 to 25 meets this region and the child's of 50 to 65 doesn't, so the
    // count goes from 1 to 2.
    Command_ActivateRegion(0, 0, 30, 30, true);
    ApplyPendingChanges();
    EXPECT_EQ(RunVars.Room->activeInstances.count, 2);
    EXPECT_FALSE(Find(100001)->deactivated);
}

TEST_F(GameCommandsTest, RoomCommands) {
    EXPECT_EQ(Command_RoomNext(0), 1);
    EXPECT_EQ(Command_RoomNext(2), -1);
    EXPECT_EQ(Command_RoomPrevious(0), -1);
    EXPECT_EQ(Command_RoomPrevious(2), 1);
    // Room 9 isn't in the order, so it has no neighbour. The result is the same -1 as at either
    // end.
    EXPECT_EQ(Command_RoomPrevious(9), -1);
    Command_RoomGotoNext();
    // A goto only notes the room. RoomIndex changes when the next frame carries it out.
    EXPECT_EQ(RunFlags.PendingRoom(), 1);
    Frames(1);
    EXPECT_EQ(RunVars.RoomIndex, 1);
    Command_RoomRestart();
    // Restarting asks for the current room, which is 1 after the frame above.
    EXPECT_EQ(RunFlags.PendingRoom(), 1);
    // Withdraws the request, so that the value checked next can only come from the game restart.
    Run_ClearPendingRoom();
    Command_GameRestart();
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_RESTART);
    Command_GameEnd();
    // The request to end replaces the restart that was still pending.
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_END_GAME);
}

TEST_F(GameCommandsTest, MovingPastEitherEndOfTheOrderEndsTheRun) {
    struct Case {
        void (*command)();
        int32_t room;
        const char* message;
    };
    const Case cases[] = {
        {Command_RoomGotoNext, 2, "Moving to next room after the last room."},
        {Command_RoomGotoPrevious, 0, "Moving to previous room before the first room."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // A new capture for each row, so the message of one can't satisfy the check of the next.
        ErrorCapture errors;
        // Sets the room number directly to stand at an end of the order, without running a room
        // change.
        RunVars.RoomIndex = c.room;
        c.command();
        EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_ABORT);
        EXPECT_NE(errors.Text().find(c.message), std::string::npos);
    }
    RunVars.RoomIndex = 0;
    ErrorCapture errors;
    // The image has rooms 0 to 2, so 17 names none of them.
    Command_RoomGoto(17);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_ABORT);
    EXPECT_NE(errors.Text().find("Unexisting room number: 17"), std::string::npos);
}

}  // namespace
