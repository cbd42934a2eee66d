// The Object constructor's static functions against Duktape over random objects:
// data and accessor properties with every attribute mix, then nothing,
// preventExtensions, seal or freeze; compared are keys, getOwnPropertyNames,
// isExtensible and every descriptor, and isSealed and isFrozen where the object has
// no non-enumerable property (ours, like the runner it follows, looks at the
// enumerable ones only).
#include <duktape.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/value/object_base.h"
#include "js_builtin_env.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_object.h"

namespace {

using jstest::ObjectValue;
using jstest::Text;

// For an accessor, writable is drawn but not used, as an accessor property has no such attribute.
struct Property {
    bool accessor;
    bool writable;
    bool enumerable;
    bool configurable;
};
// Property i is named p followed by i and, if it holds data, has the value i + 1. Source and Ours
// both rely on this.
struct Case {
    std::vector<Property> properties;
    int operation;  // 0 none, 1 preventExtensions, 2 seal, 3 freeze
};
// Indexed by Case::operation. The empty entry only holds place 0, and both sides skip the call for
// it.
constexpr const char* kOperations[] = {"", "preventExtensions", "seal", "freeze"};

const char* Bool(bool b) { return b ? "true" : "false"; }

// Builds a script whose value is one text with fields parted by bars: keys, all names, the three
// answers, then a descriptor for each name. A single writable, enumerable, non-configurable data
// property with no operation gives p0|p0|true|false|false|p0:data 1 true true false. Ours must
// write exactly the same layout.
std::string Source(const Case& c) {
    std::string s = "(function () { var o = {};\n";
    for (size_t i = 0; i < c.properties.size(); ++i) {
        const Property& p = c.properties[i];
        s += "Object.defineProperty(o, 'p" + std::to_string(i) + "', {";
        if (p.accessor)
            s += "get: function () {}, ";
        else
            s += "value: " + std::to_string(i + 1) + ", writable: " + Bool(p.writable) + ", ";
        s += std::string("enumerable: ") + Bool(p.enumerable) + ", configurable: " + Bool(p.configurable) + "});\n";
    }
    // The operation comes after all the definitions, because an object that is no longer
    // extensible refuses new properties.
    if (c.operation != 0) s += std::string("Object.") + kOperations[c.operation] + "(o);\n";
    s += R"(var r = [Object.keys(o).sort().join(','), Object.getOwnPropertyNames(o).sort().join(','),
                  Object.isExtensible(o), Object.isSealed(o), Object.isFrozen(o)];
            Object.getOwnPropertyNames(o).sort().forEach(function (n) {
                var d = Object.getOwnPropertyDescriptor(o, n);
                r.push(n + ':' + ('value' in d ? 'data ' + d.value + ' ' + d.writable : 'accessor') + ' ' +
                       d.enumerable + ' ' + d.configurable);
            });
            return r.join('|'); })())";
    return s;
}

