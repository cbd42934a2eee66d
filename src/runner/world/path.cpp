// Paths: the polyline computation, positions along it, the edits, and the table.
#include "runner/world/path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/code/runtime_error.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/value/safe_math.h"
#include "core/value/value_string.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/vertex_batch.h"
#include "runner/game_image.h"

namespace {

// A deeper subdivision than the builtins allow only multiplies the points: a
// precision read from the image is kept as it is, but curves use at most this.
constexpr int32_t kMaxPrecision = 8;
// Five 32-bit fields at offsets 0, 4, 8, 12 and 16: name offset, kind, closed flag, precision and
// point count. The points follow directly.
constexpr uint32_t kRecordHeader = 20;
constexpr uint32_t kPointSize = 12;

// Copies the bytes because a record in the image need not be aligned for a float, and a pointer
// cast would break the aliasing rules.
float LoadF32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

PathPoint Mid(const PathPoint& a, const PathPoint& b) {
    return PathPoint{(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f};
}

// Left squared to spare a root: Subdivide compares it with 16, which is a distance of 4.
float SquaredDistance(const PathPoint& a, const PathPoint& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    return dx * dx + dy * dy;
}

}  // namespace

// With these two, new and delete of a path go through the MemoryManager, like its point blocks.
void* CPath::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC(size); }
void CPath::operator delete(void* block) { MEM_FREE(block); }

CPath::~CPath() {
    MEM_FREE(points_);
    MEM_FREE(computed_);
}

// Reads the point count without a check of its own: CheckRecord must have accepted the record
// first, or the loop could read past the chunk.
void CPath::LoadFromChunk(const GameImageView& image, uint32_t record) {
    kind_ = static_cast<int32_t>(image.U32(record + 4));
    closed_ = image.U32(record + 8) != 0;
    precision_ = static_cast<int32_t>(image.U32(record + 12));
    const auto n = static_cast<int32_t>(image.U32(record + 16));
    pointCount_ = 0;
    ReservePoints(n);
    const uint8_t* at = image.base + record + kRecordHeader;
    for (int32_t i = 0; i < n; ++i, at += kPointSize) {
        points_[i] = PathPoint{LoadF32(at), LoadF32(at + 4), LoadF32(at + 8)};
    }
    pointCount_ = n;
    Compute();
}

// Copies only the control points and settings; the polyline, length and time are computed again
// from them.
void CPath::CopyFrom(const CPath& other) {
    if (&other == this) return;
    kind_ = other.kind_;
    closed_ = other.closed_;
    precision_ = other.precision_;
    pointCount_ = 0;
    ReservePoints(other.pointCount_);
    // An empty source may have a null points_, which memcpy must not be given even for zero bytes.
    if (other.pointCount_ > 0) {
        std::memcpy(points_, other.points_, static_cast<size_t>(other.pointCount_) * sizeof(PathPoint));
    }
    pointCount_ = other.pointCount_;
    Compute();
}

// Grows to at least 8, to double the old capacity, or to the request if that is larger: at
// capacity 8, asking for 9 gives 16 and asking for 30 gives 30. The block may move, so pointers
// into points_ go stale; pointCount_ is left to the caller.
void CPath::ReservePoints(int32_t capacity) {
    if (capacity <= pointCapacity_) return;
    const int32_t grown = std::max(capacity, pointCapacity_ < 8 ? 8 : pointCapacity_ * 2);
    points_ = static_cast<PathPoint*>(MEM_REALLOC(points_, static_cast<size_t>(grown) * sizeof(PathPoint)));
    pointCapacity_ = grown;
}

// ---- Edits ---------------------------------------------------------------------------

void CPath::Clear() {
    // Kind, closed flag and precision survive. The null pointers and zero capacities let later
    // points start new blocks.
    MEM_FREE(points_);
    MEM_FREE(computed_);
    points_ = nullptr;
    computed_ = nullptr;
    pointCapacity_ = pointCount_ = 0;
    computedCapacity_ = computedCount_ = 0;
    length_ = time_ = 0.0f;
}

