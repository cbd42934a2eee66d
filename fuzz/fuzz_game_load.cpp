// libFuzzer target: any bytes as a saved game handed to game_load_buffer and
// applied as the next step does. A save that does not read must leave the running
// state alone; one that reads replaces it whole, and is loaded once more. After
// each input the rooms, instances and objects are freed and the game made again.
// Seeds: fuzz/corpus/game_load and fuzz_save_seeds (tools/fuzz/fuzz_game_load.sh).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/value/value.h"
#include "data/buffer/buffer.h"
#include "runner/run_state.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/game_save.h"
#include "runner/session/runner_reset.h"
#include "runner/session/startup.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"
#include "save_fuzz_game.h"

namespace {

struct NullConsole final : tagIConsole {
    void Output(const char*, ...) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NullConsole quiet;
    static bool started = false;
    RunFlags.Chained = true;
    RunFlags.HeadlessNoDialogs = true;
    RunFlags.HeadlessNoConsole = true;
    MessageConsole = &quiet;
    LogConsole = &quiet;
    if (!started) {
        StaticTables_Build();
        // The buffer table stays for the process.
        Buffer_Free(Buffer_Create(1, BUFFER_GROW, 1));
        started = true;
    }
    if (size > (1u << 20)) return 0;
    savefuzz::MakeGame();
    const int32_t buffer = Buffer_Create(static_cast<int32_t>(size > 0 ? size : 1), BUFFER_GROW, 1);
    if (size > 0) std::memcpy(Buffer_Data(buffer)->data, data, size);
    // A save that loads is loaded a second time over itself: what the first load
    // left must be freed cleanly by the next one.
    if (GameLoad_Queue(buffer) && GameLoad_Apply()) {
        Buffer_Data(buffer)->Seek(0, 0);
        if (GameLoad_Queue(buffer)) GameLoad_Apply();
    }
    Buffer_Free(buffer);
    savefuzz::FreeGame();
    return 0;
}
