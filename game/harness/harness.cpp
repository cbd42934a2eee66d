/*
 * Plays a scripted scenario inside the game's own frame loop and decides whether it passed.
 * Harness_Install stores the scenario and hands hooks to the loop: StartRoom checks names, writes
 * save files and picks the room, RoomChange diverts the first change of room, BeforeStep feeds
 * inputs, creations, sets and script calls, BeforePresent saves frames, and AfterFrame logs probes
 * and tests the end condition. The hooks share the file-level state below, which ties frames to
 * scenario steps through g_stepBase. g_ended and g_failed carry the outcome, and Harness_Succeeded
 * reads it once the run is over.
 */
#include "harness.h"
#include "audio/engine/audio_engine.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/assets/audio_asset.h"
#include "audio/engine/audio_gain.h"
#include "audio/engine/audio_voice.h"
#include "core/common.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/registry/variable_access.h"
#include "core/run_flags.h"
#include "core/save_area.h"
#include "core/save_area_upkeep.h"
#include "core/save_writer.h"
#include "data/ds/ds_map.h"
#include "draw/sprite/sprite.h"
#include "game_tables.h"
#include "harness_setup.h"
#include "input/gamepad.h"
#include "input/io.h"
#include "platform/gpu/gpu_displays.h"
#include "render/device/display_modes.h"
#include "render/device/graphics_device.h"
#include "render/image/pixel_helpers.h"
#include "render/image/png_write.h"
#include "render/pipeline/vertex_batch.h"
#include "render/texture/pixel_transfers.h"
#include "render/window/graphics_window.h"
#include "runner/events/event.h"
#include "runner/events/event_dispatch.h"
#include "runner/run_state.h"
#include "runner/session/frame_loop.h"
#include "runner/session/run_harness.h"
#include "runner/world/instance/instance.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"

