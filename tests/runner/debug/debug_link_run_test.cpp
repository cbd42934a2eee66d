// Whole runs with the remote debugger link: off without the switch; with
// "-remotedebug PORT -remotedebugwait" the game waits for the debugger, which reads
// the game's structure and pauses and resumes the steps. The debugger (qxdebug) is
// driven between frames, from the run's own thread.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/console.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/vm/vm_buffer.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "net/debugger.h"
#include "net/debugger_wire.h"
#include "qxdebug.h"
#include "runner/debug/debug_refs.h"
#include "runner/run_state.h"
#include "runner/session/command_line.h"
#include "runner/session/run_harness.h"
#include "runner/session/startup.h"
#include "sample_game.h"
#include "services/kavo.h"
#include "support/free_port.h"

namespace fs = std::filesystem;

namespace {

// A port nothing listens on now.
struct Session {
    int32_t port = 0;
    qxdebug::Client client;
    // Noted in frames 1, 5, 9 and 12, in that order.
    std::vector<int32_t> stepsAt;  // the step counter at the checks
    // Noted in frames 1 and 9 alone, so entry 1 here belongs with entry 2 of stepsAt.
    std::vector<bool> pausedAt;
    bool listening = false;
    bool connected = false;
    bool structureParsed = false;
    std::string error;
    qxdebug::Reply structure;
    qxdebug::GameStructure game;
    uint64_t liveReference = 0;
    bool referenceChecked = false;
    qxdebug::Reply instances;
};
// The frame hooks are plain functions without a context argument, so they reach the running test's
// session through this pointer.
Session* g_session = nullptr;

// Given to the client as its pump: the game and the debugger share one thread, so the link is
// served while the client waits.
void Serve() { Debug_Update(); }

// For commands whose effect is a change of DebugLink.Paused: no reply is read, and the link is
// served until the flag has the wanted value or the bound is reached.
bool AskAndWait(uint32_t command, bool paused) {
    if (!g_session->client.Send(command)) return false;
    for (int i = 0; i < 100000 && DebugLink.Paused != paused; ++i) Debug_Update();
    return DebugLink.Paused == paused;
}

// The debugger's script, called after each frame; returning false ends the run. It connects and
// resumes in frame 1, reads instances and pauses in frame 5, resumes in frame 9 and leaves in
// frame 12. Any failure ends the run early, which leaves the session's lists short.
bool DebuggerFrame(int64_t frame) {
    Session& s = *g_session;
    if (frame == 1) {
        // Taken before connecting, so it shows a game that has been waiting and has not stepped.
        s.stepsAt.push_back(RunVars.StepCount);
        s.pausedAt.push_back(DebugLink.Paused);
        s.connected = s.client.Connect(s.port, 10000, &Serve);
        if (!s.connected) return false;
        if (!s.client.Send(2) || !s.client.Receive(&s.structure, 20000, &Serve)) return false;
        s.structureParsed = qxdebug::ParseGameStructure(s.structure, &s.game, &s.error);
        // The references of the packet name live bytecode.
        for (const qxdebug::ScriptEntry& script : s.game.scripts) {
            if (script.codeIndex < 0) continue;
            // A value the lookup has to replace with 4, so an offset that was not written is
            // noticed.
            uint32_t offset = 99;
            const CCode* code = DebugRef_FindBytecode(script.reference + 4, &offset);
            // The second lookup goes 0x100000 bytes past the start, beyond this script's code, and
            // must find nothing.
            s.referenceChecked = code != nullptr && code->index == script.codeIndex && offset == 4 &&
                                 DebugRef_FindBytecode(script.reference + 0x100000, nullptr) == nullptr;
            s.liveReference = script.reference;
            break;
        }
        // The first resume starts the first room.
        return AskAndWait(4, false);
    }
    if (frame == 5) {
        s.stepsAt.push_back(RunVars.StepCount);
        // The controller, an id nobody has and a negative one.
        if (!s.client.Send(7, qxdebug::Args().U32(3).U32(100001).U32(99).S32(-1).Bytes()) ||
            !s.client.Receive(&s.instances, 10000, &Serve))
            return false;
        // The run goes on with the pause in place, so the frames up to 9 pass with the step
        // counter standing still.
        return AskAndWait(3, true);
    }
    if (frame == 9) {
        s.stepsAt.push_back(RunVars.StepCount);
        s.pausedAt.push_back(DebugLink.Paused);
        return AskAndWait(4, false);
    }
    if (frame == 12) {
        s.stepsAt.push_back(RunVars.StepCount);
        s.client.Close();
        return false;
    }
    return true;
}

// Reads the game's structure while the game waits, then ends the run.
bool StructureFrame(int64_t) {
    // Connects, reads one packet and stops the run after this single frame, whether or not the
    // read worked; the test looks at structureParsed.
    Session& s = *g_session;
    s.connected = s.client.Connect(s.port, 10000, &Serve);
    if (s.connected && s.client.Send(2) && s.client.Receive(&s.structure, 20000, &Serve))
        s.structureParsed = qxdebug::ParseGameStructure(s.structure, &s.game, &s.error);
    s.client.Close();
    return false;
}

// A debug-information file: the FORM header and an INST chunk of `count` text
// offsets; `names` are placed after the chunk and `offsets` index them (-1: none,
// -2: past the file's end).
std::vector<uint8_t> DebugFile(uint32_t count, const std::vector<std::string>& names,
                               const std::vector<int32_t>& offsets) {
    std::vector<uint8_t> bytes;
    DebugReply out(bytes);
    out.Raw("FORM", 4);
    // The size is not known until the names are written, so its place is kept and filled in at the
    // end.
    const size_t formSize = out.Placeholder();
    out.Raw("INST", 4);
    // One word for the count and one per offset: three offsets give 16. `count` is written as
    // given and may disagree, which is what two of the cases rely on.
    out.U32(static_cast<uint32_t>(4 + 4 * offsets.size()));
    out.U32(count);
    std::vector<size_t> slots;
    for (size_t i = 0; i < offsets.size(); ++i) slots.push_back(out.Placeholder());
    std::vector<uint32_t> at;
    for (const std::string& name : names) {
        out.U32(static_cast<uint32_t>(name.size()));
        // Taken after the length word, so the offset names the first character, counted from the
        // start of the file.
        at.push_back(static_cast<uint32_t>(bytes.size()));
        out.Raw(name.c_str(), name.size() + 1);
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
        const int32_t o = offsets[i];
        // Patched last because the places of the names are known by now. 0 stands for no name, and
        // 0x7FFFFFF0 lies far beyond the file.
        out.Patch(slots[i], o == -1 ? 0u : o == -2 ? 0x7FFFFFF0u : at[static_cast<size_t>(o)]);
    }
    // Leaves out the first 8 bytes, the tag and the size word itself.
    out.Patch(formSize, static_cast<uint32_t>(bytes.size() - 8));
    return bytes;
}

bool ListeningFrame(int64_t) {
    g_session->listening = Debug_Listening();
    return false;
}

class DebugLinkRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        // The process id keeps test processes that run side by side out of each other's
        // directories.
        root_ = fs::path(testing::TempDir()) / ("velmor_debug_run_" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_);
        fs::current_path(root_);
        StaticTables_Build();
        const std::vector<uint8_t> image = dataimage::BuildGameImage(qasm::SampleGame());
        game_ = (root_ / "sample.win").string();
        std::ofstream(game_, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        g_session = &session_;
    }
    void TearDown() override {
        // The hooks go first, since they use g_session without checking it for null.
        RunHarness_Install({});
        g_session = nullptr;
        Console_SetDebugOutputFile("");
        // Velmor_Main runs inside the test process and its settings are globals, so they are reset
        // for the next run.
        RunVars.Settings = RunSettings{};
        Run_ClearPendingRoom();
        Kavo_ClearChainLoad();
        // The working directory is moved out of root_ before root_ is removed.
        fs::current_path(old_);
        fs::remove_all(root_);
    }
    int Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"velmor", "-game", game_});
        args.insert(args.end(), {"-virtualclock", "-debugoutput", (root_ / "log.txt").string()});
        std::vector<const char*> argv;
        // The pointers refer to the strings in args, so all arguments are in place before they are
        // collected.
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        return Velmor_Main(static_cast<int>(argv.size()), argv.data());
    }

    fs::path old_;
    fs::path root_;
    std::string game_;
    Session session_;
};

