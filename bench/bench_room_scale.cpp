// The cost of a frame per instance as the room grows, which should stay flat:
//   scale/N: a room of N instances (1,000, 10,000, 100,000) at mixed depths (a
//     thousand depths, every instance's place in the active list found by depth),
//     each with a Step handler (a compiled routine adding 1 to an instance
//     variable); one in ten is of a second object, a child of the first (so it
//     steps by inheritance), with a Draw handler (a routine adding 1 to another
//     variable). Each frame is one DoAStep with drawing on: the step's stages,
//     then the room's drawing (its Draw-event passes, the depth walk running the
//     Draw handlers; no sprites, so nothing reaches the device). 300 frames a
//     repetition.
//   churn/N: the same rooms with a controller whose Step destroys the oldest 1% of
//     the instances (instance_destroy: marked, removed after the step) and creates
//     as many (instance_create, one in ten of the drawn object), each given a
//     depth of its own (depth = d: queued, re-sorted after the stage): a bullet
//     pattern at mixed depths.
// The program prints, for each kind, the CPU time per instance per frame at each
// size and the ratio of the largest room's to the smallest room's (target <= 1.3),
// with the largest and smallest of the three for information.
//   floor/N: no room, only the bytes such a frame reads (see Floor below): its
//     ratio is what the memory alone makes of a 100,000-instance frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/code/code.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/static_tables.h"
#include "core/value/value.h"
#include "render/device/graphics_device.h"
#include "runner/commands/instance_commands.h"
#include "runner/events/event.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/room/room.h"

#include "bench_ratio.h"

namespace {

constexpr int32_t kSlots = 16;
constexpr int32_t kStepSlot = 5;
constexpr int32_t kDrawSlot = 6;
constexpr int32_t kDepths = 1000;
constexpr int32_t kFrames = 300;
constexpr int32_t kSizes[] = {1000, 10000, 100000};

enum ObjectIndex : int32_t { kStepper = 0, kDrawn = 1, kController = 2 };

void AddOne(CInstance* self, int32_t slot) {
    ScriptValue v = ScriptValue::Real(0.0);
    Variable_GetValue(self, VARIABLE_ID_SLOT_BASE + slot, ARRAY_INDEX_NONE, &v);
    v.real += 1.0;
    Variable_SetValue(self, VARIABLE_ID_SLOT_BASE + slot, ARRAY_INDEX_NONE, &v);
}

void StepRoutine(CInstance* self, CInstance*) { AddOne(self, kStepSlot); }
void DrawRoutine(CInstance* self, CInstance*) { AddOne(self, kDrawSlot); }
void ControllerStep(CInstance*, CInstance*);

const CompiledRoutineEntry kRoutines[] = {{"qsl_Object_obj_stepper_Step_0", &StepRoutine},
                                          {"qsl_Object_obj_drawn_Draw_0", &DrawRoutine},
                                          {"qsl_Object_obj_controller_Step_0", &ControllerStep}};

// The depth of the k-th instance made: spread over kDepths values, consecutive
// instances far apart.
float DepthOf(uint64_t k) { return static_cast<float>(static_cast<int64_t>((k * 7919) % kDepths) - kDepths / 2); }

struct Room {
    CRoom* room = nullptr;
    int32_t size = 0;
    bool churn = false;
    uint64_t made = 0;
    // The room's instances (but the controller) in the order they were made: the
    // churn destroys from the front.
    std::deque<CInstance*> bullets;

