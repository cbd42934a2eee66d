/*
 * Keeps the OpenGL entry points, the frame state and the client size in one record, g_device.
 * GR_D3D_Init needs an existing window; it creates the context and then resolves the functions,
 * and until it has succeeded the frame, clear and reset calls do nothing. A frame runs from
 * Graphics_BeginFrame through Graphics_ClearScreen to Graphics_EndFrame, which swaps the buffers
 * on request. The pending window size lives outside g_device, so it survives Graphics_Shutdown and
 * a new start.
 */
#include "render/graphics_device.h"

#include "core/console.h"
#include "platform/window/window.h"

int32_t Run_DeviceResetCountdown = 0;

namespace {

// The few entry points the frame needs, resolved from the context.
using GlClearColor = void (*)(float, float, float, float);
using GlClearDepth = void (*)(double);
using GlClearStencil = void (*)(int);
using GlClear = void (*)(unsigned);
using GlViewport = void (*)(int, int, int, int);

// OpenGL's own values for the glClear mask bits, so the combined mask can be passed straight on.
constexpr unsigned kGlDepthBufferBit = 0x00000100u;
constexpr unsigned kGlStencilBufferBit = 0x00000400u;
constexpr unsigned kGlColorBufferBit = 0x00004000u;

struct Device {
    bool exists = false;
    int32_t frameDepth = 0;
    int32_t clientWidth = 0;
    int32_t clientHeight = 0;
    int64_t presents = 0;
    GlClearColor clearColor = nullptr;
    GlClearDepth clearDepth = nullptr;
    GlClearStencil clearStencil = nullptr;
    GlClear clear = nullptr;
    GlViewport viewport = nullptr;
};

Device g_device;
int32_t g_pendingWidth = -1;
int32_t g_pendingHeight = -1;
bool g_userResized = false;

template <typename Fn>
Fn Resolve(const char* name) {
    return reinterpret_cast<Fn>(PlatformWindow_GetProcAddress(name));
}

void ReadClientSize() {
    int w = 0, h = 0;
    PlatformWindow_GetClientSize(&w, &h);
    g_device.clientWidth = w;
    g_device.clientHeight = h;
}

}  // namespace

bool GR_D3D_Init(int32_t width, int32_t height, uint32_t generalFlags) {
    if (!PlatformWindow_Exists()) return false;
    bool vsync = (generalFlags & 0x2u) != 0;
    if (!PlatformWindow_CreateContext(vsync)) {
        LogConsole->Output("%s\n", PlatformWindow_LastError());
        return false;
    }
    // The context has to exist before the lookups below. A fresh record also restarts the present
    // count, while a failure above leaves the earlier record as it was.
    g_device = Device{};
    g_device.clearColor = Resolve<GlClearColor>("glClearColor");
    g_device.clearDepth = Resolve<GlClearDepth>("glClearDepth");
    g_device.clearStencil = Resolve<GlClearStencil>("glClearStencil");
    g_device.clear = Resolve<GlClear>("glClear");
    g_device.viewport = Resolve<GlViewport>("glViewport");
    g_device.exists = true;
    ReadClientSize();
    // A window that reports no size, 0 x 0 say, gets the requested size instead, so the viewport
    // starts from that.
    if (g_device.clientWidth <= 0) g_device.clientWidth = width;
    if (g_device.clientHeight <= 0) g_device.clientHeight = height;
    if (g_device.viewport != nullptr) g_device.viewport(0, 0, g_device.clientWidth, g_device.clientHeight);
    return true;
}

bool Graphics_DeviceExists() { return g_device.exists; }

bool Graphics_BeginFrame() {
    if (!g_device.exists) return false;
    // A begin inside an open frame changes nothing: the depth stays 1, the size isn't read again,
    // and a single Graphics_EndFrame closes the frame.
    if (g_device.frameDepth == 0) {
        ReadClientSize();
        g_device.frameDepth = 1;
    }
    return true;
}

bool Graphics_EndFrame(bool present) {
    if (!g_device.exists || g_device.frameDepth == 0) return false;
    g_device.frameDepth = 0;
    if (present) {
        PlatformWindow_SwapBuffers();
        ++g_device.presents;
    }
    return true;
}

void Graphics_ClearScreen(uint32_t colour, float depth, int32_t stencil, int32_t flags) {
    if (!g_device.exists || g_device.clear == nullptr) return;
    unsigned mask = 0;
    // A bit joins the mask only if its clear value could be set, so a missing entry point leaves
    // that buffer alone. Colour 0xFF800000 gives red 128 / 255, about 0.502, and alpha 1.0; flags
    // 3 give mask 0x4100.
    if ((flags & 1) != 0 && g_device.clearColor != nullptr) {
        g_device.clearColor(static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                            static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                            static_cast<float>(colour & 0xFF) / 255.0f,
                            static_cast<float>((colour >> 24) & 0xFF) / 255.0f);
        mask |= kGlColorBufferBit;
    }
    if ((flags & 2) != 0 && g_device.clearDepth != nullptr) {
        g_device.clearDepth(depth);
        mask |= kGlDepthBufferBit;
    }
    if ((flags & 4) != 0 && g_device.clearStencil != nullptr) {
        g_device.clearStencil(stencil);
        mask |= kGlStencilBufferBit;
    }
    if (mask != 0) g_device.clear(mask);
}

void Graphics_SetPendingWindowSize(int32_t width, int32_t height) {
    g_pendingWidth = width;
    g_pendingHeight = height;
    // Graphics_ResetDevice takes back the sizes but not this flag, so it stays true after the
    // first pending size.
    g_userResized = true;
}

void Graphics_GetPendingWindowSize(int32_t* width, int32_t* height) {
    if (width != nullptr) *width = g_pendingWidth;
    if (height != nullptr) *height = g_pendingHeight;
}

bool Graphics_UserResized() { return g_userResized; }

void Graphics_ApplyPendingWindowSize() {
    // The window already has the size the user gave it; the reset at the end of the
    // countdown takes it over as the device's size.
}

bool Graphics_ResetDevice() {
    if (!g_device.exists) return false;
    g_pendingWidth = -1;
    g_pendingHeight = -1;
    ReadClientSize();
    // The viewport follows the window here and in GR_D3D_Init, not at the begin of a frame.
    if (g_device.viewport != nullptr) g_device.viewport(0, 0, g_device.clientWidth, g_device.clientHeight);
    return true;
}

void Graphics_GetClientSize(int32_t* width, int32_t* height) {
    if (width != nullptr) *width = g_device.clientWidth;
    if (height != nullptr) *height = g_device.clientHeight;
}

int64_t Graphics_PresentCount() { return g_device.presents; }

// Clears the record without calling the window layer; with exists false, later frame calls answer
// false.
void Graphics_Shutdown() { g_device = Device{}; }
