// The instance queries and the game save against plain loops:
//   commands/instance_number, commands/instance_nearest: over 10,000 instances of
//     one object, against a loop over a std::vector of structs counting the live
//     ones / finding the nearest (target: within 3x).
//   commands/game_save: the whole save of a room of 10,000 instances into a
//     buffer, against copying the same bytes with memcpy into a std::vector
//     (target: within 5x), and against a plain serialiser: a std::vector of
//     structs holding each instance's saved numbers, written field by field into
//     a growing byte vector, as many bytes per instance as the save writes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <limits>
#include <vector>

#include "core/static_tables.h"
#include "core/value/value.h"
#include "data/buffer/buffer.h"
#include "runner/commands/instance_commands.h"
#include "runner/run_state.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/game_save.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"

#include "bench_ratio.h"

namespace {

// Times the instance count, the nearest-instance search and the whole game save on one shared room
// of 10,000 instances, each against plain code doing comparable work. TheWorld() builds that room
// on its first call, which the benchmarks make ahead of their timed loops. The query anchors walk
// PlainEntity copies laid out on the same grid, while the two save anchors first run a real save
// to learn how many bytes to write. main() builds the static tables before any benchmark can touch
// the world, then prints the ratios.
constexpr int32_t kInstances = 10000;
constexpr int32_t kSlots = 4;

// states is a member and not a local of the constructor because RunVars.RoomStates is pointed at
// it and goes on being used by the benchmarks.
struct World {
    CRoom* room = nullptr;
    CRoom* states[1] = {};
    int32_t object = 0;

    World() {
        Object_Init();
        object = Object_AddNew();
        // Runs before any instance is created; the kSlots passed here covers slots[0] to slots[3],
        // which the loop below writes.
        Instance_PrepareSlots(kSlots, kSlots);
        room = new CRoom;
        states[0] = room;
        RunVars.RoomStates = states;
        RunVars.RoomStateCount = 1;
        RunVars.RoomIndex = 0;
        Room_SetCurrent(room);
        for (int32_t i = 0; i < kInstances; ++i) {
            // Lays the instances out in 100 columns 7 apart and 100 rows 5 apart: i = 250 lands at
            // x = 350, y = 10. PlainEntities() and BM_SaveSerialiser() repeat this formula, so
            // change all three together or the two sides no longer handle the same positions.
            CInstance* instance =
                room->CreateInstance(static_cast<float>(i % 100) * 7.0f, static_cast<float>(i / 100) * 5.0f, object);
            // Gives the slots differing real values: i = 3, s = 2 stores 3.5.
            for (int32_t s = 0; s < kSlots; ++s) instance->slots[s] = ScriptValue::Real(i * 0.5 + s);
        }
    }
    // Takes the room out of the global state before deleting it, so neither the current room nor
    // RoomStates is left pointing at freed memory.
    ~World() {
        Room_SetCurrent(nullptr);
        RunVars.RoomStates = nullptr;
        RunVars.RoomStateCount = 0;
        delete room;
        Object_Free();
        Instance_FreeSlots();
    }
};

// The function-local static is built once and shared by all benchmarks that need it. The first
// call must come after StaticTables_Build() in main().
World& TheWorld() {
    static World world;
    return world;
}

struct PlainEntity {
    float x;
    float y;
    int32_t id;
    int32_t object;
    bool deleted;
    bool deactivated;
};

std::vector<PlainEntity> PlainEntities() {
    std::vector<PlainEntity> entities(kInstances);
    for (int32_t i = 0; i < kInstances; ++i) {
        // Every entity is object 0 with both flags false, so all 10,000 pass the liveness tests
        // and the anchor loops can skip none of them.
        entities[i] = PlainEntity{
            static_cast<float>(i % 100) * 7.0f, static_cast<float>(i / 100) * 5.0f, 100001 + i, 0, false, false};
    }
    return entities;
}

void BM_NumberPlain(benchmark::State& state) {
    const std::vector<PlainEntity> entities = PlainEntities();
    for (auto _ : state) {
        int32_t count = 0;
        // Ends at 10,000; DoNotOptimize then keeps the compiler from dropping the count as unused.
        for (const PlainEntity& e : entities) count += e.object == 0 && !e.deleted && !e.deactivated ? 1 : 0;
        benchmark::DoNotOptimize(count);
    }
}

void BM_NumberOurs(benchmark::State& state) {
    World& world = TheWorld();
    for (auto _ : state) benchmark::DoNotOptimize(Command_InstanceNumber(nullptr, nullptr, world.object));
}

void BM_NearestPlain(benchmark::State& state) {
    const std::vector<PlainEntity> entities = PlainEntities();
    for (auto _ : state) {
        // Stays -4 if no entity qualifies. Starting best at the largest double lets the first live
        // entity replace it.
        int32_t found = -4;
        double best = std::numeric_limits<double>::max();
        for (const PlainEntity& e : entities) {
            if (e.object != 0 || e.deleted || e.deactivated) continue;
            const double dx = static_cast<double>(e.x) - 333.0;
            const double dy = static_cast<double>(e.y) - 222.0;
            // Squared distances order the same way as real ones, so no square root is needed. The
            // nearest grid point to (333, 222) is (336, 220) with d = 9 + 4 = 13, which is i =
            // 4448 and id 104449. The strict comparison below keeps the earlier entity on a tie.
            const double d = dx * dx + dy * dy;
            if (d < best) {
                best = d;
                found = e.id;
            }
        }
        benchmark::DoNotOptimize(found);
    }
}

void BM_NearestOurs(benchmark::State& state) {
    World& world = TheWorld();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Command_InstanceNearest(333.0f, 222.0f, world.object, false));
    }
}

