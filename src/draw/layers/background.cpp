/*
 * Keeps the table of backgrounds and loads, changes and draws them. A background draws either from
 * a texture-page entry inside the loaded game image or, without one, from a texture made from its
 * own bitmap. File and download bytes go through LoadFromData, CreateFromBitmap and TakeBitmap,
 * which ends by building the texture. Indices are the handles callers hold, so deleting leaves an
 * empty slot rather than moving later ones. Downloads finish later through
 * Background_AddAsyncCallback, which finds its background again by index.
 */
#include "draw/layers/background.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/chunk_reader.h"
#include "core/console.h"
#include "core/containers.h"
#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "draw/graphic_assets.h"
#include "render/image/bitmap.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/texture.h"
#include "render/texture/texture_draw.h"
#include "render/texture/texture_list.h"
#include "services/http_request.h"

namespace {

// The module's state: two parallel arrays of equal length, the backgrounds and
// their names. Background_Free puts it back to its start.
struct BackgroundTable {
    // An empty slot holds null in both arrays; whoever pushes to one must push to the other, or
    // names and backgrounds drift apart.
    GrowableArray<CBackground*> backgrounds;
    GrowableArray<char*> names;
};
BackgroundTable g_table;

uint32_t LoadWord(const uint8_t* at) {
    uint32_t v;
    // Copied bytewise because the offsets in the image need not be aligned for a uint32.
    std::memcpy(&v, at, 4);
    return v;
}

// Empty slots count as in range, so code that goes on to use the background also needs
// Background_Exists or Refill.
bool InRange(int32_t index) { return index >= 0 && index < g_table.backgrounds.Count(); }

// The name of a background made at run time: "__newbackground" and its index.
char* NewName(int32_t index) {
    char name[256];
    std::snprintf(name, sizeof name, "__newbackground%d", index);
    // The names array owns this copy and releases it with MEM_FREE.
    return String_Dup(name);
}

// Single bits, so they combine in one word: removing the back and preloading give 1 | 4 = 5.
constexpr uint32_t kRequestRemoveBack = 1;
constexpr uint32_t kRequestSmooth = 2;
constexpr uint32_t kRequestPreload = 4;

// What a URL load carries to its completion.
struct BackgroundAddRequest {
    // An index rather than a pointer, since the background may be deleted while the download runs.
    int32_t index;
    uint32_t flags;
};

// Whether w x h fits the largest texture; when it does not, the refusal is logged
// and both sides are cut to the largest allowed.
bool FitsTexture(int32_t* w, int32_t* h) {
    // Each side is cut on its own, so the proportions may change: with a maximum of 4096, 5000 x
    // 300 becomes 4096 x 300. Zero and negative sizes pass this test.
    const int32_t maximum = TextureM_MaxSize();
    if (*w <= maximum && *h <= maximum) return true;
    LogConsole->Output("Error creating background: image width or height exceeds maximum texture size of %d\n",
                       maximum);
    *w = std::min(*w, maximum);
    *h = std::min(*h, maximum);
    return false;
}

// The stand-in of an image too large for a texture: opaque red.
CBitmap32* OversizeImage(int32_t w, int32_t h) { return CBitmap32::Create(w, h, 0x0000FF); }

}  // namespace

// The bitmap and the texture belong to the background; the page entry points into the game image
// and is not freed.
CBackground::~CBackground() {
    FreeTexture();
    delete bitmap;
}

void CBackground::FreeTexture() {
    if (textureId >= 0) GR_Texture_Free(textureId);
    // Reset so that a repeated call does not free the same texture again.
    textureId = -1;
}

// Builds the texture anew from the bitmap, so it has to run after every change to the pixels. The
// bitmap stays with the background, which lets the texture be rebuilt later.
void CBackground::InitTexture() {
    FreeTexture();
    textureId = GR_Texture_CreateFromBitmap(bitmap);
    if (textureId >= 0 && preload) GR_Texture_Preload(textureId);
}

