// The OpenGL backend: 4.5 core, or 3.3 core with ARB_clip_control, on the main
// window's context. Clip control puts the origin at the upper left with depth 0..1,
// so row 0 of every texture, target and read-back is the top, as the renderer
// expects; the back buffer is a texture, flipped onto the window at present.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/gpu/gpu_gl_functions.h"
#include "platform/gpu/gpu_internal.h"
#include "platform/window/window.h"

namespace {

GlFunctions gl;
char g_renderer[256] = "";
char g_version[256] = "";

bool LoadFunctions(std::string* failure) {
    const char* missing = nullptr;
#define VELMOR_GL_LOAD(name)                                                                     \
    gl.name = reinterpret_cast<decltype(gl.name)>(PlatformWindow_GetProcAddress(#name));         \
    if (gl.name == nullptr && missing == nullptr) missing = #name;
    VELMOR_GL_FUNCTIONS(VELMOR_GL_LOAD)
#undef VELMOR_GL_LOAD
    if (missing != nullptr) {
        *failure = std::string("OpenGL function missing: ") + missing;
        return false;
    }
    return true;
}

struct GlPixelFormat {
    GLenum internal;
    GLenum format;
    GLenum type;
};

bool PixelFormatOf(GpuFormat format, GlPixelFormat* out) {
    switch (format) {
        case GpuFormat::A8R8G8B8:
        case GpuFormat::X8R8G8B8: *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV}; return true;
        case GpuFormat::R5G6B5: *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; return true;
        case GpuFormat::A4R4G4B4: *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; return true;
        case GpuFormat::A8: *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE}; return true;
        default: return false;
    }
}

class GlDevice;

// A texture level, a render target, the back buffer (a texture each), or a depth
// surface (a renderbuffer). Plain surfaces live in memory only.
class GlSurface final : public GpuSurface {
public:
    GlSurface(GpuDevice* device, Kind kind, uint32_t width, uint32_t height, GpuFormat format, GpuPool pool,
              GpuTexture* texture, uint32_t level, GLuint name)
        : GpuSurface(device, kind, width, height, format, pool, texture, level), name_(name) {}
    ~GlSurface() override { Orphan(); }

    // The texture (or renderbuffer for depth) and its level.
    GLuint Name() const { return name_; }
    bool IsRenderbuffer() const { return SurfaceKind() == Kind::DepthStencil; }

    void Orphan() override {
        // A level's name belongs to its texture.
        if (name_ != 0 && Container() == nullptr && gl.glDeleteTextures != nullptr && Device() != nullptr) {
            if (IsRenderbuffer()) {
                gl.glDeleteRenderbuffers(1, &name_);
            } else {
                gl.glDeleteTextures(1, &name_);
            }
        }
        name_ = 0;
    }

    void Upload(const GpuRect& rect) {
        GlPixelFormat f;
        if (name_ == 0 || !HasPixels() || !PixelFormatOf(Format(), &f)) return;
        int32_t bpp = GpuFormat_BytesPerPixel(Format());
        gl.glBindTexture(GL_TEXTURE_2D, name_);
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(Width()));
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl.glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(Level()), rect.left, rect.top, rect.right - rect.left,
                           rect.bottom - rect.top, f.format, f.type,
                           Pixels() + static_cast<size_t>(rect.top) * Pitch() + static_cast<size_t>(rect.left) * bpp);
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    }

protected:
    void OnUnlocked(const GpuRect& rect) override { Upload(rect); }

private:
    GLuint name_;
};

