// The 2D shapes drawn at known places against a CPU reference built here from the
// shapes' geometry (the 2D offset of 1 included): filled parts by pixel-centre
// coverage within one level a channel, line parts within a pixel of the ideal
// segments; and the same image through every vertex-buffer method.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "render_fixture.h"

namespace primitives_test {

using render_test::kSize;
using render_test::Mismatches;
using render_test::RefColour;
using render_test::RefImage;
using render_test::RefVertex;
using render_test::TargetFixture;

// Draws shapes into a 16 x 16 target and compares what is read back with images worked out on the
// CPU. The fixture opens the device; a test then clears, sets a colour, draws and calls Pixels(),
// which flushes the batch before reading. Filled shapes are checked through RefImage and
// Mismatches, outlines through CheckLines. Colours given to the drawing calls are BGR, while
// pixels and reference colours are ARGB. The PrimitiveTables tests open no device but do change
// the shared drawing state.
constexpr uint32_t kBlack = 0xFF000000u;
constexpr double kPi = 3.14159265358979323846;

// Ignores the destination, so where reference triangles overlap the later one wins, as in opaque
// drawing.
RefColour Replace(const RefColour&, const RefColour& s) { return s; }

// Swaps red and blue and forces alpha to 255: 0xFF8000 becomes 0xFF0080FF.
uint32_t Argb(uint32_t bgr) { return 0xFF000000u | ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF); }

// Every lit pixel lies within one pixel of a segment, and every pixel whose centre
// lies on a segment (away from its ends by more than a pixel) is lit.
struct Segment {
    double x1, y1, x2, y2;  // vertex space
};

// Takes the closest point of the segment and returns the larger of the horizontal and vertical
// gaps to it, not the straight-line distance. For (7.5, 3.5) and the segment (3, 4)-(13, 4), t is
// 0.45, the closest point (7.5, 4) and the result 0.5.
double DistanceToSegment(double px, double py, const Segment& s) {
    double dx = s.x2 - s.x1, dy = s.y2 - s.y1;
    double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? std::clamp(((px - s.x1) * dx + (py - s.y1) * dy) / len2, 0.0, 1.0) : 0.0;
    double cx = s.x1 + t * dx, cy = s.y1 + t * dy;
    return std::max(std::fabs(px - cx), std::fabs(py - cy));
}

// Returns one line of text per offending pixel, or an empty string when the outline is right.
// Colours must match exactly, with no tolerance.
std::string CheckLines(const std::vector<uint32_t>& pixels, const std::vector<Segment>& segments, uint32_t colour,
                       uint32_t background) {
    std::string errors;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            double px = x + 0.5, py = y + 0.5;
            double nearest = 1e9;
            bool onInterior = false;
            for (const Segment& s : segments) {
                nearest = std::min(nearest, DistanceToSegment(px, py, s));
                double len = std::hypot(s.x2 - s.x1, s.y2 - s.y1);
                double along = ((px - s.x1) * (s.x2 - s.x1) + (py - s.y1) * (s.y2 - s.y1)) / len;
                double across = std::fabs((px - s.x1) * (s.y2 - s.y1) - (py - s.y1) * (s.x2 - s.x1)) / len;
                // A pixel has to be lit if its centre is within a quarter pixel of the line. A
                // line at vertex y 4 runs midway between the rows centred at 3.5 and 4.5, so
                // neither is demanded and either may be lit.
                if (across < 0.25 && along > 1.0 && along < len - 1.0) onInterior = true;
            }
            uint32_t p = pixels[y * kSize + x];
            char line[96];
            if (p == colour && nearest > 1.0) {
                std::snprintf(line, sizeof line, "(%d, %d) lit %.2f from the lines\n", x, y, nearest);
                errors += line;
            } else if (p != colour && p != background) {
                std::snprintf(line, sizeof line, "(%d, %d) is %08X\n", x, y, p);
                errors += line;
            } else if (onInterior && p != colour) {
                std::snprintf(line, sizeof line, "(%d, %d) on a line but not lit\n", x, y);
                errors += line;
            }
        }
    }
    return errors;
}

