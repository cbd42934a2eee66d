// The motion commands: free-position tests, snapping, contact, bouncing, wrapping,
// distances and the linear and potential-field motion planning.
#include "runner/commands/motion_commands.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/common.h"
#include "draw/sprite/sprite.h"
#include "runner/commands/instance_commands.h"
#include "runner/commands/selector.h"
#include "runner/world/path.h"
#include "stdlib/math_builtins.h"

namespace {

// Speed given to each point the planners add, so a planned path has the same speed from end to
// end.
constexpr float kPathPointSpeed = 100.0f;
// A planning walk that has not ended after this many steps ends with false: it
// bounds the work and the path of a goal that is never reached.
constexpr int32_t kMaxPlanningSteps = 1000000;
// Steps of a contact or outside move when no distance is given.
constexpr int32_t kDefaultContactSteps = 1000;
// Angles on either side that a precise bounce tries.
constexpr int32_t kBounceAngles = 35;
// Potential-field steps in a row that may leave the path's length unchanged; the 101st ends the
// planning with false.
constexpr int32_t kStuckStepLimit = 100;

// One set of settings for the whole program, not one per instance: a change made for one caller
// steers the potential steps of all others until it is set again or reset.
MotionPotentialSettings g_potential;

struct UnitStep {
    float dx;
    float dy;
};

// Offset of one unit step. Direction 0 gives (1, 0) and direction 90 gives dy = -1 with dx about
// -0.00000004 rather than exactly 0, because pi is rounded to single precision.
UnitStep StepOf(float direction) {
    const float radians = direction * 3.1415927f / 180.0f;
    return UnitStep{std::cos(radians), -std::sin(radians)};
}

// Nearest integer, ties to even, within the int32 range (NaN as 0).
int32_t Nearest(double v) {
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(v);
    // NaN has to leave here: it passes through the clamp unchanged, and converting it to an
    // integer is undefined.
    if (std::isnan(r)) return 0;
    return static_cast<int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

float Distance(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    return std::sqrt(dx * dx + dy * dy);
}

// Degrees brought into 0..360.
float Wrap360(float degrees) {
    // fmod keeps the sign of its input, so -30 stays -30 and becomes 330 below. A tiny negative
    // value can round up to 360 itself.
    float d = std::fmod(degrees, 360.0f);
    if (d < 0.0f) d += 360.0f;
    return d;
}

// The caller at a trial place for as long as this lives; then back exactly as it
// was, bounding box included, so the tests leave no trace.
class TrialPlace {
public:
    // The instance must not be null and must outlive this object. All fields are copied before the
    // body moves the instance, since the move may alter the box and its flag.
    TrialPlace(CInstance* instance, float x, float y)
        : instance_(instance),
          x_(instance->x),
          y_(instance->y),
          left_(instance->bboxLeft),
          top_(instance->bboxTop),
          right_(instance->bboxRight),
          bottom_(instance->bboxBottom),
          dirty_(instance->bboxDirty) {
        instance->SetPosition(x, y);
    }
    ~TrialPlace() {
        // The fields are written directly, not through SetPosition, so that a box that was stale
        // before the trial is still marked stale and a current one stays current.
        instance_->x = x_;
        instance_->y = y_;
        instance_->bboxLeft = left_;
        instance_->bboxTop = top_;
        instance_->bboxRight = right_;
        instance_->bboxBottom = bottom_;
        instance_->bboxDirty = dirty_;
    }
    // A copy would put the instance back a second time, possibly after it had properly moved on.
    TrialPlace(const TrialPlace&) = delete;
    TrialPlace& operator=(const TrialPlace&) = delete;

private:
    CInstance* instance_;
    float x_, y_;
    int32_t left_, top_, right_, bottom_;
    bool dirty_;
};

// No live instance of the active list (solid ones only unless `all`) meets the
// caller where it stands.
bool FreeHere(CInstance* self, bool all) {
    if (RunVars.Room == nullptr) return true;
    // The boxes are compared here first, as the collision test itself would, so the
    // many instances far from the caller cost no call, and their flags are read
    // only for the few whose boxes meet the caller's (bringing a box up to date
    // changes nothing else, for a live instance or not).
    self->RefreshCollisionBox();
    // The box edges are inclusive, so one is added to the right and bottom for the comparisons
    // below. A box covering 10 to 19 is apart from one starting at 20 but meets one starting at
    // 19. The sums are 64-bit so that an edge at the int32 maximum cannot overflow.
    const int64_t left = self->bboxLeft, top = self->bboxTop;
    const int64_t right = static_cast<int64_t>(self->bboxRight) + 1;
    const int64_t bottom = static_cast<int64_t>(self->bboxBottom) + 1;
    bool free = true;
    RunVars.Room->activeInstances.ForEach<instance_walk::kBoxLine>([&](CInstance* instance) {
        if (instance->bboxDirty) instance->RefreshCollisionBox();
        if (instance->bboxLeft >= right || left >= static_cast<int64_t>(instance->bboxRight) + 1 ||
            instance->bboxTop >= bottom || top >= static_cast<int64_t>(instance->bboxBottom) + 1) {
            return true;
        }
        // The caller is in the active list too and would otherwise block itself. Solidity matters
        // only when `all` is false.
        if (instance == self || !Instance_IsLive(instance) || (!all && !instance->solid)) return true;
        // Meeting boxes are only a first filter; this call decides whether the two really collide.
        // The first hit settles the answer, so the walk stops there.
        if (!self->CollisionInstance(instance, true)) return true;
        free = false;
        return false;
    });
    return free;
}

bool FreeAt(CInstance* self, float x, float y, bool all) {
    // A null caller is answered before TrialPlace, which reads the instance at once. The result of
    // FreeHere is computed while the trial still stands, and the caller is put back only
    // afterwards.
    if (self == nullptr) return false;
    TrialPlace trial(self, x, y);
    return FreeHere(self, all);
}

// A distance of -1 gives 1000 steps, 2.5 gives 2, and 0.4 gives none at all, because it is above 0
// but rounds to 0.
int32_t StepLimit(float maxDist) { return maxDist <= 0.0f ? kDefaultContactSteps : Nearest(maxDist); }

// The caller's position and motion for as long as this lives (a planned path
// leaves the caller where it was).
class SavedMotion {
public:
    // Create it before the first planning step: the planners walk the real caller, and whatever is
    // stored here is what comes back on every way out of the function.
    explicit SavedMotion(CInstance* instance)
        : instance_(instance),
          x_(instance->x),
          y_(instance->y),
          direction_(instance->direction),
          hSpeed_(instance->hSpeed),
          vSpeed_(instance->vSpeed) {}
    // The position goes back through SetPosition, while direction and speeds are assigned as plain
    // fields, so the shared change counter is raised by hand here.
    ~SavedMotion() {
        instance_->SetPosition(x_, y_);
        instance_->direction = direction_;
        instance_->hSpeed = hSpeed_;
        instance_->vSpeed = vSpeed_;
        ++Instances.MotionChanges;
    }
    SavedMotion(const SavedMotion&) = delete;
    SavedMotion& operator=(const SavedMotion&) = delete;

private:
    CInstance* instance_;
    float x_, y_, direction_, hSpeed_, vSpeed_;
};

// Drops the points the path had. The planners call this only after checking their arguments, so a
// rejected call leaves the path untouched.
void StartStraightOpenPath(CPath* path) {
    path->Clear();
    path->SetKind(PATH_KIND_STRAIGHT);
    path->SetClosed(false);
}

// One potential-field attempt in direction `dir`.
bool TryStep(CInstance* self, CInstance* other, float dir, float stepSize, int32_t selector, bool checkAll) {
    // Smallest angle between the caller's present direction and `dir`: for 350 and 10 the
    // difference is 340, which the next line turns into 20. The limit is thus measured from where
    // the caller faces, not from the goal.
    float turn = std::fabs(Wrap360(self->direction) - Wrap360(dir));
    if (turn > 180.0f) turn = 360.0f - turn;
    if (turn > g_potential.maxRotation) return false;
    const UnitStep s = StepOf(dir);
    // With a step of 4 and the default look-ahead of 3, the place 12 units on is tested first,
    // then the landing place 4 units on.
    const float ahead = stepSize * static_cast<float>(g_potential.ahead);
    if (!MP_IsFree(self, other, self->x + s.dx * ahead, self->y + s.dy * ahead, selector, checkAll)) return false;
    const float x = self->x + s.dx * stepSize;
    const float y = self->y + s.dy * stepSize;
    if (!MP_IsFree(self, other, x, y, selector, checkAll)) return false;
    // Reached only when the turn and both places are accepted; every false return above leaves the
    // caller as it was, ready for the next angle.
    self->SetDirection(dir);
    self->SetPosition(x, y);
    return true;
}

}  // namespace

// ---- Free places ---------------------------------------------------------------------

bool Command_PlaceFree(CInstance* self, float x, float y) { return FreeAt(self, x, y, false); }

bool Command_PlaceEmpty(CInstance* self, float x, float y) { return FreeAt(self, x, y, true); }

bool Command_PlaceMeeting(CInstance* self, CInstance* other, float x, float y, int32_t selector) {
    // Command_InstancePlace is not given the other instance, so these two selectors are replaced
    // by the id of the instance they name. If that instance is null, nothing is met.
    if (selector == SELECTOR_SELF || selector == SELECTOR_OTHER) {
        const CInstance* named = selector == SELECTOR_SELF ? self : other;
        if (named == nullptr) return false;
        selector = named->id;
    }
    return Command_InstancePlace(self, x, y, selector) != INSTANCE_NOONE;
}

bool MP_IsFree(CInstance* self, CInstance* other, float x, float y, int32_t selector, bool checkAll) {
    // checkAll has an effect only for this selector. For a named object or instance, solidity
    // plays no part. A null other instance named by its selector counts as free, since nothing is
    // met.
    if (selector == SELECTOR_ALL) return FreeAt(self, x, y, checkAll);
    return !Command_PlaceMeeting(self, other, x, y, selector);
}

// ---- Snapping and simple moves -------------------------------------------------------

bool Command_PlaceSnapped(CInstance* self, float hSnap, float vSnap) {
    if (self == nullptr) return false;
    // Tells whether a coordinate is off its grid. With a snap of 16, 33 is 1 away from 32 and so
    // off, while 32.0005 passes. A snap of 0, below 0 or NaN leaves the axis unchecked.
    const auto off = [](float v, float snap) {
        if (!(snap > 0.0f)) return false;
        const double s = snap;
        return std::fabs(static_cast<double>(v) - std::nearbyint(static_cast<double>(v) / s) * s) >= 0.001;
    };
    return !off(self->x, hSnap) && !off(self->y, vSnap);
}

void Command_MoveSnap(CInstance* self, float hSnap, float vSnap) {
    if (self == nullptr) return;
    float x = self->x;
    float y = self->y;
    // Halfway places go to the even multiple: with a snap of 16, both 24 and 40 land on 32.
    if (hSnap > 0.0f) x = static_cast<float>(std::nearbyint(static_cast<double>(x) / hSnap) * hSnap);
    if (vSnap > 0.0f) y = static_cast<float>(std::nearbyint(static_cast<double>(y) / vSnap) * vSnap);
    self->SetPosition(x, y);
}

void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed) {
    if (self == nullptr) return;
    // The raw offsets only set the heading; SetSpeed must come last, or the caller would cover the
    // whole distance to the point in one step.
    self->SetHSpeed(x - self->x);
    self->SetVSpeed(y - self->y);
    self->SetSpeed(speed);
}

