// The OpenGL forms of the device's states.
#include "platform/gpu/gpu_gl_states.h"

namespace {

constexpr GLenum kCompressedRgbaS3tcDxt5 = 0x83F3;

}  // namespace

bool GlStates_TextureDxt5 = false;

bool PixelFormatOf(GpuFormat format, GlPixelFormat* out) {
    switch (format) {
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
        case GpuFormat::A8:
            *out = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
            return true;
        case GpuFormat::DXT5:
            *out = {kCompressedRgbaS3tcDxt5, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV};
            return GlStates_TextureDxt5;
        default:
            return false;
    }
}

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
    return v >= 1 && v <= 8 ? kFuncs[v - 1] : GL_ALWAYS;
}

GLenum StencilOp(uint32_t v) {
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
        default:
            return GL_REPEAT;
    }
}
