// The image decoders and the PNG writer against images made in the test with the
// codec libraries, with expected pixels computed here; damaged data answers null.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "render/image/image_decode.h"
#include "render/image/png_write.h"
#include "support/log_capture.h"
#include "support/regression_inputs.h"
#include "support/render/image_fixtures.h"

namespace fs = std::filesystem;

namespace image_decode_test {

using namespace image_fixtures;

// Packs four channels into one word, alpha on top and blue at the bottom, the layout the decoders'
// pixels are compared in. Nothing is masked, so each argument must stay within 0 to 255 or it
// spills into its neighbour. Argb(255, 1, 1, 1) gives 0xFF010101.
uint32_t Argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }

// Decodes through the shared decoder state and hands back a copy of the pixels. The copy is taken
// before PNG_FreeImage, which ends the life of the block that px points at. A refused image gives
// an empty vector, so callers can tell failure by the size.
std::vector<uint32_t> DecodePng(const std::vector<uint8_t>& data, int32_t* w, int32_t* h) {
    uint8_t* px = PNG_DecodeImage(data.data(), data.size(), w, h, false);
    std::vector<uint32_t> out;
    if (px != nullptr) {
        const auto* words = reinterpret_cast<const uint32_t*>(px);
        out.assign(words, words + size_t(*w) * size_t(*h));
    }
    // Released on the failing path too. A state left behind would answer the next decode with the
    // old image, as StateAnswersUntilReleased shows.
    PNG_FreeImage();
    return out;
}

// One image to encode and the words it must decode to. The name goes into each failure message,
// since all kinds run through one loop.
struct PngCase {
    const char* name;
    PngDesc desc;
    std::vector<uint32_t> expected;
};

