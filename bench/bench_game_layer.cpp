// The game's routine-writing layer against hand-written calls of the same doors:
//   layer/lerp: a script written with the layer (two instance variables read, lerp
//     called through its handle) run through the layer's script_execute, from a
//     routine written with the layer;
//   doors/lerp: the same script written by hand (Variable_GetValue twice,
//     Builtin_CallByIndex) run through Script_CallByIndex.
//   layer/grid: a script counting the elements of row 1 of a two-dimensional array
//     (a game variable) greater than another variable, written with the layer
//     (`self[grid][1][i] > self[percent]`);
//   doors/grid: the same by hand (Variable_GetValue of the element and of the
//     variable, CompareValues within the epsilon).
// Each measurement is 10^6 calls. The program ends with the ratio lines (layer / doors).
#include <benchmark/benchmark.h>

#include <vector>

#include "core/code/code.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_access.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "data_image_writer.h"
#include "qsl.h"
#include "runner/builtin_families.h"
#include "runner/loader/game_data.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"

#include "bench_ratio.h"

using namespace qsl;

using iv::enemy_matrix;
using iv::magnitude;
using iv::percent;

// Not a routine of the game: this program has no link of the game's.
QSL_DEFINE_SCRIPT(bench_lerp_of_two_variables) { return call(fn::lerp, self[percent], self[magnitude], 0.25); }

QSL_DEFINE_SCRIPT(bench_grid_count) {
    Value count = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (self[enemy_matrix][1][i] > self[percent]) count += 1;
    }
    return count;
}

namespace {

constexpr int32_t kCalls = 1000000;

ScriptValue* HandWrittenScript(CInstance* self, CInstance* other, ScriptValue* result, int32_t, ScriptValue**) {
    ScriptValue a = ScriptValue::Undefined();
    ScriptValue b = ScriptValue::Undefined();
    ScriptValue t = ScriptValue::Real(0.25);
    Variable_GetValue(self, percent.id(), ARRAY_INDEX_NONE, &a);
    Variable_GetValue(self, magnitude.id(), ARRAY_INDEX_NONE, &b);
    ScriptValue* args[3] = {&a, &b, &t};
    Builtin_CallByIndex(self, other, *result, 3, fn::lerp.ref->functionId, args);
    ScriptValue_Free(&a);
    ScriptValue_Free(&b);
    return result;
}

ScriptValue* HandWrittenGrid(CInstance* self, CInstance*, ScriptValue* result, int32_t, ScriptValue**) {
    double count = 0.0;
    for (int32_t i = 0; i < 4; ++i) {
        ScriptValue element = ScriptValue::Undefined();
        ScriptValue limit = ScriptValue::Undefined();
        Variable_GetValue(self, enemy_matrix.id(), ARRAY_ROW_STRIDE + i, &element);
        Variable_GetValue(self, percent.id(), ARRAY_INDEX_NONE, &limit);
        if (CompareValues(&element, &limit, ValueSettings.MathEpsilon) > 0) count += 1.0;
        ScriptValue_Free(&element);
        ScriptValue_Free(&limit);
    }
    *result = ScriptValue::Real(count);
    return result;
}

const CompiledRoutineEntry kRoutines[] = {
    {"qsl_Script_bench_lerp_of_two_variables", CompiledScript_AsRoutine(&qsl_Script_bench_lerp_of_two_variables)},
    {"qsl_Script_bench_hand_written", CompiledScript_AsRoutine(&HandWrittenScript)},
    {"qsl_Script_bench_grid_count", CompiledScript_AsRoutine(&qsl_Script_bench_grid_count)},
    {"qsl_Script_bench_hand_grid", CompiledScript_AsRoutine(&HandWrittenGrid)}};
constexpr int32_t kLayerScript = 0;
constexpr int32_t kHandScript = 1;
constexpr int32_t kLayerGrid = 2;
constexpr int32_t kHandGrid = 3;
constexpr int32_t kRoutineCount = 4;

// The two scripts in the script table of a loaded image, and one instance whose two
// variables hold 10 and 30.
CInstance* TheInstance() {
    static CInstance* instance = []() -> CInstance* {
        static std::vector<uint8_t> image;
        dataimage::GameImageDesc d;
        d.code.push_back({"qsl_Script_bench_lerp_of_two_variables", {}});
        d.code.push_back({"qsl_Script_bench_hand_written", {}});
        d.code.push_back({"qsl_Script_bench_grid_count", {}});
        d.code.push_back({"qsl_Script_bench_hand_grid", {}});
        d.scripts = {{"bench_lerp_of_two_variables", 0},
                     {"bench_hand_written", 1},
                     {"bench_grid_count", 2},
                     {"bench_hand_grid", 3}};
        d.globalCount = 68;
        d.instanceCount = 322;
        image = dataimage::BuildGameImage(d);
        Runner_InstallBuiltinFamilies();
        if (!Code_Load(image.data(), static_cast<uint32_t>(image.size()))) return nullptr;
        CodeGameSource source;
        source.routine = [](int32_t index) -> const CompiledRoutineEntry* {
            return index >= 0 && index < kRoutineCount ? &kRoutines[index] : nullptr;
        };
        source.codeCount = [] { return kRoutineCount; };
        source.codePresent = [] { return false; };
        Code_SetGameSource(source);
        Code_CompiledMode = true;
        if (!GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size())) || !Script_Prepare()) {
            return nullptr;
        }
        if (!Function_Find("lerp", &fn::lerp.ref->functionId)) return nullptr;  // what the loader does for a link
        Object_Init();
        const int32_t object = Object_AddNew();
        ObjectLists_Build();
        InstanceWorld_Install();
        CRoom* room = new CRoom;
        Room_SetCurrent(room);
        CInstance* made = room->CreateInstance(0.0f, 0.0f, object);
        ScriptValue ten = ScriptValue::Real(10.0), thirty = ScriptValue::Real(30.0);
        Variable_SetValue(made, percent.id(), ARRAY_INDEX_NONE, &ten);
        Variable_SetValue(made, magnitude.id(), ARRAY_INDEX_NONE, &thirty);
        for (int32_t i = 0; i < 4; ++i) {  // row 1: 10, 20, 30, 40 (three above percent)
            const ScriptValue element = ScriptValue::Real(10.0 * (i + 1));
            Variable_SetValue(made, enemy_matrix.id(), ARRAY_ROW_STRIDE + i, &element);
        }
        Run_ClearPendingRoom();
        return made;
    }();
    return instance;
}

