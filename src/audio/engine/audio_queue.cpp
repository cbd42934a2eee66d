#include "audio/engine/audio_queue.h"

void Audio_ReleaseQueueBuffers(CAudioVoice*, int32_t, bool) {}

void Audio_UpdateRecording() {}

void Audio_UpdateQueues() {}