TEST_F(DebugLinkRunTest, WithoutTheSwitchNothingListens) {
    RunHarnessHooks hooks;
    hooks.afterFrame = &ListeningFrame;
    RunHarness_Install(hooks);
    // Starts as true, so the check below passes only if the hook ran and found nothing listening.
    session_.listening = true;
    EXPECT_EQ(Run({"-frames", "3"}), 0);
    EXPECT_FALSE(session_.listening);
}

TEST_F(DebugLinkRunTest, TheGameWaitsForTheDebuggerWhichReadsItsStructureAndHoldsItsSteps) {
    session_.port = FreeLoopbackPort();
    RunHarnessHooks hooks;
    hooks.afterFrame = &DebuggerFrame;
    RunHarness_Install(hooks);
    // The 100 frames are an upper bound; the debugger's script ends the run in frame 12.
    EXPECT_EQ(Run({"-remotedebug", std::to_string(session_.port), "-remotedebugwait", "-frames", "100"}), 0);
    ASSERT_TRUE(session_.connected);
    // Four entries mean that no exchange broke off before frame 12.
    ASSERT_EQ(session_.stepsAt.size(), 4u);
    EXPECT_EQ(session_.stepsAt[0], 0);  // waiting: no step before the debugger resumes
    EXPECT_TRUE(session_.pausedAt[0]);
    EXPECT_GT(session_.stepsAt[1], 0);
    EXPECT_EQ(session_.stepsAt[2], session_.stepsAt[1]);  // paused: the steps stop
    EXPECT_TRUE(session_.pausedAt[1]);
    EXPECT_GT(session_.stepsAt[3], session_.stepsAt[2]);  // resumed: they go on
    EXPECT_FALSE(Debug_Listening());                      // the shut-down closed the link

    ASSERT_TRUE(session_.structureParsed) << session_.error;
    const std::vector<uint8_t>& data = session_.structure.data;
    ASSERT_GE(data.size(), 12u);
    // The tag V E R _ as the number 0x5645525F, stored with its low byte first.
    EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 4), (std::vector<uint8_t>{0x5F, 0x52, 0x45, 0x56}));
    const qxdebug::GameStructure& game = session_.game;
    EXPECT_EQ(game.version, 4u);
    EXPECT_EQ(game.platform, 0u);
    // The scripts and objects of the sample game, with their code.
    ASSERT_EQ(game.scripts.size(), 2u);
    EXPECT_EQ(game.scripts[0].name, "scr_fact");
    EXPECT_EQ(game.scripts[0].codeIndex, 0);
    EXPECT_EQ(game.scripts[1].name, "scr_add");
    EXPECT_TRUE(session_.referenceChecked);
    bool factSent = false;
    for (const qxdebug::CodeEntry& code : game.code) {
        // Code 0 is the one scr_fact refers to.
        if (code.index != 0) continue;
        factSent = !code.bytecode.empty() && code.bytecode.size() % 4 == 0;
    }
    EXPECT_TRUE(factSent);
    ASSERT_EQ(game.objects.size(), 2u);
    for (const qxdebug::ObjectEntry& object : game.objects) {
        EXPECT_EQ(object.events[0].size(), 1u) << object.name;  // Create
        EXPECT_EQ(object.events[3].size(), 1u) << object.name;  // Step
        EXPECT_NE(object.events[3][0].reference, 0u);
    }
    EXPECT_GT(game.functions.size(), 1000u);
    EXPECT_EQ(game.functions[0].empty(), false);
    EXPECT_GT(game.builtinVariables.size(), 0u);
    EXPECT_EQ(game.globals.size(), 2u);
    for (const qxdebug::NamedId& v : game.instanceVariables) EXPECT_GE(v.id, 100000);
    EXPECT_TRUE(game.locals.empty());
    ASSERT_EQ(game.rooms.size(), 1u);
    EXPECT_EQ(game.rooms[0].codeIndex, 0xFFFFFFFFu);  // no creation code, no reference
    EXPECT_TRUE(game.rooms[0].placed.empty());
    EXPECT_TRUE(game.timelines.empty());
    // No timelines: the packet ends with the tag and a zero count.
    const std::vector<uint8_t> tail(data.end() - 8, data.end());
    // The tag is T M L N with its low byte first, followed by the count.
    EXPECT_EQ(tail, (std::vector<uint8_t>{0x4E, 0x4C, 0x4D, 0x54, 0, 0, 0, 0}));
}

