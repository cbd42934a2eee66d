// CStream: the runner's growable in-memory byte stream. A block of bytes with a
// size and one read/write position; little-endian 32-bit integers, 8-byte IEEE
// reals and length-prefixed strings (a 32-bit byte count, then the bytes without
// terminator); uppercase hexadecimal text of the bytes; whole-file loading; zlib
// inflation into another stream.
//
// Sizes and positions stay within 0 to 2^31 - 1: a position is clamped at 0 (a
// seek before the start lands on the start, so a write never lands before the
// block), and a write that would take the stream past 2 GB writes nothing. A
// position past the size is allowed: reads there answer 0 or nothing, and a write
// there grows the block, the gap reading as zeros.
//
// A borrowing stream points into another stream's block (CopyFrom with borrow):
// it never frees or grows that block, so writes to it answer 0, and it must be
// dropped before its source changes or goes.
#pragma once

#include <cstddef>
#include <cstdint>

class CStream {
public:
    // Not borrowed, size n, position 0, a zero-filled block of n bytes (none for
    // n <= 0).
    explicit CStream(int32_t initialSize = 0);
    // An owned block is freed.
    ~CStream();
    CStream(const CStream&) = delete;
    CStream& operator=(const CStream&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* object);

    uint8_t* GetBuffer() const { return buffer_; }
    int32_t GetSize() const { return static_cast<int32_t>(size_); }
    int32_t GetPosition() const { return static_cast<int32_t>(position_); }
    bool IsBorrowed() const { return borrowed_; }
    // Bytes between the position and the end (0 when the position is past it).
    int32_t BytesLeft() const { return position_ < size_ ? static_cast<int32_t>(size_ - position_) : 0; }

    // position := max(0, position).
    void SetPosition(int64_t position);
    // Origin 0: from the start, 1: from the position, 2: from the end; the new
    // position (clamped at 0) is answered. Any other origin changes nothing and
    // answers the position.
    int32_t Seek(int32_t offset, int32_t origin);

    // Copies min(n, bytes left) bytes to dest and advances past them; answers the
    // count (0 for a null dest, n <= 0 or nothing left).
    int32_t ReadBytes(void* dest, int32_t n);
    // Writes n bytes at the position and advances, growing the block to the larger
    // of twice its size and position + n when short. Answers n, or 0 (nothing
    // written) for n <= 0, a null source, a borrowed block or a stream that would
    // pass 2 GB.
    int32_t WriteBytes(const void* source, int32_t n);

    // The integer or real at the position, advancing by 4 or 8. At or past the end
    // the answer is 0 and the position stays; when fewer bytes than the width
    // remain, those bytes are the low part, the rest reads as 0, and the position
    // moves to the end.
    int32_t ReadInteger();
    double ReadReal();
    // A new zero-terminated MemoryManager copy of the string at the position (the
    // caller frees it); null for a length of 0 or less. A length beyond the bytes
    // left takes what is left.
    char* ReadString();

    void WriteInteger(int32_t value);
    // Low word first: the byte order of a double's bits as well.
    void WriteInteger64(int64_t value);
    void WriteReal(double value);
    // The text's byte length (0 for null), then its bytes.
    void WriteString(const char* text);

    // *out := a new MemoryManager text of the bytes 0 to position - 1 as uppercase
    // hexadecimal digit pairs (null when the position is 0); answers the byte count.
    int32_t ToHexString(char** out) const;
    // Replaces the contents with the bytes of a hexadecimal text, position 0. The
    // byte count is the number of two-character steps whose characters are both
    // hex digits (either case); that many leading pairs are decoded. An empty or
    // null text changes nothing.
    void FromHexString(const char* text);

    // Takes n bytes from the source's position (cut to what the source has left):
    // with borrow this stream points into the source's block (size n, position n);
    // without, the bytes are appended here. n = 0 appends the whole source from its
    // first byte. The source's position moves past what was taken; answers the
    // byte count. A negative n takes nothing.
    int64_t CopyFrom(CStream* source, int64_t n, bool borrow);

    // Replaces the contents with a file's bytes from the offset: from the save area
    // when it holds the name, else from the game folder. A missing or unreadable
    // file, or an offset at or past its end, leaves the stream empty. The position
    // is not changed.
    void LoadFromFile(const char* name, int32_t offset);

    // Inflates the zlib stream at the input's position into the output, 16 KB at a
    // time. 0 on success; -3 for damaged or incomplete data (or a dictionary
    // request), -4 when zlib is out of memory, -1 when the output refuses bytes.
    static int32_t Decompress(CStream* input, CStream* output);

    // The byte substitution of scrambled script texts over bytes start to
    // start + length - 1 (length <= 0: to the end). Descramble undoes Scramble with
    // the same seed.
    void Scramble(uint32_t seed, int32_t start, int32_t length);
    void Descramble(uint32_t seed, int32_t start, int32_t length);

private:
    bool borrowed_ = false;
    int64_t size_ = 0;
    int64_t position_ = 0;
    uint8_t* buffer_ = nullptr;

    void FreeBuffer();
    // Room for n bytes at the position; false when the block cannot grow.
    bool Reserve(int64_t n);
    void Substitute(const uint8_t* table, int32_t start, int32_t length);
};

// Destroys and frees a stream; null is ignored.
void CStream_Delete(CStream* stream);

// The inflated bytes of the length-prefixed zlib block at the source's position
// (a 32-bit length, then the block; a length of 0 stands for the whole source from
// its first byte), as a new stream at position 0; null when the block does not
// inflate. Either way the source's position ends after the block.
CStream* ZDecompressStream(CStream* source);
