#include "runner/instance_list.h"

#include "core/instance_world.h"
#include "core/static_tables.h"
#include "runner/instance.h"

constinit Hash<CInstance> Instance_IdHash;

namespace {

void BuildInstanceIdTable() {
    if (!Instance_IdHash.IsCreated()) Instance_IdHash.Create(INSTANCE_ID_HASH_BUCKETS);
    InstanceWorld_Install();
}

// The instances themselves are deleted by the shut-down (DeleteAllInstances),
// before the objects they name are.
void TeardownInstanceIdTable() {
    Instance_SetWorld(nullptr);
    Instance_IdHash.Destroy(DeleteMode::Keep);
}

}  // namespace

VELMOR_STATIC_TABLE(StaticTableOrder::InstanceIdTable, "instance ids", BuildInstanceIdTable, TeardownInstanceIdTable);

void CInstanceList::InsertByDepth(CInstance* instance) {
    ++count;
    const float depth = instance->depth;
    instance->sortedDepth = depth;
    CInstance* at = first;
    while (at != nullptr && !(at->sortedDepth > depth)) at = at->next;
    instance->next = at;
    if (at == nullptr) {
        instance->previous = last;
        if (last != nullptr) {
            last->next = instance;
        } else {
            first = instance;
        }
        last = instance;
        return;
    }
    instance->previous = at->previous;
    if (at->previous != nullptr) {
        at->previous->next = instance;
    } else {
        first = instance;
    }
    at->previous = instance;
}

void CInstanceList::Remove(CInstance* instance) {
    if (instance->previous != nullptr) {
        instance->previous->next = instance->next;
    } else if (first == instance) {
        first = instance->next;
    }
    if (instance->next != nullptr) {
        instance->next->previous = instance->previous;
    } else if (last == instance) {
        last = instance->previous;
    }
    --count;
}

CInstance* Instance_Find(int32_t id) {
    if (!Instance_IdHash.IsCreated()) return nullptr;
    return Instance_IdHash.Find(id);
}

void Instance_AddToIdHash(CInstance* instance) {
    if (!Instance_IdHash.IsCreated()) Instance_IdHash.Create(INSTANCE_ID_HASH_BUCKETS);
    Instance_IdHash.Insert(instance->id, instance);
}

void Instance_RemoveFromIdHash(int32_t id) {
    if (Instance_IdHash.IsCreated()) Instance_IdHash.Delete(id, DeleteMode::Keep);
}

void DeleteAllInstances() {
    if (!Instance_IdHash.IsCreated()) return;
    HashIterator<CInstance> it;
    // Each deletion changes the table, so the walk restarts from the first entry.
    // An instance entered twice under its id loses every entry before it is
    // deleted, so it is deleted once.
    while (CInstance* instance = Instance_IdHash.First(&it)) {
        const int32_t id = it.Key();
        while (Instance_IdHash.Find(id) == instance) Instance_IdHash.Delete(id, DeleteMode::Keep);
        delete instance;
    }
    Instance_IdHash.Clear(DeleteMode::Delete);
}
