// Gains, pitches, gain fades and track positions of assets and voices.
//
// The gain that reaches a source is voice gain x asset gain x emitter gain (the last
// only for voices on an emitter). A fade of t milliseconds runs t div (1000 div room
// speed) frames, at least 1; fades clamp to 0 .. 1, gains set directly do not.
#pragma once

#include <cstdint>

// An asset or voice id; time 0 sets at once (and cancels a running fade).
void Audio_SetGain(int32_t id, float gain, int32_t milliseconds);
// The same for a caller that has found Audio_NoAudio off already (a builtin past
// its gate): only the new-system switch is tested.
void Audio_SetGainPastGate(int32_t id, float gain, int32_t milliseconds);
float Audio_GetGain(int32_t id);
// Sends the gain to every voice of the asset.
void Audio_ApplyAssetGain(int32_t assetId);
// Every asset of the group (buffer sounds, queues and streams are in group 0 and untouched).
void Audio_SetGroupGain(int32_t group, float gain, int32_t milliseconds);
// Clamped to 0.0039 .. 256. An asset id sets the asset's pitch and its voices'
// sources; a voice id only that voice.
void Audio_SetPitch(int32_t id, float pitch);
float Audio_GetPitch(int32_t id);
// A voice id seeks the voice; an asset id sets where its next voices start (when
// the position lies inside the sound).
void Audio_SetTrackPosition(int32_t id, float seconds);
float Audio_GetTrackPos(int32_t id);

// Step 5 of the tick: the gain fades of every asset table.
void Audio_UpdateAssetFades();
// The position of a streamed voice from its channel's counters; the asset's rate
// and channels must be known. Past the end a looping voice wraps, another answers
// the length.
float Audio_StreamPosition(int32_t buffersPlayed, int32_t sampleOffset, int32_t rate, int32_t channels,
                           float channelStartOffset, float length, bool loop);
