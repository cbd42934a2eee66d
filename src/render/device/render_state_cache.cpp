/*
 * Holds the render and sampler states that drawing code asks for and sends the device just those
 * that are marked as changed. Setters write a pending value and set or clear that state's dirty
 * bit by comparing it with the applied value; Apply walks the dirty bits, translates each pending
 * value, sends it and records it as applied. The functions share the file-wide g_cache without a
 * lock, so calls must not overlap between threads. Graphics_MapStateCode uses the same table but
 * leaves the cache alone.
 */
#include "render/device/render_state_cache.h"

#include <cstring>

#include "core/value/ibuffer.h"
#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/render_states.h"

namespace {

enum class Translate { None, AsIs, Fill, Shade, Blend, Cull, Compare, Fog, LowBits4, StencilOp };

struct CodeEntry {
    bool sent;
    GpuRenderState state;
    Translate translate;
    uint32_t defaultValue;
};

constexpr uint32_t kOneBits = 0x3F800000u;  // 1.0f

// The position in the table is the render code, so entries can't be inserted or reordered; Apply
// also tests codes 1, 8, 13 and 21 by number. Defaults are values before translation. Codes 0, 14,
// 19 and 22 are cached like the others but not sent.
constexpr CodeEntry kCodes[RenderStateCache::kRenderCodes] = {
    {false, GpuRenderState::Count, Translate::None, 0},
    {true, GpuRenderState::ZEnable, Translate::AsIs, 0},
    {true, GpuRenderState::FillMode, Translate::Fill, 3},
    {true, GpuRenderState::ShadeMode, Translate::Shade, 2},
    {true, GpuRenderState::ZWriteEnable, Translate::AsIs, 1},
    {true, GpuRenderState::AlphaTestEnable, Translate::AsIs, 0},
    {true, GpuRenderState::SrcBlend, Translate::Blend, 5},
    {true, GpuRenderState::DestBlend, Translate::Blend, 6},
    {true, GpuRenderState::CullMode, Translate::Cull, 0},
    {true, GpuRenderState::ZFunc, Translate::Compare, 4},
    {true, GpuRenderState::AlphaRef, Translate::AsIs, 0},
    {true, GpuRenderState::AlphaFunc, Translate::Compare, 5},
    {true, GpuRenderState::AlphaBlendEnable, Translate::AsIs, 1},
    {true, GpuRenderState::FogEnable, Translate::AsIs, 0},
    {false, GpuRenderState::Count, Translate::None, 0},
    {true, GpuRenderState::FogColor, Translate::AsIs, 0},
    {true, GpuRenderState::FogTableMode, Translate::Fog, 1},
    {true, GpuRenderState::FogStart, Translate::AsIs, 0},
    {true, GpuRenderState::FogEnd, Translate::AsIs, kOneBits},
    {false, GpuRenderState::Count, Translate::None, 0},
    {true, GpuRenderState::RangeFogEnable, Translate::AsIs, 0},
    {true, GpuRenderState::Lighting, Translate::AsIs, 0},
    {false, GpuRenderState::Count, Translate::None, 0},
    {true, GpuRenderState::FogVertexMode, Translate::Fog, 3},
    {true, GpuRenderState::ColorWriteEnable, Translate::LowBits4, 15},
    {true, GpuRenderState::StencilEnable, Translate::AsIs, 0},
    {true, GpuRenderState::StencilFail, Translate::StencilOp, 1},
    {true, GpuRenderState::StencilZFail, Translate::StencilOp, 1},
    {true, GpuRenderState::StencilPass, Translate::StencilOp, 1},
    {true, GpuRenderState::StencilFunc, Translate::Compare, 8},
    {true, GpuRenderState::StencilRef, Translate::AsIs, 0},
    {true, GpuRenderState::StencilMask, Translate::AsIs, 0xFFFFFFFFu},
    {true, GpuRenderState::StencilWriteMask, Translate::AsIs, 0xFFFFFFFFu},
};

// Out-of-range values of an enumerated kind fall back to one fixed result: Blend keeps 2..17 and
// turns 0 or 18 into 1, while Cull maps 0, 1, 2 to 1, 2, 3 and other values to 1.
uint32_t TranslateValue(Translate t, uint32_t v) {
    switch (t) {
        case Translate::Fill:
            return v == 1 ? 1 : v == 2 ? 2 : 3;
        case Translate::Shade:
            return v == 1 ? 1 : 2;
        case Translate::Blend:
            return v >= 2 && v <= 17 ? v : 1;
        case Translate::Cull:
            return v == 1 ? 2 : v == 2 ? 3 : 1;
        case Translate::Compare:
            return v >= 1 && v <= 7 ? v : 8;
        case Translate::Fog:
            return v <= 2 ? v : 3;
        case Translate::LowBits4:
            return v & 0xF;
        case Translate::StencilOp:
            return v >= 2 && v <= 8 ? v : 1;
        case Translate::AsIs:
        case Translate::None:
            break;
    }
    return v;
}

// Bit n of a dirty mask stands for code or slot n; the render mask needs 64 bits because there are
// 33 codes. Setters mark a value that differs from the applied one; Reset and ApplyAll also mark
// values that agree, to force a send.
struct Cache {
    uint64_t renderDirty = 0;
    uint64_t samplerDirty = 0;
    uint32_t applied[RenderStateCache::kRenderCodes] = {};
    uint32_t pending[RenderStateCache::kRenderCodes] = {};
    uint32_t appliedSampler[RenderStateCache::kSamplerSlots] = {};
    uint32_t pendingSampler[RenderStateCache::kSamplerSlots] = {};
    uint32_t saved[RenderStateCache::kRenderCodes] = {};
    uint32_t savedSampler[RenderStateCache::kSamplerSlots] = {};
};

Cache g_cache;
// Kept apart from Cache, so Reset leaves these values standing while Clear zeroes them.
RenderStateCache::SentStates g_sent;

// Indexed by slot % 4, so the order must match the kind numbers.
constexpr GpuSamplerState kSamplerKinds[4] = {GpuSamplerState::MagFilter, GpuSamplerState::MinFilter,
                                              GpuSamplerState::AddressU, GpuSamplerState::AddressV};

uint32_t SamplerValue(int32_t kind, uint32_t v) {
    if (kind < 2) return v != 0 ? 1u : 2u;  // point, else linear
    return v != 0 ? 3u : 1u;                // clamp, else wrap
}

}  // namespace

