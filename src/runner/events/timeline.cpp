// Timelines: the timeline table, the TMLN reader, moment editing and the step's
// timeline stage.
#include "runner/events/timeline.h"

#include <cstring>

#include "core/code/current_event.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "runner/events/event.h"
#include "runner/events/event_trace.h"
#include "runner/game_image.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"

namespace {

// A null timeline marks a gap: the index is in range, but TimeLine_Exists answers false for it.
struct TimelineSlot {
    CTimeLine* timeline;
    const char* name;  // in the image, or owned when ownsName is set
    bool ownsName;
};

// The module's state: the timelines by index. FreeTable (TimeLine_Free) puts it
// back to its start.
struct TimelineTable {
    TimelineSlot* slots = nullptr;  // MemoryManager block of `capacity` slots, `count` in use
    int32_t count = 0;
    int32_t capacity = 0;
};
TimelineTable g_table;

// Leaves the slot zeroed, so releasing it again deletes nothing and frees no name.
void ReleaseSlot(TimelineSlot& slot) {
    delete slot.timeline;
    if (slot.ownsName) MEM_FREE(const_cast<char*>(slot.name));
    slot = TimelineSlot{};
}

void FreeTable() {
    for (int32_t i = 0; i < g_table.count; ++i) ReleaseSlot(g_table.slots[i]);
    MEM_FREE(g_table.slots);
    g_table = TimelineTable{};
}

// A script entry is an odd number, not a pointer (script 5 is stored as 11), so the tag is tested
// before anything is deleted.
void ReleaseEntry(TimelineEntry entry) {
    if (entry != 0 && !TimelineEntry_IsScript(entry)) delete TimelineEntry_Event(entry);
}

}  // namespace

// ---- CTimeLine ----------------------------------------------------------------

void* CTimeLine::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC_CLEAR(size); }
void CTimeLine::operator delete(void* block) { MEM_FREE(block); }

// Clear must come first, since it reads entries_ to delete the events.
CTimeLine::~CTimeLine() {
    Clear();
    MEM_FREE(entries_);
    MEM_FREE(times_);
}

// Grows both blocks together, because entry i and time i describe the same moment. It never
// shrinks them.
void CTimeLine::Reserve(int32_t capacity) {
    if (capacity <= capacity_) return;
    entries_ =
        static_cast<TimelineEntry*>(MEM_REALLOC(entries_, static_cast<size_t>(capacity) * sizeof(TimelineEntry)));
    times_ = static_cast<int32_t*>(MEM_REALLOC(times_, static_cast<size_t>(capacity) * sizeof(int32_t)));
    capacity_ = capacity;
}

// The record holds the moment count at +4, then from +8 one pair of 32-bit values per moment: its
// time and the offset of its event data.
bool CTimeLine::LoadFromChunk(const GameImageView& image, uint32_t record) {
    Clear();
    int32_t moments;
    // The length is worked out in 64 bits so that a huge count cannot wrap round and pass. Three
    // moments need 8 + 3 * 8 = 32 bytes from the record's start.
    if (!image.ReadI32(record + 4, &moments) || moments < 0 ||
        !image.Contains(record, 8 + static_cast<uint64_t>(moments) * 8)) {
        return false;
    }
    Reserve(moments);
    for (int32_t i = 0; i < moments; ++i) {
        const uint32_t pair = record + 8 + 8 * static_cast<uint32_t>(i);
        auto* event = new CEvent();
        entries_[i] = reinterpret_cast<TimelineEntry>(event);
        times_[i] = static_cast<int32_t>(image.U32(pair));
        // The moment is counted before its event loads, so that Clear also deletes this event when
        // the load fails.
        count_ = i + 1;
        if (!event->LoadFromChunk(image, image.U32(pair + 4))) {
            Clear();
            return false;
        }
    }
    return true;
}

// With several moments at one time this answers the first of them, so SetMomentScript and
// ClearMoment act on that one.
int32_t CTimeLine::FindMoment(int32_t time) const {
    const int32_t i = FirstMomentAtOrAfter(time);
    return i < count_ && times_[i] == time ? i : -1;
}

