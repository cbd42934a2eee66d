// libFuzzer target: sequences of the Physics family's builtins (world, fixture
// definitions, bindings, bodies, joints) in a room with a physics world and four
// instances of three objects that share collision events, with game steps of the
// world between them. Each call takes two or more input bytes: the builtin (an
// index into the family), the caller (one of the instances or none), then one
// byte per declared argument choosing its value: small whole numbers that name
// definitions, joints, indices, codes and objects, the instances' ids, -1, -2 and
// -3 for self, other and all, halves, NaN, infinities, 1e30, -1e30 and negative
// numbers. A call byte of 255 steps the world. Every error returns (as in a
// chain-loaded game). At the end the room, its world, the definitions and the
// joints go, and the memory manager must hold no more blocks than before. The run
// of an input is physics_calls_run.h's, which the replay test shares.
#include <cstdint>
#include <cstdlib>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/static_tables.h"
#include "physics_calls_run.h"

namespace {

struct NullConsole final : tagIConsole {
    void Output(const char*, ...) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NullConsole quiet;
    static bool registered = false;
    static physics_calls::Family family;
    RunFlags.Chained = true;
    RunFlags.HeadlessNoDialogs = true;
    RunFlags.HeadlessNoConsole = true;
    MessageConsole = &quiet;
    LogConsole = &quiet;
    if (!registered) {
        StaticTables_Build();
        family = physics_calls::Register();
        ReportRuntimeError("fuzz start", false);
        // The tables the run keeps once made (the id hash, the object lists' blocks)
        // are made by one empty input before the blocks are counted.
        physics_calls::RunOnce(nullptr, 0, family);
        registered = true;
    }
    const int64_t blocksAtStart = MemoryManager::BlocksInUse();
    physics_calls::RunOnce(data, size, family);
    if (MemoryManager::BlocksInUse() > blocksAtStart) std::abort();
    return 0;
}
