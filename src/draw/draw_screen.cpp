#include "draw/draw_screen.h"

#include <cmath>
#include <cstring>

#include "core/code/runtime_error.h"
#include "core/profiler.h"
#include "draw/sprite/sprite.h"
#include "input/io.h"
#include "render/device/display_modes.h"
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

constexpr char kUnbalancedStack[] = "Unbalanced surface stack. You MUST use surface_reset_target() for each set.";

// Render-state codes of the state cache that the application-surface copy turns off.
constexpr int32_t kCopyStatesOff[] = {
    8 /* cull */,       1 /* z */, 21 /* lighting */, 13 /* fog */, 12 /* alpha blend */,
    5 /* alpha test */, 25 /* stencil */};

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
    DrawRoomHooks hooks;
    ApplicationSurface app;
    DrawGuiSettings gui;
    float guiInverse[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool drawingGui = false;
    float factorX = 1.0f;
    float factorY = 1.0f;
    int32_t viewSurfaceTexture = -1;  // the current view's own surface, while it draws
    int32_t currentView = 0;          // view_current as the frame last set it
    DrawRoomState room;               // the room of the frame being drawn
};

ScreenState g_screen;

void SetFactors(float x, float y) { Window_SetMouseScale(x, y); }

void SetViewCurrent(int32_t view) {
    g_screen.currentView = view;
    if (g_screen.hooks.setViewCurrent != nullptr) g_screen.hooks.setViewCurrent(view);
}

void BackBufferSize(int32_t* w, int32_t* h) { Graphics_GetBackBufferSize(w, h); }

void ClearToWindowColour() { Graphics_Clear(Window_GetColour()); }

bool InstancesEvent(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t number, bool clear) {
    Graphics_SetViewBoundsRect(left, top, right, bottom);
    Graphics_MarkMatricesDirty();
    if (g_screen.hooks.instancesEvent == nullptr) return false;
    return g_screen.hooks.instancesEvent(number, clear ? &ClearToWindowColour : nullptr) && clear;
}

void FullWindowPass(int32_t w, int32_t h) {
    Graphics_SetViewport(0, 0, w, h);
    Graphics_SetViewArea(0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f);
    SetFactors(1.0f, 1.0f);
}

void UpkeepApplicationSurface(int32_t w, int32_t h) {
    ApplicationSurface& app = g_screen.app;
    if (!app.enabled) {
        app.width = w;
        app.height = h;
        if (Surface_Exists(Surface_ApplicationId)) Surface_Free(Surface_ApplicationId, true);
        Surface_ApplicationId = kNoApplicationSurface;
        app.inUse = false;
        return;
    }
    if (!app.inUse && app.rememberedWidth > 0 && app.rememberedHeight > 0) {
        app.width = app.rememberedWidth;
        app.height = app.rememberedHeight;
    }
    if (app.width <= 0 || app.height <= 0) {  // no size given yet: the window's
        app.width = w;
        app.height = h;
    }
    if (Surface_ApplicationId < 0 || !Surface_Exists(Surface_ApplicationId)) {
        const int32_t id = Surface_Create(app.width, app.height, -1);
        Surface_ApplicationId = id >= 0 ? id : kNoApplicationSurface;
        if (id >= 0) Surface_SetApplicationSize(app.width, app.height);
    }
    if (app.resizePending) {
        app.resizePending = false;
        if (Surface_Exists(Surface_ApplicationId) &&
            Surface_Resize(Surface_ApplicationId, app.pendingWidth, app.pendingHeight)) {
            app.width = app.pendingWidth;
            app.height = app.pendingHeight;
            Surface_SetApplicationSize(app.width, app.height);
        }
    }
    // A surface that cannot be made leaves the frame drawn straight into the back buffer.
    app.inUse = Surface_Exists(Surface_ApplicationId);
}

void CurrentViewBounds(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    Graphics_GetViewBounds(left, top, right, bottom);
}

void DrawViewFromArea() {
    ProfilerScope marker(PROFILER_STAGE, PROFILER_DRAW_THE_ROOM);
    int32_t l = 0, t = 0, r = 0, b = 0;
    CurrentViewBounds(&l, &t, &r, &b);
    Draw_View(l, t, r, b);
}

