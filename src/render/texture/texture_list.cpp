/*
 * Hands out integer ids for device textures and turns ids and entry handles back into them. The
 * creation functions all end in Fill, which takes a slot from GR_Texture_FindFreeSlot and records
 * the texture with its sizes; look-ups go through GR_Texture_Entry, which hides slots not in use.
 * GR_Texture_Free queues the index for the next creation. Handles take a second path:
 * GR_Texture_SetEntries stores sorted record addresses, GR_Texture_ReadEntry searches them, and
 * GR_Texture_Resolve follows the record's page field to an id. All of it shares g_textures.
 */
#include "render/texture/texture_list.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <queue>
#include <vector>

#include "core/containers.h"
#include "core/memory_manager.h"
#include "core/soft_memory.h"
#include "render/device/graphics_device.h"
#include "render/image/bitmap.h"
#include "render/texture/surface.h"
#include "render/texture/texture.h"

namespace {

// Each entry is a block of its own, so a TextureListEntry pointer stays good while the list grows,
// until GR_Texture_FreeList. An index sits in `unused` only while its entry's inUse is false.
struct TextureList {
    GrowableArray<TextureListEntry*> list;
    // The unused slots, smallest index on top: the lowest unused slot is found at
    // the same cost at any count (a scan of the list took quadratic time over
    // thousands of surfaces).
    std::priority_queue<int32_t, std::vector<int32_t>, std::greater<int32_t>> unused;
    // The game data's entry records, sorted by address.
    GrowableArray<uintptr_t> entries;
    int32_t white = -1;
};
TextureList g_textures;

// A size of 0 or less answers 1 instead of dividing by it; 128 gives 0.0078125.
float Reciprocal(int32_t size) { return size > 0 ? 1.0f / static_cast<float>(size) : 1.0f; }

// Takes over the texture: it ends up in a slot or is freed. width and height are the image's size,
// the last two arguments the size its texels are measured against, which may be larger. A
// 100-pixel image in a 128-pixel texture stores width 100 and texelWidth 1/128.
int32_t Fill(CTextureM* texture, int32_t width, int32_t height, int32_t texelWidthOf, int32_t texelHeightOf) {
    int32_t id = GR_Texture_FindFreeSlot();
    if (id < 0) {
        // No memory for another slot: the texture goes, as one the device refused.
        TextureM_Free(texture);
        return -1;
    }
    TextureListEntry* entry = g_textures.list[id];
    *entry = TextureListEntry{};
    entry->texture = texture;
    entry->width = static_cast<int16_t>(width);
    entry->height = static_cast<int16_t>(height);
    // Without a texture the texel size is 1, so the UV getters then answer the size in pixels.
    entry->texelWidth = texture != nullptr ? Reciprocal(texelWidthOf) : 1.0f;
    entry->texelHeight = texture != nullptr ? Reciprocal(texelHeightOf) : 1.0f;
    entry->inUse = true;
    return id;
}

}  // namespace

// Builds each field from two bytes, low byte first, so neither the record's alignment nor the
// host's byte order matters. Bytes 34 12 (hex) give 0x1234, and FF FF gives -1.
void TexturePageEntry_Read(const uint8_t* record, TexturePageEntry* out) {
    int16_t fields[11];
    for (int i = 0; i < 11; ++i) fields[i] = static_cast<int16_t>(record[2 * i] | record[2 * i + 1] << 8);
    *out = TexturePageEntry{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
                            fields[6], fields[7], fields[8], fields[9], fields[10]};
}

// The index leaves the queue here but inUse is still false, so the caller must fill the slot or
// the index is lost to later creations. With five slots of which 1 and 3 were freed, successive
// calls answer 1, 3 and then 5.
int32_t GR_Texture_FindFreeSlot() {
    if (!g_textures.unused.empty()) {
        const int32_t id = g_textures.unused.top();
        g_textures.unused.pop();
        return id;
    }
    // A new slot at the end. Where a failure is not fatal (SoftMemoryFailures),
    // no memory for it answers -1 with the list as it was.
    auto* entry =
        static_cast<TextureListEntry*>(MemoryManager::TryAllocClear(sizeof(TextureListEntry), __FILE__, __LINE__));
    if (entry == nullptr) {
        if (!SoftMemoryFailures::Active()) FatalOutOfMemory(static_cast<int64_t>(sizeof(TextureListEntry)));
        return -1;
    }
    *entry = TextureListEntry{};
    // Growing the array can throw after the entry was allocated. Nothing else holds the entry yet,
    // so it is freed here.
    try {
        g_textures.list.Push(entry);
    } catch (const std::bad_alloc&) {
        MEM_FREE(entry);
        return -1;
    }
    return g_textures.list.Count() - 1;
}

