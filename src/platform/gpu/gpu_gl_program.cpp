/*
 * Draws with the fixed-function state of a Direct3D-style device by generating GLSL programs for
 * it. Key packs the features of a draw into 32 bits, Defines turns those bits into #define lines,
 * and Find compiles, links and caches one program per key. Use ties these together for a draw: it
 * picks the variant, makes it current and sends the uniforms whose state has changed. Uniforms
 * belong to a program, so each variant keeps stale bits for the changes it missed while another
 * was in use. The context must be current and gl resolved before any of this runs.
 */
#include "platform/gpu/gpu_gl_program.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The program is made in variants: the features a draw uses are #defines, so the
// rasteriser runs only the code of those (a software rasteriser runs every branch
// of a uniform condition). Shared by both stages: the fog factor of a distance
// (1 clear, 0 all fog).
constexpr const char* kCommonSource = R"(
uniform vec3 u_fogParams;  // start, end, density
float FogFactor(float d) {
#if FOG_FUNC == 1
    return exp(-d * u_fogParams.z);
#elif FOG_FUNC == 2
    float e = d * u_fogParams.z;
    return exp(-e * e);
#else
    float range = u_fogParams.y - u_fogParams.x;
    if (range == 0.0) return d < u_fogParams.y ? 1.0 : 0.0;
    return (u_fogParams.y - d) / range;
#endif
}
)";

// Matrices arrive so that matrix times column vector equals Direct3D's row vector times matrix.
// With SCREEN_SPACE the position is already in pixels: in a 640 x 480 viewport at 0, 0 the point
// (320, 120) becomes (0, 0.5), and multiplying by w cancels the later perspective divide. Two
// units of that space span the viewport, so 1 / width is half a pixel and w / (16 x width) is 1/32
// pixel.
constexpr const char* kVertexSource = R"(
in vec4 a_position;
in vec4 a_colour;
in vec2 a_texcoord;
in vec3 a_normal;
uniform mat4 u_transform;   // world x view x projection
uniform mat4 u_world;
uniform mat4 u_worldView;
uniform mat3 u_normalMatrix;
uniform vec4 u_viewport;    // x, y, width, height of the viewport in pixels
uniform vec4 u_ambient;
uniform vec4 u_matDiffuse;
uniform vec4 u_matAmbient;
uniform vec4 u_matEmissive;
uniform int u_diffuseFromVertex;
uniform int u_lightCount;
uniform int u_lightType[8];           // 1 point, 2 spot, 3 directional
uniform vec4 u_lightDiffuse[8];
uniform vec4 u_lightAmbient[8];
uniform vec4 u_lightPosition[8];      // x, y, z, range
uniform vec4 u_lightDirection[8];     // normalised, where the light travels
uniform vec4 u_lightAttenuation[8];   // constant, linear, quadratic, spot falloff
uniform vec2 u_lightSpot[8];          // cos(theta / 2), cos(phi / 2)
// Only the outputs the variant's fragments read: a software rasteriser sets up
// every output of every triangle on the drawing thread.
#if FLAT
flat out vec4 v_colour;
#else
out vec4 v_colour;
#endif
#if TEXTURED
out vec2 v_texcoord;
#endif
#if FOG_MODE == 2
out float v_fog;
#endif

