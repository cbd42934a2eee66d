/*
 * Calls the buffer builtins by name, as a program would, and checks the result, the error text and
 * the bytes left in the buffer. A test packs its values into an Args, Invoke finds the function in
 * the two tables and runs it, and a Call keeps what came back; the test then often looks at the
 * buffer itself through Buffer_Data. Buffers, console pointers, the error flag and the surface and
 * vertex callbacks are global, so the fixture sets up what it needs and TearDown releases the
 * buffers and resets the callbacks. Files go to a temporary directory made for the test.
 */
#include "data/buffer/buffer_builtins.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/registry/builtin_table.h"
#include "core/run_flags.h"
#include "core/save_area.h"
#include "core/value/value_string.h"
#include "data/buffer/buffer.h"

namespace buffer_builtins_test {

namespace fs = std::filesystem;

ScriptValue R(double d) { return ScriptValue::Real(d); }

// Argument values for one call; strings are released with the holder.
struct Args {
    // The builtin gets a bare pointer into this vector, so add values before the call, not during
    // it. Invoke takes the holder by reference, which lets one Args serve several calls.
    std::vector<ScriptValue> values;
    Args(std::initializer_list<ScriptValue> list) : values(list) {}
    ~Args() {
        for (ScriptValue& v : values) ScriptValue_Free(&v);
    }
};

// The string belongs to whoever receives the value. Put it in an Args, whose destructor frees it.
ScriptValue S(const char* text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_NewString(&v, text);
    return v;
}

// Both the lookup and the test for unique names walk this list, so a table added here is covered
// by both.
const BuiltinFunctionTable kTables[] = {{kBufferFunctions, kBufferFunctionCount},
                                        {kBufferLaterFunctions, kBufferLaterFunctionCount}};

// Linear search in table order; the first match wins. An unknown name records a failure and
// answers null, and Invoke then stops before calling through it.
BuiltinFunction Find(const char* name) {
    for (const BuiltinFunctionTable& table : kTables) {
        for (int32_t i = 0; i < table.count; ++i) {
            if (std::strcmp(table.defs[i].name, name) == 0) return table.defs[i].function;
        }
    }
    ADD_FAILURE() << "no builtin " << name;
    return nullptr;
}

// One builtin call: its result and the error it reported ("" when none).
struct Call {
    // Starts undefined, so a builtin that leaves its result alone is not mistaken for one that
    // answered a number.
    ScriptValue result = ScriptValue::Undefined();
    std::string error;
    ~Call() { ScriptValue_Free(&result); }
    // The fallback is a number no test expects, so a result of the wrong kind fails the comparison
    // instead of passing as 0 or -1.
    double Real() const { return result.Kind() == KIND_REAL ? result.real : -12345; }
    // Copies the text, so it outlives the result. The marker keeps a non-string result apart from
    // an empty string, which the digest test expects for a missing buffer.
    std::string Text() const {
        const char* t = ScriptValue_GetString(&result);
        return t != nullptr ? t : "<not a string>";
    }
};

class BufferBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunFlags.HeadlessNoDialogs = true;
        // mkdtemp writes the unique name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/velmor_buffer_builtins_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        fs::create_directories(root_ / "game");
        // Taken before the directory changes, because TearDown has to go back there.
        oldCwd_ = fs::current_path();
        fs::current_path(root_ / "game");
        ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
        LoadSave_SetGameFolder((root_ / "game").c_str());
        LoadSave_SetWorkingFolder((root_ / "game").c_str());
        // The name becomes the folder below XDG_DATA_HOME: the save test looks for its file in
        // xdg/Builtins.
        LoadSave_SetGameName("Builtins");
        // The global pointers are kept because quiet_ dies with the fixture; they must be put back
        // before that.
        oldLog_ = LogConsole;
        oldMessages_ = MessageConsole;
        LogConsole = &quiet_;
        MessageConsole = &quiet_;
    }
    void TearDown() override {
        LogConsole = oldLog_;
        MessageConsole = oldMessages_;
        // Tests leave their buffers alive on purpose and rely on this call to release them.
        Buffer_FreeAll();
        // An empty access drops the callbacks of the test. The surface test counts on this, as its
        // first call expects that no surface exists.
        Buffer_SetSurfaceAccess(BufferSurfaceAccess{});
        Buffer_SetVertexAccess(BufferVertexAccess{});
        // Leave the temporary directory before it is removed, so the process does not stay in a
        // deleted one.
        fs::current_path(oldCwd_);
        // With an error code remove_all reports a failed cleanup here instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Answers through `call` because ASSERT_NE needs a function returning void. It is static, so
    // the captureless lambda of the exit test can use it too. Without an error `call.error` is not
    // touched, so pass a fresh Call each time.
    static void Invoke(Call& call, const char* name, Args& args) {
        // The flag is global and may still be set by an earlier call; without the reset an old
        // error would be charged to this one.
        RuntimeError.Occurred = false;
        BuiltinFunction f = Find(name);
        ASSERT_NE(f, nullptr);
        // The argument count is the size of the vector, so a test of a wrong count simply leaves
        // values out.
        f(call.result, nullptr, nullptr, static_cast<int32_t>(args.values.size()), args.values.data());
        if (RuntimeError.Occurred) {
            SharedString* last = Error_GetLastText();
            // The fallback keeps the error non-empty even when no text was stored, so a check for
            // "" still notices it.
            call.error = last != nullptr && last->text != nullptr ? last->text : "<error>";
        }
    }
    // The error text holds the message (the report adds its frame around it).
    static bool Reported(const Call& call, const char* message) {
        // An empty message is found in any text, so success has to be checked by comparing
        // `call.error` with "", as the case loops do.
        return call.error.find(message) != std::string::npos;
    }

    fs::path root_, oldCwd_;
    TErrStreamConsole quiet_;
    tagIConsole* oldLog_ = nullptr;
    tagIConsole* oldMessages_ = nullptr;
};

