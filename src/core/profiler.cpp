/*
 * Measures where frame time goes by building a call tree from nested begin and end markers, with
 * the profiler's own cost taken out. Init sets up the tree, BeginFrame decides whether the frame
 * is measured, markers opened in it add calls and microseconds to tree nodes, and EndFrame adds
 * the frame to the totals. The results leave by one of two routes that Init chooses: a text report
 * written by Dump, or per-frame records that SendToDebugger sends and then clears. All of it works
 * on one shared state without a lock, so the calls have to come from one thread at a time.
 */
#include "core/profiler.h"

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/code/code.h"
#include "core/console.h"
#include "core/containers.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/value/ibuffer.h"
#include "core/value/value_string.h"
#include "platform/time/clock.h"

// Turned on by BeginFrame alone, and off by BeginFrame, Enable, Suspend, Init or Destroy. The
// marker methods do not test it themselves.
bool Profiler_Active = false;

namespace {

constexpr int32_t kNoNode = -1;
constexpr int32_t kLineCapacity = 1022;
constexpr uint32_t kDebuggerKeyScale = 100000;
// The highest code index a report names (a damaged table cannot make it allocate more).
constexpr int32_t kCodeIndexLimit = 1 << 24;

// A node of the call tree. The open markers are the path from the root to the
// current node (a marker opened inside itself is a child, a node of its own), so
// each node keeps its parent and the start of its open marker.
struct Node {
    // Nodes link to each other by array index, with kNoNode for no link, so the links stay valid
    // when the array grows and moves.
    int32_t category;
    int32_t id;
    uint64_t calls;
    uint64_t time;       // µs, overhead removed
    uint64_t frameTime;  // µs in the current frame (the per-frame records)
    int32_t firstChild;
    int32_t nextSibling;
    int32_t parent;
    int64_t start;  // start of the open marker, overhead removed
};

// Indexed by the id of a stage marker, so the order here has to follow the stage values; a missing
// entry would be a null name.
const char* const kStageNames[PROFILER_STAGE_COUNT] = {
    "HandleCollision",
    "Collision_Instance",
    "Compute_BoundingBox",
    "PreciseCollision",
    "HandleStep",
    "HandleInstanceMovement",
    "PhysicsWorldUpdate",
    "UpdateActiveLists",
    "HandleAlarm",
    "HandleMouse",
    "HandleOther",
    "ParticleSystem_UpdateAll",
    "DrawRoom",
    "DrawTheRoom",
    "GraphicsFlush",
    "SpriteDraw",
    "SpriteDrawSimple",
    "SoundTick",
    "ProcessMessages",
    "Mainloop_Process",
    "RoomSpeedSync",
    "DoAStep",
    "RoundTrip",
    "ProfileCode",
    "TickDebugger",
    "Start_Frame",
    "End_Frame",
};

const char* const kPlatformNames[20] = {
    "Win32", "MacOSX", "PSP",    "iOS",  "Android", "Symbian", "Linux", "WindowsPhone", "Tizen",       "Windows8Native",
    "WiiU",  "3DS",    "PSVita", "BB10", "PS4",     "XboxOne", "PS3",   "Xbox360",      "Windows UWP", "Amazon",
};

struct State {
    // Times are in microseconds. While the tree is set up, nodes[0] is the root and current is the
    // index of the innermost open marker, or 0 when none is open. Init turns on exactly one of
    // recordMode and hasDumpFile.
    bool initialised = false;
    bool enabled = false;
    bool suspended = false;
    bool inFrame = false;
    bool recordMode = false;
    bool hasDumpFile = false;
    bool dumpClockStarted = false;
    char* dumpFile = nullptr;
    char* gamePath = nullptr;
    int64_t overhead = 0;
    int64_t publishedOverhead = 0;
    int64_t lastDumpTime = 0;
    int32_t interval = 0;
    int32_t frameCount = 0;
    int64_t frameStart = 0;
    uint64_t totalFrameTime = 0;
    uint64_t totalFramePeriod = 0;
    int64_t stepStart = 0;
    uint64_t totalStepTime = 0;
    uint64_t lastStepTime = 0;
    int32_t current = 0;
    GrowableArray<Node> nodes;
    GrowableArray<uint32_t> records;
    bool codeNamesBuilt = false;
    char** codeNames = nullptr;
    int32_t codeNameCount = 0;
};

constinit State g_state;

int64_t Now() { return Clock_Source().NowMicroseconds(); }

void AddRoot() {
    g_state.nodes.Clear();
    g_state.nodes.Push(Node{0, 0, 0, 0, 0, kNoNode, kNoNode, kNoNode, 0});
    g_state.current = 0;
}

// Looks among the children of the current node only, so the same marker reached by two paths gets
// two nodes. A new node goes to the end of the sibling list, which keeps children in the order
// they were first opened. The root must exist.
int32_t FindOrAddChild(int32_t category, int32_t id) {
    Node* nodes = g_state.nodes.Items();
    const int32_t parent = g_state.current;
    int32_t last = kNoNode;
    for (int32_t child = nodes[parent].firstChild; child != kNoNode; child = nodes[child].nextSibling) {
        if (nodes[child].category == category && nodes[child].id == id) return child;
        last = child;
    }
    const int32_t added = g_state.nodes.Count();
    g_state.nodes.Push(Node{category, id, 0, 0, 0, kNoNode, kNoNode, parent, 0});
    // Read again because the Push can move the array and leave the earlier pointer stale.
    nodes = g_state.nodes.Items();
    if (last == kNoNode) {
        nodes[parent].firstChild = added;
    } else {
        nodes[last].nextSibling = added;
    }
    return added;
}

void FreeCodeNames() {
    for (int32_t i = 0; i < g_state.codeNameCount; ++i) MEM_FREE(g_state.codeNames[i]);
    MEM_FREE(g_state.codeNames);
    g_state.codeNames = nullptr;
    g_state.codeNameCount = 0;
    g_state.codeNamesBuilt = false;
}

// The names of the code objects of the code list, by code index.
void BuildCodeNames() {
    // Set before the scan, so an empty code list is not walked again for each name. The table then
    // stays as built until Destroy, which Init also runs.
    g_state.codeNamesBuilt = true;
    int32_t count = 0;
    for (CCode* code = Code_ListHead(); code != nullptr; code = code->next) {
        if (code->index >= 0 && code->index < kCodeIndexLimit) count = std::max(count, code->index + 1);
    }
    if (count == 0) return;
    // Sized by the highest index, not by the number of objects: indexes 0, 2 and 5 make six slots,
    // and 1, 3 and 4 stay null. The memory comes uncleared, so the slots are set to null before
    // the second walk, which keeps the first name found for an index.
    g_state.codeNames = static_cast<char**>(MEM_ALLOC(sizeof(char*) * static_cast<size_t>(count)));
    for (int32_t i = 0; i < count; ++i) g_state.codeNames[i] = nullptr;
    g_state.codeNameCount = count;
    for (CCode* code = Code_ListHead(); code != nullptr; code = code->next) {
        if (code->index < 0 || code->index >= count || code->name == nullptr) continue;
        if (g_state.codeNames[code->index] == nullptr) g_state.codeNames[code->index] = String_Dup(code->name);
    }
}

void PrintLine(FILE* file, const char* format, ...) __attribute__((format(printf, 2, 3)));
void PrintLine(FILE* file, const char* format, ...) {
    char line[kLineCapacity + 1];
    va_list args;
    va_start(args, format);
    // A longer text is cut to kLineCapacity characters; the newline is written separately, so a
    // cut line still ends properly.
    const size_t length = Format_BoundedV(line, sizeof line, format, args);
    va_end(args);
    std::fwrite(line, 1, std::min(length, static_cast<size_t>(kLineCapacity)), file);
    std::fputc('\n', file);
}

// Little-endian writes into a reply.
void PutU32(IBuffer* reply, uint32_t value) {
    // Built by shifts, so the byte order does not depend on the machine: 200057 (0x00030D79) goes
    // out as 79 0D 03 00.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    reply->WriteBytes(bytes, 1, 4);
}
void PutS32(IBuffer* reply, int32_t value) { PutU32(reply, static_cast<uint32_t>(value)); }
void PutF32(IBuffer* reply, float value) { PutU32(reply, std::bit_cast<uint32_t>(value)); }

float Milliseconds(uint64_t microseconds) { return static_cast<float>(microseconds) / 1000.0f; }
// A zero divisor gives 0, so a report made before the first frame ends, or for a marker never
// closed, shows zeros instead of infinities.
float Ratio(float value, float by) { return by != 0.0f ? value / by : 0.0f; }

struct Merged {
    int32_t category;
    int32_t id;
    uint64_t calls;
    uint64_t time;
};

}  // namespace