// Takes ownership of the image. Null leaves the current picture as it is, and the image must not
// be the bitmap already held, since that one is deleted first.
void CBackground::TakeBitmap(CBitmap32* image, bool preloadTexture) {
    if (image == nullptr) return;
    delete bitmap;
    bitmap = image;
    width = image->GetWidth();
    height = image->GetHeight();
    // Set before InitTexture, which reads it to decide whether to preload.
    preload = preloadTexture;
    InitTexture();
}

void CBackground::CreateColour(int32_t w, int32_t h, uint32_t colour, bool preloadTexture) {
    if (!FitsTexture(&w, &h)) {
        TakeBitmap(OversizeImage(w, h), preloadTexture);
        return;
    }
    TakeBitmap(CBitmap32::Create(w, h, colour), preloadTexture);
}

void CBackground::CreateGradient(int32_t w, int32_t h, uint32_t colour1, uint32_t colour2, int32_t kind,
                                 bool preloadTexture) {
    if (!FitsTexture(&w, &h)) {
        TakeBitmap(OversizeImage(w, h), preloadTexture);
        return;
    }
    TakeBitmap(CBitmap32::CreateGradient(w, h, colour1, colour2, kind), preloadTexture);
}

bool CBackground::CreateFromBitmap(IBitmap* source, bool removeBack, bool smoothEdges, bool preloadTexture,
                                   bool keepAlpha) {
    if (source == nullptr) return false;
    int32_t w = source->GetWidth();
    int32_t h = source->GetHeight();
    CBitmap32* image = nullptr;
    if (!FitsTexture(&w, &h)) {
        image = OversizeImage(w, h);
    } else {
        // keepAlpha chooses the conversion; the file loaders below pass the opposite of their
        // transparent flag, except the alpha variants, which ask for both.
        image = keepAlpha ? CBitmap32::FromBitmap(source, removeBack, smoothEdges)
                          : CBitmap32::FromBitmapTransparent(source, removeBack, smoothEdges);
    }
    // Tested before any member changes, so a failed conversion leaves the old picture and its
    // settings in place. The deletion covers an object that was made but is not valid.
    if (image == nullptr || !image->IsValid()) {
        delete image;
        return false;
    }
    transparent = removeBack;
    smooth = smoothEdges;
    TakeBitmap(image, preloadTexture);
    return true;
}

bool CBackground::LoadFromData(const char* where, const uint8_t* data, size_t size, PngCheck png, bool removeBack,
                               bool smoothEdges, bool preloadTexture, bool keepAlpha) {
    // An image too large for a texture becomes the stand-in without being decoded.
    int32_t w = 0;
    int32_t h = 0;
    if (ImageFile_HeaderSize(data, size, png, &w, &h) && !FitsTexture(&w, &h)) {
        transparent = removeBack;
        smooth = smoothEdges;
        TakeBitmap(OversizeImage(w, h), preloadTexture);
        return true;
    }
    BitmapLoader* loader = ImageFile_Decode(data, size, png);
    IBitmap* image = loader != nullptr ? loader->GetImage(0) : nullptr;
    // The picture taken from the loader is used after the loader is gone and is deleted separately
    // below.
    delete loader;
    // A null image, from a failed decode, makes this return false too, so both kinds of failure
    // reach the same log line.
    const bool made = CreateFromBitmap(image, removeBack, smoothEdges, preloadTexture, keepAlpha);
    delete image;
    if (made) return true;
    LogConsole->Output("Failed to decode background data in %s\n", where != nullptr ? where : "");
    return false;
}

void CBackground::SetAlphaFromBackground(const CBackground* other) {
    // A background drawn from a texture page has no bitmap until MakeBitmap gives it one, so it is
    // refused here.
    if (other == nullptr || bitmap == nullptr || other->bitmap == nullptr) {
        LogConsole->Output("Both bitmaps need to be duplicated first\n");
        return;
    }
    bitmap->SetAlphaFromBitmap(other->bitmap);
    // The alpha was changed in the bitmap only; the texture has to be rebuilt to show it.
    InitTexture();
}

