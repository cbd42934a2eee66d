// Events: the look-up through parent chains (and the Collision rule for ancestors
// of the other object), PerformEvent's current event and recursion guard, the
// room-change gate, PerformEventAll, the per-event object lists and the colour
// conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/vm/vm.h"
#include "data_image_objects.h"
#include "event_test_support.h"
#include "qasm.h"
#include "runner/events/action_relative.h"
#include "runner/events/event.h"
#include "runner/events/event_dispatch.h"

namespace {

using eventtest::ErrorCapture;
using eventtest::EventWorld;
using eventtest::RoutineCall;
using eventtest::TestCode;

class EventTest : public EventWorld {};

// The child gets no events of its own, so every routine that runs here has to be found in the
// parent's table. The two checks after it tell apart look-ups that climb the chain from those that
// stay with one object.
TEST_F(EventTest, AChildRunsItsParentsStepWithTheParentAsEventObject) {
    CObject* p = NewObject();
    SetEvent(p, EVENT_STEP, EVENT_STEP_NORMAL, 1);
    SetEvent(p, EVENT_ALARM, 0, 2);
    CObject* c = NewObject(p->index);
    CInstance* child = Place(100001, c->index);

    // Values the events below do not set themselves, so that a current event left over from a run,
    // or cleared instead of restored, shows in the checks at the end.
    CurrentEvent.event_object = 77;
    CurrentEvent.event_type = 5;
    CurrentEvent.event_number = 6;
    EXPECT_TRUE(PerformEvent(child, child, c->index, EVENT_STEP, EVENT_STEP_NORMAL));
    EXPECT_TRUE(PerformEvent(child, child, c->index, EVENT_ALARM, 0));
    // Neither the child nor the parent has alarm 1, so the walk up the chain ends with false and
    // runs nothing. The call count of 2 below confirms it.
    EXPECT_FALSE(PerformEvent(child, child, c->index, EVENT_ALARM, 1));

    ASSERT_EQ(TestCode::calls.size(), 2u);
    const RoutineCall& step = TestCode::calls[0];
    EXPECT_EQ(step.routine, 1);
    EXPECT_EQ(step.self, 100001);
    // The event object is the object whose table held the event, not the object of the instance.
    // Here the instance is of the child, but the parent is recorded.
    EXPECT_EQ(step.eventObject, p->index);
    EXPECT_EQ(step.eventType, EVENT_STEP);
    EXPECT_EQ(step.eventNumber, EVENT_STEP_NORMAL);
    EXPECT_EQ(TestCode::calls[1].routine, 2);
    // The current event is restored afterwards.
    EXPECT_EQ(CurrentEvent.event_object, 77);
    EXPECT_EQ(CurrentEvent.event_type, 5);
    EXPECT_EQ(CurrentEvent.event_number, 6);

    // Starting at -1 makes sure that the index checked below was written by FindEvent.
    int32_t owner = -1;
    EXPECT_NE(FindEvent(c->index, EVENT_STEP, EVENT_STEP_NORMAL, &owner), nullptr);
    EXPECT_EQ(owner, p->index);
    // HasEvent searches the whole chain while GetEvent reads just the object's own table. Code
    // that swaps one for the other would lose inherited events or take them for the object's own.
    EXPECT_TRUE(c->HasEvent(EVENT_ALARM, 0));
    EXPECT_EQ(c->GetEvent(EVENT_ALARM, 0), nullptr);  // not its own
    EXPECT_TRUE(c->InheritsFrom(p->index));
    // Inheritance is strict: an object does not count as its own ancestor.
    EXPECT_FALSE(c->InheritsFrom(c->index));
}

// Both ancestors have a Step. The search starts at the child and stops at the first match, so the
// parent's routine 2 runs and the grandparent's routine 1 does not.
TEST_F(EventTest, TheNearestEventInTheChainWins) {
    CObject* grand = NewObject();
    SetEvent(grand, EVENT_STEP, EVENT_STEP_NORMAL, 1);
    CObject* parent = NewObject(grand->index);
    SetEvent(parent, EVENT_STEP, EVENT_STEP_NORMAL, 2);
    CObject* child = NewObject(parent->index);
    CInstance* instance = Place(100001, child->index);

    PerformEvent(instance, instance, child->index, EVENT_STEP, EVENT_STEP_NORMAL);
    ASSERT_EQ(TestCode::calls.size(), 1u);
    EXPECT_EQ(TestCode::calls[0].routine, 2);
    EXPECT_EQ(TestCode::calls[0].eventObject, parent->index);
}

// For a Collision event the number is the index of the other object. The look-up therefore has two
// chains to follow: that of the object whose event is wanted, and that of the object it meets.
TEST_F(EventTest, ACollisionEventForAParentFiresForItsChildren) {
    CObject* p = NewObject();
    SetEvent(p, EVENT_COLLISION, p->index, 3);  // P collides with P
    CObject* c = NewObject(p->index);
    CObject* bullet = NewObject();
    SetEvent(bullet, EVENT_COLLISION, p->index, 4);  // bullet collides with P
    CInstance* a = Place(100001, c->index);
    CInstance* b = Place(100002, c->index);
    CInstance* shot = Place(100003, bullet->index);

    // C meets C: found through C's chain for the other's ancestor P.
    EXPECT_TRUE(PerformEvent(a, b, c->index, EVENT_COLLISION, c->index));
    // The bullet meets a C: its event for P runs with the C instance as other.
    EXPECT_TRUE(PerformEvent(shot, a, bullet->index, EVENT_COLLISION, c->index));
    // Nothing for a number that names no object, or an unrelated one.
    EXPECT_FALSE(PerformEvent(shot, a, bullet->index, EVENT_COLLISION, 999));
    // The bullet has a Collision event for P alone, and the bullet does not descend from P, so
    // meeting another bullet finds nothing.
    EXPECT_FALSE(PerformEvent(shot, shot, bullet->index, EVENT_COLLISION, bullet->index));

    // Two calls for four requests: the two that returned false ran no routine.
    ASSERT_EQ(TestCode::calls.size(), 2u);
    EXPECT_EQ(TestCode::calls[0].routine, 3);
    EXPECT_EQ(TestCode::calls[0].eventObject, p->index);
    EXPECT_EQ(TestCode::calls[0].eventNumber, c->index);  // the number asked for
    EXPECT_EQ(TestCode::calls[0].other, 100002);
    EXPECT_EQ(TestCode::calls[1].routine, 4);
    EXPECT_EQ(TestCode::calls[1].self, 100003);
    EXPECT_EQ(TestCode::calls[1].other, 100001);
}

// Routine 5 performs its own event again with no condition to end it, so the depth limit is the
// one thing that stops the recursion.
TEST_F(EventTest, AnEventThatPerformsItselfStopsAtTheDepthLimit) {
    ErrorCapture errors;
    CObject* o = NewObject();
    SetEvent(o, EVENT_OTHER, 10, 5);
    CInstance* instance = Place(100001, o->index);
    int32_t deepest = 0;
    TestCode::actions[5] = [&](CInstance* self, CInstance* other) {
        deepest = std::max(deepest, Event_Depth());
        PerformEvent(self, other, self->objectIndex, EVENT_OTHER, 10);
    };

    // The outermost call still returns true: its own event did run, and the refusal happens at the
    // innermost level.
    EXPECT_TRUE(PerformEvent(instance, instance, o->index, EVENT_OTHER, 10));
    // Depth counts from 1 inside the first run, so the number of runs and the deepest level seen
    // both equal the limit. The request made from the last level is the one refused.
    EXPECT_EQ(TestCode::calls.size(), static_cast<size_t>(EVENT_MAX_DEPTH));
    EXPECT_EQ(deepest, EVENT_MAX_DEPTH);
    // Each level has to give its depth back while unwinding. A count left above 0 would bring
    // later events closer to the limit.
    EXPECT_EQ(Event_Depth(), 0);
    EXPECT_NE(errors.Text().find(
                  "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting"),
              std::string::npos)
        << errors.Text();
}

TEST_F(EventTest, InvalidEventArgumentsAreFatal) {
    ErrorCapture errors;
    CObject* o = NewObject();
    // EVENT_TYPE_COUNT is one past the last valid type, the smallest value that has to be
    // rejected.
    EXPECT_EQ(FindEvent(o->index, EVENT_TYPE_COUNT, 0, nullptr), nullptr);
    EXPECT_NE(errors.Text().find("Invalid event argument"), std::string::npos);
    Error_ResetRun();
    // The type is valid here and the number is not: a negative number must give null from both
    // look-ups instead of indexing before the start of a table.
    EXPECT_EQ(o->GetEvent(EVENT_STEP, -1), nullptr);
    EXPECT_EQ(o->EventSlot(EVENT_STEP, -1), nullptr);
}

// With a's parent b and b's parent a, no walk reaches an object without a parent. Look-ups need
// some other bound on their steps, and this test would hang without one.
TEST_F(EventTest, AParentChainMadeToLoopNeverHangsALookUp) {
    CObject* a = NewObject();
    CObject* b = NewObject(a->index);
    a->parentIndex = b->index;  // a loop, as a damaged table would hold
    // The parent index was written by hand, so the parents are bound again before any look-up
    // follows the chain.
    Object_BindParents();
    CInstance* instance = Place(100001, a->index);

    EXPECT_FALSE(PerformEvent(instance, instance, a->index, EVENT_STEP, 0));
    // A collision look-up can climb the other object's chain as well, which is in the same loop,
    // so both walks have to end.
    EXPECT_FALSE(PerformEvent(instance, instance, a->index, EVENT_COLLISION, b->index));
    EXPECT_FALSE(a->InheritsFrom(12345));
    SetEvent(b, EVENT_STEP, 0, 1);
    // A loop does not hide events that can be reached: b is one step up from a, and its Step is
    // found before the walk comes round again.
    EXPECT_TRUE(PerformEvent(instance, instance, a->index, EVENT_STEP, 0));
}

TEST_F(EventTest, TheRelativeFlagIsClearedWhileAnEventRunsAndRestored) {
    CObject* o = NewObject();
    SetEvent(o, EVENT_CREATE, 0, 1);
    CInstance* instance = Place(100001, o->index);
    // Starts as true, so the check fails both when the flag stays set during the event and when
    // the routine never runs.
    bool seen = true;
    TestCode::actions[1] = [&](CInstance*, CInstance*) { seen = Actions.argument_relative; };
    Actions.argument_relative = true;
    PerformEvent(instance, instance, o->index, EVENT_CREATE, 0);
    EXPECT_FALSE(seen);
    EXPECT_TRUE(Actions.argument_relative);
    // Actions is shared state, so the flag set by this test is put back to false.
    Actions.argument_relative = false;
}

// Two conditions must both hold while a change is pending: the event is Create or Destroy, and the
// instance is persistent or the room is. The calls below break one condition at a time.
TEST_F(EventTest, WhileARoomChangeIsPendingOnlyCreateAndDestroyOfPersistentInstancesRun) {
    CObject* o = NewObject();
    SetEvent(o, EVENT_CREATE, 0, 1);
    SetEvent(o, EVENT_DESTROY, 0, 2);
    SetEvent(o, EVENT_STEP, 0, 3);
    CInstance* plain = Place(100001, o->index);
    CInstance* kept = Place(100002, o->index);
    kept->persistent = true;

    Run_RequestRoom(3);
    PerformInstanceEvent(plain, plain, EVENT_DESTROY, 0);
    PerformInstanceEvent(kept, kept, EVENT_STEP, 0);
    PerformInstanceEvent(kept, kept, EVENT_DESTROY, 0);
    PerformObjectEvent(kept, kept, o->index, EVENT_CREATE, 0);
    // A null instance is ignored without a run or a crash.
    PerformInstanceEvent(nullptr, nullptr, EVENT_CREATE, 0);
    PerformEventAll(EVENT_CREATE, 0);  // nothing at all while a change is pending
    // Just the Destroy and the Create of the persistent instance ran, in the order asked for.
    ASSERT_EQ(TestCode::calls.size(), 2u);
    EXPECT_EQ(TestCode::calls[0].routine, 2);
    EXPECT_EQ(TestCode::calls[0].self, 100002);
    EXPECT_EQ(TestCode::calls[1].routine, 1);

    // In a persistent room every instance's Create and Destroy run.
    TestCode::calls.clear();
    room_->persistent = true;
    PerformInstanceEvent(plain, plain, EVENT_DESTROY, 0);
    // A persistent room widens the rule for instances, not for events: a Step is still held back.
    PerformInstanceEvent(plain, plain, EVENT_STEP, 0);
    ASSERT_EQ(TestCode::calls.size(), 1u);
    EXPECT_EQ(TestCode::calls[0].routine, 2);
    Run_ClearPendingRoom();
}

// The walk goes from the lowest depth to the highest: 100002 at 1, 100003 at 2, 100004 at 3,
// 100001 at 5, 100005 at 9. The first two are skipped, one as marked for deletion and the other as
// deactivated.
TEST_F(EventTest, PerformEventAllWalksTheActiveListAndStopsAtAPendingChange) {
    CObject* o = NewObject();
    SetEvent(o, EVENT_OTHER, 10, 1);
    CObject* other = NewObject();
    SetEvent(other, EVENT_OTHER, 10, 2);
    Place(100001, o->index, 5.0f);
    CInstance* gone = Place(100002, o->index, 1.0f);
    CInstance* off = Place(100003, other->index, 2.0f);
    Place(100004, other->index, 3.0f);
    CInstance* last = Place(100005, o->index, 9.0f);
    gone->MarkForDeletion();
    off->deactivated = true;
    // The instance at depth 3 asks for a room change: later instances get nothing.
    TestCode::actions[2] = [](CInstance*, CInstance*) { Run_RequestRoom(1); };

    PerformEventAll(EVENT_OTHER, 10);
    std::vector<int32_t> order;
    for (const RoutineCall& call : TestCode::calls) order.push_back(call.self);
    // 100004 runs first and requests the room. The pending change is noticed before 100001 and
    // 100005, which would otherwise have followed.
    EXPECT_EQ(order, (std::vector<int32_t>{100004}));

    // With the request cleared and the action removed, the same walk now reaches its end and shows
    // the full order.
    Run_ClearPendingRoom();
    TestCode::calls.clear();
    TestCode::actions[2] = nullptr;
    PerformEventAll(EVENT_OTHER, 10);
    order.clear();
    for (const RoutineCall& call : TestCode::calls) order.push_back(call.self);
    EXPECT_EQ(order, (std::vector<int32_t>{100004, 100001, 100005}));
    // Each instance is given itself as other, since no second instance takes part.
    EXPECT_EQ(TestCode::calls[0].other, 100004);
    (void)last;

    // Without a current room there is no list to walk, and the call must do nothing. The fixture's
    // room is put back afterwards.
    RunVars.Room = nullptr;
    TestCode::calls.clear();
    PerformEventAll(EVENT_OTHER, 10);
    EXPECT_TRUE(TestCode::calls.empty());
    RunVars.Room = room_.get();
}

TEST_F(EventTest, ObjectListsHoldTheObjectsWithEachEventAndEachCollisionPairOnce) {
    CObject* p = NewObject();  // 0
    SetEvent(p, EVENT_STEP, EVENT_STEP_BEGIN, 1);
    SetEvent(p, EVENT_KEYBOARD, 255, 1);
    SetEvent(p, EVENT_COLLISION, 0, 1);     // P with P
    NewObject(p->index);                    // 1: inherits everything
    CObject* wall = NewObject();            // 2
    SetEvent(wall, EVENT_COLLISION, 0, 2);  // wall with P
    CObject* ship = NewObject();            // 3
    SetEvent(ship, EVENT_COLLISION, 2, 3);  // ship with wall
    // This mirrors the ship's event for the wall. Listing both would test the same two objects
    // twice, so the pair is kept as {2, 3}, from the wall's event, and {3, 2} is dropped.
    SetEvent(wall, EVENT_COLLISION, 3, 3);  // and wall with ship: one pair
    SetEvent(ship, EVENT_OTHER, 128, 3);
    SetEvent(ship, EVENT_DRAW, 0, 3);
    SetEvent(ship, EVENT_DRAW, 75, 3);  // Draw GUI End: the Draw numbers up to Post-Draw (77) are listed
    SetEvent(ship, EVENT_DRAW, 78, 3);  // and no further

    ObjectLists_Build();
    auto list = [](int32_t type, int32_t number) {
        const ObjectEventList& l = ObjectLists_Get(type, number);
        return std::vector<int32_t>(l.begin(), l.end());
    };
    // Object 1 has no events of its own, yet it is listed beside its parent: the lists already
    // include inheritance, so a stage can walk them without searching every object.
    EXPECT_EQ(list(EVENT_STEP, EVENT_STEP_BEGIN), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(list(EVENT_KEYBOARD, 255), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(list(EVENT_OTHER, 128), (std::vector<int32_t>{3}));
    EXPECT_EQ(list(EVENT_DRAW, 0), (std::vector<int32_t>{3}));
    EXPECT_EQ(list(EVENT_DRAW, 75), (std::vector<int32_t>{3}));
    EXPECT_TRUE(list(EVENT_DRAW, 78).empty());
    EXPECT_TRUE(list(EVENT_STEP, EVENT_STEP_NORMAL).empty());
    EXPECT_TRUE(list(EVENT_TRIGGER, 0).empty());
    // A type out of range gives an empty list, so callers can iterate over the result without
    // checking it first.
    EXPECT_TRUE(list(-1, 0).empty());

    std::vector<std::pair<int32_t, int32_t>> pairs;
    for (int32_t i = 0; i < ObjectLists_CollisionPairCount(); ++i) {
        const ObjectCollisionPair& pair = ObjectLists_CollisionPairs()[i];
        // Each pair holds the object pointers next to the indices, and the two must agree. Pairs
        // have to be rebuilt when objects change.
        EXPECT_EQ(pair.firstObject, Object_Get(pair.first));
        EXPECT_EQ(pair.secondObject, Object_Get(pair.second));
        pairs.emplace_back(pair.first, pair.second);
    }
    // P-P, P-C (C-P and C-C follow from P's event), wall-P, wall-C, ship-wall.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{0, 0}, {0, 1}, {1, 1}, {2, 0}, {2, 1}, {2, 3}};
    // The object that has or inherits the event comes first, even when its index is higher: the
    // wall's event for P gives {2, 0} and {2, 1}, not {0, 2} and {1, 2}.
    EXPECT_EQ(pairs, expected);

    ObjectLists_FreeAll();
    EXPECT_EQ(ObjectLists_CollisionPairCount(), 0);
    EXPECT_EQ(ObjectLists_Get(EVENT_STEP, EVENT_STEP_BEGIN).Count(), 0);
}

TEST_F(EventTest, DeletingAnObjectLeavesNoPointerToIt) {
    CObject* p = NewObject();
    CObject* c = NewObject(p->index);
    CInstance* ofP = Place(100001, p->index);
    CInstance* ofC = Place(100002, c->index);
    // The count is 2 because the child's instance is also listed with the parent.
    EXPECT_EQ(p->instancesWithDescendants.Count(), 2);

    Object_Delete(c->index);
    // The index is written as a number because c must not be read once it is deleted.
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_EQ(ofC->object, nullptr);
    // The instance outlives its object: the pointer is cleared but the index stays, so code must
    // test the pointer before it uses the object.
    EXPECT_EQ(ofC->objectIndex, 1);
    EXPECT_EQ(p->instancesWithDescendants.Count(), 1);

    Object_Delete(p->index);
    EXPECT_EQ(ofP->object, nullptr);
    EXPECT_STREQ(Object_GetName(0), "<undefined>");
    // Performing an event for an object that no longer exists returns false, even though the
    // instance still carries its index.
    EXPECT_FALSE(PerformEvent(ofP, ofP, 0, EVENT_STEP, 0));
}

// Colours come in with blue in the high byte and red in the low one, and ARGB wants the reverse.
// For 0x123456, blue 12, green 34 and red 56 become 563412. Alpha is multiplied by 255, cut to a
// whole number and kept within 0 to 255, so 0.5 gives 127, or 7F.
TEST(ColourToARGB, AlphaIsTruncatedAndClampedAndRedAndBlueSwap) {
    struct Row {
        uint32_t colour;
        double alpha;
        uint32_t argb;
    };
    const Row rows[] = {
        {0x0000FFu, 1.0, 0xFFFF0000u},                                             // red
        {0xFF0000u, 0.5, 0x7F0000FFu},                                             // blue, 127.5 truncated
        {0x00FF00u, 0.0, 0x0000FF00u},                                             // green
        {0x123456u, 2.0, 0xFF563412u},                                             // 510 -> 255
        {0x123456u, -0.5, 0x00563412u},                                            // below 0 -> 0
        {0x123456u, 255.9 / 255.0, 0xFF563412u}, {0xFF123456u, 1.0, 0xFF563412u},  // bits above the colour are dropped
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Colour_ToARGB(row.colour, row.alpha), row.argb) << std::hex << row.colour << " " << row.alpha;
    }
}

// A game whose code is bytecode: the child's instance runs its parent's Step event
// through the interpreter.
TEST_F(EventTest, ABytecodeEventRunsThroughTheInterpreter) {
    VM_Init();
    // The fixture's test routines are removed, so the event has to run the code loaded below.
    TestCode::Uninstall();
    qasm::Program step;
    std::string error;
    // The program stores 5 in self.v1, which is the variable read back from slot 1 at the end.
    ASSERT_TRUE(qasm::Assemble("push.i 5\npop.v.i self.v1\n", &step, &error)) << error;
    dataimage::GameImageDesc d = qasm::WrapImage({{"gml_Object_obj_parent_Step_0", step}});
    dataimage::ObjectDesc parent;
    parent.name = "obj_parent";
    // The pair is the event number and the index of its code entry; the image holds one program,
    // at index 0.
    parent.events[EVENT_STEP] = {{EVENT_STEP_NORMAL, 0}};
    dataimage::ObjectDesc child;
    child.name = "obj_child";
    child.parent = 0;
    d.customChunks.push_back(dataimage::ObjectChunk({parent, child}, d.header.version));
    std::vector<uint8_t> image = dataimage::BuildGameImage(d);
    ASSERT_TRUE(Code_Load(image.data(), static_cast<uint32_t>(image.size()))) << GameData_LastError();
    // Makes sure the image really runs as bytecode; otherwise the test could pass without the
    // interpreter.
    ASSERT_FALSE(Code_CompiledMode);
    ASSERT_TRUE(GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size()))) << GameData_LastError();
    ASSERT_TRUE(Object_Prepare());

