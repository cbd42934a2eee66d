#include "core/static_tables.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct StaticTableEntry {
    int32_t order;
    const char* name;
    StaticTableFn build;
    StaticTableFn teardown;
    bool built;
};

// Plenty for every table of the runtime; registration happens from global
// initialisers, so the registry is a constant-initialised fixed array.
constexpr int kMaxTables = 128;

struct Registry {
    StaticTableEntry entries[kMaxTables];
    int count;
    // Indices of the built entries, in the order they were built.
    int buildOrder[kMaxTables];
    int builtCount;
    bool building;  // inside StaticTables_Build()
    bool built;     // StaticTables_Build() has run and no tear-down since
};

constinit Registry g_registry{};

void BuildEntry(int index) {
    StaticTableEntry& e = g_registry.entries[index];
    if (e.built) return;
    e.built = true;
    g_registry.buildOrder[g_registry.builtCount++] = index;
    if (e.build != nullptr) e.build();
}

}  // namespace

void StaticTables_Register(StaticTableOrder order, const char* name, StaticTableFn build, StaticTableFn teardown) {
    if (g_registry.count == kMaxTables) {
        std::fprintf(stderr, "static table registry full: cannot register \"%s\"\n", name ? name : "");
        std::abort();
    }
    int index = g_registry.count++;
    g_registry.entries[index] = {static_cast<int32_t>(order), name, build, teardown, false};
    if (g_registry.built) BuildEntry(index);
}

void StaticTables_Build() {
    if (g_registry.built || g_registry.building) return;
    g_registry.building = true;
    // Each pass builds the lowest order not built yet; equal orders keep their
    // registration order. A build function may register further tables: they are
    // picked up by the following passes.
    for (;;) {
        int next = -1;
        for (int i = 0; i < g_registry.count; ++i) {
            const StaticTableEntry& e = g_registry.entries[i];
            if (!e.built && (next < 0 || e.order < g_registry.entries[next].order)) next = i;
        }
        if (next < 0) break;
        BuildEntry(next);
    }
    g_registry.building = false;
    g_registry.built = true;
}

void StaticTables_Teardown() {
    while (g_registry.builtCount > 0) {
        StaticTableEntry& e = g_registry.entries[g_registry.buildOrder[--g_registry.builtCount]];
        e.built = false;
        if (e.teardown != nullptr) e.teardown();
    }
    g_registry.built = false;
}

bool StaticTables_IsBuilt() { return g_registry.built; }
