// The ds builtins at script level: registration, the conventions every family
// shares (index checks, conversions, rounded indexes, results), lists and maps.
#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

#include "ds_builtin_test_support.h"

namespace ds_builtins_test {

using namespace dstest;

using DsConventions = DsBuiltinsTest;
using DsListBuiltins = DsBuiltinsTest;
using DsMapBuiltins = DsBuiltinsTest;

// The family as the game's builtin list gives it: name and declared argument
// count, in order of registration.
constexpr const char* kExpectedTable = R"(
ds_set_precision 1  ds_exists 2
ds_stack_create 0  ds_stack_destroy 1  ds_stack_clear 1  ds_stack_copy 2  ds_stack_size 1  ds_stack_empty 1
ds_stack_push -1  ds_stack_pop 1  ds_stack_top 1  ds_stack_write 1  ds_stack_read 2
ds_queue_create 0  ds_queue_destroy 1  ds_queue_clear 1  ds_queue_copy 2  ds_queue_size 1  ds_queue_empty 1
ds_queue_enqueue -1  ds_queue_dequeue 1  ds_queue_head 1  ds_queue_tail 1  ds_queue_write 1  ds_queue_read 2
ds_list_create 0  ds_list_destroy 1  ds_list_clear 1  ds_list_copy 2  ds_list_size 1  ds_list_empty 1
ds_list_add -1  ds_list_insert 3  ds_list_replace 3  ds_list_delete 2  ds_list_find_index 2
ds_list_find_value 2  ds_list_mark_as_list 2  ds_list_mark_as_map 2  ds_list_sort 2  ds_list_shuffle 1
ds_list_write 1  ds_list_read 2  ds_list_set 3  ds_list_set_post 3  ds_list_set_pre 3
ds_map_create 0  ds_map_destroy 1  ds_map_clear 1  ds_map_copy 2  ds_map_size 1  ds_map_empty 1  ds_map_add 3
ds_map_set 3  ds_map_set_pre 3  ds_map_set_post 3  ds_map_add_list 3  ds_map_add_map 3  ds_map_replace 3
ds_map_replace_list 3  ds_map_replace_map 3  ds_map_delete 2  ds_map_exists 2  ds_map_find_value 2
ds_map_find_previous 2  ds_map_find_next 2  ds_map_find_first 1  ds_map_find_last 1  ds_map_write 1
ds_map_read 2  ds_map_secure_save 2  ds_map_secure_load 1
ds_priority_create 0  ds_priority_destroy 1  ds_priority_clear 1  ds_priority_copy 2  ds_priority_size 1
ds_priority_empty 1  ds_priority_add 3  ds_priority_change_priority 3  ds_priority_find_priority 2
ds_priority_delete_value 2  ds_priority_delete_min 1  ds_priority_find_min 1  ds_priority_delete_max 1
ds_priority_find_max 1  ds_priority_write 1  ds_priority_read 2
ds_grid_create 2  ds_grid_destroy 1  ds_grid_copy 2  ds_grid_resize 3  ds_grid_width 1  ds_grid_height 1
ds_grid_clear 2  ds_grid_set 4  ds_grid_set_pre 4  ds_grid_set_post 4  ds_grid_add 4  ds_grid_multiply 4
ds_grid_set_region 6  ds_grid_add_region 6  ds_grid_multiply_region 6  ds_grid_set_disk 5  ds_grid_add_disk 5
ds_grid_multiply_disk 5  ds_grid_set_grid_region 8  ds_grid_add_grid_region 8  ds_grid_multiply_grid_region 8
ds_grid_get 3  ds_grid_get_sum 5  ds_grid_get_max 5  ds_grid_get_min 5  ds_grid_get_mean 5
ds_grid_get_disk_sum 4  ds_grid_get_disk_max 4  ds_grid_get_disk_min 4  ds_grid_get_disk_mean 4
ds_grid_value_exists 6  ds_grid_value_x 6  ds_grid_value_y 6  ds_grid_value_disk_exists 5
ds_grid_value_disk_x 5  ds_grid_value_disk_y 5  ds_grid_shuffle 1  ds_grid_write 1  ds_grid_read 2
ds_grid_sort 3
)";

// One row of the table above. A count of -1 stands for a builtin that takes a variable number of
// arguments, such as ds_list_add, so loops over the entries have to treat negative counts apart.
struct Entry {
    std::string name;
    int32_t count;
};

// Reads the table as whitespace-separated pairs, so its line breaks and double spaces carry no
// meaning while its order does. The loop ends at the first pair that fails to parse: a name
// without a number would cut the list short there, which the size check of 128 in the registration
// test would show.
std::vector<Entry> ExpectedEntries() {
    std::vector<Entry> entries;
    std::istringstream in(kExpectedTable);
    Entry e;
    while (in >> e.name >> e.count) entries.push_back(e);
    return entries;
}

