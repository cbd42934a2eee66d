// Sprites and backgrounds loaded from image files and web addresses at run time,
// drawn through their own textures on the real device (OpenGL, offscreen on Mesa)
// and read back. The files are written here with libpng, libjpeg and giflib, and
// every expectation is computed here from the pixels the test chose (a JPEG's
// from libjpeg's own decoding of the same bytes).
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/memory_manager.h"
#include "core/save_area.h"
#include "data/ds/ds_map.h"
#include "draw/image_file.h"
#include "draw/layers/background.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_assets.h"
#include "render/image/bitmap.h"
#include "render/image/image_decode.h"
#include "render/render_fixture.h"
#include "render/texture/texture.h"
#include "render/texture/texture_draw.h"
#include "render/texture/texture_list.h"
#include "services/http_request.h"
#include "support/http_server.h"
#include "support/log_capture.h"
#include "support/regression_inputs.h"
#include "support/render/image_fixtures.h"
#include "support/temp_save_area.h"

namespace image_load_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using render_test::kSize;

// ---- images made here ----------------------------------------------------------------

// An image as 0xAARRGGBB words, rows top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * width + x)]; }
};

// Every pixel a colour of its own: red from x, green from y, blue from both.
Picture Distinct(int width, int height) {
    Picture p{width, height, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t r = 20 + 18 * static_cast<uint32_t>(x), g = 30 + 50 * static_cast<uint32_t>(y);
            const uint32_t b = (7 * static_cast<uint32_t>(x) + 11 * static_cast<uint32_t>(y)) * 5 % 256;
            p.pixels.push_back(0xFF000000u | r << 16 | g << 8 | b);
        }
    }
    return p;
}

std::vector<uint8_t> EncodePng(const Picture& p) {
    image_fixtures::PngDesc desc;
    desc.width = p.width;
    desc.height = p.height;
    desc.colourType = PNG_COLOR_TYPE_RGBA;
    for (uint32_t c : p.pixels) {
        desc.rows.insert(desc.rows.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(c >> 24)});
    }
    return image_fixtures::EncodePng(desc);
}

std::vector<uint8_t> EncodeJpeg(const Picture& p) {
    std::vector<uint8_t> rgb;
    for (uint32_t c : p.pixels) rgb.insert(rgb.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
    return image_fixtures::EncodeJpeg(p.width, p.height, 3, rgb, 90);
}

// Every colour of the picture in the palette (opaque pictures of at most 256 colours).
std::vector<uint8_t> EncodeGif(const Picture& p) {
    std::vector<GifColorType> colours;
    std::vector<uint8_t> indices;
    std::map<uint32_t, uint8_t> seen;
    for (uint32_t c : p.pixels) {
        auto [it, added] = seen.emplace(c, static_cast<uint8_t>(colours.size()));
        if (added) colours.push_back(GifColorType{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        indices.push_back(it->second);
    }
    while (colours.size() & (colours.size() - 1)) colours.push_back(GifColorType{0, 0, 0});
    return image_fixtures::EncodeGif(p.width, p.height, 0, 0, p.width, p.height, colours, indices, -1);
}

// What libjpeg itself makes of the bytes, as opaque words.
Picture DecodeJpeg(const std::vector<uint8_t>& bytes) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    Picture p{static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), {}};
    std::vector<uint8_t> row(static_cast<size_t>(p.width) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* c = row.data() + 3 * x;
            p.pixels.push_back(0xFF000000u | uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2]);
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return p;
}

// The number of texture ids in use.
int InUseTextures() {
    int n = 0;
    for (int32_t i = 0; i < GR_Texture_Count(); ++i) n += GR_Texture_Exists(i) ? 1 : 0;
    return n;
}

// ---- the asynchronous stage ------------------------------------------------------------

int32_t g_asyncLoad = -1;
struct ImageEvent {
    int32_t subtype = 0;
    std::map<std::string, std::string> texts;
    std::map<std::string, double> reals;
};
std::vector<ImageEvent> g_events;

void Fire(int32_t subtype) {
    if (subtype != IMAGE_LOADED_EVENT_SUBTYPE) return;  // a download's progress (Other event 62)
    ImageEvent seen;
    seen.subtype = subtype;
    CDS_Map* map = DS_GetMap(g_asyncLoad);
    for (MapPair* pair = map != nullptr ? map->FindFirst() : nullptr; pair != nullptr;
         pair = map->FindNext(&pair->key)) {
        const std::string key = ScriptValue_GetString(&pair->key);
        if ((pair->value.kind & KIND_MASK) == KIND_STRING) {
            seen.texts[key] = ScriptValue_GetString(&pair->value);
        } else {
            seen.reals[key] = pair->value.real;
        }
    }
    g_events.push_back(seen);
}

// Runs the asynchronous stage until `count` events arrived (or 10 s passed).
bool AwaitEvents(size_t count) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < end) {
        HTTP_ReapThreads();
        Async_DispatchRequests(Fire, &g_asyncLoad);
        if (g_events.size() >= count) return true;
        std::this_thread::sleep_for(2ms);
    }
    return false;
}

