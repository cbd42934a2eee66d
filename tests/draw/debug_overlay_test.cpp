// The debug overlay: its font, the frame's timing marks, the frame-rate statistics
// and their shut-down lines, the clicks that open the panel and switch its flags,
// and the graph and the frames-per-second line read back from a frame drawn for
// real (OpenGL, offscreen on Mesa) against the font picture and the mark's times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/timing.h"
#include "draw/overlay/debug_panel.h"
#include "input/io.h"
#include "platform/gpu/gpu.h"
#include "platform/time/clock.h"
#include "platform/window/window.h"
#include "render/debug/debug_font.h"
#include "render/debug/debug_overlay.h"
#include "render/device/graphics_device.h"
#include "render/image/image_decode.h"
#include "render/window/graphics_window.h"
#include "support/render/real_device.h"

namespace debug_overlay_test {

// The font picture's alpha at (x, y), decoded here from the embedded bytes.
class FontPicture {
public:
    FontPicture() {
        int32_t w = 0, h = 0;
        const uint8_t* bytes = PNG_DecodeImage(kDebugFontPng, kDebugFontPngSize, &w, &h, false);
        if (bytes != nullptr) {
            width_ = w;
            height_ = h;
            pixels_.resize(static_cast<size_t>(w) * h);
            std::memcpy(pixels_.data(), bytes, pixels_.size() * 4);
        }
        PNG_FreeImage();
    }
    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }
    bool Ink(int32_t x, int32_t y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
        return (pixels_[static_cast<size_t>(y) * width_ + x] >> 24) != 0;
    }

private:
    int32_t width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};

const DebugGlyph& Glyph(char c) { return kDebugFontGlyphs[static_cast<unsigned char>(c) - kDebugFontFirst]; }

TEST(DebugFont, PictureAndTableAgree) {
    FontPicture font;
    ASSERT_EQ(font.Width(), 256);
    ASSERT_EQ(font.Height(), 128);
    // The rows every implementation shares.
    struct Fixed {
        char c;
        DebugGlyph glyph;
    };
    for (const Fixed& f : {Fixed{' ', {255, 2, 7, 13}}, Fixed{'0', {0, 17, 11, 13}}, Fixed{'@', {0, 32, 13, 13}},
                           Fixed{'A', {14, 32, 11, 13}}}) {
        const DebugGlyph& g = Glyph(f.c);
        EXPECT_EQ(g.x, f.glyph.x) << f.c;
        EXPECT_EQ(g.y, f.glyph.y) << f.c;
        EXPECT_EQ(g.advance, f.glyph.advance) << f.c;
        EXPECT_EQ(g.height, f.glyph.height) << f.c;
    }
    // Every glyph but the space lies in the picture with ink in its box, and no ink
    // lies outside the boxes.
    std::vector<bool> covered(256 * 128, false);
    for (int32_t c = kDebugFontFirst + 1; c <= kDebugFontLast; ++c) {
        const DebugGlyph& g = kDebugFontGlyphs[c - kDebugFontFirst];
        ASSERT_LE(g.x + g.advance, 256) << c;
        ASSERT_LE(g.y + g.height, 128) << c;
        bool ink = false;
        for (int32_t y = g.y; y < g.y + g.height; ++y) {
            for (int32_t x = g.x; x < g.x + g.advance; ++x) {
                EXPECT_FALSE(covered[y * 256 + x]) << "glyphs overlap at " << x << "," << y;
                covered[y * 256 + x] = true;
                ink = ink || font.Ink(x, y);
            }
        }
        EXPECT_TRUE(ink) << c;
    }
    int32_t stray = 0;
    for (int32_t y = 0; y < 128; ++y)
        for (int32_t x = 0; x < 256; ++x) stray += font.Ink(x, y) && !covered[y * 256 + x] ? 1 : 0;
    EXPECT_EQ(stray, 0);
}

TEST(DebugFont, TextWidthSumsTheAdvances) {
    EXPECT_EQ(Debug_TextWidth("AB", 100), 11 + Glyph('B').advance);
    EXPECT_EQ(Debug_TextWidth("AB@", 2), 11 + Glyph('B').advance);
    EXPECT_EQ(Debug_TextWidth("@", -1), 13);
    EXPECT_EQ(Debug_TextWidth("", 10), 0);
    EXPECT_EQ(Debug_TextWidth(nullptr, 10), 0);
    // No glyph: no width.
    EXPECT_EQ(Debug_TextWidth("\x01\xff", 10), 0);
    Debug_InitOverlay();
    EXPECT_EQ(Debug_LineHeight(), 15.0f);
}

