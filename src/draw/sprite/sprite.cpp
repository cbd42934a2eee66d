// The sprite table, the sprite's state and the SPRT record reader.
#include "draw/sprite/sprite.h"

#include <cmath>
#include <cstring>

#include "core/chunk_reader.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/value/safe_math.h"
#include "core/value/value_string.h"
#include "draw/sprite/skeleton.h"
#include "draw/sprite/sprite_assets.h"

namespace {

// The module's state: the sprites by index. Sprite_DeleteAll puts it back to its
// start.
struct SpriteTable {
    CSprite** sprites = nullptr;  // MemoryManager block of `count` entries
    int32_t count = 0;
};
SpriteTable g_table;

uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

constexpr uint32_t kRecordHeader = 60;
constexpr uint32_t kEntrySize = 22;

}  // namespace

void* CSprite::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC(size); }
void CSprite::operator delete(void* block) { MEM_FREE(block); }

// ---- State ---------------------------------------------------------------------------

void CSprite::Clear() {
    FreeMasks();
    FreeKeptMasks();
    Sprite_FreeTextures(this);
    Sprite_FreeFrameBitmaps(this);
    Sprite_FreeEntries(this);
    FreeVectorData();
    delete skeleton;
    skeleton = nullptr;
    fromGameData = false;
    frameCount = 0;
    width = height = 1;
    bboxLeft = bboxTop = bboxRight = bboxBottom = 0;
    xOrigin = yOrigin = 0;
    bboxMode = 0;
    transparent = true;
    smooth = false;
    preload = true;
    precise = true;
    kind = SPRITE_KIND_BITMAP;
}

void CSprite::ComputeBoundingRadius() {
    if (kind == SPRITE_KIND_VECTOR) {
        ComputeVectorRadius();
        return;
    }
    const int64_t corners[4][2] = {{0, 0}, {width, 0}, {0, height}, {width, height}};
    int32_t radius = 0;
    for (const auto& corner : corners) {
        const auto dx = static_cast<float>(corner[0] - xOrigin);
        const auto dy = static_cast<float>(corner[1] - yOrigin);
        const float square = dx * dx + dy * dy;
        const auto root = static_cast<float>(std::sqrt(static_cast<double>(square)));
        const int32_t r = Safe_DoubleToInt32(std::ceil(static_cast<double>(root)));
        if (r > radius) radius = r;
    }
    boundingRadius = radius;
}

int32_t CSprite::WrapFrame(int32_t frame) const {
    if (frameCount <= 0) return 0;
    int32_t f = frame % frameCount;
    if (f < 0) f += frameCount;
    return f;
}

void CSprite::SetBboxMode(int32_t mode) {
    if (mode < 0 || mode > 2 || mode == bboxMode) return;
    bboxMode = mode;
    Sprite_ComputeBoundingBox(this);
}

void CSprite::SetBbox(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (bboxMode != 2) return;
    bboxLeft = left;
    bboxTop = top;
    bboxRight = right;
    bboxBottom = bottom;
}

