// Script objects: the property list (keys, buckets, removal, copy, save form) and
// ZQObjectBase (slots, pool, global object table, property setters, marking).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/common.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/static_tables.h"
#include "core/value/object_base.h"
#include "core/value/value_array.h"
#include "value_test_support.h"

namespace {

// Runs each test between two readings of the memory manager's block count, so a test fails if it
// leaves blocks behind, even when its own checks pass. SetUp builds the static tables and empties
// the pools before taking the first reading, so whatever those steps leave allocated belongs to
// the baseline. TearDown releases the name tables, puts shared settings back, empties the pools
// again and compares. Tests must therefore free every object they allocate, while nodes put into a
// list go with that list.
class ObjectBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        Settle();
        blocksAtStart_ = MemoryManager::BlocksInUse();
    }
    void TearDown() override {
        Variable_FreeNameTables();
        ValueSettings.UnsetIsError = false;
        // A test may have pointed this at an object it has since freed, so it is cleared before
        // the pools are emptied and before the next test runs.
        Variable.GlobalObject = nullptr;
        Settle();
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocksAtStart_) << "blocks leaked";
    }
    // Returns pooled nodes and objects, so that the block count shows leaks only.
    static void Settle() {
        CVariableList::FreePool();
        ObjectPool_Free();
    }

private:
    int64_t blocksAtStart_ = 0;
};

// Names whose CRC-32 land in the same bucket.
std::vector<std::string> NamesInOneBucket(size_t count) {
    std::vector<std::string> names;
    const int32_t bucket = static_cast<int32_t>(CRC32_String("prop0")) & 63;
    for (int i = 0; names.size() < count; ++i) {
        const std::string name = "prop" + std::to_string(i);
        if ((static_cast<int32_t>(CRC32_String(name.c_str())) & 63) == bucket) names.push_back(name);
    }
    return names;
}

// Counts by following the links instead of reading list.count, so comparing the two shows up a
// node that was lost from a chain or left in it.
int32_t WalkCount(const CVariableList& list) {
    int32_t n = 0;
    CVariableList::Iterator it;
    for (VariableNode* node = list.First(&it); node != nullptr; node = list.IteratorNext(&it)) ++n;
    return n;
}

TEST_F(ObjectBaseTest, IdKeysReadWriteAndUnsetVariables) {
    CVariableList list;
    HeldValue out;
    // With UnsetIsError off, reading an absent variable succeeds and yields real 0. With it on,
    // the same read fails and leaves the unset marker in the output.
    EXPECT_TRUE(list.GetValue(100007, ARRAY_INDEX_NONE, out.get()));
    EXPECT_EQ(out->Kind(), KIND_REAL);
    EXPECT_EQ(out->real, 0.0);
    ValueSettings.UnsetIsError = true;
    EXPECT_FALSE(list.GetValue(100007, ARRAY_INDEX_NONE, out.get()));
    EXPECT_EQ(out->real, VARIABLE_UNSET_MARKER);
    ValueSettings.UnsetIsError = false;

    HeldValue text("hello");
    list.SetValue(100007, ARRAY_INDEX_NONE, text.get());
    // 100007 & 63 is 39, and adding 64 leaves the low six bits alone, so both ids share bucket 39
    // and must be told apart by key.
    list.SetValue(100007 + 64, ARRAY_INDEX_NONE, HeldValue(5.0).get());  // same bucket
    HeldValue element(9.0);
    // Row and column are packed into one index as row * ARRAY_ROW_STRIDE + column. The id has no
    // value yet, so writing an element creates the array, which counts as a single node however
    // many elements it holds.
    list.SetValue(100300, 2 * ARRAY_ROW_STRIDE + 1, element.get());  // element [2, 1] of a new array
    EXPECT_EQ(list.count, 3);
    EXPECT_TRUE(list.Contains(100007));
    EXPECT_FALSE(list.Contains(100008));
    ASSERT_TRUE(list.GetValue(100007, ARRAY_INDEX_NONE, out.get()));
    EXPECT_STREQ(ScriptValue_GetString(out.get()), "hello");
    ASSERT_TRUE(list.GetValue(100007 + 64, ARRAY_INDEX_NONE, out.get()));
    EXPECT_EQ(out->real, 5.0);
    ASSERT_TRUE(list.GetValue(100300, 2 * ARRAY_ROW_STRIDE + 1, out.get()));
    EXPECT_EQ(out->real, 9.0);
    // Row 5 was never written. Unlike an absent variable, a missing element of an existing array
    // fails even while UnsetIsError is off.
    EXPECT_FALSE(list.GetValue(100300, 5 * ARRAY_ROW_STRIDE, out.get()));  // a missing element
    EXPECT_EQ(WalkCount(list), 3);
}

