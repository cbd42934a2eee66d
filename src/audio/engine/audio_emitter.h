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

extern cARRAY_CLASS<CAudioEmitter> g_AudioEmitters;

// A fresh active emitter's index (a free slot is reused; the table grows by 8), or
// -1 when the new audio system is off.
int32_t Audio_CreateEmitter();
// The emitter of an index when it exists and is active, else null.
CAudioEmitter* Audio_GetActiveEmitter(int32_t index);
// Step 7 of the tick: positions and velocities to the playing voices; ended voices leave.
void Audio_UpdateEmitters();
// Empties every emitter's voice list (shut-down, channel count change).
void Audio_ClearEmitterVoices();

// The current listener mask (1 at start); voices and emitters copy it.
uint32_t Audio_ListenerMask();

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