namespace harness {
namespace {

// Borrowed, not copied: the hooks read through this pointer on each frame, so the scenario given
// to Harness_Install has to outlive the run.
const Scenario* g_scenario = nullptr;
// Set together with g_ended wherever a run goes wrong, so a failed run also stops; g_ended alone
// means the end condition was met.
bool g_failed = false;
bool g_ended = false;
// CheckNames fills the one of these three that matches the end condition's kind, and EndReached
// reads just that one, so the others can hold stale values without harm.
int32_t g_endRoom = -1;
int32_t g_endObject = -1;
int32_t g_endGlobal = -1;
// Names paired with references that CheckNames has already resolved, so a probe need not look
// names up again. The scenario's order is kept and shows in the probe text, so reordering the
// names changes the hash.
std::vector<std::pair<std::string, VariableRef>> g_probeVariables;
std::vector<std::pair<std::string, VariableRef>> g_probeGlobals;
std::vector<int32_t> g_probeObjects;  // empty: every live instance
std::string g_lastProbe;
bool g_reportSize = false;  // the display size was given: log what the game sees of it
// The window size last logged by AfterFrame, kept so that an unchanged window is not logged again
// each frame.
int32_t g_reportedWidth = 0, g_reportedHeight = 0;
bool g_waiting = false;  // in the first room, the start room still to come
bool g_based = false;    // the start room's steps are counted
int64_t g_stepBase = 0;  // the frame before the start room's first step
// Meaningful only while g_waiting is set: RoomChange hands it out once, in place of the room the
// game asked for.
int32_t g_startRoom = -1;
std::string g_runFolder = ".";

// A line of any length: a probe of a full play field runs to tens of kilobytes, past
// the console's formatted line size, so the line is formatted here and handed over
// as text.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats in two passes: the first measures the text, the second writes it. The first pass uses up
// its argument list, which is why a copy is taken before it. The ending newline is added here, so
// formats passed in carry none.
void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string line = "[ harness ] ";
    const size_t head = line.size();
    // The extra byte takes vsnprintf's terminating zero, which is then overwritten by the newline.
    // With the 12-character prefix and a 5-character message the line is 18 long: the second pass
    // may write 6 bytes, and the zero at index 17 becomes the newline. A negative length from a
    // formatting error counts as 0.
    line.resize(head + static_cast<size_t>(length > 0 ? length : 0) + 1);
    std::vsnprintf(line.data() + head, line.size() - head, format, again);
    va_end(again);
    line.back() = '\n';
    if (auto* console = dynamic_cast<TConsole*>(MessageConsole)) {
        console->OutputText(line.c_str());
    } else {
        // Passed as an argument and not as the format, so a percent sign inside a probe or a name
        // is printed as it stands.
        MessageConsole->Output("%s", line.c_str());
    }
}

// ---- Names ----------------------------------------------------------------------------

template <size_t N>
int32_t SlotOf(const char* const (&names)[N], const std::string& name) {
    // An exact, case-sensitive match; if a name stood twice in the table, the first slot would
    // win.
    for (size_t i = 0; i < N; ++i) {
        if (name == names[i]) return static_cast<int32_t>(i);
    }
    return -1;
}

// Turns a global's name into the id the variable functions take: slot 3 in GLOBAL_NAMES becomes
// VARIABLE_ID_SLOT_BASE + 3. Callers test for a negative result to detect an unknown name.
int32_t GlobalId(const std::string& name) {
    const int32_t slot = SlotOf(game::GLOBAL_NAMES, name);
    return slot < 0 ? -1 : VARIABLE_ID_SLOT_BASE + slot;
}

CInstance* GlobalHolder() { return Variable_InstanceOf(Variable.GlobalObject); }

// ---- The probe's canonical text -----------------------------------------------------

void AppendNumber(std::string& out, double d) { Setup_AppendNumber(out, d); }
void AppendText(std::string& out, const char* text) { Setup_AppendText(out, text); }
void AppendValue(std::string& out, const ScriptValue& value) { Setup_AppendValue(out, value); }

// Writes the state as one line of JSON in a fixed field order. Runs are compared by this text and
// its hash, so an added, renamed or reordered field changes the hash of each probe. The step
// number is part of the text, so equal states at different steps still give different texts.
std::string ProbeText(int64_t step) {
    std::string out = "{\"step\":" + std::to_string(step) + ",\"room\":";
    AppendText(out, RunVars.Room != nullptr ? Room_GetName(RunVars.RoomIndex) : nullptr);
    out += ",\"instances\":[";
    std::vector<CInstance*> instances;
    if (RunVars.Room != nullptr) {
        const InstanceCollection& live = CollectLiveInstances(nullptr);
        for (int32_t i = 0; i < live.Count(); ++i) instances.push_back(live[i]);
    }
    // Sorted by id so that the text does not depend on the order in which the live instances were
    // collected.
    std::sort(instances.begin(), instances.end(), [](CInstance* a, CInstance* b) { return a->id < b->id; });
    bool first = true;
    for (CInstance* instance : instances) {
        // An empty list means no filter; otherwise only instances whose own object index is listed
        // are written.
        if (!g_probeObjects.empty() &&
            std::find(g_probeObjects.begin(), g_probeObjects.end(), instance->objectIndex) == g_probeObjects.end()) {
            continue;
        }
        if (!first) out.push_back(',');
        first = false;
        out += "{\"object\":";
        AppendText(out, Object_NameOrNull(instance->objectIndex));
        out += ",\"x\":";
        AppendNumber(out, instance->x);
        out += ",\"y\":";
        AppendNumber(out, instance->y);
        out += ",\"depth\":";
        AppendNumber(out, instance->depth);
        out += ",\"visible\":";
        out += instance->visible ? "1" : "0";
        out += ",\"sprite\":";
        AppendText(out, instance->spriteIndex >= 0 ? Sprite_GetName(instance->spriteIndex) : nullptr);
        out += ",\"image_index\":";
        AppendNumber(out, instance->imageIndex);
        out += ",\"alarms\":[";
        for (int32_t a = 0; a < INSTANCE_ALARM_COUNT; ++a) {
            if (a > 0) out.push_back(',');
            out += std::to_string(instance->alarm[a]);
        }
        out.push_back(']');
        for (const auto& [name, ref] : g_probeVariables) {
            // Starting from undefined leaves a valid value to print and to free even if the read
            // stores nothing. The value is freed on each pass because a read may hand over a
            // string or another held value.
            ScriptValue value = ScriptValue::Undefined();
            Setup_Read(instance, ref, &value);
            out += ",";
            AppendText(out, name.c_str());
            out += ":";
            AppendValue(out, value);
            ScriptValue_Free(&value);
        }
        out.push_back('}');
    }
    out += "],\"globals\":{";
    first = true;
    for (const auto& [name, ref] : g_probeGlobals) {
        if (!first) out.push_back(',');
        first = false;
        ScriptValue value = ScriptValue::Undefined();
        // With no global object the read is skipped, but the name is still written with an
        // undefined value, so the set of keys stays the same from probe to probe.
        if (Variable.GlobalObject != nullptr) Setup_Read(GlobalHolder(), ref, &value);
        AppendText(out, name.c_str());
        out += ":";
        AppendValue(out, value);
        ScriptValue_Free(&value);
    }
    out += "},\"voices\":[";
    std::vector<const CAudioVoice*> voices;
    for (CAudioVoice* voice : Audio.Voices) {
        // A voice whose soft-stop countdown has begun is left out, as if it had already ended.
        if (voice != nullptr && voice->active && voice->softStopCountdown == 0) voices.push_back(voice);
    }
    std::sort(voices.begin(), voices.end(), [](auto* a, auto* b) { return a->voiceId < b->voiceId; });
    first = true;
    for (const CAudioVoice* voice : voices) {
        if (!first) out.push_back(',');
        first = false;
        out += "{\"sound\":";
        AppendText(out, Audio_GetName(voice->assetId));
        out += ",\"gain\":";
        // Rounded to thousandths, so 0.70711 is written as 0.707 and tiny differences in the mix
        // rarely reach the hash.
        AppendNumber(out, std::round(voice->gain * 1000.0) / 1000.0);
        out += ",\"loop\":";
        out += voice->loop ? "1" : "0";
        out += ",\"position\":";
        // Rounded to the nearest sixtieth: a position of 1.01 gives 60.6, rounds to 61 and is
        // written as 61/60, about 1.0167.
        AppendNumber(out, std::round(Audio_GetTrackPos(voice->voiceId) * 60.0) / 60.0);
        out.push_back('}');
    }
    out += "],\"pads\":[";
    // Each connected pad of the runner's slots, with its axis dead zone.
    first = true;
    for (int32_t slot = 0; slot < Gamepad_SlotCount(); ++slot) {
        const CGamepad* pad = Gamepad_Get(slot);
        // Empty or disconnected slots are skipped, but the slot number is written, so a pad in
        // slot 2 is still told apart from one in slot 0.
        if (pad == nullptr || !pad->Connected()) continue;
        if (!first) out.push_back(',');
        first = false;
        out += "{\"pad\":" + std::to_string(slot) + ",\"deadzone\":";
        AppendNumber(out, pad->deadZone);
        out.push_back('}');
    }
    out += "]}";
    return out;
}

// Logs the full text and then its hash on a short line of its own, so two runs can be compared by
// the hash lines and the full text read only where they part. The text is kept for the failure
// message in AfterFrame.
void Probe(int64_t step) {
    g_lastProbe = ProbeText(step);
    Say("probe %s", g_lastProbe.c_str());
    Say("step %" PRId64 " room %s hash %016" PRIx64, step,
        RunVars.Room != nullptr && Room_GetName(RunVars.RoomIndex) != nullptr ? Room_GetName(RunVars.RoomIndex)
                                                                              : "<none>",
        Harness_Hash(g_lastProbe));
}

// ---- Watched events ---------------------------------------------------------------------

constexpr int kWatchSlots = 8;
// One redirected event: the entry it had before, and the replacement that now stands in its place.
// The event's code points straight at the entry member, so a Watch must not move or be destroyed
// while the game runs; that is why they sit in a fixed array and not in a growing vector.
struct Watch {
    std::string label;
    const CompiledRoutineEntry* original = nullptr;
    CompiledRoutineEntry entry{};
};
Watch g_watches[kWatchSlots];

// The async_load map's entries as "key=value" pairs, when an event runs with one.
std::string AsyncText() {
    const int32_t asyncLoad = Dispatch_AsyncLoad();
    CDS_Map* map = asyncLoad >= 0 ? DS_GetMap(asyncLoad) : nullptr;
    if (map == nullptr) return "";
    std::vector<std::string> pairs;
    for (MapPair* pair = map->FindFirst(); pair != nullptr; pair = map->FindNext(&pair->key)) {
        std::string entry;
        AppendValue(entry, pair->key);
        entry += "=";
        AppendValue(entry, pair->value);
        pairs.push_back(entry);
    }
    // Sorted as text so that the logged line does not depend on the order in which the map yields
    // its keys.
    std::sort(pairs.begin(), pairs.end());
    std::string out = " async_load";
    for (const std::string& p : pairs) out += " " + p;
    return out;
}

// A compiled routine receives only self and other, with no room for a context pointer, so the slot
// is baked in as a template argument and each watch gets a function of its own. The line is logged
// before the original runs, so whatever the original logs or triggers comes after it. An event
// without an original routine is still logged.
template <int K>
void WatchedRoutine(CInstance* self, CInstance* other) {
    Say("step %" PRId64 " event %s%s", RunVars.FrameCount + 1, g_watches[K].label.c_str(), AsyncText().c_str());
    if (g_watches[K].original != nullptr && g_watches[K].original->routine != nullptr) {
        g_watches[K].original->routine(self, other);
    }
}

// Entry K must be the routine for slot K, since InstallWatches pairs them by index. Raising
// kWatchSlots without adding routines here would leave null pointers at the end of the table.
constexpr CompiledRoutine kWatched[kWatchSlots] = {&WatchedRoutine<0>, &WatchedRoutine<1>, &WatchedRoutine<2>,
                                                   &WatchedRoutine<3>, &WatchedRoutine<4>, &WatchedRoutine<5>,
                                                   &WatchedRoutine<6>, &WatchedRoutine<7>};

// Splits at the last underscore: "Alarm_2" gives the kind "Alarm" and the number 2. Text without
// an underscore, with nothing after it, or with anything but digits there (such as "Alarm_-1") is
// refused. The outputs are written only on success.
bool ParseEvent(const std::string& text, int32_t* type, int32_t* number) {
    static const struct {
        const char* name;
        int32_t type;
    } kTypes[] = {{"Create", EVENT_CREATE},     {"Destroy", EVENT_DESTROY},       {"Alarm", EVENT_ALARM},
                  {"Step", EVENT_STEP},         {"Collision", EVENT_COLLISION},   {"Keyboard", EVENT_KEYBOARD},
                  {"Mouse", EVENT_MOUSE},       {"Other", EVENT_OTHER},           {"Draw", EVENT_DRAW},
                  {"KeyPress", EVENT_KEYPRESS}, {"KeyRelease", EVENT_KEYRELEASE}, {"Trigger", EVENT_TRIGGER}};
    const size_t underscore = text.rfind('_');
    if (underscore == std::string::npos) return false;
    const std::string kind = text.substr(0, underscore);
    const std::string digits = text.substr(underscore + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
    for (const auto& t : kTypes) {
        if (kind == t.name) {
            *type = t.type;
            *number = std::atoi(digits.c_str());
            return true;
        }
    }
    return false;
}

// Puts a logging routine in front of each watched event. A watch reads "object Event_number",
// split at the first space. It fails on the first entry that cannot be resolved, that names an
// event without code, or that comes after all slots are taken. CheckNames calls it last, so no
// event is redirected while another name is known to be wrong.
bool InstallWatches() {
    int slot = 0;
    for (const std::string& watch : g_scenario->watch) {
        const size_t space = watch.find(' ');
        // Without a space the whole text is taken as the object name here, and the missing event
        // is refused further down.
        const std::string objectName = watch.substr(0, space);
        const int32_t object = Object_Find(objectName.c_str());
        int32_t type = 0;
        int32_t number = 0;
        if (object < 0) {
            Say("unknown object %s", objectName.c_str());
            return false;
        }
        if (space == std::string::npos || !ParseEvent(watch.substr(space + 1), &type, &number)) {
            Say("unknown event %s", watch.c_str());
            return false;
        }
        CObject* record = Object_Get(object);
        CEvent* event = record != nullptr ? record->GetEvent(type, number) : nullptr;
        if (event == nullptr || event->code == nullptr || slot >= kWatchSlots) {
            Say("unknown event %s", watch.c_str());
            return false;
        }
        Watch& w = g_watches[slot];
        w.label = watch;
        // If the same event is watched twice, the second watch takes the first one's replacement
        // as its original, so the calls chain: both lines are logged and the game's routine still
        // runs once.
        w.original = event->code->compiledEntry;
        w.entry = CompiledRoutineEntry{w.original != nullptr ? w.original->name : "", kWatched[slot]};
        event->code->compiledEntry = &w.entry;
        ++slot;
    }
    return true;
}

// ---- Virtual pads -------------------------------------------------------------------------

SDL_Joystick* g_pads[4] = {};

// Plugs in a virtual game controller as scenario pad 0 to 3, the range of g_pads. A pad that is
// already connected is left alone. A failure is only logged here; a later step that uses the pad
// then reports it as not connected.
void ConnectPad(int32_t pad) {
    if (g_pads[pad] != nullptr) return;
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        Say("no virtual pad: %s", SDL_GetError());
        return;
    }
    SDL_VirtualJoystickDesc desc;
    // Zeroing leaves the optional callbacks null and each field not set below at 0.
    SDL_zero(desc);
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    // One bit for each axis: with SDL2's six controller axes this is (1 << 6) - 1 = 63. All axes
    // and buttons are declared present in controller order, which lets SetControls pass controller
    // axis and button values straight on as joystick indices.
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.name = "Velmor scenario pad";
    // SDL answers with a device index, negative on failure. Device indices shift as devices come
    // and go, so the opened joystick is kept and not the index.
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    if (index >= 0) g_pads[pad] = SDL_JoystickOpen(index);
    if (g_pads[pad] == nullptr) Say("no virtual pad: %s", SDL_GetError());
}

void LosePad(int32_t pad) {
    SDL_Joystick* joystick = g_pads[pad];
    if (joystick == nullptr) return;
    // The instance id must be read before the joystick is closed. Detaching wants a device index,
    // which may have changed since the pad was attached, so the loop below finds it again by this
    // id.
    const SDL_JoystickID id = SDL_JoystickInstanceID(joystick);
    SDL_JoystickClose(joystick);
    g_pads[pad] = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
}

void LoseAllPads() {
    for (int32_t pad = 0; pad < 4; ++pad) LosePad(pad);
}

// Applies a step's button and axis values to its pad. SDL keeps a virtual control's state until it
// is set again, so a button pressed in one step stays down until a later step releases it. A step
// without buttons or axes needs no pad; one with them but no pad is logged and skipped without
// failing the run.
void SetControls(const StepInput& step) {
    SDL_Joystick* joystick = g_pads[step.pad];
    if ((!step.buttons.empty() || !step.axes.empty()) && joystick == nullptr) {
        Say("step %" PRId64 ": pad %d is not connected", step.step, step.pad);
        return;
    }
    for (const auto& [name, value] : step.buttons) {
        const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name.c_str());
        if (button == SDL_CONTROLLER_BUTTON_INVALID) continue;  // refused when the scenario was checked
        SDL_JoystickSetVirtualButton(joystick, button, value > 0.5 ? SDL_PRESSED : SDL_RELEASED);
    }
    for (const auto& [name, value] : step.axes) {
        const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(name.c_str());
        if (axis == SDL_CONTROLLER_AXIS_INVALID) continue;
        // Clamped before scaling so the result fits in 16 bits: 1.0 gives 32767, -1.0 gives
        // -32767, 0.5 gives 16384 after rounding, and 2.0 is treated as 1.0.
        const double clamped = std::clamp(value, -1.0, 1.0);
        SDL_JoystickSetVirtualAxis(joystick, axis, static_cast<Sint16>(std::lround(clamped * 32767.0)));
    }
}

