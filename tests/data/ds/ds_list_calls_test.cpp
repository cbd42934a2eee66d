// The direct entries of compiled code for ds_list_add and ds_list_find_value
// against Builtin_CallByIndex: for every argument kind, count, id and a result
// that is also an argument, both calls must leave the same result, the same
// messages and the same lists. The two-argument forms (the arguments passed as
// themselves; ds_list_add as a statement, without a result) must do what the
// generic call with those two arguments does, less the result the statement
// drops.
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "core/value/value_array.h"
#include "data/ds/builtins/ds_list_calls.h"
#include "ds_builtin_test_support.h"

namespace ds_list_calls_test {

using dstest::V;

class DsListCalls : public dstest::DsBuiltinsTest {
protected:
    // Builtin_CallByIndex; the entry with its arguments; the two-argument entry
    // (for ds_list_add, the statement).
    enum class Form { Door, Direct, Pair };
    // Which argument the result is, if any.
    enum class Alias { None, First, Second };

    static std::string Describe(const ScriptValue& v) {
        char head[64];
        std::snprintf(head, sizeof head, "[%08x %u] ", v.kind, v.flags);
        std::string text = head;
        switch (v.kind & KIND_MASK) {
            case KIND_STRING:
                text += "\"" + std::string(v.str != nullptr && v.str->text != nullptr ? v.str->text : "") + "\" refs " +
                        std::to_string(v.str != nullptr ? v.str->refCount : -1);
                break;
            case KIND_ARRAY:
                text += "array refs " + std::to_string(v.arr->refCount) +
                        (v.arr->owner == &v        ? " owned here"
                         : v.arr->owner == nullptr ? " no owner"
                                                   : " owned elsewhere");
                break;
            default: {
                char payload[32];
                std::snprintf(payload, sizeof payload, "%016" PRIx64, static_cast<uint64_t>(v.v64));
                text += payload;
            }
        }
        return text;
    }

    static std::string DescribeList(int32_t index) {
        const CDS_List* list = DS.Lists.Get(index);
        if (list == nullptr) return "no list";
        std::string text = "size " + std::to_string(list->Size()) + ":";
        for (int32_t i = 0; i < list->Size(); ++i) text += " " + Describe(*list->GetItem(i)) + ";";
        return text;
    }

