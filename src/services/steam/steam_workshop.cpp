// The workshop: requests whose answers become Steam events carrying the request
// id their builtin answered, the subscribed, unsubscribed and installed callbacks,
// and the install folders of subscribed items, which join the write allow-list.
#include <cinttypes>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "data/ds/ds_helpers.h"
#include "data/ds/ds_map.h"
#include "data/file/file_system.h"
#include "services/async_requests.h"
#include "services/steam/steam.h"
#include "services/steam/steam_services.h"

namespace {

// Every map posted from here uses this one event number, so scripts tell the answers apart by
// "event_type".
constexpr int32_t kSteamEvent = 69;
constexpr size_t kFolderCapacity = 1024;
constexpr size_t kDestinationCapacity = 1024;
constexpr size_t kLocationCapacity = 2048;

// A text field of a Steam record, copied up to its size and terminated.
template <size_t N>
struct Bounded {
    // The length search stops at N, so a field that fills its array without a terminator is not
    // read past its end. A 4-byte field holding "abcd" gives length 4, and the zero goes to
    // text[4], the extra byte.
    explicit Bounded(const char (&field)[N]) {
        const size_t length = strnlen(field, N);
        std::memcpy(text, field, length);
        text[length] = '\0';
    }
    char text[N + 1];
};

// 0 stands for no utils interface; the callbacks below compare the app id of their record with
// this value.
AppId_t RunningAppId() {
    ISteamUtils* utils = Steam_Utils();
    return utils != nullptr ? utils->GetAppID() : 0;
}

// Ids and handles use all 64 bits, and a double is exact only up to 2 to the 53rd:
// 9007199254740993 would turn into 9007199254740992. An Int64 value keeps every bit, though ids
// from 2 to the 63rd up show as negative.
void AddInt64(CDS_Map* map, const char* key, uint64_t value) {
    ScriptValue k = ScriptValue::Undefined();
    ScriptValue_NewString(&k, key);
    const ScriptValue v = ScriptValue::Int64(static_cast<int64_t>(value));
    map->Add(&k, &v);
    ScriptValue_Free(&k);
}

// The start of an answer's map: "id" and "event_type".
int32_t AnswerMap(int32_t id, const char* eventType, CDS_Map** map) {
    // Each entry is a key, a number and a text. A number entry has a null text and a text entry
    // has 0 as its number, the same convention as in the AddByName calls below.
    const int32_t index = CreateDsMap({{"id", static_cast<double>(id), nullptr}, {"event_type", 0, eventType}});
    *map = DS_GetMap(index);
    return index;
}

// ---- Answers

struct RequestData {
    int32_t id;
};
struct DownloadData {
    int32_t id;
    // The name as the script gave it, not the mapped location. It is held by value because the
    // answer arrives after the builtin has returned; the extra byte is for the terminator.
    char destination[kDestinationCapacity + 1];
};
struct QueryData {
    int32_t id;
    // Kept so that the answer can read the results through the handle and then release it.
    UGCQueryHandle_t query;
};

SteamAPICall_t OnUGCDownload(DownloadData& data, const RemoteStorageDownloadUGCResult_t& result, bool ioFailure) {
    CDS_Map* map = nullptr;
    const int32_t index = AnswerMap(data.id, "ugc_download", &map);
    const Bounded original(result.m_pchFileName);
    // After an I/O failure the record holds no answer from Steam, so the code is 0. Steam's
    // success code is 1, so a script cannot take this for success, and the event is still posted
    // so that a script waiting for the id hears of it.
    map->AddByName("result", ioFailure ? 0 : result.m_eResult, nullptr);
    map->AddByName("original_filename", 0, original.text);
    map->AddByName("dest_filename", 0, data.destination);
    AddInt64(map, "ugc_handle", result.m_hFile);
    Async_PostMapEvent(index, kSteamEvent);
    return STEAM_CALL_NONE;
}

// The builtin returned only the request id; the id of the new item reaches the script through this
// event, as "published_file_id".
SteamAPICall_t OnCreateItem(RequestData& data, const CreateItemResult_t& result, bool ioFailure) {
    CDS_Map* map = nullptr;
    const int32_t index = AnswerMap(data.id, "ugc_create_item", &map);
    map->AddByName("result", ioFailure ? 0 : result.m_eResult, nullptr);
    map->AddByName("legal_agreement_required", result.m_bUserNeedsToAcceptWorkshopLegalAgreement ? 1 : 0, nullptr);
    AddInt64(map, "published_file_id", result.m_nPublishedFileId);
    Async_PostMapEvent(index, kSteamEvent);
    return STEAM_CALL_NONE;
}

// The map carries no item id, so a script that updates several items has to match this event by
// its request id.
SteamAPICall_t OnSubmitItemUpdate(RequestData& data, const SubmitItemUpdateResult_t& result, bool ioFailure) {
    CDS_Map* map = nullptr;
    const int32_t index = AnswerMap(data.id, "ugc_update_item", &map);
    map->AddByName("result", ioFailure ? 0 : result.m_eResult, nullptr);
    map->AddByName("legal_agreement_required", result.m_bUserNeedsToAcceptWorkshopLegalAgreement ? 1 : 0, nullptr);
    Async_PostMapEvent(index, kSteamEvent);
    return STEAM_CALL_NONE;
}

// The subscribe and unsubscribe answers are different Steam types with the same two fields. The
// template reads those fields from either, and the event type passed in is what sets the two
// events apart.
template <class Record>
SteamAPICall_t OnSubscription(const char* eventType, int32_t id, const Record& result, bool ioFailure) {
    CDS_Map* map = nullptr;
    const int32_t index = AnswerMap(id, eventType, &map);
    map->AddByName("result", ioFailure ? 0 : result.m_eResult, nullptr);
    AddInt64(map, "published_file_id", result.m_nPublishedFileId);
    Async_PostMapEvent(index, kSteamEvent);
    return STEAM_CALL_NONE;
}
SteamAPICall_t OnSubscribeItem(RequestData& data, const RemoteStorageSubscribePublishedFileResult_t& result,
                               bool ioFailure) {
    return OnSubscription("ugc_subscribe_item", data.id, result, ioFailure);
}
SteamAPICall_t OnUnsubscribeItem(RequestData& data, const RemoteStorageUnsubscribePublishedFileResult_t& result,
                                 bool ioFailure) {
    return OnSubscription("ugc_unsubscribe_item", data.id, result, ioFailure);
}

SteamAPICall_t OnItemDetails(RequestData& data, const SteamUGCRequestUGCDetailsResult_t& result, bool ioFailure) {
    CDS_Map* map = nullptr;
    const int32_t index = AnswerMap(data.id, "ugc_item_details", &map);
    // The result code sits inside the details here, unlike in the other answers. Without success
    // the details are not added, so the map then has just "id", "event_type", "result" and
    // "cached_data".
    const int32_t code = ioFailure ? 0 : result.m_details.m_eResult;
    map->AddByName("result", code, nullptr);
    map->AddByName("cached_data", result.m_bCachedData ? 1 : 0, nullptr);
    if (code == STEAM_RESULT_OK) Steam_UGCDetailsToMap(result.m_details, index);
    Async_PostMapEvent(index, kSteamEvent);
    return STEAM_CALL_NONE;
}

// Answers Steam_UgcSendQuery in a fixed order: the counts, then the results copied out of the
// query, then the release of the handle, then the event. The script gets plain maps and has no
// need of the handle afterwards.
SteamAPICall_t OnQueryCompleted(QueryData& data, const SteamUGCQueryCompleted_t& result, bool ioFailure) {
    CDS_Map* map = nullptr;
    const int32_t index = AnswerMap(data.id, "ugc_query", &map);
    const int32_t code = ioFailure ? 0 : result.m_eResult;
    // Forced to 0 on an I/O failure, so neither "num_results" nor the loop below relies on numbers
    // from a record that was not filled.
    const uint32_t returned = ioFailure ? 0 : result.m_unNumResultsReturned;
    map->AddByName("result", code, nullptr);
    map->AddByName("num_results", returned, nullptr);
    map->AddByName("total_matching", ioFailure ? 0 : result.m_unTotalMatchingResults, nullptr);
    AddInt64(map, "ugc_query_handle", data.query);
    map->AddByName("cached_data", !ioFailure && result.m_bCachedData ? 1 : 0, nullptr);
    ISteamUGC* ugc = Steam_UGC();
    // "results_list" exists only after a success with at least one result, so scripts have to look
    // at "result" and "num_results" before they ask for it.
    if (code == STEAM_RESULT_OK && returned > 0 && ugc != nullptr) {
        const int32_t list = DS_ListCreate();
        DS_MapAddList(index, "results_list", list);
        // The record holds its title, description, tags and URL as inline arrays, which makes it
        // large for the stack; one heap copy is reused for each result.
        auto details = std::make_unique<SteamUGCDetails_t>();
        for (uint32_t i = 0; i < returned; ++i) {
            // A result Steam does not give is skipped without a gap. With 5 returned and one
            // refused, the list has 4 maps while "num_results" still says 5, so scripts should go
            // by the size of the list.
            if (!ugc->GetQueryUGCResult(data.query, i, details.get())) continue;
            const int32_t item = DS_MapCreate();
            Steam_UGCDetailsToMap(*details, item);
            DS_ListAddMap(list, item);
        }
    }
    // The handle serves one send, whatever its answer.
    if (ugc != nullptr) ugc->ReleaseQueryUGCRequest(data.query);
    Async_PostMapEvent(index, kSteamEvent);
    return STEAM_CALL_NONE;
}

// ---- Callbacks

void PostItemEvent(const char* eventType, PublishedFileId_t item) {
    // No request started these events, so their map has no "id" entry; scripts recognise them by
    // the event type and the item id.
    const int32_t index = CreateDsMap({{"event_type", 0, eventType}});
    AddInt64(DS_GetMap(index), "published_file_id", item);
    Async_PostMapEvent(index, kSteamEvent);
}

void OnItemSubscribed(const RemoteStoragePublishedFileSubscribed_t& record) {
    // A record about another app is dropped before anything is logged or posted. The two callbacks
    // below do the same.
    if (record.m_nAppID != RunningAppId()) return;
    LogConsole->Output("Steam UGC - an item was subscribed (%" PRIu64 ")\n", record.m_nPublishedFileId);
    PostItemEvent("ugc_item_subscribed", record.m_nPublishedFileId);
}

void OnItemUnsubscribed(const RemoteStoragePublishedFileUnsubscribed_t& record) {
    if (record.m_nAppID != RunningAppId()) return;
    LogConsole->Output("Steam UGC - an item was unsubscribed (%" PRIu64 ")\n", record.m_nPublishedFileId);
    PostItemEvent("ugc_item_unsubscribed", record.m_nPublishedFileId);
}

void OnItemInstalled(const ItemInstalled_t& record) {
    if (record.m_unAppID != RunningAppId()) return;
    // The id is printed in hexadecimal here and in decimal by the two callbacks above: item 255
    // shows as ff in this line.
    LogConsole->Output("SteamUGC - an item was installed (%" PRIx64 ")\n", record.m_nPublishedFileId);
    // The folder joins the write allow-list before the event is posted, so a script that reacts to
    // the event finds it already listed.
    Steam_WhitelistInstalledItem(record.m_nPublishedFileId);
    PostItemEvent("ugc_item_installed", record.m_nPublishedFileId);
}

struct CUGCCallbacks {
    SteamCallback<RemoteStoragePublishedFileSubscribed_t> subscribed{OnItemSubscribed};
    SteamCallback<RemoteStoragePublishedFileUnsubscribed_t> unsubscribed{OnItemUnsubscribed};
    SteamCallback<ItemInstalled_t> installed{OnItemInstalled};
};
// Exists from Steam_InitUGC to Steam_ShutdownUGC; resetting it destroys the three callback objects
// together.
std::unique_ptr<CUGCCallbacks> g_callbacks;

// Takes the request id, makes the call and waits for its answer; a call that
// gives no handle is answered by no event.
template <class Record, class Data, class Call>
double StartRequest(Data data, typename SteamCallResult<Record, Data>::Handler handler, Call call) {
    // The id goes into the data before the call is awaited, because the handler finds it only
    // there. It is taken even without the interface, so the builtin still answers an id. Callers
    // name just the Record type; Data and Call are deduced from the arguments.
    data.id = Async_TakeRequestId();
    // The call runs before this function returns, so the callers' lambdas may capture their
    // parameters by reference. What the later answer needs has to travel in the data instead.
    if (ISteamUGC* ugc = Steam_UGC(); ugc != nullptr) Steam_AwaitCall<Record, Data>(call(ugc), handler, data);
    return data.id;
}

}  // namespace

