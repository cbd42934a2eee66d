// Motion planning grids: a regular grid of cells laid over part of the room, each
// cell free (0) or forbidden (-1), and the shortest route of cell moves between two
// room points, written into a path. Grids live in a table; a grid's id is its slot.
//
// Cell (h, v) covers the room rectangle (left + h x cellWidth, top + v x cellHeight)
// .. (left + (h + 1) x cellWidth - 1, top + (v + 1) x cellHeight - 1) and is stored
// at v + h x V (column by column). A room point lies in the cell of its offsets from
// the corner divided by the cell size, truncated toward zero.
//
// The search is breadth-first over the cells: left, right, up and down, then (when
// diagonal moves are allowed) the four diagonal cells, a diagonal step only past two
// empty orthogonal cells. It marks distances in the cells themselves and clears them
// with one pass afterwards, so between searches a cell reads 0 or -1 only. The
// queue of cells is shared by all grids and kept (grown) from one search to the next.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CPath;

constexpr int32_t MP_GRID_FREE = 0;
constexpr int32_t MP_GRID_FORBIDDEN = -1;

class CGrid {
public:
    // All cells free. The caller has checked the sizes (MPGrid_SizeFits).
    CGrid(int32_t left, int32_t top, int32_t hCells, int32_t vCells, int32_t cellWidth, int32_t cellHeight);
    ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    void ClearAll();
    // Cell (h, v) free / forbidden; ignored outside the grid.
    void ClearCell(int32_t h, int32_t v);
    void AddCell(int32_t h, int32_t v);
    // The cell's value, -1 outside the grid.
    int32_t GetCell(int32_t h, int32_t v) const;
    // The cells the room rectangle touches (corners in either order), clamped to
    // the grid: columns (min x - left) / cellWidth .. (max x - left) / cellWidth, each
    // quotient truncated toward zero, rows alike.
    void ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    // Forbids the cells under the instance's bounding box; with `precise` only those
    // whose rectangle the instance meets (its precise rectangle test). Null adds nothing.
    void AddInstance(CInstance* instance, bool precise);
    // The shortest route from (xs, ys) to (xg, yg): false, with the path unchanged,
    // when the path is null, either point lies outside the grid or on a forbidden
    // cell, or no route exists. Otherwise the path becomes straight and open with the
    // points start, the centre of every cell between, goal (each at speed 100).
    bool ComputePath(CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal);
    // Every cell as a filled rectangle, forbidden red and free green.
    void Draw() const;

    int32_t Left() const { return left_; }
    int32_t Top() const { return top_; }
    int32_t HCells() const { return hCells_; }
    int32_t VCells() const { return vCells_; }
    int32_t CellWidth() const { return cellWidth_; }
    int32_t CellHeight() const { return cellHeight_; }

private:
    void SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    // The cell of a room point, false outside the grid.
    bool CellOf(int32_t x, int32_t y, int32_t* h, int32_t* v) const;
    // Fills the cells with their distances from the start cell until the goal
    // cell is taken from the queue; true when it was.
    bool Search(int32_t start, int32_t goal, bool diagonal);
    void BuildPath(CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, int32_t start, int32_t goal,
                   bool diagonal) const;

    int32_t left_;
    int32_t top_;
    int32_t cellWidth_;
    int32_t cellHeight_;
    int32_t hCells_;
    int32_t vCells_;
    int32_t* cells_ = nullptr;  // MemoryManager block of hCells_ x vCells_
    int32_t cellCount_;
};

// Whether a grid of these sizes can be made: cell sizes above 0, cell counts not
// negative and their product within one block of cells.
bool MPGrid_SizeFits(int64_t hCells, int64_t vCells, int64_t cellWidth, int64_t cellHeight);
// A new grid in the first empty slot (or a new one); answers its id. Sizes that
// MPGrid_SizeFits refuses report a non-fatal runtime error and answer -1.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t hCells, int32_t vCells, int32_t cellWidth, int32_t cellHeight);
// Deletes the grid and empties its slot; other ids are ignored.
void MPGrid_Destroy(int32_t id);
// The grid of the id, or null.
CGrid* MPGrid_Get(int32_t id);
// Deletes every grid, frees the table and the search queue (end of the game).
void MPGrid_FreeAll();
// Copies the cells (0 or -1, as reals) into the ds_grid of the same size: cell
// (h, v) into column h, row v. Another size reports "Error, grid sizes do not
// match (mp_grid_to_ds_grid) " and copies nothing; an id naming no grid reports
// "Invalid source or destination grid". Both errors are not fatal.
void MPGrid_ToDSGrid(int32_t id, int32_t dsGrid);
