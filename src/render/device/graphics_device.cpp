/*
 * Owns the graphics device: picks an adapter and mode, creates and resets the device, opens, ends,
 * clears and presents frames, and tracks the window and buffer sizes. Everything works on one
 * context, `g_ctx`, which shutdown replaces with a fresh one. `GR_D3D_Init` creates the device and
 * then what depends on it; each frame then runs begin, drawing, end and present, with `frameDepth`
 * turning away unpaired calls. Size and full-screen changes are recorded first and take effect in
 * a device reset.
 */
#include "render/device/graphics_device.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/console.h"
#include "core/timing.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/d3d/model3d.h"
#include "render/debug/debug_overlay.h"
#include "render/device/display_modes.h"
#include "render/device/render_state_cache.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/primitives.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/pixel_transfers.h"
#include "render/texture/surface.h"
#include "render/texture/texture.h"
#include "render/texture/texture_list.h"
#include "render/vertex/vertex_builder.h"

namespace {

// The group links are positions in the adapter list, not system ordinals: the two differ once an
// adapter has been skipped.
struct AdapterRecord {
    uint32_t flags = 0;  // 1 taller than wide, 2 not the master of its group
    GpuCaps caps;
    char driver[512] = "";
    char description[512] = "";
    char deviceName[512] = "";
    // These defaults stay when the adapter's current mode cannot be read.
    int32_t modeX = 0, modeY = 0, modeWidth = 640, modeHeight = 480, modeBits = 8, modeFrequency = 60;
    uint32_t ordinal = 0;
    std::vector<DisplayModeEntry> modes;
    int32_t master = -1;  // index of the group's master adapter
    int32_t nextInGroup = -1;
};

// Several sizes live side by side: the back buffer drawn into, the screen size limited to the
// display, the client area last read or set, and the windowed size to return to. They can differ,
// above all in full screen.
struct DeviceContext {
    GpuSystem* system = nullptr;
    bool plainInterface = true;
    GpuDevice* device = nullptr;
    GpuPresentParams params;
    GpuCaps caps;
    // The supported sample counts ORed together: support for 2 and 4 gives 6.
    int32_t multisampleSupport = 0;
    int32_t requestedMultisample = 0;
    // The swap effect in force or wanted, kept apart from `params` so that a reset can fill them
    // in anew.
    uint32_t swapEffect = kGpuSwapCopy;
    int32_t simultaneousTargets = 1;
    // 0 outside a frame, 1 between begin and end.
    int32_t frameDepth = 0;
    int32_t backBufferWidth = 0, backBufferHeight = 0;
    int32_t screenWidth = 0, screenHeight = 0;
    int32_t clientWidth = 0, clientHeight = 0;
    int32_t windowedWidth = 0, windowedHeight = 0;
    // The back-buffer size saved on entering full screen. -1 means that none is saved.
    int32_t restoreWidth = -1, restoreHeight = -1;
    // The size asked for and not yet taken by a reset. A negative part means no request.
    int32_t pendingWidth = -1, pendingHeight = -1;
    bool userResized = false;
    bool fullscreen = false;
    bool vsync = false;
    bool manualVsync = false;
    bool softwareVertexProcessing = false;
    bool manualClears = false;
    bool smallVertexBuffers = false;
    bool interpolate = false;
    bool keepAspect = false;
    bool windowShown = false;
    bool borderless = false;
    int64_t presents = 0;
    // Microseconds the last present took, which `Debug_MeasureFrame` adds to the next frame's
    // time.
    int64_t presentTime = 0;
    std::vector<AdapterRecord> adapters;
    GraphicsDeviceOptions options;  // the start-up sets them before each device
    // Byte 0 follows full screen. Byte 1 lets `Display_SetMouse` move the pointer and starts as 1.
    uint8_t shared[8] = {0, 1, 0, 0, 0, 0, 0, 0};
};

DeviceContext g_ctx;

uint32_t PresentInterval() {
    if (g_ctx.manualVsync) return kGpuPresentIntervalOne;
    return g_ctx.vsync ? kGpuPresentIntervalDefault : kGpuPresentIntervalImmediate;
}

void ReadClientSize() {
    int w = 0, h = 0;
    PlatformWindow_GetClientSize(&w, &h);
    g_ctx.clientWidth = w;
    g_ctx.clientHeight = h;
}

void SetDeviceViewport(int32_t width, int32_t height) {
    // An empty size leaves the viewport as it was.
    if (g_ctx.device == nullptr || width <= 0 || height <= 0) return;
    g_ctx.device->SetViewport(GpuViewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0, 1});
}

// The outer window's size for a client size (the frame SDL reports around it).
void OuterSize(int32_t width, int32_t height, int32_t* outerWidth, int32_t* outerHeight) {
    int top = 0, left = 0, bottom = 0, right = 0;
    PlatformWindow_GetBorders(&top, &left, &bottom, &right);
    *outerWidth = width + left + right;
    *outerHeight = height + top + bottom;
}

