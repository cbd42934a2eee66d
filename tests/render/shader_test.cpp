// Shaders on the OpenGL device, offscreen on Mesa: a pass-through GLSL ES shader
// draws what the fixed-function pipeline draws; a per-pixel formula over a 400 x 240
// image matches the same formula computed here; the stage errors, the uniform
// look-ups and the register packing; vertex formats reach the shader's attributes
// by name.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/registry/builtin_table.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "pass_shader.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/shader/shader.h"
#include "render/shader/vertex_format.h"
#include "render/texture/texture.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "render_fixture.h"
#include "script_value_makers.h"
#include "support/error_capture.h"
#include "support/render/real_device.h"

namespace shader_test {

// out = (1 - r, g x b, fract(r x 3.7 + k), 1) of the texel under the pixel.
constexpr const char* kFormulaFragment = R"(precision highp float;
varying vec2 v_vTexcoord;
varying vec4 v_vColour;
uniform sampler2D qx_BaseTexture;
uniform float u_k;
void main() {
    vec4 c = texture2D(qx_BaseTexture, v_vTexcoord);
    gl_FragColor = vec4(1.0 - c.r, c.g * c.b, fract(c.r * 3.7 + u_k), 1.0);
}
)";

// Scans the builtin table for the name and runs the matching entry on the spot, with null for the
// two pointer arguments. A name that matches nothing leaves the result undefined and raises no
// error. The arguments are a copy of the caller's vector and nothing here frees them, so a string
// or array value stays the caller's to free after the call.
ScriptValue Call(const char* name, std::vector<ScriptValue> args = {}) {
    ScriptValue result = ScriptValue::Undefined();
    for (int32_t i = 0; i < kShaderFunctionCount; ++i) {
        if (std::strcmp(kShaderFunctions[i].name, name) == 0)
            kShaderFunctions[i].function(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    }
    return result;
}

// A target of the given size on the OpenGL device under its 2D view.
class ShaderFixture : public ::testing::Test {
protected:
    // Called from the test body rather than from SetUp, because the tests need different sizes and
    // one of them has to set a global switch before the device opens.
    void Start(int32_t width, int32_t height) {
        width_ = width;
        height_ = height;
        // The console is swapped before the device opens, so log output from then on lands in
        // log_, where tests can search it.
        saved_ = LogConsole;
        LogConsole = &log_;
        ASSERT_TRUE(OpenRealDevice(64, 64));
        device_ = Graphics_Device();
        ASSERT_TRUE(Graphics_BeginFrame());
        ASSERT_EQ(device_->CreateRenderTarget(width, height, GpuFormat::A8R8G8B8, 0, false, &target_), GpuResult::Ok);
        // Both back buffer surfaces are kept so that TearDown can bind them again; it also
        // releases them together with target_.
        device_->GetRenderTarget(0, &back_);
        device_->GetDepthStencilSurface(&backDepth_);
        device_->SetRenderTarget(0, target_);
        device_->SetDepthStencilSurface(nullptr);  // the back buffer's would bound the target
        Graphics_SetViewport(0, 0, width, height);
        // View area and viewport have the same size and origin, so one world unit is one pixel and
        // quad coordinates in the tests can be read as pixel positions.
        Graphics_SetViewArea(0, 0, static_cast<float>(width), static_cast<float>(height), 0);
        // Without interpolation a pixel takes the colour of one texel instead of a blend of
        // neighbours, which the per-pixel comparison with the source texels relies on.
        Graphics_SetInterpolation(false);
        Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 1);
    }

    // Undoes Start in reverse: shaders and vertex formats go while the device still exists, then
    // the surfaces, then the device and its window, and the console last so that messages from the
    // shutdown still reach log_.
    void TearDown() override {
        Shader_FreeAll();
        VertexFormat_Reset();
        // device_ stays null when OpenRealDevice failed, since that ASSERT leaves Start before the
        // assignment; there is then no frame to end and no surface to release.
        if (device_ != nullptr) {
            // Vertices still queued belong to target_, so they are drawn before the back buffer is
            // bound again.
            Graphics_Flush();
            device_->SetRenderTarget(0, back_);
            device_->SetDepthStencilSurface(backDepth_);
            for (GpuSurface* s : {target_, back_, backDepth_})
                if (s != nullptr) s->Release();
            Graphics_EndFrame(false);
        }
        // The switch is global and outlasts the fixture; clearing it keeps a translated run from
        // changing the tests after it.
        Gpu_ForceShaderTranslation(false);
        Graphics_Shutdown();
        Window_Destroy();
        if (saved_ != nullptr) LogConsole = saved_;
    }

    // A shader of the table from two GLSL ES texts (kept alive by the fixture).
    CShader* AddShader(const char* name, const char* vertex, const char* fragment) {
        texts_.emplace_back(name);
        ShaderRecord r;
        r.name = texts_.back().c_str();
        r.type = SHADER_TYPE_GLSL_ES;
        r.sources[SHADER_SOURCE_GLSL_ES_VERTEX] = vertex;
        r.sources[SHADER_SOURCE_GLSL_ES_FRAGMENT] = fragment;
        CShader* shader = Shader_Add(r);
        ShaderM_Compile(shader);
        return shader;
    }

    // One 32-bit ARGB value per pixel in rows from the top, so pixel (x, y) is at y * width_ + x.
    std::vector<uint32_t> Pixels() { return render_test::ReadTarget(device_, target_, width_, height_); }

    // A textured quad from (x1, y1) to (x2, y2) showing the texture's whole image,
    // corners coloured.
    void Quad(int32_t texture, float x1, float y1, float x2, float y2, const uint32_t colours[4]) {
        // The image may fill just part of its allocated texture, so the far corner is not always
        // at 1, 1. A 6 x 3 image in an 8 x 4 allocation ends at 0.75, 0.75.
        float uw = GR_Texture_GetUVWidth(texture), vh = GR_Texture_GetUVHeight(texture);
        // The 24 is the vertex size in bytes: three floats of position, a 32-bit colour and two
        // floats of texture coordinate. The six vertices are written straight into the batch's
        // memory.
        auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, GR_Texture_Get(texture), 24, 6));
        Vertex24 a{x1, y1, 0, colours[0], 0, 0}, b{x2, y1, 0, colours[1], uw, 0}, c{x2, y2, 0, colours[2], uw, vh},
            d{x1, y2, 0, colours[3], 0, vh};
        // Two triangles, a-b-c and c-d-a, sharing the diagonal from the top left to the bottom
        // right corner.
        v[0] = a, v[1] = b, v[2] = c, v[3] = c, v[4] = d, v[5] = a;
    }

    // Stands in for the global LogConsole between Start and TearDown, so it has to live as long as
    // the fixture.
    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
    GpuDevice* device_ = nullptr;
    GpuSurface* target_ = nullptr;
    GpuSurface* back_ = nullptr;
    GpuSurface* backDepth_ = nullptr;
    int32_t width_ = 0, height_ = 0;
    // Owns the shader names: ShaderRecord takes a plain pointer, which points into a string held
    // here.
    std::vector<std::string> texts_;
    // Collects reported errors, apart from the log text in log_. The compile error tests depend on
    // that split: a broken vertex shader shows up in the log at load but not here.
    ErrorCapture errors_;
};

