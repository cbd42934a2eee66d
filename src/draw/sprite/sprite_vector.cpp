// The vector data block reader, the gradient and bitmap textures of vector fills,
// and the freeing of vector data.
#include "draw/sprite/sprite_vector.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/safe_math.h"
#include "data/buffer/memory_stream.h"
#include "draw/sprite/sprite.h"
#include "render/image/image_decode.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/texture_list.h"

namespace {

// Pixels one run byte of a mask describes at most.
constexpr uint64_t kMaskPixelsPerRunByte = 128;
// Mask bytes allowed beyond what the runs describe (the rest of a mask whose runs
// stop early is clear).
constexpr uint64_t kMaskSlackBytes = uint64_t{4} << 20;

// Reads the block word by word; any read past the end sets `failed` and answers 0.
class BlockReader {
public:
    // The reader borrows the block and copies nothing, so the block must outlive both the reader
    // and the pointers that Bytes hands out.
    BlockReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // Once set, this stays set: later reads answer 0 or null without moving. Callers can therefore
    // read a group of fields and test once, before they use the values.
    bool failed = false;

    size_t Left() const { return pos_ <= size_ ? size_ - pos_ : 0; }
    // True when n more words can be read (with no overflow for any n).
    bool HasWords(uint64_t n) {
        // The bytes left are divided, rather than n multiplied, so a huge n cannot wrap round.
        // With 10 bytes left, 2 words fit and 3 do not.
        if (n > Left() / 4) failed = true;
        return !failed;
    }
    uint32_t U32() {
        if (failed || Left() < 4) {
            failed = true;
            return 0;
        }
        uint32_t v;
        // Copying the bytes avoids an aligned read, as the block may start at any address.
        std::memcpy(&v, data_ + pos_, 4);
        pos_ += 4;
        return v;
    }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32() {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    // A colour stored as red, green, blue, alpha bytes, as an ARGB word.
    uint32_t Colour() {
        // The first stored byte lands in the low bits. The bytes FF 80 00 FF are read as
        // 0xFF0080FF and come out as 0xFFFF8000: opaque, red 255, green 128.
        const uint32_t v = U32();
        const uint32_t r = v & 0xFF, g = (v >> 8) & 0xFF, b = (v >> 16) & 0xFF, a = v >> 24;
        return (a << 24) | (r << 16) | (g << 8) | b;
    }
    // The start of n bytes, skipping them padded to a multiple of 4; null past the end.
    const uint8_t* Bytes(uint64_t n) {
        // Five bytes take up eight, and the padding has to be present too, even at the end of the
        // block. The callers pass sums of 32-bit lengths, so adding 3 cannot wrap.
        const uint64_t padded = (n + 3) & ~uint64_t{3};
        if (failed || padded > Left()) {
            failed = true;
            return nullptr;
        }
        const uint8_t* p = data_ + pos_;
        pos_ += static_cast<size_t>(padded);
        return p;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// A count read from the block that must be non-negative, each element taking at
// least `words` words of what is left.
bool ReadCount(BlockReader& in, int32_t* out, uint64_t words) {
    // The count is checked against the remaining data before anyone allocates for it, so a damaged
    // count cannot ask for a huge array. On failure the output keeps its old value.
    const int32_t n = in.I32();
    if (in.failed || n < 0 || !in.HasWords(static_cast<uint64_t>(n) * words)) {
        in.failed = true;
        return false;
    }
    *out = n;
    return true;
}

template <typename T>
T* AllocArray(int32_t n) {
    // An empty array is a null pointer. Other arrays start zeroed, so one that holds pointers can
    // be freed when just part of it has been filled.
    if (n <= 0) return nullptr;
    return static_cast<T*>(MEM_ALLOC_CLEAR(sizeof(T) * static_cast<size_t>(n)));
}

// n (x, y) float pairs.
float* ReadPoints(BlockReader& in, int32_t n) {
    // Null comes back both for an empty list and for a block that is too short; in.failed tells
    // the two apart, and just the second sets it.
    if (n <= 0 || !in.HasWords(2ull * static_cast<uint64_t>(n))) return nullptr;
    float* p = AllocArray<float>(2 * n);
    for (int32_t i = 0; i < 2 * n; ++i) p[i] = in.F32();
    return p;
}

// n groups of `per` index words, each kept as its low 16 bits.
uint16_t* ReadIndices(BlockReader& in, int32_t n, int32_t per) {
    // As in ReadPoints, a count of 0 gives null without marking a failure.
    if (n <= 0 || !in.HasWords(static_cast<uint64_t>(n) * static_cast<uint64_t>(per))) return nullptr;
    const int32_t total = n * per;
    auto* p = AllocArray<uint16_t>(total);
    for (int32_t i = 0; i < total; ++i) p[i] = static_cast<uint16_t>(in.U32() & 0xFFFF);
    return p;
}

// A total of 0 reads nothing, so the null array of an empty list passes. A limit of 0 refuses any
// index at all.
bool IndicesBelow(const uint16_t* idx, int64_t total, int32_t limit) {
    for (int64_t i = 0; i < total; ++i) {
        if (idx[i] >= limit) return false;
    }
    return true;
}

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

void FreeFill(VectorFill* fill) {
    if (fill == nullptr) return;
    MEM_FREE(fill->records);
    // An id below 0 means the fill has no texture of its own. A bitmap fill refers to its picture
    // through a shape index, so that texture is freed with the bitmap shape instead.
    if (fill->textureId >= 0) GR_Texture_Free(fill->textureId);
    MEM_FREE(fill);
}

// The strip itself lies inside its subshape's array, so just the arrays it points to are released
// here.
void FreeStrip(VectorStrip& s) {
    MEM_FREE(s.fillPoints);
    MEM_FREE(s.indices);
    MEM_FREE(s.fillTriangles);
    MEM_FREE(s.linePoints);
    MEM_FREE(s.lineTriangles);
    MEM_FREE(s.fillFringeEdges);
    MEM_FREE(s.fillFringeDirs);
    MEM_FREE(s.lineFringeEdges);
    MEM_FREE(s.lineFringeDirs);
}

// This must also cope with a shape whose reading stopped halfway. The counts are set as soon as
// the arrays exist, and entries not yet reached are null or zeroed because AllocArray clears them.
void FreeShape(VectorShape* shape) {
    if (shape == nullptr) return;
    if (shape->kind == VECTOR_SHAPE) {
        for (int32_t i = 0; i < shape->subshapeCount && shape->subshapes != nullptr; ++i) {
            VectorSubshape& sub = shape->subshapes[i];
            for (int32_t k = 0; k < sub.stripCount && sub.strips != nullptr; ++k) FreeStrip(sub.strips[k]);
            MEM_FREE(sub.strips);
            for (int32_t k = 0; k < sub.fillCount && sub.fills != nullptr; ++k) FreeFill(sub.fills[k]);
            MEM_FREE(sub.fills);
            MEM_FREE(sub.lineColours);
        }
        MEM_FREE(shape->subshapes);
    } else if (shape->kind == VECTOR_BITMAP && shape->textureId >= 0) {
        GR_Texture_Free(shape->textureId);
    }
    MEM_FREE(shape);
}

// Slots the loader did not reach hold null, which FreeShape accepts, so the full count can be
// passed after a failed load.
void FreeShapes(VectorShape** shapes, int32_t count) {
    for (int32_t i = 0; i < count && shapes != nullptr; ++i) FreeShape(shapes[i]);
    MEM_FREE(shapes);
}

// The frames form one array and each frame owns its objects, so the objects go first, while the
// frames that point to them still exist.
void FreeFrames(VectorFrameList* list) {
    if (list == nullptr) return;
    for (int32_t i = 0; i < list->frameCount && list->frames != nullptr; ++i) MEM_FREE(list->frames[i].objects);
    MEM_FREE(list->frames);
    MEM_FREE(list);
}

// A texture of ARGB pixels; its id and device texture into the outputs.
void MakeTexture(int32_t width, int32_t height, const uint32_t* pixels, int32_t* id, CTextureM** texture) {
    *id =
        GR_Texture_CreateFromData(width, height, pixels, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    *texture = GR_Texture_Exists(*id) ? GR_Texture_Get(*id) : nullptr;
}

void CreateGradientTexture(VectorFill* fill) {
    // 64 x 64 is the larger of the two gradient pictures; the other needs 256 words.
    std::vector<uint32_t> pixels(64 * 64);
    int32_t w = 0, h = 0;
    // With an unknown gradient kind the fill stays as it is, without a texture, and the load goes
    // on.
    if (!Vector_GradientPixels(fill, pixels.data(), &w, &h)) return;
    MakeTexture(w, h, pixels.data(), &fill->textureId, &fill->texture);
}

// The bytes are picked one at a time, in the stored order red, green, blue, alpha, so p needs no
// alignment.
uint32_t RgbaToArgb(const uint8_t* p) {
    return (uint32_t{p[3]} << 24) | (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

// What a bitmap record holds, as read from the block.
struct BitmapRecord {
    int32_t type = 0;
    // The stored width and height are what types 5 to 9 are laid out by; for the encoded types the
    // decoder receives pointers to report its own size through.
    int32_t width = 0;
    int32_t height = 0;
    // The three data pointers lead into the block being read and own nothing.
    const uint8_t* image = nullptr;
    uint32_t imageLength = 0;
    const uint8_t* alpha = nullptr;
    uint32_t alphaLength = 0;
    const uint8_t* table = nullptr;
    uint32_t tableLength = 0;
};

// A decoded JPEG joined to the shared tables: the tables' end marker and the
// image's start marker are dropped so that the decoder reads one stream.
uint8_t* DecodeJoinedJpeg(const uint8_t* tables, uint32_t tablesLength, const uint8_t* image, uint32_t length,
                          int32_t* w, int32_t* h) {
    if (tables == nullptr || tablesLength == 0) return ReadJPEG(image, length, w, h);
    uint32_t t = tablesLength;
    // FF D9 ends a JPEG stream and FF D8 starts one. Tables of 600 bytes ending in the first and
    // an image of 5000 bytes starting with the second join to 598 + 4998 = 5596 bytes. Left in
    // place, the end marker would stop the decoder before it reached the image.
    if (t >= 2 && tables[t - 2] == 0xFF && tables[t - 1] == 0xD9) t -= 2;
    uint32_t skip = 0;
    if (length >= 2 && image[0] == 0xFF && image[1] == 0xD8) skip = 2;
    const size_t joinedLength = static_cast<size_t>(t) + (length - skip);
    // The joined copy is needed just while the decoder runs and is freed before the pixels are
    // returned.
    auto* joined = static_cast<uint8_t*>(MEM_ALLOC(joinedLength > 0 ? joinedLength : 1));
    std::memcpy(joined, tables, t);
    if (length > skip) std::memcpy(joined + t, image + skip, length - skip);
    uint8_t* pixels = ReadJPEG(joined, joinedLength, w, h);
    MEM_FREE(joined);
    return pixels;
}

// Decodes one bitmap record into a MemoryManager block of ARGB pixels (null for a
// type without an image, or an image the decoder refuses). False when the record's
// data break its own sizes (the load fails then).
bool DecodeBitmap(const BitmapRecord& r, const uint8_t* tables, uint32_t tablesLength, uint32_t** out, int32_t* w,
                  int32_t* h) {
    *out = nullptr;
    *w = r.width;
    *h = r.height;
    // Types 0 to 4 leave their decoder's result here and share the checks after the switch. The
    // raw types convert straight into a block of their own and return from inside it.
    uint8_t* pixels = nullptr;
    switch (r.type) {
        case 0:
            pixels = DecodeJoinedJpeg(tables, tablesLength, r.image, r.imageLength, w, h);
            break;
        case 1:
        case 2:
            pixels = ReadJPEG(r.image, r.imageLength, w, h);
            break;
        case 3: {
            uint8_t* decoded = PNG_DecodeImage(r.image, r.imageLength, w, h, false);
            if (decoded != nullptr && *w > 0 && *h > 0) {
                const size_t bytes = static_cast<size_t>(*w) * static_cast<size_t>(*h) * 4;
                // The decoded picture is released through PNG_FreeImage, so it is copied into a
                // MemoryManager block first, which the caller can free like the other results.
                pixels = static_cast<uint8_t*>(MEM_ALLOC(bytes));
                std::memcpy(pixels, decoded, bytes);
            }
            PNG_FreeImage();
            break;
        }
        case 4:
            pixels = ReadGIF(r.image, r.imageLength, w, h);
            break;
        case 5:
        case 8: {
            // A size of zero is an empty picture and succeeds without pixels; a negative one
            // breaks the record.
            if (r.width <= 0 || r.height <= 0) return r.width >= 0 && r.height >= 0;
            // Each pixel is one index byte and rows are padded to a multiple of 4. A width of 5
            // gives a pitch of 8, so 3 rows need 24 bytes of image data.
            const uint64_t pitch = (static_cast<uint64_t>(r.width) + 3) & ~uint64_t{3};
            if (pitch * static_cast<uint64_t>(r.height) > r.imageLength) return false;
            // Each table entry takes 4 bytes, so 12 bytes hold entries 0 to 2 and an index of 3
            // fails the load. Bytes left over after the last whole entry are not used.
            const uint32_t entries = r.tableLength / 4;
            auto* p =
                static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(r.width) * static_cast<size_t>(r.height) * 4));
            for (int32_t y = 0; y < r.height; ++y) {
                const uint8_t* row = r.image + pitch * static_cast<uint64_t>(y);
                for (int32_t x = 0; x < r.width; ++x) {
                    if (row[x] >= entries) {
                        MEM_FREE(p);
                        return false;
                    }
                    p[static_cast<size_t>(y) * static_cast<size_t>(r.width) + static_cast<size_t>(x)] =
                        RgbaToArgb(r.table + 4u * row[x]);
                }
            }
            *out = p;
            return true;
        }
        case 6:
        case 7:
        case 9: {
            if (r.width < 0 || r.height < 0) return false;
            const uint64_t count = static_cast<uint64_t>(r.width) * static_cast<uint64_t>(r.height);
            // These types hold 4 bytes per pixel without row padding, and the length must match
            // exactly: 10 x 10 needs 400 bytes. The sizes are 31-bit here, so the product fits in
            // 64 bits.
            if (count * 4 != r.imageLength) return false;
            if (count == 0) return true;
            auto* p = static_cast<uint32_t*>(MEM_ALLOC(static_cast<size_t>(count) * 4));
            for (uint64_t i = 0; i < count; ++i) p[i] = RgbaToArgb(r.image + 4 * i);
            *out = p;
            return true;
        }
        default:
            return true;
    }
    // A picture the decoder refuses is not a reason to fail the load: the shape simply ends up
    // without a texture.
    if (pixels == nullptr || *w <= 0 || *h <= 0) {
        MEM_FREE(pixels);
        return true;
    }
    *out = reinterpret_cast<uint32_t*>(pixels);
    if (r.type == 2) {
        // The alpha plane: a zlib stream of one byte per pixel, exactly.
        CStream source;
        // The length goes in ahead of the compressed bytes, and the stream is rewound so that
        // reading starts at that length and not behind the data.
        source.WriteInteger(static_cast<int32_t>(r.alphaLength));
        source.WriteBytes(r.alpha, static_cast<int32_t>(r.alphaLength));
        source.Seek(0, 0);
        CStream* alpha = r.alphaLength > 0 ? ZDecompressStream(&source) : nullptr;
        const uint64_t count = static_cast<uint64_t>(*w) * static_cast<uint64_t>(*h);
        // A 16 x 16 picture needs exactly 256 alpha bytes. The pixels have to be freed and the
        // output nulled here, because the caller returns at once on false and frees nothing.
        if (alpha == nullptr || static_cast<uint64_t>(alpha->GetSize()) != count) {
            CStream_Delete(alpha);
            MEM_FREE(*out);
            *out = nullptr;
            return false;
        }
        const uint8_t* a = alpha->GetBuffer();
        // The decoded colour stays and its alpha byte is replaced by the one from the plane.
        for (uint64_t i = 0; i < count; ++i) (*out)[i] = ((*out)[i] & 0x00FFFFFFu) | (uint32_t{a[i]} << 24);
        CStream_Delete(alpha);
    }
    return true;
}

bool ReadBitmapShape(BlockReader& in, VectorShape* shape, const uint8_t* tables, uint32_t tablesLength) {
    BitmapRecord r;
    r.type = in.I32();
    r.width = in.I32();
    r.height = in.I32();
    r.imageLength = in.U32();
    r.alphaLength = in.U32();
    r.tableLength = in.U32();
    if (in.failed) return false;
    // The sum is taken in 64 bits, so three large lengths cannot wrap to a small total that would
    // pass the check in Bytes.
    const uint64_t total = uint64_t{r.imageLength} + r.alphaLength + r.tableLength;
    const uint8_t* data = in.Bytes(total);
    if (data == nullptr) return false;
    // The three parts lie end to end and just the whole is padded. With lengths 100, 20 and 8,
    // alpha starts at byte 100 and the table at 120.
    r.image = data;
    r.alpha = data + r.imageLength;
    r.table = r.alpha + r.alphaLength;
    uint32_t* pixels = nullptr;
    int32_t w = 0, h = 0;
    if (!DecodeBitmap(r, tables, tablesLength, &pixels, &w, &h)) return false;
    // Without pixels the shape remains a bitmap that fills can still refer to, but it gets no
    // texture or size.
    if (pixels != nullptr) {
        MakeTexture(w, h, pixels, &shape->textureId, &shape->texture);
        shape->width = w;
        shape->height = h;
        MEM_FREE(pixels);
    }
    return true;
}

VectorFill* ReadFill(BlockReader& in, VectorShape** shapes, int32_t before) {
    const int32_t type = in.I32();
    // An unknown type gives null without marking a failure, so the caller stores an empty slot and
    // goes on reading after the type word.
    if (type < VECTOR_FILL_SOLID || type > VECTOR_FILL_BITMAP || in.failed) return nullptr;
    auto* fill = static_cast<VectorFill*>(MEM_ALLOC_CLEAR(sizeof(VectorFill)));
    *fill = VectorFill{};
    fill->type = type;
    if (type == VECTOR_FILL_SOLID) {
        fill->colour = in.Colour();
        return fill;
    }
    float k[6];
    if (type == VECTOR_FILL_GRADIENT) {
        fill->gradientKind = in.I32();
    } else {
        fill->mode = in.I32();
        fill->bitmapId = in.I32();
    }
    // Both remaining types continue with six matrix values and three words that are read and
    // dropped; skipping those reads would shift everything that follows.
    for (float& v : k) v = in.F32();
    Vector_MatrixFromSix(fill->matrix, k);
    for (int i = 0; i < 3; ++i) in.U32();
    if (type == VECTOR_FILL_GRADIENT) {
        // The unfinished fill is returned rather than dropped, so that the caller stores it and
        // the failure path can free it. The reader is already marked as failed.
        if (!ReadCount(in, &fill->recordCount, 2)) return fill;
        fill->records = AllocArray<VectorGradientRecord>(fill->recordCount);
        for (int32_t i = 0; i < fill->recordCount; ++i) {
            fill->records[i].ratio = in.U32();
            fill->records[i].colour = in.Colour();
        }
        if (!in.failed) CreateGradientTexture(fill);
    } else {
        // Only a bitmap earlier in the block can be named.
        for (int32_t i = 0; i < before; ++i) {
            // The first bitmap with the id wins, and its index is stored in place of a pointer. If
            // none matches, bitmapShape keeps its initial value.
            if (shapes[i] != nullptr && shapes[i]->kind == VECTOR_BITMAP && shapes[i]->id == fill->bitmapId) {
                fill->bitmapShape = i;
                break;
            }
        }
    }
    return fill;
}

bool ReadStrip(BlockReader& in, VectorStrip& s, uint32_t version, const VectorSubshape& sub) {
    s.unused = in.U32();
    s.fillStyle = in.I32();
    s.lineStyle = in.I32();
    const int32_t c1 = in.I32(), c2 = in.I32(), c3 = in.I32(), c4 = in.I32(), c5 = in.I32();
    // Below version 5 a strip has five counts, version 5 adds two for the fill fringe, and version
    // 6 two more for the line fringe. Counts that are not stored stay 0, so the reads further down
    // take nothing from the block.
    int32_t c6 = 0, c7 = 0, c8 = 0, c9 = 0;
    if (version >= 5) {
        c6 = in.I32();
        c7 = in.I32();
    }
    if (version >= 6) {
        c8 = in.I32();
        c9 = in.I32();
    }
    if (in.failed || c1 < 0 || c2 < 0 || c3 < 0 || c4 < 0 || c5 < 0 || c6 < 0 || c7 < 0 || c8 < 0 || c9 < 0) {
        return false;
    }
    // Just the upper end is checked, so a negative style passes. The subshape's fill and line
    // counts must be set before its strips are read.
    if (s.fillStyle >= sub.fillCount || s.lineStyle >= sub.lineCount) return false;
    s.fillPointCount = c1;
    // The arrays follow the counts in the same order, so these reads cannot be rearranged. Each is
    // stored at once, which lets FreeStrip release them if a later one fails.
    s.fillPoints = ReadPoints(in, c1);
    s.indexCount = c2;
    s.indices = ReadIndices(in, c2, 2);
    s.fillTriangleCount = c3;
    s.fillTriangles = ReadIndices(in, c3, 3);
    s.linePointCount = c4;
    s.linePoints = ReadPoints(in, c4);
    s.lineTriangleCount = c5;
    s.lineTriangles = ReadIndices(in, c5, 3);
    s.fillFringeEdgeCount = c6;
    s.fillFringeEdges = ReadIndices(in, c6, 2);
    s.fillFringeDirCount = c7;
    s.fillFringeDirs = ReadPoints(in, c7);
    s.lineFringeEdgeCount = c8;
    s.lineFringeEdges = ReadIndices(in, c8, 2);
    s.lineFringeDirCount = c9;
    s.lineFringeDirs = ReadPoints(in, c9);
    if (in.failed) return false;
    // Every index names a point that is there; a fringe edge's points have directions.
    const int32_t fillPoints = Min(c1, kVectorMaxPoints), linePoints = Min(c4, kVectorMaxPoints);
    // With 4 points the indices may be 0 to 3. A triangle list with no points to refer to is
    // refused unless it is empty.
    if (!IndicesBelow(s.fillTriangles, 3ll * c3, fillPoints)) return false;
    if (!IndicesBelow(s.lineTriangles, 3ll * c5, linePoints)) return false;
    // A fringe edge uses its index for the point and for the direction, so the smaller count is
    // the limit: 10 points and 8 directions allow 0 to 7.
    if (!IndicesBelow(s.fillFringeEdges, 2ll * c6, Min(fillPoints, c7))) return false;
    if (!IndicesBelow(s.lineFringeEdges, 2ll * c8, Min(linePoints, c9))) return false;
    return true;
}

bool ReadVectorShape(BlockReader& in, VectorShape* shape, uint32_t version, VectorShape** shapes, int32_t before) {
    for (uint32_t& w : shape->unused) w = in.U32();
    // A subshape takes at least three words, its own counts.
    if (!ReadCount(in, &shape->subshapeCount, 3)) return false;
    shape->subshapes = AllocArray<VectorSubshape>(shape->subshapeCount);
    for (int32_t i = 0; i < shape->subshapeCount; ++i) {
        VectorSubshape& sub = shape->subshapes[i];
        int32_t f = 0, n = 0, t = 0;
        // A strip takes at least eight words: one unused, two styles and five counts.
        if (!ReadCount(in, &f, 1) || !ReadCount(in, &n, 1) || !ReadCount(in, &t, 8)) return false;
        // Each count fitted on its own; this checks that fills, lines and strips also fit together
        // before the arrays are allocated.
        if (!in.HasWords(static_cast<uint64_t>(f) + static_cast<uint64_t>(n) + 8ull * static_cast<uint64_t>(t))) {
            return false;
        }
        sub.fills = AllocArray<VectorFill*>(f);
        sub.fillCount = f;
        for (int32_t k = 0; k < f; ++k) {
            // The fill goes into its slot before the failure test, so that a partly read one is
            // freed along with the shape.
            sub.fills[k] = ReadFill(in, shapes, before);
            if (in.failed) return false;
        }
        sub.lineColours = AllocArray<uint32_t>(n);
        sub.lineCount = n;
        for (int32_t k = 0; k < n; ++k) sub.lineColours[k] = in.Colour();
        sub.strips = AllocArray<VectorStrip>(t);
        sub.stripCount = t;
        for (int32_t k = 0; k < t; ++k) {
            // The strip is checked against this subshape's styles, which is why fills and line
            // colours come first.
            if (!ReadStrip(in, sub.strips[k], version, sub)) return false;
        }
    }
    return !in.failed;
}

// The caller has already allocated the frames and set frameCount; this fills them in and adds the
// objects.
bool ReadFrames(BlockReader& in, VectorFrameList* list) {
    for (int32_t i = 0; i < list->frameCount; ++i) {
        VectorFrame& frame = list->frames[i];
        const int32_t objects = in.I32();
        // The edges are stored as left, right, top, bottom, so the order of these reads matters.
        // Each is scaled by kVectorUnit.
        frame.left = in.F32() * kVectorUnit;
        frame.right = in.F32() * kVectorUnit;
        frame.top = in.F32() * kVectorUnit;
        frame.bottom = in.F32() * kVectorUnit;
        if (in.failed) return false;
        // A frame with no objects, or a negative count, keeps its bounds and a null object list.
        if (objects < 1) continue;
        // An object is four leading words, eight colour words, its bounds, six matrix values and
        // three dropped words, 25 in all.
        if (!in.HasWords(25ull * static_cast<uint64_t>(objects))) return false;
        frame.objects = AllocArray<VectorObject>(objects);
        frame.objectCount = objects;
        for (int32_t k = 0; k < objects; ++k) {
            VectorObject& o = frame.objects[k];
            o.drawFlag = in.I32();
            o.shape = in.I32();
            o.depth = in.I32();
            o.clipDepth = in.I32();
            int32_t stored[8];
            for (int32_t& v : stored) v = in.I32();
            // Stored red, green, blue, alpha; kept blue, green, red, alpha.
            const int order[4] = {2, 1, 0, 3};
            for (int c = 0; c < 4; ++c) {
                // Component 0 takes stored value 2, which is blue, and component 2 takes stored
                // value 0, which is red. The second four stored values are the added colour in the
                // same order.
                o.multiply[c] = stored[order[c]];
                o.add[c] = stored[4 + order[c]];
            }
            // The fringe uses the object's added colour, except that its first component, blue, is
            // 0.
            o.fringeAdd[0] = 0;
            o.fringeAdd[1] = o.add[1];
            o.fringeAdd[2] = o.add[2];
            o.fringeAdd[3] = o.add[3];
            for (float& b : o.bounds) b = in.F32() * kVectorUnit;
            float k6[6];
            for (float& v : k6) v = in.F32();
            Vector_MatrixFromSix(o.matrix, k6);
            for (int u = 0; u < 3; ++u) in.U32();
        }
    }
    return !in.failed;
}

// ---- Copies ----------------------------------------------------------------------

template <typename T>
T* CopyArray(const T* from, int64_t n) {
    // The bytes are copied as they are, so pointers inside the elements still lead to the source's
    // data. Callers must replace them before the copy may be freed.
    if (from == nullptr || n <= 0) return nullptr;
    const size_t bytes = sizeof(T) * static_cast<size_t>(n);
    auto* p = static_cast<T*>(MEM_ALLOC(bytes));
    std::memcpy(static_cast<void*>(p), from, bytes);
    return p;
}

// A fill of its own: a gradient gets a texture of its own from its records.
VectorFill* CopyFill(const VectorFill* from) {
    if (from == nullptr) return nullptr;
    auto* fill = static_cast<VectorFill*>(MEM_ALLOC_CLEAR(sizeof(VectorFill)));
    *fill = *from;
    // The assignment above also copied the source's owning pointers. Records and texture are
    // replaced here, otherwise both fills would free the same ones.
    fill->records = CopyArray(from->records, from->records != nullptr ? from->recordCount : 0);
    if (fill->records == nullptr) fill->recordCount = 0;
    fill->textureId = -1;
    fill->texture = nullptr;
    // The texture is drawn again from the copied records, and just when the source had one. A
    // bitmap fill needs nothing more, as its shape index holds for the copied shapes too.
    if (fill->type == VECTOR_FILL_GRADIENT && from->textureId >= 0) CreateGradientTexture(fill);
    return fill;
}

// The plain assignment brings over styles and counts, then each pointer gets a copy of its own.
// The factors match ReadStrip: two values for a point or an edge, three for a triangle.
void CopyStrip(VectorStrip& to, const VectorStrip& from) {
    to = from;
    to.fillPoints = CopyArray(from.fillPoints, 2ll * from.fillPointCount);
    to.indices = CopyArray(from.indices, 2ll * from.indexCount);
    to.fillTriangles = CopyArray(from.fillTriangles, 3ll * from.fillTriangleCount);
    to.linePoints = CopyArray(from.linePoints, 2ll * from.linePointCount);
    to.lineTriangles = CopyArray(from.lineTriangles, 3ll * from.lineTriangleCount);
    to.fillFringeEdges = CopyArray(from.fillFringeEdges, 2ll * from.fillFringeEdgeCount);
    to.fillFringeDirs = CopyArray(from.fillFringeDirs, 2ll * from.fillFringeDirCount);
    to.lineFringeEdges = CopyArray(from.lineFringeEdges, 2ll * from.lineFringeEdgeCount);
    to.lineFringeDirs = CopyArray(from.lineFringeDirs, 2ll * from.lineFringeDirCount);
}

// A shape of its own; a bitmap's texture is read back from the device into a new
// one (none when the device cannot read it).
VectorShape* CopyShape(const VectorShape* from) {
    if (from == nullptr) return nullptr;
    auto* shape = static_cast<VectorShape*>(MEM_ALLOC_CLEAR(sizeof(VectorShape)));
    *shape = *from;
    // The owning fields are cleared straight after the assignment, so the copy does not share
    // subshapes or a texture with the source on any path below.
    shape->subshapes = nullptr;
    shape->subshapeCount = 0;
    shape->textureId = -1;
    shape->texture = nullptr;
    if (from->kind == VECTOR_SHAPE && from->subshapes != nullptr && from->subshapeCount > 0) {
        shape->subshapes = AllocArray<VectorSubshape>(from->subshapeCount);
        shape->subshapeCount = from->subshapeCount;
        for (int32_t i = 0; i < from->subshapeCount; ++i) {
            const VectorSubshape& a = from->subshapes[i];
            VectorSubshape& b = shape->subshapes[i];
            if (a.fills != nullptr && a.fillCount > 0) {
                b.fills = AllocArray<VectorFill*>(a.fillCount);
                b.fillCount = a.fillCount;
                // Empty slots stay empty, since CopyFill answers null for null, and fill numbers
                // therefore keep their meaning for the strips.
                for (int32_t k = 0; k < a.fillCount; ++k) b.fills[k] = CopyFill(a.fills[k]);
            }
            b.lineColours = CopyArray(a.lineColours, a.lineCount);
            b.lineCount = b.lineColours != nullptr ? a.lineCount : 0;
            if (a.strips != nullptr && a.stripCount > 0) {
                b.strips = AllocArray<VectorStrip>(a.stripCount);
                b.stripCount = a.stripCount;
                for (int32_t k = 0; k < a.stripCount; ++k) CopyStrip(b.strips[k], a.strips[k]);
            }
        }
    } else if (from->kind == VECTOR_BITMAP && from->texture != nullptr && from->width > 0 && from->height > 0) {
        // The pixels come back as a block that this function must free once the new texture is
        // made. If nothing comes back, the copy keeps its size but has no texture.
        uint32_t* pixels = Graphics_ReadTexture(from->texture, 0, 0, from->width, from->height);
        if (pixels != nullptr) {
            MakeTexture(from->width, from->height, pixels, &shape->textureId, &shape->texture);
            MEM_FREE(pixels);
        }
    }
    return shape;
}

VectorFrameList* CopyFrames(const VectorFrameList* from) {
    if (from == nullptr) return nullptr;
    auto* list = static_cast<VectorFrameList*>(MEM_ALLOC_CLEAR(sizeof(VectorFrameList)));
    *list = *from;
    // After this the new frames still point to the source's objects; the loop below gives each
    // frame its own list, without which both lists would free the same objects.
    list->frames = CopyArray(from->frames, from->frameCount);
    // A positive count without frames becomes 0, so nobody indexes a null array; a count of 0 or
    // less is kept.
    if (list->frames == nullptr) list->frameCount = from->frameCount > 0 ? 0 : from->frameCount;
    for (int32_t i = 0; i < list->frameCount && list->frames != nullptr; ++i) {
        VectorFrame& frame = list->frames[i];
        frame.objects = CopyArray(from->frames[i].objects, from->frames[i].objectCount);
        if (frame.objects == nullptr) frame.objectCount = 0;
    }
    return list;
}

// INT32_MIN coming out of the conversion is turned into 0, so that value does not reach a size or
// a bound.
int32_t TowardZero(float f) {
    const int32_t v = Safe_DoubleToInt32(static_cast<double>(f));
    return v == INT32_MIN ? 0 : v;
}

}  // namespace

// The six values are two rows of a flat transform: x' = k0 x + k1 y + k2 and y' = k3 x + k4 y +
// k5. So 1, 0, 10, 0, 1, 20 moves a point by 10 and 20. The rest of the matrix is that of the
// identity.
void Vector_MatrixFromSix(float out[16], const float k[6]) {
    for (int i = 0; i < 16; ++i) out[i] = 0.0f;
    out[0] = k[0];   // m00
    out[4] = k[1];   // m10
    out[12] = k[2];  // m30
    out[1] = k[3];   // m01
    out[5] = k[4];   // m11
    out[13] = k[5];  // m31
    out[10] = 1.0f;
    out[15] = 1.0f;
}

// The colour at a position from 0 to 255 is blended from the two records around it. Positions
// outside that range are clamped, and those before the first or after the last record take that
// record's colour. The search expects the ratios in rising order.
uint32_t Vector_GradientColour(const VectorFill* fill, int32_t position) {
    if (fill == nullptr || fill->recordCount <= 0 || fill->records == nullptr) return 0;
    const uint32_t p = position < 0 ? 0u : position >= 256 ? 255u : static_cast<uint32_t>(position);
    const VectorGradientRecord* rec = fill->records;
    const int32_t n = fill->recordCount;
    if (p < rec[0].ratio) return rec[0].colour;
    int32_t i = 1;
    while (i < n && rec[i].ratio < p) ++i;
    if (i >= n) return rec[n - 1].colour;
    const uint32_t r0 = rec[i - 1].ratio, r1 = rec[i].ratio;
    uint32_t w = 0;
    // The search stops at the first ratio that is not below p, so r0 <= p <= r1 and the weight
    // stays within 0 to 256. With ratios 0 and 255, position 128 gives 128 * 256 / 255 = 128,
    // about half. Equal ratios keep the weight at 0 and avoid a division by zero.
    if (r1 != r0) w = ((p - r0) * 256u) / (r1 - r0);
    const uint32_t c0 = rec[i - 1].colour, c1 = rec[i].colour;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t a = (c0 >> shift) & 0xFF, b = (c1 >> shift) & 0xFF;
        // The four channels, alpha included, are blended alike. Each product is rounded down on
        // its own: from 0 to 255 at weight 128 the result is 127.
        const uint32_t v = ((a * (256u - w)) >> 8) + ((b * w) >> 8);
        out |= (v & 0xFF) << shift;
    }
    return out;
}

// The caller's buffer must hold 256 words for kind 0 and 4096 for kind 1. On false neither the
// pixels nor the sizes are written.
bool Vector_GradientPixels(const VectorFill* fill, uint32_t* out, int32_t* width, int32_t* height) {
    if (fill == nullptr) return false;
    if (fill->gradientKind == 0) {
        for (int32_t i = 0; i < 256; ++i) out[i] = Vector_GradientColour(fill, i);
        *width = 256;
        *height = 1;
        return true;
    }
    if (fill->gradientKind == 1) {
        for (int32_t y = 0; y < 64; ++y) {
            for (int32_t x = 0; x < 64; ++x) {
                const auto dx = static_cast<float>(x - 31), dy = static_cast<float>(y - 31);
                const auto d = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
                const float t = d / 31.0f;
                // The centre is pixel 31, 31, and a distance of 31 pixels reaches position 255.
                // The corner at 63, 63 is about 45.3 away and gives 372, which
                // Vector_GradientColour clamps to the last position.
                out[y * 64 + x] = Vector_GradientColour(fill, static_cast<int32_t>(t * 255.0f));
            }
        }
        *width = 64;
        *height = 64;
        return true;
    }
    return false;
}

// The whole block is read into local variables first and handed to the sprite once nothing can
// fail any more, so a damaged block leaves the sprite's fields and old data as they were.
bool CSprite::LoadVector(const uint8_t* block, size_t size, int32_t xo, int32_t yo) {
    if (block == nullptr) return false;
    BlockReader in(block, size);
    const uint32_t first = in.U32();
    // The top bit of the first word says that a version word follows; without it the version is 4.
    // The other 31 bits are the length of the JPEG tables, so 0x80000240 means a version word and
    // then 576 bytes of tables.
    const uint32_t version = (first & 0x80000000u) != 0 ? in.U32() : 4u;
    const uint32_t tablesLength = first & 0x7FFFFFFFu;
    const uint8_t* tables = tablesLength > 0 ? in.Bytes(tablesLength) : nullptr;
    int32_t shapeCount = 0;
    if (in.failed || !ReadCount(in, &shapeCount, 2)) return false;

    auto** shapes = AllocArray<VectorShape*>(shapeCount);
    VectorFrameList* list = nullptr;
    bool ok = true;
    for (int32_t i = 0; i < shapeCount && ok; ++i) {
        auto* shape = static_cast<VectorShape*>(MEM_ALLOC_CLEAR(sizeof(VectorShape)));
        *shape = VectorShape{};
        // The shape enters the array before it is read, so the failure path frees it however far
        // the reading got.
        shapes[i] = shape;
        shape->kind = in.I32();
        // A shape takes two words at least, its kind and this id, which is the minimum ReadCount
        // checked. For a kind other than the two below nothing more is read.
        const int32_t id = in.I32();
        if (shape->kind == VECTOR_SHAPE) {
            shape->id = id;
            ok = ReadVectorShape(in, shape, version, shapes, i);
        } else if (shape->kind == VECTOR_BITMAP) {
            shape->id = id;
            ok = ReadBitmapShape(in, shape, tables, tablesLength);
        }
        ok = ok && !in.failed;
    }

    int32_t maskCount = 0, maskWidth = 0, maskHeight = 0;
    const uint8_t** maskBlocks = nullptr;
    int32_t* maskLengths = nullptr;
    if (ok) {
        list = static_cast<VectorFrameList*>(MEM_ALLOC_CLEAR(sizeof(VectorFrameList)));
        *list = VectorFrameList{};
        list->unused = in.U32();
        const int32_t frames = in.I32();
        list->left = in.F32() * kVectorUnit;
        list->right = in.F32() * kVectorUnit;
        list->top = in.F32() * kVectorUnit;
        list->bottom = in.F32() * kVectorUnit;
        maskCount = in.I32();
        maskWidth = in.I32();
        maskHeight = in.I32();
        ok = !in.failed && maskCount >= 0 && maskWidth >= 0 && maskHeight >= 0;
        // Each frame takes five words at least; masks are allocated width x height each.
        if (ok && frames > 0) {
            // The five words are the object count and the four edges that ReadFrames reads for
            // each frame.
            ok = in.HasWords(5ull * static_cast<uint64_t>(frames));
            if (ok) {
                list->frames = AllocArray<VectorFrame>(frames);
                list->frameCount = frames;
            }
        }
        ok = ok && ReadFrames(in, list);
        const uint64_t maskBytes = static_cast<uint64_t>(maskWidth) * static_cast<uint64_t>(maskHeight);
        if (ok && maskCount > 0) {
            // Each mask needs at least its length word. One mask may take up to 0x7FFFFFFF bytes
            // and all of them together 1 GiB, tested in 64 bits, where these products cannot wrap.
            ok = in.HasWords(static_cast<uint64_t>(maskCount)) && maskBytes <= 0x7FFFFFFFull &&
                 maskBytes * static_cast<uint64_t>(maskCount) <= (1ull << 30);
        }
        uint64_t runBytes = 0;
        if (ok && maskCount > 0) {
            maskBlocks = AllocArray<const uint8_t*>(maskCount);
            maskLengths = AllocArray<int32_t>(maskCount);
            for (int32_t i = 0; i < maskCount && ok; ++i) {
                const int32_t length = in.I32();
                ok = !in.failed && length >= 0;
                if (ok) {
                    maskLengths[i] = length;
                    // Just the start of the run data is noted. The runs are expanded later by
                    // SetVectorMasks, so the block must still be there at that point.
                    maskBlocks[i] = in.Bytes(static_cast<uint64_t>(length));
                    runBytes += static_cast<uint64_t>(length);
                    ok = !in.failed;
                }
            }
        }
        // The masks take width x height bytes each: no more than their runs can
        // describe (128 pixels a byte), beyond a few megabytes that short run
        // blocks may leave clear.
        if (ok && maskCount > 0)
            ok = maskBytes * static_cast<uint64_t>(maskCount) <= kMaskPixelsPerRunByte * runBytes + kMaskSlackBytes;
    }
    // Whatever was gathered so far is released, and the sprite has not been touched yet.
    if (!ok) {
        MEM_FREE(maskBlocks);
        MEM_FREE(maskLengths);
        FreeShapes(shapes, shapeCount);
        FreeFrames(list);
        return false;
    }

    // From here on nothing fails. The old data are freed before the pointers are overwritten, as
    // they would be lost otherwise.
    FreeVectorData();
    vectorShapes = shapes;
    vectorShapeCount = shapeCount;
    vectorFrames = list;

    if (maskCount > 0) {
        // Size and precise flag come before SetVectorMasks, which reads all three. A sprite from
        // the game data keeps its own flag and gets no masks if that is off.
        width = maskWidth;
        height = maskHeight;
        if (!fromGameData) precise = true;
        SetVectorMasks(maskBlocks, maskLengths, maskCount);
    } else {
        // Without masks the size comes from the right and bottom edges alone; left and top are not
        // subtracted.
        width = TowardZero(list->right);
        height = TowardZero(list->bottom);
        if (!fromGameData) precise = false;
        FreeMasks();
    }
    // Just the arrays of pointers and lengths are freed; the runs themselves belong to the
    // caller's block.
    MEM_FREE(maskBlocks);
    MEM_FREE(maskLengths);

    // A game-data sprite that is not precise keeps the box and origin it already has, and xo and
    // yo are not used for it.
    if (!fromGameData || precise) {
        if (!fromGameData) {
            bboxMode = 0;
            preload = true;
        }
        bboxLeft = TowardZero(list->left);
        bboxTop = TowardZero(list->top);
        bboxRight = TowardZero(list->right);
        bboxBottom = TowardZero(list->bottom);
        xOrigin = xo;
        yOrigin = yo;
    }
    frameCount = list->frameCount > 0 ? list->frameCount : 0;
    transparent = true;

    // The radius depends on the box and the origin, so it is worked out after both are final.
    ComputeVectorRadius();
    return true;
}

// The radius is the distance from the origin to the farthest corner of the bounding box. A box
// from 0, 0 to 30, 40 with its origin at 0, 0 gives 50.
void CSprite::ComputeVectorRadius() {
    const int32_t corners[4][2] = {
        {bboxLeft, bboxTop}, {bboxRight, bboxTop}, {bboxLeft, bboxBottom}, {bboxRight, bboxBottom}};
    int32_t radius = 0;
    for (const auto& c : corners) {
        // The difference is taken in 64 bits, since an edge and an origin far apart could overflow
        // 32.
        const auto dx = static_cast<float>(static_cast<int64_t>(c[0]) - xOrigin);
        const auto dy = static_cast<float>(static_cast<int64_t>(c[1]) - yOrigin);
        const float square = dx * dx + dy * dy;
        const auto root = static_cast<float>(std::sqrt(static_cast<double>(square)));
        const int32_t r = TowardZero(root);
        if (r > radius) radius = r;
    }
    boundingRadius = radius;
}

void CSprite::CopyVectorData(const CSprite& source) {
    // Copying a sprite onto itself would free the very data it is about to read.
    if (&source == this) return;
    FreeVectorData();
    if (source.vectorShapes != nullptr && source.vectorShapeCount > 0) {
        vectorShapes = AllocArray<VectorShape*>(source.vectorShapeCount);
        vectorShapeCount = source.vectorShapeCount;
        // A null shape is copied as null, so each shape keeps its position and the bitmap indices
        // held by fills stay right.
        for (int32_t i = 0; i < source.vectorShapeCount; ++i) vectorShapes[i] = CopyShape(source.vectorShapes[i]);
    }
    vectorFrames = CopyFrames(source.vectorFrames);
}

SpriteRect Sprite_VectorFrameBounds(const CSprite* sprite, int32_t frame) {
    SpriteRect r;
    const VectorFrameList* list = sprite != nullptr ? sprite->vectorFrames : nullptr;
    // With no vector data, or a frame number out of range, the caller gets a SpriteRect with its
    // default values.
    if (list == nullptr || list->frames == nullptr || frame < 0 || frame >= list->frameCount) return r;
    const VectorFrame& f = list->frames[frame];
    r.left = TowardZero(f.left);
    r.top = TowardZero(f.top);
    r.right = TowardZero(f.right);
    r.bottom = TowardZero(f.bottom);
    return r;
}

bool CSprite::LoadVectorFile(const char* name, int32_t xo, int32_t yo) {
    if (name == nullptr) return false;
    int32_t size = 0;
    uint8_t* data = nullptr;
    // A file in the save area takes precedence over one of the same name among the game's files.
    if (LoadSave_SaveFileExists(name)) {
        data = LoadSave_LoadSaveFile(name, &size);
    } else if (LoadSave_GameFileExists(name)) {
        data = LoadSave_LoadGameFile(name, &size);
    }
    if (data == nullptr || size < 0) {
        MEM_FREE(data);
        return false;
    }
    const bool ok = LoadVector(data, static_cast<size_t>(size), xo, yo);
    // The kind changes after a successful load alone, so a failure leaves a sprite of another kind
    // as it was.
    if (ok) kind = SPRITE_KIND_VECTOR;
    // Nothing the sprite keeps points into the file data: points and indices were copied, masks
    // expanded and pictures turned into textures.
    MEM_FREE(data);
    return ok;
}

// The pointers and the shape count are reset, so a second call does nothing. The masks are held
// apart from this data and stay.
void CSprite::FreeVectorData() {
    FreeShapes(vectorShapes, vectorShapeCount);
    vectorShapes = nullptr;
    vectorShapeCount = 0;
    FreeFrames(vectorFrames);
    vectorFrames = nullptr;
}
