// The game's lifecycle for a game without rooms: starting it makes no room current
// and asks for none, so the loop runs empty steps at the default speed; ending it
// has no room to end. Going to a room that does not exist changes nothing.
#include "runner/game_lifecycle.h"

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "net/debugger.h"
#include "runner/frame_loop.h"

CRoom* Run_Room = nullptr;
int32_t Run_RoomIndex = -1;
char* Run_LoadFile = nullptr;

void RunGame() {
    if (!Run_Running) {
        Run_Running = true;
        StartGame();
    }
    Run_Running = true;
    DebuggerPaused = false;
    EnterMainLoop();
}

void StartGame() {
    LogConsole->Output("StartGame()\n");
    Run_StepCount = 0;
    Run_PendingRoom = -1;
    LogConsole->Output("StartGame() - DONE\n");
    MemoryManager::DumpTotal();
}

void EndGame() {
    Run_Room = nullptr;
    Run_RoomIndex = -1;
}

void GotoRoom(int32_t) { Run_PendingRoom = -1; }

void ApplyPendingGameLoad() {
    Run_PendingRoom = -1;
    MEM_FREE(Run_LoadFile);
    Run_LoadFile = nullptr;
}
