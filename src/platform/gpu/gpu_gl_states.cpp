// The OpenGL forms of the device's states.
#include "platform/gpu/gpu_gl_states.h"

namespace {

// Belongs to an extension and not to core GL, so whether it can be used is known only at run time.
constexpr GLenum kCompressedRgbaS3tcDxt5 = 0x83F3;

}  // namespace

// Until this is set, PixelFormatOf answers false for DXT5.
bool GlStates_TextureDxt5 = false;

// Gives the internal format, the transfer format and the transfer type for a texture. For a format
// with no case here, `out` is left untouched.
bool PixelFormatOf(GpuFormat format, GlPixelFormat* out) {
    switch (format) {
        // The packed reversed type reads each pixel as one 32-bit word with alpha in the top byte.
        // X8R8G8B8 shares the entry, so its unused byte is stored as alpha.
        case GpuFormat::A8R8G8B8:
        case GpuFormat::X8R8G8B8:
            *out = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
            return true;
        case GpuFormat::R5G6B5:
            *out = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
            return true;
        case GpuFormat::A4R4G4B4:
            *out = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
            return true;
        // The core profile has no alpha-only textures, so the value is kept in red, and whoever
        // samples it must read it from there.
        case GpuFormat::A8:
            *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
            return true;
        // Here `out` is filled even when the answer is false.
        case GpuFormat::DXT5:
            *out = {kCompressedRgbaS3tcDxt5, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
            return GlStates_TextureDxt5;
        default:
            return false;
    }
}

// The `source` flag matters only for 12 and 13, where one value stands for both factors: 12 gives
// source alpha on the source side and its inverse on the destination side. Values outside 1 to 13
// give GL_ONE.
GLenum BlendFactor(uint32_t v, bool source) {
    switch (v) {
        case 1:
            return GL_ZERO;
        case 2:
            return GL_ONE;
        case 3:
            return GL_SRC_COLOR;
        case 4:
            return GL_ONE_MINUS_SRC_COLOR;
        case 5:
            return GL_SRC_ALPHA;
        case 6:
            return GL_ONE_MINUS_SRC_ALPHA;
        case 7:
            return GL_DST_ALPHA;
        case 8:
            return GL_ONE_MINUS_DST_ALPHA;
        case 9:
            return GL_DST_COLOR;
        case 10:
            return GL_ONE_MINUS_DST_COLOR;
        case 11:
            return GL_SRC_ALPHA_SATURATE;
        case 12:
            return source ? GL_SRC_ALPHA : GL_ONE_MINUS_SRC_ALPHA;  // both source alpha
        case 13:
            return source ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA;  // both inverse source alpha
        default:
            return GL_ONE;
    }
}

GLenum CompareFunc(uint32_t v) {
    static constexpr GLenum kFuncs[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                        GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    // The values start at 1, the table at 0: 4 picks kFuncs[3], less or equal. Zero or anything
    // above 8 lets every test pass.
    return v >= 1 && v <= 8 ? kFuncs[v - 1] : GL_ALWAYS;
}

GLenum StencilOp(uint32_t v) {
    // Entries 4 and 5 stop at the ends of the stencil range, while 7 and 8 wrap around. A value
    // out of range keeps the stencil as it is.
    static constexpr GLenum kOps[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                      GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    return v >= 1 && v <= 8 ? kOps[v - 1] : GL_KEEP;
}

GLenum AddressMode(uint32_t v) {
    switch (v) {
        case 2:
            return GL_MIRRORED_REPEAT;
        case 3:
            return GL_CLAMP_TO_EDGE;
        case 4:
            return GL_CLAMP_TO_BORDER;
        // Both 1 and unknown values repeat.
        default:
            return GL_REPEAT;
    }
}

// Walks the flexible format in its fixed order, adding up offsets, and must step over each part
// present even if unused. With a screen position, diffuse, specular and texture coordinates, the
// offsets are 0, 16, 20 and 24.
void GlStates_SetUpAttributes(uint32_t fvf, uint32_t stride, uint32_t base) {
    auto at = [base](uint32_t offset) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(base + offset)); };
    auto size = static_cast<GLsizei>(stride);
    uint32_t offset = 0;
    bool screen = (fvf & kGpuFvfPositionMask) == kGpuFvfXyzRhw;
    gl.glEnableVertexAttribArray(0);
    gl.glVertexAttribPointer(0, screen ? 4 : 3, GL_FLOAT, GL_FALSE, size, at(0));
    offset += screen ? 16 : 12;
    if ((fvf & kGpuFvfNormal) != 0) {
        gl.glEnableVertexAttribArray(3);
        gl.glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, size, at(offset));
        offset += 12;
    } else {
        // With its array off, an attribute reads the constant set next. Both calls are needed, as
        // an array left on by an earlier draw would win over the constant.
        gl.glDisableVertexAttribArray(3);
        gl.glVertexAttrib4f(3, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    if ((fvf & kGpuFvfDiffuse) != 0) {
        gl.glEnableVertexAttribArray(1);
        gl.glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, size, at(offset));
        offset += 4;
    } else {
        gl.glDisableVertexAttribArray(1);
        gl.glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    // No attribute takes the specular colour, but its four bytes still lie before the texture
    // coordinates.
    if ((fvf & kGpuFvfSpecular) != 0) offset += 4;
    // Only the first texture set is read; any others lie behind it, so the offset need not move
    // on.
    if ((fvf & kGpuFvfTexCountMask) != 0) {
        gl.glEnableVertexAttribArray(2);
        gl.glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, size, at(offset));
    } else {
        gl.glDisableVertexAttribArray(2);
        gl.glVertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 1.0f);
    }
}

