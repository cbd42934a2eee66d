// Surfaces: script-visible render targets, each an id naming a render-target
// texture of the texture list. Setting a surface as target 0 saves the viewport,
// view area, projection flag and targets on a stack (36 levels over the device's 8
// render-target levels), so that resetting the target returns to exactly the
// drawing state before it. A device reset frees every surface, as render targets do
// not survive it.
#pragma once

#include <cstdint>

class TBitmap;

class CSurface {
public:
    int32_t id = -1;
    int32_t textureId = -1;  // an id of the texture list
    int32_t width = 0;
    int32_t height = 0;
};

// The id of the application surface, the surface a frame is drawn into before it
// reaches the back buffer; kNoApplicationSurface while there is none (at start,
// and after every surface is freed).
constexpr int32_t kNoApplicationSurface = static_cast<int32_t>(0xFEEEDEADu);
int32_t Surface_ApplicationId();
// Names the application surface (the screen's set-up makes it, frees it, or resizes it).
void Surface_SetApplicationId(int32_t id);

constexpr int32_t kSurfaceStackDepth = 36;

// A new surface of w x h (the id given, whose record must exist, or the next free
// one for -1); -1 on failure.
int32_t Surface_Create(int32_t width, int32_t height, int32_t id);
CSurface* Surface_Find(int32_t id);
// Every surface's id in the order of the surface table (the remote debugger's
// list): writes up to `capacity` of them and answers how many there are.
int32_t Surface_IdsInto(int32_t* out, int32_t capacity);  // answers the count (all of them)
bool Surface_Exists(int32_t id);
// Frees one surface; the application surface only when forced (false: kept).
bool Surface_Free(int32_t id, bool force);
// Frees a surface's texture (resetting the target first when it is one), keeping its record.
void Surface_Release(int32_t id);
// The same id with a new texture of w x h; false when it cannot be made.
bool Surface_Resize(int32_t id, int32_t width, int32_t height);
// Frees every surface (device reset, shut-down).
void Surface_FreeAll();
// -1 when unknown; the application surface reports its logical size.
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
int32_t Surface_GetTexture(int32_t id);
// The logical size the application surface reports (the frame drawing keeps it).
void Surface_SetApplicationSize(int32_t width, int32_t height);

// Draws into the surface: target 0 pushes a level and takes the surface's whole
// area as viewport and view; targets 1..3 only bind it. False (and for a full device
// stack the runtime error "surface stack is full - ...") when it cannot.
bool Surface_SetTarget(int32_t index, int32_t id);
// Returns to the state before the last target-0 set; false when there was none.
bool Surface_ResetTarget();
// The surface ids bound as targets 0..3 (-1: the back buffer).
int32_t Surface_CurrentTarget(int32_t index);
int32_t Surface_StackDepth();

// Drawing a surface's texture; angles in degrees, colours BGR.
void Surface_Draw(int32_t id, float x, float y);
void Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                     float alpha);
void Surface_DrawStretched(int32_t id, float x, float y, float w, float h, uint32_t colour, float alpha);
// A missing surface reports "Trying to use non-existing surface." (not fatal).
void Surface_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                      uint32_t colour, float alpha);
void Surface_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, uint32_t colour, float alpha,
                       bool htiled, bool vtiled, float left, float top, float width, float height);

// The screen drawing's GUI projection, which a reset re-applies instead of the saved
// view while it is on (the drawing module installs it; off until then).
struct SurfaceScreenHooks {
    bool (*guiProjectionActive)() = nullptr;
    void (*setDefaultProjection)() = nullptr;
};
void Surface_SetScreenHooks(const SurfaceScreenHooks& hooks);
const SurfaceScreenHooks& Surface_ScreenHooks();