    // Lists 0 = [1, "two", a mark naming map 7 (dead), undefined] and 2 = [] are
    // live, 1 is a free entry. Calls `id` (the builtin's own when -1) with the first
    // argc prototypes; answers everything the call changed or said, the lists
    // destroyed afterwards.
    std::string RunOnce(Form form, const char* name, const std::vector<V>& prototypes, int32_t argc, Alias alias,
                        int32_t id = -1) {
        EXPECT_EQ(Call("ds_list_create").Real(), 0.0);
        EXPECT_EQ(Call("ds_list_create").Real(), 1.0);
        EXPECT_EQ(Call("ds_list_create").Real(), 2.0);
        Call("ds_list_destroy", {1});
        V marked = 7;
        marked.v.kind |= KIND_FLAG_MAP;
        CDS_List* full = DS.Lists.Get(0);
        for (const V& element : {V(1), V("two"), marked, V()}) full->Add(&element.v);

        std::vector<V> args(prototypes.begin(), prototypes.begin() + argc);
        std::vector<ScriptValue*> pointers;
        for (V& a : args) pointers.push_back(&a.v);
        const V old = "old";
        V ownResult = old;
        ScriptValue* result = &ownResult.v;
        if (alias == Alias::First && argc > 0) result = pointers[0];
        if (alias == Alias::Second && argc > 1) result = pointers[1];

        const bool add = std::string(name) == "ds_list_add";
        if (id < 0) id = Id(name);
        ScriptValue* answered = nullptr;
        if (form == Form::Door) {
            answered = &Builtin_CallByIndex(nullptr, nullptr, *result, argc, id, pointers.data());
        } else if (form == Form::Pair) {
            EXPECT_EQ(argc, 2);
            if (add) {
                DS_CallListAddStatement(nullptr, nullptr, id, pointers[0], pointers[1]);
                answered = result;
            } else {
                answered = &DS_CallListFindValue2(nullptr, nullptr, *result, id, pointers[0], pointers[1]);
            }
        } else if (add) {
            answered = &DS_CallListAdd(nullptr, nullptr, *result, argc, id, pointers.data());
        } else {
            answered = &DS_CallListFindValue(nullptr, nullptr, *result, argc, id, pointers.data());
        }
        std::string record = "result " + Describe(*result) + (answered == result ? "" : " (another value answered)");
        record += "\nold result's record refs " + std::to_string(old.v.str->refCount);
        record += "\nmessages " + Messages();
        record += "\nlist 0 " + DescribeList(0) + "\nlist 1 " + DescribeList(1) + "\nlist 2 " + DescribeList(2);
        record += "\narguments";
        for (const V& a : args) record += " " + Describe(a.v) + ";";
        Call("ds_list_destroy", {0});
        Call("ds_list_destroy", {2});
        record += "\ndestruction messages " + Messages();
        return record;
    }
};

// A record less its result lines (the statement has no result).
std::string WithoutResult(const std::string& record) {
    const size_t messages = record.find("\nmessages");
    return messages == std::string::npos ? record : record.substr(messages);
}

V ArrayValue() {
    V array;
    const ScriptValue element = ScriptValue::Real(5);
    ScriptValue_ArraySet(&array.v, &element, 0);
    return array;
}

V Marked(double d, uint32_t mark) {
    V v = d;
    v.v.kind |= mark;
    return v;
}

// List indexes: live, truncated to live, a free entry, past the table, negative,
// NaN (also the one whose bits a forgotten memo keeps, all ones), huge, the lowest
// value ZQGI32 takes, a text, an int32, a boolean, undefined, a real with a
// nesting mark.
std::vector<V> ListArguments() {
    V allOnes = 0;
    allOnes.v.v64 = -1;
    return {0,
            0.9,
            -0.5,
            2,
            1,
            5,
            -1,
            std::nan(""),
            allOnes,
            1e300,
            -2147483648.5,
            "0",
            V::Raw(ScriptValue::Int32(0)),
            V::Raw(ScriptValue::Bool(true)),
            V(),
            Marked(0, KIND_FLAG_LIST)};
}

// Positions and values: in the list, past it, negative, fractions, NaN, huge, a
// text that converts and one that does not, an int32, a boolean, undefined, an
// array, a marked real.
std::vector<V> SecondArguments() {
    return {0,
            1,
            2,
            3,
            4,
            -1,
            2.7,
            -0.5,
            std::nan(""),
            1e300,
            -1e300,
            "1",
            "v",
            V::Raw(ScriptValue::Int32(1)),
            V::Raw(ScriptValue::Bool(true)),
            V(),
            ArrayValue(),
            Marked(0, KIND_FLAG_LIST)};
}

TEST_F(DsListCalls, DirectEntriesDoWhatTheGenericCallDoes) {
    const std::vector<V> lists = ListArguments();
    const std::vector<V> seconds = SecondArguments();
    for (const char* name : {"ds_list_add", "ds_list_find_value"}) {
        for (size_t l = 0; l < lists.size(); ++l) {
            for (size_t s = 0; s < seconds.size(); ++s) {
                for (int32_t argc = 0; argc <= 3; ++argc) {
                    for (Alias alias : {Alias::None, Alias::First, Alias::Second}) {
                        SCOPED_TRACE(std::string(name) + " list argument " + std::to_string(l) + ", second " +
                                     std::to_string(s) + ", argc " + std::to_string(argc) + ", alias " +
                                     std::to_string(static_cast<int>(alias)));
                        const std::vector<V> prototypes = {lists[l], seconds[s], 4};
                        const std::string door = RunOnce(Form::Door, name, prototypes, argc, alias);
                        const std::string direct = RunOnce(Form::Direct, name, prototypes, argc, alias);
                        ASSERT_EQ(direct, door);
                        if (argc != 2) continue;
                        const std::string pair = RunOnce(Form::Pair, name, prototypes, argc, alias);
                        if (name[8] == 'f') {
                            ASSERT_EQ(pair, door);
                        } else if (alias == Alias::None) {
                            ASSERT_EQ(WithoutResult(pair), WithoutResult(door));
                        }
                    }
                }
            }
        }
    }
}

// One call of each entry form with two arguments (the statement's result is
// dropped: it answers undefined).
V CallForm(bool pair, const char* name, V list, V second) {
    int32_t id = -1;
    Function_Find(name, &id);
    ScriptValue* args[2] = {&list.v, &second.v};
    V result;
    const bool add = name[8] == 'a';
    if (pair && add) {
        DS_CallListAddStatement(nullptr, nullptr, id, args[0], args[1]);
    } else if (pair) {
        DS_CallListFindValue2(nullptr, nullptr, result.v, id, args[0], args[1]);
    } else if (add) {
        DS_CallListAdd(nullptr, nullptr, result.v, 2, id, args);
    } else {
        DS_CallListFindValue(nullptr, nullptr, result.v, 2, id, args);
    }
    return result;
}

// The fast cases themselves, spelled out: an append into a list with room and
// one that must grow, a read inside the list and one outside it.
TEST_F(DsListCalls, TheCommonCasesGiveTheListsContent) {
    for (bool pair : {false, true}) {
        SCOPED_TRACE(pair ? "two-argument forms" : "argument-array forms");
        const V list = Call("ds_list_create");
        for (int32_t i = 0; i < 40; ++i) {
            EXPECT_TRUE(CallForm(pair, "ds_list_add", list, i * 1.5).IsUndefined());
        }
        EXPECT_EQ(CallForm(pair, "ds_list_add", list, "text").v.kind, KIND_UNDEFINED);
        EXPECT_EQ(DS.Lists.Get(0)->Size(), 41);
        for (int32_t i = -1; i <= 41; ++i) {
            const V found = CallForm(pair, "ds_list_find_value", list, i);
            if (i < 0 || i > 40) {
                EXPECT_TRUE(found.IsUndefined()) << i;
            } else if (i == 40) {
                EXPECT_EQ(found.Text(), "text");
            } else {
                EXPECT_EQ(found.Real(), i * 1.5) << i;
            }
        }
        Call("ds_list_destroy", {list});
    }
}

// The entries remember the list they found last. Destroying a list forgets it:
// through the entries a dead index then gives what the generic call gives, and a
// new list that takes the index again is the one written and read.
TEST_F(DsListCalls, ADestroyedListIsNotReachedThroughTheEntries) {
    for (bool pair : {false, true}) {
        SCOPED_TRACE(pair ? "two-argument forms" : "argument-array forms");
        const V first = Call("ds_list_create");
        const V kept = Call("ds_list_create");
        CallForm(pair, "ds_list_add", first, 5);
        EXPECT_EQ(CallForm(pair, "ds_list_find_value", first, 0).Real(), 5.0);
        Call("ds_list_destroy", {first});
        for (const char* name : {"ds_list_add", "ds_list_find_value"}) {
            SCOPED_TRACE(name);
            const V throughEntry = CallForm(pair, name, first, 0);
            const std::string entryMessages = Messages();
            const V throughCall = Call(name, {first, 0});
            EXPECT_EQ(entryMessages, Messages());
            EXPECT_NE(entryMessages, "");
            EXPECT_EQ(throughEntry.v.kind, throughCall.v.kind);
        }
        const V again = Call("ds_list_create");
        ASSERT_EQ(again.Real(), first.Real());
        CallForm(pair, "ds_list_add", again, 7);
        EXPECT_EQ(CallForm(pair, "ds_list_find_value", again, 0).Real(), 7.0);
        EXPECT_EQ(DS.Lists.Get(static_cast<int32_t>(again.Real()))->Size(), 1);
        EXPECT_EQ(DS.Lists.Get(static_cast<int32_t>(kept.Real()))->Size(), 0);
        Call("ds_list_destroy", {again});
        Call("ds_list_destroy", {kept});
    }
}

// The entries called where they cannot see where the values lie.
[[gnu::noinline]] void AddOutOfSight(bool statement, int32_t id, ScriptValue& result, ScriptValue* list,
                                     ScriptValue* value) {
    ScriptValue* args[2] = {list, value};
    if (statement) {
        DS_CallListAddStatement(nullptr, nullptr, id, list, value);
    } else {
        DS_CallListAdd(nullptr, nullptr, result, 2, id, args);
    }
}
[[gnu::noinline]] double FindOutOfSight(bool pair, int32_t id, ScriptValue& result, ScriptValue* list,
                                        ScriptValue* position) {
    ScriptValue* args[2] = {list, position};
    return pair ? DS_CallListFindValue2(nullptr, nullptr, result, id, list, position).real
                : DS_CallListFindValue(nullptr, nullptr, result, 2, id, args).real;
}

// A value is aligned to 8 bytes only: the entries read and write whole values at
// addresses that are 8 past a multiple of 16 (a local after an 8-byte field, say)
// as they do anywhere else.
TEST_F(DsListCalls, ValuesAtHalfAlignedAddressesAreReadAndWritten) {
    const V list = Call("ds_list_create");
    int32_t add = -1;
    int32_t find = -1;
    Function_Find("ds_list_add", &add);
    Function_Find("ds_list_find_value", &find);
    alignas(16) unsigned char storage[8 + 3 * sizeof(ScriptValue)];
    ScriptValue* values = reinterpret_cast<ScriptValue*>(storage + 8);
    ScriptValue& listArg = values[0];
    ScriptValue& second = values[1];
    ScriptValue& result = values[2];
    listArg = list.v;
    for (int32_t i = 0; i < 4; ++i) {
        second = ScriptValue::Real(i + 0.5);
        result = ScriptValue::Real(-1);
        AddOutOfSight(i % 2 == 0, add, result, &listArg, &second);
        if (i % 2 != 0) {
            EXPECT_EQ(result.kind, KIND_UNDEFINED);
        }
    }
    for (int32_t i = 0; i < 4; ++i) {
        second = ScriptValue::Real(i);
        for (bool pair : {false, true}) {
            result = ScriptValue::Real(-1);
            EXPECT_EQ(FindOutOfSight(pair, find, result, &listArg, &second), i + 0.5);
            EXPECT_EQ(result.kind, KIND_REAL);
        }
    }
    Call("ds_list_destroy", {list});
}

// An id that names another builtin, none at all, or an entry rebound to another
// routine (or a script of the same name, which has an id of its own) is called as
// that id says. The statement drops what such a routine answers, a string
// included.
TEST_F(DsListCalls, AnIdThatIsNotTheBuiltinsOwnIsCalledAsItSays) {
    const std::vector<V> prototypes = {0, 1, 4};
    const int32_t otherIds[] = {Id("ds_list_size"), Id("ds_list_delete"), Builtin.Count, -1, FUNCTION_ID_SCRIPT_BASE};
    for (const char* name : {"ds_list_add", "ds_list_find_value"}) {
        for (int32_t id : otherIds) {
            SCOPED_TRACE(std::string(name) + " through id " + std::to_string(id));
            const std::string door = RunOnce(Form::Door, name, prototypes, 2, Alias::None, id);
            EXPECT_EQ(RunOnce(Form::Direct, name, prototypes, 2, Alias::None, id), door);
            const std::string pair = RunOnce(Form::Pair, name, prototypes, 2, Alias::None, id);
            if (name[8] == 'a') {
                EXPECT_EQ(WithoutResult(pair), WithoutResult(door));
            } else {
                EXPECT_EQ(pair, door);
            }
        }
    }
    // The count outlives the test (the routines below cannot capture it): a run
    // that repeats the test starts it from zero again.
    static int32_t calls;
    calls = 0;
    const BuiltinFunction counting = [](ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
        ScriptValue_SetReal(&result, ++calls);
    };
    Builtin_Rebind("ds_list_add", counting);
    Builtin_Rebind("ds_list_find_value", counting);
    for (const char* name : {"ds_list_add", "ds_list_find_value"}) {
        SCOPED_TRACE(name);
        const std::string direct = RunOnce(Form::Direct, name, prototypes, 2, Alias::None);
        EXPECT_NE(direct.find("result [00000000 0] " + std::string(name[8] == 'a' ? "3ff0" : "4000")),
                  std::string::npos)
            << direct;
    }
    EXPECT_EQ(RunOnce(Form::Pair, "ds_list_find_value", prototypes, 2, Alias::None).find("result [00000000 0] 4008"),
              0u);
    EXPECT_EQ(calls, 3);
    Builtin_Rebind("ds_list_add", [](ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
        ++calls;
        ScriptValue_NewString(&result, "answered");
    });
    const V list = Call("ds_list_create");
    CallForm(true, "ds_list_add", list, 1);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(DS.Lists.Get(0)->Size(), 0);
    Call("ds_list_destroy", {list});
    Builtin_Rebind("ds_list_add", DS_ListAddBuiltin);
    Builtin_Rebind("ds_list_find_value", DS_ListFindValueBuiltin);
}

}  // namespace ds_list_calls_test
