/*
 * Keeps a block of bytes in memory with a position that reads and writes move forward, and builds
 * numbers, strings, hex text, inflation and scrambling on top of it. Numbers are stored lowest
 * byte first, and strings as a four-byte length followed by the text. A stream either owns its
 * block, which Reserve enlarges for writes, or borrows one from another stream through CopyFrom; a
 * borrowed block cannot grow, is not freed by the borrower, and must stay in place while it is in
 * use. ZDecompressStream joins these parts: it reads a length, borrows that many bytes, inflates
 * them into a new stream and rewinds it.
 */
#include "data/buffer/memory_stream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area.h"

namespace {

// The largest int32_t: sizes and positions are kept in 64 bits, but Seek, for one, returns them as
// int32_t.
constexpr int64_t kMaxStreamSize = 0x7FFFFFFF;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Bounds a position by the largest stream size, not by the current one, so it may lie past the end
// of the block.
inline int64_t ClampPosition(int64_t position) { return std::clamp<int64_t>(position, 0, kMaxStreamSize); }

inline bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// The low four bits, plus 9 for characters with bit 6 set: both letter cases.
inline uint8_t HexValue(char c) {
    // '7' (0x37) gives 7; 'B' (0x42) and 'b' (0x62) both give 2 + 9 = 11. Other characters are not
    // rejected here.
    const auto u = static_cast<uint8_t>(c);
    return static_cast<uint8_t>((u & 0x0Fu) + ((u & 0x40u) != 0 ? 9u : 0u));
}

}  // namespace

// Stream objects come from the memory manager, so they have to be released by the matching delete
// below.
void* CStream::operator new(size_t size) { return MEM_ALLOC(size); }
void CStream::operator delete(void* object) { MEM_FREE(object); }

// The initial size is contents, not spare room: that many zero bytes can be read at once.
// Otherwise the first write obtains a block through Reserve.
CStream::CStream(int32_t initialSize) {
    if (initialSize > 0) {
        buffer_ = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(initialSize)));
        size_ = initialSize;
    }
}

CStream::~CStream() { FreeBuffer(); }

void CStream_Delete(CStream* stream) { delete stream; }

void CStream::FreeBuffer() {
    // A borrowed block belongs to the stream it came from. Clearing the flag afterwards lets this
    // stream own a block again; the position is not touched.
    if (!borrowed_) MEM_FREE(buffer_);
    buffer_ = nullptr;
    size_ = 0;
    borrowed_ = false;
}

void CStream::SetPosition(int64_t position) { position_ = ClampPosition(position); }

// Origin 0 counts from the start, 1 from the position and 2 from the end; another origin leaves
// the position alone. With 10 bytes, Seek(-3, 2) answers 7 and Seek(5, 2) answers 15.
int32_t CStream::Seek(int32_t offset, int32_t origin) {
    switch (origin) {
        case 0:
            position_ = ClampPosition(offset);
            break;
        case 1:
            position_ = ClampPosition(position_ + offset);
            break;
        case 2:
            position_ = ClampPosition(size_ + offset);
            break;
        default:
            break;
    }
    return static_cast<int32_t>(position_);
}

// A short read returns the smaller count and leaves the remainder of dest as it was, so the
// readers below zero their bytes first.
int32_t CStream::ReadBytes(void* dest, int32_t n) {
    if (dest == nullptr || n <= 0) return 0;
    const int32_t count = std::min(n, BytesLeft());
    if (count <= 0) return 0;
    std::memcpy(dest, buffer_ + position_, static_cast<size_t>(count));
    position_ += count;
    return count;
}

bool CStream::Reserve(int64_t n) {
    const int64_t end = position_ + n;
    if (end <= size_) return true;
    if (borrowed_ || end > kMaxStreamSize) return false;
    // Doubling keeps a run of small writes from reallocating each time. size_ takes the whole new
    // length: with 10 bytes, position 10 and n 3 it becomes 20, not 13, so after writing it is the
    // position that shows where the data ends.
    const int64_t grown = std::min(std::max(2 * size_, end), kMaxStreamSize);
    buffer_ = static_cast<uint8_t*>(MEM_REALLOC(buffer_, static_cast<size_t>(grown)));
    size_ = grown;
    return true;
}

