// The sound system's entries into the runner's start-up, frame and shut-down.
#pragma once

// The early sound hook of start-up (empty).
void Sound_EarlyInit();
// Once per frame.
void Sound_Tick();
// End of run: stops the engine.
void Sound_Quit();
// Deletes every legacy sound at shut-down.
void Sound_DestroyAll();
