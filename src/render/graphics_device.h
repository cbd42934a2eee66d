// The graphics device of the runner: one OpenGL context on the main window, begun,
// cleared, ended and presented once a frame. This is the device's frame and
// lifetime; textures, states, batching and surfaces build on it.
#pragma once

#include <cstdint>

// Frames left until the device is reset: 10 after a window resize, 1 after a full
// screen toggle, 0 idle. The frame loop counts it down.
extern int32_t Run_DeviceResetCountdown;

// Creates the device for the main window (`Window_Create` first) with the game's
// size and general flags (bit 2: vertical sync). False when there is no window or
// no context could be made.
bool GR_D3D_Init(int32_t width, int32_t height, uint32_t generalFlags);
bool Graphics_DeviceExists();

// Begins a frame: false without a device. Nested begins only count.
bool Graphics_BeginFrame();
// Ends the frame and presents it when asked; false without a device or frame.
bool Graphics_EndFrame(bool present);
// Clears the current target: flags 1 colour (0xAARRGGBB), 2 depth, 4 stencil.
void Graphics_ClearScreen(uint32_t colour, float depth, int32_t stencil, int32_t flags);

// A window size waiting for the next device reset (-1 x -1 for none), set when the
// user sized the window; the reset then keeps the window where the user put it.
void Graphics_SetPendingWindowSize(int32_t width, int32_t height);
void Graphics_GetPendingWindowSize(int32_t* width, int32_t* height);
bool Graphics_UserResized();

// The countdown's two actions: take over a pending window size, and reset the
// device to the window's current size.
void Graphics_ApplyPendingWindowSize();
bool Graphics_ResetDevice();

// The client size at the last frame begin or reset.
void Graphics_GetClientSize(int32_t* width, int32_t* height);
// Frames presented since the device was made.
int64_t Graphics_PresentCount();

// Releases the device (the window stays).
void Graphics_Shutdown();
