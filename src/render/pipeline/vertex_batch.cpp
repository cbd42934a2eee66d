/*
 * Gathers the vertices of many small requests into one open batch and draws that batch with a
 * single device call at the next flush. A reservation either extends the open batch or flushes it,
 * picks a place in the current store and returns a pointer for the caller to fill. The flush turns
 * the write position back into a vertex count, binds the texture, draws, and then sends the
 * pending render states. This all works on the one g_batch, where type -1 means that no batch is
 * open. The frame end closes the batch without drawing it, so the frame's last flush must come
 * first; it also resizes the stores.
 */
#include "render/pipeline/vertex_batch.h"

#include <algorithm>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/memory_manager.h"
#include "core/profiler.h"
#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/device/render_state_cache.h"
#include "render/pipeline/render_states.h"
#include "render/shader/vertex_format.h"
#include "render/texture/texture.h"

namespace {

// The starting size of both growing stores, room for 12,288 vertices of 24 bytes. Stores only
// change size by doubling from here, or by shrinking back to one of those doublings.
constexpr int32_t kStartBytes = 294912;
// Callers must keep to this limit themselves; a reservation only tests its size in bytes against 1
// GiB.
constexpr int32_t kMaxBatchVertices = 65536;

// Stands for "no texture yet": the batch texture after a flush, which no request has.
CTextureM g_noTexture;

// The whole state of the batch. The stores outlive a single batch, while type, texture, stride and
// size describe only the open one and are cleared by the flush.
struct Batch {
    int32_t type = -1;
    CTextureM* texture = &g_noTexture;
    int32_t stride = 0;  // as requested: a vertex size, an FVF word or a format id
    int32_t size = 0;    // bytes of one vertex of that layout
    // Set after a strip, a fan or a flush, so that the next request starts a batch of its own.
    bool noExtend = true;
    uint32_t fvf36 = 0x152;
    // The buffer the open batch is written to: the single buffer or a pooled one. The pool list
    // owns it, not this pointer.
    CVertexBuffer* node = nullptr;
    uint8_t* memory = nullptr;  // method 2
    int32_t memoryCapacity = kStartBytes;
    // Counts vertices, whereas memoryCapacity counts bytes; multiply by size before comparing the
    // two.
    int32_t memoryCount = 0;
    CVertexBuffer* single = nullptr;  // method 0
    // Kept when the buffer itself is deleted, as the size the next one is made with.
    int32_t singleCapacity = kStartBytes;
    // In vertices, not bytes, so the memory it stands for depends on the layout.
    int32_t poolMinimum = 16384;
    bool smallBuffers = false;
    bool overflowed = false;  // a batch of this frame was split by the end of its store
    int64_t frameBytes = 0;   // bytes reserved this frame
    int64_t peakBytes = 0;    // the most bytes a frame of the current quiet window reserved
    int32_t quietFrames = 0;  // frames in a row that needed at most a quarter of the store
    bool singleBuffer = true;
    bool noBuffer = false;
    CVertexBuffer* poolHead = nullptr;
    CVertexBuffer* poolTail = nullptr;
    VertexBatchStats stats;
    std::vector<uint8_t> scratch;
};

Batch g_batch;

// Gives a failed reservation somewhere to write. The area is shared and can move when a larger
// request grows it, so an earlier scratch pointer must not be kept.
uint8_t* Scratch(size_t bytes) {
    if (g_batch.scratch.size() < bytes) g_batch.scratch.resize(bytes);
    return g_batch.scratch.data();
}

// Seven vertices make 2 triangles as a list, with one vertex left over, but 5 as a strip. Too few
// vertices for a strip or fan give zero or less (one vertex gives -1), which the drawing functions
// reject.
int32_t PrimitiveCount(int32_t type, int32_t vertices) {
    switch (type) {
        case PRIM_LINELIST:
            return vertices / 2;
        case PRIM_LINESTRIP:
            return vertices - 1;
        case PRIM_TRIANGLELIST:
            return vertices / 3;
        case PRIM_TRIANGLESTRIP:
        case PRIM_TRIANGLEFAN:
            return vertices - 2;
        default:
            return vertices;
    }
}

// An unknown type draws as points, which agrees with PrimitiveCount counting one primitive for
// each vertex in that case.
GpuPrimitive DrawType(int32_t type) {
    return type >= PRIM_POINTLIST && type <= PRIM_TRIANGLEFAN ? static_cast<GpuPrimitive>(type)
                                                              : GpuPrimitive::PointList;
}

bool IsByteCounted(const CVertexBuffer* node) { return (node->flags & kVertexBufferBytes) != 0; }

void CountDraw(int32_t type, int32_t primitives) {
    ++g_batch.stats.drawCalls;
    if (type >= PRIM_TRIANGLELIST && type <= PRIM_TRIANGLEFAN) g_batch.stats.triangles += primitives;
}

}  // namespace

