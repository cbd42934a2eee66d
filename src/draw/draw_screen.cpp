/*
 * Keeps the screen-level drawing state in g_screen and turns it into surfaces, matrices and device
 * calls. Draw_UpkeepApplicationSurface settles whether the application surface exists and at which
 * size; the enable, size and resize calls only record what it acts on. Draw_BlitApplicationSurface
 * copies a surface into the current target, with bars if asked. For the GUI layer,
 * Draw_SetDefaultProjection sets viewport and projection, then calls Draw_ApplyGUITransform, which
 * gets its numbers from Draw_BuildGUIMatrices and saves the inverse for Draw_GetGUIInverse.
 */
#include "draw/draw_screen.h"

#include <cmath>
#include <cstring>

#include "render/device/graphics_device.h"
#include "render/device/render_state_cache.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/surface.h"
#include "render/window/graphics_window.h"
#include "render/window/window_views.h"

namespace {

// Render-state codes of the state cache that the application-surface copy turns off.
constexpr int32_t kCopyStatesOff[] = {
    8 /* cull */,       1 /* z */, 21 /* lighting */, 13 /* fog */, 12 /* alpha blend */,
    5 /* alpha test */, 25 /* stencil */};

// Holds three sizes: the current logical one, a remembered one that upkeep restores while the
// surface is not in use, and a pending one that waits for the next upkeep with the surface
// enabled. Upkeep treats a current or remembered size of 0 or below as not given.
struct ApplicationSurface {
    bool enabled = true;
    bool inUse = false;  // in the frame before
    bool drawn = true;
    int32_t width = -1;  // logical size
    int32_t height = -1;
    int32_t rememberedWidth = -1;
    int32_t rememberedHeight = -1;
    bool resizePending = false;
    int32_t pendingWidth = -1;
    int32_t pendingHeight = -1;
};

struct ScreenState {
    ApplicationSurface app;
    DrawGuiSettings gui;
    // Identity until the first Draw_ApplyGUITransform; Draw_ResetScreenState leaves it as it is.
    float guiInverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool drawingGui = false;
    bool windowPass = false;  // Pre-Draw or Post-Draw
    int32_t currentView = 0;  // view_current as the frame last set it
};

ScreenState g_screen;

}  // namespace

void Draw_UpkeepApplicationSurface(int32_t w, int32_t h) {
    ApplicationSurface& app = g_screen.app;
    // While switched off, the logical size follows the window, and a pending resize is kept for
    // the first upkeep that finds the surface enabled again.
    if (!app.enabled) {
        app.width = w;
        app.height = h;
        if (Surface_Exists(Surface_ApplicationId())) Surface_Free(Surface_ApplicationId(), true);
        Surface_SetApplicationId(kNoApplicationSurface);
        app.inUse = false;
        return;
    }
    // Undoes the window size written while off: a 640x360 surface switched off in a 1280x720
    // window reports 1280x720 meanwhile and returns to 640x360 here.
    if (!app.inUse && app.rememberedWidth > 0 && app.rememberedHeight > 0) {
        app.width = app.rememberedWidth;
        app.height = app.rememberedHeight;
    }
    if (app.width <= 0 || app.height <= 0) {  // no size given yet: the window's
        app.width = w;
        app.height = h;
    }
    if (Surface_ApplicationId() < 0 || !Surface_Exists(Surface_ApplicationId())) {
        const int32_t id = Surface_Create(app.width, app.height, -1);
        Surface_SetApplicationId(id >= 0 ? id : kNoApplicationSurface);
        if (id >= 0) Surface_SetApplicationSize(app.width, app.height);
    }
    if (app.resizePending) {
        // Cleared before the attempt, so a refused resize is dropped with the old size kept, not
        // tried again every frame.
        app.resizePending = false;
        if (Surface_Exists(Surface_ApplicationId()) &&
            Surface_Resize(Surface_ApplicationId(), app.pendingWidth, app.pendingHeight)) {
            app.width = app.pendingWidth;
            app.height = app.pendingHeight;
            Surface_SetApplicationSize(app.width, app.height);
        }
    }
    // A surface that cannot be made leaves the frame drawn straight into the back buffer.
    app.inUse = Surface_Exists(Surface_ApplicationId());
}

void Draw_ApplicationSurfaceSize(int32_t* width, int32_t* height) {
    *width = g_screen.app.width;
    *height = g_screen.app.height;
}

// ---- the application surface ----

void Draw_EnableApplicationSurface(bool on) {
    ApplicationSurface& app = g_screen.app;
    // Saved only on the change from on to off; a repeated switch-off would otherwise remember the
    // window size that upkeep has put in.
    if (!on && app.enabled && app.width > 0 && app.height > 0) {
        app.rememberedWidth = app.width;
        app.rememberedHeight = app.height;
    }
    app.enabled = on;
}

