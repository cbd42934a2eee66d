/*
 * Loads, builds and converts images between two forms: TBitmap, a memory block laid out like a BMP
 * file with a header before its rows, and CBitmap32, a plain array of 0xAARRGGBB pixels. Data
 * usually flows from a stream or raw pixels into a TBitmap, and through MakeFromBitmap into a
 * CBitmap32, where the background can be removed, edges softened, alpha replaced and the size
 * changed. Each object owns its memory and frees it. CBitmap32 factories report failure by
 * returning an object that isn't valid, not by returning null.
 */
#include "render/image/bitmap.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "render/image/image_decode.h"

namespace {

// The memcpy helpers keep clear of alignment and aliasing rules, as the pointers go into raw
// bytes. Values are taken in the machine's own byte order, so the little-endian fields of a BMP
// come out right on a little-endian machine.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
int32_t ReadI32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t ReadU16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void WriteU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void WriteU16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// A 52-byte header of 32-bit pixels made in memory, rows right after it.
void WriteHeader32(uint8_t* block, int32_t width, int32_t height) {
    // Fields sit two bytes earlier than in a BMP file, because the block leaves out the two
    // signature bytes: the pixel offset, at byte 10 of a file, is at 8 here, the width at 16 and
    // the bit count at 26.
    WriteU32(block + 8, kBitmapHeaderSize);
    WriteU32(block + 12, 40);
    WriteU32(block + 16, static_cast<uint32_t>(width));
    WriteU32(block + 20, static_cast<uint32_t>(height));
    WriteU16(block + 24, 1);
    WriteU16(block + 26, 32);
}

}  // namespace

// Unlisted depths, 32 among them, become format 7, which the rest of the code treats as four bytes
// a pixel.
int32_t BitsPerPixelToFormat(int32_t bits) {
    switch (bits) {
        case 1:
            return 1;
        case 4:
            return 2;
        case 8:
            return 3;
        case 15:
            return 4;
        case 16:
            return 5;
        case 24:
            return 6;
        default:
            return 7;
    }
}

// Rows made in memory are packed, with no padding to four bytes: a 24-bit row of 5 pixels takes 15
// bytes here but 16 in a BMP file, for which ReadBMP works out its own pitch.
int32_t Bitmap_PitchForFormat(int32_t format, int32_t w) {
    switch (format) {
        case 1:
            return w / 8;
        case 2:
            return w / 2;
        case 3:
            return w;
        case 4:
        case 5:
            return w * 2;
        case 6:
            return w * 3;
        default:
            return w * 4;
    }
}

// ---------------------------------------------------------------------------
// TBitmap

TBitmap* TBitmap_New() { return new TBitmap(); }

TBitmap::~TBitmap() { Free(); }

// Drops the pixels but keeps width, height, format and pitch, so a later Lock makes a new cleared
// block of the same shape.
void TBitmap::Free() {
    MEM_FREE(block_);
    block_ = nullptr;
    firstRow_ = nullptr;
    blockSize_ = 0;
}

void TBitmap::SetWidth(int32_t w) {
    width_ = w;
    pitch_ = Bitmap_PitchForFormat(format_, width_);
}
void TBitmap::SetHeight(int32_t h) {
    height_ = h;
    pitch_ = Bitmap_PitchForFormat(format_, width_);
}
void TBitmap::SetPixelFormat(int32_t format) {
    format_ = format;
    pitch_ = Bitmap_PitchForFormat(format_, width_);
}

// The block is made at the first Lock and sized from the pitch and height of that moment, so
// format, width and height must be set before it. The return value is the first row whatever row
// is asked for; the requested one goes to rowOut. Null means there is no block, and then the out
// parameters aren't written.
uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowOut, int32_t* pitchOut) {
    if (block_ == nullptr) {
        // Negative sizes make an empty image; a size the memory manager cannot
        // record makes none.
        const int64_t rows = int64_t{std::max(pitch_, 0)} * std::max(height_, 0);
        if (rows + kBitmapHeaderSize > static_cast<int64_t>(MemoryManager::kMaxBlockSize)) return nullptr;
        blockSize_ = static_cast<uint32_t>(rows + kBitmapHeaderSize);
        block_ = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(blockSize_));
        WriteU32(block_ + 8, kBitmapHeaderSize);
        firstRow_ = block_ + kBitmapHeaderSize;
    }
    if (pitchOut != nullptr) *pitchOut = pitch_;
    if (rowOut != nullptr) *rowOut = firstRow_ + int64_t{row} * pitch_;
    return firstRow_;
}

