// The graphics device of the runner over the device layer (platform/gpu): adapters
// and display modes, creation with its fallbacks and start-up log lines, the frame
// (begin, clear, end, present), the resets after a lost device, a resize or a
// change of full screen, and the release at shut-down.
#pragma once

#include <cstdint>

#include "core/run_flags.h"  // RunFlags.DeviceResetCountdown and RunFlags.DrawingEnabled

class GpuDevice;
class GpuSystem;

// What the command line and the options ask of the device (set before `GR_D3D_Init`).
struct GraphicsDeviceOptions {
    bool softwareVertexProcessing = false;  // "-software"
    bool manualVsync = false;               // "-manualvsync" or "AlternateSyncMethod"
    bool intel = false;                     // "-intel": manual clears and small vertex buffers
    bool vanilla = false;                   // "-vanillaGFX": no adapter test
    int32_t vertexBufferMethod = 0;         // 0 one buffer, 1 pooled ("-multivb"), 2 none ("-novb")
};
void Graphics_SetDeviceOptions(const GraphicsDeviceOptions& options);
// The alternate-sync switch (the options' manual vsync), read at the next device reset.
void Graphics_SetAlternateSync(bool on);
bool Graphics_GetAlternateSync();

// One display-mode entry of an adapter.
struct DisplayModeEntry {
    int16_t width = 0;
    int16_t height = 0;
    uint8_t bitsPerPixel = 0;
    uint8_t frequency = 0;
    uint16_t modeNumber = 0;
    int32_t adapter = 0;
};

// Creates the device for the main window (`Window_Create` first) with the game's
// size and general flags (1 full screen, 2 vsync, 4 software vertex processing,
// 8 interpolation, 0x10 keep aspect). False when the display depth is refused or
// no interface could be made.
bool GR_D3D_Init(int32_t width, int32_t height, uint32_t generalFlags);
bool Graphics_CreateDevice(int32_t width, int32_t height, uint32_t generalFlags);
bool Graphics_DeviceExists();
GpuDevice* Graphics_Device();
GpuSystem* Graphics_System();

void Graphics_EnumerateAdapters();
int32_t Graphics_AdapterCount();
// The mode of the first adapter nearest to a size (see the algorithm in the source).
DisplayModeEntry Graphics_FindAdapterMode(int32_t width, int32_t height);
void Graphics_CheckAdapterQuirks();
bool Graphics_ManualClears();
bool Graphics_SmallVertexBuffers();
// The first adapter's description ("" without adapters).
const char* Graphics_AdapterDescription();

// Begins a frame: false without a device. Nested begins only count.
bool Graphics_BeginFrame();
// Ends the frame and presents it when asked; false without a device or frame.
bool Graphics_EndFrame(bool present);
bool Graphics_DeviceBeginScene();
bool Graphics_DeviceEndScene();
bool Graphics_Present();
// Whether a present copies the back buffer into the window (on by default). The
// scenario test program turns it off: nothing reads an offscreen window, and a
// present then only counts.
void Graphics_SetPresentToWindow(bool copy);
bool Graphics_PresentsToWindow();
bool Graphics_ShowWindowFirstTime();
int32_t Graphics_FrameDepth();
// Microseconds the last present took.
int64_t Graphics_LastPresentTime();

// Clears the targets inside the frame: colour BGR with alpha in the top byte; flags
// 1 target, 2 depth, 4 stencil.
void Graphics_ClearScreen(uint32_t colour, float depth, int32_t stencil, int32_t flags);

// A window size waiting for the next device reset (-1 x -1 for none), set when the
// user sized the window; the reset then keeps the window where the user put it.
void Graphics_SetPendingWindowSize(int32_t width, int32_t height);
// The user-resized flag: the next reset keeps the window where it is.
void Graphics_SetUserResized(bool resized);
void Graphics_GetPendingWindowSize(int32_t* width, int32_t* height);
bool Graphics_UserResized();

// The countdown's two actions: size the window for the pending size (every frame
// of the wait), and reset the device.
void Graphics_ApplyPendingWindowSize();
// One step of the countdown before a frame begins: above 1 the window takes the
// pending size and the count falls; at 1 the device is reset and the count is 0.
void Graphics_RunResetCountdown();
void Graphics_ResetWindowSize();
bool Graphics_ResetDevice();
bool Graphics_ResetDeviceWindow();

void Graphics_ClampWindowSize(int32_t width, int32_t height);
void Graphics_GetScreenSize(int32_t* width, int32_t* height);
void Graphics_GetBackBufferSize(int32_t* width, int32_t* height);
// Where the application surface lands in the back buffer: all of it, unless the
// keep-aspect flag is on while there is an application surface; then its aspect is
// kept with bands above and below (letterbox) or left and right (pillarbox).
void Graphics_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
// The client size at the last frame begin or reset.
void Graphics_GetClientSize(int32_t* width, int32_t* height);
void Graphics_GetWindowedSize(int32_t* width, int32_t* height);
void Graphics_SetWindowedSize(int32_t width, int32_t height);
void Graphics_GetRestoreSize(int32_t* width, int32_t* height);

// Full screen: the state, and the change `Window_SetFullscreen` asks for.
bool Graphics_IsFullscreen();
void Graphics_SetFullscreenRequest(bool fullscreen);
void Graphics_LeaveFullscreen();

void Graphics_SetMultisample(int32_t level);
int32_t Graphics_MultisampleSupport();
int32_t Graphics_RequestedMultisample();
void Graphics_SetVsyncFlag(bool on);
bool Graphics_GetShaderSupport();
int32_t Graphics_SimultaneousTargets();
bool Graphics_InterpolateFlag();
bool Graphics_KeepAspectFlag();

// The back buffer's pixel at (x, y) as BGR (0 when it cannot be read).
uint32_t Graphics_GetPixel(int32_t x, int32_t y);
// The same with its alpha in the top byte.
uint32_t Graphics_GetPixelExt(int32_t x, int32_t y);

// Frames presented since the device was made.
int64_t Graphics_PresentCount();

void Graphics_FatalMessage(const char* text);
void Graphics_PlatformInit();
void Graphics_ReleaseDevice();
// Releases the device (the window stays) and puts it, its options, the shared
// block and the pipeline it drew with (the state cache, the draw globals, the
// matrices, the texture list) back to where a process starts.
void Graphics_Shutdown();

// The shared block's bytes: 0 full screen, 1 the window has the focus.
uint8_t Graphics_SharedByte(int32_t index);
void Graphics_SetSharedByte(int32_t index, uint8_t value);
