// Adapters from the displays, and the choice of backend.
#include <cstdio>

#include "platform/gpu/gpu_displays.h"
#include "platform/gpu/gpu_internal.h"

namespace {

// Read when Gpu_CreateSystem runs, so a change leaves systems already made as they are.
GpuBackend g_backend = GpuBackend::OpenGL;
// The GpuDisplaySystem constructed last, or null; a plain pointer that owns nothing.
GpuSystem* g_current = nullptr;

}  // namespace

GpuDisplaySystem::GpuDisplaySystem() { g_current = this; }

GpuDisplaySystem::~GpuDisplaySystem() {
    // A newer system may have taken the place: make A, then B, destroy A, and B stays current.
    if (g_current == this) g_current = nullptr;
}

GpuSystem* Gpu_CurrentSystem() { return g_current; }

uint32_t GpuDisplaySystem::AdapterCount() { return GpuDisplay_Count(); }

GpuResult GpuDisplaySystem::GetAdapterIdentifier(uint32_t adapter, GpuAdapterIdentifier* identifier) {
    if (identifier == nullptr || adapter >= AdapterCount()) return GpuResult::InvalidCall;
    *identifier = GpuAdapterIdentifier{};
    // The sizes bound each copy, so a long text is cut and still terminated; "%s" keeps a percent
    // sign in a name from being read as a format.
    std::snprintf(identifier->driver, sizeof identifier->driver, "%s", DriverName());
    std::snprintf(identifier->description, sizeof identifier->description, "%s", AdapterDescription());
    GpuDisplay_Name(adapter, identifier->deviceName, sizeof identifier->deviceName);
    return GpuResult::Ok;
}

GpuResult GpuDisplaySystem::GetAdapterDisplayMode(uint32_t adapter, GpuDisplayMode* mode) {
    if (mode == nullptr) return GpuResult::InvalidCall;
    // A refusal here is NotAvailable, while EnumAdapterModes answers InvalidCall for one.
    return GpuDisplay_CurrentMode(adapter, mode) ? GpuResult::Ok : GpuResult::NotAvailable;
}

uint32_t GpuDisplaySystem::AdapterModeCount(uint32_t adapter) { return GpuDisplay_ModeCount(adapter); }

GpuResult GpuDisplaySystem::EnumAdapterModes(uint32_t adapter, uint32_t index, GpuDisplayMode* mode) {
    if (mode == nullptr) return GpuResult::InvalidCall;
    return GpuDisplay_Mode(adapter, index, mode) ? GpuResult::Ok : GpuResult::InvalidCall;
}

GpuResult GpuDisplaySystem::GetDeviceCaps(uint32_t adapter, GpuCaps* caps) {
    if (caps == nullptr || adapter >= AdapterCount()) return GpuResult::InvalidCall;
    *caps = BaseCaps();
    // The base caps are the same for each adapter; only this ordinal tells them apart, and each
    // adapter is a group of its own.
    caps->masterAdapterOrdinal = adapter;
    caps->numberOfAdaptersInGroup = 1;
    return GpuResult::Ok;
}

GpuResult GpuDisplaySystem::CheckDeviceMultiSampleType(uint32_t adapter, bool, uint32_t samples) {
    if (adapter >= AdapterCount()) return GpuResult::InvalidCall;
    // The back buffer is a plain texture; multisampled back buffers are not offered.
    return samples == 0 ? GpuResult::Ok : GpuResult::NotAvailable;
}

GpuResult GpuDisplaySystem::CreateDevice(uint32_t adapter, uint32_t, const GpuPresentParams& params,
                                         GpuDevice** device) {
    if (device == nullptr || adapter >= AdapterCount()) return GpuResult::InvalidCall;
    *device = nullptr;
    std::string failure;
    GpuDevice* made = NewDevice(BaseCaps(), &failure);
    if (made == nullptr) return GpuResult::NotAvailable;
    // The device goes to the caller only once Reset has accepted the parameters. Otherwise it is
    // released here, *device stays null and the caller gets Reset's own result.
    GpuResult r = made->Reset(params);
    if (r != GpuResult::Ok) {
        made->Release();
        return r;
    }
    *device = made;
    return GpuResult::Ok;
}

void Gpu_SetBackend(GpuBackend backend) { g_backend = backend; }
GpuBackend Gpu_Backend() { return g_backend; }

// Tries OpenGL if it is the chosen backend and falls back to the recording system. The reason is
// filled only after a failed OpenGL attempt, so choosing another backend leaves it empty.
GpuSystem* Gpu_CreateSystem(std::string* fallbackReason) {
    if (fallbackReason != nullptr) fallbackReason->clear();
    if (g_backend == GpuBackend::OpenGL) {
        std::string failure;
        if (GpuSystem* system = Gpu_CreateOpenGLSystem(&failure)) return system;
        if (fallbackReason != nullptr) *fallbackReason = failure;
    }
    return Gpu_CreateRecordingSystem();
}
