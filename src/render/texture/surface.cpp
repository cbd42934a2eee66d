/*
 * Keeps a table of surfaces by id, each record naming a texture of the texture list, and the stack
 * of drawing states that lets targets nest. Creating fills a slot, resizing gives the same record
 * a new texture, and freeing leaves a null slot behind. Setting target 0 saves the view state and
 * the bound ids, pushes a device level, then binds the texture; a reset undoes this in reverse, so
 * the saved stack and the device's levels must move together. The application surface also has a
 * logical size, kept apart from its record. The draw functions turn an id into its texture and
 * pass the work on.
 */
#include "render/texture/surface.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/containers.h"
#include "core/soft_memory.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/texture.h"
#include "render/texture/texture_draw.h"
#include "render/texture/texture_list.h"

namespace {

// The products below are taken in double and then narrowed to float: 90 degrees gives about
// 1.5707963.
constexpr double kDegreesToRadians = 0.01745329238474369;
constexpr int32_t kTargets = 4;
// 64 shifted left by 20 bits is 67,108,864 bytes.
constexpr size_t kSurfaceHeadroom = size_t{64} << 20;

// One target-0 set: what a reset brings back.
struct SurfaceLevel {
    int32_t viewport[4];
    int32_t viewArea[4];  // truncated to whole numbers
    float angle;
    int32_t projectionFlag;
    // The ids bound before the set, for all four indexes, so a reset also brings back what targets
    // 1 to 3 were.
    int32_t targets[kTargets];
    bool customProjection;
};

struct SurfaceState {
    // The records by id: ids are handed out in turn from 0, so a look-up and a new
    // id cost the same at any count (tens of thousands of surfaces); null where a
    // surface was freed. Ids are not reused until every surface is freed.
    GrowableArray<CSurface*> records;
    int32_t nextId = 0;
    int32_t applicationId = kNoApplicationSurface;
    int32_t applicationWidth = -1;  // the application surface's logical size
    int32_t applicationHeight = -1;
    SurfaceLevel stack[kSurfaceStackDepth] = {};
    // The next free index of `stack`: the latest saved level is stack[depth - 1], and 0 means
    // nothing is saved.
    int32_t depth = 0;
    int32_t targets[kTargets] = {-1, -1, -1, -1};
    SurfaceScreenHooks hooks;
};

SurfaceState g_surfaces;

// Forgets the record of an id and deletes it.
void DeleteRecord(int32_t id) {
    CSurface* surface = Surface_Find(id);
    if (surface == nullptr) return;
    g_surfaces.records[id] = nullptr;
    delete surface;
}

// Changes the logical size only when `id` is the application surface, so create and resize can
// call it for whatever surface they handle.
void SetApplicationSize(int32_t id, int32_t width, int32_t height) {
    if (id != g_surfaces.applicationId) return;
    g_surfaces.applicationWidth = width;
    g_surfaces.applicationHeight = height;
}

int32_t TextureOf(int32_t id) {
    CSurface* surface = Surface_Find(id);
    return surface != nullptr ? surface->textureId : -1;
}

}  // namespace

namespace {

// A negative id appends a record; any other id must have one already, which gets the new texture.
// A failure deletes the record in both cases, so an id whose resize fails stops existing.
int32_t CreateSurface(int32_t width, int32_t height, int32_t id) {
    CSurface* surface = nullptr;
    if (id < 0) {
        id = g_surfaces.records.Count();
        // The unique_ptr holds the record until the table has it: if Push throws, the record is
        // freed and no slot points at it.
        std::unique_ptr<CSurface> record(new CSurface());
        record->id = id;
        g_surfaces.records.Push(record.get());
        g_surfaces.nextId = id + 1;
        surface = record.release();
    } else {
        surface = Surface_Find(id);
        if (surface == nullptr) return -1;
    }
    int32_t texture = -1;
    if (width > 0 && height > 0) {
        // Caught here and not in Surface_Create, because the record is already in the table and
        // has to be taken out again. A zero or negative size skips the attempt and fails the same
        // way, but without the log line.
        try {
            texture = GR_Texture_Create(width, height, true);
        } catch (const std::bad_alloc&) {
            texture = -1;  // the record goes below
        }
    }
    // An id alone is not enough: the list must also hold a texture for it. An id without one is
    // given back after the record is gone.
    if (texture < 0 || GR_Texture_Get(texture) == nullptr) {
        SetApplicationSize(id, 1, 1);
        DeleteRecord(id);
        if (texture >= 0) GR_Texture_Free(texture);
        if (width > 0 && height > 0) LogConsole->Output("Could not create a surface of %d x %d\n", width, height);
        return -1;
    }
    surface->textureId = texture;
    surface->width = width;
    surface->height = height;
    SetApplicationSize(id, width, height);
    return id;
}

}  // namespace