// A deterministic pattern: every channel of every texel differs.
std::vector<uint32_t> Pattern(int32_t width, int32_t height) {
    std::vector<uint32_t> p(static_cast<size_t>(width) * height);
    // A fixed seed gives the same image on each run, so a failing pixel can be reproduced. The
    // arithmetic is unsigned and wraps at 32 bits by definition.
    uint32_t seed = 12345;
    for (uint32_t& texel : p) {
        seed = seed * 1103515245u + 12345u;
        // The lowest eight bits of the generator are dropped because they repeat after short
        // cycles, which would show as stripes in the blue channel. Alpha is forced to 255 so that
        // the texels are opaque.
        texel = 0xFF000000u | ((seed >> 8) & 0xFFFFFFu);
    }
    return p;
}

// The parameter tells whether shader translation is forced; the same test body runs both ways.
class PassThroughTest : public ShaderFixture, public ::testing::WithParamInterface<bool> {};

// Draws one quad twice on the same background, first without a shader and then with the
// pass-through shader, and compares the two images channel by channel.
TEST_P(PassThroughTest, DrawsTheSameImageAsTheFixedFunctionPipeline) {
    // Set before Start so that the device is opened, and the shader later compiled, with the
    // switch already in place.
    Gpu_ForceShaderTranslation(GetParam());
    Start(48, 40);
    std::vector<uint32_t> texels = Pattern(16, 16);
    int32_t texture = GR_Texture_CreateFromData(16, 16, texels.data(), texels.size() * 4);
    ASSERT_GE(texture, 0);
    // The corners differ in colour and the bottom left one is half transparent (alpha 0x80), so
    // interpolation of the vertex colour and the effect of alpha are compared too.
    const uint32_t colours[4] = {0xFFFFFFFFu, 0xFFFF8040u, 0xFF40FF80u, 0x80FFFFFFu};
    // The quad is 42.5 x 35 pixels for 16 x 16 texels and ends at half a pixel, so texel choice
    // and edge coverage are tested at a scale that is not a whole number.
    Quad(texture, 3, 2, 45.5f, 37, colours);
    std::vector<uint32_t> fixed = Pixels();

    CShader* shader = AddShader("sh_pass", kPassVertex, kPassFragment);
    ASSERT_FALSE(shader->hasError) << shader->errorText;
    // The second quad must start from the same black as the first. Drawn over the first image, the
    // partly transparent corner could come out differently.
    Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 1);
    EXPECT_EQ(Call("shader_set", {R(shader->id)}).real, -1.0);
    EXPECT_EQ(Shader_Current(), shader);
    Quad(texture, 3, 2, 45.5f, 37, colours);
    std::vector<uint32_t> shaded = Pixels();
    Call("shader_reset");
    EXPECT_EQ(Shader_Current(), nullptr);
    EXPECT_EQ(errors_.Text(), "");

    int differing = 0;
    std::string report;
    for (size_t i = 0; i < fixed.size(); ++i) {
        bool near = true;
        // Compares the four 8-bit channels on their own. A difference of 1 is allowed because the
        // two paths may round differently; 127 against 128 passes, 127 against 129 does not.
        for (int shift = 0; shift < 32; shift += 8)
            near = near && std::abs(static_cast<int>((fixed[i] >> shift) & 0xFF) -
                                    static_cast<int>((shaded[i] >> shift) & 0xFF)) <= 1;
        if (near) continue;
        // The count covers all differing pixels, but just the first six are written out, which
        // keeps the message short when the whole image is wrong.
        if (++differing <= 6)
            report += std::to_string(i % width_) + "," + std::to_string(i / width_) + ": fixed " +
                      std::to_string(fixed[i]) + " shader " + std::to_string(shaded[i]) + "\n";
    }
    EXPECT_EQ(differing, 0) << report;
    // Something was drawn: the quad's inside is not the clear colour.
    EXPECT_NE(shaded[static_cast<size_t>(20 * width_ + 20)], 0xFF000000u);
    GR_Texture_Free(texture);
}