// Binary search over the ascending times: those before low are below t, those from high on are
// not. With times 10, 20, 20, 30, t = 20 gives 1 and t = 20.5 gives 3. t is a double because
// timeline positions can be fractional.
int32_t CTimeLine::FirstMomentAtOrAfter(double t) const {
    int32_t low = 0;
    int32_t high = count_;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (static_cast<double>(times_[mid]) < t) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

// The same search with equal times counted as passed, so low ends just after the last match. With
// times 10, 20, 20, 30, t = 20 gives 2, and t = 5 gives 0 - 1 = -1.
int32_t CTimeLine::LastMomentAtOrBefore(double t) const {
    int32_t low = 0;
    int32_t high = count_;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (static_cast<double>(times_[mid]) <= t) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low - 1;
}

void CTimeLine::SetMomentScript(int32_t time, int32_t script) {
    const int32_t i = FindMoment(time);
    if (i < 0) return;
    // The old event is deleted before its pointer is overwritten. The time stays as it was, so the
    // order holds.
    ReleaseEntry(entries_[i]);
    entries_[i] = TimelineEntry_FromScript(script);
}

void CTimeLine::InsertMoment(int32_t time, int32_t script) {
    if (count_ == capacity_) Reserve(capacity_ > 0 ? capacity_ * 2 : 4);
    // Going in after equal times keeps times_ ascending and makes the new moment the later one.
    // Inserting 20 into 10, 20, 30 gives at = 2, and one moment moves up.
    const int32_t at = LastMomentAtOrBefore(time) + 1;
    std::memmove(entries_ + at + 1, entries_ + at, static_cast<size_t>(count_ - at) * sizeof(TimelineEntry));
    std::memmove(times_ + at + 1, times_ + at, static_cast<size_t>(count_ - at) * sizeof(int32_t));
    entries_[at] = TimelineEntry_FromScript(script);
    times_[at] = time;
    ++count_;
}

void CTimeLine::ClearMoment(int32_t time) {
    const int32_t i = FindMoment(time);
    if (i < 0) return;
    ReleaseEntry(entries_[i]);
    std::memmove(entries_ + i, entries_ + i + 1, static_cast<size_t>(count_ - i - 1) * sizeof(TimelineEntry));
    std::memmove(times_ + i, times_ + i + 1, static_cast<size_t>(count_ - i - 1) * sizeof(int32_t));
    --count_;
}

// Keeps the blocks and their capacity, so a refilled timeline can use them again.
void CTimeLine::Clear() {
    for (int32_t i = 0; i < count_; ++i) ReleaseEntry(entries_[i]);
    count_ = 0;
}

// ---- The timeline table ---------------------------------------------------------

void TimeLine_Init() {
    FreeTable();
    Event_SetTimelineNameLookup(TimeLine_NameOrNull);
}

bool TimeLine_Load(const GameDataChunk& chunk) {
    const GameImageView& image = GameData_View();
    if (chunk.size < 4) return GameData_Fail(chunk, "the timeline list has no count");
    const uint32_t count = image.U32(chunk.offset);
    // Dividing the room left, rather than multiplying the count, cannot overflow. A chunk of 20
    // bytes holds at most (20 - 4) / 4 = 4 offsets.
    if (count > (chunk.size - 4) / 4) return GameData_Fail(chunk, "the timeline count does not fit the chunk");
    // The new slots are filled apart from the table and swapped in once every record has loaded.
    // They start zeroed, so skipped records are gaps, and the extra slot lets the first
    // TimeLine_AddNew fit without growing.
    auto* slots = static_cast<TimelineSlot*>(MEM_ALLOC_CLEAR((count + 1) * sizeof(TimelineSlot)));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = image.U32(chunk.offset + 4 + 4 * i);
        // An offset of 0 leaves a gap, which keeps the indices of the timelines after it.
        if (record == 0) continue;
        uint32_t nameOffset = 0;
        const bool recordInside = image.ReadU32(record, &nameOffset);
        const char* name = image.Text(nameOffset);
        auto* timeline = new CTimeLine();
        slots[i] = TimelineSlot{timeline, name, false};
        if (!recordInside || (nameOffset != 0 && name == nullptr) || !timeline->LoadFromChunk(image, record)) {
            // Slot i is already set, so the timeline that failed is deleted too. The names point
            // into the image and are not freed.
            for (uint32_t k = 0; k <= i; ++k) delete slots[k].timeline;
            MEM_FREE(slots);
            FreeTable();
            char what[128];
            Format_Bounded(what, sizeof what, "timeline %u lies outside the image or a moment names no code", i);
            return GameData_Fail(chunk, what);
        }
    }
    FreeTable();
    g_table.slots = slots;
    g_table.count = static_cast<int32_t>(count);
    g_table.capacity = static_cast<int32_t>(count) + 1;
    Event_SetTimelineNameLookup(TimeLine_NameOrNull);
    return true;
}

