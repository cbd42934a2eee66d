/*
 * Stores a grid of script values row by row in one memory block and runs the cell, region, disk,
 * search, sort and text operations on it. Most region work has two steps: the corners or circle
 * are clipped to the grid, then a walk goes column by column and hands each cell to a visitor that
 * applies, sums, compares or searches. The walks poll for a quit, so a long operation can end part
 * way. The flag mayHoldRecords_ decides whether releasing the cells needs a scan, so it must be
 * set before a cell can hold a string or other record.
 */
#include "data/ds/ds_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/code/runtime_error.h"
#include "core/common.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "core/vm/vm_quit.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_sort.h"
#include "data/ds/ds_text_form.h"

namespace {

// The cells of one grid live in one MemoryManager block.
constexpr int64_t kMaxCells =
    static_cast<int64_t>(MemoryManager::kMaxBlockSize) / static_cast<int64_t>(sizeof(ScriptValue));

// The count must already have passed SizeFits, which keeps the byte size within one block. A count
// of 0 gives null, so a grid without cells owns no memory.
ScriptValue* NewCells(int64_t count) {
    // Zero-filled memory is real 0.
    return count > 0 ? static_cast<ScriptValue*>(MEM_ALLOC_CLEAR(static_cast<size_t>(count) * sizeof(ScriptValue)))
                     : nullptr;
}

// Releases the records before the block, since the cells that refer to them are gone afterwards.
void FreeCells(ScriptValue* cells, int64_t count) {
    // Only cells holding a record are written: the block goes, and the pages of a
    // big grid that were never written stay unmade.
    for (int64_t i = 0; i < count; ++i)
        if (ScriptValue_HoldsRecord(cells[i].kind)) ScriptValue_Free(&cells[i]);
    MEM_FREE(cells);
}

// Gives strcmp, strlen and String_Concat a real string even where ScriptValue_GetString answers
// null.
const char* TextOrEmpty(const ScriptValue* v) {
    const char* text = ScriptValue_GetString(v);
    return text != nullptr ? text : "";
}

// Kinds are compared as whole kind words, so a real carrying a nesting mark is not a plain real
// here. Adding 3 to a cell of 2 gives 5 and adding "c" to "ab" gives "abc", but adding 3 to "ab"
// replaces the text with 3. Multiply leaves the cell alone unless both sides are plain reals, and
// an unknown operation does nothing.
void ApplyOp(ScriptValue* cell, int32_t operation, const ScriptValue* value) {
    switch (operation) {
        case GRID_OP_SET:
            ScriptValue_Copy(cell, value);
            break;
        case GRID_OP_ADD:
            if (cell->kind == KIND_REAL && value->kind == KIND_REAL) {
                cell->real += value->real;
            } else if (cell->kind == KIND_STRING && value->kind == KIND_STRING) {
                // The join has to be made first because it reads the cell's old text, which the
                // adopt then replaces.
                char* joined = String_Concat(TextOrEmpty(cell), TextOrEmpty(value));
                ScriptValue_AdoptString(cell, joined,
                                        joined != nullptr ? static_cast<int32_t>(std::strlen(joined)) : 0);
            } else {
                ScriptValue_Copy(cell, value);
            }
            break;
        case GRID_OP_MULTIPLY:
            if (cell->kind == KIND_REAL && value->kind == KIND_REAL) cell->real *= value->real;
            break;
        default:
            break;
    }
}

}  // namespace

void DS_GridReportBadSize(int64_t width, int64_t height) {
    // The longest message, with two 20-character numbers, takes 69 characters and the terminator,
    // so 128 is enough.
    char message[128];
    std::snprintf(message, sizeof message, "Grid size %lld x %lld is not possible", static_cast<long long>(width),
                  static_cast<long long>(height));
    ReportRuntimeError(message, false);
}

