// Paths: lists of control points {x, y, speed} from which a polyline is computed
// (straight segments, or a smoothed curve through the points; open or closed),
// with its length, its time at full speed and the position at a fraction of the
// length. Instances follow paths (CInstance::StartPath, FollowPath); the path
// builtins query and edit them. A point's speed is a percentage of the path speed.
//
// Main thread only.
#pragma once

#include <cstdint>

struct GameDataChunk;
struct GameImageView;

struct PathPoint {
    float x = 0.0f;
    float y = 0.0f;
    float speed = 0.0f;
};

// A point of the polyline; distance is the length along it from its first point.
struct PathComputedPoint {
    float x = 0.0f;
    float y = 0.0f;
    float speed = 0.0f;
    float distance = 0.0f;
};

constexpr int32_t PATH_KIND_STRAIGHT = 0;
constexpr int32_t PATH_KIND_SMOOTH = 1;
// The most vertices a drawn path gives (the user primitive's limit).
constexpr int32_t PATH_DRAW_VERTEX_LIMIT = 1001;

class CPath {
public:
    // Empty, straight, closed, precision 4.
    CPath() = default;
    ~CPath();
    CPath(const CPath&) = delete;
    CPath& operator=(const CPath&) = delete;

    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    // Kind, closed flag, precision and points of the PATH record at image offset
    // `record`, which the caller has checked to lie whole inside the image.
    void LoadFromChunk(const GameImageView& image, uint32_t record);
    // Kind, closed flag, precision and a copy of the points.
    void CopyFrom(const CPath& other);

    // Removes every point.
    void Clear();
    // Appends a point; answers its index.
    int32_t AddPoint(float x, float y, float speed);
    // Ignored unless 0 <= index <= count; later points move up.
    void InsertPoint(int32_t index, float x, float y, float speed);
    // Ignored unless 0 <= index < count.
    void ChangePoint(int32_t index, float x, float y, float speed);
    void DeletePoint(int32_t index);
    // The point; outside the points (0, 0) with speed 1, which path_get_point_speed answers.
    PathPoint GetPoint(int32_t index) const;

    // 0 or 1; any other value (taken as unsigned) makes the path straight.
    void SetKind(int32_t kind);
    void SetClosed(bool closed);
    // Clamped to 0..8.
    void SetPrecision(int32_t precision);

    // Reverses the point order (nothing for fewer than two points).
    void Reverse();
    void Shift(float dx, float dy);
    // Appends the other path's points (nothing for null or an empty path).
    void Append(const CPath* other);
    // The centre of the points' bounding box; (0, 0) without points.
    void GetCentre(float* x, float* y) const;
    // Around the centre: x -> -x, y -> -y, a rotation by degrees (counter-clockwise
    // on the screen), a scaling. The speeds stay.
    void Mirror();
    void Flip();
    void Rotate(float degrees);
    void Rescale(float xScale, float yScale);

    // The point at `fraction` of the length (0 start, 1 end), clamped to the ends;
    // (0, 0, 100) for a path without points.
    PathPoint GetPosition(float fraction) const;
    float GetX(float fraction) const { return GetPosition(fraction).x; }
    float GetY(float fraction) const { return GetPosition(fraction).y; }
    float GetSpeed(float fraction) const { return GetPosition(fraction).speed; }

    float GetLength() const { return length_; }
    // The sum over the segments of segment length / (mean end speed / 100).
    float GetTime() const { return time_; }
    int32_t GetPointCount() const { return pointCount_; }
    int32_t GetKind() const { return kind_; }
    bool IsClosed() const { return closed_; }
    int32_t GetPrecision() const { return precision_; }
    int32_t GetComputedCount() const { return computedCount_; }
    const PathComputedPoint& GetComputed(int32_t i) const { return computed_[i]; }

    // The line strip draw_path draws: one vertex every 4 pixels of length (rounded,
    // ties to even), offset to (x, y) (relative: the path's start moves there), at
    // most `capacity` vertices into xy (x, y pairs). Answers the vertex count; 0
    // draws nothing.
    int32_t DrawVertices(float x, float y, bool absolute, float* xy, int32_t capacity) const;
    // Draws the line strip in the current drawing colour.
    void Draw(float x, float y, bool absolute) const;

private:
    void Compute();
    void ComputeStraight();
    void ComputeSmooth();
    void Subdivide(int32_t depth, const PathPoint& a, const PathPoint& b, const PathPoint& c);
    void Push(const PathPoint& p);
    void ComputeLength();
    // Adds the segment ending at computed point i (from 1) to the length and time.
    void AddSegmentLength(int32_t i);
    void ReservePoints(int32_t capacity);
    // Applies (x, y) -> f(x, y) to every point relative to the centre.
    template <typename F>
    void TransformAroundCentre(F f);

    PathPoint* points_ = nullptr;  // MemoryManager blocks
    int32_t pointCapacity_ = 0;
    int32_t pointCount_ = 0;
    PathComputedPoint* computed_ = nullptr;
    int32_t computedCapacity_ = 0;
    int32_t computedCount_ = 0;
    int32_t kind_ = PATH_KIND_STRAIGHT;
    bool closed_ = true;
    int32_t precision_ = 4;
    float length_ = 0.0f;
    float time_ = 0.0f;
};

// ---- The path table ----------------------------------------------------------------

// The PATH reader of the game data loader. A damaged chunk or record is refused
// whole (the reason names the chunk) and the table stays empty.
bool Path_Load(const GameDataChunk& chunk);
// The module's reset before the game data is read: an empty table.
void Path_Reset();
// Deletes every path and name (shut-down).
void Path_FreeAll();

int32_t Path_Count();
bool Path_Exists(int32_t index);
// The path of the index, or null.
CPath* Path_Get(int32_t index);
// The name, or "<undefined>".
const char* Path_GetName(int32_t index);
// The first index holding a path named exactly `name`, or -1.
int32_t Path_Find(const char* name);
// A new empty path named "__newpath" and its index; answers the index.
int32_t Path_AddNew();
// Frees the path and its name; the slot stays, empty. False for no path.
bool Path_Delete(int32_t index);
// A copy of the path in a new slot; -1 for no path.
int32_t Path_Duplicate(int32_t index);
// Copies the source into the target (made when empty); assigning a path to itself
// is a runtime error. False unless the source is a path and the target in range.
bool Path_Assign(int32_t target, int32_t source);