bool CSprite::LoadFromChunk(const uint8_t* image, uint32_t imageSize, uint32_t record, uint32_t chunkOffset,
                            uint32_t chunkSize, char* error, size_t capacity) {
    Clear();
    if (static_cast<uint64_t>(chunkOffset) + chunkSize > imageSize) {
        Format_Bounded(error, capacity, "the chunk runs past the end of the chunk");
        return false;
    }
    const ChunkRecordReader in(image, imageSize, chunkOffset, chunkOffset + chunkSize, error, capacity);
    const uint64_t r = record;
    if (!in.Has(r, kRecordHeader)) return in.Fail("the record at offset %u lies outside the chunk", record);
    const int32_t w = in.I32(r + 4);
    const int32_t h = in.I32(r + 8);
    if (w < 0 || h < 0) return in.Fail("the frame size %d x %d is negative", w, h);
    const int32_t n = in.I32(r + 56);
    if (n < -1) return in.Fail("the frame count %d is negative", n);

    if (n == -1) {
        // The extended form: a kind, then that kind's data.
        if (!in.Has(r + kRecordHeader, 12)) return in.Fail("the extended record at offset %u is cut short", record);
        const int32_t extendedKind = in.I32(r + 64);
        if (extendedKind == SPRITE_KIND_SKELETON) {
            if (!in.Has(r + 72, 20)) return in.Fail("the skeleton record at offset %u is cut short", record);
            const uint64_t data =
                static_cast<uint64_t>(LoadU32(in.At(r + 72))) + LoadU32(in.At(r + 76)) + LoadU32(in.At(r + 80));
            if (!in.Has(r + 92, data)) {
                return in.Fail("the skeleton data of %llu bytes runs past the end of the chunk",
                               static_cast<unsigned long long>(data));
            }
        }
    }

    // Only a whole record changes the sprite.
    width = w;
    height = h;
    bboxLeft = in.I32(r + 12);
    bboxRight = in.I32(r + 16);
    bboxBottom = in.I32(r + 20);
    bboxTop = in.I32(r + 24);
    transparent = in.I32(r + 28) != 0;
    smooth = in.I32(r + 32) != 0;
    preload = in.I32(r + 36) != 0;
    bboxMode = in.I32(r + 40);
    precise = in.I32(r + 44) != 0;
    xOrigin = in.I32(r + 48);
    yOrigin = in.I32(r + 52);

    if (n == -1) {
        const int32_t extendedKind = in.I32(r + 64);
        if (extendedKind == SPRITE_KIND_VECTOR) {
            // The vector data block runs from record offset 72 to at most the chunk's end.
            kind = SPRITE_KIND_VECTOR;
            fromGameData = true;
            const uint64_t block = r + 72;
            const uint64_t end = static_cast<uint64_t>(chunkOffset) + chunkSize;
            if (!LoadVector(image + block, static_cast<size_t>(end - block), xOrigin, yOrigin)) {
                Clear();
                return in.Fail("the vector data of the record at offset %u are damaged", record);
            }
        } else if (extendedKind == SPRITE_KIND_SKELETON) {
            // The two texts are unscrambled in copies; the record stays as stored. Texts
            // that do not read leave a skeleton sprite with nothing to pose or draw (the
            // reader's message is logged).
            skeleton = new CSkeletonSprite();
            skeleton->LoadFromChunk(in.At(r + 92), LoadU32(in.At(r + 72)), LoadU32(in.At(r + 76)),
                                    LoadU32(in.At(r + 80)), in.I32(r + 84), in.I32(r + 88));
            kind = SPRITE_KIND_SKELETON;
            frameCount = SPRITE_SKELETON_FRAMES;
        }
        // Any other kind has no layout past the kind word: nothing more is read.
        return true;
    }

    const uint64_t entries = r + kRecordHeader;
    if (!in.Has(entries, 4ull * static_cast<uint64_t>(n) + 4)) {
        return in.Fail("the %d frame entries and the mask count run past the end of the chunk", n);
    }
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t entry = LoadU32(in.At(entries + 4ull * static_cast<uint64_t>(i)));
        if (entry != 0 && !in.InImage(entry, kEntrySize)) {
            return in.Fail("frame %d names a texture-page entry at offset %u outside the image", i, entry);
        }
    }
    const uint64_t masksAt = entries + 4ull * static_cast<uint64_t>(n);
    const int32_t m = in.I32(masksAt);
    if (m < 0) return in.Fail("the mask count %d is negative", m);
    const uint64_t rowBytes = (static_cast<uint64_t>(w) + 7) / 8;
    const uint64_t packed = rowBytes * static_cast<uint64_t>(h);
    const uint64_t pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    if (m > 0 && pixels > INT32_MAX) return in.Fail("masks of %d x %d pixels are too large", w, h);
    if (!in.Has(masksAt + 4, packed * static_cast<uint64_t>(m))) {
        return in.Fail("%d masks of %llu bytes run past the end of the chunk", m,
                       static_cast<unsigned long long>(packed));
    }

    frameCount = n;
    if (n > 0) {
        frameEntries = static_cast<const uint8_t**>(MEM_ALLOC_CLEAR(static_cast<size_t>(n) * sizeof(const uint8_t*)));
        for (int32_t i = 0; i < n; ++i) {
            const uint32_t entry = LoadU32(in.At(entries + 4ull * static_cast<uint64_t>(i)));
            frameEntries[i] = entry != 0 ? in.At(entry) : nullptr;
        }
    }
    ComputeBoundingRadius();
    // A frame without pixels has nothing to mask.
    if (m > 0 && pixels > 0) {
        masks = static_cast<SpriteMask*>(MEM_ALLOC_CLEAR(static_cast<size_t>(m) * sizeof(SpriteMask)));
        maskCount = m;
        const uint8_t* bits = in.At(masksAt + 4);
        for (int32_t k = 0; k < m; ++k) {
            SpriteMask& mask = masks[k];
            mask.size = static_cast<int32_t>(pixels);
            mask.bytes = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(pixels)));
            uint8_t* out = mask.bytes;
            for (int32_t y = 0; y < h; ++y) {
                const uint8_t* row = bits + static_cast<uint64_t>(y) * rowBytes;
                for (int32_t x = 0; x < w; ++x) *out++ = (row[x >> 3] >> (7 - (x & 7))) & 1;
            }
            bits += packed;
        }
        masksBuilt = true;
    }
    return true;
}

// ---- Table ---------------------------------------------------------------------------

