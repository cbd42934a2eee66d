/*
 * Checks the rows of one builtin family against two parallel arrays, one of names and one of
 * argument counts. The families have to be installed before InitQSLFunctions builds the table, and
 * the family's range then gives the index of its first row. Row i of the arrays is compared with
 * entry first + i, and its name must also be found by lookup.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/registry/builtin_registry.h"
#include "runner/builtin_families.h"

// The object model's entry builtins are registered with every family, whether or
// not a game turns the object model on: 21 rows in their order and counts.
TEST(BuiltinFamilies, TheObjectModelFamilyHoldsTheEntryBuiltinsInOrder) {
    Runner_InstallBuiltinFamilies();
    InitQSLFunctions();
    int32_t first = 0, count = 0;
    Builtin_GetFamilyRange(BuiltinFamily::ObjectModel, &first, &count);
    const char* const names[] = {"$ERROR",
                                 "ERROR",
                                 "testFailed",
                                 "@@typeof@@",
                                 "@@new@@",
                                 "@@delete@@",
                                 "@@try_hook@@",
                                 "@@try_unhook@@",
                                 "@@throw@@",
                                 "@@finish_catch@@",
                                 "@@finish_finally@@",
                                 "@@script_ref@@",
                                 "@@instanceof@@",
                                 "@@This@@",
                                 "@@GlobalScope@@",
                                 "@@NewArray@@",
                                 "@@NewObject@@",
                                 "@@NewProperty@@",
                                 "@@ForInIterator@@",
                                 "@@ForInIteratorGetNext@@",
                                 "@@ForInIteratorDelete@@"};
    // counts[i] belongs to names[i]: the 2 at index 6 is for @@try_hook@@, the 0 after it for
    // @@try_unhook@@.
    const int32_t counts[] = {1, 1, 1, 1, 1, 1, 2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(count, 21);
    for (int32_t i = 0; i < 21; ++i) {
        const char* name = nullptr;
        // No expected count is -2, so a count that was not written fails.
        int32_t arguments = -2;
        ASSERT_TRUE(Builtin_GetEntry(first + i, &name, nullptr, &arguments));
        EXPECT_EQ(std::string(name), names[i]);
        EXPECT_EQ(arguments, counts[i]) << names[i];
        int32_t id = -1;
        ASSERT_TRUE(Function_Find(names[i], &id));
    }
    Builtin_FreeTable();
}
