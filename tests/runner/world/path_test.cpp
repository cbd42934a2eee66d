// Paths: the straight and smooth polylines, precision, open and closed paths,
// length and time, positions along the path, the edits and transformations, the
// drawn line strip, the table, the PATH chunk, and instances following a
// three-point path with each end action.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/memory_manager.h"
#include "core/static_tables.h"
#include "core/value/object_base.h"
#include "data_image_assets.h"
#include "data_image_writer.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/vertex_batch.h"
#include "room_test_support.h"
#include "runner/loader/game_data.h"
#include "runner/session/frame_loop.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/path.h"
#include "support/render/vertex_log.h"

namespace {

// Builds paths from short point lists and compares their geometry, edits, drawing and movement
// with numbers worked out by hand. Fill turns Pt values into a CPath, whose computed points are
// the polyline that lengths, positions and drawing are checked against. The first tests use
// free-standing paths. The later fixtures work on the shared path table, which they reset around
// each test, load PATH chunks into it, or let an instance travel a path of 80 pixels.
struct Pt {
    float x, y, speed;
};

// A path of the given points.
void Fill(CPath& path, const std::vector<Pt>& points, int32_t kind, bool closed, int32_t precision = 4) {
    // Points are appended to those the path already has, so a path that is used again must be
    // cleared before it is filled.
    path.SetKind(kind);
    path.SetClosed(closed);
    path.SetPrecision(precision);
    for (const Pt& p : points) path.AddPoint(p.x, p.y, p.speed);
}

// Takes the computed points, not the control points, and leaves out their speed and distance.
std::vector<std::pair<float, float>> Polyline(const CPath& path) {
    std::vector<std::pair<float, float>> out;
    for (int32_t i = 0; i < path.GetComputedCount(); ++i)
        out.emplace_back(path.GetComputed(i).x, path.GetComputed(i).y);
    return out;
}

using XY = std::vector<std::pair<float, float>>;

TEST(PathPolyline, StraightAndSmoothPathsOpenAndClosed) {
    struct Case {
        const char* what;
        std::vector<Pt> points;
        // 0 joins the points with straight lines; 1 draws curves that use the inner points as
        // controls and run between the midpoints of neighbouring segments.
        int32_t kind;
        bool closed;
        // How many times a curve may be halved. At 0 a curve gives no points: an open path still
        // has its two ends, while a closed one has nothing left.
        int32_t precision;
        XY expected;
    };
    const Case cases[] = {
        {"closed straight: the first point again",
         {{0, 0, 100}, {10, 0, 100}, {10, 10, 100}},
         0,
         true,
         4,
         {{0, 0}, {10, 0}, {10, 10}, {0, 0}}},
        {"open straight", {{0, 0, 100}, {10, 0, 100}}, 0, false, 4, {{0, 0}, {10, 0}}},
        {"open smooth of two points", {{0, 0, 100}, {100, 0, 100}}, 1, false, 4, {{0, 0}, {100, 0}}},
        {"open smooth, precision 0: the ends",
         {{0, 0, 100}, {50, 50, 100}, {100, 0, 100}},
         1,
         false,
         0,
         {{0, 0}, {100, 0}}},
        // One curve from (25, 25) through control (50, 50) to (75, 25): its midpoint
        // (25 + 100 + 75) / 4 = 50, (25 + 100 + 25) / 4 = 37.5; depth 1 pushes only it.
        {"open smooth, precision 1",
         {{0, 0, 100}, {50, 50, 100}, {100, 0, 100}},
         1,
         false,
         1,
         {{0, 0}, {50, 37.5f}, {100, 0}}},
        // Depth 2: each half is subdivided once more (its control points lie > 4 apart):
        // A=(25,25) B=(37.5,37.5) M=(50,37.5): (25+75+50)/4 = 37.5, (25+75+37.5)/4 = 34.375.
        {"open smooth, precision 2",
         {{0, 0, 100}, {50, 50, 100}, {100, 0, 100}},
         1,
         false,
         2,
         {{0, 0}, {37.5f, 34.375f}, {50, 37.5f}, {62.5f, 34.375f}, {100, 0}}},
        // Control points within 4 pixels: no subdivision, whatever the precision.
        {"close points are not subdivided",
         {{0, 0, 100}, {2, 2, 100}, {4, 0, 100}},
         1,
         false,
         8,
         {{0, 0}, {2, 1.5f}, {4, 0}}},
        {"closed smooth of precision 0 stays empty", {{0, 0, 100}, {50, 50, 100}, {100, 0, 100}}, 1, true, 0, {}},
    };
    for (const Case& c : cases) {
        CPath path;
        Fill(path, c.points, c.kind, c.closed, c.precision);
        // Exact comparison works because the midpoints are halves, quarters and eighths, which a
        // float holds without rounding. For the close points the curve runs from (1, 1) through
        // (2, 2) to (3, 1), so its middle is y = (1 + 4 + 1) / 4 = 1.5.
        EXPECT_EQ(Polyline(path), c.expected) << c.what;
    }
}

TEST(PathPolyline, AClosedSmoothPathEndsWhereItBegins) {
    CPath path;
    Fill(path, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}}, 1, true, 3);
    const XY line = Polyline(path);
    // Stops the test before front and back are read from an empty line.
    ASSERT_GE(line.size(), 5u);
    // The two ends must be the same to the last bit, not merely close, or the loop would show a
    // seam.
    EXPECT_EQ(line.front(), line.back());
}

