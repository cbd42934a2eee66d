// The world's particles: a module of ours beside Box2D, which has none. Records
// are kept as structure-of-arrays (flags, position, velocity, RGBA8 colour, user
// data, group); removing particles compacts them, so the indices of the later
// ones shift down. A group is a contiguous range of records; joining two groups
// moves the second's range to follow the first's.
//
// Each library step is followed by a particle step with the same time step, in
// the manner of a position-based fluid solver: gravity x the gravity scale; the
// neighbours found on a uniform grid (cell = one diameter), each contact with a
// weight 1 - distance / diameter; then
//   - pressure between crowded neighbours, viscosity where either is viscous;
//   - powder: a push apart only, where either is powder and the two are closer
//     than the lattice stride;
//   - tensile: surface tension, pulling sparse neighbours together and smoothing
//     the surface;
//   - spring: pairs made with a group (and across two joined groups) of particles
//     within a diameter, pulled back to the distance they were made at;
//   - elastic: triangles made the same way, pulled back to their shape (turned
//     the way the particles have turned);
//   - colour mixing: neighbours that both mix move their colours toward each other;
//   - solid groups: particles of other groups inside one are pushed out, the harder
//     the deeper (each particle's depth under the group's surface);
//   - rigid groups moving as one body; wall particles held still;
// then the particles move and are pushed out of the world's fixtures (found on
// the same grid): the speed into a fixture is taken away in the proportion
// `damping` (0..1; what is left bounces back out), dynamic bodies given the
// reaction impulse. Zombies are removed at the start of a step, and a group made
// with destroy-automatically that is left empty goes (its owner told by a
// callback). Not simulated: the destruction-listener flag (passed through).
// Lengths are metres.
#pragma once

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_math.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_shape.h>
#include <box2d/b2_world.h>

#include <cstdint>
#include <vector>

class IBuffer;

constexpr uint32_t PHYSICS_PARTICLE_ZOMBIE = 1u << 1;
constexpr uint32_t PHYSICS_PARTICLE_WALL = 1u << 2;
constexpr uint32_t PHYSICS_PARTICLE_SPRING = 1u << 3;
constexpr uint32_t PHYSICS_PARTICLE_ELASTIC = 1u << 4;
constexpr uint32_t PHYSICS_PARTICLE_VISCOUS = 1u << 5;
constexpr uint32_t PHYSICS_PARTICLE_POWDER = 1u << 6;
constexpr uint32_t PHYSICS_PARTICLE_TENSILE = 1u << 7;
constexpr uint32_t PHYSICS_PARTICLE_COLOUR_MIXING = 1u << 8;
constexpr uint32_t PHYSICS_PARTICLE_GROUP_SOLID = 1u << 0;
constexpr uint32_t PHYSICS_PARTICLE_GROUP_RIGID = 1u << 1;

// Parts of a particle record in the buffer writer, in writing order.
constexpr int32_t PHYSICS_PARTICLE_DATA_FLAGS = 1;      // u32
constexpr int32_t PHYSICS_PARTICLE_DATA_POSITION = 2;   // two f32, pixels
constexpr int32_t PHYSICS_PARTICLE_DATA_VELOCITY = 4;   // two f32, pixels per second
constexpr int32_t PHYSICS_PARTICLE_DATA_COLOUR = 8;     // u32 ARGB
constexpr int32_t PHYSICS_PARTICLE_DATA_CATEGORY = 16;  // s32
// Group fill: lattice points this many diameters apart.
constexpr float PHYSICS_PARTICLE_STRIDE = 0.75f;
// The most particles a world holds, whatever its maximum count: a particle or a
// group that would pass it is not made.
constexpr int32_t PHYSICS_PARTICLE_CAPACITY = 262144;
// The most lattice points one group's fill tests (a circle's fill holds about
// four fifths of the points of its box).
constexpr int64_t PHYSICS_PARTICLE_FILL_POINTS = 4 * static_cast<int64_t>(PHYSICS_PARTICLE_CAPACITY);

// The most contacts one particle step finds, and the most springs and elastic
// triangles a world's particles hold together: particles crowded on one point
// meet every other one, so their contacts grow with the square of their count.
// Past the budget a step leaves the rest of the contacts out and a group's making
// or joining makes no more links (each with a line).
constexpr int64_t PHYSICS_PARTICLE_CONTACT_BUDGET = 8 * static_cast<int64_t>(PHYSICS_PARTICLE_CAPACITY);
constexpr int64_t PHYSICS_PARTICLE_LINK_BUDGET = PHYSICS_PARTICLE_CONTACT_BUDGET;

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

// Two particles held at the distance they were made at (spring particles).
struct PhysicsParticlePair {
    int32_t a, b;
    uint32_t flags;  // the two particles' flags together
    float strength;
    float distance;
};

// Three particles held in the shape they were made in (elastic particles): each
// one's place relative to the three's centre.
struct PhysicsParticleTriad {
    int32_t a, b, c;
    uint32_t flags;
    float strength;
    b2Vec2 pa, pb, pc;
};

