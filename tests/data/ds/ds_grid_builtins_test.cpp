// The ds_grid builtins at script level: cell access and its bounds text, sizes,
// regions, disks and searches, and the fast accessors of release mode.
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "ds_builtin_test_support.h"

namespace ds_grid_builtins_test {

using namespace dstest;

// Adds grid helpers to the shared fixture. Tests may switch the accessor set with
// DS_InitGridAccessors, which stays in force after the test that called it, so the teardown here
// matters to the tests that follow.
class DsGridBuiltins : public DsBuiltinsTest {
protected:
    // Binds the checked accessors again before the shared teardown. GoogleTest runs this after a
    // fatal assertion too, so a test that stops halfway in release mode does not pass that mode
    // on.
    void TearDown() override {
        DS_InitGridAccessors(true);
        DsBuiltinsTest::TearDown();
    }
    // A grid of w x h cells, cell (x, y) holding x + 10 * y.
    V Numbered(int32_t w, int32_t h) {
        // With a width of at most 10 each value belongs to one cell: 12 can only be (2, 1). The
        // caller has to destroy the grid.
        V grid = Call("ds_grid_create", {w, h});
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) Call("ds_grid_set", {grid, x, y, x + 10 * y});
        return grid;
    }
    // Goes through ds_grid_get, so it uses whichever accessors are bound at the time;
    // FastAccessorsStayInsideTheGrid depends on that. It suits numeric cells only.
    double Cell(const V& grid, int32_t x, int32_t y) { return Call("ds_grid_get", {grid, x, y}).Real(); }
};

// A size no grid can have is the bad-size error and answers -1: no grid is made.
TEST_F(DsGridBuiltins, ASizeNoGridCanHaveAnswersMinusOneAndMakesNoGrid) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Negative sizes, not-a-number and infinities stand next to a pair whose sides are fine but
    // whose product, 10,000,000,000 cells, does not fit 32 bits.
    const std::vector<std::pair<V, V>> sizes = {{-1, 4}, {3, -2}, {100000, 100000}, {nan, 2}, {2, inf}, {-inf, 1}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w.Real()) + " x " + std::to_string(h.Real()));
        EXPECT_EQ(Call("ds_grid_create", {w, h}).Real(), -1.0);
        EXPECT_NE(Messages().find("is not possible"), std::string::npos);
    }
    EXPECT_EQ(LiveCount(DS.Grids), 0);
}

TEST_F(DsGridBuiltins, CellAccessInsideAndOutside) {
    const V grid = Call("ds_grid_create", {10, 5});
    // Asserted because the expected texts below spell out "Grid 0".
    ASSERT_EQ(grid.Real(), 0.0);
    Call("ds_grid_set", {grid, 9, 4, "corner"});
    EXPECT_EQ(Call("ds_grid_get", {grid, 9, 4}).Text(), "corner");
    EXPECT_EQ(Cell(grid, 0, 0), 0.0);  // a fresh cell is real 0
    EXPECT_EQ(Messages(), "");

    struct Case {
        const char* builtin;
        int32_t x, y;
        const char* text;
    } cases[] = {
        {"ds_grid_set", 10, 0, "Grid 0, index out of bounds writing [10,0] - size is [10,5]\n"},
        {"ds_grid_get", 0, 5, "Grid 0, index out of bounds reading [0,5] - size is [10,5]\n"},
        {"ds_grid_set_pre", -1, 0, "Grid 0, index out of bounds writing [-1,0] - size is [10,5]\n"},
        {"ds_grid_set_post", 0, -1, "Grid 0, index out of bounds writing [0,-1] - size is [10,5]\n"},
        {"ds_grid_get", 2147483647, 0, "Grid 0, index out of bounds reading [2147483647,0] - size is [10,5]\n"},
    };
    // The text form serves as a snapshot of the whole grid. Comparing it again after the loop
    // shows that none of the refused writes landed in some other cell.
    const std::string before = Call("ds_grid_write", {grid}).Text();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        // ds_grid_get takes no value, so it is called with three arguments and the writers with a
        // fourth, the 9.
        const V r = std::string(c.builtin) == "ds_grid_get" ? Call(c.builtin, {grid, c.x, c.y})
                                                            : Call(c.builtin, {grid, c.x, c.y, 9});
        // This holds for ds_grid_set_pre and ds_grid_set_post too: a refused write gives neither
        // the new value nor an old one.
        EXPECT_TRUE(r.IsUndefined());
        EXPECT_EQ(Messages(), c.text);  // the text only: no runtime error
    }
    EXPECT_EQ(Call("ds_grid_write", {grid}).Text(), before);

    // set_post answers the old value, set_pre the new one.
    Call("ds_grid_set", {grid, 1, 1, 4});
    EXPECT_EQ(Call("ds_grid_set_post", {grid, 1, 1, 9}).Real(), 4.0);
    EXPECT_EQ(Cell(grid, 1, 1), 9.0);
    EXPECT_EQ(Call("ds_grid_set_pre", {grid, 1, 1, 5}).Real(), 5.0);
    EXPECT_EQ(Cell(grid, 1, 1), 5.0);
    EXPECT_EQ(Messages(), "");
    Call("ds_grid_destroy", {grid});
}

