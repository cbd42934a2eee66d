// The world's particles: a module of ours beside Box2D, which has none. Records
// are kept as structure-of-arrays (flags, position, velocity, RGBA8 colour, user
// data, group); removing particles compacts them, so the indices of the later
// ones shift down. A group is a contiguous range of records; joining two groups
// moves the second's range to follow the first's.
//
// Each library step is followed by a particle step with the same time step:
// gravity x the gravity scale, a pressure between neighbours found on a uniform
// grid (cell = one diameter), viscosity between viscous particles, wall particles
// held still, rigid groups moving as one body, then the particles pushed out of
// the world's fixtures (their speed into a fixture taken away, dynamic bodies
// given the reaction impulse); zombies are removed and a group made with
// destroy-automatically that is left empty goes (its owner told by a callback).
// Simulated flags: zombie, wall, viscous; group flag: rigid. The damping is
// stored and read back. The other particle
// flags (spring, elastic, powder, tensile, colour mixing, destruction listener)
// and the solid group flag are stored and read back but not simulated.
// Lengths are metres.
#pragma once

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_math.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_shape.h>
#include <box2d/b2_world.h>

#include <cstdint>
#include <vector>

constexpr uint32_t PHYSICS_PARTICLE_ZOMBIE = 1u << 1;
constexpr uint32_t PHYSICS_PARTICLE_WALL = 1u << 2;
constexpr uint32_t PHYSICS_PARTICLE_VISCOUS = 1u << 5;
constexpr uint32_t PHYSICS_PARTICLE_GROUP_RIGID = 1u << 1;
// Group fill: lattice points this many diameters apart.
constexpr float PHYSICS_PARTICLE_STRIDE = 0.75f;

struct PhysicsParticleColour {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

struct PhysicsParticleDef {
    uint32_t flags = 0;
    b2Vec2 position{0.0f, 0.0f};
    b2Vec2 velocity{0.0f, 0.0f};
    PhysicsParticleColour colour;
    int32_t userData = 0;
};

struct PhysicsParticleGroupDef {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;  // radians
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    PhysicsParticleColour colour;
    float strength = 1.0f;
    const b2Shape* shape = nullptr;  // the caller's; null makes an empty group
    bool destroyAutomatically = true;
    int32_t userData = 0;
};

struct PhysicsParticleGroup {
    int32_t id = 0;  // from 1, never reused
    int32_t first = 0;
    int32_t end = 0;  // one past the last record
    uint32_t groupFlags = 0;
    float strength = 1.0f;
    int32_t userData = 0;
    bool destroyAutomatically = true;
    b2Transform transform;  // where the group was made; moved with a rigid group
    float angularVelocity = 0.0f;  // a rigid group's, radians per second

    int32_t Count() const { return end - first; }
};

class PhysicsParticleSystem {
public:
    using GroupRemoved = void (*)(void* context, int32_t groupId);

    int32_t Count() const { return static_cast<int32_t>(flags.size()); }
    // The new particle's index; -1 when the maximum count (0: none) is reached.
    int32_t Create(const PhysicsParticleDef& def);
    // Marks the particle as a zombie: it goes at the next step.
    void Destroy(int32_t index);
    // Marks every particle inside the shape placed at the transform; the count marked.
    int32_t DestroyInShape(const b2Shape& shape, const b2Transform& transform);
    // Every particle of the group becomes a zombie.
    void DestroyGroupParticles(int32_t groupId);

    // A group filled with particles on the lattice inside the shape; its id.
    int32_t CreateGroup(const PhysicsParticleGroupDef& def);
    // Moves b's particles to follow a's and into a; b goes (no callback).
    void JoinGroups(int32_t a, int32_t b);
    const PhysicsParticleGroup* Group(int32_t id) const;
    PhysicsParticleGroup* Group(int32_t id);
    void SetGroupRemovedCallback(GroupRemoved callback, void* context) {
        removed_ = callback;
        removedContext_ = context;
    }

    // Group statistics (mass per particle = density x (stride x diameter)^2).
    float ParticleMass() const;
    float GroupMass(const PhysicsParticleGroup& g) const;
    b2Vec2 GroupCentre(const PhysicsParticleGroup& g) const;
    b2Vec2 GroupLinearVelocity(const PhysicsParticleGroup& g) const;
    float GroupInertia(const PhysicsParticleGroup& g) const;
    float GroupAngularVelocity(const PhysicsParticleGroup& g) const;

    // One particle step after a library step of `dt` seconds.
    void Step(b2World* world, float dt);
    // Removes the zombies now (and the groups they empty).
    void RemoveZombies();

    int32_t maxCount = 0;
    float radius = 1.0f;
    float density = 1.0f;
    float damping = 1.0f;
    float gravityScale = 1.0f;
    float pressureStrength = 0.05f;
    float viscousStrength = 0.25f;

    std::vector<uint32_t> flags;
    std::vector<b2Vec2> positions;
    std::vector<b2Vec2> velocities;
    std::vector<PhysicsParticleColour> colours;
    std::vector<int32_t> userData;
    std::vector<int32_t> groupOf;  // group id, 0 for none
    std::vector<PhysicsParticleGroup> groups;

private:
    void Append(const PhysicsParticleDef& def, int32_t groupId);
    // Applies the permutation (new index -> old index) to every record.
    void Reorder(const std::vector<int32_t>& order);
    void RebuildRanges();
    void SolvePressure(float dt);
    void SolveRigid(float dt);
    void Collide(b2World* world, float dt);

    int32_t nextGroupId_ = 1;
    GroupRemoved removed_ = nullptr;
    void* removedContext_ = nullptr;
    std::vector<float> weights_;
};

// The group a game describes between physics_particle_group_begin and
// physics_particle_group_end: the definition and its shape (a circle, a box or a
// polygon of at most 8 collected points).
struct PhysicsParticleGroupBuilder {
    enum class Shape { None, Circle, Box, Polygon };
    static constexpr int32_t kMaxPoints = 8;

    PhysicsParticleGroupDef def;
    Shape shape = Shape::None;
    b2CircleShape circle;
    b2PolygonShape polygon;  // the box, or the finished polygon
    b2Vec2 points[kMaxPoints];
    int32_t pointCount = 0;
};

// Groups addressed by slot: the lowest free slot is taken; the array grows from
// n to (n + 1) x 3 / 2 slots (1, 3, 6, ...). A slot holds a group id, 0 when free.
class PhysicsParticleGroupSlots {
public:
    int32_t Alloc(int32_t groupId);
    // The group id of the slot; 0 for a free or bad slot.
    int32_t Group(int32_t slot) const {
        return slot >= 0 && slot < Count() ? ids_[static_cast<size_t>(slot)] : 0;
    }
    void Clear(int32_t slot) {
        if (slot >= 0 && slot < Count()) ids_[static_cast<size_t>(slot)] = 0;
    }
    // Frees the slot holding the group (one the system removed on its own).
    void Forget(int32_t groupId);
    int32_t Count() const { return static_cast<int32_t>(ids_.size()); }

private:
    std::vector<int32_t> ids_;
};