// Builds each description and its expected words side by side from the same numbers, so the
// expectation never passes through a codec. Rows are packed with no padding between them, in the
// byte order a PNG stores.
std::vector<PngCase> PngCases() {
    std::vector<PngCase> cases;
    // 3 x 2 images with every pixel different.
    {
        PngDesc s{3, 2, PNG_COLOR_TYPE_GRAY, 8, {0, 50, 100, 150, 200, 255}, {}, {}, PNG_INTERLACE_NONE};
        std::vector<uint32_t> e;
        // Grey is spread over the three colour channels with full alpha, so 50 becomes 0xFF323232.
        for (uint8_t g : s.rows) e.push_back(Argb(255, g, g, g));
        cases.push_back({"grey8", s, e});
    }
    {
        PngDesc s{3, 2, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, PNG_INTERLACE_NONE};
        std::vector<uint32_t> e;
        for (int i = 0; i < 6; ++i) {
            // The three channels run over separate ranges (10 to 15, 100 to 115, 250 down to 215),
            // so a swapped channel order cannot match by chance.
            const uint8_t r = uint8_t(10 + i), g = uint8_t(100 + i * 3), b = uint8_t(250 - i * 7);
            s.rows.insert(s.rows.end(), {r, g, b});
            e.push_back(Argb(255, r, g, b));
        }
        cases.push_back({"rgb8", s, e});
    }
    {
        PngDesc s{3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, {}, {}, {}, PNG_INTERLACE_NONE};
        std::vector<uint32_t> e;
        for (int i = 0; i < 6; ++i) {
            // Alpha climbs from 0 to 255 in steps of 51. The first pixel has alpha 0 with red 200
            // and must come out as 0x00C80000, so colour under full transparency is neither
            // cleared nor multiplied by alpha.
            const uint8_t r = uint8_t(200 - i), g = uint8_t(i * 40), b = uint8_t(7 * i), a = uint8_t(i * 51);
            s.rows.insert(s.rows.end(), {r, g, b, a});
            e.push_back(Argb(a, r, g, b));
        }
        cases.push_back({"rgba8", s, e});
    }
    {
        PngDesc s{3, 2, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {}, {}, {}, PNG_INTERLACE_NONE};
        std::vector<uint32_t> e;
        for (int i = 0; i < 6; ++i) {
            // Alpha falls from 255 to 155 while grey rises from 0 to 150, so the two bytes of a
            // pixel differ and cannot be exchanged unnoticed.
            const uint8_t g = uint8_t(i * 30), a = uint8_t(255 - i * 20);
            s.rows.insert(s.rows.end(), {g, a});
            e.push_back(Argb(a, g, g, g));
        }
        cases.push_back({"grey-alpha8", s, e});
    }
    const std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 8, 7}};
    // Both palette cases share these. Each of the four entries is used at least once, and the
    // second row runs backwards so that the rows differ.
    const std::vector<uint8_t> indices = {0, 1, 2, 3, 2, 1};
    {
        PngDesc s{3, 2, PNG_COLOR_TYPE_PALETTE, 8, indices, palette, {}, PNG_INTERLACE_NONE};
        std::vector<uint32_t> e;
        for (uint8_t i : indices) e.push_back(Argb(255, palette[i].red, palette[i].green, palette[i].blue));
        cases.push_back({"palette", s, e});
    }
    {
        // Entries beyond the transparency chunk stay opaque.
        PngDesc s{3, 2, PNG_COLOR_TYPE_PALETTE, 8, indices, palette, {0, 128}, PNG_INTERLACE_NONE};
        // The expected alpha by palette index: two entries from the transparency list, then 255
        // for the two it does not reach. Index 1 therefore gives half-transparent green, Argb(128,
        // 0, 255, 0).
        const uint8_t alpha[4] = {0, 128, 255, 255};
        std::vector<uint32_t> e;
        for (uint8_t i : indices) e.push_back(Argb(alpha[i], palette[i].red, palette[i].green, palette[i].blue));
        cases.push_back({"palette-trns", s, e});
    }
    {
        // 16-bit channels keep their high byte.
        PngDesc s{2, 2, PNG_COLOR_TYPE_RGB_ALPHA, 16, {}, {}, {}, PNG_INTERLACE_NONE};
        std::vector<uint32_t> e;
        for (int i = 0; i < 4; ++i) {
            // The first pixel is 0x1234, 0xFF00, 0x00FF, 0x8000 and must become Argb(0x80, 0x12,
            // 0xFF, 0x00). The third channel is the telling one: rounding 0x00FF to eight bits
            // would give 1, while dropping the low byte gives 0.
            const uint16_t c[4] = {uint16_t(0x1234 * (i + 1)), uint16_t(0xFF00 - i), uint16_t(0x00FF + i * 0x100),
                                   uint16_t(0x8000 + i)};
            // A PNG stores 16-bit samples with the high byte first, whatever the machine's own
            // order.
            for (uint16_t v : c) s.rows.insert(s.rows.end(), {uint8_t(v >> 8), uint8_t(v)});
            e.push_back(Argb(c[3] >> 8, c[0] >> 8, c[1] >> 8, c[2] >> 8));
        }
        cases.push_back({"rgba16", s, e});
    }
    {
        PngDesc s{2, 1, PNG_COLOR_TYPE_GRAY, 16, {0xAB, 0xCD, 0x01, 0x02}, {}, {}, PNG_INTERLACE_NONE};
        // Two samples, 0xABCD and 0x0102, keep 0xAB and 0x01.
        cases.push_back({"grey16", s, {Argb(255, 0xAB, 0xAB, 0xAB), Argb(255, 1, 1, 1)}});
    }
    {
        // 1-bit grey: 10 pixels a row, two rows (0 black, 1 white).
        PngDesc s{10, 2, PNG_COLOR_TYPE_GRAY, 1, {0xA5, 0x80, 0x0F, 0x40}, {}, {}, PNG_INTERLACE_NONE};
        std::vector<uint32_t> e;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 10; ++x) {
                // The leftmost pixel is the top bit of its byte. Ten pixels need two bytes a row,
                // and the low six bits of the second are padding. Row 0 is 0xA5, 0x80 and reads
                // 1010010110; row 1 is 0x0F, 0x40 and reads 0000111101.
                const bool on = (s.rows[size_t(y * 2 + x / 8)] >> (7 - x % 8)) & 1;
                e.push_back(on ? 0xFFFFFFFFu : 0xFF000000u);
            }
        cases.push_back({"grey1", s, e});
    }
    {
        // Interlaced RGB.
        PngDesc s{9, 9, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, PNG_INTERLACE_ADAM7};
        std::vector<uint32_t> e;
        // The Adam7 pattern repeats every 8 pixels, so a 9 x 9 image also reaches into a second,
        // partly filled repeat in both directions. The rows are given in plain order, top to
        // bottom, and are expected back that way.
        for (int i = 0; i < 81; ++i) {
            const uint8_t r = uint8_t(i * 3), g = uint8_t(255 - i), b = uint8_t(i ^ 0x55);
            s.rows.insert(s.rows.end(), {r, g, b});
            e.push_back(Argb(255, r, g, b));
        }
        cases.push_back({"rgb-interlaced", s, e});
    }
    return cases;
}

// Each kind goes through both ways of decoding: into a block held by the decoder state, then
// straight into the caller's rows. Both must give the same words.
TEST(ImageDecode, PngKindsDecodeToExpectedPixels) {
    for (const PngCase& c : PngCases()) {
        const std::vector<uint8_t> data = EncodePng(c.desc);
        // An empty result means the fixture could not encode the image, which would say nothing
        // about the decoder, so the test stops here.
        ASSERT_FALSE(data.empty()) << c.name;
        int32_t w = 0, h = 0;
        const std::vector<uint32_t> px = DecodePng(data, &w, &h);
        EXPECT_EQ(w, c.desc.width) << c.name;
        EXPECT_EQ(h, c.desc.height) << c.name;
        EXPECT_EQ(px, c.expected) << c.name;
        EXPECT_FALSE(PNG_HasState()) << c.name;

        // Straight into rows of the caller's, with a gap after each row left alone.
        const size_t pitch = size_t(w) * 4 + 8;
        // The filler marks bytes that must not be written. For a width of 3 the pitch is 20:
        // twelve bytes of pixels and eight of gap.
        std::vector<uint8_t> rows(pitch * size_t(h), 0xEE);
        ASSERT_TRUE(PNG_DecodeInto(data.data(), data.size(), w, h, rows.data(), pitch)) << c.name;
        for (int32_t y = 0; y < h; ++y) {
            std::vector<uint32_t> row(static_cast<size_t>(w));
            std::memcpy(row.data(), rows.data() + pitch * size_t(y), size_t(w) * 4);
            // The expected words are one packed run, so row y is the slice from y * w up to (y +
            // 1) * w.
            EXPECT_EQ(row, std::vector<uint32_t>(c.expected.begin() + y * w, c.expected.begin() + (y + 1) * w))
                << c.name << " row " << y;
            for (size_t i = size_t(w) * 4; i < pitch; ++i) ASSERT_EQ(rows[pitch * size_t(y) + i], 0xEE) << c.name;
        }
        // Rows for another size, or too narrow, are refused.
        EXPECT_FALSE(PNG_DecodeInto(data.data(), data.size(), w + 1, h, rows.data(), pitch)) << c.name;
        // A row needs four bytes a pixel. At a width of 3 a pitch of 12 would be the least, and 11
        // is refused.
        EXPECT_FALSE(PNG_DecodeInto(data.data(), data.size(), w, h, rows.data(), size_t(w) * 4 - 1)) << c.name;
        // Decoding into the caller's rows leaves nothing to release, whether it succeeded or was
        // refused, so no PNG_FreeImage follows.
        EXPECT_FALSE(PNG_HasState()) << c.name;
    }
}

