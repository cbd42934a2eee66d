// The world's particles drawn with a sprite frame, on the recording device: the
// quads that reach the batch (corners from the frame's offsets and the origin,
// texture coordinates from the page, each particle's ARGB colour or the call's),
// the selection by flags and category, and the frames that draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/memory_manager.h"
#include "draw/physics/physics_particle_draw.h"
#include "draw/sprite/sprite.h"
#include "physics/physics_world.h"
#include "render/render_fixture.h"
#include "render/texture/texture_list.h"
#include "support/draw/runtime_sprite.h"
#include "support/render/vertex_log.h"

namespace physics_particle_draw_test {

constexpr float kScale = 0.1f;

class PhysicsParticleDrawTest : public render_test::RecordingFrameFixture {
protected:
    void SetUp() override {
        RecordingFrameFixture::SetUp();
        page_ = GR_Texture_Create(64, 64, false);
        // A 10 x 8 image stored at (16, 32) of the page, shown from (2, 3) of its frame; origin (4, 5).
        record_ = EntryRecord(16, 32, 10, 8, 2, 3, 16, 16, page_);
        sprite_ = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(sprite_);
        s->width = 16;
        s->height = 16;
        s->xOrigin = 4;
        s->yOrigin = 5;
        s->frameCount = 1;
        s->frameEntries = static_cast<const uint8_t**>(MEM_ALLOC_CLEAR(sizeof(uint8_t*)));
        s->frameEntries[0] = record_.data();
        world_ = std::make_unique<CPhysicsWorld>(kScale, 60);
    }
    void TearDown() override {
        world_.reset();
        Sprite_Free();
        GR_Texture_Free(page_);
        RecordingFrameFixture::TearDown();
    }
    void Add(float x, float y, uint32_t flags, int32_t category, PhysicsParticleColour colour) {
        PhysicsParticleDef def;
        def.flags = flags;
        def.position.Set(x * kScale, y * kScale);
        def.colour = colour;
        def.userData = category;
        world_->particles.Create(def);
    }

    int32_t page_ = -1;
    int32_t sprite_ = -1;
    std::vector<uint8_t> record_;
    std::unique_ptr<CPhysicsWorld> world_;
    VertexLog vertices_;
};

TEST_F(PhysicsParticleDrawTest, EachParticleIsAQuadOfTheFrameInItsOwnColour) {
    Add(100, 50, 0, 1, {0x11, 0x22, 0x33, 0x80});
    Add(200, 60, 4, 2, {0, 0, 0, 255});  // flags not asked for
    Add(300, 70, 6, 3, {1, 2, 3, 4});    // shares bit 2
    PhysicsParticles_Draw(*world_, 2, 0, sprite_, 0);
    const auto reservations = vertices_.Take();
    ASSERT_EQ(reservations.size(), 1u);
    const std::vector<Vertex24> v = reservations[0].Vertices24();
    ASSERT_EQ(v.size(), 12u);
    const float texel = GR_Texture_Entry(page_)->texelWidth;
    const float ua = 16 * texel, ub = 26 * texel;
    const float va = 32 * GR_Texture_Entry(page_)->texelHeight, vb = 40 * GR_Texture_Entry(page_)->texelHeight;
    // (x0, y0) = position + frame offset - origin; the size is the target size.
    const float x0 = 100 + 2 - 4, y0 = 50 + 3 - 5, x1 = x0 + 10, y1 = y0 + 8;
    const float want[6][4] = {{x0, y0, ua, va}, {x1, y0, ub, va}, {x1, y1, ub, vb},
                              {x1, y1, ub, vb}, {x0, y1, ua, vb}, {x0, y0, ua, va}};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(v[static_cast<size_t>(k)].x, want[k][0], 1e-3);
        EXPECT_NEAR(v[static_cast<size_t>(k)].y, want[k][1], 1e-3);
        EXPECT_FLOAT_EQ(v[static_cast<size_t>(k)].u, want[k][2]);
        EXPECT_FLOAT_EQ(v[static_cast<size_t>(k)].v, want[k][3]);
        EXPECT_EQ(v[static_cast<size_t>(k)].colour, 0x80112233u);
    }
    EXPECT_NEAR(v[6].x, 300 - 2, 1e-3);
    EXPECT_EQ(v[6].colour, 0x04010203u);
    // By category.
    PhysicsParticles_Draw(*world_, 0xFF, 2, sprite_, 0);
    const auto byCategory = vertices_.TakeVertices24();
    ASSERT_EQ(byCategory.size(), 6u);
    EXPECT_NEAR(byCategory[0].x, 198, 1e-3);
}

TEST_F(PhysicsParticleDrawTest, FramesThatDoNotExistDrawNothing) {
    Add(100, 50, 0, 0, {});
    PhysicsParticles_Draw(*world_, 0, 0, sprite_, 1);  // past the last frame
    PhysicsParticles_Draw(*world_, 0, 0, sprite_, -1);
    PhysicsParticles_Draw(*world_, 0, 0, sprite_ + 1, 0);
    PhysicsParticles_DrawExt(*world_, 0, 0, sprite_, 3, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(vertices_.Take().empty());
}

TEST_F(PhysicsParticleDrawTest, TheExtendedDrawingScalesTurnsAndUsesOneColour) {
    Add(100, 50, 0, 0, {9, 9, 9, 9});
    PhysicsParticles_DrawExt(*world_, 0, 0, sprite_, 0, 2, 3, 0.0005f, 0x0000FF, 0.5f);  // not turned
    std::vector<Vertex24> v = vertices_.TakeVertices24();
    ASSERT_EQ(v.size(), 6u);
    const float left = (2 - 4) * 2, top = (3 - 5) * 3;
    EXPECT_NEAR(v[0].x, 100 + left, 1e-3);
    EXPECT_NEAR(v[0].y, 50 + top, 1e-3);
    EXPECT_NEAR(v[2].x, 100 + left + 20, 1e-3);
    EXPECT_NEAR(v[2].y, 50 + top + 24, 1e-3);
    for (const Vertex24& x : v) EXPECT_EQ(x.colour, 0x7FFF0000u);
    const float theta = 3.14159265f / 2;
    PhysicsParticles_DrawExt(*world_, 0, 0, sprite_, 0, 2, 3, theta, 0xFFFFFF, 1);
    v = vertices_.TakeVertices24();
    ASSERT_EQ(v.size(), 6u);
    // (dx, dy) -> (px + dx cos + dy sin, py - dx sin + dy cos)
    EXPECT_NEAR(v[0].x, 100 + top, 1e-3);
    EXPECT_NEAR(v[0].y, 50 - left, 1e-3);
}

}  // namespace physics_particle_draw_test
