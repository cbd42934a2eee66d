/*
 * Tests the buffers as streams and as plain memory: typed Write and Read at a moving position,
 * Seek, Peek and Poke at fixed offsets, Resize, raw byte transfer, copying between blocks, and the
 * table that hands out buffer indexes. What happens at the end of the block depends on the buffer
 * type: grow buffers enlarge it, fixed and fast ones refuse, wrap buffers go round, and the cases
 * compare these behaviours on small blocks whose bytes can be checked by eye. Writes move position
 * and raise usedSize, so a test that reads back what it wrote seeks to the start first. Multi-byte
 * values are expected in little-endian order.
 */
#include "data/buffer/buffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "buffer_bytes.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "support/log_capture.h"
#include "support/memory_limit.h"

namespace buffer_test {

ScriptValue Real(double d) { return ScriptValue::Real(d); }

// A string value; release with ScriptValue_Free.
ScriptValue Text(const char* text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_NewString(&v, text);
    return v;
}

using buffertest::Bytes;

// Returns the real payload whatever Read answered and without checking the kind, so tests can also
// look at the number a failed read leaves behind. The return code goes to code when one is asked
// for.
double ReadNumber(IBuffer& b, int32_t type, int32_t* code = nullptr) {
    ScriptValue out = ScriptValue::Undefined();
    int32_t c = b.Read(type, &out);
    if (code != nullptr) *code = c;
    double d = out.real;
    ScriptValue_Free(&out);
    return d;
}

std::string ReadText(IBuffer& b, int32_t type) {
    ScriptValue out = ScriptValue::Undefined();
    EXPECT_EQ(b.Read(type, &out), BUFFER_OK);
    std::string s = ScriptValue_GetString(&out) != nullptr ? ScriptValue_GetString(&out) : "<none>";
    ScriptValue_Free(&out);
    return s;
}

// Peek has no return code, so the kind is checked here: even for an offset outside the buffer or a
// type it cannot peek, the out value must end up a real number and not the old string.
double PeekNumber(IBuffer& b, int32_t offset, int32_t type) {
    ScriptValue out = Text("stale");  // Peek releases what the value held
    b.Peek(offset, type, &out);
    EXPECT_EQ(out.Kind(), KIND_REAL);
    double d = out.real;
    ScriptValue_Free(&out);
    return d;
}

class BufferTest : public ::testing::Test {
protected:
    // Frees the buffers made through Buffer_Create, so each test finds an empty table. Buffers
    // declared as local variables are not in the table and end with their scope.
    void TearDown() override { Buffer_FreeAll(); }
};

TEST_F(BufferTest, GrowBuffersDoubleUntilTheValueFits) {
    Buffer_Standard b(1, BUFFER_GROW, 1);
    // The first write needs 4 bytes, so the size goes 1, 2, 4. The second needs 8, the third needs
    // 12 and gets 16, and the fourth fits exactly into those 16.
    const int32_t sizes[] = {4, 8, 16, 16};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(b.WriteReal(BUFFER_U32, 1000 + i), BUFFER_OK);
        EXPECT_EQ(b.size, sizes[i]) << "after write " << i + 1;
        EXPECT_EQ(b.usedSize, 4 * (i + 1));
    }
    b.Seek(0, 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ReadNumber(b, BUFFER_U32), 1000 + i);
}

TEST_F(BufferTest, FixedBuffersRefuseWritesThatDoNotFit) {
    Buffer_Standard b(4, BUFFER_FIXED, 1);
    b.Seek(0, 2);
    // Four bytes from position 2 would end at 6 in a block of 4. The write is refused whole: no
    // byte changes and the position stays, so the smaller write after it still fits.
    EXPECT_EQ(b.WriteReal(BUFFER_U32, 0xFFFFFFFF), BUFFER_NO_ROOM);
    EXPECT_EQ(b.position, 2);
    EXPECT_EQ(Bytes(b), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(b.WriteReal(BUFFER_U16, 0x0102), BUFFER_OK);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{0, 0, 2, 1}));
    EXPECT_EQ(b.WriteReal(BUFFER_U8, 1), BUFFER_NO_ROOM);  // at the end
    // Vertex-buffer type behaves as fixed.
    Buffer_Standard v(2, BUFFER_VBUFFER, 1);
    EXPECT_EQ(v.WriteReal(BUFFER_U32, 1), BUFFER_NO_ROOM);
}

TEST_F(BufferTest, WrapBuffersStraddleTheEnd) {
    Buffer_Standard b(6, BUFFER_WRAP, 1);
    b.Seek(0, 4);
    // The low bytes 1 and 2 go to offsets 4 and 5, then 3 and 4 to offsets 0 and 1. The position
    // follows round the end: 4 + 4 - 6 = 2.
    ASSERT_EQ(b.WriteReal(BUFFER_U32, 0x04030201), BUFFER_OK);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{3, 4, 0, 0, 1, 2}));
    EXPECT_EQ(b.position, 2);
    b.Seek(0, 4);
    EXPECT_EQ(ReadNumber(b, BUFFER_U32), 0x04030201);
    EXPECT_EQ(b.position, 2);
    // A position past the end wraps before the write.
    b.Seek(0, 13);
    ASSERT_EQ(b.WriteReal(BUFFER_U8, 9), BUFFER_OK);
    EXPECT_EQ(b.data[1], 9);
    // A value longer than the buffer goes round more than once; the last bytes win.
    Buffer_Standard tiny(2, BUFFER_WRAP, 1);
    // Bytes 1 and 2 are written first and then overwritten by 3 and 4. Reading four bytes back
    // goes round twice too and sees 3, 4, 3, 4, which is 0x04030403 and not the number written.
    ASSERT_EQ(tiny.WriteReal(BUFFER_U32, 0x04030201), BUFFER_OK);
    EXPECT_EQ(Bytes(tiny), (std::vector<uint8_t>{3, 4}));
    tiny.Seek(0, 0);
    EXPECT_EQ(ReadNumber(tiny, BUFFER_U32), 0x04030403);
}