TEST(ImageDecode, PngSizeFromHeaderLeavesNoState) {
    PngDesc s{7, 5, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(7 * 5 * 3, 9), {}, {}, PNG_INTERLACE_NONE};
    const std::vector<uint8_t> data = EncodePng(s);
    int32_t w = 0, h = 0;
    // Only the size is asked for here. No release follows either, since reading the header must
    // not set up the state that PNG_DecodeImage keeps.
    EXPECT_TRUE(PNG_GetImageSize(data.data(), data.size(), &w, &h, false));
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    EXPECT_FALSE(PNG_HasState());
}

TEST(ImageDecode, NotAPngLogsAndAnswersNull) {
    // Made before the decode so that the messages written by it are caught.
    LogCapture log;
    const uint8_t junk[] = "GIF89a not a png at all";
    int32_t w = 0, h = 0;
    EXPECT_EQ(PNG_DecodeImage(junk, sizeof junk, &w, &h, false), nullptr);
    // A failed decode sets both sizes to -1 instead of leaving the zeros put in above.
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
    // The whole log is compared, so the wording, the order of the two lines and the absence of any
    // further line are all part of the check.
    EXPECT_EQ(log.Text(), "Not a PNG\nReadPNG :: a PNG error occured\n");
    EXPECT_FALSE(PNG_HasState());
    // Four bytes are fewer than the eight of a PNG signature, so the size query has to cope with
    // data shorter than what it compares.
    EXPECT_FALSE(PNG_GetImageSize(junk, 4, &w, &h, false));
}

TEST(ImageDecode, DamagedPngsAnswerNull) {
    LogCapture log;
    PngDesc s{16, 16, PNG_COLOR_TYPE_RGB_ALPHA, 8, {}, {}, {}, PNG_INTERLACE_NONE};
    // The values wrap at 256 and vary along the row, which gives the file a body of image data to
    // be cut and damaged.
    for (int i = 0; i < 16 * 16 * 4; ++i) s.rows.push_back(uint8_t(i * 7));
    const std::vector<uint8_t> good = EncodePng(s);
    int32_t w = 0, h = 0;
    // Every truncation, from the signature to one byte short.
    for (size_t n = 0; n + 12 < good.size(); n += 3) {
        // The lengths rise in threes from 0 and stay more than 12 bytes short. Twelve bytes is the
        // closing IEND chunk, which holds no pixels, so each cut loses something ahead of it.
        EXPECT_EQ(PNG_DecodeImage(good.data(), n, &w, &h, false), nullptr) << n;
        EXPECT_EQ(w, -1);
        EXPECT_FALSE(PNG_HasState());
    }
    // A flipped byte inside the image data fails its checksum.
    std::vector<uint8_t> bad = good;
    // Each PNG chunk ends in a CRC over its type and data, so one changed byte is enough to be
    // noticed even where the compressed stream would still unpack.
    bad[bad.size() / 2] ^= 0x5A;
    EXPECT_EQ(PNG_DecodeImage(bad.data(), bad.size(), &w, &h, false), nullptr);
    // A header claiming a huge image is refused before anything is allocated for it.
    PngDesc big{40000, 1, PNG_COLOR_TYPE_GRAY, 8, std::vector<uint8_t>(40000, 1), {}, {}, PNG_INTERLACE_NONE};
    // The file is whole, with all 40000 pixels of its single row, so it is the claimed width and
    // not missing data that gets it refused.
    const std::vector<uint8_t> wide = EncodePng(big);
    EXPECT_EQ(PNG_DecodeImage(wide.data(), wide.size(), &w, &h, false), nullptr);
    EXPECT_FALSE(PNG_HasState());
}

