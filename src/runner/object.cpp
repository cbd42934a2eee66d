/*
 * Keeps the table of objects by index and the lists that tie instances to them. Adding or removing
 * an instance walks the parent pointers, so each ancestor's wider list also covers its
 * descendants' instances. Object_Count serves both as the next new index and as the bound on those
 * walks, so it has to keep pace with the table.
 */
#include "runner/object.h"

#include "core/format.h"
#include "core/memory_manager.h"
#include "core/value_string.h"
#include "runner/instance.h"

constinit Hash<CObject> Object_Table_Hash;
int32_t Object_Count = 0;

// Objects come from the memory manager, so the matching delete below must return them there.
void* CObject::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC(size); }
void CObject::operator delete(void* block) { MEM_FREE(block); }

CObject::~CObject() { MEM_FREE(name); }

void CObject::AddInstance(CInstance* instance) {
    instances.Add(instance);
    // Parent chains are checked when the objects are read; the hop limit only
    // keeps a damaged chain from looping.
    int32_t hops = 0;
    // The walk visits at most Object_Count + 1 objects: with 3 objects, a chain that loops ends
    // after 4 visits.
    for (CObject* o = this; o != nullptr && hops <= Object_Count; o = o->parent, ++hops) {
        o->instancesWithDescendants.Add(instance);
    }
}

// The parent chain must be the same as when the instance was added; otherwise a former ancestor's
// list would keep the pointer.
void CObject::RemoveInstance(CInstance* instance) {
    instances.Remove(instance);
    int32_t hops = 0;
    for (CObject* o = this; o != nullptr && hops <= Object_Count; o = o->parent, ++hops) {
        o->instancesWithDescendants.Remove(instance);
    }
}

bool CObject::InheritsFrom(int32_t objectIndex) const {
    int32_t hops = 0;
    for (const CObject* o = parent; o != nullptr && hops <= Object_Count; o = o->parent, ++hops) {
        if (o->index == objectIndex) return true;
    }
    return false;
}

void Object_Init() {
    if (Object_Table_Hash.IsCreated()) {
        Object_Table_Hash.Clear(DeleteMode::Delete);
    } else {
        Object_Table_Hash.Create(OBJECT_TABLE_BUCKETS);
    }
    Object_Count = 0;
}

CObject* Object_Get(int32_t index) {
    if (!Object_Table_Hash.IsCreated()) return nullptr;
    return Object_Table_Hash.Find(index);
}

bool Object_Exists(int32_t index) { return Object_Get(index) != nullptr; }

const char* Object_GetName(int32_t index) {
    const CObject* object = Object_Get(index);
    return object != nullptr && object->name != nullptr ? object->name : "<undefined>";
}

int32_t Object_AddNew() {
    if (!Object_Table_Hash.IsCreated()) Object_Table_Hash.Create(OBJECT_TABLE_BUCKETS);
    // The count doubles as the next index, so with 5 objects numbered 0 to 4 the new one gets 5
    // and the name "__newobject5".
    const int32_t index = Object_Count;
    auto* object = new CObject(index);
    char name[40];
    Format_Bounded(name, sizeof(name), "__newobject%d", index);
    object->name = String_Dup(name);
    Object_Table_Hash.Insert(index, object);
    ++Object_Count;
    return index;
}

void Object_ClearInstanceLists() {
    if (!Object_Table_Hash.IsCreated()) return;
    HashIterator<CObject> it;
    for (CObject* o = Object_Table_Hash.First(&it); o != nullptr; o = it.Advance()) {
        o->instances.Clear();
        o->instancesWithDescendants.Clear();
    }
}

void Object_Free() {
    Object_Table_Hash.Destroy(DeleteMode::Delete);
    Object_Count = 0;
}