INSTANTIATE_TEST_SUITE_P(Sources, PassThroughTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // The returned text becomes the suffix of the test name, so it must
                             // be unique and made of letters, digits or underscores.
                             return info.param ? std::string("TranslatedTo330") : std::string("GlslEs");
                         });

// Draws a 400 x 240 image at one texel per pixel, so the texel and the result of a pixel share one
// index, and repeats the fragment shader's arithmetic in doubles for comparison.
TEST_F(ShaderFixture, APerPixelFormulaMatchesTheSameFormulaOnTheCpu) {
    constexpr int32_t kWidth = 400, kHeight = 240;
    Start(kWidth, kHeight);
    std::vector<uint32_t> texels = Pattern(kWidth, kHeight);
    int32_t texture = GR_Texture_CreateFromData(kWidth, kHeight, texels.data(), texels.size() * 4);
    ASSERT_GE(texture, 0);
    CShader* shader = AddShader("sh_formula", kPassVertex, kFormulaFragment);
    ASSERT_FALSE(shader->hasError) << shader->errorText;
    Call("shader_set", {R(shader->id)});
    ScriptValue name = Text("u_k");
    int32_t k = static_cast<int32_t>(Call("shader_get_uniform", {R(shader->id), name}).real);
    ScriptValue_Free(&name);
    ASSERT_GE(k, 0);
    // 0.3125 is 5/16, which a float holds exactly, so shader and CPU work with the same constant.
    const float kValue = 0.3125f;
    // This builtin takes no shader argument: it writes to the current shader, so shader_set has to
    // come first.
    Call("shader_set_uniform_f", {R(k), R(kValue)});
    const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    Quad(texture, 0, 0, kWidth, kHeight, white);
    std::vector<uint32_t> got = Pixels();
    Call("shader_reset");
    EXPECT_EQ(errors_.Text(), "");

    int bad = 0;
    std::string report;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            uint32_t t = texels[static_cast<size_t>(y) * kWidth + x];
            double r = ((t >> 16) & 0xFF) / 255.0, g = ((t >> 8) & 0xFF) / 255.0, b = (t & 0xFF) / 255.0;
            // For a red of 255, r is 1 and f is 3.7 + 0.3125 = 4.0125, so the wanted blue is the
            // fraction 0.0125, about 3 of 255.
            double f = r * 3.7 + kValue;
            double want[3] = {1.0 - r, g * b, f - std::floor(f)};
            uint32_t p = got[static_cast<size_t>(y) * kWidth + x];
            double have[3] = {((p >> 16) & 0xFF) / 255.0, ((p >> 8) & 0xFF) / 255.0, (p & 0xFF) / 255.0};
            // Alpha has no tolerance, since the shader writes a constant 1.0.
            bool ok = (p >> 24) == 0xFF;
            for (int c = 0; c < 3; ++c) {
                // fract() jumps from 1 to 0: either side of the jump is the formula's value.
                double d = std::fabs(have[c] - want[c]);
                // Measures the distance around the circle. With 0.998 wanted and 0.0 read back, d
                // is 0.998 and becomes 0.002, which passes.
                if (c == 2) d = std::min(d, 1.0 - d);
                ok = ok && d <= 2.0 / 255.0;
            }
            if (ok) continue;
            if (++bad <= 6) {
                char line[128];
                std::snprintf(line, sizeof line, "(%d, %d): got %08X want %.3f %.3f %.3f\n", x, y, p, want[0], want[1],
                              want[2]);
                report += line;
            }
        }
    }
    EXPECT_EQ(bad, 0) << report;
    GR_Texture_Free(texture);
}

