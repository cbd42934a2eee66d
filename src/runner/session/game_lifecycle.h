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

// The live state of each started room by room index (null for a room not started
// or ended non-persistently); its length is at least the room count once the game
// has started.
extern CRoom** Run_RoomStates;
extern int32_t Run_RoomStateCount;

// Copies of the persistent instances of the room that ended, waiting for the next.
struct CarriedInstances {
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
extern CarriedInstances Run_CarriedInstances;

// What the game and room lifecycle needs of other subsystems. Each installs its
// part; an unset entry behaves as that subsystem with nothing there.
struct GameLifecycleHooks {
    bool (*extensionsInitialise)() = nullptr;  // false stops the game start
    void (*extensionsFinalise)() = nullptr;
    void (*setCursor)(int32_t cursor) = nullptr;  // the window cursor: 0 shown, -1 none
    void (*applyTextureInterpolation)() = nullptr;
    void (*clearEffects)() = nullptr;          // the built-in effects
    void (*buildRoomLayers)(CRoom* room) = nullptr;
    void (*freeRoomLayers)(CRoom* room) = nullptr;
    void (*sizeWindowToViews)(CRoom* room) = nullptr;
    // Moves a carried instance's physics body into this room's world.
    void (*movePhysicsBody)(CRoom* room, CInstance* instance) = nullptr;
    void (*stopAllAudio)() = nullptr;
    void (*resetDrawState)() = nullptr;        // text and colour state
    void (*resetRenderStates)() = nullptr;     // the render-state cache
    void (*resetVertexFormats)() = nullptr;
    void (*startProfiler)(const char* file, int32_t frames) = nullptr;
    // Loads the saved game from a file; false when it could not be loaded.
    bool (*loadGame)(const char* file) = nullptr;
    // The process ends after the first room's creation code under "-headless";
    // tests replace the exit.
    void (*exitProcess)(int status) = nullptr;
};
void GameLifecycle_SetHooks(const GameLifecycleHooks& hooks);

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
