// The interchange bitmap, the loader and the 32-bit working bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/memory_manager.h"
#include "render/image/bitmap.h"

namespace bitmap_test {

// Rows carry no padding to four bytes: 13 pixels of 24 bits take 39 bytes, not 40. Bit counts
// without a format of their own, here 0 and 12, count as 32-bit and give format 7.
TEST(Bitmap, FormatCodesAndPitches) {
    struct Case {
        int32_t bits, format, pitchOf13;
    } const cases[] = {{1, 1, 1},   {4, 2, 6},   {8, 3, 13}, {15, 4, 26}, {16, 5, 26},
                       {24, 6, 39}, {32, 7, 52}, {0, 7, 52}, {12, 7, 52}};
    for (const Case& c : cases) {
        EXPECT_EQ(BitsPerPixelToFormat(c.bits), c.format) << c.bits;
        EXPECT_EQ(Bitmap_PitchForFormat(c.format, 13), c.pitchOf13) << c.bits;
    }
    // Format codes 0 and 9 name no layout, so they take the 32-bit pitch: 13 x 4 = 52.
    EXPECT_EQ(Bitmap_PitchForFormat(0, 13), 52);
    EXPECT_EQ(Bitmap_PitchForFormat(9, 13), 52);
}

// Follows one 5 x 3 bitmap of 24 bits through its life. A new bitmap starts as 32-bit with no
// block. The block exists once Lock has returned, and Free drops it while the width stays set.
TEST(Bitmap, NewLockAssignFree) {
    std::unique_ptr<TBitmap> t(TBitmap_New());
    EXPECT_EQ(t->GetPixelFormat(), 7);
    EXPECT_EQ(t->GetWidth(), 0);
    EXPECT_EQ(t->GetExtra(), 0u);
    EXPECT_EQ(t->Block(), nullptr);
    t->SetPixelFormat(6);
    t->SetWidth(5);
    t->SetHeight(3);
    EXPECT_EQ(t->Pitch(), 15);
    uint8_t* row2 = nullptr;
    int32_t pitch = 0;
    // Lock returns the first row and hands back the requested row through its second argument. Row
    // 2 therefore starts 2 x 15 = 30 bytes further on.
    uint8_t* first = t->Lock(2, &row2, &pitch);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pitch, 15);
    EXPECT_EQ(row2, first + 30);
    // The block is a 52-byte header followed directly by 3 rows of 15 bytes.
    EXPECT_EQ(t->BlockSize(), 52u + 45u);
    uint32_t offset = 0;
    // The header holds the distance from the start of the block to the pixels at byte 8. It is
    // copied out because the block is a plain byte array.
    std::memcpy(&offset, t->Block() + 8, 4);
    EXPECT_EQ(offset, 52u);
    for (int i = 0; i < 45; ++i) EXPECT_EQ(first[i], 0);
    // Marks one byte so that the copy below can show that Assign carries the pixels over, not just
    // the size and format.
    first[7] = 0x77;
    t->Unlock(first);

    TBitmap copy;
    copy.Assign(t.get());
    EXPECT_EQ(copy.GetWidth(), 5);
    EXPECT_EQ(copy.GetPixelFormat(), 6);
    // Both output arguments of Lock may be null when the caller needs just the first row.
    EXPECT_EQ(copy.Lock(0, nullptr, nullptr)[7], 0x77);
    t->Free();
    EXPECT_EQ(t->Block(), nullptr);
    EXPECT_EQ(t->GetWidth(), 5);
}