TEST(PathPosition, FractionsClampToTheEnds) {
    CPath open;
    Fill(open, {{0, 0, 100}, {100, 0, 50}}, 0, false);
    struct Case {
        float f, x, speed;
    };
    // Speed is interpolated like position: a quarter of the way from 100 to 50 is 87.5. The
    // fractions -1 and 2 fall back to the first and the last point.
    for (const Case& c : {Case{0.5f, 50, 75}, Case{-1, 0, 100}, Case{2, 100, 50}, Case{0, 0, 100}, Case{1, 100, 50},
                          Case{0.25f, 25, 87.5f}}) {
        EXPECT_FLOAT_EQ(open.GetX(c.f), c.x) << c.f;
        EXPECT_FLOAT_EQ(open.GetY(c.f), 0.0f) << c.f;
        EXPECT_FLOAT_EQ(open.GetSpeed(c.f), c.speed) << c.f;
    }
    CPath closed;
    // The closing segment counts, so the way is 100 out and 100 back: fraction 0.75 is 150 pixels
    // along, which is x = 50 on the return.
    Fill(closed, {{0, 0, 100}, {100, 0, 100}}, 0, true);
    EXPECT_FLOAT_EQ(closed.GetX(0.5f), 100.0f);
    EXPECT_FLOAT_EQ(closed.GetX(0.75f), 50.0f);
    EXPECT_FLOAT_EQ(closed.GetLength(), 200.0f);

    CPath empty;
    // Without points the speed is 100 and the position 0, so callers need no check for an empty
    // path.
    EXPECT_FLOAT_EQ(empty.GetSpeed(0.5f), 100.0f);
    EXPECT_FLOAT_EQ(empty.GetX(0.5f), 0.0f);
    // A repeated point: the last point at or before the distance starts the segment.
    CPath repeated;
    // The distances are 0, 10, 10 and 20, so fraction 0.5 is distance 10. Starting from the second
    // point would interpolate over a segment of no length; the third gives x = 10 and its own
    // speed, 50.
    Fill(repeated, {{0, 0, 100}, {10, 0, 100}, {10, 0, 50}, {20, 0, 100}}, 0, false);
    EXPECT_FLOAT_EQ(repeated.GetX(0.5f), 10.0f);
    EXPECT_FLOAT_EQ(repeated.GetSpeed(0.5f), 50.0f);
}

