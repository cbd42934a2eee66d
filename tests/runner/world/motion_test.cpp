// Instance motion and collision tests: speed and direction kept in step with
// hspeed and vspeed, snapping, direction wrapping, friction and gravity, the
// bounding box with negative scales and rotation, the box-first collision tests,
// and precise instance collisions against a brute-force pixel reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/static_tables.h"
#include "draw/sprite/sprite.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"

namespace {

// Works on single CInstance objects with no room: a test sets fields through the setters, runs one
// calculation and compares the result with worked values. Make enters each instance in the id
// hash, so TearDown can delete what the test made. NewSprite returns a table index, which an
// instance takes through SetSpriteIndex before its box is computed. The last test copies instance
// state into Placed records and has Reference and Solid work out the answer again pixel by pixel,
// so its expected values do not come from the collision code.
class MotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        Object_Init();
        Instances.SlotCount = 0;
    }
    void TearDown() override {
        // Instances go first, while the object table and the sprites they name by index still
        // exist.
        DeleteAllInstances();
        Object_Free();
        Sprite_ResetTable();
    }
    CInstance* Make(float x = 0.0f, float y = 0.0f) {
        // Object index -1 ties the instance to no object. The ids count up from 100001, and start
        // there again for each test because gtest builds a new fixture object every time.
        auto* instance = new CInstance(x, y, nextId_++, -1, false);
        Instance_AddToIdHash(instance);
        return instance;
    }
    // A sprite of w x h frames, its whole frame as the box, origin (ox, oy).
    static int32_t NewSprite(int32_t w, int32_t h, int32_t ox, int32_t oy, bool precise = false) {
        const int32_t index = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(index);
        s->frameCount = 1;
        s->width = w;
        s->height = h;
        // Box edges are inclusive pixels, so a width of 16 gives a right edge of 15. Left and top
        // are not set here; the expected boxes below rely on an empty sprite having them at 0.
        s->bboxRight = w - 1;
        s->bboxBottom = h - 1;
        s->xOrigin = ox;
        s->yOrigin = oy;
        s->precise = precise;
        return index;
    }
    int32_t nextId_ = 100001;
};

TEST_F(MotionTest, HAndVSpeedGiveSpeedAndDirection) {
    struct Case {
        float h, v, speed, direction;
    };
    // Y grows downward while directions turn counter-clockwise, so a vspeed of -2 points to 90 and
    // 5 points to 270. No motion at all gives direction 0.
    const Case cases[] = {
        {3, -4, 5, 53.130104064941406f},
        {0, 0, 0, 0},
        {0, 5, 5, 270},
        {0, -2, 2, 90},
        {-1, 0, 1, 180},
        {1, 1, 1.4142135f, 315},
        {-2, -2, 2.828427f, 135},
    };
    for (const Case& c : cases) {
        CInstance* i = Make();
        i->SetHSpeed(c.h);
        // The second setter has to combine with the hspeed already stored: after 3, setting -4
        // gives a speed of sqrt(9 + 16) = 5.
        i->SetVSpeed(c.v);
        EXPECT_FLOAT_EQ(i->speed, c.speed) << c.h << "," << c.v;
        EXPECT_EQ(i->direction, c.direction) << c.h << "," << c.v;
        EXPECT_TRUE(i->bboxDirty);
    }
}

TEST_F(MotionTest, DirectionsWrapIntoOneTurn) {
    struct Case {
        float set, direction;
    };
    const float huge = 1e30f;
    // Floats near 1e30 lie far more than 360 apart, so taking off one turn at a time would change
    // nothing. The remainder is taken in double, and the negative case is its complement to 360.
    const auto reduced = static_cast<float>(std::fmod(static_cast<double>(huge), 360.0));
    const Case cases[] = {{-90, 270}, {720, 0},        {360, 0},        {45, 45},
                          {-720, 0},  {3600.5f, 0.5f}, {huge, reduced}, {-huge, 360.0f - reduced}};
    for (const Case& c : cases) {
        CInstance* i = Make();
        i->SetDirection(c.set);
        EXPECT_EQ(i->direction, c.direction) << c.set;
        EXPECT_GE(i->direction, 0.0f);
        EXPECT_LT(i->direction, 360.0f);
    }
    CInstance* i = Make();
    i->SetDirection(std::numeric_limits<float>::infinity());
    // Infinity has no remainder, so the result is NaN, the one input here that falls outside the
    // range of 0 up to 360.
    EXPECT_TRUE(std::isnan(i->direction));
}

