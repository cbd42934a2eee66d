// Text: a 2 KB paragraph wrapped at 300 pixels, measured (Text_Width) and drawn
// (Text_Draw into the recording device's batch, flushes included) in a sprite font
// and in a warm DejaVu Sans font, against a plain loop that decodes the same UTF-8,
// takes the advances from an array, wraps by the same rule and (drawing) writes six
// vertices per glyph into a preallocated array.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/value_string.h"
#include "draw/font/font.h"
#include "draw/font/text.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_assets.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/image/bitmap.h"
#include "render/pipeline/colour.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"

namespace {

// Times the engine's text measuring and drawing against a hand-written loop over the same
// paragraph and glyph metrics. main sets up a headless window and a recording device, builds the
// paragraph and two fonts, and copies their metrics into the anchors. PlainLines decodes and wraps
// for both plain cases and hands line ranges to a callback, which sums widths or writes vertices.
// The globals must be filled before the benchmarks run.
constexpr int32_t kWrap = 300;
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string g_paragraph;
int32_t g_spriteFont = -1;
int32_t g_ttfFont = -1;

// Words come from a fixed index formula, so the text is the same on every run: i = 0, 1, 2, 3 give
// 0, 7, 14 and 22 % 20 = 2, "the dog ready brown". The size counts UTF-8 bytes and is tested
// before a word is added, so the text ends on a whole word, at 2048 bytes or slightly more.
std::string Paragraph() {
    static const char* const kWords[] = {"the",   "quick", "brown",  "fox",   "jumps",  "over",  "lazy",
                                         "dog",   "café",  "naïve",  "score", "shield", "level", "boss",
                                         "ready", "go",    "Velmor", "12345", "pilot",  "radio"};
    std::string text;
    for (size_t i = 0; text.size() < 2048; ++i) {
        if (!text.empty()) text += ' ';
        text += kWords[(i * 7 + i / 3) % std::size(kWords)];
    }
    return text;
}

// ---- The anchor ----

struct Anchor {
    // Indexed directly by a 16-bit character code, so 65536 entries cover every value. A character
    // the font lacks keeps 0 and takes no room.
    std::vector<int32_t> advance = std::vector<int32_t>(65536, 0);
    std::vector<int32_t> glyphW = std::vector<int32_t>(65536, 0);
    int32_t height = 0;
};
Anchor g_spriteAnchor, g_ttfAnchor;

// Takes the metrics from the engine's own font, so both sides wrap by the same numbers. The font
// must already be created.
void FillAnchor(int32_t fontIndex, Anchor* anchor) {
    CFontQX* font = Font_Data(fontIndex);
    for (int32_t i = 0; i < font->glyphCount; ++i) {
        anchor->advance[font->glyphs[i].character] = font->glyphs[i].shift;
        anchor->glyphW[font->glyphs[i].character] = font->glyphs[i].w;
    }
    anchor->height = font->GetHeight();
}

// Decodes, wraps at the width (spaces at a break dropped, a long word broken) and
// hands each line [start, end) to `line`.
template <typename Line>
void PlainLines(const std::string& text, const Anchor& a, std::vector<uint16_t>& chars, Line line) {
    chars.clear();
    const char* p = text.c_str();
    while (*p != '\0') chars.push_back(static_cast<uint16_t>(UTF8_Decode(&p)));
    const size_t n = chars.size();
    size_t s = 0;
    while (s < n) {
        size_t j = s;
        while (j < n && chars[j] == ' ') ++j;
        int32_t sum = 0;
        // Adds characters until the sum reaches the width, leaving i one past the last one added.
        // With advances of 16, 18 characters make 288 and the 19th makes 304.
        size_t i = j;
        while (i < n && sum < kWrap) sum += a.advance[chars[i++]];
        // An overshoot gives the last character back, leaving 18 in that case. A sum of exactly
        // 300 keeps them all.
        if (sum > kWrap) --i;
        // Nothing was taken: either spaces ran to the end of the text or one character is wider
        // than the line. Without this exit the second case would never advance.
        if (i == j) break;
        size_t end = i;
        bool forced = false;  // a word wider than the line: broken where it stopped
        // The line stopped inside a word, so go back to the space before it. In "the dog ready
        // brown" with i = 18, k stops at 13: the line is "the dog ready" and "brown" starts the
        // next.
        if (i < n && chars[i] != ' ') {
            size_t k = i - 1;
            while (k > s && chars[k] != ' ') --k;
            if (k > s) {
                end = k;
            } else {
                forced = true;
            }
        }
        while (end > s && chars[end - 1] == ' ') --end;
        if (end > s) line(s, end);
        // A forced break resumes at the character that did not fit; otherwise end + 1 steps over
        // the space at the break.
        s = forced ? i : end + 1;
    }
}

// Sums each line again from its final range, because the sum in PlainLines may include characters
// that the break moved to the next line.
int32_t PlainWidth(const Anchor& a, std::vector<uint16_t>& chars) {
    int32_t widest = 0;
    PlainLines(g_paragraph, a, chars, [&](size_t from, size_t to) {
        int32_t w = 0;
        for (size_t k = from; k < to; ++k) w += a.advance[chars[k]];
        widest = std::max(widest, w);
    });
    return widest;
}

// out must already hold six vertices for each character drawn, since v simply runs on from line to
// line.
void PlainDraw(const Anchor& a, std::vector<uint16_t>& chars, std::vector<Vertex24>& out) {
    Vertex24* v = out.data();
    float y = 10;
    const uint32_t colour = Graphics_ColourToARGB(0xFFFFFF, 255);
    PlainLines(g_paragraph, a, chars, [&](size_t from, size_t to) {
        float x = 10;
        for (size_t k = from; k < to; ++k) {
            const uint16_t c = chars[k];
            const float r = x + static_cast<float>(a.glyphW[c]), b = y + static_cast<float>(a.height);
            const float xs[4] = {x, r, r, x}, ys[4] = {y, y, b, b};
            const float us[4] = {0, 0.1f, 0.1f, 0}, vs[4] = {0, 0, 0.1f, 0.1f};
            // Corners run top left, top right, bottom right, bottom left, so this order makes
            // triangles 0-1-2 and 2-3-0 sharing a diagonal.
            static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
            for (int i = 0; i < 6; ++i)
                v[i] = Vertex24{xs[kOrder[i]], ys[kOrder[i]], 0, colour, us[kOrder[i]], vs[kOrder[i]]};
            v += 6;
            x += static_cast<float>(a.advance[c]);
        }
        y += static_cast<float>(a.height);
    });
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
}

// ---- Cases ----

template <int32_t* Font>
void BM_Ours_Measure(benchmark::State& state) {
    // The index is read when the case runs: the template argument is the variable's address, fixed
    // at compile time, while main sets the value later.
    Draw_SetFont(*Font);
    for (auto _ : state) benchmark::DoNotOptimize(Text_Width(g_paragraph.c_str(), -1, kWrap));
}

template <Anchor* A>
void BM_Plain_Measure(benchmark::State& state) {
    std::vector<uint16_t> chars;
    chars.reserve(4096);
    for (auto _ : state) benchmark::DoNotOptimize(PlainWidth(*A, chars));
}

template <int32_t* Font>
void BM_Ours_Draw(benchmark::State& state) {
    Draw_SetFont(*Font);
    for (auto _ : state) {
        Text_Draw(10, 10, g_paragraph.c_str(), -1, kWrap);
        // Flushing inside the timed loop charges each iteration for its own vertices.
        Graphics_Flush();
    }
}

template <Anchor* A>
void BM_Plain_Draw(benchmark::State& state) {
    std::vector<uint16_t> chars;
    chars.reserve(4096);
    std::vector<Vertex24> out(4096 * 6);
    for (auto _ : state) PlainDraw(*A, chars, out);
}

// main repeats these names in the pairs it passes to RunWithRatios, so a rename must be made in
// both places.
BENCHMARK(BM_Ours_Measure<&g_spriteFont>)->Name("measure/sprite/velmor")->Apply(bench::Repeated);
BENCHMARK(BM_Plain_Measure<&g_spriteAnchor>)->Name("measure/sprite/plain")->Apply(bench::Repeated);
BENCHMARK(BM_Ours_Measure<&g_ttfFont>)->Name("measure/dejavu/velmor")->Apply(bench::Repeated);
BENCHMARK(BM_Plain_Measure<&g_ttfAnchor>)->Name("measure/dejavu/plain")->Apply(bench::Repeated);
BENCHMARK(BM_Ours_Draw<&g_spriteFont>)->Name("draw/sprite/velmor")->Apply(bench::Repeated);
BENCHMARK(BM_Plain_Draw<&g_spriteAnchor>)->Name("draw/sprite/plain")->Apply(bench::Repeated);
BENCHMARK(BM_Ours_Draw<&g_ttfFont>)->Name("draw/dejavu/velmor")->Apply(bench::Repeated);
BENCHMARK(BM_Plain_Draw<&g_ttfAnchor>)->Name("draw/dejavu/plain")->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    TErrStreamConsole quiet;
    LogConsole = &quiet;
    PlatformWindow_SetBackend(WindowBackend::Headless);
    Gpu_SetBackend(GpuBackend::Recording);
    Window_Create(800, 600, 0);
    if (!GR_D3D_Init(800, 600, 0) || !Graphics_BeginFrame()) return 1;
    Graphics_SetViewArea(0, 0, 800, 600, 0);
    g_paragraph = Paragraph();

