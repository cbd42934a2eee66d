// Saving the save data: the whole tree as a secure map file ("qra.dat") and every
// value into the protected INI ("qra.sci"), then the INI's copy to the cloud. Both
// files carry the save's number (one more than the newest save this run read or
// wrote, as integer text), so a load can tell the newer of the two. Their bytes are
// made here from memory alone (the INI text builds on the last save's, never read
// back from the file) and handed to the save writer, which replaces qra.dat and
// then qra.sci, each whole (its data and its name flushed to the disk), off the
// frame's thread; a save queued behind one still waiting takes its place. A name
// held after a load (a damaged file, or something there that is no file) is not
// written while the progress in play is what that load left.
#include <cstring>
#include <string>
#include <string_view>

#include "core/memory_manager.h"
#include "core/save_writer.h"
#include "data/ds/ds_secure_map.h"
#include "data/file/ini_builtins.h"
#include "protected_ini.h"
#include "qsl.h"
#include "save_keys.h"

using namespace qsl;

using save_keys::kMisc;
using save_keys::kShip;
using save_keys::kStage;
using save_keys::kStats;

namespace {

// The INI text with every line ended by CR LF, as the protected INI holds it.
std::string WithLineEnds(const char* text) {
    std::string out;
    for (const char* line = text; line != nullptr && *line != '\0';) {
        const size_t length = std::strcspn(line, "\r\n");
        out.append(line, length);
        out += "\r\n";
        line += length;
        if (*line == '\r') ++line;
        if (*line == '\n') ++line;
    }
    return out;
}

}  // namespace

QSL_SCRIPT(scr_data_save) {
    call(fn::show_debug_message, "[QRA] SAVING DATA...");
    // After a load that could not read a save file, the data in play is not written
    // over that file until the player's progress changes.
    const unsigned held = protected_ini::HeldSaves(*this);
    if (held == protected_ini::kBothFiles) return {};
    const std::string count = protected_ini::SaveNumberText(protected_ini::NextSaveCount(*this));
    LoadSaveWrite files[2];
    int32_t fileCount = 0;

    if ((held & protected_ini::kDatFile) == 0) {
        call(fn::ds_map_replace, global[gv::game_data], protected_ini::kDatCountKey, count.c_str());
        int32_t size = 0;
        char* bytes = SecureSave_EncodeMap(whole(global[gv::game_data]), &size);
        const std::string path = protected_ini::SaveNamePath(*this, "qra.dat");
        if (bytes != nullptr && !path.empty())
            files[fileCount++] = {path, std::string(bytes, static_cast<size_t>(size))};
        if (bytes != nullptr) MEM_FREE(bytes);
    }

    if ((held & protected_ini::kSciFile) == 0) {
        // The values go into the text of the last save (what the load found, when no
        // save came since), so keys of the file's own stay.
        const std::string path = protected_ini::SaveNamePath(*this, "qra.sci");
        if (const std::string* kept = protected_ini::KeptSciText(path)) {
            Ini_OpenFromString(kept->c_str());
        } else {
            Value text = protected_ini::Unwrap(*this, self[bv::working_directory] + "qra.sci");
            Ini_OpenFromString(protected_ini::Found(text) ? ScriptValue_GetString(text.raw()) : "");
        }
        for (int32_t i = 1; i <= 6; ++i) {
            for (const char* key : kStage)
                call(fn::ini_write_real, Value("STAGE") + call(fn::string, i), key,
                     call(scr::data_stage_get_value, i, key));
        }
        for (int32_t i = 1; i <= 10; ++i) {
            for (const char* key : kShip) {
                Value section = Value("SHIP") + call(fn::string, i);
                if (std::string_view(key) == "name")
                    call(fn::ini_write_string, section, key, call(scr::data_ship_get_value, i, key));
                else
                    call(fn::ini_write_real, section, key, call(scr::data_ship_get_value, i, key));
            }
        }
        for (const char* key : kStats) call(fn::ini_write_real, "STATS", key, call(scr::data_stats_get_value, key));
        for (const char* key : kMisc) call(fn::ini_write_real, "MISC", key, call(scr::data_misc_get_value, key));
        call(fn::ini_write_string, protected_ini::kSciCountSection, protected_ini::kSciCountKey, count.c_str());
        Value written = call(fn::ini_close);
        const std::string iniText = WithLineEnds(ScriptValue_GetString(written.raw()));
        Value map = call(fn::ds_map_create);
        call(fn::ds_map_add, map, protected_ini::kKey, iniText.c_str());
        Value line = call(fn::ds_map_write, map);
        call(fn::ds_map_destroy, map);
        const char* wrapped = ScriptValue_GetString(line.raw());
        if (wrapped != nullptr && !path.empty()) files[fileCount++] = {path, wrapped};
        protected_ini::KeepSciText(path, iniText);
    }

    LoadSave_QueueWrites(files, fileCount);
    // The files are on their way: a quit signal from now on ends the run once they
    // are written (the shut-down waits for them), so a load cut here left no file
    // as it was and says nothing of it.
    SetQuitNote(nullptr);
    call(scr::steam_cloud_write_file, "qra.sci");
    return {};
}