void Profiler::Init(const char* dumpFile, int32_t intervalSeconds, const char* gamePath) {
    // Frees the strings and names of an earlier Init before their pointers are replaced.
    Destroy();
    g_state.initialised = true;
    g_state.enabled = false;
    g_state.suspended = false;
    g_state.inFrame = false;
    const bool withFile = dumpFile != nullptr && dumpFile[0] != '\0';
    g_state.recordMode = !withFile;
    g_state.hasDumpFile = withFile;
    g_state.overhead = 0;
    g_state.publishedOverhead = 0;
    g_state.lastDumpTime = 0;
    g_state.dumpClockStarted = false;
    g_state.interval = intervalSeconds;
    g_state.frameStart = 0;
    g_state.stepStart = 0;
    g_state.lastStepTime = 0;
    ResetFrameData();
    g_state.records.Clear();
    Profiler_Active = false;
    if (withFile) {
        // A dump file starts measuring with the next BeginFrame; without one, nothing is measured
        // until Enable is called.
        g_state.enabled = true;
        g_state.dumpFile = String_Dup(dumpFile);
    }
    g_state.gamePath = String_Dup(gamePath != nullptr ? gamePath : "");
}

void Profiler::Destroy() {
    // Done before the initialised test because MarkerName can build the name table without any
    // Init.
    FreeCodeNames();
    if (!g_state.initialised) return;
    g_state.initialised = false;
    g_state.enabled = false;
    g_state.inFrame = false;
    Profiler_Active = false;
    g_state.nodes.Release();
    g_state.records.Release();
    MEM_FREE(g_state.dumpFile);
    g_state.dumpFile = nullptr;
    MEM_FREE(g_state.gamePath);
    g_state.gamePath = nullptr;
    g_state.hasDumpFile = false;
}

