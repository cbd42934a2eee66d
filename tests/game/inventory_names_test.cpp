// The inventory's corrected names and sprites: the instance variables the routines
// name have slots the link binds, no variable carries a builtin's name, the builtins
// the save and options scripts call are listed with their callers, and the eight ray
// sprites are read back from the image with their sizes, frames, origins and art.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/sound.h"
#include "core/code/code.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_table.h"
#include "core/registry/variable_access.h"
#include "core/static_tables.h"
#include "core/timing.h"
#include "draw/sprite/sprite.h"
#include "game_image_art.h"
#include "game_inventory.h"
#include "loaded_inventory.h"
#include "platform/dialog/message_box.h"
#include "platform/time/clock.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/window/graphics_window.h"
#include "runner/builtin_families.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/loader/game_data.h"
#include "runner/run_state.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/runner_reset.h"
#include "runner/variables/builtin_variables.h"
#include "runner_setup.h"
#include "support/log_capture.h"
#include "support/render/real_device.h"

namespace inventory_names_tests {

using loaded_inventory::Joined;
using loaded_inventory::TheInventory;

std::vector<std::string> AddedInstanceVariables() {
    std::vector<std::string> names = {
        "posX",         "posY",         "separationY", "first_play", "stage_2_time", "stage_3_time",
        "stage_4_time", "stage_5_time", "emeralds",    "total_gems", "vfx_id",       "vfx_sound",
        "bg_hspeed",    "bg_vspeed",    "bg_index",    "bg_state",   "bg_speed",     "bg_speed_default",
        "bg_speed_inc", "bg_speed_new", "bg_stars",    "bg_top",     "bg_top_b"};
    for (const char* layer : {"bg_middle_l", "bg_middle_r", "bg_bottom_l", "bg_bottom_r"}) {
        names.push_back(layer);
        for (int b = 1; b <= 3; ++b) names.push_back(std::string(layer) + "_b_" + std::to_string(b));
    }
    for (const char* name :
         {"spr_idle", "spr_idle_hit", "spr_attack", "spr_die_part_1", "spr_die_part_2", "damage_locked"})
        names.push_back(name);
    return names;
}

TEST(InventoryNames, EachAddedInstanceVariableHasASlotTheLinkBinds) {
    const std::vector<std::string> added = AddedInstanceVariables();
    ASSERT_EQ(added.size(), 45u);
    const std::vector<std::string>& listed = TheInventory().instanceVariables;
    // Every named instance variable has a slot of its own (routines still to be
    // written add names; the slot count is the game's).
    EXPECT_LE(listed.size(), static_cast<size_t>(TheInventory().instanceSlotCount));
    EXPECT_EQ(TheInventory().instanceSlotCount, 322);

    CompiledGameLink link;
    GetCompiledGameLink(&link);
    ASSERT_NE(link.variableRefs, nullptr);
    for (const std::string& name : added) {
        SCOPED_TRACE(name);
        const auto at = std::find(listed.begin(), listed.end(), name);
        ASSERT_NE(at, listed.end());
        const int32_t slot = VARIABLE_ID_SLOT_BASE + static_cast<int32_t>(at - listed.begin());
        // The link binds the name to its slot (a global of the same name, total_gems,
        // has a reference of its own at the global's slot).
        bool bound = false;
        for (CompiledVariableRef* const* ref = link.variableRefs; *ref != nullptr; ++ref)
            bound = bound || (name == (*ref)->name && (*ref)->slot == slot);
        EXPECT_TRUE(bound);
    }
}

TEST(InventoryNames, NoVariableCarriesABuiltinsName) {
    gameinv::Inventory inv = TheInventory();
    EXPECT_EQ(Joined(gameinv::Inventory_Check(inv)), "");
    for (const std::string& v : inv.instanceVariables) EXPECT_NE(v.rfind("surface_", 0), 0u) << v;
    // The checker refuses a builtin listed as a variable, naming it.
    inv.instanceVariables.push_back("surface_resize");
    inv.globals.push_back("surface_exists");
    ++inv.globalSlotCount;
    const std::string problems = Joined(gameinv::Inventory_Check(inv));
    EXPECT_NE(problems.find("instance variable surface_resize has the name of a builtin"), std::string::npos)
        << problems;
    EXPECT_NE(problems.find("global surface_exists has the name of a builtin"), std::string::npos) << problems;
}

TEST(InventoryNames, TheFileRenameAndSpriteDeleteBuiltinsListTheirCallers) {
    struct Row {
        const char* builtin;
        std::vector<std::string> callers;
    } rows[] = {
        {"file_rename",
         {"qsl_Script_ini_close_protect", "qsl_Script_scr_data_save", "qsl_Script_scr_steam_cloud_get_file"}},
        {"sprite_delete", {"qsl_Script_scr_options_close"}},
    };
    for (const Row& row : rows) {
        const auto it = std::find_if(TheInventory().builtins.begin(), TheInventory().builtins.end(),
                                     [&](const gameinv::Builtin& b) { return b.name == row.builtin; });
        ASSERT_NE(it, TheInventory().builtins.end()) << row.builtin;
        EXPECT_EQ(it->callers, row.callers) << row.builtin;
    }
}

// data.win read by the runner with the program's link, on the offscreen device.
class RaySprites : public ::testing::Test {
protected:
    void SetUp() override {
        Clock_SetSource(&clock_);
        Timing_Init();
        ASSERT_TRUE(PrepareRunnerForGame());
        ResetRunState();
        const std::string path = (std::filesystem::path(VELMOR_GAME_DATA_DIR) / "data.win").string();
        LogCapture log;
        const bool loaded = ReadGameImage(path) && PrepareAssets();
        ASSERT_TRUE(loaded) << GameData_LastError() << "\n" << log.Text();
    }
    void TearDown() override {
        EndGame();
        ReleaseLoadedGame();
    }