void CBackground::CopyFrom(const CBackground& other) {
    // Without this test, a copy onto itself would delete the bitmap it is about to copy.
    if (&other == this) return;
    width = other.width;
    height = other.height;
    entry = other.entry;
    transparent = other.transparent;
    smooth = other.smooth;
    preload = other.preload;
    delete bitmap;
    // The pixels are duplicated while the page entry above is shared. The texture number is not
    // copied, since each background frees its own texture.
    bitmap = other.bitmap != nullptr ? CBitmap32::CopyConstruct(*other.bitmap) : nullptr;
    InitTexture();
}

// The page entry takes precedence, as it does in the drawing methods.
int64_t CBackground::GetTexture() const { return entry != nullptr ? GR_Texture_EntryHandle(entry) : textureId; }

// Reads a 20-byte record: the name's offset at 0 (left to Background_Load), three flags at 4, 8
// and 12, and the page entry's offset at 16. Nothing is checked here, so the offsets must have
// passed Background_Load's first loop.
void CBackground::LoadFromChunk(const uint8_t* image, uint32_t record) {
    FreeTexture();
    delete bitmap;
    bitmap = nullptr;
    const uint8_t* fields = image + record;
    transparent = LoadWord(fields + 4) != 0;
    smooth = LoadWord(fields + 8) != 0;
    preload = LoadWord(fields + 12) != 0;
    const uint32_t at = LoadWord(fields + 16);
    // Offsets count from the start of the image, and 0 means no entry. The pointer is kept, so the
    // image has to stay in memory as long as the background uses it.
    entry = at != 0 ? image + at : nullptr;
    width = 0;
    height = 0;
    if (entry != nullptr) {
        TexturePageEntry frame;
        TexturePageEntry_Read(entry, &frame);
        // The size is that of the whole frame, not of the part stored on the page, which may be
        // smaller.
        width = frame.frameWidth;
        height = frame.frameHeight;
    }
}

namespace {

// Callers give angles in degrees and the texture functions get radians: 90 becomes about 1.5708.
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

}  // namespace

void CBackground::Draw(float x, float y) const {
    if (entry != nullptr) {
        TexturePageEntry e;
        // The entry is unpacked afresh for each draw; the background keeps only the pointer to it.
        TexturePageEntry_Read(entry, &e);
        GR_Texture_DrawEntry(&e, x, y);
    } else {
        GR_Texture_Draw(textureId, x, y);
    }
}

void CBackground::DrawExt(float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                          float alpha) const {
    const float radians = angle * kDegreesToRadians;
    if (entry != nullptr) {
        TexturePageEntry e;
        TexturePageEntry_Read(entry, &e);
        GR_Texture_DrawEntryExt(&e, 0.0f, 0.0f, x, y, xscale, yscale, radians, colour, alpha);
    } else {
        GR_Texture_DrawExt(textureId, 0.0f, 0.0f, x, y, xscale, yscale, radians, colour, alpha);
    }
}

void CBackground::DrawStretched(float x, float y, float w, float h, uint32_t colour, float alpha) const {
    // Also keeps the divisions below from dividing by zero when the background has no picture yet.
    if (w <= 0.0f || h <= 0.0f || width <= 0 || height <= 0) return;
    // The wanted size becomes a scale of the full frame: 320 pixels for a background 64 wide gives
    // 5.
    const float xscale = w / static_cast<float>(width);
    const float yscale = h / static_cast<float>(height);
    if (entry != nullptr) {
        TexturePageEntry e;
        TexturePageEntry_Read(entry, &e);
        GR_Texture_DrawEntryExt(&e, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha);
    } else {
        GR_Texture_DrawExt(textureId, 0.0f, 0.0f, x, y, xscale, yscale, 0.0f, colour, alpha);
    }
}

