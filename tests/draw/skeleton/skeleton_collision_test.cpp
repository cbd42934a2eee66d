// Collision tests of a posed skeleton against the hand-made hero's bounding square
// (-10..10 on the root): points, segments, rectangles, ellipses, other skeletons and
// sprites with and without built masks, each row worked out by hand from the
// square's world polygon; and a copied state posing and showing the same.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "draw/sprite/skeleton.h"
#include "draw/sprite/skeleton_scramble.h"
#include "draw/sprite/sprite.h"
#include "platform/skeleton/skeleton_kit.h"
#include "skeleton_fixture.h"
#include "support/log_capture.h"

namespace skeleton_collision_test {

namespace fx = skeleton_fixture;

SkeletonPose Pose(float x, float y, float xscale = 1, float yscale = 1, float angle = 0, int32_t frame = 0) {
    SkeletonPose p;
    p.frame = frame;
    p.x = x;
    p.y = y;
    p.xscale = xscale;
    p.yscale = yscale;
    p.angle = angle;
    return p;
}

class SkeletonCollisionTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string json = fx::Json(), atlas = fx::Atlas("none.png");
        std::vector<uint8_t> bytes(json.begin(), json.end());
        Skeleton_Scramble(bytes.data(), bytes.size());
        std::vector<uint8_t> text(atlas.begin(), atlas.end());
        Skeleton_Scramble(text.data(), text.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        LogCapture log;
        sprite_ = std::make_unique<CSkeletonSprite>();
        ASSERT_TRUE(sprite_->LoadFromChunk(bytes.data(), static_cast<uint32_t>(json.size()),
                                           static_cast<uint32_t>(atlas.size()), 0, 32, 32))
            << log.Text();
    }
    void TearDown() override { SkKit_SetYDown(false); }

    std::unique_ptr<CSkeletonSprite> sprite_;
};

// The square at (100, 100) covers 90..110 in x and y; scaled by (2, 0.5) 80..120 by
// 95..105; turned 45 degrees it is the diamond |x - 100| + |y - 100| <= 14.14.
TEST_F(SkeletonCollisionTest, PointsSegmentsRectanglesAndEllipsesAgainstTheSquare) {
    CSkeletonInstance s(sprite_.get());
    const SkeletonPose plain = Pose(100, 100), wide = Pose(100, 100, 2, 0.5f), turned = Pose(100, 100, 1, 1, 45);
    const SkeletonPose flipped = Pose(100, 100, -1, 1), small = Pose(100, 100, 0.5f, 0.5f);
    struct PointCase {
        const char* what;
        SkeletonPose pose;
        float x, y;
        bool hit;
    };
    const PointCase points[] = {
        {"centre", plain, 100, 100, true},
        {"near a corner", plain, 109, 109, true},
        {"right of the square", plain, 111, 100, false},
        {"left of the square", plain, 89.5f, 100, false},
        {"scaled: wider", wide, 115, 100, true},
        {"scaled: lower", wide, 100, 107, false},
        {"turned: on the x axis", turned, 112, 100, true},
        {"turned: the old corner", turned, 108, 108, false},
        {"flipped", flipped, 91, 109, true},
    };
    for (const PointCase& c : points) {
        EXPECT_EQ(s.CollidePoint(c.pose, c.x, c.y), c.hit) << c.what;
    }

    struct ShapeCase {
        const char* what;
        SkeletonPose pose;
        float x1, y1, x2, y2;
        bool hit;
    };
    const ShapeCase lines[] = {
        {"crossing", plain, 80, 100, 120, 100, true},
        {"above", plain, 80, 80, 120, 85, false},
        {"past a corner", plain, 80, 89, 89, 80, false},
        {"wholly inside", plain, 95, 95, 105, 105, true},
        {"one end inside", plain, 100, 100, 100, 150, true},
        {"turned: past the diamond's side", turned, 108, 108, 130, 108, false},
        {"turned: crossing its tip", turned, 112, 90, 112, 110, true},
    };
    for (const ShapeCase& c : lines) {
        EXPECT_EQ(s.CollideLine(c.pose, c.x1, c.y1, c.x2, c.y2), c.hit) << "segment " << c.what;
    }
    const ShapeCase rectangles[] = {
        {"its diagonal crosses", plain, 85, 85, 95, 95, true},
        // The diagonal (105, 80)-(130, 95) stays above y 90 while x < 110; the left
        // edge x = 105 from y 80 to 95 crosses the top edge.
        {"only an edge crosses", plain, 105, 80, 130, 95, true},
        {"wholly inside", plain, 95, 95, 105, 105, true},
        // Its diagonal (80, 80)-(200, 115) passes above the square, its edges round it.
        {"holding the square", plain, 80, 80, 200, 115, true},
        {"beside it", plain, 120, 120, 130, 130, false},
        {"turned: in the old corner", turned, 108, 108, 112, 112, false},
    };
    for (const ShapeCase& c : rectangles) {
        EXPECT_EQ(s.CollideRectangle(c.pose, c.x1, c.y1, c.x2, c.y2), c.hit) << "rectangle " << c.what;
    }

    struct EllipseCase {
        const char* what;
        SkeletonPose pose;
        int32_t left, top, right, bottom;
        bool hit;
    };
    const EllipseCase ellipses[] = {
        // Centre (115, 115), radii 10: pixel (108, 108) is 0.98 of the way out.
        {"over a corner", plain, 105, 105, 125, 125, true},
        // Centre (120, 120): the one pixel of both boxes, (110, 110), is outside it.
        {"its box touching the corner", plain, 110, 110, 130, 130, false},
        {"a zero radius", plain, 100, 100, 101, 101, false},
        // Half size: the square is 95..105; pixel (104, 104) is inside the ellipse of
        // centre (107, 107) and radii 5, well right of the square's unscaled width.
        {"a half-size square", small, 102, 102, 112, 112, true},
    };
    for (const EllipseCase& c : ellipses) {
        EXPECT_EQ(s.CollideEllipse(c.pose, c.left, c.top, c.right, c.bottom), c.hit) << "ellipse " << c.what;
    }
}

