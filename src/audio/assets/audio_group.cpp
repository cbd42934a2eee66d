/*
 * Keeps sounds in groups whose sample data is loaded from separate files and released on request.
 * AudioGroup_Load creates the set from the game image and AssignAssets lists the assets of each
 * group. Load then checks a group's file, binds its sample bytes and starts a loader thread that
 * prepares the sounds. Tick completes both directions: it turns a finished loader into the Loaded
 * state with an event, and frees an unloading group once its voices are idle. The loader's mutex
 * guards the progress and log text that both threads touch. Group 0 has no file here and counts as
 * loaded throughout.
 */
#include "audio/assets/audio_group.h"

#include <cstdio>
#include <cstring>

#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_ogg.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_voice.h"
#include "core/console.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/value_string.h"
#include "data/ds/ds_map.h"
#include "platform/thread/thread.h"
#include "platform/time/clock.h"
#include "services/async_requests.h"

namespace {

constexpr int32_t kAudioGroupLoadedEvent = 72;
// Indexed by the state number, so the order has to match the state constants of CAudioGroup.
constexpr const char* kStateNames[] = {"Unloaded", "Loading", "Loaded", "Unloading"};

uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The size is 64 bits wide because AudioGroup_CheckFile passes a sum, 16 plus the chunk length.
bool InImage(uint64_t imageSize, uint64_t offset, uint64_t length) {
    return offset <= imageSize && length <= imageSize - offset;
}

// A NUL-terminated text at `offset` that ends inside the image (0: none).
bool TextInImage(const uint8_t* image, uint32_t imageSize, uint32_t offset) {
    return offset == 0 || (offset < imageSize && std::memchr(image + offset, 0, imageSize - offset) != nullptr);
}

// A run paced by the virtual clock is reproducible frame for frame: there the tick
// waits for a loader still at work, so the load event lands in a fixed step.
bool WaitForLoaders() { return dynamic_cast<const VirtualClock*>(&Clock_Source()) != nullptr; }

// Receives the loader thread's log lines and stores them in the group until FlushLoaderLog prints
// them from the other side.
void CollectLoaderLine(void* context, const char* line) {
    auto* group = static_cast<CAudioGroup*>(context);
    CMutexLock lock(group->loader->TermMutex());
    // The limit is tested before adding, so the text can pass it by one line: at 4090 bytes a line
    // of 50 still goes in, and later ones are dropped until the next flush.
    if (group->loaderLog.size() < 4096) group->loaderLog += line;
}

void FlushLoaderLog(CAudioGroup* group) {
    if (group->loader == nullptr) return;
    std::string text;
    {
        CMutexLock lock(group->loader->TermMutex());
        // Swapping holds the lock only for a moment; the slow printing happens outside it, so the
        // loader is not kept waiting.
        text.swap(group->loaderLog);
    }
    if (!text.empty()) LogConsole->Output("%s", text.c_str());
}

int AudioGroup_LoadThread(CThread* thread) {
    auto* group = static_cast<CAudioGroup*>(thread->UserData());
    Audio_SetThreadLogSink(&CollectLoaderLine, group);
    Audio_PrepareGroup(group->index, thread);
    // The sink is removed before the thread ends, so nothing logged later reaches this group
    // through it.
    Audio_SetThreadLogSink(nullptr, nullptr);
    return 0;
}

// Forgets what the group's file gave its assets, after their buffers were deleted.
void ReleaseAssetData(CAudioGroup* group) {
    for (int32_t i = 0; i < group->listed; ++i) {
        CAudioAsset* asset = group->assets[i];
        if (asset == nullptr) continue;
        asset->FreeBuffer();
        // These pointers lead into the group's file image, which Tick frees next. With no sample
        // bytes the asset is also skipped by Audio_PrepareAsset until the group is loaded again.
        asset->audoData = nullptr;
        asset->audoSize = 0;
        asset->compressedData = nullptr;
        asset->compressedSize = 0;
    }
}

}  // namespace

// ---- One group -------------------------------------------------------------------------------

void* CAudioGroup::operator new(size_t size) { return MEM_ALLOC_CLEAR(size); }
void CAudioGroup::operator delete(void* block) { MEM_FREE(block); }

void CAudioGroup::SetName(const char* text) {
    MEM_FREE(name);
    // The group owns its copy; with a null text it has no name and GetName answers "<undefined>".
    name = text != nullptr ? String_Dup(text) : nullptr;
}