    // A proportional sprite font of the characters 32 to 255 as the game makes them
    // from its sprites: frame k trimmed to k % 9 + 3 columns of a 12 x 16 frame,
    // every frame on one 256 x 256 page.
    constexpr int32_t kFrames = 224;
    const int32_t page = GR_Texture_Create(256, 256, false);
    // The sprite keeps pointers into this buffer, so it must not be resized once frameEntries is
    // filled. A record is 11 fields of 2 bytes.
    static std::vector<uint8_t> records(static_cast<size_t>(kFrames) * 22);
    const int32_t sprite = Sprite_AddEmpty();
    CSprite* s = Sprite_Data(sprite);
    s->width = 12;
    s->height = 16;
    s->frameCount = kFrames;
    s->ComputeBoundingRadius();
    s->frameEntries = static_cast<const uint8_t**>(MEM_ALLOC_CLEAR(sizeof(uint8_t*) * kFrames));
    for (int32_t k = 0; k < kFrames; ++k) {
        const int32_t w = k % 9 + 3;
        // 21 cells of 12 pixels take 252 of 256 columns, and 224 frames need 11 rows, 176 pixels.
        // Frame 100 is 100 % 9 + 3 = 4 wide, at x = 16 * 12 = 192, y = 4 * 16 = 64.
        const int32_t fields[11] = {(k % 21) * 12, (k / 21) * 16, w, 16, 0, 0, w, 16, 12, 16, page};
        uint8_t* r = &records[static_cast<size_t>(k) * 22];
        for (int i = 0; i < 11; ++i) {
            r[2 * i] = static_cast<uint8_t>(fields[i] & 0xFF);
            r[2 * i + 1] = static_cast<uint8_t>((fields[i] >> 8) & 0xFF);
        }
        s->frameEntries[k] = r;
    }
    std::string characters;
    for (int32_t c = 32; c < 32 + kFrames; ++c) {
        char buffer[4];
        char* at = buffer;
        // UTF8_Encode moves at past the bytes it wrote, two for codes from 128 up, and the append
        // takes exactly that range.
        UTF8_Encode(&at, static_cast<uint32_t>(c));
        characters.append(buffer, at);
    }
    // Characters are listed in frame order, 32 + k for frame k. The range includes é (233) and ï
    // (239), which the paragraph uses.
    g_spriteFont = Font_AddSpriteExt(sprite, characters.c_str(), true, 1);
    FillAnchor(g_spriteFont, &g_spriteAnchor);

