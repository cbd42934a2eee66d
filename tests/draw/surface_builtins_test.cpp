// The surface and screen-capture builtins on the real device (OpenGL, offscreen on
// Mesa): pixels read back, surfaces and the screen saved as PNG files (read here
// with libpng's own reader), resizes refused and accepted, copies, targets, and the
// error of a missing surface.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/value/value.h"
#include "draw/buffer_access/surface_pixels.h"
#include "draw/surface_builtins.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/surface.h"
#include "render/texture/texture_list.h"
#include "support/error_capture.h"
#include "support/render/real_device.h"
#include "support/temp_save_area.h"

namespace surface_builtins_test {

constexpr int32_t kBackWidth = 64, kBackHeight = 48;
constexpr char kMissing[] = "Trying to use non-existing surface.";

// Finds a builtin by its registered name, checks the number of arguments against the registration,
// and calls it. The arguments are used up by the call; the result goes to the caller. A name that
// is not in the table fails the test and gives undefined.
ScriptValue Call(const char* name, std::vector<ScriptValue> args) {
    ScriptValue result = ScriptValue::Undefined();
    for (int32_t i = 0; i < kSurfaceFunctionCount; ++i) {
        if (std::strcmp(kSurfaceFunctions[i].name, name) != 0) continue;
        EXPECT_EQ(kSurfaceFunctions[i].argumentCount, static_cast<int32_t>(args.size())) << name;
        kSurfaceFunctions[i].function(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        // Strings made by S hold a reference of their own, which has to be released here once the
        // builtin is done with it.
        for (ScriptValue& arg : args) ScriptValue_Free(&arg);
        return result;
    }
    ADD_FAILURE() << name << " is not registered";
    return result;
}
ScriptValue R(double v) { return ScriptValue::Real(v); }
// A string argument (the value keeps its own reference).
ScriptValue S(const char* text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_SetString(&v, text);
    return v;
}

// A PNG file's pixels as RGBA words (red in the low byte), read by libpng.
struct Png {
    bool ok = false;
    int32_t width = 0, height = 0;
    std::vector<uint32_t> rgba;
    // Rows are packed without padding. Nothing checks the range, so x and y must lie inside the
    // picture.
    uint32_t At(int32_t x, int32_t y) const { return rgba[static_cast<size_t>(y) * width + x]; }
};
// A file that is absent or unreadable gives ok = false and no pixels, which the screen test uses
// to see that nothing was written.
Png ReadPng(const std::filesystem::path& path) {
    Png out;
    png_image image;
    std::memset(&image, 0, sizeof image);
    // libpng refuses the structure unless it is zeroed and carries the version before the first
    // call.
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
    // The format is set between the two read calls: the first fills in the file's own format and
    // size, the second converts to the one asked for here.
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int32_t>(image.width);
    out.height = static_cast<int32_t>(image.height);
    out.rgba.resize(static_cast<size_t>(out.width) * out.height);
    // A row stride of 0 means tightly packed rows, which is how At indexes them.
    out.ok = png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
    return out;
}
// libpng stores the bytes in the order red, green, blue, alpha. Read as a word on a little-endian
// machine, that puts red lowest, as here; the ARGB words given to Filled have red and blue the
// other way round.
uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

class SurfaceBuiltins : public ::testing::Test {
protected:
    // The view area has the size of the viewport, so one drawing unit is one back-buffer pixel and
    // the expected positions can be written directly.
    void SetUp() override {
        ASSERT_TRUE(OpenRealDevice(kBackWidth, kBackHeight));
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_SetViewport(0, 0, kBackWidth, kBackHeight);
        Graphics_SetViewArea(0, 0, kBackWidth, kBackHeight, 0);
        Graphics_ResetPrimitives();
    }
    // Targets are reset and queued drawing is flushed while the surfaces still exist; surfaces and
    // textures go before the device, and the window goes last. GoogleTest also calls this when an
    // ASSERT in SetUp has failed.
    void TearDown() override {
        while (Surface_StackDepth() > 0) Surface_ResetTarget();
        Graphics_Flush();
        Surface_FreeAll();
        // Some tests name an application surface. Its id must not carry over to the next test,
        // where a new surface could be given the same one and would then be spared by
        // surface_free.
        Surface_SetApplicationId(kNoApplicationSurface);
        GR_Texture_FreeAll();
        Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
    }
    // A w x h surface holding the ARGB words given.
    static int32_t Filled(int32_t w, int32_t h, const std::vector<uint32_t>& argb) {
        const int32_t id = Surface_Create(w, h, -1);
        EXPECT_GE(id, 0);
        // The list must hold w * h words, row by row from the top; its length is not checked.
        EXPECT_TRUE(Surface_WritePixels(id, argb.data()));
        return id;
    }
    // The back buffer: transparent blue, with an opaque red 4 x 4 square at its top left.
    static void PaintBackBuffer() {
        // Drawing colours have blue in the high byte and red in the low one, so 0xFF0000 is blue
        // here and 0x0000FF below is red. The alpha of 0 lets the save test show that files come
        // out opaque anyway.
        Graphics_ClearAlpha(0xFF0000u, 0.0f);
        Graphics_SetColour(0x0000FFu);
        Graphics_SetAlpha(1.0f);
        // The far corner is included: 0 to 3 is four pixels each way.
        Graphics_DrawRectangle(0, 0, 3, 3, false);
        // Drawing is batched, so without the flush a read that follows could miss the square.
        Graphics_Flush();
    }
    // Take hands over the errors gathered so far and clears them, so each check sees only what
    // came after the previous one.
    ErrorCapture errors_;
    TempSaveArea save_{"surface_builtins_test"};
};

TEST_F(SurfaceBuiltins, PixelsAreReadWithAlphaOnTopAndRedLow) {
    // Transparent black, opaque white, half-transparent red (ARGB), opaque blue.
    const int32_t id = Filled(2, 2, {0x00000000u, 0xFFFFFFFFu, 0x80FF0000u, 0xFF0000FFu});
    struct Case {
        const char* name;
        int32_t x, y;
        double want;
    };
    // The ARGB word 0x80FF0000 comes back as 0x800000FF from the _ext form and as 0xFF without
    // alpha. Opaque white is 4294967295, which a signed 32-bit result could not hold. Positions
    // outside give 0 and no error.
    const Case cases[] = {
        {"surface_getpixel", 0, 0, 0},        {"surface_getpixel_ext", 1, 0, 4294967295.0},
        {"surface_getpixel", 1, 0, 16777215}, {"surface_getpixel_ext", 0, 1, 0x800000FF},
        {"surface_getpixel", 0, 1, 0xFF},     {"surface_getpixel_ext", 1, 1, 0xFFFF0000},
        {"surface_getpixel_ext", 2, 0, 0},  // outside
        {"surface_getpixel_ext", -1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Call(c.name, {R(id), R(c.x), R(c.y)}).real, c.want) << c.name << " " << c.x << "," << c.y;
    }
    EXPECT_EQ(errors_.Take(), "");
}

TEST_F(SurfaceBuiltins, ASavedSurfaceKeepsItsAlpha) {
    const int32_t id = Filled(3, 2, {0x00000000u, 0x80FF0000u, 0xFF00FF00u, 0x400000FFu, 0xFFFFFFFFu, 0x01020304u});
    Call("surface_save", {R(id), S("whole.png")});
    const Png whole = ReadPng(save_.Save() / "whole.png");
    ASSERT_TRUE(whole.ok);
    ASSERT_EQ(whole.width, 3);
    ASSERT_EQ(whole.height, 2);
    // The last word, 0x01020304, is alpha 1, red 2, green 3, blue 4, so a swapped channel anywhere
    // would show.
    const std::vector<uint32_t> want = {Rgba(0, 0, 0, 0),      Rgba(255, 0, 0, 0x80),    Rgba(0, 255, 0, 255),
                                        Rgba(0, 0, 255, 0x40), Rgba(255, 255, 255, 255), Rgba(2, 3, 4, 1)};
    EXPECT_EQ(whole.rgba, want);

    // A part reaching past the surface: the outside is transparent black.
    Call("surface_save_part", {R(id), S("part.png"), R(1), R(1), R(3), R(2)});
    const Png part = ReadPng(save_.Save() / "part.png");
    ASSERT_TRUE(part.ok);
    ASSERT_EQ(part.width, 3);
    ASSERT_EQ(part.height, 2);
    // The part starts at (1, 1) of a 3 x 2 surface, so only the first two pixels of its first row
    // exist. The file still has the full 3 x 2 size asked for, unlike parts of the screen, which
    // are cut.
    EXPECT_EQ(part.rgba, (std::vector<uint32_t>{Rgba(255, 255, 255, 255), Rgba(2, 3, 4, 1), 0, 0, 0, 0}));

    // Nothing is written for an empty part, nor for one larger than any surface.
    Call("surface_save_part", {R(id), S("empty.png"), R(0), R(0), R(0), R(2)});
    Call("surface_save_part", {R(id), S("huge.png"), R(0), R(0), R(100000), R(100000)});
    EXPECT_FALSE(std::filesystem::exists(save_.Save() / "empty.png"));
    EXPECT_FALSE(std::filesystem::exists(save_.Save() / "huge.png"));
    // Parts that are refused for their size are skipped silently.
    EXPECT_EQ(errors_.Take(), "");
}

TEST_F(SurfaceBuiltins, ASavedScreenIsOpaqueAndItsPartIsCutToTheBackBuffer) {
    PaintBackBuffer();
    Call("screen_save", {S("screen.png")});
    const Png screen = ReadPng(save_.Save() / "screen.png");
    ASSERT_TRUE(screen.ok);
    ASSERT_EQ(screen.width, kBackWidth);
    ASSERT_EQ(screen.height, kBackHeight);
    for (int32_t y = 0; y < kBackHeight; ++y) {
        for (int32_t x = 0; x < kBackWidth; ++x) {
            // The blue was cleared with alpha 0 and is expected with alpha 255, so saving the
            // screen replaces the alpha.
            const uint32_t want = x < 4 && y < 4 ? Rgba(255, 0, 0, 255) : Rgba(0, 0, 255, 255);
            ASSERT_EQ(screen.At(x, y), want) << x << "," << y;
        }
    }

    struct Case {
        int32_t x, y, w, h;
        int32_t wantW, wantH;    // 0: nothing written
        int32_t firstX, firstY;  // the back-buffer pixel at the file's top left
    };
    // A negative start is taken off the size: x = -10 with width 50 leaves 40, and y = -2 with
    // height 8 leaves 6. The far side is cut to 64 x 48, so (60, 44) leaves 4 x 4. With x = -70
    // nothing remains, and x = 64 is the first column outside.
    const Case cases[] = {
        {-10, 0, 50, 50, 40, 48, 0, 0},  // a negative x shortens the width; the height is cut at the bottom
        {0, -2, 8, 8, 8, 6, 0, 0},      {2, 1, 10, 10, 10, 10, 2, 1}, {60, 44, 10, 10, 4, 4, 60, 44},
        {-70, 0, 50, 50, 0, 0, 0, 0},   {64, 0, 5, 5, 0, 0, 0, 0},    {0, 0, 0, 5, 0, 0, 0, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "part" + std::to_string(n++) + ".png";
        SCOPED_TRACE(name);
        Call("screen_save_part", {S(name.c_str()), R(c.x), R(c.y), R(c.w), R(c.h)});
        const Png part = ReadPng(save_.Save() / name);
        // A width of 0 stands for no file, so the read itself must fail.
        if (c.wantW == 0) {
            EXPECT_FALSE(part.ok);
            continue;
        }
        ASSERT_TRUE(part.ok);
        EXPECT_EQ(part.width, c.wantW);
        EXPECT_EQ(part.height, c.wantH);
        for (int32_t y = 0; y < part.height; ++y)
            for (int32_t x = 0; x < part.width; ++x)
                ASSERT_EQ(part.At(x, y), screen.At(c.firstX + x, c.firstY + y)) << x << "," << y;
    }
    EXPECT_EQ(errors_.Take(), "");
    Call("screen_save", {S("")});
    EXPECT_NE(errors_.Take().find("Trying to save screen to empty image file name."), std::string::npos);
}

TEST_F(SurfaceBuiltins, TheScreenPixelUnderARoomPosition) {
    PaintBackBuffer();
    // No view records: the position itself.
    EXPECT_EQ(Call("draw_getpixel", {R(1.2), R(2.4)}).real, 0xFF);
    // The fractional position above falls in pixel (1, 2) of the red square, this one in the blue
    // around it.
    EXPECT_EQ(Call("draw_getpixel", {R(10), R(10)}).real, 0xFF0000);
    EXPECT_EQ(Call("draw_getpixel_ext", {R(1), R(1)}).real, 0xFF0000FF);
    // The back buffer may keep no alpha of its own: only the colour is certain here.
    EXPECT_EQ(static_cast<uint32_t>(Call("draw_getpixel_ext", {R(10), R(10)}).real) & 0xFFFFFFu, 0xFF0000u);
}

TEST_F(SurfaceBuiltins, ResizesAreCheckedFirst) {
    const int32_t id = Surface_Create(8, 8, -1);
    const int32_t app = Surface_Create(16, 16, -1);
    Surface_SetApplicationId(app);
    Surface_SetApplicationSize(16, 16);
    struct Case {
        int32_t id, w, h;
        double want;
        const char* error;
    };
    // The size is checked before the surface: a surface that does not exist, given a width of 0,
    // reports the dimensions and not the surface. The two accepted sizes come last, so the size
    // checks after the loop also show that no refused call took effect.
    const Case cases[] = {
        {id, 0, 10, 0, "Invalid surface dimensions"},  // a width of 0 as a height of 0
        {id, 10, 0, 0, "Invalid surface dimensions"},
        {id, -1, 10, 0, "Invalid surface dimensions"},
        {id, 8193, 10, 0, "Invalid surface dimensions"},
        {id, 10, 8193, 0, "Invalid surface dimensions"},
        {id + 100, 10, 10, 0, "Surface does not exist"},
        {id + 100, 0, 10, 0, "Invalid surface dimensions"},
        {id, 12, 6, 1, ""},
        {app, 20, 10, 1, ""},  // the application surface: at the next frame
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.id) + ": " + std::to_string(c.w) + " x " + std::to_string(c.h));
        EXPECT_EQ(Call("surface_resize", {R(c.id), R(c.w), R(c.h)}).real, c.want);
        const std::string text = errors_.Take();
        // An empty text is found in any string, so the cases without an error need a comparison of
        // their own.
        if (c.error[0] == '\0') {
            EXPECT_EQ(text, "");
        } else {
            EXPECT_NE(text.find(c.error), std::string::npos) << text;
        }
    }
    // An ordinary surface has its new size at once; the application surface still reports 16
    // because its change waits for the next frame.
    EXPECT_EQ(Call("surface_get_width", {R(id)}).real, 12);
    EXPECT_EQ(Call("surface_get_height", {R(id)}).real, 6);
    EXPECT_EQ(Call("surface_get_width", {R(app)}).real, 16);  // not yet
}

TEST_F(SurfaceBuiltins, CopiesTargetsAndFreeing) {
    const int32_t source = Filled(2, 2, std::vector<uint32_t>(4, 0xFFFF0000u));
    const int32_t dest = Filled(4, 4, std::vector<uint32_t>(16, 0xFF0000FFu));
    Call("surface_copy", {R(dest), R(2), R(1), R(source)});
    Call("surface_copy_part", {R(dest), R(0), R(3), R(source), R(1), R(0), R(1), R(1)});
    std::vector<uint32_t> got(16);
    ASSERT_TRUE(Surface_ReadPixels(dest, got.data()));
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 4; ++x) {
            // The whole 2 x 2 source lands at (2, 1), covering columns 2 and 3 of rows 1 and 2.
            // The part is the single source pixel (1, 0), placed at (0, 3).
            const bool red = (x >= 2 && y >= 1 && y <= 2) || (x == 0 && y == 3);
            EXPECT_EQ(got[static_cast<size_t>(y) * 4 + x], red ? 0xFFFF0000u : 0xFF0000FFu) << x << "," << y;
        }
    }

    // Drawing into a surface through the compiled code's entry and the builtins.
    EXPECT_EQ(Direct_SurfaceSetTarget(dest), 1.0);
    EXPECT_EQ(Surface_CurrentTarget(0), dest);
    Graphics_Clear(0xFF00FF00u);
    EXPECT_EQ(Call("surface_reset_target", {}).real, 1);
    EXPECT_EQ(Call("surface_getpixel", {R(dest), R(0), R(0)}).real, 0x00FF00);
    EXPECT_EQ(Call("surface_reset_target", {}).real, 0);  // nothing set
    // This target is not reset here; the loop in TearDown takes care of it.
    EXPECT_EQ(Call("surface_set_target_ext", {R(1), R(source)}).real, 1);
    EXPECT_EQ(errors_.Take(), "");

    // The application surface survives surface_free.
    Surface_SetApplicationId(source);
    Call("surface_free", {R(source)});
    Call("surface_free", {R(dest)});
    // Being the application surface, source is kept by surface_free without an error, while dest
    // is really gone.
    EXPECT_EQ(Call("surface_exists", {R(source)}).real, 1);
    EXPECT_EQ(Call("surface_exists", {R(dest)}).real, 0);
    EXPECT_EQ(Call("surface_create_ext", {R(1), R(2), R(3)}).real, -1);
    EXPECT_NE(errors_.Take().find("surface_create_ext() not supported"), std::string::npos);
}

