/*
 * Simulates particles as discs of one radius that push on each other through weighted contacts and
 * collide with Box2D fixtures. Particle data lies in parallel columns sharing one index, and each
 * group owns a contiguous range of them. Destruction only marks particles; Step removes them
 * first, then adds gravity, finds contacts, lets the solvers change velocities, moves the
 * particles and resolves fixtures. The solvers share the contacts and summed weights that
 * FindContacts leaves. Whatever moves particles within the columns must also renumber springs and
 * triangles, rebuild group ranges and drop cached depths, so an index does not outlast a removal
 * or a join.
 */
#include "physics/physics_particles.h"

#include <box2d/b2_body.h>
#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/console.h"
#include "core/value/ibuffer.h"
#include "physics/physics_guard.h"

namespace {

// Pressure counts only the part of a particle's summed contact weight between these bounds: a sum
// of 1.5 counts as 0.5, and a sum of 7 is capped at 5 and counts as 4.
constexpr float kMinWeight = 1.0f;
constexpr float kMaxWeight = 5.0f;
// Powder pushes only closer than the lattice stride.
constexpr float kPowderMinWeight = 1.0f - PHYSICS_PARTICLE_STRIDE;
// A tensile contact changes a speed by at most this many diameters per step.
constexpr float kMaxTensileChange = 0.5f;
// Elastic triangles join particles closer than this many diameters: on the fill
// lattice the sides and diagonals of its squares, not two strides.
constexpr float kTriadDistance = 1.25f;
// A solid group's particle whose neighbours in the group weigh less than this
// lies on the group's surface.
constexpr float kSurfaceWeight = 0.8f;

// Collects the fixtures a box touches.
class FixtureQuery final : public b2QueryCallback {
public:
    std::vector<b2Fixture*> found;
    // Returning true lets the library's query go on to the next fixture. Sensors are left out, so
    // particles pass through them.
    bool ReportFixture(b2Fixture* fixture) override {
        if (!fixture->IsSensor()) found.push_back(fixture);
        return true;
    }
};

// The distance from the point to the child shape and the outward normal there;
// false when the shape kind is not one a particle meets.
bool DistanceTo(const b2Shape& shape, int32_t child, const b2Transform& xf, b2Vec2 p, float* distance, b2Vec2* normal) {
    // Circles and polygons give a negative distance for a point inside them. Edges and chain
    // children have no inside: the distance is at least 0 and the normal points to the side the
    // point is on.
    switch (shape.GetType()) {
        case b2Shape::e_circle: {
            const auto& circle = static_cast<const b2CircleShape&>(shape);
            const b2Vec2 d = p - b2Mul(xf, circle.m_p);
            // A point on the circle's centre has no direction of its own, so a fixed normal is
            // used instead of dividing by zero.
            const float length = d.Length();
            *normal = length > b2_epsilon ? (1.0f / length) * d : b2Vec2(0.0f, -1.0f);
            *distance = length - circle.m_radius;
            return true;
        }
        case b2Shape::e_polygon: {
            const auto& polygon = static_cast<const b2PolygonShape&>(shape);
            const b2Vec2 local = b2MulT(xf, p);
            // The largest signed distance to a face plane decides: inside, that is the nearest
            // face. Off a corner it is still a plane distance: for a square with a corner at (1,
            // 1), the point (1.5, 1.5) gives 0.5, not 0.71.
            float best = -b2_maxFloat;
            b2Vec2 bestNormal(0.0f, -1.0f);
            for (int32_t i = 0; i < polygon.m_count; ++i) {
                const float s = b2Dot(polygon.m_normals[i], local - polygon.m_vertices[i]);
                if (s > best) {
                    best = s;
                    bestNormal = polygon.m_normals[i];
                }
            }
            *distance = best;
            *normal = b2Mul(xf.q, bestNormal);
            return polygon.m_count >= 3;
        }
        case b2Shape::e_edge:
        case b2Shape::e_chain: {
            b2EdgeShape edge;
            if (shape.GetType() == b2Shape::e_chain) {
                static_cast<const b2ChainShape&>(shape).GetChildEdge(&edge, child);
            } else {
                edge = static_cast<const b2EdgeShape&>(shape);
            }
            const b2Vec2 a = b2Mul(xf, edge.m_vertex1);
            const b2Vec2 b = b2Mul(xf, edge.m_vertex2);
            const b2Vec2 ab = b - a;
            const float length2 = b2Dot(ab, ab);
            // Clamping t keeps the nearest point on the segment, so beyond an end the distance is
            // to the end vertex. An edge of no length is treated as its first vertex.
            const float t = length2 > 0.0f ? std::clamp(b2Dot(p - a, ab) / length2, 0.0f, 1.0f) : 0.0f;
            const b2Vec2 d = p - (a + t * ab);
            const float length = d.Length();
            if (length > b2_epsilon) {
                *normal = (1.0f / length) * d;
            } else {
                // On the edge itself the offset gives no direction, so a perpendicular of the edge
                // is taken.
                b2Vec2 n(ab.y, -ab.x);
                n.Normalize();
                *normal = n;
            }
            *distance = length;
            return true;
        }
        default:
            return false;
    }
}

// Grid cells: keys ordered by row, then column, so the cells of a row run in order.
uint64_t CellKey(int32_t x, int32_t y) {
    // Flipping the sign bit makes unsigned order match signed order: -1 becomes 0x7FFFFFFF and 0
    // becomes 0x80000000. Plain key comparison therefore sorts negative cells before positive
    // ones, which the range searches on the grid depend on.
    return (static_cast<uint64_t>(static_cast<uint32_t>(y) ^ 0x80000000u) << 32) |
           (static_cast<uint32_t>(x) ^ 0x80000000u);
}
int32_t CellRow(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key >> 32) ^ 0x80000000u); }
int32_t CellColumn(uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key) ^ 0x80000000u); }

// The cell of a coordinate, kept in a range where the neighbouring cells'
// numbers cannot overflow (a position that is not a number goes to the edge).
int32_t CellOf(float v, float inverseCell) {
    // Rounding goes down, not toward zero, so that cells on both sides of 0 have the same width:
    // -0.6 belongs to cell -1. The negated comparison below is also true for NaN.
    const float c = std::floor(v * inverseCell);
    if (!(c > -1.0e9f)) return -1000000000;
    if (c > 1.0e9f) return 1000000000;
    return static_cast<int32_t>(c);
}

void Log(const char* text) {
    // The text is passed as an argument, so a percent sign in it is not read as a format.
    if (LogConsole != nullptr) LogConsole->Output("%s", text);
}