// Shared by the item details answer, which adds to the event's own map, and the query answer,
// which fills one new map for each result. An index without a map is ignored.
void Steam_UGCDetailsToMap(const SteamUGCDetails_t& details, int32_t mapIndex) {
    CDS_Map* map = DS_GetMap(mapIndex);
    if (map == nullptr) return;
    const Bounded title(details.m_rgchTitle);
    const Bounded description(details.m_rgchDescription);
    const Bounded tags(details.m_rgchTags);
    const Bounded fileName(details.m_pchFileName);
    const Bounded url(details.m_rgchURL);
    AddInt64(map, "published_file_id", details.m_nPublishedFileId);
    map->AddByName("result", details.m_eResult, nullptr);
    map->AddByName("file_type", details.m_eFileType, nullptr);
    map->AddByName("creator_app_id", details.m_nCreatorAppID, nullptr);
    map->AddByName("consumer_app_id", details.m_nConsumerAppID, nullptr);
    map->AddByName("title", 0, title.text);
    map->AddByName("description", 0, description.text);
    AddInt64(map, "steam_id_owner", details.m_ulSteamIDOwner);
    map->AddByName("time_created", details.m_rtimeCreated, nullptr);
    map->AddByName("time_updated", details.m_rtimeUpdated, nullptr);
    map->AddByName("time_added_to_user_list", details.m_rtimeAddedToUserList, nullptr);
    map->AddByName("visibility", details.m_eVisibility, nullptr);
    map->AddByName("banned", details.m_bBanned ? 1 : 0, nullptr);
    map->AddByName("accepted_for_use", details.m_bAcceptedForUse ? 1 : 0, nullptr);
    map->AddByName("tags_truncated", details.m_bTagsTruncated ? 1 : 0, nullptr);
    map->AddByName("tags", 0, tags.text);
    AddInt64(map, "handle_file", details.m_hFile);
    AddInt64(map, "handle_preview_file", details.m_hPreviewFile);
    map->AddByName("filename", 0, fileName.text);
    map->AddByName("file_size", details.m_nFileSize, nullptr);
    map->AddByName("preview_file_size", details.m_nPreviewFileSize, nullptr);
    map->AddByName("url", 0, url.text);
    map->AddByName("votes_up", details.m_unVotesUp, nullptr);
    map->AddByName("votes_down", details.m_unVotesDown, nullptr);
    map->AddByName("score", details.m_flScore, nullptr);
    map->AddByName("num_children", details.m_unNumChildren, nullptr);
    // The account id is the low 32 bits of the 64-bit Steam id, and the cast keeps just those:
    // 0x0000000100000005 gives 5.
    map->AddByName("account_id_owner", static_cast<uint32_t>(details.m_ulSteamIDOwner), nullptr);
}

