// The game data loader tests' fixture: a stand-in for the registries, a rich
// image of every chunk, and the load of both passes.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/code/runtime_error.h"
#include "core/vm/vm_buffer.h"
#include "data_image_assets.h"
#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "draw/layers/background.h"
#include "platform/dialog/message_box.h"
#include "render/texture/texture.h"
#include "render/texture/texture_list.h"
#include "runner/events/timeline.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/loader/game_data.h"
#include "runner/loader/options.h"
#include "runner/session/runner_reset.h"
#include "runner/world/object/object.h"
#include "runner/world/script.h"
#include "support/log_capture.h"
#include "support/render/image_fixtures.h"
#include "support/temp_path.h"

namespace gamedatatest {

using namespace dataimage;

// A stand-in for the variable and function registries: ids by name.
struct FakeRegistries {
    // The lambdas in Hooks capture nothing, so all the state they share is static and outlives a
    // test; Reset has to run before each load that checks it.
    static inline std::map<std::string, int32_t> functions;
    static inline std::map<std::string, int32_t> oldVariables;
    static inline std::vector<std::tuple<std::string, int32_t, int32_t>> setNames;
    static inline std::vector<std::pair<std::string, std::vector<std::string>>> localTables;
    // -1 means that the sizing hook has not run since the last Reset.
    static inline int32_t sizedGlobals = -1;
    static inline int32_t sizedInstances = -1;
    static inline int builtinRegistrations = 0;

