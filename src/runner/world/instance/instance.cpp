// Game instances: construction from an object, the sprite and object rules, the
// queued change of object and the copy of one instance into another.
#include "runner/world/instance/instance.h"

#include <cstring>
#include <type_traits>

#include "core/memory_manager.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/safe_math.h"
#include "core/value/value.h"
#include "draw/sprite/skeleton.h"
#include "draw/sprite/sprite.h"
#include "runner/run_state.h"
#include "runner/world/object/gc.h"
#include "runner/world/object/object.h"
#include "runner/world/physics/room_physics.h"
#include "runner/world/room/instance_layers.h"
#include "runner/world/room/room.h"
#include "script/js_call.h"
#include "script/js_global.h"
#include "script/js_object.h"

// The variable access treats an instance pointer as its object pointer.
static_assert(std::is_base_of_v<ZQObjectBase, CInstance>, "an instance is a script object");
static_assert(std::is_polymorphic_v<CInstanceBase>, "the object tree's root carries the virtual table");

InstanceCounts Instances;

namespace {

int32_t g_markedCount = 0;

constexpr int32_t kRoomSpeedWithoutRoom = 30;

// The instance's body goes, whatever the world it was made in.
void DestroyPhysicsBody(CRoom* room, CInstance* instance) {
    if (instance->physicsObject == nullptr) return;
    Physics_DestroyBody(room, instance);
    instance->physicsObject = nullptr;
}

void SetupPhysicsBody(CRoom* room, CInstance* instance) {
    if (instance->object != nullptr && instance->object->usesPhysics) Physics_SetupBody(room, instance);
}

// The depth re-sort unlinks and re-inserts each queued instance once per entry, so
// an instance already queued (by an earlier change this stage) is not queued again.
void QueueDepthChange(CInstance* instance) {
    if (instance->depthQueued) return;
    instance->depthQueued = true;
    RunVars.DepthChanges.Push(instance);
}

}  // namespace

void Instance_PrepareSlots(int32_t globalSlotCount, int32_t instanceSlotCount) {
    Instances.SlotCount = instanceSlotCount > 0 ? instanceSlotCount : 0;
    if (Variable.GlobalObject != nullptr) ZQObjectBase::Free(Variable.GlobalObject);
    const int32_t slots = globalSlotCount > Instances.SlotCount ? globalSlotCount : Instances.SlotCount;
    Variable.GlobalObject = ZQObjectBase::Alloc(slots, KIND_UNSET);
    Variable.GlobalObject->outerScope = nullptr;
}

void Instance_FreeSlots() {
    ZQObjectBase* global = Variable.GlobalObject;
    Variable.GlobalObject = nullptr;
    if (global != nullptr) ZQObjectBase::Free(global);
    if (Variable.ObjectModelEnabled) {
        // The script objects live while the global object or an instance reaches
        // them. With the global object gone (and the instances before it) nothing
        // does: one last collection frees them all, the built-ins, the published
        // scripts and whatever the game kept, the cycles among them too (a
        // function and its prototype object hold each other).
        GC_Collect();
        JS_ForgetBuiltIns();
    }
    Instances.SlotCount = 0;
}

int32_t Instance_MarkedCount() { return g_markedCount; }

void CInstance::SetMarkedForDeletion(bool marked) {
    if (marked == markedForDeletion) return;
    markedForDeletion = marked;
    g_markedCount += marked ? 1 : -1;
}

// The instance's slots follow it in its block (ScriptValue's alignment holds there).
static_assert(sizeof(CInstance) % alignof(ScriptValue) == 0, "the slots follow the instance");

namespace {
ScriptValue* SlotsAfter(CInstance* instance) {
    return reinterpret_cast<ScriptValue*>(reinterpret_cast<char*>(instance) + sizeof(CInstance));
}
size_t SlotBytes() { return static_cast<size_t>(Instances.SlotCount) * sizeof(ScriptValue); }
}  // namespace

// The block is a managed one with room for the alignment and the slots; the word
// before the instance keeps the block's address.
void* CInstance::operator new(size_t size) {
    auto* block = static_cast<char*>(MEM_ALLOC(size + SlotBytes() + kLineBytes));
    const auto at = (reinterpret_cast<uintptr_t>(block) + sizeof(void*) + kLineBytes - 1) & ~(kLineBytes - 1);
    auto* instance = reinterpret_cast<char*>(at);
    std::memcpy(instance - sizeof(void*), &block, sizeof(void*));
    return instance;
}

void CInstance::operator delete(void* instance) {
    if (instance == nullptr) return;
    void* block;
    std::memcpy(&block, static_cast<char*>(instance) - sizeof(void*), sizeof(void*));
    MEM_FREE(block);
}