// Texel sizes come from the texture's own dimensions, which can differ from those asked for. The
// zeros used for a refused texture never reach a division, as Fill tests the pointer first.
int32_t GR_Texture_Create(int32_t width, int32_t height, bool renderTarget) {
    CTextureM* texture = TextureM_Create(width, height, renderTarget, TEXTURE_FORMAT_A8R8G8B8);
    int32_t allocatedWidth = texture != nullptr ? texture->Width() : 0;
    int32_t allocatedHeight = texture != nullptr ? texture->Height() : 0;
    return Fill(texture, width, height, allocatedWidth, allocatedHeight);
}

int32_t GR_Texture_CreateFromNode(CTextureM* texture, int32_t width, int32_t height) {
    return Fill(texture, width, height, width, height);
}

int32_t GR_Texture_CreateFromData(int32_t width, int32_t height, const void* data, size_t bytes) {
    TextureImageInfo info;
    CTextureM* texture = nullptr;
    // The byte count alone tells raw pixels from a file: a 2 x 2 image is raw at exactly 16 bytes.
    // The product is taken in size_t, after both sizes are known to be positive.
    if (width > 0 && height > 0 && bytes == static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        texture = TextureM_CreateFromPixels(static_cast<const uint32_t*>(data), width, height, &info);
        // Raw pixels fill the top-left of the allocated texture.
        return Fill(texture, width, height, info.width, info.height);
    }
    // The slot keeps the caller's width and height here; only the texel sizes come from the
    // decoded image.
    texture = TextureM_CreateFromFile(static_cast<const uint8_t*>(data), bytes, &info, TEXTURE_FORMAT_A8R8G8B8);
    return Fill(texture, width, height, info.width, info.height);
}