void CAudioGroup::SetState(int32_t newState) {
    // Setting the same state again logs nothing.
    if (newState == state) return;
    state = newState;
    LogConsole->Output("Audio group %d -> %s\n", index, kStateNames[newState]);
}

void CAudioGroup::StartLoadThread() {
    // The thread object is kept after a load and started again for the next one.
    if (loader == nullptr) loader = new CThread();
    if (loader->Start(&AudioGroup_LoadThread, this)) return;
    // No thread: the group is prepared here, so the Loaded the tick reports is true.
    LogConsole->Output("Error %d starting the loader of audio group %d: preparing it now\n", loader->LastError(),
                       index);
    // Runs on the calling thread and without a stop check. The loader object exists but is not
    // running, so the next Tick reports the group as Loaded in the usual way.
    Audio_PrepareGroup(index);
}

void CAudioGroup::AddPrepared() {
    // Without a loader object there is no mutex to take and no second thread to guard against.
    if (loader == nullptr) {
        ++prepared;
        progress = assetCount > 0 ? prepared * 100 / assetCount : 100;
        return;
    }
    CMutexLock lock(loader->TermMutex());
    ++prepared;
    // Whole percent, rounded down: 3 of 8 sounds give 300 / 8 = 37. A group without sounds counts
    // as complete, which also avoids dividing by zero.
    progress = assetCount > 0 ? prepared * 100 / assetCount : 100;
}

int32_t CAudioGroup::GetProgress() const {
    // The state decides first, because `progress` keeps its last value after an unload and would
    // still read 100.
    if (state == kLoaded) return 100;
    if (state != kLoading || loader == nullptr) return 0;
    CMutexLock lock(loader->TermMutex());
    return progress;
}

void CAudioGroup::Free() {
    if (loader != nullptr) {
        // The loader reads the image and the assets, so it is stopped and waited for before memory
        // is released. A stop takes effect between two sounds, so this can last as long as one
        // decode.
        loader->RequestStop();
        loader->WaitForExit();
        // Has to come before the delete, because the flush locks the loader's own mutex.
        FlushLoaderLog(this);
        delete loader;
        loader = nullptr;
    }
    // Frees just the list; the assets in it belong to `Audio.Assets`.
    MEM_FREE(assets);
    assets = nullptr;
    MEM_FREE(image);
    image = nullptr;
    imageSize = 0;
    MEM_FREE(name);
    name = nullptr;
    assetCount = 0;
    listed = 0;
}

// ---- The set -----------------------------------------------------------------------------------

void CAudioGroupSet::Create(int32_t count) {
    // Earlier groups go first, so a count of 0 or less leaves an empty set.
    Free();
    if (count <= 0) return;
    groups_ = static_cast<CAudioGroup**>(MEM_ALLOC_CLEAR(sizeof(CAudioGroup*) * static_cast<size_t>(count)));
    for (int32_t i = 0; i < count; ++i) groups_[i] = new CAudioGroup(i);
    count_ = count;
}

// Null for a number outside the set, which callers use to pass over assets with an unknown group.
CAudioGroup* CAudioGroupSet::Get(int32_t group) const {
    return group >= 0 && group < count_ ? groups_[group] : nullptr;
}

void CAudioGroupSet::AssignAssets() {
    if (!HasGroups()) return;
    for (int32_t g = 0; g < count_; ++g) {
        if (CAudioGroup* record = groups_[g]) {
            // Dropping the old lists lets this be called again after the asset table has changed.
            MEM_FREE(record->assets);
            record->assets = nullptr;
            record->assetCount = 0;
            record->listed = 0;
        }
    }
    for (CAudioAsset* asset : Audio.Assets) {
        if (asset == nullptr) continue;
        // The first pass only counts, so that the second can allocate each list once at its full
        // size.
        if (CAudioGroup* record = Get(asset->group)) ++record->assetCount;
    }
    for (CAudioAsset* asset : Audio.Assets) {
        if (asset == nullptr) continue;
        CAudioGroup* record = Get(asset->group);
        if (record == nullptr) continue;
        // Allocated at a group's first asset; a group without assets keeps a null list.
        if (record->assets == nullptr) {
            record->assets = static_cast<CAudioAsset**>(
                MEM_ALLOC_CLEAR(sizeof(CAudioAsset*) * static_cast<size_t>(record->assetCount)));
        }
        // `listed` is the next free place and ends equal to the count: assets 4 and 9 of one group
        // fill places 0 and 1.
        if (record->listed < record->assetCount) record->assets[record->listed++] = asset;
    }
}

