// Starting and ending the game and its rooms: the first room at game start, the
// live state of each started room (kept while a persistent room is away), the
// carry-over of persistent instances to the next room, the Create events and
// creation codes of a fresh room's placed instances, and the Game Start, Room
// Start, Room End and Game End events. The frame loop calls it when it carries out
// the pending room code.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/run_state.h"

// Deletes every live room state and the array (the current room among them).
void DeleteRoomStates();
// Grows the state array to `count` slots, the new ones null.
void SizeRoomStates(int32_t count);
// The instances of a room that becomes current again (a persistent room coming
// back, a loaded game's room) return to play: each instance of the active list
// joins its object's lists, and every instance of both lists that the id hash does
// not know yet is entered in it and in its drawing layer.
void ReturnInstancesToPlay(CRoom* room);

// The services the lifecycle uses (extensions, the window, layers, physics, audio,
// the device, saved games, the profiler) are called directly. Only the process
// exit after the first room's creation code under "-headless" can be replaced,
// so that tests survive it; null restores the real exit.
void GameLifecycle_SetExitForTests(void (*exitProcess)(int status));

// Called once by PrepareGame: starts the game if needed and enters the main loop.
void RunGame();
// Starts the game at the first room of the room order.
void StartGame();
// Ends the game (also before a restart).
void EndGame();
// Makes `room` current; `first` only for the first room of a game.
void StartRoom(int32_t room, bool first);
// Ends the current room; `gameEnding` adds the Game End event.
void EndRoom(bool gameEnding);
// Ends the current room and starts `room`.
void GotoRoom(int32_t room);
// Carries out the pending game load (PENDING_ROOM_LOAD_GAME).
void ApplyPendingGameLoad();
// Shut-down: deletes the instances still waiting to be carried over.
void FreeCarriedInstances();