TEST(PathPosition, ALongSmoothPathAgreesWithAWalkFromItsStart) {
    CPath path;
    std::vector<Pt> points;
    for (int32_t i = 0; i < 200; ++i) {
        // The remainders scatter the points in a fixed pattern, so neighbours lie far apart and
        // the curves are divided, and each run sees the same path.
        points.push_back({static_cast<float>(i * 13 % 97) * 7, static_cast<float>(i * 31 % 89) * 5, 50.0f + i});
    }
    Fill(path, points, 1, false, 5);
    for (int32_t k = 0; k <= 1000; ++k) {
        const float f = static_cast<float>(k) / 1000.0f;
        // The walk: the largest i below count - 1 with distance <= d.
        const float d = path.GetLength() * f;
        // A plain scan from the start serves as the reference for whichever way the path finds its
        // segment.
        int32_t i = 0;
        while (i < path.GetComputedCount() - 2 && path.GetComputed(i + 1).distance <= d) ++i;
        // The ends are clamped rather than interpolated, so they are left out here.
        if (f <= 0.0f || f >= 1.0f) continue;
        const PathComputedPoint& p = path.GetComputed(i);
        const PathComputedPoint& q = path.GetComputed(i + 1);
        // The next point lies beyond d, so the divisor is above zero even where points repeat.
        const float t = (d - p.distance) / (q.distance - p.distance);
        // Equality is exact, so the path must do the same float operations in the same order; a
        // rearranged formula could differ in the last bit and fail here.
        EXPECT_EQ(path.GetX(f), p.x + (q.x - p.x) * t) << f;
        EXPECT_EQ(path.GetY(f), p.y + (q.y - p.y) * t) << f;
    }
}

TEST(PathLength, TimeDividesEachSegmentByItsMeanSpeed) {
    CPath path;
    Fill(path, {{0, 0, 100}, {150, 0, 50}}, 0, false);
    EXPECT_FLOAT_EQ(path.GetLength(), 150.0f);
    // The mean speed is (100 + 50) / 2 = 75 percent, and 150 / 0.75 = 200.
    EXPECT_FLOAT_EQ(path.GetTime(), 200.0f);
    EXPECT_FLOAT_EQ(path.GetComputed(1).distance, 150.0f);
}

TEST(PathEdits, KindPrecisionAndPoints) {
    CPath path;
    for (int32_t kind : {5, -1}) {
        // Set to 1 before each bad kind, so the 0 read afterwards shows that the bad kind was
        // turned into 0 and not simply ignored.
        path.SetKind(1);
        path.SetKind(kind);
        EXPECT_EQ(path.GetKind(), 0) << kind;
    }
    // Precision is held between 0 and 8 at both ends.
    path.SetPrecision(12);
    EXPECT_EQ(path.GetPrecision(), 8);
    path.SetPrecision(-3);
    EXPECT_EQ(path.GetPrecision(), 0);

    Fill(path, {{0, 0, 100}, {10, 0, 100}}, 0, false);
    path.InsertPoint(1, 5, 5, 20);
    path.InsertPoint(4, 1, 1, 1);   // past the end: ignored
    path.InsertPoint(-1, 1, 1, 1);  // ignored
    // Only the insertion at 1 took effect; the former second point moved up to index 2.
    ASSERT_EQ(path.GetPointCount(), 3);
    EXPECT_FLOAT_EQ(path.GetPoint(1).y, 5.0f);
    path.ChangePoint(2, 20, 0, 100);
    path.ChangePoint(3, 0, 0, 0);  // ignored
    EXPECT_FLOAT_EQ(path.GetPoint(2).x, 20.0f);
    path.DeletePoint(0);
    path.DeletePoint(5);  // ignored
    EXPECT_EQ(path.GetPointCount(), 2);
    // Deleting the first point moves the inserted one, (5, 5), to the front.
    EXPECT_FLOAT_EQ(path.GetPoint(0).x, 5.0f);
    // Outside the points: (0, 0) with speed 1.
    const PathPoint outside = path.GetPoint(2);
    EXPECT_EQ(outside.x, 0.0f);
    EXPECT_EQ(outside.speed, 1.0f);
    // The return value is the index of the new point.
    EXPECT_EQ(path.AddPoint(7, 7, 100), 2);
    path.Clear();
    EXPECT_EQ(path.GetPointCount(), 0);
    EXPECT_EQ(path.GetLength(), 0.0f);
}