// ---- Script calls, creations and sets -------------------------------------------------------

void CallScript(int64_t step, const ScriptCall& call) {
    // Found for certain, because CheckNames refuses a scenario with an unknown script before the
    // first frame.
    const int32_t index = Script_Find(call.script.c_str());
    // Self: "@name", or the first instance by id (of the object the call names),
    // else the holder of the globals.
    CInstance* self = Setup_Self(call.self);
    // A call that names an instance which does not exist at this step is logged and skipped, and
    // the run goes on. An unknown name in the arguments, further down, ends the run as failed.
    if (self == nullptr && !call.self.empty()) {
        Say("step %" PRId64 " call %s: no instance of %s", step, call.script.c_str(), call.self.c_str());
        return;
    }
    if (self == nullptr) self = GlobalHolder();
    // Sized in full up front because the script is given pointers to the elements, which would
    // dangle if the vector grew. Starting each at 0 also means the failure path can free all of
    // them, filled or not.
    std::vector<ScriptValue> values(call.args.size(), ScriptValue::Real(0.0));
    std::vector<ScriptValue*> pointers;
    for (size_t i = 0; i < call.args.size(); ++i) {
        std::string unknown;
        if (!Setup_Value(call.args[i], &values[i], &unknown)) {
            Say("step %" PRId64 " call %s: unknown name %s", step, call.script.c_str(), unknown.c_str());
            for (ScriptValue& v : values) ScriptValue_Free(&v);
            g_failed = true;
            g_ended = true;
            return;
        }
        pointers.push_back(&values[i]);
    }

    ScriptValue result = ScriptValue::Real(0.0);
    // Writes still pending from earlier are waited for before the clock starts, so they do not
    // count against this call. The second wait gives the time until the call's own files are
    // written, measured from the same start.
    if (call.timed) LoadSave_WaitForWrites();
    const auto began = std::chrono::steady_clock::now();
    Script_CallByIndex(self, self, &result, static_cast<int32_t>(pointers.size()), index, pointers.data());
    if (call.timed) {
        const auto answered = std::chrono::steady_clock::now();
        LoadSave_WaitForWrites();
        const auto written = std::chrono::steady_clock::now();
        Say("step %" PRId64 " call %s took %.3f ms, its files on disk after %.3f ms", step, call.script.c_str(),
            std::chrono::duration<double, std::milli>(answered - began).count(),
            std::chrono::duration<double, std::milli>(written - began).count());
    }
    std::string text;
    AppendValue(text, result);
    Say("step %" PRId64 " call %s -> %s", step, call.script.c_str(), text.c_str());
    ScriptValue_Free(&result);
    for (ScriptValue& v : values) ScriptValue_Free(&v);
}

