/*
 * Loads skeleton sprites through the skeleton kit, from a game-data record or from files, and
 * turns posed skeletons into triangles in the vertex batch. Both loaders first free the old data,
 * then install the kit callbacks, then build atlas, reader and skeleton data in that order, since
 * each step needs the one before it. The page callback and the record loader share one global page
 * image, which is set only while the atlas of a record is being created. Drawing starts at the
 * sprite, which uses the drawing instance's own state when that state belongs to this skeleton and
 * a temporary one otherwise.
 */
#include "draw/sprite/skeleton.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/value/value.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "draw/image_file.h"
#include "draw/sprite/skeleton_scramble.h"
#include "draw/sprite/sprite.h"
#include "platform/skeleton/skeleton_kit.h"
#include "render/image/image_decode.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture_list.h"

namespace {

// The hooks are null until the runner sets them, so a caller tests the pointer it needs before
// calling it.
SkeletonInstanceHooks g_hooks;

// The page image of the record being loaded, for the page callback.
struct PageImage {
    // Borrowed from the record's bytes, not owned. Null tells the page callback to read the page
    // from a file instead.
    const uint8_t* data = nullptr;
    size_t length = 0;
    int32_t width = 0, height = 0;
};
// Must be empty whenever an atlas is loaded from files, or its pages would take the record's
// image.
PageImage g_pageImage;

// Has to run before an atlas is created, because the kit asks for page textures and file contents
// through these pointers. Repeating it for each load just sets the same three functions again.
void InstallKitCallbacks() {
    SkKitCallbacks callbacks;
    callbacks.createPageTexture = &Skeleton_CreateAtlasPageTexture;
    callbacks.disposePageTexture = &Skeleton_DisposeAtlasPageTexture;
    callbacks.readFile = &Skeleton_ReadFile;
    SkKit_SetCallbacks(callbacks);
}

// A page name from the atlas text may name only a file beside the atlas or below it.
bool SafePageName(const std::string& name) {
    // An empty name and a leading separator of either kind are refused before the parts are looked
    // at.
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() > 1 && name[1] == ':') return false;  // a drive letter
    size_t start = 0;
    // Walks the parts between separators and refuses one that is exactly "..". For "a/../b" the
    // parts are "a" and then "..", which ends the walk, while "a..b" is a single part and passes.
    // A trailing separator gives one last empty part at start == size, which compare still accepts
    // as a position.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return true;
}

// A texture from a PNG in memory, its size out; -1 when it does not decode.
int32_t PageTexture(const uint8_t* data, size_t length, int32_t* width, int32_t* height) {
    // The size is read from the PNG first because creating the texture needs it; the outputs mean
    // something only when the result is not -1.
    if (data == nullptr || length == 0 || !PNG_GetImageSize(data, length, width, height, false)) return -1;
    if (*width <= 0 || *height <= 0) return -1;
    return GR_Texture_CreateFromData(*width, *height, data, length);
}

// What the texture's u and v of 1 are on the image's scale (a texture may be
// allocated larger than its image).
void TextureScale(int64_t id, float* su, float* sv) {
    *su = *sv = 1.0f;
    // The handle is 64 bits wide, so it is range-checked before narrowing; otherwise a large value
    // could wrap onto some other texture. Without a usable entry both scales stay 1. An image 100
    // wide with a texelWidth of 1/128 gives 0.78125.
    const TextureListEntry* entry = id >= 0 && id <= INT32_MAX ? GR_Texture_Entry(static_cast<int32_t>(id)) : nullptr;
    if (entry == nullptr || entry->width <= 0 || entry->height <= 0) return;
    *su = static_cast<float>(entry->width) * entry->texelWidth;
    *sv = static_cast<float>(entry->height) * entry->texelHeight;
}

// Multiplies three factors and truncates to a byte: 1 x 1 x 0.5 gives 127.5 and so 127. The mask
// wraps instead of clamping, so a product of 2 gives 510 and then 254.
uint8_t Channel(float a, float b, float c) {
    return static_cast<uint8_t>(static_cast<int32_t>(a * b * c * 255.0f) & 0xFF);
}

void AddString(CDS_List* list, const std::string& text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_SetString(&v, text.c_str());
    list->Add(&v);
    ScriptValue_Free(&v);
}