bool AudioGroup_CheckFile(const uint8_t* file, size_t size) {
    // The tag sits at byte 8, the chunk length at 12, and the body starts at 16 with the entry
    // count. Anything under 16 bytes cannot hold this header.
    if (file == nullptr || size < 16 || std::memcmp(file + 8, "AUDO", 4) != 0) return false;
    const uint64_t length = LoadU32(file + 12);
    if (length < 4 || length > size - 16) return false;
    // Entries are held to the chunk's end, not the file's, so bytes after the chunk cannot be used
    // as samples.
    const uint64_t end = 16 + length;
    const uint64_t count = LoadU32(file + 16);
    if (count > (length - 4) / 4) return false;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t offset = LoadU32(file + 20 + 4 * i);
        if (offset == 0) continue;  // an empty entry
        // Offsets count from the start of the file, so one below 16 would point into the header.
        if (offset < 16 || !InImage(end, offset, 4)) return false;
        // With a chunk length of 24 the end is 40: an entry at 28 has its samples from 32, so a
        // size of 8 fits and 9 does not.
        if (!InImage(end, offset + 4, LoadU32(file + offset))) return false;
    }
    return true;
}

// True means that loading has begun; the group is usable once Tick has made it Loaded. Group 0 is
// refused, as Audio_PrepareAll prepares its sounds.
bool CAudioGroupSet::Load(int32_t group) {
    if (group <= 0 || group >= count_) return false;
    CAudioGroup* record = groups_[group];
    if (record == nullptr || record->assetCount <= 0) return false;
    // A group that is loading, loaded or still unloading is refused, so its image is not replaced
    // while in use.
    if (record->state != CAudioGroup::kUnloaded) return false;
    char fileName[128];
    std::snprintf(fileName, sizeof fileName, "audiogroup%d.dat", group);
    int32_t size = 0;
    uint8_t* image = LoadSave_LoadGameFile(fileName, &size);
    if (image == nullptr) {
        LogConsole->Output("Failed to load %s\n", fileName);
        return false;
    }
    // The sign is tested first, because the cast would turn a negative size into a huge one.
    if (size < 0 || !AudioGroup_CheckFile(image, static_cast<size_t>(size))) {
        LogConsole->Output("Format error loading %s\n", fileName);
        MEM_FREE(image);
        return false;
    }
    MEM_FREE(record->image);
    record->image = image;
    record->imageSize = size;
    record->SetState(CAudioGroup::kLoading);
    // Reset before the thread starts, so no lock is needed here.
    record->prepared = 0;
    record->progress = 0;
    // Must precede the thread, since preparation skips assets without sample bytes. The body
    // begins at byte 16, but its offsets count from the image's start.
    Audio_WAVs(image + 16, LoadU32(image + 12), image, group);
    record->StartLoadThread();
    return true;
}

bool CAudioGroupSet::Unload(int32_t group) {
    if (group <= 0 || group >= count_) return false;
    CAudioGroup* record = groups_[group];
    if (record == nullptr || record->state != CAudioGroup::kLoaded) return false;
    record->SetState(CAudioGroup::kUnloading);
    // Only asks the voices to stop. The memory stays until Tick finds the group idle, because a
    // voice may still be reading it.
    Audio_StopGroup(group);
    return true;
}

bool CAudioGroupSet::IsLoaded(int32_t group) const {
    if (group == 0) return true;
    const CAudioGroup* record = Get(group);
    return record != nullptr && record->state == CAudioGroup::kLoaded;
}

int32_t CAudioGroupSet::GetProgress(int32_t group) const {
    if (group == 0) return 100;
    const CAudioGroup* record = Get(group);
    return record != nullptr ? record->GetProgress() : 0;
}

const char* CAudioGroupSet::GetName(int32_t group) const {
    const CAudioGroup* record = Get(group);
    return record != nullptr && record->name != nullptr ? record->name : "<undefined>";
}