// A broken vertex stage is logged at load and stored in the shader; the error report waits until
// shader_set asks for that shader.
TEST_F(ShaderFixture, AVertexErrorIsKeptAndReportedWhenTheShaderIsSet) {
    Start(16, 16);
    CShader* shader = AddShader("sh_broken_vertex", "void main() { gl_Position = undefined_thing; }\n", kPassFragment);
    EXPECT_TRUE(shader->hasError);
    EXPECT_FALSE(shader->fragmentFailed);
    EXPECT_FALSE(shader->errorText.empty());
    EXPECT_EQ(shader->compiled, nullptr);
    // Take also empties the capture, so the report read after shader_set below can come from that
    // call alone.
    EXPECT_EQ(errors_.Take(), "");  // nothing reported at load
    EXPECT_NE(std::string(log_.Text()).find("Error in vertex shader \"sh_broken_vertex\":"), std::string::npos);
    EXPECT_EQ(Call("shader_is_compiled", {R(shader->id)}).real, 0.0);
    Call("shader_set", {R(shader->id)});
    std::string report = errors_.Take();
    EXPECT_NE(report.find("Vertex Shader"), std::string::npos) << report;
    EXPECT_NE(report.find("sh_broken_vertex"), std::string::npos) << report;
    // A failed shader_set leaves the device without a shader.
    EXPECT_EQ(device_->State().shader, nullptr);
    ScriptValue name = Text("anything");
    // A shader that did not compile has no uniform table, and the look-up answers -1 as for an
    // unknown name.
    EXPECT_EQ(Call("shader_get_uniform", {R(shader->id), name}).real, -1.0);
    ScriptValue_Free(&name);
}

// Unlike a vertex error, a broken fragment stage is reported during AddShader itself, and
// fragmentFailed tells the two cases apart.
TEST_F(ShaderFixture, AFragmentErrorIsFatalAtLoad) {
    Start(16, 16);
    CShader* shader = AddShader("sh_broken_fragment", kPassVertex, "void main() { gl_FragColor = nothing_here; }\n");
    EXPECT_TRUE(shader->hasError);
    EXPECT_TRUE(shader->fragmentFailed);
    std::string report = errors_.Take();
    EXPECT_NE(report.find("Fragment Shader"), std::string::npos) << report;
    EXPECT_NE(report.find("sh_broken_fragment"), std::string::npos) << report;
    EXPECT_NE(std::string(log_.Text()).find("Error in fragment shader \"sh_broken_fragment\""), std::string::npos);
    // And again whenever it is set.
    Call("shader_set", {R(shader->id)});
    EXPECT_NE(errors_.Take().find("Fragment Shader"), std::string::npos);
}

// Each uniform feeds into an output, because a GLSL compiler may drop unused ones and the look-ups
// would then fail. u_next follows u_arr so that a write past the array's end can be noticed, and
// _u_lead has the underscore that the look-up test leaves out.
constexpr const char* kUniformVertex = R"(attribute vec3 in_Position;
uniform mat4 qx_Matrices[5];
uniform vec4 u_arr[2];
uniform vec4 u_next;
uniform float _u_lead;
uniform mat3 u_m3;
varying vec4 v_c;
void main() {
    gl_Position = qx_Matrices[4] * vec4(in_Position, 1.0);
    v_c = u_arr[0] + u_arr[1] + u_next + vec4(_u_lead) + vec4(u_m3[0], u_m3[2].x);
}
)";
// u_frag exists in this stage alone, which gives the table a uniform that is not a vertex one.
// There is no sampler, so baseTextureSampler is expected to be -1.
constexpr const char* kUniformFragment = R"(precision mediump float;
varying vec4 v_c;
uniform float u_frag;
void main() { gl_FragColor = v_c * u_frag; }
)";