class PrimitiveTest : public TargetFixture {
protected:
    void Expect(const RefImage& want, int tolerance = 1) {
        std::string report;
        EXPECT_EQ(Mismatches(Pixels(), want, tolerance, &report), 0) << report;
    }
};

TEST_F(PrimitiveTest, RectangleFilledAndOutlined) {
    Clear(kBlack);
    Graphics_SetColour(0x00FFFF);                 // yellow
    Graphics_DrawRectangle(12, 11, 3, 2, false);  // corners sorted
    RefImage want(kBlack);
    // The inclusive corner (12, 11) becomes the edges 13 and 12. Pixels centred on the quad's
    // diagonal, such as (3, 2), are marked unsure and not compared.
    want.Quad(3, 2, 13, 12, 0xFFFFFF00u, Replace);
    Expect(want);

    Clear(kBlack);
    Graphics_DrawRectangle(2, 3, 12, 10, true);
    // Through vertex x 3..13 and y 4..11.
    std::vector<Segment> lines = {{3, 4, 13, 4}, {13, 4, 13, 11}, {13, 11, 3, 11}, {3, 11, 3, 4}};
    EXPECT_EQ(CheckLines(Pixels(), lines, 0xFFFFFF00u, kBlack), "");
}

TEST_F(PrimitiveTest, CircleAtPrecisionTwentyFour) {
    Clear(kBlack);
    Graphics_SetCirclePrecision(24);
    Graphics_SetColour(0xFF8000);
    Graphics_DrawCircle(7, 7, 5.5f, false);
    RefImage want(kBlack);
    double cx = 8, cy = 8;  // the offset
    for (int i = 0; i < 24; ++i) {
        double a0 = 2 * kPi * i / 24, a1 = 2 * kPi * (i + 1) / 24;
        want.Triangle({cx, cy, Argb(0xFF8000)}, {cx + 5.5 * std::cos(a0), cy + 5.5 * std::sin(a0), Argb(0xFF8000)},
                      {cx + 5.5 * std::cos(a1), cy + 5.5 * std::sin(a1), Argb(0xFF8000)}, Replace);
    }
    Expect(want);
}

// The precision is not set here, yet the reference needs it to be 24. Along a spoke the colour
// falls linearly, so 3 pixels from the centre it is about 128.
TEST_F(PrimitiveTest, CircleGradientInterpolatesCentreToEdge) {
    Clear(kBlack);
    Graphics_DrawCircleColour(7, 7, 6, 0xFFFFFF, 0x000000, false);
    RefImage want(kBlack);
    for (int i = 0; i < 24; ++i) {
        double a0 = 2 * kPi * i / 24, a1 = 2 * kPi * (i + 1) / 24;
        want.Triangle({8, 8, 0xFFFFFFFFu}, {8 + 6 * std::cos(a0), 8 + 6 * std::sin(a0), kBlack},
                      {8 + 6 * std::cos(a1), 8 + 6 * std::sin(a1), kBlack}, Replace);
    }
    Expect(want);
}

TEST_F(PrimitiveTest, ThickLine) {
    Clear(kBlack);
    Graphics_SetColour(0xFFFFFF);
    Graphics_DrawLineWidth(2, 3, 13, 10, 3);
    // The quad around the segment (3, 4)-(14, 11), half the width to each side.
    double dx = 11, dy = 7, len = std::hypot(dx, dy);
    double nx = dy * 1.5 / len, ny = dx * 1.5 / len;
    // a and b lie on one side of the segment, d and c on the other. With nx about 0.81 and ny
    // 1.27, a is (2.19, 5.27) and d (3.81, 2.73), which are 3 apart.
    RefVertex a{3 - nx, 4 + ny, 0xFFFFFFFFu}, b{14 - nx, 11 + ny, 0xFFFFFFFFu}, c{14 + nx, 11 - ny, 0xFFFFFFFFu},
        d{3 + nx, 4 - ny, 0xFFFFFFFFu};
    RefImage want(kBlack);
    want.Triangle(a, b, c, Replace);
    want.Triangle(a, c, d, Replace);
    Expect(want);
}