    Room(int32_t instances, bool withChurn) : size(instances), churn(withChurn) {
        CodeGameSource source;
        source.routine = [](int32_t index) -> const CompiledRoutineEntry* {
            return index >= 0 && index < 3 ? &kRoutines[index] : nullptr;
        };
        Code_SetGameSource(source);
        Code_CompiledMode = true;
        Object_Init();
        CObject* stepper = Object_Get(Object_AddNew());
        CObject* drawn = Object_Get(Object_AddNew());
        CObject* controller = Object_Get(Object_AddNew());
        drawn->SetParent(kStepper);
        SetCode(stepper->EventSlot(EVENT_STEP, EVENT_STEP_NORMAL), 0);
        SetCode(drawn->EventSlot(EVENT_DRAW, 0), 1);
        SetCode(controller->EventSlot(EVENT_STEP, EVENT_STEP_NORMAL), 2);
        ObjectLists_Build();
        Instances.SlotCount = kSlots;
        room = new CRoom;
        room->width = 100000;
        room->height = 100000;
        Room_SetCurrent(room);
        for (int32_t i = 0; i < size; ++i) {
            CInstance* instance = room->CreateInstance(static_cast<float>(i % 1000), static_cast<float>(i / 1000),
                                                       i % 10 == 0 ? kDrawn : kStepper);
            Prepare(instance);
            instance->depth = DepthOf(made++);
            room->UnlinkActive(instance);
            room->InsertActiveByDepth(instance);
            bullets.push_back(instance);
        }
        if (churn) room->CreateInstance(0.0f, 0.0f, kController);
        Run_ClearPendingRoom();
    }
    ~Room() {
        Room_SetCurrent(nullptr);
        delete room;
        ObjectLists_FreeAll();
        Object_Free();
        Code_SetGameSource(CodeGameSource{});
        Code_CompiledMode = false;
    }
    Room(const Room&) = delete;
    Room& operator=(const Room&) = delete;

    static void SetCode(CEvent* event, int32_t routine) {
        event->code = new CCode(routine, false);
        event->name = "";
    }
    static void Prepare(CInstance* instance) {
        instance->slots[kStepSlot] = ScriptValue::Real(0.0);
        instance->slots[kDrawSlot] = ScriptValue::Real(0.0);
    }

    // The controller's step: 1% of the room destroyed, as many made.
    void Churn() {
        const int32_t count = size / 100;
        for (int32_t i = 0; i < count && !bullets.empty(); ++i) {
            Command_InstanceDestroy(bullets.front());
            bullets.pop_front();
        }
        for (int32_t i = 0; i < count; ++i) {
            const uint64_t k = made++;
            const int32_t id = Command_InstanceCreate(static_cast<float>(k % 1000), static_cast<float>(k % 777),
                                                      k % 10 == 0 ? kDrawn : kStepper);
            CInstance* instance = Instance_Find(id);
            if (instance == nullptr) continue;
            Prepare(instance);
            instance->SetDepth(DepthOf(k));
            bullets.push_back(instance);
        }
    }
};

std::unique_ptr<Room> g_room;

void ControllerStep(CInstance*, CInstance*) {
    if (g_room != nullptr) g_room->Churn();
}

// One room at a time (objects and the room are global): asking for another
// replaces it.
Room& TheRoom(int32_t size, bool churn) {
    if (g_room == nullptr || g_room->size != size || g_room->churn != churn) {
        g_room.reset();
        g_room = std::make_unique<Room>(size, churn);
    }
    return *g_room;
}

void BM_Frames(benchmark::State& state, bool churn) {
    const auto size = static_cast<int32_t>(state.range(0));
    Room& room = TheRoom(size, churn);
    RunFlags.DrawingEnabled = true;
    for (auto _ : state) {
        DoAStep();
        benchmark::ClobberMemory();
    }
    if (room.room->activeInstances.count < size) state.SkipWithError("the room lost instances");
    state.SetItemsProcessed(state.iterations() * size);
}

void BM_Scale(benchmark::State& state) { BM_Frames(state, false); }
void BM_Churn(benchmark::State& state) { BM_Frames(state, true); }

// The memory floor of such a frame, for comparison: plain blocks of an
// instance's size with its slots after it (one allocation each, made in the same
// order), and per block and frame the lines a frame reads, in the same orders:
// the step in creation order (the first line and a slot), the animation and
// drawing walks in depth order over an array (the walk line; the walk, link and
// first lines, and a slot for one in ten), each fetching a few blocks ahead. No
// events, no look-ups: what is left is the cost of reaching the bytes.
struct Floor {
    static constexpr size_t kInstanceBytes = sizeof(CInstance);
    static constexpr size_t kBlockBytes = kInstanceBytes + kSlots * sizeof(ScriptValue) + CInstance::kLineBytes;
    std::vector<char*> made;     // creation order, line-aligned
    std::vector<char*> byDepth;  // deepest first; equal depths later-made first
    std::vector<std::unique_ptr<char[]>> blocks;

