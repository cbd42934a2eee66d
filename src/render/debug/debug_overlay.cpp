#include "render/debug/debug_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/engine/audio_debug.h"
#include "core/console.h"
#include "core/timing.h"
#include "input/io.h"
#include "net/debugger.h"
#include "render/debug/debug_font.h"
#include "render/device/graphics_device.h"
#include "render/window/graphics_window.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture.h"
#include "render/window/window_views.h"

uint32_t DebugOverlayFlags = DEBUG_OVERLAY_FPS;

namespace {

constexpr float kGraphSpan = 66666.664f;  // microseconds across the window: a fifteenth of a second
constexpr uint32_t kTotalColour = 0xFF000080u;
constexpr size_t kFormatBuffer = 2048;

// A click target of the sequences: a cell of a 10 x 10 grid over the window.
struct ClickCell {
    uint8_t column, row, tolerance, zero;
};
// Panel hidden: the four corners clockwise from the top left, then the top two again.
constexpr ClickCell kOpenPanel[7] = {{0, 0, 1, 0}, {9, 0, 1, 0}, {9, 9, 1, 0}, {0, 9, 1, 0},
                                     {0, 0, 1, 0}, {9, 0, 1, 0}, {9, 9, 1, 0}};
// Panel shown: down the middle column and back up, twice.
constexpr ClickCell kOpenMenu[8] = {{5, 2, 2, 0}, {5, 8, 2, 0}, {5, 2, 2, 0}, {5, 8, 2, 0},
                                    {0, 9, 1, 0}, {9, 9, 1, 0}, {0, 9, 1, 0}, {9, 9, 1, 0}};

struct OverlayState {
    TimingMark marks[kMaxTimingMarks];
    int32_t markCount = 0;
    TimingMark* open[kMaxTimingMarks] = {};
    int32_t depth = 0;
    uint64_t frameStart = 0;
    bool timingStarted = false;
    int64_t textureChangesAtStart = 0;
    int64_t drawsAtStart = 0;
    int64_t textureChanges = 0;  // of the frame drawn last
    int64_t draws = 0;
    DebugFrameStats stats;
    float frameRate = 0.0f;
    int32_t clickStep = 0;
    CTextureM* font = nullptr;
    float lineHeight = 15.0f;
    // The game shown on the panel.
    std::string gameName;
    bool hasGame = false;
    int32_t versionMajor = 0;
    int32_t versionMinor = 0;
    bool marker = false;
    // The overlay mouse of this frame.
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    // What the drawing state bracket keeps.
    float world[16] = {};
    ProjectionDepthRange depthRange;
};

OverlayState g_overlay;

uint64_t Now() { return static_cast<uint64_t>(Timing_GetMicroseconds()); }

// Script colour (red low) to vertex colour (ARGB): red and blue exchanged.
uint32_t VertexColour(uint32_t colour) {
    return (colour & 0xFF00FF00u) | ((colour >> 16) & 0xFFu) | ((colour & 0xFFu) << 16);
}

const DebugGlyph* GlyphOf(unsigned char c) {
    if (c < kDebugFontFirst || c > kDebugFontLast) return nullptr;
    return &kDebugFontGlyphs[c - kDebugFontFirst];
}

void SetVertex(Vertex24* v, float x, float y, float z, uint32_t colour, float u, float tv) {
    *v = Vertex24{x, y, z, colour, u, tv};
}

// Two triangles covering (x0, y0)-(x1, y1).
void Quad(Vertex24* v, float x0, float y0, float x1, float y1, float z, uint32_t colour, float u0 = 0, float v0 = 0,
          float u1 = 0, float v1 = 0) {
    SetVertex(&v[0], x0, y0, z, colour, u0, v0);
    SetVertex(&v[1], x1, y0, z, colour, u1, v0);
    SetVertex(&v[2], x1, y1, z, colour, u1, v1);
    SetVertex(&v[3], x1, y1, z, colour, u1, v1);
    SetVertex(&v[4], x0, y1, z, colour, u0, v1);
    SetVertex(&v[5], x0, y0, z, colour, u0, v0);
}

int32_t WindowedWidth() { return Window_GetWindowedWidth(); }
int32_t WindowedHeight() { return Window_GetWindowedHeight(); }

// The mouse in the overlay's space: the window position scaled from the back buffer
// to the room (to view 0's port while the room draws through a visible view 0).
void ReadOverlayMouse() {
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
    g_overlay.mouseX = static_cast<int32_t>(x);
    g_overlay.mouseY = static_cast<int32_t>(y);
}

bool MatchClickSequence(const ClickCell* table, int32_t length) {
    const int32_t w = WindowedWidth(), h = WindowedHeight();
    if (w <= 0 || h <= 0) return false;
    const auto column = static_cast<int32_t>(std::trunc(static_cast<float>(g_overlay.mouseX) / w * 10.0f));
    const auto row = static_cast<int32_t>(std::trunc(static_cast<float>(g_overlay.mouseY) / h * 10.0f));
    if (column < 0 || column > 9 || row < 0 || row > 9) return false;
    // One step serves both sequences; a step beyond this one's end starts it again.
    if (g_overlay.clickStep >= length) g_overlay.clickStep = 0;
    const ClickCell& cell = table[g_overlay.clickStep];
    if (std::abs(column - cell.column) <= cell.tolerance && std::abs(row - cell.row) <= cell.tolerance) {
        if (++g_overlay.clickStep == length) {
            g_overlay.clickStep = 0;
            return true;
        }
        return false;
    }
    g_overlay.clickStep = 0;
    return false;
}

void DrawGraph() {
    if (DebuggerPaused) return;
    const float width = static_cast<float>(WindowedWidth());
    const int32_t count = g_overlay.markCount;
    if (count > 0) {
        auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, nullptr, 24, count * 6));
        for (int32_t i = 0; i < count; ++i) {
            const TimingMark& m = g_overlay.marks[i];
            const float x0 = static_cast<float>(static_cast<double>(m.start - g_overlay.frameStart) / kGraphSpan) * width;
            const float x1 = static_cast<float>(static_cast<double>(m.end - g_overlay.frameStart) / kGraphSpan) * width;
            Quad(v + i * 6, x0, 10.0f, x1, 20.0f, 0.5f, VertexColour(m.colour));
        }
    }
    // Ticks every sixtieth of a second.
    const int32_t quarter = WindowedWidth() / 4;
    auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_LINELIST, nullptr, 24, 10));
    for (int32_t i = 0; i < 5; ++i) {
        const auto x = static_cast<float>(quarter * i);
        SetVertex(&v[2 * i], x, 8.0f, 0.4f, 0xFFFFFFFFu, 0, 0);
        SetVertex(&v[2 * i + 1], x, 20.0f, 0.4f, 0xFFFFFFFFu, 0, 0);
    }
}

