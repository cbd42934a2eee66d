// What a user reads first: for each command line, the line that tells what
// happened. Help lists the switches, an unknown switch is named (with the switch
// it resembles), a damaged image of a game with no name yet is refused without an
// empty title before the message, an unknown function is reported in the event
// whose code calls it, and a run too short to measure its frame rate says so.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "program_fixture.h"
#include "qasm_snippets.h"
#include "sample_game.h"

namespace first_lines_tests {

namespace fs = std::filesystem;
using program_test::ProgramRun;
using program_test::ProgramTest;

// A game whose Draw event calls a function the runner does not have.
dataimage::GameImageDesc UnknownFunctionGame() {
    const qasm::SampleGameCode parts =
        qasm::AssembleGameCode({{"gml_Object_obj_drawer_Create_0", qasm::ShowText("created")},
                                {"gml_Object_obj_drawer_Draw_0", "call.i 2(0)\npopz.v\n"}},
                               {"", "show_debug_message", "no_such_function"}, {""});
    dataimage::GameImageDesc d = qasm::LinkedImage(parts);
    d.header.version = 15;
    d.header.projectName = "Unknown";
    d.header.roomOrder = {0};
    d.header.lastInstanceId = 100001;
    d.options = dataimage::OptionsDesc{};
    d.instanceCount = 0;
    dataimage::ObjectDesc drawer;
    drawer.name = "obj_drawer";
    drawer.events[0] = {{0, 0}};
    drawer.events[8] = {{0, 1}};
    d.customChunks.push_back(dataimage::ObjectChunk({drawer}, d.header.version));
    dataimage::RoomDesc room;
    room.name = "rm_draw";
    room.instances = {{0, 0, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return d;
}

// The line after the first line equal to `after` ("" : the first line), or "<none>".
std::string LineAfter(const std::string& text, const std::string& after) {
    std::istringstream lines(text);
    std::string line;
    bool found = after.empty();
    while (std::getline(lines, line)) {
        if (found) return line;
        found = line == after;
    }
    return "<none>";
}

TEST_F(ProgramTest, EachCommandLineFirstSaysWhatHappened) {
    Write("sample.win", dataimage::BuildGameImage(qasm::SampleGame()));
    dataimage::GameImageDesc nameless = qasm::SampleGame();
    nameless.header.projectName.clear();
    nameless.header.displayName.clear();
    std::vector<uint8_t> damaged = dataimage::BuildGameImage(nameless);
    damaged.resize(damaged.size() - 3);
    Write("nameless.win", damaged);
    Write("unknown.win", dataimage::BuildGameImage(UnknownFunctionGame()));

    struct Case {
        std::vector<std::string> args;
        int status;
        bool onStandardError;
        std::string after;  // the line the expected one follows ("": it is the first)
        std::string line;   // the expected line, or its beginning when it ends in "..."
    };
    const Case cases[] = {
        {{"-h"}, 0, false, "", "usage: velmor [-game FILE] [switch ...]"},
        {{"-game", "sample.win", "--frames", "5", "-frames", "2", "-virtualclock"},
         0,
         true,
         "",
         "velmor: ignoring unknown switch --frames (did you mean -frames?)"},
        {{"-game", "nameless.win", "-frames", "2"},
         1,
         true,
         "",
         "Unable to load the game data: Game data is damaged..."},
        {{"-game", "unknown.win", "-frames", "2"}, 1, true, "action number 1", "of Draw Event"},
        {{"-game", "sample.win", "-frames", "60", "-virtualclock"},
         0,
         false,
         "minFPS, maxFPS, avgFPS",
         "n/a, n/a, n/a"},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) shown += arg + " ";
        SCOPED_TRACE(shown);
        const ProgramRun run = Velmor(c.args, false);
        EXPECT_EQ(run.status, c.status) << run.err;
        const std::string& text = c.onStandardError ? run.err : run.out;
        const std::string got = LineAfter(text, c.after);
        if (c.line.ends_with("...")) {
            EXPECT_EQ(got.substr(0, c.line.size() - 3), c.line.substr(0, c.line.size() - 3)) << text;
        } else {
            EXPECT_EQ(got, c.line) << text;
        }
        EXPECT_EQ((run.out + run.err).find("2147483647"), std::string::npos);
    }
}

}  // namespace first_lines_tests