// ---- CVertexBuffer ----

bool CVertexBuffer::Create(uint32_t format, int32_t count, uint32_t createFlags) {
    GpuDevice* device = Graphics_Device();
    fvf = format;
    stride = Graphics_LayoutSize(format);
    capacity = count;
    // Only these two flags are taken from the caller, so a new buffer starts unlocked and not yet
    // written.
    flags = createFlags & (kVertexBufferDynamic | kVertexBufferBytes);
    writePosition = lockStart = 0;
    locked = nullptr;
    // Computed in 64 bits, so that a large count times the stride cannot wrap before the 1 GiB
    // test below.
    int64_t bytes = IsByteCounted(this) ? count : static_cast<int64_t>(count) * stride;
    if (device == nullptr || bytes <= 0 || bytes > (int64_t{1} << 30)) return false;
    // A vertex format's id is not a flexible-format word, so the device gets 0 and the declaration
    // is set at draw time instead.
    uint32_t deviceFvf = (format & VERTEX_FORMAT_ID_FLAG) != 0 ? 0 : format;
    GpuResult r = GpuResult::InvalidCall;
    if ((createFlags & kVertexBufferDynamic) != 0) {
        r = device->CreateVertexBuffer(static_cast<uint32_t>(bytes), kGpuUsageDynamic, deviceFvf, GpuPool::SystemMem,
                                       &buffer);
    }
    // Reached when the dynamic buffer was refused, and also when none was asked for, since r
    // starts as a failure. Clearing the flag matters: Lock and Update would otherwise pass discard
    // and no-overwrite to a buffer that is not dynamic.
    if (r != GpuResult::Ok) {
        flags &= ~kVertexBufferDynamic;
        r = device->CreateVertexBuffer(static_cast<uint32_t>(bytes), kGpuUsageWriteOnly, deviceFvf, GpuPool::Managed,
                                       &buffer);
    }
    if (r != GpuResult::Ok) {
        buffer = nullptr;
        Error_Fatal(
            "Fatal Error: Can not create vertex buffer of size %d bytes\n%d vertex buffers allocated with "
            "total size of %d KB\n",
            static_cast<int32_t>(bytes), g_batch.stats.buffers, static_cast<int32_t>(g_batch.stats.bufferBytes / 1024));
        return false;
    }
    ++g_batch.stats.buffers;
    g_batch.stats.bufferBytes += bytes;
    return true;
}

