// The run of one input of the physics calls fuzz target (fuzz_physics_calls.cpp
// describes the bytes), shared with the test that replays the inputs kept from it.
// Register once (after the static tables are built), then run any number of inputs.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/code/code.h"
#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/run_flags.h"
#include "core/value/value.h"
#include "physics/physics_fixture.h"
#include "physics/physics_joint.h"
#include "runner/events/event.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/physics/physics_builtins.h"
#include "runner/world/physics/room_physics.h"
#include "runner/world/room/room.h"

namespace physics_calls {

// The physics family's place in the builtin table.
struct Family {
    // The family's ids run from first to first + count - 1. RunOnce takes a remainder by count, so
    // it must not be zero.
    int32_t first = 0;
    int32_t count = 0;
};

inline void CollisionRoutine(CInstance*, CInstance*) {}
inline const CompiledRoutineEntry kRoutines[] = {{"qsl_Object_obj_a_Collision_obj_b", &CollisionRoutine}};

// Adds the family to the builtin table and gives the compiled collision routine
// the objects' events run.
inline Family Register() {
    Family family;
    // The count is read before and after registering: 200 and then 260 would give first 200 and
    // count 60. This relies on the functions being appended in one run.
    family.first = Builtin.Count;
    Physics_RegisterFunctions();
    family.count = Builtin.Count - family.first;
    CodeGameSource source;
    // Only index 0 has a routine; it is the index RunOnce gives the code of its collision events.
    source.routine = [](int32_t index) -> const CompiledRoutineEntry* { return index == 0 ? &kRoutines[0] : nullptr; };
    Code_SetGameSource(source);
    Code_CompiledMode = true;
    return family;
}

// Turns one input byte into a number. Small values and instance ids get ranges of their own, so
// that calls often name something that exists; from 28 on the last digit picks the kind, mostly
// extremes. For example 30 gives 3.75, 35 gives 105 and 43 gives -1e30.
inline ScriptValue Argument(uint8_t choice) {
    if (choice < 24) return ScriptValue::Real(static_cast<double>(choice) - 3.0);  // -3 .. 20
    if (choice < 28) return ScriptValue::Real(100001.0 + (choice - 24));           // the instances
    switch (choice % 10) {
        case 0:
            return ScriptValue::Real(choice / 8.0);
        case 1:
            return ScriptValue::Real(std::nan(""));
        case 2:
            return ScriptValue::Real(choice % 2 == 0 ? INFINITY : -INFINITY);
        case 3:
            return ScriptValue::Real(choice % 3 == 0 ? 1e30 : -1e30);
        case 4:
            return ScriptValue::Real(-static_cast<double>(choice));
        case 5:
            return ScriptValue::Real(static_cast<double>(choice) * 3.0);
        case 6:
            return ScriptValue::Real(1e-7);
        case 7:
            // Just below the largest float, so it is still finite after narrowing.
            return ScriptValue::Real(3.4e38);
        default:
            // Bytes ending in 8 or 9: 28 gives -17 and 89 gives 44.
            return ScriptValue::Real(static_cast<double>(choice % 90) - 45.0);
    }
}

// One input: a fresh room, world and objects, the calls, then all of it freed.
inline void RunOnce(const uint8_t* data, size_t size, const Family& family) {
    Object_Init();
    CObject* objects[3];
    for (CObject*& o : objects) o = Object_Get(Object_AddNew());
    // Object 0 collides with object 1, and object 1 with object 2, which becomes its child below.
    for (int32_t pair : {0, 1}) {
        CEvent* event = objects[pair]->EventSlot(EVENT_COLLISION, objects[pair + 1]->index);
        event->code = new CCode(0, false);
        event->name = "";
    }
    objects[2]->parentIndex = objects[1]->index;
    // The parent must be set before binding, and the lists are built from the finished objects.
    Object_BindParents();
    ObjectLists_Build();
    auto* room = new CRoom();
    room->speed = 60;
    RunVars.Room = room;
    room->physicsWorld = Physics_CreateWorld(0.1f, 60, 0.0f, 10.0f);
    room->hasPhysicsWorld = true;
    // The same scale as the world's first argument; change both together.
    room->pixelsToMetres = 0.1f;
    CInstance* instances[4];
    for (int32_t i = 0; i < 4; ++i) {
        // Ids 100001 to 100004, the ones Argument produces for 24 to 27. The objects go 0, 1, 2,
        // 0, so the first and last instance share one.
        instances[i] = new CInstance(static_cast<float>(i) * 12.0f, 0.0f, 100001 + i, objects[i % 3]->index, true);
        Instance_AddToIdHash(instances[i]);
        room->activeInstances.InsertByDepth(instances[i]);
    }

    size_t at = 0;
    // Both kinds of record read two bytes unchecked, so two must be left; a single trailing byte
    // is ignored.
    while (at + 2 <= size) {
        const uint8_t pick = data[at++];
        if (pick == 255) {
            Physics_StepWorld(room->physicsWorld, data[at++] % 3 == 0 ? 30 : 60, false);
            Error_ResetRun();
            continue;
        }
        const int32_t id = family.first + pick % family.count;
        const uint8_t caller = data[at++];
        // A remainder of 4 calls without a self, while other is always set: caller 14 gives a null
        // self and instance 2 as other, caller 7 gives instances 2 and 1.
        CInstance* self = caller % 5 < 4 ? instances[caller % 5] : nullptr;
        CInstance* other = instances[(caller / 5) % 4];
        const int32_t argc = Builtin.Functions[id].argumentCount;
        std::vector<ScriptValue> values;
        // When the input runs out, the missing arguments take choice 0, which is -3.
        for (int32_t i = 0; i < argc; ++i) values.push_back(Argument(at < size ? data[at++] : 0));
        std::vector<ScriptValue*> pointers;
        // Gathered only once values has stopped growing, since push_back may move its elements.
        for (ScriptValue& v : values) pointers.push_back(&v);
        ScriptValue result = ScriptValue::Undefined();
        Builtin_CallByIndex(self, other, result, argc, id, pointers.data());
        ScriptValue_Free(&result);
        for (ScriptValue& v : values) ScriptValue_Free(&v);
        // An error or a requested room change left by one call must not affect the next.
        Error_ResetRun();
        Run_ClearPendingRoom();
    }

    RunVars.Room = nullptr;
    // The ids leave the hash before the room is deleted, so the next input can use the same four
    // again. The objects are freed after the room and the lists.
    for (int32_t i = 0; i < 4; ++i) Instance_RemoveFromIdHash(100001 + i);
    delete room;
    PhysicsFixture_DeleteAll();
    PhysicsJoint_DeleteAll();
    ObjectLists_FreeAll();
    Object_Free();
    Error_ResetRun();
    Run_ClearPendingRoom();
}

}  // namespace physics_calls
