// Compiled code's doors against plain C++:
//   builtin/door:  Builtin_CallByIndex (the pointer-array form compiled code uses)
//     on a builtin adding its two arguments;
//   builtin/plain: a plain call of a function adding two doubles.
//   script/door:   Script_CallByIndex on an empty script (a compiled routine that
//     returns at once), through the script table of a loaded image;
//   script/plain:  a plain call of the same routine through a function pointer.
//   with/iterator: a with-block over the 1,000 instances of an object through
//     WithIterator (Begin, Next after each pass, End), the block summing ids;
//   with/plain:    the same sum over a std::vector of the instances.
//   extension/by-id:   bytecode making 1,000 calls of a 2-real function of an
//     extension package by its function id (500000 + its extension id), through
//     Extension_Call to a small library's export;
//   extension/external_call: the same bytecode calling external_call with the
//     number external_define gave the same export.
// The program ends with one ratio line per pair (ours / anchor).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/registry/builtin_registry.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "core/vm/with_iterator.h"
#include "data_image_assets.h"
#include "data_image_writer.h"
#include "net/extension_calls.h"
#include "net/extension_packages.h"
#include "net/external_builtins.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/loader/game_data.h"
#include "runner/session/game_lifecycle.h"
#include "runner/vm_hooks.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"

#include "assembled_code.h"
#include "bench_ratio.h"