void TBitmap::Assign(const IBitmap* other) {
    Free();
    if (other == nullptr) return;
    width_ = other->GetWidth();
    height_ = other->GetHeight();
    const auto* src = dynamic_cast<const TBitmap*>(other);
    // Without a source block just the width and height are taken over; format and pitch keep their
    // earlier values.
    if (src == nullptr || src->block_ == nullptr) return;
    blockSize_ = src->blockSize_;
    block_ = static_cast<uint8_t*>(MEM_ALLOC(blockSize_));
    std::memcpy(block_, src->block_, blockSize_);
    format_ = src->format_;
    pitch_ = src->pitch_;
    // Carries over the distance from the block's start, not the pointer, since the rows may begin
    // after a palette.
    firstRow_ = block_ + (src->firstRow_ - src->block_);
}

// Takes ownership of the block in every case: a good one is kept until Free, a refused one is
// freed here, so the caller must not touch it afterwards. Pixels are taken as 32-bit. For 2 x 2
// pixels with offset 52 the size must be at least 52 + 16 = 68.
void TBitmap::Attach(uint8_t* block, uint32_t size) {
    Free();
    if (block == nullptr) return;
    format_ = 7;
    // A block whose header does not describe rows inside it is refused (freed).
    const int32_t w = size >= kBitmapHeaderSize ? ReadI32(block + 16) : 0;
    const int32_t h = size >= kBitmapHeaderSize ? ReadI32(block + 20) : 0;
    const uint32_t offset = size >= kBitmapHeaderSize ? ReadU32(block + 8) : 0;
    if (w < 0 || h < 0 || offset < kBitmapHeaderSize || offset > size || int64_t{w} * h * 4 > int64_t{size} - offset) {
        MEM_FREE(block);
        width_ = height_ = pitch_ = 0;
        return;
    }
    block_ = block;
    blockSize_ = size;
    firstRow_ = block + offset;
    width_ = w;
    height_ = h;
    pitch_ = w * 4;
}

void TBitmap::LoadFromStream(BitmapStream* stream) {
    Free();
    if (stream == nullptr || stream->position + 2 > stream->size) return;
    const uint8_t* magic = stream->data + stream->position;
    stream->position += 2;
    // The signature is consumed even when it doesn't match; the bitmap then simply stays without
    // pixels.
    if (magic[0] == 'B' && magic[1] == 'M') ReadBMP(stream);
}