// Writes all n bytes or none, answering n or 0; callers compare the answer with n to notice a
// failure.
int32_t CStream::WriteBytes(const void* source, int32_t n) {
    if (source == nullptr || n <= 0) return 0;
    // The source may lie inside this stream's block, which growth moves.
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    const bool inside = buffer_ != nullptr && bytes >= buffer_ && bytes < buffer_ + size_;
    const ptrdiff_t offset = inside ? bytes - buffer_ : 0;
    if (!Reserve(n)) return 0;
    if (inside) bytes = buffer_ + offset;
    // A source inside this block may overlap the target, which memcpy does not allow.
    std::memmove(buffer_ + position_, bytes, static_cast<size_t>(n));
    position_ += n;
    return n;
}

// Bytes missing at the end count as zero: with only 0x34 0x12 left, the answer is 0x1234.
int32_t CStream::ReadInteger() {
    uint8_t bytes[4] = {};
    ReadBytes(bytes, 4);
    return static_cast<int32_t>(static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                                static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

double CStream::ReadReal() {
    uint8_t bytes[8] = {};
    ReadBytes(bytes, 8);
    uint64_t bits = 0;
    // Starts from the last byte, so the first one read ends up lowest, matching WriteReal.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[i];
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// A length of zero or less gives null, so an empty text written by WriteString comes back as null.
// Otherwise the caller owns the block and must release it with MEM_FREE.
char* CStream::ReadString() {
    const int32_t length = ReadInteger();
    if (length <= 0) return nullptr;
    // A length beyond the bytes left takes what is left; the text is zero-filled
    // past what was read, so it reads the same as a block of the full length.
    const int32_t take = std::min(length, BytesLeft());
    auto* text = static_cast<char*>(MEM_ALLOC_CLEAR(static_cast<size_t>(take) + 1));
    ReadBytes(text, take);
    return text;
}

void CStream::WriteInteger(int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                              static_cast<uint8_t>(u >> 24)};
    WriteBytes(bytes, 4);
}

void CStream::WriteInteger64(int64_t value) {
    auto u = static_cast<uint64_t>(value);
    uint8_t bytes[8];
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(u);
        u >>= 8;
    }
    WriteBytes(bytes, 8);
}

void CStream::WriteReal(double value) {
    int64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteInteger64(bits);
}

// No terminator is stored: "abc" becomes 03 00 00 00 61 62 63. A null text is written as length 0,
// and so is one too long for a stream, which keeps the data readable for ReadString.
void CStream::WriteString(const char* text) {
    const size_t length = text != nullptr ? std::strlen(text) : 0;
    if (length > static_cast<size_t>(kMaxStreamSize)) {
        WriteInteger(0);
        return;
    }
    WriteInteger(static_cast<int32_t>(length));
    WriteBytes(text, static_cast<int32_t>(length));
}

// Converts from the start of the block up to the position, not from the position on. The answer
// counts bytes, not characters: 3 bytes give 6 digits and the answer 3. The caller owns the text.
int32_t CStream::ToHexString(char** out) const {
    // Bytes past the end of the block (a position beyond the size) are not there
    // to write.
    const int64_t count = std::min(position_, size_);
    if (count <= 0) {
        *out = nullptr;
        return 0;
    }
    auto* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(2 * count + 1)));
    for (int64_t i = 0; i < count; ++i) {
        text[2 * i] = kHexDigits[buffer_[i] >> 4];
        text[2 * i + 1] = kHexDigits[buffer_[i] & 0xFu];
    }
    text[2 * count] = '\0';
    *out = text;
    return static_cast<int32_t>(count);
}

