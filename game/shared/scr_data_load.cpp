// Loading the save data at start-up: the newer of the protected INI ("qra.sci") and
// the secure map file ("qra.dat"), else fresh data. Each file holds the number of
// the save that wrote it; of two files that read whole the higher number wins (the
// INI on a tie or when neither has one), and a line says so when they differ: a
// save cut between its two files never brings back the older one. Every path ends
// with the globals loaded. A "qra.sci" that does not unwrap whole, or cannot be read
// whole, counts as absent and a "qra.dat" lacking one of its four groups as failed,
// so neither replaces good progress with defaults. A save name holding something
// that is no file (a link out of the save folder, a FIFO, a folder) is never opened.
// Fresh data after save files that could not be read keeps copies of the damaged
// ones and is not saved over them until the player's progress changes; otherwise
// the load ends by writing both files.
#include <string>

#include "protected_ini.h"

using namespace qsl;

namespace {

// The INI default of each ship's `unlocked` and `purchased`: ships 1 and 2 offered,
// ship 1 owned.
int32_t ShipUnlockedDefault(int32_t ship) { return ship <= 2 ? 1 : 0; }
int32_t ShipPurchasedDefault(int32_t ship) { return ship == 1 ? 1 : 0; }

// A save number as the disagreement line gives it.
std::string CountText(int64_t count) {
    if (count <= 0) return "no save number (older)";
    return "save " + protected_ini::SaveNumberText(count);
}

// Whether a tree read from "qra.dat" holds its four groups, each a map holding its
// first key (a number in the group's place could name some other live map).
bool WholeTree(Frame& frame, const Value& root) {
    if (!frame.call(fn::ds_exists, root, ds_type_map)) return false;
    struct Group {
        const char* name;
        const char* firstKey;
    };
    for (const Group& group : {Group{"stages", "1"}, Group{"ships", "1"}, Group{"stats", "survival_best_time"},
                               Group{"misc", "total_gems"}}) {
        Value sub = frame.call(fn::ds_map_find_value, root, group.name);
        if (!sub.IsReal() || !frame.call(fn::ds_exists, sub, ds_type_map) ||
            !frame.call(fn::ds_map_find_value, sub, group.firstKey).IsReal())
            return false;
    }
    return true;
}

// Once the cloud copy is in place, a quit signal that ends the run inside the load
// says so: nothing the load does after that changes a save file before its own save
// is queued (the INI text it wraps again is the same), and that save clears the
// line (scr_data_save).
struct CutLoadNote {
    CutLoadNote() {
        std::string line = "[QRA] The load of the save data was cut short by a quit signal: the save files in ";
        line.append(protected_ini::SaveFolder()).append(" are left as they were.");
        SetQuitNote(line.c_str());
    }
    ~CutLoadNote() { SetQuitNote(nullptr); }
    CutLoadNote(const CutLoadNote&) = delete;
    CutLoadNote& operator=(const CutLoadNote&) = delete;
};

}  // namespace

