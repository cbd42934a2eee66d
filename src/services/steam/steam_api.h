// The contract between the runner and a Steam client library loaded at run time:
// the 16 exports the runner resolves by name, the callback base the library calls
// back through, the callback and call-result records the runner handles, and the
// interfaces with the methods the runner calls. This is our own declaration; it
// claims no other library's binary layout, so a library serving the runner is
// built against this header (the test double is).
#pragma once

#include <cstdint>

using SteamAPICall_t = uint64_t;  // the handle of an asynchronous call
// A handle of 0 ends the waiting in both places that test it: Arm frees the record at once, and a
// handler that returns 0 lets its record go, while any other value arms it again.
constexpr SteamAPICall_t STEAM_CALL_NONE = 0;

using AppId_t = uint32_t;
using SteamId_t = uint64_t;  // a user's 64-bit Steam id; the low 32 bits are the account id
using SteamLeaderboard_t = uint64_t;
using SteamLeaderboardEntries_t = uint64_t;
using PublishedFileId_t = uint64_t;
using UGCHandle_t = uint64_t;
using UGCUpdateHandle_t = uint64_t;
using UGCQueryHandle_t = uint64_t;
using ScreenshotHandle = uint32_t;

// Result codes the runner compares with.
constexpr int32_t STEAM_RESULT_OK = 1;
constexpr int32_t STEAM_RESULT_INVALID_PARAM = 8;

// The base of every callback object and call-result record. The library calls
// the first Run for a callback and the second for a call result, on the thread
// that runs SteamAPI_RunCallbacks, with a record of GetCallbackSizeBytes bytes.
class CCallbackBase {
public:
    // SteamCallback::Remove unregisters only while this bit is set. It therefore has to be on once
    // registration is done and off again after unregistering, or the library would keep a pointer
    // to a destroyed object.
    static constexpr uint8_t kRegistered = 1;  // flag: the library holds the object
    static constexpr uint8_t kGameServer = 2;  // flag: a game-server callback (never used here)

    CCallbackBase() = default;
    // The library knows an object by its address. A copy would carry the registered bit without
    // being registered itself, and its destructor would then unregister an address the library
    // never received.
    CCallbackBase(const CCallbackBase&) = delete;
    CCallbackBase& operator=(const CCallbackBase&) = delete;

    // The library calls through the virtual table, so the order and signatures of these methods
    // are part of the contract. Both sides must be rebuilt when they change.
    virtual void Run(void* param) = 0;
    // ioFailure reaches the handler of a call result, which must test it before trusting the
    // record. SteamCallback drops both extra arguments and goes on to the first Run.
    virtual void Run(void* param, bool ioFailure, SteamAPICall_t call) = 0;
    // Implementations answer sizeof of their record, so the structs below must have the same
    // layout in the library and the runner. No packing is set; the platform's normal alignment
    // applies.
    virtual int32_t GetCallbackSizeBytes() = 0;

    // Starts at 0, so destroying a callback that was never added unregisters nothing.
    uint8_t m_nCallbackFlags = 0;
    // Set from the record's k_iCallback. Run casts its pointer without a check, so an id that
    // belongs to another record type would make the handler read the wrong fields.
    int32_t m_iCallback = 0;  // the callback id of the record it takes

protected:
    // Protected and not virtual: nobody can delete through this base, and the library's table gets
    // no destructor entries. SteamCallResultBase, whose records are freed, declares its own
    // virtual destructor.
    ~CCallbackBase() = default;
};

// ---------------------------------------------------------------------------
// Callback and call-result records. Each carries its callback id.

constexpr int32_t STEAM_CALLBACKS_USER_STATS = 1100;
// Each base leaves room for the offsets of its group: the highest one used here, 1300 + 22 = 1322,
// stays clear of the bases at 1100 and 2300.
constexpr int32_t STEAM_CALLBACKS_REMOTE_STORAGE = 1300;
constexpr int32_t STEAM_CALLBACKS_FRIENDS = 300;
constexpr int32_t STEAM_CALLBACKS_SCREENSHOTS = 2300;
constexpr int32_t STEAM_CALLBACKS_UGC = 3400;

