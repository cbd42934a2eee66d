// The OpenGL device's vertex buffers (gpu_gl.cpp makes and draws them).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/gpu/gpu.h"
#include "platform/gpu/gpu_gl_functions.h"

#ifndef GL_MAP_PERSISTENT_BIT
#define GL_MAP_PERSISTENT_BIT 0x0040
#define GL_MAP_COHERENT_BIT 0x0080
#endif

// glBufferStorage (4.4, or ARB_buffer_storage): dynamic vertex buffers are then
// mapped once, persistently, and written in place; null without it. The process's,
// like the entry points of gpu_gl_functions.h: looked up again whenever an OpenGL
// system is made.
using GlBufferStorageFunction = void (*)(GLenum target, GLsizeiptr size, const void* data, GLbitfield flags);
extern GlBufferStorageFunction GlBuffers_Storage;
// Counts deleted buffer objects: a name may come back for another buffer, so the
// device points its attributes again after any deletion. The process's, and it only
// grows: a device compares it with the count it saw last, which a count begun
// again could meet by chance.
extern uint64_t GlBuffers_Deleted;

// Writes bytes into part of a buffer object that no queued draw reads (the callers'
// discard and no-overwrite rules promise it), without waiting for those draws.
void GlBuffers_WriteUnsynchronized(GLuint buffer, uint32_t offset, uint32_t size, const void* bytes);

// A vertex buffer. A dynamic one, where GL offers persistent mapping, is a ring of
// three buffer objects, each mapped once and written in place: a discard lock moves
// to the next one (waiting, at worst, for the draws of two discards ago), a
// no-overwrite lock writes where no queued draw reads, and a draw copies nothing.
// Otherwise the caller locks a memory copy, and the buffer object receives the bytes
// draws read when they read them: after a discard or no-overwrite lock without
// waiting for earlier draws, after a plain lock as a plain update (which waits for
// the draws that read the buffer, so a plain lock never changes what they draw).
class GlVertexBuffer final : public GpuVertexBuffer {
public:
    GlVertexBuffer(GpuDevice* device, uint32_t length, uint32_t usage, uint32_t fvf, GpuPool pool)
        : GpuVertexBuffer(device, length, usage, fvf, pool), dirtyEnd_(length) {
        persistent_ = GlBuffers_Storage != nullptr && (usage & kGpuUsageDynamic) != 0 && Allocate(ring_[0]);
        if (persistent_) {
            name_ = ring_[0].name;
            SetStorage(ring_[0].mapped);
            return;
        }
        gl.glGenBuffers(1, &name_);
        gl.glBindBuffer(GL_ARRAY_BUFFER, name_);
        gl.glBufferData(GL_ARRAY_BUFFER, length, nullptr, GlUsage());
    }
    ~GlVertexBuffer() override { Orphan(); }

    GLuint Name() const { return name_; }
    void Orphan() override {
        if (Device() != nullptr) {
            if (!persistent_ && name_ != 0) gl.glDeleteBuffers(1, &name_);
            for (Slot& slot : ring_) {
                if (slot.fence != nullptr) gl.glDeleteSync(slot.fence);
                if (slot.name != 0) gl.glDeleteBuffers(1, &slot.name);  // unmaps it
            }
            ++GlBuffers_Deleted;
        }
        for (Slot& slot : ring_) slot = Slot{};
        name_ = 0;
        if (persistent_) {
            persistent_ = false;
            SetStorage(nullptr);
        }
    }

    // Brings the bytes [begin, end) of the buffer object up to the memory copy.
    void Sync(uint32_t begin, uint32_t end) {
        if (persistent_) return;
        uint32_t from = std::max(begin, dirtyBegin_), to = std::min(end, dirtyEnd_);
        if (from >= to) return;
        if (unsynchronized_) {
            GlBuffers_WriteUnsynchronized(name_, from, to - from, Data() + from);
        } else {
            gl.glBindBuffer(GL_ARRAY_BUFFER, name_);
            gl.glBufferSubData(GL_ARRAY_BUFFER, from, to - from, Data() + from);
        }
        if (from == dirtyBegin_) {
            dirtyBegin_ = to;
        } else if (to == dirtyEnd_) {
            dirtyEnd_ = from;
        }
        if (dirtyBegin_ >= dirtyEnd_) dirtyBegin_ = dirtyEnd_ = 0;
    }

protected:
    void OnLock(uint32_t, uint32_t, uint32_t flags) override {
        if (!persistent_) return;
        if ((flags & kGpuLockDiscard) != 0) {
            Slot& left = ring_[current_];
            if (left.fence != nullptr) gl.glDeleteSync(left.fence);
            left.fence = gl.glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            current_ = (current_ + 1) % kRing;
            Slot& next = ring_[current_];
            if (next.name == 0 && !Allocate(next)) {
                current_ = (current_ + kRing - 1) % kRing;  // stay, and wait for the draws instead
                Wait(ring_[current_]);
                return;
            }
            Wait(next);
            name_ = next.name;
            SetStorage(next.mapped);
        } else if ((flags & kGpuLockNoOverwrite) == 0) {
            gl.glFinish();  // a plain lock waits for the draws that read the bytes
        }
    }

    void OnUnlocked(uint32_t offset, uint32_t size, uint32_t flags) override {
        if (persistent_) return;
        unsynchronized_ = (flags & (kGpuLockDiscard | kGpuLockNoOverwrite)) != 0;
        if ((flags & kGpuLockDiscard) != 0 && name_ != 0) {
            gl.glBindBuffer(GL_ARRAY_BUFFER, name_);
            gl.glBufferData(GL_ARRAY_BUFFER, Length(), nullptr, GlUsage());
            dirtyBegin_ = 0;
            dirtyEnd_ = Length();
            return;
        }
        if (dirtyBegin_ == dirtyEnd_) {
            dirtyBegin_ = offset;
            dirtyEnd_ = offset + size;
        } else {
            dirtyBegin_ = std::min(dirtyBegin_, offset);
            dirtyEnd_ = std::max(dirtyEnd_, offset + size);
        }
    }

private:
    struct Slot {
        GLuint name = 0;
        uint8_t* mapped = nullptr;
        GLsync fence = nullptr;  // after the last draw that read it
    };
    static constexpr int kRing = 3;

    GLenum GlUsage() const {
        return (GpuVertexBuffer::Usage() & kGpuUsageDynamic) != 0 ? GL_STREAM_DRAW : GL_STATIC_DRAW;
    }

    // A persistently mapped buffer object of the buffer's length.
    bool Allocate(Slot& slot) {
        constexpr GLbitfield kFlags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        gl.glGenBuffers(1, &slot.name);
        gl.glBindBuffer(GL_ARRAY_BUFFER, slot.name);
        GlBuffers_Storage(GL_ARRAY_BUFFER, Length(), nullptr, kFlags);
        slot.mapped = static_cast<uint8_t*>(gl.glMapBufferRange(GL_ARRAY_BUFFER, 0, Length(), kFlags));
        if (slot.mapped != nullptr) return true;
        gl.glDeleteBuffers(1, &slot.name);
        slot = Slot{};
        return false;
    }

    static void Wait(Slot& slot) {
        if (slot.fence == nullptr) return;
        gl.glClientWaitSync(slot.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000u);
        gl.glDeleteSync(slot.fence);
        slot.fence = nullptr;
    }

    GLuint name_ = 0;
    bool persistent_ = false;
    Slot ring_[kRing];
    int current_ = 0;
    bool unsynchronized_ = false;
    uint32_t dirtyBegin_ = 0;  // bytes the buffer object does not have yet (memory copy only)
    uint32_t dirtyEnd_;
};