int32_t Surface_Create(int32_t width, int32_t height, int32_t id) {
    // A surface's record, its texture and the device's objects may each be
    // refused for want of memory: the surface is then not made (-1, with a line)
    // and the game goes on, as for a size the device refuses.
    // 64 MiB of address space stay free after any surface: the driver's next
    // frames need some (under a limit on the address space it crashed when a
    // flood of surfaces had taken the last of it).
    const SoftMemoryFailures soft(kSurfaceHeadroom);
    // An id that is passed in loses its record here just as it would in CreateSurface. When the
    // call comes from Surface_Resize the old texture is already freed, so the record would have
    // nothing to draw.
    if (!soft.HeadroomHeld()) {
        LogConsole->Output("Could not create a surface of %d x %d\n", width, height);
        if (id >= 0 && Surface_Find(id) != nullptr) {
            SetApplicationSize(id, 1, 1);
            DeleteRecord(id);
        }
        return -1;
    }
    try {
        return CreateSurface(width, height, id);
    } catch (const std::bad_alloc&) {
        LogConsole->Output("Could not create a surface of %d x %d\n", width, height);
        return -1;
    }
}

CSurface* Surface_Find(int32_t id) {
    // The range test also turns away kNoApplicationSurface, which is negative as an int32_t.
    // Inside the range the answer may still be null, for a freed slot.
    return id >= 0 && id < g_surfaces.records.Count() ? g_surfaces.records[id] : nullptr;
}

bool Surface_Exists(int32_t id) { return Surface_Find(id) != nullptr; }

void Surface_Release(int32_t id) {
    CSurface* surface = Surface_Find(id);
    if (surface == nullptr) return;
    for (int32_t target : g_surfaces.targets) {
        if (target == id) {
            Surface_ResetTarget();
            // The loop must end here, because the reset writes the saved ids over the very array
            // being walked.
            break;
        }
    }
    GR_Texture_Free(surface->textureId);
    // The record outlives its texture, so the old id is dropped to keep it from naming a texture
    // that is gone.
    surface->textureId = -1;
}

bool Surface_Free(int32_t id, bool force) {
    if (id == g_surfaces.applicationId && !force) return false;
    if (Surface_Find(id) == nullptr) return false;
    // Batched vertices may still use this surface's texture, so they are drawn before it is freed.
    Graphics_Flush();
    Surface_Release(id);
    DeleteRecord(id);
    return true;
}

bool Surface_Resize(int32_t id, int32_t width, int32_t height) {
    Graphics_Flush();
    Surface_Release(id);
    // The look-up comes after the release, which keeps the record; null therefore means the id was
    // unknown from the start.
    CSurface* surface = Surface_Find(id);
    if (surface == nullptr) return false;
    surface->textureId = -1;
    surface->width = 0;
    surface->height = 0;
    // The application surface reports 1 x 1 until Surface_Create succeeds and sets the new size,
    // and keeps it if that fails.
    SetApplicationSize(id, 1, 1);
    return Surface_Create(width, height, id) >= 0;
}

int32_t Surface_IdsInto(int32_t* out, int32_t capacity) {
    int32_t n = 0;
    for (CSurface* surface : g_surfaces.records) {
        if (surface == nullptr) continue;
        // Counting goes on past `capacity`, so a capacity of 0 asks for the number alone and
        // leaves `out` untouched. With ids 0, 1 and 2 made and 1 freed, the list is 0, 2 and the
        // answer 2.
        if (n < capacity) out[n] = surface->id;
        ++n;
    }
    return n;
}

void Surface_FreeAll() {
    // The targets and the stack go with the surfaces: the back buffer is the target again.
    if (g_surfaces.depth > 0 && Graphics_Device() != nullptr) TextureM_PopAllRenderTargets();
    // The saved levels are dropped, not restored: they may name surfaces that are deleted just
    // below.
    g_surfaces.depth = 0;
    for (int32_t& target : g_surfaces.targets) target = -1;
    for (int32_t id = g_surfaces.records.Count() - 1; id >= 0; --id) {
        CSurface* surface = g_surfaces.records[id];
        if (surface == nullptr) continue;
        GR_Texture_Free(surface->textureId);
        delete surface;
    }
    // New ids come from the table's count, so emptying it makes them start from 0 again. The
    // screen hooks are not touched and stay installed.
    g_surfaces.records.Release();
    g_surfaces.nextId = 0;
    g_surfaces.applicationId = kNoApplicationSurface;
    g_surfaces.applicationWidth = -1;
    g_surfaces.applicationHeight = -1;
}