TEST_F(BufferTest, AlignmentRoundsThePositionForWriteAndReadOnly) {
    Buffer_Standard b(16, BUFFER_FIXED, 4);
    // The alignment applies to the block's address as well as to offsets within it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % 4, 0u);
    ASSERT_EQ(b.WriteReal(BUFFER_U8, 7), BUFFER_OK);
    // The single byte left the position at 1, which is rounded up to 4 before the write, so the
    // value fills bytes 4 to 7 and bytes 1 to 3 are skipped.
    ASSERT_EQ(b.WriteReal(BUFFER_U32, 0x0A0B0C0D), BUFFER_OK);
    EXPECT_EQ(b.position, 8);
    EXPECT_EQ(PeekNumber(b, 4, BUFFER_U32), 0x0A0B0C0D);
    // Peek and Poke at offset 1 are not aligned.
    ScriptValue v = Real(0x55);
    b.Poke(1, BUFFER_U8, &v);
    EXPECT_EQ(b.data[1], 0x55);
    EXPECT_EQ(PeekNumber(b, 1, BUFFER_U8), 0x55);
    b.Seek(0, 1);
    EXPECT_EQ(ReadNumber(b, BUFFER_U32), 0x0A0B0C0D);  // read aligned up to 4

    // Requests are rounded up to a power of two and held within 1 to 1024: 9 becomes 16, 1025
    // falls back to 1024, and zero or negative requests become 1.
    struct Case {
        int32_t requested, actual;
    } cases[] = {{0, 1}, {1, 1}, {3, 4}, {8, 8}, {9, 16}, {1024, 1024}, {1025, 1024}, {-5, 1}};
    for (const Case& c : cases) EXPECT_EQ(IBuffer_RoundAlignment(c.requested), c.actual) << c.requested;
    // An alignment far larger than the buffer still has to be met by the block's address.
    Buffer_Standard big(3, BUFFER_GROW, 1024);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(big.data) % 1024, 0u);
}

TEST_F(BufferTest, WrapBufferAlignmentFollowsTheStreamAcrossLaps) {
    // Size 6, alignment 4: position 6 is stream offset 6, aligned to 8, which is
    // position 2 of the second lap (whose stream offset is 6, 2 modulo 4).
    Buffer_Standard b(6, BUFFER_WRAP, 4);
    b.Seek(0, 6);
    ASSERT_EQ(b.WriteReal(BUFFER_U8, 1), BUFFER_OK);
    EXPECT_EQ(b.data[2], 1);
    // wrapOffset keeps where the current lap began in the stream, reduced modulo the alignment:
    // the second lap began at 6, and 6 modulo 4 is 2. Without it, the rounding would look at the
    // position alone and drift whenever the size is not a multiple of the alignment.
    EXPECT_EQ(b.wrapOffset, 2);
    EXPECT_EQ(b.position, 3);
    // Stream offset 9 aligns to 12: the start of the third lap.
    ASSERT_EQ(b.WriteReal(BUFFER_U8, 2), BUFFER_OK);
    EXPECT_EQ(b.data[0], 2);
    EXPECT_EQ(b.wrapOffset, 0);
    EXPECT_EQ(b.position, 1);
}