TEST_F(MotionTest, SpeedAndDirectionGiveSnappedHAndVSpeed) {
    struct Case {
        float speed, direction, h, v;
    };
    // The zeros test the snapping: in float, the sine of 180 degrees is about -9e-8, and
    // EXPECT_FLOAT_EQ against 0 would reject such a residue.
    const Case cases[] = {{1, 90, 0, -1}, {2, 0, 2, 0}, {2, 180, -2, 0}, {4, 270, 0, 4}, {10, 30, 8.660254f, -5}};
    for (const Case& c : cases) {
        CInstance* i = Make();
        // The direction is set while the speed is still 0, so it must be kept at rest for SetSpeed
        // to split the speed along it.
        i->SetDirection(c.direction);
        i->SetSpeed(c.speed);
        EXPECT_FLOAT_EQ(i->hSpeed, c.h) << c.speed << " at " << c.direction;
        EXPECT_FLOAT_EQ(i->vSpeed, c.v) << c.speed << " at " << c.direction;
    }
}

TEST_F(MotionTest, FrictionStopsWithoutReversingAndGravityAddsMotion) {
    struct Case {
        float speed, friction, after;
    };
    for (const Case& c :
         {Case{0.3f, 0.5f, 0}, Case{2, 0.5f, 1.5f}, Case{-1, 0.25f, -0.75f}, Case{0, 1, 0}, Case{1, -0.5f, 1.5f}}) {
        CInstance* i = Make();
        i->SetSpeed(c.speed);
        i->friction = c.friction;
        // Friction pulls the speed toward 0 from either side: 0.3 less 0.5 would cross zero and so
        // gives 0, while -1 with 0.25 gives -0.75. A negative friction speeds up, from 1 to 1.5.
        i->ApplyFrictionGravity();
        EXPECT_FLOAT_EQ(i->speed, c.after) << c.speed << " - " << c.friction;
    }
    CInstance* falling = Make();
    // The gravity direction is left at its default, which the checks below show to be straight
    // down: two steps of 0.5 give a vspeed of 1.
    falling->gravity = 0.5f;
    falling->ApplyFrictionGravity();
    falling->ApplyFrictionGravity();
    EXPECT_FLOAT_EQ(falling->vSpeed, 1.0f);
    EXPECT_NEAR(falling->hSpeed, 0.0f, 1e-6f) << "added motion is not snapped";
    EXPECT_EQ(falling->direction, 270.0f);
    EXPECT_EQ(falling->speed, 1.0f);
}

TEST_F(MotionTest, SettersMarkTheBoxOnlyWhenTheValueChanges) {
    CInstance* i = Make(5, 5);
    // Computing the box clears bboxDirty. Without this the check after the three unchanged setters
    // could not tell a flag they raised from one already set.
    i->ComputeBoundingBox();
    i->SetPosition(5, 5);
    i->SetImageXScale(1);
    i->SetImageAngle(0);
    EXPECT_FALSE(i->bboxDirty);
    // Unlike the direction, the image angle is not wrapped into one turn.
    i->SetImageAngle(400);
    EXPECT_TRUE(i->bboxDirty);
    EXPECT_EQ(i->imageAngle, 400.0f) << "stored as given";
    // Path positions are clamped to 0..1, so 1.5 becomes 1 and the -1 below becomes 0.
    i->SetPathPosition(1.5f);
    EXPECT_EQ(i->pathPosition, 1.0f);
    i->SetPathPreviousPosition(-1);
    EXPECT_EQ(i->pathPositionPrevious, 0.0f);
    EXPECT_EQ(Math_FloatMod(7.5f, 2.0f), 1.5f);
}

