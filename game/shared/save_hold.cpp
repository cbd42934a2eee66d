// What the save scripts do around a load that found a save file it could not read:
// copies of the damaged files kept beside them, save names that hold no file left
// unopened, the files the load could not read kept from being written over until the
// player's progress changes, and the save numbers that tell the newer file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
unsigned g_heldFiles = 0;
// The save data as it was when the hold began.
std::string g_heldProgress;
// The newest save number read or written this run.
double g_saveCount = 0;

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

// What is wrong with a save name holding something other than a file, in the
// player's words; null when a save can be read from it (or nothing is there).
const char* WhatIsWrong(LoadSaveFileKind kind) {
    switch (kind) {
        case LoadSaveFileKind::Missing:
        case LoadSaveFileKind::Regular:
            return nullptr;
        case LoadSaveFileKind::LinkOut:
            return "is a link to a file outside the save folder";
        case LoadSaveFileKind::DanglingLink:
            return "is a link to a file that is not there";
        case LoadSaveFileKind::Folder:
            return "is a folder, not a file";
        case LoadSaveFileKind::Fifo:
            return "is a named pipe (FIFO), not a file";
        case LoadSaveFileKind::Device:
            return "is a device, not a file";
        case LoadSaveFileKind::Unreadable:
            return "cannot be looked at (no permission)";
        case LoadSaveFileKind::Refused:
            return "lies in a folder that leads out of the save folder";
        case LoadSaveFileKind::Other:
            break;
    }
    return "is not an ordinary file";
}

LoadSaveFileKind KindOf(Frame& frame, const char* name) {
    Value full = frame.self[bv::working_directory] + name;
    return LoadSave_SaveFileKind(ScriptValue_GetString(full.raw()), nullptr, 0);
}

}  // namespace

const char* SaveFolder() { return LoadSave_GetSaveArea(); }

bool KeepDamaged(Frame& frame, const Value& path) { return frame.call(fn::file_copy, path, path + ".damaged") == 0; }

double SciSaveCount(const char* text) {
    if (text == nullptr) return 0;
    const std::string header = std::string("[") + kSciCountSection + "]\r\n";
    const std::string key = std::string(kSciCountKey) + "=\"";
    for (const char* at = std::strstr(text, header.c_str()); at != nullptr; at = std::strstr(at + 1, header.c_str())) {
        if (at != text && at[-1] != '\n') continue;
        // The section's lines, up to the next section.
        for (const char* line = at + header.size(); *line != '\0' && *line != '[';) {
            const char* end = std::strstr(line, "\r\n");
            if (end == nullptr) break;
            if (std::strncmp(line, key.c_str(), key.size()) == 0) {
                const double count = std::strtod(line + key.size(), nullptr);
                return count > 0 ? count : 0;
            }
            line = end + 2;
        }
    }
    return 0;
}

void NoteSaveCount(double count) {
    if (count > g_saveCount) g_saveCount = count;
}

double NextSaveCount() { return ++g_saveCount; }

bool UsableSaveName(Frame& frame, const char* name) {
    const char* wrong = WhatIsWrong(KindOf(frame, name));
    if (wrong == nullptr) return true;
    std::string line = "[QRA] The save file ";
    line.append(name).append(" in the save folder ").append(SaveFolder()).append(" ").append(wrong);
    line.append(": it is not read, and nothing is written in its place until progress changes.");
    frame.call(fn::show_debug_message, line.c_str());
    HoldSaves(std::string_view(name) == "qra.sci" ? kSciFile : kDatFile);
    return false;
}

void HoldSaves(unsigned files) {
    g_hold = Hold::Armed;
    g_heldFiles |= files;
    g_heldProgress.clear();
}

void ReleaseSaves() {
    g_hold = Hold::Off;
    g_heldFiles = 0;
    g_heldProgress.clear();
}

unsigned HeldSaves(Frame& frame) {
    if (g_hold == Hold::Off) return 0;
    // Once nothing stands at any held name there is nothing left to keep.
    const bool sciThere = (g_heldFiles & kSciFile) != 0 && KindOf(frame, "qra.sci") != LoadSaveFileKind::Missing;
    const bool datThere = (g_heldFiles & kDatFile) != 0 && KindOf(frame, "qra.dat") != LoadSaveFileKind::Missing;
    if (!sciThere && !datThere) {
        ReleaseSaves();
        return 0;
    }
    std::string progress = Progress(frame);
    if (g_hold == Hold::Armed) {
        g_hold = Hold::On;
        g_heldProgress = std::move(progress);
    } else if (progress != g_heldProgress) {
        ReleaseSaves();
        return 0;
    }
    if (g_heldFiles == kBothFiles) {
        frame.call(fn::show_debug_message,
                   "[QRA] No progress since the save files failed to load: they are left as they are.");
    } else {
        std::string line = "[QRA] No progress since the load: ";
        line.append(g_heldFiles == kSciFile ? "qra.sci" : "qra.dat").append(" is left as it is.");
        frame.call(fn::show_debug_message, line.c_str());
    }
    return g_heldFiles;
}

}  // namespace protected_ini