    // Object 1 is obj_child, which has no events, so the value can only come from the parent's
    // code.
    CInstance* instance = Place(100001, 1);
    EXPECT_TRUE(PerformEvent(instance, instance, 1, EVENT_STEP, EVENT_STEP_NORMAL));
    // Checked with ASSERT so that a missing slot stops the test before slot 1 is read.
    ASSERT_GE(instance->slotCount, 2);
    EXPECT_EQ(instance->slots[1].Kind(), KIND_REAL);
    EXPECT_EQ(instance->slots[1].real, 5.0);
}

// A walk hands each instance after the first straight to the interpreter: each
// runs the Step once per step as self and other, and code that begins with slot
// steps and goes on with what needs a full run does both parts.
TEST_F(EventTest, ABytecodeStepWalkedOverInstancesRunsOnceForEachAsSelfAndOther) {
    VM_Init();
    TestCode::Uninstall();
    qasm::Program step;
    std::string error;
    // The first four instructions add 1 to self.v1, and the last two copy other.v1 into self.v0.
    // The copy comes second, so it shows whether the code went on after the addition and whom it
    // saw as other.
    ASSERT_TRUE(
        qasm::Assemble("push.v self.v1\npush.i.e 1\nadd.i.v\npop.v.v self.v1\n"
                       "push.v other.v1\npop.v.v self.v0\n",
                       &step, &error))
        << error;
    dataimage::GameImageDesc d = qasm::WrapImage({{"qsl_Object_obj_counter_Step_0", step}});
    dataimage::ObjectDesc counter;
    counter.name = "obj_counter";
    counter.events[EVENT_STEP] = {{EVENT_STEP_NORMAL, 0}};
    d.customChunks.push_back(dataimage::ObjectChunk({counter}, d.header.version));
    std::vector<uint8_t> image = dataimage::BuildGameImage(d);
    ASSERT_TRUE(Code_Load(image.data(), static_cast<uint32_t>(image.size()))) << GameData_LastError();
    ASSERT_TRUE(GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size()))) << GameData_LastError();
    ASSERT_TRUE(Object_Prepare());
    // DispatchStepEvents walks the per-event object lists, so they must be built once the objects
    // are ready. The test before this one calls PerformEvent directly and does not need them.
    ObjectLists_Build();

    std::vector<CInstance*> instances;
    for (int32_t i = 0; i < 4; ++i) {
        CInstance* instance = Place(100001 + i, 0);
        ASSERT_GE(instance->slotCount, 2);
        // The starting values 0, 10, 20 and 30 lie further apart than three steps can add, so a
        // run on the wrong instance shows up.
        instance->slots[1] = ScriptValue::Real(10.0 * i);
        instances.push_back(instance);
    }
    for (int32_t n = 0; n < 3; ++n) DispatchStepEvents(EVENT_STEP_NORMAL);
    for (int32_t i = 0; i < 4; ++i) {
        const CInstance* instance = instances[static_cast<size_t>(i)];
        ASSERT_EQ(instance->slots[1].Kind(), KIND_REAL) << i;
        // One run per step adds 3 in three steps: instance 2 goes from 20 to 23. A skipped or
        // doubled run would give another value.
        EXPECT_EQ(instance->slots[1].real, 10.0 * i + 3.0) << i;
        ASSERT_EQ(instance->slots[0].Kind(), KIND_REAL) << i;
        EXPECT_EQ(instance->slots[0].real, 10.0 * i + 3.0) << i;  // other is self: read after the step
    }
    // Runs handed straight to the interpreter must leave the depth count balanced too.
    EXPECT_EQ(Event_Depth(), 0);
}

}  // namespace
