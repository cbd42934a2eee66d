// Shader programs of the OpenGL backend: the GLSL ES 1.00 sources of a game's
// shader compiled as they are ("#version 100", which Mesa's core profile takes) or,
// on a driver that refuses ES sources, translated to GLSL 3.30 by a few defines.
// The vertex program is wrapped so that it moves its output half a pixel as the
// fixed-function program does. The constant table comes from the program's active
// uniforms; value registers reach the uniforms before a draw.
#pragma once

#include <string>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_gl_functions.h"

// Checks once, on the current context, whether ES sources compile as they are.
void GlShader_DetectDialect();
// Whether a program of these sources compiles and links on the current context, as
// GlShader_Create would make it (translated or not), else the failing stage and the
// message GlShader_Create would give; nothing is kept.
bool GlShader_Check(const char* vertexSource, const char* fragmentSource, bool translate, GpuShaderStage* failedStage,
                    std::string* error);

// A program of the device, or null with the failing stage and the message.
GpuShaderProgram* GlShader_Create(GpuDevice* device, const char* vertexSource, const char* fragmentSource,
                                  GpuShaderStage* failedStage, std::string* error);

// Whether the program's fragment stage sees which way the target's rows run: it
// reads gl_FragCoord, gl_PointCoord or a derivative along y, which the window's
// framebuffer (rows up) and a texture target (rows down) give differently.
bool GlShader_SeesRowOrder(const GpuShaderProgram* program);

// Before a draw with a program: uses it (when `changed` says so), sends the
// registers that changed and the viewport's pixel step.
void GlShader_Use(GpuShaderProgram* program, const GpuDeviceState& state, bool programChanged);
// Points the program's attributes at a vertex layout (the declaration's elements,
// or the flexible format's) in the bound array buffer, `base` bytes in.
void GlShader_SetUpAttributes(GpuShaderProgram* program, const GpuDeviceState& state, uint32_t stride, uint32_t base);
