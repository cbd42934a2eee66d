/*
 * Keeps the single record of the running event, and answers asset names through replaceable
 * look-ups so that messages can print the result without testing for null.
 */
#include "core/code/current_event.h"

// Initialised at compile time, so constructors of static objects in other files can already read
// it.
constinit CurrentEventState CurrentEvent;

namespace {

// The name look-ups, hooks the wiring installs at every start.
struct NameLookups {
    AssetNameLookup objectName = nullptr;
    AssetNameLookup timelineName = nullptr;
};
NameLookups g_lookups;

// A missing look-up and one that answers null give the same placeholder.
const char* NameOrUndefined(AssetNameLookup lookup, int32_t index) {
    const char* name = lookup != nullptr ? lookup(index) : nullptr;
    return name != nullptr ? name : "<undefined>";
}

}  // namespace

void Event_ResetCurrent() { CurrentEvent = CurrentEventState{}; }

void Event_SetObjectNameLookup(AssetNameLookup lookup) { g_lookups.objectName = lookup; }
AssetNameLookup Event_ObjectNameLookup() { return g_lookups.objectName; }
AssetNameLookup Event_TimelineNameLookup() { return g_lookups.timelineName; }
void Event_SetTimelineNameLookup(AssetNameLookup lookup) { g_lookups.timelineName = lookup; }
const char* Event_ObjectName(int32_t objectIndex) { return NameOrUndefined(g_lookups.objectName, objectIndex); }
const char* Event_TimelineName(int32_t timelineIndex) { return NameOrUndefined(g_lookups.timelineName, timelineIndex); }