// ---- the fixture -------------------------------------------------------------------------

// The device's 16 x 16 target, a game folder and a save area of the test's own.
class ImageLoadTest : public render_test::TargetFixture {
protected:
    void SetUp() override {
        TargetFixture::SetUp();
        ASSERT_FALSE(area_.Root().empty());
        game_ = area_.Root() / "game";
        fs::create_directories(game_);
        LoadSave_SetGameFolder(game_.c_str());
        Graphics_SetInterpolation(false);
        g_events.clear();
    }
    void TearDown() override {
        HTTP_StopWorkers();
        HTTP_FreeRequests();
        Sprite_ResetTable();
        Background_Free();
        TargetFixture::TearDown();
        LoadSave_SetGameFolder(nullptr);
    }

    void Write(const char* name, const std::vector<uint8_t>& bytes) const {
        std::ofstream out(game_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Draws the texture at (x, y) over opaque black and checks every target pixel:
    // `want` (x, y relative to the image) inside, black outside.
    void ExpectDrawn(int64_t texture, int x0, int y0, int w, int h, const std::function<uint32_t(int, int)>& want) {
        ASSERT_GE(texture, 0);
        Clear(0xFF000000u);
        ASSERT_TRUE(GR_Texture_Draw(static_cast<int32_t>(texture), static_cast<float>(x0), static_cast<float>(y0)));
        const std::vector<uint32_t> got = Pixels();
        int bad = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
                const uint32_t expected = inside ? want(x - x0, y - y0) : 0xFF000000u;
                if (got[static_cast<size_t>(y * kSize + x)] != expected && ++bad < 5) {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex
                                  << got[static_cast<size_t>(y * kSize + x)] << " instead of " << expected;
                }
            }
        }
    }

    std::string Url(const loopback::HttpServer& server, const char* path) const {
        return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
    }

    TempSaveArea area_{"ImageLoad"};
    fs::path game_;
};

// ---- sprites -----------------------------------------------------------------------------

TEST_F(ImageLoadTest, AStripOfThreeFramesLoadsAndEachFrameDrawsItsPixels) {
    // 13 x 4: three frames of 4 x 4, the last column dropped.
    const Picture strip = Distinct(13, 4);
    const std::vector<uint8_t> jpeg = EncodeJpeg(strip);
    struct Case {
        const char* file;
        std::vector<uint8_t> bytes;
        Picture expected;  // what the file holds
    } const cases[] = {
        {"strip.png", EncodePng(strip), strip},
        {"strip.jpg", jpeg, DecodeJpeg(jpeg)},
        {"strip.gif", EncodeGif(strip), strip},
        // Content decides, not the name.
        {"jpeg_named.PNG", jpeg, DecodeJpeg(jpeg)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Write(c.file, c.bytes);
        const int32_t count = Sprite_Number();
        const int32_t index = Sprite_Add(c.file, 3, false, false, false, false, 2, 1);
        ASSERT_EQ(index, count);
        const CSprite* sprite = Sprite_Data(index);
        ASSERT_NE(sprite, nullptr);
        EXPECT_EQ(std::string(Sprite_GetName(index)), "__newsprite" + std::to_string(index));
        EXPECT_EQ(sprite->frameCount, 3);
        EXPECT_EQ(sprite->width, 4);
        EXPECT_EQ(sprite->height, 4);
        EXPECT_EQ(sprite->xOrigin, 2);
        EXPECT_EQ(sprite->yOrigin, 1);
        EXPECT_FALSE(sprite->precise);
        EXPECT_TRUE(sprite->preload);  // a loaded sprite preloads whatever was asked
        EXPECT_EQ(sprite->bboxLeft, 0);
        EXPECT_EQ(sprite->bboxRight, 3);
        EXPECT_EQ(sprite->bboxBottom, 3);
        for (int32_t f = 0; f < 3; ++f) {
            SCOPED_TRACE(f);
            ExpectDrawn(Sprite_GetTexture(sprite, f), 3 + f, 5, 4, 4,
                        [&](int x, int y) { return c.expected.At(4 * f + x, y); });
        }
        // Frame numbers wrap.
        EXPECT_EQ(Sprite_GetTexture(sprite, 4), Sprite_GetTexture(sprite, 1));
    }
}

TEST_F(ImageLoadTest, FrameCountsBelowOneGiveOneFrameAndTooManyFramesDoNotLoad) {
    Write("wide.png", EncodePng(Distinct(5, 2)));
    const int32_t whole = Sprite_Add("wide.png", 0, false, false, false, false, 0, 0);
    ASSERT_GE(whole, 0);
    EXPECT_EQ(Sprite_Data(whole)->frameCount, 1);
    EXPECT_EQ(Sprite_Data(whole)->width, 5);
    // Six frames of a five-column image: nothing to cut, nothing added.
    const int32_t count = Sprite_Number();
    EXPECT_EQ(Sprite_Add("wide.png", 6, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Number(), count);
}

// The pixels the remove-background option makes of a picture: the colour of the
// bottom-left pixel becomes transparent; smoothing takes 32 from the alpha of every
// pixel for each transparent pixel in its 3 x 3 neighbourhood (while it has 32 to give).
std::vector<uint32_t> KeyedAlpha(const Picture& p, bool smooth) {
    const uint32_t key = p.At(0, p.height - 1) & 0xFFFFFFu;
    std::vector<uint32_t> alpha;
    for (uint32_t c : p.pixels) alpha.push_back((c & 0xFFFFFFu) == key ? 0 : 255);
    if (!smooth) return alpha;
    std::vector<uint32_t> out = alpha;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            if (alpha[static_cast<size_t>(y * p.width + x)] != 0) continue;
            for (int yy = std::max(y - 1, 0); yy <= std::min(y + 1, p.height - 1); ++yy) {
                for (int xx = std::max(x - 1, 0); xx <= std::min(x + 1, p.width - 1); ++xx) {
                    uint32_t& a = out[static_cast<size_t>(yy * p.width + xx)];
                    if (a >= 32) a -= 32;
                }
            }
        }
    }
    return out;
}

