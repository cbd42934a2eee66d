// Events: reading an event's code, finding an event through the parent chain and
// running it under the recursion guard and the room-change gate.
#include "runner/events/event.h"
#include "runner/events/event_walk.h"

#include "core/code/code.h"
#include "core/code/current_event.h"
#include "core/code/runtime_error.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/value/value.h"
#include "runner/events/action_relative.h"
#include "runner/events/event_trace.h"
#include "runner/game_image.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"

namespace {

int32_t g_depth = 0;

// Offsets inside an event's data and its first action record.
constexpr uint32_t kEventFirstAction = 4;
constexpr uint32_t kActionCodeIndex = 32;

// The object's own present event; type and number are already checked.
inline CEvent* OwnEvent(const CObject* object, int32_t type, int32_t number) {
    const ObjectEventTable& table = object->eventTables[type];
    if (number >= table.count) return nullptr;
    CEvent* event = table.events[number];
    return event != nullptr && event->IsPresent() ? event : nullptr;
}

// The first present event in the chain from `object` up; `owner` gets its object.
CEvent* ChainEvent(const CObject* object, int32_t type, int32_t number, int32_t* owner) {
    const int32_t limit = Object.Table_Hash.Count();
    int32_t hops = 0;
    for (const CObject* o = object; o != nullptr && hops < limit; o = o->parent, ++hops) {
        if (CEvent* event = OwnEvent(o, type, number)) {
            if (owner != nullptr) *owner = o->index;
            return event;
        }
    }
    return nullptr;
}

inline int32_t InstanceId(const CInstance* instance) { return instance != nullptr ? instance->id : -4; }

}  // namespace

void* CEvent::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC_CLEAR(size); }
void CEvent::operator delete(void* block) { MEM_FREE(block); }

CEvent::~CEvent() { delete code; }

bool Event_ReadCodeIndex(const GameImageView& image, uint32_t data, int32_t* codeIndex) {
    uint32_t action;
    if (data > UINT32_MAX - kEventFirstAction || !image.ReadU32(data + kEventFirstAction, &action)) return false;
    if (action > UINT32_MAX - kActionCodeIndex) return false;
    return image.ReadI32(action + kActionCodeIndex, codeIndex);
}

bool CEvent::LoadFromChunk(const GameImageView& image, uint32_t data) {
    int32_t codeIndex;
    if (!Event_ReadCodeIndex(image, data, &codeIndex)) return false;
    if (!Code_CompiledMode && !GameData_CodePresent()) return true;  // no code: the event is not present
    if (!GameData_IsValidCodeIndex(codeIndex)) return false;
    CCode* made = new CCode(codeIndex, false);
    delete code;
    code = made;
    name = "";
    ++RunFlags.EventGeneration;
    ++Object.EventChanges;
    return true;
}

namespace {

// CEvent::Execute, inline in the event runs.
inline bool ExecuteEvent(const CEvent* event, CInstance* self, CInstance* other) {
    const bool relative = Actions.argument_relative;
    const bool ok = Event_RunCode(event, self, other);
    Actions.argument_relative = relative;
    return ok;
}

}  // namespace

bool CEvent::Execute(CInstance* self, CInstance* other) { return ExecuteEvent(this, self, other); }

CEvent* FindEvent(int32_t objectIndex, int32_t type, int32_t number, int32_t* owner) {
    if (type < 0 || type >= EVENT_TYPE_COUNT || number < 0) {
        Error_Fatal("Invalid event argument");
        return nullptr;
    }
    const CObject* object = Object_Get(objectIndex);
    if (object == nullptr) return nullptr;
    if (CEvent* event = ChainEvent(object, type, number, owner)) return event;
    if (type != EVENT_COLLISION) return nullptr;
    // A Collision event for an ancestor of the other object stands for the other
    // object too: the nearest such ancestor wins.
    const CObject* otherObject = Object_Get(number);
    if (otherObject == nullptr) return nullptr;
    const int32_t limit = Object.Table_Hash.Count();
    int32_t hops = 0;
    for (const CObject* a = otherObject->parent; a != nullptr && hops < limit; a = a->parent, ++hops) {
        if (CEvent* event = ChainEvent(object, type, a->index, owner)) return event;
    }
    return nullptr;
}

namespace {

// PerformEvent once the event is found in the table of object `owner`.
inline bool RunEvent(CEvent* event, int32_t owner, CInstance* self, CInstance* other, int32_t type, int32_t number) {
    if (++g_depth > EVENT_MAX_DEPTH) {
        Error_Fatal("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
        --g_depth;
        return false;
    }
    const CurrentEventScope current(owner, type, number);
    // The ids are read only for a trace: an event run needs nothing else of the
    // instance's third line.
    if (EventTrace_Active) EventTrace_Write(owner, type, number, InstanceId(self), InstanceId(other));
    const bool result = ExecuteEvent(event, self, other);
    --g_depth;
    return result;
}

}  // namespace

bool PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number) {
    int32_t owner = objectIndex;
    CEvent* event = FindEvent(objectIndex, type, number, &owner);
    if (event == nullptr) return false;
    return RunEvent(event, owner, self, other, type, number);
}

