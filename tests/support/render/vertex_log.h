// Every reservation the vertex batch answers while a log is alive, with the vertices
// the caller wrote into it: the exact vertex tables of the drawing tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "render/pipeline/vertex_batch.h"

struct LoggedReservation {
    int32_t type = 0;
    CTextureM* texture = nullptr;
    int32_t stride = 0;
    int32_t count = 0;
    std::vector<uint8_t> bytes;

    // The vertices as 24-byte vertices (empty for another stride).
    std::vector<Vertex24> Vertices24() const {
        std::vector<Vertex24> out;
        if (stride != static_cast<int32_t>(sizeof(Vertex24))) return out;
        out.resize(static_cast<size_t>(count));
        if (count > 0) std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Vertex24));
        return out;
    }
};

class VertexLog : public VertexBatchWatcher {
public:
    VertexLog() { VertexBatch_SetWatcher(this); }
    ~VertexLog() override { VertexBatch_SetWatcher(nullptr); }
    VertexLog(const VertexLog&) = delete;
    VertexLog& operator=(const VertexLog&) = delete;

    void Settle() override {
        if (pending_ == nullptr) return;
        LoggedReservation& r = log_.back();
        r.bytes.assign(pending_, pending_ + static_cast<size_t>(r.count) * static_cast<size_t>(r.stride));
        pending_ = nullptr;
    }
    void Reserved(int32_t type, CTextureM* texture, int32_t stride, int32_t n, const void* vertices) override {
        log_.push_back(LoggedReservation{type, texture, stride, n, {}});
        pending_ = static_cast<const uint8_t*>(vertices);
    }
    void Trimmed(int32_t n) override {
        if (log_.empty()) return;
        LoggedReservation& r = log_.back();
        r.count = std::max(0, r.count - n);
        r.bytes.resize(static_cast<size_t>(r.count) * static_cast<size_t>(r.stride));
    }

    // The reservations so far, and the log emptied.
    std::vector<LoggedReservation> Take() {
        Settle();
        return std::exchange(log_, {});
    }
    // The 24-byte vertices of every reservation so far, in order, and the log emptied.
    std::vector<Vertex24> TakeVertices24() {
        std::vector<Vertex24> all;
        for (const LoggedReservation& r : Take()) {
            std::vector<Vertex24> v = r.Vertices24();
            all.insert(all.end(), v.begin(), v.end());
        }
        return all;
    }

private:
    std::vector<LoggedReservation> log_;
    const uint8_t* pending_ = nullptr;
};
