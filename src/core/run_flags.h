// Run-wide settings and flags that several subsystems read. The command line and
// the game options set them (runner start-up); everything else only reads them.
#pragma once

#include <cstdint>

// "-headless" sets all four.
extern bool Run_HeadlessNoConsole;          // nothing printed to the standard output
extern bool Run_HeadlessNoDialogs;          // no error, memory or message dialogs
extern bool Run_HeadlessExitAfterRoomCode;  // exit after the first room's creation code
extern bool Run_HeadlessNoSplash;           // no splash screen

extern bool Run_CompiledExecution;  // initially true; "-oldexec" clears it and then no game code runs
extern bool Run_ShowErrors;         // initially true; "-noerrors" and the game options change it

extern bool Run_Running;  // the frame loop runs while set
extern bool Run_Restart;  // the game restarts when the loop ends
extern bool Run_Chained;  // chain-loaded with a game to return to: fatal errors end the run, not the process

// The pending room change, carried out by the frame loop after the step: a room
// index, or one of these codes. The request functions below are its only writers.
constexpr int32_t PENDING_ROOM_NONE = -1;
constexpr int32_t PENDING_ROOM_END_GAME = -100;   // game_end: the run ends
constexpr int32_t PENDING_ROOM_RESTART = -200;    // game_restart
constexpr int32_t PENDING_ROOM_LOAD_GAME = -300;  // game_load: Run_LoadFile names the save
constexpr int32_t PENDING_ROOM_ABORT = -400;      // a fatal error or a chain load: the run ends

extern const int32_t& Run_PendingRoom;

// Counts the changes of what decides which event a look-up finds and how a walk
// of event runs may run it: the object table, any object's events or parent (the
// runner's object module adds one), every write of the pending room (the request
// functions below), the event trace opened or closed. A look-up or a walk that
// kept this count runs on without checking any of these again while it stays.
// Code that changes one of these by hand adds one too.
extern uint32_t Run_EventGeneration;
// The file of a pending game load, or null.
extern const char* const& Run_LoadFile;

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

// "-seed N": randomize seeds the generator with this instead of a random seed, so
// unattended runs repeat exactly.
extern bool Run_FixedRandomSeed;
extern int32_t Run_RandomSeed;