// The object comes from the memory manager like its cells, so new and delete have to stay a
// matching pair.
void* CDS_Grid::operator new(size_t size) { return MEM_ALLOC(size); }
void CDS_Grid::operator delete(void* object) { MEM_FREE(object); }

// Divides instead of multiplying, so large sizes cannot overflow. With a limit of 100 cells and a
// width of 7, 100 / 7 is 14: a height of 14 (98 cells) fits and 15 (105) does not. A width of 0 is
// answered first, which also avoids dividing by it.
bool CDS_Grid::SizeFits(int64_t width, int64_t height) {
    if (width < 0 || height < 0) return false;
    return width == 0 || height <= kMaxCells / width;
}

// SetSize begins by releasing cells_, so the members must have their initial values before this
// runs. A size that does not fit is reported and leaves the grid in that initial state.
CDS_Grid::CDS_Grid(int32_t width, int32_t height) { SetSize(width, height); }

CDS_Grid::~CDS_Grid() { ReleaseCells(cells_, static_cast<int64_t>(width_) * height_); }

// Skips the scan when no cell can hold a record. The flag must still describe the cells being
// released, so callers change it only after this call.
void CDS_Grid::ReleaseCells(ScriptValue* cells, int64_t count) const {
    if (mayHoldRecords_) {
        FreeCells(cells, count);
    } else {
        MEM_FREE(cells);
    }
}

// Drops the contents even when the size is unchanged, and every new cell is real 0. A size that
// does not fit leaves the grid as it was. The old block goes before the new one is made, so the
// two never exist together.
bool CDS_Grid::SetSize(int32_t width, int32_t height) {
    if (!SizeFits(width, height)) {
        DS_GridReportBadSize(width, height);
        return false;
    }
    ReleaseCells(cells_, static_cast<int64_t>(width_) * height_);
    cells_ = NewCells(static_cast<int64_t>(width) * height);
    mayHoldRecords_ = false;
    width_ = width;
    height_ = height;
    return true;
}

// Keeps the cells that both sizes share and fills the rest with real 0. Going from 3 x 2 to 2 x 3
// keeps columns 0 and 1 of rows 0 and 1, drops column 2 and adds an empty row 2.
bool CDS_Grid::Resize(int32_t width, int32_t height) {
    if (!SizeFits(width, height)) {
        DS_GridReportBadSize(width, height);
        return false;
    }
    ScriptValue* old = cells_;
    const int32_t oldWidth = width_;
    const int32_t oldHeight = height_;
    cells_ = NewCells(static_cast<int64_t>(width) * height);
    width_ = width;
    height_ = height;
    const int32_t keepWidth = std::min(oldWidth, width);
    const int32_t keepHeight = std::min(oldHeight, height);
    for (int32_t y = 0; y < keepHeight; ++y) {
        for (int32_t x = 0; x < keepWidth; ++x) {
            // Place works with the new width while the old block keeps its own row length: cell
            // (1,1) moves from index 4 at width 3 to index 3 at width 2.
            ScriptValue_CopyNew(Place(x, y), &old[x + static_cast<int64_t>(y) * oldWidth]);
        }
    }
    // The kept cells are copies of the old ones: the mark stays as it was.
    ReleaseCells(old, static_cast<int64_t>(oldWidth) * oldHeight);
    return true;
}

void CDS_Grid::Copy(const CDS_Grid* source) {
    // Copying a grid onto itself must stop here, because SetSize would release the very cells to
    // be read.
    if (source == nullptr || source == this) return;
    SetSize(source->width_, source->height_);
    const int64_t count = static_cast<int64_t>(width_) * height_;
    // A quit stops the copy: the cells not reached stay real 0.
    VM_QuitWatch watch;
    for (int64_t i = 0; i < count && !watch.Due(); ++i) ScriptValue_CopyNew(&cells_[i], &source->cells_[i]);
    // SetSize cleared the flag, and the copied cells can hold records only if the source's could.
    mayHoldRecords_ = source->mayHoldRecords_;
}

