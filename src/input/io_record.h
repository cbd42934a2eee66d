// Recording the input of every step to a file ("-record FILE") and feeding a later
// run from such a file instead of the window ("-playback FILE").
//
// The file is a plain run of frame records, one per step, with no header and no
// count: IO_RECORD_FRAME_BYTES bytes each, little-endian, fields in this order:
//   0  last character (UTF-16 unit)        2  typed text, 1025 UTF-16 units
//   2052 last key (int32)                  2056 current key (int32)
//   2060 key down[256]   2316 key released[256]   2572 key pressed[256]
//   2828 last button of devices 0..9 (int32 each)
//   2868 current button of devices 0..9 (int32 each)
//   2908 mouse down[30]  2938 mouse released[30]  2968 mouse pressed[30]
//        (byte device * 3 + button - 1)
//   2998 wheel up[10]    3008 wheel down[10]
//   3018 cursor screen x, y (int32)   3026 mouse x (int32)   3030 mouse y (int32)
// The touch points, raw device positions, key map and the pending copy are not
// recorded. The file is opened by the name given (relative to the working folder),
// not through the save area.
#pragma once

#include <cstddef>
#include <cstdint>

struct InputFrameState;

constexpr int32_t IO_RECORD_FRAME_BYTES = 3034;

// The command line's choice: both switches set their flag and the one file name
// (the last given wins); with both flags playback wins. Copies the name.
void IO_SetRecordFile(bool record, bool playback, const char* fileName);
// Part of IO_Start: opens the file of the mode (a file already open is closed
// first). A file that cannot be opened leaves the mode on with no file: nothing is
// recorded, or the game runs with no keyboard and mouse input.
void IO_OpenRecordFile();
// Closes the file; a record not committed is dropped.
void IO_CloseRecordFile();
// Part of IO_End: the file closed and the command line's choice forgotten, as a
// process starts (the next start gives it again).
void IO_ForgetRecordFile();
bool IO_RecordActive();
bool IO_PlaybackActive();

// Takes the frame copy as the record of the step about to run; it reaches the file
// only through IO_CommitRecord, once that step has run. A record taken before and
// not committed is dropped: its step did not run (it paused for want of focus, or a
// quit cut it short), and a replay must not run it either. IO_CloseRecordFile drops
// it too: the run ended before its step.
void IO_RecordFrame();
// The step of the record IO_RecordFrame took has run: appends the record and
// flushes it, so a run cut short keeps every step that ran. Nothing when no record
// waits.
void IO_CommitRecord();
// Reads the next record into the frame copy. A file that ends inside a record fills
// the fields as far as its bytes reach (the rest keep their values) and nothing is
// read after it. A damaged record (a flag byte other than 0 and 1, a button outside
// 0..3, text without its terminator) changes nothing: it is reported on the log
// console and playback stops there.
void IO_PlaybackFrame();

// The record of a frame.
void IO_EncodeFrame(const InputFrameState& frame, uint8_t out[IO_RECORD_FRAME_BYTES]);
// The first `length` bytes of a record laid over `frame` (length at most
// IO_RECORD_FRAME_BYTES); a damaged result leaves `frame` as it was, answers false
// and names the fault in *error.
bool IO_DecodeFrame(const uint8_t* bytes, size_t length, InputFrameState* frame, const char** error);
