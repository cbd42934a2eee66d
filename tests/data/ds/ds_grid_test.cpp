/*
 * Drives CDS_Grid through its public calls and checks cells, sizes, result values and logged
 * messages. Cells are mostly filled through SetReal and SetText, then read back singly with Cell,
 * by column with Column, or as a whole-grid snapshot with Text, which lets a test assert that
 * nothing changed. Queries write into a Val the caller passes in, and some leave it untouched when
 * the region is empty, so several tests rely on what that Val held before. Within a test the steps
 * build on each other: later expectations depend on the cells earlier calls left behind.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/console.h"
#include "data/ds/ds_grid.h"
#include "ds_test_support.h"

namespace ds_grid_test {

using GridTest = DsTest;

// Write hands over a buffer the caller must release, so the text is copied into the string before
// MEM_FREE.
std::string Text(const CDS_Grid& g) {
    char* text = g.Write();
    std::string out = text;
    MEM_FREE(text);
    return out;
}

// Lives outside the tests because the console sink is a lambda without captures. It keeps its text
// between tests, so a user clears it first.
std::string g_console;

void SetReal(CDS_Grid& g, int32_t x, int32_t y, double d) {
    const ScriptValue v = ScriptValue::Real(d);
    g.SetCell(x, y, &v);
}

// The Val ends with this call while tests read the text later, so the cell must hold the string on
// its own.
void SetText(CDS_Grid& g, int32_t x, int32_t y, const char* text) {
    const Val v(text);
    g.SetCell(x, y, v.get());
}

// Column y of every row as text, for sorts: reals as numbers, strings quoted.
std::string Column(const CDS_Grid& g, int32_t x) {
    std::string out;
    for (int32_t y = 0; y < g.Height(); ++y) {
        const ScriptValue* c = g.Cell(x, y);
        if (!out.empty()) out += ",";
        // The cast drops fractions (3.7 would print as 3), so only whole numbers belong in columns
        // compared this way.
        out += c->kind == KIND_STRING ? "'" + TextOf(c) + "'" : std::to_string(static_cast<int>(c->real));
    }
    return out;
}

TEST_F(GridTest, NewGridsAndResize) {
    CDS_Grid g(3, 2);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            EXPECT_EQ(g.Cell(x, y)->kind, KIND_REAL);
            EXPECT_EQ(g.Cell(x, y)->real, 0.0);
        }
    }
    SetReal(g, 0, 0, 1);
    SetText(g, 1, 0, "b");
    SetReal(g, 2, 0, 3);
    SetReal(g, 2, 1, 9);
    // Cells keep their coordinates: column 3 is new and reads 0, while row 1, with the 9 in it, is
    // dropped.
    ASSERT_TRUE(g.Resize(4, 1));
    EXPECT_EQ(g.Width(), 4);
    EXPECT_EQ(g.Height(), 1);
    EXPECT_EQ(g.Cell(0, 0)->real, 1.0);
    EXPECT_EQ(TextOf(g.Cell(1, 0)), "b");
    EXPECT_EQ(g.Cell(2, 0)->real, 3.0);
    EXPECT_EQ(g.Cell(3, 0)->real, 0.0);
    EXPECT_EQ(g.GetCell(0, 1), nullptr);
    EXPECT_EQ(g.GetCell(-1, 0), nullptr);
}

TEST_F(GridTest, RefusedSizes) {
    DsErrorCapture errors;
    CDS_Grid bad(-3, 4);
    EXPECT_THAT(errors.Take(), testing::HasSubstr("Grid size -3 x 4 is not possible"));
    EXPECT_EQ(bad.Width(), 0);
    EXPECT_EQ(bad.Height(), 0);
    CDS_Grid g(2, 2);
    SetReal(g, 1, 1, 5);
    // The product is 10000000000, which wrapped to 32 bits would be the plausible 1410065408, so
    // the limit has to be checked on the full product.
    EXPECT_FALSE(g.SetSize(100000, 100000));
    EXPECT_THAT(errors.Take(), testing::HasSubstr("Grid size 100000 x 100000 is not possible"));
    EXPECT_FALSE(g.Resize(2, -1));
    EXPECT_THAT(errors.Take(), testing::HasSubstr("Grid size 2 x -1 is not possible"));
    EXPECT_EQ(g.Width(), 2);
    EXPECT_EQ(g.Cell(1, 1)->real, 5.0);
    // Empty grids are allowed.
    EXPECT_TRUE(g.SetSize(0, 5));
    // Take also empties the capture, so this shows that SetSize(0, 5) itself raised nothing.
    EXPECT_EQ(errors.Take(), "");
    EXPECT_EQ(g.GetCell(0, 0), nullptr);
    const ScriptValue one = ScriptValue::Real(1);
    g.RegionOp(GRID_OP_SET, 0, 0, 10, 10, &one);
    g.Clear(&one);
    Val sum;
    g.GetSum(0, 0, 10, 10, sum.get());
    EXPECT_EQ(sum.v.real, 0.0);
    // Sort and Shuffle have no result to check here; returning normally without any cells is the
    // test.
    g.Sort(0, true);
    g.Shuffle();
}

TEST_F(GridTest, CellOperations) {
    CDS_Grid g(2, 1);
    SetText(g, 0, 0, "a");
    const Val b("b");
    const Val five(5.0);
    const Val two(2.0);
    // The first argument is only the grid number quoted in messages, as the out-of-bounds test
    // below shows with 4.
    g.CellOp(0, GRID_OP_ADD, 0, 0, b.get());
    EXPECT_EQ(TextOf(g.Cell(0, 0)), "ab");
    g.CellOp(0, GRID_OP_MULTIPLY, 0, 0, two.get());
    EXPECT_EQ(TextOf(g.Cell(0, 0)), "ab");  // a string is not multiplied
    g.CellOp(0, GRID_OP_ADD, 0, 0, five.get());
    EXPECT_EQ(g.Cell(0, 0)->real, 5.0);  // a real added to a string replaces it
    // 5 + 5 gives 10, and the multiplication then makes it 20.
    g.CellOp(0, GRID_OP_ADD, 0, 0, five.get());
    g.CellOp(0, GRID_OP_MULTIPLY, 0, 0, two.get());
    EXPECT_EQ(g.Cell(0, 0)->real, 20.0);
    g.CellOp(0, 7, 0, 0, two.get());  // unknown operation
    EXPECT_EQ(g.Cell(0, 0)->real, 20.0);
    // Long texts join whole.
    const std::string long1(800, 'x');
    const std::string long2(800, 'y');
    SetText(g, 1, 0, long1.c_str());
    const Val tail(long2.c_str());
    g.CellOp(0, GRID_OP_ADD, 1, 0, tail.get());
    EXPECT_EQ(TextOf(g.Cell(1, 0)), long1 + long2);
    // A cell added to itself.
    g.CellOp(0, GRID_OP_ADD, 1, 0, g.Cell(1, 0));
    EXPECT_EQ(TextOf(g.Cell(1, 0)).size(), 3200u);
}

TEST_F(GridTest, CellOperationOutsideLogsAndChangesNothing) {
    CDS_Grid g(2, 2);
    const Val one(1.0);
    g_console.clear();
    Console_SetDebuggerSink([](const char* text) { g_console += text; });
    g.CellOp(4, GRID_OP_SET, -1, 0, one.get());
    // The sink is removed before the checks so that later output no longer lands in g_console.
    Console_SetDebuggerSink(nullptr);
    const std::string out = g_console;
    EXPECT_NE(out.find("Grid 4, index out of bounds writing [-1,0] - size is [2,2]"), std::string::npos) << out;
    EXPECT_EQ(Text(g), Text(CDS_Grid(2, 2)));
}

TEST_F(GridTest, SumsMeansAndExtremes) {
    CDS_Grid g(3, 1);
    SetReal(g, 0, 0, 1);
    SetText(g, 1, 0, "x");
    SetReal(g, 2, 0, 2);
    Val r;
    g.GetSum(0, 0, 2, 0, r.get());
    EXPECT_EQ(r.v.real, 3.0);
    // The string counts neither in the sum nor in the divisor: 3 / 2 is 1.5, where dividing by all
    // three cells would give 1.
    g.GetMean(2, 0, 0, 0, r.get());  // corners in either order
    EXPECT_EQ(r.v.real, 1.5);
    g.GetMean(1, 0, 1, 0, r.get());  // only a string
    EXPECT_EQ(r.v.real, 0.0);

    CDS_Grid m(3, 1);
    SetText(m, 0, 0, "b");
    SetReal(m, 1, 0, 7);
    SetText(m, 2, 0, "c");
    m.GetMax(0, 0, 2, 0, r.get());
    EXPECT_EQ(TextOf(r.get()), "c");  // the first cell is a string: reals are skipped
    m.GetMin(0, 0, 2, 0, r.get());
    EXPECT_EQ(TextOf(r.get()), "b");
    // The region now starts at the real 7, so this time the string "c" is skipped.
    m.GetMax(1, 0, 2, 0, r.get());
    EXPECT_EQ(r.v.real, 7.0);
    // Gives r a value no search here could produce, so that "unchanged" can be told from a fresh
    // result.
    const Val keep("keep");
    ScriptValue_Copy(r.get(), keep.get());
    m.GetMax(5, 5, 6, 6, r.get());  // empty region: unchanged
    EXPECT_EQ(TextOf(r.get()), "keep");
}

TEST_F(GridTest, SearchesWalkColumnByColumn) {
    CDS_Grid g(3, 4);
    const Val v(6.0);
    g.SetCell(2, 0, v.get());
    g.SetCell(1, 3, v.get());
    Val r;
    // Column 1 is walked to its end before column 2, so (1,3) is found before (2,0). A row-by-row
    // walk would answer 2 and 0.
    g.ValueX(0, 0, 2, 3, v.get(), r.get());
    EXPECT_EQ(r.v.real, 1.0);
    g.ValueY(0, 0, 2, 3, v.get(), r.get());
    EXPECT_EQ(r.v.real, 3.0);
    g.ValueExists(0, 0, 2, 3, v.get(), r.get());
    EXPECT_EQ(r.v.real, 1.0);
    const Val missing(7.0);
    g.ValueExists(0, 0, 2, 3, missing.get(), r.get());
    EXPECT_EQ(r.v.real, 0.0);
    g.ValueX(0, 0, 2, 3, missing.get(), r.get());
    EXPECT_EQ(r.v.real, -1.0);
    // Within the ds precision.
    const Val close(6.000000001);
    // A radius of 0.5 covers just (2,0), and a difference of 0.000000001 still counts as equal.
    g.ValueDiskX(2, 0, 0.5, close.get(), r.get());
    EXPECT_EQ(r.v.real, 2.0);
}

TEST_F(GridTest, Disks) {
    CDS_Grid g(5, 5);
    const Val one(1.0);
    g.DiskOp(GRID_OP_SET, 2, 2, 1, one.get());
    // The centre and its four neighbours.
    Val r;
    g.GetSum(0, 0, 4, 4, r.get());
    EXPECT_EQ(r.v.real, 5.0);
    EXPECT_EQ(g.Cell(2, 1)->real, 1.0);
    EXPECT_EQ(g.Cell(1, 1)->real, 0.0);
    g.GetDiskSum(2, 2, 1.5, r.get());  // diagonals at distance 1.414 count
    EXPECT_EQ(r.v.real, 5.0);
    // Radius 1.5 covers the 3 by 3 block, nine cells of which five hold 1.
    g.GetDiskMean(2, 2, 1.5, r.get());
    EXPECT_EQ(r.v.real, 5.0 / 9.0);
    // Each of the 25 cells gains 1, so the sum goes from 5 to 30.
    g.DiskOp(GRID_OP_ADD, 0, 0, 100, one.get());  // clipped to the grid
    g.GetSum(0, 0, 4, 4, r.get());
    EXPECT_EQ(r.v.real, 30.0);
    g.GetDiskMax(-10, -10, 1, r.get());  // entirely outside: unchanged
    EXPECT_EQ(r.v.real, 30.0);
    g.DiskOp(GRID_OP_SET, 2, 2, std::nan(""), one.get());  // NaN covers nothing
    // The centre is 1 + 1 = 2 by now; had the NaN disk written its 1, this minimum would be 1.
    g.GetDiskMin(2, 2, 0, r.get());
    EXPECT_EQ(r.v.real, 2.0);
    g.ValueDiskExists(2, 2, 0, one.get(), r.get());
    EXPECT_EQ(r.v.real, 0.0);
    // Inside the grid the disk holds (3,4), (4,3) and (4,4), all 1. Walking by rows would meet
    // (4,3) first and answer 3.
    g.ValueDiskY(4, 4, 1, one.get(), r.get());  // (3, 4) comes first
    EXPECT_EQ(r.v.real, 4.0);
    const Val seven(7.0);
    g.ValueDiskY(4, 4, 1, seven.get(), r.get());
    EXPECT_EQ(r.v.real, -1.0);
}

TEST_F(GridTest, GridRegionOperations) {
    // Columns 0 to 2 of a row shifted one column right within the grid.
    CDS_Grid g(4, 1);
    for (int i = 0; i < 4; ++i) SetReal(g, i, 0, i + 1);
    // Source and target overlap. Copying in place from left to right would read cells already
    // overwritten and give 1111.
    g.GridRegionOp(GRID_OP_SET, &g, 0, 0, 2, 0, 1, 0);
    EXPECT_EQ(Column(g, 0) + Column(g, 1) + Column(g, 2) + Column(g, 3), "1123");
    // ... and left.
    for (int i = 0; i < 4; ++i) SetReal(g, i, 0, i + 1);
    // The opposite overlap: copying in place from right to left would give 4444, so no single
    // fixed direction serves both cases.
    g.GridRegionOp(GRID_OP_SET, &g, 1, 0, 3, 0, 0, 0);
    EXPECT_EQ(Column(g, 0) + Column(g, 1) + Column(g, 2) + Column(g, 3), "2344");
    // Onto itself at the same place: unchanged.
    SetText(g, 2, 0, "s");
    const std::string before = Text(g);
    g.GridRegionOp(GRID_OP_SET, &g, 0, 0, 3, 0, 0, 0);
    EXPECT_EQ(Text(g), before);

    // A one-cell source placed anywhere changes exactly that cell.
    CDS_Grid source(1, 1);
    SetReal(source, 0, 0, 9);
    for (int32_t x = 0; x < 3; ++x) {
        for (int32_t y = 0; y < 3; ++y) {
            CDS_Grid d(3, 3);
            d.GridRegionOp(GRID_OP_SET, &source, 0, 0, 0, 0, x, y);
            Val sum;
            d.GetSum(0, 0, 2, 2, sum.get());
            EXPECT_EQ(sum.v.real, 9.0);
            EXPECT_EQ(d.Cell(x, y)->real, 9.0);
        }
    }
    // Negative placement cuts the source; the far side is clipped.
    CDS_Grid big(3, 3);
    // Each cell spells its own coordinates, so 21 can only have come from (2,1).
    for (int32_t x = 0; x < 3; ++x)
        for (int32_t y = 0; y < 3; ++y) SetReal(big, x, y, 10 * x + y);
    CDS_Grid d(2, 2);
    // Row 0 and column 0 of the source fall outside, so (1,1) lands on (0,0) and (2,2) on (1,1).
    d.GridRegionOp(GRID_OP_SET, &big, 0, 0, 2, 2, -1, -1);
    EXPECT_EQ(d.Cell(0, 0)->real, 11.0);
    EXPECT_EQ(d.Cell(1, 1)->real, 22.0);
    d.GridRegionOp(GRID_OP_ADD, &big, 0, 0, 2, 2, 1, 1);
    EXPECT_EQ(d.Cell(1, 1)->real, 22.0);  // + cell (0,0) of big, which is 0
    EXPECT_EQ(d.Cell(0, 0)->real, 11.0);
    d.GridRegionOp(GRID_OP_MULTIPLY, &big, 2, 2, 2, 2, 0, 0);
    EXPECT_EQ(d.Cell(0, 0)->real, 11.0 * 22.0);
    d.GridRegionOp(GRID_OP_SET, &big, 0, 0, 2, 2, 5, 5);  // entirely outside
    EXPECT_EQ(d.Cell(1, 1)->real, 22.0);
}

TEST_F(GridTest, SortOrdersRows) {
    CDS_Grid g(2, 3);
    SetReal(g, 0, 0, 3);
    SetText(g, 0, 1, "a");
    SetReal(g, 0, 2, 1);
    SetReal(g, 1, 0, 30);
    SetReal(g, 1, 1, 100);
    SetReal(g, 1, 2, 10);
    // Strings sort before reals when ascending and after them when descending.
    g.Sort(0, true);
    EXPECT_EQ(Column(g, 0), "'a',1,3");
    EXPECT_EQ(Column(g, 1), "100,10,30");  // whole rows move
    g.Sort(0, false);
    EXPECT_EQ(Column(g, 0), "3,1,'a'");
    g.Sort(1, true);
    EXPECT_EQ(Column(g, 1), "10,30,100");
    const std::string before = Text(g);
    g.Sort(2, true);  // no such column
    g.Sort(-1, true);
    EXPECT_EQ(Text(g), before);

    // Equal cells keep their rows in order, both ways; strings byte-wise.
    CDS_Grid s(2, 5);
    const char* texts[] = {"b", "a", "b", "B", "a"};
    for (int32_t y = 0; y < 5; ++y) {
        SetText(s, 0, y, texts[y]);
        // Column 1 records the starting row, which makes the order of equal texts visible.
        SetReal(s, 1, y, y);
    }
    // "B" has a lower byte than "a", so row 3 leads, then the "a" rows 1 and 4, then the "b" rows
    // 0 and 2.
    s.Sort(0, true);
    EXPECT_EQ(Column(s, 1), "3,1,4,0,2");
    // Not the ascending order reversed, which would be 2,0,4,1,3: ties still keep their earlier
    // order.
    s.Sort(0, false);
    EXPECT_EQ(Column(s, 1), "0,2,1,4,3");
}

TEST_F(GridTest, ShuffleKeepsTheCells) {
    // A fixed seed makes the shuffle repeatable, since the check that something moved depends on
    // the order drawn.
    Random_Seed(5);
    CDS_Grid g(4, 3);
    // Each cell holds its own running number, so 6 starts at (2,1).
    for (int32_t i = 0; i < 12; ++i) SetReal(g, i % 4, i / 4, i);
    g.Shuffle();
    std::vector<int> seen(12, 0);
    int moved = 0;
    for (int32_t i = 0; i < 12; ++i) {
        const int v = static_cast<int>(g.Cell(i % 4, i / 4)->real);
        ++seen[v];
        moved += v != i ? 1 : 0;
    }
    EXPECT_EQ(seen, std::vector<int>(12, 1));
    EXPECT_GT(moved, 0);
}

TEST_F(GridTest, CopyAndClear) {
    CDS_Grid a(2, 2);
    SetText(a, 1, 1, "t");
    CDS_Grid b(5, 1);
    // The copy takes over the size as well: b goes from 5 x 1 to 2 x 2, so row 1 exists below.
    b.Copy(&a);
    EXPECT_EQ(Text(b), Text(a));
    b.Copy(&b);
    b.Copy(nullptr);
    EXPECT_EQ(Text(b), Text(a));
    const Val v("all");
    b.Clear(v.get());
    EXPECT_EQ(TextOf(b.Cell(0, 1)), "all");
    // The fill value lies in a cell that is itself overwritten, so it must survive until the last
    // cell is set.
    b.Clear(b.Cell(0, 0));  // a cell of the grid itself
    EXPECT_EQ(TextOf(b.Cell(1, 0)), "all");
}

}  // namespace ds_grid_test
