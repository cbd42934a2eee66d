// Values a careless or hostile game gives the physics world and the particle
// systems, run through the velmor program on the virtual clock: a density so
// small its body's mass has no finite inverse, update speeds and iterations far
// past any use, twenty thousand bodies or physics particles on one point, and
// bursts of ten million and 2^31 drawing particles. Each run goes on with a clear
// line, every frame takes a bounded time (the times the lines of the game's
// events appear on its standard output, seen from here), and a run drawing a
// million particles ends soon after SIGTERM.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "one_object_game.h"
#include "program_child.h"
#include "program_fixture.h"
#include "sample_game.h"
#include "support/program/frames.h"
#include "support/sanitizer.h"

namespace hostile_crowds_tests {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Far from a hang, with room for a loaded machine; a sanitized program runs
// several times slower.
#if defined(VELMOR_TEST_SANITIZED)
constexpr double kBoundMs = 30000.0;
#else
constexpr double kBoundMs = 5000.0;
#endif

using program_frames::AddToGlobal;
using program_frames::Global;
using program_frames::Int;
using program_frames::Real;
using program_frames::SetGlobal;
using program_frames::Text;
using program_test::Call;
using program_test::ReadFile;

// The functions the games call, by index (call.i K).
enum Function {
    kShow = 1,
    kString,
    kWorldCreate,
    kFixtureCreate,
    kSetBox,
    kSetCircle,
    kSetDensity,
    kBind,
    kUpdateSpeed,
    kIterations,
    kInstanceCreate,
    kPhysicsParticleCreate,
    kPhysicsParticleCount,
    kSystemCreate,
    kTypeCreate,
    kEmitterCreate,
    kEmitterRegion,
    kEmitterBurst,
    kParticlesCount,
};
const std::vector<std::string> kFunctions = {"",
                                             "show_debug_message",
                                             "string",
                                             "physics_world_create",
                                             "physics_fixture_create",
                                             "physics_fixture_set_box_shape",
                                             "physics_fixture_set_circle_shape",
                                             "physics_fixture_set_density",
                                             "physics_fixture_bind",
                                             "physics_world_update_speed",
                                             "physics_world_update_iterations",
                                             "instance_create",
                                             "physics_particle_create",
                                             "physics_particle_count",
                                             "part_system_create",
                                             "part_type_create",
                                             "part_emitter_create",
                                             "part_emitter_region",
                                             "part_emitter_burst",
                                             "part_particles_count"};

// Calls function `f` with the arguments (pushed last first); the result stays on the stack.
std::string Fn(int f, const std::vector<std::string>& arguments) {
    std::string code;
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it) code += *it;
    return code + Call(f, static_cast<int>(arguments.size()));
}
std::string Do(int f, const std::vector<std::string>& arguments) { return Fn(f, arguments) + "popz.v\n"; }
// Shows the texts (each a piece of assembly that pushes one value) joined.
std::string Show(const std::vector<std::string>& pieces) {
    std::string code;
    for (size_t i = 0; i < pieces.size(); ++i) code += pieces[i] + (i > 0 ? "add.v.v\n" : "");
    return code + Call(kShow, 1) + "popz.v\n";
}
std::string Str(const std::string& value) { return value + Call(kString, 1); }
// Runs `body` `times` times (global 7 counts).
std::string Repeat(int times, const std::string& body) {
    return Int(0) + SetGlobal(7) + "again:\n" + body + AddToGlobal(7, 1) + Global(7) + "push.i " +
           std::to_string(times) + "\nset.i.v lt\nbt again\n";
}

// obj_main (placed once) runs `create` in its Create event, after "tick create",
// and shows "tick step N" at every step; obj_body (object 1) has no events.
std::vector<uint8_t> Game(const std::string& create) {
    const std::string fullCreate =
        Int(0) + SetGlobal(0) + Show({Text("tick create")}) + create + Show({Text("tick created")});
    const std::string step = AddToGlobal(0, 1) + Show({Text("tick step "), Str(Global(0))});
    program_test::OneObjectGame game("HostileCrowds", fullCreate, kFunctions);
    game.step = step;
    game.globals = 8;
    dataimage::GameImageDesc d = program_test::OneObjectGameDesc(game);
    dataimage::ObjectDesc main;
    main.name = "obj_main";
    main.events[0] = {{0, 0}};
    main.events[3] = {{0, 1}};
    dataimage::ObjectDesc body;
    body.name = "obj_body";
    for (dataimage::CustomChunkDesc& chunk : d.customChunks) {
        if (chunk.tag == "OBJT") chunk = dataimage::ObjectChunk({main, body}, d.header.version);
    }
    return dataimage::BuildGameImage(d);
}

