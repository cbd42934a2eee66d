/*
 * Draws a physics world's debug picture, or the outline of one object's fixtures and joints,
 * through the Graphics calls, turning metres into pixels on the way. For a world, a renderer built
 * for that single pass walks the bodies and joints itself and hands only pairs and bounding boxes
 * to the library, which calls back into the same renderer. Both routes share a cached draw colour,
 * so a colour has to be chosen before any line or filled shape that relies on it. The
 * single-object route uses free functions, takes its factor ready made and sets no colour, so it
 * draws in whatever colour is current.
 */
#include "draw/physics/physics_debug_render.h"

#include <box2d/b2_chain_shape.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_distance_joint.h>
#include <box2d/b2_edge_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_pulley_joint.h>
#include <box2d/b2_world.h>

#include <cfloat>
#include <cmath>
#include <utility>

#include "physics/physics_debug.h"
#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "render/pipeline/primitives.h"

namespace {

constexpr uint32_t kRed = 0x0000FFu;  // BGR
constexpr uint32_t kBlue = 0xFF0000u;
constexpr float kAxisLength = 0.4f;  // metres
constexpr float kCrossHalf = 2.0f;   // pixels
// Squares and crosses are sized in pixels, so they stay the same on screen at any world scale,
// while the axes are in metres and grow with it.
constexpr float kEdgeEnd = 4.0f;     // pixels across a two-sided edge's end squares

// The library's debug colours in the renderer's Shade order: shapes by body state
// (bad, disabled, static, kinematic, sleeping, awake), then a distance joint's
// segment, rest length, lower and upper limit.
struct Shade3 {
    float r, g, b;
};
// Rows are looked up by Shade value, so a change to that enum's order must be made here too. The
// static row 0.5, 0.9, 0.5 becomes the bytes 128, 230, 128.
constexpr Shade3 kShades[] = {{1.0f, 0.0f, 0.0f}, {0.5f, 0.5f, 0.3f}, {0.5f, 0.9f, 0.5f}, {0.5f, 0.5f, 0.9f},
                              {0.6f, 0.6f, 0.6f}, {0.9f, 0.7f, 0.7f}, {0.4f, 0.4f, 0.4f}, {0.7f, 0.7f, 0.7f},
                              {0.3f, 0.9f, 0.3f}, {0.9f, 0.3f, 0.3f}};

// Scales by 256 and truncates: 0.5 gives 128, 0.3 gives 76, and 1.0 gives 256, which is held to
// 255. Both range tests come before the cast because converting a NaN or an out-of-range float to
// an integer is undefined.
int32_t ColourByte(float c) {
    const float scaled = c * 256.0f;
    if (!(scaled >= 1.0f)) return 0;  // below 1 truncates to 0; NaN too
    return scaled >= 255.0f ? 255 : static_cast<int32_t>(scaled);
}

void LineBetween(b2Vec2 a, b2Vec2 b, float f) { Graphics_DrawLine(a.x * f, a.y * f, b.x * f, b.y * f); }

// Outlines circle and polygon fixtures; other shape types draw nothing here. The factor f
// multiplies metres into pixels.
void DrawFixtures(const b2Body& body, float f) {
    const b2Transform& xf = body.GetTransform();
    for (const b2Fixture* fixture = body.GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext()) {
        const b2Shape* shape = fixture->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            const float r = shape->m_radius * f;
            const float x = xf.p.x * f;
            const float y = xf.p.y * f;
            Graphics_DrawEllipse(x - r, y - r, x + r, y + r, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            const int32_t n = polygon->m_count;
            for (int32_t i = 0; i < n; ++i) {
                // The modulo joins the last vertex back to the first, closing the outline.
                LineBetween(b2Mul(xf, polygon->m_vertices[i]), b2Mul(xf, polygon->m_vertices[(i + 1) % n]), f);
            }
        }
    }
}

// Draws the joints attached to one body. A joint is listed by both bodies it connects, so drawing
// both objects draws it twice.
void DrawJoints(const b2Body& body, float f) {
    for (const b2JointEdge* edge = body.GetJointList(); edge != nullptr; edge = edge->next) {
        b2Joint* joint = edge->joint;
        const CPhysicsJoint* record = PhysicsJoint_FindByJoint(joint);
        // The kind comes from the engine's own record, so a joint without one is skipped.
        if (record == nullptr) continue;
        switch (record->kind) {
            case PHYSICS_JOINT_REVOLUTE: {
                const b2Vec2 a = joint->GetAnchorA();
                const float x = a.x * f;
                const float y = a.y * f;
                // Two diagonals form a cross 4 pixels wide, centred on the anchor.
                Graphics_DrawLine(x - kCrossHalf, y - kCrossHalf, x + kCrossHalf, y + kCrossHalf);
                Graphics_DrawLine(x - kCrossHalf, y + kCrossHalf, x + kCrossHalf, y - kCrossHalf);
                break;
            }
            case PHYSICS_JOINT_PRISMATIC:
                LineBetween(joint->GetAnchorA(), body.GetPosition(), f);
                break;
            case PHYSICS_JOINT_DISTANCE:
                LineBetween(joint->GetAnchorA(), joint->GetAnchorB(), f);
                break;
            case PHYSICS_JOINT_PULLEY: {
                const auto* pulley = static_cast<const b2PulleyJoint*>(joint);
                // Each body draws only its own rope, from its anchor up to its ground anchor; the
                // line between the two ground anchors is drawn from either side.
                if (joint->GetBodyA() == &body) {
                    LineBetween(pulley->GetAnchorA(), pulley->GetGroundAnchorA(), f);
                } else {
                    LineBetween(pulley->GetAnchorB(), pulley->GetGroundAnchorB(), f);
                }
                LineBetween(pulley->GetGroundAnchorA(), pulley->GetGroundAnchorB(), f);
                break;
            }
            default:
                break;
        }
    }
}

}  // namespace