void DrawViews() {
    const DrawRoomState& room = g_screen.room;
    if (!room.viewsEnabled) {
        SetViewCurrent(0);
        Graphics_Flush();
        Graphics_SetViewport(0, 0, g_screen.app.width, g_screen.app.height);
        Graphics_SetViewArea(0.0f, 0.0f, static_cast<float>(room.width), static_cast<float>(room.height), 0.0f);
        DrawViewFromArea();
        return;
    }
    if (room.viewClear) ClearToWindowColour();
    for (int32_t i = 0; i < DRAW_VIEW_COUNT; ++i) {
        SetViewCurrent(i);
        SetFactors(g_screen.factorX, g_screen.factorY);
        const DrawRoomView& view = room.views[i];
        if (!view.visible) continue;
        const bool ownSurface = view.surfaceId != -1 && Surface_Exists(view.surfaceId);
        bool targeted = false;
        if (ownSurface) {
            Graphics_Flush();
            targeted = Surface_SetTarget(0, view.surfaceId);
        }
        if (targeted) {
            g_screen.viewSurfaceTexture = Surface_GetTexture(view.surfaceId);
            Graphics_SetViewport(0, 0, Surface_GetWidth(view.surfaceId), Surface_GetHeight(view.surfaceId));
        } else {
            Graphics_SetViewport(static_cast<int32_t>(static_cast<float>(view.portX) * g_screen.factorX),
                                 static_cast<int32_t>(static_cast<float>(view.portY) * g_screen.factorY),
                                 static_cast<int32_t>(static_cast<float>(view.portWidth) * g_screen.factorX),
                                 static_cast<int32_t>(static_cast<float>(view.portHeight) * g_screen.factorY));
        }
        Graphics_SetViewArea(view.viewX, view.viewY, view.viewWidth, view.viewHeight, view.angle);
        DrawViewFromArea();
        if (targeted) {
            g_screen.viewSurfaceTexture = -1;
            Surface_ResetTarget();
        }
    }
    SetFactors(g_screen.factorX, g_screen.factorY);
    Graphics_Flush();
}

void DrawCursor(int32_t w, int32_t h) {
    int32_t sprite = -1, frame = 0;
    if (g_screen.hooks.cursor == nullptr || !g_screen.hooks.cursor(&sprite, &frame)) return;
    const CSprite* data = Sprite_Data(sprite);
    if (data == nullptr) return;
    float view[16];
    Matrix_Identity(view);
    view[12] = -static_cast<float>(w) * 0.5f;
    view[13] = -static_cast<float>(h) * 0.5f;
    view[14] = 16000.0f;
    Graphics_SetMatrix(MATRIX_VIEW, view);
    const bool custom = Graphics_CustomProjection();
    Graphics_SetCustomProjection(true);
    data->Draw(frame, static_cast<float>(IO_Frame.mouseX), static_cast<float>(IO_Frame.mouseY), 1.0f, 1.0f, 0.0f,
               0xFFFFFFu, 1.0f);
    Graphics_SetCustomProjection(custom);
}

}  // namespace

void Draw_SetRoomHooks(const DrawRoomHooks& hooks) { g_screen.hooks = hooks; }
const DrawRoomHooks& Draw_RoomHooks() { return g_screen.hooks; }

