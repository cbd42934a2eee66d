// The shader probe through the velmor program, each run with a throwaway cache folder
// (XDG_CACHE_HOME) of its own: shaders whose compile makes the driver take gigabytes
// ("bombs") never reach the game's own context, whatever the program file, the
// cache's verdict files or the machine do meanwhile, and the probe's time and its
// children are bounded.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data_image_assets.h"
#include "data_image_writer.h"
#include "one_object_game.h"
#include "program_child.h"
#include "program_fixture.h"
#include "support/program/frames.h"
#include "support/sanitizer.h"

namespace shader_probe_program_tests {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using program_frames::CallWith;
using program_frames::Int;
using program_frames::Real;
using program_frames::Text;
using program_test::Call;
using program_test::ReadFile;

// The whole probe's wall-clock budget at a start (GpuProbeLimits::budgetMs).
constexpr auto kBudget = std::chrono::seconds(4);

const std::vector<std::string> kFunctions = {"",
                                             "show_debug_message",
                                             "shader_is_compiled",
                                             "game_end",
                                             "kvx_player_run",
                                             "kvx_player_restarted",
                                             "shader_get_uniform",
                                             "shader_set",
                                             "shader_set_uniform_f",
                                             "shader_reset",
                                             "surface_create",
                                             "surface_set_target",
                                             "surface_reset_target",
                                             "draw_rectangle",
                                             "surface_getpixel",
                                             "draw_clear"};

const char* const kVertex = "attribute vec3 in_Position;\nvoid main() { gl_Position = vec4(in_Position, 1.0); }\n";
const char* const kFragment = "precision mediump float;\nvoid main() { gl_FragColor = vec4(1.0); }\n";
// Drawn in room coordinates, in the colour of its uniform.
const char* const kPlacedVertex =
    "attribute vec3 in_Position;\nuniform mat4 qx_Matrices[5];\n"
    "void main() { gl_Position = qx_Matrices[4] * vec4(in_Position, 1.0); }\n";
const char* const kColourFragment =
    "precision mediump float;\nuniform vec4 u_colour;\nvoid main() { gl_FragColor = u_colour; }\n";

// A fragment source whose macros expand to 2^24 terms: the compiler takes gigabytes
// and then crashes. `n` makes each bomb a source of its own.
std::string Bomb(int n) {
    std::string text = "precision mediump float;\n// bomb " + std::to_string(n) + "\n#define A0 1.0\n";
    for (int i = 1; i <= 24; ++i)
        text +=
            "#define A" + std::to_string(i) + " (A" + std::to_string(i - 1) + " + A" + std::to_string(i - 1) + ")\n";
    return text + "void main() { gl_FragColor = vec4(A24); }\n";
}

std::string Show(const std::string& pushes) { return pushes + Call(1, 1) + "popz.v\n"; }

// A game of one object whose Create runs `create` (and Step `step`), with these
// fragment sources as its shaders (each with `vertex`, the plain source by default).
std::vector<uint8_t> Game(const std::string& project, const std::string& create,
                          const std::vector<std::string>& fragments, const std::string& step = "",
                          const char* vertex = kVertex) {
    program_test::OneObjectGame game(project, create, kFunctions);
    game.displayName = project;
    game.step = step;
    game.globals = 4;
    dataimage::GameImageDesc d = program_test::OneObjectGameDesc(game);
    if (!fragments.empty()) {
        std::vector<std::optional<dataimage::ShaderDesc>> shaders;
        for (size_t i = 0; i < fragments.size(); ++i) {
            dataimage::ShaderDesc shader;
            shader.name = "sh_" + std::to_string(i);
            shader.sources[0] = vertex;
            shader.sources[1] = fragments[i];
            shader.attributes = {std::string("in_Position")};
            shaders.push_back(shader);
        }
        d.customChunks.push_back(dataimage::ShaderChunk(shaders));
    }
    return dataimage::BuildGameImage(d);
}

// Prints "compiled" and whether shader 0 compiled, then ends.
std::string ShowCompiledAndEnd() {
    return Show(Text("compiled")) + Show("push.i 0\nconv.i.v\n" + Call(2, 1)) + Call(3, 0) + "popz.v\n";
}

struct Outcome {
    int status = -1;  // the exit status, 128 + a signal, -1 when it had to be killed
    std::string out;
    double seconds = 0;
    long peakKb = 0;
};

class ShaderProbeProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(VELMOR_TEST_SANITIZED)
        GTEST_SKIP() << "the probe's child cannot run under a sanitizer's address space";
#endif
        std::string pattern = (fs::temp_directory_path() / "velmor_shader_probe_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        for (const char* name : {"home", "tmp", "game", "cache"}) fs::create_directories(folder_ / name);
        ::chmod((folder_ / "cache").c_str(), 0700);
    }
    void TearDown() override {
        std::error_code ec;
        if (!folder_.empty()) fs::remove_all(folder_, ec);
    }