// Arrives with id 1100 + 1 = 1101. Success is m_eResult equal to STEAM_RESULT_OK, which is 1; a
// test for nonzero would also accept error codes such as 8.
struct UserStatsReceived_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_USER_STATS + 1;
    uint64_t m_nGameID;
    int32_t m_eResult;
    SteamId_t m_steamIDUser;
};
struct UserStatsStored_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_USER_STATS + 2;
    uint64_t m_nGameID;
    int32_t m_eResult;
};
struct UserAchievementStored_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_USER_STATS + 3;
    uint64_t m_nGameID;
    bool m_bGroupAchievement;
    // Holds at most 127 bytes of name and the closing zero.
    char m_rgchAchievementName[128];
    uint32_t m_nCurProgress;
    uint32_t m_nMaxProgress;
};
// The handle is of use only when m_bLeaderboardFound is not 0. Both FindLeaderboard and
// FindOrCreateLeaderboard are answered with this record.
struct LeaderboardFindResult_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_USER_STATS + 4;
    SteamLeaderboard_t m_hSteamLeaderboard;
    uint8_t m_bLeaderboardFound;
};
// Carries no rows itself. They are fetched with GetDownloadedLeaderboardEntry, using
// m_hSteamLeaderboardEntries and the indexes 0 to m_cEntryCount - 1.
struct LeaderboardScoresDownloaded_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_USER_STATS + 5;
    SteamLeaderboard_t m_hSteamLeaderboard;
    SteamLeaderboardEntries_t m_hSteamLeaderboardEntries;
    int32_t m_cEntryCount;
};
// Success and change are separate: with STEAM_UPLOAD_SCORE_KEEP_BEST an upload can succeed while a
// better stored score stays, so m_bSuccess is 1 and m_bScoreChanged is 0.
struct LeaderboardScoreUploaded_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_USER_STATS + 6;
    uint8_t m_bSuccess;
    SteamLeaderboard_t m_hSteamLeaderboard;
    int32_t m_nScore;
    uint8_t m_bScoreChanged;
    int32_t m_nGlobalRankNew;
    int32_t m_nGlobalRankPrevious;
};
// Has no callback id because it is filled in by GetDownloadedLeaderboardEntry. m_cDetails counts
// 32-bit values, which go to the separate details buffer of that call.
struct LeaderboardEntry_t {
    SteamId_t m_steamIDUser;
    int32_t m_nGlobalRank;
    int32_t m_nScore;
    int32_t m_cDetails;
    UGCHandle_t m_hUGC;
};

struct RemoteStorageFileShareResult_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_REMOTE_STORAGE + 7;
    int32_t m_eResult;
    UGCHandle_t m_hFile;
    char m_rgchFilename[260];
};
struct RemoteStoragePublishFileResult_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_REMOTE_STORAGE + 9;
    int32_t m_eResult;
    PublishedFileId_t m_nPublishedFileId;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
// Has the same fields as the unsubscribe result, so only the id tells them apart (1313 and 1315).
// SteamCallResult takes the id from its Record type, which makes the choice of that type decisive.
struct RemoteStorageSubscribePublishedFileResult_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_REMOTE_STORAGE + 13;
    int32_t m_eResult;
    PublishedFileId_t m_nPublishedFileId;
};
struct RemoteStorageUnsubscribePublishedFileResult_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_REMOTE_STORAGE + 15;
    int32_t m_eResult;
    PublishedFileId_t m_nPublishedFileId;
};
struct RemoteStorageDownloadUGCResult_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_REMOTE_STORAGE + 17;
    int32_t m_eResult;
    UGCHandle_t m_hFile;
    AppId_t m_nAppID;
    // Signed 32 bits, so the largest size it can report is 2147483647 bytes.
    int32_t m_nSizeInBytes;
    char m_pchFileName[260];
    SteamId_t m_ulSteamIDOwner;
};
// A callback, not the answer to a call: it comes without a waiting record and names the app so
// that a handler can tell whose item changed.
struct RemoteStoragePublishedFileSubscribed_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_REMOTE_STORAGE + 21;
    PublishedFileId_t m_nPublishedFileId;
    AppId_t m_nAppID;
};
struct RemoteStoragePublishedFileUnsubscribed_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_REMOTE_STORAGE + 22;
    PublishedFileId_t m_nPublishedFileId;
    AppId_t m_nAppID;
};

