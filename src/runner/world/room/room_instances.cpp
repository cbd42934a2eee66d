// The instances of a live room: creation, removal, the two lists and the moves
// between them, the per-step animation and motion walks, and the walks that
// collect the current room's instances for the builtins.
#include <cmath>
#include <initializer_list>

#include "core/memory_manager.h"
#include "core/value/safe_math.h"
#include "runner/events/event.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/room/instance_layers.h"
#include "runner/world/room/room.h"
#include "runner/world/room/room_internal.h"

namespace {

constexpr int32_t kAnimationEnd = 7;  // Other 7
constexpr int32_t kEndOfPath = 8;     // Other 8

void LayerRemove(CRoom* room, CInstance* instance) { Layer_RemoveInstance(room, instance); }

// Its id leaves the hash only when the entry is this instance.
void RemoveFromIdHash(CInstance* instance) {
    if (Instance_Find(instance->id) == instance) Instance_RemoveFromIdHash(instance->id);
}

InstanceCollection g_collected;

// An instance is linked in one of the two lists once, so the walk meets it once:
// no look for an earlier entry is needed.
void Collect(CInstance* instance) { g_collected.Push(instance); }

template <typename Pick>
const InstanceCollection& Walk(InstanceCallback callback, Pick pick) {
    g_collected.Clear();
    if (RunVars.Room == nullptr) return g_collected;
    for (CInstanceList* list : {&RunVars.Room->activeInstances, &RunVars.Room->deactivatedInstances}) {
        list->ForEach([&](CInstance* instance) {
            if (instance->markedForDeletion || !pick(instance)) return true;
            if (callback != nullptr) {
                callback(instance);
            } else {
                Collect(instance);
            }
            return true;
        });
    }
    return g_collected;
}

}  // namespace

void Room_AppendDeactivated(CRoom* room, CInstance* instance) { room->deactivatedInstances.Append(instance); }

void Room_FreeCollections() { g_collected.Release(); }

CInstance* CRoom::CreateInstance(float x, float y, int32_t objectIndex) {
    const int32_t id = Room_NextInstanceId();
    if (id < 0) return nullptr;
    auto* instance = new CInstance(x, y, id, objectIndex, true);
    instance->ResetPhysics(this);
    activeInstances.InsertByDepth(instance);
    Instance_AddToIdHash(instance);
    Layer_InsertInstance(this, instance);
    return instance;
}

void CRoom::DeleteInstance(CInstance* instance) {
    LayerRemove(this, instance);
    RemoveFromIdHash(instance);
    if (instance->deactivated) {
        deactivatedInstances.Remove(instance);
    } else {
        activeInstances.Remove(instance);
    }
    delete instance;
}

void CRoom::RemoveDestroyedInstances() {
    // Nothing marked anywhere: no walk (most steps).
    if (Instance_MarkedCount() == 0) return;
    // A deletion runs no code and leaves the other instances in their order: the
    // walk reads them all from the order array, prefetched, not along the links.
    activeInstances.ForEachRemoving<instance_walk::kHeaderLine>([this](CInstance* instance) {
        if (!instance->markedForDeletion) return;
        RunVars.DepthChanges.RemoveAll(instance);
        // A change of object queued in the same stage would otherwise reach a freed instance.
        RunVars.ObjectChanges.RemoveAll(instance);
        DeleteInstance(instance);
    });
}

void CRoom::ClearInstances() {
    while (CInstance* instance = activeInstances.first) {
        LayerRemove(this, instance);
        RemoveFromIdHash(instance);
        RunVars.DepthChanges.RemoveAll(instance);
        RunVars.ObjectChanges.RemoveAll(instance);
        activeInstances.Remove(instance);
        delete instance;
    }
}

void CRoom::ClearDeactivatedInstances() {
    while (CInstance* instance = deactivatedInstances.first) {
        LayerRemove(this, instance);
        RemoveFromIdHash(instance);
        RunVars.DepthChanges.RemoveAll(instance);
        RunVars.ObjectChanges.RemoveAll(instance);
        deactivatedInstances.Remove(instance);
        delete instance;
    }
}

void CRoom::ApplyActivation() {
    deactivatedInstances.ForEach([this](CInstance* instance) {
        if (instance->deactivated) return true;
        deactivatedInstances.Remove(instance);
        activeInstances.InsertByDepth(instance);
        if (instance->object != nullptr) instance->object->AddInstance(instance);
        Layer_InsertInstance(this, instance);
        return true;
    });
    activeInstances.ForEach([this](CInstance* instance) {
        if (!instance->deactivated) return true;
        activeInstances.Remove(instance);
        Room_AppendDeactivated(this, instance);
        if (instance->object != nullptr) instance->object->RemoveInstance(instance);
        LayerRemove(this, instance);
        return true;
    });
}

void CRoom::UnlinkActive(CInstance* instance) { activeInstances.Remove(instance); }
void CRoom::InsertActiveByDepth(CInstance* instance) { activeInstances.InsertByDepth(instance); }

namespace {

// trunc(index) >= frames without the library call: for a frame count of one or
// more the fraction never decides it, and any index above -1 reaches a count of 0.
inline bool PastLastFrame(float index, int32_t frames) {
    if (frames > 0) return index >= static_cast<float>(frames);
    if (frames == 0) return index > -1.0f;
    return std::trunc(index) >= static_cast<float>(frames);
}

// One instance's image advance; true when its animation ended (wrapped either way).
inline bool AdvanceImage(CInstance* instance) {
    const float advanced = instance->imageIndex + instance->imageSpeed;
    instance->imageIndex = advanced;
    // No sprite, no frames: wrapping by 0 leaves the index as it is, and every
    // index but NaN lies above -1 or below 0.
    if (instance->spriteIndex < 0) return advanced == advanced;
    const int32_t frames = instance->GetImageNumber();
    // Read back after the call, which changes no index, rather than kept across
    // it: kept, it would go through the stack for every instance of the walk.
    const float index = instance->imageIndex;
    if (PastLastFrame(index, frames)) {
        instance->imageIndex = index - static_cast<float>(frames);
        return true;
    }
    if (index < 0.0f) {
        instance->imageIndex = index + static_cast<float>(frames);
        return true;
    }
    return false;
}

}  // namespace