// The clears of adapters that mishandle a device clear: a quad over each target at
// the clear depth, drawn under states that write exactly what the flags ask.
void ManualClear(uint32_t argb, float depth, int32_t flags) {
    GpuDevice* d = g_ctx.device;
    // A copy taken before anything changes. The end of the function puts the device back from it.
    GpuDeviceState saved = d->State();
    GpuSurface* targets[kGpuMaxRenderTargets] = {};
    int32_t count = std::min<int32_t>(g_ctx.simultaneousTargets, kGpuMaxRenderTargets);
    // Each target handed out carries a reference, which is released once the targets are bound
    // again.
    for (int32_t i = 0; i < count; ++i) d->GetRenderTarget(static_cast<uint32_t>(i), &targets[i]);
    GpuSurface* depthSurface = nullptr;
    d->GetDepthStencilSurface(&depthSurface);
    GpuViewport viewport;
    d->GetViewport(&viewport);
    // Depth is written only while the depth test is enabled, so it is on here and the write flag
    // below decides.
    d->SetRenderState(GpuRenderState::ZEnable, 1);
    d->SetRenderState(GpuRenderState::ZFunc, 8);
    d->SetRenderState(GpuRenderState::AlphaBlendEnable, 0);
    d->SetRenderState(GpuRenderState::AlphaTestEnable, 0);
    d->SetRenderState(GpuRenderState::Lighting, 0);
    d->SetRenderState(GpuRenderState::CullMode, 1);
    // Without flag 1 no colour channel is written, so a depth-only clear leaves the picture alone.
    d->SetRenderState(GpuRenderState::ColorWriteEnable, (flags & 1) != 0 ? 15u : 0u);
    d->SetRenderState(GpuRenderState::ZWriteEnable, (flags & 2) != 0 ? 1u : 0u);
    d->SetTexture(0, nullptr);
    d->SetShaderProgram(nullptr);  // the fixed-function pipeline draws the clear
    // With identity transforms the corners from -1 to 1 are clip coordinates, so the quad covers
    // the whole viewport whatever its size.
    GpuMatrix identity;
    d->SetTransform(GpuTransform::World, identity);
    d->SetTransform(GpuTransform::View, identity);
    d->SetTransform(GpuTransform::Projection, identity);
    d->SetFVF(kGpuFvfXyz | kGpuFvfDiffuse);
    struct Vertex {
        float x, y, z;
        uint32_t colour;
    } const quad[4] = {{-1, -1, depth, argb}, {-1, 1, depth, argb}, {1, -1, depth, argb}, {1, 1, depth, argb}};
    // With a single bound target the quad can be drawn as things stand. With more, each is bound
    // alone in slot 0 and gets its own quad.
    int32_t bound = 0;
    for (int32_t i = 0; i < count; ++i) bound += targets[i] != nullptr ? 1 : 0;
    for (int32_t i = 0; i < count; ++i) {
        if (targets[i] == nullptr) continue;
        if (bound > 1) {
            d->SetRenderTarget(0, targets[i]);
            for (int32_t j = 1; j < count; ++j) d->SetRenderTarget(static_cast<uint32_t>(j), nullptr);
            // The depth surface goes with the first target only, so depth is written once.
            d->SetDepthStencilSurface(i == 0 ? depthSurface : nullptr);
            // Binding a target to slot 0 resets the viewport to that target's full size in
            // Direct3D 9, so the saved one is set again.
            d->SetViewport(viewport);
        }
        d->DrawPrimitiveUP(GpuPrimitive::TriangleStrip, 2, quad, sizeof(Vertex));
    }
    for (int32_t i = 0; i < count; ++i) {
        // Slot 0 is always put back, since the loop above used it for each target. The other slots
        // were left empty there, so only those that held a target need it.
        if (bound > 1 && (i == 0 || targets[i] != nullptr)) d->SetRenderTarget(static_cast<uint32_t>(i), targets[i]);
        if (targets[i] != nullptr) targets[i]->Release();
    }
    // Bound again before the reference is released, so the surface stays alive in between.
    d->SetDepthStencilSurface(depthSurface);
    if (depthSurface != nullptr) depthSurface->Release();
    d->SetViewport(viewport);
    // Restores the whole table instead of tracking which states the clear touched. A state set
    // above later on needs no line here.
    for (uint32_t s = 0; s < static_cast<uint32_t>(GpuRenderState::Count); ++s)
        d->SetRenderState(static_cast<GpuRenderState>(s), saved.render[s]);
    d->SetTexture(0, saved.textures[0]);
    d->SetTransform(GpuTransform::World, saved.world);
    d->SetTransform(GpuTransform::View, saved.view);
    d->SetTransform(GpuTransform::Projection, saved.projection);
    d->SetFVF(saved.fvf);
    d->SetShaderProgram(saved.shader);
}

// Success needs both an Ok result and a device.
bool CreateWithParams(uint32_t adapter, uint32_t behaviour) {
    GpuResult r = g_ctx.system->CreateDevice(adapter, behaviour, g_ctx.params, &g_ctx.device);
    return r == GpuResult::Ok && g_ctx.device != nullptr;
}

}  // namespace

void Graphics_SetDeviceOptions(const GraphicsDeviceOptions& options) { g_ctx.options = options; }
void Graphics_SetAlternateSync(bool on) { g_ctx.options.manualVsync = on; }
bool Graphics_GetAlternateSync() { return g_ctx.options.manualVsync; }

uint8_t Graphics_SharedByte(int32_t index) { return index >= 0 && index < 8 ? g_ctx.shared[index] : 0; }
void Graphics_SetSharedByte(int32_t index, uint8_t value) {
    if (index >= 0 && index < 8) g_ctx.shared[index] = value;
}

GpuDevice* Graphics_Device() { return g_ctx.device; }
GpuSystem* Graphics_System() { return g_ctx.system; }
bool Graphics_DeviceExists() { return g_ctx.device != nullptr; }

void Graphics_PlatformInit() {}

void Graphics_FatalMessage(const char* text) { ShowMessage(text); }

// Needs an existing window. The device comes first, then the batch method, matrices, states and
// tables, and last the overlay.
bool GR_D3D_Init(int32_t width, int32_t height, uint32_t generalFlags) {
    if (!PlatformWindow_Exists()) return false;
    ReadClientSize();
    // The smaller of the size asked for and the client area: 1024 asked on an 800-wide client
    // gives 800. A client size of 0 counts as unknown and leaves the request alone.
    g_ctx.screenWidth = g_ctx.clientWidth > 0 ? std::min(width, g_ctx.clientWidth) : width;
    g_ctx.screenHeight = g_ctx.clientHeight > 0 ? std::min(height, g_ctx.clientHeight) : height;
    int32_t depth = Display_GetColourDepth();
    if (depth != 16 && depth != 32) {
        ShowMessage(
            "This program requires 16-bit (High Color) or 32-bit (Full Color) mode. Please change this in "
            "your display properties and run again.");
        return false;
    }
    // A failure does not return here: the steps below still run and the result is answered at the
    // end.
    bool created = Graphics_CreateDevice(g_ctx.screenWidth, g_ctx.screenHeight, generalFlags);
    VertexBatch_SetMethod(g_ctx.options.vertexBufferMethod);
    float identity[16];
    Matrix_Identity(identity);
    Graphics_SetMatrix(MATRIX_WORLD, identity);
    RenderStateCache::Reset();
    Graphics_RestoreStates();
    Graphics_ClearScreen(0, 1.0f, 0, 7);
    if (g_ctx.device != nullptr) {
        Graphics_Flush();
        // Uses the back buffer's size, since full screen takes the display's size and not the one
        // asked for.
        Graphics_SetViewport(0, 0, g_ctx.backBufferWidth, g_ctx.backBufferHeight);
        Graphics_SetViewArea(0, 0, static_cast<float>(g_ctx.backBufferWidth),
                             static_cast<float>(g_ctx.backBufferHeight), 0);
    }
    // The texture of untextured drawing through shaders.
    if (g_ctx.device != nullptr) GR_Texture_CreateWhite();
    Graphics_InitCircleTables();
    g_ctx.frameDepth = 0;
    Graphics_InitTiming();
    // Comes after the device, which the font texture needs.
    Debug_InitOverlay();
    return created;
}

