// CDS_Grid: the ds_grid container, a rectangle of runtime values addressed by
// column and row. Cell (x, y) is cells[x + y * width], so a row is contiguous; a
// fresh cell is real 0.
//
// Regions. A rectangle given by two corners in either order covers the columns and
// rows between them, both ends included, clipped to the grid. A disk (centre xm,
// ym, radius r, doubles) covers the cells with (x - xm)^2 + (y - ym)^2 <= r^2
// within the clipped bounding box floor(xm - r) .. ceil(xm + r) (rows alike).
// Every walk goes column by column, each column from the top row down; that order
// decides which cell a search finds first and the order of a sum.
//
// Operations on a cell: GRID_OP_SET (a copy of the value), GRID_OP_ADD (reals add,
// two strings join, any other pairing sets), GRID_OP_MULTIPLY (two reals
// multiply, anything else changes nothing); any other code does nothing. "Real"
// and "string" mean a kind word of exactly 0 or 1.
//
// Sizes: a negative width or height, or more cells than one block can hold, is
// refused with a non-fatal runtime error and the grid is left as it was (empty for
// a new grid). A grid with no cells (a width or height of 0) is allowed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/value/value.h"

enum GridOperation : int32_t {
    GRID_OP_SET = 1,
    GRID_OP_ADD = 2,
    GRID_OP_MULTIPLY = 3,
};

class CDS_Grid {
public:
    CDS_Grid(int32_t width, int32_t height);
    // Releases every cell and frees the block.
    ~CDS_Grid();
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* object);

    // Whether a grid of that size can exist (both non-negative, the cells fitting
    // one block).
    static bool SizeFits(int64_t width, int64_t height);

    int32_t Width() const { return width_; }
    int32_t Height() const { return height_; }

    // Releases every cell and makes width x height real 0 cells. False, with the
    // size error reported and nothing changed, when the size is refused.
    bool SetSize(int32_t width, int32_t height);
    // Keeps the cells the old and new sizes share; new cells are real 0. Refused
    // sizes as SetSize.
    bool Resize(int32_t width, int32_t height);
    // Same size as the source, copies of every cell. A null source or the grid
    // itself changes nothing.
    void Copy(const CDS_Grid* source);
    // Every cell becomes a copy of the value.
    void Clear(const ScriptValue* value);

    // The cell, unchecked: the caller guarantees 0 <= x < width, 0 <= y < height.
    // A cell handed out may be written, so from then on the grid may hold records.
    ScriptValue* Cell(int32_t x, int32_t y) const {
        mayHoldRecords_ = true;
        return &cells_[x + static_cast<int64_t>(y) * width_];
    }
    // Every cell, row by row, to read; null for a grid without cells.
    const ScriptValue* Cells() const { return cells_; }
    // False while every cell is a real: no cell was handed out nor written with
    // anything but a real since the cells were made, so freeing them need not read
    // them (the pages of a big grid never written stay unmade) and the collector
    // finds nothing in them.
    bool MayHoldRecords() const { return mayHoldRecords_; }
    // The cell, or null outside the grid.
    ScriptValue* GetCell(int32_t x, int32_t y) const {
        return x >= 0 && x < width_ && y >= 0 && y < height_ ? Cell(x, y) : nullptr;
    }
    // Cell (x, y) becomes a copy of the value (unchecked, as Cell).
    void SetCell(int32_t x, int32_t y, const ScriptValue* value);

    // The operation on one cell. Outside the grid nothing changes and the message
    // console receives "Grid <index>, index out of bounds writing [x,y] - size is
    // [width,height]".
    void CellOp(int32_t index, int32_t operation, int32_t x, int32_t y, const ScriptValue* value);
    void RegionOp(int32_t operation, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* value);
    void DiskOp(int32_t operation, double xm, double ym, double r, const ScriptValue* value);
    // The operation on this grid's cells from the source rectangle placed with its
    // top-left corner at (x, y); pairs outside either grid are skipped. The walk
    // order reads every source cell before it is overwritten, so the source may be
    // this grid.
    void GridRegionOp(int32_t operation, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                      int32_t x, int32_t y);

    // Sum and mean of the real cells (other cells are skipped; a mean over none is
    // 0), as a real result.
    void GetSum(int32_t x1, int32_t y1, int32_t x2, int32_t y2, ScriptValue* result) const;
    void GetMean(int32_t x1, int32_t y1, int32_t x2, int32_t y2, ScriptValue* result) const;
    // The largest / smallest cell of the first cell's kind (reals by value, strings
    // as unsigned bytes; cells of other kinds are skipped), copied into the
    // result; an empty region leaves the result as it was.
    void GetMax(int32_t x1, int32_t y1, int32_t x2, int32_t y2, ScriptValue* result) const;
    void GetMin(int32_t x1, int32_t y1, int32_t x2, int32_t y2, ScriptValue* result) const;
    void GetDiskSum(double xm, double ym, double r, ScriptValue* result) const;
    void GetDiskMean(double xm, double ym, double r, ScriptValue* result) const;
    void GetDiskMax(double xm, double ym, double r, ScriptValue* result) const;
    void GetDiskMin(double xm, double ym, double r, ScriptValue* result) const;

    // The first cell in walk order equal to the value (CompareValues within the ds
    // precision): real 1 or 0; its column or row, or -1.
    void ValueExists(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* value,
                     ScriptValue* result) const;
    void ValueX(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* value, ScriptValue* result) const;
    void ValueY(int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* value, ScriptValue* result) const;
    void ValueDiskExists(double xm, double ym, double r, const ScriptValue* value, ScriptValue* result) const;
    void ValueDiskX(double xm, double ym, double r, const ScriptValue* value, ScriptValue* result) const;
    void ValueDiskY(double xm, double ym, double r, const ScriptValue* value, ScriptValue* result) const;

    // Reorders whole rows by the cells of one column (a column outside the grid
    // changes nothing). Ascending puts the cells that are not reals first (strings
    // byte-wise among themselves, other kinds before strings), then the reals by
    // value (NaN last); descending is the reverse. Rows whose cells are equal keep
    // their order. The values move as they are.
    void Sort(int32_t column, bool ascending);
    // width x height x 8 rounds: x1, x2 from Random_IRandom(width), y1, y2 from
    // Random_IRandom(height), and the two cells swap when they differ.
    void Shuffle();

    // The text form: identifier 601, width, height, then the cells column by column
    // ((0,0), (0,1) .. (0,height-1), (1,0) ..). A MemoryManager block.
    char* Write() const;
    // Rebuilds the grid from a text form; false, and the grid as it was, when the
    // text is not a grid's, its size is refused or it does not hold its cells.
    bool Read(const char* text, bool legacy);

