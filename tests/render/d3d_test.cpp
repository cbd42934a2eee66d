// The d3d builtins: the family's table, the staged primitive and its cuts, the
// shapes' geometry and vertex colours (the vertices the batch receives, on the
// recording device), the matrix, frustum and light builtins with their errors, and
// a lit block in perspective drawn for real (OpenGL, offscreen on Mesa) against a
// CPU reference of the same matrices and lighting equation.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "d3d_calls.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/d3d/d3d_builtins.h"
#include "render/d3d/d3d_lights.h"
#include "render/d3d/d3d_primitives.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/shader/shader.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "render_fixture.h"
#include "support/error_capture.h"
#include "support/render/real_device.h"
#include "support/render/vertex_log.h"

namespace d3d_test {

// Row 0 of an array result, which it frees.
std::vector<double> Row(ScriptValue value) {
    std::vector<double> out;
    // A result that is no array, or an array without rows, gives an empty vector, so callers check
    // the size before they index it.
    if (value.Kind() == KIND_ARRAY && value.arr != nullptr && value.arr->rowCount >= 1)
        for (int32_t k = 0; k < value.arr->rows[0].length; ++k) out.push_back(value.arr->rows[0].items[k].real);
    // The numbers are copied out before the free, so the returned vector holds nothing of the
    // array. The caller must not free the same value again.
    ScriptValue_Free(&value);
    return out;
}

// Builds a one-row array by setting elements 0, 1, 2 and so on from an undefined value. An empty
// list therefore comes back still undefined, not as an array of length 0. The caller frees the
// result.
ScriptValue ArrayOf(const std::vector<double>& values) {
    ScriptValue array = ScriptValue::Undefined();
    for (size_t k = 0; k < values.size(); ++k) {
        const ScriptValue v = ScriptValue::Real(values[k]);
        ScriptValue_ArraySet(&array, &v, static_cast<int32_t>(k));
    }
    return array;
}

// Copies the logged bytes into typed vertices. With a stride other than 36 nothing is copied and
// the vector holds r.count zeroed vertices, so a test that cares about the format checks the
// stride itself.
std::vector<Vertex36> Vertices36(const LoggedReservation& r) {
    std::vector<Vertex36> out(static_cast<size_t>(r.count));
    if (r.stride == static_cast<int32_t>(sizeof(Vertex36)) && r.count > 0)
        std::memcpy(out.data(), r.bytes.data(), out.size() * sizeof(Vertex36));
    return out;
}

// This is 0xFFFFFF, all three colour bytes at 255, which the light test expects back as 1.0 in
// each diffuse channel.
constexpr double kWhite = 16777215;

TEST(D3DBuiltins, TableHoldsEveryNameInOrderWithItsArgumentCount) {
    struct Row {
        const char* name;
        int32_t count;
    };
    // Rows are compared by index, so the order matters as much as the names: a builtin put in the
    // middle shifts every row after it. The color and colour spellings are separate rows with
    // equal argument counts.
    const Row want[] = {
        {"d3d_start", 0},
        {"d3d_end", 0},
        {"d3d_set_perspective", 1},
        {"d3d_set_hidden", 1},
        {"d3d_set_depth", 1},
        {"d3d_set_lighting", 1},
        {"d3d_set_shading", 1},
        {"d3d_set_fog", 4},
        {"d3d_set_culling", 1},
        {"d3d_set_zwriteenable", 1},
        {"d3d_primitive_begin", 1},
        {"d3d_primitive_begin_texture", 2},
        {"d3d_primitive_end", 0},
        {"d3d_vertex", 3},
        {"d3d_vertex_color", 5},
        {"d3d_vertex_colour", 5},
        {"d3d_vertex_texture", 5},
        {"d3d_vertex_texture_color", 7},
        {"d3d_vertex_texture_colour", 7},
        {"d3d_vertex_normal", 6},
        {"d3d_vertex_normal_color", 8},
        {"d3d_vertex_normal_colour", 8},
        {"d3d_vertex_normal_texture", 8},
        {"d3d_vertex_normal_texture_color", 10},
        {"d3d_vertex_normal_texture_colour", 10},
        {"d3d_draw_block", 9},
        {"d3d_draw_cylinder", 11},
        {"d3d_draw_cone", 11},
        {"d3d_draw_ellipsoid", 10},
        {"d3d_draw_wall", 9},
        {"d3d_draw_floor", 9},
        {"d3d_set_projection", 9},
        {"d3d_set_projection_ext", 13},
        {"d3d_set_projection_ortho", 5},
        {"d3d_set_projection_perspective", 5},
        {"d3d_transform_set_identity", 0},
        {"d3d_transform_set_translation", 3},
        {"d3d_transform_add_translation", 3},
        {"d3d_transform_set_scaling", 3},
        {"d3d_transform_add_scaling", 3},
        {"d3d_transform_set_rotation_x", 1},
        {"d3d_transform_set_rotation_y", 1},
        {"d3d_transform_set_rotation_z", 1},
        {"d3d_transform_add_rotation_x", 1},
        {"d3d_transform_add_rotation_y", 1},
        {"d3d_transform_add_rotation_z", 1},
        {"d3d_transform_set_rotation_axis", 4},
        {"d3d_transform_add_rotation_axis", 4},
        {"d3d_transform_stack_clear", 0},
        {"d3d_transform_stack_empty", 0},
        {"d3d_transform_stack_push", 0},
        {"d3d_transform_stack_pop", 0},
        {"d3d_transform_stack_top", 0},
        {"d3d_transform_stack_discard", 0},
        {"d3d_transform_vertex", 3},
        {"matrix_get", 1},
        {"matrix_set", 2},
        {"matrix_build", 9},
        {"matrix_multiply", 2},
        {"frustum_build", 0},
        {"frustum_test_sphere", 4},
        {"d3d_light_define_ambient", 1},
        {"d3d_light_define_direction", 5},
        {"d3d_light_define_point", 6},
        {"d3d_light_enable", 2},
        {"d3d_model_create", 0},
        {"d3d_model_destroy", 1},
        {"d3d_model_clear", 1},
        {"d3d_model_load", 2},
        {"d3d_model_save", 2},
        {"d3d_model_draw", 5},
        {"d3d_model_primitive_begin", 2},
        {"d3d_model_primitive_end", 1},
        {"d3d_model_vertex", 4},
        {"d3d_model_vertex_color", 6},
        {"d3d_model_vertex_colour", 6},
        {"d3d_model_vertex_texture", 6},
        {"d3d_model_vertex_texture_color", 8},
        {"d3d_model_vertex_texture_colour", 8},
        {"d3d_model_vertex_normal", 7},
        {"d3d_model_vertex_normal_color", 9},
        {"d3d_model_vertex_normal_colour", 9},
        {"d3d_model_vertex_normal_texture", 9},
        {"d3d_model_vertex_normal_texture_color", 11},
        {"d3d_model_vertex_normal_texture_colour", 11},
        {"d3d_model_block", 9},
        {"d3d_model_cylinder", 11},
        {"d3d_model_cone", 11},
        {"d3d_model_ellipsoid", 10},
        {"d3d_model_wall", 9},
        {"d3d_model_floor", 9},
        {"draw_enable_alphablend", 1},
        {"Kavo_EnableAlphaBlend", 1},
        {"draw_texture_flush", 0},
        {"draw_flush", 0},
    };
    ASSERT_EQ(std::size(want), 95u);
    // The loop below indexes want up to kD3DFunctionCount, so a difference in length has to stop
    // the test here, before it reads past the end.
    ASSERT_EQ(kD3DFunctionCount, static_cast<int32_t>(std::size(want)));
    for (int32_t i = 0; i < kD3DFunctionCount; ++i) {
        EXPECT_STREQ(kD3DFunctions[i].name, want[i].name) << i;
        EXPECT_EQ(kD3DFunctions[i].argumentCount, want[i].count) << want[i].name;
        EXPECT_NE(kD3DFunctions[i].function, nullptr) << want[i].name;
    }
}

// The recording device: what the batch receives, and the device's light state.
class D3DRecordingTest : public render_test::RecordingFrameFixture {};

// The mode switches answer 1 (the mode asked for is in force), whether or not they
// changed it, and leave the flag as asked.
TEST_F(D3DRecordingTest, StartAndEndAnswerThatTheModeIsInForce) {
    // Each name is called twice in a row: the second call finds the mode already as asked and must
    // give the same answer as the first.
    for (const char* name : {"d3d_start", "d3d_start", "d3d_end", "d3d_end"}) {
        SCOPED_TRACE(name);
        const ScriptValue answer = Call(name);
        EXPECT_EQ(answer.Kind(), KIND_REAL);
        EXPECT_EQ(answer.real, 1.0);
        // strcmp returns 0 for d3d_start, so the flag is expected to be true after the first two
        // calls and false after the last two.
        EXPECT_EQ(Graphics_Globals.mode3D, std::strcmp(name, "d3d_start") == 0);
    }
}

// 1,001 vertices numbered by x: each kind's pieces and the vertices each starts with.
TEST_F(D3DRecordingTest, LongPrimitivesAreCutKeepingStripsAndFansContinuous) {
    struct Case {
        int32_t kind;
        std::vector<std::vector<int>> pieces;  // the x of every vertex of each piece ({} = 0..n-1)
        std::vector<int> sizes;
    };
    // With 1,001 vertices the cut falls at 1,000, or at 999 for triangle lists, the largest
    // multiple of 3 that fits. The next piece of a triangle strip repeats the last two vertices
    // (998, 999), a line strip the last one (999), and a fan its centre 0 and its last vertex 999.
    // Lists repeat nothing, so their tail may be an incomplete primitive, such as the two vertices
    // 999 and 1000.
    const Case cases[] = {
        {PRIM_TRIANGLESTRIP, {{}, {998, 999, 1000}}, {1000, 3}},
        {PRIM_TRIANGLELIST, {{}, {999, 1000}}, {999, 2}},
        {PRIM_TRIANGLEFAN, {{}, {0, 999, 1000}}, {1000, 3}},
        {PRIM_LINESTRIP, {{}, {999, 1000}}, {1000, 2}},
        {PRIM_LINELIST, {{}, {1000}}, {1000, 1}},
        {PRIM_POINTLIST, {{}, {1000}}, {1000, 1}},
        {9, {}, {}},  // outside 1..6: staged, never drawn
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        VertexLog log;
        Call("d3d_primitive_begin", {static_cast<double>(c.kind)});
        // The vertex number travels in x, where a float holds it exactly, so the checks below can
        // tell which vertices were repeated at a cut.
        for (int i = 0; i <= 1000; ++i) Call("d3d_vertex", {static_cast<double>(i), 2, 3});
        Call("d3d_primitive_end");
        const std::vector<LoggedReservation> got = log.Take();
        // The sizes are compared before the loop because p also indexes the expected lists. For
        // kind 9 both are empty and the loop body does not run.
        ASSERT_EQ(got.size(), c.sizes.size());
        for (size_t p = 0; p < got.size(); ++p) {
            EXPECT_EQ(got[p].type, c.kind);
            EXPECT_EQ(got[p].stride, 36);
            // A wrong count ends the test here, since k runs up to the logged count and would
            // otherwise index past the expected piece.
            ASSERT_EQ(got[p].count, c.sizes[p]);
            const std::vector<Vertex36> v = Vertices36(got[p]);
            for (int k = 0; k < got[p].count; ++k) {
                // An empty list stands for a first piece in which vertex k is simply number k. The
                // other lists name each vertex of the piece.
                const int want = c.pieces[p].empty() ? k : c.pieces[p][static_cast<size_t>(k)];
                EXPECT_EQ(v[static_cast<size_t>(k)].x, static_cast<float>(want)) << "piece " << p << " vertex " << k;
            }
        }
    }
    // A second end without a begin submits the same vertices again.
    VertexLog log;
    Call("d3d_primitive_begin", {PRIM_TRIANGLELIST});
    for (int i = 0; i < 3; ++i) Call("d3d_vertex", {static_cast<double>(i), 0, 0});
    Call("d3d_primitive_end");
    Call("d3d_primitive_end");
    const std::vector<LoggedReservation> twice = log.Take();
    ASSERT_EQ(twice.size(), 2u);
    // Equal bytes show that ending a primitive leaves its staged vertices as they were. It is the
    // next begin that starts over.
    EXPECT_EQ(twice[0].bytes, twice[1].bytes);
}

// One vertex through each writer: position, normal, texture coordinate and colour
// as stored (the drawing colour with bit 0 cleared; a given colour with bit 0 set).
TEST_F(D3DRecordingTest, EachWriterStoresItsPartsAndColour) {
    struct Case {
        const char* name;
        std::initializer_list<double> args;
        Vertex36 want;
    };
    Graphics_SetColour(0x133457);  // BGR: blue 0x13 is odd
    Graphics_SetAlpha(1.0f);
    // Script colours are BGR and the stored ones ARGB, so red and blue change places. The drawing
    // colour 0x133457 becomes 0xFF573413 and, with bit 0 cleared, 0xFF573412; the given colour
    // 0x123456 becomes 0xFF563412 and, with bit 0 set, 0xFF563413. Alpha is held to 0..1, scaled
    // by 255 and cut to a whole number: 2 gives 0xFF, -1 gives 0x00, 0.5 gives 0x7F (127.5) and
    // 0.2 gives 0x33 (51).
    const Case cases[] = {
        {"d3d_vertex", {1, 2, 3}, {1, 2, 3, 0, 0, 0, 0xFF573412u, 0, 0}},
        {"d3d_vertex_colour", {1, 2, 3, 0, 0.5}, {1, 2, 3, 0, 0, 0, 0x7F000001u, 0, 0}},
        {"d3d_vertex_color", {1, 2, 3, 0x123456, 2}, {1, 2, 3, 0, 0, 0, 0xFF563413u, 0, 0}},
        {"d3d_vertex_colour", {1, 2, 3, 2.5, 1}, {1, 2, 3, 0, 0, 0, 0xFF020001u, 0, 0}},  // 2.5 rounds to 2
        {"d3d_vertex_texture", {1, 2, 3, 0.25, 0.75}, {1, 2, 3, 0, 0, 0, 0xFF573412u, 0.25f, 0.75f}},
        {"d3d_vertex_texture_colour", {1, 2, 3, 0.5, 1, 255, -1}, {1, 2, 3, 0, 0, 0, 0x00FF0001u, 0.5f, 1}},
        {"d3d_vertex_normal", {1, 2, 3, 0, 1, 0}, {1, 2, 3, 0, 1, 0, 0xFF573412u, 0, 0}},
        {"d3d_vertex_normal_color", {1, 2, 3, 0, 0, -1, 65280, 1}, {1, 2, 3, 0, 0, -1, 0xFF00FF01u, 0, 0}},
        {"d3d_vertex_normal_texture", {1, 2, 3, 1, 0, 0, 2, 3}, {1, 2, 3, 1, 0, 0, 0xFF573412u, 2, 3}},
        {"d3d_vertex_normal_texture_colour",
         {1, 2, 3, 1, 0, 0, 2, 3, 0xFF0000, 0.2},
         {1, 2, 3, 1, 0, 0, 0x330000FFu, 2, 3}},  // blue as given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VertexLog log;
        // A point list makes a single vertex a whole primitive, so each writer can be looked at by
        // itself.
        Call("d3d_primitive_begin", {PRIM_POINTLIST});
        Call(c.name, c.args);
        Call("d3d_primitive_end");
        const std::vector<LoggedReservation> got = log.Take();
        ASSERT_EQ(got.size(), 1u);
        const Vertex36 v = Vertices36(got[0])[0];
        // The nine fields of four bytes fill the 36-byte vertex without gaps, so one memcmp covers
        // them all. It also checks that parts a writer does not take, such as the normal in
        // d3d_vertex, are stored as zero.
        EXPECT_EQ(std::memcmp(&v, &c.want, sizeof v), 0)
            << std::hex << v.colour << " " << v.nx << " " << v.ny << " " << v.nz << " " << v.u << " " << v.v;
    }
    Graphics_ResetPrimitives();
}

// A primitive begun with an entry's handle maps 0..1 onto the entry's image on its
// page; an id draws with u and v as given; a handle of nothing draws untextured.
TEST_F(D3DRecordingTest, TextureArgumentsAndEntryMapping) {
    std::vector<uint32_t> page(32 * 16, 0xFFFFFFFFu);
    const int32_t texture = GR_Texture_CreateFromData(32, 16, page.data(), page.size() * 4);
    ASSERT_TRUE(GR_Texture_Exists(texture));
    // The entry's image is 8 wide and 4 high and stands at (4, 8) on the 32 by 16 page; the last
    // field is the texture id. Corner (1, 1) therefore lands on pixel (12, 12), which is u = 12 /
    // 32 = 0.375 and v = 12 / 16 = 0.75.
    const int16_t fields[11] = {4, 8, 8, 4, 0, 0, 8, 4, 8, 4, static_cast<int16_t>(texture)};
    uint8_t record[22];
    // The eleven 16-bit fields take 22 bytes. They go into a byte buffer whose address then serves
    // as the entry's handle.
    std::memcpy(record, fields, sizeof record);
    const uint8_t* records[] = {record};
    // The entry has to be in the table before its handle is used: the address is looked up there,
    // and one that points two bytes into the record matches no entry.
    GR_Texture_SetEntries(records, 1);
    auto handle = [](const void* p) { return ScriptValue::Pointer(const_cast<void*>(p)); };
    struct Case {
        const char* what;
        ScriptValue texture;
        bool textured;
        float u1, v1;  // where (1, 1) lands
    };
    // Both untextured cases keep (1, 1) as given, so a missing texture neither scales the
    // coordinates nor stops the vertices from being drawn.
    const Case cases[] = {
        {"entry", handle(record), true, (8 + 4) / 32.0f, (4 + 8) / 16.0f},
        {"id", ScriptValue::Real(texture), true, 1, 1},
        {"none", ScriptValue::Real(-1), false, 1, 1},
        {"inside a record", handle(record + 2), false, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VertexLog log;
        // CallArgs takes ready-made script values, which the pointer handles need; the plain Call
        // used elsewhere takes numbers.
        CallArgs("d3d_primitive_begin_texture", {ScriptValue::Real(PRIM_POINTLIST), c.texture});
        Call("d3d_vertex_texture", {0, 0, 0, 1, 1});
        Call("d3d_primitive_end");
        const std::vector<LoggedReservation> got = log.Take();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].texture, c.textured ? GR_Texture_Get(texture) : nullptr);
        const Vertex36 v = Vertices36(got[0])[0];
        EXPECT_FLOAT_EQ(v.u, c.u1);
        EXPECT_FLOAT_EQ(v.v, c.v1);
    }
    // A shape maps its coordinates the same way: the side's last vertex has u = 1, v = 0.
    VertexLog log;
    // The cylinder is open (closed = 0), so it sends one piece, the side strip, and its last
    // vertex is the one to look at. With u = 1 and v = 0 it lands on pixel (12, 8) of the page.
    CallArgs("d3d_draw_cylinder",
             {ScriptValue::Real(0), ScriptValue::Real(0), ScriptValue::Real(0), ScriptValue::Real(4),
              ScriptValue::Real(4), ScriptValue::Real(4), handle(record), ScriptValue::Real(1), ScriptValue::Real(1),
              ScriptValue::Real(0), ScriptValue::Real(3)});
    const std::vector<LoggedReservation> side = log.Take();
    ASSERT_EQ(side.size(), 1u);
    EXPECT_EQ(side[0].texture, GR_Texture_Get(texture));
    EXPECT_FLOAT_EQ(Vertices36(side[0]).back().u, (8 + 4) / 32.0f);
    EXPECT_FLOAT_EQ(Vertices36(side[0]).back().v, 8 / 16.0f);

