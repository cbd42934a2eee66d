// Starting and ending the game and its rooms, as the frame loop calls them.
#pragma once

#include <cstdint>

class CRoom;

extern CRoom* Run_Room;        // the current room, null when none
extern int32_t Run_RoomIndex;  // its index
extern char* Run_LoadFile;     // the file of a pending game load (-300), or null

// Called once by PrepareGame: starts the game if needed and enters the main loop.
void RunGame();
// Starts the game at its first room.
void StartGame();
// Ends the game (also before a restart).
void EndGame();
// Ends the current room and starts `room`.
void GotoRoom(int32_t room);
// Carries out the pending game load (room code -300).
void ApplyPendingGameLoad();
