// Matrix arithmetic against values worked out by hand, the d3d world transforms and
// their stack, the view bounds and culling rectangle, and a view turned by 30 degrees
// drawn for real against a CPU-rotated reference.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "render/pipeline/matrices.h"
#include "render_fixture.h"

namespace matrices_test {

using render_test::kSize;
using render_test::TargetFixture;

// An absolute allowance for single-precision rounding; the table entries compared with it are of
// small size.
constexpr float kTolerance = 1e-5f;

// Compares entry by entry and names the index that differs. The list must hold 16 values, as its
// length is not checked. Entries run row by row, with a translation in 12, 13 and 14.
void ExpectMatrix(const float got[16], const std::vector<float>& want, const char* what) {
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got[i], want[static_cast<size_t>(i)], kTolerance) << what << " [" << i << "]";
}

TEST(MatrixTest, TheFormsGiveTheirTables) {
    // Both the sine and the cosine of 45 degrees, about 0.7071.
    const float r = std::sqrt(0.5f);
    float m[16];
    Matrix_RotationX(m, 45);
    ExpectMatrix(m, {1, 0, 0, 0, 0, r, -r, 0, 0, r, r, 0, 0, 0, 0, 1}, "rotation x");
    Matrix_RotationY(m, 45);
    ExpectMatrix(m, {r, 0, r, 0, 0, 1, 0, 0, -r, 0, r, 0, 0, 0, 0, 1}, "rotation y");
    Matrix_RotationZ(m, 45);
    ExpectMatrix(m, {r, -r, 0, 0, r, r, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "rotation z");
    // The axis is given with length 5 to show that it is brought to length 1 in the caller's own
    // array. The signs of the sines are the reverse of Matrix_RotationZ for the same angle, so the
    // two are not interchangeable.
    float axis[3] = {0, 0, 5};
    Matrix_RotationAxis(m, axis, 45);
    EXPECT_NEAR(axis[2], 1.0f, kTolerance);  // normalised in place
    ExpectMatrix(m, {r, r, 0, 0, -r, r, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "rotation about z");
    // The rotations take degrees, this takes radians. With a right angle of view m[5] is 1 /
    // tan(45°) = 1, and m[0] is that over the aspect 2. With planes at 1 and 3, m[10] is 3 / (3 -
    // 1) = 1.5 and m[14] is -1 * 1.5.
    Matrix_Perspective(m, static_cast<float>(M_PI / 2), 2.0f, 1.0f, 3.0f);
    ExpectMatrix(m, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0}, "perspective");
    // A near plane of 4 x 2 at distance 1 spans the same view as above: 2 * 1 / 4 = 0.5 and 2 * 1
    // / 2 = 1, hence the same table.
    Matrix_PerspectiveSize(m, 4.0f, 2.0f, 1.0f, 3.0f);
    ExpectMatrix(m, {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5f, 1, 0, 0, -1.5f, 0}, "perspective size");
    // The negative height turns y over: 2 / -2 = -1. Depth goes from 1..3 to 0..1 by the scale 1 /
    // (3 - 1) = 0.5 and the offset -0.5.
    Matrix_Ortho(m, 4.0f, -2.0f, 1.0f, 3.0f);
    ExpectMatrix(m, {0.5f, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0.5f, 0, 0, 0, -0.5f, 1}, "ortho");
    // The view looks straight along z, so the axes stay as they are and only the eye's position,
    // negated, is left in the last row. The up vector has length 2 and must not scale the result.
    const float eye[3] = {1, 2, -3}, at[3] = {1, 2, 0}, up[3] = {0, 2, 0};
    Matrix_LookAt(m, eye, at, up);
    ExpectMatrix(m, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, 3, 1}, "look at");
    // Unlike the axis above, the input is left alone and the result goes to a second array: 3 / 5
    // = 0.6.
    float v[3] = {3, 4, 0}, n[3];
    Vec3_Normalised(v, n);
    EXPECT_NEAR(n[0], 0.6f, kTolerance);
    EXPECT_EQ(v[0], 3.0f);
}