    // The record lives on this test's stack, so the table is emptied before the test returns, and
    // before the texture it names is freed.
    GR_Texture_SetEntries(nullptr, 0);
    GR_Texture_Free(texture);
}

// While a recorder is active an ended primitive goes to it, not to the batch.
std::vector<int32_t> g_recorded;
// A recorder is a plain function with no argument for its own data, so it leaves what it saw in
// g_recorded. Reading the last vertex needs a count of at least 1.
void Record(int32_t kind, int32_t count, const Vertex36* vertices) {
    g_recorded = {kind, count, static_cast<int32_t>(vertices[count - 1].x)};
}

TEST_F(D3DRecordingTest, AnActiveRecorderTakesTheEndedPrimitive) {
    VertexLog log;
    D3D_SetPrimitiveRecorder(Record);
    Call("d3d_primitive_begin", {PRIM_TRIANGLESTRIP});
    for (int i = 0; i < 4; ++i) Call("d3d_vertex", {static_cast<double>(i), 0, 0});
    Call("d3d_primitive_end");
    // The recorder stays in force until it is replaced. Left in place, it would swallow the
    // primitives of the tests that run after this one.
    D3D_SetPrimitiveRecorder(nullptr);
    // The strip arrives whole: its kind, its 4 vertices, and x = 3 from the last of them.
    EXPECT_EQ(g_recorded, (std::vector<int32_t>{PRIM_TRIANGLESTRIP, 4, 3}));
    EXPECT_TRUE(log.Take().empty());
}