TEST_F(DsGridBuiltins, SizesCopiesAndResizes) {
    const V grid = Numbered(3, 2);
    EXPECT_EQ(Call("ds_grid_width", {grid}).Real(), 3.0);
    EXPECT_EQ(Call("ds_grid_height", {grid}).Real(), 2.0);
    // From 3 x 2 to 4 x 1: cells keep their values by coordinate, so (2, 0) is still 2, the new
    // column starts as real 0 and row 1 is gone.
    Call("ds_grid_resize", {grid, 4, 1});
    EXPECT_EQ(Cell(grid, 2, 0), 2.0);
    EXPECT_EQ(Cell(grid, 3, 0), 0.0);
    const V copy = Call("ds_grid_create", {1, 1});
    // The target takes the size of the source: it was 1 x 1 and has a cell (3, 0) afterwards.
    Call("ds_grid_copy", {copy, grid});
    Call("ds_grid_copy", {copy, copy});
    EXPECT_EQ(Call("ds_grid_write", {copy}).Text(), Call("ds_grid_write", {grid}).Text());
    Call("ds_grid_clear", {copy, "x"});
    EXPECT_EQ(Call("ds_grid_get", {copy, 3, 0}).Text(), "x");
    EXPECT_EQ(Messages(), "");

    // A size of 0 or less is fatal on a live grid; a dead grid is only the index error.
    Call("ds_grid_resize", {grid, 0, 5});
    EXPECT_NE(Messages().find("Error: Can not resize a grid with a dimension of <=0"), std::string::npos);
    EXPECT_EQ(Call("ds_grid_width", {grid}).Real(), 4.0);
    Call("ds_grid_destroy", {copy});
    // The index is checked before the size, so the same bad size gives only the index error here.
    Call("ds_grid_resize", {copy, 0, 5});
    const std::string messages = Messages();
    EXPECT_NE(messages.find(DS_ERROR_NO_INDEX), std::string::npos);
    EXPECT_EQ(messages.find("Can not resize"), std::string::npos);
    // A destroyed grid has width 0, with the index error.
    EXPECT_EQ(Call("ds_grid_width", {copy}).Real(), 0.0);
    EXPECT_TRUE(TookIndexError());
    Call("ds_grid_destroy", {grid});
}

