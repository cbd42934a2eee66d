/*
 * Turns a vertex buffer index into a view that borrows the builder's data pointer instead of
 * copying the bytes.
 */
#include "draw/buffer_access/vertex_buffer.h"

#include "render/shader/vertex_format.h"
#include "render/vertex/vertex_builder.h"

bool VertexBuffer_Find(int32_t vertexBuffer, VertexBufferView* out) {
    const CVertexBuilder* b = VertexBuilder_Find(vertexBuffer);
    if (b == nullptr) return false;
    const CVertexFormat* format = b->Content();
    out->data = b->data;
    out->stride = format != nullptr ? format->stride : 0;
    // Only whole vertices the block holds count (a buffer begun again holds fewer).
    int32_t count = b->vertexCount;
    // The product is taken in 64 bits so it cannot overflow; 10 vertices of 24 bytes in a 100-byte
    // block count as 4.
    if (out->stride > 0 && static_cast<int64_t>(count) * out->stride > b->length)
        count = static_cast<int32_t>(b->length / static_cast<uint32_t>(out->stride));
    out->vertexCount = out->stride > 0 ? count : 0;
    out->frozen = b->frozen;
    return true;
}