class DuktapeObjectOracle : public jstest::BuiltinEnv {
protected:
    void SetUp() override {
        BuiltinEnv::SetUp();
        ctx_ = duk_create_heap_default();
    }
    void TearDown() override {
        duk_destroy_heap(ctx_);
        BuiltinEnv::TearDown();
    }
    std::string Duk(const Case& c) {
        duk_eval_string(ctx_, Source(c).c_str());
        std::string text = duk_get_string(ctx_, -1);
        duk_pop(ctx_);
        return text;
    }
    // Sorting takes the order of the names out of the comparison, as the script also sorts its
    // lists. For these ASCII names std::sort and JavaScript's default sort give the same order.
    std::vector<std::string> SortedNames(const char* function, ZQObjectBase* o) {
        const ScriptValue array = Static("Object", function, {ObjectValue(o)});
        std::vector<std::string> names;
        ZQObjectBase* store = JS_ArrayStore(array.obj);
        for (int32_t i = 0; i < store->slotCount; ++i) names.push_back(Text(store->slots[i]));
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Answer(const char* function, ZQObjectBase* o) {
        return Bool(Static("Object", function, {ObjectValue(o)}).real != 0);
    }
    static std::string Joined(const std::vector<std::string>& names) {
        std::string s;
        // An empty result serves as the sign of the first name, which works because no name here
        // is empty.
        for (const std::string& n : names) s += (s.empty() ? "" : ",") + n;
        return s;
    }
    std::string Ours(const Case& c) {
        ZQObjectBase* o = JS_MakeObject();
        for (size_t i = 0; i < c.properties.size(); ++i) {
            const Property& p = c.properties[i];
            // Each property gets its own descriptor object, so a get or value left from the one
            // before can't mix in.
            ZQObjectBase* d = JS_MakeObject();
            if (p.accessor) {
                // The getter is not called in the comparison; both sides only report that the
                // property is an accessor.
                d->SetObject("get", JS_MakeCppFunction(&JS_FunctionUndefined, 0, false), 7);
            } else {
                // The value and writable fields go in only for data properties, since
                // defineProperty rejects a descriptor that has them together with a getter.
                d->SetReal("value", static_cast<double>(i + 1), 7);
                d->SetBool("writable", p.writable, 7);
            }
            d->SetBool("enumerable", p.enumerable, 7);
            d->SetBool("configurable", p.configurable, 7);
            Static("Object", "defineProperty",
                   {ObjectValue(o), Str(("p" + std::to_string(i)).c_str()), ObjectValue(d)});
        }
        if (c.operation != 0) Static("Object", kOperations[c.operation], {ObjectValue(o)});
        const std::vector<std::string> names = SortedNames("getOwnPropertyNames", o);
        // The order of these fields matters beyond matching Source: WithoutSealAnswers drops two
        // of them by position.
        std::string r = Joined(SortedNames("keys", o)) + "|" + Joined(names) + "|" + Answer("isExtensible", o) + "|" +
                        Answer("isSealed", o) + "|" + Answer("isFrozen", o);
        for (const std::string& n : names) {
            const ScriptValue d = Static("Object", "getOwnPropertyDescriptor", {ObjectValue(o), Str(n.c_str())});
            const ScriptValue value = Get(d.obj, "value");
            r += "|" + n + ":";
            // An unset value means that the descriptor has no value field, which marks an
            // accessor, like the 'value' in d test of the script.
            if (value.Kind() != KIND_UNSET) {
                r += "data " + std::to_string(static_cast<int>(value.real)) + " " +
                     Bool(Get(d.obj, "writable").real != 0);
            } else {
                r += "accessor";
            }
            r += std::string(" ") + Bool(Get(d.obj, "enumerable").real != 0) + " " +
                 Bool(Get(d.obj, "configurable").real != 0);
        }
        return r;
    }
    duk_context* ctx_ = nullptr;
};

// Drops the isSealed and isFrozen answers (fields 3 and 4).
std::string WithoutSealAnswers(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Cuts at each bar and keeps empty fields. An object without properties gives
    // ||true|false|false, where sealed and frozen still land at 3 and 4.
    for (size_t bar; (bar = text.find('|', start)) != std::string::npos; start = bar + 1)
        fields.push_back(text.substr(start, bar - start));
    // The last field has no bar after it, so the loop leaves it to be added here.
    fields.push_back(text.substr(start));
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i == 3 || i == 4) continue;
        // Each kept field is followed by a bar, the last one too. Both texts pass through here, so
        // the extra bar does not matter.
        out += fields[i] + "|";
    }
    return out;
}

TEST_F(DuktapeObjectOracle, StaticFunctionsAgreeOverRandomObjects) {
    std::mt19937_64 random(88);
    for (int round = 0; round < 400; ++round) {
        Case c;
        const int count = static_cast<int>(random() % 6);
        bool hidden = false;
        for (int i = 0; i < count; ++i) {
            // One draw per property; its four lowest bits give the four flags, so all sixteen
            // mixes can occur.
            const uint64_t bits = random();
            const Property p{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0};
            // A single non-enumerable property is enough to leave the sealed and frozen answers
            // out for the whole object.
            hidden = hidden || !p.enumerable;
            c.properties.push_back(p);
        }
        c.operation = static_cast<int>(random() % 4);
        const std::string duk = Duk(c);
        const std::string ours = Ours(c);
        // Checked before the texts are compared, because an exception raised by one of our calls
        // would make the text from Ours meaningless.
        ASSERT_FALSE(VMRun.ScriptException.pending) << Source(c);
        if (hidden) {
            EXPECT_EQ(WithoutSealAnswers(ours), WithoutSealAnswers(duk)) << Source(c);
        } else {
            EXPECT_EQ(ours, duk) << Source(c);
        }
    }
}

}  // namespace