// Maps everything from the write position to the end, so that later requests can append without
// locking again. With 2,400 bytes already used in a byte-counted buffer of 294,912, the lock
// covers the remaining 292,512 bytes from offset 2,400.
bool CVertexBuffer::Lock() {
    if ((flags & kVertexBufferLocked) != 0) return true;
    if (buffer == nullptr) return false;
    // Marks where this batch begins. The locked pointer corresponds to this position rather than
    // to the start of the buffer, and the draw takes its offset from it.
    lockStart = writePosition;
    int32_t unit = IsByteCounted(this) ? 1 : stride;
    uint32_t offset = static_cast<uint32_t>(writePosition) * static_cast<uint32_t>(unit);
    uint32_t size = static_cast<uint32_t>(capacity - writePosition) * static_cast<uint32_t>(unit);
    bool dynamic = (flags & kVertexBufferDynamic) != 0;
    uint32_t lockFlags = 0;
    // A vertex-counted buffer discards at its first lock of the frame, and the written flag
    // remembers that until the frame end. A byte-counted buffer never gets the flag and discards
    // whenever it starts again at 0. Other dynamic locks promise not to touch vertices that were
    // already handed to the device.
    if (!IsByteCounted(this) && (flags & kVertexBufferWritten) == 0) {
        flags |= kVertexBufferWritten;
        lockFlags = dynamic ? kGpuLockDiscard : 0;
    } else if (dynamic) {
        lockFlags = writePosition == 0 ? kGpuLockDiscard : kGpuLockNoOverwrite;
    }
    // A full buffer has nothing to lock. Zero must not reach the device, where it asks for the
    // whole buffer, as Update does on purpose.
    if (size == 0) return false;
    void* bits = nullptr;
    if (buffer->Lock(offset, size, &bits, lockFlags) != GpuResult::Ok) return false;
    locked = static_cast<uint8_t*>(bits);
    flags |= kVertexBufferLocked;
    return true;
}

void CVertexBuffer::Unlock() {
    if ((flags & kVertexBufferLocked) == 0) return;
    buffer->Unlock();
    locked = nullptr;
    flags &= ~kVertexBufferLocked;
}

void CVertexBuffer::Update(const void* data, int32_t bytes) {
    if ((flags & kVertexBufferLocked) != 0 || data == nullptr || buffer == nullptr) return;
    bytes = std::min<int32_t>(bytes, static_cast<int32_t>(buffer->Length()));
    if (bytes <= 0) return;
    void* bits = nullptr;
    uint32_t lockFlags = (flags & kVertexBufferDynamic) != 0 ? kGpuLockDiscard : 0;
    if (buffer->Lock(0, 0, &bits, lockFlags) != GpuResult::Ok) {
        ReportRuntimeError("Error: Could not update vertex buffer", false);
        return;
    }
    std::copy_n(static_cast<const uint8_t*>(data), bytes, static_cast<uint8_t*>(bits));
    if (buffer->Unlock() != GpuResult::Ok) ReportRuntimeError("Error: Could not unlock vertex buffer", false);
}

// Unlocks first, and clears the pointer at the end so that a second call does nothing.
void CVertexBuffer::Release() {
    Unlock();
    if (buffer != nullptr) {
        g_batch.stats.bufferBytes -= buffer->Length();
        --g_batch.stats.buffers;
        buffer->Release();
    }
    buffer = nullptr;
}

// ---- sizes ----

int32_t Graphics_VertexSize(uint32_t fvf) { return static_cast<int32_t>(GpuFvf_Stride(fvf)); }

int32_t Graphics_LayoutSize(uint32_t layout) {
    if ((layout & VERTEX_FORMAT_ID_FLAG) == 0) return Graphics_VertexSize(layout);
    const CVertexFormat* format = VertexFormat_Find(static_cast<int32_t>(layout));
    return format != nullptr ? format->stride : 0;
}

void Graphics_SetLayout(GpuDevice* device, uint32_t layout) {
    if ((layout & VERTEX_FORMAT_ID_FLAG) == 0) {
        device->SetFVF(layout);
        return;
    }
    const CVertexFormat* format = VertexFormat_Find(static_cast<int32_t>(layout));
    device->SetVertexDeclaration(format != nullptr ? format->declaration : nullptr);
}

// Can be applied to its own result: 24 becomes 0x142, and 0x142 passes through unchanged.
// Reservation and draw both rely on this, as each converts the same stored stride.
uint32_t Graphics_StrideToFVF(int32_t stride) {
    switch (stride) {
        case 16:
            return kGpuFvfXyz | kGpuFvfDiffuse;
        case 24:
            return kGpuFvfXyz | kGpuFvfDiffuse | kGpuFvfTex1;
        case 36:
            return kGpuFvfXyz | kGpuFvfNormal | kGpuFvfDiffuse | kGpuFvfTex1;
        default:
            return static_cast<uint32_t>(stride);
    }
}

