// The profiler on a clock the tests move: the call tree, the debugger transfer
// with its frame records, the report against a file written by hand, the
// periodic reports and the suspension.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/profiler.h"
#include "core/registry/builtin_registry.h"
#include "file_contents.h"
#include "platform/time/clock.h"
#include "support/log_capture.h"
#include "support/temp_path.h"
#include "value_test_support.h"

namespace {

// A clock that moves a fixed step at every reading.
class TickingClock final : public TimeSource {
public:
    explicit TickingClock(int64_t step) : step_(step) {}
    int64_t NowMicroseconds() override { return now_ += step_; }
    void SleepMicroseconds(int64_t) override {}
    void WaitToward(int64_t) override {}

private:
    int64_t now_ = 1000;
    int64_t step_;
};

// The words of a transfer, read back as the debugger reads them.
class Transfer {
public:
    explicit Transfer(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
    uint32_t U32() {
        uint32_t v = 0;
        if (at_ + 4 <= bytes_.size()) {
            v = static_cast<uint32_t>(bytes_[at_]) | static_cast<uint32_t>(bytes_[at_ + 1]) << 8 |
                static_cast<uint32_t>(bytes_[at_ + 2]) << 16 | static_cast<uint32_t>(bytes_[at_ + 3]) << 24;
        }
        at_ += 4;
        return v;
    }
    int32_t S32() { return static_cast<int32_t>(U32()); }
    float F32() {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    const std::vector<uint8_t>& bytes_;
    size_t at_ = 0;
};

struct NodeEntry {
    uint32_t key, calls, time;
    int32_t child, sibling;
    bool operator==(const NodeEntry&) const = default;
};

std::vector<uint8_t> SendToDebugger() {
    MemoryTestBuffer reply;
    Profiler::SendToDebugger(&reply);
    return reply.bytes;
}

int32_t Count(const std::string& text, const std::string& what) {
    int32_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Clock_SetSource(&clock_);
        clock_.Set(1000);
    }
    void TearDown() override {
        Profiler::Destroy();
        Clock_SetSource(nullptr);
        Builtin_FreeTable();
        std::remove(dumpFile_.c_str());
    }

    void Advance(int64_t microseconds) { clock_.Set(clock_.NowMicroseconds() + microseconds); }
    void Marker(int32_t category, int32_t id, int64_t microseconds) {
        if (!Profiler_Active) return;
        Profiler::BeginMarker(category, id);
        Advance(microseconds);
        Profiler::EndMarker();
    }

    // A frame of 550 µs: a 350 µs step holding a builtin (100) and a script (200),
    // then the drawing (150, with the same builtin for 100) and an unknown code id (25).
    void StandardFrame(int32_t builtin) {
        Profiler::BeginFrame();
        if (Profiler_Active) Profiler::BeginStep();
        Marker(PROFILER_BUILTIN, builtin, 100);
        Marker(PROFILER_CODE, 3, 200);
        Advance(50);
        if (Profiler_Active) Profiler::EndStep();
        if (Profiler_Active) Profiler::BeginMarker(PROFILER_STAGE, PROFILER_DRAW_ROOM);
        Marker(PROFILER_BUILTIN, builtin, 100);
        Advance(50);
        if (Profiler_Active) Profiler::EndMarker();
        Marker(PROFILER_CODE, 42, 25);
        Advance(25);
        Profiler::EndFrame();
    }

    VirtualClock clock_;
    std::string dumpFile_ = ProcessTempPath("profile.txt");
};

TEST_F(ProfilerTest, AMarkerUnderTwoParentsIsTwoNodesInTheTransferWithItsFrameRecord) {
    Profiler::Init(nullptr, 0);  // no file: waits for the debugger, keeps frame records
    Profiler::BeginFrame();
    EXPECT_FALSE(Profiler_Active);  // not enabled yet
    Profiler::EndFrame();
    Profiler::Enable(true);
    StandardFrame(5);

    std::vector<uint8_t> bytes = SendToDebugger();
    Transfer t(bytes);
    EXPECT_EQ(t.S32(), 1);
    EXPECT_FLOAT_EQ(t.F32(), 0.55f);  // frame time, ms
    EXPECT_FLOAT_EQ(t.F32(), 0.35f);  // step time
    EXPECT_FLOAT_EQ(t.F32(), 0.0f);   // one frame: no period yet
    ASSERT_EQ(t.S32(), 7);
    std::vector<NodeEntry> nodes;
    for (int i = 0; i < 7; ++i) nodes.push_back({t.U32(), t.U32(), t.U32(), t.S32(), t.S32()});
    const std::vector<NodeEntry> expected = {
        {0, 0, 0, 1, -1},          // root
        {600021, 1, 350, 2, 4},    // [DoAStep]
        {5, 1, 100, -1, 3},        // builtin 5 in the step
        {100003, 1, 200, -1, -1},  // code 3
        {600012, 1, 150, 5, 6},    // [DrawRoom]
        {5, 1, 100, -1, -1},       // builtin 5 again, under the drawing
        {100042, 1, 25, -1, -1},
    };
    EXPECT_EQ(nodes, expected);
    EXPECT_EQ(t.U32(), 1u);  // frame records follow
    const std::vector<uint32_t> record = {
        550,    350, 7,           0,      0,   0xFFFF0001u,  600021, 350, 4u << 16 | 2, 5,      100, 3u << 16 | 0xFFFF,
        100003, 200, 0xFFFFFFFFu, 600012, 150, 6u << 16 | 5, 5,      100, 0xFFFFFFFFu,  100042, 25,  0xFFFFFFFFu};
    for (size_t i = 0; i < record.size(); ++i) EXPECT_EQ(t.U32(), record[i]) << "record word " << i;
    EXPECT_TRUE(t.AtEnd());

    // The data starts again: nothing measured, a single 0.
    EXPECT_EQ(SendToDebugger(), (std::vector<uint8_t>{0, 0, 0, 0}));

    // A frame that opened no marker: a root-only table, node count 1 and no node
    // entries, neither in the transfer nor in its record; the period is counted now.
    Profiler::BeginFrame();
    Advance(40);
    Profiler::EndFrame();
    bytes = SendToDebugger();
    Transfer root(bytes);
    EXPECT_EQ(root.S32(), 1);
    EXPECT_FLOAT_EQ(root.F32(), 0.04f);
    EXPECT_FLOAT_EQ(root.F32(), 0.0f);
    EXPECT_FLOAT_EQ(root.F32(), 0.55f);  // from the last frame start to this one
    EXPECT_EQ(root.S32(), 1);
    EXPECT_EQ(root.U32(), 1u);
    EXPECT_EQ(root.U32(), 40u);
    EXPECT_EQ(root.U32(), 350u);  // the last step's time, from the frame before
    EXPECT_EQ(root.U32(), 1u);
    EXPECT_TRUE(root.AtEnd());
}

TEST_F(ProfilerTest, InsideAFrameTheTransferIsASingleZeroAndTheDataStays) {
    Profiler::Init(nullptr, 0);
    Profiler::Enable(true);
    StandardFrame(5);
    Profiler::BeginFrame();
    EXPECT_EQ(SendToDebugger(), (std::vector<uint8_t>{0, 0, 0, 0}));
    Profiler::EndFrame();
    std::vector<uint8_t> bytes = SendToDebugger();
    EXPECT_EQ(Transfer(bytes).S32(), 2);
}

TEST_F(ProfilerTest, SuspendingInMidFrameStopsTheMarkersAndTheFrameEnd) {
    Profiler::Init(nullptr, 0);
    Profiler::Enable(true);
    Profiler::BeginFrame();
    ASSERT_TRUE(Profiler_Active);
    Profiler::BeginMarker(PROFILER_STAGE, PROFILER_DO_A_STEP);
    Profiler::Suspend(true);
    EXPECT_FALSE(Profiler_Active);  // the sites open nothing more
    Profiler::EndFrame();
    EXPECT_EQ(SendToDebugger(), (std::vector<uint8_t>{0, 0, 0, 0}));  // no frame measured

    Profiler::BeginFrame();  // still suspended: no measuring
    EXPECT_FALSE(Profiler_Active);
    Profiler::EndFrame();
    Profiler::Suspend(false);
    Profiler::BeginFrame();
    EXPECT_TRUE(Profiler_Active);
    Advance(10);
    Profiler::EndFrame();
    std::vector<uint8_t> bytes = SendToDebugger();
    Transfer t(bytes);
    EXPECT_EQ(t.S32(), 1);
    EXPECT_FLOAT_EQ(t.F32(), 0.01f);

    // Disabling stops at once; enabling what Init never set up does nothing.
    Profiler::BeginFrame();
    Profiler::Enable(false);
    EXPECT_FALSE(Profiler_Active);
    Profiler::EndFrame();
    Profiler::Destroy();
    Profiler::Enable(true);
    Profiler::BeginFrame();
    EXPECT_FALSE(Profiler_Active);
    Profiler::EndFrame();
}

TEST_F(ProfilerTest, TheTimeInsideBeginMarkerIsLeftOutOfTheMeasures) {
    TickingClock ticking(7);
    Clock_SetSource(&ticking);
    Profiler::Init(nullptr, 0);
    Profiler::Enable(true);
    Profiler::BeginFrame();       // reads 1007
    Profiler::BeginMarker(1, 0);  // reads 1014 and 1021: 7 of overhead
    Profiler::EndMarker();        // reads 1028: 1028 - 7 - 1014
    Profiler::EndFrame();         // reads 1035: 1035 - 7 - 1007
    Profiler::BeginFrame();       // publishes the 7
    EXPECT_EQ(Profiler::FrameOverhead(), 7);
    Profiler::EndFrame();
    std::vector<uint8_t> bytes = SendToDebugger();
    Transfer t(bytes);
    EXPECT_EQ(t.S32(), 2);
    EXPECT_FLOAT_EQ(t.F32(), 0.028f);
    t.F32();
    t.F32();
    ASSERT_EQ(t.S32(), 2);
    for (int i = 0; i < 5; ++i) t.U32();
    EXPECT_EQ(t.U32(), 100000u);
    EXPECT_EQ(t.U32(), 1u);
    EXPECT_EQ(t.U32(), 7u);
}

TEST_F(ProfilerTest, TheReportMergesAMarkerReachedByTwoPathsIntoOneLine) {
    const int32_t builtin = Function_Add("array_length", nullptr, 1) - 1;
    CCode script(3, false);
    script.name = "qsl_Script_scr_move";
    Profiler::Init(dumpFile_.c_str(), 0, "/games/quasivex.win");
    EXPECT_TRUE(Profiler::HasDumpFile());
    StandardFrame(builtin);
    StandardFrame(builtin);
    LogCapture log;
    Profiler::Dump();
    EXPECT_EQ(log.Text(), "Dumping profile data to " + dumpFile_ + "\n");
    const std::string golden = ReadFile(VELMOR_PROFILER_GOLDEN);
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(ReadFile(dumpFile_), golden);

    // Dumps keep the data: the next report covers the whole run.
    StandardFrame(builtin);
    Profiler::Dump();
    EXPECT_NE(ReadFile(dumpFile_).find("Frame Count:                   3\n"), std::string::npos);
}

TEST_F(ProfilerTest, NamesOfPlatformsAndMarkers) {
    EXPECT_STREQ(Profiler::PlatformName(0), "Win32");
    EXPECT_STREQ(Profiler::PlatformName(6), "Linux");
    EXPECT_STREQ(Profiler::PlatformName(19), "Amazon");
    EXPECT_STREQ(Profiler::PlatformName(20), "?");
    EXPECT_STREQ(Profiler::PlatformName(-1), "?");
    char name[64];
    const struct {
        int32_t category, id;
        const char* name;
    } cases[] = {{6, 0, "[HandleCollision]"},
                 {6, 11, "[ParticleSystem_UpdateAll]"},
                 {6, 26, "[End_Frame]"},
                 {6, 27, "<?>"},
                 {0, 1 << 20, "<?>"},
                 {1, -1, "<?>"},
                 {2, 0, "<?>"}};
    for (const auto& c : cases) {
        Profiler::MarkerName(c.category, c.id, name, sizeof name);
        EXPECT_STREQ(name, c.name) << c.category << " " << c.id;
    }
}

TEST_F(ProfilerTest, AReportWithNoMeasuredFrameShowsZeroAverages) {
    Profiler::Init(dumpFile_.c_str(), 0);
    LogCapture log;
    Profiler::Dump();
    const std::string report = ReadFile(dumpFile_);
    EXPECT_NE(report.find("Average frame time(ms):        0.00\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Average step time(ms):         0.00\n"), std::string::npos) << report;
}

TEST_F(ProfilerTest, ReportsComeEveryIntervalAndNeverWithIntervalZero) {
    struct Case {
        int32_t interval;
        int64_t frameMicroseconds;
        int32_t frames;
        int32_t dumps;
    } cases[] = {
        {0, 400000, 10, 0},
        {1, 400000, 10, 3},  // first frame end starts the clock; every third frame passes 1 s
        // 5,000 s: a 32-bit product would wrap to about 705 s and dump every frame.
        {5000, 1000000000, 4, 0},
        {5000, 1000000000, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        LogCapture log;
        Profiler::Init(dumpFile_.c_str(), c.interval);
        for (int32_t i = 0; i < c.frames; ++i) {
            Profiler::BeginFrame();
            Advance(c.frameMicroseconds);
            Profiler::EndFrame();
        }
        EXPECT_EQ(Count(log.Text(), "Dumping profile data to"), c.dumps);
    }
}

TEST_F(ProfilerTest, AnUnopenableFileIsLoggedAndTheDataKept) {
    const std::string missing = ProcessTempPath("no_such_folder") + "/profile.txt";
    Profiler::Init(missing.c_str(), 0);
    Profiler::BeginFrame();
    Advance(10);
    Profiler::EndFrame();
    LogCapture log;
    Profiler::Dump();
    EXPECT_EQ(log.Text(), "Dumping profile data to " + missing + "\n...FAILED to open file\n");
    std::vector<uint8_t> bytes = SendToDebugger();
    EXPECT_EQ(Transfer(bytes).S32(), 1);
}

}  // namespace
