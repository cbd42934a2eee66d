// The collision tests of one instance against a point, a rectangle, an ellipse, a
// line segment and another instance: each rejects on the integer bounding box
// first and asks the sprite's collision masks only when a precise answer is asked
// for and the masks are precise.
#include <algorithm>
#include <cmath>

#include "core/profiler.h"
#include "core/value/safe_math.h"
#include "draw/sprite/skeleton.h"
#include "draw/sprite/sprite.h"
#include "runner/world/instance/instance.h"

namespace {

// Nearest integer, halves to even.
int32_t Round(double v) { return Safe_DoubleToInt32(std::nearbyint(v)); }

const CSprite* MaskSprite(const CInstance* instance) {
    return Sprite_Data(instance->maskIndex >= 0 ? instance->maskIndex : instance->spriteIndex);
}

bool HasFrames(const CSprite* sprite) { return sprite != nullptr && sprite->frameCount > 0; }

SpritePlacement PlacementOf(const CInstance* instance) {
    SpritePlacement at;
    at.frame = Safe_DoubleToInt32(instance->imageIndex);
    at.box = SpriteRect{instance->bboxLeft, instance->bboxTop, instance->bboxRight, instance->bboxBottom};
    at.x = Round(instance->x);
    at.y = Round(instance->y);
    at.xScale = instance->imageXScale;
    at.yScale = instance->imageYScale;
    at.angle = instance->imageAngle;
    return at;
}

// The box test of a rectangle (min and max corners) against the instance's box.
bool OutsideBox(const CInstance* instance, double minX, double minY, double maxX, double maxY) {
    return minX >= static_cast<double>(instance->bboxRight) + 1.0 || maxX < instance->bboxLeft ||
           minY >= static_cast<double>(instance->bboxBottom) + 1.0 || maxY < instance->bboxTop;
}

bool BoxesOverlap(const CInstance* a, const CInstance* b) {
    return static_cast<int64_t>(b->bboxLeft) < static_cast<int64_t>(a->bboxRight) + 1 &&
           static_cast<int64_t>(a->bboxLeft) < static_cast<int64_t>(b->bboxRight) + 1 &&
           static_cast<int64_t>(b->bboxTop) < static_cast<int64_t>(a->bboxBottom) + 1 &&
           static_cast<int64_t>(a->bboxTop) < static_cast<int64_t>(b->bboxBottom) + 1;
}

// With the integer halves of the rectangle: inside the ellipse it bounds.
bool PointInEllipse(const SpriteRect& e, double px, double py) {
    const int64_t cx = (static_cast<int64_t>(e.left) + e.right) / 2;
    const int64_t cy = (static_cast<int64_t>(e.top) + e.bottom) / 2;
    const int64_t ax = (static_cast<int64_t>(e.right) - e.left) / 2;
    const int64_t ay = (static_cast<int64_t>(e.bottom) - e.top) / 2;
    if (ax == 0 || ay == 0) return false;
    const double u = (px - static_cast<double>(cx)) / static_cast<double>(ax);
    const double v = (py - static_cast<double>(cy)) / static_cast<double>(ay);
    return u * u + v * v <= 1.0;
}

// The skeleton's pose of the instance: its frame, place, scales and angle.
SkeletonPose PoseOf(const CInstance* instance) {
    SkeletonPose pose;
    pose.frame = Safe_DoubleToInt32(instance->imageIndex);
    pose.x = instance->x;
    pose.y = instance->y;
    pose.xscale = instance->imageXScale;
    pose.yscale = instance->imageYScale;
    pose.angle = instance->imageAngle;
    return pose;
}

}  // namespace

void CInstance::RefreshCollisionBox() {
    // A skeleton with bounding polygons gives the box of its pose, and is precise.
    if (CSkeletonInstance* skeleton = GetSkeletonAnim()) {
        const SkeletonPose pose = PoseOf(this);
        int32_t box[4];
        if (skeleton->GetBoundingBox(box, pose.frame, pose.x, pose.y, pose.xscale, pose.yscale, pose.angle)) {
            bboxLeft = box[0];
            bboxTop = box[1];
            bboxRight = box[2];
            bboxBottom = box[3];
            bboxDirty = false;
            precise = true;
            return;
        }
    }
    if (bboxDirty) ComputeBoundingBox();
}