int32_t Graphics_MaxBatchVertices() { return kMaxBatchVertices; }

// ---- the pool ----

void VertexBatch_LinkBuffer(CVertexBuffer* node) {
    node->prev = g_batch.poolTail;
    node->next = nullptr;
    if (g_batch.poolTail != nullptr) {
        g_batch.poolTail->next = node;
    } else {
        g_batch.poolHead = node;
    }
    g_batch.poolTail = node;
}

// A node that is not in the list has null links and is neither head nor tail, so unlinking it
// again leaves the list as it was.
void VertexBatch_UnlinkBuffer(CVertexBuffer* node) {
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else if (g_batch.poolHead == node) {
        g_batch.poolHead = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else if (g_batch.poolTail == node) {
        g_batch.poolTail = node->prev;
    }
    node->prev = node->next = nullptr;
}

CVertexBuffer* VertexBatch_NewBuffer(uint32_t fvf, int32_t n) {
    auto* node = new CVertexBuffer();
    if (!node->Create(fvf, std::max(n, g_batch.poolMinimum), kVertexBufferDynamic)) {
        delete node;
        return nullptr;
    }
    // Makes the new buffer usable at once. In frame 10 the stamp is 3, and 3 + 4 is below 10, so
    // it passes the resting test in VertexBatch_FindBuffer.
    node->frameStamp = g_batch.stats.frame - 7;
    VertexBatch_LinkBuffer(node);
    return node;
}

CVertexBuffer* VertexBatch_FindBuffer(int32_t n, uint32_t fvf) {
    CVertexBuffer* found = nullptr;
    for (CVertexBuffer* node = g_batch.poolHead; node != nullptr; node = node->next) {
        // The single buffer is in this list too, and is skipped because its positions are bytes. A
        // buffer used in frame 20 is stamped 20 at that frame's end, rests through frames 21 to 24
        // and is taken again from frame 25. Within its own frame it keeps its old stamp, so later
        // batches can still fill the rest of it.
        if (node->fvf == fvf && !IsByteCounted(node) && node->capacity - node->writePosition >= n &&
            node->frameStamp + 4 < g_batch.stats.frame) {
            found = node;
            break;
        }
    }
    if (found == nullptr) found = VertexBatch_NewBuffer(fvf, n);
    if (found != nullptr && !found->Lock()) return nullptr;
    return found;
}

// ---- the batch ----

void VertexBatch_SetMethod(int32_t method) {
    // Must come before the switch, because the flush reads these flags to find the store that
    // holds the open batch.
    Graphics_Flush();
    g_batch.singleBuffer = method == 0;
    g_batch.noBuffer = method == 2;
    g_batch.node = nullptr;
}

int32_t VertexBatch_Method() { return g_batch.noBuffer ? 2 : g_batch.singleBuffer ? 0 : 1; }

void VertexBatch_SetSmallBuffers(bool on) { g_batch.smallBuffers = on; }

namespace {

// Not owned: whoever sets a watcher must clear it before destroying it.
VertexBatchWatcher* g_watcher = nullptr;

void* AllocVerts(int32_t type, CTextureM* texture, int32_t stride, int32_t n);

}  // namespace

void VertexBatch_SetWatcher(VertexBatchWatcher* watcher) { g_watcher = watcher; }

void* Graphics_AllocVerts(int32_t type, CTextureM* texture, int32_t stride, int32_t n) {
    if (g_watcher == nullptr) return AllocVerts(type, texture, stride, n);
    // Comes before the reservation, since that may flush and so draw what earlier callers wrote.
    g_watcher->Settle();
    void* vertices = AllocVerts(type, texture, stride, n);
    g_watcher->Reserved(type, texture, stride, n < 0 ? 0 : n, vertices);
    return vertices;
}

namespace {

// Answers from the open batch when the request matches it and fits; otherwise flushes and opens a
// new batch in the store of the current method. Where no store can be had, the type goes back to
// -1 and the caller gets scratch memory, so the next flush draws nothing for it.
void* AllocVerts(int32_t type, CTextureM* texture, int32_t stride, int32_t n) {
    Batch& b = g_batch;
    if (n < 0) n = 0;
    // A pending render state ends the batch because the vertices already in it must be drawn under
    // the old states. The flush draws first and applies the states afterwards.
    bool extend = texture == b.texture && type == b.type && stride == b.stride && RenderStateCache::DirtyMask() == 0 &&
                  !b.noExtend;
    if (extend) {
        if (b.noBuffer) {
            // With 12,000 vertices of 24 bytes held, 600 more would need 302,400 bytes of 294,912,
            // so the batch is split and the frame is marked for growth.
            extend = static_cast<int64_t>(b.memoryCount + n) * b.size <= b.memoryCapacity;
            if (!extend) b.overflowed = true;
        } else {
            CVertexBuffer* node = b.node;
            // The first comparison is in the buffer's own unit, which is enough for pooled
            // buffers; a byte-counted one needs the second, with n turned into bytes.
            extend = node != nullptr && node->locked != nullptr && node->capacity >= node->writePosition + n &&
                     (!IsByteCounted(node) ||
                      static_cast<int64_t>(node->capacity) >= node->writePosition + static_cast<int64_t>(n) * b.size);
        }
    }
    if (!extend) {
        // Has to run before the fields below are overwritten, as it draws the old batch by them.
        Graphics_Flush();
        b.type = type;
        b.texture = texture;
        b.stride = stride;
        uint32_t fvf = Graphics_StrideToFVF(stride);
        if (stride == 36) b.fvf36 = fvf;
        int32_t size = Graphics_LayoutSize(fvf);
        b.size = size;
        int64_t bytes = static_cast<int64_t>(n) * size;
        // The size is 0 for a vertex format that no longer exists. The upper bound also keeps the
        // doubling below within 32 bits: the largest capacity it can reach is 1,207,959,552.
        if (size <= 0 || bytes > (int64_t{1} << 30)) {
            b.type = -1;
            return Scratch(static_cast<size_t>(std::max<int64_t>(bytes, 64)));
        }
        if (b.noBuffer) {
            // The memory is null at the start and after the frame end dropped it. Its old contents
            // need no copying, because the flush has already drawn them.
            if (bytes > b.memoryCapacity || b.memory == nullptr) {
                MEM_FREE(b.memory);
                while (bytes > b.memoryCapacity) b.memoryCapacity *= 2;
                b.memory = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(b.memoryCapacity)));
            }
        } else if (b.singleBuffer) {
            // The buffer cannot grow in place, so it is deleted here and made again below at the
            // doubled size: a request of 300,000 bytes takes 294,912 to 589,824.
            if (bytes > b.singleCapacity && b.single != nullptr) {
                VertexBatch_UnlinkBuffer(b.single);
                b.single->Release();
                delete b.single;
                b.single = nullptr;
            }
            while (bytes > b.singleCapacity) b.singleCapacity *= 2;
            if (b.single == nullptr) {
                auto* node = new CVertexBuffer();
                // Created without a layout and counted in bytes, because batches of different
                // vertex sizes follow one another in it; the draw sets the layout each time.
                if (!node->Create(0, b.singleCapacity, kVertexBufferDynamic | kVertexBufferBytes)) {
                    delete node;
                    b.type = -1;
                    return Scratch(static_cast<size_t>(bytes));
                }
                node->frameStamp = b.stats.frame - 7;
                VertexBatch_LinkBuffer(node);
                b.single = node;
            }
            // Starts again at the front when the request does not fit behind the write position,
            // for example 2,400 bytes at position 294,000 of 294,912. The lock at position 0 then
            // discards, so the device can keep the old contents for draws still under way.
            if (b.single->writePosition + bytes > b.single->capacity) {
                b.single->writePosition = 0;
                b.overflowed = true;
            }
            b.node = b.single;
            if (!b.single->Lock()) {
                b.type = -1;
                return Scratch(static_cast<size_t>(bytes));
            }
        } else {
            b.node = VertexBatch_FindBuffer(n, fvf);
            if (b.node == nullptr) {
                b.type = -1;
                return Scratch(static_cast<size_t>(bytes));
            }
        }
    }
    // Appending to a strip would join the two shapes: two strips of 4 vertices have 2 triangles
    // each, but run together their 8 vertices would make 6.
    b.noExtend = type == PRIM_TRIANGLESTRIP || type == PRIM_TRIANGLEFAN || type == PRIM_LINESTRIP;
    // Counts extended and new batches alike, and is not lowered by a trim. The frame end sizes the
    // store from it.
    b.frameBytes += static_cast<int64_t>(n) * b.size;
    if (b.noBuffer) {
        uint8_t* p = b.memory + static_cast<size_t>(b.memoryCount) * b.size;
        b.memoryCount += n;
        return p;
    }
    CVertexBuffer* node = b.node;
    if (IsByteCounted(node)) {
        // Measured from the start of the lock: with the lock at byte 2,400 and the write position
        // at 4,800, the vertices go 2,400 bytes into the locked area.
        uint8_t* p = node->locked + (node->writePosition - node->lockStart);
        node->writePosition += n * b.size;
        return p;
    }
    uint8_t* p = node->locked + static_cast<size_t>(node->stride) * (node->writePosition - node->lockStart);
    node->writePosition += n;
    return p;
}

}  // namespace

