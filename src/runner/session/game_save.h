// Saved games as the step sees them.
#pragma once

// Applies a game load queued by game_load_buffer; false when none was waiting.
bool GameLoad_Apply();