void CBackground::DrawPart(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                           uint32_t colour, float alpha) const {
    if (entry != nullptr) {
        TexturePageEntry e;
        TexturePageEntry_Read(entry, &e);
        // The part is drawn unrotated; DrawGeneral is the variant that takes an angle and four
        // colours.
        GR_Texture_DrawEntryPart(&e, left, top, w, h, x, y, xscale, yscale, 0.0f, colour, alpha);
    } else {
        GR_Texture_DrawPart(textureId, left, top, w, h, x, y, xscale, yscale, 0.0f, colour, alpha);
    }
}

void CBackground::DrawGeneral(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                              float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const {
    const float radians = angle * kDegreesToRadians;
    if (entry != nullptr) {
        TexturePageEntry e;
        TexturePageEntry_Read(entry, &e);
        GR_Texture_DrawEntryGeneral(&e, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha);
    } else {
        GR_Texture_DrawGeneral(textureId, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha);
    }
}

void CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool htiled, bool vtiled, float left,
                            float top, float w, float h, uint32_t colour, float alpha) const {
    if (entry != nullptr) {
        TexturePageEntry e;
        TexturePageEntry_Read(entry, &e);
        // The page entry and the own texture get the same tiling arguments, so a background tiles
        // alike after MakeBitmap has moved it off its page.
        GR_Texture_DrawEntryTiled(&e, 0.0f, 0.0f, x, y, xscale, yscale, htiled, vtiled, left, top, w, h, colour, alpha);
    } else {
        GR_Texture_DrawTiled(textureId, 0.0f, 0.0f, x, y, xscale, yscale, htiled, vtiled, left, top, w, h, colour,
                             alpha);
    }
}

// Moves a background from its texture page to a bitmap of its own by reading the stored pixels
// back and placing them in a full frame. False means nothing changed: it already had a bitmap, had
// no entry, or a step failed.
bool CBackground::MakeBitmap() {
    if (bitmap != nullptr || entry == nullptr) return false;
    TexturePageEntry e;
    TexturePageEntry_Read(entry, &e);
    if (e.frameWidth <= 0 || e.frameHeight <= 0 || e.sourceWidth <= 0 || e.sourceHeight <= 0) return false;
    uint32_t* stored = Graphics_ReadTextureRegion(GR_Texture_Get(e.page), e.x, e.y, e.sourceWidth, e.sourceHeight);
    if (stored == nullptr) return false;
    const int32_t fw = e.frameWidth, fh = e.frameHeight;
    // Cleared memory leaves the pixels outside the stored part at 0, which is fully transparent.
    // Widening before multiplying keeps the size from overflowing 32 bits.
    auto* frame = static_cast<uint32_t*>(MEM_ALLOC_CLEAR(static_cast<size_t>(fw) * static_cast<size_t>(fh) * 4));
    for (int32_t y = 0; y < e.sourceHeight; ++y) {
        const int32_t fy = e.yOffset + y;
        // Stored rows that fall outside the frame are dropped: with a frame 64 high, an offset of
        // 60 and 10 stored rows, rows 4 to 9 are skipped.
        if (fy < 0 || fy >= fh) continue;
        for (int32_t x = 0; x < e.sourceWidth; ++x) {
            const int32_t fx = e.xOffset + x;
            if (fx < 0 || fx >= fw) continue;
            // The two buffers have different row lengths: in a frame 64 wide, row 2 and column 3
            // is element 2 * 64 + 3 = 131.
            frame[static_cast<size_t>(fy) * fw + fx] = stored[static_cast<size_t>(y) * e.sourceWidth + x];
        }
    }
    MEM_FREE(stored);
    BitmapLoader* loader = BitmapLoader_Create(frame, fw, fh);
    MEM_FREE(frame);
    IBitmap* image = loader != nullptr ? loader->GetImage(0) : nullptr;
    delete loader;
    // Neither background removal nor edge smoothing is asked for; the picture should stay as it
    // was on the page.
    CBitmap32* pixels = image != nullptr ? CBitmap32::FromBitmap(image, false, false) : nullptr;
    delete image;
    if (pixels == nullptr || !pixels->IsValid()) {
        delete pixels;
        return false;
    }
    bitmap = pixels;
    // Clearing the entry makes the drawing methods switch to the own texture. It happens only once
    // the bitmap is valid, so a failure leaves the background drawing from its page.
    entry = nullptr;
    InitTexture();
    return true;
}