TEST_F(BufferTest, EveryValueTypeRoundTrips) {
    // The value read back can differ from the one written, so both are listed beside the stored
    // bytes.
    struct Case {
        int32_t type;
        double written;
        double read;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {BUFFER_U8, 255.9, 255, {0xFF}},
        {BUFFER_U8, -1, 255, {0xFF}},
        {BUFFER_U8, 256, 0, {0x00}},
        {BUFFER_S8, -1, -1, {0xFF}},
        {BUFFER_S8, 200, -56, {0xC8}},
        {BUFFER_U16, 65535, 65535, {0xFF, 0xFF}},
        {BUFFER_U16, 0x0102, 0x0102, {0x02, 0x01}},
        {BUFFER_S16, -32768, -32768, {0x00, 0x80}},
        {BUFFER_U32, 4294967295.0, 4294967295.0, {0xFF, 0xFF, 0xFF, 0xFF}},
        {BUFFER_U32, -1, 4294967295.0, {0xFF, 0xFF, 0xFF, 0xFF}},
        {BUFFER_U32, 0x01020304, 0x01020304, {0x04, 0x03, 0x02, 0x01}},
        {BUFFER_S32, -2.9, -2, {0xFE, 0xFF, 0xFF, 0xFF}},
        {BUFFER_S32, 1e20, -2147483648.0, {0x00, 0x00, 0x00, 0x80}},
        {BUFFER_S32, NAN, -2147483648.0, {0x00, 0x00, 0x00, 0x80}},
        {BUFFER_F32, 0.1, static_cast<double>(0.1f), {0xCD, 0xCC, 0xCC, 0x3D}},
        {BUFFER_F64, 0.1, 0.1, {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F}},
        {BUFFER_BOOL, 0.7, 1, {0x01}},
        {BUFFER_BOOL, 0.5, 0, {0x00}},
        {BUFFER_U64, 1.0, 1.0, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " value " << c.written);
        Buffer_Standard b(0, BUFFER_GROW, 1);
        ASSERT_EQ(b.WriteReal(c.type, c.written), BUFFER_OK);
        EXPECT_EQ(b.position, IBuffer_SizeOf(c.type));
        // Bounded by the position and not by the size, as a grow buffer may hold more bytes than
        // were written.
        EXPECT_EQ(std::vector<uint8_t>(b.data, b.data + b.position), c.bytes);
        b.Seek(0, 0);
        EXPECT_EQ(ReadNumber(b, c.type), c.read);
        // Peek is left out for u64, which Read supports but Peek and Poke do not.
        if (c.type != BUFFER_U64) {
            EXPECT_EQ(PeekNumber(b, 0, c.type), c.read);
        }
    }
    // Unsupported types.
    for (int32_t type : {int32_t{BUFFER_F16}, 0, 14, -1}) {
        Buffer_Standard b(16, BUFFER_FIXED, 1);
        EXPECT_EQ(b.WriteReal(type, 1), BUFFER_ERROR) << type;
        int32_t code = 0;
        EXPECT_EQ(ReadNumber(b, type, &code), 0) << type;
        EXPECT_EQ(code, BUFFER_ERROR);
        // The failed write and the failed read together move the position by 2 for f16 and not at
        // all for the other three types.
        EXPECT_EQ(b.position, type == BUFFER_F16 ? 2 : 0);
    }
}

TEST_F(BufferTest, IntegerAndBooleanValuesWriteTheirNumbers) {
    Buffer_Standard b(32, BUFFER_FIXED, 1);
    ScriptValue i32 = ScriptValue::Int32(-7);
    ScriptValue i64 = ScriptValue::Int64(300);
    ScriptValue yes = ScriptValue::Bool(true);
    // Each value kind is converted to the buffer's type except with u64, which takes the payload
    // bits.
    ASSERT_EQ(b.Write(BUFFER_S32, &i32), BUFFER_OK);
    ASSERT_EQ(b.Write(BUFFER_U16, &i64), BUFFER_OK);
    ASSERT_EQ(b.Write(BUFFER_BOOL, &yes), BUFFER_OK);
    ASSERT_EQ(b.Write(BUFFER_U64, &i64), BUFFER_OK);
    b.Seek(0, 0);
    EXPECT_EQ(ReadNumber(b, BUFFER_S32), -7);
    EXPECT_EQ(ReadNumber(b, BUFFER_U16), 300);
    EXPECT_EQ(ReadNumber(b, BUFFER_BOOL), 1);
    ScriptValue out = ScriptValue::Undefined();
    // Read directly and not through ReadNumber, because the bits matter here: the value comes back
    // marked as a real, yet its 64 bits are still the integer 300, which as a double would be a
    // meaningless tiny number.
    ASSERT_EQ(b.Read(BUFFER_U64, &out), BUFFER_OK);
    EXPECT_EQ(out.Kind(), KIND_REAL);
    EXPECT_EQ(out.v64, 300);  // the payload comes back unchanged
}

// Writing a boolean stores 0 or 1, but reading one does not normalise it: a byte of 200 put there
// as u8 comes back as 200, not 1.
TEST_F(BufferTest, BooleansReadBackTheRawByte) {
    Buffer_Standard b(4, BUFFER_FIXED, 1);
    ScriptValue v = Real(200);
    b.Poke(0, BUFFER_U8, &v);
    EXPECT_EQ(ReadNumber(b, BUFFER_BOOL), 200);
}