void CRoom::AnimateInstances(bool* anyTimeline, bool* anyPath) {
    bool timeline = false;
    bool path = false;
    // Objects without an Animation End event (most) need no look-up per instance.
    const bool anyAnimationEnd = ObjectLists_Get(EVENT_OTHER, kAnimationEnd).Count() != 0;
    EventLookup animationEnd(EVENT_OTHER, kAnimationEnd);
    const uint32_t motionChanges = Instances.MotionChanges;
    bool eventRan = false;
    InstanceCollection& movers = movers_.instances;
    // No code runs in this walk (no Animation End event) and nothing gave an
    // instance motion since the motion walk that kept the list.
    const bool kept = !anyAnimationEnd && movers_.keptForStep == RunVars.StepCount &&
                      movers_.orderChanges == activeInstances.OrderChanges() &&
                      movers_.count == activeInstances.count && movers_.motionChanges == motionChanges;
    movers_.keptForStep = -1;
    // Inlined into the walks: their flags then stay in registers.
    auto notePrevious = [&](CInstance * instance) __attribute__((always_inline)) {
        instance->xPrevious = instance->x;
        instance->yPrevious = instance->y;
        instance->pathPositionPrevious = instance->pathPosition;
        timeline |= instance->timelineRunning;
    };
    auto visit = [&](CInstance * instance) __attribute__((always_inline)) {
        notePrevious(instance);
        // An instance on a path has motion.
        if (instance->HasMotion()) [[unlikely]] {
            path |= instance->pathIndex >= 0;
            movers.Push(instance);
        }
        const bool ended = AdvanceImage(instance);
        if (anyAnimationEnd && ended && !instance->markedForDeletion) [[unlikely]] {
            animationEnd.PerformInstance(instance, instance);
            eventRan = true;
        }
        return true;
    };
    if (kept) {
        for (int32_t i = 0; i < movers.Count(); ++i) path |= movers[i]->pathIndex >= 0;
        activeInstances.ForEachFixed([&](CInstance * instance) __attribute__((always_inline)) {
            notePrevious(instance);
            AdvanceImage(instance);
            return true;
        });
    } else if (anyAnimationEnd) {
        movers.Clear();
        activeInstances.ForEach(visit);
    } else {
        // Without an Animation End event nothing but the walk itself runs: the list stays as it is.
        movers.Clear();
        activeInstances.ForEachFixed(visit);
    }
    // An event may have changed anything: then the list is not trusted.
    movers_.valid = !eventRan;
    movers_.orderChanges = activeInstances.OrderChanges();
    movers_.count = activeInstances.count;
    movers_.motionChanges = motionChanges;
    if (anyTimeline != nullptr) *anyTimeline = timeline;
    if (anyPath != nullptr) *anyPath = path;
}

void CRoom::MoveInstances(uint64_t serial) {
    EventLookup endOfPath(EVENT_OTHER, kEndOfPath);
    bool eventRan = false;
    auto move = [&](CInstance* instance) {
        // Most instances have no friction, gravity or path: no call for them.
        if (instance->friction != 0.0f || instance->gravity != 0.0f) instance->ApplyFrictionGravity();
        if (instance->pathIndex >= 0 && instance->FollowPath() && instance->creationSerial <= serial) {
            endOfPath.PerformInstance(instance, instance);
            eventRan = true;
        }
        if (instance->hSpeed != 0.0f || instance->vSpeed != 0.0f) {
            instance->SetPosition(
                static_cast<float>(static_cast<double>(instance->x) + static_cast<double>(instance->hSpeed)),
                static_cast<float>(static_cast<double>(instance->y) + static_cast<double>(instance->vSpeed)));
        }
        return true;
    };
    const bool listed = movers_.valid && movers_.orderChanges == activeInstances.OrderChanges() &&
                        movers_.count == activeInstances.count && movers_.motionChanges == Instances.MotionChanges;
    movers_.valid = false;
    if (!listed) {
        activeInstances.ForEach<instance_walk::kWalkLine>(move);
        return;
    }
    // Until an End of Path event runs nothing else gains motion; from there on the
    // walk goes along the links, as the whole walk would.
    for (int32_t i = 0; i < movers_.instances.Count(); ++i) {
        CInstance* instance = movers_.instances[i];
        CInstance* next = instance->next;
        move(instance);
        if (!eventRan) continue;
        for (CInstance* link = next; link != nullptr; link = next) {
            next = link->next;
            move(link);
        }
        return;
    }
    // No code ran: the listed instances' own friction and gravity are all that
    // changed (counted). The next step's animation walk may take the list.
    movers_.keptForStep = static_cast<int64_t>(RunVars.StepCount) + 1;
    movers_.motionChanges = Instances.MotionChanges;
}

const InstanceCollection& CollectLiveInstances(InstanceCallback callback) {
    return Walk(callback, [](const CInstance* instance) { return !instance->deactivated; });
}

const InstanceCollection& CollectDeactivatedInstances(InstanceCallback callback) {
    return Walk(callback, [](const CInstance* instance) { return instance->deactivated; });
}