bool Draw_ApplicationSurfaceEnabled() { return g_screen.app.enabled; }
bool Draw_ApplicationSurfaceInUse() { return g_screen.app.inUse; }
void Draw_SetApplicationSurfaceDrawn(bool on) { g_screen.app.drawn = on; }
bool Draw_ApplicationSurfaceDrawn() { return g_screen.app.drawn; }

// Sets the remembered size too, or upkeep would put the older one back while the surface is not in
// use.
void Draw_SetApplicationSurfaceSize(int32_t width, int32_t height) {
    g_screen.app.rememberedWidth = width;
    g_screen.app.rememberedHeight = height;
    g_screen.app.width = width;
    g_screen.app.height = height;
}

// The latest request before the next upkeep wins; until then the logical size stays as it was.
void Draw_RequestApplicationSurfaceResize(int32_t width, int32_t height) {
    g_screen.app.resizePending = true;
    g_screen.app.pendingWidth = width;
    g_screen.app.pendingHeight = height;
}

void Draw_BlitApplicationSurface(int32_t surface, float x, float y, float width, float height, bool keepAspect,
                                 bool restoreStates) {
    // Sends out what is already queued before any state changes, so earlier primitives are not
    // drawn with the copy's states.
    Graphics_Flush();
    if (Surface_GetTexture(Surface_ApplicationId()) < 0) return;
    const auto sw = static_cast<float>(Surface_GetWidth(surface));
    const auto sh = static_cast<float>(Surface_GetHeight(surface));
    if (restoreStates) {
        for (int32_t code : kCopyStatesOff) Graphics_MapStateCode(code, 0);
    }
    float dx = x, dy = y, dw = width, dh = height;
    // The side that would overflow decides the fit. A 320x240 source in 1920x1080 would need a
    // height of 1440, so the width shrinks to 1440 and x moves in by 240; in 600x800 the height
    // becomes 450 and y moves down by 175. Equal aspects fill the whole area.
    if (keepAspect && sw > 0.0f && sh > 0.0f) {
        const float r = sw / sh;
        if (width / r < height) {
            dh = (sh / sw) * width;
            dy = y + (height - dh) * 0.5f;
        } else if (width / r > height) {
            dw = height * r;
            dx = x + (width - dw) * 0.5f;
        }
    }
    Surface_DrawStretched(surface, dx, dy, dw, dh, 0xFFFFFFu, 1.0f);
    // The copy must leave the queue while the states are still off, hence the flush before
    // ApplyAll.
    Graphics_Flush();
    if (restoreStates) RenderStateCache::ApplyAll();
}

// ---- the GUI layer ----

DrawGuiSettings& Draw_GuiSettings() { return g_screen.gui; }

// Resets the records only: the application surface and its id are not touched here.
void Draw_ResetScreenState() {
    g_screen.gui = DrawGuiSettings{};
    g_screen.app = ApplicationSurface{};
    g_screen.drawingGui = false;
    g_screen.windowPass = false;
    g_screen.currentView = 0;
}

void Draw_SetWindowPass(bool on) { g_screen.windowPass = on; }

void Draw_TiledRegion(float* width, float* height) {
    int32_t w = 0, h = 0;
    if (g_screen.windowPass) {
        const int32_t target = Surface_CurrentTarget(0);
        // With no target, or one that no longer exists, the back buffer gives the size.
        if (target != -1 && Surface_Exists(target)) {
            w = Surface_GetWidth(target);
            h = Surface_GetHeight(target);
        } else {
            Graphics_GetBackBufferSize(&w, &h);
        }
    } else if (WindowRoomShape shape; Window_CurrentRoom(&shape)) {
        w = shape.width;
        h = shape.height;
    }
    *width = static_cast<float>(w);
    *height = static_cast<float>(h);
}

int32_t Draw_CurrentView() { return g_screen.currentView; }
void Draw_SetCurrentView(int32_t view) { g_screen.currentView = view; }

