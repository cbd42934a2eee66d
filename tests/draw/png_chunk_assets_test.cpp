// PNG files whose chunks declare more than they hold, through what a game loads
// images with: sprite_add, background_add and a data image's texture page. Each is
// refused as damaged data without the memory its declared length would cost; the
// same files shaped like a paint program's, with every chunk whole, load and draw;
// an image there is no memory to decode is refused the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core/save_area.h"
#include "draw/layers/background.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_assets.h"
#include "render/image/image_decode.h"
#include "render/render_fixture.h"
#include "render/texture/texture.h"
#include "render/texture/texture_draw.h"
#include "render/texture/texture_list.h"
#include "support/log_capture.h"
#include "support/memory_limit.h"
#include "support/peak_memory.h"
#include "support/regression_inputs.h"
#include "support/render/image_fixtures.h"
#include "support/temp_save_area.h"

namespace png_chunk_assets_test {

namespace fs = std::filesystem;

// The 45-byte regression file and a chunk of each ancillary kind declaring 256 MB.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Bombs() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> bombs;
    const std::vector<fs::path> inputs = RegressionReaderInputs("png-text-chunk-2gb");
    if (!inputs.empty()) {
        std::ifstream in(inputs[0], std::ios::binary);
        bombs.emplace_back("png-text-chunk-2gb.png",
                           std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }
    for (const char* kind : {"tEXt", "zTXt", "iTXt", "pCAL", "sCAL", "sPLT", "iCCP"})
        bombs.emplace_back(std::string(kind) + ".png", image_fixtures::PngDeclaringChunk(kind, 256u << 20));
    return bombs;
}

class PngChunkAssetsTest : public render_test::TargetFixture {
protected:
    void SetUp() override {
        TargetFixture::SetUp();
        ASSERT_FALSE(area_.Root().empty());
        game_ = area_.Root() / "game";
        fs::create_directories(game_);
        LoadSave_SetGameFolder(game_.c_str());
    }
    void TearDown() override {
        TextureM_SetCreateOnDemand(false);
        Sprite_ResetTable();
        Background_Free();
        TargetFixture::TearDown();
        LoadSave_SetGameFolder(nullptr);
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(game_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    TempSaveArea area_{"PngChunkAssets"};
    fs::path game_;
};

TEST_F(PngChunkAssetsTest, ChunksDeclaringMoreThanTheFileHoldsAreRefusedEverywhereWithoutTheirMemory) {
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> bombs = Bombs();
    ASSERT_EQ(bombs.size(), 8u);
    for (const auto& [name, data] : bombs) Write(name, data);
    PeakMemory peak;
    for (const auto& [name, data] : bombs) {
        SCOPED_TRACE(name);
        LogCapture log;
        const int32_t sprites = Sprite_Number();
        EXPECT_EQ(Sprite_Add(name.c_str(), 1, false, false, false, false, 0, 0), -1);
        EXPECT_EQ(Sprite_Number(), sprites);
        // A background made from a file that does not decode is a new one without an image.
        const int32_t background = Background_Add(name.c_str(), false, false, false);
        ASSERT_GE(background, 0);
        EXPECT_EQ(Background_Data(background)->bitmap, nullptr);
        EXPECT_EQ(Background_Data(background)->textureId, -1);
        EXPECT_NE(log.Text().find("Failed to decode background data in " + name), std::string::npos) << log.Text();
        // A texture page, made at once or on demand, gets no texture.
        for (bool onDemand : {false, true}) {
            TextureM_SetCreateOnDemand(onDemand);
            EXPECT_EQ(GR_Texture_Get(GR_Texture_LoadPage(data.data(), data.size(), 0)), nullptr) << onDemand;
        }
        TextureM_SetCreateOnDemand(false);
        EXPECT_FALSE(PNG_HasState());
    }
    if (peak.Available()) {
        EXPECT_LT(peak.RiseKb(), 50 * 1024) << "kilobytes more at the peak";
    }
}

// The same three paths take a file with every common ancillary chunk whole: the
// chunks are skipped and the pixels drawn are the file's.
TEST_F(PngChunkAssetsTest, AFileWithEveryCommonAncillaryChunkLoadsAndDraws) {
    image_fixtures::PngDesc desc{4, 3, PNG_COLOR_TYPE_RGB, 8, {}, {}, {}, PNG_INTERLACE_NONE};
    std::vector<uint32_t> want;
    for (int i = 0; i < 12; ++i) {
        const uint8_t r = uint8_t(30 + 17 * i), g = uint8_t(200 - 9 * i), b = uint8_t(i * 21);
        desc.rows.insert(desc.rows.end(), {r, g, b});
        want.push_back(0xFF000000u | uint32_t{r} << 16 | uint32_t{g} << 8 | b);
    }
    const std::vector<uint8_t> data = image_fixtures::EncodePng(desc, true);
    Write("painted.png", data);
    const auto expectDrawn = [&](int32_t texture) {
        ASSERT_GE(texture, 0);
        Clear(0xFF000000u);
        ASSERT_TRUE(GR_Texture_Draw(texture, 0.0f, 0.0f));
        const std::vector<uint32_t> got = Pixels();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_EQ(got[static_cast<size_t>(y * render_test::kSize + x)], want[static_cast<size_t>(y * 4 + x)])
                    << x << "," << y;
    };
    const int32_t sprite = Sprite_Add("painted.png", 1, false, false, false, false, 0, 0);
    ASSERT_GE(sprite, 0);
    expectDrawn(Sprite_GetTexture(Sprite_Data(sprite), 0));
    const int32_t background = Background_Add("painted.png", false, false, false);
    ASSERT_GE(background, 0);
    expectDrawn(Background_Data(background)->textureId);
    expectDrawn(GR_Texture_LoadPage(data.data(), data.size(), 0));
}

// An image there is no memory to decode (8192 x 8192 needs 256 MB; the test limits
// the address space to 32 MB past what is mapped) is refused as a damaged one with
// a line: sprite_add answers -1, background_add a background without an image, and
// the game goes on to load a small image afterwards.
TEST_F(PngChunkAssetsTest, AnImageThereIsNoMemoryToDecodeIsRefusedAndTheGameGoesOn) {
    {
        image_fixtures::PngDesc big{8192, 8192, PNG_COLOR_TYPE_RGB_ALPHA, 8, {}, {}, {}, PNG_INTERLACE_NONE};
        big.rows.assign(size_t{8192} * 8192 * 4, 0);
        Write("big.png", image_fixtures::EncodePng(big));
    }
    image_fixtures::PngDesc small{2,  2,  PNG_COLOR_TYPE_RGB_ALPHA, 8, std::vector<uint8_t>(16, 0xFF),
                                  {}, {}, PNG_INTERLACE_NONE};
    Write("small.png", image_fixtures::EncodePng(small));
    LogCapture log;
    int32_t sprite = 0, background = -1;
    const int32_t sprites = Sprite_Number();
    {
        AddressSpaceLimit limit(int64_t{32} << 20);
        if (!limit.Applied()) GTEST_SKIP() << "no address-space limit here";
        sprite = Sprite_Add("big.png", 1, false, false, false, false, 0, 0);
        background = Background_Add("big.png", false, false, false);
    }
    EXPECT_EQ(sprite, -1);
    EXPECT_EQ(Sprite_Number(), sprites);
    ASSERT_GE(background, 0);
    EXPECT_EQ(Background_Data(background)->bitmap, nullptr);
    EXPECT_NE(log.Text().find("ReadPNG :: no memory for a 8192 x 8192 image\n"), std::string::npos) << log.Text();
    EXPECT_FALSE(PNG_HasState());
    EXPECT_GE(Sprite_Add("small.png", 1, false, false, false, false, 0, 0), 0);
}

}  // namespace png_chunk_assets_test
