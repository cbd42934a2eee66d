// The particle engine against plain loops, and particle drawing against SDL_Renderer:
// - ParticleSystem_Update of 100,000 particles with speed, a direction wiggle and
//   gravity, against a struct-of-arrays loop doing the same arithmetic per particle
//   (the gravity vector and its direction, the triangle waves, the move and the
//   alpha ramp) (target: within 2x);
// - 100,000 disk particles drawn into 800x480 on the offscreen software rasteriser,
//   against SDL_Renderer drawing the same turned quads with SDL_RenderCopyEx from the
//   same picture; every frame is read back on both sides (target: within 1.25x of
//   the frame time; the main thread's CPU time is shown beside it);
// - 1,000 part_particles_create calls of 100 particles through the builtin table,
//   against a loop filling the same 100,000 records with the same random draws from
//   the runtime's generator (target: within 2x).
#include <SDL.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "core/common.h"
#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "draw/layers/particles.h"
#include "draw/particles/particle_builtins.h"
#include "draw/particles/particle_draw.h"
#include "draw/particles/particle_engine.h"
#include "draw/particles/particle_shapes.h"
#include "draw_bench_support.h"
#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/window/graphics_window.h"
#include "sdl_renderer_anchor.h"

namespace {

constexpr int kCount = 100000;
constexpr float kPi = 3.1415927f;

// ---- the update ----

int32_t g_updateSystem = -1;

void StartUpdate() {
    static TErrStreamConsole quiet;
    LogConsole = &quiet;
    Particle_Init();
    Random_Seed(3);
    g_updateSystem = ParticleSystem_Create();
    const int32_t t = ParticleType_Create();
    ParticleType_SetSpeed(t, 1, 3, 0.001f, 0);
    ParticleType_SetDirection(t, 0, 360, 0, 15);
    ParticleType_SetGravity(t, 0.02f, 270);
    ParticleType_SetLife(t, 1000000000, 1000000000);
    ParticleType_SetAlpha3(t, 1, 0.5f, 0);
    ParticleSystem_CreateParticles(g_updateSystem, 400, 240, t, kCount);
}

void BM_Ours_Update(benchmark::State& state) {
    StartUpdate();
    for (auto _ : state) ParticleSystem_Update(g_updateSystem);
    benchmark::DoNotOptimize(ParticleSystem_Get(g_updateSystem)->particles.data());
}
BENCHMARK(BM_Ours_Update)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

struct Arrays {
    std::vector<int32_t> age, life, seed;
    std::vector<float> x, y, speed, direction, alpha;
};

float Wave(int32_t k, int32_t period) {
    float t = static_cast<float>(k % period) / (static_cast<float>(period) / 4.0f);
    if (t > 2.0f) t = 4.0f - t;
    return t - 1.0f;
}

void BM_Plain_Update(benchmark::State& state) {
    Arrays a;
    Random_Seed(3);
    for (int i = 0; i < kCount; ++i) {
        a.age.push_back(0);
        a.life.push_back(1000000000);
        a.seed.push_back(static_cast<int32_t>(Random_IRandom(100000)));
        a.x.push_back(400);
        a.y.push_back(240);
        a.speed.push_back(1 + static_cast<float>(Random_Real(1.0)) * 2);
        a.direction.push_back(static_cast<float>(Random_Real(1.0)) * 360);
        a.alpha.push_back(1);
    }
    const float g = 0.02f, e = 270.0f * kPi / 180.0f;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            a.age[i] += 1;
            if (a.age[i] >= a.life[i]) a.life[i] = 0;
        }
        for (int i = 0; i < kCount; ++i) {
            float speed = a.speed[i] + 0.001f;
            const float d = a.direction[i] * kPi / 180.0f;
            const float vx = speed * std::cos(d) + g * std::cos(e), vy = -speed * std::sin(d) - g * std::sin(e);
            const auto at = static_cast<float>(std::atan2(vy, vx) * 180.0f / kPi);
            float direction = at > 0 ? 360.0f - at : -at;
            direction -= std::floor(direction / 360.0f) * 360.0f;
            speed = std::sqrt(vx * vx + vy * vy);
            a.speed[i] = speed;
            a.direction[i] = direction;
            const float dd = (direction + 15.0f * Wave(a.age[i] + 3 * a.seed[i], 24)) * kPi / 180.0f;
            const float s = speed + 0.0f * Wave(a.age[i] + 4 * a.seed[i], 20);
            a.x[i] += s * std::cos(dd);
            a.y[i] -= s * std::sin(dd);
        }
        for (int i = 0; i < kCount; ++i) {
            const float t = 2.0f * static_cast<float>(a.age[i]) / static_cast<float>(a.life[i]);
            a.alpha[i] = t < 1.0f ? (1.0f - t) * 1.0f + t * 0.5f : (2.0f - t) * 0.5f + (t - 1.0f) * 0.0f;
        }
        benchmark::DoNotOptimize(a.x.data());
    }
}
BENCHMARK(BM_Plain_Update)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

