// The highscore table: ordering of added scores, "hiscore.dat" written and read
// back byte for byte, damaged files, and the builtin rows.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/save_area.h"
#include "draw/highscore/highscore.h"
#include "support/builtin_call.h"
#include "support/temp_save_area.h"

namespace highscore_test {

using Bytes = std::vector<uint8_t>;
using Table = std::vector<std::pair<std::string, int32_t>>;

Table Entries() {
    Table t;
    for (int32_t p = 1; p <= HIGHSCORE_ENTRIES; ++p) {
        const char* name = Highscore_Name(p);
        t.emplace_back(name != nullptr ? name : "(none)", Highscore_Value(p));
    }
    return t;
}

Table Cleared(const std::string& name = "<nobody>") { return Table(HIGHSCORE_ENTRIES, {name, 0}); }

Bytes Written() {
    int32_t size = 0;
    uint8_t* data = Highscore_WriteData(&size);
    Bytes bytes(data, data + size);
    MEM_FREE(data);
    return bytes;
}

void U32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A file of the format: the header with `length` (or the true length) and entries.
Bytes File(const Table& entries, int64_t length = -1) {
    Bytes b = {'H', 'I', 'S', 'C'};
    U32(b, 0);
    for (const auto& [name, score] : entries) {
        U32(b, static_cast<uint32_t>(name.size()));
        b.insert(b.end(), name.begin(), name.end());
        while ((b.size() - 8) % 4 != 0) b.push_back(0xF0);
        U32(b, static_cast<uint32_t>(score));
    }
    const uint32_t stored = length >= 0 ? static_cast<uint32_t>(length) : static_cast<uint32_t>(b.size());
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(stored >> (8 * i));
    return b;
}

// The first `n` bytes of a file, its length field saying n.
Bytes Cut(const Bytes& file, size_t n) {
    Bytes b(file.begin(), file.begin() + static_cast<long>(n));
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(n >> (8 * i));
    return b;
}

class Highscores : public ::testing::Test {
protected:
    void SetUp() override {
        Call("highscore_set_strings", Values{S("Top Ten Players"), S("<nobody>"), S("press <Escape> to close")});
        Highscore_Init();
        Highscore_ReadData(nullptr, 0);  // the changed flag cleared
    }
};

TEST_F(Highscores, ScoresGoInOrderBelowEqualOnes) {
    for (int s : {100, 300, 200}) Call("highscore_add", Values{S("p" + std::to_string(s)), R(s)});
    Table want = {{"p300", 300}, {"p200", 200}, {"p100", 100}};
    want.resize(HIGHSCORE_ENTRIES, {"<nobody>", 0});
    EXPECT_EQ(Entries(), want);
    EXPECT_TRUE(Highscore_Changed());

    Call("highscore_add", Values{S("second"), R(200)});
    EXPECT_EQ(Entries()[2], std::make_pair(std::string("second"), 200));
    EXPECT_EQ(Entries()[1], std::make_pair(std::string("p200"), 200));

    // No lower score: nothing changes.
    const Table before = Entries();
    Call("highscore_add", Values{S("zero"), R(0)});
    Call("highscore_add", Values{S("minus"), R(-5)});
    EXPECT_EQ(Entries(), before);

    // Eleven better scores push the old ones out, the tenth last.
    for (int s = 1000; s < 1010; ++s) Call("highscore_add", Values{S("n"), R(s)});
    EXPECT_EQ(Entries().back(), std::make_pair(std::string("n"), 1000));
    Call("highscore_add", Values{S("top"), R(5000)});
    EXPECT_EQ(Entries().front(), std::make_pair(std::string("top"), 5000));
    EXPECT_EQ(Entries().back(), std::make_pair(std::string("n"), 1001));
}

TEST_F(Highscores, ReadsByPositionAndIgnoresOthers) {
    Call("highscore_add", Values{S("ann"), R(7)});
    EXPECT_EQ(Call("highscore_value", Values{R(1)}).Real(), 7.0);
    EXPECT_EQ(Call("highscore_name", Values{R(1)}).Text(), "ann");
    EXPECT_EQ(Call("highscore_name", Values{R(2)}).Text(), "<nobody>");
    for (double p : {0.0, 11.0, -1.0, 1e9}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(Call("highscore_value", Values{R(p)}).Real(), 0.0);
        EXPECT_EQ(Call("highscore_name", Values{R(p)}).Text(), "");
    }
    Highscore_SetEntry(0, "x", 1);
    Highscore_SetEntry(11, "x", 1);
    EXPECT_EQ(Entries()[0], std::make_pair(std::string("ann"), 7));

    // The clear takes the default name set last; the changed flag stays.
    Call("highscore_set_strings", Values{S("t"), S("none"), S("c")});
    Call("highscore_clear", Values{});
    EXPECT_EQ(Entries(), Cleared("none"));
    EXPECT_TRUE(Highscore_Changed());
}

TEST_F(Highscores, TheFileLayout) {
    // A cleared table: 8 + 10 x (4 + 8 + 4) bytes, the length field saying so.
    Bytes cleared = Written();
    EXPECT_EQ(cleared.size(), 168u);
    EXPECT_EQ(cleared, File(Cleared()));

    // A 5-byte name pads with three 0xF0; an empty name is length 0 with its score.
    Call("highscore_add", Values{S("abcde"), R(0x01020304)});
    Call("highscore_add", Values{S(""), R(9)});
    const Bytes bytes = Written();
    const Bytes entry = {5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e', 0xF0, 0xF0, 0xF0, 4, 3, 2, 1};
    ASSERT_GE(bytes.size(), 8 + entry.size());
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 8 + 16), entry);
    const Bytes nameless = {0, 0, 0, 0, 9, 0, 0, 0};
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 32), nameless);

    // Read back: the nameless entry has no name and keeps its score.
    Highscore_Clear();
    Highscore_ReadData(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_FALSE(Highscore_Changed());
    EXPECT_EQ(Entries()[0], std::make_pair(std::string("abcde"), 0x01020304));
    EXPECT_EQ(Entries()[1], std::make_pair(std::string("(none)"), 9));
    EXPECT_EQ(Written(), bytes);

    // A name past the limit is cut at a character, so the reader takes it back.
    std::string longName(HIGHSCORE_NAME_MAX - 1, 'x');
    longName += "\xC3\xA9\xC3\xA9";
    Call("highscore_add", Values{S(longName), R(1 << 30)});
    const Bytes withLong = Written();
    Highscore_Clear();
    Highscore_ReadData(withLong.data(), static_cast<int32_t>(withLong.size()));
    EXPECT_EQ(Entries()[0].first, std::string(HIGHSCORE_NAME_MAX - 1, 'x'));
    EXPECT_EQ(Entries()[1].first, "abcde");
}

