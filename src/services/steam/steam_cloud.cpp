// Cloud files: writing a text or a local file to the user's cloud, reading it
// back, sharing a file, and publishing a shared file with its preview to the
// workshop (one publish at a time). Shares and publishes report only through the
// console log.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/save_area.h"
#include "services/steam/steam.h"
#include "services/steam/steam_services.h"

namespace {

constexpr size_t kPathCapacity = 1024;
constexpr int32_t kVisibilityPublic = 0;
constexpr int32_t kFileTypeCommunity = 0;

// State of the single publish, kept between calls because the work finishes in callbacks. While
// inProgress is set, pendingShares counts the shares that have not ended, and the four strings
// hold what the final publish call will send.
struct Publish {
    bool inProgress = false;
    bool shareFailed = false;
    int32_t pendingShares = 0;
    std::string file;
    std::string preview;
    std::string title;
    std::string description;
};
Publish g_publish;

// Both payload types are empty: the callbacks take what they need from the result and from
// g_publish.
struct ShareData {};
struct PublishData {};

// A missing user interface counts as logged off, so callers need no null check of their own.
bool LoggedOn() {
    ISteamUser* user = Steam_User();
    return user != nullptr && user->BLoggedOn();
}

// Ends a standalone share. It only logs and leaves g_publish alone, so such a share can overlap a
// publish without disturbing its count. The I/O flag is tested first because the result holds no
// usable code when the call itself failed.
SteamAPICall_t OnShared(ShareData&, const RemoteStorageFileShareResult_t& result, bool ioFailure) {
    if (ioFailure) {
        LogConsole->Output("File share failed : IO Failure\n");
    } else if (result.m_eResult != STEAM_RESULT_OK) {
        LogConsole->Output("File share failed with error: %d\n", result.m_eResult);
    } else {
        LogConsole->Output("File share success\n");
    }
    return STEAM_CALL_NONE;
}

SteamAPICall_t OnPublished(PublishData&, const RemoteStoragePublishFileResult_t& result, bool ioFailure) {
    if (!ioFailure && result.m_eResult == STEAM_RESULT_OK) {
        LogConsole->Output("workshop publish success\n");
    } else {
        // An I/O failure is logged as code 0, since there is no Steam result to show.
        LogConsole->Output("Error publishing to workshop - error code %d\n", ioFailure ? 0 : result.m_eResult);
    }
    // Cleared on success and failure alike; otherwise every later publish would be refused as
    // already in progress.
    g_publish.inProgress = false;
    return STEAM_CALL_NONE;
}

// One share of the publish has ended; the last one publishes, unless a share
// failed. A publish Steam does not take ends the publish too.
void ShareEnded() {
    // With a preview the count runs 2, 1, 0: the first share to end returns here and the second
    // goes on, in whichever order they finish.
    if (--g_publish.pendingShares > 0) return;
    if (g_publish.shareFailed) {
        g_publish.inProgress = false;  // abandoned
        return;
    }
    ISteamRemoteStorage* storage = Steam_RemoteStorage();
    // Without a storage interface the handle is STEAM_CALL_NONE, which goes through the same wait
    // and refusal check below as a real one.
    const SteamAPICall_t call =
        storage != nullptr ? storage->PublishWorkshopFile(g_publish.file.c_str(), g_publish.preview.c_str(),
                                                          Steam_Utils() != nullptr ? Steam_Utils()->GetAppID() : 0,
                                                          g_publish.title.c_str(), g_publish.description.c_str(),
                                                          kVisibilityPublic, nullptr, kFileTypeCommunity)
                           : STEAM_CALL_NONE;
    if (!Steam_AwaitCall<RemoteStoragePublishFileResult_t, PublishData>(call, OnPublished, PublishData{}))
        g_publish.inProgress = false;
}

// Ends one share of a publish, for the file or the preview. It only ever raises shareFailed, so a
// success arriving second cannot hide an earlier failure, and it calls ShareEnded on every path to
// keep the count right.
SteamAPICall_t OnPublishShared(ShareData&, const RemoteStorageFileShareResult_t& result, bool ioFailure) {
    if (ioFailure) {
        LogConsole->Output("File share failed: IO Failure\n");
        g_publish.shareFailed = true;
    } else if (result.m_eResult != STEAM_RESULT_OK) {
        LogConsole->Output("File share failed with error: %d\n", result.m_eResult);
        g_publish.shareFailed = true;
    } else {
        LogConsole->Output("File share success\n");
    }
    ShareEnded();
    return STEAM_CALL_NONE;
}

// A share of the publish; one Steam does not take counts as failed, so the
// publish cannot wait for it for ever.
void SharePublishFile(ISteamRemoteStorage* storage, const char* name) {
    if (Steam_AwaitCall<RemoteStorageFileShareResult_t, ShareData>(storage->FileShare(name), OnPublishShared,
                                                                   ShareData{}))
        return;
    g_publish.shareFailed = true;
    ShareEnded();
}

}  // namespace

// Starts from an idle state, with no publish in progress and no shares pending.
void Steam_InitRemoteStorage() { g_publish = Publish{}; }

