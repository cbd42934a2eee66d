// The drawing-state, colour, shape and user-primitive builtins: colour values built
// and taken apart, the outline thresholds and the health bar's middle colour (the
// vertices each builtin hands the batch, on the recording device), draw_path's
// error, and clears, shapes and a textured user primitive drawn for real (OpenGL,
// offscreen on Mesa) against expectations computed here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/value/value.h"
#include "draw/buffer_access/surface_pixels.h"
#include "draw/drawing_builtins.h"
#include "render/texture/surface.h"
#include "render/texture/texture_list.h"
#include "render_fixture.h"
#include "script_value_makers.h"
#include "support/error_capture.h"
#include "support/render/textured_reference.h"
#include "support/render/vertex_log.h"

namespace drawing_builtins_test {

using render_test::kSize;
using render_test::RefColour;
using render_test::RefImage;

ScriptValue Call(const char* name, std::vector<ScriptValue> args = {}) {
    ScriptValue result = ScriptValue::Undefined();
    for (int32_t i = 0; i < kDrawingFunctionCount; ++i) {
        if (std::strcmp(kDrawingFunctions[i].name, name) != 0) continue;
        EXPECT_EQ(kDrawingFunctions[i].argumentCount, static_cast<int32_t>(args.size())) << name;
        kDrawingFunctions[i].function(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    ADD_FAILURE() << name << " is not registered";
    return result;
}

std::vector<ScriptValue> Reals(std::initializer_list<double> values) {
    std::vector<ScriptValue> out;
    for (double v : values) out.push_back(R(v));
    return out;
}
double Real(const char* name, std::initializer_list<double> values) { return Call(name, Reals(values)).real; }

constexpr double kRed = 255, kLime = 65280, kWhite = 16777215;

TEST(DrawingBuiltins, ColourValues) {
    struct Case {
        const char* name;
        std::initializer_list<double> args;
        double want;
    };
    const Case cases[] = {
        {"make_colour", {300, 0, 0}, 300},  // channels spill over
        {"colour_get_red", {300}, 44},
        {"colour_get_green", {300}, 1},
        {"make_color_rgb", {1, 2, 3}, 1 + 2 * 256 + 3 * 65536},
        {"make_colour", {-1, 0, 0}, 4294967295.0},  // answered unsigned
        {"make_color", {0, 0, 256}, 16777216},
        {"colour_get_red", {-1}, -1},  // the remainder keeps the sign
        {"colour_get_green", {-256}, -1},
        {"color_get_blue", {0x123456}, 0x12},
        {"color_get_green", {0x123456}, 0x34},
        {"colour_get_blue", {-65536 * 3}, -3},
        {"make_colour_hsv", {0, 255, 255}, kRed},
        {"make_color_hsv", {256 + 0, 255 + 256, 255}, kRed},  // the low bytes only
        {"make_colour_hsv", {0, 0, 255}, kWhite},
        {"colour_get_hue", {kRed}, 0},
        {"colour_get_value", {kRed}, 255},
        {"color_get_saturation", {0x808080}, 0},
        {"color_get_value", {0x808080}, 128},
        {"merge_colour", {kRed, kLime, 0.5}, 32896},  // 127.5 rounds to even 128
        {"merge_color", {0, kWhite, 0.25}, 64 * 65793.0},
        {"merge_colour", {kRed, kLime, 0}, kRed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(*c.args.begin()));
        const ScriptValue got = Call(c.name, Reals(c.args));
        EXPECT_EQ(got.Kind(), KIND_REAL);
        EXPECT_EQ(got.real, c.want);
    }
}

TEST(DrawingBuiltins, DrawColourAlphaAndTests) {
    Graphics_ResetPrimitives();
    Call("draw_set_colour", {R(0x7F123456)});
    EXPECT_EQ(Real("draw_get_color", {}), 0x123456);  // the low 24 bits
    for (auto [given, stored] : {std::pair{0.5, 127 / 255.0}, {2.0, 1.0}, {-1.0, 0.0}, {1.0, 1.0}}) {
        Call("draw_set_alpha", {R(given)});
        EXPECT_FLOAT_EQ(static_cast<float>(Real("draw_get_alpha", {})), static_cast<float>(stored)) << given;
    }
    EXPECT_EQ(Real("draw_get_colour", {}), 0x123456);  // the alpha left the colour alone
    Call("draw_set_alpha_test_ref_value", {R(40.7)});
    EXPECT_EQ(Real("draw_get_alpha_test_ref_value", {}), 40);
    Graphics_ResetPrimitives();
}

// The recording device: the batch's reservations of each builtin.
class DrawingVertexTest : public render_test::RecordingFrameFixture {};

// Flags are true only above 0.5, except the outlines of draw_roundrect_ext and
// draw_triangle, which are true above 0.
TEST_F(DrawingVertexTest, OutlineThresholds) {
    struct Case {
        const char* name;
        std::initializer_list<double> args;
        int32_t type;
    };
    const Case cases[] = {
        {"draw_roundrect_ext", {10, 10, 50, 40, 8, 8, 0.5}, PRIM_LINESTRIP},
        {"draw_roundrect_ext", {10, 10, 50, 40, 8, 8, 0}, PRIM_TRIANGLEFAN},
        {"draw_triangle", {10, 10, 50, 10, 30, 40, 0.5}, PRIM_LINESTRIP},
        {"draw_triangle", {10, 10, 50, 10, 30, 40, 0.01}, PRIM_LINESTRIP},
        {"draw_triangle", {10, 10, 50, 10, 30, 40, -1}, PRIM_TRIANGLELIST},
        {"draw_roundrect", {10, 10, 50, 40, 0.5}, PRIM_TRIANGLEFAN},
        {"draw_roundrect", {10, 10, 50, 40, 0.51}, PRIM_LINESTRIP},
        {"draw_rectangle", {10, 10, 50, 40, 0.5}, PRIM_TRIANGLELIST},
        {"draw_rectangle", {10, 10, 50, 40, 1}, PRIM_LINESTRIP},
        {"draw_circle", {30, 30, 10, 0.5}, PRIM_TRIANGLELIST},
        {"draw_ellipse", {10, 10, 50, 40, 0.6}, PRIM_LINESTRIP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(*(c.args.end() - 1)));
        VertexLog log;
        Call(c.name, Reals(c.args));
        const std::vector<LoggedReservation> got = log.Take();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front().type, c.type);
    }
}

// draw_roundrect's corners are 10 x 10: its vertices are those of the _ext form
// with radii 10.
TEST_F(DrawingVertexTest, RoundRectDefaultsToRadiiTen) {
    VertexLog log;
    Call("draw_roundrect", Reals({10, 10, 60, 50, 0}));
    const std::vector<Vertex24> plain = log.TakeVertices24();
    Call("draw_roundrect_ext", Reals({10, 10, 60, 50, 10, 10, 0}));
    const std::vector<Vertex24> ext = log.TakeVertices24();
    ASSERT_EQ(plain.size(), ext.size());
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(std::memcmp(plain.data(), ext.data(), plain.size() * sizeof(Vertex24)), 0);
}

TEST_F(DrawingVertexTest, HealthBarMiddleColourIsTheEvenMergeOfMinimumAndMaximum) {
    VertexLog log;
    // At 50 the bar takes the middle colour: 128 + 128 x 256 for red and lime.
    Call("draw_healthbar", Reals({10, 10, 90, 20, 50, 0, kRed, kLime, 0, 0, 0}));
    const std::vector<Vertex24> v = log.TakeVertices24();
    ASSERT_FALSE(v.empty());
    EXPECT_EQ(v.back().colour, 0xFF808000u);  // ARGB of BGR 0x008080
}

bool g_pathDrawn = false;
int32_t g_pathIndex = -1;
float g_pathX = 0, g_pathY = 0;
bool g_pathAbsolute = false;
bool FakePath(int32_t index, float x, float y, bool absolute) {
    if (index != 3) return false;
    g_pathDrawn = true;
    g_pathIndex = index;
    g_pathX = x;
    g_pathY = y;
    g_pathAbsolute = absolute;
    return true;
}

TEST_F(DrawingVertexTest, DrawPathOffsetsAndMissingPaths) {
    ErrorCapture errors;
    const DrawPathFunction saved = Draw_PathDrawer();
    Draw_SetPathDrawer(&FakePath);
    Call("draw_path", Reals({3, 40, 50, 0}));
    EXPECT_TRUE(g_pathDrawn);
    EXPECT_EQ(g_pathX, 40.0f);
    EXPECT_EQ(g_pathY, 50.0f);
    EXPECT_FALSE(g_pathAbsolute);
    Call("draw_path", Reals({3, 40, 50, 1}));
    EXPECT_EQ(g_pathX, 0.0f);  // absolute: the path where its points are
    EXPECT_EQ(g_pathY, 0.0f);
    EXPECT_TRUE(g_pathAbsolute);
    EXPECT_EQ(errors.Take(), "");

    Call("draw_path", Reals({7, 40, 50, 0}));
    EXPECT_NE(errors.Take().find("Trying to drawn non-existing path."), std::string::npos);
    Draw_SetPathDrawer(saved);
}

// ---- drawn for real ----

class DrawingPixelTest : public render_test::TargetFixture {};

// Reads a surface's pixels.
std::vector<uint32_t> SurfacePixels(int32_t id, int32_t width, int32_t height) {
    Graphics_Flush();
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    EXPECT_TRUE(Surface_ReadPixels(id, pixels.data()));
    return pixels;
}

TEST_F(DrawingPixelTest, ClearIsOpaqueWhateverTheAlphaAndClearAlphaTakesItsOwn) {
    const int32_t surface = Surface_Create(8, 8, -1);
    ASSERT_TRUE(Surface_SetTarget(0, surface));
    Call("draw_set_alpha", {R(0.3)});
    Call("draw_clear", {R(kRed)});
    for (uint32_t p : SurfacePixels(surface, 8, 8)) ASSERT_EQ(p, 0xFFFF0000u);
    Call("draw_clear_alpha", {R(kRed), R(0)});
    for (uint32_t p : SurfacePixels(surface, 8, 8)) ASSERT_EQ(p, 0x00FF0000u);
    Call("draw_clear_alpha", {R(kLime), R(0.5)});
    for (uint32_t p : SurfacePixels(surface, 8, 8)) ASSERT_EQ(p, 0x7F00FF00u);
    EXPECT_TRUE(Surface_ResetTarget());
    Surface_Free(surface, false);
}

// Source-over blending of the draw colour at its alpha byte.
RefColour Over(const RefColour& d, const RefColour& s) {
    return RefColour{s.a * s.a + d.a * (1 - s.a), s.r * s.a + d.r * (1 - s.a), s.g * s.a + d.g * (1 - s.a),
                     s.b * s.a + d.b * (1 - s.a)};
}

TEST_F(DrawingPixelTest, ShapesInSetColoursAndAlpha) {
    Call("draw_clear", {R(0)});
    Call("draw_set_colour", {R(kRed)});
    Call("draw_set_alpha", {R(0.5)});
    Call("draw_rectangle", Reals({2, 2, 9, 7, 0}));
    Call("draw_set_colour", {R(kLime)});
    Call("draw_set_alpha", {R(1)});
    Call("draw_line_width", Reals({1, 11, 13, 11, 2}));
    Call("draw_triangle_colour", Reals({10, 1, 15, 1, 15, 8, 0xFF0000, 0xFF0000, 0xFF0000, 0}));

    RefImage want(0xFF000000u);
    // The rectangle covers its right and bottom pixels (the 2D offset); alpha 0.5 is byte 127.
    want.Quad(2, 2, 10, 8, 0x7FFF0000u, Over);
    // The thick line: the 2D offset moves it to (2, 12)-(14, 12), one pixel to each side.
    want.Quad(2, 11, 14, 13, 0xFF00FF00u, Over);
    // The triangle: blue, at its own coordinates.
    want.Triangle({10, 1, 0xFF0000FFu}, {15, 1, 0xFF0000FFu}, {15, 8, 0xFF0000FFu}, Over);
    std::string report;
    EXPECT_EQ(render_test::Mismatches(Pixels(), want, 1, &report), 0) << report;
}

// A 16 x 16 page whose 8 x 8 entry at (4, 8) holds a pattern, drawn through its
// handle on a user primitive.
TEST_F(DrawingPixelTest, UserPrimitiveTexturedWithAnEntryHandle) {
    std::vector<uint32_t> page(16 * 16, 0xFFFF00FFu);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            page[static_cast<size_t>((8 + y) * 16 + 4 + x)] =
                0xFF000000u | static_cast<uint32_t>(x * 30) << 16 | static_cast<uint32_t>(y * 30) << 8 | 0x40u;
    Graphics_SetInterpolation(false);
    const int32_t texture = GR_Texture_CreateFromData(16, 16, page.data(), page.size() * 4);
    ASSERT_TRUE(GR_Texture_Exists(texture));
    // The entry record: x, y, source size, offsets, target size, frame size, page (16-bit each).
    const int16_t fields[11] = {4, 8, 8, 8, 0, 0, 8, 8, 8, 8, static_cast<int16_t>(texture)};
    uint8_t record[22];
    std::memcpy(record, fields, sizeof record);
    const uint8_t* records[] = {record};
    GR_Texture_SetEntries(records, 1);
    const ScriptValue handle =
        ScriptValue::Pointer(reinterpret_cast<void*>(static_cast<intptr_t>(GR_Texture_EntryHandle(record))));

    Call("draw_clear", {R(0)});
    Call("draw_set_colour", {R(kWhite)});
    ErrorCapture errors;
    Call("draw_primitive_begin_texture", {R(PRIM_TRIANGLELIST), handle});
    // A quad over (1, 2)-(13, 14) showing the whole entry.
    const float quad[6][4] = {{1, 2, 0, 0}, {13, 2, 1, 0}, {13, 14, 1, 1}, {13, 14, 1, 1}, {1, 14, 0, 1}, {1, 2, 0, 0}};
    for (const auto& q : quad) Call("draw_vertex_texture", Reals({q[0], q[1], q[2], q[3]}));
    Call("draw_primitive_end");
    EXPECT_EQ(errors.Take(), "");

    // The reference: the entry's place on the page, (4 + 8u) / 16 and (8 + 8v) / 16.
    std::vector<Vertex24> ref;
    for (const auto& q : quad)
        ref.push_back(Vertex24{q[0], q[1], 0, 0xFFFFFFFFu, (4 + 8 * q[2]) / 16, (8 + 8 * q[3]) / 16});
    render_ref::Image want(kSize, kSize, 0xFF000000u);
    want.TriangleList(ref.data(), ref.size(), render_ref::Texture{16, 16, page});
    std::string report;
    EXPECT_EQ(want.Mismatches(Pixels().data(), 1, &report), 0) << report;

    // A handle of no entry is reported and draws nothing.
    Call("draw_clear", {R(0)});
    const ScriptValue bogus = ScriptValue::Pointer(record + 2);
    Call("draw_primitive_begin_texture", {R(PRIM_TRIANGLELIST), bogus});
    EXPECT_NE(errors.Take().find("Illegal texture supplied."), std::string::npos);
    for (const auto& q : quad) Call("draw_vertex", Reals({q[0], q[1]}));
    Call("draw_primitive_end");
    for (uint32_t p : Pixels()) ASSERT_EQ(p, 0xFF000000u);

    GR_Texture_SetEntries(nullptr, 0);
    GR_Texture_Free(texture);
}

}  // namespace drawing_builtins_test
