// Motion planning grids: the grid table, the cell operations, the breadth-first
// search with its shared queue, the route written into a path, the debug drawing
// and the copy into a ds_grid.
#include "runner/commands/motion_grid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/memory_manager.h"
#include "core/value/value.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_helpers.h"
#include "render/pipeline/primitives.h"
#include "runner/world/instance/instance.h"
#include "runner/world/path.h"

namespace {

// The cells of a grid lie in one MemoryManager block, so this is the largest block divided by the
// 4 bytes of a cell. MPGrid_SizeFits compares against it.
constexpr int64_t kMaxCells =
    static_cast<int64_t>(MemoryManager::kMaxBlockSize) / static_cast<int64_t>(sizeof(int32_t));
constexpr float kPointSpeed = 100.0f;
constexpr uint32_t kForbiddenColour = 0x0000FFu;  // red (BGR)
constexpr uint32_t kFreeColour = 0x008000u;       // green (BGR)

// Division truncating toward zero, the quotient clamped to 0..last.
int32_t ClampedCell(int64_t offset, int32_t size, int32_t last) {
    // The 64-bit offset lets callers subtract two 32-bit coordinates without overflow. With size
    // 32 and last 9, offset 100 gives 3, offset -40 gives quotient -1 and so 0, and offset 1000
    // gives 31 and so 9. size must not be 0 and last must not be negative, because std::clamp
    // needs its lower bound no higher than its upper one; the callers' early return on a grid
    // without cells keeps the second rule.
    const int64_t q = offset / size;
    return static_cast<int32_t>(std::clamp<int64_t>(q, 0, last));
}

// The search queue every grid shares: a ring of cells (column and row, so no
// division finds them again) whose capacity is a power of two, doubled when full,
// kept from one search to the next.
struct QueuedCell {
    int32_t h;
    int32_t v;
};

// Owns the storage, while the read position and count of a running search live in its Ring. Begin
// hands out the same storage each time, so two searches cannot overlap. After Grow the old ring
// points at freed cells, and the caller must go on with the ring returned.
class SearchQueue {
public:
    // A search works on a copy of the ring in its own variables (so that the marks
    // it writes into the cells cannot be taken for writes to the queue) and hands
    // it back only to grow it.
    struct Ring {
        QueuedCell* cells;
        // Because the capacity is a power of two, & mask wraps an index without a division: at
        // capacity 4096 the mask is 4095, and index 4096 becomes 0.
        uint32_t mask;  // capacity - 1
        uint32_t read;
        uint32_t count;
    };
    // The queue emptied, with its storage.
    Ring Begin() {
        // Storage is made by the first search, and again by the first one after Free. Entries left
        // by an earlier search need no clearing, since a count of 0 hides them.
        if (cells_ == nullptr) Reallocate(kFirstCapacity);
        return Ring{cells_, capacity_ - 1, 0, 0};
    }
    // The ring with its storage doubled, the waiting entries moved to the start of
    // the new storage in queue order.
    __attribute__((noinline)) Ring Grow(const Ring& ring) {
        QueuedCell* old = cells_;
        const uint32_t oldMask = ring.mask;
        // Reallocate frees the block cells_ points at, so the old one is detached first; otherwise
        // the copy below would read freed memory.
        cells_ = nullptr;
        Reallocate(capacity_ * 2);
        // The old mask unwinds the wrap. With capacity 4, read 3 and count 4 the entries come from
        // slots 3, 0, 1, 2 and land in 0, 1, 2, 3, which is why the new ring starts reading at 0.
        for (uint32_t i = 0; i < ring.count; ++i) cells_[i] = old[(ring.read + i) & oldMask];
        MEM_FREE(old);
        return Ring{cells_, capacity_ - 1, 0, ring.count};
    }
    void Free() {
        MEM_FREE(cells_);
        // Null is what makes the next Begin allocate again at kFirstCapacity.
        cells_ = nullptr;
        capacity_ = 0;
    }

private:
    static constexpr uint32_t kFirstCapacity = 4096;

