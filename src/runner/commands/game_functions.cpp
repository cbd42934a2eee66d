// The builtins of the "Game.." family: argument conversion around the commands.
#include "runner/commands/game_functions.h"

#include "core/registry/builtin_registry.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "runner/commands/collision_commands.h"
#include "runner/commands/instance_commands.h"
#include "runner/commands/motion_builtins.h"
#include "runner/session/game_save.h"
#include "runner/session/room_commands.h"

namespace {

using Args = ScriptValue*;

// Numbers go back to the script as reals, so an int32_t id or count widens to double without loss
// and INSTANCE_NOONE arrives as -4.
void SetReal(ScriptValue& result, double value) { ScriptValue_SetReal(&result, value); }
// Truth values are stored as the reals 1 and 0, through the same setter as numbers.
void SetBool(ScriptValue& result, bool value) { ScriptValue_SetReal(&result, value ? 1.0 : 0.0); }

// ---- Collisions ----

void CollisionQuery(ScriptValue& result, CInstance* self, CollisionShape shape, int32_t argc, Args args) {
    // Point: x, y, selector, precise, notme; the others: x1, y1, x2, y2, selector, precise, notme.
    const int32_t corners = shape == CollisionShape::Point ? 2 : 4;
    // Needs 5 arguments for a point and 7 for the other shapes, the counts their table rows give.
    // A shorter call returns before any argument is read and leaves the result as it came in; the
    // other handlers that check argc do the same.
    if (argc < corners + 3) return;
    const float x1 = ZQGF(args, 0);
    const float y1 = ZQGF(args, 1);
    // For a point, index 2 already holds the selector, so the second corner repeats the first
    // instead of being read from the arguments.
    const float x2 = corners == 4 ? ZQGF(args, 2) : x1;
    const float y2 = corners == 4 ? ZQGF(args, 3) : y1;
    // The selector follows the coordinates, so corners is also its index: the last three arguments
    // are 2, 3, 4 for a point and 4, 5, 6 otherwise.
    SetReal(result, Command_Collision(shape, self, x1, y1, x2, y2, ZQGI32(args, corners), ZQGB(args, corners + 1),
                                      ZQGB(args, corners + 2)));
}

void F_CollisionPoint(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    CollisionQuery(result, self, CollisionShape::Point, argc, args);
}
void F_CollisionRectangle(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    CollisionQuery(result, self, CollisionShape::Rectangle, argc, args);
}
// The two corners are those of the box around the ellipse, not a centre and radii.
void F_CollisionEllipse(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    CollisionQuery(result, self, CollisionShape::Ellipse, argc, args);
}
// The two coordinate pairs are the ends of the segment.
void F_CollisionLine(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    CollisionQuery(result, self, CollisionShape::Line, argc, args);
}
// Takes x, y, radius, selector, precise, notme, one fewer than a rectangle, so it can't go through
// CollisionQuery and checks its own count.
void F_CollisionCircle(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 6) return;
    const float x = ZQGF(args, 0);
    const float y = ZQGF(args, 1);
    const float r = ZQGF(args, 2);
    // The circle becomes the ellipse inscribed in its bounding square: x 100, y 50, r 20 gives
    // (80, 30)..(120, 70).
    SetReal(result, Command_Collision(CollisionShape::Ellipse, self, x - r, y - r, x + r, y + r, ZQGI32(args, 3),
                                      ZQGB(args, 4), ZQGB(args, 5)));
}

// ---- Instances ----