// ---- The hooks ----------------------------------------------------------------------------

bool CheckNames() {
    // Reports all unknown names it meets and not just the first, so a scenario can be corrected in
    // one go. On the way it stores the resolved references, object indices and end target that the
    // later hooks use, so it has to run before the first step.
    const Scenario& s = *g_scenario;
    bool ok = true;
    auto unknown = [&ok](const char* what, const std::string& name) {
        Say("unknown %s %s", what, name.c_str());
        ok = false;
    };
    if (!s.startRoom.empty() && Room_Find(s.startRoom.c_str()) < 0) unknown("room", s.startRoom);
    for (const auto& [name, value] : s.startGlobals) {
        if (GlobalId(name) < 0) unknown("global", name);
    }
    // These lists live as long as the process, so they are emptied here; otherwise a second
    // scenario would also probe the first one's names.
    g_probeVariables.clear();
    for (const std::string& name : s.probeVariables) {
        VariableRef ref;
        if (!Setup_FindVariable(name, false, &ref)) unknown("variable", name);
        g_probeVariables.emplace_back(name, ref);
    }
    g_probeObjects.clear();
    for (const std::string& name : s.probeObjects) {
        const int32_t object = Object_Find(name.c_str());
        if (object < 0) unknown("object", name);
        g_probeObjects.push_back(object);
    }
    g_probeGlobals.clear();
    for (const std::string& name : s.probeGlobals) {
        VariableRef ref;
        if (!Setup_FindVariable(name, true, &ref)) unknown("global", name);
        g_probeGlobals.emplace_back(name, ref);
    }
    for (const StepInput& step : s.steps) {
        for (const ScriptCall& call : step.calls) {
            if (Script_Find(call.script.c_str()) < 0) unknown("script", call.script);
        }
        for (const auto& [name, value] : step.buttons) {
            if (SDL_GameControllerGetButtonFromString(name.c_str()) == SDL_CONTROLLER_BUTTON_INVALID) {
                unknown("button", name);
            }
        }
        for (const auto& [name, value] : step.axes) {
            if (SDL_GameControllerGetAxisFromString(name.c_str()) == SDL_CONTROLLER_AXIS_INVALID) unknown("axis", name);
        }
    }
    Setup_Reset();
    if (!Setup_CheckNames(s, unknown)) ok = false;
    switch (s.end.kind) {
        case EndCondition::Kind::Room:
            g_endRoom = Room_Find(s.end.name.c_str());
            if (g_endRoom < 0) unknown("room", s.end.name);
            break;
        case EndCondition::Kind::Object:
            g_endObject = Object_Find(s.end.name.c_str());
            if (g_endObject < 0) unknown("object", s.end.name);
            break;
        case EndCondition::Kind::Global:
            g_endGlobal = GlobalId(s.end.name);
            if (g_endGlobal < 0) unknown("global", s.end.name);
            break;
        case EndCondition::Kind::Steps:
        case EndCondition::Kind::GameEnd:
            break;
    }
    return ok && InstallWatches();
}

