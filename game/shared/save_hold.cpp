// What the save scripts do around a load that found a save file it could not read:
// copies of the damaged files kept beside them, save names that hold no file left
// unopened, the files the load could not read kept from being written over until the
// player's progress changes, the save numbers that tell the newer file, and the INI
// text of the last save.
#include <cmath>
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
int64_t g_saveCount = 0;
// The INI text of the newest save of "qra.sci" this run (KeptSciText), and the path
// of the file it is the text of.
struct KeptText {
    bool known = false;
    std::string path;
    std::string text;
};
KeptText g_kept;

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

// `held`: the name is held, so no queued save writes it and the look need not wait
// for them.
LoadSaveFileKind KindOf(Frame& frame, const char* name, bool held = false) {
    Value full = frame.self[bv::working_directory] + name;
    return LoadSave_SaveFileKind(ScriptValue_GetString(full.raw()), nullptr, 0, held);
}

}  // namespace

const char* SaveFolder() { return LoadSave_GetSaveArea(); }

bool KeepDamaged(Frame& frame, const Value& path) { return frame.call(fn::file_copy, path, path + ".damaged") == 0; }

int64_t ParseSaveNumber(const char* text) {
    if (text == nullptr) return 0;
    int64_t value = 0;
    const char* p = text;
    for (; *p >= '0' && *p <= '9'; ++p) {
        // Past the largest number nothing more is read: the text is refused.
        value = value * 10 + (*p - '0');
        if (value > kMaxSaveCount) return 0;
    }
    if (p == text) return 0;
    if (*p == '.') {
        for (++p; *p == '0'; ++p) {
        }
    }
    return *p == '\0' && value >= 1 ? value : 0;
}

namespace {

// A value as a line shows it: at most 40 characters, every byte outside printable
// ASCII as '?'.
std::string Shown(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0' && out.size() < 40; ++p) out += *p >= ' ' && *p <= '~' ? *p : '?';
    if (std::strlen(text) > 40) out += "...";
    return out;
}

}  // namespace

SaveNumber SciSaveNumber(const char* text) {
    SaveNumber number;
    if (text == nullptr) return number;
    const std::string header = std::string("[") + kSciCountSection + "]\r\n";
    const std::string key = std::string(kSciCountKey) + "=";
    for (const char* at = std::strstr(text, header.c_str()); at != nullptr; at = std::strstr(at + 1, header.c_str())) {
        if (at != text && at[-1] != '\n') continue;
        // The section's lines, up to the next section.
        for (const char* line = at + header.size(); *line != '\0' && *line != '[';) {
            const char* end = std::strstr(line, "\r\n");
            if (end == nullptr) break;
            if (std::strncmp(line, key.c_str(), key.size()) == 0) {
                // The value between its quotes (a whole text's key lines have them).
                std::string value(line + key.size(), end);
                const size_t first = value.find('"');
                const size_t last = value.rfind('"');
                value = first != std::string::npos && last > first ? value.substr(first + 1, last - first - 1) : value;
                number.present = true;
                number.value = ParseSaveNumber(value.c_str());
                number.shown = "\"" + Shown(value.c_str()) + "\"";
                return number;
            }
            line = end + 2;
        }
    }
    return number;
}

SaveNumber DatSaveNumber(const Value& value) {
    SaveNumber number;
    if (const char* text = ScriptValue_GetString(value.raw())) {
        number.present = true;
        number.value = ParseSaveNumber(text);
        number.shown = "\"" + Shown(text) + "\"";
    } else if (value.IsReal()) {
        const double d = value.Number();
        number.present = true;
        const bool whole = std::isfinite(d) && d >= 1 && d <= static_cast<double>(kMaxSaveCount) && d == std::floor(d);
        number.value = whole ? static_cast<int64_t>(d) : 0;
        char shown[40];
        std::snprintf(shown, sizeof shown, "%.17g", d);
        number.shown = shown;
    } else if ((value.raw()->kind & KIND_MASK) != KIND_UNDEFINED) {
        number.present = true;
        number.shown = "a value that is no number";
    }
    return number;
}

std::string RefusedNumberLine(const char* file, const SaveNumber& number) {
    return std::string("[QRA] ") + file + " in " + SaveFolder() + " holds no valid save number (" + number.shown +
           ", not a whole number from 1 to " + SaveNumberText(kMaxSaveCount) + "): it counts as the oldest.";
}

void NoteSaveCount(int64_t count) {
    if (count > g_saveCount) g_saveCount = count;
}

int64_t NextSaveCount(Frame& frame) {
    if (g_saveCount >= kMaxSaveCount) {
        g_saveCount = 0;
        const std::string line =
            "[QRA] The save number passed " + SaveNumberText(kMaxSaveCount) + ": it starts again from 1 in both files.";
        frame.call(fn::show_debug_message, line.c_str());
    }
    return ++g_saveCount;
}

std::string SaveNumberText(int64_t count) { return std::to_string(count); }

std::string SaveNamePath(Frame& frame, const char* name) {
    Value full = frame.self[bv::working_directory] + name;
    char path[LOADSAVE_PATH_CAPACITY];
    LoadSave_MapSaveName(path, sizeof path, ScriptValue_GetString(full.raw()));
    return path;
}

const std::string* KeptSciText(const std::string& path) {
    return g_kept.known && g_kept.path == path ? &g_kept.text : nullptr;
}

void KeepSciText(std::string path, std::string text) {
    g_kept.path = std::move(path);
    g_kept.text = std::move(text);
    g_kept.known = true;
}

void ForgetSciText() { g_kept = KeptText{}; }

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
    const bool sciThere = (g_heldFiles & kSciFile) != 0 && KindOf(frame, "qra.sci", true) != LoadSaveFileKind::Missing;
    const bool datThere = (g_heldFiles & kDatFile) != 0 && KindOf(frame, "qra.dat", true) != LoadSaveFileKind::Missing;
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