// The loader holds a single image, so an index other than 0, below or above, gives null. The
// caller owns the loader and the image it gets, hence the unique_ptr around each.
TEST(Bitmap, LoaderHandsOutOneImage) {
    // The first five pixels have alpha 0 and the last has alpha 255, so forms that keep alpha and
    // forms that force it give different results.
    const uint32_t px[6] = {1, 2, 3, 4, 5, 0xFF00FF00u};
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_Create(px, 3, 2));
    ASSERT_NE(loader, nullptr);
    EXPECT_FALSE(loader->IsMultiImage());
    EXPECT_EQ(loader->GetImageCount(), 1);
    EXPECT_EQ(loader->GetImage(1), nullptr);
    EXPECT_EQ(loader->GetImage(-1), nullptr);
    std::unique_ptr<IBitmap> image(loader->GetImage(0));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 3);
    EXPECT_EQ(image->GetHeight(), 2);
    EXPECT_EQ(image->GetPixelFormat(), 7);
    int32_t pitch = 0;
    const uint8_t* rows = image->Lock(0, nullptr, &pitch);
    // At 3 x 4 = 12 bytes a row there are no gaps between rows, which lets one memcmp cover the
    // whole image.
    EXPECT_EQ(pitch, 12);
    EXPECT_EQ(std::memcmp(rows, px, sizeof px), 0);

    std::unique_ptr<CBitmap32> keep(CBitmap32::FromBitmap(image.get(), false, false));
    ASSERT_TRUE(keep->IsValid());
    EXPECT_EQ(keep->GetPixels()[0], 1u);  // alpha 0 kept
    // This form makes each pixel opaque: 0x00000001 becomes 0xFF000001, and the last pixel, opaque
    // already, stays as it was.
    std::unique_ptr<CBitmap32> opaque(CBitmap32::FromBitmapTransparent(image.get(), false, false));
    EXPECT_EQ(opaque->GetPixels()[0], 0xFF000001u);
    EXPECT_EQ(opaque->GetPixels()[5], 0xFF00FF00u);
    // A true fourth argument selects the alpha-keeping form, so the pixel stays 1. The temporary
    // unique_ptr lives until the end of the statement, after the pixel has been compared.
    EXPECT_EQ(std::unique_ptr<CBitmap32>(CBitmap32::FromBitmapFlag(image.get(), false, false, true))->GetPixels()[0],
              1u);
}

TEST(Bitmap, AttachRefusesBlocksThatDoNotHoldTheirRows) {
    // Leaves 8 bytes for pixels after the 52-byte header, while the header will claim 100 x 100.
    // Even at 1 bit a pixel that needs 1250 bytes, so Attach has to turn the block down.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(52 + 8));
    const uint32_t offset = 52;
    const int32_t w = 100, h = 100;
    // Header fields by byte position: pixel offset at 8, width at 16, height at 20.
    std::memcpy(block + 8, &offset, 4);
    std::memcpy(block + 16, &w, 4);
    std::memcpy(block + 20, &h, 4);
    TBitmap t;
    t.Attach(block, 60);
    EXPECT_EQ(t.Block(), nullptr);
}

// A bottom-up Windows bitmap file, 8 bits a pixel with a palette, 3 x 2.
std::vector<uint8_t> Bmp8() {
    // 14 bytes of file header and 40 of info header make 54. Then come 4 palette entries of 4
    // bytes and 2 rows of 3 pixels, each padded to 4 bytes, 78 bytes in all.
    std::vector<uint8_t> f(54 + 4 * 4 + 2 * 4, 0);
    // Writes in the machine's own byte order, which matches the file format on a little-endian
    // machine.
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, uint32_t(f.size()));
    // Pixel data starts at byte 70, right after the palette. This must agree with where the rows
    // are copied below.
    put32(10, 54 + 16);
    put32(14, 40);
    put32(18, 3);
    // A positive height means that the rows are stored bottom row first.
    put32(22, 2);
    f[26] = 1;
    f[28] = 8;
    // Entries are stored blue, green, red, unused: entry 0 (10, 20, 30) reads as 0xFF1E140A.
    const uint8_t palette[16] = {10, 20, 30, 0, 40, 50, 60, 0, 70, 80, 90, 0, 1, 2, 3, 0};
    std::memcpy(&f[54], palette, 16);
    const uint8_t rows[8] = {0, 1, 2, 0, /* top row */ 3, 2, 200, 0};  // bottom row first
    std::memcpy(&f[70], rows, 8);
    return f;
}