TEST_F(BufferBuiltinsTest, TheTableHoldsEachNameOnce) {
    std::set<std::string> names;
    for (const BuiltinFunctionTable& table : kTables) {
        // A second insert of the same name answers false. Find would only ever reach the first of
        // two equal names, so the other function could not be tested.
        for (int32_t i = 0; i < table.count; ++i) {
            EXPECT_TRUE(names.insert(table.defs[i].name).second) << table.defs[i].name;
            EXPECT_NE(table.defs[i].function, nullptr);
        }
    }
    // 34 with the five asynchronous ones of the services between the two parts.
    EXPECT_EQ(kBufferFunctionCount + kBufferLaterFunctionCount, 29);
    // The names at both ends of each table, together with the total, show a table that was cut
    // short or reordered at its ends.
    EXPECT_STREQ(kBufferFunctions[0].name, "buffer_create");
    EXPECT_STREQ(kBufferFunctions[kBufferFunctionCount - 1].name, "buffer_load_partial");
    EXPECT_STREQ(kBufferLaterFunctions[0].name, "buffer_copy");
    EXPECT_STREQ(kBufferLaterFunctions[kBufferLaterFunctionCount - 1].name, "buffer_copy_from_vertex_buffer");
}

TEST_F(BufferBuiltinsTest, CreateChecksItsArguments) {
    // An empty error marks the case that must succeed. The size 3e9 is there because it does not
    // fit a signed 32-bit integer, whose largest value is 2147483647.
    struct Case {
        std::vector<double> args;
        const char* error;
    } cases[] = {
        {{10, BUFFER_GROW, 1}, ""},
        {{0, BUFFER_GROW, 1}, "buffer_create: Illegal size"},
        {{-5, BUFFER_GROW, 1}, "buffer_create: Illegal size"},
        {{3e9, BUFFER_GROW, 1}, "buffer_create: Illegal size"},
        {{10, BUFFER_GROW, 1025}, "buffer_create: Illegal alignment size"},
        {{10, BUFFER_GROW, 0}, "buffer_create: Illegal alignment size"},
        {{10, BUFFER_GROW}, "buffer_create: Illegal argument count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Args args{};
        for (double d : c.args) args.values.push_back(R(d));
        Call call;
        Invoke(call, "buffer_create", args);
        if (c.error[0] == '\0') {
            EXPECT_EQ(call.error, "");
            EXPECT_NE(Buffer_Data(static_cast<int32_t>(call.Real())), nullptr);
        } else {
            // A refused create gives both signs: the message and -1 in place of an index.
            EXPECT_TRUE(Reported(call, c.error)) << call.error;
            EXPECT_EQ(call.Real(), -1);
        }
    }
    // Booleans and strings are not reals here.
    Args withBool{R(10), ScriptValue::Bool(true), R(1)};
    Call call;
    Invoke(call, "buffer_create", withBool);
    EXPECT_TRUE(Reported(call, "buffer_create: Illegal argument type"));
}

// The type 5 ends the process instead of reporting an error. EXPECT_EXIT runs the call in a child
// process, so the test run itself goes on, and matches the message against what the child wrote to
// stderr.
TEST_F(BufferBuiltinsTest, CreateWithAnUnknownTypeIsFatal) {
    RunFlags.HeadlessNoConsole = true;
    auto call = [] {
        Args args{R(10), R(5), R(1)};
        Call result;
        Invoke(result, "buffer_create", args);
    };
    EXPECT_EXIT(call(), ::testing::ExitedWithCode(1),
                "Unknown buffer type, should be one of buffer_fixed, buffer_grow");
}

TEST_F(BufferBuiltinsTest, WriteChecksTheValueKindAgainstTheType) {
    const int32_t grow = Buffer_Create(4, BUFFER_GROW, 1);
    const int32_t fast = Buffer_Create(4, BUFFER_FAST, 1);
    // `text` picks the value written, "hi" or 5, and `expected` is the builtin's answer. A refusal
    // can come with a message or silently: the fast buffer answers -4 to a signed byte and reports
    // nothing.
    struct Case {
        int32_t buffer, type;
        bool text;
        double expected;
        const char* error;
    } cases[] = {
        {grow, BUFFER_STRING, false, -1, "Wrong qsl type for buffer type"},
        {grow, BUFFER_TEXT, false, -1, ""},  // Write refuses a number for a text
        {grow, BUFFER_STRING, true, 0, ""},
        {grow, BUFFER_TEXT, true, 0, ""},
        {grow, BUFFER_U8, true, -1, "Wrong qsl type for buffer type"},
        {grow, BUFFER_U32, false, 0, ""},
        {fast, BUFFER_S8, false, -4, ""},
        {fast, BUFFER_U8, false, 0, ""},
        {99, BUFFER_U8, false, -1, "Illegal Buffer Index"},
    };
    // The cases share the two buffers, so the writes add up. The accepted ones to `grow` need at
    // least 2 + 2 + 4 = 8 bytes, more than its initial 4, so it also has to grow on the way.
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "buffer " << c.buffer << " type " << c.type << " text " << c.text);
        Args args{R(c.buffer), R(c.type), c.text ? S("hi") : R(5)};
        Call call;
        Invoke(call, "buffer_write", args);
        EXPECT_EQ(call.Real(), c.expected);
        if (c.error[0] == '\0') {
            EXPECT_EQ(call.error, "");
        } else {
            EXPECT_TRUE(Reported(call, c.error)) << call.error;
        }
    }
}