void CDS_Grid::Clear(const ScriptValue* value) {
    // Copy first: the value may be one of the cells.
    ScriptValue copy;
    ScriptValue_CopyNew(&copy, value);
    // Set before the first cell is written. A real value does not reset the flag, since a quit can
    // leave older records in the cells not reached.
    if (copy.Kind() != KIND_REAL) mayHoldRecords_ = true;
    const int64_t count = static_cast<int64_t>(width_) * height_;
    VM_QuitWatch watch;
    for (int64_t i = 0; i < count && !watch.Due(); ++i) ScriptValue_Copy(&cells_[i], &copy);
    ScriptValue_Free(&copy);
}

// The cell is used without a null test, so the caller must pass coordinates inside the grid;
// CellOp is the form that checks them.
void CDS_Grid::SetCell(int32_t x, int32_t y, const ScriptValue* value) { ScriptValue_Copy(Cell(x, y), value); }

// ---------------------------------------------------------------------------
// Regions

CDS_Grid::Rect CDS_Grid::ClipRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
    // The corners may come in either order. In a grid 10 wide, 12 and -3 become 0 to 9. A region
    // wholly outside, such as 12 to 15, becomes 12 to 9, and a start above its end is how the
    // callers recognise an empty region.
    return Rect{std::max(0, std::min(x1, x2)), std::max(0, std::min(y1, y2)), std::min(width_ - 1, std::max(x1, x2)),
                std::min(height_ - 1, std::max(y1, y2))};
}

CDS_Grid::Disk CDS_Grid::ClipDisk(double xm, double ym, double r) const {
    // Starts with an empty box, which is the answer when the circle misses the grid. The radius is
    // squared once so that the walk needs no square root.
    Disk disk{Rect{0, 0, -1, -1}, xm, ym, r * r};
    // The bounds are rounded outwards and clamped while still doubles, so a huge coordinate is cut
    // to the grid before the cast to int32. A centre of 4.5 with radius 2 gives columns 2 to 7.
    const double x0 = std::max(0.0, std::floor(xm - r));
    const double x1 = std::min(static_cast<double>(width_) - 1, std::ceil(xm + r));
    const double y0 = std::max(0.0, std::floor(ym - r));
    const double y1 = std::min(static_cast<double>(height_) - 1, std::ceil(ym + r));
    // NaN bounds fail these tests too.
    if (!(x0 <= x1) || !(y0 <= y1)) return disk;
    disk.box =
        Rect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1), static_cast<int32_t>(y1)};
    return disk;
}

// visit(cell, x, y) answers true to stop the walk; the walk answers whether it stopped.
template <typename Visit>
bool CDS_Grid::WalkRect(const Rect& rect, Visit visit) const {
    // An empty region must end here: the loop would otherwise ask for a cell in a row outside the
    // grid, and a negative row count would wrap when cast to unsigned.
    if (rect.x0 > rect.x1 || rect.y0 > rect.y1) return false;
    VM_QuitWatch watch;
    for (int32_t x = rect.x0; x <= rect.x1; ++x) {
        // The quit is polled once per column, with the number of cells about to be visited. A quit
        // answers false, the same as a walk that ran to its end.
        if (watch.Due(static_cast<uint64_t>(rect.y1 - rect.y0) + 1)) return false;
        ScriptValue* cell = Cell(x, rect.y0);
        // Cells of one column are width_ apart, so adding the width steps down one row.
        for (int32_t y = rect.y0; y <= rect.y1; ++y, cell += width_) {
            if (visit(cell, x, y)) return true;
        }
    }
    return false;
}