struct GameOverlayActivated_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_FRIENDS + 31;
    uint8_t m_bActive;
};

// The arrival of the record is the whole message. The single byte gives it a size of 1, which
// GetCallbackSizeBytes reports.
struct ScreenshotRequested_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_SCREENSHOTS + 2;
    uint8_t m_unused;
};

// One item's details as a query or a details request gives them.
struct SteamUGCDetails_t {
    // The text arrays alone take 129 + 8000 + 1025 + 260 + 256 = 9670 bytes, so copies and locals
    // of this struct are costly. GetQueryUGCResult fills one per index.
    PublishedFileId_t m_nPublishedFileId;
    // The result of this one item, apart from the result of the query or request that delivered
    // it.
    int32_t m_eResult;
    int32_t m_eFileType;
    AppId_t m_nCreatorAppID;
    AppId_t m_nConsumerAppID;
    char m_rgchTitle[129];
    char m_rgchDescription[8000];
    SteamId_t m_ulSteamIDOwner;
    uint32_t m_rtimeCreated;
    uint32_t m_rtimeUpdated;
    uint32_t m_rtimeAddedToUserList;
    int32_t m_eVisibility;
    bool m_bBanned;
    bool m_bAcceptedForUse;
    // Set when the tag list did not fit into m_rgchTags, which holds 1024 bytes and the closing
    // zero; the last tags are then missing.
    bool m_bTagsTruncated;
    char m_rgchTags[1025];
    UGCHandle_t m_hFile;
    UGCHandle_t m_hPreviewFile;
    char m_pchFileName[260];
    int32_t m_nFileSize;
    int32_t m_nPreviewFileSize;
    char m_rgchURL[256];
    uint32_t m_unVotesUp;
    uint32_t m_unVotesDown;
    float m_flScore;
    uint32_t m_unNumChildren;
};
// Read the items with m_handle and the indexes 0 to m_unNumResultsReturned - 1, then release the
// query. The total can be larger than one page: 120 matches may come with 50 returned.
struct SteamUGCQueryCompleted_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_UGC + 1;
    UGCQueryHandle_t m_handle;
    int32_t m_eResult;
    uint32_t m_unNumResultsReturned;
    uint32_t m_unTotalMatchingResults;
    bool m_bCachedData;
};
struct SteamUGCRequestUGCDetailsResult_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_UGC + 2;
    SteamUGCDetails_t m_details;
    bool m_bCachedData;
};
// The id given here is what StartItemUpdate needs next; a new item has no title or content until
// an update is submitted.
struct CreateItemResult_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_UGC + 3;
    int32_t m_eResult;
    PublishedFileId_t m_nPublishedFileId;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
// Names no item. A handler that needs the id has to find it in the data its SteamCallResult was
// made with.
struct SubmitItemUpdateResult_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_UGC + 4;
    int32_t m_eResult;
    bool m_bUserNeedsToAcceptWorkshopLegalAgreement;
};
struct ItemInstalled_t {
    static constexpr int32_t k_iCallback = STEAM_CALLBACKS_UGC + 5;
    AppId_t m_unAppID;
    PublishedFileId_t m_nPublishedFileId;
};

// A list of texts handed to the library (tags).
struct SteamParamStringArray_t {
    // Borrowed pointers: the caller keeps the array and its texts alive until the call that takes
    // them returns.
    const char** m_ppStrings;
    int32_t m_nNumStrings;
};

// ---------------------------------------------------------------------------
// Interfaces, with the methods the runner calls.

using SteamAPIWarningMessageHook_t = void (*)(int32_t severity, const char* text);

// Like the other interfaces here, this is a table of pure virtual methods implemented by the
// library. Moving, inserting or retyping a method shifts the calls, so a library built against the
// old order would run the wrong one.
class ISteamClient {
public:
    // The hook is a plain function pointer with no user data, so it has to be a free or static
    // function such as Steam_WarningHook.
    virtual void SetWarningMessageHook(SteamAPIWarningMessageHook_t hook) = 0;

protected:
    // The library owns its interface objects; the protected destructor stops the runner from
    // deleting one.
    ~ISteamClient() = default;
};

