// Shared by the backends: the adapters read from the displays.
#pragma once

#include "platform/gpu/gpu.h"

// A system whose adapters are the displays (one adapter a display, each its own
// group); the backend supplies the caps, the description and the device.
class GpuDisplaySystem : public GpuSystem {
public:
    // Made and deleted on the main thread; the one made last is Gpu_CurrentSystem.
    GpuDisplaySystem();
    ~GpuDisplaySystem() override;
    uint32_t AdapterCount() override;
    GpuResult GetAdapterIdentifier(uint32_t adapter, GpuAdapterIdentifier* identifier) override;
    GpuResult GetAdapterDisplayMode(uint32_t adapter, GpuDisplayMode* mode) override;
    uint32_t AdapterModeCount(uint32_t adapter) override;
    GpuResult EnumAdapterModes(uint32_t adapter, uint32_t index, GpuDisplayMode* mode) override;
    GpuResult GetDeviceCaps(uint32_t adapter, GpuCaps* caps) override;
    GpuResult CheckDeviceMultiSampleType(uint32_t adapter, bool windowed, uint32_t samples) override;
    // The backend's device, reset to the parameters.
    GpuResult CreateDevice(uint32_t adapter, uint32_t behaviour, const GpuPresentParams& params,
                           GpuDevice** device) final;

protected:
    // A device of the backend before its first reset; null (and why) when it cannot be had.
    virtual GpuDevice* NewDevice(const GpuCaps& caps, std::string* failure) = 0;
    virtual GpuCaps BaseCaps() = 0;
    virtual const char* DriverName() = 0;
    virtual const char* AdapterDescription() = 0;
};
