// The audio engine is not started yet: no voice plays, so a tick, the end of the
// run and the shut-down have nothing to do.
#include "audio/sound.h"

void Sound_EarlyInit() {}

void Sound_Tick() {}

void Sound_Quit() {}

void Sound_DestroyAll() {}