    // Carries nothing over from the old block; Grow copies the waiting entries itself.
    void Reallocate(uint32_t capacity) {
        MEM_FREE(cells_);
        cells_ = static_cast<QueuedCell*>(MEM_ALLOC(static_cast<size_t>(capacity) * sizeof(QueuedCell)));
        capacity_ = capacity;
    }

    QueuedCell* cells_ = nullptr;
    uint32_t capacity_ = 0;
};

SearchQueue g_queue;

// The index is the grid's id. A destroyed grid leaves a null behind and is not erased, since
// erasing would shift the ids after it.
std::vector<CGrid*> g_grids;

}  // namespace

// ---- CGrid ---------------------------------------------------------------------------

void* CGrid::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC(size); }
// Pairs with the MEM_ALLOC of operator new, so the block must go back to the same manager.
void CGrid::operator delete(void* block) { MEM_FREE(block); }

// The cleared allocation is what makes all cells free, because MP_GRID_FREE is 0. A grid with no
// columns or no rows keeps cells_ null; the other methods then stop at a cellCount_ test or at a
// bounds test that no cell can pass.
CGrid::CGrid(int32_t left, int32_t top, int32_t hCells, int32_t vCells, int32_t cellWidth, int32_t cellHeight)
    : left_(left),
      top_(top),
      cellWidth_(cellWidth),
      cellHeight_(cellHeight),
      hCells_(hCells),
      vCells_(vCells),
      cellCount_(hCells * vCells) {
    if (cellCount_ > 0) {
        cells_ = static_cast<int32_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(cellCount_) * sizeof(int32_t)));
    }
}

CGrid::~CGrid() { MEM_FREE(cells_); }

void CGrid::ClearAll() {
    // Filling bytes with 0 works only while MP_GRID_FREE is 0; another value would need a loop
    // over the cells.
    if (cellCount_ > 0) std::memset(cells_, 0, static_cast<size_t>(cellCount_) * sizeof(int32_t));
}

// Both indices are tested on their own, because a bad row can still give an index inside the
// block: with 10 rows, column 2 and row 12 give 32, which is cell (3, 2).
void CGrid::ClearCell(int32_t h, int32_t v) {
    if (h >= 0 && h < hCells_ && v >= 0 && v < vCells_) cells_[v + h * vCells_] = MP_GRID_FREE;
}

void CGrid::AddCell(int32_t h, int32_t v) {
    if (h >= 0 && h < hCells_ && v >= 0 && v < vCells_) cells_[v + h * vCells_] = MP_GRID_FORBIDDEN;
}

int32_t CGrid::GetCell(int32_t h, int32_t v) const {
    if (h >= 0 && h < hCells_ && v >= 0 && v < vCells_) return cells_[v + h * vCells_];
    return MP_GRID_FORBIDDEN;
}

// Shared by the clear and add forms. Corners are put in order first, and both end cells are
// included: with left 0 and width 32, x from 70 to 10 covers columns 0 to 2. Clamping moves a
// rectangle beyond the grid onto its border cells and does not drop it.
void CGrid::SetRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
    if (cellCount_ == 0) return;
    const int32_t h0 = ClampedCell(static_cast<int64_t>(std::min(x1, x2)) - left_, cellWidth_, hCells_ - 1);
    const int32_t h1 = ClampedCell(static_cast<int64_t>(std::max(x1, x2)) - left_, cellWidth_, hCells_ - 1);
    const int32_t v0 = ClampedCell(static_cast<int64_t>(std::min(y1, y2)) - top_, cellHeight_, vCells_ - 1);
    const int32_t v1 = ClampedCell(static_cast<int64_t>(std::max(y1, y2)) - top_, cellHeight_, vCells_ - 1);
    for (int32_t h = h0; h <= h1; ++h) {
        for (int32_t v = v0; v <= v1; ++v) cells_[v + h * vCells_] = value;
    }
}

