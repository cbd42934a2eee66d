// The physics world of a room and the bodies of its instances. Physics is not
// built yet: a room gets no world and no instance ever has a body.
#pragma once

#include <cstdint>

class CInstance;
class CPhysicsWorld;
class CRoom;

CPhysicsWorld* Physics_CreateWorld(float pixelsToMetres, int32_t roomSpeed, float gravityX, float gravityY);
CPhysicsWorld* Physics_CopyWorld(const CPhysicsWorld* source);
void Physics_DeleteWorld(CPhysicsWorld* world);
void Physics_StepWorld(CPhysicsWorld* world, int32_t roomSpeed, bool anyPath);

// Builds the instance's body from its object's physics settings.
void Physics_SetupBody(CRoom* room, CInstance* instance);
// Destroys the instance's body in the room's world (null room: the current one).
void Physics_DestroyBody(CRoom* room, CInstance* instance);
// Moves a carried instance's body into this room's world; without a physics
// engine that can move bodies, the body is made again there (ResetPhysics).
void Physics_MoveBody(CRoom* room, CInstance* instance);
