// The event being run: set by event dispatch around every event and timeline moment
// (a moment runs as type 100000 with the timeline's index as the object and the
// moment's time as the number), read by the runtime error report and the builtin
// variables event_type, event_number, event_object and event_action.
#pragma once

#include <cstdint>

// The fields keep the builtin variables' names.
struct CurrentEventState {
    int32_t event_object = 0;  // object in whose event table the event was found (a timeline for moments)
    int32_t event_type = 0;    // -1 while a shader's compile error is reported
    int32_t event_number = 0;
    int32_t event_action = 0;  // 0-based number of the running action
};
// Main thread only.
extern CurrentEventState CurrentEvent;

// The current event's object, type and number for as long as it lives, those before
// put back when it ends: the scope of one event's or moment's run, or of an error
// reported as if from an event. event_action stays the running action's.
class CurrentEventScope {
public:
    CurrentEventScope(int32_t object, int32_t type, int32_t number)
        : object_(CurrentEvent.event_object), type_(CurrentEvent.event_type), number_(CurrentEvent.event_number) {
        CurrentEvent.event_object = object;
        CurrentEvent.event_type = type;
        CurrentEvent.event_number = number;
    }
    ~CurrentEventScope() {
        CurrentEvent.event_object = object_;
        CurrentEvent.event_type = type_;
        CurrentEvent.event_number = number_;
    }
    CurrentEventScope(const CurrentEventScope&) = delete;
    CurrentEventScope& operator=(const CurrentEventScope&) = delete;

private:
    int32_t object_, type_, number_;
};

// No event running, as a process starts (the name lookups are the wiring's hooks
// and stay).
void Event_ResetCurrent();

// Event type of a timeline moment.
constexpr int32_t kEventTypeTimelineMoment = 100000;

// Names of assets for messages. The runner installs these once its object and
// timeline tables exist; without them (or for an index they do not know) the name
// is "<undefined>".
using AssetNameLookup = const char* (*)(int32_t index);
void Event_SetObjectNameLookup(AssetNameLookup lookup);
void Event_SetTimelineNameLookup(AssetNameLookup lookup);
AssetNameLookup Event_ObjectNameLookup();
AssetNameLookup Event_TimelineNameLookup();
const char* Event_ObjectName(int32_t objectIndex);
const char* Event_TimelineName(int32_t timelineIndex);
