#include "platform/gpu/gpu_gl_program.h"

#include <cmath>
#include <cstring>

namespace {

// Shared by both stages: the fog factor of a distance (1 clear, 0 all fog).
constexpr const char* kCommonSource = R"(#version 330 core
uniform int u_fogMode;     // 0 none, 1 per pixel (table fog), 2 per vertex
uniform int u_fogFunc;     // 1 exp, 2 exp2, else linear
uniform vec3 u_fogParams;  // start, end, density
float FogFactor(float d) {
    if (u_fogFunc == 1) return exp(-d * u_fogParams.z);
    if (u_fogFunc == 2) {
        float e = d * u_fogParams.z;
        return exp(-e * e);
    }
    float range = u_fogParams.y - u_fogParams.x;
    if (range == 0.0) return d < u_fogParams.y ? 1.0 : 0.0;
    return (u_fogParams.y - d) / range;
}
)";

constexpr const char* kVertexSource = R"(
in vec4 a_position;
in vec4 a_colour;
in vec2 a_texcoord;
in vec3 a_normal;
uniform mat4 u_transform;   // world x view x projection
uniform mat4 u_world;
uniform mat4 u_worldView;
uniform mat3 u_normalMatrix;
uniform int u_screenSpace;
uniform vec4 u_viewport;    // x, y, width, height of the viewport in pixels
uniform int u_lighting;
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
uniform int u_fogRange;
out vec4 v_colour;
flat out vec4 v_flatColour;
out vec2 v_texcoord;
out float v_fog;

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

void main() {
    vec4 p;
    if (u_screenSpace != 0) {
        float w = a_position.w != 0.0 ? 1.0 / a_position.w : 1.0;
        vec2 ndc = vec2((a_position.x - u_viewport.x) / u_viewport.z * 2.0 - 1.0,
                        1.0 - (a_position.y - u_viewport.y) / u_viewport.w * 2.0);
        p = vec4(ndc * w, a_position.z * w, w);
    } else {
        p = u_transform * vec4(a_position.xyz, 1.0);
    }
    vec4 colour = a_colour;
    if (u_lighting != 0 && u_screenSpace == 0) colour = Lit(a_colour);
    v_fog = 1.0;
    if (u_fogMode == 2 && u_screenSpace == 0) {
        vec3 eye = (u_worldView * vec4(a_position.xyz, 1.0)).xyz;
        v_fog = clamp(FogFactor(u_fogRange != 0 ? length(eye) : eye.z), 0.0, 1.0);
    }
    // Pixel centres lie on whole coordinates: half a pixel right and down. Rows run
    // down here, so an edge through a centre is a top edge for OpenGL where it is a
    // bottom edge for the renderer's rule (top and left edges cover): down by 1/64
    // pixel less, a centre on such an edge falls outside, as the renderer expects.
    p.xy += vec2(1.0 / u_viewport.z, -(31.0 / 32.0) / u_viewport.w) * p.w;
    gl_Position = p;
    v_colour = colour;
    v_flatColour = colour;
    v_texcoord = a_texcoord;
}
)";

