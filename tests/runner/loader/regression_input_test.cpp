// The loader on inputs that once broke it: every file of the regression folder is
// loaded in process the way the loader's fuzzer loads it (as it is, and with its
// FORM size mended), with a texture-page loader that reads every byte it is
// handed; each loads or is refused, and nothing reads outside the image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data_image_assets.h"
#include "data_image_writer.h"
#include "platform/dialog/message_box.h"
#include "render/texture/texture_list.h"
#include "runner/events/timeline.h"
#include "runner/loader/game_data.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"
#include "support/regression_inputs.h"

namespace {

namespace fs = std::filesystem;

int32_t NameId(const char* name) {
    uint32_t h = 2166136261u;
    for (const char* p = name; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
    return static_cast<int32_t>(h & 0xFFFF);
}

class RegressionInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageBox_SetHeadless(true);
        GameDataRegistries r;
        // Every name resolves, so every reference chain is followed and patched.
        r.functionFind = NameId;
        r.variableFindOrAddName = [](const char* name) { return 100000 + NameId(name); };
        r.variableSetName = [](const char*, int32_t, int32_t slot) { return 100000 + (slot & 0xFFFF); };
        r.variableSizeNameTables = [](int32_t, int32_t) {};
        r.variableAddLocalTable = [](const char*, int32_t, const char* const*) {};
        GameData_SetRegistries(r);
    }
    void TearDown() override {
        GameData_SetRegistries(GameData_DefaultRegistries());
        GR_Texture_FreeAll();
        Room_Free();
        Object_Free();
        Script_Free();
        TimeLine_Free();
    }

    // Both passes; the answer and the error, and the loader's state freed.
    static bool Load(std::vector<uint8_t> image, std::string* error) {
        uint8_t none = 0;
        uint8_t* bytes = image.empty() ? &none : image.data();
        const uint32_t size = static_cast<uint32_t>(image.size());
        const bool ok = Code_Load(bytes, size) && GameData_ProcessChunks(bytes, size);
        *error = GameData_LastError();
        GameData_Free();
        GR_Texture_FreeAll();
        Instance_FreeSlots();
        return ok;
    }
};

TEST_F(RegressionInputTest, EveryFileLoadsOrIsRefusedWithAMessage) {
    int replayed = 0;
    for (const fs::path& file : RegressionInputFiles()) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string error;
        if (!Load(image, &error)) {
            EXPECT_FALSE(error.empty());
        }
        if (image.size() >= 8 && std::memcmp(image.data(), "FORM", 4) == 0) {
            const uint32_t body = static_cast<uint32_t>(image.size() - 8);
            std::memcpy(image.data() + 4, &body, 4);
            if (!Load(image, &error)) {
                EXPECT_FALSE(error.empty());
            }
        }
        ++replayed;
    }
    EXPECT_GT(replayed, 0);
}

// A texture-page record lying on bytecode would be read after the loader patched
// the code: the image is refused before anything is read.
TEST_F(RegressionInputTest, TexturePageRecordsOnTheCodeAreRefused) {
    dataimage::GameImageDesc d;
    // push.v whose reference the loader patches (from 0 to the variable's id).
    d.code = {{"gml_Script_a", {0xC0050000u, 0x0u, 0x9C050000u}}};
    d.variables = {{"v", -1, 0, {{0, 0}}}};
    d.customChunks.push_back(dataimage::TextureChunk({dataimage::SamplePagePng()}));
    std::vector<uint8_t> image = dataimage::BuildGameImage(d);
    std::string error;
    ASSERT_TRUE(Load(image, &error)) << error;

    // The record moved onto the first bytecode word of the code.
    const size_t code = static_cast<size_t>(dataimage::FindChunk(image, "CODE")) + 8;
    const uint32_t record = dataimage::ReadU32(image, code + 4);
    const uint32_t bytecode = record + 12 + dataimage::ReadU32(image, record + 12);
    const size_t textures = static_cast<size_t>(dataimage::FindChunk(image, "TXTR")) + 8;
    dataimage::WriteU32(image, textures + 4, bytecode);
    EXPECT_FALSE(Load(image, &error));
    EXPECT_NE(error.find("lies inside the code"), std::string::npos) << error;
}

}  // namespace
