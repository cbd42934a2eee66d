// Nothing can queue a game load yet, so there is never one to apply.
#include "runner/session/game_save.h"

bool GameLoad_Apply() { return false; }

bool Game_LoadFile(const char*) { return false; }
