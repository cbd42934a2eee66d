#include "physics/physics_particles.h"

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_chain_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>

#include <algorithm>
#include <cmath>

#include "physics/physics_guard.h"

namespace {

constexpr float kMinWeight = 1.0f;
constexpr float kMaxWeight = 5.0f;

// Collects the fixtures a box touches.
class FixtureQuery final : public b2QueryCallback {
public:
    std::vector<b2Fixture*> found;
    bool ReportFixture(b2Fixture* fixture) override {
        if (!fixture->IsSensor()) found.push_back(fixture);
        return true;
    }
};

// The distance from the point to the child shape and the outward normal there;
// false when the shape kind is not one a particle meets.
bool DistanceTo(const b2Shape& shape, int32_t child, const b2Transform& xf, b2Vec2 p, float* distance,
                b2Vec2* normal) {
    switch (shape.GetType()) {
        case b2Shape::e_circle: {
            const auto& circle = static_cast<const b2CircleShape&>(shape);
            const b2Vec2 d = p - b2Mul(xf, circle.m_p);
            const float length = d.Length();
            *normal = length > b2_epsilon ? (1.0f / length) * d : b2Vec2(0.0f, -1.0f);
            *distance = length - circle.m_radius;
            return true;
        }
        case b2Shape::e_polygon: {
            const auto& polygon = static_cast<const b2PolygonShape&>(shape);
            const b2Vec2 local = b2MulT(xf, p);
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
            const float t = length2 > 0.0f ? std::clamp(b2Dot(p - a, ab) / length2, 0.0f, 1.0f) : 0.0f;
            const b2Vec2 d = p - (a + t * ab);
            const float length = d.Length();
            if (length > b2_epsilon) {
                *normal = (1.0f / length) * d;
            } else {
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

int64_t CellKey(int32_t x, int32_t y) {
    return (static_cast<int64_t>(y) << 32) | static_cast<int64_t>(static_cast<uint32_t>(x));
}

}  // namespace

void PhysicsParticleSystem::Append(const PhysicsParticleDef& def, int32_t groupId) {
    flags.push_back(def.flags);
    positions.push_back(def.position);
    velocities.push_back(def.velocity);
    colours.push_back(def.colour);
    userData.push_back(def.userData);
    groupOf.push_back(groupId);
}

int32_t PhysicsParticleSystem::Create(const PhysicsParticleDef& def) {
    if (maxCount > 0 && Count() >= maxCount) return -1;
    Append(def, 0);
    return Count() - 1;
}

void PhysicsParticleSystem::Destroy(int32_t index) {
    if (index >= 0 && index < Count()) flags[static_cast<size_t>(index)] |= PHYSICS_PARTICLE_ZOMBIE;
}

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

int32_t PhysicsParticleSystem::CreateGroup(const PhysicsParticleGroupDef& def) {
    PhysicsParticleGroup group;
    group.id = nextGroupId_++;
    group.first = Count();
    group.groupFlags = def.groupFlags;
    group.strength = def.strength;
    group.userData = def.userData;
    group.destroyAutomatically = def.destroyAutomatically;
    group.transform.Set(def.position, def.angle);
    group.angularVelocity = def.angularVelocity;
    if (def.shape != nullptr) {
        const float stride = PHYSICS_PARTICLE_STRIDE * 2.0f * radius;
        b2Transform identity;
        identity.SetIdentity();
        for (int32_t child = 0; child < def.shape->GetChildCount(); ++child) {
            b2AABB box;
            def.shape->ComputeAABB(&box, identity, child);
            for (float y = std::floor(box.lowerBound.y / stride) * stride; y < box.upperBound.y; y += stride) {
                for (float x = std::floor(box.lowerBound.x / stride) * stride; x < box.upperBound.x; x += stride) {
                    const b2Vec2 local(x, y);
                    if (!def.shape->TestPoint(identity, local)) continue;
                    if (maxCount > 0 && Count() >= maxCount) break;
                    PhysicsParticleDef p;
                    p.flags = def.flags;
                    p.position = b2Mul(group.transform, local);
                    p.velocity = def.linearVelocity + b2Cross(def.angularVelocity, p.position - group.transform.p);
                    p.colour = def.colour;
                    p.userData = def.userData;
                    Append(p, group.id);
                }
            }
        }
    }
    group.end = Count();
    groups.push_back(group);
    return group.id;
}

const PhysicsParticleGroup* PhysicsParticleSystem::Group(int32_t id) const {
    for (const PhysicsParticleGroup& g : groups) {
        if (g.id == id) return &g;
    }
    return nullptr;
}

PhysicsParticleGroup* PhysicsParticleSystem::Group(int32_t id) {
    return const_cast<PhysicsParticleGroup*>(static_cast<const PhysicsParticleSystem*>(this)->Group(id));
}

void PhysicsParticleSystem::Reorder(const std::vector<int32_t>& order) {
    auto apply = [&](auto& column) {
        auto copy = column;
        for (size_t i = 0; i < order.size(); ++i) column[i] = copy[static_cast<size_t>(order[i])];
    };
    apply(flags);
    apply(positions);
    apply(velocities);
    apply(colours);
    apply(userData);
    apply(groupOf);
}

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

void PhysicsParticleSystem::JoinGroups(int32_t a, int32_t b) {
    PhysicsParticleGroup* ga = Group(a);
    const PhysicsParticleGroup* gb = Group(b);
    if (ga == nullptr || gb == nullptr || a == b) return;
    ga->groupFlags |= gb->groupFlags;
    std::vector<int32_t> order;
    order.reserve(flags.size());
    bool placed = false;
    for (int32_t i = 0; i < Count(); ++i) {
        const int32_t g = groupOf[static_cast<size_t>(i)];
        if (g != a && g != b) {
            order.push_back(i);
            continue;
        }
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
}

void PhysicsParticleSystem::RemoveZombies() {
    size_t kept = 0;
    for (size_t i = 0; i < flags.size(); ++i) {
        if ((flags[i] & PHYSICS_PARTICLE_ZOMBIE) != 0) continue;
        flags[kept] = flags[i];
        positions[kept] = positions[i];
        velocities[kept] = velocities[i];
        colours[kept] = colours[i];
        userData[kept] = userData[i];
        groupOf[kept] = groupOf[i];
        ++kept;
    }
    if (kept == flags.size()) return;
    flags.resize(kept);
    positions.resize(kept);
    velocities.resize(kept);
    colours.resize(kept);
    userData.resize(kept);
    groupOf.resize(kept);
    std::vector<int32_t> before;
    for (const PhysicsParticleGroup& g : groups) before.push_back(g.Count());
    RebuildRanges();
    // Groups emptied by this removal go when they were made to.
    std::vector<int32_t> gone;
    for (size_t k = 0; k < groups.size(); ++k) {
        if (groups[k].destroyAutomatically && groups[k].Count() == 0 && before[k] > 0) gone.push_back(groups[k].id);
    }
    for (int32_t id : gone) {
        groups.erase(std::remove_if(groups.begin(), groups.end(),
                                    [id](const PhysicsParticleGroup& g) { return g.id == id; }),
                     groups.end());
        if (removed_ != nullptr) removed_(removedContext_, id);
    }
}

float PhysicsParticleSystem::ParticleMass() const {
    const float stride = PHYSICS_PARTICLE_STRIDE * 2.0f * radius;
    return density * stride * stride;
}

float PhysicsParticleSystem::GroupMass(const PhysicsParticleGroup& g) const {
    return ParticleMass() * static_cast<float>(g.Count());
}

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

void PhysicsParticleSystem::SolvePressure(float dt) {
    const size_t n = flags.size();
    const float diameter = 2.0f * radius;
    if (n < 2 || !(diameter > 0.0f) || !(dt > 0.0f)) return;
    const float inverse = 1.0f / diameter;
    // Particles sorted by grid cell.
    std::vector<std::pair<int64_t, int32_t>> cells(n);
    std::vector<int32_t> cx(n), cy(n);
    for (size_t i = 0; i < n; ++i) {
        cx[i] = static_cast<int32_t>(std::floor(positions[i].x * inverse));
        cy[i] = static_cast<int32_t>(std::floor(positions[i].y * inverse));
        cells[i] = {CellKey(cx[i], cy[i]), static_cast<int32_t>(i)};
    }
    std::sort(cells.begin(), cells.end());
    struct Contact {
        int32_t a, b;
        float w;
        b2Vec2 normal;
    };
    std::vector<Contact> contacts;
    weights_.assign(n, 0.0f);
    auto visit = [&](int32_t a, int32_t b) {
        const b2Vec2 d = positions[static_cast<size_t>(b)] - positions[static_cast<size_t>(a)];
        const float distance2 = b2Dot(d, d);
        if (distance2 >= diameter * diameter) return;
        const float distance = std::sqrt(distance2);
        const float w = 1.0f - distance * inverse;
        weights_[static_cast<size_t>(a)] += w;
        weights_[static_cast<size_t>(b)] += w;
        const b2Vec2 normal = distance > b2_epsilon ? (1.0f / distance) * d : b2Vec2(0.0f, 0.0f);
        contacts.push_back({a, b, w, normal});
    };
    for (size_t k = 0; k < n; ++k) {
        const int32_t a = cells[k].second;
        // The rest of its own cell, then the cells right, below-left, below and below-right.
        for (size_t m = k + 1; m < n && cells[m].first == cells[k].first; ++m) visit(a, cells[m].second);
        const int32_t x = cx[static_cast<size_t>(a)];
        const int32_t y = cy[static_cast<size_t>(a)];
        const int64_t around[] = {CellKey(x + 1, y), CellKey(x - 1, y + 1), CellKey(x, y + 1), CellKey(x + 1, y + 1)};
        for (int64_t key : around) {
            auto it = std::lower_bound(cells.begin(), cells.end(), std::make_pair(key, INT32_MIN));
            for (; it != cells.end() && it->first == key; ++it) visit(a, it->second);
        }
    }
    const float pressure = pressureStrength * diameter / dt;
    for (const Contact& c : contacts) {
        const auto a = static_cast<size_t>(c.a);
        const auto b = static_cast<size_t>(c.b);
        const float ha = std::max(0.0f, std::min(weights_[a], kMaxWeight) - kMinWeight);
        const float hb = std::max(0.0f, std::min(weights_[b], kMaxWeight) - kMinWeight);
        const b2Vec2 f = pressure * c.w * (ha + hb) * c.normal;
        velocities[a] -= f;
        velocities[b] += f;
        if (((flags[a] | flags[b]) & PHYSICS_PARTICLE_VISCOUS) != 0) {
            const b2Vec2 v = 0.5f * viscousStrength * c.w * (velocities[b] - velocities[a]);
            velocities[a] += v;
            velocities[b] -= v;
        }
    }
}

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

void PhysicsParticleSystem::Collide(b2World* world, float dt) {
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
    FixtureQuery query;
    world->QueryAABB(&query, all);
    const float mass = ParticleMass();
    for (b2Fixture* fixture : query.found) {
        b2Body* body = fixture->GetBody();
        const b2Transform& xf = body->GetTransform();
        const b2Shape& shape = *fixture->GetShape();
        for (int32_t child = 0; child < shape.GetChildCount(); ++child) {
            b2AABB box = fixture->GetAABB(child);
            box.lowerBound -= margin;
            box.upperBound += margin;
            for (size_t i = 0; i < n; ++i) {
                b2Vec2& p = positions[i];
                if (p.x < box.lowerBound.x || p.x > box.upperBound.x || p.y < box.lowerBound.y ||
                    p.y > box.upperBound.y)
                    continue;
                float distance = 0.0f;
                b2Vec2 normal;
                if (!DistanceTo(shape, child, xf, p, &distance, &normal) || distance >= radius) continue;
                p += (radius - distance) * normal;
                b2Vec2& v = velocities[i];
                const float vn = b2Dot(v - body->GetLinearVelocityFromWorldPoint(p), normal);
                if (vn >= 0.0f) continue;
                v -= vn * normal;  // the speed into the fixture is taken away
                if (body->GetType() == b2_dynamicBody) PhysicsGuard_ApplyLinearImpulse(body, mass * vn * normal, p);
            }
        }
    }
    (void)dt;
}

void PhysicsParticleSystem::Step(b2World* world, float dt) {
    RemoveZombies();
    if (flags.empty() || !(dt > 0.0f)) return;
    const b2Vec2 gravity = dt * gravityScale * (world != nullptr ? world->GetGravity() : b2Vec2(0.0f, 0.0f));
    for (size_t i = 0; i < flags.size(); ++i) {
        if ((flags[i] & PHYSICS_PARTICLE_WALL) == 0) velocities[i] += gravity;
    }
    SolvePressure(dt);
    SolveRigid(dt);
    for (size_t i = 0; i < flags.size(); ++i) {
        if ((flags[i] & PHYSICS_PARTICLE_WALL) != 0) velocities[i].SetZero();
        positions[i] += dt * velocities[i];
    }
    Collide(world, dt);
}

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

void PhysicsParticleGroupSlots::Forget(int32_t groupId) {
    for (int32_t& id : ids_) {
        if (id == groupId) id = 0;
    }
}