// The shapes: pieces, sizes and the vertices that fix their geometry.
TEST_F(D3DRecordingTest, ShapesBuildTheirPiecesWithTheDrawingColour) {
    struct Case {
        const char* name;
        std::initializer_list<double> args;
        std::vector<std::pair<int32_t, int32_t>> pieces;  // (kind, count)
    };
    // An ellipsoid is a stack of equal rings, each its own strip, so its expected pieces are one
    // pair repeated n times.
    auto strips = [](int n, int count) {
        return std::vector<std::pair<int32_t, int32_t>>(n, {PRIM_TRIANGLESTRIP, count});
    };
    // A side of n steps is a strip of 2(n + 1) vertices, because the first pair is repeated to
    // close it, and a cap is a fan of n + 2: 8 steps give 18 and 10. Steps are held to 3..128, so
    // 2 gives 8 vertices and 500 gives 258. The closed flag counts as set from 0.5 up. A block has
    // 6 faces of 2 triangles, 36 vertices. A wall without length and a floor without extent in x
    // send nothing.
    const Case cases[] = {
        {"d3d_draw_block", {0, 0, 0, 10, 20, 30, -1, 1, 1}, {{PRIM_TRIANGLELIST, 36}}},
        {"d3d_draw_cylinder", {0, 0, 0, 10, 10, 10, -1, 1, 1, 0, 2}, {{PRIM_TRIANGLESTRIP, 8}}},      // 3 steps
        {"d3d_draw_cylinder", {0, 0, 0, 10, 10, 10, -1, 1, 1, 0, 500}, {{PRIM_TRIANGLESTRIP, 258}}},  // 128
        {"d3d_draw_cylinder",
         {0, 0, 0, 10, 10, 10, -1, 1, 1, 1, 8},
         {{PRIM_TRIANGLEFAN, 10}, {PRIM_TRIANGLESTRIP, 18}, {PRIM_TRIANGLEFAN, 10}}},
        {"d3d_draw_cone", {0, 0, 0, 10, 10, 10, -1, 1, 1, 0.5, 8}, {{PRIM_TRIANGLESTRIP, 18}, {PRIM_TRIANGLEFAN, 10}}},
        {"d3d_draw_cone", {0, 0, 0, 10, 10, 10, -1, 1, 1, 0.49, 8}, {{PRIM_TRIANGLESTRIP, 18}}},
        {"d3d_draw_ellipsoid", {0, 0, 0, 10, 10, 10, -1, 1, 1, 24}, strips(12, 50)},
        {"d3d_draw_ellipsoid", {0, 0, 0, 10, 10, 10, -1, 1, 1, 3}, strips(2, 8)},
        {"d3d_draw_wall", {0, 0, 0, 10, 0, 5, -1, 1, 1}, {{PRIM_TRIANGLEFAN, 4}}},
        {"d3d_draw_wall", {3, 4, 0, 3, 4, 5, -1, 1, 1}, {}},
        {"d3d_draw_floor", {0, 0, 0, 10, 10, 0, -1, 1, 1}, {{PRIM_TRIANGLEFAN, 4}}},
        {"d3d_draw_floor", {2, 0, 7, 2, 10, 7, -1, 1, 1}, {}},
    };
    Graphics_SetColour(0xFFFFFF);
    // The whole list runs with texture repeat off and then on, so that the check after each call
    // can tell a restored setting from one that was forced to a fixed value.
    for (bool repeat : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.pieces.size()));
            Graphics_SetRepeat(repeat);
            VertexLog log;
            Call(c.name, c.args);
            EXPECT_EQ(Graphics_GetRepeat(), repeat);
            const std::vector<LoggedReservation> got = log.Take();
            ASSERT_EQ(got.size(), c.pieces.size());
            for (size_t p = 0; p < got.size(); ++p) {
                EXPECT_EQ(got[p].type, c.pieces[p].first);
                EXPECT_EQ(got[p].count, c.pieces[p].second);
                // White with bit 0 cleared is 0xFFFFFFFE, the same drawing-colour rule as for
                // single vertices. An ASSERT is used so that a wrong colour ends the test at once
                // and does not report every vertex.
                for (const Vertex36& v : Vertices36(got[p])) ASSERT_EQ(v.colour, 0xFFFFFFFEu);
            }
        }
    }
    // The last pass leaves repeat on, so it is switched off again here.
    Graphics_SetRepeat(false);
}