// Alpha is dropped, which is why the colour cache compares only red, green and blue.
uint32_t PhysicsDebug_Colour(const b2Color& colour) {
    return Graphics_MakeColour(ColourByte(colour.r), ColourByte(colour.g), ColourByte(colour.b));
}

// The scale is metres per pixel and must not be zero. Keeping its inverse makes each conversion a
// multiplication: a scale of 0.1 gives 10 pixels per metre.
CPhysicsDebugRender::CPhysicsDebugRender(float scale) : f_(1.0f / scale) {}

void CPhysicsDebugRender::UseColour(const b2Color& colour) {
    // The library hands most shapes of a pass one of a few colours: the last two
    // converted are kept, and the draw colour is set only when it changes (nothing
    // else draws during a pass).
    auto same = [&colour](const b2Color& c) { return colour.r == c.r && colour.g == c.g && colour.b == c.b; };
    // Slot 0 holds the most recently used colour, and converted_ says how many slots are filled,
    // so an unfilled slot is never matched. For the colours A, B, A, the third call finds A in
    // slot 1 and swaps it to the front without converting again.
    if (converted_ > 0 && same(last_[0])) return SetColour(lastBgr_[0]);
    if (converted_ > 1 && same(last_[1])) {
        std::swap(last_[0], last_[1]);
        std::swap(lastBgr_[0], lastBgr_[1]);
        return SetColour(lastBgr_[0]);
    }
    // On a miss the older slot is overwritten, so the colour used longest ago is the one lost.
    last_[1] = last_[0];
    lastBgr_[1] = lastBgr_[0];
    last_[0] = colour;
    lastBgr_[0] = PhysicsDebug_Colour(colour);
    converted_ = converted_ < 2 ? converted_ + 1 : 2;
    SetColour(lastBgr_[0]);
}

void CPhysicsDebugRender::SetColour(uint32_t bgr) {
    // colourSet_ lets the first call through even if currentBgr_ happens to start out equal to the
    // wanted colour.
    if (bgr == currentBgr_ && colourSet_) return;
    Graphics_SetColour(bgr);
    currentBgr_ = bgr;
    colourSet_ = true;
}

