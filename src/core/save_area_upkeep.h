// The save area's upkeep beside its reads and writes (core/save_area.h): what a
// killed run left there, and the failing disk tests stand in with. Every failed
// write of the save area names the file, its folder and the reason on the message
// console ("no space left on the disk", "the folder is read-only", ...).
#pragma once

#include <cstdint>

// Whether a name is one of the temporary files LoadSave_BeginReplacement makes
// ("<name>.tmp<pid>.<n>") whose process is gone (a run killed mid-write): not
// this process's and no process of that number runs.
bool LoadSave_IsStaleTemporaryName(const char* name, int ownPid);
// Removes such names (whatever stands there but a folder; a link is removed, never
// followed) from the save area; answers how many,
// and logs one line naming the folder when there were any. Run once at start-up.
int32_t LoadSave_RemoveStaleTemporaries();

// A stand-in for a failing disk (the scenario harness's -writefault): from the
// `first`-th replacement begun from now on (counting from 1), every one fails with
// `error` before it touches the disk, reported as a real failure is. An error of
// 0 turns it off.
void LoadSave_SetWriteFault(int32_t first, int error);

// A stand-in for a crash or a kill (the scenario harness's -killat): from now on
// the run kills itself (SIGKILL) at its `point`-th save point, counting from 1.
// Each change of a name in the save area (a file renamed into place, a rename, a
// removal) has two: just before it, and just after it reached the disk. 0 turns
// it off.
void LoadSave_SetKillPoint(int32_t point);
// Passes one save point; the run ends here when it is the kill point.
void LoadSave_AtSavePoint();

// Whether a replaced file's data and its folder are flushed to the disk (on by
// default). Only what writes scratch files by the thousand turns it off (the fuzz
// targets): the replacement stays atomic, only a crash's guarantee goes.
void LoadSave_SetFlushToDisk(bool flush);

// A stand-in for a slow disk (the scenario harness's -flushdelay): every flush of a
// replaced file or of its folder waits `milliseconds` first, on whichever thread
// makes it. 0 turns it off.
void LoadSave_SetFlushDelay(int32_t milliseconds);
