// Variable access by id: builtin and slot variables on one instance, instance
// selectors over a fake room, the global object and the scope chains.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/registry/instance_world.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/static_tables.h"
#include "value_test_support.h"

namespace {

// Reads and writes variables by id on instances of a small made-up room. An id from
// VARIABLE_ID_SLOT_BASE up names a slot and a small id names a builtin variable with a getter and
// perhaps a setter. A selector is turned into instances by asking the world through FindInstance
// and Walk, with marked and deactivated instances filtered out by the access code. The world
// pointer, the builtin variables, the name tables, the global object and the error record are
// shared state, which the fixture sets up and clears. Instances of the room have kSlots slots, a
// number the range errors quote.
constexpr int32_t kSlots = 8;

// A room for the selectors: instances are script objects with their flags kept
// beside them.
class FakeWorld final : public IInstanceWorld {
public:
    // The entry owns its object, which the world's destructor deletes; the other lists only borrow
    // pointers to it. The two flags are kept here and answered through the interface.
    struct Entry {
        ZQObjectBase* object;
        int32_t id;
        int32_t objectIndex;
        bool marked;
        bool deactivated;
    };

    ~FakeWorld() override {
        for (Entry& e : entries) delete e.object;
    }

    // A deactivated instance is left out of the active list but stays in its object's list, and a
    // marked one is in both. The access code therefore has to check the flags and cannot rely on
    // the lists alone.
    CInstance* Add(int32_t id, int32_t objectIndex, bool marked = false, bool deactivated = false) {
        Entry e{new ZQObjectBase(kSlots, KIND_UNSET), id, objectIndex, marked, deactivated};
        entries.push_back(e);
        CInstance* instance = Variable_InstanceOf(e.object);
        if (!deactivated) active.push_back(instance);
        byObject[objectIndex].push_back(instance);
        return instance;
    }
    // The reference points into the vector, so a later Add may invalidate it: use it at once. For
    // an unknown instance the test is failed and the first entry returned, just to have something
    // to refer to.
    Entry& Of(const CInstance* instance) {
        for (Entry& e : entries) {
            if (Variable_InstanceOf(e.object) == instance) return e;
        }
        ADD_FAILURE() << "not an instance of the world";
        return entries.front();
    }
    // Slot 0 of the instance of that id.
    double Slot0(int32_t id) {
        for (Entry& e : entries) {
            // -999 means the slot holds no real, as before its first write; -1000 below means
            // there is no such instance.
            if (e.id == id) return e.object->slots[0].Kind() == KIND_REAL ? e.object->slots[0].real : -999.0;
        }
        return -1000.0;
    }

    // Finds marked and deactivated instances too. Whether they count is for the caller to decide.
    CInstance* FindInstance(int32_t id) override {
        for (Entry& e : entries) {
            if (e.id == id) return Variable_InstanceOf(e.object);
        }
        return nullptr;
    }
    void Walk(InstanceWalk walk, int32_t objectIndex, InstanceVisitor visitor, void* context) override {
        const std::vector<CInstance*>* list = nullptr;
        switch (walk) {
            case InstanceWalk::Active:
                list = &active;
                break;
            case InstanceWalk::OfObject:
                // Indexing the map creates an empty list for an object without instances, so this
                // walk has a list to go through whatever the index.
                list = &byObject[objectIndex];
                break;
            case InstanceWalk::QueuedObjectChanges:
                list = &queuedObjectChanges;
                break;
            case InstanceWalk::QueuedActivations:
                list = &queuedActivations;
                break;
        }
        for (CInstance* i : *list) {
            // A visitor answering false ends the walk, which is how a read can stop at the first
            // instance that suits it.
            if (!visitor(i, context)) return;
        }
    }
    bool IsMarkedForDeletion(const CInstance* i) override { return Of(i).marked; }
    bool IsDeactivated(const CInstance* i) override { return Of(i).deactivated; }
    int32_t ObjectIndexOf(const CInstance* i) override { return Of(i).objectIndex; }
    const char* ObjectName(int32_t objectIndex) override {
        // Static, so the returned text stays valid after the call. Object 7 has a name but no
        // instances, and object 5 has no name, which the name test relies on.
        static const std::map<int32_t, std::string> names = {
            {3, "obj_alien"}, {4, "obj_ship"}, {7, "obj_empty"}, {9, "obj_boss"}};
        auto it = names.find(objectIndex);
        return it != names.end() ? it->second.c_str() : nullptr;
    }

