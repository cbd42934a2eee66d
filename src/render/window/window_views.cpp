/*
 * Keeps the table of view ports and converts points between the window, the application surface
 * and the room. A mouse position comes in raw through the input hooks, loses the surface's left
 * and top offset, is scaled to surface pixels, and then passes through a port into room
 * coordinates, with the view's rotation undone. Window_GetPixelScaled goes the other way, from a
 * room point to port pixels. The ports, the mouse scale and the room hooks are shared file-level
 * state, so they must be set before the mappings give useful results.
 */
#include "render/window/window_views.h"

#include <cmath>
#include <cstdint>

#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/texture/surface.h"
#include "render/window/graphics_window.h"

namespace {

// Bounds the search over the room's views, one bit of screenViews each; the port table must hold
// at least this many records.
constexpr int32_t kRoomViewCount = 8;
constexpr double kDegreesToRadians = 3.14159265358979323846 / 180.0;

// The counter inUse must equal the number of records whose own inUse flag is set, so the two are
// changed together.
struct ViewPortTable {
    WindowViewPort records[kWindowViewPortCount];
    int32_t inUse = 0;
    float mouseScaleX = 1.0f;
    float mouseScaleY = 1.0f;
};

ViewPortTable g_ports;
WindowRoomHooks g_roomHooks;

// To the nearest integer (halves to even), held within int32.
int32_t Rounded(double v) {
    // Rounding comes before the limits are tested. The first test is negated so that NaN lands
    // there too and never reaches the cast, which would be undefined. 2.5 gives 2 and 3.5 gives 4.
    v = std::nearbyint(v);
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (v > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// The application surface's logical size, or the back buffer's while there is none.
void ApplicationSize(double* width, double* height) {
    // Starting at -1 sends a missing surface to the back-buffer size, just like a surface that
    // reports no area.
    int32_t w = -1, h = -1;
    if (Surface_ApplicationId() != kNoApplicationSurface && Surface_Exists(Surface_ApplicationId())) {
        w = Surface_GetWidth(Surface_ApplicationId());
        h = Surface_GetHeight(Surface_ApplicationId());
    }
    if (w <= 0 || h <= 0) Graphics_GetBackBufferSize(&w, &h);
    *width = w;
    *height = h;
}

void ClientSize(int32_t* width, int32_t* height) {
    int w = 0, h = 0;
    PlatformWindow_GetClientSize(&w, &h);
    *width = w;
    *height = h;
}

}  // namespace

void Window_SetViewPort(int32_t index, float portX, float portY, float portWidth, float portHeight, float viewX,
                        float viewY, float viewWidth, float viewHeight, float angle, int32_t surface) {
    if (index < 0 || index >= kWindowViewPortCount) return;
    WindowViewPort& r = g_ports.records[index];
    // Counted only when the record was free, so setting the same port again replaces it without
    // raising the count. This must come before the record is overwritten.
    if (!r.inUse) ++g_ports.inUse;
    // The record lists the view before the port, while the parameters give the port first; the
    // order here is deliberate.
    r = WindowViewPort{true, viewX, viewY, viewWidth, viewHeight, portX, portY, portWidth, portHeight, angle, surface};
}

void Window_ClearViewPort(int32_t index) {
    if (index < 0 || index >= kWindowViewPortCount) return;
    WindowViewPort& r = g_ports.records[index];
    // Clearing a free port leaves the count alone, so it cannot drop below zero.
    if (r.inUse) --g_ports.inUse;
    r.inUse = false;
}

void Window_ClearViewPorts() {
    for (WindowViewPort& r : g_ports.records) r.inUse = false;
    g_ports.inUse = 0;
}

const WindowViewPort* Window_ViewPort(int32_t index) {
    // Points into the live table, so later changes show through it. A free record is returned too;
    // callers must look at its inUse flag.
    return index >= 0 && index < kWindowViewPortCount ? &g_ports.records[index] : nullptr;
}

int32_t Window_ViewPortCount() { return g_ports.inUse; }

void Window_SetMouseScale(float x, float y) {
    // The scale is a divisor in Window_MapMouseToView, so 0 is replaced by 1.
    g_ports.mouseScaleX = x != 0.0f ? x : 1.0f;
    g_ports.mouseScaleY = y != 0.0f ? y : 1.0f;
}

void Window_SetRoomHooks(const WindowRoomHooks& hooks) { g_roomHooks = hooks; }
const WindowRoomHooks& Window_RoomHooks() { return g_roomHooks; }

bool Window_CurrentRoom(WindowRoomShape* shape) {
    *shape = WindowRoomShape{};
    return g_roomHooks.currentRoom != nullptr && g_roomHooks.currentRoom(shape);
}

// Expects a position already relative to the surface's top-left corner. On false the outputs are
// left as they were, which callers rely on for their fallback values.
bool Window_MapMouseToView(int32_t v, int32_t x, int32_t y, int32_t* outX, int32_t* outY) {
    if (v < 0 || v >= kWindowViewPortCount) return false;
    const WindowViewPort& r = g_ports.records[v];
    if (!r.inUse || r.portWidth == 0.0f || r.portHeight == 0.0f) return false;

    int32_t left = 0, top = 0, right = 0, bottom = 0;
    Graphics_GetAppSurfaceRect(&left, &top, &right, &bottom);
    double appWidth = 0, appHeight = 0;
    ApplicationSize(&appWidth, &appHeight);
    int32_t clientWidth = 0, clientHeight = 0;
    ClientSize(&clientWidth, &clientHeight);
    // Takes the margins as equal on both sides: a client width of 1000 with left at 100 leaves
    // 800.
    const double spanX = clientWidth - 2.0 * left, spanY = clientHeight - 2.0 * top;
    // A window with no area left for the surface maps nothing.
    if (spanX <= 0.0 || spanY <= 0.0) return false;

    // With a 640-wide surface shown over 1280 pixels, x 301 gives 150.5, cut to 150. A port at 100
    // leaves 50; a view of 320 in a port of 640 halves that to 25, and a view at 1000 gives room x
    // 1025.
    double px = std::trunc(appWidth / spanX / g_ports.mouseScaleX * x);
    double py = std::trunc(appHeight / spanY / g_ports.mouseScaleY * y);
    px -= std::trunc(r.portX);
    py -= std::trunc(r.portY);
    const double ux = px * r.viewWidth / r.portWidth;
    const double vy = py * r.viewHeight / r.portHeight;
    if (std::fabs(r.angle) < 0.01f) {
        *outX = Rounded(r.viewX + ux);
        *outY = Rounded(r.viewY + vy);
        return true;
    }
    // Turns about the view's centre by the negated angle, the reverse of Window_GetPixelScaled. At
    // 90 degrees a point 10 right of the centre maps to 10 below it.
    const double a = -r.angle * kDegreesToRadians;
    const double dx = ux - r.viewWidth / 2.0, dy = vy - r.viewHeight / 2.0;
    *outX = Rounded(r.viewX + r.viewWidth / 2.0 + std::cos(a) * dx + std::sin(a) * dy);
    *outY = Rounded(r.viewY + r.viewHeight / 2.0 - std::sin(a) * dx + std::cos(a) * dy);
    return true;
}

void Window_MapMouseToRoom(int32_t x, int32_t y, int32_t* outX, int32_t* outY) {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    Graphics_GetAppSurfaceRect(&left, &top, &right, &bottom);
    WindowRoomShape room;
    const bool hasRoom = Window_CurrentRoom(&room);
    if (hasRoom) {
        bool mapped = false;
        // Runs from the highest view down, so where views overlap the higher number wins. A hit
        // outside its own view is overwritten by the next view that maps.
        for (int32_t v = kRoomViewCount - 1; v >= 0; --v) {
            if ((room.screenViews & (1u << v)) == 0 || !g_ports.records[v].inUse) continue;
            if (!Window_MapMouseToView(v, x - left, y - top, outX, outY)) continue;
            mapped = true;
            const WindowViewPort& r = g_ports.records[v];
            // The right and bottom edges are excluded: a view at 0 of width 320 holds 0 to 319.
            if (*outX >= r.viewX && *outX < r.viewX + r.viewWidth && *outY >= r.viewY &&
                *outY < r.viewY + r.viewHeight) {
                return;
            }
        }
        if (mapped) return;  // the last mapping made
    }
    int32_t clientWidth = 0, clientHeight = 0;
    ClientSize(&clientWidth, &clientHeight);
    const double spanX = clientWidth - 2.0 * left, spanY = clientHeight - 2.0 * top;
    double scaleX = 1.0, scaleY = 1.0;
    // With no port mapped, the whole room is stretched over the surface area: a room 1000 wide
    // over 500 pixels turns 100 into 200. Without a room or an area the scale stays 1.
    if (hasRoom && spanX > 0.0 && spanY > 0.0) {
        scaleX = room.width / spanX;
        scaleY = room.height / spanY;
    }
    *outX = static_cast<int32_t>(std::trunc((x - left) * scaleX));
    *outY = static_cast<int32_t>(std::trunc((y - top) * scaleY));
}

void Window_DeviceMouseToRoom(int32_t device, int32_t* outX, int32_t* outY) {
    *outX = 0;
    *outY = 0;
    if (device < 0 || device > 9) return;
    const int32_t x = Window_RawMouseX(device), y = Window_RawMouseY(device);
    WindowRoomShape room;
    // Without a room the raw window position is given as it is, with no surface offset taken off.
    if (Window_CurrentRoom(&room)) {
        Window_MapMouseToRoom(x, y, outX, outY);
    } else {
        *outX = x;
        *outY = y;
    }
}

void Window_ViewMouseGet(int32_t v, int32_t* outX, int32_t* outY) {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    Graphics_GetAppSurfaceRect(&left, &top, &right, &bottom);
    *outX = Window_RawMouseX(0) - left;
    *outY = Window_RawMouseY(0) - top;
    // The inputs are passed by value, so the same variables can serve as outputs; if the view does
    // not map, they keep the surface-relative position.
    Window_MapMouseToView(v, *outX, *outY, outX, outY);
}

void Window_GetPixelScaled(int32_t v, float x, float y, int32_t* outX, int32_t* outY) {
    *outX = Rounded(x);
    *outY = Rounded(y);
    if (v < 0 || v >= kWindowViewPortCount) return;
    const WindowViewPort& r = g_ports.records[v];
    if (!r.inUse || r.viewWidth == 0.0f || r.viewHeight == 0.0f) return;
    // The example of the mouse mapping in reverse: room x 1025 is 25 into the view, 50 in the
    // port, and 150 on the surface.
    const double ux = (static_cast<double>(x) - r.viewX) * r.portWidth / r.viewWidth;
    const double vy = (static_cast<double>(y) - r.viewY) * r.portHeight / r.viewHeight;
    if (std::fabs(r.angle) < 0.01f) {
        *outX = Rounded(r.portX + ux);
        *outY = Rounded(r.portY + vy);
        return;
    }
    const double a = r.angle * kDegreesToRadians;
    const double dx = ux - r.portWidth / 2.0, dy = vy - r.portHeight / 2.0;
    *outX = Rounded(r.portX + r.portWidth / 2.0 + std::cos(a) * dx + std::sin(a) * dy);
    *outY = Rounded(r.portY + r.portHeight / 2.0 - std::sin(a) * dx + std::cos(a) * dy);
}
