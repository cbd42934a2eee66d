/*
 * Checks the for-in walk over script objects, both through ForInIterator directly and through the
 * three builtins that create, advance and delete an iterator. The fixture sets up a bare
 * Object.prototype in the shared JS state, Define adds properties with chosen attributes, and
 * Names collects what a full walk lists. The tests cover which names show and in what order,
 * prototype chains including closed loops, and properties deleted while a walk is under way. An
 * iterator made by the builtin has to be deleted through its own builtin, and a value that is no
 * iterator ends the process.
 */
#include "script/js_forin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/run_flags.h"
#include "core/value/object_base.h"
#include "core/vm/vm.h"
#include "js_test_values.h"
#include "script/js_array.h"
#include "script/js_object.h"

namespace {

using jstest::kAll;
using jstest::ObjectValue;
using jstest::Text;

class ScriptForInTest : public testing::Test {
protected:
    // Object.prototype must exist before the tests make their objects. Its own prototype is null,
    // which ends the chain for a walk that follows prototypes.
    void SetUp() override {
        JS.ObjectPrototype = JS_MakeObject();
        JS.ObjectPrototype->SetNull("[[Prototype]]", 0);
    }
    // JS is global state, so the prototype pointer and a pending exception are reset here and do
    // not reach the next test.
    void TearDown() override {
        ScriptException_Clear();
        JS.ObjectPrototype = nullptr;
    }
    // Every name the walk lists, in order (prototypes included).
    static std::vector<std::string> Names(ZQObjectBase* object) {
        // The mask lists only properties that have the enumerable attribute. Following prototypes
        // is off unless walkPrototypes is set, and it is set before the first Next.
        ForInIterator it(object, PROP_ENUMERABLE);
        it.walkPrototypes = true;
        std::vector<std::string> names;
        ScriptValue name = ScriptValue::Undefined();
        while (it.Next(&name)) names.push_back(Text(name));
        ScriptValue_Free(&name);
        return names;
    }
    // The attributes travel in the flags of the value. A result of 1 means the property was
    // defined; the ASSERT leaves only this helper, so the calling test goes on after a failure.
    static void Define(ZQObjectBase* o, const char* name, double value, uint32_t attributes) {
        ScriptValue v = ScriptValue::Real(value);
        v.flags = attributes;
        ASSERT_EQ(JS_Object_DefineOwnProperty(o, name, &v, false), 1);
    }
};

TEST_F(ScriptForInTest, ListsEnumerableOwnNamesOnly) {
    ZQObjectBase* o = JS_MakeObject();
    Define(o, "a", 1, kAll);
    Define(o, "b", 2, 0);
    // It carries the enumerable attribute like "a", so only its bracketed name can keep it out of
    // the list.
    o->SetReal("[[Hidden]]", 3, kAll);  // internal names never show
    EXPECT_EQ(Names(o), std::vector<std::string>{"a"});
    // Methods of Object.prototype are not enumerable.
    Define(JS.ObjectPrototype, "toString", 0, PROP_CONFIGURABLE | PROP_WRITABLE);
    EXPECT_EQ(Names(o), std::vector<std::string>{"a"});
}

TEST_F(ScriptForInTest, ArrayIndicesComeBeforeNames) {
    ScriptValue array = ScriptValue::Undefined();
    JS_NewArrayObject(array, nullptr, nullptr, 0, nullptr);
    // Defined before the elements and still listed after them, so the order does not simply follow
    // insertion.
    Define(array.obj, "x", 9, kAll);
    for (int i = 0; i < 3; ++i) {
        const ScriptValue index = ScriptValue::Real(i), value = ScriptValue::Real(i * 10);
        ASSERT_EQ(JS_ArrayPutElement(&array, &index, &value), 1);
    }
    // "length" is an accessor with attributes 6: not listed.
    EXPECT_EQ(Names(array.obj), (std::vector<std::string>{"0", "1", "2", "x"}));
}

TEST_F(ScriptForInTest, PrototypeNamesAreListedUnlessShadowed) {
    ZQObjectBase* proto = JS_MakeObject();
    Define(proto, "p", 1, kAll);
    Define(proto, "q", 2, kAll);
    ZQObjectBase* o = JS_MakeObject();
    o->SetObject("[[Prototype]]", proto, 0);
    Define(o, "p", 5, kAll);  // same kind, another value
    // "p" exists on both objects but is listed once, and "q" comes from the prototype alone.
    EXPECT_EQ(Names(o), (std::vector<std::string>{"p", "q"}));
    // Without the prototype walk only the own names.
    ForInIterator own(o, PROP_ENUMERABLE);
    ScriptValue name = ScriptValue::Undefined();
    ASSERT_TRUE(own.Next(&name));
    EXPECT_EQ(Text(name), "p");
    EXPECT_FALSE(own.Next(&name));
    ScriptValue_Free(&name);
}

// "[[Prototype]]" is a property like any other in the list, so a road that
// writes it can close a loop; every walk along the chain still ends: the walk
// stops where the chain comes back to an object it passed, each name once.
TEST_F(ScriptForInTest, APrototypeLoopEndsTheWalk) {
    for (int length : {1, 2, 3, 7}) {
        SCOPED_TRACE(length);
        std::vector<ZQObjectBase*> ring;
        for (int i = 0; i < length; ++i) {
            ring.push_back(JS_MakeObject());
            Define(ring.back(), ("n" + std::to_string(i)).c_str(), i, kAll);
        }
        // Each object's prototype is the next one and the last points back to the first: for
        // length 3 the chain is 0, 1, 2, 0. With length 1 the object is its own prototype.
        for (int i = 0; i < length; ++i) ring[i]->SetObject("[[Prototype]]", ring[(i + 1) % length], 0);
        std::vector<std::string> names = Names(ring[0]);
        // Sorting takes the listing order out of the comparison. It matches the expected order
        // only while the numbers have one digit, since "n10" would sort before "n2".
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected;
        for (int i = 0; i < length; ++i) expected.push_back("n" + std::to_string(i));
        EXPECT_EQ(names, expected);
    }
}

TEST_F(ScriptForInTest, DeletingDuringTheWalkListsEveryRemainingNameOnce) {
    ZQObjectBase* o = JS_MakeObject();
    for (int i = 0; i < 300; ++i) Define(o, ("k" + std::to_string(i)).c_str(), i, kAll);
    // An undisturbed walk records the order first; the prediction below and the deletions during
    // the real walk both go by positions in it.
    const std::vector<std::string> order = Names(o);
    ASSERT_EQ(order.size(), 300u);
    // Each listed name is deleted, and with it the name two places further on
    // (often the cursor's next node, sometimes in another bucket).
    std::set<std::string> deleted;
    std::vector<std::string> expected;
    // Plays the deletions through on the recorded order. Positions 0 and 1 are listed and take 2
    // and 3 with them, then 4 and 5 take 6 and 7, and so on, so 150 of the 300 names are expected.
    for (size_t i = 0; i < order.size(); ++i) {
        if (deleted.count(order[i]) != 0) continue;
        expected.push_back(order[i]);
        deleted.insert(order[i]);
        if (i + 2 < order.size()) deleted.insert(order[i + 2]);
    }
    std::vector<std::string> listed;
    {
        ForInIterator it(o, PROP_ENUMERABLE);
        ScriptValue name = ScriptValue::Undefined();
        ScriptValue out = ScriptValue::Undefined();
        while (it.Next(&name)) {
            const std::string text = Text(name);
            listed.push_back(text);
            // The current name is deleted while the iterator stands on it, so the iterator must be
            // able to go on without that property.
            JS_Object_Delete(o, &out, text.c_str(), false);
            const size_t at = static_cast<size_t>(std::find(order.begin(), order.end(), text) - order.begin());
            if (at + 2 < order.size()) JS_Object_Delete(o, &out, order[at + 2].c_str(), false);
        }
        ScriptValue_Free(&name);
    }
    // The order must match as well: a removed name may not turn up, and no remaining one may be
    // skipped or repeated. The object is empty by now.
    EXPECT_EQ(listed, expected);
    // Emptying the whole list ends the walk at once.
    for (int i = 0; i < 10; ++i) Define(o, ("z" + std::to_string(i)).c_str(), i, kAll);
    ForInIterator it(o, PROP_ENUMERABLE);
    ScriptValue name = ScriptValue::Undefined();
    ASSERT_TRUE(it.Next(&name));
    // The list is cleared directly, below the script functions, while the iterator is part way
    // through it; the next step must report the end.
    o->properties->Clear();
    EXPECT_FALSE(it.Next(&name));
    ScriptValue_Free(&name);
}

TEST_F(ScriptForInTest, LoopBuiltins) {
    ScriptValue result = ScriptValue::Undefined();
    ScriptValue subject = ScriptValue::Null();
    // Looping over null creates no iterator: the result is undefined and there is nothing to
    // delete.
    JS_ForInIterator(result, nullptr, nullptr, 1, &subject);
    EXPECT_EQ(result.Kind(), KIND_UNDEFINED);

    subject = ObjectValue(JS_MakeObject());
    JS_ForInIterator(result, nullptr, nullptr, 1, &subject);
    ASSERT_EQ(result.Kind(), KIND_ITERATOR);
    ScriptValue iterator = result;
    // Starts as a number so that the undefined read below must have been written by the call.
    ScriptValue next = ScriptValue::Real(1);
    JS_ForInIteratorGetNext(next, nullptr, nullptr, 1, &iterator);
    EXPECT_EQ(next.Kind(), KIND_UNDEFINED);
    // Deleting also sets the variable that was passed to undefined, which makes the second call
    // below harmless.
    JS_ForInIteratorDelete(next, nullptr, nullptr, 1, &iterator);
    EXPECT_EQ(iterator.Kind(), KIND_UNDEFINED);
    JS_ForInIteratorDelete(next, nullptr, nullptr, 1, &iterator);  // undefined: nothing

    // A primitive walks its wrapper's names: none for a number.
    subject = ScriptValue::Real(4);
    JS_ForInIterator(result, nullptr, nullptr, 1, &subject);
    ASSERT_EQ(result.Kind(), KIND_ITERATOR);
    JS_ForInIteratorGetNext(next, nullptr, nullptr, 1, &result);
    EXPECT_EQ(next.Kind(), KIND_UNDEFINED);
    JS_ForInIteratorDelete(next, nullptr, nullptr, 1, &result);
}

TEST_F(ScriptForInTest, ANonIteratorIsAFatalStackFault) {
    // In this style the child process starts the test program anew and runs this test up to the
    // statement, instead of going on from a fork. The run flag set inside the block changes only
    // the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RunFlags.HeadlessNoDialogs = true;
            ScriptValue result = ScriptValue::Undefined();
            ScriptValue notIterator = ScriptValue::Real(3);
            JS_ForInIteratorGetNext(result, nullptr, nullptr, 1, &notIterator);
        },
        ::testing::ExitedWithCode(1), "For-in loop stack inbalance - expecting the iterator");
}

}  // namespace
