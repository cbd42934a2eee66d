// Script objects: the property list with its node pool, the object pool and the
// global object table.
#include "core/value/object_base.h"

#include <cstring>
#include <utility>

#include "core/common.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/static_tables.h"
#include "core/value/ibuffer.h"
#include "core/value/value_array.h"
#include "core/value/variable_cursor.h"

namespace {

// What freed nodes and objects leave for reuse.
struct Pools {
    // Free nodes of every list, linked through poolLink.
    VariableNode* nodes = nullptr;
    // Free plain objects, a stack in a MemoryManager block (an object keeps no link
    // of its own: its header stays small).
    ZQObjectBase** objects = nullptr;
    // Number of pooled objects and also the index the next one is pushed at; objectCapacity is the
    // size of the block in pointers.
    int32_t objectCount = 0;
    int32_t objectCapacity = 0;
};
Pools g_pools;

void PushPooled(ZQObjectBase* object) {
    if (g_pools.objectCount == g_pools.objectCapacity) {
        // The stack grows 16, 32, 64 and so on, so pushes rarely reallocate.
        const int32_t capacity = g_pools.objectCapacity < 16 ? 16 : g_pools.objectCapacity * 2;
        g_pools.objects = static_cast<ZQObjectBase**>(
            MEM_REALLOC(g_pools.objects, static_cast<size_t>(capacity) * sizeof(ZQObjectBase*)));
        g_pools.objectCapacity = capacity;
    }
    g_pools.objects[g_pools.objectCount++] = object;
}

constexpr int32_t kObjectTableInitialCapacity = 128;
constexpr uint32_t kKindSlotReference = 11;  // slot values of this kind hold an object too

// The mask needs a power-of-two bucket count. It also keeps negative hashes in range: with 64
// buckets, hash -1 lands in bucket 63.
inline int32_t Bucket(int32_t hash) { return hash & (VARIABLE_LIST_BUCKETS - 1); }

// Hands out a node in one fixed state whether it comes from the pool or from a new block:
// unlinked, key undefined, value real 0. The fields are overwritten without being released, which
// works because DropNode has already released a pooled node's contents.
VariableNode* TakeNode() {
    VariableNode* node = g_pools.nodes;
    if (node != nullptr) {
        g_pools.nodes = node->poolLink;
    } else {
        node = static_cast<VariableNode*>(MEM_ALLOC(sizeof(VariableNode)));
    }
    node->next = nullptr;
    node->poolLink = nullptr;
    node->key = ScriptValue::Undefined();
    node->value = ScriptValue::Real(0.0);
    node->hash = 0;
    return node;
}

// Releases the node's key and value and pushes it on the pool.
void DropNode(VariableNode* node) {
    // Releasing happens here and not on reuse, so strings and arrays held by a removed property
    // are let go at once and the pool holds bare nodes.
    ScriptValue_Free(&node->key);
    ScriptValue_Free(&node->value);
    node->next = nullptr;
    node->poolLink = g_pools.nodes;
    g_pools.nodes = node;
}

// The cursors of every live walk (variable_cursor.h), newest first.
VariableListCursor* g_liveCursors = nullptr;

// Moves the cursors of `list` standing on `node` to the node after it, before the
// node is unlinked.
void MoveCursorsOff(CVariableList* list, VariableNode* node) {
    for (VariableListCursor* c = g_liveCursors; c != nullptr; c = c->next) {
        // Stepping reads node->next, so this has to run while the node is still linked into its
        // chain.
        if (c->list == list && c->it.node == node) list->IteratorNext(&c->it);
    }
}

// Ends the walks over an emptied list (`gone`: the list itself is being deleted).
void EndCursors(CVariableList* list, bool gone) {
    for (VariableListCursor* c = g_liveCursors; c != nullptr; c = c->next) {
        if (c->list != list) continue;
        // Null node with bucket at the end is the state IteratorNext leaves after the last node,
        // so the walk's next take simply finds nothing. The cursor stays in the live chain until
        // it is detached.
        c->it.node = nullptr;
        c->it.bucket = VARIABLE_LIST_BUCKETS;
        if (gone) c->list = nullptr;
    }
}

// The cast keeps the CRC's 32 bits, so about half of all names hash to a negative number; code
// that uses the hash as an index has to mask it.
inline int32_t NameHash(const char* name) { return static_cast<int32_t>(CRC32_String(name)); }

void BuildObjectTable() {
    // ObjectTable_Add also calls this when the table is needed before it was set up, so a second
    // call must leave the existing table alone.
    if (Object_Table.entries != nullptr) return;
    // Entries start cleared because null marks a free slot. The free index list needs no clearing:
    // only positions below freeCount are read.
    Object_Table.entries = static_cast<ZQObjectBase**>(
        MEM_ALLOC_CLEAR(static_cast<size_t>(kObjectTableInitialCapacity) * sizeof(ZQObjectBase*)));
    Object_Table.freeIndexes =
        static_cast<int32_t*>(MEM_ALLOC(static_cast<size_t>(kObjectTableInitialCapacity) * sizeof(int32_t)));
    Object_Table.capacity = kObjectTableInitialCapacity;
    Object_Table.count = 0;
    Object_Table.used = 0;
    Object_Table.freeCount = 0;
}

void TeardownObjectTable() {
    MEM_FREE(Object_Table.entries);
    MEM_FREE(Object_Table.freeIndexes);
    Object_Table = ObjectTable{};
}

VELMOR_STATIC_TABLE(StaticTableOrder::GlobalObjectTable, "global object table", BuildObjectTable, TeardownObjectTable);

// True when a property value counts as "not 0".
bool IsNonZero(const ScriptValue& v) {
    switch (v.Kind()) {
        case KIND_REAL:
        case KIND_BOOL:
            return v.real != 0.0;
        case KIND_INT32:
            return v.v32 != 0;
        case KIND_INT64:
            return v.v64 != 0;
        default:
            // Null, undefined, strings and objects all count as non-zero here. NaN does as well,
            // since it compares unequal to 0.
            return true;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// CVariableList

void* CVariableList::operator new(size_t size) { return MEM_ALLOC(size); }
void CVariableList::operator delete(void* block) { MEM_FREE(block); }

CVariableList::~CVariableList() {
    // Cursors have to lose their list pointer before Clear runs; otherwise a walk that outlives
    // the list would keep pointing at freed memory.
    if (g_liveCursors != nullptr) EndCursors(this, true);
    Clear();
}

// An id is its own hash, so the bucket follows directly from it. The kind test passes over name
// keys whose hash falls in the same bucket.
VariableNode* CVariableList::FindById(int32_t id) const {
    for (VariableNode* n = buckets[Bucket(id)]; n != nullptr; n = n->next) {
        if (n->key.Kind() == KIND_INT32 && n->key.v32 == id) return n;
    }
    return nullptr;
}

VariableNode* CVariableList::FindByName(const char* name) const {
    if (name == nullptr) return nullptr;
    return FindByHashedName(name, NameHash(name));
}

int32_t CVariableList::HashName(const char* name) { return NameHash(name); }

VariableNode* CVariableList::FindByHashedName(const char* name, int32_t hash) const {
    if (name == nullptr) return nullptr;
    for (VariableNode* n = buckets[Bucket(hash)]; n != nullptr; n = n->next) {
        // Comparing hashes first spares most string comparisons. An equal hash is no proof, since
        // an id key may carry the same number, so the key's text is checked too.
        if (n->hash != hash) continue;
        const char* text = ScriptValue_GetString(&n->key);
        if (text != nullptr && std::strcmp(text, name) == 0) return n;
    }
    return nullptr;
}

VariableNode* CVariableList::FindByValue(const ScriptValue* key) const {
    // The hash has to come from the same function that AllocNodeByValue and InitNode store, or the
    // search would look in the wrong bucket.
    const int32_t hash = ScriptValue_Hash(key);
    for (VariableNode* n = buckets[Bucket(hash)]; n != nullptr; n = n->next) {
        if (n->hash == hash && ScriptValue_Equal(&n->key, key)) return n;
    }
    return nullptr;
}

bool CVariableList::GetValue(int32_t id, int32_t arrayIndex, ScriptValue* out) const {
    // Both error flags are cleared first, so what they show afterwards belongs to this read and
    // not to an earlier one.
    Array_AccessError.indexOutOfRange = 0;
    Array_AccessError.instanceNotFound = 0;
    if (const VariableNode* node = FindById(id)) return ScriptValue_ArrayGet(out, &node->value, arrayIndex);
    // A missing variable has two outcomes: with UnsetIsError the marker and false, otherwise a
    // plain 0 and true, as if the variable had been set to 0.
    if (ValueSettings.UnsetIsError) {
        ScriptValue_SetReal(out, VARIABLE_UNSET_MARKER);
        return false;
    }
    ScriptValue_SetReal(out, 0.0);
    return true;
}

void CVariableList::SetValue(int32_t id, int32_t arrayIndex, const ScriptValue* value) {
    Array_AccessError.indexOutOfRange = 0;
    VariableNode* node = FindById(id);
    if (node == nullptr) {
        // The new node starts as real 0, and the write below goes through ScriptValue_ArraySet
        // just as it does for an existing variable.
        node = AllocNodeById(id);
        InsertNode(node);
    }
    ScriptValue_ArraySet(&node->value, value, arrayIndex);
}

void CVariableList::InsertNode(VariableNode* node) {
    // The node's hash must be final before this call, as it selects the bucket. There is no check
    // for an equal key: a second node would hide the older one, so SetValue and FindOrAddProperty
    // search first.
    VariableNode*& head = buckets[Bucket(node->hash)];
    node->next = head;
    head = node;
    ++count;
}

void CVariableList::RemoveNode(VariableNode* node) {
    if (node == nullptr) return;
    // Cursors standing on the node move to its successor first, so a script may delete properties
    // while walking them.
    if (g_liveCursors != nullptr) MoveCursorsOff(this, node);
    // Walking the links instead of the nodes lets the head of a bucket and a node in mid-chain be
    // unlinked by the same assignment.
    for (VariableNode** link = &buckets[Bucket(node->hash)]; *link != nullptr; link = &(*link)->next) {
        if (*link == node) {
            *link = node->next;
            // DropNode clears node->next, so it has to come after the unlinking that reads it.
            DropNode(node);
            --count;
            return;
        }
    }
}

VariableNode* CVariableList::AllocNodeById(int32_t id) {
    VariableNode* node = TakeNode();
    // Key and hash are both the id, which is what FindById expects. The node belongs to no list
    // until InsertNode takes it.
    node->key = ScriptValue::Int32(id);
    node->hash = id;
    return node;
}

VariableNode* CVariableList::AllocNodeByName(const char* name) { return AllocNodeByHashedName(name, NameHash(name)); }

namespace {

// The key texts of the object model's internal names ("[[Prototype]]", "[[Class]]"
// ...) and of a few names every function or arguments object has: a handful of
// fixed names that thousands of objects carry. Each is one shared record, made on
// first use and never released (its count starts high, so it never reaches 0),
// so a node under such a name allocates and frees no key text. The records live
// outside the memory manager: they are not data of any one game or object.
struct InternedKey {
    // Kept beside the record so that most probes are rejected without touching the text.
    int32_t hash;
    SharedString* record;
};
constexpr int32_t kInternedKeys = 128;  // a power of two; the table is kept at most half full
struct InternedKeys {
    InternedKey keys[kInternedKeys] = {};
    int32_t count = 0;
};
InternedKeys g_interned;
constexpr int32_t kInternedCount = 1 << 30;

bool IsInternedName(const char* name) {
    // The length limit keeps long bracketed names out of a table whose records are never released.
    if (name[0] == '[' && name[1] == '[') return std::strlen(name) < 48;
    return std::strcmp(name, "length") == 0 || std::strcmp(name, "callee") == 0 ||
           std::strcmp(name, "constructor") == 0 || std::strcmp(name, "prototype") == 0;
}

// The shared record of an interned name, or null for any other name (or a full table).
SharedString* InternedRecord(const char* name, int32_t hash) {
    if (!IsInternedName(name)) return nullptr;
    // Linear probing from the hash's low bits, wrapping at the end: a hash ending in 127 tries
    // entry 127, then 0, then 1.
    for (int32_t i = hash & (kInternedKeys - 1);; i = (i + 1) & (kInternedKeys - 1)) {
        InternedKey& entry = g_interned.keys[i];
        if (entry.record == nullptr) {
            // At most 64 of the 128 entries are filled, so a probe always reaches an empty one and
            // the loop ends. Names already interned are still found when the limit is reached; a
            // new one gets null and falls back to an ordinary string key.
            if (g_interned.count >= kInternedKeys / 2) return nullptr;
            const size_t length = std::strlen(name);
            char* text = new char[length + 1];
            std::memcpy(text, name, length + 1);
            entry.record = new SharedString{text, kInternedCount, static_cast<int32_t>(length)};
            entry.hash = hash;
            ++g_interned.count;
            return entry.record;
        }
        if (entry.hash == hash && std::strcmp(entry.record->text, name) == 0) return entry.record;
    }
}

}  // namespace

VariableNode* CVariableList::AllocNodeByHashedName(const char* name, int32_t hash) {
    VariableNode* node = TakeNode();
    if (SharedString* record = InternedRecord(name, hash)) {
        // The node counts as one more holder, so releasing its key in DropNode takes back just
        // this reference.
        ++record->refCount;
        // Clearing the whole 64-bit payload first leaves no stale upper half where pointers are 32
        // bits wide.
        node->key.v64 = 0;
        node->key.str = record;
        node->key.kind = KIND_STRING;
        node->key.flags = 0;
        node->hash = hash;
        return node;
    }
    ScriptValue_NewString(&node->key, name);
    // Set after the string is made, so a name key has the same flags whether its text is interned
    // or its own.
    node->key.flags = 0;
    node->hash = hash;
    return node;
}

VariableNode* CVariableList::AllocNodeByValue(const ScriptValue* key) {
    VariableNode* node = TakeNode();
    ScriptValue_CopyNew(&node->key, key);
    node->hash = ScriptValue_Hash(key);
    return node;
}

void CVariableList::InitNode(VariableNode* node, const ScriptValue* key, const ScriptValue* value) {
    ScriptValue_Copy(&node->key, key);
    ScriptValue_Copy(&node->value, value);
    // Key and hash change together, so this has to happen before InsertNode. Rekeying a linked
    // node would leave it in its old bucket, where lookups under the new key would miss it.
    node->hash = ScriptValue_Hash(key);
}

void CVariableList::Clear() {
    // The list itself lives on, so cursors keep their pointer to it and are merely put at the end.
    if (g_liveCursors != nullptr) EndCursors(this, false);
    // The walk stops once every counted node is dropped: an object with a few
    // properties leaves most of its 64 buckets unvisited.
    int32_t remaining = count;
    for (int32_t i = 0; i < VARIABLE_LIST_BUCKETS && remaining > 0; ++i) {
        VariableNode* node = buckets[i];
        buckets[i] = nullptr;
        while (node != nullptr) {
            // The successor is saved first because DropNode clears the node's next pointer.
            VariableNode* next = node->next;
            DropNode(node);
            --remaining;
            node = next;
        }
    }
    count = 0;
}

void CVariableList::CopyFrom(const CVariableList& other) {
    // Without this test, copying a list onto itself would clear the source before reading it.
    if (&other == this) return;
    Clear();
    for (VariableNode* const head : other.buckets) {
        for (const VariableNode* n = head; n != nullptr; n = n->next) {
            VariableNode* copy = TakeNode();
            ScriptValue_CopyNew(&copy->key, &n->key);
            ScriptValue_CopyNew(&copy->value, &n->value);
            // The stored hash is reused, so nodes land in the same bucket numbers as in the
            // source. Inserting at the head reverses the order within a bucket: a chain A, B
            // becomes B, A in the copy.
            copy->hash = n->hash;
            InsertNode(copy);
        }
    }
}

// ---------------------------------------------------------------------------
// Live cursors

void VariableListCursor_Attach(VariableListCursor* cursor, CVariableList* list) {
    cursor->list = list;
    cursor->previous = nullptr;
    cursor->next = nullptr;
    // A cursor without a list is left at the end and out of the live chain; Take then answers null
    // and Detach has nothing to unlink.
    if (list == nullptr) {
        cursor->it.node = nullptr;
        cursor->it.bucket = VARIABLE_LIST_BUCKETS;
        return;
    }
    list->First(&cursor->it);
    // The newest cursor becomes the head, so nested walks, even over the same list, each have
    // their own entry and are all adjusted when a node goes away.
    cursor->next = g_liveCursors;
    if (g_liveCursors != nullptr) g_liveCursors->previous = cursor;
    g_liveCursors = cursor;
}

VariableNode* VariableListCursor_Take(VariableListCursor* cursor) {
    VariableNode* node = cursor->it.node;
    // The cursor moves on before the node is handed out, so the caller may remove that node and
    // the walk still continues from its successor.
    if (node != nullptr && cursor->list != nullptr) cursor->list->IteratorNext(&cursor->it);
    return node;
}

void VariableListCursor_Detach(VariableListCursor* cursor) {
    // A cursor with no predecessor that is not the head either was never linked or is already
    // detached, so a repeated call changes nothing.
    if (cursor->previous == nullptr && g_liveCursors != cursor) return;  // not live
    if (cursor->previous != nullptr)
        cursor->previous->next = cursor->next;
    else
        g_liveCursors = cursor->next;
    if (cursor->next != nullptr) cursor->next->previous = cursor->previous;
    cursor->previous = nullptr;
    cursor->next = nullptr;
}

VariableNode* CVariableList::First(Iterator* it) const {
    it->bucket = 0;
    // Starts at the first bucket's head; the loop below passes over empty buckets and leaves the
    // node null when the list has none.
    it->node = buckets[0];
    while (it->node == nullptr && ++it->bucket < VARIABLE_LIST_BUCKETS) it->node = buckets[it->bucket];
    return it->node;
}

VariableNode* CVariableList::IteratorNext(Iterator* it) const {
    // Follows the chain first and goes on to later buckets only when the chain ends. Past the last
    // bucket the node stays null, so further calls keep answering null.
    if (it->node != nullptr) it->node = it->node->next;
    while (it->node == nullptr && ++it->bucket < VARIABLE_LIST_BUCKETS) it->node = buckets[it->bucket];
    if (it->bucket >= VARIABLE_LIST_BUCKETS) it->node = nullptr;
    return it->node;
}

bool CVariableList::Save(IBuffer* buffer) const {
    // The count goes first, followed by one name and one value per node; Load reads in exactly
    // this order.
    if (buffer->WriteReal(BUFFER_S32, count) != BUFFER_OK) return false;
    if (count == 0) return true;  // most instances have no named variables: no bucket walk
    Iterator it;
    for (const VariableNode* n = First(&it); n != nullptr; n = IteratorNext(&it)) {
        // An id key is written as the id's instance-variable name, a name key as itself.
        const char* name = n->key.Kind() == KIND_INT32 ? Variable_GetScopedName(nullptr, SELECTOR_SELF, n->key.v32)
                                                       : ScriptValue_GetString(&n->key);
        // A key without a name still writes a placeholder, so the number of pairs matches the
        // count and later entries stay readable.
        if (buffer->WriteString(name != nullptr ? name : "<unknown variable>") != BUFFER_OK) return false;
        if (!ScriptValue_WriteToBuffer(&n->value, buffer)) return false;
    }
    return true;
}

bool CVariableList::Load(IBuffer* buffer) {
    // Old variables go first, and the failure exits inside the loop clear again, so a failed load
    // leaves an empty list and not a partial one.
    Clear();
    double stored = 0.0;
    if (buffer->ReadReal(BUFFER_S32, &stored) != BUFFER_OK || stored < 0.0) return false;
    const auto n = static_cast<int32_t>(stored);
    for (int32_t i = 0; i < n; ++i) {
        char* name = buffer->ReadString();
        if (name == nullptr) {
            Clear();
            return false;
        }
        // Names are looked up anew because the file stores text, not ids. Each restored variable
        // gets an id key, including those saved under a name key.
        const int32_t id = Variable_FindInstanceId(name);
        ScriptValue value = ScriptValue::Real(0.0);
        // The value is read even when the name is unknown, since the buffer has to move past it to
        // reach the next pair.
        const bool read = ScriptValue_ReadFromBuffer(&value, buffer);
        if (read && id < 0) LogConsole->Output("WARNING: Load game failed to find variable \"%s\"\n", name);
        MEM_FREE(name);
        if (!read) {
            Clear();
            return false;
        }
        if (id < 0) {
            // No node takes over the value of an unknown variable, so it is released here and
            // loading goes on with the next one.
            ScriptValue_Free(&value);
            continue;
        }
        VariableNode* node = AllocNodeById(id);
        ScriptValue_Replace(&node->value, value, &value);
        InsertNode(node);
    }
    return true;
}

void CVariableList::FreePool() {
    // Only the blocks remain to be freed, since DropNode released their contents. Nodes still
    // linked into a list are not on this chain and stay as they are.
    while (g_pools.nodes != nullptr) {
        VariableNode* next = g_pools.nodes->poolLink;
        MEM_FREE(g_pools.nodes);
        g_pools.nodes = next;
    }
}

// ---------------------------------------------------------------------------
// PropertyList

CVariableList* PropertyList::Make() {
    // Overwrites the pointer without freeing an earlier list, so it may be called only while there
    // is none.
    list_ = new CVariableList();
    return list_;
}

const CVariableList* PropertyList::Empty() {
    // One constant list, built on the first call and shared by all callers, so reading an object
    // without properties needs no allocation.
    static const CVariableList empty;
    return &empty;
}

void PropertyList::CopyFrom(const PropertyList& other) {
    if (&other == this) return;
    // An unmade source means no properties; clearing gives the same result without making a list
    // just to leave it empty.
    if (other.list_ == nullptr) {
        Clear();
        return;
    }
    Get()->CopyFrom(*other.list_);
}

void PropertyList::Swap(CVariableList& other) {
    // With both sides empty there is nothing to exchange, and returning here avoids making a list.
    if (list_ == nullptr && other.count == 0) return;
    CVariableList* list = Get();
    // Only the bucket heads change hands; the nodes stay where they are, so the cost does not
    // depend on how many properties there are. Both lists use the same bucket rule, so every node
    // remains findable.
    for (int32_t i = 0; i < VARIABLE_LIST_BUCKETS; ++i) std::swap(list->buckets[i], other.buckets[i]);
    std::swap(list->count, other.count);
}

// ---------------------------------------------------------------------------
// ZQObjectBase

void* ZQObjectBase::operator new(size_t size) { return MEM_ALLOC(size); }
void ZQObjectBase::operator delete(void* block) { MEM_FREE(block); }

ZQObjectBase::ZQObjectBase(int32_t n, uint32_t kind)
    : ZQObjectBase(n > 0 ? static_cast<ScriptValue*>(MEM_ALLOC(static_cast<size_t>(n) * sizeof(ScriptValue))) : nullptr,
                   n, kind) {}

ZQObjectBase::ZQObjectBase(ScriptValue* storage, int32_t n, uint32_t kind) {
    if (n > 0 && storage != nullptr) {
        // Zeroing gives each slot an empty payload and clear flags before its kind is set. The
        // object takes over `storage` and its destructor frees it with MEM_FREE, so the block has
        // to come from the memory manager.
        std::memset(static_cast<void*>(storage), 0, static_cast<size_t>(n) * sizeof(ScriptValue));
        for (int32_t i = 0; i < n; ++i) storage[i].kind = kind;
        slots = storage;
        slotCount = n;
        slotCapacity = n;
    }
}

ZQObjectBase::~ZQObjectBase() {
    // An object deleted while still in the global table leaves no dangling entry.
    if (tableIndex >= 0) ObjectTable_Remove(this);
    // The values go before the block that holds them, so strings and arrays in slots are released
    // too.
    for (int32_t i = 0; i < slotCount; ++i) ScriptValue_Free(&slots[i]);
    MEM_FREE(slots);
}

ZQObjectBase* ZQObjectBase::Alloc(int32_t n, uint32_t kind) {
    // The most recently freed object is reused first. It keeps its slot block, so a request that
    // fits the old capacity allocates nothing.
    ZQObjectBase* object = g_pools.objectCount > 0 ? g_pools.objects[--g_pools.objectCount] : nullptr;
    if (object != nullptr) {
        if (n < 0) n = 0;
        // The block only grows: an object pooled with 8 slots and asked for 3 keeps room for 8.
        if (object->slotCapacity < n) {
            object->slots =
                static_cast<ScriptValue*>(MEM_REALLOC(object->slots, static_cast<size_t>(n) * sizeof(ScriptValue)));
            object->slotCapacity = n;
        }
        // Slots were released when the object was pooled: {payload 0, flags 0}.
        object->slotCount = n;
        for (int32_t i = 0; i < n; ++i) {
            object->slots[i].v64 = 0;
            object->slots[i].flags = 0;
            if (kind != KIND_UNDEFINED) object->slots[i].kind = kind;
        }
    } else {
        object = new ZQObjectBase(n, kind);
    }
    // Pooled and new objects alike get a table index here, as Free took the old one away.
    ObjectTable_Add(object);
    return object;
}

void ZQObjectBase::Free(ZQObjectBase* object) {
    if (object == nullptr) return;
    // Runs for both paths below. It sets tableIndex to -1, so the destructor of a deleted object
    // does not touch the table again.
    ObjectTable_Remove(object);
    // Alloc hands pooled objects out as plain ones, so any other type is deleted instead of being
    // pooled.
    if (object->type != OBJECT_TYPE_PLAIN) {
        delete object;
        return;
    }
    // Covers the whole capacity, not just the slots in use, because Alloc later overwrites
    // payloads without releasing them.
    for (int32_t i = 0; i < object->slotCapacity; ++i) ScriptValue_Free(&object->slots[i]);
    object->properties.Clear();
    object->outerScope = nullptr;
    // A stamp left from an earlier marking could make the reused object look visited already; 0
    // lies below any later generation.
    object->collectionStamp = 0;
    PushPooled(object);
}

bool ZQObjectBase::IsExtensible() const {
    // Hashed once for the whole run, since setters ask this question on every write.
    static const int32_t kHash = NameHash("[[Extensible]]");
    const VariableNode* node = properties.FindByHashedName("[[Extensible]]", kHash);
    // A missing entry means extensible, so ordinary objects need not store the property at all.
    return node == nullptr || IsNonZero(node->value);
}

ScriptValue* ZQObjectBase::FindOrAddProperty(const char* name) {
    // Names with a slot index inside this object's range resolve to the slot and do not enter the
    // property list. The global object uses the global name table, other objects the instance one;
    // the remaining names go to the list.
    if (slotCount > 0) {
        const int32_t slot =
            this == Variable.GlobalObject ? Variable_FindGlobalName(name) : Variable_FindInstanceName(name);
        if (slot >= 0 && slot < slotCount) return &slots[slot];
    }
    // One hash serves both the search and the new node, so the name is hashed only once for the
    // list.
    const int32_t hash = NameHash(name);
    VariableNode* node = properties.FindByHashedName(name, hash);
    if (node == nullptr) {
        node = CVariableList::AllocNodeByHashedName(name, hash);
        properties->InsertNode(node);
    }
    return &node->value;
}

// Finds or creates the property and releases its old value. The caller must then write payload,
// kind and flags, since the released value is no longer meaningful. A null name or a
// non-extensible object gives null, and the setters then do nothing, even for a property that
// already exists.
ScriptValue* ZQObjectBase::PropertyForWrite(const char* name) {
    if (name == nullptr || !IsExtensible()) return nullptr;
    ScriptValue* target = FindOrAddProperty(name);
    ScriptValue_Free(target);
    return target;
}

void ZQObjectBase::SetObject(const char* name, ZQObjectBase* object, uint32_t attributes) {
    if (ScriptValue* v = PropertyForWrite(name)) {
        // Stores the bare pointer without counting a reference; the object stays reachable because
        // the marking walk follows properties.
        v->obj = object;
        v->kind = KIND_OBJECT;
        v->flags = attributes;
    }
}

void ZQObjectBase::SetBool(const char* name, bool value, uint32_t attributes) {
    // Stored as real 1 or 0, so the property reads back with kind KIND_REAL, not KIND_BOOL.
    SetReal(name, value ? 1.0 : 0.0, attributes);
}

void ZQObjectBase::SetInt(const char* name, int32_t value, uint32_t attributes) {
    // Every int32 is exact in a double, so nothing is lost by storing it as a real.
    SetReal(name, static_cast<double>(value), attributes);
}

void ZQObjectBase::SetReal(const char* name, double value, uint32_t attributes) {
    if (ScriptValue* v = PropertyForWrite(name)) {
        v->real = value;
        v->kind = KIND_REAL;
        v->flags = attributes;
    }
}

void ZQObjectBase::SetString(const char* name, const char* text, uint32_t attributes) {
    if (ScriptValue* v = PropertyForWrite(name)) {
        ScriptValue_NewString(v, text);
        // Written after the string is made, so the attributes are what remains in the flags.
        v->flags = attributes;
    }
}

void ZQObjectBase::SetPointer(const char* name, void* pointer, uint32_t attributes) {
    if (ScriptValue* v = PropertyForWrite(name)) {
        v->ptr = pointer;
        // The marking walk follows only objects and arrays, so a pointer stored this way keeps no
        // script object alive.
        v->kind = KIND_PTR;
        v->flags = attributes;
    }
}

void ZQObjectBase::SetNull(const char* name, uint32_t attributes) {
    if (ScriptValue* v = PropertyForWrite(name)) {
        v->v64 = 0;
        v->kind = KIND_NULL;
        v->flags = attributes;
    }
}

void ZQObjectBase::SetValue(const char* name, const ScriptValue* value, uint32_t attributes) {
    // Repeats the checks of PropertyForWrite instead of calling it, because that call would
    // release the target before `value` is read.
    if (name == nullptr || !IsExtensible()) return;
    // Copy first: the source may be the property being replaced.
    ScriptValue copy;
    ScriptValue_CopyNew(&copy, value);
    ScriptValue* target = FindOrAddProperty(name);
    ScriptValue_Replace(target, copy, &copy);
    target->flags = attributes;
}

// ---------------------------------------------------------------------------
// Marking

bool MarkedArrays::Add(SharedArray* array) {
    // Checked before the search, so the probe below always has an empty entry to stop at. With 64
    // entries the set doubles once it holds 32 arrays.
    if (count * 2 >= capacity) {
        // Kept at most half full; the first array makes a block of 64 entries.
        const uint32_t grown = capacity == 0 ? 64u : capacity * 2u;
        auto* bigger = static_cast<SharedArray**>(MEM_ALLOC_CLEAR(static_cast<size_t>(grown) * sizeof(SharedArray*)));
        // Positions depend on the mask, so every array has to be placed again in the larger block.
        // The entries are distinct already, so looking for an empty place is enough.
        for (uint32_t i = 0; i < capacity; ++i) {
            SharedArray* kept = entries[i];
            if (kept == nullptr) continue;
            uint32_t at = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(kept) >> 4) * 0x9E3779B97F4A7C15ull >> 32);
            while (bigger[at & (grown - 1)] != nullptr) ++at;
            bigger[at & (grown - 1)] = kept;
        }
        if (entries != nullptr) MEM_FREE(entries);
        entries = bigger;
        capacity = grown;
    }
    const uint32_t mask = capacity - 1;
    // The shift drops low address bits that alignment keeps mostly alike; the multiplication
    // spreads the rest, and the upper half of the product picks the start.
    uint32_t at = static_cast<uint32_t>((reinterpret_cast<uintptr_t>(array) >> 4) * 0x9E3779B97F4A7C15ull >> 32);
    while (entries[at & mask] != nullptr) {
        // False tells the walk that this array was already taken, which keeps shared and
        // self-containing arrays from being visited again.
        if (entries[at & mask] == array) return false;
        ++at;
    }
    entries[at & mask] = array;
    ++count;
    return true;
}

void MarkedArrays::Release() {
    if (entries != nullptr) MEM_FREE(entries);
    // Back to the state of a new set, so the next Add starts again with a block of 64.
    entries = nullptr;
    capacity = 0;
    count = 0;
}

namespace {

// One marking walk: a work list of objects and arrays still to visit (an array's
// address carries a set low bit), grown in MemoryManager blocks past its first 64.
class MarkWalk {
public:
    // With a set from the caller, several walks share what they have seen and an array reached by
    // two of them is visited once. Without one, the walk remembers arrays just for itself.
    MarkWalk(uint8_t* marks, int32_t length, uint32_t generation, MarkedArrays* arrays)
        : marks_(marks), length_(length), generation_(generation), arrays_(arrays != nullptr ? arrays : &own_) {}
    ~MarkWalk() {
        if (work_ != inline_) MEM_FREE(work_);
    }
    MarkWalk(const MarkWalk&) = delete;
    MarkWalk& operator=(const MarkWalk&) = delete;

