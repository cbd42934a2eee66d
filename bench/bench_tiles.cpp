// The tile builtins on a room of 10,000 tiles (half of them at the depth asked
// for), against plain loops over a std::vector of the same records:
// - tile_layer_shift(depth, 1, -1), against a loop shifting the records of that depth;
// - tile_get_ids_at_depth(depth), against a loop gathering those records' ids into
//   a std::vector<double>.
// Target: within 2x.
#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "core/value/value.h"
#include "runner/run_state.h"
#include "runner/world/room/room.h"
#include "runner/world/room/tile_builtins.h"

namespace {

// Times two tile builtins against loops over a plain vector. TileAt defines the tiles for both
// sides: Room puts them in a room and makes it the current one, while Records keeps them in a
// vector. The engine cases look their builtin up by name and call it with script values, as main
// needs no window or device for this.
constexpr int kTiles = 10000;

// Lays the tiles out 100 to a row, 16 apart, with even indices at depth 100 and odd ones at 200.
// Tile 205 lands at x = 80, y = 32, depth 200.
RoomTile TileAt(int i) {
    RoomTile t{};
    t.x = static_cast<float>(i % 100) * 16;
    t.y = static_cast<float>(i / 100) * 16;
    t.width = t.height = 16;
    t.depth = i % 2 == 0 ? 100.0f : 200.0f;
    t.xScale = t.yScale = 1;
    t.blend = 0xFFFFFFu;
    t.alpha = 1;
    t.visible = true;
    return t;
}

// The room is built on the first call and shared by both engine cases, so shifts made by one
// remain for the other. Depths stay the same, so the same 5,000 tiles still match.
CRoom* Room() {
    static CRoom* room = [] {
        auto* r = new CRoom();
        for (int i = 0; i < kTiles; ++i) r->AddTile(TileAt(i));
        return r;
    }();
    RunVars.Room = room;
    return room;
}

std::vector<RoomTile> Records() {
    std::vector<RoomTile> tiles;
    for (int i = 0; i < kTiles; ++i) {
        tiles.push_back(TileAt(i));
        // TileAt leaves the id at zero, so the records get consecutive ids here for the gathering
        // loop to return.
        tiles.back().id = 10000001 + i;
    }
    return tiles;
}

// Searches the table by name and gives null if there is no match. The cases call it before their
// timed loop, so the string comparisons are not measured.
BuiltinFunction Builtin(const char* name) {
    for (int32_t i = 0; i < kTileFunctionCount; ++i)
        if (std::strcmp(kTileFunctions[i].name, name) == 0) return kTileFunctions[i].function;
    return nullptr;
}

void BM_Ours_LayerShift(benchmark::State& state) {
    Room();
    const BuiltinFunction shift = Builtin("tile_layer_shift");
    ScriptValue args[3] = {ScriptValue::Real(100), ScriptValue::Real(1), ScriptValue::Real(-1)};
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        shift(result, nullptr, nullptr, 3, args);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Ours_LayerShift)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

void BM_Vector_LayerShift(benchmark::State& state) {
    std::vector<RoomTile> tiles = Records();
    for (auto _ : state) {
        const float depth = 100.0f;
        for (RoomTile& t : tiles) {
            // An exact float comparison works because 100 and 200 are stored without rounding.
            if (t.depth == depth) t.x += 1, t.y -= 1;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Vector_LayerShift)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

void BM_Ours_IdsAtDepth(benchmark::State& state) {
    Room();
    const BuiltinFunction ids = Builtin("tile_get_ids_at_depth");
    ScriptValue args[1] = {ScriptValue::Real(100)};
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        ids(result, nullptr, nullptr, 1, args);
        benchmark::DoNotOptimize(result);
        // Releases the returned value inside the timed loop, as the plain case does when its
        // vector goes out of scope.
        ScriptValue_Free(&result);
    }
}
BENCHMARK(BM_Ours_IdsAtDepth)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

void BM_Vector_IdsAtDepth(benchmark::State& state) {
    const std::vector<RoomTile> tiles = Records();
    for (auto _ : state) {
        // A new vector without a reserve, so its allocation and growth count in every iteration.
        std::vector<double> ids;
        for (const RoomTile& t : tiles) {
            if (t.depth == 100.0f) ids.push_back(t.id);
        }
        benchmark::DoNotOptimize(ids.data());
    }
}
BENCHMARK(BM_Vector_IdsAtDepth)->Unit(benchmark::kMicrosecond)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"BM_Ours_LayerShift", "BM_Vector_LayerShift", "(10,000 tiles, target <= 2)"},
                                 {"BM_Ours_IdsAtDepth", "BM_Vector_IdsAtDepth", "(10,000 tiles, target <= 2)"}});
}
