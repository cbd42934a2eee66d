// Opens the OpenGL device on an SDL window (the offscreen driver under test), so a
// test draws for real; fails when only the recording device came up.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/window/graphics_window.h"

inline ::testing::AssertionResult OpenRealDevice(int32_t width, int32_t height, uint32_t flags = 0) {
    PlatformWindow_SetBackend(WindowBackend::Sdl);
    Gpu_SetBackend(GpuBackend::OpenGL);
    Window_Create(width, height, flags);
    if (!Window_Exists()) return ::testing::AssertionFailure() << "no window: " << PlatformWindow_LastError();
    if (!GR_D3D_Init(width, height, flags)) return ::testing::AssertionFailure() << "the device did not start";
    if (std::strcmp(Graphics_Device()->Description(), "Recording device") == 0) {
        return ::testing::AssertionFailure() << "only the recording device started";
    }
    return ::testing::AssertionSuccess();
}
