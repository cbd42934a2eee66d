/*
 * Owns the user vertex buffers and carries them from creation through writing to drawing. An id is
 * an index into g_table, whose storage Publish shows to the inline look-up. Validating writers
 * call Grow at the start of a vertex and then get each element's address from Locate, which also
 * counts finished vertices; fast writers use Reserve and the remembered buffer in
 * VertexBuilder.Last. Finished content is either copied into the batch by VertexBuilder_Submit or
 * moved once to a device buffer by VertexBuilder_Freeze. Code that closes or frees a buffer must
 * also clear Last.
 */
#include "render/vertex/vertex_builder.h"

#include <algorithm>
#include <cstring>

#include "core/code/runtime_error.h"
#include "core/containers.h"
#include "core/memory_manager.h"
#include "render/pipeline/vertex_batch.h"
#include "render/shader/vertex_format.h"
#include "render/texture/texture_list.h"

VertexBuilderState VertexBuilder;

// The default Last has idBits 0, which are also the bits of the real id 0.0. It is the
// placeholder's zero capacity that fails the fast writers' room test and sends them the general
// way.
void VertexBuilder_ForgetLast() { VertexBuilder.Last = VertexBuilderLast{}; }

// Changing to another format keeps Last, since the buffer is still open; only closing it must drop
// the shortcut.
void CVertexBuilder::SetWriting(CVertexFormat* format) {
    writingFormat = format;
    if (format == nullptr) VertexBuilder_ForgetLast();
}

namespace {

constexpr int32_t kFirstTableLength = 32;

// Owns the buffers; a null slot is a free id.
GrowableArray<CVertexBuilder*> g_table;

// Needed after each growth of the table, because the array may move its items and the inline
// look-up would read the old place.
void Publish() { VertexBuilder.Table = VertexBuilderTable{g_table.Items(), g_table.Count()}; }

// Resizes the block to `bytes` (growth zero-filled); false past the largest block.
bool Resize(CVertexBuilder& b, int64_t bytes) {
    // Refused before the block is touched, so the old data and capacity remain valid.
    if (bytes > VERTEX_BUILDER_MAX_BYTES || bytes <= 0) return false;
    b.data = static_cast<uint8_t*>(MEM_REALLOC(b.data, static_cast<size_t>(bytes)));
    // capacity still holds the old size here and must be updated last. Growing from 256 to 404
    // bytes clears bytes 256 to 403.
    if (static_cast<uint32_t>(bytes) > b.capacity)
        std::memset(b.data + b.capacity, 0, static_cast<size_t>(bytes - b.capacity));
    b.capacity = static_cast<uint32_t>(bytes);
    return true;
}

// Leaves the table slot alone: the caller clears it or drops the whole table.
void FreeBuilder(CVertexBuilder* b) {
    if (b == nullptr) return;
    MEM_FREE(b->data);
    if (b->deviceBuffer != nullptr) {
        b->deviceBuffer->Release();
        delete b->deviceBuffer;
    }
    delete b;
}

}  // namespace

// With capacity 256, length 250 and stride 20, 270 bytes do not fit, so the block grows to 256 +
// 128 + 20 = 404. The sums are made in 64 bits so they cannot wrap.
bool CVertexBuilder::Grow() {
    const CVertexFormat* format = writingFormat;
    const int64_t stride = format != nullptr ? format->stride : 0;
    if (static_cast<int64_t>(capacity) >= static_cast<int64_t>(length) + stride) return true;
    int64_t wanted = static_cast<int64_t>(capacity) + capacity / 2 + stride;
    wanted = std::max<int64_t>(wanted, static_cast<int64_t>(length) + stride);
    return Resize(*this, wanted);
}

bool CVertexBuilder::ReserveSlow(uint32_t bytes) {
    if (static_cast<int64_t>(capacity) >= static_cast<int64_t>(length) + bytes) return true;
    const int64_t stride = writingFormat != nullptr ? writingFormat->stride : 0;
    int64_t wanted = static_cast<int64_t>(capacity) + capacity / 2 + stride;
    // One request may exceed the usual growth: at capacity and length 256 with stride 20, 1000
    // more bytes need 1256, not 404.
    wanted = std::max<int64_t>(wanted, static_cast<int64_t>(length) + bytes);
    return Resize(*this, wanted);
}

namespace {

// Takes the first element in format order that matches and is not yet written, so a format with
// two FLOAT2 elements of one usage fills them in turn. Elements of different kinds may come in any
// order.
uint8_t* Locate(CVertexBuilder& b, int32_t usage, int32_t type, bool anyUsage) {
    const CVertexFormat* format = b.writingFormat;
    bool passedOver = false;
    const int32_t count = format != nullptr ? format->ElementCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        const VertexElement& e = format->elements[i];
        if (e.type != type || (!anyUsage && e.usage != usage)) continue;
        if ((static_cast<uint32_t>(b.writtenMask) & e.bit) != 0) {
            // Remembered only to choose the error: a match that is already written differs from a
            // type the format lacks.
            passedOver = true;
            continue;
        }
        // The vertex's bytes lie in the block: Grow made room for a whole one at its start.
        if (static_cast<int64_t>(b.length) + format->stride > b.capacity) break;
        b.writtenMask = static_cast<int32_t>(static_cast<uint32_t>(b.writtenMask) | e.bit);
        // Taken before length moves on, so the last element still lands in its own vertex: length
        // 40 and offset 12 give byte 52.
        uint8_t* at = b.data + b.length + e.offset;
        // The vertex counts as complete here, before the caller stores the last element's bytes at
        // the returned address.
        if (static_cast<uint32_t>(b.writtenMask) == format->elementMask) {
            b.writtenMask = 0;
            ++b.vertexCount;
            b.length += static_cast<uint32_t>(format->stride);
        }
        return at;
    }
    ReportRuntimeError(passedOver ? "VERTEX BUILDER: element already written, must write the whole vertex first\n\n"
                                  : "VERTEX BUILDER: Vertex format does not contain selected type.\n\n",
                       true);
    return nullptr;
}

}  // namespace