// Tries the wanted set-up first and falls back to a 16-bit depth buffer, the discard swap effect
// and software vertex processing. Without a graphics system it answers false; when the last
// attempt fails it ends the program.
bool Graphics_CreateDevice(int32_t width, int32_t height, uint32_t flags) {
    // No desktop window manager library to load here: manual vsync has no effect,
    // and the plain interface (with its managed pool) is used.
    g_ctx.plainInterface = true;
    g_ctx.manualVsync = false;
    // The flag bits add up: 0x0B is 1 + 2 + 8, that is full screen, vsync and interpolation.
    g_ctx.vsync = (flags & 2) != 0;
    g_ctx.interpolate = (flags & 8) != 0;
    g_ctx.keepAspect = (flags & 0x10) != 0;
    g_ctx.borderless = (flags & 0x4000) != 0;
    // The flag or the start-up option is enough to choose software processing.
    g_ctx.softwareVertexProcessing = (flags & 4) != 0 || g_ctx.options.softwareVertexProcessing;
    uint32_t behaviour = g_ctx.softwareVertexProcessing ? (kGpuCreateSoftwareVertexProcessing | kGpuCreateFpuPreserve)
                                                        : (kGpuCreateHardwareVertexProcessing | kGpuCreateFpuPreserve);

    LogConsole->Output("Create D3D9 interface\n");
    std::string fallback;
    g_ctx.system = Gpu_CreateSystem(&fallback);
    // A text in `fallback` gives the reason why the recording device was taken instead.
    if (!fallback.empty())
        LogConsole->Output("OpenGL not available (%s): using the recording device\n", fallback.c_str());
    if (g_ctx.system == nullptr) {
        Graphics_FatalMessage("Failed to create Direct3D 9 device");
        return false;
    }

    LogConsole->Output("Enumerate Adapters\n");
    Graphics_EnumerateAdapters();
    Graphics_CheckAdapterQuirks();
    DisplayModeEntry mode = Graphics_FindAdapterMode(width, height);
    // An answer without an adapter, as when no mode is listed, is turned into adapter 0.
    uint32_t adapter = static_cast<uint32_t>(std::max(0, mode.adapter));
    g_ctx.fullscreen = (flags & 1) != 0;
    // The window's own size, to return to when full screen ends.
    const int32_t windowedWidth = width, windowedHeight = height;
    // Full screen takes the first adapter's current mode, so 800 x 600 asked on a 1920 x 1080
    // desktop gives a 1920 x 1080 back buffer.
    if (g_ctx.fullscreen && !g_ctx.adapters.empty()) {
        width = g_ctx.adapters[0].modeWidth;
        height = g_ctx.adapters[0].modeHeight;
    }
    LogConsole->Output("Selected Resolution: %dx%d\n", width, height);
    LogConsole->Output("Prepare to create device\n");

    g_ctx.params = GpuPresentParams{};
    // At least 1, because the casts would turn a negative size into a huge one.
    g_ctx.params.backBufferWidth = static_cast<uint32_t>(std::max(1, width));
    g_ctx.params.backBufferHeight = static_cast<uint32_t>(std::max(1, height));
    g_ctx.params.backBufferFormat = GpuFormat::A8R8G8B8;
    g_ctx.params.backBufferCount = g_ctx.manualVsync ? 2 : 1;
    g_ctx.params.multiSampleType = 0;
    g_ctx.params.swapEffect = g_ctx.manualVsync ? kGpuSwapFlipEx : kGpuSwapCopy;
    g_ctx.swapEffect = g_ctx.params.swapEffect;
    g_ctx.params.windowed = !g_ctx.fullscreen;
    g_ctx.params.enableAutoDepthStencil = true;
    g_ctx.params.autoDepthStencilFormat = GpuFormat::D24S8;
    g_ctx.params.presentationInterval = PresentInterval();
    g_ctx.shared[0] = g_ctx.fullscreen ? 1 : 0;
    // The window covers the display before the device is created for it.
    if (g_ctx.fullscreen) PlatformWindow_SetFullscreen(true);

    LogConsole->Output("Creating D3D device - ARGB=32bit, D24S8, SwapEffect=Copy, %s\n",
                       g_ctx.softwareVertexProcessing ? "Software vertex processing" : "Hardware vertex processing");
    bool created = CreateWithParams(adapter, behaviour);
    if (!created && g_ctx.manualVsync) {
        g_ctx.manualVsync = false;
        g_ctx.params.presentationInterval = PresentInterval();
        g_ctx.params.backBufferCount = 1;
        g_ctx.params.swapEffect = g_ctx.swapEffect = kGpuSwapCopy;
        created = CreateWithParams(adapter, behaviour);
    }
    if (!created) {
        g_ctx.params.autoDepthStencilFormat = GpuFormat::D16;
        g_ctx.params.swapEffect = g_ctx.swapEffect = kGpuSwapDiscard;
        LogConsole->Output("Creating D3D device - ARGB=32bit, D16, SwapEffect=Discard, Software Vertex Processing\n");
        created = CreateWithParams(adapter, kGpuCreateSoftwareVertexProcessing | kGpuCreateFpuPreserve);
    }
    if (!created) {
        Graphics_FatalMessage(
            "Failed to create Direct3D Device. Please check that your drivers are up-to-date. "
            "Alternatively try switching your computer to a lower resolution to reduce graphics "
            "memory requirements.");
        // The program ends here, so callers see false only when there is no graphics system.
        std::exit(-1);
    }

    LogConsole->Output("Creating screen render target\n");
    g_ctx.backBufferWidth = width;
    g_ctx.backBufferHeight = height;
    g_ctx.windowedWidth = windowedWidth;
    g_ctx.windowedHeight = windowedHeight;
    LogConsole->Output("Get Device Caps\n");
    g_ctx.caps = g_ctx.device->Caps();
    g_ctx.multisampleSupport = 0;
    // Each count is a single bit, so ORing them loses nothing.
    for (uint32_t samples : {2u, 4u, 8u, 16u}) {
        if (g_ctx.system->CheckDeviceMultiSampleType(0, true, samples) == GpuResult::Ok)
            g_ctx.multisampleSupport |= static_cast<int32_t>(samples);
    }
    // At most 4, even when the device reports more. `ManualClear` loops over this many slots.
    g_ctx.simultaneousTargets = static_cast<int32_t>(std::min<uint32_t>(g_ctx.caps.numSimultaneousRTs, 4));
    // The device has just taken its size, so an older request must not change it at the next
    // reset.
    g_ctx.pendingWidth = -1;
    g_ctx.pendingHeight = -1;
    LogConsole->Output("Graphics initialisation end...\n");
    return true;
}