TEST_F(ImageLoadTest, RemovingTheBackgroundKeysTheBottomLeftColourAndSmoothingSoftensItsEdges) {
    // A 6 x 3 strip of two frames: the key colour (the bottom-left pixel's) in a
    // ring around other colours, and once in the second frame's middle.
    Picture p = Distinct(6, 3);
    const uint32_t key = 0xFF102030u;
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 6; ++x) {
            if (y != 1 || x == 0 || x == 5 || x == 4) p.pixels[static_cast<size_t>(y * 6 + x)] = key;
        }
    }
    Write("keyed.png", EncodePng(p));
    for (bool smooth : {false, true}) {
        SCOPED_TRACE(smooth ? "smooth" : "plain");
        const int32_t index = Sprite_Add("keyed.png", 2, true, true, smooth, false, 0, 0);
        ASSERT_GE(index, 0);
        const CSprite* sprite = Sprite_Data(index);
        EXPECT_TRUE(sprite->transparent);
        EXPECT_EQ(sprite->smooth, smooth);
        // Keying and smoothing work on the whole strip before it is cut.
        const std::vector<uint32_t> alpha = KeyedAlpha(p, smooth);
        for (int32_t f = 0; f < 2; ++f) {
            const CBitmap32* frame = Sprite_FrameBitmap(sprite, f);
            ASSERT_NE(frame, nullptr);
            for (int y = 0; y < 3; ++y) {
                for (int x = 0; x < 3; ++x) {
                    const uint32_t a = alpha[static_cast<size_t>(y * 6 + 3 * f + x)];
                    const uint32_t got = frame->GetPixels()[y * 3 + x];
                    EXPECT_EQ(got >> 24, a) << f << ": " << x << "," << y;
                    if (a != 0) {
                        EXPECT_EQ(got & 0xFFFFFFu, p.At(3 * f + x, y) & 0xFFFFFFu) << f << ": " << x << "," << y;
                    }
                }
            }
        }
        // Drawn: the keyed pixels leave the black target as it was, the others
        // show their colour (blended by their alpha).
        if (!smooth) {
            ExpectDrawn(Sprite_GetTexture(sprite, 0), 0, 0, 3, 3, [&](int x, int y) {
                return alpha[static_cast<size_t>(y * 6 + x)] == 0 ? 0xFF000000u : p.At(x, y);
            });
        }
        // The automatic box is the union of the frames' opaque pixels (row 1 only);
        // precise masks follow the alpha.
        EXPECT_EQ(sprite->bboxTop, 1);
        EXPECT_EQ(sprite->bboxBottom, 1);
        EXPECT_EQ(sprite->bboxLeft, 0);  // frame 1's column 0 (strip column 3)
        EXPECT_EQ(sprite->bboxRight, 2);
        EXPECT_EQ(sprite->MaskByte(0, 0, 1), 0);
        EXPECT_EQ(sprite->MaskByte(0, 1, 1), 1);
        EXPECT_EQ(sprite->MaskByte(1, 1, 1), 0);  // strip column 4 holds the key
    }
}

