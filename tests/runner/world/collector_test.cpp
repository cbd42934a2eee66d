// The collector's roots and paths beyond object slots and properties: objects kept
// only in script arrays (of instances, of the global object, nested, shared,
// holding themselves) and only in the script containers stay alive step after
// step, and are freed once their holder lets go.

#include "world/instance_test_support.h"

#include "data/ds/ds_common.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_helpers.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"

namespace instancetest {
namespace {

// Each holder needs a case in Hold, a case in LetGo and a row in kHolders. Without its case in
// Hold, the object would have no holder and be freed by the first collection.
enum class Holder {
    InstanceArray,
    GlobalArray,
    NestedArrays,
    ArrayInAProperty,
    SharedArray,
    SelfHoldingArray,
    ArrayInAList,
    List,
    MapValue,
    MapKey,
    Grid,
    Queue,
    Stack,
    PriorityValue,
};

struct HolderCase {
    Holder holder;
    const char* name;
};

constexpr HolderCase kHolders[] = {
    {Holder::InstanceArray, "an instance variable's array"},
    {Holder::GlobalArray, "a global variable's array"},
    {Holder::NestedArrays, "an array in an array in an array"},
    {Holder::ArrayInAProperty, "an array in a plain object's property"},
    {Holder::SharedArray, "one array held by two instances"},
    {Holder::SelfHoldingArray, "an array that holds itself"},
    {Holder::ArrayInAList, "an array in a ds_list"},
    {Holder::List, "a ds_list"},
    {Holder::MapValue, "a ds_map value"},
    {Holder::MapKey, "a ds_map key"},
    {Holder::Grid, "a ds_grid cell"},
    {Holder::Queue, "a ds_queue"},
    {Holder::Stack, "a ds_stack"},
    {Holder::PriorityValue, "a ds_priority value"},
};

// Fills in the pointer and the kind by hand. The tests do not free such a value, because the life
// of an object depends on whether GC_Collect reaches it and not on a count, unlike that of an
// array.
ScriptValue ObjectValue(ZQObjectBase* object) {
    ScriptValue v = ScriptValue::Undefined();
    v.obj = object;
    v.kind = KIND_OBJECT;
    return v;
}

class CollectorTest : public InstanceTest {
protected:
    // The global object and the two instances are the starting points the tests hang their objects
    // on. Two instances are needed for the array that has two holders.
    void SetUp() override {
        InstanceTest::SetUp();
        Variable.ObjectModelEnabled = true;
        Variable.GlobalObject = ZQObjectBase::Alloc(kSlots, KIND_UNSET);
        first_ = Place(100001, -1, 0.0f);
        second_ = Place(100002, -1, 0.0f);
    }
    void TearDown() override {
        // The global object was allocated by this fixture, so it is freed here, and the pointer is
        // cleared before the base class tears down the rest.
        ZQObjectBase::Free(Variable.GlobalObject);
        Variable.GlobalObject = nullptr;
        InstanceTest::TearDown();
    }