// Keeps one shader current for the whole test, so the uniform builtins act on it and the tests can
// read its registers back.
class UniformTest : public ShaderFixture {
protected:
    void SetUp() override {
        Start(16, 16);
        shader_ = AddShader("sh_uniforms", kUniformVertex, kUniformFragment);
        ASSERT_FALSE(shader_->hasError) << shader_->errorText;
        Call("shader_set", {R(shader_->id)});
    }
    // Goes through the script builtin rather than the C++ table, so the look-up itself is under
    // test. Gives -1 for a name that is not found.
    int32_t Find(const char* name) {
        ScriptValue text = Text(name);
        int32_t index = static_cast<int32_t>(Call("shader_get_uniform", {R(shader_->id), text}).real);
        ScriptValue_Free(&text);
        return index;
    }
    // The index must come from a successful Find: -1 would turn into a huge size_t and read
    // outside the table.
    const ShaderUniform& U(int32_t index) { return shader_->compiled->uniforms[static_cast<size_t>(index)]; }
    // Reads back what the compiled program holds, four floats per register, so a single vec4 gives
    // 4 values and u_arr gives 8.
    std::vector<float> Registers(int32_t index, uint32_t extra = 0) {
        std::vector<float> out;
        for (uint32_t r = 0; r < U(index).registerCount + extra; ++r) {
            float v[4];
            shader_->compiled->program->ReadRegister(U(index).registerIndex + r, v);
            out.insert(out.end(), v, v + 4);
        }
        return out;
    }
    // Builds the array by assigning index after index, the first assignment turning the undefined
    // value into an array. An empty list therefore stays undefined. The caller frees the result.
    ScriptValue Array(const std::vector<double>& values) {
        ScriptValue a = ScriptValue::Undefined();
        for (size_t i = 0; i < values.size(); ++i) {
            ScriptValue v = R(values[i]);
            ScriptValue_ArraySet(&a, &v, static_cast<int32_t>(i));
        }
        return a;
    }
    CShader* shader_ = nullptr;
};