TEST_F(MotionTest, BoundingBoxesWithScaleAndRotation) {
    struct Case {
        float xs, ys, angle;
        int32_t left, top, right, bottom;
    };
    // A 16 x 16 sprite, origin (8, 8), at (100, 100).
    const Case cases[] = {
        {1, 1, 0, 92, 92, 107, 107},       {-1, 1, 0, 92, 92, 107, 107}, {2, 1, 0, 84, 92, 115, 107},
        {1, -2, 0, 92, 84, 107, 115},      {1, 1, 90, 92, 92, 107, 107}, {1, 1, 45, 89, 89, 110, 110},
        {0.5f, 0.5f, 0, 96, 96, 103, 103},
    };
    const int32_t sprite = NewSprite(16, 16, 8, 8);
    for (const Case& c : cases) {
        CInstance* i = Make(100, 100);
        i->SetSpriteIndex(sprite);
        i->SetImageXScale(c.xs);
        i->SetImageYScale(c.ys);
        i->SetImageAngle(c.angle);
        // The expected edges scale the far side one past the last pixel and then step back by 1:
        // at scale 2, left is 100 - 16 = 84 and right is 100 + 16 - 1 = 115. At 45 degrees the
        // corners reach 8 * sqrt(2) = 11.31, so 88.69 rounds to 89 and 110.31 to 110.
        i->ComputeBoundingBox();
        EXPECT_EQ(std::vector<int32_t>({i->bboxLeft, i->bboxTop, i->bboxRight, i->bboxBottom}),
                  std::vector<int32_t>({c.left, c.top, c.right, c.bottom}))
            << c.xs << " " << c.ys << " " << c.angle;
    }
    // With no sprite the box shrinks to the single pixel of the position, cut toward zero: 3.7
    // gives 3 and -2.5 gives -2.
    CInstance* none = Make(3.7f, -2.5f);
    none->ComputeBoundingBox();
    EXPECT_EQ(std::vector<int32_t>({none->bboxLeft, none->bboxTop, none->bboxRight, none->bboxBottom}),
              std::vector<int32_t>({3, -2, 3, -2}));
}

// ---- Box-first tests -------------------------------------------------------------------

TEST_F(MotionTest, ShapeTestsRejectOnTheBoxFirst) {
    const int32_t sprite = NewSprite(16, 16, 8, 8);
    CInstance* i = Make(100, 100);  // box 92..107
    i->SetSpriteIndex(sprite);
    EXPECT_TRUE(i->CollisionPoint(92, 92, false));
    EXPECT_TRUE(i->CollisionPoint(107.9f, 107.9f, false));
    EXPECT_FALSE(i->CollisionPoint(108, 100, false)) << "right + 1 is outside";
    EXPECT_FALSE(i->CollisionPoint(91.9f, 100, false));
    // The corners come in reverse order and must be sorted first; the rectangle then shares just
    // the pixel (107, 107) with the box.
    EXPECT_TRUE(i->CollisionRectangle(120, 120, 107, 107, true));
    EXPECT_FALSE(i->CollisionRectangle(108, 0, 120, 120, true));
    // A line from right to left is the same line.
    EXPECT_TRUE(i->CollisionLine(80, 80, 120, 120, true));
    EXPECT_TRUE(i->CollisionLine(120, 120, 80, 80, true));
    EXPECT_FALSE(i->CollisionLine(80, 60, 120, 80, true));
    EXPECT_FALSE(i->CollisionLine(120, 80, 80, 60, true));
    // Ellipses: a corner of the box inside it, or its centre level with the box.
    EXPECT_TRUE(i->CollisionEllipse(60, 95, 96, 105, true));
    // The centre is 76.5 and the radius 16.5, so the corner gives 2 * (15.5 / 16.5)^2 = 1.77,
    // above 1. In the next check it is 2 * (12 / 20)^2 = 0.72, which is inside.
    EXPECT_FALSE(i->CollisionEllipse(60, 60, 93, 93, true)) << "the box corner (92, 92) lies outside the ellipse";
    EXPECT_TRUE(i->CollisionEllipse(60, 60, 100, 100, true));
    // An ellipse one pixel wide after rounding is a rectangle.
    EXPECT_TRUE(i->CollisionEllipse(100.2f, 60, 99.8f, 100, true));

    // The same point lay inside the box a moment ago; a marked instance still exists but no longer
    // collides.
    i->MarkForDeletion();
    EXPECT_FALSE(i->CollisionPoint(100, 100, false));
    EXPECT_FALSE(i->CollisionRectangle(0, 0, 200, 200, false));
}