// Copies the file without its two signature bytes, so a file offset becomes a block offset by
// taking 2 off. The whole stream counts as read from then on, also when the header is refused
// below.
void TBitmap::ReadBMP(BitmapStream* stream) {
    if (stream->size < 2 + kBitmapHeaderSize || stream->size - 2 > MemoryManager::kMaxBlockSize) return;
    blockSize_ = static_cast<uint32_t>(stream->size - 2);
    block_ = static_cast<uint8_t*>(MEM_ALLOC(blockSize_));
    std::memcpy(block_, stream->data + 2, blockSize_);
    stream->position = stream->size;

    const uint32_t fileOffset = ReadU32(block_ + 8);
    const int32_t w = ReadI32(block_ + 16);
    const int32_t h = ReadI32(block_ + 20);
    const int32_t bits = ReadU16(block_ + 26);
    // Rows must lie inside the block; compressed, top-down and oversized images
    // are not read.
    const int64_t pitch = (int64_t{w} * bits + 31) / 32 * 4;
    // The order of the tests matters: fileOffset must be known to reach past the header before 2
    // is taken from it, or the unsigned subtraction could wrap. The pitch is rounded up to four
    // bytes: 5 pixels of 24 bits are 120 bits, giving 16 bytes.
    if (w <= 0 || h <= 0 || bits == 0 || !Image_SizeAllowed(w, h) || fileOffset < 2 + kBitmapHeaderSize ||
        fileOffset - 2 > blockSize_ || pitch * h > int64_t{blockSize_} - (fileOffset - 2)) {
        Free();
        width_ = height_ = pitch_ = 0;
        return;
    }
    firstRow_ = block_ + (fileOffset - 2);
    width_ = w;
    height_ = h;
    format_ = BitsPerPixelToFormat(bits);
    pitch_ = static_cast<int32_t>(pitch);

    // Bottom-up rows become top-down.
    for (int32_t j = 0; j < h - 1 - j; ++j) {
        // With three rows, 0 and 2 trade places and the middle one stays. This comes before the
        // palette step, so converted images are top-down as well.
        uint8_t* a = firstRow_ + int64_t{j} * pitch_;
        uint8_t* b = firstRow_ + int64_t{h - 1 - j} * pitch_;
        std::swap_ranges(a, a + pitch_, b);
    }

    if (format_ != 3) return;
    // 8-bit images become 32-bit through the palette between the header and the rows.
    const uint32_t paletteEntries = (fileOffset - 2 - kBitmapHeaderSize) / 4;
    // A pixel offset of 1078 in the file leaves (1078 - 2 - 52) / 4 = 256 palette entries.
    const uint32_t newSize = static_cast<uint32_t>(int64_t{w} * h * 4 + kBitmapHeaderSize);
    auto* block = static_cast<uint8_t*>(MEM_ALLOC_CLEAR(newSize));
    std::memcpy(block, block_, kBitmapHeaderSize);
    // The copied header still describes the 8-bit file, so its offset and bit count are rewritten;
    // the offset now counts from the block's start.
    WriteU32(block + 8, kBitmapHeaderSize);
    WriteU16(block + 26, 32);
    auto* out = reinterpret_cast<uint32_t*>(block + kBitmapHeaderSize);
    const uint8_t* palette = block_ + kBitmapHeaderSize;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = firstRow_ + int64_t{y} * pitch_;
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t index = row[x];
            uint32_t px = 0xFF000000u;
            // Palette entries are stored blue, green, red. An index past the palette's end becomes
            // opaque black instead of reading into the rows.
            if (index < paletteEntries) {
                const uint8_t* e = palette + index * 4;
                px |= uint32_t{e[2]} << 16 | uint32_t{e[1]} << 8 | e[0];
            }
            std::memcpy(out + int64_t{y} * w + x, &px, 4);
        }
    }
    // The old block has to live until here, because both the palette and the source rows lie in
    // it.
    MEM_FREE(block_);
    block_ = block;
    blockSize_ = newSize;
    firstRow_ = block + kBitmapHeaderSize;
    format_ = 7;
    pitch_ = w * 4;
}

// ---------------------------------------------------------------------------
// BitmapLoader

BitmapLoader* BitmapLoader_Create(const void* pixels, int32_t width, int32_t height) {
    // Pixels are expected as width * height 32-bit words without padding; they are copied, so the
    // caller keeps its own buffer.
    if (pixels == nullptr || !Image_SizeAllowed(width, height)) return nullptr;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    const auto size = static_cast<uint32_t>(bytes + kBitmapHeaderSize);
    // A copy there is no memory for is no image, as a damaged one is.
    auto* block = static_cast<uint8_t*>(MemoryManager::TryAllocClear(size, __FILE__, __LINE__));
    if (block == nullptr) return nullptr;
    WriteHeader32(block, width, height);
    std::memcpy(block + kBitmapHeaderSize, pixels, bytes);
    return new BitmapLoader(block, size);
}

BitmapLoader::~BitmapLoader() { MEM_FREE(block_); }

// Gives each caller a bitmap with its own copy of the block, so either the loader or the bitmap
// can be deleted first. Null for an index out of range.
IBitmap* BitmapLoader::GetImage(int32_t n) const {
    if (n < 0 || n >= count_ || block_ == nullptr) return nullptr;
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC(blockSize_));
    std::memcpy(copy, block_, blockSize_);
    TBitmap* bitmap = TBitmap_New();
    bitmap->Attach(copy, blockSize_);
    return bitmap;
}

// ---------------------------------------------------------------------------
// CBitmap32

CBitmap32::~CBitmap32() { Release(); }

// Width and height are left as they were, so valid_, not the size, tells whether there are pixels.
void CBitmap32::Release() {
    MEM_FREE(pixels_);
    pixels_ = nullptr;
    valid_ = false;
    size_ = 0;
}

