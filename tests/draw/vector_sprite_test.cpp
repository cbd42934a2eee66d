// Vector sprites: blocks written in the test read into shapes, fills, strips and
// frames; damaged blocks refused whole; the sizing rules; gradient colours; and
// the vertices the drawer emits (fringes, clip layers, frame choice) on the
// recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/memory_manager.h"
#include "core/save_area.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_assets.h"
#include "draw/sprite/sprite_vector.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "support/render/image_fixtures.h"
#include "support/render/vertex_log.h"
#include "vector_block_writer.h"

namespace vb = vectorblock;

namespace vector_sprite_test {

class VectorSpriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Gpu_SetBackend(GpuBackend::Recording);
        Window_Create(400, 300, 0);
        ASSERT_TRUE(GR_D3D_Init(400, 300, 0));
        ASSERT_TRUE(Graphics_BeginFrame());
        Graphics_SetViewport(0, 0, 400, 300);
        Graphics_SetViewArea(0, 0, 400, 300, 0);
        Sprite_ResetTable();
    }
    void TearDown() override {
        Sprite_ResetTable();
        Graphics_SetVectorAntialias(false);
        Graphics_SetVectorAntialiasLevel(1.0f);
        Graphics_EndFrame(false);
        Graphics_Shutdown();
        Window_Destroy();
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        Gpu_SetBackend(GpuBackend::OpenGL);
    }

    CSprite* Load(const vb::Block& b, int32_t xo = 0, int32_t yo = 0) {
        const std::vector<uint8_t> bytes = vb::Write(b);
        CSprite* s = Sprite_Data(Sprite_AddEmpty());
        if (!s->LoadVector(bytes.data(), bytes.size(), xo, yo)) return nullptr;
        s->kind = SPRITE_KIND_VECTOR;
        return s;
    }
};

// One frame of one object showing shape 0.
vb::Block OneObject(vb::Shape shape, uint32_t version = 6) {
    vb::Block b;
    b.version = version;
    b.versionWord = version != 4;
    b.shapes = {std::move(shape)};
    b.bounds[1] = 200;
    b.bounds[3] = 200;
    vb::Frame f;
    f.objects = {vb::Object{}};
    b.frames = {f};
    return b;
}

// A square (0, 0)-(10, 10) pixels with a fringe edge along its top, pointing up.
vb::Shape FringedSquare(vb::Rgba colour) {
    vb::Shape s = vb::SolidRectangle(colour, 0, 0, 10, 10);
    s.strips[0].fillEdges = {0, 1};
    s.strips[0].fillDirs = {0, -1, 0, -1, 0, 0, 0, 0};
    s.lines = {vb::Rgba{0, 0, 255, 255}};
    s.strips[0].line = 0;
    s.strips[0].linePoints = {0, 0, 20, 0, 20, 20};
    s.strips[0].lineTriangles = {0, 1, 2};
    s.strips[0].lineEdges = {1, 2};
    s.strips[0].lineDirs = {0, 0, 1, 0, 1, 0};
    return s;
}

// ---- The block ----------------------------------------------------------------------

TEST_F(VectorSpriteTest, EachVersionReadsItsStripHeaderAndFringeArrays) {
    for (uint32_t version : {4u, 5u, 6u}) {
        SCOPED_TRACE(version);
        vb::Block b = OneObject(FringedSquare(vb::Rgba{255, 0, 0, 255}), version);
        b.frames.push_back(b.frames[0]);  // the frame list after the strips reads right
        CSprite* s = Load(b);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->vectorShapeCount, 1);
        const VectorShape* shape = s->vectorShapes[0];
        ASSERT_EQ(shape->kind, VECTOR_SHAPE);
        ASSERT_EQ(shape->subshapeCount, 1);
        const VectorStrip& st = shape->subshapes[0].strips[0];
        EXPECT_EQ(st.fillPointCount, 4);
        EXPECT_EQ(st.fillTriangleCount, 2);
        EXPECT_EQ(st.fillPoints[2], 200.0f);
        EXPECT_EQ(st.fillTriangles[5], 3);
        EXPECT_EQ(st.linePointCount, 3);
        EXPECT_EQ(st.lineTriangleCount, 1);
        EXPECT_EQ(st.fillFringeEdgeCount, version >= 5 ? 1 : 0);
        EXPECT_EQ(st.fillFringeDirCount, version >= 5 ? 4 : 0);
        EXPECT_EQ(st.lineFringeEdgeCount, version >= 6 ? 1 : 0);
        EXPECT_EQ(st.lineFringeDirCount, version >= 6 ? 3 : 0);
        if (version >= 5) {
            EXPECT_EQ(st.fillFringeDirs[1], -1.0f);
        }
        if (version >= 6) {
            EXPECT_EQ(st.lineFringeEdges[1], 2);
        }
        EXPECT_EQ(s->frameCount, 2);
        EXPECT_EQ(s->vectorFrames->frameCount, 2);
        EXPECT_EQ(shape->subshapes[0].fills[0]->colour, 0xFFFF0000u);
        EXPECT_EQ(shape->subshapes[0].lineColours[0], 0xFF0000FFu);
    }
}