TEST_F(PrimitiveTest, TriangleFilledAndOutlined) {
    Clear(kBlack);
    Graphics_SetColour(0x00FF00);
    Graphics_DrawTriangle(2, 2, 14, 3, 5, 13, false);  // no offset
    RefImage want(kBlack);
    want.Triangle({2, 2, 0xFF00FF00u}, {14, 3, 0xFF00FF00u}, {5, 13, 0xFF00FF00u}, Replace);
    Expect(want);

    Clear(kBlack);
    Graphics_DrawTriangle(2, 2, 14, 3, 5, 13, true);
    std::vector<Segment> lines = {{2, 2, 14, 3}, {14, 3, 5, 13}, {5, 13, 2, 2}};
    EXPECT_EQ(CheckLines(Pixels(), lines, 0xFF00FF00u, kBlack), "");
}

// The corners of a rounded rectangle are quarter ellipses of the circle table
// around insets; the shape is a fan from its centre.
TEST_F(PrimitiveTest, RoundedRectangle) {
    Clear(kBlack);
    Graphics_SetColour(0xFFFFFF);
    Graphics_DrawRoundRect(2, 2, 13.5f, 12.5f, 6, 4, false);
    double x1 = 3, y1 = 3, x2 = 14.5, y2 = 13.5;  // offset added
    // The arguments 6 and 4 are full corner width and height, so the radii are 3 and 2. The centre
    // is (8.75, 8.25), and the corner centres fall at x 6 and 11.5, y 5 and 11.5.
    double cx = (x1 + x2) / 2, cy = (y1 + y2) / 2, dx = (x2 - x1) / 2 - 3, dy = (y2 - y1) / 2 - 2;
    std::vector<RefVertex> ring;
    const double centres[4][2] = {{cx + dx, cy + dy}, {cx - dx, cy + dy}, {cx - dx, cy - dy}, {cx + dx, cy - dy}};
    // Starts at the lower right corner, since y runs down. Both ends of a quarter are included, so
    // step 6 occurs twice, as (11.5, 13.5) and (6, 13.5); joining them gives the straight bottom
    // side.
    for (int q = 0; q < 4; ++q)
        for (int i = q * 6; i <= (q + 1) * 6; ++i)
            ring.push_back({centres[q][0] + 3 * std::cos(2 * kPi * i / 24),
                            centres[q][1] + 2 * std::sin(2 * kPi * i / 24), 0xFFFFFFFFu});
    // Closes the ring and so adds the right side, from (14.5, 5) to (14.5, 11.5).
    ring.push_back(ring.front());
    RefImage want(kBlack);
    for (size_t i = 0; i + 1 < ring.size(); ++i) want.Triangle({cx, cy, 0xFFFFFFFFu}, ring[i], ring[i + 1], Replace);
    Expect(want);
}

TEST_F(PrimitiveTest, ArrowIsALineAndAHead) {
    Clear(kBlack);
    Graphics_SetColour(0xFFFFFF);
    Graphics_DrawArrow(1, 5, 13, 5, 6);
    // Head: base 6 back from the tip, a third of 6 to each side; no offset.
    RefImage want(kBlack);
    want.Triangle({7, 7, 0xFFFFFFFFu}, {13, 5, 0xFFFFFFFFu}, {7, 3, 0xFFFFFFFFu}, Replace);
    // The shaft runs along vertex y 6 (offset): the rows beside it may go either way.
    for (int x = 0; x < kSize; ++x)
        for (int y = 5; y <= 6; ++y) want.unsure[y * kSize + x] = true;
    Expect(want);
    // Rows 5 and 6 were taken out of the comparison above, so the shaft is checked here: one of
    // the two must be white in columns 3 to 6.
    std::vector<uint32_t> pixels = Pixels();
    // The shaft's pixels from just after its start to the head.
    for (int x = 3; x < 7; ++x)
        EXPECT_TRUE(pixels[5 * kSize + x] == 0xFFFFFFFFu || pixels[6 * kSize + x] == 0xFFFFFFFFu) << x;
}

