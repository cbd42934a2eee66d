// What the save scripts do after a load that found save files it could not read:
// copies of the damaged files kept beside them, and the fresh data in play kept
// from being written over the files until the player's progress changes.
#include <cstdio>
#include <string>
#include <string_view>

#include "core/save_area.h"
#include "protected_ini.h"
#include "save_keys.h"

using namespace qsl;

namespace protected_ini {

namespace {

enum class Hold { Off, Armed, On };
Hold g_hold = Hold::Off;
// The save data as it was when the hold began.
std::string g_heldProgress;

void AppendValue(std::string& out, const Value& v) {
    if (const char* text = ScriptValue_GetString(v.raw())) {
        out += text;
    } else {
        char number[40];
        std::snprintf(number, sizeof number, "%.17g", v.Number());
        out += number;
    }
    out += '\n';
}

// Every value of the save data, read through the getters. `first_play` is left
// out: the title screen clears it on a first start, which is no progress.
std::string Progress(Frame& frame) {
    std::string out;
    for (int32_t i = 1; i <= 6; ++i)
        for (const char* key : save_keys::kStage) AppendValue(out, frame.call(scr::data_stage_get_value, i, key));
    for (int32_t i = 1; i <= 10; ++i)
        for (const char* key : save_keys::kShip) AppendValue(out, frame.call(scr::data_ship_get_value, i, key));
    for (const char* key : save_keys::kStats) AppendValue(out, frame.call(scr::data_stats_get_value, key));
    for (const char* key : save_keys::kMisc)
        if (std::string_view(key) != "first_play") AppendValue(out, frame.call(scr::data_misc_get_value, key));
    return out;
}

}  // namespace

const char* SaveFolder() { return LoadSave_GetSaveArea(); }

bool KeepDamaged(Frame& frame, const Value& path) { return frame.call(fn::file_copy, path, path + ".damaged") == 0; }

void HoldSaves() {
    g_hold = Hold::Armed;
    g_heldProgress.clear();
}

void ReleaseSaves() {
    g_hold = Hold::Off;
    g_heldProgress.clear();
}

bool SaveHeld(Frame& frame) {
    if (g_hold == Hold::Off) return false;
    Value folder = frame.self[bv::working_directory];
    if (!frame.call(fn::file_exists, folder + "qra.sci") && !frame.call(fn::file_exists, folder + "qra.dat")) {
        ReleaseSaves();  // nothing left to keep
        return false;
    }
    std::string progress = Progress(frame);
    if (g_hold == Hold::Armed) {
        g_hold = Hold::On;
        g_heldProgress = std::move(progress);
    } else if (progress != g_heldProgress) {
        ReleaseSaves();
        return false;
    }
    frame.call(fn::show_debug_message,
               "[QRA] No progress since the save files failed to load: they are left as they are.");
    return true;
}

}  // namespace protected_ini