void Profiler::BeginFrame() {
    if (!g_state.enabled || g_state.suspended) {
        Profiler_Active = false;
        // A zero start tells the next measured frame that it has no predecessor, so the time spent
        // switched off does not count as a frame period.
        g_state.frameStart = 0;
        g_state.publishedOverhead = 0;
        return;
    }
    Profiler_Active = true;
    g_state.inFrame = true;
    // The finished frame's overhead is kept for FrameOverhead before the count restarts. Later
    // times in this frame subtract only what its own markers cost.
    g_state.publishedOverhead = g_state.overhead;
    g_state.overhead = 0;
    // Markers left open by the last frame are dropped here; their unfinished time is not added.
    g_state.current = 0;
    const int64_t now = Now();
    if (g_state.frameStart != 0 && now > g_state.frameStart) {
        // The period runs from start to start, so it includes the waiting between frames that
        // totalFrameTime leaves out.
        g_state.totalFramePeriod += static_cast<uint64_t>(now - g_state.frameStart);
    }
    g_state.frameStart = now;
}

void Profiler::EndFrame() {
    g_state.inFrame = false;
    // A frame during which profiling was disabled or suspended is not counted. Enabling takes
    // effect at the next BeginFrame, so half frames do not enter the totals.
    if (!Profiler_Active) return;
    const int64_t now = Now();
    ++g_state.frameCount;
    // With a start at 1000, an end at 17000 and 300 of overhead, the frame took 15700. The floor
    // of 0 stops a negative difference from becoming a huge unsigned value.
    const int64_t frameTime = std::max<int64_t>(0, now - g_state.overhead - g_state.frameStart);
    g_state.totalFrameTime += static_cast<uint64_t>(frameTime);
    if (g_state.recordMode) {
        const int32_t count = g_state.nodes.Count();
        g_state.records.Push(static_cast<uint32_t>(frameTime));
        g_state.records.Push(static_cast<uint32_t>(g_state.lastStepTime));
        // A reader needs this count to find the next frame's record: a count of 3 is followed by 9
        // words, a count of 1 (the root alone) by none.
        g_state.records.Push(static_cast<uint32_t>(count));
        if (count > 1) {
            for (Node& node : g_state.nodes) {
                // Category and id share one word: category 2 with id 57 gives 200057.
                // SendToDebugger uses the same key.
                g_state.records.Push(static_cast<uint32_t>(node.category) * kDebuggerKeyScale +
                                     static_cast<uint32_t>(node.id));
                g_state.records.Push(static_cast<uint32_t>(node.frameTime));
                // Cleared once recorded, so the next record holds that frame's time only, while
                // time goes on adding up.
                node.frameTime = 0;
                // Next sibling in the high half, first child in the low half. No link is 0xFFFF:
                // first child 2 without a sibling gives 0xFFFF0002.
                g_state.records.Push((static_cast<uint32_t>(node.nextSibling) & 0xFFFFu) << 16 |
                                     (static_cast<uint32_t>(node.firstChild) & 0xFFFFu));
            }
        }
    }
    if (g_state.hasDumpFile && g_state.interval > 0) {
        // The interval counts from the end of the first measured frame, so that frame does not
        // trigger a dump.
        if (!g_state.dumpClockStarted) {
            g_state.dumpClockStarted = true;
            g_state.lastDumpTime = now;
        }
        // In 64 bits: a long interval's microseconds do not fit 32.
        if (now - g_state.lastDumpTime > static_cast<int64_t>(g_state.interval) * 1000000) {
            Dump();
            g_state.lastDumpTime = now;
        }
    }
}