TEST_F(DsConventions, RegistrationKeepsTheOrderNamesAndCounts) {
    const std::vector<Entry> expected = ExpectedEntries();
    // Both sizes are asserted, not just expected, because the loop below uses the same i for the
    // registered entry and for expected[i]. Adding a builtin means changing the table, this number
    // and the checked count of the dead-index test together.
    ASSERT_EQ(expected.size(), 128u);
    ASSERT_EQ(Builtin.Count, kDSFunctionCount);
    for (int32_t i = 0; i < Builtin.Count; ++i) {
        const char* name = nullptr;
        BuiltinFunction function = nullptr;
        int32_t count = 0;
        ASSERT_TRUE(Builtin_GetEntry(i, &name, &function, &count));
        // name is a C string and expected[i].name a std::string, so this compares the text and not
        // the pointers.
        EXPECT_EQ(name, expected[i].name) << "entry " << i;
        EXPECT_EQ(count, expected[i].count) << name;
        EXPECT_NE(function, nullptr) << name;
    }
}

// Every builtin that takes an index, handed a dead one (the tables are empty):
// the index error, nothing created, and the result the family gives for it.
TEST_F(DsConventions, EveryDeadIndexIsReportedAndChangesNothing) {
    // Ten names are skipped. The creators and ds_set_precision take no container index, and
    // ds_exists answers 0 for a dead one instead of reporting it, as DsExistsAndPrecision shows. A
    // new builtin that takes an index needs no entry here: it is checked by default.
    const std::set<std::string> noIndex = {
        "ds_set_precision", "ds_exists",          "ds_stack_create", "ds_queue_create",    "ds_list_create",
        "ds_map_create",    "ds_priority_create", "ds_grid_create",  "ds_map_secure_save", "ds_map_secure_load"};
    // These give real 0 where the rest give undefined. For ds_map_add it is the same 0 that a key
    // already present gives, so a script can tell the two apart only by the error.
    const std::set<std::string> answerZero = {"ds_grid_width",       "ds_grid_height",    "ds_map_add",
                                              "ds_map_replace",      "ds_map_add_list",   "ds_map_add_map",
                                              "ds_map_replace_list", "ds_map_replace_map"};
    int32_t checked = 0;
    for (const Entry& e : ExpectedEntries()) {
        if (noIndex.count(e.name) != 0) continue;
        SCOPED_TRACE(e.name);
        // Index 5 is dead in every table; every other argument is 7 (a dead source
        // index too, a valid cell, value or position), the text of a read "00".
        std::vector<V> args{5};
        // Argument 0 is the index already in args, so filling starts at 1. A variable count is
        // treated as 2, the index and one value: ds_list_add without a value reports the index
        // error even on a live list, and the check would then pass for another reason. The reads
        // need text in second place, since a number there is a type error.
        for (int32_t i = 1; i < (e.count < 0 ? 2 : e.count); ++i) {
            args.push_back(i == 1 && e.name.find("_read") != std::string::npos ? V("00") : V(7));
        }
        const V r = Call(e.name.c_str(), args);
        // TookIndexError also takes the message away, so each builtin starts the next round with
        // no text left over from the one before.
        EXPECT_TRUE(TookIndexError());
        if (answerZero.count(e.name) != 0) {
            EXPECT_EQ(r.Real(), 0.0);
        } else if (e.name == "ds_map_set_pre") {
            // The new value comes back although no map stored it: args is {5, 7, 7}, index, key
            // and value, and the result is the value. ds_list_set_pre and ds_grid_set_pre do not
            // do this; they fall into the branch below.
            EXPECT_EQ(r.Real(), 7.0);
        } else {
            EXPECT_TRUE(r.IsUndefined());
        }
        ++checked;
    }
    // 128 entries less the 10 in noIndex. A misspelt name in that set would skip nothing and make
    // this 119.
    EXPECT_EQ(checked, 118);
    // Nothing was created (the fixture checks every table is empty at the end).
    EXPECT_EQ(LiveCount(DS.Lists) + LiveCount(DS.Maps), 0);
}

TEST_F(DsConventions, IndexesAreHandedOutLowestFirstPerKind) {
    EXPECT_EQ(Call("ds_list_create").Real(), 0.0);
    EXPECT_EQ(Call("ds_list_create").Real(), 1.0);
    EXPECT_EQ(Call("ds_map_create").Real(), 0.0);  // each kind counts its own
    // Index 0 is now free below the live list 1, so the next create must fill the gap and not go
    // on to 2.
    Call("ds_list_destroy", {0});
    EXPECT_EQ(Call("ds_list_create").Real(), 0.0);
    // Lists 0 and 1 are live, so the loop makes 2 to 16. The indexes run on without a gap while
    // the table grows, and the 17 live lists end up in a capacity of 32.
    for (int32_t i = 2; i <= 16; ++i) EXPECT_EQ(Call("ds_list_create").Real(), i);
    EXPECT_EQ(DS.Lists.Capacity(), 32);
    for (int32_t i = 0; i <= 16; ++i) Call("ds_list_destroy", {i});
    Call("ds_map_destroy", {0});
    EXPECT_EQ(Messages(), "");
}