TEST_F(D3DRecordingTest, ShapeGeometry) {
    VertexLog log;
    // The block's first face: z1, normal -z, h and v as the far texture corner.
    Call("d3d_draw_block", {1, 2, 3, 4, 5, 6, -1, 2, 3});
    // Take hands over what was logged since the previous Take, so one log serves all the shapes in
    // this test. With at(0), a shape that sent nothing raises an exception and no absent piece is
    // read.
    std::vector<Vertex36> v = Vertices36(log.Take().at(0));
    // Columns are x, y, z, u and v. The two triangles share the diagonal from (1, 2) to (4, 5),
    // and the repeats 2 and 3 appear as u and v at the far corner.
    const float face[6][5] = {{1, 2, 3, 0, 0}, {1, 5, 3, 0, 3}, {4, 5, 3, 2, 3},
                              {4, 5, 3, 2, 3}, {4, 2, 3, 2, 0}, {1, 2, 3, 0, 0}};
    for (int k = 0; k < 6; ++k) {
        const Vertex36& p = v[static_cast<size_t>(k)];
        // Exact comparison works because all the values are small whole numbers, which floats hold
        // without rounding.
        EXPECT_EQ((std::array<float, 8>{p.x, p.y, p.z, p.u, p.v, p.nx, p.ny, p.nz}),
                  (std::array<float, 8>{face[k][0], face[k][1], face[k][2], face[k][3], face[k][4], 0, 0, -1}))
            << k;
    }
    EXPECT_EQ(v[35].nx, -1.0f);  // the x1 face last

    // The ellipsoid's first ring starts at the z2 pole; its last ends at the z1 pole.
    Call("d3d_draw_ellipsoid", {0, 0, 0, 10, 20, 30, -1, 1, 1, 4});
    const std::vector<LoggedReservation> rings = log.Take();
    // Four steps give two rings, one from the z2 pole to the equator and one from there to the z1
    // pole.
    ASSERT_EQ(rings.size(), 2u);
    v = Vertices36(rings[0]);
    // The box 0..10, 0..20, 0..30 has its centre at (5, 10, 15) and radii 5, 10 and 15. The pole
    // is at z = 15 + 15 = 30, and the equator at angle 0 has x = 5 + 5 = 10.
    EXPECT_FLOAT_EQ(v[0].z, 30);
    EXPECT_FLOAT_EQ(v[0].nz, 1);
    EXPECT_FLOAT_EQ(v[1].x, 10);  // the equator at angle 0
    // The height at the equator comes from a cosine near zero that is rarely exactly zero in
    // floating point, hence the tolerance.
    EXPECT_NEAR(v[1].z, 15, 1e-5);
    EXPECT_FLOAT_EQ(Vertices36(rings[1]).back().z, 0);

    // The wall's normal is the line turned right; the floor slopes along x.
    Call("d3d_draw_wall", {0, 0, 0, 0, 10, 5, -1, 1, 1});
    v = Vertices36(log.Take().at(0));
    // The wall runs from (0, 0) to (0, 10), so its direction is (0, 1), and turning that right
    // gives the normal (1, 0, 0).
    EXPECT_EQ((std::array<float, 3>{v[0].nx, v[0].ny, v[0].nz}), (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ((std::array<float, 3>{v[2].x, v[2].y, v[2].z}), (std::array<float, 3>{0, 10, 5}));
    Call("d3d_draw_floor", {0, 0, 0, 3, 10, 4, -1, 1, 1});
    v = Vertices36(log.Take().at(0));
    // The floor rises 4 over a run of 3, a slope of length 5. Its normal is (-4 / 5, 0, 3 / 5), at
    // right angles to the slope (3, 0, 4).
    EXPECT_EQ((std::array<float, 3>{v[0].nx, v[0].ny, v[0].nz}), (std::array<float, 3>{-0.8f, 0, 0.6f}));
    EXPECT_EQ((std::array<float, 3>{v[2].x, v[2].y, v[2].z}), (std::array<float, 3>{3, 10, 4}));

    // A shape leaves its last piece staged: an end without a begin submits it again.
    Call("d3d_draw_cylinder", {0, 0, 0, 10, 10, 10, -1, 1, 1, 1, 6});
    // A closed cylinder sends a fan, the side strip and a second fan, so the last logged piece is
    // a cap. That cap is what the bare end below must send again.
    const LoggedReservation bottom = log.Take().back();
    Call("d3d_primitive_end");
    const std::vector<LoggedReservation> again = log.Take();
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].type, PRIM_TRIANGLEFAN);
    EXPECT_EQ(again[0].bytes, bottom.bytes);
}