void Command_MoveRandom(CInstance* self, float hSnap, float vSnap) {
    if (self == nullptr || RunVars.Room == nullptr) return;
    int64_t x0 = 0, x1 = RunVars.Room->width, y0 = 0, y1 = RunVars.Room->height;
    if (Sprite_Exists(self->spriteIndex) || Sprite_Exists(self->maskIndex)) {
        // The box stays inside the room.
        self->RefreshCollisionBox();
        // Range of origins that matches the box. With x = 100, a box from 92 to 107 and a room 640
        // wide, x0 is 8 and x1 is 640 + 100 - 107 = 633. Without a sprite or mask the range is
        // simply 0 to the room's size.
        x0 = Nearest(static_cast<double>(self->x) - self->bboxLeft);
        x1 = Nearest(static_cast<double>(RunVars.Room->width) + self->x - self->bboxRight);
        y0 = Nearest(static_cast<double>(self->y) - self->bboxTop);
        y1 = Nearest(static_cast<double>(RunVars.Room->height) + self->y - self->bboxBottom);
    }
    const auto draw = [](int64_t start, int64_t end, float snap) {
        // The two ends can lie further apart than an int32 holds, hence the clamp. The span is
        // negative when the box is larger than the room.
        const auto span = static_cast<int32_t>(std::clamp<int64_t>(end - start, INT32_MIN, INT32_MAX));
        double v = static_cast<double>(start + Random_IRandom(span));
        if (snap > 0.0f) v = std::floor(v / snap) * snap;
        return static_cast<float>(v);
    };
    // Each attempt draws x and then y from the seeded generator, so changing the order or number
    // of draws changes later random results of the game. After 100 failures the caller stays where
    // it is.
    for (int32_t attempt = 0; attempt < 100; ++attempt) {
        const float x = draw(x0, x1, hSnap);
        const float y = draw(y0, y1, vSnap);
        if (Command_PlaceFree(self, x, y)) {
            self->SetPosition(x, y);
            return;
        }
    }
}

