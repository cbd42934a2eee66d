// Instance commands: creation, copies, destruction and changes of object, the
// selector queries and the (de)activation of instances.
#include "runner/commands/instance_commands.h"

#include <cstdio>
#include <limits>

#include "core/code/runtime_error.h"
#include "draw/sprite/sprite.h"
#include "runner/commands/selector.h"
#include "runner/events/event.h"

namespace {

// The module's error texts that end in a number.
void ReportWithNumber(const char* text, int32_t number) {
    // The longest prefix passed in here has 43 characters and an int32_t prints in at most 11, so
    // 128 bytes hold every message. snprintf would cut a longer one short instead of overrunning
    // the buffer.
    char message[128];
    std::snprintf(message, sizeof message, "%s%d", text, number);
    ReportRuntimeError(message, false);
}

void RunCreate(CInstance* instance) {
    // The instance is both self and other of its own Create event. The created flag goes up only
    // after the event has returned, so code run by the event still finds it as it was.
    PerformObjectEvent(instance, instance, instance->objectIndex, EVENT_CREATE, 0);
    instance->created = true;
}

// The caller or the other instance when present and live, for -1 and -2.
CInstance* SelfOrOther(CInstance* self, CInstance* other, int32_t selector) {
    // The pointer is handed back untested: it may be null or belong to an instance that is not
    // live. Each caller adds the check it needs, such as Instance_IsLive or a null test.
    if (selector == SELECTOR_SELF) return self;
    if (selector == SELECTOR_OTHER) return other;
    return nullptr;
}

// The region of the last region command and the outside test against it.
struct Region {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    bool inside = false;
};
// Shared by the region commands below: SetRegion fills it, the visitor lambdas read it without a
// capture, and it keeps its values after the command until the next region command or
// Command_ForgetRegion.
Region g_region;

// Edges count as within the region, since all comparisons are strict. With left 100 and width 50
// the right edge is 150: a box whose left side is 150 is not outside, one starting at 151 is.
bool OutsideRegion(CInstance* instance, const Region& r) {
    if (Sprite_Exists(instance->spriteIndex) || Sprite_Exists(instance->maskIndex)) {
        // The box has to be brought up to date before its sides are read, or the test could use
        // the place the instance had earlier.
        instance->RefreshCollisionBox();
        return r.left > static_cast<float>(instance->bboxRight) || static_cast<float>(instance->bboxLeft) > r.right ||
               r.top > static_cast<float>(instance->bboxBottom) || static_cast<float>(instance->bboxTop) > r.bottom;
    }
    // With neither a sprite nor a mask there is no box to compare, so the bare position decides.
    return instance->x < r.left || instance->x > r.right || instance->y < r.top || instance->y > r.bottom;
}

void SetRegion(float left, float top, float width, float height, bool inside) {
    g_region.left = left;
    g_region.top = top;
    // The commands take a size but the test compares edges, so the sum is stored: left 32 and
    // width 64 give right 96.
    g_region.right = left + width;
    g_region.bottom = top + height;
    g_region.inside = inside;
}

void Deactivate(CInstance* instance) {
    // Only the flag changes here. The instance stays in its list until the room moves it after the
    // stage, which is why queries have to look at the flag and not just at list membership.
    instance->deactivated = true;
    ++RunVars.ActivationChanges;
}

void Activate(CInstance* instance) {
    instance->deactivated = false;
    ++RunVars.ActivationChanges;
}

// The caller comes back after a deactivation that spared it ("not me").
void ReactivateCaller(CInstance* self) {
    // The deactivation pass treats the caller like any other instance, and this undoes it
    // afterwards. A caller the pass did not touch, for instance one that a region spared, fails
    // the last test and is left alone. ActivationChanges counts both flips.
    if (self != nullptr && !self->markedForDeletion && self->deactivated) Activate(self);
}

// Every live instance of the current room (active list, then pending activations).
template <typename Visit>
void ForEachLive(Visit visit) {
    for (CInstance* instance : CollectLiveInstances(nullptr)) visit(instance);
}

template <typename Visit>
void ForEachDeactivated(Visit visit) {
    for (CInstance* instance : CollectDeactivatedInstances(nullptr)) visit(instance);
}

// Whether the instance's object is `objectIndex` or descends from it.
bool IsOfObject(const CInstance* instance, int32_t objectIndex) {
    if (instance->objectIndex == objectIndex) return true;
    // The object pointer may be null, in which case only the exact index compared above can match.
    return instance->object != nullptr && instance->object->InheritsFrom(objectIndex);
}

}  // namespace

