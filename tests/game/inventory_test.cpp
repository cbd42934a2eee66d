// The game's asset inventory: the indexes the game's code relies on, the routine
// table, the sprite fonts, the events' names, and the checker's refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "game_assets.h"
#include "game_inventory.h"
#include "game_tables.h"
#include "loaded_inventory.h"

namespace inventory_tests {

using namespace gameinv;
using loaded_inventory::Joined;

// Holds the constants in the `game` namespace and the inventory loaded from VELMOR_GAME_INVENTORY
// to the numbers and names written here, and to each other. Tests that need the inventory call
// LoadGame, which reads the file again and returns a separate copy, so a test may damage its copy
// without touching another's. Inventory_Check turns a copy into lines of problems, and Joined
// makes them one string: empty means nothing was found, otherwise the tests search it for the
// wording they expect. A load that fails is recorded without stopping the test, so later failures
// may only follow from that one.
Inventory LoadGame() {
    Inventory inv;
    std::string error;
    EXPECT_TRUE(Inventory_Load(VELMOR_GAME_INVENTORY, inv, error)) << error;
    return inv;
}

// Searches in list order and returns a pointer into inv.objects itself, so edits through it change
// the inventory, and adding or removing objects can leave it dangling. It is null when no object
// has the name; the broken-inventory cases dereference it directly, so the names they pass must
// exist.
Object* FindObject(Inventory& inv, const std::string& name) {
    for (Object& o : inv.objects)
        if (o.name == name) return &o;
    return nullptr;
}

// The expected numbers are written out by hand on purpose: comparing the constants with the
// inventory would still agree after both had shifted. An asset inserted ahead of a listed one
// moves its index and fails here by name.
TEST(GameInventory, HeaderKeepsTheIndexesTheGameStates) {
    struct Case {
        const char* name;
        int value, expected;
    } cases[] = {
        {"snd::bgm_title", game::snd::bgm_title, 133},
        {"snd::bgm_intro", game::snd::bgm_intro, 146},
        {"snd::vfx_radio_ending_a_1", game::snd::vfx_radio_ending_a_1, 6},
        {"snd::vfx_radio_mission_end_12", game::snd::vfx_radio_mission_end_12, 74},
        {"snd::vfx_gs_mission_accomplished", game::snd::vfx_gs_mission_accomplished, 2},
        {"snd::vfx_gs_mission_failed", game::snd::vfx_gs_mission_failed, 3},
        {"rm::initialize", game::rm::initialize, 0},
        {"rm::title", game::rm::title, 3},
        {"rm::stats", game::rm::stats, 10},
        {"obj::manager_audio", game::obj::manager_audio, 113},
        {"obj::manager_game", game::obj::manager_game, 112},
        {"obj::player", game::obj::player, 61},
        {"obj::stats_controller", game::obj::stats_controller, 152},
        {"spr::ship_1", game::spr::ship_1, 201},
        {"spr::ship_4", game::spr::ship_4, 210},
        {"spr::ship_10_hit", game::spr::ship_10_hit, 230},
        {"spr::mission_button_start", game::spr::mission_button_start, 290},
        {"bck::bck_1_bottom_l", game::bck::bck_1_bottom_l, 0},
        {"bck::bck_4_bottom_l", game::bck::bck_4_bottom_l, 54},
        {"bck::bck_3_middle_r_b_2", game::bck::bck_3_middle_r_b_2, 50},
        {"bck::bck_6_top_b", game::bck::bck_6_top_b, 107},
        {"shd::qra", game::shd::qra, 0},
    };
    // EXPECT rather than ASSERT, so one run reports each index that moved.
    for (const Case& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
    // The counts are one past the highest index in the table above: 146 for bgm_intro gives 147,
    // and 10 for stats gives 11 rooms.
    EXPECT_EQ(game::snd::COUNT, 147);
    EXPECT_EQ(game::rm::COUNT, 11);
}

TEST(GameInventory, TheGameInventoryIsSoundAndListsEveryRoutine) {
    Inventory inv = LoadGame();
    EXPECT_EQ(Joined(Inventory_Check(inv)), "");
    // Both sizes are asserted before the loop because it indexes the two lists together; a shorter
    // inventory would otherwise be read past its end.
    ASSERT_EQ(game::ROUTINE_COUNT, 530);
    ASSERT_EQ(inv.routines.size(), 530u);
    // Compared position by position, so a routine that only changed its place in the table fails
    // too.
    for (int i = 0; i < game::ROUTINE_COUNT; ++i) EXPECT_EQ(inv.routines[i], game::ROUTINE_NAMES[i]);
    // The names the game's data binds: an event's collision names its object by index.
    auto has = [&](const std::string& r) {
        return std::find(inv.routines.begin(), inv.routines.end(), r) != inv.routines.end();
    };
    // The 61 in these names is the index the header test expects for obj::player, so
    // obj_alien_Collision_61 is the alien's event for meeting the player. Moving the player among
    // the objects therefore affects routine names as well as the constant.
    for (const char* r : {"qsl_Script_scr_audio_bgm_play", "qsl_Object_obj_manager_game_Draw_77",
                          "qsl_Object_obj_manager_game_Other_72", "qsl_Object_obj_alien_Collision_61",
                          "qsl_Object_obj_alien_Collision_63", "qsl_Object_obj_alien_Collision_65",
                          "qsl_Object_obj_misc_laser_beam_Collision_55", "qsl_Object_obj_item_gem_Collision_61",
                          "qsl_Object_obj_bullet_Other_40", "qsl_Object_obj_afx_Other_7"})
        EXPECT_TRUE(has(r)) << r;
    // Rooms 0 to 10 in the room order, starting in rm_initialize.
    ASSERT_EQ(inv.game.roomOrder.size(), 11u);
    // The size assertion just above makes index 10 safe to read and the last in the order; it is
    // also the value of game::rm::stats.
    EXPECT_EQ(inv.game.firstRoom, "rm_initialize");
    EXPECT_EQ(inv.game.roomOrder[10], "rm_stats");
}

TEST(GameInventory, VariableSlotsHoldEveryNamedVariable) {
    EXPECT_EQ(game::GLOBAL_SLOT_COUNT, 68);
    EXPECT_EQ(game::INSTANCE_SLOT_COUNT, 322);
    // Every global slot is named; the instance slots the game's routines reach only
    // through names of their own are fewer than the slots the compiled game reserves.
    EXPECT_EQ(game::GLOBAL_COUNT, game::GLOBAL_SLOT_COUNT);
    EXPECT_LE(game::INSTANCE_VARIABLE_COUNT, game::INSTANCE_SLOT_COUNT)
        << game::INSTANCE_SLOT_COUNT - game::INSTANCE_VARIABLE_COUNT << " instance slots carry no name";
    // A name's position in GLOBAL_NAMES stands for its slot, so a global inserted before ship_id
    // would move it from 57 and fail here.
    EXPECT_STREQ(game::GLOBAL_NAMES[57], "ship_id");
    // A builtin's callers are routines of the table.
    for (const game::BuiltinUse& b : game::BUILTINS) {
        // The caller list ends with a null pointer, so a null first entry means a builtin listed
        // with no caller at all, which is refused.
        ASSERT_NE(b.callers[0], nullptr) << b.name;
        for (const char* const* c = b.callers; *c != nullptr; ++c) {
            bool listed = false;
            // One side is made a std::string so that the text is compared; two const char pointers
            // would compare addresses.
            for (const char* r : game::ROUTINE_NAMES) listed = listed || std::string(r) == *c;
            EXPECT_TRUE(listed) << b.name << " called by " << *c;
        }
    }
}

TEST(GameInventory, SpriteFontFramesMatchTheirMaps) {
    const game::SpriteFont* titleB = nullptr;
    for (const game::SpriteFont& f : game::SPRITE_FONTS)
        if (std::string(f.global) == "bmf_menu_title_b") titleB = &f;
    ASSERT_NE(titleB, nullptr);
    EXPECT_EQ(titleB->sprite, game::spr::font_menu_title_b);
    // 26 letters, 10 digits, 6 accented capitals, the two exclamation marks and the final space
    // make 45 characters. The count is of characters, not bytes: seven of them take two bytes in
    // UTF-8, so the string is 52 bytes long.
    EXPECT_STREQ(titleB->map, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ÑÁÉÍÓÚ¡! ");
    EXPECT_EQ(titleB->characters, 45);
    EXPECT_EQ(game::SPRITE_FONT_COUNT, 10);

    Inventory inv = LoadGame();
    const Sprite* sprite = Inventory_FindSprite(inv, "spr_font_menu_title_b");
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->frames, 45);
    // Takes one frame away in this test's own copy and leaves the map alone, so the check must see
    // 44 frames against 45 characters.
    for (Sprite& s : inv.sprites)
        if (s.name == "spr_font_menu_title_b") s.frames = 44;
    std::string problems = Joined(Inventory_Check(inv));
    EXPECT_NE(problems.find("spr_font_menu_title_b: 44 frames for a map of 45 characters"), std::string::npos)
        << problems;
}

// The texts the screens draw, each in the font it is drawn in: every character is in
// that font's map (a character outside it would be drawn as nothing). "#" is a line
// break of the text drawing, never drawn.
TEST(GameInventory, TheScreensTextsAreInTheirFontsMaps) {
    // The radio font has to carry both apostrophes: the curly U+2019 in one of its texts and the
    // straight one in another.
    const struct {
        const char* font;
        const char* text;
    } texts[] = {
        {"bmf_radio_message",
         "SHOOT ALIENS TO OPEN A PATH. WHEN AN ALIEN EXPLODES, IT TURNS INTO A GEM AND ITS SURROUNDING NEIGHBOURS ARE "
         "CRYSTALLIZED. YOU CANNOT DESTROY OR PASS THROUGH CRYSTALLIZED ALIENS."},
        {"bmf_radio_message",
         "ALIEN EXPLOSIONS SPREAD IF SURROUNDING ALIENS HAVE THE SAME COLOR. THE LAST EXPLOSIONS OF A CHAIN WILL "
         "CRYSTALLIZE SURROUNDING ALIENS PLACED ON THE X AND Y AXIS."},
        {"bmf_radio_message",
         "ALL ITEMS COLLECTED DURING A MISSION ARE STORED, EVEN IF YOU FAIL. WHEN HIT, NORMAL ALIENS TURN INTO GEMS. "
         "COLLECT THEM TO BUY NEW SPACESHIPS."},
        {"bmf_radio_message",
         "THERE ARE THREE SPECIAL ALIENS IN EACH STAGE THAT TURN INTO UPGRADE POINTS. USE THEM TO BOOST YOUR "
         "SHIPS\u2019 STATS. THERE ARE 18 UPGRADE POINTS IN TOTAL, USE THEM WISELY."},
        {"bmf_radio_message",
         "FINALLY, THERE ARE THREE BLACK ALIENS IN EACH STAGE THAT TURN INTO GREEN EMERALDS. GET THEM ALL BACK!"},
        {"bmf_radio_message", "NEW GAME CONTINUE BOSS RUSH STATS OPTIONS EXIT"},
        {"bmf_radio_message", "OLD DATA WILL BE DELETED, ARE YOU SURE?"},
        {"bmf_radio_message", "DO YOU WANT TO BOOST THIS SHIP'S DEFENSE? ATTACK? MOBILITY?"},
        {"bmf_radio_message", "GEMS COLLECTED GREEN EMERALDS 12 / 18 BOSS RUSH 1:05 COMPLETED"},
        {"bmf_results_score", "YES NO FAIL 10:05 IX-70"},
        {"bmf_menu_title", "HOW TO PLAY"},
        {"bmf_game_state", "MISSION START#FINAL MISSION#MISSION#ACCOMPLISHED#MISSION FAILED"},
        {"bmf_options_letters",
         "MUSIC SOUND PILOT'S VOICE FULL SCREEN FIT TO SCREEN SMOOTH GRAPHICS KEYBOARD SCHEME GAMEPAD SCHEME"},
        {"bmf_ingame_score", "0:00"},
        {"bmf_ingame_score", "10:05"},
        {"bmf_ingame_score", "120"},
    };
    // The code points of a UTF-8 text.
    const auto points = [](const std::string& t) {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < t.size();) {
            const auto b = static_cast<unsigned char>(t[i]);
            // The lead byte tells how many bytes follow: none below 0x80, one below 0xE0, two
            // below 0xF0, otherwise three. The text is taken to be well-formed UTF-8; nothing here
            // rejects a stray byte.
            const int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
            // The mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or
            // three following bytes.
            uint32_t cp = extra == 0 ? b : b & (0x3Fu >> extra);
            // Each following byte adds six bits. For U+2019, bytes E2 80 99, the value goes 0x2,
            // 0x80, 0x2019. The size test stops a text cut short from being read past its end.
            for (int k = 1; k <= extra && i + k < t.size(); ++k) cp = cp << 6 | (t[i + k] & 0x3Fu);
            out.push_back(cp);
            i += static_cast<size_t>(extra) + 1;
        }
        return out;
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t.text);
        const game::SpriteFont* font = nullptr;
        for (const game::SpriteFont& f : game::SPRITE_FONTS)
            if (std::string(f.global) == t.font) font = &f;
        // Stops at a font name missing from SPRITE_FONTS, since the map is read through this
        // pointer next.
        ASSERT_NE(font, nullptr) << t.font;
        // Both sides are compared as code points; byte by byte, a missing accented letter could
        // pass because its bytes occur in other characters.
        const std::vector<uint32_t> map = points(font->map);
        for (uint32_t c : points(t.text)) {
            if (c == '#') continue;
            EXPECT_TRUE(std::find(map.begin(), map.end(), c) != map.end()) << t.font << " has no U+" << std::hex << c;
        }
    }
}

