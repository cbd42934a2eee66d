/*
 * Gives scripts their sound functions: a body reads its arguments by index, calls the legacy
 * sound, CD or audio engine code and puts any answer in `result`. The table at the end ties each
 * script name to a routine, an argument count and a gate, and InitSoundFunctions registers its
 * rows. Most rows go through a wrapper that tests the gate first; a few bodies test the switches
 * themselves because they have work to do before or behind a closed gate. The one piece of state
 * kept here is the list of groups marked loaded under "-noaudio".
 */
#include "audio/audio_builtins.h"

#include <cstring>
#include <vector>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_group.h"
#include "audio/assets/audio_stream.h"
#include "audio/engine/audio_buffer_sound.h"
#include "audio/engine/audio_debug.h"
#include "audio/engine/audio_emitter.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_gain.h"
#include "audio/engine/audio_queue.h"
#include "audio/engine/audio_recording.h"
#include "audio/engine/audio_sync_group.h"
#include "audio/engine/audio_voice.h"
#include "audio/legacy/cd_audio.h"
#include "audio/legacy/legacy_sound.h"
#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "data/ds/ds_map.h"
#include "services/async_requests.h"

namespace {

// ---- The common frame ----------------------------------------------------------------

#define SOUND_BUILTIN(body) \
    void body([[maybe_unused]] ScriptValue& result, CInstance*, CInstance*, int32_t, [[maybe_unused]] ScriptValue* args)

// True means the builtin must do nothing. Legacy closes both when the new audio system is in use
// and when audio is off, NoAudio closes only for the latter, and any other gate stays open. `G` is
// a template argument, so each instance keeps just its own test.
template <SoundGate G>
inline bool GateClosed() {
    if constexpr (G == SoundGate::Legacy) return Audio_IsNewSystem() || Audio_NoAudio();
    if constexpr (G == SoundGate::NoAudio) return Audio_NoAudio();
    return false;
}

// The routine a row registers: the gate, then the body.
template <SoundGate G, BuiltinFunction Body>
void Gated(ScriptValue& result, CInstance* self, CInstance* other, int32_t argc, ScriptValue* args) {
    // Behind a closed gate no argument is read, so a wrong kind goes unreported, and `result`
    // keeps whatever the caller put there. A body that must answer something in that case needs a
    // row with its own gate.
    if (GateClosed<G>()) return;
    Body(result, self, other, argc, args);
}

inline void SetReal(ScriptValue& result, double value) { result = ScriptValue::Real(value); }
// Script booleans are plain reals here, 1.0 or 0.0; there is no separate boolean value.
inline void SetBool(ScriptValue& result, bool value) { result = ScriptValue::Real(value ? 1.0 : 0.0); }
// A double holds every 32-bit unsigned value exactly, so a mask with just bit 31 set reaches the
// script as 2147483648 and not as a negative number.
inline void SetMask(ScriptValue& result, uint32_t mask) { result = ScriptValue::Real(static_cast<double>(mask)); }
inline void SetText(ScriptValue& result, const char* text) { ScriptValue_SetString(&result, text); }

// Reads arguments `first` onwards by the kinds of `kinds` ('i', 'r', 'f', 's') and
// drops them: the builtins that take values they do not apply still read them.
void ReadAndDrop(const ScriptValue* args, int32_t first, const char* kinds) {
    // Letter i of `kinds` belongs to argument `first` + i. With `first` 1 and "rrriir", arguments
    // 1 to 3 are read as reals, 4 and 5 as integers and 6 as a real. The string's length therefore
    // decides how many arguments are touched.
    for (int32_t i = 0; kinds[i] != '\0'; ++i) {
        const int32_t index = first + i;
        switch (kinds[i]) {
            case 'i':
                (void)ZQGI32(args, index);
                break;
            case 'r':
                (void)ZQGR(args, index);
                break;
            case 'f':
                (void)ZQGF(args, index);
                break;
            // Any letter other than i, r and f lands here and is read as a string, so a mistyped
            // kind would not be noticed.
            default:
                (void)ZQGS(args, index);
                break;
        }
    }
}

// ---- Legacy sound ----------------------------------------------------------------------

// The sound of a legacy index, or null after the non-fatal report.
CSound* LookUp(int32_t index) {
    CSound* sound = Sound_Data(index);
    // The report is non-fatal, so control comes back and the null is returned: callers have to
    // test for it before they use the sound.
    if (sound == nullptr) ReportRuntimeError("Sound does not exist.", false);
    return sound;
}

void PlayLegacy(int32_t index, bool loop) {
    CSound* sound = LookUp(index);
    if (sound == nullptr) return;
    // The slot is fetched once and used by both calls below, so the volume goes to the same slot
    // that was started.
    const int32_t slot = sound->GetSoundId();
    Sound_Play(sound->fileName, slot, loop);
    // Starts from the volume kept in the sound, which sound_volume changes. The last argument is
    // the place where sound_fade passes its milliseconds, so 1 makes the change practically
    // immediate.
    Sound_SetVolume(slot, sound->volume, 1);
}

// Look up, prepare the slot, then read and drop the other arguments.
void PrepareOnly(const ScriptValue* args, const char* otherKinds) {
    // When the sound does not exist the function leaves before the remaining arguments are read,
    // so their kinds are checked only for a sound that was found. GetSoundId is called for its
    // effect on the slot; its value is not needed.
    CSound* sound = LookUp(ZQGI32(args, 0));
    if (sound == nullptr) return;
    (void)sound->GetSoundId();
    ReadAndDrop(args, 1, otherKinds);
}

// sound_play and sound_stop read their index before the gate, so a wrong kind is
// reported whatever the switches say.
SOUND_BUILTIN(B_sound_play) {
    // Reading comes first on purpose here. The row is therefore a ROW_OWN_GATE one: under the
    // ordinary wrapper the gate would come first and a wrong kind would pass silently when it is
    // closed.
    const int32_t index = ZQGI32(args, 0);
    if (GateClosed<SoundGate::Legacy>()) return;
    PlayLegacy(index, false);
}
// Unlike sound_play, this one sits behind the wrapper, so its index is not read at all when the
// legacy gate is closed.
SOUND_BUILTIN(B_sound_loop) { PlayLegacy(ZQGI32(args, 0), true); }
SOUND_BUILTIN(B_sound_stop) {
    const int32_t index = ZQGI32(args, 0);
    if (GateClosed<SoundGate::Legacy>()) return;
    CSound* sound = LookUp(index);
    if (sound == nullptr) return;
    // Stopping needs both the file name and the slot, as playing does. GetSoundId is asked again
    // here, because no slot number is remembered between builtins in this code.
    Sound_Stop(sound->fileName, sound->GetSoundId());
}
SOUND_BUILTIN(B_sound_stop_all) { Sound_StopAll(); }
SOUND_BUILTIN(B_sound_isplaying) {
    // Uses Sound_Data directly and not LookUp: asking about a sound that does not exist is
    // answered with false and raises no report.
    CSound* sound = Sound_Data(ZQGI32(args, 0));
    if (sound == nullptr) return SetBool(result, false);
    SetBool(result, Sound_IsPlaying(sound->fileName, sound->GetSoundId()));
}
SOUND_BUILTIN(B_sound_volume) {
    const int32_t index = ZQGI32(args, 0);
    // Both arguments are read before the lookup, so a wrong kind in the volume is reported even
    // when the sound does not exist.
    const double volume = ZQGR(args, 1);
    CSound* sound = LookUp(index);
    if (sound == nullptr) return;
    // Kept in the sound as well as applied to its slot: PlayLegacy reads this field, so the next
    // play starts at the new volume.
    sound->volume = volume;
    Sound_SetVolume(sound->GetSoundId(), volume, 1);
}
SOUND_BUILTIN(B_sound_fade) {
    const int32_t index = ZQGI32(args, 0);
    const double volume = ZQGR(args, 1);
    const int32_t milliseconds = ZQGI32(args, 2);
    CSound* sound = LookUp(index);
    if (sound == nullptr) return;
    // The target volume goes to the slot alone and is not stored in the sound. After a fade to 0,
    // a later sound_play sets the slot back to the stored volume, for example 0.8 if that was the
    // last value given to sound_volume.
    Sound_SetVolume(sound->GetSoundId(), volume, milliseconds);
}
// This and the effect and 3D builtins below change nothing audible by themselves: they look the
// sound up, prepare its slot and check the argument kinds. The letters cover the arguments after
// the index, so their number plus one equals the row's count: "rrrriri" has 7 letters and
// sound_effect_chorus declares 8.
SOUND_BUILTIN(B_sound_pan) { PrepareOnly(args, "r"); }
// There is no sound index here, so nothing is looked up; the argument is read just for its kind.
SOUND_BUILTIN(B_sound_background_tempo) { (void)ZQGR(args, 0); }
SOUND_BUILTIN(B_sound_global_volume) { Sound_SetMasterVolume(ZQGF(args, 0)); }
SOUND_BUILTIN(B_sound_set_search_directory) { (void)ZQGS(args, 0); }
SOUND_BUILTIN(B_sound_effect_set) { PrepareOnly(args, "i"); }
SOUND_BUILTIN(B_sound_effect_chorus) { PrepareOnly(args, "rrrriri"); }
SOUND_BUILTIN(B_sound_effect_compressor) { PrepareOnly(args, "rrrrrr"); }
SOUND_BUILTIN(B_sound_effect_echo) { PrepareOnly(args, "rrrri"); }
SOUND_BUILTIN(B_sound_effect_flanger) { PrepareOnly(args, "rrrriri"); }
SOUND_BUILTIN(B_sound_effect_gargle) { PrepareOnly(args, "ii"); }
SOUND_BUILTIN(B_sound_effect_equalizer) { PrepareOnly(args, "rrr"); }
SOUND_BUILTIN(B_sound_effect_reverb) { PrepareOnly(args, "rrrr"); }
SOUND_BUILTIN(B_sound_3d_set_sound_position) { PrepareOnly(args, "rrr"); }
// The rows of velocity, distance and cone use the NoAudio gate, while position uses Legacy. With
// the new audio system in use, these three still look up the sound and prepare its slot, and
// position does nothing.
SOUND_BUILTIN(B_sound_3d_set_sound_velocity) { PrepareOnly(args, "rrr"); }
SOUND_BUILTIN(B_sound_3d_set_sound_distance) { PrepareOnly(args, "rr"); }
SOUND_BUILTIN(B_sound_3d_set_sound_cone) { PrepareOnly(args, "rrriir"); }

// ---- CD audio and MCI --------------------------------------------------------------------

SOUND_BUILTIN(B_cd_init) { CD_Reopen(); }
SOUND_BUILTIN(B_cd_present) { SetBool(result, CD_IsMediaPresent()); }
SOUND_BUILTIN(B_cd_number) { SetReal(result, CD_GetTrackCount()); }
SOUND_BUILTIN(B_cd_playing) { SetBool(result, CD_IsPlaying()); }
SOUND_BUILTIN(B_cd_paused) { SetBool(result, CD_IsPaused()); }
// Easy to mix up with cd_position below: cd_track reports CD_GetPosition, while the position in
// milliseconds comes from CD_GetPositionMs.
SOUND_BUILTIN(B_cd_track) { SetReal(result, CD_GetPosition()); }
SOUND_BUILTIN(B_cd_length) { SetReal(result, CD_GetLength()); }
SOUND_BUILTIN(B_cd_track_length) { SetReal(result, CD_GetTrackLength(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_cd_position) { SetReal(result, CD_GetPositionMs()); }
SOUND_BUILTIN(B_cd_track_position) { SetReal(result, CD_GetTrackPosition()); }
SOUND_BUILTIN(B_cd_play) {
    // The two reads are separate statements so that they happen in argument order: C++ leaves the
    // order of evaluation among the arguments of one call open, and the reads can report a wrong
    // kind. The bodies below with several arguments do the same.
    const int32_t first = ZQGI32(args, 0);
    const int32_t last = ZQGI32(args, 1);
    CD_Play(first, last);
}
SOUND_BUILTIN(B_cd_stop) { CD_Stop(); }
SOUND_BUILTIN(B_cd_pause) { CD_Pause(); }
SOUND_BUILTIN(B_cd_resume) { CD_Resume(); }
SOUND_BUILTIN(B_cd_set_position) { CD_SetPosition(ZQGI32(args, 0)); }
SOUND_BUILTIN(B_cd_set_track_position) { CD_SetTrackPosition(ZQGI32(args, 0)); }
SOUND_BUILTIN(B_cd_open_door) { CD_OpenDoor(); }
SOUND_BUILTIN(B_cd_close_door) { CD_CloseDoor(); }
// The script's text goes to no command interpreter: there is none here, and a
// command text from a script must not reach one.
SOUND_BUILTIN(B_MCI_command) {
    (void)ZQGS(args, 0);
    // The argument has been read by now, so its kind is still checked. This console line is the
    // one sign that nothing was carried out.
    LogConsole->Output("MCI_command: MCI is not supported\n");
    SetText(result, "");
}

// ---- Audio engine: listener, emitters and playback ------------------------------------------

// x, y and z of a builtin from argument `first` on, for a setter of (index, x, y, z).
struct Xyz {
    double x, y, z;
};
Xyz ReadXyz(const ScriptValue* args, int32_t first) {
    const double x = ZQGR(args, first);
    const double y = ZQGR(args, first + 1);
    const double z = ZQGR(args, first + 2);
    return {x, y, z};
}
void SetListenerPosition(int32_t listener, const ScriptValue* args, int32_t first) {
    const Xyz v = ReadXyz(args, first);
    Audio_SetListenerPosition(listener, v.x, v.y, v.z);
}
void SetListenerVelocity(int32_t listener, const ScriptValue* args, int32_t first) {
    const Xyz v = ReadXyz(args, first);
    Audio_SetListenerVelocity(listener, v.x, v.y, v.z);
}
void SetListenerOrientation(int32_t listener, const ScriptValue* args, int32_t first) {
    // Takes six arguments in two triples, the `at` vector and then the `up` vector. With `first`
    // 1, `at` comes from arguments 1 to 3 and `up` from 4 to 6, which with the listener index in
    // front makes the 7 of audio_listener_set_orientation's row.
    const Xyz at = ReadXyz(args, first);
    const Xyz up = ReadXyz(args, first + 3);
    Audio_SetListenerOrientation(listener, at.x, at.y, at.z, up.x, up.y, up.z);
}

// These three builtins carry no listener index and act on listener 0; the audio_listener_set_ ones
// further down take the index first and so start reading the vector at argument 1. Both go through
// the same helpers.
SOUND_BUILTIN(B_audio_listener_position) { SetListenerPosition(0, args, 0); }
SOUND_BUILTIN(B_audio_listener_velocity) { SetListenerVelocity(0, args, 0); }
SOUND_BUILTIN(B_audio_listener_orientation) { SetListenerOrientation(0, args, 0); }
SOUND_BUILTIN(B_audio_emitter_position) {
    const int32_t emitter = ZQGI32(args, 0);
    const Xyz v = ReadXyz(args, 1);
    Audio_SetEmitterPosition(emitter, v.x, v.y, v.z);
}
SOUND_BUILTIN(B_audio_emitter_velocity) {
    const int32_t emitter = ZQGI32(args, 0);
    const Xyz v = ReadXyz(args, 1);
    Audio_SetEmitterVelocity(emitter, v.x, v.y, v.z);
}
// The row has the NoAudio gate, so with audio off neither 1 nor 0 is written and the caller's
// initial `result` stands.
SOUND_BUILTIN(B_audio_system) { SetReal(result, Audio_IsNewSystem() ? 1.0 : 0.0); }
SOUND_BUILTIN(B_audio_emitter_create) { SetReal(result, Audio_CreateEmitter()); }
SOUND_BUILTIN(B_audio_emitter_free) { Audio_FreeEmitter(ZQGI32(args, 0)); }
SOUND_BUILTIN(B_audio_play_sound) {
    // Here the priority comes before the loop flag, while audio_play_sound_on and
    // audio_play_sound_at take the loop flag first and the priority last. The engine functions
    // follow the same differing orders, so the arguments cannot be copied from one body to
    // another.
    const int32_t sound = ZQGI32(args, 0);
    const double priority = ZQGR(args, 1);
    const int32_t loop = ZQGI32(args, 2);
    SetReal(result, Audio_PlaySimpleSound(sound, priority, loop));
}
SOUND_BUILTIN(B_audio_play_sound_on) {
    const int32_t emitter = ZQGI32(args, 0);
    const int32_t sound = ZQGI32(args, 1);
    const int32_t loop = ZQGI32(args, 2);
    const double priority = ZQGR(args, 3);
    SetReal(result, Audio_PlaySound(emitter, sound, loop, priority));
}
SOUND_BUILTIN(B_audio_play_sound_at) {
    const int32_t sound = ZQGI32(args, 0);
    const double x = ZQGR(args, 1);
    const double y = ZQGR(args, 2);
    const double z = ZQGR(args, 3);
    // Arguments 4 to 6 are the falloff of this one sound; with an emitter the same kind of values
    // is set through audio_emitter_falloff.
    const double reference = ZQGR(args, 4);
    const double maximum = ZQGR(args, 5);
    const double factor = ZQGR(args, 6);
    const int32_t loop = ZQGI32(args, 7);
    const double priority = ZQGR(args, 8);
    SetReal(result, Audio_PlaySoundAt(sound, x, y, z, reference, maximum, factor, loop, priority));
}
SOUND_BUILTIN(B_audio_falloff_set_model) { Audio_SetFalloffModel(ZQGI32(args, 0)); }
SOUND_BUILTIN(B_audio_stop_sound) { Audio_Stop(ZQGI32(args, 0)); }
SOUND_BUILTIN(B_audio_pause_sound) { Audio_Pause(ZQGI32(args, 0)); }
SOUND_BUILTIN(B_audio_resume_sound) { Audio_Resume(ZQGI32(args, 0)); }
SOUND_BUILTIN(B_audio_pause_all) { Audio_PauseAll(); }
SOUND_BUILTIN(B_audio_resume_all) { Audio_ResumeAll(); }
SOUND_BUILTIN(B_audio_is_playing) { SetBool(result, Audio_IsPlaying(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_is_paused) { SetBool(result, Audio_IsPaused(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_exists) { SetBool(result, Audio_Exists(ZQGI32(args, 0))); }
// The older form without a listener index sets the gain of listener 0, as audio_set_master_gain
// does when it is given 0.
SOUND_BUILTIN(B_audio_master_gain) { Audio_SetMasterGain(0, ZQGR(args, 0)); }
SOUND_BUILTIN(B_audio_emitter_exists) { SetBool(result, Audio_EmitterExists(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_get_type) { SetReal(result, Audio_GetType(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_emitter_gain) {
    const int32_t emitter = ZQGI32(args, 0);
    Audio_SetEmitterGain(emitter, ZQGR(args, 1));
}
SOUND_BUILTIN(B_audio_emitter_pitch) {
    const int32_t emitter = ZQGI32(args, 0);
    Audio_SetEmitterPitch(emitter, ZQGR(args, 1));
}
SOUND_BUILTIN(B_audio_emitter_falloff) {
    const int32_t emitter = ZQGI32(args, 0);
    // Xyz merely carries three numbers here: they are falloff values, not coordinates, and go on
    // in argument order.
    const Xyz v = ReadXyz(args, 1);
    Audio_SetEmitterFalloff(emitter, v.x, v.y, v.z);
}
SOUND_BUILTIN(B_audio_channel_num) { Audio_SetChannelCount(ZQGI32(args, 0)); }
// The deprecated music builtins print a line and read none of their arguments. They stay
// registered, so a script that still names them finds them.
SOUND_BUILTIN(B_audio_play_music) { LogConsole->Output("audio_play_music :: deprecated function\n"); }
SOUND_BUILTIN(B_audio_stop_music) { LogConsole->Output("audio_stop_music :: deprecated function\n"); }
SOUND_BUILTIN(B_audio_pause_music) { LogConsole->Output("audio_pause_music :: deprecated function\n"); }
SOUND_BUILTIN(B_audio_resume_music) { LogConsole->Output("audio_resume_music :: deprecated function\n"); }
SOUND_BUILTIN(B_audio_music_is_playing) {
    LogConsole->Output("audio_music_is_playing :: deprecated function\n");
    // This one is a question, so unlike its neighbours it also writes an answer: not playing.
    SetReal(result, 0.0);
}
SOUND_BUILTIN(B_audio_music_gain) { LogConsole->Output("audio_music_gain :: deprecated function\n"); }
SOUND_BUILTIN(B_audio_sound_gain) {
    const auto [id, gain, milliseconds] = Args_Read<int32_t, float, int32_t>(args);
    // The row's gate has been passed by the time this runs, so the engine entry called here is the
    // one for callers that have already tested it.
    Audio_SetGainPastGate(id, gain, milliseconds);
}
SOUND_BUILTIN(B_audio_sound_pitch) {
    const int32_t id = ZQGI32(args, 0);
    const float pitch = ZQGF(args, 1);
    Audio_SetPitch(id, pitch);
}
SOUND_BUILTIN(B_audio_stop_all) { Audio_StopAll(false); }
SOUND_BUILTIN(B_audio_sound_length) { SetReal(result, Audio_GetLength(ZQGI32(args, 0))); }

// ---- Audio engine: queries, listeners, groups, buffer sounds, queues, recording -----------

SOUND_BUILTIN(B_audio_emitter_get_gain) { SetReal(result, Audio_GetEmitterGain(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_emitter_get_pitch) { SetReal(result, Audio_GetEmitterPitch(ZQGI32(args, 0))); }
// Each component has its own builtin, so a script that wants all three coordinates causes three
// separate position lookups. The velocity getters below work the same way.
SOUND_BUILTIN(B_audio_emitter_get_x) { SetReal(result, Audio_GetEmitterPosition(ZQGI32(args, 0)).x); }
SOUND_BUILTIN(B_audio_emitter_get_y) { SetReal(result, Audio_GetEmitterPosition(ZQGI32(args, 0)).y); }
SOUND_BUILTIN(B_audio_emitter_get_z) { SetReal(result, Audio_GetEmitterPosition(ZQGI32(args, 0)).z); }
SOUND_BUILTIN(B_audio_emitter_get_vx) { SetReal(result, Audio_GetEmitterVelocity(ZQGI32(args, 0)).x); }
SOUND_BUILTIN(B_audio_emitter_get_vy) { SetReal(result, Audio_GetEmitterVelocity(ZQGI32(args, 0)).y); }
SOUND_BUILTIN(B_audio_emitter_get_vz) { SetReal(result, Audio_GetEmitterVelocity(ZQGI32(args, 0)).z); }
// The listener index is evaluated before the helper is entered, so it is read ahead of the vector
// and the order of reads matches the argument order.
SOUND_BUILTIN(B_audio_listener_set_position) { SetListenerPosition(ZQGI32(args, 0), args, 1); }
SOUND_BUILTIN(B_audio_listener_set_velocity) { SetListenerVelocity(ZQGI32(args, 0), args, 1); }
SOUND_BUILTIN(B_audio_listener_set_orientation) { SetListenerOrientation(ZQGI32(args, 0), args, 1); }
SOUND_BUILTIN(B_audio_listener_get_data) { SetReal(result, Audio_GetListenerData(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_set_master_gain) {
    const int32_t listener = ZQGI32(args, 0);
    Audio_SetMasterGain(listener, ZQGR(args, 1));
}
SOUND_BUILTIN(B_audio_get_master_gain) { SetReal(result, Audio_GetMasterGain(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_sound_get_gain) { SetReal(result, Audio_GetGain(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_sound_get_pitch) { SetReal(result, Audio_GetPitch(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_get_name) { SetText(result, Audio_GetName(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_sound_set_track_position) {
    const int32_t id = ZQGI32(args, 0);
    const float seconds = ZQGF(args, 1);
    Audio_SetTrackPosition(id, seconds);
}
SOUND_BUILTIN(B_audio_sound_get_track_position) { SetReal(result, Audio_GetTrackPos(ZQGI32(args, 0))); }

// Audio groups under "-noaudio": nothing is read, but a game waiting for its group's
// load event must still get it. A group with a record is marked loaded by its load,
// which posts the event as a real load would; its queries then answer loaded.
std::vector<bool> g_noAudioLoaded;

// The event number under which audio_group_load posts its map when audio is off.
constexpr int32_t kAudioGroupLoadedEvent = 72;

bool GroupHasRecord(int32_t group) { return Audio.Groups.Get(group) != nullptr; }
bool NoAudioGroupLoaded(int32_t group) {
    // Group 0 counts as loaded without an entry. The cast also covers negative numbers: -1 becomes
    // the largest size_t, fails the bound test and is never used as an index.
    return group == 0 || (static_cast<size_t>(group) < g_noAudioLoaded.size() && g_noAudioLoaded[group]);
}

// These three run under "-noaudio" for groups with a record; their row's gate
// holds for everything else (and wholly when the game has no group records).
SOUND_BUILTIN(B_audio_group_load) {
    if (Audio_NoAudio()) {
        // Without any group records this leaves before reading the argument, just as the NoAudio
        // gate would.
        if (!Audio.Groups.HasGroups()) return;
        const int32_t group = ZQGI32(args, 0);
        // Group 0 and groups without a record get no event and no answer; `result` stays as the
        // caller set it. Passing this test also keeps an arbitrary number from growing the list
        // below.
        if (group == 0 || !GroupHasRecord(group)) return;
        // A second load of the same group answers false and posts nothing, so the event comes once
        // per group until the marks are forgotten.
        if (NoAudioGroupLoaded(group)) return SetBool(result, false);
        // Loading group 3 first makes the list 4 long, with entries 0 to 2 false. A later load of
        // group 1 finds room and does not resize.
        if (g_noAudioLoaded.size() <= static_cast<size_t>(group)) g_noAudioLoaded.resize(group + 1, false);
        // Marked before the event is posted, so a script that handles the event and asks
        // audio_group_is_loaded is told true.
        g_noAudioLoaded[group] = true;
        // An entry is a key, a number and a text. "type" uses the text and leaves the number at
        // 0.0; "group_id" uses the number and leaves the text null. For group 3 the map holds
        // "audiogroup_load" and 3.0.
        const int32_t map = CreateDsMap({{"type", 0.0, "audiogroup_load"}, {"group_id", double(group), nullptr}});
        Async_PostMapEvent(map, kAudioGroupLoadedEvent);
        return SetBool(result, true);
    }
    // With audio on the real loader decides, and the marks above play no part.
    SetBool(result, Audio.Groups.Load(ZQGI32(args, 0)));
}
// Goes through the wrapper, so with audio off it does nothing: a group marked loaded by
// audio_group_load stays marked after an unload.
SOUND_BUILTIN(B_audio_group_unload) { SetBool(result, Audio.Groups.Unload(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_group_is_loaded) {
    // Both queries start with this test so that a game without group records sees the plain
    // NoAudio gate: nothing read, nothing written.
    if (Audio_NoAudio() && !Audio.Groups.HasGroups()) return;
    const int32_t group = ZQGI32(args, 0);
    if (Audio_NoAudio()) {
        // A group without a record gets no answer here, which matches audio_group_load refusing to
        // mark it.
        if (GroupHasRecord(group)) SetBool(result, NoAudioGroupLoaded(group));
        return;
    }
    SetBool(result, Audio.Groups.IsLoaded(group));
}
SOUND_BUILTIN(B_audio_group_load_progress) {
    if (Audio_NoAudio() && !Audio.Groups.HasGroups()) return;
    const int32_t group = ZQGI32(args, 0);
    if (Audio_NoAudio()) {
        // There is no step in between, because a load with audio off is complete as soon as it is
        // asked for.
        if (GroupHasRecord(group)) SetReal(result, NoAudioGroupLoaded(group) ? 100.0 : 0.0);
        return;
    }
    SetReal(result, Audio.Groups.GetProgress(group));
}
SOUND_BUILTIN(B_audio_group_name) { SetText(result, Audio.Groups.GetName(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_group_stop_all) { Audio_StopGroup(ZQGI32(args, 0)); }
SOUND_BUILTIN(B_audio_group_set_gain) {
    const int32_t group = ZQGI32(args, 0);
    const float gain = ZQGF(args, 1);
    const int32_t milliseconds = ZQGI32(args, 2);
    Audio_SetGroupGain(group, gain, milliseconds);
}
SOUND_BUILTIN(B_audio_create_buffer_sound) {
    const int32_t buffer = ZQGI32(args, 0);
    const int32_t format = ZQGI32(args, 1);
    const int32_t rate = ZQGI32(args, 2);
    const int32_t offset = ZQGI32(args, 3);
    const int32_t length = ZQGI32(args, 4);
    const int32_t channels = ZQGI32(args, 5);
    SetReal(result, Audio_CreateBufferSound(buffer, format, rate, offset, length, channels));
}
SOUND_BUILTIN(B_audio_free_buffer_sound) { SetReal(result, Audio_FreeBufferSound(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_create_play_queue) {
    const int32_t format = ZQGI32(args, 0);
    const int32_t rate = ZQGI32(args, 1);
    const int32_t channels = ZQGI32(args, 2);
    SetReal(result, Audio_CreatePlayQueue(format, rate, channels));
}
SOUND_BUILTIN(B_audio_free_play_queue) { SetReal(result, Audio_FreePlayQueue(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_queue_sound) {
    const int32_t queue = ZQGI32(args, 0);
    const int32_t buffer = ZQGI32(args, 1);
    const int32_t offset = ZQGI32(args, 2);
    const int32_t length = ZQGI32(args, 3);
    SetReal(result, Audio_QueueBufferSound(queue, buffer, offset, length));
}
SOUND_BUILTIN(B_audio_start_recording) { SetReal(result, Audio_StartRecording(ZQGI32(args, 0))); }
// The row has no gate, unlike the other recording builtins, so this call reaches the recorder code
// even when audio is off.
SOUND_BUILTIN(B_audio_stop_recording) { SetReal(result, Audio_StopRecording(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_get_recorder_count) { SetReal(result, Audio_GetRecorderCount()); }
SOUND_BUILTIN(B_audio_get_recorder_info) { SetReal(result, Audio_GetRecorderInfo(ZQGI32(args, 0))); }

// ---- Audio engine: listener masks, sync groups, streams, debugging -------------------------

// Masks are read as their 32 bits: a mask above 2147483647 (bit 31 set) keeps its
// other bits, which a read as a signed integer would lose.
SOUND_BUILTIN(B_audio_sound_get_listener_mask) { SetMask(result, Audio_GetVoiceListenerMask(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_sound_set_listener_mask) {
    const int32_t voice = ZQGI32(args, 0);
    // Read through ZQGU32 and not ZQGI32: 4294967295 arrives as all 32 bits set. The getters pair
    // it with SetMask, so a mask read by a script can be handed back unchanged.
    Audio_SetVoiceListenerMask(voice, ZQGU32(args, 1));
}
SOUND_BUILTIN(B_audio_emitter_get_listener_mask) { SetMask(result, Audio_GetEmitterListenerMask(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_emitter_set_listener_mask) {
    const int32_t emitter = ZQGI32(args, 0);
    Audio_SetEmitterListenerMask(emitter, ZQGU32(args, 1));
}
SOUND_BUILTIN(B_audio_get_listener_mask) { SetMask(result, Audio_GetListenerMask()); }
SOUND_BUILTIN(B_audio_set_listener_mask) { Audio_SetListenerMask(ZQGU32(args, 0)); }
SOUND_BUILTIN(B_audio_get_listener_info) { SetReal(result, Audio_GetListenerInfo(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_get_listener_count) { SetReal(result, Audio_GetListenerCount()); }
// The flag is on for values above 0; 0 and negative numbers both mean off. audio_debug below
// treats its argument the same way.
SOUND_BUILTIN(B_audio_create_sync_group) { SetReal(result, Audio_CreateSyncGroup(ZQGI32(args, 0) > 0)); }
SOUND_BUILTIN(B_audio_destroy_sync_group) {
    Audio_DestroySyncGroup(ZQGI32(args, 0));
    // The engine call gives no answer to pass on, so the script gets a definite 0. The start,
    // pause, resume, stop and debug builtins of the sync groups do likewise.
    SetReal(result, 0.0);
}
SOUND_BUILTIN(B_audio_play_in_sync_group) {
    const int32_t group = ZQGI32(args, 0);
    const int32_t sound = ZQGI32(args, 1);
    SetReal(result, Audio_PlayInSyncGroup(group, sound));
}
SOUND_BUILTIN(B_audio_start_sync_group) {
    Audio_PlaySyncGroup(ZQGI32(args, 0));
    SetReal(result, 0.0);
}
SOUND_BUILTIN(B_audio_pause_sync_group) {
    Audio_PauseSyncGroup(ZQGI32(args, 0));
    SetReal(result, 0.0);
}
SOUND_BUILTIN(B_audio_resume_sync_group) {
    Audio_ResumeSyncGroup(ZQGI32(args, 0));
    SetReal(result, 0.0);
}
SOUND_BUILTIN(B_audio_stop_sync_group) {
    Audio_StopSyncGroup(ZQGI32(args, 0));
    SetReal(result, 0.0);
}
SOUND_BUILTIN(B_audio_sync_group_get_track_pos) { SetReal(result, Audio_GetSyncGroupTrackPos(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_sync_group_debug) {
    Audio_SetSyncGroupDebug(ZQGI32(args, 0));
    SetReal(result, 0.0);
}
SOUND_BUILTIN(B_audio_sync_group_is_playing) { SetBool(result, Audio_IsSyncGroupPlaying(ZQGI32(args, 0))); }
// Answers with the new stream's asset id, or -1 when the file is not found; that id is what
// audio_destroy_stream expects.
SOUND_BUILTIN(B_audio_create_stream) { SetReal(result, Audio_CreateStream(ZQGS(args, 0))); }
SOUND_BUILTIN(B_audio_destroy_stream) { SetReal(result, Audio_DestroyStream(ZQGI32(args, 0))); }
SOUND_BUILTIN(B_audio_debug) {
    Audio_SetDebug(ZQGI32(args, 0) > 0);
    SetReal(result, 0.0);
}

#undef SOUND_BUILTIN

}  // namespace

// A row whose routine is its gate and its body; ROW_OWN_GATE for the bodies that
// test the switches themselves.
#define ROW(name, count, flag, gate) \
    { #name, Gated < SoundGate::gate, B_##name>, count, flag, SoundGate::gate }
// The routine is the bare body, so the gate named in the row is information for readers of the
// table and tests nothing. Changing it does not change the behaviour: the test inside the body has
// to be changed with it.
#define ROW_OWN_GATE(name, count, flag, gate) \
    { #name, B_##name, count, flag, SoundGate::gate }

// A new builtin needs a body B_name and a row here: the macros make the script name and the
// routine from the same word, so the two cannot drift apart. The bodies do not receive a named
// argument count and cannot check it, so the count in the row has to cover the highest index the
// body reads; audio_play_sound_at reads 0 to 8 and declares 9.
const SoundBuiltinRow kSoundBuiltins[] = {
    // Legacy sound.
    ROW_OWN_GATE(sound_play, 1, 0, Legacy),
    ROW(sound_loop, 1, 0, Legacy),
    ROW_OWN_GATE(sound_stop, 1, 0, Legacy),
    ROW(sound_stop_all, 0, 0, Legacy),
    ROW(sound_isplaying, 1, 0, Legacy),
    ROW(sound_volume, 2, 0, Legacy),
    ROW(sound_fade, 3, 0, Legacy),
    ROW(sound_pan, 2, 0, Legacy),
    ROW(sound_background_tempo, 1, 0, Legacy),
    ROW(sound_global_volume, 1, 0, Legacy),
    ROW(sound_set_search_directory, 1, 0, Legacy),
    ROW(sound_effect_set, 2, 1, Legacy),
    ROW(sound_effect_chorus, 8, 1, Legacy),
    ROW(sound_effect_compressor, 7, 1, Legacy),
    ROW(sound_effect_echo, 6, 1, Legacy),
    ROW(sound_effect_flanger, 8, 1, Legacy),
    ROW(sound_effect_gargle, 3, 1, Legacy),
    ROW(sound_effect_equalizer, 4, 1, Legacy),
    ROW(sound_effect_reverb, 5, 1, Legacy),
    ROW(sound_3d_set_sound_position, 4, 1, Legacy),
    ROW(sound_3d_set_sound_velocity, 4, 1, NoAudio),
    ROW(sound_3d_set_sound_distance, 3, 1, NoAudio),
    ROW(sound_3d_set_sound_cone, 7, 1, NoAudio),
    // CD audio and MCI.
    ROW(cd_init, 0, 1, None),
    ROW(cd_present, 0, 1, None),
    ROW(cd_number, 0, 1, None),
    ROW(cd_playing, 0, 1, None),
    ROW(cd_paused, 0, 1, None),
    ROW(cd_track, 0, 1, None),
    ROW(cd_length, 0, 1, None),
    ROW(cd_track_length, 1, 1, None),
    ROW(cd_position, 0, 1, None),
    ROW(cd_track_position, 0, 1, None),
    ROW(cd_play, 2, 1, None),
    ROW(cd_stop, 0, 1, None),
    ROW(cd_pause, 0, 1, None),
    ROW(cd_resume, 0, 1, None),
    ROW(cd_set_position, 1, 1, None),
    ROW(cd_set_track_position, 1, 1, None),
    ROW(cd_open_door, 0, 1, None),
    ROW(cd_close_door, 0, 1, None),
    ROW(MCI_command, 1, 1, None),
    // Audio engine: listener, emitters and playback.
    ROW(audio_listener_position, 3, 1, NoAudio),
    ROW(audio_listener_velocity, 3, 1, NoAudio),
    ROW(audio_listener_orientation, 6, 1, NoAudio),
    ROW(audio_emitter_position, 4, 1, NoAudio),
    ROW(audio_emitter_velocity, 4, 1, NoAudio),
    ROW(audio_system, 0, 1, NoAudio),
    ROW(audio_emitter_create, 0, 1, NoAudio),
    ROW(audio_emitter_free, 1, 1, NoAudio),
    ROW(audio_play_sound, 3, 1, NoAudio),
    ROW(audio_play_sound_on, 4, 1, NoAudio),
    ROW(audio_play_sound_at, 9, 1, NoAudio),
    ROW(audio_falloff_set_model, 1, 1, NoAudio),
    ROW(audio_stop_sound, 1, 1, NoAudio),
    ROW(audio_pause_sound, 1, 1, NoAudio),
    ROW(audio_resume_sound, 1, 1, NoAudio),
    ROW(audio_pause_all, 0, 1, NoAudio),
    ROW(audio_resume_all, 0, 1, NoAudio),
    ROW(audio_is_playing, 1, 1, NoAudio),
    ROW(audio_is_paused, 1, 1, NoAudio),
    ROW(audio_exists, 1, 1, NoAudio),
    ROW(audio_master_gain, 1, 1, NoAudio),
    ROW(audio_emitter_exists, 1, 1, NoAudio),
    ROW(audio_get_type, 1, 1, NoAudio),
    ROW(audio_emitter_gain, 2, 1, NoAudio),
    ROW(audio_emitter_pitch, 2, 1, NoAudio),
    ROW(audio_emitter_falloff, 4, 1, NoAudio),
    ROW(audio_channel_num, 1, 1, NoAudio),
    ROW(audio_play_music, 2, 0, NoAudio),
    ROW(audio_stop_music, 0, 1, NoAudio),
    ROW(audio_pause_music, 0, 1, NoAudio),
    ROW(audio_resume_music, 0, 1, NoAudio),
    ROW(audio_music_is_playing, 0, 1, NoAudio),
    ROW(audio_music_gain, 2, 1, NoAudio),
    ROW(audio_sound_gain, 3, 1, NoAudio),
    ROW(audio_sound_pitch, 2, 1, NoAudio),
    ROW(audio_stop_all, 0, 1, NoAudio),
    ROW(audio_sound_length, 1, 1, NoAudio),
    // Audio engine: queries, listeners, groups, buffer sounds, queues and recording.
    ROW(audio_emitter_get_gain, 1, 1, NoAudio),
    ROW(audio_emitter_get_pitch, 1, 1, NoAudio),
    ROW(audio_emitter_get_x, 1, 1, NoAudio),
    ROW(audio_emitter_get_y, 1, 1, NoAudio),
    ROW(audio_emitter_get_z, 1, 1, NoAudio),
    ROW(audio_emitter_get_vx, 1, 1, NoAudio),
    ROW(audio_emitter_get_vy, 1, 1, NoAudio),
    ROW(audio_emitter_get_vz, 1, 1, NoAudio),
    ROW(audio_listener_set_position, 4, 1, NoAudio),
    ROW(audio_listener_set_velocity, 4, 1, NoAudio),
    ROW(audio_listener_set_orientation, 7, 1, NoAudio),
    ROW(audio_listener_get_data, 1, 1, NoAudio),
    ROW(audio_set_master_gain, 2, 1, NoAudio),
    ROW(audio_get_master_gain, 1, 1, NoAudio),
    ROW(audio_sound_get_gain, 1, 1, NoAudio),
    ROW(audio_sound_get_pitch, 1, 1, NoAudio),
    ROW(audio_get_name, 1, 1, NoAudio),
    ROW(audio_sound_set_track_position, 2, 1, NoAudio),
    ROW(audio_sound_get_track_position, 1, 1, NoAudio),
    ROW_OWN_GATE(audio_group_load, 1, 0, NoAudio),
    ROW(audio_group_unload, 1, 0, NoAudio),
    ROW_OWN_GATE(audio_group_is_loaded, 1, 0, NoAudio),
    ROW_OWN_GATE(audio_group_load_progress, 1, 0, NoAudio),
    ROW(audio_group_name, 1, 0, NoAudio),
    ROW(audio_group_stop_all, 1, 0, NoAudio),
    ROW(audio_group_set_gain, 3, 0, NoAudio),
    ROW(audio_create_buffer_sound, 6, 0, NoAudio),
    ROW(audio_free_buffer_sound, 1, 0, NoAudio),
    ROW(audio_create_play_queue, 3, 0, NoAudio),
    ROW(audio_free_play_queue, 1, 0, NoAudio),
    ROW(audio_queue_sound, 4, 0, NoAudio),
    ROW(audio_start_recording, 1, 0, NoAudio),
    ROW(audio_stop_recording, 1, 0, None),
    ROW(audio_get_recorder_count, 0, 0, NoAudio),
    ROW(audio_get_recorder_info, 1, 0, NoAudio),
    // Audio engine: listener masks, sync groups, streams and debugging.
    ROW(audio_sound_get_listener_mask, 1, 1, NoAudio),
    ROW(audio_sound_set_listener_mask, 2, 1, NoAudio),
    ROW(audio_emitter_get_listener_mask, 1, 1, NoAudio),
    ROW(audio_emitter_set_listener_mask, 2, 1, NoAudio),
    ROW(audio_get_listener_mask, 0, 1, NoAudio),
    ROW(audio_set_listener_mask, 1, 1, NoAudio),
    ROW(audio_get_listener_info, 1, 1, NoAudio),
    ROW(audio_get_listener_count, 0, 1, NoAudio),
    ROW(audio_create_sync_group, 1, 0, NoAudio),
    ROW(audio_destroy_sync_group, 1, 0, NoAudio),
    ROW(audio_play_in_sync_group, 4, 0, NoAudio),
    ROW(audio_start_sync_group, 1, 0, NoAudio),
    ROW(audio_pause_sync_group, 1, 0, NoAudio),
    ROW(audio_resume_sync_group, 1, 0, NoAudio),
    ROW(audio_stop_sync_group, 1, 0, NoAudio),
    ROW(audio_sync_group_get_track_pos, 1, 0, NoAudio),
    ROW(audio_sync_group_debug, 1, 0, NoAudio),
    ROW(audio_sync_group_is_playing, 1, 0, NoAudio),
    ROW(audio_create_stream, 1, 0, NoAudio),
    ROW(audio_destroy_stream, 1, 0, NoAudio),
    ROW(audio_debug, 1, 0, NoAudio),
};
// Worked out from the table at compile time, so adding or removing a row needs no second edit.
const int32_t kSoundBuiltinCount = static_cast<int32_t>(sizeof kSoundBuiltins / sizeof kSoundBuiltins[0]);

#undef ROW
#undef ROW_OWN_GATE

void InitSoundFunctions() {
    // Hands over the name, the routine and the argument count; the flag and the gate column stay
    // behind in the table. A gated row still keeps its gate, because its routine is the wrapper
    // built for it.
    for (const SoundBuiltinRow& row : kSoundBuiltins) Function_Add(row.name, row.function, row.argumentCount);
}

// Replaces the list with an empty one, so its memory goes too. Afterwards every group but 0 counts
// as not loaded again, and the next audio_group_load of a group with a record posts its event
// anew.
void AudioBuiltins_ForgetNoAudioGroups() { g_noAudioLoaded = std::vector<bool>{}; }
