#include "core/code/current_event.h"

int32_t event_object = 0;
int32_t event_type = 0;
int32_t event_number = 0;
int32_t event_action = 0;

namespace {

AssetNameLookup g_objectName = nullptr;
AssetNameLookup g_timelineName = nullptr;

const char* NameOrUndefined(AssetNameLookup lookup, int32_t index) {
    const char* name = lookup != nullptr ? lookup(index) : nullptr;
    return name != nullptr ? name : "<undefined>";
}

}  // namespace

void Event_ResetCurrent() {
    event_object = 0;
    event_type = 0;
    event_number = 0;
    event_action = 0;
}

void Event_SetObjectNameLookup(AssetNameLookup lookup) { g_objectName = lookup; }
AssetNameLookup Event_ObjectNameLookup() { return g_objectName; }
AssetNameLookup Event_TimelineNameLookup() { return g_timelineName; }
void Event_SetTimelineNameLookup(AssetNameLookup lookup) { g_timelineName = lookup; }
const char* Event_ObjectName(int32_t objectIndex) { return NameOrUndefined(g_objectName, objectIndex); }
const char* Event_TimelineName(int32_t timelineIndex) { return NameOrUndefined(g_timelineName, timelineIndex); }
