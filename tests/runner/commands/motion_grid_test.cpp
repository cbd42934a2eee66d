// Motion planning grids: cells and rectangles, the breadth-first route written
// into a path (with and without diagonal moves), refused sizes, instances laid on
// the grid (by their box or precisely by their mask) and the copy into a ds_grid.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/memory_manager.h"
#include "core/static_tables.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_grid.h"
#include "draw/sprite/sprite.h"
#include "runner/commands/motion_builtins.h"
#include "runner/commands/motion_grid.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/path.h"
#include "support/error_capture.h"

namespace {

using Cell = std::pair<int32_t, int32_t>;
using Point = std::pair<float, float>;

// Runs the grid tests against one fresh path and an empty grid table. TearDown frees grids and
// paths, so ids start again from 0 in the next test, and several tests rely on that. Tests build a
// grid, change its cells or compute a route, then compare the whole grid with a list of forbidden
// cells; routes are read back through Points.
class MotionGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        Path_Reset();
        path_ = Path_Get(Path_AddNew());
    }
    void TearDown() override {
        MPGrid_FreeAll();
        Path_FreeAll();
    }

    // Returns the points in order and checks on the way that each has speed 100, which holds for
    // computed routes and for the placeholder point of a failed one.
    static std::vector<Point> Points(const CPath* path) {
        std::vector<Point> points;
        for (int32_t i = 0; i < path->GetPointCount(); ++i) {
            const PathPoint p = path->GetPoint(i);
            points.emplace_back(p.x, p.y);
            EXPECT_EQ(p.speed, 100.0f);
        }
        return points;
    }
    // Every cell reads 0 or -1, and -1 exactly where `forbidden` says.
    static void ExpectOnlyForbidden(const CGrid* grid, const std::vector<Cell>& forbidden) {
        // The scan covers the whole grid, so a mark left behind by a search shows up as a value
        // other than 0 or -1.
        for (int32_t h = 0; h < grid->HCells(); ++h) {
            for (int32_t v = 0; v < grid->VCells(); ++v) {
                bool expected = false;
                for (const Cell& c : forbidden) expected = expected || (c.first == h && c.second == v);
                EXPECT_EQ(grid->GetCell(h, v), expected ? -1 : 0) << "cell " << h << "," << v;
            }
        }
    }

    // Owned by the path table and released by Path_FreeAll.
    CPath* path_ = nullptr;
};

