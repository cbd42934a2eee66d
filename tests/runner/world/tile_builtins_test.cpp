// The tile builtins over the current room's tiles: ids, the getters and setters
// and their refusal of unknown ids, the layer operations, the id lists, and the
// table's rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/value/value.h"
#include "core/value/value_array.h"
#include "draw/graphics_builtin_rows.h"
#include "draw/layers/background.h"
#include "runner/run_state.h"
#include "runner/world/room/room.h"
#include "runner/world/room/tile_builtins.h"
#include "script_value_makers.h"
#include "support/error_capture.h"

namespace {

using valuemakers::Real;

// Finds the builtin by a linear search of kTileFunctions and calls its routine directly, with null
// for both instances. The row's argument count is not compared with args here, so a wrong count
// reaches the builtin itself. The result starts as undefined, and that is what the caller sees
// when a builtin writes no answer. An unknown name adds a test failure and also returns undefined.
ScriptValue TileCall(const char* name, std::vector<ScriptValue> args = {}) {
    ScriptValue result = ScriptValue::Undefined();
    for (int32_t i = 0; i < kTileFunctionCount; ++i) {
        if (std::strcmp(kTileFunctions[i].name, name) != 0) continue;
        kTileFunctions[i].function(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    ADD_FAILURE() << name << " is not in the table";
    return result;
}
// Reads the real field without looking at the kind, so it suits only builtins that answer a
// number. Calls made for their effect alone go through TileCall.
double Num(const char* name, std::vector<ScriptValue> args = {}) { return TileCall(name, std::move(args)).real; }

// The reals of a one-row array answer, or {-1} for a value that is no array.
std::vector<double> Ids(ScriptValue value) {
    // The marker keeps "no array" apart from an empty array, which gives an empty vector.
    if (value.kind != KIND_ARRAY) return {-1};
    std::vector<double> ids;
    for (int32_t i = 0; i < ScriptValue_ArrayRowLength(&value, 0); ++i) {
        ScriptValue e = ScriptValue::Undefined();
        ScriptValue_ArrayGet(&e, &value, i);
        ids.push_back(e.real);
    }
    // The elements have been copied out as doubles by now, so the array can be released before the
    // vector is returned.
    ScriptValue_Free(&value);
    return ids;
}

class TileBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Background_Free();
        background_ = Background_CreateEmpty();
        // The next tile takes the id after this one, so the first tile added in each test is 501.
        Room_SetLastTileId(500);
        // The builtins work on the current room, so the fixture's own room has to be installed
        // before a test calls them.
        RunVars.Room = &room_;
    }
    void TearDown() override {
        // room_ is a member of the fixture and is destroyed after TearDown, so the global pointer
        // must be cleared first or it would dangle.
        RunVars.Room = nullptr;
        Background_Free();
    }
    double Add(double x, double y, double depth) {
        // The order is background, left, top, width, height, x, y, depth. Each tile is therefore a
        // 16 by 8 region taken from (1, 2), and the layer test's point lookups depend on that
        // size.
        return Num("tile_add", {Real(background_), Real(1), Real(2), Real(16), Real(8), Real(x), Real(y), Real(depth)});
    }

    CRoom room_;
    int32_t background_ = -1;
    ErrorCapture errors_;
};

TEST(TileTable, RowsAndArgumentCounts) {
    const graphics_rows::Rows& rows = graphics_rows::kTileRows;
    // This has to be an ASSERT: the loop below uses one index for both tables, and with unequal
    // counts it could read past the end of rows.
    ASSERT_EQ(kTileFunctionCount, static_cast<int32_t>(rows.size()));
    for (int32_t i = 0; i < kTileFunctionCount; ++i) {
        EXPECT_STREQ(kTileFunctions[i].name, rows[i].name);
        EXPECT_EQ(kTileFunctions[i].argumentCount, rows[i].argc) << rows[i].name;
    }
}

TEST_F(TileBuiltinsTest, AddedTilesTakeIncreasingIdsAndTheirFields) {
    const double first = Add(10, 20, 5);
    EXPECT_EQ(first, 501);
    EXPECT_EQ(Num("tile_get_id", {Real(0)}), 501);
    EXPECT_EQ(Add(30, 40, 5), 502);
    EXPECT_EQ(Num("tile_get_count"), 2);
    // tile_get_id takes a position in the room's list, not an id. With two tiles the valid
    // positions are 0 and 1, so 2 is just past the end and answers -1, as a negative position
    // does.
    EXPECT_EQ(Num("tile_get_id", {Real(2)}), -1);
    EXPECT_EQ(Num("tile_get_id", {Real(-1)}), -1);
    EXPECT_EQ(Num("tile_exists", {Real(first)}), 1);
    EXPECT_EQ(Num("tile_exists", {Real(999)}), 0);
    struct Field {
        const char* getter;
        double want;
    };
    // Visibility, scale, blend and alpha are not among the arguments of tile_add, so these rows
    // pin their defaults: visible, scale 1, blend 0xFFFFFF and alpha 1.
    for (const Field& f : {Field{"tile_get_x", 10}, Field{"tile_get_y", 20}, Field{"tile_get_left", 1},
                           Field{"tile_get_top", 2}, Field{"tile_get_width", 16}, Field{"tile_get_height", 8},
                           Field{"tile_get_depth", 5}, Field{"tile_get_visible", 1}, Field{"tile_get_xscale", 1},
                           Field{"tile_get_yscale", 1}, Field{"tile_get_blend", 0xFFFFFF}, Field{"tile_get_alpha", 1},
                           Field{"tile_get_background", static_cast<double>(background_)}})
        EXPECT_EQ(Num(f.getter, {Real(first)}), f.want) << f.getter;

    TileCall("tile_set_position", {Real(first), Real(-3), Real(4.5)});
    TileCall("tile_set_visible", {Real(first), Real(0)});
    // No background 77 was created. The setter stores the number all the same and reports nothing,
    // unlike tile_add, which refuses an unknown background.
    TileCall("tile_set_background", {Real(first), Real(77)});
    TileCall("tile_set_region", {Real(first), Real(3), Real(4), Real(5), Real(6)});
    TileCall("tile_set_depth", {Real(first), Real(-10)});
    TileCall("tile_set_scale", {Real(first), Real(2), Real(0.5)});
    TileCall("tile_set_blend", {Real(first), Real(0x123456)});
    TileCall("tile_set_alpha", {Real(first), Real(0.25)});
    // The values written differ from those read before, so a setter that did nothing would show.
    // The four region values also differ from one another, which exposes swapped arguments.
    for (const Field& f :
         {Field{"tile_get_x", -3}, Field{"tile_get_y", 4.5}, Field{"tile_get_left", 3}, Field{"tile_get_top", 4},
          Field{"tile_get_width", 5}, Field{"tile_get_height", 6}, Field{"tile_get_depth", -10},
          Field{"tile_get_visible", 0}, Field{"tile_get_xscale", 2}, Field{"tile_get_yscale", 0.5},
          Field{"tile_get_blend", 0x123456}, Field{"tile_get_alpha", 0.25}, Field{"tile_get_background", 77}})
        EXPECT_EQ(Num(f.getter, {Real(first)}), f.want) << f.getter;
    EXPECT_EQ(errors_.Take(), "");
}

TEST_F(TileBuiltinsTest, UnknownIdsAndBackgroundsAreReported) {
    const double id = Add(0, 0, 0);
    TileCall("tile_delete", {Real(id)});
    EXPECT_EQ(errors_.Take(), "");
    EXPECT_EQ(Num("tile_get_count"), 0);
    // A getter given an unknown id answers 0 as well as reporting, so only the error tells this
    // from a tile that really is at x 0.
    EXPECT_EQ(Num("tile_get_x", {Real(id)}), 0);
    EXPECT_NE(errors_.Take().find("Tile does not exist."), std::string::npos);
    TileCall("tile_set_alpha", {Real(id), Real(0.5)});
    EXPECT_NE(errors_.Take().find("Tile does not exist."), std::string::npos);
    TileCall("tile_delete", {Real(id)});
    EXPECT_NE(errors_.Take().find("Tile does not exist."), std::string::npos);

    // The refused call answers -1 and adds no tile, which the count below confirms.
    EXPECT_EQ(Num("tile_add", {Real(99), Real(0), Real(0), Real(1), Real(1), Real(0), Real(0), Real(0)}), -1);
    EXPECT_NE(errors_.Take().find("Background does not exist."), std::string::npos);
    EXPECT_EQ(Num("tile_get_count"), 0);
    // No tile at the point: -1 and no error.
    EXPECT_EQ(Num("tile_layer_find", {Real(0), Real(5), Real(5)}), -1);
    EXPECT_EQ(errors_.Take(), "");
}

TEST_F(TileBuiltinsTest, LayerOperationsActOnEveryTileOfTheirDepthOnly) {
    // a and c lie at the same place on different depths, so an operation that went by position
    // instead of depth would touch c too.
    const double a = Add(0, 0, 10), b = Add(40, 0, 10), c = Add(0, 0, 20);
    TileCall("tile_layer_hide", {Real(10)});
    EXPECT_EQ(Num("tile_get_visible", {Real(a)}), 0);
    EXPECT_EQ(Num("tile_get_visible", {Real(b)}), 0);
    EXPECT_EQ(Num("tile_get_visible", {Real(c)}), 1);
    TileCall("tile_layer_show", {Real(10)});
    EXPECT_EQ(Num("tile_get_visible", {Real(a)}), 1);
    TileCall("tile_layer_shift", {Real(10), Real(3), Real(-2)});
    EXPECT_EQ(Num("tile_get_x", {Real(b)}), 43);
    EXPECT_EQ(Num("tile_get_y", {Real(a)}), -2);
    EXPECT_EQ(Num("tile_get_x", {Real(c)}), 0);
    // After the shift by (3, -2), b covers x from 43 to 59 and y from -2 to 6, which holds (45,
    // 2). Tile a shares the depth but covers x from 3 to 19, so b is the only match.
    EXPECT_EQ(Num("tile_layer_find", {Real(10), Real(45), Real(2)}), b);
    TileCall("tile_layer_depth", {Real(20), Real(30)});
    EXPECT_EQ(Num("tile_get_depth", {Real(c)}), 30);
    EXPECT_EQ(Num("tile_get_depth", {Real(a)}), 10);
    TileCall("tile_layer_delete_at", {Real(10), Real(45), Real(2)});
    EXPECT_EQ(Num("tile_exists", {Real(b)}), 0);
    EXPECT_EQ(Num("tile_exists", {Real(a)}), 1);
    // c was moved to depth 30 above, so it survives the removal of everything at depth 10.
    TileCall("tile_layer_delete", {Real(10)});
    EXPECT_EQ(Num("tile_exists", {Real(a)}), 0);
    EXPECT_EQ(Num("tile_exists", {Real(c)}), 1);
    EXPECT_EQ(errors_.Take(), "");
}

// The id lists answer arrays: empty in a room without tiles; the list at a depth
// no tile has holds one element, 0, once the room has tiles.
TEST_F(TileBuiltinsTest, IdListsAreArraysWithALoneZeroAtAnUnusedDepth) {
    EXPECT_EQ(Ids(TileCall("tile_get_ids")), std::vector<double>{});
    EXPECT_EQ(Ids(TileCall("tile_get_ids_at_depth", {Real(0)})), std::vector<double>{});
    // b is added between the two tiles of depth 0, so the lists below show that tiles keep the
    // order they were added in and that the depth filter skips over b.
    const double a = Add(0, 0, 0), b = Add(0, 0, 1000), c = Add(0, 0, 0);
    EXPECT_EQ(Ids(TileCall("tile_get_ids")), (std::vector<double>{a, b, c}));
    EXPECT_EQ(Ids(TileCall("tile_get_ids_at_depth", {Real(0)})), (std::vector<double>{a, c}));
    EXPECT_EQ(Ids(TileCall("tile_get_ids_at_depth", {Real(1000)})), std::vector<double>{b});
    EXPECT_EQ(Ids(TileCall("tile_get_ids_at_depth", {Real(7)})), std::vector<double>{0});
    // One argument too many: the builtin reports the count and leaves the result undefined instead
    // of answering an array.
    EXPECT_EQ(TileCall("tile_get_ids", {Real(1)}).kind, ScriptValue::Undefined().kind);
    EXPECT_NE(errors_.Take().find("Incorrect argument count"), std::string::npos);
}

}  // namespace
