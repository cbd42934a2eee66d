/*
 * Takes a screenshot by reading the back buffer at the window's client size, swapping red and blue
 * in place and writing the pixels as a PNG.
 */
#include "runner/commands/screen_save.h"

#include <cstdint>

#include "core/code/runtime_error.h"
#include "core/memory_manager.h"
#include "input/misc/pixel_helpers.h"
#include "platform/window/window.h"
#include "render/image/png_write.h"
#include "render/texture/pixel_transfers.h"

bool Command_ScreenSave(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '\0') {
        ReportRuntimeError("Trying to save screen to empty image file name.", false);
        return false;
    }
    int windowWidth = 0;
    int windowHeight = 0;
    PlatformWindow_GetClientSize(&windowWidth, &windowHeight);
    int32_t width = windowWidth;
    int32_t height = windowHeight;
    // Width and height are passed by address, so the later steps use what the read left in them.
    auto* pixels =
        reinterpret_cast<uint8_t*>(Graphics_ReadBackBuffer(windowWidth, windowHeight, 0, 0, &width, &height));
    if (pixels == nullptr) return false;
    Pixels_SwapRedBlue(pixels, width, height);
    const bool written = write_png_file(fileName, pixels, width, height);
    // Freed whether or not the write succeeded.
    MEM_FREE(pixels);
    return written;
}