// The decoder holds one image at a time. A second PNG_DecodeImage without a release still answers
// a block, but it is the first image's, so each use has to end in PNG_FreeImage before the next
// file is decoded.
TEST(ImageDecode, StateAnswersUntilReleased) {
    PngDesc a{1, 1, PNG_COLOR_TYPE_GRAY, 8, {10}, {}, {}, PNG_INTERLACE_NONE};
    PngDesc b{2, 1, PNG_COLOR_TYPE_GRAY, 8, {20, 30}, {}, {}, PNG_INTERLACE_NONE};
    const auto da = EncodePng(a), db = EncodePng(b);
    int32_t w = 0, h = 0;
    ASSERT_NE(PNG_DecodeImage(da.data(), da.size(), &w, &h, false), nullptr);
    // This file is 2 pixels wide. The width of 1 checked below shows that its data was not looked
    // at.
    ASSERT_NE(PNG_DecodeImage(db.data(), db.size(), &w, &h, false), nullptr);
    EXPECT_EQ(w, 1);  // the earlier image answers
    PNG_FreeImage();
    EXPECT_FALSE(PNG_HasState());
    PNG_FreeImage();  // nothing to release
}

TEST(ImageDecode, BoxDownscaleAveragesFourPixels) {
    std::vector<uint32_t> px = {0x04080C10u, 0x08080C10u, 0x00000000u, 0x00000000u,
                                0x00000000u, 0x04000000u, 0x00000000u, 0x00000000u};
    // Shrinks 4 x 2 to 2 x 1 with source and result in the same buffer, so the work must not
    // overwrite pixels it has still to read. For the left block alpha is (4 + 8 + 0 + 4) >> 2 = 4,
    // red (8 + 8) >> 2 = 4, green 24 >> 2 = 6 and blue 32 >> 2 = 8.
    PNG_BoxDownscale(2, 1, px.data(), 4, 2, px.data());
    EXPECT_EQ(px[0], 0x04040608u);  // per channel (a+b+c+d) >> 2
    EXPECT_EQ(px[1], 0u);
}

TEST(ImageDecode, JpegGreyAndRgb) {
    struct Case {
        int components;
        std::vector<uint8_t> colour;
        uint32_t expected;
    } const cases[] = {
        {1, {137}, Argb(255, 137, 137, 137)},
        {3, {200, 60, 30}, Argb(255, 200, 60, 30)},
    };
    for (const Case& c : cases) {
        // JPEG works in blocks of 8 x 8. A height of 17 leaves a last block row with a single line
        // in use, so the padding lines must be dropped.
        const int w = 24, h = 17;
        std::vector<uint8_t> pixels;
        for (int i = 0; i < w * h; ++i) pixels.insert(pixels.end(), c.colour.begin(), c.colour.end());
        const std::vector<uint8_t> data = EncodeJpeg(w, h, c.components, pixels, 100);
        int32_t ow = 0, oh = 0;
        uint8_t* out = ReadJPEG(data.data(), data.size(), &ow, &oh);
        ASSERT_NE(out, nullptr) << c.components;
        EXPECT_EQ(ow, w);
        EXPECT_EQ(oh, h);
        const auto* words = reinterpret_cast<const uint32_t*>(out);
        for (int i = 0; i < w * h; ++i) {
            const uint32_t p = words[i];
            ASSERT_EQ(p >> 24, 0xFFu);
            // Goes through blue, green and red. A difference of 2 is allowed because JPEG is lossy
            // even at quality 100, and the change of colour space rounds as well.
            for (int shift = 0; shift < 24; shift += 8)
                ASSERT_NEAR(int((p >> shift) & 0xFF), int((c.expected >> shift) & 0xFF), 2) << i;
            // One grey sample fills the colour channels, so here blue and green must agree
            // exactly, whatever the sample lost in coding.
            if (c.components == 1) {
                ASSERT_EQ(p & 0xFF, (p >> 8) & 0xFF);
            }
        }
        // The caller owns the block from ReadJPEG and gives it back with MEM_FREE. There is no
        // shared state to release as with the PNG decoder.
        MEM_FREE(out);
    }
}

TEST(ImageDecode, DamagedJpegsAnswerNull) {
    std::vector<uint8_t> pixels(32 * 32 * 3);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 13);
    const std::vector<uint8_t> good = EncodeJpeg(32, 32, 3, pixels, 90);
    int32_t w = 0, h = 0;
    // The lengths rise in fives and stay more than two bytes short, two being the size of the end
    // marker. Each cut therefore loses part of what comes before that marker.
    for (size_t n = 0; n + 2 < good.size(); n += 5) EXPECT_EQ(ReadJPEG(good.data(), n, &w, &h), nullptr) << n;
    // A start marker followed by a frame header whose length is 2. That length counts only its own
    // two bytes, so the header has no room for the precision or the size.
    const uint8_t junk[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x02, 'x', 'y'};
    EXPECT_EQ(ReadJPEG(junk, sizeof junk, &w, &h), nullptr);
    EXPECT_EQ(ReadJPEG(good.data(), 0, &w, &h), nullptr);
}