void Draw_Screen() {
    int32_t w = 0, h = 0;
    BackBufferSize(&w, &h);
    DrawRoomState& room = g_screen.room;
    room = DrawRoomState{};
    if (g_screen.hooks.room == nullptr || !g_screen.hooks.room(&room)) {
        // No room: an opaque black frame.
        Graphics_ClearScreen(0xFF000000u, 1.0f, 0, 7);
        return;
    }

    UpkeepApplicationSurface(w, h);
    const bool appInUse = g_screen.app.inUse;
    const int32_t appId = Surface_ApplicationId;

    FullWindowPass(w, h);
    const bool clearWanted = room.clearDisplay && appInUse;
    const bool cleared = InstancesEvent(0, 0, w, h, DRAW_EVENT_PRE, clearWanted);
    const bool clearOwed = clearWanted && !cleared;

    const bool appTargeted = appInUse && Surface_SetTarget(0, appId);

    Draw_FollowViews();
    if (g_screen.hooks.sortTiles != nullptr) g_screen.hooks.sortTiles();
    g_screen.viewSurfaceTexture = -1;
    DrawViews();

    if (appTargeted) Surface_ResetTarget();

    // A back buffer that no present shows (the scenario test program's) is not
    // composed: neither cleared nor given the application surface.
    const bool composed = Graphics_PresentsToWindow();
    const bool saved3D = Graphics_Globals.mode3D;
    Graphics_Globals.mode3D = false;
    FullWindowPass(w, h);
    if (clearOwed && composed) ClearToWindowColour();
    InstancesEvent(0, 0, w, h, DRAW_EVENT_POST, false);

    if (Surface_StackDepth() != 0) {
        Error_Show(kUnbalancedStack, false);
        Graphics_Globals.mode3D = saved3D;
        SetViewCurrent(0);
        return;
    }

    SetFactors(g_screen.factorX, g_screen.factorY);
    if (g_screen.app.drawn && appInUse && composed) {
        Draw_BlitApplicationSurface(appId, 0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h),
                                    Graphics_KeepAspectFlag(), true);
    }

    const bool perspective = Graphics_Globals.perspective;
    Graphics_Globals.mode3D = saved3D;
    Graphics_Set3DMode(false);
    Graphics_SetDepth(0.0f);
    g_screen.drawingGui = true;
    Draw_SetDefaultProjection();
    int32_t l = 0, t = 0, r = 0, b = 0;
    CurrentViewBounds(&l, &t, &r, &b);
    InstancesEvent(l, t, r, b, DRAW_EVENT_GUI_BEGIN, false);
    InstancesEvent(l, t, r, b, DRAW_EVENT_GUI, false);
    InstancesEvent(l, t, r, b, DRAW_EVENT_GUI_END, false);
    g_screen.drawingGui = false;

    DrawCursor(w, h);

    if (saved3D) Graphics_Set3DMode(true);
    Graphics_Globals.perspective = perspective;
    SetViewCurrent(0);
}

void Draw_View(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Graphics_SetViewBoundsRect(left, top, right, bottom);
    Graphics_MarkMatricesDirty();
    int32_t flags = Graphics_Globals.mode3D ? 2 : 0;
    uint32_t colour = 0;
    if (g_screen.room.showColour) {
        colour = (g_screen.room.colour & 0xFFFFFFu) | 0xFF000000u;
        flags |= 1;
    }
    if (flags != 0) {
        Graphics_Flush();
        Graphics_ClearScreen(colour, 1.0f, 0, flags | 6);
    }
    if (g_screen.hooks.drawViewContents != nullptr) g_screen.hooks.drawViewContents(left, top, right, bottom);
}

void Draw_FollowViews() { Draw_FollowViewsOf(g_screen.room); }