TEST_F(DsGridBuiltins, RegionsDisksAndSearches) {
    const V grid = Numbered(4, 3);  // rows 0..3, 10..13, 20..23
    // Cell (x, y) holds x + 10 * y, so each result can be worked out by hand. The disk at (1, 1)
    // with radius 1 covers 11, 1, 10, 12 and 21, sum 55 and mean 55 / 5 = 11. From (0, 0), radius
    // 1.5 reaches (1, 1) at distance 1.41, while 0.5 covers the centre alone, so the search for 11
    // gives -1.
    struct Query {
        const char* builtin;
        std::vector<V> args;  // after the grid index
        V expected;
    } queries[] = {
        {"ds_grid_get_sum", {0, 0, 1, 1}, 22},  // 0 + 1 + 10 + 11
        {"ds_grid_get_sum", {1, 1, 0, 0}, 22},  // corners in either order
        {"ds_grid_get_max", {0, 0, 3, 2}, 23},
        {"ds_grid_get_min", {1, 1, 3, 2}, 11},
        {"ds_grid_get_mean", {0, 0, 1, 0}, 0.5},
        {"ds_grid_get_sum", {-5, -5, 0, 0}, 0},   // clipped to cell (0, 0)
        {"ds_grid_get_max", {5, 5, 9, 9}, V()},   // nothing inside: nothing written
        {"ds_grid_get_disk_sum", {1, 1, 1}, 55},  // 11 and its four neighbours
        {"ds_grid_get_disk_max", {1, 1, 1}, 21},
        {"ds_grid_get_disk_min", {1, 1, 1}, 1},
        {"ds_grid_get_disk_mean", {1, 1, 1}, 11},
        {"ds_grid_value_exists", {0, 0, 3, 2, 12}, 1},
        {"ds_grid_value_exists", {0, 0, 1, 2, 12}, 0},
        {"ds_grid_value_x", {0, 0, 3, 2, 12}, 2},
        {"ds_grid_value_y", {0, 0, 3, 2, 12}, 1},
        {"ds_grid_value_y", {0, 0, 3, 2, 99}, -1},
        {"ds_grid_value_disk_exists", {0, 0, 1.5, 11}, 1},
        {"ds_grid_value_disk_x", {0, 0, 1.5, 11}, 1},
        {"ds_grid_value_disk_y", {0, 0, 0.5, 11}, -1},
    };
    for (const Query& q : queries) {
        SCOPED_TRACE(q.builtin);
        std::vector<V> args{grid};
        args.insert(args.end(), q.args.begin(), q.args.end());
        const V r = Call(q.builtin, args);
        EXPECT_EQ(r.v.kind, q.expected.v.kind);
        if (!q.expected.IsUndefined()) {
            EXPECT_DOUBLE_EQ(r.Real(), q.expected.Real());
        }
    }

    // Writers: cells, regions, disks and grid regions with set, add and multiply.
    Call("ds_grid_add", {grid, 0, 0, 5});
    Call("ds_grid_multiply", {grid, 1, 0, 3});
    EXPECT_EQ(Cell(grid, 0, 0), 5.0);
    EXPECT_EQ(Cell(grid, 1, 0), 3.0);
    Call("ds_grid_add", {grid, 4, 0, 1});
    EXPECT_EQ(Messages(), "Grid 0, index out of bounds writing [4,0] - size is [4,3]\n");
    // The three regions overlap on purpose. Cell (3, 1) is set to 1 and then raised to 2; cell (3,
    // 2) lies outside the first region and keeps its 23 until the add.
    Call("ds_grid_set_region", {grid, 2, 0, 3, 1, 1});
    Call("ds_grid_add_region", {grid, 3, 1, 3, 2, 1});
    Call("ds_grid_multiply_region", {grid, 3, 2, 3, 2, 2});
    EXPECT_EQ(Cell(grid, 2, 0), 1.0);
    EXPECT_EQ(Cell(grid, 3, 1), 2.0);
    EXPECT_EQ(Cell(grid, 3, 2), 48.0);  // (23 + 1) * 2
    // Radius 0.5 touches only the centre cell: 7, then 7 + 1 = 8, then 8 * 2 = 16. Its neighbour
    // (1, 2) still holds 21.
    Call("ds_grid_set_disk", {grid, 0, 2, 0.5, 7});
    Call("ds_grid_add_disk", {grid, 0, 2, 0.5, 1});
    Call("ds_grid_multiply_disk", {grid, 0, 2, 0.5, 2});
    EXPECT_EQ(Cell(grid, 0, 2), 16.0);
    EXPECT_EQ(Cell(grid, 1, 2), 21.0);

    const V other = Numbered(2, 2);
    // The four numbers after the source give the region in it, the last two the target cell for
    // its first corner. Source cell (1, 1), an 11, therefore lands on (2 + 1, 1 + 1) = (3, 2).
    Call("ds_grid_set_grid_region", {grid, other, 0, 0, 1, 1, 2, 1});
    EXPECT_EQ(Cell(grid, 3, 2), 11.0);
    Call("ds_grid_add_grid_region", {grid, other, 1, 1, 1, 1, 0, 0});
    EXPECT_EQ(Cell(grid, 0, 0), 16.0);  // 5 + 11
    // The region is the single source cell (0, 1), which holds 10, so 16 becomes 160.
    Call("ds_grid_multiply_grid_region", {grid, other, 0, 1, 0, 1, 0, 0});
    EXPECT_EQ(Cell(grid, 0, 0), 160.0);
    Call("ds_grid_set_grid_region", {grid, 99, 0, 0, 1, 1, 0, 0});
    EXPECT_TRUE(TookIndexError());
    EXPECT_EQ(Cell(grid, 0, 0), 160.0);
    EXPECT_EQ(Messages(), "");
    Call("ds_grid_destroy", {other});
    Call("ds_grid_destroy", {grid});
}