// The sizes read from JPEG and GIF headers are the decoders' sizes; a damaged header
// answers false; a body damaged after the header still gives the size.
TEST(ImageDecode, HeaderSizesAreTheDecodersSizes) {
    std::vector<uint8_t> grey(24 * 17, 90), rgb(31 * 9 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 37 + (i >> 5));  // noise: a long pixel stream
    const std::vector<GifColorType> colours = {{10, 20, 30}, {40, 50, 60}};
    // The size each file must answer, kept with the data and a flag for which pair of functions to
    // use. In the last case a 2 x 1 image lies on a 5 x 3 screen, and the screen's size is the one
    // wanted.
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool jpeg;
        int32_t w, h;
    } const cases[] = {
        {"jpeg grey", EncodeJpeg(24, 17, 1, grey, 90), true, 24, 17},
        {"jpeg rgb", EncodeJpeg(31, 9, 3, rgb, 90), true, 31, 9},
        {"gif", EncodeGif(4, 2, 0, 0, 4, 2, colours, {0, 1, 1, 0, 0, 1, 1, 0}, -1), false, 4, 2},
        {"gif smaller image", EncodeGif(5, 3, 1, 1, 2, 1, colours, {1, 0}, 1), false, 5, 3},
    };
    // The length is passed apart from the data, so that the same file can be offered whole or cut
    // short.
    auto headerSize = [](const Case& c, size_t n, int32_t* w, int32_t* h) {
        return c.jpeg ? JPEG_GetImageSize(c.data.data(), n, w, h) : GIF_GetImageSize(c.data.data(), n, w, h);
    };
    for (const Case& c : cases) {
        int32_t w = 0, h = 0, dw = 0, dh = 0;
        ASSERT_TRUE(headerSize(c, c.data.size(), &w, &h)) << c.name;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
        uint8_t* px =
            c.jpeg ? ReadJPEG(c.data.data(), c.data.size(), &dw, &dh) : ReadGIF(c.data.data(), c.data.size(), &dw, &dh);
        ASSERT_NE(px, nullptr) << c.name;
        // Only the sizes matter here, so the pixels go back at once.
        MEM_FREE(px);
        EXPECT_EQ(dw, w) << c.name;
        EXPECT_EQ(dh, h) << c.name;
        // Cut inside the header: no size, and the outputs stay as they were.
        w = h = 77;
        // All three lengths are too short for either format. A GIF's screen height ends with its
        // tenth byte, and a JPEG needs at least 11 bytes to reach the end of the width: start
        // marker 2, frame marker 2, length 2, precision 1, height 2, width 2.
        for (size_t n : {size_t(0), size_t(3), size_t(9)}) {
            EXPECT_FALSE(headerSize(c, n, &w, &h)) << c.name << " " << n;
            EXPECT_EQ(w, 77);
        }
    }
    // A JPEG cut in its pixel data keeps its header.
    const Case& jpeg = cases[1];
    int32_t w = 0, h = 0;
    // The noise in this picture makes its coded pixels run well past 40 bytes, so the cut falls
    // behind the frame header. The header query succeeds on the same bytes that the full decode
    // below refuses.
    EXPECT_TRUE(JPEG_GetImageSize(jpeg.data.data(), jpeg.data.size() - 40, &w, &h));
    EXPECT_EQ(ReadJPEG(jpeg.data.data(), jpeg.data.size() - 40, &w, &h), nullptr);
    const uint8_t junk[] = "not an image at all";
    EXPECT_FALSE(JPEG_GetImageSize(junk, sizeof junk, &w, &h));
    EXPECT_FALSE(GIF_GetImageSize(junk, sizeof junk, &w, &h));
}