TEST_F(ImageLoadTest, WithoutRemovingTheBackgroundTheImagesOwnAlphaIsKept) {
    Picture p = Distinct(4, 2);
    p.pixels[1] = 0x80FF0000u;
    p.pixels[6] = 0x00000000u;
    Write("alpha.png", EncodePng(p));
    const int32_t index = Sprite_Add("alpha.png", 1, false, false, false, false, 0, 0);
    ASSERT_GE(index, 0);
    const CBitmap32* frame = Sprite_FrameBitmap(Sprite_Data(index), 0);
    ASSERT_NE(frame, nullptr);
    for (size_t i = 0; i < p.pixels.size(); ++i) EXPECT_EQ(frame->GetPixels()[i], p.pixels[i]) << i;
    // The alpha form keeps it as well.
    const int32_t alpha = Sprite_AddAlpha("alpha.png", 1, false, true, 0, 0);
    ASSERT_GE(alpha, 0);
    EXPECT_TRUE(Sprite_Data(alpha)->transparent);
    EXPECT_EQ(Sprite_FrameBitmap(Sprite_Data(alpha), 0)->GetPixels()[1], 0x80FF0000u);
}

TEST_F(ImageLoadTest, FilesThatDoNotLoadChangeNothing) {
    const Picture p = Distinct(6, 3);
    const std::vector<uint8_t> png = EncodePng(p), jpeg = EncodeJpeg(p), gif = EncodeGif(p);
    Write("good.png", png);
    const int32_t kept = Sprite_Add("good.png", 2, false, false, false, false, 0, 0);
    ASSERT_GE(kept, 0);
    const CSprite* sprite = Sprite_Data(kept);
    const int64_t texture = Sprite_GetTexture(sprite, 1);
    const int textures = InUseTextures();

    struct Bad {
        const char* file;
        std::vector<uint8_t> bytes;
    } const bads[] = {
        {"cut.png", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2))},
        // Cut after the pixel data: without its end chunk, or inside it.
        {"no-end.png", std::vector<uint8_t>(png.begin(), png.end() - 12)},
        {"cut-end.png", std::vector<uint8_t>(png.begin(), png.end() - 1)},
        {"cut.jpg", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2))},
        {"cut.gif", std::vector<uint8_t>(gif.begin(), gif.begin() + static_cast<long>(gif.size() - 8))},
        {"header.png", std::vector<uint8_t>(png.begin(), png.begin() + 8)},
        {"text.png", std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
        {"empty.png", {}},
        {"vector.ZQS", png},  // vector sprite files are not images
    };
    for (const Bad& bad : bads) {
        SCOPED_TRACE(bad.file);
        Write(bad.file, bad.bytes);
        const int32_t count = Sprite_Number();
        EXPECT_EQ(Sprite_Add(bad.file, 2, false, false, false, false, 0, 0), -1);
        EXPECT_EQ(Sprite_Number(), count);
        EXPECT_FALSE(Sprite_Replace(kept, bad.file, 1, false, false, false, false, 0, 0));
        EXPECT_EQ(Sprite_Data(kept), sprite);
        EXPECT_EQ(sprite->frameCount, 2);
        EXPECT_EQ(sprite->width, 3);
        EXPECT_EQ(Sprite_GetTexture(sprite, 1), texture);
        EXPECT_EQ(InUseTextures(), textures);
        EXPECT_EQ(Sprite_AddAlpha(bad.file, 1, false, true, 0, 0), -1);
        EXPECT_EQ(Sprite_Number(), count);
        EXPECT_FALSE(PNG_HasState());
    }
    // Names found nowhere, and no name.
    EXPECT_EQ(Sprite_Add("missing.png", 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Add(nullptr, 1, false, false, false, false, 0, 0), -1);
    EXPECT_FALSE(Sprite_Replace(kept, "missing.png", 1, false, false, false, false, 0, 0));
    EXPECT_FALSE(Sprite_Replace(Sprite_Number(), "good.png", 1, false, false, false, false, 0, 0));
    ExpectDrawn(Sprite_GetTexture(sprite, 1), 0, 0, 3, 3, [&](int x, int y) { return p.At(3 + x, y); });
}

