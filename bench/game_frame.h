// bench_game_frame's two sides, each run as a process of its own by the benchmark:
//   the runner's side: quasivex's title screen played by the scenario harness on the
//     virtual clock (game_frame_runner.cpp);
//   the bare side: a bare SDL + OpenGL program drawing what that frame asks of the
//     graphics (game_frame_bare.cpp), from a capture the runner's side writes.
// Both draw on Mesa's software rasteriser with no rasteriser threads, so that the
// thread that runs the frame does all of its drawing, and each answers the CPU time
// of that thread per frame over the frames it measures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace game_frame {

// The layouts measured: the game in full screen on a 1920 x 1080 display with its
// screen shader on (the fresh save's setting) or off (key "3"), and in its window
// of 800 x 480 (key "1" leaves full screen) with the shader on.
enum class Layout { FullScreenShaderOn, FullScreenShaderOff, Windowed };
constexpr Layout kLayouts[] = {Layout::FullScreenShaderOn, Layout::FullScreenShaderOff, Layout::Windowed};
const char* LayoutName(Layout layout);

// Title frames run before the measured ones (the fade-in, the resizes of the
// manager's alarm and of a full-screen change settle), then the measured frames.
constexpr int kSettleFrames = 120;
// The bare side's frames before the measured ones: its shaders compiled, its
// buffers and the driver's memory for a frame in use (the same every frame).
constexpr int kBareSettleFrames = 30;

// One vertex as a frame drew it: clip-space position (after the frame's matrices),
// texture coordinate and colour (ARGB).
struct CapturedVertex {
    float x, y, u, v;
    uint32_t colour;
};

// What one frame of the runner drew, in the order of its passes.
struct Capture {
    int windowWidth = 0, windowHeight = 0;     // the back buffer
    int surfaceWidth = 0, surfaceHeight = 0;   // the application surface
    int pageWidth = 0, pageHeight = 0;         // the texture the room's sprites read most
    int overlayWidth = 0, overlayHeight = 0;   // the overlay's picture (0: none drawn)
    bool shader = false;                       // the screen shader drew a pass
    bool shaderCompiled = false;               // the screen shader compiled in the runner
    std::vector<CapturedVertex> room;          // into the application surface
    std::vector<CapturedVertex> shaderPass;    // into the shader's surface
    std::vector<CapturedVertex> stretched;     // a surface drawn into the back buffer
    std::vector<CapturedVertex> overlay;       // the rest drawn into the back buffer
    std::string vertexSource, fragmentSource;  // the screen shader's GLSL ES texts
};

bool WriteCapture(const std::string& path, const Capture& capture);
bool ReadCapture(const std::string& path, Capture* capture);

// The CPU time of the calling thread, in seconds.
double ThreadSeconds();

// The line a child prints: "frames N mean S median S" (CPU seconds per frame over
// the timed frames).
void PrintFrameLine(const std::vector<double>& seconds);

// The children's entries (argv after the mode switch); each prints its frame line
// and answers the process status.
int RunRunner(int argc, char** argv);
int RunBare(int argc, char** argv);

}  // namespace game_frame