// Index pairs [first, end) closer than `reach`, found on a grid of that cell size;
// at most `limit` of them.
std::vector<std::pair<int32_t, int32_t>> PairsWithin(const std::vector<b2Vec2>& positions, int32_t first, int32_t end,
                                                     float reach, size_t limit) {
    std::vector<std::pair<int32_t, int32_t>> found;
    // The negated test also turns away a reach that is NaN; fewer than two particles have no pair.
    if (!(reach > 0.0f) || end - first < 2) return found;
    const float inverse = 1.0f / reach;
    std::vector<std::pair<uint64_t, int32_t>> cells;
    cells.reserve(static_cast<size_t>(end - first));
    for (int32_t i = first; i < end; ++i) {
        const b2Vec2 p = positions[static_cast<size_t>(i)];
        cells.emplace_back(CellKey(CellOf(p.x, inverse), CellOf(p.y, inverse)), i);
    }
    std::sort(cells.begin(), cells.end());
    const float reach2 = reach * reach;
    auto visit = [&](int32_t a, int32_t b) {
        const b2Vec2 d = positions[static_cast<size_t>(b)] - positions[static_cast<size_t>(a)];
        // The smaller index is stored first; MakeLinks relies on that to list each particle's
        // higher neighbours only.
        if (b2Dot(d, d) < reach2) found.emplace_back(std::min(a, b), std::max(a, b));
    };
    // Looking only at later entries of the sorted grid finds a pair once, from whichever particle
    // sorts first. The limit is checked between particles, so the last one may overshoot it and
    // the list is cut afterwards.
    for (size_t k = 0; k < cells.size() && found.size() < limit; ++k) {
        const int32_t x = CellColumn(cells[k].first);
        const int32_t y = CellRow(cells[k].first);
        // The rest of its cell and the next cell of the row, then three cells of the next row.
        const uint64_t rowEnd = CellKey(x + 1, y);
        for (size_t m = k + 1; m < cells.size() && cells[m].first <= rowEnd; ++m)
            visit(cells[k].second, cells[m].second);
        // INT32_MIN sorts before every particle index, so the search lands on the first entry of
        // the cell.
        auto it = std::lower_bound(cells.begin(), cells.end(), std::make_pair(CellKey(x - 1, y + 1), INT32_MIN));
        const uint64_t belowEnd = CellKey(x + 1, y + 1);
        for (; it != cells.end() && it->first <= belowEnd; ++it) visit(cells[k].second, it->second);
    }
    if (found.size() > limit) found.resize(limit);
    return found;
}

}  // namespace

// All six columns grow together; an index is only meaningful while their sizes agree.
void PhysicsParticleSystem::Append(const PhysicsParticleDef& def, int32_t groupId) {
    flags.push_back(def.flags);
    positions.push_back(def.position);
    velocities.push_back(def.velocity);
    colours.push_back(def.colour);
    userData.push_back(def.userData);
    groupOf.push_back(groupId);
}

int32_t PhysicsParticleSystem::Create(const PhysicsParticleDef& def) {
    // A maxCount of 0 leaves only the fixed capacity as the limit. Particles marked for
    // destruction still take up room until the next Step.
    if (maxCount > 0 && Count() >= maxCount) return -1;
    if (Count() >= PHYSICS_PARTICLE_CAPACITY) return -1;
    Append(def, 0);
    return Count() - 1;
}

// Marking instead of erasing keeps the other particles' indices valid until the next Step. An
// index out of range is ignored.
void PhysicsParticleSystem::Destroy(int32_t index) {
    if (index >= 0 && index < Count()) flags[static_cast<size_t>(index)] |= PHYSICS_PARTICLE_ZOMBIE;
}

// The result counts every particle inside the shape, including ones that were already marked.
// Box2D's edge and chain shapes contain no point, so they mark none.
int32_t PhysicsParticleSystem::DestroyInShape(const b2Shape& shape, const b2Transform& transform) {
    int32_t marked = 0;
    for (size_t i = 0; i < flags.size(); ++i) {
        if (shape.TestPoint(transform, positions[i])) {
            flags[i] |= PHYSICS_PARTICLE_ZOMBIE;
            ++marked;
        }
    }
    return marked;
}

void PhysicsParticleSystem::DestroyGroupParticles(int32_t groupId) {
    const PhysicsParticleGroup* g = Group(groupId);
    if (g == nullptr) return;
    for (int32_t i = g->first; i < g->end; ++i) flags[static_cast<size_t>(i)] |= PHYSICS_PARTICLE_ZOMBIE;
}

// New particles go at the end of the columns, which makes the group's range contiguous from the
// start. Without a shape the group is created empty and still gets an id; 0 is returned only for a
// refused fill.
int32_t PhysicsParticleSystem::CreateGroup(const PhysicsParticleGroupDef& def) {
    PhysicsParticleGroup group;
    group.first = Count();
    group.groupFlags = def.groupFlags;
    group.strength = def.strength;
    group.userData = def.userData;
    group.destroyAutomatically = def.destroyAutomatically;
    group.transform.Set(def.position, def.angle);
    group.angularVelocity = def.angularVelocity;
    if (def.shape != nullptr && !FillGroup(def, group)) {
        // Nothing of a refused fill stays.
        const auto keep = static_cast<size_t>(group.first);
        flags.resize(keep);
        positions.resize(keep);
        velocities.resize(keep);
        colours.resize(keep);
        userData.resize(keep);
        groupOf.resize(keep);
        return 0;
    }
    // The id is taken only once the fill has succeeded, so a refused group uses none. The
    // particles were appended with group 0 and get the real id here.
    group.id = nextGroupId_++;
    for (int32_t i = group.first; i < Count(); ++i) groupOf[static_cast<size_t>(i)] = group.id;
    group.end = Count();
    groups.push_back(group);
    // Split 0 asks for links between any particles of the range, as the whole group is new.
    if ((def.flags & (PHYSICS_PARTICLE_SPRING | PHYSICS_PARTICLE_ELASTIC)) != 0)
        MakeLinks(group.first, group.end, 0, def.strength);
    return group.id;
}

// Lattice points are tested in the shape's own frame and moved by the group's transform only when
// kept. False means the caller must undo what was appended.
bool PhysicsParticleSystem::FillGroup(const PhysicsParticleGroupDef& def, const PhysicsParticleGroup& group) {
    const float stride = PHYSICS_PARTICLE_STRIDE * 2.0f * radius;
    b2Transform identity;
    identity.SetIdentity();
    const int32_t children = def.shape->GetChildCount();
    std::vector<b2AABB> boxes(static_cast<size_t>(std::max(children, 0)));
    // The lattice points the fill would test, counted before any is: a shape that
    // is huge beside the particles (or not a number) is refused at once.
    double points = 0.0;
    // Points along one axis from the lattice line the loops start on. Where a step
    // does not move the coordinate, a shape wider than one step cannot be laid out
    // on the lattice at all: no number of points is enough.
    auto along = [stride](float lower, float upper) {
        // Lines start at a multiple of the stride at or below the lower bound. With a stride of
        // 0.5 and bounds 0.7 to 1.6, the start is 0.5, the extent 1.1, and the count ceil(2.2) =
        // 3: the points 0.5, 1.0 and 1.5.
        const float start = std::floor(lower / stride) * stride;
        const double extent = static_cast<double>(upper) - start;
        if (start + stride == start) return extent > stride ? HUGE_VAL : 1.0;
        return std::max(std::ceil(extent / stride), 0.0);
    };
    for (int32_t child = 0; child < children; ++child) {
        b2AABB& box = boxes[static_cast<size_t>(child)];
        def.shape->ComputeAABB(&box, identity, child);
        points += along(box.lowerBound.x, box.upperBound.x) * along(box.lowerBound.y, box.upperBound.y);
    }
    // Written as a negated comparison so that a NaN total is refused as well as an infinite one. A
    // radius of 0 makes the count NaN and is refused here too, for a shape with at least one
    // child.
    if (!(points <= static_cast<double>(PHYSICS_PARTICLE_FILL_POINTS))) return false;
    int64_t tested = 0;
    for (const b2AABB& box : boxes) {
        // Each loop ends at its bound, at the maximum count, or once a step no longer
        // moves the coordinate (a shape far from the origin beside the stride).
        for (float y = std::floor(box.lowerBound.y / stride) * stride; y < box.upperBound.y;) {
            for (float x = std::floor(box.lowerBound.x / stride) * stride; x < box.upperBound.x;) {
                // The loop adds the stride step by step and may round differently from the
                // estimate, so it keeps a count of its own.
                if (++tested > PHYSICS_PARTICLE_FILL_POINTS) return false;
                const b2Vec2 local(x, y);
                if (def.shape->TestPoint(identity, local)) {
                    // Reaching maxCount ends the fill but keeps the particles placed so far;
                    // reaching the fixed capacity refuses the whole group.
                    if (maxCount > 0 && Count() >= maxCount) return true;
                    if (Count() >= PHYSICS_PARTICLE_CAPACITY) return false;
                    PhysicsParticleDef p;
                    p.flags = def.flags;
                    p.position = b2Mul(group.transform, local);
                    // Each particle starts with the velocity of a rigid body turning about the
                    // group's origin.
                    p.velocity = def.linearVelocity + b2Cross(def.angularVelocity, p.position - group.transform.p);
                    p.colour = def.colour;
                    p.userData = def.userData;
                    Append(p, 0);
                }
                const float next = x + stride;
                if (next == x) break;
                x = next;
            }
            const float next = y + stride;
            if (next == y) break;
            y = next;
        }
    }
    return true;
}