void EventLookup::PerformInstance(CInstance* self, CInstance* other) {
    if (self == nullptr || !Event_PassesRoomGate(self, type_)) return;
    const int32_t objectIndex = self->objectIndex;
    if (!cached_ || objectIndex != objectIndex_ || generation_ != RunFlags.EventGeneration) {
        owner_ = objectIndex;
        event_ = FindEvent(objectIndex, type_, number_, &owner_);
        objectIndex_ = objectIndex;
        generation_ = RunFlags.EventGeneration;
        cached_ = true;
    }
    if (event_ != nullptr) RunEvent(event_, owner_, self, other, type_, number_);
}

void EventWalk::Find(int32_t objectIndex) {
    owner_ = objectIndex;
    event_ = FindEvent(objectIndex, type_, number_, &owner_);
    objectIndex_ = objectIndex;
    generation_ = RunFlags.EventGeneration;
    found_ = true;
    // Events change only with the generation: the routine found stays the event's.
    code_ = event_ != nullptr ? event_->code : nullptr;
    routine_ = code_ != nullptr ? code_->Routine() : nullptr;
    bytecode_ = routine_ == nullptr && VM_RunsEventCode(code_);
}

void EventWalk::PerformAny(CInstance* instance) {
    directObject_ = kNoObject;
    if (RunFlags.PendingRoom() != PENDING_ROOM_NONE && !Event_PassesRoomGate(instance, type_)) return;
    if (!found_ || instance->objectIndex != objectIndex_ || generation_ != RunFlags.EventGeneration) {
        Find(instance->objectIndex);
    }
    if (event_ == nullptr) return;
    if (!entered_ && !Enter()) {
        // Nested too deep: the whole run, which refuses it with the fatal error.
        PerformEvent(instance, instance, instance->objectIndex, type_, number_);
        return;
    }
    CurrentEvent.event_object = owner_;
    CurrentEvent.event_type = type_;
    CurrentEvent.event_number = number_;
    if (EventTrace_Active) {
        EventTrace_Write(owner_, type_, number_, instance->id, instance->id);
    } else if (code_ != nullptr && RunFlags.CompiledExecution && RunFlags.PendingRoom() == PENDING_ROOM_NONE) {
        // The next instances of the object take the common case until something
        // the generation counts changes. (Compiled execution is chosen before the
        // game runs, never while a walk goes on.)
        directObject_ = objectIndex_;
        direct_ = generation_;
    }
    Event_RunCode(event_, instance, instance);
}

bool EventWalk::Enter() {
    if (g_depth >= EVENT_MAX_DEPTH) return false;
    ++g_depth;
    savedObject_ = CurrentEvent.event_object;
    savedType_ = CurrentEvent.event_type;
    savedNumber_ = CurrentEvent.event_number;
    savedRelative_ = Actions.argument_relative;
    CurrentEvent.event_object = owner_;
    CurrentEvent.event_type = type_;
    CurrentEvent.event_number = number_;
    entered_ = true;
    return true;
}

void EventWalk::Leave() {
    --g_depth;
    CurrentEvent.event_object = savedObject_;
    CurrentEvent.event_type = savedType_;
    CurrentEvent.event_number = savedNumber_;
    Actions.argument_relative = savedRelative_;
    entered_ = false;
    directObject_ = kNoObject;
}

int32_t Event_Depth() { return g_depth; }

void Event_Reset() {
    g_depth = 0;
    Actions.argument_relative = false;
}

bool Event_PassesRoomGate(const CInstance* self, int32_t type) {
    if (RunFlags.PendingRoom() == PENDING_ROOM_NONE) return true;
    if (type != EVENT_CREATE && type != EVENT_DESTROY) return false;
    return (self != nullptr && self->persistent) || (RunVars.Room != nullptr && RunVars.Room->persistent);
}

void PerformObjectEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number) {
    if (!Event_PassesRoomGate(self, type)) return;
    PerformEvent(self, other, objectIndex, type, number);
}

void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t type, int32_t number) {
    if (self == nullptr || !Event_PassesRoomGate(self, type)) return;
    PerformEvent(self, other, self->objectIndex, type, number);
}

void PerformEventAll(int32_t type, int32_t number) {
    if (RunFlags.PendingRoom() != PENDING_ROOM_NONE || RunVars.Room == nullptr) return;
    EventLookup lookup(type, number);
    RunVars.Room->activeInstances.ForEach([&lookup](CInstance* instance) {
        // An event may make a room change pending midway: the gate reads it anew.
        if (!instance->markedForDeletion && !instance->deactivated) lookup.PerformInstance(instance, instance);
        return true;
    });
}

uint32_t Colour_ToARGB(uint32_t colour, double alpha) {
    const double scaled = alpha * 255.0;
    uint32_t a = 0;
    if (scaled >= 256.0) {
        a = 255;
    } else if (scaled >= 0.0) {
        a = static_cast<uint32_t>(scaled);
    }
    return a << 24 | (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
}
