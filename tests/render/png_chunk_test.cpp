// The PNG decoder against the chunks around the image data: a file shaped like a
// paint program's (every common ancillary chunk) decodes to its pixels, and a chunk
// declaring more bytes than the data holds is refused before libpng reads it,
// through every entry of the decoder, without the memory the declared length
// would cost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "render/image/image_decode.h"
#include "support/log_capture.h"
#include "support/peak_memory.h"
#include "support/regression_inputs.h"
#include "support/render/image_fixtures.h"

namespace png_chunk_test {

using namespace image_fixtures;

constexpr uint32_t kQuarterGigabyte = 256u << 20;
constexpr const char* kAncillaryKinds[] = {"tEXt", "zTXt", "iTXt", "pCAL", "sCAL", "sPLT", "iCCP", "gAMA", "prIv"};

bool Holds(const std::vector<uint8_t>& data, const char* name) {
    return std::search(data.begin(), data.end(), name, name + 4) != data.end();
}

std::vector<uint8_t> ReadInput(const std::string& prefix) {
    const std::vector<std::filesystem::path> inputs = RegressionReaderInputs(prefix);
    if (inputs.empty()) return {};
    std::ifstream in(inputs[0], std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether every entry of the decoder refuses the data, leaving no state.
void ExpectRefusedEverywhere(const std::vector<uint8_t>& data) {
    int32_t w = 0, h = 0;
    EXPECT_FALSE(PNG_GetImageSize(data.data(), data.size(), &w, &h, false));
    EXPECT_EQ(PNG_DecodeImage(data.data(), data.size(), &w, &h, false), nullptr);
    EXPECT_EQ(w, -1);
    uint32_t pixel = 0;
    EXPECT_FALSE(PNG_DecodeInto(data.data(), data.size(), 1, 1, reinterpret_cast<uint8_t*>(&pixel), 4));
    EXPECT_FALSE(PNG_HasState());
}

TEST(PngChunks, AFileWithEveryCommonAncillaryChunkDecodesToItsPixels) {
    PngDesc rgba{3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, {}, {}, {}, PNG_INTERLACE_NONE};
    std::vector<uint32_t> expected;
    for (int i = 0; i < 6; ++i) {
        const uint8_t r = uint8_t(200 - i), g = uint8_t(i * 40), b = uint8_t(7 * i), a = uint8_t(i * 51);
        rgba.rows.insert(rgba.rows.end(), {r, g, b, a});
        expected.push_back(uint32_t{a} << 24 | uint32_t{r} << 16 | uint32_t{g} << 8 | b);
    }
    // A palette image keeps its transparency chunk through the skipped ones.
    PngDesc palette{3,
                    1,
                    PNG_COLOR_TYPE_PALETTE,
                    8,
                    {0, 1, 2},
                    {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                    {0, 128},
                    PNG_INTERLACE_NONE};
    const std::vector<uint32_t> paletteExpected = {0x00FF0000u, 0x8000FF00u, 0xFF0000FFu};
    for (const auto& [desc, want] : {std::pair{rgba, expected}, std::pair{palette, paletteExpected}}) {
        const std::vector<uint8_t> data = EncodePng(desc, true);
        for (const char* name :
             {"gAMA", "cHRM", "iCCP", "pHYs", "tIME", "bKGD", "tEXt", "zTXt", "iTXt", "sPLT", "pCAL", "sCAL"})
            EXPECT_TRUE(Holds(data, name)) << name;
        int32_t w = 0, h = 0;
        const uint8_t* px = PNG_DecodeImage(data.data(), data.size(), &w, &h, false);
        ASSERT_NE(px, nullptr);
        ASSERT_EQ(w * h, static_cast<int32_t>(want.size()));
        std::vector<uint32_t> got(want.size());
        std::memcpy(got.data(), px, got.size() * 4);
        PNG_FreeImage();
        EXPECT_EQ(got, want);
        std::vector<uint32_t> into(want.size());
        EXPECT_TRUE(PNG_DecodeInto(data.data(), data.size(), w, h, reinterpret_cast<uint8_t*>(into.data()),
                                   static_cast<size_t>(w) * 4));
        EXPECT_EQ(into, want);
    }
}

// The 45-byte file of the regressions (a tEXt chunk declaring 0x7FFFFFFF bytes)
// and a chunk of each ancillary kind declaring 256 MB, with 4 bytes of it present.
TEST(PngChunks, AChunkDeclaringMoreThanTheDataHoldsIsRefusedBeforeItIsRead) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
    const std::vector<uint8_t> regression = ReadInput("png-text-chunk-2gb");
    ASSERT_EQ(regression.size(), 45u);
    inputs.emplace_back("png-text-chunk-2gb.png", regression);
    for (const char* kind : kAncillaryKinds) inputs.emplace_back(kind, PngDeclaringChunk(kind, kQuarterGigabyte));
    inputs.emplace_back("IEND", PngDeclaringChunk("IEND", kQuarterGigabyte));
    inputs.emplace_back("past 2^31", PngDeclaringChunk("tEXt", 0xFFFFFFF0u));

    PeakMemory peak;
    for (const auto& [name, data] : inputs) {
        SCOPED_TRACE(name);
        LogCapture log;
        ExpectRefusedEverywhere(data);
        EXPECT_NE(log.Text().find("ReadPNG :: a chunk runs past the end of the data\n"), std::string::npos)
            << log.Text();
    }
    if (peak.Available()) {
        EXPECT_LT(peak.RiseKb(), 16 * 1024) << "kilobytes more at the peak";
    }
}

// Only what the read reaches is walked: a header read stops at the image data, so
// a file cut inside it (or whose image data declares 256 MB) still answers its
// size, while a decode refuses it.
TEST(PngChunks, AHeaderReadLooksOnlyAtTheChunksBeforeTheImageData) {
    const std::vector<uint8_t> declaring = PngDeclaringChunk("IDAT", kQuarterGigabyte);
    int32_t w = 0, h = 0;
    EXPECT_TRUE(PNG_GetImageSize(declaring.data(), declaring.size(), &w, &h, false));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(PNG_DecodeImage(declaring.data(), declaring.size(), &w, &h, false), nullptr);

    PngDesc s{8, 8, PNG_COLOR_TYPE_RGB, 8, std::vector<uint8_t>(8 * 8 * 3, 0), {}, {}, PNG_INTERLACE_NONE};
    for (size_t i = 0; i < s.rows.size(); ++i) s.rows[i] = uint8_t(i * 29);
    std::vector<uint8_t> data = EncodePng(s);
    const std::string_view tag = "IDAT";
    const auto idat = std::search(data.begin(), data.end(), tag.begin(), tag.end());
    ASSERT_NE(idat, data.end());
    data.resize(static_cast<size_t>(idat - data.begin()) + 8);
    EXPECT_TRUE(PNG_GetImageSize(data.data(), data.size(), &w, &h, false));
    EXPECT_EQ(w, 8);
    EXPECT_EQ(PNG_DecodeImage(data.data(), data.size(), &w, &h, false), nullptr);
    EXPECT_FALSE(PNG_HasState());
}

}  // namespace png_chunk_test
