// The OpenGL entry points of the OpenGL backend, resolved from the context.
#pragma once

// Keeps the names of the OpenGL functions in one macro and turns that list into a table of
// function pointers, one per name. VELMOR_GL_FUNCTIONS applies the macro passed as X to each name,
// so whatever expands the list works on the same set as GlFunctions. Calls go through the shared
// object gl, as in gl.glClear(mask), and its pointers have to be filled before the first such
// call. The define below must stand ahead of the SDL header: it makes the header declare
// prototypes for the newer functions, and the member types are taken from those prototypes.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL_opengl.h>

// clang-format off
#define VELMOR_GL_FUNCTIONS(X)        \
    X(glGetString)                    \
    X(glGetStringi)                   \
    X(glGetIntegerv)                  \
    X(glGetError)                     \
    X(glClipControl)                  \
    X(glFinish)                       \
    X(glGenTextures)                  \
    X(glDeleteTextures)               \
    X(glBindTexture)                  \
    X(glTexImage2D)                   \
    X(glTexSubImage2D)                \
    X(glTexParameteri)                \
    X(glPixelStorei)                  \
    X(glActiveTexture)                \
    X(glGenFramebuffers)              \
    X(glDeleteFramebuffers)           \
    X(glBindFramebuffer)              \
    X(glFramebufferTexture2D)         \
    X(glFramebufferRenderbuffer)      \
    X(glGenRenderbuffers)             \
    X(glDeleteRenderbuffers)          \
    X(glBindRenderbuffer)             \
    X(glRenderbufferStorage)          \
    X(glDrawBuffers)                  \
    X(glReadBuffer)                   \
    X(glGetFramebufferAttachmentParameteriv) \
    X(glBlitFramebuffer)              \
    X(glReadPixels)                   \
    X(glViewport)                     \
    X(glDepthRange)                   \
    X(glScissor)                      \
    X(glEnable)                       \
    X(glDisable)                      \
    X(glColorMask)                    \
    X(glDepthMask)                    \
    X(glStencilMask)                  \
    X(glClearColor)                   \
    X(glClearDepth)                   \
    X(glClearStencil)                 \
    X(glClear)                        \
    X(glBlendFunc)                    \
    X(glBlendEquation)                \
    X(glDepthFunc)                    \
    X(glCullFace)                     \
    X(glFrontFace)                    \
    X(glPolygonMode)                  \
    X(glStencilFunc)                  \
    X(glStencilOp)                    \
    X(glGenVertexArrays)              \
    X(glDeleteVertexArrays)           \
    X(glBindVertexArray)              \
    X(glGenBuffers)                   \
    X(glDeleteBuffers)                \
    X(glBindBuffer)                   \
    X(glBufferData)                   \
    X(glVertexAttribPointer)          \
    X(glEnableVertexAttribArray)      \
    X(glDisableVertexAttribArray)     \
    X(glVertexAttrib4f)               \
    X(glDrawArrays)                   \
    X(glCreateShader)                 \
    X(glShaderSource)                 \
    X(glCompileShader)                \
    X(glGetShaderiv)                  \
    X(glGetShaderInfoLog)             \
    X(glDeleteShader)                 \
    X(glCreateProgram)                \
    X(glAttachShader)                 \
    X(glBindAttribLocation)           \
    X(glLinkProgram)                  \
    X(glGetProgramiv)                 \
    X(glUseProgram)                   \
    X(glDeleteProgram)                \
    X(glGetUniformLocation)           \
    X(glUniformMatrix4fv)             \
    X(glUniform4f)                    \
    X(glUniform4i)                    \
    X(glUniform2i)                    \
    X(glUniform1i)                    \
    X(glUniform1f)                    \
    X(glUniformMatrix3fv)             \
    X(glUniform3f)                    \
    X(glUniform4fv)                   \
    X(glUniform2fv)                   \
    X(glUniform1iv)                   \
    X(glBufferSubData)                \
    X(glGenSamplers)                  \
    X(glDeleteSamplers)               \
    X(glBindSampler)                  \
    X(glSamplerParameteri)            \
    X(glProvokingVertex)              \
    X(glMapBufferRange)               \
    X(glUnmapBuffer)                  \
    X(glFenceSync)                    \
    X(glClientWaitSync)               \
    X(glDeleteSync)                   \
    X(glGetActiveUniform)             \
    X(glGetActiveAttrib)              \
    X(glGetAttribLocation)            \
    X(glGetProgramInfoLog)            \
    X(glUniform1fv)                   \
    X(glUniform3fv)                   \
    X(glUniform2iv)                   \
    X(glUniform3iv)                   \
    X(glUniform4iv)                   \
    X(glUniformMatrix2fv)
// clang-format on

struct GlFunctions {
// Gives a member the exact pointer type of the global function, calling convention included,
// without a typedef written by hand. For glClear it expands to a member glClear of type
// decltype(&::glClear), where the leading :: picks the global function rather than the member of
// the same name. The operand of decltype is not evaluated, so naming the function here makes no
// link-time reference to it. A pointer that has not been resolved stays null and must not be
// called.
#define VELMOR_GL_MEMBER(name) decltype(&::name) name = nullptr;
    // The list puts no separator between its entries, so the macro passed in has to bring its own
    // semicolon, as this one does. A new function takes one more X line, with a backslash on each
    // line but the last, and its name must be one the headers declare, or decltype does not
    // compile.
    VELMOR_GL_FUNCTIONS(VELMOR_GL_MEMBER)
#undef VELMOR_GL_MEMBER
};

// The entry points of the current context, resolved whenever an OpenGL system is
// made. The process's: GLX and EGL answer the same address for a name in every
// context of the process (the driver's library dispatches to the current context),
// so no context and no chained game has entry points of its own.
extern GlFunctions gl;