int32_t Command_InstanceCreate(float x, float y, int32_t objectIndex) {
    // The object is checked before the room, so a bad index is reported even when there is no
    // current room.
    if (!Object_Exists(objectIndex)) {
        ReportWithNumber("Creating instance for non-existing object: ", objectIndex);
        return -1;
    }
    if (RunVars.Room == nullptr) return -1;
    CInstance* instance = RunVars.Room->CreateInstance(x, y, objectIndex);
    if (instance == nullptr) return -1;  // no id left: a fatal error was reported
    // Create runs before the id is returned, so the new instance is already initialised when the
    // calling code first gets hold of it.
    RunCreate(instance);
    return instance->id;
}

int32_t Command_InstanceCopy(CInstance* self, bool performEvent) {
    if (self == nullptr || RunVars.Room == nullptr) return -1;
    CInstance* copy = RunVars.Room->CreateInstance(self->x, self->y, self->objectIndex);
    if (copy == nullptr) return -1;
    // CopyFrom takes over the state of the source, so the id given by CreateInstance is saved
    // first and written back afterwards. Otherwise two instances could answer to the same id.
    const int32_t id = copy->id;
    copy->CopyFrom(self, true);
    copy->id = id;
    copy->QueueDepthResort();
    if (performEvent) RunCreate(copy);
    return id;
}

void Command_InstanceDestroy(CInstance* instance) {
    if (instance == nullptr || instance->destroyDone) return;
    // Set before the event runs: a Destroy event that destroys its own instance again returns at
    // the test above instead of recursing without end.
    instance->destroyDone = true;
    PerformInstanceEvent(instance, instance, EVENT_DESTROY, 0);
    // Marking comes last, so during its own Destroy event the instance does not yet carry the mark
    // from this call and queries can still find it.
    instance->MarkForDeletion();
}

void Command_InstanceChange(CInstance* instance, int32_t objectIndex, bool performEvents) {
    if (!Object_Exists(objectIndex)) {
        ReportWithNumber("Asking to change into non-existing object: ", objectIndex);
        return;
    }
    if (instance == nullptr || instance->objectIndex == objectIndex) return;
    // Destroy has to run before the change is queued, while the instance still carries its old
    // object index. It is skipped if destruction has already begun, and destroyDone is not set
    // here, so the changed instance can still be destroyed later.
    if (performEvents && !instance->destroyDone) PerformInstanceEvent(instance, instance, EVENT_DESTROY, 0);
    instance->QueueObjectChange(objectIndex);
    if (performEvents) PerformInstanceEvent(instance, instance, EVENT_CREATE, 0);
}

void Command_SetSprite(CInstance* instance, int32_t sprite) {
    if (!Sprite_Exists(sprite)) {
        ReportWithNumber("Setting instance to non-existing sprite: ", sprite);
        return;
    }
    if (instance != nullptr) instance->SetSpriteIndex(sprite);
}

int32_t Direct_InstanceCreate(float x, float y, int32_t objectIndex) {
    return Command_InstanceCreate(x, y, objectIndex);
}

void Direct_InstanceDestroy(CInstance* instance) { Command_InstanceDestroy(instance); }

bool Direct_InstanceExists(CInstance* self, CInstance* other, int32_t selector) {
    if (selector == SELECTOR_SELF || selector == SELECTOR_OTHER) {
        return Instance_IsLive(SelfOrOther(self, other, selector));
    }
    // Negative selectors other than -3 name nothing at this point; -4, the answer for no instance,
    // therefore gives false.
    if (selector < 0 && selector != SELECTOR_ALL) return false;
    bool found = false;
    ForEachSelected(selector, [&](CInstance*) {
        // One hit settles the question, so the visitor returns false to end the walk.
        found = true;
        return false;
    });
    // The search below is for object indexes only. For -3 and for instance ids the first walk has
    // already given the full answer.
    if (found || selector == SELECTOR_ALL || selector >= OBJECT_INDEX_LIMIT || RunVars.Room == nullptr) {
        return found;
    }
    // An instance of exactly that object activated during the stage counts too.
    RunVars.Room->deactivatedInstances.ForEach([&](CInstance* instance) {
        // An activated instance stays in the deactivated list until the stage ends, so its cleared
        // flag tells it from the ones still asleep. Unlike the walk above, this compares the exact
        // index and leaves out descendants.
        found = !instance->deactivated && !instance->markedForDeletion && instance->objectIndex == selector;
        return !found;
    });
    return found;
}