// The file name is appended directly to the save area's path, with no separator added. Stops at
// the first failure; files already written stay in place. StartRoom calls this before any room
// begins, so the game finds the files when it first looks.
bool WriteSaveFiles() {
    const char* area = LoadSave_GetSaveArea();
    for (const SaveFile& file : g_scenario->save) {
        const std::string path = std::string(area) + file.name;
        if (!LoadSave_WriteWholeFile(path.c_str(), file.bytes.data(), static_cast<int32_t>(file.bytes.size()))) {
            Say("cannot write the save file %s", path.c_str());
            return false;
        }
    }
    return true;
}

// The scenario's display size is the monitor's: what display_get_width/height
// answer, and in full screen the window's (SDL's offscreen display has one fixed
// size, so a full-screen window is given the size itself). Without one the display
// is the runner's own. The game starts full screen as its header asks; a run in a
// window leaves full screen before the first frame and keeps the window the game
// sets.
void ApplyDisplaySize() {
    const Scenario& s = *g_scenario;
    // The device takes the display's size, or the window's, at its reset.
    if (s.fullScreen != Graphics_IsFullscreen()) Graphics_SetFullscreenRequest(s.fullScreen);
    // Both sizes must be positive for the display to be replaced; otherwise the display stays as
    // it is and AfterFrame logs no sizes.
    if (s.displayWidth > 0 && s.displayHeight > 0) {
        GpuDisplay_SetStandInSize(static_cast<uint32_t>(s.displayWidth), static_cast<uint32_t>(s.displayHeight));
        g_reportSize = true;
        // A device made full screen on the runner's display takes this one.
        if (Graphics_IsFullscreen()) RunFlags.DeviceResetCountdown = 1;
    }
}

