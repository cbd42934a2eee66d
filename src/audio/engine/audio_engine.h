// The frame of the audio engine: the two switches that decide whether it runs, the
// pool of OpenAL sources every voice plays on, start-up, the per-frame tick and
// shut-down. The engine's tables and operations live in the files beside this one
// (assets, voices, gains, emitters and the listener, groups, streaming, queues).
#pragma once

#include <cstdint>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_group.h"
#include "audio/assets/audio_stream.h"
#include "audio/engine/audio_voice.h"

class SoundHardware;

// ---- The engine's state ------------------------------------------------------------

// The engine's tables and switches. One instance, `Audio`. The tables start empty
// and the engine's shut-down (Audio_Quit) empties them again; the start-up sets the
// switches again at every start (the command line, the game's options, the device).
struct AudioState {
    cARRAY_CLASS<CAudioAsset> Assets;        // index = asset index
    cARRAY_MEMORY<char*> AssetNames;         // parallel to Assets
    cARRAY_CLASS<CAudioAsset> BufferSounds;  // 100000 + slot
    cARRAY_CLASS<CAudioAsset> Queues;        // 200000 + slot
    cARRAY_CLASS<CAudioAsset> Streams;       // 300000 + slot
    cARRAY_CLASS<CAudioVoice> Voices;
    CAudioGroupSet Groups;
    COggAudio Ogg;  // the streaming workers
    // The switches (below).
    bool NoAudio = false;
    bool NewSystem = false;
    bool MixedOnRunClock = false;
};
extern AudioState Audio;

// ---- Switches --------------------------------------------------------------------

// "-noaudio": no device is opened and every engine operation returns at once.
// (Read inline: every builtin and engine operation tests them first.)
void Audio_SetNoAudio(bool on);
inline bool Audio_NoAudio() { return Audio.NoAudio; }
// The game's options select the new audio system. `Audio_Init` clears it again
// under "-noaudio".
void Audio_SetNewSystem(bool on);
inline bool Audio_IsNewSystem() { return Audio.NewSystem; }
// Both switches allow the engine to act.
inline bool Audio_Running() { return !Audio_NoAudio() && Audio_IsNewSystem(); }
// The device mixes on the runner's clock, at each tick (a run on a virtual clock,
// audio/legacy/sound_loopback.h): the streams' passes then run in the tick rather
// than on their workers' real-time timers. Set when the device is opened.
void Audio_SetMixedOnRunClock(bool on);
inline bool Audio_MixedOnRunClock() { return Audio.MixedOnRunClock; }

// ---- Ids and limits ----------------------------------------------------------------

constexpr int32_t kAudioBufferSoundBase = 100000;
constexpr int32_t kAudioQueueBase = 200000;
constexpr int32_t kAudioStreamBase = 300000;
constexpr int32_t kAudioVoiceBase = 400000;
constexpr int32_t kAudioDefaultSourceCount = 128;
// AL_MAX_DISTANCE of sounds played without a position.
constexpr float kAudioSimpleMaxDistance = 100000.0f;

inline bool Audio_IsQueueId(int32_t id) { return id >= kAudioQueueBase && id < kAudioStreamBase; }
inline bool Audio_IsStreamId(int32_t id) { return id >= kAudioStreamBase && id < kAudioVoiceBase; }
inline bool Audio_IsVoiceId(int32_t id) { return id >= kAudioVoiceBase; }

// ---- The source pool -----------------------------------------------------------------

int32_t Audio_SourceCount();
// The OpenAL name of source `index` (0 outside the pool).
uint32_t Audio_Source(int32_t index);
// Most voices the voice list may hold: 127 before start-up, then the source count.
int32_t Audio_VoiceLimit();
// Makes a pool of `count` sources (the streaming channels follow it); the voice
// limit becomes `count`. Any earlier pool must have been freed.
void Audio_CreateSources(int32_t count);
// Detaches every source's buffer, deletes the sources and frees the pool.
void Audio_FreeSources();

// ---- Life ------------------------------------------------------------------------------

// Start-up of the engine after the device was opened (`Sound_Start`).
void Audio_Init(SoundHardware* hardware);
// One frame: groups, listener, streams, fades, voices, emitters, recording, queues.
void Audio_Tick();
// The tick's steps by name, in the order they run.
int32_t Audio_TickStepCount();
const char* Audio_TickStepName(int32_t index);
// Stops everything, ends the workers and empties every table (`SoundHardware::Quit`).
void Audio_Quit();
// Logs a pending OpenAL error as "OpenAL error: %d (%s)" and clears it. The same
// error from the same place on the same or the next tick is counted, not logged
// again; when a tick passes without it (or at shut-down) one line gives the count.
void Audio_CheckALError(const char* context);
// A new frame for the error repeats (`Sound_Tick` calls it first): repeats not seen
// on the frame before are closed with their count line.
void Audio_NoteErrorTick();
// Closes every open repeat with its count line (shut-down).
void Audio_FlushALErrorRepeats();

// ---- The runner's services -----------------------------------------------------------

// What the engine asks of the game above it; installed once at start-up. Without
// it the engine behaves as with no current room.
struct AudioHostHooks {
    // Steps per second of the current room; 0 or less when there is no room.
    int32_t (*roomSpeed)() = nullptr;
};
void Audio_SetHostHooks(const AudioHostHooks& hooks);
const AudioHostHooks& Audio_HostHooks();

// A time in milliseconds as a count of frames of the current room (at least 1):
// t div (1000 div speed), the speed being 30 without a room.
int32_t Audio_FramesFromMilliseconds(int32_t milliseconds);