// Uses the last colour given to SetColour, so one must have been set earlier in the pass.
void CPhysicsDebugRender::Line(const b2Vec2& a, const b2Vec2& b) { Line(a, b, currentBgr_); }

// Passes the colour with the line and leaves both the draw colour and currentBgr_ untouched.
void CPhysicsDebugRender::Line(const b2Vec2& a, const b2Vec2& b, uint32_t bgr) {
    Graphics_DrawLineColour(a.x * f_, a.y * f_, b.x * f_, b.y * f_, bgr, bgr);
}

// Converts each shade once, on first use. Each shade owns one bit of shadesConverted_, so there
// can be at most 32 of them.
uint32_t CPhysicsDebugRender::ShadeBgr(Shade shade) {
    const uint32_t bit = 1u << shade;
    if ((shadesConverted_ & bit) == 0) {
        const Shade3& s = kShades[shade];
        shadeBgr_[shade] = PhysicsDebug_Colour(b2Color(s.r, s.g, s.b));
        shadesConverted_ |= bit;
    }
    return shadeBgr_[shade];
}

void CPhysicsDebugRender::UseShade(Shade shade) { SetColour(ShadeBgr(shade)); }

// Fills a fan of triangles around vertex 0, which is right only for convex outlines. Four vertices
// give the triangles 0-1-2 and 0-2-3; fewer than three give nothing.
void CPhysicsDebugRender::SolidPolygon(const b2Vec2* vertices, int32 count) {
    if (count < 3) return;
    const float x0 = vertices[0].x * f_;
    const float y0 = vertices[0].y * f_;
    for (int32 i = 1; i + 1 < count; ++i) {
        Graphics_DrawTriangle(x0, y0, vertices[i].x * f_, vertices[i].y * f_, vertices[i + 1].x * f_,
                              vertices[i + 1].y * f_, false);
    }
}

void CPhysicsDebugRender::SolidCircle(const b2Vec2& centre, float radius) {
    const float x = centre.x * f_;
    const float y = centre.y * f_;
    const float r = radius * f_;
    Graphics_DrawEllipse(x - r, y - r, x + r, y + r, false);
}

// The point is in metres but the size is in pixels. Two triangles sharing a diagonal make up the
// square.
void CPhysicsDebugRender::Square(const b2Vec2& point, float size) {
    const float half = size * 0.5f;
    const float x1 = point.x * f_ - half;
    const float y1 = point.y * f_ - half;
    const float x2 = x1 + size;
    const float y2 = y1 + size;
    Graphics_DrawTriangle(x1, y1, x2, y1, x2, y2, false);
    Graphics_DrawTriangle(x2, y2, x1, y2, x1, y1, false);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& transform) {
    const b2Vec2 p = transform.p;
    SetColour(kRed);
    // The rotation's cosine and sine form the body's x axis as a unit vector; turning it a quarter
    // gives (-sine, cosine), the y axis. Each line is 0.4 metres long.
    Line(p, p + kAxisLength * b2Vec2(transform.q.c, transform.q.s));
    SetColour(kBlue);
    Line(p, p + kAxisLength * b2Vec2(-transform.q.s, transform.q.c));
}

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) {
    UseColour(colour);
    for (int32 i = 0; i < count; ++i) Line(vertices[i], vertices[(i + 1) % count]);
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) {
    UseColour(colour);
    SolidPolygon(vertices, count);
}

void CPhysicsDebugRender::DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) {
    UseColour(colour);
    const float x = centre.x * f_;
    const float y = centre.y * f_;
    const float r = radius * f_;
    Graphics_DrawEllipse(x - r, y - r, x + r, y + r, true);
}

void CPhysicsDebugRender::DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2&, const b2Color& colour) {
    UseColour(colour);
    SolidCircle(centre, radius);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) {
    UseColour(colour);
    Line(p1, p2);
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& point, float size, const b2Color& colour) {
    UseColour(colour);
    Square(point, size);
}