TEST_F(SkeletonCollisionTest, SkeletonAgainstSkeletonByEdgesAndInside) {
    CSkeletonInstance a(sprite_.get()), b(sprite_.get());
    EXPECT_TRUE(a.CollideSkeleton(Pose(100, 100), &b, Pose(115, 100))) << "overlapping squares";
    EXPECT_FALSE(a.CollideSkeleton(Pose(100, 100), &b, Pose(125, 100))) << "115..135 beside 90..110";
    EXPECT_TRUE(a.CollideSkeleton(Pose(100, 100), &b, Pose(100, 100, 0.2f, 0.2f))) << "the other inside";
    EXPECT_TRUE(a.CollideSkeleton(Pose(100, 100, 0.2f, 0.2f), &b, Pose(101, 99))) << "this one inside";
    EXPECT_FALSE(a.CollideSkeleton(Pose(100, 100), &a, Pose(100, 100))) << "itself";
}

// An 8 x 8 sprite at (104, 104), origin 0: its frame covers 104..111. Its mask sets
// only frame pixels 7, 7 (room (111, 111), outside the square) and 1, 1 (room (105,
// 105), inside) as asked.
TEST_F(SkeletonCollisionTest, SkeletonAgainstASpriteReadsTheMaskOnlyWhereThereIsOne) {
    CSkeletonInstance s(sprite_.get());
    CSprite sprite;
    sprite.width = sprite.height = 8;
    sprite.frameCount = 1;
    sprite.precise = true;
    auto setMask = [&](bool inside) {
        sprite.FreeMasks();
        sprite.maskCount = 1;
        sprite.masks = static_cast<SpriteMask*>(MEM_ALLOC_CLEAR(sizeof(SpriteMask)));
        sprite.masks[0].size = 64;
        sprite.masks[0].bytes = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(64));
        sprite.masks[0].bytes[7 * 8 + 7] = 1;
        if (inside) sprite.masks[0].bytes[1 * 8 + 1] = 1;
        sprite.masksBuilt = true;
    };
    SpritePlacement at;
    at.x = at.y = 104;
    at.box = SpriteRect{104, 104, 111, 111};

    setMask(false);
    EXPECT_FALSE(s.CollideSprite(Pose(100, 100), &sprite, at)) << "only (111, 111) is set";
    setMask(true);
    EXPECT_TRUE(s.CollideSprite(Pose(100, 100), &sprite, at)) << "(105, 105) is set";
    setMask(false);
    sprite.precise = false;
    EXPECT_TRUE(s.CollideSprite(Pose(100, 100), &sprite, at)) << "not precise: the whole frame";
    sprite.precise = true;
    sprite.FreeMasks();
    sprite.masksBuilt = false;
    EXPECT_TRUE(s.CollideSprite(Pose(100, 100), &sprite, at)) << "precise, no masks built: solid";

    // Turned 180 degrees about (104, 104) the frame covers 97..104: room (100, 100) is
    // frame pixel (4, 4), inside the square.
    at.angle = 180;
    at.box = SpriteRect{97, 97, 104, 104};
    EXPECT_TRUE(s.CollideSprite(Pose(100, 100), &sprite, at));
    at.box = SpriteRect{120, 120, 127, 127};
    EXPECT_FALSE(s.CollideSprite(Pose(100, 100), &sprite, at)) << "boxes apart";
    sprite.frameCount = 0;
    at.box = SpriteRect{97, 97, 104, 104};
    EXPECT_FALSE(s.CollideSprite(Pose(100, 100), &sprite, at)) << "no frames";
    EXPECT_FALSE(s.CollideSprite(Pose(100, 100), nullptr, at)) << "no sprite";
}