// Old pixels go first, even if the new size is then refused. On success the pixels are zero, that
// is transparent black; on refusal the size becomes 0 x 0.
bool CBitmap32::Allocate(int32_t w, int32_t h) {
    Release();
    if (!Image_SizeAllowed(w, h)) {
        width_ = height_ = 0;
        return false;
    }
    width_ = w;
    height_ = h;
    size_ = static_cast<uint32_t>(size_t(w) * size_t(h) * 4);
    pixels_ = static_cast<uint32_t*>(MEM_ALLOC_CLEAR(size_));
    valid_ = true;
    return true;
}

CBitmap32::CBitmap32(const CBitmap32& other) { Assign(other); }

void CBitmap32::Assign(const CBitmap32& other) {
    if (&other == this) return;
    Release();
    width_ = other.width_;
    height_ = other.height_;
    // Copying a bitmap without pixels gives one of the same size that isn't valid.
    if (!other.valid_ || other.pixels_ == nullptr) return;
    size_ = other.size_;
    pixels_ = static_cast<uint32_t*>(MEM_ALLOC(size_));
    std::memcpy(pixels_, other.pixels_, size_);
    valid_ = true;
}

CBitmap32* CBitmap32::Create(int32_t w, int32_t h, uint32_t colour) {
    auto* b = new CBitmap32();
    if (!b->Allocate(std::max(w, 1), std::max(h, 1))) return b;
    // The colour comes in as 0xBBGGRR and is stored as 0xFFRRGGBB, so 0x0000FF becomes opaque red,
    // 0xFFFF0000.
    const uint32_t px = 0xFF000000u | (colour & 0xFF) << 16 | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
    std::fill(b->pixels_, b->pixels_ + size_t(b->width_) * size_t(b->height_), px);
    return b;
}

CBitmap32* CBitmap32::FromStripFrame(const CBitmap32& other, int32_t x, int32_t y, int32_t w, int32_t h) {
    auto* b = new CBitmap32();
    // The frame must lie inside the strip (negative positions read nothing).
    if (!other.valid_ || x < 0 || y < 0 || w <= 0 || h <= 0 || int64_t{other.width_} < int64_t{x} + w ||
        int64_t{other.height_} < int64_t{y} + h)
        return b;
    if (!b->Allocate(w, h)) return b;
    for (int32_t row = 0; row < h; ++row)
        std::memcpy(b->pixels_ + size_t(row) * size_t(w), other.pixels_ + size_t(y + row) * size_t(other.width_) + x,
                    size_t(w) * 4);
    return b;
}

namespace {

// Reads a 24- or 32-bit bitmap's bytes blue, green, red into opaque pixels
// (keepAlpha: a 32-bit bitmap's words as they are).
bool ReadBitmapPixels(IBitmap* bitmap, uint32_t* out, int32_t w, int32_t h, bool keepAlpha) {
    const int32_t format = bitmap->GetPixelFormat();
    int32_t pitch = 0;
    uint8_t* rows = bitmap->Lock(0, nullptr, &pitch);
    if (rows == nullptr) return false;
    // The pitch must cover a full row of this many bytes a pixel. With keepAlpha the row copy
    // takes four bytes a pixel, so a 24-bit bitmap must not get here with it; MakeFromBitmap turns
    // that case away.
    const int32_t bpp = format == 6 ? 3 : 4;
    if (int64_t{pitch} < int64_t{w} * bpp) {
        bitmap->Unlock(nullptr);
        return false;
    }
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = rows + int64_t{y} * pitch;
        uint32_t* dst = out + size_t(y) * size_t(w);
        if (keepAlpha) {
            std::memcpy(dst, row, size_t(w) * 4);
            continue;
        }
        for (int32_t x = 0; x < w; ++x, row += bpp)
            dst[x] = 0xFF000000u | uint32_t{row[2]} << 16 | uint32_t{row[1]} << 8 | row[0];
    }
    bitmap->Unlock(nullptr);
    return true;
}

}  // namespace