    std::vector<Entry> entries;
    // Kept in the order of addition, so reading through SELECTOR_ALL meets the alien first.
    std::vector<CInstance*> active;
    std::map<int32_t, std::vector<CInstance*>> byObject;
    // The two queues are not filled by Add; a test puts instances in by hand.
    std::vector<CInstance*> queuedObjectChanges;
    std::vector<CInstance*> queuedActivations;
};

// Builtin variables: getter n answers 1000 + n; "xro" is read-only; "x" stores
// into a field.
double g_builtinX = 0;
// Each N gives a routine of its own with its own answer, so the value read tells which entry was
// called: 1003 can only come from GetN<3>.
template <int N>
bool GetN(CInstance*, int32_t, ScriptValue* out) {
    ScriptValue_SetReal(out, 1000 + N);
    return true;
}
bool SetX(CInstance*, int32_t, const ScriptValue* v) {
    g_builtinX = v->real;
    return true;
}

class VariableAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        // Emptied first so that the ids are the order of the additions below: b0 is 0, b1 is 1, x
        // is 2 and b3 is 3.
        BuiltinVariable_FreeAll();
        BuiltinVariable_Add("b0", GetN<0>, nullptr);
        BuiltinVariable_Add("b1", GetN<1>, nullptr);
        BuiltinVariable_Add("x", GetN<2>, SetX);
        BuiltinVariable_Add("b3", GetN<3>, nullptr);
        // Object 7 has no instances; object 3 has a live, a deactivated and a
        // marked instance; object 4 one live instance.
        alien = world.Add(100001, 3);
        world.Add(100002, 3, false, true);
        world.Add(100003, 3, true, false);
        ship = world.Add(100004, 4);
        Instance_SetWorld(&world);
    }
    void TearDown() override {
        // Takes the world out while it still exists, since it is a member of the fixture and is
        // destroyed after this.
        Instance_SetWorld(nullptr);
        BuiltinVariable_FreeAll();
        Variable_FreeNameTables();
        // The global test points this at an object on its own stack, which is gone by now.
        Variable.GlobalObject = nullptr;
        Array_AccessError = AccessErrorRecord{};
    }
    // Reads through a selector and hands the value back as a double. A result that is not a real
    // comes out as -999, which no test stores.
    static bool Get(int32_t selector, int32_t id, double* value) {
        HeldValue out;
        const bool ok = Variable_GetOnSelector(selector, id, ARRAY_INDEX_NONE, out.get());
        *value = out->Kind() == KIND_REAL ? out->real : -999.0;
        return ok;
    }

    FakeWorld world;
    CInstance* alien = nullptr;
    CInstance* ship = nullptr;
};

// Goes straight to the instance and past the selectors, so marked and deactivated instances can be
// given a value too.
void SetSlot0(FakeWorld& world, int32_t id, double value) {
    const ScriptValue v = ScriptValue::Real(value);
    Variable_SetValue(world.FindInstance(id), VARIABLE_ID_SLOT_BASE, ARRAY_INDEX_NONE, &v);
}

