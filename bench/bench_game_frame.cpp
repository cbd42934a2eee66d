// A frame of the game at its floor: quasivex's title screen as a player's frame
// draws it, against a bare SDL + OpenGL program drawing what that frame asks of the
// graphics at the same sizes (bench/game_frame.h has both sides), as the CPU time of
// the drawing thread per frame:
//   game_frame/fullscreen_shader_on: 1920 x 1080 display, full screen, the screen
//     shader on (the fresh save's setting);
//   game_frame/fullscreen_shader_off: the same with the shader off (key "3");
//   game_frame/windowed: the game's 800 x 480 window (key "1"), the shader on.
// Each row runs both sides as processes of their own (this program again, with
// --runner or --bare), in windows of an Xvfb server the program starts (1920 x
// 1080), on Mesa's software rasteriser with no rasteriser threads (LP_NUM_THREADS=0):
// the thread that runs the frame does all its drawing, so its CPU time is the
// frame's whole cost (the server's share of the present is the same on both sides
// and counts on neither), and waiting for a processor on a busy machine counts on
// neither side. Before the cases, one run of the
// runner's side per row captures what its frame drew (the room's vertices, the
// layout, the screen shader's texts) for the bare side. A repetition times 150
// frames after settling ones (120 for the runner, whose title fades in; 30 for the
// bare side); its time is the mean CPU time per frame. Each case repeats 3 times
// (VELMOR_BENCH_REPETITIONS sets another count): the whole run takes about four
// minutes on a quiet machine. Its output is written a line at a time, also into a
// pipe or a file.
//
// VELMOR_GAME_FRAME_LOG=DIR keeps, per row, the capture and the runner's list of
// graphics-device calls of the captured frame there (DIR/<row>.calls).
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "game_frame.h"
#include "platform/gpu/gpu_shader_probe.h"