// Common path of the four From functions. Format 7 is accepted either way, format 6 only without
// keepAlpha, as it has no alpha to keep. The result is a new object that the caller deletes, and
// isn't valid when the source is null, of another format or unreadable.
CBitmap32* CBitmap32::MakeFromBitmap(IBitmap* bitmap, bool removeback, bool smooth, bool keepAlpha) {
    auto* b = new CBitmap32();
    if (bitmap == nullptr) return b;
    const int32_t format = bitmap->GetPixelFormat();
    if (format != 7 && (keepAlpha || format != 6)) return b;
    if (!b->Allocate(bitmap->GetWidth(), bitmap->GetHeight())) return b;
    if (!ReadBitmapPixels(bitmap, b->pixels_, b->width_, b->height_, keepAlpha)) {
        b->Release();
        return b;
    }
    if (removeback) {
        // The background must go first: SmoothEdges works outwards from pixels with alpha 0, and
        // an opaque image has none until then.
        b->RemoveBackground();
        if (smooth) b->SmoothEdges();
    }
    return b;
}

CBitmap32* CBitmap32::FromBitmapWithKey(IBitmap* bitmap, bool removeback, bool smooth) {
    return MakeFromBitmap(bitmap, removeback, smooth, false);
}
CBitmap32* CBitmap32::FromBitmap(IBitmap* bitmap, bool removeback, bool smooth) {
    return MakeFromBitmap(bitmap, removeback, smooth, true);
}
CBitmap32* CBitmap32::FromBitmapTransparent(IBitmap* bitmap, bool removeback, bool smooth) {
    return MakeFromBitmap(bitmap, removeback, smooth, false);
}
CBitmap32* CBitmap32::FromBitmapFlag(IBitmap* bitmap, bool removeback, bool smooth, bool keepAlpha) {
    return MakeFromBitmap(bitmap, removeback, smooth, keepAlpha);
}

void CBitmap32::RemoveBackground() {
    if (!valid_ || width_ <= 0 || height_ <= 0) return;
    // The key is the first pixel of the last row, the lower left corner in top-down order. Alpha
    // plays no part in the comparison, so each pixel of that colour is cleared wherever it lies,
    // not just those connected to the corner.
    const uint32_t key = pixels_[size_t(height_ - 1) * size_t(width_)] & 0xFFFFFFu;
    const size_t n = size_t(width_) * size_t(height_);
    for (size_t i = 0; i < n; ++i)
        if ((pixels_[i] & 0xFFFFFFu) == key) pixels_[i] &= 0xFFFFFFu;
    // Cleared pixels still hold the key colour; filtered drawing could mix it into the edges if it
    // weren't replaced.
    BleedColour();
}

void CBitmap32::BleedColour() {
    if (!valid_) return;
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            uint32_t& p = pixels_[size_t(y) * size_t(width_) + x];
            if ((p >> 24) != 0) continue;
            // Neighbours are tried left, right, above, below, and the first with some alpha wins.
            // Pixels with no such neighbour keep their colour.
            const int32_t nx[4] = {x - 1, x + 1, x, x};
            const int32_t ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k) {
                if (nx[k] < 0 || nx[k] >= width_ || ny[k] < 0 || ny[k] >= height_) continue;
                const uint32_t q = pixels_[size_t(ny[k]) * size_t(width_) + nx[k]];
                if ((q >> 24) == 0) continue;
                // The alpha stays 0, so a filled pixel can't serve as a source for the next one
                // and the colour spreads by one pixel only, although the work is done in place.
                p = q & 0xFFFFFFu;
                break;
            }
        }
    }
}

void CBitmap32::SmoothEdges() {
    if (!valid_) return;
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            if ((pixels_[size_t(y) * size_t(width_) + x] >> 24) != 0) continue;
            for (int32_t yy = std::max(y - 1, 0); yy <= std::min(y + 1, height_ - 1); ++yy) {
                for (int32_t xx = std::max(x - 1, 0); xx <= std::min(x + 1, width_ - 1); ++xx) {
                    uint32_t& q = pixels_[size_t(yy) * size_t(width_) + xx];
                    // Every transparent pixel takes 32 off the alpha of the pixels around it, so
                    // the more of them touch a pixel, the fainter it gets: 255 beside three of
                    // them ends at 159. Alpha below 32 isn't lowered, which stops the subtraction
                    // from wrapping; from 255 the lowest value reached is 31.
                    if (q > 0x1FFFFFFFu) q -= 0x20000000u;
                }
            }
        }
    }
}