// ---- Contact, bounce and wrap --------------------------------------------------------

void Command_MoveContact(CInstance* self, float direction, float maxDist, bool all) {
    if (self == nullptr) return;
    const int32_t n = StepLimit(maxDist);
    // A caller that already overlaps something does not move. From a free start, each step is
    // tested before it is taken, so the final place is free too.
    if (!FreeHere(self, all)) return;
    const UnitStep s = StepOf(direction);
    for (int32_t i = 0; i < n; ++i) {
        const float x = self->x + s.dx;
        const float y = self->y + s.dy;
        if (!FreeAt(self, x, y, all)) break;
        self->SetPosition(x, y);
    }
}

bool Command_MoveOutside(CInstance* self, float direction, float maxDist, bool all) {
    if (self == nullptr) return false;
    const int32_t n = StepLimit(maxDist);
    const UnitStep s = StepOf(direction);
    bool free = FreeHere(self, all);
    // Unlike the contact move, this steps first and tests afterwards. If the steps run out, the
    // caller stays at the last place reached and the answer is false.
    for (int32_t i = 0; !free && i < n; ++i) {
        self->SetPosition(self->x + s.dx, self->y + s.dy);
        free = FreeHere(self, all);
    }
    return free;
}

void Command_MoveContactOrOutside(CInstance* self, float direction) {
    if (self == nullptr) return;
    if (FreeHere(self, false)) {
        Command_MoveContact(self, direction, -1.0f, false);
    } else {
        Command_MoveOutside(self, direction, -1.0f, false);
    }
}

