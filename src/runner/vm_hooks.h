// Connects the bytecode interpreter to the runner: the script table, the window's
// message pump, the end of a chain-loaded game, extension calls and instance ids.
// The loaded game's string table and counts go to it from the loader (vm_tables.h).
#pragma once

#include <cstdint>

// Installs the runner's services into the interpreter (start-up, "VM Init").
void VMHooks_Install();
