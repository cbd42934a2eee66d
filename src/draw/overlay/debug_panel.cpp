/*
 * Draws the runner's overlay once a frame and turns mouse releases into changes of its switches.
 * Debug_DrawOverlay measures the frame, handles the input, then reads the flags and draws the
 * parts they ask for inside the overlay state. The input step first converts the mouse into
 * g_panel, then tests it against the buttons that DrawInfo draws or against a click sequence. The
 * switches live behind Debug_OverlayFlags; g_panel holds the mouse, the sequence step and the
 * game's details.
 */
#include "draw/overlay/debug_panel.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "audio/engine/audio_debug.h"
#include "input/io.h"
#include "net/debugger.h"
#include "render/debug/debug_overlay.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/window/graphics_window.h"
#include "render/window/window_views.h"

namespace {

constexpr float kGraphSpan = 66666.664f;  // microseconds across the window: a fifteenth of a second

// A click target of the sequences: a cell of a 10 x 10 grid over the window.
struct ClickCell {
    // Grid position from 0 to 9, and how many cells off on each axis still count: column 5 with
    // tolerance 2 takes columns 3 to 7.
    uint8_t column, row, tolerance, zero;
};
// Panel hidden: the four corners clockwise from the top left, then the top two again.
constexpr ClickCell kOpenPanel[7] = {{0, 0, 1, 0}, {9, 0, 1, 0}, {9, 9, 1, 0}, {0, 9, 1, 0},
                                     {0, 0, 1, 0}, {9, 0, 1, 0}, {9, 9, 1, 0}};
// Panel shown: down the middle column and back up, twice.
constexpr ClickCell kOpenMenu[8] = {{5, 2, 2, 0}, {5, 8, 2, 0}, {5, 2, 2, 0}, {5, 8, 2, 0},
                                    {0, 9, 1, 0}, {9, 9, 1, 0}, {0, 9, 1, 0}, {9, 9, 1, 0}};

struct PanelState {
    int32_t clickStep = 0;
    // The game shown on the panel.
    std::string gameName;
    bool hasGame = false;
    int32_t versionMajor = 0;
    int32_t versionMinor = 0;
    bool marker = false;
    // The overlay mouse of this frame.
    int32_t mouseX = 0;
    int32_t mouseY = 0;
};
PanelState g_panel;

int32_t WindowedWidth() { return Window_GetWindowedWidth(); }
int32_t WindowedHeight() { return Window_GetWindowedHeight(); }

// The mouse in the overlay's space: the window position scaled from the back buffer
// to the room (to view 0's port while the room draws through a visible view 0).
void ReadOverlayMouse() {
    // Held in 64 bits because the position is multiplied before it is divided: x 300 in a back
    // buffer 1280 wide becomes 640 * 300 / 1280 = 150 in a room 640 wide. Without a room, or with
    // an empty back buffer, the window position stands.
    int64_t x = IO_MouseX(), y = IO_MouseY();
    WindowRoomShape room;
    if (Window_CurrentRoom(&room)) {
        int32_t backWidth = 0, backHeight = 0;
        Graphics_GetBackBufferSize(&backWidth, &backHeight);
        int64_t width = room.width, height = room.height;
        if (room.viewsEnabled && room.view0Visible) {
            width = room.view0PortWidth;
            height = room.view0PortHeight;
        }
        if (backWidth > 0 && backHeight > 0) {
            x = width * x / backWidth;
            y = height * y / backHeight;
        }
    }
    g_panel.mouseX = static_cast<int32_t>(x);
    g_panel.mouseY = static_cast<int32_t>(y);
}

// Advances the sequence by one click and answers true on the click that completes it. A miss sets
// the step back to 0 and is not itself tried as a first click; a click outside the grid leaves the
// step alone.
bool MatchClickSequence(const ClickCell* table, int32_t length) {
    const int32_t w = WindowedWidth(), h = WindowedHeight();
    if (w <= 0 || h <= 0) return false;
    // At width 1000 an x of 850 gives 8.5, truncated to column 8, which a corner at column 9 with
    // tolerance 1 accepts; x 1000 gives 10 and is rejected below.
    const auto column = static_cast<int32_t>(std::trunc(static_cast<float>(g_panel.mouseX) / w * 10.0f));
    const auto row = static_cast<int32_t>(std::trunc(static_cast<float>(g_panel.mouseY) / h * 10.0f));
    if (column < 0 || column > 9 || row < 0 || row > 9) return false;
    // One step serves both sequences; a step beyond this one's end starts it again.
    if (g_panel.clickStep >= length) g_panel.clickStep = 0;
    const ClickCell& cell = table[g_panel.clickStep];
    if (std::abs(column - cell.column) <= cell.tolerance && std::abs(row - cell.row) <= cell.tolerance) {
        if (++g_panel.clickStep == length) {
            g_panel.clickStep = 0;
            return true;
        }
        return false;
    }
    g_panel.clickStep = 0;
    return false;
}

void DrawGraph(uint64_t frameStart) {
    if (DebugLink.Paused) return;
    const float width = static_cast<float>(WindowedWidth());
    const int32_t count = Debug_TimingMarkCount();
    if (count > 0) {
        auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, nullptr, 24, count * 6));
        for (int32_t i = 0; i < count; ++i) {
            const TimingMark& m = *Debug_TimingMarkAt(i);
            // The frame start is subtracted before the narrowing to float, which could not hold a
            // large clock value to the microsecond. In a window 1280 wide, a mark starting 16667
            // microseconds into the frame lands at about x 320, on the second tick.
            const float x0 = static_cast<float>(static_cast<double>(m.start - frameStart) / kGraphSpan) * width;
            const float x1 = static_cast<float>(static_cast<double>(m.end - frameStart) / kGraphSpan) * width;
            const uint32_t colour = Debug_VertexColour(m.colour);
            // Two triangles from (x0, 10) to (x1, 20).
            Vertex24* q = v + i * 6;
            q[0] = Vertex24{x0, 10.0f, 0.5f, colour, 0, 0};
            q[1] = Vertex24{x1, 10.0f, 0.5f, colour, 0, 0};
            q[2] = Vertex24{x1, 20.0f, 0.5f, colour, 0, 0};
            q[3] = Vertex24{x1, 20.0f, 0.5f, colour, 0, 0};
            q[4] = Vertex24{x0, 20.0f, 0.5f, colour, 0, 0};
            q[5] = Vertex24{x0, 10.0f, 0.5f, colour, 0, 0};
        }
    }
    // Ticks every sixtieth of a second.
    const int32_t quarter = WindowedWidth() / 4;
    // Five ticks of two vertices each. Their spacing is whole pixels, so a width of 1366 puts them
    // 341 apart and the last at 1364, just short of the right edge.
    auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_LINELIST, nullptr, 24, 10));
    for (int32_t i = 0; i < 5; ++i) {
        const auto x = static_cast<float>(quarter * i);
        v[2 * i] = Vertex24{x, 8.0f, 0.4f, 0xFFFFFFFFu, 0, 0};
        v[2 * i + 1] = Vertex24{x, 20.0f, 0.4f, 0xFFFFFFFFu, 0, 0};
    }
}