TEST_F(MotionTest, InstancesSharingOneColumnTouch) {
    const int32_t sprite = NewSprite(10, 10, 0, 0);
    CInstance* a = Make(0, 0);   // 0..9
    CInstance* b = Make(9, 0);   // 9..18
    CInstance* c = Make(10, 0);  // 10..19
    for (CInstance* i : {a, b, c}) i->SetSpriteIndex(sprite);
    // The inclusive edges meet in column 9, which is enough to touch. The third instance starts at
    // column 10 and misses.
    EXPECT_TRUE(a->CollisionInstance(b, true));
    EXPECT_TRUE(b->CollisionInstance(a, true));
    EXPECT_FALSE(a->CollisionInstance(c, true));
    EXPECT_FALSE(a->CollisionInstance(a, true));
    b->MarkForDeletion();
    EXPECT_FALSE(a->CollisionInstance(b, false));
}

TEST_F(MotionTest, AMissingSpriteWithABoxCollidesOnlyInTheImpreciseRectangleTest) {
    CInstance* i = Make(50, 50);
    CInstance* other = Make(50, 50);
    other->SetSpriteIndex(NewSprite(10, 10, 5, 5));
    i->spriteIndex = 77;  // names no sprite
    i->bboxLeft = 40, i->bboxTop = 40, i->bboxRight = 60, i->bboxBottom = 60;
    // The box above was written by hand, so the flag is cleared to keep the tests from computing
    // it again.
    i->bboxDirty = false;
    EXPECT_FALSE(i->CollisionPoint(50, 50, false));
    EXPECT_FALSE(i->CollisionInstance(other, false));
    EXPECT_TRUE(i->CollisionRectangle(45, 45, 55, 55, false));
}

// ---- Precise collision against a pixel reference ----------------------------------------

// The reference: every room pixel of both boxes, mapped into each frame with the
// rotated mapping (the plain and unrotated ones where the pair uses them), counted
// when both masks are solid there.
struct Placed {
    const CSprite* sprite;
    float x, y, xs, ys, angle;
    int32_t left, top, right, bottom;
};

// Maps a room pixel back into the sprite's frame and reads the mask there. Form 0 only shifts, 1
// also undoes the scale, and 2 undoes rotation and then scale.
bool Solid(const Placed& p, int64_t px, int64_t py, int form) {
    const CSprite& s = *p.sprite;
    const int32_t ix = static_cast<int32_t>(std::nearbyint(p.x));
    const int32_t iy = static_cast<int32_t>(std::nearbyint(p.y));
    float fx, fy;
    if (form == 0) {
        fx = static_cast<float>(s.xOrigin + (px - ix));
        fy = static_cast<float>(s.yOrigin + (py - iy));
    } else if (form == 1) {
        // This form multiplies by the reciprocal while the rotated one divides. The two can round
        // differently at a pixel edge, so merging them could select another mask pixel.
        fx = static_cast<float>(px - ix) * (1.0f / p.xs) + static_cast<float>(s.xOrigin);
        fy = static_cast<float>(py - iy) * (1.0f / p.ys) + static_cast<float>(s.yOrigin);
    } else {
        // The angle is negated to undo the turn. At 90 degrees the room pixel just above the
        // position, dx 0 and dy -1, lands about one column right of the origin.
        const float r = -p.angle * 3.1415927f / 180.0f;
        const float sn = std::sin(r), cs = std::cos(r);
        const auto dx = static_cast<float>(px - ix);
        const auto dy = static_cast<float>(py - iy);
        fx = (dy * sn + dx * cs) / p.xs + static_cast<float>(s.xOrigin);
        fy = (dy * cs - dx * sn) / p.ys + static_cast<float>(s.yOrigin);
    }
    // Toward zero: (-1, 0) is column 0.
    if (!(fx > -1.0f && fy > -1.0f && fx < static_cast<float>(s.width) && fy < static_cast<float>(s.height))) {
        return false;
    }
    const auto cx = static_cast<int32_t>(fx);
    const auto cy = static_cast<int32_t>(fy);
    // The mask holds one byte per pixel, row after row: in a 13 wide sprite, column 4 of row 2 is
    // byte 30. These sprites have one frame, hence mask 0.
    return s.masks[0].bytes[cy * s.width + cx] != 0;
}

