// The recording device: every surface is memory, clears, copies and read-backs
// work on it, draws are only counted. It keeps the whole state and logs every call,
// so tests of the renderer's logic can read what it asked of the device.
#include <algorithm>
#include <cstring>

#include "platform/gpu/gpu_internal.h"

namespace {

// Asks for its pixels in the constructor, whatever the kind or pool, because the device below
// reads and writes Pixels() straight away and has no later step that would allocate them.
class RecSurface final : public GpuSurface {
public:
    RecSurface(GpuDevice* device, Kind kind, uint32_t width, uint32_t height, GpuFormat format, GpuPool pool,
               GpuTexture* texture, uint32_t level)
        : GpuSurface(device, kind, width, height, format, pool, texture, level) {
        AllocatePixels();
    }
};

class RecTexture final : public GpuTexture {
public:
    RecTexture(GpuDevice* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
               GpuPool pool)
        : GpuTexture(device, width, height, format, pool, usage) {
        // The level count is used as given, so 0 adds no level. Each side halves on its own and
        // stops at 1: for 256 by 64, level 7 is 2 by 1, since 64 >> 7 would be 0.
        for (uint32_t i = 0; i < levels; ++i) {
            AddLevel(new RecSurface(device, GpuSurface::Kind::TextureLevel, std::max(1u, width >> i),
                                    std::max(1u, height >> i), format, pool, this, i));
        }
    }
};

// Adds no storage and no lock hooks, so locking behaves exactly as the base class defines it.
class RecVertexBuffer final : public GpuVertexBuffer {
public:
    RecVertexBuffer(GpuDevice* device, uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool)
        : GpuVertexBuffer(device, length, usage, fvf, pool) {}
};

// Programs are kept, not compiled: any sources make one, with an empty table.
class RecShaderProgram final : public GpuShaderProgram {
public:
    explicit RecShaderProgram(GpuDevice* device) : GpuShaderProgram(device) { SetUniforms({}); }
};

// Writes the low bytes of `value`, as many as a pixel has, into the area. Only the right and
// bottom edges are clipped to the surface: left and top must not be negative. A null surface, as
// an unset target slot gives, is skipped, and so is an area that is empty after clipping.
void FillRect(GpuSurface* surface, const GpuRect& area, uint32_t value) {
    if (surface == nullptr || !surface->HasPixels()) return;
    size_t bpp = static_cast<size_t>(GpuFormat_BytesPerPixel(surface->Format()));
    int32_t right = std::min(area.right, static_cast<int32_t>(surface->Width()));
    int32_t bottom = std::min(area.bottom, static_cast<int32_t>(surface->Height()));
    if (right <= area.left || bottom <= area.top || bpp == 0) return;
    // The first row is filled by doubling one pixel, every other row is a copy of it.
    size_t span = static_cast<size_t>(right - area.left) * bpp;
    uint8_t* first =
        surface->Pixels() + static_cast<size_t>(area.top) * surface->Pitch() + static_cast<size_t>(area.left) * bpp;
    std::memcpy(first, &value, bpp);
    // Ten pixels of 4 bytes make a span of 40, and `filled` goes 4, 8, 16, 32, 40. The minimum
    // cuts the last copy to the 8 bytes left, and a copy is never longer than what is filled, so
    // source and destination do not overlap.
    for (size_t filled = bpp; filled < span;) {
        size_t n = std::min(filled, span - filled);
        std::memcpy(first + filled, first, n);
        filled += n;
    }
    for (int32_t y = area.top + 1; y < bottom; ++y) {
        std::memcpy(first + static_cast<size_t>(y - area.top) * surface->Pitch(), first, span);
    }
}

// Each operation works on surface memory and is finished when it returns. Nothing is queued, so a
// read-back sees every clear and copy made before it.
class RecDevice final : public GpuDevice {
public:
    explicit RecDevice(const GpuCaps& caps) : GpuDevice(caps) {}
    // Virtual calls made from here still reach this class; in the base destructor they no longer
    // would.
    ~RecDevice() override { ReleaseAll(); }