int32_t CPath::AddPoint(float x, float y, float speed) {
    // On a curve a new point changes how the old end is rounded, and on a closed path it replaces
    // the closing segment, so both need the full computation.
    if (kind_ == PATH_KIND_SMOOTH || closed_) {
        InsertPoint(pointCount_, x, y, speed);
        return pointCount_ - 1;
    }
    // An open straight path grows by one segment: the same sums, in the same
    // order, as computing the whole polyline again.
    ReservePoints(pointCount_ + 1);
    points_[pointCount_++] = PathPoint{x, y, speed};
    Push(points_[pointCount_ - 1]);
    // For the very first point this index is 0 and nothing is added.
    AddSegmentLength(computedCount_ - 1);
    return pointCount_ - 1;
}

void CPath::InsertPoint(int32_t index, float x, float y, float speed) {
    if (index < 0 || index > pointCount_) return;
    // Must come before the move below, which writes one element past the old count.
    ReservePoints(pointCount_ + 1);
    std::memmove(points_ + index + 1, points_ + index, static_cast<size_t>(pointCount_ - index) * sizeof(PathPoint));
    points_[index] = PathPoint{x, y, speed};
    ++pointCount_;
    Compute();
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed) {
    if (index < 0 || index >= pointCount_) return;
    points_[index] = PathPoint{x, y, speed};
    Compute();
}

void CPath::DeletePoint(int32_t index) {
    if (index < 0 || index >= pointCount_) return;
    // Closes the gap by moving the later points down one; for the last point the size is zero and
    // only the count changes.
    std::memmove(points_ + index, points_ + index + 1,
                 static_cast<size_t>(pointCount_ - index - 1) * sizeof(PathPoint));
    --pointCount_;
    Compute();
}

PathPoint CPath::GetPoint(int32_t index) const {
    if (index < 0 || index >= pointCount_) return PathPoint{0.0f, 0.0f, 1.0f};
    return points_[index];
}

void CPath::SetKind(int32_t kind) {
    // The cast turns a negative kind into a large number, so one comparison rejects both sides: -1
    // becomes 4294967295 and gives a straight path.
    kind_ = static_cast<uint32_t>(kind) <= 1 ? kind : PATH_KIND_STRAIGHT;
    Compute();
}

void CPath::SetClosed(bool closed) {
    closed_ = closed;
    Compute();
}

void CPath::SetPrecision(int32_t precision) {
    precision_ = std::clamp(precision, 0, kMaxPrecision);
    Compute();
}

void CPath::Reverse() {
    if (pointCount_ < 2) return;
    // With 4 points i runs over 0 and 1, swapping 0 with 3 and 1 with 2. With 5 points the middle
    // one is swapped with itself.
    for (int32_t i = 0; i <= (pointCount_ - 1) / 2; ++i) std::swap(points_[i], points_[pointCount_ - 1 - i]);
    Compute();
}

void CPath::Shift(float dx, float dy) {
    for (int32_t i = 0; i < pointCount_; ++i) {
        points_[i].x += dx;
        points_[i].y += dy;
    }
    Compute();
}

void CPath::Append(const CPath* other) {
    if (other == nullptr || other->pointCount_ == 0) return;
    const int32_t n = other->pointCount_;
    // When the path is appended to itself this may move its block, so other->points_ is read only
    // afterwards; n was taken before the count changes.
    ReservePoints(pointCount_ + n);
    // memmove: a path may be appended to itself.
    std::memmove(points_ + pointCount_, other->points_, static_cast<size_t>(n) * sizeof(PathPoint));
    pointCount_ += n;
    Compute();
}

void CPath::GetCentre(float* x, float* y) const {
    if (pointCount_ == 0) {
        *x = *y = 0.0f;
        return;
    }
    // The bounds start inverted so that the points pull them in. The result is the middle of the
    // extremes, not the mean: x values 0, 0 and 10 give 5.
    float minX = 100000000.0f, maxX = -100000000.0f, minY = 100000000.0f, maxY = -100000000.0f;
    for (int32_t i = 0; i < pointCount_; ++i) {
        minX = std::min(minX, points_[i].x);
        maxX = std::max(maxX, points_[i].x);
        minY = std::min(minY, points_[i].y);
        maxY = std::max(maxY, points_[i].y);
    }
    *x = (maxX + minX) / 2.0f;
    *y = (maxY + minY) / 2.0f;
}