void CGrid::ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    SetRectangle(x1, y1, x2, y2, MP_GRID_FREE);
}

void CGrid::AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    SetRectangle(x1, y1, x2, y2, MP_GRID_FORBIDDEN);
}

void CGrid::AddInstance(CInstance* instance, bool precise) {
    if (instance == nullptr || cellCount_ == 0) return;
    // The box is read just below, so it has to be brought up to date first.
    instance->RefreshCollisionBox();
    const int32_t h0 = ClampedCell(static_cast<int64_t>(instance->bboxLeft) - left_, cellWidth_, hCells_ - 1);
    const int32_t h1 = ClampedCell(static_cast<int64_t>(instance->bboxRight) - left_, cellWidth_, hCells_ - 1);
    const int32_t v0 = ClampedCell(static_cast<int64_t>(instance->bboxTop) - top_, cellHeight_, vCells_ - 1);
    const int32_t v1 = ClampedCell(static_cast<int64_t>(instance->bboxBottom) - top_, cellHeight_, vCells_ - 1);
    for (int32_t h = h0; h <= h1; ++h) {
        for (int32_t v = v0; v <= v1; ++v) {
            int32_t& cell = cells_[v + h * vCells_];
            if (!precise) {
                cell = MP_GRID_FORBIDDEN;
                continue;
            }
            // A forbidden cell cannot change any more, so the costlier instance test is skipped
            // for it.
            if (cell == MP_GRID_FORBIDDEN) continue;
            const int64_t x = left_ + static_cast<int64_t>(h) * cellWidth_;
            const int64_t y = top_ + static_cast<int64_t>(v) * cellHeight_;
            // The far corner is the last unit inside the cell, hence the - 1: with left 0 and
            // width 32, column 2 is tested as 64 to 95, and 96 belongs to column 3.
            if (instance->CollisionRectangle(static_cast<float>(x), static_cast<float>(y),
                                             static_cast<float>(x + cellWidth_ - 1),
                                             static_cast<float>(y + cellHeight_ - 1), true)) {
                cell = MP_GRID_FORBIDDEN;
            }
        }
    }
}

// Unlike the rectangle methods this one refuses points outside and does not clamp them, and it
// leaves h and v unset when it answers false.
bool CGrid::CellOf(int32_t x, int32_t y, int32_t* h, int32_t* v) const {
    const int64_t dx = static_cast<int64_t>(x) - left_;
    const int64_t dy = static_cast<int64_t>(y) - top_;
    // Negative offsets must be caught before the division, which would turn -5 / 32 into 0 and
    // accept the point. The upper bound is exclusive: 4 columns of 32 take offsets 0 to 127. A
    // grid without cells fails here for any point, so ComputePath never reads a null cells_.
    if (dx < 0 || dy < 0 || dx >= static_cast<int64_t>(cellWidth_) * hCells_ ||
        dy >= static_cast<int64_t>(cellHeight_) * vCells_) {
        return false;
    }
    *h = static_cast<int32_t>(dx / cellWidth_);
    *v = static_cast<int32_t>(dy / cellHeight_);
    return true;
}

// Runs in a fixed order: find both cells, let Search mark distances, let BuildPath follow them
// back, then wipe them. The path is touched only after the search has succeeded.
bool CGrid::ComputePath(CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, bool diagonal) {
    if (path == nullptr) return false;
    int32_t hs, vs, hg, vg;
    if (!CellOf(xs, ys, &hs, &vs) || !CellOf(xg, yg, &hg, &vg)) return false;
    const int32_t start = vs + hs * vCells_;
    const int32_t goal = vg + hg * vCells_;
    if (cells_[start] == MP_GRID_FORBIDDEN || cells_[goal] == MP_GRID_FORBIDDEN) return false;

    const bool found = Search(start, goal, diagonal);
    // BuildPath reads the marks, so it must come before the pass below, where std::min turns a
    // mark of 7 into 0 and leaves -1 alone. That pass also runs after a failed search, whose marks
    // would otherwise look like occupied cells to the next one.
    if (found) BuildPath(path, xs, ys, xg, yg, start, goal, diagonal);
    // The marks go; forbidden cells stay.
    for (int32_t i = 0; i < cellCount_; ++i) cells_[i] = std::min(cells_[i], MP_GRID_FREE);
    return found;
}