// The order decides what lies on top: shapes first, then joints, pairs and boxes, and centres of
// mass last.
void CPhysicsDebugRender::DrawWorld(b2World& world, uint32_t libraryFlags) {
    if ((libraryFlags & e_shapeBit) != 0) DrawShapes(world);
    if ((libraryFlags & e_jointBit) != 0) DrawJoints(world);
    const uint32_t rest = libraryFlags & (e_pairBit | e_aabbBit);
    if (rest != 0) {
        // Pairs and bounding boxes come from the library's broad phase.
        SetFlags(rest);
        // Only the pair and box flags are set, so the library does not draw shapes, joints or
        // centres a second time. The pointer is cleared straight afterwards because the renderer
        // lives on the caller's stack and the world outlives it.
        world.SetDebugDraw(this);
        world.DebugDraw();
        world.SetDebugDraw(nullptr);
    }
    if ((libraryFlags & e_centerOfMassBit) != 0) DrawCentres(world);
    SetFlags(0);
}

// A body without fixtures is passed over before a shade is chosen, so it does not change the draw
// colour.
void CPhysicsDebugRender::DrawShapes(const b2World& world) {
    for (const b2Body* body = world.GetBodyList(); body != nullptr; body = body->GetNext()) {
        const b2Fixture* fixture = body->GetFixtureList();
        if (fixture == nullptr) continue;
        const b2BodyType type = body->GetType();
        Shade shade = kAwake;
        // The first match wins, so the order matters: a dynamic body with no mass shows as bad
        // even when it is also disabled or asleep, and a disabled static body shows as disabled.
        if (type == b2_dynamicBody && body->GetMass() == 0.0f) {
            shade = kBadBody;
        } else if (!body->IsEnabled()) {
            shade = kDisabled;
        } else if (type == b2_staticBody) {
            shade = kStatic;
        } else if (type == b2_kinematicBody) {
            shade = kKinematic;
        } else if (!body->IsAwake()) {
            shade = kSleeping;
        }
        UseShade(shade);
        const b2Transform& xf = body->GetTransform();
        for (; fixture != nullptr; fixture = fixture->GetNext()) DrawShape(*fixture->GetShape(), xf);
    }
}

void CPhysicsDebugRender::DrawShape(const b2Shape& shape, const b2Transform& xf) {
    switch (shape.GetType()) {
        case b2Shape::e_circle: {
            const auto& circle = static_cast<const b2CircleShape&>(shape);
            SolidCircle(b2Mul(xf, circle.m_p), circle.m_radius);
            break;
        }
        case b2Shape::e_edge: {
            const auto& edge = static_cast<const b2EdgeShape&>(shape);
            const b2Vec2 v1 = b2Mul(xf, edge.m_vertex1);
            const b2Vec2 v2 = b2Mul(xf, edge.m_vertex2);
            Line(v1, v2);
            // Only two-sided edges get squares at their ends, which tells them apart from
            // one-sided ones.
            if (!edge.m_oneSided) {
                Square(v1, kEdgeEnd);
                Square(v2, kEdgeEnd);
            }
            break;
        }
        case b2Shape::e_chain: {
            const auto& chain = static_cast<const b2ChainShape&>(shape);
            // Guards the read of vertex 0. A chain of n vertices draws n - 1 lines, and nothing
            // here joins the last to the first.
            if (chain.m_count < 1) break;
            b2Vec2 v1 = b2Mul(xf, chain.m_vertices[0]);
            for (int32 i = 1; i < chain.m_count; ++i) {
                const b2Vec2 v2 = b2Mul(xf, chain.m_vertices[i]);
                Line(v1, v2);
                v1 = v2;
            }
            break;
        }
        case b2Shape::e_polygon: {
            // The fan of SolidPolygon, each vertex transformed and scaled once.
            const auto& polygon = static_cast<const b2PolygonShape&>(shape);
            // The count is held to the size of the shape's fixed vertex array, so the loop cannot
            // read past it.
            const int32 n = polygon.m_count < b2_maxPolygonVertices ? polygon.m_count : b2_maxPolygonVertices;
            if (n < 3) break;
            const b2Vec2 first = b2Mul(xf, polygon.m_vertices[0]);
            const float x0 = first.x * f_;
            const float y0 = first.y * f_;
            const b2Vec2 second = b2Mul(xf, polygon.m_vertices[1]);
            float x1 = second.x * f_;
            float y1 = second.y * f_;
            for (int32 i = 2; i < n; ++i) {
                const b2Vec2 v = b2Mul(xf, polygon.m_vertices[i]);
                const float x2 = v.x * f_;
                const float y2 = v.y * f_;
                Graphics_DrawTriangle(x0, y0, x1, y1, x2, y2, false);
                x1 = x2;
                y1 = y2;
            }
            break;
        }
        default:
            break;
    }
}

