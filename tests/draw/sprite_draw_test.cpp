// Sprites drawn through the entry emitters: the sprite's own entries for frames made
// at run time, frame bounds and the box modes, the choice of frame, the culling of
// each drawing form and the failed draw, all read from the vertices logged at the
// batch's reservations on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_assets.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/image/bitmap.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/surface.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "support/draw/runtime_sprite.h"
#include "support/log_capture.h"
#include "support/render/real_device.h"
#include "support/render/textured_reference.h"
#include "support/render/vertex_log.h"

namespace sprite_draw_test {

// A w x h frame, clear but for an opaque block of `colour` (ARGB) from (l, t) to (r, b) inclusive.
CBitmap32* Frame(int w, int h, int l, int t, int r, int b, uint32_t colour) {
    CBitmap32* bitmap = CBitmap32::Create(w, h, 0);
    uint32_t* p = bitmap->GetPixels();
    // Pixels lie row by row, w to a row. Both ends of the block count, so (2, 3) to (5, 9) fills 4
    // x 7 pixels.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[y * w + x] = (x >= l && x <= r && y >= t && y <= b) ? colour : 0u;
    return bitmap;
}

class SpriteDrawTest : public ::testing::Test {
protected:
    // The backends must be chosen before the window and device are created, and the frame begun
    // before anything is drawn. The recording device keeps these tests free of a real display.
    void SetUp() override {
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Gpu_SetBackend(GpuBackend::Recording);
        Window_Create(400, 300, 0);
        ASSERT_TRUE(GR_D3D_Init(400, 300, 0));
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_SetViewArea(0, 0, 400, 300, 0);
        Sprite_ResetTable();
        page_ = GR_Texture_Create(256, 256, false);
    }
    void TearDown() override {
        // Sprites go first, while the device that holds the textures of their run-time frames is
        // still up.
        Sprite_ResetTable();
        // The draw alpha is global, so it is put back to opaque for whatever test runs next.
        Graphics_SetAlpha(1.0f);
        Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        Gpu_SetBackend(GpuBackend::OpenGL);
    }

    // A game-data sprite of `frames` 16 x 16 frames with origin (8, 8) (radius 12):
    // frame i is stored at (16 i, 0) on the page; frames listed in `missing` have no entry.
    CSprite* GameDataSprite(int frames, std::vector<int> missing = {}) {
        const int32_t index = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(index);
        s->width = s->height = 16;
        s->xOrigin = s->yOrigin = 8;
        // Deliberately not the full 16 x 16 frame, so the box-mode test can tell a kept box from a
        // recomputed one.
        s->bboxLeft = 1, s->bboxTop = 0, s->bboxRight = 12, s->bboxBottom = 7;
        s->frameCount = frames;
        // Needs the size and origin set above: sqrt(8^2 + 8^2) = 11.31, rounded up to 12, the
        // radius the culling cases count on.
        s->ComputeBoundingRadius();
        // Allocated clear, so a frame skipped below keeps a null entry.
        s->frameEntries = static_cast<const uint8_t**>(MEM_ALLOC_CLEAR(sizeof(uint8_t*) * static_cast<size_t>(frames)));
        for (int i = 0; i < frames; ++i) {
            // A record is added even for a missing frame, so for the first sprite a test makes,
            // records_[i] stays frame i. Growing records_ moves the inner vectors, which keep
            // their heap buffers, so pointers taken earlier remain valid.
            records_.push_back(EntryRecord(16 * i, 0, 16, 16, 0, 0, 16, 16, page_));
            bool absent = false;
            for (int m : missing) absent = absent || m == i;
            if (!absent) s->frameEntries[i] = records_.back().data();
        }
        return s;
    }

    // The run-time copy of a game-data sprite's geometry: the same size and origin, frames of its own.
    CSprite* RuntimeSprite(int frames, int w, int h, int xo, int yo) {
        CSprite* s = Sprite_Data(Sprite_AddEmpty());
        auto** bitmaps = static_cast<CBitmap32**>(MEM_ALLOC_CLEAR(sizeof(CBitmap32*) * static_cast<size_t>(frames)));
        // Opaque from edge to edge, so the frame has no clear border that could alter its bounds.
        for (int i = 0; i < frames; ++i) bitmaps[i] = Frame(w, h, 0, 0, w - 1, h - 1, 0xFF00FF00u);
        // Hands the bitmaps and their array to the sprite; the helper does not free them.
        Sprite_TakeFrames(s, bitmaps, frames, w, h, true, true, false, false, xo, yo);
        return s;
    }