// Draws from data in method 2; otherwise data is ignored and the vertices come from the current
// buffer, starting where its lock began. The batch itself is not closed here; the flush does that.
void Graphics_DrawBatch(int32_t type, int32_t vertices, const void* data, int32_t strideOrFvf) {
    GpuDevice* device = Graphics_Device();
    int32_t primitives = PrimitiveCount(type, vertices);
    if (device == nullptr || primitives <= 0) return;
    uint32_t fvf = Graphics_StrideToFVF(strideOrFvf);
    int32_t size = Graphics_LayoutSize(fvf);
    if (size <= 0) return;
    if (g_batch.noBuffer) {
        Graphics_SetLayout(device, fvf);
        device->DrawPrimitiveUP(DrawType(type), static_cast<uint32_t>(primitives), data, static_cast<uint32_t>(size));
        CountDraw(type, primitives);
        return;
    }
    CVertexBuffer* node = g_batch.node;
    if (node == nullptr || node->buffer == nullptr) return;
    // Direct3D does not draw from a buffer that is still locked.
    node->Unlock();
    uint32_t offset;
    // The lock start is already in bytes for the single buffer, but in vertices for a pooled one:
    // 100 vertices of 24 bytes give offset 2,400.
    if (g_batch.singleBuffer) {
        Graphics_SetLayout(device, fvf);
        offset = static_cast<uint32_t>(node->lockStart);
    } else {
        Graphics_SetLayout(device, node->fvf);
        offset = static_cast<uint32_t>(node->lockStart) * static_cast<uint32_t>(node->stride);
    }
    device->SetStreamSource(0, node->buffer, offset, static_cast<uint32_t>(size));
    device->DrawPrimitive(DrawType(type), 0, static_cast<uint32_t>(primitives));
    CountDraw(type, primitives);
}