class ISteamUser {
public:
    virtual bool BLoggedOn() = 0;
    // The low 32 bits are the account id: 0x0110000100000005 belongs to account 5. User queries
    // take that short form.
    virtual SteamId_t GetSteamID() = 0;

protected:
    ~ISteamUser() = default;
};

class ISteamUtils {
public:
    virtual AppId_t GetAppID() = 0;
    virtual bool IsOverlayEnabled() = 0;

protected:
    ~ISteamUtils() = default;
};

class ISteamApps {
public:
    virtual const char* GetCurrentGameLanguage() = 0;
    virtual const char* GetAvailableGameLanguages() = 0;

protected:
    ~ISteamApps() = default;
};

constexpr int32_t STEAM_OVERLAY_TO_STORE_FLAG_NONE = 0;

class ISteamFriends {
public:
    virtual const char* GetPersonaName() = 0;
    virtual const char* GetFriendPersonaName(SteamId_t user) = 0;
    // True when the library must first fetch the user (an answer follows).
    virtual bool RequestUserInformation(SteamId_t user, bool nameOnly) = 0;
    // The dialog is chosen by name, not by number; the builtins translate a script's index into
    // one of these names.
    virtual void ActivateGameOverlay(const char* dialog) = 0;
    virtual void ActivateGameOverlayToUser(const char* dialog, SteamId_t user) = 0;
    virtual void ActivateGameOverlayToWebPage(const char* url) = 0;
    virtual void ActivateGameOverlayToStore(AppId_t app, int32_t flag) = 0;

protected:
    ~ISteamFriends() = default;
};

class ISteamScreenshots {
public:
    // With true, the library leaves taking the picture to the game and sends ScreenshotRequested_t
    // instead.
    virtual void HookScreenshots(bool hook) = 0;
    // 0 when refused.
    virtual ScreenshotHandle AddScreenshotToLibrary(const char* file, const char* thumbnail, int32_t width,
                                                    int32_t height) = 0;

protected:
    ~ISteamScreenshots() = default;
};

constexpr int32_t STEAM_UPLOAD_SCORE_KEEP_BEST = 1;

class ISteamUserStats {
public:
    virtual bool RequestCurrentStats() = 0;
    // Sends the values set so far to the server; UserStatsStored_t reports how it went.
    virtual bool StoreStats() = 0;
    virtual bool SetAchievement(const char* name) = 0;
    virtual bool ClearAchievement(const char* name) = 0;
    virtual bool GetAchievement(const char* name, bool* achieved) = 0;
    // The overload is picked by the argument's type. A double fits int32_t and float equally well,
    // so the call is ambiguous and does not compile until the value is cast.
    virtual bool SetStat(const char* name, int32_t value) = 0;
    virtual bool SetStat(const char* name, float value) = 0;
    virtual bool UpdateAvgRateStat(const char* name, float count, double periodLength) = 0;
    virtual bool GetStat(const char* name, int32_t* value) = 0;
    virtual bool GetStat(const char* name, float* value) = 0;
    virtual bool ResetAllStats(bool achievementsToo) = 0;
    virtual SteamAPICall_t FindLeaderboard(const char* name) = 0;
    virtual SteamAPICall_t FindOrCreateLeaderboard(const char* name, int32_t sortMethod, int32_t displayType) = 0;
    virtual const char* GetLeaderboardName(SteamLeaderboard_t board) = 0;
    // detailCount counts 32-bit values, not bytes.
    virtual SteamAPICall_t UploadLeaderboardScore(SteamLeaderboard_t board, int32_t method, int32_t score,
                                                  const int32_t* details, int32_t detailCount) = 0;
    virtual SteamAPICall_t DownloadLeaderboardEntries(SteamLeaderboard_t board, int32_t requestType, int32_t start,
                                                      int32_t end) = 0;
    virtual bool GetDownloadedLeaderboardEntry(SteamLeaderboardEntries_t entries, int32_t index,
                                               LeaderboardEntry_t* entry, int32_t* details, int32_t detailsMax) = 0;

protected:
    ~ISteamUserStats() = default;
};

// -1 has every bit set, so it selects each platform bit at once.
constexpr int32_t STEAM_REMOTE_STORAGE_PLATFORM_ALL = -1;

