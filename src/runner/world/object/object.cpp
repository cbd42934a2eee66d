// Objects: the object table, the OBJT reader, parents and the instance lists of
// each object.
#include "runner/world/object/object.h"

#include <cstdarg>
#include <cstring>

#include "core/code/current_event.h"
#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/value/value_string.h"
#include "runner/game_image.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"

// Holds the game's objects by index and keeps the parent links and instance lists between them
// consistent. Loading reads each record into a separate array, checks the parent chains, hands the
// objects to the table and only then binds parent pointers, since a parent may come later in the
// chunk than its child. Adding or removing an instance updates the object and its ancestors, so a
// change of parent or a deletion has to repair those ancestor lists too. Changes to events,
// parents or the table advance two counters, RunFlags.EventGeneration and Object.EventChanges.
constinit GameObjectTable Object;

namespace {

// Every walk up a parent chain takes at most this many steps: a chain longer than
// the table has objects loops.
inline int32_t ChainLimit() { return Object.Table_Hash.Count(); }

// Record layout of OBJT.
constexpr uint32_t kRecordPhysics = 0x20;
// This bit counts as a marker only when the three guard bits below it are clear. That keeps -1
// intact: 0xFFFFFFFF has the guard bits set and stays "no sprite", while 0x80000005 becomes sprite
// 5 with the marker noted.
constexpr uint32_t kSpriteMarkerBit = 0x80000000u;
constexpr uint32_t kSpriteMarkerGuard = 0x70000000u;
// Event numbers at or above this are a damaged record (Collision numbers are object
// indices, every other number is small).
constexpr int32_t kEventNumberLimit = OBJECT_INDEX_LIMIT;

// Creates the table only when there is none, so it can be called before each use without losing
// objects. The name look-up is registered again on every call.
void EnsureTable() {
    if (!Object.Table_Hash.IsCreated()) Object.Table_Hash.Create(OBJECT_TABLE_BUCKETS);
    Event_SetObjectNameLookup(Object_NameOrNull);
}

// A reader of one record that keeps the first failure's reason.
class RecordReader {
public:
    // Keeps a reference to the image and the caller's buffer pointer without copying either, so
    // both must outlive the reader.
    RecordReader(const GameImageView& image, char* error, uint32_t capacity)
        : image_(image), error_(error), capacity_(capacity) {}

    // On failure the message is already written, so a caller can chain reads with || and simply
    // return false: the chain stops at the first failure and its reason stays in the buffer.
    bool I32(uint32_t offset, int32_t* out, const char* what) {
        if (image_.ReadI32(offset, out)) return true;
        return Fail("%s at offset %u lies outside the image", what, offset);
    }
    // Reads the four bytes as an integer and copies the bit pattern, so no numeric conversion
    // takes place and no pointer of the wrong type is read through.
    bool F32(uint32_t offset, float* out, const char* what) {
        int32_t bits;
        if (!I32(offset, &bits, what)) return false;
        std::memcpy(out, &bits, sizeof *out);
        return true;
    }
    // Returns false in every case so that callers can write "return r.Fail(...)". The format
    // attribute counts the hidden this pointer as argument 1, hence 2 for the format and 3 for the
    // first value.
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list args;
        va_start(args, format);
        Format_BoundedV(error_, capacity_, format, args);
        va_end(args);
        return false;
    }

private:
    const GameImageView& image_;
    char* error_;
    uint32_t capacity_;
};

}  // namespace

// The block comes zeroed from the memory manager, and the matching operator delete gives it back
// there, so an object made with new must be released with delete, not with a bare free.
void* CObject::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC_CLEAR(size); }
void CObject::operator delete(void* block) { MEM_FREE(block); }

// Event tables can have gaps, and deleting a null entry does nothing. The two instance lists are
// members and clean up through their own destructors.
CObject::~CObject() {
    for (ObjectEventTable& table : eventTables) {
        for (int32_t n = 0; n < table.count; ++n) delete table.events[n];
        MEM_FREE(table.events);
        table = ObjectEventTable{};
    }
    MEM_FREE(physicsPoints);
    MEM_FREE(name);
}

