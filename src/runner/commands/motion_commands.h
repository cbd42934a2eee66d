// The motion commands of the game's code, acting on the calling instance: free
// position tests, snapping, moving until contact or out of contact, bouncing,
// wrapping, distances, and the linear and potential-field motion planning steps
// and the paths they build. The builtins (motion_builtins.cpp), the drag-and-drop
// actions and the compiled game's direct calls share these back ends.
//
// Directions are degrees, 0 to the right and 90 upwards on a screen whose y axis
// points down: a unit step in direction d is (cos d, -sin d), in single precision.
// A free-position test moves the caller to the tested place, tests, and puts it
// back exactly as it was (position and bounding box). A null caller does nothing;
// its tests answer false, its distances 1000000.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CPath;

// Distance answered for nothing to measure against.
constexpr float MOTION_NO_DISTANCE = 1000000.0f;

// No solid live instance of the active list meets the caller at (x, y) (precisely;
// never the caller itself).
bool Command_PlaceFree(CInstance* self, float x, float y);
// The same for every live instance.
bool Command_PlaceEmpty(CInstance* self, float x, float y);
// Whether the caller at (x, y) meets an instance of the selector; -1 and -2 name
// the caller and the other instance.
bool Command_PlaceMeeting(CInstance* self, CInstance* other, float x, float y, int32_t selector);
// For selector -3: place_empty when checkAll, else place_free; for any other
// selector: not place_meeting.
bool MP_IsFree(CInstance* self, CInstance* other, float x, float y, int32_t selector, bool checkAll);

// Within 0.001 of the snap grid on each axis whose snap is above 0.
bool Command_PlaceSnapped(CInstance* self, float hSnap, float vSnap);
// Rounds the position to the snap grid on each axis whose snap is above 0.
void Command_MoveSnap(CInstance* self, float hSnap, float vSnap);
// hspeed and vspeed towards the point, then the given speed.
void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed);
// Up to 100 random free places (the seeded generator) keeping the bounding box in
// the room, snapped down to the grid; the first free one is taken.
void Command_MoveRandom(CInstance* self, float hSnap, float vSnap);
// Unit steps in `direction` while the next place is free, at most nearest(maxDist)
// steps (1000 for maxDist <= 0); nothing when the caller's place is not free.
void Command_MoveContact(CInstance* self, float direction, float maxDist, bool all);
// Unit steps in `direction` while the caller's place is not free, at most as many
// as Command_MoveContact; answers whether the final place is free.
bool Command_MoveOutside(CInstance* self, float direction, float maxDist, bool all);
// move_contact: contact when the caller's place is free, else out of contact
// (solid instances, 1000 steps).
void Command_MoveContactOrOutside(CInstance* self, float direction);
// Reverses the motion against what blocks it: hspeed and vspeed by the free places
// beside, or (precise) the direction mirrored about the free angles found in steps
// of 10 degrees on either side.
void Command_MoveBounce(CInstance* self, bool precise, bool all);
// move_wrap: leaving the room by more than `margin` comes back on the other side.
void Command_MoveWrapMargin(CInstance* self, bool horizontal, bool vertical, float margin);
// The wrap action: an instance moving out of the room on an axis comes back on
// the other side, its sprite's size beyond.
void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical);

// From the caller's bounding box to the point (0 inside).
float Command_DistanceToPoint(CInstance* self, float x, float y);
// The smallest gap between the caller's bounding box and those of the selector's
// live instances (-2 the other instance); MOTION_NO_DISTANCE when there is none.
float Command_DistanceToObject(CInstance* self, CInstance* other, int32_t selector);

// The potential-field settings; values below 1 become 1.
struct MotionPotentialSettings {
    float maxRotation = 30.0f;
    float rotationStep = 10.0f;
    int32_t ahead = 3;
    bool rotateOnSpot = true;
};
void MP_SetPotentialSettings(float maxRotation, float rotationStep, int32_t ahead, bool rotateOnSpot);
const MotionPotentialSettings& MP_PotentialSettings();
// Back to the defaults (the end of a game).
void MP_ResetPotentialSettings();

// One step of `stepSize` towards (x, y), taken when the place is free (the
// direction turns towards it). True when the goal was within the step, taken or not.
bool Command_MpLinearStep(CInstance* self, CInstance* other, float x, float y, float stepSize, int32_t selector,
                          bool checkAll);
// The linear steps from the caller to the goal as a straight open path (the caller
// stays where it is). False for a null path, stepSize <= 0 or a
// step is blocked; the path keeps the points found.
bool Command_MpLinearPath(CInstance* self, CInstance* other, CPath* path, float xGoal, float yGoal, float stepSize,
                          int32_t selector, bool checkAll);
// One potential-field step towards (x, y): the free direction nearest the goal's
// within the maximum rotation, with the look-ahead place free too. True when the
// goal was within the step.
bool Command_MpPotentialStep(CInstance* self, CInstance* other, float x, float y, float stepSize, int32_t selector,
                             bool checkAll);
// The potential-field steps as a path, at most `factor` times the straight
// distance long. False for a null path, factor < 1, stepSize <= 0,
// the path grows too long or the caller stays stuck for more than 100 steps.
bool Command_MpPotentialPath(CInstance* self, CInstance* other, CPath* path, float xGoal, float yGoal, float stepSize,
                             float factor, int32_t selector, bool checkAll);