bool CInstance::CollisionPoint(float px, float py, bool wantPrecise) {
    RefreshCollisionBox();
    if (OutsideBox(this, px, py, px, py) || markedForDeletion) return false;
    const CSprite* sprite = MaskSprite(this);
    if (!HasFrames(sprite)) return false;
    if (!wantPrecise || !sprite->precise) return true;
    if (skeletonState != nullptr) return skeletonState->CollidePoint(PoseOf(this), px, py);
    return sprite->CollidePoint(PlacementOf(this), Round(px), Round(py));
}

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool wantPrecise) {
    RefreshCollisionBox();
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    if (OutsideBox(this, minX, minY, maxX, maxY) || markedForDeletion) return false;
    if (!wantPrecise || !precise) return true;
    const CSprite* sprite = MaskSprite(this);
    if (!HasFrames(sprite)) return false;
    if (skeletonState != nullptr) return skeletonState->CollideRectangle(PoseOf(this), x1, y1, x2, y2);
    return sprite->CollideRectangle(PlacementOf(this), SpriteRect{Round(minX), Round(minY), Round(maxX), Round(maxY)});
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool wantPrecise) {
    RefreshCollisionBox();
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2);
    const float minY = std::min(y1, y2), maxY = std::max(y1, y2);
    if (OutsideBox(this, minX, minY, maxX, maxY) || markedForDeletion) return false;
    if (Round(x1) == Round(x2) || Round(y1) == Round(y2)) return CollisionRectangle(x1, y1, x2, y2, wantPrecise);
    const SpriteRect e{Round(minX), Round(minY), Round(maxX), Round(maxY)};
    const double cx = (static_cast<double>(x1) + x2) / 2.0;
    const double cy = (static_cast<double>(y1) + y2) / 2.0;
    const bool touches = (cx >= bboxLeft && cx <= bboxRight) || (cy >= bboxTop && cy <= bboxBottom) ||
                         PointInEllipse(e, bboxLeft, bboxTop) || PointInEllipse(e, bboxLeft, bboxBottom) ||
                         PointInEllipse(e, bboxRight, bboxTop) || PointInEllipse(e, bboxRight, bboxBottom);
    if (!touches) return false;
    if (!wantPrecise || !precise) return true;
    if (skeletonState != nullptr) {
        SkeletonPose pose = PoseOf(this);
        pose.x = static_cast<float>(Round(x));
        pose.y = static_cast<float>(Round(y));
        return skeletonState->CollideEllipse(pose, e.left, e.top, e.right, e.bottom);
    }
    const CSprite* sprite = MaskSprite(this);
    if (!HasFrames(sprite)) return false;
    return sprite->CollideEllipse(PlacementOf(this), e);
}

bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool wantPrecise) {
    RefreshCollisionBox();
    if (OutsideBox(this, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)) || markedForDeletion) {
        return false;
    }
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Clip to the box in x (the second end with the first already clipped).
    double ax = x1, ay = y1, bx = x2, by = y2;
    const double left = bboxLeft;
    const double right = static_cast<double>(bboxRight) + 1.0;
    if (ax < left) {
        ay = (left - ax) * (by - ay) / (bx - ax) + ay;
        ax = left;
    }
    if (right < bx) {
        by = (right - bx) * (by - ay) / (bx - ax) + by;
        bx = right;
    }
    const double top = bboxTop;
    const double bottom = static_cast<double>(bboxBottom) + 1.0;
    if ((ay < top && by < top) || (ay >= bottom && by >= bottom)) return false;
    if (!wantPrecise || !precise) return true;
    const CSprite* sprite = MaskSprite(this);
    if (!HasFrames(sprite)) return false;
    if (skeletonState != nullptr) {
        return skeletonState->CollideLine(PoseOf(this), static_cast<float>(ax), static_cast<float>(ay),
                                          static_cast<float>(bx), static_cast<float>(by));
    }
    return sprite->CollideLine(PlacementOf(this), Round(ax), Round(ay), Round(bx), Round(by));
}

bool CInstance::CollisionInstance(CInstance* other, bool wantPrecise) {
    ProfilerScope marker(PROFILER_STAGE, PROFILER_COLLISION_INSTANCE);
    if (other == this || other == nullptr || markedForDeletion || other->markedForDeletion) return false;
    if (skeletonState != nullptr) return CollisionSkeleton(other, wantPrecise);
    if (other->skeletonState != nullptr) return other->CollisionSkeleton(this, wantPrecise);
    if (bboxDirty) ComputeBoundingBox();
    if (other->bboxDirty) other->ComputeBoundingBox();
    if (!BoxesOverlap(this, other)) return false;
    const CSprite* mine = MaskSprite(this);
    const CSprite* theirs = MaskSprite(other);
    if (!HasFrames(mine) || !HasFrames(theirs)) return false;
    if (!wantPrecise || (!mine->precise && !theirs->precise)) return true;
    ProfilerScope precise(PROFILER_STAGE, PROFILER_PRECISE_COLLISION);
    return mine->CollideSprite(PlacementOf(this), theirs, PlacementOf(other));
}

bool CInstance::CollisionSkeleton(CInstance* other, bool wantPrecise) {
    RefreshCollisionBox();
    other->RefreshCollisionBox();
    if (!BoxesOverlap(this, other)) return false;
    const CSprite* mine = MaskSprite(this);
    const CSprite* theirs = MaskSprite(other);
    if (!HasFrames(theirs)) return false;
    if (!wantPrecise || ((mine == nullptr || !mine->precise) && !theirs->precise)) return true;
    if (skeletonState == nullptr) return false;
    if (other->skeletonState != nullptr) {
        return skeletonState->CollideSkeleton(PoseOf(this), other->skeletonState, PoseOf(other));
    }
    return skeletonState->CollideSprite(PoseOf(this), theirs, PlacementOf(other));
}
