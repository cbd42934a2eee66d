/*
 * Answers the script names of online, advertising, console and phone services, in most cases with
 * a fixed number, a fixed text or a "not supported" log line. Each handler takes a result slot,
 * two instance pointers, an argument count and the arguments, and writes its answer into the slot.
 * The tables pair script names with handlers, several names often sharing one. Some tables are
 * exported for a registrar to add, while the functions at the end add rows themselves, either from
 * a table here or from the URL and OS modules. The handlers keep no state of their own; the clock,
 * the pause flag, the login flag and request ids come from other modules.
 */
#include "services/online/service_builtins.h"

#include <cstdio>
#include <cstring>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/save_area.h"
#include "core/timing.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "services/async_requests.h"
#include "services/kavo.h"
#include "services/online/achievement_cache.h"
#include "services/open_url.h"
#include "services/os_functions.h"

namespace {

using Args = ScriptValue*;

// Lets handlers write through the reference they are given, since the value API takes a pointer.
void SetReal(ScriptValue& result, double d) { ScriptValue_SetReal(&result, d); }
// Control comes back to the handler after a report, so each handler returns by itself and must
// already have put its failure answer into the result.
void Report(const char* message) { ReportRuntimeError(message, false); }
// Tests the kind tag only. A string value can still carry no text, which is why F_CloudFileSave
// checks the pointer it gets from ScriptValue_GetString.
bool IsText(const ScriptValue& v) { return v.Kind() == KIND_STRING; }

// The answer is a template argument, so each constant gets its own plain function whose address
// fits a table row, with no data to pass along. F_Real<-1> and F_Real<0> are two separate
// functions. The arguments are never looked at, so a wrong count or kind goes unreported here.
template <int Value>
void F_Real(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    SetReal(result, Value);
}
// Answers a string value of length zero, so a script that expects text gets text and not a number.
void F_EmptyText(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) { ScriptValue_SetString(&result, ""); }
// Writes nothing at all: the script sees whatever the caller had put in the result before the
// call. Choose F_Real<0> instead when a definite 0 is wanted.
void F_Untouched(ScriptValue&, CInstance*, CInstance*, int32_t, Args) {}

// ---- achievements ----

// No arguments allowed; answers the value.
template <int Value>
void F_AchievementNoArgs(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args) {
    // The 0 is stored before the count is checked, so the early return below already has its
    // answer. The handlers below that can fail on their arguments and give a number follow the
    // same order.
    SetReal(result, 0);
    if (argc != 0) {
        Report("Illegal argument count");
        return;
    }
    // Reached only with no arguments. The table uses this template with 0, so a good call and a
    // refused one give the same number and differ only in the report.
    SetReal(result, Value);
}

void F_AchievementAvailable(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args) {
    SetReal(result, 0);
    if (argc != 0) {
        Report("Illegal argument count");
        return;
    }
    // Scripts get the login flag as a number, 1 or 0. A call with arguments also answers 0, so it
    // reads as "not logged in" apart from the report.
    SetReal(result, Achievement_LoggedIn() ? 1.0 : 0.0);
}

// A name and a number; no service takes them on this platform.
void F_AchievementPost(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    SetReal(result, 0);
    // The count has to be tested before the kinds, because args[0] and args[1] may be read only
    // once two arguments are known to exist.
    if (argc != 2) {
        Report("Illegal argument count");
        return;
    }
    // The order matters: text first, number second. ("a", 5) passes and (5, "a") is reported. When
    // both fit nothing more happens, and the 0 stored at the top is the answer.
    if (!IsText(args[0]) || !args[1].IsNumber()) {
        Report("Illegal argument type");
        return;
    }
}

void F_AchievementEvent(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // Index 0 is read only when at least one argument came in. The value it yields is not kept,
    // and the log line and the 0 follow in either case.
    if (argc >= 1) ZQGS(args, 0);
    LogConsole->Output("Calling F_Kavo_AchievementEvent\n");
    SetReal(result, 0);
}

// ---- cloud saves: no cloud service; the request id is taken, no event follows ----

bool TwoTexts(ScriptValue& result, int32_t argc, const ScriptValue* args) {
    // Shared front check of the two cloud save calls. It leaves 0 in the result even when it
    // returns true, so a caller that gives up later can simply return, and one that succeeds
    // overwrites the 0 with a request id.
    SetReal(result, 0);
    if (argc != 2) {
        Report("Illegal argument count");
        return false;
    }
    if (!IsText(args[0]) || !IsText(args[1])) {
        Report("Illegal argument type");
        return false;
    }
    return true;
}

void F_CloudFileSave(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // A false return means the report has been made and the result is already 0, so nothing is
    // left to do here.
    if (!TwoTexts(result, argc, args)) return;
    const char* name = ScriptValue_GetString(&args[0]);
    // A string value without text is treated as an empty name, so the lookups and the %s below
    // never get a null pointer.
    if (name == nullptr) name = "";
    // The save area wins when both places hold the name. The choice is remembered because the load
    // and the path in the error message must use the same place as the lookup.
    const bool inSaveArea = LoadSave_SaveFileExists(name);
    if (!inSaveArea && !LoadSave_GameFileExists(name)) {
        // Neither place has the file, so there is no mapped path to show and the script's own name
        // is logged. The answer stays 0 and no request id is used up.
        LogConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    // The loader needs somewhere to write the size; the value is not read afterwards.
    int32_t size = 0;
    uint8_t* bytes = inSaveArea ? LoadSave_LoadSaveFile(name, &size) : LoadSave_LoadGameFile(name, &size);
    // The file was found but could not be loaded. The mapped path is worked out only now, for the
    // log line, so it names the place that was really tried.
    if (bytes == nullptr) {
        char path[LOADSAVE_PATH_CAPACITY];
        if (inSaveArea)
            LoadSave_MapSavePath(path, sizeof path, name);
        else
            LoadSave_MapGamePath(path, sizeof path, name);
        LogConsole->Output("ERROR!!! :: Failed to open file: %s\n", path);
        return;
    }
    // The loaded bytes belong to this function and are not sent anywhere: the load only shows that
    // the file can be read. They are released before the id is taken, and the failure paths above
    // return without holding a buffer.
    MEM_FREE(bytes);
    // An id is taken only after the load has worked, so a failed save answers 0 and leaves the id
    // sequence alone.
    SetReal(result, Async_TakeRequestId());
}

void F_CloudStringSave(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    if (!TwoTexts(result, argc, args)) return;
    // Both texts have passed the kind check but their contents are not read. An empty string
    // therefore gets an id like any other.
    SetReal(result, Async_TakeRequestId());
}

void F_CloudSynchronise(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    // No argument check here: every call takes a fresh id, whatever was passed.
    SetReal(result, Async_TakeRequestId());
}

// ---- advertising ----

void F_EnableAds(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    SetReal(result, 0);
    if (argc != 5) {
        Report("Illegal argument count");
        return;
    }
    // Checks the five arguments from left to right and stops at the first that is not a number, so
    // one bad call gives one report. The result is 0 whether or not the check passes.
    for (int32_t i = 0; i < 5; ++i) {
        if (!args[i].IsNumber()) {
            Report("Illegal argument type");
            return;
        }
    }
}

// Whether argument `index` (when given) names an advertising slot 0..4.
bool SlotOk(int32_t argc, Args args, int32_t index) {
    // An absent argument counts as fine. Kavo_DisableAds is registered with no arguments, so argc
    // 0 <= index 0 returns true here and args is not touched.
    if (argc <= index) return true;
    const double slot = ZQGR(args, index);
    // Both ends are allowed: 0 and 4 pass, -1 and 4.5 are reported. The test is on the real
    // number, so 3.5 passes as well.
    if (slot < 0.0 || slot > 4.0) {
        Report("Illegal advertising slot number");
        return false;
    }
    return true;
}

// The slot is the third argument, index 2. The check is run for its report alone: the returned
// flag is dropped and the result is left untouched.
void F_AdsMove(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) { SlotOk(argc, args, 2); }
// Same as the move call, but the slot is the first argument. With none given there is nothing to
// check.
void F_AdsDisable(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) { SlotOk(argc, args, 0); }
// Serves both width and height. The answer is 0 even for a slot that was just reported, so the
// flag from SlotOk is not needed.
void F_AdsDisplaySize(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    SlotOk(argc, args, 0);
    SetReal(result, 0);
}

void F_GetTimer(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    // Microseconds as a real number. A double holds whole numbers exactly up to 2 to the 53rd,
    // which is about 285 years of microseconds, so the conversion drops nothing in practice.
    SetReal(result, static_cast<double>(Timing_GetMicroseconds()));
}

void F_FacebookStatus(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    // A constant state: no login is ever started here, because the login name in the social table
    // just answers 0.
    ScriptValue_SetString(&result, "IDLE");
}

void F_IsPaused(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    // Reads the flag at the moment of the call, so a script that wants to follow pauses has to ask
    // again.
    SetReal(result, Kavo_IsPaused() ? 1.0 : 0.0);
}

// ---- analytics ----

void F_AnalyticsEvent(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    // The first argument is read if there is one and its value dropped. The result is left
    // untouched.
    if (argc >= 1) ZQGS(args, 0);
}

void F_AnalyticsEventExt(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    if (argc >= 1) ZQGS(args, 0);
    // After the event name the arguments come in twos. With argc 5 there are (5 - 1) / 2 = 2
    // pairs; with argc 4 the division gives 1 and the last argument is not looked at. The argc > 1
    // test gives 0 pairs for a call with only a name or nothing.
    const int32_t pairs = argc > 1 ? (argc - 1) / 2 : 0;
    for (int32_t i = 0; i < pairs; ++i) {
        // Pair i sits at 1 + 2i and 2 + 2i, so pair 0 is arguments 1 and 2, and pair 1 is
        // arguments 3 and 4. Both stay below argc because of how the pair count was rounded down.
        if (!IsText(args[1 + 2 * i]) || !args[2 + 2 * i].IsNumber()) {
            Error_Show("malformed analytics parameter must be string, number pair", false);
            // One message per call: later pairs are not checked once one is bad.
            return;
        }
    }
}

// ---- Windows Phone tiles ----

constexpr const char* kWinPhoneNotSupported = "Windows Phone functionality not supported on this platform\n";

// What the one tile handler needs to check a call and word its complaint. The script name is
// repeated here because a handler is not told under which name it was called.
struct WinPhoneName {
    const char* name;
    // The word shown between the brackets of the usage message; it takes no part in the check.
    const char* parameter;
    bool text;  // one string; else one number
};
// Rows are picked by position: F_WinPhoneTile<4> uses the row at index 4. A row inserted in the
// middle shifts all later ones, so the indices in kAnalytics have to move with it.
constexpr WinPhoneName kWinPhoneNames[] = {
    {"winphone_tile_title", "title", true},
    {"winphone_tile_back_title", "title", true},
    {"winphone_tile_back_content", "content", true},
    {"winphone_tile_back_content_wide", "content", true},
    {"winphone_tile_front_image", "filename", true},
    {"winphone_tile_front_image_small", "filename", true},
    {"winphone_tile_front_image_wide", "filename", true},
    {"winphone_tile_back_image", "filename", true},
    {"winphone_tile_back_image_wide", "filename", true},
    {"winphone_tile_icon_image", "filename", true},
    {"winphone_tile_small_icon_image", "filename", true},
    {"winphone_tile_small_background_image", "filename", true},
    {"winphone_tile_count", "count", false},
    {"winphone_tile_background_color", "color", false},
    {"winphone_tile_background_color", "color", false},  // winphone_tile_background_colour's line
};

template <int Index>
void F_WinPhoneTile(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    // The template index ties one registered name to one row, giving fifteen functions, 0 to 14,
    // out of this single body.
    const WinPhoneName& entry = kWinPhoneNames[Index];
    // The count is tested first, and && stops there when it is wrong, so args[0] is read only when
    // it exists. For "winphone_tile_count" the row asks for a number, so 3 passes and "3" does
    // not.
    const bool ok = argc == 1 && (entry.text ? IsText(args[0]) : args[0].IsNumber());
    if (ok)
        LogConsole->Output("%s", kWinPhoneNotSupported);
    else
        LogConsole->Output("incorrect arguments to %s( %s )\n", entry.name, entry.parameter);
    // A good call and a bad one both answer 0; only the log line tells them apart.
    SetReal(result, 0);
}

void F_WinPhoneNotSupported(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    // The message goes through "%s" so that it is printed as data and not read as a format. It
    // carries its own line break.
    LogConsole->Output("%s", kWinPhoneNotSupported);
    SetReal(result, 0);
}

void F_WinPhoneCycleImages(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    SetReal(result, 0);
    // One to nine arguments are accepted and the first must be text. The lower bound comes first
    // so that args[0] is not read on an empty call. The other arguments are not examined.
    if (argc >= 1 && argc <= 9 && IsText(args[0])) {
        LogConsole->Output("%s", kWinPhoneNotSupported);
        return;
    }
    LogConsole->Output(
        "incorrect arguments to winphone_tile_cycle_images( filename1, filename2, ... up to filename9 )\n");
    // Besides the usage line in the log this path raises a runtime report, which the single-value
    // tile calls do not do.
    Report("Illegal argument count");
}

// ---- Windows 8 and push notifications ----

void F_Win8(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    // One body serves the whole Windows 8 table, so the line does not say which name was called.
    // Each call logs again.
    LogConsole->Output("Windows8 functionality not supported\n");
    SetReal(result, 0);
}

void F_PushLocalNotification(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    LogConsole->Output("Push notification functionality not supported on this platform\n");
    // Unlike the other three push names, which answer -1 without a word, this one logs and answers
    // 0.
    SetReal(result, 0);
}

// The third field is the argument count given to registration. The Kavo_ spellings share their
// handlers with achievement_ names, so a change to such a handler changes both. The three cloud
// names at the end are the ones here that hand out request ids.
const BuiltinFunctionDef kAchievementCloud[] = {
    {"Kavo_LoginAchievements", F_AchievementNoArgs<0>, 0},
    {"achievement_login", F_AchievementNoArgs<0>, 0},
    {"Kavo_LogoutAchievements", F_AchievementNoArgs<0>, 0},
    {"achievement_logout", F_AchievementNoArgs<0>, 0},
    {"Kavo_AchievementsAvailable", F_AchievementAvailable, 0},
    {"achievement_available", F_AchievementAvailable, 0},
    {"Kavo_PostAchievement", F_AchievementPost, 2},
    {"achievement_post", F_AchievementPost, 2},
    {"achievement_increment", F_AchievementPost, 2},
    {"Kavo_PostScore", F_AchievementPost, 2},
    {"achievement_post_score", F_AchievementPost, 2},
    {"achievement_event", F_AchievementEvent, 1},
    {"achievement_show_achievements", F_Real<0>, 0},
    {"achievement_show_leaderboards", F_Real<0>, 0},
    {"achievement_load_friends", F_Real<0>, 0},
    {"achievement_load_progress", F_Real<0>, 0},
    {"achievement_get_challenges", F_Real<0>, 0},
    {"achievement_reset", F_Real<0>, 0},
    {"achievement_show", F_Real<0>, 2},
    {"achievement_get_pic", F_Real<0>, 1},
    {"achievement_get_info", F_Real<0>, 1},
    {"achievement_load_leaderboard", F_Real<0>, 4},
    {"achievement_send_challenge", F_Real<0>, 5},
    {"achievement_show_challenge_notifications", F_Real<0>, 3},
    {"cloud_file_save", F_CloudFileSave, 2},
    {"cloud_string_save", F_CloudStringSave, 2},
    {"cloud_synchronise", F_CloudSynchronise, 0},
};

// The two timer names are the only rows here that read live state. The rest ignore the call, check
// its arguments or answer a constant. F_Untouched rows leave the result alone and F_Real<0> rows
// set it, so swapping one for the other changes what a script sees.
const BuiltinFunctionDef kAds[] = {
    {"Kavo_EnableAds", F_EnableAds, 5},
    {"ads_enable", F_Untouched, 3},
    {"ads_setup", F_Untouched, 2},
    {"ads_set_reward_callback", F_Untouched, 1},
    {"ads_event", F_Untouched, 1},
    {"ads_event_preload", F_Untouched, 1},
    {"ads_engagement_launch", F_Untouched, 1},
    {"pocketchange_display_shop", F_Untouched, 0},
    {"pocketchange_display_reward", F_Untouched, 0},
    {"Kavo_LeaveRating", F_Untouched, 4},
    {"shop_leave_rating", F_Untouched, 4},
    {"ads_move", F_AdsMove, 3},
    {"Kavo_DisableAds", F_AdsDisable, 0},
    {"ads_disable", F_AdsDisable, 1},
    {"ads_get_display_width", F_AdsDisplaySize, 1},
    {"ads_get_display_height", F_AdsDisplaySize, 1},
    {"ads_interstitial_available", F_Real<0>, 0},
    {"ads_interstitial_display", F_Real<0>, 0},
    {"ads_engagement_available", F_Real<0>, 1},
    {"ads_engagement_active", F_Real<0>, 1},
    {"clickable_add", F_Real<0>, 6},
    {"clickable_add_ext", F_Real<0>, 8},
    {"clickable_change", F_Real<0>, 4},
    {"clickable_change_ext", F_Real<0>, 5},
    {"clickable_delete", F_Real<0>, 1},
    {"clickable_exists", F_Real<0>, 1},
    {"clickable_set_style", F_Real<0>, 2},
    {"playhaven_position_notification_badge", F_Real<0>, 4},
    {"playhaven_add_notification_badge", F_Real<0>, 5},
    {"playhaven_hide_notification_badge", F_Real<0>, 0},
    {"playhaven_update_notification_badge", F_Real<0>, 0},
    {"Kavo_GetPlatform", F_Real<0>, 0},
    {"Kavo_GetDevice", F_Real<-1>, 0},
    {"Kavo_GetCPUDetails", F_Real<0>, 0},
    {"Kavo_GetSessionKey", F_Real<0>, 0},
    {"Kavo_GetTimer", F_GetTimer, 0},
    {"get_timer", F_GetTimer, 0},
    {"Kavo_GetTiltX", F_Real<0>, 0},
    {"device_get_tilt_x", F_Real<0>, 0},
    {"Kavo_GetTiltY", F_Real<0>, 0},
    {"device_get_tilt_y", F_Real<0>, 0},
    {"Kavo_GetTiltZ", F_Real<0>, 0},
    {"device_get_tilt_z", F_Real<0>, 0},
};

// Kavo_OSPauseEvent and os_is_paused are the rows that read live state; the others give constants
// or leave the result alone. Names that ask for a picture answer -1, while names that ask whether
// something is open or online answer 0.
const BuiltinFunctionDef kSocial[] = {
    {"Kavo_OF_StartDashboard", F_Untouched, 0},
    {"openfeint_start", F_Untouched, 0},
    {"Kavo_OF_AddAchievement", F_Untouched, 2},
    {"achievement_map_achievement", F_Untouched, 2},
    {"Kavo_OF_AddLeaderboard", F_Untouched, 3},
    {"achievement_map_leaderboard", F_Untouched, 3},
    {"Kavo_OF_SendChallenge", F_Untouched, 3},
    {"openfeint_send_challenge", F_Untouched, 3},
    {"Kavo_OF_SendInvite", F_Untouched, 1},
    {"openfeint_send_invite", F_Untouched, 1},
    {"Kavo_OF_SendSocial", F_Untouched, 3},
    {"openfeint_send_social", F_Untouched, 3},
    {"Kavo_OF_SetURL", F_Untouched, 1},
    {"openfeint_set_url", F_Untouched, 1},
    {"Kavo_OF_SendChallengeResult", F_Untouched, 2},
    {"openfeint_send_result", F_Untouched, 2},
    {"Kavo_OF_AcceptChallenge", F_EmptyText, 0},
    {"openfeint_accept_challenge", F_EmptyText, 0},
    {"Kavo_OF_IsOnline", F_Real<0>, 0},
    {"achievement_login_status", F_Real<0>, 0},
    {"Kavo_SelectPicture", F_Real<-1>, 0},
    {"device_ios_get_imagename", F_Real<-1>, 0},
    {"Kavo_GetPictureSprite", F_Real<-1>, 0},
    {"device_ios_get_image", F_Real<-1>, 0},
    {"Kavo_IsKeypadOpen", F_Real<0>, 0},
    {"device_is_keypad_open", F_Real<0>, 0},
    {"facebook_init", F_Real<0>, 0},
    {"facebook_login", F_Real<0>, 2},
    {"facebook_graph_request", F_Real<0>, 4},
    {"facebook_dialog", F_Real<0>, 3},
    {"facebook_launch_offerwall", F_Real<0>, 1},
    {"facebook_post_message", F_Real<0>, 7},
    {"facebook_send_invite", F_Real<0>, 5},
    {"facebook_logout", F_Real<0>, 0},
    {"facebook_check_permission", F_Real<0>, 1},
    {"facebook_request_read_permissions", F_Real<0>, 1},
    {"facebook_request_publish_permissions", F_Real<0>, 1},
    {"facebook_status", F_FacebookStatus, 0},
    {"facebook_user_id", F_EmptyText, 0},
    {"facebook_accesstoken", F_EmptyText, 0},
    {"Kavo_OSPauseEvent", F_IsPaused, 0},
    {"os_is_paused", F_IsPaused, 0},
};

// code_is_compiled answers 1 in every case. The vaultkeep names all give text, even the two that
// sound like yes-or-no questions, so a script gets an empty string from them and not 0.
const BuiltinFunctionDef kCompiled[] = {
    {"code_is_compiled", F_Real<1>, 0}, {"vaultkeepLogin", F_EmptyText, 2},      {"vaultkeepSave", F_EmptyText, 2},
    {"vaultkeepLoad", F_EmptyText, 1},  {"vaultkeepIsLoggedIn", F_EmptyText, 0}, {"vaultkeepIsLoaded", F_EmptyText, 0},
};

// The argument is accepted and ignored; the call changes no setting and answers 0.
const BuiltinFunctionDef kPower[] = {
    {"os_powersave_enable", F_Real<0>, 1},
};

// The number in each F_WinPhoneTile<...> must be the position of the same name in kWinPhoneNames,
// or the handler checks for the wrong kind and names another function in its message. The two
// names registered with -1 take a varying number of arguments, and their handlers do the counting.
const BuiltinFunctionDef kAnalytics[] = {
    {"analytics_event", F_AnalyticsEvent, 1},
    {"analytics_event_ext", F_AnalyticsEventExt, -1},
    {"winphone_tile_title", F_WinPhoneTile<0>, 1},
    {"winphone_tile_back_title", F_WinPhoneTile<1>, 1},
    {"winphone_tile_back_content", F_WinPhoneTile<2>, 1},
    {"winphone_tile_back_content_wide", F_WinPhoneTile<3>, 1},
    {"winphone_tile_front_image", F_WinPhoneTile<4>, 1},
    {"winphone_tile_front_image_small", F_WinPhoneTile<5>, 1},
    {"winphone_tile_front_image_wide", F_WinPhoneTile<6>, 1},
    {"winphone_tile_back_image", F_WinPhoneTile<7>, 1},
    {"winphone_tile_back_image_wide", F_WinPhoneTile<8>, 1},
    {"winphone_tile_icon_image", F_WinPhoneTile<9>, 1},
    {"winphone_tile_small_icon_image", F_WinPhoneTile<10>, 1},
    {"winphone_tile_small_background_image", F_WinPhoneTile<11>, 1},
    {"winphone_tile_count", F_WinPhoneTile<12>, 1},
    {"winphone_tile_background_color", F_WinPhoneTile<13>, 1},
    {"winphone_tile_background_colour", F_WinPhoneTile<14>, 1},
    {"winphone_tile_wide_content", F_WinPhoneNotSupported, 2},
    {"winphone_tile_cycle_images", F_WinPhoneCycleImages, -1},
    {"immersion_play_effect", F_Untouched, 1},
    {"immersion_stop", F_Untouched, 0},
};

// One stub for each kind of answer, a number and a text.
const BuiltinFunctionDef kExtensionStubs[] = {
    {"extension_stubfunc_real", F_Real<0>, 0},
    {"extension_stubfunc_string", F_EmptyText, 0},
};

// Every row made by this macro shares F_Real<-1>, so the answer for the whole table is set in this
// one place. A name that needs another answer has to be written as a full row.
#define CONSOLE(name, count) \
    { name, F_Real<-1>, count }
// Only names and argument counts differ between rows. A script can call any of these and get -1,
// with no log line and no report from the handler.
const BuiltinFunctionDef kConsole[] = {
    CONSOLE("ps4_share_screenshot_enable", 1),
    CONSOLE("ps4_share_video_enable", 1),
    CONSOLE("xboxone_get_user_count", 0),
    CONSOLE("xboxone_get_user", 1),
    CONSOLE("xboxone_get_activating_user", 1),
    CONSOLE("xboxone_user_is_active", 1),
    CONSOLE("xboxone_user_is_guest", 1),
    CONSOLE("xboxone_user_is_signed_in", 1),
    CONSOLE("xboxone_user_is_remote", 1),
    CONSOLE("xboxone_gamedisplayname_for_user", 1),
    CONSOLE("xboxone_appdisplayname_for_user", 1),
    CONSOLE("xboxone_user_id_for_user", 1),
    CONSOLE("xboxone_agegroup_for_user", 1),
    CONSOLE("xboxone_gamerscore_for_user", 1),
    CONSOLE("xboxone_reputation_for_user", 1),
    CONSOLE("xboxone_user_for_pad", 1),
    CONSOLE("xboxone_pad_count_for_user", 1),
    CONSOLE("xboxone_pad_for_user", 2),
    CONSOLE("xboxone_sponsor_for_user", 2),
    CONSOLE("xboxone_show_account_picker", 2),
    CONSOLE("xboxone_sprite_add_from_gamerpicture", 4),
    CONSOLE("xboxone_show_profile_card_for_user", 2),
    CONSOLE("xboxone_set_savedata_user", 1),
    CONSOLE("xboxone_get_savedata_user", 0),
    CONSOLE("xboxone_get_file_error", 0),
    CONSOLE("xboxone_was_terminated", 0),
    CONSOLE("xboxone_is_suspending", 0),
    CONSOLE("xboxone_is_constrained", 0),
    CONSOLE("xboxone_suspend", 0),
    CONSOLE("xboxone_show_help", 1),
    CONSOLE("xboxone_check_privilege", 3),
    CONSOLE("xboxone_fire_event", -1),
    CONSOLE("xboxone_get_stats_for_user", -1),
    CONSOLE("xboxone_stats_setup", 2),
    CONSOLE("xboxone_set_rich_presence", 3),
    CONSOLE("xboxone_matchmaking_create", 4),
    CONSOLE("xboxone_matchmaking_find", 3),
    CONSOLE("xboxone_matchmaking_start", 1),
    CONSOLE("xboxone_matchmaking_stop", 1),
    CONSOLE("xboxone_matchmaking_session_get_users", 1),
    CONSOLE("xboxone_matchmaking_session_leave", 1),
    CONSOLE("xboxone_matchmaking_send_invites", 3),
    CONSOLE("xboxone_matchmaking_set_joinable_session", 2),
    CONSOLE("xboxone_matchmaking_join_invite", 4),
    CONSOLE("xboxone_chat_add_user_to_channel", 2),
    CONSOLE("xboxone_chat_remove_user_from_channel", 2),
    CONSOLE("xboxone_chat_set_muted", 1),
    CONSOLE("xboxone_set_service_configuration_id", 1),
    CONSOLE("xboxlive_get_user_count", 0),
    CONSOLE("xboxlive_get_user", 1),
    CONSOLE("xboxlive_get_activating_user", 1),
    CONSOLE("xboxlive_user_is_active", 1),
    CONSOLE("xboxlive_user_is_guest", 1),
    CONSOLE("xboxlive_user_is_signed_in", 1),
    CONSOLE("xboxlive_user_is_remote", 1),
    CONSOLE("xboxlive_gamedisplayname_for_user", 1),
    CONSOLE("xboxlive_appdisplayname_for_user", 1),
    CONSOLE("xboxlive_user_id_for_user", 1),
    CONSOLE("xboxlive_agegroup_for_user", 1),
    CONSOLE("xboxlive_gamerscore_for_user", 1),
    CONSOLE("xboxlive_reputation_for_user", 1),
    CONSOLE("xboxlive_user_for_pad", 1),
    CONSOLE("xboxlive_pad_count_for_user", 1),
    CONSOLE("xboxlive_pad_for_user", 2),
    CONSOLE("xboxlive_sponsor_for_user", 2),
    CONSOLE("xboxlive_show_account_picker", 2),
    CONSOLE("xboxlive_sprite_add_from_gamerpicture", 4),
    CONSOLE("xboxlive_show_profile_card_for_user", 2),
    CONSOLE("xboxlive_generate_player_session_id", 0),
    CONSOLE("xboxlive_set_savedata_user", 1),
    CONSOLE("xboxlive_get_savedata_user", 0),
    CONSOLE("xboxlive_get_file_error", 0),
    CONSOLE("xboxlive_fire_event", -1),
    CONSOLE("xboxlive_get_stats_for_user", -1),
    CONSOLE("xboxlive_stats_setup", 2),
    CONSOLE("xboxlive_set_rich_presence", 3),
    CONSOLE("xboxlive_matchmaking_create", 4),
    CONSOLE("xboxlive_matchmaking_find", 3),
    CONSOLE("xboxlive_matchmaking_start", 1),
    CONSOLE("xboxlive_matchmaking_stop", 1),
    CONSOLE("xboxlive_matchmaking_session_get_users", 1),
    CONSOLE("xboxlive_matchmaking_session_leave", 1),
    CONSOLE("xboxlive_matchmaking_send_invites", 3),
    CONSOLE("xboxlive_matchmaking_set_joinable_session", 2),
    CONSOLE("xboxlive_matchmaking_join_invite", 4),
    CONSOLE("xboxlive_chat_add_user_to_channel", 2),
    CONSOLE("xboxlive_chat_remove_user_from_channel", 2),
    CONSOLE("xboxlive_chat_set_muted", 2),
    CONSOLE("xboxlive_set_service_configuration_id", 1),
    CONSOLE("uwp_was_terminated", 0),
    CONSOLE("uwp_is_suspending", 0),
    CONSOLE("uwp_is_constrained", 0),
    CONSOLE("uwp_suspend", 0),
    CONSOLE("uwp_show_help", 1),
    CONSOLE("uwp_check_privilege", 3),
    CONSOLE("psn_get_leaderboard_score_range", 4),
    CONSOLE("psn_default_user_name", 0),
    CONSOLE("psn_name_for_pad", 1),
    CONSOLE("psn_unlock_trophy", 2),
    CONSOLE("psn_init_np_libs", 3),
    CONSOLE("psn_exit_np_libs", 0),
    CONSOLE("psn_get_leaderboard_score", 2),
    CONSOLE("psn_post_leaderboard_score", 3),
    CONSOLE("psn_check_np_availability", 2),
    CONSOLE("psn_tick_error_dialog", 0),
    CONSOLE("psn_get_friends_scores", 4),
    CONSOLE("psn_name_for_user", 1),
    CONSOLE("psn_default_user", 0),
    CONSOLE("psn_user_for_pad", 1),
    CONSOLE("psn_np_commerce_dialog_open", 3),
    CONSOLE("psn_np_commerce_dialog_tick", 0),
    CONSOLE("psn_np_notify_plus_feature", 3),
    CONSOLE("psn_set_content_restriction", 1),
    CONSOLE("psn_load_modules", 0),
    CONSOLE("psn_content_restriction_add", 2),
    CONSOLE("psn_net_check", 1),
    CONSOLE("psn_setup_trophies", 0),
    CONSOLE("psn_tick", 0),
    CONSOLE("psn_init_trophy", 1),
    CONSOLE("psn_np_status", 1),
    CONSOLE("matchmaking_reset_create_params", 0),
    CONSOLE("matchmaking_add_create_param", 2),
    CONSOLE("matchmaking_session_create", 2),
    CONSOLE("matchmaking_session_get_users", 1),
    CONSOLE("matchmaking_session_get_owner", 1),
    CONSOLE("matchmaking_session_set_closed", 1),
    CONSOLE("matchmaking_session_set_open", 1),
    CONSOLE("matchmaking_reset_find_params", 0),
    CONSOLE("matchmaking_add_find_param", 3),
    CONSOLE("matchmaking_session_find", 0),
    CONSOLE("matchmaking_session_join", 1),
    CONSOLE("matchmaking_session_leave", 1),
    CONSOLE("matchmaking_session_update", 1),
    CONSOLE("matchmaking_start", 2),
    CONSOLE("matchmaking_stop", 0),
    CONSOLE("matchmaking_send_invites", 3),
    CONSOLE("matchmaking_tick_invites", 0),
    CONSOLE("matchmaking_join_invite", 1),
};
#undef CONSOLE

// All rows share F_Win8, so each call logs one line and answers 0, including the names that read
// like queries.
const BuiltinFunctionDef kWin8[] = {
    {"win8_livetile_tile_notification", F_Win8, 4},
    {"win8_livetile_tile_clear", F_Win8, 0},
    {"win8_livetile_badge_notification", F_Win8, 1},
    {"win8_livetile_badge_clear", F_Win8, 0},
    {"win8_livetile_queue_enable", F_Win8, 1},
    {"win8_appbar_enable", F_Win8, 1},
    {"win8_appbar_add_element", F_Win8, 6},
    {"win8_appbar_remove_element", F_Win8, 1},
    {"win8_share_image", F_Win8, 3},
    {"win8_share_screenshot", F_Win8, 2},
    {"win8_share_file", F_Win8, 3},
    {"win8_share_url", F_Win8, 3},
    {"win8_share_text", F_Win8, 3},
    {"win8_settingscharm_add_entry", F_Win8, 2},
    {"win8_settingscharm_add_html_entry", F_Win8, 3},
    {"win8_settingscharm_add_xaml_entry", F_Win8, 4},
    {"win8_settingscharm_set_xaml_property", F_Win8, 4},
    {"win8_settingscharm_get_xaml_property", F_Win8, 3},
    {"win8_settingscharm_remove_entry", F_Win8, 1},
    {"win8_search_enable", F_Win8, 1},
    {"win8_search_disable", F_Win8, 0},
    {"win8_search_add_suggestions", F_Win8, 1},
    {"win8_device_touchscreen_available", F_Win8, 0},
    {"win8_secondarytile_pin", F_Win8, 8},
    {"win8_secondarytile_delete", F_Win8, 1},
    {"win8_secondarytile_badge_notification", F_Win8, 2},
    {"win8_livetile_notification_begin", F_Win8, 1},
    {"win8_livetile_notification_secondary_begin", F_Win8, 2},
    {"win8_livetile_notification_expiry", F_Win8, 1},
    {"win8_livetile_notification_tag", F_Win8, 1},
    {"win8_livetile_notification_text_add", F_Win8, 1},
    {"win8_livetile_notification_image_add", F_Win8, 1},
    {"win8_livetile_notification_end", F_Win8, 0},
};

// Not exported as a table like the others: PlatformServices_RegisterPush is the way these rows get
// registered.
const BuiltinFunctionDef kPush[] = {
    {"push_local_notification", F_PushLocalNotification, 4},
    {"push_get_first_local_notification", F_Real<-1>, 1},
    {"push_get_next_local_notification", F_Real<-1>, 1},
    {"push_cancel_local_notification", F_Real<-1>, 1},
};

// Adds the row of a module's table named `name` with this family's count.
void AddFrom(const BuiltinFunctionDef* table, int32_t count, const char* name, int32_t argumentCount) {
    // Walks the table in order and takes the first exact, case-sensitive match. The handler comes
    // from the table but the count from the caller: url_open stands in its module's table with -1
    // and is added here with 1. If no row has the name, nothing is added and nothing is logged, so
    // a renamed row in the other module would drop out quietly.
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(table[i].name, name) == 0) {
            Function_Add(name, table[i].function, argumentCount);
            return;
        }
    }
}

}  // namespace