    fs::path Verdicts() const { return folder_ / "cache" / "velmor" / "shader-probe"; }

    // The verdict files of the cache (the temporary ones included).
    std::vector<fs::path> VerdictFiles() const {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(Verdicts(), ec)) files.push_back(entry.path());
        return files;
    }

    fs::path WriteGame(const std::string& name, const std::vector<uint8_t>& bytes) {
        const fs::path path = folder_ / "game" / name;
        program_test::WriteFile(path, bytes);
        return path;
    }

    // Starts `program` on the game in a process group of its own, its address space
    // limited as a machine's memory would be (a bomb reaching its own context crashes it).
    pid_t Start(const fs::path& game, const std::string& program = VELMOR_PROGRAM, const std::string& frames = "5",
                const std::vector<std::string>& wrapper = {}) {
        program_test::ChildLaunch launch;
        launch.command = {program, "-game", game.string(), "-frames", frames, "-virtualclock"};
        launch.wrapper = wrapper;
        launch.setEnv = {"HOME=" + (folder_ / "home").string(),
                         "XDG_CACHE_HOME=" + (folder_ / "cache").string(),
                         "XDG_DATA_HOME=" + (folder_ / "home").string(),
                         "TMPDIR=" + (folder_ / "tmp").string(),
                         "SDL_VIDEODRIVER=offscreen",
                         "ALSOFT_DRIVERS=null"};
        launch.out = folder_ / "out.txt";
        launch.addressSpace = rlim_t{3} << 30;  // 3 GB
        const pid_t pid = child_.Start(launch);
        began_ = Clock::now();
        return pid;
    }

    // Waits (bounded) for the program `pid` (the one started last); what it printed
    // and how it ended. Whatever it left in its process group is ended.
    Outcome Wait(pid_t pid, std::chrono::seconds bound = std::chrono::seconds(120)) {
        Outcome run;
        if (pid <= 0 || pid != child_.Pid()) return run;
        const program_test::ChildEnd end = child_.Wait(bound);
        run.seconds = std::chrono::duration<double>(Clock::now() - began_).count();
        child_.EndGroup();
        run.status = end.status;
        run.peakKb = end.peakKb;
        run.out = ReadFile(folder_ / "out.txt");
        return run;
    }

    // The probe children of `parent` now running (their command line carries the switch).
    static std::vector<pid_t> ProbeChildren(pid_t parent) {
        std::vector<pid_t> children;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator("/proc", ec)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::istringstream stat(ReadFile(entry.path() / "stat"));
            std::string text = stat.str();
            const size_t close = text.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            char state = 0;
            pid_t ppid = 0;
            rest >> state >> ppid;
            if (ppid != parent) continue;
            if (ReadFile(entry.path() / "cmdline").find("--velmor-shader-probe") == std::string::npos) continue;
            children.push_back(static_cast<pid_t>(std::stol(name)));
        }
        return children;
    }

    // Waits (bounded) for a probe child of `parent`; -1 when none came.
    static pid_t WaitForProbeChild(pid_t parent) {
        const auto end = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < end) {
            const std::vector<pid_t> children = ProbeChildren(parent);
            if (!children.empty()) return children.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return -1;
    }

    fs::path folder_;
    Clock::time_point began_;
    program_test::ProgramChild child_;
};

