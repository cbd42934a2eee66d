// Positional sound: emitters (points in the world that voices play on) and the one
// listener. OpenAL does the spatial work from the source and listener parameters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/containers.h"

class CAudioVoice;

class CAudioEmitter {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block);
    ~CAudioEmitter();

    // Every field back to its default, the voice list emptied.
    void Reset();
    // The voice joins: it takes this emitter and its listener mask.
    void AddVoice(CAudioVoice* voice);
    // Clears the voice's slot and its emitter reference (nothing when it is not here).
    void RemoveVoice(CAudioVoice* voice);
    // Empties the voice list (the voices keep their emitter reference cleared).
    void ClearVoices();

    float x = 0, y = 0, z = 0;
    float vx = 0, vy = 0, vz = 0;
    bool active = false;
    float referenceDistance = 100.0f;
    float maxDistance = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    uint32_t listenerMask = 1;
    CAudioVoice** voices = nullptr;  // managed block; a slot may be null
    int32_t voiceCount = 0;
    int32_t voiceCapacity = 0;
};

// A fresh active emitter's index (a free slot is reused; the table grows by 8), or
// -1 when the new audio system is off.
int32_t Audio_CreateEmitter();
// The emitter of an index when it exists and is active, else null.
CAudioEmitter* Audio_GetActiveEmitter(int32_t index);
// Step 7 of the tick: positions and velocities to the playing voices; ended voices leave.
void Audio_UpdateEmitters();
// Empties every emitter's voice list (shut-down, channel count change).
void Audio_ClearEmitterVoices();
// Frees every emitter and puts the listener mask back to 1: the next emitter made
// is index 0 again.
void Audio_FreeEmitters();
// The length of the emitter table: an index at or past it names no emitter.
int32_t Audio_EmitterSlotCount();
// The emitter in a slot of the table, active or not; null outside it or for an empty slot.
CAudioEmitter* Audio_EmitterAt(int32_t index);

// ---- Emitter operations ------------------------------------------------------------------
//
// An emitter index is valid when it lies inside the table and its slot holds an
// emitter (freed ones included). With the new audio system off, or for an index that
// is not valid, setters do nothing and getters answer their defaults.

struct AudioVector3 {
    float x = 0, y = 0, z = 0;
};

// Soft-stops the emitter's playing voices and marks it free for reuse.
void Audio_FreeEmitter(int32_t emitter);
// Valid and active (false under "-noaudio").
bool Audio_EmitterExists(int32_t emitter);
// Stored; the tick sends them to the emitter's playing voices.
void Audio_SetEmitterPosition(int32_t emitter, double x, double y, double z);
void Audio_SetEmitterVelocity(int32_t emitter, double x, double y, double z);
AudioVector3 Audio_GetEmitterPosition(int32_t emitter);
AudioVector3 Audio_GetEmitterVelocity(int32_t emitter);
// Stored and sent at once to the emitter's playing voices.
void Audio_SetEmitterFalloff(int32_t emitter, double referenceDistance, double maxDistance, double factor);
// A gain below 0 or not a number is ignored; the tick applies the gain.
void Audio_SetEmitterGain(int32_t emitter, double gain);
// Ignored as the gain is; sets asset pitch x emitter pitch on the emitter's voices.
void Audio_SetEmitterPitch(int32_t emitter, double pitch);
float Audio_GetEmitterGain(int32_t emitter);             // 0 when not valid
float Audio_GetEmitterPitch(int32_t emitter);            // 1 when not valid
uint32_t Audio_GetEmitterListenerMask(int32_t emitter);  // 1 when not valid
void Audio_SetEmitterListenerMask(int32_t emitter, uint32_t mask);

// ---- Listener masks and the distance model ---------------------------------------------------

// The current listener mask (1 at start); voices and emitters copy it. It is
// stored and reported and selects nothing.
uint32_t Audio_ListenerMask();
uint32_t Audio_GetListenerMask();
void Audio_SetListenerMask(uint32_t mask);
// The mask of a voice id's voice: 1 with audio off or without such a voice.
uint32_t Audio_GetVoiceListenerMask(int32_t voiceId);
void Audio_SetVoiceListenerMask(int32_t voiceId, uint32_t mask);
// Models 0 to 6: none, inverse, inverse clamped, linear, linear clamped, exponent,
// exponent clamped; any other logs a line and changes nothing.
void Audio_SetFalloffModel(int32_t model);

class CAudioListener {
public:
    // Position, velocity and orientation to OpenAL (when a context is current).
    void Apply() const;
    void SetGain(float gain);
    float GetGain() const { return gain; }

    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float lookAt[3] = {0, 0, 1};
    float up[3] = {0, 1, 0};
    float gain = 1.0f;
};

// The listener, made by `Audio_Init` (null before).
CAudioListener* Audio_Listener();
CAudioListener* Audio_CreateListener();

// ---- Listener operations (only listener 0 exists) ---------------------------------------------

// Stored; they reach OpenAL in the next tick.
void Audio_SetListenerPosition(int32_t listener, double x, double y, double z);
void Audio_SetListenerVelocity(int32_t listener, double x, double y, double z);
void Audio_SetListenerOrientation(int32_t listener, double lookAtX, double lookAtY, double lookAtZ, double upX,
                                  double upY, double upZ);
// A new ds_map of the 12 values ("x" .. "up_z"), or -1 for another listener.
int32_t Audio_GetListenerData(int32_t listener);
// A negative gain sets 0; nothing with audio off or for another listener.
void Audio_SetMasterGain(int32_t listener, double gain);
float Audio_GetMasterGain(int32_t listener);  // 0 for another listener
// A new ds_map with "name", "mask" and "index", or -1 for another listener.
int32_t Audio_GetListenerInfo(int32_t listener);
int32_t Audio_GetListenerCount();