// The blocks run on one buffer and depend on the position left by the one before: 2 after the
// write, still 2 after the peek, 4 after the seek to the end. Keep their order.
TEST_F(BufferBuiltinsTest, ReadPeekSeekTellAndSize) {
    const int32_t b = Buffer_Create(4, BUFFER_FIXED, 1);
    {
        // Stored low byte first, so the buffer holds 02 01 00 00. The peek and the string read
        // below both rely on that order.
        Args args{R(b), R(BUFFER_U16), R(0x0102)};
        Call call;
        Invoke(call, "buffer_write", args);
    }
    {
        Args args{R(b)};
        Call tell, size;
        Invoke(tell, "buffer_tell", args);
        Invoke(size, "buffer_get_size", args);
        EXPECT_EQ(tell.Real(), 2);
        EXPECT_EQ(size.Real(), 4);
    }
    {
        // Peek takes its own offset, 0 here, and so reads the first byte although the position is
        // already 2.
        Args args{R(b), R(0), R(BUFFER_U8)};
        Call call;
        Invoke(call, "buffer_peek", args);
        EXPECT_EQ(call.Real(), 2);
    }
    {
        // Base 2 counts from the end: offset 0 gives position 4, the size of the buffer, and seek
        // answers the new position.
        Args args{R(b), R(2), R(0)};
        Call call;
        Invoke(call, "buffer_seek", args);
        EXPECT_EQ(call.Real(), 4);
    }
    {
        // The position is 4 in a buffer of 4 bytes, so not even one byte is left to read.
        Args args{R(b), R(BUFFER_U8)};
        Call call;
        Invoke(call, "buffer_read", args);
        EXPECT_TRUE(Reported(call, "Attempting to read from outside the buffer, returning 0"));
        EXPECT_EQ(call.Real(), 0);
    }
    {
        Args seek{R(b), R(0), R(0)};
        Call s;
        Invoke(s, "buffer_seek", seek);
        // From position 0 the string ends at the first zero byte, the third of 02 01 00 00, which
        // leaves two characters.
        Args args{R(b), R(BUFFER_STRING)};
        Call call;
        Invoke(call, "buffer_read", args);
        EXPECT_EQ(call.error, "");
        EXPECT_EQ(call.Text(), "\x02\x01");
    }
    {
        // Reading past the end of a fast buffer gives 0 without a message.
        const int32_t fast = Buffer_Create(1, BUFFER_FAST, 1);
        // Offset 1 from the start is already the end of a buffer of one byte.
        Args seek{R(fast), R(0), R(1)};
        Call s;
        Invoke(s, "buffer_seek", seek);
        Args args{R(fast), R(BUFFER_U8)};
        Call call;
        Invoke(call, "buffer_read", args);
        EXPECT_EQ(call.error, "");
        EXPECT_EQ(call.Real(), 0);
        Args peek{R(fast), R(0), R(BUFFER_U16)};
        Call p;
        Invoke(p, "buffer_peek", peek);
        EXPECT_EQ(p.Real(), 0);
    }
    {
        Args args{R(77)};
        Call call;
        Invoke(call, "buffer_tell", args);
        EXPECT_EQ(call.Real(), -1);
        EXPECT_TRUE(Reported(call, "Illegal Buffer Index"));
    }
    {
        // Takes a type and no buffer index.
        Args args{R(BUFFER_F64)};
        Call call;
        Invoke(call, "buffer_sizeof", args);
        EXPECT_EQ(call.Real(), 8);
    }
}

