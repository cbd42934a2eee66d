/*
 * Turns the general flags into parameters for the platform window, and passes questions about its
 * existence and its destruction straight on to that layer.
 */
#include "render/graphics_window.h"

#include "core/console.h"
#include "platform/window/window.h"

void Window_Create(int32_t width, int32_t height, uint32_t generalFlags) {
    PlatformWindowParams params;
    params.width = width;
    params.height = height;
    params.fullscreen = (generalFlags & 0x1u) != 0;
    params.resizable = (generalFlags & 0x40u) != 0;
    params.borderless = (generalFlags & 0x4000u) != 0;
    LogConsole->Output("CreateWindowEx\n");
    // A failure is only logged, since nothing is returned; Window_Exists tells the caller whether
    // there is a window.
    if (!PlatformWindow_Create(params, "")) {
        LogConsole->Output("Failed to create mainwindow\n");
        LogConsole->Output("%s\n", PlatformWindow_LastError());
    }
}

bool Window_Exists() { return PlatformWindow_Exists(); }

void Window_Destroy() { PlatformWindow_Destroy(); }
