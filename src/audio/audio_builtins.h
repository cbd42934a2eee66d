// The script sound API: the legacy sound_* builtins, the cd_* builtins with
// MCI_command, and the audio_* builtins of the audio engine, in one ordered table.
//
// Every builtin first passes its gate (the two audio switches), then reads each of
// its arguments once with the accessor of its kind, calls one back-end operation and
// writes the answer (a real, or a copied text). A builtin that returns early leaves
// its result undefined.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// When a builtin returns at once without reading anything.
enum class SoundGate : uint8_t {
    None,     // always runs
    Legacy,   // not when the new audio system is on, nor under "-noaudio"
    NoAudio,  // not under "-noaudio"
};

struct SoundBuiltinRow {
    const char* name;
    BuiltinFunction function;
    int32_t argumentCount;
    int32_t flag;  // the registration flag of the entry
    SoundGate gate;
};

// The table, in registration order.
extern const SoundBuiltinRow kSoundBuiltins[];
extern const int32_t kSoundBuiltinCount;

// The Sound family's registrar (BuiltinFamily::Sound): adds every row, in order.
void InitSoundFunctions();

// The groups audio_group_load has marked loaded while "-noaudio" is on are forgotten
// when a game ends (a game restarted keeps them; a chained one loads its groups again).
void AudioBuiltins_ForgetNoAudioGroups();
