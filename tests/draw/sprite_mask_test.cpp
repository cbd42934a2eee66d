// Collision masks built at run time (shapes, tolerance, joined frames, run-length
// data) and the precise point, rectangle, ellipse, line and sprite tests, with the
// expected pixels worked out by hand.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "draw/sprite/sprite.h"

namespace sprite_mask_test {

// A sprite of w x h frames whose masks are given as rows of '#' (solid) and '.'.
class MaskedSprite {
public:
    MaskedSprite(int32_t w, int32_t h, int32_t frames = 1) {
        s.width = w;
        s.height = h;
        s.frameCount = frames;
        s.bboxRight = w - 1;
        s.bboxBottom = h - 1;
    }
    ~MaskedSprite() { s.FreeMasks(); }
    void SetMasks(const std::vector<std::vector<std::string>>& masks) {
        s.FreeMasks();
        s.maskCount = static_cast<int32_t>(masks.size());
        s.masks = static_cast<SpriteMask*>(MEM_ALLOC_CLEAR(masks.size() * sizeof(SpriteMask)));
        for (size_t m = 0; m < masks.size(); ++m) {
            s.masks[m].size = s.width * s.height;
            s.masks[m].bytes = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(s.width * s.height)));
            for (int32_t y = 0; y < s.height; ++y) {
                for (int32_t x = 0; x < s.width; ++x) s.masks[m].bytes[y * s.width + x] = masks[m][y][x] == '#';
            }
        }
        s.masksBuilt = true;
    }
    // Only frame pixel (fx, fy) solid.
    void SetSinglePixel(int32_t fx, int32_t fy) {
        std::vector<std::string> rows(static_cast<size_t>(s.height), std::string(static_cast<size_t>(s.width), '.'));
        rows[fy][fx] = '#';
        SetMasks({rows});
    }
    std::vector<std::string> Rows(int32_t mask = 0) const {
        std::vector<std::string> rows;
        for (int32_t y = 0; y < s.height; ++y) {
            std::string row;
            for (int32_t x = 0; x < s.width; ++x) row += s.MaskByte(mask, x, y) == 1 ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }

    CSprite s;
};

SpritePlacement At(int32_t x, int32_t y, SpriteRect box, float xs = 1.0f, float ys = 1.0f, float angle = 0.0f) {
    SpritePlacement p;
    p.x = x;
    p.y = y;
    p.box = box;
    p.xScale = xs;
    p.yScale = ys;
    p.angle = angle;
    return p;
}

using Rows = std::vector<std::string>;

TEST(SpriteMaskBuild, ShapesFillTheBoundingBox) {
    struct Case {
        int32_t kind;
        Rows rows;
    };
    const Case cases[] = {
        {SPRITE_MASK_RECTANGLE, {"#####", "#####", "#####", "#####", "#####"}},
        {SPRITE_MASK_ELLIPSE, {".###.", "#####", "#####", "#####", ".###."}},
        {SPRITE_MASK_DIAMOND, {"..#..", ".###.", "#####", ".###.", "..#.."}},
    };
    for (const Case& c : cases) {
        MaskedSprite m(5, 5);
        m.s.CreateMask(true, 0, SpriteRect{}, c.kind, 0, nullptr);
        EXPECT_EQ(m.Rows(), c.rows) << "kind " << c.kind;
    }
}

TEST(SpriteMaskBuild, AManualRectangleIsClampedToTheFrame) {
    MaskedSprite m(32, 32);
    m.s.CreateMask(true, 2, SpriteRect{-5, -5, 100, 100}, SPRITE_MASK_RECTANGLE, 0, nullptr);
    EXPECT_EQ(m.s.bboxLeft, 0);
    EXPECT_EQ(m.s.bboxTop, 0);
    EXPECT_EQ(m.s.bboxRight, 31);
    EXPECT_EQ(m.s.bboxBottom, 31);
    EXPECT_EQ(m.s.MaskByte(0, 31, 31), 1);
    // Mode 2 with a smaller box: only inside it.
    m.s.CreateMask(true, 2, SpriteRect{2, 3, 4, 5}, SPRITE_MASK_RECTANGLE, 0, nullptr);
    EXPECT_EQ(m.s.MaskByte(0, 2, 3), 1);
    EXPECT_EQ(m.s.MaskByte(0, 1, 3), 0);
    EXPECT_EQ(m.s.MaskByte(0, 4, 6), 0);
}

