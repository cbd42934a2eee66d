// Test support: a builtin family's registered rows against a list written by hand
// (name and argument count per row, in registration order).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "core/registry/builtin_registry.h"

// Checks that `family` registered exactly `rows` in order, each with its argument
// count and a routine; answers the family's first index (-1 on a mismatch of size).
template <class Row, size_t N>
int32_t ExpectFamilyRows(BuiltinFamily family, const Row (&rows)[N]) {
    int32_t first = 0;
    int32_t count = 0;
    Builtin_GetFamilyRange(family, &first, &count);
    EXPECT_EQ(count, static_cast<int32_t>(N));
    if (count != static_cast<int32_t>(N)) return -1;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = nullptr;
        BuiltinFunction function = nullptr;
        int32_t arguments = -2;
        EXPECT_TRUE(Builtin_GetEntry(first + i, &name, &function, &arguments)) << "entry " << i;
        EXPECT_STREQ(name, rows[i].name) << "entry " << i;
        EXPECT_EQ(arguments, rows[i].count) << rows[i].name;
        EXPECT_NE(function, nullptr) << rows[i].name;
    }
    return first;
}