TEST_F(BufferTest, StringsAndTexts) {
    Buffer_Standard b(0, BUFFER_GROW, 1);
    // The accented letter takes two bytes in UTF-8, so this text is six bytes long, or seven with
    // its terminator. Lengths in the buffer count bytes, not characters.
    ScriptValue s = Text("h\xC3\xA9llo");
    ScriptValue t = Text("ab");
    ScriptValue empty = Text("");
    ASSERT_EQ(b.Write(BUFFER_STRING, &s), BUFFER_OK);
    ASSERT_EQ(b.Write(BUFFER_TEXT, &t), BUFFER_OK);
    ASSERT_EQ(b.Write(BUFFER_STRING, &empty), BUFFER_OK);
    ASSERT_EQ(b.Write(BUFFER_TEXT, &t), BUFFER_OK);
    // A string adds a zero byte and a text does not: 6 + 1 for the first string, 2 for the text, 1
    // for the empty string and 2 for the last text.
    EXPECT_EQ(b.position, 7 + 2 + 1 + 2);
    EXPECT_EQ(b.usedSize, 12);
    EXPECT_EQ(std::memcmp(b.data, "h\xC3\xA9llo\0ab\0ab", 12), 0);
    b.Seek(0, 0);
    EXPECT_EQ(ReadText(b, BUFFER_STRING), "h\xC3\xA9llo");
    // The text ran into the empty string's terminator.
    EXPECT_EQ(ReadText(b, BUFFER_TEXT), "ab");
    // No zero byte before the used size: the rest, and the position one past it.
    EXPECT_EQ(ReadText(b, BUFFER_STRING), "ab");
    // Reading began at 10 and took two bytes. The position moves on as if a terminator had
    // followed them, so it ends past the used size of 12.
    EXPECT_EQ(b.position, 13);

    // Strings need text.
    ScriptValue none = ScriptValue::Undefined();
    // A string value made from a null pointer has no text to write, and a number is not turned
    // into one; both answer an error.
    ScriptValue_NewString(&none, nullptr);
    ScriptValue number = Real(5);
    EXPECT_EQ(b.Write(BUFFER_STRING, &none), BUFFER_ERROR);
    EXPECT_EQ(b.Write(BUFFER_STRING, &number), BUFFER_ERROR);
    EXPECT_EQ(b.Write(BUFFER_TEXT, &number), BUFFER_ERROR);

    // WriteString and ReadString; a null text is the one-character text 4.
    Buffer_Standard w(0, BUFFER_GROW, 1);
    EXPECT_EQ(w.WriteString("save"), BUFFER_OK);
    EXPECT_EQ(w.WriteString(nullptr), BUFFER_OK);
    w.Seek(0, 0);
    // ReadString returns a separate block which the caller must release with MEM_FREE.
    char* a = w.ReadString();
    char* c = w.ReadString();
    EXPECT_STREQ(a, "save");
    EXPECT_STREQ(c, "\x04");
    MEM_FREE(a);
    MEM_FREE(c);
    // The grown buffer has one unused byte left: an empty text, then nothing.
    EXPECT_EQ(w.size, 8);
    char* rest = w.ReadString();
    EXPECT_STREQ(rest, "");
    MEM_FREE(rest);
    EXPECT_EQ(w.ReadString(), nullptr);

    for (ScriptValue* v : {&s, &t, &empty, &none}) ScriptValue_Free(v);
}

// Offset 4 lies inside the size of 8 but past the used size of 2. The read still succeeds, gives
// an empty text, and steps one byte over the place of its terminator.
TEST_F(BufferTest, ATextStartingPastTheUsedSizeIsEmpty) {
    Buffer_Standard b(8, BUFFER_FIXED, 1);
    b.usedSize = 2;
    b.Seek(0, 4);
    EXPECT_EQ(ReadText(b, BUFFER_STRING), "");
    EXPECT_EQ(b.position, 5);
}

TEST_F(BufferTest, ReadsOutsideTheContentsFail) {
    Buffer_Standard b(6, BUFFER_FIXED, 1);
    int32_t code = 0;
    b.Seek(0, 4);
    // A read past the end reports in two places: the call returns BUFFER_ERROR, and the out value
    // gets the number BUFFER_READ_PAST_END. The position stays where it was.
    EXPECT_EQ(ReadNumber(b, BUFFER_U32, &code), BUFFER_READ_PAST_END);
    EXPECT_EQ(code, BUFFER_ERROR);
    EXPECT_EQ(b.position, 4);
    b.Seek(0, 6);
    EXPECT_EQ(ReadNumber(b, BUFFER_U8, &code), BUFFER_READ_PAST_END);
    EXPECT_EQ(ReadNumber(b, BUFFER_STRING, &code), BUFFER_READ_PAST_END);
    Buffer_Standard empty;
    EXPECT_EQ(ReadNumber(empty, BUFFER_U8, &code), BUFFER_READ_PAST_END);
}

TEST_F(BufferTest, SeekAndTell) {
    struct Case {
        // Base 0 counts from the start, 1 from the current position, and 2 backwards from the end,
        // so offset 3 in a buffer of 10 gives 7, and -4 is held at 10.
        int32_t type, size, start, base, offset, expected;
    } cases[] = {
        {BUFFER_FIXED, 10, 0, 2, 3, 7},
        {BUFFER_FIXED, 10, 0, 2, 20, 0},
        {BUFFER_FIXED, 10, 0, 2, -4, 10},
        {BUFFER_FIXED, 10, 2, 1, -5, 0},
        {BUFFER_FIXED, 10, 2, 1, 50, 52},  // no upper limit for non-wrap buffers
        {BUFFER_FIXED, 10, 5, 0, -3, 0},
        {BUFFER_FIXED, 10, 5, 7, 3, 5},                          // unknown base: unchanged
        {BUFFER_FIXED, 10, INT32_MAX, 1, INT32_MAX, INT32_MAX},  // clamped, never wrapped
        {BUFFER_WRAP, 10, 2, 1, -5, 7},
        {BUFFER_WRAP, 10, 2, 1, 25, 7},
        {BUFFER_WRAP, 10, 2, 1, INT32_MIN, 4},  // ends quickly for any offset
        {BUFFER_WRAP, 7, 0, 1, INT32_MAX, INT32_MAX % 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "type " << c.type << " start " << c.start << " seek " << c.base << "," << c.offset);
        Buffer_Standard b(c.size, c.type, 1);
        // Set directly, so that the case tests one Seek and does not depend on an earlier one.
        b.position = c.start;
        EXPECT_EQ(b.Seek(c.base, c.offset), c.expected);
        EXPECT_EQ(b.position, c.expected);
    }
    // A wrap buffer stepping backwards over laps keeps its stream alignment.
    Buffer_Standard w(6, BUFFER_WRAP, 4);
    // One step back from 0 enters the lap before, at its last byte.
    w.Seek(1, -1);
    EXPECT_EQ(w.position, 5);
    EXPECT_EQ(w.wrapOffset, 2);  // stream offset -6 is 2 modulo 4
}

