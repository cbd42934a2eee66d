#include "audio/engine/audio_debug.h"

void Audio_DrawDebug() {}

void Audio_DrawSyncDebug() {}