// Reads the fixed fields first, then a physics block whose size depends on the data version, then
// the event lists. Values go straight into the members, so a failure part-way leaves a half-filled
// object that is only fit to be deleted.
bool CObject::LoadFromChunk(const GameImageView& image, uint32_t record, char* error, uint32_t capacity) {
    RecordReader r(image, error, capacity);
    int32_t spriteWord, visibleWord, solidWord, persistentWord;
    if (!r.I32(record + 0x04, &spriteWord, "the sprite index") ||
        !r.I32(record + 0x08, &visibleWord, "the visible flag") ||
        !r.I32(record + 0x0C, &solidWord, "the solid flag") || !r.I32(record + 0x10, &depth, "the depth") ||
        !r.I32(record + 0x14, &persistentWord, "the persistent flag") ||
        !r.I32(record + 0x18, &parentIndex, "the parent index") || !r.I32(record + 0x1C, &mask, "the mask index")) {
        return false;
    }
    uint32_t spriteBits = static_cast<uint32_t>(spriteWord);
    if ((spriteBits & kSpriteMarkerGuard) == 0 && (spriteBits & kSpriteMarkerBit) != 0) {
        Object.SpriteMarker |= kSpriteMarkerBit;
        spriteBits &= ~kSpriteMarkerBit;
    }
    sprite = static_cast<int32_t>(spriteBits);
    flags =
        static_cast<uint8_t>((visibleWord != 0 ? OBJECT_FLAG_VISIBLE : 0) | (solidWord != 0 ? OBJECT_FLAG_SOLID : 0) |
                             (persistentWord != 0 ? OBJECT_FLAG_PERSISTENT : 0));

    // A running offset, because the part after the fixed fields varies. Up to version 5 the event
    // type count sits right here at record + 0x20; versions 6 to 8 put 36 bytes of physics before
    // the points, and version 9 and later put 48.
    uint32_t at = record + kRecordPhysics;
    const int32_t version = GameData_Version();
    if (version > 5) {
        int32_t physics, sensor, points;
        if (!r.I32(at, &physics, "the physics flag") || !r.I32(at + 4, &sensor, "the sensor flag") ||
            !r.I32(at + 8, &physicsShape, "the physics shape") || !r.F32(at + 12, &physicsDensity, "the density") ||
            !r.F32(at + 16, &physicsRestitution, "the restitution") ||
            !r.I32(at + 20, &physicsGroup, "the collision group") ||
            !r.F32(at + 24, &physicsLinearDamping, "the linear damping") ||
            !r.F32(at + 28, &physicsAngularDamping, "the angular damping") ||
            !r.I32(at + 32, &points, "the physics point count")) {
            return false;
        }
        usesPhysics = physics != 0;
        physicsSensor = sensor != 0;
        at += 36;
        if (version >= 9) {
            int32_t awake, kinematic;
            if (!r.F32(at, &physicsFriction, "the friction") || !r.I32(at + 4, &awake, "the awake flag") ||
                !r.I32(at + 8, &kinematic, "the kinematic flag")) {
                return false;
            }
            physicsAwake = awake != 0;
            physicsKinematic = kinematic != 0;
            at += 12;
        } else {
            // Records older than version 9 carry no friction, awake or kinematic fields, so these
            // values stand in for them and the offset does not advance.
            physicsFriction = 0.2f;
            physicsAwake = true;
            physicsKinematic = false;
        }
        // The sign is tested before the cast, since a negative count would turn into a huge
        // unsigned one. The product is taken in 64 bits so a large count cannot wrap round to a
        // small size and pass. Three points need 24 bytes.
        if (points < 0 || !image.Contains(at, static_cast<uint64_t>(points) * sizeof(ObjectPhysicsPoint))) {
            return r.Fail("%d physics points at offset %u do not lie inside the image", points, at);
        }
        if (points > 0) {
            physicsPoints =
                static_cast<ObjectPhysicsPoint*>(MEM_ALLOC(static_cast<size_t>(points) * sizeof(ObjectPhysicsPoint)));
            std::memcpy(physicsPoints, image.base + at, static_cast<size_t>(points) * sizeof(ObjectPhysicsPoint));
        }
        physicsPointCount = points;
        at += static_cast<uint32_t>(points) * sizeof(ObjectPhysicsPoint);
    }

    int32_t typeCount;
    if (!r.I32(at, &typeCount, "the event type count")) return false;
    // The type is used as an index into eventTables, so this bound keeps the loop below inside
    // that array.
    if (typeCount < 0 || typeCount > EVENT_TYPE_COUNT) {
        return r.Fail("an event type count of %d (at most %d)", typeCount, EVENT_TYPE_COUNT);
    }
    for (int32_t type = 0; type < typeCount; ++type) {
        int32_t listWord, events;
        if (!r.I32(at + 4 + 4 * static_cast<uint32_t>(type), &listWord, "an event list offset")) return false;
        const uint32_t list = static_cast<uint32_t>(listWord);
        if (!r.I32(list, &events, "an event list")) return false;
        // Covers the count word and all the offsets after it, which is what lets the loop read
        // each offset with the unchecked-looking U32 call. A list of 3 events needs 4 + 12 = 16
        // bytes.
        if (events < 0 || !image.Contains(list, 4 + static_cast<uint64_t>(events) * 4)) {
            return r.Fail("the %d events of type %d at offset %u do not lie inside the image", events, type, list);
        }
        for (int32_t e = 0; e < events; ++e) {
            const uint32_t eventRecord = image.U32(list + 4 + 4 * static_cast<uint32_t>(e));
            int32_t number;
            if (!r.I32(eventRecord, &number, "an event record")) return false;
            if (number < 0 || number >= kEventNumberLimit) {
                return r.Fail("event %d of type %d has the number %d", e, type, number);
            }
            // Cannot be null here: type and number were both range-checked above. The slot is
            // chosen by the event's number, not by its place in the list, so a number that occurs
            // twice reaches the same CEvent again.
            CEvent* event = EventSlot(type, number);
            if (!event->LoadFromChunk(image, eventRecord + 4)) {
                return r.Fail("the data of event %d of type %d (number %d) lies outside the image or names no code", e,
                              type, number);
            }
        }
    }
    return true;
}