CInstance::CInstance(float px, float py, int32_t instanceId, int32_t index, bool addToObjectList)
    : ZQObjectBase(SlotsAfter(this), Instances.SlotCount, KIND_UNSET),
      creationSerial(RunVars.EventSerial),
      id(instanceId) {
    SetObjectIndex(index, addToObjectList);
    x = px;
    y = py;
    xStart = px;
    yStart = py;
    xPrevious = px;
    yPrevious = py;
    ObjectTable_Add(this);
    // With the object model on, each builtin instance variable is an accessor property
    // of the instance over the builtin's getter and setter (the builtin globals are not).
    if (Variable.ObjectModelEnabled) {
        for (int32_t i = 0; i < BuiltinVariable.Count; ++i) {
            const BuiltinVariableEntry& entry = BuiltinVariable.Table[i];
            if (entry.name == nullptr || Variable_IsBuiltinGlobalName(entry.name)) continue;
            SetObject(entry.name,
                      JS_MakeAccessor(reinterpret_cast<void*>(entry.getter), reinterpret_cast<void*>(entry.setter)),
                      PROP_ENUMERABLE);
        }
    }
    type = OBJECT_TYPE_INSTANCE;
}

CInstance::~CInstance() {
    SetMarkedForDeletion(false);
    if (object != nullptr) object->RemoveInstance(this);
    // With a change of object still queued the instance is in the old object's lists.
    if (pendingOldObject != nullptr) pendingOldObject->RemoveInstance(this);
    DestroyPhysicsBody(nullptr, this);
    CSkeletonInstance::Free(skeletonState);
    skeletonState = nullptr;
    ObjectTable_Remove(this);
    // The slots live in this block: released here, and none left for the base.
    for (int32_t i = 0; i < slotCount; ++i) ScriptValue_Free(&slots[i]);
    slots = nullptr;
    slotCount = 0;
    slotCapacity = 0;
}

void CInstance::TakeObjectSettings(const CObject* from) {
    maskIndex = from->mask;
    depth = static_cast<float>(from->depth);
    solid = (from->flags & OBJECT_FLAG_SOLID) != 0;
    visible = (from->flags & OBJECT_FLAG_VISIBLE) != 0;
    persistent = (from->flags & OBJECT_FLAG_PERSISTENT) != 0;
    SetSpriteIndex(from->sprite);
}

void CInstance::SetObjectIndex(int32_t index, bool addToObjectList) {
    if (object != nullptr) object->RemoveInstance(this);
    objectIndex = index == -1 ? 0 : index;
    object = Object_Get(index);
    if (object != nullptr) {
        if (addToObjectList) object->AddInstance(this);
        TakeObjectSettings(object);
    }
    bboxDirty = true;
}

void CInstance::SetSpriteIndex(int32_t index) {
    spriteIndex = index;
    int32_t frames = 0;
    if (const CSprite* sprite = Sprite_Data(index)) {
        frames = sprite->frameCount;
        CSkeletonInstance::Free(skeletonState);
        skeletonState = nullptr;
        GetSkeletonAnim();
    }
    bboxDirty = true;
    if (Safe_DoubleToInt32(imageIndex) >= frames) imageIndex = 0.0f;
}

CSkeletonInstance* CInstance::GetSkeletonAnim() {
    const CSprite* sprite = Sprite_Data(spriteIndex);
    if (sprite == nullptr) return nullptr;
    // A state made from data since freed (the sprite deleted, replaced or loaded again)
    // goes; it still points into them.
    if (skeletonState != nullptr &&
        !skeletonState->Follows(sprite->kind == SPRITE_KIND_SKELETON ? sprite->skeleton : nullptr)) {
        CSkeletonInstance::Free(skeletonState);
        skeletonState = nullptr;
    }
    if (sprite->kind == SPRITE_KIND_SKELETON && skeletonState == nullptr) {
        skeletonState = new CSkeletonInstance(sprite->skeleton);
    }
    return skeletonState;
}

int32_t CInstance::GetImageNumber() {
    const CSprite* sprite = Sprite_Data(spriteIndex);
    if (sprite == nullptr) return 0;
    if (sprite->kind == SPRITE_KIND_SKELETON) {
        const CSkeletonInstance* state = GetSkeletonAnim();
        const double seconds = state != nullptr ? state->CurrentAnimationDuration() : 0.0;
        const int32_t roomSpeed = RunVars.Room != nullptr ? RunVars.Room->speed : kRoomSpeedWithoutRoom;
        return Safe_DoubleToInt32(seconds * roomSpeed + 0.5);
    }
    return sprite->frameCount;
}

void CInstance::SetMaskIndex(int32_t index) {
    if (maskIndex == index) return;
    maskIndex = index;
    bboxDirty = true;
}

void CInstance::SetDepth(float value) {
    if (value == depth) return;
    depth = value;
    QueueDepthChange(this);
    if (inLayer) Layer_ChangeInstanceDepth(this);
}

