// Script-visible objects. Every object the scripts can see is a ZQObjectBase: a
// fixed array of value slots (for an instance, slot i is instance variable i of
// the compiled game), a CVariableList of named variables and properties, a
// collection stamp and a place in the global object table. Game instances
// (CInstance, runner) derive from it; the script object model keeps its plain
// objects and accessor pairs in it.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/value/value.h"

class IBuffer;

// Root of the object tree: only the virtual destructor.
class CInstanceBase {
public:
    CInstanceBase() = default;
    CInstanceBase(const CInstanceBase&) = delete;
    CInstanceBase& operator=(const CInstanceBase&) = delete;
    virtual ~CInstanceBase() = default;
};

// ---------------------------------------------------------------------------
// CVariableList: a 64-bucket hash list of the variables an object keeps without a
// slot. Keys come in three forms: an id (KIND_INT32, hash = the id), a name
// (KIND_STRING, hash = CRC-32 of the text) and any value (hash = ScriptValue_Hash).

constexpr int32_t VARIABLE_LIST_BUCKETS = 64;

struct VariableNode {
    VariableNode* next;      // next node of the same bucket
    VariableNode* poolLink;  // next free node while the node lies in the pool
    ScriptValue key;
    ScriptValue value;
    int32_t hash;  // the bucket is hash & 63
};

// What a never-set variable reads as while ValueSettings.UnsetIsError is on.
constexpr double VARIABLE_UNSET_MARKER = 12345678.9;

class CVariableList {
public:
    CVariableList() = default;
    CVariableList(const CVariableList&) = delete;
    CVariableList& operator=(const CVariableList&) = delete;
    virtual ~CVariableList();

    static void* operator new(size_t size);
    static void operator delete(void* block);

    VariableNode* FindById(int32_t id) const;
    bool Contains(int32_t id) const { return FindById(id) != nullptr; }
    // The node whose name key equals `name` byte for byte (the CRC is compared first).
    VariableNode* FindByName(const char* name) const;
    // The same with the name's hash (HashName) computed once by the caller.
    VariableNode* FindByHashedName(const char* name, int32_t hash) const;
    // The hash of a name key: its CRC-32.
    static int32_t HashName(const char* name);
    // The node whose key equals `key` by the key equality of map look-ups.
    VariableNode* FindByValue(const ScriptValue* key) const;

    // Reads variable `id` (the whole value or one element) into out. A variable
    // never set reads real 0 (true), or the unset marker (false) while
    // ValueSettings.UnsetIsError is on. Clears the array-access error first.
    bool GetValue(int32_t id, int32_t arrayIndex, ScriptValue* out) const;
    // Writes variable `id`, creating its node when missing.
    void SetValue(int32_t id, int32_t arrayIndex, const ScriptValue* value);

    // Links a node at the head of its bucket.
    void InsertNode(VariableNode* node);
    // Unlinks a node of this list (wherever it sits in its bucket), releases its
    // key and value and returns it to the pool. A node not in the list is left alone.
    void RemoveNode(VariableNode* node);

    // A node from the pool (or a new one) with its key and hash set and value real
    // 0; not linked yet.
    static VariableNode* AllocNodeById(int32_t id);
    static VariableNode* AllocNodeByName(const char* name);
    static VariableNode* AllocNodeByHashedName(const char* name, int32_t hash);  // hash: HashName(name)
    static VariableNode* AllocNodeByValue(const ScriptValue* key);
    // Sets a node's key and value to copies of the given ones; hash = hash of the key.
    static void InitNode(VariableNode* node, const ScriptValue* key, const ScriptValue* value);

    // Releases every node to the pool; count 0.
    void Clear();
    // Clear, then a copy of every node of other (buckets 0..63, each from its head).
    void CopyFrom(const CVariableList& other);

    // Walk: {current node, bucket cursor}; Next moves to the next node of the
    // bucket, else the head of the next non-empty bucket, and answers null after
    // bucket 63.
    struct Iterator {
        VariableNode* node = nullptr;
        int32_t bucket = 0;
    };
    VariableNode* First(Iterator* it) const;
    VariableNode* IteratorNext(Iterator* it) const;