TEST_F(ImageLoadTest, ReplacingKeepsTheIndexAndNameAndSwapsTheTextures) {
    const int base = InUseTextures();
    const Picture first = Distinct(8, 2);
    Picture second = Distinct(3, 3);
    for (uint32_t& c : second.pixels) c ^= 0x00FFFFFFu;
    Write("first.png", EncodePng(first));
    Write("second.gif", EncodeGif(second));
    const int32_t a = Sprite_Add("first.png", 4, false, false, false, false, 0, 0);
    const int32_t b = Sprite_Add("first.png", 2, false, false, false, false, 0, 0);
    ASSERT_GE(a, 0);
    ASSERT_EQ(b, a + 1);
    CSprite* sprite = Sprite_Data(a);
    const int textures = InUseTextures();
    EXPECT_EQ(textures, base + 6);

    EXPECT_TRUE(Sprite_Replace(a, "second.gif", 1, true, false, false, true, 1, 2));
    EXPECT_EQ(Sprite_Data(a), sprite);
    EXPECT_EQ(std::string(Sprite_GetName(a)), "__newsprite" + std::to_string(a));
    EXPECT_EQ(Sprite_Number(), b + 1);
    EXPECT_EQ(sprite->frameCount, 1);
    EXPECT_EQ(sprite->width, 3);
    EXPECT_EQ(sprite->xOrigin, 1);
    EXPECT_TRUE(sprite->precise);
    EXPECT_EQ(InUseTextures(), textures - 3);  // four textures freed, one made
    ExpectDrawn(Sprite_GetTexture(sprite, 0), 6, 6, 3, 3, [&](int x, int y) { return second.At(x, y); });
    ExpectDrawn(Sprite_GetTexture(Sprite_Data(b), 1), 0, 0, 4, 2, [&](int x, int y) { return first.At(4 + x, y); });

    // A copy has textures of its own; deleting frees them.
    const int32_t copy = Sprite_Duplicate(a);
    EXPECT_NE(Sprite_GetTexture(Sprite_Data(copy), 0), Sprite_GetTexture(sprite, 0));
    EXPECT_EQ(InUseTextures(), textures - 2);
    ExpectDrawn(Sprite_GetTexture(Sprite_Data(copy), 0), 1, 1, 3, 3, [&](int x, int y) { return second.At(x, y); });
    EXPECT_TRUE(Sprite_Delete(copy));
    EXPECT_TRUE(Sprite_Delete(b));
    EXPECT_EQ(InUseTextures(), base + 1);
    // A deleted slot is filled again by a replace.
    EXPECT_TRUE(Sprite_Replace(b, "first.png", 2, false, false, false, false, 0, 0));
    EXPECT_TRUE(Sprite_Exists(b));
    EXPECT_EQ(std::string(Sprite_GetName(b)), "__newsprite" + std::to_string(b));
}

// ---- backgrounds ---------------------------------------------------------------------------

TEST_F(ImageLoadTest, BackgroundsLoadFromFilesAndDrawTheirPixels) {
    const Picture p = Distinct(5, 4);
    Write("back.png", EncodePng(p));
    Write("back.gif", EncodeGif(p));
    for (const char* file : {"back.png", "back.gif"}) {
        SCOPED_TRACE(file);
        const int32_t count = Background_Number();
        const int32_t index = Background_Add(file, false, false, true);
        ASSERT_EQ(index, count);
        const CBackground* background = Background_Data(index);
        EXPECT_EQ(std::string(Background_GetName(index)), "__newbackground" + std::to_string(index));
        EXPECT_EQ(background->width, 5);
        EXPECT_EQ(background->height, 4);
        EXPECT_TRUE(background->preload);
        ExpectDrawn(background->textureId, 2, 3, 5, 4, [&](int x, int y) { return p.At(x, y); });
    }
    // Replacing keeps the index and swaps the texture; the old one is freed.
    Picture other = Distinct(2, 2);
    other.pixels[3] = 0xFF00FF00u;
    Write("other.png", EncodePng(other));
    const int textures = InUseTextures();
    EXPECT_TRUE(Background_Replace(0, "other.png", false, false, false));
    EXPECT_EQ(Background_Data(0)->width, 2);
    EXPECT_EQ(InUseTextures(), textures);
    ExpectDrawn(Background_Data(0)->textureId, 0, 0, 2, 2, [&](int x, int y) { return other.At(x, y); });
    // Copies have textures of their own; deleting frees them.
    const int32_t copy = Background_Duplicate(0);
    EXPECT_NE(Background_Data(copy)->textureId, Background_Data(0)->textureId);
    ExpectDrawn(Background_Data(copy)->textureId, 9, 9, 2, 2, [&](int x, int y) { return other.At(x, y); });
    EXPECT_TRUE(Background_Delete(copy));
    EXPECT_EQ(InUseTextures(), textures);
}

