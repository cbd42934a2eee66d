// Buffer sounds: sounds made at run time from the bytes of a game buffer
// (data/buffer/buffer.h), each an asset with its own OpenAL buffer at id 100000 +
// slot. While a buffer sound lives, the buffer it was made from cannot be deleted.
#pragma once

#include <cstdint>

// Sample formats and channel layouts as scripts name them.
constexpr int32_t kAudioFormatU8 = 1;   // buffer_u8
constexpr int32_t kAudioFormatS16 = 4;  // buffer_s16
constexpr int32_t kAudioMono = 0;       // audio_mono
constexpr int32_t kAudioStereo = 1;     // audio_stereo
constexpr int32_t kAudio3d = 2;         // audio_3d (played as mono)

// Uploads `length` bytes of the buffer from `offset` (length 0: to the end of its
// used bytes) at the rate (clamped to 1000 .. 48000). Answers the buffer sound's
// id, or -1: a wrong format or channel layout is a non-fatal runtime error; a
// missing or empty buffer, a negative length or a range past the used bytes is
// logged.
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
// Hard-stops its voices, frees its OpenAL buffer and lets its source buffer go:
// 1, or 0 when the id names no buffer sound.
int32_t Audio_FreeBufferSound(int32_t id);
// The slot of the buffer sound playing this OpenAL buffer, or -1.
int32_t Audio_FindBufferSoundSlot(uint32_t alBuffer);
