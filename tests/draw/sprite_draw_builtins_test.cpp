// The sprite and background drawing builtins and compiled code's two plain
// routines: the frame each chooses for a negative subimage, the defaults they fill
// in, the drawing instance around draw_self, and their refusals, read from the
// vertices logged on the recording device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "core/memory_manager.h"
#include "core/value/value.h"
#include "draw/draw_screen.h"
#include "draw/layers/background.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_draw_builtins.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/texture/surface.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "render/window/window_views.h"
#include "script_value_makers.h"
#include "support/error_capture.h"
#include "support/render/vertex_log.h"

namespace sprite_draw_builtins_test {

// Packs eleven numbers into 22 bytes, two per field with the low byte first, so 300 becomes 0x2C,
// 0x01. The fifth and sixth fields are 0 and the size is repeated three times, which describes a
// frame stored whole, without trimmed edges.
std::vector<uint8_t> Record(int x, int y, int w, int h, int page) {
    const int fields[11] = {x, y, w, h, 0, 0, w, h, w, h, page};
    std::vector<uint8_t> r(22);
    for (int k = 0; k < 11; ++k) {
        r[2 * k] = static_cast<uint8_t>(fields[k] & 0xFF);
        r[2 * k + 1] = static_cast<uint8_t>((fields[k] >> 8) & 0xFF);
    }
    return r;
}

// The test's instances are SpriteDrawInstance records read as they are.
bool ReadRecord(const CInstance* instance, SpriteDrawInstance* out) {
    // Answers false for a null instance and leaves the caller's record as it was.
    if (instance == nullptr) return false;
    *out = *reinterpret_cast<const SpriteDrawInstance*>(instance);
    return true;
}
// The counterpart of ReadRecord: the pointer is merely cast, so the record must stay alive for as
// long as the draw call uses it.
CInstance* AsInstance(SpriteDrawInstance* record) { return reinterpret_cast<CInstance*>(record); }

// Switches TestRoom on. A test that sets it relies on TearDown to clear it, or the next test would
// start inside a room.
bool g_inRoom = false;
// Room hook for the window code. False means there is no room and leaves the shape unfilled;
// otherwise the room is 64 x 32, the area the tiled tests expect to see covered.
bool TestRoom(WindowRoomShape* shape) {
    if (!g_inRoom) return false;
    shape->width = 64;
    shape->height = 32;
    return true;
}

// Runs a builtin through the function table, as a script would, so the table's name, argument
// count and function pointer are tested along with the drawing. The arguments are taken by value
// because the function is handed a pointer into the vector.
void Call(const char* name, std::vector<ScriptValue> args, CInstance* self = nullptr) {
    for (int32_t i = 0; i < kSpriteDrawFunctionCount; ++i) {
        if (std::strcmp(kSpriteDrawFunctions[i].name, name) != 0) continue;
        // A wrong count returns from this helper before the function can read past the arguments;
        // the calling test itself goes on.
        ASSERT_EQ(kSpriteDrawFunctions[i].argumentCount, static_cast<int32_t>(args.size())) << name;
        ScriptValue result = ScriptValue::Undefined();
        kSpriteDrawFunctions[i].function(result, self, nullptr, static_cast<int32_t>(args.size()), args.data());
        // The result starts as Undefined and must still be so afterwards, since these builtins
        // give no value.
        EXPECT_EQ(result.kind, ScriptValue::Undefined().kind) << name;
        return;
    }
    // Reached when no entry matched. Without it a misspelt name would pass in the tests that
    // expect nothing to be drawn.
    FAIL() << name << " is not in the table";
}

class SpriteDrawBuiltinsTest : public ::testing::Test {
protected:
    // The order matters: backends are chosen before the window and device are created, the frame
    // is begun before the view is set, and the page must exist before records can name it.
    void SetUp() override {
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Gpu_SetBackend(GpuBackend::Recording);
        Window_Create(400, 300, 0);
        ASSERT_TRUE(GR_D3D_Init(400, 300, 0));
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_SetViewArea(0, 0, 400, 300, 0);
        Sprite_ResetTable();
        Background_Free();
        SpriteDraw_SetInstanceReader(&ReadRecord);
        Window_SetRoomHooks({&TestRoom});
        page_ = GR_Texture_Create(256, 256, false);
        // Seven records are added below, so the vector does not reallocate while the sprite and
        // background hold pointers to the records' bytes.
        records_.reserve(16);
        // Six 16 x 16 frames stored at (16 i, 0), origin (8, 8).
        sprite_ = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(sprite_);
        s->width = s->height = 16;
        s->xOrigin = s->yOrigin = 8;
        // The box edges are inclusive, so 15 is the last column and row of a 16-pixel frame.
        s->bboxRight = s->bboxBottom = 15;
        s->frameCount = 6;
        // The radius is worked out from size and origin, so both must be set first; here it is the
        // distance to a corner, sqrt(8^2 + 8^2) = 11.31, rounded up to 12.
        s->ComputeBoundingRadius();
        s->frameEntries = static_cast<const uint8_t**>(MEM_ALLOC_CLEAR(sizeof(uint8_t*) * 6));
        for (int i = 0; i < 6; ++i) {
            // Frame i starts at u = 16 i / 256 on the page, which is what lets FramesDrawn turn a
            // texture coordinate back into a frame number.
            records_.push_back(Record(16 * i, 0, 16, 16, page_));
            s->frameEntries[i] = records_.back().data();
        }
        // A 16 x 8 background stored at (0, 16).
        records_.push_back(Record(0, 16, 16, 8, page_));
        background_ = Background_CreateEmpty();
        CBackground* b = Background_Data(background_);
        // The background borrows these bytes; records_ keeps owning them.
        b->entry = records_.back().data();
        b->width = 16;
        b->height = 8;
    }
    void TearDown() override {
        // The entry points into records_, so it is detached before the background is freed.
        Background_Data(background_)->entry = nullptr;
        Background_Free();
        Sprite_ResetTable();
        // The reader and the room hooks are global, so they are taken out again to keep them from
        // reaching later tests.
        SpriteDraw_SetInstanceReader(nullptr);
        Window_SetRoomHooks({});
        g_inRoom = false;
        // The draw alpha is global too, and one test lowers it to 0.5.
        Graphics_SetAlpha(1.0f);
        Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
        // The backends are switched back last, once the window and device made with the test ones
        // are gone.
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        Gpu_SetBackend(GpuBackend::OpenGL);
    }