// Building a std::string from a null pointer is undefined, so null becomes an empty string here.
std::string Text(const char* s) { return s != nullptr ? s : ""; }

// One vertex into the batch.
void Put(Vertex24*& p, float x, float y, float z, uint32_t colour, float u, float v) {
    *p++ = Vertex24{x, y, z, colour, u, v};
}

}  // namespace

void Skeleton_SetInstanceHooks(const SkeletonInstanceHooks& hooks) { g_hooks = hooks; }
const SkeletonInstanceHooks& Skeleton_InstanceHooks() { return g_hooks; }

// ---- Kit callbacks ----------------------------------------------------------------------

void Skeleton_CreateAtlasPageTexture(SkAtlasPage* page, const char* path) {
    if (page == nullptr) return;
    int32_t w = 0, h = 0;
    // A record carries its own page image, so neither path nor page name is used. The page takes
    // the size stored in the record, not the one decoded from the PNG, which lands in w and h and
    // is dropped.
    if (g_pageImage.data != nullptr) {
        page->rendererObject = PageTexture(g_pageImage.data, g_pageImage.length, &w, &h);
        page->width = g_pageImage.width;
        page->height = g_pageImage.height;
        return;
    }
    // The test is on the name as the atlas gives it, not on the path that would be opened.
    if (path == nullptr || !SafePageName(page->name)) return;
    int32_t size = 0;
    uint8_t* file = ImageFile_Read(path, &size);
    if (file == nullptr) return;
    page->rendererObject = PageTexture(file, static_cast<size_t>(size), &w, &h);
    MEM_FREE(file);
    // The page keeps the size it had when the image did not decode, since w and h cannot be relied
    // on then.
    if (page->rendererObject >= 0) {
        page->width = w;
        page->height = h;
    }
}

void Skeleton_DisposeAtlasPageTexture(SkAtlasPage*) {}

char* Skeleton_ReadFile(const char* path, int32_t* length) {
    int32_t size = 0;
    uint8_t* file = path != nullptr ? ImageFile_Read(path, &size) : nullptr;
    if (file == nullptr) return nullptr;
    // The result is a malloc block that passes to the caller, while the file buffer belongs to the
    // memory manager and is released below. The extra byte holds a terminating zero that *length
    // does not count. When malloc fails, null is returned and *length is left alone.
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
    if (copy != nullptr) {
        std::memcpy(copy, file, static_cast<size_t>(size));
        copy[size] = '\0';
        *length = size;
    }
    MEM_FREE(file);
    return copy;
}

void Skeleton_AnimationListener(void*, int32_t, int32_t) {}

// ---- CSkeletonSprite ----------------------------------------------------------------------

void* CSkeletonSprite::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC(size); }
void CSkeletonSprite::operator delete(void* block) { MEM_FREE(block); }

// For "a/b/hero.v2.json" the folder is "a/b/" and the base "hero.v2". The dot is searched for in
// the base alone, so a dot in a folder name cuts nothing. A constructor cannot return the outcome
// of the load, so callers ask IsLoaded.
CSkeletonSprite::CSkeletonSprite(const char* jsonPath) {
    const std::string path = Text(jsonPath);
    const size_t slash = path.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);
    g_pageImage = PageImage();
    LoadFiles(base.c_str(), folder.c_str());
}