void CBitmap32::SetAlphaFromBitmap(const CBitmap32* other) {
    if (!valid_ || other == nullptr || !other->valid_) return;
    const int32_t w = std::min(width_, other->width_);
    const int32_t h = std::min(height_, other->height_);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& p = pixels_[size_t(y) * size_t(width_) + x];
            const uint32_t o = other->pixels_[size_t(y) * size_t(other->width_) + x];
            // The mean of the three channels serves as the mask: 0x804020 gives (128 + 64 + 32) /
            // 3 = 74. The smaller of mask and present alpha is kept, so a mask can make pixels
            // fainter but not more solid. Pixels outside the area both bitmaps share don't change.
            const uint32_t grey = (((o >> 16) & 0xFF) + ((o >> 8) & 0xFF) + (o & 0xFF)) / 3;
            const uint32_t alpha = std::min(p >> 24, grey);
            p = (p & 0xFFFFFFu) | alpha << 24;
        }
    }
}

void CBitmap32::Resize(int32_t w, int32_t h) {
    if (!valid_ || (w == width_ && h == height_)) return;
    // A refused size leaves the bitmap as it was.
    if (!Image_SizeAllowed(w, h)) return;
    auto* fresh = static_cast<uint32_t*>(MEM_ALLOC_CLEAR(size_t(w) * size_t(h) * 4));
    for (int32_t i = 0; i < h; ++i) {
        // Nearest-pixel sampling, rounded down. Going from 2 to 5 columns, targets 0..4 read
        // sources 0, 0, 0, 1, 1; since the target index is below the new size, the source index
        // stays inside the old one. The product is taken in 64 bits to avoid overflow.
        const int64_t sy = int64_t{i} * height_ / h;
        for (int32_t j = 0; j < w; ++j) {
            const int64_t sx = int64_t{j} * width_ / w;
            fresh[size_t(i) * size_t(w) + j] = pixels_[sy * width_ + sx];
        }
    }
    MEM_FREE(pixels_);
    pixels_ = fresh;
    width_ = w;
    height_ = h;
    size_ = static_cast<uint32_t>(size_t(w) * size_t(h) * 4);
}

// Right and bottom are inclusive. The search starts from an inverted rectangle that each pixel
// with alpha widens, so a fully transparent 4 x 4 bitmap answers left 3, top 3, right 0, bottom 0,
// while one without pixels answers all zeros. The caller deletes the result.
BitmapRect* CBitmap32::GetBounds() const {
    auto* r = new BitmapRect{0, 0, 0, 0};
    if (!valid_ || width_ <= 0 || height_ <= 0) return r;
    *r = {width_ - 1, height_ - 1, 0, 0};
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            if ((pixels_[size_t(y) * size_t(width_) + x] >> 24) == 0) continue;
            r->left = std::min(r->left, x);
            r->top = std::min(r->top, y);
            r->right = std::max(r->right, x);
            r->bottom = std::max(r->bottom, y);
        }
    }
    return r;
}

TBitmap* CBitmap32::ToTBitmap() const {
    if (!valid_) return nullptr;
    TBitmap* t = TBitmap_New();
    // Format and size have to be set before Lock, which makes the block from them.
    t->SetPixelFormat(7);
    t->SetWidth(width_);
    t->SetHeight(height_);
    int32_t pitch = 0;
    uint8_t* rows = t->Lock(0, nullptr, &pitch);
    // If Lock can't make a block, the loop is skipped and the caller gets a bitmap without rows. A
    // bitmap that isn't valid gives null instead.
    for (int32_t y = 0; rows != nullptr && y < height_; ++y) {
        uint8_t* out = rows + int64_t{y} * pitch;
        for (int32_t x = 0; x < width_; ++x, out += 4) {
            const uint32_t p = pixels_[size_t(y) * size_t(width_) + x];
            out[0] = static_cast<uint8_t>(p >> 16);
            out[1] = static_cast<uint8_t>(p >> 8);
            out[2] = static_cast<uint8_t>(p);
            out[3] = static_cast<uint8_t>(p >> 24);
        }
    }
    t->Unlock(nullptr);
    return t;
}

// Blends the three low bytes separately and leaves the top byte 0, so the channel order doesn't
// matter. Halves round up: 0 and 255 at t = 0.5 give 128. t must lie in 0..1, or a channel could
// spill into its neighbour.
uint32_t Colour_Lerp(uint32_t colour1, uint32_t colour2, double t) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const double a = (colour1 >> shift) & 0xFF, b = (colour2 >> shift) & 0xFF;
        out |= static_cast<uint32_t>(std::lround(a * (1.0 - t) + b * t)) << shift;
    }
    return out;
}