void Steam_WhitelistItem(const char* path, uint32_t state) {
    std::string folder = path != nullptr ? path : "";
    // A legacy item's path names its file.
    if ((state & STEAM_ITEM_STATE_LEGACY) != 0) folder = File_GetDirectory(folder.c_str());
    // Covered folders are left alone, so an item seen both at start and by the installed callback
    // does no harm. A null path became an empty folder above and ends here as well.
    if (folder.empty() || LoadSave_IsAllowedPrefix(LoadSave.WriteList, folder.c_str())) return;
    LogConsole->Output("Adding Workshop Item to whitelist: %s\n", folder.c_str());
    LoadSave_AddAllowedPath(LoadSave.WriteList, folder.c_str(), true);
}

void Steam_WhitelistInstalledItem(uint64_t item) {
    ISteamUGC* ugc = Steam_UGC();
    if (ugc == nullptr) return;
    // The state is needed along with the path, since the legacy bit decides whether that path is a
    // folder or a file.
    const uint32_t state = ugc->GetItemState(item);
    uint64_t size = 0;
    char folder[kFolderCapacity] = {};
    uint32_t stamp = 0;
    // Steam answers false for an item that is not installed yet. Nothing is listed then;
    // OnItemInstalled comes back here once the installation is done.
    if (!ugc->GetItemInstallInfo(item, &size, folder, sizeof folder, &stamp)) return;
    // Ends the text even if all 1024 bytes were filled; such a path is cut to 1023.
    folder[sizeof folder - 1] = '\0';
    Steam_WhitelistItem(folder, state);
}

