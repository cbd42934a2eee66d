// Device textures and the texture list on the real device: sizes, the image files
// textures are made from, made now or on demand, drawn 1:1 with point filtering and
// read back, render targets drawn from without a copy (or from a copy of that
// moment when drawn into themselves).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "render/texture/texture.h"
#include "render/texture/texture_draw.h"
#include "render/texture/texture_list.h"
#include "render_fixture.h"
#include "support/log_capture.h"
#include "support/render/image_fixtures.h"

namespace texture_test {

using render_test::kSize;
using render_test::TargetFixture;

// The side is first rounded up to a power of two and the maximum is applied afterwards, so a
// maximum that is not itself a power of two can come out as the result: 100 rounds to 128 and is
// cut to 96, while 60 rounds to 64 and stays. A side of 0 gives 1, and 5000 would round to 8192
// but is held to 4096.
TEST(TextureSizeTest, SidesRoundUpToPowersOfTwoUpToTheMaximum) {
    struct Case {
        int32_t side, maximum, want;
    } const cases[] = {{100, 4096, 128}, {60, 4096, 64}, {100, 96, 96},      {60, 96, 64},
                       {1, 4096, 1},     {0, 4096, 1},   {4096, 4096, 4096}, {5000, 4096, 4096}};
    for (const Case& c : cases) {
        EXPECT_EQ(TextureM_RoundSide(c.side, c.maximum), c.want) << c.side << " max " << c.maximum;
    }
}

TEST(TextureImageTest, ImagesAreRecognisedWholeOrNotAtAll) {
    image_fixtures::PngDesc desc{3, 2, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(18, 9), {}, {}, PNG_INTERLACE_NONE};
    std::vector<uint8_t> png = image_fixtures::EncodePng(desc);
    // The 40 trailing bytes stand for an image lying inside a larger block: the length reported
    // must be the length of the PNG itself, not of the data handed in.
    std::vector<uint8_t> padded = png;
    padded.resize(png.size() + 40, 0xEE);
    size_t length = 0;
    TextureImageInfo info;
    EXPECT_EQ(TextureM_InspectImage(padded.data(), padded.size(), &length, &info), TEXTURE_IMAGE_PNG);
    EXPECT_EQ(length, png.size());
    EXPECT_EQ(info.width, 3);
    EXPECT_EQ(info.height, 2);
    // The three cuts fall in different places: 7 bytes end inside the eight-byte PNG signature, 20
    // end inside the header chunk, and the last lacks a single byte of the closing chunk. Each
    // must give no image at all rather than a partial one.
    for (size_t cut : {size_t{7}, size_t{20}, png.size() - 1}) {
        EXPECT_EQ(TextureM_InspectImage(png.data(), cut, &length, &info), TEXTURE_IMAGE_NONE) << cut;
    }
    // "RAW " blocks: the pixels must be inside the data, the kind 0 or 1.
    std::vector<uint8_t> raw = {'R', 'A', 'W', ' ', 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4};
    // The block is a 16-byte header (tag, width 2, height 1, kind 1, each number little-endian)
    // and then 2 x 1 pixels of two bytes, so 20 bytes is exactly enough. Kind 1 means 16-bit
    // pixels.
    EXPECT_EQ(TextureM_InspectImage(raw.data(), raw.size(), &length, &info), TEXTURE_IMAGE_RAW);
    EXPECT_EQ(info.format, TEXTURE_FORMAT_A4R4G4B4);
    // One byte fewer leaves 3 of the 4 pixel bytes, so the block is refused even though its header
    // is whole.
    EXPECT_EQ(TextureM_InspectImage(raw.data(), raw.size() - 1, &length, &info), TEXTURE_IMAGE_NONE);
    // Byte 12 is the low byte of the kind field, so this makes the kind 2 with everything else
    // still valid.
    raw[12] = 2;
    EXPECT_EQ(TextureM_InspectImage(raw.data(), raw.size(), &length, &info), TEXTURE_IMAGE_NONE);
}

// Shared cleanup for the device texture tests. On-demand creation is a global switch that several
// tests leave on, so it is turned off here and the next test starts with textures made at once.
// The base class is torn down last, after the textures are gone.
class TextureTest : public TargetFixture {
protected:
    void TearDown() override {
        GR_Texture_FreeAll();
        TextureM_SetCreateOnDemand(false);
        TargetFixture::TearDown();
    }
};

// Calls the texture layer directly first and the list above it afterwards, because the two report
// sizes differently: the texture gives its allocated sides, the list the sides the caller asked
// for.
TEST_F(TextureTest, PlainTexturesArePowersOfTwoAndRenderTargetsKeepTheirSize) {
    CTextureM* plain = TextureM_Create(100, 60, false, TEXTURE_FORMAT_A8R8G8B8);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->Width(), 128);
    EXPECT_EQ(plain->Height(), 64);
    // The flag word is masked before the comparison, so other bits set in it do not matter here.
    EXPECT_EQ(plain->flags & kTextureManagedPool, kTextureManagedPool);
    CTextureM* target = TextureM_Create(100, 60, true, TEXTURE_FORMAT_A8R8G8B8);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->Width(), 100);
    EXPECT_EQ(target->Height(), 60);
    // A render target comes with a depth surface of its own.
    EXPECT_NE(target->depth, nullptr);
    EXPECT_EQ(target->flags & kTextureDefaultPool, kTextureDefaultPool);
    TextureM_Free(plain);
    TextureM_Free(target);

    // The list keeps the size asked for and the texel size of the allocation.
    int32_t id = GR_Texture_Create(300, 200, false);
    // 300 x 200 is allocated as 512 x 256. The entry therefore keeps width 300 but a texel width
    // of 1/512, and the used part of the texture ends at 300 / 512 = 0.5859375.
    const TextureListEntry* e = GR_Texture_Entry(id);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->width, 300);
    EXPECT_FLOAT_EQ(e->texelWidth, 1.0f / 512.0f);
    EXPECT_FLOAT_EQ(GR_Texture_GetUVWidth(id), 0.5859375f);
    // An id that names no entry gives a full extent of 1 instead of failing.
    EXPECT_FLOAT_EQ(GR_Texture_GetUVHeight(-5), 1.0f);
}