void DrawInfo() {
    const int32_t width = WindowedWidth();
    const auto w = static_cast<float>(width);
    auto* band = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLESTRIP, nullptr, 24, 4));
    SetVertex(&band[0], 0, 100, 0, 0xC0000000u, 0, 0);
    SetVertex(&band[1], 0, 0, 0, 0xC0000000u, 0, 0);
    SetVertex(&band[2], w, 100, 0, 0xC0000000u, 0, 0);
    SetVertex(&band[3], w, 0, 0, 0xC0000000u, 0, 0);
    constexpr uint32_t kWhite = 0xFFFFFFFFu;
    Debug_DrawTextCentred(40, width, kWhite, "Kavo Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908",
                          g_overlay.marker ? '*' : ' ');
    if (g_overlay.hasGame) {
        Debug_DrawTextCentred(54, width, kWhite, "Game : %s v%d.%d", g_overlay.gameName.c_str(),
                              g_overlay.versionMajor, g_overlay.versionMinor);
    }
    Debug_DrawTextF(w - 80, 80, kWhite, "CLOSE");
    if ((DebugOverlayFlags & DEBUG_OVERLAY_MENU) != 0) {
        Debug_DrawTextF(10, 10, kWhite, "FPS : %s", (DebugOverlayFlags & DEBUG_OVERLAY_FPS) != 0 ? "ON" : "OFF");
        Debug_DrawTextF(10, 30, kWhite, "AUDIO : %s", (DebugOverlayFlags & DEBUG_OVERLAY_AUDIO) != 0 ? "ON" : "OFF");
    }
}