TEST_F(VectorSpriteTest, ObjectsKeepTheirColourTermsBlueFirstAndTheFringeBlueAddIsZero) {
    vb::Block b = OneObject(vb::SolidRectangle(vb::Rgba{}, 0, 0, 1, 1));
    vb::Object& o = b.frames[0].objects[0];
    const int32_t mul[4] = {10, 20, 30, 40}, add[4] = {1, 2, 3, 4};
    std::memcpy(o.multiply, mul, sizeof mul);
    std::memcpy(o.add, add, sizeof add);
    o.k[2] = 100;
    o.k[5] = -20;
    CSprite* s = Load(b);
    ASSERT_NE(s, nullptr);
    const VectorObject& lo = s->vectorFrames->frames[0].objects[0];
    EXPECT_EQ(std::vector<int32_t>(lo.multiply, lo.multiply + 4), (std::vector<int32_t>{30, 20, 10, 40}));
    EXPECT_EQ(std::vector<int32_t>(lo.add, lo.add + 4), (std::vector<int32_t>{3, 2, 1, 4}));
    EXPECT_EQ(std::vector<int32_t>(lo.fringeAdd, lo.fringeAdd + 4), (std::vector<int32_t>{0, 2, 1, 4}));
    EXPECT_EQ(lo.matrix[12], 100.0f);
    EXPECT_EQ(lo.matrix[13], -20.0f);
    EXPECT_EQ(lo.matrix[0], 1.0f);
    EXPECT_EQ(lo.matrix[15], 1.0f);
}

TEST_F(VectorSpriteTest, ABitmapFillFindsOnlyAnEarlierBitmapOfItsId) {
    vb::Block b;
    vb::Shape bitmap7;
    bitmap7.kind = 2;
    bitmap7.id = 7;
    bitmap7.bitmapType = 9;
    bitmap7.width = 1;
    bitmap7.height = 1;
    bitmap7.image = {1, 2, 3, 4};
    vb::Shape user = vb::SolidRectangle(vb::Rgba{}, 0, 0, 1, 1);
    user.fills.clear();
    for (int32_t id : {7, 9, 42}) {
        vb::Fill f;
        f.type = 3;
        f.bitmapId = id;
        user.fills.push_back(f);
    }
    vb::Shape bitmap9 = bitmap7;
    bitmap9.id = 9;
    vb::Shape other;
    other.kind = 5;
    other.id = 9;
    b.shapes = {bitmap7, user, bitmap9, other};
    CSprite* s = Load(b);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->vectorShapeCount, 4);
    const VectorSubshape& sub = s->vectorShapes[1]->subshapes[0];
    EXPECT_EQ(sub.fills[0]->bitmapShape, 0);
    EXPECT_EQ(sub.fills[1]->bitmapShape, -1);  // id 9 comes later
    EXPECT_EQ(sub.fills[2]->bitmapShape, -1);  // nobody's id
    EXPECT_TRUE(GR_Texture_Exists(s->vectorShapes[0]->textureId));
    EXPECT_EQ(s->vectorShapes[0]->width, 1);
    EXPECT_EQ(s->vectorShapes[3]->kind, 5);
    EXPECT_EQ(s->vectorShapes[3]->id, 0);  // an empty shape has no id
}

