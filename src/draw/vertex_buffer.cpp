/*
 * Every lookup fails and leaves the caller's view unwritten.
 */
#include "draw/vertex_buffer.h"

bool VertexBuffer_Find(int32_t, VertexBufferView*) { return false; }