// Works in two passes: the first collects the usable adapters and their modes, the second links
// the groups. The links need the full list, since a master may come after its slave.
void Graphics_EnumerateAdapters() {
    g_ctx.adapters.clear();
    if (g_ctx.system == nullptr) return;
    uint32_t count = g_ctx.system->AdapterCount();
    for (uint32_t ordinal = 0; ordinal < count; ++ordinal) {
        AdapterRecord record;
        // Adapters whose capabilities cannot be read, or whose device type is not 1, are left out.
        // Positions in the list can therefore differ from ordinals.
        if (g_ctx.system->GetDeviceCaps(ordinal, &record.caps) != GpuResult::Ok || record.caps.deviceType != 1)
            continue;
        GpuAdapterIdentifier id;
        if (g_ctx.system->GetAdapterIdentifier(ordinal, &id) == GpuResult::Ok) {
            std::snprintf(record.driver, sizeof record.driver, "%s", id.driver);
            std::snprintf(record.description, sizeof record.description, "%s", id.description);
            std::snprintf(record.deviceName, sizeof record.deviceName, "%s", id.deviceName);
        }
        GpuDisplayMode current;
        if (g_ctx.system->GetAdapterDisplayMode(ordinal, &current) == GpuResult::Ok) {
            record.modeX = current.x;
            record.modeY = current.y;
            record.modeWidth = static_cast<int32_t>(current.width);
            record.modeHeight = static_cast<int32_t>(current.height);
            record.modeBits = static_cast<int32_t>(current.bitsPerPixel);
            record.modeFrequency = static_cast<int32_t>(current.refreshRate);
        }
        record.ordinal = ordinal;
        uint32_t modes = g_ctx.system->AdapterModeCount(ordinal);
        for (uint32_t i = 0; i < modes; ++i) {
            GpuDisplayMode m;
            if (g_ctx.system->EnumAdapterModes(ordinal, i, &m) != GpuResult::Ok) continue;
            // The same two depths that `GR_D3D_Init` accepts for the desktop.
            if (m.bitsPerPixel != 16 && m.bitsPerPixel != 32) continue;
            DisplayModeEntry entry;
            // The entry's fields are narrow, so large values are capped instead of wrapping: a 300
            // Hz mode is stored as 255.
            entry.width = static_cast<int16_t>(std::min<uint32_t>(m.width, 32767));
            entry.height = static_cast<int16_t>(std::min<uint32_t>(m.height, 32767));
            entry.bitsPerPixel = static_cast<uint8_t>(m.bitsPerPixel);
            entry.frequency = static_cast<uint8_t>(std::min<uint32_t>(m.refreshRate, 255));
            // The number in the system's own list, not the position in `modes`, which lacks the
            // skipped ones.
            entry.modeNumber = static_cast<uint16_t>(i);
            entry.adapter = static_cast<int32_t>(ordinal);
            record.modes.push_back(entry);
        }
        if (record.modeWidth < record.modeHeight) record.flags |= 1;
        g_ctx.adapters.push_back(std::move(record));
    }
    // Slaves of a group hang off their master, newest first.
    for (size_t i = 0; i < g_ctx.adapters.size(); ++i) {
        AdapterRecord& record = g_ctx.adapters[i];
        // A group size of 0 marks an adapter that is not its group's master.
        if (record.caps.numberOfAdaptersInGroup != 0) continue;
        record.flags |= 2;
        for (size_t m = 0; m < g_ctx.adapters.size(); ++m) {
            if (g_ctx.adapters[m].ordinal == record.caps.masterAdapterOrdinal && m != i) {
                record.master = static_cast<int32_t>(m);
                // Inserts at the head of the master's chain: with master 0 and slaves 1 and 2, the
                // chain is first 0, 1 and then 0, 2, 1.
                record.nextInGroup = g_ctx.adapters[m].nextInGroup;
                g_ctx.adapters[m].nextInGroup = static_cast<int32_t>(i);
                break;
            }
        }
    }
}

int32_t Graphics_AdapterCount() { return static_cast<int32_t>(g_ctx.adapters.size()); }