private:
    ScriptValue* cells_ = nullptr;
    int32_t width_ = 0;
    int32_t height_ = 0;
    mutable bool mayHoldRecords_ = false;

    // The cell without the mark of Cell: for the moves of Sort and Shuffle, which
    // bring no new value in.
    ScriptValue* Place(int64_t x, int64_t y) const { return &cells_[x + y * width_]; }
    // Releases the cells when they may hold records, then frees the block.
    void ReleaseCells(ScriptValue* cells, int64_t count) const;

    struct Rect {
        int32_t x0, y0, x1, y1;  // inclusive; empty when x0 > x1 or y0 > y1
    };
    struct Disk {
        Rect box;
        double xm, ym, r2;
    };
    Rect ClipRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    Disk ClipDisk(double xm, double ym, double r) const;
    template <typename Visit>
    bool WalkRect(const Rect& rect, Visit visit) const;
    template <typename Visit>
    bool WalkDisk(const Disk& disk, Visit visit) const;
    template <typename Walk>
    void Sum(Walk walk, ScriptValue* result, bool mean) const;
    template <typename Walk>
    void Extreme(Walk walk, ScriptValue* result, bool largest) const;
    template <typename Walk>
    void Search(Walk walk, const ScriptValue* value, ScriptValue* result, int what) const;
};

// "Grid <index>, index out of bounds writing [x,y] - size is [width,height]" on the
// message console ("reading" for a read): a cell operation or access outside the grid.
void DS_GridReportOutOfBounds(int32_t index, int32_t x, int32_t y, int32_t width, int32_t height, bool writing);
// The non-fatal error of a refused grid size.
void DS_GridReportBadSize(int64_t width, int64_t height);