// The declaration's first element of a usage (index 0), or null.
const GpuVertexElement* GlStates_DeclaredElement(const GpuVertexDeclaration* declaration, uint8_t usage) {
    // Dereferenced at once, so the declaration must not be null. The first match wins, and a
    // second colour or texture set, with a higher index, is passed over.
    for (const GpuVertexElement& e : declaration->Elements()) {
        if (e.stream == kGpuDeclEndStream) break;
        if (e.usage == usage && e.usageIndex == 0) return &e;
    }
    return nullptr;
}

// The fixed-function attributes (position 0, colour 1, texture coordinate 2,
// normal 3) from a declaration; what it lacks reads as the flexible formats' defaults.
void GlStates_SetUpDeclaredAttributes(const GpuVertexDeclaration* declaration, uint32_t stride, uint32_t base) {
    // Ties a fixed location to the usage that feeds it and to the constant it reads when the
    // declaration has no such element.
    struct Slot {
        GLuint location;
        uint8_t usage;
        float fallback[4];
    };
    static constexpr Slot kSlots[] = {{0, kGpuDeclUsagePosition, {0.0f, 0.0f, 0.0f, 1.0f}},
                                      {1, kGpuDeclUsageColour, {1.0f, 1.0f, 1.0f, 1.0f}},
                                      {2, kGpuDeclUsageTexCoord, {0.0f, 0.0f, 0.0f, 1.0f}},
                                      {3, kGpuDeclUsageNormal, {0.0f, 0.0f, 0.0f, 0.0f}}};
    auto size = static_cast<GLsizei>(stride);
    for (const Slot& slot : kSlots) {
        const GpuVertexElement* e = GlStates_DeclaredElement(declaration, slot.usage);
        if (e == nullptr) {
            gl.glDisableVertexAttribArray(slot.location);
            gl.glVertexAttrib4f(slot.location, slot.fallback[0], slot.fallback[1], slot.fallback[2], slot.fallback[3]);
            continue;
        }
        // The offset comes from the declaration itself, so elements may lie in any order and leave
        // gaps, unlike the flexible formats.
        const void* at = reinterpret_cast<const void*>(static_cast<uintptr_t>(base + e->offset));
        gl.glEnableVertexAttribArray(slot.location);
        switch (e->type) {
            case kGpuDeclTypeColour:
                gl.glVertexAttribPointer(slot.location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, size, at);
                break;
            case kGpuDeclTypeUByte4:
                gl.glVertexAttribPointer(slot.location, 4, GL_UNSIGNED_BYTE, GL_FALSE, size, at);
                break;
            default:
                // Other types are read as floats, one more than the type code and at most four.
                gl.glVertexAttribPointer(slot.location, std::min<GLint>(e->type + 1, 4), GL_FLOAT, GL_FALSE, size, at);
                break;
        }
    }
}