// Unlike buffer_write, poke refuses a string even for the string type. The zero byte afterwards
// shows that the refusal came before anything was stored.
TEST_F(BufferBuiltinsTest, PokeTakesRealsOnly) {
    const int32_t b = Buffer_Create(4, BUFFER_FIXED, 1);
    Args strings{R(b), R(0), R(BUFFER_STRING), S("x")};
    Call refused;
    Invoke(refused, "buffer_poke", strings);
    EXPECT_TRUE(Reported(refused, "Illegal argument type"));
    EXPECT_EQ(Buffer_Data(b)->data[0], 0);
    Args numbers{R(b), R(1), R(BUFFER_U8), R(200)};
    Call poked;
    Invoke(poked, "buffer_poke", numbers);
    EXPECT_EQ(poked.error, "");
    EXPECT_EQ(Buffer_Data(b)->data[1], 200);
}

TEST_F(BufferBuiltinsTest, DeleteRefusesBuffersInUse) {
    {
        Args args{R(40)};
        Call call;
        Invoke(call, "buffer_delete", args);
        EXPECT_EQ(call.error, "");  // a never-used index is ignored quietly
    }
    const int32_t b = Buffer_Create(4, BUFFER_FIXED, 1);
    // Set by hand to act as a user of the buffer. While it is not 0, delete must report an error
    // and leave the buffer in place.
    Buffer_Data(b)->inUseCount = 1;
    {
        Args args{R(b)};
        Call call;
        Invoke(call, "buffer_delete", args);
        EXPECT_TRUE(Reported(call, "Cannot delete buffer, it's in use"));
        EXPECT_NE(Buffer_Data(b), nullptr);
    }
    Buffer_Data(b)->inUseCount = 0;
    {
        Args args{R(b)};
        Call call;
        Invoke(call, "buffer_delete", args);
        EXPECT_EQ(call.error, "");
        EXPECT_EQ(Buffer_Data(b), nullptr);
    }
    // A deleted index names no buffer for every later builtin.
    Args args{R(b), R(BUFFER_U8), R(1)};
    Call call;
    Invoke(call, "buffer_write", args);
    EXPECT_TRUE(Reported(call, "Illegal Buffer Index"));
}