// Each case makes one change to an inventory that otherwise passes the check, so the expected line
// can be put down to that change.
TEST(GameInventory, CheckerRefusesBrokenInventoriesNamingTheAsset) {
    struct Case {
        const char* what;
        // Edits the copy in place. For example, setting obj_manager_game's index from 112 to 113
        // makes the check complain about obj_manager_audio, which already holds 113.
        std::function<void(Inventory&)> breakIt;
        const char* expected;  // a line of the check's answer
    } cases[] = {
        {"two assets of one name", [](Inventory& inv) { inv.sounds[140].name = "snd_bgm_title"; },
         "sound snd_bgm_title: the name is already a sound's"},
        {"a sound that shares a sprite's name", [](Inventory& inv) { inv.sounds[140].name = "spr_ship_1"; },
         "sound spr_ship_1: the name is already a sprite's"},
        {"index 113 given twice", [](Inventory& inv) { FindObject(inv, "obj_manager_game")->index = 113; },
         "object obj_manager_audio: index 113 is already obj_manager_game's"},
        {"a collision naming no object",
         [](Inventory& inv) { FindObject(inv, "obj_alien")->events.push_back("Collision_999"); },
         "object obj_alien: Collision_999 names no object"},
        {"an event whose routine is not listed",
         [](Inventory& inv) { FindObject(inv, "obj_manager_audio")->events.push_back("Alarm_5"); },
         "object obj_manager_audio: qsl_Object_obj_manager_audio_Alarm_5 is not in the routine list"},
        {"a routine nothing defines", [](Inventory& inv) { inv.routines.push_back("qsl_Script_scr_nowhere"); },
         "routine qsl_Script_scr_nowhere belongs to no script or event"},
        {"a builtin called by no routine of the table",
         [](Inventory& inv) { inv.builtins[0].callers = {"qsl_Script_scr_nowhere"}; },
         "caller qsl_Script_scr_nowhere is no routine"},
        {"more instance variables than slots", [](Inventory& inv) { inv.instanceSlotCount = 10; },
         "instance variables for 10 instance slots"},
        {"a save key of the wrong length", [](Inventory& inv) { inv.game.saveKey = "short"; },
         "game: the save key is not 25 letters and digits"},
        {"a room placing no object",
         [](Inventory& inv) {
             // Entry 3 of the rooms is rm_title, matching game::rm::title, which is why the
             // expected line names that room.
             inv.rooms[3].instances.push_back({"obj_nothing", 0, 0});
         },
         "room rm_title: obj_nothing is no object"},
    };
    for (const Case& c : cases) {
        // Loaded anew for each case, so that one case's damage does not carry into the next.
        Inventory inv = LoadGame();
        c.breakIt(inv);
        std::string problems = Joined(Inventory_Check(inv));
        // Searched for rather than compared whole, because one change may bring further complaints
        // besides the expected one.
        EXPECT_NE(problems.find(c.expected), std::string::npos) << c.what << ":\n" << problems;
    }
}