int32_t Command_InstanceNumber(CInstance* self, CInstance* other, int32_t selector) {
    if (selector == SELECTOR_SELF || selector == SELECTOR_OTHER) {
        return Instance_IsLive(SelfOrOther(self, other, selector)) ? 1 : 0;
    }
    int32_t count = 0;
    ForEachSelected(selector, [&](CInstance*) {
        ++count;
        return true;
    });
    if (selector >= 0 && selector < OBJECT_INDEX_LIMIT) {
        // Instances changing into the object this stage are counted as of it already.
        for (CInstance* changed : RunVars.ObjectChanges) {
            // The added count applies to object selectors only and needs an exact index match. An
            // instance that has been marked or deactivated since its change was queued is not
            // counted.
            if (Instance_IsLive(changed) && changed->objectIndex == selector) ++count;
        }
    }
    return count;
}

int32_t Command_InstanceFind(int32_t selector, int32_t n) {
    // An instance id selects at most one instance, so only position 0 can exist.
    if (selector >= OBJECT_INDEX_LIMIT && n != 0) return INSTANCE_NOONE;
    int32_t found = INSTANCE_NOONE;
    int32_t index = 0;
    ForEachSelected(selector, [&](CInstance* instance) {
        // Counts from zero: with n = 2 two instances are passed over and the third is answered. A
        // negative n or one past the end matches nothing and leaves -4.
        if (index++ != n) return true;
        found = instance->id;
        return false;
    });
    return found;
}

int32_t Command_InstancePosition(float x, float y, int32_t selector) {
    int32_t found = INSTANCE_NOONE;
    ForEachSelected(selector, [&](CInstance* instance) {
        // The first hit in walking order wins, whatever its depth or distance.
        if (!instance->CollisionPoint(x, y, true)) return true;
        found = instance->id;
        return false;
    });
    return found;
}

int32_t Command_InstanceNearest(float x, float y, int32_t selector, bool furthest) {
    if (selector >= OBJECT_INDEX_LIMIT) return INSTANCE_NOONE;
    int32_t found = INSTANCE_NOONE;
    // The start value loses to the first real candidate. Squared distances are never negative, so
    // -1 lets even an instance exactly on the point count as furthest.
    double best = furthest ? -1.0 : std::numeric_limits<double>::max();
    const double px = x;
    const double py = y;
    ForEachSelected(selector, [&](CInstance* instance) {
        const double dx = static_cast<double>(instance->x) - px;
        const double dy = static_cast<double>(instance->y) - py;
        const double d = dx * dx + dy * dy;
        // Squares are enough for comparing, so no root is taken: offsets 3 and 4 give 25. The
        // strict comparison keeps the earlier instance on a tie.
        if (furthest ? d > best : d < best) {
            best = d;
            found = instance->id;
        }
        return true;
    });
    return found;
}

int32_t Command_InstancePlace(CInstance* self, float x, float y, int32_t selector) {
    if (self == nullptr) return INSTANCE_NOONE;
    const float oldX = self->x;
    const float oldY = self->y;
    // The caller is really moved to the tested place, because the collision test works from its
    // current position. Each path from here must reach the restore below, so the walk must not
    // return early from the function.
    self->SetPosition(x, y);
    int32_t found = INSTANCE_NOONE;
    ForEachSelected(selector, [&](CInstance* instance) {
        // The caller is left out since it would otherwise meet itself.
        if (instance == self || !self->CollisionInstance(instance, true)) return true;
        found = instance->id;
        return false;
    });
    self->SetPosition(oldX, oldY);
    return found;
}

bool Command_PositionEmpty(float x, float y) { return Command_InstancePosition(x, y, SELECTOR_ALL) == INSTANCE_NOONE; }