TEST_F(BufferBuiltinsTest, CopyAndFill) {
    const int32_t a = Buffer_Create(4, BUFFER_FIXED, 1);
    const int32_t b = Buffer_Create(4, BUFFER_FIXED, 4);
    std::memcpy(Buffer_Data(a)->data, "wxyz", 4);
    {
        Args args{R(a), R(0), R(4), R(a), R(0)};
        Call call;
        Invoke(call, "buffer_copy", args);
        EXPECT_TRUE(Reported(call, "Source and Destination buffers can't be the same"));
    }
    {
        Args args{R(a), R(0), R(4), R(9), R(0)};
        Call call;
        Invoke(call, "buffer_copy", args);
        EXPECT_TRUE(Reported(call, "Illegal Source Buffer Index"));
    }
    {
        // Source, offset, size, destination, offset: bytes 1 and 2 of "wxyz" go to offset 1,
        // giving 0 x y 0. The destination's alignment of 4 does not move the offset.
        Args args{R(a), R(1), R(2), R(b), R(1)};
        Call call;
        Invoke(call, "buffer_copy", args);
        EXPECT_EQ(call.error, "");
        EXPECT_EQ(std::memcmp(Buffer_Data(b)->data, "\0xy\0", 4), 0);
    }
    {
        // buffer_fill: stride of the alignment with zero gaps.
        const int32_t big = Buffer_Create(8, BUFFER_FIXED, 4);
        // Filled with 9 first, so the zeros expected between the values prove that fill writes the
        // gaps and does not skip them.
        std::memset(Buffer_Data(big)->data, 9, 8);
        Args args{R(big), R(0), R(BUFFER_U8), R(3), R(8)};
        Call call;
        Invoke(call, "buffer_fill", args);
        EXPECT_EQ(std::vector<uint8_t>(Buffer_Data(big)->data, Buffer_Data(big)->data + 8),
                  (std::vector<uint8_t>{3, 0, 0, 0, 3, 0, 0, 0}));
    }
}