TEST_F(PrimitiveTest, ButtonUpAndDown) {
    for (bool up : {true, false}) {
        Clear(kBlack);
        Graphics_SetColour(0x0000FF);
        Graphics_DrawButton(1, 1, 14, 14, up);
        uint32_t light = 0xFFFFFFFFu, dark = 0xFF808080u;
        RefImage want(kBlack);
        // The upper left half, then the lower right; a pressed button swaps the shades. The face
        // must come last, as it covers the middle of both.
        want.Triangle({1, 1, up ? light : dark}, {14, 1, up ? light : dark}, {1, 14, up ? light : dark}, Replace);
        want.Triangle({1, 14, up ? dark : light}, {14, 1, up ? dark : light}, {14, 14, up ? dark : light}, Replace);
        want.Quad(3, 3, 13, 13, 0xFFFF0000u, Replace);  // the face (3, 3)-(12, 12), right and bottom offset
        std::string report;
        EXPECT_EQ(Mismatches(Pixels(), want, 1, &report), 0) << (up ? "up\n" : "down\n") << report;
    }
}

TEST_F(PrimitiveTest, HealthBarAtThirtyPercent) {
    Clear(kBlack);
    const uint32_t back = 0x202020, low = 0x0000FF, high = 0x00FF00;
    const uint32_t mid = 0x008080;  // halfway between red and green
    Graphics_DrawHealthbar(1, 4, 14, 11, 30, back, low, mid, high, 0, true, false);
    // Back: (1, 4) to (15, 12) with whole right and bottom edges moved out by 0.01.
    RefImage want(kBlack);
    want.Quad(1, 4, 15.01, 12.01, Argb(back), Replace);
    // Bar: 30% of the width; colour 60% of the way from red to the middle colour.
    auto merge = [](uint32_t a, uint32_t b, double f) {
        uint32_t r = 0;
        for (int s = 0; s < 24; s += 8)
            r |= static_cast<uint32_t>(std::lround(((a >> s) & 0xFF) * (1 - f) + ((b >> s) & 0xFF) * f)) << s;
        return r;
    };
    // Comes to 5.9, so the bar covers columns 1 to 5, the last of them centred at 5.5.
    double right = 1 + 13 * 0.3 + 1;
    // The middle colour stands at 50, hence 30 / 50 = 0.6. Red comes to 255 x 0.4 + 128 x 0.6 =
    // 179 and green to 77, giving 0xFFB34D00.
    want.Quad(1, 4, right, 12.01, Argb(merge(low, mid, 0.6)), Replace);
    Expect(want);

    // Amount 0 leaves only the back (and the border).
    Clear(kBlack);
    Graphics_DrawHealthbar(1, 4, 14, 11, 0, back, low, mid, high, 0, true, false);
    RefImage empty(kBlack);
    empty.Quad(1, 4, 15.01, 12.01, Argb(back), Replace);
    std::string report;
    EXPECT_EQ(Mismatches(Pixels(), empty, 1, &report), 0) << report;
}

TEST_F(PrimitiveTest, UserPrimitiveKeepsAThousandAndOneVerticesAndNeedsEnoughForItsKind) {
    Clear(kBlack);
    Graphics_SetColour(0xFFFFFF);
    Graphics_PrimitiveBegin(PRIM_TRIANGLELIST, -1);
    Graphics_PrimitiveVertex(1, 1);
    Graphics_PrimitiveVertex(15, 1);
    Graphics_PrimitiveEnd();  // two vertices: nothing
    std::vector<uint32_t> pixels = Pixels();
    EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kBlack), kSize * kSize);

    Graphics_PrimitiveBegin(PRIM_TRIANGLELIST, -1);
    // All the triangles coincide, so the image cannot show how many were drawn; the counter does.
    // The 1002nd vertex is dropped, which leaves 333 whole triangles and two spare vertices.
    for (int i = 0; i < 1002; ++i)
        Graphics_PrimitiveVertexColour(i % 3 == 1 ? 15.0f : 1.0f, i % 3 == 2 ? 15.0f : 1.0f, 0x00FF00, 1.0f);
    // The counter accumulates, so a difference is taken. Pixels() above has already flushed the
    // earlier work, which keeps it out of the count.
    int64_t before = VertexBatch_Stats().triangles;
    Graphics_PrimitiveEnd();
    Graphics_Flush();
    EXPECT_EQ(VertexBatch_Stats().triangles - before, 1001 / 3);
    RefImage want(kBlack);
    want.Triangle({1, 1, 0xFF00FF00u}, {15, 1, 0xFF00FF00u}, {1, 15, 0xFF00FF00u}, Replace);
    Expect(want);
}