    const char* Description() const override { return "Recording device"; }

protected:
    // Overwrites the surface pointers without releasing what they held, so surfaces of an earlier
    // reset must be gone by now. Without an automatic depth buffer, autoDepth_ is left as it was.
    GpuResult DoReset(const GpuPresentParams& params) override {
        backBuffer_ = new RecSurface(this, GpuSurface::Kind::BackBuffer, params.backBufferWidth,
                                     params.backBufferHeight, params.backBufferFormat, GpuPool::Default, nullptr, 0);
        if (params.enableAutoDepthStencil) {
            autoDepth_ =
                new RecSurface(this, GpuSurface::Kind::DepthStencil, params.backBufferWidth, params.backBufferHeight,
                               params.autoDepthStencilFormat, GpuPool::Default, nullptr, 0);
        }
        return GpuResult::Ok;
    }

    GpuResult DoPresent() override { return GpuResult::Ok; }

    // The colour goes to every bound target as the same unconverted word, and FillRect clips the
    // area to each target separately. Depth and stencil follow only if a depth surface is bound
    // and one of their flags is set.
    void DoClear(const GpuRect& area, uint32_t flags, uint32_t argb, float z, uint32_t stencil) override {
        if ((flags & kGpuClearTarget) != 0) {
            for (GpuSurface* target : state_.targets) FillRect(target, area, argb);
        }
        GpuSurface* depth = state_.depthStencil;
        if (depth == nullptr || (flags & (kGpuClearZBuffer | kGpuClearStencil)) == 0) return;
        // Depth words: D24S8 keeps 24 bits of depth over 8 of stencil, D16 16 bits.
        float clamped = std::clamp(z, 0.0f, 1.0f);
        bool d16 = depth->Format() == GpuFormat::D16;
        uint32_t depthBits = d16 ? static_cast<uint32_t>(clamped * 65535.0f + 0.5f)
                                 : static_cast<uint32_t>(clamped * 16777215.0f + 0.5f);
        // D16 has no stencil bits, so a stencil flag is ignored here. A z of 0.5 is stored as
        // 32768.
        if (d16) {
            if ((flags & kGpuClearZBuffer) != 0) FillRect(depth, area, depthBits);
            return;
        }
        // With both parts replaced the old word does not matter, so whole rows can be filled. The
        // mask keeps a stencil value above 255 from spilling into the depth bits.
        if ((flags & kGpuClearZBuffer) != 0 && (flags & kGpuClearStencil) != 0) {
            FillRect(depth, area, (depthBits << 8) | (stencil & 0xFFu));
            return;
        }
        // Only one part is cleared from here on, so each word is read, changed and written back to
        // keep the other. A stencil clear to 5 turns 0x80000012 into 0x80000005.
        int32_t right = std::min(area.right, static_cast<int32_t>(depth->Width()));
        int32_t bottom = std::min(area.bottom, static_cast<int32_t>(depth->Height()));
        for (int32_t y = area.top; y < bottom; ++y) {
            for (int32_t x = area.left; x < right; ++x) {
                uint8_t* p = depth->Pixels() + static_cast<size_t>(y) * depth->Pitch() + x * 4u;
                uint32_t word;
                std::memcpy(&word, p, 4);
                if ((flags & kGpuClearZBuffer) != 0) word = (word & 0xFFu) | (depthBits << 8);
                if ((flags & kGpuClearStencil) != 0) word = (word & ~0xFFu) | (stencil & 0xFFu);
                std::memcpy(p, &word, 4);
            }
        }
    }

    GpuTexture* NewTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, GpuFormat format,
                           GpuPool pool) override {
        return new RecTexture(this, width, height, levels, usage, format, pool);
    }

    GpuSurface* NewSurface(GpuSurface::Kind kind, uint32_t width, uint32_t height, GpuFormat format,
                           GpuPool pool) override {
        return new RecSurface(this, kind, width, height, format, pool, nullptr, 0);
    }

    // Ignores the sources and leaves the stage and error outputs untouched, so a compile failure
    // never comes from this device.
    GpuShaderProgram* NewShaderProgram(const char*, const char*, GpuShaderStage*, std::string*) override {
        return new RecShaderProgram(this);
    }