void CPhysicsDebugRender::DrawJoints(b2World& world) {
    for (b2Joint* joint = world.GetJointList(); joint != nullptr; joint = joint->GetNext()) {
        // Distance joints are drawn here with cached shades; other joints draw themselves and come
        // back through the DrawSegment family of callbacks.
        if (joint->GetType() == e_distanceJoint) {
            DrawDistanceJoint(*joint);
        } else {
            joint->Draw(this);
        }
    }
}

// Marks lengths along the line from anchor a towards anchor b. With anchors 3 metres apart and a
// rest length of 2, the large square sits 2 metres from a, whatever the present stretch.
void CPhysicsDebugRender::DrawDistanceJoint(const b2Joint& joint) {
    const auto& distance = static_cast<const b2DistanceJoint&>(joint);
    const b2Vec2 a = b2Mul(const_cast<b2Joint&>(joint).GetBodyA()->GetTransform(), distance.GetLocalAnchorA());
    const b2Vec2 b = b2Mul(const_cast<b2Joint&>(joint).GetBodyB()->GetTransform(), distance.GetLocalAnchorB());
    b2Vec2 axis = b - a;
    // Normalize leaves a near-zero vector as it is, so when the anchors coincide the squares
    // gather at a instead of dividing by zero.
    axis.Normalize();
    // The segment takes its colour directly: the draw colour the pass leaves is
    // the last point's, as when each call sets it.
    Line(a, b, ShadeBgr(kJointSegment));
    UseShade(kJointRest);
    Square(a + distance.GetLength() * axis, 8.0f);
    const float lower = distance.GetMinLength();
    const float upper = distance.GetMaxLength();
    // Equal limits mean a fixed length, so there is no range to mark. Otherwise a lower limit
    // within the library's slop, or an upper limit of FLT_MAX, counts as no limit and gets no
    // square.
    if (lower == upper) return;
    if (lower > b2_linearSlop) {
        UseShade(kJointMinimum);
        Square(a + lower * axis, 4.0f);
    }
    if (upper < FLT_MAX) {
        UseShade(kJointMaximum);
        Square(a + upper * axis, 4.0f);
    }
}

void CPhysicsDebugRender::DrawCentres(const b2World& world) {
    // The lines take their colours directly; the draw colour is the last axis's
    // afterwards, as when each axis sets it.
    const b2Body* body = world.GetBodyList();
    // An empty world returns early so that the draw colour stays as it was.
    if (body == nullptr) return;
    for (; body != nullptr; body = body->GetNext()) {
        const b2Rot& q = body->GetTransform().q;
        const b2Vec2& p = body->GetWorldCenter();
        Line(p, p + kAxisLength * b2Vec2(q.c, q.s), kRed);
        Line(p, p + kAxisLength * b2Vec2(-q.s, q.c), kBlue);
    }
    SetColour(kBlue);
}

void PhysicsDebug_DrawWorld(CPhysicsWorld* world, int32_t flags) {
    if (world == nullptr) return;
    // A fresh renderer for each pass starts with empty colour caches, so colours set by other
    // drawing between passes cannot be mistaken for its own.
    CPhysicsDebugRender renderer(world->scale);
    renderer.DrawWorld(*world->Library(), PhysicsDebug_LibraryFlags(flags));
}

void PhysicsDebug_DrawObject(const CPhysicsObject& object, float f) {
    if (object.body == nullptr) return;
    DrawFixtures(*object.body, f);
    DrawJoints(*object.body, f);
}