template <typename Visit>
bool CDS_Grid::WalkDisk(const Disk& disk, Visit visit) const {
    VM_QuitWatch watch;
    for (int32_t x = disk.box.x0; x <= disk.box.x1; ++x) {
        if (watch.Due(static_cast<uint64_t>(disk.box.y1 - disk.box.y0) + 1)) return false;
        const double dx = x - disk.xm;
        for (int32_t y = disk.box.y0; y <= disk.box.y1; ++y) {
            const double dy = y - disk.ym;
            // The distance runs from the cell's integer position to the centre, and the edge
            // counts as inside. With centre (2,2) and radius 1.5 the limit is 2.25, so (3,3) at 2
            // is visited and (4,2) at 4 is not. A NaN centre or radius fails the comparison, so no
            // cell is visited.
            if (dx * dx + dy * dy <= disk.r2 && visit(Cell(x, y), x, y)) return true;
        }
    }
    return false;
}

void DS_GridReportOutOfBounds(int32_t index, int32_t x, int32_t y, int32_t width, int32_t height, bool writing) {
    MessageConsole->Output("Grid %d, index out of bounds %s [%d,%d] - size is [%d,%d]\n", index,
                           writing ? "writing" : "reading", x, y, width, height);
}

// The index serves only the out-of-bounds message; the cell is found in this object. Outside the
// grid GetCell answers null and nothing changes.
void CDS_Grid::CellOp(int32_t index, int32_t operation, int32_t x, int32_t y, const ScriptValue* value) {
    ScriptValue* cell = GetCell(x, y);
    if (cell == nullptr) {
        DS_GridReportOutOfBounds(index, x, y, width_, height_, true);
        return;
    }
    ApplyOp(cell, operation, value);
}

void CDS_Grid::RegionOp(int32_t operation, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* value) {
    // The value may be one of the cells: work from a copy.
    ScriptValue copy;
    // Adding cell 0 of the row 2, 5 to the whole row gives 4, 7; without the copy the second cell
    // would get the already changed 4 and become 9.
    ScriptValue_CopyNew(&copy, value);
    WalkRect(ClipRect(x1, y1, x2, y2), [&](ScriptValue* cell, int32_t, int32_t) {
        ApplyOp(cell, operation, &copy);
        return false;
    });
    ScriptValue_Free(&copy);
}

void CDS_Grid::DiskOp(int32_t operation, double xm, double ym, double r, const ScriptValue* value) {
    ScriptValue copy;
    ScriptValue_CopyNew(&copy, value);
    WalkDisk(ClipDisk(xm, ym, r), [&](ScriptValue* cell, int32_t, int32_t) {
        ApplyOp(cell, operation, &copy);
        return false;
    });
    ScriptValue_Free(&copy);
}

void CDS_Grid::GridRegionOp(int32_t operation, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                            int32_t x, int32_t y) {
    if (source == nullptr) return;
    // Worked in 64 bits because negating the smallest int32 or adding a shift could overflow.
    // Clipping the source at 0 does not move the destination: the first source column that remains
    // lands at x.
    int64_t sx0 = std::max(0, std::min(x1, x2));
    int64_t sx1 = std::min(source->width_ - 1, std::max(x1, x2));
    int64_t sy0 = std::max(0, std::min(y1, y2));
    int64_t sy1 = std::min(source->height_ - 1, std::max(y1, y2));
    int64_t dx = x;
    int64_t dy = y;
    // A negative destination cuts off the start of the source instead: with x at -2, source
    // columns 0 to 5 shrink to 2 to 5 and land from column 0.
    if (dx < 0) {
        sx0 -= dx;
        dx = 0;
    }
    if (dy < 0) {
        sy0 -= dy;
        dy = 0;
    }
    // Trims the end to what fits. With width 10, destination 7 and source 2 to 8, the last column
    // would be 13, so sx1 becomes 10 - 7 + 2 - 1 = 4 and three columns fill 7 to 9.
    if (sx1 - sx0 + dx > width_ - 1) sx1 = width_ - dx + sx0 - 1;
    if (sy1 - sy0 + dy > height_ - 1) sy1 = height_ - dy + sy0 - 1;
    if (sx0 > sx1 || sy0 > sy1) return;
    const int64_t shiftX = dx - sx0;
    const int64_t shiftY = dy - sy0;
    // Walk away from the destination so that a copy within one grid reads every
    // source cell before it is overwritten.
    const bool xDown = dx > sx0;
    // Moving rows 0 to 2 down by one within a grid has to go 2, 1, 0; in rising order row 0 would
    // be written over row 1 before row 1 was read.
    const bool yDown = dy > sy0;
    VM_QuitWatch watch;
    for (int64_t i = 0; i <= sx1 - sx0 && !watch.Due(static_cast<uint64_t>(sy1 - sy0) + 1); ++i) {
        const int64_t sx = xDown ? sx1 - i : sx0 + i;
        const int64_t tx = sx + shiftX;
        for (int64_t j = 0; j <= sy1 - sy0; ++j) {
            const int64_t sy = yDown ? sy1 - j : sy0 + j;
            const int64_t ty = sy + shiftY;
            if (sx < 0 || sy < 0 || tx < 0 || ty < 0 || sx >= source->width_ || sy >= source->height_ || tx >= width_ ||
                ty >= height_) {
                continue;
            }
            ApplyOp(Cell(static_cast<int32_t>(tx), static_cast<int32_t>(ty)), operation,
                    source->Cell(static_cast<int32_t>(sx), static_cast<int32_t>(sy)));
        }
    }
}