// The pointer leads into the groups vector, so adding or erasing a group makes it invalid.
// JoinGroups looks its group up again for this reason.
const PhysicsParticleGroup* PhysicsParticleSystem::Group(int32_t id) const {
    for (const PhysicsParticleGroup& g : groups) {
        if (g.id == id) return &g;
    }
    return nullptr;
}

PhysicsParticleGroup* PhysicsParticleSystem::Group(int32_t id) {
    return const_cast<PhysicsParticleGroup*>(static_cast<const PhysicsParticleSystem*>(this)->Group(id));
}

// Adds springs and triangles among the particles of [first, end). With a split above 0 only links
// that span it are made: for split 15, the pair 12 and 17 qualifies and 12 and 14 does not. This
// lets a join add links between two groups without repeating those inside each.
void PhysicsParticleSystem::MakeLinks(int32_t first, int32_t end, int32_t split, float strength) {
    const float diameter = 2.0f * radius;
    auto crosses = [split](int32_t a, int32_t b) { return split <= 0 || ((a < split) != (b < split)); };
    // Neighbours within a triangle's reach; those within a diameter also make springs.
    constexpr auto kBudget = static_cast<size_t>(PHYSICS_PARTICLE_LINK_BUDGET);
    const std::vector<std::pair<int32_t, int32_t>> near =
        PairsWithin(positions, first, end, kTriadDistance * diameter, kBudget);
    bool cut = near.size() >= kBudget;
    auto room = [&] {
        // The budget covers the springs and triangles of the whole system, not just those of this
        // call.
        if (pairs.size() + triads.size() < kBudget) return true;
        cut = true;
        return false;
    };
    std::vector<std::vector<int32_t>> adjacent(static_cast<size_t>(end - first));
    uint32_t rangeFlags = 0;
    for (int32_t i = first; i < end; ++i) rangeFlags |= flags[static_cast<size_t>(i)];
    for (const auto& [a, b] : near) {
        const auto fa = flags[static_cast<size_t>(a)];
        const auto fb = flags[static_cast<size_t>(b)];
        // Since a < b, each list holds only neighbours with a higher index.
        adjacent[static_cast<size_t>(a - first)].push_back(b);
        const float distance = b2Distance(positions[static_cast<size_t>(a)], positions[static_cast<size_t>(b)]);
        // One spring particle in the pair is enough, and the present distance becomes the rest
        // length. The room check comes last so that a cut is noted only when a spring would really
        // have been added.
        if (((fa | fb) & PHYSICS_PARTICLE_SPRING) != 0 && distance < diameter && crosses(a, b) && room())
            pairs.push_back({a, b, fa | fb, strength, distance});
    }
    // Triangles only among elastic particles; the search's work is bounded too (on
    // the fill lattice it is about 32 steps a particle).
    int64_t work = (rangeFlags & PHYSICS_PARTICLE_ELASTIC) != 0 ? 16 * PHYSICS_PARTICLE_LINK_BUDGET : 0;
    if (work > 0) {
        // Sorted lists are needed by the binary search below and give b < c, so a triangle is
        // found once, from its lowest particle.
        for (auto& list : adjacent) std::sort(list.begin(), list.end());
    }
    for (int32_t a = first; a < end && work > 0; ++a) {
        const std::vector<int32_t>& next = adjacent[static_cast<size_t>(a - first)];
        for (size_t j = 0; j < next.size() && work > 0; ++j) {
            const int32_t b = next[j];
            const std::vector<int32_t>& fromB = adjacent[static_cast<size_t>(b - first)];
            for (size_t k = j + 1; k < next.size(); ++k) {
                // Every candidate third corner costs one unit, whether or not it yields a
                // triangle, so dense crowds cannot make the search run on.
                if (--work <= 0) {
                    cut = true;
                    break;
                }
                const int32_t c = next[k];  // b < c, both after a
                if (!std::binary_search(fromB.begin(), fromB.end(), c)) continue;
                const uint32_t f =
                    flags[static_cast<size_t>(a)] | flags[static_cast<size_t>(b)] | flags[static_cast<size_t>(c)];
                // As a < b < c, the triangle spans the split exactly when a lies before it and c
                // at or after it.
                if ((f & PHYSICS_PARTICLE_ELASTIC) == 0 || (split > 0 && a >= split) || (split > 0 && c < split))
                    continue;
                const b2Vec2 pa = positions[static_cast<size_t>(a)];
                const b2Vec2 pb = positions[static_cast<size_t>(b)];
                const b2Vec2 pc = positions[static_cast<size_t>(c)];
                if (std::fabs(b2Cross(pb - pa, pc - pa)) < 0.01f * diameter * diameter) continue;  // in a line
                const b2Vec2 centre = (1.0f / 3.0f) * (pa + pb + pc);
                if (!room()) {
                    // Leaves the two outer loops as well, since no further triangle could be
                    // stored.
                    work = 0;
                    break;
                }
                // The corners are stored relative to their centre: this is the rest shape
                // SolveElastic steers back to.
                triads.push_back({a, b, c, f, strength, pa - centre, pb - centre, pc - centre});
            }
        }
    }
    if (cut)
        Log("Physics particles: a group's particles are too crowded; it is given only the springs and elastic "
            "triangles within the budget\n");
}

// Takes a table from old index to new, where a negative entry means the particle is gone, and
// drops a link that has lost an end. Compacting in place works because the write position never
// passes the read position.
void PhysicsParticleSystem::RenumberLinks(const std::vector<int32_t>& newIndex) {
    auto at = [&](int32_t i) { return newIndex[static_cast<size_t>(i)]; };
    size_t kept = 0;
    for (const PhysicsParticlePair& p : pairs) {
        if (at(p.a) < 0 || at(p.b) < 0) continue;
        PhysicsParticlePair q = p;
        q.a = at(p.a);
        q.b = at(p.b);
        pairs[kept++] = q;
    }
    pairs.resize(kept);
    kept = 0;
    for (const PhysicsParticleTriad& t : triads) {
        if (at(t.a) < 0 || at(t.b) < 0 || at(t.c) < 0) continue;
        PhysicsParticleTriad u = t;
        u.a = at(t.a);
        u.b = at(t.b);
        u.c = at(t.c);
        triads[kept++] = u;
    }
    triads.resize(kept);
}

// Cached depths are stored by place within the group, so any change of order or membership makes
// them stale.
void PhysicsParticleSystem::InvalidateDepths() {
    for (PhysicsParticleGroup& g : groups) g.depthValid = false;
}