void F_InstanceFind(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    SetReal(result, Command_InstanceFind(ZQGI32(args, 0), ZQGI32(args, 1)));
}
// Hands on both self and other along with the selector, as do instance_number, position_meeting
// and the object forms of activation and deactivation.
void F_InstanceExists(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 1) return;
    SetBool(result, Direct_InstanceExists(self, other, ZQGI32(args, 0)));
}
void F_InstanceNumber(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 1) return;
    SetReal(result, Command_InstanceNumber(self, other, ZQGI32(args, 0)));
}
void F_InstancePosition(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 3) return;
    SetReal(result, Command_InstancePosition(ZQGF(args, 0), ZQGF(args, 1), ZQGI32(args, 2)));
}
void F_InstanceNearest(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 3) return;
    // Nearest and furthest share one command; the last argument picks which, false here and true
    // in F_InstanceFurthest.
    SetReal(result, Command_InstanceNearest(ZQGF(args, 0), ZQGF(args, 1), ZQGI32(args, 2), false));
}
void F_InstanceFurthest(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 3) return;
    SetReal(result, Command_InstanceNearest(ZQGF(args, 0), ZQGF(args, 1), ZQGI32(args, 2), true));
}
// Works for the calling instance, so self is passed on; instance_position takes the same three
// arguments without it.
void F_InstancePlace(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 3) return;
    SetReal(result, Command_InstancePlace(self, ZQGF(args, 0), ZQGF(args, 1), ZQGI32(args, 2)));
}
void F_InstanceCreate(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 3) return;
    SetReal(result, Command_InstanceCreate(ZQGF(args, 0), ZQGF(args, 1), ZQGI32(args, 2)));
}
// Copies the calling instance; the script supplies only the flag, and the command's return value
// is handed back as a real.
void F_InstanceCopy(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    SetReal(result, Command_InstanceCopy(self, ZQGB(args, 0)));
}
// Acts on self and gives no value: the result parameter is unnamed, so the script sees whatever
// the caller put there beforehand.
void F_InstanceChange(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    Command_InstanceChange(self, ZQGI32(args, 0), ZQGB(args, 1));
}
// Acts on self alone and reads no arguments, so there is no count to check.
void F_InstanceDestroy(ScriptValue&, CInstance* self, CInstance*, int32_t, Args) { Command_InstanceDestroy(self); }
void F_InstanceSprite(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    Command_SetSprite(self, ZQGI32(args, 0));
}
// Asks about a bare position, with neither a selector nor the calling instance.
void F_PositionEmpty(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    SetBool(result, Command_PositionEmpty(ZQGF(args, 0), ZQGF(args, 1)));
}
void F_PositionMeeting(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 3) return;
    SetBool(result, Command_PositionMeeting(self, other, ZQGF(args, 0), ZQGF(args, 1), ZQGI32(args, 2)));
}
// Takes only a position; unlike instance_destroy, the calling instance plays no part in the call.
void F_PositionDestroy(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 2) return;
    Command_PositionDestroy(ZQGF(args, 0), ZQGF(args, 1));
}
// Arguments are x, y, an integer and a flag; the last two come in the same order as those of
// instance_change.
void F_PositionChange(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 4) return;
    Command_PositionChange(ZQGF(args, 0), ZQGF(args, 1), ZQGI32(args, 2), ZQGB(args, 3));
}

// ---- Activation ----

void F_DeactivateAll(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    Command_DeactivateAll(self, ZQGB(args, 0));
}
void F_DeactivateObject(ScriptValue&, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 1) return;
    Command_DeactivateObject(self, other, ZQGI32(args, 0));
}
void F_DeactivateRegion(ScriptValue&, CInstance* self, CInstance*, int32_t argc, Args args) {
    if (argc < 6) return;
    // Four coordinates followed by two flags. Activation of a region has only the first of these
    // flags, hence its 5 arguments against 6 here.
    Command_DeactivateRegion(self, ZQGF(args, 0), ZQGF(args, 1), ZQGF(args, 2), ZQGF(args, 3), ZQGB(args, 4),
                             ZQGB(args, 5));
}
void F_ActivateAll(ScriptValue&, CInstance*, CInstance*, int32_t, Args) { Command_ActivateAll(); }
void F_ActivateObject(ScriptValue&, CInstance* self, CInstance* other, int32_t argc, Args args) {
    if (argc < 1) return;
    Command_ActivateObject(self, other, ZQGI32(args, 0));
}
void F_ActivateRegion(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 5) return;
    // The coordinates are passed in script order, with no normalising at this level.
    Command_ActivateRegion(ZQGF(args, 0), ZQGF(args, 1), ZQGF(args, 2), ZQGF(args, 3), ZQGB(args, 4));
}

// ---- Rooms and the game ----