int32_t GR_Texture_CreateFromBitmap(const CBitmap32* bitmap) {
    if (bitmap == nullptr || !bitmap->IsValid() || Graphics_Device() == nullptr) return -1;
    const int32_t width = bitmap->GetWidth();
    const int32_t height = bitmap->GetHeight();
    // Passing exactly width x height x 4 bytes makes GR_Texture_CreateFromData take its raw-pixel
    // path for a bitmap of positive size.
    return GR_Texture_CreateFromData(width, height, bitmap->GetPixels(),
                                     static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
}

int32_t GR_Texture_CreateFromAlpha(int32_t width, int32_t height, const uint8_t* coverage) {
    if (width <= 0 || height <= 0 || coverage == nullptr) return -1;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* pixels = static_cast<uint32_t*>(MEM_ALLOC(count * sizeof(uint32_t)));
    // The coverage byte goes to the alpha bits above full white: 0x80 becomes 0x80FFFFFF.
    for (size_t i = 0; i < count; ++i) pixels[i] = static_cast<uint32_t>(coverage[i]) << 24 | 0xFFFFFFu;
    int32_t id = GR_Texture_Create(width, height, false);
    // If no slot was had, id is -1: GR_Texture_Get answers null for it and GR_Texture_Free does
    // nothing.
    if (!TextureM_Fill(GR_Texture_Get(id), 0, width, height, pixels)) {
        GR_Texture_Free(id);
        id = -1;
    }
    MEM_FREE(pixels);
    return id;
}

// A page takes a slot even when its image cannot be decoded, so it still has an id; the slot then
// holds no texture.
int32_t GR_Texture_LoadPage(const uint8_t* data, size_t available, uint32_t flags) {
    (void)flags;  // pages are plain textures of one level whatever the flag says
    TextureImageInfo info;
    CTextureM* texture = TextureM_CreateFromFile(data, available, &info, TextureM_PageFormat());
    if (texture == nullptr) {
        // The size still comes from the header where it can be read.
        size_t length = 0;
        TextureM_InspectImage(data, available, &length, &info);
    }
    return Fill(texture, info.width, info.height, info.width, info.height);
}

// A second call for the same id stops at the null check. Without that, the index would be queued
// twice and two later textures would share one slot.
void GR_Texture_Free(int32_t id) {
    TextureListEntry* entry = GR_Texture_Entry(id);
    if (entry == nullptr) return;
    TextureM_Free(entry->texture);
    entry->texture = nullptr;
    entry->inUse = false;
    g_textures.unused.push(id);
}

bool GR_Texture_Exists(int32_t id) { return GR_Texture_Entry(id) != nullptr; }

// Null means either an id not in use or a slot whose texture could not be made; GR_Texture_Exists
// tells the two apart.
CTextureM* GR_Texture_Get(int32_t id) {
    TextureListEntry* entry = GR_Texture_Entry(id);
    return entry != nullptr ? entry->texture : nullptr;
}

// The range tests must come before the inUse test, which reads the list at that index.
TextureListEntry* GR_Texture_Entry(int32_t id) {
    if (id < 0 || id >= g_textures.list.Count() || !g_textures.list[id]->inUse) return nullptr;
    return g_textures.list[id];
}

// Counts slots, the unused ones included, so it is also the bound that separates ids from entry
// handles.
int32_t GR_Texture_Count() { return g_textures.list.Count(); }

// The share of the texture the image covers: 100 pixels in a 128-pixel texture give 100 x 1/128 =
// 0.78125.
float GR_Texture_GetUVWidth(int32_t id) {
    TextureListEntry* entry = GR_Texture_Entry(id);
    return entry != nullptr ? static_cast<float>(entry->width) * entry->texelWidth : 1.0f;
}

float GR_Texture_GetUVHeight(int32_t id) {
    TextureListEntry* entry = GR_Texture_Entry(id);
    return entry != nullptr ? static_cast<float>(entry->height) * entry->texelHeight : 1.0f;
}

void GR_Texture_Preload(int32_t id) {
    TextureListEntry* entry = GR_Texture_Entry(id);
    if (entry != nullptr) TextureM_Prefetch(entry->texture);
}

void GR_Texture_SetPriority(int32_t id, int32_t priority) {
    (void)id;  // nothing to set on this device: texture memory has no priorities
    (void)priority;
}

void GR_Texture_CreateWhite() {
    const uint32_t white = 0xFFFFFFFFu;
    // Four bytes for a 1 x 1 image match the raw-pixel test in GR_Texture_CreateFromData.
    g_textures.white = GR_Texture_CreateFromData(1, 1, &white, sizeof white);
}

int32_t GR_Texture_White() { return g_textures.white; }

void GR_Texture_Flush() {
    // Walks the device textures' own chain rather than the slots, so it reaches textures that have
    // no id. `next` is read after TextureM_Unbind, which must therefore leave the texture linked.
    for (CTextureM* texture = TextureM_First(); texture != nullptr; texture = texture->next) TextureM_Unbind(texture);
}

void GR_Texture_FreeList() {
    for (int32_t i = 0; i < g_textures.list.Count(); ++i) MEM_FREE(g_textures.list[i]);
    g_textures.list.Release();
    // Indices left in the queue would be handed out again and point past the end of the emptied
    // list.
    g_textures.unused = {};
    g_textures.entries.Release();
    g_textures.white = -1;
}

// Surfaces go first, while ids still resolve, and the textures go before the slots that hold their
// pointers.
void GR_Texture_FreeAll() {
    Surface_FreeAll();
    for (int32_t i = 0; i < g_textures.list.Count(); ++i) {
        if (g_textures.list[i]->inUse) TextureM_Free(g_textures.list[i]->texture);
    }
    GR_Texture_FreeList();
}

void GR_Texture_Shutdown() { GR_Texture_FreeAll(); }

// ---- texture handles -----------------------------------------------------------

bool GR_Texture_HandleIsId(int64_t handle) { return handle < 0 || handle <= g_textures.list.Count(); }

// Replaces the earlier set and skips null records. Only addresses are kept, so the records must
// stay in memory as long as their handles are used.
void GR_Texture_SetEntries(const uint8_t* const* records, int32_t count) {
    g_textures.entries.Release();
    for (int32_t i = 0; i < count; ++i) {
        if (records[i] != nullptr) g_textures.entries.Push(reinterpret_cast<uintptr_t>(records[i]));
    }
    // GR_Texture_ReadEntry's binary search needs this order.
    std::sort(g_textures.entries.begin(), g_textures.entries.end());
}

int64_t GR_Texture_EntryHandle(const uint8_t* record) {
    return static_cast<int64_t>(reinterpret_cast<uintptr_t>(record));
}

// The record's memory is read only after an exact match. With records at 0x1000 and 0x1016, handle
// 0x1008 finds 0x1016, which differs, and answers false.
bool GR_Texture_ReadEntry(int64_t handle, TexturePageEntry* out) {
    if (GR_Texture_HandleIsId(handle)) return false;
    const auto at = static_cast<uintptr_t>(handle);
    const uintptr_t* found = std::lower_bound(g_textures.entries.begin(), g_textures.entries.end(), at);
    if (found == g_textures.entries.end() || *found != at) return false;
    TexturePageEntry_Read(reinterpret_cast<const uint8_t*>(at), out);
    return true;
}

TextureArg GR_Texture_Resolve(int64_t handle) {
    TextureArg arg;
    if (GR_Texture_HandleIsId(handle)) {
        // An unused id, or one equal to the slot count, leaves the kind at TEXTURE_ARG_NONE. The
        // cast loses nothing, as the handle is at most the count.
        if (handle >= 0 && GR_Texture_Exists(static_cast<int32_t>(handle))) {
            arg.kind = TEXTURE_ARG_TEXTURE;
            arg.id = static_cast<int32_t>(handle);
        }
        return arg;
    }
    // Set before the checks, so that either failure below returns it. The page is looked up only
    // once the entry has been read, and a page of -1 fails that look-up.
    arg.kind = TEXTURE_ARG_INVALID;
    if (!GR_Texture_ReadEntry(handle, &arg.entry) || !GR_Texture_Exists(arg.entry.page)) return arg;
    arg.kind = TEXTURE_ARG_TEXTURE;
    arg.id = arg.entry.page;
    arg.fromEntry = true;
    return arg;
}
