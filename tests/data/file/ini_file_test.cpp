// CIniFile: parsing, lookups, changes and the text written back.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "data/file/ini_file.h"
#include "support/file_test_support.h"

namespace ini_file_test {

std::string Written(CIniFile& ini) {
    char* text = ini.Write();
    std::string result = text;
    MEM_FREE(text);
    return result;
}

// The sections as "name:key=value,key=value;..." in list order.
std::string Layout(const CIniFile& ini) {
    std::string out;
    for (const CIniFile::Section* s = ini.Sections(); s; s = s->next) {
        out += s->name;
        out += ":";
        for (const CIniFile::Key* k = s->keys; k; k = k->next) {
            out += k->name;
            out += "=";
            out += k->value;
            if (k->next) out += ",";
        }
        out += ";";
    }
    return out;
}

TEST(IniFile, ParsesNewestFirstAndWritesBackInTextOrder) {
    CIniFile ini(nullptr, false);
    ASSERT_TRUE(ini.ParseText("[a]\r\nx=1\r\ny = 'two' ;c\r\n[b]\r\nz=3\r\n"));
    EXPECT_EQ(Layout(ini), "b:z=3;a:y=two,x=1;");
    EXPECT_EQ(Written(ini), "[b]\r\nz=\"3\"\r\n[a]\r\ny=\"two\"\r\nx=\"1\"\r\n");
    EXPECT_EQ(ini.TextSize(), static_cast<int32_t>(Written(ini).size()));

    // Parsing the written text again gives the original order back.
    CIniFile again(nullptr, false);
    again.ParseText(Written(ini).c_str());
    EXPECT_EQ(Layout(again), "a:x=1,y=two;b:z=3;");
}

TEST(IniFile, KeysAndValuesFollowTheParsingRules) {
    struct Case {
        const char* text;
        const char* layout;
    };
    const Case cases[] = {
        {"[s]\nk=\nj=2\n", "s:j=2;"},                 // '=' then the line end: dropped
        {"[s]\nk=  v  ;note\n", "s:k=v;"},            // comment and blanks cut
        {"[s]\nk=\"a;b\"\n", "s:k=a;b;"},             // a quoted ';' stays
        {"[s]\nk=\"v  \" trailing ; c\n", "s:k=v;"},  // blanks before the closing quote dropped
        {"k=0\n[s]\nk=1\n", "s:k=1;"},                // keys before the first section ignored
        {"[s]\njunk\nk=1\n", "s:junk\nk=1;"},         // a line without '=' joins the next key
        {"\xEF\xBB\xBF[s]\nk=1\n", "s:k=1;"},         // byte-order mark
        {"[s]\n; comment\nk=1\n", "s:k=1;"},          // comment line ended by LF alone
        {"[s]\r\n# c\r\nk=1\r\n", "s:k=1;"},
        {"[s]\nk='it\"s'\n", "s:k=it\"s;"},
        {"[s]\nk=\"open\nj=2\n", "s:j=2,k=open;"},  // an open quote ends at the line end
        {"[s]\nk=1\n[broken\nj=2\n", "s:k=1;"},     // a header without ']' ends the parse
        {"no sections at all", ""},
        {"", ""},
        {"[s]\nk\t=\tv\t\n", "s:k=v;"},
        {"[s]\nk=1\n[s]\nk=2\n", "s:k=2;s:k=1;"},  // duplicates kept
    };
    for (const Case& c : cases) {
        CIniFile ini(nullptr, false);
        ini.ParseText(c.text);
        EXPECT_EQ(Layout(ini), c.layout) << "text: " << c.text;
    }
}

TEST(IniFile, LookupsAnswerTheFirstMatchOrTheDefault) {
    CIniFile ini(nullptr, false);
    ini.ParseText("[s]\nn=42abc\nneg=-7\nblank=\"\"\nbig=99999999999\n[t]\nn=1\n");
    EXPECT_EQ(ini.ReadInt("s", "n", 5), 42);
    EXPECT_EQ(ini.ReadInt("s", "neg", 5), -7);
    EXPECT_EQ(ini.ReadInt("s", "missing", 5), 5);
    EXPECT_EQ(ini.ReadInt("s", "big", 5), INT32_MAX);
    EXPECT_EQ(ini.ReadInt("S", "n", 5), 5);  // case-sensitive
    EXPECT_STREQ(ini.ReadString("s", "blank", "d"), "");
    EXPECT_STREQ(ini.ReadString("u", "n", "d"), "d");
    EXPECT_NE(ini.FindSection("t"), nullptr);
    EXPECT_EQ(ini.FindKey(nullptr, "n"), nullptr);
}

TEST(IniFile, ChangesMarkTheFileChanged) {
    CIniFile ini(nullptr, false);
    ini.ParseText("[a]\nx=1\n");
    EXPECT_FALSE(ini.Changed());
    EXPECT_TRUE(ini.WriteKey("a", "x", "2"));
    EXPECT_TRUE(ini.WriteKey("new", "k", nullptr));
    EXPECT_FALSE(ini.WriteKey(nullptr, "k", "v"));
    EXPECT_EQ(Layout(ini), "new:k=;a:x=2;");
    EXPECT_TRUE(ini.DeleteKey("a", "x"));
    EXPECT_FALSE(ini.DeleteKey("a", "x"));
    EXPECT_TRUE(ini.DeleteSection("new"));
    EXPECT_FALSE(ini.DeleteSection("new"));
    EXPECT_EQ(Layout(ini), "a:;");
    EXPECT_TRUE(ini.WriteKey("SYSTEM_COMMAND", "anything", "x"));
    EXPECT_EQ(ini.FindSection("SYSTEM_COMMAND"), nullptr);
}

// A name given to two sections: the later one in the text is found, and once it is
// deleted the earlier one; among many sections each is found by its name.
TEST(IniFile, RepeatedAndManySectionsAreFoundByName) {
    CIniFile ini(nullptr, false);
    ini.ParseText("[a]\nk=1\n[b]\nk=b\n[a]\nk=2\n");
    EXPECT_STREQ(ini.ReadString("a", "k", "none"), "2");
    EXPECT_TRUE(ini.DeleteSection("a"));
    EXPECT_STREQ(ini.ReadString("a", "k", "none"), "1");
    EXPECT_TRUE(ini.DeleteSection("a"));
    EXPECT_STREQ(ini.ReadString("a", "k", "none"), "none");
    EXPECT_STREQ(ini.ReadString("b", "k", "none"), "b");
    EXPECT_TRUE(ini.WriteKey("a", "k", "3"));
    EXPECT_STREQ(ini.ReadString("a", "k", "none"), "3");

    std::string text;
    for (int i = 0; i < 5000; ++i) text += "[S" + std::to_string(i) + "]\nv=" + std::to_string(i) + "\n";
    CIniFile many(nullptr, false);
    many.ParseText(text.c_str());
    for (int i = 0; i < 5000; i += 499) EXPECT_EQ(many.ReadInt(("S" + std::to_string(i)).c_str(), "v", -1), i) << i;
    EXPECT_EQ(many.FindSection("S5000"), nullptr);
}

// Named INI files are read from the save area when the file is there, else from
// the game folder, and written to the save area.
using IniFileOnDisk = filetest::FileTest;

TEST_F(IniFileOnDisk, FileIsReadAndWrittenOnlyWhenChanged) {
    filetest::WriteFile(game_ / "opts.ini", "[game]\nlevel=3\n");
    {
        CIniFile ini("opts.ini", true);
        EXPECT_EQ(ini.ReadInt("game", "level", 0), 3);
        MEM_FREE(ini.Write());  // unchanged: nothing is written
        EXPECT_FALSE(std::filesystem::exists(save_ / "opts.ini"));
        ini.WriteKey("game", "level", "4");
        ini.WriteKey("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW");
        EXPECT_FALSE(ini.Changed());
    }
    EXPECT_EQ(filetest::ReadFile(game_ / "opts.ini"), "[game]\nlevel=3\n");  // the game's copy stays
    EXPECT_EQ(filetest::ReadFile(save_ / "opts.ini"), "[game]\r\nlevel=\"4\"\r\n");
    CIniFile again("opts.ini", false);
    EXPECT_EQ(again.ReadInt("game", "level", 0), 4);

    CIniFile missing("none.ini", false);
    EXPECT_EQ(missing.Sections(), nullptr);
}

}  // namespace ini_file_test
