// The loaded game's tables as the bytecode interpreter sees them: its string
// table, slot counts, script and extension counts.
#pragma once

#include <cstdint>

// Hands the loaded game's string table, its game-wide local slot count and its
// script count to the interpreter (the loader, once the chunks are read).
void VMTables_Set(int32_t localSlotCount);
// Takes them back when the game's image goes (the game ended, or another image is
// loaded): the interpreter sees no game and frees what it kept for its calls.
void VMTables_Release();