// Paints into a temporary 24-bit TBitmap and converts it, so the result is opaque. Sizes below 1
// count as 1. A kind outside 0..5 paints nothing, and the cleared rows come out as opaque black.
CBitmap32* CBitmap32::CreateGradient(int32_t w, int32_t h, uint32_t colour1, uint32_t colour2, int32_t kind) {
    const int32_t W = std::max(w, 1), H = std::max(h, 1);
    if (!Image_SizeAllowed(W, H)) return new CBitmap32();
    TBitmap* t = TBitmap_New();
    t->SetPixelFormat(6);
    t->SetWidth(W);
    t->SetHeight(H);
    int32_t pitch = 0;
    uint8_t* rows = t->Lock(0, nullptr, &pitch);
    auto paint = [&](int32_t x, int32_t y, uint32_t colour) {
        uint8_t* p = rows + int64_t{y} * pitch + int64_t{x} * 3;
        p[0] = static_cast<uint8_t>(colour >> 16);  // blue
        p[1] = static_cast<uint8_t>(colour >> 8);   // green
        p[2] = static_cast<uint8_t>(colour);        // red
    };
    // Half the shorter side, the distance from an edge to the centre, by which kinds 2 and 3 scale
    // their position.
    const double g = std::min(W, H) / 2.0;
    auto ratio = [](double num, double den) { return den > 0 ? num / den : 0.0; };
    for (int32_t y = 0; kind >= 0 && kind <= 5 && kind != 3 && y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            double t2 = 0;
            switch (kind) {
                case 0:
                    // The last column stays short of colour2: with W = 4 the ratios are 0, 0.25,
                    // 0.5 and 0.75.
                    t2 = ratio(x, W);
                    break;
                case 1:
                    t2 = ratio(y, H);
                    break;
                case 2:
                    // Distance to the nearest edge: in a 4 x 4 image the border gets 0 and the
                    // four inner pixels 1 / 2 = 0.5.
                    t2 = ratio(std::min({x, W - 1 - x, y, H - 1 - y}), g);
                    break;
                case 4:
                    t2 = ratio(std::min(x, W - 1 - x), W / 2.0);
                    break;
                case 5:
                    t2 = ratio(std::min(y, H - 1 - y), H / 2.0);
                    break;
                default:
                    break;
            }
            paint(x, y, Colour_Lerp(colour1, colour2, t2));
        }
    }
    if (kind == 3) {
        // Rings shrink towards the centre and each covers the next, so a pixel
        // takes the colour of the last ring that covers it (found by bisection).
        auto covers = [&](int32_t i, int32_t x, int32_t y) {
            if (y < i || y > H - 1 - i || x < i || x > W - 1 - i) return false;
            // Ring i is the ellipse inside the image shrunk by i on each side, so u is W - 2i and
            // v comes to H - 2i. Both stay above zero because i is below half the shorter side; at
            // zero the division below would fail.
            const double u = W - 2.0 * i, v = u + H - W;
            const double dx = x - W / 2.0, dy = y - H / 2.0;
            return dx * dx / (u * u / 4) + dy * dy / (v * v / 4) <= 1.0;
        };
        const auto rings = static_cast<int32_t>(std::ceil(g));
        for (int32_t y = 0; y < H; ++y) {
            for (int32_t x = 0; x < W; ++x) {
                int32_t lo = -1, hi = rings;  // covers(lo) or lo = -1; !covers(hi)
                // Bisection works because the rings are nested: a pixel inside ring i is inside
                // each larger one too. In a 4 x 4 image there are two rings; pixel (2, 2) lies in
                // both, ends at lo = 1 and gets ratio 0.5, while corner (0, 0) lies in none, ends
                // at lo = -1 and gets colour1.
                while (hi - lo > 1) {
                    const int32_t mid = (lo + hi) / 2;
                    if (covers(mid, x, y))
                        lo = mid;
                    else
                        hi = mid;
                }
                paint(x, y, lo < 0 ? Colour_Lerp(colour1, colour2, 0) : Colour_Lerp(colour1, colour2, lo / g));
            }
        }
    }
    t->Unlock(nullptr);
    // The conversion copies the pixels, so the temporary bitmap can be deleted right after it.
    CBitmap32* b = FromBitmapWithKey(t, false, false);
    delete t;
    return b;
}