// ---------------------------------------------------------------------------
// Sums, extremes and searches

template <typename Walk>
void CDS_Grid::Sum(Walk walk, ScriptValue* result, bool mean) const {
    double total = 0.0;
    int64_t counted = 0;
    walk([&](const ScriptValue* cell, int32_t, int32_t) {
        // Only plain reals enter the total and the count, so the mean of 2, "a" and 4 is 3. With
        // no reals the mean is 0.
        if (cell->kind == KIND_REAL) {
            total += cell->real;
            ++counted;
        }
        return false;
    });
    ScriptValue_SetReal(result, !mean ? total : counted > 0 ? total / static_cast<double>(counted) : 0.0);
}

void CDS_Grid::GetSum(int32_t x1, int32_t y1, int32_t x2, int32_t y2, ScriptValue* result) const {
    const Rect rect = ClipRect(x1, y1, x2, y2);
    // The common case, a plain walk adding reals, kept tight.
    double total = 0.0;
    // Zero or negative when the region was clipped away, which the loop condition tests before a
    // cell is fetched.
    const int32_t rows = rect.y1 - rect.y0 + 1;
    for (int32_t x = rect.x0; x <= rect.x1 && rows > 0; ++x) {
        const ScriptValue* cell = Cell(x, rect.y0);
        for (int32_t i = 0; i < rows; ++i, cell += width_) {
            if (cell->kind == KIND_REAL) total += cell->real;
        }
    }
    ScriptValue_SetReal(result, total);
}

void CDS_Grid::GetMean(int32_t x1, int32_t y1, int32_t x2, int32_t y2, ScriptValue* result) const {
    const Rect rect = ClipRect(x1, y1, x2, y2);
    // The lambda fixes the region and leaves the visitor open, so Sum, Extreme and Search each
    // serve both rectangles and disks.
    Sum([&](auto visit) { return WalkRect(rect, visit); }, result, true);
}

void CDS_Grid::GetDiskSum(double xm, double ym, double r, ScriptValue* result) const {
    const Disk disk = ClipDisk(xm, ym, r);
    Sum([&](auto visit) { return WalkDisk(disk, visit); }, result, false);
}

void CDS_Grid::GetDiskMean(double xm, double ym, double r, ScriptValue* result) const {
    const Disk disk = ClipDisk(xm, ym, r);
    Sum([&](auto visit) { return WalkDisk(disk, visit); }, result, true);
}