// A table is made as new only when it holds no container: a live list keeps its
// table (and its index) as it was.
TEST_F(DsConventions, ATableRestartsOnlyWhenEmpty) {
    const V index = Call("ds_list_create");
    const int32_t count = DS.Lists.Count();
    // Restart tells by its result whether it did anything. If it went ahead with a live list, the
    // index held by the script would stop naming that list, and a later create could give the same
    // number to another one.
    EXPECT_FALSE(DS.Lists.Restart());
    EXPECT_EQ(DS.Lists.Count(), count);
    EXPECT_TRUE(DS.Lists.IsLive(static_cast<int32_t>(index.Real())));
    Call("ds_list_destroy", {index});
    // With its one list destroyed the table may go: both the entry count and the capacity drop to
    // 0, and numbering begins again at 0.
    EXPECT_TRUE(DS.Lists.Restart());
    EXPECT_EQ(DS.Lists.Count(), 0);
    EXPECT_EQ(DS.Lists.Capacity(), 0);
    EXPECT_EQ(Call("ds_list_create").Real(), 0.0);
    Call("ds_list_destroy", {0});
    EXPECT_EQ(Messages(), "");
}

TEST_F(DsConventions, DestroyingTwice) {
    struct Case {
        const char* create;
        const char* destroy;
        // Whether destroying an index that is still inside the table, but whose container is gone,
        // is the index error. Stacks, queues and priorities report it; lists and maps let it pass
        // without a word.
        bool reportsFreeEntry;
    } cases[] = {
        {"ds_list_create", "ds_list_destroy", false},        {"ds_map_create", "ds_map_destroy", false},
        {"ds_stack_create", "ds_stack_destroy", true},       {"ds_queue_create", "ds_queue_destroy", true},
        {"ds_priority_create", "ds_priority_destroy", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destroy);
        const V index = Call(c.create);
        Call(c.destroy, {index});
        EXPECT_EQ(Messages(), "");
        // The index was handed out a moment ago, so it lies inside the table and this call meets a
        // freed entry. The calls with -1 and 1000 below meet the range check instead, which is why
        // they expect the error for every kind in the array.
        Call(c.destroy, {index});
        EXPECT_EQ(TookIndexError(), c.reportsFreeEntry);
        // Outside the table every kind reports.
        Call(c.destroy, {-1});
        EXPECT_TRUE(TookIndexError());
        Call(c.destroy, {1000});
        EXPECT_TRUE(TookIndexError());
    }
    // Grids stand outside the array because ds_grid_create needs a width and a height, while the
    // other creators are called without arguments. A freed grid entry is reported, as for stacks.
    const V grid = Call("ds_grid_create", {2, 2});
    Call("ds_grid_destroy", {grid});
    Call("ds_grid_destroy", {grid});
    EXPECT_TRUE(TookIndexError());
}