// ---- drawing ----

constexpr int kWidth = 800, kHeight = 480;
constexpr float kSize = 0.25f;  // 16 x 16 pixels

struct Place {
    float x, y, angle;
};
std::vector<Place> Places() {
    std::vector<Place> places(kCount);
    for (int i = 0; i < kCount; ++i)
        places[i] = Place{static_cast<float>(16 + (i * 37) % (kWidth - 32)),
                          static_cast<float>(16 + (i * 53) % (kHeight - 32)), static_cast<float>((i * 7) % 360)};
    return places;
}

struct OursDraw : bench::RunnerFrame {
    int32_t system = -1;
    bool Start() {
        if (!Open(kWidth, kHeight)) return false;
        Graphics_SetEmbeddedImages(Particle_ProgramImageTable());
        Particle_CreateTextures();
        MakeDisks();
        return Particle_ShapeTexture(1) != nullptr;
    }
    // The disks in a fresh engine: the other cases start the engine afresh too, and
    // their repetitions run between ours.
    void MakeDisks() {
        Particle_Init();
        system = ParticleSystem_Create();
        const int32_t t = ParticleType_Create();
        ParticleType_SetShape(t, 1);
        ParticleType_SetSize(t, kSize, kSize, 0, 0);
        for (const Place& p : Places()) {
            ParticleType_SetOrientation(t, p.angle, p.angle, 0, 0, false);
            ParticleSystem_CreateParticles(system, p.x, p.y, t, 1);
        }
    }
};
OursDraw g_ours;

struct SdlSide : SdlRendererAnchor {
    SDL_Texture* disk = nullptr;
    bool Start() {
        if (!SdlRendererAnchor::Start(kWidth, kHeight)) return false;
        const ParticleShapeBlob& blob = kParticleShapeBlobs[1];
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (png_image_begin_read_from_memory(&image, kParticleShapePng + blob.offset, blob.size) == 0) return false;
        image.format = PNG_FORMAT_BGRA;
        std::vector<uint32_t> pixels(static_cast<size_t>(image.width) * image.height);
        if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) return false;
        disk = MakeTexture(pixels, 64, 64);
        return disk != nullptr;
    }
};
SdlSide g_sdl;

void OursFrame() {
    SDL_GL_MakeCurrent(g_ours.window, g_ours.context);
    Graphics_BeginFrame();
    Graphics_SetViewArea(0, 0, kWidth, kHeight, 0);
    Graphics_ClearScreen(0, 1.0f, 0, 7);
    Graphics_SetInterpolation(false);  // point sampled, as SDL's default scale quality
    ParticleSystem_Draw(g_ours.system);
    Graphics_Flush();
    Graphics_Device()->GetRenderTargetData(g_ours.back, g_ours.readBack);
    Graphics_EndFrame(false);
}

// SDL turns clockwise; the angle is negated so both sides cover the same pixels.
void SdlFrame(const std::vector<Place>& places) {
    g_sdl.Frame([&] {
        const float side = 64.0f * kSize;
        for (const Place& p : places) {
            const SDL_FRect rect{std::trunc(p.x) - side / 2, std::trunc(p.y) - side / 2, side, side};
            SDL_RenderCopyExF(g_sdl.renderer, g_sdl.disk, nullptr, &rect, -p.angle, nullptr, SDL_FLIP_NONE);
        }
    });
}

