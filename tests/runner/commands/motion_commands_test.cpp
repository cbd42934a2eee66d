// The motion commands in a running room: free places, contact and outside moves,
// bounces, wraps, snapping, distances, the linear and potential-field steps and
// the paths they plan, through the commands and their builtins.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/common.h"
#include "core/registry/variable_registry.h"
#include "room_test_support.h"
#include "runner/commands/instance_commands.h"
#include "runner/commands/motion_builtins.h"
#include "runner/commands/motion_commands.h"
#include "runner/commands/motion_grid.h"
#include "runner/run_state.h"
#include "runner/world/path.h"
#include "support/error_capture.h"

namespace {

using roomtest::RoomWorld;
using Point = std::pair<float, float>;

// Positions in the list given to ObjectChunk in SetUp. The solid flag set there for the wall is
// what separates the commands that heed only solid instances from those that heed any.
constexpr int32_t kMover = 0;
constexpr int32_t kWall = 1;   // solid
constexpr int32_t kBlock = 2;  // not solid
constexpr int32_t kRoomWidth = 400;
constexpr int32_t kRoomHeight = 300;

// Starts one empty room of 400 x 300 with three objects: a mover, a solid wall and a block that
// isn't solid. Each test places the instances it needs through Make, Mover and Walls.
class MotionCommandsTest : public RoomWorld {
protected:
    void SetUp() override {
        Error_SetLastText(nullptr);  // an error text an earlier test left goes before counting
        RoomWorld::SetUp();
        dataimage::GameImageDesc d = Image();
        d.header.roomOrder = {0};
        dataimage::ObjectDesc mover;
        mover.name = "obj_mover";
        dataimage::ObjectDesc wall;
        wall.name = "obj_wall";
        wall.solid = true;
        dataimage::ObjectDesc block;
        block.name = "obj_block";
        d.customChunks.push_back(dataimage::ObjectChunk({mover, wall, block}, d.header.version));
        dataimage::RoomDesc room;
        room.name = "rm_motion";
        room.width = kRoomWidth;
        room.height = kRoomHeight;
        d.customChunks.push_back(dataimage::RoomChunk({room}));
        ASSERT_TRUE(Load(d)) << GameData_LastError();
        // Made after loading and before the room starts. The objects name no sprite, so Make has
        // to set one of these on each instance.
        square16_ = NewSprite(16);
        square8_ = NewSprite(8);
        Start(0);
        // The potential settings are shared by all instances rather than kept in the room, and one
        // test below changes them. Resetting them here keeps the order of the tests from
        // mattering.
        MP_ResetPotentialSettings();
    }
    void TearDown() override {
        Error_SetLastText(nullptr);
        RoomWorld::TearDown();
    }

    // A size x size sprite whose whole image is its box, origin at its corner.
    static int32_t NewSprite(int32_t size) {
        const int32_t index = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(index);
        s->frameCount = 1;
        s->width = s->height = size;
        // The edges are inclusive, so a sprite of 16 has a box from 0 to 15.
        s->bboxRight = s->bboxBottom = size - 1;
        return index;
    }
    // Creates through the same command a game uses, so the instance is entered in the room's
    // lists, and then gives it a sprite, without which it would have no box to collide with.
    CInstance* Make(int32_t object, float x, float y, int32_t sprite) {
        CInstance* instance = Instance_Find(Command_InstanceCreate(x, y, object));
        EXPECT_NE(instance, nullptr);
        instance->SetSpriteIndex(sprite);
        return instance;
    }
    // A default argument can't name a non-static member, so -1 stands for the 16 pixel sprite.
    CInstance* Mover(float x, float y, int32_t sprite = -1) {
        return Make(kMover, x, y, sprite < 0 ? square16_ : sprite);
    }
    void Walls(const std::vector<Point>& at) {
        for (const Point& p : at) Make(kWall, p.first, p.second, square16_);
    }