// The centre is taken once, before any point moves, so the points share the same origin. f sees
// coordinates relative to it, and the centre is added back to its result.
template <typename F>
void CPath::TransformAroundCentre(F f) {
    float cx, cy;
    GetCentre(&cx, &cy);
    for (int32_t i = 0; i < pointCount_; ++i) {
        const float x = points_[i].x - cx;
        const float y = points_[i].y - cy;
        float nx, ny;
        f(x, y, &nx, &ny);
        points_[i].x = nx + cx;
        points_[i].y = ny + cy;
    }
    Compute();
}

// With the centre at x = 5, a point at 2 is -3 from it, becomes 3, and lands at 8.
void CPath::Mirror() {
    TransformAroundCentre([](float x, float y, float* nx, float* ny) { *nx = -x, *ny = y; });
}

void CPath::Flip() {
    TransformAroundCentre([](float x, float y, float* nx, float* ny) { *nx = x, *ny = -y; });
}

void CPath::Rotate(float degrees) {
    const float a = degrees * 3.1415927f / 180.0f;
    const float c = std::cos(a);
    const float s = std::sin(a);
    // With y growing downwards, 90 degrees takes (1, 0) to (0, -1), from right of the centre to
    // above it.
    TransformAroundCentre([c, s](float x, float y, float* nx, float* ny) {
        *nx = c * x + s * y;
        *ny = c * y - s * x;
    });
}

// A negative scale also mirrors that axis, and a scale of 0 collapses it onto the centre.
void CPath::Rescale(float xScale, float yScale) {
    TransformAroundCentre([xScale, yScale](float x, float y, float* nx, float* ny) {
        *nx = x * xScale;
        *ny = y * yScale;
    });
}

// ---- The polyline --------------------------------------------------------------------

void CPath::Compute() {
    // Only the count is reset, so the block is reused. GetPosition reads the polyline and not the
    // control points, so an edit must end here or, like AddPoint, extend the polyline itself.
    computedCount_ = 0;
    if (kind_ == PATH_KIND_SMOOTH) {
        ComputeSmooth();
    } else {
        ComputeStraight();
    }
    // Runs last because it sums over the finished polyline.
    ComputeLength();
}

// Stores distance 0; AddSegmentLength fills in the real one once the point has a predecessor.
void CPath::Push(const PathPoint& p) {
    if (computedCount_ == computedCapacity_) {
        const int32_t grown = computedCapacity_ < 16 ? 16 : computedCapacity_ * 2;
        computed_ = static_cast<PathComputedPoint*>(
            MEM_REALLOC(computed_, static_cast<size_t>(grown) * sizeof(PathComputedPoint)));
        computedCapacity_ = grown;
    }
    computed_[computedCount_++] = PathComputedPoint{p.x, p.y, p.speed, 0.0f};
}

void CPath::ComputeStraight() {
    for (int32_t i = 0; i < pointCount_; ++i) Push(points_[i]);
    // Repeating the first point gives the closing segment a length of its own: 4 control points
    // make 5 computed ones.
    if (closed_ && pointCount_ > 0) Push(points_[0]);
}

// Each control point handled by the loop becomes the corner of a curve piece running from the
// midpoint before it to the midpoint after it. Neighbouring pieces share a midpoint, so they join
// smoothly.
void CPath::ComputeSmooth() {
    const int32_t n = pointCount_;
    if (n == 0) return;
    const int32_t depth = std::clamp(precision_, 0, kMaxPrecision);
    // An open curve begins and ends exactly on its end control points; the ones between only pull
    // it towards them.
    if (!closed_) Push(points_[0]);
    // With 5 points an open path rounds corners 1 to 3. A closed one runs i from 1 to 5, where 5
    // wraps to point 0 with neighbours 4 and 1. One or two open points give no corners.
    const int32_t last = closed_ ? n : n - 2;
    for (int32_t i = 1; i <= last; ++i) {
        const PathPoint& previous = points_[(i - 1) % n];
        const PathPoint& point = points_[i % n];
        const PathPoint& next = points_[(i + 1) % n];
        Subdivide(depth, Mid(previous, point), point, Mid(point, next));
    }
    if (closed_) {
        // A closed curve that pushed nothing (precision 0) stays empty.
        if (computedCount_ > 0) {
            // The curve starts at a subdivision point, not at points_[0], so the loop is closed
            // with the first computed point.
            const PathComputedPoint first = computed_[0];
            Push(PathPoint{first.x, first.y, first.speed});
        }
    } else {
        Push(points_[n - 1]);
    }
}