    explicit Floor(int32_t size) {
        std::vector<std::pair<float, int32_t>> keys;
        for (int32_t i = 0; i < size; ++i) {
            blocks.emplace_back(new char[kBlockBytes]());
            auto at = (reinterpret_cast<uintptr_t>(blocks.back().get()) + CInstance::kLineBytes - 1) &
                      ~(uintptr_t{CInstance::kLineBytes} - 1);
            made.push_back(reinterpret_cast<char*>(at));
            made.back()[0] = i % 10 == 0 ? 1 : 0;
            keys.emplace_back(DepthOf(static_cast<uint64_t>(i)), i);
        }
        std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        for (const auto& key : keys) byDepth.push_back(made[static_cast<size_t>(key.second)]);
    }
    static double& Slot(char* block, int32_t slot) {
        return *reinterpret_cast<double*>(block + kInstanceBytes + static_cast<size_t>(slot) * sizeof(ScriptValue));
    }
    static float& At(char* block, size_t offset) { return *reinterpret_cast<float*>(block + offset); }
    void Frame() {
        const size_t n = made.size();
        constexpr size_t kAhead = 8;
        for (size_t i = 0; i < n; ++i) {
            if (i + kAhead < n) __builtin_prefetch(made[i + kAhead] + kInstanceBytes + 64);
            if (made[i][0] != 2) Slot(made[i], kStepSlot) += 1.0;
        }
        for (size_t i = 0; i < n; ++i) {
            if (i + kAhead < n) __builtin_prefetch(byDepth[i + kAhead] + 64);
            char* b = byDepth[i];
            At(b, 72) += At(b, 76);  // image index += image speed
            At(b, 88) = At(b, 80);   // previous position
        }
        for (size_t i = 0; i < n; ++i) {
            if (i + kAhead < n) {
                __builtin_prefetch(byDepth[i + kAhead]);
                __builtin_prefetch(byDepth[i + kAhead] + 64);
                __builtin_prefetch(byDepth[i + kAhead] + 128);
            }
            char* b = byDepth[i];
            if (b[64 + 61] != 0 || b[128] != 0) continue;  // visible, the link line
            if (b[0] == 1) Slot(b, kDrawSlot) += 1.0;
        }
    }
};

void BM_Floor(benchmark::State& state) {
    Floor floor(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        floor.Frame();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One case per kind and size, named kind/size.
void Register() {
    for (int32_t size : kSizes) {
        for (const char* kind : {"scale", "churn", "floor"}) {
            benchmark::RegisterBenchmark((std::string(kind) + "/" + std::to_string(size)).c_str(),
                                         kind[0] == 's'   ? &BM_Scale
                                         : kind[0] == 'c' ? &BM_Churn
                                                          : &BM_Floor)
                ->Arg(size)
                ->Iterations(kFrames)
                ->Apply(bench::Repeated);
        }
    }
}

// Per kind: the CPU time per instance per frame (the median repetition's) at each
// size, and the ratios.
void PrintPerInstance(const bench::RatioReporter& reporter) {
    for (const char* kind : {"scale", "churn", "floor"}) {
        double least = -1, most = -1, atSmallest = -1, atLargest = -1;
        std::printf("%s: CPU time per instance per frame:", kind);
        for (int32_t size : kSizes) {
            const std::string name = std::string(kind) + "/" + std::to_string(size);
            const double cpu = reporter.CpuTime(name);
            if (cpu < 0) continue;
            const double perInstance = cpu / size;  // the reported unit (ns) per instance
            std::printf(" %d: %.2f ns", size, perInstance);
            if (atSmallest < 0) atSmallest = perInstance;
            atLargest = perInstance;
            if (least < 0 || perInstance < least) least = perInstance;
            if (perInstance > most) most = perInstance;
        }
        std::printf("\n");
        if (atSmallest > 0) {
            std::printf("ratio %s per instance %d / %d = %.3f%s; largest / smallest of the sizes %.3f\n", kind,
                        kSizes[2], kSizes[0], atLargest / atSmallest,
                        kind[0] == 'f' ? " (memory alone)" : " (target <= 1.3)", most / least);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    StaticTables_Build();
    Register();
    const int status = bench::RunWithRatios(argc, argv, {}, &PrintPerInstance);
    g_room.reset();
    StaticTables_Teardown();
    return status;
}
