/*
 * Checks how containers get and lose their indexes, how script numbers become indexes, and how
 * native helpers fill maps and lists. Containers are made through the DS_ functions and then
 * looked up in the shared DS tables, so literal indexes such as 0 count on tables that start out
 * empty, and the tests destroy what they create. Error reports collect in a DsErrorCapture; Take
 * hands them over and empties it, so a check sees only what was reported since the last Take.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "data/ds/builtins/ds_functions.h"
#include "data/ds/ds_helpers.h"
#include "ds_test_support.h"

namespace ds_tables_test {

using TableTest = DsTest;

bool HasText(const std::string& report, const char* text) { return report.find(text) != std::string::npos; }

// Calls the builtin directly, so it works while the function table is empty. The result starts as
// undefined, which lets a caller see that the builtin really stored a real.
ScriptValue CallDsExists(double index, double kind) {
    ScriptValue args[2] = {ScriptValue::Real(index), ScriptValue::Real(kind)};
    ScriptValue result = ScriptValue::Undefined();
    F_DsExists(result, nullptr, nullptr, 2, args);
    return result;
}

TEST_F(TableTest, IndexesAreReusedLowestFirstAndKindsAreSeparate) {
    const int32_t list0 = DS_ListCreate();
    const int32_t map0 = DS_MapCreate();
    EXPECT_EQ(list0, 0);
    EXPECT_EQ(map0, 0);  // each kind counts its own indexes
    const int32_t list1 = DS_ListCreate();
    EXPECT_EQ(list1, 1);
    DestroyList(list0);
    // list1 is still live at index 1, so the new list fills the gap at 0 instead of taking 2.
    EXPECT_EQ(DS_ListCreate(), 0);
    DestroyList(0);
    DestroyList(list1);
    DS_MapDestroy(map0);

    // Seventeen creates: indexes 0 to 16, the entry array grown from 16 to 32.
    std::vector<int32_t> created;
    for (int32_t i = 0; i < 17; ++i) created.push_back(DS_MapCreate());
    for (int32_t i = 0; i < 17; ++i) EXPECT_EQ(created[i], i);
    EXPECT_EQ(DS.Maps.Capacity(), 32);
    // Freed entries come back lowest first.
    DS_MapDestroy(9);
    // 9 was freed before 3, so a table that offered the earliest freed index first would give 9
    // next. Once both gaps are filled, the next map goes to the end, at 17.
    DS_MapDestroy(3);
    EXPECT_EQ(DS_MapCreate(), 3);
    EXPECT_EQ(DS_MapCreate(), 9);
    EXPECT_EQ(DS_MapCreate(), 17);
    for (int32_t i = 0; i <= 17; ++i) DS_MapDestroy(i);
}

TEST_F(TableTest, AllocatedIndexIsOfferedAgainUntilStored) {
    const int32_t index = DS_AllocMapIndex();
    EXPECT_FALSE(DS.Maps.IsLive(index));
    // Allocating only finds a free index and reserves nothing. Two allocations with no Store
    // between them give the same index, so each must be stored before the next is asked for.
    EXPECT_EQ(DS_AllocMapIndex(), index);
    DS.Maps.Store(index, new CDS_Map(8));
    EXPECT_EQ(DS_GetMap(index)->BucketCount(), 8);
    EXPECT_NE(DS_AllocMapIndex(), index);
    DS_MapDestroy(index);
    const int32_t list = DS_AllocListIndex();
    DS.Lists.Store(list, new CDS_List());
    EXPECT_TRUE(DS.Lists.IsLive(list));
    DestroyList(list);
}

TEST_F(TableTest, DeadIndexes) {
    DsErrorCapture errors;
    const int32_t map = DS_MapCreate();
    DS_MapDestroy(map);
    DS_MapDestroy(map);  // a free entry inside the table: accepted silently
    EXPECT_EQ(errors.Take(), "");
    // Count() is the first index past the table's entries. It is an error, as negative indexes
    // are, while a free entry below it is not.
    for (int32_t bad : {-1, DS.Maps.Count(), std::numeric_limits<int32_t>::min()}) {
        DS_MapDestroy(bad);
        EXPECT_TRUE(HasText(errors.Take(), DS_ERROR_NO_INDEX)) << bad;
        EXPECT_EQ(DS_GetMap(bad), nullptr);
    }
    // Helpers that go through a builtin report the dead index and change nothing.
    DS_MapClear(map);
    // Destroy accepted this same free index silently, but clearing it is an error.
    EXPECT_TRUE(HasText(errors.Take(), DS_ERROR_NO_INDEX));
    DS_ListClear(12345);
    EXPECT_TRUE(HasText(errors.Take(), DS_ERROR_NO_INDEX));
    DS_MapAddInt(map, "k", 1);
    EXPECT_TRUE(HasText(errors.Take(), DS_ERROR_NO_INDEX));
    EXPECT_FALSE(DS_MapAddReal(map, "k", 1));
    EXPECT_TRUE(HasText(errors.Take(), DS_ERROR_NO_INDEX));
    DS_ListAddMap(-5, 0);
    EXPECT_TRUE(HasText(errors.Take(), DS_ERROR_NO_INDEX));
}

TEST_F(TableTest, RoundedIndexes) {
    struct Case {
        ScriptValue argument;
        int32_t index;
    };
    ScriptValue text = ScriptValue::Undefined();
    ScriptValue_NewString(&text, "2");
    // Halves go to the even neighbour: 2.5 gives 2 but 3.5 gives 4. 0.49999999999999994 is the
    // largest double below 0.5; adding 0.5 and cutting off the fraction would wrongly make it 1.
    // NaN and 1e12 have no int32 value and give INT32_MIN. An int32 or a text gives -1 even when
    // it holds 2, since only reals and bools are taken here.
    const Case cases[] = {
        {ScriptValue::Real(2.7), 3},
        {ScriptValue::Real(2.5), 2},
        {ScriptValue::Real(3.5), 4},
        {ScriptValue::Real(1.5), 2},
        {ScriptValue::Real(-0.5), 0},
        {ScriptValue::Real(-1.5), -2},
        {ScriptValue::Real(-2.6), -3},
        {ScriptValue::Real(0.49999999999999994), 0},
        {ScriptValue::Bool(true), 1},
        {ScriptValue::Real(std::nan("")), INT32_MIN},
        {ScriptValue::Real(1e12), INT32_MIN},
        {ScriptValue::Int32(2), -1},
        {text, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(DS_RoundedIndex(&c.argument), c.index) << c.argument.real;
    // Freed only after the loop, because the last case still uses the string.
    ScriptValue_Free(&text);
}

TEST_F(TableTest, DsExists) {
    struct Case {
        double index;
        double kind;
        double expected;
    };
    const int32_t list = DS_ListCreate();
    // Only list 0 exists, so a row gives 1 only when both index and kind fit. 0.9 is cut to 0 and
    // finds the list, where rounding would look for list 1. 1e12 is beyond int32 and simply does
    // not exist.
    const Case live[] = {
        {0, DS_TYPE_LIST, 1},
        {0, DS_TYPE_MAP, 0},
        {0, 7, 0},
        {0, 0, 0},
        {-1, DS_TYPE_MAP, 0},
        {0.9, DS_TYPE_LIST, 1},
        {0, DS_TYPE_STACK, 0},
        {0, DS_TYPE_QUEUE, 0},
        {0, DS_TYPE_GRID, 0},
        {0, DS_TYPE_PRIORITY, 0},
        {1e12, DS_TYPE_LIST, 0},
    };
    DsErrorCapture errors;
    for (const Case& c : live) {
        const ScriptValue r = CallDsExists(c.index, c.kind);
        EXPECT_EQ(r.kind, KIND_REAL);
        EXPECT_EQ(r.real, c.expected) << c.index << " kind " << c.kind;
    }
    DestroyList(list);
    EXPECT_EQ(CallDsExists(0, DS_TYPE_LIST).real, 0.0);
    EXPECT_EQ(errors.Take(), "");  // ds_exists reports nothing
}

TEST_F(TableTest, DsSetPrecision) {
    struct Case {
        double argument;
        double precision;
    };
    // The sign is dropped, so -0.001 is stored as 0.001, and NaN and negative infinity become 0
    // and never reach later comparisons.
    const Case cases[] = {
        {-0.001, 0.001},
        {0.5, 0.5},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
        {-std::numeric_limits<double>::infinity(), 0.0},
    };
    for (const Case& c : cases) {
        ScriptValue args[1] = {ScriptValue::Real(c.argument)};
        ScriptValue result = ScriptValue::Undefined();
        F_DsSetPrecision(result, nullptr, nullptr, 1, args);
        EXPECT_EQ(DS.Precision, c.precision) << c.argument;
        EXPECT_EQ(result.Kind(), KIND_UNDEFINED);
    }
}

TEST_F(TableTest, FamilyRegistration) {
    // The entries are read below by the fixed positions 0 and 1, which belong to this family only
    // if nothing was registered before it.
    ASSERT_EQ(Builtin.Count, 0) << "the function table is empty in this program";
    InitDSFunctions();
    const char* name = nullptr;
    int32_t argumentCount = 0;
    ASSERT_EQ(Builtin.Count, kDSFunctionCount);
    ASSERT_TRUE(Builtin_GetEntry(0, &name, nullptr, &argumentCount));
    EXPECT_STREQ(name, "ds_set_precision");
    EXPECT_EQ(argumentCount, 1);
    ASSERT_TRUE(Builtin_GetEntry(1, &name, nullptr, &argumentCount));
    EXPECT_STREQ(name, "ds_exists");
    EXPECT_EQ(argumentCount, 2);
    // Called by id as compiled code calls it.
    int32_t id = -1;
    ASSERT_TRUE(Function_Find("ds_exists", &id));
    const int32_t list = DS_ListCreate();
    ScriptValue args[2] = {ScriptValue::Real(list), ScriptValue::Real(DS_TYPE_LIST)};
    ScriptValue result = ScriptValue::Undefined();
    Builtin_CallByIndex(id, result, nullptr, nullptr, 2, args);
    EXPECT_EQ(result.real, 1.0);
    DestroyList(list);
    // Empties the table again, which the count check at the top of this test needs if it runs
    // twice in one process.
    Builtin_FreeTable();
}

TEST_F(TableTest, NativeHelpersFillMapsAndLists) {
    DsErrorCapture errors;
    const int32_t map = DS_MapCreate();
    const int32_t list = DS_ListCreate();
    // The int helper stores a real, so -7 is read back as KIND_REAL; the int64 helper keeps its
    // own kind, and 1 << 40 would not survive a cut to 32 bits.
    DS_MapAddInt(map, "int", -7);
    DS_MapAddDouble(map, "double", 2.5);
    DS_MapAddInt64(map, "int64", 1LL << 40);
    DS_MapAddText(map, "text", "hello");
    DS_MapAddText(map, "text", "ignored");  // ds_map_add keeps the first value
    EXPECT_TRUE(DS_MapAddReal(map, "real", 1));
    EXPECT_FALSE(DS_MapAddReal(map, "real", 2));
    EXPECT_TRUE(DS_MapAddString(map, "string", "s"));
    DS_MapAddList(map, "list", list);
    // No list 999 exists, so the helper reports it and adds no pair at all.
    DS_MapAddList(map, "bad list", 999);
    EXPECT_TRUE(HasText(errors.Take(), "Invalid list index for value"));

    CDS_Map* m = DS_GetMap(map);
    // The key lives only for the lookup, while the pair returned belongs to the map and stays
    // usable afterwards. A missing key gives null, so only keys known to be present may be
    // followed to their value.
    auto find = [m](const char* key) {
        const Val k(key);
        return m->Find(k.get());
    };
    // The seven are int, double, int64, text, real, string and list; the two repeated keys and the
    // bad list add nothing.
    EXPECT_EQ(m->Size(), 7);
    EXPECT_EQ(find("int")->value.kind, KIND_REAL);
    EXPECT_EQ(find("int")->value.real, -7.0);
    EXPECT_EQ(find("double")->value.real, 2.5);
    EXPECT_EQ(find("int64")->value.kind, KIND_INT64);
    EXPECT_EQ(find("int64")->value.v64, 1LL << 40);
    EXPECT_EQ(TextOf(&find("text")->value), "hello");
    EXPECT_EQ(find("real")->value.real, 1.0);
    EXPECT_EQ(TextOf(&find("string")->value), "s");
    // A nested container is stored as its index in real, with the kind marking what the index
    // refers to. Clearing the map relies on that mark to find the list.
    EXPECT_EQ(find("list")->value.kind, KIND_FLAG_LIST);
    EXPECT_EQ(find("list")->value.real, static_cast<double>(list));
    EXPECT_EQ(find("bad list"), nullptr);

    const int32_t inner = DS_MapCreate();
    // Makes a chain from map to list to inner, so the clear below has two levels to go through.
    DS_ListAddMap(list, inner);
    DS_ListAddInt64(list, -1);
    CDS_List* l = DS.Lists.Get(list);
    EXPECT_EQ(l->GetItem(0)->kind, KIND_FLAG_MAP);
    EXPECT_EQ(l->GetItem(1)->kind, KIND_INT64);
    EXPECT_EQ(errors.Take(), "");

    // Clearing the map destroys the nested list, which destroys the nested map.
    DS_MapClear(map);
    EXPECT_FALSE(DS.Lists.IsLive(list));
    EXPECT_FALSE(DS.Maps.IsLive(inner));
    DS_MapDestroy(map);

    // -1 cannot be a real count, so a call that failed to write it would show up.
    int32_t count = -1;
    EXPECT_EQ(DS_GetStackTable(&count), DS.Stacks.Entries());
    EXPECT_EQ(count, DS.Stacks.Count());
    EXPECT_EQ(DS_GetGridTable(&count), DS.Grids.Entries());
    EXPECT_EQ(count, DS.Grids.Count());
}

}  // namespace ds_tables_test