// Spreads from the start in waves: each cell taken from the queue gives its empty neighbours its
// own mark plus one. The marks serve both as distances for BuildPath and as the record of visited
// cells. The function leaves them in place on either result, so the caller has to wipe them.
bool CGrid::Search(int32_t start, int32_t goal, bool diagonal) {
    int32_t* const cells = cells_;
    const int32_t V = vCells_;
    const int32_t lastH = hCells_ - 1;
    const int32_t lastV = vCells_ - 1;
    SearchQueue::Ring queue = g_queue.Begin();
    const auto push = [&](int32_t h, int32_t v) __attribute__((always_inline)) {
        // count reaches mask + 1 when the ring is full, and writing then would overwrite the
        // oldest waiting entry.
        if (queue.count > queue.mask) [[unlikely]]
            queue = g_queue.Grow(queue);
        queue.cells[(queue.read + queue.count) & queue.mask] = QueuedCell{h, v};
        ++queue.count;
    };
    // Distances start at 1, because 0 means an empty cell and the start would otherwise be visited
    // again.
    cells[start] = 1;
    push(start / V, start % V);
    while (queue.count != 0) {
        const QueuedCell at = queue.cells[queue.read];
        queue.read = (queue.read + 1) & queue.mask;
        --queue.count;
        const int32_t h = at.h;
        const int32_t v = at.v;
        const int32_t cell = v + h * V;
        // Also covers a start and goal in the same cell: the first entry taken is the goal, and
        // the route between is empty.
        if (cell == goal) return true;
        const int32_t w = cells[cell] + 1;
        // Which neighbours are empty, before any of them is marked.
        const bool left = h > 0 && cells[cell - V] == 0;
        // The column and row tests are needed because the cells form one flat block: for a cell in
        // row 0, cell - 1 would be the last row of the column before.
        const bool right = h < lastH && cells[cell + V] == 0;
        const bool up = v > 0 && cells[cell - 1] == 0;
        const bool down = v < lastV && cells[cell + 1] == 0;
        // A cell is marked at the moment it is queued, not when it is taken out, so no cell enters
        // the queue twice.
        if (left) {
            cells[cell - V] = w;
            push(h - 1, v);
        }
        if (right) {
            cells[cell + V] = w;
            push(h + 1, v);
        }
        if (up) {
            cells[cell - 1] = w;
            push(h, v - 1);
        }
        if (down) {
            cells[cell + 1] = w;
            push(h, v + 1);
        }
        if (!diagonal) continue;
        // A diagonal cell is inside the grid whenever both its orthogonal cells are.
        const auto visit = [&](bool open, int32_t dh, int32_t dv) __attribute__((always_inline)) {
            // The flags passed as open were read before the orthogonal neighbours were marked;
            // reading the cells again here would find them taken and block the diagonal step. The
            // target gets the same w, so a diagonal move counts as one step.
            const int32_t to = cell + dv + dh * V;
            if (open && cells[to] == 0) {
                cells[to] = w;
                push(h + dh, v + dv);
            }
        };
        visit(down && left, -1, 1);
        visit(up && left, -1, -1);
        visit(down && right, 1, 1);
        visit(up && right, 1, -1);
    }
    return false;
}