    // Save form: s32 count, then per node (buckets 0..63, each from its head) the
    // variable's instance name and its value. Answers false when the buffer
    // refused a write.
    bool Save(IBuffer* buffer) const;
    // Reads the save form into the emptied list. A name that names no instance
    // variable is logged and its value dropped. Damaged input answers false and
    // leaves the list empty.
    bool Load(IBuffer* buffer);

    // Returns every node in the global pool to the memory manager (shut-down).
    static void FreePool();

    VariableNode* buckets[VARIABLE_LIST_BUCKETS] = {};
    int32_t count = 0;
};

// An object's list of named variables and properties, made on first need: most
// instances never have one, and a list is 528 bytes. Reading through a const
// object never makes it (an empty list answers); the non-const `->` makes it, so
// any write finds a list. Null-safe helpers read without making one.
class PropertyList {
public:
    PropertyList() = default;
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;
    ~PropertyList() { delete list_; }

    // The list, made when missing.
    CVariableList* operator->() { return Get(); }
    CVariableList& operator*() { return *Get(); }
    CVariableList* Get() { return list_ != nullptr ? list_ : Make(); }
    // The list, or a shared empty one.
    const CVariableList* operator->() const { return list_ != nullptr ? list_ : Empty(); }
    // The list for reading: the made one or a shared empty one.
    const CVariableList& Read() const { return *operator->(); }
    // The list when one was made, else null.
    CVariableList* IfMade() const { return list_; }

    int32_t Count() const { return list_ != nullptr ? list_->count : 0; }
    VariableNode* FindById(int32_t id) const { return list_ != nullptr ? list_->FindById(id) : nullptr; }
    VariableNode* FindByName(const char* name) const { return list_ != nullptr ? list_->FindByName(name) : nullptr; }
    VariableNode* FindByHashedName(const char* name, int32_t hash) const {
        return list_ != nullptr ? list_->FindByHashedName(name, hash) : nullptr;
    }
    // Empties the list (kept for reuse when made).
    void Clear() {
        if (list_ != nullptr) list_->Clear();
    }
    // Becomes a copy of other (nothing is made when both are empty).
    void CopyFrom(const PropertyList& other);
    // Takes other's nodes and gives it this list's (a list is made on either side
    // only when the other side has one).
    void Swap(CVariableList& other);

private:
    CVariableList* Make();
    static const CVariableList* Empty();
    CVariableList* list_ = nullptr;
};

// ---------------------------------------------------------------------------
// ZQObjectBase

// The script arrays one collection has walked: an open-addressing set of record
// addresses. It takes no block until the first array is added; Release frees it.
struct MarkedArrays {
    SharedArray** entries = nullptr;
    uint32_t capacity = 0;  // 0, or a power of two
    uint32_t count = 0;

    MarkedArrays() = default;
    MarkedArrays(const MarkedArrays&) = delete;
    MarkedArrays& operator=(const MarkedArrays&) = delete;
    ~MarkedArrays() { Release(); }

    // Adds the array; false when it was in the set already.
    bool Add(SharedArray* array);
    // Frees the block; the set is empty again.
    void Release();
};

enum ObjectType : int32_t {
    OBJECT_TYPE_PLAIN = 0,
    OBJECT_TYPE_INSTANCE = 1,
    OBJECT_TYPE_ACCESSOR = 2,
};

// The default slot count of objects made by ScriptValue_SetNewObject.
constexpr int32_t OBJECT_DEFAULT_SLOTS = 0;

struct ZQObjectBase : public CInstanceBase {
    // n slots (none when n <= 0), each of kind k with a null payload; an empty
    // property list; stamp 0, table index -1, type 0.
    ZQObjectBase(int32_t slotCount, uint32_t slotKind);
    // Leaves the global object table when still in it, releases every slot value,
    // frees the slots and deletes the property list.
    ~ZQObjectBase() override;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    // An object from the pool (slots grown to n when needed; when k is not
    // KIND_UNDEFINED every slot's kind word becomes k), else a new one; in both
    // cases entered in the global object table.
    static ZQObjectBase* Alloc(int32_t slotCount, uint32_t slotKind);
    // Leaves the global object table; a non-plain object is deleted, a plain one
    // has its slots released and properties removed and goes to the pool.
    static void Free(ZQObjectBase* object);