TEST(Bitmap, ReadsEightBitFileTopDownAsThirtyTwoBit) {
    std::vector<uint8_t> f = Bmp8();
    BitmapStream s{f.data(), f.size(), 0};
    TBitmap t;
    t.LoadFromStream(&s);
    ASSERT_NE(t.Block(), nullptr);
    EXPECT_EQ(t.GetPixelFormat(), 7);
    EXPECT_EQ(t.Pitch(), 12);
    const auto* px = reinterpret_cast<const uint32_t*>(t.Lock(0, nullptr, nullptr));
    // The file's second row, indices 3, 2 and 200, must come out first, because the loaded bitmap
    // is top-down.
    const std::vector<uint32_t> got(px, px + 6);
    // Index 200 lies outside the palette: opaque black.
    EXPECT_EQ(got,
              (std::vector<uint32_t>{0xFF030201u, 0xFF5A5046u, 0xFF000000u, 0xFF1E140Au, 0xFF3C3228u, 0xFF5A5046u}));
    // Truncated files leave no block.
    for (size_t n = 0; n < f.size(); ++n) {
        // The stream claims just the first n bytes. Even n = 77, which lacks nothing but the last
        // padding byte, must leave no block.
        BitmapStream cut{f.data(), n, 0};
        TBitmap u;
        u.LoadFromStream(&cut);
        EXPECT_EQ(u.Block(), nullptr) << n;
    }
}

TEST(Bitmap32, CreateAndBounds) {
    // A width or height of 0 or less becomes 1. The colour has red in its low byte while pixels
    // hold red above green and blue, so 0x0000FF turns into 0xFFFF0000.
    std::unique_ptr<CBitmap32> one(CBitmap32::Create(0, -5, 0x0000FF));
    ASSERT_TRUE(one->IsValid());
    EXPECT_EQ(one->GetWidth(), 1);
    EXPECT_EQ(one->GetHeight(), 1);
    EXPECT_EQ(one->GetPixels()[0], 0xFFFF0000u);

    std::unique_ptr<CBitmap32> clear(CBitmap32::Create(10, 8, 0));
    // Create fills with opaque pixels, so the alpha is stripped here to get an empty image.
    for (int i = 0; i < 80; ++i) clear->GetPixels()[i] &= 0xFFFFFFu;
    std::unique_ptr<BitmapRect> r(clear->GetBounds());
    // With no visible pixel the rectangle comes back inverted: left and top at the last column and
    // row, right and bottom at 0. Callers can recognise an empty image by left being greater than
    // right.
    EXPECT_EQ(r->left, 9);
    EXPECT_EQ(r->top, 7);
    EXPECT_EQ(r->right, 0);
    EXPECT_EQ(r->bottom, 0);
    // An alpha of 1 already counts as visible. The pixels at (2, 3) and (6, 5) give exactly those
    // corners, so right and bottom are inclusive.
    clear->GetPixels()[3 * 10 + 2] = 0x01000000u;
    clear->GetPixels()[5 * 10 + 6] = 0x01000000u;
    r.reset(clear->GetBounds());
    EXPECT_EQ(r->left, 2);
    EXPECT_EQ(r->top, 3);
    EXPECT_EQ(r->right, 6);
    EXPECT_EQ(r->bottom, 5);
    // A default-constructed bitmap is invalid. GetBounds still returns a rectangle for it, whereas
    // ToTBitmap returns null.
    CBitmap32 invalid;
    r.reset(invalid.GetBounds());
    EXPECT_EQ(r->left + r->top + r->right + r->bottom, 0);
    EXPECT_EQ(invalid.ToTBitmap(), nullptr);
}

