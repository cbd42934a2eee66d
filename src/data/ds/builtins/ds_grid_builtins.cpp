// The ds_grid builtins. Grid indexes, cells, corners and sizes are converted with
// ZQGI32, disk centres and radii read as reals, every argument before the index
// is checked. The cell writers and the reader address the cell themselves; the
// region, disk and search builtins each call one CDS_Grid operation.
#include <cmath>
#include <cstdio>

#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/value/builtin_args.h"
#include "data/ds/builtins/ds_builtin_support.h"
#include "data/ds/builtins/ds_builtins.h"
#include "data/ds/ds_grid.h"

using namespace ds_builtin;

namespace {

// A size the grid cannot have (negative, too many cells, not a number, infinite)
// is the bad-size error and answers -1: no grid is made.
DS_BUILTIN(F_DsGridCreate) {
    DS_NEED_ARGS(2);
    // Preset so that both error returns below answer -1; the last line replaces it with the index
    // of the new grid.
    SetReal(result, -1);
    // Read as doubles first: an int32 has no NaN or infinity, so these must be caught before
    // ZQGI32 narrows the sizes.
    const double w = ScriptValue_NumberOf(&args[0]);
    const double h = ScriptValue_NumberOf(&args[1]);
    if (!std::isfinite(w) || !std::isfinite(h)) {
        // %g prints a double in at most 13 characters (-1.79769e+308), so two of them with the
        // text stay well under 128. An infinite width with height 4 reads "Grid size inf x 4 is
        // not possible".
        char message[128];
        std::snprintf(message, sizeof message, "Grid size %g x %g is not possible", w, h);
        ReportRuntimeError(message, false);
        return;
    }
    // Tested before the allocation, so the error path has no grid to release.
    if (!CDS_Grid::SizeFits(ZQGI32(args, 0), ZQGI32(args, 1))) {
        DS_GridReportBadSize(ZQGI32(args, 0), ZQGI32(args, 1));
        return;
    }
    // No pointer is kept here: the table holds the new grid from now on and the script knows it by
    // the index Add returns.
    SetReal(result, DS.Grids.Add(new CDS_Grid(ZQGI32(args, 0), ZQGI32(args, 1))));
}

DS_BUILTIN(F_DsGridCopy) {
    DS_NEED_ARGS(2);
    const int32_t index = ZQGI32(args, 0);
    const int32_t source = ZQGI32(args, 1);
    // The target is checked before the source, and a dead target returns at once, so one call
    // gives at most one index error. Both indexes may name the same grid, in which case Copy gets
    // the grid itself as its source.
    CDS_Grid* grid = DS_Check(DS.Grids, index);
    if (grid == nullptr) return;
    if (const CDS_Grid* from = DS_Check(DS.Grids, source)) grid->Copy(from);
}

// A size of 0 or less ends the run; a dead grid is only the index error.
DS_BUILTIN(F_DsGridResize) {
    DS_NEED_ARGS(3);
    const int32_t index = ZQGI32(args, 0);
    const int32_t width = ZQGI32(args, 1);
    const int32_t height = ZQGI32(args, 2);
    CDS_Grid* grid = DS_Check(DS.Grids, index);
    if (grid == nullptr) return;
    if (width <= 0 || height <= 0) {
        ReportRuntimeError("Error: Can not resize a grid with a dimension of <=0\n", true);
        // Even when the report comes back, this return keeps Resize from seeing a dimension below
        // 1.
        return;
    }
    grid->Resize(width, height);
}

// ds_grid_width / ds_grid_height: 0 for a dead grid.
template <int32_t (CDS_Grid::*Dimension)() const>
DS_BUILTIN(F_DsGridDimension) {
    // Written before the argument count is looked at, so 0 stands however early the call ends.
    SetReal(result, 0);
    DS_NEED_ARGS(1);
    if (const CDS_Grid* grid = ContainerArg(DS.Grids, args, 0)) SetReal(result, (grid->*Dimension)());
}

DS_BUILTIN(F_DsGridClear) {
    DS_NEED_ARGS(2);
    if (CDS_Grid* grid = ContainerArg(DS.Grids, args, 0)) grid->Clear(&args[1]);
}

// ---------------------------------------------------------------------------
// Cell access

// The arguments of a checked cell access: the cell, or null after the index
// error or the bounds text.
ScriptValue* CheckedCell(const ScriptValue* args, bool writing) {
    const int32_t index = ZQGI32(args, 0);
    const int32_t x = ZQGI32(args, 1);
    const int32_t y = ZQGI32(args, 2);
    // A const grid is enough for writers too: GetCell is a const member that returns a writable
    // cell, so constness here covers the grid's shape and not its contents.
    const CDS_Grid* grid = DS_Check(DS.Grids, index);
    if (grid == nullptr) return nullptr;
    ScriptValue* cell = grid->GetCell(x, y);
    // The writing flag goes into the report and has no effect on which cell is found.
    if (cell == nullptr) DS_GridReportOutOfBounds(index, x, y, grid->Width(), grid->Height(), writing);
    return cell;
}

// What each writer hands back: nothing, the value argument, the cell's old value.
enum class SetResult { None, Value, Previous };

// Answer is fixed at compile time, so each instantiation carries just its own hand-out. For a cell
// holding 5 that is given 7, ds_grid_set_pre answers 7, ds_grid_set_post answers 5 and ds_grid_set
// leaves the result alone.
template <SetResult Answer>
DS_BUILTIN(F_DsGridSetCell) {
    DS_NEED_ARGS(4);
    ScriptValue* cell = CheckedCell(args, true);
    // After a failed lookup nothing is written and the result stays as the caller set it, in all
    // three forms.
    if (cell == nullptr) return;
    // Must come before the copy below, which overwrites the old value.
    if constexpr (Answer == SetResult::Previous) HandOut(result, cell);
    ScriptValue_Copy(cell, &args[3]);
    if constexpr (Answer == SetResult::Value) HandOut(result, &args[3]);
}

// The cell a fast access names, or null (silently) for a dead grid or a cell
// outside it.
ScriptValue* FastCell(const ScriptValue* args) {
    // Get looks the index up without a report, where DS_Check would raise the index error.
    const CDS_Grid* grid = DS.Grids.Get(ZQGI32(args, 0));
    // The coordinates are still range-checked by GetCell. The fast path drops the error reports,
    // not the bounds test, so a bad cell gives null and not a stray pointer.
    return grid != nullptr ? grid->GetCell(ZQGI32(args, 1), ZQGI32(args, 2)) : nullptr;
}

// ---------------------------------------------------------------------------
// Cells, regions and disks

template <int32_t Operation>
DS_BUILTIN(F_DsGridCellOp) {
    // Index and coordinates go to CellOp as they are, without a GetCell here, so a cell outside
    // the grid is for CellOp to handle.
    DS_NEED_ARGS(4);
    const int32_t index = ZQGI32(args, 0);
    const int32_t x = ZQGI32(args, 1);
    const int32_t y = ZQGI32(args, 2);
    if (CDS_Grid* grid = DS_Check(DS.Grids, index)) grid->CellOp(index, Operation, x, y, &args[3]);
}

// The rectangle of arguments first..first + 3.
struct RectArgs {
    int32_t x1, y1, x2, y2;
};
// A braced list is evaluated left to right, so the corners are converted in argument order. They
// are passed on as given, without sorting x1 against x2 or y1 against y2.
RectArgs ReadRect(const ScriptValue* args, int32_t first) {
    return RectArgs{ZQGI32(args, first), ZQGI32(args, first + 1), ZQGI32(args, first + 2), ZQGI32(args, first + 3)};
}

// The disk of arguments first..first + 2 (centre x, centre y, radius).
struct DiskArgs {
    double xm, ym, r;
};
// ZQGR keeps fractions, so a centre of 2.5 stays 2.5 where a rectangle corner would become an
// int32.
DiskArgs ReadDisk(const ScriptValue* args, int32_t first) {
    return DiskArgs{ZQGR(args, first), ZQGR(args, first + 1), ZQGR(args, first + 2)};
}

// The rectangle fills arguments 1 to 4, which puts the operand at args[5]. The operation code is a
// template argument, so one body serves set, add and multiply.
template <int32_t Operation>
DS_BUILTIN(F_DsGridRegionOp) {
    DS_NEED_ARGS(6);
    const int32_t index = ZQGI32(args, 0);
    const RectArgs r = ReadRect(args, 1);
    if (CDS_Grid* grid = DS_Check(DS.Grids, index)) grid->RegionOp(Operation, r.x1, r.y1, r.x2, r.y2, &args[5]);
}

// A disk takes three arguments where a rectangle takes four, so the operand sits one place
// earlier, at args[4].
template <int32_t Operation>
DS_BUILTIN(F_DsGridDiskOp) {
    DS_NEED_ARGS(5);
    const int32_t index = ZQGI32(args, 0);
    const DiskArgs d = ReadDisk(args, 1);
    if (CDS_Grid* grid = DS_Check(DS.Grids, index)) grid->DiskOp(Operation, d.xm, d.ym, d.r, &args[4]);
}

// (index, source, x1, y1, x2, y2, x, y): both grids checked, the index first.
template <int32_t Operation>
DS_BUILTIN(F_DsGridGridRegionOp) {
    DS_NEED_ARGS(8);
    const int32_t index = ZQGI32(args, 0);
    const int32_t source = ZQGI32(args, 1);
    // The source index occupies argument 1, so the rectangle starts at 2 and ends at 5, leaving 6
    // and 7 for the final pair.
    const RectArgs r = ReadRect(args, 2);
    const int32_t x = ZQGI32(args, 6);
    const int32_t y = ZQGI32(args, 7);
    CDS_Grid* grid = DS_Check(DS.Grids, index);
    // Leaving here means a dead target is reported without the source being looked at.
    if (grid == nullptr) return;
    if (const CDS_Grid* from = DS_Check(DS.Grids, source))
        grid->GridRegionOp(Operation, from, r.x1, r.y1, r.x2, r.y2, x, y);
}

// ---------------------------------------------------------------------------
// Sums, extremes and searches: the operation writes the result.

using RegionQuery = void (CDS_Grid::*)(int32_t, int32_t, int32_t, int32_t, ScriptValue*) const;
using DiskQuery = void (CDS_Grid::*)(double, double, double, ScriptValue*) const;
using RegionSearch = void (CDS_Grid::*)(int32_t, int32_t, int32_t, int32_t, const ScriptValue*, ScriptValue*) const;
using DiskSearch = void (CDS_Grid::*)(double, double, double, const ScriptValue*, ScriptValue*) const;

// The member pointer is a template argument, so the table picks sum, max, min or mean by
// instantiation. The query writes straight into the result; with a dead grid it is not called and
// the result stays untouched.
template <RegionQuery Query>
DS_BUILTIN(F_DsGridRegionQuery) {
    DS_NEED_ARGS(5);
    const int32_t index = ZQGI32(args, 0);
    const RectArgs r = ReadRect(args, 1);
    if (const CDS_Grid* grid = DS_Check(DS.Grids, index)) (grid->*Query)(r.x1, r.y1, r.x2, r.y2, &result);
}

// The disk twin of the query above, one argument shorter and with its own pointer type, since the
// disk operations take doubles.
template <DiskQuery Query>
DS_BUILTIN(F_DsGridDiskQuery) {
    DS_NEED_ARGS(4);
    const int32_t index = ZQGI32(args, 0);
    const DiskArgs d = ReadDisk(args, 1);
    if (const CDS_Grid* grid = DS_Check(DS.Grids, index)) (grid->*Query)(d.xm, d.ym, d.r, &result);
}

// The value looked for follows the rectangle, at args[5]. Exists, x and y searches share this body
// and differ in the member called.
template <RegionSearch Search>
DS_BUILTIN(F_DsGridRegionSearch) {
    DS_NEED_ARGS(6);
    const int32_t index = ZQGI32(args, 0);
    const RectArgs r = ReadRect(args, 1);
    if (const CDS_Grid* grid = DS_Check(DS.Grids, index)) (grid->*Search)(r.x1, r.y1, r.x2, r.y2, &args[5], &result);
}

// Here the value looked for follows three disk arguments, at args[4].
template <DiskSearch Search>
DS_BUILTIN(F_DsGridDiskSearch) {
    DS_NEED_ARGS(5);
    const int32_t index = ZQGI32(args, 0);
    const DiskArgs d = ReadDisk(args, 1);
    if (const CDS_Grid* grid = DS_Check(DS.Grids, index)) (grid->*Search)(d.xm, d.ym, d.r, &args[4], &result);
}

// ---------------------------------------------------------------------------

DS_BUILTIN(F_DsGridShuffle) {
    DS_NEED_ARGS(1);
    if (CDS_Grid* grid = ContainerArg(DS.Grids, args, 0)) grid->Shuffle();
}

// ds_grid_sort(index, column, ascending)
DS_BUILTIN(F_DsGridSort) {
    DS_NEED_ARGS(3);
    const int32_t index = ZQGI32(args, 0);
    const int32_t column = ZQGI32(args, 1);
    // The flag is converted before the index is checked, so a conversion error on it comes ahead
    // of the index error.
    const bool ascending = ZQGB(args, 2);
    if (CDS_Grid* grid = DS_Check(DS.Grids, index)) grid->Sort(column, ascending);
}

}  // namespace