void Command_MoveBounce(CInstance* self, bool precise, bool all) {
    if (self == nullptr) return;
    bool blocked = false;
    // An overlapping caller first returns to its previous place. Setting `blocked` makes the
    // precise bounce turn it even if the angles next to its direction are free from there.
    if (!FreeHere(self, all)) {
        self->SetPosition(self->xPrevious, self->yPrevious);
        blocked = true;
    }
    const float x = self->x;
    const float y = self->y;
    if (!precise) {
        const float h = self->hSpeed;
        const float v = self->vSpeed;
        // Each axis is tried alone, with the speeds read beforehand. For h = 4 and v = 3 the
        // places are (x + 4, y) and (x, y + 3), so a wall beside the caller reverses h only and a
        // floor reverses v only.
        const bool freeH = FreeAt(self, x + h, y, all);
        const bool freeV = FreeAt(self, x, y + v, all);
        if (!freeH) {
            self->SetHSpeed(-h);
            if (!freeV) self->SetVSpeed(-v);
        } else if (!freeV) {
            // When both axes are free alone, the diagonal place is still tried below: an outer
            // corner blocks only the combined move, and then both speeds reverse.
            self->SetVSpeed(-v);
        } else if (!FreeAt(self, x + h, y + v, all)) {
            self->SetHSpeed(-h);
            self->SetVSpeed(-v);
        }
        return;
    }
    const float speed = self->speed;
    const auto freeAtAngle = [&](float angle) {
        const UnitStep s = StepOf(angle);
        return FreeAt(self, x + speed * s.dx, y + speed * s.dy, all);
    };
    // The search starts from the direction rounded to a multiple of 10: 43 gives 40, and the ties
    // 45 and 55 give 40 and 60.
    const auto d = static_cast<float>(Nearest(self->direction / 10.0f) * 10);
    float a = d;
    // Looks downwards from d for the first free angle. Each blocked angle on the way counts as a
    // reason to bounce.
    for (int32_t i = 1; i <= kBounceAngles; ++i) {
        a = d - 10.0f * static_cast<float>(i);
        if (freeAtAngle(a)) break;
        blocked = true;
    }
    float b = d;
    for (int32_t i = 1; i <= kBounceAngles; ++i) {
        b = d + 10.0f * static_cast<float>(i);
        // If the first angle on either side is free and the caller did not overlap, nothing is in
        // its way and the direction is kept.
        if (freeAtAngle(b)) {
            if (!blocked) return;
            break;
        }
        blocked = true;
    }
    // Mirrors d about the surface lying between the free angles. Moving at 320 onto a flat floor,
    // the search may end at a = 180 and b = 360; the sum is 400, the same heading as 40, so the
    // caller leaves upwards to the right.
    self->SetDirection(a + b + 180.0f - d);
}