void CAudioGroupSet::Tick() {
    // Starts at 1, since group 0 is neither loaded nor unloaded here.
    for (int32_t g = 1; g < count_; ++g) {
        CAudioGroup* record = groups_[g];
        if (record == nullptr) continue;
        if (record->state == CAudioGroup::kUnloading) {
            // Still in use: looked at again on the next tick.
            if (!Audio_IsGroupIdle(g)) continue;
            // Buffers and pointers into the image go before the image itself.
            ReleaseAssetData(record);
            MEM_FREE(record->image);
            record->image = nullptr;
            record->imageSize = 0;
            record->SetState(CAudioGroup::kUnloaded);
        } else if (record->state == CAudioGroup::kLoading && record->loader != nullptr) {
            if (record->loader->Running()) {
                if (!WaitForLoaders()) {
                    // On a real clock the tick does not wait; it prints what the loader has logged
                    // so far and moves on.
                    FlushLoaderLog(record);
                    continue;
                }
                record->loader->WaitForExit();
            }
            record->loader->WaitForExit();  // joins a finished loader
            FlushLoaderLog(record);
            // Set before the event is posted, so its handler already finds the group loaded.
            record->SetState(CAudioGroup::kLoaded);
            const int32_t map = CreateDsMap({{"type", 0.0, "audiogroup_load"}, {"group_id", double(g), nullptr}});
            Async_PostMapEvent(map, kAudioGroupLoadedEvent);
        }
    }
}

void CAudioGroupSet::Free() {
    for (int32_t g = 0; g < count_; ++g) delete groups_[g];
    MEM_FREE(groups_);
    groups_ = nullptr;
    // With the count at 0, Get answers null for any number.
    count_ = 0;
}

// ---- The chunk, preparation and queries ---------------------------------------------------------

bool AudioGroup_Load(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize, char* error,
                     size_t capacity) {
    LogConsole->Output("AudioGroup_Load()\n");
    // The whole list is checked before the set changes, so a bad chunk leaves the earlier groups
    // in place.
    if (!InImage(imageSize, chunkOffset, chunkSize)) {
        Format_Bounded(error, capacity, "the audio group chunk runs past the end of the image");
        return false;
    }
    if (chunkSize < 4) {
        Format_Bounded(error, capacity, "the audio group list has no count");
        return false;
    }
    const uint32_t count = LoadU32(image + chunkOffset);
    if (count > (chunkSize - 4) / 4) {
        Format_Bounded(error, capacity, "a count of %u audio groups does not fit the chunk", count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = LoadU32(image + chunkOffset + 4 + 4ull * i);
        if (record == 0) continue;
        // A record is one word, the offset of the group's name.
        if (!InImage(imageSize, record, 4) || !TextInImage(image, imageSize, LoadU32(image + record))) {
            Format_Bounded(error, capacity, "audio group %u: its record or name lies outside the image", i);
            return false;
        }
    }
    if (count == 0) {
        Audio.Groups.Free();
        return true;
    }
    Audio.Groups.Create(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = LoadU32(image + chunkOffset + 4 + 4ull * i);
        // The group still exists under its number, but without a name.
        if (record == 0) continue;
        const uint32_t text = LoadU32(image + record);
        Audio.Groups.Get(static_cast<int32_t>(i))
            ->SetName(text != 0 ? reinterpret_cast<const char*>(image + text) : nullptr);
    }
    return true;
}

// Runs on the loader thread, or on the caller's with no `loader`, in which case it cannot be
// stopped early.
void Audio_PrepareGroup(int32_t group, CThread* loader) {
    CAudioGroup* record = Audio.Groups.Get(group);
    for (int32_t i = 0; i < Audio.Assets.Length(); ++i) {
        CAudioAsset* asset = Audio.Assets[i];
        if (asset == nullptr || asset->group != group) continue;
        if (loader != nullptr && loader->StopRequested()) return;
        Audio_PrepareAsset(asset, group);
        // Also counts sounds that had nothing to prepare, so the progress can reach 100.
        if (record != nullptr) record->AddPrepared();
    }
}

// One active voice playing an asset of the group is enough to keep it busy; a voice whose asset id
// names nothing is ignored.
bool Audio_IsGroupIdle(int32_t group) {
    for (const CAudioVoice* voice : Audio.Voices) {
        if (voice == nullptr || !voice->active) continue;
        const CAudioAsset* asset = Audio_GetAsset(voice->assetId);
        if (asset != nullptr && asset->group == group) return false;
    }
    return true;
}