namespace {

void DeleteSprite(CSprite* sprite) {
    if (sprite == nullptr) return;
    MEM_FREE(sprite->name);
    sprite->name = nullptr;
    delete sprite;
}

void DeleteTable(CSprite** sprites, int32_t count) {
    for (int32_t i = 0; i < count; ++i) DeleteSprite(sprites[i]);
    MEM_FREE(sprites);
}

}  // namespace

bool Sprite_Load(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize, char* error,
                 size_t capacity) {
    if (static_cast<uint64_t>(chunkOffset) + chunkSize > imageSize) {
        Format_Bounded(error, capacity, "the chunk runs past the end of the image");
        return false;
    }
    const ChunkRecordReader in(image, imageSize, chunkOffset, chunkOffset + chunkSize, error, capacity);
    if (chunkSize < 4) return in.Fail("the sprite list has no count");
    const uint32_t count = LoadU32(in.At(chunkOffset));
    if (count > (chunkSize - 4) / 4 || count > INT32_MAX - 1) {
        return in.Fail("a count of %u sprites does not fit the chunk", count);
    }
    auto** sprites = static_cast<CSprite**>(MEM_ALLOC_CLEAR((static_cast<size_t>(count) + 1) * sizeof(CSprite*)));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = LoadU32(in.At(chunkOffset + 4 + 4ull * i));
        if (record == 0) continue;
        auto* sprite = new CSprite();
        sprites[i] = sprite;
        const char* name = nullptr;
        char why[256];
        bool ok = in.Has(record, 4) && in.Text(LoadU32(in.At(record)), &name);
        if (!ok) {
            Format_Bounded(why, sizeof why, "its name lies outside the image");
        } else {
            ok = sprite->LoadFromChunk(image, imageSize, record, chunkOffset, chunkSize, why, sizeof why);
        }
        if (!ok) {
            DeleteTable(sprites, static_cast<int32_t>(count));
            Format_Bounded(error, capacity, "sprite %u: %s", i, why);
            return false;
        }
        sprite->name = String_Dup(name != nullptr ? name : "");
        sprite->index = static_cast<int32_t>(i);
    }
    Sprite_DeleteAll();
    g_table.sprites = sprites;
    g_table.count = static_cast<int32_t>(count);
    return true;
}

int32_t Sprite_Number() { return g_table.count; }

bool Sprite_Exists(int32_t index) { return Sprite_Data(index) != nullptr; }

CSprite* Sprite_Data(int32_t index) {
    if (index < 0 || index >= g_table.count) return nullptr;
    return g_table.sprites[index];
}

const char* Sprite_GetName(int32_t index) {
    const CSprite* sprite = Sprite_Data(index);
    return sprite != nullptr && sprite->name != nullptr ? sprite->name : "<undefined>";
}

int32_t Sprite_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_table.count; ++i) {
        const CSprite* sprite = g_table.sprites[i];
        if (sprite != nullptr && sprite->name != nullptr && std::strcmp(sprite->name, name) == 0) return i;
    }
    return -1;
}

namespace {

// A new cleared sprite named "__newsprite" and its index, placed in that slot.
CSprite* PlaceNewSprite(int32_t index) {
    auto* sprite = new CSprite();
    char name[32];
    Format_Bounded(name, sizeof(name), "__newsprite%d", index);
    sprite->name = String_Dup(name);
    sprite->index = index;
    g_table.sprites[index] = sprite;
    return sprite;
}

}  // namespace

int32_t Sprite_AddEmpty() {
    const int32_t index = g_table.count;
    g_table.sprites =
        static_cast<CSprite**>(MEM_REALLOC(g_table.sprites, static_cast<size_t>(index + 1) * sizeof(CSprite*)));
    PlaceNewSprite(index);
    g_table.count = index + 1;
    return index;
}

CSprite* Sprite_Refill(int32_t index) {
    if (index < 0 || index >= g_table.count) return nullptr;
    return g_table.sprites[index] != nullptr ? g_table.sprites[index] : PlaceNewSprite(index);
}

bool Sprite_Delete(int32_t index) {
    CSprite* sprite = Sprite_Data(index);
    if (sprite == nullptr) return false;
    DeleteSprite(sprite);
    g_table.sprites[index] = nullptr;
    return true;
}

void Sprite_RemoveLast() {
    if (g_table.count <= 0) return;
    Sprite_Delete(g_table.count - 1);
    --g_table.count;
}

void Sprite_DeleteAll() {
    DeleteTable(g_table.sprites, g_table.count);
    g_table = SpriteTable{};
}

void Sprite_Free() { Sprite_DeleteAll(); }

void Sprite_Shutdown() {}

void Sprite_ResetTable() { Sprite_DeleteAll(); }