TEST(SpriteMaskBuild, ThePreciseKindComparesAlphaWithTheTolerance) {
    const uint32_t pixels[4] = {0x00FFFFFFu, 0x01000000u, 0x80123456u, 0xFF000000u};
    const uint32_t* frames[] = {pixels};
    struct Case {
        uint32_t tolerance;
        Rows rows;
    };
    const Case cases[] = {
        {0, {".###"}}, {128, {"...#"}}, {255, {"...."}}, {0x01000000u, {"..##"}}, {0x00FFFFFFu, {".###"}}};
    for (const Case& c : cases) {
        MaskedSprite m(4, 1);
        m.s.CreateMask(true, -1, SpriteRect{}, SPRITE_MASK_PRECISE, c.tolerance, frames);
        EXPECT_EQ(m.Rows(), c.rows) << "tolerance " << c.tolerance;
    }
}

TEST(SpriteMaskBuild, JoinedMasksAddMaskZeroToEachLaterFrame) {
    const uint32_t a[3] = {0xFF000000u, 0, 0};
    const uint32_t b[3] = {0, 0, 0xFF000000u};
    const uint32_t* frames[] = {a, b};
    MaskedSprite m(3, 1, 2);
    m.s.CreateMask(false, -1, SpriteRect{}, SPRITE_MASK_PRECISE, 0, frames);
    EXPECT_EQ(m.Rows(0), Rows{"#.."});
    EXPECT_EQ(m.Rows(1), Rows{"#.#"});
    m.s.CreateMask(true, -1, SpriteRect{}, SPRITE_MASK_PRECISE, 0, frames);
    EXPECT_EQ(m.Rows(1), Rows{"..#"});
}

TEST(SpriteMaskBuild, AutomaticMasksOnlyForPreciseTransparentRunTimeSprites) {
    const uint32_t pixels[2] = {0x00FFFFFFu, 0x01000000u};
    const uint32_t* frames[] = {pixels};
    MaskedSprite m(2, 1);
    m.s.CreateMasks(frames);
    EXPECT_EQ(m.Rows(), Rows{".#"});
    m.s.transparent = false;
    m.s.CreateMasks(frames);
    EXPECT_FALSE(m.s.masksBuilt);
    m.s.transparent = true;
    m.s.SetPrecise(false, frames);
    EXPECT_FALSE(m.s.masksBuilt);
    m.s.SetPrecise(true, frames);
    EXPECT_TRUE(m.s.masksBuilt);
}

TEST(SpriteMaskBuild, APreciseFlagTurnedOffAndOnBringsBackAGameDataSpritesMasks) {
    MaskedSprite m(4, 4);
    m.SetSinglePixel(0, 0);
    const uint8_t entry[22] = {};
    const uint8_t* entries[] = {entry};
    m.s.frameEntries = entries;  // frames on the game data's texture pages
    const SpritePlacement at = At(0, 0, SpriteRect{0, 0, 3, 3});
    m.s.SetPrecise(false, nullptr);
    // Solid over its whole box while precise is off.
    EXPECT_FALSE(m.s.masksBuilt);
    EXPECT_TRUE(m.s.CollidePoint(at, 3, 3));
    m.s.SetPrecise(true, nullptr);
    EXPECT_TRUE(m.s.masksBuilt);
    EXPECT_EQ(m.Rows(), (Rows{"#...", "....", "....", "...."}));
    EXPECT_TRUE(m.s.CollidePoint(at, 0, 0));
    EXPECT_FALSE(m.s.CollidePoint(at, 3, 3));
    // Off again, then cleared: nothing set aside is left behind.
    m.s.SetPrecise(false, nullptr);
    EXPECT_NE(m.s.keptMasks, nullptr);
    m.s.frameEntries = nullptr;
    m.s.Clear();
    EXPECT_EQ(m.s.keptMasks, nullptr);
}