TEST_F(BufferTest, PeekAndPoke) {
    Buffer_Standard b(8, BUFFER_FIXED, 1);
    b.usedSize = 0;
    ScriptValue v = Real(0x0102);
    // A poke ending at 8 raises the used size from 0 to 8, even though bytes 0 to 5 were never
    // written.
    b.Poke(6, BUFFER_U16, &v);
    EXPECT_EQ(b.usedSize, 8);
    EXPECT_EQ(PeekNumber(b, 6, BUFFER_U16), 0x0102);
    b.Poke(7, BUFFER_U16, &v);  // would pass the end
    // Byte 7 is still the high byte of the earlier 0x0102: the refused poke did not even write the
    // half that would have fitted.
    EXPECT_EQ(b.data[7], 1);
    EXPECT_EQ(PeekNumber(b, 7, BUFFER_U16), 0);
    EXPECT_EQ(PeekNumber(b, -1, BUFFER_U8), 0);
    EXPECT_EQ(PeekNumber(b, 8, BUFFER_U8), 0);
    // Neither Peek nor Poke moves the stream position, whether it succeeds or not.
    EXPECT_EQ(b.position, 0);

    // Strings poke with their terminator, texts without; peeking them gives 0.
    ScriptValue s = Text("xy");
    // The string fills bytes 0 to 2 with its zero, and the text then follows at 3 and 4 without
    // one.
    b.Poke(0, BUFFER_STRING, &s);
    b.Poke(3, BUFFER_TEXT, &s);
    EXPECT_EQ(std::memcmp(b.data, "xy\0xy", 5), 0);
    EXPECT_EQ(PeekNumber(b, 0, BUFFER_STRING), 0);
    // f16 and u64 poke nothing.
    ScriptValue big = Real(1e300);
    b.Poke(0, BUFFER_U64, &big);
    b.Poke(0, BUFFER_F16, &big);
    EXPECT_EQ(b.data[0], 'x');
    ScriptValue_Free(&s);

    // Wrap buffers reduce the offset and write round the end.
    Buffer_Standard w(4, BUFFER_WRAP, 1);
    ScriptValue u = Real(0x04030201);
    // Offset 7 becomes 3 in a buffer of 4, so byte 1 goes to the last place and 2, 3 and 4 to the
    // front. The peek at 7 takes the same way round.
    w.Poke(7, BUFFER_U32, &u);
    EXPECT_EQ(Bytes(w), (std::vector<uint8_t>{2, 3, 4, 1}));
    EXPECT_EQ(PeekNumber(w, 7, BUFFER_U32), 0x04030201);
}

TEST_F(BufferTest, ResizeKeepsTheContentsAndResetsAPositionPastTheEnd) {
    Buffer_Standard b(8, BUFFER_FIXED, 8);
    for (int i = 0; i < 8; ++i) b.data[i] = static_cast<uint8_t>(i + 1);
    b.Seek(0, 6);
    // Shrinking to 4 leaves the position 6 outside the block. It goes back to 0, not to the new
    // end, and the used size is cut to the new size.
    b.Resize(4);
    EXPECT_EQ(b.size, 4);
    EXPECT_EQ(b.position, 0);
    EXPECT_EQ(b.usedSize, 4);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.data) % 8, 0u);
    // The bytes gained by growing are zero; the two cut off before do not come back.
    b.Resize(6);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{1, 2, 3, 4, 0, 0}));
    b.Resize(-1);  // refused
    b.Resize(INT32_MAX);
    EXPECT_EQ(b.size, 6);

    // A buffer over a block it does not own owns its new block after a resize.
    uint8_t block[4] = {9, 8, 7, 6};
    // The last argument leaves the ownership of the array with the test. Resize has to move to a
    // block of its own and must not free this one, which lives on the stack.
    Buffer_Standard over(block, 4, BUFFER_FIXED, 1, false);
    over.Resize(5);
    EXPECT_TRUE(over.ownsBlock);
    EXPECT_EQ(Bytes(over), (std::vector<uint8_t>{9, 8, 7, 6, 0}));
    EXPECT_EQ(block[0], 9);
}