// A plain function outside the unnamed namespace gives the table and DS_InitGridAccessors one name
// for the checked writer, and other source files can link to it.
DS_BUILTIN(F_DsGridSet) { F_DsGridSetCell<SetResult::None>(result, self, other, argc, args); }

DS_BUILTIN(F_DsGridGet) {
    DS_NEED_ARGS(3);
    // HandOut is also reached with null, after CheckedCell has reported, so what a failed read
    // answers is decided there.
    HandOut(result, CheckedCell(args, false));
}

DS_BUILTIN(DS_GridSetUnchecked) {
    DS_NEED_ARGS(4);
    // A write to a dead grid or outside its cells is dropped without a word.
    if (ScriptValue* cell = FastCell(args)) ScriptValue_Copy(cell, &args[3]);
}

DS_BUILTIN(DS_GridGetUnchecked) {
    DS_NEED_ARGS(3);
    HandOut(result, FastCell(args));
}

// Switches the two plain accessors between their reporting and silent routines. The table below
// registers the reporting ones, so those are in force until this runs with false; ds_grid_set_pre
// and ds_grid_set_post keep their checks in either mode.
void DS_InitGridAccessors(bool checked) {
    Builtin_Rebind("ds_grid_set", checked ? F_DsGridSet : DS_GridSetUnchecked);
    Builtin_Rebind("ds_grid_get", checked ? F_DsGridGet : DS_GridGetUnchecked);
}