    void Object(ZQObjectBase* o) {
        // A stamp below the current generation means not yet visited. The stamp is set on the
        // visit, not here, so an object can be on the work list more than once.
        if (o != nullptr && o->collectionStamp < generation_) Push(reinterpret_cast<uintptr_t>(o));
    }
    void Array(SharedArray* a) {
        // Arrays carry no stamp, so the set decides, and it records them when they are pushed.
        // Testing rowCount first keeps empty arrays out of it. The low bit is free for the tag
        // because these structures are aligned to more than one byte.
        if (a != nullptr && a->rowCount > 0 && arrays_->Add(a)) Push(reinterpret_cast<uintptr_t>(a) | 1u);
    }
    // An object or an array held by a property, an array element or a container.
    void Value(const ScriptValue& v) {
        const uint32_t kind = v.kind & KIND_MASK;
        if (kind == KIND_OBJECT) {
            Object(v.obj);
        } else if (kind == KIND_ARRAY) {
            Array(v.arr);
        }
    }

    void Run() {
        // An explicit work list replaces recursion, so a long chain of objects cannot exhaust the
        // call stack.
        while (count_ > 0) {
            const uintptr_t item = work_[--count_];
            if ((item & 1u) != 0) {
                const auto* array = reinterpret_cast<const SharedArray*>(item & ~uintptr_t{1});
                for (int32_t r = 0; r < array->rowCount; ++r) {
                    const SharedArrayRow& row = array->rows[r];
                    for (int32_t c = 0; c < row.length; ++c) Value(row.items[c]);
                }
                continue;
            }
            auto* o = reinterpret_cast<ZQObjectBase*>(item);
            if (o->collectionStamp >= generation_) continue;  // reached twice before its visit
            // Stamped before its references are followed, so a cycle ends: an object pointing back
            // to itself is no longer pushed.
            o->collectionStamp = generation_;
            // Objects outside the table, or beyond the caller's marks array, get no mark, but what
            // they refer to is still walked.
            if (o->tableIndex >= 0 && o->tableIndex < length_) marks_[o->tableIndex] = 1;
            Object(o->outerScope);  // a call's locals reach the scope they were linked to
            for (int32_t i = 0; i < o->slotCount; ++i) {
                const ScriptValue& v = o->slots[i];
                const uint32_t kind = v.kind & KIND_MASK;
                if (kind == KIND_OBJECT || kind == kKindSlotReference) {
                    Object(v.obj);
                } else if (kind == KIND_ARRAY) {
                    Array(v.arr);
                }
            }
            // IfMade lets an object without a property list be passed over without making one.
            if (const CVariableList* properties = o->properties.IfMade()) {
                for (VariableNode* const head : properties->buckets) {
                    for (const VariableNode* n = head; n != nullptr; n = n->next) Value(n->value);
                }
            }
        }
    }

private:
    void Push(uintptr_t item) {
        if (count_ == capacity_) {
            const int32_t grown = capacity_ * 2;
            // The first 64 items live inside the walk itself and cannot be resized in place, so
            // growth copies to a new block and frees the old one only if it came from the memory
            // manager.
            auto* bigger = static_cast<uintptr_t*>(MEM_ALLOC(static_cast<size_t>(grown) * sizeof(uintptr_t)));
            std::memcpy(bigger, work_, static_cast<size_t>(count_) * sizeof(uintptr_t));
            if (work_ != inline_) MEM_FREE(work_);
            work_ = bigger;
            capacity_ = grown;
        }
        work_[count_++] = item;
    }