void F_RoomGoto(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    Command_RoomGoto(ZQGI32(args, 0));
}
void F_RoomGotoPrevious(ScriptValue&, CInstance*, CInstance*, int32_t, Args) { Command_RoomGotoPrevious(); }
void F_RoomGotoNext(ScriptValue&, CInstance*, CInstance*, int32_t, Args) { Command_RoomGotoNext(); }
// Unlike room_goto_previous, this takes a room number and returns a number; it does not call the
// command that changes room.
void F_RoomPrevious(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    SetReal(result, Command_RoomPrevious(ZQGI32(args, 0)));
}
void F_RoomNext(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    SetReal(result, Command_RoomNext(ZQGI32(args, 0)));
}
void F_RoomRestart(ScriptValue&, CInstance*, CInstance*, int32_t, Args) { Command_RoomRestart(); }
void F_GameEnd(ScriptValue&, CInstance*, CInstance*, int32_t, Args) { Command_GameEnd(); }
void F_GameRestart(ScriptValue&, CInstance*, CInstance*, int32_t, Args) { Command_GameRestart(); }

// The argument is read as a string and no result is set, so a script can't tell from the return
// value how the load went.
void F_GameLoad(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    Command_GameLoad(ZQGS(args, 0));
}
void F_GameSave(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    Command_GameSave(ZQGS(args, 0));
}
// The buffer forms take an integer instead of a string and, unlike game_save and game_load, report
// a truth value.
void F_GameSaveBuffer(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    SetBool(result, Command_GameSaveBuffer(ZQGI32(args, 0)));
}
void F_GameLoadBuffer(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    // The load is passed to the queue of the game save code, and the result is what the queueing
    // call returned.
    SetBool(result, GameLoad_Queue(ZQGI32(args, 0)));
}

// Room transitions are not supported.
void F_TransitionDefine(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, -1.0); }
// Neither transition stub reads its arguments, so there is no count check, and both give -1
// whatever is passed.
void F_TransitionExists(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) { SetReal(result, -1.0); }

// The duration is converted to a 32-bit integer, so a script can't pass a fraction through to the
// command.
void F_Sleep(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc < 1) return;
    Command_Sleep(ZQGI32(args, 0));
}

// ---- Geometry ----

void F_PointInRectangle(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc < 6) return;
    SetReal(result, Geometry_PointInRectangle(ZQGF(a, 0), ZQGF(a, 1), ZQGF(a, 2), ZQGF(a, 3), ZQGF(a, 4), ZQGF(a, 5)));
}
// Eight arguments: the point, then the three corners, of which the first is the origin of the u
// and v axes.
void F_PointInTriangle(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc < 8) return;
    SetReal(result, Geometry_PointInTriangle(ZQGF(a, 0), ZQGF(a, 1), ZQGF(a, 2), ZQGF(a, 3), ZQGF(a, 4), ZQGF(a, 5),
                                             ZQGF(a, 6), ZQGF(a, 7)));
}
// Five arguments: the point, the centre and the radius.
void F_PointInCircle(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc < 5) return;
    SetReal(result, Geometry_PointInCircle(ZQGF(a, 0), ZQGF(a, 1), ZQGF(a, 2), ZQGF(a, 3), ZQGF(a, 4)));
}
void F_RectangleInRectangle(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc < 8) return;
    // The source comes first and the destination second, and the order matters: a small rectangle
    // in a large one gives 1, the same pair swapped gives 2. SetReal is used because SetBool would
    // turn that 2 into 1.
    SetReal(result, Geometry_RectangleInRectangle(ZQGF(a, 0), ZQGF(a, 1), ZQGF(a, 2), ZQGF(a, 3), ZQGF(a, 4),
                                                  ZQGF(a, 5), ZQGF(a, 6), ZQGF(a, 7)));
}
// Ten arguments: two opposite corners of the rectangle, then the three corners of the triangle.
// The answer is again 0, 1 or 2.
void F_RectangleInTriangle(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc < 10) return;
    SetReal(result, Geometry_RectangleInTriangle(ZQGF(a, 0), ZQGF(a, 1), ZQGF(a, 2), ZQGF(a, 3), ZQGF(a, 4), ZQGF(a, 5),
                                                 ZQGF(a, 6), ZQGF(a, 7), ZQGF(a, 8), ZQGF(a, 9)));
}
// Seven arguments: two opposite corners, the centre and the radius, with 0, 1 or 2 as the answer.
void F_RectangleInCircle(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args a) {
    if (argc < 7) return;
    SetReal(result, Geometry_RectangleInCircle(ZQGF(a, 0), ZQGF(a, 1), ZQGF(a, 2), ZQGF(a, 3), ZQGF(a, 4), ZQGF(a, 5),
                                               ZQGF(a, 6)));
}

}  // namespace

