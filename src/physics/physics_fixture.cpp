#include "physics/physics_fixture.h"

#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_polygon_shape.h>

#include <cstdio>

#include "core/code/runtime_error.h"
#include "core/containers.h"
#include "core/memory_manager.h"
#include "core/static_tables.h"
#include "physics/physics_guard.h"

namespace {

constexpr int32_t kTableBuckets = 1024;

// The module's state: the fixtures by id and the last id handed out.
// PhysicsFixture_DeleteAll puts it back to its start (the table stays built).
struct FixtureTable {
    Hash<CPhysicsFixture> fixtures;
    int32_t lastId = 0;
};
FixtureTable g_table;

void BuildTable() {
    if (!g_table.fixtures.IsCreated()) g_table.fixtures.Create(kTableBuckets);
}

void TeardownTable() {
    PhysicsFixture_DeleteAll();
    g_table.fixtures.Destroy(DeleteMode::Keep);
}

VELMOR_STATIC_TABLE(StaticTableOrder::PhysicsFixtures, "physics fixtures", BuildTable, TeardownTable);

}  // namespace

CPhysicsFixture::CPhysicsFixture(int32_t fixtureId) : id(fixtureId) {
    def.friction = 0.2f;
    def.restitution = 0.0f;
    def.density = 0.0f;
    def.isSensor = false;
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = 0;
}

CPhysicsFixture::~CPhysicsFixture() { DropShape(); }

void CPhysicsFixture::DropShape() {
    delete shape_;
    shape_ = nullptr;
    def.shape = nullptr;
    kind = PhysicsShapeKind::None;
    MEM_FREE(points);
    points = nullptr;
    pointCount = 0;
    pointCapacity = 0;
    holdsConcavePoint = false;
}

void CPhysicsFixture::SetCircleShape(float radius) {
    b2CircleShape circle;
    if (!PhysicsGuard_SetCircle(&circle, radius)) return;
    DropShape();
    shape_ = new b2CircleShape(circle);
    def.shape = shape_;
    kind = PhysicsShapeKind::Circle;
}

void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight) {
    b2PolygonShape box;
    if (!PhysicsGuard_SetBox(&box, halfWidth, halfHeight)) return;
    DropShape();
    shape_ = new b2PolygonShape(box);
    def.shape = shape_;
    kind = PhysicsShapeKind::Box;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
    b2EdgeShape edge;
    if (!PhysicsGuard_SetEdge(&edge, b2Vec2(x1, y1), b2Vec2(x2, y2))) return;
    DropShape();
    shape_ = new b2EdgeShape(edge);
    def.shape = shape_;
    kind = PhysicsShapeKind::Edge;
    SetPointCapacity(2);
    points[0] = b2Vec2(x1, y1);
    points[1] = b2Vec2(x2, y2);
    pointCount = 2;
}

void CPhysicsFixture::SetPolygonShape() {
    DropShape();
    shape_ = new b2PolygonShape();
    def.shape = shape_;
    kind = PhysicsShapeKind::Polygon;
    SetPointCapacity(PHYSICS_POLYGON_POINTS);
}

void CPhysicsFixture::SetChainShape(bool loop) {
    DropShape();
    // The library shape of a chain is one edge per segment, made at binding; the
    // definition holds an edge as the mark of a shape.
    shape_ = new b2EdgeShape();
    def.shape = shape_;
    kind = PhysicsShapeKind::Chain;
    closedLoop = loop;
    SetPointCapacity(PHYSICS_POLYGON_POINTS);
}

void CPhysicsFixture::SetPointCapacity(int32_t capacity) {
    if (capacity < 0) capacity = 0;
    points = static_cast<b2Vec2*>(MEM_REALLOC(points, static_cast<size_t>(capacity) * sizeof(b2Vec2)));
    pointCapacity = capacity;
    if (pointCount > capacity) pointCount = capacity;
}

bool CPhysicsFixture::AddPoint(float x, float y) {
    switch (kind) {
        case PhysicsShapeKind::Polygon:
            if (pointCount >= PHYSICS_POLYGON_POINTS) return false;
            if (pointCount >= pointCapacity) SetPointCapacity(PHYSICS_POLYGON_POINTS);
            points[pointCount++] = b2Vec2(x, y);
            if (CheckConvex()) return true;
            holdsConcavePoint = true;
            return false;
        case PhysicsShapeKind::Chain:
            if (pointCount >= pointCapacity) SetPointCapacity(pointCapacity < 2 ? 8 : pointCount * 3 / 2);
            points[pointCount++] = b2Vec2(x, y);
            return true;
        default:
            return false;
    }
}

bool CPhysicsFixture::CheckConvex() {
    if (pointCount <= 2) return true;
    for (int32_t i = 0; i < pointCount; ++i) {
        const int32_t n = (i + 1) % pointCount;
        const b2Vec2 pi = points[i];
        const b2Vec2 pn = points[n];
        for (int32_t j = 0; j < pointCount; ++j) {
            if (j == i || j == n) continue;
            const b2Vec2 pj = points[j];
            const float dyj = pj.y - pi.y;
            const float dxn = pn.x - pi.x;
            const float dxj = pj.x - pi.x;
            const float dyn = pn.y - pi.y;
            const auto c = static_cast<float>(static_cast<double>(dyj) * dxn - static_cast<double>(dxj) * dyn);
            if (c <= 0.0f) {
                char text[1024];
                std::snprintf(text, sizeof text,
                              "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                ReportRuntimeError(text, false);
                return false;
            }
        }
    }
    return true;
}

bool CPhysicsFixture::FinaliseShape(const char* objectName) {
    if (def.shape == nullptr) return false;
    switch (kind) {
        case PhysicsShapeKind::Polygon:
            if (pointCount <= 2) {
                char text[1024];
                std::snprintf(text, sizeof text, "Too few vertices in polygon shape fixture for %s",
                              objectName != nullptr ? objectName : "<undefined>");
                ReportRuntimeError(text, true);
                return false;
            }
            // A point the convexity check refused would have the library take the
            // hull of the points instead of the shape the game described.
            if (holdsConcavePoint) return false;
            return PhysicsGuard_SetPolygon(static_cast<b2PolygonShape*>(shape_), points, pointCount);
        case PhysicsShapeKind::Chain:
            return PhysicsGuard_CheckChain(points, pointCount, closedLoop);
        default:
            return true;
    }
}

int32_t CPhysicsFixture::ChainEdgeCount() const {
    if (kind != PhysicsShapeKind::Chain || pointCount < 2) return 0;
    return closedLoop && pointCount >= 3 ? pointCount : pointCount - 1;
}

void CPhysicsFixture::ChainEdge(int32_t index, b2Vec2* a, b2Vec2* b) const {
    *a = points[index];
    *b = points[(index + 1) % pointCount];
}

CPhysicsFixture* PhysicsFixture_Create() {
    BuildTable();
    auto* fixture = new CPhysicsFixture(++g_table.lastId);
    g_table.fixtures.Insert(fixture->id, fixture);
    return fixture;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id) {
    return g_table.fixtures.IsCreated() ? g_table.fixtures.Find(id) : nullptr;
}

bool PhysicsFixture_Delete(int32_t id) {
    return g_table.fixtures.IsCreated() && g_table.fixtures.Delete(id, DeleteMode::Delete);
}

void PhysicsFixture_DeleteAll() {
    if (g_table.fixtures.IsCreated()) g_table.fixtures.Clear(DeleteMode::Delete);
    g_table.lastId = 0;
}
