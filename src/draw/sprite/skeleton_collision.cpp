// Collision tests of a posed skeleton: points, segments, rectangles, ellipses, other
// skeletons and sprites against the world polygons of its bounding-box attachments.
// A shape lying wholly inside a polygon (or holding one) touches it as much as one
// crossing an edge does, so the edge tests are followed by containment tests.
#include <algorithm>
#include <cmath>

#include "core/value/safe_math.h"
#include "draw/sprite/skeleton.h"
#include "draw/sprite/sprite.h"
#include "platform/skeleton/skeleton_kit.h"

namespace {

constexpr float kDegRad = 0.017453292f;

// The skeleton's box in whole pixels, each side + 0.5 truncated (as the instance's
// box is taken).
SpriteRect IntegerBox(const SkBounds& bounds) {
    return SpriteRect{Safe_DoubleToInt32(bounds.minX + 0.5), Safe_DoubleToInt32(bounds.minY + 0.5),
                      Safe_DoubleToInt32(bounds.maxX + 0.5), Safe_DoubleToInt32(bounds.maxY + 0.5)};
}

// Calls test(i, j) over the whole pixels both rectangles hold, columns outer, until
// it answers true.
template <typename Test>
bool AnyPixelOfBoth(const SpriteRect& a, const SpriteRect& b, Test test) {
    const int64_t left = std::max<int64_t>(a.left, b.left), right = std::min<int64_t>(a.right, b.right);
    const int64_t top = std::max<int64_t>(a.top, b.top), bottom = std::min<int64_t>(a.bottom, b.bottom);
    for (int64_t i = left; i <= right; ++i) {
        for (int64_t j = top; j <= bottom; ++j) {
            if (test(i, j)) return true;
        }
    }
    return false;
}

// Whether a polygon of `inner` has a vertex inside a polygon of `outer` (one of a
// polygon's vertices stands for it: the edge tests have found every crossing).
bool PolygonInside(const SkBounds& inner, const SkBounds& outer) {
    for (const std::vector<float>& p : inner.polygons) {
        if (p.size() >= 2 && outer.ContainsPoint(p[0], p[1]) >= 0) return true;
    }
    return false;
}

}  // namespace

bool CSkeletonInstance::PoseForCollision(const SkeletonPose& pose) {
    if (skeleton == nullptr || bounds == nullptr) return false;
    Update(pose.frame, pose.x, pose.y, pose.xscale, pose.yscale, pose.angle, nullptr);
    // Slot attachments and bone values set since the last pose count too.
    skeleton->UpdateWorldTransform();
    bounds->Update(*skeleton, true);
    return !bounds->polygons.empty();
}

bool CSkeletonInstance::SegmentTouches(float x1, float y1, float x2, float y2) const {
    return bounds->IntersectsSegment(x1, y1, x2, y2) >= 0 || bounds->ContainsPoint(x1, y1) >= 0;
}

bool CSkeletonInstance::CollidePoint(const SkeletonPose& pose, float px, float py) {
    return PoseForCollision(pose) && bounds->ContainsPoint(px, py) >= 0;
}

bool CSkeletonInstance::CollideLine(const SkeletonPose& pose, float x1, float y1, float x2, float y2) {
    return PoseForCollision(pose) && SegmentTouches(x1, y1, x2, y2);
}

bool CSkeletonInstance::CollideRectangle(const SkeletonPose& pose, float x1, float y1, float x2, float y2) {
    if (!PoseForCollision(pose)) return false;
    if (SegmentTouches(x1, y1, x2, y2) || SegmentTouches(x1, y1, x2, y1) || SegmentTouches(x2, y1, x2, y2) ||
        SegmentTouches(x2, y2, x1, y2) || SegmentTouches(x1, y2, x1, y1)) {
        return true;
    }
    const float left = std::min(x1, x2), right = std::max(x1, x2);
    const float top = std::min(y1, y2), bottom = std::max(y1, y2);
    for (const std::vector<float>& p : bounds->polygons) {
        if (p.size() >= 2 && p[0] >= left && p[0] <= right && p[1] >= top && p[1] <= bottom) return true;
    }
    return false;
}

bool CSkeletonInstance::CollideEllipse(const SkeletonPose& pose, int32_t left, int32_t top, int32_t right,
                                       int32_t bottom) {
    if (!PoseForCollision(pose)) return false;
    const int64_t cx = (static_cast<int64_t>(left) + right) / 2, cy = (static_cast<int64_t>(top) + bottom) / 2;
    const int64_t rx = (static_cast<int64_t>(right) - left) / 2, ry = (static_cast<int64_t>(bottom) - top) / 2;
    if (rx == 0 || ry == 0) return false;  // no whole pixel inside
    const double frx = static_cast<double>(rx), fry = static_cast<double>(ry);
    const SpriteRect rect{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return AnyPixelOfBoth(IntegerBox(*bounds), rect, [&](int64_t i, int64_t j) {
        const double u = static_cast<double>(i - cx) / frx, v = static_cast<double>(j - cy) / fry;
        return u * u + v * v <= 1.0 && bounds->ContainsPoint(static_cast<float>(i), static_cast<float>(j)) >= 0;
    });
}

bool CSkeletonInstance::CollideSkeleton(const SkeletonPose& pose, CSkeletonInstance* other,
                                        const SkeletonPose& otherPose) {
    if (other == nullptr || other == this || !PoseForCollision(pose) || !other->PoseForCollision(otherPose)) {
        return false;
    }
    for (const std::vector<float>& p : other->bounds->polygons) {
        const size_t n = p.size() / 2;
        for (size_t k = 0; k < n; ++k) {
            const size_t next = (k + 1) % n;
            if (bounds->IntersectsSegment(p[2 * k], p[2 * k + 1], p[2 * next], p[2 * next + 1]) >= 0) return true;
        }
    }
    return PolygonInside(*other->bounds, *bounds) || PolygonInside(*bounds, *other->bounds);
}

bool CSkeletonInstance::CollideSprite(const SkeletonPose& pose, const CSprite* sprite, const SpritePlacement& at) {
    if (sprite == nullptr || sprite->frameCount < 1 || !PoseForCollision(pose)) return false;
    const float theta = -at.angle * kDegRad;
    const float s = std::sin(theta), c = std::cos(theta);
    const float xo = static_cast<float>(sprite->xOrigin), yo = static_cast<float>(sprite->yOrigin);
    return AnyPixelOfBoth(IntegerBox(*bounds), at.box, [&](int64_t i, int64_t j) {
        const float dx = static_cast<float>(i - at.x), dy = static_cast<float>(j - at.y);
        const int32_t u = Safe_DoubleToInt32((s * dy + c * dx) / at.xScale + xo);
        const int32_t w = Safe_DoubleToInt32((c * dy - s * dx) / at.yScale + yo);
        if (u < 0 || w < 0 || u >= sprite->width || w >= sprite->height) return false;
        // MaskByte counts a frame without built masks as solid: no mask is read then.
        if (sprite->precise && sprite->MaskByte(at.frame, u, w) <= 0) return false;
        return bounds->ContainsPoint(static_cast<float>(i), static_cast<float>(j)) >= 0;
    });
}