// A world of scale 0.1 and fixture definition 0 (global 1): a box of 8 x 8 or a
// circle of radius 8 pixels, of the density.
std::string WorldAndFixture(bool box, double density) {
    return Do(kWorldCreate, {Real(0.1)}) + Fn(kFixtureCreate, {}) + SetGlobal(1) +
           (box ? Do(kSetBox, {Global(1), Int(8), Int(8)}) : Do(kSetCircle, {Global(1), Int(8)})) +
           Do(kSetDensity, {Global(1), Real(density)});
}

struct Watched {
    int status = -1;
    double longestGapMs = 0;  // the longest time between two "tick" lines
    int steps = 0;            // step lines seen
    std::string out;
};

class HostileCrowdsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "velmor_hostile_crowds_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        child_.EndGroup();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    void Start(const std::vector<uint8_t>& image, int frames) {
        const fs::path game = folder_ / "game.win";
        program_test::WriteFile(game, image);
        program_test::ChildLaunch launch;
        launch.command = {VELMOR_PROGRAM, "-game", game.string(), "-virtualclock", "-frames", std::to_string(frames)};
        launch.setEnv = {"XDG_DATA_HOME=" + (folder_ / "xdg").string(), "SDL_VIDEODRIVER=offscreen",
                         "ALSOFT_DRIVERS=null"};
#if !defined(VELMOR_TEST_SANITIZED)
        // As a player's machine might hold it (a sanitizer reserves far more).
        launch.addressSpace = rlim_t{4} << 30;