// A header may claim any size; the JPEG and GIF decoders spend work only on what the
// data can hold (a few bytes claiming millions of pixels are not decoded), while the
// header still answers the size. Flat pictures, the most compressed, still decode.
TEST(ImageDecode, ImagesLargerThanTheirDataCanHoldAreNotDecoded) {
    const std::vector<GifColorType> colours = {{10, 20, 30}, {40, 50, 60}};
    // Both files start out small and valid. Only their size fields are changed afterwards, so the
    // claimed size is all that is wrong with them.
    std::vector<uint8_t> gif = EncodeGif(4, 2, 0, 0, 4, 2, colours, {0, 1, 1, 0, 0, 1, 1, 0}, -1);
    std::vector<uint8_t> jpeg = EncodeJpeg(16, 16, 1, std::vector<uint8_t>(256, 90), 90);
    // 4000 x 4000 in the GIF's screen fields and in the JPEG's frame header.
    gif[6] = gif[8] = 0xA0;
    // GIF stores its sizes low byte first: 0xA0, 0x0F is 0x0FA0, which is 4000. Bytes 6 and 7 are
    // the width, 8 and 9 the height.
    gif[7] = gif[9] = 0x0F;
    // Starts behind the two-byte start marker and looks for the baseline frame marker 0xFF 0xC0,
    // whose place depends on the segments before it.
    size_t frame = 2;
    while (frame + 9 < jpeg.size() && !(jpeg[frame] == 0xFF && jpeg[frame + 1] == 0xC0)) ++frame;
    // Without a marker found, the writes below would land at the end of the buffer or beyond it.
    ASSERT_LT(frame + 9, jpeg.size());
    // Marker, length and precision take five bytes, then come height and width, two bytes each.
    // JPEG stores the high byte first, so 4000 goes in as 0x0F, 0xA0, the reverse of the GIF.
    for (size_t at : {frame + 5, frame + 7}) {
        jpeg[at] = 0x0F;
        jpeg[at + 1] = 0xA0;
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> data;
        bool jpeg;
        int32_t w, h;
    };
    std::vector<Case> claims = {{"gif", gif, false, 4000, 4000}, {"jpeg", jpeg, true, 4000, 4000}};
    // 283 bytes of progressive JPEG claiming 4369 x 10497 (it cost seconds and 680 MB).
    for (const fs::path& file : RegressionReaderInputs("image-slow-progressive-jpeg")) {
        std::ifstream in(file, std::ios::binary);
        claims.push_back({"slow progressive jpeg",
                          std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
                          true, 4369, 10497});
    }
    for (const Case& c : claims) {
        int32_t w = 0, h = 0;
        EXPECT_TRUE(c.jpeg ? JPEG_GetImageSize(c.data.data(), c.data.size(), &w, &h)
                           : GIF_GetImageSize(c.data.data(), c.data.size(), &w, &h))
            << c.name;
        EXPECT_EQ(w, c.w) << c.name;
        EXPECT_EQ(h, c.h) << c.name;
        // Asks the size rule directly with the size just read, so a failure here can be told apart
        // from a decoder that does not apply the rule.
        EXPECT_FALSE(Image_SizeFitsData(w, h, c.data.size())) << c.name;
        EXPECT_EQ(
            c.jpeg ? ReadJPEG(c.data.data(), c.data.size(), &w, &h) : ReadGIF(c.data.data(), c.data.size(), &w, &h),
            nullptr)
            << c.name;
    }

    // One colour over 2048 x 1024 pixels: both decode whole.
    const std::vector<uint8_t> flatJpeg = EncodeJpeg(2048, 1024, 1, std::vector<uint8_t>(2048 * 1024, 200), 75);
    const std::vector<uint8_t> flatGif =
        EncodeGif(2048, 1024, 0, 0, 2048, 1024, colours, std::vector<uint8_t>(2048 * 1024, 1), -1);
    // The pairs hold pointers, so the encoded files are not copied into the list.
    for (const auto& [data, isJpeg] : {std::pair{&flatJpeg, true}, std::pair{&flatGif, false}}) {
        int32_t w = 0, h = 0;
        uint8_t* px =
            isJpeg ? ReadJPEG(data->data(), data->size(), &w, &h) : ReadGIF(data->data(), data->size(), &w, &h);
        ASSERT_NE(px, nullptr) << (isJpeg ? "jpeg " : "gif ") << data->size() << " bytes";
        EXPECT_EQ(w, 2048);
        EXPECT_EQ(h, 1024);
        // The last pixel is looked at because it is right only if the decode got through the whole
        // picture. The GIF uses index 1 throughout, which is the colour 40, 50, 60.
        const auto* pixels = reinterpret_cast<const uint32_t*>(px);
        EXPECT_EQ(pixels[2048 * 1024 - 1], isJpeg ? Argb(255, 200, 200, 200) : Argb(255, 40, 50, 60));
        MEM_FREE(px);
    }
}

// A PNG's header may claim 8193 x 8193 pixels over a few bytes of data: no pixel
// block is made for it (a quarter of a gigabyte once), while a flat image whose
// data is a thousandth of its pixels still decodes.
TEST(ImageDecode, APngLargerThanItsDataCanHoldIsNotDecoded) {
    PngDesc small{4, 4, PNG_COLOR_TYPE_RGB_ALPHA, 8, std::vector<uint8_t>(64, 7), {}, {}, PNG_INTERLACE_NONE};
    std::vector<uint8_t> claim = EncodePng(small);
    // Width and height in the header, and the header's check value made again.
    for (size_t at : {size_t{16}, size_t{20}}) {
        // The width starts at byte 16, behind the 8-byte signature, the chunk length and the chunk
        // type; the height follows at 20. PNG stores the high byte first, so 0, 0, 0x20, 0x01 is
        // 0x2001, which is 8193.
        claim[at] = 0;
        claim[at + 1] = 0;
        claim[at + 2] = 0x20;
        claim[at + 3] = 0x01;
    }
    // The check value covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and is
    // stored right behind them at 29. Left as it was, it would get the file refused for its
    // checksum and the size rule would go untested.
    const auto crc = static_cast<uint32_t>(crc32(0L, claim.data() + 12, 17));
    for (int i = 0; i < 4; ++i) claim[29 + static_cast<size_t>(i)] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    EXPECT_FALSE(PNG_DataCanHold(claim.data(), claim.size()));
    LogCapture log;
    // Counted before the first attempt and compared after the second, so a block kept by either
    // refused decode shows up.
    const int64_t blocks = MemoryManager::BlocksInUse();
    int32_t w = 0, h = 0;
    EXPECT_EQ(PNG_DecodeImage(claim.data(), claim.size(), &w, &h, false), nullptr);
    PNG_FreeImage();
    // Room for one row only, though 8193 are asked for. The refusal must come before any row past
    // the first is written.
    std::vector<uint8_t> rows(size_t{8193} * 4);
    EXPECT_FALSE(PNG_DecodeInto(claim.data(), claim.size(), 8193, 8193, rows.data(), rows.size()));
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);

    // About 16 megabytes of equal bytes, which compress very far. It guards the other side of the
    // rule: a limit set too tight would refuse honest flat images.
    PngDesc flat{2048, 2048, PNG_COLOR_TYPE_RGB_ALPHA, 8, std::vector<uint8_t>(size_t{2048} * 2048 * 4, 200),
                 {},   {},   PNG_INTERLACE_NONE};
    const std::vector<uint8_t> data = EncodePng(flat);
    EXPECT_TRUE(PNG_DataCanHold(data.data(), data.size()));
    const std::vector<uint32_t> px = DecodePng(data, &w, &h);
    // DecodePng answers an empty vector on failure, so the size shows whether the image was
    // decoded at all. It also has to be checked before back() is used.
    ASSERT_EQ(px.size(), size_t{2048} * 2048) << data.size() << " bytes";
    EXPECT_EQ(px.back(), Argb(200, 200, 200, 200));
}

