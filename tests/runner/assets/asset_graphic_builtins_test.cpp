// The sprite and background builtins over the sprite and background tables: flags
// and boxes, copies, prefetching, and images saved as PNG files (read back with
// libpng).
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "asset_call.h"
#include "audio/legacy/legacy_sound.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/value_array.h"
#include "draw/font/font.h"
#include "draw/layers/background.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_assets.h"
#include "event_test_support.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/image/bitmap.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/surface.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "runner/loader/options.h"
#include "support/draw/runtime_sprite.h"
#include "support/log_capture.h"
#include "support/render/real_device.h"
#include "support/temp_save_area.h"

namespace {

namespace fs = std::filesystem;
using assettest::Call;
using assettest::R;
using assettest::S;
using eventtest::ErrorCapture;
using eventtest::EventWorld;

class AssetGraphicTest : public EventWorld {
protected:
    void TearDown() override {
        Sprite_ResetTable();
        Background_Free();
        Font_Free();
        Sound_Clear();
        EventWorld::TearDown();
    }
    // A run-time sprite of `frames` frames of w x h, frame i filled with colour i + 1 (opaque).
    static int32_t SpriteWithFrames(int32_t frames, int32_t w, int32_t h) {
        return AddRuntimeSprite(frames, w, h, [&](int32_t i) {
            return CBitmap32::Create(w, h, static_cast<uint32_t>(0x000010 * (i + 1)));
        });
    }
};

TEST_F(AssetGraphicTest, SpriteFlagsBoxesAndInstances) {
    ErrorCapture errors;
    const int32_t s = SpriteWithFrames(2, 4, 3);
    CSprite* sprite = Sprite_Data(s);
    EXPECT_EQ(Call("sprite_get_number", {R(s)}).Real(), 2.0);
    EXPECT_EQ(Call("sprite_get_width", {R(s)}).Real(), 4.0);
    Call("sprite_set_offset", {R(s), R(2), R(1)});
    EXPECT_EQ(Call("sprite_get_xoffset", {R(s)}).Real(), 2.0);
    EXPECT_EQ(Call("sprite_get_yoffset", {R(s)}).Real(), 1.0);

    // The instances showing the sprite (active and deactivated) recompute their boxes.
    CObject* o = NewObject();
    CInstance* shown = Place(100001, o->index);
    CInstance* other = Place(100002, o->index);
    shown->spriteIndex = s;
    shown->bboxDirty = false;
    other->bboxDirty = false;
    Call("sprite_set_bbox_mode", {R(s), R(2)});
    Call("sprite_set_bbox", {R(s), R(1), R(0), R(2), R(2)});
    EXPECT_TRUE(shown->bboxDirty);
    EXPECT_FALSE(other->bboxDirty);
    EXPECT_EQ(Call("sprite_get_bbox_right", {R(s)}).Real(), 2.0);
    EXPECT_EQ(Call("sprite_get_bbox_mode", {R(s)}).Real(), 2.0);

    // "flag" arguments: 0.7 is false.
    Call("sprite_set_precise", {R(s), R(0.7)});
    EXPECT_EQ(Call("sprite_get_precise", {R(s)}).Real(), 0.0);
    Call("sprite_set_precise", {R(s), R(1)});
    EXPECT_EQ(Call("sprite_get_precise", {R(s)}).Real(), 1.0);
    EXPECT_EQ(sprite->maskCount, 2);  // masks from the frames' pixels
    Call("sprite_collision_mask", {R(s), R(0), R(1), R(0), R(0), R(0), R(0), R(1), R(0)});
    EXPECT_EQ(sprite->maskCount, 2);
    EXPECT_EQ(sprite->MaskByte(1, 0, 0), 1);

    // A vector sprite refuses the mask and precise collision without masks.
    const int32_t v = Sprite_AddEmpty();
    Sprite_Data(v)->kind = SPRITE_KIND_VECTOR;
    Call("sprite_collision_mask", {R(v), R(0), R(1), R(0), R(0), R(0), R(0), R(1), R(0)});
    EXPECT_NE(errors.Take().find("sprite_collision_mask: not supported for vector sprites"), std::string::npos);
    Call("sprite_set_precise", {R(v), R(1)});
    EXPECT_NE(errors.Take().find("sprite_set_precise: can't set precise collision on vector sprite"),
              std::string::npos);
    // The cache sizes answer 0.
    EXPECT_EQ(Call("sprite_set_cache_size", {R(s), R(10)}).Real(), 0.0);
}

TEST_F(AssetGraphicTest, SpriteCopiesMergeAndDelete) {
    ErrorCapture errors;
    const int32_t a = SpriteWithFrames(2, 4, 3);
    const int32_t b = SpriteWithFrames(1, 4, 3);
    const int32_t copy = static_cast<int32_t>(Call("sprite_duplicate", {R(a)}).Real());
    EXPECT_EQ(Call("sprite_get_name", {R(copy)}).Text(), "__newsprite" + std::to_string(copy));
    EXPECT_EQ(Call("sprite_get_number", {R(copy)}).Real(), 2.0);
    ASSERT_NE(Sprite_FrameBitmap(Sprite_Data(copy), 1), nullptr);
    EXPECT_NE(Sprite_FrameBitmap(Sprite_Data(copy), 1), Sprite_FrameBitmap(Sprite_Data(a), 1));

    Call("sprite_merge", {R(copy), R(b)});
    EXPECT_EQ(Call("sprite_get_number", {R(copy)}).Real(), 3.0);
    EXPECT_EQ(Sprite_FrameBitmap(Sprite_Data(copy), 2)->GetPixels()[0],
              Sprite_FrameBitmap(Sprite_Data(b), 0)->GetPixels()[0]);
    // A sprite whose frames are only on texture pages must be duplicated first.
    const int32_t paged = Sprite_AddEmpty();
    Sprite_Data(paged)->frameCount = 1;
    Call("sprite_merge", {R(copy), R(paged)});
    EXPECT_NE(errors.Take().find("sprite_merge() requires the source sprite to have been duplicated"),
              std::string::npos);

    struct Refusal {
        const char* builtin;
        int32_t kind;
        bool destination;
        const char* message;
    };
    const Refusal refusals[] = {
        {"sprite_assign", SPRITE_KIND_VECTOR, true,
         "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite"},
        {"sprite_assign", SPRITE_KIND_SKELETON, false,
         "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
        {"sprite_merge", SPRITE_KIND_VECTOR, false,
         "sprite_merge: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_merge", SPRITE_KIND_SKELETON, true,
         "sprite_merge: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.message);
        const int32_t odd = Sprite_AddEmpty();
        Sprite_Data(odd)->kind = r.kind;
        Call(r.builtin, {R(r.destination ? odd : a), R(r.destination ? a : odd)});
        EXPECT_NE(errors.Take().find(r.message), std::string::npos);
    }
    Call("sprite_assign", {R(a), R(99)});
    EXPECT_NE(errors.Take().find("Cannot assign to or from non-existing sprite"), std::string::npos);
    Call("sprite_assign", {R(b), R(a)});
    EXPECT_EQ(Call("sprite_get_number", {R(b)}).Real(), 2.0);
    EXPECT_EQ(Call("sprite_get_name", {R(b)}).Text(), Sprite_GetName(b));

    EXPECT_EQ(Call("sprite_delete", {R(copy)}).Real(), 1.0);
    EXPECT_EQ(Call("sprite_delete", {R(copy)}).Real(), -1.0);
    EXPECT_EQ(Call("sprite_duplicate", {R(copy)}).Real(), -1.0);
    // A file found nowhere: the six-argument form answers -1 and makes no sprite.
    const int32_t count = Sprite_Number();
    EXPECT_EQ(Call("sprite_add", {S("missing.png"), R(1), R(0), R(0), R(0), R(0)}).Real(), -1.0);
    EXPECT_EQ(Sprite_Number(), count);
    EXPECT_EQ(Call("sprite_replace", {R(99), S("x.png"), R(1), R(0), R(0), R(0), R(0)}).Real(), -1.0);
    EXPECT_EQ(errors.Take(), "");
}

TEST_F(AssetGraphicTest, PrefetchAnswersAndLogLines) {
    LogCapture log;
    const int32_t s = SpriteWithFrames(1, 2, 2);
    const int32_t v = Sprite_AddEmpty();
    Sprite_Data(v)->kind = SPRITE_KIND_VECTOR;
    EXPECT_EQ(Call("sprite_prefetch", {R(s)}).Real(), 0.0);
    EXPECT_EQ(Call("sprite_prefetch", {R(40)}).Real(), 0.0);
    EXPECT_EQ(Call("sprite_prefetch", {R(v)}).Real(), -1.0);
    EXPECT_EQ(log.Text(),
              "sprite_prefetch: Sprite id 40 not found\n"
              "sprite_prefetch: not supported for vector sprites (sprite id " +
                  std::to_string(v) + ")\n");

    // An array with a string element: that element is reported and the others are prefetched.
    LogCapture multi;
    ScriptValue array = ScriptValue::Undefined();
    ScriptValue items[] = {R(s), S("not an index"), R(41)};
    for (int32_t i = 0; i < 3; ++i) {
        ScriptValue_ArraySet(&array, &items[i], i);
        ScriptValue_Free(&items[i]);
    }
    // The call releases the one reference.
    EXPECT_EQ(Call("sprite_prefetch_multi", {array}).Real(), 0.0);
    EXPECT_EQ(multi.Text(),
              "sprite_prefetch_multi: array entry 1 has wrong type\n"
              "sprite_prefetch_multi: Sprite id 41 not found\n");
    LogCapture notArray;
    EXPECT_EQ(Call("sprite_prefetch_multi", {R(3)}).Real(), -1.0);
    EXPECT_EQ(Call("background_prefetch_multi", {R(3)}).Real(), -1.0);
    EXPECT_EQ(notArray.Text(),
              "sprite_prefetch_multi: parameter should be array of sprite indices\n"
              "background_prefetch_multi: parameter should be array of sprite indices\n");
}

class AssetSaveTest : public AssetGraphicTest {
protected:
    void SetUp() override {
        AssetGraphicTest::SetUp();
        area_ = std::make_unique<TempSaveArea>("AssetSave");
        ASSERT_FALSE(area_->Root().empty());
        save_ = area_->Save();
    }
    void TearDown() override {
        area_.reset();
        AssetGraphicTest::TearDown();
    }
    // The file's pixels as bytes red, green, blue, alpha (libpng alone); empty when unreadable.
    std::vector<uint8_t> ReadPng(const char* name, uint32_t* w, uint32_t* h) const {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        const fs::path file = save_ / name;
        if (!png_image_begin_read_from_file(&image, file.c_str())) return {};
        image.format = PNG_FORMAT_RGBA;
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
        *w = image.width;
        *h = image.height;
        return pixels;
    }
    std::unique_ptr<TempSaveArea> area_;
    fs::path save_;
};

TEST_F(AssetSaveTest, BackgroundsMadeAtRunTimeSaveAsPng) {
    ErrorCapture errors;
    // Script colour 0x204080: red 0x80, green 0x40, blue 0x20.
    const int32_t b = static_cast<int32_t>(Call("background_create_colour", {R(5), R(3), R(0x204080)}).Real());
    EXPECT_EQ(Call("background_get_width", {R(b)}).Real(), 5.0);
    EXPECT_EQ(Call("background_get_preload", {R(b)}).Real(), 1.0);  // the newer form preloads
    Call("background_save", {R(b), S("plain.png")});
    uint32_t w = 0, h = 0;
    const std::vector<uint8_t> pixels = ReadPng("plain.png", &w, &h);
    ASSERT_EQ(pixels.size(), 5u * 3u * 4u);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 3u);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        EXPECT_EQ(pixels[i], 0x80);
        EXPECT_EQ(pixels[i + 1], 0x40);
        EXPECT_EQ(pixels[i + 2], 0x20);
        EXPECT_EQ(pixels[i + 3], 0xFF);
    }

    // The gradient's index is the background that holds it.
    const int32_t g =
        static_cast<int32_t>(Call("background_create_gradient", {R(4), R(2), R(0), R(0xFFFFFF), R(0)}).Real());
    EXPECT_EQ(Call("background_get_width", {R(g)}).Real(), 4.0);
    EXPECT_NE(Background_Data(g)->bitmap, nullptr);

    const int32_t copy = static_cast<int32_t>(Call("background_duplicate", {R(b)}).Real());
    EXPECT_EQ(Call("background_get_height", {R(copy)}).Real(), 3.0);
    EXPECT_EQ(Call("background_delete", {R(copy)}).Real(), 1.0);
    EXPECT_EQ(Call("background_delete", {R(copy)}).Real(), 0.0);
    EXPECT_NE(errors.Take().find("Trying to delete non-existing background."), std::string::npos);
    EXPECT_EQ(Call("background_duplicate", {R(copy)}).Real(), -1.0);
    EXPECT_NE(errors.Take().find("Trying to duplicate non-existing background."), std::string::npos);
    Call("background_save", {R(copy), S("gone.png")});
    EXPECT_NE(errors.Take().find("Trying to save non-existing background bitmap."), std::string::npos);
    EXPECT_EQ(Call("background_replace", {R(copy), S("x.png"), R(0), R(0)}).Real(), 0.0);
    EXPECT_NE(errors.Take().find("Trying to replace non-existing background."), std::string::npos);
    // A background without pixels logs that it has none.
    LogCapture log;
    const int32_t empty = Background_CreateEmpty();
    Call("background_save", {R(empty), S("empty.png")});
    EXPECT_EQ(log.Text(), "background_save() failed - no bitmap data available\n");
    EXPECT_FALSE(fs::exists(save_ / "empty.png"));
}

TEST_F(AssetSaveTest, SpriteFramesAndStripsSaveAsPng) {
    ErrorCapture errors;
    const int32_t s = SpriteWithFrames(3, 2, 2);
    Call("sprite_save", {R(s), R(1), S("frame.png")});
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> pixels = ReadPng("frame.png", &w, &h);
    ASSERT_EQ(pixels.size(), 16u);
    EXPECT_EQ(pixels[0], 0x20);  // frame 1 is script colour 0x000020: red 0x20

    Call("sprite_save_strip", {R(s), S("strip.png")});
    pixels = ReadPng("strip.png", &w, &h);
    ASSERT_EQ(w, 6u);
    ASSERT_EQ(h, 2u);
    for (uint32_t x = 0; x < 6; ++x) EXPECT_EQ(pixels[4 * x], 0x10 * (x / 2 + 1)) << x;

    LogCapture log;
    Call("sprite_save", {R(s), R(3), S("none.png")});
    const int32_t paged = Sprite_AddEmpty();
    Sprite_Data(paged)->frameCount = 1;
    Call("sprite_save_strip", {R(paged), S("paged.png")});
    EXPECT_EQ(log.Text(),
              "sprite_save() failed - no bitmap data available\n"
              "sprite_save_strip() failed - Missing bitmap data\n");
    EXPECT_FALSE(fs::exists(save_ / "none.png"));
    EXPECT_FALSE(fs::exists(save_ / "paged.png"));
    EXPECT_EQ(errors.Take(), "");
}

TEST_F(AssetSaveTest, SpritesAndBackgroundsLoadFromImageFilesInTheSaveArea) {
    ErrorCapture errors;
    // A 4 x 2 strip written with libpng alone: column x is red 0x40 x (x + 1).
    fs::create_directories(save_);
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) rgba.insert(rgba.end(), {uint8_t(0x40 * (x + 1) - 1), 0x10, 0x20, 0xFF});
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 4;
    image.height = 2;
    image.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&image, (save_ / "strip.png").c_str(), 0, rgba.data(), 0, nullptr));

    // fname, imgnumb, removeback, smooth, xorig, yorig: not precise; preloaded like
    // every sprite loaded from an image.
    const int32_t s = static_cast<int32_t>(Call("sprite_add", {S("strip.png"), R(2), R(0), R(0), R(3), R(1)}).Real());
    ASSERT_GE(s, 0);
    EXPECT_EQ(Call("sprite_get_number", {R(s)}).Real(), 2.0);
    EXPECT_EQ(Call("sprite_get_width", {R(s)}).Real(), 2.0);
    EXPECT_EQ(Call("sprite_get_xoffset", {R(s)}).Real(), 3.0);
    EXPECT_EQ(Call("sprite_get_precise", {R(s)}).Real(), 0.0);
    EXPECT_EQ(Call("sprite_get_preload", {R(s)}).Real(), 1.0);
    EXPECT_EQ(Sprite_FrameBitmap(Sprite_Data(s), 1)->GetPixels()[0], 0xFFBF1020u);
    // ind, fname, imgnumb, removeback, smooth, xorig, yorig: the same index, precise and preloaded.
    EXPECT_EQ(Call("sprite_replace", {R(s), S("strip.png"), R(1), R(0), R(0), R(0), R(0)}).Real(), 1.0);
    EXPECT_EQ(Call("sprite_get_number", {R(s)}).Real(), 1.0);
    EXPECT_EQ(Call("sprite_get_width", {R(s)}).Real(), 4.0);
    EXPECT_EQ(Call("sprite_get_precise", {R(s)}).Real(), 1.0);
    EXPECT_EQ(Call("sprite_get_preload", {R(s)}).Real(), 1.0);
    EXPECT_EQ(Call("sprite_replace", {R(s), S("gone.png"), R(1), R(0), R(0), R(0), R(0)}).Real(), 0.0);
    EXPECT_EQ(Call("sprite_get_width", {R(s)}).Real(), 4.0);

    // fname, removeback, smooth; the newer form preloads.
    const int32_t b = static_cast<int32_t>(Call("background_add", {S("strip.png"), R(0), R(0)}).Real());
    ASSERT_GE(b, 0);
    EXPECT_EQ(Call("background_get_width", {R(b)}).Real(), 4.0);
    EXPECT_EQ(Call("background_get_preload", {R(b)}).Real(), 1.0);
    EXPECT_EQ(Call("background_add", {S("gone.png"), R(0), R(0)}).Real(), -1.0);
    EXPECT_EQ(Call("background_replace", {R(b), S("strip.png"), R(1), R(0)}).Real(), 1.0);
    EXPECT_EQ(Call("background_get_transparent", {R(b)}).Real(), 1.0);
    EXPECT_EQ(errors.Take(), "");
}