TEST(SpriteMaskBuild, RunLengthMasksStopAtTheMasksEnd) {
    MaskedSprite m(3, 3);
    const uint8_t block[] = {0x81, 0x02, 0xFF, 0x85};
    const uint8_t* blocks[] = {block};
    const int32_t lengths[] = {4};
    m.s.SetVectorMasks(blocks, lengths, 1);
    EXPECT_EQ(m.Rows(), (Rows{"##.", "..#", "###"}));
    m.s.precise = false;
    m.s.SetVectorMasks(blocks, lengths, 1);
    EXPECT_FALSE(m.s.masksBuilt);
}

// ---- Precise tests -------------------------------------------------------------------

class PreciseTest : public ::testing::Test {
protected:
    // 16 x 16 with origin (8, 8), drawn at (100, 100): the box is 92..107.
    PreciseTest() : m(16, 16) {
        m.s.xOrigin = 8;
        m.s.yOrigin = 8;
    }
    SpritePlacement Here(float xs = 1.0f, float ys = 1.0f, float angle = 0.0f) const {
        return At(100, 100, SpriteRect{80, 80, 120, 120}, xs, ys, angle);
    }
    MaskedSprite m;
};

TEST_F(PreciseTest, APointReadsTheMaskPixelItMapsTo) {
    m.SetSinglePixel(0, 0);
    EXPECT_TRUE(m.s.CollidePoint(Here(), 92, 92));
    EXPECT_FALSE(m.s.CollidePoint(Here(), 93, 92));
    EXPECT_FALSE(m.s.CollidePoint(Here(), 91, 100)) << "column -1";
    // x scale 2: (93 - 100) / 2 + 8 = 4.5, floor 4.
    m.SetSinglePixel(4, 8);
    EXPECT_TRUE(m.s.CollidePoint(Here(2.0f), 93, 100));
    m.SetSinglePixel(5, 8);
    EXPECT_FALSE(m.s.CollidePoint(Here(2.0f), 93, 100));
    // A quarter turn (counter-clockwise): the pixel right of the origin appears above it.
    m.SetSinglePixel(12, 8);
    EXPECT_TRUE(m.s.CollidePoint(Here(1.0f, 1.0f, 90.0f), 100, 96));
    EXPECT_FALSE(m.s.CollidePoint(Here(1.0f, 1.0f, 90.0f), 104, 100));
}

TEST_F(PreciseTest, SpritesWithoutFramesNeverCollideAndWithoutMasksAlways) {
    EXPECT_TRUE(m.s.CollidePoint(Here(), 0, 0)) << "no masks: the caller's box decides";
    m.s.frameCount = 0;
    EXPECT_FALSE(m.s.CollidePoint(Here(), 100, 100));
    EXPECT_FALSE(m.s.CollideRectangle(Here(), SpriteRect{90, 90, 110, 110}));
}

TEST_F(PreciseTest, RectangleEllipseAndLineTestsWalkTheirOverlap) {
    m.SetSinglePixel(9, 9);  // room pixel (101, 101)
    EXPECT_TRUE(m.s.CollideRectangle(Here(), SpriteRect{101, 101, 101, 101}));
    EXPECT_FALSE(m.s.CollideRectangle(Here(), SpriteRect{102, 90, 110, 110}));
    // right - left = 2: rx = 1, the centre (101, 101) is inside.
    EXPECT_TRUE(m.s.CollideEllipse(Here(), SpriteRect{100, 100, 102, 102}));
    // right - left = 1: rx = 0, nothing is inside.
    EXPECT_FALSE(m.s.CollideEllipse(Here(), SpriteRect{101, 101, 102, 102}));
    // Straight lines are rectangles, in either direction.
    EXPECT_TRUE(m.s.CollideLine(Here(), 101, 5, 101, 150));
    EXPECT_TRUE(m.s.CollideLine(Here(), 101, 150, 101, 5));
    EXPECT_FALSE(m.s.CollideLine(Here(), 100, 5, 100, 150));
    // Mostly horizontal: at px = 101 the line from (81, 91) to (121, 111) has py = 101.
    EXPECT_TRUE(m.s.CollideLine(Here(), 81, 91, 121, 111));
    EXPECT_FALSE(m.s.CollideLine(Here(), 81, 92, 121, 112));
    // Mostly vertical: at py = 101 the line from (96, 81) to (106, 121) has px = 101.
    EXPECT_TRUE(m.s.CollideLine(Here(), 96, 81, 106, 121));
    EXPECT_TRUE(m.s.CollideLine(Here(), 106, 121, 96, 81));
}