// Runs after each frame but does nothing while the window already has the scenario's size, so it
// acts only once full screen has given the window another size.
void KeepFullScreenSize() {
    const Scenario& s = *g_scenario;
    if (s.displayWidth <= 0 || !Window_Exists() || !Graphics_IsFullscreen()) return;
    if (Window_GetWidth() == s.displayWidth && Window_GetHeight() == s.displayHeight) return;
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    if (window == nullptr) return;
    // SDL does not resize a window while it is full screen, so that state is dropped before the
    // size is set.
    SDL_SetWindowFullscreen(window, 0);
    SDL_SetWindowSize(window, s.displayWidth, s.displayHeight);
    Graphics_ResetWindowSize();
}

// Called just before the start room is entered: from StartRoom when that is the first room,
// otherwise from RoomChange. In the second case the values overwrite whatever the first room's
// set-up stored in the same globals.
void SetStartGlobals() {
    for (const auto& [name, value] : g_scenario->startGlobals) {
        ScriptValue v = ScriptValue::Real(0.0);
        std::string unknown;
        if (Setup_Value(value, &v, &unknown)) Variable_SetValue(GlobalHolder(), GlobalId(name), ARRAY_INDEX_NONE, &v);
        ScriptValue_Free(&v);
    }
}

int32_t StartRoom(int32_t first) {
    RunVars.PauseWithoutFocus = false;
    // Names are checked first, so a scenario with a misspelt name ends before it has written
    // anything to the save area. The run is then marked as failed and -1 stands for no room.
    if (!CheckNames() || !WriteSaveFiles()) {
        g_failed = true;
        g_ended = true;
        return -1;
    }
    const Scenario& s = *g_scenario;
    // The seed decides every draw of the run: the generator takes it before the first
    // room's events, and the game's own randomize (with "-seed") takes it again, so a
    // draw made before or after that call follows the scenario's seed alike.
    if (RunFlags.FixedRandomSeed) Random_Seed(RunFlags.RandomSeed);
    ApplyDisplaySize();
    const int32_t room = s.startRoom.empty() ? first : Room_Find(s.startRoom.c_str());
    Say("scenario %s seed %d start %s", s.name.empty() ? "-" : s.name.c_str(), s.seed,
        Room_GetName(room) != nullptr ? Room_GetName(room) : "-");
    // A start room is reached as the game reaches its rooms: through the first room
    // (the manager's set-up), whose first change of room goes to the start room
    // instead.
    if (!s.startRoom.empty() && room != first) {
        g_startRoom = room;
        g_waiting = true;
        return first;
    }
    // Reached when no start room is named or it is the first room anyway. There is nothing to wait
    // for, so the base is 0 and step numbers equal frame numbers.
    SetStartGlobals();
    g_based = true;
    g_stepBase = 0;
    return room;
}

// Only the first change of room is diverted, whichever room the game asked for; later changes pass
// through unchanged. Clearing g_waiting here lets the next BeforeStep begin counting steps.
int32_t RoomChange(int32_t room) {
    if (!g_waiting) return room;
    g_waiting = false;
    SetStartGlobals();
    return g_startRoom;
}

// Write faults and a kill point for the save code, held back until step 1 and then set once;
// g_stepFaultsArmed records that this was done.
StepFaults g_stepFaults;
bool g_stepFaultsArmed = false;
// When the frame of a timed step began (its step's number; 0: none running).
int64_t g_timedStep = 0;
std::chrono::steady_clock::time_point g_timedSince;

// The step of the scenario a frame is, or 0 before the start room's first step.
int64_t StepOf(int64_t frame) { return g_based ? frame - g_stepBase : 0; }

// Applies what the scenario lists for this frame, in a fixed order: faults, start of timing,
// inputs, then creations, sets and calls. Does nothing before the start room is reached or after
// the run has ended.
void BeforeStep(int64_t frame) {
    if (g_ended || g_waiting) return;
    if (!g_based) {
        // The first step in the start room, reached through the first room.
        g_based = true;
        // Makes the start room's first frame step 1: if that is frame 41, the base is 40 and frame
        // 45 is step 5.
        g_stepBase = frame - 1;
    }
    const int64_t now = StepOf(frame);
    if (!g_stepFaultsArmed && now >= 1) {
        g_stepFaultsArmed = true;
        if (g_stepFaults.writeFault > 0 || g_stepFaults.killPoint > 0) {
            // Lets writes from the set-up finish first, so that the fault or kill point meets only
            // writes made from step 1 on.
            LoadSave_WaitForWrites();
            if (g_stepFaults.writeFault > 0)
                LoadSave_SetWriteFault(g_stepFaults.writeFault, g_stepFaults.writeFaultError);
            if (g_stepFaults.killPoint > 0) LoadSave_SetKillPoint(g_stepFaults.killPoint);
        }
    }
    // A pass of its own ahead of the inputs, so the measured time covers everything the step
    // applies as well as the game's frame. AfterFrame stops the clock.
    for (const StepInput& step : g_scenario->steps) {
        if (step.step != now || !step.timed) continue;
        g_timedStep = now;
        g_timedSince = std::chrono::steady_clock::now();
    }
    // Several entries may carry the same step number, for instance one for each pad, so the whole
    // list is searched and the matches are applied in the scenario's order.
    for (const StepInput& step : g_scenario->steps) {
        if (step.step != now) continue;
        // Losing comes before connecting, so a pad listed in both is unplugged and returns as a
        // new device within one step. Controls come last, so a pad connected in this step can
        // already have a button pressed.
        for (int32_t pad : step.padLose) LosePad(pad);
        for (int32_t pad : step.padConnect) ConnectPad(pad);
        SetControls(step);
        for (int32_t key : step.keysDown) IO_OnKeyDown(key, false);
        for (int32_t key : step.keysUp) IO_OnKeyUp(key);
    }
    // Creations, sets and calls after every input of the step.
    for (const StepInput& step : g_scenario->steps) {
        if (step.step != now) continue;
        std::string problem;
        for (const Creation& c : step.creates) {
            // The first problem sets g_ended, which skips the remaining creations, sets and calls,
            // so the log shows the cause and not what follows from it.
            if (!g_ended && !Setup_Create(c, &problem)) {
                Say("step %" PRId64 " %s", now, problem.c_str());
                g_failed = g_ended = true;
            }
        }
        for (const Assignment& a : step.sets) {
            if (!g_ended && !Setup_Set(a, &problem)) {
                Say("step %" PRId64 " %s", now, problem.c_str());
                g_failed = g_ended = true;
            }
        }
        for (const ScriptCall& call : step.calls) {
            if (!g_ended) CallScript(now, call);
        }
        // The frame to save is drawn as a shown run draws it.
        if (!step.saveFrame.empty()) Graphics_SetPresentToWindow(true);
    }
}

