// Play queues: one voice onto which the game queues buffer sounds one after another
// (id 200000 + slot). As OpenAL finishes each buffer, the tick frees its buffer
// sound and posts a playback event (Other 74) whose map names the queue, the game
// buffer the sound was made from and whether the queue is shutting down.
#pragma once

#include <cstdint>

class CAudioVoice;

// The Other event of a finished queued buffer.
constexpr int32_t kAudioPlaybackEvent = 74;

// A queue of the format (buffer_u8 or buffer_s16), rate (1000 .. 48000) and channel
// layout; -1 (a non-fatal runtime error) for a wrong format or layout.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels);
// Makes a buffer sound of the queue's shape from the buffer's bytes and queues it
// on the queue's voice (made by the first call, started by playing the queue id).
// Answers the voice's id, or -1.
int32_t Audio_QueueBufferSound(int32_t queueId, int32_t buffer, int32_t offset, int32_t length);
// Gives back every queued buffer with a playback event marked as a shut-down,
// stops the voice and frees the queue: 1, or 0 when the id names no queue.
int32_t Audio_FreePlayQueue(int32_t queueId);
// Unqueues the buffers the voice's source has played, frees their buffer sounds
// and, for a queue's voice, posts their playback events.
void Audio_ReleaseQueueBuffers(CAudioVoice* voice, int32_t queueId, bool shutdown);
// Step 9 of the tick: releases the played buffers of every play queue.
void Audio_UpdateQueues();