TEST_F(ObjectBaseTest, NamesInOneBucketAreAllFoundNewestFirst) {
    const std::vector<std::string> names = NamesInOneBucket(3);
    CVariableList list;
    for (size_t i = 0; i < names.size(); ++i) {
        VariableNode* node = CVariableList::AllocNodeByName(names[i].c_str());
        // The value records the insertion position, so the look-ups below can prove that each name
        // finds its own node and not just one from the right bucket.
        node->value = ScriptValue::Real(static_cast<double>(i));
        list.InsertNode(node);
    }
    const int32_t bucket = static_cast<int32_t>(CRC32_String(names[0].c_str())) & 63;
    // The last node inserted is at the head of the bucket, so the third name comes first.
    EXPECT_STREQ(ScriptValue_GetString(&list.buckets[bucket]->key), names[2].c_str());
    for (size_t i = 0; i < names.size(); ++i) {
        VariableNode* node = list.FindByName(names[i].c_str());
        ASSERT_NE(node, nullptr) << names[i];
        EXPECT_EQ(node->value.real, static_cast<double>(i));
    }
    EXPECT_EQ(list.FindByName("absent"), nullptr);
    EXPECT_EQ(list.FindByName(nullptr), nullptr);
    // An id key never answers a name look-up, even with an equal hash.
    VariableNode* idNode = CVariableList::AllocNodeById(static_cast<int32_t>(CRC32_String("ghost")));
    list.InsertNode(idNode);
    EXPECT_EQ(list.FindByName("ghost"), nullptr);
}

TEST_F(ObjectBaseTest, ValueKeys) {
    CVariableList list;
    HeldValue key("key");
    VariableNode* byText = CVariableList::AllocNodeByValue(key.get());
    byText->value = ScriptValue::Real(1);
    list.InsertNode(byText);
    const ScriptValue three = ScriptValue::Real(3.0);
    VariableNode* byReal = CVariableList::AllocNodeByValue(&three);
    list.InsertNode(byReal);
    // A separate value with equal text must find the node, so string keys match by content.
    HeldValue probe("key");
    EXPECT_EQ(list.FindByValue(probe.get()), byText);
    EXPECT_EQ(list.FindByValue(&three), byReal);
    const ScriptValue four = ScriptValue::Real(4.0);
    EXPECT_EQ(list.FindByValue(&four), nullptr);

    VariableNode* init = CVariableList::AllocNodeById(1);
    // InitNode replaces the id key together with the hash stored for it. The node is inserted only
    // afterwards, because the hash decides its bucket; the list then owns it and releases it.
    CVariableList::InitNode(init, probe.get(), &four);
    EXPECT_EQ(init->hash, ScriptValue_Hash(probe.get()));
    EXPECT_STREQ(ScriptValue_GetString(&init->key), "key");
    list.InsertNode(init);
}