TEST_F(ImageLoadTest, BackgroundFilesThatDoNotLoad) {
    const Picture p = Distinct(5, 4);
    const std::vector<uint8_t> png = EncodePng(p);
    Write("good.png", png);
    Write("cut.png", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2)));
    const int32_t kept = Background_Add("good.png", false, false, false);
    ASSERT_GE(kept, 0);
    const int32_t texture = Background_Data(kept)->textureId;
    const int textures = InUseTextures();

    // Found nowhere: -1 and nothing added.
    const int32_t count = Background_Number();
    EXPECT_EQ(Background_Add("missing.png", false, false, false), -1);
    EXPECT_EQ(Background_Add(nullptr, false, false, false), -1);
    EXPECT_EQ(Background_AddAlpha("missing.png", false), -1);
    EXPECT_EQ(Background_Number(), count);
    EXPECT_FALSE(Background_Replace(kept, "missing.png", false, false, false));

    // Found but damaged: an add still gives a new background, without an image.
    LogCapture log;
    const int32_t empty = Background_Add("cut.png", false, false, false);
    EXPECT_EQ(empty, count);
    EXPECT_EQ(Background_Data(empty)->bitmap, nullptr);
    EXPECT_EQ(Background_Data(empty)->textureId, -1);
    // A replace answers false and leaves the background as it was.
    EXPECT_FALSE(Background_Replace(kept, "cut.png", false, false, false));
    EXPECT_FALSE(Background_ReplaceAlpha(kept, "cut.png", false));
    // (The PNG decoder logs its own line before each.)
    const std::string line = "Failed to decode background data in cut.png\n";
    size_t lines = 0;
    for (size_t at = log.Text().find(line); at != std::string::npos; at = log.Text().find(line, at + 1)) ++lines;
    EXPECT_EQ(lines, 3u) << log.Text();
    EXPECT_EQ(Background_Data(kept)->width, 5);
    EXPECT_EQ(Background_Data(kept)->textureId, texture);
    EXPECT_EQ(InUseTextures(), textures);
    ExpectDrawn(texture, 0, 0, 5, 4, [&](int x, int y) { return p.At(x, y); });
}

TEST_F(ImageLoadTest, BackgroundsLargerThanTheLargestTextureBecomeRedAtTheLargestSize) {
    const int32_t maximum = TextureM_MaxSize();
    image_fixtures::PngDesc desc;
    desc.width = maximum + 3;
    desc.height = 2;
    desc.colourType = PNG_COLOR_TYPE_RGB;
    desc.rows.assign(static_cast<size_t>(desc.width) * 2 * 3, 0x40);
    Write("huge.png", image_fixtures::EncodePng(desc));
    LogCapture log;
    const int32_t index = Background_Add("huge.png", false, false, false);
    ASSERT_GE(index, 0);
    const std::string refusal = "Error creating background: image width or height exceeds maximum texture size of " +
                                std::to_string(maximum) + "\n";
    EXPECT_EQ(log.Text(), refusal);
    const CBackground* background = Background_Data(index);
    EXPECT_EQ(background->width, maximum);
    EXPECT_EQ(background->height, 2);
    ASSERT_NE(background->bitmap, nullptr);
    EXPECT_EQ(background->bitmap->GetPixels()[0], 0xFFFF0000u);
    EXPECT_EQ(background->bitmap->GetPixels()[maximum + 5], 0xFFFF0000u);
    ExpectDrawn(background->textureId, -4, 14, maximum, 2, [](int, int) { return 0xFFFF0000u; });

    // A colour background of such a size is refused the same way, before anything is made of that size.
    CBackground colour;
    colour.CreateColour(3, maximum * 4, 0x00FF00, false);
    EXPECT_EQ(colour.width, 3);
    EXPECT_EQ(colour.height, maximum);
    EXPECT_EQ(colour.bitmap->GetPixels()[0], 0xFFFF0000u);
}