bool CObject::Compile() {
    for (int32_t type = 0; type < EVENT_TYPE_COUNT; ++type) {
        CurrentEvent.event_type = type;
        const ObjectEventTable& table = eventTables[type];
        for (int32_t number = 0; number < table.count; ++number) CurrentEvent.event_number = number;
    }
    return true;
}

// Both counters move even when the slot already exists, because the caller receives an event it
// may change. Bad arguments return before that. Asking for number 7 in a table of 3 grows it to 8
// entries. The table stores pointers, so growing it may move the table but not the CEvent objects
// that others hold.
CEvent* CObject::EventSlot(int32_t type, int32_t number) {
    if (type < 0 || type >= EVENT_TYPE_COUNT || number < 0) return nullptr;
    ++RunFlags.EventGeneration;
    ++Object.EventChanges;
    ObjectEventTable& table = eventTables[type];
    if (number >= table.count) {
        table.events =
            static_cast<CEvent**>(MEM_REALLOC(table.events, (static_cast<size_t>(number) + 1) * sizeof(CEvent*)));
        table.count = number + 1;
    }
    if (table.events[number] == nullptr) table.events[number] = new CEvent();
    return table.events[number];
}

CEvent* CObject::GetEvent(int32_t type, int32_t number) const {
    if (type < 0 || type >= EVENT_TYPE_COUNT || number < 0) {
        Error_Fatal("Invalid event argument");
        return nullptr;
    }
    const ObjectEventTable& table = eventTables[type];
    // A number past the end is an ordinary "no such event", unlike the invalid arguments above. An
    // event that exists but is not present is also answered as null, so a slot made by EventSlot
    // alone does not count.
    if (number >= table.count) return nullptr;
    CEvent* event = table.events[number];
    return event != nullptr && event->IsPresent() ? event : nullptr;
}

CEvent* CObject::GetEventRecursive(int32_t type, int32_t number) const {
    return FindEvent(index, type, number, nullptr);
}

