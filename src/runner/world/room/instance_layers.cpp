/*
 * Hands instances to the run-time layers as LayerMember values, keeping null, deactivated and
 * unlayered instances out where a call would not apply.
 */
#include "runner/world/room/instance_layers.h"

#include "draw/layers/room_layers.h"
#include "runner/world/instance/instance.h"
#include "runner/world/room/room.h"

namespace {

LayerMember MemberOf(CInstance* instance) {
    // The layer fields go by address, so the layer code can update them in the instance.
    return LayerMember{instance, instance->id, &instance->layerId, &instance->inLayer};
}

}  // namespace

void Layer_BuildRoom(CRoom* room) {
    // Whatever an earlier room left is returned first.
    Layer_FreeAll();
    if (room == nullptr) return;
    // Layers must exist before the instances can join them.
    Layer_BuildRoomLayers(room->firstLayer);
    for (CInstance* instance = room->activeInstances.first; instance != nullptr; instance = instance->next)
        Layer_InsertInstance(room, instance);
}

void Layer_FreeRoom(CRoom*) { Layer_FreeAll(); }

void Layer_InsertInstance(CRoom*, CInstance* instance) {
    if (instance == nullptr || instance->deactivated) return;
    Layer_InsertMember(MemberOf(instance));
}

void Layer_RemoveInstance(CRoom*, CInstance* instance) {
    if (instance == nullptr) return;
    Layer_RemoveMember(MemberOf(instance));
}

void Layer_ChangeInstanceDepth(CInstance* instance) {
    if (instance == nullptr || !instance->inLayer) return;
    Layer_MoveMember(MemberOf(instance), instance->depth);
}
