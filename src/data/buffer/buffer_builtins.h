// The script builtins over binary buffers (buffer_create, buffer_write ...), as one
// static table that the builtin registry adds at start-up.
#pragma once

#include <cstdint>

struct BuiltinFunctionDef;

// The family's rows in two parts (buffer_create .. buffer_load_partial, then
// buffer_copy ..), between which the asynchronous ones (services/buffer_async.h) are
// added.
extern const BuiltinFunctionDef kBufferFunctions[];
extern const int32_t kBufferFunctionCount;
extern const BuiltinFunctionDef kBufferLaterFunctions[];
extern const int32_t kBufferLaterFunctionCount;

// What the vertex-buffer builtins need of a vertex buffer; installed by the
// rendering back end. Unset, every vertex buffer counts as missing.
struct BufferVertexSource {
    const uint8_t* data = nullptr;
    int32_t vertexCount = 0;
    int32_t stride = 0;  // bytes per vertex of its format; 0 without a format
    bool frozen = false;
};
struct BufferVertexAccess {
    // Fills out for an existing vertex buffer; false when there is none.
    bool (*find)(int32_t vertexBuffer, BufferVertexSource* out) = nullptr;
};
void Buffer_SetVertexAccess(const BufferVertexAccess& access);
const BufferVertexAccess& Buffer_GetVertexAccess();
