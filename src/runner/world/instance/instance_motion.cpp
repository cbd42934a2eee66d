// Instance motion: the two coupled forms (speed and direction, horizontal and
// vertical speed) kept in step, friction and gravity, and path following. All of
// it in single precision, as the instance fields are stored.
#include <cmath>

#include "core/value/safe_math.h"
#include "runner/world/instance/instance.h"
#include "runner/world/path.h"

namespace {

// pi as a single-precision value: angles become radians with it.
constexpr double kPi = 3.1415927410125732;
// A direction loop of whole turns this long is replaced by one remainder.
constexpr float kDirectionLoopLimit = 360.0f * 1024.0f;

// The product is formed in double and rounded to float once, so an exact quarter turn is still
// slightly off: the cosine of Radians(90) is about -4.4e-8, not 0. Snap removes such residue.
float Radians(float degrees) { return static_cast<float>(static_cast<double>(degrees) * kPi / 180.0); }
float Cos(float radians) { return static_cast<float>(std::cos(static_cast<double>(radians))); }
float Sin(float radians) { return static_cast<float>(std::sin(static_cast<double>(radians))); }

// A value within 0.0001 of an integer becomes that integer (halves to even).
float Snap(float v) {
    const double d = v;
    const double r = std::nearbyint(d);
    return std::fabs(d - r) < 9.999999747378752e-05 ? static_cast<float>(r) : v;
}

}  // namespace

// The result takes the sign of a: -30 by 360 gives -30, not 330.
float Math_FloatMod(float a, float b) { return std::fmod(a, b); }

// Moving only marks the bounding box stale; Serialise, for one, recomputes it before writing. Code
// that assigns x or y directly must set bboxDirty itself.
void CInstance::SetPosition(float px, float py) {
    if (px == x && py == y) return;
    x = px;
    y = py;
    bboxDirty = true;
}

void CInstance::SetImageXScale(float v) {
    if (v == imageXScale) return;
    imageXScale = v;
    bboxDirty = true;
}

void CInstance::SetImageYScale(float v) {
    if (v == imageYScale) return;
    imageYScale = v;
    bboxDirty = true;
}

void CInstance::SetImageAngle(float v) {
    if (v == imageAngle) return;
    imageAngle = v;
    bboxDirty = true;
}

void CInstance::SetDirection(float d) {
    // Whole turns are taken off one at a time; a value so large that this would
    // never end (adding 360 no longer changes it) is first reduced by a remainder.
    if (!(std::fabs(d) <= kDirectionLoopLimit)) d = std::fmod(d, 360.0f);
    while (d < 0.0f) d += 360.0f;
    while (d > 360.0f) d -= 360.0f;
    // The loops leave 360 itself standing, and this remainder folds it to 0: 720 becomes 360, then
    // 0, while -90 becomes 270.
    direction = std::fmod(d, 360.0f);
    UpdateHVSpeed();
}

// A negative speed is kept as it is and moves the instance against its direction, until
// UpdateSpeedDirection next rebuilds the pair.
void CInstance::SetSpeed(float s) {
    if (s == speed) return;
    speed = s;
    UpdateHVSpeed();
}

void CInstance::SetHSpeed(float v) {
    if (v == hSpeed) return;
    hSpeed = v;
    UpdateSpeedDirection();
}

void CInstance::SetVSpeed(float v) {
    if (v == vSpeed) return;
    vSpeed = v;
    UpdateSpeedDirection();
}

// Clamps to the 0 to 1 range of a path; the instance itself moves only when FollowPath next runs.
void CInstance::SetPathPosition(float p) { pathPosition = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p); }

void CInstance::SetPathPreviousPosition(float p) { pathPositionPrevious = p < 0.0f ? 0.0f : (p > 1.0f ? 1.0f : p); }

void CInstance::SetPathSpeed(float s) { pathSpeed = s; }

void CInstance::SetFriction(float value) {
    friction = value;
    ++Instances.MotionChanges;
}