// Closes the open batch by drawing it, and only then applies the pending states, so that those
// states affect later drawing alone. The states are sent even when no batch is open.
void Graphics_Flush() {
    ProfilerScope marker(PROFILER_STAGE, PROFILER_GRAPHICS_FLUSH);
    if (g_watcher != nullptr) g_watcher->Settle();
    Batch& b = g_batch;
    if (b.type != -1) {
        // The placeholder stands for no texture and must not reach the device, so it is bound as
        // null.
        TextureM_SetTexture(Graphics_Globals.baseStage, b.texture == &g_noTexture ? nullptr : b.texture);
        if (b.noBuffer) {
            Graphics_DrawBatch(b.type, b.memoryCount, b.memory, b.stride);
            b.memoryCount = 0;
        } else if (b.node != nullptr) {
            CVertexBuffer* node = b.node;
            // A byte position is turned back into vertices, 4,800 bytes of 24 giving 200. The size
            // cannot be 0 here, since a reservation with an unknown size leaves the type at -1.
            int32_t count = IsByteCounted(node) ? (node->writePosition - node->lockStart) / b.size
                                                : node->writePosition - node->lockStart;
            Graphics_DrawBatch(b.type, count, nullptr, b.stride);
            // Marking the buffer full keeps VertexBatch_FindBuffer from choosing it again until
            // the frame end sets the position back to 0.
            if (!IsByteCounted(node) && b.smallBuffers) node->writePosition = node->capacity;
        }
        b.type = -1;
        b.noExtend = true;
        b.texture = &g_noTexture;
        b.stride = 0;
        b.size = 0;
    }
    RenderStateCache::Apply();
}

