// Fixture definitions: reusable descriptions of one shape with its material and
// body settings, kept by id in one table. Games create one, shape it, bind it to
// instances (each binding makes library fixtures from a copy) and delete it when
// they like. Lengths here are in metres.
#pragma once

#include <box2d/b2_fixture.h>
#include <box2d/b2_shape.h>

#include <cstdint>

enum class PhysicsShapeKind : int32_t { None, Circle, Box, Edge, Polygon, Chain };

constexpr int32_t PHYSICS_POLYGON_POINTS = 8;

class CPhysicsFixture {
public:
    explicit CPhysicsFixture(int32_t id);
    ~CPhysicsFixture();
    CPhysicsFixture(const CPhysicsFixture&) = delete;
    CPhysicsFixture& operator=(const CPhysicsFixture&) = delete;

    // Each setter first drops the current shape and the collected points; a value
    // the library would refuse leaves the definition as it was.
    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    void SetPolygonShape();
    void SetChainShape(bool loop);

    // Polygon: appends when fewer than 8 points are held, then answers whether the
    // points are convex and clockwise on the screen (a failing point stays);
    // chain: appends, growing the capacity by half when full; else false.
    bool AddPoint(float x, float y);
    // Every point strictly on the inner side of every edge; reports
    // "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise".
    bool CheckConvex();
    void SetPointCapacity(int32_t capacity);

    // Makes the library shape of the collected points before a binding: false when
    // the definition cannot be bound (no shape, a polygon with a point that failed
    // the convexity check, points the library refuses). Fewer than 3 polygon
    // points is the fatal "Too few vertices in polygon shape fixture for %s".
    bool FinaliseShape(const char* objectName);

    // A chain is bound as a group of two-sided edges: their count and edge i.
    int32_t ChainEdgeCount() const;
    void ChainEdge(int32_t index, b2Vec2* a, b2Vec2* b) const;

    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool awake = true;
    int32_t pointCount = 0;
    int32_t pointCapacity = 0;
    b2Vec2* points = nullptr;  // MemoryManager block
    bool kinematic = false;
    bool closedLoop = false;
    int32_t id;
    PhysicsShapeKind kind = PhysicsShapeKind::None;
    // The library definition; its shape is owned here. The filter's category and
    // mask are ours (32-bit, below); its group index is used.
    b2FixtureDef def;
    uint32_t categoryBits = 1;
    uint32_t maskBits = 0xFFFF;
    bool holdsConcavePoint = false;

private:
    void DropShape();

    b2Shape* shape_ = nullptr;  // def.shape, owned
};

// A new definition with the next id (ids count from 1 and are never reused).
CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
// False when the id is unknown; otherwise the definition is destroyed.
bool PhysicsFixture_Delete(int32_t id);
// Destroys every definition and starts the ids again (the run's end).
void PhysicsFixture_DeleteAll();
