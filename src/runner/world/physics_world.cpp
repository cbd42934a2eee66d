#include "runner/world/physics_world.h"

#include "runner/world/instance/instance.h"

CPhysicsWorld* Physics_CreateWorld(float, int32_t, float, float) { return nullptr; }
CPhysicsWorld* Physics_CopyWorld(const CPhysicsWorld*) { return nullptr; }
void Physics_DeleteWorld(CPhysicsWorld*) {}
void Physics_StepWorld(CPhysicsWorld*, int32_t, bool) {}
void Physics_SetupBody(CRoom*, CInstance*) {}
void Physics_DestroyBody(CRoom*, CInstance*) {}
void Physics_MoveBody(CRoom* room, CInstance* instance) { instance->ResetPhysics(room); }
bool PhysicsBody_Read(const CInstance*, PhysicsQuantity, int32_t, double*) { return false; }
bool PhysicsBody_Write(CInstance*, PhysicsQuantity, double) { return false; }