bool Command_PositionMeeting(CInstance* self, CInstance* other, float x, float y, int32_t selector) {
    if (selector == SELECTOR_SELF || selector == SELECTOR_OTHER) {
        CInstance* named = SelfOrOther(self, other, selector);
        if (named == nullptr) return false;
        // The position query does not resolve -1 and -2, so the named instance is passed on by its
        // id.
        selector = named->id;
    }
    return Command_InstancePosition(x, y, selector) != INSTANCE_NOONE;
}

void Command_PositionDestroy(float x, float y) {
    if (RunVars.Room == nullptr) return;
    RunVars.Room->activeInstances.ForEach([&](CInstance* instance) {
        // Checking destroyDone first saves the collision test for instances whose destruction has
        // already begun.
        if (!instance->destroyDone && instance->CollisionPoint(x, y, true)) Command_InstanceDestroy(instance);
        return true;
    });
}

void Command_PositionChange(float x, float y, int32_t objectIndex, bool performEvents) {
    if (!Object_Exists(objectIndex)) {
        ReportWithNumber("Asking to change into non-existing object: ", objectIndex);
        return;
    }
    if (RunVars.Room == nullptr) return;
    RunVars.Room->activeInstances.ForEach([&](CInstance* instance) {
        if (instance->CollisionPoint(x, y, true)) Command_InstanceChange(instance, objectIndex, performEvents);
        return true;
    });
}

void Command_DeactivateAll(CInstance* self, bool notMe) {
    // The caller is deactivated along with the rest and brought back by the next step, so the
    // order of the two matters.
    ForEachLive(Deactivate);
    if (notMe) ReactivateCaller(self);
}

void Command_DeactivateObject(CInstance* self, CInstance* other, int32_t selector) {
    if (selector == SELECTOR_SELF || selector == SELECTOR_OTHER) {
        if (CInstance* named = SelfOrOther(self, other, selector)) Deactivate(named);
    } else if (selector == SELECTOR_ALL) {
        ForEachLive(Deactivate);
    } else if (selector >= OBJECT_INDEX_LIMIT) {
        CInstance* instance = Instance_Find(selector);
        if (Instance_IsLive(instance)) Deactivate(instance);
    } else if (Object_Exists(selector)) {
        ForEachLive([&](CInstance* instance) {
            if (IsOfObject(instance, selector)) Deactivate(instance);
        });
    }
}

void Command_DeactivateRegion(CInstance* self, float left, float top, float width, float height, bool inside,
                              bool notMe) {
    SetRegion(left, top, width, height, inside);
    ForEachLive([](CInstance* instance) {
        // The two flags differ exactly for the instances wanted. With inside true, an instance
        // within the region gives false != true and is deactivated; with inside false, one beyond
        // the region gives true != false.
        if (OutsideRegion(instance, g_region) != g_region.inside) Deactivate(instance);
    });
    if (notMe) ReactivateCaller(self);
}

void Command_ActivateAll() { ForEachDeactivated(Activate); }

void Command_ActivateObject(CInstance* self, CInstance* other, int32_t selector) {
    if (selector == SELECTOR_SELF || selector == SELECTOR_OTHER) {
        CInstance* named = SelfOrOther(self, other, selector);
        if (named != nullptr && !named->markedForDeletion) Activate(named);
    } else if (selector == SELECTOR_ALL) {
        ForEachDeactivated(Activate);
    } else if (selector >= OBJECT_INDEX_LIMIT) {
        CInstance* instance = Instance_Find(selector);
        // An id can also name an active instance, so the flag is tested first; that way
        // ActivationChanges rises only for a real change.
        if (instance != nullptr && instance->deactivated && !instance->markedForDeletion) Activate(instance);
    } else if (Object_Exists(selector)) {
        ForEachDeactivated([&](CInstance* instance) {
            if (IsOfObject(instance, selector)) Activate(instance);
        });
    }
}

void Command_ActivateRegion(float left, float top, float width, float height, bool inside) {
    SetRegion(left, top, width, height, inside);
    ForEachDeactivated([](CInstance* instance) {
        // The same test as for deactivation, so equal arguments pick instances by the same rule in
        // both directions.
        if (OutsideRegion(instance, g_region) != g_region.inside) Activate(instance);
    });
}

// Puts back the default region, all edges zero and inside false, so that nothing from one game
// carries over into the next.
void Command_ForgetRegion() { g_region = Region{}; }
