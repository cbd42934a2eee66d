// What the variable access needs to know about the running room's instances: the
// instance of an id, the instances of an object, the active list, the queued
// object and activation changes, and each instance's flags. The runner implements
// this over its rooms and instance lists and installs it; until then every
// selector finds no instance.
#pragma once

#include <cstdint>

class CInstance;

// The lists an instance walk can run over.
enum class InstanceWalk : int32_t {
    Active,               // the running room's active list, in depth order
    OfObject,             // the object's own instance list
    QueuedObjectChanges,  // instances with a queued change of object
    QueuedActivations,    // instances with a queued activation change
};

// Called for each instance of a walk; answers false to stop the walk.
using InstanceVisitor = bool (*)(CInstance* instance, void* context);

class IInstanceWorld {
public:
    virtual ~IInstanceWorld() = default;

    // The instance of that id in the current room, active or deactivated, or null.
    virtual CInstance* FindInstance(int32_t id) = 0;
    // Visits the instances of a list in order (objectIndex names the object for
    // InstanceWalk::OfObject and is ignored otherwise).
    virtual void Walk(InstanceWalk walk, int32_t objectIndex, InstanceVisitor visitor, void* context) = 0;

    virtual bool IsMarkedForDeletion(const CInstance* instance) = 0;
    virtual bool IsDeactivated(const CInstance* instance) = 0;
    virtual int32_t ObjectIndexOf(const CInstance* instance) = 0;
    // The object's name, or null when the index names no object.
    virtual const char* ObjectName(int32_t objectIndex) = 0;
};

// The installed world, or null. A hook: the wiring installs it at every start
// (kHookTables in runner/wiring.cpp), so it is the process's, not a game's.
extern IInstanceWorld* Instance_World;
inline void Instance_SetWorld(IInstanceWorld* world) { Instance_World = world; }