// The header's size is checked against the largest texture before anything is
// decoded: a background takes the too-large path at once (even when the pixels would
// not decode), a sprite whose frame no texture could hold is refused, as are the
// image-asset fuzz target's inputs (frame count, options, then the file) that took
// seconds to decode.
TEST_F(ImageLoadTest, ImagesNoTextureCouldHoldAreNotDecoded) {
    const int32_t maximum = TextureM_MaxSize();
    // A JPEG whose header claims maximum + 8 x 16 pixels and whose data holds 16 x 16.
    std::vector<uint8_t> jpeg = image_fixtures::EncodeJpeg(16, 16, 1, std::vector<uint8_t>(256, 70), 90);
    size_t frame = 2;
    while (frame + 9 < jpeg.size() && !(jpeg[frame] == 0xFF && jpeg[frame + 1] == 0xC0)) ++frame;
    ASSERT_LT(frame + 9, jpeg.size());
    jpeg[frame + 7] = static_cast<uint8_t>((maximum + 8) >> 8);
    jpeg[frame + 8] = static_cast<uint8_t>(maximum + 8);
    Write("claims.jpg", jpeg);
    const std::string refusal = "Error creating background: image width or height exceeds maximum texture size of " +
                                std::to_string(maximum) + "\n";
    {
        LogCapture log;
        const int32_t index = Background_Add("claims.jpg", false, false, false);
        ASSERT_GE(index, 0);
        EXPECT_EQ(log.Text(), refusal);
        EXPECT_EQ(Background_Data(index)->width, maximum);
        EXPECT_EQ(Background_Data(index)->height, 16);
        EXPECT_EQ(Background_Data(index)->bitmap->GetPixels()[0], 0xFFFF0000u);
    }
    {
        LogCapture log;
        const int32_t count = Sprite_Number();
        EXPECT_EQ(Sprite_Add("claims.jpg", 1, false, false, false, false, 0, 0), -1);
        EXPECT_EQ(Sprite_Number(), count);
        EXPECT_NE(log.Text().find("a frame exceeds the maximum texture size of " + std::to_string(maximum)),
                  std::string::npos)
            << log.Text();
    }

    for (const fs::path& file : RegressionReaderInputs("image-asset-")) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GT(input.size(), 2u);
        const int32_t frames = static_cast<int8_t>(input[0]);
        const bool transparent = (input[1] & 1) != 0;
        const PngCheck png = (input[1] & 4) != 0 ? PngCheck::Signature : PngCheck::Fallback;
        const std::vector<uint8_t> image(input.begin() + 2, input.end());
        int32_t w = 0, h = 0;
        // Refused before decoding: its frame is beyond the largest texture, or its
        // size beyond what its data can hold (no size is answered then).
        if (ImageFile_HeaderSize(image.data(), image.size(), png, &w, &h)) {
            ASSERT_GT(w / std::max(frames, 1), maximum);
        }

        const int32_t index = Sprite_AddEmpty();
        CSprite* sprite = Sprite_Data(index);
        EXPECT_FALSE(Sprite_LoadFromData(sprite, image.data(), image.size(), png, frames, true, transparent, false,
                                         false, 0, 0, !transparent));
        EXPECT_EQ(sprite->frameCount, 0);
    }
}