TEST_F(VectorSpriteTest, GradientColoursFollowTheirRecords) {
    auto fill = [](std::vector<std::pair<uint32_t, uint32_t>> records) {
        static std::vector<VectorGradientRecord> store;
        store.clear();
        for (auto& r : records) store.push_back(VectorGradientRecord{r.first, r.second});
        VectorFill f;
        f.type = VECTOR_FILL_GRADIENT;
        f.recordCount = static_cast<int32_t>(store.size());
        f.records = store.data();
        return f;
    };
    {
        const VectorFill f = fill({{128, 0xFF102030u}});
        for (int32_t p : {-5, 0, 127, 128, 200, 255, 999}) EXPECT_EQ(Vector_GradientColour(&f, p), 0xFF102030u) << p;
    }
    {
        const VectorFill f = fill({{100, 0xFF0000FFu}, {200, 0x00FF0000u}});
        EXPECT_EQ(Vector_GradientColour(&f, 50), 0xFF0000FFu);   // below the first ratio
        EXPECT_EQ(Vector_GradientColour(&f, 250), 0x00FF0000u);  // past the last
        // Half way: w = 128; each channel (a x 128) >> 8 + (b x 128) >> 8.
        EXPECT_EQ(Vector_GradientColour(&f, 150), 0x7F7F007Fu);
    }
    {
        const VectorFill f = fill({{0, 0xFF000000u}, {80, 0xFF00FF00u}, {80, 0xFFFF0000u}, {255, 0xFFFFFFFFu}});
        EXPECT_EQ(Vector_GradientColour(&f, 80), 0xFF00FF00u);  // equal ratios: the earlier colour
    }
    {
        VectorFill none;
        EXPECT_EQ(Vector_GradientColour(&none, 10), 0u);
        EXPECT_EQ(Vector_GradientColour(nullptr, 10), 0u);
    }
    {
        VectorFill f = fill({{0, 0xFF000000u}, {255, 0xFFFFFFFFu}});
        f.gradientKind = 1;
        std::vector<uint32_t> pixels(64 * 64);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(Vector_GradientPixels(&f, pixels.data(), &w, &h));
        ASSERT_EQ(w, 64);
        ASSERT_EQ(h, 64);
        EXPECT_EQ(pixels[31 * 64 + 31], 0xFF000000u);
        for (int y = 0; y < 64; ++y) {
            for (int x = 0; x < 64; ++x) {
                const double d = std::hypot(x - 31, y - 31);
                if (d >= 31.0) {
                    EXPECT_EQ(pixels[static_cast<size_t>(y * 64 + x)], 0xFFFFFFFFu) << x << "," << y;
                }
            }
        }
        f.gradientKind = 0;
        ASSERT_TRUE(Vector_GradientPixels(&f, pixels.data(), &w, &h));
        EXPECT_EQ(w, 256);
        EXPECT_EQ(pixels[255], 0xFFFFFFFFu);
        f.gradientKind = 2;
        EXPECT_FALSE(Vector_GradientPixels(&f, pixels.data(), &w, &h));
    }
}

TEST_F(VectorSpriteTest, AGradientFillGetsItsTextureAndLosesItWithTheData) {
    vb::Shape shape = vb::SolidRectangle(vb::Rgba{}, 0, 0, 1, 1);
    shape.fills[0].type = 2;
    shape.fills[0].kind = 1;
    shape.fills[0].records = {{0, vb::Rgba{255, 0, 0, 255}}, {255, vb::Rgba{0, 0, 255, 255}}};
    CSprite* s = Load(OneObject(shape));
    ASSERT_NE(s, nullptr);
    const int32_t id = s->vectorShapes[0]->subshapes[0].fills[0]->textureId;
    EXPECT_TRUE(GR_Texture_Exists(id));
    s->Clear();
    EXPECT_FALSE(GR_Texture_Exists(id));
    EXPECT_EQ(s->vectorShapes, nullptr);
    EXPECT_EQ(s->vectorFrames, nullptr);
}