void Draw_FollowViewsOf(DrawRoomState& room) {
    if (!room.viewsEnabled) {
        for (int32_t i = 0; i < DRAW_VIEW_COUNT; ++i) Window_ClearViewPort(i);
        g_screen.factorX = 1.0f;
        g_screen.factorY = 1.0f;
        return;
    }
    for (int32_t i = 0; i < DRAW_VIEW_COUNT; ++i) {
        DrawRoomView& view = room.views[i];
        if (!view.visible || g_screen.hooks.followTarget == nullptr) continue;
        float fx = 0.0f, fy = 0.0f;
        if (!g_screen.hooks.followTarget(view.followObject, &fx, &fy)) continue;
        const float ix = std::floor(fx), iy = std::floor(fy);
        // One axis: the border keeps the instance inside, the room edges and the speed limit the move.
        auto follow = [](float at, float current, float size, int32_t border, int32_t speed, int32_t roomSize) {
            const float b = static_cast<float>(border);
            float next = current;
            if (2.0f * b >= size) {
                next = at - size * 0.5f;
            } else if (at - b < current) {
                next = at - b;
            } else if (at + b > current + size) {
                next = at + b - size;
            }
            if (next < 0.0f) next = 0.0f;
            if (next + size > static_cast<float>(roomSize)) next = static_cast<float>(roomSize) - size;
            if (speed >= 0) {
                const auto s = static_cast<float>(speed);
                if (next < current && current - next > s) next = current - s;
                if (next > current && next - current > s) next = current + s;
            }
            return next;
        };
        view.viewX = follow(ix, view.viewX, view.viewWidth, view.hBorder, view.hSpeed, room.width);
        view.viewY = follow(iy, view.viewY, view.viewHeight, view.vBorder, view.vSpeed, room.height);
        if (g_screen.hooks.setViewPosition != nullptr) g_screen.hooks.setViewPosition(i, view.viewX, view.viewY);
    }
    int32_t minX = 999999, maxX = -999999, minY = 999999, maxY = -999999;
    for (int32_t i = 0; i < DRAW_VIEW_COUNT; ++i) {
        Window_ClearViewPort(i);
        const DrawRoomView& view = room.views[i];
        if (!view.visible) continue;
        Window_SetViewPort(i, static_cast<float>(view.portX), static_cast<float>(view.portY),
                           static_cast<float>(view.portWidth), static_cast<float>(view.portHeight), view.viewX,
                           view.viewY, view.viewWidth, view.viewHeight, view.angle, view.surfaceId);
        if (view.portX < minX) minX = view.portX;
        if (view.portX + view.portWidth > maxX) maxX = view.portX + view.portWidth;
        if (view.portY < minY) minY = view.portY;
        if (view.portY + view.portHeight > maxY) maxY = view.portY + view.portHeight;
    }
    // No visible port, or a union of no width or height, maps the mouse one to one.
    const int32_t spanX = maxX - minX, spanY = maxY - minY;
    g_screen.factorX = spanX > 0 ? static_cast<float>(g_screen.app.width) / static_cast<float>(spanX) : 1.0f;
    g_screen.factorY = spanY > 0 ? static_cast<float>(g_screen.app.height) / static_cast<float>(spanY) : 1.0f;
}

void Draw_GetMouseFactors(float* x, float* y) {
    *x = g_screen.factorX;
    *y = g_screen.factorY;
}

void Draw_SizeWindowToViews() {
    DrawRoomState room;
    if (g_screen.hooks.room == nullptr || !g_screen.hooks.room(&room)) return;
    int32_t w = room.width, h = room.height;
    if (room.viewsEnabled) {
        w = 8;
        h = 8;
        for (const DrawRoomView& view : room.views) {
            if (!view.visible) continue;
            if (view.portX + view.portWidth > w) w = view.portX + view.portWidth;
            if (view.portY + view.portHeight > h) h = view.portY + view.portHeight;
        }
    }
    const int32_t displayWidth = Display_GetWidth(), displayHeight = Display_GetHeight();
    if (displayWidth > 0 && w > displayWidth) w = displayWidth;
    if (displayHeight > 0 && h > displayHeight) h = displayHeight;
    if (w <= 0 || h <= 0) return;
    int32_t windowedWidth = 0, windowedHeight = 0;
    Graphics_GetWindowedSize(&windowedWidth, &windowedHeight);
    if (w == windowedWidth && h == windowedHeight) return;
    Graphics_SetPendingWindowSize(w, h);
    if (Graphics_DeviceExists()) {
        // The device resets only outside a frame: a frame open here (start-up's, or a
        // saved game loaded inside the step) is ended first and begun again.
        const bool inFrame = Graphics_FrameDepth() == 1;
        if (inFrame) Graphics_EndFrame(false);
        Graphics_ResetDevice();
        if (inFrame) Graphics_BeginFrame();
    } else {
        Graphics_ResetWindowSize();
        Graphics_SetWindowedSize(w, h);
        Graphics_SetPendingWindowSize(-1, -1);
    }
}

// ---- the application surface ----