// Null for a background that still draws from a texture page.
TBitmap* CBackground::GetBitmap() const { return bitmap != nullptr ? bitmap->ToTBitmap() : nullptr; }

// Rebuilds textures from the bitmaps kept in memory, skipping empty slots.
void Background_InitTextures() {
    for (int32_t i = 0; i < g_table.backgrounds.Count(); ++i) {
        if (g_table.backgrounds[i] != nullptr) g_table.backgrounds[i]->InitTexture();
    }
}

// Counts empty slots as well, so it is the upper limit for indices rather than the number of live
// backgrounds.
int32_t Background_Number() { return g_table.backgrounds.Count(); }

bool Background_Exists(int32_t index) { return InRange(index) && g_table.backgrounds[index] != nullptr; }

// Null both for an index out of range and for an empty slot.
CBackground* Background_Data(int32_t index) { return InRange(index) ? g_table.backgrounds[index] : nullptr; }

// The text belongs to the table and is gone once the background is deleted or the table is freed,
// so a caller that keeps it needs a copy.
const char* Background_GetName(int32_t index) {
    if (!Background_Exists(index) || g_table.names[index] == nullptr) return "<undefined>";
    return g_table.names[index];
}

// A linear, case-sensitive search; of several backgrounds with the same name, the lowest index
// wins.
int32_t Background_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_table.backgrounds.Count(); ++i) {
        if (g_table.backgrounds[i] != nullptr && g_table.names[i] != nullptr &&
            std::strcmp(g_table.names[i], name) == 0)
            return i;
    }
    return -1;
}

void Background_AddEmpty() { Background_CreateEmpty(); }

int32_t Background_CreateEmpty() {
    // Taken before the push, so it is the new slot's index. Slots emptied by Background_Delete are
    // not reused here.
    const int32_t index = g_table.backgrounds.Count();
    g_table.backgrounds.Push(new CBackground());
    g_table.names.Push(NewName(index));
    return index;
}

bool Background_Delete(int32_t index) {
    if (!Background_Exists(index)) return false;
    delete g_table.backgrounds[index];
    // The slot stays, empty, so that later backgrounds keep their indices.
    g_table.backgrounds[index] = nullptr;
    MEM_FREE(g_table.names[index]);
    g_table.names[index] = nullptr;
    return true;
}

// Works in two passes: the first checks the count and every record, the second builds the table.
// On a false return the error text is set and the old table is untouched.
bool Background_Load(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize, char* error,
                     size_t capacity) {
    // Added in 64 bits: in 32 bits, 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass.
    if (static_cast<uint64_t>(chunkOffset) + chunkSize > imageSize) {
        Format_Bounded(error, capacity, "the chunk runs past the end of the image");
        return false;
    }
    const ChunkRecordReader in(image, imageSize, chunkOffset, chunkOffset + chunkSize, error, capacity);
    if (chunkSize < 4) return in.Fail("the background list has no count");
    const uint32_t count = in.U32(chunkOffset);
    // Dividing the room instead of multiplying the count avoids overflow: a chunk of 44 bytes has
    // room for (44 - 4) / 4 = 10 offsets. The second limit keeps indices within int32.
    if (count > (chunkSize - 4) / 4 || count > INT32_MAX - 1) {
        return in.Fail("a count of %u backgrounds does not fit the chunk", count);
    }
    // Every record is checked before anything of the table changes.
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = in.U32(chunkOffset + 4 + 4ull * i);
        // A zero offset is a valid empty slot, not an error.
        if (record == 0) continue;
        // 20 bytes cover the five words LoadFromChunk reads. The record has to lie in the chunk,
        // while its page entry may lie anywhere in the image.
        if (!in.Has(record, 20)) return in.Fail("background %u: its record lies outside the chunk", i);
        const char* name = nullptr;
        if (!in.Text(in.U32(record), &name)) return in.Fail("background %u: its name lies outside the image", i);
        const uint32_t at = in.U32(record + 16);
        if (at != 0 && !in.InImage(at, kTexturePageEntrySize)) {
            return in.Fail("background %u: its texture-page entry at offset %u lies outside the image", i, at);
        }
    }
    Background_DeleteAll();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = in.U32(chunkOffset + 4 + 4ull * i);
        CBackground* background = nullptr;
        char* name = nullptr;
        if (record != 0) {
            background = new CBackground();
            background->LoadFromChunk(image, record);
            const char* text = nullptr;
            in.Text(in.U32(record), &text);
            name = String_Dup(text != nullptr ? text : "");
        }
        // Empty slots are pushed too, so that each background's index equals its place in the
        // chunk.
        g_table.backgrounds.Push(background);
        g_table.names.Push(name);
    }
    return true;
}

