// Collision questions over a selector's instances, and the geometric predicates.
#include "runner/commands/collision_commands.h"

#include <algorithm>
#include <cmath>

#include "runner/commands/instance_commands.h"
#include "runner/commands/selector.h"

namespace {

// Sends one instance to the test for the shape. A point ignores (x2, y2). A circle has no case of
// its own because it arrives as an ellipse over its bounding square.
bool Meets(CInstance* instance, CollisionShape shape, float x1, float y1, float x2, float y2, bool precise) {
    switch (shape) {
        case CollisionShape::Point:
            return instance->CollisionPoint(x1, y1, precise);
        case CollisionShape::Rectangle:
            return instance->CollisionRectangle(x1, y1, x2, y2, precise);
        case CollisionShape::Ellipse:
            return instance->CollisionEllipse(x1, y1, x2, y2, precise);
        case CollisionShape::Line:
            return instance->CollisionLine(x1, y1, x2, y2, precise);
    }
    // Reached only by a value outside the four enumerators, which counts as a miss.
    return false;
}

// Inclusive.
bool Within(float v, float low, float high) { return v >= low && v <= high; }

struct Box {
    float left;
    float top;
    float right;
    float bottom;
};

// Accepts two opposite corners in either order, so (10, 2) and (4, 8) give left 4, top 2, right
// 10, bottom 8. Within and std::clamp rely on low <= high.
Box Normalised(float x1, float y1, float x2, float y2) {
    return Box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
}

// Bits 1 (left, top), 2 (right, top), 4 (right, bottom), 8 (left, bottom) of the
// corners of `a` that lie in `b`.
int32_t CornersIn(const Box& a, const Box& b) {
    const bool left = Within(a.left, b.left, b.right);
    const bool right = Within(a.right, b.left, b.right);
    const bool top = Within(a.top, b.top, b.bottom);
    const bool bottom = Within(a.bottom, b.top, b.bottom);
    // With a = (0, 0)..(10, 10) and b = (5, 5)..(20, 20) only right and bottom hold, so the result
    // is 4; all four corners give 15.
    return (left && top ? 1 : 0) | (right && top ? 2 : 0) | (right && bottom ? 4 : 0) | (left && bottom ? 8 : 0);
}

// A vertical edge (left or right) of `vertical` lies in the x range of `horizontal`
// while a horizontal edge (top or bottom) of `horizontal` lies in the y range of
// `vertical`: the two rectangles cross.
bool EdgesCross(const Box& vertical, const Box& horizontal) {
    const bool edgeInX = Within(vertical.left, horizontal.left, horizontal.right) ||
                         Within(vertical.right, horizontal.left, horizontal.right);
    const bool edgeInY = Within(horizontal.top, vertical.top, vertical.bottom) ||
                         Within(horizontal.bottom, vertical.top, vertical.bottom);
    return edgeInX && edgeInY;
}

}  // namespace

int32_t Command_Collision(CollisionShape shape, CInstance* self, float x1, float y1, float x2, float y2,
                          int32_t selector, bool precise, bool notMe) {
    // An id selector naming the caller can yield no other instance, so the walk is skipped.
    if (notMe && self != nullptr && selector == self->id) return INSTANCE_NOONE;
    int32_t found = INSTANCE_NOONE;
    ForEachSelected(selector, [&](CInstance* instance) {
        // The caller is ruled out before its shape is tested. Returning true moves on to the next
        // instance; returning false ends the walk at the first hit.
        if ((notMe && instance == self) || !Meets(instance, shape, x1, y1, x2, y2, precise)) return true;
        found = instance->id;
        return false;
    });
    return found;
}

int32_t Geometry_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2) {
    // Edges are inclusive, and the corners are not reordered: with x1 > x2 or y1 > y2 no point
    // passes.
    return x1 <= px && px <= x2 && y1 <= py && py <= y2 ? 1 : 0;
}

int32_t Geometry_PointInCircle(float px, float py, float cx, float cy, float r) {
    const float dx = px - cx;
    const float dy = py - cy;
    return r >= std::sqrt(dx * dx + dy * dy) ? 1 : 0;
}

int32_t Geometry_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
    const float ax = x2 - x1;
    const float ay = y2 - y1;
    const float bx = x3 - x1;
    const float by = y3 - y1;
    const float qx = px - x1;
    const float qy = py - y1;
    // Zero when the three corners lie on one line; the divisions then give infinities or NaN and
    // the test below answers 0.
    const float denominator = ax * by - bx * ay;
    const float u = (qx * by - bx * qy) / denominator;
    const float v = (ax * qy - qx * ay) / denominator;
    // For (0, 0), (10, 0), (0, 10) the point (2, 3) gives u 0.2 and v 0.3, so 1. The point (5, 5)
    // sums to exactly 1 and is outside: the edge from P2 to P3 is excluded, the two edges at P1
    // are included.
    return u >= 0.0f && v >= 0.0f && u + v < 1.0f ? 1 : 0;
}

int32_t Geometry_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                      float dy2) {
    const Box s = Normalised(sx1, sy1, sx2, sy2);
    const Box d = Normalised(dx1, dy1, dx2, dy2);
    const int32_t corners = CornersIn(s, d);
    if (corners == 15) return 1;
    if (corners != 0) return 2;
    // Catches a destination lying wholly inside the source, where no source corner is in the
    // destination.
    if (CornersIn(d, s) != 0) return 2;
    // Catches a plus shape, where neither holds a corner of the other: s = (0, 4)..(10, 6) with d
    // = (4, 0)..(6, 10) passes the first call, and swapping the two needs the second.
    if (EdgesCross(d, s) || EdgesCross(s, d)) return 2;
    return 0;
}

int32_t Geometry_RectangleInTriangle(float x1, float y1, float x2, float y2, float tx1, float ty1, float tx2, float ty2,
                                     float tx3, float ty3) {
    const int32_t inside = Geometry_PointInTriangle(x1, y1, tx1, ty1, tx2, ty2, tx3, ty3) +
                           Geometry_PointInTriangle(x2, y1, tx1, ty1, tx2, ty2, tx3, ty3) +
                           Geometry_PointInTriangle(x2, y2, tx1, ty1, tx2, ty2, tx3, ty3) +
                           Geometry_PointInTriangle(x1, y2, tx1, ty1, tx2, ty2, tx3, ty3);
    if (inside == 4) return 1;
    return inside > 0 ? 2 : 0;
}

int32_t Geometry_RectangleInCircle(float x1, float y1, float x2, float y2, float cx, float cy, float r) {
    const float r2 = r * r;
    const auto within = [&](float px, float py) {
        const float dx = px - cx;
        const float dy = py - cy;
        return r2 >= dx * dx + dy * dy;
    };
    const Box box = Normalised(x1, y1, x2, y2);
    // Clamping the centre to the box gives the rectangle's nearest point, which is the centre
    // itself when it lies inside.
    const float nearestX = std::clamp(cx, box.left, box.right);
    const float nearestY = std::clamp(cy, box.top, box.bottom);
    if (!within(nearestX, nearestY)) return 0;
    // With centre (0, 0), r 5 and the rectangle (3, 0)..(10, 4), the nearest point (3, 0) is
    // within but (10, 0) is not, so the answer is 2.
    if (within(x1, y1) && within(x2, y1) && within(x2, y2) && within(x1, y2)) return 1;
    return 2;
}
