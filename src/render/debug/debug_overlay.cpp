/*
 * Times named spans of a frame, turns the frame's duration into a rate and running statistics, and
 * draws text and rectangles through the vertex batch. A frame goes from a reset through paired
 * begins and ends to one measurement, which clears the started flag so that the next begin or
 * measurement resets again. One process-wide state holds the marks, a stack of the open ones, the
 * counters taken at the frame's start and what the drawing bracket saves. Drawing between the
 * bracket's begin and end works in window pixels.
 */
#include "render/debug/debug_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/console.h"
#include "core/timing.h"
#include "render/debug/debug_font.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture.h"

namespace {

constexpr uint32_t kTotalColour = 0xFF000080u;
constexpr size_t kFormatBuffer = 2048;

// `open` holds pointers into `marks` of the same object, so a copy of this struct would still
// point at the original's marks.
struct OverlayState {
    uint32_t flags = DEBUG_OVERLAY_FPS;  // DEBUG_OVERLAY_*
    TimingMark marks[kMaxTimingMarks];
    int32_t markCount = 0;
    TimingMark* open[kMaxTimingMarks] = {};
    int32_t depth = 0;
    uint64_t frameStart = 0;
    bool timingStarted = false;
    // The change and draw counters are running totals, so their values at the frame's start are
    // kept and subtracted when the frame is measured.
    int64_t textureChangesAtStart = 0;
    int64_t drawsAtStart = 0;
    int64_t textureChanges = 0;  // of the frame drawn last
    int64_t draws = 0;
    DebugFrameStats stats;
    float frameRate = 0.0f;
    CTextureM* font = nullptr;
    float lineHeight = 15.0f;
    // What the drawing state bracket keeps.
    float world[16] = {};
    ProjectionDepthRange depthRange;
};

OverlayState g_overlay;

uint64_t Now() { return static_cast<uint64_t>(Timing_GetMicroseconds()); }

uint32_t VertexColour(uint32_t colour) { return Debug_VertexColour(colour); }

// Null for a character outside 32 to 136, which callers skip. 'A' (65) is entry 33.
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
    // Both triangles run the same way round on screen, top left to bottom right and back, so a
    // cull mode treats the two halves alike.
    SetVertex(&v[0], x0, y0, z, colour, u0, v0);
    SetVertex(&v[1], x1, y0, z, colour, u1, v0);
    SetVertex(&v[2], x1, y1, z, colour, u1, v1);
    SetVertex(&v[3], x1, y1, z, colour, u1, v1);
    SetVertex(&v[4], x0, y1, z, colour, u0, v1);
    SetVertex(&v[5], x0, y0, z, colour, u0, v0);
}

// One more than the 2047 characters that formatting can leave, so passing it as a limit cuts
// nothing.
constexpr int32_t kAll = static_cast<int32_t>(kFormatBuffer);

// Hands the formatted text (cut to the buffer) to `draw`; a null format draws nothing.
template <typename Draw>
void WithFormatted(const char* format, va_list args, Draw draw) {
    if (format == nullptr) return;
    char buffer[kFormatBuffer];
    // The buffer lives only for this call, so `draw` must finish with the text before it returns.
    // `args` is used up here, and ending it stays the caller's task.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    draw(buffer);
}

}  // namespace

void Debug_InitOverlay() {
    g_overlay.depth = 0;
    g_overlay.timingStarted = false;
    // Created only when there is a device and no font yet, so a repeated call does not leak the
    // first texture.
    if (g_overlay.font == nullptr && Graphics_Device() != nullptr) {
        TextureImageInfo info;
        g_overlay.font = TextureM_CreateFromFile(kDebugFontPng, kDebugFontPngSize, &info, TEXTURE_FORMAT_A8R8G8B8);
    }
    g_overlay.lineHeight = static_cast<float>(kDebugFontGlyphs['@' - kDebugFontFirst].height + 2);
}

void Debug_ReleaseOverlay() {
    if (g_overlay.font == nullptr) return;
    // The batch is told while the texture still exists. Clearing the pointer afterwards lets a
    // later initialisation create the font again.
    VertexBatch_ForgetTexture(g_overlay.font);
    TextureM_Free(g_overlay.font);
    g_overlay.font = nullptr;
}