TEST_F(TextureTest, FreedSlotsAreTakenAgainBeforeTheListGrows) {
    // Three entries are made so that the one freed lies between two live ones, and reuse can be
    // told apart from simply shortening the list.
    int32_t a = GR_Texture_Create(4, 4, false), b = GR_Texture_Create(4, 4, false), c = GR_Texture_Create(4, 4, false);
    const int32_t count = GR_Texture_Count();
    GR_Texture_Free(b);
    EXPECT_FALSE(GR_Texture_Exists(b));
    EXPECT_EQ(GR_Texture_Get(b), nullptr);
    // The new texture gets the very id that was just freed, so an id kept after GR_Texture_Free
    // can come to mean a different texture.
    EXPECT_EQ(GR_Texture_Create(8, 8, false), b);
    EXPECT_EQ(GR_Texture_Count(), count);
    EXPECT_TRUE(GR_Texture_Exists(a) && GR_Texture_Exists(c));
    // A handle equal to the slot count is a texture id, not an entry.
    EXPECT_TRUE(GR_Texture_HandleIsId(GR_Texture_Count()));
    // One past the slot count is no longer taken for an id, which fixes the boundary from the
    // other side.
    EXPECT_FALSE(GR_Texture_HandleIsId(GR_Texture_Count() + 1));
}

TEST_F(TextureTest, RawBlocksAreStoredInTheDevicesOrder) {
    // 16-bit: the four 4-bit fields reversed. 32-bit: red and blue swapped.
    const uint8_t wide[] = {'R', 'A', 'W', ' ', 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44};
    // The pixel bytes 34 12 are read as the little-endian word 0x1234, and reversing its four
    // fields gives 0x4321.
    const uint8_t narrow[] = {'R', 'A', 'W', ' ', 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0x34, 0x12};
    TextureImageInfo info;
    CTextureM* t32 = TextureM_CreateFromFile(wide, sizeof wide, &info, TEXTURE_FORMAT_A8R8G8B8);
    ASSERT_NE(t32, nullptr);
    EXPECT_EQ(info.bitsPerPixel, 32);
    uint32_t word;
    // The check reads the texture's memory copy, so it sees the stored byte order without drawing
    // anything. File bytes 11 22 33 44 are red, green, blue, alpha.
    std::memcpy(&word, t32->system, 4);
    EXPECT_EQ(word, 0x44112233u);  // bytes 33 22 11 44: blue, green, red, alpha
    // The call asks for 32-bit, but a block of kind 1 keeps its own 16-bit format, as the checks
    // below show.
    CTextureM* t16 = TextureM_CreateFromFile(narrow, sizeof narrow, &info, TEXTURE_FORMAT_A8R8G8B8);
    ASSERT_NE(t16, nullptr);
    EXPECT_EQ(info.bitsPerPixel, 16);
    EXPECT_EQ(t16->format, TEXTURE_FORMAT_A4R4G4B4);
    uint16_t half;
    std::memcpy(&half, t16->system, 2);
    EXPECT_EQ(half, 0x4321);
    // The caller's block is left as it was.
    EXPECT_EQ(wide[16], 0x11);
    TextureM_Free(t32);
    TextureM_Free(t16);
}