    // The frames of the quads a draw emits, told by their left texture coordinate.
    static std::vector<int> FramesDrawn(const std::function<void()>& draw) {
        // The log has to exist before the draw runs, since it records the vertices as they are
        // reserved.
        VertexLog log;
        draw();
        std::vector<Vertex24> v = log.TakeVertices24();
        std::vector<int> frames;
        // A quad is two triangles, hence six vertices at a time.
        for (size_t q = 0; q + 6 <= v.size(); q += 6) {
            // Takes the smallest u of the six, so the result does not depend on which corner is
            // emitted first.
            float u = v[q].u;
            for (size_t k = 1; k < 6; ++k) u = std::min(u, v[q + k].u);
            // Undoes the page layout and rounds to the nearest frame: frame 3 starts at pixel 48,
            // u = 0.1875, and 0.1875 * 256 / 16 + 0.5 = 3.5, cut to 3.
            frames.push_back(static_cast<int>(u * 256.0f / 16.0f + 0.5f));
        }
        return frames;
    }
    // The raw vertices of a draw, for tests that look at position, colour or mere presence; an
    // empty result means nothing was drawn.
    static std::vector<Vertex24> Vertices(const std::function<void()>& draw) {
        VertexLog log;
        draw();
        return log.TakeVertices24();
    }

