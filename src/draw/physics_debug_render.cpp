/*
 * Draws physics shapes and joints as lines, ellipses and triangles, converting metres to pixels on
 * the way. There are two separate paths. For a whole world, a renderer made for that one pass
 * receives drawing calls, and each call first settles the draw colour through a small cache. For a
 * single object, free functions walk the body's fixtures and then its joints, and leave the draw
 * colour as they find it.
 */
#include "draw/physics_debug_render.h"

#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_polygon_shape.h>
#include <box2d/b2_pulley_joint.h>

#include <cmath>
#include <utility>

#include "physics/physics_joint.h"
#include "physics/physics_object.h"
#include "physics/physics_world.h"
#include "render/pipeline/primitives.h"

namespace {

// The low byte is red and the third byte is blue.
constexpr uint32_t kRed = 0x0000FFu;  // BGR
constexpr uint32_t kBlue = 0xFF0000u;
constexpr float kAxisLength = 0.4f;  // metres
constexpr float kCrossHalf = 2.0f;   // pixels

// 0.25 gives 64. Large values and infinity are caught before the cast, whose result would be
// undefined outside the integer's range.
int32_t ColourByte(float c) {
    const float scaled = c * 256.0f;
    if (!(scaled >= 1.0f)) return 0;  // below 1 truncates to 0; NaN too
    return scaled >= 255.0f ? 255 : static_cast<int32_t>(scaled);
}

// Takes metres and leaves the colour to the current draw state, unlike CPhysicsDebugRender::Line,
// which passes one.
void LineBetween(b2Vec2 a, b2Vec2 b, float f) { Graphics_DrawLine(a.x * f, a.y * f, b.x * f, b.y * f); }

void DrawFixtures(const b2Body& body, float f) {
    const b2Transform& xf = body.GetTransform();
    for (const b2Fixture* fixture = body.GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext()) {
        const b2Shape* shape = fixture->GetShape();
        if (shape->GetType() == b2Shape::e_circle) {
            const float r = shape->m_radius * f;
            const float x = xf.p.x * f;
            const float y = xf.p.y * f;
            // The last argument asks for an outline. A body at (2, 3) with radius 0.5 and f 10
            // gives the box (15, 25) to (25, 35).
            Graphics_DrawEllipse(x - r, y - r, x + r, y + r, true);
        } else if (shape->GetType() == b2Shape::e_polygon) {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            const int32_t n = polygon->m_count;
            for (int32_t i = 0; i < n; ++i) {
                // The remainder joins the last vertex to the first. Vertices are in the body's own
                // frame, so each goes through the transform before scaling.
                LineBetween(b2Mul(xf, polygon->m_vertices[i]), b2Mul(xf, polygon->m_vertices[(i + 1) % n]), f);
            }
        }
    }
}

// A joint hangs in the lists of both its bodies, so drawing both objects draws it twice.
void DrawJoints(const b2Body& body, float f) {
    for (const b2JointEdge* edge = body.GetJointList(); edge != nullptr; edge = edge->next) {
        b2Joint* joint = edge->joint;
        const CPhysicsJoint* record = PhysicsJoint_FindByJoint(joint);
        // The kind comes from the game's own record, so a joint without one is not drawn.
        if (record == nullptr) continue;
        switch (record->kind) {
            case PHYSICS_JOINT_REVOLUTE: {
                const b2Vec2 a = joint->GetAnchorA();
                const float x = a.x * f;
                const float y = a.y * f;
                // The arms are in pixels and ignore f: an anchor at pixel (10, 10) gets diagonals
                // between 8 and 12.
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
                // The cast relies on the record's kind matching the library joint's real type.
                const auto* pulley = static_cast<const b2PulleyJoint*>(joint);
                // Picks the rope end on this body's side; the other side is drawn when the other
                // body is.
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

// The colour's alpha plays no part in the result.
uint32_t PhysicsDebug_Colour(const b2Color& colour) {
    return Graphics_MakeColour(ColourByte(colour.r), ColourByte(colour.g), ColourByte(colour.b));
}

// A scale of 0.1 gives 10 pixels per metre, fixed for the renderer's life.
CPhysicsDebugRender::CPhysicsDebugRender(float scale) : f_(1.0f / scale) {}

void CPhysicsDebugRender::UseColour(const b2Color& colour) {
    // The library hands most shapes of a pass one of a few colours: the last two
    // converted are kept, and the draw colour is set only when it changes (nothing
    // else draws during a pass).
    auto same = [&colour](const b2Color& c) { return colour.r == c.r && colour.g == c.g && colour.b == c.b; };
    if (converted_ > 0 && same(last_[0])) return SetColour(lastBgr_[0]);
    // A hit on the older entry swaps the pair, so slot 0 is the latest used and a miss drops the
    // other. After colours A, B, A, C the slots hold C and A.
    if (converted_ > 1 && same(last_[1])) {
        std::swap(last_[0], last_[1]);
        std::swap(lastBgr_[0], lastBgr_[1]);
        return SetColour(lastBgr_[0]);
    }
    // The newer entry must move down before slot 0 is overwritten.
    last_[1] = last_[0];
    lastBgr_[1] = lastBgr_[0];
    last_[0] = colour;
    lastBgr_[0] = PhysicsDebug_Colour(colour);
    converted_ = converted_ < 2 ? converted_ + 1 : 2;
    SetColour(lastBgr_[0]);
}

void CPhysicsDebugRender::SetColour(uint32_t bgr) {
    // currentBgr_ starts at 0, which is also black; without colourSet_ a first black would be
    // taken as already set.
    if (bgr == currentBgr_ && colourSet_) return;
    Graphics_SetColour(bgr);
    currentBgr_ = bgr;
    colourSet_ = true;
}

// Uses the remembered colour at both ends, so SetColour or UseColour has to come first.
void CPhysicsDebugRender::Line(const b2Vec2& a, const b2Vec2& b) {
    Graphics_DrawLineColour(a.x * f_, a.y * f_, b.x * f_, b.y * f_, currentBgr_, currentBgr_);
}

void CPhysicsDebugRender::DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) {
    UseColour(colour);
    // A count of 0 never reaches the remainder, so there is no division by zero.
    for (int32 i = 0; i < count; ++i) Line(vertices[i], vertices[(i + 1) % count]);
}

void CPhysicsDebugRender::DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) {
    UseColour(colour);
    if (count < 3) return;
    const float x0 = vertices[0].x * f_;
    const float y0 = vertices[0].y * f_;
    // A fan around vertex 0, which fills convex outlines correctly: five vertices give (0, 1, 2),
    // (0, 2, 3) and (0, 3, 4).
    for (int32 i = 1; i + 1 < count; ++i) {
        Graphics_DrawTriangle(x0, y0, vertices[i].x * f_, vertices[i].y * f_, vertices[i + 1].x * f_,
                              vertices[i + 1].y * f_, false);
    }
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
    const float x = centre.x * f_;
    const float y = centre.y * f_;
    const float r = radius * f_;
    Graphics_DrawEllipse(x - r, y - r, x + r, y + r, false);
}

void CPhysicsDebugRender::DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) {
    UseColour(colour);
    Line(p1, p2);
}

void CPhysicsDebugRender::DrawTransform(const b2Transform& transform) {
    const b2Vec2 p = transform.p;
    SetColour(kRed);
    // q.c and q.s are the cosine and sine of the turn, so (c, s) is the turned x axis and (-s, c)
    // the turned y axis.
    Line(p, p + kAxisLength * b2Vec2(transform.q.c, transform.q.s));
    SetColour(kBlue);
    Line(p, p + kAxisLength * b2Vec2(-transform.q.s, transform.q.c));
}

void CPhysicsDebugRender::DrawPoint(const b2Vec2& point, float size, const b2Color& colour) {
    UseColour(colour);
    // The size is already in pixels, so only the position is scaled: point (1, 1) at 10 pixels per
    // metre with size 4 covers 8 to 12.
    const float half = size * 0.5f;
    const float x1 = point.x * f_ - half;
    const float y1 = point.y * f_ - half;
    const float x2 = x1 + size;
    const float y2 = y1 + size;
    Graphics_DrawTriangle(x1, y1, x2, y1, x2, y2, false);
    Graphics_DrawTriangle(x2, y2, x1, y2, x1, y1, false);
}

void PhysicsDebug_DrawWorld(CPhysicsWorld* world, int32_t flags) {
    if (world == nullptr) return;
    // A fresh renderer per call forgets the colour it set last, so a draw colour changed between
    // passes cannot make it skip a needed set.
    CPhysicsDebugRender renderer(world->scale);
    world->DrawDebug(&renderer, flags);
}

void PhysicsDebug_DrawObject(const CPhysicsObject& object, float f) {
    if (object.body == nullptr) return;
    // Joints come second and so lie over the fixtures.
    DrawFixtures(*object.body, f);
    DrawJoints(*object.body, f);
}
