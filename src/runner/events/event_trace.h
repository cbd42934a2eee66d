// The event trace: one line per event run, written to the file named by
// "-eventtrace", for comparing runs. Closed when nothing is traced.
#pragma once

#include <cstdint>

// Opens (truncating) the trace file; false when it cannot be opened.
bool EventTrace_Open(const char* path);
void EventTrace_Close();
bool EventTrace_IsOpen();
// Whether a trace is open, for the event runs' test before they gather a line's
// values (kept by EventTrace_Open and EventTrace_Close). The process's: the command
// line opens one trace for the process, and a chained game's events go on in it.
extern bool EventTrace_Active;

// One line "<frame> <object> <type> <number> <self> <other>\n" for an event run
// (the frame is the step counter). Does nothing while no trace is open.
void EventTrace_Write(int32_t objectIndex, int32_t eventType, int32_t eventNumber, int32_t selfId, int32_t otherId);