// A GIF's screen is what the loaders key, smooth and upload, and all of it outside
// the first image is empty: its size counts against that image's own data. A
// 95-byte file whose 4 x 4 image claimed a 14596 x 97 screen took seconds in the
// image-asset fuzz target; it is refused, while a small image placed on a larger
// screen that its data warrants still decodes.
TEST(ImageDecode, AGifScreenMustFitItsFirstImagesData) {
    // The fuzz input without its two option bytes (frame count, options).
    const char* const hex =
        "47494638003904396100f100000000610200007453090a0b0c21f90423000a00002c00000000040004000002064436860061390400f1"
        "ef12000061000000740000007453090a0b0c21463839e1c33c1478872896693202064436869a05003b";
    std::vector<uint8_t> claim;
    // Two digits make one byte. The first character is tested before the second, so the loop does
    // not read past the terminator.
    for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2)
        claim.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
    ASSERT_EQ(claim.size(), 95u);
    int32_t w = 0, h = 0;
    ASSERT_TRUE(GIF_GetImageSize(claim.data(), claim.size(), &w, &h));
    EXPECT_EQ(w, 14596);
    EXPECT_EQ(h, 97);
    EXPECT_EQ(ReadGIF(claim.data(), claim.size(), &w, &h), nullptr);

    // The same shape made here: a 4 x 4 image on a 2048 x 1024 screen, with and
    // without a kilobyte of comment before the image (the file's size alone does not count).
    const std::vector<GifColorType> colours = {{10, 20, 30}, {40, 50, 60}};
    std::vector<uint8_t> small = EncodeGif(2048, 1024, 0, 0, 4, 4, colours, std::vector<uint8_t>(16, 1), -1);
    std::vector<uint8_t> padded(small.begin(), small.begin() + 13 + 6);  // header, screen, two colours
    // Writes a comment extension: the two bytes 0x21, 0xFE once, then four sub-blocks, each a
    // length byte of 255 and that many characters. It adds 1027 bytes with the closing zero, none
    // of which belong to the image.
    for (int block = 0; block < 4; ++block) {
        if (block == 0) padded.insert(padded.end(), {0x21, 0xFE});
        padded.push_back(255);
        padded.insert(padded.end(), 255, 'c');
    }
    // A sub-block of length zero ends the comment. Without it the image that follows would be read
    // as more comment.
    padded.push_back(0);
    padded.insert(padded.end(), small.begin() + 13 + 6, small.end());
    for (const auto* data : {&small, &padded}) {
        ASSERT_TRUE(GIF_GetImageSize(data->data(), data->size(), &w, &h));
        EXPECT_EQ(w, 2048);
        EXPECT_EQ(ReadGIF(data->data(), data->size(), &w, &h), nullptr) << data->size() << " bytes";
    }

    // A 128 x 128 image in the middle of a 512 x 512 screen: placed, the rest empty.
    const std::vector<uint8_t> placed =
        EncodeGif(512, 512, 192, 192, 128, 128, colours, std::vector<uint8_t>(128 * 128, 1), -1);
    uint8_t* px = ReadGIF(placed.data(), placed.size(), &w, &h);
    ASSERT_NE(px, nullptr) << placed.size() << " bytes";
    EXPECT_EQ(w, 512);
    EXPECT_EQ(h, 512);
    const auto* words = reinterpret_cast<const uint32_t*>(px);
    // The image covers columns and rows 192 to 319, since 192 + 128 - 1 = 319. The checks take its
    // first and last pixel and, just past its far corner, the pixel at 320, 320, which must be
    // empty like the screen's corner.
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[192 * 512 + 192], Argb(255, 40, 50, 60));
    EXPECT_EQ(words[319 * 512 + 319], Argb(255, 40, 50, 60));
    EXPECT_EQ(words[320 * 512 + 320], 0u);
    MEM_FREE(px);
}

TEST(ImageDecode, GifWithTransparentIndex) {
    const std::vector<GifColorType> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {1, 2, 3}};
    const std::vector<uint8_t> indices = {0, 1, 2, 3, 3, 2, 1, 0};
    struct Case {
        int transparent;
        bool localMap;
    } const cases[] = {{2, false}, {-2, false}, {-1, false}, {3, true}};
    // Pixels of the transparent index come out as 0 with their colour dropped, unlike a PNG pixel
    // with alpha 0. With index 2 these are words 2 and 5; with index 3, taken from a local colour
    // map, words 3 and 4.
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = EncodeGif(4, 2, 0, 0, 4, 2, colours, indices, c.transparent, c.localMap);
        int32_t w = 0, h = 0;
        uint8_t* out = ReadGIF(data.data(), data.size(), &w, &h);
        ASSERT_NE(out, nullptr) << c.transparent;
        ASSERT_EQ(w, 4);
        ASSERT_EQ(h, 2);
        const auto* words = reinterpret_cast<const uint32_t*>(out);
        for (size_t i = 0; i < indices.size(); ++i) {
            const GifColorType& col = colours[indices[i]];
            // The negative settings equal none of the indices, so in those cases each pixel is
            // expected opaque.
            const uint32_t expected = indices[i] == c.transparent ? 0u : Argb(255, col.Red, col.Green, col.Blue);
            EXPECT_EQ(words[i], expected) << c.transparent << " " << i;
        }
        MEM_FREE(out);
    }
}