// A 4 x 4 checker of two colours (ARGB), and its forms as pixels, PNG and "RAW ".
constexpr uint32_t kInk = 0xFF20A0E0u, kPaper = 0xFFF0F010u;
// Even sums give paper, so (0, 0) is paper and (1, 0) is ink. Both colours have red and blue
// values that differ, so swapped channels would show in every pixel.
uint32_t Checker(int x, int y) { return ((x + y) & 1) != 0 ? kInk : kPaper; }

std::vector<uint32_t> CheckerPixels() {
    std::vector<uint32_t> p(16);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) p[static_cast<size_t>(y * 4 + x)] = Checker(x, y);
    return p;
}

// Unpacks each ARGB word into bytes in the order red, green, blue, alpha: 0xFF20A0E0 becomes 20 A0
// E0 FF. The PNG and the "RAW " forms both take their pixels from here, so they hold the same
// picture.
std::vector<uint8_t> CheckerRgba() {
    std::vector<uint8_t> rows;
    for (uint32_t argb : CheckerPixels()) {
        rows.insert(rows.end(), {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                                 static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 24)});
    }
    return rows;
}

std::vector<uint8_t> CheckerPng() {
    return image_fixtures::EncodePng({4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, CheckerRgba(), {}, {}, PNG_INTERLACE_NONE});
}