TEST_F(VariableAccessTest, SlotAndBuiltinVariablesOfOneInstance) {
    HeldValue out;
    const ScriptValue five = ScriptValue::Real(5.5);
    ASSERT_TRUE(Variable_SetValue(alien, VARIABLE_ID_SLOT_BASE + 5, ARRAY_INDEX_NONE, &five));
    EXPECT_EQ(Variable_ObjectOf(alien)->slots[5].real, 5.5);
    ASSERT_TRUE(Variable_GetValue(alien, VARIABLE_ID_SLOT_BASE + 5, ARRAY_INDEX_NONE, out.get()));
    EXPECT_EQ(out->real, 5.5);
    ASSERT_TRUE(Variable_GetValue(alien, 3, ARRAY_INDEX_NONE, out.get()));
    EXPECT_EQ(out->real, 1003.0);

    // Elements: slot 6 becomes an array.
    const ScriptValue seven = ScriptValue::Real(7);
    // An element index is row * ARRAY_ROW_STRIDE + column, so this is row 1, column 2. Writing it
    // turns the unset slot into an array.
    ASSERT_TRUE(Variable_SetValue(alien, VARIABLE_ID_SLOT_BASE + 6, ARRAY_ROW_STRIDE + 2, &seven));
    ASSERT_TRUE(Variable_GetValue(alien, VARIABLE_ID_SLOT_BASE + 6, ARRAY_ROW_STRIDE + 2, out.get()));
    EXPECT_EQ(out->real, 7.0);
    ASSERT_TRUE(Variable_GetValue(alien, VARIABLE_ID_SLOT_BASE + 6, ARRAY_INDEX_NONE, out.get()));
    EXPECT_EQ(out->Kind(), KIND_ARRAY);

    // A read-only builtin refuses the write; a settable one takes it.
    EXPECT_FALSE(Variable_SetValue(alien, 1, ARRAY_INDEX_NONE, &five));
    EXPECT_TRUE(Variable_SetValue(alien, 2, ARRAY_INDEX_NONE, &five));
    EXPECT_EQ(g_builtinX, 5.5);
    // The getter and setter receive the instance and the array index.
    static CInstance* seenInstance;
    // Both are static so that the getter below can reach them without a capture.
    static int32_t seenIndex;
    BuiltinVariable_Add(
        "probe",
        [](CInstance* i, int32_t index, ScriptValue* o) {
            seenInstance = i;
            seenIndex = index;
            ScriptValue_SetReal(o, 1);
            return true;
        },
        nullptr);
    // The probe was the fifth variable added, so its id is 4. The index for row 3, column 1 must
    // reach the getter undivided.
    ASSERT_TRUE(Variable_GetValue(ship, 4, 3 * ARRAY_ROW_STRIDE + 1, out.get()));
    EXPECT_EQ(seenInstance, ship);
    EXPECT_EQ(seenIndex, 3 * ARRAY_ROW_STRIDE + 1);
    // Builtin ids that name no entry answer false.
    EXPECT_FALSE(Variable_GetValue(alien, 5, ARRAY_INDEX_NONE, out.get()));
    EXPECT_FALSE(Variable_SetValue(alien, 9999, ARRAY_INDEX_NONE, &five));
}

TEST_F(VariableAccessTest, IdsOutsideTheSlotsAreErrorsNotReads) {
    ErrorCapture errors;
    // Starts at 3 so that the 0 checked below must come from the failed read, which overwrites its
    // output.
    HeldValue out(3.0);
    const ScriptValue v = ScriptValue::Real(1);
    // The first id is one past the last slot, 7. The last two are too large to be builtin
    // variables here and get the same slot error.
    for (int32_t id : {VARIABLE_ID_SLOT_BASE + kSlots, VARIABLE_ID_SLOT_BASE + 100000, 10000, 99999}) {
        EXPECT_FALSE(Variable_GetValue(alien, id, ARRAY_INDEX_NONE, out.get())) << id;
        EXPECT_NE(errors.Take().find("outside the 8 slots"), std::string::npos) << id;
        EXPECT_EQ(out->real, 0.0);
        EXPECT_FALSE(Variable_SetValue(alien, id, ARRAY_INDEX_NONE, &v)) << id;
        EXPECT_NE(errors.Take().find("outside the 8 slots"), std::string::npos) << id;
    }
}

TEST_F(VariableAccessTest, AnObjectWithoutSlotsKeepsVariablesInItsList) {
    // With no slot array at all, a slot id is not out of range: the value goes into the property
    // list under the full id.
    ZQObjectBase plain(0, KIND_UNSET);
    CInstance* instance = Variable_InstanceOf(&plain);
    const ScriptValue v = ScriptValue::Real(4);
    EXPECT_TRUE(Variable_SetValue(instance, VARIABLE_ID_SLOT_BASE + 40, ARRAY_INDEX_NONE, &v));
    EXPECT_TRUE(plain.properties->Contains(VARIABLE_ID_SLOT_BASE + 40));
    HeldValue out;
    EXPECT_TRUE(Variable_GetValue(instance, VARIABLE_ID_SLOT_BASE + 40, ARRAY_INDEX_NONE, out.get()));
    EXPECT_EQ(out->real, 4.0);
}

