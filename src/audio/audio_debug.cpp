/*
 * Both debug drawing calls have empty bodies, so they draw nothing.
 */
#include "audio/audio_debug.h"

void Audio_DrawDebug() {}

void Audio_DrawSyncDebug() {}
