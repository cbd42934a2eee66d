// The hook tables seen from the wiring's check: a table is an aggregate of entries
// (function pointers, and the odd count beside them), a single pointer, or an array
// of pointers. Its entries are found from the type itself, so an entry added to a
// table is checked without a line of its own (runner/wiring.cpp lists the tables).
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <type_traits>

namespace HookTables {

// Converts to any entry type: counts an aggregate's entries by how many it takes.
struct AnyEntry {
    // Declared without a body because it is only named in the unevaluated requires expression of
    // EntryCount, where being convertible is enough and no conversion ever runs.
    template <typename T>
    operator T() const;
};

// Counts by trial: it asks whether T can be brace-initialised with one more AnyEntry than last
// time and recurses while it can. For a table of two pointers and a count, one, two and three
// initialisers compile and four are too many, so the answer is 3. T has to be an aggregate; a
// plain C array among its entries would be counted element by element, because brace elision
// spreads the initialisers over it.
template <typename T, typename... Taken>
constexpr size_t EntryCount() {
    if constexpr (requires { T{Taken{}..., AnyEntry{}}; }) {
        return EntryCount<T, Taken..., AnyEntry>();
    } else {
        return sizeof...(Taken);
    }
}

// Calls f with each entry of an aggregate table, in declaration order.
template <typename T, typename F>
void ForEachEntry(const T& table, F&& f) {
    constexpr size_t n = EntryCount<T>();
    // A table outside this range would match none of the branches below and go unvisited, so the
    // build stops instead. A table of 19 entries needs a new branch as well as a higher limit.
    static_assert(n >= 1 && n <= 18, "a hook table of 1 to 18 entries");
    if constexpr (n == 1) {
        // Structured bindings must name exactly as many entries as the table has, so each count
        // has its own branch; n depends on T, so the branches not chosen are discarded. The
        // bindings refer to the table itself and copy nothing.
        const auto& [e0] = table;
        f(e0);
    } else if constexpr (n == 2) {
        const auto& [e0, e1] = table;
        f(e0);
        f(e1);
    } else if constexpr (n == 3) {
        const auto& [e0, e1, e2] = table;
        f(e0);
        f(e1);
        f(e2);
    } else if constexpr (n == 4) {
        const auto& [e0, e1, e2, e3] = table;
        f(e0);
        f(e1);
        f(e2);
        f(e3);
    } else if constexpr (n == 5) {
        const auto& [e0, e1, e2, e3, e4] = table;
        f(e0);
        f(e1);
        f(e2);
        f(e3);
        f(e4);
    } else if constexpr (n == 6) {
        const auto& [e0, e1, e2, e3, e4, e5] = table;
        f(e0);
        f(e1);
        f(e2);
        f(e3);
        f(e4);
        f(e5);
    } else if constexpr (n == 7) {
        const auto& [e0, e1, e2, e3, e4, e5, e6] = table;
        f(e0);
        f(e1);
        f(e2);
        f(e3);
        f(e4);
        f(e5);
        f(e6);
    } else if constexpr (n == 8) {
        const auto& [e0, e1, e2, e3, e4, e5, e6, e7] = table;
        f(e0);
        f(e1);
        f(e2);
        f(e3);
        f(e4);
        f(e5);
        f(e6);
        f(e7);
    } else if constexpr (n == 9) {
        const auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8] = table;
        f(e0);
        f(e1);
        f(e2);
        f(e3);
        f(e4);
        f(e5);
        f(e6);
        f(e7);
        f(e8);
    } else if constexpr (n == 10) {
        const auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9] = table;
        f(e0);
        f(e1);
        f(e2);
        f(e3);
        f(e4);
        f(e5);
        f(e6);
        f(e7);
        f(e8);
        f(e9);
    } else if constexpr (n == 11) {
        const auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10] = table;
        f(e0);
        f(e1);
        f(e2);
        f(e3);
        f(e4);
        f(e5);
        f(e6);
        f(e7);
        f(e8);
        f(e9);
        f(e10);
    } else if constexpr (n == 12) {
        const auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11] = table;
        f(e0);
        f(e1);
        f(e2);
        f(e3);
        f(e4);
        f(e5);
        f(e6);
        f(e7);
        f(e8);
        f(e9);
        f(e10);
        f(e11);
    } else if constexpr (n == 13) {
        const auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12] = table;
        f(e0);
        f(e1);
        f(e2);
        f(e3);
        f(e4);
        f(e5);
        f(e6);
        f(e7);
        f(e8);
        f(e9);
        f(e10);
        f(e11);
        f(e12);
    } else if constexpr (n == 14) {
        const auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13] = table;
        f(e0);
        f(e1);
        f(e2);
        f(e3);
        f(e4);
        f(e5);
        f(e6);
        f(e7);
        f(e8);
        f(e9);
        f(e10);
        f(e11);
        f(e12);
        f(e13);
    } else if constexpr (n == 15) {
        const auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14] = table;
        f(e0);
        f(e1);
        f(e2);
        f(e3);
        f(e4);
        f(e5);
        f(e6);
        f(e7);
        f(e8);
        f(e9);
        f(e10);
        f(e11);
        f(e12);
        f(e13);
        f(e14);
    } else if constexpr (n == 16) {
        const auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15] = table;
        f(e0);
        f(e1);
        f(e2);
        f(e3);
        f(e4);
        f(e5);
        f(e6);
        f(e7);
        f(e8);
        f(e9);
        f(e10);
        f(e11);
        f(e12);
        f(e13);
        f(e14);
        f(e15);
    } else if constexpr (n == 17) {
        const auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16] = table;
        f(e0);
        f(e1);
        f(e2);
        f(e3);
        f(e4);
        f(e5);
        f(e6);
        f(e7);
        f(e8);
        f(e9);
        f(e10);
        f(e11);
        f(e12);
        f(e13);
        f(e14);
        f(e15);
        f(e16);
    } else if constexpr (n == 18) {
        const auto& [e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15, e16, e17] = table;
        f(e0);
        f(e1);
        f(e2);
        f(e3);
        f(e4);
        f(e5);
        f(e6);
        f(e7);
        f(e8);
        f(e9);
        f(e10);
        f(e11);
        f(e12);
        f(e13);
        f(e14);
        f(e15);
        f(e16);
        f(e17);
    }
}