TEST(PathEdits, TransformationsWorkAroundTheCentre) {
    // Reads the control points, since these are what the transformations change.
    auto points = [](const CPath& p) {
        XY out;
        for (int32_t i = 0; i < p.GetPointCount(); ++i) out.emplace_back(p.GetPoint(i).x, p.GetPoint(i).y);
        return out;
    };
    CPath path;
    Fill(path, {{0, 0, 10}, {20, 0, 20}, {20, 10, 30}}, 0, false);
    float cx, cy;
    path.GetCentre(&cx, &cy);
    // The centre is the middle of the bounding box, x from 0 to 20 and y from 0 to 10. The mean of
    // the three points would be about (13.3, 3.3).
    EXPECT_EQ(std::make_pair(cx, cy), std::make_pair(10.0f, 5.0f));

    CPath work;
    // Each transformation starts again from the original points, so no result depends on the one
    // before.
    work.CopyFrom(path);
    work.Reverse();
    EXPECT_EQ(points(work), (XY{{20, 10}, {20, 0}, {0, 0}}));
    // The speeds move with their points: the last point's 30 now comes first.
    EXPECT_FLOAT_EQ(work.GetPoint(0).speed, 30.0f);
    work.CopyFrom(path);
    // Mirrors x about the centre: x becomes 20 - x, while y stays.
    work.Mirror();
    EXPECT_EQ(points(work), (XY{{20, 0}, {0, 0}, {0, 10}}));
    work.CopyFrom(path);
    // Mirrors y about the centre: y becomes 10 - y, while x stays.
    work.Flip();
    EXPECT_EQ(points(work), (XY{{0, 10}, {20, 10}, {20, 0}}));
    work.CopyFrom(path);
    work.Shift(1, -1);
    EXPECT_EQ(points(work), (XY{{1, -1}, {21, -1}, {21, 9}}));
    work.CopyFrom(path);
    // Distances from the centre are scaled: x = 0 gives 10 - 10 * 2 = -10, and y = 10 gives 5 + 5
    // * 3 = 20.
    work.Rescale(2, 3);
    EXPECT_EQ(points(work), (XY{{-10, -10}, {30, -10}, {30, 20}}));
    // A quarter turn: the point right of the centre ends above it (y down).
    work.Clear();
    // These two points have their centre at (0, 0), so the turn can be read straight from the
    // coordinates.
    Fill(work, {{10, 0, 100}, {-10, 0, 100}}, 0, false);
    work.Rotate(90);
    // A tolerance is needed because the cosine of 90 degrees does not come out as exactly zero in
    // floating point.
    EXPECT_NEAR(work.GetPoint(0).x, 0.0f, 1e-5f);
    EXPECT_NEAR(work.GetPoint(0).y, -10.0f, 1e-5f);
    EXPECT_FLOAT_EQ(work.GetPoint(0).speed, 100.0f);
    // Appending a path to itself doubles its points.
    work.Append(&work);
    // The count has to be taken before the copying starts; a loop up to the growing count would
    // never end.
    EXPECT_EQ(work.GetPointCount(), 4);
    // A null source leaves the path as it is.
    work.Append(nullptr);
    EXPECT_EQ(work.GetPointCount(), 4);
    CPath none;
    none.GetCentre(&cx, &cy);
    EXPECT_EQ(std::make_pair(cx, cy), std::make_pair(0.0f, 0.0f));
    CPath one;
    Fill(one, {{3, 4, 100}}, 0, false);
    one.Reverse();
    EXPECT_FLOAT_EQ(one.GetPoint(0).x, 3.0f);
}