TEST_F(BufferTest, SizesAreCheckedInSixtyFourBits) {
    // A write that would grow past the largest size is refused, not wrapped.
    Buffer_Standard b(4, BUFFER_GROW, 1);
    // Four bytes from two below the limit would end two above it. In 32 bits such a sum can
    // overflow and seem to fit, so the refusal has to come before any growth.
    b.Seek(0, BUFFER_MAX_SIZE - 2);
    EXPECT_EQ(b.WriteReal(BUFFER_U32, 1), BUFFER_NO_ROOM);
    EXPECT_EQ(b.size, 4);
    EXPECT_EQ(b.WriteBytes("abcd", 1, 4), 0);
    EXPECT_EQ(b.size, 4);
    // Element size times count beyond int32 is refused.
    b.Seek(0, 0);
    // 65536 * 65536 is 2 to the power 32, which in 32 bits would come out as 0.
    EXPECT_EQ(b.WriteBytes("abcd", 65536, 65536), 0);
    EXPECT_EQ(b.WriteBytes("abcd", -1, 4), 0);
    // A size-0 grow buffer still grows.
    Buffer_Standard zero(0, BUFFER_GROW, 1);
    // Doubling 0 gives 0 for ever, so growth has to start from something else; one byte is enough
    // here.
    EXPECT_EQ(zero.WriteReal(BUFFER_U8, 3), BUFFER_OK);
    EXPECT_EQ(zero.size, 1);
    // A size-0 wrap or fixed buffer refuses at once and every read ends.
    for (int32_t type : {BUFFER_WRAP, BUFFER_FIXED}) {
        // With size 0, reducing a position modulo the size would divide by zero and a byte-by-byte
        // loop would find no place to stop, so every operation has to answer before it gets that
        // far.
        Buffer_Standard none(0, type, 4);
        EXPECT_EQ(none.WriteReal(BUFFER_U8, 3), BUFFER_NO_ROOM);
        EXPECT_EQ(ReadNumber(none, BUFFER_U8), BUFFER_READ_PAST_END);
        EXPECT_EQ(none.Seek(1, -100), type == BUFFER_WRAP ? 0 : 0);
        EXPECT_EQ(none.WriteBytes("a", 1, 1), 0);
        char c;
        EXPECT_EQ(none.ReadBytes(&c, 1, 1), 0);
        EXPECT_EQ(PeekNumber(none, 0, BUFFER_U8), 0);
    }
}

TEST_F(BufferTest, WriteBytesAndReadBytes) {
    Buffer_Standard grow(2, BUFFER_GROW, 1);
    grow.Seek(0, 1);
    // The arguments are the element size and the count, and the answer is in bytes: 2 * 3 = 6. The
    // block grows to just the needed 1 + 6 = 7, where a typed write would double it.
    EXPECT_EQ(grow.WriteBytes("abcdef", 2, 3), 6);
    EXPECT_EQ(grow.size, 7);  // grown exactly
    EXPECT_EQ(grow.position, 7);

    Buffer_Standard fixed(4, BUFFER_FIXED, 4);
    fixed.Seek(0, 1);
    // Three bytes fit from position 1 to the end. The alignment of 4 is ignored; a rounded
    // position would be 4 and leave no room at all.
    EXPECT_EQ(fixed.WriteBytes("abcdef", 1, 6), 3);  // clipped, not aligned
    EXPECT_EQ(std::memcmp(fixed.data, "\0abc", 4), 0);
    EXPECT_EQ(fixed.WriteBytes("x", 1, 1), 0);

    Buffer_Standard wrap(4, BUFFER_WRAP, 1);
    wrap.Seek(0, 3);
    // From offset 3, 'a' goes to the last place, "bcde" to offsets 0 to 3, and 'f' to offset 0
    // again, so 'a' and 'b' are overwritten. The position is 3 + 6 = 9, or 1 after two laps.
    EXPECT_EQ(wrap.WriteBytes("abcdef", 1, 6), 6);
    EXPECT_EQ(std::memcmp(wrap.data, "fcde", 4), 0);
    EXPECT_EQ(wrap.position, 1);
    char out[8] = {};
    wrap.Seek(0, 2);
    EXPECT_EQ(wrap.ReadBytes(out, 1, 6), 6);
    EXPECT_EQ(std::string(out, 6), "defcde");

    fixed.Seek(0, 2);
    // The read is cut to the two bytes left, and the next one at the end answers 0.
    EXPECT_EQ(fixed.ReadBytes(out, 1, 8), 2);
    EXPECT_EQ(std::string(out, 2), "bc");
    EXPECT_EQ(fixed.ReadBytes(out, 1, 8), 0);
}