TEST(MatrixTest, AnInverseUndoesItsMatrixAndASingularOneIsLeftAlone) {
    float m[16], t[16], product[16];
    Matrix_RotationZ(m, 30);
    Matrix_Identity(t);
    t[0] = 2;
    t[12] = 5;
    t[13] = -7;
    // The result is written over the first factor, so the multiplication must not read entries it
    // has already replaced.
    Matrix_Multiply(m, m, t);
    float inverse[16];
    std::copy(m, m + 16, inverse);
    ASSERT_TRUE(Matrix_Inverse(inverse));
    Matrix_Multiply(product, m, inverse);
    ExpectMatrix(product, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "m x inverse");
    // The second row is twice the first, so the determinant is 0 and there is no inverse. The copy
    // shows that a refused call changes nothing.
    float singular[16] = {1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1};
    float copy[16];
    std::copy(singular, singular + 16, copy);
    EXPECT_FALSE(Matrix_Inverse(singular));
    ExpectMatrix(singular, std::vector<float>(copy, copy + 16), "singular");
}

TEST(MatrixTest, ViewBoundsTakeTheTurnedAreasBoundingBox) {
    struct Case {
        float x, y, w, h, angle;
        int32_t left, top, right, bottom;
    } const cases[] = {
        {10, 20, 100, 50, 0, 9, 19, 110, 70},
        {10, 20, 100, 50, 0.0005f, 9, 19, 110, 70},  // below 0.001: not turned
        {0, 0, 100, 50, 90, 24, -25, 75, 75},        // cos 90 in single precision is not quite 0
        {0, 0, 100, 100, 45, -20, -20, 120, 120},
    };
    // Unturned, the left and top come out one lower for whole numbers, 10 to 9 and 20 to 19. The
    // square turned by 45 degrees reaches 70.71 from its centre at 50, so its edges at -20.71 and
    // 120.71 are cut towards zero to -20 and 120.
    for (const Case& c : cases) {
        Graphics_SetViewBounds(c.x, c.y, c.w, c.h, c.angle);
        int32_t l, t, r, b;
        Graphics_GetViewBounds(&l, &t, &r, &b);
        EXPECT_EQ(l, c.left) << c.angle;
        EXPECT_EQ(t, c.top) << c.angle;
        EXPECT_EQ(r, c.right) << c.angle;
        EXPECT_EQ(b, c.bottom) << c.angle;
    }
}

class MatrixDeviceTest : public TargetFixture {
protected:
    // The world matrix and its stack outlive a test, so both are reset here, before the base
    // fixture's own teardown.
    void TearDown() override {
        D3D_TransformStackClear();
        D3D_TransformSetIdentity();
        TargetFixture::TearDown();
    }
};