// Halves a quadratic Bezier curve with ends a and c and control point b; m is the curve's
// midpoint. For a (0, 0), b (8, 0), c (8, 8), m is (6, 2). The ends are not pushed, and depth d
// gives at most 2^d - 1 points, so 15 at depth 4.
void CPath::Subdivide(int32_t depth, const PathPoint& a, const PathPoint& b, const PathPoint& c) {
    if (depth <= 0) return;
    const PathPoint m{(a.x + 2.0f * b.x + c.x) / 4.0f, (a.y + 2.0f * b.y + c.y) / 4.0f,
                      (a.speed + 2.0f * b.speed + c.speed) / 4.0f};
    // A half is split further only while its leg of the control polygon is longer than 4. Left
    // half, m, right half is the order along the path, which the running distances rely on.
    if (SquaredDistance(a, b) > 16.0f) Subdivide(depth - 1, a, Mid(a, b), m);
    Push(m);
    if (SquaredDistance(b, c) > 16.0f) Subdivide(depth - 1, m, Mid(b, c), c);
}

void CPath::ComputeLength() {
    length_ = 0.0f;
    time_ = 0.0f;
    if (computedCount_ == 0) return;
    computed_[0].distance = 0.0f;
    for (int32_t i = 1; i < computedCount_; ++i) AddSegmentLength(i);
}

void CPath::AddSegmentLength(int32_t i) {
    // The first point ends no segment.
    if (i <= 0) return;
    const float dx = computed_[i].x - computed_[i - 1].x;
    const float dy = computed_[i].y - computed_[i - 1].y;
    const float s = std::sqrt(dx * dx + dy * dy);
    length_ += s;
    computed_[i].distance = length_;
    // Speeds are percentages: a segment of length 100 between speeds 100 and 50 has mean 75 and
    // adds 100 / 0.75, about 133.3.
    time_ += s / ((computed_[i - 1].speed + computed_[i].speed) / 2.0f / 100.0f);
}

PathPoint CPath::GetPosition(float fraction) const {
    if (computedCount_ == 0) return PathPoint{0.0f, 0.0f, 100.0f};
    const PathComputedPoint& first = computed_[0];
    // A path of zero length has no direction to move along, so its start answers for any fraction.
    if (computedCount_ == 1 || length_ == 0.0f || fraction <= 0.0f) return PathPoint{first.x, first.y, first.speed};
    // Returns the stored end point itself, free of interpolation rounding.
    if (fraction >= 1.0f) {
        const PathComputedPoint& last = computed_[computedCount_ - 1];
        return PathPoint{last.x, last.y, last.speed};
    }
    const float d = length_ * fraction;
    // The last point below the final one whose distance is at most d. Distances
    // never decrease (a NaN, once met, stays to the end), so a binary search finds
    // what a walk from the start finds.
    const PathComputedPoint* begin = computed_ + 1;
    // Leaves out the final point, so after is at most that point and after[0] can be read.
    // Starting at index 1 does the same for after[-1]. With two points the range is empty and the
    // only segment is chosen.
    const PathComputedPoint* end = computed_ + computedCount_ - 1;
    const PathComputedPoint* after =
        std::partition_point(begin, end, [d](const PathComputedPoint& p) { return p.distance <= d; });
    const PathComputedPoint& p = after[-1];
    const PathComputedPoint& q = after[0];
    const float span = q.distance - p.distance;
    // Coinciding points can leave a segment without length, and the division below needs a nonzero
    // span.
    if (span == 0.0f) return PathPoint{p.x, p.y, p.speed};
    // With distances 0, 10, 30 and fraction 0.5, d is 15, p is the point at 10, q the one at 30,
    // and t is 5 / 20 = 0.25.
    const float t = (d - p.distance) / span;
    return PathPoint{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t, p.speed + (q.speed - p.speed) * t};
}