constexpr const char* kFragmentSource = R"(
in vec4 v_colour;
flat in vec4 v_flatColour;
in vec2 v_texcoord;
in float v_fog;
uniform sampler2D u_texture;
uniform int u_hasTexture;
uniform int u_flat;
uniform ivec2 u_ops;        // colour and alpha operation of stage 0
uniform ivec4 u_args;       // colour argument 1, 2, alpha argument 1, 2
uniform int u_alphaFunc;    // 0 no test, else the compare function 1..8
uniform float u_alphaRef;
uniform vec4 u_fogColour;
uniform int u_fogW;         // table fog over eye depth (w) rather than the depth buffer's z
out vec4 o_colour;
vec4 Arg(int arg, vec4 tex, vec4 diffuse) { return arg == 2 ? tex : diffuse; }
vec4 Op(int op, vec4 a, vec4 b, vec4 diffuse) {
    if (op == 2) return a;
    if (op == 3) return b;
    if (op == 4) return a * b;
    if (op == 5) return clamp(a * b * 2.0, 0.0, 1.0);
    if (op == 6) return clamp(a * b * 4.0, 0.0, 1.0);
    if (op == 7) return clamp(a + b, 0.0, 1.0);
    return diffuse;
}
bool Passes(int f, float a, float r) {
    if (f == 1) return false;
    if (f == 2) return a < r;
    if (f == 3) return a == r;
    if (f == 4) return a <= r;
    if (f == 5) return a > r;
    if (f == 6) return a != r;
    if (f == 7) return a >= r;
    return true;
}
void main() {
    vec4 diffuse = u_flat != 0 ? v_flatColour : v_colour;
    vec4 tex = u_hasTexture != 0 ? texture(u_texture, v_texcoord) : vec4(1.0);
    vec4 c = u_ops.x == 1 ? diffuse : Op(u_ops.x, Arg(u_args.x, tex, diffuse), Arg(u_args.y, tex, diffuse), diffuse);
    vec4 a = u_ops.y == 1 ? diffuse : Op(u_ops.y, Arg(u_args.z, tex, diffuse), Arg(u_args.w, tex, diffuse), diffuse);
    o_colour = vec4(c.rgb, a.a);
    if (u_fogMode != 0) {
        float f = v_fog;
        if (u_fogMode == 1) f = clamp(FogFactor(u_fogW != 0 ? 1.0 / gl_FragCoord.w : gl_FragCoord.z), 0.0, 1.0);
        o_colour.rgb = mix(u_fogColour.rgb, o_colour.rgb, f);
    }
    if (u_alphaFunc != 0 && !Passes(u_alphaFunc, floor(o_colour.a * 255.0 + 0.5), u_alphaRef)) discard;
}
)";

GLuint Compile(GLenum kind, const char* body, std::string* failure) {
    GLuint shader = gl.glCreateShader(kind);
    const char* sources[2] = {kCommonSource, body};
    gl.glShaderSource(shader, 2, sources, nullptr);
    gl.glCompileShader(shader);
    GLint ok = 0;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == 0) {
        char text[1024] = "";
        gl.glGetShaderInfoLog(shader, sizeof text, nullptr, text);
        *failure = std::string("OpenGL shader: ") + text;
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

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
    float c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    float c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    float c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    float det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    if (det == 0.0f) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) out[i * 3 + j] = m[j][i];
        return;
    }
    float inv = 1.0f / det;
    float r[3][3] = {
        {c00, m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][1] * m[1][2] - m[0][2] * m[1][1]},
        {c01, m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2]},
        {c02, m[0][1] * m[2][0] - m[0][0] * m[2][1], m[0][0] * m[1][1] - m[0][1] * m[1][0]},
    };
    // Row-vector normals: n' = n x inverse-transpose; as a column operator that is the inverse.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i * 3 + j] = r[i][j] * inv;
}