void CInstance::SetGravity(float value) {
    gravity = value;
    ++Instances.MotionChanges;
}

// Y grows downwards, hence the minus: speed 10 at direction 30 gives hSpeed 8.66 and vSpeed -5.
// Speed 0 clears both components but leaves direction alone.
void CInstance::UpdateHVSpeed() {
    const float r = Radians(direction);
    hSpeed = Snap(speed * Cos(r));
    vSpeed = Snap(-speed * Sin(r));
    bboxDirty = true;
    ++Instances.MotionChanges;
}

void CInstance::UpdateSpeedDirection() {
    float d;
    // With no horizontal part the angle is chosen directly; when both parts are 0, direction
    // becomes 0 and the old heading is lost.
    if (hSpeed == 0.0f) {
        d = vSpeed > 0.0f ? 270.0f : (vSpeed < 0.0f ? 90.0f : 0.0f);
    } else {
        const auto a = static_cast<float>(std::atan2(static_cast<double>(vSpeed), static_cast<double>(hSpeed)) * 180.0 /
                                          3.14159265358979323846);
        // Turns the y-down angle of atan2 into a counter-clockwise one: hSpeed 3 with vSpeed -4
        // gives -53.13, so 53.13, and vSpeed 4 gives 306.87.
        d = a <= 0.0f ? -a : 360.0f - a;
    }
    // Snap can round 359.99995 up to 360, so the remainder has to come after it.
    direction = std::fmod(Snap(d), 360.0f);
    const float square = hSpeed * hSpeed + vSpeed * vSpeed;
    // The root is never negative, so a speed of -5 at direction 0 comes back as speed 5 at
    // direction 180.
    speed = Snap(static_cast<float>(std::sqrt(static_cast<double>(square))));
    bboxDirty = true;
    ++Instances.MotionChanges;
}

void CInstance::AddMotion(float d, float s) {
    const float r = Radians(d);
    hSpeed = hSpeed + Cos(r) * s;
    vSpeed = vSpeed - Sin(r) * s;
    UpdateSpeedDirection();
}

void CInstance::ApplyFrictionGravity() {
    if (friction != 0.0f) {
        const float n = speed > 0.0f ? speed - friction : speed + friction;
        // Friction that would carry speed past zero stops the instance instead: 0.3 less 0.5 gives
        // -0.2, so speed becomes 0. Going through UpdateHVSpeed keeps the direction.
        if ((speed > 0.0f && n < 0.0f) || (speed < 0.0f && n > 0.0f)) {
            speed = 0.0f;
            UpdateHVSpeed();
        } else if (speed != 0.0f && speed != n) {
            speed = n;
            UpdateHVSpeed();
        }
    }
    // Gravity is added after friction, so this step's pull is not slowed until the next call.
    if (gravity != 0.0f) AddMotion(gravityDirection, gravity);
}

void CInstance::StartPath(int32_t path, float newSpeed, float scale, float orientation, bool relative,
                          int32_t endAction) {
    ++Instances.MotionChanges;
    pathIndex = path;
    if (path < 0) return;
    const CPath* p = Path_Get(path);
    // FollowPath divides by the length, so a path without a positive one is never started.
    if (p == nullptr || !(p->GetLength() > 0.0f)) {
        pathIndex = -1;
        return;
    }
    pathSpeed = newSpeed;
    // A negative speed runs the path backwards, from its end.
    pathPosition = newSpeed >= 0.0f ? 0.0f : 1.0f;
    pathPositionPrevious = pathPosition;
    pathScale = scale;
    if (scale < 0.0f) {
        pathIndex = -1;
        return;
    }
    pathOrientation = orientation;
    pathEndAction = endAction;
    if (relative) {
        pathXStart = x;
        pathYStart = y;
    } else {
        const PathPoint start = p->GetPosition(pathPosition);
        SetPosition(start.x, start.y);
        // The anchor is the point at position 0 even for a backward start, because FollowPath
        // measures offsets from there.
        const PathPoint origin = p->GetPosition(0.0f);
        pathXStart = origin.x;
        pathYStart = origin.y;
    }
}

