// Between the OpenGL system (gpu_gl_system.cpp: the context's functions, the
// adapters) and the OpenGL device it makes (gpu_gl.cpp).
#pragma once

#include <string>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_gl_program.h"

// A device on the current context that takes over `program` (the fixed-function
// program the system's start-up check built); null, with the reason, on failure.
GpuDevice* GlDevice_Create(const GpuCaps& caps, GlFixedProgram& program, std::string* failure);
// The driver's renderer name ("llvmpipe (LLVM ...)").
const char* GlSystem_Renderer();
// The driver's version text ("OpenGL 4.5 (Core Profile) Mesa ...").
const char* GlSystem_Version();