// order[i] is the old index of the particle that goes to place i, and it must name every particle
// once. The links need the inverse: order {2, 0, 1} gives newIndex {1, 2, 0}. Group ranges are not
// updated here; the caller runs RebuildRanges afterwards.
void PhysicsParticleSystem::Reorder(const std::vector<int32_t>& order) {
    auto apply = [&](auto& column) {
        // The copy is needed because writing one place would overwrite a value that a later place
        // still reads.
        auto copy = column;
        for (size_t i = 0; i < order.size(); ++i) column[i] = copy[static_cast<size_t>(order[i])];
    };
    apply(flags);
    apply(positions);
    apply(velocities);
    apply(colours);
    apply(userData);
    apply(groupOf);
    if (!pairs.empty() || !triads.empty()) {
        std::vector<int32_t> newIndex(order.size());
        for (size_t i = 0; i < order.size(); ++i) newIndex[static_cast<size_t>(order[i])] = static_cast<int32_t>(i);
        RenumberLinks(newIndex);
    }
    InvalidateDepths();
}

// Derives each range from groupOf, as first member to last member plus one, which is right only
// while a group's particles are contiguous. An empty group keeps its place, limited to the
// particle count, with first equal to end.
void PhysicsParticleSystem::RebuildRanges() {
    for (PhysicsParticleGroup& g : groups) {
        int32_t first = -1;
        int32_t end = -1;
        for (int32_t i = 0; i < Count(); ++i) {
            if (groupOf[static_cast<size_t>(i)] != g.id) continue;
            if (first < 0) first = i;
            end = i + 1;
        }
        if (first < 0) {
            g.first = g.end = std::min(g.first, Count());
        } else {
            g.first = first;
            g.end = end;
        }
    }
}

// Group b is merged into a, whose id survives. Nothing happens for an unknown id or for a group
// joined to itself.
void PhysicsParticleSystem::JoinGroups(int32_t a, int32_t b) {
    PhysicsParticleGroup* ga = Group(a);
    const PhysicsParticleGroup* gb = Group(b);
    if (ga == nullptr || gb == nullptr || a == b) return;
    ga->groupFlags |= gb->groupFlags;
    // New links between the groups take the weaker strength; links already inside either group
    // keep their own.
    const float strength = std::min(ga->strength, gb->strength);
    // Counted now because the ranges change below; it later tells where b's particles begin.
    const int32_t countA = ga->Count();
    std::vector<int32_t> order;
    order.reserve(flags.size());
    bool placed = false;
    for (int32_t i = 0; i < Count(); ++i) {
        const int32_t g = groupOf[static_cast<size_t>(i)];
        if (g != a && g != b) {
            order.push_back(i);
            continue;
        }
        // Both groups are written out together where either first appears, a's particles before
        // b's. With b at 0 and 1, another particle at 2 and a at 3 and 4, the order becomes 3, 4,
        // 0, 1, 2.
        if (placed) continue;
        placed = true;
        for (int32_t k = 0; k < Count(); ++k) {
            if (groupOf[static_cast<size_t>(k)] == a) order.push_back(k);
        }
        for (int32_t k = 0; k < Count(); ++k) {
            if (groupOf[static_cast<size_t>(k)] == b) order.push_back(k);
        }
    }
    Reorder(order);
    for (int32_t& g : groupOf) {
        if (g == b) g = a;
    }
    groups.erase(std::remove_if(groups.begin(), groups.end(), [b](const PhysicsParticleGroup& g) { return g.id == b; }),
                 groups.end());
    RebuildRanges();
    // The erase may have moved the groups, so the earlier pointer can no longer be used.
    ga = Group(a);
    const int32_t split = ga->first + countA;  // a's particles come first
    uint32_t joined = 0;
    for (int32_t i = ga->first; i < ga->end; ++i) joined |= flags[static_cast<size_t>(i)];
    // Links across the split need particles on both sides, so joining with an empty group adds
    // none.
    if ((joined & (PHYSICS_PARTICLE_SPRING | PHYSICS_PARTICLE_ELASTIC)) != 0 && split > ga->first && split < ga->end)
        MakeLinks(ga->first, ga->end, split, strength);
}

// Survivors slide down in their old order, which keeps every group contiguous. The index table is
// built only when there are links to renumber, and its default of -1 marks the removed particles.
void PhysicsParticleSystem::RemoveZombies() {
    size_t kept = 0;
    std::vector<int32_t> newIndex;
    const bool links = !pairs.empty() || !triads.empty();
    if (links) newIndex.assign(flags.size(), -1);
    for (size_t i = 0; i < flags.size(); ++i) {
        if ((flags[i] & PHYSICS_PARTICLE_ZOMBIE) != 0) continue;
        if (links) newIndex[i] = static_cast<int32_t>(kept);
        flags[kept] = flags[i];
        positions[kept] = positions[i];
        velocities[kept] = velocities[i];
        colours[kept] = colours[i];
        userData[kept] = userData[i];
        groupOf[kept] = groupOf[i];
        ++kept;
    }
    // With nothing removed, the ranges and cached depths are still right and are kept.
    if (kept == flags.size()) return;
    flags.resize(kept);
    positions.resize(kept);
    velocities.resize(kept);
    colours.resize(kept);
    userData.resize(kept);
    groupOf.resize(kept);
    if (links) RenumberLinks(newIndex);
    InvalidateDepths();
    std::vector<int32_t> before;
    // These counts come from the old ranges, so they must be taken before RebuildRanges.
    for (const PhysicsParticleGroup& g : groups) before.push_back(g.Count());
    RebuildRanges();
    // Groups emptied by this removal go when they were made to.
    std::vector<int32_t> gone;
    for (size_t k = 0; k < groups.size(); ++k) {
        // The earlier count must be above 0, so a group that was created empty is not deleted just
        // for being empty.
        if (groups[k].destroyAutomatically && groups[k].Count() == 0 && before[k] > 0) gone.push_back(groups[k].id);
    }
    // Ids are collected first because each erase shifts the groups behind it. The callback runs
    // after the erase, when the group can no longer be found by its id.
    for (int32_t id : gone) {
        groups.erase(
            std::remove_if(groups.begin(), groups.end(), [id](const PhysicsParticleGroup& g) { return g.id == id; }),
            groups.end());
        if (removed_ != nullptr) removed_(removedContext_, id);
    }
}