TEST_F(ObjectBaseTest, RemovingFromTheMiddleOfABucketKeepsItWalkable) {
    CVariableList list;
    // The ids 100005, 100069 and 100133 are 64 apart and all fall in bucket 37; 100006 falls in
    // bucket 38 and must be untouched by the removal.
    for (int32_t id : {100005, 100069, 100133, 100006}) list.SetValue(id, ARRAY_INDEX_NONE, HeldValue(id).get());
    const int32_t bucket = 100005 & 63;
    ASSERT_EQ(list.buckets[bucket]->key.v32, 100133);  // newest first: 133, 69, 5
    list.RemoveNode(list.FindById(100069));
    EXPECT_EQ(list.count, 3);
    // The head, 100133, must now link straight to 100005, past the removed 100069.
    EXPECT_EQ(list.buckets[bucket]->next->key.v32, 100005);
    EXPECT_EQ(list.FindById(100069), nullptr);
    EXPECT_NE(list.FindById(100005), nullptr);
    EXPECT_EQ(WalkCount(list), 3);
    // Removing a node of another list changes nothing.
    CVariableList other;
    other.SetValue(100005, ARRAY_INDEX_NONE, HeldValue(1.0).get());
    // Both lists hold the id 100005, so this shows that removal goes by the node itself and not by
    // its key: a match by key would have dropped this list's own entry.
    list.RemoveNode(other.FindById(100005));
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(other.count, 1);

    // The save form counts exactly the nodes it writes.
    Variable_SetNewFormat(true);
    // Instance ids are the slot number plus 100000, so slot 133 names the id 100133. The table
    // needs room for that slot, and 200 entries give it.
    Variable_SizeNameTables(0, 200);
    for (int32_t slot : {5, 6, 133}) Variable_SetName(("v" + std::to_string(slot)).c_str(), SELECTOR_SELF, slot);
    MemoryTestBuffer buffer;
    ASSERT_TRUE(list.Save(&buffer));
    buffer.position = 0;
    double count = 0;
    buffer.ReadReal(BUFFER_S32, &count);
    EXPECT_EQ(count, 3.0);
    int32_t written = 0;
    // The record is a 32-bit count followed by pairs of name and value. Reading runs on to the end
    // of the buffer, where ReadString returns null, instead of trusting the count that is being
    // checked. Each name returned belongs to the caller and must be freed.
    for (;;) {
        char* name = buffer.ReadString();
        if (name == nullptr) break;
        MEM_FREE(name);
        HeldValue value;
        ASSERT_TRUE(ScriptValue_ReadFromBuffer(value.get(), &buffer));
        ++written;
    }
    EXPECT_EQ(written, 3);
}

TEST_F(ObjectBaseTest, SaveAndLoadByInstanceNames) {
    Variable_SetNewFormat(true);
    Variable_SizeNameTables(0, 10);
    Variable_SetName("hp", SELECTOR_SELF, 2);
    Variable_SetName("title", SELECTOR_SELF, 7);
    CVariableList list;
    list.SetValue(100002, ARRAY_INDEX_NONE, HeldValue(42.0).get());
    list.SetValue(100007, ARRAY_INDEX_NONE, HeldValue("boss").get());
    // It is still written, under the placeholder name seen in the warning below. Loading must read
    // past its value to stay in step with the entries, so three are saved and two come back.
    list.SetValue(100009, ARRAY_INDEX_NONE, HeldValue(1.0).get());  // no name: cannot be loaded back
    MemoryTestBuffer buffer;
    ASSERT_TRUE(list.Save(&buffer));
    const size_t end = buffer.bytes.size();
    buffer.WriteReal(BUFFER_S32, 777);  // what follows the record stays readable

    TErrStreamConsole log;
    tagIConsole* saved = LogConsole;
    LogConsole = &log;
    buffer.position = 0;
    CVariableList loaded;
    loaded.SetValue(100003, ARRAY_INDEX_NONE, HeldValue(3.0).get());  // cleared by the load
    const bool ok = loaded.Load(&buffer);
    // Restored before the first assertion that can leave the test, since the console is a local
    // that would otherwise stay installed after its lifetime.
    LogConsole = saved;
    ASSERT_TRUE(ok);
    // The load must stop exactly where the record ended, before the 777, even though one entry was
    // skipped.
    EXPECT_EQ(static_cast<size_t>(buffer.position), end);
    EXPECT_EQ(loaded.count, 2);
    HeldValue out;
    ASSERT_TRUE(loaded.GetValue(100002, ARRAY_INDEX_NONE, out.get()));
    EXPECT_EQ(out->real, 42.0);
    ASSERT_TRUE(loaded.GetValue(100007, ARRAY_INDEX_NONE, out.get()));
    EXPECT_STREQ(ScriptValue_GetString(out.get()), "boss");
    EXPECT_FALSE(loaded.Contains(100003));
    EXPECT_STREQ(log.Text(), "WARNING: Load game failed to find variable \"<unknown variable>\"\n");

    // An empty list writes and reads the count alone.
    MemoryTestBuffer empty;
    CVariableList none;
    ASSERT_TRUE(none.Save(&empty));
    EXPECT_EQ(empty.bytes.size(), 4u);
    empty.position = 0;
    EXPECT_TRUE(loaded.Load(&empty));
    EXPECT_EQ(loaded.count, 0);

    // A record cut short: an error, and the list is left empty.
    MemoryTestBuffer cut;
    // Twelve bytes keep the four-byte count, which still says 3, and only eight bytes of entries,
    // so the data runs out during the load.
    cut.bytes.assign(buffer.bytes.begin(), buffer.bytes.begin() + 12);
    cut.position = 0;
    EXPECT_FALSE(loaded.Load(&cut));
    EXPECT_EQ(loaded.count, 0);
}

