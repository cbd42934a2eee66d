#include "core/run_flags.h"

#include <cstring>

#include "core/memory_manager.h"

bool Run_HeadlessNoConsole = false;
bool Run_HeadlessNoDialogs = false;
bool Run_HeadlessExitAfterRoomCode = false;
bool Run_HeadlessNoSplash = false;
bool Run_CompiledExecution = true;
bool Run_ShowErrors = true;
bool Run_Running = false;
bool Run_Restart = false;
bool Run_Chained = false;
bool Run_FixedRandomSeed = false;
uint32_t Run_EventGeneration = 0;
int32_t Run_RandomSeed = 0;

namespace {
int32_t g_pendingRoom = PENDING_ROOM_NONE;
const char* g_loadFile = nullptr;  // a managed block

// Every write of the pending room: the event walks count on its generation.
void SetPendingRoom(int32_t pending) {
    g_pendingRoom = pending;
    ++Run_EventGeneration;
}
}  // namespace

const int32_t& Run_PendingRoom = g_pendingRoom;
const char* const& Run_LoadFile = g_loadFile;

void Run_RequestRoom(int32_t room) { SetPendingRoom(room); }
void Run_RequestEndGame() { SetPendingRoom(PENDING_ROOM_END_GAME); }
void Run_RequestRestart() { SetPendingRoom(PENDING_ROOM_RESTART); }
void Run_RequestAbort() { SetPendingRoom(PENDING_ROOM_ABORT); }
void Run_ClearPendingRoom() { SetPendingRoom(PENDING_ROOM_NONE); }
void Run_RestorePendingRoom(int32_t pending) { SetPendingRoom(pending); }

void Run_RequestLoadGame(const char* file) {
    Run_FreeLoadFile();
    if (file != nullptr) {
        const size_t length = std::strlen(file) + 1;
        char* copy = static_cast<char*>(MEM_ALLOC(length));
        std::memcpy(copy, file, length);
        g_loadFile = copy;
    }
    SetPendingRoom(PENDING_ROOM_LOAD_GAME);
}

void Run_FreeLoadFile() {
    MEM_FREE(const_cast<char*>(g_loadFile));
    g_loadFile = nullptr;
}
