#include "core/run_flags.h"

#include <cstring>

#include "core/memory_manager.h"

RunFlagSet RunFlags;

// The only writer of the pending room and the load file.
struct RunFlagsWriter {
    // Every write of the pending room: the event walks count on its generation.
    static void SetPendingRoom(int32_t pending) {
        RunFlags.pendingRoom_ = pending;
        ++RunFlags.EventGeneration;
    }
    static void SetLoadFile(const char* file) { RunFlags.loadFile_ = file; }
};

void Run_RequestRoom(int32_t room) { RunFlagsWriter::SetPendingRoom(room); }
void Run_RequestEndGame() { RunFlagsWriter::SetPendingRoom(PENDING_ROOM_END_GAME); }
void Run_RequestRestart() { RunFlagsWriter::SetPendingRoom(PENDING_ROOM_RESTART); }
void Run_RequestAbort() { RunFlagsWriter::SetPendingRoom(PENDING_ROOM_ABORT); }
void Run_ClearPendingRoom() { RunFlagsWriter::SetPendingRoom(PENDING_ROOM_NONE); }
void Run_RestorePendingRoom(int32_t pending) { RunFlagsWriter::SetPendingRoom(pending); }

void Run_RequestLoadGame(const char* file) {
    Run_FreeLoadFile();
    if (file != nullptr) {
        const size_t length = std::strlen(file) + 1;
        char* copy = static_cast<char*>(MEM_ALLOC(length));
        std::memcpy(copy, file, length);
        RunFlagsWriter::SetLoadFile(copy);
    }
    RunFlagsWriter::SetPendingRoom(PENDING_ROOM_LOAD_GAME);
}

void Run_FreeLoadFile() {
    MEM_FREE(const_cast<char*>(RunFlags.LoadFile()));
    RunFlagsWriter::SetLoadFile(nullptr);
}

void RunFlags_Reset() {
    Run_FreeLoadFile();
    static_cast<RunFlagsGame&>(RunFlags) = RunFlagsGame{};
    ++RunFlags.EventGeneration;  // the pending room was written
}