bool CObject::HasEvent(int32_t type, int32_t number) const { return GetEventRecursive(type, number) != nullptr; }

// The walk starts at the object itself, so its own with-descendants list includes its direct
// instances. With a chain C, B, A, an instance of C joins C's own list and the with-descendants
// lists of C, B and A.
void CObject::AddInstance(CInstance* instance) {
    instances.Add(instance);
    const int32_t limit = ChainLimit();
    int32_t hops = 0;
    for (CObject* o = this; o != nullptr && hops <= limit; o = o->parent, ++hops) {
        o->instancesWithDescendants.Add(instance);
    }
}

// Must mirror AddInstance step for step, including the hop limit. It follows the present parent
// chain, so a parent changed in between has to go through SetParent, which moves the instances
// along.
void CObject::RemoveInstance(CInstance* instance) {
    instances.Remove(instance);
    const int32_t limit = ChainLimit();
    int32_t hops = 0;
    for (CObject* o = this; o != nullptr && hops <= limit; o = o->parent, ++hops) {
        o->instancesWithDescendants.Remove(instance);
    }
}

bool CObject::InheritsFrom(int32_t objectIndex) const {
    const int32_t limit = ChainLimit();
    int32_t hops = 0;
    for (const CObject* o = parent; o != nullptr && hops < limit; o = o->parent, ++hops) {
        if (o->index == objectIndex) return true;
    }
    return false;
}

// The helper starts from the parent pointer as it is when called, so the same walk covers the old
// ancestors before the assignment and the new ones after it. Reassigning the parent first would
// leave the instances in the old ancestors' lists. This object's own two lists do not change.
void CObject::SetParent(int32_t newParent) {
    const auto eachAncestor = [this](auto visit) {
        const int32_t limit = ChainLimit();
        int32_t hops = 0;
        for (CObject* o = parent; o != nullptr && o != this && hops < limit; o = o->parent, ++hops) visit(o);
    };
    using Node = ObjectInstanceList::Node;
    eachAncestor([this](CObject* o) {
        for (Node* n = instancesWithDescendants.First(); n != nullptr; n = n->next) {
            o->instancesWithDescendants.Remove(n->value);
        }
    });
    // The index is stored as given even if it names no object; only the pointer then becomes null.
    parentIndex = newParent;
    parent = newParent >= 0 && newParent < OBJECT_INDEX_LIMIT ? Object_Get(newParent) : nullptr;
    eachAncestor([this](CObject* o) {
        for (Node* n = instancesWithDescendants.First(); n != nullptr; n = n->next) {
            o->instancesWithDescendants.Add(n->value);
        }
    });
    ++RunFlags.EventGeneration;
    ++Object.EventChanges;
}

// ---- The object table -------------------------------------------------------------

void Object_Init() {
    ++RunFlags.EventGeneration;
    ++Object.EventChanges;
    if (Object.Table_Hash.IsCreated()) Object.Table_Hash.Clear(DeleteMode::Delete);
    EnsureTable();
    Object.Count = 0;
}