TEST_F(AssetGraphicTest, FontBuiltins) {
    ErrorCapture errors;
    const int32_t f = static_cast<int32_t>(Call("font_add", {S("Arial"), R(14), R(1), R(0), R(32), R(127)}).Real());
    EXPECT_EQ(Call("font_get_name", {R(f)}).Text(), "__newfont" + std::to_string(f));
    EXPECT_EQ(Call("font_get_fontname", {R(f)}).Text(), "Arial");
    EXPECT_EQ(Call("font_get_size", {R(f)}).Real(), 14.0);
    EXPECT_EQ(Call("font_get_bold", {R(f)}).Real(), 1.0);
    EXPECT_EQ(Call("font_get_last", {R(f)}).Real(), 127.0);

    // Fonts from sprites: a missing sprite gives -1 when adding, 0 when replacing.
    EXPECT_EQ(Call("font_add_sprite", {R(9), R(32), R(1), R(0)}).Real(), -1.0);
    EXPECT_NE(errors.Take().find("Trying to create font from non-existing sprite."), std::string::npos);
    EXPECT_EQ(Call("font_replace_sprite", {R(f), R(9), R(32), R(1), R(0)}).Real(), 0.0);
    EXPECT_NE(errors.Take().find("Trying to replace font from non-existing sprite."), std::string::npos);
    // A missing font reports only that.
    EXPECT_EQ(Call("font_replace_sprite", {R(f + 5), R(9), R(32), R(1), R(0)}).Real(), 0.0);
    EXPECT_EQ(errors.Take().find("sprite"), std::string::npos);
    const int32_t s = SpriteWithFrames(3, 2, 2);
    const int32_t sf = static_cast<int32_t>(Call("font_add_sprite_ext", {R(s), S("AzÄ"), R(1), R(2)}).Real());
    // A space is added (the text has none): first is the smallest character, last
    // first plus the glyph count.
    EXPECT_EQ(Call("font_get_first", {R(sf)}).Real(), 32.0);
    EXPECT_EQ(Call("font_get_last", {R(sf)}).Real(), 36.0);
    EXPECT_NE(Font_Data(sf)->GetGlyph(0xC4), nullptr);
    EXPECT_EQ(Call("font_replace_sprite", {R(sf), R(s), R(48), R(1), R(0)}).Real(), 1.0);
    EXPECT_NE(Font_Data(sf)->GetGlyph('2'), nullptr);
    EXPECT_EQ(Font_Data(sf)->GetGlyph('3'), nullptr);
    EXPECT_EQ(Call("font_get_last", {R(sf)}).Real(), 36.0);

    EXPECT_EQ(Call("font_delete", {R(f)}).Real(), 1.0);
    EXPECT_EQ(Call("font_delete", {R(f)}).Real(), 0.0);
    EXPECT_NE(errors.Take().find("Trying to delete non-existing font."), std::string::npos);
}