void DrawInfo() {
    const int32_t width = WindowedWidth();
    const auto w = static_cast<float>(width);
    auto* band = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLESTRIP, nullptr, 24, 4));
    band[0] = Vertex24{0, 100, 0, 0xC0000000u, 0, 0};
    band[1] = Vertex24{0, 0, 0, 0xC0000000u, 0, 0};
    band[2] = Vertex24{w, 100, 0, 0xC0000000u, 0, 0};
    band[3] = Vertex24{w, 0, 0, 0xC0000000u, 0, 0};
    constexpr uint32_t kWhite = 0xFFFFFFFFu;
    Debug_DrawTextCentred(40, width, kWhite, "Kavo Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908",
                          g_panel.marker ? '*' : ' ');
    if (g_panel.hasGame) {
        Debug_DrawTextCentred(54, width, kWhite, "Game : %s v%d.%d", g_panel.gameName.c_str(), g_panel.versionMajor,
                              g_panel.versionMinor);
    }
    // The click boxes in Debug_HandleOverlayInput are fixed numbers around this text and the two
    // menu lines below, so moving one means moving the other.
    Debug_DrawTextF(w - 80, 80, kWhite, "CLOSE");
    if ((Debug_OverlayFlags() & DEBUG_OVERLAY_MENU) != 0) {
        Debug_DrawTextF(10, 10, kWhite, "FPS : %s", (Debug_OverlayFlags() & DEBUG_OVERLAY_FPS) != 0 ? "ON" : "OFF");
        Debug_DrawTextF(10, 30, kWhite, "AUDIO : %s", (Debug_OverlayFlags() & DEBUG_OVERLAY_AUDIO) != 0 ? "ON" : "OFF");
    }
}

}  // namespace