// Looks first for a mode at least as tall as asked, and only without one for the nearest area.
// Only the first adapter's modes are searched.
DisplayModeEntry Graphics_FindAdapterMode(int32_t width, int32_t height) {
    DisplayModeEntry answer;
    // Without any listed mode the first adapter is used.
    if (g_ctx.adapters.empty() || g_ctx.adapters[0].modes.empty()) return answer;
    const std::vector<DisplayModeEntry>& modes = g_ctx.adapters[0].modes;
    int64_t bestHeight = 999999999, bestWidth = 999999999;
    const DisplayModeEntry* chosen = nullptr;
    for (const DisplayModeEntry& mode : modes) {
        int64_t dh = int64_t{mode.height} - height;
        int64_t dw = int64_t{mode.width} - width;
        // Example for 800 x 600: 640 x 480 is too short, 1024 x 768 is taken with differences of
        // 168 and 224, and 1280 x 1024 loses with 424.
        if (dh >= 0 && dh < bestHeight) {
            chosen = &mode;
            if (dw >= 0 && dw < bestWidth) {
                bestHeight = dh;
                bestWidth = dw;
            }
        }
    }
    if (chosen != nullptr) return *chosen;
    // Reached when each listed mode is shorter than the height asked for.
    double bestScore = 0.0;
    double area = static_cast<double>(width) * static_cast<double>(height);
    for (const DisplayModeEntry& mode : modes) {
        // The score is the relative difference in area. For 1600 x 1200, 1280 x 1024 scores about
        // 0.32 and 1024 x 768 about 0.59, so the first wins. An empty request scores 0 throughout,
        // which avoids a division by zero and leaves the choice to the tie rules.
        double score = area > 0.0 ? std::fabs(1.0 - static_cast<double>(mode.width) * mode.height / area) : 0.0;
        if (chosen == nullptr || score < bestScore) {
            chosen = &mode;
            bestScore = score;
        } else if (score == bestScore) {
            // Among equal areas 32-bit modes win, and among those the refresh rate nearest to 60.
            if (mode.bitsPerPixel == 32 && chosen->bitsPerPixel != 32) {
                chosen = &mode;
            } else if (mode.bitsPerPixel == 32 && chosen->bitsPerPixel == 32 &&
                       std::abs(mode.frequency - 60) < std::abs(chosen->frequency - 60)) {
                chosen = &mode;
            }
        }
    }
    // Never null here: the list is not empty, and the loop takes its first mode unconditionally.
    return *chosen;
}

void Graphics_CheckAdapterQuirks() {
    // The start-up option switches both quirks on by itself, whatever the adapter calls itself.
    g_ctx.manualClears = g_ctx.options.intel;
    g_ctx.smallVertexBuffers = g_ctx.options.intel;
    VertexBatch_SetSmallBuffers(g_ctx.smallVertexBuffers);
    // `vanilla` skips only the test of the description; the option's values above stay.
    if (g_ctx.options.vanilla || g_ctx.adapters.empty()) return;
    std::string description = g_ctx.adapters[0].description;
    // Lower-cased so that the search ignores case. The cast matters because `tolower` must not be
    // given a negative character.
    for (char& c : description) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (description.find("intel") != std::string::npos) {
        g_ctx.manualClears = true;
        g_ctx.smallVertexBuffers = true;
        VertexBatch_SetSmallBuffers(true);
        LogConsole->Output("Switching to manual clears\n");
    }
}

bool Graphics_ManualClears() { return g_ctx.manualClears; }
bool Graphics_SmallVertexBuffers() { return g_ctx.smallVertexBuffers; }
const char* Graphics_AdapterDescription() { return g_ctx.adapters.empty() ? "" : g_ctx.adapters[0].description; }

// False without a device or while a frame is already open, so a second begin neither restarts the
// scene nor loses the timing marks.
bool Graphics_DeviceBeginScene() {
    if (g_ctx.device == nullptr || g_ctx.frameDepth != 0) return false;
    // A lost device that can come back is reset here, before the scene begins.
    if (g_ctx.device->TestCooperativeLevel() == GpuResult::DeviceNotReset) Graphics_ResetDevice();
    g_ctx.device->BeginScene();
    ReadClientSize();
    // Opens the "Total" mark after a possible reset, so the reset's duration is not counted in the
    // frame.
    Debug_TimingReset();
    g_ctx.frameDepth = 1;
    return true;
}

// Answers whether there is a device, not whether a frame was opened: it is true for a frame
// already running too.
bool Graphics_BeginFrame() {
    if (g_ctx.device == nullptr) return false;
    Graphics_DeviceBeginScene();
    return true;
}

bool Graphics_DeviceEndScene() {
    if (g_ctx.device == nullptr || g_ctx.frameDepth != 1) return false;
    // Batched vertices must go out while the scene is still open.
    Graphics_Flush();
    if (Debug_FrameTimingOpen()) Debug_MeasureFrame();  // a frame drawn without the overlay
    g_ctx.frameDepth = 0;
    Graphics_Flush();
    VertexBatch_EndFrame();
    g_ctx.device->EndScene();
    return true;
}

// Ends the scene, presents when asked and updates the frame timing in either case.
bool Graphics_EndFrame(bool present) {
    if (g_ctx.device == nullptr) return false;
    // An end without a begin does nothing.
    if (!Graphics_DeviceEndScene()) return false;
    if (present) {
        // The frame's rate was measured before this present, so the duration counts in the next
        // frame. Without a present the older value stays.
        int64_t start = Timing_GetMicroseconds();
        Graphics_Present();
        g_ctx.presentTime = Timing_GetMicroseconds() - start;
    }
    Graphics_UpdateFrameTiming();
    return true;
}

// True only for the call that really shows the window. The flag lives in the context, so after a
// shutdown the first present shows the window again.
bool Graphics_ShowWindowFirstTime() {
    if (g_ctx.windowShown) return false;
    g_ctx.windowShown = true;
    PlatformWindow_Show();
    return true;
}

namespace {
// The process's: the game test program turns it off once, for every game it runs.
bool g_presentToWindow = true;
}  // namespace

void Graphics_SetPresentToWindow(bool copy) { g_presentToWindow = copy; }
bool Graphics_PresentsToWindow() { return g_presentToWindow; }

bool Graphics_Present() {
    if (g_ctx.device == nullptr) return false;
    Graphics_ShowWindowFirstTime();
    if (!g_presentToWindow) {
        // Counted as a present, so `Graphics_PresentCount` goes on rising without a picture
        // reaching the window.
        ++g_ctx.presents;
        return true;
    }
    if (g_ctx.manualVsync && g_ctx.vsync && RunFlags.DeviceResetCountdown != 1) {
        GpuRasterStatus status;
        while (g_ctx.device->GetRasterStatus(&status) == GpuResult::Ok && !status.inVBlank) {
        }
    }
    bool ok = g_ctx.device->Present() == GpuResult::Ok;
    // Only successful presents count.
    if (ok) ++g_ctx.presents;
    return ok;
}

int32_t Graphics_FrameDepth() { return g_ctx.frameDepth; }
int64_t Graphics_LastPresentTime() { return g_ctx.presentTime; }

