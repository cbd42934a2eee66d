// Particle drawing on the recording device: the quads that reach the batch (place,
// size, turn, colour), the blend mode at each particle, where a system's drawing
// stops, the drawing offset, the depth answers, and the table of stored images.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/common.h"
#include "core/console.h"
#include "draw/layers/particles.h"
#include "draw/particles/particle_draw.h"
#include "draw/particles/particle_engine.h"
#include "draw/particles/particle_shapes.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/debug/debug_font.h"
#include "render/device/graphics_device.h"
#include "render/device/render_state_cache.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/render_fixture.h"
#include "render/texture/texture.h"
#include "render/window/graphics_window.h"
#include "support/render/vertex_log.h"

namespace particle_draw_test {

// The key passed to RenderStateCache::GetRenderState, at each reservation and again once a system
// has been drawn.
constexpr int32_t kDestBlend = 7;
// The two values the blend test tells apart: kBlendOne is expected for a type with blend set to
// true, kBlendInvSrcAlpha for one without it.
constexpr uint32_t kBlendOne = 2, kBlendInvSrcAlpha = 6;

// Each reservation with the destination blend factor pending when it was made.
class BlendLog : public VertexBatchWatcher {
public:
    // The log listens from construction to destruction, so it has to be created before the drawing
    // it is meant to record.
    BlendLog() { VertexBatch_SetWatcher(this); }
    ~BlendLog() override { VertexBatch_SetWatcher(nullptr); }
    // Copies are ruled out because the destructor clears the watcher: a copy going out of scope
    // would silence the log that is still in use.
    BlendLog(const BlendLog&) = delete;
    BlendLog& operator=(const BlendLog&) = delete;
    void Settle() override {}
    // The factor is read inside the callback, since by the time the drawing returns the state has
    // moved on and would show just the last value.
    void Reserved(int32_t, CTextureM*, int32_t, int32_t, const void*) override {
        dest.push_back(RenderStateCache::GetRenderState(kDestBlend));
    }
    void Trimmed(int32_t) override {}
    std::vector<uint32_t> dest;
};

class ParticleDrawTest : public render_test::RecordingFrameFixture {
protected:
    // The base fixture comes first, then the engine, then the image table, and the textures after
    // the table. Each test starts with one system and one type of shape 2, and the seed is fixed
    // so that a run repeats exactly.
    void SetUp() override {
        RecordingFrameFixture::SetUp();
        Particle_Init();
        Graphics_SetEmbeddedImages(Particle_ProgramImageTable());
        Particle_CreateTextures();
        Random_Seed(5);
        ps_ = ParticleSystem_Create();
        type_ = ParticleType_Create();
        ParticleType_SetShape(type_, 2);
    }
    // Undoes SetUp in reverse: the particle side shuts down while the base fixture is still up.
    void TearDown() override {
        Particle_Shutdown();
        RecordingFrameFixture::TearDown();
    }

    // The corners (top-left, top-right, bottom-right, bottom-left) of each quad drawn.
    static std::vector<std::vector<Vertex24>> Quads(const std::vector<Vertex24>& v) {
        std::vector<std::vector<Vertex24>> out;
        // A quad arrives as two triangles of six vertices: 3 repeats 2 (bottom-right) and 5
        // repeats 0 (top-left), so 0, 1, 2 and 4 are the four corners. Testing k + 5 against the
        // size drops an incomplete tail and yields nothing for an empty list.
        for (size_t k = 0; k + 5 < v.size(); k += 6) out.push_back({v[k], v[k + 1], v[k + 2], v[k + 4]});
        return out;
    }

