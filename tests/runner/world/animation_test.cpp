// The room's image animation stage (CRoom::AnimateInstances): every active instance
// keeps its previous position and path position, advances its image by its speed
// and wraps at either end of its frames, getting Animation End when it wraps. An
// instance without a sprite has no frames, so every index but NaN "wraps" (by
// nothing) in every step.
#include <cmath>
#include <limits>
#include <vector>

#include "draw/sprite/sprite.h"
#include "event_test_support.h"

namespace {

using eventtest::EventWorld;
using eventtest::TestCode;

constexpr int32_t kAnimationEnd = 7;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class AnimationTest : public EventWorld {
protected:
    // A sprite of `frames` frames; -1: none.
    static int32_t SpriteOf(int32_t frames) {
        if (frames < 0) return -1;
        const int32_t index = Sprite_AddEmpty();
        Sprite_Data(index)->frameCount = frames;
        return index;
    }
};

TEST_F(AnimationTest, ImagesAdvanceAndWrapAndEachWrapGetsAnimationEnd) {
    struct Case {
        int32_t frames;  // -1: no sprite
        float index;
        float speed;
        float expected;
        bool ends;
    };
    const Case cases[] = {
        {-1, 0.0f, 1.0f, 1.0f, true},    // no sprite: ends every step, the index still grows
        {-1, -3.0f, 1.0f, -2.0f, true},  // below 0: ends too, wrapped by nothing
        {-1, -0.5f, -0.75f, -1.25f, true},
        {-1, 4.0f, 0.0f, 4.0f, true},   // no speed: still ends
        {-1, kNaN, 1.0f, kNaN, false},  // NaN is neither above -1 nor below 0
        {0, 2.0f, 1.0f, 3.0f, true},    // a sprite of no frames behaves alike
        {3, 1.0f, 1.0f, 2.0f, false},
        {3, 2.5f, 1.0f, 0.5f, true},  // past the last frame
        {3, 2.9f, 0.25f, (2.9f + 0.25f) - 3.0f, true},
        {3, 0.5f, -1.0f, 2.5f, true},  // below the first
        {3, 0.25f, -0.25f, 0.0f, false},
        {3, -0.5f, 0.0f, 2.5f, true},  // an index already below 0
    };
    CObject* o = NewObject();
    SetEvent(o, EVENT_OTHER, kAnimationEnd, 1);
    ObjectLists_Build();
    std::vector<CInstance*> placed;
    for (size_t i = 0; i < std::size(cases); ++i) {
        CInstance* instance = Place(100001 + static_cast<int32_t>(i), o->index);
        instance->SetSpriteIndex(SpriteOf(cases[i].frames));
        instance->imageIndex = cases[i].index;
        instance->imageSpeed = cases[i].speed;
        placed.push_back(instance);
    }

    room_->AnimateInstances(nullptr, nullptr);

    std::vector<int32_t> ended;
    for (const auto& call : TestCode::calls) ended.push_back(call.self);
    std::vector<int32_t> expectedEnded;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "frames " << c.frames << ", index " << c.index << ", speed " << c.speed);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(placed[i]->imageIndex));
        } else {
            EXPECT_EQ(placed[i]->imageIndex, c.expected);
        }
        if (c.ends) expectedEnded.push_back(placed[i]->id);
    }
    EXPECT_EQ(ended, expectedEnded);
    for (const auto& call : TestCode::calls) {
        EXPECT_EQ(call.eventType, EVENT_OTHER);
        EXPECT_EQ(call.eventNumber, kAnimationEnd);
        EXPECT_EQ(call.other, call.self);
    }
}

TEST_F(AnimationTest, TheStageKeepsThePreviousPositionsAndReportsTimelinesAndPaths) {
    CObject* o = NewObject();
    CInstance* a = Place(100001, o->index);
    CInstance* b = Place(100002, o->index);
    a->x = 5.5f;
    a->y = -7.0f;
    a->pathPosition = 0.25f;
    b->x = 1.0f;

    bool anyTimeline = true;
    bool anyPath = true;
    room_->AnimateInstances(&anyTimeline, &anyPath);
    EXPECT_EQ(a->xPrevious, 5.5f);
    EXPECT_EQ(a->yPrevious, -7.0f);
    EXPECT_EQ(a->pathPositionPrevious, 0.25f);
    EXPECT_EQ(b->xPrevious, 1.0f);
    EXPECT_FALSE(anyTimeline);
    EXPECT_FALSE(anyPath);

    b->timelineRunning = true;
    a->pathIndex = 0;
    room_->AnimateInstances(&anyTimeline, &anyPath);
    EXPECT_TRUE(anyTimeline);
    EXPECT_TRUE(anyPath);
}

}  // namespace