#if LIGHTING
// Direct3D's lighting: emissive + material ambient x (ambient + lights' ambient)
// + diffuse x the lights' diffuse x N.L, each light attenuated; alpha is the diffuse alpha.
vec4 Lit(vec4 vertexDiffuse) {
    vec3 position = (u_world * vec4(a_position.xyz, 1.0)).xyz;
    vec3 n = u_normalMatrix * a_normal;
    float len = length(n);
    if (len > 0.0) n /= len;
    vec4 cd = u_diffuseFromVertex != 0 ? vertexDiffuse : u_matDiffuse;
    vec3 ambient = u_ambient.rgb;
    vec3 diffuse = vec3(0.0);
    for (int i = 0; i < u_lightCount; ++i) {
        vec3 l;
        float attenuation = 1.0;
        if (u_lightType[i] == 3) {
            l = -u_lightDirection[i].xyz;
        } else {
            vec3 toLight = u_lightPosition[i].xyz - position;
            float d = length(toLight);
            if (d > u_lightPosition[i].w) continue;
            l = d > 0.0 ? toLight / d : vec3(0.0);
            vec3 a = u_lightAttenuation[i].xyz;
            float denominator = a.x + a.y * d + a.z * d * d;
            attenuation = denominator > 0.0 ? 1.0 / denominator : 1.0;
            if (u_lightType[i] == 2) {
                float rho = dot(-l, u_lightDirection[i].xyz);
                vec2 c = u_lightSpot[i];
                float spot = rho > c.x ? 1.0 : rho <= c.y ? 0.0
                           : pow((rho - c.y) / max(c.x - c.y, 1e-6), u_lightAttenuation[i].w);
                attenuation *= spot;
            }
        }
        ambient += attenuation * u_lightAmbient[i].rgb;
        diffuse += attenuation * max(dot(n, l), 0.0) * u_lightDiffuse[i].rgb;
    }
    vec3 c = u_matEmissive.rgb + u_matAmbient.rgb * ambient + cd.rgb * diffuse;
    return vec4(clamp(c, 0.0, 1.0), clamp(cd.a, 0.0, 1.0));
}
#endif

void main() {
#if SCREEN_SPACE
    float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;
    vec2 ndc = vec2((a_position.x - u_viewport.x) / u_viewport.z * 2.0 - 1.0,
                    1.0 - (a_position.y - u_viewport.y) / u_viewport.w * 2.0);
    vec4 p = vec4(ndc * w, a_position.z * w, w);
#else
    vec4 p = u_transform * vec4(a_position.xyz, 1.0);
#endif
    vec4 colour = a_colour;
#if LIGHTING
    colour = Lit(a_colour);
#endif
#if FOG_MODE == 2
    vec3 eye = (u_worldView * vec4(a_position.xyz, 1.0)).xyz;
#if FOG_RANGE
    v_fog = clamp(FogFactor(length(eye)), 0.0, 1.0);
#else
    v_fog = clamp(FogFactor(eye.z), 0.0, 1.0);
#endif
#endif
    // Pixel centres lie on whole coordinates: half a pixel right and down. Rows run
    // down here, so an edge through a centre is a top edge for OpenGL where it is a
    // bottom edge for the renderer's rule (top and left edges cover): down by 1/64
    // pixel less, a centre on such an edge falls outside, as the renderer expects.
    p.xy += vec2(1.0 / u_viewport.z, -(31.0 / 32.0) / u_viewport.w) * p.w;
    // A vertex that the nudge (or rounding) leaves beyond an edge of the view by at
    // most 1/32 pixel, such as a corner of a sprite drawn at the view's top row, is
    // put on the edge: a software rasteriser would otherwise clip every triangle of
    // the draw around it, and no pixel centre lies within 1/32 pixel of the edge.
    vec2 past = abs(p.xy) - vec2(p.w);
    vec2 slack = p.w / (16.0 * u_viewport.zw);
    if (past.x > 0.0 && past.x <= slack.x) p.x = sign(p.x) * p.w;
    if (past.y > 0.0 && past.y <= slack.y) p.y = sign(p.y) * p.w;
    gl_Position = p;
    v_colour = colour;
#if TEXTURED
    v_texcoord = a_texcoord;
#endif
}
)";