void Colour(uint32_t argb, float out[4]) {
    out[0] = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(argb & 0xFF) / 255.0f;
    out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

float Float(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t Render(const GpuDeviceState& s, GpuRenderState r) { return s.render[static_cast<uint32_t>(r)]; }

}  // namespace

bool GlFixedProgram::Build(std::string* failure) {
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertexSource, failure);
    if (vs == 0) return false;
    GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentSource, failure);
    if (fs == 0) {
        gl.glDeleteShader(vs);
        return false;
    }
    GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vs);
    gl.glAttachShader(program, fs);
    gl.glBindAttribLocation(program, 0, "a_position");
    gl.glBindAttribLocation(program, 1, "a_colour");
    gl.glBindAttribLocation(program, 2, "a_texcoord");
    gl.glBindAttribLocation(program, 3, "a_normal");
    gl.glLinkProgram(program);
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    GLint ok = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        *failure = "OpenGL program did not link";
        gl.glDeleteProgram(program);
        return false;
    }
    program_ = program;
    transform_ = Location("u_transform");
    world_ = Location("u_world");
    worldView_ = Location("u_worldView");
    normalMatrix_ = Location("u_normalMatrix");
    screenSpace_ = Location("u_screenSpace");
    viewport_ = Location("u_viewport");
    lighting_ = Location("u_lighting");
    ambient_ = Location("u_ambient");
    matDiffuse_ = Location("u_matDiffuse");
    matAmbient_ = Location("u_matAmbient");
    matEmissive_ = Location("u_matEmissive");
    diffuseFromVertex_ = Location("u_diffuseFromVertex");
    lightCount_ = Location("u_lightCount");
    lightType_ = Location("u_lightType");
    lightDiffuse_ = Location("u_lightDiffuse");
    lightAmbient_ = Location("u_lightAmbient");
    lightPosition_ = Location("u_lightPosition");
    lightDirection_ = Location("u_lightDirection");
    lightAttenuation_ = Location("u_lightAttenuation");
    lightSpot_ = Location("u_lightSpot");
    fogMode_ = Location("u_fogMode");
    fogFunc_ = Location("u_fogFunc");
    fogParams_ = Location("u_fogParams");
    fogColour_ = Location("u_fogColour");
    fogW_ = Location("u_fogW");
    fogRange_ = Location("u_fogRange");
    flat_ = Location("u_flat");
    hasTexture_ = Location("u_hasTexture");
    ops_ = Location("u_ops");
    args_ = Location("u_args");
    alphaFunc_ = Location("u_alphaFunc");
    alphaRef_ = Location("u_alphaRef");
    gl.glUseProgram(program_);
    gl.glUniform1i(Location("u_texture"), 0);
    return true;
}

void GlFixedProgram::Destroy() {
    if (program_ != 0) gl.glDeleteProgram(program_);
    program_ = 0;
}

GLint GlFixedProgram::Location(const char* name) const { return gl.glGetUniformLocation(program_, name); }

