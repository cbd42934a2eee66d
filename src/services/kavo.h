// The platform services as the runner's loop sees them: the per-step tick, the
// shut-down, and the chain-load request that kvx_player_run records.
#pragma once

// Per-step tick of the platform services.
void Kavo_Tick();
// Saves the achievement cache at shut-down.
void Kavo_Shutdown();
// Marks that the window lost activation to another application in this frame.
void Kavo_RegisterPauseEvent();

// A pending change of game: the game to run, the file to return to when it ends
// (null for none) and the save folder chosen for it. Texts are owned here.
struct ChainLoadRequest {
    char* game = nullptr;
    char* returnFile = nullptr;
    char* saveFolder = nullptr;
};

// Records a chain-load (the back end of kvx_player_run); replaces an earlier one.
void Kavo_RequestChainLoad(const char* game, const char* returnFile, const char* saveFolder);
// The pending request, or null.
const ChainLoadRequest* Kavo_PendingChainLoad();
// Frees and forgets the pending request.
void Kavo_ClearChainLoad();