// The game goes on with the bomb not compiled: it prints shader_is_compiled's 0 and
// ends normally.
void ExpectBombNotCompiled(const Outcome& run) {
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("compiled\n0\n"), std::string::npos) << run.out;
}

// A launcher chains an image holding a bomb while the program file it was started
// from has been deleted: the probe starts from the running image all the same.
TEST_F(ShaderProbeProgramTest, AChainedBombWithTheProgramFileDeletedIsNotCompiled) {
    const fs::path copy = folder_ / "velmor-copy";
    fs::copy_file(VELMOR_PROGRAM, copy);
    const std::string launcher = Show(Text("launcher")) + Call(5, 0) + "push.i 0\nset.i.v gt\nbt back\n" +
                                 "push.i 0\nconv.i.v\npush.i 0\nconv.i.v\n" + Text("chained") + Text("bomb.win") +
                                 Call(4, 4) + "popz.v\nback:\n" + Call(3, 0) + "popz.v\n";
    const fs::path game = WriteGame("launcher.win", Game("Launcher", launcher, {}));
    WriteGame("bomb.win", Game("Bomb", ShowCompiledAndEnd(), {Bomb(0)}));
    const pid_t pid = Start(game, copy.string());
    // Deleted once it runs (its image is the copy).
    const auto end = Clock::now() + std::chrono::seconds(60);
    std::error_code ec;
    while (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) != copy && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    fs::remove(copy);
    const Outcome run = Wait(pid);
    ExpectBombNotCompiled(run);
    EXPECT_NE(run.out.find("launcher\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("no probe can run"), std::string::npos) << run.out;
    EXPECT_LT(run.peakKb, 500 * 1024) << "kilobytes at the peak";
}

// A verdict file at the bomb's name that does not hold the bomb's key as this driver
// and this build give it is not believed: the bomb is probed again and refused.
TEST_F(ShaderProbeProgramTest, ForgedVerdictsForABombDoNotReachTheDriver) {
    const fs::path game = WriteGame("bomb.win", Game("Bomb", ShowCompiledAndEnd(), {Bomb(0)}));
    // An honest first start keeps the bomb's verdict (a start whose probe ran out of
    // its budget on a loaded machine keeps none: the next tries again).
    for (int start = 0; start < 8 && VerdictFiles().empty(); ++start) ExpectBombNotCompiled(Wait(Start(game)));
    const std::vector<fs::path> files = VerdictFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string real = ReadFile(files[0]);
    ASSERT_NE(real.find("verdict overran\n"), std::string::npos) << real;
    auto replaced = [&](const std::string& from, const std::string& to, const std::string& verdict) {
        std::string text = real;
        text.replace(text.find(from), from.size(), to);
        return text.substr(0, text.find("verdict ")) + verdict;
    };
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"the former form: compiles", "1"},
        {"the former form: fails", "2"},
        {"another driver version: compiles", replaced("\ndriver ", "\ndriver 0.0 ", "verdict compiles\n")},
        {"another runner build: compiles", replaced("\nrunner ", "\nrunner other ", "verdict compiles\n")},
        {"another renderer: fails", replaced("renderer ", "renderer other ", "verdict fails fragment 2\nno\n")},
        {"another source: compiles", replaced("bomb 0", "bomb 1", "verdict compiles\n")},
        {"a damaged verdict", real.substr(0, real.find("verdict ")) + "verdict compiles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(files[0], std::ios::binary | std::ios::trunc) << c.text;
        const Outcome run = Wait(Start(game));
        ExpectBombNotCompiled(run);
        EXPECT_LT(run.peakKb, 500 * 1024) << "kilobytes at the peak";
    }
}

// A link planted at the verdict's name is replaced, not followed (its target stays
// byte for byte); a cache folder that is a link, or that others may write to, is
// refused with a line and nothing is written into it.
TEST_F(ShaderProbeProgramTest, PlantedLinksAreNotFollowedAndAnOpenCacheFolderIsRefused) {
    const fs::path game = WriteGame("honest.win", Game("Honest", ShowCompiledAndEnd(), {kFragment}));
    const Outcome first = Wait(Start(game));
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_EQ(VerdictFiles().size(), 1u) << first.out;
    const fs::path entry = VerdictFiles()[0];
    const fs::path target = folder_ / "home" / "precious.txt";
    const std::string precious = "the player's own file\n";
    std::ofstream(target, std::ios::binary) << precious;

    fs::remove(entry);
    fs::create_symlink(target, entry);
    const Outcome linked = Wait(Start(game));
    EXPECT_EQ(linked.status, 0) << linked.out;
    EXPECT_NE(linked.out.find("compiled\n1\n"), std::string::npos) << linked.out;
    EXPECT_EQ(ReadFile(target), precious);
    EXPECT_FALSE(fs::is_symlink(entry));
    EXPECT_NE(ReadFile(entry).find("verdict compiles\n"), std::string::npos);

    const fs::path elsewhere = folder_ / "home" / "elsewhere";
    fs::create_directories(elsewhere);
    struct Case {
        const char* name;
        const char* line;
        std::function<void()> make;
    };
    const std::vector<Case> cases = {
        {"a link to another folder", "(it is a link or not a folder)",
         [&] {
             fs::remove_all(Verdicts());
             fs::create_directory_symlink(elsewhere, Verdicts());
         }},
        {"writable by others", "(others may write to it)",
         [&] {
             fs::remove_all(Verdicts());
             fs::create_directories(Verdicts());
             ::chmod(Verdicts().c_str(), 0777);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        const Outcome run = Wait(Start(game));
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("compiled\n1\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(std::string("Shader probe: the cache folder ") + Verdicts().string() + " is not used " +
                               c.line),
                  std::string::npos)
            << run.out;
        EXPECT_TRUE(fs::is_empty(elsewhere));
        EXPECT_TRUE(fs::is_symlink(Verdicts()) || fs::is_empty(Verdicts()));
    }
}

// Twenty distinct bombs: the first start costs at most the probe's budget and two
// seconds more than the same game without shaders, none is compiled, and what was not probed is probed at a later
// start. A SIGTERM while the probe runs ends the run within a second, its children with it.
TEST_F(ShaderProbeProgramTest, TwentyBombsCostABoundedStartAndAQuitEndsTheProbe) {
    std::vector<std::string> bombs;
    for (int i = 0; i < 20; ++i) bombs.push_back(Bomb(i));
    const fs::path game = WriteGame("bombs.win", Game("Bombs", ShowCompiledAndEnd(), bombs));
    // The start's own cost, measured beside it: the same game without shaders. A
    // loaded machine can make one start seconds slower than the next, so a pair over
    // the bound is measured once more.
    const fs::path bareGame = WriteGame("bare.win", Game("Bare", Call(3, 0) + "popz.v\n", {}));
    double cost = 0;
    for (int pair = 0; pair < 2; ++pair) {
        fs::remove_all(folder_ / "cache" / "velmor");
        const Outcome bare = Wait(Start(bareGame));
        ASSERT_EQ(bare.status, 0) << bare.out;
        const Outcome first = Wait(Start(game));
        ExpectBombNotCompiled(first);
        cost = first.seconds - bare.seconds;
        RecordProperty("first_start_ms_" + std::to_string(pair),
                       std::to_string(static_cast<int>(first.seconds * 1000)));
        RecordProperty("bare_start_ms_" + std::to_string(pair), std::to_string(static_cast<int>(bare.seconds * 1000)));
        if (cost < std::chrono::duration<double>(kBudget).count() + 2) break;
    }
    EXPECT_LT(cost, std::chrono::duration<double>(kBudget).count() + 2);

    fs::remove_all(folder_ / "cache" / "velmor");
    const pid_t pid = Start(game);
    ASSERT_GT(WaitForProbeChild(pid), 0);
    const std::vector<pid_t> children = ProbeChildren(pid);
    const auto signalled = Clock::now();
    ::kill(pid, SIGTERM);
    child_.Wait(std::chrono::seconds(30));
    const double took = std::chrono::duration<double>(Clock::now() - signalled).count();
    child_.EndGroup();
    EXPECT_LT(took, 1.0) << ReadFile(folder_ / "out.txt");
    // The children end with the run (each a group of its own, ended as one).
    for (pid_t child : children) {
        const fs::path cmdline = "/proc/" + std::to_string(child) + "/cmdline";
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (ReadFile(cmdline).find("--velmor-shader-probe") != std::string::npos && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(ReadFile(cmdline).find("--velmor-shader-probe"), std::string::npos)
            << "probe child " << child << " outlived its run";
    }
}

// A child stopped for longer than the probe may wait leaves no verdict in the cache:
// the bomb is not compiled this run and is probed again at the next start.
TEST_F(ShaderProbeProgramTest, AStoppedChildLeavesNoCachedVerdict) {
    const fs::path game = WriteGame("bomb.win", Game("Bomb", ShowCompiledAndEnd(), {Bomb(0)}));
    const pid_t pid = Start(game);
    const pid_t child = WaitForProbeChild(pid);
    ASSERT_GT(child, 0);
    ::kill(child, SIGSTOP);
    const Outcome run = Wait(pid);
    ExpectBombNotCompiled(run);
    EXPECT_NE(run.out.find("out of its time for this start"), std::string::npos) << run.out;
    for (const fs::path& file : VerdictFiles()) ADD_FAILURE() << "a verdict was kept: " << file;
}

// An honest image's shaders compile, cold and warm (the second start reads the
// verdicts the first kept).
TEST_F(ShaderProbeProgramTest, AnHonestImageCompilesColdAndWarm) {
    const fs::path game = WriteGame("honest.win", Game("Honest", ShowCompiledAndEnd(), {kFragment}));
    for (const char* start : {"cold", "warm"}) {
        SCOPED_TRACE(start);
        const Outcome run = Wait(Start(game));
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("compiled\n1\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Shader probe:"), std::string::npos) << run.out;
        ASSERT_EQ(VerdictFiles().size(), 1u);
        RecordProperty(std::string(start) + "_ms", std::to_string(static_cast<int>(run.seconds * 1000)));
    }
}

// The late game: Create asks for shader 0's uniform u_colour; each step draws a
// rectangle with shader 0 set and its uniform red into an 8 x 8 surface, and reads a
// pixel back. While the shader is not compiled it prints "waiting" and the pixel
// once; once it is, "compiled" and the pixel, then ends.
std::string LateCreate() {
    return Text("u_colour") + Int(0) + Call(6, 2) + "pop.v.v global.v0\n" + Int(8) + Int(8) + Call(10, 2) +
           "pop.v.v global.v1\npush.i 0\npop.v.i global.v2\n";
}
std::string LateStep() {
    const std::string surface = "push.v global.v1\n";
    return CallWith(11, {surface}) + CallWith(15, {Int(0xFF0000)}) + CallWith(7, {Int(0)}) +
           CallWith(8, {"push.v global.v0\n", Real(1), Real(0), Real(0), Real(1)}) +
           CallWith(13, {Int(0), Int(0), Int(7), Int(7), Int(0)}) + CallWith(9, {}) + CallWith(12, {}) + Int(4) +
           Int(4) + surface + Call(14, 3) + "pop.v.v global.v3\n" +   // the pixel
           Int(0) + Call(2, 1) + "push.i 0\nset.i.v gt\nbt done\n" +  // compiled?
           "push.v global.v2\npush.i 0\nset.i.v eq\nbf end\n" + Show(Text("waiting")) + Show("push.v global.v3\n") +
           "push.i 1\npop.v.i global.v2\nb end\ndone:\n" + Show(Text("compiled")) + Show("push.v global.v3\n") +
           Call(3, 0) + "popz.v\nend:\n";
}

// A shader whose verdict has not come when the start's budget is spent (its probe's
// child stopped meanwhile) is no failed shader: the game runs, drawing as with no
// shader set, and the uniform handle it asked for at its start works once the
// verdict comes and the shader is compiled, within the same run.
TEST_F(ShaderProbeProgramTest, AShaderWithoutAVerdictIsDrawnWithoutThenCompiledWhenItComes) {
    const fs::path game =
        WriteGame("late.win", Game("Late", LateCreate(), {kColourFragment}, LateStep(), kPlacedVertex));
    const pid_t pid = Start(game, VELMOR_PROGRAM, "1000000");
    const pid_t child = WaitForProbeChild(pid);
    ASSERT_GT(child, 0);
    ::kill(child, SIGSTOP);
    // The game runs on past the budget, the shader not ready; then the child goes on.
    const bool drawn = program_test::WaitForText(folder_ / "out.txt", "is not ready", std::chrono::seconds(60));
    ::kill(child, SIGCONT);
    ASSERT_TRUE(drawn) << ReadFile(folder_ / "out.txt");
    const Outcome run = Wait(pid);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Shader probe: out of its time for this start: 1 shaders are probed on"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Shader \"sh_0\" is not ready (its probe has not finished): drawn without it until it is "
                           "compiled\n"),
              std::string::npos)
        << run.out;
    // Drawn without the shader (black, the draw colour, over the blue cleared), then
    // with it and its uniform (red).
    const size_t waiting = run.out.find("waiting\n");
    ASSERT_NE(waiting, std::string::npos) << run.out;
    EXPECT_EQ(run.out.compare(waiting, 10, "waiting\n0\n"), 0) << run.out;
    EXPECT_NE(run.out.find("compiled\n255\n", waiting), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("FATAL"), std::string::npos) << run.out;
    ASSERT_EQ(VerdictFiles().size(), 1u);
    EXPECT_NE(ReadFile(VerdictFiles()[0]).find("verdict compiles\n"), std::string::npos);
}