// Adds the callbacks, then lists the folders of items already installed. Subscribed items still
// being downloaded are passed over here and picked up by the installed callback.
void Steam_InitUGC() {
    g_callbacks = std::make_unique<CUGCCallbacks>();
    g_callbacks->subscribed.Add();
    g_callbacks->unsubscribed.Add();
    g_callbacks->installed.Add();
    ISteamUGC* ugc = Steam_UGC();
    const uint32_t count = ugc != nullptr ? ugc->GetNumSubscribedItems() : 0;
    LogConsole->Output("Found %d subscribed items\n", static_cast<int>(count));
    if (count == 0) return;
    std::vector<PublishedFileId_t> items(count);
    // Steam may give fewer ids than it counted, and the unused entries stay 0. With a count of 5
    // and 3 ids given, only the first 3 are visited; the minimum also keeps the loop inside the
    // vector.
    const uint32_t got = std::min(ugc->GetSubscribedItems(items.data(), count), count);
    for (uint32_t i = 0; i < got; ++i) Steam_WhitelistInstalledItem(items[i]);
}

// Stops the callbacks only; folders already on the write allow-list stay there.
void Steam_ShutdownUGC() { g_callbacks.reset(); }

double Steam_UgcCreateItem(uint32_t consumerApp, int32_t fileType) {
    return StartRequest<CreateItemResult_t>(RequestData{}, OnCreateItem,
                                            [&](ISteamUGC* ugc) { return ugc->CreateItem(consumerApp, fileType); });
}

