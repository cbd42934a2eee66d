// Buffer sounds, play queues and recording: raw sample data between the game's
// buffers and OpenAL.
//
// Not built yet: no buffer sound, queue or recorder is ever made, so the tick's
// steps find nothing to do and a voice has no queued buffers to give back.
#pragma once

#include <cstdint>

class CAudioVoice;

// Gives back the processed buffers a queue voice has played (all of them on shut-down).
void Audio_ReleaseQueueBuffers(CAudioVoice* voice, int32_t queueId, bool shutdown);
// Step 8 of the tick: drains every recording device.
void Audio_UpdateRecording();
// Step 9 of the tick: releases the played buffers of every play queue.
void Audio_UpdateQueues();