void Background_DeleteAll() { Background_Free(); }

void Background_Free() {
    for (int32_t i = 0; i < g_table.backgrounds.Count(); ++i) {
        delete g_table.backgrounds[i];
        MEM_FREE(g_table.names[i]);
    }
    // Releasing both arrays returns the count to 0, so the next background made gets index 0.
    g_table.backgrounds.Release();
    g_table.names.Release();
}

// The copy goes to a new slot under a generated name, not the source's.
int32_t Background_Duplicate(int32_t index) {
    if (!Background_Exists(index)) return -1;
    const int32_t copy = Background_CreateEmpty();
    g_table.backgrounds[copy]->CopyFrom(*g_table.backgrounds[index]);
    // Gives a copy of a page background its own pixels. The result can be ignored: when it is
    // false, the copy keeps the bitmap or page entry that CopyFrom gave it.
    g_table.backgrounds[copy]->MakeBitmap();
    return copy;
}

// The target keeps its name. Unlike Background_Duplicate, a page background stays on its page,
// sharing the entry with the source.
bool Background_Assign(int32_t index, int32_t source) {
    if (!Background_Exists(index) || !Background_Exists(source)) return false;
    g_table.backgrounds[index]->CopyFrom(*g_table.backgrounds[source]);
    return true;
}

namespace {

// The slot's background; an empty slot in range gets a new one, named as new backgrounds are.
CBackground* Refill(int32_t index) {
    // Indexes the table directly, so the caller has to test InRange first.
    if (g_table.backgrounds[index] == nullptr) {
        g_table.backgrounds[index] = new CBackground();
        MEM_FREE(g_table.names[index]);
        g_table.names[index] = NewName(index);
    }
    return g_table.backgrounds[index];
}

void StartRequest(const char* url, int32_t index, bool removeBack, bool smooth, bool preload) {
    // Ownership goes along with the request, and Background_AsyncContextFree releases the block.
    auto* request = static_cast<BackgroundAddRequest*>(MEM_ALLOC(sizeof(BackgroundAddRequest)));
    *request = BackgroundAddRequest{
        index, (removeBack ? kRequestRemoveBack : 0) | (smooth ? kRequestSmooth : 0) | (preload ? kRequestPreload : 0)};
    HTTP_Get(url, 0, Background_AddAsyncCallback, Background_AsyncContextFree, request);
}

// Reads the file into the background; false when it is found nowhere or does not decode.
bool LoadFile(CBackground* background, const char* fileName, bool removeBack, bool smooth, bool preload,
              bool keepAlpha) {
    int32_t size = 0;
    uint8_t* data = ImageFile_Read(fileName, &size);
    if (data == nullptr) return false;
    // Fallback lets a file with an unknown beginning still be tried as PNG, whereas downloads must
    // show a PNG signature.
    const bool loaded = background->LoadFromData(fileName, data, static_cast<size_t>(size), PngCheck::Fallback,
                                                 removeBack, smooth, preload, keepAlpha);
    MEM_FREE(data);
    return loaded;
}

// Adds a background loaded from a file; -1 when the file is found nowhere.
int32_t AddFromFile(const char* fileName, bool removeBack, bool smooth, bool preload, bool keepAlpha) {
    // Tested before the slot is made, so a missing file does not leave an empty background behind.
    if (fileName == nullptr || !ImageFile_Exists(fileName)) return -1;
    const int32_t index = Background_CreateEmpty();
    // The result is not passed on: a file that exists but does not decode still yields an index,
    // with a background that has no picture.
    LoadFile(g_table.backgrounds[index], fileName, removeBack, smooth, preload, keepAlpha);
    return index;
}

// Reloads the background at the index from a file; false when out of range, found nowhere or not decoded.
bool ReplaceFromFile(int32_t index, const char* fileName, bool removeBack, bool smooth, bool preload, bool keepAlpha) {
    // All tests come before Refill, so a missing file does not fill an empty slot.
    if (!InRange(index) || fileName == nullptr || !ImageFile_Exists(fileName)) return false;
    return LoadFile(Refill(index), fileName, removeBack, smooth, preload, keepAlpha);
}

}  // namespace