// The header gives width 4, height 4 and kind 0, which is 32-bit, and 64 bytes of pixels follow,
// 80 bytes in all.
std::vector<uint8_t> CheckerRaw() {
    std::vector<uint8_t> raw = {'R', 'A', 'W', ' ', 4, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> rgba = CheckerRgba();
    raw.insert(raw.end(), rgba.begin(), rgba.end());
    return raw;
}

std::vector<uint8_t> CheckerGif() {
    std::vector<uint8_t> indices;
    // Ink is index 1 and paper index 0, so the colour table below must list paper first and ink
    // second.
    for (uint32_t argb : CheckerPixels()) indices.push_back(argb == kInk ? 1 : 0);
    const std::vector<GifColorType> colours = {{0xF0, 0xF0, 0x10}, {0x20, 0xA0, 0xE0}};
    return image_fixtures::EncodeGif(4, 4, 0, 0, 4, 4, colours, indices, -1);
}

// One way of making the checker texture, with the creation mode to set before it is called. The
// functions capture the test's local image data by reference, so they can run only while that data
// is alive.
struct Maker {
    const char* name;
    bool onDemand;
    std::function<int32_t()> make;
    bool filled = false;  // filled when made: uploaded then, also on demand
};

// Runs each maker through the same cycle: make, check the upload state, draw, compare the whole
// target, evict, draw again, free. Ten sources must give one and the same picture, so a failure
// names its maker through the trace.
TEST_F(TextureTest, ACheckerDrawnOneToOneWithPointFilteringReadsBackExactly) {
    const std::vector<uint32_t> pixels = CheckerPixels();
    const std::vector<uint8_t> png = CheckerPng(), raw = CheckerRaw(), gif = CheckerGif();
    const Maker makers[] = {
        {"pixels", false, [&] { return GR_Texture_CreateFromData(4, 4, pixels.data(), pixels.size() * 4); }},
        {"pixels on demand", true, [&] { return GR_Texture_CreateFromData(4, 4, pixels.data(), pixels.size() * 4); },
         true},
        {"png", false, [&] { return GR_Texture_CreateFromData(4, 4, png.data(), png.size()); }},
        {"png on demand", true, [&] { return GR_Texture_CreateFromData(4, 4, png.data(), png.size()); }},
        {"page", false, [&] { return GR_Texture_LoadPage(png.data(), png.size(), 0); }},
        {"page on demand", true, [&] { return GR_Texture_LoadPage(png.data(), png.size(), 0); }},
        {"raw", false, [&] { return GR_Texture_CreateFromData(4, 4, raw.data(), raw.size()); }},
        {"raw on demand", true, [&] { return GR_Texture_CreateFromData(4, 4, raw.data(), raw.size()); }},
        {"gif page", false, [&] { return GR_Texture_LoadPage(gif.data(), gif.size(), 0); }},
        {"gif page on demand", true, [&] { return GR_Texture_LoadPage(gif.data(), gif.size(), 0); }},
    };
    // With interpolation on, neighbouring texels could blend at the edges and an exact comparison
    // would fail.
    Graphics_SetInterpolation(false);
    for (const Maker& m : makers) {
        SCOPED_TRACE(m.name);
        // The mode is read when a texture is made, so it has to be set before the maker runs.
        TextureM_SetCreateOnDemand(m.onDemand);
        const int32_t id = m.make();
        ASSERT_TRUE(GR_Texture_Exists(id));
        CTextureM* texture = GR_Texture_Get(id);
        ASSERT_NE(texture, nullptr);
        // A texture made at once is on the device already. On demand, an image file waits for its
        // first draw, but raw pixels are filled in straight away and so count as uploaded.
        EXPECT_EQ(texture->Uploaded(), !m.onDemand || m.filled);
        Clear(0xFF000000u);
        ASSERT_TRUE(GR_Texture_Draw(id, 5, 7));
        std::vector<uint32_t> got = Pixels();
        EXPECT_TRUE(texture->Uploaded());  // the first draw uploads one made on demand
        int bad = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                // A 4 x 4 texture drawn at (5, 7) covers x 5 to 8 and y 7 to 10. Every pixel
                // outside must still hold the clear colour, which also catches a draw that is too
                // large or shifted.
                bool inside = x >= 5 && x < 9 && y >= 7 && y < 11;
                uint32_t want = inside ? Checker(x - 5, y - 7) : 0xFF000000u;
                // The counter rises on each mismatch, but only the first four are reported, so a
                // wholly wrong picture does not flood the output.
                if (got[static_cast<size_t>(y * kSize + x)] != want && ++bad < 5)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << got[static_cast<size_t>(y * kSize + x)];
            }
        }
        // Evicted (on demand only) and drawn again: made again from what it kept.
        GR_Texture_Flush();
        // After the flush, on-demand textures are off the device, including the one filled from
        // pixels, while those made at once stay on it.
        EXPECT_EQ(texture->Uploaded(), !m.onDemand);
        Clear(0xFF000000u);
        GR_Texture_Draw(id, 5, 7);
        // Target pixel (6, 8) is texel (1, 1) of a texture drawn at (5, 7), so it must be paper.
        // One texel is enough to show that the picture came back.
        EXPECT_EQ(Pixels()[static_cast<size_t>(8 * kSize + 6)], Checker(1, 1));
        GR_Texture_Free(id);
    }
}

// On demand, a JPEG or GIF page learns its size from the header alone: one whose
// pixel data is cut off is made at its size, and its first upload fails cleanly.
TEST_F(TextureTest, OnDemandPagesTakeTheirSizeFromTheHeader) {
    // Patterned noise at quality 95 compresses poorly, so the file is long enough that losing its
    // last 200 bytes takes away pixel data and leaves the header whole.
    std::vector<uint8_t> noise(40 * 24 * 3);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 29 + (i >> 4));
    std::vector<uint8_t> jpeg = image_fixtures::EncodeJpeg(40, 24, 3, noise, 95);
    jpeg.resize(jpeg.size() - 200);
    std::vector<uint8_t> gif = CheckerGif();
    gif.resize(gif.size() - 6);  // into the raster
    TextureM_SetCreateOnDemand(true);
    struct Case {
        const char* name;
        // The data is held by reference, so the table sees the vectors already cut short above,
        // and they must outlive it.
        const std::vector<uint8_t>& data;
        int32_t width, height;
    } const cases[] = {{"jpeg", jpeg, 40, 24}, {"gif", gif, 4, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t id = GR_Texture_LoadPage(c.data.data(), c.data.size(), 0);
        CTextureM* texture = GR_Texture_Get(id);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(GR_Texture_Entry(id)->width, c.width);
        EXPECT_EQ(GR_Texture_Entry(id)->height, c.height);
        // The missing pixels come to light only here, at the upload. It returns false and the
        // texture stays off the device, although the entry was made with the right size.
        EXPECT_FALSE(TextureM_EnsureUploaded(texture));
        EXPECT_FALSE(texture->Uploaded());
        GR_Texture_Free(id);
    }
    // A damaged header makes nothing.
    const uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 'x', 'y'};
    // The bytes are a JPEG start marker and then a frame header whose length of 2 covers only the
    // length field, leaving no room for a size. With no size to be had, the id returned leads to
    // no texture.
    EXPECT_EQ(GR_Texture_Get(GR_Texture_LoadPage(junk, sizeof junk, 0)), nullptr);
}