    GpuVertexBuffer* NewVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool) override {
        return new RecVertexBuffer(this, length, usage, fvf, pool);
    }

    // Nearest pixel centres, for either filter.
    void DoStretchRect(GpuSurface* source, const GpuRect& from, GpuSurface* dest, const GpuRect& to,
                       GpuFilter) override {
        // The source's pixel size serves both surfaces, so their formats must have pixels of equal
        // size. Neither rectangle is clipped here: both must already lie inside their surfaces.
        int32_t bpp = GpuFormat_BytesPerPixel(source->Format());
        int64_t fw = from.right - from.left, fh = from.bottom - from.top;
        int64_t tw = to.right - to.left, th = to.bottom - to.top;
        // A width of zero or less must not reach the row copy, where a negative one would become a
        // huge size. It falls to the loops below, which then copy nothing.
        if (fw == tw && fh == th && tw > 0) {
            // One to one: whole rows.
            for (int64_t y = 0; y < th; ++y) {
                std::memcpy(dest->Pixels() + (to.top + y) * dest->Pitch() + to.left * bpp,
                            source->Pixels() + (from.top + y) * source->Pitch() + from.left * bpp,
                            static_cast<size_t>(tw * bpp));
            }
            return;
        }
        for (int64_t y = 0; y < th; ++y) {
            // The centre of row y, (y + 1/2) * fh / th, in whole numbers. Shrinking 4 rows to 2
            // takes rows 1 and 3; stretching 2 to 4 takes 0, 0, 1, 1. The result stays below fh,
            // so no row past the source is read.
            int64_t sy = from.top + (2 * y + 1) * fh / (2 * th);
            for (int64_t x = 0; x < tw; ++x) {
                int64_t sx = from.left + (2 * x + 1) * fw / (2 * tw);
                std::memcpy(dest->Pixels() + (to.top + y) * dest->Pitch() + (to.left + x) * bpp,
                            source->Pixels() + sy * source->Pitch() + sx * bpp, bpp);
            }
        }
    }

    // One copy of the target's whole memory, padding included: `dest` must have the same pitch and
    // at least as many rows.
    void DoReadPixels(GpuSurface* target, GpuSurface* dest) override {
        std::memcpy(dest->Pixels(), target->Pixels(), static_cast<size_t>(target->Pitch()) * target->Height());
    }

    // Counts 4 bytes a pixel whatever the target's format. The rectangle's top left pixel lands at
    // the start of `out`, whose rows are `pitch` bytes apart; the rectangle is not clipped.
    void DoReadRect(GpuSurface* target, const GpuRect& rect, uint8_t* out, uint32_t pitch) override {
        const size_t span = static_cast<size_t>(rect.right - rect.left) * 4;
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            uint8_t* row = out + static_cast<size_t>(y - rect.top) * pitch;
            // A target without pixels reads as zeros, so the caller's rows are always filled.
            if (target->Pixels() == nullptr) {
                std::memset(row, 0, span);
            } else {
                std::memcpy(row, target->Pixels() + static_cast<size_t>(y) * target->Pitch() + rect.left * 4u, span);
            }
        }
    }

    // The levels are themselves the memory that is read, so there is no second copy to bring up to
    // date.
    void DoUpdateTexture(GpuTexture*) override {}

    // Leaves the targets alone: a read-back after a draw shows what earlier clears and copies
    // left.
    void DoDraw(GpuPrimitive, uint32_t, const uint8_t*, uint32_t) override {}
};

class RecSystem final : public GpuDisplaySystem {
public:
    const char* Name() const override { return "recording"; }

protected:
    GpuDevice* NewDevice(const GpuCaps& caps, std::string*) override { return new RecDevice(caps); }
    // Fixed numbers instead of driver queries, so they are the same on every machine. The shader
    // versions, raster caps and stream count equal those of the OpenGL system, and 4 targets is
    // the most that one reports.
    GpuCaps BaseCaps() override {
        GpuCaps caps;
        caps.maxTextureWidth = 8192;
        caps.maxTextureHeight = 8192;
        caps.numSimultaneousRTs = 4;
        caps.vertexShaderVersion = 0xFFFE0300u;
        caps.pixelShaderVersion = 0xFFFF0300u;
        caps.rasterCaps = kGpuRasterCapsFogTable | kGpuRasterCapsFogVertex;
        caps.maxStreams = 16;
        return caps;
    }
    const char* DriverName() override { return "velmor recording"; }
    const char* AdapterDescription() override { return "Recording device"; }
};

}  // namespace

// Needs no window, context or driver check, so unlike the OpenGL system it has no failure reason
// to hand back.
GpuSystem* Gpu_CreateRecordingSystem() { return new RecSystem(); }
