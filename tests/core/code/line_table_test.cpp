/*
 * Pins how a program position (pc) leads back to source text. LineTable_Find picks the entry that
 * covers a pc; Source_GetLine and Source_GetLineText take such an entry and turn its text position
 * into a line number with a marker name, or into the line itself. The tests build entries by hand,
 * so each step is checked apart from the other. Null arguments have fixed answers: no entry, -1 or
 * a placeholder text.
 */
#include "core/code/line_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/vm/vm_buffer.h"

namespace {

// A line table over entries held by the test.
struct Table {
    std::vector<LineTableEntry> entries;
    // Built from the address of the storage of entries, so entries must be declared first and must
    // not grow afterwards. The lookup test relies on this when it compares element addresses.
    VMBuffer buffer;
    explicit Table(std::vector<LineTableEntry> e)
        : entries(std::move(e)),
          buffer(reinterpret_cast<uint8_t*>(entries.data()),
                 static_cast<int32_t>(entries.size() * sizeof(LineTableEntry))) {}
};

TEST(LineTableFind, AnswersTheLastEntryAtOrBeforeThePosition) {
    Table table({{4, 0}, {12, 7}, {20, 15}});
    struct Case {
        int32_t pc;
        int expectedIndex;  // -1: no entry
    };
    const Case cases[] = {{0, -1}, {3, -1}, {4, 0}, {11, 0}, {12, 1}, {19, 1}, {20, 2}, {100000, 2}};
    for (const Case& c : cases) {
        // An entry covers the pcs from its own up to the next entry's: 19 still belongs to the
        // entry at 12, and 20 starts the next one.
        const LineTableEntry* found = LineTable_Find(&table.buffer, c.pc);
        if (c.expectedIndex < 0) {
            EXPECT_EQ(found, nullptr) << "pc " << c.pc;
        } else {
            EXPECT_EQ(found, &table.entries[static_cast<size_t>(c.expectedIndex)]) << "pc " << c.pc;
        }
    }
}

TEST(LineTableFind, NullAndEmptyTablesFindNothing) {
    EXPECT_EQ(LineTable_Find(nullptr, 0), nullptr);
    VMBuffer empty;
    EXPECT_EQ(LineTable_Find(&empty, 0), nullptr);
    // A length that does not hold a whole entry is read as empty, never past its end.
    LineTableEntry one{0, 0};
    VMBuffer partial(reinterpret_cast<uint8_t*>(&one), 7);
    EXPECT_EQ(LineTable_Find(&partial, 0), nullptr);
}

TEST(SourceGetLine, CountsLinesAndFollowsLineMarkers) {
    struct Case {
        const char* source;
        int32_t position;
        int32_t line;
        const char* name;  // marker name handed out, or null
    };
    const char* const plain = "a = 1;\nb = 2;\nc = 3;";
    const char* const marked = "x = 0;\n#line qsl_Object_obj_ship_Step_0 12\nbar();\nbaz();";
    const Case cases[] = {
        {plain, 0, 1, nullptr},
        {plain, 6, 1, nullptr},  // the line feed ends its own line
        {plain, 7, 2, nullptr},
        {plain, 14, 3, nullptr},
        {plain, 1000, 3, nullptr},  // beyond the text: its last character
        {plain, -1, -1, nullptr},
        {marked, 3, 1, nullptr},
        {marked, 43, 12, "qsl_Object_obj_ship_Step_0"},  // the line right after the marker
        {marked, 50, 13, "qsl_Object_obj_ship_Step_0"},
        {"#line start 5\nq();\nr();", 15, 5, "start"},  // a marker on the first line
        {"#line start 5\nq();\nr();", 20, 6, "start"},
        {"y\n#line huge 99999999999999\nz", 28, INT32_MAX, "huge"},
    };
    for (const Case& c : cases) {
        char* name = nullptr;
        LineTableEntry entry{0, c.position};
        EXPECT_EQ(Source_GetLine(&entry, c.source, &name), c.line) << c.source << " @" << c.position;
        if (c.name == nullptr) {
            EXPECT_EQ(name, nullptr);
        } else {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, c.name);
        }
        // A name handed out belongs to the caller. The cases without a marker get here with null.
        MEM_FREE(name);
    }
    LineTableEntry entry{0, 0};
    EXPECT_EQ(Source_GetLine(nullptr, plain), -1);
    EXPECT_EQ(Source_GetLine(&entry, nullptr), -1);
}

TEST(SourceGetLineText, AnswersTheWholeLineOfThePosition) {
    struct Case {
        const char* source;
        int32_t position;
        const char* text;
    };
    // In the accented cases a byte count would go wrong: character 5 is the y of xyz, while byte 5
    // is the line feed that ends the first line.
    const Case cases[] = {
        {"first\nsecond\r\nthird", 0, "first"},
        {"first\nsecond\r\nthird", 8, "second"},
        {"first\nsecond\r\nthird", 15, "third"},
        {"first\nsecond\r\nthird", 5000, "third"},  // beyond the text: the last line
        {"one\ntwo\n", 5000, "two"},                // a closing line feed is not a line
        {"\xC3\xA9t\xC3\xA9\nxyz", 5, "xyz"},       // positions count characters
        {"\xC3\xA9t\xC3\xA9\nxyz", 2, "\xC3\xA9t\xC3\xA9"},
        {"", 3, ""},
    };
    for (const Case& c : cases) {
        LineTableEntry entry{0, c.position};
        EXPECT_STREQ(Source_GetLineText(&entry, c.source), c.text) << c.source << " @" << c.position;
    }
    LineTableEntry entry{0, 0};
    EXPECT_STREQ(Source_GetLineText(nullptr, "x"), "<unknown source line>");
    EXPECT_STREQ(Source_GetLineText(&entry, nullptr), "<unknown source line>");
}

TEST(SourceGetLineText, CutsLongLinesAtACharacterBoundary) {
    // The single a puts each two-byte character at an odd offset, so a prefix of whole characters
    // has an odd length; a cut at 256 bytes would split one.
    std::string line = "a";
    for (int i = 0; i < 200; ++i) line += "\xC3\xA9";  // 401 bytes
    LineTableEntry entry{0, 0};
    const char* text = Source_GetLineText(&entry, line.c_str());
    EXPECT_EQ(std::strlen(text), 255u);  // 'a' and 127 two-byte characters
    EXPECT_EQ(std::string(text), line.substr(0, 255));
}

}  // namespace