// Replaces the contents and rewinds; a null or empty text changes nothing. "1F2A" gives the bytes
// 31 and 42, and an odd last character is ignored.
void CStream::FromHexString(const char* text) {
    if (text == nullptr || text[0] == '\0') return;
    int64_t count = 0;
    const char* p = text;
    for (; p[0] != '\0' && p[1] != '\0'; p += 2) count += IsHexDigit(p[0]) && IsHexDigit(p[1]) ? 1 : 0;
    count = std::min(count, kMaxStreamSize);
    // A borrowed block must not be handed to the reallocation below, so it is let go first.
    if (borrowed_) FreeBuffer();
    if (count > size_) buffer_ = static_cast<uint8_t*>(MEM_REALLOC(buffer_, static_cast<size_t>(count)));
    size_ = count;
    position_ = 0;
    for (int64_t i = 0; i < count; ++i) {
        buffer_[i] = static_cast<uint8_t>(16 * HexValue(text[2 * i]) + HexValue(text[2 * i + 1]));
    }
}

// Here n = 0 means the source's whole contents from its start, wherever its position is, and these
// are copied even if borrow is set. A positive n starts at the source's position and is cut to the
// bytes left.
int64_t CStream::CopyFrom(CStream* source, int64_t n, bool borrow) {
    if (source == nullptr || source == this || n < 0) return 0;
    if (n == 0) {
        const auto whole = static_cast<int32_t>(source->size_);
        if (whole > 0 && WriteBytes(source->buffer_, whole) != whole) return 0;
        source->position_ = source->size_;
        return whole;
    }
    n = std::min<int64_t>(n, source->BytesLeft());
    if (n == 0) return 0;
    const uint8_t* from = source->buffer_ + source->position_;
    if (borrow) {
        FreeBuffer();
        buffer_ = const_cast<uint8_t*>(from);
        size_ = n;
        // The position ends up behind the bytes, as after a write, so a reader has to rewind
        // first.
        position_ = n;
        borrowed_ = true;
    } else if (WriteBytes(from, static_cast<int32_t>(n)) != n) {
        return 0;
    }
    source->position_ += n;
    return n;
}

// Drops the old contents before the file is looked up, so they are gone even if it is not found.
// Of a 10-byte file, offset 4 keeps 6 bytes; an offset at or past the end keeps none.
void CStream::LoadFromFile(const char* name, int32_t offset) {
    FreeBuffer();
    if (name == nullptr) return;
    int32_t length = 0;
    uint8_t* whole = nullptr;
    if (LoadSave_SaveFileExists(name)) {
        whole = LoadSave_LoadSaveFile(name, &length);
    } else if (LoadSave_GameFileExists(name)) {
        whole = LoadSave_LoadGameFile(name, &length);
    }
    if (whole == nullptr) return;
    offset = std::max(offset, 0);
    if (offset < length) {
        size_ = length - offset;
        buffer_ = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(size_)));
        std::memcpy(buffer_, whole + offset, static_cast<size_t>(size_));
    }
    MEM_FREE(whole);
}

// ---------------------------------------------------------------------------
// Inflation

namespace {

// Decompress holds two arrays of this size on the stack.
constexpr uInt kInflateChunk = 16384;

voidpf InflateAlloc(voidpf, uInt items, uInt size) {
    return MEM_ALLOC_CLEAR(static_cast<size_t>(items) * static_cast<size_t>(size));
}
void InflateFree(voidpf, voidpf address) { MEM_FREE(address); }

}  // namespace