TEST_F(MatrixDeviceTest, TheWorldTransformsRotateAlikeAndStack) {
    struct Case {
        const char* name;
        void (*set)();
        float want[3];
    } const cases[] = {
        {"rotation z", [] { D3D_TransformSetRotationZ(90); }, {0, -1, 0}},
        {"rotation about z", [] { D3D_TransformSetRotationAxis(0, 0, 1, 90); }, {0, -1, 0}},
        {"rotation y", [] { D3D_TransformSetRotationY(90); }, {0, 0, 1}},
        {"rotation about y", [] { D3D_TransformSetRotationAxis(0, 2, 0, 90); }, {0, 0, 1}},
        {"translation", [] { D3D_TransformSetTranslation(1, 2, 3); }, {2, 2, 3}},
        {"scaling then translation",
         [] {
             D3D_TransformSetScaling(2, 3, 4);
             D3D_TransformAddTranslation(1, 0, 0);
         },
         {3, 0, 0}},
        {"rotation then translation",
         [] {
             D3D_TransformSetRotationZ(90);
             D3D_TransformAddTranslation(10, 0, 0);
         },
         {10, -1, 0}},
    };
    for (const Case& c : cases) {
        c.set();
        // Each case starts from the unit x vector, so a rotation shows up as the first row of its
        // matrix. Scaling then translation gives 1 * 2 + 1 = 3; the other order would give 4.
        float p[3] = {1, 0, 0};
        D3D_TransformVertex(&p[0], &p[1], &p[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.want[i], kTolerance) << c.name << " [" << i << "]";
    }

    D3D_TransformSetTranslation(5, 0, 0);
    EXPECT_TRUE(D3D_TransformStackEmpty());
    for (int i = 0; i < kTransformStackDepth; ++i) ASSERT_TRUE(D3D_TransformStackPush()) << i;
    EXPECT_FALSE(D3D_TransformStackPush());  // the 51st
    D3D_TransformSetIdentity();
    // Copies the top entry back into the world matrix without removing it: the translation of 5
    // returns, and all the pushed entries can still be popped afterwards.
    ASSERT_TRUE(D3D_TransformStackTop());
    float world[16];
    Graphics_GetMatrix(MATRIX_WORLD, world);
    EXPECT_EQ(world[12], 5.0f);
    for (int i = 0; i < kTransformStackDepth; ++i) ASSERT_TRUE(D3D_TransformStackPop()) << i;
    EXPECT_FALSE(D3D_TransformStackPop());
    EXPECT_FALSE(D3D_TransformStackDiscard());
    EXPECT_TRUE(D3D_TransformStackEmpty());
}

TEST_F(MatrixDeviceTest, TheCullingRectangleIsTheViewInTheWorldsSpace) {
    Graphics_SetViewArea(0, 0, 100, 50, 0);  // bounds 0, 0, 100, 50 (-0.999 truncates to 0)
    D3D_TransformSetTranslation(10, 20, 0);
    // The rectangle is worked out here from the view and the world matrix, so both have to be set
    // first. With the world moved by 10, 20, the view's edges lie at 0 - 10 = -10 and 100 - 10 =
    // 90 across, and at -20 and 50 - 20 = 30 down.
    Graphics_UpdateVisibleRect();
    int32_t l, t, r, b;
    Graphics_GetCullingRect(&l, &t, &r, &b);
    EXPECT_EQ(l, -10);
    EXPECT_EQ(t, -20);
    EXPECT_EQ(r, 90);
    EXPECT_EQ(b, 30);
    // A singular world matrix is taken as it is.
    D3D_TransformSetScaling(0, 1, 1);
    Graphics_UpdateVisibleRect();
    Graphics_GetCullingRect(&l, &t, &r, &b);
    // With no inverse to use, the bounds go through the matrix itself: x times 0 puts both sides
    // at 0, y times 1 leaves 0 and 50.
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(b, 50);
    Graphics_SetViewArea(0, 0, kSize, kSize, 0);
}

TEST_F(MatrixDeviceTest, AViewTurnedThirtyDegreesMatchesACpuRotatedReference) {
    // A rectangle in the world, seen through the 16 x 16 view turned by 30 degrees
    // about its centre: the world turns counter-clockwise on the screen.
    const double angle = 30.0 * M_PI / 180.0, c = std::cos(angle), s = std::sin(angle);
    // The same rectangle as the vertices drawn below; the two must be changed together.
    const double x1 = 4, y1 = 6, x2 = 12, y2 = 10, centre = kSize / 2.0;
    Graphics_SetViewArea(0, 0, kSize, kSize, 30);
    Clear(0xFF000000u);
    // Six vertices make two triangles that share the diagonal from 4, 6 to 12, 10.
    auto* v = static_cast<Vertex16*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, nullptr, sizeof(Vertex16), 6));
    const float xs[6] = {4, 12, 12, 12, 4, 4}, ys[6] = {6, 6, 10, 10, 10, 6};
    for (int i = 0; i < 6; ++i) v[i] = Vertex16{xs[i], ys[i], 0, 0xFFFFFFFFu};
    std::vector<uint32_t> got = Pixels();
    Graphics_SetViewArea(0, 0, kSize, kSize, 0);
    int compared = 0, bad = 0;
    for (int j = 0; j < kSize; ++j) {
        for (int i = 0; i < kSize; ++i) {
            // The pixel centre's screen offset from the view centre, back into the world.
            const double sx = i + 0.5 - centre, sy = j + 0.5 - centre;
            // Pixel 8, 8 has the offset 0.5, 0.5, which leads to about 8.18, 8.68 in the world.
            // That is inside the rectangle, so white is expected.
            const double wx = centre + sx * c - sy * s, wy = centre + sx * s + sy * c;
            const double margin =
                std::min({std::fabs(wx - x1), std::fabs(wx - x2), std::fabs(wy - y1), std::fabs(wy - y2)});
            if (margin < 0.05) continue;  // on an edge: either way
            const bool inside = wx > x1 && wx < x2 && wy > y1 && wy < y2;
            ++compared;
            // The counter goes up only on a mismatch, and only the first five are reported.
            if (got[static_cast<size_t>(j * kSize + i)] != (inside ? 0xFFFFFFFFu : 0xFF000000u) && ++bad <= 5)
                ADD_FAILURE() << i << "," << j << ": " << std::hex << got[static_cast<size_t>(j * kSize + i)];
        }
    }
    // At least 201 of the 256 pixels must really be compared, so the skipping near edges cannot
    // hollow out the test.
    EXPECT_GT(compared, 200);
}

}  // namespace matrices_test