// Works only inside an open frame and with some flag set; otherwise it returns without touching
// anything.
void Graphics_ClearScreen(uint32_t colour, float depth, int32_t stencil, int32_t flags) {
    (void)stencil;
    if (g_ctx.device == nullptr || flags == 0 || g_ctx.frameDepth != 1) return;
    // Drawing batched before the clear must reach the target first, or it would appear on top of
    // the cleared picture.
    Graphics_Flush();
    // BGR with alpha on top, to ARGB.
    uint32_t argb = (colour & 0xFF00FF00u) | ((colour & 0xFFu) << 16) | ((colour >> 16) & 0xFFu);
    if (!g_ctx.manualClears) {
        g_ctx.device->Clear(0, nullptr, static_cast<uint32_t>(flags) & 7u, argb, 1.0f, 0);
        return;
    }
    ManualClear(argb, depth, flags);
}

void Graphics_SetPendingWindowSize(int32_t width, int32_t height) {
    g_ctx.pendingWidth = width;
    g_ctx.pendingHeight = height;
    // Marks the size as chosen by the user, so the next reset leaves the window where it is
    // instead of centring it.
    g_ctx.userResized = true;
}

void Graphics_GetPendingWindowSize(int32_t* width, int32_t* height) {
    if (width != nullptr) *width = g_ctx.pendingWidth;
    if (height != nullptr) *height = g_ctx.pendingHeight;
}

bool Graphics_UserResized() { return g_ctx.userResized; }
void Graphics_SetUserResized(bool resized) { g_ctx.userResized = resized; }

void Graphics_ApplyPendingWindowSize() { Graphics_ResetWindowSize(); }

// Above 1, each call sizes the window and counts down; at 1 the device resets. Starting from 3,
// two calls size the window, the third resets, and the countdown rests at 0.
void Graphics_RunResetCountdown() {
    if (RunFlags.DeviceResetCountdown > 1) {
        Graphics_ApplyPendingWindowSize();
        --RunFlags.DeviceResetCountdown;
    } else if (RunFlags.DeviceResetCountdown == 1) {
        // The device resets outside a frame: one still open (start-up's, for a reset
        // asked for in the first room) is ended first and begun again.
        const bool inFrame = g_ctx.frameDepth == 1;
        // Ended without a present, so the half-drawn frame is not shown.
        if (inFrame) Graphics_EndFrame(false);
        Graphics_ResetDevice();
        if (inFrame) Graphics_BeginFrame();
        RunFlags.DeviceResetCountdown = 0;
    }
}

void Graphics_ResetWindowSize() {
    // Full screen, or no pending size, leaves the window alone.
    if (g_ctx.fullscreen || g_ctx.pendingWidth < 0 || g_ctx.pendingHeight < 0 || !PlatformWindow_Exists()) return;
    // The top-left corner stays; the client takes the pending size.
    PlatformWindow_SetClientSize(g_ctx.pendingWidth, g_ctx.pendingHeight);
    Graphics_ClampWindowSize(g_ctx.pendingWidth, g_ctx.pendingHeight);
}

bool Graphics_ResetDevice() {
    // Surfaces go first: Direct3D 9 refuses a reset while render targets in the default pool are
    // alive.
    Surface_FreeAll();
    if (!Graphics_ResetDeviceWindow()) return false;
    Graphics_ClearScreen(0, 1.0f, 0, 7);
    Graphics_RestoreStates();
    return true;
}