int32_t Surface_ApplicationId() { return g_surfaces.applicationId; }

void Surface_SetApplicationId(int32_t id) { g_surfaces.applicationId = id; }

int32_t Surface_GetWidth(int32_t id) {
    // The logical size is answered before any look-up, so it can differ from the record's width
    // and does not depend on a record being there.
    if (id == g_surfaces.applicationId) return g_surfaces.applicationWidth;
    CSurface* surface = Surface_Find(id);
    return surface != nullptr ? surface->width : -1;
}

int32_t Surface_GetHeight(int32_t id) {
    if (id == g_surfaces.applicationId) return g_surfaces.applicationHeight;
    CSurface* surface = Surface_Find(id);
    return surface != nullptr ? surface->height : -1;
}

int32_t Surface_GetTexture(int32_t id) { return TextureOf(id); }

// Sets only the reported size; the surface's texture and record keep theirs.
void Surface_SetApplicationSize(int32_t width, int32_t height) {
    g_surfaces.applicationWidth = width;
    g_surfaces.applicationHeight = height;
}

bool Surface_SetTarget(int32_t index, int32_t id) {
    if (index < 0 || index > 3 || Graphics_Device() == nullptr) return false;
    // What is batched belongs to the target bound until now, so it must be drawn before the
    // switch.
    Graphics_Flush();
    CSurface* surface = Surface_Find(id);
    CTextureM* texture = surface != nullptr ? GR_Texture_Get(surface->textureId) : nullptr;
    // The depth test keeps the index into `stack` below 36. It comes before the split by index, so
    // a full stack refuses targets 1 to 3 as well.
    if (texture == nullptr || g_surfaces.depth >= kSurfaceStackDepth) return false;
    // Targets 1 to 3 save nothing of their own. They are undone by the next target-0 reset, which
    // restores all four ids from the saved level.
    if (index > 0) {
        if (!TextureM_SetRenderTarget(index, texture)) return false;
        g_surfaces.targets[index] = id;
        return true;
    }
    SurfaceLevel& level = g_surfaces.stack[g_surfaces.depth];
    const DrawGlobals& g = Graphics_Globals;
    // Four values of the view rectangle and, last, its angle. Only the rectangle is cut to whole
    // numbers: 10.75 is saved as 10, while the angle stays a float.
    float area[5];
    Graphics_GetViewArea(area);
    level = SurfaceLevel{{g.viewportX, g.viewportY, g.viewportWidth, g.viewportHeight},
                         {static_cast<int32_t>(area[0]), static_cast<int32_t>(area[1]), static_cast<int32_t>(area[2]),
                          static_cast<int32_t>(area[3])},
                         area[4],
                         Graphics_GetProjectionFlag(),
                         {},
                         Graphics_CustomProjection()};
    // Copied before targets[0] changes. From {-1, -1, -1, -1}, setting 5 and then 7 saves -1 in
    // level 0 and 5 in level 1, so the first reset returns to surface 5.
    std::memcpy(level.targets, g_surfaces.targets, sizeof level.targets);
    ++g_surfaces.depth;
    // The device's own stack can fill up before the 36 levels here do. The depth is then taken
    // back, so that both stacks stay in step.
    if (!TextureM_PushRenderTargets()) {
        --g_surfaces.depth;
        ReportRuntimeError(
            "surface stack is full - ensure surface_reset_target() is called for each "
            "surface_set_target().",
            false);
        return false;
    }
    if (!TextureM_SetRenderTarget(0, texture)) {
        TextureM_PopRenderTargets();  // the device refused it: nothing stays pushed
        --g_surfaces.depth;
        return false;
    }
    // Reached only once the device has accepted the target, so a failed set leaves viewport, view
    // and bound ids as they were.
    Graphics_SetViewport(0, 0, surface->width, surface->height);
    Graphics_SetViewArea(0, 0, static_cast<float>(surface->width), static_cast<float>(surface->height), 0);
    g_surfaces.targets[0] = id;
    Graphics_MarkMatricesDirty();
    return true;
}