// ---- matrices, the frustum and lights ----

TEST(D3DMatrices, MatrixBuild) {
    struct Case {
        std::initializer_list<double> args;
        std::array<double, 16> want;
    };
    // The 16 numbers are stored row by row and points are row vectors, so the translation is in
    // elements 12 to 14. The second case keeps 10, 20, 30 as given beside scales of 2, 3 and 4:
    // scaling comes before the translation. Turning 90 degrees about z takes (1, 0, 0) to (0, -1,
    // 0), the first row of the third case.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 1, 1, 1}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {{10, 20, 30, 0, 0, 0, 2, 3, 4}, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 10, 20, 30, 1}},
        {{0, 0, 0, 0, 0, 90, 1, 1, 1}, {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {{0, 0, 0, 90, 0, 0, 1, 1, 1}, {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
        {{0, 0, 0, 0, 90, 0, 1, 1, 1}, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        const std::vector<double> got = Row(Call("matrix_build", c.args));
        ASSERT_EQ(got.size(), 16u);
        // The cosine of 90 degrees does not come out as exactly 0, so the elements are compared
        // with a tolerance.
        for (int k = 0; k < 16; ++k)
            EXPECT_NEAR(got[static_cast<size_t>(k)], c.want[static_cast<size_t>(k)], 1e-6) << k;
    }
    // A rotation carried to a point: matrix_build's result agrees with multiplying.
    const std::vector<double> a = Row(Call("matrix_build", {0, 0, 0, 0, 0, 90, 1, 1, 1}));
    const std::vector<double> b = Row(Call("matrix_build", {5, 6, 7, 0, 0, 0, 2, 2, 2}));
    ScriptValue arrays[2] = {ArrayOf(a), ArrayOf(b)};
    // Row frees the product alone; the two argument arrays still belong to the test and are freed
    // on the next line.
    const std::vector<double> ab = Row(CallArgs("matrix_multiply", {arrays[0], arrays[1]}));
    for (ScriptValue& array : arrays) ScriptValue_Free(&array);
    ASSERT_EQ(ab.size(), 16u);
    // The product is a times b, with a applied first. Its first row is (0, -1, 0) scaled by 2, so
    // element 1 is -2, and the second row gives 2 in element 4.
    EXPECT_NEAR(ab[1], -2, 1e-6);
    EXPECT_NEAR(ab[4], 2, 1e-6);
    // This element tells the order of the factors: a has no translation, so b's 5 comes through
    // unchanged. In the opposite order the rotation would turn (5, 6) into (6, -5) and the element
    // would be 6.
    EXPECT_EQ(ab[12], 5);
}

TEST(D3DMatrices, ErrorsAreFatalAndChangeNothing) {
    ErrorCapture errors;
    // Several cases share these two arrays by copying the value, so they are freed once after the
    // loop and not case by case.
    ScriptValue sixteen = ArrayOf(std::vector<double>(16, 1));
    ScriptValue fifteen = ArrayOf(std::vector<double>(15, 1));
    struct Case {
        const char* name;
        std::vector<ScriptValue> args;
        const char* message;
    };
    // Most cases have one thing wrong: a bad matrix type comes with a full matrix, and a
    // 15-element matrix with a valid type, so the message can be tied to its cause. Light indexes
    // 8 and -1 are the first ones outside 0..7 on either side.
    const Case cases[] = {
        {"matrix_set", {ScriptValue::Real(2), fifteen}, "Illegal matrix"},
        {"matrix_set", {ScriptValue::Real(3), sixteen}, "Illegal matrix type"},
        {"matrix_set", {sixteen, sixteen}, "Illegal argument type"},
        {"matrix_set", {ScriptValue::Real(2)}, "Illegal argument count"},
        {"matrix_get", {ScriptValue::Real(-1)}, "Illegal matrix type"},
        {"matrix_get", {}, "Illegal argument count"},
        {"matrix_multiply", {sixteen, fifteen}, "Illegal matrix"},
        {"matrix_multiply", {sixteen, ScriptValue::Real(1)}, "Illegal argument type"},
        {"matrix_build", {ScriptValue::Real(1)}, "Illegal argument count or type"},
        {"frustum_build", {ScriptValue::Real(1)}, "Illegal argument count or type"},
        {"frustum_test_sphere", {ScriptValue::Real(1)}, "Illegal argument count"},
        {"d3d_transform_vertex", {ScriptValue::Real(1), ScriptValue::Real(1), sixteen}, "Illegal argument type"},
        {"d3d_light_enable",
         {ScriptValue::Real(8), ScriptValue::Real(1)},
         "Light index out of range - must be between 0 and 7 (inclusive)"},
        {"d3d_light_define_direction",
         {ScriptValue::Real(-1), ScriptValue::Real(0), ScriptValue::Real(0), ScriptValue::Real(1),
          ScriptValue::Real(0)},
         "Light index out of range - must be between 0 and 7 (inclusive)"},
        {"draw_enable_alphablend", {sixteen}, "Illegal argument type: true/false expected"},
    };
    // This is a copy, not a reference, so that a change made by a failing light builtin would show
    // in the comparison at the end.
    const ShaderLightingBlock before = Shader_Lighting();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.message);
        ScriptValue result = CallArgs(c.name, c.args);
        // Take is called for each case, so the text of one error cannot satisfy the check of the
        // next.
        const std::string text = errors.Take();
        // The message is looked for inside the captured text, which leaves room for whatever the
        // error report puts around it.
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        EXPECT_NE(result.Kind(), KIND_ARRAY);
        ScriptValue_Free(&result);
    }
    EXPECT_EQ(std::memcmp(&before, &Shader_Lighting(), sizeof before), 0);
    ScriptValue_Free(&sixteen);
    ScriptValue_Free(&fifteen);
}

TEST(D3DMatrices, FrustumBeforeAndAfterItIsBuilt) {
    Frustum_Reset();
    // Before a frustum is built the position does not matter and the radius decides: a distant
    // centre with radius 0 passes, while radius -0.5 fails even at the origin.
    EXPECT_EQ(Call("frustum_test_sphere", {100, -50, 7, 0}).real, 1);
    EXPECT_EQ(Call("frustum_test_sphere", {0, 0, 0, -0.5}).real, 0);
    // An orthographic box x, y in -1..1, z 0..1 (identity): spheres inside, touching, outside.
    float identity[16];
    Matrix_Identity(identity);
    Frustum_Build(identity);
    struct Case {
        float x, y, z, r;
        bool inside;
    };
    // A sphere counts as inside as long as its centre is no further beyond a plane than its
    // radius. At x = 1.5 the centre is 0.5 outside, so radius 0.5 just touches and passes, and 0.4
    // fails. At z = 1.7 it is 0.7 outside, too far for 0.6.
    const Case cases[] = {{0, 0, 0.5f, 0, true},      {1.5f, 0, 0.5f, 0.5f, true}, {1.5f, 0, 0.5f, 0.4f, false},
                          {0, -2, 0.5f, 0.9f, false}, {0, 0, -0.5f, 0.6f, true},   {0, 0, 1.7f, 0.6f, false}};
    for (const Case& c : cases) EXPECT_EQ(Frustum_TestSphere(c.x, c.y, c.z, c.r), c.inside) << c.x << c.y << c.z << c.r;
    // The frustum is shared state, so it is cleared to keep the box above out of later tests.
    Frustum_Reset();
}

TEST_F(D3DRecordingTest, LightsReachTheShaderBlockAndTheDevice) {
    GpuDevice* device = Graphics_Device();
    EXPECT_EQ(Call("d3d_light_define_direction", {0, 0, 0, -1, kWhite}).real, -1);
    // This is a reference to the shared block, so each check below sees what the builtin called
    // just before it wrote.
    const ShaderLightingBlock& block = Shader_Lighting();
    // The block stores the direction reversed, pointing towards the light, with 1 in the fourth
    // place: (0, 0, -1) becomes (0, 0, 1, 1). Reversing 0 may give -0.0, which compares equal to
    // 0. The device keeps the direction as given.
    EXPECT_EQ((std::array<float, 4>{block.directions[0][0], block.directions[0][1], block.directions[0][2],
                                    block.directions[0][3]}),
              (std::array<float, 4>{0, 0, 1, 1}));
    GpuLight light;
    ASSERT_EQ(device->GetLight(0, &light), GpuResult::Ok);
    EXPECT_EQ(light.type, GpuLightType::Directional);
    EXPECT_EQ((std::array<float, 3>{light.direction[0], light.direction[1], light.direction[2]}),
              (std::array<float, 3>{0, 0, -1}));
    // White gives 1 in each colour channel, while the device light's alpha is 0. The point light's
    // colour in the shader block, checked further down, has alpha 1.
    EXPECT_EQ((std::array<float, 4>{light.diffuse[0], light.diffuse[1], light.diffuse[2], light.diffuse[3]}),
              (std::array<float, 4>{1, 1, 1, 0}));
    EXPECT_FALSE(device->LightEnabled(0));  // defining never turns a light on

    // A point light of BGR 0x0000FF (red): colour (1, 0, 0, 1), attenuation 1 / range.
    Call("d3d_light_define_point", {3, 1, 2, 3, 50, 255});
    // Position and range share one vector: x, y and z first, the range 50 in the fourth place.
    EXPECT_EQ((std::array<float, 4>{block.positionRanges[3][0], block.positionRanges[3][1], block.positionRanges[3][2],
                                    block.positionRanges[3][3]}),
              (std::array<float, 4>{1, 2, 3, 50}));
    EXPECT_EQ(
        (std::array<float, 4>{block.colours[3][0], block.colours[3][1], block.colours[3][2], block.colours[3][3]}),
        (std::array<float, 4>{1, 0, 0, 1}));
    ASSERT_EQ(device->GetLight(3, &light), GpuResult::Ok);
    EXPECT_EQ(light.type, GpuLightType::Point);
    EXPECT_FLOAT_EQ(light.attenuation0, 1);
    // The linear factor is 1 / 50 = 0.02, so at the full range of 50 the first two terms add up to
    // 1 + 1 = 2.
    EXPECT_FLOAT_EQ(light.attenuation1, 1.0f / 50);

    // The flag counts as set from 0.5 up. Both the device and the shader block have to follow it,
    // because fixed-function drawing reads the one and shaders the other.
    Call("d3d_light_enable", {3, 0.5});
    EXPECT_TRUE(device->LightEnabled(3));
    EXPECT_EQ(block.enabled[3], 1.0f);
    Call("d3d_light_enable", {3, 0.49});
    EXPECT_FALSE(device->LightEnabled(3));
    EXPECT_EQ(block.enabled[3], 0.0f);

    // Ambient: the block keeps BGR, the device takes ARGB with the top byte kept.
    Call("d3d_light_define_ambient", {0x11223344});
    EXPECT_EQ(block.ambient, 0x11223344u);
    Graphics_Flush();
    // In BGR order 0x11223344 has blue 0x22, green 0x33 and red 0x44. Exchanging red and blue
    // gives 0x11443322, and the top byte 0x11 stays where it is.
    EXPECT_EQ(device->GetRenderState(GpuRenderState::Ambient), 0x11443322u);
    GpuMaterial material;
    ASSERT_EQ(device->GetMaterial(&material), GpuResult::Ok);
    // The material's ambient factor multiplies the ambient light, so 1 lets that light through
    // unscaled.
    EXPECT_EQ(material.ambient[0], 1.0f);
    EXPECT_EQ(material.power, 1.0f);
    Call("d3d_set_lighting", {1});
    EXPECT_TRUE(block.lighting);

    // The game's end puts the block back to where a process starts: the next game's
    // shaders see none of these lights.
    Shader_FreeAll();
    // Ambient goes back to all bits set, unlike the other fields checked here, which go back to
    // zero or false.
    EXPECT_EQ(block.ambient, 0xFFFFFFFFu);
    EXPECT_FALSE(block.lighting);
    EXPECT_EQ(block.enabled[3], 0.0f);
    EXPECT_EQ(block.positionRanges[3][3], 0.0f);
    EXPECT_EQ(block.colours[3][0], 0.0f);
    EXPECT_EQ(block.directions[0][2], 0.0f);
    // Lighting was switched on through the builtin above, so it is switched off the same way for
    // whatever runs next.
    Call("d3d_set_lighting", {0});
}

}  // namespace d3d_test
