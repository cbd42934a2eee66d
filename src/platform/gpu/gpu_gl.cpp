// The OpenGL backend: 4.5 core, or 3.3 core with ARB_clip_control, on the main
// window's context. Clip control puts the origin at the upper left with depth 0..1,
// so row 0 of every texture, target and read-back is the top, as the renderer
// expects.
//
// The back buffer's pixels live in one of two places, chosen at its first use in a
// frame: the window's own framebuffer (with the window's depth and stencil buffers
// as the auto depth surface), drawn straight into and shown by the swap, when the
// back buffer has the window's size; else its texture, copied onto the window at
// present (flipped, and stretched to the window's size). In the window the rows run
// up: draws there take the lower-left clip origin, so that the picture comes out as
// on a texture, with the viewport, clear rectangles, copies and reads flipped. What
// the window cannot hold moves the pixels to the texture for the rest of the frame,
// and keeps the next frame there: the back buffer drawn together with other targets
// or with a depth surface of its own, the auto depth surface drawn with a texture
// target, and a shader program that sees which way rows run drawing the back buffer.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/gpu/gpu_gl_functions.h"
#include "platform/gpu/gpu_gl_program.h"
#include "platform/gpu/gpu_gl_shader.h"
#include "platform/gpu/gpu_gl_states.h"
#include "platform/gpu/gpu_gl_system.h"
#include "platform/gpu/gpu_gl_vertex_buffer.h"
#include "platform/gpu/gpu_internal.h"
#include "platform/window/window.h"