bool Object_Load(const GameDataChunk& chunk) {
    const GameImageView& image = GameData_View();
    if (chunk.size < 4) return GameData_Fail(chunk, "the object list has no count");
    const uint32_t count = image.U32(chunk.offset);
    // Dividing the remaining size avoids an overflow that multiplying the count could cause. A
    // 12-byte chunk has room for (12 - 4) / 4 = 2 record offsets. The second bound also makes the
    // later casts to int32_t lossless.
    if (count > (chunk.size - 4) / 4 || count > static_cast<uint32_t>(OBJECT_INDEX_LIMIT)) {
        return GameData_Fail(chunk, "the object count does not fit the chunk");
    }
    // Every record is read and every parent chain checked before the table takes
    // any object, so a damaged chunk leaves the table as it was.
    auto* objects = static_cast<CObject**>(MEM_ALLOC_CLEAR((count + 1) * sizeof(CObject*)));
    // The extra element keeps the allocation above zero bytes when the chunk lists no objects.
    // This block is not cleared; it is read only after the loop has finished without failure and
    // so filled every entry.
    auto* parents = static_cast<int32_t*>(MEM_ALLOC((count + 1) * sizeof(int32_t)));
    char error[512] = {};
    char reason[640] = {};
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        parents[i] = -1;
        const uint32_t record = image.U32(chunk.offset + 4 + 4 * i);
        // A zero offset marks an index without an object. The entry stays null and later objects
        // keep their own numbers.
        if (record == 0) continue;
        uint32_t nameOffset = 0;
        const bool recordInside = image.ReadU32(record, &nameOffset);
        const char* name = image.Text(nameOffset);
        if (!recordInside || (nameOffset != 0 && name == nullptr)) {
            Format_Bounded(reason, sizeof reason, "the name of object %u lies outside the image", i);
            ok = false;
            break;
        }
        auto* object = new CObject(static_cast<int32_t>(i));
        // Stored before the record is read, so the failure path below finds and deletes a
        // half-read object as well.
        objects[i] = object;
        object->name = name != nullptr ? String_Dup(name) : nullptr;
        if (!object->LoadFromChunk(image, record, error, sizeof error)) {
            Format_Bounded(reason, sizeof reason, "object %u (%s): %s", i, name != nullptr ? name : "", error);
            ok = false;
            break;
        }
        const int32_t parent = object->parentIndex;
        parents[i] = parent >= 0 && parent < OBJECT_INDEX_LIMIT ? parent : -1;
    }
    if (ok) {
        // A parent that names no object of the chunk is no parent; a loop is refused.
        for (uint32_t i = 0; i < count; ++i) {
            // Only the local array is corrected, for the loop check. The object's own parentIndex
            // keeps the value from the record, and Object_BindParents finds no object for it.
            if (parents[i] >= static_cast<int32_t>(count) || (parents[i] >= 0 && objects[parents[i]] == nullptr)) {
                parents[i] = -1;
            }
        }
        int32_t bad = -1;
        if (!GameData_CheckParentChains(parents, static_cast<int32_t>(count), &bad)) {
            Format_Bounded(reason, sizeof reason, "the parent chain of object %d (%s) loops", bad,
                           bad >= 0 && objects[bad] != nullptr ? objects[bad]->name : "<undefined>");
            ok = false;
        }
    }
    if (!ok) {
        for (uint32_t i = 0; i < count; ++i) delete objects[i];
        MEM_FREE(objects);
        MEM_FREE(parents);
        return GameData_Fail(chunk, reason);
    }
    EnsureTable();
    // From here nothing can be refused. The previous objects are deleted, and the table takes
    // ownership of the new ones, so only the two temporary arrays are freed afterwards.
    Object.Table_Hash.Clear(DeleteMode::Delete);
    Object.Count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (objects[i] != nullptr) Object.Table_Hash.Insert(static_cast<int32_t>(i), objects[i]);
    }
    MEM_FREE(objects);
    MEM_FREE(parents);
    Object_BindParents();
    return true;
}

// Needs every object in the table already. It sets pointers only and does not move instances
// between ancestor lists as SetParent does.
void Object_BindParents() {
    if (!Object.Table_Hash.IsCreated()) return;
    ++RunFlags.EventGeneration;
    ++Object.EventChanges;
    HashIterator<CObject> it;
    for (CObject* o = Object.Table_Hash.First(&it); o != nullptr; o = it.Advance()) {
        const int32_t p = o->parentIndex;
        o->parent = p >= 0 && p < OBJECT_INDEX_LIMIT ? Object_Get(p) : nullptr;
    }
}

bool Object_Prepare() {
    LogConsole->Output("Preparing %d objects:\n", Object.Count);
    if (Object.Table_Hash.IsCreated()) {
        HashIterator<CObject> it;
        for (CObject* o = Object.Table_Hash.First(&it); o != nullptr; o = it.Advance()) {
            LogConsole->Output("\tObjects %d: %s\n", o->index, o->name != nullptr ? o->name : "");
            CurrentEvent.event_object = o->index;
            o->Compile();
        }
    }
    Object_BindParents();
    return true;
}