TEST_F(PreciseTest, TheSpriteTestConvertsTowardZeroWhereThePointTestFloors) {
    // x scale 2, origin 0 at x = 100: room pixel 99 maps to -0.5, column 0.
    MaskedSprite a(4, 4);
    a.SetSinglePixel(0, 0);
    MaskedSprite b(1, 1);
    const SpritePlacement pa = At(100, 100, SpriteRect{90, 90, 110, 110}, 2.0f, 1.0f);
    const SpritePlacement pb = At(99, 100, SpriteRect{99, 100, 99, 100});
    EXPECT_TRUE(a.s.CollideSprite(pa, &b.s, pb));
    EXPECT_FALSE(a.s.CollidePoint(pa, 99, 100));
    EXPECT_TRUE(a.s.CollidePoint(pa, 100, 100));
}

TEST_F(PreciseTest, ATinyAngleRotatesInTheSpriteTestOnly) {
    // Angle -0.00005: room pixel (99, 105) maps to fx = -1 + 5 sin(tiny) > -1, column 0
    // in the sprite test; the point test counts it as unrotated: column -1.
    MaskedSprite a(8, 8);
    a.SetMasks({Rows(8, "########")});
    MaskedSprite b(1, 1);
    const SpritePlacement pa = At(100, 100, SpriteRect{90, 90, 110, 110}, 1.0f, 1.0f, -0.00005f);
    EXPECT_TRUE(a.s.CollideSprite(pa, &b.s, At(99, 105, SpriteRect{99, 105, 99, 105})));
    EXPECT_FALSE(a.s.CollidePoint(pa, 99, 105));
    const SpritePlacement flat = At(100, 100, SpriteRect{90, 90, 110, 110});
    EXPECT_FALSE(a.s.CollideSprite(flat, &b.s, At(99, 105, SpriteRect{99, 105, 99, 105})));
}

TEST_F(PreciseTest, TheSpriteTestNeedsACommonSolidPixelInsideBothBoxes) {
    MaskedSprite a(4, 4);
    a.SetMasks({{"#...", "....", "....", "...."}});
    MaskedSprite b(4, 4);
    b.SetMasks({{"....", "....", "....", "...#"}});
    // b's solid pixel lies at room (10, 10); a's at (x, y).
    const SpritePlacement pb = At(7, 7, SpriteRect{7, 7, 10, 10});
    EXPECT_TRUE(a.s.CollideSprite(At(10, 10, SpriteRect{10, 10, 13, 13}), &b.s, pb));
    EXPECT_FALSE(a.s.CollideSprite(At(10, 9, SpriteRect{10, 9, 13, 12}), &b.s, pb));
    // The boxes bound the walk: a common pixel outside one box does not count.
    EXPECT_FALSE(a.s.CollideSprite(At(10, 10, SpriteRect{11, 10, 13, 13}), &b.s, pb));
    // Without masks the other sprite is solid over its frame.
    MaskedSprite solid(4, 4);
    EXPECT_TRUE(
        a.s.CollideSprite(At(10, 10, SpriteRect{10, 10, 13, 13}), &solid.s, At(9, 9, SpriteRect{9, 9, 12, 12})));
    EXPECT_FALSE(
        a.s.CollideSprite(At(10, 10, SpriteRect{10, 10, 13, 13}), &solid.s, At(11, 9, SpriteRect{11, 9, 14, 12})));
}

}  // namespace sprite_mask_test