// Answers 0 once the compressed stream has ended, -1 if the output could not be written, and a
// zlib error code otherwise. The input is taken in whole chunks, so its position can end up beyond
// the compressed data.
int32_t CStream::Decompress(CStream* input, CStream* output) {
    z_stream zs{};
    zs.zalloc = InflateAlloc;
    zs.zfree = InflateFree;
    if (inflateInit(&zs) != Z_OK) return Z_MEM_ERROR;
    uint8_t in[kInflateChunk];
    uint8_t out[kInflateChunk];
    // Stands if the input runs out before the end of the compressed stream.
    int32_t answer = Z_DATA_ERROR;
    for (;;) {
        const int32_t taken = input->ReadBytes(in, kInflateChunk);
        if (taken <= 0) break;  // the input ended before the compressed stream did
        zs.next_in = in;
        zs.avail_in = static_cast<uInt>(taken);
        int status = Z_OK;
        do {
            zs.next_out = out;
            zs.avail_out = kInflateChunk;
            status = inflate(&zs, Z_NO_FLUSH);
            if (status == Z_MEM_ERROR || status == Z_DATA_ERROR || status == Z_STREAM_ERROR) {
                answer = status == Z_MEM_ERROR ? Z_MEM_ERROR : Z_DATA_ERROR;
                inflateEnd(&zs);
                return answer;
            }
            if (status == Z_NEED_DICT) {
                inflateEnd(&zs);
                return Z_DATA_ERROR;
            }
            const auto produced = static_cast<int32_t>(kInflateChunk - zs.avail_out);
            if (produced > 0 && output->WriteBytes(out, produced) != produced) {
                inflateEnd(&zs);
                return -1;
            }
        } while (zs.avail_out == 0 && status != Z_STREAM_END);
        if (status == Z_STREAM_END) {
            answer = 0;
            break;
        }
    }
    inflateEnd(&zs);
    return answer;
}

// The caller owns the stream returned, or gets null on failure.
CStream* ZDecompressStream(CStream* source) {
    const int32_t length = source->ReadInteger();
    if (length < 0) return nullptr;  // no block can be that long
    auto* block = new CStream(0);
    block->CopyFrom(source, length, length != 0);
    // CopyFrom leaves the block at its end, where Decompress would find nothing to read.
    block->SetPosition(0);
    LogConsole->Output("ZDecompressStream %d\n", length);
    auto* inflated = new CStream(0);
    if (CStream::Decompress(block, inflated) != 0) {
        delete block;
        delete inflated;
        return nullptr;
    }
    LogConsole->Output("Done ZDecompressStream\n");
    delete block;
    inflated->SetPosition(0);
    return inflated;
}

// ---------------------------------------------------------------------------
// Script-text scrambling: a byte permutation made from the seed by swapping
// neighbouring entries at positions drawn from a linear congruential sequence.

namespace {

struct Permutation {
    uint8_t forward[256];
    uint8_t inverse[256];
};

Permutation MakePermutation(uint32_t seed) {
    Permutation p{};
    for (int i = 0; i < 256; ++i) p.forward[i] = static_cast<uint8_t>(i);
    uint32_t state = seed;
    for (int round = 0; round < 1024; ++round) {
        // Unsigned arithmetic wraps, so a seed gives the same table on each run; seed 0 gives
        // state 12345 and at 0, swapping entries 0 and 1. Another multiplier, increment or number
        // of rounds would make text scrambled earlier unreadable.
        state = state * 1103515245u + 12345u;
        const uint32_t at = (state >> 16) & 0xFFu;
        std::swap(p.forward[at], p.forward[(at + 1) & 0xFFu]);
    }
    // Swaps keep each value present exactly once, so this loop sets all 256 entries.
    for (int i = 0; i < 256; ++i) p.inverse[p.forward[i]] = static_cast<uint8_t>(i);
    return p;
}

}  // namespace

void CStream::Substitute(const uint8_t* table, int32_t start, int32_t length) {
    const int64_t from = std::max<int64_t>(start, 0);
    // A length of zero or less runs to the end of the block. The end counts from the start as
    // given: start -2 and length 5 cover bytes 0 to 2.
    const int64_t to = length <= 0 ? size_ : std::min<int64_t>(size_, static_cast<int64_t>(start) + length);
    if (borrowed_) return;  // never changes another stream's bytes
    for (int64_t i = from; i < to; ++i) buffer_[i] = table[buffer_[i]];
}

void CStream::Scramble(uint32_t seed, int32_t start, int32_t length) {
    const Permutation p = MakePermutation(seed);
    Substitute(p.forward, start, length);
}

// Undoes Scramble only with the same seed and range.
void CStream::Descramble(uint32_t seed, int32_t start, int32_t length) {
    const Permutation p = MakePermutation(seed);
    Substitute(p.inverse, start, length);
}
