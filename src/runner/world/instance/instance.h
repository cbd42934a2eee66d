// Game instances. A CInstance is a script object (ZQObjectBase: its slots are the
// compiled game's instance variables) that adds the instance's identity, its
// object, its sprite and image state, position and motion, bounding box, twelve
// alarms, path and timeline state, depth and its links in the room's instance
// list. The fields are 32-bit floats and integers: compiled routines and the
// interpreter read and write them every step.
//
// An instance destroyed during a step (or inside a with-block) is only marked for
// deletion; it stays allocated and linked until the room removes the marked
// instances at the end of the step, so walks in progress never meet freed memory.
//
// Main thread only.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/value/object_base.h"

class CCode;
class CInstance;
class CObject;
class CPhysicsObject;
class CRoom;
class CSkeletonInstance;
class IBuffer;

constexpr int32_t INSTANCE_ALARM_COUNT = 12;

// Live instances marked for deletion (the room's removal walk runs only while
// some are).
int32_t Instance_MarkedCount();

struct InstanceCounts {
    // The compiled game's instance-variable slot count: every instance gets this
    // many slots, each starting unset.
    int32_t SlotCount = 0;
    // Counts the runtime's changes of what the motion walk acts on (speeds,
    // friction, gravity, the path: the setters below, copies, loads and the motion
    // commands). The room's motion walk trusts the list of moving instances its
    // animation walk made only while the count stays (CRoom::MoveInstances).
    uint32_t MotionChanges = 0;
};

// Read by every instance made, the loader and the motion walk.
extern InstanceCounts Instances;

// The loader's step with the game's slot counts: records the instance slot count
// and makes the global object (Variable.GlobalObject) with max(global, instance)
// slots, every one unset, and no outer scope. A global object made before is freed.
void Instance_PrepareSlots(int32_t globalSlotCount, int32_t instanceSlotCount);
// The end of the game: frees the global object and sets the slot count to 0, so a
// game loaded next starts from nothing. In object-model mode a last collection
// then frees every script object nothing reaches any more (the instances are gone
// before it): the built-ins, the published scripts, what the game kept on the
// global object and the cycles among them; objects the script containers still
// hold survive it, as the containers outlive the game. The object model forgets
// its built-in prototypes, which a game loaded next makes again.
void Instance_FreeSlots();

