// The physics world of a room: one Box2D world with the runner's own state (the
// pixels-to-metres scale, library steps per second, iterations, the pause flag and
// the collision categories with their contact filter). Lengths a game passes are
// pixels, the library's metres = pixels x scale; gravity is in metres per second
// squared and is not scaled.
#pragma once

#include <box2d/b2_world.h>

#include <cstdint>

#include "core/containers.h"
#include "physics/physics_categories.h"
#include "physics/physics_contacts.h"
#include "physics/physics_guard.h"
#include "physics/physics_particles.h"

class CPhysicsFixture;
class CPhysicsJoint;
class CPhysicsObject;

// The most library steps a second a world takes, and the most iterations of each:
// larger values a game sets are clamped to these (with a line), so a frame's
// steps stay bounded (an update speed of 1e9 would take 1e9 / room speed steps).
constexpr int32_t PHYSICS_MAX_UPDATE_SPEED = 1000;
constexpr int32_t PHYSICS_MAX_ITERATIONS = 100;

// The single-precision pi of the angle conversions.
constexpr float PHYSICS_PI = 3.1415927410125732f;

// What a binding needs of the instance a body serves (the body's user data).
struct PhysicsBodyOwner {
    void* instance = nullptr;
    float x = 0.0f;  // pixels
    float y = 0.0f;
    float imageAngle = 0.0f;  // degrees, anticlockwise on the screen
    int32_t objectIndex = -1;
    const char* objectName = "";
    CPhysicsObject** physicsObject = nullptr;  // the instance's body record
};

class CPhysicsWorld {
public:
    // Gravity (0, 10), 10 iterations.
    CPhysicsWorld(float scale, int32_t updateSpeed);
    // The source's scale, update speed, iterations and current gravity; no bodies,
    // categories or pause state.
    CPhysicsWorld(const CPhysicsWorld& source);
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;
    // Deletes the library world with whatever bodies it still holds; the runner
    // first lets go of the bodies its instances hold.
    ~CPhysicsWorld();

    // The update speed and iterations a game sets, clamped to their maxima with a
    // line naming the builtin and the value.
    void SetUpdateSpeed(int32_t speed);
    void SetIterations(int32_t count);

    // A gravity other than (0, 0) wakes every sleeping dynamic body.
    void SetGravity(float x, float y);
    b2Vec2 Gravity() const { return world_->GetGravity(); }

    // The library steps of one game step at `roomSpeed` steps per second: update
    // speed / room speed steps of 1 / update speed seconds, the last one the
    // fraction left (counted in whole steps; the update speed and iterations taken
    // within their maxima); then the forces are cleared. The contacts of the steps
    // are left on the contact stack.
    void StepLibrary(int32_t roomSpeed);

    // The category slot of the object's fixtures (see PhysicsCategories::Assign)
    // and the filter a new fixture of that slot takes.
    int32_t AssignCollisionCategory(const PhysicsObjectGraph& graph, int32_t object) {
        return categories.Assign(graph, object);
    }
    PhysicsFilter FilterOfSlot(int32_t slot, int16_t groupIndex) const;

    // Binds the definition to the owner: the first binding makes its body
    // (dynamic with a density, else kinematic or static as the definition says)
    // with the owner's position less the offset (pixels) turned by the body angle;
    // later ones add fixtures to that body. Answers the fixture index, or -1 when
    // the definition cannot be bound (no shape is a fatal error). A fixture that
    // would leave a dynamic body a mass or rotational inertia that is not a
    // positive finite number, or the world more than PHYSICS_OVERLAP_BUDGET
    // overlapping pairs, is refused with a (non-fatal) runtime error: the body
    // keeps the fixtures it had, and a new body is not made.
    int32_t BindFixture(CPhysicsFixture& definition, const PhysicsBodyOwner& owner, const PhysicsObjectGraph& graph,
                        float offsetX, float offsetY);
    // The offset turned by theta radians; a zero offset stays zero.
    static void RotateOffset(float theta, float x, float y, float* outX, float* outY);
    // Brings the fixtures of the slots whose masks grew up to date.
    void RefilterAll();

    b2World* Library() const { return world_; }

    // Destroys the body of the record in this world: its joints are deleted first
    // (through their records), its fixtures leave the contact records; the record
    // itself stays the caller's.
    void DestroyBody(CPhysicsObject* object);