TEST_F(VariableAccessTest, ReadsThroughSelectors) {
    // Gives each instance the last digit of its id, so the value read names the instance it came
    // from.
    for (int32_t id : {100001, 100002, 100003, 100004}) SetSlot0(world, id, id - 100000);
    const int32_t slot0 = VARIABLE_ID_SLOT_BASE;
    struct Case {
        int32_t selector;
        bool found;
        double value;
    } cases[] = {
        {SELECTOR_ALL, true, 1},  // the first live instance of the active list
        {3, true, 1},             // object 3: its live instance
        {4, true, 4},
        {7, false, 0},       // no instances
        {100002, true, 2},   // deactivated: readable by id
        {100003, false, 0},  // marked for deletion
        {100099, false, 0},  // no such instance
        {SELECTOR_NOONE, false, 0},
        {SELECTOR_GLOBAL, false, 0},
    };
    for (const Case& c : cases) {
        // Set to 7 so that both outcomes must be written: a successful read clears the flag to 0
        // and a failed one sets it to 1.
        Array_AccessError.instanceNotFound = 7;
        double value = 0;
        EXPECT_EQ(Get(c.selector, slot0, &value), c.found) << c.selector;
        EXPECT_EQ(Array_AccessError.instanceNotFound, c.found ? 0 : 1) << c.selector;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.selector;
        }
    }
    // The deactivated instance is not reached through its object.
    world.Of(alien).deactivated = true;
    // Object 3 now has no usable instance: two are deactivated and one is marked for deletion.
    double value = 0;
    EXPECT_FALSE(Get(3, slot0, &value));
    EXPECT_TRUE(Get(100002, slot0, &value));
    EXPECT_EQ(value, 2.0);
    // The alien is still in the active list, as only its flag was changed, so the read has to skip
    // it by the flag and go on to the ship's 4.
    EXPECT_TRUE(Get(SELECTOR_ALL, slot0, &value));
    EXPECT_EQ(value, 4.0);

    // An instance with a queued change to object 9, or a queued activation.
    CInstance* boss = world.Add(100005, 9);
    // Takes the new instance out of its object's own list, so that for object 9 the queue has to
    // supply it.
    world.byObject[9].clear();
    world.queuedObjectChanges.push_back(boss);
    SetSlot0(world, 100005, 5);
    EXPECT_TRUE(Get(9, slot0, &value));
    EXPECT_EQ(value, 5.0);
    world.queuedObjectChanges.clear();
    world.queuedActivations.push_back(boss);
    EXPECT_TRUE(Get(9, slot0, &value));
    // The queued instance belongs to object 9 and must not answer for object 8: queue entries
    // count only when their object index matches.
    EXPECT_FALSE(Get(8, slot0, &value));

    // The slot forms read slot numbers and leave the flag alone.
    Array_AccessError.instanceNotFound = 0;
    HeldValue out;
    // These forms take 0 for the first slot, without VARIABLE_ID_SLOT_BASE added.
    EXPECT_TRUE(Variable_GetSlotOnSelector(4, 0, ARRAY_INDEX_NONE, out.get()));
    EXPECT_EQ(out->real, 4.0);
    EXPECT_TRUE(Variable_GetSlotByInstanceId(100002, 0, ARRAY_INDEX_NONE, out.get()));
    EXPECT_EQ(out->real, 2.0);
    EXPECT_TRUE(Variable_GetSlotFromObject(9, 0, ARRAY_INDEX_NONE, out.get()));
    EXPECT_FALSE(Variable_GetSlotOnSelector(7, 0, ARRAY_INDEX_NONE, out.get()));
    // The failed read of object 7 just above would have set this to 1 in the id form.
    EXPECT_EQ(Array_AccessError.instanceNotFound, 0);
}