// Stage 0's operations: 2 select argument 1, 3 select argument 2, 4 modulate,
// 5 modulate 2x, 6 modulate 4x, 7 add; anything else passes the diffuse colour.
constexpr const char* kFragmentSource = R"(
#if FLAT
flat in vec4 v_colour;
#else
in vec4 v_colour;
#endif
#if TEXTURED
in vec2 v_texcoord;
#endif
#if FOG_MODE == 2
in float v_fog;
#endif
uniform sampler2D u_texture;
uniform float u_alphaRef;
uniform vec4 u_fogColour;
out vec4 o_colour;
vec4 Op(int op, vec4 a, vec4 b, vec4 diffuse) {
    if (op == 2) return a;
    if (op == 3) return b;
    if (op == 4) return a * b;
    if (op == 5) return clamp(a * b * 2.0, 0.0, 1.0);
    if (op == 6) return clamp(a * b * 4.0, 0.0, 1.0);
    if (op == 7) return clamp(a + b, 0.0, 1.0);
    return diffuse;
}
void main() {
    vec4 diffuse = v_colour;
#if TEXTURED
    vec4 tex = texture(u_texture, v_texcoord);
#else
    vec4 tex = vec4(1.0);
#endif
    vec4 c = Op(COLOUR_OP, COLOUR_ARG1, COLOUR_ARG2, diffuse);
    vec4 a = Op(ALPHA_OP, ALPHA_ARG1, ALPHA_ARG2, diffuse);
    o_colour = vec4(c.rgb, a.a);
#if FOG_MODE == 1
#if FOG_W
    float f = clamp(FogFactor(1.0 / gl_FragCoord.w), 0.0, 1.0);
#else
    float f = clamp(FogFactor(gl_FragCoord.z), 0.0, 1.0);
#endif
    o_colour.rgb = mix(u_fogColour.rgb, o_colour.rgb, f);
#elif FOG_MODE == 2
    o_colour.rgb = mix(u_fogColour.rgb, o_colour.rgb, v_fog);
#endif
#if ALPHA_FUNC != 0
    float alpha = floor(o_colour.a * 255.0 + 0.5);
#if ALPHA_FUNC == 1
    discard;
#elif ALPHA_FUNC == 2
    if (!(alpha < u_alphaRef)) discard;
#elif ALPHA_FUNC == 3
    if (!(alpha == u_alphaRef)) discard;
#elif ALPHA_FUNC == 4
    if (!(alpha <= u_alphaRef)) discard;
#elif ALPHA_FUNC == 5
    if (!(alpha > u_alphaRef)) discard;
#elif ALPHA_FUNC == 6
    if (!(alpha != u_alphaRef)) discard;
#elif ALPHA_FUNC == 7
    if (!(alpha >= u_alphaRef)) discard;
#endif
#endif
}
)";