bool Surface_ResetTarget() {
    if (Graphics_Device() == nullptr) return false;
    Graphics_Flush();
    // The device level is popped first; if there is none, the function returns before any saved
    // state is touched.
    if (!TextureM_PopRenderTargets()) return false;
    // A device level was popped with no saved level to match, so only target 0 is marked as the
    // back buffer and the view is left alone.
    if (g_surfaces.depth == 0) {
        g_surfaces.targets[0] = -1;
        return false;
    }
    const SurfaceLevel& level = g_surfaces.stack[--g_surfaces.depth];
    std::memcpy(g_surfaces.targets, level.targets, sizeof level.targets);
    Graphics_SetProjectionFlag(level.projectionFlag);
    const SurfaceScreenHooks& hooks = g_surfaces.hooks;
    // Both hooks must be installed for the GUI projection to take over; if either is missing, the
    // saved viewport and view area are used.
    if (hooks.guiProjectionActive != nullptr && hooks.guiProjectionActive() && hooks.setDefaultProjection != nullptr) {
        hooks.setDefaultProjection();
    } else {
        Graphics_SetViewport(level.viewport[0], level.viewport[1], level.viewport[2], level.viewport[3]);
        Graphics_SetViewArea(static_cast<float>(level.viewArea[0]), static_cast<float>(level.viewArea[1]),
                             static_cast<float>(level.viewArea[2]), static_cast<float>(level.viewArea[3]), level.angle);
    }
    // Set after both branches, so the saved flag is what remains whichever of them set up the
    // view.
    Graphics_SetCustomProjection(level.customProjection);
    Graphics_MarkMatricesDirty();
    return true;
}

int32_t Surface_CurrentTarget(int32_t index) { return index >= 0 && index < kTargets ? g_surfaces.targets[index] : -1; }

int32_t Surface_StackDepth() { return g_surfaces.depth; }

// An unknown id goes on as texture -1 without a report from here; of the draw functions below,
// only Surface_DrawPart raises an error for it.
void Surface_Draw(int32_t id, float x, float y) { GR_Texture_Draw(TextureOf(id), x, y); }

void Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                     float alpha) {
    GR_Texture_DrawExt(TextureOf(id), 0, 0, x, y, xscale, yscale, static_cast<float>(angle * kDegreesToRadians), colour,
                       alpha);
}

void Surface_DrawStretched(int32_t id, float x, float y, float w, float h, uint32_t colour, float alpha) {
    CSurface* surface = Surface_Find(id);
    // A record can have size 0 while it has no texture, so the size is tested before it is used as
    // a divisor.
    if (surface == nullptr || w <= 0 || h <= 0 || surface->width <= 0 || surface->height <= 0) return;
    // The scale is wanted size over real size: a surface 320 wide drawn with w = 640 gets an x
    // scale of 2.
    GR_Texture_DrawExt(surface->textureId, 0, 0, x, y, w / static_cast<float>(surface->width),
                       h / static_cast<float>(surface->height), 0, colour, alpha);
}

void Surface_DrawPart(int32_t id, float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                      uint32_t colour, float alpha) {
    if (Surface_Find(id) == nullptr) {
        ReportRuntimeError("Trying to use non-existing surface.", false);
        return;
    }
    GR_Texture_DrawPart(TextureOf(id), left, top, w, h, x, y, xscale, yscale, 0, colour, alpha);
}

void Surface_DrawGeneral(int32_t id, float left, float top, float w, float h, float x, float y, float xscale,
                         float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
    GR_Texture_DrawGeneral(TextureOf(id), left, top, w, h, x, y, xscale, yscale,
                           static_cast<float>(angle * kDegreesToRadians), c1, c2, c3, c4, alpha);
}

void Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, uint32_t colour, float alpha,
                       bool htiled, bool vtiled, float left, float top, float width, float height) {
    GR_Texture_DrawTiled(TextureOf(id), 0, 0, x, y, xscale, yscale, htiled, vtiled, left, top, width, height, colour,
                         alpha);
}

// The hooks are copied by value, so the caller's struct need not outlive the call, and passing a
// default one turns them off.
void Surface_SetScreenHooks(const SurfaceScreenHooks& hooks) { g_surfaces.hooks = hooks; }
const SurfaceScreenHooks& Surface_ScreenHooks() { return g_surfaces.hooks; }