// For callers that reserved more than they filled. It must be called while the batch is still
// open, as drawn vertices cannot be taken back.
void Graphics_TrimBatch(int32_t n) {
    Batch& b = g_batch;
    if (n <= 0 || b.type == -1) return;
    if (g_watcher != nullptr) {
        g_watcher->Settle();
        g_watcher->Trimmed(n);
    }
    if (b.noBuffer) {
        b.memoryCount = std::max(0, b.memoryCount - n);
    } else if (b.node != nullptr) {
        CVertexBuffer* node = b.node;
        int32_t step = IsByteCounted(node) ? n * b.size : n;
        // Stops at the lock start, because what lies before it belongs to batches drawn earlier.
        node->writePosition = std::max(node->lockStart, node->writePosition - step);
    }
}

void Graphics_DrawVertexBuffer(int32_t type, int32_t vertices, CTextureM* texture, CVertexBuffer* node) {
    GpuDevice* device = Graphics_Device();
    if (device == nullptr || node == nullptr || node->buffer == nullptr || vertices <= 0) return;
    // Keeps the drawing order: what was batched earlier appears first, and the pending states
    // apply to this draw.
    Graphics_Flush();
    TextureM_SetTexture(Graphics_Globals.baseStage, texture);
    int32_t primitives = PrimitiveCount(type, vertices);
    if (primitives <= 0) return;
    node->Unlock();
    Graphics_SetLayout(device, node->fvf);
    device->SetStreamSource(0, node->buffer,
                            static_cast<uint32_t>(node->lockStart) * static_cast<uint32_t>(node->stride),
                            static_cast<uint32_t>(node->stride));
    device->DrawPrimitive(DrawType(type), 0, static_cast<uint32_t>(primitives));
    CountDraw(type, primitives);
}