TEST_F(SurfaceBuiltins, AMissingSurfaceIsReportedAndNothingHappens) {
    Graphics_Clear(0xFF000000u);
    // White on a black back buffer, so anything drawn by mistake would be visible at the end.
    const double id = Filled(2, 2, std::vector<uint32_t>(4, 0xFFFFFFFFu));
    const double missing = id + 7;
    struct Case {
        const char* name;
        std::vector<double> args;
    };
    // The copies appear with the missing surface once as source and once as destination, since
    // both have to be checked.
    const Case cases[] = {
        {"surface_free", {missing}},
        {"surface_get_width", {missing}},
        {"surface_get_texture", {missing}},
        {"surface_set_target", {missing}},
        {"surface_set_target_ext", {0, missing}},
        {"draw_surface", {missing, 0, 0}},
        {"draw_surface_part", {missing, 0, 0, 1, 1, 0, 0}},
        {"draw_surface_part_ext", {missing, 0, 0, 1, 1, 0, 0, 1, 1, 0, 1}},
        {"draw_surface_general", {missing, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 0, 0, 0, 1}},
        {"draw_surface_stretched", {missing, 0, 0, 4, 4}},
        {"draw_surface_tiled", {missing, 0, 0}},
        {"surface_getpixel", {missing, 0, 0}},
        {"surface_copy", {id, 0, 0, missing}},
        {"surface_copy", {missing, 0, 0, id}},
        {"surface_copy_part", {id, 0, 0, missing, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        std::vector<ScriptValue> args;
        for (double v : c.args) args.push_back(R(v));
        const ScriptValue result = Call(c.name, args);
        EXPECT_NE(errors_.Take().find(kMissing), std::string::npos) << c.name;
        // Some builtins give no number back. Those that do must report failure with 0 or a
        // negative value.
        if (result.kind == KIND_REAL) {
            EXPECT_LE(result.real, 0) << c.name;
        }
    }
    EXPECT_EQ(Direct_SurfaceSetTarget(static_cast<int32_t>(missing)), 0.0);
    EXPECT_NE(errors_.Take().find(kMissing), std::string::npos);
    // A refused target must not be pushed, or later drawing would go astray and the resets would
    // no longer match.
    EXPECT_EQ(Surface_StackDepth(), 0);
    // Flushed first, so that a draw wrongly left in the batch would reach the back buffer before
    // the pixel is read.
    Graphics_Flush();
    EXPECT_EQ(Graphics_GetPixel(1, 1), 0u);  // nothing drawn on the cleared back buffer
}

}  // namespace surface_builtins_test