    if (!std::filesystem::exists(kDejaVu)) {
        std::fprintf(stderr, "fonts-dejavu-core is not installed: %s\n", kDejaVu);
        return 1;
    }
    {
        // The font's directory joins the read list before Font_Add opens the file.
        LoadSave_AddAllowedPath(LoadSave.ReadList, "/usr/share/fonts/truetype/dejavu", true);
        g_ttfFont = Font_Add(kDejaVu, 16, false, false, 32, 255);
        FillAnchor(g_ttfFont, &g_ttfAnchor);
        Draw_SetFont(g_ttfFont);
        Text_Draw(10, 10, g_paragraph.c_str(), -1, kWrap);  // warm: every glyph in the cache
        Graphics_Flush();
    }
    const int result = bench::RunWithRatios(
        argc, argv,
        {{"measure/sprite/velmor", "measure/sprite/plain", "(2 KB at 300 px, sprite font, target <= 3)"},
         {"draw/sprite/velmor", "draw/sprite/plain", "(2 KB at 300 px, sprite font, target <= 2)"},
         {"measure/dejavu/velmor", "measure/dejavu/plain", "(2 KB at 300 px, DejaVu Sans, target <= 3)"},
         {"draw/dejavu/velmor", "draw/dejavu/plain", "(2 KB at 300 px, DejaVu Sans, target <= 2)"}});
    // Text and fonts are released while the graphics device still exists, and the window goes
    // last.
    Text_Shutdown();
    Font_Free();
    Graphics_EndFrame(false);
    Graphics_Shutdown();
    Window_Destroy();
    return result;
}