// 283 bytes of progressive JPEG whose header claims 10497 x 4369 pixels: no header
// size is answered for a picture its data cannot hold, so background_add makes no
// stand-in of the largest texture's size (a gigabyte and seconds once); it decodes
// nothing, as sprite_add does, and the background stays empty.
TEST_F(ImageLoadTest, AHeaderClaimingMoreThanItsDataHoldsMakesNoStandIn) {
    const std::vector<fs::path> inputs = RegressionReaderInputs("image-slow-progressive-jpeg");
    ASSERT_FALSE(inputs.empty());
    std::ifstream in(inputs[0], std::ios::binary);
    const std::vector<uint8_t> jpeg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int32_t w = 0, h = 0;
    EXPECT_FALSE(ImageFile_HeaderSize(jpeg.data(), jpeg.size(), PngCheck::Fallback, &w, &h));
    Write("prog.jpg", jpeg);
    LogCapture log;
    const int32_t index = Background_Add("prog.jpg", false, false, false);
    ASSERT_GE(index, 0);
    EXPECT_EQ(Background_Data(index)->bitmap, nullptr);
    EXPECT_EQ(Background_Data(index)->width, 0);
    EXPECT_EQ(log.Text().find("exceeds maximum texture size"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Failed to decode background data"), std::string::npos) << log.Text();
    const int32_t count = Sprite_Number();
    EXPECT_EQ(Sprite_Add("prog.jpg", 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Number(), count);
}

// The image-asset fuzz input (frame count 3, options 0xfb, then a 95-byte GIF) whose
// 4 x 4 image claimed a 14596 x 97 screen and took seconds in keying and smoothing:
// the screen does not fit the image's data, so the sprite loaders get no picture.
TEST_F(ImageLoadTest, AGifScreenBeyondItsImagesDataLoadsNothing) {
    const char* const hex =
        "03fb47494638003904396100f100000000610200007453090a0b0c21f90423000a00002c00000000040004000002064436860061390400"
        "f1ef12000061000000740000007453090a0b0c21463839e1c33c1478872896693202064436869a05003b";
    std::vector<uint8_t> input;
    for (const char* p = hex; p[0] != '\0' && p[1] != '\0'; p += 2)
        input.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
    const std::vector<uint8_t> image(input.begin() + 2, input.end());
    const int textures = InUseTextures();
    const int32_t index = Sprite_AddEmpty();
    CSprite* sprite = Sprite_Data(index);
    EXPECT_FALSE(Sprite_LoadFromData(sprite, image.data(), image.size(), PngCheck::Fallback, 3, true, true, true, false,
                                     0, 0, false));
    EXPECT_EQ(sprite->frameCount, 0);
    EXPECT_EQ(sprite->frameBitmaps, nullptr);
    EXPECT_EQ(InUseTextures(), textures);
    Write("screen.gif", image);
    EXPECT_EQ(Sprite_Add("screen.gif", 3, true, true, true, false, 0, 0), -1);
}

// ---- web addresses ----------------------------------------------------------------------------

TEST_F(ImageLoadTest, WebAddressesLoadInTheBackgroundAndAnnounceTheImage) {
    const Picture strip = Distinct(6, 2);
    const std::vector<uint8_t> png = EncodePng(strip);
    const std::string body(png.begin(), png.end());
    loopback::HttpServer server([&body](int fd, const loopback::SeenRequest& request) {
        if (request.target == "/strip.png") {
            loopback::Respond(fd, 200, "", body);
        } else if (request.target == "/text") {
            loopback::Respond(fd, 200, "", "not an image");
        } else {
            loopback::Respond(fd, 404, "", "");
        }
    });
    const std::string strip_url = Url(server, "/strip.png");
    const int32_t sprite = Sprite_Add(strip_url.c_str(), 2, false, false, false, false, 1, 1);
    ASSERT_GE(sprite, 0);
    EXPECT_EQ(Sprite_Data(sprite)->frameCount, 0);  // empty until the download is taken in
    const int32_t background = Background_Add(strip_url.c_str(), false, false, false);
    ASSERT_GE(background, 0);
    EXPECT_EQ(Background_Data(background)->bitmap, nullptr);
    ASSERT_TRUE(AwaitEvents(2));
    for (const ImageEvent& e : g_events) {
        EXPECT_EQ(e.subtype, 60);
        EXPECT_EQ(e.texts.at("filename"), strip_url);
        EXPECT_EQ(e.reals.at("http_status"), 200.0);
        EXPECT_EQ(e.reals.at("status"), 0.0);
    }
    std::vector<double> ids{g_events[0].reals.at("id"), g_events[1].reals.at("id")};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<double>{static_cast<double>(std::min(sprite, background)),
                                        static_cast<double>(std::max(sprite, background))}));
    EXPECT_EQ(Sprite_Data(sprite)->frameCount, 2);
    EXPECT_EQ(Sprite_Data(sprite)->xOrigin, 1);
    ExpectDrawn(Sprite_GetTexture(Sprite_Data(sprite), 1), 4, 4, 3, 2,
                [&](int x, int y) { return strip.At(3 + x, y); });
    ExpectDrawn(Background_Data(background)->textureId, 0, 0, 6, 2, [&](int x, int y) { return strip.At(x, y); });

    // A replace by URL answers false at once and loads later; a reply that is not an
    // image is logged (without the address's user name and password) and changes nothing.
    g_events.clear();
    const std::string missing = Url(server, "/missing.png");
    EXPECT_FALSE(Sprite_Replace(sprite, missing.c_str(), 1, false, false, false, false, 0, 0));
    const std::string text = "http://someone:secret@127.0.0.1:" + std::to_string(server.Port()) + "/text";
    LogCapture log;
    EXPECT_FALSE(Sprite_Replace(sprite, text.c_str(), 1, false, false, false, false, 0, 0));
    ASSERT_TRUE(AwaitEvents(2));
    EXPECT_EQ(log.Text(),
              "Failed to decode data in Sprite_Add http://127.0.0.1:" + std::to_string(server.Port()) + "/text\n");
    EXPECT_EQ(Sprite_Data(sprite)->frameCount, 2);
    for (const ImageEvent& e : g_events) {
        EXPECT_EQ(e.reals.at("id"), sprite);
        EXPECT_EQ(e.reals.at("http_status"), e.texts.at("filename") == missing ? 404.0 : 200.0);
    }

    // A sprite deleted while its download runs is not brought back; the event still comes.
    g_events.clear();
    const int32_t gone = Sprite_Add(strip_url.c_str(), 1, false, false, false, false, 0, 0);
    EXPECT_TRUE(Sprite_Delete(gone));
    ASSERT_TRUE(AwaitEvents(1));
    EXPECT_EQ(g_events[0].reals.at("id"), gone);
    EXPECT_FALSE(Sprite_Exists(gone));
}

TEST(ImageFileTest, LoggableAddressesLeaveOutUserNamesAndPasswords) {
    const struct {
        const char* url;
        const char* logged;
    } cases[] = {
        {"http://user:pw@host/a.png", "http://host/a.png"},
        {"https://u@x:p@host:8080/a@b.png", "https://host:8080/a@b.png"},
        {"http://host/a@b.png", "http://host/a@b.png"},
        {"http://host?q=a@b", "http://host?q=a@b"},
    };
    for (const auto& c : cases) {
        char out[256];
        ImageFile_LoggableAddress(out, sizeof out, c.url);
        EXPECT_STREQ(out, c.logged) << c.url;
    }
}

}  // namespace image_load_test
