// Sound assets: the SOND records and their sample data in AUDO chunks, the
// `CAudioAsset` every playable thing is made of, the id ranges scripts address them
// by, preparation (WAV images and whole Ogg files become OpenAL buffers) and the
// asset queries.
//
// Ids: 0 .. count - 1 the assets of the SOND chunk, 100000 + slot buffer sounds,
// 200000 + slot play queues, 300000 + slot streams, 400000 and above voices.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/containers.h"

class CAudioVoice;

// Kinds of the SOND record.
constexpr int32_t kSoundKindStreamed = 100;    // Ogg streamed from its own file
constexpr int32_t kSoundKindWav = 101;         // WAV image in AUDO, one buffer
constexpr int32_t kSoundKindCompressed = 102;  // Ogg in AUDO, decoded while playing
constexpr int32_t kSoundKindDecoded = 103;     // Ogg in AUDO, decoded whole at preparation

constexpr uint32_t kSoundRecordSize = 36;
constexpr uint32_t kAudioNoBuffer = 0xFFFFFFFFu;  // the OpenAL buffer of an asset made fresh or freed

class CAudioAsset {
public:
    static void* operator new(size_t size);
    static void operator delete(void* block);

    CAudioAsset() = default;
    ~CAudioAsset() { Free(); }
    CAudioAsset(const CAudioAsset&) = delete;
    CAudioAsset& operator=(const CAudioAsset&) = delete;

    // Plays through a streaming worker (streamed or compressed).
    bool PlaysThroughStream() const { return streamed || compressed; }
    // Takes the record's fields; the kind sets the three flags. `fileName` may be null.
    void LoadFromChunk(const char* fileName, int32_t kind, float volume, int32_t group, int32_t audoIndex);
    // Frees the texts, deletes the OpenAL buffer (when there is one) and forgets the queue voice.
    void Free();
    // Deletes only the OpenAL buffer.
    void FreeBuffer();

    char* fileName = nullptr;
    // Written by the main thread, read by sync group workers as they mix.
    std::atomic<float> gain{1.0f};
    float pitch = 1.0f;
    const uint8_t* audoData = nullptr;  // the entry's sample bytes (after its length word)
    uint32_t audoSize = 0;
    int32_t sourceBuffer = 0;  // buffer sounds: the buffer they were made from
    int32_t audoIndex = 0;
    uint32_t alBuffer = kAudioNoBuffer;
    float fadeStep = 0.0f;
    int32_t fadeFrames = 0;
    bool streamed = false;
    bool compressed = false;
    bool decodeAtLoad = false;
    const uint8_t* compressedData = nullptr;  // Ogg bytes read through the memory source
    int32_t compressedSize = 0;
    char* resolvedPath = nullptr;  // streamed: the file's full path, found on first use
    float length = 0.0f;           // seconds; negative: not measured yet
    int32_t rate = 0;
    int32_t channels = 1;
    int64_t sampleCount = 0;
    float startOffset = 0.0f;  // seconds into the sound where new voices start
    int32_t group = 0;
    // Play queues only.
    int32_t queueFormat = 0;
    int32_t queueChannels = 0;
    CAudioVoice* queueVoice = nullptr;
    bool isQueue = false;
};

// The tables of assets are the fields of `Audio` (audio/engine/audio_engine.h).

// ---- Reading -----------------------------------------------------------------------------

// Reads the SOND chunk at [chunkOffset, chunkOffset + chunkSize) of the image. Every
// record and text must lie inside the image; otherwise nothing changes, `error`
// receives the reason and the answer is false. On success the asset and name
// tables are replaced (earlier assets are freed).
bool Audio_Load(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize, char* error,
                size_t capacity);
// Checks a SOND chunk without reading it: the count, and every record with its name
// and file name texts inside the image. False with the reason in `error`.
bool Audio_CheckSoundChunk(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize,
                           char* error, size_t capacity);
// Binds the assets of `group` to their entries of an AUDO chunk body [body, body +
// length) whose entry offsets count from `base`. An entry that does not lie whole
// inside the chunk, an offset of 0 or an index outside the table binds nothing.
// False (nothing bound) when the body cannot hold its own entry table.
bool Audio_WAVs(const uint8_t* body, uint32_t length, const uint8_t* base, int32_t group);

// ---- Preparation ---------------------------------------------------------------------------

// Prepares every asset of group 0 (the others when their group loads).
void Audio_PrepareAll();
void Audio_PrepareAsset(CAudioAsset* asset, int32_t group);

// ---- Queries -------------------------------------------------------------------------------

// The asset an id names (voice ids name none), or null.
CAudioAsset* Audio_GetAsset(int32_t id);
// Seconds, or -1 for an id that names nothing or a buffer OpenAL refuses.
float Audio_GetLength(int32_t id);
bool Audio_Exists(int32_t id);
const char* Audio_GetName(int32_t id);
// The last asset index whose name matches byte for byte, or -1.
int32_t Audio_FindAsset(const char* name);
int32_t Audio_GetAssetCount();
const char* Audio_GetAssetNameAt(int32_t index);
// 1 streamed, 0 not streamed, -1 no asset.
int32_t Audio_GetType(int32_t id);
float Audio_GetAssetGain(int32_t id);

// Empties the asset, name, buffer-sound, queue and stream tables (shut-down).
void Audio_FreeAssets();
