// The renderer's side of the runner's diagnostic overlay: the overlay's switches,
// the frame's timing marks, the frame-rate measure and statistics, the drawing state
// bracket and text in a small built-in bitmap font (debug_font.h). The overlay
// itself (the graph, the frames-per-second line, the panel and its clicks, the audio
// pages) is drawn over each frame by draw/overlay/debug_panel.h. The frame rate
// measured is the one `fps_real` reads; its minimum, maximum and average are logged
// at shut-down.
//
// Main thread only.
#pragma once

#include <cstdint>

// The overlay's switches: the one flags word that the command line ("-debug",
// "-audiodebug"), the options file's debug key, show_debug_overlay, the panel's
// clicks and the audio debug builtins write (DEBUG_OVERLAY_FPS in a fresh process).
constexpr uint32_t DEBUG_OVERLAY_INFO = 1;         // information panel
constexpr uint32_t DEBUG_OVERLAY_FPS = 2;          // frame graph and frames-per-second line
constexpr uint32_t DEBUG_OVERLAY_MENU = 8;         // the panel's FPS and AUDIO switches
constexpr uint32_t DEBUG_OVERLAY_AUDIO = 16;       // audio debug page
constexpr uint32_t DEBUG_OVERLAY_AUDIO_SYNC = 32;  // audio sync-group page
uint32_t Debug_OverlayFlags();
void Debug_SetOverlayFlags(uint32_t flags);

// One named span of the frame, opened and closed by the step's code.
struct TimingMark {
    uint64_t start = 0;  // microseconds
    uint64_t end = 0;
    uint32_t colour = 0;         // script colour: red in the low byte, alpha on top
    const char* name = nullptr;  // not owned
};
constexpr int32_t kMaxTimingMarks = 1024;

// At graphics start-up: the font texture (unless it exists) and the timing state.
void Debug_InitOverlay();
// Frees the font texture (the device is going away).
void Debug_ReleaseOverlay();
// Every frame start: no marks, counts 0, then the mark "Total" opens.
void Debug_TimingReset();
// Opens a mark (resetting first when timing has not started this frame); the
// 1025th mark of a frame changes nothing and answers null.
TimingMark* Debug_TimingBegin(uint32_t colour, const char* name);
// Closes the innermost open mark; nothing when none is open.
void Debug_TimingEnd();
// The frame's marks in opening order, and the open ones.
int32_t Debug_TimingMarkCount();
const TimingMark* Debug_TimingMarkAt(int32_t index);
int32_t Debug_TimingOpenDepth();

// Once a frame, at the end of its drawing: closes "Total", measures the frame rate
// (with the previous present's duration), keeps the statistics and ends the
// frame's timing. The overlay's drawing runs it first; a frame ended without the
// overlay is measured by the device's end of scene.
struct DebugFrameMeasure {
    int32_t fps = 0;             // whole frames per second
    uint64_t frameStart = 0;     // microseconds, the start of "Total"
    int64_t textureChanges = 0;  // of the frame
    int64_t draws = 0;           // batch draws of the frame
};
DebugFrameMeasure Debug_MeasureFrame();
// Whether this frame's timing runs still (not yet measured).
bool Debug_FrameTimingOpen();
// Script colour (red in the low byte) to vertex colour (ARGB).
uint32_t Debug_VertexColour(uint32_t colour);
// The frame rate of the last frame measured (what `fps_real` reads).
float Debug_FrameRate();
// The statistics (they run for the whole program): frames seen, frames measured,
// minimum, maximum and average frames per second. The first 100 frames are not
// measured; the average starts at the first measured frame's rate and halves its
// distance to each later one. Until a frame is measured the rates are meaningless.
struct DebugFrameStats {
    int64_t frames = 0;
    int64_t measured = 0;
    int32_t minFps = 2147483647;
    int32_t maxFps = -2147483647 - 1;
    int32_t avgFps = 30;
};
DebugFrameStats Debug_FrameStats();
// Logs the statistics (at shut-down): "n/a" for each rate when no frame was measured.
void Debug_DumpFPSStats();
// Back to the start: statistics, rate and timing, flags untouched (tests, restarts
// of the program's start-up).
void Debug_ResetStats();

// Drawing in window pixels: the state saved, a 2D view of the back buffer, culling,
// z, lighting and fog off, alpha blending on, world identity; the end puts it back.
void Debug_BeginOverlayState();
void Debug_EndOverlayState();

// Text in the debug font. Colours are script colours (red in the low byte, alpha on
// top). Formatted texts are cut at 2047 bytes.
int32_t Debug_DrawText(float x, float y, float xScale, float yScale, uint32_t colour, const char* text,
                       int32_t maxCharacters);
void Debug_DrawTextF(float x, float y, uint32_t colour, const char* format, ...) __attribute__((format(printf, 4, 5)));
// The text in the shadow colour one pixel off on each diagonal, then in the colour;
// answers the width + 2 (0 for a null format).
int32_t Debug_Print(float x, float y, uint32_t shadow, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
void Debug_DrawTextCentred(float y, int32_t width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// The sum of the advances of the first maxCharacters characters (or to the end).
int32_t Debug_TextWidth(const char* text, int32_t maxCharacters);
// The line height of the audio pages: the at sign's height + 2.
float Debug_LineHeight();
// A filled rectangle in an ARGB colour (the audio pages).
void Debug_DrawRect(float x, float y, float width, float height, uint32_t argb);