// Walks the marks from goal to start, then writes the points in the other direction. It only reads
// cells, and relies on the marks Search has just left.
void CGrid::BuildPath(CPath* path, int32_t xs, int32_t ys, int32_t xg, int32_t yg, int32_t start, int32_t goal,
                      bool diagonal) const {
    // The route back from the goal: to a neighbour one mark lower, orthogonal ones
    // first. A diagonal step back is taken only past two cells that are not
    // forbidden, as the search took it, so the route never cuts a forbidden corner.
    std::vector<int32_t> route;
    const int32_t V = vCells_;
    int32_t cell = goal;
    while (cell != start) {
        const int32_t h = cell / V;
        const int32_t v = cell - h * V;
        // A marked cell other than the start was reached from a neighbour with a mark one lower,
        // so a goal marked 5 leads through 4, 3 and 2 to the start's 1.
        const int32_t want = cells_[cell] - 1;
        const bool hasLeft = h > 0, hasRight = h<hCells_ - 1, hasUp = v> 0, hasDown = v < vCells_ - 1;
        int32_t next = -1;
        if (hasLeft && cells_[cell - V] == want) {
            next = cell - V;
        } else if (hasRight && cells_[cell + V] == want) {
            next = cell + V;
        } else if (hasUp && cells_[cell - 1] == want) {
            next = cell - 1;
        } else if (hasDown && cells_[cell + 1] == want) {
            next = cell + 1;
        } else if (diagonal) {
            const auto passable = [&](bool inside, int32_t c) { return inside && cells_[c] != MP_GRID_FORBIDDEN; };
            const bool l = passable(hasLeft, cell - V), r = passable(hasRight, cell + V);
            const bool u = passable(hasUp, cell - 1), d = passable(hasDown, cell + 1);
            // Entries here and in open pair up by position: left-down, right-down, left-up,
            // right-up, the order Search visits them in.
            const int32_t diagonals[4] = {cell - V + 1, cell + V + 1, cell - V - 1, cell + V - 1};
            const bool open[4] = {l && d, r && d, l && u, r && u};
            // open is tested before the cell is read, since at the border of the grid a diagonal
            // index can fall outside the block or in another column.
            for (int32_t i = 0; i < 4 && next < 0; ++i) {
                if (open[i] && cells_[diagonals[i]] == want) next = diagonals[i];
            }
        }
        // The marks always lead back to the start; a break here would be a broken search.
        if (next < 0) break;
        cell = next;
        // Neither the goal nor the start is stored, because the path uses the exact room points
        // for its two ends.
        if (cell != start) route.push_back(cell);
    }

    path->Clear();
    path->SetKind(PATH_KIND_STRAIGHT);
    path->SetClosed(false);
    path->AddPoint(static_cast<float>(xs), static_cast<float>(ys), kPointSpeed);
    // The route was gathered from the goal backwards, so it is read in reverse.
    for (auto it = route.rbegin(); it != route.rend(); ++it) {
        const int32_t h = *it / V;
        const int32_t v = *it - h * V;
        // Half the cell size moves the point from the corner to the centre: left 0, width 32 and
        // column 2 give 64 + 16 = 80. An odd width rounds down, 15 / 2 being 7.
        const int64_t cx = left_ + static_cast<int64_t>(h) * cellWidth_ + cellWidth_ / 2;
        const int64_t cy = top_ + static_cast<int64_t>(v) * cellHeight_ + cellHeight_ / 2;
        path->AddPoint(static_cast<float>(cx), static_cast<float>(cy), kPointSpeed);
    }
    path->AddPoint(static_cast<float>(xg), static_cast<float>(yg), kPointSpeed);
}

// Between searches cells hold only 0 or -1, so two colours are enough. Each corner is worked out
// in 64 bits before it becomes a float.
void CGrid::Draw() const {
    for (int32_t h = 0; h < hCells_; ++h) {
        for (int32_t v = 0; v < vCells_; ++v) {
            const uint32_t c = cells_[v + h * vCells_] == MP_GRID_FORBIDDEN ? kForbiddenColour : kFreeColour;
            const auto x1 = static_cast<float>(left_ + static_cast<int64_t>(h) * cellWidth_);
            const auto y1 = static_cast<float>(top_ + static_cast<int64_t>(v) * cellHeight_);
            Graphics_DrawRectangleColour(x1, y1, x1 + static_cast<float>(cellWidth_),
                                         y1 + static_cast<float>(cellHeight_), c, c, c, c, false);
        }
    }
}

