// The collision questions of the game's code (which instance meets a point, a
// rectangle, an ellipse, a circle or a line) and the geometric predicates (points
// and rectangles in rectangles, triangles and circles).
#pragma once

#include <cstdint>

class CInstance;

enum class CollisionShape : int32_t { Point, Rectangle, Ellipse, Line };

// The first live instance of the selector whose shape meets the point (x1, y1),
// the rectangle or its inscribed ellipse (x1, y1)..(x2, y2), or the segment from
// (x1, y1) to (x2, y2), tested precisely where asked; with notMe the caller is
// skipped (an id selector naming the caller finds nothing). -4 when none.
int32_t Command_Collision(CollisionShape shape, CInstance* self, float x1, float y1, float x2, float y2,
                          int32_t selector, bool precise, bool notMe);

// 1 inside, 0 not; single-precision arithmetic throughout.
int32_t Geometry_PointInRectangle(float px, float py, float x1, float y1, float x2, float y2);
int32_t Geometry_PointInCircle(float px, float py, float cx, float cy, float r);
// Barycentric u (along P2 - P1) and v (along P3 - P1): u >= 0, v >= 0, u + v < 1.
int32_t Geometry_PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
// 1 the source lies wholly in the destination, 2 they overlap otherwise, 0 apart.
int32_t Geometry_RectangleInRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2,
                                      float dy2);
// 1 all four corners inside, 2 one to three, 0 none.
int32_t Geometry_RectangleInTriangle(float x1, float y1, float x2, float y2, float tx1, float ty1, float tx2, float ty2,
                                     float tx3, float ty3);
// 0 the rectangle's nearest point is beyond r, 1 every corner within r, 2 otherwise.
int32_t Geometry_RectangleInCircle(float x1, float y1, float x2, float y2, float cx, float cy, float r);
