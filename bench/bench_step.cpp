// One game step of a room against a plain loop doing the same work:
//   step/room: DoAStep on a room of 10,000 instances of one object whose Step event
//     is a compiled routine adding 1 to an instance variable (slot 5, read and
//     written by variable id as compiled code does), with drawing off
//     (draw_enable_drawevent(false)), so that it runs the step's stages alone:
//     image animation, the begin/normal/end Step walks over the per-event object
//     lists, alarms, keyboard, motion, room and view events, asynchronous results,
//     collisions, the removal of destroyed instances and background scrolling.
//   frame/room: the same room stepped and drawn (drawing on), as a frame runs it:
//     the step, then the room's drawing with its Draw-event passes (no object has
//     a Draw event; the instances have no sprite, so nothing reaches the device).
//   step/lua, step/luajit: a Lua program keeping 10,000 objects in a table and
//     calling a step method on each that adds 1 to a field, run by lua5.4 and by
//     luajit as subprocesses that time their own steps with os.clock (start-up
//     and set-up not counted); skipped when the interpreter is not installed;
//   frame/lua, frame/luajit-joff: the same step followed by one walk of the
//     objects in depth order (a second table kept in ascending depth, walked from
//     the deepest end) calling an empty draw method on each; LuaJIT with its
//     compiler off (-joff), an interpreter as ours is;
//   step/plain: a loop over a std::vector of structs adding 1 to a double in each
//     (for information).
//   step/profiler-off: the same step with the profiler set up but inactive, against
//     step/sites-out, the step compiled with the profiler's sites taken out
//     (bench_step_sites_off.cpp): what the sites cost while nobody profiles.
//   profiler/marker: a BeginMarker/EndMarker pair of an active profiler, against
//     profiler/two-clock-reads, two readings of the clock source.
//   step/bytecode: the same room whose Step event is bytecode run by the
//     interpreter (self's slot 5 read, 1 added, written back), as a game without
//     compiled code meets it: one interpreter run per instance per step (drawing
//     off).
// The program ends with one ratio line per anchor (ours / anchor; against Lua, which
// counts CPU time, our CPU time).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/profiler.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "platform/time/clock.h"
#include "render/device/graphics_device.h"
#include "runner/events/event.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/vm_hooks.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/room/room.h"

#include "assembled_code.h"
#include "bench_lua.h"
#include "bench_ratio.h"

// The step compiled with the profiler's sites taken out (bench_step_sites_off.cpp).
void BenchStep_DoAStepWithoutProfilerSites();

namespace {

constexpr int32_t kInstances = 10000;
constexpr int32_t kSlots = 16;
constexpr int32_t kSlot = 5;

void StepRoutine(CInstance* self, CInstance*) {
    ScriptValue v = ScriptValue::Real(0.0);
    Variable_GetValue(self, VARIABLE_ID_SLOT_BASE + kSlot, ARRAY_INDEX_NONE, &v);
    v.real += 1.0;
    Variable_SetValue(self, VARIABLE_ID_SLOT_BASE + kSlot, ARRAY_INDEX_NONE, &v);
}

const CompiledRoutineEntry kRoutines[] = {{"qsl_Object_obj_counter_Step_0", &StepRoutine}};

// The bytecode Step: self.v5 = self.v5 + 1.
const char* const kBytecodeStep = R"(
    push.v self.v5
    push.i.e 1
    add.i.v
    pop.v.v self.v5
)";

struct World {
    CRoom* room = nullptr;

