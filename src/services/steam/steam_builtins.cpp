// The 80 steam_* builtins. Each checks that Steam runs and otherwise answers its
// Off value without calling anything (steam_initialised always answers); with
// Steam running it reads its arguments and calls the service or interface method
// behind it.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/builtin_table.h"
#include "core/save_area.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "data/ds/ds_helpers.h"
#include "data/file/file_system.h"
#include "services/async_requests.h"
#include "services/steam/steam.h"
#include "services/steam/steam_leaderboards.h"
#include "services/steam/steam_services.h"

namespace {

// Size of the path buffers on the stack. FindLocalFile gets its buffer as a pointer, where sizeof
// would give the pointer's size, so the capacity is passed beside it.
constexpr size_t kPathCapacity = 1024;

// ---- Results

void Real(ScriptValue& result, double value) { result = ScriptValue::Real(value); }
// Scripts get truth values as the numbers 1 and 0.
void Flag(ScriptValue& result, bool value) { Real(result, value ? 1.0 : 0.0); }
// A null text becomes the empty text, so callers may pass on what an interface returns without
// testing it.
void Text(ScriptValue& result, const char* text) { ScriptValue_SetString(&result, text != nullptr ? text : ""); }
// Used for ids and handles, because a double holds whole numbers exactly only up to
// 9007199254740992 (2 to the 53rd) and a Steam id such as 76561197960265733 is above that.
void Int64(ScriptValue& result, int64_t value) { result = ScriptValue::Int64(value); }

// True (with the Off value written) when Steam does not run.
bool Off(ScriptValue& result, double value) {
    // While Steam runs, the result is left untouched and the caller has to write it. When this
    // answers true the result is complete and the caller returns at once, before it asks for any
    // interface.
    if (Steam_IsInitialised()) return false;
    Real(result, value);
    return true;
}
// The form of Off for builtins that answer a text: the Off value is the empty text.
bool OffText(ScriptValue& result) {
    if (Steam_IsInitialised()) return false;
    Text(result, "");
    return true;
}
// The form of Off for ids and handles: -1 as a 64-bit integer, which stays distinct from the 0
// given when Steam runs but the interface is null.
bool OffInt64(ScriptValue& result) {
    if (Steam_IsInitialised()) return false;
    Int64(result, -1);
    return true;
}

// Gives each builtin the one signature that the table at the end stores, and the names `result`
// and `args` that the bodies use. Both are marked as possibly unused because some builtins take no
// arguments or leave the result undefined.
#define STEAM_BUILTIN(name) \
    void name([[maybe_unused]] ScriptValue& result, CInstance*, CInstance*, int32_t, [[maybe_unused]] ScriptValue* args)

// ---- Helpers of the services

bool LoggedOn() {
    // The interface is fetched again for each call instead of being kept, since the library may
    // have been unloaded in between. The && keeps BLoggedOn from being called on null and turns
    // that case into false.
    ISteamUser* user = Steam_User();
    return user != nullptr && user->BLoggedOn();
}

// Serves as the consumer app of the short query builtins. It asks the library for the id, and
// gives 0 when there is no utils interface.
AppId_t RunningAppId() {
    ISteamUtils* utils = Steam_Utils();
    return utils != nullptr ? utils->GetAppID() : 0;
}

// The path of a file the game names: its save-area copy when there is one, else
// its game-folder copy; empty when neither exists.
void FindLocalFile(char* path, size_t capacity, const char* name) {
    // Emptied first, so that callers can recognise a missing file by path[0] being zero. The save
    // area is tried before the game folder, so a file the game has written hides a shipped file of
    // the same name.
    path[0] = '\0';
    if (LoadSave_SaveFileExists(name)) {
        LoadSave_MapSavePath(path, capacity, name);
    } else if (LoadSave_GameFileExists(name)) {
        LoadSave_MapGamePath(path, capacity, name);
    }
}

// A script's index selects the entry: 0 is "Friends", 5 is "Achievements". The order is therefore
// part of what games rely on, and a new dialog belongs at the end.
const char* const kOverlayDialogs[] = {"Friends",  "Community",         "Players",
                                       "Settings", "OfficialGameGroup", "Achievements"};

// ---- Overlay, user and app queries

STEAM_BUILTIN(F_SteamActivateOverlay) {
    const int32_t index = ZQGI32(args, 0);
    if (Off(result, -1)) return;
    ISteamFriends* friends = Steam_Friends();
    // The cast folds two tests into one: -1 becomes 4294967295, which is not below 6, so negative
    // indexes are refused together with those that are too large.
    if (friends == nullptr || static_cast<uint32_t>(index) >= std::size(kOverlayDialogs)) {
        Real(result, 0);
        return;
    }
    friends->ActivateGameOverlay(kOverlayDialogs[index]);
    Real(result, 1);
}

STEAM_BUILTIN(F_SteamIsOverlayEnabled) {
    if (Off(result, -1)) return;
    ISteamUtils* utils = Steam_Utils();
    Flag(result, utils != nullptr && utils->IsOverlayEnabled());
}

STEAM_BUILTIN(F_SteamIsOverlayActivated) {
    if (Off(result, -1)) return;
    Real(result, Steam_IsOverlayActivated());
}

STEAM_BUILTIN(F_SteamGetPersonaName) {
    if (OffText(result)) return;
    ISteamFriends* friends = Steam_Friends();
    // "Unknown" stands for a null interface only; a null name from the library ends up as the
    // empty text through Text.
    Text(result, friends != nullptr ? friends->GetPersonaName() : "Unknown");
}

// Has no Off test, as the flag itself is the answer: 0 where most other builtins would give -1.
STEAM_BUILTIN(F_SteamInitialised) { Flag(result, Steam_IsInitialised()); }

STEAM_BUILTIN(F_SteamIsUserLoggedOn) {
    if (Off(result, -1)) return;
    Flag(result, LoggedOn());
}

STEAM_BUILTIN(F_SteamGetUserSteamId) {
    if (OffInt64(result)) return;
    ISteamUser* user = Steam_User();
    // The unsigned id is passed on bit for bit as a signed integer. Builtins that take a user id
    // cast it back, so the value survives the trip through a script.
    Int64(result, user != nullptr ? static_cast<int64_t>(user->GetSteamID()) : 0);
}

STEAM_BUILTIN(F_SteamCurrentGameLanguage) {
    if (OffText(result)) return;
    ISteamApps* apps = Steam_Apps();
    // The null for a missing interface is deliberate input to Text, which makes the empty text of
    // it.
    Text(result, apps != nullptr ? apps->GetCurrentGameLanguage() : nullptr);
}

STEAM_BUILTIN(F_SteamAvailableLanguages) {
    if (OffText(result)) return;
    ISteamApps* apps = Steam_Apps();
    Text(result, apps != nullptr ? apps->GetAvailableGameLanguages() : nullptr);
}

// The overlay call returns nothing, so 1 tells the script that Steam runs, not that a page was
// opened. The user and store forms below answer in the same way, and all three give 0, not -1,
// when Steam is off.
STEAM_BUILTIN(F_SteamActivateOverlayBrowser) {
    if (Off(result, 0)) return;
    const char* url = ZQGS(args, 0);
    if (ISteamFriends* friends = Steam_Friends(); friends != nullptr)
        friends->ActivateGameOverlayToWebPage(url != nullptr ? url : "");
    Real(result, 1);
}

STEAM_BUILTIN(F_SteamActivateOverlayUser) {
    if (Off(result, 0)) return;
    const char* dialog = ZQGS(args, 0);
    const int64_t user = Arg_GetInt64(args, 1);
    if (ISteamFriends* friends = Steam_Friends(); friends != nullptr)
        friends->ActivateGameOverlayToUser(dialog != nullptr ? dialog : "", static_cast<SteamId_t>(user));
    Real(result, 1);
}

STEAM_BUILTIN(F_SteamActivateOverlayStore) {
    if (Off(result, 0)) return;
    const int32_t app = ZQGI32(args, 0);
    if (ISteamFriends* friends = Steam_Friends(); friends != nullptr)
        friends->ActivateGameOverlayToStore(static_cast<AppId_t>(app), STEAM_OVERLAY_TO_STORE_FLAG_NONE);
    Real(result, 1);
}

STEAM_BUILTIN(F_SteamGetUserPersonaName) {
    if (Off(result, 0)) return;
    // The script gets the number that the service returns, not the name itself.
    Real(result, Steam_GetUserPersonaName(static_cast<SteamId_t>(Arg_GetInt64(args, 0))));
}

STEAM_BUILTIN(F_SteamGetAppId) {
    if (Off(result, -1)) return;
    Real(result, RunningAppId());
}

STEAM_BUILTIN(F_SteamGetUserAccountId) {
    if (Off(result, -1)) return;
    ISteamUser* user = Steam_User();
    // The cast keeps the low 32 bits of the Steam id, which are the account id: 0x0110000100000005
    // gives 5. An unsigned 32-bit number fits a double exactly, so Real loses nothing.
    Real(result, user != nullptr ? static_cast<uint32_t>(user->GetSteamID()) : 0);
}

STEAM_BUILTIN(F_SteamIsScreenshotRequested) {
    if (Off(result, -1)) return;
    Real(result, Steam_IsScreenshotRequested());
}

// The answers differ by cause: -1 when Steam is off or the file is not found, 0 when there is no
// interface or the library refuses the picture, otherwise the screenshot's handle. The library is
// given the mapped path, never the name from the script.
STEAM_BUILTIN(F_SteamSendScreenshot) {
    if (Off(result, -1)) return;
    const char* name = ZQGS(args, 0);
    const int32_t width = ZQGI32(args, 1);
    const int32_t height = ZQGI32(args, 2);
    char path[kPathCapacity];
    FindLocalFile(path, sizeof path, name != nullptr ? name : "");
    if (path[0] == '\0') {
        LogConsole->Output("steam_send_screenshot: failed to find file %s\n", name != nullptr ? name : "");
        Real(result, -1);
        return;
    }
    ISteamScreenshots* screenshots = Steam_Screenshots();
    // Null means that no thumbnail is supplied. Width and height go on as the script gave them;
    // nothing here compares them with the picture.
    Real(result, screenshots != nullptr ? screenshots->AddScreenshotToLibrary(path, nullptr, width, height) : 0);
}

// ---- Cloud files

STEAM_BUILTIN(F_SteamIsCloudEnabledForApp) {
    if (Off(result, -1)) return;
    ISteamRemoteStorage* storage = Steam_RemoteStorage();
    Flag(result, storage != nullptr && storage->IsCloudEnabledForApp());
}

STEAM_BUILTIN(F_SteamIsCloudEnabledForAccount) {
    if (Off(result, -1)) return;
    ISteamRemoteStorage* storage = Steam_RemoteStorage();
    Flag(result, storage != nullptr && storage->IsCloudEnabledForAccount());
}

STEAM_BUILTIN(F_SteamFilePersisted) {
    if (Off(result, -1)) return;
    const char* name = ZQGS(args, 0);
    ISteamRemoteStorage* storage = Steam_RemoteStorage();
    Flag(result, storage != nullptr && storage->FilePersisted(name != nullptr ? name : ""));
}

// Shared by the total and the free query, which differ only in the number they pick. Both numbers
// start at 0, so a missing interface is reported as 0 bytes.
void Quota(ScriptValue& result, bool total) {
    if (Off(result, -1)) return;
    int32_t totalBytes = 0;
    int32_t availableBytes = 0;
    if (ISteamRemoteStorage* storage = Steam_RemoteStorage(); storage != nullptr)
        storage->GetQuota(&totalBytes, &availableBytes);
    Real(result, total ? totalBytes : availableBytes);
}
STEAM_BUILTIN(F_SteamGetQuotaTotal) { Quota(result, true); }
STEAM_BUILTIN(F_SteamGetQuotaFree) { Quota(result, false); }

STEAM_BUILTIN(F_SteamFileWrite) {
    if (Off(result, -1)) return;
    const char* name = ZQGS(args, 0);
    const char* data = ZQGS(args, 1);
    const int32_t size = ZQGI32(args, 2);
    // Must come before strlen, which may not be given null.
    if (data == nullptr) data = "";
    // The service receives the size the script asked for and the text's real length side by side:
    // "hello" with a size of 10 arrives as 10 and 5. The length excludes the closing zero.
    Real(result, Steam_FileWrite(name != nullptr ? name : "", data, size, static_cast<int64_t>(std::strlen(data))));
}

STEAM_BUILTIN(F_SteamFileWriteFile) {
    if (Off(result, -1)) return;
    const char* cloudName = ZQGS(args, 0);
    const char* localName = ZQGS(args, 1);
    Real(result, Steam_FileWriteFile(cloudName != nullptr ? cloudName : "", localName != nullptr ? localName : ""));
}

STEAM_BUILTIN(F_SteamFileRead) {
    if (OffText(result)) return;
    const char* name = ZQGS(args, 0);
    // Starts empty and is filled by the service, so the script gets an empty text when nothing is
    // put in it.
    std::string text;
    Steam_FileRead(name != nullptr ? name : "", &text);
    Text(result, text.c_str());  // a zero byte inside the file ends the text there
}

STEAM_BUILTIN(F_SteamFileDelete) {
    if (Off(result, -1)) return;
    const char* name = ZQGS(args, 0);
    ISteamRemoteStorage* storage = Steam_RemoteStorage();
    Flag(result, storage != nullptr && storage->FileDelete(name != nullptr ? name : ""));
}

STEAM_BUILTIN(F_SteamFileExists) {
    if (Off(result, -1)) return;
    const char* name = ZQGS(args, 0);
    ISteamRemoteStorage* storage = Steam_RemoteStorage();
    Flag(result, storage != nullptr && storage->FileExists(name != nullptr ? name : ""));
}

STEAM_BUILTIN(F_SteamFileSize) {
    if (Off(result, -1)) return;
    const char* name = ZQGS(args, 0);
    ISteamRemoteStorage* storage = Steam_RemoteStorage();
    // 0 can mean an empty file or a missing interface; steam_file_exists tells whether the file is
    // there.
    Real(result, storage != nullptr ? storage->GetFileSize(name != nullptr ? name : "") : 0);
}

STEAM_BUILTIN(F_SteamFileShare) {
    if (Off(result, -1)) return;
    const char* name = ZQGS(args, 0);
    Real(result, Steam_FileShare(name != nullptr ? name : ""));
}

STEAM_BUILTIN(F_SteamPublishWorkshopFile) {
    if (Off(result, -1)) return;
    // The four arguments are all texts and are passed on in script order. Nulls are replaced in
    // the loop, so the service gets four readable texts.
    const char* texts[4];
    for (int32_t i = 0; i < 4; ++i) {
        texts[i] = ZQGS(args, i);
        if (texts[i] == nullptr) texts[i] = "";
    }
    Real(result, Steam_PublishWorkshopFile(texts[0], texts[1], texts[2], texts[3]));
}

// ---- Statistics and achievements

const char* Name(ScriptValue* args) {
    // Reads the first argument as the name that the statistics and leaderboard builtins work on.
    // Null becomes the empty text, so the services behind them are never called with a null name.
    const char* name = ZQGS(args, 0);
    return name != nullptr ? name : "";
}

STEAM_BUILTIN(F_SteamSetAchievement) {
    // Off has already written -1 when it answers true, so nothing is left to do in that case.
    if (!Off(result, -1)) Real(result, Steam_SetAchievement(Name(args)));
}
STEAM_BUILTIN(F_SteamGetAchievement) {
    if (!Off(result, -1)) Real(result, Steam_GetAchievement(Name(args)));
}
STEAM_BUILTIN(F_SteamClearAchievement) {
    if (!Off(result, -1)) Real(result, Steam_ClearAchievement(Name(args)));
}
STEAM_BUILTIN(F_SteamSetStatInt) {
    if (Off(result, -1)) return;
    const char* name = Name(args);
    Real(result, Steam_SetStatInt(name, ZQGI32(args, 1)));
}
STEAM_BUILTIN(F_SteamSetStatFloat) {
    if (Off(result, -1)) return;
    const char* name = Name(args);
    Real(result, Steam_SetStatFloat(name, ZQGR(args, 1)));
}
STEAM_BUILTIN(F_SteamSetStatAvgRate) {
    if (Off(result, -1)) return;
    const char* name = Name(args);
    // Read in a statement of its own because C++ leaves the order in which a call's arguments are
    // evaluated open. This way the script's arguments are read from first to last; the leaderboard
    // builtins do the same with `start` and `score`.
    const double count = ZQGR(args, 1);
    Real(result, Steam_SetStatAvgRate(name, count, ZQGR(args, 2)));
}
STEAM_BUILTIN(F_SteamGetStatInt) {
    if (!Off(result, -1)) Real(result, Steam_GetStatInt(Name(args)));
}
STEAM_BUILTIN(F_SteamGetStatFloat) {
    if (!Off(result, -1)) Real(result, Steam_GetStatFloat(Name(args)));
}
STEAM_BUILTIN(F_SteamGetStatAvgRate) {
    if (!Off(result, -1)) Real(result, Steam_GetStatAvgRate(Name(args)));
}
// The two resets leave the result undefined whether Steam runs or not.
STEAM_BUILTIN(F_SteamResetAllStats) {
    if (Steam_IsInitialised()) Steam_ResetAllStats();
}
STEAM_BUILTIN(F_SteamResetAllStatsAchievements) {
    if (Steam_IsInitialised()) Steam_ResetAllStatsAchievements();
}
STEAM_BUILTIN(F_SteamStatsReady) {
    if (!Off(result, -1)) Real(result, Steam_StatsReady());
}

// ---- Leaderboards

STEAM_BUILTIN(F_SteamCreateLeaderboard) {
    if (Off(result, -1)) return;
    const char* name = Name(args);
    const int32_t sort = ZQGI32(args, 1);
    const int32_t display = ZQGI32(args, 2);
    Real(result, Steam_CreateLeaderboard(name, sort, display));
}

STEAM_BUILTIN(F_SteamUploadScore) {
    if (Off(result, -1)) return;
    const char* name = Name(args);
    // -1 takes the place of the third argument that steam_upload_score_buffer reads, so both
    // builtins share one service function and this value stands for an upload without a buffer.
    Real(result, Steam_UploadScore(name, ZQGI32(args, 1), -1));
}

STEAM_BUILTIN(F_SteamUploadScoreBuffer) {
    if (Off(result, -1)) return;
    const char* name = Name(args);
    const int32_t score = ZQGI32(args, 1);
    Real(result, Steam_UploadScore(name, score, ZQGI32(args, 2)));
}

STEAM_BUILTIN(F_SteamDownloadScoresAroundUser) {
    if (Off(result, -1)) return;
    const char* name = Name(args);
    // Signed on purpose: rows around a user are counted from that user, so a range such as -4 to 5
    // asks for ten rows, with the user's own at 0.
    const int32_t start = ZQGI32(args, 1);
    Real(result, Steam_DownloadScoresAroundUser(name, start, ZQGI32(args, 2)));
}
STEAM_BUILTIN(F_SteamDownloadScores) {
    if (Off(result, -1)) return;
    const char* name = Name(args);
    const int32_t start = ZQGI32(args, 1);
    Real(result, Steam_DownloadScores(name, start, ZQGI32(args, 2)));
}
STEAM_BUILTIN(F_SteamDownloadFriendsScores) {
    // Takes no range, unlike the two downloads above; the board's name is the whole request.
    if (!Off(result, -1)) Real(result, Steam_DownloadFriendsScores(Name(args)));
}

// ---- Workshop

ISteamUGC* UGC() { return Steam_UGC(); }

STEAM_BUILTIN(F_SteamUgcDownload) {
    if (Off(result, -1)) return;
    // Read as a 64-bit integer, since a content handle need not fit exactly into a double.
    const int64_t content = Arg_GetInt64(args, 0);
    Real(result, Steam_UgcDownload(static_cast<UGCHandle_t>(content), ZQGS(args, 1)));
}

STEAM_BUILTIN(F_SteamUgcCreateItem) {
    if (Off(result, -1)) return;
    const int32_t app = ZQGI32(args, 0);
    // The app comes from the script here and is not filled in from RunningAppId.
    Real(result, Steam_UgcCreateItem(static_cast<AppId_t>(app), ZQGI32(args, 1)));
}

STEAM_BUILTIN(F_SteamUgcStartItemUpdate) {
    if (!Steam_IsInitialised()) return;  // the result stays undefined
    const int32_t app = ZQGI32(args, 0);
    const int64_t item = Arg_GetInt64(args, 1);
    ISteamUGC* ugc = UGC();
    // The handle goes back to the script, which passes it to the steam_ugc_set_item builtins and
    // at last to steam_ugc_submit_item_update. It is 0 when there is no interface.
    Int64(result, ugc != nullptr ? static_cast<int64_t>(ugc->StartItemUpdate(static_cast<AppId_t>(app),
                                                                             static_cast<PublishedFileId_t>(item)))
                                 : 0);
}

// A single call on a handle with a text or a number: 1 when it answers true.
template <class Call>
void HandleText(ScriptValue& result, ScriptValue* args, Call call) {
    // Common path of the setters that take a handle and a text: the Off test, the arguments, the
    // interface, then the one call the lambda makes. The result is -1 when Steam is off and 0 for
    // a missing interface or a refusal. The && ensures that the lambda never sees a null
    // interface.
    if (Off(result, -1)) return;
    const auto handle = static_cast<uint64_t>(Arg_GetInt64(args, 0));
    const char* text = ZQGS(args, 1);
    ISteamUGC* ugc = UGC();
    Flag(result, ugc != nullptr && call(ugc, handle, text != nullptr ? text : ""));
}
template <class Call>
void HandleNumber(ScriptValue& result, ScriptValue* args, Call call) {
    // The same path for a number. It arrives as a signed 32-bit value, and each lambda converts it
    // to what its method takes, either a truth value or an unsigned count.
    if (Off(result, -1)) return;
    const auto handle = static_cast<uint64_t>(Arg_GetInt64(args, 0));
    const int32_t number = ZQGI32(args, 1);
    ISteamUGC* ugc = UGC();
    Flag(result, ugc != nullptr && call(ugc, handle, number));
}

STEAM_BUILTIN(F_SteamUgcSetItemTitle) {
    HandleText(result, args, [](ISteamUGC* u, uint64_t h, const char* t) { return u->SetItemTitle(h, t); });
}
STEAM_BUILTIN(F_SteamUgcSetItemDescription) {
    HandleText(result, args, [](ISteamUGC* u, uint64_t h, const char* t) { return u->SetItemDescription(h, t); });
}
STEAM_BUILTIN(F_SteamUgcSetItemVisibility) {
    HandleNumber(result, args, [](ISteamUGC* u, uint64_t h, int32_t n) { return u->SetItemVisibility(h, n); });
}

STEAM_BUILTIN(F_SteamUgcSetItemTags) {
    if (Off(result, -1)) return;
    const auto handle = static_cast<UGCUpdateHandle_t>(Arg_GetInt64(args, 0));
    // The texts of the array's first row; other kinds of argument give none.
    std::vector<const char*> tags;
    // The argument is used as a raw value, because the readers for texts and numbers cannot hand
    // over an array.
    const ScriptValue* array = &args[1];
    // The row count is tested before row 0 is touched, so an array without rows simply gives no
    // tags.
    if (array->Kind() == KIND_ARRAY && ScriptValue_ArrayRowCount(array) > 0) {
        const int32_t length = ScriptValue_ArrayRowLength(array, 0);
        for (int32_t i = 0; i < length; ++i) {
            const ScriptValue* element = &array->arr->rows[0].items[i];
            // Elements that are not texts are skipped and not converted: an array of "coop", 5 and
            // "map" gives two tags.
            if (element->Kind() != KIND_STRING) continue;
            // Keeps a pointer, not a copy. The array must stay unchanged until SetItemTags has
            // returned, which holds here because no script code runs in between.
            if (const char* text = ScriptValue_GetString(element); text != nullptr) tags.push_back(text);
        }
    }
    ISteamUGC* ugc = UGC();
    // An empty list is answered with 0 without asking the library, so this builtin cannot be used
    // to remove all tags of an item.
    if (tags.empty() || ugc == nullptr) {
        Real(result, 0);
        return;
    }
    const SteamParamStringArray_t list{tags.data(), static_cast<int32_t>(tags.size())};
    Flag(result, ugc->SetItemTags(handle, &list));
}

STEAM_BUILTIN(F_SteamUgcSetItemContent) {
    if (Off(result, -1)) return;
    const auto handle = static_cast<UGCUpdateHandle_t>(Arg_GetInt64(args, 0));
    const char* folder = ZQGS(args, 1);
    if (folder == nullptr) folder = "";
    char path[kPathCapacity];
    // Looks for a folder, so it tests with Directory_Exists and does not use FindLocalFile, which
    // looks for files. The order is the same: the save area first, then the game folder.
    LoadSave_MapSavePath(path, sizeof path, folder);
    // The second mapping overwrites the first in the same buffer. That is why the test is repeated
    // below: it then judges whichever path was written last.
    if (path[0] == '\0' || !Directory_Exists(path)) LoadSave_MapGamePath(path, sizeof path, folder);
    if (path[0] == '\0' || !Directory_Exists(path)) {
        LogConsole->Output("ERROR:failed to find content directory %s\n", folder);
        Real(result, 0);
        return;
    }
    LogConsole->Output("Found content directory: %s\n", path);
    ISteamUGC* ugc = UGC();
    // The library gets the full path that was found, while the error text above shows the name the
    // script gave.
    const bool done = ugc != nullptr && ugc->SetItemContent(handle, path);
    LogConsole->Output("SetItemContent result=%d\n", done ? 1 : 0);
    Flag(result, done);
}

STEAM_BUILTIN(F_SteamUgcSetItemPreview) {
    if (Off(result, -1)) return;
    const auto handle = static_cast<UGCUpdateHandle_t>(Arg_GetInt64(args, 0));
    const char* file = ZQGS(args, 1);
    if (file == nullptr) file = "";
    char path[kPathCapacity];
    FindLocalFile(path, sizeof path, file);
    // An empty path is how FindLocalFile reports that neither folder has the file. The library is
    // then not called and the script gets 0.
    if (path[0] == '\0') {
        LogConsole->Output("ERROR:failed to find preview file %s\n", file);
        Real(result, 0);
        return;
    }
    LogConsole->Output("found preview file: %s\n", path);
    ISteamUGC* ugc = UGC();
    const bool done = ugc != nullptr && ugc->SetItemPreview(handle, path);
    LogConsole->Output("SetItemPreview result=%d\n", done ? 1 : 0);
    Flag(result, done);
}

STEAM_BUILTIN(F_SteamUgcSubmitItemUpdate) {
    if (Off(result, -1)) return;
    const auto handle = static_cast<UGCUpdateHandle_t>(Arg_GetInt64(args, 0));
    const char* note = ZQGS(args, 1);
    // Submitting ends the series of setter calls on this handle. A missing note is sent as the
    // empty text.
    Real(result, Steam_UgcSubmitItemUpdate(handle, note != nullptr ? note : ""));
}

STEAM_BUILTIN(F_SteamUgcGetItemUpdateProgress) {
    if (Off(result, -1)) return;
    const auto handle = static_cast<UGCUpdateHandle_t>(Arg_GetInt64(args, 0));
    const int32_t map = ZQGI32(args, 1);
    uint64_t processed = 0;
    uint64_t total = 0;
    ISteamUGC* ugc = UGC();
    // The byte counts start at 0 and the status falls back to 0, so a missing interface shows up
    // in the map as "Invalid" with no bytes done.
    const int32_t status = ugc != nullptr ? ugc->GetItemUpdateProgress(handle, &processed, &total) : 0;
    // A negative map id means the script wants no map; the builtin still answers 1.
    if (map >= 0) {
        // Indexed by the library's status code, so the order must follow the codes: 3 gives
        // "UploadingContent". A code outside 0 to 5 becomes "unknown", while status_code keeps the
        // raw number.
        static const char* const kStatus[] = {"Invalid",          "PreparingConfig",      "PreparingContent",
                                              "UploadingContent", "UploadingPreviewFile", "CommittingChanges"};
        DS_MapClear(map);
        DS_MapAddDouble(map, "status_code", status);
        DS_MapAddText(map, "status_string",
                      status >= 0 && status < static_cast<int32_t>(std::size(kStatus)) ? kStatus[status] : "unknown");
        DS_MapAddDouble(map, "bytes_processed", static_cast<double>(processed));
        DS_MapAddDouble(map, "bytes_total", static_cast<double>(total));
    }
    Real(result, 1);
}

STEAM_BUILTIN(F_SteamUgcSubscribeItem) {
    if (Off(result, -1)) return;
    const auto item = static_cast<PublishedFileId_t>(Arg_GetInt64(args, 0));
    Real(result, Steam_UgcSubscribeItem(item));
}

STEAM_BUILTIN(F_SteamUgcUnsubscribeItem) {
    if (Off(result, -1)) return;
    const auto item = static_cast<PublishedFileId_t>(Arg_GetInt64(args, 0));
    Real(result, Steam_UgcUnsubscribeItem(item));
}

STEAM_BUILTIN(F_SteamUgcNumSubscribedItems) {
    if (Off(result, -1)) return;
    ISteamUGC* ugc = UGC();
    Real(result, ugc != nullptr ? ugc->GetNumSubscribedItems() : 0);
}

STEAM_BUILTIN(F_SteamUgcGetSubscribedItems) {
    if (Off(result, -1)) return;
    const int32_t list = ZQGI32(args, 0);
    ISteamUGC* ugc = UGC();
    // Asked before the list id is checked, but used only after it. A missing interface counts as
    // no items.
    const uint32_t count = ugc != nullptr ? ugc->GetNumSubscribedItems() : 0;
    if (list < 0) {
        Real(result, 0);
        return;
    }
    // Cleared even when there is nothing to add, so the script never sees ids left over from an
    // earlier call.
    DS_ListClear(list);
    uint32_t got = 0;
    // Also protects the pointer: count is above 0 only when the interface was not null, so the
    // call inside needs no test of its own.
    if (count > 0) {
        std::vector<PublishedFileId_t> items(count);
        // Never trusts the library to report more than was asked for: with room for 3 ids and an
        // answer of 5, got is 3 and the loop stays inside the vector.
        got = std::min(ugc->GetSubscribedItems(items.data(), count), count);
        // Added as 64-bit integers so that large item ids keep all their digits.
        for (uint32_t i = 0; i < got; ++i) DS_ListAddInt64(list, static_cast<int64_t>(items[i]));
    }
    Real(result, got);
}

STEAM_BUILTIN(F_SteamUgcGetItemInstallInfo) {
    if (Off(result, -1)) return;
    const auto item = static_cast<PublishedFileId_t>(Arg_GetInt64(args, 0));
    const int32_t map = ZQGI32(args, 1);
    ISteamUGC* ugc = UGC();
    uint64_t size = 0;
    char folder[512] = {};
    uint32_t stamp = 0;
    const uint32_t state = ugc != nullptr ? ugc->GetItemState(item) : 0;
    const bool ok = ugc != nullptr && ugc->GetItemInstallInfo(item, &size, folder, sizeof folder, &stamp);
    // Ends the text even if the library filled all 512 bytes without a closing zero. The map and
    // Steam_WhitelistItem both read the folder up to that zero.
    folder[sizeof folder - 1] = '\0';
    if (map >= 0) {
        // Cleared before the result is looked at, so after a failure the map is empty and does not
        // describe some earlier item.
        DS_MapClear(map);
        if (ok) {
            DS_MapAddDouble(map, "size_on_disk", static_cast<double>(size));
            // One bit is cut out of the state: 6 contains 2 and gives 1, while 4 gives 0.
            DS_MapAddDouble(map, "legacy_item", (state & STEAM_ITEM_STATE_LEGACY) != 0 ? 1 : 0);
            DS_MapAddText(map, "folder", folder);
        }
    }
    // Stands outside the map block, so it also happens when the script passes a negative map id
    // and only wants the answer.
    if (ok) Steam_WhitelistItem(folder, state);
    Flag(result, ok);
}

STEAM_BUILTIN(F_SteamUgcGetItemUpdateInfo) {
    if (Off(result, -1)) return;
    const auto item = static_cast<PublishedFileId_t>(Arg_GetInt64(args, 0));
    const int32_t map = ZQGI32(args, 1);
    ISteamUGC* ugc = UGC();
    uint64_t downloaded = 0;
    uint64_t total = 0;
    // The byte counts are used only when this call succeeds. The state is a separate question to
    // the library, and its bits go into the map under the same condition.
    const bool ok = ugc != nullptr && ugc->GetItemDownloadInfo(item, &downloaded, &total);
    const uint32_t state = ugc != nullptr ? ugc->GetItemState(item) : 0;
    if (map >= 0) {
        DS_MapClear(map);
        if (ok) {
            // Both flags come from one state value and can be 1 together, as with 24 (8 + 16).
            DS_MapAddDouble(map, "needs_update", (state & STEAM_ITEM_STATE_NEEDS_UPDATE) != 0 ? 1 : 0);
            DS_MapAddDouble(map, "is_downloading", (state & STEAM_ITEM_STATE_DOWNLOADING) != 0 ? 1 : 0);
            DS_MapAddDouble(map, "bytes_downloaded", static_cast<double>(downloaded));
            DS_MapAddDouble(map, "bytes_total", static_cast<double>(total));
        }
    }
    Flag(result, ok);
}

STEAM_BUILTIN(F_SteamUgcRequestItemDetails) {
    if (Off(result, -1)) return;
    const auto item = static_cast<PublishedFileId_t>(Arg_GetInt64(args, 0));
    const int32_t maxAge = ZQGI32(args, 1);
    // The cast makes a negative age very large: -1 becomes 4294967295 seconds.
    Real(result, Steam_UgcRequestItemDetails(item, static_cast<uint32_t>(maxAge)));
}

// The unsigned handle becomes a signed integer with the same bits, and the query builtins cast it
// back. A handle with all bits set therefore reads as -1 in a script, just like the Off value.
void QueryHandle(ScriptValue& result, UGCQueryHandle_t handle) { Int64(result, static_cast<int64_t>(handle)); }

STEAM_BUILTIN(F_SteamUgcCreateQueryUser) {
    if (OffInt64(result)) return;
    const int32_t list = ZQGI32(args, 0);
    const int32_t matching = ZQGI32(args, 1);
    const int32_t sort = ZQGI32(args, 2);
    const int32_t page = ZQGI32(args, 3);
    ISteamUGC* ugc = UGC();
    ISteamUser* user = Steam_User();
    // Cuts the Steam id down to the account id that the query takes. Without a user interface the
    // account is 0.
    const auto account = static_cast<uint32_t>(user != nullptr ? user->GetSteamID() : 0);
    // The short form fixes both apps: 0 for the creator app and the running app for the consumer
    // app. The _ex form lets the script choose them, and the account as well.
    QueryHandle(result, ugc != nullptr ? ugc->CreateQueryUserUGCRequest(account, list, matching, sort, 0,
                                                                        RunningAppId(), static_cast<uint32_t>(page))
                                       : 0);
}

STEAM_BUILTIN(F_SteamUgcCreateQueryUserEx) {
    if (OffInt64(result)) return;
    int32_t n[7];
    for (int32_t i = 0; i < 7; ++i) n[i] = ZQGI32(args, i);
    ISteamUGC* ugc = UGC();
    // The script's order differs from the method's. Arguments 0 to 2 are list, matching and sort,
    // 3 is the page, 4 the account, 5 the creator app and 6 the consumer app; so n[4] goes first
    // and n[3] last.
    QueryHandle(result, ugc != nullptr ? ugc->CreateQueryUserUGCRequest(
                                             static_cast<uint32_t>(n[4]), n[0], n[1], n[2], static_cast<AppId_t>(n[5]),
                                             static_cast<AppId_t>(n[6]), static_cast<uint32_t>(n[3]))
                                       : 0);
}

STEAM_BUILTIN(F_SteamUgcCreateQueryAll) {
    if (OffInt64(result)) return;
    const int32_t type = ZQGI32(args, 0);
    const int32_t matching = ZQGI32(args, 1);
    const int32_t page = ZQGI32(args, 2);
    ISteamUGC* ugc = UGC();
    QueryHandle(result, ugc != nullptr ? ugc->CreateQueryAllUGCRequest(type, matching, 0, RunningAppId(),
                                                                       static_cast<uint32_t>(page))
                                       : 0);
}

STEAM_BUILTIN(F_SteamUgcCreateQueryAllEx) {
    if (OffInt64(result)) return;
    int32_t n[5];
    for (int32_t i = 0; i < 5; ++i) n[i] = ZQGI32(args, i);
    ISteamUGC* ugc = UGC();
    // The page is the script's third argument but the method's last, so n[2] follows the two app
    // ids n[3] and n[4].
    QueryHandle(result, ugc != nullptr
                            ? ugc->CreateQueryAllUGCRequest(n[0], n[1], static_cast<AppId_t>(n[3]),
                                                            static_cast<AppId_t>(n[4]), static_cast<uint32_t>(n[2]))
                            : 0);
}

STEAM_BUILTIN(F_SteamUgcQuerySetCloudFilenameFilter) {
    HandleText(result, args, [](ISteamUGC* u, uint64_t h, const char* t) { return u->SetCloudFileNameFilter(h, t); });
}
STEAM_BUILTIN(F_SteamUgcQuerySetMatchAnyTag) {
    // Compares with 0 first, so that every nonzero number, 2 or -1 included, means true.
    HandleNumber(result, args, [](ISteamUGC* u, uint64_t h, int32_t n) { return u->SetMatchAnyTag(h, n != 0); });
}
STEAM_BUILTIN(F_SteamUgcQuerySetSearchText) {
    HandleText(result, args, [](ISteamUGC* u, uint64_t h, const char* t) { return u->SetSearchText(h, t); });
}
STEAM_BUILTIN(F_SteamUgcQuerySetRankedByTrendDays) {
    // The number becomes unsigned here, so a negative count of days turns into a very large one.
    HandleNumber(result, args, [](ISteamUGC* u, uint64_t h, int32_t n) {
        return u->SetRankedByTrendDays(h, static_cast<uint32_t>(n));
    });
}
STEAM_BUILTIN(F_SteamUgcQueryAddRequiredTag) {
    HandleText(result, args, [](ISteamUGC* u, uint64_t h, const char* t) { return u->AddRequiredTag(h, t); });
}
STEAM_BUILTIN(F_SteamUgcQueryAddExcludedTag) {
    HandleText(result, args, [](ISteamUGC* u, uint64_t h, const char* t) { return u->AddExcludedTag(h, t); });
}
STEAM_BUILTIN(F_SteamUgcQuerySetReturnLongDescription) {
    HandleNumber(result, args,
                 [](ISteamUGC* u, uint64_t h, int32_t n) { return u->SetReturnLongDescription(h, n != 0); });
}
STEAM_BUILTIN(F_SteamUgcQuerySetReturnTotalOnly) {
    HandleNumber(result, args, [](ISteamUGC* u, uint64_t h, int32_t n) { return u->SetReturnTotalOnly(h, n != 0); });
}
STEAM_BUILTIN(F_SteamUgcQuerySetAllowCachedResponse) {
    HandleNumber(result, args, [](ISteamUGC* u, uint64_t h, int32_t n) {
        // The maximum age in seconds, converted like the days above; 0 stays 0.
        return u->SetAllowCachedResponse(h, static_cast<uint32_t>(n));
    });
}

STEAM_BUILTIN(F_SteamUgcSendQuery) {
    if (Off(result, -1)) return;
    const auto query = static_cast<UGCQueryHandle_t>(Arg_GetInt64(args, 0));
    // Filters have to be set on the handle before this call, as they describe the request that is
    // sent. The answer arrives later through the service.
    Real(result, Steam_UgcSendQuery(query));
}

#undef STEAM_BUILTIN

// Each row ties a script name to its function and its number of arguments. The functions index
// `args` without checking how many were given, so the number must cover the highest index read:
// steam_ugc_create_query_user_ex reads 0 to 6 and declares 7.
constexpr BuiltinFunctionDef kSteamFunctions[] = {
    {"steam_activate_overlay", F_SteamActivateOverlay, 1},
    {"steam_is_overlay_enabled", F_SteamIsOverlayEnabled, 0},
    {"steam_is_overlay_activated", F_SteamIsOverlayActivated, 0},
    {"steam_get_persona_name", F_SteamGetPersonaName, 0},
    {"steam_initialised", F_SteamInitialised, 0},
    {"steam_is_cloud_enabled_for_app", F_SteamIsCloudEnabledForApp, 0},
    {"steam_is_cloud_enabled_for_account", F_SteamIsCloudEnabledForAccount, 0},
    {"steam_file_persisted", F_SteamFilePersisted, 1},
    {"steam_get_quota_total", F_SteamGetQuotaTotal, 0},
    {"steam_get_quota_free", F_SteamGetQuotaFree, 0},
    {"steam_file_write", F_SteamFileWrite, 3},
    {"steam_file_write_file", F_SteamFileWriteFile, 2},
    {"steam_file_read", F_SteamFileRead, 1},
    {"steam_file_delete", F_SteamFileDelete, 1},
    {"steam_file_exists", F_SteamFileExists, 1},
    {"steam_file_size", F_SteamFileSize, 1},
    {"steam_file_share", F_SteamFileShare, 1},
    {"steam_publish_workshop_file", F_SteamPublishWorkshopFile, 4},
    {"steam_is_screenshot_requested", F_SteamIsScreenshotRequested, 0},
    {"steam_send_screenshot", F_SteamSendScreenshot, 3},
    {"steam_is_user_logged_on", F_SteamIsUserLoggedOn, 0},
    {"steam_get_user_steam_id", F_SteamGetUserSteamId, 0},
    {"steam_current_game_language", F_SteamCurrentGameLanguage, 1},
    {"steam_available_languages", F_SteamAvailableLanguages, 1},
    {"steam_activate_overlay_browser", F_SteamActivateOverlayBrowser, 1},
    {"steam_activate_overlay_user", F_SteamActivateOverlayUser, 2},
    {"steam_activate_overlay_store", F_SteamActivateOverlayStore, 1},
    {"steam_get_user_persona_name", F_SteamGetUserPersonaName, 1},
    {"steam_set_achievement", F_SteamSetAchievement, 1},
    {"steam_get_achievement", F_SteamGetAchievement, 1},
    {"steam_clear_achievement", F_SteamClearAchievement, 1},
    {"steam_set_stat_int", F_SteamSetStatInt, 2},
    {"steam_set_stat_float", F_SteamSetStatFloat, 2},
    {"steam_set_stat_avg_rate", F_SteamSetStatAvgRate, 3},
    {"steam_get_stat_int", F_SteamGetStatInt, 1},
    {"steam_get_stat_float", F_SteamGetStatFloat, 1},
    {"steam_get_stat_avg_rate", F_SteamGetStatAvgRate, 1},
    {"steam_reset_all_stats", F_SteamResetAllStats, 0},
    {"steam_reset_all_stats_achievements", F_SteamResetAllStatsAchievements, 0},
    {"steam_stats_ready", F_SteamStatsReady, 0},
    {"steam_create_leaderboard", F_SteamCreateLeaderboard, 3},
    {"steam_upload_score", F_SteamUploadScore, 2},
    {"steam_download_scores_around_user", F_SteamDownloadScoresAroundUser, 3},
    {"steam_download_scores", F_SteamDownloadScores, 3},
    {"steam_download_friends_scores", F_SteamDownloadFriendsScores, 1},
    {"steam_upload_score_buffer", F_SteamUploadScoreBuffer, 3},
    {"steam_get_app_id", F_SteamGetAppId, 0},
    {"steam_get_user_account_id", F_SteamGetUserAccountId, 0},
    {"steam_ugc_download", F_SteamUgcDownload, 2},
    {"steam_ugc_create_item", F_SteamUgcCreateItem, 2},
    {"steam_ugc_start_item_update", F_SteamUgcStartItemUpdate, 2},
    {"steam_ugc_set_item_title", F_SteamUgcSetItemTitle, 2},
    {"steam_ugc_set_item_description", F_SteamUgcSetItemDescription, 2},
    {"steam_ugc_set_item_visibility", F_SteamUgcSetItemVisibility, 2},
    {"steam_ugc_set_item_tags", F_SteamUgcSetItemTags, 2},
    {"steam_ugc_set_item_content", F_SteamUgcSetItemContent, 2},
    {"steam_ugc_set_item_preview", F_SteamUgcSetItemPreview, 2},
    {"steam_ugc_submit_item_update", F_SteamUgcSubmitItemUpdate, 2},
    {"steam_ugc_get_item_update_progress", F_SteamUgcGetItemUpdateProgress, 2},
    {"steam_ugc_subscribe_item", F_SteamUgcSubscribeItem, 1},
    {"steam_ugc_unsubscribe_item", F_SteamUgcUnsubscribeItem, 1},
    {"steam_ugc_num_subscribed_items", F_SteamUgcNumSubscribedItems, 0},
    {"steam_ugc_get_subscribed_items", F_SteamUgcGetSubscribedItems, 1},
    {"steam_ugc_get_item_install_info", F_SteamUgcGetItemInstallInfo, 2},
    {"steam_ugc_get_item_update_info", F_SteamUgcGetItemUpdateInfo, 2},
    {"steam_ugc_request_item_details", F_SteamUgcRequestItemDetails, 2},
    {"steam_ugc_create_query_user", F_SteamUgcCreateQueryUser, 4},
    {"steam_ugc_create_query_user_ex", F_SteamUgcCreateQueryUserEx, 7},
    {"steam_ugc_create_query_all", F_SteamUgcCreateQueryAll, 3},
    {"steam_ugc_create_query_all_ex", F_SteamUgcCreateQueryAllEx, 5},
    {"steam_ugc_query_set_cloud_filename_filter", F_SteamUgcQuerySetCloudFilenameFilter, 2},
    {"steam_ugc_query_set_match_any_tag", F_SteamUgcQuerySetMatchAnyTag, 2},
    {"steam_ugc_query_set_search_text", F_SteamUgcQuerySetSearchText, 2},
    {"steam_ugc_query_set_ranked_by_trend_days", F_SteamUgcQuerySetRankedByTrendDays, 2},
    {"steam_ugc_query_add_required_tag", F_SteamUgcQueryAddRequiredTag, 2},
    {"steam_ugc_query_add_excluded_tag", F_SteamUgcQueryAddExcludedTag, 2},
    {"steam_ugc_query_set_return_long_description", F_SteamUgcQuerySetReturnLongDescription, 2},
    {"steam_ugc_query_set_return_total_only", F_SteamUgcQuerySetReturnTotalOnly, 2},
    {"steam_ugc_query_set_allow_cached_response", F_SteamUgcQuerySetAllowCachedResponse, 2},
    {"steam_ugc_send_query", F_SteamUgcSendQuery, 1},
};
// Stops the build when a row is lost or added without changing the count. It does not notice a
// name paired with the wrong function.
static_assert(std::size(kSteamFunctions) == 80);

}  // namespace

// The one function here that other files can call, since everything above is in the unnamed
// namespace. Until it has run, scripts find none of these names.
void Steam_AddBuiltins() { Function_AddTable(Builtin_MakeTable(kSteamFunctions)); }