TEST_F(ObjectBaseTest, CopyFromSharesStrings) {
    CVariableList a;
    HeldValue text("shared");
    a.SetValue(100001, ARRAY_INDEX_NONE, text.get());
    VariableNode* named = CVariableList::AllocNodeByName("named");
    a.InsertNode(named);
    CVariableList b;
    b.SetValue(100050, ARRAY_INDEX_NONE, HeldValue(1.0).get());
    // The copy replaces what the target held, so 100050 goes and only the two entries of the
    // source remain.
    b.CopyFrom(a);
    EXPECT_EQ(b.count, 2);
    EXPECT_FALSE(b.Contains(100050));
    EXPECT_NE(b.FindByName("named"), nullptr);
    EXPECT_EQ(b.FindById(100001)->value.str, text->str);
    // One reference each for the local value, the node in a and the node in b. Clearing b gives up
    // only its own, which brings the count to 2.
    EXPECT_EQ(text->str->refCount, 3);
    b.Clear();
    EXPECT_EQ(b.count, 0);
    EXPECT_EQ(text->str->refCount, 2);
}

TEST_F(ObjectBaseTest, ObjectsComeFromThePoolAndTheGlobalTable) {
    ZQObjectBase* a = ZQObjectBase::Alloc(3, KIND_UNSET);
    EXPECT_EQ(a->slotCount, 3);
    EXPECT_EQ(a->slots[2].Kind(), KIND_UNSET);
    EXPECT_EQ(Object_Table.entries[a->tableIndex], a);
    const int32_t index = a->tableIndex;
    // The slot text and the property give Free something to release; the fixture's block count
    // would show either if it were kept.
    ScriptValue_SetString(&a->slots[0], "slot text");
    a->SetReal("p", 1.0, 7);
    ZQObjectBase::Free(a);
    EXPECT_EQ(Object_Table.entries[index], nullptr);
    // Exact because SetUp emptied the pool, so the object just freed is the only one in it.
    EXPECT_EQ(ObjectPool_Count(), 1);

    // The pooled object comes back with its slots grown, cleared and re-kinded.
    ZQObjectBase* b = ZQObjectBase::Alloc(5, KIND_UNDEFINED);
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->tableIndex, index);  // the freed entry is reused first
    EXPECT_EQ(b->slotCount, 5);
    EXPECT_EQ(b->properties->count, 0);
    EXPECT_EQ(b->slots[0].Kind(), KIND_UNDEFINED);
    EXPECT_EQ(ObjectPool_Count(), 0);

    // A non-plain object is deleted, not pooled.
    b->type = OBJECT_TYPE_ACCESSOR;
    ZQObjectBase::Free(b);
    EXPECT_EQ(ObjectPool_Count(), 0);
}