    VirtualClock clock_;
};

// The back buffer's pixels (0xBBGGRR) after frame `frame` of `sprite` is drawn alone
// at (100, 100) on black: the 60 x 40 pixels around that point, the rest left black.
std::vector<uint32_t> DrawnAlone(int32_t sprite, int32_t frame) {
    EXPECT_TRUE(Graphics_BeginFrame());
    Graphics_SetViewport(0, 0, 400, 240);
    Graphics_SetViewArea(0, 0, 400, 240, 0);
    Graphics_SetInterpolation(false);
    Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
    Sprite_Data(sprite)->DrawSimple(frame, 100, 100);
    Graphics_Flush();
    std::vector<uint32_t> pixels(400 * 240);
    for (int32_t y = 80; y < 120; ++y)
        for (int32_t x = 70; x < 130; ++x) pixels[y * 400 + x] = Graphics_GetPixel(x, y) & 0xFFFFFFu;
    Graphics_EndFrame(false);
    return pixels;
}

uint32_t Bgr(uint32_t argb) { return ((argb >> 16) & 0xFF) | (argb & 0xFF00u) | (argb & 0xFF) << 16; }

TEST_F(RaySprites, HeadsAndBodiesHaveTheirSizesFramesOriginsAndArt) {
    struct Row {
        const char* name;
        int32_t frames, width, height, xOrigin, yOrigin;
    } rows[] = {
        {"spr_misc_green_ray_head_start", 7, 36, 16, 18, 6}, {"spr_misc_purple_ray_head_start", 7, 36, 16, 18, 6},
        {"spr_misc_green_ray_head_loop", 2, 36, 16, 18, 6},  {"spr_misc_purple_ray_head_loop", 2, 36, 16, 18, 6},
        {"spr_misc_green_ray_body_start", 7, 36, 2, 18, 2},  {"spr_misc_green_ray_body_loop", 2, 36, 2, 18, 2},
        {"spr_misc_purple_ray_body_start", 7, 36, 2, 18, 0}, {"spr_misc_purple_ray_body_loop", 2, 36, 2, 18, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const int32_t index = Sprite_Find(r.name);
        ASSERT_GE(index, 0);
        const CSprite* s = Sprite_Data(index);
        EXPECT_EQ(s->frameCount, r.frames);
        EXPECT_EQ(s->width, r.width);
        EXPECT_EQ(s->height, r.height);
        EXPECT_EQ(s->xOrigin, r.xOrigin);
        EXPECT_EQ(s->yOrigin, r.yOrigin);
    }

    // A body frame covers 36 x 2 pixels: the green one above its origin, the purple
    // one below; both rows are the frame's fill between bordered ends.
    struct Body {
        const char* name;
        int32_t frame, top;  // the first row it covers when drawn at (100, 100)
    } bodies[] = {{"spr_misc_green_ray_body_start", 6, 98}, {"spr_misc_purple_ray_body_loop", 1, 100}};
    for (const Body& b : bodies) {
        SCOPED_TRACE(b.name);
        const std::vector<uint32_t> px = DrawnAlone(Sprite_Find(b.name), b.frame);
        const uint32_t fill = Bgr(gameimage::Art_FillColour(b.name, b.frame));
        const uint32_t border = Bgr(gameimage::Art_BorderColour(b.name, b.frame));
        int32_t covered = 0, minX = 400, maxX = -1, minY = 240, maxY = -1;
        for (int32_t y = 0; y < 240; ++y)
            for (int32_t x = 0; x < 400; ++x) {
                if (px[y * 400 + x] == 0) continue;
                ++covered;
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
        EXPECT_EQ(covered, 72);
        EXPECT_EQ(minX, 82);
        EXPECT_EQ(maxX, 117);
        EXPECT_EQ(minY, b.top);
        EXPECT_EQ(maxY, b.top + 1);
        for (int32_t row = b.top; row <= b.top + 1; ++row) {
            EXPECT_EQ(px[row * 400 + 82], border) << row;
            EXPECT_EQ(px[row * 400 + 100], fill) << row;
            EXPECT_EQ(px[row * 400 + 117], border) << row;
        }
    }
    // A head frame is 36 wide around its origin, filled in the middle.
    const std::vector<uint32_t> head = DrawnAlone(Sprite_Find("spr_misc_purple_ray_head_start"), 3);
    EXPECT_EQ(head[100 * 400 + 100], Bgr(gameimage::Art_FillColour("spr_misc_purple_ray_head_start", 3)));
    EXPECT_NE(head[100 * 400 + 82], 0u);
    EXPECT_NE(head[100 * 400 + 117], 0u);
    EXPECT_EQ(head[100 * 400 + 81], 0u);
    EXPECT_EQ(head[100 * 400 + 118], 0u);
}

}  // namespace inventory_names_tests