std::string EndText();

// The frame of a step that asks for it, before it is shown: the back buffer (composed
// as when presented) as "<name>.png" in the run's folder.
void BeforePresent(int64_t frame) {
    if (g_ended || g_waiting || !g_based) return;
    const int64_t now = StepOf(frame);
    // The game ended itself: the frame loop stops after this frame without its
    // after-frame point.
    if (g_scenario->end.kind == EndCondition::Kind::GameEnd && RunFlags.PendingRoom() == PENDING_ROOM_END_GAME) {
        Say("end at step %" PRId64 ": %s reached", now, EndText().c_str());
        g_ended = true;
        return;
    }
    for (const StepInput& step : g_scenario->steps) {
        if (step.step != now || step.saveFrame.empty()) continue;
        // Undoes the switch BeforeStep made for this step, so later frames go back to not being
        // presented to the window.
        Graphics_SetPresentToWindow(false);
        // Sends the draws still queued to the device; without it they could be missing from the
        // picture read back below.
        Graphics_Flush();
        int32_t width = 0, height = 0;
        Graphics_GetBackBufferSize(&width, &height);
        int32_t readWidth = width, readHeight = height;
        uint32_t* block = Graphics_ReadBackBuffer(width, height, 0, 0, &readWidth, &readHeight);
        std::vector<uint8_t> png;
        bool written = false;
        const std::string path = g_runFolder + "/" + step.saveFrame + ".png";
        if (block != nullptr) {
            auto* pixels = reinterpret_cast<uint8_t*>(block);
            // Changes the block in place before encoding. Alpha is forced to opaque because the
            // values that blending leaves in the back buffer would otherwise make parts of the
            // picture see-through.
            Pixels_SwapRedBlue(pixels, readWidth, readHeight);
            Pixels_SetOpaque(pixels, readWidth, readHeight);
            if (PNG_Encode(pixels, readWidth, readHeight, png)) {
                FILE* file = std::fopen(path.c_str(), "wb");
                written = file != nullptr && std::fwrite(png.data(), 1, png.size(), file) == png.size();
                // Buffered bytes may reach the disk only on closing, so a failed close counts as a
                // failed write. The close stands first in the condition so that the file is closed
                // even after a short write.
                if (file != nullptr) written = std::fclose(file) == 0 && written;
            }
            // The block read back belongs to this function, so it is freed whether or not the
            // encoding or the write worked.
            MEM_FREE(block);
        }
        if (written) {
            Say("step %" PRId64 " frame %s %dx%d window %dx%d", now, path.c_str(), readWidth, readHeight,
                Window_GetWidth(), Window_GetHeight());
        } else {
            Say("step %" PRId64 " cannot save the frame %s", now, path.c_str());
            g_failed = g_ended = true;
        }
    }
}

// Only inspects the state, so it can be asked on each frame. AfterFrame calls it once the frame is
// complete, and an object or global that is there for just part of a frame goes unseen.
bool EndReached(int64_t step) {
    const EndCondition& end = g_scenario->end;
    switch (end.kind) {
        case EndCondition::Kind::Steps:
            return step >= end.steps;
        case EndCondition::Kind::GameEnd:
            return false;  // seen before the frame is shown (BeforePresent)
        case EndCondition::Kind::Room:
            return RunVars.Room != nullptr && RunVars.RoomIndex == g_endRoom;
        case EndCondition::Kind::Object: {
            if (RunVars.Room == nullptr) return false;
            const InstanceCollection& live = CollectLiveInstances(nullptr);
            for (int32_t i = 0; i < live.Count(); ++i) {
                if (live[i]->objectIndex == g_endObject) return true;
            }
            return false;
        }
        case EndCondition::Kind::Global: {
            ScriptValue value = ScriptValue::Undefined();
            Variable_GetValue(GlobalHolder(), g_endGlobal, ARRAY_INDEX_NONE, &value);
            bool equal = false;
            if (end.equals.isText) {
                // Text and numbers never match each other: a global holding the text "1" does not
                // meet an end value of 1. The kind is tested first, so the string is fetched only
                // from a string value.
                equal = (value.kind & KIND_MASK) == KIND_STRING && end.equals.text == ScriptValue_GetString(&value);
            } else {
                equal = (value.kind & KIND_MASK) != KIND_STRING &&
                        std::fabs(ScriptValue_NumberOf(&value) - end.equals.number) < 1e-10;
            }
            ScriptValue_Free(&value);
            return equal;
        }
    }
    return false;
}

