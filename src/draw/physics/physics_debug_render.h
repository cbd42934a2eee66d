// Physics debug drawing in room pixels with the immediate primitives: the renderer
// the library's debug drawing calls (its coordinates are metres, multiplied by
// 1 / scale), and an instance's own fixtures and joints drawn in the current
// draw colour.
#pragma once

#include <box2d/b2_draw.h>

#include <cstdint>

class b2Joint;
class b2Shape;
class b2World;
class CPhysicsObject;
class CPhysicsWorld;

// A library colour as a BGR word: each of red, green and blue as
// min(255, trunc(c x 256)), 0 below 0 (0.5 gives 128, 0.9 gives 230, 1.0 gives 255).
uint32_t PhysicsDebug_Colour(const b2Color& colour);

// Every call that brings a colour makes it the current draw colour (the draw
// alpha is kept). One renderer serves one pass: it remembers the draw colour it
// set last and sets it again only when it changes.
class CPhysicsDebugRender final : public b2Draw {
public:
    // The world's pixels-to-metres scale.
    explicit CPhysicsDebugRender(float scale);

    // The outline: a line from each vertex to the next, the last to the first.
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    // Filled triangles (0, i, i + 1); nothing for fewer than 3 vertices.
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    // Filled; the axis is not drawn.
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    // A red line 0.4 metres along the frame's x axis, a blue one along its y axis.
    void DrawTransform(const b2Transform& transform) override;
    // A filled square `size` pixels across, centred on the point.
    void DrawPoint(const b2Vec2& point, float size, const b2Color& colour) override;

    // One pass over the world with the library's draw flags, drawing what the
    // library's own debug drawing draws in its order (shapes, joints, pairs,
    // bounding boxes, centres of mass): the shapes, the distance joints and the
    // centres of mass are walked here, in one pass over each list with one
    // transform per vertex; other joints, pairs and bounding boxes are left to the
    // library. The flags are 0 afterwards.
    void DrawWorld(b2World& world, uint32_t libraryFlags);

private:
    // The library's colours of a pass: shapes by body state, then a distance
    // joint's segment, rest length and limits.
    enum Shade {
        kBadBody,
        kDisabled,
        kStatic,
        kKinematic,
        kSleeping,
        kAwake,
        kJointSegment,
        kJointRest,
        kJointMinimum,
        kJointMaximum,
        kShadeCount
    };

    void UseColour(const b2Color& colour);
    // The shade as a BGR word (converted on first use), and made the draw colour.
    uint32_t ShadeBgr(Shade shade);
    void UseShade(Shade shade);
    void SetColour(uint32_t bgr);

    // A line in the draw colour this renderer set last, or in `bgr`.
    void Line(const b2Vec2& a, const b2Vec2& b);
    void Line(const b2Vec2& a, const b2Vec2& b, uint32_t bgr);
    // The draw-colour forms of the operations.
    void SolidPolygon(const b2Vec2* vertices, int32 count);
    void SolidCircle(const b2Vec2& centre, float radius);
    void Square(const b2Vec2& point, float size);

    void DrawShapes(const b2World& world);
    void DrawShape(const b2Shape& shape, const b2Transform& xf);
    void DrawJoints(b2World& world);
    void DrawDistanceJoint(const b2Joint& joint);
    void DrawCentres(const b2World& world);

    float f_;  // pixels per metre
    // The last two library colours converted (the library alternates between two
    // in a joint's segment and its points), the older one in [1].
    b2Color last_[2] = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    uint32_t lastBgr_[2] = {0, 0};
    int32_t converted_ = 0;  // how many of the two are filled
    uint32_t currentBgr_ = 0;
    bool colourSet_ = false;
    uint32_t shadeBgr_[kShadeCount] = {};
    uint32_t shadesConverted_ = 0;  // a bit per shade
};

// physics_world_draw_debug: the library draws the world with the flags (the
// game's debug flags).
void PhysicsDebug_DrawWorld(CPhysicsWorld* world, int32_t flags);

// physics_draw_debug: the object's fixtures (a circle around the body position,
// its own centre offset not applied; a polygon's outline through the body
// transform; edges not drawn), then its joints (a revolute joint's 2-pixel cross
// at anchor A; a prismatic joint's line from anchor A to this body; a distance
// joint's line between its anchors; a pulley's line from this body's anchor to its
// ground anchor and the line between the ground anchors; other kinds nothing).
// `f` is pixels per metre. Nothing when the object has no body.
void PhysicsDebug_DrawObject(const CPhysicsObject& object, float f);