// Each count matches what its routine demands with DS_NEED_ARGS: ds_grid_set_region has 6, the
// index, four corners and the value. Change both together.
const BuiltinFunctionDef kDSGridFunctions[] = {
    {"ds_grid_create", F_DsGridCreate, 2},
    {"ds_grid_destroy", Destroy<CDS_Grid, &DSTables::Grids>, 1},
    {"ds_grid_copy", F_DsGridCopy, 2},
    {"ds_grid_resize", F_DsGridResize, 3},
    {"ds_grid_width", F_DsGridDimension<&CDS_Grid::Width>, 1},
    {"ds_grid_height", F_DsGridDimension<&CDS_Grid::Height>, 1},
    {"ds_grid_clear", F_DsGridClear, 2},
    {"ds_grid_set", F_DsGridSet, 4},
    {"ds_grid_set_pre", F_DsGridSetCell<SetResult::Value>, 4},
    {"ds_grid_set_post", F_DsGridSetCell<SetResult::Previous>, 4},
    {"ds_grid_add", F_DsGridCellOp<GRID_OP_ADD>, 4},
    {"ds_grid_multiply", F_DsGridCellOp<GRID_OP_MULTIPLY>, 4},
    {"ds_grid_set_region", F_DsGridRegionOp<GRID_OP_SET>, 6},
    {"ds_grid_add_region", F_DsGridRegionOp<GRID_OP_ADD>, 6},
    {"ds_grid_multiply_region", F_DsGridRegionOp<GRID_OP_MULTIPLY>, 6},
    {"ds_grid_set_disk", F_DsGridDiskOp<GRID_OP_SET>, 5},
    {"ds_grid_add_disk", F_DsGridDiskOp<GRID_OP_ADD>, 5},
    {"ds_grid_multiply_disk", F_DsGridDiskOp<GRID_OP_MULTIPLY>, 5},
    {"ds_grid_set_grid_region", F_DsGridGridRegionOp<GRID_OP_SET>, 8},
    {"ds_grid_add_grid_region", F_DsGridGridRegionOp<GRID_OP_ADD>, 8},
    {"ds_grid_multiply_grid_region", F_DsGridGridRegionOp<GRID_OP_MULTIPLY>, 8},
    {"ds_grid_get", F_DsGridGet, 3},
    {"ds_grid_get_sum", F_DsGridRegionQuery<&CDS_Grid::GetSum>, 5},
    {"ds_grid_get_max", F_DsGridRegionQuery<&CDS_Grid::GetMax>, 5},
    {"ds_grid_get_min", F_DsGridRegionQuery<&CDS_Grid::GetMin>, 5},
    {"ds_grid_get_mean", F_DsGridRegionQuery<&CDS_Grid::GetMean>, 5},
    {"ds_grid_get_disk_sum", F_DsGridDiskQuery<&CDS_Grid::GetDiskSum>, 4},
    {"ds_grid_get_disk_max", F_DsGridDiskQuery<&CDS_Grid::GetDiskMax>, 4},
    {"ds_grid_get_disk_min", F_DsGridDiskQuery<&CDS_Grid::GetDiskMin>, 4},
    {"ds_grid_get_disk_mean", F_DsGridDiskQuery<&CDS_Grid::GetDiskMean>, 4},
    {"ds_grid_value_exists", F_DsGridRegionSearch<&CDS_Grid::ValueExists>, 6},
    {"ds_grid_value_x", F_DsGridRegionSearch<&CDS_Grid::ValueX>, 6},
    {"ds_grid_value_y", F_DsGridRegionSearch<&CDS_Grid::ValueY>, 6},
    {"ds_grid_value_disk_exists", F_DsGridDiskSearch<&CDS_Grid::ValueDiskExists>, 5},
    {"ds_grid_value_disk_x", F_DsGridDiskSearch<&CDS_Grid::ValueDiskX>, 5},
    {"ds_grid_value_disk_y", F_DsGridDiskSearch<&CDS_Grid::ValueDiskY>, 5},
    {"ds_grid_shuffle", F_DsGridShuffle, 1},
    {"ds_grid_write", Write<CDS_Grid, &DSTables::Grids>, 1},
    {"ds_grid_read", Read<CDS_Grid, &DSTables::Grids>, 2},
    {"ds_grid_sort", F_DsGridSort, 3},
};
// The count is declared apart from the table, so adding or removing an entry without adjusting it
// fails to build.
static_assert(sizeof kDSGridFunctions / sizeof kDSGridFunctions[0] == kDSGridFunctionCount);
