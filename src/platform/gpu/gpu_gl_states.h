// The OpenGL forms of the device's states: pixel formats, blend factors, compare
// functions, stencil operations, texture address modes and the fixed-function
// vertex attributes, each from the device layer's codes (gpu_types.h, gpu.h). The
// OpenGL device (gpu_gl.cpp) applies them.
#pragma once

#include <cstdint>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_gl_functions.h"
#include "platform/gpu/gpu_types.h"

// EXT_texture_compression_s3tc: the driver compresses 32-bit pixels into DXT5
// blocks. The process's: what the driver offers, found again whenever an OpenGL
// system is made.
extern bool GlStates_TextureDxt5;

struct GlPixelFormat {
    GLenum internal;
    GLenum format;
    GLenum type;
};
// The texture format of a device format; false for one the driver cannot hold.
bool PixelFormatOf(GpuFormat format, GlPixelFormat* out);

// A blend factor (1..13; 12 and 13 set both factors from the source's alpha).
GLenum BlendFactor(uint32_t v, bool source);
// A compare function (1..8), GL_ALWAYS for another value.
GLenum CompareFunc(uint32_t v);
// A stencil operation (1..8), GL_KEEP for another value.
GLenum StencilOp(uint32_t v);
// A texture address mode (2 mirror, 3 clamp, 4 border; repeat for another value).
GLenum AddressMode(uint32_t v);

// The fixed-function attributes (position 0, colour 1, texture coordinate 2, normal
// 3) of a flexible vertex format, `stride` bytes a vertex from `base` in the bound
// array buffer; what the format lacks reads as a constant.
void GlStates_SetUpAttributes(uint32_t fvf, uint32_t stride, uint32_t base);
// The declaration's first element of a usage (index 0), or null.
const GpuVertexElement* GlStates_DeclaredElement(const GpuVertexDeclaration* declaration, uint8_t usage);
// The fixed-function attributes from a declaration; what it lacks reads as the
// flexible formats' defaults.
void GlStates_SetUpDeclaredAttributes(const GpuVertexDeclaration* declaration, uint32_t stride, uint32_t base);
