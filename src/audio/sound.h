// The sound system's entries into the runner's start-up, frame and shut-down.
#pragma once

// The early sound hook of start-up: quiets the sound libraries' own logs before
// anything calls them.
void Sound_EarlyInit();
// Game preparation: opens the device (unless "-noaudio") and starts the engine.
void Sound_Start();
// Once per frame, before the game step: legacy fades, then the engine's tick.
void Sound_Tick();
// End of run: stops the engine and closes the device; true.
bool Sound_Quit();
