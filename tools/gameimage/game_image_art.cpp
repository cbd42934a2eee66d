#include "game_image_art.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "data_image_assets.h"

namespace gameimage {

using namespace dataimage;

namespace {

constexpr int32_t kPageSize = 2048;
constexpr int32_t kGap = 1;
constexpr uint32_t kPlaceholderColour = 0xFFFFFFFFu;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PngChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    Put32(out, static_cast<uint32_t>(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// Places rectangles on pages in rows (shelves), a new page when one is full.
class ShelfPacker {
public:
    struct Place {
        int32_t page, x, y;
    };
    Place Add(int32_t width, int32_t height) {
        if (width > kPageSize || height > kPageSize) throw std::runtime_error("a picture is larger than a page");
        if (x_ + width > kPageSize) NextRow();
        if (y_ + height > kPageSize) {
            ++page_;
            heights_.push_back(0);
            x_ = y_ = rowHeight_ = 0;
        }
        Place p{page_, x_, y_};
        x_ += width + kGap;
        rowHeight_ = std::max(rowHeight_, height + kGap);
        heights_[static_cast<size_t>(page_)] = std::max(heights_[static_cast<size_t>(page_)], y_ + height);
        return p;
    }
    // The height each page needs.
    const std::vector<int32_t>& Heights() const { return heights_; }

private:
    void NextRow() {
        y_ += rowHeight_;
        x_ = rowHeight_ = 0;
    }
    int32_t page_ = 0, x_ = 0, y_ = 0, rowHeight_ = 0;
    std::vector<int32_t> heights_{0};
};

TexturePageEntryDesc Entry(const ShelfPacker::Place& p, int32_t width, int32_t height) {
    TexturePageEntryDesc e;
    const int16_t fields[10] = {static_cast<int16_t>(p.x), static_cast<int16_t>(p.y), static_cast<int16_t>(width),
                                static_cast<int16_t>(height), 0, 0, static_cast<int16_t>(width),
                                static_cast<int16_t>(height), static_cast<int16_t>(width),
                                static_cast<int16_t>(height)};
    std::copy(fields, fields + 10, e.fields);
    e.page = static_cast<int16_t>(p.page);
    return e;
}

}  // namespace

std::vector<uint8_t> SolidPng(int32_t width, int32_t height, uint32_t argb) {
    const uint8_t pixel[4] = {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                              static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 24)};
    const size_t row = 1 + 4 * static_cast<size_t>(width);
    std::vector<uint8_t> raw(row * static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* r = raw.data() + row * static_cast<size_t>(y);
        r[0] = 0;  // no filter
        for (int32_t x = 0; x < width; ++x) std::copy(pixel, pixel + 4, r + 1 + 4 * static_cast<size_t>(x));
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK)
        throw std::runtime_error("the page picture cannot be compressed");
    packed.resize(packedSize);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<uint8_t> header;
    Put32(header, static_cast<uint32_t>(width));
    Put32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
    PngChunk(out, "IHDR", header);
    PngChunk(out, "IDAT", packed);
    PngChunk(out, "IEND", {});
    return out;
}

void AddArtChunks(const gameinv::Inventory& inv, GameImageDesc& desc) {
    auto refs = std::make_shared<TexturePageEntryRefs>();
    std::vector<TexturePageEntryDesc> entries;
    ShelfPacker packer;

    // Every frame of a sprite has an entry of its own; the placeholder frames share
    // one place on the page.
    std::vector<std::optional<SpriteDesc>> sprites(inv.sprites.size());
    for (const gameinv::Sprite& s : inv.sprites) {
        if (s.index < 0 || static_cast<size_t>(s.index) >= sprites.size() || sprites[static_cast<size_t>(s.index)])
            throw std::runtime_error("the sprite indexes are not 0 to " + std::to_string(inv.sprites.size() - 1));
        SpriteDesc d;
        d.name = s.name;
        d.width = s.width;
        d.height = s.height;
        d.xOrigin = s.originX;
        d.yOrigin = s.originY;
        d.bboxLeft = s.hasBox ? s.boxLeft : 0;
        d.bboxTop = s.hasBox ? s.boxTop : 0;
        d.bboxRight = s.hasBox ? s.boxRight : s.width - 1;
        d.bboxBottom = s.hasBox ? s.boxBottom : s.height - 1;
        d.bboxMode = s.hasBox ? 2 : 1;  // manual box, else the whole frame
        d.precise = false;
        d.frameCount = s.frames;
        const ShelfPacker::Place place = packer.Add(s.width, s.height);
        for (int32_t f = 0; f < s.frames; ++f) {
            d.frameEntries.push_back(static_cast<int32_t>(entries.size()));
            entries.push_back(Entry(place, s.width, s.height));
        }
        sprites[static_cast<size_t>(s.index)] = std::move(d);
    }

    std::vector<std::optional<BackgroundDesc>> backgrounds(inv.backgrounds.size());
    for (const gameinv::Background& b : inv.backgrounds) {
        if (b.index < 0 || static_cast<size_t>(b.index) >= backgrounds.size() ||
            backgrounds[static_cast<size_t>(b.index)])
            throw std::runtime_error("the background indexes are not 0 to " +
                                     std::to_string(inv.backgrounds.size() - 1));
        BackgroundDesc d;
        d.name = b.name;
        d.entry = static_cast<int32_t>(entries.size());
        entries.push_back(Entry(packer.Add(b.width, b.height), b.width, b.height));
        backgrounds[static_cast<size_t>(b.index)] = std::move(d);
    }

    std::vector<std::vector<uint8_t>> pages;
    for (int32_t height : packer.Heights()) pages.push_back(SolidPng(kPageSize, std::max(height, 1), kPlaceholderColour));

    desc.customChunks.push_back(SpriteChunk(std::move(sprites), refs));
    desc.customChunks.push_back(BackgroundChunk(std::move(backgrounds), refs));
    desc.customChunks.push_back(TexturePageEntryChunk(std::move(entries), refs));
    desc.customChunks.push_back(TextureChunk(std::move(pages)));
}

}  // namespace gameimage
