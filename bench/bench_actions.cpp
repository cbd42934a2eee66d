// A drag-and-drop action through the builtin call path against the runner
// operation it forwards to, called directly: actions/move_to, action_move_to on
// each of 10,000 instances, against CInstance::SetPosition (target: within 1.3x).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/static_tables.h"
#include "core/value/value.h"
#include "runner/actions/action_functions.h"
#include "runner/events/action_relative.h"
#include "runner/run_state.h"
#include "runner/session/game_lifecycle.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"

#include "bench_ratio.h"

namespace {

constexpr int32_t kInstances = 10000;

// One registered object, one room and 10,000 instances of that object, shared by both benchmarks.
// Moves made by one benchmark are still in place when the other starts.
struct World {
    CRoom* room = nullptr;
    // RunVars.RoomStates points at this member array, so the destructor resets that pointer before
    // the array goes away.
    CRoom* states[1] = {};
    std::vector<CInstance*> instances;
    int32_t moveTo = -1;

    World() {
        Object_Init();
        const int32_t object = Object_AddNew();
        Instance_PrepareSlots(0, 0);
        room = new CRoom;
        states[0] = room;
        RunVars.RoomStates = states;
        RunVars.RoomStateCount = 1;
        RunVars.RoomIndex = 0;
        Room_SetCurrent(room);
        for (int32_t i = 0; i < kInstances; ++i) {
            // Lays the instances out 100 to a row: i = 257 lands at x = 57, y = 2.
            instances.push_back(room->CreateInstance(static_cast<float>(i % 100), static_cast<float>(i / 100), object));
        }
        InitActionFunctions();
        Function_Find("action_move_to", &moveTo);
        // The direct benchmark moves to absolute positions, so the relative flag is cleared to
        // give the action the same work.
        Actions.argument_relative = false;
    }
    ~World() {
        Builtin_FreeTable();
        Room_SetCurrent(nullptr);
        RunVars.RoomStates = nullptr;
        RunVars.RoomStateCount = 0;
        delete room;
        Object_Free();
        Instance_FreeSlots();
    }
};

// Built on the first call, which comes from a running benchmark and so after main has called
// StaticTables_Build.
World& TheWorld() {
    static World world;
    return world;
}

void BM_MoveToAction(benchmark::State& state) {
    World& world = TheWorld();
    float step = 0.0f;
    for (auto _ : state) {
        // A new x each pass, while y is handed back as read, so instances change column but keep
        // their row.
        step += 1.0f;
        for (CInstance* instance : world.instances) {
            // Arguments and result are made afresh for each call, so their cost counts towards the
            // action's time.
            ScriptValue args[2] = {ScriptValue::Real(step), ScriptValue::Real(instance->y)};
            ScriptValue result = ScriptValue::Undefined();
            Builtin_CallByIndex(world.moveTo, result, instance, instance, 2, args);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_MoveToDirect(benchmark::State& state) {
    World& world = TheWorld();
    float step = 0.0f;
    for (auto _ : state) {
        step += 1.0f;
        for (CInstance* instance : world.instances) instance->SetPosition(step, instance->y);
        // Makes the compiler treat the stored positions as read, so it can't drop the moves as
        // dead writes.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

// These names must match the pair given to RunWithRatios in main.
BENCHMARK(BM_MoveToDirect)->Name("actions/move_to_direct")->Apply(bench::Repeated);
BENCHMARK(BM_MoveToAction)->Name("actions/move_to")->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    StaticTables_Build();
    const int status =
        bench::RunWithRatios(argc, argv, {{"actions/move_to", "actions/move_to_direct", "(target <= 1.3)"}});
    StaticTables_Teardown();
    return status;
}