TEST(PathDraw, OneVertexEveryFourPixels) {
    CPath path;
    Fill(path, {{0, 0, 100}, {400, 0, 100}}, 0, false);
    // Two floats, x and y, for each vertex.
    std::vector<float> xy(2 * PATH_DRAW_VERTEX_LIMIT);
    const int32_t n = path.DrawVertices(10, 20, false, xy.data(), PATH_DRAW_VERTEX_LIMIT);
    // 400 / 4 gives 100 segments, which need 101 vertices.
    ASSERT_EQ(n, 101);
    EXPECT_FLOAT_EQ(xy[0], 10.0f);
    EXPECT_FLOAT_EQ(xy[1], 20.0f);
    EXPECT_FLOAT_EQ(xy[2], 14.0f);
    // Index 200 is the x of vertex 100, the last one: 10 + 400.
    EXPECT_FLOAT_EQ(xy[200], 410.0f);
    // The path begins at (0, 0), so both settings of the flag put it in the same place.
    EXPECT_EQ(path.DrawVertices(10, 20, true, xy.data(), PATH_DRAW_VERTEX_LIMIT), 101);
    EXPECT_FLOAT_EQ(xy[2], 14.0f);
    // 2 pixels long rounds to no segment (ties to even: 0.5 -> 0).
    CPath tiny;
    Fill(tiny, {{0, 0, 100}, {2, 0, 100}}, 0, false);
    EXPECT_EQ(tiny.DrawVertices(0, 0, true, xy.data(), PATH_DRAW_VERTEX_LIMIT), 0);
    // Past the limit the vertices are dropped.
    CPath longPath;
    // 40000 / 4 would need 10001 vertices, more than the buffer may hold.
    Fill(longPath, {{0, 0, 100}, {40000, 0, 100}}, 0, false);
    EXPECT_EQ(longPath.DrawVertices(0, 0, true, xy.data(), PATH_DRAW_VERTEX_LIMIT), PATH_DRAW_VERTEX_LIMIT);
    // The spacing stays at 4 pixels, so a path that is too long is cut off at its end and not
    // stretched to fit.
    EXPECT_FLOAT_EQ(xy[2], 4.0f);
}

// draw_path's drawing: the strip goes out as one line strip in the drawing colour.
TEST(PathDraw, DrawnAsOneLineStripInTheDrawingColour) {
    CPath path;
    Fill(path, {{0, 0, 100}, {400, 0, 100}}, 0, false);
    Graphics_ResetPrimitives();
    Graphics_SetColour(0x0000FF);  // red
    // Has to exist before Draw, so that it sees the vertices being reserved.
    VertexLog log;
    path.Draw(10, 20, false);
    const std::vector<LoggedReservation> got = log.Take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, PRIM_LINESTRIP);
    EXPECT_EQ(got[0].texture, nullptr);
    const std::vector<Vertex24> v = got[0].Vertices24();
    ASSERT_EQ(v.size(), 101u);
    EXPECT_EQ(std::make_pair(v[0].x, v[0].y), std::make_pair(10.0f, 20.0f));
    EXPECT_EQ(std::make_pair(v[100].x, v[100].y), std::make_pair(410.0f, 20.0f));
    // The colour was given with red in its low byte; the vertices carry red above green and blue,
    // with full alpha on top.
    for (const Vertex24& vertex : v) ASSERT_EQ(vertex.colour, 0xFFFF0000u);
    // Too short to draw: nothing reserved.
    CPath tiny;
    Fill(tiny, {{0, 0, 100}, {2, 0, 100}}, 0, false);
    tiny.Draw(0, 0, true);
    EXPECT_TRUE(log.Take().empty());
    // The drawing colour is shared state, so it is put back for the tests that follow.
    Graphics_ResetPrimitives();
}

// ---- The table and the chunk ------------------------------------------------------------

class PathTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        // Emptied before the blocks are counted, so paths left by an earlier test do not raise the
        // baseline.
        Path_Reset();
        blocks_ = MemoryManager::BlocksInUse();
    }
    void TearDown() override {
        // The table must release its paths before the count is compared, or each live path would
        // look like a leak.
        Path_Reset();
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks_) << "blocks leaked";
    }
    int64_t blocks_ = 0;
};

TEST_F(PathTableTest, AddDeleteDuplicateAssignAndFind) {
    EXPECT_EQ(Path_AddNew(), 0);
    EXPECT_STREQ(Path_GetName(0), "__newpath0");
    Path_Get(0)->AddPoint(0, 0, 100);
    Path_Get(0)->AddPoint(30, 40, 100);
    // The copy goes into the next free index at the end and gets a name of its own, __newpath1.
    EXPECT_EQ(Path_Duplicate(0), 1);
    // From (0, 0) to (30, 40) is 50 pixels, and new paths are closed, so the way back doubles it.
    EXPECT_FLOAT_EQ(Path_Get(1)->GetLength(), 100.0f);  // closed: there and back
    EXPECT_EQ(Path_Duplicate(9), -1);
    EXPECT_EQ(Path_Find("__newpath1"), 1);
    EXPECT_TRUE(Path_Delete(1));
    EXPECT_FALSE(Path_Delete(1));
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_STREQ(Path_GetName(1), "<undefined>");
    // A deleted path leaves its slot behind, so the count stays at 2 and the other indices keep
    // their meaning.
    EXPECT_EQ(Path_Count(), 2);
    // Assigning into the empty slot makes a path there.
    EXPECT_TRUE(Path_Assign(1, 0));
    EXPECT_FLOAT_EQ(Path_Get(1)->GetLength(), 100.0f);  // closed: there and back
    // Index 5 is not a slot of the table, and assigning does not add one; in the next check it is
    // the source, 7, that does not exist.
    EXPECT_FALSE(Path_Assign(5, 0));
    EXPECT_FALSE(Path_Assign(0, 7));
}

