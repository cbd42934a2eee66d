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
extern bool Run_ShowErrors;  // initially true; "-noerrors" and the game options change it

extern bool Run_Running;  // the frame loop runs while set
extern bool Run_Restart;  // the game restarts when the loop ends
extern bool Run_Chained;  // chain-loaded with a game to return to: fatal errors end the run, not the process

// -1 none, a room index, -100 / -400 end the run, -200 restart the game, -300 load a saved game.
extern int32_t Run_PendingRoom;

// "-seed N": randomize seeds the generator with this instead of a random seed, so
// unattended runs repeat exactly.
extern bool Run_FixedRandomSeed;
extern int32_t Run_RandomSeed;