int32_t CPath::DrawVertices(float x, float y, bool absolute, float* xy, int32_t capacity) const {
    const PathPoint start = GetPosition(0.0f);
    // Absolute adds (x, y) to the path's own coordinates; relative also takes away the start, so
    // the first vertex lands on (x, y).
    const float offsetX = absolute ? x : x - start.x;
    const float offsetY = absolute ? y : y - start.y;
    // Length 10 gives 2.5 and so 2 segments; length 14 gives 3.5 and so 4.
    const double segments = std::nearbyint(static_cast<double>(length_) / 4.0);
    // Written as a negation so that a NaN length is refused too.
    if (!(segments >= 1.0)) return 0;
    // Converting a larger double to int32_t would be undefined. The 64-bit sum below keeps k + 1
    // from overflowing.
    const int32_t k = segments >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(segments);
    // Vertices past the capacity are dropped.
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(k) + 1, capacity));
    for (int32_t i = 0; i < count; ++i) {
        // Divides by k, not by count, so a cut-off strip keeps its spacing and stops early: length
        // 8000 gives k = 2000, and with 1001 vertices the last is at fraction 0.5.
        const PathPoint p = GetPosition(static_cast<float>(i) / static_cast<float>(k));
        xy[2 * i] = p.x + offsetX;
        xy[2 * i + 1] = p.y + offsetY;
    }
    return count;
}

void CPath::Draw(float x, float y, bool absolute) const {
    float xy[2 * PATH_DRAW_VERTEX_LIMIT];
    const int32_t count = DrawVertices(x, y, absolute, xy, PATH_DRAW_VERTEX_LIMIT);
    if (count == 0) return;
    // A user primitive: a line strip without a texture in the drawing colour.
    Graphics_PrimitiveBegin(PRIM_LINESTRIP, -1);
    for (int32_t i = 0; i < count; ++i) Graphics_PrimitiveVertex(xy[2 * i], xy[2 * i + 1]);
    Graphics_PrimitiveEnd();
}

// ---- The table -----------------------------------------------------------------------

namespace {

// Owns both blocks. A null path marks an empty slot, which keeps its place so that the other
// indices stay valid.
struct PathSlot {
    CPath* path;
    char* name;  // MemoryManager block
};

// The module's state: the paths by index. Path_FreeAll puts it back to its start.
struct PathTable {
    PathSlot* slots = nullptr;  // MemoryManager block of `count` slots
    int32_t count = 0;
};
PathTable g_table;

// Takes the array as an argument so that Path_Load can also discard one that never became the
// table.
void FreeSlots(PathSlot* slots, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        delete slots[i].path;
        MEM_FREE(slots[i].name);
    }
    MEM_FREE(slots);
}

// Takes ownership of the path and always uses a new index at the end, even when earlier slots are
// empty. The array may move, but the CPath objects stay where they are.
int32_t AppendSlot(CPath* path) {
    const int32_t index = g_table.count;
    g_table.slots =
        static_cast<PathSlot*>(MEM_REALLOC(g_table.slots, static_cast<size_t>(index + 1) * sizeof(PathSlot)));
    char name[32];
    Format_Bounded(name, sizeof name, "__newpath%d", index);
    g_table.slots[index] = PathSlot{path, String_Dup(name)};
    g_table.count = index + 1;
    return index;
}

}  // namespace

namespace {

// Whether the record at `record` can be read: its fields and points inside the
// chunk, its name anywhere in the image. When not, the reason goes to `what`.
bool CheckRecord(const GameImageView& image, const GameDataChunk& chunk, uint32_t i, uint32_t record, const char** name,
                 char* what, size_t capacity) {
    // 64 bits, so that offset plus size cannot wrap.
    const uint64_t end = static_cast<uint64_t>(chunk.offset) + chunk.size;
    // Compares length with the room left instead of adding it to at; at <= end is tested first, so
    // the subtraction cannot wrap.
    auto inChunk = [&](uint64_t at, uint64_t length) { return at >= chunk.offset && at <= end && length <= end - at; };
    if (!inChunk(record, kRecordHeader)) {
        Format_Bounded(what, capacity, "path %u (offset %u) lies outside the chunk", i, record);
        return false;
    }
    // The header fields may be read only now that the header is known to lie inside the chunk.
    const uint32_t nameOffset = image.U32(record);
    *name = image.Text(nameOffset);
    // A name offset of 0 is accepted without a name; any other must lead to text.
    if (nameOffset != 0 && *name == nullptr) {
        Format_Bounded(what, capacity, "the name of path %u lies outside the image", i);
        return false;
    }
    const auto n = static_cast<int32_t>(image.U32(record + 16));
    // A negative count is ruled out first, since the cast would turn it into a huge one.
    if (n < 0 || !inChunk(static_cast<uint64_t>(record) + kRecordHeader, static_cast<uint64_t>(n) * kPointSize)) {
        Format_Bounded(what, capacity, "the %d points of path %u run past the end of the chunk", n, i);
        return false;
    }
    return true;
}

}  // namespace