TEST(Bitmap32, RemoveBackgroundAndSmooth) {
    // 3 x 3: white background (bottom-left is white) with one red pixel in the middle.
    std::unique_ptr<CBitmap32> b(CBitmap32::Create(3, 3, 0xFFFFFF));
    // The pointer is used again after RemoveBackground, so the test relies on the pixels being
    // changed in place.
    uint32_t* p = b->GetPixels();
    p[4] = 0xFFFF0000u;
    p[0] = 0x80FFFFFFu;  // a half-transparent white is keyed too
    b->RemoveBackground();
    for (int i = 0; i < 9; ++i) {
        if (i == 4) continue;
        EXPECT_EQ(p[i] >> 24, 0u) << i;
    }
    // Edge neighbours of the red pixel take its colour; corners have no opaque neighbour.
    EXPECT_EQ(p[1], 0x00FF0000u);
    EXPECT_EQ(p[3], 0x00FF0000u);
    EXPECT_EQ(p[5], 0x00FF0000u);
    EXPECT_EQ(p[7], 0x00FF0000u);
    // Pixels 1 and 3 have taken on red but stay transparent, so they pass no colour to the corner
    // and it keeps its white.
    EXPECT_EQ(p[0], 0x00FFFFFFu);

    // Smoothing: one transparent neighbour -> 223, two -> 191.
    std::unique_ptr<CBitmap32> s(CBitmap32::Create(3, 1, 0));
    s->GetPixels()[0] = 0x00000000u;
    // Each transparent neighbour costs 32 of alpha: 255 - 32 = 223 and 255 - 64 = 191.
    s->SmoothEdges();
    EXPECT_EQ(s->GetPixels()[1] >> 24, 223u);
    // Its neighbour has been lowered to 223 but is not transparent, and the image border does not
    // count as a neighbour, so this pixel stays opaque.
    EXPECT_EQ(s->GetPixels()[2] >> 24, 255u);
    std::unique_ptr<CBitmap32> s2(CBitmap32::Create(3, 1, 0));
    s2->GetPixels()[0] = 0;
    s2->GetPixels()[2] = 0;
    s2->SmoothEdges();
    EXPECT_EQ(s2->GetPixels()[1] >> 24, 191u);
}

TEST(Bitmap32, ResizeStripAlphaAndToTBitmap) {
    std::unique_ptr<CBitmap32> b(CBitmap32::Create(4, 4, 0));
    // Each pixel stores its own index, so a result shows which source pixel it came from.
    for (uint32_t i = 0; i < 16; ++i) b->GetPixels()[i] = 0xFF000000u | i;
    // Cuts 2 x 2 pixels starting at column 1, row 2: the first is 2 x 4 + 1 = 9, the last 3 x 4 +
    // 2 = 14.
    std::unique_ptr<CBitmap32> frame(CBitmap32::FromStripFrame(*b, 1, 2, 2, 2));
    ASSERT_TRUE(frame->IsValid());
    EXPECT_EQ(frame->GetPixels()[0] & 0xFF, 9u);
    EXPECT_EQ(frame->GetPixels()[3] & 0xFF, 14u);
    // Columns 3 and 4 would be needed but the source ends at column 3. A frame that is partly
    // outside gives an invalid bitmap instead of a clipped one.
    EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::FromStripFrame(*b, 3, 0, 2, 1))->IsValid());
    EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::FromStripFrame(*b, -1, 0, 2, 1))->IsValid());

    std::unique_ptr<CBitmap32> grey(CBitmap32::Create(2, 2, 0x303030));
    std::unique_ptr<CBitmap32> copy(CBitmap32::CopyConstruct(*b));
    // The grey level of the other bitmap, 0x30, becomes the alpha. Pixels it does not cover keep
    // theirs.
    copy->SetAlphaFromBitmap(grey.get());
    EXPECT_EQ(copy->GetPixels()[0], 0x30000000u);
    EXPECT_EQ(copy->GetPixels()[2], 0xFF000002u);  // outside the other's columns

    // Halving takes every second pixel of every second row, giving indices 0, 2, 8 and 10, with no
    // blending.
    b->Resize(2, 2);
    const std::vector<uint32_t> got(b->GetPixels(), b->GetPixels() + 4);
    EXPECT_EQ(got, (std::vector<uint32_t>{0xFF000000u, 0xFF000002u, 0xFF000008u, 0xFF00000Au}));

    std::unique_ptr<CBitmap32> c(CBitmap32::Create(2, 1, 0));
    // Four different bytes, so each position in the output identifies its channel.
    c->GetPixels()[0] = 0x11223344u;
    std::unique_ptr<TBitmap> t(c->ToTBitmap());
    ASSERT_NE(t, nullptr);
    const uint8_t* bytes = t->Lock(0, nullptr, nullptr);
    EXPECT_EQ(bytes[0], 0x22);  // red, green, blue, alpha
    EXPECT_EQ(bytes[1], 0x33);
    EXPECT_EQ(bytes[2], 0x44);
    EXPECT_EQ(bytes[3], 0x11);
}