TEST_F(TextureTest, AFilledTextureIsUpdatedOnTheDevice) {
    int32_t id = GR_Texture_Create(4, 4, false);
    CTextureM* texture = GR_Texture_Get(id);
    ASSERT_NE(texture, nullptr);
    std::vector<uint32_t> pixels = CheckerPixels();
    // Filling gives the texture both a memory copy and its device contents, so the later change to
    // one pixel can be sent on its own.
    ASSERT_TRUE(TextureM_Fill(texture, 0, 4, 4, pixels.data()));
    // One pixel changed in the memory copy, then its region sent.
    reinterpret_cast<uint32_t*>(texture->system)[1 * 4 + 2] = 0xFF0000FFu;
    // The rectangle is x 2, y 1, one pixel wide and high, matching index 1 * 4 + 2 in the memory
    // copy, whose rows are 4 texels long here.
    EXPECT_TRUE(TextureM_UpdateRegion(texture, 2, 1, 1, 1));
    EXPECT_TRUE(TextureM_UpdateRegion(texture, 10, 10, 4, 4));  // nothing left after clipping
    Graphics_SetInterpolation(false);
    Clear(0xFF000000u);
    GR_Texture_Draw(id, 0, 0);
    std::vector<uint32_t> got = Pixels();
    // Pixel (2, 1) shows the new blue, and its left neighbour (1, 1), outside the region sent,
    // still has its checker colour.
    EXPECT_EQ(got[1 * kSize + 2], 0xFF0000FFu);
    EXPECT_EQ(got[1 * kSize + 1], Checker(1, 1));
}