// With no process to spare for a probe's child (the player's process limit reached),
// the game plays on without the shader, drawing as with none, one line saying why.
TEST_F(ShaderProbeProgramTest, NoProcessToSpareLeavesTheGamePlayingWithoutTheShader) {
    if (::geteuid() != 0) GTEST_SKIP() << "the run is made as another user under a process limit, which needs root";
    const fs::path game =
        WriteGame("late.win", Game("Late", LateCreate(), {kColourFragment}, LateStep(), kPlacedVertex));
    // The run's own user, "nobody", owns the folders it writes to.
    constexpr uid_t kNobody = 65534;
    ASSERT_EQ(::chown(folder_.c_str(), kNobody, kNobody), 0);
    for (const auto& entry : fs::recursive_directory_iterator(folder_))
        ASSERT_EQ(::lchown(entry.path().c_str(), kNobody, kNobody), 0) << entry.path();
    // Two tasks: the game's own thread and one more, so neither the probe's thread nor
    // its child can be had (the software rasteriser's threads could not be either).
    const Outcome run = Wait(Start(game, VELMOR_PROGRAM, "30",
                                   {"prlimit", "--nproc=2:2", "--", "env", "LP_NUM_THREADS=0", "setpriv",
                                    "--reuid=65534", "--regid=65534", "--clear-groups"}));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Shader probe: no probe can run (its child could not be started: "), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Shader \"sh_0\" is not ready (no probe can run: "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("waiting\n0\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("compiled\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("FATAL"), std::string::npos) << run.out;
}

// On an X server where EGL is missing but GLX works, the probe's child makes its
// context as the game makes its own (SDL's x11 driver), so the shader is probed and
// compiled at the start.
TEST_F(ShaderProbeProgramTest, WhereTheGameCanDrawTheProbeCanRun) {
    if (std::system("command -v Xvfb > /dev/null && command -v xdotool > /dev/null") != 0) {
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    }
    const fs::path game =
        WriteGame("late.win", Game("Late", LateCreate(), {kColourFragment}, LateStep(), kPlacedVertex));
    const std::string command =
        "cd " + program_test::Quote(folder_.string()) + " && HOME=" + program_test::Quote((folder_ / "home").string()) +
        " XDG_CACHE_HOME=" + program_test::Quote((folder_ / "cache").string()) +
        " ALSOFT_DRIVERS=null timeout 600 sh " + program_test::Quote(VELMOR_TEST_SOURCES "/probe_on_display.sh") + " " +
        program_test::Quote(VELMOR_PROGRAM) + " " + program_test::Quote(game.string()) + " 3000";
    const int status = std::system(command.c_str());
    const std::string out = ReadFile(folder_ / "out.txt");
    ASSERT_EQ(status, 0) << ReadFile(folder_ / "session.log") << out;
    EXPECT_NE(out.find("compiled\n255\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Shader probe:"), std::string::npos) << out;
    EXPECT_EQ(out.find("FATAL"), std::string::npos) << out;
}

// The runner and its probe's children stopped for 8 s during the first start of an
// image with 1,000 honest shaders (a Ctrl+Z): the game runs, none of the shaders
// fails, and every one is compiled within the same run.
TEST_F(ShaderProbeProgramTest, ARunnerStoppedDuringItsFirstStartCompilesEveryShaderInTheSameRun) {
    constexpr int kShaders = 1000;
    std::vector<std::string> fragments;
    for (int i = 0; i < kShaders; ++i)
        fragments.push_back("precision mediump float;\nvoid main() { gl_FragColor = vec4(" + std::to_string(i) +
                            ".0 / 1000.0); }\n");
    // Each step counts the compiled shaders; once all are, it says so and ends.
    const std::string step =
        "push.i 0\npop.v.i global.v0\npush.i 0\npop.v.i global.v1\nloop:\n"
        "push.v global.v0\npush.i " +
        std::to_string(kShaders) +
        "\nset.i.v lt\nbf counted\n"
        "push.v global.v0\n" +
        Call(2, 1) +
        "push.v global.v1\nadd.v.v\npop.v.v global.v1\n"
        "push.v global.v0\npush.i 1\nadd.i.v\npop.v.v global.v0\nb loop\ncounted:\n"
        "push.v global.v1\npush.i " +
        std::to_string(kShaders) + "\nset.i.v eq\nbf end\n" + Show(Text("all compiled")) + Call(3, 0) +
        "popz.v\nend:\n";
    const fs::path game = WriteGame("many.win", Game("Many", "", fragments, step));
    const pid_t pid = Start(game, VELMOR_PROGRAM, "1000000");
    ASSERT_GT(WaitForProbeChild(pid), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    const std::vector<pid_t> children = ProbeChildren(pid);
    ::kill(pid, SIGSTOP);
    for (pid_t child : children) ::kill(child, SIGSTOP);
    std::this_thread::sleep_for(std::chrono::seconds(8));
    for (pid_t child : children) ::kill(child, SIGCONT);
    ::kill(pid, SIGCONT);
    const Outcome run = Wait(pid, std::chrono::seconds(600));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("all compiled\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("no probe can run"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("FATAL"), std::string::npos) << run.out;
    RecordProperty("seconds", std::to_string(run.seconds));
}

// Processes that keep one processor busy until they are ended, with the test
// however it ends.
class BusyLoops {
public:
    BusyLoops(int cpu, int count) {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                cpu_set_t set;
                CPU_ZERO(&set);
                CPU_SET(cpu, &set);
                ::sched_setaffinity(0, sizeof set, &set);
                volatile uint64_t n = 0;
                for (;;) n = n + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (pid_t pid : pids_) ::kill(pid, SIGKILL);
        for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::vector<pid_t> pids_;
};

// A first start on one processor beside 16 busy loops: the probe may run out of
// the start's budget; the game runs all the same, and the shader is compiled in the
// same run once its verdict comes.
TEST_F(ShaderProbeProgramTest, AStartOnABusyMachineCompilesTheShaderInTheSameRun) {
    cpu_set_t allowed;
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int cpu = -1;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed)) cpu = c;
    ASSERT_GE(cpu, 0);
    const fs::path game =
        WriteGame("late.win", Game("Late", LateCreate(), {kColourFragment}, LateStep(), kPlacedVertex));
    BusyLoops busy(cpu, 16);
    const Outcome run =
        Wait(Start(game, VELMOR_PROGRAM, "1000000", {"taskset", "-c", std::to_string(cpu)}), std::chrono::seconds(600));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("compiled\n255\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("FATAL"), std::string::npos) << run.out;
    RecordProperty("budget_spent", run.out.find("out of its time") != std::string::npos ? "yes" : "no");
}

}  // namespace shader_probe_program_tests