template <typename Walk>
void CDS_Grid::Extreme(Walk walk, ScriptValue* result, bool largest) const {
    const ScriptValue* best = nullptr;
    walk([&](const ScriptValue* cell, int32_t, int32_t) {
        // The first cell visited sets the kind, and only cells of that same kind compete: for "b",
        // 5, "a" the maximum is "b". Ties keep the earlier cell.
        if (best == nullptr) {
            best = cell;
        } else if (cell->kind == best->kind) {
            if (cell->kind == KIND_REAL) {
                if (largest ? cell->real > best->real : cell->real < best->real) best = cell;
            } else if (cell->kind == KIND_STRING) {
                const int c = std::strcmp(TextOrEmpty(cell), TextOrEmpty(best));
                if (largest ? c > 0 : c < 0) best = cell;
            }
        }
        return false;
    });
    // The best cell is tracked by pointer and copied once at the end. An empty region leaves the
    // result untouched.
    if (best != nullptr) ScriptValue_Copy(result, best);
}

void CDS_Grid::GetMax(int32_t x1, int32_t y1, int32_t x2, int32_t y2, ScriptValue* result) const {
    const Rect rect = ClipRect(x1, y1, x2, y2);
    Extreme([&](auto visit) { return WalkRect(rect, visit); }, result, true);
}

void CDS_Grid::GetMin(int32_t x1, int32_t y1, int32_t x2, int32_t y2, ScriptValue* result) const {
    const Rect rect = ClipRect(x1, y1, x2, y2);
    Extreme([&](auto visit) { return WalkRect(rect, visit); }, result, false);
}

void CDS_Grid::GetDiskMax(double xm, double ym, double r, ScriptValue* result) const {
    const Disk disk = ClipDisk(xm, ym, r);
    Extreme([&](auto visit) { return WalkDisk(disk, visit); }, result, true);
}

void CDS_Grid::GetDiskMin(double xm, double ym, double r, ScriptValue* result) const {
    const Disk disk = ClipDisk(xm, ym, r);
    Extreme([&](auto visit) { return WalkDisk(disk, visit); }, result, false);
}

namespace {
enum SearchAnswer { SEARCH_EXISTS, SEARCH_X, SEARCH_Y };
}  // namespace

template <typename Walk>
void CDS_Grid::Search(Walk walk, const ScriptValue* value, ScriptValue* result, int what) const {
    // Two values match when CompareValues answers 0 under the current precision, so
    // ds_set_precision changes what a search finds.
    const double epsilon = DS.Precision;
    int32_t foundX = -1;
    int32_t foundY = -1;
    // The walk stops at the first match, which is the one with the smallest x and then the
    // smallest y. Without a match, or after a quit, both coordinates stay -1.
    const bool found = walk([&](const ScriptValue* cell, int32_t x, int32_t y) {
        if (CompareValues(cell, value, epsilon) != 0) return false;
        foundX = x;
        foundY = y;
        return true;
    });
    switch (what) {
        case SEARCH_EXISTS:
            ScriptValue_SetReal(result, found ? 1.0 : 0.0);
            break;
        case SEARCH_X:
            ScriptValue_SetReal(result, foundX);
            break;
        default:
            ScriptValue_SetReal(result, foundY);
            break;
    }
}

void CDS_Grid::ValueExists(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* value,
                           ScriptValue* result) const {
    const Rect rect = ClipRect(x1, y1, x2, y2);
    Search([&](auto visit) { return WalkRect(rect, visit); }, value, result, SEARCH_EXISTS);
}

void CDS_Grid::ValueX(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* value,
                      ScriptValue* result) const {
    const Rect rect = ClipRect(x1, y1, x2, y2);
    Search([&](auto visit) { return WalkRect(rect, visit); }, value, result, SEARCH_X);
}

// Runs the search again rather than reusing the one in ValueX. Both walk in the same order, so the
// two answers name the same cell as long as the grid and the precision do not change in between.
void CDS_Grid::ValueY(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* value,
                      ScriptValue* result) const {
    const Rect rect = ClipRect(x1, y1, x2, y2);
    Search([&](auto visit) { return WalkRect(rect, visit); }, value, result, SEARCH_Y);
}