bool TimeLine_Prepare() {
    for (int32_t t = 0; t < g_table.count; ++t) {
        const CTimeLine* timeline = g_table.slots[t].timeline;
        if (timeline == nullptr) continue;
        CurrentEvent.event_object = t;
        CurrentEvent.event_type = kEventTypeTimelineMoment;
        for (int32_t i = 0; i < timeline->GetMomentCount(); ++i) CurrentEvent.event_number = timeline->GetMomentTime(i);
    }
    return true;
}

void TimeLine_Free() { FreeTable(); }

int32_t TimeLine_Count() { return g_table.count; }

bool TimeLine_Exists(int32_t index) {
    return index >= 0 && index < g_table.count && g_table.slots[index].timeline != nullptr;
}

const char* TimeLine_Name(int32_t index) {
    return TimeLine_Exists(index) && g_table.slots[index].name != nullptr ? g_table.slots[index].name : "<undefined>";
}

int32_t TimeLine_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_table.count; ++i) {
        if (g_table.slots[i].timeline != nullptr && g_table.slots[i].name != nullptr &&
            std::strcmp(g_table.slots[i].name, name) == 0) {
            return i;
        }
    }
    return -1;
}

// Answers null for a gap as well as for an index out of range, so callers need one test.
CTimeLine* TimeLine_Data(int32_t index) {
    return index >= 0 && index < g_table.count ? g_table.slots[index].timeline : nullptr;
}

// Growing moves the slots but not the CTimeLine objects, so a pointer from TimeLine_Data stays
// good. The name carries the index at creation, and TimeLine_Delete does not rename what it moves.
int32_t TimeLine_AddNew() {
    if (g_table.count == g_table.capacity) {
        const int32_t capacity = g_table.capacity > 0 ? g_table.capacity * 2 : 8;
        g_table.slots = static_cast<TimelineSlot*>(
            MEM_REALLOC(g_table.slots, static_cast<size_t>(capacity) * sizeof(TimelineSlot)));
        g_table.capacity = capacity;
    }
    const int32_t index = g_table.count;
    char name[40];
    Format_Bounded(name, sizeof name, "__newtimeline%d", index);
    g_table.slots[index] = TimelineSlot{new CTimeLine(), String_Dup(name), true};
    ++g_table.count;
    return index;
}

bool TimeLine_Delete(int32_t index) {
    if (!TimeLine_Exists(index)) return false;
    ReleaseSlot(g_table.slots[index]);
    std::memmove(g_table.slots + index, g_table.slots + index + 1,
                 static_cast<size_t>(g_table.count - index - 1) * sizeof(TimelineSlot));
    --g_table.count;
    // The last slot was copied down one place. Zeroing it leaves a single owner for that timeline
    // and name.
    g_table.slots[g_table.count] = TimelineSlot{};
    return true;
}

// ---- Running moments ---------------------------------------------------------------

void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t i) {
    // Tested for each moment: once one asks for a room change, the later ones of the same walk do
    // nothing, though UpdateTimelines still moves the position on.
    if (RunFlags.PendingRoom() != PENDING_ROOM_NONE) return;
    const CTimeLine* timeline = TimeLine_Data(timelineIndex);
    if (timeline == nullptr) return;
    const TimelineEntry entry = timeline->GetMomentEvent(i);
    // Also reached when an earlier moment shortened the timeline and i now lies past its end.
    if (entry == 0) return;
    const int32_t time = timeline->GetMomentTime(i);
    const CurrentEventScope current(timelineIndex, kEventTypeTimelineMoment, time);
    EventTrace_Write(timelineIndex, kEventTypeTimelineMoment, time, self != nullptr ? self->id : -4,
                     other != nullptr ? other->id : -4);
    if (TimelineEntry_IsScript(entry)) {
        ScriptValue result = ScriptValue::Real(0.0);
        Script_Perform(TimelineEntry_Script(entry), self, other, 0, &result, nullptr);
        // A moment has no use for the script's result, but whatever the value holds must still be
        // released.
        ScriptValue_Free(&result);
    } else {
        TimelineEntry_Event(entry)->Execute(self, other);
    }
}

