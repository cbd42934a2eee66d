// The runtime's global tables are built by one ordered registry instead of by
// global constructors spread across files (whose relative order is not defined
// on Linux). Each subsystem registers its tables with an order number, a build
// function and a tear-down function; StaticTables_Build() runs the builds in
// ascending order (equal numbers in registration order) before the program's
// work starts, and StaticTables_Teardown() runs the tear-downs in the reverse
// order of the builds.
//
// A table object itself is declared constinit (the containers have constant
// default constructors), so registering and building never depend on the order
// of global constructors:
//
//     constinit Hash<CInstance> g_instanceIds;
//     VELMOR_STATIC_TABLE(StaticTableOrder::InstanceIdTable, "instance ids",
//                         [] { g_instanceIds.Create(512); },
//                         [] { g_instanceIds.Destroy(DeleteMode::Delete); });
#pragma once

#include <cstdint>

// The order of the runtime's static tables.
enum class StaticTableOrder : int32_t {
    InstanceSlotFlags = 1,
    SurfaceTable = 2,
    InstanceIdTable = 3,
    GlobalObjectTable = 4,
    RenderStateCache = 5,
    RoomSavedStates = 6,
    QueuedObjectChanges = 7,
    QueuedDepthChanges = 8,
    QueuedActivationChanges = 9,
    PersistentCarryOver = 10,
    ExtensionFunctions = 11,
    Consoles = 12,
    RandomSeed = 13,
    RoomTable = 14,
    RoomNames = 15,
    RoomOrder = 16,
    AudioTables = 17,
    LegacySoundTables = 18,
    HighscoreTexts = 19,
    TextureStageBindings = 20,
    PhysicsFixtures = 21,
    FrustumPlanes = 22,
    LayerElementPools = 23,
    PhysicsJoints = 24,
};

using StaticTableFn = void (*)();

// Registers a table. Safe from any global constructor (the registry is constant-
// initialised). A table registered after StaticTables_Build() is built at once.
// Null functions are allowed (nothing to build or nothing to tear down).
void StaticTables_Register(StaticTableOrder order, const char* name, StaticTableFn build, StaticTableFn teardown);

// Builds every registered table that is not built yet, in order. Idempotent.
void StaticTables_Build();
// Tears down every built table in the reverse order of building. Idempotent;
// the tables can be built again afterwards.
void StaticTables_Teardown();
bool StaticTables_IsBuilt();

// Registers a table from the file that owns it.
#define VELMOR_STATIC_TABLE_CAT2(a, b) a##b
#define VELMOR_STATIC_TABLE_CAT(a, b) VELMOR_STATIC_TABLE_CAT2(a, b)
#define VELMOR_STATIC_TABLE(order, name, build, teardown)                       \
    static const bool VELMOR_STATIC_TABLE_CAT(velmor_static_table_, __LINE__) = \
        (StaticTables_Register((order), (name), (build), (teardown)), true)
