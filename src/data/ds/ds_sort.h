// The containers' sorts: a stable merge sort, O(n log n) whatever the comparison
// answers, that answers a quit, and the order of a list's values.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/memory_manager.h"
#include "core/value/value.h"
#include "core/vm/vm_quit.h"

// Sorts count items (moved as raw bytes) in place. takeRight(left, right) says
// whether an item of a later run goes before one of an earlier run; runs of 16 are
// first ordered by insertion under the same rule (an item moves down past each
// predecessor for which takeRight(predecessor, item) holds). Wherever the rule is
// a consistent order this is the result of an insertion sort under that rule; an
// inconsistent rule (a NaN, kinds without an order) still ends in a permutation of
// the items. The work is done aside: a quit that comes during it (VM_QuitWatch)
// leaves the items as they were and answers false.
template <typename T, typename TakeRight>
bool DS_MergeSort(T* items, int64_t count, TakeRight takeRight) {
    if (count < 2) return true;
    constexpr int64_t kRun = 16;
    const size_t bytes = static_cast<size_t>(count) * sizeof(T);
    T* from = static_cast<T*>(MEM_ALLOC(bytes));
    T* to = static_cast<T*>(MEM_ALLOC(bytes));
    std::memcpy(static_cast<void*>(from), static_cast<const void*>(items), bytes);
    VM_QuitWatch watch;
    bool quit = false;
    for (int64_t start = 0; start < count && !quit; start += kRun) {
        const int64_t end = start + kRun < count ? start + kRun : count;
        for (int64_t i = start + 1; i < end; ++i) {
            for (int64_t j = i; j > start && takeRight(from[j - 1], from[j]); --j) {
                T held = from[j - 1];
                from[j - 1] = from[j];
                from[j] = held;
            }
        }
        quit = watch.Due(static_cast<uint64_t>(end - start) * 4);
    }
    for (int64_t width = kRun; width < count && !quit; width *= 2) {
        for (int64_t start = 0; start < count && !quit; start += 2 * width) {
            const int64_t middle = start + width < count ? start + width : count;
            const int64_t end = start + 2 * width < count ? start + 2 * width : count;
            int64_t i = start, j = middle, out = start;
            while (i < middle && j < end) to[out++] = takeRight(from[i], from[j]) ? from[j++] : from[i++];
            while (i < middle) to[out++] = from[i++];
            while (j < end) to[out++] = from[j++];
            quit = watch.Due(static_cast<uint64_t>(end - start));
        }
        T* swap = from;
        from = to;
        to = swap;
    }
    if (!quit) std::memcpy(static_cast<void*>(items), static_cast<const void*>(from), bytes);
    MEM_FREE(from);
    MEM_FREE(to);
    return !quit;
}

// The order of a list's values (ascending), -1, 0 or 1, a total order over every
// mix of kinds: values of other kinds first (by kind; pointers among themselves
// as CompareValues orders them), then strings (byte-wise), then numbers (reals,
// booleans and integers, as CompareValues orders them with the precision), then
// NaN. Within one kind it is CompareValues, so a list of one comparable kind
// sorts as CompareValues alone would order it.
int32_t DS_CompareForSort(const ScriptValue* a, const ScriptValue* b, double precision);