    // Both hold -1 until SetUp has created the system and the type.
    int32_t ps_ = -1, type_ = -1;
};

TEST_F(ParticleDrawTest, ASizeOneParticleIsA64PixelQuadOnItsWholePixel) {
    ParticleType_SetColour1(type_, 0x3366CC);
    ParticleType_SetAlpha1(type_, 0.5f);
    // The fractions are dropped before the quad is placed: 10.7 and 20.2 become 10 and 20. With a
    // half size of 32 the corners are 10 - 32 = -22 and 20 - 32 = -12, up to 42 and 52.
    ParticleSystem_CreateParticles(ps_, 10.7f, 20.2f, type_, 1);
    VertexLog log;
    Graphics_SetDepth(3.0f);
    ParticleSystem_Draw(ps_);
    const std::vector<LoggedReservation> r = log.Take();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].type, PRIM_TRIANGLELIST);
    EXPECT_EQ(r[0].texture, Particle_ShapeTexture(2));
    const std::vector<Vertex24> v = r[0].Vertices24();
    // Fatal on purpose, because the loop below indexes six vertices.
    ASSERT_EQ(v.size(), 6u);
    const float xs[6] = {-22, 42, 42, 42, -22, -22}, ys[6] = {-12, -12, 52, 52, 52, -12};
    const float us[6] = {0, 1, 1, 1, 0, 0}, vs[6] = {0, 0, 1, 1, 1, 0};
    for (int i = 0; i < 6; ++i) {
        // Exact comparison works here because the corners are whole numbers, which a float holds
        // without rounding.
        EXPECT_EQ(v[i].x, xs[i]) << i;
        EXPECT_EQ(v[i].y, ys[i]) << i;
        EXPECT_EQ(v[i].u, us[i]);
        EXPECT_EQ(v[i].v, vs[i]);
        // Compared with the global depth rather than with 3, so the check is that the quad carries
        // whatever depth is current.
        EXPECT_EQ(v[i].z, Graphics_Globals.depth);
        // BGR 0x3366CC is red CC, green 66, blue 33; alpha 0.5 x 255 = 127.
        EXPECT_EQ(v[i].colour, 0x7FCC6633u);
    }
}

TEST_F(ParticleDrawTest, TinyTurnsDrawUnrotatedLargerOnesTurnCounterClockwise) {
    // Size and scale multiply, and the scale differs per axis, so a turn that swapped or mirrored
    // the axes would show in the corners.
    ParticleType_SetSize(type_, 0.5f, 0.5f, 0, 0);
    ParticleType_SetScale(type_, 2, 1);
    // The angle is small but not zero. The exact comparisons below hold because the quad is drawn
    // without a turn at this angle.
    ParticleType_SetOrientation(type_, 0.005f, 0.005f, 0, 0, false);
    ParticleSystem_CreateParticles(ps_, 50, 50, type_, 1);
    VertexLog log;
    ParticleSystem_Draw(ps_);
    std::vector<std::vector<Vertex24>> q = Quads(log.TakeVertices24());
    ASSERT_EQ(q.size(), 1u);
    // Half extents 32 x 2 x 0.5 = 32 and 32 x 1 x 0.5 = 16.
    EXPECT_EQ(q[0][0].x, 18.0f);
    // Around the centre (50, 50) the corners are 50 - 32 = 18 and 50 - 16 = 34, then 50 + 32 = 82
    // and 50 + 16 = 66.
    EXPECT_EQ(q[0][0].y, 34.0f);
    EXPECT_EQ(q[0][2].x, 82.0f);
    EXPECT_EQ(q[0][2].y, 66.0f);

    ParticleType_SetOrientation(type_, 90, 90, 0, 0, false);
    // Orientation is settled when a particle is created, so the old particle goes and a new one is
    // made to pick up the 90 degrees.
    ParticleSystem_ClearParticles(ps_);
    ParticleSystem_CreateParticles(ps_, 50, 50, type_, 1);
    ParticleSystem_Draw(ps_);
    q = Quads(log.TakeVertices24());
    ASSERT_EQ(q.size(), 1u);
    // Turned a quarter counter-clockwise: the top-left offset (-32, -16) goes to (-16, 32).
    EXPECT_NEAR(q[0][0].x, 34.0f, 1e-4f);
    // Added to the centre, (-16, 32) gives (34, 82); the opposite corner offset (32, 16) turns to
    // (16, -32) and gives (66, 18). The tolerance allows for the rounding of sine and cosine.
    EXPECT_NEAR(q[0][0].y, 82.0f, 1e-4f);
    EXPECT_NEAR(q[0][2].x, 66.0f, 1e-4f);
    EXPECT_NEAR(q[0][2].y, 18.0f, 1e-4f);
}