constexpr int32_t kAll = static_cast<int32_t>(kFormatBuffer);

// Hands the formatted text (cut to the buffer) to `draw`; a null format draws nothing.
template <typename Draw>
void WithFormatted(const char* format, va_list args, Draw draw) {
    if (format == nullptr) return;
    char buffer[kFormatBuffer];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    draw(buffer);
}

}  // namespace

void Debug_InitOverlay() {
    g_overlay.depth = 0;
    g_overlay.timingStarted = false;
    if (g_overlay.font == nullptr && Graphics_Device() != nullptr) {
        TextureImageInfo info;
        g_overlay.font = TextureM_CreateFromFile(kDebugFontPng, kDebugFontPngSize, &info, TEXTURE_FORMAT_A8R8G8B8);
    }
    g_overlay.lineHeight = static_cast<float>(kDebugFontGlyphs['@' - kDebugFontFirst].height + 2);
}

void Debug_ReleaseOverlay() {
    if (g_overlay.font == nullptr) return;
    VertexBatch_ForgetTexture(g_overlay.font);
    TextureM_Free(g_overlay.font);
    g_overlay.font = nullptr;
}

void Debug_TimingReset() {
    g_overlay.depth = 0;
    g_overlay.timingStarted = true;
    g_overlay.frameStart = Now();
    g_overlay.markCount = 0;
    g_overlay.textureChangesAtStart = TextureM_ChangeCount();
    g_overlay.drawsAtStart = VertexBatch_Stats().drawCalls;
    Debug_TimingBegin(kTotalColour, "Total");
}

TimingMark* Debug_TimingBegin(uint32_t colour, const char* name) {
    if (!g_overlay.timingStarted) Debug_TimingReset();
    if (g_overlay.markCount >= kMaxTimingMarks) return nullptr;
    TimingMark* mark = &g_overlay.marks[g_overlay.markCount++];
    mark->start = Now();
    mark->end = mark->start;  // a mark left open shows as no time
    mark->colour = colour;
    mark->name = name;
    g_overlay.open[g_overlay.depth++] = mark;
    return mark;
}

void Debug_TimingEnd() {
    if (g_overlay.depth <= 0) return;
    g_overlay.open[--g_overlay.depth]->end = Now();
}

int32_t Debug_TimingMarkCount() { return g_overlay.markCount; }
const TimingMark* Debug_TimingMarkAt(int32_t index) {
    return index >= 0 && index < g_overlay.markCount ? &g_overlay.marks[index] : nullptr;
}
int32_t Debug_TimingOpenDepth() { return g_overlay.depth; }

void Debug_DrawOverlay() {
    if (!g_overlay.timingStarted) Debug_TimingReset();
    if (g_overlay.depth > 0) g_overlay.open[g_overlay.depth - 1]->end = Now();
    const TimingMark& total = g_overlay.marks[0];
    // At least a microsecond: a frame measured as taking no time has no finite rate.
    const int64_t frameTime =
        std::max<int64_t>(1, static_cast<int64_t>(total.end - total.start) + Graphics_LastPresentTime());
    const float fps = 1000000.0f / static_cast<float>(frameTime);
    const auto fpsInt = static_cast<int32_t>(fps);
    g_overlay.depth = 0;
    g_overlay.textureChanges = TextureM_ChangeCount() - g_overlay.textureChangesAtStart;
    g_overlay.draws = VertexBatch_Stats().drawCalls - g_overlay.drawsAtStart;

    DebugFrameStats& s = g_overlay.stats;
    if (s.frames > 100) {
        s.minFps = std::min(s.minFps, fpsInt);
        s.maxFps = std::max(s.maxFps, fpsInt);
        s.avgFps = static_cast<int32_t>((static_cast<int64_t>(fpsInt) + s.avgFps) / 2);
    }
    ++s.frames;

    Debug_HandleOverlayInput();
    g_overlay.frameRate = fps;
    const uint32_t flags = DebugOverlayFlags;
    if ((flags & (DEBUG_OVERLAY_FPS | DEBUG_OVERLAY_INFO | DEBUG_OVERLAY_AUDIO | DEBUG_OVERLAY_AUDIO_SYNC)) != 0 &&
        Graphics_Device() != nullptr) {
        Debug_BeginOverlayState();
        if ((flags & DEBUG_OVERLAY_FPS) != 0) {
            DrawGraph();
            Debug_Print(0, 0, 0xFF000000u, 0xFFFFFFFFu, "%dfps\t\t(%lld)(%lld)", fpsInt,
                        static_cast<long long>(g_overlay.textureChanges), static_cast<long long>(g_overlay.draws));
        }
        if ((flags & DEBUG_OVERLAY_INFO) != 0) DrawInfo();
        if ((flags & DEBUG_OVERLAY_AUDIO) != 0) Audio_DrawDebug();
        if ((flags & DEBUG_OVERLAY_AUDIO_SYNC) != 0) Audio_DrawSyncDebug();
        Debug_EndOverlayState();
    }
    g_overlay.timingStarted = false;
}