TEST_F(BufferTest, CopyBetweenBuffers) {
    Buffer_Standard wrap(8, BUFFER_WRAP, 1);
    for (int i = 0; i < 8; ++i) wrap.data[i] = static_cast<uint8_t>(i);
    Buffer_Standard dst(4, BUFFER_FIXED, 1);
    dst.usedSize = 0;
    // The source wraps, so four bytes from offset 6 are 6, 7, 0 and 1.
    wrap.Copy(6, 4, &dst, 0);
    EXPECT_EQ(Bytes(dst), (std::vector<uint8_t>{6, 7, 0, 1}));
    EXPECT_EQ(dst.usedSize, 4);

    struct Case {
        int32_t dstType, dstSize, srcOffset, count, dstOffset;
        // The answer is the destination offset just after the last copied byte, or -1 when nothing
        // can be copied. Growing from offset 3 with three bytes gives 6; in the wrap case 3 + 6 =
        // 9 is reduced to 1.
        int32_t answer;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {BUFFER_FIXED, 4, 0, -1, 0, 4, {0, 1, 2, 3}},       // clipped to the destination
        {BUFFER_FIXED, 4, 6, 5, 2, 4, {0, 0, 6, 7}},        // clipped to both
        {BUFFER_FIXED, 4, -3, 2, -9, 2, {0, 1, 0, 0}},      // negative offsets clamp
        {BUFFER_FIXED, 4, 0, 2, 4, -1, {0, 0, 0, 0}},       // destination offset past the end
        {BUFFER_GROW, 2, 5, -1, 3, 6, {0, 0, 0, 5, 6, 7}},  // grows to fit
        {BUFFER_WRAP, 4, 0, 6, 3, 1, {5, 2, 3, 4}},         // goes round the destination
        {BUFFER_FIXED, 0, 0, 2, 0, 2, {0, 1}},              // an empty buffer grows
    };
    Buffer_Standard src(8, BUFFER_FIXED, 1);
    for (int i = 0; i < 8; ++i) src.data[i] = static_cast<uint8_t>(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "dst type " << c.dstType << " src " << c.srcOffset << " count " << c.count
                                          << " dst " << c.dstOffset);
        Buffer_Standard d(c.dstSize, c.dstType, 1);
        // The first flag lets the destination grow, which is passed for an empty buffer of any
        // type too; the second makes it wrap.
        EXPECT_EQ(IBuffer_CopyMemory(&d, src.data, src.size, c.srcOffset, c.count, c.dstOffset,
                                     d.type == BUFFER_GROW || d.size == 0, d.type == BUFFER_WRAP, false),
                  c.answer);
        EXPECT_EQ(Bytes(d), c.bytes);
    }
    EXPECT_EQ(IBuffer_CopyMemory(nullptr, src.data, 8, 0, 1, 0, false, false, false), -1);
    EXPECT_EQ(IBuffer_CopyMemory(&dst, src.data, 0, 0, 1, 0, false, false, false), -1);
}

TEST_F(BufferTest, CopyIntoItselfWhileGrowingReadsTheOldBytes) {
    Buffer_Standard b(4, BUFFER_GROW, 1);
    std::memcpy(b.data, "abcd", 4);
    // The source is the buffer's own block, and the copy to offset 4 needs 8 bytes, so the block
    // is replaced during the call. The old one must stay readable until its bytes have been
    // copied.
    IBuffer_CopyMemory(&b, b.data, b.size, 0, -1, 4, true, false, false);
    ASSERT_EQ(b.size, 8);
    EXPECT_EQ(std::memcmp(b.data, "abcdabcd", 8), 0);
}

TEST_F(BufferTest, CopyBlockBetweenPlainBlocks) {
    const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
    uint8_t dst[4] = {};
    // With both sides wrapping, the source gives 5, 6, 1, 2 and the destination takes them at
    // offsets 3, 0, 1, 2. The end, 3 + 4 = 7, is reduced to 3.
    EXPECT_EQ(IBuffer_CopyBlock(dst, 4, src, 6, 4, 4, 3, true, true), 3);
    EXPECT_EQ((std::vector<uint8_t>(dst, dst + 4)), (std::vector<uint8_t>{6, 1, 2, 5}));
    // An offset equal to the destination's size is already outside it, and a block of size 0 has
    // no valid offset; both answer -1. From offset 1, the next copy is cut to the three bytes that
    // fit.
    EXPECT_EQ(IBuffer_CopyBlock(dst, 4, src, 6, 0, -1, 4, false, false), -1);
    EXPECT_EQ(IBuffer_CopyBlock(dst, 0, src, 6, 0, -1, 0, false, false), -1);
    EXPECT_EQ(IBuffer_CopyBlock(dst, 4, src, 6, 0, -1, 1, false, false), 4);
    EXPECT_EQ((std::vector<uint8_t>(dst, dst + 4)), (std::vector<uint8_t>{6, 1, 2, 3}));
}

TEST_F(BufferTest, FastBuffersTakeBytesOnly) {
    int32_t index = Buffer_Create(2, BUFFER_FAST, 8);
    IBuffer* b = Buffer_Data(index);
    ASSERT_NE(b, nullptr);
    // The class follows from the type handed to Buffer_Create, so callers work through IBuffer
    // without knowing which one they have.
    EXPECT_NE(dynamic_cast<Buffer_Fast*>(b), nullptr);
    // Even the signed byte type is refused, although it has the same size as u8.
    EXPECT_EQ(b->WriteReal(BUFFER_S8, 1), BUFFER_WRONG_TYPE);
    // Just the low byte is kept: 258 - 256 = 2. The alignment of 8 does not spread the values, as
    // two writes leave the position at 2.
    EXPECT_EQ(b->WriteReal(BUFFER_U8, 258), BUFFER_OK);
    EXPECT_EQ(b->WriteReal(BUFFER_U8, 7), BUFFER_OK);
    EXPECT_EQ(b->WriteReal(BUFFER_U8, 7), BUFFER_NO_ROOM);
    EXPECT_EQ(b->position, 2);
    b->Seek(0, 0);
    int32_t code = 0;
    EXPECT_EQ(ReadNumber(*b, BUFFER_U8, &code), 2);
    EXPECT_EQ(ReadNumber(*b, BUFFER_U16, &code), 0);
    EXPECT_EQ(code, BUFFER_WRONG_TYPE);
    EXPECT_EQ(ReadNumber(*b, BUFFER_U8, &code), 7);
    EXPECT_EQ(ReadNumber(*b, BUFFER_U8, &code), 0);
    // Past the end a fast buffer answers BUFFER_NO_ROOM with the number 0, unlike a standard one,
    // which puts BUFFER_READ_PAST_END in the value.
    EXPECT_EQ(code, BUFFER_NO_ROOM);
    EXPECT_EQ(PeekNumber(*b, 1, BUFFER_U8), 7);
    EXPECT_EQ(PeekNumber(*b, 0, BUFFER_U16), 0);
    EXPECT_EQ(PeekNumber(*b, 2, BUFFER_U8), 0);
    ScriptValue v = Real(9);
    b->Poke(1, BUFFER_U8, &v);
    // Both this poke, with a wrong type, and the next, past the end, are ignored without a report.
    b->Poke(1, BUFFER_U16, &v);
    b->Poke(2, BUFFER_U8, &v);
    EXPECT_EQ(b->data[1], 9);
    // The range operations are shared with the standard buffer.
    ScriptValue digest = ScriptValue::Undefined();
    b->MD5(&digest, 0, -1);
    EXPECT_EQ(digest.Kind(), KIND_STRING);
    ScriptValue_Free(&digest);
}