void CInstance::QueueDepthResort() { QueueDepthChange(this); }

void CInstance::ResetPhysics(CRoom* room) {
    DestroyPhysicsBody(room, this);
    SetupPhysicsBody(room, this);
}

void CInstance::QueueObjectChange(int32_t index) {
    if (!objectChangePending) {
        RunVars.ObjectChanges.Push(this);
        pendingOldObject = object;
        objectChangePending = true;
    }
    objectIndex = index;
    object = Object_Get(index);
    if (object != nullptr) {
        TakeObjectSettings(object);
        QueueDepthChange(this);
        DestroyPhysicsBody(RunVars.Room, this);
        SetupPhysicsBody(RunVars.Room, this);
    }
    bboxDirty = true;
}

void CInstance::ChangeObjectLists() {
    // A second queued change before the first was applied is carried out once.
    if (!objectChangePending) return;
    objectChangePending = false;
    if (pendingOldObject != nullptr) pendingOldObject->RemoveInstance(this);
    pendingOldObject = nullptr;
    if (object != nullptr) {
        object->RemoveInstance(this);  // joined already if its object was set again meanwhile
        object->AddInstance(this);
    }
    if (!deactivated && RunVars.Room != nullptr) {
        RunVars.Room->UnlinkActive(this);
        RunVars.Room->InsertActiveByDepth(this);
    }
}

void CInstance::CopyFrom(const CInstance* other, bool addToObjectList) {
    if (other == this || other == nullptr) return;
    ++Instances.MotionChanges;
    if (object != nullptr) object->RemoveInstance(this);
    carriedOver = false;

    id = other->id;
    spriteIndex = other->spriteIndex;
    imageIndex = other->imageIndex;
    imageSpeed = other->imageSpeed;
    imageXScale = other->imageXScale;
    imageYScale = other->imageYScale;
    imageAngle = other->imageAngle;
    imageAlpha = other->imageAlpha;
    imageBlend = other->imageBlend;
    maskIndex = other->maskIndex;
    depth = other->depth;
    precise = other->precise;
    x = other->x;
    y = other->y;
    xStart = other->xStart;
    yStart = other->yStart;
    xPrevious = other->xPrevious;
    yPrevious = other->yPrevious;
    direction = other->direction;
    speed = other->speed;
    friction = other->friction;
    gravityDirection = other->gravityDirection;
    gravity = other->gravity;
    hSpeed = other->hSpeed;
    vSpeed = other->vSpeed;
    bboxDirty = other->bboxDirty;
    bboxLeft = other->bboxLeft;
    bboxTop = other->bboxTop;
    bboxRight = other->bboxRight;
    bboxBottom = other->bboxBottom;
    visible = other->visible;
    solid = other->solid;
    persistent = other->persistent;
    objectIndex = other->objectIndex;
    object = other->object;
    if (addToObjectList && object != nullptr) object->AddInstance(this);

    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) alarm[i] = other->alarm[i];
    properties.CopyFrom(other->properties);
    const int32_t n = slotCount < other->slotCount ? slotCount : other->slotCount;
    for (int32_t i = 0; i < n; ++i) ScriptValue_Copy(&slots[i], &other->slots[i]);

    SetMarkedForDeletion(other->markedForDeletion);
    deactivated = other->deactivated;
    pathIndex = other->pathIndex;
    pathPosition = other->pathPosition;
    pathPositionPrevious = other->pathPositionPrevious;
    pathSpeed = other->pathSpeed;
    pathScale = other->pathScale;
    pathOrientation = other->pathOrientation;
    pathEndAction = other->pathEndAction;
    pathXStart = other->pathXStart;
    pathYStart = other->pathYStart;
    timelineIndex = other->timelineIndex;
    timelinePositionPrevious = other->timelinePositionPrevious;
    timelinePosition = other->timelinePosition;
    timelineSpeed = other->timelineSpeed;
    timelineRunning = other->timelineRunning;
    timelineLoop = other->timelineLoop;
    creationCode = other->creationCode;
    outsideRoom = other->outsideRoom;

    // A state of data since freed is left behind; this instance makes its own on first use.
    const CSprite* sprite = Sprite_Data(other->spriteIndex);
    const CSkeletonInstance* from = other->skeletonState;
    if (from != nullptr && sprite != nullptr && from->Follows(sprite->skeleton)) {
        CSkeletonInstance::Free(skeletonState);
        skeletonState = new CSkeletonInstance(from->data);
        skeletonState->CopyFrom(*from);
    }
}

void Instance_UpdateObjectLists(CInstance* instance) {
    if (instance != nullptr) instance->ChangeObjectLists();
}

bool Instance_IsDeactivated(const CInstance* instance) { return instance == nullptr || instance->deactivated; }