class CInstance : public ZQObjectBase {
public:
    // Defaults for every field; the object's settings through SetObjectIndex; x and
    // y as position, start and previous position; entered in the global object table.
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObjectList);
    // Leaves its object's instance list, deletes its physics body and skeleton
    // state and leaves the global object table.
    ~CInstance() override;

    // Instances start on a cache line (see the fields below), and an instance's
    // slots (Instances.SlotCount of them, as many as its constructor takes) follow
    // it in the same block: an instance is only ever made with new.
    static constexpr size_t kLineBytes = 64;
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Leaves the current object's list, stores the index (-1 is stored as 0) and
    // takes mask, depth, flags and sprite from the object when it exists.
    void SetObjectIndex(int32_t index, bool addToObjectList);
    // Stores the sprite; an image index at or past the sprite's frame count (every
    // index for a missing sprite) becomes 0.
    void SetSpriteIndex(int32_t index);
    // The skeleton state of a skeleton sprite (made when missing), or null.
    CSkeletonInstance* GetSkeletonAnim();
    // Frames of the sprite (0 when missing); for a skeleton sprite its current
    // animation's length in steps.
    int32_t GetImageNumber();
    void SetMaskIndex(int32_t index);
    // A depth equal to the current one (as a float) changes nothing; another is
    // stored and queues the instance for the depth re-sort after the stage.
    void SetDepth(float value);
    // Queues the instance for the depth re-sort after the stage (once however often).
    void QueueDepthResort();

    // Marks the instance for deletion (the removal at the end of the step deletes
    // it). The mark is written only through these two, which keep the count of
    // marked instances.
    void MarkForDeletion() { SetMarkedForDeletion(true); }
    void SetMarkedForDeletion(bool marked);
    // Deactivated or marked for deletion: the event walks pass it by. (The two
    // flags lie side by side and are read as one.)
    bool LeftOut() const {
        uint16_t both;
        std::memcpy(&both, &deactivated, sizeof both);
        return both != 0;
    }

    int32_t GetAlarm(int32_t index) const {
        return static_cast<uint32_t>(index) < INSTANCE_ALARM_COUNT ? alarm[index] : -1;
    }
    void SetAlarm(int32_t index, int32_t value) {
        if (static_cast<uint32_t>(index) < INSTANCE_ALARM_COUNT) alarm[index] = value;
    }

    // Room start: the physics body is rebuilt in the room's world.
    void ResetPhysics(CRoom* room);
    // instance_change: queues the change of object (applied by ChangeObjectLists
    // after the stage) and takes the new object's settings at once.
    void QueueObjectChange(int32_t index);
    // Moves the instance from the pending old object's lists to its object's and
    // re-sorts it in the room's active list.
    void ChangeObjectLists();
    // Copies the other instance's state (persistent carry-over, copies). The
    // creation serial, created and destroy-done flags, layer fields, mouse state
    // and links stay this instance's own.
    void CopyFrom(const CInstance* other, bool addToObjectList);

    // Recomputes the bounding box from the mask (or sprite); clears bbox dirty.
    void ComputeBoundingBox();

    // ---- Motion (instance_motion.cpp) ----
    // Setters that mark the box dirty when the value changes (the angle is not wrapped).
    void SetPosition(float x, float y);
    void SetImageXScale(float value);
    void SetImageYScale(float value);
    void SetImageAngle(float value);
    // Wraps into 0..360 (360 itself becomes 0), then recomputes hspeed and vspeed.
    void SetDirection(float direction);
    void SetSpeed(float speed);
    void SetHSpeed(float value);
    void SetVSpeed(float value);
    // Clamped to 0..1.
    void SetPathPosition(float position);
    void SetPathPreviousPosition(float position);
    void SetPathSpeed(float speed);
    void SetFriction(float value);
    void SetGravity(float value);
    // True when the motion walk has work for the instance: friction or gravity to
    // apply, a path to follow or a speed to move by. (One test for the four floats:
    // any but +0 and -0 has a bit set beside its sign.)
    bool HasMotion() const {
        const uint32_t bits = std::bit_cast<uint32_t>(friction) | std::bit_cast<uint32_t>(gravity) |
                              std::bit_cast<uint32_t>(hSpeed) | std::bit_cast<uint32_t>(vSpeed);
        return (bits << 1) != 0 || pathIndex >= 0;
    }
    // hspeed and vspeed from speed and direction (values within 0.0001 of an integer snap to it).
    void UpdateHVSpeed();
    // speed and direction from hspeed and vspeed.
    void UpdateSpeedDirection();
    // Adds a motion vector (direction in degrees).
    void AddMotion(float direction, float speed);
    // One step of friction, then gravity.
    void ApplyFrictionGravity();
    // Starts following a path; a missing or empty path, or a negative scale, leaves
    // path index -1. Absolute: the instance moves to the path's start.
    void StartPath(int32_t path, float speed, float scale, float orientation, bool relative, int32_t endAction);
    // One step along the path; true when its end was reached this step while moving.
    bool FollowPath();

    // ---- Collision tests (instance_collision.cpp) ----
    // Each rejects on the bounding box (refreshed first) and uses the collision
    // masks only when `precise` is asked and the masks are precise. An instance
    // marked for deletion collides with nothing.
    bool CollisionPoint(float px, float py, bool precise);
    bool CollisionRectangle(float x1, float y1, float x2, float y2, bool precise);
    // The ellipse inscribed in the rectangle.
    bool CollisionEllipse(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionLine(float x1, float y1, float x2, float y2, bool precise);
    bool CollisionInstance(CInstance* other, bool precise);
    // The pair test when this instance has a skeleton state.
    bool CollisionSkeleton(CInstance* other, bool precise);
    // The box brought up to date for a collision test.
    void RefreshCollisionBox();

    // The instance save record; Deserialise refuses a short or damaged record and
    // then leaves the instance (and the buffer position) unchanged.
    bool Serialise(IBuffer* buffer);
    bool Deserialise(IBuffer* buffer, bool addToObjectList);
    // Hints for a walk that saves many records: the lines of the instance and of
    // its slots (one block), and (once those are in) its named variables' count.
    void FetchRecordAhead() const {
        const size_t bytes = sizeof(CInstance) + static_cast<size_t>(slotCount) * sizeof(ScriptValue);
        for (size_t offset = 0; offset < bytes; offset += kLineBytes) {
            __builtin_prefetch(reinterpret_cast<const char*>(this) + offset);
        }
    }
    // The event walks' hint: the first two lines of the slots (the variables the
    // routines read first), found from the instance's address alone, so the hint
    // waits for no line of the instance to arrive.
    void FetchSlotsAhead() const {
        const char* slotsAt = reinterpret_cast<const char*>(this) + sizeof(CInstance);
        __builtin_prefetch(slotsAt);
        __builtin_prefetch(slotsAt + kLineBytes);
    }
    void FetchVariablesAhead() const {
        if (const CVariableList* list = properties.IfMade()) __builtin_prefetch(&list->count);
    }

    // The fields the per-step walks use come first, laid out by cache line: an
    // instance starts on a line (operator new), and the script object's header
    // (slot array, slot count) fills its first line but for fourteen bytes.
    //
    // The rest of the first line: what an event run reads besides the slots (the
    // walks' admission: deactivation, deletion mark, creation serial; the object
    // for the event look-up).
    bool deactivated = false;
    // Written through MarkForDeletion / SetMarkedForDeletion only.
    bool markedForDeletion = false;
    int32_t objectIndex = 0;
    uint64_t creationSerial = 0;
    // The second line, which the animation and motion walks read: image
    // animation, position, previous position, speeds, friction and gravity, path
    // state; and what the drawing walks read besides (visible, list position).
    int32_t spriteIndex = -1;
    float imageIndex = 0.0f;
    float imageSpeed = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float xPrevious = 0.0f;
    float yPrevious = 0.0f;
    float hSpeed = 0.0f;
    float vSpeed = 0.0f;
    int32_t pathIndex = -1;
    float pathPosition = 0.0f;
    float pathPositionPrevious = 0.0f;
    float friction = 0.0f;
    float gravity = 0.0f;
    bool timelineRunning = false;
    bool visible = true;
    bool persistent = false;
    bool created = false;
    // The instance's index in the order array of the room list it was last placed
    // in (CInstanceList::Holds tells whether it is still there): the drawing walks
    // find their place in the array by it.
    int32_t listPosition = -1;
    // The third line: the bounding box and what the free-place tests read with it
    // (so a test against many instances reads one line of each), the id and the
    // room list's links. (Aligned: the instance's size becomes whole lines too, so
    // its slots start on a line.)
    alignas(kLineBytes) bool bboxDirty = true;
    bool solid = false;
    bool destroyDone = false;
    bool carriedOver = false;
    int32_t bboxLeft = 0;
    int32_t bboxTop = 0;
    int32_t bboxRight = 0;
    int32_t bboxBottom = 0;
    int32_t id = 0;
    CInstance* next = nullptr;
    CInstance* previous = nullptr;

    CObject* object = nullptr;
    CPhysicsObject* physicsObject = nullptr;
    CSkeletonInstance* skeletonState = nullptr;
    float imageXScale = 1.0f;
    float imageYScale = 1.0f;
    float imageAngle = 0.0f;
    float imageAlpha = 1.0f;
    uint32_t imageBlend = 0xFFFFFFu;
    int32_t maskIndex = -1;
    bool precise = false;
    float xStart = 0.0f;
    float yStart = 0.0f;
    float direction = 0.0f;
    float speed = 0.0f;
    float gravityDirection = 270.0f;
    int32_t alarm[INSTANCE_ALARM_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    float pathSpeed = 0.0f;
    float pathScale = 1.0f;
    float pathOrientation = 0.0f;
    int32_t pathEndAction = 0;
    float pathXStart = 0.0f;
    float pathYStart = 0.0f;
    int32_t timelineIndex = -1;
    float timelinePositionPrevious = 0.0f;
    float timelinePosition = 0.0f;
    float timelineSpeed = 1.0f;
    bool timelineLoop = false;
    bool outsideRoom = false;
    CCode* creationCode = nullptr;
    CObject* pendingOldObject = nullptr;
    int32_t mouseState = 2;
    int32_t layerId = -1;
    bool inLayer = false;
    float depth = 0.0f;
    float sortedDepth = 0.0f;
    // In RunVars.DepthChanges: the re-sort after the stage clears it, so an instance is
    // queued once however often its depth changes (without a search of the queue).
    bool depthQueued = false;

private:
    bool objectChangePending = false;  // queued in RunVars.ObjectChanges, not yet applied

    // Takes mask, depth, flags and sprite from the object.
    void TakeObjectSettings(const CObject* from);
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(CInstance, markedForDeletion) == offsetof(CInstance, deactivated) + 1,
              "CInstance::LeftOut reads the two flags as one");
static_assert(offsetof(CInstance, listPosition) / CInstance::kLineBytes ==
                  offsetof(CInstance, visible) / CInstance::kLineBytes,
              "the drawing walks read the list position on the line they read anyway");
static_assert(offsetof(CInstance, bboxDirty) == 2 * CInstance::kLineBytes, "the walk line stays one line");
#pragma GCC diagnostic pop

// The frame loop's pending-change step: rebuilds the instance's membership of its
// object's instance lists (CInstance::ChangeObjectLists). A null entry is skipped:
// the depth re-sort treats it as deactivated, so it is never linked.
void Instance_UpdateObjectLists(CInstance* instance);
bool Instance_IsDeactivated(const CInstance* instance);

// Single-precision remainder fmod(a, b).
float Math_FloatMod(float a, float b);
