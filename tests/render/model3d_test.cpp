// 3D models: the saved text and its reading back (exact lines, integer fields,
// damaged and short files), the recorders made per texture argument with their
// lists and re-colouring (on the recording device), and a model drawn for real
// (OpenGL, offscreen on Mesa) in one colour and then another.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "d3d_calls.h"
#include "data/buffer/memory_stream.h"
#include "platform/gpu/gpu.h"
#include "render/d3d/d3d_builtins.h"
#include "render/d3d/model3d.h"
#include "render/pipeline/primitives.h"
#include "render/texture/texture_list.h"
#include "render_fixture.h"
#include "support/error_capture.h"
#include "support/temp_save_area.h"

namespace model3d_test {

// A model builtin with a file name after the model id.
double CallFile(const char* name, double model, const char* file) {
    ScriptValue text = ScriptValue::Undefined();
    ScriptValue_NewString(&text, file);
    ScriptValue result = CallArgs(name, {ScriptValue::Real(model), text});
    ScriptValue_Free(&text);
    return result.real;
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
}

constexpr double kWhite = 16777215;

class ModelFileTest : public ::testing::Test {
protected:
    void TearDown() override { Model3D_FreeAll(); }
    TempSaveArea area_{"ModelFiles"};
};

TEST_F(ModelFileTest, ASavedVertexColourLineReadsBackItsIntegerColour) {
    ASSERT_FALSE(area_.Root().empty());
    const double m = Call("d3d_model_create").real;
    Call("d3d_model_vertex_colour", {m, 1, 2, 3, kWhite, 1});
    EXPECT_EQ(CallFile("d3d_model_save", m, "models/one.txt"), -1);
    const std::string want =
        "100\r\n1\r\n3     1.0000     2.0000     3.0000 16777215.0000     1.0000"
        "     0.0000     0.0000     0.0000     0.0000     0.0000\r\n";
    EXPECT_EQ(ReadFile(area_.Save() / "models/one.txt"), want);

    const double n = Call("d3d_model_create").real;
    EXPECT_EQ(CallFile("d3d_model_load", n, "models/one.txt"), 1);
    const C3DModel* model = Model3D_Find(static_cast<int32_t>(n));
    ASSERT_EQ(model->commands.size(), 1u);
    EXPECT_EQ(model->commands[0].kind, MODEL_VERTEX_COLOUR);
    EXPECT_EQ(model->commands[0].Int(3), 16777215);
    EXPECT_EQ(model->commands[0].Float(4), 1.0f);
    EXPECT_EQ(model->commands[0].Float(2), 3.0f);
}

TEST_F(ModelFileTest, AClosedCylinderKeepsItsFlagAndSteps) {
    const double m = Call("d3d_model_create").real;
    Call("d3d_model_cylinder", {m, 0, 0, 0, 10, 10, 20, 1, 2, 1, 24});
    Call("d3d_model_ellipsoid", {m, 0, 0, 0, 4, 4, 4, 1, 1, 17});
    CallFile("d3d_model_save", m, "cyl.txt");
    const double n = Call("d3d_model_create").real;
    ASSERT_EQ(CallFile("d3d_model_load", n, "cyl.txt"), 1);
    const C3DModel* model = Model3D_Find(static_cast<int32_t>(n));
    ASSERT_EQ(model->commands.size(), 2u);
    EXPECT_EQ(model->commands[0].kind, MODEL_CYLINDER);
    EXPECT_EQ(model->commands[0].Int(8), 1);
    EXPECT_EQ(model->commands[0].Int(9), 24);
    EXPECT_EQ(model->commands[0].Float(5), 20.0f);
    EXPECT_EQ(model->commands[1].Int(8), 17);
}

// Damaged and short files: a marker line that is not exactly "100" is refused and
// leaves the model empty; blank lines are skipped; values missing from a line repeat
// the line before; a count above the lines present loads the lines there are; a
// missing file answers 0.
TEST_F(ModelFileTest, DamagedAndShortFiles) {
    const double m = Call("d3d_model_create").real;
    Call("d3d_model_vertex", {m, 1, 1, 1});
    WriteFile(area_.Save() / "space.txt", "100 \r\n1\r\n2 1 2 3\r\n");
    EXPECT_FALSE(Model3D_Load(static_cast<int32_t>(m), "space.txt"));
    EXPECT_TRUE(Model3D_Find(static_cast<int32_t>(m))->commands.empty());

    const char blank[] = "100\r\n\r\n5\n\n2 1 2 3\r\n\r\n\r\n2 7\0\n0 4\n";
    WriteFile(area_.Save() / "blank.txt", std::string(blank, sizeof blank - 1));
    EXPECT_TRUE(Model3D_Load(static_cast<int32_t>(m), "blank.txt"));
    const C3DModel* model = Model3D_Find(static_cast<int32_t>(m));
    ASSERT_EQ(model->commands.size(), 3u);
    EXPECT_EQ(model->commands[2].kind, MODEL_PRIMITIVE_BEGIN);
    EXPECT_EQ(model->commands[2].Float(0), 4.0f);
    EXPECT_EQ(model->commands[1].kind, MODEL_VERTEX);
    EXPECT_EQ(model->commands[1].Float(0), 7.0f);
    EXPECT_EQ(model->commands[1].Float(1), 2.0f);
    EXPECT_EQ(model->commands[1].Float(2), 3.0f);

    WriteFile(area_.Save() / "huge.txt", "100\r\n2147483647\r\n1\r\n");
    EXPECT_TRUE(Model3D_Load(static_cast<int32_t>(m), "huge.txt"));
    EXPECT_EQ(model->commands.size(), 1u);

    TErrStreamConsole log;
    tagIConsole* saved = LogConsole;
    LogConsole = &log;
    EXPECT_EQ(CallFile("d3d_model_load", m, "missing.txt"), 0);
    LogConsole = saved;
    ASSERT_NE(log.Text(), nullptr);
    EXPECT_STREQ(log.Text(), "d3d_model_load - unable to find file missing.txt\n");
}

TEST(ModelReadLine, SkipsLineEndsAndNulBytes) {
    CStream stream;
    const char bytes[] = "\r\n\0ab\rc\0\0d";
    stream.WriteBytes(bytes, sizeof bytes - 1);
    stream.SetPosition(0);
    std::vector<std::string> lines;
    std::vector<char> line;
    while (Model3D_ReadLine(&stream, &line)) lines.emplace_back(line.data());
    EXPECT_EQ(lines, (std::vector<std::string>{"ab", "c", "d"}));
}

// ---- recorders ----

class ModelRecordingTest : public render_test::RecordingFrameFixture {
protected:
    void TearDown() override {
        Model3D_FreeAll();
        RecordingFrameFixture::TearDown();
    }
};

const std::vector<Vertex36>& Triangles(const C3DModel* model, size_t recorder) {
    return model->recorders[recorder]->lists[0].vertices;
}

TEST_F(ModelRecordingTest, OneRecorderPerTextureArgumentMadeOnce) {
    const int32_t texture = GR_Texture_Create(4, 4, false);
    ASSERT_GE(texture, 0);
    const double m = Call("d3d_model_create").real;
    Call("d3d_model_primitive_begin", {m, PRIM_TRIANGLELIST});
    for (int i = 0; i < 3; ++i) Call("d3d_model_vertex", {m, static_cast<double>(i), 0, 0});
    Call("d3d_model_primitive_end", {m});
    Call("d3d_model_draw", {m, 0, 0, 0, -1});
    Call("d3d_model_draw", {m, 5, 0, 0, -1});
    const C3DModel* model = Model3D_Find(static_cast<int32_t>(m));
    ASSERT_EQ(model->recorders.size(), 1u);
    // Added after the first draw: only a recording made later shows it.
    Call("d3d_model_block", {m, 0, 0, 0, 1, 1, 1, 1, 1});
    Call("d3d_model_draw", {m, 0, 0, 0, -1});
    Call("d3d_model_draw", {m, 0, 0, 0, static_cast<double>(texture)});
    ASSERT_EQ(model->recorders.size(), 2u);
    EXPECT_EQ(Triangles(model, 0).size(), 3u);
    EXPECT_EQ(Triangles(model, 1).size(), 3u + 36u);
    EXPECT_EQ(model->recorders[0]->textureId, -1);
    EXPECT_EQ(model->recorders[1]->textureId, texture);
    Call("d3d_model_clear", {m});
    EXPECT_TRUE(model->recorders.empty());
    GR_Texture_Free(texture);
}

TEST_F(ModelRecordingTest, AStripBecomesTrianglesWithTheMiddleReversed) {
    const double m = Call("d3d_model_create").real;
    Call("d3d_model_primitive_begin", {m, PRIM_TRIANGLESTRIP});
    for (int i = 0; i < 5; ++i) Call("d3d_model_vertex", {m, static_cast<double>(i), 0, 0});
    Call("d3d_model_primitive_end", {m});
    Call("d3d_model_primitive_begin", {m, PRIM_LINESTRIP});
    for (int i = 0; i < 3; ++i) Call("d3d_model_vertex", {m, static_cast<double>(10 + i), 0, 0});
    Call("d3d_model_primitive_end", {m});
    Call("d3d_model_draw", {m, 0, 0, 0, -1});
    const C3DModel* model = Model3D_Find(static_cast<int32_t>(m));
    std::vector<float> xs;
    for (const Vertex36& v : Triangles(model, 0)) xs.push_back(v.x);
    EXPECT_EQ(xs, (std::vector<float>{0, 1, 2, 3, 2, 1, 2, 3, 4}));
    std::vector<float> lines;
    for (const Vertex36& v : model->recorders[0]->lists[1].vertices) lines.push_back(v.x);
    EXPECT_EQ(lines, (std::vector<float>{10, 11, 11, 12}));
}

// Plain vertices take the drawing colour at each draw; vertices with a colour of
// their own keep it.
TEST_F(ModelRecordingTest, PlainVerticesFollowTheDrawingColourColouredOnesKeepTheirs) {
    const double plain = Call("d3d_model_create").real;
    const double coloured = Call("d3d_model_create").real;
    Call("d3d_model_primitive_begin", {plain, PRIM_TRIANGLELIST});
    Call("d3d_model_primitive_begin", {coloured, PRIM_TRIANGLELIST});
    for (int i = 0; i < 3; ++i) {
        Call("d3d_model_vertex", {plain, static_cast<double>(i), 0, 0});
        Call("d3d_model_vertex_colour", {coloured, static_cast<double>(i), 0, 0, 0x00FF00, 1});
    }
    Call("d3d_model_primitive_end", {plain});
    Call("d3d_model_primitive_end", {coloured});
    Graphics_SetAlpha(1.0f);
    Graphics_SetColour(0x0000FF);  // red
    Call("d3d_model_draw", {plain, 0, 0, 0, -1});
    Call("d3d_model_draw", {coloured, 0, 0, 0, -1});
    // Nothing in the coloured model took the drawing colour.
    EXPECT_EQ(Model3D_Find(static_cast<int32_t>(coloured))->recorders[0]->stamp, 0);
    Graphics_SetColour(0xFF0000);  // blue
    Call("d3d_model_draw", {plain, 0, 0, 0, -1});
    Call("d3d_model_draw", {coloured, 0, 0, 0, -1});
    for (const Vertex36& v : Triangles(Model3D_Find(static_cast<int32_t>(plain)), 0)) EXPECT_EQ(v.colour, 0xFF0000FEu);
    for (const Vertex36& v : Triangles(Model3D_Find(static_cast<int32_t>(coloured)), 0))
        EXPECT_EQ(v.colour, 0xFF00FF01u);
}

// A colour of a vertex's own is never taken for the drawing colour, even when it is
// the drawing colour: red vertices of their own stay red in a model drawn in red and
// then in blue, and a blue vertex keeps exactly the blue it was given.
TEST_F(ModelRecordingTest, AColourOfItsOwnEqualToTheDrawingColourIsKept) {
    const double m = Call("d3d_model_create").real;
    Call("d3d_model_primitive_begin", {m, PRIM_TRIANGLELIST});
    Call("d3d_model_vertex", {m, 0, 0, 0});
    Call("d3d_model_vertex_colour", {m, 1, 0, 0, 0x0000FF, 1});  // red
    Call("d3d_model_vertex_colour", {m, 2, 0, 0, 0xFF0000, 1});  // blue
    Call("d3d_model_primitive_end", {m});
    Graphics_SetAlpha(1.0f);
    Graphics_SetColour(0x0000FF);
    Call("d3d_model_draw", {m, 0, 0, 0, -1});
    Graphics_SetColour(0xFF0000);
    Call("d3d_model_draw", {m, 0, 0, 0, -1});
    const std::vector<Vertex36> v = Triangles(Model3D_Find(static_cast<int32_t>(m)), 0);
    ASSERT_EQ(v.size(), 3u);
    EXPECT_EQ(v[0].colour, 0xFF0000FEu);  // the drawing colour, bit 0 clear
    EXPECT_EQ(v[1].colour & 0xFFFFFF00u, 0xFFFF0000u) << std::hex << v[1].colour;
    EXPECT_EQ(v[2].colour, 0xFF0000FFu) << std::hex << v[2].colour;
}

// A change of drawing colour rebuilds the device buffer of a list whose vertices took
// the colour, and leaves alone one whose vertices all have colours of their own.
TEST_F(ModelRecordingTest, AColourChangeRebuildsOnlyTheBuffersOfListsThatTookTheColour) {
    const double m = Call("d3d_model_create").real;
    Call("d3d_model_primitive_begin", {m, PRIM_TRIANGLELIST});
    for (int i = 0; i < 3; ++i) Call("d3d_model_vertex", {m, static_cast<double>(i), 0, 0});
    Call("d3d_model_primitive_end", {m});
    Call("d3d_model_primitive_begin", {m, PRIM_LINELIST});
    for (int i = 0; i < 2; ++i) Call("d3d_model_vertex_colour", {m, static_cast<double>(i), 1, 0, 0x00FF00, 1});
    Call("d3d_model_primitive_end", {m});
    Graphics_SetAlpha(1.0f);
    Graphics_SetColour(0x0000FF);
    Call("d3d_model_draw", {m, 0, 0, 0, -1});
    const CGraphicsRecorder* r = Model3D_Find(static_cast<int32_t>(m))->recorders[0];
    ASSERT_NE(r->lists[0].buffer, nullptr);
    ASSERT_NE(r->lists[1].buffer, nullptr);
    const uint32_t triangles = r->lists[0].buffer->Serial(), lines = r->lists[1].buffer->Serial();
    Graphics_SetColour(0xFF0000);
    Call("d3d_model_draw", {m, 0, 0, 0, -1});
    ASSERT_NE(r->lists[1].buffer, nullptr);
    EXPECT_EQ(r->lists[1].buffer->Serial(), lines);
    EXPECT_EQ(r->lists[0].vertices[0].colour, 0xFF0000FEu);
    // The triangles' buffer was built again from the re-coloured vertices.
    ASSERT_NE(r->lists[0].buffer, nullptr);
    EXPECT_NE(r->lists[0].buffer->Serial(), triangles);
    const auto* bytes = static_cast<const uint8_t*>(r->lists[0].buffer->Data());
    ASSERT_NE(bytes, nullptr);
    uint32_t colour = 0;
    std::memcpy(&colour, bytes + offsetof(Vertex36, colour), 4);
    EXPECT_EQ(colour, 0xFF0000FEu);
}

// ---- drawn for real ----

class ModelDrawTest : public render_test::TargetFixture {
protected:
    void TearDown() override {
        Model3D_FreeAll();
        TargetFixture::TearDown();
    }
};

// A square model drawn at an offset in red and then in blue: the second frame shows
// a blue square where the offset puts it, and the world matrix is as it was.
TEST_F(ModelDrawTest, ARecordedSquareIsDrawnAtItsPositionInTheCurrentColour) {
    const double m = Call("d3d_model_create").real;
    Call("d3d_model_primitive_begin", {m, PRIM_TRIANGLESTRIP});
    Call("d3d_model_vertex", {m, 0, 0, 0});
    Call("d3d_model_vertex", {m, 8, 0, 0});
    Call("d3d_model_vertex", {m, 0, 8, 0});
    Call("d3d_model_vertex", {m, 8, 8, 0});
    Call("d3d_model_primitive_end", {m});
    float before[16], after[16];
    Graphics_GetMatrix(MATRIX_WORLD, before);
    Graphics_SetAlpha(1.0f);
    Graphics_SetColour(0x0000FF);
    Clear(0xFF000000u);
    Call("d3d_model_draw", {m, 4, 2, 0, -1});
    Graphics_SetColour(0xFF0000);
    Clear(0xFF000000u);
    Call("d3d_model_draw", {m, 4, 2, 0, -1});
    Graphics_GetMatrix(MATRIX_WORLD, after);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
    render_test::RefImage want(0xFF000000u);
    want.Quad(4, 2, 12, 10, 0xFF0000FEu,
              [](const render_test::RefColour&, const render_test::RefColour& s) { return s; });
    std::string report;
    EXPECT_EQ(render_test::Mismatches(Pixels(), want, 2, &report), 0) << report;
}

}  // namespace model3d_test