class ISteamRemoteStorage {
public:
    virtual bool IsCloudEnabledForApp() = 0;
    virtual bool IsCloudEnabledForAccount() = 0;
    virtual bool FilePersisted(const char* name) = 0;
    virtual bool GetQuota(int32_t* totalBytes, int32_t* availableBytes) = 0;
    virtual bool FileForget(const char* name) = 0;
    virtual bool FileWrite(const char* name, const void* data, int32_t size) = 0;
    virtual bool SetSyncPlatforms(const char* name, int32_t platforms) = 0;
    // Gives the number of bytes read. The buffer must hold `size` bytes, which callers can learn
    // from GetFileSize.
    virtual int32_t FileRead(const char* name, void* data, int32_t size) = 0;
    virtual bool FileDelete(const char* name) = 0;
    virtual bool FileExists(const char* name) = 0;
    virtual int32_t GetFileSize(const char* name) = 0;
    virtual SteamAPICall_t FileShare(const char* name) = 0;
    virtual SteamAPICall_t PublishWorkshopFile(const char* file, const char* previewFile, AppId_t consumerApp,
                                               const char* title, const char* description, int32_t visibility,
                                               const SteamParamStringArray_t* tags, int32_t fileType) = 0;
    // Answered with RemoteStorageDownloadUGCResult_t once the file has been written to `location`.
    virtual SteamAPICall_t UGCDownloadToLocation(UGCHandle_t content, const char* location, uint32_t priority) = 0;

protected:
    ~ISteamRemoteStorage() = default;
};

// Item state bits (GetItemState).
constexpr uint32_t STEAM_ITEM_STATE_LEGACY = 2;
// The states are bits and may occur together: 24 is 8 + 16, an item that needs an update and is
// downloading. Test with &, not ==.
constexpr uint32_t STEAM_ITEM_STATE_NEEDS_UPDATE = 8;
constexpr uint32_t STEAM_ITEM_STATE_DOWNLOADING = 16;

// Two kinds of handle have their own order of calls. An update goes StartItemUpdate, the SetItem
// methods, SubmitItemUpdate; a query goes Create, its filters, SendQueryUGCRequest,
// GetQueryUGCResult, ReleaseQueryUGCRequest. Both are plain uint64_t, so the compiler does not
// notice when one is passed for the other.
class ISteamUGC {
public:
    virtual SteamAPICall_t CreateItem(AppId_t consumerApp, int32_t fileType) = 0;
    virtual UGCUpdateHandle_t StartItemUpdate(AppId_t consumerApp, PublishedFileId_t item) = 0;
    virtual bool SetItemTitle(UGCUpdateHandle_t update, const char* title) = 0;
    virtual bool SetItemDescription(UGCUpdateHandle_t update, const char* description) = 0;
    virtual bool SetItemVisibility(UGCUpdateHandle_t update, int32_t visibility) = 0;
    virtual bool SetItemTags(UGCUpdateHandle_t update, const SteamParamStringArray_t* tags) = 0;
    virtual bool SetItemContent(UGCUpdateHandle_t update, const char* folder) = 0;
    virtual bool SetItemPreview(UGCUpdateHandle_t update, const char* file) = 0;
    virtual SteamAPICall_t SubmitItemUpdate(UGCUpdateHandle_t update, const char* changeNote) = 0;
    virtual int32_t GetItemUpdateProgress(UGCUpdateHandle_t update, uint64_t* bytesProcessed, uint64_t* bytesTotal) = 0;
    virtual SteamAPICall_t SubscribeItem(PublishedFileId_t item) = 0;
    virtual SteamAPICall_t UnsubscribeItem(PublishedFileId_t item) = 0;
    virtual uint32_t GetNumSubscribedItems() = 0;
    // Writes at most maxItems ids and gives the number written, so the array is sized from
    // GetNumSubscribedItems first.
    virtual uint32_t GetSubscribedItems(PublishedFileId_t* items, uint32_t maxItems) = 0;
    virtual uint32_t GetItemState(PublishedFileId_t item) = 0;
    virtual bool GetItemInstallInfo(PublishedFileId_t item, uint64_t* sizeOnDisk, char* folder, uint32_t folderSize,
                                    uint32_t* timeStamp) = 0;
    virtual bool GetItemDownloadInfo(PublishedFileId_t item, uint64_t* bytesDownloaded, uint64_t* bytesTotal) = 0;
    virtual SteamAPICall_t RequestUGCDetails(PublishedFileId_t item, uint32_t maxAgeSeconds) = 0;
    virtual UGCQueryHandle_t CreateQueryUserUGCRequest(uint32_t account, int32_t listType, int32_t matchingType,
                                                       int32_t sortOrder, AppId_t creatorApp, AppId_t consumerApp,
                                                       uint32_t page) = 0;
    virtual UGCQueryHandle_t CreateQueryAllUGCRequest(int32_t queryType, int32_t matchingType, AppId_t creatorApp,
                                                      AppId_t consumerApp, uint32_t page) = 0;
    virtual SteamAPICall_t SendQueryUGCRequest(UGCQueryHandle_t query) = 0;
    virtual bool GetQueryUGCResult(UGCQueryHandle_t query, uint32_t index, SteamUGCDetails_t* details) = 0;
    // Frees the query's results; the handle must not be used afterwards.
    virtual bool ReleaseQueryUGCRequest(UGCQueryHandle_t query) = 0;
    virtual bool AddRequiredTag(UGCQueryHandle_t query, const char* tag) = 0;
    virtual bool AddExcludedTag(UGCQueryHandle_t query, const char* tag) = 0;
    virtual bool SetReturnLongDescription(UGCQueryHandle_t query, bool value) = 0;
    virtual bool SetReturnTotalOnly(UGCQueryHandle_t query, bool value) = 0;
    virtual bool SetAllowCachedResponse(UGCQueryHandle_t query, uint32_t maxAgeSeconds) = 0;
    virtual bool SetCloudFileNameFilter(UGCQueryHandle_t query, const char* fileName) = 0;
    virtual bool SetMatchAnyTag(UGCQueryHandle_t query, bool value) = 0;
    virtual bool SetSearchText(UGCQueryHandle_t query, const char* text) = 0;
    virtual bool SetRankedByTrendDays(UGCQueryHandle_t query, uint32_t days) = 0;

protected:
    ~ISteamUGC() = default;
};

