// Save files written off the frame's thread. Making a file's data and its new name
// reach the disk (core/save_area.h: LoadSave_FinishReplacement) takes tens of
// milliseconds on a real disk, more than a frame: a save made in play hands its
// files to a writer thread, which replaces them one after the other, in the order
// given, each whole; saves made faster than the disk takes them replace the ones
// still waiting. Every read, write or name change of the save area made on the
// frame's thread first waits for the queued files, so it always finds them in place.
#pragma once

#include <cstdint>
#include <string>

struct LoadSaveWrite {
    std::string path;   // the path in the save area (mapped as LoadSave_MapSaveName)
    std::string bytes;  // the whole new file
};

// Queues the files as one batch and answers at once; they are written in order,
// a batch after the batches queued before it. A batch still waiting whose every
// file this one names again is dropped for it: the newest files are written once,
// and the batch being written goes on. Where no thread can be started the files
// are written here and now.
void LoadSave_QueueWrites(const LoadSaveWrite* files, int32_t count);

// Waits until every queued file is written, then reports on the message console
// what could not be. Returns at once on the writer thread itself.
void LoadSave_WaitForWrites();

// Reports what the writer could not write since the last call, without waiting
// (run once a frame).
void LoadSave_PollWrites();

// On the writer thread: keeps the report line for the frame's thread (console
// output is not shared across threads) and answers true; elsewhere false.
bool LoadSave_DeferReport(const char* line);