float Debug_FrameRate() { return g_overlay.frameRate; }
DebugFrameStats Debug_FrameStats() { return g_overlay.stats; }

void Debug_DumpFPSStats() {
    const DebugFrameStats& s = g_overlay.stats;
    LogConsole->Output("---------------------------------------------------------------\n");
    LogConsole->Output("minFPS, maxFPS, avgFPS\n");
    LogConsole->Output("%d, %d, %d\n", s.minFps, s.maxFps, s.avgFps);
    LogConsole->Output("---------------------------------------------------------------\n");
}

void Debug_ResetStats() {
    g_overlay.stats = DebugFrameStats{};
    g_overlay.frameRate = 0.0f;
    g_overlay.clickStep = 0;
    g_overlay.timingStarted = false;
    g_overlay.depth = 0;
    g_overlay.markCount = 0;
}

void Debug_SetGameInfo(const char* name, int32_t versionMajor, int32_t versionMinor, bool marker) {
    g_overlay.hasGame = name != nullptr;
    g_overlay.gameName = name != nullptr ? name : "";
    g_overlay.versionMajor = versionMajor;
    g_overlay.versionMinor = versionMinor;
    g_overlay.marker = marker;
}

void Debug_BeginOverlayState() {
    Graphics_BeginPixelOverlay();
    Graphics_GetMatrix(MATRIX_WORLD, g_overlay.world);
    g_overlay.depthRange = Graphics_DepthRange;
    Graphics_DepthRange = ProjectionDepthRange{true, 1.0f, 32000.0f};
    float identity[16];
    Matrix_Identity(identity);
    Graphics_SetMatrix(MATRIX_WORLD, identity);
}

void Debug_EndOverlayState() {
    Graphics_Flush();
    TextureM_SetTexture(0, nullptr);
    Graphics_EndPixelOverlay();
    // Drawing goes on with the world matrix the frame had (the fog its depth range).
    Graphics_SetMatrix(MATRIX_WORLD, g_overlay.world);
    Graphics_DepthRange = g_overlay.depthRange;
}

int32_t Debug_DrawText(float x, float y, float xScale, float yScale, uint32_t colour, const char* text,
                       int32_t maxCharacters) {
    if (text == nullptr) return 0;
    const size_t length = std::strlen(text);
    const auto count = static_cast<int32_t>(
        maxCharacters < 0 ? length : std::min(length, static_cast<size_t>(maxCharacters)));
    if (count == 0) return 0;
    auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, g_overlay.font, 24, count * 6));
    const uint32_t vertexColour = VertexColour(colour);
    float px = std::trunc(x);
    const float py = std::trunc(y);
    int32_t drawn = 0;
    for (int32_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            px = std::floor((px + 63.0f) / 64.0f) * 64.0f;
            continue;
        }
        const DebugGlyph* g = GlyphOf(c);
        if (g == nullptr) continue;  // no glyph: no advance, nothing drawn
        const float advance = g->advance * xScale;
        if (c != ' ') {
            const float u0 = g->x / static_cast<float>(kDebugFontWidth);
            const float v0 = g->y / static_cast<float>(kDebugFontHeight);
            const float u1 = (g->x + g->advance) / static_cast<float>(kDebugFontWidth);
            const float v1 = (g->y + g->height) / static_cast<float>(kDebugFontHeight);
            Quad(v + drawn * 6, px, py, px + advance, py + g->height * yScale, 0.7f, vertexColour, u0, v0, u1, v1);
            ++drawn;
        }
        px += advance;
    }
    if (drawn < count) Graphics_TrimBatch((count - drawn) * 6);
    return static_cast<int32_t>(px - x);
}

