#include "physics/physics_debug.h"

#include "physics/physics_world.h"

uint32_t PhysicsDebug_LibraryFlags(int32_t flags) {
    uint32_t library = 0;
    if ((flags & PHYSICS_DEBUG_SHAPES) != 0) library |= b2Draw::e_shapeBit;
    if ((flags & PHYSICS_DEBUG_JOINTS) != 0) library |= b2Draw::e_jointBit;
    if ((flags & PHYSICS_DEBUG_COMS) != 0) library |= b2Draw::e_centerOfMassBit;
    if ((flags & PHYSICS_DEBUG_AABB) != 0) library |= b2Draw::e_aabbBit;
    if ((flags & PHYSICS_DEBUG_PAIRS) != 0) library |= b2Draw::e_pairBit;
    return library;
}

void CPhysicsWorld::DrawDebug(b2Draw* renderer, int32_t flags) {
    if (renderer == nullptr) return;
    renderer->SetFlags(PhysicsDebug_LibraryFlags(flags));
    // The renderer is the world's only for this pass: nothing keeps a pointer to it.
    world_->SetDebugDraw(renderer);
    world_->DebugDraw();
    world_->SetDebugDraw(nullptr);
    renderer->SetFlags(0);
}