QSL_SCRIPT(scr_data_load) {
    call(fn::show_debug_message, "[QRA] LOADING DATA...");
    call(scr::steam_cloud_get_file, "qra.sci");
    const CutLoadNote cutNote;
    Value sci = self[bv::working_directory] + "qra.sci";
    Value dat = self[bv::working_directory] + "qra.dat";
    // What a run that ended mid-save left beside the files (a work file, the
    // temporary copies) is never read as a save, and goes now, whatever it is.
    for (const char* leftover : {"qra.sci.open", "qra.sci.tmp", "qra.dat.tmp"})
        call(fn::file_delete, self[bv::working_directory] + leftover);
    protected_ini::ReleaseSaves();
    std::string sciText;
    const bool sciUsable = protected_ini::UsableSaveName(*this, "qra.sci");
    const bool datUsable = protected_ini::UsableSaveName(*this, "qra.dat");
    bool sciThere = sciUsable && static_cast<bool>(call(fn::file_exists, sci));
    const bool datThere = datUsable && static_cast<bool>(call(fn::file_exists, dat));
    // A "qra.sci" counts only when its text is a whole INI and could be read whole
    // (staged): else it is no save, and "qra.dat" is next. A whole text lacking a
    // section every save has (STAGE1-6, STATS, MISC: a file cut at a line end) comes
    // after "qra.dat", and is read only when that fails.
    bool sciWhole = false;
    bool sciFull = false;
    int64_t sciCount = 0;
    if (sciThere) {
        const char* why = nullptr;
        Value text = protected_ini::Unwrap(*this, sci, &why);
        // A file that unwraps to no values holds no progress: as if there were none.
        sciThere = why != protected_ini::kNoValues;
        sciWhole = protected_ini::Found(text);
        const char* content = ScriptValue_GetString(text.raw());
        sciFull = sciWhole && protected_ini::HoldsSaveSections(content);
        if (sciWhole) {
            sciText = content;
            const protected_ini::SaveNumber number = protected_ini::SciSaveNumber(content);
            sciCount = number.value;
            if (number.Refused())
                call(fn::show_debug_message, protected_ini::RefusedNumberLine("qra.sci", number).c_str());
        }
        std::string line = std::string("[QRA] qra.sci in ") + protected_ini::SaveFolder();
        if (!sciWhole) line += std::string(" is not read: ") + why + ".";
        if (sciWhole && !sciFull && datThere)
            line += " lacks sections every save has (cut short?): qra.dat comes first.";
        if (sciThere && !sciFull && (!sciWhole || datThere)) call(fn::show_debug_message, line.c_str());
    }
    // What "qra.sci" holds (a whole text, else nothing) is what the load's save and
    // every later one build on: no save reads the file back.
    protected_ini::KeepSciText(protected_ini::SaveNamePath(*this, "qra.sci"), std::move(sciText));
    // The map file is read now, so its save number can be weighed against the INI's.
    Value tree = -1;
    bool datWhole = false;
    int64_t datCount = 0;
    if (datThere) {
        tree = call(fn::ds_map_secure_load, dat);
        datWhole = WholeTree(*this, tree);
        if (datWhole) {
            const protected_ini::SaveNumber number =
                protected_ini::DatSaveNumber(call(fn::ds_map_find_value, tree, protected_ini::kDatCountKey));
            datCount = number.value;
            if (number.Refused())
                call(fn::show_debug_message, protected_ini::RefusedNumberLine("qra.dat", number).c_str());
        } else if (call(fn::ds_exists, tree, ds_type_map)) {
            // A root that decoded without its groups is not kept.
            call(fn::ds_map_destroy, tree);
        }
    }
    protected_ini::NoteSaveCount(sciCount);
    protected_ini::NoteSaveCount(datCount);
    bool sciFirst = sciWhole && sciFull;
    if (sciFirst && datWhole && sciCount != datCount) {
        sciFirst = sciCount > datCount;
        const std::string line = std::string("[QRA] qra.sci and qra.dat in ") + protected_ini::SaveFolder() +
                                 " are of different saves (qra.sci: " + CountText(sciCount) +
                                 ", qra.dat: " + CountText(datCount) + "): the newer, " +
                                 (sciFirst ? "qra.sci" : "qra.dat") + ", is read.";
        call(fn::show_debug_message, line.c_str());
    }
    bool iniTried = false;
    // The protected INI as the save: answers whether it was read.
    auto loadIni = [&]() {
        iniTried = true;
        call(fn::show_debug_message, "[QRA] Loading encrypted INI...");
        if (call(scr::data_load_ini)) {
            if (datWhole) call(fn::ds_map_destroy, tree);
            call(scr::data_load_global_vars);
            call(scr::data_save);
            return true;
        }
        const std::string line = std::string("[QRA] qra.sci in ") + protected_ini::SaveFolder() +
                                 " is not read: its text could not be staged in the work file.";
        call(fn::show_debug_message, line.c_str());
        return false;
    };
    if (sciFirst && loadIni()) return {};
    bool datDamaged = false;
    if (datThere) {
        call(fn::show_debug_message, "[QRA] Loading encrypted DAT ...");
        if (datWhole) {
            call(fn::show_debug_message, "[QRA] Encrypted DAT ok. Loading ds_maps...");
            global[gv::game_data] = tree;
            global[gv::game_data_stages] = call(fn::ds_map_find_value, tree, "stages");
            global[gv::game_data_ships] = call(fn::ds_map_find_value, tree, "ships");
            global[gv::game_data_stats] = call(fn::ds_map_find_value, tree, "stats");
            global[gv::game_data_misc] = call(fn::ds_map_find_value, tree, "misc");
            call(scr::data_load_global_vars);
            call(scr::data_save);
            return {};
        }
        // A protected INI lacking sections is still better than fresh data.
        if (sciWhole && !iniTried && loadIni()) return {};
        call(fn::show_debug_message, "[QRA] Failed loading encrypted DAT. Initializing data...");
        datDamaged = true;
    } else {
        if (sciWhole && !iniTried && loadIni()) return {};
        call(fn::show_debug_message, "[QRA] Initializing data...");
    }
    if (sciThere || datThere) {
        // Save files that could not be read: the damaged ones are copied beside
        // them, and the fresh data is not written over them until progress changes.
        std::string kept;
        if (sciThere && !sciWhole && protected_ini::KeepDamaged(*this, sci)) kept += " qra.sci.damaged";
        if (datDamaged && protected_ini::KeepDamaged(*this, dat)) kept += " qra.dat.damaged";
        std::string line =
            "[QRA] The save files could not be read; playing on fresh data, the files are left as "
            "they are until progress changes.";
        if (!kept.empty()) line += " Damaged files kept as:" + kept;
        call(fn::show_debug_message, line.c_str());
        protected_ini::HoldSaves();
    }
    call(scr::data_initialize);
    return {};
}