TEST_F(VariableAccessTest, WritesThroughSelectors) {
    ErrorCapture errors;
    const int32_t slot0 = VARIABLE_ID_SLOT_BASE;
    const ScriptValue v = ScriptValue::Real(9);
    EXPECT_FALSE(Variable_SetOnSelector(7, slot0, ARRAY_INDEX_NONE, &v));
    EXPECT_NE(errors.Take().find("Unable to find any instance for object index '7'"), std::string::npos);

    // Object 3: only the live, active instance is written.
    EXPECT_TRUE(Variable_SetOnSelector(3, slot0, ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(world.Slot0(100001), 9.0);
    // The deactivated and the marked instance are both in object 3's list, and both still show an
    // unset slot: writing through an object passes them over.
    EXPECT_EQ(world.Slot0(100002), -999.0);
    EXPECT_EQ(world.Slot0(100003), -999.0);
    EXPECT_EQ(errors.Take(), "");

    // All: every live instance of the active list.
    const ScriptValue w = ScriptValue::Real(4);
    EXPECT_TRUE(Variable_SetOnSelector(SELECTOR_ALL, slot0, ARRAY_INDEX_NONE, &w));
    EXPECT_EQ(world.Slot0(100001), 4.0);
    EXPECT_EQ(world.Slot0(100004), 4.0);
    // This instance is in the active list, so it was passed over because of its mark. The
    // deactivated one is not in that list at all.
    EXPECT_EQ(world.Slot0(100003), -999.0);

    // An id: the deactivated instance is written, the marked one is not.
    EXPECT_TRUE(Variable_SetOnSelector(100002, slot0, ARRAY_INDEX_NONE, &w));
    EXPECT_EQ(world.Slot0(100002), 4.0);
    EXPECT_FALSE(Variable_SetOnSelector(100003, slot0, ARRAY_INDEX_NONE, &w));
    EXPECT_NE(errors.Take().find("object index '100003'"), std::string::npos);

    // Other negative selectors answer false at once, without an error.
    EXPECT_FALSE(Variable_SetOnSelector(SELECTOR_NOONE, slot0, ARRAY_INDEX_NONE, &w));
    EXPECT_EQ(errors.Take(), "");

    // The answer is the last write's: a read-only builtin answers false.
    EXPECT_FALSE(Variable_SetOnSelector(4, 1, ARRAY_INDEX_NONE, &w));

    // Queued object changes are written when their new object matches.
    CInstance* boss = world.Add(100005, 9);
    // Leaves object 9's own list empty, as in the read test, so the write has to find the instance
    // in the queue.
    world.byObject[9].clear();
    world.queuedObjectChanges.push_back(boss);
    EXPECT_TRUE(Variable_SetOnSelector(9, slot0, ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(world.Slot0(100005), 9.0);

    // The slot form: no error when nothing is found.
    EXPECT_FALSE(Variable_SetSlotOnSelector(7, 0, ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(errors.Take(), "");
    EXPECT_TRUE(Variable_SetSlotOnSelector(4, 0, ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(world.Slot0(100004), 9.0);
}

TEST_F(VariableAccessTest, SelectorObjectNames) {
    EXPECT_STREQ(Variable_SelectorObjectName(SELECTOR_ALL), "obj_alien");
    EXPECT_STREQ(Variable_SelectorObjectName(4), "obj_ship");
    // An object's name is looked up by its index and needs no instance, while the names for an
    // instance id and for SELECTOR_ALL depend on finding one.
    EXPECT_STREQ(Variable_SelectorObjectName(7), "obj_empty");
    EXPECT_STREQ(Variable_SelectorObjectName(5), "<unknown_object>");
    EXPECT_STREQ(Variable_SelectorObjectName(100004), "obj_ship");
    // The instance exists and its object has a name, but it is marked for deletion and so is not
    // found.
    EXPECT_STREQ(Variable_SelectorObjectName(100003), "<unknown_object>");
    EXPECT_STREQ(Variable_SelectorObjectName(SELECTOR_NOONE), "<unknown_object>");
    world.active.clear();
    Array_AccessError.instanceNotFound = 0;
    EXPECT_STREQ(Variable_SelectorObjectName(SELECTOR_ALL), "<unknown_object>");
    // Asking only for a name sets the same flag as a failed read when the selector finds nothing.
    EXPECT_EQ(Array_AccessError.instanceNotFound, 1);
    // Without a world every selector finds nothing.
    Instance_SetWorld(nullptr);
    double value;
    EXPECT_FALSE(Get(3, VARIABLE_ID_SLOT_BASE, &value));
    EXPECT_STREQ(Variable_SelectorObjectName(3), "<unknown_object>");
}

// Used for its address, which the test compares with the routine stored in a function object; it
// is not called here.
void BuiltinMarker(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    result = ScriptValue::Real(1);
}

TEST_F(VariableAccessTest, GlobalVariablesAndTheirFallBacks) {
    Builtin_FreeTable();
    Function_Add("show_message", BuiltinMarker, 1);
    Variable_SetNewFormat(true);
    // The first size is for global names and the second for instance names. Unset globals are
    // looked up by name, so the names must be in place before the reads below.
    Variable_SizeNameTables(4, 4);
    Variable_SetName("score", SELECTOR_GLOBAL, 0);
    Variable_SetName("named", SELECTOR_GLOBAL, 1);
    // A global that shares its name with the builtin added above, which is what lets its unset
    // slot read as a function.
    Variable_SetName("show_message", SELECTOR_GLOBAL, 2);
    ZQObjectBase global(4, KIND_UNSET);
    Variable.GlobalObject = &global;

    const ScriptValue v = ScriptValue::Real(12);
    EXPECT_TRUE(Variable_SetGlobal(VARIABLE_ID_SLOT_BASE, ARRAY_INDEX_NONE, &v));
    // The first write to an unset slot gives it all three attributes. The slot is then cut down to
    // one by hand, to show that a later write keeps what it finds.
    EXPECT_EQ(global.slots[0].flags, PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE);
    global.slots[0].flags = PROP_WRITABLE;
    const ScriptValue w = ScriptValue::Real(13);
    EXPECT_TRUE(Variable_SetGlobal(VARIABLE_ID_SLOT_BASE, ARRAY_INDEX_NONE, &w));
    EXPECT_EQ(global.slots[0].flags, PROP_WRITABLE);  // kept

    HeldValue out;
    EXPECT_TRUE(Variable_GetGlobal(VARIABLE_ID_SLOT_BASE, ARRAY_INDEX_NONE, out.get()));
    EXPECT_EQ(out->real, 13.0);
    // An unset slot: the property of the global name, then a function object.
    global.SetReal("named", 77, 0);
    // Slot 1 was never written, so its number leads to the name "named" and from there to the
    // property of that name.
    EXPECT_TRUE(Variable_GetGlobal(VARIABLE_ID_SLOT_BASE + 1, ARRAY_INDEX_NONE, out.get()));
    EXPECT_EQ(out->real, 77.0);
    EXPECT_TRUE(Variable_GetGlobal(VARIABLE_ID_SLOT_BASE + 2, ARRAY_INDEX_NONE, out.get()));
    ASSERT_EQ(out->Kind(), KIND_OBJECT);
    // The function object made for the builtin keeps the routine's address in this property.
    const VariableNode* call = out->obj->properties->FindByName("[[Call_Cpp]]");
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->value.ptr, reinterpret_cast<void*>(BuiltinMarker));
    // The test frees the function object itself, so the holder is then emptied to keep it from
    // releasing the same object again.
    ZQObjectBase::Free(out->obj);
    *out.get() = ScriptValue::Undefined();
    // A name found nowhere stays unset.
    EXPECT_TRUE(Variable_GetGlobal(VARIABLE_ID_SLOT_BASE + 3, ARRAY_INDEX_NONE, out.get()));
    // Slot 3 was given no name, so there is nothing to fall back on, yet the read still answers
    // true.
    EXPECT_EQ(out->Kind(), KIND_UNSET);
    Builtin_FreeTable();
    CVariableList::FreePool();
    ObjectPool_Free();
}

TEST_F(VariableAccessTest, ScopeChains) {
    Variable_SetNewFormat(true);
    Variable_SizeNameTables(0, 8);
    Variable_SetName("a", SELECTOR_SELF, 0);
    Variable_SetName("b", SELECTOR_SELF, 1);
    Variable_SetName("c", SELECTOR_SELF, 6);
    // Two slots each, so a and b have slots here while c, slot 6, can only be kept in a property
    // list.
    ZQObjectBase inner(2, KIND_UNSET);
    ZQObjectBase outer(2, KIND_UNSET);
    // Scopes are searched from the front, and the first also takes new variables.
    ZQObjectBase* scopes[] = {&inner, &outer};
    const int32_t a = VARIABLE_ID_SLOT_BASE, b = VARIABLE_ID_SLOT_BASE + 1, c = VARIABLE_ID_SLOT_BASE + 6;

    // Held by the outer scope: reads and writes go there.
    outer.slots[1] = ScriptValue::Real(5);
    outer.slots[1].flags = PROP_WRITABLE;
    HeldValue out;
    EXPECT_TRUE(Variable_GetInScope(scopes, 2, b, ARRAY_INDEX_NONE, out.get()));
    EXPECT_EQ(out->real, 5.0);
    const ScriptValue v = ScriptValue::Real(6);
    EXPECT_TRUE(Variable_SetInScope(scopes, 2, b, ARRAY_INDEX_NONE, &v));
    // The write follows the variable to the scope that holds it; a copy in the inner scope would
    // hide the outer value from then on.
    EXPECT_EQ(outer.slots[1].real, 6.0);
    EXPECT_EQ(outer.slots[1].flags, PROP_WRITABLE);
    EXPECT_EQ(inner.slots[1].Kind(), KIND_UNSET);
    // Held nowhere: the first scope's slot, flags 7; past its slots, its list.
    EXPECT_TRUE(Variable_SetInScope(scopes, 2, a, ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(inner.slots[0].real, 6.0);
    EXPECT_EQ(inner.slots[0].flags, 7u);
    EXPECT_TRUE(Variable_SetInScope(scopes, 2, c, ARRAY_INDEX_NONE, &v));
    EXPECT_TRUE(inner.properties->Contains(c));
    // A named property of the instance name counts as held.
    outer.SetReal("c", 3, PROP_CONFIGURABLE);
    // Leaves out the inner scope, which by now holds c in its list and would answer with 6 before
    // the outer one was asked.
    ZQObjectBase* justOuter[] = {&outer};
    EXPECT_TRUE(Variable_GetInScope(justOuter, 1, c, ARRAY_INDEX_NONE, out.get()));
    EXPECT_EQ(out->real, 3.0);

    // Deleting needs the configurable attribute.
    EXPECT_FALSE(Variable_DeleteInScope(scopes, 2, b, ARRAY_INDEX_NONE));
    // The slot's attributes were set to PROP_WRITABLE alone, so the delete is refused and the
    // value stays.
    EXPECT_EQ(outer.slots[1].real, 6.0);
    // This one can be deleted because the earlier write created it with the default attributes,
    // the configurable one included.
    EXPECT_TRUE(Variable_DeleteInScope(scopes, 2, a, ARRAY_INDEX_NONE));
    EXPECT_EQ(inner.slots[0].Kind(), KIND_UNSET);
    // A variable held as a named property is deleted by its id as well, through the same name it
    // was read by.
    EXPECT_TRUE(Variable_DeleteInScope(justOuter, 1, c, ARRAY_INDEX_NONE));
    EXPECT_EQ(outer.properties->FindByName("c"), nullptr);
    EXPECT_TRUE(Variable_DeleteInScope(scopes, 2, a, ARRAY_INDEX_NONE));  // found nowhere
    // A name held nowhere reads as unset.
    EXPECT_TRUE(Variable_GetInScope(scopes, 2, a, ARRAY_INDEX_NONE, out.get()));
    EXPECT_EQ(out->Kind(), KIND_UNSET);
}

}  // namespace
