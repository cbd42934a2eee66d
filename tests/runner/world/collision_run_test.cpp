// A headless run of a game image with sprites, a solid wall and a mover: the
// Collision event comes in the frame the masks meet (not the earlier frame the
// boxes meet), and the mover is put back where it was before that step's motion.
// And a path in the image, followed by an instance, raising End of Path.
#include <functional>
#include <vector>

#include "assets/asset_call.h"
#include "data_image_assets.h"
#include "room_test_support.h"

namespace roomtest {
namespace {

enum : int32_t { kMoverCreate, kMoverHitsWall, kFollowerCreate, kEndOfPath };
enum : int32_t { kMover, kWall, kFollower };

constexpr float kSpeed = 3.0f;
constexpr float kWallX = 30.0f;
// The mover's mask: 8 x 8, solid in columns 0..4 only (its box reaches 3 columns further).
constexpr int32_t kMoverSolidColumns = 5;

class CollisionRunTest : public RoomWorld {
protected:
    // Runs the game with `create` as the mover's Create event and checks the hits.
    void ExpectHitsWhenTheMasksMeet(const std::function<void(CInstance*)>& create);

    dataimage::GameImageDesc Game() {
        dataimage::GameImageDesc d = Image();
        d.header.roomOrder = {0};
        dataimage::SpriteDesc mover;
        mover.name = "spr_mover";
        mover.width = mover.height = 8;
        mover.bboxRight = mover.bboxBottom = 7;
        std::vector<uint8_t> mask(64, 0);
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < kMoverSolidColumns; ++x) mask[static_cast<size_t>(y * 8 + x)] = 1;
        }
        mover.masks = {mask};
        dataimage::SpriteDesc wall;
        wall.name = "spr_wall";
        wall.width = 8;
        wall.height = 32;
        wall.bboxRight = 7;
        wall.bboxBottom = 31;
        wall.masks = {std::vector<uint8_t>(8 * 32, 1)};
        d.customChunks.push_back(dataimage::SpriteChunk({mover, wall}));

        dataimage::PathDesc path;
        path.name = "pth_short";
        path.points = {{0, 0, 100}, {10, 0, 100}};
        d.customChunks.push_back(dataimage::PathChunk({path}));

        std::vector<std::optional<dataimage::ObjectDesc>> objects(3);
        auto& m = objects[kMover].emplace();
        m.name = "obj_mover";
        m.sprite = 0;
        m.events[EVENT_CREATE] = {Event(0, kMoverCreate)};
        m.events[EVENT_COLLISION] = {Event(kWall, kMoverHitsWall)};
        auto& w = objects[kWall].emplace();
        w.name = "obj_wall";
        w.sprite = 1;
        w.solid = true;
        auto& f = objects[kFollower].emplace();
        f.name = "obj_follower";
        f.events[EVENT_CREATE] = {Event(0, kFollowerCreate)};
        f.events[EVENT_OTHER] = {Event(8, kEndOfPath)};
        d.customChunks.push_back(dataimage::ObjectChunk(objects, d.header.version));

        dataimage::RoomDesc room;
        room.name = "rm_wall";
        room.instances = {Placed(kMover, 100001, -1, 0, 10), Placed(kWall, 100002, -1, static_cast<int32_t>(kWallX), 0),
                          Placed(kFollower, 100003, -1, 200, 200)};
        d.customChunks.push_back(dataimage::RoomChunk({room}));
        return d;
    }
};

void CollisionRunTest::ExpectHitsWhenTheMasksMeet(const std::function<void(CInstance*)>& create) {
    struct Hit {
        int32_t step;
        float x;
        float xPrevious;
    };
    std::vector<Hit> hits;
    Routines::actions[kMoverCreate] = [&create](CInstance* self, CInstance*) { create(self); };
    Routines::actions[kMoverHitsWall] = [&hits](CInstance* self, CInstance*) {
        hits.push_back(Hit{RunVars.StepCount, self->x, self->xPrevious});
    };
    Start(0);

    // Worked out apart from the runner: in step k the mover moves from 3k to 3(k + 1);
    // its solid columns reach x + 4, its box x + 7, the wall starts at 30.
    int32_t boxStep = -1, maskStep = -1;
    for (int32_t k = 0; maskStep < 0; ++k) {
        const float x = kSpeed * static_cast<float>(k + 1);
        if (boxStep < 0 && x + 7.0f >= kWallX) boxStep = k;
        if (x + static_cast<float>(kMoverSolidColumns - 1) >= kWallX) maskStep = k;
    }
    ASSERT_LT(boxStep, maskStep) << "the boxes meet first";

    Frames(maskStep);
    EXPECT_TRUE(hits.empty()) << "no event while only the boxes overlap";
    Frames(1);
    ASSERT_EQ(hits.size(), 1u);
    const float before = kSpeed * static_cast<float>(maskStep);
    EXPECT_EQ(hits[0].step, maskStep);
    EXPECT_EQ(hits[0].x, before) << "put back before its event";
    CInstance* mover = Instance_Find(100001);
    ASSERT_NE(mover, nullptr);
    // Moved again after the event, still touching: back again.
    EXPECT_EQ(mover->x, before);
    EXPECT_EQ(mover->y, 10.0f);
    Frames(2);
    EXPECT_EQ(hits.size(), 3u) << "it keeps running into the wall";
    EXPECT_EQ(mover->x, before);
}

TEST_F(CollisionRunTest, TheMoverHitsTheWallWhenTheMasksMeetAndGoesBack) {
    ASSERT_TRUE(Load(Game())) << GameData_LastError();
    ExpectHitsWhenTheMasksMeet([](CInstance* self) { self->SetHSpeed(kSpeed); });
}

// The masks read with the game data come back when precise collisions are turned
// off and on again.
TEST_F(CollisionRunTest, TurningPreciseOffAndOnKeepsTheMasksOfTheGameData) {
    ASSERT_TRUE(Load(Game())) << GameData_LastError();
    ExpectHitsWhenTheMasksMeet([](CInstance* self) {
        assettest::Call("sprite_set_precise", {assettest::R(0), assettest::R(0)});
        assettest::Call("sprite_set_precise", {assettest::R(0), assettest::R(1)});
        self->SetHSpeed(kSpeed);
    });
}

TEST_F(CollisionRunTest, APathFromTheImageIsFollowedToItsEnd) {
    ASSERT_TRUE(Load(Game())) << GameData_LastError();
    std::vector<int32_t> ends;
    Routines::actions[kFollowerCreate] = [](CInstance* self, CInstance*) { self->StartPath(0, 4, 1, 0, true, 0); };
    Routines::actions[kEndOfPath] = [&ends](CInstance*, CInstance*) { ends.push_back(RunVars.StepCount); };
    Start(0);
    CInstance* follower = Instance_Find(100003);
    ASSERT_NE(follower, nullptr);
    // 10 pixels at 4 a step: 4, 8, then the end (10) in the third step.
    Frames(2);
    EXPECT_EQ(follower->x, 208.0f);
    EXPECT_TRUE(ends.empty());
    Frames(1);
    EXPECT_EQ(follower->x, 210.0f);
    EXPECT_EQ(ends, (std::vector<int32_t>{2}));
    EXPECT_EQ(follower->pathIndex, -1);
    Frames(2);
    EXPECT_EQ(follower->x, 210.0f);
    EXPECT_EQ(ends.size(), 1u);
}

}  // namespace
}  // namespace roomtest
