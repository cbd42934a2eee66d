// The texture list: the table that turns a texture id into a device texture with
// the image size and texel size drawing needs. Texture pages of the game data,
// surfaces and images made at run time all take their id here. Slots are never
// removed: a freed slot is marked unused, the next creation takes the lowest unused
// slot, and the table grows by one slot only when every slot is in use.
//
// Also the texture-page entries (the game data's 22-byte records placing an image
// on a page) and texture handles: a handle that is negative or not above the slot
// count is a texture id; any other is a reference to an entry the list knows of.
// One resolver turns every texture argument (an id, an entry's handle, or nothing)
// into the texture it names.
#pragma once

#include <cstddef>
#include <cstdint>

class CBitmap32;
class CTextureM;

struct TextureListEntry {
    CTextureM* texture = nullptr;  // none when the device texture could not be made
    int16_t width = 0;             // the image's size in pixels
    int16_t height = 0;
    float texelWidth = 1.0f;  // turns pixel columns into u
    float texelHeight = 1.0f;
    bool inUse = false;
};

// A texture-page entry as read from its record (eleven little-endian 16-bit fields).
struct TexturePageEntry {
    int16_t x = 0;  // the stored image's place on the page
    int16_t y = 0;
    int16_t sourceWidth = 0;
    int16_t sourceHeight = 0;
    int16_t xOffset = 0;  // its place inside the full (untrimmed) image
    int16_t yOffset = 0;
    int16_t targetWidth = 0;
    int16_t targetHeight = 0;
    int16_t frameWidth = 0;  // the full image's size
    int16_t frameHeight = 0;
    int16_t page = 0;  // after the pages are made: the page's texture id
};
// The page field of an entry whose page number named no page: never a texture.
constexpr int16_t TEXTURE_PAGE_NONE = -1;
constexpr uint32_t kTexturePageEntrySize = 22;
void TexturePageEntry_Read(const uint8_t* record, TexturePageEntry* out);

int32_t GR_Texture_FindFreeSlot();
// A width x height texture (A8R8G8B8), a render target when asked. The slot is in
// use even when the device refused the texture (texel size 1 then).
int32_t GR_Texture_Create(int32_t width, int32_t height, bool renderTarget);
// Wraps an existing device texture (the list owns it from now on).
int32_t GR_Texture_CreateFromNode(CTextureM* texture, int32_t width, int32_t height);
// From raw 32-bit pixels when `bytes` is width x height x 4, else from an image file
// in memory (PNG, JPEG, GIF or "RAW " block).
int32_t GR_Texture_CreateFromData(int32_t width, int32_t height, const void* data, size_t bytes);
// The bitmap's pixels as a texture of its size; -1 for no bitmap, an invalid one,
// or before the device exists (the assets make their textures when it starts).
int32_t GR_Texture_CreateFromBitmap(const CBitmap32* bitmap);
// A texture whose every pixel is white with the coverage byte as alpha (rows of
// `width` bytes); -1, with the slot given back, when the texture cannot be filled.
int32_t GR_Texture_CreateFromAlpha(int32_t width, int32_t height, const uint8_t* coverage);
// A texture page of the game data: the image at `data` (at most `available` bytes).
int32_t GR_Texture_LoadPage(const uint8_t* data, size_t available, uint32_t flags);
void GR_Texture_Free(int32_t id);
bool GR_Texture_Exists(int32_t id);
CTextureM* GR_Texture_Get(int32_t id);
// The entry of a valid id, or null.
TextureListEntry* GR_Texture_Entry(int32_t id);
int32_t GR_Texture_Count();
// width x texel width (1.0 for an invalid id), and the same for the height.
float GR_Texture_GetUVWidth(int32_t id);
float GR_Texture_GetUVHeight(int32_t id);
void GR_Texture_Preload(int32_t id);
// Only checks the id: the device has no texture priorities.
void GR_Texture_SetPriority(int32_t id, int32_t priority);
// The 1 x 1 opaque white texture made at graphics start (-1 before, or after the
// list is emptied).
void GR_Texture_CreateWhite();
int32_t GR_Texture_White();
// Evicts every device texture (textures made on demand come back when next used).
void GR_Texture_Flush();
// Forgets every slot without freeing the textures, the white texture's id and the
// game data's entry records: the list as a process starts.
void GR_Texture_FreeList();
// Frees every texture and slot, empties the surface table and forgets the entry
// records (the device's shut-down).
void GR_Texture_FreeAll();
void GR_Texture_Shutdown();

// ---- texture handles -----------------------------------------------------------

// Whether a handle names a texture id (negative or not above the slot count).
bool GR_Texture_HandleIsId(int64_t handle);
// The game data's entry records, as the TPAG list names them (none forgets them).
// Only the start of a record named here is an entry's handle.
void GR_Texture_SetEntries(const uint8_t* const* records, int32_t count);
// The handle of an entry record.
int64_t GR_Texture_EntryHandle(const uint8_t* record);
// Reads the entry a handle refers to; false for any handle that is not the start of
// a known record (ids, addresses inside or past a record, anything else).
bool GR_Texture_ReadEntry(int64_t handle, TexturePageEntry* out);

// What a texture argument names: a texture in use (an id, or an entry standing for
// its page), no texture (-1 or an id not in use), or nothing usable (a handle of no
// known entry, or an entry whose page is not a texture in use).
enum TextureArgKind : int32_t { TEXTURE_ARG_TEXTURE, TEXTURE_ARG_NONE, TEXTURE_ARG_INVALID };
struct TextureArg {
    TextureArgKind kind = TEXTURE_ARG_NONE;
    int32_t id = -1;         // the texture, for TEXTURE_ARG_TEXTURE
    bool fromEntry = false;  // named through `entry`
    TexturePageEntry entry;
};
TextureArg GR_Texture_Resolve(int64_t handle);
