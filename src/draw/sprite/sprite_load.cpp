// Sprites loaded from image files and web addresses while the game runs.
//
// A load is cut into frames completely before it touches the sprite, so a file
// that is missing, damaged or cut short leaves the table and the sprite as they
// were.
#include <strings.h>

#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "draw/sprite/skeleton.h"
#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_assets.h"
#include "render/image/bitmap.h"
#include "render/texture/texture.h"
#include "services/http_request.h"

namespace {

constexpr uint32_t kRequestPrecise = 1;
constexpr uint32_t kRequestTransparent = 2;
constexpr uint32_t kRequestSmooth = 4;
constexpr uint32_t kRequestPreload = 8;

// Frames cut from one picture, not yet given to a sprite.
class CutFrames {
public:
    CutFrames() = default;
    ~CutFrames() {
        for (int32_t i = 0; i < count; ++i) delete frames[i];
        MEM_FREE(frames);
    }
    CutFrames(const CutFrames&) = delete;
    CutFrames& operator=(const CutFrames&) = delete;

    // Hands the frames over (the caller owns them from now on).
    CBitmap32** Release() {
        CBitmap32** taken = frames;
        frames = nullptr;
        count = 0;
        return taken;
    }

    CBitmap32** frames = nullptr;  // MemoryManager block of `count` frames
    int32_t count = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The picture cut into `requested` frames side by side: with keep-alpha the pixels
// as they are, otherwise opaque, keyed when transparent and smoothed when smooth.
bool CutStrip(const IBitmapLoader& loader, int32_t requested, bool transparent, bool smooth, bool keepAlpha,
              CutFrames* out) {
    IBitmap* picture = loader.GetImage(0);
    if (picture == nullptr) {
        LogConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        return false;
    }
    const int32_t frames = requested < 1 ? 1 : requested;
    const int32_t frameWidth = picture->GetWidth() / frames;
    const int32_t height = picture->GetHeight();
    if (frameWidth < 1 || height < 1) {
        // More frames than columns: there is nothing to cut.
        delete picture;
        return false;
    }
    CBitmap32* strip = CBitmap32::FromBitmapFlag(picture, transparent && !keepAlpha, smooth && !keepAlpha, keepAlpha);
    delete picture;
    bool cut = strip != nullptr && strip->IsValid();
    if (cut) {
        out->frames = static_cast<CBitmap32**>(MEM_ALLOC_CLEAR(static_cast<size_t>(frames) * sizeof(CBitmap32*)));
        out->count = frames;
        out->width = frameWidth;
        out->height = height;
        for (int32_t i = 0; i < frames && cut; ++i) {
            out->frames[i] = CBitmap32::FromStripFrame(*strip, i * frameWidth, 0, frameWidth, height);
            cut = out->frames[i]->IsValid();
        }
    }
    delete strip;
    return cut;
}

bool CutData(const uint8_t* data, size_t size, PngCheck png, int32_t frames, bool transparent, bool smooth,
             bool keepAlpha, CutFrames* out) {
    // Frames that no texture could hold are refused before the image is decoded.
    int32_t width = 0;
    int32_t height = 0;
    const int32_t maximum = TextureM_MaxSize();
    if (ImageFile_HeaderSize(data, size, png, &width, &height) &&
        (width / (frames < 1 ? 1 : frames) > maximum || height > maximum)) {
        LogConsole->Output("Sprite image of %d x %d: a frame exceeds the maximum texture size of %d\n", width, height,
                           maximum);
        return false;
    }
    BitmapLoader* loader = ImageFile_Decode(data, size, png);
    if (loader == nullptr) return false;
    const bool cut = CutStrip(*loader, frames, transparent, smooth, keepAlpha, out);
    delete loader;
    return cut;
}

// Vector sprite files (".zqs", any letter case) have a reader of their own.
bool IsVectorFile(const char* name) {
    const size_t length = std::strlen(name);
    return length >= 4 && strcasecmp(name + length - 4, ".zqs") == 0;
}

// A ".json" file (longer than its extension, any letter case) is tried as a
// skeleton first: when it loads, the sprite becomes a skeleton sprite.
bool IsSkeletonFile(const char* name) {
    const size_t length = std::strlen(name);
    return length > 5 && strcasecmp(name + length - 5, ".json") == 0;
}

bool LoadSkeletonFile(CSprite* sprite, const char* name) {
    if (sprite == nullptr || !IsSkeletonFile(name)) return false;
    auto* data = new CSkeletonSprite(name);
    if (!data->IsLoaded()) {
        delete data;
        return false;
    }
    sprite->Clear();
    sprite->skeleton = data;
    sprite->kind = SPRITE_KIND_SKELETON;
    sprite->frameCount = SPRITE_SKELETON_FRAMES;
    return true;
}

// Finds, reads and cuts an image file; false when it is found nowhere or does not load.
bool CutFile(const char* name, int32_t frames, bool transparent, bool smooth, bool keepAlpha, CutFrames* out) {
    if (name == nullptr || IsVectorFile(name)) return false;
    int32_t size = 0;
    uint8_t* data = ImageFile_Read(name, &size);
    if (data == nullptr) return false;
    const bool cut =
        CutData(data, static_cast<size_t>(size), PngCheck::Fallback, frames, transparent, smooth, keepAlpha, out);
    MEM_FREE(data);
    return cut;
}

// The cut frames become the sprite's (name and index stay). A sprite loaded from an
// image always preloads, whatever the caller asked for.
void Install(CSprite* sprite, CutFrames* cut, bool precise, bool transparent, bool smooth, int32_t xOrigin,
             int32_t yOrigin) {
    const int32_t count = cut->count;
    Sprite_TakeFrames(sprite, cut->Release(), count, cut->width, cut->height, precise, transparent, smooth, true,
                      xOrigin, yOrigin);
}

// Starts the download of a URL into the sprite at the index.
void StartRequest(const char* url, int32_t index, int32_t frames, bool precise, bool transparent, bool smooth,
                  bool preload, int32_t xOrigin, int32_t yOrigin) {
    auto* request = static_cast<SpriteAddRequest*>(MEM_ALLOC(sizeof(SpriteAddRequest)));
    *request = SpriteAddRequest{index, frames, xOrigin, yOrigin,
                                (precise ? kRequestPrecise : 0) | (transparent ? kRequestTransparent : 0) |
                                    (smooth ? kRequestSmooth : 0) | (preload ? kRequestPreload : 0)};
    HTTP_Get(url, 0, Sprite_AddAsyncCallback, Sprite_AsyncContextFree, request);
}

}  // namespace

bool Sprite_LoadFromData(CSprite* sprite, const uint8_t* data, size_t size, PngCheck png, int32_t frames, bool precise,
                         bool transparent, bool smooth, [[maybe_unused]] bool preload, int32_t xOrigin, int32_t yOrigin,
                         bool keepAlpha) {
    if (sprite == nullptr) return false;
    CutFrames cut;
    if (!CutData(data, size, png, frames, transparent, smooth, keepAlpha, &cut)) return false;
    Install(sprite, &cut, precise, transparent, smooth, xOrigin, yOrigin);
    return true;
}

int32_t Sprite_Add(const char* fileName, int32_t frames, bool precise, bool transparent, bool smooth, bool preload,
                   int32_t xOrigin, int32_t yOrigin) {
    if (fileName == nullptr) return -1;
    if (ImageFile_IsWebAddress(fileName)) {
        const int32_t index = Sprite_AddEmpty();
        StartRequest(fileName, index, frames, precise, transparent, smooth, preload, xOrigin, yOrigin);
        return index;
    }
    if (IsVectorFile(fileName)) {
        // A vector sprite file: a damaged one loads nothing and leaves no slot behind.
        const int32_t index = Sprite_AddEmpty();
        if (Sprite_Data(index)->LoadVectorFile(fileName, xOrigin, yOrigin)) return index;
        Sprite_RemoveLast();
        return -1;
    }
    if (IsSkeletonFile(fileName)) {
        const int32_t index = Sprite_AddEmpty();
        if (LoadSkeletonFile(Sprite_Data(index), fileName)) return index;
        Sprite_RemoveLast();
    }
    CutFrames cut;
    if (!CutFile(fileName, frames, transparent, smooth, !transparent, &cut)) return -1;
    const int32_t index = Sprite_AddEmpty();
    Install(Sprite_Data(index), &cut, precise, transparent, smooth, xOrigin, yOrigin);
    return index;
}

bool Sprite_Replace(int32_t index, const char* fileName, int32_t frames, bool precise, bool transparent, bool smooth,
                    bool preload, int32_t xOrigin, int32_t yOrigin) {
    if (index < 0 || index >= Sprite_Number() || fileName == nullptr) return false;
    if (ImageFile_IsWebAddress(fileName)) {
        Sprite_Refill(index);
        StartRequest(fileName, index, frames, precise, transparent, smooth, preload, xOrigin, yOrigin);
        return false;
    }
    if (IsSkeletonFile(fileName) && LoadSkeletonFile(Sprite_Refill(index), fileName)) return true;
    CutFrames cut;
    if (!CutFile(fileName, frames, transparent, smooth, !transparent, &cut)) return false;
    Install(Sprite_Refill(index), &cut, precise, transparent, smooth, xOrigin, yOrigin);
    return true;
}

int32_t Sprite_AddAlpha(const char* fileName, int32_t frames, bool precise, [[maybe_unused]] bool preload,
                        int32_t xOrigin, int32_t yOrigin) {
    CutFrames cut;
    if (!CutFile(fileName, frames, true, false, true, &cut)) return -1;
    const int32_t index = Sprite_AddEmpty();
    Install(Sprite_Data(index), &cut, precise, true, false, xOrigin, yOrigin);
    return index;
}

bool Sprite_ReplaceAlpha(int32_t index, const char* fileName, int32_t frames, bool precise,
                         [[maybe_unused]] bool preload, int32_t xOrigin, int32_t yOrigin) {
    if (index < 0 || index >= Sprite_Number()) return false;
    CutFrames cut;
    if (!CutFile(fileName, frames, true, false, true, &cut)) return false;
    Install(Sprite_Refill(index), &cut, precise, true, false, xOrigin, yOrigin);
    return true;
}

int32_t Sprite_AddAsyncCallback(HTTP_REQ_CONTEXT* context, void* payload, int32_t* mapIndex) {
    const auto* request = static_cast<const SpriteAddRequest*>(payload);
    const int32_t index = request != nullptr ? request->index : -1;
    *mapIndex = ImageFile_ResultMap(context, index);
    if (request != nullptr && context->httpStatus == 200 && ImageFile_Arrived(context) && Sprite_Exists(index)) {
        const bool transparent = (request->flags & kRequestTransparent) != 0;
        if (!Sprite_LoadFromData(Sprite_Data(index), context->buffer, static_cast<size_t>(context->received),
                                 PngCheck::Signature, request->frames, (request->flags & kRequestPrecise) != 0,
                                 transparent, (request->flags & kRequestSmooth) != 0,
                                 (request->flags & kRequestPreload) != 0, request->xOrigin, request->yOrigin,
                                 !transparent)) {
            char address[1024];
            ImageFile_LoggableAddress(address, sizeof address, context->url);
            LogConsole->Output("Failed to decode data in Sprite_Add %s\n", address);
        }
    }
    return IMAGE_LOADED_EVENT_SUBTYPE;
}

void Sprite_AsyncContextFree(HTTP_REQ_CONTEXT* context) {
    MEM_FREE(context->payload);
    context->payload = nullptr;
}