TEST(Bitmap32, Gradients) {
    // Kind 0 at width 4: t = 0, 0.25, 0.5, 0.75 from black to red (script colour 0x0000FF... here 200).
    std::unique_ptr<CBitmap32> g(CBitmap32::CreateGradient(4, 2, 0x000000, 0x0000C8, 0));
    ASSERT_TRUE(g->IsValid());
    // t is x / width, so the last column reaches 0.75 x 200 = 150 and never the full second
    // colour.
    const uint32_t reds[4] = {0, 50, 100, 150};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(g->GetPixels()[y * 4 + x], 0xFF000000u | reds[x] << 16) << x;
    EXPECT_EQ(Colour_Lerp(0x000000, 0x0000FF, 0.5), 0x000080u);  // 127.5 rounds up
    std::unique_ptr<CBitmap32> v(CBitmap32::CreateGradient(1, 4, 0xFF0000, 0x000000, 1));
    EXPECT_EQ(v->GetPixels()[1], 0xFF0000BFu);  // blue 255 x 0.75 = 191.25
    // Kind 9 is no known pattern: the result is valid but black, even though both colours are
    // white.
    std::unique_ptr<CBitmap32> none(CBitmap32::CreateGradient(3, 3, 0xFFFFFF, 0xFFFFFF, 9));
    EXPECT_EQ(none->GetPixels()[4], 0xFF000000u);
    // The ellipse: corners keep colour 1, the centre takes the innermost ring.
    std::unique_ptr<CBitmap32> e(CBitmap32::CreateGradient(9, 9, 0x000000, 0x0000FF, 3));
    EXPECT_EQ(e->GetPixels()[0], 0xFF000000u);
    EXPECT_GT((e->GetPixels()[4 * 9 + 4] >> 16) & 0xFF, 150u);
}

// Every straight-line pattern against its t, computed here: a 6 x 4 gradient from
// black to red (g = 2, W / 2 = 3, H / 2 = 2), red = round (255 t).
TEST(Bitmap32, GradientKindsFollowTheirT) {
    const int W = 6, H = 4;
    using TOf = double (*)(int x, int y);
    struct Case {
        int kind;
        TOf t;
    } const cases[] = {
        {0, [](int x, int) { return x / 6.0; }},
        {1, [](int, int y) { return y / 4.0; }},
        {2,
         [](int x, int y) {
             // The distance to the nearest edge, divided by g = 2. At (2, 1) it is 1, so t = 0.5
             // and red = 128.
             return std::min({x, 5 - x, y, 3 - y}) / 2.0;
         }},
        {4, [](int x, int) { return std::min(x, 5 - x) / 3.0; }},
        {5, [](int, int y) { return std::min(y, 3 - y) / 2.0; }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CBitmap32> g(CBitmap32::CreateGradient(W, H, 0x000000, 0x0000FF, c.kind));
        ASSERT_TRUE(g->IsValid()) << c.kind;
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // Halves round up, as in Colour_Lerp: kind 0 at x = 1 gives 255 / 6 = 42.5, hence
                // 43. Rounding halves to even would give 42.
                const auto red = static_cast<uint32_t>(std::floor(255.0 * c.t(x, y) + 0.5));
                EXPECT_EQ(g->GetPixels()[y * W + x], 0xFF000000u | red << 16) << c.kind << " " << x << "," << y;
            }
        }
    }
    // Sizes of 0 or less paint one pixel.
    std::unique_ptr<CBitmap32> one(CBitmap32::CreateGradient(0, -3, 0x00FF00, 0x0000FF, 0));
    ASSERT_TRUE(one->IsValid());
    EXPECT_EQ(one->GetWidth() * one->GetHeight(), 1);
    // At x = 0, t is 0, so the single pixel takes the first colour, green, in full.
    EXPECT_EQ(one->GetPixels()[0], 0xFF00FF00u);
}