bool Reference(const Placed& a, const Placed& b) {
    // The form belongs to the pair: if either instance is rotated, both go through the rotated
    // mapping, even the one at angle 0.
    int form = 2;
    if (a.angle == 0.0f && b.angle == 0.0f) {
        form = (a.xs == 1.0f && a.ys == 1.0f && b.xs == 1.0f && b.ys == 1.0f) ? 0 : 1;
    }
    // The loops span both boxes together and inBoth keeps the shared part, so boxes that lie apart
    // end in false.
    for (int64_t px = std::min(a.left, b.left); px <= std::max(a.right, b.right); ++px) {
        for (int64_t py = std::min(a.top, b.top); py <= std::max(a.bottom, b.bottom); ++py) {
            const bool inBoth = px >= a.left && px <= a.right && py >= a.top && py <= a.bottom && px >= b.left &&
                                px <= b.right && py >= b.top && py <= b.bottom;
            if (inBoth && Solid(a, px, py, form) && Solid(b, px, py, form)) return true;
        }
    }
    return false;
}

TEST_F(MotionTest, PreciseCollisionAgreesWithAPixelReference) {
    // The fixed seed repeats the same run with a given standard library. The distributions may
    // differ between libraries, so no exact hit count is expected.
    std::mt19937 random(19);
    // Two sprites with random blobs as masks.
    auto blob = [&](int32_t w, int32_t h) {
        const int32_t index = NewSprite(w, h, w / 2, h / 3, true);
        CSprite* s = Sprite_Data(index);
        s->maskCount = 1;
        s->masks = static_cast<SpriteMask*>(MEM_ALLOC_CLEAR(sizeof(SpriteMask)));
        s->masks[0].size = w * h;
        s->masks[0].bytes = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(w * h)));
        s->masksBuilt = true;
        std::uniform_int_distribution<int32_t> coin(0, 99);
        for (int32_t y = 0; y < h; ++y) {
            // About 35 in 100 pixels are solid, so boxes often overlap without a collision and a
            // test of the boxes alone would disagree with the reference.
            for (int32_t x = 0; x < w; ++x) s->masks[0].bytes[y * w + x] = coin(random) < 35;
        }
        return index;
    };
    const int32_t sa = blob(13, 9);
    const int32_t sb = blob(7, 11);
    std::uniform_real_distribution<float> pos(-12.0f, 12.0f);
    std::uniform_real_distribution<float> scale(0.4f, 2.5f);
    std::uniform_real_distribution<float> turn(0.0f, 360.0f);
    std::uniform_int_distribution<int32_t> kind(0, 3);
    CInstance* a = Make();
    CInstance* b = Make();
    a->SetSpriteIndex(sa);
    b->SetSpriteIndex(sb);
    int32_t hits = 0;
    for (int32_t n = 0; n < 1000; ++n) {
        // Kinds: plain, scaled, rotated, scaled and rotated (negative scales too).
        const int32_t k = kind(random);
        for (CInstance* i : {a, b}) {
            // Whole positions keep the rounding of the position out of the comparison.
            i->SetPosition(std::nearbyint(pos(random)), std::nearbyint(pos(random)));
            const float flip = random() % 2 == 0 ? 1.0f : -1.0f;
            i->SetImageXScale(k == 1 || k == 3 ? scale(random) * flip : 1.0f);
            i->SetImageYScale(k == 1 || k == 3 ? scale(random) : 1.0f);
            i->SetImageAngle(k >= 2 ? turn(random) : 0.0f);
            // The boxes must be current before Placed copies them, since the reference searches
            // only within those edges.
            i->ComputeBoundingBox();
        }
        const Placed pa{Sprite_Data(sa), a->x,        a->y,       a->imageXScale, a->imageYScale,
                        a->imageAngle,   a->bboxLeft, a->bboxTop, a->bboxRight,   a->bboxBottom};
        const Placed pb{Sprite_Data(sb), b->x,        b->y,       b->imageXScale, b->imageYScale,
                        b->imageAngle,   b->bboxLeft, b->bboxTop, b->bboxRight,   b->bboxBottom};
        const bool expected = Reference(pa, pb);
        hits += expected;
        ASSERT_EQ(a->CollisionInstance(b, true), expected) << "placement " << n << " kind " << k;
        // Swapping the two must not change the answer. ASSERT ends the test at the first mismatch,
        // and the message names the placement.
        ASSERT_EQ(b->CollisionInstance(a, true), expected) << "placement " << n << " kind " << k;
    }
    // Both answers occur often enough for the comparison to mean something.
    EXPECT_GT(hits, 200);
    EXPECT_LT(hits, 800);
}

}  // namespace