    // Keeps `object` in the holder, as the only reference to it.
    void Hold(Holder holder, ZQObjectBase* object) {
        const ScriptValue value = ObjectValue(object);
        // A plain number placed beside the object in several holders, so that the collector has to
        // look past an element that is no object.
        const ScriptValue number = ScriptValue::Real(3.0);
        switch (holder) {
            case Holder::InstanceArray:
                ScriptValue_ArraySet(&first_->slots[1], &number, 0);
                ScriptValue_ArraySet(&first_->slots[1], &value, ARRAY_ROW_STRIDE + 2);  // [1][2]
                break;
            case Holder::GlobalArray:
                ScriptValue_ArraySet(&Variable.GlobalObject->slots[2], &value, 5);
                break;
            case Holder::NestedArrays: {
                ScriptValue inner = ScriptValue::Undefined();
                ScriptValue middle = ScriptValue::Undefined();
                ScriptValue_ArraySet(&inner, &value, 1);
                // Each ArraySet gives the outer array its own reference to the inner one. Once the
                // two locals are freed, the chain hangs from slot 0 of first_ alone.
                ScriptValue_ArraySet(&middle, &inner, 3);
                ScriptValue_ArraySet(&first_->slots[0], &middle, 0);
                ScriptValue_Free(&inner);
                ScriptValue_Free(&middle);
                break;
            }
            case Holder::ArrayInAProperty: {
                holderObject_ = ZQObjectBase::Alloc(0, KIND_UNSET);
                ScriptValue array = ScriptValue::Undefined();
                ScriptValue_ArraySet(&array, &value, 0);
                holderObject_->SetValue("items", &array, 7);
                ScriptValue_Free(&array);
                // The path to the object is second_, its property bag, that object's property
                // items and then element 0, so objects and arrays alternate on the way.
                second_->SetObject("bag", holderObject_, 7);
                break;
            }
            case Holder::SharedArray:
                ScriptValue_ArraySet(&first_->slots[3], &value, 0);
                // The copy shares the array and does not duplicate it, which the comparison of the
                // two arr pointers confirms.
                ScriptValue_Copy(&second_->slots[3], &first_->slots[3]);
                EXPECT_EQ(first_->slots[3].arr, second_->slots[3].arr);
                break;
            case Holder::SelfHoldingArray:
                ScriptValue_ArraySet(&first_->slots[2], &value, 1);
                // Element 0 now refers to the array that contains it, so the array holds one of
                // its own references. The check below makes sure that it is the same array and not
                // a copy.
                ScriptValue_ArraySet(&first_->slots[2], &first_->slots[2], 0);
                EXPECT_EQ(first_->slots[2].arr->rows[0].items[0].arr, first_->slots[2].arr);
                break;
            case Holder::ArrayInAList: {
                ScriptValue array = ScriptValue::Undefined();
                ScriptValue_ArraySet(&array, &value, 2);
                index_ = DS_ListCreate();
                DS.Lists.Get(index_)->Add(&array);
                ScriptValue_Free(&array);
                break;
            }
            case Holder::List:
                index_ = DS_ListCreate();
                DS.Lists.Get(index_)->Add(&number);
                DS.Lists.Get(index_)->Add(&value);
                break;
            case Holder::MapValue: {
                index_ = DS_MapCreate();
                const ScriptValue key = ScriptValue::Real(8.0);
                DS_GetMap(index_)->Set(&key, &value);
                break;
            }
            case Holder::MapKey:
                index_ = DS_MapCreate();
                DS_GetMap(index_)->Set(&value, &number);
                break;
            case Holder::Grid: {
                auto* grid = new CDS_Grid(3, 2);
                // The last cell of the 3 by 2 grid, so a walk that stops early in either direction
                // misses the object.
                grid->SetCell(2, 1, &value);
                index_ = DS.Grids.Add(grid);
                break;
            }
            case Holder::Queue: {
                auto* queue = new CDS_Queue();
                queue->Enqueue(&number);
                queue->Enqueue(&value);
                // The queue is now number, object, number. Taking the first one out leaves the
                // object at the front, with a number behind it.
                queue->Enqueue(&number);
                ScriptValue_Free(queue->Dequeue());  // the live part no longer starts at slot 0
                index_ = DS.Queues.Add(queue);
                break;
            }
            case Holder::Stack: {
                auto* stack = new CDS_Stack();
                stack->Push(&value);
                // The number goes on top, so the object is found only by looking below the top of
                // the stack.
                stack->Push(&number);
                index_ = DS.Stacks.Add(stack);
                break;
            }
            case Holder::PriorityValue: {
                auto* priority = new CDS_Priority();
                priority->Add(&number, &number);
                priority->Add(&value, &number);
                index_ = DS.Priorities.Add(priority);
                break;
            }
        }
    }

    // Drops what Hold kept, leaving no array or container behind.
    void LetGo(Holder holder) {
        switch (holder) {
            case Holder::InstanceArray:
            case Holder::NestedArrays:
                // Hold used slot 1 for the single array and slot 0 for the nested ones. Freeing
                // the outermost array also releases the arrays inside it, since nothing else
                // refers to them.
                ScriptValue_Free(&first_->slots[holder == Holder::InstanceArray ? 1 : 0]);
                break;
            case Holder::GlobalArray:
                ScriptValue_Free(&Variable.GlobalObject->slots[2]);
                break;
            case Holder::ArrayInAProperty:
                // Clearing the property cuts off the plain object in between as well, so the next
                // collection has to free two objects for the count to match again.
                second_->properties->Clear();
                break;
            case Holder::SharedArray:
                ScriptValue_Free(&first_->slots[3]);
                // A collection between the two releases shows that one remaining holder is enough.
                GC_Collect();
                EXPECT_NE(Object_Table.entries[kept_], nullptr) << "the second holder still keeps it";
                ScriptValue_Free(&second_->slots[3]);
                break;
            case Holder::SelfHoldingArray: {
                const ScriptValue zero = ScriptValue::Real(0.0);
                // Without this step, freeing the slot would still leave the array's reference to
                // itself, and its count would never reach zero.
                ScriptValue_ArraySet(&first_->slots[2], &zero, 0);  // the cycle of counts ends here
                ScriptValue_Free(&first_->slots[2]);
                break;
            }
            case Holder::ArrayInAList:
            case Holder::List:
                DS_ListDestroy(index_);
                break;
            case Holder::MapValue:
            case Holder::MapKey:
                DS_MapDestroy(index_);
                break;
            case Holder::Grid:
                // Take removes the container from its table and hands it over, so it is deleted
                // here. Lists and maps are released through their own destroy functions instead.
                delete DS.Grids.Take(index_);
                break;
            case Holder::Queue:
                delete DS.Queues.Take(index_);
                break;
            case Holder::Stack:
                delete DS.Stacks.Take(index_);
                break;
            case Holder::PriorityValue:
                delete DS.Priorities.Take(index_);
                break;
        }
    }