double Steam_UgcSubmitItemUpdate(uint64_t update, const char* changeNote) {
    return StartRequest<SubmitItemUpdateResult_t>(
        RequestData{}, OnSubmitItemUpdate, [&](ISteamUGC* ugc) { return ugc->SubmitItemUpdate(update, changeNote); });
}

// The answer is "ugc_subscribe_item" with the request id. The similar "ugc_item_subscribed" comes
// from the callback and has no id.
double Steam_UgcSubscribeItem(uint64_t item) {
    return StartRequest<RemoteStorageSubscribePublishedFileResult_t>(
        RequestData{}, OnSubscribeItem, [&](ISteamUGC* ugc) { return ugc->SubscribeItem(item); });
}

double Steam_UgcUnsubscribeItem(uint64_t item) {
    return StartRequest<RemoteStorageUnsubscribePublishedFileResult_t>(
        RequestData{}, OnUnsubscribeItem, [&](ISteamUGC* ugc) { return ugc->UnsubscribeItem(item); });
}

// Steam may answer from its cache when the cached copy is no older than maxAgeSeconds;
// "cached_data" in the event tells whether it did.
double Steam_UgcRequestItemDetails(uint64_t item, uint32_t maxAgeSeconds) {
    return StartRequest<SteamUGCRequestUGCDetailsResult_t>(
        RequestData{}, OnItemDetails, [&](ISteamUGC* ugc) { return ugc->RequestUGCDetails(item, maxAgeSeconds); });
}

double Steam_UgcSendQuery(uint64_t query) {
    // The 0 is a placeholder that StartRequest overwrites with the request id. The answer releases
    // the query, so a script has to create a new one for its next send.
    return StartRequest<SteamUGCQueryCompleted_t>(QueryData{0, query}, OnQueryCompleted,
                                                  [&](ISteamUGC* ugc) { return ugc->SendQueryUGCRequest(query); });
}

// Does not use StartRequest, because the download goes through the remote storage interface and
// not the workshop one. The mapping comes before the request id is taken, so a refused name uses
// up no id.
double Steam_UgcDownload(uint64_t content, const char* destination) {
    if (destination == nullptr) destination = "";
    // The location is the destination mapped into the save area, so a name cannot
    // lead the download out of it; a name the mapping refuses makes no call.
    char location[kLocationCapacity];
    LoadSave_MapSavePath(location, sizeof location, destination);
    if (location[0] == '\0') return -1;
    DownloadData data{};
    data.id = Async_TakeRequestId();
    // Only the copy for the event is cut, to 1024 bytes; the mapping above was given the whole
    // name.
    const size_t length = strnlen(destination, kDestinationCapacity);
    std::memcpy(data.destination, destination, length);
    data.destination[length] = '\0';
    if (ISteamRemoteStorage* storage = Steam_RemoteStorage(); storage != nullptr)
        Steam_AwaitCall<RemoteStorageDownloadUGCResult_t, DownloadData>(
            storage->UGCDownloadToLocation(content, location, 0), OnUGCDownload, data);
    return data.id;
}