TEST_F(TextureTest, DrawingFromATextureJustDrawnIntoCopiesNothing) {
    GpuCallLog log;
    CTextureM* target = TextureM_Create(8, 8, true, TEXTURE_FORMAT_A8R8G8B8);
    ASSERT_NE(target, nullptr);
    // Puts an existing render target into the list under an id, so that the ordinary draw call can
    // take it as a source.
    int32_t id = GR_Texture_CreateFromNode(target, 8, 8);
    ASSERT_TRUE(TextureM_PushRenderTargets());
    ASSERT_TRUE(TextureM_SetRenderTarget(0, target));
    EXPECT_EQ(TextureM_BoundTarget(0), target);
    // The viewport and view are fitted to the 8 x 8 target, and are set back to the fixture's size
    // after the pop below.
    Graphics_SetViewport(0, 0, 8, 8);
    Graphics_SetViewArea(0, 0, 8, 8, 0);
    Graphics_ClearScreen(0xFF00FF00u, 1.0f, 0, 7);  // opaque green
    ASSERT_TRUE(TextureM_PopRenderTargets());
    Graphics_SetViewport(0, 0, kSize, kSize);
    Graphics_SetViewArea(0, 0, kSize, kSize, 0);
    // Logging starts only after the target has been filled and unbound, so the lines counted come
    // from drawing with it, not from preparing it. The log is detached again before it goes out of
    // scope.
    device_->SetCallLog(&log);
    Clear(0xFF000000u);
    GR_Texture_Draw(id, 0, 0);
    GR_Texture_Draw(id, 8, 8);
    std::vector<uint32_t> got = Pixels();
    device_->SetCallLog(nullptr);
    int copies = 0;
    // Searching backwards from position 0 can match only at the start of the line, so this counts
    // calls to StretchRect and not lines that merely mention it.
    for (const std::string& line : log.Lines()) copies += line.rfind("StretchRect", 0) == 0 ? 1 : 0;
    EXPECT_EQ(copies, 0);  // the target was its texture's level 0
    EXPECT_EQ(got[3 * kSize + 3] & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(got[12 * kSize + 12] & 0xFFFFFF, 0x00FF00u);
    // Pixel (12, 3) lies right of the first square and above the second, so it keeps the black
    // clear colour.
    EXPECT_EQ(got[3 * kSize + 12], 0xFF000000u);
}

// A target drawn into itself one pixel to the right: every pixel the draw covers
// takes its left neighbour's colour from before the draw, never one the draw wrote.
TEST_F(TextureTest, ATargetDrawnIntoItselfReadsItsPixelsFromBeforeTheDraw) {
    const std::vector<uint32_t> checker = CheckerPixels();
    const int32_t ink = GR_Texture_CreateFromData(4, 4, checker.data(), checker.size() * 4);
    CTextureM* target = TextureM_Create(8, 8, true, TEXTURE_FORMAT_A8R8G8B8);
    ASSERT_NE(target, nullptr);
    // The list id and the bound target are the same texture, which is what makes the second draw
    // below read from the surface it writes to.
    const int32_t self = GR_Texture_CreateFromNode(target, 8, 8);
    Graphics_SetInterpolation(false);
    ASSERT_TRUE(TextureM_PushRenderTargets());
    ASSERT_TRUE(TextureM_SetRenderTarget(0, target));
    Graphics_SetViewport(0, 0, 8, 8);
    Graphics_SetViewArea(0, 0, 8, 8, 0);
    Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
    ASSERT_TRUE(GR_Texture_Draw(ink, 0, 0));
    ASSERT_TRUE(GR_Texture_Draw(self, 1, 0));
    ASSERT_TRUE(TextureM_PopRenderTargets());
    Graphics_SetViewport(0, 0, kSize, kSize);
    Graphics_SetViewArea(0, 0, kSize, kSize, 0);
    Clear(0xFF000000u);
    // The result is drawn onto the fixture's target so that it can be read back from there.
    ASSERT_TRUE(GR_Texture_Draw(self, 0, 0));
    const std::vector<uint32_t> got = Pixels();
    auto before = [](int x, int y) { return x < 4 && y < 4 ? Checker(x, y) : 0xFF000000u; };
    int bad = 0;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Column 0 is not covered by the shifted draw and keeps its own colour. Pixel (1, 0)
            // was ink and must become paper, taken from (0, 0), and (4, 0) becomes ink from (3,
            // 0). If the draw read its own output, the colour of column 0 would smear along the
            // row.
            const uint32_t want = x == 0 ? before(x, y) : before(x - 1, y);
            if (got[static_cast<size_t>(y * kSize + x)] != want && ++bad < 5)
                ADD_FAILURE() << x << "," << y << ": " << std::hex << got[static_cast<size_t>(y * kSize + x)];
        }
    }
}

TEST_F(TextureTest, TheRenderTargetStackHoldsEightLevels) {
    for (int i = 0; i < kTextureTargetStackDepth; ++i) ASSERT_TRUE(TextureM_PushRenderTargets()) << i;
    // A push onto a full stack is refused and leaves the depth as it was, so the eight pops that
    // follow still match the eight pushes.
    EXPECT_FALSE(TextureM_PushRenderTargets());
    EXPECT_EQ(TextureM_RenderTargetDepth(), kTextureTargetStackDepth);
    for (int i = 0; i < kTextureTargetStackDepth; ++i) ASSERT_TRUE(TextureM_PopRenderTargets()) << i;
    EXPECT_FALSE(TextureM_PopRenderTargets());
    // The fixture's target is back.
    GpuSurface* current = nullptr;
    // The surface is handed out with a reference the caller must give back, hence the Release
    // below.
    device_->GetRenderTarget(0, &current);
    EXPECT_EQ(current, target_);
    if (current != nullptr) current->Release();
}

}  // namespace texture_test