void Command_MoveWrapMargin(CInstance* self, bool horizontal, bool vertical, float margin) {
    if (self == nullptr || RunVars.Room == nullptr) return;
    float x = self->x;
    float y = self->y;
    const auto wrap = [margin](float& v, float size) {
        // In a room 640 wide with a margin of 16, x = -20 becomes 640 - 20 + 32 = 652, and 660
        // becomes -12. The first result stays below 656, so the second test does not undo it.
        if (v < -margin) v = size + v + 2.0f * margin;
        if (v > size + margin) v = v - size - 2.0f * margin;
    };
    if (horizontal) wrap(x, static_cast<float>(RunVars.Room->width));
    if (vertical) wrap(y, static_cast<float>(RunVars.Room->height));
    self->SetPosition(x, y);
}

void Command_MoveWrap(CInstance* self, bool horizontal, bool vertical) {
    if (self == nullptr || RunVars.Room == nullptr) return;
    const CSprite* sprite = Sprite_Data(self->spriteIndex);
    // The scaled sprite size is the extra distance on re-entry; without a sprite it is 0.
    const float w = sprite != nullptr ? static_cast<float>(sprite->width) * self->imageXScale : 0.0f;
    const float h = sprite != nullptr ? static_cast<float>(sprite->height) * self->imageYScale : 0.0f;
    const auto roomW = static_cast<float>(RunVars.Room->width);
    const auto roomH = static_cast<float>(RunVars.Room->height);
    float x = self->x;
    float y = self->y;
    if (horizontal) {
        // Place and movement must both point out of the room. With a width of 32 and a room of
        // 640, x = -1 moving left becomes 671; that is beyond the right edge, but the caller still
        // moves left, so it is not sent back on the next call.
        if (self->hSpeed < 0.0f && x < 0.0f) {
            x = roomW + x + w;
        } else if (self->hSpeed > 0.0f && x >= roomW) {
            x = x - roomW - w;
        }
    }
    if (vertical) {
        if (self->vSpeed < 0.0f && y < 0.0f) {
            y = roomH + y + h;
        } else if (self->vSpeed > 0.0f && y >= roomH) {
            y = y - roomH - h;
        }
    }
    self->SetPosition(x, y);
}

// ---- Distances -----------------------------------------------------------------------