void PhysicsParticleSystem::WriteData(IBuffer* buffer, int32_t dataFlags, int32_t first, int32_t end,
                                      float scale) const {
    const int32_t n = Count();
    // A range outside the particles writes nothing, and neither does any range of an empty system.
    if (buffer == nullptr || first < 0 || first >= n || end < first || end > n) return;
    const int32_t start = buffer->Seek(1, 0);
    // Dividing by the scale turns metres into room units: with a scale of 0.5, a position of 3 is
    // written as 6.
    const double f = 1.0 / static_cast<double>(scale);
    const bool withFlags = (dataFlags & PHYSICS_PARTICLE_DATA_FLAGS) != 0;
    const bool withPosition = (dataFlags & PHYSICS_PARTICLE_DATA_POSITION) != 0;
    const bool withVelocity = (dataFlags & PHYSICS_PARTICLE_DATA_VELOCITY) != 0;
    const bool withColour = (dataFlags & PHYSICS_PARTICLE_DATA_COLOUR) != 0;
    const bool withCategory = (dataFlags & PHYSICS_PARTICLE_DATA_CATEGORY) != 0;
    auto colourWord = [this](size_t k) {
        const PhysicsParticleColour& c = colours[k];
        // Alpha is the top byte and blue the lowest: a 255, r 1, g 2, b 3 gives 0xFF010203.
        return static_cast<uint32_t>(c.a) << 24 | static_cast<uint32_t>(c.r) << 16 | static_cast<uint32_t>(c.g) << 8 |
               c.b;
    };
    const int32_t words = (withFlags ? 1 : 0) + (withPosition ? 2 : 0) + (withVelocity ? 2 : 0) + (withColour ? 1 : 0) +
                          (withCategory ? 1 : 0);
    // Every field is one or two four-byte words: all five fields make 7 words, so 3 particles take
    // 84 bytes. The sum is made in 64 bits so that a large range cannot overflow the comparison
    // below.
    const int64_t total = int64_t{4} * words * (end - first);
    if (buffer->inlineAccess == INLINE_ACCESS_PLAIN && start >= 0 && start + total <= buffer->size) {
        // A plain buffer (alignment 1, no wrapping) with room for every record: the
        // same little-endian bytes the value-by-value writes give, stored straight
        // into its contents by the rules of its inline writes.
        uint8_t* out = buffer->data + start;
        auto put = [&out](auto v) {
            // Copying bytes avoids an unaligned store, as the buffer position need not be a
            // multiple of four.
            std::memcpy(out, &v, sizeof v);
            out += sizeof v;
        };
        for (int32_t i = first; i < end; ++i) {
            const auto k = static_cast<size_t>(i);
            if (withFlags) put(flags[k]);
            if (withPosition) {
                put(static_cast<float>(positions[k].x * f));
                put(static_cast<float>(positions[k].y * f));
            }
            if (withVelocity) {
                put(static_cast<float>(velocities[k].x * f));
                put(static_cast<float>(velocities[k].y * f));
            }
            if (withColour) put(colourWord(k));
            if (withCategory) put(userData[k]);
        }
        const auto written = static_cast<int32_t>(start + total);
        // The used size only grows; writing over earlier contents must not shorten them.
        if (total > 0 && written > buffer->usedSize) buffer->usedSize = written;
    } else {
        // Other buffers, or ones without enough room, get the same fields in the same order
        // through the buffer's own writes.
        for (int32_t i = first; i < end; ++i) {
            const auto k = static_cast<size_t>(i);
            if (withFlags) buffer->WriteReal(BUFFER_U32, flags[k]);
            if (withPosition) {
                buffer->WriteReal(BUFFER_F32, positions[k].x * f);
                buffer->WriteReal(BUFFER_F32, positions[k].y * f);
            }
            if (withVelocity) {
                buffer->WriteReal(BUFFER_F32, velocities[k].x * f);
                buffer->WriteReal(BUFFER_F32, velocities[k].y * f);
            }
            if (withColour) buffer->WriteReal(BUFFER_U32, colourWord(k));
            if (withCategory) buffer->WriteReal(BUFFER_S32, userData[k]);
        }
    }
    // Puts the buffer's position back to where it was before the call.
    buffer->Seek(0, start);
}

// A particle weighs as much as one lattice square, so a filled shape weighs about density times
// its area. A density of 2 and a stride of 0.5 give 2 * 0.25 = 0.5.
float PhysicsParticleSystem::ParticleMass() const {
    const float stride = PHYSICS_PARTICLE_STRIDE * 2.0f * radius;
    return density * stride * stride;
}

float PhysicsParticleSystem::GroupMass(const PhysicsParticleGroup& g) const {
    return ParticleMass() * static_cast<float>(g.Count());
}

// All particles weigh the same, so the plain mean is the centre of mass. An empty group gives (0,
// 0) instead of dividing by zero.
b2Vec2 PhysicsParticleSystem::GroupCentre(const PhysicsParticleGroup& g) const {
    b2Vec2 sum(0.0f, 0.0f);
    if (g.Count() == 0) return sum;
    for (int32_t i = g.first; i < g.end; ++i) sum += positions[static_cast<size_t>(i)];
    return (1.0f / static_cast<float>(g.Count())) * sum;
}

b2Vec2 PhysicsParticleSystem::GroupLinearVelocity(const PhysicsParticleGroup& g) const {
    b2Vec2 sum(0.0f, 0.0f);
    if (g.Count() == 0) return sum;
    for (int32_t i = g.first; i < g.end; ++i) sum += velocities[static_cast<size_t>(i)];
    return (1.0f / static_cast<float>(g.Count())) * sum;
}

float PhysicsParticleSystem::GroupInertia(const PhysicsParticleGroup& g) const {
    const b2Vec2 c = GroupCentre(g);
    float sum = 0.0f;
    for (int32_t i = g.first; i < g.end; ++i) {
        const b2Vec2 d = positions[static_cast<size_t>(i)] - c;
        sum += b2Dot(d, d);
    }
    return ParticleMass() * sum;
}

// Angular momentum over inertia; the common mass cancels. Particles at (1, 0) and (-1, 0) with
// velocities (0, 2) and (0, -2) give 4 / 2 = 2 radians per second. A single particle has no
// inertia and gives 0.
float PhysicsParticleSystem::GroupAngularVelocity(const PhysicsParticleGroup& g) const {
    const b2Vec2 c = GroupCentre(g);
    const b2Vec2 lv = GroupLinearVelocity(g);
    float moment = 0.0f;
    float inertia = 0.0f;
    for (int32_t i = g.first; i < g.end; ++i) {
        const b2Vec2 d = positions[static_cast<size_t>(i)] - c;
        moment += b2Cross(d, velocities[static_cast<size_t>(i)] - lv);
        inertia += b2Dot(d, d);
    }
    return inertia > 0.0f ? moment / inertia : 0.0f;
}

// Cells are one diameter wide, so a particle's contacts can only lie in its own cell or the eight
// around it. The grid describes the positions at the time of the call and must be rebuilt once
// particles have moved.
void PhysicsParticleSystem::BuildGrid() {
    const size_t n = flags.size();
    const float inverse = 1.0f / (2.0f * radius);
    cells_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        cells_[i] = {CellKey(CellOf(positions[i].x, inverse), CellOf(positions[i].y, inverse)),
                     static_cast<int32_t>(i)};
    }
    std::sort(cells_.begin(), cells_.end());
}