// Returns a shader the caller must delete, or 0 with the compiler's log in failure. The body comes
// last because it calls FogFactor from the common source and both test the defines.
GLuint Compile(GLenum kind, const std::string& defines, const char* body, std::string* failure) {
    GLuint shader = gl.glCreateShader(kind);
    // GLSL wants #version ahead of everything but comments and white space, so it is the first
    // string. The null length array below means each string ends at its terminator.
    const char* sources[4] = {"#version 330 core\n", defines.c_str(), kCommonSource, body};
    gl.glShaderSource(shader, 4, sources, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        // Starts empty so that the message is still well formed if the driver writes no log. A
        // longer log is cut to fit the buffer.
        char text[1024] = "";
        gl.glGetShaderInfoLog(shader, sizeof text, nullptr, text);
        *failure = std::string("OpenGL shader: ") + text;
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The key of a variant: the features of the draw that the sources test.
constexpr uint32_t kKeyTextured = 1u << 0;
// Fields and flags must not overlap, and a field must hold its largest value: operations run from
// 0 to 7, hence 3 bits. A textured draw whose colour is texture modulated (4) by diffuse sets 1 +
// (4 << 1) + (1 << 4) = 25 in the colour part of the key.
constexpr uint32_t kKeyColourOpShift = 1;  // 3 bits
constexpr uint32_t kKeyColourArg1Tex = 1u << 4;
constexpr uint32_t kKeyColourArg2Tex = 1u << 5;
constexpr uint32_t kKeyAlphaOpShift = 6;  // 3 bits
constexpr uint32_t kKeyAlphaArg1Tex = 1u << 9;
constexpr uint32_t kKeyAlphaArg2Tex = 1u << 10;
constexpr uint32_t kKeyAlphaFuncShift = 11;  // 3 bits, 0 no test
// 0 is no fog, 1 fog worked out per fragment, 2 fog worked out per vertex and interpolated.
constexpr uint32_t kKeyFogModeShift = 14;    // 2 bits
// 1 is exponential, 2 exponential squared; FogFactor treats other values as linear.
constexpr uint32_t kKeyFogFuncShift = 16;    // 2 bits
constexpr uint32_t kKeyFlat = 1u << 18;
constexpr uint32_t kKeyLighting = 1u << 19;
constexpr uint32_t kKeyScreenSpace = 1u << 20;
constexpr uint32_t kKeyFogW = 1u << 21;
constexpr uint32_t kKeyFogRange = 1u << 22;

// Writes every define the sources test, so a new key bit needs a line here as well. field shifts
// and masks: for key 25, (25 >> 1) & 7 gives COLOUR_OP 4. arg yields the name of a local variable
// in the fragment shader's main, which the preprocessor pastes into the call of Op. The text has
// to fit the buffer, as snprintf cuts off what does not.
std::string Defines(uint32_t key) {
    auto field = [key](uint32_t shift, uint32_t bits) { return (key >> shift) & ((1u << bits) - 1); };
    auto arg = [key](uint32_t bit) { return (key & bit) != 0 ? "tex" : "diffuse"; };
    char text[640];
    std::snprintf(text, sizeof text,
                  "#define TEXTURED %d\n#define COLOUR_OP %u\n#define COLOUR_ARG1 %s\n#define COLOUR_ARG2 %s\n"
                  "#define ALPHA_OP %u\n#define ALPHA_ARG1 %s\n#define ALPHA_ARG2 %s\n#define ALPHA_FUNC %u\n"
                  "#define FOG_MODE %u\n#define FOG_FUNC %u\n#define FLAT %d\n#define LIGHTING %d\n"
                  "#define SCREEN_SPACE %d\n#define FOG_W %d\n#define FOG_RANGE %d\n",
                  (key & kKeyTextured) != 0 ? 1 : 0, field(kKeyColourOpShift, 3), arg(kKeyColourArg1Tex),
                  arg(kKeyColourArg2Tex), field(kKeyAlphaOpShift, 3), arg(kKeyAlphaArg1Tex), arg(kKeyAlphaArg2Tex),
                  field(kKeyAlphaFuncShift, 3), field(kKeyFogModeShift, 2), field(kKeyFogFuncShift, 2),
                  (key & kKeyFlat) != 0 ? 1 : 0, (key & kKeyLighting) != 0 ? 1 : 0,
                  (key & kKeyScreenSpace) != 0 ? 1 : 0, (key & kKeyFogW) != 0 ? 1 : 0,
                  (key & kKeyFogRange) != 0 ? 1 : 0);
    return text;
}

// Row-by-column product; with row vectors the result applies a first and then b, so the order of
// the arguments matters.
GpuMatrix Multiply(const GpuMatrix& a, const GpuMatrix& b) {
    GpuMatrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    }
    return r;
}

// The inverse of the world matrix's upper 3x3 (row-major), which carries normals
// from object space (a singular matrix carries them as the matrix itself does).
void NormalMatrix(const GpuMatrix& w, float out[9]) {
    const auto& m = w.m;
    // Signed cofactors of the first row: they give the determinant here and serve again as the
    // first column of the inverse.
    float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    // There is no inverse to divide out, so the transpose is written instead: applied to a column
    // vector it equals the row vector times the matrix.
    if (det == 0.0f) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) out[i * 3 + j] = m[j][i];
        return;
    }
    float inv = 1.0f / det;
    // The adjugate, that is the cofactors transposed, which becomes the inverse once multiplied by
    // 1 / det. A world scale of (2, 1, 1) has det 2 and gives the diagonal (0.5, 1, 1), so the
    // normal (1, 1, 0) turns to (0.5, 1, 0) and stays perpendicular to the stretched surface; the
    // shader restores its length.
    float r[3][3] = {
        {c00, m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][1] * m[1][2] - m[0][2] * m[1][1]},
        {c01, m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2]},
        {c02, m[0][1] * m[2][0] - m[0][0] * m[2][1], m[0][0] * m[1][1] - m[0][1] * m[1][0]},
    };
    // Row-vector normals: n' = n x inverse-transpose; as a column operator that is the inverse.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i * 3 + j] = r[i][j] * inv;
}