float Command_DistanceToPoint(CInstance* self, float x, float y) {
    if (self == nullptr) return MOTION_NO_DISTANCE;
    self->RefreshCollisionBox();
    // Signed distance to the nearer edge: for a box from 10 to 20, 5 gives -5, 25 gives 5 and 15
    // gives 0. The sign vanishes when squared.
    const auto gap = [](float v, int32_t low, int32_t high) {
        if (v < static_cast<float>(low)) return v - static_cast<float>(low);
        if (v > static_cast<float>(high)) return v - static_cast<float>(high);
        return 0.0f;
    };
    const float dx = gap(x, self->bboxLeft, self->bboxRight);
    const float dy = gap(y, self->bboxTop, self->bboxBottom);
    return std::sqrt(dx * dx + dy * dy);
}

float Command_DistanceToObject(CInstance* self, CInstance* other, int32_t selector) {
    float best = MOTION_NO_DISTANCE;
    if (self == nullptr) return best;
    self->RefreshCollisionBox();
    const auto consider = [&](CInstance* instance) {
        if (instance == self || !Instance_IsLive(instance)) return;
        instance->RefreshCollisionBox();
        // Gap between two inclusive ranges, 0 when they overlap. Ranges 0 to 9 and 15 to 20 give
        // -6, and ranges that just touch, such as 0 to 9 and 10 to 20, give -1, so neighbours are
        // at distance 1. The 64-bit values keep the subtraction from overflowing.
        const auto gap = [](int64_t lowA, int64_t highA, int64_t lowB, int64_t highB) -> float {
            if (highA < lowB) return static_cast<float>(highA - lowB);
            if (highB < lowA) return static_cast<float>(lowA - highB);
            return 0.0f;
        };
        const float dx = gap(self->bboxLeft, self->bboxRight, instance->bboxLeft, instance->bboxRight);
        const float dy = gap(self->bboxTop, self->bboxBottom, instance->bboxTop, instance->bboxBottom);
        best = std::min(best, std::sqrt(dx * dx + dy * dy));
    };
    // ForEachSelected receives only the selector, so the other instance has to be handled here.
    if (selector == SELECTOR_OTHER) {
        consider(other);
    } else {
        ForEachSelected(selector, [&](CInstance* instance) {
            consider(instance);
            return true;
        });
    }
    return best;
}

// ---- Motion planning -----------------------------------------------------------------

void MP_SetPotentialSettings(float maxRotation, float rotationStep, int32_t ahead, bool rotateOnSpot) {
    // NaN is below everything here too.
    g_potential.maxRotation = maxRotation >= 1.0f ? maxRotation : 1.0f;
    // This is the increment of the angle loop in Command_MpPotentialStep; the lower bound of 1
    // guarantees that the loop ends, after at most 180 passes.
    g_potential.rotationStep = rotationStep >= 1.0f ? rotationStep : 1.0f;
    // At 1 the look-ahead place is the landing place itself.
    g_potential.ahead = std::max(ahead, 1);
    g_potential.rotateOnSpot = rotateOnSpot;
}

// The reference shows later changes too; copy the settings to keep them.
const MotionPotentialSettings& MP_PotentialSettings() { return g_potential; }

void MP_ResetPotentialSettings() { g_potential = MotionPotentialSettings{}; }

bool Command_MpLinearStep(CInstance* self, CInstance* other, float x, float y, float stepSize, int32_t selector,
                          bool checkAll) {
    if (self == nullptr) return false;
    if (self->x == x && self->y == y) return true;
    const float d = Distance(self->x, self->y, x, y);
    float tx = x;
    float ty = y;
    const bool reached = stepSize >= d;
    if (!reached) {
        // From (0, 0) to (30, 40) with a step of 10, d is 50 and the place becomes (6, 8). A
        // caller standing on the goal has returned already.
        tx = self->x + (x - self->x) * stepSize / d;
        ty = self->y + (y - self->y) * stepSize / d;
    }
    if (MP_IsFree(self, other, tx, ty, selector, checkAll)) {
        // The direction is taken from the old place to the new one, so it must be set before the
        // caller moves. A blocked step changes neither.
        self->SetDirection(Math_PointDirection(self->x, self->y, tx, ty));
        self->SetPosition(tx, ty);
    }
    return reached;
}