bool CSkeletonSprite::LoadFromChunk(const uint8_t* bytes, uint32_t jsonLength, uint32_t atlasLength,
                                    uint32_t imageLength, int32_t pageWidth, int32_t pageHeight) {
    Free();
    // The kit takes lengths as int32_t, so larger ones are refused before the casts below.
    if (bytes == nullptr || jsonLength > INT32_MAX || atlasLength > INT32_MAX) return false;
    InstallKitCallbacks();
    // The record holds the JSON, the atlas text and the image back to back, with lengths 100 and
    // 50 putting the image at offset 150. The two texts are copied because unscrambling writes in
    // place and the record is const.
    std::vector<uint8_t> json(bytes, bytes + jsonLength);
    std::vector<uint8_t> atlasText(bytes + jsonLength, bytes + jsonLength + atlasLength);
    Skeleton_Unscramble(json.data(), json.size());
    Skeleton_Unscramble(atlasText.data(), atlasText.size());
    g_pageImage = PageImage{bytes + static_cast<size_t>(jsonLength) + atlasLength, imageLength, pageWidth, pageHeight};
    atlas = SkAtlas_Create(reinterpret_cast<const char*>(atlasText.data()), static_cast<int32_t>(atlasText.size()), "");
    // Cleared as soon as the atlas exists, so that no pointer into the record outlives this call
    // and later file loads read their own pages.
    g_pageImage = PageImage();
    if (atlas == nullptr) return false;
    reader = SkJsonReader_Create(atlas);
    data = SkJsonReader_ReadData(reader, reinterpret_cast<const char*>(json.data()), static_cast<int32_t>(json.size()));
    // The atlas and reader stay allocated after a failure, until the next Free; IsLoaded is false
    // meanwhile because data is null.
    if (data == nullptr) {
        LogConsole->Output("Error: %s\n", reader->error.c_str());
        return false;
    }
    return true;
}

bool CSkeletonSprite::LoadFiles(const char* base, const char* folder) {
    Free();
    InstallKitCallbacks();
    const std::string b = Text(base), f = Text(folder);
    atlas = SkAtlas_CreateFromFile((f + b + ".atlas").c_str());
    if (atlas == nullptr) return false;
    if (!atlas->regions.empty()) {
        const SkAtlasRegion& r = *atlas->regions.front();
        LogConsole->Output("First region name: %s, x: %d, y: %d\n", r.name.c_str(), r.x, r.y);
    }
    if (!atlas->pages.empty()) {
        const SkAtlasPage& p = *atlas->pages.front();
        LogConsole->Output("First page name: %s, size: %d, %d\n", p.name.c_str(), p.width, p.height);
    }
    reader = SkJsonReader_Create(atlas);
    data = SkJsonReader_ReadFile(reader, (f + b + ".json").c_str());
    if (data == nullptr) {
        LogConsole->Output("Error: %s\n", reader->error.c_str());
        return false;
    }
    LogConsole->Output("Default skin name: %s\n", data->defaultSkin != nullptr ? data->defaultSkin->name.c_str() : "");
    return true;
}

uint64_t Skeleton_NewGeneration() {
    // Counting starts at 1, so the 0 that a new CSkeletonInstance holds as dataGeneration matches
    // no sprite.
    static uint64_t next = 0;
    return ++next;
}

void CSkeletonSprite::Free() {
    // The number changes before anything is disposed, which makes Follows false for states built
    // on the old data. Disposal runs in the reverse order of loading, and the pointers are nulled
    // so that a second Free does not dispose them twice.
    generation = Skeleton_NewGeneration();
    SkSkeletonData_Dispose(data);
    data = nullptr;
    SkJsonReader_Dispose(reader);
    reader = nullptr;
    SkAtlas_Dispose(atlas);
    atlas = nullptr;
}