void CDS_Grid::ValueDiskExists(double xm, double ym, double r, const ScriptValue* value, ScriptValue* result) const {
    const Disk disk = ClipDisk(xm, ym, r);
    Search([&](auto visit) { return WalkDisk(disk, visit); }, value, result, SEARCH_EXISTS);
}

void CDS_Grid::ValueDiskX(double xm, double ym, double r, const ScriptValue* value, ScriptValue* result) const {
    const Disk disk = ClipDisk(xm, ym, r);
    Search([&](auto visit) { return WalkDisk(disk, visit); }, value, result, SEARCH_X);
}

void CDS_Grid::ValueDiskY(double xm, double ym, double r, const ScriptValue* value, ScriptValue* result) const {
    const Disk disk = ClipDisk(xm, ym, r);
    Search([&](auto visit) { return WalkDisk(disk, visit); }, value, result, SEARCH_Y);
}

// ---------------------------------------------------------------------------
// Sort and shuffle

namespace {

// The sort key of one row, taken from the sorted column. The text pointer borrows the cell's
// string, and row remembers where the row stood before the sort.
struct RowKey {
    int32_t rank;  // 0 other kinds, 1 strings, 2 reals, 3 NaN
    double real;
    const char* text;
    int32_t row;
};

RowKey KeyOf(const ScriptValue* cell, int32_t row) {
    if (cell->kind == KIND_REAL) return RowKey{std::isnan(cell->real) ? 3 : 2, cell->real, nullptr, row};
    if (cell->kind == KIND_STRING) return RowKey{1, 0.0, TextOrEmpty(cell), row};
    return RowKey{0, 0.0, nullptr, row};
}

// -1, 0 or 1 in ascending order.
int CompareKeys(const RowKey& a, const RowKey& b) {
    // Kinds are ordered by rank first. NaN has a rank of its own because it compares false with
    // every number, which would leave the order inconsistent; two NaN keys count as equal.
    if (a.rank != b.rank) return a.rank < b.rank ? -1 : 1;
    if (a.rank == 2) return a.real < b.real ? -1 : (a.real > b.real ? 1 : 0);
    if (a.rank == 1) {
        const int c = std::strcmp(a.text, b.text);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return 0;
}

}  // namespace

// Sorts whole rows by one column, through an array of keys, and moves the rows only once the order
// is known. A column outside the grid or fewer than two rows does nothing.
void CDS_Grid::Sort(int32_t column, bool ascending) {
    if (column < 0 || column >= width_ || height_ < 2) return;
    auto* keys = static_cast<RowKey*>(MEM_ALLOC(static_cast<size_t>(height_) * sizeof(RowKey)));
    for (int32_t y = 0; y < height_; ++y) keys[y] = KeyOf(Place(column, y), y);
    // A row of the later run goes first when it sorts strictly before: rows whose
    // cells are equal keep their order. A quit during the sort leaves the rows.
    const bool sorted = DS_MergeSort(keys, height_, [ascending](const RowKey& left, const RowKey& right) {
        const int c = CompareKeys(left, right);
        return ascending ? c > 0 : c < 0;
    });
    if (!sorted) {
        MEM_FREE(keys);
        return;
    }
    // Rows move as raw blocks, in place, one permutation cycle at a time through
    // a one-row buffer: reference counts are untouched and no second block of the
    // grid's size is made.
    const size_t rowBytes = static_cast<size_t>(width_) * sizeof(ScriptValue);
    auto* spare = static_cast<ScriptValue*>(MEM_ALLOC(rowBytes));
    auto* placed = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(height_)));
    auto row = [this](int32_t y) { return cells_ + static_cast<int64_t>(y) * width_; };
    // After the sort, keys[to].row names the old row that belongs at position to. For the rows 2,
    // 0, 1 the cycle saves row 0, copies 2 into 0 and 1 into 2, then puts the saved row into 1.
    // Rows already placed or already in position are skipped.
    for (int32_t start = 0; start < height_; ++start) {
        if (placed[start] != 0 || keys[start].row == start) continue;
        std::memcpy(spare, row(start), rowBytes);
        int32_t to = start;
        for (;;) {
            placed[to] = 1;
            const int32_t from = keys[to].row;
            if (from == start) {
                std::memcpy(row(to), spare, rowBytes);
                break;
            }
            std::memcpy(row(to), row(from), rowBytes);
            to = from;
        }
    }
    MEM_FREE(placed);
    MEM_FREE(spare);
    MEM_FREE(keys);
}