// A virtual clock for the overlay's times; statistics and flags back to the start
// afterwards.
class OverlayClock : public ::testing::Test {
protected:
    void SetUp() override {
        Clock_SetSource(&clock_);
        Timing_Init();
        Debug_ResetStats();
        Debug_ResetClicks();
        flags_ = Debug_OverlayFlags();
        saved_ = LogConsole;
        LogConsole = &log_;
    }
    void TearDown() override {
        Debug_ResetStats();
        Debug_ResetClicks();
        Debug_SetOverlayFlags(flags_);
        Clock_SetSource(nullptr);
        IO.Frame = InputFrameState{};
        LogConsole = saved_;
    }

public:
    void Advance(int64_t microseconds) { clock_.SleepMicroseconds(microseconds); }

protected:
    VirtualClock clock_{1000000};
    uint32_t flags_ = 0;
    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
};

TEST_F(OverlayClock, TimingMarksNestAndStopAt1024) {
    // The first mark of a frame starts the frame's timing: "Total", then the mark.
    Advance(100);
    TimingMark* outer = Debug_TimingBegin(0xFF00FF00u, "Step");
    ASSERT_NE(outer, nullptr);
    ASSERT_EQ(Debug_TimingMarkCount(), 2);
    EXPECT_STREQ(Debug_TimingMarkAt(0)->name, "Total");
    EXPECT_EQ(Debug_TimingMarkAt(0)->colour, 0xFF000080u);
    Advance(10);
    TimingMark* inner = Debug_TimingBegin(0xFFFF0000u, "Text");
    Advance(25);
    Debug_TimingEnd();
    Advance(5);
    Debug_TimingEnd();
    EXPECT_EQ(inner->end - inner->start, 25u);
    EXPECT_EQ(outer->end - outer->start, 40u);
    EXPECT_EQ(Debug_TimingOpenDepth(), 1);  // "Total"

    // Up to 1024 marks a frame; the 1025th changes nothing.
    for (int32_t i = Debug_TimingMarkCount(); i < kMaxTimingMarks; ++i) ASSERT_NE(Debug_TimingBegin(1, "m"), nullptr);
    const int32_t depth = Debug_TimingOpenDepth();
    const TimingMark last = *Debug_TimingMarkAt(kMaxTimingMarks - 1);
    Advance(7);
    EXPECT_EQ(Debug_TimingBegin(2, "one too many"), nullptr);
    EXPECT_EQ(Debug_TimingMarkCount(), kMaxTimingMarks);
    EXPECT_EQ(Debug_TimingOpenDepth(), depth);
    EXPECT_EQ(Debug_TimingMarkAt(kMaxTimingMarks - 1)->start, last.start);
    EXPECT_STREQ(Debug_TimingMarkAt(kMaxTimingMarks - 1)->name, "m");

    // Closing with nothing open does nothing.
    while (Debug_TimingOpenDepth() > 0) Debug_TimingEnd();
    const uint64_t totalEnd = Debug_TimingMarkAt(0)->end;
    Advance(3);
    Debug_TimingEnd();
    EXPECT_EQ(Debug_TimingOpenDepth(), 0);
    EXPECT_EQ(Debug_TimingMarkAt(0)->end, totalEnd);
}

// The statistics the overlay keeps for `frames` frames of `frameTime` microseconds,
// worked out here: the first 100 frames do not count, and the average starts at the
// first frame that does.
DebugFrameStats Expected(int32_t frames, int64_t frameTime) {
    DebugFrameStats s;
    const auto fps = static_cast<int32_t>(1000000.0 / static_cast<double>(frameTime));
    for (int32_t i = 0; i < frames; ++i) {
        if (i > 100) {
            s.minFps = std::min(s.minFps, fps);
            s.maxFps = std::max(s.maxFps, fps);
            s.avgFps = s.measured == 0 ? fps : (fps + s.avgFps) / 2;
            ++s.measured;
        }
        ++s.frames;
    }
    return s;
}

void RunFrames(OverlayClock* test, int32_t frames, int64_t frameTime) {
    for (int32_t i = 0; i < frames; ++i) {
        Debug_TimingReset();
        test->Advance(frameTime);
        Debug_DrawOverlay();
    }
}