namespace {

constexpr int32_t kInstances = 1000;
constexpr int32_t kCalls = 1000;

// ---- Builtins -----------------------------------------------------------------

void AddBuiltin(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue* args) {
    // Reads both arguments as reals without looking at their kind, so callers must pass reals, as
    // BM_BuiltinDoor does. The kind is set along with the number because the result may have held
    // something else before.
    result.real = args[0].real + args[1].real;
    result.kind = KIND_REAL;
}

// Without noinline the compiler could fold the addition into the loop, and the anchor would no
// longer contain a call.
__attribute__((noinline)) double PlainAdd(double a, double b) { return a + b; }

// Registers the builtin on the first call only; the static keeps later calls and repetitions from
// adding it again. The index used for calling is one less than what Function_Add returns.
int32_t BuiltinIndex() {
    static const int32_t index = Function_Add("bench_add", &AddBuiltin, 2) - 1;
    return index;
}

void BM_BuiltinDoor(benchmark::State& state) {
    const int32_t index = BuiltinIndex();
    ScriptValue a = ScriptValue::Real(1.0), b = ScriptValue::Real(2.0);
    // The door takes an array of pointers to values, not an array of values, so the array points
    // at two locals that must outlive the loop. The result is reused without freeing because
    // AddBuiltin only ever stores a real in it.
    ScriptValue* args[2] = {&a, &b};
    ScriptValue result = ScriptValue::Real(0.0);
    for (auto _ : state) {
        for (int32_t i = 0; i < kCalls; ++i) {
            Builtin_CallByIndex(nullptr, nullptr, result, 2, index, args);
            benchmark::DoNotOptimize(result.real);
        }
    }
    // Each iteration makes 1,000 calls, so the item rate is in calls and the loop's own overhead
    // is spread over them.
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_BuiltinPlain(benchmark::State& state) {
    double a = 1.0, b = 2.0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kCalls; ++i) {
            // Makes the compiler treat `a` as unknown in each pass; otherwise it could work out
            // the sum of two constants once.
            benchmark::DoNotOptimize(a);
            double r = PlainAdd(a, b);
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// ---- Scripts ------------------------------------------------------------------

ScriptValue* EmptyScript(CInstance*, CInstance*, ScriptValue* result, int32_t, ScriptValue**) { return result; }

const CompiledRoutineEntry kRoutines[] = {{"qsl_Script_scr_empty", CompiledScript_AsRoutine(&EmptyScript)}};

// Loads an image with one code record and the script "scr_empty" bound to it.
bool LoadScriptTable() {
    // The static initialiser runs once per process and remembers its outcome, so repeated runs
    // neither load the image again nor retry after a failure.
    static bool loaded = [] {
        // The image is static so that its bytes outlive the load and any pointer kept into them
        // stays valid.
        static std::vector<uint8_t> image;
        dataimage::GameImageDesc d;
        d.code.push_back({"qsl_Script_scr_empty", {}});
        // The 0 is the position of the code record pushed just above, and the game source below
        // answers with a routine for that index alone.
        d.scripts.push_back({"scr_empty", 0});
        image = dataimage::BuildGameImage(d);
        if (!Code_Load(image.data(), static_cast<uint32_t>(image.size()))) return false;
        CodeGameSource source;
        source.routine = [](int32_t index) -> const CompiledRoutineEntry* {
            return index == 0 ? &kRoutines[0] : nullptr;
        };
        source.codeCount = [] { return 1; };
        source.codePresent = [] { return false; };
        // The source and the compiled mode are set before Script_Prepare runs, so that the script
        // can be bound to its native routine.
        Code_SetGameSource(source);
        Code_CompiledMode = true;
        // The steps run from left to right and stop at the first failure. The last check demands a
        // routine on script 0, so the benchmark never times a script that was left unbound.
        return GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size())) && Script_Prepare() &&
               Script_Get(0) != nullptr && Script_Get(0)->routine != nullptr;
    }();
    return loaded;
}

void BM_ScriptDoor(benchmark::State& state) {
    if (!LoadScriptTable()) {
        state.SkipWithError("the script table did not load");
        return;
    }
    ScriptValue result = ScriptValue::Real(0.0);
    for (auto _ : state) {
        for (int32_t i = 0; i < kCalls; ++i) {
            Script_CallByIndex(nullptr, nullptr, &result, 0, 0, nullptr);
            benchmark::DoNotOptimize(result.real);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_ScriptPlain(benchmark::State& state) {
    CompiledScriptRoutine routine = &EmptyScript;
    ScriptValue result = ScriptValue::Real(0.0);
    for (auto _ : state) {
        for (int32_t i = 0; i < kCalls; ++i) {
            // Hides the pointer's value from the compiler, which could otherwise see that it is
            // EmptyScript and inline the empty body.
            benchmark::DoNotOptimize(routine);
            routine(nullptr, nullptr, &result, 0, nullptr);
            benchmark::DoNotOptimize(result.real);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// ---- With-blocks ----------------------------------------------------------------

struct World {
    CRoom* room = nullptr;
    int32_t object = -1;
    std::vector<CInstance*> instances;

    // The order matters: the object has to exist before the object lists are built and before
    // instances name it, and the room is made current before it is filled.
    World() {
        Object_Init();
        object = Object_AddNew();
        ObjectLists_Build();
        InstanceWorld_Install();
        room = new CRoom;
        room->width = 100000;
        room->height = 100000;
        Room_SetCurrent(room);
        for (int32_t i = 0; i < kInstances; ++i) {
            // Places the instances on a grid 100 wide and 10 high: number 257 stands at (57, 2).
            instances.push_back(room->CreateInstance(static_cast<float>(i % 100), static_cast<float>(i / 100), object));
        }
        Run_ClearPendingRoom();
    }
};

// The world is built on the first call, which both with-benchmarks make ahead of their timed loop.
World& TheWorld() {
    static World world;
    return world;
}

void BM_WithIterator(benchmark::State& state) {
    World& world = TheWorld();
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    for (auto _ : state) {
        int64_t sum = 0;
        // A new iterator is made in each pass, so the cost of Begin and End is counted, spread
        // over the 1,000 instances.
        WithIterator it;
        // `self` starts as null and is read only when Begin reports at least one instance. Begin
        // already selects the first, hence the do-while: the body runs before the first Next. End
        // is called in either case.
        if (WithIterator_Begin(&it, &self, &other, world.object) > 0) {
            do {
                sum += self->id;
            } while (WithIterator_Next(&it, &self));
        }
        WithIterator_End(&it, &self, &other);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_WithPlain(benchmark::State& state) {
    World& world = TheWorld();
    for (auto _ : state) {
        int64_t sum = 0;
        // Reads the ids through the same instance pointers as the iterator case, so the ratio
        // shows the cost of finding the next instance and not of different data.
        for (CInstance* instance : world.instances) sum += instance->id;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kInstances);
}

// ---- Extension functions ------------------------------------------------------

// A package of one library function "pkg_add" (extension id 0) over the bench
// library, read and bound as the loader does; then the interpreter's tables.
bool LoadPackage() {
    // Runs once for both extension benchmarks and also sets up the interpreter they need, so each
    // calls it before assembling or running bytecode.
    static bool loaded = [] {
        static std::vector<uint8_t> image;
        dataimage::ExtensionFunctionDesc add;
        add.name = "pkg_add";
        add.externalName = "bench_ext_add";
        add.argTypes = {2, 2};
        dataimage::ExtensionFileDesc file;
        file.fileName = VELMOR_BENCH_EXTENSION;
        file.functions = {add};
        dataimage::ExtensionPackageDesc package;
        package.name = "bench";
        package.files = {file};
        dataimage::GameImageDesc d;
        d.customChunks.push_back(dataimage::ExtensionChunk({package}));
        image = dataimage::BuildGameImage(d);
        // FindChunk gives the offset of the chunk's header, or a negative number when there is
        // none. The size is read 4 bytes in and the contents start 8 bytes in: a chunk at 40 has
        // its size at 44 and its data at 48.
        const int64_t chunk = dataimage::FindChunk(image, "EXTN");
        char why[256];
        if (chunk < 0 ||
            !Extension_Load(image.data(), static_cast<uint32_t>(image.size()), static_cast<uint32_t>(chunk) + 8,
                            dataimage::ReadU32(image, static_cast<size_t>(chunk) + 4), why, sizeof why))
            return false;
        Extension_Prepare();
        VM_Init();
        VMHooks_Install();
        VMGameTables tables;
        // The count is taken after Extension_Load and Extension_Prepare, so it includes the
        // package just read.
        tables.extensionFunctionCount = Extension_IdCount();
        VM_SetGameTables(tables);
        // The id must be exactly 0, because BM_ExtensionById calls the bare base number with
        // nothing added.
        return Extension_FindFunction("pkg_add") == 0;
    }();
    return loaded;
}

// 1,000 calls of `call` (pushing its own arguments), then the last result.
std::string CallProgram(const std::string& call) {
    // Builds a loop that counts v0 from 0 to 999, makes the call and drops its result with popz,
    // then calls once more and returns that result. The fragment appears twice in the text and
    // must leave exactly one value on the stack each time.
    std::string text =
        "    push.i 0\n    pop.v.i local.v0\nloop:\n    push.l.v v0\n    push.i 1000\n    set.i.v lt\n"
        "    bf done\n";
    text += call;
    text += "    popz.v\n    push.l.v v0\n    push.i.e 1\n    add.i.v\n    pop.v.v local.v0\n    b loop\ndone:\n";
    text += call;
    text += "    ret.v\n";
    return text;
}

void RunCalls(benchmark::State& state, CCode* code) {
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        VM::Exec(code, nullptr, nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        // The arguments are 1 and 2, so every run has to return the real 3. This catches a call
        // that did not reach the library, which might otherwise pass as a very fast one.
        if (result.Kind() != KIND_REAL || result.real != 3.0) {
            state.SkipWithError("wrong result");
            break;
        }
    }
    // 1,000 calls in the loop and the one whose result is returned.
    state.SetItemsProcessed(state.iterations() * 1001);
}

void BM_ExtensionById(benchmark::State& state) {
    if (!LoadPackage()) {
        state.SkipWithError("the package did not load");
        return;
    }
    // Arguments are pushed last first, so 1 is the first argument and 2 the second; the number in
    // brackets is the argument count. The code is static, so it is assembled once and used again
    // by the repetitions.
    static CCode* code = bench::AssembleCode(
        CallProgram("    push.d 2\n    push.d 1\n    call.i " + std::to_string(FUNCTION_ID_EXTENSION_BASE) + "(2)\n"),
        "bench_extension", 1);
    RunCalls(state, code);
}

void BM_ExternalCall(benchmark::State& state) {
    if (!LoadPackage()) {
        state.SkipWithError("the package did not load");
        return;
    }
    static CCode* code = [] {
        int32_t callIndex = -1;
        for (int32_t i = 0; i < kExternalFunctionCount; ++i) {
            // The builtin is looked up by name in the external table and registered here, since
            // the bytecode can only call it by its index.
            if (std::string(kExternalFunctions[i].name) == "external_call")
                callIndex =
                    Function_Add("external_call", kExternalFunctions[i].function, kExternalFunctions[i].argumentCount) -
                    1;
        }
        // Defines the same export that LoadPackage bound, so both cases end in the same library
        // function and differ only in the way there. The number goes into the bytecode as an extra
        // argument, pushed last, which makes the count 3.
        const int32_t number = ExternalDefine(VELMOR_BENCH_EXTENSION, "bench_ext_add", 0, 2, nullptr, false);
        return bench::AssembleCode(CallProgram("    push.d 2\n    push.d 1\n    push.d " + std::to_string(number) +
                                               "\n    call.i " + std::to_string(callIndex) + "(3)\n"),
                                   "bench_external_call", 1);
    }();
    RunCalls(state, code);
}

// Each case runs five times and reports only the aggregates, which evens out noise. The names
// given here are the ones main pairs up.
BENCHMARK(BM_BuiltinPlain)->Name("builtin/plain")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BuiltinDoor)->Name("builtin/door")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScriptPlain)->Name("script/plain")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ScriptDoor)->Name("script/door")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WithPlain)->Name("with/plain")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_WithIterator)->Name("with/iterator")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExternalCall)->Name("extension/external_call")->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ExtensionById)->Name("extension/by-id")->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // The static tables are built before any benchmark runs, and the status is kept so that they
    // can be torn down before returning.
    StaticTables_Build();
    const int status = bench::RunWithRatios(argc, argv,
                                            {{"builtin/door", "builtin/plain", ""},
                                             {"script/door", "script/plain", ""},
                                             {"with/iterator", "with/plain", ""},
                                             {"extension/by-id", "extension/external_call", ""}});
    StaticTables_Teardown();
    return status;
}
