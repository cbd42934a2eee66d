// The reset table: every module's reset, in one place, used by the shut-down (and
// so by a chained game's restart) and by the test fixtures.
#pragma once

#include <string>

// Resets the game's modules, in the order they need (rooms and carried instances
// before the objects their instances name, code objects after the rooms that share
// them): carried instances, room states and the room table, every instance, the
// queued changes, code objects, object lists, objects, assets, scripts, timelines,
// paths, motion grids, the loaded game and its global object, and what a second game
// must not inherit: containers, buffers, audio emitters and voice ids, the random
// generator, the allowed paths of the file dialogs and the last error text.
// Afterwards the runner holds no managed block and a game can be loaded again.
void Runner_FreeModules();

// The end of the frames, before the quit is posted: open dialogs, input, the sound
// engine.
void Runner_FinishModules();

// The shut-down's reset: the services, tables and devices the program starts again
// for every game, and the game's modules (Runner_FreeModules) among them.
void Runner_ResetModules();

// The source files (by file name, space-separated) the table names: those its rows
// reset, those whose state is the process's, and those it does not reset yet.
enum class ResetTableList { Rows, ProcessWide, NotResetYet };
std::string Runner_ResetTableFiles(ResetTableList list);