void Draw_BuildGUIMatrices(float world[16], float inverse[16], float* xScale, float* yScale, float* xOffset,
                           float* yOffset) {
    int32_t w = 0, h = 0;
    Graphics_GetBackBufferSize(&w, &h);
    const DrawGuiSettings& gui = g_screen.gui;
    // 0 counts as set, but it cannot be divided by, so that axis gets a scale of 1 below.
    const bool widthSet = gui.width >= 0, heightSet = gui.height >= 0;
    const auto gw = static_cast<float>(widthSet ? gui.width : w);
    const auto gh = static_cast<float>(heightSet ? gui.height : h);
    int32_t l = 0, t = 0, r = 0, b = 0;
    Graphics_GetAppSurfaceRect(&l, &t, &r, &b);
    float xs = 1.0f, ys = 1.0f, xo = 0.0f, yo = 0.0f;
    if (!gui.maximise) {
        // The GUI size is stretched over the application surface's rectangle: a 640-wide GUI on a
        // 1280-wide rectangle gives xs 2 and xo -640, so GUI x 0 lands at -640 and 640 at +640
        // around the view's centre. An unset axis stays at one unit per pixel.
        xs = widthSet && gw != 0.0f ? static_cast<float>(r - l) / gw : 1.0f;
        ys = heightSet && gh != 0.0f ? static_cast<float>(b - t) / gh : 1.0f;
        xo = -std::floor(static_cast<float>(r - l) * 0.5f);
        yo = -std::floor(static_cast<float>(b - t) * 0.5f);
    } else {
        // The maximised form starts from the window's top left corner, not the rectangle's: a
        // 1280-wide window with an offset of 10 gives -630.
        xo = -std::floor(static_cast<float>(w) * 0.5f);
        if (gui.maximiseXOffset != 2147483648.0f) xo += gui.maximiseXOffset;
        yo = -std::floor(static_cast<float>(h) * 0.5f);
        if (gui.maximiseYOffset != 2147483648.0f) yo += gui.maximiseYOffset;
        xs = gui.maximiseXScale;
        ys = gui.maximiseYScale;
    }
    Matrix_Identity(world);
    world[0] = xs;
    world[5] = ys;
    world[12] = xo;
    world[13] = yo;
    world[14] = 1.0f;
    // A scale of 0 is never inverted: its axis maps one to one.
    const float ixs = xs != 0.0f ? 1.0f / xs : 1.0f, iys = ys != 0.0f ? 1.0f / ys : 1.0f;
    Matrix_Identity(inverse);
    inverse[0] = ixs;
    inverse[5] = iys;
    // Maps window pixels counted from the top left back to GUI units. In an 800-high window with a
    // 720-high rectangle and a GUI height of 360, ys is 2 and yo -360, so this entry is -20 and
    // window y 40 comes out as GUI 0.
    inverse[12] = -(static_cast<float>(w) * 0.5f + xo) * ixs;
    inverse[13] = -(static_cast<float>(h) * 0.5f + yo) * iys;
    inverse[14] = -1.0f;
    *xScale = xs;
    *yScale = ys;
    *xOffset = xo;
    *yOffset = yo;
}

void Draw_ApplyGUITransform() {
    float world[16], inverse[16], xs = 1.0f, ys = 1.0f, xo = 0.0f, yo = 0.0f;
    Draw_BuildGUIMatrices(world, inverse, &xs, &ys, &xo, &yo);
    std::memcpy(g_screen.guiInverse, inverse, sizeof inverse);
    Graphics_SetMatrix(MATRIX_VIEW, world);
    int32_t w = 0, h = 0;
    Graphics_GetBackBufferSize(&w, &h);
    const float halfWidth = static_cast<float>(w) * 0.5f;
    const auto halfHeight = static_cast<float>(static_cast<int32_t>(static_cast<float>(h) * 0.5f));
    const float dx = xs != 0.0f ? xs : 1.0f, dy = ys != 0.0f ? ys : 1.0f;
    // The window's edges taken back through the transform, rounded outwards so that partly covered
    // units stay inside. With w 1280, xs 2 and xo -640, the bounds run from 0 to 640.
    Graphics_SetViewBoundsRect(static_cast<int32_t>(std::floor((-halfWidth - xo) / dx)),
                               static_cast<int32_t>(std::floor((-halfHeight - yo) / dy)),
                               static_cast<int32_t>(std::ceil((halfWidth - xo) / dx)),
                               static_cast<int32_t>(std::ceil((halfHeight - yo) / dy)));
    Graphics_MarkMatricesDirty();
}

void Draw_GetGUIInverse(float out[16]) { std::memcpy(out, g_screen.guiInverse, sizeof g_screen.guiInverse); }

bool Draw_GuiProjectionActive() { return g_screen.drawingGui; }
void Draw_SetGuiProjectionActive(bool on) { g_screen.drawingGui = on; }

void Draw_SetDefaultProjection() {
    int32_t w = 0, h = 0;
    Graphics_GetBackBufferSize(&w, &h);
    Graphics_SetViewport(0, 0, w, h);
    float projection[16];
    // The negated height flips the y axis, so GUI y grows downwards.
    Matrix_Ortho(projection, static_cast<float>(w), -static_cast<float>(h), 1.0f, 32000.0f);
    Graphics_SetMatrix(MATRIX_PROJECTION, projection);
    // Must come last: it marks the matrices dirty after both projection and view have been set.
    Draw_ApplyGUITransform();
}