void VertexBatch_EndFrame() {
    Batch& b = g_batch;
    for (CVertexBuffer* node = b.poolHead; node != nullptr; node = node->next) {
        node->Unlock();
        if ((node->flags & kVertexBufferWritten) != 0) {
            if (!IsByteCounted(node)) node->writePosition = 0;
            // Stamped with the frame that is ending, before the counter advances, so the rest is
            // counted from the last use.
            node->frameStamp = b.stats.frame;
            node->flags &= ~kVertexBufferWritten;
        }
    }
    // The single buffer starts each frame at its beginning (one discard a frame). A
    // frame whose batches were split by the end of their store doubles the store
    // until it holds the whole frame, so that from then on only the flushes the
    // requests ask for split them.
    if (b.single != nullptr) b.single->writePosition = 0;
    int32_t& capacity = b.noBuffer ? b.memoryCapacity : b.singleCapacity;
    // The store is made again at its new size by the next reservation.
    auto dropStore = [&] {
        // Only one of the two stores is in use at a time, and both are freed, which also returns
        // what an earlier method left behind.
        if (b.single != nullptr) {
            VertexBatch_UnlinkBuffer(b.single);
            b.single->Release();
            delete b.single;
            b.single = nullptr;
        }
        MEM_FREE(b.memory);
        b.memory = nullptr;
    };
    const bool storeInUse = b.noBuffer || b.singleBuffer;
    if (b.overflowed) {
        // Up to a bound: a frame larger than that is split where the store ends, which
        // costs a few draws against the frame's hundreds of thousands of vertices.
        int64_t wanted = std::min<int64_t>(b.frameBytes, VERTEX_BATCH_FRAME_GROWTH_LIMIT);
        // A frame of 1,000,000 bytes takes the store from 294,912 through 589,824 to 1,179,648.
        // The limit is itself a doubling of the start size, 18,874,368, so a store already there
        // is neither grown nor dropped.
        const int32_t before = capacity;
        while (capacity < wanted) capacity *= 2;
        if (capacity != before) dropStore();
        b.quietFrames = 0;
        b.peakBytes = 0;
    } else if (storeInUse && capacity > kStartBytes && b.frameBytes * 4 <= capacity) {
        // A store that the frames of a while have not needed a quarter of goes back
        // to the doubling that holds twice the largest of them, so that a burst (one
        // large frame, or one large request) does not keep its memory for the rest
        // of the run.
        b.peakBytes = std::max(b.peakBytes, b.frameBytes);
        // Dropping to twice the peak rather than to the peak itself leaves room, so that the next
        // slightly larger frame does not split and grow it again. With a peak of 200,000 bytes, a
        // store of 1,179,648 goes to 589,824.
        if (++b.quietFrames >= VERTEX_BATCH_SHRINK_FRAMES) {
            int32_t smaller = kStartBytes;
            while (smaller < 2 * b.peakBytes) smaller *= 2;
            if (smaller < capacity) {
                capacity = smaller;
                dropStore();
            }
            b.quietFrames = 0;
            b.peakBytes = 0;
        }
    } else {
        // One busier frame ends the quiet window, and the count begins again.
        b.quietFrames = 0;
        b.peakBytes = 0;
    }
    b.overflowed = false;
    b.frameBytes = 0;
    ++b.stats.frame;
    b.node = nullptr;
    b.type = -1;
    b.texture = &g_noTexture;
    b.stride = 0;
    b.size = 0;
    b.memoryCount = 0;
    b.noExtend = true;
    // Takes effect at the end of a frame, and stays until VertexBatch_FreeAll even if the switch
    // is turned off.
    if (b.smallBuffers) b.poolMinimum = 4096;
}

void VertexBatch_FreeAll() {
    Batch& b = g_batch;
    // The single buffer is linked in this list as well, so it is released here and must not be
    // deleted separately.
    while (b.poolHead != nullptr) {
        CVertexBuffer* node = b.poolHead;
        VertexBatch_UnlinkBuffer(node);
        node->Release();
        delete node;
    }
    MEM_FREE(b.memory);
    // The method and the small-buffer switch are settings and survive. Everything else returns to
    // its start value, including the statistics, the frame counter and the scratch area.
    bool single = b.singleBuffer, none = b.noBuffer, small = b.smallBuffers;
    b = Batch{};
    b.singleBuffer = single;
    b.noBuffer = none;
    b.smallBuffers = small;
}

void VertexBatch_ForgetTexture(CTextureM* texture) {
    if (texture == nullptr) return;
    // Draws while the texture still exists, as the flush binds it.
    if (g_batch.type != -1 && g_batch.texture == texture) Graphics_Flush();
    // A failed reservation leaves its texture here with no batch open, so the pointer is cleared
    // in that case too.
    if (g_batch.texture == texture) g_batch.texture = &g_noTexture;
}

VertexBatchStats VertexBatch_Stats() {
    VertexBatchStats s = g_batch.stats;
    s.singleCapacity = g_batch.singleCapacity;
    s.memoryCapacity = g_batch.memoryCapacity;
    return s;
}

// The frame counter is left alone, because the buffers' rest is measured against it.
void VertexBatch_ResetCounters() {
    g_batch.stats.drawCalls = 0;
    g_batch.stats.triangles = 0;
}