void Draw_EnableApplicationSurface(bool on) {
    ApplicationSurface& app = g_screen.app;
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

void Draw_SetApplicationSurfaceSize(int32_t width, int32_t height) {
    g_screen.app.rememberedWidth = width;
    g_screen.app.rememberedHeight = height;
    g_screen.app.width = width;
    g_screen.app.height = height;
}

void Draw_RequestApplicationSurfaceResize(int32_t width, int32_t height) {
    g_screen.app.resizePending = true;
    g_screen.app.pendingWidth = width;
    g_screen.app.pendingHeight = height;
}

void Draw_BlitApplicationSurface(int32_t surface, float x, float y, float width, float height, bool keepAspect,
                                 bool restoreStates) {
    Graphics_Flush();
    if (Surface_GetTexture(Surface_ApplicationId) < 0) return;
    const auto sw = static_cast<float>(Surface_GetWidth(surface));
    const auto sh = static_cast<float>(Surface_GetHeight(surface));
    if (restoreStates) {
        for (int32_t code : kCopyStatesOff) Graphics_MapStateCode(code, 0);
    }
    float dx = x, dy = y, dw = width, dh = height;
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
    Graphics_Flush();
    if (restoreStates) RenderStateCache::ApplyAll();
}

// ---- the GUI layer ----

DrawGuiSettings& Draw_GuiSettings() { return g_screen.gui; }

void Draw_ResetScreenState() {
    g_screen.gui = DrawGuiSettings{};
    g_screen.app = ApplicationSurface{};
    g_screen.drawingGui = false;
    g_screen.factorX = 1.0f;
    g_screen.factorY = 1.0f;
    g_screen.viewSurfaceTexture = -1;
    g_screen.currentView = 0;
}

int32_t Draw_CurrentView() { return g_screen.currentView; }

void Draw_BuildGUIMatrices(float world[16], float inverse[16], float* xScale, float* yScale, float* xOffset,
                           float* yOffset) {
    int32_t w = 0, h = 0;
    BackBufferSize(&w, &h);
    const DrawGuiSettings& gui = g_screen.gui;
    const bool widthSet = gui.width >= 0, heightSet = gui.height >= 0;
    const auto gw = static_cast<float>(widthSet ? gui.width : w);
    const auto gh = static_cast<float>(heightSet ? gui.height : h);
    int32_t l = 0, t = 0, r = 0, b = 0;
    Graphics_GetAppSurfaceRect(&l, &t, &r, &b);
    float xs = 1.0f, ys = 1.0f, xo = 0.0f, yo = 0.0f;
    if (!gui.maximise) {
        xs = widthSet && gw != 0.0f ? static_cast<float>(r - l) / gw : 1.0f;
        ys = heightSet && gh != 0.0f ? static_cast<float>(b - t) / gh : 1.0f;
        xo = -std::floor(static_cast<float>(r - l) * 0.5f);
        yo = -std::floor(static_cast<float>(b - t) * 0.5f);
    } else {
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
    BackBufferSize(&w, &h);
    const float halfWidth = static_cast<float>(w) * 0.5f;
    const auto halfHeight = static_cast<float>(static_cast<int32_t>(static_cast<float>(h) * 0.5f));
    const float dx = xs != 0.0f ? xs : 1.0f, dy = ys != 0.0f ? ys : 1.0f;
    Graphics_SetViewBoundsRect(static_cast<int32_t>(std::floor((-halfWidth - xo) / dx)),
                               static_cast<int32_t>(std::floor((-halfHeight - yo) / dy)),
                               static_cast<int32_t>(std::ceil((halfWidth - xo) / dx)),
                               static_cast<int32_t>(std::ceil((halfHeight - yo) / dy)));
    Graphics_MarkMatricesDirty();
}

void Draw_GetGUIInverse(float out[16]) { std::memcpy(out, g_screen.guiInverse, sizeof g_screen.guiInverse); }

bool Draw_GuiProjectionActive() { return g_screen.drawingGui; }

void Draw_SetDefaultProjection() {
    int32_t w = 0, h = 0;
    BackBufferSize(&w, &h);
    Graphics_SetViewport(0, 0, w, h);
    float projection[16];
    Matrix_Ortho(projection, static_cast<float>(w), -static_cast<float>(h), 1.0f, 32000.0f);
    Graphics_SetMatrix(MATRIX_PROJECTION, projection);
    Draw_ApplyGUITransform();
}
