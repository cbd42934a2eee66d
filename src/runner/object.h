// Objects: the class of a game entity (sprite, flags, depth, parent, mask,
// physics settings) and the instances it has. The table maps an object index to
// its CObject. This holds what instances need of an object; the OBJT reader, the
// events and the event lists join it with their own module.
#pragma once

#include <cstdint>

#include "core/containers.h"

class CInstance;

// Bits of CObject::flags.
constexpr uint8_t OBJECT_FLAG_SOLID = 1u;
constexpr uint8_t OBJECT_FLAG_VISIBLE = 2u;
constexpr uint8_t OBJECT_FLAG_PERSISTENT = 4u;

class CObject {
public:
    explicit CObject(int32_t objectIndex) : index(objectIndex) {}
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    // Appends the instance to this object's own list and to the list of instances
    // with descendants of this object and of every ancestor; RemoveInstance takes
    // it out of the same lists.
    void AddInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance);
    // Whether one of the object's ancestors (not the object itself) has the index.
    bool InheritsFrom(int32_t objectIndex) const;

    uint8_t flags = OBJECT_FLAG_VISIBLE;
    int32_t sprite = -1;
    int32_t depth = 0;
    int32_t parentIndex = -1;
    int32_t mask = -1;
    char* name = nullptr;  // MemoryManager block
    int32_t index;
    bool usesPhysics = false;
    CObject* parent = nullptr;
    SLinkedList<CInstance> instances;                 // instances whose object is this one
    SLinkedList<CInstance> instancesWithDescendants;  // and those of every descendant
};

constexpr int32_t OBJECT_TABLE_BUCKETS = 512;

extern Hash<CObject> Object_Table_Hash;
extern int32_t Object_Count;

// An empty table and count 0 (deletes the objects of a previous game).
void Object_Init();
// The object of the index, or null.
CObject* Object_Get(int32_t index);
bool Object_Exists(int32_t index);
// The object's name, or "<undefined>".
const char* Object_GetName(int32_t index);
// A new object named "__newobject" and the object count; answers its index.
int32_t Object_AddNew();
// Empties both instance lists of every object.
void Object_ClearInstanceLists();
// Deletes every object and the table (shut-down).
void Object_Free();