namespace {

// Textures are bound for editing on a unit that draws never use, so uploads leave
// the drawing bindings of the stages' units alone.
constexpr GLenum kEditUnit = GL_TEXTURE15;

void BindForEdit(GLuint texture) {
    gl.glActiveTexture(kEditUnit);
    gl.glBindTexture(GL_TEXTURE_2D, texture);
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

    // A depth-stencil surface's clear of all of it that no draw has needed yet: the
    // kGpuClearZBuffer and kGpuClearStencil bits owed, with their values.
    uint32_t owedClear = 0;
    float owedZ = 1.0f;
    uint32_t owedStencil = 0;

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

    void Upload(GpuRect rect) {
        GlPixelFormat f;
        if (name_ == 0 || !HasPixels() || !PixelFormatOf(Format(), &f)) return;
        if (Format() == GpuFormat::DXT5) {
            // Compressed levels take whole 4 x 4 blocks (or up to the level's edge).
            rect.left &= ~3;
            rect.top &= ~3;
            rect.right = std::min(static_cast<int32_t>(Width()), (rect.right + 3) & ~3);
            rect.bottom = std::min(static_cast<int32_t>(Height()), (rect.bottom + 3) & ~3);
        }
        int32_t bpp = GpuFormat_BytesPerPixel(Format());
        BindForEdit(name_);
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
            BindForEdit(name_);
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

class GlDevice final : public GpuDevice {
public:
    explicit GlDevice(const GpuCaps& caps) : GpuDevice(caps) {}
    ~GlDevice() override {
        ReleaseAll();
        program_.Destroy();
        if (stream_ != 0) gl.glDeleteBuffers(1, &stream_);
        if (samplers_[0] != 0) gl.glDeleteSamplers(kGpuStages, samplers_);
        if (vertexArray_ != 0) gl.glDeleteVertexArrays(1, &vertexArray_);
        GLuint fbos[] = {drawFbo_, readFbo_, copyFbo_, depthFbo_};
        gl.glDeleteFramebuffers(4, fbos);
    }

    void AdoptProgram(GlFixedProgram& program) { program_.Adopt(program); }

    bool Init(std::string* failure) {
        gl.glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        // Flat shading takes the first vertex's colour, as Direct3D does.
        gl.glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        gl.glGenFramebuffers(1, &drawFbo_);
        gl.glGenFramebuffers(1, &readFbo_);
        gl.glGenFramebuffers(1, &copyFbo_);
        gl.glGenFramebuffers(1, &depthFbo_);
        // The depth framebuffer never has a colour attachment to draw into or read.
        gl.glBindFramebuffer(GL_FRAMEBUFFER, depthFbo_);
        const GLenum none = GL_NONE;
        gl.glDrawBuffers(1, &none);
        gl.glReadBuffer(GL_NONE);
        gl.glGenVertexArrays(1, &vertexArray_);
        gl.glBindVertexArray(vertexArray_);
        gl.glGenBuffers(1, &stream_);
        gl.glBindBuffer(GL_ARRAY_BUFFER, stream_);
        gl.glBufferData(GL_ARRAY_BUFFER, kStreamBytes, nullptr, GL_STREAM_DRAW);
        streamSize_ = kStreamBytes;
        gl.glGenSamplers(kGpuStages, samplers_);
        for (uint32_t i = 0; i < kGpuStages; ++i) gl.glBindSampler(i, samplers_[i]);
        windowFramebuffer_ = WindowFramebufferUsable(&windowDepth_);
        return program_.Build(failure);
    }

    const char* Description() const override { return GlSystem_Renderer(); }

protected:
    GpuResult DoReset(const GpuPresentParams& params) override {
        SDL_GL_SetSwapInterval(params.presentationInterval == kGpuPresentIntervalImmediate ? 0 : 1);
        GLuint colour = 0;
        gl.glGenTextures(1, &colour);
        BindForEdit(colour);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(params.backBufferWidth),
                        static_cast<GLsizei>(params.backBufferHeight), 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        nullptr);
        backBuffer_ = new GlSurface(this, GpuSurface::Kind::BackBuffer, params.backBufferWidth, params.backBufferHeight,
                                    params.backBufferFormat, GpuPool::Default, nullptr, 0, colour);
        if (params.enableAutoDepthStencil)
            autoDepth_ = NewSurfaceOf(GpuSurface::Kind::DepthStencil, params.backBufferWidth, params.backBufferHeight,
                                      params.autoDepthStencilFormat, GpuPool::Default);
        boundSerials_[0] = ~0u;  // attachments are made again
        // The new back buffer's place is chosen at its first use, with nothing to move.
        inWindow_ = false;
        placed_ = false;
        freshBackBuffer_ = true;
        needsTexture_ = keepTexture_ = false;
        return gl.glGetError() == GL_NO_ERROR ? GpuResult::Ok : GpuResult::OutOfMemory;
    }

    GpuResult DoPresent() override {
        int width = 0, height = 0;
        PlatformWindow_GetDrawableSize(&width, &height);
        if (width <= 0 || height <= 0) return GpuResult::Ok;  // minimised: nothing to show
        PlaceBackBuffer();
        if (!inWindow_) {
            AttachColour(readFbo_, GL_READ_FRAMEBUFFER, static_cast<GlSurface*>(backBuffer_));
            gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            gl.glDisable(GL_SCISSOR_TEST);
            auto w = static_cast<GLint>(backBuffer_->Width()), h = static_cast<GLint>(backBuffer_->Height());
            // Row 0 of the back buffer is the top; the window's row 0 is its bottom.
            bool same = w == width && h == height;
            gl.glBlitFramebuffer(0, 0, w, h, 0, height, width, 0, GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
        }
        PlatformWindow_SwapBuffers();
        boundSerials_[0] = ~0u;
        // The next frame's place is chosen again (the window may have changed): in the
        // texture after a frame that needed it there, so that a game doing so every
        // frame pays one copy a frame, not three.
        placed_ = false;
        keepTexture_ = needsTexture_;
        needsTexture_ = false;
        return GpuResult::Ok;
    }

    void DoClear(const GpuRect& area, uint32_t flags, uint32_t argb, float z, uint32_t stencil) override {
        BindTargets();
        auto* depth = static_cast<GlSurface*>(state_.depthStencil);
        if (depth != nullptr && depth->Format() != GpuFormat::D24S8) flags &= ~kGpuClearStencil;
        const uint32_t depthFlags = flags & (kGpuClearZBuffer | kGpuClearStencil);
        if (depthFlags != 0) {
            // A clear of the whole depth-stencil surface waits until a draw tests or
            // writes it (a 2D frame never does); a clear of part of it first pays
            // what is owed.
            if (area.left <= 0 && area.top <= 0 && area.right >= static_cast<int32_t>(depth->Width()) &&
                area.bottom >= static_cast<int32_t>(depth->Height())) {
                depth->owedClear |= depthFlags;
                if ((depthFlags & kGpuClearZBuffer) != 0) depth->owedZ = z;
                if ((depthFlags & kGpuClearStencil) != 0) depth->owedStencil = stencil;
                flags &= ~depthFlags;
                if (flags == 0) return;
            } else {
                PayOwedClear(depth);
            }
        }
        // A clear of the whole of every attachment goes without a scissor: a software
        // rasteriser then fills its tiles as it starts them instead of drawing a quad
        // over them.
        if (CoversAttachments(area)) {
            gl.glDisable(GL_SCISSOR_TEST);
        } else {
            gl.glEnable(GL_SCISSOR_TEST);
            gl.glScissor(area.left, WindowRow(area.top, area.bottom), area.right - area.left, area.bottom - area.top);
        }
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
        if ((flags & kGpuClearStencil) != 0) {
            gl.glStencilMask(0xFF);
            gl.glClearStencil(static_cast<GLint>(stencil & 0xFF));
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        if (mask != 0) gl.glClear(mask);
        gl.glDisable(GL_SCISSOR_TEST);
        lost_ |= kGpuChangedRender;  // the write masks
    }

    GpuTexture* NewTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
                           GpuPool pool) override {
        GlPixelFormat f;
        if (!PixelFormatOf(format, &f)) return nullptr;
        GlTexture* texture = nullptr;
        try {
            texture = new GlTexture(this, width, height, levels, usage, format, pool);
        } catch (const std::bad_alloc&) {
            // Only where the caller made a failed allocation non-fatal: no texture.
            return nullptr;
        }
        if (gl.glGetError() != GL_NO_ERROR) {
            texture->Release();
            return nullptr;
        }
        return texture;
    }

    GpuSurface* NewSurface(GpuSurface::Kind kind, uint32_t width, uint32_t height, GpuFormat format,
                           GpuPool pool) override {
        GlSurface* surface = nullptr;
        try {
            surface = NewSurfaceOf(kind, width, height, format, pool);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        // The driver may have no memory for it (GL_OUT_OF_MEMORY): no surface then.
        if (gl.glGetError() != GL_NO_ERROR) {
            surface->Release();
            return nullptr;
        }
        return surface;
    }

    GpuVertexBuffer* NewVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool) override {
        return new GlVertexBuffer(this, length, usage, fvf, pool);
    }

    GpuShaderProgram* NewShaderProgram(const char* vertexSource, const char* fragmentSource,
                                       GpuShaderStage* failedStage, std::string* error) override {
        GpuShaderProgram* program = GlShader_Create(this, vertexSource, fragmentSource, failedStage, error);
        // Making a program leaves it in use: whichever program draws next is bound again.
        program_.Unuse();
        usedShader_ = nullptr;
        return program;
    }

    // A rectangle of the back buffer in the window is flipped: the copy turns it over.
    void DoStretchRect(GpuSurface* source, const GpuRect& from, GpuSurface* dest, const GpuRect& to,
                       GpuFilter filter) override {
        const bool fromWindow = InWindow(source), toWindow = InWindow(dest);
        if (fromWindow) {
            gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        } else {
            AttachColour(readFbo_, GL_READ_FRAMEBUFFER, static_cast<GlSurface*>(source));
        }
        if (toWindow) {
            gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        } else {
            AttachColour(copyFbo_, GL_DRAW_FRAMEBUFFER, static_cast<GlSurface*>(dest));
        }
        gl.glDisable(GL_SCISSOR_TEST);
        const int32_t h = static_cast<int32_t>(backBuffer_->Height());
        gl.glBlitFramebuffer(from.left, fromWindow ? h - from.top : from.top, from.right,
                             fromWindow ? h - from.bottom : from.bottom, to.left, toWindow ? h - to.top : to.top,
                             to.right, toWindow ? h - to.bottom : to.bottom, GL_COLOR_BUFFER_BIT,
                             filter == GpuFilter::Linear ? GL_LINEAR : GL_NEAREST);
        boundSerials_[0] = ~0u;
    }

    void DoReadPixels(GpuSurface* target, GpuSurface* dest) override {
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        ReadRows(target, GpuRect{0, 0, static_cast<int32_t>(target->Width()), static_cast<int32_t>(target->Height())},
                 dest->Pixels(), target->Width() * 4);
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    }

    // One read into the caller's memory: the driver steps the rows by the pitch.
    void DoReadRect(GpuSurface* target, const GpuRect& rect, uint8_t* out, uint32_t pitch) override {
        const auto width = static_cast<GLsizei>(rect.right - rect.left);
        const bool packed = pitch == static_cast<uint32_t>(width) * 4;
        if (!packed) gl.glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(pitch / 4));
        ReadRows(target, rect, out, pitch);
        if (!packed) gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }

    void DoUpdateTexture(GpuTexture* dest) override {
        for (uint32_t i = 0; i < dest->LevelCount(); ++i) {
            auto* level = static_cast<GlSurface*>(dest->Level(i));
            level->Upload(GpuRect{0, 0, static_cast<int32_t>(level->Width()), static_cast<int32_t>(level->Height())});
        }
    }

    // Drawn from memory: the bytes go into the stream buffer after the last ones;
    // when it is full it is orphaned and filled from the start again.
    void DoDraw(GpuPrimitive type, uint32_t count, const uint8_t* vertices, uint32_t stride) override {
        uint32_t bytes = count * stride;
        gl.glBindBuffer(GL_ARRAY_BUFFER, stream_);
        if (streamUsed_ + bytes > streamSize_) {
            streamSize_ = std::max(streamSize_, bytes);
            gl.glBufferData(GL_ARRAY_BUFFER, streamSize_, nullptr, GL_STREAM_DRAW);
            streamUsed_ = 0;
        }
        GlBuffers_WriteUnsynchronized(stream_, streamUsed_, bytes, vertices);
        uint32_t offset = streamUsed_;
        streamUsed_ += (bytes + 63u) & ~63u;
        Submit(type, count, stream_, offset, stride);
    }

    void DoDrawBuffer(GpuPrimitive type, uint32_t count, GpuVertexBuffer* buffer, uint32_t offset,
                      uint32_t stride) override {
        auto* vb = static_cast<GlVertexBuffer*>(buffer);
        vb->Sync(offset, offset + count * stride);
        Submit(type, count, vb->Name(), offset, stride);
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
            BindForEdit(name);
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

    // Whether the window's framebuffer can hold the back buffer: draws go to a back
    // buffer (the swap shows it; an offscreen surface has only that one), of one
    // sample and eight bits of red, green, blue and alpha; *depth: and the auto
    // depth surface, with 24 bits of depth and 8 of stencil.
    static bool WindowFramebufferUsable(bool* depth) {
        gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        auto bits = [](GLenum attachment, GLenum size) {
            GLint type = GL_NONE, value = 0;
            gl.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                                     &type);
            if (type != GL_NONE) gl.glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, size, &value);
            return value;
        };
        GLint drawBuffer = GL_NONE, samples = 0;
        gl.glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
        gl.glGetIntegerv(GL_SAMPLE_BUFFERS, &samples);
        const bool colour = (drawBuffer == GL_BACK || drawBuffer == GL_BACK_LEFT) && samples == 0 &&
                            bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE) == 8 &&
                            bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE) == 8 &&
                            bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE) == 8 &&
                            bits(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE) == 8;
        *depth = bits(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE) == 24 &&
                 bits(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE) == 8;
        while (gl.glGetError() != GL_NO_ERROR) {
        }
        return colour;
    }

    // Chooses, once a frame at the back buffer's first use, where its pixels are:
    // the window when it has the back buffer's size and holds the auto depth
    // surface too (and the last frame did not need the texture), else the texture.
    // A change of place moves the pixels.
    void PlaceBackBuffer() {
        if (placed_ || backBuffer_ == nullptr) return;
        placed_ = true;
        int width = 0, height = 0;
        PlatformWindow_GetDrawableSize(&width, &height);
        const bool fits = windowFramebuffer_ && static_cast<uint32_t>(width) == backBuffer_->Width() &&
                          static_cast<uint32_t>(height) == backBuffer_->Height() &&
                          (autoDepth_ == nullptr || (windowDepth_ && autoDepth_->Format() == GpuFormat::D24S8)) &&
                          !keepTexture_;
        if (fits != inWindow_ && !freshBackBuffer_) MoveBackBuffer(fits);
        inWindow_ = fits;
        freshBackBuffer_ = false;
    }

    // Moves the back buffer's pixels between the window and the texture, turned
    // over, and the auto depth surface's with them unless a clear of all of it is
    // owed (the clear then reaches wherever its pixels are).
    void MoveBackBuffer(bool toWindow) {
        const auto w = static_cast<GLint>(backBuffer_->Width()), h = static_cast<GLint>(backBuffer_->Height());
        gl.glDisable(GL_SCISSOR_TEST);
        if (toWindow) {
            AttachColour(readFbo_, GL_READ_FRAMEBUFFER, static_cast<GlSurface*>(backBuffer_));
            gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        } else {
            gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            AttachColour(copyFbo_, GL_DRAW_FRAMEBUFFER, static_cast<GlSurface*>(backBuffer_));
        }
        gl.glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        auto* depth = static_cast<GlSurface*>(autoDepth_);
        if (depth != nullptr && depth->owedClear != (kGpuClearZBuffer | kGpuClearStencil)) {
            AttachDepth(toWindow ? GL_READ_FRAMEBUFFER : GL_DRAW_FRAMEBUFFER, depthFbo_, depth);
            gl.glBindFramebuffer(toWindow ? GL_DRAW_FRAMEBUFFER : GL_READ_FRAMEBUFFER, 0);
            gl.glBlitFramebuffer(0, 0, w, h, 0, h, w, 0, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, GL_NEAREST);
        }
        inWindow_ = toWindow;
        boundSerials_[0] = ~0u;
    }

    // Whether `surface` is the back buffer with its pixels in the window.
    bool InWindow(const GpuSurface* surface) {
        if (surface != backBuffer_) return false;
        PlaceBackBuffer();
        return inWindow_;
    }

    // The first row of the rows `top`..`bottom` of the drawing targets as OpenGL
    // counts them on the drawing framebuffer (from the bottom in the window).
    int32_t WindowRow(int32_t top, int32_t bottom) const {
        return drawingWindow_ ? static_cast<int32_t>(backBuffer_->Height()) - bottom : top;
    }

    // Whether the current targets are drawn in the window's framebuffer. The back
    // buffer or the auto depth surface bound as the window cannot take them moves
    // the back buffer's pixels to the texture for the rest of the frame.
    bool WindowTargets() {
        bool back = false, others = false;
        for (uint32_t i = 0; i < kGpuMaxRenderTargets; ++i) {
            const GpuSurface* target = state_.targets[i];
            if (target == backBuffer_ && target != nullptr) back = true;
            if (target != nullptr && (target != backBuffer_ || i != 0)) others = true;
        }
        const bool autoDepth = autoDepth_ != nullptr && state_.depthStencil == autoDepth_;
        if (!back && !autoDepth) return false;
        PlaceBackBuffer();
        if (back && !others && (state_.depthStencil == nullptr || autoDepth)) return inWindow_;
        LeaveWindow();
        return false;
    }

    // The back buffer's pixels go to the texture for the rest of the frame (and the
    // next frame starts there).
    void LeaveWindow() {
        needsTexture_ = true;
        if (inWindow_) MoveBackBuffer(false);
    }

    // Reads `rect` of a target into rows `pitch` bytes apart, the top row first,
    // under the caller's pack state: the back buffer in the window is read turned over.
    void ReadRows(GpuSurface* target, const GpuRect& rect, uint8_t* out, uint32_t pitch) {
        const int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
        const bool window = InWindow(target);
        if (window) {
            gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        } else {
            AttachColour(readFbo_, GL_READ_FRAMEBUFFER, static_cast<GlSurface*>(target));
        }
        const int32_t first = window ? static_cast<int32_t>(target->Height()) - rect.bottom : rect.top;
        gl.glReadPixels(rect.left, first, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, out);
        boundSerials_[0] = ~0u;
        if (!window) return;
        std::vector<uint8_t> row(static_cast<size_t>(width) * 4);
        for (int32_t i = 0, j = height - 1; i < j; ++i, --j) {
            uint8_t* a = out + static_cast<size_t>(i) * pitch;
            uint8_t* b = out + static_cast<size_t>(j) * pitch;
            std::memcpy(row.data(), a, row.size());
            std::memcpy(a, b, row.size());
            std::memcpy(b, row.data(), row.size());
        }
    }

    // The current targets on the drawing framebuffer, attached again only when they
    // changed; the window's own framebuffer when they are the back buffer there.
    void BindTargets() {
        const bool window = WindowTargets();
        if (window != drawingWindow_) {
            drawingWindow_ = window;
            gl.glClipControl(window ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
            lost_ |= kGpuChangedViewport;  // flipped in the window
        }
        if (window) {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return;
        }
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

    // Whether `area` holds the whole of every bound target and of the depth surface
    // (a framebuffer's clear reaches no further than its smallest attachment).
    bool CoversAttachments(const GpuRect& area) const {
        int64_t width = INT64_MAX, height = INT64_MAX;
        for (const GpuSurface* target : state_.targets) {
            if (target == nullptr) continue;
            width = std::min<int64_t>(width, target->Width());
            height = std::min<int64_t>(height, target->Height());
        }
        if (state_.depthStencil != nullptr) {
            width = std::min<int64_t>(width, state_.depthStencil->Width());
            height = std::min<int64_t>(height, state_.depthStencil->Height());
        }
        return area.left <= 0 && area.top <= 0 && area.right >= width && area.bottom >= height;
    }

    // Clears the whole of a depth-stencil surface as its owed clear asks, on a
    // framebuffer of its own (so no colour target limits the area), and binds the
    // drawing framebuffer again.
    void PayOwedClear(GlSurface* depth) {
        if (depth == nullptr || depth->owedClear == 0) return;
        // The auto depth surface's pixels are the window's while the back buffer is there.
        if (inWindow_ && depth == autoDepth_) {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        } else {
            AttachDepth(GL_FRAMEBUFFER, depthFbo_, depth);
        }
        gl.glDisable(GL_SCISSOR_TEST);
        GLbitfield mask = 0;
        if ((depth->owedClear & kGpuClearZBuffer) != 0) {
            gl.glDepthMask(GL_TRUE);
            gl.glClearDepth(std::clamp(static_cast<double>(depth->owedZ), 0.0, 1.0));
            mask |= GL_DEPTH_BUFFER_BIT;
        }
        if ((depth->owedClear & kGpuClearStencil) != 0) {
            gl.glStencilMask(0xFF);
            gl.glClearStencil(static_cast<GLint>(depth->owedStencil & 0xFF));
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        gl.glClear(mask);
        depth->owedClear = 0;
        gl.glBindFramebuffer(GL_FRAMEBUFFER, drawingWindow_ ? 0 : drawFbo_);
        lost_ |= kGpuChangedRender;  // the write masks
    }

    // A depth-stencil surface alone on the depth framebuffer (so that no colour
    // target limits what a clear or copy reaches).
    static void AttachDepth(GLenum target, GLuint fbo, GlSurface* depth) {
        gl.glBindFramebuffer(target, fbo);
        const bool stencil = depth->Format() != GpuFormat::D16;
        gl.glFramebufferRenderbuffer(target, stencil ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT,
                                     GL_RENDERBUFFER, 0);
        gl.glFramebufferRenderbuffer(target, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                     GL_RENDERBUFFER, depth->Name());
    }

    void Submit(GpuPrimitive type, uint32_t count, GLuint buffer, uint32_t offset, uint32_t stride) {
        BindTargets();
        if (state_.shader != nullptr && state_.targets[0] == backBuffer_ && GlShader_SeesRowOrder(state_.shader)) {
            LeaveWindow();
            BindTargets();
        }
        // Depth is written only where it is tested (as on Direct3D); stencil where it is on.
        if (state_.depthStencil != nullptr &&
            (Render(GpuRenderState::ZEnable) != 0 || Render(GpuRenderState::StencilEnable) != 0))
            PayOwedClear(static_cast<GlSurface*>(state_.depthStencil));
        GlVertexInputs inputs;
        uint32_t fvf = state_.fvf;
        const GpuVertexDeclaration* declaration = state_.declaration;
        inputs.screenSpace = (fvf & kGpuFvfPositionMask) == kGpuFvfXyzRhw;
        inputs.diffuse = (fvf & kGpuFvfDiffuse) != 0;
        inputs.normal = (fvf & kGpuFvfNormal) != 0;
        if (declaration != nullptr) {
            inputs.diffuse = GlStates_DeclaredElement(declaration, kGpuDeclUsageColour) != nullptr;
            inputs.normal = GlStates_DeclaredElement(declaration, kGpuDeclUsageNormal) != nullptr;
        }
        inputs.tableFog = (caps_.rasterCaps & kGpuRasterCapsFogTable) != 0;
        ApplyStates(inputs);
        // Whole vertices in: the attributes stay and the draw starts further on.
        uint32_t first = 0, base = offset;
        if (offset % stride == 0) {
            first = offset / stride;
            base = 0;
        }
        if (state_.shader != nullptr) {
            gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
            GlShader_SetUpAttributes(state_.shader, state_, stride, base);
            attribFvf_ = ~0u;  // the fixed-function attributes are set again at its next draw
            shaderAttributes_ = true;
        } else if (declaration != nullptr) {
            // A declared layout feeds the fixed-function inputs by usage, as the
            // flexible formats do by their bits.
            if (shaderAttributes_) {
                for (GLuint i = 4; i < 16; ++i) gl.glDisableVertexAttribArray(i);
                shaderAttributes_ = false;
            }
            gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
            GlStates_SetUpDeclaredAttributes(declaration, stride, base);
            attribFvf_ = ~0u;
        } else if (buffer != attribBuffer_ || base != attribBase_ || stride != attribStride_ || fvf != attribFvf_ ||
                   GlBuffers_Deleted != attribDeletions_) {
            if (shaderAttributes_) {
                // The shader's further attributes may point into a buffer that goes.
                for (GLuint i = 4; i < 16; ++i) gl.glDisableVertexAttribArray(i);
                shaderAttributes_ = false;
            }
            gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
            GlStates_SetUpAttributes(fvf, stride, base);
            attribBuffer_ = buffer;
            attribBase_ = base;
            attribStride_ = stride;
            attribFvf_ = fvf;
            attribDeletions_ = GlBuffers_Deleted;
        }
        static constexpr GLenum kModes[] = {GL_POINTS,    GL_LINES,          GL_LINE_STRIP,
                                            GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN};
        uint32_t t = static_cast<uint32_t>(type);
        gl.glDrawArrays(t >= 1 && t <= 6 ? kModes[t - 1] : GL_POINTS, static_cast<GLint>(first),
                        static_cast<GLsizei>(count));
    }

    // Sends what changed since the last draw (clears, copies and reads leave the
    // render group to be sent again, as they touch the masks and the scissor).
    void ApplyStates(const GlVertexInputs& inputs) {
        uint32_t changed = changed_ | lost_;
        changed_ = 0;
        lost_ = 0;
        if ((changed & (kGpuChangedViewport | kGpuChangedTargets)) != 0) {
            const GpuViewport& v = state_.viewport;
            const auto top = static_cast<int32_t>(v.y);
            gl.glViewport(static_cast<GLint>(v.x), WindowRow(top, top + static_cast<int32_t>(v.height)),
                          static_cast<GLsizei>(v.width), static_cast<GLsizei>(v.height));
            gl.glDepthRange(v.minZ, v.maxZ);
            changed |= kGpuChangedViewport;
        }
        if ((changed & (kGpuChangedRender | kGpuChangedTargets)) != 0) ApplyRenderStates();
        if ((changed & kGpuChangedTexture) != 0) {
            // Every stage on its unit: the fixed-function program reads unit 0, a
            // shader the units of its samplers.
            for (uint32_t stage = 0; stage < kGpuStages; ++stage) {
                auto* texture = static_cast<GlTexture*>(state_.textures[stage]);
                GLuint name = texture != nullptr ? texture->Name() : 0;
                if (stage == 0) textured_ = name != 0;
                // Stages above 0 stay untouched while nothing was or is bound there.
                if (stage != 0 && name == 0 && !stageBound_[stage]) continue;
                stageBound_[stage] = name != 0;
                gl.glActiveTexture(GL_TEXTURE0 + stage);
                gl.glBindTexture(GL_TEXTURE_2D, name);
            }
        }
        if ((changed & kGpuChangedSampler) != 0) {
            for (uint32_t stage = 0; stage < kGpuStages; ++stage) {
                const uint32_t* sampler = state_.sampler[stage];
                auto filter = [](uint32_t f) { return f >= 2 ? GL_LINEAR : GL_NEAREST; };
                GLuint object = samplers_[stage];
                gl.glSamplerParameteri(object, GL_TEXTURE_MAG_FILTER, filter(sampler[3]));
                GLint min = filter(sampler[4]);
                if (sampler[5] != 0)
                    min = sampler[5] >= 2 ? (min == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR)
                                          : (min == GL_LINEAR ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST);
                gl.glSamplerParameteri(object, GL_TEXTURE_MIN_FILTER, min);
                gl.glSamplerParameteri(object, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(sampler[0])));
                gl.glSamplerParameteri(object, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(sampler[1])));
            }
        }
        if (state_.shader != nullptr) {
            // The fixed-function program catches up on what changed meanwhile when it
            // draws again.
            fixedPending_ |= changed;
            bool bind = state_.shader != usedShader_;
            if (bind) program_.Unuse();
            usedShader_ = state_.shader;
            GlShader_Use(state_.shader, state_, bind);
            return;
        }
        usedShader_ = nullptr;
        program_.Use(state_, changed | fixedPending_, inputs, textured_);
        fixedPending_ = 0;
    }

    void ApplyRenderStates() {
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
        // Faces are told apart as they look on the target (row 0 at the top), on
        // either clip origin: the origin turns the winding over with the rows.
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
                             static_cast<GLint>(Render(GpuRenderState::StencilRef)),
                             Render(GpuRenderState::StencilMask));
            gl.glStencilOp(StencilOp(Render(GpuRenderState::StencilFail)),
                           StencilOp(Render(GpuRenderState::StencilZFail)),
                           StencilOp(Render(GpuRenderState::StencilPass)));
            gl.glStencilMask(Render(GpuRenderState::StencilWriteMask));
        } else {
            gl.glDisable(GL_STENCIL_TEST);
        }
    }

    static constexpr uint32_t kStreamBytes = 4u << 20;

    GLuint drawFbo_ = 0;
    GLuint readFbo_ = 0;
    GLuint copyFbo_ = 0;
    GLuint depthFbo_ = 0;  // a depth-stencil surface alone, for its owed clear
    GLuint vertexArray_ = 0;
    GLuint stream_ = 0;  // vertices drawn from memory
    uint32_t streamSize_ = 0;
    uint32_t streamUsed_ = 0;
    GLuint samplers_[kGpuStages] = {};  // the sampler states of each stage
    bool stageBound_[kGpuStages] = {};
    GpuShaderProgram* usedShader_ = nullptr;  // the shader program in use (none: the fixed one)
    uint32_t fixedPending_ = 0;               // state groups changed while a shader drew
    bool shaderAttributes_ = false;           // a shader set the attribute arrays last
    GlFixedProgram program_;
    bool textured_ = false;
    uint32_t lost_ = 0;        // groups whose GL state something other than a draw changed
    GLuint attribBuffer_ = 0;  // what the attribute pointers point at
    uint32_t attribBase_ = 0;
    uint32_t attribStride_ = 0;
    uint32_t attribFvf_ = ~0u;
    uint64_t attribDeletions_ = 0;
    uint32_t boundSerials_[kGpuMaxRenderTargets + 1] = {~0u};
    bool windowFramebuffer_ = false;  // the window's framebuffer can hold the back buffer
    bool windowDepth_ = false;        // ... and its depth and stencil the auto depth surface
    bool inWindow_ = false;           // the back buffer's pixels are in the window this frame
    bool placed_ = false;             // inWindow_ is chosen for this frame
    bool freshBackBuffer_ = true;     // no pixels to move at the first choice
    bool needsTexture_ = false;       // this frame needed the back buffer in the texture
    bool keepTexture_ = false;        // ... the last frame did
    bool drawingWindow_ = false;      // the window's framebuffer is the drawing one
};

}  // namespace

GpuDevice* GlDevice_Create(const GpuCaps& caps, GlFixedProgram& program, std::string* failure) {
    auto* device = new GlDevice(caps);
    device->AdoptProgram(program);
    if (device->Init(failure)) return device;
    device->Release();
    return nullptr;
}