#endif
        launch.folder = folder_;
        launch.out = folder_ / "out.txt";
        launch.err = folder_ / "err.txt";
        ASSERT_GT(child_.Start(launch), 0);
    }

    // Watches the standard output until the program ends (or `stopAfterStep` step
    // lines came, 0: never stop): the time between each two "tick" lines.
    Watched Watch(int stopAfterStep, std::chrono::seconds bound) {
        Watched w;
        const fs::path out = folder_ / "out.txt";
        const auto end = Clock::now() + bound;
        size_t seen = 0;
        auto last = Clock::now();
        bool first = true;
        for (;;) {
            const std::string text = ReadFile(out);
            for (size_t at = text.find("tick ", seen); at != std::string::npos; at = text.find("tick ", seen)) {
                const size_t eol = text.find('\n', at);
                if (eol == std::string::npos) break;
                const auto now = Clock::now();
                if (!first)
                    w.longestGapMs =
                        std::max(w.longestGapMs, std::chrono::duration<double, std::milli>(now - last).count());
                first = false;
                last = now;
                if (text.compare(at, 10, "tick step ") == 0) ++w.steps;
                seen = eol + 1;
            }
            if (stopAfterStep > 0 && w.steps >= stopAfterStep) break;
            if (Ended() || Clock::now() > end) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (stopAfterStep == 0) w.status = child_.Wait(std::chrono::seconds(120)).status;
        w.out = ReadFile(out);
        return w;
    }

    // Whether the program has ended (it is left to be waited for).
    bool Ended() {
        siginfo_t info{};
        return ::waitid(P_PID, static_cast<id_t>(child_.Pid()), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
               info.si_pid != 0;
    }

    fs::path folder_;
    program_test::ProgramChild child_;
};

// Each case's game makes its world or particles in its Create event and then runs
// 20 steps; every frame (the Create's too) stays far from a hang, and the line
// the case expects is shown.
TEST_F(HostileCrowdsTest, PhysicsValuesPastUseLeaveEveryFrameBoundedWithALine) {
    struct Case {
        const char* name;
        std::string create;
        std::vector<std::string> expected;
    };
    const std::string bindOne = Fn(kBind, {Global(1), Int(-1)}) + SetGlobal(2) + Show({Text("bound "), Str(Global(2))});
    const std::string crowd = Repeat(20000, Fn(kInstanceCreate, {Int(100), Int(100), Int(1)}) + SetGlobal(3) +
                                                Fn(kBind, {Global(1), Global(3)}) + SetGlobal(2) + Global(2) +
                                                "push.i 0\nset.i.v lt\nbf made\n" + AddToGlobal(4, 1) + "made:\n") +
                              Show({Text("refused binds "), Str(Global(4))});
    const Case cases[] = {
        {"density 1e-40, box",
         WorldAndFixture(true, 1e-40) + bindOne,
         {"bound -1", "would leave the body of obj_main a mass or rotational inertia that is not a positive finite"}},
        {"density 1e-40, circle",
         WorldAndFixture(false, 1e-40) + bindOne,
         {"bound -1", "would leave the body of obj_main a mass or rotational inertia that is not a positive finite"}},
        {"update speed 1e9",
         WorldAndFixture(true, 1) + bindOne + Do(kUpdateSpeed, {Real(1e9)}),
         {"bound 0", "physics_world_update_speed: 1000000000 steps a second is more than 1000; 1000 is used"}},
        {"update speed 2^31 - 1",
         WorldAndFixture(true, 1) + bindOne + Do(kUpdateSpeed, {Real(2147483647.0)}),
         {"bound 0", "physics_world_update_speed: 2147483647 steps a second is more than 1000; 1000 is used"}},
        {"iterations 2^31 - 1",
         WorldAndFixture(true, 1) + bindOne + Do(kIterations, {Real(2147483647.0)}),
         {"bound 0", "physics_world_update_iterations: 2147483647 iterations are more than 100; 100 are used"}},
        {"20,000 bodies on one point",
         WorldAndFixture(true, 1) + Int(0) + SetGlobal(4) + crowd,
         {"would overlap", "overlapping pairs (at most 131072); it is not bound", "refused binds "}},
        {"20,000 physics particles on one point",
         Do(kWorldCreate, {Real(0.1)}) +
             Repeat(20000, Do(kPhysicsParticleCreate,
                              {Int(0), Int(100), Int(100), Int(0), Int(0), Int(0xFFFFFF), Int(1), Int(0)})) +
             Show({Text("physics particles "), Str(Fn(kPhysicsParticleCount, {}))}),
         {"physics particles 20000", "Physics particles: 20000 particles are too crowded"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(Game(c.create), 20);
        const Watched w = Watch(0, std::chrono::seconds(600));
        EXPECT_EQ(w.status, 0) << w.out << ReadFile(folder_ / "err.txt");
        EXPECT_EQ(w.steps, 20) << w.out;
        for (const std::string& line : c.expected) EXPECT_NE(w.out.find(line), std::string::npos) << line << "\n";
        // Every frame far below a hang; the figures are recorded.
        EXPECT_LT(w.longestGapMs, kBoundMs) << c.name;
        RecordProperty(std::string("longest_frame_ms ") + c.name, std::to_string(w.longestGapMs));
        std::printf("%s: longest frame %.1f ms\n", c.name, w.longestGapMs);
    }
}

// Bursts past a system's maximum are cut to it with a line, and a run drawing the
// million particles a system holds ends within a bounded time of SIGTERM.
TEST_F(HostileCrowdsTest, ParticleBurstsAreCappedAndADrawingRunAnswersSigterm) {
    struct Case {
        const char* name;
        double count;
        const char* expected;
    };
    const Case cases[] = {
        {"burst of 1e7", 1e7, "particles 1000000"},
        {"burst of 2^31", 2147483648.0, "particles 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string create =
            Fn(kSystemCreate, {}) + SetGlobal(1) + Fn(kTypeCreate, {}) + SetGlobal(2) +
            Fn(kEmitterCreate, {Global(1)}) + SetGlobal(3) +
            Do(kEmitterRegion, {Global(1), Global(3), Int(0), Int(300), Int(0), Int(200), Int(0), Int(0)}) +
            Do(kEmitterBurst, {Global(1), Global(3), Global(2), Real(c.count)}) +
            Show({Text("particles "), Str(Fn(kParticlesCount, {Global(1)}))});
        Start(Game(create), 100000);
        // The first step's line comes before its frame draws the particles.
        const Watched w = Watch(1, std::chrono::seconds(600));
        ASSERT_GE(w.steps, 1) << w.out << ReadFile(folder_ / "err.txt");
        EXPECT_NE(w.out.find(c.expected), std::string::npos) << w.out;
        const auto signalled = Clock::now();
        ::kill(child_.Pid(), SIGTERM);
        const program_test::ChildEnd end = child_.Wait(std::chrono::seconds(60));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - signalled).count();
        EXPECT_EQ(end.status, 128 + SIGTERM);
        EXPECT_LT(ms, kBoundMs);
        RecordProperty(std::string("sigterm_ms ") + c.name, std::to_string(ms));
        std::printf("%s: ended %.1f ms after SIGTERM\n", c.name, ms);
    }
}

}  // namespace hostile_crowds_tests
