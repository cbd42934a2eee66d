// Two drag-and-drop actions through the builtin call path against the runner
// operations they forward to, called directly:
//   actions/move_to: action_move_to on each of 10,000 instances, against
//     CInstance::SetPosition (target: within 1.3x).
//   actions/set_alarm: action_set_alarm on each of 10,000 instances, against
//     CInstance::SetAlarm (target: within 1.3x).
// Two floors beside them, both against the alarm store: actions/no_op, an action
// that does nothing called as set_alarm is (the call path alone), and
// actions/frame_only, the two argument values and the result written for each
// instance as a caller writes them, with no call (the caller's part of it).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/static_tables.h"
#include "core/value/value.h"
#include "input/misc/action.h"
#include "runner/actions/action_functions.h"
#include "runner/run_state.h"
#include "runner/session/game_lifecycle.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"

#include "bench_ratio.h"

namespace {

constexpr int32_t kInstances = 10000;

struct World {
    CRoom* room = nullptr;
    CRoom* states[1] = {};
    std::vector<CInstance*> instances;
    int32_t moveTo = -1;
    int32_t setAlarm = -1;
    int32_t noOp = -1;

    World() {
        Object_Init();
        const int32_t object = Object_AddNew();
        Instance_PrepareSlots(0, 0);
        room = new CRoom;
        states[0] = room;
        Run_RoomStates = states;
        Run_RoomStateCount = 1;
        Run_RoomIndex = 0;
        Room_SetCurrent(room);
        for (int32_t i = 0; i < kInstances; ++i) {
            instances.push_back(room->CreateInstance(static_cast<float>(i % 100), static_cast<float>(i / 100), object));
        }
        InitActionFunctions();
        Function_Find("action_move_to", &moveTo);
        Function_Find("action_set_alarm", &setAlarm);
        Function_Find("action_path_old", &noOp);
        argument_relative = false;
    }
    ~World() {
        Builtin_FreeTable();
        Room_SetCurrent(nullptr);
        Run_RoomStates = nullptr;
        Run_RoomStateCount = 0;
        delete room;
        Object_Free();
        Instance_FreeSlots();
    }
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_MoveToAction(benchmark::State& state) {
    World& world = TheWorld();
    float step = 0.0f;
    for (auto _ : state) {
        step += 1.0f;
        for (CInstance* instance : world.instances) {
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
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

// Writes, for every instance, the arguments (step count, 3) as action_set_alarm
// takes them and an undefined result, and hands them to `call`.
template <typename Call>
void OnEachInstance(benchmark::State& state, Call call) {
    World& world = TheWorld();
    double steps = 0.0;
    for (auto _ : state) {
        steps += 1.0;
        for (CInstance* instance : world.instances) {
            ScriptValue args[2] = {ScriptValue::Real(steps), ScriptValue::Real(3.0)};
            ScriptValue result = ScriptValue::Undefined();
            call(instance, args, result);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

// Calls one action on every instance that way.
void CallOnEachInstance(benchmark::State& state, int32_t action) {
    OnEachInstance(state, [action](CInstance* instance, ScriptValue* args, ScriptValue& result) {
        Builtin_CallByIndex(action, result, instance, instance, 2, args);
    });
}

void BM_SetAlarmAction(benchmark::State& state) { CallOnEachInstance(state, TheWorld().setAlarm); }

void BM_SetAlarmDirect(benchmark::State& state) {
    World& world = TheWorld();
    int32_t steps = 0;
    for (auto _ : state) {
        ++steps;
        for (CInstance* instance : world.instances) instance->SetAlarm(3, steps);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

// The floor of the call path: an action that does nothing, called as set_alarm is.
void BM_NoOpAction(benchmark::State& state) { CallOnEachInstance(state, TheWorld().noOp); }

// The caller's part of that floor: the frame written as CallOnEachInstance writes it,
// and handed to nothing (kept in memory as a call would need it).
void BM_FrameOnly(benchmark::State& state) {
    OnEachInstance(state, [](CInstance* instance, ScriptValue* args, ScriptValue& result) {
        benchmark::DoNotOptimize(instance);
        benchmark::DoNotOptimize(args);
        benchmark::DoNotOptimize(result);
    });
}

BENCHMARK(BM_MoveToDirect)->Name("actions/move_to_direct")->Apply(bench::Repeated);
BENCHMARK(BM_MoveToAction)->Name("actions/move_to")->Apply(bench::Repeated);
BENCHMARK(BM_SetAlarmDirect)->Name("actions/set_alarm_direct")->Apply(bench::Repeated);
BENCHMARK(BM_SetAlarmAction)->Name("actions/set_alarm")->Apply(bench::Repeated);
BENCHMARK(BM_NoOpAction)->Name("actions/no_op")->Apply(bench::Repeated);
BENCHMARK(BM_FrameOnly)->Name("actions/frame_only")->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    StaticTables_Build();
    const int status =
        bench::RunWithRatios(argc, argv,
                             {{"actions/move_to", "actions/move_to_direct", "(target <= 1.3)"},
                              {"actions/set_alarm", "actions/set_alarm_direct", "(target <= 1.3)"},
                              {"actions/no_op", "actions/set_alarm_direct", "(floor: the call path)"},
                              {"actions/frame_only", "actions/set_alarm_direct", "(floor: the caller's writes)"}});
    StaticTables_Teardown();
    return status;
}
