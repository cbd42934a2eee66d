// Objects: the class of a game entity (sprite, flags, depth, parent, mask, physics
// settings) with its twelve tables of events and the instances it has. The object
// table maps an object index to its CObject; the OBJT reader fills it.
//
// Parent chains are checked when the objects are read (a chain that loops is
// refused); every walk up a chain is still bounded by the object count, so a chain
// made to loop later can never hang a look-up.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/containers.h"
#include "runner/events/event.h"
#include "runner/world/instance/instance_list.h"

class CInstance;
struct GameDataChunk;

// Bits of CObject::flags.
constexpr uint8_t OBJECT_FLAG_SOLID = 1u;
constexpr uint8_t OBJECT_FLAG_VISIBLE = 2u;
constexpr uint8_t OBJECT_FLAG_PERSISTENT = 4u;

// Object indices from 0 to this minus one name objects (higher selectors name instances).
constexpr int32_t OBJECT_INDEX_LIMIT = 100000;

// The events of one type, indexed by event number; entries may be null.
struct ObjectEventTable {
    int32_t count = 0;
    CEvent** events = nullptr;  // MemoryManager block of `count` entries
};

struct ObjectPhysicsPoint {
    float x;
    float y;
};

class CObject {
public:
    explicit CObject(int32_t objectIndex) : index(objectIndex) {}
    // Frees the events, the name, the physics points and both instance lists.
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    // Reads the OBJT record at image offset `record` (everything but the name).
    // False, with the reason in `error` (capacity bytes), when a field or event lies
    // outside the image or names no code entry; the object is then left as it was
    // only in its name and index, and the caller deletes it.
    bool LoadFromChunk(const GameImageView& image, uint32_t record, char* error, uint32_t capacity);
    // Walks every event, setting event_type and event_number for error messages;
    // binding never fails.
    bool Compile();

    // The object's own present event, or null. A type above 11 or a negative
    // number is a fatal runtime error.
    CEvent* GetEvent(int32_t type, int32_t number) const;
    // The event of the object or its nearest ancestor (see FindEvent).
    CEvent* GetEventRecursive(int32_t type, int32_t number) const;
    // Whether the object or one of its ancestors has the event.
    bool HasEvent(int32_t type, int32_t number) const;
    // The entry for (type, number), made when missing (the table grows to number + 1
    // entries); null for a type above 11 or a negative number.
    CEvent* EventSlot(int32_t type, int32_t number);

    // Appends the instance to this object's own list and to the list of instances
    // with descendants of this object and of every ancestor; RemoveInstance takes
    // it out of the same lists.
    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);
    // Whether one of the object's ancestors (not the object itself) has the index.
    bool InheritsFrom(int32_t objectIndex) const;
    // Makes `parentIndex` the parent (an index that names no object: none). The
    // instances of this object and its descendants leave the with-descendants lists
    // of the old ancestors and join those of the new ones. The caller refuses cycles.
    void SetParent(int32_t newParent);

    uint8_t flags = OBJECT_FLAG_VISIBLE;
    int32_t sprite = -1;
    int32_t depth = 0;
    int32_t parentIndex = -1;
    int32_t mask = -1;
    char* name = nullptr;  // MemoryManager block
    int32_t index;
    bool usesPhysics = false;
    bool physicsSensor = false;
    int32_t physicsShape = 0;
    int32_t physicsGroup = 0;
    float physicsDensity = 0.0f;
    float physicsRestitution = 0.0f;
    float physicsLinearDamping = 0.0f;
    float physicsAngularDamping = 0.0f;
    float physicsFriction = 0.0f;
    bool physicsAwake = false;
    bool physicsKinematic = false;
    int32_t physicsPointCount = 0;
    ObjectPhysicsPoint* physicsPoints = nullptr;  // MemoryManager block
    CObject* parent = nullptr;                    // bound from parentIndex
    ObjectEventTable eventTables[EVENT_TYPE_COUNT];
    ObjectInstanceList instances;                 // instances whose object is this one
    ObjectInstanceList instancesWithDescendants;  // and those of every descendant
};

constexpr int32_t OBJECT_TABLE_BUCKETS = 512;

// The game's objects: the table and what the loader and the event caches read of it.
struct GameObjectTable {
    Hash<CObject> Table_Hash;
    int32_t Count = 0;
    // Counts every change of what an object's events are: an event table, a parent,
    // the object table itself (unlike RunFlags.EventGeneration, which the event walks
    // also move for the pending room and the trace). It only grows, across games too,
    // so a count a cache kept never matches a later table.
    uint32_t EventChanges = 0;
    // Bit 31 of sprite indices marked in the OBJT records; the debug overlay shows it.
    uint32_t SpriteMarker = 0;
};

// Read by the events, the loader, the debugger and the drawing passes.
extern GameObjectTable Object;

// An empty table and count 0 (deletes the objects of a previous game).
void Object_Init();
// The OBJT reader of the game data loader.
bool Object_Load(const GameDataChunk& chunk);
// Binds every object's events and parents; logs each object. Always true.
bool Object_Prepare();
// Binds every object's parent pointer from its parent index (an index from 0 to
// 99,999 that names an existing object; otherwise no parent).
void Object_BindParents();

// The object of the index, or null.
CObject* Object_Get(int32_t index);
bool Object_Exists(int32_t index);
// The object's name, or "<undefined>".
const char* Object_GetName(int32_t index);
// The name of an existing object, or null (the error report's look-up).
const char* Object_NameOrNull(int32_t index);
// The index of the object with exactly that name, or -1.
int32_t Object_Find(const char* name);
// Replaces the object's name with a copy of `name`.
void Object_SetName(CObject* object, const char* name);
// A new object named "__newobject" and the object count; answers its index.
int32_t Object_AddNew();
// Removes the object from the table and frees it. Its instances keep their object
// index but no longer point at it, and its children lose their parent pointer.
void Object_Delete(int32_t index);
// Empties both instance lists of every object.
void Object_ClearInstanceLists();
// Deletes every object and the table (shut-down).
void Object_Free();