    static void Reset() {
        // These are the two names RichImage's function list uses. Any other name makes
        // functionFind answer -1.
        functions = {{"show_debug_message", 7}, {"scr_move", 100001}};
        oldVariables.clear();
        setNames.clear();
        localTables.clear();
        sizedGlobals = sizedInstances = -1;
        builtinRegistrations = 0;
    }
    static GameDataRegistries Hooks() {
        GameDataRegistries r;
        r.registerBuiltins = [] { ++builtinRegistrations; };
        r.functionFind = [](const char* name) {
            auto it = functions.find(name);
            return it == functions.end() ? -1 : it->second;
        };
        r.variableFindOrAddName = [](const char* name) {
            auto it = oldVariables.find(name);
            if (it != oldVariables.end()) return it->second;
            // The id is taken before the name is stored, so the first new name gets 100000 and the
            // second 100001; asking again for a known name gives the same id.
            int32_t id = 100000 + static_cast<int32_t>(oldVariables.size());
            oldVariables[name] = id;
            return id;
        };
        r.variableSizeNameTables = [](int32_t g, int32_t i) {
            sizedGlobals = g;
            sizedInstances = i;
        };
        // The call is recorded before the answer is chosen, so a refused name is in setNames too.
        // Scope -6 answers 12 whatever the slot; in any other scope slot 5 gives 100005.
        r.variableSetName = [](const char* name, int32_t scope, int32_t slot) {
            setNames.emplace_back(name, scope, slot);
            if (std::strcmp(name, "missing") == 0) return -1;
            return scope == -6 ? 12 : slot + 100000;
        };
        r.variableAddLocalTable = [](const char* code, int32_t count, const char* const* names) {
            std::vector<std::string> list;
            // A std::string must not be built from a null pointer, so a missing name is stored as
            // a visible marker instead.
            for (int32_t i = 0; i < count; ++i) list.emplace_back(names[i] ? names[i] : "<none>");
            localTables.emplace_back(code ? code : "<none>", list);
        };
        return r;
    }
};

// push.v with an operand (a variable reference), call.i with a function id, ret.
constexpr uint32_t kPushVar = 0xC0500000u;
constexpr uint32_t kCall = 0xD9020000u;
constexpr uint32_t kPopVar = 0x45550000u;

// Returned by value, so a test can change single fields before it builds the image. The order of
// the entries fixes the indices that tests expect, so add new ones at the end of a list.
inline GameImageDesc RichImage() {
    GameImageDesc d;
    d.header.version = 15;
    d.header.debuggerDisabled = 0;
    d.header.configName = "Release";
    d.header.projectName = "Quasivex";
    d.header.displayName = "Quasivex - Orlund";
    d.header.gameId = 4242;
    d.header.lastInstanceId = 100123;
    d.header.lastTileId = 10000456;
    d.header.windowWidth = 1280;
    d.header.windowHeight = 720;
    d.header.flags = kHeaderFlagSteam | 0x0200;
    d.header.steamAppId = 987654;
    d.header.optionBits = 0x1122334455667788ull;
    d.header.roomOrder = {3, 1, 2};
    // The bytes run 0, 7, 14 up to 105, all different, so a copy shifted by even one byte is
    // noticed.
    for (int i = 0; i < 16; ++i) d.header.identity[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7);

    OptionsDesc o;
    o.flags = 0x10 | 0x200 | 0x4 | 0x8000 | 0x400000;
    o.windowColour = 0x123456;
    o.resolution = 3;
    o.constants = {{"VersionMajor", "2b"}, {"VersionMinor", "11"}, {"Difficulty", "hard"}};
    d.options = o;

    // The words are counted from 0 within each entry, and the reference lists below point at them:
    // inserting a word here moves every later position. The tail's 8 is a byte offset, two words
    // of four bytes.
    d.code = {
        {"gml_Object_obj_ship_Step_0", {kPushVar, 0xA0000000u, kPushVar, 0x20000000u, kCall, 0x0, 0x9C000000u}, 3, 1},
        {"gml_Script_scr_move", {kPopVar, 0x0, kCall, 0x0, 0x9D000000u}, 0, 2},
        {"gml_Script_scr_move_tail", {}, 0, 2, 1, 8},  // shares scr_move's body from its third word
    };
    d.globalCount = 4;
    d.instanceCount = 9;
    d.localCount = 2;
    // Each pair is a code index and the word index of an instruction, whose operand is the word
    // after it. For "hp", {0, 0} is the push that opens the first code and {1, 0} the pop that
    // opens the second. "x" has no references at all.
    d.variables = {
        {"hp", -1, 5, {{0, 0}, {1, 0}}},
        {"score", -5, 2, {{0, 2}}},
        {"x", -6, -6, {}},
    };
    // Both pairs land on a kCall word: word 4 of code 0 and word 2 of code 1.
    d.functions = {{"show_debug_message", {{0, 4}, {1, 2}}}, {"scr_move", {}}};
    // The tables stand in another order than the code entries, and the second is empty.
    d.localTables = {{"gml_Script_scr_move", {"dx", "dy"}}, {"gml_Object_obj_ship_Step_0", {}}};
    // The number is an index into d.code, not the script's own: script 0 uses code 1, since code 0
    // is an object's event.
    d.scripts = {{"scr_move", 1}, {"scr_move_tail", 2}};
    d.listChunks = {{"TPAG", {}}};
    dataimage::SpriteDesc spriteShip;
    spriteShip.name = "spr_ship";
    dataimage::SpriteDesc spriteAlien;
    spriteAlien.name = "spr_alien";
    // The empty slot in the middle keeps its index, so spr_alien is sprite 2 and not 1.
    d.customChunks.push_back(dataimage::SpriteChunk({spriteShip, std::nullopt, spriteAlien}));
    BackgroundDesc sky;
    sky.name = "bg_sky";
    d.customChunks.push_back(BackgroundChunk({sky}, nullptr));
    ObjectDesc ship;
    ship.name = "obj_ship";
    // The chunk is laid out here for version 15; changing header.version afterwards does not lay
    // it out again.
    d.customChunks.push_back(ObjectChunk({ship}, d.header.version));
    RoomDesc title;
    title.name = "rm_title";
    RoomDesc stage;
    stage.name = "rm_stage";
    d.customChunks.push_back(RoomChunk({title, stage}));
    d.extraTexts = {"Hello, world"};
    return d;
}

inline uint32_t WordAt(const std::vector<uint8_t>& image, uint32_t offset) { return ReadU32(image, offset); }

class GameDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageBox_SetHeadless(true);
        FakeRegistries::Reset();
        // The hooks look into the static maps at each call, so a test may still add names before
        // it loads.
        GameData_SetRegistries(FakeRegistries::Hooks());
    }
    void TearDown() override {
        GameData_Free();
        Object_Free();
        Script_Free();
        TimeLine_Free();
        Runner_FreeModules();  // the rooms, sprites and paths read too
        GameData_SetRegistries(GameData_DefaultRegistries());
        Error_ResetRun();  // an unresolvable name reports a fatal error
    }

    // Runs the passes in their needed order and stops at the first refusal. The image is not const
    // because the loader patches the bytecode inside it.
    bool LoadBoth(std::vector<uint8_t>& image) {
        return Code_Load(image.data(), static_cast<uint32_t>(image.size())) &&
               GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size()));
    }

    // The image offset of word `word` of code `index`.
    static uint32_t CodeWordOffset(int32_t index, int32_t word) {
        GameCodeRecord record;
        EXPECT_TRUE(GameData_GetCodeRecord(index, &record));
        // The pointer difference is the offset of the code's first word in bytes, so word 3 lies
        // 12 bytes further on.
        return static_cast<uint32_t>(record.bytecode - GameData_Image()) + static_cast<uint32_t>(word) * 4;
    }
};

}  // namespace gamedatatest