TEST_F(Highscores, DamagedFilesChangeOnlyWhatFits) {
    Table good = {{"a", 5}, {"bb", 4}, {"ccc", 3}};
    good.resize(HIGHSCORE_ENTRIES, {"d", 1});
    const Bytes file = File(good);
    // Cutting the file after the second entry keeps the defaults from the third on.
    const size_t afterSecond = 8 + (4 + 4 + 4) + (4 + 4 + 4);
    Table firstTwo = Cleared();
    firstTwo[0] = good[0];
    firstTwo[1] = good[1];

    struct Case {
        const char* what;
        Bytes bytes;
        Table want;
    };
    Bytes longLength = File(good, static_cast<int64_t>(file.size()) + 1);
    Bytes badTag = file;
    badTag[0] = 'h';
    const Bytes cut = Cut(file, afterSecond + 6);  // a third name length and 2 bytes
    const Bytes cutScore = Cut(file, afterSecond + 10);
    Bytes hugeName = File({{"a", 5}, {"bb", 4}});
    U32(hugeName, 200);  // a third name of 200 bytes, with 10 there
    hugeName.insert(hugeName.end(), 10, 'x');
    Bytes tooLongName = File({{"a", 5}, {"bb", 4}, {std::string(257, 'n'), 3}});
    Bytes negative = File({{"a", 5}, {"bb", 4}});
    U32(negative, 0xFFFFFFFFu);
    const Case cases[] = {
        {"whole", file, good},
        {"a longer length field", longLength, Cleared()},
        {"a foreign tag", badTag, Cleared()},
        {"only the header's start", Bytes(file.begin(), file.begin() + 6), Cleared()},
        {"a shorter length field", File(good, 8), good},
        {"a name cut short", cut, firstTwo},
        {"a score cut short", cutScore, firstTwo},
        {"a name longer than the file", hugeName, firstTwo},
        {"a name longer than the limit", tooLongName, firstTwo},
        {"a negative name length", negative, firstTwo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Highscore_Clear();
        Highscore_ReadData(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(Entries(), c.want);
    }
}

TEST_F(Highscores, SavedOnlyWhenChanged) {
    TempSaveArea area("highscore test");
    ASSERT_FALSE(area.Root().empty());
    const std::filesystem::path file = area.Save() / HIGHSCORE_FILE;

    Call("highscore_add", Values{S("kept"), R(42)});
    Highscore_Save();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(Highscore_Changed());

    // A run that only clears keeps the old file.
    Highscore_Init();
    Highscore_Load();
    EXPECT_EQ(Entries()[0], std::make_pair(std::string("kept"), 42));
    Call("highscore_clear", Values{});
    Highscore_Save();
    Highscore_Init();
    Highscore_Load();
    EXPECT_EQ(Entries()[0], std::make_pair(std::string("kept"), 42));
}

TEST(HighscoreRows, TheTableInItsOrder) {
    const std::vector<std::pair<std::string, int>> want = {
        {"highscore_show", 1},        {"highscore_set_background", 1}, {"highscore_set_border", 1},
        {"highscore_set_font", 3},    {"highscore_set_strings", 3},    {"highscore_set_colors", 3},
        {"highscore_show_ext", 7},    {"highscore_clear", 0},          {"highscore_add", 2},
        {"highscore_add_current", 0}, {"highscore_value", 1},          {"highscore_name", 1},
    };
    std::vector<std::pair<std::string, int>> rows;
    for (int32_t i = 0; i < kHighscoreFunctionCount; ++i) {
        rows.emplace_back(kHighscoreFunctions[i].name, kHighscoreFunctions[i].argumentCount);
    }
    EXPECT_EQ(rows, want);
}

}  // namespace highscore_test
