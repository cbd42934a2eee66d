/*
 * Defines the process-wide buffer-storage entry point and deletion count, and writes a byte range
 * into a buffer object through an unsynchronized mapping.
 */
#include "platform/gpu/gpu_gl_vertex_buffer.h"

GlBufferStorageFunction GlBuffers_Storage = nullptr;
uint64_t GlBuffers_Deleted = 0;

void GlBuffers_WriteUnsynchronized(GLuint buffer, uint32_t offset, uint32_t size, const void* bytes) {
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
    void* mapped = gl.glMapBufferRange(GL_ARRAY_BUFFER, offset, size,
                                       GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    // A refused mapping falls back to a plain update, so the bytes still arrive.
    if (mapped == nullptr) {
        gl.glBufferSubData(GL_ARRAY_BUFFER, offset, size, bytes);
        return;
    }
    std::memcpy(mapped, bytes, size);
    gl.glUnmapBuffer(GL_ARRAY_BUFFER);
}