void UpdateTimelines() {
    // Takes the current serial and advances the counter. If the walk takes 40, an instance whose
    // creationSerial is 41 waits for the next step.
    const uint64_t serial = RunVars.EventSerial++;
    if (RunVars.Room == nullptr) return;
    RunVars.Room->activeInstances.ForEach([serial](CInstance* instance) {
        if (instance->markedForDeletion || instance->deactivated || instance->creationSerial > serial) return true;
        if (!instance->timelineRunning || instance->timelineIndex < 0) return true;
        const int32_t index = instance->timelineIndex;
        const CTimeLine* timeline = TimeLine_Data(index);
        if (timeline == nullptr || timeline->GetMomentCount() == 0) return true;

        // Position and speed are copied before any moment runs, since a moment's code can change
        // the instance's fields.
        const float p = instance->timelinePosition;
        const float s = instance->timelineSpeed;
        const float advanced = static_cast<float>(static_cast<double>(p) + static_cast<double>(s));
        // A moment may delete or replace the timeline: the walk stops when the index
        // no longer names the timeline it started with (whose memory is then never read).
        if (s == 0.0f) {
            // At speed 0 moments run only if the position was moved forward since the last stage.
            // From 5 to 8 it runs times 5, 6 and 7, and the update of the previous position below
            // keeps them from running again.
            const int32_t end = timeline->FirstMomentAtOrAfter(p);
            for (int32_t i = timeline->FirstMomentAtOrAfter(instance->timelinePositionPrevious);
                 i < end && TimeLine_Data(index) == timeline; ++i) {
                PerformTimelineMoment(instance, instance, index, i);
            }
        } else if (s > 0.0f) {
            // Going forward the range includes p but not the new position. From 3 at speed 2 it
            // runs times 3 and 4, and leaves 5 to the next step, so no time runs twice.
            const int32_t end = timeline->FirstMomentAtOrAfter(advanced);
            for (int32_t i = timeline->FirstMomentAtOrAfter(p); i < end && TimeLine_Data(index) == timeline; ++i) {
                PerformTimelineMoment(instance, instance, index, i);
            }
        } else {
            // Going backward the range is mirrored and walked from the later time to the earlier.
            // From 5 at speed -2 it runs 5, then 4, and leaves 3 to the next step.
            const int32_t end = timeline->LastMomentAtOrBefore(advanced);
            for (int32_t i = timeline->LastMomentAtOrBefore(p); i > end && TimeLine_Data(index) == timeline; --i) {
                PerformTimelineMoment(instance, instance, index, i);
            }
        }
        // If a moment set the position itself, that value stands and the step's advance is
        // dropped.
        if (instance->timelinePosition == p) instance->timelinePosition = advanced;
        instance->timelinePositionPrevious = p;
        // Without looping the position runs on past the last moment. This stage does not clear
        // timelineRunning.
        if (!instance->timelineLoop) return true;
        // Looked up again, because a moment may have deleted the timeline or removed its moments.
        const CTimeLine* looped = TimeLine_Data(index);
        if (looped == nullptr || looped->GetMomentCount() == 0) return true;
        const float last = static_cast<float>(looped->GetMomentTime(looped->GetMomentCount() - 1));
        if (s >= 0.0f) {
            // The test is strict because a moment at the new position has not run yet. With the
            // last time 10 and speed 1, position 10 stays, the next step runs that moment, and 11
            // then goes back to 0. Any overshoot is dropped.
            if (instance->timelinePosition > last) instance->timelinePosition = 0.0f;
        } else if (instance->timelinePosition < 0.0f) {
            // In the same way position 0 is kept for one more step, so that a moment at time 0
            // runs before the jump to the last time.
            instance->timelinePosition = last;
        }
        return true;
    });
}

// Unlike TimeLine_Name it answers null instead of a placeholder. TimeLine_Init and TimeLine_Load
// hand it to the event code as its name look-up.
const char* TimeLine_NameOrNull(int32_t index) { return TimeLine_Exists(index) ? g_table.slots[index].name : nullptr; }