TEST_F(AssetGraphicTest, SoundsFollowTheNewAudioSwitch) {
    // A game loaded earlier in the process may have left the switch on: the
    // options' defaults do not reset it, each game's header sets it.
    Options.NewAudio = false;
    ErrorCapture errors;
    // The legacy table holds no sound: a delete is reported and answers 0.
    EXPECT_EQ(Call("sound_delete", {R(0)}).Real(), 0.0);
    EXPECT_NE(errors.Take().find("Trying to delete non-existing sound."), std::string::npos);
    EXPECT_EQ(Call("sound_add", {S("x.wav"), R(0), R(0)}).Real(), -1.0);
    // With the new audio system the legacy changes do nothing at all; the kind still answers from the legacy table.
    Options.NewAudio = true;
    EXPECT_TRUE(Call("sound_delete", {R(0)}).Untouched());
    EXPECT_TRUE(Call("sound_add", {S("x.wav"), R(0), R(0)}).Untouched());
    EXPECT_EQ(Call("sound_get_kind", {R(0)}).Real(), -1.0);
    EXPECT_EQ(Call("sound_exists", {R(0)}).Real(), 0.0);
    Options.NewAudio = false;
    EXPECT_EQ(errors.Take(), "");
}

}  // namespace

namespace {

// Sprites and backgrounds from surface regions on the real device (OpenGL, offscreen
// on Mesa), with a save area for the images saved.
class AssetSurfaceTest : public AssetSaveTest {
protected:
    void SetUp() override {
        AssetSaveTest::SetUp();
        saved_ = LogConsole;
        LogConsole = &log_;
        ASSERT_TRUE(OpenRealDevice(64, 64));
        ASSERT_TRUE(Graphics_BeginFrame());
        surface_ = Surface_Create(4, 4, -1);
        // Pixel (x, y) is 0xFF0000yx: every pixel tells where it was taken.
        for (uint32_t y = 0; y < 4; ++y) {
            for (uint32_t x = 0; x < 4; ++x) pixels_[y * 4 + x] = 0xFF000000u | (y << 4) | x;
        }
        Graphics_WriteTexture(pixels_, GR_Texture_Get(Surface_GetTexture(surface_)), 0, 0, 4, 4);
    }
    void TearDown() override {
        Sprite_ResetTable();
        Background_Free();
        GR_Texture_FreeAll();
        Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
        LogConsole = saved_;
        AssetSaveTest::TearDown();
    }
    int32_t surface_ = -1;
    uint32_t pixels_[16] = {};
    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
};

TEST_F(AssetSurfaceTest, SpritesAndBackgroundsTakeTheRegionsPixels) {
    // surface, x, y, w, h, removeback, smooth, xorig, yorig: with the background kept the pixels are as they were.
    const int32_t s = static_cast<int32_t>(
        Call("sprite_create_from_surface", {R(surface_), R(1), R(2), R(3), R(5), R(0), R(0), R(1), R(0)}).Real());
    const CSprite* sprite = Sprite_Data(s);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->width, 3);
    EXPECT_EQ(sprite->height, 2);  // cut to the surface
    EXPECT_EQ(sprite->xOrigin, 1);
    EXPECT_TRUE(sprite->precise);
    EXPECT_FALSE(sprite->preload);
    const CBitmap32* frame = Sprite_FrameBitmap(sprite, 0);
    ASSERT_NE(frame, nullptr);
    for (uint32_t y = 0; y < 2; ++y) {
        for (uint32_t x = 0; x < 3; ++x) {
            EXPECT_EQ(frame->GetPixels()[y * 3 + x], pixels_[(y + 2) * 4 + x + 1]) << x << "," << y;
        }
    }
    // ind, surface, x, y, w, h, removeback, smooth: a second frame, resized to the sprite's size.
    Call("sprite_add_from_surface", {R(s), R(surface_), R(0), R(0), R(4), R(4), R(0), R(0)});
    EXPECT_EQ(sprite->frameCount, 2);
    ASSERT_NE(Sprite_FrameBitmap(sprite, 1), nullptr);
    EXPECT_EQ(Sprite_FrameBitmap(sprite, 1)->GetWidth(), 3);