// Makes one table row, with the script name spelled from the name token. The row ends in its own
// comma, so the lists below can stand directly beside a written row with no separator.
#define VELMOR_MOTION_ROW(name, function, count) {#name, function, count},

// Each row holds the script name, the handler and the argument count. For the rows written out
// here from collision_point on, the count equals the least argc the handler accepts, apart from
// the transition stubs, which check nothing. Change both together: a row count below the handler's
// check would let a call return with no result set.
const BuiltinFunctionDef kGameFunctions[] = {
    VELMOR_MOTION_FUNCTIONS_BEFORE_BOUNCE_SOLID(VELMOR_MOTION_ROW){"move_bounce_solid", F_MoveBounce, 1},
    VELMOR_MOTION_FUNCTIONS_AFTER_BOUNCE_SOLID(VELMOR_MOTION_ROW){"collision_point", F_CollisionPoint, 5},
    {"collision_rectangle", F_CollisionRectangle, 7},
    {"collision_circle", F_CollisionCircle, 6},
    {"collision_ellipse", F_CollisionEllipse, 7},
    {"collision_line", F_CollisionLine, 7},
    {"instance_find", F_InstanceFind, 2},
    {"instance_exists", F_InstanceExists, 1},
    {"instance_number", F_InstanceNumber, 1},
    {"instance_position", F_InstancePosition, 3},
    {"instance_nearest", F_InstanceNearest, 3},
    {"instance_furthest", F_InstanceFurthest, 3},
    {"instance_place", F_InstancePlace, 3},
    {"instance_create", F_InstanceCreate, 3},
    {"instance_copy", F_InstanceCopy, 1},
    {"instance_change", F_InstanceChange, 2},
    {"instance_destroy", F_InstanceDestroy, 0},
    {"instance_sprite", F_InstanceSprite, 1},
    {"position_empty", F_PositionEmpty, 2},
    {"position_meeting", F_PositionMeeting, 3},
    {"position_destroy", F_PositionDestroy, 2},
    {"position_change", F_PositionChange, 4},
    {"instance_deactivate_all", F_DeactivateAll, 1},
    {"instance_deactivate_object", F_DeactivateObject, 1},
    {"instance_deactivate_region", F_DeactivateRegion, 6},
    {"instance_activate_all", F_ActivateAll, 0},
    {"instance_activate_object", F_ActivateObject, 1},
    {"instance_activate_region", F_ActivateRegion, 5},
    {"room_goto", F_RoomGoto, 1},
    {"room_goto_previous", F_RoomGotoPrevious, 0},
    {"room_goto_next", F_RoomGotoNext, 0},
    {"room_previous", F_RoomPrevious, 1},
    {"room_next", F_RoomNext, 1},
    {"room_restart", F_RoomRestart, 0},
    {"game_end", F_GameEnd, 0},
    {"game_restart", F_GameRestart, 0},
    {"game_load", F_GameLoad, 1},
    {"game_save", F_GameSave, 1},
    {"game_save_buffer", F_GameSaveBuffer, 1},
    {"game_load_buffer", F_GameLoadBuffer, 1},
    {"transition_define", F_TransitionDefine, 2},
    {"transition_exists", F_TransitionExists, 1},
    {"sleep", F_Sleep, 1},
    {"point_in_rectangle", F_PointInRectangle, 6},
    {"point_in_triangle", F_PointInTriangle, 8},
    {"point_in_circle", F_PointInCircle, 5},
    {"rectangle_in_rectangle", F_RectangleInRectangle, 8},
    {"rectangle_in_triangle", F_RectangleInTriangle, 10},
    {"rectangle_in_circle", F_RectangleInCircle, 7},
};
// Computed from the array, so adding or removing a row needs no change here.
const int32_t kGameFunctionCount = static_cast<int32_t>(sizeof kGameFunctions / sizeof kGameFunctions[0]);

#undef VELMOR_MOTION_ROW

// Installed as the registrar of the Game family by Runner_InstallBuiltinFamilies, so these names
// exist only once that family is registered. The table has static storage, so the pointer handed
// over stays valid for the whole run.
void RegisterGameFunctions() { Function_AddTable(BuiltinFunctionTable{kGameFunctions, kGameFunctionCount}); }
