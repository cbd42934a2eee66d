// The debugger link's replies against a plain loop writing the same bytes into a
// vector: the game-structure packet of 5,000 code objects (each with a name and 64
// bytes of bytecode; no objects, scripts, rooms or timelines loaded), and the reply
// of command 7 for 1,000 instances (the anchor writes the reply's bytes, taken once
// beforehand, word by word).
#include <cstring>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "core/code/code.h"
#include "core/static_tables.h"
#include "core/vm/vm_buffer.h"
#include "net/debugger_wire.h"
#include "runner/debug/debug_game_structure.h"
#include "runner/debug/debug_link.h"
#include "runner/variables/builtin_variables.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"

namespace {

// Times two debugger replies, the game structure and command 7, against loops that append
// equivalent data to a vector. Game creates the code objects and World the instances, the request
// and a captured reply; each is built on first use, ahead of the timed loop. Both sides clear and
// refill one output vector, so its capacity carries over between iterations. main() needs no setup
// of its own because World's constructor builds the tables it depends on.
constexpr int32_t kCodeObjects = 5000;
constexpr int32_t kBytecode = 64;

struct Game {
    Game() {
        // Takes its full size of 320,000 bytes before any pointer into it is handed out; resizing
        // it later could move the storage.
        bytes.assign(static_cast<size_t>(kCodeObjects) * kBytecode, 0x5A);
        for (int32_t i = 0; i < kCodeObjects; ++i) {
            names.push_back("gml_Object_obj_enemy_" + std::to_string(i) + "_Step_0");
            auto* code = new CCode(i, false);
            code->name = names.back().c_str();
            // Gives code object i the 64 bytes starting at i * 64, so object 3 covers offsets 192
            // to 255.
            code->bytecode = new VMBuffer(bytes.data() + static_cast<size_t>(i) * kBytecode, kBytecode);
            codes.push_back(code);
        }
    }
    std::vector<uint8_t> bytes;
    std::vector<std::string> names;
    std::vector<CCode*> codes;
};

Game& TheGame() {
    static Game game;
    return game;
}

// Appends four bytes in the machine's own order. data() is read after resize(), since growing may
// move the storage.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    const size_t at = out.size();
    out.resize(at + 4);
    std::memcpy(out.data() + at, &v, 4);
}

void BM_GameStructureOurs(benchmark::State& state) {
    // Called only for its effect: the code objects must exist before the structure is written, and
    // the writer is handed nothing but the reply.
    TheGame();
    std::vector<uint8_t> out;
    DebugReply reply(out);
    for (auto _ : state) {
        reply.Clear();
        DebugGame_WriteStructure(reply);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_GameStructurePlain(benchmark::State& state) {
    Game& game = TheGame();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        Put32(out, 0x434F4445u);
        Put32(out, kCodeObjects);
        // Counts down, so code object 4999 is written first and 0 last.
        for (int32_t i = kCodeObjects - 1; i >= 0; --i) {
            const CCode* code = game.codes[static_cast<size_t>(i)];
            Put32(out, static_cast<uint32_t>(code->index));
            // The length includes the terminating zero, which the insert below copies too. The
            // name for i = 0 has 29 characters, so n is 30 and its whole record takes 4 + 4 + 30 +
            // 4 + 64 = 106 bytes.
            const size_t n = std::strlen(code->name) + 1;
            Put32(out, static_cast<uint32_t>(n));
            out.insert(out.end(), code->name, code->name + n);
            Put32(out, kBytecode);
            out.insert(out.end(), code->bytecode->code, code->bytecode->code + kBytecode);
        }
        // The other sections, empty.
        for (int32_t word = 0; word < 16; ++word) Put32(out, 0);
        benchmark::DoNotOptimize(out.data());
    }
}

constexpr int32_t kInstances = 1000;

struct World {
    World() {
        // The static tables and builtin variables are set up before the first instance is made and
        // before command 7 runs.
        StaticTables_Build();
        InitBuiltinVariables();
        DebugReply writer(request);
        // The request is a count followed by that many ids: 4 + 1000 * 4 = 4004 bytes.
        writer.U32(kInstances);
        for (int32_t i = 0; i < kInstances; ++i) {
            auto* instance = new CInstance(static_cast<float>(i), 2.0f * i, 100001 + i, -1, true);
            // The request carries only ids, so each instance is entered in the id hash under the
            // id written below.
            Instance_AddToIdHash(instance);
            writer.U32(static_cast<uint32_t>(100001 + i));
        }
        std::vector<uint8_t> reply;
        DebugReply out(reply);
        DebugRequest reader(request.data(), static_cast<int64_t>(request.size()));
        DebugLink_Command(7, reader, &out);
        // Runs after the command has filled reply, and sizes words for the copy. The division
        // keeps whole 4-byte words only.
        words.resize(reply.size() / 4);
        std::memcpy(words.data(), reply.data(), words.size() * 4);
    }
    std::vector<uint8_t> request;
    std::vector<uint32_t> words;  // the reply, as the anchor writes it
};

World& TheWorld() {
    static World world;
    return world;
}

void BM_InstancesOurs(benchmark::State& state) {
    World& world = TheWorld();
    std::vector<uint8_t> out;
    DebugReply reply(out);
    for (auto _ : state) {
        reply.Clear();
        // A new reader per iteration, so the command starts again at the count instead of where
        // the last pass stopped.
        DebugRequest request(world.request.data(), static_cast<int64_t>(world.request.size()));
        DebugLink_Command(7, request, &reply);
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_InstancesPlain(benchmark::State& state) {
    World& world = TheWorld();
    std::vector<uint8_t> out;
    for (auto _ : state) {
        out.clear();
        // Looks up no instance and reads no variable, so the ratio shows what producing the values
        // costs on top of writing them.
        for (const uint32_t word : world.words) Put32(out, word);
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_InstancesOurs)->Name("instances_1000/velmor")->Apply(bench::Repeated);
BENCHMARK(BM_InstancesPlain)->Name("instances_1000/plain")->Apply(bench::Repeated);
BENCHMARK(BM_GameStructureOurs)->Name("game_structure_5000/velmor")->Apply(bench::Repeated);
BENCHMARK(BM_GameStructurePlain)->Name("game_structure_5000/plain")->Apply(bench::Repeated);

}  // namespace

// The pairs refer to the benchmarks by their registered names, the measured one first and its
// anchor second.
int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"game_structure_5000/velmor", "game_structure_5000/plain", "(target <= 1.5)"},
                                 {"instances_1000/velmor", "instances_1000/plain", "(target <= 1.5)"}});
}