struct PhysicsParticleGroup {
    int32_t id = 0;  // from 1, never reused
    int32_t first = 0;
    int32_t end = 0;  // one past the last record
    uint32_t groupFlags = 0;
    float strength = 1.0f;
    int32_t userData = 0;
    bool destroyAutomatically = true;
    b2Transform transform;         // where the group was made; moved with a rigid group
    float angularVelocity = 0.0f;  // a rigid group's, radians per second
    // A solid group's depths under its surface (metres, by record from first),
    // worked out at the first step after its records last changed.
    std::vector<float> depth;
    bool depthValid = false;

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

    // A group filled with particles on the lattice inside the shape; its id. The
    // fill stops at the maximum count (0: none); 0 and nothing made when the fill
    // would pass PHYSICS_PARTICLE_CAPACITY or test more than
    // PHYSICS_PARTICLE_FILL_POINTS lattice points.
    int32_t CreateGroup(const PhysicsParticleGroupDef& def);
    // Moves b's particles to follow a's and into a; b goes (no callback). Springs
    // and elastic triangles are made between the two where they touch.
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

    // Writes the parts `dataFlags` selects of particles [first, end) at the
    // buffer's position (positions and speeds divided by `scale`), then seeks back
    // to where writing began; nothing for a range outside the particles.
    void WriteData(IBuffer* buffer, int32_t dataFlags, int32_t first, int32_t end, float scale) const;

    int32_t maxCount = 0;
    float radius = 1.0f;
    float density = 1.0f;
    float damping = 1.0f;
    float gravityScale = 1.0f;
    float pressureStrength = 0.05f;
    float viscousStrength = 0.25f;
    float springStrength = 0.25f;
    float elasticStrength = 0.25f;
    float powderStrength = 0.5f;
    float tensilePressureStrength = 0.2f;
    float tensileNormalStrength = 0.2f;
    float colourMixingStrength = 0.5f;
    float ejectionStrength = 0.5f;

    std::vector<uint32_t> flags;
    std::vector<b2Vec2> positions;
    std::vector<b2Vec2> velocities;
    std::vector<PhysicsParticleColour> colours;
    std::vector<int32_t> userData;
    std::vector<int32_t> groupOf;  // group id, 0 for none
    std::vector<PhysicsParticleGroup> groups;
    std::vector<PhysicsParticlePair> pairs;
    std::vector<PhysicsParticleTriad> triads;

private:
    struct Contact {
        int32_t a, b;
        float w;         // 1 - distance / diameter
        b2Vec2 normal;   // from a to b
        uint32_t flags;  // the two particles' flags together
    };

    void Append(const PhysicsParticleDef& def, int32_t groupId);
    // Appends the group's particles (group id 0); false when the fill is refused.
    bool FillGroup(const PhysicsParticleGroupDef& def, const PhysicsParticleGroup& group);
    // Applies the permutation (new index -> old index) to every record.
    void Reorder(const std::vector<int32_t>& order);
    // Renumbers the pairs and triads (old index -> new, -1 for a removed one).
    void RenumberLinks(const std::vector<int32_t>& newIndex);
    void RebuildRanges();
    void InvalidateDepths();
    // Makes the springs and triads among particles [first, end); with `split` > 0
    // only those with particles on both sides of it.
    void MakeLinks(int32_t first, int32_t end, int32_t split, float strength);
    // The grid of particles sorted by cell (cell = one diameter).
    void BuildGrid();
    void FindContacts();
    void SolvePressure(float dt);
    void SolvePowder(float dt);
    void SolveTensile(float dt);
    void SolveSolid(float dt);
    void SolveSpring(float dt);
    void SolveElastic(float dt);
    void SolveColourMixing();
    void SolveRigid(float dt);
    void ComputeDepth(PhysicsParticleGroup& g);
    void Collide(b2World* world);

    int32_t nextGroupId_ = 1;
    GroupRemoved removed_ = nullptr;
    void* removedContext_ = nullptr;
    std::vector<float> weights_;
    std::vector<float> depth_;
    std::vector<b2Vec2> accumulation_;
    std::vector<int32_t> triadCount_;
    std::vector<b2Vec2> predicted_;
    std::vector<Contact> contacts_;
    std::vector<std::pair<uint64_t, int32_t>> cells_;
    uint32_t allFlags_ = 0;
    // The last step's contacts passed their budget (said once until they fit again).
    bool crowded_ = false;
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
    int32_t Group(int32_t slot) const { return slot >= 0 && slot < Count() ? ids_[static_cast<size_t>(slot)] : 0; }
    void Clear(int32_t slot) {
        if (slot >= 0 && slot < Count()) ids_[static_cast<size_t>(slot)] = 0;
    }
    // Frees the slot holding the group (one the system removed on its own).
    void Forget(int32_t groupId);
    int32_t Count() const { return static_cast<int32_t>(ids_.size()); }

private:
    std::vector<int32_t> ids_;
};
