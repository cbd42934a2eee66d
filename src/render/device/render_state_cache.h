// The render-state cache: every fixed-function state the renderer gives the device
// passes through it. Pending values change freely; `Apply` sends only those that
// differ from what the device holds, so one batch is drawn under one set of states.
// Render codes 0..32 and sampler slots stage * 4 + kind (kinds: 0 magnification and
// 1 minification filter, non-zero point; 2 address U and 3 address V, non-zero clamp).
#pragma once

#include <cstdint>

class GpuDevice;
class IBuffer;

namespace RenderStateCache {

constexpr int32_t kRenderCodes = 33;
constexpr int32_t kSamplerSlots = 32;

// The defaults, pending = applied, every render code marked to be sent; the draw
// globals go back to their start values too.
void Reset();
// Back to where a process starts (the device's shut-down): every value 0, nothing
// marked, nothing sent; the draw globals are not touched.
void Clear();
void SetRenderState(int32_t code, uint32_t value);
void SetSamplerState(int32_t stage, int32_t kind, uint32_t value);
// Pending values; 0 outside the codes, stages 0..7 and kinds 0..3.
uint32_t GetRenderState(int32_t code);
uint32_t GetSamplerState(int32_t stage, int32_t kind);
void SaveState();
void RestoreState();
// Sends what is marked to `device` (the runner's device when null).
void Apply(GpuDevice* device = nullptr);
// Marks everything and sends it: after creation and every reset of the device.
void ApplyAll(GpuDevice* device = nullptr);
// Render dirty | sampler dirty: not 0 while anything waits to be sent.
uint64_t DirtyMask();
// Writes the pending values of codes 1..32 as 32-bit words into the buffer; answers 32.
int32_t WriteStates(IBuffer* buffer);

// The values last sent for z enable, the cull mode, fog enable and lighting (the
// debug overlay shows them).
struct SentStates {
    uint32_t zEnable = 0;
    uint32_t cullMode = 0;
    uint32_t fogEnable = 0;
    uint32_t lighting = 0;
};
SentStates LastSent();

}  // namespace RenderStateCache

// Sends one render code's value straight to the device, past the cache (which keeps
// what it believes the device holds; `ApplyAll` makes them agree again).
void Graphics_MapStateCode(int32_t code, uint32_t value);

// After the device is made or reset: the base states and the whole cache again.
void Graphics_RestoreStates();