TEST(PrimitiveTables, CirclePrecisionIsAMultipleOfFourBetweenFourAndSixtyFour) {
    // Values are clamped to 4..64 and rounded down to a multiple of four, so 63 gives 60.
    const std::pair<int32_t, int32_t> cases[] = {{2, 4}, {63, 60}, {100, 64}, {24, 24}, {-5, 4}};
    for (auto [given, used] : cases) {
        Graphics_SetCirclePrecision(given);
        EXPECT_EQ(Graphics_GetCirclePrecision(), used) << given;
    }
    Graphics_InitCircleTables();
}

TEST(PrimitiveTables, ColourAndAlpha) {
    Graphics_ResetPrimitives();
    // Just the low byte of a component counts: 0x112 gives red 0x12.
    EXPECT_EQ(Graphics_MakeColour(0x112, 0x34, 0x56), 0x563412u);
    Graphics_SetColour(0x123456);
    EXPECT_EQ(Graphics_GetColour(), 0x123456u);
    EXPECT_EQ(Graphics_CurrentARGB(), 0xFF563412u);
    // Half of 255 is 127.5, which is cut to 127, not rounded up.
    Graphics_SetAlpha(0.5f);
    EXPECT_EQ(Graphics_CurrentARGB() >> 24, 127u);
    Graphics_SetAlpha(2.0f);
    EXPECT_EQ(Graphics_GetAlpha(), 1.0f);
    Graphics_ResetPrimitives();
}

// One scene of every shape, drawn through each vertex-buffer method: the images agree.
void DrawEveryShape() {
    // The shapes overlap, the closing line crossing the filled circle for one, so the image also
    // depends on the order of the calls being kept.
    Graphics_SetColour(0x4080C0);
    Graphics_DrawRectangle(0, 0, 4, 4, false);
    Graphics_DrawRectangle(5, 0, 9, 4, true);
    Graphics_DrawCircle(12, 3, 3, false);
    Graphics_DrawLineWidth(0, 6, 15, 9, 2);
    Graphics_DrawTriangleColour(0, 10, 6, 15, 0, 15, 0x0000FF, 0x00FF00, 0xFF0000, false);
    Graphics_DrawRoundRect(7, 10, 15, 15, 4, 4, true);
    Graphics_DrawArrow(1, 8, 10, 13, 3);
    Graphics_DrawButton(10, 5, 15, 9, true);
    Graphics_DrawHealthbar(8, 11, 14, 14, 70, 0x101010, 0x0000FF, 0x00FFFF, 0x00FF00, 1, true, true);
    Graphics_DrawPoint(15, 15);
    Graphics_DrawLine(0, 15, 15, 0);
}

class MethodImage : public TargetFixture {
protected:
    // Left empty because the test opens the device itself, once per method.
    void SetUp() override {}
};

TEST_F(MethodImage, EveryVertexBufferMethodGivesTheSameImage) {
    std::vector<uint32_t> images[3];
    for (int32_t method = 0; method < 3; ++method) {
        Start(method);
        // Stops the test if the device took another method, since the images would then not
        // compare the three methods.
        ASSERT_EQ(VertexBatch_Method(), method);
        Clear(kBlack);
        for (int frame = 0; frame < 2; ++frame) DrawEveryShape();
        images[method] = Pixels();
        // Closes the device before the next Start. The pointers are then cleared because the
        // framework runs TearDown again after the test, and a null device_ makes it skip surfaces
        // that are already released.
        TearDown();
        device_ = nullptr;
        target_ = depth_ = back_ = backDepth_ = nullptr;
    }
    // Keeps three equal but empty images from passing: fewer than 128 of the 256 pixels may be
    // black.
    EXPECT_EQ(std::count(images[0].begin(), images[0].end(), kBlack) < kSize * kSize / 2, true);
    EXPECT_EQ(images[1], images[0]);
    EXPECT_EQ(images[2], images[0]);
}

}  // namespace primitives_test
