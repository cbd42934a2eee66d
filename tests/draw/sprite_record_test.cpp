// The sprite table read from SPRT chunks: records written field by field here (not
// through the writer's sprite helper), masks unpacked from bit rows, the bounding
// radius, damaged records refused whole, and the table's look-ups.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "data_image_assets.h"
#include "data_image_writer.h"
#include "draw/sprite/sprite.h"

namespace sprite_record_test {

using dataimage::ChunkBuilder;
using dataimage::ImageBuilder;
using dataimage::Label;

// Holds the image bytes together with the result, so they outlive the load for as long as the test
// looks at the table.
struct Loaded {
    std::vector<uint8_t> image;
    bool ok = false;
    std::string error;
};

// Builds an image whose SPRT chunk `write` fills, and loads it.
Loaded LoadChunk(const std::function<void(ImageBuilder&, ChunkBuilder&)>& write) {
    ImageBuilder builder;
    ChunkBuilder& c = builder.AddChunk("SPRT");
    write(builder, c);
    Loaded out;
    out.image = builder.Build();
    // The chunk's length is the 32-bit word at at + 4 and its contents start at at + 8; the loader
    // gets both, so it can tell the end of the chunk from the end of the image.
    const int64_t at = dataimage::FindChunk(out.image, "SPRT");
    char error[512] = {};
    out.ok = Sprite_Load(out.image.data(), static_cast<uint32_t>(out.image.size()), static_cast<uint32_t>(at + 8),
                         dataimage::ReadU32(out.image, static_cast<size_t>(at + 4)), error, sizeof error);
    // The buffer starts zeroed, so a load that writes no message gives an empty string here.
    out.error = error;
    return out;
}

// The 60-byte head of a plain record: box stored left, right, bottom, top.
void Head(ChunkBuilder& c, const char* name, int32_t w, int32_t h, int32_t left, int32_t right, int32_t bottom,
          int32_t top, int32_t ox, int32_t oy, int32_t frames, bool precise = true) {
    // Seven four-byte fields here and eight on the next line make the 60 bytes. The frame count
    // comes last, so a caller goes on with one entry per frame and then the mask count, or with
    // the extended block when the count is -1.
    c.Text(name).I32(w).I32(h).I32(left).I32(right).I32(bottom).I32(top);
    c.I32(1).I32(0).I32(1).I32(0).I32(precise).I32(ox).I32(oy).I32(frames);
}

class SpriteRecordTest : public ::testing::Test {
protected:
    // The table is emptied before the blocks are counted, so sprites left by an earlier test do
    // not raise the starting figure.
    void SetUp() override {
        Sprite_ResetTable();
        blocks_ = MemoryManager::BlocksInUse();
    }
    // The table must be emptied before the comparison, since blocks still owned by its sprites
    // would count as leaked. This also checks that a refused chunk releases what it had allocated.
    void TearDown() override {
        Sprite_ResetTable();
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks_) << "blocks leaked";
    }
    int64_t blocks_ = 0;
};