class GlTexture final : public GpuTexture {
public:
    GlTexture(GpuDevice* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
              GpuPool pool)
        : GpuTexture(device, width, height, format, pool, usage) {
        GlPixelFormat f{};
        PixelFormatOf(format, &f);
        // System-memory textures are only the source of updates.
        if (pool != GpuPool::SystemMem) {
            gl.glGenTextures(1, &name_);
            gl.glBindTexture(GL_TEXTURE_2D, name_);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
            if (format == GpuFormat::X8R8G8B8) gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE);
            if (format == GpuFormat::A8) {
                gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ZERO);
                gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ZERO);
                gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ZERO);
                gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
            }
        }
        for (uint32_t i = 0; i < levels; ++i) {
            uint32_t w = std::max(1u, width >> i), h = std::max(1u, height >> i);
            if (name_ != 0) {
                gl.glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), static_cast<GLint>(f.internal),
                                static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, f.format, f.type, nullptr);
            }
            auto* level = new GlSurface(device, GpuSurface::Kind::TextureLevel, w, h, format, pool, this, i, name_);
            AddLevel(level);
            // Lockable levels start as zero bytes on both sides.
            if (level->HasPixels()) level->Upload(GpuRect{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)});
        }
    }
    ~GlTexture() override { Orphan(); }

    GLuint Name() const { return name_; }
    void Orphan() override {
        if (name_ != 0 && Device() != nullptr) gl.glDeleteTextures(1, &name_);
        name_ = 0;
    }

private:
    GLuint name_ = 0;
};

class GlVertexBuffer final : public GpuVertexBuffer {
public:
    GlVertexBuffer(GpuDevice* device, uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool)
        : GpuVertexBuffer(device, length, usage, fvf, pool) {}
};

GLenum BlendFactor(uint32_t v, bool source) {
    switch (v) {
        case 1: return GL_ZERO;
        case 2: return GL_ONE;
        case 3: return GL_SRC_COLOR;
        case 4: return GL_ONE_MINUS_SRC_COLOR;
        case 5: return GL_SRC_ALPHA;
        case 6: return GL_ONE_MINUS_SRC_ALPHA;
        case 7: return GL_DST_ALPHA;
        case 8: return GL_ONE_MINUS_DST_ALPHA;
        case 9: return GL_DST_COLOR;
        case 10: return GL_ONE_MINUS_DST_COLOR;
        case 11: return GL_SRC_ALPHA_SATURATE;
        case 12: return source ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;  // both source alpha
        case 13: return source ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;  // both inverse source alpha
        default: return GL_ONE;
    }
}

GLenum CompareFunc(uint32_t v) {
    static constexpr GLenum kFuncs[] = {GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL,
                                        GL_GEQUAL, GL_ALWAYS};
    return v >= 1 && v <= 8 ? kFuncs[v - 1] : GL_ALWAYS;
}

GLenum StencilOp(uint32_t v) {
    static constexpr GLenum kOps[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP,
                                      GL_DECR_WRAP};
    return v >= 1 && v <= 8 ? kOps[v - 1] : GL_KEEP;
}

GLenum AddressMode(uint32_t v) {
    switch (v) {
        case 2: return GL_MIRRORED_REPEAT;
        case 3: return GL_CLAMP_TO_EDGE;
        case 4: return GL_CLAMP_TO_BORDER;
        default: return GL_REPEAT;
    }
}

// The fixed-function program: positions through world x view x projection (or
// screen positions with their reciprocal w), the diffuse colour, one texture stage.
constexpr const char* kVertexSource = R"(#version 330 core
in vec4 a_position;
in vec4 a_colour;
in vec2 a_texcoord;
uniform mat4 u_transform;
uniform int u_screenSpace;
uniform vec4 u_viewport;   // x, y, width, height of the viewport in pixels
out vec4 v_colour;
out vec2 v_texcoord;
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
    // Pixel centres lie on whole coordinates: half a pixel right and down. Rows run
    // down here, so an edge through a centre is a top edge for OpenGL where it is a
    // bottom edge for the renderer's rule (top and left edges cover): down by 1/64
    // pixel less, a centre on such an edge falls outside, as the renderer expects.
    p.xy += vec2(1.0 / u_viewport.z, -(31.0 / 32.0) / u_viewport.w) * p.w;
    gl_Position = p;
    v_colour = a_colour;
    v_texcoord = a_texcoord;
}
)";