void Debug_DrawOverlay() {
    const DebugFrameMeasure frame = Debug_MeasureFrame();
    // Input comes before the flags are read, so a switch clicked in this frame already shows in
    // it. It also runs with nothing shown, which is how the opening sequence gets counted.
    Debug_HandleOverlayInput();
    const uint32_t flags = Debug_OverlayFlags();
    if ((flags & (DEBUG_OVERLAY_FPS | DEBUG_OVERLAY_INFO | DEBUG_OVERLAY_AUDIO | DEBUG_OVERLAY_AUDIO_SYNC)) != 0 &&
        Graphics_Device() != nullptr) {
        Debug_BeginOverlayState();
        if ((flags & DEBUG_OVERLAY_FPS) != 0) {
            DrawGraph(frame.frameStart);
            Debug_Print(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%lld)(%lld)", frame.fps,
                        static_cast<long long>(frame.textureChanges), static_cast<long long>(frame.draws));
        }
        if ((flags & DEBUG_OVERLAY_INFO) != 0) DrawInfo();
        if ((flags & DEBUG_OVERLAY_AUDIO) != 0) Audio_DrawDebug();
        if ((flags & DEBUG_OVERLAY_AUDIO_SYNC) != 0) Audio_DrawSyncDebug();
        Debug_EndOverlayState();
    }
}

void Debug_SetGameInfo(const char* name, int32_t versionMajor, int32_t versionMinor, bool marker) {
    // The flag, not the text, marks a missing game, so an empty name still prints its line. The
    // null is replaced below because a std::string cannot be assigned one.
    g_panel.hasGame = name != nullptr;
    g_panel.gameName = name != nullptr ? name : "";
    g_panel.versionMajor = versionMajor;
    g_panel.versionMinor = versionMinor;
    g_panel.marker = marker;
}

int32_t Debug_ClickStep() { return g_panel.clickStep; }

void Debug_HandleOverlayInput() {
    ReadOverlayMouse();
    const int32_t mx = g_panel.mouseX, my = g_panel.mouseY;
    const bool released = IO_ButtonReleased(1, 0);
    const int32_t w = WindowedWidth();
    const ClickCell* sequence = kOpenPanel;
    int32_t length = 7;
    uint32_t target = DEBUG_OVERLAY_INFO;
    if ((Debug_OverlayFlags() & DEBUG_OVERLAY_INFO) != 0) {
        // CLOSE clears the menu flag too, so the panel next opens without its menu. The flags are
        // read afresh below, so the closing click goes on to the sequence test and not to the
        // menu's buttons.
        if (released && mx > w - 80 && mx < w - 16 && my >= 81 && my <= 95)
            Debug_SetOverlayFlags(Debug_OverlayFlags() & ~(DEBUG_OVERLAY_INFO | DEBUG_OVERLAY_MENU));
        if ((Debug_OverlayFlags() & DEBUG_OVERLAY_MENU) != 0) {
            if (!released) return;
            if (mx >= 11 && mx <= 73 && my >= 11 && my <= 25) {
                Debug_SetOverlayFlags(Debug_OverlayFlags() ^ DEBUG_OVERLAY_FPS);
            } else if (mx > 10 && mx < 74 && my > 30 && my < 46) {
                Debug_SetOverlayFlags(Debug_OverlayFlags() ^ DEBUG_OVERLAY_AUDIO);
            }
            return;
        }
        sequence = kOpenMenu;
        length = 8;
        target = DEBUG_OVERLAY_MENU;
    }
    // MatchClickSequence changes the step, so it must run only on a release; otherwise each frame
    // would count as a click.
    if (released && MatchClickSequence(sequence, length)) Debug_SetOverlayFlags(Debug_OverlayFlags() | target);
}

void Debug_ResetClicks() { g_panel.clickStep = 0; }

// The overlay switches are not in PanelState and keep their values.
void Debug_ResetPanel() { g_panel = PanelState{}; }