TEST_F(DebugLinkRunTest, InstanceRecordsHave79FieldsAndTheVariables) {
    session_.port = FreeLoopbackPort();
    RunHarnessHooks hooks;
    hooks.afterFrame = &DebuggerFrame;
    RunHarness_Install(hooks);
    EXPECT_EQ(Run({"-remotedebug", std::to_string(session_.port), "-remotedebugwait", "-frames", "100"}), 0);
    ASSERT_EQ(session_.instances.command, 7u);
    DebugRequest reader = session_.instances.Reader();
    EXPECT_EQ(reader.U32(), 3u);
    EXPECT_EQ(reader.U32(), 100001u);
    ASSERT_EQ(reader.U32(), 1u);
    // Kept as raw bytes because the record mixes floats and integers; field n starts at byte n *
    // 4.
    std::vector<uint8_t> fields(79 * 4);
    for (uint8_t& byte : fields) byte = reader.U8();
    uint32_t id = 0;
    std::memcpy(&id, fields.data(), 4);
    EXPECT_EQ(id, 100001u);
    // No physics body: fields 57 to 74 are 72 zero bytes.
    EXPECT_EQ(std::vector<uint8_t>(fields.begin() + 56 * 4, fields.begin() + 74 * 4), std::vector<uint8_t>(72, 0));
    uint32_t alarm = 0;
    // Word 22, counted from 0, is the first of the alarms.
    std::memcpy(&alarm, fields.data() + 22 * 4, 4);
    EXPECT_EQ(alarm, 0xFFFFFFFFu);  // an alarm not set reads -1
    const uint32_t variables = reader.U32();
    for (uint32_t i = 0; i < variables; ++i) {
        EXPECT_GE(reader.S32(), 100000);
        const uint32_t kind = reader.U32();
        // A real has 8 bytes of contents and a string a counted text; other kinds are taken as the
        // kind word alone.
        if (kind == 0) reader.Skip(8);
        if (kind == 1) reader.Text();
    }
    // An id without an instance is echoed with a 0 and no record; -1 comes back as 0xFFFFFFFF.
    EXPECT_EQ(reader.U32(), 99u);
    EXPECT_EQ(reader.U32(), 0u);
    EXPECT_EQ(reader.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(reader.U32(), 0u);
    EXPECT_EQ(reader.Remaining(), 0);
}

TEST_F(DebugLinkRunTest, PlacedInstanceCreationCodesAreNamedFromTheDebugFile) {
    // Three of the four placed instances get creation code (the first room of the
    // sample game); names come from the debug file's table in the order written.
    dataimage::GameImageDesc desc = qasm::SampleGame();
    dataimage::RoomDesc room;
    room.name = "rm_main";
    room.speed = 60;
    room.instances = {{0, 0, 0, 100001}, {32, 0, 1, 100002, 1}, {64, 0, 1, 100003, 1}, {96, 0, 1, 100004, 4}};
    // The room chunk is replaced whole, and the new image is then written over the one SetUp made.
    for (dataimage::CustomChunkDesc& chunk : desc.customChunks)
        if (chunk.tag == "ROOM") chunk = dataimage::RoomChunk({room});
    const std::vector<uint8_t> image = dataimage::BuildGameImage(desc);
    std::ofstream(game_, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        std::vector<std::string> expected;
    };
    // In the first case the offsets 1, -1, 0 pick the second name, none and the first. One offset
    // past the end costs the other two entries their names as well. A count of 40 would need 4 +
    // 160 bytes where the chunk has 16.
    const Case cases[] = {
        {"names, one entry without", DebugFile(3, {"inst_A", "inst_B"}, {1, -1, 0}), {"inst_B", "<null>", "inst_A"}},
        {"fewer names than entries", DebugFile(1, {"only"}, {0}), {"only", "<null>", "<null>"}},
        {"an offset past the end", DebugFile(3, {"a", "b"}, {0, -2, 1}), {"<null>", "<null>", "<null>"}},
        {"a count the chunk cannot hold", DebugFile(40, {"a"}, {0, 0, 0}), {"<null>", "<null>", "<null>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream((root_ / "sample.zqdebug").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.file.data()), static_cast<std::streamsize>(c.file.size()));
        // The session is shared by the cases, so an earlier result must not stand in for a run
        // that fails.
        session_.structureParsed = false;
        session_.game = qxdebug::GameStructure{};
        session_.port = FreeLoopbackPort();
        RunHarnessHooks hooks;
        hooks.afterFrame = &StructureFrame;
        RunHarness_Install(hooks);
        EXPECT_EQ(Run({"-remotedebug", std::to_string(session_.port), "-remotedebugwait", "-frames", "5"}), 0);
        ASSERT_TRUE(session_.structureParsed) << session_.error;
        ASSERT_EQ(session_.game.rooms.size(), 1u);
        const std::vector<qxdebug::PlacedCode>& placed = session_.game.rooms[0].placed;
        // Three and not four: instance 100001 has no creation code and is not listed.
        ASSERT_EQ(placed.size(), 3u);
        for (size_t i = 0; i < placed.size(); ++i) {
            EXPECT_EQ(placed[i].name, c.expected[i]) << i;
            EXPECT_EQ(placed[i].instanceId, 100002u + i);
            EXPECT_NE(placed[i].reference, 0u);
        }
        EXPECT_EQ(placed[2].codeIndex, 4u);
    }
}

TEST(DebugWireTest, PaddedBlocksTextsAndTags) {
    std::vector<uint8_t> bytes;
    DebugReply reply(bytes);
    const uint8_t five[5] = {1, 2, 3, 4, 5};
    reply.Bytes(five, 5);
    // A length word, the five bytes and three zeros that fill up to a multiple of 4.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}));
    bytes.clear();
    reply.Text(nullptr);
    // A null text is sent as the word <null>. The length 7 includes the closing zero, and texts
    // get no padding: 4 + 7 = 11 bytes.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{7, 0, 0, 0, '<', 'n', 'u', 'l', 'l', '>', 0}));
    EXPECT_EQ(DebugTag('V', 'E', 'R', '_'), 0x5645525Fu);
    // Request texts end at the first zero or the count, and the count is cut to the packet.
    const uint8_t request[] = {4, 0, 0, 0, 'a', 'b', 0, 'c', 200, 0, 0, 0, 'x'};
    DebugRequest reader(request, sizeof request);
    EXPECT_EQ(reader.Text(), "ab");
    // This starts at the right place because the first text used up all 4 of its bytes, although
    // it ended at the zero. The count of 200 is cut to the one byte left.
    EXPECT_EQ(reader.Text(), "x");
    // Reading past the end of the packet gives 0.
    EXPECT_EQ(reader.U32(), 0u);
}

}  // namespace