constexpr const char* kFragmentSource = R"(#version 330 core
in vec4 v_colour;
in vec2 v_texcoord;
uniform sampler2D u_texture;
uniform int u_hasTexture;
uniform ivec2 u_ops;        // colour and alpha operation of stage 0
uniform ivec4 u_args;       // colour argument 1, 2, alpha argument 1, 2
uniform int u_alphaFunc;    // 0 no test, else the compare function 1..8
uniform float u_alphaRef;
out vec4 o_colour;
vec4 Arg(int arg, vec4 tex) { return arg == 2 ? tex : v_colour; }
vec4 Op(int op, vec4 a, vec4 b) {
    if (op == 2) return a;
    if (op == 3) return b;
    if (op == 4) return a * b;
    if (op == 5) return clamp(a * b * 2.0, 0.0, 1.0);
    if (op == 7) return clamp(a + b, 0.0, 1.0);
    return v_colour;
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
    vec4 tex = u_hasTexture != 0 ? texture(u_texture, v_texcoord) : vec4(1.0);
    vec4 c = u_ops.x == 1 ? v_colour : Op(u_ops.x, Arg(u_args.x, tex), Arg(u_args.y, tex));
    vec4 a = u_ops.y == 1 ? v_colour : Op(u_ops.y, Arg(u_args.z, tex), Arg(u_args.w, tex));
    o_colour = vec4(c.rgb, a.a);
    if (u_alphaFunc != 0 && !Passes(u_alphaFunc, floor(o_colour.a * 255.0 + 0.5), u_alphaRef)) discard;
}
)";