// Describes the goal rather than the outcome, so the same words serve both the "reached" and the
// "not reached" lines.
std::string EndText() {
    const EndCondition& end = g_scenario->end;
    switch (end.kind) {
        case EndCondition::Kind::Steps:
            return "step " + std::to_string(end.steps);
        case EndCondition::Kind::GameEnd:
            return "the game's end";
        case EndCondition::Kind::Room:
            return "room " + end.name;
        case EndCondition::Kind::Object:
            return "an instance of " + end.name;
        case EndCondition::Kind::Global: {
            std::string value = end.equals.isText ? "\"" + end.equals.text + "\"" : std::string();
            if (!end.equals.isText) AppendNumber(value, end.equals.number);
            return "global " + end.name + " = " + value;
        }
    }
    return "";
}

// Closes the frame: reports, probes, then judges whether the run goes on. The answer is true to
// continue and false once the run has ended, including when BeforeStep or BeforePresent ended it
// earlier in the same frame.
bool AfterFrame(int64_t frame) {
    if (g_ended) return false;
    KeepFullScreenSize();
    if (!g_based) {
        // Still in the first room, its manager setting the game up: the start room
        // has to come within the bound.
        if (g_waiting && frame >= g_scenario->bound) {
            Say("FAILED at frame %" PRId64 ": the game did not leave %s within %" PRId64 " frames", frame,
                Room_GetName(RunVars.RoomIndex) != nullptr ? Room_GetName(RunVars.RoomIndex) : "-", g_scenario->bound);
            g_failed = g_ended = true;
            return false;
        }
        return true;
    }
    const int64_t now = StepOf(frame);
    // Clearing the number after logging keeps one timed step to one line, however many entries
    // asked for it.
    if (g_timedStep != 0 && g_timedStep == now) {
        Say("step %" PRId64 " frame took %.3f ms", now,
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_timedSince).count());
        g_timedStep = 0;
    }
    if (g_reportSize) {
        // What the game sees of the display and its window: logged at the first step
        // and whenever the window changes.
        const int32_t w = Window_GetWidth(), h = Window_GetHeight();
        if (now == 1 || w != g_reportedWidth || h != g_reportedHeight) {
            int32_t bw = 0, bh = 0;
            Graphics_GetBackBufferSize(&bw, &bh);
            Say("step %" PRId64 " display %dx%d window %dx%d back buffer %dx%d", now, Display_GetWidth(),
                Display_GetHeight(), w, h, bw, bh);
            g_reportedWidth = w;
            g_reportedHeight = h;
        }
    }
    bool probed = false;
    // The interval, a step's own request and the end of the run can all fall on the same step; the
    // flag keeps that to one probe, so each step has at most one hash line.
    auto probe = [&]() {
        if (!probed) Probe(now);
        probed = true;
    };
    const int64_t every = g_scenario->probeEvery;
    // With an interval of 60 the probes fall on steps 60, 120 and so on, not on step 1. Zero turns
    // the interval off, and testing it first also avoids a division by zero.
    if (every > 0 && now % every == 0) probe();
    for (const StepInput& step : g_scenario->steps) {
        if (step.step == now && step.probe) probe();
    }
    // Tested before the bound, so a run that reaches its end exactly on the bound's step passes.
    if (EndReached(now)) {
        probe();
        Say("end at step %" PRId64 ": %s reached", now, EndText().c_str());
        g_ended = true;
        return false;
    }
    if (now >= g_scenario->bound) {
        // Probed here if it has not been already, so the last probe repeated below describes the
        // failing step itself.
        probe();
        Say("FAILED at step %" PRId64 ": %s not reached within %" PRId64 " steps", now, EndText().c_str(),
            g_scenario->bound);
        Say("last probe %s", g_lastProbe.c_str());
        g_failed = true;
        g_ended = true;
        return false;
    }
    return true;
}

}  // namespace

// The 64-bit FNV-1a hash of the text's bytes; the multiplication is meant to wrap around, which
// unsigned arithmetic defines. Reading the bytes as unsigned matters: a signed char above 127
// would be sign-extended and give another result on some platforms. Logged hashes can only be
// compared while this stays the same.
uint64_t Harness_Hash(const std::string& text) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Gives the text without logging it or replacing the last probe. The variables, objects and
// globals it covers are those CheckNames last resolved.
std::string Harness_ProbeText(int64_t step) { return ProbeText(step); }

// Prepares a new run and registers the hooks; nothing is checked until the loop calls StartRoom.
// The run's state is reset here, while the resolved names are refilled by CheckNames. Step faults
// are left as they are, so they can be set before or after this call.
void Harness_Install(const Scenario& scenario, const std::string& runFolder) {
    g_scenario = &scenario;
    g_failed = false;
    g_ended = false;
    g_waiting = false;
    g_based = false;
    g_stepBase = 0;
    g_timedStep = 0;
    g_runFolder = runFolder;
    RunHarnessHooks hooks;
    hooks.startRoom = &StartRoom;
    hooks.beforeStep = &BeforeStep;
    hooks.afterFrame = &AfterFrame;
    hooks.roomChange = &RoomChange;
    hooks.beforePresent = &BeforePresent;
    RunHarness_Install(hooks);
}

// Keeps a copy, so the caller's object need not live on. Clearing the flag is what makes
// BeforeStep set the faults again, so this is called anew for each run that wants them.
void Harness_SetStepFaults(const StepFaults& faults) {
    g_stepFaults = faults;
    g_stepFaultsArmed = false;
}

// Meant for after the run, because asking also unplugs the scenario's virtual pads. A run that
// stopped before its end condition was seen has not set g_ended and so does not count as a
// success, even if nothing was reported as failed.
bool Harness_Succeeded() {
    LoseAllPads();
    return g_ended && !g_failed;
}

}  // namespace harness