    CInstance* first_ = nullptr;
    CInstance* second_ = nullptr;
    ZQObjectBase* holderObject_ = nullptr;
    int32_t index_ = -1;
    int32_t kept_ = -1;
};

// Answers -1 when the property is missing or not a real, so an object that lost its properties
// cannot pass for one with the expected 7.
double PropertyOf(const ZQObjectBase* object, const char* name) {
    const VariableNode* node = object->properties.FindByName(name);
    return node != nullptr && node->value.Kind() == KIND_REAL ? node->value.real : -1.0;
}

TEST_F(CollectorTest, ObjectsKeptOnlyInArraysOrContainersLiveUntilTheHolderLetsGo) {
    for (const HolderCase& c : kHolders) {
        SCOPED_TRACE(c.name);
        // Garbage left from before is collected first; otherwise it would be counted in
        // objectsBefore and the comparison at the end would fail.
        GC_Collect();
        const int32_t objectsBefore = Object_Table.count;
        ZQObjectBase* object = ZQObjectBase::Alloc(0, KIND_UNSET);
        object->SetReal("hp", 7.0, 7);
        // The table index is kept because the pointer must not be followed once the object may
        // have been freed; the table entry shows whether it is still alive.
        kept_ = object->tableIndex;
        // No collection may run between Alloc and this call, because until then nothing the
        // collector walks refers to the object.
        Hold(c.holder, object);

        for (int step = 0; step < 3; ++step) {  // one collection a step
            EXPECT_FALSE(GC_Collect());
            const bool kept = Object_Table.entries[kept_] == object;
            EXPECT_TRUE(kept) << "freed at step " << step;
            if (!kept) break;  // a freed plain object waits in the pool: read, it has lost its properties
            EXPECT_EQ(PropertyOf(object, "hp"), 7.0);
        }

        LetGo(c.holder);
        GC_Collect();
        // An empty entry shows that the object went, and the count below that nothing else from
        // this round stayed, such as the plain object with the bag of items.
        EXPECT_EQ(Object_Table.entries[kept_], nullptr);
        EXPECT_EQ(Object_Table.count, objectsBefore);
        holderObject_ = nullptr;
        index_ = -1;
    }
}

// The array walk ends on cycles among arrays and objects, and an object reached
// both through an array and through a slot is marked once.
TEST_F(CollectorTest, ArraysAndObjectsInCyclesAreWalkedOnce) {
    ZQObjectBase* a = ZQObjectBase::Alloc(0, KIND_UNSET);
    ZQObjectBase* b = ZQObjectBase::Alloc(0, KIND_UNSET);
    const ScriptValue aValue = ObjectValue(a);
    const ScriptValue bValue = ObjectValue(b);
    ScriptValue ring = ScriptValue::Undefined();
    ScriptValue_ArraySet(&ring, &aValue, 0);
    ScriptValue_ArraySet(&ring, &bValue, 1);
    a->SetValue("ring", &ring, 7);  // a -> ring -> b, and ring -> a
    b->SetValue("ring", &ring, 7);
    // The local reference goes, so the array now lives through the properties of a and b alone.
    ScriptValue_Free(&ring);
    first_->SetObject("a", a, 7);
    // b can be reached in two ways: from this slot, and from first_ through a and the ring.
    second_->slots[0] = ObjectValue(b);

    const int32_t ai = a->tableIndex;
    const int32_t bi = b->tableIndex;
    for (int step = 0; step < 2; ++step) {
        GC_Collect();
        EXPECT_EQ(Object_Table.entries[ai], a);
        EXPECT_EQ(Object_Table.entries[bi], b);
    }
    // After the two roots are cut, a, b and the array still refer to one another, so they go only
    // if the collector judges by reach and not by references.
    first_->properties->Clear();
    second_->slots[0] = ScriptValue::Unset();
    GC_Collect();  // the objects go; their properties release the array
    EXPECT_EQ(Object_Table.entries[ai], nullptr);
    EXPECT_EQ(Object_Table.entries[bi], nullptr);
}

// A long chain of arrays, each the only element of the one before, is walked
// without deepening the stack.
TEST_F(CollectorTest, LongChainsOfNestedArraysAreWalked) {
    ZQObjectBase* object = ZQObjectBase::Alloc(0, KIND_UNSET);
    ScriptValue chain = ObjectValue(object);
    for (int i = 0; i < 100000; ++i) {
        ScriptValue outer = ScriptValue::Undefined();
        // The new array takes its own reference to the chain so far and the local one is dropped,
        // so each array has exactly one holder, the next one out. The first pass wraps the object
        // itself.
        ScriptValue_ArraySet(&outer, &chain, 0);
        ScriptValue_Free(&chain);
        chain = outer;
    }
    first_->slots[0] = chain;  // the slot takes the reference
    const int32_t index = object->tableIndex;
    GC_Collect();
    EXPECT_EQ(Object_Table.entries[index], object);
    // This releases all 100000 arrays, each losing its last reference with the one around it. The
    // object at the end stays until the collection that follows.
    ScriptValue_Free(&first_->slots[0]);
    GC_Collect();
    EXPECT_EQ(Object_Table.entries[index], nullptr);
}

}  // namespace
}  // namespace instancetest
