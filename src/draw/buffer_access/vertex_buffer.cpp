#include "draw/buffer_access/vertex_buffer.h"

bool VertexBuffer_Find(int32_t, VertexBufferView*) { return false; }