TEST_F(ParticleDrawTest, TheBlendSwitchesAtEachChangeAndEndsNormal) {
    const int32_t add = ParticleType_Create();
    ParticleType_SetShape(add, 1);
    ParticleType_SetBlend(add, true);
    // The order holds two equal neighbours as well as changes in both directions, so repeats and
    // switches are both covered.
    for (int32_t t : {add, add, type_, add, type_, type_}) ParticleSystem_CreateParticles(ps_, 20, 20, t, 1);
    Graphics_SetBlendMode(1);  // the game's own setting is not kept
    // Created after the blend mode is set, so that the log holds what the drawing itself reserves.
    BlendLog log;
    ParticleSystem_Draw(ps_);
    const std::vector<uint32_t> want = {kBlendOne, kBlendOne,         kBlendInvSrcAlpha,
                                        kBlendOne, kBlendInvSrcAlpha, kBlendInvSrcAlpha};
    // Comparing whole vectors checks the number of reservations too: six particles give six
    // entries, even where neighbours share a blend.
    EXPECT_EQ(log.dest, want);
    EXPECT_EQ(RenderStateCache::GetRenderState(kDestBlend), kBlendInvSrcAlpha);
}

TEST_F(ParticleDrawTest, DrawOrderAndWhereASystemsDrawingStops) {
    // Newest first: the three particles come out in reverse.
    for (float x : {10.0f, 20.0f, 30.0f}) ParticleSystem_CreateParticles(ps_, x, 40, type_, 1);
    // With false the particle created last is drawn first.
    ParticleSystem_SetDrawOrder(ps_, false);
    VertexLog log;
    ParticleSystem_Draw(ps_);
    std::vector<std::vector<Vertex24>> q = Quads(log.TakeVertices24());
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0][0].x, 30.0f - 32.0f);
    EXPECT_EQ(q[2][0].x, 10.0f - 32.0f);

    // A shape without a texture stops the rest of the system; a missing type is skipped.
    ParticleSystem_SetDrawOrder(ps_, true);
    // Shape 14 is one past the last shape with a texture, since Particle_ShapeTexture answers null
    // for it.
    const int32_t bad = ParticleType_Create(), gone = ParticleType_Create();
    ParticleType_SetShape(bad, 14);
    ParticleSystem_ClearParticles(ps_);
    for (int32_t t : {type_, gone, type_, bad, type_}) ParticleSystem_CreateParticles(ps_, 50, 50, t, 1);
    // Destroyed after the particles exist, because creating particles of a missing type is
    // refused. This leaves a live particle whose type is gone.
    ParticleType_Destroy(gone);
    ParticleSystem_Draw(ps_);
    // The first particle draws, the second has no type and is passed over, the third draws, the
    // fourth stops the system, and the fifth is never reached: two quads.
    EXPECT_EQ(Quads(log.TakeVertices24()).size(), 2u);
}

TEST_F(ParticleDrawTest, ThePositionMovesTheDrawingOnly) {
    ParticleSystem_CreateParticles(ps_, 5, 6, type_, 1);
    ParticleSystem_SetPosition(ps_, 100, 50);
    VertexLog log;
    ParticleSystem_Draw(ps_);
    const std::vector<std::vector<Vertex24>> q = Quads(log.TakeVertices24());
    ASSERT_EQ(q.size(), 1u);
    // The system's position is added at drawing time: 5 + 100 = 105 and 6 + 50 = 56, less the half
    // size. The stored coordinates below keep 5 and 6.
    EXPECT_EQ(q[0][0].x, 105.0f - 32.0f);
    EXPECT_EQ(q[0][0].y, 56.0f - 32.0f);
    EXPECT_EQ(ParticleSystem_Get(ps_)->particles[0].x, 5.0f);
    EXPECT_EQ(ParticleSystem_Get(ps_)->particles[0].y, 6.0f);
}

