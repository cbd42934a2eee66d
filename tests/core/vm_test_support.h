// Shared by the interpreter tests: a fixture that assembles programs with qasm,
// wraps them in code objects and runs them against test instances in a fake
// instance world, with interpreter errors captured instead of ending the process.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/code/runtime_error.h"
#include "core/registry/instance_world.h"
#include "core/registry/variable_access.h"
#include "core/run_flags.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "platform/dialog/message_box.h"
#include "qasm.h"

namespace vmtest {

// Instances of the fake world: a ZQObjectBase with slots, an id and an object index.
struct TestInstance {
    ZQObjectBase* object;
    int32_t id;
    int32_t objectIndex;
    bool deactivated = false;
    bool destroyed = false;
    CInstance* AsInstance() const { return Variable_InstanceOf(object); }
};

class FakeWorld final : public IInstanceWorld {
public:
    std::deque<TestInstance> instances;  // stable addresses

    const TestInstance* Of(const CInstance* instance) const {
        for (const TestInstance& t : instances)
            if (t.AsInstance() == instance) return &t;
        return nullptr;
    }
    CInstance* FindInstance(int32_t id) override {
        for (const TestInstance& t : instances)
            if (t.id == id) return t.AsInstance();
        return nullptr;
    }
    void Walk(InstanceWalk walk, int32_t objectIndex, InstanceVisitor visitor, void* context) override {
        if (walk == InstanceWalk::QueuedObjectChanges || walk == InstanceWalk::QueuedActivations) return;
        for (const TestInstance& t : instances) {
            if (walk == InstanceWalk::OfObject && t.objectIndex != objectIndex) continue;
            if (walk == InstanceWalk::Active && t.deactivated) continue;
            if (!visitor(t.AsInstance(), context)) return;
        }
    }
    bool IsMarkedForDeletion(const CInstance* instance) override {
        return Of(instance) != nullptr && Of(instance)->destroyed;
    }
    bool IsDeactivated(const CInstance* instance) override {
        return Of(instance) != nullptr && Of(instance)->deactivated;
    }
    int32_t ObjectIndexOf(const CInstance* instance) override {
        return Of(instance) != nullptr ? Of(instance)->objectIndex : -1;
    }
    const char* ObjectName(int32_t objectIndex) override {
        static const char* const kNames[] = {"obj_player", "obj_enemy", "obj_bullet"};
        return objectIndex >= 0 && objectIndex < 3 ? kNames[objectIndex] : nullptr;
    }
};

// A code object over assembled bytecode (the bytes live in the fixture).
struct TestCode {
    std::vector<uint8_t> bytes;
    std::unique_ptr<CCode> code;
};

// Assembly of a loop that counts local v0 (a number already stored there) down to
// 0: one jump back a pass, so a start of N takes N - 1 jumps back and one fall out.
inline constexpr const char* kCountDownLocalV0 =
    "again:\npush.l.v v0\npush.i.e 1\nsub.i.v\npop.v.v local.v0\npush.l.v v0\npush.i 0\nset.i.v gt\nbt again\n";

class VmTest : public ::testing::Test {
protected:
    static constexpr int32_t kSlots = 10;

    void SetUp() override;
    void TearDown() override;

    // Assembles `text` into a code object named `name`; fails the test on an
    // assembly error.
    CCode* Make(const std::string& text, const char* name = "test_code", uint16_t locals = 4);
    // Runs a program against `self` (the first instance by default); answers the
    // result (undefined when the run left none).
    ScriptValue Run(const std::string& text, CInstance* self = nullptr, ScriptValue initial = ScriptValue::Undefined());

    TestInstance& AddInstance(int32_t id, int32_t objectIndex);
    ScriptValue* Slot(const TestInstance& instance, int32_t n) { return &instance.object->slots[n]; }

    // The last interpreter error and whether one happened since the last call.
    std::string TakeError();

    FakeWorld world_;
    std::vector<std::unique_ptr<TestCode>> codes_;
    std::vector<std::string> strings_;
    std::vector<std::string> boxes_;  // message box titles and texts shown
    ZQObjectBase* savedGlobal_ = nullptr;
    bool savedChained_ = false;
    bool savedNoDialogs_ = false;
};

// True when `v` is a real equal to `expected`.
inline bool IsReal(const ScriptValue& v, double expected) { return v.Kind() == KIND_REAL && v.real == expected; }

}  // namespace vmtest