GLuint Compile(GLenum kind, const char* source, std::string* failure) {
    GLuint shader = gl.glCreateShader(kind);
    gl.glShaderSource(shader, 1, &source, nullptr);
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

// The fixed-function program, or 0 (and why) when the driver refuses it.
GLuint BuildProgram(std::string* failure) {
    GLuint vs = Compile(GL_VERTEX_SHADER, kVertexSource, failure);
    if (vs == 0) return 0;
    GLuint fs = Compile(GL_FRAGMENT_SHADER, kFragmentSource, failure);
    if (fs == 0) {
        gl.glDeleteShader(vs);
        return 0;
    }
    GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vs);
    gl.glAttachShader(program, fs);
    gl.glBindAttribLocation(program, 0, "a_position");
    gl.glBindAttribLocation(program, 1, "a_colour");
    gl.glBindAttribLocation(program, 2, "a_texcoord");
    gl.glLinkProgram(program);
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    GLint ok = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (ok == 0) {
        *failure = "OpenGL program did not link";
        gl.glDeleteProgram(program);
        return 0;
    }
    return program;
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

class GlDevice final : public GpuDevice {
public:
    explicit GlDevice(const GpuCaps& caps) : GpuDevice(caps) {}
    ~GlDevice() override {
        ReleaseAll();
        if (program_ != 0) gl.glDeleteProgram(program_);
        if (buffer_ != 0) gl.glDeleteBuffers(1, &buffer_);
        if (vertexArray_ != 0) gl.glDeleteVertexArrays(1, &vertexArray_);
        GLuint fbos[] = {drawFbo_, readFbo_, copyFbo_};
        gl.glDeleteFramebuffers(3, fbos);
    }

    bool Init(std::string* failure) {
        gl.glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        gl.glGenFramebuffers(1, &drawFbo_);
        gl.glGenFramebuffers(1, &readFbo_);
        gl.glGenFramebuffers(1, &copyFbo_);
        gl.glGenVertexArrays(1, &vertexArray_);
        gl.glGenBuffers(1, &buffer_);
        program_ = BuildProgram(failure);
        if (program_ == 0) return false;
        uTransform_ = gl.glGetUniformLocation(program_, "u_transform");
        uScreenSpace_ = gl.glGetUniformLocation(program_, "u_screenSpace");
        uViewport_ = gl.glGetUniformLocation(program_, "u_viewport");
        uHasTexture_ = gl.glGetUniformLocation(program_, "u_hasTexture");
        uOps_ = gl.glGetUniformLocation(program_, "u_ops");
        uArgs_ = gl.glGetUniformLocation(program_, "u_args");
        uAlphaFunc_ = gl.glGetUniformLocation(program_, "u_alphaFunc");
        uAlphaRef_ = gl.glGetUniformLocation(program_, "u_alphaRef");
        gl.glUseProgram(program_);
        gl.glUniform1i(gl.glGetUniformLocation(program_, "u_texture"), 0);
        return true;
    }

    const char* Description() const override { return g_renderer; }

protected:
    GpuResult DoReset(const GpuPresentParams& params) override {
        SDL_GL_SetSwapInterval(params.presentationInterval == kGpuPresentIntervalImmediate ? 0 : 1);
        GLuint colour = 0;
        gl.glGenTextures(1, &colour);
        gl.glBindTexture(GL_TEXTURE_2D, colour);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(params.backBufferWidth),
                        static_cast<GLsizei>(params.backBufferHeight), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        nullptr);
        backBuffer_ = new GlSurface(this, GpuSurface::Kind::BackBuffer, params.backBufferWidth,
                                    params.backBufferHeight, params.backBufferFormat, GpuPool::Default, nullptr, 0,
                                    colour);
        if (params.enableAutoDepthStencil) autoDepth_ = NewSurfaceOf(GpuSurface::Kind::DepthStencil,
            params.backBufferWidth, params.backBufferHeight, params.autoDepthStencilFormat, GpuPool::Default);
        boundSerials_[0] = ~0u;  // attachments are made again
        return gl.glGetError() == GL_NO_ERROR ? GpuResult::Ok : GpuResult::OutOfMemory;
    }

    GpuResult DoPresent() override {
        int width = 0, height = 0;
        PlatformWindow_GetClientSize(&width, &height);
        if (width <= 0 || height <= 0) return GpuResult::Ok;  // minimised: nothing to show
        AttachColour(readFbo_, GL_READ_FRAMEBUFFER, static_cast<GlSurface*>(backBuffer_));
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        gl.glDisable(GL_SCISSOR_TEST);
        auto w = static_cast<GLint>(backBuffer_->Width()), h = static_cast<GLint>(backBuffer_->Height());
        // Row 0 of the back buffer is the top; the window's row 0 is its bottom.
        bool same = w == width && h == height;
        gl.glBlitFramebuffer(0, 0, w, h, 0, height, width, 0, GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
        PlatformWindow_SwapBuffers();
        boundSerials_[0] = ~0u;
        return GpuResult::Ok;
    }

    void DoClear(const GpuRect& area, uint32_t flags, uint32_t argb, float z, uint32_t stencil) override {
        BindTargets();
        gl.glEnable(GL_SCISSOR_TEST);
        gl.glScissor(area.left, area.top, area.right - area.left, area.bottom - area.top);
        GLbitfield mask = 0;
        if ((flags & kGpuClearTarget) != 0) {
            gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            gl.glClearColor(static_cast<float>((argb >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((argb >> 8) & 0xFF) / 255.0f, static_cast<float>(argb & 0xFF) / 255.0f,
                            static_cast<float>(argb >> 24) / 255.0f);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if ((flags & kGpuClearZBuffer) != 0) {
            gl.glDepthMask(GL_TRUE);
            gl.glClearDepth(std::clamp(static_cast<double>(z), 0.0, 1.0));
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if ((flags & kGpuClearStencil) != 0 && state_.depthStencil->Format() == GpuFormat::D24S8) {
            gl.glStencilMask(0xFF);
            gl.glClearStencil(static_cast<GLint>(stencil & 0xFF));
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        if (mask != 0) gl.glClear(mask);
        gl.glDisable(GL_SCISSOR_TEST);
    }

    GpuTexture* NewTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
                           GpuPool pool) override {
        GlPixelFormat f;
        if (!PixelFormatOf(format, &f)) return nullptr;
        auto* texture = new GlTexture(this, width, height, levels, usage, format, pool);
        if (gl.glGetError() != GL_NO_ERROR) {
            texture->Release();
            return nullptr;
        }
        return texture;
    }

    GpuSurface* NewSurface(GpuSurface::Kind kind, uint32_t width, uint32_t height, GpuFormat format,
                           GpuPool pool) override {
        return NewSurfaceOf(kind, width, height, format, pool);
    }

    GpuVertexBuffer* NewVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool) override {
        return new GlVertexBuffer(this, length, usage, fvf, pool);
    }

    void DoStretchRect(GpuSurface* source, const GpuRect& from, GpuSurface* dest, const GpuRect& to,
                       GpuFilter filter) override {
        AttachColour(readFbo_, GL_READ_FRAMEBUFFER, static_cast<GlSurface*>(source));
        AttachColour(copyFbo_, GL_DRAW_FRAMEBUFFER, static_cast<GlSurface*>(dest));
        gl.glDisable(GL_SCISSOR_TEST);
        gl.glBlitFramebuffer(from.left, from.top, from.right, from.bottom, to.left, to.top, to.right, to.bottom,
                             GL_COLOR_BUFFER_BIT, filter == GpuFilter::Linear ? GL_LINEAR : GL_NEAREST);
        boundSerials_[0] = ~0u;
    }

    void DoReadPixels(GpuSurface* target, GpuSurface* dest) override {
        AttachColour(readFbo_, GL_READ_FRAMEBUFFER, static_cast<GlSurface*>(target));
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl.glReadPixels(0, 0, static_cast<GLsizei>(target->Width()), static_cast<GLsizei>(target->Height()), GL_BGRA,
                        GL_UNSIGNED_INT_8_8_8_8_REV, dest->Pixels());
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        boundSerials_[0] = ~0u;
    }

    void DoUpdateTexture(GpuTexture* dest) override {
        for (uint32_t i = 0; i < dest->LevelCount(); ++i) {
            auto* level = static_cast<GlSurface*>(dest->Level(i));
            level->Upload(GpuRect{0, 0, static_cast<int32_t>(level->Width()), static_cast<int32_t>(level->Height())});
        }
    }

    void DoDraw(GpuPrimitive type, uint32_t count, const uint8_t* vertices, uint32_t stride) override {
        BindTargets();
        ApplyStates();
        gl.glBindVertexArray(vertexArray_);
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        gl.glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(count) * stride, vertices, GL_STREAM_DRAW);
        SetUpAttributes(stride);
        static constexpr GLenum kModes[] = {GL_POINTS, GL_LINES, GL_LINE_STRIP, GL_TRIANGLES, GL_TRIANGLE_STRIP,
                                            GL_TRIANGLE_FAN};
        uint32_t t = static_cast<uint32_t>(type);
        gl.glDrawArrays(t >= 1 && t <= 6 ? kModes[t - 1] : GL_POINTS, 0, static_cast<GLsizei>(count));
    }

private:
    GlSurface* NewSurfaceOf(GpuSurface::Kind kind, uint32_t width, uint32_t height, GpuFormat format, GpuPool pool) {
        GLuint name = 0;
        if (kind == GpuSurface::Kind::DepthStencil) {
            gl.glGenRenderbuffers(1, &name);
            gl.glBindRenderbuffer(GL_RENDERBUFFER, name);
            gl.glRenderbufferStorage(GL_RENDERBUFFER,
                                     format == GpuFormat::D16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH24_STENCIL8,
                                     static_cast<GLsizei>(width), static_cast<GLsizei>(height));
        } else if (kind != GpuSurface::Kind::Plain) {
            gl.glGenTextures(1, &name);
            gl.glBindTexture(GL_TEXTURE_2D, name);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                            GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        }
        return new GlSurface(this, kind, width, height, format, pool, nullptr, 0, name);
    }

    static void AttachColour(GLuint fbo, GLenum target, GlSurface* surface) {
        gl.glBindFramebuffer(target, fbo);
        gl.glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, surface->Name(),
                                  static_cast<GLint>(surface->Level()));
        for (GLenum i = 1; i < kGpuMaxRenderTargets; ++i)
            gl.glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D, 0, 0);
        gl.glFramebufferRenderbuffer(target, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        if (target == GL_READ_FRAMEBUFFER) {
            gl.glReadBuffer(GL_COLOR_ATTACHMENT0);
        } else {
            GLenum buffer = GL_COLOR_ATTACHMENT0;
            gl.glDrawBuffers(1, &buffer);
        }
    }

    // The current targets on the drawing framebuffer, attached again only when they changed.
    void BindTargets() {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
        uint32_t serials[kGpuMaxRenderTargets + 1];
        for (uint32_t i = 0; i < kGpuMaxRenderTargets; ++i)
            serials[i] = state_.targets[i] != nullptr ? state_.targets[i]->Serial() : 0;
        serials[kGpuMaxRenderTargets] = state_.depthStencil != nullptr ? state_.depthStencil->Serial() : 0;
        if (std::memcmp(serials, boundSerials_, sizeof serials) == 0) return;
        std::memcpy(boundSerials_, serials, sizeof serials);
        GLenum buffers[kGpuMaxRenderTargets];
        for (uint32_t i = 0; i < kGpuMaxRenderTargets; ++i) {
            auto* target = static_cast<GlSurface*>(state_.targets[i]);
            gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D,
                                      target != nullptr ? target->Name() : 0,
                                      target != nullptr ? static_cast<GLint>(target->Level()) : 0);
            buffers[i] = target != nullptr ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        }
        gl.glDrawBuffers(kGpuMaxRenderTargets, buffers);
        auto* depth = static_cast<GlSurface*>(state_.depthStencil);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        if (depth != nullptr) {
            gl.glFramebufferRenderbuffer(
                GL_FRAMEBUFFER, depth->Format() == GpuFormat::D16 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT,
                GL_RENDERBUFFER, depth->Name());
        }
    }

    uint32_t Render(GpuRenderState s) const { return state_.render[static_cast<uint32_t>(s)]; }

    void ApplyStates() {
        const GpuViewport& v = state_.viewport;
        gl.glViewport(static_cast<GLint>(v.x), static_cast<GLint>(v.y), static_cast<GLsizei>(v.width),
                      static_cast<GLsizei>(v.height));
        gl.glDepthRange(v.minZ, v.maxZ);
        gl.glDisable(GL_SCISSOR_TEST);
        uint32_t mask = Render(GpuRenderState::ColorWriteEnable);
        gl.glColorMask((mask & 1) != 0, (mask & 2) != 0, (mask & 4) != 0, (mask & 8) != 0);
        bool depth = state_.depthStencil != nullptr;
        if (depth && Render(GpuRenderState::ZEnable) != 0) {
            gl.glEnable(GL_DEPTH_TEST);
            gl.glDepthFunc(CompareFunc(Render(GpuRenderState::ZFunc)));
        } else {
            gl.glDisable(GL_DEPTH_TEST);
        }
        gl.glDepthMask(depth && Render(GpuRenderState::ZWriteEnable) != 0);
        if (Render(GpuRenderState::AlphaBlendEnable) != 0) {
            gl.glEnable(GL_BLEND);
            gl.glBlendFunc(BlendFactor(Render(GpuRenderState::SrcBlend), true),
                           BlendFactor(Render(GpuRenderState::DestBlend), false));
            static constexpr GLenum kOps[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
            uint32_t op = Render(GpuRenderState::BlendOp);
            gl.glBlendEquation(op >= 1 && op <= 5 ? kOps[op - 1] : GL_FUNC_ADD);
        } else {
            gl.glDisable(GL_BLEND);
        }
        // Faces are told apart as they look on the target (row 0 at the top).
        uint32_t cull = Render(GpuRenderState::CullMode);
        if (cull == 2 || cull == 3) {
            gl.glEnable(GL_CULL_FACE);
            gl.glFrontFace(cull == 2 ? GL_CCW : GL_CW);
            gl.glCullFace(GL_BACK);
        } else {
            gl.glDisable(GL_CULL_FACE);
        }
        uint32_t fill = Render(GpuRenderState::FillMode);
        gl.glPolygonMode(GL_FRONT_AND_BACK, fill == 1 ? GL_POINT : fill == 2 ? GL_LINE : GL_FILL);
        if (depth && Render(GpuRenderState::StencilEnable) != 0) {
            gl.glEnable(GL_STENCIL_TEST);
            gl.glStencilFunc(CompareFunc(Render(GpuRenderState::StencilFunc)),
                             static_cast<GLint>(Render(GpuRenderState::StencilRef)), Render(GpuRenderState::StencilMask));
            gl.glStencilOp(StencilOp(Render(GpuRenderState::StencilFail)), StencilOp(Render(GpuRenderState::StencilZFail)),
                           StencilOp(Render(GpuRenderState::StencilPass)));
            gl.glStencilMask(Render(GpuRenderState::StencilWriteMask));
        } else {
            gl.glDisable(GL_STENCIL_TEST);
        }

        gl.glUseProgram(program_);
        GpuMatrix transform = Multiply(Multiply(state_.world, state_.view), state_.projection);
        gl.glUniformMatrix4fv(uTransform_, 1, GL_FALSE, &transform.m[0][0]);
        gl.glUniform4f(uViewport_, static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.width),
                       static_cast<float>(v.height));
        const uint32_t* stage = state_.stage[0];
        gl.glUniform2i(uOps_, static_cast<GLint>(stage[0]), static_cast<GLint>(stage[3]));
        gl.glUniform4i(uArgs_, static_cast<GLint>(stage[1]), static_cast<GLint>(stage[2]), static_cast<GLint>(stage[4]),
                       static_cast<GLint>(stage[5]));
        gl.glUniform1i(uAlphaFunc_, Render(GpuRenderState::AlphaTestEnable) != 0
                                        ? static_cast<GLint>(Render(GpuRenderState::AlphaFunc)) : 0);
        gl.glUniform1f(uAlphaRef_, static_cast<float>(Render(GpuRenderState::AlphaRef) & 0xFF));
        auto* texture = static_cast<GlTexture*>(state_.textures[0]);
        gl.glUniform1i(uHasTexture_, texture != nullptr && texture->Name() != 0 ? 1 : 0);
        gl.glActiveTexture(GL_TEXTURE0);
        gl.glBindTexture(GL_TEXTURE_2D, texture != nullptr ? texture->Name() : 0);
        if (texture != nullptr && texture->Name() != 0) {
            const uint32_t* sampler = state_.sampler[0];
            auto filter = [](uint32_t f) { return f >= 2 ? GL_LINEAR : GL_NEAREST; };
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter(sampler[3]));
            GLint min = filter(sampler[4]);
            if (texture->LevelCount() > 1 && sampler[5] != 0)
                min = sampler[5] >= 2 ? (min == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR)
                                      : (min == GL_LINEAR ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(sampler[0])));
            gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(sampler[1])));
        }
    }

    void SetUpAttributes(uint32_t stride) {
        uint32_t fvf = state_.fvf;
        uint32_t offset = 0;
        bool screen = (fvf & kGpuFvfPositionMask) == kGpuFvfXyzRhw;
        gl.glUniform1i(uScreenSpace_, screen ? 1 : 0);
        gl.glEnableVertexAttribArray(0);
        gl.glVertexAttribPointer(0, screen ? 4 : 3, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride), nullptr);
        offset += screen ? 16 : 12;
        if ((fvf & kGpuFvfNormal) != 0) offset += 12;
        if ((fvf & kGpuFvfDiffuse) != 0) {
            gl.glEnableVertexAttribArray(1);
            gl.glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, static_cast<GLsizei>(stride),
                                     reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
            offset += 4;
        } else {
            gl.glDisableVertexAttribArray(1);
            gl.glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
        }
        if ((fvf & kGpuFvfSpecular) != 0) offset += 4;
        if ((fvf & kGpuFvfTexCountMask) != 0) {
            gl.glEnableVertexAttribArray(2);
            gl.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, static_cast<GLsizei>(stride),
                                     reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
        } else {
            gl.glDisableVertexAttribArray(2);
            gl.glVertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 1.0f);
        }
    }

    GLuint drawFbo_ = 0;
    GLuint readFbo_ = 0;
    GLuint copyFbo_ = 0;
    GLuint vertexArray_ = 0;
    GLuint buffer_ = 0;
    GLuint program_ = 0;
    GLint uTransform_ = -1, uScreenSpace_ = -1, uViewport_ = -1, uHasTexture_ = -1, uOps_ = -1, uArgs_ = -1,
          uAlphaFunc_ = -1, uAlphaRef_ = -1;
    uint32_t boundSerials_[kGpuMaxRenderTargets + 1] = {~0u};
};