// The row arrays above are private to this source, and these objects are the way in for other
// code. A const at namespace scope is normally private too; the extern declarations in the
// included header are what make these visible to the linker.
const BuiltinFunctionTable kServiceAchievementCloudFunctions = Builtin_MakeTable(kAchievementCloud);
const BuiltinFunctionTable kServiceAdsFunctions = Builtin_MakeTable(kAds);
const BuiltinFunctionTable kServiceSocialFunctions = Builtin_MakeTable(kSocial);
const BuiltinFunctionTable kServiceCompiledFunctions = Builtin_MakeTable(kCompiled);
const BuiltinFunctionTable kServicePowerFunctions = Builtin_MakeTable(kPower);
const BuiltinFunctionTable kServiceAnalyticsFunctions = Builtin_MakeTable(kAnalytics);
const BuiltinFunctionTable kServiceExtensionStubFunctions = Builtin_MakeTable(kExtensionStubs);
const BuiltinFunctionTable kServiceConsoleFunctions = Builtin_MakeTable(kConsole);
// PlatformServices_RegisterWin8 adds the same rows straight from kWin8, so a registrar should use
// one way or the other, not both.
const BuiltinFunctionTable kServiceWin8Functions = Builtin_MakeTable(kWin8);

void PlatformServices_AddUrlRows() {
    struct Row {
        const char* name;
        int32_t count;
    };
    // Rows are added in the order written here, which differs from the order in the URL module:
    // each url_ name is followed by its Kavo_ twin. The counts are the fixed ones for this family,
    // in place of the -1 that the module lists for the opening calls.
    static constexpr Row kRows[] = {{"url_open", 1},         {"Kavo_OpenURL", 1},  {"url_open_ext", 2},
                                    {"Kavo_OpenURL_ext", 2}, {"url_open_full", 3}, {"Kavo_OpenURL_full", 3},
                                    {"url_get_domain", 1}};
    // Each row is a fresh search through the URL table, so the order of that table does not
    // matter.
    for (const Row& row : kRows) AddFrom(kUrlFunctions, kUrlFunctionCount, row.name, row.count);
}

// Added on its own so that a registrar can place it apart from the other OS rows. It is given 0
// arguments whatever count its module lists.
void PlatformServices_AddOsInfoRow() { AddFrom(kOsQueryFunctions, kOsQueryFunctionCount, "os_get_info", 0); }

void PlatformServices_AddOsQueryRows() {
    for (int32_t i = 0; i < kOsQueryFunctionCount; ++i) {
        // This row belongs to PlatformServices_AddOsInfoRow. Without the skip, calling both
        // functions would hand the same name to registration twice.
        if (std::strcmp(kOsQueryFunctions[i].name, "os_get_info") == 0) continue;
        // Here, unlike in AddFrom, the module's own argument count is passed on, so a row added to
        // that module is picked up with no change here.
        Function_Add(kOsQueryFunctions[i].name, kOsQueryFunctions[i].function, kOsQueryFunctions[i].argumentCount);
    }
}

void PlatformServices_RegisterPush() {
    // Has no line break at its end, so the next log output continues on the same line.
    LogConsole->Output("InitPushFunctions...");
    Function_AddTable(kPush);
}

// Adds the rows without a log line, in contrast to the push family above.
void PlatformServices_RegisterWin8() { Function_AddTable(kWin8); }