class PathChunkTest : public roomtest::RoomWorld {
protected:
    // Adds a PATH chunk to the fixture's ordinary image; an empty optional becomes an empty slot.
    dataimage::GameImageDesc WithPaths(std::vector<std::optional<dataimage::PathDesc>> paths) {
        dataimage::GameImageDesc d = Image();
        d.customChunks.push_back(dataimage::PathChunk(std::move(paths)));
        return d;
    }
};

TEST_F(PathChunkTest, ThePathChunkGivesItsPathsAndEmptySlots) {
    dataimage::PathDesc p;
    p.name = "pth_line";
    p.kind = 0;
    p.closed = false;
    p.precision = 3;
    p.points = {{0, 0, 100}, {100, 0, 100}};
    ASSERT_TRUE(Load(WithPaths({p, std::nullopt}))) << GameData_LastError();
    // The empty slot is counted, although no path exists there.
    ASSERT_EQ(Path_Count(), 2);
    EXPECT_STREQ(Path_GetName(0), "pth_line");
    EXPECT_EQ(Path_Find("pth_line"), 0);
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_EQ(Path_Get(0)->GetPrecision(), 3);
    EXPECT_FALSE(Path_Get(0)->IsClosed());
    EXPECT_FLOAT_EQ(Path_Get(0)->GetX(0.5f), 50.0f);
}

TEST_F(PathChunkTest, ADamagedPathRecordIsRefusedWithTheChunksName) {
    dataimage::PathDesc p;
    p.name = "pth_bad";
    p.points = {{0, 0, 100}, {100, 0, 100}};
    image_ = dataimage::BuildGameImage(WithPaths({p}));
    // The point count of the first record grows past the chunk.
    const int64_t chunk = dataimage::FindChunk(image_, "PATH");
    const uint32_t record = dataimage::ReadU32(image_, static_cast<size_t>(chunk + 12));
    // The point count lies 16 bytes into the record; a million points would need far more bytes
    // than the chunk has.
    dataimage::WriteU32(image_, record + 16, 1000000);
    // Only the path data is damaged, so the code must still load and the refusal can be put down
    // to the chunk.
    ASSERT_TRUE(Code_Load(image_.data(), static_cast<uint32_t>(image_.size()))) << GameData_LastError();
    EXPECT_FALSE(GameData_ProcessChunks(image_.data(), static_cast<uint32_t>(image_.size())));
    EXPECT_NE(std::string(GameData_LastError()).find("chunk PATH"), std::string::npos) << GameData_LastError();
    // Nothing of the refused chunk stays in the table.
    EXPECT_EQ(Path_Count(), 0);
}

// ---- Following a path -------------------------------------------------------------------

class FollowTest : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        Object_Init();
        Path_Reset();
        Instances.SlotCount = 0;
        // (0, 0) - (40, 0) - (40, 40): 80 pixels long, full speed everywhere.
        const int32_t index = Path_AddNew();
        // New paths are closed; left so, a third segment back to the start would make the path
        // longer than 80 pixels.
        Path_Get(index)->SetClosed(false);
        Path_Get(index)->AddPoint(0, 0, 100);
        Path_Get(index)->AddPoint(40, 0, 100);
        Path_Get(index)->AddPoint(40, 40, 100);
        instance = new CInstance(100, 200, 100001, -1, false);
        Instance_AddToIdHash(instance);
    }
    void TearDown() override {
        DeleteAllInstances();
        Object_Free();
        Path_Reset();
    }
    // The path point at fraction p, placed relative to an origin (no rotation, scale 1).
    static std::pair<float, float> On(float p, float ox, float oy) {
        // Clamped like the path's own positions. Fraction 0.75 is 60 pixels, past the corner at
        // 40, which gives (40, 20) plus the origin.
        p = std::fmin(std::fmax(p, 0.0f), 1.0f);
        const float d = 80.0f * p;
        const float x = d <= 40.0f ? d : 40.0f;
        const float y = d <= 40.0f ? 0.0f : d - 40.0f;
        return {x + ox, y + oy};
    }
    CInstance* instance = nullptr;
};