// Unpacks 0xAARRGGBB into red, green, blue, alpha order, each from 0 to 1: 0xFF804020 gives about
// 0.502, 0.251, 0.125 and 1.
void Colour(uint32_t argb, float out[4]) {
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

// Render states are stored as 32-bit integers, and some hold the bits of a float. Copying the
// bytes keeps the pattern, so 0x3F800000 reads as 1.0, where a cast would convert the integer's
// value.
float Float(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t Render(const GpuDeviceState& s, GpuRenderState r) { return s.render[static_cast<uint32_t>(r)]; }

}  // namespace

// Two draws with the same key share a program, so whatever changes the generated source has to be
// in the key, and values that can be uniforms stay out of it to keep the variants few. Only
// texture stage 0 is read.
uint32_t GlFixedProgram::Key(const GpuDeviceState& s, const GlVertexInputs& inputs, bool textured) {
    uint32_t key = textured ? kKeyTextured : 0;
    const uint32_t* stage = s.stage[0];
    // Larger operations would spill into the neighbouring bits; as 0 they fall through Op to the
    // diffuse colour.
    auto op = [](uint32_t v) { return v <= 7 ? v : 0u; };
    // The low four bits name the source and higher bits are ignored. Sources other than 2 are
    // treated as diffuse; a texture argument in an untextured draw reads as white.
    auto isTexture = [](uint32_t arg) { return (arg & 0xF) == 2; };
    key |= op(stage[0]) << kKeyColourOpShift;
    if (isTexture(stage[1])) key |= kKeyColourArg1Tex;
    if (isTexture(stage[2])) key |= kKeyColourArg2Tex;
    key |= op(stage[3]) << kKeyAlphaOpShift;
    if (isTexture(stage[4])) key |= kKeyAlphaArg1Tex;
    if (isTexture(stage[5])) key |= kKeyAlphaArg2Tex;
    uint32_t alphaFunc = Render(s, GpuRenderState::AlphaTestEnable) != 0 ? Render(s, GpuRenderState::AlphaFunc) : 0;
    if (alphaFunc < 1 || alphaFunc > 7) alphaFunc = 0;  // always (8) passes like no test
    key |= alphaFunc << kKeyAlphaFuncShift;
    uint32_t table = Render(s, GpuRenderState::FogTableMode), vertex = Render(s, GpuRenderState::FogVertexMode);
    // With fog off, func stays 3 whatever the fog modes say, so leftover modes do not make further
    // variants.
    uint32_t mode = 0, func = 3;
    if (Render(s, GpuRenderState::FogEnable) != 0) {
        // Table fog wins when both kinds are set. If the inputs rule it out, vertex fog is tried,
        // but not for screen-space vertices, which have no eye-space position to measure from.
        if (table != 0 && inputs.tableFog) {
            mode = 1;
            func = table;
        } else if (vertex != 0 && !inputs.screenSpace) {
            mode = 2;
            func = vertex;
        }
    }
    key |= mode << kKeyFogModeShift | (func & 3) << kKeyFogFuncShift;
    if (Render(s, GpuRenderState::ShadeMode) == 1) key |= kKeyFlat;
    // Screen-space vertices skip lighting, as their positions are pixels and not points in the
    // world.
    if (Render(s, GpuRenderState::Lighting) != 0 && !inputs.screenSpace) key |= kKeyLighting;
    if (inputs.screenSpace) key |= kKeyScreenSpace;
    // Table fog runs over eye depth under a perspective projection (w-friendly), else over z.
    if ((s.projection.m[2][3] != 0.0f || s.projection.m[3][3] != 1.0f) && !inputs.screenSpace) key |= kKeyFogW;
    // Vertex fog then measures the length of the eye-space position instead of its z: a vertex at
    // (3, 0, 4) is 5 away rather than 4.
    if (Render(s, GpuRenderState::RangeFogEnable) != 0) key |= kKeyFogRange;
    return key;
}

// Makes the plain variant ahead of the first draw, so a driver that cannot compile the sources is
// noticed here; Use falls back on the same variant.
bool GlFixedProgram::Build(std::string* failure) { return Find(kPlainKey, failure) != nullptr; }

// Returns the cached variant or builds it; on failure it returns null, fills failure and caches
// nothing. variants_ owns the result, and since it holds pointers, the address stays valid while
// the vector grows. Building leaves the new program in use and current_ null, so the caller has to
// select a program afterwards.
GlFixedProgram::Variant* GlFixedProgram::Find(uint32_t key, std::string* failure) {
    for (auto& v : variants_)
        if (v->key == key) return v.get();
    std::string defines = Defines(key);
    GLuint vs = Compile(GL_VERTEX_SHADER, defines, kVertexSource, failure);
    if (vs == 0) return nullptr;
    GLuint fs = Compile(GL_FRAGMENT_SHADER, defines, kFragmentSource, failure);
    if (fs == 0) {
        gl.glDeleteShader(vs);
        return nullptr;
    }
    GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vs);
    gl.glAttachShader(program, fs);
    // Locations take effect at link time, so they are bound before it. Fixing them to 0 to 3 lets
    // one vertex layout serve every variant.
    gl.glBindAttribLocation(program, 0, "a_position");
    gl.glBindAttribLocation(program, 1, "a_colour");
    gl.glBindAttribLocation(program, 2, "a_texcoord");
    gl.glBindAttribLocation(program, 3, "a_normal");
    gl.glLinkProgram(program);
    // An attached shader is only marked for deletion and goes with its program, so this holds
    // whether or not the link succeeded.
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    GLint ok = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        *failure = "OpenGL program did not link";
        gl.glDeleteProgram(program);
        return nullptr;
    }
    auto v = std::make_unique<Variant>();
    v->key = key;
    v->program = program;
    // A uniform the variant does not use has location -1, and OpenGL ignores values sent there.
    // That is why Use can send most uniforms without asking whether the variant has them.
    auto at = [program](const char* name) { return gl.glGetUniformLocation(program, name); };
    v->transform = at("u_transform");
    v->world = at("u_world");
    v->worldView = at("u_worldView");
    v->normalMatrix = at("u_normalMatrix");
    v->viewport = at("u_viewport");
    v->ambient = at("u_ambient");
    v->matDiffuse = at("u_matDiffuse");
    v->matAmbient = at("u_matAmbient");
    v->matEmissive = at("u_matEmissive");
    v->diffuseFromVertex = at("u_diffuseFromVertex");
    v->lightCount = at("u_lightCount");
    v->lightType = at("u_lightType");
    v->lightDiffuse = at("u_lightDiffuse");
    v->lightAmbient = at("u_lightAmbient");
    v->lightPosition = at("u_lightPosition");
    v->lightDirection = at("u_lightDirection");
    v->lightAttenuation = at("u_lightAttenuation");
    v->lightSpot = at("u_lightSpot");
    v->fogParams = at("u_fogParams");
    v->fogColour = at("u_fogColour");
    v->alphaRef = at("u_alphaRef");
    gl.glUseProgram(program);
    // The sampler reads texture unit 0. glUniform acts on the program in use, hence the call
    // before it.
    gl.glUniform1i(at("u_texture"), 0);
    current_ = nullptr;  // the program in use changed
    variants_.push_back(std::move(v));
    return variants_.back().get();
}