TEST_F(DsConventions, DsExistsAndPrecision) {
    const V list = Call("ds_list_create");
    // Only list 0 is live. The rows cover a kind with no such index, a kind that does not exist
    // (7), an index below 0, a fraction that truncates (0.9 becomes 0), and strings converted to
    // numbers: "0" and "2" find the list, so 2 is the value of DS_TYPE_LIST.
    struct Case {
        V index;
        V kind;
        double expected;
    } cases[] = {
        {0, DS_TYPE_LIST, 1}, {0, DS_TYPE_MAP, 0},    {0, 7, 0},
        {-1, DS_TYPE_MAP, 0}, {0.9, DS_TYPE_LIST, 1}, {"0", "2", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Call("ds_exists", {c.index, c.kind}).Real(), c.expected);
    Call("ds_list_destroy", {list});
    EXPECT_EQ(Call("ds_exists", {0, DS_TYPE_LIST}).Real(), 0.0);
    // Asking about an index that is not live is an ordinary question for ds_exists: neither the
    // rows above nor the destroyed list left any error text.
    EXPECT_EQ(Messages(), "");

    EXPECT_TRUE(Call("ds_set_precision", {-0.001}).IsUndefined());
    // The sign is dropped: -0.001 is stored as 0.001. The value belongs to the shared DS state and
    // not to one container.
    EXPECT_EQ(DS.Precision, 0.001);
}

// Indexes converted with ZQGI32 truncate; rounded ones round halves to even and
// take no type check.
TEST_F(DsConventions, ConvertedAndRoundedIndexes) {
    // Lists 0..3, list i holding i values; maps 0..3, map i holding "k" -> i and
    // i more keys.
    for (int32_t i = 0; i < 4; ++i) {
        // The tables start empty, so round i gets index i for both the list and the map. List i
        // then has size i and map i size i + 1, and a size read below tells which container a
        // fractional index reached.
        const V list = Call("ds_list_create");
        const V map = Call("ds_map_create");
        Call("ds_map_add", {map, "k", i});
        for (int32_t j = 0; j < i; ++j) {
            Call("ds_list_add", {list, j});
            Call("ds_map_add", {map, j, j});
        }
    }
    // The rows that tell truncation from rounding are those where the two differ. List 2.7 gives
    // size 2, where rounding would reach list 3 and give 3. Map 1.5 gives size 2, that of map 1,
    // where rounding would reach map 2 and give 3. At 2.5 both ways lead to 2. A string, a bool
    // and an int32 are converted as well.
    struct Case {
        const char* builtin;
        V index;
        double expected;
    } cases[] = {
        {"ds_list_size", 2.7, 2},
        {"ds_list_size", 2.5, 2},
        {"ds_list_size", "3", 3},
        {"ds_list_size", V::Raw(ScriptValue::Bool(true)), 1},
        {"ds_list_size", V::Raw(ScriptValue::Int32(2)), 2},
        {"ds_map_size", 1.5, 2},
        {"ds_map_size", 2.7, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(Call(c.builtin, {c.index}).Real(), c.expected) << c.builtin;
    // ds_map_exists truncates: 1.5 is map 1, which has no key 1.
    EXPECT_EQ(Call("ds_map_exists", {1.5, 1}).Real(), 0.0);
    // Map 2 holds the keys "k", 0 and 1, so the same key that map 1 lacks is found here.
    EXPECT_EQ(Call("ds_map_exists", {2.5, 1}).Real(), 1.0);
    // ds_map_read truncates too: 1.5 reads map 0's one pair into map 1.
    const V text = Call("ds_map_write", {0});
    // Reading replaces what the map held and does not merge: map 1 had two pairs, "k" and 0, and
    // has one afterwards. Map 2, which a rounded 1.5 would have hit, keeps its three.
    Call("ds_map_read", {1.5, text});
    EXPECT_EQ(Call("ds_map_size", {1}).Real(), 1.0);
    EXPECT_EQ(Call("ds_map_size", {2}).Real(), 3.0);

    // ds_map_find_value rounds: 1.5 is map 2, 2.5 map 2, 2.7 map 3, -0.4 map 0.
    struct Rounded {
        // Each map stores its own number under "k", so the value found names the map that was
        // reached. Halves go to the even neighbour: 0.5 to 0, 1.5 to 2 and 2.5 to 2. Map 1 was
        // overwritten by the read above and no row depends on it.
        double index;
        double value;
    } rounded[] = {{1.5, 2}, {2.5, 2}, {2.7, 3}, {-0.4, 0}, {0.5, 0}};
    for (const Rounded& r : rounded) EXPECT_EQ(Call("ds_map_find_value", {r.index, "k"}).Real(), r.value) << r.index;
    // ds_list_mark_as_list and ds_list_set_pre round too: 2.7 is list 3.
    EXPECT_EQ(Call("ds_list_mark_as_list", {2.7, 2}).Real(), 2.0);
    // Only the kind of the element changes, its number stays 2. The mark has to be taken off again
    // before the cleanup, because clearing a list destroys the containers its marked elements
    // name, and this 2 is an ordinary value.
    EXPECT_EQ(DS_NestedMark(DS.Lists.Get(3)->GetItem(2)), KIND_FLAG_LIST);
    DS.Lists.Get(3)->GetItem(2)->kind = KIND_REAL;  // no nested container behind it
    EXPECT_EQ(Call("ds_list_set_pre", {2.7, 0, 9}).Real(), 9.0);
    // Looks at list 3 directly, since the result 9 alone would be the same if the value had gone
    // into list 2.
    EXPECT_EQ(DS.Lists.Get(3)->GetItem(0)->real, 9.0);
    EXPECT_EQ(Messages(), "");
    // A rounded index of another kind is no container, and no type error.
    EXPECT_TRUE(Call("ds_map_find_value", {"1", "k"}).IsUndefined());
    // Map 1 is live and ds_list_size would convert both "1" and an int32 1, but the rounded path
    // accepts neither form. The outcome is the index error, not the fatal type error of the
    // converting builtins.
    EXPECT_TRUE(TookIndexError());
    EXPECT_TRUE(Call("ds_map_find_value", {V::Raw(ScriptValue::Int32(1)), "k"}).IsUndefined());
    EXPECT_TRUE(TookIndexError());
    for (int32_t i = 0; i < 4; ++i) {
        Call("ds_list_destroy", {i});
        Call("ds_map_destroy", {i});
    }
}

TEST_F(DsConventions, ArgumentsOfAWrongKindAreFatalTypeErrors) {
    const V list = Call("ds_list_create");
    const V map = Call("ds_map_create");
    // The number in brackets is the kind of the value that was passed: 5 for the undefined V(), 0
    // for the real 5. Argument positions in the text count from 1. ds_map_read is declared with 2
    // arguments, yet a third one, when given, is converted and checked too.
    struct Case {
        const char* builtin;
        std::vector<V> args;
        const char* message;
    } cases[] = {
        {"ds_list_size", {V()}, "ds_list_size argument 1 incorrect type (5) expecting a Number (ZQGI32)"},
        {"ds_list_find_value",
         {list, V()},
         "ds_list_find_value argument 2 incorrect type (5) expecting a Number (ZQGI32)"},
        {"ds_list_sort", {list, V()}, "ds_list_sort argument 2 incorrect type (5) expecting a Number (ZQGB)"},
        {"ds_list_read", {list, 5}, "ds_list_read argument 2 incorrect type (0) expecting a String (ZQGS)"},
        {"ds_map_read", {map, "", V()}, "ds_map_read argument 3 incorrect type (5) expecting a Number (ZQGI32)"},
        {"ds_grid_get_disk_sum",
         {0, V(), 0, 0},
         "ds_grid_get_disk_sum argument 2 incorrect type (5) expecting a Number (ZQGR)"},
        {"ds_set_precision", {V()}, "ds_set_precision argument 1 incorrect type (5) expecting a Number (ZQGR)"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.builtin);
        Call(c.builtin, c.args);
        // Searches for the text instead of comparing the whole, so that other messages from the
        // same call do no harm. The ds_grid_get_disk_sum row, for one, names grid 0 while no grid
        // is live.
        EXPECT_NE(Messages().find(c.message), std::string::npos);
    }
    Call("ds_list_destroy", {list});
    Call("ds_map_destroy", {map});
}

// A call with fewer arguments than the builtin reads (bytecode does not check
// counts) does nothing and reads nothing past the arguments given.
TEST_F(DsConventions, ShortCallsReadNothingPastTheirArguments) {
    const V list = Call("ds_list_create");
    const V map = Call("ds_map_create");
    for (const Entry& e : ExpectedEntries()) {
        // Each call below passes one argument, which is short only for builtins that declare two
        // or more. The test also drops the variable counts, as -1 is below 1.
        if (e.count <= 1) continue;
        SCOPED_TRACE(e.name);
        // Hands the map index to the map family and the list index to everything else. The search
        // includes the trailing underscore, so ds_list_mark_as_map still gets the list. Giving
        // these two families a live index matters: with a dead one they could stop at the index
        // check and not reach the missing arguments.
        const V r = Call(e.name.c_str(), {e.name.find("_map_") != std::string::npos ? map : list});
        if (e.name != "ds_map_secure_save") {
            EXPECT_TRUE(r.IsUndefined() || r.Real() == 0.0);
        }
    }
    // Drops the collected text unread: what a short call reports is not part of this test, only
    // that it changes nothing.
    Messages();
    EXPECT_EQ(DS.Lists.Get(0)->Size(), 0);
    EXPECT_EQ(DS.Maps.Get(0)->Size(), 0);
    Call("ds_list_destroy", {list});
    Call("ds_map_destroy", {map});
}

// ---------------------------------------------------------------------------
// Lists

TEST_F(DsListBuiltins, AddFindSetAndDelete) {
    const V list = Call("ds_list_create");
    Call("ds_list_add", {list, 1, "two", 3});
    EXPECT_EQ(Call("ds_list_size", {list}).Real(), 3.0);
    EXPECT_EQ(Call("ds_list_empty", {list}).Real(), 0.0);
    // The expected V() covers both ends: position 3 is the count of a three-element list and -1
    // lies before its start. Both read as undefined, without an error message.
    struct Find {
        int32_t position;
        V expected;
    } finds[] = {{0, 1}, {1, "two"}, {2, 3}, {3, V()}, {-1, V()}};
    for (const Find& f : finds) {
        const V r = Call("ds_list_find_value", {list, f.position});
        // The kind is compared first, because an undefined result has no value to compare and the
        // equality below is left out for it.
        EXPECT_EQ(r.v.kind, f.expected.v.kind) << f.position;
        if (!f.expected.IsUndefined()) {
            EXPECT_TRUE(ScriptValue_Equal(&r.v, &f.expected.v)) << f.position;
        }
    }
    EXPECT_EQ(Call("ds_list_find_index", {list, "two"}).Real(), 1.0);
    EXPECT_EQ(Call("ds_list_find_index", {list, 1.000000001}).Real(), 0.0);  // within the precision
    EXPECT_EQ(Call("ds_list_find_index", {list, 4}).Real(), -1.0);

    // The list goes from [1, "two", 3] to [0, 1, "two", 3]. Position 5 is beyond the count of 4
    // and is ignored, replacing position 3 makes the 3 a 30, and deleting position 1 removes the
    // 1.
    Call("ds_list_insert", {list, 0, 0});
    Call("ds_list_insert", {list, 5, "nowhere"});  // past count: nothing
    Call("ds_list_replace", {list, 3, 30});
    Call("ds_list_delete", {list, 1});
    // [0, "two", 30]
    EXPECT_EQ(Call("ds_list_size", {list}).Real(), 3.0);
    EXPECT_EQ(Call("ds_list_find_value", {list, 2}).Real(), 30.0);

    // set_post gives the old value, set_pre the new one; set past the end extends.
    Call("ds_list_set", {list, 0, 5});
    EXPECT_EQ(Call("ds_list_set_post", {list, 0, 7}).Real(), 5.0);
    EXPECT_EQ(Call("ds_list_set_pre", {list, 0, 8}).Real(), 8.0);
    EXPECT_EQ(Call("ds_list_find_value", {list, 0}).Real(), 8.0);
    EXPECT_EQ(Call("ds_list_set_post", {list, 5, 1}).Real(), 0.0);  // a never-used slot reads real 0
    // Setting position 5 in a list of three makes the count 5 + 1 = 6, with positions 3 and 4 as
    // filler. Insert does not do this: past the count it adds nothing. A position below 0 cannot
    // extend the list, so the next call gives undefined.
    EXPECT_EQ(Call("ds_list_size", {list}).Real(), 6.0);
    EXPECT_TRUE(Call("ds_list_set_post", {list, -1, 1}).IsUndefined());

    Call("ds_list_clear", {list});
    EXPECT_EQ(Call("ds_list_empty", {list}).Real(), 1.0);
    EXPECT_EQ(Messages(), "");
    Call("ds_list_destroy", {list});
}

// The list is live, so the error is about the missing value and not about the index. The
// dead-index test passes a value to ds_list_add for this reason.
TEST_F(DsListBuiltins, AddWithoutAValueIsTheIndexError) {
    const V list = Call("ds_list_create");
    Call("ds_list_add", {list});
    EXPECT_TRUE(TookIndexError());
    EXPECT_EQ(Call("ds_list_size", {list}).Real(), 0.0);
    Call("ds_list_destroy", {list});
}

TEST_F(DsListBuiltins, MarksNeverReachScripts) {
    // The outer list is list 0, inner is list 1 and innerMap is map 0. The direct looks through
    // DS.Lists.Get(0) and Get(2) below rely on this order of creation.
    const V list = Call("ds_list_create");
    const V inner = Call("ds_list_create");
    const V innerMap = Call("ds_map_create");
    Call("ds_list_add", {list, inner, innerMap, 3});
    // A mark is a separate kind stored in the element. The script gets the number back as a plain
    // real, while the stored element, read directly below, carries the mark.
    EXPECT_EQ(Call("ds_list_mark_as_list", {list, 0}).v.kind, KIND_REAL);
    const V marked = Call("ds_list_mark_as_map", {list, 1});
    EXPECT_EQ(marked.v.kind, KIND_REAL);
    EXPECT_EQ(marked.Real(), innerMap.Real());
    EXPECT_EQ(DS.Lists.Get(0)->GetItem(0)->kind, KIND_FLAG_LIST);
    EXPECT_EQ(DS.Lists.Get(0)->GetItem(1)->kind, KIND_FLAG_MAP);
    // Found, set over and copied values come out plain.
    EXPECT_EQ(Call("ds_list_find_value", {list, 0}).v.kind, KIND_REAL);
    const V copy = Call("ds_list_create");
    Call("ds_list_copy", {copy, list});
    EXPECT_EQ(DS.Lists.Get(2)->GetItem(0)->kind, KIND_FLAG_LIST);  // copies keep marks
    // Besides checking the old values that come back, these two calls take the marks out of the
    // copy. It names the same inner list and map as the original, so destroying it with its marks
    // in place would take away containers the first list still refers to.
    EXPECT_EQ(Call("ds_list_set_post", {copy, 0, 0}).v.kind, KIND_REAL);
    EXPECT_EQ(Call("ds_list_set_post", {copy, 1, 0}).v.kind, KIND_REAL);
    Call("ds_list_destroy", {copy});
    // A position without a value: undefined, nothing marked.
    EXPECT_TRUE(Call("ds_list_mark_as_map", {list, 3}).IsUndefined());
    EXPECT_TRUE(Call("ds_list_mark_as_list", {list, -1}).IsUndefined());
    // Marking position 3, the count, did not extend the list, unlike ds_list_set on a position
    // past the end.
    EXPECT_EQ(DS.Lists.Get(0)->Size(), 3);
    // Deleting a marked element leaves its container; clearing destroys it.
    Call("ds_list_delete", {list, 0});
    EXPECT_EQ(Call("ds_exists", {inner, DS_TYPE_LIST}).Real(), 1.0);
    // The deletion left [innerMap, 3], with the map still marked. The clear therefore destroys
    // that map, and only inner, whose element was deleted first, remains to be destroyed by hand
    // below.
    Call("ds_list_clear", {list});
    EXPECT_EQ(Call("ds_exists", {innerMap, DS_TYPE_MAP}).Real(), 0.0);
    EXPECT_EQ(Messages(), "");
    Call("ds_list_destroy", {inner});
    Call("ds_list_destroy", {list});
}

TEST_F(DsListBuiltins, SortShuffleCopyAndTextForm) {
    const V list = Call("ds_list_create");
    Call("ds_list_add", {list, 2, 1, 3, 1});
    Call("ds_list_sort", {list, 1});
    std::vector<double> ascending;
    for (int32_t i = 0; i < 4; ++i) ascending.push_back(Call("ds_list_find_value", {list, i}).Real());
    EXPECT_EQ(ascending, (std::vector<double>{1, 1, 2, 3}));
    Call("ds_list_sort", {list, 0.5});  // ZQGB: 0.5 is false, descending
    EXPECT_EQ(Call("ds_list_find_value", {list, 0}).Real(), 3.0);
    // The new order is random, so only the count is checked here. The text comparisons below work
    // with whatever order came out.
    Call("ds_list_shuffle", {list});
    EXPECT_EQ(Call("ds_list_size", {list}).Real(), 4.0);

    const V text = Call("ds_list_write", {list});
    // 301 is 0x12D; with the lowest byte first that is 2D 01 00 00.
    EXPECT_EQ(text.Text().substr(0, 8), "2D010000");  // 301, little-endian hex
    const V other = Call("ds_list_create");
    Call("ds_list_read", {other, text});
    // Equal text means the same values in the same order, so one comparison checks the whole round
    // trip.
    EXPECT_EQ(Call("ds_list_write", {other}).Text(), text.Text());
    // Not a list's text, an object for the text: nothing changes.
    Call("ds_list_read", {other, "65000000"});
    Call("ds_list_read", {other, ObjectArg()});
    EXPECT_EQ(Call("ds_list_size", {other}).Real(), 4.0);
    // Copy, also from itself.
    const V third = Call("ds_list_create");
    Call("ds_list_copy", {third, list});
    // A copy that emptied its target before reading the source would lose everything here. The
    // comparison with the text of the first list shows that the values survive.
    Call("ds_list_copy", {third, third});
    EXPECT_EQ(Call("ds_list_write", {third}).Text(), text.Text());
    Call("ds_list_copy", {third, 99});
    EXPECT_TRUE(TookIndexError());
    EXPECT_EQ(Messages(), "");
    for (const V* l : {&list, &other, &third}) Call("ds_list_destroy", {*l});
}

// ---------------------------------------------------------------------------
// Maps

TEST_F(DsMapBuiltins, AddSetReplaceAndFind) {
    const V map = Call("ds_map_create");
    // The steps run on one map and build on each other. ds_map_add gives 1 when it adds and 0 when
    // the key is present; ds_map_replace gives 1 when it finds the key and 0 when it has to add
    // it. Key "c" goes 5, 6, 7, so ds_map_set_post hands back 6.
    struct Step {
        const char* builtin;
        V key;
        V value;
        V expected;  // undefined: no result
    } steps[] = {
        {"ds_map_add", "a", 1, 1},          {"ds_map_add", "a", 2, 0},  // kept the old value
        {"ds_map_replace", "b", 3, 0},      {"ds_map_replace", "b", 4, 1},
        {"ds_map_set", "c", 5, V()},        {"ds_map_set_pre", "c", 6, 6},
        {"ds_map_set_post", "c", 7, 6},     {"ds_map_set_post", "d", 8, 8},  // missing: the new value
        {"ds_map_add", 1.5, "real key", 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.builtin);
        const V r = Call(s.builtin, {map, s.key, s.value});
        EXPECT_EQ(r.v.kind, s.expected.v.kind);
        if (!s.expected.IsUndefined()) {
            EXPECT_EQ(r.Real(), s.expected.Real());
        }
    }
    struct Find {
        V key;
        V value;
    } finds[] = {{"a", 1}, {"b", 4}, {"c", 7}, {"d", 8}, {1.5, "real key"}, {"none", V()}};
    for (const Find& f : finds) {
        const V r = Call("ds_map_find_value", {map, f.key});
        EXPECT_EQ(r.v.kind, f.value.v.kind);
        if (!f.value.IsUndefined()) {
            EXPECT_TRUE(ScriptValue_Equal(&r.v, &f.value.v));
        }
    }
    // The keys are "a", "b", "c", "d" and 1.5. Once "a" is deleted, four remain for the walks
    // below.
    EXPECT_EQ(Call("ds_map_size", {map}).Real(), 5.0);
    EXPECT_EQ(Call("ds_map_exists", {map, "a"}).Real(), 1.0);
    Call("ds_map_delete", {map, "a"});
    EXPECT_EQ(Call("ds_map_exists", {map, "a"}).Real(), 0.0);

    // Walking the keys: first to last and back.
    auto walk = [&map](const char* first, const char* step) {
        // Keys are collected as text so that string keys and the real key 1.5 fit one vector and
        // can be compared.
        std::vector<std::string> keys;
        V k = Call(first, {map});
        // The limit ends the walk if a step keeps giving keys and undefined does not come, so a
        // broken chain fails the size check instead of hanging the test.
        while (!k.IsUndefined() && keys.size() <= 10) {
            keys.push_back(k.v.kind == KIND_STRING ? k.Text() : std::to_string(k.Real()));
            V next = Call(step, {map, k});
            std::swap(k.v, next.v);
        }
        return keys;
    };
    const std::vector<std::string> forward = walk("ds_map_find_first", "ds_map_find_next");
    std::vector<std::string> backward = walk("ds_map_find_last", "ds_map_find_previous");
    std::reverse(backward.begin(), backward.end());
    // Without the size check, two empty walks would count as equal.
    EXPECT_EQ(forward.size(), 4u);
    EXPECT_EQ(forward, backward);
    EXPECT_EQ(Messages(), "");
    Call("ds_map_destroy", {map});
}

TEST_F(DsMapBuiltins, BucketCountsAndEmptyMaps) {
    // ds_map_create is declared with no arguments but takes a bucket count when one is passed;
    // without it the map gets 4096 buckets.
    const V small = Call("ds_map_create", {64});
    const V plain = Call("ds_map_create");
    EXPECT_EQ(DS_GetMap(static_cast<int32_t>(small.Real()))->BucketCount(), 64);
    EXPECT_EQ(DS_GetMap(static_cast<int32_t>(plain.Real()))->BucketCount(), 4096);
    EXPECT_TRUE(Call("ds_map_find_first", {plain}).IsUndefined());
    EXPECT_TRUE(Call("ds_map_find_last", {plain}).IsUndefined());
    EXPECT_EQ(Call("ds_map_empty", {plain}).Real(), 1.0);
    EXPECT_EQ(Call("ds_map_write", {plain}).Text(), "");
    Call("ds_map_destroy", {small});
    Call("ds_map_destroy", {plain});
}

TEST_F(DsMapBuiltins, NestedValues) {
    // Maps 0 and 1; lists 0 to 2, list 3 destroyed: list 2 is live only as a list.
    const V map = Call("ds_map_create");
    const V inner = Call("ds_map_create");
    // Lists l0 and l1 are there to push the third list to index 2, above both live map indexes.
    const V l0 = Call("ds_list_create");
    const V l1 = Call("ds_list_create");
    const V list = Call("ds_list_create");
    const V dead = Call("ds_list_create");
    Call("ds_list_destroy", {dead});
    // The value must be a real that names a live container of the right kind. "0" and an int32 0
    // are refused although list 0 is live. Add and replace answer as their plain forms do, so a
    // replace that has to add the key gives 0 and the same call repeated gives 1.
    struct Case {
        const char* builtin;
        V key;
        V value;
        double result;
        const char* error;  // null: none
    } cases[] = {
        {"ds_map_add_list", "l", "0", 0, "Invalid list index for value"},
        {"ds_map_add_list", "l", dead, 0, "Invalid list index for value"},
        {"ds_map_add_list", "l", V::Raw(ScriptValue::Int32(0)), 0, "Invalid list index for value"},
        {"ds_map_add_list", "l", list, 1, nullptr},
        {"ds_map_add_list", "l", list, 0, nullptr},                           // present: kept
        {"ds_map_replace_map", "m", list, 0, "Invalid map index for value"},  // live only as a list
        {"ds_map_replace_map", "m", inner, 0, nullptr},                       // added
        {"ds_map_replace_map", "m", inner, 1, nullptr},                       // found
        {"ds_map_add_map", "n", 99, 0, "Invalid map index for value"},
        {"ds_map_replace_list", "x", 99, 0, "Invalid list index for value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + " " + c.key.Text());
        EXPECT_EQ(Call(c.builtin, {map, c.key, c.value}).Real(), c.result);
        const std::string messages = Messages();
        // The text is needed beside the result, because 0 has three meanings here: the value was
        // refused, the key was already present, or a replace added it. Only the first comes with
        // an error.
        if (c.error != nullptr) {
            EXPECT_NE(messages.find(c.error), std::string::npos);
        } else
            EXPECT_EQ(messages, "");
    }
    const CDS_Map* m = DS_GetMap(static_cast<int32_t>(map.Real()));
    // Only "l" and "m" were stored; the refused "n" and "x" left no pair behind.
    EXPECT_EQ(m->Size(), 2);
    const V l("l"), mk("m");
    EXPECT_EQ(m->Find(&l.v)->value.kind, KIND_FLAG_LIST);
    EXPECT_EQ(m->Find(&mk.v)->value.kind, KIND_FLAG_MAP);
    // The script sees plain reals.
    EXPECT_EQ(Call("ds_map_find_value", {map, "l"}).v.kind, KIND_REAL);
    EXPECT_EQ(Call("ds_map_find_value", {map, "m"}).Real(), inner.Real());
    // Destroying the outer map destroys the nested ones.
    Call("ds_map_destroy", {map});
    // The marked values took list 2 and map 1 along with the outer map. That leaves l0 and l1,
    // which no map refers to, for the cleanup.
    EXPECT_EQ(Call("ds_exists", {list, DS_TYPE_LIST}).Real(), 0.0);
    EXPECT_EQ(Call("ds_exists", {inner, DS_TYPE_MAP}).Real(), 0.0);
    EXPECT_EQ(Messages(), "");
    Call("ds_list_destroy", {l0});
    Call("ds_list_destroy", {l1});
}

TEST_F(DsMapBuiltins, TextFormCopyAndClear) {
    const V map = Call("ds_map_create");
    Call("ds_map_add", {map, "name", "velmor"});
    Call("ds_map_add", {map, 2, 1});
    const V text = Call("ds_map_write", {map});
    EXPECT_FALSE(text.Text().empty());
    const V other = Call("ds_map_create");
    Call("ds_map_read", {other, text});
    EXPECT_EQ(Call("ds_map_find_value", {other, "name"}).Text(), "velmor");
    EXPECT_EQ(Call("ds_map_write", {other}).Text(), text.Text());
    Call("ds_map_read", {other, ObjectArg(), 1});  // no text: nothing
    EXPECT_EQ(Call("ds_map_size", {other}).Real(), 2.0);
    const V copy = Call("ds_map_create");
    Call("ds_map_copy", {copy, map});
    Call("ds_map_copy", {copy, copy});
    EXPECT_EQ(Call("ds_map_write", {copy}).Text(), text.Text());
    Call("ds_map_clear", {copy});
    EXPECT_EQ(Call("ds_map_size", {copy}).Real(), 0.0);
    EXPECT_EQ(Messages(), "");
    for (const V* m : {&map, &other, &copy}) Call("ds_map_destroy", {*m});
}

// Saving and loading are tested with a save area of their own (secure_map_test).
TEST_F(DsMapBuiltins, ASecureFileThatIsNotThereLoadsAsMinusOneAndMakesNoMap) {
    const V map = Call("ds_map_create");
    EXPECT_EQ(Call("ds_map_secure_load", {"velmor-no-such-secure-file.dat"}).Real(), -1.0);
    // One map was made first, so a count of 1 shows both that the failed load made no map and that
    // it left the existing one alone.
    EXPECT_EQ(LiveCount(DS.Maps), 1);
    Call("ds_map_destroy", {map});
}

}  // namespace ds_builtins_test
