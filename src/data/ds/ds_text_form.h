// The text form shared by lists, stacks, queues, priority queues and grids: a
// binary record built in a memory stream and written out as uppercase hex, two
// digits a byte, no separators. The record opens with the container's identifier
// and header fields (32-bit little-endian integers), then value records:
//   kind word (int32), then by the whole kind word:
//     0 real: the 8 bytes of the double (little-endian)
//     1 string: byte length (int32) and the bytes, no terminator
//     2 array: row count, then per row its length and that many value records
//     any other kind word (a nesting mark included): nothing more.
// A legacy value record, read only: kind, real (8 bytes), length and text; the
// value is the real for kind 0 and the string otherwise.
//
// Readers trust nothing in the text: every count, length and row count is checked
// against the bytes left before anything is allocated, arrays nest at most 1024
// deep, and a kind word that is not a plain kind of its own (a nesting mark, an
// object, a vector, a matrix, an unknown number) reads as undefined, so a text can
// never name a container or a pointee. A reader that meets any mismatch answers
// false and leaves its container as it was.
#pragma once

#include <cstdint>

#include "core/value/value.h"
#include "data/buffer/memory_stream.h"

enum DSFormIdentifier : int32_t {
    DS_FORM_STACK = 101,
    DS_FORM_QUEUE = 201,
    DS_FORM_LIST = 301,
    DS_FORM_PRIORITY = 501,
    DS_FORM_GRID = 601,
};

// Appends a value record. An array met again inside itself is written as an array
// with no rows.
void DS_WriteValue(CStream* stream, const ScriptValue* value);
// Reads a value record (the legacy form when legacy is set; arrays inside always
// use the standard form). On success the value's old content is released and
// replaced; on damaged or short input the answer is false and the value is as it
// was.
bool DS_ReadValue(ScriptValue* value, CStream* stream, bool legacy);

// Reads count records into slots that hold nothing. On failure every slot read so
// far is released again (all slots then hold nothing) and the answer is false.
bool DS_ReadValues(ScriptValue* slots, int64_t count, CStream* stream, bool legacy);

// The least bytes one value record takes: its kind word, or the fixed part of a
// legacy record.
inline int64_t DS_MinRecordBytes(bool legacy) { return legacy ? 16 : 4; }

// The hex text of a finished record (a MemoryManager block the caller frees).
char* DS_StreamToText(const CStream& stream);

// The text form of a plain sequence (a list, a stack): identifier, count, then the
// count values.
char* DS_WriteSequence(int32_t identifier, const ScriptValue* values, int32_t count);
// Reads such a text into a new block of exactly count slots (null for 0); false,
// with nothing allocated, when the text is not of that identifier or does not
// hold its values.
bool DS_ReadSequence(const char* text, int32_t identifier, bool legacy, ScriptValue** values, int32_t* count);

// Decodes a container text and checks its identifier.
class DS_TextReader {
public:
    DS_TextReader(const char* text, int32_t identifier);
    DS_TextReader(const DS_TextReader&) = delete;
    DS_TextReader& operator=(const DS_TextReader&) = delete;

    // True when the text opens with the expected identifier.
    bool Matches() const { return matches_; }
    // A header field; false when fewer than 4 bytes are left.
    bool ReadField(int32_t* out);
    // A count of items of at least bytesEach bytes each: false when it is negative
    // or the bytes left cannot hold that many.
    bool ReadCount(int32_t* out, int64_t bytesEach);
    int64_t BytesLeft() const { return stream_.BytesLeft(); }
    CStream* Stream() { return &stream_; }

private:
    CStream stream_;
    bool matches_ = false;
};