    // Draws and answers the one quad logged (empty when nothing was reserved).
    static std::vector<Vertex24> Logged(const std::function<void()>& draw) {
        // The log must be in place before the draw, since it captures vertices as the batch
        // reserves them.
        VertexLog log;
        draw();
        return log.TakeVertices24();
    }

    // Owns the bytes behind the game-data entries. The sprites hold bare pointers into it, and
    // TearDown clears them before this member is destroyed.
    std::vector<std::vector<uint8_t>> records_ = std::vector<std::vector<uint8_t>>();
    int32_t page_ = -1;
};

// ---- The sprite's own entries, frame bounds, box modes ----

TEST_F(SpriteDrawTest, RunTimeFramesGetOwnedEntriesCoveringTheirTexturesWhole) {
    // Unequal sides, 12 x 5, so a swapped width and height would show.
    CSprite* s = RuntimeSprite(2, 12, 5, 0, 0);
    ASSERT_TRUE(s->ownsEntries);
    ASSERT_EQ(s->ownedEntryCount, 2);
    ASSERT_EQ(s->textureCount, 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        TexturePageEntry e;
        TexturePageEntry_Read(s->frameEntries[i], &e);
        // The eleven fields in record order: place on the page, stored size, offset in the frame,
        // the size twice more, and the page. Comparing the memory in one go relies on the entry
        // being eleven 16-bit fields in a row.
        const int16_t want[11] = {0, 0, 12, 5, 0, 0, 12, 5, 12, 5, static_cast<int16_t>(s->frameTextures[i])};
        EXPECT_EQ(0, std::memcmp(&e, want, sizeof want));
        EXPECT_GE(s->frameTextures[i], 0);
        // Scripts see the texture id, never the sprite's own record.
        EXPECT_EQ(Sprite_GetTexture(s, i), s->frameTextures[i]);
    }
    // A copy gets entries of its own for its own textures; a changed frame set rebuilds them.
    const int32_t copy = Sprite_Duplicate(s->index);
    // The first sprite is still used after this one is added, so the test relies on the table
    // keeping existing sprites where they are.
    const CSprite* c = Sprite_Data(copy);
    ASSERT_TRUE(c->ownsEntries);
    EXPECT_NE(c->frameEntries[0], s->frameEntries[0]);
    TexturePageEntry e;
    TexturePageEntry_Read(c->frameEntries[1], &e);
    // The copied entry must name the copy's texture; a plain byte copy of the record would still
    // name the original's.
    EXPECT_EQ(e.page, c->frameTextures[1]);
    EXPECT_NE(c->frameTextures[1], s->frameTextures[1]);
    // Two frames take in two more. Frame 3 comes from the copy's second frame, yet its entry must
    // name a texture held by the merged sprite.
    Sprite_Merge(s, c);
    EXPECT_EQ(s->ownedEntryCount, 4);
    TexturePageEntry_Read(s->frameEntries[3], &e);
    EXPECT_EQ(e.page, s->frameTextures[3]);
    // A duplicate of a game-data sprite, read back from its pages, owns its entries;
    // one assigned shares the game data's records and owns none.
    const int32_t paged = GameDataSprite(2)->index;
    // Reading the frames back from the page makes them run-time frames, so the duplicate no longer
    // depends on the game data's records.
    const CSprite* d = Sprite_Data(Sprite_Duplicate(paged));
    EXPECT_TRUE(d->ownsEntries);
    // This is the first game-data sprite in the test, so records_[1] is its frame 1.
    EXPECT_NE(d->frameEntries[1], records_[1].data());
    const int32_t assigned = Sprite_AddEmpty();
    ASSERT_TRUE(Sprite_Assign(assigned, paged));
    const CSprite* g = Sprite_Data(assigned);
    EXPECT_FALSE(g->ownsEntries);
    EXPECT_EQ(g->frameEntries[1], records_[1].data());
    // Deleting a run-time sprite and its copy frees their entries (a second round uses no more blocks).
    int64_t after[2] = {};
    // Two identical rounds are compared with each other, not with the count before them, so blocks
    // that the first round leaves allocated for reuse do not count as a leak.
    for (int64_t& blocks : after) {
        const int32_t a = RuntimeSprite(3, 8, 8, 0, 0)->index;
        const int32_t b = Sprite_Duplicate(a);
        // The copy is deleted before its source, and both deletions must succeed for the block
        // count to mean anything.
        EXPECT_TRUE(Sprite_Delete(b) && Sprite_Delete(a));
        blocks = MemoryManager::BlocksInUse();
    }
    EXPECT_EQ(after[1], after[0]);
}

TEST_F(SpriteDrawTest, FrameBoundsOfEntriesBitmapsAndFramesOutOfRange) {
    CSprite* trimmed = GameDataSprite(1);
    // A 10 x 12 image stored with offset (3, 2) inside a 16 x 16 frame, so its bounds run from (3,
    // 2) to (3 + 10, 2 + 12) = (13, 14).
    records_.push_back(EntryRecord(0, 0, 10, 12, 3, 2, 16, 16, page_));
    trimmed->frameEntries[0] = records_.back().data();
    CSprite* runtime = RuntimeSprite(1, 12, 5, 0, 0);
    // Frames held only as bitmaps (no entries made yet) answer their opaque bounds.
    CSprite* bitmaps = Sprite_Data(Sprite_AddEmpty());
    // Filled in by hand instead of through Sprite_TakeFrames, which would make entries and so hide
    // the bitmap path.
    bitmaps->frameCount = 1;
    bitmaps->width = bitmaps->height = 16;
    bitmaps->frameBitmaps = static_cast<CBitmap32**>(MEM_ALLOC_CLEAR(sizeof(CBitmap32*)));
    bitmaps->frameBitmaps[0] = Frame(16, 16, 4, 5, 9, 11, 0xFFFFFFFFu);
    // The two sources count the far edge differently: an entry gives the position just past it (13
    // for columns 3 to 12), while a bitmap gives the last opaque pixel (9 for columns 4 to 9).
    // Frames outside the range give an empty rectangle and do not wrap as they do when drawing.
    struct Case {
        const char* name;
        const CSprite* sprite;
        int32_t frame;
        SpriteRect want;
    } const cases[] = {
        {"trimmed entry", trimmed, 0, {3, 2, 13, 14}}, {"owned entry", runtime, 0, {0, 0, 12, 5}},
        {"bitmap frame", bitmaps, 0, {4, 5, 9, 11}},   {"past the last frame", trimmed, 1, {0, 0, 0, 0}},
        {"negative frame", runtime, -1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SpriteRect r = c.sprite->GetFrameBounds(c.frame);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

TEST_F(SpriteDrawTest, BoxModesRecomputeARunTimeBoxAndKeepAGameDataOne) {
    CSprite* s = Sprite_Data(Sprite_AddEmpty());
    auto** frames = static_cast<CBitmap32**>(MEM_ALLOC_CLEAR(2 * sizeof(CBitmap32*)));
    // Neither box contains the other, so the union takes an edge from both: left min(2, 4) = 2,
    // top min(3, 1) = 1, right max(5, 7) = 7, bottom max(9, 6) = 9.
    frames[0] = Frame(16, 16, 2, 3, 5, 9, 0xFFFFFFFFu);
    frames[1] = Frame(16, 16, 4, 1, 7, 6, 0xFFFFFFFFu);
    Sprite_TakeFrames(s, frames, 2, 16, 16, true, true, false, false, 0, 0);
    CSprite* g = GameDataSprite(1);
    auto box = [](const CSprite* x) {
        return std::vector<int32_t>{x->bboxLeft, x->bboxTop, x->bboxRight, x->bboxBottom};
    };
    const std::vector<int32_t> unionBox = {2, 1, 7, 9}, recordBox = {1, 0, 12, 7};
    EXPECT_EQ(box(s), unionBox);

    // Mode 2 lets a box be set by hand. The hand-set box differs from the union, so the change to
    // mode 1 has to recompute it.
    s->SetBboxMode(2);
    s->SetBbox(0, 0, 1, 1);
    EXPECT_EQ(box(s), (std::vector<int32_t>{0, 0, 1, 1}));
    s->SetBboxMode(1);
    EXPECT_EQ(box(s), unionBox);
    // Sets the foreign box again; otherwise mode 0 would start from the union box and pass without
    // recomputing anything.
    s->SetBboxMode(2);
    s->SetBbox(0, 0, 1, 1);
    s->SetBboxMode(0);
    EXPECT_EQ(box(s), unionBox);

    // This sprite has page entries and no frame bitmaps to scan, so its recorded box must survive
    // each change of mode, including the way into and out of mode 2.
    for (int mode : {1, 0, 2, 1}) {
        g->SetBboxMode(mode);
        EXPECT_EQ(box(g), recordBox) << "mode " << mode;
    }
    // The radius follows the origin when the mode changes.
    g->xOrigin = g->yOrigin = 0;
    // Moving the origin to the corner does not touch the radius by itself; the mode change brings
    // it from 12 up to 23.
    g->SetBboxMode(0);
    EXPECT_EQ(g->boundingRadius, 23);  // ceil(sqrt(16^2 + 16^2)) = ceil(22.63)
}

// ---- Drawing ----

TEST_F(SpriteDrawTest, EachFormCullsByItsOwnRule) {
    const CSprite* s = GameDataSprite(1);  // radius 12, view 0..400 x 0..300
    // The surface brings its own view, which lets the cases show which forms go on culling while
    // drawing into one.
    const int32_t surface = Surface_Create(64, 64, -1);
    ASSERT_GE(surface, 0);
    // The state a case draws under; it is set just before the draw and undone straight after.
    enum Setting { NONE, MODE_3D, SURFACE, CUSTOM };
    // At scale 1 the sprite reaches 12 from its position: at x = -12 it touches 0, at -12.5 it
    // ends at -0.5 and is culled. Draw widens both axes by the larger absolute scale, so at -20 a
    // scale of 2 gives 24 and reaches 4. DrawGeneral keeps the axes apart: y scale 4 leaves the x
    // reach at 12, and -20 + 12 = -8 is outside.
    struct Case {
        const char* name;
        Setting setting;
        std::function<void()> draw;
        bool drawn;
    } const cases[] = {
        {"draw at -12 touches the view", NONE, [&] { s->Draw(0, -12, 100, 1, 1, 0, 0xFFFFFF, 1); }, true},
        {"draw at -12.5 is culled", NONE, [&] { s->Draw(0, -12.5f, 100, 1, 1, 0, 0xFFFFFF, 1); }, false},
        {"draw at -20 with x scale 2 (r 24)", NONE, [&] { s->Draw(0, -20, 100, 2, 1, 0, 0xFFFFFF, 1); }, true},
        {"draw: y scale widens the x test too", NONE, [&] { s->Draw(0, -20, 100, 1, -2, 0, 0xFFFFFF, 1); }, true},
        {"draw below the view", NONE, [&] { s->Draw(0, 100, 312.5f, 1, 1, 0, 0xFFFFFF, 1); }, false},
        {"draw in 3D mode", MODE_3D, [&] { s->Draw(0, -12.5f, 100, 1, 1, 0, 0xFFFFFF, 1); }, true},
        {"draw under a custom projection", CUSTOM, [&] { s->Draw(0, -12.5f, 100, 1, 1, 0, 0xFFFFFF, 1); }, true},
        {"draw into a surface still culls", SURFACE, [&] { s->Draw(0, -12.5f, 10, 1, 1, 0, 0xFFFFFF, 1); }, false},
        {"simple at -12.5 is culled", NONE, [&] { s->DrawSimple(0, -12.5f, 100); }, false},
        {"simple at 412 touches the view", NONE, [&] { s->DrawSimple(0, 412, 100); }, true},
        {"simple in 3D mode still culls", MODE_3D, [&] { s->DrawSimple(0, -12.5f, 100); }, false},
        {"simple into a surface", SURFACE, [&] { s->DrawSimple(0, -100, 10); }, true},
        {"simple under a custom projection", CUSTOM, [&] { s->DrawSimple(0, -100, 100); }, true},
        {"general: x scale 2 gives the x tests 24", NONE,
         [&] { s->DrawGeneral(0, 0, 0, 16, 16, -20, 100, 2, 1, 0, 0, 0, 0, 0, 1); }, true},
        {"general: y scale does not widen the x tests", NONE,
         [&] { s->DrawGeneral(0, 0, 0, 16, 16, -20, 100, 1, 4, 0, 0, 0, 0, 0, 1); }, false},
        {"general into a surface", SURFACE, [&] { s->DrawGeneral(0, 0, 0, 16, 16, -100, 10, 1, 1, 0, 0, 0, 0, 0, 1); },
         true},
        {"part is never culled", NONE, [&] { s->DrawPart(0, 0, 0, 16, 16, -1000, 100, 1, 1, 0xFFFFFF, 1); }, true},
        {"stretched is never culled", NONE, [&] { s->DrawStretched(0, -1000, 100, 8, 8, 0xFFFFFF, 1); }, true},
        {"pos is never culled", NONE, [&] { s->DrawPos(0, -900, 0, -800, 0, -800, 10, -900, 10, 0xFFFFFF, 1); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.setting == MODE_3D) Graphics_Set3DMode(true);
        if (c.setting == CUSTOM) Graphics_SetCustomProjection(true);
        if (c.setting == SURFACE) {
            ASSERT_TRUE(Surface_SetTarget(0, surface));
        }
        // Just the count is kept here, and it is checked after the state is undone, so a failing
        // case cannot disturb the next one.
        const size_t vertices = Logged(c.draw).size();
        if (c.setting == SURFACE) Surface_ResetTarget();
        if (c.setting == MODE_3D) Graphics_Set3DMode(false);
        // Setting the view also ends the custom projection, which is why that case has no switch
        // of its own to turn it off.
        Graphics_SetViewArea(0, 0, 400, 300, 0);
        EXPECT_FALSE(Graphics_CustomProjection());
        // Six vertices are one quad; a culled draw must reserve none at all.
        EXPECT_EQ(vertices, c.drawn ? 6u : 0u);
    }
    Surface_Free(surface, true);
}

TEST_F(SpriteDrawTest, TheCustomProjectionLastsUntilTheNextViewAndFollowsTheSurfaceStack) {
    const float eye[3] = {0, 0, -10}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
    // Setting a projection from eye, target and up vector turns the custom flag on without a
    // separate call.
    D3D_SetProjection(eye, at, up);
    EXPECT_TRUE(Graphics_CustomProjection());
    const int32_t surface = Surface_Create(32, 32, -1);
    ASSERT_TRUE(Surface_SetTarget(0, surface));
    EXPECT_FALSE(Graphics_CustomProjection());  // the surface's own view
    // Leaving the surface must bring back the flag saved with the outer view, not merely clear it.
    ASSERT_TRUE(Surface_ResetTarget());
    EXPECT_TRUE(Graphics_CustomProjection());
    // An ordinary view replaces the projection, and the flag goes with it.
    Graphics_SetViewArea(0, 0, 400, 300, 0);
    EXPECT_FALSE(Graphics_CustomProjection());
    Surface_Free(surface, true);
}

TEST_F(SpriteDrawTest, FramesWrapAndRealIndexesAlwaysGiveAFrame) {
    const CSprite* s = GameDataSprite(6);
    // Frames wrap both ways over six: 7 and 13 give 1, -1 gives 5. With -7, adding 6 once would
    // leave -1, so the wrap has to be a true modulo.
    for (const auto& [frameIndex, want] : std::vector<std::pair<int, int>>{{7, 1}, {-1, 5}, {13, 1}, {-7, 5}}) {
        const int frame = frameIndex;  // a plain local, so the lambda below may capture it
        const std::vector<Vertex24> v = Logged([&] { s->Draw(frame, 100, 100, 1, 1, 0, 0xFFFFFF, 1); });
        ASSERT_EQ(v.size(), 6u);
        // The draw is unturned, so the first vertex is on the left edge. Sixteenths are exact in a
        // float (frame 5 is 0.3125), which allows a plain comparison.
        EXPECT_EQ(v[0].u, static_cast<float>(16 * want) / 256.0f) << "frame " << frame;
    }
    const double big = 6.0 * 1099511627776.0 + 4.0;  // 6 x 2^40 + 4: past 32 bits, frame 4
    // Real indexes are floored or truncated before they wrap: -0.5 becomes -1 and so 5, or 0.
    // Truncating keeps -big as it is, and its remainder of -4 wraps to 2. NaN and the infinities
    // have no frame and give 0.
    struct Case {
        double index;
        bool floorIt;
        int want;
    } const cases[] = {
        {-0.5, true, 5},  {-0.5, false, 0},        {5.9, false, 5},      {big, true, 4},
        {-big, false, 2}, {std::nan(""), true, 0}, {INFINITY, false, 0}, {-INFINITY, true, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(s->FrameOfIndex(c.index, c.floorIt), c.want) << c.index;
    // Beyond the range where doubles hold every whole number, the exact frame is left open; it
    // must merely lie in 0..5.
    const int32_t f = s->FrameOfIndex(1e30, false);
    EXPECT_TRUE(f >= 0 && f < 6);
    EXPECT_EQ(Logged([&] { s->Draw(s->FrameOfIndex(1e30, true), 100, 100, 1, 1, 0, 0xFFFFFF, 1); }).size(), 6u);
}

TEST_F(SpriteDrawTest, AFrameWithoutAnEntryReportsAndDrawsNothing) {
    // Three frames, with no entry for frame 1.
    CSprite* s = GameDataSprite(3, {1});
    char name[] = "spr_broken";
    auto* const ownName = s->name;  // given back below, so the sprite frees its own
    // The array is on the stack, so the sprite must not still hold it when the table is cleared.
    // The checks that follow are EXPECTs, which do not return early, so the name is given back
    // even when one fails.
    s->name = name;
    LogCapture log;
    EXPECT_TRUE(Logged([&] { s->Draw(1, 100, 100, 1, 1, 0, 0xFFFFFF, 1); }).empty());
    // Frame 4 of three wraps to 1, so the second form meets the same missing entry after wrapping.
    EXPECT_TRUE(Logged([&] { s->DrawSimple(4, 100, 100); }).empty());
    // One line for each failed draw, with the sprite's name in it; the second is not suppressed as
    // a repeat.
    EXPECT_EQ(log.Text(), "Error attempting to draw sprite spr_broken\nError attempting to draw sprite spr_broken\n");
    // A missing frame does not spoil the others: frame 2 still draws.
    EXPECT_EQ(Logged([&] { s->DrawSimple(2, 100, 100); }).size(), 6u);
    s->name = ownName;
}

TEST_F(SpriteDrawTest, StretchingScalesToTheRectangleAndIgnoresTheOrigin) {
    // An origin away from the corner, so any use of it would move the quad.
    const CSprite* s = RuntimeSprite(1, 32, 16, 10, 6);
    // Stretching 32 x 16 to 64 x 64 scales by 2 and 4. If the origin (10, 6) counted, the corner
    // would land at (50 - 20, 40 - 24) = (30, 16) instead of (50, 40).
    const std::vector<Vertex24> v = Logged([&] { s->DrawStretched(0, 50, 40, 64, 64, 0xFFFFFF, 1); });
    ASSERT_EQ(v.size(), 6u);
    // Two triangles: top left, top right, bottom right, then bottom right, bottom left, top left.
    // The far corner is 50 + 64 = 114 and 40 + 64 = 104.
    const float want[6][2] = {{50, 40}, {114, 40}, {114, 104}, {114, 104}, {50, 104}, {50, 40}};
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(v[i].x == want[i][0] && v[i].y == want[i][1]) << i;
    // A zero width or a negative height gives no quad; the negative size does not mirror the
    // sprite.
    EXPECT_TRUE(Logged([&] { s->DrawStretched(0, 50, 40, 0, 64, 0xFFFFFF, 1); }).empty());
    EXPECT_TRUE(Logged([&] { s->DrawStretched(0, 50, 40, 64, -1, 0xFFFFFF, 1); }).empty());
}

TEST_F(SpriteDrawTest, ARunTimeCopyEmitsTheGameDataSpritesVertices) {
    const CSprite* g = GameDataSprite(2);
    // The same size and origin as the game-data sprite, so both must lead to the same geometry
    // although their entries come from different places.
    const CSprite* r = RuntimeSprite(2, 16, 16, 8, 8);
    // Chosen to stress the geometry: a turned draw with a fractional and a mirrored scale, a part
    // with a different colour at each corner, and a tiling over the whole view.
    const std::function<void(const CSprite*)> forms[] = {
        [](const CSprite* s) { s->Draw(1, 120, 80, 1.5f, -2, 30, 0x4080FF, 0.5f); },
        [](const CSprite* s) { s->DrawGeneral(0, 2, 3, 10, 9, 50, 60, 2, 1, 45, 0xFF, 0xFF00, 0xFF0000, 0x808080, 1); },
        [](const CSprite* s) { s->DrawTiled(1, 30, 20, 1, 1, true, true, 0, 0, 400, 300, 0xFFFFFF, 1); },
    };
    for (size_t k = 0; k < std::size(forms); ++k) {
        SCOPED_TRACE(k);
        const std::vector<Vertex24> a = Logged([&] { forms[k](g); });
        const std::vector<Vertex24> b = Logged([&] { forms[k](r); });
        // Two empty logs would count as equal, so the first must hold something.
        ASSERT_FALSE(a.empty());
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            // Texture coordinates are left out on purpose: the frames lie on a shared page in one
            // sprite and fill textures of their own in the other. The ASSERT stops at the first
            // vertex that differs.
            ASSERT_TRUE(a[i].x == b[i].x && a[i].y == b[i].y && a[i].colour == b[i].colour)
                << "vertex " << i << ": " << a[i].x << "," << a[i].y << " vs " << b[i].x << "," << b[i].y;
        }
    }
}

// ---- drawn for real ----

TEST(SpritePixelTest, DrawnPlainScaledTurnedAndStretchedItMatchesThePagesPixels) {
    constexpr int32_t kWidth = 800, kHeight = 480;
    TErrStreamConsole console;
    // The console is a local object, so the earlier one is kept here and put back before this one
    // goes out of scope.
    tagIConsole* saved = LogConsole;
    LogConsole = &console;
    ASSERT_TRUE(OpenRealDevice(kWidth, kHeight));
    ASSERT_TRUE(Graphics_BeginFrame());
    Graphics_SetViewport(0, 0, kWidth, kHeight);
    Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
    // Without interpolation a pixel shows a single texel, so the magenta around the frame cannot
    // bleed into its edges.
    Graphics_SetInterpolation(false);
    Sprite_ResetTable();
    // A 13 x 8 frame whose 9 x 5 opaque middle (frame columns 2..10, rows 1..5) is
    // stored trimmed at (32, 16) of a 64 x 64 page that is magenta elsewhere.
    std::vector<uint32_t> page(64 * 64, 0xFFFF00FFu);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 9; ++x) {
            // Red and blue change with the column, green and blue with the row, so a shifted,
            // mirrored or turned image shows up. The largest values are 200, 190 and 180 at (8,
            // 4), so no channel overflows into the next.
            page[static_cast<size_t>((16 + y) * 64 + 32 + x)] = 0xFF000000u | static_cast<uint32_t>(40 + x * 20) << 16 |
                                                                static_cast<uint32_t>(30 + y * 40) << 8 |
                                                                static_cast<uint32_t>((x * 7 + y * 31) & 0xFF);
        }
    }
    // The reference samples the same texels that are uploaded below, so the comparison covers
    // placement and sampling, not the image itself.
    const render_ref::Texture texels{64, 64, page};
    const int32_t pageId = GR_Texture_CreateFromData(64, 64, page.data(), page.size() * 4);
    ASSERT_TRUE(GR_Texture_Exists(pageId));
    // In order: stored at (32, 16), 9 x 5 in size, offset (2, 1) in the frame, whole frame 13 x 8.
    // The sprite keeps a pointer to these bytes, so they must last until the table is cleared at
    // the end.
    const std::vector<uint8_t> record = EntryRecord(32, 16, 9, 5, 2, 1, 13, 8, pageId);
    CSprite* s = Sprite_Data(Sprite_AddEmpty());
    s->width = 13;
    s->height = 8;
    s->xOrigin = 6;
    s->yOrigin = 4;
    s->frameCount = 1;
    // Comes after the size and origin, from which the radius used for culling is computed.
    s->ComputeBoundingRadius();
    s->frameEntries = static_cast<const uint8_t**>(MEM_ALLOC_CLEAR(sizeof(uint8_t*)));
    s->frameEntries[0] = record.data();

    // The reference: the stored 9 x 5 pixels (frame (2, 1) .. (11, 6)) as a quad whose
    // corners are the frame points placed by each form's own geometry.
    render_ref::Image want(kWidth, kHeight, 0xFF000000u);
    // Adds one quad to the reference. The callback maps a point of the frame to the screen; the
    // texels are the same each time, the stored rectangle from (32, 16) to (32 + 9, 16 + 5) = (41,
    // 21).
    auto place = [&](const std::function<void(double, double, double*, double*)>& at) {
        // Corners in the order top left, top right, bottom right, bottom left, in frame
        // coordinates; the far edges are 2 + 9 = 11 and 1 + 5 = 6.
        const double fx[4] = {2, 11, 11, 2}, fy[4] = {1, 1, 6, 6};
        double xs[4], ys[4];
        for (int k = 0; k < 4; ++k) at(fx[k], fy[k], &xs[k], &ys[k]);
        // Opaque white as the vertex colour leaves the texels unchanged.
        want.Quad(xs, ys, 32.0f / 64, 16.0f / 64, 41.0f / 64, 21.0f / 64, 0xFFFFFFFFu, texels);
    };
    // Plain at (100, 50): frame point (fx, fy) lands at (100 - 6 + fx, 50 - 4 + fy).
    place([](double fx, double fy, double* x, double* y) { *x = 94 + fx, *y = 46 + fy; });
    // Scale 2 about the origin at (300, 100).
    place([](double fx, double fy, double* x, double* y) { *x = 300 + 2 * (fx - 6), *y = 100 + 2 * (fy - 4); });
    // Turned 90 degrees counter-clockwise on the screen about (500, 200): (dx, dy) -> (dy, -dx).
    place([](double fx, double fy, double* x, double* y) { *x = 500 + (fy - 4), *y = 200 - (fx - 6); });
    // Stretched over (600, 300, 26, 24): scales 2 and 3 from the frame's corner.
    place([](double fx, double fy, double* x, double* y) { *x = 600 + 2 * fx, *y = 300 + 3 * fy; });

    // The same opaque black the reference starts from, so pixels outside the four quads match as
    // well.
    Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
    // The four draws stand in the order of the place calls above. Their quads do not overlap: the
    // plain one spans x 96 to 105, the scaled one 292 to 310, the turned one 497 to 502 and the
    // stretched one 604 to 622.
    s->DrawSimple(0, 100, 50);
    s->Draw(0, 300, 100, 2, 2, 0, 0xFFFFFF, 1);
    s->Draw(0, 500, 200, 1, 1, 90, 0xFFFFFF, 1);
    // 26 x 24 over a 13 x 8 frame gives the scales 2 and 3. They apply to the whole frame, so the
    // trimmed part starts at (604, 303), not at (600, 300).
    s->DrawStretched(0, 600, 300, 26, 24, 0xFFFFFF, 1);
    // Quads wait in the batch until it is flushed, so this must come before the pixels are read.
    Graphics_Flush();
    int32_t w = kWidth, h = kHeight;
    uint32_t* pixels = Graphics_ReadBackBuffer(kWidth, kHeight, 0, 0, &w, &h);
    // The size is handed in and may come back changed, so it is checked before the pixels are
    // compared with an image of fixed size.
    ASSERT_TRUE(pixels != nullptr && w == kWidth && h == kHeight);
    std::string report;
    // The corners all land on whole pixels and interpolation is off, so the reference and the
    // device can be held to a strict match.
    EXPECT_EQ(want.Mismatches(pixels, 0, &report), 0) << report;
    // The caller owns the pixels that were read back and returns them to the memory manager.
    MEM_FREE(pixels);

    // Clears the sprite while its texture's device is still open and while the local record it
    // points to still exists.
    Sprite_ResetTable();
    Graphics_EndFrame(false);
    Graphics_Shutdown();
    Window_Destroy();
    LogConsole = saved;
}

}  // namespace sprite_draw_test
