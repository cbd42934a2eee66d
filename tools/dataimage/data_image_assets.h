// Writers of the sprite, background, path, font and texture chunks (SPRT, BGND,
// PATH, FONT, TPAG, TXTR) for
// GameImageDesc::customChunks.
// A sprite's masks are given one byte per pixel (non-zero solid) and written as
// bit rows, each row padded to a whole byte, the first pixel in the top bit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data_image_writer.h"

namespace dataimage {

struct SpriteDesc {
    std::string name;
    int32_t width = 16;
    int32_t height = 16;
    int32_t bboxLeft = 0;
    int32_t bboxTop = 0;
    int32_t bboxRight = 15;
    int32_t bboxBottom = 15;
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    int32_t bboxMode = 0;
    bool precise = true;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    // Frames; a frame's texture-page entry is named by its index in `frameEntries`
    // (through the chunk's refs), else written as offset 0 (no entry).
    int32_t frameCount = 1;
    std::vector<int32_t> frameEntries;
    // Each width x height bytes, row by row.
    std::vector<std::vector<uint8_t>> masks;
    // Extended form (frame count -1) when set: the kind, then these bytes.
    std::optional<int32_t> extendedKind;
    std::vector<uint8_t> extendedData;
};

// A vector sprite's record (the extended form of kind 1): `base`'s name, size, box,
// flags and origin, then the vector data block as given, from record offset 72.
SpriteDesc VectorSprite(SpriteDesc base, std::vector<uint8_t> block);

// The data of a skeleton sprite record (extended kind 2): the JSON text's, the
// atlas text's and the page image's lengths, the page size, then the two texts
// scrambled as the runner reads them and the page image (a PNG) as it is.
std::vector<uint8_t> SkeletonSpriteData(const std::string& json, const std::string& atlas,
                                        const std::vector<uint8_t>& pageImage, int32_t pageWidth, int32_t pageHeight);

// The SPRT chunk; an empty optional is an empty slot.
struct TexturePageEntryRefs;
CustomChunkDesc SpriteChunk(std::vector<std::optional<SpriteDesc>> sprites,
                            std::shared_ptr<TexturePageEntryRefs> refs = nullptr);

struct PathPointDesc {
    float x = 0.0f;
    float y = 0.0f;
    float speed = 100.0f;
};

struct PathDesc {
    std::string name;
    int32_t kind = 0;
    bool closed = false;
    int32_t precision = 4;
    std::vector<PathPointDesc> points;
};

// The PATH chunk; an empty optional is an empty slot.
CustomChunkDesc PathChunk(std::vector<std::optional<PathDesc>> paths);

// One texture-page entry: eleven 16-bit fields (x, y, source size, offsets, target
// size, frame size) and the page number.
struct TexturePageEntryDesc {
    int16_t fields[10] = {};
    int16_t page = 0;
};
// The labels of the TPAG chunk's entry records, shared by the chunks that name an
// entry by its index (made on first use, whichever chunk is written first).
struct TexturePageEntryRefs {
    std::vector<Label> labels;
    Label At(ImageBuilder& image, size_t index);
};
// The TPAG chunk: the list of entries, the entries after it; with `refs`, entry i
// is bound to refs' label i.
CustomChunkDesc TexturePageEntryChunk(std::vector<TexturePageEntryDesc> entries,
                                      std::shared_ptr<TexturePageEntryRefs> refs = nullptr);

// The EXTN chunk: packages of files of functions. A function's argument types are
// written as given (1 text, 2 real); an empty optional is an empty slot (offset 0).
struct ExtensionFunctionDesc {
    std::string name;
    int32_t id = 0;
    int32_t kind = 11;  // 12: call type 0
    int32_t returnType = 2;
    std::string externalName;
    std::vector<int32_t> argTypes;
};
struct ExtensionFileDesc {
    std::string fileName;
    std::string finalName;
    std::string initName;
    int32_t kind = 1;  // 1 library, 4 functions in the game's scripts
    std::vector<std::optional<ExtensionFunctionDesc>> functions;
};
struct ExtensionPackageDesc {
    std::string name;
    std::string text2;
    std::string text3;
    std::vector<std::optional<ExtensionFileDesc>> files;
};
CustomChunkDesc ExtensionChunk(std::vector<std::optional<ExtensionPackageDesc>> packages);

// One background record: name, the three flags and the index of its TPAG entry
// (none: offset 0).
struct BackgroundDesc {
    std::string name;
    bool transparent = false;
    bool smooth = false;
    bool preload = true;
    std::optional<int32_t> entry;
};
// The BGND chunk; an empty optional is an empty slot. Entries are named through `refs`.
CustomChunkDesc BackgroundChunk(std::vector<std::optional<BackgroundDesc>> backgrounds,
                                std::shared_ptr<TexturePageEntryRefs> refs);
// One glyph record: character, place on the sheet, size, advance and offset.
struct FontGlyphDesc {
    uint16_t character = 32;
    int16_t x = 0;
    int16_t y = 0;
    int16_t w = 0;
    int16_t h = 0;
    int16_t shift = 0;
    int16_t offset = 0;
};
// One font record: names, size, style, the character range, the charset and
// antialias bytes (antialias stored + 1), the TPAG entry of its glyph sheet (none:
// offset 0), the scales and the glyphs (written in the order given: the reader
// takes them as sorted by character).
struct FontDesc {
    std::string name;
    std::string fontName = "Arial";
    int32_t size = 12;
    bool bold = false;
    bool italic = false;
    uint16_t first = 32;
    uint8_t charset = 0;
    uint8_t antialias = 1;
    int32_t last = 127;
    std::optional<int32_t> entry;
    float xScale = 1.0f;
    float yScale = 1.0f;
    std::vector<FontGlyphDesc> glyphs;
};
// The FONT chunk: the list of fonts (an empty optional is an empty slot), then the
// 256-character code table of font_add_sprite as the chunk's last 512 bytes (the
// byte value itself below 128 and '?' above when none is given).
CustomChunkDesc FontChunk(std::vector<std::optional<FontDesc>> fonts, std::shared_ptr<TexturePageEntryRefs> refs,
                          std::vector<uint16_t> codeTable = {});
// The TXTR chunk: one page record per image (flags 0), the image files after the
// records; an empty image is a page without one (offset 0).
CustomChunkDesc TextureChunk(std::vector<std::vector<uint8_t>> images);
// One shader record: the type word's language, the eight source texts (GLSL ES
// vertex and fragment, GLSL vertex and fragment, HLSL9 vertex and fragment, two
// further texts; an empty optional is offset 0), the attribute names, and, for an
// extended record (a version given), up to six precompiled blobs written after the
// record (an empty one is offset 0; blobs 4 and 5 only from version 2).
struct ShaderDesc {
    std::string name;
    int32_t type = 1;
    std::optional<std::string> sources[8];
    std::vector<std::optional<std::string>> attributes;
    std::optional<int32_t> version;
    std::vector<std::vector<uint8_t>> blobs;
};
// The SHDR chunk; an empty optional is an empty slot.
CustomChunkDesc ShaderChunk(std::vector<std::optional<ShaderDesc>> shaders);

// A whole 2 x 2 RGBA PNG (red and green pixels) for pages that need a real image.
std::vector<uint8_t> SamplePagePng();

}  // namespace dataimage