// A new tree from the protected INI: every key read by section and name, with the
// value a missing key takes (a missing section gives a fresh-looking but locked
// stage or ship); `index` is always the section's own number.
QSL_SCRIPT(scr_data_load_ini) {
    // A save that could not be staged whole gives no tree: the caller falls back.
    if (!call(scr::ini_open_protect, self[bv::working_directory] + "qra.sci")) {
        call(fn::ini_close);
        return 0;
    }
    global[gv::game_data] = call(fn::ds_map_create);
    global[gv::game_data_stages] = call(fn::ds_map_create);
    for (int32_t i = 1; i <= 6; ++i) {
        Value section = Value("STAGE") + call(fn::string, i);
        Value stage = call(fn::ds_map_create);
        call(fn::ds_map_add, stage, "index", i);
        call(fn::ds_map_add, stage, "unlocked", call(fn::ini_read_real, section, "unlocked", i < 6 ? 1 : 0));
        call(fn::ds_map_add, stage, "cleared", call(fn::ini_read_real, section, "cleared", 0));
        call(fn::ds_map_add, stage, "emerald_1", call(fn::ini_read_real, section, "emerald_1", 0));
        call(fn::ds_map_add, stage, "emerald_2", call(fn::ini_read_real, section, "emerald_2", 0));
        call(fn::ds_map_add, stage, "emerald_3", call(fn::ini_read_real, section, "emerald_3", 0));
        call(fn::ds_map_add, stage, "upgrade_defense", call(fn::ini_read_real, section, "upgrade_defense", 0));
        call(fn::ds_map_add, stage, "upgrade_attack", call(fn::ini_read_real, section, "upgrade_attack", 0));
        call(fn::ds_map_add, stage, "upgrade_speed", call(fn::ini_read_real, section, "upgrade_speed", 0));
        call(fn::ds_map_add, stage, "boss_time", call(fn::ini_read_real, section, "boss_time", 0));
        call(fn::ds_map_add_map, global[gv::game_data_stages], call(fn::string, i), stage);
    }
    call(fn::ds_map_add_map, global[gv::game_data], "stages", global[gv::game_data_stages]);

    global[gv::game_data_ships] = call(fn::ds_map_create);
    for (int32_t i = 1; i <= 10; ++i) {
        Value section = Value("SHIP") + call(fn::string, i);
        Value ship = call(fn::ds_map_create);
        call(fn::ds_map_add, ship, "index", i);
        call(fn::ds_map_add, ship, "unlocked", call(fn::ini_read_real, section, "unlocked", ShipUnlockedDefault(i)));
        call(fn::ds_map_add, ship, "purchased", call(fn::ini_read_real, section, "purchased", ShipPurchasedDefault(i)));
        call(fn::ds_map_add, ship, "name", call(fn::ini_read_string, section, "name", "NAME"));
        call(fn::ds_map_add, ship, "price", call(fn::ini_read_real, section, "price", 0));
        call(fn::ds_map_add, ship, "defense", call(fn::ini_read_real, section, "defense", 1));
        call(fn::ds_map_add, ship, "attack", call(fn::ini_read_real, section, "attack", 1));
        call(fn::ds_map_add, ship, "mobility", call(fn::ini_read_real, section, "mobility", 1));
        call(fn::ds_map_add, ship, "defense_inc", call(fn::ini_read_real, section, "defense_inc", 0));
        call(fn::ds_map_add, ship, "attack_inc", call(fn::ini_read_real, section, "attack_inc", 0));
        call(fn::ds_map_add, ship, "mobility_inc", call(fn::ini_read_real, section, "mobility_inc", 0));
        call(fn::ds_map_add, ship, "feature", call(fn::ini_read_real, section, "feature", 0));
        call(fn::ds_map_add, ship, "max_stats", call(fn::ini_read_real, section, "max_stats", 3));
        call(fn::ds_map_add_map, global[gv::game_data_ships], call(fn::string, i), ship);
    }
    call(fn::ds_map_add_map, global[gv::game_data], "ships", global[gv::game_data_ships]);

    global[gv::game_data_stats] = call(fn::ds_map_create);
    for (const char* key :
         {"survival_best_time", "gems_collected", "rocks_destroyed", "mines_exploded", "enemies_destroyed",
          "minions_destroyed", "hits_taken", "total_deaths", "emeralds", "upgrade_points"})
        call(scr::data_stats_set_value, key, call(fn::ini_read_real, "STATS", key, 0));
    call(scr::data_stats_set_value, "ships", call(fn::ini_read_real, "STATS", "ships", 1));
    call(scr::data_stats_set_value, "bosses_defeated", call(fn::ini_read_real, "STATS", "bosses_defeated", 0));
    call(fn::ds_map_add_map, global[gv::game_data], "stats", global[gv::game_data_stats]);

    // The settings: both volumes at 8, everything on, layouts 1, nothing held.
    struct MiscDefault {
        const char* key;
        int32_t value;
    };
    static constexpr MiscDefault kMisc[] = {
        {"total_gems", 0},      {"first_play", 1},     {"show_tutorial", 1},    {"volume_music", 8},
        {"volume_sfx", 8},      {"pilot_enabled", 1},  {"pixel_perfect", 1},    {"shader", 1},
        {"keyboard_scheme", 1}, {"gamepad_scheme", 1}, {"upgrades_defense", 0}, {"upgrades_attack", 0},
        {"upgrades_speed", 0},
    };
    global[gv::game_data_misc] = call(fn::ds_map_create);
    for (const MiscDefault& misc : kMisc)
        call(scr::data_misc_set_value, misc.key, call(fn::ini_read_real, "MISC", misc.key, misc.value));
    call(fn::ds_map_add_map, global[gv::game_data], "misc", global[gv::game_data_misc]);

    call(scr::ini_close_protect);
    return 1;
}
