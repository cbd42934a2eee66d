// One reset of every runner module, used by shut-down and by the test fixtures.
#pragma once

// Frees what the runner's modules hold, in the order they need (rooms and carried
// instances before the objects their instances name, code objects after the rooms
// that share them): carried instances, room states and the room table, every
// instance, the queued changes, code objects, object lists, objects, scripts,
// timelines, paths, motion grids and the potential-field settings, the loaded game
// and its global object; and what a second game must not inherit: the containers,
// the allowed paths of the file dialogs and the last error text. Afterwards the
// runner holds no managed block and a game can be loaded again.
void Runner_FreeModules();