bool CInstance::FollowPath() {
    if (pathIndex < 0) return false;
    const CPath* path = Path_Get(pathIndex);
    if (path == nullptr || !(path->GetLength() > 0.0f)) return false;
    const float o = Radians(pathOrientation);
    const float so = Sin(o);
    const float co = Cos(o);
    const float length = path->GetLength();

    float p = pathPosition;
    const PathPoint here = path->GetPosition(p);
    // Position is a fraction of the whole path: path speed 4, point speed 100, scale 1 and length
    // 200 advance it by 0.02. Scale 2 halves that, as the path is then twice as long.
    p = p + pathSpeed * (here.speed / (pathScale * 100.0f)) / length;

    bool ended = false;
    if (p >= 1.0f || p <= 0.0f) {
        ended = pathSpeed != 0.0f;
        switch (pathEndAction) {
            case 0:
                // Stop at the end that was reached (the start when going backwards).
                if (pathSpeed != 0.0f) {
                    p = p <= 0.0f ? 0.0f : 1.0f;
                    // Only the index is cleared; the local path pointer still serves below to
                    // place the instance on the end point.
                    pathIndex = -1;
                }
                break;
            case 1:
                // Wraps to the other end and keeps the overshoot: 1.02 becomes 0.02, -0.02 becomes
                // 0.98. The anchor stays, so an open path makes the instance jump.
                p = p < 0.0f ? p + 1.0f : p - 1.0f;
                break;
            case 2: {
                const PathPoint first = path->GetPosition(0.0f);
                const PathPoint last = path->GetPosition(1.0f);
                const float dx = last.x - first.x;
                const float dy = last.y - first.y;
                // The vector from first to last point, rotated and scaled like the path, moves the
                // anchor so that the next lap continues where this one ended.
                const float shiftX = (so * dy + co * dx) * pathScale;
                const float shiftY = (co * dy - so * dx) * pathScale;
                if (p < 0.0f) {
                    pathXStart -= shiftX;
                    pathYStart -= shiftY;
                    p = p + 1.0f;
                } else {
                    pathXStart += shiftX;
                    pathYStart += shiftY;
                    p = p - 1.0f;
                }
                break;
            }
            case 3:
                if (p < 0.0f) {
                    p = -p;
                    pathSpeed = std::fabs(pathSpeed);
                } else {
                    // Reflects the overshoot, 1.02 becoming 0.98, and forces the sign of the speed
                    // so that the instance heads back inwards.
                    p = 2.0f - p;
                    pathSpeed = -std::fabs(pathSpeed);
                }
                break;
            default:
                p = 1.0f;
                pathIndex = -1;
                break;
        }
    }
    pathPosition = p;

    const PathPoint at = path->GetPosition(p);
    const PathPoint origin = path->GetPosition(0.0f);
    const float rx = at.x - origin.x;
    const float ry = at.y - origin.y;
    // Rotates the offset from the path's first point counter-clockwise on screen: (10, 0) at
    // orientation 90 becomes (0, -10).
    const float targetX = (so * ry + co * rx) * pathScale + pathXStart;
    const float targetY = (co * ry - so * rx) * pathScale + pathYStart;

    // The step's displacement is stored as the speed components just to derive direction from it.
    // When the instance does not move and both are already 0, neither branch runs and the
    // direction survives.
    if (targetX - x != hSpeed) {
        hSpeed = targetX - x;
        UpdateSpeedDirection();
    }
    if (targetY - y != vSpeed) {
        vSpeed = targetY - y;
        UpdateSpeedDirection();
    }
    // Speed and its components are cleared again, as SetPosition below makes the whole move; the
    // direction just derived stays.
    if (speed != 0.0f) {
        speed = 0.0f;
        UpdateHVSpeed();
    }
    SetPosition(targetX, targetY);
    return ended;
}