// Builds the new slots apart from g_table and installs them only once the last record has passed,
// so a refusal does not touch the table.
bool Path_Load(const GameDataChunk& chunk) {
    const GameImageView& image = GameData_View();
    if (chunk.size < 4) return GameData_Fail(chunk, "the path list has no count");
    const uint32_t count = image.U32(chunk.offset);
    // Divides rather than multiplies so that a huge count cannot overflow: a chunk of 12 bytes has
    // room for (12 - 4) / 4 = 2 offsets.
    if (count > (chunk.size - 4) / 4) return GameData_Fail(chunk, "the path count does not fit the chunk");
    // Cleared, so slots not yet filled read as empty and FreeSlots can run over the full count
    // after a failure. The extra slot keeps the size above zero for an empty list.
    auto* slots = static_cast<PathSlot*>(MEM_ALLOC_CLEAR((static_cast<size_t>(count) + 1) * sizeof(PathSlot)));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = image.U32(chunk.offset + 4 + 4 * i);
        // Leaves an empty slot, so later paths keep the index the data gives them.
        if (record == 0) continue;
        const char* name = nullptr;
        char what[160];
        if (!CheckRecord(image, chunk, i, record, &name, what, sizeof what)) {
            FreeSlots(slots, static_cast<int32_t>(count));
            return GameData_Fail(chunk, what);
        }
        auto* path = new CPath();
        path->LoadFromChunk(image, record);
        slots[i] = PathSlot{path, String_Dup(name != nullptr ? name : "")};
    }
    Path_FreeAll();
    g_table.slots = slots;
    g_table.count = static_cast<int32_t>(count);
    return true;
}

void Path_Reset() { Path_FreeAll(); }

void Path_FreeAll() {
    FreeSlots(g_table.slots, g_table.count);
    // Forgets the freed block, so a second call finds no slots.
    g_table = PathTable{};
}

int32_t Path_Count() { return g_table.count; }

bool Path_Exists(int32_t index) { return Path_Get(index) != nullptr; }

// The table keeps ownership; the pointer is good until the path is deleted or the table is freed.
CPath* Path_Get(int32_t index) { return index >= 0 && index < g_table.count ? g_table.slots[index].path : nullptr; }

const char* Path_GetName(int32_t index) {
    return Path_Exists(index) && g_table.slots[index].name != nullptr ? g_table.slots[index].name : "<undefined>";
}

int32_t Path_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_table.count; ++i) {
        if (g_table.slots[i].path != nullptr && g_table.slots[i].name != nullptr &&
            std::strcmp(g_table.slots[i].name, name) == 0) {
            return i;
        }
    }
    return -1;
}

int32_t Path_AddNew() { return AppendSlot(new CPath()); }

bool Path_Delete(int32_t index) {
    if (!Path_Exists(index)) return false;
    delete g_table.slots[index].path;
    MEM_FREE(g_table.slots[index].name);
    // Without this FreeSlots would free the same blocks again later.
    g_table.slots[index] = PathSlot{nullptr, nullptr};
    return true;
}

int32_t Path_Duplicate(int32_t index) {
    const CPath* source = Path_Get(index);
    if (source == nullptr) return -1;
    auto* copy = new CPath();
    copy->CopyFrom(*source);
    // The copy gets a generated name, not the source's.
    return AppendSlot(copy);
}

bool Path_Assign(int32_t target, int32_t source) {
    // The target need only be in range, so an empty slot may be filled. A missing source fails
    // here, before the self-assignment error can be reported.
    if (!Path_Exists(source) || target < 0 || target >= g_table.count) return false;
    if (target == source) {
        ReportRuntimeError("ERROR: Can not assign a path to itself!", false);
        return false;
    }
    // Only the path is made: a slot without a name stays unnamed, so Path_Find passes over it.
    if (g_table.slots[target].path == nullptr) g_table.slots[target].path = new CPath();
    // Copies into the existing object, so pointers to the target path stay valid.
    g_table.slots[target].path->CopyFrom(*g_table.slots[source].path);
    return true;
}
