// Connects the bytecode interpreter to the runner: the script table, the window's
// message pump, the end of a chain-loaded game, instance ids, and the loaded game's
// string table and counts.
#pragma once

#include <cstdint>

// Installs the runner's services into the interpreter (start-up, "VM Init").
void VMHooks_Install();
// Hands the loaded game's string table, its game-wide local slot count and its
// script count to the interpreter (the loader, once the chunks are read).
void VMHooks_SetGameTables(int32_t localSlotCount);
// Takes them back when the game's image goes (the game ended, or another image is
// loaded): the interpreter sees no game and frees what it kept for its calls.
void VMHooks_ReleaseGameTables();
