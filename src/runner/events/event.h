// Events: the code an object runs for one (event type, event number), found through
// the object's parent chain and run for a (self, other) pair under the recursion
// guard and the room-change gate. Every event, and so every line of game code that
// an object runs, goes through PerformEvent.
//
// Main thread only.
#pragma once

#include <cstdint>

class CCode;
class CInstance;
struct GameImageView;

// Event types.
constexpr int32_t EVENT_CREATE = 0;
constexpr int32_t EVENT_DESTROY = 1;
constexpr int32_t EVENT_ALARM = 2;
constexpr int32_t EVENT_STEP = 3;
constexpr int32_t EVENT_COLLISION = 4;
constexpr int32_t EVENT_KEYBOARD = 5;
constexpr int32_t EVENT_MOUSE = 6;
constexpr int32_t EVENT_OTHER = 7;
constexpr int32_t EVENT_DRAW = 8;
constexpr int32_t EVENT_KEYPRESS = 9;
constexpr int32_t EVENT_KEYRELEASE = 10;
constexpr int32_t EVENT_TRIGGER = 11;
constexpr int32_t EVENT_TYPE_COUNT = 12;

// Step event numbers.
constexpr int32_t EVENT_STEP_NORMAL = 0;
constexpr int32_t EVENT_STEP_BEGIN = 1;
constexpr int32_t EVENT_STEP_END = 2;

// Nested PerformEvent calls allowed; the next one is refused with a fatal error.
constexpr int32_t EVENT_MAX_DEPTH = 32;

// One event of an object (or one moment of a timeline): its code object. It counts
// as present only once it was loaded with code (its name is then set).
class CEvent {
public:
    CEvent() = default;
    // Deletes the code object.
    virtual ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    // Reads the event data at image offset `data` (its byte 4 holds the offset of
    // the first action record, whose int32 at byte 32 is the code index). When the
    // game has code (a CODE chunk, or code runs compiled) the event gets a code
    // object for that index and becomes present; otherwise it stays without code.
    // False, changing nothing, when the data does not lie inside the image or names
    // no code entry.
    bool LoadFromChunk(const GameImageView& image, uint32_t data);
    // Runs the code for (self, other) with the drag-and-drop relative flag cleared;
    // answers the code call's result.
    bool Execute(CInstance* self, CInstance* other);

    bool IsPresent() const { return name != nullptr; }

    CCode* code = nullptr;
    const char* name = nullptr;  // "" once loaded with code
};

// The code index an event's data names; false when the data or its first action
// record does not lie inside the image.
bool Event_ReadCodeIndex(const GameImageView& image, uint32_t data, int32_t* codeIndex);

// The event (type, number) of the object or its nearest ancestor that has it; for a
// Collision event whose number names an object, failing that, the Collision event
// for the nearest ancestor of that object. `owner` (may be null) receives the object
// in whose table it was found. Null when there is none.
CEvent* FindEvent(int32_t objectIndex, int32_t type, int32_t number, int32_t* owner);

// Finds and runs the event for (self, other): the current event (event_object,
// event_type, event_number) is the owner, type and number while it runs. False when
// there is no such event, or when it would be the 33rd nested call (a fatal error).
bool PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number);

// The room-change gate: while a room change is pending only Create and Destroy
// events run, and only for a persistent instance or in a persistent room.
bool Event_PassesRoomGate(const CInstance* self, int32_t type);

// PerformEvent behind the room-change gate.
void PerformObjectEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t number);
// The same with self's object; a null self runs nothing.
void PerformInstanceEvent(CInstance* self, CInstance* other, int32_t type, int32_t number);
// The event for every active instance of the current room (self and other the
// instance), in list order; nothing while a room change is pending.
void PerformEventAll(int32_t type, int32_t number);

// The look-up of one (type, number) for a walk that runs it for many instances:
// the instances of one object share the parent-chain look-up of the first, made
// again when the instance's object differs or when any object's events or parent
// changed since (RunFlags.EventGeneration), so each instance runs exactly what
// PerformInstanceEvent would run. Type and number must be valid.
class EventLookup {
public:
    EventLookup(int32_t type, int32_t number) : type_(type), number_(number) {}
    // PerformInstanceEvent(self, other, type, number).
    void PerformInstance(CInstance* self, CInstance* other);

private:
    int32_t type_;
    int32_t number_;
    bool cached_ = false;
    int32_t objectIndex_ = 0;
    uint32_t generation_ = 0;
    CEvent* event_ = nullptr;
    int32_t owner_ = 0;
};

// The nesting depth of PerformEvent right now (0 outside any event).
int32_t Event_Depth();
// No event running and the actions' relative flag off, as at start (the end of a
// game: one that ends inside an event leaves neither behind).
void Event_Reset();

// A script colour (BGR, red in the low byte) and alpha 0..1 as an ARGB vertex colour.
uint32_t Colour_ToARGB(uint32_t colour, double alpha);
