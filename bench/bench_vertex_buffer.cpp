// 100,000 vertices (3D position, colour, texture coordinate) written into a user
// vertex buffer through the release-mode element builtins, each called through the
// routine the builtin table holds for its name with script values for arguments, against a plain loop writing the
// same 24-byte records into a std::vector (target: within 6x).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "core/registry/builtin_registry.h"
#include "core/value/value.h"
#include "render/shader/vertex_format.h"
#include "render/vertex/vertex_builder.h"

namespace {

// Times filling one vertex buffer through builtin routines against pushing equal records into a
// vector. Setup registers the builtins, defines the vertex format through script-style calls by
// index, then fetches the five routines as plain pointers, so the timed loop pays for the routines
// themselves and not for name lookups. Both loops derive their vertices from the same index
// arithmetic.
constexpr int kVertices = 100000;

// The routines the builtin table holds for the names (the fast ones once rebound).
struct Builtins {
    BuiltinFunction begin, end, position, colour, texcoord;
};

// A missing name ends the process, so callers can use the returned index without checking it.
int32_t Id(const char* name) {
    int32_t id = -1;
    if (!Function_Find(name, &id)) {
        std::fprintf(stderr, "no builtin %s\n", name);
        std::exit(1);
    }
    return id;
}

void Call(int32_t id, int32_t argc, ScriptValue* args) {
    ScriptValue result = ScriptValue::Undefined();
    Builtin_CallByIndex(id, result, nullptr, nullptr, argc, args);
}

BuiltinFunction Routine(const char* name) {
    BuiltinFunction function = nullptr;
    Builtin_GetEntry(Id(name), nullptr, &function, nullptr);
    return function;
}

const Builtins& Start() {
    static Builtins b{};
    static bool ready = false;
    if (ready) return b;
    VertexFormat_RegisterBuiltins();
    VertexBuilder_RegisterBuiltins();
    // This has to come before the Routine lookups below: they copy the pointers out of the table,
    // so a rebinding made later would not reach the benchmark.
    VertexBuilder_RegisterFastBuiltins(false);
    Call(Id("vertex_format_begin"), 0, nullptr);
    Call(Id("vertex_format_add_position_3d"), 0, nullptr);
    Call(Id("vertex_format_add_colour"), 0, nullptr);
    Call(Id("vertex_format_add_textcoord"), 0, nullptr);
    Call(Id("vertex_format_end"), 0, nullptr);
    b = Builtins{Routine("vertex_begin"), Routine("vertex_end"), Routine("vertex_position_3d"),
                 Routine("vertex_colour"), Routine("vertex_texcoord")};
    ready = true;
    return b;
}

void BM_Ours_FastBuiltins(benchmark::State& state) {
    const Builtins& b = Start();
    const int32_t buffer = VertexBuilder_Create(VERTEX_BUILDER_DEFAULT_BYTES);
    // Call discards the result of vertex_format_end, so the format is named here by the bare flag
    // value instead of a returned id.
    ScriptValue begin[2] = {ScriptValue::Real(buffer), ScriptValue::Real(VERTEX_FORMAT_ID_FLAG)};
    ScriptValue one[1] = {ScriptValue::Real(buffer)};
    ScriptValue args[4] = {ScriptValue::Real(buffer), {}, {}, {}};
    ScriptValue result = ScriptValue::Real(0);
    for (auto _ : state) {
        b.begin(result, nullptr, nullptr, 2, begin);
        for (int i = 0; i < kVertices; ++i) {
            // Splits the index into a grid 1,024 wide: i = 2050 gives x = 2, y = 2. The last
            // index, 99,999, gives y = 97, so both texture coordinates stay below 1.
            const double x = i & 1023, y = i >> 10;
            args[1] = ScriptValue::Real(x);
            args[2] = ScriptValue::Real(y);
            args[3] = ScriptValue::Real(0.5);
            b.position(result, nullptr, nullptr, 4, args);
            // The argument slots are reused. The count of 3 leaves the z value still held in
            // args[3] out of this call.
            args[1] = ScriptValue::Real(0x3366CC);
            args[2] = ScriptValue::Real(1.0);
            b.colour(result, nullptr, nullptr, 3, args);
            args[1] = ScriptValue::Real(x / 1024.0);
            args[2] = ScriptValue::Real(y / 128.0);
            b.texcoord(result, nullptr, nullptr, 3, args);
        }
        b.end(result, nullptr, nullptr, 1, one);
    }
    // Each pass begins the buffer again, so the count must equal one pass's vertices however many
    // iterations ran. The check needs the buffer, so it comes before the delete.
    if (VertexBuilder_Find(buffer)->vertexCount != kVertices) state.SkipWithError("wrong vertex count");
    VertexBuilder_Delete(buffer);
}
BENCHMARK(BM_Ours_FastBuiltins)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Apply(bench::Repeated);

struct Record {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

void BM_PlainLoop_Vector(benchmark::State& state) {
    std::vector<Record> records;
    for (auto _ : state) {
        // Clearing keeps the capacity, so the vector grows during the first pass and later passes
        // only write.
        records.clear();
        for (int i = 0; i < kVertices; ++i) {
            const double x = i & 1023, y = i >> 10;
            const uint32_t bgr = 0x3366CC;
            // Swaps the first and third colour bytes and adds full alpha: 0x3366CC becomes
            // 0xFFCC6633.
            const uint32_t colour = 255u << 24 | (bgr & 0xFFu) << 16 | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
            records.push_back(Record{static_cast<float>(x), static_cast<float>(y), 0.5f, colour,
                                     static_cast<float>(x / 1024.0), static_cast<float>(y / 128.0)});
        }
        benchmark::DoNotOptimize(records.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainLoop_Vector)->Unit(benchmark::kMillisecond)->MinTime(0.5)->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv, {{"BM_Ours_FastBuiltins", "BM_PlainLoop_Vector", "(target <= 6)"}});
}
