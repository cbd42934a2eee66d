// The user vertex buffers as the buffer builtins read them (the render side's builder table).
#pragma once

#include <cstdint>

// The contents of a vertex buffer as the buffer builtins read them.
struct VertexBufferView {
    const uint8_t* data = nullptr;
    int32_t vertexCount = 0;
    int32_t stride = 0;  // bytes per vertex of its format; 0 without a format
    bool frozen = false;
};

// Fills out for an existing vertex buffer; false when the index names none.
bool VertexBuffer_Find(int32_t vertexBuffer, VertexBufferView* out);