// ---------------------------------------------------------------------------
// The exports, in the order the runner resolves them.

extern "C" {
using SteamAPI_Init_t = bool (*)();
using SteamAPI_RunCallbacks_t = void (*)();
using SteamAPI_Shutdown_t = void (*)();
using SteamApps_t = ISteamApps* (*)();
using SteamClient_t = ISteamClient* (*)();
using SteamFriends_t = ISteamFriends* (*)();
using SteamRemoteStorage_t = ISteamRemoteStorage* (*)();
using SteamScreenshots_t = ISteamScreenshots* (*)();
using SteamUser_t = ISteamUser* (*)();
using SteamUserStats_t = ISteamUserStats* (*)();
using SteamUtils_t = ISteamUtils* (*)();
using SteamUGC_t = ISteamUGC* (*)();
using SteamAPI_RegisterCallback_t = void (*)(CCallbackBase* callback, int32_t callbackId);
using SteamAPI_UnregisterCallback_t = void (*)(CCallbackBase* callback);
using SteamAPI_RegisterCallResult_t = void (*)(CCallbackBase* result, SteamAPICall_t call);
using SteamAPI_UnregisterCallResult_t = void (*)(CCallbackBase* result, SteamAPICall_t call);
}

// The array below is declared with this size: one name too many fails to compile, but one too few
// leaves a null entry at the end.
constexpr int32_t STEAM_EXPORT_COUNT = 16;
// The order matches the function types above, so a name and its type must be moved together.
inline constexpr const char* STEAM_EXPORT_NAMES[STEAM_EXPORT_COUNT] = {
    "SteamAPI_Init",
    "SteamAPI_RunCallbacks",
    "SteamAPI_Shutdown",
    "SteamApps",
    "SteamClient",
    "SteamFriends",
    "SteamRemoteStorage",
    "SteamScreenshots",
    "SteamUser",
    "SteamUserStats",
    "SteamUtils",
    "SteamUGC",
    "SteamAPI_RegisterCallback",
    "SteamAPI_UnregisterCallback",
    "SteamAPI_RegisterCallResult",
    "SteamAPI_UnregisterCallResult",
};