// ---- The table -----------------------------------------------------------------------

bool MPGrid_SizeFits(int64_t hCells, int64_t vCells, int64_t cellWidth, int64_t cellHeight) {
    if (cellWidth <= 0 || cellHeight <= 0 || hCells < 0 || vCells < 0) return false;
    // Dividing the limit avoids a product that could overflow, and the test for 0 columns avoids
    // dividing by zero. Zero columns or rows are accepted and give an empty grid.
    return hCells == 0 || vCells <= kMaxCells / hCells;
}

// Checks the sizes before anything is allocated, as the constructor relies on them. The first
// empty slot is reused, so after grid 1 of 0, 1 and 2 is destroyed the next grid gets id 1 again.
int32_t MPGrid_Create(int32_t left, int32_t top, int32_t hCells, int32_t vCells, int32_t cellWidth,
                      int32_t cellHeight) {
    if (!MPGrid_SizeFits(hCells, vCells, cellWidth, cellHeight)) {
        char message[160];
        std::snprintf(message, sizeof message, "mp_grid_create: a grid of %d x %d cells of %d x %d is not possible",
                      hCells, vCells, cellWidth, cellHeight);
        ReportRuntimeError(message, false);
        return -1;
    }
    auto* grid = new CGrid(left, top, hCells, vCells, cellWidth, cellHeight);
    for (size_t i = 0; i < g_grids.size(); ++i) {
        if (g_grids[i] == nullptr) {
            g_grids[i] = grid;
            return static_cast<int32_t>(i);
        }
    }
    g_grids.push_back(grid);
    return static_cast<int32_t>(g_grids.size() - 1);
}

// Null stands both for an id out of range and for a slot whose grid was destroyed.
CGrid* MPGrid_Get(int32_t id) {
    return id >= 0 && static_cast<size_t>(id) < g_grids.size() ? g_grids[static_cast<size_t>(id)] : nullptr;
}

void MPGrid_Destroy(int32_t id) {
    CGrid* grid = MPGrid_Get(id);
    if (grid == nullptr) return;
    delete grid;
    // Emptying the slot keeps MPGrid_Get from answering a deleted grid and lets MPGrid_Create use
    // the id again.
    g_grids[static_cast<size_t>(id)] = nullptr;
}

void MPGrid_FreeAll() {
    for (CGrid* grid : g_grids) delete grid;
    // Swapping with an empty vector gives back its storage too, which clear() would keep. Ids
    // start from 0 again afterwards.
    std::vector<CGrid*>().swap(g_grids);
    g_queue.Free();
}

// Both grids and their sizes are checked before the first cell is written, so a refused copy
// leaves the target as it was.
void MPGrid_ToDSGrid(int32_t id, int32_t dsGrid) {
    const CGrid* grid = MPGrid_Get(id);
    int32_t count = 0;
    CDS_Grid* const* table = DS_GetGridTable(&count);
    CDS_Grid* target = dsGrid >= 0 && dsGrid < count ? table[dsGrid] : nullptr;
    if (grid == nullptr || target == nullptr) {
        ReportRuntimeError("Invalid source or destination grid", false);
        return;
    }
    if (grid->HCells() != target->Width() || grid->VCells() != target->Height()) {
        ReportRuntimeError("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
        return;
    }
    // One value is filled again for each cell; it only ever holds a real.
    ScriptValue value{};
    for (int32_t h = 0; h < grid->HCells(); ++h) {
        for (int32_t v = 0; v < grid->VCells(); ++v) {
            ScriptValue_SetReal(&value, grid->GetCell(h, v));
            target->SetCell(h, v, &value);
        }
    }
}