TEST_F(BufferTest, TheTableReusesTheLowestFreeIndex) {
    EXPECT_EQ(Buffer_Data(-1), nullptr);
    EXPECT_EQ(Buffer_Data(0), nullptr);
    std::vector<int32_t> indexes;
    // 33 buffers bring the capacity to 64. Index 33 is then an empty slot inside the table and 64
    // lies outside it; Buffer_Data answers null for both.
    for (int i = 0; i < 33; ++i) indexes.push_back(Buffer_Create(1, BUFFER_FIXED, 1));
    EXPECT_EQ(indexes.front(), 0);
    EXPECT_EQ(indexes.back(), 32);
    EXPECT_EQ(Buffer_TableCapacity(), 64);
    EXPECT_EQ(Buffer_Data(64), nullptr);
    EXPECT_EQ(Buffer_Data(33), nullptr);
    // Freed in the order 5, 3 but handed out again as 3, 5: the lowest free index wins, not the
    // one freed last.
    EXPECT_TRUE(Buffer_Free(5));
    EXPECT_TRUE(Buffer_Free(3));
    EXPECT_EQ(Buffer_Data(3), nullptr);
    EXPECT_EQ(Buffer_Create(1, BUFFER_GROW, 1), 3);
    EXPECT_EQ(Buffer_Create(1, BUFFER_GROW, 1), 5);
    // A buffer in use stays.
    Buffer_Data(7)->inUseCount = 1;
    EXPECT_FALSE(Buffer_Free(7));
    EXPECT_NE(Buffer_Data(7), nullptr);
    Buffer_Data(7)->inUseCount = 0;
    EXPECT_TRUE(Buffer_Free(7));
    // Sizes outside the int32-safe range make no buffer.
    EXPECT_EQ(Buffer_Create(-1, BUFFER_FIXED, 1), -1);
    EXPECT_EQ(Buffer_Create(INT32_MAX, BUFFER_FIXED, 1), -1);
    // A buffer over a handed-in block.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(3));
    std::memcpy(block, "xyz", 3);
    int32_t over = Buffer_CreateFromMemory(block, 3, true);
    ASSERT_NE(Buffer_Data(over), nullptr);
    EXPECT_EQ(Buffer_Data(over)->data, block);
    EXPECT_EQ(Buffer_Data(over)->type, BUFFER_FIXED);
    EXPECT_EQ(Buffer_Data(over)->usedSize, 3);
}

TEST_F(BufferTest, AnUnknownBufferTypeIsFatal) {
    // Set before the death test so that its child process runs with them. The exit happens in that
    // child, and this process carries on with the next type.
    RunFlags.HeadlessNoDialogs = true;
    RunFlags.HeadlessNoConsole = true;
    for (int32_t type : {5, -1}) {
        EXPECT_EXIT(Buffer_Create(10, type, 1), ::testing::ExitedWithCode(1), "") << type;
    }
}

// A buffer there is no memory for (256 MB under an address-space limit 32 MB past
// what is mapped) answers -1 with a line and takes no index; the next buffer is
// made and used as ever.
TEST_F(BufferTest, ABufferThereIsNoMemoryForAnswersMinusOne) {
    LogCapture log;
    int32_t refused = 0;
    for (int32_t type : {BUFFER_FIXED, BUFFER_FAST}) {
        // The limit object lives for one pass of the loop, so the buffer made after the loop is
        // outside its scope. Where no limit can be set the test is skipped, since the large
        // request might simply succeed.
        AddressSpaceLimit limit(int64_t{32} << 20);
        if (!limit.Applied()) GTEST_SKIP() << "no address-space limit here";
        refused = Buffer_Create(256 << 20, type, 1);
        EXPECT_EQ(refused, -1) << type;
    }
    // 256 << 20 is the 268435456 named in the message.
    EXPECT_NE(log.Text().find("buffer_create: no memory for a buffer of 268435456 bytes\n"), std::string::npos)
        << log.Text();
    const int32_t index = Buffer_Create(16, BUFFER_FIXED, 1);
    // Index 0 shows that neither refused request kept a slot in the table.
    ASSERT_EQ(index, 0);
    EXPECT_EQ(Buffer_Data(index)->WriteReal(BUFFER_U32, 7), BUFFER_OK);
}

}  // namespace buffer_test
