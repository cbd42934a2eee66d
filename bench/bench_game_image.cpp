// Making the game's data from its inventory, as mkgameimage does at build time:
// reading and checking the inventory, the whole data.win and audiogroup1.dat. The
// target is the whole of it with the 14 music tracks under 15 s on one core from a
// clean build folder; the tracks are encoded by oggtone in their own build steps
// (about 0.2 s each), so this figure plus theirs is the one to hold against it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "game_image.h"
#include "game_inventory.h"

namespace {

void BM_GameDataFromInventory(benchmark::State& state) {
    for (auto _ : state) {
        gameinv::Inventory inv;
        std::string error;
        if (!gameinv::Inventory_Load(VELMOR_GAME_INVENTORY, inv, error) || !gameinv::Inventory_Check(inv).empty()) {
            state.SkipWithError("the inventory does not load");
            return;
        }
        std::vector<uint8_t> image = gameimage::GameImage_Build(inv);
        std::vector<uint8_t> group = gameimage::GameImage_BuildAudioGroup(inv, 1);
        benchmark::DoNotOptimize(image.data());
        benchmark::DoNotOptimize(group.data());
    }
}
BENCHMARK(BM_GameDataFromInventory)->Unit(benchmark::kMillisecond);

}  // namespace