TEST_F(FollowTest, EachEndActionAtTheEndOfAThreePointPath) {
    struct Case {
        int32_t action;
        // Expected (position, x, y, still on the path, path speed) after each of 6 steps of 20 pixels.
        std::vector<float> positions;
        std::vector<std::pair<float, float>> origins;
        bool stops;
    };
    // Relative start at (100, 200); 20 pixels a step = 0.25 of the path.
    const std::vector<float> forward = {0.25f, 0.5f, 0.75f, 1.0f, 0.25f, 0.5f};
    // Each action runs on the same instance, so its position is put back before the path starts
    // again.
    for (int32_t action = 0; action <= 4; ++action) {
        CInstance& i = *instance;
        i.x = 100;
        i.y = 200;
        i.StartPath(0, 20, 1, 0, true, action);
        ASSERT_EQ(i.pathIndex, 0);
        // From here on p, ox, oy, speed and on form a small model of the expected state, moved
        // forward beside the instance and compared after each step.
        float p = 0.0f;
        float ox = 100, oy = 200;
        float speed = 20;
        bool on = true;
        for (int32_t step = 1; step <= 6; ++step) {
            // The rules, step by step: advance, then the end action at the ends.
            bool ended = false;
            if (on) {
                // 20 of 80 pixels is a quarter of the path, so the fourth step lands exactly on
                // the end.
                p += speed / 80.0f;
                if (p >= 1.0f || p <= 0.0f) {
                    ended = true;
                    // Both actions stop: the instance stays on the last point, and the later steps
                    // neither move it nor report an end.
                    if (action == 0 || action == 4) {
                        p = 1.0f;
                        on = false;
                    } else if (action == 1) {
                        // Continues from the start: 1.0 becomes 0.0, so step 5 is at 0.25 again
                        // and the origin does not move.
                        p = p < 0 ? p + 1 : p - 1;
                    } else if (action == 2) {
                        // The end minus the start is (40, 40).
                        ox += 40, oy += 40;
                        // The path begins again where it ended: the origin moves from (100, 200)
                        // to (140, 240) and the position falls to 0.
                        p = p - 1;
                    } else {
                        // Reflected at the end: 1.0 stays 1.0, the speed turns negative, and the
                        // next two steps are at 0.75 and 0.5.
                        p = 2 - p;
                        speed = -std::fabs(speed);
                    }
                }
            }
            const bool reported = i.FollowPath();
            // The end is reported only in the step that reaches it, which here is step 4.
            EXPECT_EQ(reported, ended) << "action " << action << " step " << step;
            const auto [ex, ey] = On(p, ox, oy);
            EXPECT_FLOAT_EQ(i.x, ex) << "action " << action << " step " << step;
            EXPECT_FLOAT_EQ(i.y, ey) << "action " << action << " step " << step;
            EXPECT_FLOAT_EQ(i.pathPosition, p) << "action " << action << " step " << step;
            // A path that has stopped is marked by the index -1.
            EXPECT_EQ(i.pathIndex, on ? 0 : -1) << "action " << action << " step " << step;
            EXPECT_FLOAT_EQ(i.pathSpeed, speed) << "action " << action << " step " << step;
            // The path sets the position itself, so the ordinary speeds must stay zero.
            EXPECT_EQ(i.hSpeed, 0.0f);
            EXPECT_EQ(i.vSpeed, 0.0f);
            EXPECT_EQ(i.speed, 0.0f);
        }
    }
}