TEST_F(DsGridBuiltins, SortShuffleAndTextForm) {
    const V grid = Call("ds_grid_create", {2, 3});
    const double keys[] = {2, 3, 1};
    // Column 0 gets the sort keys and column 1 the original row number, which shows later whether
    // a row moved as a whole: key 1 started in row 2.
    for (int32_t y = 0; y < 3; ++y) {
        Call("ds_grid_set", {grid, 0, y, keys[y]});
        Call("ds_grid_set", {grid, 1, y, y});
    }
    Call("ds_grid_sort", {grid, 0, 1});
    EXPECT_EQ(Cell(grid, 0, 0), 1.0);
    EXPECT_EQ(Cell(grid, 1, 0), 2.0);    // whole rows move
    Call("ds_grid_sort", {grid, 0, 0});  // a false flag: descending
    EXPECT_EQ(Cell(grid, 0, 0), 3.0);
    Call("ds_grid_shuffle", {grid});
    // The order after a shuffle is random but the sum is not: the keys give 2 + 3 + 1 = 6 and the
    // row numbers 0 + 1 + 2 = 3.
    EXPECT_DOUBLE_EQ(Call("ds_grid_get_sum", {grid, 0, 0, 1, 2}).Real(), 9.0);

    const V text = Call("ds_grid_write", {grid});
    // 601 is 0x259, lowest byte first. A list's text starts with 301 instead, and the grid refuses
    // it below.
    EXPECT_EQ(text.Text().substr(0, 8), "59020000");  // 601
    const V copy = Call("ds_grid_create", {1, 1});
    Call("ds_grid_read", {copy, text});
    EXPECT_EQ(Call("ds_grid_write", {copy}).Text(), text.Text());
    Call("ds_grid_read", {copy, ObjectArg()});
    Call("ds_grid_read", {copy, "2D010000"});  // a list's text
    EXPECT_EQ(Call("ds_grid_write", {copy}).Text(), text.Text());
    EXPECT_EQ(Messages(), "");
    Call("ds_grid_destroy", {copy});
    Call("ds_grid_destroy", {grid});
}

// Release mode binds the fast accessors: inside the grid they give what the
// checked ones give; outside it, or on a dead grid, they change nothing, read
// nothing and say nothing.
TEST_F(DsGridBuiltins, FastAccessorsStayInsideTheGrid) {
    const V grid = Numbered(4, 3);
    std::vector<double> checked;
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) checked.push_back(Cell(grid, x, y));

    // From here on the same builtin names reach the fast accessors, so Cell reads through them
    // without any change.
    DS_InitGridAccessors(false);
    std::vector<double> fast;
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 4; ++x) fast.push_back(Cell(grid, x, y));
    EXPECT_EQ(fast, checked);
    Call("ds_grid_set", {grid, 1, 2, "fast"});
    EXPECT_EQ(Call("ds_grid_get", {grid, 1, 2}).Text(), "fast");

    const std::string before = Call("ds_grid_write", {grid}).Text();
    const V dead = Call("ds_grid_create", {1, 1});
    Call("ds_grid_destroy", {dead});
    // x and y have to be checked separately. Going by the offset x + y * width alone, (-4, 1) and
    // (5, -1) would pass as cells 0 and 1 of the block. The huge and not-a-number coordinates test
    // the conversion, and the last three rows a freed index and two outside the table.
    struct Case {
        V index;
        V x, y;
    } outside[] = {
        {grid, 4, 0},
        {grid, 0, 3},
        {grid, -1, 0},
        {grid, 0, -1},
        {grid, 3, 3},
        {grid, -4, 1},  // -4 + 1 * 4 = 0
        {grid, 5, -1},  // 5 - 4 = 1: a cell inside the block
        {grid, 2147483647, 2147483647},
        {grid, std::nan(""), 1e300},
        {dead, 0, 0},
        {-1, 0, 0},
        {1000, 0, 0},
    };
    for (const Case& c : outside) {
        SCOPED_TRACE(c.index.Real());
        Call("ds_grid_set", {c.index, c.x, c.y, "written"});
        EXPECT_TRUE(Call("ds_grid_get", {c.index, c.x, c.y}).IsUndefined());
    }
    // The text "written" appears in no cell, so every write above was dropped.
    EXPECT_EQ(Call("ds_grid_write", {grid}).Text(), before);
    EXPECT_EQ(Messages(), "");

    // Back to the checked forms.
    DS_InitGridAccessors(true);
    // The same kind of read that was silent a moment ago reports again, so the switch works in
    // both directions within one run.
    Call("ds_grid_get", {grid, 4, 0});
    EXPECT_EQ(Messages(), "Grid 0, index out of bounds reading [4,0] - size is [4,3]\n");
    Call("ds_grid_destroy", {grid});
}

}  // namespace ds_grid_builtins_test