    // Calls a builtin with real arguments; the result starts as -99.
    static double Call(void (*function)(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*), CInstance* self,
                       std::vector<double> values) {
        // Sized once and not grown afterwards, because the builtin receives a bare pointer to the
        // elements.
        std::vector<ScriptValue> args(values.size());
        for (size_t i = 0; i < values.size(); ++i) ScriptValue_SetReal(&args[i], values[i]);
        ScriptValue result{};
        // A value that none of the builtins under test returns, so a caller can tell a result that
        // was never written from a real 0 or 1.
        ScriptValue_SetReal(&result, -99.0);
        // The other instance is always null here, so a builtin called this way finds nothing
        // through SELECTOR_OTHER.
        function(result, self, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result.real;
    }

    int32_t square16_ = -1;
    int32_t square8_ = -1;
};

TEST_F(MotionCommandsTest, MotionCases) {
    using Builtin = void (*)(ScriptValue&, CInstance*, CInstance*, int32_t, ScriptValue*);
    // Must stay equal to the value Call puts into the result beforehand.
    constexpr double kNone = -99.0;  // no result written
    // One row sets up a room, calls one builtin and states the mover's place and speed afterwards,
    // also where nothing should change.
    struct Case {
        const char* what;
        // Where the mover's top left corner starts. The contact rows start in line with the wall:
        // from (0, 100) in direction 0 the last free x is 84, as 84 + 15 is 99 and the wall begins
        // at 100. Starting at 95 the box already overlaps the wall, and contact_solid then stays
        // put.
        Point start;
        // Positive vspeed points down while angles run counterclockwise, so direction 90 is up.
        // That is why motion_add with 90 and 1 turns (1, 0) into (1, -1).
        Point speed;  // hspeed, vspeed
        // Solid instances of 16 x 16. A bounce tries the axes separately: at (84, 100) with speed
        // (4, 2) the step to x 88 would reach 103 and hit the wall, while the step in y is free,
        // so only hspeed turns. At the corner either axis alone is free and just the two together
        // hit, so both turn.
        std::vector<Point> walls;
        // Instances that aren't solid. The same block at x 50 is passed by move_contact_solid,
        // which goes on to 84, and stops move_contact_all at 34, as 34 + 15 is 49.
        std::vector<Point> blocks;
        Builtin builtin;
        // In the builtin's own order. For the contact moves these are direction and greatest
        // distance, where a value of 0 or less means the limit of 1000 steps.
        std::vector<double> args;
        // For wraps the room size plus twice the margin is added or taken off: 415 is past 400 +
        // 10, and 415 - 420 gives -5. Without a margin -1 becomes 399. Snapping takes the nearest
        // multiple, 37 to 32 for 16, and a snap size of 0 leaves that axis alone.
        Point end;
        Point endSpeed;
        // Distances run between box edges. The wall at (40, 150) is 25 to the right of the mover's
        // edge at 15 and 35 below its edge at 115, which makes about 43 and beats the gap of 85 to
        // the wall at (100, 100). The step builtins return 1 once the goal is within one step,
        // even if a wall keeps the mover from entering it, and 0 otherwise.
        double result;
    };
    const Case cases[] = {
        // The mover's box is x .. x + 15: at 84 it ends just before the wall at 100.
        {"move_contact_solid to a wall",
         {0, 100},
         {0, 0},
         {{100, 100}},
         {},
         F_MoveContactSolid,
         {0, -1},
         {84, 100},
         {0, 0},
         kNone},
        {"move_contact_solid at most maxdist",
         {0, 100},
         {0, 0},
         {{100, 100}},
         {},
         F_MoveContactSolid,
         {0, 10},
         {10, 100},
         {0, 0},
         kNone},
        {"move_contact_solid at most 1000 steps",
         {0, 100},
         {0, 0},
         {},
         {},
         F_MoveContactSolid,
         {0, 0},
         {1000, 100},
         {0, 0},
         kNone},
        {"move_contact_solid starting inside does not move",
         {95, 100},
         {0, 0},
         {{100, 100}},
         {},
         F_MoveContactSolid,
         {0, -1},
         {95, 100},
         {0, 0},
         kNone},
        {"move_contact_solid passes what is not solid",
         {0, 100},
         {0, 0},
         {{100, 100}},
         {{50, 100}},
         F_MoveContactSolid,
         {0, -1},
         {84, 100},
         {0, 0},
         kNone},
        {"move_contact_all stops at anything",
         {0, 100},
         {0, 0},
         {{100, 100}},
         {{50, 100}},
         F_MoveContactAll,
         {0, -1},
         {34, 100},
         {0, 0},
         kNone},
        {"move_contact upwards", {100, 200}, {0, 0}, {{100, 100}}, {}, F_MoveContact, {90}, {100, 116}, {0, 0}, kNone},
        {"move_contact from inside moves out",
         {100, 110},
         {0, 0},
         {{100, 100}},
         {},
         F_MoveContact,
         {270},
         {100, 116},
         {0, 0},
         kNone},
        {"move_outside_solid leftwards",
         {95, 100},
         {0, 0},
         {{100, 100}},
         {},
         F_MoveOutsideSolid,
         {180, -1},
         {84, 100},
         {0, 0},
         kNone},
        {"move_outside_all within maxdist",
         {95, 100},
         {0, 0},
         {{100, 100}},
         {},
         F_MoveOutsideAll,
         {180, 3},
         {92, 100},
         {0, 0},
         kNone},
        {"move_bounce on a vertical wall",
         {84, 100},
         {4, 2},
         {{100, 96}, {100, 112}},
         {},
         F_MoveBounce,
         {0},
         {84, 100},
         {-4, 2},
         kNone},
        {"move_bounce on a floor",
         {100, 84},
         {2, 4},
         {{96, 100}, {112, 100}},
         {},
         F_MoveBounce,
         {0},
         {100, 84},
         {2, -4},
         kNone},
        {"move_bounce into a corner", {84, 84}, {4, 4}, {{100, 100}}, {}, F_MoveBounce, {0}, {84, 84}, {-4, -4}, kNone},
        {"move_bounce_all on a block",
         {84, 100},
         {4, 0},
         {},
         {{100, 100}},
         F_MoveBounceAll,
         {0},
         {84, 100},
         {-4, 0},
         kNone},
        {"move_bounce ignores a block",
         {84, 100},
         {4, 0},
         {},
         {{100, 100}},
         F_MoveBounce,
         {0},
         {84, 100},
         {4, 0},
         kNone},
        {"move_wrap from -1", {-1, 50}, {0, 0}, {}, {}, F_MoveWrap, {1, 0, 0}, {399, 50}, {0, 0}, kNone},
        {"move_wrap past the right with a margin",
         {415, 50},
         {0, 0},
         {},
         {},
         F_MoveWrap,
         {1, 1, 10},
         {-5, 50},
         {0, 0},
         kNone},
        {"move_wrap vertically only", {-30, 301}, {0, 0}, {}, {}, F_MoveWrap, {0, 1, 0}, {-30, 1}, {0, 0}, kNone},
        {"move_snap", {37, 41}, {0, 0}, {}, {}, F_MoveSnap, {16, 0}, {32, 41}, {0, 0}, kNone},
        {"move_towards_point", {10, 10}, {0, 0}, {}, {}, F_MoveTowardsPoint, {10, 50, 3}, {10, 10}, {0, 3}, kNone},
        {"motion_set", {10, 10}, {0, 0}, {}, {}, F_MotionSet, {180, 2}, {10, 10}, {-2, 0}, kNone},
        {"motion_add", {10, 10}, {1, 0}, {}, {}, F_MotionAdd, {90, 1}, {10, 10}, {1, -1}, kNone},
        {"place_free beside a wall",
         {0, 0},
         {0, 0},
         {{100, 100}},
         {{0, 100}},
         F_PlaceFree,
         {84, 100},
         {0, 0},
         {0, 0},
         1},
        {"place_free on a wall", {0, 0}, {0, 0}, {{100, 100}}, {}, F_PlaceFree, {85, 100}, {0, 0}, {0, 0}, 0},
        {"place_free on a block", {0, 0}, {0, 0}, {}, {{100, 100}}, F_PlaceFree, {100, 100}, {0, 0}, {0, 0}, 1},
        {"place_empty on a block", {0, 0}, {0, 0}, {}, {{100, 100}}, F_PlaceEmpty, {100, 100}, {0, 0}, {0, 0}, 0},
        {"place_meeting a wall object",
         {0, 0},
         {0, 0},
         {{100, 100}},
         {},
         F_PlaceMeeting,
         {90, 90, kWall},
         {0, 0},
         {0, 0},
         1},
        {"place_snapped within 0.001",
         {32.0005f, 48},
         {0, 0},
         {},
         {},
         F_PlaceSnapped,
         {16, 16},
         {32.0005f, 48},
         {0, 0},
         1},
        {"place_snapped off by 0.01", {32.01f, 48}, {0, 0}, {}, {}, F_PlaceSnapped, {16, 16}, {32.01f, 48}, {0, 0}, 0},
        {"place_snapped off where not snapped",
         {32.01f, 48},
         {0, 0},
         {},
         {},
         F_PlaceSnapped,
         {0, 16},
         {32.01f, 48},
         {0, 0},
         1},
        {"distance_to_object(-1)",
         {0, 100},
         {0, 0},
         {{100, 100}},
         {},
         F_DistanceToObject,
         {-1},
         {0, 100},
         {0, 0},
         1000000},
        {"distance_to_object of the walls",
         {0, 100},
         {0, 0},
         {{100, 100}, {40, 150}},
         {},
         F_DistanceToObject,
         {kWall},
         {0, 100},
         {0, 0},
         std::sqrt(25.0 * 25.0 + 35.0 * 35.0)},
        {"distance_to_object of none",
         {0, 100},
         {0, 0},
         {},
         {},
         F_DistanceToObject,
         {kWall},
         {0, 100},
         {0, 0},
         1000000},
        {"distance_to_point", {10, 10}, {0, 0}, {}, {}, F_DistanceToPoint, {28, 29}, {10, 10}, {0, 0}, 5},
        {"distance_to_point inside", {10, 10}, {0, 0}, {}, {}, F_DistanceToPoint, {12, 20}, {10, 10}, {0, 0}, 0},
        {"mp_linear_step with the goal inside one step",
         {10, 10},
         {0, 0},
         {},
         {},
         F_MpLinearStep,
         {13, 10, 4, 0},
         {13, 10},
         {0, 0},
         1},
        {"mp_linear_step onto a wall within one step",
         {84, 100},
         {0, 0},
         {{100, 100}},
         {},
         F_MpLinearStep,
         {87, 100, 4, 0},
         {84, 100},
         {0, 0},
         1},
        {"mp_linear_step a step short", {10, 10}, {0, 0}, {}, {}, F_MpLinearStep, {10, 50, 4, 0}, {10, 14}, {0, 0}, 0},
        {"mp_linear_step blocked",
         {10, 84},
         {0, 0},
         {{10, 100}},
         {},
         F_MpLinearStep,
         {10, 200, 4, 0},
         {10, 84},
         {0, 0},
         0},
        {"mp_linear_step_object blocked by the object",
         {10, 84},
         {0, 0},
         {},
         {{10, 100}},
         F_MpLinearStepObject,
         {10, 200, 4, kBlock},
         {10, 84},
         {0, 0},
         0},
        {"mp_linear_step_object passes another object",
         {10, 84},
         {0, 0},
         {},
         {{10, 100}},
         F_MpLinearStepObject,
         {10, 200, 4, kWall},
         {10, 88},
         {0, 0},
         0},
        {"mp_potential_step with the goal inside one step",
         {10, 10},
         {0, 0},
         {},
         {},
         F_MpPotentialStep,
         {10, 13, 4, 0},
         {10, 13},
         {0, 0},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one room, so what the row before placed has to go first.
        DeleteAllInstances();
        CInstance* mover = Mover(c.start.first, c.start.second);
        Walls(c.walls);
        for (const Point& p : c.blocks) Make(kBlock, p.first, p.second, square16_);
        mover->SetHSpeed(c.speed.first);
        mover->SetVSpeed(c.speed.second);
        // A bounce may put the mover back at its previous place. Making that equal to the start
        // keeps such a return from showing up as a move.
        mover->xPrevious = mover->x;
        mover->yPrevious = mover->y;
        const double result = Call(c.builtin, mover, c.args);
        // Compared with a tolerance of a few float steps, since directions pass through sine and
        // cosine and needn't land on whole numbers exactly.
        EXPECT_FLOAT_EQ(mover->x, c.end.first);
        EXPECT_FLOAT_EQ(mover->y, c.end.second);
        EXPECT_FLOAT_EQ(mover->hSpeed, c.endSpeed.first);
        EXPECT_FLOAT_EQ(mover->vSpeed, c.endSpeed.second);
        EXPECT_NEAR(result, c.result, 1e-4);
    }
}

TEST_F(MotionCommandsTest, ABlockedBounceGoesBackToThePreviousPlace) {
    // At 90 the box ends at 105 and is already inside the walls at 100, unlike in the table above,
    // where the mover still stands free.
    CInstance* mover = Mover(90, 100);
    Walls({{100, 96}, {100, 112}});
    // The last free place: the box ends at 99, just before the walls. The bounce returns here
    // first and then reverses hspeed, while vspeed is kept because the way down is free.
    mover->xPrevious = 84;
    mover->yPrevious = 100;
    mover->SetHSpeed(4);
    mover->SetVSpeed(2);
    Command_MoveBounce(mover, false, false);
    EXPECT_EQ(mover->x, 84.0f);
    EXPECT_EQ(mover->hSpeed, -4.0f);
    EXPECT_EQ(mover->vSpeed, 2.0f);
}

// Unlike the plain bounce, which reverses whole axes, the precise one can give any angle. A floor
// hit at 300 degrees sends the mover off at 60, the mirror image about the horizontal.
TEST_F(MotionCommandsTest, APreciseBounceMirrorsTheDirectionAboutTheFreeAngles) {
    struct Case {
        const char* what;
        float direction;
        std::vector<Point> walls;
        float expected;
    };
    // A speed of 6 from (100, 100): the test points lie 6 pixels away.
    const Case cases[] = {
        {"nothing near: unchanged", 30, {}, 30},
        // A wall to the right blocks the angles within about 65 degrees of 0.
        {"head-on into a wall", 0, {{118, 76}, {118, 92}, {118, 108}}, 180},
        {"into a floor at 300 degrees", 300, {{70, 118}, {86, 118}, {102, 118}, {118, 118}}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeleteAllInstances();
        CInstance* mover = Mover(100, 100);
        Walls(c.walls);
        // Direction and speed are set instead of hspeed and vspeed, as the expectation is an
        // angle.
        mover->SetDirection(c.direction);
        mover->SetSpeed(6);
        Command_MoveBounce(mover, true, false);
        EXPECT_NEAR(mover->direction, c.expected, 1e-3);
        // The bounce changes just the direction, so the speed must still be 6.
        EXPECT_FLOAT_EQ(mover->speed, 6.0f);
    }
}

TEST_F(MotionCommandsTest, MoveRandomKeepsTheBoxInTheRoomAndFollowsTheSeed) {
    // Two obstacles, so that a random place can be taken and has to be tried again.
    Walls({{0, 0}, {200, 150}});
    CInstance* mover = Mover(50, 50);
    std::vector<Point> first;
    // Fixes the sequence of random numbers, which lets the second round below be compared with
    // this one place by place.
    Random_Seed(1234);
    for (int32_t i = 0; i < 40; ++i) {
        Command_MoveRandom(mover, 8, 0);
        first.emplace_back(mover->x, mover->y);
        EXPECT_GE(mover->x, 0.0f);
        // The box is 16 wide, so x may be at most 384 in a room of 400, and y likewise at most 284
        // in one of 300.
        EXPECT_LE(mover->x, static_cast<float>(kRoomWidth - 16));
        EXPECT_GE(mover->y, 0.0f);
        EXPECT_LE(mover->y, static_cast<float>(kRoomHeight - 16));
        // Only x is checked, because the snap size given for y is 0.
        EXPECT_EQ(std::fmod(mover->x, 8.0f), 0.0f);
        EXPECT_TRUE(Command_PlaceFree(mover, mover->x, mover->y));
    }
    Random_Seed(1234);
    // Put back to the start as well as the seed, so both rounds begin from the same state.
    mover->SetPosition(50, 50);
    for (const Point& p : first) {
        Command_MoveRandom(mover, 8, 0);
        // Compared exactly: the same seed must give the same places, including the attempts that
        // were thrown away.
        EXPECT_EQ(Point(mover->x, mover->y), p);
    }
    // A room with no free place: after 100 attempts the mover stays.
    for (CInstance* i = RunVars.Room->activeInstances.first; i != nullptr; i = i->next) {
        if (i->objectIndex == kWall) {
            // A scale of 40 makes a wall 640 pixels wide and high. The one at (0, 0) then covers
            // the whole room of 400 x 300.
            i->SetImageXScale(40.0f);
            i->SetImageYScale(40.0f);
        }
    }
    // An odd place that a random move would hardly hit by chance, so finding the mover here means
    // that it wasn't moved.
    mover->SetPosition(7, 9);
    Command_MoveRandom(mover, 0, 0);
    EXPECT_EQ(Point(mover->x, mover->y), Point(7, 9));
}

TEST_F(MotionCommandsTest, TheWrapActionWrapsWhatMovesOutBySpriteSize) {
    struct Case {
        // The speed decides whether the mover is leaving: at x -2 it is wrapped when moving left
        // but not when moving right, as it is then on its way in.
        Point start, speed;
        bool horizontal, vertical;
        // The shift is the room size plus the scaled sprite size, 400 + 32 across and 300 + 16
        // down. So -2 goes to 430, 400 goes to -32, 300 goes to -16 and -1 goes to 315.
        Point end;
    };
    // The mover is 16 x 16 with x scale 2: 32 wide, 16 high; the room 400 x 300.
    const Case cases[] = {
        {{-2, 50}, {-1, 0}, true, true, {430, 50}},   // leaving on the left
        {{400, 50}, {1, 0}, true, false, {-32, 50}},  // leaving on the right
        {{-2, 50}, {1, 0}, true, true, {-2, 50}},     // coming in: stays
        {{-2, 50}, {-1, 0}, false, true, {-2, 50}},   // not wrapped horizontally
        {{10, 300}, {0, 2}, true, true, {10, -16}},   // leaving at the bottom
        {{10, -1}, {0, -2}, false, true, {10, 315}},  // leaving at the top
    };
    for (const Case& c : cases) {
        DeleteAllInstances();
        CInstance* mover = Mover(c.start.first, c.start.second);
        // Makes the width differ from the height, so that using the unscaled size, or the size of
        // the wrong axis, gives a wrong end.
        mover->SetImageXScale(2.0f);
        mover->SetHSpeed(c.speed.first);
        mover->SetVSpeed(c.speed.second);
        Command_MoveWrap(mover, c.horizontal, c.vertical);
        EXPECT_EQ(Point(mover->x, mover->y), c.end) << c.start.first << "," << c.start.second;
    }
}

TEST_F(MotionCommandsTest, FreeTestsLeaveTheCallerAsItWas) {
    CInstance* mover = Mover(10, 10);
    Walls({{100, 100}});
    // Brings the box up to date first. If it were still dirty, the checks below couldn't tell
    // whether the test of the other place had left it that way.
    mover->RefreshCollisionBox();
    const int32_t left = mover->bboxLeft;
    // At (95, 95) the box would reach 110 and overlap the wall at 100.
    EXPECT_FALSE(Command_PlaceFree(mover, 95, 95));
    EXPECT_FALSE(mover->bboxDirty);
    EXPECT_EQ(mover->bboxLeft, left);
    EXPECT_EQ(Point(mover->x, mover->y), Point(10, 10));
    // Without a caller there is no box to test, and the answer is not free rather than a crash.
    EXPECT_FALSE(Command_PlaceFree(nullptr, 0, 0));
    EXPECT_EQ(Command_DistanceToObject(nullptr, nullptr, SELECTOR_ALL), MOTION_NO_DISTANCE);
    // The caller never blocks itself.
    mover->solid = true;
    // The tried box from 12 to 27 overlaps the mover's present one from 10 to 25, so it would
    // count as blocked if the mover weren't left out.
    EXPECT_TRUE(Command_PlaceFree(mover, 12, 12));
}

TEST_F(MotionCommandsTest, PotentialSettingsAreClampedAndPathsStartAndEnd) {
    struct Case {
        // Maximum rotation, rotation step, look-ahead and rotate on the spot, in that order. The
        // first three are raised to at least 1: -10 and 0.5 become 1, and so does NaN, which a
        // plain comparison with 1 wouldn't catch in either direction.
        std::vector<double> args;
        MotionPotentialSettings expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {1, 1, 1, false}},
        {{45, 5, 2, 1}, {45, 5, 2, true}},
        {{-10, 0.5, -4, 1}, {1, 1, 1, true}},
        {{std::nan(""), 3, 1, 0}, {1, 3, 1, false}},
    };
    for (const Case& c : cases) {
        // Called without an instance, as the settings belong to none.
        Call(F_MpPotentialSettings, nullptr, c.args);
        const MotionPotentialSettings& s = MP_PotentialSettings();
        EXPECT_EQ(s.maxRotation, c.expected.maxRotation);
        EXPECT_EQ(s.rotationStep, c.expected.rotationStep);
        EXPECT_EQ(s.ahead, c.expected.ahead);
        EXPECT_EQ(s.rotateOnSpot, c.expected.rotateOnSpot);
    }

    // A straight path that starts away from the mover, so an absolute start and a relative one
    // leave it in different places.
    const int32_t path = Path_AddNew();
    Path_Get(path)->AddPoint(100, 100, 100);
    Path_Get(path)->AddPoint(200, 100, 100);
    CInstance* mover = Mover(10, 20);
    Call(F_PathStart, mover, {static_cast<double>(path), 4, 1, 1});  // absolute: to the path's start
    EXPECT_EQ(mover->pathIndex, path);
    EXPECT_EQ(mover->pathSpeed, 4.0f);
    EXPECT_EQ(mover->pathEndAction, 1);
    EXPECT_EQ(Point(mover->x, mover->y), Point(100, 100));
    // An index of -1 means that the mover follows no path.
    Call(F_PathEnd, mover, {});
    EXPECT_EQ(mover->pathIndex, -1);
    // The absolute start moved the mover to (100, 100), so it is put back before the relative one.
    mover->SetPosition(10, 20);
    Call(F_PathStart, mover, {static_cast<double>(path), 2, 0, 0});  // relative: stays
    EXPECT_EQ(Point(mover->x, mover->y), Point(10, 20));
    EXPECT_EQ(Point(mover->pathXStart, mover->pathYStart), Point(10, 20));
}

TEST_F(MotionCommandsTest, PotentialStepsTurnAtMostTheMaximumRotation) {
    // A wall straight between the mover and its goal.
    std::vector<Point> wall;
    // Gives nine blocks at y 36 to 164, a closed column from 36 to 179 with no gap that the 8
    // pixel mover could slip through.
    for (float y = 36; y <= 164; y += 16) wall.emplace_back(160, y);
    Walls(wall);
    CInstance* mover = Mover(100, 100, square8_);
    mover->SetDirection(0);
    float previous = mover->direction;
    bool turned = false;
    for (int32_t step = 0; step < 40; ++step) {
        // The goal is 200 pixels away and 40 steps of 4 cover 160 at most, so no step can arrive
        // and each one returns false.
        EXPECT_FALSE(Command_MpPotentialStep(mover, nullptr, 300, 104, 4, SELECTOR_ALL, false));
        float turn = std::fabs(mover->direction - previous);
        // Directions wrap at 360. From 350 to 10 the plain difference is 340, but the turn is 20.
        if (turn > 180.0f) turn = 360.0f - turn;
        // 30 is the maximum rotation in the settings that SetUp restored. The small addition
        // allows for float rounding.
        EXPECT_LE(turn, 30.0f + 1e-3f) << "step " << step;
        turned = turned || turn > 0.0f;
        previous = mover->direction;
        EXPECT_TRUE(Command_PlaceFree(mover, mover->x, mover->y)) << "step " << step;
    }
    // Without this the limit on the turn would also hold for a mover that never turned.
    EXPECT_TRUE(turned);
}

// A small maze as 16 x 16 wall blocks; '#' a block, '.' free.
const char* const kMaze[] = {
    "#########################",  //
    "#.......................#",  //
    "#.......................#",  //
    "#.........#.............#",  //
    "#.........#.............#",  //
    "#.........#......#......#",  //
    "#.........#......#......#",  //
    "#.........#......#......#",  //
    "#.........#......#......#",  //
    "#................#......#",  //
    "#................#......#",  //
    "#.......................#",  //
    "#.......................#",  //
    "#########################",  //
};

TEST_F(MotionCommandsTest, APotentialPathThroughAMazeKeepsEveryPointFree) {
    std::vector<Point> blocks;
    for (int32_t row = 0; row < static_cast<int32_t>(std::size(kMaze)); ++row) {
        // Reads each row up to its terminating zero, so the rows may be of any length. Column and
        // row times 16 give the block's corner, as column 10 gives x 160.
        for (int32_t col = 0; kMaze[row][col] != '\0'; ++col) {
            if (kMaze[row][col] == '#') blocks.emplace_back(16.0f * static_cast<float>(col), 16.0f * row);
        }
    }
    Walls(blocks);
    // The start and the goal at (340, 100) have both inner walls between them, so a straight line
    // can't join them.
    CInstance* mover = Mover(40, 100, square8_);
    const int32_t path = Path_AddNew();
    EXPECT_EQ(Call(F_MpPotentialPath, mover, {static_cast<double>(path), 340, 100, 3, 6, 0}), 1.0);
    // The mover stays where it was.
    EXPECT_EQ(Point(mover->x, mover->y), Point(40, 100));
    const CPath* p = Path_Get(path);
    // Ends the test before points are read from a path that has none. A path that goes round a
    // wall needs at least one point besides its two ends.
    ASSERT_GE(p->GetPointCount(), 3);
    EXPECT_EQ(p->GetPoint(0).x, 40.0f);
    // The last point is the goal itself, not merely a place within one step of it.
    EXPECT_EQ(p->GetPoint(p->GetPointCount() - 1).x, 340.0f);
    EXPECT_FALSE(p->IsClosed());
    // It went round the first wall (rows 3 to 8 of column 10, y 48 to 143).
    bool detour = false;
    for (int32_t i = 0; i < p->GetPointCount(); ++i) {
        const float y = p->GetPoint(i).y;
        // The mover's box is 8 high, so it is above the wall once y + 8 is at most 48, and below
        // it from y 144 on. The straight line at y 100 would meet neither condition.
        detour = detour || y + 8.0f <= 48.0f || y >= 144.0f;
    }
    EXPECT_TRUE(detour);
    // Each point, with the mover's 8 x 8 box there, meets no block of the maze.
    for (int32_t i = 0; i < p->GetPointCount(); ++i) {
        const PathPoint at = p->GetPoint(i);
        // The box is taken from the rounded position, so a point at a fraction is tested at the
        // whole pixel it stands on.
        const double left = std::nearbyint(at.x);
        const double top = std::nearbyint(at.y);
        for (const Point& b : blocks) {
            // Both boxes have inclusive edges, hence 7 for the 8 pixel mover and 15 for the 16
            // pixel block.
            const bool meets =
                left <= b.first + 15 && left + 7 >= b.first && top <= b.second + 15 && top + 7 >= b.second;
            EXPECT_FALSE(meets) << "point " << i << " (" << at.x << "," << at.y << ") on the block at " << b.first
                                << "," << b.second;
        }
    }
    // Too short a factor fails at once; a missing path is reported.
    EXPECT_EQ(Call(F_MpPotentialPath, mover, {static_cast<double>(path), 340, 100, 3, 0.5, 0}), 0.0);
    ErrorCapture errors;
    // The result keeps the value Call put in, because the builtin reports the error without
    // writing one.
    EXPECT_EQ(Call(F_MpPotentialPath, mover, {77, 340, 100, 3, 4, 0}), -99.0);
    EXPECT_NE(errors.Text().find("Trying to assign to a non-existing path."), std::string::npos);
}

TEST_F(MotionCommandsTest, ALinearPathStopsAtTheFirstBlockedStep) {
    // The wall covers y 92 to 107, which the mover's box of 100 to 107 runs into when it goes
    // right. The way up at x 10 stays clear.
    Walls({{100, 92}});
    CInstance* mover = Mover(10, 100, square8_);
    // An angle that neither path runs in. Finding it unchanged afterwards shows that planning
    // doesn't steer the mover.
    mover->SetDirection(45);
    const int32_t path = Path_AddNew();
    // Straight to the goal when nothing is in the way.
    EXPECT_EQ(Call(F_MpLinearPath, mover, {static_cast<double>(path), 10, 40, 20, 0}), 1.0);
    // The same path is filled again further down, and p is then read once more. The three points
    // found there show that the earlier four were cleared.
    const CPath* p = Path_Get(path);
    const std::vector<Point> clear = {{10, 100}, {10, 80}, {10, 60}, {10, 40}};
    ASSERT_EQ(p->GetPointCount(), static_cast<int32_t>(clear.size()));
    for (int32_t i = 0; i < p->GetPointCount(); ++i) {
        EXPECT_EQ(Point(p->GetPoint(i).x, p->GetPoint(i).y), clear[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(mover->direction, 45.0f);
    // Into the wall: the points up to the block stay in the path.
    EXPECT_EQ(Call(F_MpLinearPath, mover, {static_cast<double>(path), 200, 100, 30, 0}), 0.0);
    // With steps of 30 the mover gets to x 10, 40 and 70. At 100 its box would be on the wall, so
    // 70 is the last point.
    ASSERT_EQ(p->GetPointCount(), 3);
    EXPECT_EQ(p->GetPoint(2).x, 70.0f);
    EXPECT_EQ(Point(mover->x, mover->y), Point(10, 100));
    EXPECT_EQ(mover->direction, 45.0f);
    EXPECT_EQ(Call(F_MpLinearPath, mover, {static_cast<double>(path), 200, 100, 0, 0}), 0.0);  // no step size
}

TEST_F(MotionCommandsTest, GridsTakeTheInstancesOfASelector) {
    Walls({{0, 0}, {40, 0}});
    Make(kBlock, 80, 0, square16_);
    CInstance* mover = Mover(120, 0);
    // One row of ten cells, each 20 x 20, starting at (0, 0).
    const int32_t grid = static_cast<int32_t>(Call(F_MpGridCreate, nullptr, {0, 0, 10, 1, 20, 20}));
    ASSERT_EQ(grid, 0);
    // Turns the row into text, '#' for a cell holding -1 and '.' for any other, so that a failure
    // shows the whole row at once.
    const auto forbidden = [&] {
        std::string cells;
        for (int32_t h = 0; h < 10; ++h) cells += MPGrid_Get(grid)->GetCell(h, 0) == -1 ? '#' : '.';
        return cells;
    };
    struct Case {
        int32_t selector;
        const char* cells;
    };
    // Cells of 20: the walls cover cells 0 and 2, the block 4, the mover 6.
    for (const Case& c : {Case{kWall, "#.#......."}, Case{kBlock, "....#....."}, Case{SELECTOR_SELF, "......#..."},
                          Case{SELECTOR_ALL, "#.#.#.#..."}, Case{SELECTOR_OTHER, ".........."},
                          Case{mover->id, "......#..."}, Case{55, ".........."}}) {
        // The selectors share one grid, and adding instances only marks cells, so the marks of the
        // selector before have to be cleared.
        Call(F_MpGridClearAll, nullptr, {static_cast<double>(grid)});
        // The mover is the caller, which makes SELECTOR_SELF mark cell 6, and SELECTOR_ALL
        // includes it too. Call passes no other instance, so SELECTOR_OTHER marks nothing.
        Call(F_MpGridAddInstances, mover, {static_cast<double>(grid), static_cast<double>(c.selector), 0});
        EXPECT_EQ(forbidden(), c.cells) << c.selector;
    }
    // There is no result to compare; the call has to get through the drawing and return.
    Call(F_MpGridDraw, nullptr, {static_cast<double>(grid)});  // through the 2D primitives
}

}  // namespace
