// Skeleton bounds: the world polygons of the bounding-box attachments shown, their
// box, and the point and segment tests.
#include <algorithm>
#include <cfloat>

#include "platform/skeleton/skeleton_kit.h"

// Collects the world-space polygons of the bounding-box attachments currently in a skeleton's
// slots and answers point and segment queries against them. Update must run first and again after
// the pose changes, since the queries read only what it stored. It fills boxes and polygons in
// step, so an index returned by ContainsPoint or IntersectsSegment picks the matching attachment
// in boxes, and -1 means no hit. The surrounding box is a cheaper first test, refreshed only when
// updateAabb is true; otherwise the earlier box stays. With no vertices it becomes all zeros.
void SkBounds::Update(const SkSkeleton& skeleton, bool updateAabb) {
    boxes.clear();
    polygons.clear();
    float x0 = FLT_MAX, y0 = FLT_MAX, x1 = -FLT_MAX, y1 = -FLT_MAX;
    for (const auto& slot : skeleton.slots) {
        const SkAttachment* a = slot->attachment;
        if (a == nullptr || a->kind != SK_ATTACHMENT_BOUNDING_BOX) continue;
        std::vector<float> polygon(static_cast<size_t>(a->vertexCount) * 2);
        SkAttachment_ComputeWorldVertices(*a, skeleton, *slot, polygon.data());
        for (size_t i = 0; i + 1 < polygon.size(); i += 2) {
            x0 = std::min(x0, polygon[i]);
            y0 = std::min(y0, polygon[i + 1]);
            x1 = std::max(x1, polygon[i]);
            y1 = std::max(y1, polygon[i + 1]);
        }
        boxes.push_back(a);
        polygons.push_back(std::move(polygon));
    }
    if (!updateAabb) return;
    if (x0 > x1 || y0 > y1) x0 = y0 = x1 = y1 = 0;
    minX = x0, minY = y0, maxX = x1, maxY = y1;
}

// Points on the border count as inside here, unlike the strict comparisons in
// AabbIntersectsSegment.
bool SkBounds::AabbContainsPoint(float x, float y) const { return x >= minX && x <= maxX && y >= minY && y <= maxY; }

bool SkBounds::AabbIntersectsSegment(float x1, float y1, float x2, float y2) const {
    // Turns down a segment with both ends on or beyond the same side. What follows can then work
    // with the slope of the whole line, testing where it meets each side's coordinate.
    if ((x1 <= minX && x2 <= minX) || (y1 <= minY && y2 <= minY) || (x1 >= maxX && x2 >= maxX) ||
        (y1 >= maxY && y2 >= maxY))
        return false;
    const float m = (y2 - y1) / (x2 - x1);
    float y = m * (minX - x1) + y1;
    if (y > minY && y < maxY) return true;
    y = m * (maxX - x1) + y1;
    if (y > minY && y < maxY) return true;
    float x = (minY - y1) / m + x1;
    if (x > minX && x < maxX) return true;
    x = (maxY - y1) / m + x1;
    return x > minX && x < maxX;
}

// Counts the edges crossed to the left of the point; an odd count means inside. For the square 0,0
// 4,0 4,4 0,4 and the point 2,2, only the edge at x = 0 counts, so the result is true.
bool SkBounds::PolygonContainsPoint(const std::vector<float>& p, float x, float y) {
    const size_t n = p.size() / 2;
    bool inside = false;
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = p[2 * i], yi = p[2 * i + 1], xj = p[2 * j], yj = p[2 * j + 1];
        // One end is compared with < and the other with >=, so a vertex exactly at height y is not
        // counted for both edges passing through it. It also skips level edges, keeping yj - yi
        // nonzero.
        if ((yi < y && yj >= y) || (yj < y && yi >= y)) {
            if (xi + (y - yi) / (yj - yi) * (xj - xi) < x) inside = !inside;
        }
    }
    return n > 0 && inside;
}

bool SkBounds::PolygonIntersectsSegment(const std::vector<float>& p, float x1, float y1, float x2, float y2) {
    const size_t n = p.size() / 2;
    if (n == 0) return false;
    const double width12 = x1 - x2, height12 = y1 - y2;
    const double det1 = static_cast<double>(x1) * y2 - static_cast<double>(y1) * x2;
    // Starting from the last vertex makes the closing edge the first one tested.
    double x3 = p[2 * n - 2], y3 = p[2 * n - 1];
    for (size_t i = 0; i < n; ++i) {
        const double x4 = p[2 * i], y4 = p[2 * i + 1];
        const double det2 = x3 * y4 - y3 * x4;
        const double width34 = x3 - x4, height34 = y3 - y4;
        const double det3 = width12 * height34 - height12 * width34;
        // Zero means the edge and the segment are parallel, so there is no single crossing point
        // to work out.
        if (det3 != 0) {
            const double x = (det1 * width34 - width12 * det2) / det3;
            const double y = (det1 * height34 - height12 * det2) / det3;
            const bool onThis =
                ((x >= x3 && x <= x4) || (x >= x4 && x <= x3)) && ((y >= y3 && y <= y4) || (y >= y4 && y <= y3));
            const bool onSegment =
                ((x >= x1 && x <= x2) || (x >= x2 && x <= x1)) && ((y >= y1 && y <= y2) || (y >= y2 && y <= y1));
            if (onThis && onSegment) return true;
        }
        x3 = x4;
        y3 = y4;
    }
    return false;
}

int32_t SkBounds::ContainsPoint(float x, float y) const {
    for (size_t i = 0; i < polygons.size(); ++i)
        if (PolygonContainsPoint(polygons[i], x, y)) return static_cast<int32_t>(i);
    return -1;
}

int32_t SkBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const {
    for (size_t i = 0; i < polygons.size(); ++i)
        if (PolygonIntersectsSegment(polygons[i], x1, y1, x2, y2)) return static_cast<int32_t>(i);
    return -1;
}
