/*
 * Draws plain bordered sprites in memory and turns them into the chunks that show them.
 * AddGeneratedSprites first checks the sizes and measures one page, then paints the pictures from
 * left to right while it collects a sprite record and a page entry for each. GeneratedSpritePixel
 * gives the colours, and PngImage packs the finished page with zlib. The results are appended to
 * GameImageDesc::customChunks, so the bytes of the image itself come later, from BuildGameImage.
 */
#include "data_image_sprites.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>

#include "data_image_assets.h"

namespace dataimage {

uint32_t GeneratedSpritePixel(const GeneratedSpriteDesc& sprite, int32_t x, int32_t y) {
    const bool border = x == 0 || y == 0 || x == sprite.width - 1 || y == sprite.height - 1;
    // The shift halves all three channels at once, and the mask drops the bit that each channel
    // passes to the one below it: 0xFF8001 becomes 0x7FC000, then 0x7F4000.
    const uint32_t colour = border ? (sprite.colour >> 1) & 0x7F7F7Fu : sprite.colour & 0xFFFFFFu;
    return 0xFF000000u | colour;
}

std::vector<uint8_t> PngImage(int32_t width, int32_t height, const std::vector<uint8_t>& rgba) {
    auto put32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto chunk = [&](std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
        put32(out, static_cast<uint32_t>(data.size()));
        // The CRC covers the type and the data but not the length, so it starts here.
        const size_t start = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
    };
    const size_t row = 4 * static_cast<size_t>(width);
    std::vector<uint8_t> raw((row + 1) * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* r = raw.data() + (row + 1) * static_cast<size_t>(y);
        r[0] = 0;  // no filter
        std::memcpy(r + 1, rgba.data() + row * static_cast<size_t>(y), row);
    }
    // compressBound gives the worst case; compress2 then sets packedSize to the real length, hence
    // the resize below.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        throw std::runtime_error("a picture cannot be compressed");
    packed.resize(packedSize);
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

void AddGeneratedSprites(GameImageDesc& desc, const std::vector<GeneratedSpriteDesc>& sprites) {
    if (sprites.empty()) return;
    constexpr int32_t kLargest = 1024;
    int32_t pageWidth = 0, pageHeight = 1;
    for (const GeneratedSpriteDesc& s : sprites) {
        // Sizes are checked before anything is added, so a throw leaves desc unchanged.
        if (s.width < 1 || s.height < 1 || s.width > kLargest || s.height > kLargest)
            throw std::invalid_argument("sprite " + s.name + ": the size must be 1 to 1024 pixels each way");
        // Each sprite takes a spare column on its right, the last one too: two sprites 16 wide
        // make a page 34 wide.
        pageWidth += s.width + 1;
        pageHeight = std::max(pageHeight, s.height);
    }
    // Zero bytes keep the gaps and the space below shorter sprites transparent.
    std::vector<uint8_t> page(4 * static_cast<size_t>(pageWidth) * static_cast<size_t>(pageHeight), 0);
    auto refs = std::make_shared<TexturePageEntryRefs>();
    std::vector<std::optional<SpriteDesc>> records;
    std::vector<TexturePageEntryDesc> entries;
    int32_t left = 0;
    for (const GeneratedSpriteDesc& s : sprites) {
        for (int32_t y = 0; y < s.height; ++y) {
            for (int32_t x = 0; x < s.width; ++x) {
                const uint32_t argb = GeneratedSpritePixel(s, x, y);
                uint8_t* p = page.data() + 4 * (static_cast<size_t>(y) * pageWidth + left + x);
                p[0] = static_cast<uint8_t>(argb >> 16);
                p[1] = static_cast<uint8_t>(argb >> 8);
                p[2] = static_cast<uint8_t>(argb);
                p[3] = static_cast<uint8_t>(argb >> 24);
            }
        }
        TexturePageEntryDesc entry;
        const auto w = static_cast<int16_t>(s.width), h = static_cast<int16_t>(s.height);
        const int16_t fields[10] = {static_cast<int16_t>(left), 0, w, h, 0, 0, w, h, w, h};
        std::memcpy(entry.fields, fields, sizeof fields);
        entries.push_back(entry);

        SpriteDesc record;
        record.name = s.name;
        record.width = s.width;
        record.height = s.height;
        // The box edges are inclusive: a width of 16 gives a right edge of 15.
        record.bboxRight = s.width - 1;
        record.bboxBottom = s.height - 1;
        record.xOrigin = s.xOrigin;
        record.yOrigin = s.yOrigin;
        record.frameEntries = {static_cast<int32_t>(entries.size() - 1)};
        records.emplace_back(std::move(record));
        left += s.width + 1;
    }
    desc.customChunks.push_back(SpriteChunk(std::move(records), refs));
    desc.customChunks.push_back(TexturePageEntryChunk(std::move(entries), refs));
    desc.customChunks.push_back(TextureChunk({PngImage(pageWidth, pageHeight, page)}));
}

}  // namespace dataimage