    // The slot of slot number n, or null outside 0 .. slot count - 1.
    ScriptValue* Slot(int32_t n) {
        return static_cast<uint32_t>(n) < static_cast<uint32_t>(slotCount) ? &slots[n] : nullptr;
    }

    // True unless the object has a property "[[Extensible]]" whose value is 0.
    bool IsExtensible() const;
    // Storage of a named variable: its slot (from the global name table for the
    // global object, else the instance name table) or its property node, created
    // when missing.
    ScriptValue* FindOrAddProperty(const char* name);

    // Property setters: nothing unless extensible; otherwise the old value is
    // released, the new one stored and `attributes` written to its flags word.
    void SetObject(const char* name, ZQObjectBase* object, uint32_t attributes);
    void SetBool(const char* name, bool value, uint32_t attributes);
    void SetInt(const char* name, int32_t value, uint32_t attributes);
    void SetReal(const char* name, double value, uint32_t attributes);
    void SetString(const char* name, const char* text, uint32_t attributes);
    void SetPointer(const char* name, void* pointer, uint32_t attributes);
    void SetNull(const char* name, uint32_t attributes);
    void SetValue(const char* name, const ScriptValue* value, uint32_t attributes);

    // Marks the object and what it reaches for the collection of generation
    // `generation`: each object not yet stamped with it is stamped, its byte in
    // `marks` (one per global table index, length bytes) set, and the objects its
    // slots and properties hold are marked in turn, also those held in the script
    // arrays they hold (arrays in arrays too). Each array is walked once per set:
    // a collection hands the same set to every call, so an array shared by many
    // holders, or one that holds itself, is walked once (null: a set of this
    // call's own). The walk keeps its own work list, so long chains of objects or
    // arrays do not deepen the stack.
    void Mark(uint8_t* marks, int32_t length, uint32_t generation, MarkedArrays* arrays = nullptr);
    // The same from `count` values: each object or array among them is marked as
    // above; other values are passed over.
    static void MarkValues(const ScriptValue* values, int64_t count, uint8_t* marks, int32_t length,
                           uint32_t generation, MarkedArrays* arrays);

    // The header is 50 bytes (with the virtual table's pointer), so that a game
    // instance's first cache line also holds what an event run asks of it.
    ScriptValue* slots = nullptr;
    ZQObjectBase* outerScope = nullptr;
    PropertyList properties;  // made on first need
    int32_t slotCount = 0;
    int32_t slotCapacity = 0;
    uint32_t collectionStamp = 0;
    int32_t tableIndex = -1;
    int16_t type = OBJECT_TYPE_PLAIN;

protected:
    // n slots (none when n <= 0) in `storage`, room for n values that a derived
    // object keeps in its own block; its destructor releases them and leaves
    // slots null and the count 0 before this one runs.
    ZQObjectBase(ScriptValue* storage, int32_t slotCount, uint32_t slotKind);

private:
    // Where a setter stores: the property's value, or null when not extensible.
    ScriptValue* PropertyForWrite(const char* name);
};

// ---------------------------------------------------------------------------
// The global object table: every live script object by index. Freed entries are
// reused newest first, before any entry never used; both are found at once, so a
// script that keeps many objects alive while others come and go pays no search.

struct ObjectTable {
    ZQObjectBase** entries = nullptr;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t used = 0;                // entries [0, used) have held an object
    int32_t* freeIndexes = nullptr;  // the null entries below `used`, newest last (capacity slots)
    int32_t freeCount = 0;
};
extern ObjectTable Object_Table;

// Enters the object (capacity grows by half when full); answers its index.
int32_t ObjectTable_Add(ZQObjectBase* object);
// Clears the object's entry (entry null, count - 1, the index free for reuse, index -1).
void ObjectTable_Remove(ZQObjectBase* object);

// Deletes every pooled object and empties the pool (shut-down).
void ObjectPool_Free();
// Objects waiting in the pool.
int32_t ObjectPool_Count();