TEST_F(OverlayClock, FrameStatisticsAndTheShutDownLines) {
    struct Case {
        int32_t frames;
        int64_t frameTime;
        const char* numbers;  // the logged line
    };
    const Case cases[] = {
        {150, 20000, "50, 50, 50\n"},     // 50 fps once the first 100 frames are past
        {100, 20000, "n/a, n/a, n/a\n"},  // ended before any frame counted
        {101, 16667, "n/a, n/a, n/a\n"},
        {102, 16667, "59, 59, 59\n"},  // one frame measured: its rate is the average too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames of " << c.frameTime);
        Debug_ResetStats();
        Debug_SetOverlayFlags(0);
        RunFrames(this, c.frames, c.frameTime);
        const DebugFrameStats want = Expected(c.frames, c.frameTime);
        const DebugFrameStats got = Debug_FrameStats();
        EXPECT_EQ(got.frames, c.frames);
        EXPECT_EQ(got.measured, want.measured);
        EXPECT_EQ(got.minFps, want.minFps);
        EXPECT_EQ(got.maxFps, want.maxFps);
        EXPECT_EQ(got.avgFps, want.avgFps);
        EXPECT_FLOAT_EQ(Debug_FrameRate(), 1000000.0f / static_cast<float>(c.frameTime));

        TErrStreamConsole log;
        LogConsole = &log;
        Debug_DumpFPSStats();
        LogConsole = &log_;
        const std::string dashes = "---------------------------------------------------------------\n";
        EXPECT_EQ(std::string(log.Text()), dashes + "minFPS, maxFPS, avgFPS\n" + c.numbers + dashes);
        EXPECT_EQ(std::string(log.Text()).find("2147483647"), std::string::npos);
    }
    // A frame measured as taking no time counts as one microsecond.
    Debug_ResetStats();
    RunFrames(this, 1, 0);
    EXPECT_EQ(Debug_FrameRate(), 1000000.0f);
}

// A window and the recording device: the overlay's clicks need the windowed size.
class OverlayClicks : public OverlayClock {
protected:
    void SetUp() override {
        OverlayClock::SetUp();
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Gpu_SetBackend(GpuBackend::Recording);
        Window_Create(400, 300, 0);
        ASSERT_TRUE(GR_D3D_Init(400, 300, 0));
    }
    void TearDown() override {
        Graphics_Shutdown();
        Window_Destroy();
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        Gpu_SetBackend(GpuBackend::OpenGL);
        OverlayClock::TearDown();
    }
    // One frame with the left button released at (x, y) (or just the mouse there).
    void Click(int32_t x, int32_t y, bool released = true) {
        IO.Frame.mouseX = x;
        IO.Frame.mouseY = y;
        IO.Frame.mouse[0].released[0] = released ? 1 : 0;
        ASSERT_TRUE(Graphics_BeginFrame());
        Advance(16000);
        Debug_DrawOverlay();
        ASSERT_TRUE(Graphics_EndFrame(false));
        IO.Frame.mouse[0].released[0] = 0;
    }
};

TEST_F(OverlayClicks, MenuSwitchesAndClose) {
    struct Case {
        int32_t x, y;
        bool released;
        uint32_t before, after;
    };
    constexpr uint32_t I = DEBUG_OVERLAY_INFO, M = DEBUG_OVERLAY_MENU, F = DEBUG_OVERLAY_FPS, A = DEBUG_OVERLAY_AUDIO;
    const Case cases[] = {
        {20, 15, true, I | M | F, I | M},  // "FPS : ON" switches the graph off
        {20, 15, true, I | M, I | M | F},  // and on
        {11, 11, true, I | M, I | M | F},  // the box's corners
        {73, 25, true, I | M, I | M | F},
        {20, 15, false, I | M, I | M},     // only a release counts
        {20, 40, true, I | M, I | M | A},  // "AUDIO : OFF" switches the audio page on
        {73, 45, true, I | M | A, I | M},
        {74, 40, true, I | M, I | M},   // just outside
        {20, 27, true, I | M, I | M},   // between the two
        {350, 88, true, I | M | F, F},  // "CLOSE" (W - 80 < x < W - 16, 81 <= y <= 95)
        {320, 88, true, I | F, I | F},  // x = W - 80 is outside
        {384, 88, true, I, I},          // so is W - 16
        {350, 96, true, I, I},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ") flags " << c.before);
        Debug_SetOverlayFlags(c.before);
        Click(c.x, c.y, c.released);
        EXPECT_EQ(Debug_OverlayFlags(), c.after);
    }
}