void Steam_ShutdownRemoteStorage() { g_publish = Publish{}; }

// Returns 1 when the write succeeded and 0 otherwise. A negative size is refused, and a size
// beyond available is cut down to it: size 500 with 300 available writes 300 bytes.
double Steam_FileWrite(const char* name, const void* data, int64_t size, int64_t available) {
    ISteamRemoteStorage* storage = Steam_RemoteStorage();
    if (storage == nullptr || size < 0) return 0;
    if (size > available) size = available;
    storage->FileForget(name);
    if (!storage->FileWrite(name, data, static_cast<int32_t>(size))) return 0;
    storage->SetSyncPlatforms(name, STEAM_REMOTE_STORAGE_PLATFORM_ALL);
    return 1;
}

double Steam_FileWriteFile(const char* cloudName, const char* localName) {
    char path[kPathCapacity];
    path[0] = '\0';
    // The save area is searched before the game's own files, so a saved copy wins over a shipped
    // one of the same name. If neither has it, path stays empty, which is the test for not found
    // below.
    if (LoadSave_SaveFileExists(localName)) {
        LoadSave_MapSavePath(path, sizeof path, localName);
    } else if (LoadSave_GameFileExists(localName)) {
        LoadSave_MapGamePath(path, sizeof path, localName);
    }
    if (path[0] == '\0') {
        LogConsole->Output("Failed to find local file %s\n", localName);
        return 0;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        LogConsole->Output("ERROR!!! :: Failed to open file: %s\n", path);
        return 0;
    }
    std::vector<char> bytes;
    char chunk[4096];
    // Reads until fread returns nothing, so the length need not be known beforehand; a 10000-byte
    // file typically arrives as 4096, 4096 and 1808 bytes.
    for (size_t got; (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    const auto length = static_cast<int64_t>(bytes.size());
    // The length is passed as both size and available, so the clamp in Steam_FileWrite changes
    // nothing here.
    return Steam_FileWrite(cloudName, bytes.data(), length, length);
}

// Text is cleared first and again after a short read, so a false return always leaves it empty. A
// file of size zero also returns false, but without a log line.
bool Steam_FileRead(const char* name, std::string* text) {
    text->clear();
    ISteamRemoteStorage* storage = Steam_RemoteStorage();
    if (storage == nullptr || !storage->FileExists(name)) {
        LogConsole->Output("File read failed: file does not exist\n");
        return false;
    }
    const int32_t size = storage->GetFileSize(name);
    if (size <= 0) return false;
    // The string is sized before the read because FileRead fills its buffer directly.
    text->assign(static_cast<size_t>(size), '\0');
    if (storage->FileRead(name, text->data(), size) != size) {
        text->clear();
        return false;
    }
    return true;
}

// A return of 1 means the upload was requested, not that it succeeded; OnShared logs the outcome
// later.
double Steam_FileShare(const char* name) {
    ISteamRemoteStorage* storage = Steam_RemoteStorage();
    if (!LoggedOn() || storage == nullptr) {
        LogConsole->Output("File share failed: must be logged on\n");
        return 0;
    }
    if (!storage->FileExists(name)) {
        LogConsole->Output("File share failed: \"%s\" does not exist, must write first\n", name);
        return 0;
    }
    LogConsole->Output("Uploading %s to cloud...\n", name);
    Steam_AwaitCall<RemoteStorageFileShareResult_t, ShareData>(storage->FileShare(name), OnShared, ShareData{});
    return 1;
}

// Checks everything before touching g_publish, so a refused request leaves the state as it was. An
// empty preview means none and skips its checks and its share; preview must not be null. A return
// of 1 says only that the shares were started.
double Steam_PublishWorkshopFile(const char* file, const char* preview, const char* title, const char* description) {
    if (g_publish.inProgress) {
        LogConsole->Output("Workshop publish already in progress...\n");
        return 0;
    }
    ISteamRemoteStorage* storage = Steam_RemoteStorage();
    if (storage == nullptr) return 0;
    if (!storage->FileExists(file)) {
        LogConsole->Output("Write file \"%s\" to remote storage first\n", file);
        return 0;
    }
    if (preview[0] != '\0' && !storage->FileExists(preview)) {
        LogConsole->Output("Write file \"%s\" to remote storage first\n", preview);
        return 0;
    }
    if (!LoggedOn()) {
        LogConsole->Output("Workshop publish error - user must be logged on\n");
        return 0;
    }
    LogConsole->Output("workshop publish - uploading to cloud...\n");
    g_publish.inProgress = true;
    g_publish.shareFailed = false;
    // The full count must be set before the first share, because a refused share calls ShareEnded
    // at once. If the file is refused, 2 drops to 1 and the preview is still shared; when that
    // ends, the publish is abandoned.
    g_publish.pendingShares = preview[0] != '\0' ? 2 : 1;
    // The strings are copied because ShareEnded may use them after this function has returned and
    // the caller's pointers are gone.
    g_publish.file = file;
    g_publish.preview = preview;
    g_publish.title = title;
    g_publish.description = description;
    SharePublishFile(storage, file);
    if (preview[0] != '\0') SharePublishFile(storage, preview);
    return 1;
}