TEST_F(FollowTest, DirectionFollowsTheTravel) {
    instance->StartPath(0, 20, 1, 0, true, 0);
    instance->FollowPath();
    // The first leg runs to the right, which is direction 0.
    EXPECT_FLOAT_EQ(instance->direction, 0.0f);
    instance->FollowPath();
    instance->FollowPath();  // round the corner: 60 pixels in, going down
    // y grows downwards and angles turn anticlockwise, so going down the screen is 270.
    EXPECT_FLOAT_EQ(instance->direction, 270.0f);
}

TEST_F(FollowTest, AbsolutePathsStartAtTheirFirstPointAndBackwardsAtTheirLast) {
    instance->StartPath(0, 20, 1, 0, false, 0);
    // An absolute start ignores the instance's own place at (100, 200).
    EXPECT_EQ(std::make_pair(instance->x, instance->y), std::make_pair(0.0f, 0.0f));
    // A negative speed starts at the far end, with position 1, and moves towards 0.
    instance->StartPath(0, -20, 1, 0, false, 0);
    EXPECT_EQ(std::make_pair(instance->x, instance->y), std::make_pair(40.0f, 40.0f));
    EXPECT_FLOAT_EQ(instance->pathPosition, 1.0f);
    // Going backwards with the stop action ends at the start it reached.
    for (int32_t step = 0; step < 4; ++step) instance->FollowPath();
    EXPECT_TRUE(instance->pathIndex == -1);
    EXPECT_EQ(std::make_pair(instance->x, instance->y), std::make_pair(0.0f, 0.0f));
    // Stopping keeps the end that was reached, so going backwards leaves 0 here and not 1.
    EXPECT_FLOAT_EQ(instance->pathPosition, 0.0f);
}

TEST_F(FollowTest, ScaleAndOrientationTurnThePathAroundItsOrigin) {
    // Orientation 90: the first leg (right) goes up; scale 2 doubles it.
    instance->StartPath(0, 40, 2, 90, true, 0);
    instance->FollowPath();  // 40 / (2 x 100) x 100 / 80 = 0.25: 20 pixels of path, 40 on screen
    EXPECT_NEAR(instance->x, 100.0f, 1e-4f);
    // The 40 pixels to the right are turned upwards, so 200 becomes 160; rotation brings rounding,
    // hence the tolerance.
    EXPECT_NEAR(instance->y, 160.0f, 1e-4f);
}

TEST_F(FollowTest, StartingRefusesMissingPathsAndNegativeScales) {
    // Only path 0 exists, so index 7 is refused and no path is followed.
    instance->StartPath(7, 1, 1, 0, true, 0);
    EXPECT_EQ(instance->pathIndex, -1);
    instance->StartPath(0, 1, -1, 0, true, 0);
    EXPECT_EQ(instance->pathIndex, -1);
    // A path that exists but has no points is refused as well, since it gives no position to start
    // from.
    const int32_t empty = Path_AddNew();
    instance->StartPath(empty, 1, 1, 0, true, 0);
    EXPECT_EQ(instance->pathIndex, -1);
    instance->StartPath(-3, 1, 1, 0, true, 0);
    // A negative index is stored as it was given, so code that asks whether an instance is on a
    // path must test for below zero and not only for -1.
    EXPECT_EQ(instance->pathIndex, -3);
    EXPECT_FALSE(instance->FollowPath());
}

TEST_F(FollowTest, AStoppedPathSpeedReportsNoEndAndReverseReflects) {
    instance->StartPath(0, 0, 1, 0, true, 0);
    // Placed at the end by hand: with speed 0 this must not count as arriving, and the path stays
    // assigned.
    instance->pathPosition = 1.0f;
    EXPECT_FALSE(instance->FollowPath());
    EXPECT_EQ(instance->pathIndex, 0);
    // Reverse at 1.2: 0.8 and a negative speed.
    instance->StartPath(0, 16, 1, 0, true, 3);
    // Starts the step at the very end, so that it overshoots to 1.2 and the reflection gives 2 -
    // 1.2 = 0.8 rather than exactly 1.
    instance->pathPosition = 1.0f;
    EXPECT_TRUE(instance->FollowPath());  // 1 + 16 / 80 = 1.2
    EXPECT_FLOAT_EQ(instance->pathPosition, 0.8f);
    EXPECT_FLOAT_EQ(instance->pathSpeed, -16.0f);
}

}  // namespace