namespace RenderStateCache {

void Reset() {
    g_cache = Cache{};
    for (int32_t code = 0; code < kRenderCodes; ++code) {
        g_cache.pending[code] = g_cache.applied[code] = kCodes[code].defaultValue;
    }
    // Sets bits 0..32. Sampler slots stay unmarked, with pending and applied both 0, until a
    // setter or ApplyAll marks them.
    g_cache.renderDirty = (uint64_t{1} << kRenderCodes) - 1;
    Graphics_ResetDrawGlobals();
}

void Clear() {
    g_cache = Cache{};
    g_sent = SentStates{};
}

void SetRenderState(int32_t code, uint32_t value) {
    if (code < 0 || code >= kRenderCodes || g_cache.pending[code] == value) return;
    uint64_t bit = uint64_t{1} << code;
    // Going back to the applied value withdraws the change: with 4 applied to code 9, setting 5
    // marks bit 9 and setting 4 again clears it, so nothing is sent.
    if (value == g_cache.applied[code]) {
        g_cache.renderDirty &= ~bit;
    } else {
        g_cache.renderDirty |= bit;
    }
    g_cache.pending[code] = value;
}

void SetSamplerState(int32_t stage, int32_t kind, uint32_t value) {
    if (stage < 0 || stage > 7 || kind < 0 || kind > 3) return;
    // Stage 2, kind 3 is slot 11.
    int32_t slot = stage * 4 + kind;
    if (g_cache.pendingSampler[slot] == value) return;
    uint64_t bit = uint64_t{1} << slot;
    if (value == g_cache.appliedSampler[slot]) {
        g_cache.samplerDirty &= ~bit;
    } else {
        g_cache.samplerDirty |= bit;
    }
    g_cache.pendingSampler[slot] = value;
}

uint32_t GetRenderState(int32_t code) { return code >= 0 && code < kRenderCodes ? g_cache.pending[code] : 0; }

uint32_t GetSamplerState(int32_t stage, int32_t kind) {
    if (stage < 0 || stage > 7 || kind < 0 || kind > 3) return 0;
    return g_cache.pendingSampler[stage * 4 + kind];
}

void SaveState() {
    // There is one saved copy, taken from the pending values; a second save overwrites the first.
    std::memcpy(g_cache.saved, g_cache.pending, sizeof g_cache.saved);
    std::memcpy(g_cache.savedSampler, g_cache.pendingSampler, sizeof g_cache.savedSampler);
}

// Goes through the setters so that the dirty bits stay right; the device sees the restored values
// at the next Apply.
void RestoreState() {
    for (int32_t code = 0; code < kRenderCodes; ++code) SetRenderState(code, g_cache.saved[code]);
    for (int32_t stage = 0; stage < 8; ++stage) {
        for (int32_t kind = 0; kind < 4; ++kind) SetSamplerState(stage, kind, g_cache.savedSampler[stage * 4 + kind]);
    }
}

void Apply(GpuDevice* device) {
    if (device == nullptr) device = Graphics_Device();
    if (g_cache.renderDirty != 0) {
        for (int32_t code = 0; code < kRenderCodes; ++code) {
            if ((g_cache.renderDirty & (uint64_t{1} << code)) == 0) continue;
            const CodeEntry& entry = kCodes[code];
            uint32_t value = TranslateValue(entry.translate, g_cache.pending[code]);
            if (entry.sent && device != nullptr) device->SetRenderState(entry.state, value);
            if (code == 1) g_sent.zEnable = value;
            // LastSent reports the translated value: a pending cull mode of 0 shows as 1.
            if (code == 8) g_sent.cullMode = value;
            if (code == 13) g_sent.fogEnable = value;
            if (code == 21) g_sent.lighting = value;
            // Recorded even when the code isn't sent or there is no device, and the marks are
            // dropped either way; once a device appears, ApplyAll is what brings it into line.
            g_cache.applied[code] = g_cache.pending[code];
        }
        g_cache.renderDirty = 0;
    }
    if (g_cache.samplerDirty != 0) {
        for (int32_t slot = 0; slot < kSamplerSlots; ++slot) {
            if ((g_cache.samplerDirty & (uint64_t{1} << slot)) == 0) continue;
            int32_t kind = slot % 4;
            if (device != nullptr)
                device->SetSamplerState(static_cast<uint32_t>(slot / 4), kSamplerKinds[kind],
                                        SamplerValue(kind, g_cache.pendingSampler[slot]));
            g_cache.appliedSampler[slot] = g_cache.pendingSampler[slot];
        }
        g_cache.samplerDirty = 0;
    }
}

void ApplyAll(GpuDevice* device) {
    g_cache.renderDirty = (uint64_t{1} << kRenderCodes) - 1;
    g_cache.samplerDirty = 0xFFFFFFFFu;
    Apply(device);
}

// The two masks overlap, since bit 5 can mean render code 5 or sampler slot 5, so the result can
// only tell whether something waits.
uint64_t DirtyMask() { return g_cache.renderDirty | g_cache.samplerDirty; }

int32_t WriteStates(IBuffer* buffer) {
    // Without a buffer the caller still learns how many words would be written.
    if (buffer == nullptr) return 32;
    for (int32_t code = 1; code < kRenderCodes; ++code) buffer->WriteReal(BUFFER_U32, g_cache.pending[code]);
    return 32;
}

SentStates LastSent() { return g_sent; }

}  // namespace RenderStateCache

void Graphics_MapStateCode(int32_t code, uint32_t value) {
    if (code < 0 || code >= RenderStateCache::kRenderCodes) return;
    const CodeEntry& entry = kCodes[code];
    GpuDevice* device = Graphics_Device();
    if (entry.sent && device != nullptr) device->SetRenderState(entry.state, TranslateValue(entry.translate, value));
}