// Makes eight random swaps per cell, so a 3 x 2 grid takes 48 rounds. Each round draws four
// numbers even when both positions are the same, so the number and order of the draws affect the
// random values that come after.
void CDS_Grid::Shuffle() {
    const int64_t rounds = static_cast<int64_t>(width_) * height_ * 8;
    VM_QuitWatch watch;
    for (int64_t i = 0; i < rounds && !watch.Due(); ++i) {
        const auto x1 = static_cast<int32_t>(Random_IRandom(width_));
        const auto x2 = static_cast<int32_t>(Random_IRandom(width_));
        const auto y1 = static_cast<int32_t>(Random_IRandom(height_));
        const auto y2 = static_cast<int32_t>(Random_IRandom(height_));
        if (x1 != x2 || y1 != y2) std::swap(*Place(x1, y1), *Place(x2, y2));
    }
}

// ---------------------------------------------------------------------------
// Text form

char* CDS_Grid::Write() const {
    // Writes the kind code, the width and the height, then the cells column by column, although
    // memory holds them by rows. Read depends on exactly this order.
    CStream stream(0);
    stream.WriteInteger(DS_FORM_GRID);
    stream.WriteInteger(width_);
    stream.WriteInteger(height_);
    // A grid without cells may still be wide: walk columns only when there are rows.
    for (int32_t x = 0; x < width_ && height_ > 0; ++x) {
        for (int32_t y = 0; y < height_; ++y) DS_WriteValue(&stream, Place(x, y));
    }
    return DS_StreamToText(stream);
}

// Builds the new cells in a separate block and swaps them in only when every value was read, so
// text that fails leaves the grid as it was.
bool CDS_Grid::Read(const char* text, bool legacy) {
    DS_TextReader reader(text, DS_FORM_GRID);
    int32_t width = 0;
    int32_t height = 0;
    if (!reader.Matches() || !reader.ReadField(&width) || !reader.ReadField(&height)) return false;
    if (!SizeFits(width, height)) {
        DS_GridReportBadSize(width, height);
        return false;
    }
    const int64_t count = static_cast<int64_t>(width) * height;
    // Compares the claimed size with the text that remains before allocating, so a short text
    // cannot ask for a huge block.
    if (count * DS_MinRecordBytes(legacy) > reader.BytesLeft()) return false;
    ScriptValue* cells = NewCells(count);
    for (int32_t x = 0; x < width && height > 0; ++x) {
        for (int32_t y = 0; y < height; ++y) {
            // Indexed with the new width by hand, since the members still describe the old grid.
            ScriptValue* cell = &cells[x + static_cast<int64_t>(y) * width];
            if (!DS_ReadValue(cell, reader.Stream(), legacy)) {
                // Scans the cells directly because mayHoldRecords_ still speaks for the old block,
                // while these may already hold strings.
                FreeCells(cells, count);
                return false;
            }
        }
    }
    // The old block is released under its own size and flag before either is replaced. The flag is
    // then set without looking at which kinds were read.
    ReleaseCells(cells_, static_cast<int64_t>(width_) * height_);
    cells_ = cells;
    mayHoldRecords_ = true;
    width_ = width;
    height_ = height;
    return true;
}