TEST_F(OverlayClicks, ClickSequencesOpenThePanelAndTheMenu) {
    // Cells of a 10 x 10 grid over the 400 x 300 window: cell (c, r) is 40 x 30 pixels.
    auto cell = [](int32_t column, int32_t row) {
        return std::pair<int32_t, int32_t>{column * 40 + 20, row * 30 + 15};
    };
    const std::pair<int32_t, int32_t> open[] = {cell(0, 0), cell(9, 0), cell(9, 9), cell(0, 9),
                                                cell(0, 0), cell(9, 0), cell(9, 9)};
    Debug_SetOverlayFlags(0);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(Debug_OverlayFlags() & DEBUG_OVERLAY_INFO, 0u) << i;
        Click(open[i].first, open[i].second);
        if (i == 3) {
            // A click outside the grid neither advances nor resets the step.
            Click(-50, 15);
            Click(15, 400);
            EXPECT_EQ(Debug_ClickStep(), 4);
            // Only releases count.
            Click(500, 500, false);
            Click(cell(5, 5).first, cell(5, 5).second, false);
            EXPECT_EQ(Debug_ClickStep(), 4);
        }
    }
    EXPECT_EQ(Debug_OverlayFlags(), DEBUG_OVERLAY_INFO);
    EXPECT_EQ(Debug_ClickStep(), 0);

    // A wrong click starts the sequence again; the tolerance is one cell.
    Debug_SetOverlayFlags(0);
    Click(cell(1, 1).first, cell(1, 1).second);  // (0, 0) within one
    Click(cell(8, 1).first, cell(8, 1).second);  // (9, 0) within one
    EXPECT_EQ(Debug_ClickStep(), 2);
    Click(cell(5, 5).first, cell(5, 5).second);
    EXPECT_EQ(Debug_ClickStep(), 0);

    // With the panel shown, the eight clicks of the other sequence open the menu.
    Debug_SetOverlayFlags(DEBUG_OVERLAY_INFO);
    const std::pair<int32_t, int32_t> menu[] = {cell(5, 2), cell(5, 8), cell(5, 2), cell(5, 8),
                                                cell(0, 9), cell(9, 9), cell(0, 9), cell(9, 9)};
    for (const auto& p : menu) Click(p.first, p.second);
    EXPECT_EQ(Debug_OverlayFlags(), DEBUG_OVERLAY_INFO | DEBUG_OVERLAY_MENU);

    // A step left over from the longer sequence starts the shorter one again.
    Debug_SetOverlayFlags(DEBUG_OVERLAY_INFO);
    for (size_t i = 0; i < 7; ++i) Click(menu[i].first, menu[i].second);
    EXPECT_EQ(Debug_ClickStep(), 7);
    Debug_SetOverlayFlags(0);
    for (const auto& p : open) Click(p.first, p.second);
    EXPECT_EQ(Debug_OverlayFlags(), DEBUG_OVERLAY_INFO);
}

// A real frame: a 320 x 240 window on OpenGL (offscreen), cleared, with the graph
// and the frames-per-second line on, read back after the frame's end.
class OverlayFrame : public OverlayClock {
protected:
    void SetUp() override {
        OverlayClock::SetUp();
        ASSERT_TRUE(OpenRealDevice(kWidth, kHeight));
    }
    void TearDown() override {
        Graphics_Shutdown();
        Window_Destroy();
        OverlayClock::TearDown();
    }

    // The back buffer as ARGB words.
    std::vector<uint32_t> BackBuffer() {
        std::vector<uint32_t> pixels(kWidth * kHeight);
        GpuDevice* d = Graphics_Device();
        GpuSurface* back = nullptr;
        GpuSurface* copy = nullptr;
        EXPECT_EQ(d->GetBackBuffer(&back), GpuResult::Ok);
        EXPECT_EQ(d->CreateOffscreenPlainSurface(kWidth, kHeight, GpuFormat::A8R8G8B8, GpuPool::SystemMem, &copy),
                  GpuResult::Ok);
        EXPECT_EQ(d->GetRenderTargetData(back, copy), GpuResult::Ok);
        for (int32_t y = 0; y < kHeight; ++y)
            std::memcpy(&pixels[y * kWidth], copy->Pixels() + static_cast<size_t>(y) * copy->Pitch(), kWidth * 4);
        copy->Release();
        back->Release();
        return pixels;
    }

