// The keys of the save data's four groups, in the order the save writes them.
#pragma once

namespace save_keys {

// Progress reads each key for stages 1 to 6, so these ten add 60 lines to the text a hold
// compares.
inline constexpr const char* kStage[] = {"index",         "unlocked",  "cleared",         "emerald_1",
                                         "emerald_2",     "emerald_3", "upgrade_defense", "upgrade_attack",
                                         "upgrade_speed", "boss_time"};
// Read for ships 1 to 10; a key added here also joins the comparison that decides whether a hold
// ends.
inline constexpr const char* kShip[] = {"index",        "unlocked", "purchased", "name",        "price",
                                        "defense",      "attack",   "mobility",  "defense_inc", "attack_inc",
                                        "mobility_inc", "feature",  "max_stats"};
// One set for the whole save, so the getter takes the key alone, without an index.
inline constexpr const char* kStats[] = {
    "survival_best_time", "gems_collected",    "rocks_destroyed", "mines_exploded",
    "enemies_destroyed",  "minions_destroyed", "hits_taken",      "total_deaths",
    "emeralds",           "upgrade_points",    "ships",           "bosses_defeated"};
// Progress skips "first_play" by its exact spelling; a change under another key here, even a
// volume, ends a hold that is on.
inline constexpr const char* kMisc[] = {"total_gems",      "first_play",     "show_tutorial",    "volume_music",
                                        "volume_sfx",      "pilot_enabled",  "pixel_perfect",    "shader",
                                        "keyboard_scheme", "gamepad_scheme", "upgrades_defense", "upgrades_attack",
                                        "upgrades_speed"};

}  // namespace save_keys
