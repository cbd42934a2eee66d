// The step's input stage with four virtual game controllers plugged in: IO_Update
// (the keyboard and mouse latch, then the gamepads' poll) against SDL's own update
// followed by direct reads of every button and axis of the same pads.
#include <SDL.h>

#include <vector>

#include "bench_ratio.h"
#include "input/gamepad.h"
#include "input/io.h"
#include "platform/joystick/gamepad.h"

namespace {

constexpr int kPads = 4;

// Four virtual controllers with SDL's full layout, attached once for the program.
struct Pads {
    std::vector<SDL_Joystick*> joysticks;
    std::vector<SDL_GameController*> controllers;

    Pads() {
        SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
        for (int i = 0; i < kPads; ++i) {
            SDL_VirtualJoystickDesc desc;
            SDL_zero(desc);
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
            desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
            const int index = SDL_JoystickAttachVirtualEx(&desc);
            joysticks.push_back(SDL_JoystickOpen(index));
            controllers.push_back(SDL_GameControllerOpen(index));
        }
        IO_Start();
        Gamepad_SetPollingEnabled(true);
        Gamepad_Init();
    }
    // Moves every pad a little, so each update has values to take in.
    void Wiggle(int step) {
        for (SDL_Joystick* j : joysticks) {
            SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, static_cast<Sint16>(step & 0x7FFF));
            SDL_JoystickSetVirtualButton(j, SDL_CONTROLLER_BUTTON_A, (step & 1) != 0 ? SDL_PRESSED : SDL_RELEASED);
        }
    }
};

Pads& ThePads() {
    static Pads pads;
    return pads;
}

void BM_InputStage(benchmark::State& state) {
    Pads& pads = ThePads();
    int step = 0;
    for (auto _ : state) {
        pads.Wiggle(++step);
        IO_Update();
        benchmark::DoNotOptimize(Gamepad_Get(3)->ButtonCheck(12));
    }
}

void BM_SdlDirectReads(benchmark::State& state) {
    Pads& pads = ThePads();
    int step = 0;
    for (auto _ : state) {
        pads.Wiggle(++step);
        SDL_GameControllerUpdate();
        int sum = 0;
        for (SDL_GameController* c : pads.controllers) {
            for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) {
                sum += SDL_GameControllerGetAxis(c, static_cast<SDL_GameControllerAxis>(a));
            }
            for (int b = 0; b <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT; ++b) {
                sum += SDL_GameControllerGetButton(c, static_cast<SDL_GameControllerButton>(b));
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(BM_InputStage)->Apply(bench::Repeated);
BENCHMARK(BM_SdlDirectReads)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv, {{"BM_InputStage", "BM_SdlDirectReads", "(target <= 1.3)"}});
}