void Debug_DrawTextF(float x, float y, uint32_t colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WithFormatted(format, args, [&](const char* text) { Debug_DrawText(x, y, 1.0f, 1.0f, colour, text, kAll); });
    va_end(args);
}

int32_t Debug_Print(float x, float y, uint32_t shadow, uint32_t colour, const char* format, ...) {
    int32_t width = 0;
    va_list args;
    va_start(args, format);
    WithFormatted(format, args, [&](const char* text) {
        for (const float dy : {-1.0f, 1.0f})
            for (const float dx : {-1.0f, 1.0f}) Debug_DrawText(x + dx, y + dy, 1.0f, 1.0f, shadow, text, kAll);
        width = Debug_DrawText(x, y, 1.0f, 1.0f, colour, text, kAll) + 2;
    });
    va_end(args);
    return width;
}

void Debug_DrawTextCentred(float y, int32_t width, uint32_t colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    WithFormatted(format, args, [&](const char* text) {
        const int32_t x = (width + 1 - Debug_TextWidth(text, kAll)) / 2;
        Debug_DrawText(static_cast<float>(x), y, 1.0f, 1.0f, colour, text, kAll);
    });
    va_end(args);
}

int32_t Debug_TextWidth(const char* text, int32_t maxCharacters) {
    if (text == nullptr) return 0;
    int32_t width = 0;
    for (int32_t i = 0; text[i] != '\0' && (maxCharacters < 0 || i < maxCharacters); ++i) {
        const DebugGlyph* g = GlyphOf(static_cast<unsigned char>(text[i]));
        if (g != nullptr) width += g->advance;
    }
    return width;
}

float Debug_LineHeight() { return g_overlay.lineHeight; }

void Debug_DrawRect(float x, float y, float width, float height, uint32_t argb) {
    auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLESTRIP, nullptr, 24, 4));
    SetVertex(&v[0], x, y + height, 0, argb, 0, 0);
    SetVertex(&v[1], x, y, 0, argb, 0, 0);
    SetVertex(&v[2], x + width, y + height, 0, argb, 0, 0);
    SetVertex(&v[3], x + width, y, 0, argb, 0, 0);
}

int32_t Debug_ClickStep() { return g_overlay.clickStep; }

void Debug_HandleOverlayInput() {
    ReadOverlayMouse();
    const int32_t mx = g_overlay.mouseX, my = g_overlay.mouseY;
    const bool released = IO_ButtonReleased(1, 0);
    const int32_t w = WindowedWidth();
    const ClickCell* sequence = kOpenPanel;
    int32_t length = 7;
    uint32_t target = DEBUG_OVERLAY_INFO;
    if ((DebugOverlayFlags & DEBUG_OVERLAY_INFO) != 0) {
        if (released && mx > w - 80 && mx < w - 16 && my >= 81 && my <= 95)
            DebugOverlayFlags &= ~(DEBUG_OVERLAY_INFO | DEBUG_OVERLAY_MENU);
        if ((DebugOverlayFlags & DEBUG_OVERLAY_MENU) != 0) {
            if (!released) return;
            if (mx >= 11 && mx <= 73 && my >= 11 && my <= 25) {
                DebugOverlayFlags ^= DEBUG_OVERLAY_FPS;
            } else if (mx > 10 && mx < 74 && my > 30 && my < 46) {
                DebugOverlayFlags ^= DEBUG_OVERLAY_AUDIO;
            }
            return;
        }
        sequence = kOpenMenu;
        length = 8;
        target = DEBUG_OVERLAY_MENU;
    }
    if (released && MatchClickSequence(sequence, length)) DebugOverlayFlags |= target;
}