// Lists pairs closer than a diameter and sums each particle's weights. The weight runs from 0 at
// one diameter apart to 1 at the same spot: a quarter of a diameter apart gives 0.75. Each pair
// appears once, with its normal pointing from a to b.
void PhysicsParticleSystem::FindContacts() {
    const size_t n = flags.size();
    const float diameter = 2.0f * radius;
    const float inverse = 1.0f / diameter;
    const float diameter2 = diameter * diameter;
    contacts_.clear();
    weights_.assign(n, 0.0f);
    BuildGrid();
    constexpr auto kBudget = static_cast<size_t>(PHYSICS_PARTICLE_CONTACT_BUDGET);
    auto visit = [&](int32_t a, int32_t b) {
        const b2Vec2 d = positions[static_cast<size_t>(b)] - positions[static_cast<size_t>(a)];
        const float distance2 = b2Dot(d, d);
        // A contact beyond the budget adds no weight either, so the sums match the list.
        if (distance2 >= diameter2 || contacts_.size() >= kBudget) return;
        const float distance = std::sqrt(distance2);
        const float w = 1.0f - distance * inverse;
        weights_[static_cast<size_t>(a)] += w;
        weights_[static_cast<size_t>(b)] += w;
        // Particles at the same spot have no direction between them; the zero normal means no push
        // along it.
        const b2Vec2 normal = distance > b2_epsilon ? (1.0f / distance) * d : b2Vec2(0.0f, 0.0f);
        // The contact carries the flags of both, so a test on them passes when either particle has
        // the flag.
        contacts_.push_back({a, b, w, normal, flags[static_cast<size_t>(a)] | flags[static_cast<size_t>(b)]});
    };
    const size_t count = cells_.size();
    size_t below = 0;  // where the search of the next row starts: rows only move forward
    for (size_t k = 0; k < count && contacts_.size() < kBudget; ++k) {
        const uint64_t key = cells_[k].first;
        const int32_t a = cells_[k].second;
        const int32_t x = CellColumn(key);
        const int32_t y = CellRow(key);
        // The rest of its own cell and the next cell of the row lie just after it.
        const uint64_t rowEnd = CellKey(x + 1, y);
        for (size_t m = k + 1; m < count && cells_[m].first <= rowEnd; ++m) visit(a, cells_[m].second);
        // Then the three cells below, one run of the sorted grid.
        const uint64_t from = CellKey(x - 1, y + 1);
        const uint64_t to = CellKey(x + 1, y + 1);
        // The row below always sorts after the current entry, so the search never needs to start
        // before k.
        if (below < k) below = k;
        while (below < count && cells_[below].first < from) ++below;
        for (size_t m = below; m < count && cells_[m].first <= to; ++m) visit(a, cells_[m].second);
    }
    const bool crowded = contacts_.size() >= kBudget;
    // Logged only when crowding begins; crowded_ keeps the message from repeating each step while
    // it lasts.
    if (crowded && !crowded_) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "Physics particles: %zu particles are too crowded; a step takes at most %lld of their "
                      "contacts and leaves the rest out\n",
                      n, static_cast<long long>(PHYSICS_PARTICLE_CONTACT_BUDGET));
        Log(text);
    }
    crowded_ = crowded;
}

// Pushes a pair apart in proportion to its contact weight and to how far both summed weights
// exceed the minimum. Equal and opposite changes keep the momentum, as all particles weigh the
// same.
void PhysicsParticleSystem::SolvePressure(float dt) {
    // A diameter divided by dt is the speed that crosses one diameter in a step: radius 0.5 and dt
    // 0.02 give 50.
    const float pressure = pressureStrength * 2.0f * radius / dt;
    const bool viscous = (allFlags_ & PHYSICS_PARTICLE_VISCOUS) != 0;
    for (const Contact& c : contacts_) {
        const auto a = static_cast<size_t>(c.a);
        const auto b = static_cast<size_t>(c.b);
        const float ha = std::max(0.0f, std::min(weights_[a], kMaxWeight) - kMinWeight);
        const float hb = std::max(0.0f, std::min(weights_[b], kMaxWeight) - kMinWeight);
        const b2Vec2 f = pressure * c.w * (ha + hb) * c.normal;
        velocities[a] -= f;
        velocities[b] += f;
        if (viscous && (c.flags & PHYSICS_PARTICLE_VISCOUS) != 0) {
            // At full strength and weight both velocities meet at their mean; lower values close
            // only part of the difference.
            const b2Vec2 v = 0.5f * viscousStrength * c.w * (velocities[b] - velocities[a]);
            velocities[a] += v;
            velocities[b] -= v;
        }
    }
}

void PhysicsParticleSystem::SolvePowder(float dt) {
    const float strength = powderStrength * 2.0f * radius / dt;
    for (const Contact& c : contacts_) {
        if ((c.flags & PHYSICS_PARTICLE_POWDER) == 0 || c.w <= kPowderMinWeight) continue;
        // The push starts from zero at the lattice stride and grows as the pair gets closer.
        // Unlike pressure, it ignores how crowded the particles are.
        const b2Vec2 f = strength * (c.w - kPowderMinWeight) * c.normal;
        velocities[static_cast<size_t>(c.a)] -= f;
        velocities[static_cast<size_t>(c.b)] += f;
    }
}

void PhysicsParticleSystem::SolveTensile(float dt) {
    // How lopsided each particle's neighbourhood is: the surface's outward side.
    accumulation_.assign(flags.size(), b2Vec2(0.0f, 0.0f));
    for (const Contact& c : contacts_) {
        if ((c.flags & PHYSICS_PARTICLE_TENSILE) == 0) continue;
        // The factor is 0 for particles barely in contact or at the same spot and peaks at 0.25
        // when w is 0.5. Each side accumulates the direction away from its neighbour.
        const b2Vec2 weighted = (1.0f - c.w) * c.w * c.normal;
        accumulation_[static_cast<size_t>(c.a)] -= weighted;
        accumulation_[static_cast<size_t>(c.b)] += weighted;
    }
    const float critical = 2.0f * radius / dt;
    const float pressure = tensilePressureStrength * critical;
    const float normal = tensileNormalStrength * critical;
    const float maxChange = kMaxTensileChange * critical;
    for (const Contact& c : contacts_) {
        if ((c.flags & PHYSICS_PARTICLE_TENSILE) == 0) continue;
        const auto a = static_cast<size_t>(c.a);
        const auto b = static_cast<size_t>(c.b);
        const float h = weights_[a] + weights_[b];
        const b2Vec2 s = accumulation_[b] - accumulation_[a];
        // A positive value separates the pair and a negative one draws it together: a weight sum h
        // of 1.5 contributes -0.5 times the pressure. The cap limits only the separating side.
        const float fn = std::min(pressure * (h - 2.0f) + normal * b2Dot(s, c.normal), maxChange) * c.w;
        const b2Vec2 f = fn * c.normal;
        velocities[a] -= f;
        velocities[b] += f;
    }
}

// Finds how deep each particle lies by repeatedly shortening paths through contacts inside the
// group. A neighbour of a surface particle with contact weight 0.25 ends up at most 0.75 diameters
// deep.
void PhysicsParticleSystem::ComputeDepth(PhysicsParticleGroup& g) {
    const int32_t count = g.Count();
    std::vector<float> sum(static_cast<size_t>(count), 0.0f);
    auto inside = [&](int32_t i) { return i >= g.first && i < g.end; };
    for (const Contact& c : contacts_) {
        if (!inside(c.a) || !inside(c.b)) continue;
        sum[static_cast<size_t>(c.a - g.first)] += c.w;
        sum[static_cast<size_t>(c.b - g.first)] += c.w;
    }
    // Surface particles are at depth 0; the rest as far in as the shortest way
    // through the group's contacts (each one 1 - weight diameters long).
    constexpr float kFar = std::numeric_limits<float>::max();
    g.depth.assign(static_cast<size_t>(count), kFar);
    for (int32_t i = 0; i < count; ++i) {
        if (sum[static_cast<size_t>(i)] < kSurfaceWeight) g.depth[static_cast<size_t>(i)] = 0.0f;
    }
    // A shortest path visits a particle at most once, so count passes suffice; usually a pass
    // without change ends the loop sooner.
    for (int32_t pass = 0; pass < count; ++pass) {
        bool changed = false;
        for (const Contact& c : contacts_) {
            if (!inside(c.a) || !inside(c.b)) continue;
            float& da = g.depth[static_cast<size_t>(c.a - g.first)];
            float& db = g.depth[static_cast<size_t>(c.b - g.first)];
            const float r = 1.0f - c.w;
            // The kFar test keeps a particle not yet reached from passing on a distance.
            if (db < kFar && da > db + r) {
                da = db + r;
                changed = true;
            }
            if (da < kFar && db > da + r) {
                db = da + r;
                changed = true;
            }
        }
        if (!changed) break;
    }
    const float diameter = 2.0f * radius;
    // Particles that no surface particle reaches get depth 0, so they add no ejection.
    for (float& d : g.depth) d = d < kFar ? d * diameter : 0.0f;
    g.depthValid = true;
}