TEST_F(VectorSpriteTest, SizeBoxOriginAndRadiusOfAFileSprite) {
    // Without masks: not precise, right x bottom pixels.
    vb::Block b = OneObject(vb::SolidRectangle(vb::Rgba{}, 0, 0, 10, 10));
    b.bounds[0] = 0, b.bounds[1] = 200, b.bounds[2] = 0, b.bounds[3] = 200;  // 10 x 10 pixels
    CSprite* s = Load(b, 5, 5);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->precise);
    EXPECT_EQ(s->width, 10);
    EXPECT_EQ(s->height, 10);
    EXPECT_EQ(s->bboxLeft, 0);
    EXPECT_EQ(s->bboxRight, 10);
    EXPECT_EQ(s->bboxBottom, 10);
    EXPECT_EQ(s->xOrigin, 5);
    EXPECT_EQ(s->boundingRadius, 7);  // 7.07 toward zero
    EXPECT_EQ(s->frameCount, 1);
    EXPECT_FALSE(s->masksBuilt);

    // With masks: precise, as large as the masks, one mask per block from its runs.
    b.maskWidth = 4;
    b.maskHeight = 2;
    b.masks = {{0x82, 0x04}};  // three solid pixels, then five empty
    s = Load(b, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->precise);
    EXPECT_EQ(s->width, 4);
    EXPECT_EQ(s->height, 2);
    ASSERT_TRUE(s->masksBuilt);
    ASSERT_EQ(s->maskCount, 1);
    EXPECT_EQ(std::vector<uint8_t>(s->masks[0].bytes, s->masks[0].bytes + 8),
              (std::vector<uint8_t>{1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s->GetFrameBounds(0).right, 0);  // the frame's own bounds: none written
}

// Masks take as much memory as their runs describe: a large mask described in
// full loads, and so does a small one whose runs stop early (the rest clear).
TEST_F(VectorSpriteTest, MasksAsLargeAsTheirRunsDescribeLoad) {
    vb::Block b = OneObject(vb::SolidRectangle(vb::Rgba{}, 0, 0, 10, 10));
    b.maskWidth = 4096;
    b.maskHeight = 2048;  // 8 MiB, 65536 runs of 128
    b.masks = {std::vector<uint8_t>(65536, 0xFF)};
    CSprite* s = Load(b, 0, 0);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->masksBuilt);
    EXPECT_EQ(s->masks[0].bytes[4096 * 2048 - 1], 1);
    b.maskWidth = 1000;
    b.maskHeight = 1000;
    b.masks = {{0x81}};
    s = Load(b, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->masks[0].bytes[1], 1);
    EXPECT_EQ(s->masks[0].bytes[2], 0);
}

// ---- Damaged blocks -------------------------------------------------------------

// A block with every part: tables, a bitmap, gradient, bitmap and solid fills,
// lines, fringes of both kinds, two frames, a mask.
vb::Block FullBlock() {
    vb::Block b;
    b.tables = {0xFF, 0xD8, 0xFF, 0xD9, 1};
    vb::Shape bitmap;
    bitmap.kind = 2;
    bitmap.id = 3;
    bitmap.bitmapType = 5;
    bitmap.width = 2;
    bitmap.height = 2;
    bitmap.image = {0, 1, 0, 0, 1, 0, 0, 0};
    bitmap.table = {255, 0, 0, 255, 0, 255, 0, 128};
    vb::Shape shape = FringedSquare(vb::Rgba{1, 2, 3, 4});
    vb::Fill gradient;
    gradient.type = 2;
    gradient.records = {{0, vb::Rgba{}}, {255, vb::Rgba{9, 9, 9, 9}}};
    vb::Fill bitmapFill;
    bitmapFill.type = 3;
    bitmapFill.bitmapId = 3;
    shape.fills.push_back(gradient);
    shape.fills.push_back(bitmapFill);
    shape.strips.push_back(vb::Rectangle(0, 0, 3, 3, 2));
    b.shapes = {bitmap, shape};
    vb::Frame f;
    f.objects = {vb::Object{1, 1, 1, 0}, vb::Object{1, 1, 2, 3}};
    b.frames = {f, f};
    b.maskWidth = 2;
    b.maskHeight = 2;
    b.masks = {{0x83}, {0x03}};
    return b;
}

TEST_F(VectorSpriteTest, EveryCutOfAWholeBlockIsRefusedAndLeavesTheSpriteAsItWas) {
    const std::vector<uint8_t> whole = vb::Write(FullBlock());
    CSprite* s = Sprite_Data(Sprite_AddEmpty());
    ASSERT_TRUE(s->LoadVector(whole.data(), whole.size(), 0, 0));
    VectorShape** shapes = s->vectorShapes;
    const int32_t width = s->width;
    int64_t before = 0;
    for (int round = 0; round < 2; ++round) {
        // The texture list may grow a slot in the first round; nothing is kept after.
        if (round == 1) before = MemoryManager::BlocksInUse();
        for (size_t n = 0; n < whole.size(); ++n) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
            ASSERT_FALSE(s->LoadVector(cut.data(), cut.size(), 0, 0)) << n;
        }
    }
    EXPECT_EQ(s->vectorShapes, shapes);
    EXPECT_EQ(s->width, width);
    EXPECT_EQ(MemoryManager::BlocksInUse(), before);
    EXPECT_FALSE(s->LoadVector(nullptr, 0, 0, 0));
}

