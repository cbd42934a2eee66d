// The ini_* builtins over the save area and the game folder.
#include "data/file/ini_builtins.h"

#include "data/file/ini_file.h"
#include "support/file_test_support.h"

namespace ini_builtins_test {

using namespace filetest;

// Drives the ini_* builtins through one current INI held in memory: an open loads it, reads and
// writes work on it, and a close answers its whole text. The text goes to the save area only if
// something was changed and the INI came from a file name. Some calls go through the script
// builtins and others straight to the Ini_* functions; both act on the same current INI. New
// sections and keys go to the front of their lists, so each load and write reverses their order.
class IniBuiltinsTest : public FileTest {};

constexpr const char* kFiveLines = "[a]\r\nx=1\r\ny = 'two' ;c\r\n[b]\r\nz=3\r\n";
// The text after one load and write: sections and keys are reversed, each value stands in double
// quotes, and the blanks around "=" and the comment ";c" are gone.
constexpr const char* kWrittenBack = "[b]\r\nz=\"3\"\r\n[a]\r\ny=\"two\"\r\nx=\"1\"\r\n";

TEST_F(IniBuiltinsTest, TheFiveLineExampleReadsAndWritesBackByteForByte) {
    WriteFile(game_ / "five.ini", kFiveLines);
    Call("ini_open", {"five.ini"});
    EXPECT_EQ(Call("ini_read_string", {"a", "y", ""}).Text(), "two");
    EXPECT_EQ(Call("ini_read_real", {"a", "x", 0}).Real(), 1);
    EXPECT_EQ(Call("ini_read_real", {"b", "z", 0}).Real(), 3);
    // Nothing changed: closing writes no file.
    EXPECT_EQ(Call("ini_close").Text(), kWrittenBack);
    EXPECT_FALSE(fs::exists(save_ / "five.ini"));

    // A change writes the whole text to the save area, never to the game folder.
    Call("ini_open", {"five.ini"});
    // The value is already 3, yet writing it counts as a change and makes the close write the
    // file. The key is updated in place, so the text stays the same as without the write.
    Call("ini_write_string", {"b", "z", "3"});
    EXPECT_EQ(Call("ini_close").Text(), kWrittenBack);
    EXPECT_EQ(ReadFile(save_ / "five.ini"), kWrittenBack);
    EXPECT_EQ(ReadFile(game_ / "five.ini"), kFiveLines);

    // Reading the written file again gives the original order back, byte for byte.
    Call("ini_open", {"five.ini"});
    // The saved copy lists b before a, so loading it reverses the order once more.
    Call("ini_write_string", {"a", "x", "1"});
    EXPECT_EQ(Call("ini_close").Text(), "[a]\r\nx=\"1\"\r\ny=\"two\"\r\n[b]\r\nz=\"3\"\r\n");
    EXPECT_EQ(Errors(), "");
}

TEST_F(IniBuiltinsTest, DefaultsAndNumbers) {
    Call("ini_open_from_string", {"[s]\r\nn=12abc\r\nq=\"a;b\"\r\nneg= -2.5e1x\r\n"});
    // A default that is a number is answered as text: a fraction with two decimals, a whole number
    // with none.
    EXPECT_EQ(Call("ini_read_string", {"s", "missing", 2.5}).Text(), "2.50");
    EXPECT_EQ(Call("ini_read_string", {"s", "missing", 5}).Text(), "5");
    EXPECT_EQ(Call("ini_read_string", {"s", "missing", "text"}).Text(), "text");
    // The longest leading number counts and the rest is ignored: "12abc" gives 12 and "-2.5e1x"
    // gives -25.
    EXPECT_EQ(Call("ini_read_real", {"s", "n", 0}).Real(), 12);
    EXPECT_EQ(Call("ini_read_real", {"s", "neg", 0}).Real(), -25);
    // The key exists but holds no number, so the answer is 0. The default 7 is only for a missing
    // key, as the next line shows.
    EXPECT_EQ(Call("ini_read_real", {"s", "q", 7}).Real(), 0);
    EXPECT_EQ(Call("ini_read_real", {"s", "missing", 7}).Real(), 7);
    EXPECT_EQ(Call("ini_read_string", {"s", "q", ""}).Text(), "a;b");
    EXPECT_EQ(Call("ini_key_exists", {"s", "n"}).Real(), 1);
    EXPECT_EQ(Call("ini_key_exists", {"s", "N"}).Real(), 0);
    EXPECT_EQ(Call("ini_section_exists", {"s"}).Real(), 1);
    // Reals are stored with six decimals, so 1/3 loses precision on the way through the INI.
    Call("ini_write_real", {"s", "r", 1.0 / 3});
    EXPECT_EQ(Call("ini_read_string", {"s", "r", ""}).Text(), "0.333333");
    Call("ini_key_delete", {"s", "n"});
    EXPECT_EQ(Call("ini_key_exists", {"s", "n"}).Real(), 0);
    Call("ini_section_delete", {"s"});
    EXPECT_EQ(Call("ini_section_exists", {"s"}).Real(), 0);
    // An INI made from a text is never written, but close still answers its text.
    Call("ini_write_string", {"t", "k", "v"});
    EXPECT_EQ(Call("ini_close").Text(), "[t]\r\nk=\"v\"\r\n");
    // The save area may not have been created at all, and fs::is_empty fails on a missing path, so
    // existence is asked first.
    EXPECT_TRUE(!fs::exists(save_) || fs::is_empty(save_));
    EXPECT_EQ(Errors(), "");
}

TEST_F(IniBuiltinsTest, WithoutAnOpenIniTheBuiltinsReport) {
    struct Case {
        const char* builtin;
        int argc;
        const char* message;
    } cases[] = {
        {"ini_read_string", 3, "Trying to read from undefined INI file"},
        {"ini_read_real", 3, "Trying to read from undefined INI file"},
        {"ini_write_string", 3, "Trying to read from undefined INI file"},
        {"ini_write_real", 3, "Trying to read from undefined INI file"},
        {"ini_key_exists", 2, "Trying to read from undefined INI file"},
        {"ini_section_exists", 1, "Trying to read from undefined INI file"},
        {"ini_key_delete", 2, "Trying to change undefined INI file"},
        {"ini_section_delete", 1, "Trying to change undefined INI file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        const bool text = std::string(c.builtin) == "ini_write_string";
        // Only ini_write_string gets text as its third argument. The others with three get 4,
        // which ini_read_real takes as its default and must hand back even though no INI is open.
        Value result = c.argc == 3   ? (text ? Call(c.builtin, {"s", "k", "v"}) : Call(c.builtin, {"s", "k", 4}))
                       : c.argc == 2 ? Call(c.builtin, {"s", "k"})
                                     : Call(c.builtin, {"s"});
        EXPECT_NE(Errors().find(c.message), std::string::npos);
        if (std::string(c.builtin) == "ini_read_real")
            EXPECT_EQ(result.Real(), 4);
        else
            EXPECT_TRUE(result.IsUndefined());
    }
    // Unlike the builtins above, closing with nothing open reports no error and answers a real
    // string; the kind is checked so that an undefined value can't pass for an empty one.
    Value closed = Call("ini_close");
    EXPECT_EQ(closed.v.Kind(), KIND_STRING);
    EXPECT_EQ(closed.Text(), "");
    EXPECT_EQ(Errors(), "");
}

TEST_F(IniBuiltinsTest, TheFlushCommandWritesAtOnce) {
    Call("ini_open", {"flush.ini"});
    Call("ini_write_string", {"k", "v", "1"});
    EXPECT_FALSE(fs::exists(save_ / "flush.ini"));
    // Another key in this section is swallowed: it neither flushes nor is stored.
    Call("ini_write_string", {"SYSTEM_COMMAND", "OTHER", "NOW"});
    EXPECT_FALSE(fs::exists(save_ / "flush.ini"));
    Call("ini_write_string", {"SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW"});
    EXPECT_EQ(ReadFile(save_ / "flush.ini"), "[k]\r\nv=\"1\"\r\n");
    EXPECT_EQ(Call("ini_section_exists", {"SYSTEM_COMMAND"}).Real(), 0);
    Call("ini_close");
}

TEST_F(IniBuiltinsTest, TheSaveAreaCopyIsReadBeforeTheGameFolder) {
    WriteFile(game_ / "both.ini", "[s]\nk=game\n");
    // The save area's copy starts with a byte-order mark, which has to be skipped for its first
    // section to be found.
    WriteFile(save_ / "both.ini", "\xEF\xBB\xBF[s]\nk=save\n");
    Ini_Open("both.ini");
    EXPECT_EQ(Call("ini_read_string", {"s", "k", ""}).Text(), "save");
    Ini_WriteReal("s", "n", 2);
    EXPECT_EQ(Ini_ReadReal("s", "n", 0), 2);
    Ini_Open("other.ini");  // closes both.ini, writing it
    // The new key n stands before k because keys are added at the front.
    EXPECT_EQ(ReadFile(save_ / "both.ini"), "[s]\r\nn=\"2.000000\"\r\nk=\"save\"\r\n");
    Ini_Open(nullptr);  // changes nothing
    // Stops the test here if no INI is current, since the next line dereferences it.
    ASSERT_NE(Ini_Current(), nullptr);
    EXPECT_STREQ(Ini_Current()->FileName(), "other.ini");
    Call("ini_close");
    EXPECT_FALSE(fs::exists(save_ / "other.ini"));  // opened, never written into
}

}  // namespace ini_builtins_test
