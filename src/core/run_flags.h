// The run's flags that the layers below the runner read or write: the switches of
// the command line, the entry loop's restart and chain, the frame loop's running
// flag, the pending room change, the event generation, and the two flags the
// graphics device keeps for the run (drawing on or off, the device reset
// countdown). They are the fields of one object, RunFlags; the runner's own run
// variables (the current room, the queues, the frame counters, the command line)
// are the fields of RunVars (runner/run_state.h). Core and the renderer cannot include
// the runner's headers, so these few stay here, in a struct of their own, while
// every other run variable lives in the runner's struct.
//
// RunFlagsCarried is what a chained game keeps (the command line's switches that
// its parse does not reset, the loop's flags that a chain-load sets for the next
// pass, and the event generation); RunFlagsGame is put back to its start by
// RunFlags_Reset when a game ends.
#pragma once

#include <cstdint>

// The pending room change, carried out by the frame loop after the step: a room
// index, or one of these codes. The request functions below are its only writers.
constexpr int32_t PENDING_ROOM_NONE = -1;
constexpr int32_t PENDING_ROOM_END_GAME = -100;   // game_end: the run ends
constexpr int32_t PENDING_ROOM_RESTART = -200;    // game_restart
constexpr int32_t PENDING_ROOM_LOAD_GAME = -300;  // game_load: RunFlags.LoadFile() names the save
constexpr int32_t PENDING_ROOM_ABORT = -400;      // a fatal error or a chain load: the run ends

struct RunFlagsCarried {
    // "-headless" sets all four.
    bool HeadlessNoConsole = false;          // nothing printed to the standard output
    bool HeadlessNoDialogs = false;          // no error, memory or message dialogs
    bool HeadlessExitAfterRoomCode = false;  // exit after the first room's creation code
    bool HeadlessNoSplash = false;           // no splash screen

    bool CompiledExecution = true;  // "-oldexec" clears it and then no game code runs
    bool ShowErrors = true;         // "-noerrors" and the game options change it

    // "-seed N": randomize seeds the generator with this instead of a random seed,
    // so unattended runs repeat exactly.
    bool FixedRandomSeed = false;
    int32_t RandomSeed = 0;

    bool Restart = false;  // the entry's loop runs another pass (a chain-load sets it)
    bool Chained = false;  // chain-loaded with a game to return to: fatal errors end the run, not the process

    // Counts the changes of what decides which event a look-up finds and how a walk
    // of event runs may run it: the object table, any object's events or parent
    // (the runner's object module adds one), every write of the pending room (the
    // request functions below), the event trace opened or closed. A look-up or a
    // walk that kept this count runs on without checking any of these again while
    // it stays. Code that changes one of these by hand adds one too. It only ever
    // grows, across games too: rewinding it could make a count kept somewhere
    // match again.
    uint32_t EventGeneration = 0;
};

struct RunFlagsGame {
    bool Running = false;  // the frame loop runs while set

    // The draw-events switch (draw_enable_drawevent; on from start-up): while it is
    // off the step draws nothing and the frame end presents nothing.
    bool DrawingEnabled = true;
    // Frames left until the graphics device is reset: 10 after a window resize, 1
    // after a full screen toggle, 0 idle. The frame loop counts it down.
    int32_t DeviceResetCountdown = 0;

    // The pending room change (PENDING_ROOM_NONE or a room code above) and the file
    // of a pending game load (a managed block, or null). Read-only here: the
    // request functions below are their only writers.
    constexpr const int32_t& PendingRoom() const { return pendingRoom_; }
    constexpr const char* const& LoadFile() const { return loadFile_; }

private:
    friend struct RunFlagsWriter;
    int32_t pendingRoom_ = PENDING_ROOM_NONE;
    const char* loadFile_ = nullptr;
};

struct RunFlagSet : RunFlagsCarried, RunFlagsGame {};

// Main thread only.
extern RunFlagSet RunFlags;

// Goes to room `room` (an index, 0 or more) after the step.
void Run_RequestRoom(int32_t room);
void Run_RequestEndGame();
void Run_RequestRestart();
// Loads the saved game `file` after the step (the name is copied).
void Run_RequestLoadGame(const char* file);
void Run_RequestAbort();
// No room change pending; the pending load's file, if any, is kept for ApplyPendingGameLoad.
void Run_ClearPendingRoom();
// Puts back a pending change read before (a room's end runs its events with none pending).
void Run_RestorePendingRoom(int32_t pending);
// Frees the pending load's file.
void Run_FreeLoadFile();

// Puts the game's part (RunFlagsGame) back to its start, freeing a pending load's
// file; the carried part stays.
void RunFlags_Reset();
