/*
 * Keeps at most one trace file open and writes it a line of text per event run handed to it.
 * Opening first closes the earlier file. Both steps also set the flag that event runs test and
 * advance RunFlags.EventGeneration, so a walk holding a cached look-up drops its fast path and
 * notices the trace starting or stopping.
 */
#include "runner/events/event_trace.h"

#include <cstdio>

#include "core/format.h"
#include "core/run_flags.h"
#include "runner/run_state.h"

bool EventTrace_Active = false;

namespace {
std::FILE* g_trace = nullptr;
}

bool EventTrace_Open(const char* path) {
    EventTrace_Close();
    if (path == nullptr || path[0] == '\0') return false;
    g_trace = std::fopen(path, "wb");
    EventTrace_Active = g_trace != nullptr;
    ++RunFlags.EventGeneration;  // walks running routines at once write no line
    return EventTrace_Active;
}

void EventTrace_Close() {
    if (g_trace != nullptr) std::fclose(g_trace);
    g_trace = nullptr;
    EventTrace_Active = false;
    ++RunFlags.EventGeneration;
}

bool EventTrace_IsOpen() { return g_trace != nullptr; }

void EventTrace_Write(int32_t objectIndex, int32_t eventType, int32_t eventNumber, int32_t selfId, int32_t otherId) {
    if (g_trace == nullptr) return;
    char line[96];
    size_t length = Format_Bounded(line, sizeof line, "%d %d %d %d %d %d\n", RunVars.StepCount, objectIndex, eventType,
                                   eventNumber, selfId, otherId);
    std::fwrite(line, 1, length, g_trace);
}