    uint8_t* marks_;
    int32_t length_;
    uint32_t generation_;
    MarkedArrays own_;  // used when the caller hands no set
    MarkedArrays* arrays_;
    uintptr_t inline_[64];
    uintptr_t* work_ = inline_;
    int32_t capacity_ = 64;
    int32_t count_ = 0;
};

}  // namespace

void ZQObjectBase::Mark(uint8_t* marks, int32_t length, uint32_t generation, MarkedArrays* arrays) {
    // Calls with the same generation add up: whatever an earlier root reached is skipped. A new
    // collection needs a higher generation than the last, or objects stamped back then would count
    // as visited and stay unmarked.
    MarkWalk walk(marks, length, generation, arrays);
    walk.Object(this);
    walk.Run();
}

void ZQObjectBase::MarkValues(const ScriptValue* values, int64_t count, uint8_t* marks, int32_t length,
                              uint32_t generation, MarkedArrays* arrays) {
    MarkWalk walk(marks, length, generation, arrays);
    // All roots go on the work list before the single run, so whatever they share is walked once.
    for (int64_t i = 0; i < count; ++i) walk.Value(values[i]);
    walk.Run();
}

// ---------------------------------------------------------------------------
// Global object table and pool

ObjectTable Object_Table;

int32_t ObjectTable_Add(ZQObjectBase* object) {
    ObjectTable& t = Object_Table;
    if (t.entries == nullptr) BuildObjectTable();
    if (t.count >= t.capacity) {
        // Growth by half: 128, 192, 288 and so on. The free index list grows along, so there is
        // room even if every object is removed.
        const int32_t capacity = t.capacity * 3 / 2;
        t.entries =
            static_cast<ZQObjectBase**>(MEM_REALLOC(t.entries, static_cast<size_t>(capacity) * sizeof(ZQObjectBase*)));
        // Reallocation leaves the new tail undefined, and null has to mean a free entry.
        std::memset(static_cast<void*>(t.entries + t.capacity), 0,
                    static_cast<size_t>(capacity - t.capacity) * sizeof(ZQObjectBase*));
        t.freeIndexes =
            static_cast<int32_t*>(MEM_REALLOC(t.freeIndexes, static_cast<size_t>(capacity) * sizeof(int32_t)));
        t.capacity = capacity;
    }
    // A full table has no free index below `used`, so one of the two is always there.
    const int32_t index = t.freeCount > 0 ? t.freeIndexes[--t.freeCount] : t.used++;
    t.entries[index] = object;
    ++t.count;
    object->tableIndex = index;
    return index;
}

void ObjectTable_Remove(ZQObjectBase* object) {
    ObjectTable& t = Object_Table;
    const int32_t index = object->tableIndex;
    // Clears the entry only if it still holds this object, so an outdated index cannot evict
    // another one. An object that is not in the table has index -1 and passes through unchanged.
    if (index >= 0 && index < t.capacity && t.entries[index] == object) {
        t.entries[index] = nullptr;
        --t.count;
        t.freeIndexes[t.freeCount++] = index;
    }
    object->tableIndex = -1;
}

void ObjectPool_Free() {
    while (g_pools.objectCount > 0) delete g_pools.objects[--g_pools.objectCount];
    // The pooled objects left the global table when they were freed, so deleting them above does
    // not alter it; only the stack's own block remains.
    MEM_FREE(g_pools.objects);
    g_pools.objects = nullptr;
    // With the capacity at 0 the next PushPooled allocates a new block, so the pool can be used
    // again after this.
    g_pools.objectCapacity = 0;
}

int32_t ObjectPool_Count() { return g_pools.objectCount; }

void ScriptValue_SetNewObject(ScriptValue* value) {
    // The old content of `value` is overwritten without being released, so it must not hold
    // anything that still needs freeing. Alloc also enters the object in the global table.
    value->obj = ZQObjectBase::Alloc(OBJECT_DEFAULT_SLOTS, KIND_UNSET);
    value->flags = 0;
    value->kind = KIND_OBJECT;
}