// Chooses the new size, resets the device with fallbacks and then brings the window and the stored
// sizes in line. The pending size is used up only on success.
bool Graphics_ResetDeviceWindow() {
    // On the way back from full screen the saved size becomes the pending one, unless a newer
    // request is waiting. It is forgotten either way, so it serves once.
    if (!g_ctx.fullscreen && g_ctx.restoreWidth >= 0) {
        if (g_ctx.pendingWidth < 0) {
            g_ctx.pendingWidth = g_ctx.restoreWidth;
            g_ctx.pendingHeight = g_ctx.restoreHeight;
        }
        g_ctx.restoreWidth = -1;
        g_ctx.restoreHeight = -1;
    }
    if (g_ctx.device == nullptr || g_ctx.system == nullptr) return false;
    GpuDisplayMode display;
    if (g_ctx.system->GetAdapterDisplayMode(0, &display) != GpuResult::Ok) return false;
    // A sample count the adapter cannot do in this window mode is dropped, together with the swap
    // effect it needed.
    if (g_ctx.system->CheckDeviceMultiSampleType(0, !g_ctx.fullscreen,
                                                 static_cast<uint32_t>(g_ctx.requestedMultisample)) != GpuResult::Ok) {
        g_ctx.requestedMultisample = 0;
        g_ctx.swapEffect = kGpuSwapCopy;
    }
    bool pending = g_ctx.pendingWidth >= 0 && g_ctx.pendingHeight >= 0;
    int32_t width = pending ? g_ctx.pendingWidth : g_ctx.backBufferWidth;
    int32_t height = pending ? g_ctx.pendingHeight : g_ctx.backBufferHeight;
    if (g_ctx.fullscreen) {
        PlatformWindow_SetFullscreen(true);
        g_ctx.params.windowed = false;
        g_ctx.shared[0] = 1;
        // Full screen follows the display's current size. A pending size waits for the return to a
        // window.
        width = static_cast<int32_t>(display.width);
        height = static_cast<int32_t>(display.height);
        g_ctx.backBufferWidth = width;
        g_ctx.backBufferHeight = height;
    } else {
        PlatformWindow_SetFullscreen(false);
        g_ctx.params.windowed = true;
        g_ctx.shared[0] = 0;
        // Without a request the window gets back the size it had, not the full-screen back
        // buffer's.
        if (!pending) {
            width = g_ctx.windowedWidth;
            height = g_ctx.windowedHeight;
            g_ctx.clientWidth = width;
            g_ctx.clientHeight = height;
        }
    }
    g_ctx.params.backBufferWidth = static_cast<uint32_t>(std::max(1, width));
    g_ctx.params.backBufferHeight = static_cast<uint32_t>(std::max(1, height));
    g_ctx.params.backBufferCount = g_ctx.manualVsync ? 2 : 1;
    g_ctx.params.swapEffect = g_ctx.manualVsync ? kGpuSwapFlipEx : g_ctx.swapEffect;
    g_ctx.params.multiSampleType = static_cast<uint32_t>(g_ctx.requestedMultisample);
    g_ctx.params.presentationInterval = PresentInterval();
    GpuResult r = g_ctx.device->Reset(g_ctx.params);
    if (r != GpuResult::Ok) {
        LogConsole->Output("Reset() Failed: %X\n", static_cast<uint32_t>(r));
        if (g_ctx.manualVsync) {
            g_ctx.manualVsync = false;
            g_ctx.params.presentationInterval = PresentInterval();
            g_ctx.params.swapEffect = g_ctx.swapEffect;
            g_ctx.params.backBufferCount = 1;
            r = g_ctx.device->Reset(g_ctx.params);
        }
        if (r != GpuResult::Ok) {
            // The last attempt gives up multisampling and takes the discard swap effect. Both are
            // stored, so later resets start from what worked.
            g_ctx.requestedMultisample = 0;
            g_ctx.params.multiSampleType = 0;
            g_ctx.swapEffect = g_ctx.params.swapEffect = kGpuSwapDiscard;
            LogConsole->Output("Change SWAP+Multisample type effect, try Reset() again\n");
            r = g_ctx.device->Reset(g_ctx.params);
            // The pending size is still set here, so a later attempt can use it.
            if (r != GpuResult::Ok) return false;
        }
    }
    if (pending && !g_ctx.fullscreen) {
        g_ctx.backBufferWidth = g_ctx.pendingWidth;
        g_ctx.backBufferHeight = g_ctx.pendingHeight;
    }
    Graphics_ClampWindowSize(g_ctx.backBufferWidth, g_ctx.backBufferHeight);
    if (!g_ctx.fullscreen) {
        // In a window the windowed, client and back-buffer sizes all become the new size.
        g_ctx.windowedWidth = width;
        g_ctx.windowedHeight = height;
        g_ctx.clientWidth = width;
        g_ctx.clientHeight = height;
        g_ctx.backBufferWidth = width;
        g_ctx.backBufferHeight = height;
        PlatformWindow_SetClientSize(width, height);
        // A size set by the program centres the window, borders included: an 816-wide frame on a
        // 1920-wide display at 0 goes to x 552.
        if (!g_ctx.userResized) {
            int32_t outerWidth = 0, outerHeight = 0;
            OuterSize(width, height, &outerWidth, &outerHeight);
            PlatformWindow_SetPosition(display.x + (static_cast<int32_t>(display.width) - outerWidth) / 2,
                                       display.y + (static_cast<int32_t>(display.height) - outerHeight) / 2);
        }
        Graphics_ClampWindowSize(width, height);
    } else if (pending) {
        // The size asked for during full screen is kept as the window's size for later.
        g_ctx.windowedWidth = g_ctx.pendingWidth;
        g_ctx.windowedHeight = g_ctx.pendingHeight;
    }
    g_ctx.userResized = false;
    Graphics_ClearScreen(0, 1.0f, 0, 7);
    g_ctx.pendingWidth = -1;
    g_ctx.pendingHeight = -1;
    // A reset returns the device's states to their defaults, so the cached ones are set again.
    Graphics_RestoreStates();
    return true;
}

// Sets the screen size and the viewport, not the window. A width of 2560 on a 1920-wide display
// becomes 1920.
void Graphics_ClampWindowSize(int32_t width, int32_t height) {
    GpuDisplayMode display;
    if (g_ctx.system != nullptr && g_ctx.system->GetAdapterDisplayMode(0, &display) == GpuResult::Ok) {
        width = std::min(width, static_cast<int32_t>(display.width));
        height = std::min(height, static_cast<int32_t>(display.height));
    }
    // An unchanged size leaves the viewport alone, whatever it was set to meanwhile.
    if (width == g_ctx.screenWidth && height == g_ctx.screenHeight) return;
    g_ctx.screenWidth = width;
    g_ctx.screenHeight = height;
    SetDeviceViewport(width, height);
}

void Graphics_GetScreenSize(int32_t* width, int32_t* height) {
    if (width != nullptr) *width = g_ctx.screenWidth;
    if (height != nullptr) *height = g_ctx.screenHeight;
}

void Graphics_GetBackBufferSize(int32_t* width, int32_t* height) {
    if (width != nullptr) *width = g_ctx.backBufferWidth;
    if (height != nullptr) *height = g_ctx.backBufferHeight;
}

// Starts from the whole back buffer and narrows it when the aspect is kept and an application
// surface exists. Unlike the size getters, it needs all four pointers.
void Graphics_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
    const int32_t bw = g_ctx.backBufferWidth, bh = g_ctx.backBufferHeight;
    *left = 0;
    *top = 0;
    *right = bw;
    *bottom = bh;
    if (!Graphics_KeepAspectFlag() || Surface_ApplicationId() == kNoApplicationSurface ||
        !Surface_Exists(Surface_ApplicationId())) {
        return;
    }
    const double aw = Surface_GetWidth(Surface_ApplicationId()), ah = Surface_GetHeight(Surface_ApplicationId());
    // An empty surface or buffer has no ratio to keep, so the full rectangle stands.
    if (aw <= 0 || ah <= 0 || bw <= 0 || bh <= 0) return;
    const double ratio = aw / ah;
    if (bh > bw / ratio) {  // letterboxed: bands above and below
        // Example: a 1280 x 720 surface in a 1280 x 1024 buffer is 720 high, from 152 to 872.
        const double h = ah / aw * bw;
        *top = static_cast<int32_t>((bh - h) / 2);
        *bottom = static_cast<int32_t>(*top + h);
    } else {  // pillarboxed: bands left and right
        // Example: a 640 x 480 surface in a 1920 x 1080 buffer is 1440 wide, from 240 to 1680.
        const double w = bh * ratio;
        *left = static_cast<int32_t>((bw - w) / 2);
        *right = static_cast<int32_t>(*left + w);
    }
}

void Graphics_GetClientSize(int32_t* width, int32_t* height) {
    if (width != nullptr) *width = g_ctx.clientWidth;
    if (height != nullptr) *height = g_ctx.clientHeight;
}

void Graphics_GetWindowedSize(int32_t* width, int32_t* height) {
    if (width != nullptr) *width = g_ctx.windowedWidth;
    if (height != nullptr) *height = g_ctx.windowedHeight;
}

