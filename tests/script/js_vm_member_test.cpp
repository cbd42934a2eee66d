// Object-model member stores and reads (selectors -9 and -10) in programs laid out
// operand by operand: a pop of first type 5 finds its reference operands (selector,
// object, key) on top and the value beneath them; one of first type 2 finds the value
// on top and the reference operands beneath it.
#include <gtest/gtest.h>

#include <string>

#include "core/registry/builtin_registry.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/object_base.h"
#include "script/js_call.h"
#include "script/js_global.h"
#include "script/js_object.h"
#include "vm_test_support.h"

namespace {

int32_t g_newObject = -1;
int32_t g_globalScope = -1;

class MemberStoreTest : public vmtest::VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        if (g_newObject < 0) {
            g_newObject = Function_Add("@@NewObject@@", &JS_NewObject, 0) - 1;
            g_globalScope = Function_Add("@@GlobalScope@@", &JS_EntryGlobalScope, 0) - 1;
        }
        Variable.ObjectModelEnabled = true;
        JS.ObjectPrototype = JS_MakeObject();
        JS.ObjectPrototype->SetNull("[[Prototype]]", 0);
        VM_SetObjectModelHooks(JS_InterpreterHooks());
        // Instance variable slot 3 is named "prop": the member selectors name their
        // property through the instance table.
        Variable_SetNewFormat(true);
        Variable_SizeNameTables(0, 10);
        Variable_SetName("prop", SELECTOR_SELF, 3);
        AddInstance(100001, 0);
    }
    void TearDown() override {
        Variable_FreeNameTables();
        Variable_SetNewFormat(false);
        VM_SetObjectModelHooks({});
        Variable.ObjectModelEnabled = false;
        JS.ObjectPrototype = nullptr;
        VmTest::TearDown();
    }
    static std::string Call(int32_t id) { return "call.i " + std::to_string(id) + "(0)\n"; }
};

// Pushes of the operands, each one value.
const char* const kFortyTwo = "push.d 42\nconv.d.v\n";
const char* const kObject = "push.v local.v1\n";
const char* const kOuter = "push.v local.v2\n";
const char* const kInnerKey = "push.s \"inner\"\nconv.s.v\n";
const char* const kPropKey = "push.s \"prop\"\nconv.s.v\n";

TEST_F(MemberStoreTest, AStoreFindsItsOperandsInEitherOrderAndReadsBack) {
    const std::string global = Call(g_globalScope);
    // local.v1 = {}; local.v2 = {}; v2.inner = v1 (an element store, reference on top).
    const std::string made = Call(g_newObject) + "pop.v.v local.v1\n" + Call(g_newObject) + "pop.v.v local.v2\n" +
                             kObject + kInnerKey + kOuter + "pop.v.v -10.v0\n";
    // The nested object as v2["inner"].
    const std::string nested = std::string(kInnerKey) + kOuter + "push.v -10.v0\n";
    struct Row {
        const char* what;
        std::string store;  // obj.prop = 42 in some layout
        std::string read;   // pushes obj.prop
    };
    const Row rows[] = {
        {"property, reference on top", kFortyTwo + std::string(kObject) + "pop.v.v -9.v3\n",
         std::string(kObject) + "push.v -9.v3\n"},
        {"property, value on top", kObject + std::string(kFortyTwo) + "pop.i.v -9.v3\n",
         std::string(kObject) + "push.v -9.v3\n"},
        {"element, reference on top", kFortyTwo + std::string(kPropKey) + kObject + "pop.v.v -10.v0\n",
         std::string(kPropKey) + kObject + "push.v -10.v0\n"},
        {"element, value on top", kPropKey + std::string(kObject) + kFortyTwo + "pop.i.v -10.v0\n",
         std::string(kPropKey) + kObject + "push.v -10.v0\n"},
        {"global scope, reference on top", kFortyTwo + global + "pop.v.v -9.v3\n", global + "push.v -9.v3\n"},
        {"global scope, value on top", global + kFortyTwo + "pop.i.v -9.v3\n", global + "push.v -9.v3\n"},
        {"nested object through -10 then -9", kFortyTwo + nested + "pop.v.v -9.v3\n", nested + "push.v -9.v3\n"},
        {"nested object through -10 twice", kFortyTwo + std::string(kPropKey) + nested + "pop.v.v -10.v0\n",
         kPropKey + nested + "push.v -10.v0\n"},
    };
    for (const Row& row : rows) {
        ScriptValue result = Run(made + row.store + row.read + "ret.v");
        EXPECT_EQ(TakeError(), "") << row.what;
        ASSERT_EQ(result.Kind(), KIND_REAL) << row.what;
        EXPECT_EQ(result.real, 42.0) << row.what;
        ScriptValue_Free(&result);
    }
    // The global scope's store is a property of the global object.
    const VariableNode* onGlobal = Variable.GlobalObject->properties->FindByName("prop");
    ASSERT_NE(onGlobal, nullptr);
    EXPECT_EQ(onGlobal->value.real, 42.0);
}

}  // namespace
