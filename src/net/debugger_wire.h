// The debugger link's wire forms: the reader of a request (every read past the
// end of the packet yields 0, counts and byte runs are cut to what remains) and
// the writer of a reply into a reusable byte vector. Little-endian throughout.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

constexpr uint32_t DEBUG_MAGIC = 0xBE11C0DEu;
constexpr int32_t DEBUG_REQUEST_HEADER = 16;
constexpr int32_t DEBUG_REPLY_HEADER = 12;
// The most commands one batch request may hold; a longer batch is refused whole.
constexpr int32_t DEBUG_BATCH_LIMIT = 1024;

// Section tags read from their most significant byte down ('VER_' is 0x5645525F).
constexpr uint32_t DebugTag(char a, char b, char c, char d) {
    return (uint32_t{static_cast<uint8_t>(a)} << 24) | (uint32_t{static_cast<uint8_t>(b)} << 16) |
           (uint32_t{static_cast<uint8_t>(c)} << 8) | uint32_t{static_cast<uint8_t>(d)};
}

class DebugRequest {
public:
    DebugRequest(const uint8_t* bytes, int64_t length) : bytes_(bytes), length_(length < 0 ? 0 : length) {}

    int64_t Remaining() const { return length_ - position_; }
    int64_t Position() const { return position_; }
    void Skip(int64_t count) { position_ = count > Remaining() ? length_ : position_ + (count < 0 ? 0 : count); }

    uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
    uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
    int32_t S32() { return static_cast<int32_t>(U32()); }
    uint64_t U64() { return Take(8); }
    double F64() {
        const uint64_t bits = Take(8);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // A count of items of `itemBytes` each, cut to what the remaining bytes can hold
    // (a negative count reads as 0).
    int32_t Count(int32_t count, int64_t itemBytes) const {
        if (count <= 0) return 0;
        const int64_t fit = itemBytes > 0 ? Remaining() / itemBytes : count;
        return count > fit ? static_cast<int32_t>(fit) : count;
    }
    // A text: u32 byte count, then the bytes; it ends at the first zero or at the
    // count, and the count is cut to the bytes that remain.
    std::string Text() {
        int64_t count = U32();
        if (count > Remaining()) count = Remaining();
        const char* at = reinterpret_cast<const char*>(bytes_ + position_);
        size_t n = 0;
        while (n < static_cast<size_t>(count) && at[n] != '\0') ++n;
        position_ += count;
        return std::string(at, n);
    }

private:
    uint64_t Take(int32_t width) {
        uint64_t value = 0;
        for (int32_t i = 0; i < width && position_ < length_; ++i) value |= uint64_t{bytes_[position_++]} << (8 * i);
        return value;
    }

    const uint8_t* bytes_;
    int64_t length_;
    int64_t position_ = 0;
};

class DebugReply {
public:
    explicit DebugReply(std::vector<uint8_t>& out) : out_(out) {}

    void Clear() { out_.clear(); }
    int64_t Size() const { return static_cast<int64_t>(out_.size()); }
    const uint8_t* Data() const { return out_.data(); }

    void U32(uint32_t value) { Put(&value, 4); }
    void S32(int32_t value) { U32(static_cast<uint32_t>(value)); }
    void U64(uint64_t value) { Put(&value, 8); }
    void F32(float value) { Put(&value, 4); }
    void F64(double value) { Put(&value, 8); }
    void Raw(const void* bytes, size_t count) {
        if (count > 0) Put(bytes, count);
    }
    // A text: u32 byte count with the terminating zero, the bytes and the zero; a
    // missing text is "<null>".
    void Text(const char* text) {
        if (text == nullptr) text = "<null>";
        const size_t n = std::strlen(text) + 1;
        U32(static_cast<uint32_t>(n));
        Put(text, n);
    }
    // A padded block: u32 count, the bytes, zeros up to a multiple of 4.
    void Bytes(const void* bytes, uint32_t count) {
        U32(count);
        if (count > 0) Put(bytes, count);
        static constexpr uint8_t kZeros[4] = {};
        if ((count & 3u) != 0) Put(kZeros, 4 - (count & 3u));
    }
    // Room for `count` bytes at the end, written through the answer (valid until the
    // next write).
    uint8_t* Extend(size_t count) {
        const size_t at = out_.size();
        out_.resize(at + count);
        return out_.data() + at;
    }
    // A u32 placeholder whose offset Patch later fills.
    size_t Placeholder() {
        const size_t at = out_.size();
        U32(0);
        return at;
    }
    void Patch(size_t at, uint32_t value) { std::memcpy(out_.data() + at, &value, 4); }

private:
    void Put(const void* bytes, size_t count) {
        const size_t at = out_.size();
        out_.resize(at + count);
        std::memcpy(out_.data() + at, bytes, count);
    }

    std::vector<uint8_t>& out_;
};
