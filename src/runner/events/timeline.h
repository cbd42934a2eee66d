// Timelines: lists of moments, each a time in steps with something to run (an
// event's code or a script). An instance runs one timeline at a time at a speed,
// optionally looping; each step its position advances and every moment it passes
// runs for the instance.
//
// A timeline's name read from the game data points into the image and is never
// freed; names made at run time ("__newtimeline%d") are owned by the table.
//
// Main thread only.
#pragma once

#include <cstdint>

class CEvent;
class CInstance;
struct GameDataChunk;
struct GameImageView;

// A moment's entry: a CEvent pointer, or a script reference (script index x 2 + 1,
// told apart by the lowest bit). 0 is no entry.
using TimelineEntry = uintptr_t;

inline bool TimelineEntry_IsScript(TimelineEntry entry) { return (entry & 1u) != 0; }
inline int32_t TimelineEntry_Script(TimelineEntry entry) { return static_cast<int32_t>(entry >> 1); }
inline TimelineEntry TimelineEntry_FromScript(int32_t script) {
    return (static_cast<TimelineEntry>(static_cast<uint32_t>(script)) << 1) | 1u;
}
inline CEvent* TimelineEntry_Event(TimelineEntry entry) { return reinterpret_cast<CEvent*>(entry); }

class CTimeLine {
public:
    CTimeLine() = default;
    // Deletes the moments' events.
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    // Reads the TMLN record at image offset `record`: its moments, each with a new
    // event read from the moment's event data. False, leaving the timeline empty,
    // when a moment lies outside the image or names no code entry.
    bool LoadFromChunk(const GameImageView& image, uint32_t record);

    int32_t GetMomentCount() const { return count_; }
    // The time of moment i, or 0 outside the range.
    int32_t GetMomentTime(int32_t i) const { return i >= 0 && i < count_ ? times_[i] : 0; }
    // The entry of moment i, or 0 outside the range.
    TimelineEntry GetMomentEvent(int32_t i) const { return i >= 0 && i < count_ ? entries_[i] : 0; }
    // The moment whose time equals `time`, or -1.
    int32_t FindMoment(int32_t time) const;
    // The first moment whose time is at or after t, or the count when there is none.
    int32_t FirstMomentAtOrAfter(double t) const;
    // The last moment whose time is at or before t, or -1.
    int32_t LastMomentAtOrBefore(double t) const;

    // The moment with that time (which FindMoment found) runs the script.
    void SetMomentScript(int32_t time, int32_t script);
    // A new moment running the script, after the last moment whose time is not
    // above `time` (at the front when there is none).
    void InsertMoment(int32_t time, int32_t script);
    // Removes the moment with exactly that time (deleting its event), if any.
    void ClearMoment(int32_t time);
    // Removes every moment (events are deleted, script references dropped).
    void Clear();

private:
    void Reserve(int32_t capacity);

    TimelineEntry* entries_ = nullptr;  // MemoryManager blocks of capacity_ entries
    int32_t* times_ = nullptr;          // ascending
    int32_t count_ = 0;
    int32_t capacity_ = 0;
};

// An empty table (deletes the timelines of a previous game).
void TimeLine_Init();
// The TMLN reader of the game data loader; a damaged chunk leaves the table empty.
bool TimeLine_Load(const GameDataChunk& chunk);
// Walks every moment with the current event set for error messages. Always true.
bool TimeLine_Prepare();
// Deletes every timeline and the owned names (shut-down).
void TimeLine_Free();

int32_t TimeLine_Count();
bool TimeLine_Exists(int32_t index);
// The timeline's name, or "<undefined>".
const char* TimeLine_Name(int32_t index);
// The name of an existing timeline, or null (the error report's look-up).
const char* TimeLine_NameOrNull(int32_t index);
// The first timeline named exactly `name`, or -1.
int32_t TimeLine_Find(const char* name);
// The timeline of the index, or null.
CTimeLine* TimeLine_Data(int32_t index);
// Appends an empty timeline named "__newtimeline" and its index; answers the index.
int32_t TimeLine_AddNew();
// Removes the timeline; later timelines move down one index. False for an index
// without a timeline.
bool TimeLine_Delete(int32_t index);

// Runs moment i of the timeline for (self, other) as event type 100000 with the
// moment's time as its number; nothing while a room change is pending.
void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t i);
// The step's timeline stage: advances the timeline of every active instance that
// runs one and runs the moments it passes.
void UpdateTimelines();