TEST_F(ObjectBaseTest, GlobalTableGrowsByHalf) {
    const int32_t startCount = Object_Table.count;
    std::vector<ZQObjectBase*> objects;
    const int32_t capacity = Object_Table.capacity;
    // Allocates one object more than the table has room for. With a capacity of 100 and 10 entries
    // in use, i runs from 10 to 100, making 91 objects; the last finds the table full and it grows
    // to 150.
    for (int32_t i = startCount; i < capacity + 1; ++i) objects.push_back(ZQObjectBase::Alloc(0, KIND_UNSET));
    EXPECT_EQ(Object_Table.capacity, capacity * 3 / 2);
    // Growth must keep every object at its index, since tableIndex is how an object finds its
    // entry.
    for (ZQObjectBase* o : objects) EXPECT_EQ(Object_Table.entries[o->tableIndex], o);
    for (ZQObjectBase* o : objects) ZQObjectBase::Free(o);
    EXPECT_EQ(Object_Table.count, startCount);
}

TEST_F(ObjectBaseTest, PropertySettersAndExtensibility) {
    ZQObjectBase* o = ZQObjectBase::Alloc(0, KIND_UNSET);
    int marker = 0;
    o->SetReal("r", 2.5, PROP_WRITABLE);
    o->SetInt("i", -3, 0);
    o->SetBool("b", true, 0);
    o->SetString("s", "text", PROP_ENUMERABLE);
    o->SetPointer("p", &marker, 0);
    o->SetNull("n", 0);
    // The object holds itself as a property, yet the single Free at the end must release it.
    o->SetObject("o", o, 0);
    HeldValue v("copied");
    o->SetValue("v", v.get(), 7);
    o->SetString("s", "again", PROP_ENUMERABLE);  // replaces, releasing the old text

    // Use only for names known to be present, as the result of the look-up is dereferenced at
    // once. The absent "new" is therefore looked up directly further down.
    auto prop = [&](const char* name) { return &o->properties->FindByName(name)->value; };
    EXPECT_EQ(prop("r")->real, 2.5);
    EXPECT_EQ(prop("r")->flags, PROP_WRITABLE);
    // Integers and booleans are stored as reals, so -3 reads back as -3.0 and true as 1.0.
    EXPECT_EQ(prop("i")->Kind(), KIND_REAL);
    EXPECT_EQ(prop("i")->real, -3.0);
    EXPECT_EQ(prop("b")->real, 1.0);
    EXPECT_STREQ(ScriptValue_GetString(prop("s")), "again");
    EXPECT_EQ(prop("p")->ptr, &marker);
    EXPECT_EQ(prop("n")->Kind(), KIND_NULL);
    EXPECT_EQ(prop("o")->obj, o);
    EXPECT_EQ(prop("v")->str, v->str);
    EXPECT_EQ(prop("v")->flags, 7u);
    // Nine calls but eight names: the second write to "s" reused its node.
    EXPECT_EQ(o->properties->count, 8);

    EXPECT_TRUE(o->IsExtensible());
    // Extensibility is itself kept as a property under this name. While it is absent, the object
    // counts as extensible.
    o->SetBool("[[Extensible]]", false, 0);
    EXPECT_FALSE(o->IsExtensible());
    o->SetReal("r", 9.0, 0);  // refused, also for an existing property
    o->SetReal("new", 9.0, 0);
    EXPECT_EQ(prop("r")->real, 2.5);
    EXPECT_EQ(o->properties->FindByName("new"), nullptr);
    ZQObjectBase::Free(o);
}

