/*
 * Draws the visible virtual keys as one batch of triangles. It counts the visible slots first,
 * because the vertices are reserved in one call, then asks for each key's corners and writes them
 * out between the begin and end of the pixel overlay.
 */
#include "draw/overlay/virtual_keys_draw.h"

#include "input/virtual_keys.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"

namespace {

constexpr int32_t kTriangleList = 4;

}  // namespace

void Draw_VirtualKeys() {
    if (!Graphics_DeviceExists()) return;
    const SVirtualKey* keys = IO_VirtualKeys();
    int32_t visible = 0;
    for (int32_t i = 0; i < IO_VIRTUAL_KEY_SLOTS; ++i) visible += (keys[i].flags & VIRTUAL_KEY_VISIBLE) != 0 ? 1 : 0;
    if (visible == 0) return;
    // The GUI layer has the window's size until display_set_gui_size exists.
    VirtualKeyPlacement at;
    Graphics_GetBackBufferSize(&at.windowWidth, &at.windowHeight);
    at.guiWidth = at.windowWidth;
    at.guiHeight = at.windowHeight;
    if (at.guiWidth <= 0 || at.guiHeight <= 0) return;
    Graphics_BeginPixelOverlay();
    // Six vertices a key, so the test in the loop below must match the one that counted; an extra
    // key would write past the reservation.
    auto* v = static_cast<Vertex24*>(Graphics_AllocVerts(kTriangleList, nullptr, sizeof(Vertex24), 6 * visible));
    int32_t right = 0, bottom = 0;
    Graphics_GetAppSurfaceRect(&at.offsetX, &at.offsetY, &right, &bottom);
    for (int32_t i = 0; i < IO_VIRTUAL_KEY_SLOTS; ++i) {
        if ((keys[i].flags & VIRTUAL_KEY_VISIBLE) == 0) continue;
        float x0, y0, x1, y1;
        IO_VirtualKeyCorners(keys[i], at, &x0, &y0, &x1, &y1);
        // Two triangles sharing the diagonal from (x0, y0) to (x1, y1).
        const float corners[6][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x1, y1}, {x0, y1}, {x0, y0}};
        for (const auto& c : corners) *v++ = Vertex24{c[0], c[1], 0.5f, 0xFFFFFFFFu, 0.0f, 0.0f};
    }
    Graphics_EndPixelOverlay();
}
