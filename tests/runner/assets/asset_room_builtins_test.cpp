// The room builtins change a room's template: the room running now keeps its
// state, and the next start of that room takes the change.
#include "asset_call.h"
#include "core/code/runtime_error.h"
#include "draw/layers/background.h"
#include "room_test_support.h"
#include "support/error_capture.h"

namespace roomtest {
namespace {

using assettest::Call;
using assettest::R;
using assettest::S;

class AssetRoomTest : public RoomWorld {
protected:
    void SetUp() override {
        {
            // The error module keeps the last error's text: one is made before the
            // fixture counts the blocks, so an error in a test replaces it.
            ErrorCapture errors;
            ReportRuntimeError("set-up", false);
        }
        RoomWorld::SetUp();
    }
    bool LoadTwoRooms() {
        dataimage::GameImageDesc d = Image();
        dataimage::RoomDesc a;
        a.name = "rm_a";
        dataimage::RoomDesc b;
        b.name = "rm_b";
        d.header.roomOrder = {0, 1};
        d.customChunks.push_back(dataimage::RoomChunk({a, b}));
        return Load(d);
    }
};

TEST_F(AssetRoomTest, RoomSetViewChangesTheNextStartOfThatRoomOnly) {
    ASSERT_TRUE(LoadTwoRooms()) << GameData_LastError();
    Start(1);
    ASSERT_EQ(RunVars.RoomIndex, 0);
    const RoomView before = RunVars.Room->views[1];

    // ind, n, visible, xview, yview, wview, hview, xport, yport, wport, hport, hborder, vborder, hspeed, vspeed, obj.
    Call("room_set_view",
         {R(0), R(1), R(1), R(10.5), R(20), R(320), R(240), R(5), R(6), R(400), R(300), R(8), R(9), R(2), R(3), R(-1)});
    Call("room_set_view_enabled", {R(0), R(1)});
    Call("room_set_view", {R(0), R(8), R(1), R(0), R(0), R(1), R(1), R(0), R(0), R(1), R(1), R(0), R(0), R(0), R(0),
                           R(0)});  // no view 8: nothing
    // The running room keeps its views.
    EXPECT_EQ(RunVars.Room->views[1].viewX, before.viewX);
    EXPECT_EQ(RunVars.Room->views[1].visible, before.visible);
    EXPECT_FALSE(RunVars.Room->viewsEnabled);

    GotoRoom(1);
    GotoRoom(0);
    ASSERT_EQ(RunVars.RoomIndex, 0);
    const RoomView& v = RunVars.Room->views[1];
    EXPECT_TRUE(RunVars.Room->viewsEnabled);
    EXPECT_TRUE(v.visible);
    EXPECT_EQ(v.viewX, 10.5f);
    EXPECT_EQ(v.viewY, 20.0f);
    EXPECT_EQ(v.viewWidth, 320.0f);
    EXPECT_EQ(v.viewHeight, 240.0f);
    EXPECT_EQ(v.portX, 5);
    EXPECT_EQ(v.portY, 6);
    EXPECT_EQ(v.portWidth, 400);
    EXPECT_EQ(v.portHeight, 300);
    EXPECT_EQ(v.hBorder, 8);
    EXPECT_EQ(v.vBorder, 9);
    EXPECT_EQ(v.hSpeed, 2);
    EXPECT_EQ(v.vSpeed, 3);
    EXPECT_EQ(v.followObject, -1);
    EXPECT_EQ(v.angle, before.angle);
    // The other room's views are as they were.
    EXPECT_FALSE(Room_Get(1)->views[1].visible);
}

TEST_F(AssetRoomTest, TemplateSettersBackgroundsAndTiles) {
    ASSERT_TRUE(LoadTwoRooms()) << GameData_LastError();
    ErrorCapture errors;
    CRoom* room = Room_Get(1);
    Call("room_set_width", {R(1), R(800)});
    Call("room_set_caption", {R(1), S("A caption")});
    Call("room_set_code", {R(1), S("x = 1;")});
    Call("room_set_background_colour", {R(1), R(0x123456), R(0)});
    EXPECT_EQ(room->width, 800);
    EXPECT_STREQ(room->caption, "A caption");
    EXPECT_STREQ(room->creationCodeText, "x = 1;");
    EXPECT_EQ(room->colour, 0x123456u);
    EXPECT_FALSE(room->showColour);

    // ind, n, visible, foreground, back, x, y, htiled, vtiled, hspeed, vspeed, alpha.
    room->backgrounds[2].xScale = 3.0f;
    room->backgrounds[2].blend = 0x00FF00u;
    Call("room_set_background", {R(1), R(2), R(1), R(0), R(4), R(1.5), R(2.5), R(0), R(1), R(0.5), R(-0.5), R(0.25)});
    const RoomBackground& b = room->backgrounds[2];
    EXPECT_TRUE(b.visible);
    EXPECT_FALSE(b.foreground);
    EXPECT_EQ(b.index, 4);
    EXPECT_EQ(b.x, 1.5f);
    EXPECT_FALSE(b.tileHorizontal);
    EXPECT_TRUE(b.tileVertical);
    EXPECT_EQ(b.vSpeed, -0.5f);
    EXPECT_EQ(b.alpha, 0.25f);
    EXPECT_EQ(b.xScale, 1.0f);
    EXPECT_EQ(b.blend, 0x00FF00u);  // the blend colour stays
    const RoomBackground last = room->backgrounds[7];
    Call("room_set_background", {R(1), R(8), R(1), R(1), R(4), R(1), R(1), R(1), R(1), R(1), R(1), R(1)});
    EXPECT_EQ(room->backgrounds[7].visible, last.visible);

    // Tiles: a missing background is reported; alpha is clamped into the colour's top byte.
    EXPECT_EQ(Call("room_tile_add", {R(1), R(0), R(0), R(0), R(8), R(8), R(0), R(0), R(10)}).Real(), -1.0);
    EXPECT_NE(errors.Take().find("Background does not exist."), std::string::npos);
    const int32_t back = Background_CreateEmpty();
    struct Tile {
        double alpha;
        uint32_t colour;
    };
    for (const Tile& t : {Tile{2.0, 0xFFFFFFFFu}, Tile{-1.0, 0x00FFFFFFu}, Tile{0.5, 0x7FFFFFFFu}}) {
        SCOPED_TRACE(t.alpha);
        const double id = Call("room_tile_add_ext",
                               {R(1), R(back), R(1), R(2), R(8), R(8), R(30), R(40), R(100), R(2), R(3), R(t.alpha)})
                              .Real();
        ASSERT_GT(id, 0.0);
        const RoomTileRecord& tile = room->placedTiles[room->placedTileCount - 1];
        EXPECT_EQ(tile.id, static_cast<int32_t>(id));
        EXPECT_EQ(tile.colour, t.colour);
        EXPECT_EQ(tile.xScale, 2.0f);
        EXPECT_EQ(tile.x, 30);
    }
    EXPECT_EQ(Call("room_tile_add", {R(9), R(back), R(0), R(0), R(8), R(8), R(0), R(0), R(10)}).Real(), -1.0);
    Call("room_tile_clear", {R(1)});
    EXPECT_EQ(room->placedTileCount, 0);

    EXPECT_EQ(Call("room_duplicate", {R(9)}).Real(), -1.0);
    const double copy = Call("room_duplicate", {R(1)}).Real();
    EXPECT_STREQ(Room_Get(static_cast<int32_t>(copy))->caption, "A caption");
    EXPECT_GT(Call("room_instance_add", {R(1), R(10), R(20), R(0)}).Real(), 100000.0);
    EXPECT_EQ(Call("room_instance_add", {R(9), R(10), R(20), R(0)}).Real(), -1.0);
    Call("room_assign", {R(1), R(9)});
    EXPECT_NE(errors.Take().find("Error assigning a room."), std::string::npos);
    EXPECT_EQ(errors.Take(), "");
    Background_Free();
}

}  // namespace
}  // namespace roomtest