// The blocks build on each other: two files are saved, then one loaded buffer is changed step by
// step, so each expected text starts from the one before.
TEST_F(BufferBuiltinsTest, SaveAndLoadThroughTheSaveArea) {
    const int32_t b = Buffer_Create(6, BUFFER_FIXED, 1);
    std::memcpy(Buffer_Data(b)->data, "abcdef", 6);
    {
        Args args{R(b), S("slot1.sav")};
        Call call;
        Invoke(call, "buffer_save", args);
        EXPECT_EQ(call.Real(), 0);
    }
    {
        // Offset 2 and size 3 of "abcdef", so the file holds "cde" for buffer_load_ext below.
        Args args{R(b), S("part.sav"), R(2), R(3)};
        Call call;
        Invoke(call, "buffer_save_ext", args);
    }
    EXPECT_TRUE(fs::exists(root_ / "xdg" / "Builtins" / "slot1.sav"));
    int32_t loaded;
    {
        Args args{S("slot1.sav")};
        Call call;
        Invoke(call, "buffer_load", args);
        EXPECT_EQ(call.error, "");
        loaded = static_cast<int32_t>(call.Real());
        ASSERT_NE(Buffer_Data(loaded), nullptr);
        EXPECT_EQ(Buffer_Data(loaded)->size, 6);
        // The loaded buffer is a grow buffer although a fixed one was saved; the next load needs
        // that to extend it.
        EXPECT_EQ(Buffer_Data(loaded)->type, BUFFER_GROW);
        EXPECT_EQ(std::memcmp(Buffer_Data(loaded)->data, "abcdef", 6), 0);
    }
    {
        // Three bytes at offset 4 end at 7, so the buffer grows from 6 to 7 and "abcd" is followed
        // by "cde".
        Args args{R(loaded), S("part.sav"), R(4)};
        Call call;
        Invoke(call, "buffer_load_ext", args);
        EXPECT_EQ(Buffer_Data(loaded)->size, 7);
        EXPECT_EQ(std::memcmp(Buffer_Data(loaded)->data, "abcdcde", 7), 0);
    }
    {
        // Reads 2 bytes from offset 1 of the file, "bc", and puts them at offset 0. The other five
        // bytes and the size stay.
        Args args{R(loaded), S("slot1.sav"), R(1), R(2), R(0)};
        Call call;
        Invoke(call, "buffer_load_partial", args);
        EXPECT_EQ(std::memcmp(Buffer_Data(loaded)->data, "bccdcde", 7), 0);
    }
    {
        // A missing file leaves no buffer behind.
        const int32_t before = Buffer_AllocIndex();
        Args args{S("nowhere.sav")};
        Call call;
        Invoke(call, "buffer_load", args);
        EXPECT_TRUE(Reported(call, "Cannot load buffer file"));
        EXPECT_EQ(call.Real(), -1);
        EXPECT_EQ(Buffer_Data(before), nullptr);
        // The same index is offered again, so the failed load did not keep it.
        EXPECT_EQ(Buffer_AllocIndex(), before);
    }
}