// Pushes particles of different groups apart, harder the deeper they sit inside solid groups.
// Depths are computed once and reused until an order or membership change invalidates them.
void PhysicsParticleSystem::SolveSolid(float dt) {
    bool any = false;
    for (PhysicsParticleGroup& g : groups) {
        if ((g.groupFlags & PHYSICS_PARTICLE_GROUP_SOLID) == 0 || g.Count() == 0) continue;
        if (!g.depthValid || g.depth.size() != static_cast<size_t>(g.Count())) ComputeDepth(g);
        // Starting from zero gives particles outside solid groups a depth of 0.
        if (!any) depth_.assign(flags.size(), 0.0f);
        any = true;
        std::copy(g.depth.begin(), g.depth.end(), depth_.begin() + g.first);
    }
    if (!any) return;
    const float ejection = ejectionStrength / dt;
    for (const Contact& c : contacts_) {
        const auto a = static_cast<size_t>(c.a);
        const auto b = static_cast<size_t>(c.b);
        // Also skips pairs where neither particle belongs to a group, since both then have group
        // 0.
        if (groupOf[a] == groupOf[b]) continue;
        const float h = depth_[a] + depth_[b];
        if (h <= 0.0f) continue;
        const b2Vec2 f = ejection * h * c.w * c.normal;
        velocities[a] -= f;
        velocities[b] += f;
    }
}

void PhysicsParticleSystem::SolveSpring(float dt) {
    const float strength = springStrength / dt;
    for (const PhysicsParticlePair& p : pairs) {
        if ((p.flags & PHYSICS_PARTICLE_SPRING) == 0) continue;
        const auto a = static_cast<size_t>(p.a);
        const auto b = static_cast<size_t>(p.b);
        // Measured where the ends would be after this step, using velocities that earlier springs
        // may already have changed.
        const b2Vec2 d = (positions[b] + dt * velocities[b]) - (positions[a] + dt * velocities[a]);
        const float length = d.Length();
        if (!(length > b2_epsilon)) continue;
        // With rest length 1, predicted length 1.5 and a combined strength of 0.25, each end moves
        // 0.125 inward over the step, closing 0.25 of the gap of 0.5.
        const b2Vec2 f = (strength * p.strength * (p.distance - length) / length) * d;
        velocities[a] -= f;
        velocities[b] += f;
    }
}

void PhysicsParticleSystem::SolveElastic(float dt) {
    const float strength = elasticStrength / dt;
    // A particle lies in several triangles (on the fill lattice up to 12): each
    // triangle's pull is divided by the mean count of its three, times 4, so that
    // large and small groups settle alike without overshooting; the three's
    // momentum is kept.
    triadCount_.assign(flags.size(), 0);
    predicted_.resize(flags.size());
    // All triangles work from this one prediction, so their order does not affect the result
    // beyond rounding.
    for (size_t i = 0; i < flags.size(); ++i) predicted_[i] = positions[i] + dt * velocities[i];
    for (const PhysicsParticleTriad& t : triads) {
        ++triadCount_[static_cast<size_t>(t.a)];
        ++triadCount_[static_cast<size_t>(t.b)];
        ++triadCount_[static_cast<size_t>(t.c)];
    }
    for (const PhysicsParticleTriad& t : triads) {
        if ((t.flags & PHYSICS_PARTICLE_ELASTIC) == 0) continue;
        const auto a = static_cast<size_t>(t.a);
        const auto b = static_cast<size_t>(t.b);
        const auto c = static_cast<size_t>(t.c);
        b2Vec2 pa = predicted_[a];
        b2Vec2 pb = predicted_[b];
        b2Vec2 pc = predicted_[c];
        const b2Vec2 centre = (1.0f / 3.0f) * (pa + pb + pc);
        pa -= centre;
        pb -= centre;
        pc -= centre;
        // The turn that best lays the shape it was made in over where it is now.
        b2Rot r;
        // The summed cross and dot products are the sine and cosine of the best turn, up to a
        // common length. If every corner has turned by 90 degrees, the dots cancel to 0 and the
        // turn is 90 degrees.
        r.s = b2Cross(t.pa, pa) + b2Cross(t.pb, pb) + b2Cross(t.pc, pc);
        r.c = b2Dot(t.pa, pa) + b2Dot(t.pb, pb) + b2Dot(t.pc, pc);
        const float length2 = r.s * r.s + r.c * r.c;
        // A triangle fallen into one point, or values that are not finite, give no usable turn.
        if (!(length2 > 0.0f) || !std::isfinite(length2)) continue;
        const float inverse = 1.0f / std::sqrt(length2);
        r.s *= inverse;
        r.c *= inverse;
        const int32_t shared = triadCount_[a] + triadCount_[b] + triadCount_[c];
        // Three particles with 12 triangles each give 12 / 36, a third of the strength; a lone
        // triangle gives 12 / 3 = 4 times. The divisor is at least 3 because this triangle was
        // counted for all its corners.
        const float k = strength * t.strength * 12.0f / static_cast<float>(shared);
        velocities[a] += k * (b2Mul(r, t.pa) - pa);
        velocities[b] += k * (b2Mul(r, t.pb) - pb);
        velocities[c] += k * (b2Mul(r, t.pc) - pc);
    }
}

void PhysicsParticleSystem::SolveColourMixing() {
    const int32_t k = static_cast<int32_t>(256.0f * std::clamp(colourMixingStrength, 0.0f, 1.0f));
    // Each moves toward the other by half the strength's share of the difference.
    auto mix = [k](uint8_t& x, uint8_t& y) {
        // At strength 0.5, k is 128, and 200 against 100 gives d = -25, so the pair becomes 175
        // and 125. The step is at most half the difference, so neither byte can overflow. Division
        // truncates, so very small differences stay.
        const int32_t d = k * (static_cast<int32_t>(y) - static_cast<int32_t>(x)) / 512;
        x = static_cast<uint8_t>(x + d);
        y = static_cast<uint8_t>(y - d);
    };
    for (const Contact& c : contacts_) {
        const auto a = static_cast<size_t>(c.a);
        const auto b = static_cast<size_t>(c.b);
        // Both particles must have the flag here, so the contact's combined flags would not do.
        if ((flags[a] & flags[b] & PHYSICS_PARTICLE_COLOUR_MIXING) == 0) continue;
        mix(colours[a].r, colours[b].r);
        mix(colours[a].g, colours[b].g);
        mix(colours[a].b, colours[b].b);
        mix(colours[a].a, colours[b].a);
    }
}

// Replaces the velocities of a rigid group by one common translation and rotation with the same
// mean velocity and spin. It runs after the other solvers so that their pushes become motion of
// the whole group.
void PhysicsParticleSystem::SolveRigid(float dt) {
    for (PhysicsParticleGroup& g : groups) {
        if ((g.groupFlags & PHYSICS_PARTICLE_GROUP_RIGID) == 0 || g.Count() == 0) continue;
        const b2Vec2 c = GroupCentre(g);
        const b2Vec2 lv = GroupLinearVelocity(g);
        const float w = GroupAngularVelocity(g);
        for (int32_t i = g.first; i < g.end; ++i) {
            velocities[static_cast<size_t>(i)] = lv + b2Cross(w, positions[static_cast<size_t>(i)] - c);
        }
        // The group's frame turns about the centre and moves with it.
        const b2Rot turn(w * dt);
        const b2Vec2 origin = c + dt * lv + b2Mul(turn, g.transform.p - c);
        g.transform.Set(origin, g.transform.q.GetAngle() + w * dt);
        g.angularVelocity = w;
    }
}