    // A region that gives no pixels still answers a new, empty sprite.
    const int32_t empty = static_cast<int32_t>(
        Call("sprite_create_from_surface", {R(surface_ + 7), R(0), R(0), R(2), R(2), R(0), R(0), R(0), R(0)}).Real());
    EXPECT_EQ(Call("sprite_get_name", {R(empty)}).Text(), "__newsprite" + std::to_string(empty));
    EXPECT_EQ(Call("sprite_get_number", {R(empty)}).Real(), 0.0);

    const int32_t b = static_cast<int32_t>(
        Call("background_create_from_surface", {R(surface_), R(0), R(3), R(4), R(1), R(0), R(0)}).Real());
    const CBackground* background = Background_Data(b);
    ASSERT_NE(background->bitmap, nullptr);
    EXPECT_EQ(background->width, 4);
    EXPECT_EQ(background->height, 1);
    EXPECT_EQ(background->bitmap->GetPixels()[2], pixels_[3 * 4 + 2]);
}

// sprite_create_from_surface cuts the region to the surface: a huge region keeps
// the surface's pixels; a region that is empty, negative or wholly outside is
// refused (-1 and a runtime error the game may ignore) and makes no sprite.
TEST_F(AssetSurfaceTest, ASurfaceRegionIsCutToTheSurfaceAndAnEmptyOneIsRefused) {
    ErrorCapture errors;
    constexpr double kMax = 2147483647.0;
    const int32_t whole = static_cast<int32_t>(
        Call("sprite_create_from_surface", {R(surface_), R(0), R(0), R(kMax), R(kMax), R(0), R(0), R(0), R(0)}).Real());
    ASSERT_NE(Sprite_Data(whole), nullptr);
    EXPECT_EQ(Sprite_Data(whole)->width, 4);
    EXPECT_EQ(Sprite_Data(whole)->height, 4);
    const int32_t corner = static_cast<int32_t>(
        Call("sprite_create_from_surface", {R(surface_), R(-1000), R(3), R(1001), R(kMax), R(0), R(0), R(0), R(0)})
            .Real());
    ASSERT_NE(Sprite_Data(corner), nullptr);
    EXPECT_EQ(Sprite_Data(corner)->width, 1);
    EXPECT_EQ(Sprite_Data(corner)->height, 1);
    ASSERT_NE(Sprite_FrameBitmap(Sprite_Data(corner), 0), nullptr);
    EXPECT_EQ(Sprite_FrameBitmap(Sprite_Data(corner), 0)->GetPixels()[0], pixels_[3 * 4 + 0]);
    EXPECT_EQ(errors.Take(), "");

    struct Region {
        double x, y, w, h;
    };
    const Region refused[] = {
        {100, 100, 8, 8},
        {-50, -50, 10, 10},
        {4, 0, 2, 2},
        {0, 0, 0, 4},
        {0, 0, 4, 0},
        {0, 0, -4, 4},
        {2, 2, -2, -2},
        {-kMax, 0, kMax, 4},
        {0, kMax, 4, kMax},
        {kMax, kMax, kMax, kMax},
        {-kMax - 1, -kMax - 1, -kMax - 1, -kMax - 1},
    };
    const int32_t before = Sprite_Number();
    for (const Region& r : refused) {
        SCOPED_TRACE(std::to_string(r.x) + ", " + std::to_string(r.y) + ", " + std::to_string(r.w) + " x " +
                     std::to_string(r.h));
        EXPECT_EQ(
            Call("sprite_create_from_surface", {R(surface_), R(r.x), R(r.y), R(r.w), R(r.h), R(0), R(0), R(0), R(0)})
                .Real(),
            -1.0);
        EXPECT_NE(errors.Take().find("sprite_create_from_surface: the region"), std::string::npos);
    }
    // The older form (eleven arguments) takes the same path.
    EXPECT_EQ(
        Call("sprite_create_from_surface", {R(surface_), R(9), R(9), R(2), R(2), R(0), R(0), R(0), R(0), R(0), R(0)})
            .Real(),
        -1.0);
    EXPECT_NE(errors.Take().find("holds no pixel of surface"), std::string::npos);
    EXPECT_EQ(Sprite_Number(), before);
}

