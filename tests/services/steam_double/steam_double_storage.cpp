// The Steam test double's remote storage (cloud files, shares, publishes) and
// workshop (queries, subscriptions, downloads) interfaces.
#include "steam_double_state.h"

namespace steamdouble {
namespace {

// Answers cloud storage and workshop calls from the shared state g, so that a test can arrange
// what is seen and read back what was called. Methods log themselves first, so the call log keeps
// their order even when they then fail. Quick questions are answered at once. Slow operations take
// a number from NewCall, fill a result record, hand both to PostResult and return the number for
// the caller to match with the result. A name that Refused accepts turns the matching step into a
// failure. Neither class has data members, so resetting g is enough between tests.
class RemoteStorage final : public ISteamRemoteStorage {
public:
    // In bytes: 1 << 20 is 1048576. GetQuota reports it, but FileWrite does not enforce it.
    static constexpr int32_t kQuota = 1 << 20;

    bool IsCloudEnabledForApp() override {
        Log("IsCloudEnabledForApp()");
        return !Refused("IsCloudEnabledForApp");
    }
    bool IsCloudEnabledForAccount() override {
        Log("IsCloudEnabledForAccount()");
        return !Refused("IsCloudEnabledForAccount");
    }
    // Answers exactly as FileExists does: a file counts as persisted as soon as it is in g.files.
    bool FilePersisted(const char* name) override {
        Log("FilePersisted(%s)", Text(name));
        return g.files.count(Text(name)) != 0;
    }
    bool GetQuota(int32_t* totalBytes, int32_t* availableBytes) override {
        Log("GetQuota()");
        // Summed in 64 bits because FileWrite sets no limit on the total. With 1000 bytes stored
        // the free amount is 1047576, and with more than the quota stored it is held at 0 instead
        // of going negative.
        int64_t used = 0;
        for (const auto& file : g.files) used += static_cast<int64_t>(file.second.size());
        *totalBytes = kQuota;
        *availableBytes = static_cast<int32_t>(std::max<int64_t>(0, kQuota - used));
        return true;
    }
    // Logged and accepted, but the file stays in g.files, so later reads and size queries still
    // find it.
    bool FileForget(const char* name) override {
        Log("FileForget(%s)", Text(name));
        return true;
    }
    bool FileWrite(const char* name, const void* data, int32_t size) override {
        Log("FileWrite(%s, %d)", Text(name), size);
        // Checked before g.files is touched, so a refused write keeps the old content and creates
        // no entry. A negative size must stop here, since the cast to size_t below would make it
        // huge.
        if (Refused("FileWrite") || size < 0) return false;
        // Replaces the whole content and creates the entry if needed. A size of 0 leaves an empty
        // file that still exists.
        g.files[Text(name)].assign(static_cast<const char*>(data), static_cast<size_t>(size));
        return true;
    }
    bool SetSyncPlatforms(const char* name, int32_t platforms) override {
        Log("SetSyncPlatforms(%s, %d)", Text(name), platforms);
        return true;
    }
    // Reads from the start of the file and copies the smaller of its size and the buffer size: for
    // a 10 byte file, a size of 4 gives 4 and a size of 100 gives 10.
    int32_t FileRead(const char* name, void* data, int32_t size) override {
        Log("FileRead(%s, %d)", Text(name), size);
        auto found = g.files.find(Text(name));
        // A missing file and an empty one both read as 0, so a caller has to ask FileExists to
        // tell them apart. Rejecting sizes of 0 or less also keeps the cast to size_t below from
        // wrapping.
        if (found == g.files.end() || size <= 0) return 0;
        const auto count = static_cast<int32_t>(std::min<size_t>(found->second.size(), static_cast<size_t>(size)));
        std::memcpy(data, found->second.data(), static_cast<size_t>(count));
        return count;
    }
    bool FileDelete(const char* name) override {
        Log("FileDelete(%s)", Text(name));
        // erase returns how many entries it removed, so deleting the same name twice answers true
        // and then false.
        return g.files.erase(Text(name)) != 0;
    }
    bool FileExists(const char* name) override {
        Log("FileExists(%s)", Text(name));
        return g.files.count(Text(name)) != 0;
    }
    int32_t GetFileSize(const char* name) override {
        Log("GetFileSize(%s)", Text(name));
        auto found = g.files.find(Text(name));
        return found != g.files.end() ? static_cast<int32_t>(found->second.size()) : 0;
    }
    // Can fail in two ways, each with its own name to refuse: "FileShareResult" delivers a record
    // with an error code, while "FileShareIOFailure" marks the delivery itself as failed. The call
    // number is returned in both cases, so the failure shows up later, with the result.
    SteamAPICall_t FileShare(const char* name) override {
        Log("FileShare(%s)", Text(name));
        const SteamAPICall_t call = NewCall("FileShare");
        RemoteStorageFileShareResult_t record{};
        record.m_eResult = Refused("FileShareResult") ? 2 : STEAM_RESULT_OK;
        // snprintf cuts a long name to the field and still ends it with a zero.
        std::snprintf(record.m_rgchFilename, sizeof record.m_rgchFilename, "%s", Text(name));
        PostResult(call, record, Refused("FileShareIOFailure"));
        return call;
    }
    // Succeeds whether or not the named files are in g.files, and reports the same fixed id each
    // time so that a test can expect it.
    SteamAPICall_t PublishWorkshopFile(const char* file, const char* previewFile, AppId_t consumerApp,
                                       const char* title, const char* description, int32_t visibility,
                                       const SteamParamStringArray_t* tags, int32_t fileType) override {
        Log("PublishWorkshopFile(%s, %s, %u, %s, %s, %d, %d)", Text(file), Text(previewFile), consumerApp, Text(title),
            Text(description), visibility, fileType);
        const SteamAPICall_t call = NewCall("PublishWorkshopFile");
        RemoteStoragePublishFileResult_t record{};
        record.m_eResult = STEAM_RESULT_OK;
        record.m_nPublishedFileId = 900;
        PostResult(call, record);
        return call;
    }
    // Writes nothing to the location, which is just logged. The record repeats the handle and
    // builds the file name from it: handle 42 gives "content_42.bin".
    SteamAPICall_t UGCDownloadToLocation(UGCHandle_t content, const char* location, uint32_t priority) override {
        Log("UGCDownloadToLocation(%llu, %s, %u)", static_cast<unsigned long long>(content), Text(location), priority);
        const SteamAPICall_t call = NewCall("UGCDownloadToLocation");
        RemoteStorageDownloadUGCResult_t record{};
        record.m_eResult = STEAM_RESULT_OK;
        record.m_hFile = content;
        record.m_nAppID = g.appId;
        std::snprintf(record.m_pchFileName, sizeof record.m_pchFileName, "content_%llu.bin",
                      static_cast<unsigned long long>(content));
        PostResult(call, record);
        return call;
    }
};

// The workshop half. Items come from g.items, which the subscription, state, detail and query
// methods read. Update and query handles are plain numbers that are logged but not checked, so a
// wrong handle shows in the call log and not as a failure.
class UGC final : public ISteamUGC {
public:
    SteamAPICall_t CreateItem(AppId_t consumerApp, int32_t fileType) override {
        Log("CreateItem(%u, %d)", consumerApp, fileType);
        const SteamAPICall_t call = NewCall("CreateItem");
        CreateItemResult_t record{};
        record.m_eResult = STEAM_RESULT_OK;
        // Built from the call number so that separate calls give separate ids: call 5 creates item
        // 805.
        record.m_nPublishedFileId = 800 + call;
        record.m_bUserNeedsToAcceptWorkshopLegalAgreement = true;
        PostResult(call, record);
        return call;
    }
    UGCUpdateHandle_t StartItemUpdate(AppId_t consumerApp, PublishedFileId_t item) override {
        Log("StartItemUpdate(%u, %llu)", consumerApp, static_cast<unsigned long long>(item));
        // 0 is the failure answer. Updates and queries draw from the same counter, so a handle of
        // one kind is not reused for the other and the log stays unambiguous.
        return Refused("StartItemUpdate") ? 0 : g.nextHandle++;
    }
    bool SetItemTitle(UGCUpdateHandle_t update, const char* title) override {
        return Setter("SetItemTitle", update, title);
    }
    bool SetItemDescription(UGCUpdateHandle_t update, const char* description) override {
        return Setter("SetItemDescription", update, description);
    }
    bool SetItemVisibility(UGCUpdateHandle_t update, int32_t visibility) override {
        return Setter("SetItemVisibility", update, visibility);
    }
    // Joins the tags with commas to fit one log line: "a" and "b" are logged as "a,b", and an
    // empty list as empty text. The array itself must not be null.
    bool SetItemTags(UGCUpdateHandle_t update, const SteamParamStringArray_t* tags) override {
        std::string joined;
        for (int32_t i = 0; i < tags->m_nNumStrings; ++i)
            joined += (i > 0 ? "," : "") + std::string(tags->m_ppStrings[i]);
        return Setter("SetItemTags", update, joined.c_str());
    }
    bool SetItemContent(UGCUpdateHandle_t update, const char* folder) override {
        return Setter("SetItemContent", update, folder);
    }
    bool SetItemPreview(UGCUpdateHandle_t update, const char* file) override {
        return Setter("SetItemPreview", update, file);
    }
    SteamAPICall_t SubmitItemUpdate(UGCUpdateHandle_t update, const char* changeNote) override {
        Log("SubmitItemUpdate(%llu, %s)", static_cast<unsigned long long>(update), Text(changeNote));
        const SteamAPICall_t call = NewCall("SubmitItemUpdate");
        SubmitItemUpdateResult_t record{};
        record.m_eResult = STEAM_RESULT_OK;
        PostResult(call, record, Refused("SubmitIOFailure"));
        return call;
    }
    // Fixed figures, 512 of 2048 bytes or a quarter done, whatever the handle is.
    int32_t GetItemUpdateProgress(UGCUpdateHandle_t update, uint64_t* bytesProcessed, uint64_t* bytesTotal) override {
        Log("GetItemUpdateProgress(%llu)", static_cast<unsigned long long>(update));
        *bytesProcessed = 512;
        *bytesTotal = 2048;
        return 3;
    }
    // Reports success without changing g.items, so the subscribed count stays as the test arranged
    // it. UnsubscribeItem works the same way.
    SteamAPICall_t SubscribeItem(PublishedFileId_t item) override {
        Log("SubscribeItem(%llu)", static_cast<unsigned long long>(item));
        const SteamAPICall_t call = NewCall("SubscribeItem");
        RemoteStorageSubscribePublishedFileResult_t record{STEAM_RESULT_OK, item};
        PostResult(call, record);
        return call;
    }
    SteamAPICall_t UnsubscribeItem(PublishedFileId_t item) override {
        Log("UnsubscribeItem(%llu)", static_cast<unsigned long long>(item));
        const SteamAPICall_t call = NewCall("UnsubscribeItem");
        RemoteStorageUnsubscribePublishedFileResult_t record{STEAM_RESULT_OK, item};
        PostResult(call, record);
        return call;
    }
    uint32_t GetNumSubscribedItems() override {
        Log("GetNumSubscribedItems()");
        return static_cast<uint32_t>(
            std::count_if(g.items.begin(), g.items.end(), [](const Item& i) { return i.subscribed; }));
    }
    // Fills at most maxItems ids in the order of g.items and returns how many were written: with
    // three subscribed items and room for two, the answer is 2.
    uint32_t GetSubscribedItems(PublishedFileId_t* items, uint32_t maxItems) override {
        Log("GetSubscribedItems(%u)", maxItems);
        uint32_t count = 0;
        for (const Item& item : g.items)
            if (item.subscribed && count < maxItems) items[count++] = item.id;
        return count;
    }
    // Combines independent bits: a subscribed item with an install path and no legacy mark gives 1
    // | 4 = 5. An unknown item gives 0, the same as a known one with nothing set.
    uint32_t GetItemState(PublishedFileId_t item) override {
        Log("GetItemState(%llu)", static_cast<unsigned long long>(item));
        const Item* found = ItemOf(item);
        if (found == nullptr) return 0;
        constexpr uint32_t kSubscribed = 1;
        constexpr uint32_t kInstalled = 4;
        return (found->subscribed ? kSubscribed : 0) | (found->legacy ? STEAM_ITEM_STATE_LEGACY : 0) |
               (found->installPath.empty() ? 0 : kInstalled);
    }
    bool GetItemInstallInfo(PublishedFileId_t item, uint64_t* sizeOnDisk, char* folder, uint32_t folderSize,
                            uint32_t* timeStamp) override {
        Log("GetItemInstallInfo(%llu, %u)", static_cast<unsigned long long>(item), folderSize);
        const Item* found = ItemOf(item);
        // On false the output parameters are left unwritten. A folder size of 0 has no room even
        // for the ending zero.
        if (found == nullptr || found->installPath.empty() || folderSize == 0) return false;
        std::snprintf(folder, folderSize, "%s", found->installPath.c_str());
        *sizeOnDisk = 4096;
        *timeStamp = 1700000000;
        return true;
    }
    // Reports no download information for any item and leaves both outputs unwritten.
    bool GetItemDownloadInfo(PublishedFileId_t item, uint64_t* bytesDownloaded, uint64_t* bytesTotal) override {
        Log("GetItemDownloadInfo(%llu)", static_cast<unsigned long long>(item));
        return false;
    }
    SteamAPICall_t RequestUGCDetails(PublishedFileId_t item, uint32_t maxAgeSeconds) override {
        Log("RequestUGCDetails(%llu, %u)", static_cast<unsigned long long>(item), maxAgeSeconds);
        const SteamAPICall_t call = NewCall("RequestUGCDetails");
        SteamUGCRequestUGCDetailsResult_t record{};
        // An unknown item still gets a delivered result; the error sits inside the details,
        // together with the id that was asked for.
        if (const Item* found = ItemOf(item); found != nullptr) {
            Details(*found, &record.m_details);
        } else {
            record.m_details.m_nPublishedFileId = item;
            record.m_details.m_eResult = 9;  // not found
        }
        record.m_bCachedData = true;
        PostResult(call, record);
        return call;
    }
    UGCQueryHandle_t CreateQueryUserUGCRequest(uint32_t account, int32_t listType, int32_t matchingType,
                                               int32_t sortOrder, AppId_t creatorApp, AppId_t consumerApp,
                                               uint32_t page) override {
        Log("CreateQueryUserUGCRequest(%u, %d, %d, %d, %u, %u, %u)", account, listType, matchingType, sortOrder,
            creatorApp, consumerApp, page);
        return Refused("CreateQueryUserUGCRequest") ? 0 : g.nextHandle++;
    }
    UGCQueryHandle_t CreateQueryAllUGCRequest(int32_t queryType, int32_t matchingType, AppId_t creatorApp,
                                              AppId_t consumerApp, uint32_t page) override {
        Log("CreateQueryAllUGCRequest(%d, %d, %u, %u, %u)", queryType, matchingType, creatorApp, consumerApp, page);
        return Refused("CreateQueryAllUGCRequest") ? 0 : g.nextHandle++;
    }
    // Reports all of g.items whatever filters were set on the query, with the result code the test
    // chose. The total is 10 higher than the returned count, so 3 items give 3 and 13 and a mix-up
    // of the two fields is noticed.
    SteamAPICall_t SendQueryUGCRequest(UGCQueryHandle_t query) override {
        Log("SendQueryUGCRequest(%llu)", static_cast<unsigned long long>(query));
        const SteamAPICall_t call = NewCall("SendQueryUGCRequest");
        SteamUGCQueryCompleted_t record{};
        record.m_handle = query;
        record.m_eResult = g.queryResult;
        record.m_unNumResultsReturned = static_cast<uint32_t>(g.items.size());
        record.m_unTotalMatchingResults = static_cast<uint32_t>(g.items.size()) + 10;
        PostResult(call, record);
        return call;
    }
    bool GetQueryUGCResult(UGCQueryHandle_t query, uint32_t index, SteamUGCDetails_t* details) override {
        Log("GetQueryUGCResult(%llu, %u)", static_cast<unsigned long long>(query), index);
        // Looks at g.items as it is now, not as it was when the query was sent, so a test should
        // not change the list in between.
        if (index >= g.items.size() || Refused("GetQueryUGCResult")) return false;
        Details(g.items[index], details);
        return true;
    }
    bool ReleaseQueryUGCRequest(UGCQueryHandle_t query) override {
        Log("ReleaseQueryUGCRequest(%llu)", static_cast<unsigned long long>(query));
        return true;
    }
    bool AddRequiredTag(UGCQueryHandle_t query, const char* tag) override {
        return Setter("AddRequiredTag", query, tag);
    }
    bool AddExcludedTag(UGCQueryHandle_t query, const char* tag) override {
        return Setter("AddExcludedTag", query, tag);
    }
    bool SetReturnLongDescription(UGCQueryHandle_t query, bool value) override {
        return Setter("SetReturnLongDescription", query, value ? 1 : 0);
    }
    bool SetReturnTotalOnly(UGCQueryHandle_t query, bool value) override {
        return Setter("SetReturnTotalOnly", query, value ? 1 : 0);
    }
    bool SetAllowCachedResponse(UGCQueryHandle_t query, uint32_t maxAgeSeconds) override {
        // Logged as a signed number, so 4294967295 appears as -1.
        return Setter("SetAllowCachedResponse", query, static_cast<int32_t>(maxAgeSeconds));
    }
    bool SetCloudFileNameFilter(UGCQueryHandle_t query, const char* fileName) override {
        return Setter("SetCloudFileNameFilter", query, fileName);
    }
    bool SetMatchAnyTag(UGCQueryHandle_t query, bool value) override {
        return Setter("SetMatchAnyTag", query, value ? 1 : 0);
    }
    bool SetSearchText(UGCQueryHandle_t query, const char* text) override {
        return Setter("SetSearchText", query, text);
    }
    bool SetRankedByTrendDays(UGCQueryHandle_t query, uint32_t days) override {
        return Setter("SetRankedByTrendDays", query, static_cast<int32_t>(days));
    }

private:
    // Shared by the setters: the method name serves both as the label in the log and as the name a
    // test refuses, so each setter can fail on its own. The overload is picked by the argument,
    // text here and a number below.
    static bool Setter(const char* method, uint64_t handle, const char* text) {
        Log("%s(%llu, %s)", method, static_cast<unsigned long long>(handle), Text(text));
        return !Refused(method);
    }
    static bool Setter(const char* method, uint64_t handle, int32_t number) {
        Log("%s(%llu, %d)", method, static_cast<unsigned long long>(handle), number);
        return !Refused(method);
    }
};

// Static objects, so the pointers handed out below stay valid for as long as the library is
// loaded. Callers must not delete them.
RemoteStorage g_remoteStorage;
UGC g_ugc;

}  // namespace

ISteamRemoteStorage* RemoteStorageInterface() { return &g_remoteStorage; }
ISteamUGC* UgcInterface() { return &g_ugc; }

}  // namespace steamdouble