void Graphics_SetWindowedSize(int32_t width, int32_t height) {
    g_ctx.windowedWidth = width;
    g_ctx.windowedHeight = height;
}

void Graphics_GetRestoreSize(int32_t* width, int32_t* height) {
    if (width != nullptr) *width = g_ctx.restoreWidth;
    if (height != nullptr) *height = g_ctx.restoreHeight;
}

bool Graphics_IsFullscreen() { return g_ctx.fullscreen; }

// Records the wish and asks for a reset at the next `Graphics_RunResetCountdown`. Asking for the
// present state does nothing.
void Graphics_SetFullscreenRequest(bool fullscreen) {
    if (fullscreen == g_ctx.fullscreen) return;
    if (fullscreen) {
        // Saved before the change, as the full-screen reset replaces the back-buffer size.
        g_ctx.restoreWidth = g_ctx.backBufferWidth;
        g_ctx.restoreHeight = g_ctx.backBufferHeight;
    }
    g_ctx.fullscreen = fullscreen;
    RunFlags.DeviceResetCountdown = 1;
}

// Resets at once instead of through the countdown. An open frame is ended unshown and begun again,
// because the reset must happen outside a scene.
void Graphics_LeaveFullscreen() {
    Graphics_ShowWindowFirstTime();
    if (!g_ctx.fullscreen) return;
    g_ctx.fullscreen = false;
    if (g_ctx.frameDepth == 1) {
        Graphics_EndFrame(false);
        Graphics_ResetDeviceWindow();
        Graphics_BeginFrame();
    } else {
        Graphics_ResetDeviceWindow();
    }
}

// Stored for the next reset. Direct3D 9 allows multisampling only with the discard swap effect, so
// the two change together, and a level other than 2, 4, 8 or 16 turns it off.
void Graphics_SetMultisample(int32_t level) {
    if (level == 2 || level == 4 || level == 8 || level == 16) {
        g_ctx.requestedMultisample = level;
        g_ctx.swapEffect = kGpuSwapDiscard;
    } else {
        g_ctx.requestedMultisample = 0;
        g_ctx.swapEffect = kGpuSwapCopy;
    }
}

int32_t Graphics_MultisampleSupport() { return g_ctx.multisampleSupport; }
int32_t Graphics_RequestedMultisample() { return g_ctx.requestedMultisample; }
// Takes effect at the next reset, which works out the present interval again.
void Graphics_SetVsyncFlag(bool on) { g_ctx.vsync = on; }

bool Graphics_GetShaderSupport() {
    // The low 16 bits hold the version, major above minor: 0xFFFE0200 leaves 0x200, version 2.0.
    // Both shader kinds must reach it.
    return (g_ctx.caps.vertexShaderVersion & 0xFFFF) >= 0x200 && (g_ctx.caps.pixelShaderVersion & 0xFFFF) >= 0x200;
}

int32_t Graphics_SimultaneousTargets() { return g_ctx.simultaneousTargets; }
bool Graphics_InterpolateFlag() { return g_ctx.interpolate; }
bool Graphics_KeepAspectFlag() { return g_ctx.keepAspect; }

uint32_t Graphics_GetPixel(int32_t x, int32_t y) { return Graphics_GetPixelExt(x, y) & 0xFFFFFFu; }

// Copies the whole back buffer to system memory to read a single pixel, so each call is costly.
// Answers 0 for a point outside or a failed copy.
uint32_t Graphics_GetPixelExt(int32_t x, int32_t y) {
    GpuDevice* d = g_ctx.device;
    if (d == nullptr || x < 0 || y < 0) return 0;
    GpuSurface* back = nullptr;
    if (d->GetBackBuffer(&back) != GpuResult::Ok) return 0;
    uint32_t answer = 0;
    GpuSurface* copy = nullptr;
    // The bounds are tested first, so nothing is created for a point outside and `copy` stays
    // null.
    if (static_cast<uint32_t>(x) < back->Width() && static_cast<uint32_t>(y) < back->Height() &&
        d->CreateOffscreenPlainSurface(back->Width(), back->Height(), back->Format(), GpuPool::SystemMem, &copy) ==
            GpuResult::Ok &&
        d->GetRenderTargetData(back, copy) == GpuResult::Ok) {
        uint32_t argb;
        // Rows are `Pitch` bytes apart, which may exceed four per pixel: with a pitch of 4096,
        // pixel (3, 2) lies at 8192 + 12 = 8204.
        std::memcpy(&argb, copy->Pixels() + static_cast<size_t>(y) * copy->Pitch() + static_cast<size_t>(x) * 4, 4);
        // Back to script order with red in the low byte: 0xFF112233 becomes 0xFF332211.
        answer = (argb & 0xFF000000u) | ((argb & 0xFF) << 16) | (argb & 0xFF00) | ((argb >> 16) & 0xFF);
    }
    if (copy != nullptr) copy->Release();
    back->Release();
    return answer;
}

int64_t Graphics_PresentCount() { return g_ctx.presents; }

void Graphics_ReleaseDevice() {
    if (g_ctx.device != nullptr) {
        // Releases until no reference is left, so one still held elsewhere does not keep the
        // device alive. Such a pointer must not be used afterwards.
        while (g_ctx.device->Release() > 0) {
        }
    }
    g_ctx.device = nullptr;
    // Deleted after the device that it created.
    delete g_ctx.system;
    g_ctx.system = nullptr;
    g_ctx.restoreWidth = -1;
    g_ctx.restoreHeight = -1;
}

// What lives on the device goes before the device itself. A new owner of device resources has to
// be released above `Graphics_ReleaseDevice`.
void Graphics_Shutdown() {
    TextureM_PopAllRenderTargets();
    Debug_ReleaseOverlay();
    GR_Texture_FreeAll();  // the surfaces too
    Graphics_ReleaseTransfers();
    VertexBuilder_ReleaseAll();
    Model3D_ReleaseBuffers();
    VertexBatch_FreeAll();
    Graphics_ReleaseDevice();
    // Drops the start-up options, adapters and sizes too, so the options must be set again before
    // another device is created.
    g_ctx = DeviceContext{};
    // Last, as the releases above still flush through them.
    RenderStateCache::Clear();
    Graphics_ClearDrawGlobals();
    Graphics_ResetMatrices();
}