TEST_F(SkeletonCollisionTest, TheBoundingBoxIsThePosedSquareAndNoPolygonsGiveNone) {
    CSkeletonInstance s(sprite_.get());
    int32_t box[4] = {};
    ASSERT_TRUE(s.GetBoundingBox(box, 0, 100.3f, 50.6f, 2, 1, 0));
    EXPECT_EQ(box[0], 80);  // 80.3 + 0.5 truncated
    EXPECT_EQ(box[1], 41);  // 40.6 + 0.5
    EXPECT_EQ(box[2], 120);
    EXPECT_EQ(box[3], 61);
    s.SetAttachment("hitbox", nullptr);
    box[0] = -7;
    EXPECT_FALSE(s.GetBoundingBox(box, 0, 100, 100, 1, 1, 0));
    EXPECT_EQ(box[0], -7) << "the box is not written";
    EXPECT_FALSE(s.CollidePoint(Pose(100, 100), 100, 100)) << "no polygons, nothing to hit";
}

TEST_F(SkeletonCollisionTest, ACopyTakesTheAnimationSkinAttachmentsMixesAndPose) {
    CSkeletonInstance from(sprite_.get());
    from.SetAnimation("walk");
    from.SetSkin("red");
    from.SetAttachment("cape", nullptr);
    from.SetMix("walk", "wave", 0.25f);
    from.drawCollision = true;
    from.Update(12, 40, 60, -2, 1, 30, nullptr);

    CSkeletonInstance copy(sprite_.get());
    copy.CopyFrom(from);
    EXPECT_EQ(copy.GetAnimation(0), "walk");
    EXPECT_EQ(copy.GetSkin(), "red");
    // The red skin's torso, not the default skin's of the same name.
    EXPECT_EQ(copy.skeleton->FindSlot("torso")->attachment, from.skeleton->FindSlot("torso")->attachment);
    EXPECT_EQ(copy.GetAttachment("cape"), "");
    EXPECT_TRUE(copy.drawCollision);
    EXPECT_EQ(copy.stateData->GetMix(sprite_->data->FindAnimation("walk"), sprite_->data->FindAnimation("wave")),
              0.25f);
    EXPECT_EQ(copy.lastFrame, 12);
    EXPECT_TRUE(copy.skeleton->flipX);
    ASSERT_EQ(copy.bounds->polygons.size(), 1u);
    ASSERT_EQ(from.bounds->polygons.size(), 1u);
    for (size_t i = 0; i < from.bounds->polygons[0].size(); ++i) {
        EXPECT_NEAR(copy.bounds->polygons[0][i], from.bounds->polygons[0][i], 1e-3f) << i;
    }
    for (size_t b = 0; b < from.skeleton->bones.size(); ++b) {
        EXPECT_NEAR(copy.skeleton->bones[b]->worldX, from.skeleton->bones[b]->worldX, 1e-3f) << b;
        EXPECT_NEAR(copy.skeleton->bones[b]->worldY, from.skeleton->bones[b]->worldY, 1e-3f) << b;
    }
}

}  // namespace skeleton_collision_test
