// A run recorded with "-record" and ended by a quit signal that lands at any point
// of a step: the recording holds one record for each step that ran, and a replay of
// it with "-playback" prints exactly the recorded run's lines.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "program_fixture.h"
#include "sample_game.h"

namespace recording_program_tests {

namespace fs = std::filesystem;
using program_test::ProgramChild;
using program_test::ProgramRun;
using program_test::ProgramTest;
using program_test::ReadFile;
using program_test::WaitForText;

size_t LineCount(const std::string& text) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

// A game whose one instance counts its steps and prints the count at the end of
// each step, after a long stretch of plain builtin calls and a loop of them: most
// of a step's time is its script, so a signal at a random moment lands now in the
// plain calls, now in the loop, now after the line or while the frame is drawn.
std::vector<uint8_t> BusyStepGame() {
    std::string step = "push.v global.v0\npush.i 1\nadd.i.v\npop.v.v global.v0\n";
    for (int i = 0; i < 15000; ++i) step += "push.v global.v0\ncall.i 2(1)\npopz.v\n";
    step += R"(
        push.i 5000
        conv.i.v
        pop.v.v local.v0
    again:
        push.v global.v0
        call.i 2(1)
        popz.v
        push.v local.v0
        push.i 1
        sub.i.v
        pop.v.v local.v0
        push.v local.v0
        push.i 0
        set.i.v gt
        bt again
        push.v global.v0
        call.i 2(1)
        call.i 1(1)
        popz.v
    )";
    const qasm::SampleGameCode code = qasm::AssembleGameCode(
        {{"gml_Object_obj_busy_Create_0", "push.i 0\npop.v.i global.v0\n"}, {"gml_Object_obj_busy_Step_0", step}},
        {"", "show_debug_message", "string"}, {""});
    dataimage::GameImageDesc d = qasm::LinkedImage(code);
    d.header.version = 15;
    d.header.projectName = "BusyStep";
    d.header.displayName = "Busy step";
    d.header.roomOrder = {0};
    d.header.lastInstanceId = 100001;
    d.options = dataimage::OptionsDesc{};
    d.instanceCount = 0;
    dataimage::ObjectDesc busy;
    busy.name = "obj_busy";
    busy.events[0] = {{0, 0}};
    busy.events[3] = {{0, 1}};
    d.customChunks.push_back(dataimage::ObjectChunk({busy}, d.header.version));
    dataimage::RoomDesc room;
    room.name = "rm_busy";
    room.speed = 30;
    room.instances = {{0, 0, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return dataimage::BuildGameImage(d);
}

// The recorded run, on the virtual clock so that its steps follow each other with
// no wait between them, is ended by SIGTERM after a random delay. Each time the
// recording holds one record for each printed line (a step the signal cut short
// inside its loop printed nothing and left no record), and the replay prints those
// lines again.
TEST_F(ProgramTest, ARecordingEndedBySigtermAtAnyPointOfAStepReplaysTheRunStepForStep) {
    Write("busy.win", BusyStepGame());
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // About two steps of the sanitizer build, in microseconds.
    std::uniform_int_distribution<int> delay(0, 100000);
    constexpr int kRounds = 12;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fs::remove(folder_ / "rec.bin");
        fs::remove(folder_ / "record.txt");
        ProgramChild child;
        const pid_t pid = child.Start(VelmorLaunch(
            {"-game", "busy.win", "-record", "rec.bin", "-frames", "100000", "-virtualclock", "-output", "record.txt"},
            false));
        ASSERT_GT(pid, 0);
        // Once the third step has printed its line (the first frames take longer:
        // shaders and textures are made then), the signal lands in a later step.
        const bool started = WaitForText(folder_ / "record.txt", "\n3\n", std::chrono::seconds(120));
        if (started) std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(pid, SIGTERM);
        const int status = child.Wait(std::chrono::seconds(120)).status;
        ASSERT_TRUE(started) << ReadFile(folder_ / "out.txt") << ReadFile(folder_ / "err.txt");
        ASSERT_EQ(status, 128 + SIGTERM) << ReadFile(folder_ / "err.txt");

        const std::string recorded = ReadFile(folder_ / "record.txt");
        const size_t steps = LineCount(recorded);
        ASSERT_GT(steps, 0u);
        ASSERT_EQ(recorded.back(), '\n') << recorded;
        EXPECT_EQ(fs::file_size(folder_ / "rec.bin"), steps * 3034u) << steps << " printed steps";

        fs::remove(folder_ / "output.txt");
        const ProgramRun replay =
            Velmor({"-game", "busy.win", "-playback", "rec.bin", "-frames", std::to_string(steps), "-virtualclock"});
        EXPECT_EQ(replay.status, 0) << replay.err;
        EXPECT_EQ(replay.output, recorded);
        if (HasFailure()) break;
    }
}

}  // namespace recording_program_tests
