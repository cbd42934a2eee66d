// libFuzzer target: any bytes as a saved game handed to game_load_buffer and
// applied as the next step does. A save that does not read must leave the running
// state alone; one that reads replaces it whole. After each input the rooms,
// instances and objects are freed and the game made again.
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

namespace {

struct NullConsole final : tagIConsole {
    void Output(const char*, ...) override {}
};

// Two objects, two global and two instance variables, captions: what a save names.
void MakeGame() {
    Object_Init();
    Object_AddNew();
    Object_AddNew();
    Instance_PrepareSlots(2, 2);
    InitCaptions();
}

void FreeGame() {
    DeleteRoomStates();
    Runner_FreeModules();
    for (SharedString** caption : {&caption_score, &caption_lives, &caption_health}) {
        *caption = SharedString_Release(*caption);
    }
    Run_ClearPendingRoom();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NullConsole quiet;
    static bool started = false;
    Run_Chained = true;
    Run_HeadlessNoDialogs = true;
    Run_HeadlessNoConsole = true;
    MessageConsole = &quiet;
    LogConsole = &quiet;
    if (!started) {
        StaticTables_Build();
        // The buffer table stays for the process.
        Buffer_Free(Buffer_Create(1, BUFFER_GROW, 1));
        started = true;
    }
    if (size > (1u << 20)) return 0;
    MakeGame();
    const int32_t buffer = Buffer_Create(static_cast<int32_t>(size > 0 ? size : 1), BUFFER_GROW, 1);
    if (size > 0) std::memcpy(Buffer_Data(buffer)->data, data, size);
    if (GameLoad_Queue(buffer)) GameLoad_Apply();
    Buffer_Free(buffer);
    FreeGame();
    return 0;
}