    // Owns the bytes that the sprite's frame entries and the background's entry point to, so it
    // must outlive both; TearDown releases them before the fixture's members are destroyed.
    std::vector<std::vector<uint8_t>> records_;
    int32_t page_ = -1;
    int32_t sprite_ = -1;
    int32_t background_ = -1;
};

TEST_F(SpriteDrawBuiltinsTest, ANegativeSubimageIsTheFlooredImageIndexAndDirectDrawSpriteExtTruncates) {
    SpriteDrawInstance self;
    // 3.9 tells flooring from rounding: the frame must be 3, not 4.
    self.imageIndex = 3.9;
    const double s = sprite_;
    EXPECT_EQ(FramesDrawn([&] {
                  Call("draw_sprite", {Real(s), Real(-1), Real(50), Real(50)}, AsInstance(&self));
              }),
              std::vector<int>{3});
    // A subimage of 0 or more ignores the image index and wraps over the six frames: 8 becomes 2.
    EXPECT_EQ(FramesDrawn([&] {
                  Call("draw_sprite", {Real(s), Real(8), Real(50), Real(50)}, AsInstance(&self));
              }),
              std::vector<int>{2});

    // A negative fraction separates the two rules. Flooring -0.5 gives -1, which wraps to frame 5;
    // truncating gives frame 0.
    self.imageIndex = -0.5;
    // Nine arguments in the builtin's order: sprite, subimage, position, the two scales, angle,
    // colour and alpha.
    const auto ext = [&](double subimage) {
        return std::vector<ScriptValue>{Real(s), Real(subimage), Real(50),       Real(50), Real(1),
                                        Real(1), Real(0),        Real(0xFFFFFF), Real(1)};
    };
    EXPECT_EQ(FramesDrawn([&] { Call("draw_sprite_ext", ext(-1), AsInstance(&self)); }), std::vector<int>{5});
    EXPECT_EQ(FramesDrawn([&] { Direct_DrawSpriteExt(AsInstance(&self), sprite_, -1, 50, 50, 1, 1, 0, 0xFFFFFF, 1); }),
              std::vector<int>{0});
    // A huge or NaN image index still gives a frame.
    self.imageIndex = 1e30;
    // Just the number of quads is checked, because the exact frame for so large a value is not
    // part of the rule.
    EXPECT_EQ(FramesDrawn([&] { Call("draw_sprite_ext", ext(-1), AsInstance(&self)); }).size(), 1u);
    self.imageIndex = std::nan("");
    EXPECT_EQ(FramesDrawn([&] {
                  Call("draw_sprite", {Real(s), Real(-1), Real(50), Real(50)}, AsInstance(&self));
              }),
              std::vector<int>{0});
    // Without an instance the image index is 0.
    EXPECT_EQ(FramesDrawn([&] { Call("draw_sprite", {Real(s), Real(-1), Real(50), Real(50)}); }), std::vector<int>{0});
}

TEST_F(SpriteDrawBuiltinsTest, DrawSpritePosPassesTheSubimageOnAsGiven) {
    SpriteDrawInstance self;
    self.imageIndex = 2;
    // After the sprite and subimage come the four corners as x, y pairs, then the alpha.
    std::vector<ScriptValue> args = {Real(sprite_), Real(-1), Real(10), Real(10), Real(40), Real(12),
                                     Real(42),      Real(40), Real(8),  Real(38), Real(1)};
    // The -1 is not replaced by the image index 2; it wraps over the six frames to the last one,
    // 5.
    EXPECT_EQ(FramesDrawn([&] { Call("draw_sprite_pos", args, AsInstance(&self)); }), std::vector<int>{5});
}

TEST_F(SpriteDrawBuiltinsTest, DrawSelfDrawsTheInstancesSpriteAsTheDrawingInstance) {
    SpriteDrawInstance self;
    self.spriteIndex = sprite_;
    self.imageIndex = 4.7;
    self.x = 100;
    self.y = 60;
    self.xscale = 2;
    self.alpha = 0.5f;
    CInstance* seen = nullptr;
    std::vector<Vertex24> v = Vertices([&] {
        Call("draw_self", {}, AsInstance(&self));
        // Read after the call has returned but still inside the lambda, so it shows the state the
        // builtin leaves behind.
        seen = Sprite_DrawingInstance();
    });
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(seen, nullptr) << "the drawing instance is put back after the call";
    // At x scale 2 the 16-pixel frame is 32 wide and its origin lies 16 from the left, so the quad
    // runs from 84 to 116.
    float left = v[0].x, right = v[0].x;
    for (const Vertex24& p : v) left = std::min(left, p.x), right = std::max(right, p.x);
    EXPECT_FLOAT_EQ(left, 100 - 16);
    EXPECT_FLOAT_EQ(right, 100 + 16);
    // Alpha 0.5 becomes 127.5 of 255, cut down to 127, which is 0x7F.
    EXPECT_EQ(v[0].colour >> 24, 0x7Fu);
    // The compiled routine must pick the same kind of frame as the builtin: 4.7 gives 4.
    EXPECT_EQ(FramesDrawn([&] { Direct_DrawSelf(AsInstance(&self)); }), std::vector<int>{4});
}

TEST_F(SpriteDrawBuiltinsTest, MissingAssetsAndUnsupportedKindsAreReportedAndDrawNothing) {
    ErrorCapture errors;
    SpriteDrawInstance self;
    self.spriteIndex = 99;
    // Three routes to the same missing sprite: the builtin by its argument, the compiled routine
    // by its argument, and draw_self by the instance's own sprite index.
    EXPECT_TRUE(Vertices([&] {
                    Call("draw_sprite", {Real(99), Real(0), Real(0), Real(0)});
                    Direct_DrawSpriteExt(nullptr, 99, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
                    Direct_DrawSelf(AsInstance(&self));
                }).empty());
    const std::string missing = errors.Take();
    size_t count = 0;
    // Counts the reports by searching again from one past each hit; three draws must give three
    // reports, not one for the whole batch.
    for (size_t at = missing.find("Trying to draw non-existing sprite."); at != std::string::npos;
         at = missing.find("Trying to draw non-existing sprite.", at + 1))
        ++count;
    EXPECT_EQ(count, 3u) << missing;

    EXPECT_TRUE(Vertices([&] { Call("draw_background", {Real(42), Real(0), Real(0)}); }).empty());
    EXPECT_NE(errors.Take().find("Trying to draw non-existing background."), std::string::npos);

    // One builtin with arguments that are valid for a bitmap sprite, so a refusal can come from
    // nothing but the sprite's kind. The lists are complete because Call checks their length.
    struct Form {
        const char* name;
        std::vector<ScriptValue> args;
    };
    const double s = sprite_;
    const std::vector<Form> forms = {
        {"draw_sprite_part", {Real(s), Real(0), Real(0), Real(0), Real(8), Real(8), Real(0), Real(0)}},
        {"draw_sprite_part_ext",
         {Real(s), Real(0), Real(0), Real(0), Real(8), Real(8), Real(0), Real(0), Real(1), Real(1), Real(0), Real(1)}},
        {"draw_sprite_general",
         {Real(s), Real(0), Real(0), Real(0), Real(8), Real(8), Real(0), Real(0), Real(1), Real(1), Real(0), Real(0),
          Real(0), Real(0), Real(0), Real(1)}},
        {"draw_sprite_pos",
         {Real(s), Real(0), Real(0), Real(0), Real(8), Real(0), Real(8), Real(8), Real(0), Real(8), Real(1)}},
    };
    for (const auto& [kind, text] :
         {std::pair{SPRITE_KIND_VECTOR, "vector sprites"}, std::pair{SPRITE_KIND_SKELETON, "skeleton based sprites"}}) {
        // Relabels the same sprite instead of building a real vector or skeleton one; the refusal
        // has to come before any data of that kind is needed.
        Sprite_Data(sprite_)->kind = kind;
        for (const Form& form : forms) {
            SCOPED_TRACE(form.name);
            EXPECT_TRUE(Vertices([&] { Call(form.name, form.args); }).empty());
            // The report names the builtin that refused, for example "draw_sprite_part: not
            // supported for vector sprites".
            EXPECT_NE(errors.Take().find(std::string(form.name) + ": not supported for " + text), std::string::npos);
        }
    }
    // The sprite holds bitmap-style entries, so its kind is put back before TearDown clears the
    // table.
    Sprite_Data(sprite_)->kind = SPRITE_KIND_BITMAP;
}

TEST_F(SpriteDrawBuiltinsTest, PlainFormsDrawWhiteAtTheDrawAlpha) {
    Graphics_SetAlpha(0.5f);
    const double s = sprite_, b = background_;
    // None of these forms takes a colour or alpha argument, so both must come from the defaults:
    // white, and the draw alpha set above.
    for (const auto& [name, args] : std::vector<std::pair<const char*, std::vector<ScriptValue>>>{
             {"draw_sprite", {Real(s), Real(0), Real(50), Real(50)}},
             {"draw_sprite_part", {Real(s), Real(0), Real(0), Real(0), Real(8), Real(8), Real(50), Real(50)}},
             {"draw_sprite_stretched", {Real(s), Real(0), Real(50), Real(50), Real(30), Real(20)}},
             {"draw_background", {Real(b), Real(50), Real(50)}},
             {"draw_background_part", {Real(b), Real(0), Real(0), Real(8), Real(8), Real(50), Real(50)}},
             {"draw_background_stretched", {Real(b), Real(50), Real(50), Real(30), Real(20)}},
         }) {
        SCOPED_TRACE(name);
        // The bindings are captured through named references, since C++17 does not let a lambda
        // capture structured bindings directly.
        std::vector<Vertex24> v = Vertices([&, &name = name, &args = args] { Call(name, args); });
        ASSERT_EQ(v.size(), 6u);
        // White under alpha 0x7F (0.5 * 255 cut down), the same on all six vertices.
        for (const Vertex24& p : v) EXPECT_EQ(p.colour, 0x7FFFFFFFu);
    }
}

// Each tiled form's quads: tiles of the image's size (times the scale) aligned on
// (3, 5), together covering (0, 0)-(width, height) and ending within three tiles
// past it (so a region much larger or smaller shows).
void ExpectTiledFormsCover(const std::vector<ScriptValue>& spriteArgs, const std::vector<ScriptValue>& backgroundArgs,
                           const std::vector<ScriptValue>& backgroundExtArgs, float width, float height) {
    // The last form is called with x scale 2 and y scale 1, so its 16 x 8 background makes 32 x 8
    // tiles.
    for (const auto& [name, args, w, h] : std::vector<std::tuple<const char*, std::vector<ScriptValue>, float, float>>{
             {"draw_sprite_tiled", spriteArgs, 16.0f, 16.0f},
             {"draw_background_tiled", backgroundArgs, 16.0f, 8.0f},
             {"draw_background_tiled_ext", backgroundExtArgs, 32.0f, 8.0f},
         }) {
        SCOPED_TRACE(name);
        VertexLog log;
        Call(name, args);
        std::vector<Vertex24> v = log.TakeVertices24();
        ASSERT_FALSE(v.empty());
        float left = v[0].x, top = v[0].y, right = v[0].x, bottom = v[0].y;
        for (size_t q = 0; q < v.size(); q += 6) {
            // Bounds of one quad, taken over its six vertices; the size and alignment checks are
            // made on these before they are merged into the bounds of the whole tiling.
            float ql = v[q].x, qt = v[q].y, qr = v[q].x, qb = v[q].y;
            for (size_t k = q; k < q + 6; ++k) {
                ql = std::min(ql, v[k].x), qr = std::max(qr, v[k].x);
                qt = std::min(qt, v[k].y), qb = std::max(qb, v[k].y);
            }
            EXPECT_FLOAT_EQ(qr - ql, w);
            EXPECT_FLOAT_EQ(qb - qt, h);
            // The tile's column and row counted from the anchor (3, 5), which must be whole
            // numbers: a 16-wide tile with its left edge at -13 is column -1.
            const float cx = (ql - 3) / w, cy = (qt - 5) / h;
            EXPECT_FLOAT_EQ(cx, std::round(cx));
            EXPECT_FLOAT_EQ(cy, std::round(cy));
            left = std::min(left, ql), right = std::max(right, qr), top = std::min(top, qt),
            bottom = std::max(bottom, qb);
        }
        EXPECT_LE(left, 0.0f);
        EXPECT_LE(top, 0.0f);
        EXPECT_GE(right, width);
        EXPECT_GE(bottom, height);
        // Limits the overshoot: for a 64-wide area and 16-wide tiles the right edge must stay
        // below 112.
        EXPECT_LT(right, width + 3 * w);
        EXPECT_LT(bottom, height + 3 * h);
    }
}

TEST_F(SpriteDrawBuiltinsTest, TiledFormsCoverTheRoom) {
    // From here TestRoom answers 64 x 32, the area passed as the expected size below.
    g_inRoom = true;
    const double s = sprite_, b = background_;
    ExpectTiledFormsCover({Real(s), Real(0), Real(3), Real(5)}, {Real(b), Real(3), Real(5)},
                          {Real(b), Real(3), Real(5), Real(2), Real(1), Real(0xFFFFFF), Real(1)}, 64.0f, 32.0f);
}

// In the passes drawn in window pixels (Pre-Draw, Post-Draw) they cover the whole
// render target: the 400 x 300 back buffer, or the surface drawn into.
TEST_F(SpriteDrawBuiltinsTest, TiledFormsCoverTheWholeTargetInTheWindowPasses) {
    // The room stays on throughout, so covering 400 x 300 or 120 x 50 shows that the pass, not the
    // lack of a room, decides the area.
    g_inRoom = true;
    const double s = sprite_, b = background_;
    const std::vector<ScriptValue> spriteArgs = {Real(s), Real(0), Real(3), Real(5)};
    const std::vector<ScriptValue> backgroundArgs = {Real(b), Real(3), Real(5)};
    const std::vector<ScriptValue> extArgs = {Real(b), Real(3), Real(5), Real(2), Real(1), Real(0xFFFFFF), Real(1)};
    Draw_SetWindowPass(true);
    {
        SCOPED_TRACE("the back buffer");
        ExpectTiledFormsCover(spriteArgs, backgroundArgs, extArgs, 400.0f, 300.0f);
    }
    // Larger than the room and smaller than the back buffer, so neither of those areas would meet
    // the limits checked for it.
    const int32_t surface = Surface_Create(120, 50, -1);
    ASSERT_TRUE(Surface_SetTarget(0, surface));
    {
        SCOPED_TRACE("a surface");
        ExpectTiledFormsCover(spriteArgs, backgroundArgs, extArgs, 120.0f, 50.0f);
    }
    // The target is released before the surface is freed, so nothing is left drawing into it.
    Surface_ResetTarget();
    Surface_Free(surface, true);
    Draw_SetWindowPass(false);
    SCOPED_TRACE("the room again");
    // With the pass switched off the same calls must go back to the room's size, so the pass
    // leaves no lasting change.
    ExpectTiledFormsCover(spriteArgs, backgroundArgs, extArgs, 64.0f, 32.0f);
}

}  // namespace sprite_draw_builtins_test