void Debug_TimingReset() {
    g_overlay.depth = 0;
    // Must be set before "Total" opens below: `Debug_TimingBegin` calls back here while timing has
    // not started, and the two would recurse without end.
    g_overlay.timingStarted = true;
    g_overlay.frameStart = Now();
    g_overlay.markCount = 0;
    g_overlay.textureChangesAtStart = TextureM_ChangeCount();
    g_overlay.drawsAtStart = VertexBatch_Stats().drawCalls;
    // With both counters at 0 this takes `marks[0]`, where `Debug_MeasureFrame` looks for the
    // whole frame's span.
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
    // The stack needs no check of its own: each push also adds a mark, so the depth cannot pass
    // the mark count tested above.
    g_overlay.open[g_overlay.depth++] = mark;
    return mark;
}

void Debug_TimingEnd() {
    if (g_overlay.depth <= 0) return;
    g_overlay.open[--g_overlay.depth]->end = Now();
}

uint32_t Debug_OverlayFlags() { return g_overlay.flags; }

void Debug_SetOverlayFlags(uint32_t flags) { g_overlay.flags = flags; }

int32_t Debug_TimingMarkCount() { return g_overlay.markCount; }
const TimingMark* Debug_TimingMarkAt(int32_t index) {
    return index >= 0 && index < g_overlay.markCount ? &g_overlay.marks[index] : nullptr;
}
int32_t Debug_TimingOpenDepth() { return g_overlay.depth; }

DebugFrameMeasure Debug_MeasureFrame() {
    // Guarantees that `marks[0]` belongs to this frame, even when nothing was timed before the
    // measurement.
    if (!g_overlay.timingStarted) Debug_TimingReset();
    // Only the innermost open mark is closed. With begins and ends paired, that is "Total".
    if (g_overlay.depth > 0) g_overlay.open[g_overlay.depth - 1]->end = Now();
    const TimingMark& total = g_overlay.marks[0];
    // At least a microsecond: a frame measured as taking no time has no finite rate.
    const int64_t frameTime =
        std::max<int64_t>(1, static_cast<int64_t>(total.end - total.start) + Graphics_LastPresentTime());
    // Example: 15000 microseconds in "Total" and 1667 in the last present make 16667, a rate of
    // 59.99. The float keeps that, while the integer is cut to 59.
    const float fps = 1000000.0f / static_cast<float>(frameTime);
    const auto fpsInt = static_cast<int32_t>(fps);
    g_overlay.depth = 0;
    g_overlay.textureChanges = TextureM_ChangeCount() - g_overlay.textureChangesAtStart;
    g_overlay.draws = VertexBatch_Stats().drawCalls - g_overlay.drawsAtStart;

    DebugFrameStats& s = g_overlay.stats;
    if (s.frames > 100) {
        // The starting extremes are the ends of the integer range, so the first measured rate
        // replaces both.
        s.minFps = std::min(s.minFps, fpsInt);
        s.maxFps = std::max(s.maxFps, fpsInt);
        // The average starts at the first frame measured, so it holds measured rates only.
        s.avgFps = s.measured == 0 ? fpsInt : static_cast<int32_t>((static_cast<int64_t>(fpsInt) + s.avgFps) / 2);
        ++s.measured;
    }
    ++s.frames;
    g_overlay.frameRate = fps;
    // The marks and their count stay, so they can still be read after the measurement. With the
    // flag cleared, the device's end of scene does not measure the same frame twice.
    g_overlay.timingStarted = false;
    DebugFrameMeasure measure;
    measure.fps = fpsInt;
    measure.frameStart = g_overlay.frameStart;
    measure.textureChanges = g_overlay.textureChanges;
    measure.draws = g_overlay.draws;
    return measure;
}

bool Debug_FrameTimingOpen() { return g_overlay.timingStarted; }

// Swaps the low and third bytes and leaves green and alpha: 0xFF000080 becomes 0xFF800000.
// Applying it twice gives the first value back.
uint32_t Debug_VertexColour(uint32_t colour) {
    return (colour & 0xFF00FF00u) | ((colour >> 16) & 0xFFu) | ((colour & 0xFFu) << 16);
}

float Debug_FrameRate() { return g_overlay.frameRate; }
DebugFrameStats Debug_FrameStats() { return g_overlay.stats; }

void Debug_DumpFPSStats() {
    const DebugFrameStats& s = g_overlay.stats;
    LogConsole->Output("---------------------------------------------------------------\n");
    LogConsole->Output("minFPS, maxFPS, avgFPS\n");
    // A run too short to measure (the first 100 frames never count) has no values.
    if (s.measured > 0) {
        LogConsole->Output("%d, %d, %d\n", s.minFps, s.maxFps, s.avgFps);
    } else {
        LogConsole->Output("n/a, n/a, n/a\n");
    }
    LogConsole->Output("---------------------------------------------------------------\n");
}

