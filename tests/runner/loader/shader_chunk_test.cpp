// The SHDR chunk: records of every layout (plain, extended of version 0, 1 and 2),
// empty slots, offsets of 0, and damaged records that refuse the chunk whole.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "data_image_assets.h"
#include "data_image_writer.h"
#include "render/shader/shader.h"
#include "room_test_support.h"
#include "runner/loader/game_data.h"

namespace {

using dataimage::ShaderDesc;

// Without a version the record is a plain one; with a version it is extended. Sources 2 and 3 are
// among those left unset, and the reader must report them as null.
ShaderDesc Sample(const std::string& name, std::optional<int32_t> version) {
    ShaderDesc s;
    s.name = name;
    s.version = version;
    s.sources[0] = "attribute vec3 in_Position;\nvoid main() { gl_Position = vec4(in_Position, 1.0); }\n";
    s.sources[1] = "void main() { gl_FragColor = vec4(1.0); }\n";
    s.sources[4] = "hlsl vertex";
    s.sources[5] = "hlsl fragment";
    // The unset name in the middle must keep its place, so that the third attribute stays at index
    // 2.
    s.attributes = {"in_Position", std::nullopt, "in_TextureCoord"};
    // Blob 1 is empty on purpose: its slot exists but must read as no data. The contents differ
    // throughout, so a blob read from the wrong slot does not match.
    s.blobs = {{1, 2, 3}, {}, {4, 5, 6, 7, 8}, {9}, {10, 11}, {12}};
    return s;
}

// A built image with the place of the shader chunk's content in it, in the form the reader's
// arguments take.
struct Chunk {
    std::vector<uint8_t> image;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// An unset entry becomes an empty slot. The tag and the size word are skipped, so offset points at
// the record count and size leaves those 8 bytes out.
Chunk Build(std::vector<std::optional<ShaderDesc>> shaders) {
    dataimage::GameImageDesc d;
    d.customChunks.push_back(dataimage::ShaderChunk(std::move(shaders)));
    Chunk c;
    c.image = dataimage::BuildGameImage(d);
    int64_t at = dataimage::FindChunk(c.image, "SHDR");
    EXPECT_GE(at, 0);
    c.offset = static_cast<uint32_t>(at + 8);
    c.size = dataimage::ReadU32(c.image, static_cast<size_t>(at + 4));
    return c;
}

TEST(ShaderChunk, EveryRecordLayoutReadsItsFields) {
    struct Case {
        std::optional<int32_t> version;
        int blobsRead;  // blobs with data: 0-3 from version 1, 4 and 5 from version 2
    };
    const Case cases[] = {{std::nullopt, 0}, {0, 0}, {1, 4}, {2, 6}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.version ? *k.version : -1);
        Chunk c = Build({Sample("sh_one", k.version)});
        std::vector<ShaderRecord> records;
        char why[256] = "";
        ASSERT_TRUE(Shader_ReadChunk(c.image.data(), static_cast<uint32_t>(c.image.size()), c.offset, c.size, &records,
                                     why, sizeof why))
            << why;
        ASSERT_EQ(records.size(), 1u);
        const ShaderRecord& r = records[0];
        EXPECT_STREQ(r.name, "sh_one");
        EXPECT_EQ(r.type, 1);
        EXPECT_EQ(r.extended, k.version.has_value());
        EXPECT_STREQ(r.sources[SHADER_SOURCE_GLSL_ES_FRAGMENT], "void main() { gl_FragColor = vec4(1.0); }\n");
        EXPECT_STREQ(r.sources[SHADER_SOURCE_HLSL9_VERTEX], "hlsl vertex");
        EXPECT_EQ(r.sources[SHADER_SOURCE_GLSL_VERTEX], nullptr);
        EXPECT_EQ(r.sources[SHADER_SOURCE_FURTHER_2], nullptr);
        ASSERT_EQ(r.attributes.size(), 3u);
        EXPECT_STREQ(r.attributes[0], "in_Position");
        EXPECT_EQ(r.attributes[1], nullptr);
        EXPECT_STREQ(r.attributes[2], "in_TextureCoord");
        // Sample's version does not change its blobs, so this is the full set whichever layout the
        // record under test has.
        const std::vector<std::vector<uint8_t>> blobs = Sample("", 2).blobs;
        for (int b = 0; b < 6; ++b) {
            // With version 1, blobs 0, 2 and 3 are present: 1 is empty, and 4 and 5 lie past the
            // limit of 4. Version 2 adds those two.
            bool present = b < k.blobsRead && !blobs[b].empty();
            EXPECT_EQ(r.blobs[b] != nullptr, present) << "blob " << b;
            if (b < 4) {
                EXPECT_EQ(r.blobLengths[b], present ? static_cast<int32_t>(blobs[b].size()) : 0) << b;
            }
            if (present) {
                EXPECT_EQ(std::memcmp(r.blobs[b], blobs[b].data(), blobs[b].size()), 0) << "blob " << b;
            }
        }
    }
}

TEST(ShaderChunk, EmptySlotsAddNoShaderAndLaterIdsMoveDown) {
    // Ids count only the filled slots: sh_a stands in slot 1 and gets id 0, sh_b in slot 3 and
    // gets id 1.
    Chunk c = Build({std::nullopt, Sample("sh_a", 2), std::nullopt, Sample("sh_b", std::nullopt)});
    char why[256] = "";
    ASSERT_TRUE(Shader_Load(c.image.data(), static_cast<uint32_t>(c.image.size()), c.offset, c.size, why, sizeof why))
        << why;
    EXPECT_EQ(Shader_Count(), 2);
    EXPECT_EQ(Shader_Find("sh_a"), 0);
    EXPECT_EQ(Shader_Find("sh_b"), 1);
    // A name must match whole; the common start of both names finds nothing.
    EXPECT_EQ(Shader_Find("sh_"), -1);
    EXPECT_TRUE(Shader_Exists(1));
    EXPECT_FALSE(Shader_Exists(2));
    EXPECT_FALSE(Shader_Exists(-1));
    EXPECT_EQ(Shader_Data(0)->id, 0);
    // A record whose GLSL ES texts are missing is kept as an invalid shader.
    ShaderDesc bare;
    // No source is set, so both GLSL ES texts are missing.
    bare.name = "sh_bare";
    Chunk d = Build({bare});
    ASSERT_TRUE(Shader_Load(d.image.data(), static_cast<uint32_t>(d.image.size()), d.offset, d.size, why, sizeof why));
    // A load replaces the table rather than adding to it, so the two shaders from before are gone.
    ASSERT_EQ(Shader_Count(), 1);
    EXPECT_TRUE(Shader_Data(0)->hasError);
    EXPECT_EQ(Shader_Data(0)->errorText, "Invalid shader");
    // The table is global and this test has no fixture, so it is emptied here for the tests that
    // follow.
    Shader_FreeAll();
}

// Each damage refuses the whole chunk and leaves the table as it was.
TEST(ShaderChunk, DamagedRecordsRefuseTheWholeChunk) {
    struct Damage {
        const char* what;
        // chunk is the offset of the record count, second that of the second record. Each function
        // overwrites a single word, so one fault is tested at a time.
        void (*apply)(std::vector<uint8_t>& image, uint32_t chunk, uint32_t second);
    };
    const Damage damages[] = {
        {"count past the chunk",
         [](std::vector<uint8_t>& m, uint32_t chunk, uint32_t) { dataimage::WriteU32(m, chunk, 1000); }},
        {"record past the image",
         [](std::vector<uint8_t>& m, uint32_t chunk, uint32_t) {
             // The second slot now points 8 bytes before the end of the image: the record starts
             // inside, but its fields run out of it.
             dataimage::WriteU32(m, chunk + 8, static_cast<uint32_t>(m.size() - 8));
         }},
        {"name not a text",
         [](std::vector<uint8_t>& m, uint32_t, uint32_t second) { dataimage::WriteU32(m, second, 3); }},
        {"source past the image",
         [](std::vector<uint8_t>& m, uint32_t, uint32_t second) {
             // The source offsets start at byte 8 of a record, after the name and one more word.
             dataimage::WriteU32(m, second + 8, static_cast<uint32_t>(m.size() + 40));
         }},
        {"attribute count too large",
         [](std::vector<uint8_t>& m, uint32_t, uint32_t second) { dataimage::WriteU32(m, second + 40, 0x40000000u); }},
        {"attribute name not a text",
         [](std::vector<uint8_t>& m, uint32_t, uint32_t second) { dataimage::WriteU32(m, second + 44, 1); }},
        {"blob past the image",
         [](std::vector<uint8_t>& m, uint32_t, uint32_t second) {
             // version word after three names, then blob 0's offset and length
             dataimage::WriteU32(m, second + 44 + 12 + 8, 0x7FFFFFF0u);
         }},
        {"blob starting past the image",
         [](std::vector<uint8_t>& m, uint32_t, uint32_t second) {
             // The three attribute names fill bytes 44 to 55, the version word is at 56, and so
             // blob 0 has its offset at 60 and its length at 64.
             dataimage::WriteU32(m, second + 44 + 12 + 4, static_cast<uint32_t>(m.size() + 4));
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        Chunk good = Build({Sample("sh_keep", 1)});
        char why[256] = "";
        // A good shader is loaded in every round, so that each damage is checked against a table
        // known to hold exactly sh_keep.
        ASSERT_TRUE(Shader_Load(good.image.data(), static_cast<uint32_t>(good.image.size()), good.offset, good.size,
                                why, sizeof why));
        // The first record stays whole and only the second or the count is damaged, so a reader
        // that kept what it had read so far would leave a record behind.
        Chunk c = Build({Sample("sh_first", 2), Sample("sh_second", 2)});
        // The count takes the first word and slot 0 the next, so slot 1 is at 8.
        uint32_t second = dataimage::ReadU32(c.image, c.offset + 8);
        damage.apply(c.image, c.offset, second);
        std::vector<ShaderRecord> records;
        EXPECT_FALSE(Shader_ReadChunk(c.image.data(), static_cast<uint32_t>(c.image.size()), c.offset, c.size, &records,
                                      why, sizeof why));
        EXPECT_TRUE(records.empty());
        EXPECT_NE(why[0], 0);
        EXPECT_FALSE(
            Shader_Load(c.image.data(), static_cast<uint32_t>(c.image.size()), c.offset, c.size, why, sizeof why));
        // One shader under its old name means that the refused load neither emptied the table nor
        // added sh_first to it.
        EXPECT_EQ(Shader_Count(), 1);
        EXPECT_EQ(Shader_Find("sh_keep"), 0);
    }
    Shader_FreeAll();
}

// The same chunk read through the whole loader instead of by direct calls; the room fixture
// supplies the image description, the load and the image bytes.
class ShaderChunkLoadTest : public roomtest::RoomWorld {};

TEST_F(ShaderChunkLoadTest, TheLoaderReadsTheChunkAndNamesItWhenDamaged) {
    dataimage::GameImageDesc d = Image();
    d.customChunks.push_back(dataimage::ShaderChunk({std::nullopt, Sample("sh_glow", 2)}));
    ASSERT_TRUE(Load(d)) << GameData_LastError();
    EXPECT_EQ(Shader_Count(), 1);
    EXPECT_EQ(Shader_Find("sh_glow"), 0);

    // Load takes a description, so damaged bytes cannot go through it: the image is built again,
    // changed by hand and taken through both passes here.
    image_ = dataimage::BuildGameImage(d);
    const int64_t chunk = dataimage::FindChunk(image_, "SHDR");
    // 8 bytes of chunk header, 4 for the count and 4 for the empty first slot make 16.
    const uint32_t record = dataimage::ReadU32(image_, static_cast<size_t>(chunk + 16));  // the second slot
    dataimage::WriteU32(image_, record + 8, static_cast<uint32_t>(image_.size() + 40));   // its first source
    // This pass must still succeed, which puts the refusal on the pass that reads the chunks.
    ASSERT_TRUE(Code_Load(image_.data(), static_cast<uint32_t>(image_.size()))) << GameData_LastError();
    EXPECT_FALSE(GameData_ProcessChunks(image_.data(), static_cast<uint32_t>(image_.size())));
    EXPECT_NE(std::string(GameData_LastError()).find("SHDR"), std::string::npos) << GameData_LastError();
}

}  // namespace
