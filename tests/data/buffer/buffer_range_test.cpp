/*
 * Tests the buffer operations that work on a range of bytes: saving and loading files, base64, MD5
 * and SHA-1 digests, Fill, and copies to and from renderer surfaces. A test typically sets the
 * bytes of a Buffer_Standard directly, runs one operation with an offset and a size, and compares
 * the outcome with bytes worked out by hand; a size of -1 stands for as much as there is. The
 * fixture builds a fresh folder tree per test and redirects the process-wide folders, current
 * directory and log console, so TearDown has to put the directory and console back before the next
 * test starts.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "buffer_bytes.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "data/buffer/buffer.h"
#include "data/digest.h"

namespace buffer_range_test {

namespace fs = std::filesystem;

using buffertest::Bytes;

// A null text becomes a visible marker, because a std::string cannot be built from a null pointer;
// a digest or encoding that produced no string then shows up in the failure message instead of
// crashing the test.
std::string StringOf(const ScriptValue& v) {
    const char* text = ScriptValue_GetString(&v);
    return text != nullptr ? text : "<not a string>";
}

// Game folder and current folder <root>/game, save area <root>/xdg/Test/.
class BufferRangeTest : public ::testing::Test {
protected:
    // The folders are set in dependency order: the root must exist before the game folder, and the
    // game folder before it can become the current directory. The save folder is not created here,
    // so a test that saves also shows that Save makes the folders it needs.
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the name has to be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/velmor_buffer_range_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        game_ = root_ / "game";
        fs::create_directories(game_);
        // Taken before the change of directory; TearDown returns to it.
        oldCwd_ = fs::current_path();
        fs::current_path(game_);
        ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
        LoadSave_SetGameFolder(game_.c_str());
        LoadSave_SetWorkingFolder(game_.c_str());
        LoadSave_SetGameName("Test");
        save_ = root_ / "xdg" / "Test";
        // The console pointer is global while log_ belongs to this fixture object, so the old
        // pointer is kept and must be back in place before the fixture is destroyed.
        oldLog_ = LogConsole;
        LogConsole = &log_;
    }
    // The current directory is left before the tree is removed, since it lies inside that tree.
    // The removal reports through an error code, so a failed clean-up neither throws nor fails the
    // test.
    void TearDown() override {
        LogConsole = oldLog_;
        Buffer_FreeAll();
        fs::current_path(oldCwd_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // A file that is missing or cannot be opened reads as an empty string, so comparing with a
    // non-empty text also checks that the file exists. Binary mode keeps every byte as it is on
    // disk.
    static std::string FileText(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Creates the parent folders and replaces an existing file. The stream is a temporary that
    // closes at the end of its statement, so the bytes are in the file when the function returns.
    static void PutFile(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

    fs::path root_, game_, save_, oldCwd_;
    TErrStreamConsole log_;
    tagIConsole* oldLog_ = nullptr;
};

TEST_F(BufferRangeTest, SaveWritesTheRangeIntoTheSaveArea) {
    Buffer_Standard b(10, BUFFER_FIXED, 1);
    std::memcpy(b.data, "0123456789", 10);
    // Offset 8 with size 5 is cut to the two bytes left, "89". Offset -3 is raised to 0, and size
    // -1 then takes all ten bytes. Offset 20 becomes 9, the last index, which leaves one byte to
    // write.
    struct Case {
        int32_t offset, size;
        const char* written;
    } cases[] = {
        {8, 5, "89"},
        {-3, -1, "0123456789"},
        {2, 3, "234"},
        {20, 4, "9"},  // an offset past the end is clamped to the last byte
    };
    for (const Case& c : cases) {
        // Every case writes to the same name, so a save must also replace the old file: if "234"
        // were written over "0123456789" without truncation, the old tail would still be there.
        ASSERT_TRUE(b.Save("out/range.bin", c.offset, c.size));
        EXPECT_EQ(FileText(save_ / "out" / "range.bin"), c.written) << c.offset << "," << c.size;
    }
    // An absolute path outside the save area and a relative one that climbs out of a folder are
    // both refused.
    EXPECT_FALSE(b.Save("/etc/velmor_refused.bin", 0, -1));
    EXPECT_FALSE(b.Save("../escape.bin", 0, -1));
    // Seen from the game folder, the current directory here, "../escape.bin" would land in root_,
    // so that is where a stray file is looked for.
    EXPECT_FALSE(fs::exists(root_ / "escape.bin"));
}

TEST_F(BufferRangeTest, ASavedBufferLoadsBackIdentical) {
    int32_t index = Buffer_Create(0, BUFFER_GROW, 1);
    IBuffer* b = Buffer_Data(index);
    // Multiples of 0.25 are exact in binary, and 5000 of them make 40000 bytes, so the grow buffer
    // has to enlarge its block many times before it is saved.
    for (int i = 0; i < 5000; ++i) b->WriteReal(BUFFER_F64, i * 0.25);
    ASSERT_EQ(b->WriteString("end"), BUFFER_OK);
    // Growing leaves spare capacity behind the contents. Cutting the size down to usedSize makes
    // the saved file and the buffer equally long, so sizes and bytes can be compared directly.
    b->Resize(b->usedSize);
    ASSERT_TRUE(b->Save("saves/state.bin", 0, -1));

    Buffer_Standard back;
    ASSERT_TRUE(back.Load("saves/state.bin", 0, -1, 0));
    EXPECT_EQ(back.size, b->size);
    EXPECT_EQ(Bytes(back), Bytes(*b));
}

TEST_F(BufferRangeTest, LoadTakesSaveAreaFilesFirstThenGameFiles) {
    PutFile(game_ / "data.bin", "GAME01");
    Buffer_Standard fromGame;
    // Nothing is in the save area yet, so the file comes from the game folder. Reading from offset
    // 2 of the six bytes "GAME01" leaves the four bytes "ME01".
    ASSERT_TRUE(fromGame.Load("data.bin", 2, -1, 0));
    EXPECT_EQ(fromGame.size, 4);  // an empty grow buffer takes exactly the part it reads
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fromGame.data), 4), "ME01");

    // The same name now exists in both places with different contents and lengths, which tells
    // which file was read.
    PutFile(save_ / "data.bin", "SAVE");
    Buffer_Standard fromSave;
    ASSERT_TRUE(fromSave.Load("data.bin", 0, -1, 0));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fromSave.data), static_cast<size_t>(fromSave.size)), "SAVE");

    // Into a fixed buffer: clipped at its end, starting at the destination offset.
    Buffer_Standard fixed(4, BUFFER_FIXED, 1);
    // Reading starts at byte 1 of "SAVE", so "AVE" is on offer, but from destination offset 2 the
    // four-byte buffer has room for two: 'A' and 'V' go in, and the bytes before the offset stay
    // zero.
    ASSERT_TRUE(fixed.Load("data.bin", 1, -1, 2));
    EXPECT_EQ(Bytes(fixed), (std::vector<uint8_t>{0, 0, 'A', 'V'}));

    // Missing files and web addresses leave the buffer unchanged.
    Buffer_Standard untouched(2, BUFFER_GROW, 1);
    for (const char* name : {"missing.bin", "http://example.com/a", "https://example.com/a", "../game/data.bin"}) {
        // The expected answer is true for the last name alone: it steps out of the game folder and
        // back into it, where data.bin exists. Load therefore accepts a ".." that Save refused in
        // the first test.
        EXPECT_EQ(untouched.Load(name, 0, -1, 0), std::strcmp(name, "../game/data.bin") == 0) << name;
    }
    EXPECT_FALSE(untouched.Load(nullptr, 0, -1, 0));
}

TEST_F(BufferRangeTest, Base64EncodeAndDecode) {
    Buffer_Standard b(5, BUFFER_FIXED, 1);
    std::memcpy(b.data, "Hello", 5);
    // The ranges cover the three padding forms: three bytes "Hel" need no padding, two bytes "el"
    // end in one "=", and the single byte "o" ends in two. Offset 4 with size 9 is cut to that
    // last byte.
    struct Case {
        int32_t offset, size;
        const char* text;
    } cases[] = {
        {0, -1, "SGVsbG8="},
        {0, 3, "SGVs"},
        {1, 2, "ZWw="},
        {4, 9, "bw=="},
    };
    for (const Case& c : cases) {
        // Starting from a real number means that a call which leaves the value untouched cannot
        // pass as a correct text.
        ScriptValue out = ScriptValue::Real(-1);
        b.Base64Encode(&out, c.offset, c.size);
        EXPECT_EQ(StringOf(out), c.text) << c.offset << "," << c.size;
        ScriptValue_Free(&out);
    }

    // Decoding copies the whole capacity (length * 3 / 4 + 4): the decoded bytes and zeros.
    Buffer_Standard fromText;
    // Four characters give a capacity of 4 * 3 / 4 + 4 = 7, hence three decoded bytes and four
    // zeros. Eight characters give 10 in the next case, where "Hello" is followed by five zeros.
    ASSERT_TRUE(fromText.Base64Decode("QUJD", 0, -1));
    EXPECT_EQ(Bytes(fromText), (std::vector<uint8_t>{'A', 'B', 'C', 0, 0, 0, 0}));
    Buffer_Standard eight;
    ASSERT_TRUE(eight.Base64Decode("SGVsbG8=", 0, -1));
    EXPECT_EQ(eight.size, 10);
    EXPECT_EQ(Bytes(eight), (std::vector<uint8_t>{'H', 'e', 'l', 'l', 'o', 0, 0, 0, 0, 0}));
    // Decoding stops at a character outside the alphabet.
    Buffer_Standard partial;
    // Four bytes are compared: the three decoded before the "!" and the zero after them, which
    // shows that the second "QUJD" was not decoded.
    ASSERT_TRUE(partial.Base64Decode("QUJD!QUJD", 0, -1));
    EXPECT_EQ(std::vector<uint8_t>(partial.data, partial.data + 4), (std::vector<uint8_t>{'A', 'B', 'C', 0}));
    // Into an existing buffer at an offset, with a count.
    Buffer_Standard into(6, BUFFER_FIXED, 1);
    // The count limits the decoded bytes, not the characters: "QUJD" holds "ABC", and a count of 2
    // puts "AB" at offsets 2 and 3.
    ASSERT_TRUE(into.Base64Decode("QUJD", 2, 2));
    EXPECT_EQ(Bytes(into), (std::vector<uint8_t>{0, 0, 'A', 'B', 0, 0}));
    EXPECT_FALSE(into.Base64Decode(nullptr, 0, -1));
}

// The digests of "abc" are well-known test vectors and are written out as text; the other expected
// values come from MD5_Hex and SHA1_Hex over the bytes that the range should select.
TEST_F(BufferRangeTest, DigestsOfRanges) {
    Buffer_Standard b(3, BUFFER_FIXED, 1);
    std::memcpy(b.data, "abc", 3);
    ScriptValue out = ScriptValue::Real(0);
    b.MD5(&out, 0, -1);
    EXPECT_EQ(StringOf(out), "900150983cd24fb0d6963f7d28e17f72");
    b.SHA1(&out, 0, -1);
    EXPECT_EQ(StringOf(out), "a9993e364706816aba3e25717850c26c9cd0d89d");
    b.MD5(&out, 1, 100);  // clipped: "bc"
    // The extra character is for the terminating zero after the hex digits.
    char hex[MD5_HEX_LENGTH + 1];
    MD5_Hex("bc", 2, hex);
    EXPECT_EQ(StringOf(out), hex);
    ScriptValue_Free(&out);

    // An empty buffer leaves the out value alone.
    Buffer_Standard empty;
    // A real number nobody would take for a digest: it has to keep both its kind and its number
    // through the two calls.
    ScriptValue keep = ScriptValue::Real(-7);
    empty.MD5(&keep, 0, -1);
    empty.SHA1(&keep, 0, -1);
    EXPECT_EQ(keep.Kind(), KIND_REAL);
    EXPECT_EQ(keep.real, -7);
    // There is nothing to compare here; the check is that a null out value is accepted without a
    // crash.
    b.MD5(nullptr, 0, -1);

    // A wrap buffer digests round its end: offset 2, size 4 is bytes 2, 3, 0, 1;
    // a size past the buffer's goes round again.
    Buffer_Standard wrap(4, BUFFER_WRAP, 1);
    std::memcpy(wrap.data, "wxyz", 4);
    struct Case {
        int32_t offset, size;
        const char* bytes;
    } cases[] = {{2, 4, "yzwx"}, {6, 6, "yzwxyz"}, {-1, 2, "zw"}};
    for (const Case& c : cases) {
        ScriptValue md5 = ScriptValue::Undefined();
        ScriptValue sha1 = ScriptValue::Undefined();
        wrap.MD5(&md5, c.offset, c.size);
        wrap.SHA1(&sha1, c.offset, c.size);
        char md5Hex[MD5_HEX_LENGTH + 1];
        char sha1Hex[SHA1_HEX_LENGTH + 1];
        MD5_Hex(c.bytes, std::strlen(c.bytes), md5Hex);
        SHA1_Hex(c.bytes, std::strlen(c.bytes), sha1Hex);
        EXPECT_EQ(StringOf(md5), md5Hex) << c.bytes;
        EXPECT_EQ(StringOf(sha1), sha1Hex) << c.bytes;
        ScriptValue_Free(&md5);
        ScriptValue_Free(&sha1);
    }
}

// Each case starts with a buffer full of 9, so a 9 in the expected bytes marks a place that Fill
// must not touch. A stride of -1 leaves the step to the value's size and the buffer's alignment; a
// positive one sets it, and the bytes between values are zeroed or kept according to zeroGaps.
TEST_F(BufferRangeTest, FillPlacesWholeValues) {
    struct Case {
        const char* what;
        int32_t size, alignment, bufferType, offset, fillSize, dataType;
        double value;
        int32_t stride;
        bool zeroGaps;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"u16 from 1 over 6", 8, 1, BUFFER_FIXED, 1, 6, BUFFER_U16, 7, -1, true, {9, 7, 0, 7, 0, 7, 0, 9}},
        {"aligned u8 with zero gaps",
         12,
         4,
         BUFFER_FIXED,
         0,
         -1,
         BUFFER_U8,
         5,
         -1,
         true,
         {5, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0}},
        {"aligned u8 keeping gaps", 8, 4, BUFFER_FIXED, 0, -1, BUFFER_U8, 5, -1, false, {5, 9, 9, 9, 5, 9, 9, 9}},
        {"stride 3", 8, 1, BUFFER_FIXED, 0, -1, BUFFER_U8, 1, 3, true, {1, 0, 0, 1, 0, 0, 1, 0}},
        {"value cut to the stride", 6, 1, BUFFER_FIXED, 0, -1, BUFFER_U32, 0x04030201, 2, true, {1, 2, 1, 2, 1, 2}},
        {"no partial value at the end",
         7,
         1,
         BUFFER_FIXED,
         0,
         -1,
         BUFFER_U32,
         0x01010101,
         -1,
         false,
         {1, 1, 1, 1, 9, 9, 9}},
        {"wrap round the end", 6, 1, BUFFER_WRAP, 4, 4, BUFFER_U16, 0x0302, -1, true, {2, 3, 9, 9, 2, 3}},
        {"offset past the end of a fixed buffer", 4, 1, BUFFER_FIXED, 4, -1, BUFFER_U8, 1, -1, true, {9, 9, 9, 9}},
        {"f16 fills nothing", 4, 1, BUFFER_FIXED, 0, -1, BUFFER_F16, 1, -1, true, {9, 9, 9, 9}},
        {"u64 fills nothing", 8, 1, BUFFER_FIXED, 0, -1, BUFFER_U64, 1, -1, true, {9, 9, 9, 9, 9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer_Standard b(c.size, c.bufferType, c.alignment);
        std::memset(b.data, 9, static_cast<size_t>(c.size));
        const ScriptValue v = ScriptValue::Real(c.value);
        b.Fill(c.offset, c.fillSize, c.dataType, &v, c.stride, c.zeroGaps);
        EXPECT_EQ(Bytes(b), c.bytes);
    }
}

// Fills of buffers that do not wrap take doubling copies; a wrap buffer walks
// value by value. Over ranges that stay inside the contents both give the same
// bytes and used size.
TEST_F(BufferRangeTest, FillGivesTheSameBytesEitherWay) {
    // A fixed seed makes all 400 trials repeat exactly, so a failing one can be run again. The low
    // eight bits are dropped because the low bits of such a generator repeat after short periods.
    uint32_t seed = 7;
    auto next = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    const int32_t types[] = {BUFFER_U8, BUFFER_U16, BUFFER_S32, BUFFER_F64, BUFFER_BOOL};
    for (int trial = 0; trial < 400; ++trial) {
        const int32_t size = 1 + static_cast<int32_t>(next(200));
        const int32_t alignment = 1 << next(5);
        // The offset lies in 0..size-1 and the length in 0..size-offset, so a fill cannot reach
        // past the end, where fixed and wrap buffers rightly differ. With size 10 and offset 7,
        // for example, the length is 0 to 3.
        const int32_t offset = static_cast<int32_t>(next(static_cast<uint32_t>(size)));
        const int32_t fillSize = static_cast<int32_t>(next(static_cast<uint32_t>(size - offset + 1)));
        // Gives -3 to 8, so that negative and zero strides are tried as well as ones shorter than
        // an eight-byte value.
        const int32_t stride = static_cast<int32_t>(next(12)) - 3;
        const bool zeroGaps = next(2) == 1;
        const int32_t type = types[next(5)];
        SCOPED_TRACE(::testing::Message()
                     << "size " << size << " align " << alignment << " offset " << offset << " fill " << fillSize
                     << " stride " << stride << " zero " << zeroGaps << " type " << type);
        Buffer_Standard plain(size, BUFFER_FIXED, alignment);
        Buffer_Standard wrap(size, BUFFER_WRAP, alignment);
        std::memset(plain.data, 0xAA, static_cast<size_t>(size));
        std::memset(wrap.data, 0xAA, static_cast<size_t>(size));
        // Cleared so that the comparison at the end sees the used size that Fill itself sets.
        plain.usedSize = wrap.usedSize = 0;
        const ScriptValue v = ScriptValue::Real(0x1234567 + trial);
        plain.Fill(offset, fillSize, type, &v, stride, zeroGaps);
        wrap.Fill(offset, fillSize, type, &v, stride, zeroGaps);
        ASSERT_EQ(Bytes(plain), Bytes(wrap));
        ASSERT_EQ(plain.usedSize, wrap.usedSize);
    }
}

TEST_F(BufferRangeTest, FillWithTextsAndTheUsedSize) {
    Buffer_Standard b(8, BUFFER_FIXED, 1);
    b.usedSize = 0;
    ScriptValue s = ScriptValue::Undefined();
    ScriptValue_NewString(&s, "ab");
    // A string takes its terminating zero along, three bytes here. Two fit into the range of 7; a
    // third would need bytes 6 to 8. The used size is nevertheless 7, the end of the range, and
    // not 6, the end of the last whole string.
    b.Fill(0, 7, BUFFER_STRING, &s, -1, true);
    EXPECT_EQ(std::memcmp(b.data, "ab\0ab\0\0\0", 8), 0);
    EXPECT_EQ(b.usedSize, 7);
    // A text has no terminator, so the step is two bytes and four copies fill the buffer exactly.
    b.Fill(0, -1, BUFFER_TEXT, &s, -1, true);
    EXPECT_EQ(std::memcmp(b.data, "abababab", 8), 0);
    EXPECT_EQ(b.usedSize, 8);
    // An empty text ends at once; with zero gaps the range is cleared.
    ScriptValue empty = ScriptValue::Undefined();
    ScriptValue_NewString(&empty, "");
    b.Fill(2, 3, BUFFER_TEXT, &empty, -1, true);
    EXPECT_EQ(std::memcmp(b.data, "ab\0\0\0bab", 8), 0);
    ScriptValue_Free(&s);
    ScriptValue_Free(&empty);
}

// A fake renderer surface: 2 x 2 pixels.
uint32_t g_surfacePixels[4];
// The fakes are plain functions with no object behind them, so they share g_surfacePixels. Only
// surface 1 exists; the test uses 2 as the missing one.
bool FakeExists(int32_t id) { return id == 1; }
// Serves as both the width and the height callback.
int32_t FakeSize(int32_t) { return 2; }
bool FakeRead(int32_t, uint32_t* pixels) {
    std::memcpy(pixels, g_surfacePixels, sizeof g_surfacePixels);
    return true;
}
bool FakeWrite(int32_t, const uint32_t* pixels) {
    std::memcpy(g_surfacePixels, pixels, sizeof g_surfacePixels);
    return true;
}

TEST_F(BufferRangeTest, SurfacePixelsCopyRowByRow) {
    BufferSurfaceAccess access;
    access.exists = FakeExists;
    access.width = FakeSize;
    access.height = FakeSize;
    access.readPixels = FakeRead;
    access.writePixels = FakeWrite;
    Buffer_SetSurfaceAccess(access);
    const uint32_t pixels[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    // Rows of 2 pixels take 8 bytes. With a gap of 8 the second row starts at 16 and ends at 24,
    // as no gap follows the last row, so 24 bytes suffice and 23 do not.
    std::memcpy(g_surfacePixels, pixels, sizeof pixels);

    // Row gap 8: rows at 0..7 and 16..23; a 23-byte buffer is refused.
    Buffer_Standard small(23, BUFFER_FIXED, 1);
    small.GetSurface(1, 0, 0, 8);
    // A refused copy must leave the buffer entirely zero; not even the first row, which would fit,
    // is copied.
    EXPECT_EQ(Bytes(small), std::vector<uint8_t>(23, 0));
    Buffer_Standard b(24, BUFFER_FIXED, 1);
    b.GetSurface(1, 0, 0, 8);
    uint32_t words[6];
    std::memcpy(words, b.data, 24);
    EXPECT_EQ(words[0], pixels[0]);
    EXPECT_EQ(words[1], pixels[1]);
    EXPECT_EQ(words[2], 0u);
    EXPECT_EQ(words[3], 0u);
    EXPECT_EQ(words[4], pixels[2]);
    EXPECT_EQ(words[5], pixels[3]);

    // Back the other way, with the rows swapped in the buffer.
    std::memcpy(b.data, &pixels[2], 8);
    std::memcpy(b.data + 16, &pixels[0], 8);
    // The buffer now holds row 1 at offset 0 and row 0 at offset 16, so the surface ends up with
    // its rows exchanged: pixel 0 gets the old pixel 2, and pixel 3 the old pixel 1.
    b.SetSurface(1, 0, 8);
    EXPECT_EQ(g_surfacePixels[0], pixels[2]);
    EXPECT_EQ(g_surfacePixels[3], pixels[1]);

    // Missing surfaces and negative offsets do nothing.
    std::memcpy(g_surfacePixels, pixels, sizeof pixels);
    b.SetSurface(2, 0, 8);
    b.SetSurface(1, -4, 8);
    EXPECT_EQ(g_surfacePixels[0], pixels[0]);
    // Puts back an access without the fakes, so later tests do not reach them. The GetSurface call
    // that follows has to cope with callbacks that are not set.
    Buffer_SetSurfaceAccess(BufferSurfaceAccess{});
    b.GetSurface(1, 0, 0, 0);
    EXPECT_EQ(words[0], pixels[0]);
}

}  // namespace buffer_range_test