template <typename T>
struct IsArray : std::false_type {};
// Check loops over a std::array at run time, so such a table may be longer than the 18 entries
// ForEachEntry can bind.
template <typename T, size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

// The names of unset entries, "table.N" (N counts the table's entries from 0, the
// non-pointer ones too) or "table" for a single pointer, separated by spaces.
class Report {
public:
    // T alone selects the branch at compile time. Results add up over calls, so one Report can
    // check many tables.
    template <typename T>
    void Check(const char* table, const T& value) {
        if constexpr (std::is_pointer_v<T>) {
            if (value == nullptr) Add(table, -1);
        } else if constexpr (IsArray<T>::value) {
            for (size_t i = 0; i < value.size(); ++i)
                if (value[i] == nullptr) Add(table, static_cast<int>(i));
        } else {
            int index = 0;
            ForEachEntry(value, [&](const auto& entry) {
                // The declared type of entry is a const reference, which is not a pointer type;
                // decay strips it to the entry's own type. Without that no entry would be checked.
                if constexpr (std::is_pointer_v<std::decay_t<decltype(entry)>>) {
                    if (entry == nullptr) Add(table, index);
                }
                // Advances for non-pointers too, so N stays the position in the declaration: a
                // table "draw" holding a set pointer, a count and a null pointer is reported as
                // "draw.2".
                ++index;
            });
        }
    }
    // Empty while every pointer checked so far was set. The reference is to the report's own
    // string and must not outlive the report.
    const std::string& Missing() const { return missing_; }

private:
    // An index of -1 marks a single pointer and leaves the suffix off. Adding "a" with -1 and then
    // "b" with 3 gives "a b.3".
    void Add(const char* table, int index) {
        if (!missing_.empty()) missing_ += ' ';
        missing_ += table;
        if (index >= 0) missing_ += '.' + std::to_string(index);
    }
    std::string missing_;
};

}  // namespace HookTables