namespace texture_test {

// An 8 x 8 page of four one-colour 4 x 4 quadrants, each colour exact in 5-6-5 bits,
// so DXT5 blocks hold them without loss.
constexpr uint32_t kQuadrants[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
// Picks by column and row of quadrants: (5, 2) gives index 1, green, and (2, 5) gives index 2,
// blue. Both coordinates must be 0 to 7, or the index leaves the table.
uint32_t Quadrant(int x, int y) { return kQuadrants[(y / 4) * 2 + x / 4]; }

std::vector<uint8_t> QuadrantPng() {
    std::vector<uint8_t> rows;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const uint32_t c = Quadrant(x, y);
            rows.insert(rows.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                     static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 24)});
        }
    }
    return image_fixtures::EncodePng({8, 8, PNG_COLOR_TYPE_RGB_ALPHA, 8, rows, {}, {}, PNG_INTERLACE_NONE});
}

TEST_F(TextureTest, CompressedPagesAreDxt5OnTheDeviceAndDrawTheirPixels) {
    ASSERT_TRUE(Graphics_Device()->Caps().textureDxt5) << "Mesa offers S3TC";
    const std::vector<uint8_t> png = QuadrantPng();
    // Compression is a global setting that applies to pages made from now on. The fixture does not
    // reset it, so the test turns it off at its end.
    TextureM_SetCompressTextures(true);
    Graphics_SetInterpolation(false);
    for (bool onDemand : {false, true}) {
        SCOPED_TRACE(onDemand ? "on demand" : "made now");
        TextureM_SetCreateOnDemand(onDemand);
        const int32_t id = GR_Texture_LoadPage(png.data(), png.size(), 0);
        CTextureM* texture = GR_Texture_Get(id);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format, TEXTURE_FORMAT_DXT5);
        Clear(0xFF000000u);
        ASSERT_TRUE(GR_Texture_Draw(id, 4, 4));
        const std::vector<uint32_t> got = Pixels();
        // The device texture is looked at only after a draw, because in the on-demand pass it does
        // not exist before then. The format in the entry's texture is already DXT5 when the page
        // is loaded.
        ASSERT_NE(texture->texture, nullptr);
        EXPECT_EQ(texture->texture->Format(), GpuFormat::DXT5);
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const bool inside = x >= 4 && x < 12 && y >= 4 && y < 12;
                // The comparison is exact although the texture is compressed: the quadrant edges
                // fall on the 4 x 4 block edges, so each block holds a single colour.
                EXPECT_EQ(got[static_cast<size_t>(y * kSize + x)], inside ? Quadrant(x - 4, y - 4) : 0xFF000000u)
                    << x << "," << y;
            }
        }
        GR_Texture_Free(id);
    }
    TextureM_SetCompressTextures(false);
}

// A device without DXT5 (the recording device) keeps pages 32-bit and says so once.
TEST(CompressTexturesTest, WithoutDxt5PagesStay32BitWithOneLogLine) {
    // This test builds its own headless window and recording device instead of using the fixture.
    // Both backends have to be chosen before the window and the device are created.
    PlatformWindow_SetBackend(WindowBackend::Headless);
    Gpu_SetBackend(GpuBackend::Recording);
    LogCapture log;
    Window_Create(64, 64, 0);
    ASSERT_TRUE(GR_D3D_Init(64, 64, 0));
    const std::vector<uint8_t> png = QuadrantPng();
    TextureM_SetCompressTextures(true);
    const int32_t first = GR_Texture_LoadPage(png.data(), png.size(), 0);
    // A second page is loaded to show that the notice is not repeated for each page.
    const int32_t second = GR_Texture_LoadPage(png.data(), png.size(), 0);
    for (int32_t id : {first, second}) {
        ASSERT_NE(GR_Texture_Get(id), nullptr);
        EXPECT_EQ(GR_Texture_Get(id)->format, TEXTURE_FORMAT_A8R8G8B8);
    }
    const std::string text = log.Text();
    const std::string line = "Texture compression: the device has no DXT5 textures, pages stay 32-bit\n";
    const size_t at = text.find(line);
    EXPECT_NE(at, std::string::npos) << text;
    // The search resumes one character past the first match, so a second copy of the line anywhere
    // later in the log would be found.
    EXPECT_EQ(text.find(line, at + 1), std::string::npos);
    TextureM_SetCompressTextures(false);
    Graphics_Shutdown();
    Window_Destroy();
    // The backend choice is global, so the ones the other tests draw with are put back once this
    // device and window are gone.
    PlatformWindow_SetBackend(WindowBackend::Sdl);
    Gpu_SetBackend(GpuBackend::OpenGL);
}

}  // namespace texture_test