CObject* Object_Get(int32_t index) { return Object.Table_Hash.Find(index); }

bool Object_Exists(int32_t index) { return Object_Get(index) != nullptr; }

const char* Object_GetName(int32_t index) {
    const CObject* object = Object_Get(index);
    return object != nullptr && object->name != nullptr ? object->name : "<undefined>";
}

// The comparison is exact and case-sensitive. If several objects share a name, the first one the
// table's iteration meets wins.
int32_t Object_Find(const char* name) {
    if (name == nullptr || !Object.Table_Hash.IsCreated()) return -1;
    HashIterator<CObject> it;
    for (CObject* o = Object.Table_Hash.First(&it); o != nullptr; o = it.Advance()) {
        if (o->name != nullptr && std::strcmp(o->name, name) == 0) return o->index;
    }
    return -1;
}

void Object_SetName(CObject* object, const char* name) {
    if (object == nullptr) return;
    // Copied before the old name is freed, so passing the object's own current name works.
    char* copy = name != nullptr ? String_Dup(name) : nullptr;
    MEM_FREE(object->name);
    object->name = copy;
}

// The index comes from Count, which Object_Delete does not lower, so a deleted index is not handed
// out again. After loading 3 objects and deleting number 1, the next is 3, named "__newobject3".
int32_t Object_AddNew() {
    EnsureTable();
    const int32_t index = Object.Count;
    auto* object = new CObject(index);
    char name[40];
    Format_Bounded(name, sizeof(name), "__newobject%d", index);
    object->name = String_Dup(name);
    Object.Table_Hash.Insert(index, object);
    ++Object.Count;
    ++RunFlags.EventGeneration;
    ++Object.EventChanges;
    return index;
}

void Object_Delete(int32_t index) {
    CObject* object = Object_Get(index);
    if (object == nullptr) return;
    // Nothing may keep pointing at the freed object: its instances leave the lists
    // of its ancestors and forget it, queued object changes forget it as their old
    // object, and its children lose their parent.
    using Node = SLinkedList<CInstance>::Node;
    for (Node* n = object->instances.First(); n != nullptr; n = n->next) {
        CInstance* instance = n->value;
        const int32_t limit = ChainLimit();
        int32_t hops = 0;
        for (CObject* o = object->parent; o != nullptr && o != object && hops < limit; o = o->parent, ++hops) {
            o->instancesWithDescendants.Remove(instance);
        }
        // Cleared only if it still points here, so an instance already given another object keeps
        // it.
        if (instance->object == object) instance->object = nullptr;
    }
    for (CInstance* changed : RunVars.ObjectChanges) {
        if (changed->pendingOldObject == object) changed->pendingOldObject = nullptr;
    }
    // Taken out of the table without being freed, because the loop below still compares the
    // children's parent pointers with it. The delete comes last.
    Object.Table_Hash.Delete(index, DeleteMode::Keep);
    ++RunFlags.EventGeneration;
    ++Object.EventChanges;
    HashIterator<CObject> it;
    for (CObject* o = Object.Table_Hash.First(&it); o != nullptr; o = it.Advance()) {
        if (o->parent == object) o->parent = nullptr;
    }
    delete object;
}

void Object_ClearInstanceLists() {
    if (!Object.Table_Hash.IsCreated()) return;
    HashIterator<CObject> it;
    for (CObject* o = Object.Table_Hash.First(&it); o != nullptr; o = it.Advance()) {
        o->instances.Clear();
        o->instancesWithDescendants.Clear();
    }
}

void Object_Free() {
    ++RunFlags.EventGeneration;
    ++Object.EventChanges;
    Object.Table_Hash.Destroy(DeleteMode::Delete);
    Object.Count = 0;
    // The marker gathers bits over a whole load, so it is reset here, whereas EventChanges only
    // moves on.
    Object.SpriteMarker = 0;
}

// Unlike Object_GetName, an object without a name also gives null, so callers must handle null for
// existing objects too.
const char* Object_NameOrNull(int32_t index) {
    const CObject* object = Object_Get(index);
    return object != nullptr ? object->name : nullptr;
}
