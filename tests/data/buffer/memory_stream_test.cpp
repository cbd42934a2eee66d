/*
 * Checks CStream, a byte block with a read and write position, and the zlib inflation that works
 * on it. A typical test writes bytes, moves the position back by hand, then reads or inflates and
 * compares the bytes, the size and the final position. Size and position are separate, because a
 * block that grows can end up larger than what was written: Bytes shows the whole block, Hex the
 * part before the position. The tests share a fixture that compares the blocks in use before and
 * after, so a string or stream handed back by a call has to be released in the test body.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/save_area.h"
#include "data/buffer/memory_stream.h"
#include "support/temp_path.h"

namespace memory_stream_test {

std::string Hex(const CStream& s) {
    char* text = nullptr;
    s.ToHexString(&text);
    // The text is a block the caller owns, so it is copied and released here; otherwise the
    // fixture would count it as a leak. A null text becomes an empty string.
    std::string out = text != nullptr ? text : "";
    MEM_FREE(text);
    return out;
}

// Takes the block up to its size, wherever the position is. A stream without a buffer gives null
// plus 0 at both ends, hence an empty vector.
std::vector<uint8_t> Bytes(const CStream& s) { return {s.GetBuffer(), s.GetBuffer() + s.GetSize()}; }

// Every test frees every block it made.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override { blocks_ = MemoryManager::BlocksInUse(); }
    // Runs after the test body has returned, so its local streams are already destroyed. Comparing
    // with the count from SetUp leaves out blocks that were held before the test.
    void TearDown() override { EXPECT_EQ(MemoryManager::BlocksInUse(), blocks_) << "blocks leaked"; }

private:
    int64_t blocks_ = 0;
};

TEST_F(StreamTest, SizesGrowByDoubling) {
    CStream s(0);
    EXPECT_EQ(s.GetBuffer(), nullptr);
    // An empty block grows to what the write needs, 4 bytes. The next integer needs 8, which is
    // also twice 4. The three bytes then need 11, so doubling decides: the size is 16 and the
    // position 11.
    s.WriteInteger(7);
    EXPECT_EQ(s.GetSize(), 4);
    EXPECT_EQ(s.GetPosition(), 4);
    s.WriteInteger(8);
    EXPECT_EQ(s.GetSize(), 8);
    const uint8_t three[3] = {1, 2, 3};
    EXPECT_EQ(s.WriteBytes(three, 3), 3);
    EXPECT_EQ(s.GetSize(), 16);  // twice 8
    EXPECT_EQ(s.GetPosition(), 11);

    CStream sized(10);
    EXPECT_EQ(sized.GetSize(), 10);
    EXPECT_EQ(sized.GetPosition(), 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(sized.GetBuffer()[i], 0);
}

TEST_F(StreamTest, ReadsAtTheEndAnswerZeroAndStay) {
    CStream s(0);
    s.WriteInteger(-5);
    s.WriteReal(2.5);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadInteger(), -5);
    EXPECT_EQ(s.ReadReal(), 2.5);
    EXPECT_EQ(s.GetPosition(), 12);
    s.SetPosition(s.GetSize());
    const int32_t end = s.GetPosition();
    EXPECT_EQ(s.ReadInteger(), 0);
    EXPECT_EQ(s.ReadReal(), 0.0);
    EXPECT_EQ(s.GetPosition(), end);
    uint8_t b[4];
    EXPECT_EQ(s.ReadBytes(b, 4), 0);
    EXPECT_EQ(s.ReadBytes(nullptr, 4), 0);
    EXPECT_EQ(s.ReadString(), nullptr);
    EXPECT_EQ(s.GetPosition(), end);
}

TEST_F(StreamTest, ShortReadsTakeWhatIsLeft) {
    CStream s(0);
    const uint8_t two[2] = {0x34, 0x12};
    s.WriteBytes(two, 2);
    s.SetPosition(0);
    CStream exact(0);
    exact.WriteBytes(two, 2);
    exact.SetPosition(0);
    // The stream's block is 2 bytes: the integer is those bytes, high bytes 0.
    EXPECT_EQ(exact.ReadInteger(), 0x1234);
    EXPECT_EQ(exact.GetPosition(), 2);
    uint8_t out[8] = {};
    // Of the two bytes one lies after position 1, so a request for eight copies that one and
    // answers 1.
    exact.SetPosition(1);
    EXPECT_EQ(exact.ReadBytes(out, 8), 1);
    EXPECT_EQ(out[0], 0x12);
}

TEST_F(StreamTest, StringsAreLengthPrefixed) {
    CStream s(0);
    s.WriteString("abc");
    s.WriteString(nullptr);
    s.WriteString("");
    // The length 3 is followed by the letters without a terminator. Null and the empty string both
    // store a bare length of 0, so reading cannot tell them apart and answers null for either.
    EXPECT_EQ(Hex(s),
              "0300000061626300000000"
              "00000000");
    s.SetPosition(0);
    char* abc = s.ReadString();
    ASSERT_NE(abc, nullptr);
    EXPECT_STREQ(abc, "abc");
    MEM_FREE(abc);
    EXPECT_EQ(s.ReadString(), nullptr);
    EXPECT_EQ(s.ReadString(), nullptr);

    // A length beyond the bytes left takes what is left and allocates no more.
    CStream damaged(0);
    // Six bytes make the block double from 4 to 8, so four bytes follow the length: 'h', 'i' and
    // two zeros. The comparison as a C string stops at the first zero.
    damaged.WriteInteger(0x7FFFFFF0);
    damaged.WriteBytes("hi", 2);
    damaged.SetPosition(0);
    char* hi = damaged.ReadString();
    ASSERT_NE(hi, nullptr);
    EXPECT_STREQ(hi, "hi");
    EXPECT_LE(MemoryManager::GetSize(hi), static_cast<size_t>(damaged.GetSize()));  // never the claimed length
    MEM_FREE(hi);
    CStream negative(0);
    negative.WriteInteger(-3);
    negative.SetPosition(0);
    EXPECT_EQ(negative.ReadString(), nullptr);
}

TEST_F(StreamTest, IntegersAreLittleEndian) {
    CStream s(0);
    s.WriteInteger(0x01020304);
    s.WriteInteger64(0x1122334455667788LL);
    s.WriteReal(1.0);
    // 1.0 is the double 0x3FF0000000000000, stored low byte first. The values take 20 bytes while
    // the block has grown from 4 to 12 to 24; Hex stops at the position, so the spare bytes do not
    // show.
    EXPECT_EQ(Hex(s),
              "04030201"
              "8877665544332211"
              "000000000000F03F");
}

// One seek in a stream of size bytes that begins at start. Origin 0 counts from the start, 1 from
// the position and 2 from the size, so offset -1 from the end of 10 bytes is 9.
struct SeekCase {
    int32_t size;
    int32_t start;
    int32_t offset;
    int32_t origin;
    int32_t expected;
};

TEST_F(StreamTest, Seeks) {
    const SeekCase cases[] = {
        {10, 2, 4, 1, 6},                        // from the position
        {10, 2, -1, 2, 9},                       // from the end
        {10, 2, 5, 0, 5},                        // from the start
        {10, 2, 9, 3, 2},                        // unknown origin: unchanged
        {10, 2, -7, 1, 0},                       // before the start: clamped
        {10, 2, -20, 2, 0},                      // before the start from the end
        {10, 2, -1, 0, 0},  {10, 2, 30, 0, 30},  // past the end is allowed
    };
    for (const SeekCase& c : cases) {
        CStream s(c.size);
        s.SetPosition(c.start);
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.expected) << c.offset << " from " << c.origin;
        EXPECT_EQ(s.GetPosition(), c.expected);
    }
    CStream s(4);
    s.SetPosition(-100);
    EXPECT_EQ(s.GetPosition(), 0);
}

TEST_F(StreamTest, AWriteNeverLandsBeforeTheBlock) {
    CStream s(0);
    s.WriteInteger(1);
    // The target would be 4 - 100 = -96; it is clamped to 0, so the next write replaces the first
    // integer instead of writing in front of the block.
    s.Seek(-100, 1);
    s.WriteInteger(2);  // lands at 0
    EXPECT_EQ(Hex(s), "02000000");
    EXPECT_EQ(s.GetSize(), 4);
    // A write past the end grows the block; the gap reads as zeros.
    s.SetPosition(8);
    // The write ends at 12, more than twice the size of 4, so the block grows to exactly 12 and
    // bytes 4 to 7 are the gap.
    s.WriteInteger(3);
    EXPECT_EQ(s.GetSize(), 12);
    EXPECT_EQ(Hex(s), "020000000000000003000000");
    // A write that would take the stream past 2 GB writes nothing.
    s.SetPosition(0x7FFFFFFE);
    // The end would be 2147483646 + 4, past the largest int32_t, 2147483647. Moving the position
    // there was allowed and allocated nothing; the write is what gets refused.
    EXPECT_EQ(s.WriteBytes("abcd", 4), 0);
    EXPECT_EQ(s.GetSize(), 12);
}

struct HexCase {
    const char* text;
    std::vector<uint8_t> bytes;
    // False when the text leaves the stream as it was; the position is then not checked.
    bool changes;
};

TEST_F(StreamTest, HexText) {
    CStream s(0);
    const uint8_t b[2] = {0x0A, 0xFF};
    s.WriteBytes(b, 2);
    EXPECT_EQ(Hex(s), "0AFF");
    s.SetPosition(1);
    EXPECT_EQ(Hex(s), "0A");  // bytes before the position only
    s.SetPosition(0);
    // Starts as a non-null value, so the null seen afterwards must have been stored by the call.
    char* none = reinterpret_cast<char*>(1);
    EXPECT_EQ(s.ToHexString(&none), 0);
    EXPECT_EQ(none, nullptr);

    const HexCase cases[] = {
        {"0aff", {0x0A, 0xFF}, true},
        {"0AFF", {0x0A, 0xFF}, true},
        {"0A0", {0x0A}, true},   // the lone digit is ignored
        {"zz0A", {0x43}, true},  // one valid pair counted, the first pair decoded
        {"", {0x77}, false},     // nothing changes
        {"0g", {}, true},        // no valid pair: empty
    };
    for (const HexCase& c : cases) {
        // One byte and a position of 1 beforehand make both effects visible: the contents replaced
        // and the position reset to 0.
        CStream t(0);
        t.WriteBytes("\x77", 1);
        t.SetPosition(1);
        t.FromHexString(c.text);
        if (c.changes) {
            EXPECT_EQ(t.GetPosition(), 0) << c.text;
        }
        EXPECT_EQ(Bytes(t), c.bytes) << c.text;
    }
}

TEST_F(StreamTest, CopyFromCopiesOrBorrows) {
    CStream source(0);
    source.WriteBytes("0123456789", 10);
    source.SetPosition(6);
    CStream copy(0);
    EXPECT_EQ(copy.CopyFrom(&source, 100, false), 4);  // only what is left
    EXPECT_EQ(Bytes(copy), (std::vector<uint8_t>{'6', '7', '8', '9'}));
    EXPECT_EQ(source.GetPosition(), 10);

    source.SetPosition(2);
    CStream view(0);
    // A borrow points into the source's block, here at byte 2, and still advances the source, from
    // 2 to 5. The source must outlive the view; locals are destroyed in reverse order, which gives
    // that here.
    EXPECT_EQ(view.CopyFrom(&source, 3, true), 3);
    EXPECT_TRUE(view.IsBorrowed());
    EXPECT_EQ(view.GetBuffer(), source.GetBuffer() + 2);
    EXPECT_EQ(view.GetSize(), 3);
    EXPECT_EQ(view.GetPosition(), 3);
    EXPECT_EQ(source.GetPosition(), 5);
    EXPECT_EQ(view.WriteBytes("x", 1), 0);  // never writes into the source's block
    CStream view2(0);
    EXPECT_EQ(view2.CopyFrom(&source, 1000, true), 5);  // a borrow never reaches past the source
    EXPECT_EQ(view2.GetSize(), 5);

    CStream whole(0);
    source.SetPosition(4);
    // A count of 0 means the whole source: all 10 bytes are copied although the position was 4,
    // and the source ends at 10. A negative count copies nothing.
    EXPECT_EQ(whole.CopyFrom(&source, 0, false), 10);
    EXPECT_EQ(whole.GetSize(), 10);
    EXPECT_EQ(source.GetPosition(), 10);
    EXPECT_EQ(whole.CopyFrom(&source, -1, false), 0);
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& data) {
    // compressBound gives the worst case to allocate; compress then overwrites length with the
    // bytes it really used, and the vector is cut to that.
    uLongf length = compressBound(data.size());
    std::vector<uint8_t> out(length);
    EXPECT_EQ(compress(out.data(), &length, data.data(), data.size()), Z_OK);
    out.resize(length);
    return out;
}

// A length-prefixed block as the image formats store it.
void WriteBlock(CStream& s, const std::vector<uint8_t>& block) {
    s.WriteInteger(static_cast<int32_t>(block.size()));
    s.WriteBytes(block.data(), static_cast<int32_t>(block.size()));
}

TEST_F(StreamTest, InflatesWhatZlibCompressed) {
    // The fixed seed gives the same data on each run, so a failing size can be repeated.
    std::mt19937 random(24);
    for (size_t size : {size_t{1}, size_t{1000}, size_t{16384}, size_t{16385}, size_t{200000}}) {
        std::vector<uint8_t> data(size);
        // Half random bytes, half runs: both stored and compressed deflate blocks.
        for (size_t i = 0; i < size; ++i) data[i] = i % 2000 < 1000 ? static_cast<uint8_t>(random()) : 'r';
        const std::vector<uint8_t> packed = Compress(data);
        CStream source(0);
        // The integers 99 and 77 frame the block. Inflation has to begin at the position, after
        // the 99, and leave the source right behind the block at 4 + 4 + packed.size(), where 77
        // is read.
        source.WriteInteger(99);
        WriteBlock(source, packed);
        source.WriteInteger(77);
        source.SetPosition(4);
        CStream* inflated = ZDecompressStream(&source);
        ASSERT_NE(inflated, nullptr) << size;
        EXPECT_EQ(inflated->GetPosition(), 0);
        // The block the stream holds is at least the data; the bytes are zlib's own.
        std::vector<uint8_t> back(data.size());
        uLongf backLength = back.size();
        ASSERT_EQ(uncompress(back.data(), &backLength, packed.data(), packed.size()), Z_OK);
        ASSERT_GE(inflated->GetSize(), static_cast<int32_t>(size));
        EXPECT_EQ(std::memcmp(inflated->GetBuffer(), back.data(), size), 0) << size;
        EXPECT_EQ(std::memcmp(inflated->GetBuffer(), data.data(), size), 0) << size;
        // The inflated stream belongs to the caller, and leaving it undeleted would fail the
        // fixture's block count.
        CStream_Delete(inflated);
        EXPECT_EQ(source.GetPosition(), static_cast<int32_t>(8 + packed.size()));
        EXPECT_EQ(source.ReadInteger(), 77);
    }
    CStream_Delete(nullptr);
}

TEST_F(StreamTest, DamagedBlocksAnswerNullAfterTheBlock) {
    std::vector<uint8_t> data(5000, 'q');
    std::vector<uint8_t> packed = Compress(data);
    struct Damage {
        const char* name;
        std::vector<uint8_t> block;
    };
    std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(packed.size() / 2));
    // The first byte zlib writes here is 0x78; inverted it is 0x87, whose low four bits no longer
    // name the deflate method.
    std::vector<uint8_t> flipped = packed;
    flipped[0] ^= 0xFF;  // not a zlib header
    // The checksum is the last four bytes, so this damage is found after all the data has been
    // inflated, and the answer must still be null.
    std::vector<uint8_t> checksum = packed;
    checksum.back() ^= 0x01;  // the Adler-32 does not match
    const Damage damages[] = {
        {"cut short", cut}, {"bad header", flipped}, {"bad checksum", checksum}, {"garbage", {1, 2, 3, 4, 5, 6, 7}}};
    for (const Damage& d : damages) {
        CStream source(0);
        WriteBlock(source, d.block);
        source.WriteInteger(77);
        source.SetPosition(0);
        EXPECT_EQ(ZDecompressStream(&source), nullptr) << d.name;
        // The length word alone decides where the source ends up, so a caller can go on with the
        // next field after a damaged block.
        EXPECT_EQ(source.GetPosition(), static_cast<int32_t>(4 + d.block.size())) << d.name;
        EXPECT_EQ(source.ReadInteger(), 77) << d.name;
    }
    // A length beyond the source takes what is there; a negative one reads nothing.
    CStream longer(0);
    longer.WriteInteger(1000000);
    longer.WriteBytes(packed.data(), static_cast<int32_t>(packed.size()));
    longer.SetPosition(0);
    CStream* whole = ZDecompressStream(&longer);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::memcmp(whole->GetBuffer(), data.data(), data.size()), 0);
    CStream_Delete(whole);
    EXPECT_EQ(longer.GetPosition(), longer.GetSize());
    CStream negative(0);
    negative.WriteInteger(-4);
    negative.SetPosition(0);
    EXPECT_EQ(ZDecompressStream(&negative), nullptr);
}

TEST_F(StreamTest, ALengthOfZeroInflatesTheWholeSource) {
    std::vector<uint8_t> data(300, 'z');
    const std::vector<uint8_t> packed = Compress(data);
    // The whole source from its first byte: the zero length word is not zlib data,
    // so a source whose first bytes are the block itself is what this form reads.
    CStream source(0);
    source.WriteBytes(packed.data(), static_cast<int32_t>(packed.size()));
    source.WriteInteger(0);
    source.SetPosition(static_cast<int32_t>(packed.size()));
    // Reads the zero length at the position, then goes back to byte 0 for the data. Inflation ends
    // with the zlib stream, so the zero bytes behind it do no harm.
    CStream* inflated = ZDecompressStream(&source);
    ASSERT_NE(inflated, nullptr);
    EXPECT_EQ(std::memcmp(inflated->GetBuffer(), data.data(), data.size()), 0);
    CStream_Delete(inflated);
    // Compared with the size, since the block may have doubled beyond the bytes written.
    EXPECT_EQ(source.GetPosition(), source.GetSize());
}

TEST_F(StreamTest, DecompressAnswersZlibCodes) {
    CStream empty(0);
    CStream out(0);
    EXPECT_EQ(CStream::Decompress(&empty, &out), Z_DATA_ERROR);
    CStream garbage(0);
    garbage.WriteBytes("not zlib", 8);
    garbage.SetPosition(0);
    EXPECT_EQ(CStream::Decompress(&garbage, &out), Z_DATA_ERROR);
    // A borrowed output refuses the bytes.
    std::vector<uint8_t> data(100, 'a');
    const std::vector<uint8_t> packed = Compress(data);
    CStream input(0);
    input.WriteBytes(packed.data(), static_cast<int32_t>(packed.size()));
    input.SetPosition(0);
    CStream host(8);
    CStream borrowed(0);
    borrowed.CopyFrom(&host, 4, true);
    // The input is valid, so the failure comes from the output: -1 is distinct from Z_DATA_ERROR,
    // which is -3.
    EXPECT_EQ(CStream::Decompress(&input, &borrowed), -1);
}

TEST_F(StreamTest, ScrambleAndDescrambleAreInverse) {
    CStream s(0);
    std::string text = "show_debug_message(\"hello\");";
    s.WriteBytes(text.data(), static_cast<int32_t>(text.size()));
    s.Scramble(0x1234, 0, 0);
    // Without this check a Scramble that did nothing would pass as its own inverse. It also shows
    // that a last argument of 0 does not mean no bytes.
    EXPECT_NE(std::memcmp(s.GetBuffer(), text.data(), text.size()), 0);
    s.Descramble(0x1234, 0, 0);
    EXPECT_EQ(std::memcmp(s.GetBuffer(), text.data(), text.size()), 0);
    // A range: bytes outside it stay.
    s.Scramble(7, 5, 3);
    // Start 5 and count 3 touch bytes 5, 6 and 7. Undoing it takes the same key, start and count.
    EXPECT_EQ(std::memcmp(s.GetBuffer(), text.data(), 5), 0);
    EXPECT_EQ(std::memcmp(s.GetBuffer() + 8, text.data() + 8, text.size() - 8), 0);
    s.Descramble(7, 5, 3);
    EXPECT_EQ(std::memcmp(s.GetBuffer(), text.data(), text.size()), 0);
}

TEST_F(StreamTest, LoadsFilesFromTheGameFolder) {
    const std::filesystem::path folder = std::filesystem::path(ProcessTempPath("stream_test"));
    std::filesystem::create_directories(folder);
    {
        std::ofstream f(folder / "data.bin", std::ios::binary);
        f << "0123456789";
    }
    // Copied before the change, because the game folder is shared by the whole process and must be
    // put back. The checks up to that point are EXPECTs: a failing ASSERT would return early and
    // skip the restore.
    const std::string previous = LoadSave_GetGameFolder();
    LoadSave_SetGameFolder(folder.c_str());
    CStream s(0);
    s.LoadFromFile("data.bin", 3);
    EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{'3', '4', '5', '6', '7', '8', '9'}));
    // The stream still holds seven bytes from the load before, so a size of 0 shows that a load
    // drops the old contents even when it finds nothing to read.
    s.LoadFromFile("data.bin", 10);  // at the end: empty
    EXPECT_EQ(s.GetSize(), 0);
    s.LoadFromFile("data.bin", 50);
    EXPECT_EQ(s.GetSize(), 0);
    s.LoadFromFile("missing.bin", 0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetBuffer(), nullptr);
    LoadSave_SetGameFolder(previous.c_str());
    std::filesystem::remove_all(folder);
}

}  // namespace memory_stream_test