void Debug_ResetStats() {
    g_overlay.stats = DebugFrameStats{};
    g_overlay.frameRate = 0.0f;
    g_overlay.timingStarted = false;
    g_overlay.depth = 0;
    g_overlay.markCount = 0;
}

// The world matrix and depth range have one slot each, so brackets must not nest: an inner begin
// would overwrite what the outer one has to restore.
void Debug_BeginOverlayState() {
    Graphics_BeginPixelOverlay();
    Graphics_GetMatrix(MATRIX_WORLD, g_overlay.world);
    g_overlay.depthRange = Graphics_DepthRange();
    Graphics_SetDepthRange(ProjectionDepthRange{true, 1.0f, 32000.0f});
    float identity[16];
    Matrix_Identity(identity);
    Graphics_SetMatrix(MATRIX_WORLD, identity);
}

void Debug_EndOverlayState() {
    // Sends out what the overlay batched while its own states still hold. Restoring them first
    // would draw it under the game's.
    Graphics_Flush();
    TextureM_SetTexture(0, nullptr);
    Graphics_EndPixelOverlay();
    // Drawing goes on with the world matrix the frame had (the fog its depth range).
    Graphics_SetMatrix(MATRIX_WORLD, g_overlay.world);
    Graphics_SetDepthRange(g_overlay.depthRange);
}

// Reserves six vertices per character, fills them for the visible glyphs and gives the rest back.
// Answers how far the pen moved from `x`, cut to whole pixels.
int32_t Debug_DrawText(float x, float y, float xScale, float yScale, uint32_t colour, const char* text,
                       int32_t maxCharacters) {
    if (text == nullptr) return 0;
    const size_t length = std::strlen(text);
    const auto count =
        static_cast<int32_t>(maxCharacters < 0 ? length : std::min(length, static_cast<size_t>(maxCharacters)));
    // Empty text leaves here, before a batch of no vertices is asked for.
    if (count == 0) return 0;
    auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, g_overlay.font, 24, count * 6));
    const uint32_t vertexColour = VertexColour(colour);
    // The start is cut to whole pixels, so at scale 1 the glyph quads lie on the pixel grid.
    float px = std::trunc(x);
    const float py = std::trunc(y);
    int32_t drawn = 0;
    for (int32_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            // Rounds the pen up to a multiple of 64: from 10 it goes to 64, from 65 to 128, and a
            // pen already at 64 stays.
            px = std::floor((px + 63.0f) / 64.0f) * 64.0f;
            continue;
        }
        const DebugGlyph* g = GlyphOf(c);
        if (g == nullptr) continue;  // no glyph: no advance, nothing drawn
        const float advance = g->advance * xScale;
        // A space moves the pen but takes no quad.
        if (c != ' ') {
            // Texture coordinates are fractions of the picture: a glyph at x 64 in the 256-wide
            // picture starts at 0.25.
            const float u0 = g->x / static_cast<float>(kDebugFontWidth);
            const float v0 = g->y / static_cast<float>(kDebugFontHeight);
            const float u1 = (g->x + g->advance) / static_cast<float>(kDebugFontWidth);
            const float v1 = (g->y + g->height) / static_cast<float>(kDebugFontHeight);
            Quad(v + drawn * 6, px, py, px + advance, py + g->height * yScale, 0.7f, vertexColour, u0, v0, u1, v1);
            ++drawn;
        }
        px += advance;
    }
    // Tabs, spaces and characters without a glyph left their reserved vertices unwritten at the
    // tail. They are removed so that they are not drawn.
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
        // The four shadow copies go first, so the coloured text is drawn over them.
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
        // Example: a width of 101 and a text of 40 give (101 + 1 - 40) / 2 = 31. A text wider than
        // the space starts at a negative x.
        const int32_t x = (width + 1 - Debug_TextWidth(text, kAll)) / 2;
        Debug_DrawText(static_cast<float>(x), y, 1.0f, 1.0f, colour, text, kAll);
    });
    va_end(args);
}

// Works at scale 1 and, as there is no glyph for a tab, counts tabs as nothing.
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

// Four corners in strip order: bottom left, top left, bottom right, top right. The colour is
// already in vertex order, so it is not swapped as text colours are.
void Debug_DrawRect(float x, float y, float width, float height, uint32_t argb) {
    auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLESTRIP, nullptr, 24, 4));
    SetVertex(&v[0], x, y + height, 0, argb, 0, 0);
    SetVertex(&v[1], x, y, 0, argb, 0, 0);
    SetVertex(&v[2], x + width, y + height, 0, argb, 0, 0);
    SetVertex(&v[3], x + width, y, 0, argb, 0, 0);
}