void Profiler::BeginStep() {
    // Taken with the overhead so far removed, as marker starts are, so EndStep subtracts only what
    // was added during the step, the step marker's own cost included.
    g_state.stepStart = Now() - g_state.overhead;
    g_state.lastStepTime = 0;
    BeginMarker(PROFILER_STAGE, PROFILER_DO_A_STEP);
}

void Profiler::EndStep() {
    // Closes whichever marker is innermost, so markers opened inside the step have to be closed
    // before this.
    EndMarker();
    const int64_t step = std::max<int64_t>(0, Now() - g_state.overhead - g_state.stepStart);
    g_state.lastStepTime = static_cast<uint64_t>(step);
    g_state.totalStepTime += static_cast<uint64_t>(step);
}

void Profiler::BeginMarker(int32_t category, int32_t id) {
    if (g_state.nodes.Empty()) return;  // not set up: nothing measures
    const int64_t before = Now();
    const int32_t node = FindOrAddChild(category, id);
    g_state.current = node;
    const int64_t after = Now();
    // The search and a possible array growth lie between the two clock reads, so their cost is
    // charged to overhead and not to the enclosing markers.
    g_state.overhead += after - before;
    g_state.nodes[node].start = after - g_state.overhead;
}

void Profiler::EndMarker() {
    const int64_t now = Now();
    const int32_t current = g_state.current;
    // An end without a begin stops at the root and is ignored. The upper bound covers a tree
    // released while a marker was open.
    if (current <= 0 || current >= g_state.nodes.Count()) return;
    Node& node = g_state.nodes[current];
    // If a marker started at 5000 with overhead 40, its start is 4960. Ending at 5200 with
    // overhead 70 gives 170: the 200 that passed, less 30 spent opening inner markers. Time of
    // inner markers is included.
    const int64_t elapsed = std::max<int64_t>(0, now - g_state.overhead - node.start);
    node.calls += 1;
    node.time += static_cast<uint64_t>(elapsed);
    node.frameTime += static_cast<uint64_t>(elapsed);
    g_state.current = node.parent >= 0 ? node.parent : 0;
}

void Profiler::Enable(bool enable) {
    if (enable && !g_state.initialised) return;
    g_state.enabled = enable;
    if (!enable) Profiler_Active = false;
}

void Profiler::Suspend(bool suspend) {
    g_state.suspended = suspend;
    if (suspend) Profiler_Active = false;
}

void Profiler::ResetFrameData() {
    g_state.frameCount = 0;
    g_state.totalFrameTime = 0;
    g_state.totalStepTime = 0;
    g_state.totalFramePeriod = 0;
    // Node indexes from before this call are void. Records are left alone, and so is frameStart,
    // so the next frame's period is still measured from the previous frame.
    AddRoot();
}

int64_t Profiler::FrameOverhead() { return g_state.publishedOverhead; }
bool Profiler::Initialised() { return g_state.initialised; }
bool Profiler::HasDumpFile() { return g_state.hasDumpFile; }
const char* Profiler::DumpFileName() { return g_state.dumpFile; }

const char* Profiler::PlatformName(int32_t code) {
    return code >= 0 && code < static_cast<int32_t>(std::size(kPlatformNames)) ? kPlatformNames[code] : "?";
}

void Profiler::MarkerName(int32_t category, int32_t id, char* out, int32_t capacity) {
    if (capacity <= 0) return;
    const char* name = nullptr;
    if (category == PROFILER_STAGE && id >= 0 && id < PROFILER_STAGE_COUNT) {
        Format_Bounded(out, static_cast<size_t>(capacity), "[%s]", kStageNames[id]);
        return;
    }
    if (category == PROFILER_BUILTIN) {
        if (const BuiltinFunctionEntry* entry = Builtin_Entry(id)) name = entry->name;
    } else if (category == PROFILER_CODE) {
        if (!g_state.codeNamesBuilt) BuildCodeNames();
        if (id >= 0 && id < g_state.codeNameCount) name = g_state.codeNames[id];
    }
    // A stage id out of range, an unknown category and a code object without a name all end up
    // here as "<?>".
    Format_Bounded(out, static_cast<size_t>(capacity), "%s", name != nullptr ? name : "<?>");
}