TEST_F(BufferBuiltinsTest, DigestsAndBase64) {
    const int32_t b = Buffer_Create(3, BUFFER_FIXED, 1);
    std::memcpy(Buffer_Data(b)->data, "abc", 3);
    // The size -1 means up to the end of the buffer: the results below are those of all three
    // bytes "abc".
    Args range{R(b), R(0), R(-1)};
    Call md5, sha1, base64;
    Invoke(md5, "buffer_md5", range);
    Invoke(sha1, "buffer_sha1", range);
    Invoke(base64, "buffer_base64_encode", range);
    EXPECT_EQ(md5.Text(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(sha1.Text(), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(base64.Text(), "YWJj");

    // A missing buffer gives an empty string here, not -1, since the builtin answers text.
    Args bad{R(50), R(0), R(-1)};
    Call missing;
    Invoke(missing, "buffer_md5", bad);
    EXPECT_EQ(missing.Text(), "");
    EXPECT_TRUE(Reported(missing, "Illegal Buffer Index"));

    Args text{S("SGVsbG8=")};
    Call decoded;
    Invoke(decoded, "buffer_base64_decode", text);
    IBuffer* d = Buffer_Data(static_cast<int32_t>(decoded.Real()));
    ASSERT_NE(d, nullptr);
    // The buffer is larger than the 5 decoded bytes; what follows them must be zero.
    EXPECT_EQ(d->size, 10);
    EXPECT_EQ(std::memcmp(d->data, "Hello\0\0\0\0\0", 10), 0);

    // The text decodes to "xy", which goes to offset 1 and exactly fills the 3 bytes, keeping the
    // "a".
    Args ext{R(b), S("eHk="), R(1)};
    Call into;
    Invoke(into, "buffer_base64_decode_ext", ext);
    EXPECT_EQ(std::memcmp(Buffer_Data(b)->data, "axy", 3), 0);
}

TEST_F(BufferBuiltinsTest, GetAddress) {
    const int32_t b = Buffer_Create(3, BUFFER_FIXED, 1);
    Args args{R(b)};
    Call call;
    Invoke(call, "buffer_get_address", args);
    EXPECT_EQ(call.result.Kind(), KIND_PTR);
    // The address is that of the buffer's own bytes, not of a copy.
    EXPECT_EQ(call.result.ptr, Buffer_Data(b)->data);
    Args bad{R(b + 1)};
    Call refused;
    Invoke(refused, "buffer_get_address", bad);
    EXPECT_TRUE(Reported(refused, "buffer_get_address: Illegal Buffer Index"));
    // Even when refused the result is a pointer, a null one, so its kind does not tell success
    // from failure.
    EXPECT_EQ(refused.result.Kind(), KIND_PTR);
    EXPECT_EQ(refused.result.ptr, nullptr);
}

// Four pixels of 4 bytes for a surface of 2 by 2, which is exactly the 16 bytes of the buffer they
// are copied to.
uint32_t g_pixels[4] = {1, 2, 3, 4};
bool SurfaceExists(int32_t id) { return id == 3; }
// Serves as both width and height. It must agree with g_pixels, because SurfaceRead copies the
// whole array whatever the caller has room for.
int32_t SurfaceSide(int32_t) { return 2; }
bool SurfaceRead(int32_t, uint32_t* out) {
    std::memcpy(out, g_pixels, sizeof g_pixels);
    return true;
}

// Since -1 comes back on success too, only the error text and the copied bytes tell the calls
// apart. The same arguments are used before and after the callbacks are set.
TEST_F(BufferBuiltinsTest, SurfaceBuiltinsAlwaysAnswerMinusOne) {
    const int32_t b = Buffer_Create(16, BUFFER_FIXED, 1);
    Args args{R(b), R(3), R(0), R(0), R(0)};
    Call missing;
    Invoke(missing, "buffer_get_surface", args);
    EXPECT_TRUE(Reported(missing, "Error in buffer_get_surface(): surface does not exist"));
    EXPECT_EQ(missing.Real(), -1);

    BufferSurfaceAccess access;
    access.exists = SurfaceExists;
    access.width = SurfaceSide;
    access.height = SurfaceSide;
    access.readPixels = SurfaceRead;
    Buffer_SetSurfaceAccess(access);
    Call copied;
    Invoke(copied, "buffer_get_surface", args);
    EXPECT_EQ(copied.error, "");
    EXPECT_EQ(copied.Real(), -1);
    EXPECT_EQ(std::memcmp(Buffer_Data(b)->data, g_pixels, 16), 0);

    // Two arguments are too few. Surface 3 exists by now, so the message can only be about the
    // count.
    Args few{R(b), R(3)};
    Call count;
    Invoke(count, "buffer_set_surface", few);
    EXPECT_TRUE(Reported(count, "Error in buffer_set_surface(): Illegal argument count"));
}

// A fake vertex buffer 0: three vertices of 4 bytes; 1 is frozen; 2 is empty.
const uint8_t kVertices[12] = {1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3};
// False means that no such vertex buffer exists. Frozen and empty ones are found and described, so
// that the builtins have to refuse them by their fields.
bool FindVertices(int32_t index, BufferVertexSource* out) {
    if (index < 0 || index > 2) return false;
    out->data = kVertices;
    out->vertexCount = index == 2 ? 0 : 3;
    out->stride = 4;
    out->frozen = index == 1;
    return true;
}

TEST_F(BufferBuiltinsTest, VertexBufferBuiltins) {
    BufferVertexAccess access;
    access.find = FindVertices;
    Buffer_SetVertexAccess(access);
    {
        Args args{R(0), R(BUFFER_FIXED), R(1)};
        Call call;
        Invoke(call, "buffer_create_from_vertex_buffer", args);
        IBuffer* b = Buffer_Data(static_cast<int32_t>(call.Real()));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->size, 12);
        EXPECT_EQ(std::memcmp(b->data, kVertices, 12), 0);
    }
    // The order of the arguments differs: the create builtins take vertex buffer, type and
    // alignment, with start and count added for _ext; the copy takes vertex buffer, start, count,
    // destination and offset.
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* error;
    } cases[] = {
        {"buffer_create_from_vertex_buffer",
         {7, 0, 1},
         "buffer_create_from_vertex_buffer: Specified vertex buffer doesn't exist."},
        {"buffer_create_from_vertex_buffer",
         {1, 0, 1},
         "buffer_create_from_vertex_buffer: Can't create buffer from frozen vertex buffer."},
        {"buffer_create_from_vertex_buffer",
         {2, 0, 1},
         "buffer_create_from_vertex_buffer: Can't create buffer from empty vertex buffer."},
        {"buffer_create_from_vertex_buffer", {0, 0, 2000}, "buffer_create_from_vertex_buffer: Illegal alignment size"},
        {"buffer_create_from_vertex_buffer_ext",
         {0, 0, 1, 0, 0},
         "buffer_create_from_vertex_buffer_ext: Specified number of verts invalid."},
        {"buffer_create_from_vertex_buffer_ext",
         {0, 0, 1, 3, 1},
         "buffer_create_from_vertex_buffer_ext: Specified start vertex out of range."},
        {"buffer_create_from_vertex_buffer_ext",
         {1, 0, 1, 0, 1},
         "buffer_create_from_vertex_buffer_ext: Can't create buffer from frozen vertex buffer."},
        {"buffer_copy_from_vertex_buffer",
         {9, 0, 1, 0, 0},
         "buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index"},
        {"buffer_copy_from_vertex_buffer",
         {0, 0, 1, 99, 0},
         "buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index"},
        {"buffer_copy_from_vertex_buffer",
         {0, -1, 1, 0, 0},
         "buffer_copy_from_vertex_buffer: Specified start vertex out of range."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Args args{};
        for (double d : c.args) args.values.push_back(R(d));
        Call call;
        Invoke(call, c.name, args);
        EXPECT_TRUE(Reported(call, c.error)) << call.error;
    }
    {
        // The count is cut to the vertices after the start.
        Args args{R(0), R(BUFFER_GROW), R(1), R(1), R(10)};
        Call call;
        Invoke(call, "buffer_create_from_vertex_buffer_ext", args);
        IBuffer* b = Buffer_Data(static_cast<int32_t>(call.Real()));
        ASSERT_NE(b, nullptr);
        // Starting at vertex 1 only two of three are left, so the count of 10 becomes 2 and the
        // size 2 * 4 = 8.
        EXPECT_EQ(b->size, 8);
        EXPECT_EQ(std::memcmp(b->data, kVertices + 4, 8), 0);
    }
    {
        const int32_t grow = Buffer_Create(1, BUFFER_GROW, 1);
        Args args{R(0), R(2), R(5), R(grow), R(2)};
        Call call;
        Invoke(call, "buffer_copy_from_vertex_buffer", args);
        EXPECT_EQ(call.error, "");
        IBuffer* b = Buffer_Data(grow);
        // Start 2 leaves one vertex of the 5 asked for. Its 4 bytes at offset 2 end at 6, so the
        // buffer grows from 1 to 6.
        EXPECT_EQ(b->size, 6);
        EXPECT_EQ(std::memcmp(b->data + 2, kVertices + 8, 4), 0);
    }
}

}  // namespace buffer_builtins_test