TEST(ImageDecode, GifImageSmallerThanScreenIsPlaced) {
    const std::vector<GifColorType> colours = {{10, 20, 30}, {40, 50, 60}};
    const std::vector<uint8_t> indices = {1, 0};
    // A 2 x 1 image at column 1, row 2 of a 3 x 3 screen lands in words 2 * 3 + 1 = 7 and 8. The
    // seven words before it stay 0.
    const std::vector<uint8_t> data = EncodeGif(3, 3, 1, 2, 2, 1, colours, indices, -1);
    int32_t w = 0, h = 0;
    uint8_t* out = ReadGIF(data.data(), data.size(), &w, &h);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(w * h, 9);
    const auto* words = reinterpret_cast<const uint32_t*>(out);
    const std::vector<uint32_t> got(words, words + 9);
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, Argb(255, 40, 50, 60), Argb(255, 10, 20, 30)}));
    MEM_FREE(out);
}

TEST(ImageDecode, DamagedGifsAnswerNull) {
    const std::vector<GifColorType> colours = {{255, 0, 0}, {0, 255, 0}};
    std::vector<uint8_t> indices(20 * 20);
    for (size_t i = 0; i < indices.size(); ++i) indices[i] = uint8_t((i / 3) & 1);
    const std::vector<uint8_t> good = EncodeGif(20, 20, 0, 0, 20, 20, colours, indices, 1);
    int32_t w = 0, h = 0;
    // The last byte of a GIF is its trailer, and each length tried here is at least two short of
    // the whole. The cut therefore always takes away something in front of the trailer too.
    for (size_t n = 0; n + 1 < good.size(); n += 2) {
        uint8_t* out = ReadGIF(good.data(), n, &w, &h);
        EXPECT_EQ(out, nullptr) << n;
        // EXPECT_EQ lets the loop go on after a failure, so a block that was answered against
        // expectation is still given back.
        MEM_FREE(out);
    }
    // The signature alone, with no screen size behind it.
    EXPECT_EQ(ReadGIF("GIF89a", 6, &w, &h), nullptr);
}

// A scratch save area: <root>/xdg/Quasivex/.
class PngWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An array and not a pointer to a literal, because mkdtemp writes the name it chose over
        // the X characters.
        char tmpl[] = "/tmp/velmor_png_write_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // The old value is copied into a string at once, since the pointer from getenv may not
        // survive the setenv below.
        const char* old = std::getenv("XDG_DATA_HOME");
        hadXdg_ = old != nullptr;
        if (hadXdg_) oldXdg_ = old;
        ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
        // Called after the variable is set, so that a save path worked out from it lands in the
        // scratch folder and not in the user's own data.
        LoadSave_SetGameName("Quasivex");
        save_ = root_ / "xdg" / "Quasivex";
    }
    // Puts the environment back for later tests in the same process, then removes the scratch
    // folder. The error code overload keeps a failed removal from throwing out of the teardown.
    void TearDown() override {
        if (hadXdg_)
            ::setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path root_, save_;
    // Tells a variable that was not set from one set to an empty string, which oldXdg_ alone could
    // not.
    bool hadXdg_ = false;
    std::string oldXdg_;
};

TEST_F(PngWriteTest, WrittenFileReadsBackIdentically) {
    const int w = 13, h = 7;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = uint8_t(i * 31 + (i >> 3));
    // The scratch area is new, so the folders shots and deep do not exist yet and the writer has
    // to create them.
    ASSERT_TRUE(write_png_file("shots/deep/frame.png", rgba.data(), w, h));
    const fs::path file = save_ / "shots" / "deep" / "frame.png";
    ASSERT_TRUE(fs::exists(file));

    // Read back with libpng alone.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
    EXPECT_EQ(image.width, unsigned(w));
    EXPECT_EQ(image.height, unsigned(h));
    // libpng's simplified reader needs the version before the file is opened and the output format
    // after it, but before PNG_IMAGE_SIZE, which works from both the format and the size just
    // read.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
    // Plain bytes in red, green, blue, alpha order are compared here, the order the writer takes,
    // not the packed words of the decoders.
    EXPECT_EQ(back, rgba);
}

TEST_F(PngWriteTest, RefusedNamesAndSizesWriteNothing) {
    LogCapture log;
    const uint8_t px[4] = {1, 2, 3, 4};
    // An absolute path would leave the save area, so it is refused by name although the pixels and
    // the size are good.
    EXPECT_FALSE(write_png_file("/etc/velmor_should_not_exist.png", px, 1, 1));
    EXPECT_FALSE(write_png_file("empty.png", px, 0, 1));
    EXPECT_FALSE(write_png_file("null.png", nullptr, 1, 1));
    EXPECT_FALSE(fs::exists(save_ / "empty.png"));
}

}  // namespace image_decode_test