void GlFixedProgram::Upload(const GpuDeviceState& s, uint32_t changed, const GlVertexInputs& inputs, bool textured) {
    bool inputsChanged = std::memcmp(&inputs, &inputs_, sizeof inputs) != 0;
    inputs_ = inputs;
    if ((changed & kGpuChangedViewport) != 0) {
        const GpuViewport& v = s.viewport;
        gl.glUniform4f(viewport_, static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.width),
                       static_cast<float>(v.height));
    }
    if ((changed & kGpuChangedTransform) != 0) {
        GpuMatrix worldView = Multiply(s.world, s.view);
        GpuMatrix transform = Multiply(worldView, s.projection);
        gl.glUniformMatrix4fv(transform_, 1, GL_FALSE, &transform.m[0][0]);
        gl.glUniformMatrix4fv(world_, 1, GL_FALSE, &s.world.m[0][0]);
        gl.glUniformMatrix4fv(worldView_, 1, GL_FALSE, &worldView.m[0][0]);
        float normal[9];
        NormalMatrix(s.world, normal);
        gl.glUniformMatrix3fv(normalMatrix_, 1, GL_TRUE, normal);
    }
    if ((changed & (kGpuChangedTransform | kGpuChangedVertex)) != 0 || inputsChanged) {
        // Table fog runs over eye depth under a perspective projection (w-friendly), else over z.
        bool perspective = s.projection.m[2][3] != 0.0f || s.projection.m[3][3] != 1.0f;
        gl.glUniform1i(fogW_, perspective && !inputs.screenSpace ? 1 : 0);
        gl.glUniform1i(screenSpace_, inputs.screenSpace ? 1 : 0);
    }
    if ((changed & kGpuChangedRender) != 0 || inputsChanged) {
        gl.glUniform1i(lighting_, Render(s, GpuRenderState::Lighting) != 0 ? 1 : 0);
        gl.glUniform1i(diffuseFromVertex_, Render(s, GpuRenderState::ColorVertex) != 0 && inputs.diffuse ? 1 : 0);
    }
    if ((changed & kGpuChangedRender) != 0) {
        float ambient[4];
        Colour(Render(s, GpuRenderState::Ambient), ambient);
        gl.glUniform4f(ambient_, ambient[0], ambient[1], ambient[2], ambient[3]);
        gl.glUniform1i(flat_, Render(s, GpuRenderState::ShadeMode) == 1 ? 1 : 0);
        gl.glUniform1i(alphaFunc_, Render(s, GpuRenderState::AlphaTestEnable) != 0
                                       ? static_cast<GLint>(Render(s, GpuRenderState::AlphaFunc)) : 0);
        gl.glUniform1f(alphaRef_, static_cast<float>(Render(s, GpuRenderState::AlphaRef) & 0xFF));
        uint32_t table = Render(s, GpuRenderState::FogTableMode);
        uint32_t vertex = Render(s, GpuRenderState::FogVertexMode);
        int mode = 0, func = 3;
        if (Render(s, GpuRenderState::FogEnable) != 0) {
            if (table != 0) {
                mode = 1;
                func = static_cast<int>(table);
            } else if (vertex != 0) {
                mode = 2;
                func = static_cast<int>(vertex);
            }
        }
        gl.glUniform1i(fogMode_, mode);
        gl.glUniform1i(fogFunc_, func);
        gl.glUniform3f(fogParams_, Float(Render(s, GpuRenderState::FogStart)), Float(Render(s, GpuRenderState::FogEnd)),
                       Float(Render(s, GpuRenderState::FogDensity)));
        float fog[4];
        Colour(Render(s, GpuRenderState::FogColor), fog);
        gl.glUniform4f(fogColour_, fog[0], fog[1], fog[2], fog[3]);
        gl.glUniform1i(fogRange_, Render(s, GpuRenderState::RangeFogEnable) != 0 ? 1 : 0);
    }
    if ((changed & kGpuChangedStage) != 0) {
        const uint32_t* stage = s.stage[0];
        auto op = [](uint32_t v) { return static_cast<GLint>(v); };
        gl.glUniform2i(ops_, op(stage[0]), op(stage[3]));
        gl.glUniform4i(args_, op(stage[1] & 0xF), op(stage[2] & 0xF), op(stage[4] & 0xF), op(stage[5] & 0xF));
    }
    if ((changed & kGpuChangedTexture) != 0 || textured != textured_) {
        gl.glUniform1i(hasTexture_, textured ? 1 : 0);
        textured_ = textured;
    }
    if ((changed & kGpuChangedLights) != 0) {
        const GpuMaterial& m = s.material;
        gl.glUniform4fv(matDiffuse_, 1, m.diffuse);
        gl.glUniform4fv(matAmbient_, 1, m.ambient);
        gl.glUniform4fv(matEmissive_, 1, m.emissive);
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
            float len = std::sqrt(l.direction[0] * l.direction[0] + l.direction[1] * l.direction[1] +
                                  l.direction[2] * l.direction[2]);
            for (int k = 0; k < 3; ++k) direction[count][k] = len > 0.0f ? l.direction[k] / len : 0.0f;
            attenuation[count][0] = l.attenuation0;
            attenuation[count][1] = l.attenuation1;
            attenuation[count][2] = l.attenuation2;
            attenuation[count][3] = l.falloff;
            spot[count][0] = std::cos(l.theta / 2.0f);
            spot[count][1] = std::cos(l.phi / 2.0f);
            ++count;
        }
        gl.glUniform1i(lightCount_, count);
        gl.glUniform1iv(lightType_, kGpuMaxLights, types);
        gl.glUniform4fv(lightDiffuse_, kGpuMaxLights, &diffuse[0][0]);
        gl.glUniform4fv(lightAmbient_, kGpuMaxLights, &ambient[0][0]);
        gl.glUniform4fv(lightPosition_, kGpuMaxLights, &position[0][0]);
        gl.glUniform4fv(lightDirection_, kGpuMaxLights, &direction[0][0]);
        gl.glUniform4fv(lightAttenuation_, kGpuMaxLights, &attenuation[0][0]);
        gl.glUniform2fv(lightSpot_, kGpuMaxLights, &spot[0][0]);
    }
}
