// Steam as the program sees it: a game printing steam_initialised,
// steam_get_persona_name and steam_stats_ready in its Create event, run for three
// frames. With app id 0 Steam stays off and logs nothing; with an app id the
// program, copied to a folder of its own beside the Steam test double (as
// "libsteam_api.so"), starts Steam and writes "steam_appid.txt" there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "program_fixture.h"
#include "qasm_snippets.h"
#include "sample_game.h"

namespace fs = std::filesystem;

namespace steam_program_tests {

using program_test::ReadFile;

// Shows the answer of builtin K, called without arguments.
std::string ShowCall(int function) { return "call.i " + std::to_string(function) + "(0)\ncall.i 1(1)\npopz.v\n"; }

std::vector<uint8_t> SteamGame(uint32_t appId) {
    const qasm::SampleGameCode parts = qasm::AssembleGameCode(
        {{"gml_Object_obj_steam_Create_0",
          ShowCall(2) + qasm::ShowText("[") + ShowCall(3) + qasm::ShowText("]") + ShowCall(4)}},
        {"", "show_debug_message", "steam_initialised", "steam_get_persona_name", "steam_stats_ready"}, {""});
    dataimage::GameImageDesc d = qasm::LinkedImage(parts);
    d.header.version = 15;
    d.header.projectName = "SteamGame";
    d.header.displayName = "Steam game";
    d.header.steamAppId = appId;
    d.header.roomOrder = {0};
    d.options = dataimage::OptionsDesc{};
    d.instanceCount = 0;
    dataimage::ObjectDesc object;
    object.name = "obj_steam";
    object.events[0] = {{0, 0}};
    d.customChunks.push_back(dataimage::ObjectChunk({object}, d.header.version));
    dataimage::RoomDesc room;
    room.name = "rm_steam";
    room.speed = 30;
    room.instances = {{0, 0, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return dataimage::BuildGameImage(d);
}

class SteamProgramTest : public program_test::ProgramTest {
protected:
    // Runs the program at `program` on the game for three frames; answers its
    // standard output, the "-output" file in `output`.
    std::string Run(const fs::path& program, uint32_t appId, std::string* output) {
        Write("steam.win", SteamGame(appId));
        program_test::ChildLaunch launch = VelmorLaunch({"-game", "steam.win", "-frames", "3", "-virtualclock"});
        launch.command[0] = program.string();
        launch.unsetEnv.push_back("VELMOR_STEAM_API");
        launch.err = launch.out;
        program_test::ProgramChild child;
        child.Start(launch);
        EXPECT_EQ(child.Wait(std::chrono::minutes(15)).status, 0);
        *output = ReadFile(folder_ / "output.txt");
        return ReadFile(folder_ / "out.txt");
    }
};

TEST_F(SteamProgramTest, AppIdZeroLeavesSteamOff) {
    std::string output;
    const std::string out = Run(VELMOR_PROGRAM, 0, &output);
    EXPECT_EQ(output, "0\n[\n\n]\n-1\n") << out;  // the name is the empty text
    for (const char* line : {"Steam_Init\n", "Steam_Shutdown\n", "steamfile:", "SteamInit failed"})
        EXPECT_EQ(out.find(line), std::string::npos) << line;
}

TEST_F(SteamProgramTest, AnAppIdStartsSteamFromTheProgramsFolder) {
    const fs::path program = folder_ / "velmor";
    fs::copy_file(VELMOR_PROGRAM, program);
    fs::copy_file(VELMOR_STEAM_DOUBLE, folder_ / "libsteam_api.so");
    std::string output;
    const std::string out = Run(program, 12345, &output);
    EXPECT_EQ(output.substr(0, 2), "1\n") << out;
    EXPECT_EQ(ReadFile(folder_ / "steam_appid.txt"), "12345");
    EXPECT_NE(out.find("Steam_Init\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Steam_Shutdown\n"), std::string::npos) << out;
}

}  // namespace steam_program_tests
