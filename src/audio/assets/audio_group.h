// Audio groups: group 0 lives in the game data and is always loaded; the others keep
// their sample data in "audiogroup%d.dat" files the game loads and unloads on demand.
//
// A load reads and checks the file on the main thread, binds the group's assets to
// its AUDO entries and prepares them (WAV images and whole Ogg files become OpenAL
// buffers) on a loader thread of the group's own. The audio tick sees the loader
// finish, marks the group Loaded and posts the "audiogroup_load" event (Other 72).
// An unload soft-stops the group's voices; the tick frees its buffers and file once
// no voice of the group is active any more. All state changes happen on the main
// thread; the loader writes only the assets it prepares and the progress (under its
// thread's lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CAudioAsset;
class CThread;

class CAudioGroup {
public:
    static constexpr int32_t kUnloaded = 0;
    static constexpr int32_t kLoading = 1;
    static constexpr int32_t kLoaded = 2;
    static constexpr int32_t kUnloading = 3;

    static void* operator new(size_t size);
    static void operator delete(void* block);
    explicit CAudioGroup(int32_t groupIndex) : index(groupIndex) {}
    ~CAudioGroup() { Free(); }
    CAudioGroup(const CAudioGroup&) = delete;
    CAudioGroup& operator=(const CAudioGroup&) = delete;

    void SetName(const char* text);
    // Stores the state and logs "Audio group %d -> %s" when it changes.
    void SetState(int32_t newState);
    // Starts the loader (made on the first load, restarted by later ones). When no
    // thread can be started the group is prepared here and now.
    void StartLoadThread();
    // Loader side: one more asset prepared; the progress follows.
    void AddPrepared();
    // 100 when Loaded, the loader's progress while Loading, else 0.
    int32_t GetProgress() const;
    // Joins the loader, then frees the thread, the asset list, the file and the name.
    void Free();

    int32_t state = kUnloaded;
    int32_t index = 0;
    int32_t assetCount = 0;
    int32_t listed = 0;
    int32_t prepared = 0;  // loader side, under the loader's lock
    int32_t progress = 0;  // percent, under the loader's lock
    uint8_t* image = nullptr;
    int32_t imageSize = 0;
    char* name = nullptr;
    CThread* loader = nullptr;
    CAudioAsset** assets = nullptr;  // `listed` entries, room for `assetCount`
    std::string loaderLog;           // lines of the loader, under its lock; written by the tick
};

class CAudioGroupSet {
public:
    // Replaces the records with `count` fresh ones (earlier ones are freed).
    void Create(int32_t count);
    // The record of a group, or null for an index outside 0 .. count - 1.
    CAudioGroup* Get(int32_t group) const;
    // The set holds groups (an AGRP chunk was read).
    bool HasGroups() const { return count_ > 0; }
    int32_t Count() const { return count_; }
    // Counts and lists the assets of each group (once, at preparation).
    void AssignAssets();
    // Reads, checks and binds the group's file and starts its loader; false (and
    // nothing changes) for group 0, an unknown or empty group, one that is not
    // Unloaded, a missing file ("Failed to load %s") or a damaged one ("Format
    // error loading %s").
    bool Load(int32_t group);
    // Soft-stops the group's voices and marks it Unloading; false unless Loaded.
    bool Unload(int32_t group);
    bool IsLoaded(int32_t group) const;
    int32_t GetProgress(int32_t group) const;
    // The group's name, or "<undefined>".
    const char* GetName(int32_t group) const;
    // Step 1 of the tick: finished unloads and loads.
    void Tick();
    // Joins every loader and frees every record (shut-down).
    void Free();

private:
    CAudioGroup** groups_ = nullptr;
    int32_t count_ = 0;
};

// The game's groups are `Audio.Groups` (audio/engine/audio_engine.h).

// Reads the AGRP chunk at [chunkOffset, chunkOffset + chunkSize) of the image: the
// group count, the record offsets and each record's name. Everything is checked
// before the set changes; a damaged chunk answers false with the reason in `error`.
bool AudioGroup_Load(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize, char* error,
                     size_t capacity);
// Checks a group file image: the AUDO chunk first, its length not 0 and inside the
// file, its entry table and every entry (offset, length word and bytes) inside it.
bool AudioGroup_CheckFile(const uint8_t* file, size_t size);
// Prepares every asset of the group in index order, counting each as prepared.
// `loader` (when given) is asked between two assets whether to stop early.
void Audio_PrepareGroup(int32_t group, CThread* loader = nullptr);
// No active voice plays an asset of the group.
bool Audio_IsGroupIdle(int32_t group);