// Both sides start warm: our vertex batch grows over its first frames until one
// holds a whole frame (a frame of this size takes several), and each side's
// driver state and shaders are made at its first frame. On a loaded machine a
// repetition may be a single frame, so frames of the warm-up would otherwise be
// timed.
void StartDraw() {
    static bool warm = false;
    bench::StartSidesOnce(g_ours, g_sdl);
    if (warm) return;
    for (int k = 0; k < 8; ++k) OursFrame();
    const std::vector<Place> places = Places();
    for (int k = 0; k < 2; ++k) SdlFrame(places);
    warm = true;
}

void BM_Ours_DrawDisks(benchmark::State& state) {
    StartDraw();
    g_ours.MakeDisks();
    for (auto _ : state) OursFrame();
}
BENCHMARK(BM_Ours_DrawDisks)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

void BM_SdlRenderer_CopyEx(benchmark::State& state) {
    StartDraw();
    const std::vector<Place> places = Places();
    for (auto _ : state) SdlFrame(places);
}
BENCHMARK(BM_SdlRenderer_CopyEx)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

// ---- creation through the builtin ----

void BM_Ours_CreateBuiltin(benchmark::State& state) {
    static TErrStreamConsole quiet;
    LogConsole = &quiet;
    Particle_Init();
    const int32_t ps = ParticleSystem_Create(), t = ParticleType_Create();
    ParticleType_SetSpeed(t, 1, 2, 0, 0);
    ParticleType_SetDirection(t, 0, 360, 0, 0);
    ParticleType_SetLife(t, 20, 40);
    ParticleType_SetSize(t, 0.5f, 1, 0, 0);
    BuiltinFunction create = nullptr;
    for (int32_t k = 0; k < kParticleFunctionCount; ++k)
        if (std::strcmp(kParticleFunctions[k].name, "part_particles_create") == 0)
            create = kParticleFunctions[k].function;
    ScriptValue args[5] = {ScriptValue::Real(ps), ScriptValue::Real(100), ScriptValue::Real(100), ScriptValue::Real(t),
                           ScriptValue::Real(100)};
    for (auto _ : state) {
        Random_Seed(5);
        ParticleSystem_ClearParticles(ps);
        for (int k = 0; k < 1000; ++k) {
            ScriptValue result = ScriptValue::Undefined();
            create(result, nullptr, nullptr, 5, args);
        }
        benchmark::DoNotOptimize(ParticleSystem_Get(ps)->particles.data());
    }
}
BENCHMARK(BM_Ours_CreateBuiltin)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

void BM_Plain_Fill(benchmark::State& state) {
    std::vector<Particle> records;
    for (auto _ : state) {
        Random_Seed(5);
        records.clear();
        records.reserve(static_cast<size_t>(kCount));
        for (int k = 0; k < 1000; ++k) {
            for (int i = 0; i < 100; ++i) {
                Particle p;
                p.alive = true;
                p.x = p.y = 100;
                p.speed = 1 + static_cast<float>(Random_Real(1.0)) * 1;
                p.direction = static_cast<float>(Random_Real(1.0)) * 360;
                p.life = static_cast<int32_t>(20 + static_cast<float>(Random_Real(1.0)) * 20);
                p.colour = 0xFFFFFF;
                p.alpha = 1;
                p.size = 0.5f + static_cast<float>(Random_Real(1.0)) * 0.5f;
                p.wiggleSeed = static_cast<int32_t>(Random_IRandom(100000));
                records.push_back(p);
            }
        }
        benchmark::DoNotOptimize(records.data());
    }
}
BENCHMARK(BM_Plain_Fill)->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(
        argc, argv,
        {{"BM_Ours_Update", "BM_Plain_Update", "(100,000 particles, target <= 2)"},
         {"BM_Ours_DrawDisks", "BM_SdlRenderer_CopyEx", "(100,000 disks, target <= 1.25)"},
         // The main thread's part of the frame (the rasteriser's threads excluded).
         {"BM_Ours_DrawDisks", "BM_SdlRenderer_CopyEx", "(100,000 disks, main thread)", false, true},
         {"BM_Ours_CreateBuiltin", "BM_Plain_Fill", "(1,000 x 100, target <= 2)"}});
}