TEST(GameInventory, ParseRefusesWrongTypesWithTheirPlace) {
    Inventory inv;
    std::string error;
    EXPECT_FALSE(Inventory_Parse("{\"sprites\": [{\"name\": \"spr_a\", \"frames\": \"two\"}]}", inv, error));
    // The whole message is compared because the place matters: list name, position counted from 0,
    // then field.
    EXPECT_EQ(error, "sprites[0].frames: wrong type");
    EXPECT_FALSE(Inventory_Parse("{\"rooms\": [", inv, error));
    // Only a fixed part is looked for, leaving the rest of the message free to change.
    EXPECT_NE(error.find("not JSON"), std::string::npos);
}

// The names routines define events with (QSL_EVENT): the kinds with a name of their
// own, the numbered ones by their number within their range, a collision by the
// other object, and a number with no name as it is.
TEST(GameInventory, EventsAreNamedForWhatTheyAre) {
    // The numbered kinds count from the start of their range: Other_10 is UserEvent_0 and Other_25
    // is UserEvent_15, Other_40 is OutsideView_0 and Other_47 is OutsideView_7. Other_58 lies
    // outside the BoundaryView names that begin at 50 and comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"Create_0", "Create"},         {"Step_0", "Step"},
        {"Step_1", "BeginStep"},        {"Step_2", "EndStep"},
        {"Alarm_3", "Alarm_3"},         {"Draw_0", "Draw"},
        {"Draw_64", "DrawGUI"},         {"Draw_77", "PostDraw"},
        {"Other_0", "OutsideRoom"},     {"Other_7", "AnimationEnd"},
        {"Other_10", "UserEvent_0"},    {"Other_25", "UserEvent_15"},
        {"Other_40", "OutsideView_0"},  {"Other_47", "OutsideView_7"},
        {"Other_50", "BoundaryView_0"}, {"Other_72", "AsyncSaveLoad"},
        {"Other_75", "AsyncSystem"},    {"Other_58", "Other_58"},
        {"Keyboard_65", "Keyboard_65"}, {"Collision_obj_player", "Collision_obj_player"},
    };
    for (const auto& [event, key] : cases) EXPECT_EQ(Inventory_EventKey(event), key) << event;
}

}  // namespace inventory_tests