// Pushes particles out of fixtures and exchanges momentum with dynamic bodies. It works on the
// positions after the move, and so builds the grid again.
void PhysicsParticleSystem::Collide(b2World* world) {
    const size_t n = flags.size();
    if (n == 0 || world == nullptr) return;
    b2AABB all;
    all.lowerBound = all.upperBound = positions[0];
    for (const b2Vec2& p : positions) {
        all.lowerBound = b2Min(all.lowerBound, p);
        all.upperBound = b2Max(all.upperBound, p);
    }
    const b2Vec2 margin(radius, radius);
    all.lowerBound -= margin;
    all.upperBound += margin;
    // Without finite bounds the library's query has no meaning, so collisions are left out of this
    // step.
    if (!all.IsValid()) return;
    FixtureQuery query;
    world->QueryAABB(&query, all);
    if (query.found.empty()) return;
    BuildGrid();
    const float inverse = 1.0f / (2.0f * radius);
    const float mass = ParticleMass();
    // The share of the speed into a fixture that is taken away; the rest bounces.
    const float keep = 1.0f - std::clamp(std::isnan(damping) ? 1.0f : damping, 0.0f, 1.0f);
    for (b2Fixture* fixture : query.found) {
        b2Body* body = fixture->GetBody();
        const b2Transform& xf = body->GetTransform();
        const b2Shape& shape = *fixture->GetShape();
        for (int32_t child = 0; child < shape.GetChildCount(); ++child) {
            b2AABB box = fixture->GetAABB(child);
            // The fixture's box grows by a radius to include particles that only touch it, then is
            // cut to the particles' own bounds so that a huge fixture costs no extra search.
            box.lowerBound = b2Max(box.lowerBound - margin, all.lowerBound);
            box.upperBound = b2Min(box.upperBound + margin, all.upperBound);
            if (box.lowerBound.x > box.upperBound.x || box.lowerBound.y > box.upperBound.y) continue;
            const int32_t x0 = CellOf(box.lowerBound.x, inverse);
            const int32_t x1 = CellOf(box.upperBound.x, inverse);
            const int32_t y0 = CellOf(box.lowerBound.y, inverse);
            const int32_t y1 = CellOf(box.upperBound.y, inverse);
            // The occupied rows of the box, each searched from its first column.
            auto it = std::lower_bound(cells_.begin(), cells_.end(), std::make_pair(CellKey(x0, y0), INT32_MIN));
            while (it != cells_.end()) {
                const int32_t row = CellRow(it->first);
                if (row > y1) break;
                if (CellColumn(it->first) < x0 || CellColumn(it->first) > x1) {
                    // Left of the box, jump to its first column in the same row; right of it, to
                    // the first column of the next row. Empty stretches of the grid are skipped
                    // this way.
                    const uint64_t next = CellColumn(it->first) < x0 ? CellKey(x0, row) : CellKey(x0, row + 1);
                    it = std::lower_bound(it, cells_.end(), std::make_pair(next, INT32_MIN));
                    continue;
                }
                const auto i = static_cast<size_t>(it->second);
                // Advanced before the tests so that each continue below moves on to the next
                // particle.
                ++it;
                b2Vec2& p = positions[i];
                // Cells are coarser than the box, and an earlier fixture may already have pushed
                // this particle, so its current position is tested.
                if (p.x < box.lowerBound.x || p.x > box.upperBound.x || p.y < box.lowerBound.y ||
                    p.y > box.upperBound.y)
                    continue;
                float distance = 0.0f;
                b2Vec2 normal;
                if (!DistanceTo(shape, child, xf, p, &distance, &normal) || distance >= radius) continue;
                // Moves the particle along the normal until it is one radius from the surface.
                p += (radius - distance) * normal;
                b2Vec2& v = velocities[i];
                const float vn = b2Dot(v - body->GetLinearVelocityFromWorldPoint(p), normal);
                // A particle already moving away from the surface keeps its velocity; only its
                // position was corrected.
                if (vn >= 0.0f) continue;
                // With keep 0.25 and an approach speed of 4, vn is -4 and the particle gains 5
                // along the normal, leaving at 1.
                v -= (1.0f + keep) * vn * normal;
                // A dynamic body takes the opposite impulse at the particle's position. Static and
                // kinematic bodies do not react.
                if (body->GetType() == b2_dynamicBody)
                    PhysicsGuard_ApplyLinearImpulse(body, (1.0f + keep) * mass * vn * normal, p);
            }
        }
    }
}

void PhysicsParticleSystem::Step(b2World* world, float dt) {
    // Marked particles go even when the step then ends early, for instance because dt is 0.
    RemoveZombies();
    if (flags.empty() || !(dt > 0.0f) || !(radius > 0.0f)) return;
    // The combined flags let Step skip a solver whose flag no particle has.
    allFlags_ = 0;
    for (uint32_t f : flags) allFlags_ |= f;
    const b2Vec2 gravity = dt * gravityScale * (world != nullptr ? world->GetGravity() : b2Vec2(0.0f, 0.0f));
    for (size_t i = 0; i < flags.size(); ++i) {
        if ((flags[i] & PHYSICS_PARTICLE_WALL) == 0) velocities[i] += gravity;
    }
    // Contacts must come before the solvers, which read them and the weights; both describe the
    // positions before this step's move.
    FindContacts();
    SolveSolid(dt);
    SolvePressure(dt);
    if ((allFlags_ & PHYSICS_PARTICLE_POWDER) != 0) SolvePowder(dt);
    if ((allFlags_ & PHYSICS_PARTICLE_TENSILE) != 0) SolveTensile(dt);
    if (!triads.empty()) SolveElastic(dt);
    if (!pairs.empty()) SolveSpring(dt);
    if ((allFlags_ & PHYSICS_PARTICLE_COLOUR_MIXING) != 0) SolveColourMixing();
    // Comes last among the solvers: a later one would break up the common motion it sets.
    SolveRigid(dt);
    for (size_t i = 0; i < flags.size(); ++i) {
        // Solvers may have pushed wall particles as well, so their velocity is cleared just before
        // the move.
        if ((flags[i] & PHYSICS_PARTICLE_WALL) != 0) velocities[i].SetZero();
        positions[i] += dt * velocities[i];
    }
    Collide(world);
}

// Returns the first free slot, growing the table when none is left. The id must not be 0, which
// marks a free slot. Full sizes grow from 0 to 1, then 3, then 6.
int32_t PhysicsParticleGroupSlots::Alloc(int32_t groupId) {
    for (size_t i = 0; i < ids_.size(); ++i) {
        if (ids_[i] == 0) {
            ids_[i] = groupId;
            return static_cast<int32_t>(i);
        }
    }
    const size_t slot = ids_.size();
    ids_.resize((slot + 1) * 3 / 2, 0);
    ids_[slot] = groupId;
    return static_cast<int32_t>(slot);
}

// The slot is freed but the table does not shrink, so other groups keep their slot numbers.
void PhysicsParticleGroupSlots::Forget(int32_t groupId) {
    for (int32_t& id : ids_) {
        if (id == groupId) id = 0;
    }
}
