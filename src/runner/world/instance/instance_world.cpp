// The runner's side of the variable access: instances by id, the walks over the
// running room's lists, the queued changes and the instances' flags.
#include "core/registry/instance_world.h"

#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"

namespace {

class RoomInstanceWorld final : public IInstanceWorld {
public:
    CInstance* FindInstance(int32_t id) override { return Instance_Find(id); }

    void Walk(InstanceWalk walk, int32_t objectIndex, InstanceVisitor visitor, void* context) override {
        switch (walk) {
            case InstanceWalk::Active:
                if (RunVars.Room == nullptr) return;
                // The next instance is taken before the visit, which may re-sort this one.
                RunVars.Room->activeInstances.ForEach([&](CInstance* i) { return visitor(i, context); });
                return;
            case InstanceWalk::OfObject: {
                CObject* object = Object_Get(objectIndex);
                if (object == nullptr) return;
                object->instancesWithDescendants.ForEach([&](CInstance* i) { return visitor(i, context); });
                return;
            }
            case InstanceWalk::QueuedObjectChanges:
                // Items queued during the walk are visited too.
                for (CInstance* changed : RunVars.ObjectChanges) {
                    if (!visitor(changed, context)) return;
                }
                return;
            case InstanceWalk::QueuedActivations:
                // A pending activation is an instance of the deactivated list whose
                // flag was already cleared; the room moves it at the next change step.
                if (RunVars.Room == nullptr) return;
                RunVars.Room->deactivatedInstances.ForEach(
                    [&](CInstance* i) { return i->deactivated || visitor(i, context); });
                return;
        }
    }

    bool IsMarkedForDeletion(const CInstance* instance) override { return instance->markedForDeletion; }
    bool IsDeactivated(const CInstance* instance) override { return instance->deactivated; }
    int32_t ObjectIndexOf(const CInstance* instance) override { return instance->objectIndex; }

    const char* ObjectName(int32_t objectIndex) override {
        const CObject* object = Object_Get(objectIndex);
        return object != nullptr ? object->name : nullptr;
    }
};

constinit RoomInstanceWorld g_world;

}  // namespace

void InstanceWorld_Install() { Instance_SetWorld(&g_world); }
