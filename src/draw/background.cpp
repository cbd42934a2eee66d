/*
 * Keeps the table of backgrounds and fills them with images made at run time. A slot is created
 * empty, then given pixels through one of the create methods, which all hand their image to
 * TakeBitmap, or through a copy from another slot. Each background owns its bitmap, and the table
 * owns both the backgrounds and their names. Indices stay stable because deletion leaves a hole
 * instead of moving later slots.
 */
#include "draw/background.h"

#include <cstdio>
#include <cstring>

#include "core/containers.h"
#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "render/bitmap.h"

namespace {

// Two parallel arrays of equal length: the backgrounds and their names.
GrowableArray<CBackground*> g_backgrounds;
// Must be pushed and emptied in step with g_backgrounds, since one index reads both.
GrowableArray<char*> g_names;

// True for an emptied slot too, so callers still have to check the pointer.
bool InRange(int32_t index) { return index >= 0 && index < g_backgrounds.Count(); }

}  // namespace

CBackground::~CBackground() { delete bitmap; }

// Takes ownership of the image and frees the previous one, so the image must not be the bitmap
// already held. A null image, as from a failed creation, leaves the old pixels, size and preload
// flag as they were.
void CBackground::TakeBitmap(CBitmap32* image, bool preloadTexture) {
    if (image == nullptr) return;
    delete bitmap;
    bitmap = image;
    width = image->GetWidth();
    height = image->GetHeight();
    preload = preloadTexture;
}

void CBackground::CreateColour(int32_t w, int32_t h, uint32_t colour, bool preloadTexture) {
    TakeBitmap(CBitmap32::Create(w, h, colour), preloadTexture);
}

void CBackground::CreateGradient(int32_t w, int32_t h, uint32_t colour1, uint32_t colour2, int32_t kind,
                                 bool preloadTexture) {
    TakeBitmap(CBitmap32::CreateGradient(w, h, colour1, colour2, kind), preloadTexture);
}

void CBackground::CreateFromScreen(IBitmap* source, bool removeBack, bool smoothEdges, bool preloadTexture,
                                   bool keepAlpha) {
    if (source == nullptr) return;
    CBitmap32* image = keepAlpha ? CBitmap32::FromBitmap(source, removeBack, smoothEdges)
                                 : CBitmap32::FromBitmapTransparent(source, removeBack, smoothEdges);
    // Leaving before the flags are set keeps the background unchanged when the conversion gives no
    // image.
    if (image == nullptr) return;
    transparent = removeBack;
    smooth = smoothEdges;
    TakeBitmap(image, preloadTexture);
}

void CBackground::SetAlphaFromBackground(const CBackground* other) {
    if (other == nullptr || bitmap == nullptr || other->bitmap == nullptr) return;
    bitmap->SetAlphaFromBitmap(other->bitmap);
}

void CBackground::CopyFrom(const CBackground& other) {
    // Without this check a self-copy would delete the bitmap and then read from it.
    if (&other == this) return;
    width = other.width;
    height = other.height;
    transparent = other.transparent;
    smooth = other.smooth;
    preload = other.preload;
    textureId = -1;  // the copy makes its own texture when drawn
    delete bitmap;
    bitmap = other.bitmap != nullptr ? CBitmap32::CopyConstruct(*other.bitmap) : nullptr;
}

TBitmap* CBackground::GetBitmap() const { return bitmap != nullptr ? bitmap->ToTBitmap() : nullptr; }

int32_t Background_Number() { return g_backgrounds.Count(); }

bool Background_Exists(int32_t index) { return InRange(index) && g_backgrounds[index] != nullptr; }

CBackground* Background_Data(int32_t index) { return InRange(index) ? g_backgrounds[index] : nullptr; }

const char* Background_GetName(int32_t index) {
    if (!Background_Exists(index) || g_names[index] == nullptr) return "<undefined>";
    return g_names[index];
}

int32_t Background_Find(const char* name) {
    if (name == nullptr) return -1;
    // Holes left by deletion have a null background and name and are passed over; the comparison
    // is case-sensitive.
    for (int32_t i = 0; i < g_backgrounds.Count(); ++i) {
        if (g_backgrounds[i] != nullptr && g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0) return i;
    }
    return -1;
}

void Background_AddEmpty() { Background_CreateEmpty(); }

int32_t Background_CreateEmpty() {
    // The count before the push is the new slot's index. Holes are counted too: with slots 0 to 2
    // and slot 1 deleted, the next is 3, named "__newbackground3".
    const int32_t index = g_backgrounds.Count();
    char name[256];
    std::snprintf(name, sizeof name, "__newbackground%d", index);
    g_backgrounds.Push(new CBackground());
    g_names.Push(String_Dup(name));
    return index;
}

bool Background_Delete(int32_t index) {
    if (!Background_Exists(index)) return false;
    delete g_backgrounds[index];
    // The null marks the hole, so a second delete of the same index answers false and the slot is
    // not used again.
    g_backgrounds[index] = nullptr;
    MEM_FREE(g_names[index]);
    g_names[index] = nullptr;
    return true;
}

void Background_Free() {
    for (int32_t i = 0; i < g_backgrounds.Count(); ++i) {
        delete g_backgrounds[i];
        MEM_FREE(g_names[i]);
    }
    // Releasing the arrays comes last, as the loop needs their elements to free what they point
    // to.
    g_backgrounds.Release();
    g_names.Release();
}

int32_t Background_Duplicate(int32_t index) {
    if (!Background_Exists(index)) return -1;
    const int32_t copy = Background_CreateEmpty();
    // Both slots are looked up after the push, which may have moved the array's storage. CopyFrom
    // carries no name, so the copy keeps its generated one.
    g_backgrounds[copy]->CopyFrom(*g_backgrounds[index]);
    return copy;
}

bool Background_Assign(int32_t index, int32_t source) {
    if (!Background_Exists(index) || !Background_Exists(source)) return false;
    // The target keeps its own name. Assigning a background to itself changes nothing and still
    // answers true.
    g_backgrounds[index]->CopyFrom(*g_backgrounds[source]);
    return true;
}

// This and the three functions below ignore their arguments and leave the table untouched.
int32_t Background_Add(const char*, bool, bool, bool) { return -1; }
bool Background_Replace(int32_t, const char*, bool, bool, bool) { return false; }
int32_t Background_AddAlpha(const char*, bool) { return -1; }
bool Background_ReplaceAlpha(int32_t, const char*, bool) { return false; }