void BM_SaveOurs(benchmark::State& state) {
    TheWorld();
    Buffer_Standard buffer(131072, BUFFER_GROW, 1);
    for (auto _ : state) {
        // Rewinds so that each save overwrites the last one instead of being appended. This also
        // leaves position as the size of a single save, which the byte count after the loop relies
        // on.
        buffer.Seek(0, 0);
        benchmark::DoNotOptimize(GameSave_WriteTo(&buffer));
    }
    state.SetBytesProcessed(state.iterations() * buffer.position);
}

void BM_SavePlain(benchmark::State& state) {
    TheWorld();
    Buffer_Standard buffer(131072, BUFFER_GROW, 1);
    GameSave_WriteTo(&buffer);
    // Takes the bytes of one real save out of the buffer before timing, so the loop below measures
    // no save work.
    const std::vector<uint8_t> bytes(buffer.data, buffer.data + buffer.position);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        // clear() at the end of the loop keeps the capacity, so only the first iteration
        // allocates. The size is back at zero, though, so resize() zero-fills the bytes again and
        // the anchor's time is that fill plus the memcpy.
        out.resize(bytes.size());
        std::memcpy(out.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        out.clear();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// A plain serialiser's entity: the numbers of an instance a save keeps, its slot
// values with their kinds, and as many further 4-byte fields as make it write the
// bytes our save writes per instance.
struct SavedEntity {
    int32_t id;
    int32_t object;
    float x;
    float y;
    uint32_t slotKinds[kSlots];
    double slots[kSlots];
    // Has the same length in every entity, and is empty when a save takes no more than the fixed
    // 64 bytes per instance.
    std::vector<float> rest;
};

// Appends the raw bytes of value in the machine's byte order, so T must be trivially copyable.
// data() is read after resize(), which may have moved the storage.
template <typename T>
void Put(std::vector<uint8_t>* out, T value) {
    const size_t at = out->size();
    out->resize(at + sizeof value);
    std::memcpy(out->data() + at, &value, sizeof value);
}

void BM_SaveSerialiser(benchmark::State& state) {
    TheWorld();
    Buffer_Standard buffer(131072, BUFFER_GROW, 1);
    GameSave_WriteTo(&buffer);
    // 4 * 4 + 4 * (4 + 8) = 64 bytes, the sum of the fixed Put() calls made per entity below.
    // Adding a field there means adding it here.
    constexpr size_t kFixed = 4 * sizeof(int32_t) + kSlots * (sizeof(uint32_t) + sizeof(double));
    const size_t perInstance = static_cast<size_t>(buffer.position) / kInstances;
    // Fills up to the real save's size: 200 bytes per instance would give (200 - 64) / 4 = 34
    // floats. The comparison guards the unsigned subtraction, which would wrap to a huge count if
    // perInstance were below 64.
    const size_t restFields = perInstance > kFixed ? (perInstance - kFixed) / sizeof(float) : 0;
    std::vector<SavedEntity> entities(kInstances);
    for (int32_t i = 0; i < kInstances; ++i) {
        SavedEntity& e = entities[static_cast<size_t>(i)];
        e.id = 100001 + i;
        e.object = 0;
        e.x = static_cast<float>(i % 100) * 7.0f;
        e.y = static_cast<float>(i / 100) * 5.0f;
        for (int32_t k = 0; k < kSlots; ++k) {
            e.slotKinds[k] = KIND_REAL;
            e.slots[k] = i * 0.5 + k;
        }
        e.rest.assign(restFields, 1.0f);
    }
    std::vector<uint8_t> out;
    for (auto _ : state) {
        // Keeps the capacity, so the vector's growth is paid for in the first iteration only.
        out.clear();
        Put(&out, static_cast<int32_t>(entities.size()));
        for (const SavedEntity& e : entities) {
            Put(&out, e.id);
            Put(&out, e.object);
            Put(&out, e.x);
            Put(&out, e.y);
            for (int32_t k = 0; k < kSlots; ++k) {
                Put(&out, e.slotKinds[k]);
                Put(&out, e.slots[k]);
            }
            for (const float f : e.rest) Put(&out, f);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}

// Each benchmark runs five times and reports only the aggregates. The names are what main() uses
// to form its pairs, so rename in both places.
BENCHMARK(BM_NumberPlain)->Name("commands/instance_number_plain")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_NumberOurs)->Name("commands/instance_number")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_NearestPlain)->Name("commands/instance_nearest_plain")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_NearestOurs)->Name("commands/instance_nearest")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SavePlain)->Name("commands/game_save_memcpy")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveSerialiser)->Name("commands/game_save_serialiser")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SaveOurs)->Name("commands/game_save")->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

// In each pair the first name is the measured code and the second its anchor. The save appears
// twice because it has two anchors.
int main(int argc, char** argv) {
    StaticTables_Build();
    const int status =
        bench::RunWithRatios(argc, argv,
                             {{"commands/instance_number", "commands/instance_number_plain", "(target <= 3)"},
                              {"commands/instance_nearest", "commands/instance_nearest_plain", "(target <= 3)"},
                              {"commands/game_save", "commands/game_save_memcpy", "(target <= 5)"},
                              {"commands/game_save", "commands/game_save_serialiser", "(a plain serialiser)"}});
    StaticTables_Teardown();
    return status;
}