// Takes over the programs of other, which must be a different object, after deleting its own. The
// programs are not rebuilt, so the context in use must share objects with the one that made them.
// Both sides forget their current variant, so the next Use selects a program again.
void GlFixedProgram::Adopt(GlFixedProgram& other) {
    Destroy();
    variants_ = std::move(other.variants_);
    other.variants_.clear();
    other.current_ = nullptr;
    current_ = nullptr;
}

// Needs a current context to delete the programs. current_ points into variants_ and has to be
// cleared with it.
void GlFixedProgram::Destroy() {
    for (auto& v : variants_) gl.glDeleteProgram(v->program);
    variants_.clear();
    current_ = nullptr;
}

// Call before each draw, with changed holding the kGpuChanged bits set since the last call. The
// variant comes first, because the uniform calls act on the program in use.
void GlFixedProgram::Use(const GpuDeviceState& s, uint32_t changed, const GlVertexInputs& inputs, bool textured) {
    uint32_t key = Key(s, inputs, textured);
    // Skips the switch when the variant is the same, which relies on the program in use still
    // being that of current_.
    if (current_ == nullptr || current_->key != key) {
        std::string failure;
        Variant* v = Find(key, &failure);
        // When the wanted variant cannot be built, the plain one draws in its place. Its key
        // differs from the wanted one, so the tests below go by v.key and not by key.
        if (v == nullptr) v = Find(kPlainKey, &failure);
        if (v == nullptr) return;
        gl.glUseProgram(v->program);
        current_ = v;
    }
    Variant& v = *current_;
    // Each variant keeps its own uniforms: what changed since it was last used.
    uint32_t pending = v.stale | changed;
    // The other variants note what they miss. If the viewport changes while A draws, B gets that
    // bit and sends the new viewport at its next use, even if nothing changed just before.
    for (auto& other : variants_)
        if (other.get() != current_) other->stale |= changed;
    // Cleared before the sends, since the end of the method may set a bit again.
    v.stale = 0;
    // Whether vertices carry a diffuse colour is not in the key, so one variant can meet both
    // kinds. Compare before the stored inputs are overwritten.
    bool inputsChanged = std::memcmp(&inputs, &v.inputs, sizeof inputs) != 0;
    v.inputs = inputs;
    // Variants outside screen space need the viewport too, for the shader's shift by part of a
    // pixel.
    if ((pending & kGpuChangedViewport) != 0) {
        const GpuViewport& vp = s.viewport;
        gl.glUniform4f(v.viewport, static_cast<float>(vp.x), static_cast<float>(vp.y), static_cast<float>(vp.width),
                       static_cast<float>(vp.height));
    }
    if ((pending & kGpuChangedTransform) != 0) {
        GpuMatrix worldView = Multiply(s.world, s.view);
        GpuMatrix transform = Multiply(worldView, s.projection);
        // The matrices are stored by rows and OpenGL reads them by columns. Sent without
        // transposing, they arrive transposed, which is what the shader's matrix times column
        // vector needs.
        gl.glUniformMatrix4fv(v.transform, 1, GL_FALSE, &transform.m[0][0]);
        // Only lighting and vertex fog read these. The key of a variant never changes, so one that
        // skips them here will not need them later.
        if ((v.key & (kKeyLighting | kKeyFogRange)) != 0 || ((v.key >> kKeyFogModeShift) & 3) == 2) {
            gl.glUniformMatrix4fv(v.world, 1, GL_FALSE, &s.world.m[0][0]);
            gl.glUniformMatrix4fv(v.worldView, 1, GL_FALSE, &worldView.m[0][0]);
            float normal[9];
            NormalMatrix(s.world, normal);
            // Transposed on upload, unlike the matrices above, because NormalMatrix already writes
            // an operator for column vectors.
            gl.glUniformMatrix3fv(v.normalMatrix, 1, GL_TRUE, normal);
        }
    }
    if ((pending & kGpuChangedRender) != 0 || inputsChanged) {
        // With 0 the shader lights with the material's diffuse colour instead of the vertex's.
        gl.glUniform1i(v.diffuseFromVertex, Render(s, GpuRenderState::ColorVertex) != 0 && inputs.diffuse ? 1 : 0);
    }
    if ((pending & kGpuChangedRender) != 0) {
        float ambient[4];
        Colour(Render(s, GpuRenderState::Ambient), ambient);
        gl.glUniform4f(v.ambient, ambient[0], ambient[1], ambient[2], ambient[3]);
        // Kept on the 0 to 255 scale, as the shader rounds alpha to that scale before comparing:
        // 0.5 becomes floor(127.5 + 0.5) = 128 and passes a greater-or-equal test against 128.
        gl.glUniform1f(v.alphaRef, static_cast<float>(Render(s, GpuRenderState::AlphaRef) & 0xFF));
        // In linear fog, start 10 and end 50 give a distance of 20 the factor (50 - 20) / 40 =
        // 0.75, so a quarter of the colour is fog.
        gl.glUniform3f(v.fogParams, Float(Render(s, GpuRenderState::FogStart)),
                       Float(Render(s, GpuRenderState::FogEnd)), Float(Render(s, GpuRenderState::FogDensity)));
        float fog[4];
        Colour(Render(s, GpuRenderState::FogColor), fog);
        gl.glUniform4f(v.fogColour, fog[0], fog[1], fog[2], fog[3]);
    }
    if ((pending & kGpuChangedLights) != 0 && (v.key & kKeyLighting) != 0) {
        const GpuMaterial& m = s.material;
        gl.glUniform4fv(v.matDiffuse, 1, m.diffuse);
        gl.glUniform4fv(v.matAmbient, 1, m.ambient);
        gl.glUniform4fv(v.matEmissive, 1, m.emissive);
        // Enabled lights are packed to the front: with lights 0 and 3 on, they fill slots 0 and 1
        // and count is 2. kGpuMaxLights has to agree with the 8 elements of the shader's arrays.
        GLint types[kGpuMaxLights] = {};
        float diffuse[kGpuMaxLights][4] = {}, ambient[kGpuMaxLights][4] = {}, position[kGpuMaxLights][4] = {};
        float direction[kGpuMaxLights][4] = {}, attenuation[kGpuMaxLights][4] = {}, spot[kGpuMaxLights][2] = {};
        int count = 0;
        for (uint32_t i = 0; i < kGpuMaxLights; ++i) {
            if (!s.lightEnabled[i]) continue;
            const GpuLight& l = s.lights[i];
            types[count] = static_cast<GLint>(l.type);
            std::memcpy(diffuse[count], l.diffuse, sizeof diffuse[count]);
            std::memcpy(ambient[count], l.ambient, sizeof ambient[count]);
            position[count][0] = l.position[0];
            position[count][1] = l.position[1];
            position[count][2] = l.position[2];
            position[count][3] = l.range;
            // The shader uses the direction as a unit vector, both for N.L and for the spot cone.
            // A zero direction stays zero instead of dividing by zero.
            float len = std::sqrt(l.direction[0] * l.direction[0] + l.direction[1] * l.direction[1] +
                                  l.direction[2] * l.direction[2]);
            for (int k = 0; k < 3; ++k) direction[count][k] = len > 0.0f ? l.direction[k] / len : 0.0f;
            attenuation[count][0] = l.attenuation0;
            attenuation[count][1] = l.attenuation1;
            attenuation[count][2] = l.attenuation2;
            attenuation[count][3] = l.falloff;
            // The angles are full cone angles in radians, so half of each is compared with the
            // angle off the axis. For 60 and 90 degrees the cosines are 0.866 and 0.707; a point
            // at cosine 0.8 gets about 0.585 raised to the falloff.
            spot[count][0] = std::cos(l.theta / 2.0f);
            spot[count][1] = std::cos(l.phi / 2.0f);
            ++count;
        }
        // Bounds the shader's loop, so the zeroed slots after the last enabled light are not read.
        gl.glUniform1i(v.lightCount, count);
        gl.glUniform1iv(v.lightType, kGpuMaxLights, types);
        gl.glUniform4fv(v.lightDiffuse, kGpuMaxLights, &diffuse[0][0]);
        gl.glUniform4fv(v.lightAmbient, kGpuMaxLights, &ambient[0][0]);
        gl.glUniform4fv(v.lightPosition, kGpuMaxLights, &position[0][0]);
        gl.glUniform4fv(v.lightDirection, kGpuMaxLights, &direction[0][0]);
        gl.glUniform4fv(v.lightAttenuation, kGpuMaxLights, &attenuation[0][0]);
        gl.glUniform2fv(v.lightSpot, kGpuMaxLights, &spot[0][0]);
    } else if ((pending & kGpuChangedLights) != 0) {
        v.stale |= kGpuChangedLights;  // sent once a lit draw uses this variant
    }
}