TEST_F(SpriteRecordTest, APlainRecordGivesItsBoxInMemoryOrderItsFramesAndItsUnpackedMask) {
    Loaded l = LoadChunk([](ImageBuilder&, ChunkBuilder& c) {
        // Bind ties a slot to the current write position, so it has to come directly before the
        // record it stands for.
        std::vector<Label> slots = c.ListHeader(3);
        c.Bind(slots[0]);
        // The right edge of 125 lies far past the width of 13. The checks below expect it back
        // unchanged, so loading does not clamp a box to the frame.
        Head(c, "spr_wide", 13, 16, 1, 125, 7, 0, 8, 8, 2);
        c.U32(0).U32(0);  // two frames without entries
        c.I32(1);         // one mask of 16 rows x 2 bytes
        // A row is padded to whole bytes: 13 pixels take (13 + 7) / 8 = 2 bytes. The highest bit
        // is the leftmost pixel, so 0xA0 = 10100000 sets pixels 0 and 2.
        c.U8(0xA0).U8(0x08);
        // Only the last row has another bit set. Finding it at (12, 15) proves that rows advance
        // by two bytes and not by 13 bits.
        for (int32_t row = 1; row < 16; ++row) c.U8(0x00).U8(row == 15 ? 0x08 : 0x00);
        // slot 1 stays empty
        c.Bind(slots[2]);
        Head(c, "spr_empty", 4, 4, 0, 3, 3, 0, 0, 0, 0);
        c.I32(0);
    });
    ASSERT_TRUE(l.ok) << l.error;
    ASSERT_EQ(Sprite_Number(), 3);
    const CSprite* s = Sprite_Data(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->bboxLeft, 1);
    EXPECT_EQ(s->bboxTop, 0);
    EXPECT_EQ(s->bboxRight, 125);
    EXPECT_EQ(s->bboxBottom, 7);
    EXPECT_EQ(s->frameCount, 2);
    EXPECT_EQ(s->xOrigin, 8);
    EXPECT_TRUE(s->masksBuilt);
    ASSERT_EQ(s->maskCount, 1);
    // Unpacked masks take one byte per pixel, 208 here, against the 32 bytes stored in the record.
    EXPECT_EQ(s->masks[0].size, 13 * 16);
    // 0xA0: pixels 0 and 2 of the first row; 0x08 in the second byte: pixel 12.
    std::vector<int32_t> firstRow;
    for (int32_t x = 0; x < 13; ++x) firstRow.push_back(s->MaskByte(0, x, 0));
    EXPECT_EQ(firstRow, (std::vector<int32_t>{1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(s->MaskByte(0, 12, 15), 1);
    EXPECT_EQ(s->MaskByte(0, 11, 15), 0);
    EXPECT_EQ(s->MaskByte(1, 0, 0), 1) << "one mask serves every frame";
    // Column 13 is just outside the frame; -1 keeps that apart from 0, an empty pixel inside it.
    EXPECT_EQ(s->MaskByte(0, 13, 0), -1);
    // The farthest corners from origin (8, 8) are (0, 0) and (0, 16): sqrt(128) = 11.31 -> 12.
    EXPECT_EQ(s->boundingRadius, 12);

    // An empty slot still counts in Sprite_Number, so later sprites keep their index, but it has
    // no data.
    EXPECT_EQ(Sprite_Data(1), nullptr);
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_STREQ(Sprite_GetName(1), "<undefined>");
    EXPECT_STREQ(Sprite_GetName(0), "spr_wide");
    EXPECT_EQ(Sprite_Find("spr_empty"), 2);
    EXPECT_EQ(Sprite_Find("SPR_EMPTY"), -1);
    EXPECT_EQ(Sprite_Data(2)->frameCount, 0);
    EXPECT_FALSE(Sprite_Data(2)->masksBuilt);
    EXPECT_EQ(Sprite_Data(3), nullptr);
    EXPECT_EQ(Sprite_Data(-1), nullptr);
}

TEST_F(SpriteRecordTest, TheWritersSpritesLoadWithTheirMasks) {
    dataimage::SpriteDesc d;
    d.name = "spr_dot";
    d.width = 3;
    d.height = 2;
    // One byte per pixel, row by row. With a width of 3 the second row starts in a new byte of the
    // record, so a writer and loader that disagreed on padding would show up here.
    d.masks = {{0, 1, 0, 1, 1, 1}};
    ImageBuilder builder;
    dataimage::CustomChunkDesc chunk = dataimage::SpriteChunk({d});
    Loaded l = LoadChunk([&](ImageBuilder& image, ChunkBuilder& c) { chunk.write(image, c); });
    ASSERT_TRUE(l.ok) << l.error;
    const CSprite* s = Sprite_Data(0);
    std::vector<int32_t> bytes;
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) bytes.push_back(s->MaskByte(0, x, y));
    }
    EXPECT_EQ(bytes, (std::vector<int32_t>{0, 1, 0, 1, 1, 1}));
}

TEST_F(SpriteRecordTest, BoundingRadiusIsTheFarthestCornerRoundedUp) {
    struct Case {
        int32_t w, h, ox, oy, radius;
    };
    // 400 x 108 from (0, 0) gives sqrt(160000 + 11664) = 414.3, so 415. The case 10 x 0 is exactly
    // 10 and must not be rounded up to 11. An origin of -4 lies outside the frame: the far corner
    // is 20 across and 16 down, sqrt(656) = 25.6, so 26.
    const Case cases[] = {
        {16, 16, 8, 8, 12}, {400, 108, 0, 0, 415}, {1, 1, 0, 0, 2}, {10, 0, 10, 0, 10}, {16, 16, -4, 0, 26}};
    for (const Case& c : cases) {
        CSprite s;
        s.width = c.w;
        s.height = c.h;
        s.xOrigin = c.ox;
        s.yOrigin = c.oy;
        s.ComputeBoundingRadius();
        EXPECT_EQ(s.boundingRadius, c.radius) << c.w << "x" << c.h << " origin " << c.ox << "," << c.oy;
    }
}

TEST_F(SpriteRecordTest, FramesWrapAroundTheirCount) {
    CSprite s;
    s.frameCount = 6;
    // The C++ remainder of -1 by 6 is -1, so negative frames need the extra step to 5. A count of
    // 0, tested last, must not reach the division at all.
    EXPECT_EQ(s.WrapFrame(-1), 5);
    EXPECT_EQ(s.WrapFrame(13), 1);
    EXPECT_EQ(s.WrapFrame(6), 0);
    s.frameCount = 0;
    EXPECT_EQ(s.WrapFrame(3), 0);
}

TEST_F(SpriteRecordTest, ExtendedRecordsKeepTheirKindAndReadNoMasks) {
    Loaded l = LoadChunk([](ImageBuilder&, ChunkBuilder& c) {
        std::vector<Label> slots = c.ListHeader(3);
        c.Bind(slots[0]);
        // A frame count of -1 marks an extended record. The second word after the head is its
        // kind: 1 for vector, 2 for skeleton, and 9 below for one the loader does not know.
        Head(c, "spr_vector", 8, 8, 0, 7, 7, 0, 0, 0, -1);
        c.I32(1).I32(1).I32(0).Zeros(44);  // an empty vector block: no tables, shapes or frames
        c.Bind(slots[1]);
        Head(c, "spr_skeleton", 8, 8, 0, 7, 7, 0, 0, 0, -1);
        // The lengths 3, 2 and 1 match the bytes at the end: "abc", "de" and the single 7. These
        // six bytes leave the position unaligned, hence the Align before the next record.
        c.I32(1).I32(2).I32(0).I32(3).I32(2).I32(1).I32(64).I32(64).Raw("abc", 3).Raw("de", 2).U8(7);
        c.Align(4);
        c.Bind(slots[2]);
        Head(c, "spr_unknown", 8, 8, 0, 7, 7, 0, 0, 0, -1);
        c.I32(1).I32(9).I32(0);
    });
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(Sprite_Data(0)->kind, SPRITE_KIND_VECTOR);
    EXPECT_TRUE(Sprite_Data(0)->fromGameData);
    EXPECT_EQ(Sprite_Data(0)->frameCount, 0);
    EXPECT_EQ(Sprite_Data(1)->kind, SPRITE_KIND_SKELETON);
    EXPECT_EQ(Sprite_Data(1)->frameCount, SPRITE_SKELETON_FRAMES);
    // An unknown kind is not an error: the sprite loads as a bitmap without frames.
    EXPECT_EQ(Sprite_Data(2)->kind, SPRITE_KIND_BITMAP);
    EXPECT_EQ(Sprite_Data(2)->frameCount, 0);
    for (int32_t i = 0; i < 3; ++i) EXPECT_FALSE(Sprite_Data(i)->masksBuilt);
}

// Each case spoils one record; the chunk is refused whole and the table kept.
TEST_F(SpriteRecordTest, DamagedRecordsAreRefusedWholeWithTheReason) {
    struct Case {
        const char* what;
        std::function<void(ChunkBuilder&)> record;
        const char* reason;
    };
    const Case cases[] = {
        {"mask bits cut short",
         [](ChunkBuilder& c) {
             Head(c, "b", 16, 16, 0, 15, 15, 0, 0, 0, 1);
             // One 16 x 16 mask takes 16 rows of 2 bytes, 32 in all. Two are announced, so 64
             // bytes are needed and half of them are absent.
             c.U32(0).I32(2).Zeros(32);
         },
         "masks"},
        {"negative mask count",
         [](ChunkBuilder& c) {
             Head(c, "b", 4, 4, 0, 3, 3, 0, 0, 0, 0);
             c.I32(-1);
         },
         "mask count"},
        {"frame count below -1",
         [](ChunkBuilder& c) {
             // Since -1 is the mark of an extended record, -2 is the first count that is refused.
             Head(c, "b", 4, 4, 0, 3, 3, 0, 0, 0, -2);
             c.I32(0);
         },
         "frame count"},
        {"frames past the chunk",
         [](ChunkBuilder& c) {
             Head(c, "b", 4, 4, 0, 3, 3, 0, 0, 0, 1000000);
             c.I32(0);
         },
         "frame entries"},
        {"negative width",
         [](ChunkBuilder& c) {
             Head(c, "b", -4, 4, 0, 3, 3, 0, 0, 0, 0);
             c.I32(0);
         },
         "negative"},
        {"entry outside the image",
         [](ChunkBuilder& c) {
             Head(c, "b", 4, 4, 0, 3, 3, 0, 0, 0, 1);
             // An entry of 0 means a frame without one, as in the first test; this offset is not 0
             // and points far past the end of the image.
             c.U32(0x7FFFFFF0).I32(0);
         },
         "texture-page entry"},
        {"record cut short", [](ChunkBuilder& c) { c.Text("b").I32(4).I32(4); }, "outside the chunk"},
        {"skeleton data past the chunk",
         [](ChunkBuilder& c) {
             Head(c, "b", 4, 4, 0, 3, 3, 0, 0, 0, -1);
             // The first length claims 100000 bytes, and none follow.
             c.I32(1).I32(2).I32(0).I32(100000).I32(0).I32(0).I32(1).I32(1);
         },
         "skeleton data"},
    };
    for (const Case& k : cases) {
        // A good table first: a refused chunk must leave it as it was.
        Sprite_ResetTable();
        Sprite_AddEmpty();
        Loaded l = LoadChunk([&](ImageBuilder&, ChunkBuilder& c) {
            std::vector<Label> slots = c.ListHeader(2);
            c.Bind(slots[0]);
            // The sound record comes first, so the refusal must also drop a sprite that had
            // already been read, and the message must name index 1 and not 0.
            Head(c, "good", 2, 2, 0, 1, 1, 0, 0, 0, 0);
            c.I32(0);
            c.Bind(slots[1]);
            k.record(c);
        });
        EXPECT_FALSE(l.ok) << k.what;
        EXPECT_NE(l.error.find("sprite 1"), std::string::npos) << k.what << ": " << l.error;
        EXPECT_NE(l.error.find(k.reason), std::string::npos) << k.what << ": " << l.error;
        EXPECT_EQ(Sprite_Number(), 1) << k.what;
        EXPECT_STREQ(Sprite_GetName(0), "__newsprite0") << k.what;
    }
}

TEST_F(SpriteRecordTest, AListWhoseCountDoesNotFitIsRefused) {
    // Five slots need 20 bytes after the count, but only 4 follow.
    Loaded l = LoadChunk([](ImageBuilder&, ChunkBuilder& c) { c.U32(5).U32(0); });
    EXPECT_FALSE(l.ok);
    EXPECT_NE(l.error.find("does not fit"), std::string::npos) << l.error;
}

TEST_F(SpriteRecordTest, TheTableAddsDeletesAndFindsSprites) {
    EXPECT_EQ(Sprite_AddEmpty(), 0);
    EXPECT_EQ(Sprite_AddEmpty(), 1);
    EXPECT_STREQ(Sprite_GetName(1), "__newsprite1");
    const CSprite* s = Sprite_Data(1);
    EXPECT_EQ(s->width, 1);
    EXPECT_TRUE(s->precise);
    EXPECT_TRUE(s->transparent);
    EXPECT_EQ(s->index, 1);
    EXPECT_TRUE(Sprite_Delete(0));
    EXPECT_FALSE(Sprite_Delete(0));
    EXPECT_FALSE(Sprite_Delete(7));
    // Deleting empties the slot without shortening the table, so sprite 1 keeps its index.
    EXPECT_EQ(Sprite_Number(), 2);
    EXPECT_EQ(Sprite_Find("__newsprite0"), -1);
    EXPECT_EQ(Sprite_Find("__newsprite1"), 1);
    EXPECT_EQ(Sprite_AddEmpty(), 2) << "slots are never reused";
}

TEST_F(SpriteRecordTest, ManualBoxesOnlyInManualMode) {
    CSprite s;
    // A new sprite is not in mode 2, so this call changes nothing and the right edge stays 0.
    s.SetBbox(1, 2, 3, 4);
    EXPECT_EQ(s.bboxRight, 0);
    s.SetBboxMode(2);
    s.SetBbox(1, 2, 3, 4);
    EXPECT_EQ(s.bboxRight, 3);
    EXPECT_EQ(s.bboxBottom, 4);
    // A mode out of range is ignored and the old one kept.
    s.SetBboxMode(5);
    EXPECT_EQ(s.bboxMode, 2);
}

}  // namespace sprite_record_test