    static constexpr int32_t kWidth = 320;
    static constexpr int32_t kHeight = 240;
};

bool Near(uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int x = static_cast<int>((a >> shift) & 0xFF), y = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(x - y) > 2) return false;
    }
    return true;
}

TEST_F(OverlayFrame, GraphBandAndFrameRateTextInTheirRows) {
    constexpr uint32_t kClear = 0xFF204060u;     // ARGB
    constexpr uint32_t kTotalBar = 0xFF800000u;  // "Total" (0xFF000080, red low) as ARGB
    constexpr int64_t kFrameTime = 33333;        // half the graph's span: the bar ends mid-window
    Debug_SetOverlayFlags(DEBUG_OVERLAY_FPS);
    ASSERT_TRUE(Graphics_BeginFrame());
    Graphics_ClearScreen(0xFF604020u, 1.0f, 0, 7);  // BGR
    Advance(kFrameTime);
    Debug_DrawOverlay();
    ASSERT_TRUE(Graphics_EndFrame(false));
    const std::vector<uint32_t> px = BackBuffer();
    if (std::getenv("OVERLAY_DUMP") != nullptr) {
        for (int32_t y = 0; y < 24; ++y) {
            for (int32_t x = 0; x < 200; ++x) {
                const uint32_t p = px[y * kWidth + x];
                std::putchar(p == 0xFFFFFFFFu           ? '#'
                             : p == 0xFF000000u         ? '.'
                             : p == kClear              ? ' '
                             : (p >> 16 & 0xFF) == 0x80 ? 'r'
                                                        : '?');
            }
            std::putchar('\n');
        }
    }
    auto at = [&](int32_t x, int32_t y) { return px[y * kWidth + x]; };
    const int32_t barEnd = static_cast<int32_t>(kFrameTime / 66666.664 * kWidth);  // 159
    ASSERT_EQ(barEnd, 159);

    // The band: rows 10 to 19 in the mark's colour up to its end (rows 14 to 19 below
    // the text, which ends before x = 130); nothing in row 20 or below, nor after the
    // bar's end. (The ticks, lines at x = 80 and 160, are left out.)
    for (int32_t x : {100, 120, 140, 150}) {
        for (int32_t y = 14; y <= 19; ++y)
            EXPECT_TRUE(Near(at(x, y), kTotalBar)) << x << "," << y << std::hex << " " << at(x, y);
        for (int32_t y : {20, 21, 30})
            EXPECT_TRUE(Near(at(x, y), kClear)) << x << "," << y << std::hex << " " << at(x, y);
    }
    for (int32_t x : {140, 150}) {
        for (int32_t y = 0; y <= 9; ++y)
            EXPECT_TRUE(Near(at(x, y), kClear)) << x << "," << y << std::hex << " " << at(x, y);
    }
    for (int32_t x : {170, 200, 250, 300}) {
        for (int32_t y = 10; y <= 20; ++y)
            EXPECT_TRUE(Near(at(x, y), kClear)) << x << "," << y << std::hex << " " << at(x, y);
    }

    // "30fps": the "3" at (0, 0) in white over its black shadow, pixel for pixel from
    // the font picture; around it the clear colour (rows 0 to 9) or the band (10 to 12).
    FontPicture font;
    const DebugGlyph& three = Glyph('3');
    auto ink = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && x < three.advance && y < three.height && font.Ink(three.x + x, three.y + y);
    };
    int32_t white = 0;
    for (int32_t y = 0; y <= 12; ++y) {
        for (int32_t x = 1; x <= 9; ++x) {
            uint32_t want = y >= 10 ? kTotalBar : kClear;
            if (ink(x - 1, y - 1) || ink(x + 1, y - 1) || ink(x - 1, y + 1) || ink(x + 1, y + 1)) want = 0xFF000000u;
            if (ink(x, y)) want = 0xFFFFFFFFu, ++white;
            EXPECT_TRUE(Near(at(x, y), want)) << x << "," << y << std::hex << " got " << at(x, y) << " want " << want;
        }
    }
    EXPECT_GT(white, 20);
    // Nothing of the text below its rows (13 holds the shadow's last row).
    for (int32_t x = 1; x < 70; ++x) {
        for (int32_t y = 14; y <= 19; ++y) EXPECT_TRUE(Near(at(x, y), kTotalBar)) << x << "," << y;
    }
}

}  // namespace debug_overlay_test
