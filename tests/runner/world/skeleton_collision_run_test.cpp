// An instance of a skeleton sprite in the collision tests: its box is the posed
// skeleton's (and it counts as precise), precise answers come from the bounding
// polygons, and pairs test skeleton against sprite and skeleton against skeleton.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/static_tables.h"
#include "draw/skeleton/skeleton_fixture.h"
#include "draw/sprite/skeleton.h"
#include "draw/sprite/skeleton_scramble.h"
#include "draw/sprite/sprite.h"
#include "platform/skeleton/skeleton_kit.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "support/log_capture.h"

namespace {

namespace fx = skeleton_fixture;

class SkeletonCollisionRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        Object_Init();
        Instances.SlotCount = 0;
    }
    void TearDown() override {
        DeleteAllInstances();
        Object_Free();
        Sprite_ResetTable();
        SkKit_SetYDown(false);
    }
    CInstance* Make(float x, float y, int32_t sprite) {
        auto* instance = new CInstance(x, y, nextId_++, -1, false);
        Instance_AddToIdHash(instance);
        instance->SetSpriteIndex(sprite);
        return instance;
    }
    // The hand-made hero, whose bounding square spans -10..10 about the instance.
    static int32_t NewSkeletonSprite(bool precise) {
        const std::string json = fx::Json(), atlas = fx::Atlas("none.png");
        std::vector<uint8_t> bytes(json.begin(), json.end());
        Skeleton_Scramble(bytes.data(), bytes.size());
        std::vector<uint8_t> text(atlas.begin(), atlas.end());
        Skeleton_Scramble(text.data(), text.size());
        bytes.insert(bytes.end(), text.begin(), text.end());
        const int32_t index = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(index);
        s->kind = SPRITE_KIND_SKELETON;
        s->frameCount = SPRITE_SKELETON_FRAMES;
        s->precise = precise;
        s->skeleton = new CSkeletonSprite();
        LogCapture log;
        EXPECT_TRUE(s->skeleton->LoadFromChunk(bytes.data(), static_cast<uint32_t>(json.size()),
                                               static_cast<uint32_t>(atlas.size()), 0, 32, 32));
        return index;
    }
    static int32_t NewSprite(int32_t w, int32_t h) {
        const int32_t index = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(index);
        s->frameCount = 1;
        s->width = w;
        s->height = h;
        s->bboxRight = w - 1;
        s->bboxBottom = h - 1;
        s->precise = false;
        return index;
    }
    int32_t nextId_ = 100001;
};

TEST_F(SkeletonCollisionRunTest, TheBoxIsThePosedSkeletonsAndPreciseTestsUseItsPolygons) {
    const int32_t hero = NewSkeletonSprite(true);
    CInstance* i = Make(100, 100, hero);
    ASSERT_NE(i->skeletonState, nullptr);
    i->SetImageAngle(45);  // the diamond |x - 100| + |y - 100| <= 14.14, box 86..114
    EXPECT_TRUE(i->CollisionPoint(112, 100, true));
    EXPECT_EQ(std::vector<int32_t>({i->bboxLeft, i->bboxTop, i->bboxRight, i->bboxBottom}),
              std::vector<int32_t>({86, 86, 114, 114}));
    EXPECT_FALSE(i->bboxDirty);
    EXPECT_TRUE(i->precise);
    EXPECT_FALSE(i->CollisionPoint(108, 108, true)) << "in the box, off the diamond";
    EXPECT_TRUE(i->CollisionPoint(108, 108, false)) << "the box alone";
    EXPECT_FALSE(i->CollisionRectangle(108, 108, 113, 113, true));
    EXPECT_TRUE(i->CollisionRectangle(105, 95, 113, 105, true));
    EXPECT_FALSE(i->CollisionLine(108, 108, 130, 108, true));
    EXPECT_TRUE(i->CollisionLine(80, 100, 130, 100, true));
    EXPECT_FALSE(i->CollisionEllipse(107, 107, 125, 125, true));
    EXPECT_TRUE(i->CollisionEllipse(95, 95, 125, 125, true));

    // A plain 4 x 4 sprite: at (110, 110) its box meets the skeleton's but no pixel of it
    // is on the diamond; at (104, 98) it is.
    const int32_t block = NewSprite(4, 4);
    CInstance* other = Make(110, 110, block);
    EXPECT_FALSE(i->CollisionInstance(other, true));
    EXPECT_FALSE(other->CollisionInstance(i, true)) << "the skeleton's test either way round";
    EXPECT_TRUE(i->CollisionInstance(other, false)) << "the boxes alone";
    other->x = 104, other->y = 98, other->bboxDirty = true;
    EXPECT_TRUE(other->CollisionInstance(i, true));

    // Another skeleton: its square at (128, 100) spans 118..138, off the diamond's tip
    // (114.14); at (120, 100) it reaches it.
    CInstance* twin = Make(128, 100, hero);
    EXPECT_FALSE(i->CollisionInstance(twin, true));
    twin->x = 120;
    EXPECT_TRUE(twin->CollisionInstance(i, true));
}

}  // namespace