int32_t Background_Add(const char* fileName, bool transparent, bool smooth, bool preload) {
    if (fileName == nullptr) return -1;
    if (ImageFile_IsWebAddress(fileName)) {
        // The index is returned at once, and the background has no picture until the download
        // completes.
        const int32_t index = Background_CreateEmpty();
        StartRequest(fileName, index, transparent, smooth, preload);
        return index;
    }
    return AddFromFile(fileName, transparent, smooth, preload, !transparent);
}

bool Background_Replace(int32_t index, const char* fileName, bool transparent, bool smooth, bool preload) {
    if (!InRange(index) || fileName == nullptr) return false;
    if (ImageFile_IsWebAddress(fileName)) {
        // Fills an empty slot now, because the completion ignores an index without a background.
        Refill(index);
        StartRequest(fileName, index, transparent, smooth, preload);
        // The download has only been started, so false here means that nothing is replaced yet.
        return false;
    }
    return ReplaceFromFile(index, fileName, transparent, smooth, preload, !transparent);
}

int32_t Background_AddAlpha(const char* fileName, bool preload) {
    // Asks for background removal and for keeping the file's alpha together, without smoothing.
    // Web addresses get no special treatment here; the name is looked up as a file.
    return AddFromFile(fileName, true, false, preload, true);
}

bool Background_ReplaceAlpha(int32_t index, const char* fileName, bool preload) {
    return ReplaceFromFile(index, fileName, true, false, preload, true);
}

// Runs when a download ends. The result map is made and the event returned for failures too, so
// the game hears of them; a missing payload is reported with id -1.
int32_t Background_AddAsyncCallback(HTTP_REQ_CONTEXT* context, void* payload, int32_t* mapIndex) {
    const auto* request = static_cast<const BackgroundAddRequest*>(payload);
    const int32_t index = request != nullptr ? request->index : -1;
    *mapIndex = ImageFile_ResultMap(context, index);
    // The background may have been deleted since the request began, so the slot is tested again.
    // If the bytes then fail to decode, the picture stays as it was and only the log tells.
    if (request != nullptr && context->httpStatus == 200 && ImageFile_Arrived(context) && Background_Exists(index)) {
        const bool removeBack = (request->flags & kRequestRemoveBack) != 0;
        char address[1024];
        // This form of the address, without credentials, is what LoadFromData writes to the log on
        // failure.
        ImageFile_LoggableAddress(address, sizeof address, context->url);
        g_table.backgrounds[index]->LoadFromData(
            address, context->buffer, static_cast<size_t>(context->received), PngCheck::Signature, removeBack,
            (request->flags & kRequestSmooth) != 0, (request->flags & kRequestPreload) != 0, !removeBack);
    }
    return IMAGE_LOADED_EVENT_SUBTYPE;
}

void Background_AsyncContextFree(HTTP_REQ_CONTEXT* context) {
    MEM_FREE(context->payload);
    // Cleared so that the context does not keep a pointer to freed memory.
    context->payload = nullptr;
}