bool Command_MpLinearPath(CInstance* self, CInstance* other, CPath* path, float xGoal, float yGoal, float stepSize,
                          int32_t selector, bool checkAll) {
    if (self == nullptr || path == nullptr || !(stepSize > 0.0f)) return false;
    // The steps below move the real caller; this brings it back on each return, successful or not.
    SavedMotion saved(self);
    StartStraightOpenPath(path);
    for (int32_t step = 0; step < kMaxPlanningSteps; ++step) {
        // Each pass records the place before its step. From x = 0 to 25 with a step of 10 the
        // points are 0, 10 and 20, and then the goal, 25.
        path->AddPoint(self->x, self->y, kPathPointSpeed);
        const float x = self->x;
        const float y = self->y;
        if (Command_MpLinearStep(self, other, xGoal, yGoal, stepSize, selector, checkAll)) {
            path->AddPoint(xGoal, yGoal, kPathPointSpeed);
            return true;
        }
        // An unmoved caller means the step was blocked, and repeating it would give the same
        // result.
        if (self->x == x && self->y == y) return false;
    }
    return false;
}

bool Command_MpPotentialStep(CInstance* self, CInstance* other, float x, float y, float stepSize, int32_t selector,
                             bool checkAll) {
    if (self == nullptr) return false;
    if (self->x == x && self->y == y) return true;
    // The final step ignores the rotation limit and the look-ahead. If the goal is occupied the
    // caller stays put, yet the answer is still true.
    if (stepSize >= Distance(self->x, self->y, x, y)) {
        if (MP_IsFree(self, other, x, y, selector, checkAll)) {
            self->SetDirection(Math_PointDirection(self->x, self->y, x, y));
            self->SetPosition(x, y);
        }
        return true;
    }
    const float goal = Math_PointDirection(self->x, self->y, x, y);
    // Fans out from the goal's direction, the lower angle first: for a goal at 90 and a step of 10
    // it tries 90, 80, 100, 70, 110 and so on. TryStep rejects angles too far from the present
    // direction. A step taken answers false because the goal is still ahead.
    for (float m = 0.0f; m < 180.0f; m += g_potential.rotationStep) {
        if (TryStep(self, other, goal - m, stepSize, selector, checkAll)) return false;
        if (TryStep(self, other, goal + m, stepSize, selector, checkAll)) return false;
    }
    // With no way free the caller turns in place, so later calls can try directions now out of
    // reach; at 30 degrees a full circle takes twelve calls.
    if (g_potential.rotateOnSpot) self->SetDirection(self->direction + g_potential.maxRotation);
    return false;
}

bool Command_MpPotentialPath(CInstance* self, CInstance* other, CPath* path, float xGoal, float yGoal, float stepSize,
                             float factor, int32_t selector, bool checkAll) {
    if (self == nullptr || path == nullptr || !(factor >= 1.0f) || !(stepSize > 0.0f)) return false;
    SavedMotion saved(self);
    StartStraightOpenPath(path);
    path->AddPoint(self->x, self->y, kPathPointSpeed);
    // Must be measured before the walk moves the caller. A straight distance of 200 with a factor
    // of 2 lets the walk go on up to a length of 400.
    const float limit = Distance(self->x, self->y, xGoal, yGoal) * factor;
    float lastLength = path->GetLength();
    int32_t stuck = 0;
    for (int32_t step = 0; step < kMaxPlanningSteps; ++step) {
        if (Command_MpPotentialStep(self, other, xGoal, yGoal, stepSize, selector, checkAll)) {
            path->AddPoint(xGoal, yGoal, kPathPointSpeed);
            return true;
        }
        // A point is added even when the caller only turned on the spot; it repeats the last place
        // and adds no length.
        path->AddPoint(self->x, self->y, kPathPointSpeed);
        const float length = path->GetLength();
        if (length > limit) return false;
        // The unchanged length is how turning on the spot is noticed. Any progress restarts the
        // count, so a caller may stop and turn many times on the way as long as no single halt
        // exceeds the limit.
        if (length == lastLength) {
            if (++stuck > kStuckStepLimit) return false;
        } else {
            stuck = 0;
            lastLength = length;
        }
    }
    return false;
}