uint8_t* CVertexBuilder::WriteElement(int32_t usage, int32_t type) { return Locate(*this, usage, type, false); }

uint8_t* CVertexBuilder::WriteCustomElement(int32_t type) { return Locate(*this, 0, type, true); }

// Reuses the lowest free id. When none is free the table goes to 32 slots, then 64, then 128, and
// the first new slot is used.
int32_t VertexBuilder_Create(int32_t bytes) {
    if (bytes <= 0 || bytes > VERTEX_BUILDER_MAX_BYTES) return -1;
    int32_t slot = -1;
    for (int32_t i = 0; i < g_table.Count(); ++i) {
        if (g_table[i] == nullptr) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        slot = g_table.Count();
        const int32_t length = slot == 0 ? kFirstTableLength : slot * 2;
        while (g_table.Count() < length) g_table.Push(nullptr);
        Publish();
    }
    auto* b = new CVertexBuilder();
    b->data = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(bytes)));
    b->capacity = static_cast<uint32_t>(bytes);
    // Needs no new Publish: the published table points at this same array.
    g_table[slot] = b;
    return slot;
}

int32_t VertexBuilder_TableLength() { return g_table.Count(); }

// Without finished content this does nothing and the buffer stays writable.
void VertexBuilder_Freeze(CVertexBuilder* b) {
    if (b == nullptr || b->frozen) return;
    CVertexFormat* format = b->Content();
    if (format == nullptr || format->stride <= 0) return;
    auto* node = new CVertexBuffer();
    // Leaves out a partial vertex at the end: 100 bytes at stride 12 hold 8 vertices, so 96 bytes
    // are uploaded.
    const int64_t bytes = std::min<int64_t>(b->length, static_cast<int64_t>(b->vertexCount) * format->stride);
    if (b->vertexCount > 0 && node->Create(static_cast<uint32_t>(format->id), b->vertexCount, 0)) {
        node->Update(b->data, static_cast<int32_t>(bytes));
        b->deviceBuffer = node;
    } else {
        node->Release();
        delete node;
    }
    // Set even when no device buffer could be made; deviceBuffer is then null and the system copy
    // is freed all the same.
    b->frozen = true;
    b->SetWriting(nullptr);  // nothing writes into a frozen buffer
    MEM_FREE(b->data);
    b->data = nullptr;
    b->capacity = 0;
}

bool VertexBuilder_Delete(int32_t id) {
    CVertexBuilder* b = VertexBuilder_Find(id);
    if (b == nullptr) return false;
    // Last may name this buffer, so it is cleared before the memory goes.
    VertexBuilder_ForgetLast();
    FreeBuilder(b);
    g_table[id] = nullptr;
    return true;
}

// Keeps buffers from holding a pointer to a freed format. One that loses its content format is
// then ignored by VertexBuilder_Submit and VertexBuilder_Freeze.
void VertexBuilder_ForgetFormat(const CVertexFormat* format) {
    if (format == nullptr) return;
    VertexBuilder_ForgetLast();
    for (CVertexBuilder* b : g_table) {
        if (b == nullptr) continue;
        if (b->writingFormat == format) b->writingFormat = nullptr;
        if (b->contentFormat == format) b->contentFormat = nullptr;
    }
}

void VertexBuilder_ReleaseAll() {
    for (CVertexBuilder* b : g_table) {
        if (b == nullptr || b->deviceBuffer == nullptr) continue;
        b->deviceBuffer->Release();
        delete b->deviceBuffer;
        // Cleared so that FreeBuilder does not release it a second time. The buffer itself stays
        // in the table and stays frozen.
        b->deviceBuffer = nullptr;
    }
}

void VertexBuilder_FreeAll() {
    for (CVertexBuilder* b : g_table) FreeBuilder(b);
    g_table.Release();
    // Drops the published pointer into the released table along with Last.
    VertexBuilder = VertexBuilderState{};
}

void VertexBuilder_Submit(CVertexBuilder* b, int32_t type, int64_t texture) {
    if (b == nullptr || type < PRIM_POINTLIST || type > PRIM_TRIANGLEFAN) return;
    CVertexFormat* format = b->Content();
    if (format == nullptr || format->stride <= 0 || b->vertexCount <= 0) return;
    const TextureArg arg = GR_Texture_Resolve(texture);
    // No texture and an unusable handle are treated alike: the buffer is drawn with a null
    // texture.
    CTextureM* node = arg.kind == TEXTURE_ARG_TEXTURE ? GR_Texture_Get(arg.id) : nullptr;
    if (b->frozen) {
        Graphics_DrawVertexBuffer(type, b->vertexCount, node, b->deviceBuffer);
        return;
    }
    const int64_t want = static_cast<int64_t>(b->vertexCount) * format->stride;
    if (want > VERTEX_BUILDER_MAX_BYTES) return;
    auto* out =
        static_cast<uint8_t*>(Graphics_AllocVerts(type, node, static_cast<int32_t>(format->id), b->vertexCount));
    // A buffer begun again in another format holds fewer bytes than its old count
    // asks for: the rest reads as zeros.
    const int64_t have = std::min<int64_t>(want, b->length);
    // Ten vertices written at stride 12 while the content format still has stride 20 want 200
    // bytes: 120 are copied and 80 cleared.
    if (have > 0) std::memcpy(out, b->data, static_cast<size_t>(have));
    if (have < want) std::memset(out + have, 0, static_cast<size_t>(want - have));
}