// The sources each construction reads: 24- and 32-bit for the keyed and transparent
// forms (the fourth byte dropped), 32-bit only for the alpha-keeping form; every
// other format gives an invalid bitmap.
TEST(Bitmap32, ConstructionsReadTheirSourceFormats) {
    auto source = [](int32_t format) {
        auto* t = new TBitmap();
        t->SetPixelFormat(format);
        t->SetWidth(2);
        t->SetHeight(1);
        uint8_t* row = t->Lock(0, nullptr, nullptr);
        // Formats 3 and 5 get one byte a pixel. That fills half a 16-bit row, which is enough
        // because both are expected to be rejected.
        const int bytes = format == 6 ? 3 : format == 7 ? 4 : 1;
        // Bytes run 0x10, 0x20, 0x30, 0x40 and so on. Read as blue, green, red, alpha, the first
        // 32-bit pixel is 0x40302010.
        for (int i = 0; i < 2 * bytes; ++i) row[i] = static_cast<uint8_t>(0x10 * (i + 1));
        t->Unlock(row);
        return std::unique_ptr<TBitmap>(t);
    };
    struct Case {
        int32_t format;
        bool keyValid, keepValid;
        uint32_t keyFirst, keepFirst;  // pixel 0 of the keyed and of the alpha-keeping form
    } const cases[] = {
        {6, true, false, 0xFF302010u, 0},
        {7, true, true, 0xFF302010u, 0x40302010u},
        {3, false, false, 0, 0},
        {5, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TBitmap> t = source(c.format);
        std::unique_ptr<CBitmap32> key(CBitmap32::FromBitmapWithKey(t.get(), false, false));
        std::unique_ptr<CBitmap32> transparent(CBitmap32::FromBitmapTransparent(t.get(), false, false));
        std::unique_ptr<CBitmap32> keep(CBitmap32::FromBitmap(t.get(), false, false));
        EXPECT_EQ(key->IsValid(), c.keyValid) << c.format;
        EXPECT_EQ(transparent->IsValid(), c.keyValid) << c.format;
        EXPECT_EQ(keep->IsValid(), c.keepValid) << c.format;
        if (c.keyValid) {
            EXPECT_EQ(key->GetPixels()[0], c.keyFirst) << c.format;
            EXPECT_EQ(transparent->GetPixels()[0], c.keyFirst) << c.format;
        }
        if (c.keepValid) {
            EXPECT_EQ(keep->GetPixels()[0], c.keepFirst) << c.format;
        }
        EXPECT_EQ(std::unique_ptr<TBitmap>(key->ToTBitmap()) == nullptr, !c.keyValid) << c.format;
    }
    // With the key: the bottom-left colour goes transparent, smoothing lowers its neighbours.
    std::unique_ptr<TBitmap> t(TBitmap_New());
    t->SetPixelFormat(6);
    t->SetWidth(3);
    t->SetHeight(1);
    uint8_t* row = t->Lock(0, nullptr, nullptr);
    // In a single row the bottom-left pixel is the first one, so (1, 2, 3) is the key colour and
    // the two 9, 9, 9 pixels remain.
    const uint8_t bgr[9] = {1, 2, 3, 9, 9, 9, 9, 9, 9};
    std::memcpy(row, bgr, 9);
    t->Unlock(row);
    // The two flags ask for background removal and edge smoothing. Removal has to come first: the
    // 223 below depends on pixel 0 being transparent already.
    std::unique_ptr<CBitmap32> keyed(CBitmap32::FromBitmapWithKey(t.get(), true, true));
    ASSERT_TRUE(keyed->IsValid());
    EXPECT_EQ(keyed->GetPixels()[0], 0x00090909u);  // keyed out, colour of its opaque neighbour
    EXPECT_EQ(keyed->GetPixels()[1] >> 24, 223u);
    EXPECT_EQ(keyed->GetPixels()[2] >> 24, 255u);
}

}  // namespace bitmap_test