TEST_F(ParticleDrawTest, DepthsOfTheSystemsOnAutomaticDraw) {
    ParticleSystem_SetAutoDraw(ps_, false);
    // The one system has automatic drawing off, so no depth qualifies and the marker value comes
    // back.
    EXPECT_EQ(ParticleSystem_MaxDepth(), PARTICLE_NO_DEPTH);
    ParticleSystem_SetAutoDraw(ps_, true);
    ParticleSystem_SetDepth(ps_, -5);
    const int32_t deep = ParticleSystem_Create(), also = ParticleSystem_Create();
    ParticleSystem_SetDepth(deep, 30);
    ParticleSystem_SetDepth(also, 30.005f);
    EXPECT_EQ(ParticleSystem_MaxDepth(), 30.005f);
    // The answer is strictly below the depth given. Feeding each answer back in walks the systems
    // from deepest to shallowest, here 30.005, 30, -5, and ends at the marker.
    EXPECT_EQ(ParticleSystem_NextDepth(30.005f), 30.0f);
    EXPECT_EQ(ParticleSystem_NextDepth(30.0f), -5.0f);
    EXPECT_EQ(ParticleSystem_NextDepth(-5.0f), PARTICLE_NO_DEPTH);
    // Systems within 0.01 of the depth draw, in index order.
    for (int32_t s : {ps_, deep, also}) ParticleSystem_CreateParticles(s, static_cast<float>(s * 10), 0, type_, 1);
    VertexLog log;
    ParticleSystem_DrawAtDepth(30.0f);
    const std::vector<std::vector<Vertex24>> q = Quads(log.TakeVertices24());
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0][0].x, static_cast<float>(deep * 10) - 32.0f);
    EXPECT_EQ(q[1][0].x, static_cast<float>(also * 10) - 32.0f);
}

TEST_F(ParticleDrawTest, TheStoredImageTableHoldsTheShapesAndTheFont) {
    const uint8_t* table = Particle_ProgramImageTable();
    int32_t count = 0;
    // The table starts with a 32-bit count, followed by one pair of size and offset, eight bytes
    // in all, per image. The bytes are copied out because a byte pointer promises no alignment for
    // a direct 32-bit read.
    std::memcpy(&count, table, 4);
    ASSERT_EQ(count, 15);
    for (int32_t n = 1; n <= 15; ++n) {
        int32_t size = 0, offset = 0;
        // Images are numbered from 1: number 1 has its size at byte 4 and its offset at byte 8,
        // number 15 at bytes 116 and 120. Offsets count from the start of the table.
        std::memcpy(&size, table + 4 + 8 * (n - 1), 4);
        std::memcpy(&offset, table + 8 + 8 * (n - 1), 4);
        // The size check comes before the compare, so the four signature bytes are known to lie
        // within the image.
        ASSERT_GT(size, 8);
        EXPECT_EQ(std::memcmp(table + offset, "\x89PNG", 4), 0) << n;
    }
    // The font is the fifteenth image, after the fourteen shapes, hence the index 14 in both
    // reads.
    int32_t fontSize = 0, fontOffset = 0;
    std::memcpy(&fontSize, table + 4 + 8 * 14, 4);
    std::memcpy(&fontOffset, table + 8 + 8 * 14, 4);
    EXPECT_EQ(static_cast<size_t>(fontSize), kDebugFontPngSize);
    EXPECT_EQ(std::memcmp(table + fontOffset, kDebugFontPng, kDebugFontPngSize), 0);
    for (int32_t k = 0; k < 14; ++k) {
        ASSERT_NE(Particle_ShapeTexture(k), nullptr) << k;
        EXPECT_EQ(Particle_ShapeTexture(k)->Width(), 64);
    }
    EXPECT_EQ(Particle_ShapeTexture(14), nullptr);
    // Numbers just outside 1 to 15 give null instead of a texture.
    EXPECT_EQ(Graphics_CreateEmbeddedImageTexture(0), nullptr);
    EXPECT_EQ(Graphics_CreateEmbeddedImageTexture(16), nullptr);
    CTextureM* font = Graphics_CreateEmbeddedImageTexture(15);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Width(), kDebugFontWidth);
    // The test asked for this texture itself, so it frees it here.
    TextureM_Free(font);
}

}  // namespace particle_draw_test