TEST_F(ObjectBaseTest, NamedVariablesUseTheirSlotWhenTheyHaveOne) {
    Variable_SetNewFormat(true);
    Variable_SizeNameTables(4, 4);
    Variable_SetName("score", SELECTOR_GLOBAL, 1);
    Variable_SetName("speed", SELECTOR_SELF, 2);
    ZQObjectBase* global = ZQObjectBase::Alloc(4, KIND_UNSET);
    ZQObjectBase* other = ZQObjectBase::Alloc(4, KIND_UNSET);
    // Must be set before the look-ups: it decides whether a name is searched among the global
    // slots or the instance slots.
    Variable.GlobalObject = global;
    EXPECT_EQ(global->FindOrAddProperty("score"), &global->slots[1]);
    EXPECT_EQ(other->FindOrAddProperty("speed"), &other->slots[2]);
    // "speed" has no global slot: the global object keeps it as a property.
    ScriptValue* property = global->FindOrAddProperty("speed");
    EXPECT_EQ(property, &global->properties->FindByName("speed")->value);
    // Asking again returns the same value, so the first call's property is found and not added
    // twice.
    EXPECT_EQ(global->FindOrAddProperty("speed"), property);
    EXPECT_EQ(Variable_FindSlotName(global, "score"), 1);
    EXPECT_EQ(Variable_FindSlotName(other, "speed"), 2);
    ZQObjectBase::Free(global);
    ZQObjectBase::Free(other);
}

TEST_F(ObjectBaseTest, MarkReachesSlotsAndPropertiesOnce) {
    ZQObjectBase* root = ZQObjectBase::Alloc(2, KIND_UNSET);
    ZQObjectBase* bySlot = ZQObjectBase::Alloc(0, KIND_UNSET);
    ZQObjectBase* byProperty = ZQObjectBase::Alloc(0, KIND_UNSET);
    ZQObjectBase* unreachable = ZQObjectBase::Alloc(0, KIND_UNSET);
    root->slots[0].obj = bySlot;
    root->slots[0].kind = KIND_OBJECT;
    bySlot->SetObject("back", root, 0);  // a cycle
    bySlot->SetObject("next", byProperty, 0);
    // One byte per table entry, indexed by tableIndex, so the size must cover the whole capacity.
    std::vector<uint8_t> marks(Object_Table.capacity, 0);
    root->Mark(marks.data(), static_cast<int32_t>(marks.size()), 1);
    EXPECT_EQ(marks[root->tableIndex], 1);
    EXPECT_EQ(marks[bySlot->tableIndex], 1);
    EXPECT_EQ(marks[byProperty->tableIndex], 1);
    EXPECT_EQ(marks[unreachable->tableIndex], 0);
    // The last argument of Mark is stored as a stamp on the objects it reaches.
    EXPECT_EQ(byProperty->collectionStamp, 1u);
    root->slots[0] = ScriptValue::Unset();
    for (ZQObjectBase* o : {root, bySlot, byProperty, unreachable}) ZQObjectBase::Free(o);
}

TEST_F(ObjectBaseTest, MarkFollowsLongChainsWithoutRecursion) {
    std::vector<ZQObjectBase*> chain{ZQObjectBase::Alloc(0, KIND_UNSET)};
    // Builds a chain of 100001 objects, each reachable only through the one before it. Marking
    // with a nested call per object would need as many stack frames.
    for (int i = 0; i < 100000; ++i) {
        ZQObjectBase* next = ZQObjectBase::Alloc(0, KIND_UNSET);
        chain.back()->SetObject("next", next, 0);
        chain.push_back(next);
    }
    // Sized only after the chain is built, because the table grows while the objects are being
    // allocated.
    std::vector<uint8_t> marks(Object_Table.capacity, 0);
    chain.front()->Mark(marks.data(), static_cast<int32_t>(marks.size()), 7);
    for (ZQObjectBase* o : chain) ASSERT_EQ(marks[o->tableIndex], 1);
    EXPECT_EQ(chain.back()->collectionStamp, 7u);
    for (ZQObjectBase* o : chain) ZQObjectBase::Free(o);
}

TEST_F(ObjectBaseTest, NewObjectValues) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_SetNewObject(&v);
    ASSERT_EQ(v.Kind(), KIND_OBJECT);
    ASSERT_NE(v.obj, nullptr);
    EXPECT_GE(v.obj->tableIndex, 0);
    EXPECT_EQ(v.obj->type, OBJECT_TYPE_PLAIN);
    // A plain ScriptValue does not release its object on leaving scope, so the test frees it by
    // hand to keep the block count level.
    ZQObjectBase::Free(v.obj);
}

}  // namespace