// The caller written with the layer.
struct Caller : EventFrame {
    using EventFrame::EventFrame;
    double Run() {
        double sum = 0.0;
        for (int32_t i = 0; i < kCalls; ++i) sum += execute(kLayerScript).Number();
        return sum;
    }
};

void BM_Layer(benchmark::State& state) {
    CInstance* self = TheInstance();
    if (self == nullptr) {
        state.SkipWithError("the scripts did not load");
        return;
    }
    Value scratch;
    for (auto _ : state) {
        Caller caller(self, self, scratch);
        const double sum = caller.Run();
        if (sum != 15.0 * kCalls) state.SkipWithError("lerp answered something else");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_Doors(benchmark::State& state) {
    CInstance* self = TheInstance();
    if (self == nullptr) {
        state.SkipWithError("the scripts did not load");
        return;
    }
    for (auto _ : state) {
        double sum = 0.0;
        for (int32_t i = 0; i < kCalls; ++i) {
            ScriptValue result = ScriptValue::Real(0.0);
            Script_CallByIndex(self, self, &result, 0, kHandScript, nullptr);
            sum += result.real;
            ScriptValue_Free(&result);
        }
        if (sum != 15.0 * kCalls) state.SkipWithError("lerp answered something else");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// A script of the table run 10^6 times through Script_CallByIndex; each answers 3.
void BM_Grid(benchmark::State& state, int32_t script) {
    CInstance* self = TheInstance();
    if (self == nullptr) {
        state.SkipWithError("the scripts did not load");
        return;
    }
    for (auto _ : state) {
        double sum = 0.0;
        for (int32_t i = 0; i < kCalls; ++i) {
            ScriptValue result = ScriptValue::Real(0.0);
            Script_CallByIndex(self, self, &result, 0, script, nullptr);
            sum += result.real;
            ScriptValue_Free(&result);
        }
        if (sum != 3.0 * kCalls) state.SkipWithError("the count is something else");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

BENCHMARK(BM_Doors)->Name("doors/lerp")->Apply(bench::Repeated);
BENCHMARK(BM_Layer)->Name("layer/lerp")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(BM_Grid, doors, kHandGrid)->Name("doors/grid")->Apply(bench::Repeated);
BENCHMARK_CAPTURE(BM_Grid, layer, kLayerGrid)->Name("layer/grid")->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    StaticTables_Build();
    const int status = bench::RunWithRatios(
        argc, argv, {{"layer/lerp", "doors/lerp", "(target <= 1.1)"}, {"layer/grid", "doors/grid", "(target <= 1.1)"}});
    StaticTables_Teardown();
    return status;
}
