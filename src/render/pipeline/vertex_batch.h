// The shared vertex batch of all 2D and most 3D drawing. A caller asks for room for
// n vertices of a primitive type, texture and vertex size and writes them straight
// into the answer; consecutive like requests (same type, texture and size, no render
// state pending, strips, fans and line strips never) append to one batch, which is
// drawn with one call at the next flush. Where vertices live is the vertex-buffer
// method: 0 one dynamic buffer written front to back (discard when it restarts,
// no-overwrite after), 1 a pool of dynamic buffers each resting four frames after
// use, 2 memory drawn directly.
#pragma once

#include <cstdint>

class CTextureM;
class GpuDevice;
class GpuVertexBuffer;

// Primitive types (Direct3D's numbers).
enum BatchPrimitive : int32_t {
    PRIM_POINTLIST = 1,
    PRIM_LINELIST = 2,
    PRIM_LINESTRIP = 3,
    PRIM_TRIANGLELIST = 4,
    PRIM_TRIANGLESTRIP = 5,
    PRIM_TRIANGLEFAN = 6,
};

// Vertex layouts by stride: 16 {x, y, z, ARGB}, 24 {x, y, z, ARGB, u, v},
// 36 {x, y, z, nx, ny, nz, ARGB, u, v}.
struct Vertex16 {
    float x, y, z;
    uint32_t colour;
};
struct Vertex24 {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
struct Vertex36 {
    float x, y, z;
    float nx, ny, nz;
    uint32_t colour;
    float u, v;
};

// CVertexBuffer flags.
constexpr uint32_t kVertexBufferLocked = 1;
constexpr uint32_t kVertexBufferDynamic = 2;
constexpr uint32_t kVertexBufferWritten = 4;  // written this frame
constexpr uint32_t kVertexBufferBytes = 8;    // positions and capacity count bytes, not vertices

// A pooled device vertex buffer (also the single buffer of method 0, and the
// frozen user vertex buffers).
class CVertexBuffer {
public:
    CVertexBuffer* prev = nullptr;
    CVertexBuffer* next = nullptr;
    GpuVertexBuffer* buffer = nullptr;
    uint32_t fvf = 0;
    int32_t stride = 0;
    int32_t lockStart = 0;
    int32_t writePosition = 0;
    int32_t capacity = 0;
    uint8_t* locked = nullptr;
    int64_t frameStamp = 0;
    uint32_t flags = 0;

    // Makes the device buffer: capacity vertices (bytes with kVertexBufferBytes);
    // failing twice is a fatal runtime error.
    bool Create(uint32_t fvf, int32_t capacity, uint32_t flags);
    // From the write position to the end (nothing when already locked).
    bool Lock();
    void Unlock();
    // Replaces the contents (cut to the buffer's size).
    void Update(const void* data, int32_t bytes);
    void Release();
    bool IsValid() const { return true; }
};

// 0 single buffer (the start), 1 pool, 2 no buffer. Closes the open batch first.
void VertexBatch_SetMethod(int32_t method);
int32_t VertexBatch_Method();
// The small vertex-buffer flag of adapters that need it: each flushed pooled
// buffer is left full, and the pool minimum falls to 4,096 vertices at frame end.
void VertexBatch_SetSmallBuffers(bool on);

// Room for n vertices; never null (when the device cannot lock, a scratch area
// that is never drawn).
void* Graphics_AllocVerts(int32_t type, CTextureM* texture, int32_t stride, int32_t n);
// Draws the open batch, then sends the pending render states.
void Graphics_Flush();
// Gives back the last n vertices reserved.
void Graphics_TrimBatch(int32_t n);
// The most vertices one request may ask for.
int32_t Graphics_MaxBatchVertices();
// One draw of `vertices` vertices (data for method 2, else the current buffer's).
void Graphics_DrawBatch(int32_t type, int32_t vertices, const void* data, int32_t strideOrFvf);
// Draws a user vertex buffer (after a flush).
void Graphics_DrawVertexBuffer(int32_t type, int32_t vertices, CTextureM* texture, CVertexBuffer* node);
// A frame whose batches were split by the end of the single buffer (method 0) or the
// memory array (method 2) doubles that store until it holds the whole frame, up to
// this many bytes.
constexpr int64_t VERTEX_BATCH_FRAME_GROWTH_LIMIT = int64_t{294912} << 6;
// A store grown past its starting size that this many frames in a row have needed
// at most a quarter of goes back to the doubling that holds twice the largest.
constexpr int32_t VERTEX_BATCH_SHRINK_FRAMES = 600;
// Frame end: unlock everything, put the pooled buffers used this frame to rest, grow
// or shrink the store (above).
void VertexBatch_EndFrame();
// Shut-down: every buffer released.
void VertexBatch_FreeAll();
CVertexBuffer* VertexBatch_FindBuffer(int32_t n, uint32_t fvf);
CVertexBuffer* VertexBatch_NewBuffer(uint32_t fvf, int32_t n);
void VertexBatch_LinkBuffer(CVertexBuffer* node);
void VertexBatch_UnlinkBuffer(CVertexBuffer* node);
// Bytes of one vertex of a flexible format.
int32_t Graphics_VertexSize(uint32_t fvf);
// Bytes of one vertex of a layout: a flexible-format word, or a vertex format's id
// (bit 24: its stride, 0 for a format that is gone).
int32_t Graphics_LayoutSize(uint32_t layout);
// Puts a layout on the device: the flexible format, or the format's declaration.
void Graphics_SetLayout(GpuDevice* device, uint32_t layout);
// 16 -> 0x42, 24 -> 0x142, 36 -> 0x152; anything else is an FVF word already.
uint32_t Graphics_StrideToFVF(int32_t stride);
// A texture that is going away: draw what uses it and forget it as the batch texture.
void VertexBatch_ForgetTexture(CTextureM* texture);

// Watches the batch (tests and benchmarks): told of each reservation as it is
// answered, and told to settle before anything reserved earlier may be drawn, moved
// or given back (at each request, flush and trim), when what the caller wrote into
// the earlier reservations is complete.
class VertexBatchWatcher {
public:
    virtual ~VertexBatchWatcher() = default;
    virtual void Settle() = 0;
    virtual void Reserved(int32_t type, CTextureM* texture, int32_t stride, int32_t n, const void* vertices) = 0;
    // The last n vertices reserved were given back.
    virtual void Trimmed(int32_t n) = 0;
};
// One watcher at a time; null stops watching.
void VertexBatch_SetWatcher(VertexBatchWatcher* watcher);

struct VertexBatchStats {
    int64_t drawCalls = 0;
    int64_t triangles = 0;
    int64_t frame = 10;   // the frame counter
    int32_t buffers = 0;  // pooled buffers made, and their bytes
    int64_t bufferBytes = 0;
    int32_t singleCapacity = 0;  // bytes of method 0's buffer
    int32_t memoryCapacity = 0;  // bytes of method 2's array
};
VertexBatchStats VertexBatch_Stats();
void VertexBatch_ResetCounters();