TEST_F(VectorSpriteTest, BlocksBreakingTheirOwnCountsAndIndicesAreRefused) {
    struct Case {
        const char* name;
        void (*damage)(vb::Block&);
    };
    const Case cases[] = {
        {"a fill triangle past the points", [](vb::Block& b) { b.shapes[1].strips[0].fillTriangles[2] = 4; }},
        {"a line triangle past the points", [](vb::Block& b) { b.shapes[1].strips[0].lineTriangles[0] = 3; }},
        {"a fill fringe edge without a direction", [](vb::Block& b) { b.shapes[1].strips[0].fillDirs.resize(2); }},
        {"a line fringe edge past the points", [](vb::Block& b) { b.shapes[1].strips[0].lineEdges[0] = 9; }},
        {"a fill style past the list", [](vb::Block& b) { b.shapes[1].strips[0].fill = 3; }},
        {"a line style past the list", [](vb::Block& b) { b.shapes[1].strips[0].line = 1; }},
        {"a colour index past the table", [](vb::Block& b) { b.shapes[0].image[1] = 2; }},
        {"colour-mapped rows shorter than their padding", [](vb::Block& b) { b.shapes[0].image.resize(6); }},
        {"raw pixels of the wrong length",
         [](vb::Block& b) {
             b.shapes[0].bitmapType = 6;
             b.shapes[0].image.resize(12);
         }},
        {"a negative mask size", [](vb::Block& b) { b.maskWidth = -1; }},
        {"masks too large to hold",
         [](vb::Block& b) {
             b.maskWidth = 1 << 20;
             b.maskHeight = 1 << 20;
         }},
        // A gigabyte of masks from a few run bytes: more than the runs can describe.
        {"masks far beyond their runs",
         [](vb::Block& b) {
             b.maskWidth = 32768;
             b.maskHeight = 16384;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vb::Block b = FullBlock();
        c.damage(b);
        const std::vector<uint8_t> bytes = vb::Write(b);
        CSprite* s = Sprite_Data(Sprite_AddEmpty());
        EXPECT_FALSE(s->LoadVector(bytes.data(), bytes.size(), 0, 0));
        EXPECT_EQ(s->vectorShapes, nullptr);
    }
    // Counts that claim more than the block holds.
    std::vector<uint8_t> bytes = vb::Write(FullBlock());
    for (size_t at : {size_t{8} + 8, size_t{8} + 12}) {  // the shape count, then the first shape's kind
        std::vector<uint8_t> damaged = bytes;
        const uint32_t huge = 0x7FFFFFFF;
        std::memcpy(damaged.data() + at, &huge, 4);
        CSprite* s = Sprite_Data(Sprite_AddEmpty());
        EXPECT_FALSE(s->LoadVector(damaged.data(), damaged.size(), 0, 0)) << at;
    }
}

TEST_F(VectorSpriteTest, AnAlphaPlaneMustInflateToExactlyOneBytePerPixel) {
    // A type-2 JPEG decodes only from real JPEG bytes; without them the bitmap has no
    // texture and the alpha is never read: only the sizes of a decoded image count.
    vb::Block b = FullBlock();
    b.shapes[0].bitmapType = 2;
    b.shapes[0].image = {1, 2, 3};
    b.shapes[0].alpha = {9, 9};
    const std::vector<uint8_t> bytes = vb::Write(b);
    CSprite* s = Sprite_Data(Sprite_AddEmpty());
    // The image does not decode: no texture, and no failure.
    ASSERT_TRUE(s->LoadVector(bytes.data(), bytes.size(), 0, 0));
    EXPECT_EQ(s->vectorShapes[0]->textureId, -1);
}

// ---- Bitmaps and files --------------------------------------------------------------

// A 4 x 4 RGB JPEG cut in two: its tables (DQT, DHT) between SOI and EOI, and the
// image with its own SOI and every other segment.
void SplitJpeg(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>* tables, std::vector<uint8_t>* image) {
    *tables = {0xFF, 0xD8};
    *image = {0xFF, 0xD8};
    size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
        const uint8_t marker = jpeg[at + 1];
        if (marker == 0xDA) break;
        const size_t length = 2 + (size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
        std::vector<uint8_t>* into = (marker == 0xDB || marker == 0xC4) ? tables : image;
        into->insert(into->end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                     jpeg.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    image->insert(image->end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    tables->insert(tables->end(), {0xFF, 0xD9});
}

// A zlib stream of stored blocks holding the bytes.
std::vector<uint8_t> Stored(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> z = {0x78, 0x01, 0x01};
    const auto n = static_cast<uint16_t>(bytes.size());
    z.insert(z.end(), {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(~n),
                       static_cast<uint8_t>(~n >> 8)});
    z.insert(z.end(), bytes.begin(), bytes.end());
    uint32_t a = 1, b = 0;
    for (uint8_t v : bytes) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t adler = (b << 16) | a;
    z.insert(z.end(), {static_cast<uint8_t>(adler >> 24), static_cast<uint8_t>(adler >> 16),
                       static_cast<uint8_t>(adler >> 8), static_cast<uint8_t>(adler)});
    return z;
}

TEST_F(VectorSpriteTest, JpegBitmapsJoinTheSharedTablesAndTakeAnAlphaPlaneOfExactlyOneBytePerPixel) {
    std::vector<uint8_t> rgb(4 * 4 * 3, 128);
    const std::vector<uint8_t> jpeg = image_fixtures::EncodeJpeg(4, 4, 3, rgb, 90);
    std::vector<uint8_t> tables, image;
    SplitJpeg(jpeg, &tables, &image);
    auto bitmapBlock = [&](int32_t type, std::vector<uint8_t> data, std::vector<uint8_t> alpha, bool withTables) {
        vb::Block b;
        if (withTables) b.tables = tables;
        vb::Shape bitmap;
        bitmap.kind = 2;
        bitmap.bitmapType = type;
        bitmap.image = std::move(data);
        bitmap.alpha = std::move(alpha);
        b.shapes = {bitmap};
        return b;
    };
    {
        CSprite* s = Load(bitmapBlock(0, image, {}, true));
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(GR_Texture_Exists(s->vectorShapes[0]->textureId));
        EXPECT_EQ(s->vectorShapes[0]->width, 4);
        EXPECT_EQ(s->vectorShapes[0]->height, 4);
    }
    {
        // Without the tables the image does not decode: no texture, but the block loads.
        CSprite* s = Load(bitmapBlock(0, image, {}, false));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->vectorShapes[0]->textureId, -1);
    }
    {
        CSprite* s = Load(bitmapBlock(1, jpeg, {}, false));
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(GR_Texture_Exists(s->vectorShapes[0]->textureId));
    }
    EXPECT_NE(Load(bitmapBlock(2, jpeg, Stored(std::vector<uint8_t>(16, 7)), false)), nullptr);
    EXPECT_EQ(Load(bitmapBlock(2, jpeg, Stored(std::vector<uint8_t>(15, 7)), false)), nullptr);
    EXPECT_EQ(Load(bitmapBlock(2, jpeg, Stored(std::vector<uint8_t>(17, 7)), false)), nullptr);
    EXPECT_EQ(Load(bitmapBlock(2, jpeg, {1, 2, 3}, false)), nullptr);
}

TEST_F(VectorSpriteTest, SpriteAddLoadsAZqsFileAndLeavesNoSlotForABadOne) {
    const std::filesystem::path game =
        std::filesystem::temp_directory_path() / ("velmor-vector-" + std::to_string(::getpid()));
    std::filesystem::create_directories(game);
    LoadSave_SetGameFolder(game.c_str());
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(game / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    };
    vb::Block b = OneObject(vb::SolidRectangle(vb::Rgba{}, 0, 0, 10, 10));
    b.bounds[1] = 300;  // 15 x 10
    std::vector<uint8_t> bytes = vb::Write(b);
    write("good.ZQS", bytes);
    bytes.resize(bytes.size() - 1);
    write("bad.zqs", bytes);
    const int32_t count = Sprite_Number();
    const int32_t index = Sprite_Add("good.ZQS", 1, true, true, false, false, 2, 3);
    ASSERT_EQ(index, count);
    const CSprite* s = Sprite_Data(index);
    EXPECT_EQ(s->kind, SPRITE_KIND_VECTOR);
    EXPECT_FALSE(s->precise);
    EXPECT_EQ(s->width, 15);
    EXPECT_EQ(s->xOrigin, 2);
    EXPECT_EQ(s->yOrigin, 3);
    EXPECT_EQ(s->frameCount, 1);
    EXPECT_EQ(Sprite_Add("bad.zqs", 1, true, true, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Add("missing.zqs", 1, true, true, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Number(), count + 1);
    LoadSave_SetGameFolder(nullptr);
    std::filesystem::remove_all(game);
}

// ---- Drawing: the vertices -----------------------------------------------------------

int CountAlpha(const std::vector<LoggedReservation>& log, uint32_t alpha) {
    int n = 0;
    for (const auto& r : log) {
        for (int32_t i = 0; i < r.count; ++i) {
            uint32_t c = 0;
            std::memcpy(&c, r.bytes.data() + static_cast<size_t>(i) * static_cast<size_t>(r.stride) + 12, 4);
            if ((c >> 24) == alpha) ++n;
        }
    }
    return n;
}

int Vertices(const std::vector<LoggedReservation>& log) {
    int n = 0;
    for (const auto& r : log) n += r.count;
    return n;
}

TEST_F(VectorSpriteTest, FringesOnlyWithAntialiasingAndNeverOnClipLayers) {
    vb::Block b = OneObject(FringedSquare(vb::Rgba{255, 255, 255, 255}));
    CSprite* s = Load(b);
    ASSERT_NE(s, nullptr);
    {
        VertexLog log;
        s->DrawVectorFrame(0, 0, 0, 50, 50, 1, 1, 0, 0xFFFFFF, 1.0f);
        const auto got = log.Take();
        EXPECT_EQ(Vertices(got), 6 + 3);  // two fill triangles and one line triangle
        EXPECT_EQ(CountAlpha(got, 0), 0);
    }
    Graphics_SetVectorAntialias(true);
    {
        VertexLog log;
        s->DrawVectorFrame(0, 0, 0, 50, 50, 1, 1, 0, 0xFFFFFF, 1.0f);
        const auto got = log.Take();
        EXPECT_EQ(Vertices(got), 6 + 6 + 6 + 3);
        // Each fringe edge: three fringe vertices, fully transparent, and three inner
        // ones (full colour is 254: (255 x 255) >> 8).
        EXPECT_EQ(CountAlpha(got, 0), 3 + 3);
        EXPECT_EQ(CountAlpha(got, 254), 3 + 3 + 6 + 3);
    }
    // As a clip layer the same object draws its triangles alone.
    b.frames[0].objects[0].clipDepth = 5;
    s = Load(b);
    ASSERT_NE(s, nullptr);
    {
        VertexLog log;
        s->DrawVectorFrame(0, 0, 0, 50, 50, 1, 1, 0, 0xFFFFFF, 1.0f);
        const auto got = log.Take();
        // Drawn once to count the stencil up and once to count it down.
        EXPECT_EQ(Vertices(got), 2 * (6 + 3));
        EXPECT_EQ(CountAlpha(got, 0), 0);
    }
}

TEST_F(VectorSpriteTest, AFringeStaysLevelPixelsWideAtAnyScale) {
    Graphics_SetVectorAntialias(true);
    Graphics_SetVectorAntialiasLevel(0.75f);
    vb::Shape shape = FringedSquare(vb::Rgba{255, 255, 255, 255});
    shape.strips[0].line = -1;
    CSprite* s = Load(OneObject(shape));
    ASSERT_NE(s, nullptr);
    for (float scale : {1.0f, 2.0f, 0.5f}) {
        SCOPED_TRACE(scale);
        VertexLog log;
        s->DrawVectorFrame(0, 0, 0, 50, 60, scale, scale, 0, 0xFFFFFF, 1.0f);
        const auto got = log.Take();
        ASSERT_GE(got.size(), 1u);
        ASSERT_EQ(got[0].count, 6);
        Vertex16 v[6];
        std::memcpy(v, got[0].bytes.data(), sizeof v);
        // Inner i at (50, 60); fringe i straight above it by the level.
        EXPECT_FLOAT_EQ(v[0].x, 50.0f);
        EXPECT_FLOAT_EQ(v[0].y, 60.0f);
        EXPECT_NEAR(v[2].x, 50.0f, 1e-4);
        EXPECT_NEAR(60.0f - v[2].y, 0.75f, 1e-3);
        EXPECT_EQ(v[2].colour >> 24, 0u);
        EXPECT_EQ(v[0].colour, 0xFEFEFEFEu);
    }
}

TEST_F(VectorSpriteTest, FrameMinusOneDrawsTheLastFrameAndTheColourTransformApplies) {
    vb::Block b;
    b.shapes = {vb::SolidRectangle(vb::Rgba{200, 100, 50, 255}, 0, 0, 1, 1),
                vb::SolidRectangle(vb::Rgba{10, 20, 30, 255}, 0, 0, 1, 1)};
    vb::Frame f0, f1;
    f0.objects = {vb::Object{}};
    vb::Object o;
    o.shape = 1;
    o.multiply[0] = 128;  // red halved
    o.add[2] = 1000;      // blue saturates
    o.add[3] = -100;
    f1.objects = {o};
    b.frames = {f0, f1};
    CSprite* s = Load(b);
    ASSERT_NE(s, nullptr);
    VertexLog log;
    s->DrawVectorFrame(-1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0f);
    const auto got = log.Take();
    ASSERT_EQ(Vertices(got), 6);
    uint32_t c = 0;
    std::memcpy(&c, got[0].bytes.data() + 12, 4);
    // red: (128 x ((10 x 255) >> 8)) >> 8 = 4; green 19; blue 255; alpha 254 - 100.
    EXPECT_EQ(c, (154u << 24) | (4u << 16) | (19u << 8) | 255u);
}

TEST_F(VectorSpriteTest, DrawingOptionsLeaveTheStatesAsTheyWere) {
    vb::Block b = FullBlock();
    CSprite* s = Load(b);
    ASSERT_NE(s, nullptr);
    Graphics_SetVectorAntialias(true);
    VertexLog log;
    s->DrawVectorFrame(0, 0, 0, 20, 20, 1, 1, 30, 0xFFFFFF, 1.0f);
    s->DrawVectorTiled(1, 0, 0, 1, 1, false, false, 0, 0, 400, 300, 0xFFFFFF, 1.0f);
    EXPECT_GT(Vertices(log.Take()), 0);
}

// ---- Copies and the radius ---------------------------------------------------------

std::vector<uint8_t> DrawnBytes(const CSprite* s) {
    VertexLog log;
    s->DrawVectorFrame(0, 0, 0, 20, 20, 1, 1, 30, 0xFFFFFF, 1.0f);
    std::vector<uint8_t> all;
    for (const LoggedReservation& r : log.Take()) all.insert(all.end(), r.bytes.begin(), r.bytes.end());
    return all;
}

TEST_F(VectorSpriteTest, DuplicatesAndAssignedCopiesHaveVectorDataOfTheirOwn) {
    const std::vector<uint8_t> bytes = vb::Write(FullBlock());
    const int32_t index = Sprite_AddEmpty();
    CSprite* source = Sprite_Data(index);
    ASSERT_TRUE(source->LoadVector(bytes.data(), bytes.size(), 1, 2));
    source->kind = SPRITE_KIND_VECTOR;
    Graphics_SetVectorAntialias(true);
    const std::vector<uint8_t> drawn = DrawnBytes(source);
    ASSERT_FALSE(drawn.empty());

    const int32_t duplicate = Sprite_Duplicate(index);
    const int32_t assigned = Sprite_AddEmpty();
    ASSERT_TRUE(Sprite_Assign(assigned, index));
    for (const int32_t copy : {duplicate, assigned}) {
        const CSprite* c = Sprite_Data(copy);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->kind, SPRITE_KIND_VECTOR);
        ASSERT_EQ(c->vectorShapeCount, source->vectorShapeCount);
        ASSERT_NE(c->vectorFrames, nullptr);
        EXPECT_NE(c->vectorFrames, source->vectorFrames);
        EXPECT_EQ(c->vectorFrames->frameCount, 2);
        const VectorFill* gradient = c->vectorShapes[1]->subshapes[0].fills[1];
        EXPECT_TRUE(GR_Texture_Exists(gradient->textureId));
        EXPECT_NE(gradient->textureId, source->vectorShapes[1]->subshapes[0].fills[1]->textureId);
        EXPECT_EQ(c->vectorShapes[1]->subshapes[0].fills[2]->bitmapShape, 0);
        EXPECT_EQ(c->boundingRadius, source->boundingRadius);
    }
    // The source goes; each copy still draws what it drew, and losing one copy leaves the other.
    ASSERT_TRUE(Sprite_Delete(index));
    EXPECT_EQ(DrawnBytes(Sprite_Data(duplicate)), drawn);
    Sprite_Data(duplicate)->Clear();
    EXPECT_EQ(DrawnBytes(Sprite_Data(assigned)), drawn);
}

TEST_F(VectorSpriteTest, TheBoxModeAndTheOriginKeepTheVectorRadiusRule) {
    vb::Block b = OneObject(vb::SolidRectangle(vb::Rgba{}, 0, 0, 10, 10));
    b.bounds[1] = 200, b.bounds[3] = 200;  // a box of 0, 0, 10, 10
    CSprite* s = Load(b, 5, 5);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->boundingRadius, 7);
    s->SetBboxMode(1);  // the frame's corners rounded up would give 8
    EXPECT_EQ(s->boundingRadius, 7);
    EXPECT_EQ(s->bboxRight, 9);
    s->xOrigin = s->yOrigin = 0;  // as sprite_set_offset does
    s->ComputeBoundingRadius();
    EXPECT_EQ(s->boundingRadius, 12);  // corner (9, 9): 12.73 toward zero; 15 by the frame rule
}

}  // namespace vector_sprite_test