void Profiler::Dump() {
    const char* fileName = g_state.dumpFile != nullptr ? g_state.dumpFile : "";
    // Each dump replaces the file. The tree is not reset, so the new report covers everything
    // since the last reset and not just the last interval.
    FILE* file = fileName[0] != '\0' ? std::fopen(fileName, "w") : nullptr;
    LogConsole->Output("Dumping profile data to %s\n", fileName);
    if (file == nullptr) {
        LogConsole->Output("...FAILED to open file\n");
        return;
    }
    if (!g_state.codeNamesBuilt) BuildCodeNames();

    // One line per marker, whatever path of the tree reached it.
    GrowableArray<Merged> merged;
    // Starts at 1 to leave out the root, which is not a marker.
    for (int32_t i = 1; i < g_state.nodes.Count(); ++i) {
        const Node& node = g_state.nodes[i];
        bool found = false;
        for (Merged& entry : merged) {
            if (entry.category == node.category && entry.id == node.id) {
                entry.calls += node.calls;
                entry.time += node.time;
                found = true;
                break;
            }
        }
        if (!found) merged.Push(Merged{node.category, node.id, node.calls, node.time});
    }
    // Longest total time first, then most calls; the stable sort leaves full ties in tree order.
    std::stable_sort(merged.begin(), merged.end(), [](const Merged& a, const Merged& b) {
        if (a.time != b.time) return a.time > b.time;
        return a.calls > b.calls;
    });

    const float frames = static_cast<float>(g_state.frameCount);
    const float frameMs = Milliseconds(g_state.totalFrameTime);
    const float stepMs = Milliseconds(g_state.totalStepTime);
    // PrintLine adds its own newline, so the one in the format leaves a blank line under the
    // title.
    PrintLine(file, "%s (%s)\n", g_state.gamePath != nullptr ? g_state.gamePath : "", PlatformName(0));
    PrintLine(file, "%-30s %d", "Frame Count:", g_state.frameCount);
    PrintLine(file, "%-30s %d", "Frame total ms:", static_cast<int32_t>(g_state.totalFrameTime / 1000));
    PrintLine(file, "%-30s %.2f", "Average frame time(ms):", static_cast<double>(Ratio(frameMs, frames)));
    PrintLine(file, "%-30s %.2f", "Average step time(ms):", static_cast<double>(Ratio(stepMs, frames)));
    PrintLine(file, "%s", "");
    PrintLine(file, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Merged& entry : merged) {
        char name[kLineCapacity + 1];
        MarkerName(entry.category, entry.id, name, sizeof name);
        const float ms = Milliseconds(entry.time);
        const float calls = static_cast<float>(entry.calls);
        PrintLine(file, "%-50s %-12.3f %-12.3f %.3f", name, static_cast<double>(Ratio(ms, frames)),
                  static_cast<double>(Ratio(ms, calls)), static_cast<double>(Ratio(calls, frames)));
    }
    merged.Release();
    std::fclose(file);
}

void Profiler::SendToDebugger(IBuffer* reply) {
    if (reply == nullptr) return;
    // During a frame the totals are incomplete, so the reply is a single zero and the data stays
    // for a later request.
    if (g_state.inFrame || g_state.frameCount == 0) {
        PutS32(reply, 0);
        return;
    }
    PutS32(reply, g_state.frameCount);
    PutF32(reply, Milliseconds(g_state.totalFrameTime));
    PutF32(reply, Milliseconds(g_state.totalStepTime));
    PutF32(reply, Milliseconds(g_state.totalFramePeriod));
    const int32_t count = g_state.nodes.Count();
    PutS32(reply, count);
    if (count > 1) {
        // Sent in array order, root first, because the child and sibling links are indexes into
        // this same sequence. Each node takes five words, so 3 nodes make 60 bytes.
        for (const Node& node : g_state.nodes) {
            PutU32(reply, static_cast<uint32_t>(node.category) * kDebuggerKeyScale + static_cast<uint32_t>(node.id));
            PutU32(reply, static_cast<uint32_t>(node.calls));
            PutU32(reply, static_cast<uint32_t>(node.time));
            PutS32(reply, node.firstChild);
            PutS32(reply, node.nextSibling);
        }
    }
    PutU32(reply, g_state.recordMode ? 1u : 0u);
    if (g_state.recordMode) {
        for (uint32_t word : g_state.records) PutU32(reply, word);
        g_state.records.Clear();
    }
    // Starts a new collection, so each reply holds only the frames since the one before. This is
    // done between frames, as the inFrame test ensures.
    ResetFrameData();
}