namespace game_frame {

const char* LayoutName(Layout layout) {
    switch (layout) {
        case Layout::FullScreenShaderOn:
            return "fullscreen_shader_on";
        case Layout::FullScreenShaderOff:
            return "fullscreen_shader_off";
        case Layout::Windowed:
            return "windowed";
    }
    return "";
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void PrintFrameLine(const std::vector<double>& seconds) {
    if (seconds.empty()) return;
    std::vector<double> sorted = seconds;
    std::sort(sorted.begin(), sorted.end());
    double sum = 0;
    for (double t : seconds) sum += t;
    const auto n = static_cast<double>(seconds.size());
    std::printf("frames %zu mean %.9f median %.9f\n", seconds.size(), sum / n, sorted[sorted.size() / 2]);
    std::fflush(stdout);
}

namespace {

void WriteVertices(std::ostream& out, const char* name, const std::vector<CapturedVertex>& vertices) {
    out << name << ' ' << vertices.size() << '\n';
    for (const CapturedVertex& v : vertices)
        out << v.x << ' ' << v.y << ' ' << v.u << ' ' << v.v << ' ' << v.colour << '\n';
}

bool ReadVertices(std::istream& in, const char* name, std::vector<CapturedVertex>* vertices) {
    std::string word;
    size_t count = 0;
    if (!(in >> word >> count) || word != name || count > 10000000) return false;
    vertices->resize(count);
    for (CapturedVertex& v : *vertices) {
        if (!(in >> v.x >> v.y >> v.u >> v.v >> v.colour)) return false;
    }
    return true;
}

void WriteText(std::ostream& out, const char* name, const std::string& text) {
    out << name << ' ' << text.size() << '\n' << text << '\n';
}

bool ReadText(std::istream& in, const char* name, std::string* text) {
    std::string word;
    size_t size = 0;
    if (!(in >> word >> size) || word != name || size > 1000000) return false;
    in.get();
    text->resize(size);
    return static_cast<bool>(in.read(text->data(), static_cast<std::streamsize>(size)));
}

}  // namespace

bool WriteCapture(const std::string& path, const Capture& c) {
    std::ofstream out(path);
    out.precision(9);
    out << "window " << c.windowWidth << ' ' << c.windowHeight << '\n'
        << "surface " << c.surfaceWidth << ' ' << c.surfaceHeight << '\n'
        << "page " << c.pageWidth << ' ' << c.pageHeight << '\n'
        << "overlay " << c.overlayWidth << ' ' << c.overlayHeight << '\n'
        << "shader " << (c.shader ? 1 : 0) << '\n'
        << "compiled " << (c.shaderCompiled ? 1 : 0) << '\n';
    WriteVertices(out, "room", c.room);
    WriteVertices(out, "shader_pass", c.shaderPass);
    WriteVertices(out, "stretched", c.stretched);
    WriteVertices(out, "over", c.overlay);
    WriteText(out, "vertex", c.vertexSource);
    WriteText(out, "fragment", c.fragmentSource);
    return static_cast<bool>(out);
}

bool ReadCapture(const std::string& path, Capture* c) {
    std::ifstream in(path);
    std::string w[6];
    int shader = 0, compiled = 0;
    if (!(in >> w[0] >> c->windowWidth >> c->windowHeight >> w[1] >> c->surfaceWidth >> c->surfaceHeight >> w[2] >>
          c->pageWidth >> c->pageHeight >> w[3] >> c->overlayWidth >> c->overlayHeight >> w[4] >> shader >> w[5] >>
          compiled))
        return false;
    c->shader = shader != 0;
    c->shaderCompiled = compiled != 0;
    return ReadVertices(in, "room", &c->room) && ReadVertices(in, "shader_pass", &c->shaderPass) &&
           ReadVertices(in, "stretched", &c->stretched) && ReadVertices(in, "over", &c->overlay) &&
           ReadText(in, "vertex", &c->vertexSource) && ReadText(in, "fragment", &c->fragmentSource);
}

}  // namespace game_frame

namespace {

using game_frame::Layout;

constexpr int kFrames = 150;

std::string g_folder;  // the captures

std::string CapturePath(Layout layout) { return g_folder + "/" + game_frame::LayoutName(layout) + ".capture"; }

// Runs this program as a child with `args`; its last line of output, or "" when it failed.
std::string Child(const std::string& args) {
    const std::string command = "'/proc/" + std::to_string(::getpid()) + "/exe' " + args + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string last;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) last = line;
    return ::pclose(pipe) == 0 ? last : "";
}

// The mean CPU seconds per frame of a child's line "frames N mean S median S ...".
double MeanOf(const std::string& line) {
    std::istringstream in(line);
    std::string frames, mean;
    int n = 0;
    double seconds = -1;
    if (!(in >> frames >> n >> mean >> seconds) || frames != "frames" || mean != "mean") return -1;
    return seconds;
}

template <Layout layout, bool runner>
void BM_Frame(benchmark::State& state) {
    const std::string args = std::string(runner ? "--runner " : "--bare ") + game_frame::LayoutName(layout) + " " +
                             std::to_string(kFrames) + (runner ? "" : " '" + CapturePath(layout) + "'");
    for (auto _ : state) {
        const double seconds = MeanOf(Child(args));
        if (seconds <= 0) {
            state.SkipWithError(runner ? "the runner's side failed" : "the bare side failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
}

// The repetitions come from the command line (main adds the count), as bench::Repeated
// would read it before main runs.
void Register(benchmark::internal::Benchmark* b) {
    b->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->DisplayAggregatesOnly(true)
        ->ComputeStatistics("min", &bench::Least);
}

#define GAME_FRAME_ROW(layout, name)                                                        \
    BENCHMARK(BM_Frame<layout, true>)->Name("game_frame/" name "/velmor")->Apply(Register); \
    BENCHMARK(BM_Frame<layout, false>)->Name("game_frame/" name "/bare")->Apply(Register);
GAME_FRAME_ROW(Layout::FullScreenShaderOn, "fullscreen_shader_on")
GAME_FRAME_ROW(Layout::FullScreenShaderOff, "fullscreen_shader_off")
GAME_FRAME_ROW(Layout::Windowed, "windowed")

// One run of the runner's side per row, writing the capture (and, when asked, the
// call list) of its last settling frame.
bool Capture(const char* logFolder) {
    for (Layout layout : game_frame::kLayouts) {
        std::string args =
            std::string("--runner ") + game_frame::LayoutName(layout) + " 0 --capture '" + CapturePath(layout) + "'";
        if (logFolder != nullptr) {
            args += std::string(" --log '") + logFolder + "/" + game_frame::LayoutName(layout) + ".calls'";
        }
        Child(args);
        game_frame::Capture capture;
        if (!game_frame::ReadCapture(CapturePath(layout), &capture)) {
            std::fprintf(stderr, "bench_game_frame: the runner's side of %s wrote no capture\n",
                         game_frame::LayoutName(layout));
            return false;
        }
        std::printf(
            "%s: window %dx%d, application surface %dx%d, %zu room vertices, %zu shader-pass, %zu stretched, "
            "%zu more into the window (from a %dx%d texture); the screen shader %s\n",
            game_frame::LayoutName(layout), capture.windowWidth, capture.windowHeight, capture.surfaceWidth,
            capture.surfaceHeight, capture.room.size(), capture.shaderPass.size(), capture.stretched.size(),
            capture.overlay.size(), capture.overlayWidth, capture.overlayHeight,
            capture.shaderCompiled ? "compiled" : "NOT compiled");
        std::fflush(stdout);
    }
    return true;
}

// Starts Xvfb with a 1920 x 1080 screen on a free display and points DISPLAY at it;
// its process id, or -1 when it cannot be started. The server is sent SIGTERM when
// this program ends, by a signal or a crash as well as at its normal end.
pid_t StartXvfb() {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The server ends with this program, however it ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-noreset", "-nolisten",
                 "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return -1;
    }
    // The server writes its display number once it accepts connections.
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    // Started as the runner side's shader probe child: only that runs, before this
    // program starts a server or children of its own.
    if (int status = 0; GpuShaderProbe_RunIfChild(argc, argv, &status)) return status;
    // Both sides: the software rasteriser drawing on the calling thread, no sound
    // device, and the video driver the parent chose (else SDL's offscreen one).
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("ALSOFT_DRIVERS", "null", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("LP_NUM_THREADS", "0", 1);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (argc > 1 && std::strcmp(argv[1], "--runner") == 0) return game_frame::RunRunner(argc - 2, argv + 2);
    if (argc > 1 && std::strcmp(argv[1], "--bare") == 0) return game_frame::RunBare(argc - 2, argv + 2);

    // The children draw into windows of an X server of this run's own, 1920 x 1080:
    // there a window's drawable takes the size it is given (SDL's offscreen driver
    // keeps the one it was made with), so the runner's present fills as many pixels
    // as a player's does.
    const pid_t server = StartXvfb();
    if (server > 0) {
        setenv("SDL_VIDEODRIVER", "x11", 1);
    } else {
        std::printf("no Xvfb: the sides draw offscreen, where the runner's window keeps its first size\n");
    }

    const char* logFolder = std::getenv("VELMOR_GAME_FRAME_LOG");
    g_folder = logFolder != nullptr ? std::string(logFolder)
                                    : (std::filesystem::temp_directory_path() /
                                       ("velmor_" + std::to_string(::getpid()) + "_game_frame_captures"))
                                          .string();
    std::filesystem::create_directories(g_folder);
    int status = 1;
    if (Capture(logFolder)) {
        // Three repetitions a case unless the caller asks for another count: each is
        // a pair of processes playing a few hundred frames.
        const char* asked = std::getenv("VELMOR_BENCH_REPETITIONS");
        std::string repetitions = "--benchmark_repetitions=" +
                                  std::to_string(asked != nullptr && std::atoi(asked) > 0 ? std::atoi(asked) : 3);
        std::vector<char*> args(argv, argv + argc);
        args.insert(args.begin() + 1, repetitions.data());
        status = bench::RunWithRatios(
            static_cast<int>(args.size()), args.data(),
            {{"game_frame/fullscreen_shader_on/velmor", "game_frame/fullscreen_shader_on/bare",
              "(CPU per frame, target <= 1.15)"},
             {"game_frame/fullscreen_shader_off/velmor", "game_frame/fullscreen_shader_off/bare",
              "(CPU per frame, target <= 1.15)"},
             {"game_frame/windowed/velmor", "game_frame/windowed/bare", "(CPU per frame, target <= 1.15)"}});
    }
    if (logFolder == nullptr) {
        std::error_code ignored;
        std::filesystem::remove_all(g_folder, ignored);
    }
    if (server > 0) {
        ::kill(server, SIGTERM);
        ::waitpid(server, nullptr, 0);
    }
    return status;
}