    // ---- Joints (physics_joint.cpp) ----
    // Each wakes both bodies and answers the new joint's id, or -1 when the library
    // would refuse the definition. Positions and lengths in pixels, angles in
    // degrees (not negated, but the weld's reference angle), the rest as the
    // library takes them.
    int32_t CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                bool collide);
    int32_t CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                            float maxLength, bool collide);
    int32_t CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower, float upper,
                                bool limit, float maxTorque, float speed, bool motor, bool collide);
    int32_t CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                                 float lower, float upper, bool limit, float maxForce, float speed, bool motor,
                                 bool collide);
    // The local anchors are metres.
    int32_t CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float groundX1, float groundY1, float groundX2,
                              float groundY2, float localX1, float localY1, float localX2, float localY2, float ratio,
                              bool collide);
    int32_t CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                             bool motor, float maxTorque, float speed, float frequency, float dampingRatio,
                             bool collide);
    int32_t CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float referenceAngle,
                            float frequency, float dampingRatio, bool collide);
    int32_t CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce, float maxTorque,
                                bool collide);
    // Only over two revolute or prismatic joints (else -1).
    int32_t CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* joint1, CPhysicsJoint* joint2,
                            float ratio);
    // Deletes the joint of the id (in its own world); false when it is unknown.
    static bool DeleteJoint(int32_t id);
    // Deletes every joint of this world, and those attached to one body.
    void DestroyAllJoints();
    void DeleteJointsOf(b2Body* body);
    // Every contact record of the step being dispatched forgets the fixture.
    void ForgetFixture(const b2Fixture* fixture) { contacts.ForgetFixture(fixture); }

    // ---- Debug drawing (physics_debug.cpp) ----
    // One pass of the library's debug drawing through the renderer with the draw
    // flags the game's debug flags select; the renderer's flags are 0 afterwards.
    void DrawDebug(b2Draw* renderer, int32_t flags);

    // ---- Contacts ----
    // Readings of the record whose collision events run (the instance is a body's
    // user data): the point count, point n in metres, the normal of the manifold
    // holding point n. 0 or false when no record is current or the instance is
    // on neither side.
    int32_t GetCollisionPointCount(const void* instance) const;
    bool GetCollisionPoint(const void* instance, int32_t n, float* x, float* y) const;
    bool GetCollisionNormal(const void* instance, int32_t n, float* x, float* y) const;

    // The particles, stepped after each library step; the group being described
    // and the groups' slots.
    PhysicsParticleSystem particles;
    PhysicsParticleGroupBuilder particleGroup;
    PhysicsParticleGroupSlots particleSlots;

    float scale;
    int32_t updateSpeed;
    int32_t iterations = 10;
    bool paused = false;
    PhysicsCategories categories;
    PhysicsContactStack contacts;
    // The record whose collision events are running; null otherwise.
    PhysicsContactRecord* currentContact = nullptr;

private:
    // Forgets what the library destroys with a body.
    class DestructionListener final : public b2DestructionListener {
    public:
        explicit DestructionListener(CPhysicsWorld* world) : world_(world) {}
        void SayGoodbye(b2Joint* joint) override;
        void SayGoodbye(b2Fixture* fixture) override { world_->ForgetFixture(fixture); }

    private:
        CPhysicsWorld* world_;
    };

    void Init(float gravityX, float gravityY);
    // Whether `more` overlapping pairs fit in the world's budget: an estimate (the
    // last count plus what binds added since) is counted again when it would pass.
    bool OverlapsFit(int64_t more);
    // The overlaps a fixture of the definition would bring to the body.
    int64_t OverlapsOfDefinition(const CPhysicsFixture& definition, const b2Body* body) const;
    const PhysicsContactRecord* RecordOf(const void* instance) const;

    b2World* world_ = nullptr;
    // Overlapping pairs: at most this many (counted, or counted and added to since).
    int64_t overlapEstimate_ = 0;
    // The estimate is a count made since the last step (binds only added to it).
    bool overlapCounted_ = false;
    PhysicsContactFilter filter_;
    CRunnerContactListener listener_{&contacts};
    DestructionListener destruction_{this};
};

// The library fixtures a finished definition makes on a body: one, or one edge per
// segment of a chain, each with the filter; appended to `made`. False when the
// library refused them (nothing is made).
bool Physics_CreateFixtures(b2Body* body, const CPhysicsFixture& definition, const PhysicsFilter& filter,
                            GrowableArray<b2Fixture*>* made);
