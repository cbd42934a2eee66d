// The TXTR chunk: the game's texture pages, and the texture-page entries of TPAG
// that name them.
#include "core/console.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "render/device/graphics_device.h"
#include "render/texture/texture.h"
#include "render/texture/texture_list.h"
#include "runner/loader/game_data.h"
#include "runner/loader/game_data_state.h"

using gamedata::g_state;

namespace {

struct PageImage {
    const uint8_t* data = nullptr;  // null: the page has no image
    size_t length = 0;
    uint32_t flags = 0;
};

void FreePages(const int32_t* ids, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) GR_Texture_Free(ids[i]);
}

}  // namespace

int32_t GameData_TexturePageTexture(int32_t page) {
    if (page < 0 || page >= g_state.pageCount) return -1;
    return g_state.pageTextures[page];
}

bool GameData_ReadTextures(const GameDataChunk& chunk) {
    const GameImageView& view = g_state.view;
    // The check of the whole image made sure of the list and its 8-byte records. The
    // records are read as they are now, after the first pass patched the image, so
    // their fields are checked again: a page is only ever made from bytes of this image.
    const uint32_t count = gamedata::LoadU32(chunk.data);
    auto* pages = static_cast<PageImage*>(MEM_ALLOC_CLEAR(sizeof(PageImage) * (count > 0 ? count : 1)));
    char what[256];
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = gamedata::LoadU32(chunk.data + 4 + 4 * i);
        if (record == 0) continue;
        uint32_t flags = 0, data = 0;
        if (!view.ReadU32(record, &flags) || !view.ReadU32(record + 4, &data)) {
            Format_Bounded(what, sizeof what, "texture page %u: its record (offset %u) lies outside the image", i,
                           record);
            MEM_FREE(pages);
            return GameData_Fail(chunk, what);
        }
        if (data == 0) continue;
        size_t length = 0;
        TextureImageInfo info;
        if (data >= view.size ||
            TextureM_InspectImage(view.base + data, view.size - data, &length, &info) == TEXTURE_IMAGE_NONE) {
            Format_Bounded(what, sizeof what,
                           "texture page %u: the image at offset %u is not a whole PNG, JPEG, GIF or RAW image", i,
                           data);
            MEM_FREE(pages);
            return GameData_Fail(chunk, what);
        }
        pages[i] = PageImage{view.base + data, length, flags};
    }

    auto* ids = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * (count > 0 ? count : 1)));
    uint32_t made = 0;
    for (; made < count; ++made) {
        const PageImage& page = pages[made];
        if (page.data == nullptr) {
            ids[made] = -1;
            continue;
        }
        ids[made] = GR_Texture_LoadPage(page.data, page.length, page.flags & 1);
        // Made now, a page that cannot be decoded is damage; made on demand, it is
        // found when the page is first drawn.
        if (!TextureM_CreateOnDemand() && Graphics_Device() != nullptr && GR_Texture_Get(ids[made]) == nullptr) {
            Format_Bounded(what, sizeof what, "texture page %u: its image cannot be decoded", made);
            FreePages(ids, made + 1);
            MEM_FREE(ids);
            MEM_FREE(pages);
            return GameData_Fail(chunk, what);
        }
    }
    MEM_FREE(pages);

    // The pages of an earlier TXTR chunk stay in the texture list; this image's
    // entries name the pages of this one.
    MEM_FREE(g_state.pageTextures);
    g_state.pageTextures = ids;
    g_state.pageCount = static_cast<int32_t>(count);
    g_state.pagesRead = true;
    if (g_state.texturePages.size != 0) gamedata::PatchTexturePageEntries();
    return true;
}

void gamedata::PatchTexturePageEntries() {
    const GameDataChunk& tpag = g_state.texturePages;
    if (g_state.entriesPatched || tpag.size == 0) return;
    g_state.entriesPatched = true;
    // The check of the whole image placed every entry inside the chunk, after its list.
    const uint32_t entries = LoadU32(tpag.data);
    auto* records = static_cast<const uint8_t**>(MEM_ALLOC(sizeof(const uint8_t*) * (entries > 0 ? entries : 1)));
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t entry = LoadU32(tpag.data + 4 + 4 * i);
        records[i] = entry != 0 ? g_state.image + entry : nullptr;
        if (entry == 0) continue;
        uint8_t* field = g_state.image + entry + 20;
        int16_t page = static_cast<int16_t>(field[0] | field[1] << 8);
        // An entry naming no page stays undrawable: it must not pick up whatever
        // texture later takes the id its page number happens to be.
        int32_t texture = TEXTURE_PAGE_NONE;
        if (page < 0 || page >= g_state.pageCount) {
            LogConsole->Output("what!!!!\n");
        } else {
            texture = g_state.pageTextures[page];
        }
        field[0] = static_cast<uint8_t>(texture);
        field[1] = static_cast<uint8_t>(texture >> 8);
    }
    GR_Texture_SetEntries(records, static_cast<int32_t>(entries));
    MEM_FREE(records);
}