    // A room whose counter's Step is the compiled routine, or (bytecode) the
    // interpreted program above.
    explicit World(bool bytecode) {
        CodeGameSource source;
        source.routine = [](int32_t index) -> const CompiledRoutineEntry* {
            return index == 0 ? &kRoutines[0] : nullptr;
        };
        Code_SetGameSource(source);
        Code_CompiledMode = !bytecode;
        Object_Init();
        CObject* counter = Object_Get(Object_AddNew());
        CEvent* step = counter->EventSlot(EVENT_STEP, EVENT_STEP_NORMAL);
        if (bytecode) {
            static bool interpreter = false;
            if (!interpreter) {
                VM_Init();
                VMHooks_Install();
                VMGameTables tables;  // as a loaded game has them
                tables.globalSlotCount = kSlots;
                tables.instanceSlotCount = kSlots;
                tables.slotCountsKnown = true;
                VM_SetGameTables(tables);
                interpreter = true;
            }
            step->code = bench::AssembleCode(kBytecodeStep, "qsl_Object_obj_counter_Step_0", 0);
            ownsCode = false;
        } else {
            step->code = new CCode(0, false);
        }
        step->name = "";
        ObjectLists_Build();
        Instances.SlotCount = kSlots;
        room = new CRoom;
        room->width = 100000;
        room->height = 100000;
        Room_SetCurrent(room);
        for (int32_t i = 0; i < kInstances; ++i) {
            CInstance* instance =
                room->CreateInstance(static_cast<float>(i % 100), static_cast<float>(i / 100), counter->index);
            instance->slots[kSlot] = ScriptValue::Real(0.0);
        }
        Run_ClearPendingRoom();
    }
    ~World() {
        Room_SetCurrent(nullptr);
        delete room;
        if (!ownsCode)
            Object_Get(0)->EventSlot(EVENT_STEP, EVENT_STEP_NORMAL)->code = nullptr;  // kept by the assembler
        ObjectLists_FreeAll();
        Object_Free();
        Code_SetGameSource(CodeGameSource{});
        Code_CompiledMode = false;
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    bool ownsCode = true;
};

// One world at a time (objects and the room are global): asking for the other
// kind replaces it.
World& TheWorld(bool bytecode = false) {
    static std::unique_ptr<World> world;
    static bool kind = false;
    if (world == nullptr || kind != bytecode) {
        world.reset();
        world = std::make_unique<World>(bytecode);
        kind = bytecode;
    }
    return *world;
}

struct PlainEntity {
    float x;
    float y;
    int32_t id;
    int32_t object;
    double counter;
};

void BM_StepPlain(benchmark::State& state) {
    std::vector<PlainEntity> entities(kInstances);
    for (int32_t i = 0; i < kInstances; ++i) entities[i] = PlainEntity{0.0f, 0.0f, 100001 + i, 0, 0.0};
    for (auto _ : state) {
        for (PlainEntity& e : entities) e.counter += 1.0;
        benchmark::DoNotOptimize(entities.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

// Drawing off (draw_enable_drawevent(false)) while it lives: DoAStep runs the
// step's stages and no drawing.
class DrawingOff {
public:
    DrawingOff() : was_(RunFlags.DrawingEnabled) { RunFlags.DrawingEnabled = false; }
    ~DrawingOff() { RunFlags.DrawingEnabled = was_; }
    DrawingOff(const DrawingOff&) = delete;
    DrawingOff& operator=(const DrawingOff&) = delete;

private:
    bool was_;
};

void BM_StepRoom(benchmark::State& state) {
    World& world = TheWorld();
    const DrawingOff off;
    for (auto _ : state) {
        DoAStep();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(world.room->activeInstances.first->slots[kSlot].real);
    state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_FrameRoom(benchmark::State& state) {
    World& world = TheWorld();
    RunFlags.DrawingEnabled = true;
    for (auto _ : state) {
        DoAStep();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(world.room->activeInstances.first->slots[kSlot].real);
    state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_StepProfilerOff(benchmark::State& state) {
    World& world = TheWorld();
    const DrawingOff off;
    Profiler::Init(nullptr, 0);  // set up as when waiting for the debugger: never active
    for (auto _ : state) {
        DoAStep();
        benchmark::ClobberMemory();
    }
    Profiler::Destroy();
    benchmark::DoNotOptimize(world.room->activeInstances.first->slots[kSlot].real);
    state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_StepSitesOut(benchmark::State& state) {
    World& world = TheWorld();
    const DrawingOff off;
    for (auto _ : state) {
        BenchStep_DoAStepWithoutProfilerSites();
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(world.room->activeInstances.first->slots[kSlot].real);
    state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_ProfilerMarker(benchmark::State& state) {
    Profiler::Init(nullptr, 0);
    Profiler::Enable(true);
    Profiler::BeginFrame();
    for (auto _ : state) {
        Profiler::BeginMarker(PROFILER_BUILTIN, 5);
        Profiler::EndMarker();
    }
    Profiler::EndFrame();
    Profiler::Destroy();
}

void BM_TwoClockReads(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(Clock_Source().NowMicroseconds());
        benchmark::DoNotOptimize(Clock_Source().NowMicroseconds());
    }
}

void BM_StepBytecode(benchmark::State& state) {
    World& world = TheWorld(true);
    const DrawingOff off;
    for (auto _ : state) {
        DoAStep();
        benchmark::ClobberMemory();
    }
    const ScriptValue& counter = world.room->activeInstances.first->slots[kSlot];
    if (counter.Kind() != KIND_REAL || counter.real < static_cast<double>(state.iterations())) {
        state.SkipWithError("the bytecode Step did not run");
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

// A game loop in Lua: per-step seconds of 10,000 objects' step methods; with
// `draw`, each step is followed by a walk of the objects in depth order (a table
// kept in ascending depth: all at depth 0, so in creation order), from the deepest
// end, calling an empty draw method.
std::string LuaProgram(bool draw) {
    std::string program =
        "local Obj = {} Obj.__index = Obj "
        "function Obj:step() self.counter = self.counter + 1 end "
        "function Obj:draw() end "
        "local objs = {} for i = 1, 10000 do objs[i] = setmetatable({x = 0, y = 0, depth = 0, counter = 0}, Obj) end "
        "local order = {} for i = 1, #objs do order[i] = objs[i] end ";
    program += draw ? "local function frame() "
                      "for i = 1, #objs do objs[i]:step() end "
                      "for i = #order, 1, -1 do order[i]:draw() end end "
                    : "local function frame() for i = 1, #objs do objs[i]:step() end end ";
    program +=
        "local steps = 200 "
        "for s = 1, 20 do frame() end "
        "local t = os.clock() "
        "for s = 1, steps do frame() end "
        "io.write(string.format('%.9f', (os.clock() - t) / steps))";
    return program;
}

void RunLua(benchmark::State& state, const char* interpreter, const char* options, bool draw) {
    const std::string command =
        std::string(interpreter) + " " + options + " -e \"" + LuaProgram(draw) + "\" 2>/dev/null";
    bench::RunTimedCommand(state, command, interpreter);
    state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_StepLua(benchmark::State& state) { RunLua(state, "lua5.4", "", false); }
void BM_StepLuaJit(benchmark::State& state) { RunLua(state, "luajit", "", false); }
void BM_FrameLua(benchmark::State& state) { RunLua(state, "lua5.4", "", true); }
void BM_FrameLuaJitOff(benchmark::State& state) { RunLua(state, "luajit", "-joff", true); }

BENCHMARK(BM_StepLua)->Name("step/lua")->UseManualTime()->Iterations(3)->Apply(bench::Repeated);
BENCHMARK(BM_StepLuaJit)->Name("step/luajit")->UseManualTime()->Iterations(3)->Apply(bench::Repeated);
BENCHMARK(BM_FrameLua)->Name("frame/lua")->UseManualTime()->Iterations(3)->Apply(bench::Repeated);
BENCHMARK(BM_FrameLuaJitOff)->Name("frame/luajit-joff")->UseManualTime()->Iterations(3)->Apply(bench::Repeated);
BENCHMARK(BM_StepPlain)->Name("step/plain")->Apply(bench::Repeated);
BENCHMARK(BM_StepRoom)->Name("step/room")->Apply(bench::Repeated);
BENCHMARK(BM_FrameRoom)->Name("frame/room")->Apply(bench::Repeated);
BENCHMARK(BM_StepProfilerOff)->Name("step/profiler-off")->Apply(bench::Repeated);
BENCHMARK(BM_StepSitesOut)->Name("step/sites-out")->Apply(bench::Repeated);
BENCHMARK(BM_ProfilerMarker)->Name("profiler/marker")->Apply(bench::Repeated);
BENCHMARK(BM_TwoClockReads)->Name("profiler/two-clock-reads")->Apply(bench::Repeated);
BENCHMARK(BM_StepBytecode)->Name("step/bytecode")->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    StaticTables_Build();
    const int status = bench::RunWithRatios(argc, argv,
                                            {{"step/room", "step/lua", "(target <= 0.33)", true},
                                             {"step/room", "step/luajit", "(target <= 2)", true},
                                             {"step/room", "step/plain", "(for information)"},
                                             {"frame/room", "frame/lua", "(target <= 0.5)", true},
                                             {"frame/room", "frame/luajit-joff", "(target <= 1)", true},
                                             {"step/profiler-off", "step/sites-out", "(target <= 1.01)"},
                                             {"profiler/marker", "profiler/two-clock-reads", "(target <= 2)"},
                                             {"step/bytecode", "step/lua", "(target <= 0.5)", true},
                                             {"step/bytecode", "step/luajit", "(target <= 3)", true}});
    StaticTables_Teardown();
    return status;
}