TEST_F(UniformTest, LookupFindsUnderscoredAndPlainNamesAndTheTableDescribesEach) {
    struct Case {
        const char* asked;
        const char* found;  // null: not found
    };
    const Case cases[] = {{"u_lead", "_u_lead"}, {"_u_lead", "_u_lead"}, {"u_next", "u_next"},
                          {"u_arr", "u_arr"},    {"u_frag", "u_frag"},   {"u_missing", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        int32_t index = Find(c.asked);
        if (c.found == nullptr) {
            EXPECT_EQ(index, -1);
        } else {
            // Stops the test on a failed look-up, before U would index the table with -1.
            ASSERT_GE(index, 0);
            EXPECT_EQ(U(index).name, c.found);
        }
    }
    EXPECT_EQ(U(Find("u_arr")).elements, 2u);
    EXPECT_EQ(U(Find("u_arr")).registerCount, 2u);
    EXPECT_EQ(U(Find("u_m3")).rows, 3u);
    EXPECT_EQ(U(Find("u_m3")).columns, 3u);
    EXPECT_EQ(U(Find("u_m3")).cells, 9u);
    EXPECT_TRUE(U(Find("u_next")).vertex);
    EXPECT_FALSE(U(Find("u_frag")).vertex);
    // The shader also keeps the table index of the uniforms the renderer fills in itself, with -1
    // for those the source does not declare.
    EXPECT_EQ(shader_->builtinUniforms[SHADER_UNIFORM_MATRICES], Find("qx_Matrices"));
    EXPECT_EQ(shader_->builtinUniforms[SHADER_UNIFORM_AMBIENT_COLOUR], -1);
    EXPECT_EQ(shader_->baseTextureSampler, -1);
    // Vertex uniforms come first in the table.
    EXPECT_GT(Find("u_frag"), Find("u_next"));
    EXPECT_EQ(errors_.Text(), "");
}

TEST_F(UniformTest, ArrayCountsAreClampedToTheArrayAndPackedByRows) {
    int32_t arr = Find("u_arr"), next = Find("u_next");
    // The sevens are a marker: they show whether the array write below runs on into u_next, and
    // later that a shorter write clears the components it was not given.
    Call("shader_set_uniform_f", {R(next), R(7), R(7), R(7), R(7)});
    // 16 values into a two-element array: two registers, the next uniform untouched.
    std::vector<double> sixteen;
    // The values are 1 to 16. Two vec4 elements hold eight floats, so 1 to 8 arrive and 9 to 16
    // are dropped.
    for (int i = 0; i < 16; ++i) sixteen.push_back(i + 1);
    ScriptValue a = Array(sixteen);
    Call("shader_set_uniform_f_array", {R(arr), a});
    ScriptValue_Free(&a);
    EXPECT_EQ(Registers(arr), (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(Registers(next), (std::vector<float>{7, 7, 7, 7}));
    // Five values: the general path, the second register the fifth value and zeros.
    ScriptValue five = Array({10, 20, 30, 40, 50});
    Call("shader_set_uniform_f_array", {R(arr), five});
    ScriptValue_Free(&five);
    EXPECT_EQ(Registers(arr), (std::vector<float>{10, 20, 30, 40, 50, 0, 0, 0}));
    // A 3 x 3 matrix of a GLSL ES shader is transposed within its rows.
    ScriptValue m = Array({1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Nine values become three registers of three values and a zero. The first register takes
    // values 1, 4 and 7, the first of each input triple.
    Call("shader_set_uniform_f_array", {R(Find("u_m3")), m});
    ScriptValue_Free(&m);
    EXPECT_EQ(Registers(Find("u_m3")), (std::vector<float>{1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0}));
    // Scalars fill one register, the rest zero.
    Call("shader_set_uniform_f", {R(next), R(1.5), R(2.5)});
    EXPECT_EQ(Registers(next), (std::vector<float>{1.5f, 2.5f, 0, 0}));
    // Misuse: counts and types report; a bad index does nothing.
    Call("shader_set_uniform_f", {R(next)});
    EXPECT_NE(errors_.Take().find("shader_set_uniform_f: Illegal argument count"), std::string::npos);
    // With no elements Array returns an undefined value, so this tests the type check and not an
    // array of length zero.
    ScriptValue empty = Array({});
    Call("shader_set_uniform_f_array", {R(arr), empty});
    EXPECT_NE(errors_.Take().find("Illegal argument type"), std::string::npos);  // not an array at all
    Call("shader_set_uniform_f", {R(999), R(1)});
    EXPECT_EQ(errors_.Take(), "");
}

// Registers are read straight after Graphics_SetMatrix with no draw in between, so the new matrix
// has to reach the program as part of that call.
TEST_F(UniformTest, TheMatricesFollowTheWorldMatrixWhileTheShaderIsCurrent) {
    int32_t matrices = Find("qx_Matrices");
    float world[16];
    Matrix_Identity(world);
    world[12] = 5.0f;  // translation x, row-vector convention
    Graphics_SetMatrix(MATRIX_WORLD, world);
    std::vector<float> r = Registers(matrices);
    // Element 2 (world) arrives transposed: its first row holds the translation last.
    EXPECT_EQ(r[2 * 16 + 3], 5.0f);
    EXPECT_EQ(r[2 * 16 + 12], 0.0f);
    // A second change shows that the upload follows later updates too, not just the first.
    Matrix_Identity(world);
    Graphics_SetMatrix(MATRIX_WORLD, world);
    EXPECT_EQ(Registers(matrices)[2 * 16 + 3], 0.0f);
}

// Tests name parsing alone, so it needs no fixture and no device. "in_Positions" checks that a
// known name with extra letters is refused, and "in_PositionT" that it is not taken for
// "in_Position".
TEST(ShaderAttributes, NamesMapToUsagesAndIndices) {
    struct Case {
        const char* name;
        bool known;
        uint8_t usage, index;
    };
    const Case cases[] = {
        {"in_Position", true, kGpuDeclUsagePosition, 0},
        {"in_Colour", true, kGpuDeclUsageColour, 0},
        {"in_Colour1", true, kGpuDeclUsageColour, 1},
        {"in_TextureCoord", true, kGpuDeclUsageTexCoord, 0},
        {"in_TextureCoord3", true, kGpuDeclUsageTexCoord, 3},
        {"in_Normal", true, kGpuDeclUsageNormal, 0},
        {"in_PositionT", true, kGpuDeclUsagePositionT, 0},
        {"in_BlendWeight2", true, kGpuDeclUsageBlendWeight, 2},
        {"in_Positions", false, 0, 0},
        {"a_position", false, 0, 0},
    };
    for (const Case& c : cases) {
        // 99 is none of the expected values, so an output that the parser left unwritten fails the
        // comparison below.
        uint8_t usage = 99, index = 99;
        EXPECT_EQ(GpuAttribute_Parse(c.name, &usage, &index), c.known) << c.name;
        if (!c.known) continue;
        EXPECT_EQ(usage, c.usage) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
    }
}

// A vertex format's second texture coordinate reaches "in_TextureCoord1".
TEST_F(ShaderFixture, AVertexFormatFeedsTheAttributesByUsageAndIndex) {
    Start(16, 16);
    const char* vertex = R"(attribute vec2 in_Position;
attribute vec2 in_TextureCoord;
attribute vec4 in_TextureCoord1;
uniform mat4 qx_Matrices[5];
varying vec4 v_c;
void main() {
    gl_Position = qx_Matrices[4] * vec4(in_Position, 0.0, 1.0);
    v_c = in_TextureCoord1 + vec4(in_TextureCoord, 0.0, 0.0);
}
)";
    const char* fragment = "precision mediump float;\nvarying vec4 v_c;\nvoid main() { gl_FragColor = v_c; }\n";
    CShader* shader = AddShader("sh_format", vertex, fragment);
    ASSERT_FALSE(shader->hasError) << shader->errorText;
    CVertexFormat format;
    format.AddElement(VERTEX_TYPE_FLOAT2, VERTEX_USAGE_POSITION, 1);
    format.AddElement(VERTEX_TYPE_FLOAT2, VERTEX_USAGE_TEXCOORD, 2);
    // The second element with the texture coordinate usage gets index 1, which is what connects it
    // to in_TextureCoord1. The order of the AddElement calls therefore matters.
    format.AddElement(VERTEX_TYPE_FLOAT4, VERTEX_USAGE_TEXCOORD, 4);
    format.CreateDeclaration();
    ASSERT_NE(format.declaration, nullptr);
    Shader_SetPending(shader);
    Shader_Apply();
    // The fields follow the elements added to the format: two, two and four floats, 32 bytes in
    // all. Changing one without the other makes the attributes read the wrong bytes.
    struct V {
        float x, y, u, v, r, g, b, a;
    };
    // Red from the first texture coordinate, blue and alpha from the second set.
    const V quad[6] = {{0, 0, 0.5f, 0, 0, 0, 0.25f, 1},   {16, 0, 0.5f, 0, 0, 0, 0.25f, 1},
                       {16, 16, 0.5f, 0, 0, 0, 0.25f, 1}, {16, 16, 0.5f, 0, 0, 0, 0.25f, 1},
                       {0, 16, 0.5f, 0, 0, 0, 0.25f, 1},  {0, 0, 0.5f, 0, 0, 0, 0.25f, 1}};
    // The draw below goes directly to the device and bypasses the batch, so anything queued is
    // sent first to keep the order.
    Graphics_Flush();
    device_->SetVertexDeclaration(format.declaration);
    device_->DrawPrimitiveUP(GpuPrimitive::TriangleList, 2, quad, sizeof(V));
    std::vector<uint32_t> p = Pixels();
    // The shader is taken off before the declaration is released; the pixels have already been
    // read by then.
    Shader_SetPending(nullptr);
    Shader_Apply();
    format.ReleaseDeclaration();
    uint32_t centre = p[8 * 16 + 8];
    EXPECT_NEAR(static_cast<int>((centre >> 16) & 0xFF), 128, 1) << std::hex << centre;
    EXPECT_NEAR(static_cast<int>((centre >> 8) & 0xFF), 0, 1) << std::hex << centre;
    EXPECT_NEAR(static_cast<int>(centre & 0xFF), 64, 1) << std::hex << centre;
}

}  // namespace shader_test

namespace shader_test {

// Halves both textures, so a missing or wrongly bound one changes the result, while the two alphas
// still add up to 1.
constexpr const char* kTwoSamplerFragment = R"(precision mediump float;
varying vec2 v_vTexcoord;
varying vec4 v_vColour;
uniform sampler2D qx_BaseTexture;
uniform sampler2D s_Second;
void main() {
    gl_FragColor = texture2D(qx_BaseTexture, v_vTexcoord) * 0.5 + texture2D(s_Second, v_vTexcoord) * 0.5;
}
)";

std::vector<uint32_t> Solid(int32_t width, int32_t height, uint32_t argb) {
    return std::vector<uint32_t>(static_cast<size_t>(width) * height, argb);
}

// Binds one texture through the batch and another through texture_set_stage, then checks both in
// the blended pixel.
TEST_F(ShaderFixture, TextureSetStageBindsASecondSamplerAndTexelSizesAnswer) {
    Start(16, 16);
    // The 6 x 3 size is chosen to differ from its allocation: texel sizes come out as 1/8 and 1/4,
    // not 1/6 and 1/3.
    std::vector<uint32_t> red = Solid(6, 3, 0xFFFF0000u), blue = Solid(4, 4, 0xFF0000FFu);
    int32_t base = GR_Texture_CreateFromData(6, 3, red.data(), red.size() * 4);
    int32_t second = GR_Texture_CreateFromData(4, 4, blue.data(), blue.size() * 4);
    // Allocated sides are powers of two: 8 x 4.
    EXPECT_EQ(Call("texture_get_texel_width", {R(base)}).real, 0.125);
    EXPECT_EQ(Call("texture_get_texel_height", {R(base)}).real, 0.25);
    EXPECT_EQ(Call("texture_get_texel_width", {R(-1)}).real, 1.0);
    CShader* shader = AddShader("sh_two", kPassVertex, kTwoSamplerFragment);
    ASSERT_FALSE(shader->hasError) << shader->errorText;
    ScriptValue name = Text("s_Second");
    int32_t stage = static_cast<int32_t>(Call("shader_get_sampler_index", {R(shader->id), name}).real);
    ScriptValue_Free(&name);
    ASSERT_GE(stage, 0);
    EXPECT_NE(stage, shader->baseTextureSampler);
    Call("shader_set", {R(shader->id)});
    // The base stage moves to the sampler named qx_BaseTexture, so textures drawn through the
    // batch reach it whatever stage the compiler gave it.
    EXPECT_EQ(Graphics_Globals.baseStage, shader->baseTextureSampler);
    Call("texture_set_stage", {R(stage), R(second)});
    EXPECT_EQ(device_->GetTexture(static_cast<uint32_t>(stage)), GR_Texture_Get(second)->texture);
    Call("texture_set_stage", {R(9), R(base)});  // outside 0..8: nothing, no report
    EXPECT_EQ(errors_.Text(), "");
    const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    // Both samplers use the base texture's coordinates, which end at 0.75. The second texture is
    // one solid colour, so this does not affect the result.
    Quad(base, 0, 0, 16, 16, white);
    std::vector<uint32_t> p = Pixels();
    uint32_t centre = p[8 * 16 + 8];
    // Half of 255 is 127.5 for red from the base and for blue from the second texture, so both
    // should read 128, give or take 1.
    EXPECT_NEAR(static_cast<int>((centre >> 16) & 0xFF), 128, 1) << std::hex << centre;
    EXPECT_NEAR(static_cast<int>((centre >> 8) & 0xFF), 0, 1) << std::hex << centre;
    EXPECT_NEAR(static_cast<int>(centre & 0xFF), 128, 1) << std::hex << centre;
    // -1 unbinds the stage.
    Call("texture_set_stage", {R(stage), R(-1)});
    EXPECT_EQ(device_->GetTexture(static_cast<uint32_t>(stage)), nullptr);
    Call("shader_reset");
    EXPECT_EQ(Graphics_Globals.baseStage, 0);
    GR_Texture_Free(base);
    GR_Texture_Free(second);
}

// Counts the lines of the device call log around two identical shader_set calls; an unchanged
// count means that the second made no device call.
TEST_F(ShaderFixture, SettingTheCurrentShaderAgainNeitherFlushesNorUploads) {
    Start(16, 16);
    CShader* shader = AddShader("sh_again", kPassVertex, kPassFragment);
    ASSERT_FALSE(shader->hasError) << shader->errorText;
    GpuCallLog calls;
    device_->SetCallLog(&calls);
    Call("shader_set", {R(shader->id)});
    size_t first = calls.Lines().size();
    EXPECT_GT(first, 0u);
    Call("shader_set", {R(shader->id)});
    EXPECT_EQ(calls.Lines().size(), first);
    // -1 is the same as shader_reset.
    Call("shader_set", {R(-1)});
    EXPECT_EQ(Shader_Current(), nullptr);
    EXPECT_EQ(device_->State().shader, nullptr);
    // The log is a local object, and TearDown still uses the device after this body ends, so it
    // must be detached here.
    device_->SetCallLog(nullptr);
    // Misuse reports.
    struct Case {
        const char* name;
        std::vector<ScriptValue> args;
        const char* text;
    };
    // The wanted text is a fragment of the report. Handle 57 lies beyond the single shader in the
    // table, and shader_set_uniform_matrix_array reports under the name shader_set_uniform_matrix.
    const Case cases[] = {
        {"shader_set", {}, "shader_set: Illegal argument count"},
        {"shader_set", {R(57)}, "Illegal shader handle"},
        {"shader_set", {ScriptValue::Undefined()}, "Illegal argument type"},
        {"shader_is_compiled", {R(57)}, "Illegal shader handle"},
        {"shader_get_uniform", {R(shader->id)}, "shader_get_uniform: Illegal argument count"},
        {"shader_get_uniform", {R(shader->id), R(1)}, "Illegal argument type"},
        {"shaders_are_supported", {R(1)}, "shaders_are_supported: Illegal argument count"},
        {"shader_set_uniform_matrix_array", {R(0)}, "shader_set_uniform_matrix: Illegal argument count"},
        {"texture_set_stage", {R(0)}, "texture_set_stage: Illegal argument count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScriptValue> args = c.args;
        Call(c.name, args);
        std::string text = errors_.Take();
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
    EXPECT_EQ(Call("shaders_are_supported").real, 1.0);
    EXPECT_EQ(Call("shader_is_compiled", {R(shader->id)}).real, 1.0);
}

}  // namespace shader_test