// A game-data sprite of three 16 x 16 frames stored on a 64 x 64 page (magenta
// where no frame lies): frame 0 a trimmed 12 x 10 image at (32, 16) shown from
// (2, 3), frame 1 whole at (0, 0), frame 2 a 12 x 10 image at (32, 40) shown from
// (4, 6). Its duplicate reads the frames back from the page.
TEST_F(AssetSurfaceTest, ADuplicatedGameDataSpriteKeepsItsFramesPixelsAndCanBeEdited) {
    ErrorCapture errors;
    struct Stored {
        int32_t x, y, w, h, xo, yo;
    };
    const Stored stored[3] = {{32, 16, 12, 10, 2, 3}, {0, 0, 16, 16, 0, 0}, {32, 40, 12, 10, 4, 6}};
    auto texel = [](int32_t x, int32_t y) {
        return 0xFF000000u | static_cast<uint32_t>(x * 4) << 16 | static_cast<uint32_t>(y * 4) << 8 |
               static_cast<uint32_t>(x + y);
    };
    std::vector<uint32_t> page(64 * 64, 0xFFFF00FFu);
    for (const Stored& f : stored)
        for (int32_t y = f.y; y < f.y + f.h; ++y)
            for (int32_t x = f.x; x < f.x + f.w; ++x) page[static_cast<size_t>(y * 64 + x)] = texel(x, y);
    const int32_t pageId = GR_Texture_CreateFromData(64, 64, page.data(), page.size() * 4);
    ASSERT_TRUE(GR_Texture_Exists(pageId));
    std::vector<std::vector<uint8_t>> records;
    for (const Stored& f : stored) records.push_back(EntryRecord(f.x, f.y, f.w, f.h, f.xo, f.yo, 16, 16, pageId));
    auto gameDataSprite = [](const std::vector<std::vector<uint8_t>>& entries) {
        const int32_t index = Sprite_AddEmpty();
        CSprite* s = Sprite_Data(index);
        s->width = s->height = 16;
        s->frameCount = static_cast<int32_t>(entries.size());
        s->frameEntries = static_cast<const uint8_t**>(MEM_ALLOC_CLEAR(sizeof(uint8_t*) * entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) s->frameEntries[i] = entries[i].data();
        return index;
    };
    const int32_t original = gameDataSprite(records);

    // Frames only on a page take no new frame.
    Call("sprite_add_from_surface", {R(original), R(surface_), R(0), R(0), R(4), R(4), R(0), R(0)});
    EXPECT_NE(errors.Take().find("sprite_add_from_surface() requires the destination sprite to have been duplicated"),
              std::string::npos);
    EXPECT_EQ(Sprite_Data(original)->frameCount, 3);

    const int32_t copy = static_cast<int32_t>(Call("sprite_duplicate", {R(original)}).Real());
    ASSERT_EQ(copy, original + 1);
    const CSprite* c = Sprite_Data(copy);
    EXPECT_TRUE(c->ownsEntries);
    // Each frame 16 x 16: the stored pixels at their offsets, transparent elsewhere.
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const CBitmap32* frame = Sprite_FrameBitmap(c, i);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(frame->GetWidth(), 16);
        ASSERT_EQ(frame->GetHeight(), 16);
        const Stored& f = stored[i];
        int32_t wrong = 0;
        for (int32_t y = 0; y < 16; ++y) {
            for (int32_t x = 0; x < 16; ++x) {
                const bool inside = x >= f.xo && x < f.xo + f.w && y >= f.yo && y < f.yo + f.h;
                const uint32_t want = inside ? texel(f.x + x - f.xo, f.y + y - f.yo) : 0u;
                wrong += frame->GetPixels()[y * 16 + x] != want ? 1 : 0;
            }
        }
        EXPECT_EQ(wrong, 0);
    }

    // The copy draws what the original draws.
    Graphics_SetViewport(0, 0, 64, 64);
    Graphics_SetViewArea(0, 0, 64, 64, 0);
    Graphics_SetInterpolation(false);
    Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
    for (int32_t i = 0; i < 3; ++i) {
        Sprite_Data(original)->DrawSimple(i, 16.0f * static_cast<float>(i), 0);
        c->DrawSimple(i, 16.0f * static_cast<float>(i), 32);
    }
    Graphics_Flush();
    int32_t w = 64, h = 64;
    uint32_t* shown = Graphics_ReadBackBuffer(64, 64, 0, 0, &w, &h);
    ASSERT_TRUE(shown != nullptr && w == 64 && h == 64);
    int32_t differ = 0, lit = 0;
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 48; ++x) {
            differ += shown[y * 64 + x] != shown[(y + 32) * 64 + x] ? 1 : 0;
            lit += (shown[y * 64 + x] & 0xFFFFFFu) != 0 ? 1 : 0;
        }
    }
    MEM_FREE(shown);
    EXPECT_EQ(differ, 0);
    EXPECT_GT(lit, 12 * 10 * 2);

    // Saved as PNG, frame 0 is its pixels.
    Call("sprite_save", {R(copy), R(0), S("copy.png")});
    uint32_t pw = 0, ph = 0;
    const std::vector<uint8_t> saved = ReadPng("copy.png", &pw, &ph);
    ASSERT_EQ(saved.size(), 16u * 16u * 4u);
    int32_t unlike = 0;
    for (size_t k = 0; k < 16 * 16; ++k) {
        const uint32_t p = Sprite_FrameBitmap(c, 0)->GetPixels()[k];
        const uint8_t want[4] = {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
                                 static_cast<uint8_t>(p >> 24)};
        // A transparent pixel's colour need not survive.
        const int channels = want[3] == 0 ? 1 : 4;
        for (int ch = 0; ch < channels; ++ch)
            unlike += saved[k * 4 + static_cast<size_t>(3 - ch)] != want[3 - ch] ? 1 : 0;
    }
    EXPECT_EQ(unlike, 0);

    // Two 32 x 32 frames merged in come out 16 x 16; alpha taken from two frames
    // onto the five uses frames 0, 1, 0, 1, 0.
    Call("sprite_merge", {R(copy), R(SpriteWithFrames(2, 32, 32))});
    ASSERT_EQ(c->frameCount, 5);
    std::vector<std::vector<uint32_t>> before;
    for (int32_t i = 0; i < 5; ++i) {
        ASSERT_EQ(Sprite_FrameBitmap(c, i)->GetWidth(), 16);
        ASSERT_EQ(Sprite_FrameBitmap(c, i)->GetHeight(), 16);
        const uint32_t* p = Sprite_FrameBitmap(c, i)->GetPixels();
        before.emplace_back(p, p + 16 * 16);
    }
    const int32_t greys =
        AddRuntimeSprite(2, 16, 16, [](int32_t i) { return CBitmap32::Create(16, 16, i == 0 ? 0x404040 : 0xC0C0C0); });
    Call("sprite_set_alpha_from_sprite", {R(copy), R(greys)});
    EXPECT_TRUE(errors.Take().empty());
    for (int32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const uint32_t grey = i % 2 == 0 ? 0x40 : 0xC0;
        int32_t wrong = 0;
        for (size_t k = 0; k < 16 * 16; ++k) {
            const uint32_t was = before[static_cast<size_t>(i)][k], now = Sprite_FrameBitmap(c, i)->GetPixels()[k];
            wrong += (now >> 24) != std::min(was >> 24, grey) || (now & 0xFFFFFFu) != (was & 0xFFFFFFu) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0);
    }
    // Now it takes frames.
    Call("sprite_add_from_surface", {R(copy), R(surface_), R(0), R(0), R(4), R(4), R(0), R(0)});
    EXPECT_EQ(c->frameCount, 6);

    // A frame that cannot be read back fails the copy: -1, and no sprite is added.
    const std::vector<std::vector<uint8_t>> noPage = {records[1],
                                                      EntryRecord(32, 16, 12, 10, 2, 3, 16, 16, pageId + 40)};
    const int32_t unreadable = gameDataSprite(noPage);
    const int32_t count = Sprite_Number();
    EXPECT_EQ(Call("sprite_duplicate", {R(unreadable)}).Real(), -1.0);
    EXPECT_EQ(Sprite_Number(), count);
    EXPECT_TRUE(errors.Take().empty());
}

}  // namespace