class GlSystem final : public GpuDisplaySystem {
public:
    const char* Name() const override { return "OpenGL"; }

protected:
    GpuDevice* NewDevice(const GpuCaps& caps, std::string* failure) override {
        auto* device = new GlDevice(caps);
        if (device->Init(failure)) return device;
        device->Release();
        return nullptr;
    }
    GpuCaps BaseCaps() override {
        GpuCaps caps;
        GLint size = 0, buffers = 0;
        gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        gl.glGetIntegerv(GL_MAX_DRAW_BUFFERS, &buffers);
        caps.maxTextureWidth = caps.maxTextureHeight = static_cast<uint32_t>(std::max(size, 64));
        caps.numSimultaneousRTs = static_cast<uint32_t>(std::clamp(buffers, 1, 4));
        caps.vertexShaderVersion = 0xFFFE0300u;
        caps.pixelShaderVersion = 0xFFFF0300u;
        caps.rasterCaps = kGpuRasterCapsFogTable | kGpuRasterCapsFogVertex;
        caps.maxStreams = 16;
        return caps;
    }
    const char* DriverName() override { return g_version; }
    const char* AdapterDescription() override { return g_renderer; }
};

}  // namespace

GpuSystem* Gpu_CreateOpenGLSystem(std::string* failure) {
    std::string reason;
    if (!PlatformWindow_Exists()) {
        reason = "no window for OpenGL";
    } else if (!PlatformWindow_CreateContext(false) || PlatformWindow_GetProcAddress("glGetString") == nullptr) {
        reason = PlatformWindow_LastError()[0] != '\0' ? PlatformWindow_LastError() : "no OpenGL context";
    } else if (LoadFunctions(&reason)) {
        GLint major = 0, minor = 0;
        gl.glGetIntegerv(GL_MAJOR_VERSION, &major);
        gl.glGetIntegerv(GL_MINOR_VERSION, &minor);
        const char* renderer = reinterpret_cast<const char*>(gl.glGetString(GL_RENDERER));
        const char* version = reinterpret_cast<const char*>(gl.glGetString(GL_VERSION));
        std::snprintf(g_renderer, sizeof g_renderer, "%s", renderer != nullptr ? renderer : "OpenGL");
        std::snprintf(g_version, sizeof g_version, "OpenGL %s", version != nullptr ? version : "");
        if (major * 10 + minor < 33) reason = "OpenGL " + std::to_string(major) + "." + std::to_string(minor) +
                                              " is older than 3.3";
    }
    // glClipControl resolves as a name on any driver; it is usable from 4.5 or with
    // the extension (LoadFunctions fails when the name does not resolve at all).
    if (reason.empty()) {
        GLint major = 0, minor = 0;
        gl.glGetIntegerv(GL_MAJOR_VERSION, &major);
        gl.glGetIntegerv(GL_MINOR_VERSION, &minor);
        bool clipControl = major * 10 + minor >= 45;
        GLint extensions = 0;
        gl.glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
        for (GLint i = 0; i < extensions && !clipControl; ++i) {
            const char* name = reinterpret_cast<const char*>(gl.glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            clipControl = name != nullptr && std::strcmp(name, "GL_ARB_clip_control") == 0;
        }
        if (!clipControl) reason = "OpenGL without clip control (4.5 or ARB_clip_control)";
    }
    // A driver that refuses the device's program is no OpenGL device either.
    if (reason.empty()) {
        GLuint program = BuildProgram(&reason);
        if (program != 0) gl.glDeleteProgram(program);
    }
    if (!reason.empty()) {
        if (failure != nullptr) *failure = reason;
        return nullptr;
    }
    return new GlSystem();
}