void CSkeletonSprite::Draw(const SkSkeleton* skeleton, uint32_t colour, float alpha) const {
    if (skeleton == nullptr) return;
    SkKit_SetYDown(true);
    // The colour has red in its low byte, so 0x0000FF gives red 1 and the others 0. The vertex
    // colour built below wants alpha on top and blue at the bottom.
    const float red = static_cast<float>(colour & 0xFF) / 255.0f;
    const float green = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    const float blue = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    const float z = Graphics_Globals.depth;
    // Rounded down to a multiple of 6 so that a split mesh never cuts a triangle: a limit of 1000
    // gives 996.
    const int32_t perChunk = (Graphics_MaxBatchVertices() / 6) * 6;
    std::vector<float> world;
    for (const SkSlot* slot : skeleton->drawOrder) {
        const SkAttachment* a = slot->attachment;
        if (a == nullptr || a->kind == SK_ATTACHMENT_BOUNDING_BOX) continue;
        const uint32_t argb = static_cast<uint32_t>(Channel(slot->a, skeleton->a, alpha)) << 24 |
                              static_cast<uint32_t>(Channel(slot->r, skeleton->r, red)) << 16 |
                              static_cast<uint32_t>(Channel(slot->g, skeleton->g, green)) << 8 |
                              Channel(slot->b, skeleton->b, blue);
        CTextureM* texture = nullptr;
        if (a->rendererObject >= 0 && a->rendererObject <= INT32_MAX &&
            GR_Texture_Exists(static_cast<int32_t>(a->rendererObject)))
            texture = GR_Texture_Get(static_cast<int32_t>(a->rendererObject));
        float su = 1, sv = 1;
        TextureScale(a->rendererObject, &su, &sv);
        world.resize(static_cast<size_t>(SkAttachment_WorldVertexCount(*a)) * 2);
        SkAttachment_ComputeWorldVertices(*a, *skeleton, *slot, world.data());
        if (a->kind == SK_ATTACHMENT_REGION) {
            auto* p = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, texture, 24, 6));
            if (p == nullptr) continue;
            // Two triangles that share the edge between corners 4 and 2. Each constant is the
            // index of a corner's x, with y right after it, and the same index serves uvs.
            for (int32_t corner : {SK_X2, SK_X3, SK_X4, SK_X4, SK_X1, SK_X2})
                Put(p, world[static_cast<size_t>(corner)], world[static_cast<size_t>(corner) + 1], z, argb,
                    a->uvs[corner] * su, a->uvs[corner + 1] * sv);
            continue;
        }
        const auto count = static_cast<int32_t>(a->triangles.size());
        // Large meshes go out in several allocations: with 996 per chunk, 1500 indices become 996
        // and 504. A failed allocation gives up the rest of this mesh only, and the next slot is
        // still tried.
        for (int32_t start = 0; start < count; start += perChunk) {
            const int32_t n = count - start < perChunk ? count - start : perChunk;
            auto* p = static_cast<Vertex24*>(Graphics_AllocVerts(PRIM_TRIANGLELIST, texture, 24, n));
            if (p == nullptr) break;
            for (int32_t k = start; k < start + n; ++k) {
                const size_t i = a->triangles[static_cast<size_t>(k)];
                Put(p, world[2 * i], world[2 * i + 1], z, argb, a->meshUVs[2 * i] * su, a->meshUVs[2 * i + 1] * sv);
            }
        }
    }
}

void CSkeletonSprite::GetAnimationList(int32_t list) const {
    CDS_List* l = DS.Lists.Get(list);
    if (l == nullptr || data == nullptr) return;
    for (const auto& a : data->animations) AddString(l, a->name);
}

void CSkeletonSprite::GetSkinList(int32_t list) const {
    CDS_List* l = DS.Lists.Get(list);
    if (l == nullptr || data == nullptr) return;
    for (const auto& s : data->skins) AddString(l, s->name);
}

void CSkeletonSprite::GetSlotData(int32_t list) const {
    CDS_List* l = DS.Lists.Get(list);
    // Checked before any map is created, so a dead list leaves no maps behind.
    if (l == nullptr || data == nullptr) return;
    for (const auto& slot : data->slots) {
        const int32_t map =
            CreateDsMap({{"name", 0, slot->name.c_str()},
                         {"bone", 0, slot->boneData->name.c_str()},
                         {"attachment", 0, slot->attachmentName.empty() ? "(none)" : slot->attachmentName.c_str()}});
        const ScriptValue v = ScriptValue::Real(map);
        l->Add(&v);
    }
}

// ---- The sprite's drawer --------------------------------------------------------------------

void CSprite::DrawSkeleton(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                           float alpha) const {
    if (skeleton == nullptr) return;
    CInstance* instance = Sprite_DrawingInstance();
    CSkeletonInstance* state = instance != nullptr && g_hooks.state != nullptr ? g_hooks.state(instance) : nullptr;
    // An instance may be drawing a sprite other than the one its state was made for, and posing
    // that state would then show the wrong skeleton. The fallback passes no instance, so it raises
    // no animation event.
    if (state != nullptr && state->data == skeleton) {
        state->Update(frame, x, y, xscale, yscale, angle, instance);
        state->Draw(colour, alpha);
        if (state->drawCollision) state->DrawCollision();
        return;
    }
    CSkeletonInstance::DrawSkeleton(skeleton, nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha,
                                    nullptr);
}
