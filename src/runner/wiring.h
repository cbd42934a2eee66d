// The one place where the runner connects the hooks through which lower layers
// reach higher ones (see docs/architecture.md, "Hooks"). Services below a caller
// are called directly; a hook exists only where a lower layer must reach a higher
// one: core reaching the runner's world, scripts and loaded game, the window,
// input, the debugger and the object model; the data layer reaching surfaces and
// vertex buffers; rooms and instances reaching layers and physics.
#pragma once

// Installs every hook table. The start-up runs it once, after VM_Init; tests that
// need the program's wiring run it too.
void Runner_InstallHooks();

// The hook entries that are still unset, separated by spaces ("" when every hook
// table is complete): "table.N" for entry N of a table (counted from 0 in the
// table's declaration order), "table" for a single hook. Every table the wiring
// installs is in one list in wiring.cpp, and its entries are found from its type,
// so an entry added to a table and not installed shows here. The completeness test
// and a debug start-up read it.
const char* Runner_MissingHooks();

// Empties every table of that list again (the interpreter's own, from VM_Init,
// stay; the loader's registries go back to the defaults): tests that ran the
// wiring leave the tables as they found them.
void Runner_ResetHooks();