// Cells of 10 x 10 from (0, 0): cell (h, v) has its centre at (10h + 5, 10v + 5).
TEST_F(MotionGridTest, RoutesRunStartCellCentresGoal) {
    // A route holds the start point itself, the centres of the cells between, and the goal point
    // itself; the centres of the start and goal cells are left out. Four moves from (2, 3) to (27,
    // 28) therefore give five points.
    struct Case {
        const char* what;
        int32_t h, v;
        std::vector<Cell> forbidden;
        Point start, goal;
        bool diagonal;
        std::vector<Point> expected;  // empty: no route
    };
    // Where several shortest routes exist, the table fixes which one is taken: the first case goes
    // down column 0, so the equally long way through (15, 5) and (25, 5) would fail. The start at
    // x = -1 must be refused although -1 / 10 truncates to column 0, so checking the cell index
    // alone is not enough. The goal at y = 30 falls in row 3, one past the last.
    const Case cases[] = {
        {"3x3 round the forbidden centre",
         3,
         3,
         {{1, 1}},
         {2, 3},
         {27, 28},
         false,
         {{2, 3}, {5, 15}, {5, 25}, {15, 25}, {27, 28}}},
        // Each diagonal past the centre has a forbidden orthogonal cell: still 4 moves.
        {"3x3 with diagonals still round the centre",
         3,
         3,
         {{1, 1}},
         {2, 3},
         {27, 28},
         true,
         {{2, 3}, {5, 15}, {5, 25}, {15, 25}, {27, 28}}},
        {"5x5 corner to corner with diagonals",
         5,
         5,
         {},
         {1, 1},
         {48, 47},
         true,
         {{1, 1}, {15, 15}, {25, 25}, {35, 35}, {48, 47}}},
        {"5x5 corner to corner without diagonals",
         5,
         5,
         {},
         {0, 0},
         {49, 49},
         false,
         {{0, 0}, {5, 15}, {5, 25}, {5, 35}, {5, 45}, {15, 45}, {25, 45}, {35, 45}, {49, 49}}},
        {"start and goal in one cell", 3, 3, {}, {21, 22}, {28, 29}, true, {{21, 22}, {28, 29}}},
        {"a wall with one gap",
         3,
         3,
         {{1, 0}, {1, 1}},
         {5, 5},
         {25, 5},
         false,
         {{5, 5}, {5, 15}, {5, 25}, {15, 25}, {25, 25}, {25, 15}, {25, 5}}},
        // Diagonal steps never pass a forbidden orthogonal cell.
        {"no corner cutting", 2, 2, {{1, 0}, {0, 1}}, {5, 5}, {15, 15}, true, {}},
        {"walled in", 3, 3, {{1, 0}, {1, 1}, {1, 2}}, {5, 5}, {25, 25}, true, {}},
        {"forbidden goal", 3, 3, {{2, 2}}, {5, 5}, {25, 25}, true, {}},
        {"forbidden start", 3, 3, {{0, 0}}, {5, 5}, {25, 25}, true, {}},
        {"start left of the grid", 3, 3, {}, {-1, 5}, {25, 25}, true, {}},
        {"goal below the grid", 3, 3, {}, {5, 5}, {25, 30}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MPGrid_FreeAll();
        const int32_t id = MPGrid_Create(0, 0, c.h, c.v, 10, 10);
        ASSERT_EQ(id, 0);
        CGrid* grid = MPGrid_Get(id);
        for (const Cell& f : c.forbidden) grid->AddCell(f.first, f.second);
        // A route that fails leaves the path as it was.
        path_->Clear();
        // A closed path with one point away from the routes makes both outcomes visible: success
        // must replace the point and open the path, failure must change neither.
        path_->SetClosed(true);
        path_->AddPoint(-7.0f, -8.0f, 100.0f);
        const bool found =
            grid->ComputePath(path_, static_cast<int32_t>(c.start.first), static_cast<int32_t>(c.start.second),
                              static_cast<int32_t>(c.goal.first), static_cast<int32_t>(c.goal.second), c.diagonal);
        EXPECT_EQ(found, !c.expected.empty());
        if (found) {
            EXPECT_EQ(Points(path_), c.expected);
            EXPECT_EQ(path_->GetKind(), PATH_KIND_STRAIGHT);
            EXPECT_FALSE(path_->IsClosed());
        } else {
            EXPECT_EQ(Points(path_), (std::vector<Point>{{-7.0f, -8.0f}}));
            EXPECT_TRUE(path_->IsClosed());
        }
        // The search's marks are gone.
        ExpectOnlyForbidden(grid, c.forbidden);
    }
    // The last case leaves a 3 x 3 grid without forbidden cells, so the null path is the one
    // reason for this to fail.
    EXPECT_FALSE(MPGrid_Get(0)->ComputePath(nullptr, 5, 5, 5, 5, true));
}

TEST_F(MotionGridTest, AWideEmptyGridGivesTheDiagonalRouteAndItsLength) {
    // Shared queue growth past its first size, and one route of 300 diagonal moves.
    const int32_t id = MPGrid_Create(100, 50, 301, 301, 4, 4);
    CGrid* grid = MPGrid_Get(id);
    ASSERT_TRUE(grid->ComputePath(path_, 100, 50, 100 + 301 * 4 - 1, 50 + 301 * 4 - 1, true));
    ASSERT_EQ(path_->GetPointCount(), 301);
    // Points 0 and 300 are the raw start and goal, so the loop compares the 299 centres between
    // them. For i = 1 the centre is (106, 56); such values are exact in a float and need no
    // tolerance.
    for (int32_t i = 1; i < 300; ++i) {
        EXPECT_EQ(path_->GetPoint(i).x, 100.0f + 4.0f * static_cast<float>(i) + 2.0f);
        EXPECT_EQ(path_->GetPoint(i).y, 50.0f + 4.0f * static_cast<float>(i) + 2.0f);
    }
    ExpectOnlyForbidden(grid, {});
}

TEST_F(MotionGridTest, CellsAndRectanglesWithTheirCornersInEitherOrder) {
    // Corners map to cells by (x - 20) / 10 and (y - 30) / 10, both ends included: 31..45 gives
    // columns 1..2 and 41..52 gives rows 1..2. Left of the grid, -9 / 10 and -1 / 10 both give 0.
    struct Case {
        const char* what;
        int32_t x1, y1, x2, y2;
        std::vector<Cell> cells;
    };
    // A 4 x 3 grid of 10 x 10 cells from (20, 30).
    const Case cases[] = {
        {"inside", 31, 41, 45, 52, {{1, 1}, {1, 2}, {2, 1}, {2, 2}}},
        {"corners swapped", 45, 52, 31, 41, {{1, 1}, {1, 2}, {2, 1}, {2, 2}}},
        {"x swapped only", 45, 41, 31, 52, {{1, 1}, {1, 2}, {2, 1}, {2, 2}}},
        {"beyond every side",
         -1000,
         -1000,
         1000,
         1000,
         {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}, {2, 0}, {2, 1}, {2, 2}, {3, 0}, {3, 1}, {3, 2}}},
        // Truncation toward zero: up to a cell left of the grid still reaches column 0.
        {"just left of the grid", 11, 30, 19, 30, {{0, 0}}},
        {"one cell", 59, 59, 59, 59, {{3, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MPGrid_FreeAll();
        CGrid* grid = MPGrid_Get(MPGrid_Create(20, 30, 4, 3, 10, 10));
        grid->AddRectangle(c.x1, c.y1, c.x2, c.y2);
        ExpectOnlyForbidden(grid, c.cells);
        grid->ClearAll();
        // With the whole grid forbidden first, a 0 read below can only come from ClearRectangle.
        grid->AddRectangle(-1000, -1000, 1000, 1000);
        grid->ClearRectangle(c.x1, c.y1, c.x2, c.y2);
        for (const Cell& cell : c.cells) EXPECT_EQ(grid->GetCell(cell.first, cell.second), 0);
    }
    CGrid* grid = MPGrid_Get(MPGrid_Create(0, 0, 2, 2, 10, 10));
    grid->AddCell(1, 0);
    grid->AddCell(2, 0);  // outside: ignored
    grid->ClearCell(-1, 0);
    EXPECT_EQ(grid->GetCell(1, 0), -1);
    EXPECT_EQ(grid->GetCell(0, 0), 0);
    // A cell outside the grid reads -1 just like a forbidden one, so GetCell cannot tell the two
    // apart.
    EXPECT_EQ(grid->GetCell(2, 0), -1);
    EXPECT_EQ(grid->GetCell(0, -1), -1);
    grid->ClearCell(1, 0);
    EXPECT_EQ(grid->GetCell(1, 0), 0);
}

TEST_F(MotionGridTest, CreationRefusesSizesThatCannotBeAndReusesSlots) {
    struct Case {
        const char* what;
        int32_t h, v, w, hgt;
    };
    // The product 100000 x 100000 wraps in 32 bits to the positive 1410065408, so a sign check on
    // it would let the size through. 46341 x 46341 is 2147488281, just above the int32_t maximum
    // of 2147483647.
    const Case refused[] = {
        {"zero cell width", 4, 4, 0, 8},
        {"negative cell height", 4, 4, 8, -2},
        {"negative columns", -1, 4, 8, 8},
        {"negative rows", 4, -3, 8, 8},
        {"overflowing cell count", 100000, 100000, 1, 1},
        {"more cells than one block", 46341, 46341, 1, 1},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        ErrorCapture errors;
        EXPECT_EQ(MPGrid_Create(0, 0, c.h, c.v, c.w, c.hgt), -1);
        EXPECT_NE(errors.Text().find("mp_grid_create"), std::string::npos);
        // A refused size takes no slot, which is why the first accepted grid below still gets id
        // 0.
        EXPECT_EQ(MPGrid_Get(0), nullptr);
    }
    EXPECT_EQ(MPGrid_Create(0, 0, 0, 5, 8, 8), 0);  // no cells: allowed, never a route
    EXPECT_FALSE(MPGrid_Get(0)->ComputePath(path_, 0, 0, 0, 0, true));
    EXPECT_EQ(MPGrid_Create(0, 0, 2, 2, 8, 8), 1);
    EXPECT_EQ(MPGrid_Create(0, 0, 2, 2, 8, 8), 2);
    MPGrid_Destroy(1);
    MPGrid_Destroy(1);   // already gone
    MPGrid_Destroy(99);  // never was
    EXPECT_EQ(MPGrid_Get(1), nullptr);
    EXPECT_EQ(MPGrid_Create(0, 0, 3, 3, 8, 8), 1);  // the first empty slot
    // Three columns show that slot 1 holds the new grid; the destroyed one had two.
    EXPECT_EQ(MPGrid_Get(1)->HCells(), 3);
}

TEST_F(MotionGridTest, TheBuiltinsReadTheirArgumentsAndCheckThePath) {
    ScriptValue result{};
    // Passes the values as real arguments, with null for both instances. The result is preset to
    // -99, so getting -99 back means the builtin wrote no result.
    const auto call = [&](auto function, std::vector<double> values) {
        std::vector<ScriptValue> args(values.size());
        for (size_t i = 0; i < values.size(); ++i) ScriptValue_SetReal(&args[i], values[i]);
        ScriptValue_SetReal(&result, -99.0);
        function(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result.real;
    };
    EXPECT_EQ(call(F_MpGridCreate, {0, 0, 3, 3, 10, 10}), 0.0);
    call(F_MpGridAddCell, {0, 1, 1});
    EXPECT_EQ(call(F_MpGridGetCell, {0, 1, 1}), -1.0);
    EXPECT_EQ(call(F_MpGridGetCell, {7, 1, 1}), -1.0);  // no grid
    // Arguments are grid, path, start, goal and the diagonal flag. With cell (1, 1) forbidden the
    // route needs four moves even with diagonals, hence five points; path 0 is path_.
    EXPECT_EQ(call(F_MpGridPath, {0, 0, 2, 3, 27, 28, 1}), 1.0);
    EXPECT_EQ(path_->GetPointCount(), 5);
    // A missing grid gives 0, while a missing path raises an error and leaves the result
    // unwritten.
    EXPECT_EQ(call(F_MpGridPath, {5, 0, 2, 3, 27, 28, 1}), 0.0);  // no grid
    {
        ErrorCapture errors;
        EXPECT_EQ(call(F_MpGridPath, {0, 12, 2, 3, 27, 28, 1}), -99.0);  // no result
        EXPECT_NE(errors.Text().find("Trying to assign to a non-existing path."), std::string::npos);
    }
    {
        ErrorCapture errors;
        EXPECT_EQ(call(F_MpGridCreate, {0, 0, 3, 3, 0, 10}), -1.0);
        EXPECT_FALSE(errors.Text().empty());
    }
    call(F_MpGridClearAll, {0});
    EXPECT_EQ(call(F_MpGridGetCell, {0, 1, 1}), 0.0);
    // Corners from (25, 25) back to (0, 0) forbid columns and rows 0 to 2, the whole grid.
    call(F_MpGridAddRectangle, {0, 25, 25, 0, 0});
    EXPECT_EQ(call(F_MpGridGetCell, {0, 2, 2}), -1.0);
    call(F_MpGridClearRectangle, {0, 0, 0, 9, 9});
    EXPECT_EQ(call(F_MpGridGetCell, {0, 0, 0}), 0.0);
    call(F_MpGridClearCell, {0, 2, 2});
    EXPECT_EQ(call(F_MpGridGetCell, {0, 2, 2}), 0.0);
    call(F_MpGridDestroy, {0});
    EXPECT_EQ(MPGrid_Get(0), nullptr);
}

TEST_F(MotionGridTest, CopiesIntoADsGridOfTheSameSizeOnly) {
    const int32_t id = MPGrid_Create(0, 0, 3, 2, 10, 10);
    MPGrid_Get(id)->AddCell(2, 1);
    MPGrid_Get(id)->AddCell(0, 0);
    const int32_t same = DS.Grids.Add(new CDS_Grid(3, 2));
    // 3 x 2 and 2 x 3 both hold six cells, so comparing cell counts would miss the mismatch;
    // columns and rows must match separately.
    const int32_t other = DS.Grids.Add(new CDS_Grid(2, 3));
    // 7 is neither 0 nor -1, so a cell the copy skipped, or one a refused copy touched, would
    // show.
    ScriptValue seven{};
    ScriptValue_SetReal(&seven, 7.0);
    DS.Grids.Get(same)->Clear(&seven);
    DS.Grids.Get(other)->Clear(&seven);

    MPGrid_ToDSGrid(id, same);
    for (int32_t h = 0; h < 3; ++h) {
        for (int32_t v = 0; v < 2; ++v) {
            const ScriptValue* cell = DS.Grids.Get(same)->Cell(h, v);
            EXPECT_EQ(cell->kind, static_cast<uint32_t>(KIND_REAL));
            EXPECT_EQ(cell->real, (h == 2 && v == 1) || (h == 0 && v == 0) ? -1.0 : 0.0) << h << "," << v;
        }
    }
    struct Refused {
        int32_t grid, dsGrid;
        const char* message;
    };
    // The first entry has two valid ids and fails on size, with its own message; the others each
    // have one id that names no grid.
    for (const Refused& r : {Refused{id, other, "Error, grid sizes do not match (mp_grid_to_ds_grid) "},
                             Refused{id + 5, same, "Invalid source or destination grid"},
                             Refused{id, 9999, "Invalid source or destination grid"},
                             Refused{id, -1, "Invalid source or destination grid"}}) {
        ErrorCapture errors;
        MPGrid_ToDSGrid(r.grid, r.dsGrid);
        EXPECT_NE(errors.Text().find(r.message), std::string::npos) << r.message;
    }
    for (int32_t h = 0; h < 2; ++h) {
        for (int32_t v = 0; v < 3; ++v) EXPECT_EQ(DS.Grids.Get(other)->Cell(h, v)->real, 7.0);
    }
    // Take hands the grid back to the caller, so the test deletes it; TearDown frees motion grids
    // and paths, not these.
    delete DS.Grids.Take(same);
    delete DS.Grids.Take(other);
}

TEST_F(MotionGridTest, InstancesForbidTheCellsUnderTheirBoxOrTheirMask) {
    Object_Init();
    Instances.SlotCount = 0;
    // A 20 x 20 precise sprite whose mask is solid only in its top-left 5 x 5 corner.
    const int32_t sprite = Sprite_AddEmpty();
    CSprite* s = Sprite_Data(sprite);
    s->frameCount = 1;
    s->width = s->height = 20;
    s->bboxRight = s->bboxBottom = 19;
    s->precise = true;
    s->maskCount = 1;
    s->masks = static_cast<SpriteMask*>(MEM_ALLOC_CLEAR(sizeof(SpriteMask)));
    // One byte per pixel, row after row: 20 x 20 = 400, and pixel (4, 4) is byte 4 * 20 + 4 = 84.
    s->masks[0].size = 400;
    s->masks[0].bytes = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(400));
    s->masksBuilt = true;
    for (int32_t y = 0; y < 5; ++y) {
        for (int32_t x = 0; x < 5; ++x) s->masks[0].bytes[y * 20 + x] = 1;
    }
    // At (10, 10) the box spans pixels 10..29, so columns and rows 1 and 2, while the solid corner
    // spans 10..14, inside cell (1, 1).
    auto* instance = new CInstance(10.0f, 10.0f, 100001, -1, false);
    Instance_AddToIdHash(instance);
    instance->SetSpriteIndex(sprite);
    instance->precise = true;

    CGrid* grid = MPGrid_Get(MPGrid_Create(0, 0, 4, 4, 10, 10));
    grid->AddInstance(instance, false);  // the box (10,10)..(29,29)
    ExpectOnlyForbidden(grid, {{1, 1}, {1, 2}, {2, 1}, {2, 2}});
    // Without this the four cells from the box would stay and hide what the mask gives.
    grid->ClearAll();
    grid->AddInstance(instance, true);  // the mask meets cell (1, 1) only
    ExpectOnlyForbidden(grid, {{1, 1}});
    grid->AddInstance(nullptr, false);
    ExpectOnlyForbidden(grid, {{1, 1}});

    // The fixture's TearDown does not cover instances, objects or sprites, so the test empties
    // them itself.
    DeleteAllInstances();
    Object_Free();
    Sprite_ResetTable();
}

// Uses no fixture, so it resets and frees the path table itself. One path grows through AddPoint,
// the other through InsertPoint at the end, and they are compared after each point.
TEST(MotionGridPath, AppendedPointsGiveTheLengthOfAWholeComputation) {
    // An open straight path grows one segment at a time; the sums must match
    // those of computing the polyline again.
    Path_Reset();
    CPath* grown = Path_Get(Path_AddNew());
    CPath* whole = Path_Get(Path_AddNew());
    grown->SetClosed(false);
    whole->SetClosed(false);
    // The first segment has length 5 (3 and 4 along the axes); later ones mix inexact decimals
    // with a jump to 1e6, where rounding depends on the order of adding. The exact comparisons
    // below therefore need both paths to round alike.
    const float xs[] = {0.0f, 3.0f, 3.1f, 100.25f, -7.0f, 1e6f};
    const float ys[] = {0.0f, 4.0f, 9.9f, -3.5f, 0.125f, 2.0f};
    const float speeds[] = {100.0f, 50.0f, 25.0f, 100.0f, 200.0f, 75.0f};
    for (int32_t i = 0; i < 6; ++i) {
        grown->AddPoint(xs[i], ys[i], speeds[i]);
        whole->InsertPoint(i, xs[i], ys[i], speeds[i]);
        EXPECT_EQ(grown->GetLength(), whole->GetLength()) << i;
        EXPECT_EQ(grown->GetTime(), whole->GetTime()) << i;
        EXPECT_EQ(grown->GetComputedCount(), whole->GetComputedCount()) << i;
        EXPECT_EQ(grown->GetPosition(0.37f).x, whole->GetPosition(0.37f).x) << i;
    }
    Path_FreeAll();
}

}  // namespace
