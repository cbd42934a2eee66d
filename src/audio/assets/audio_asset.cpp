/*
 * Turns the sound list of a game image into the asset tables of `Audio`, ties each asset to its
 * sample bytes and makes OpenAL buffers where the kind asks for one. The order of calls matters:
 * Audio_Load builds the tables, Audio_WAVs binds the bytes, and only then can Audio_PrepareAsset
 * work, because it skips an asset without bytes. The bytes are not copied, so the memory given to
 * Audio_WAVs has to outlive their use. The queries at the end resolve an id to its table slot,
 * going through the voice first when the id names a voice.
 */
#include "audio/assets/audio_asset.h"

#include <AL/al.h>
#include <AL/alut.h>

#include <cstring>

#include "audio/assets/audio_group.h"
#include "audio/assets/audio_ogg.h"
#include "audio/assets/audio_stream.h"
#include "audio/assets/sound_file_image.h"
#include "audio/engine/audio_engine.h"
#include "audio/engine/audio_voice.h"
#include "core/console.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/value/value_string.h"

namespace {

// Copies the bytes because an offset in the image need not be a multiple of 4; the word is read in
// the machine's own byte order.
uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Subtracts instead of adding, so huge values cannot wrap round. With an image of 100 bytes,
// offset 90 and length 20 fail because 20 exceeds the 10 bytes left.
bool InImage(uint32_t imageSize, uint64_t offset, uint64_t length) {
    return offset <= imageSize && length <= imageSize - offset;
}

// The NUL-terminated text at `offset` (0: none); false when it does not end inside the image.
bool ReadText(const uint8_t* image, uint32_t imageSize, uint32_t offset, const char** out) {
    *out = nullptr;
    // An offset of 0 is a valid answer with a null text, so callers have to expect null even after
    // true.
    if (offset == 0) return true;
    // The range test has to come first: it keeps the length given to memchr from wrapping below
    // zero.
    if (offset >= imageSize || std::memchr(image + offset, 0, imageSize - offset) == nullptr) return false;
    *out = reinterpret_cast<const char*>(image + offset);
    return true;
}

// The three flags of a record's kind.
struct KindFlags {
    bool streamed;
    bool compressed;
    bool decodeAtLoad;
};

// A streamed sound is flagged as compressed too, while a sound decoded at load is not, although
// its bytes are also Ogg.
KindFlags FlagsOfKind(int32_t kind) {
    switch (kind) {
        case kSoundKindStreamed:
            return {true, true, false};
        case kSoundKindWav:
            return {false, false, false};
        case kSoundKindCompressed:
            return {false, true, false};
        case kSoundKindDecoded:
            return {false, false, true};
        default:
            break;
    }
    // Kinds 1 to 99 get the flags of kind 100; 0 and negative kinds set none and are prepared as
    // WAV images.
    if (kind < kSoundKindStreamed) return {kind > 0, kind > 0, false};  // older data: 0 is a WAV image
    return {false, false, false};                                       // as 101
}

// A WAV image as one OpenAL buffer; 0 when freealut or OpenAL refuse it.
uint32_t BufferFromWav(const uint8_t* bytes, uint32_t size) {
    // The image is checked before freealut parses it; a refusal is logged with its reason.
    if (const char* why = nullptr; !Audio_SoundFileImageFits(bytes, size, &why)) {
        LogConsole->Output("Sound file refused: %s\n", why);
        return 0;
    }
    // Both libraries hold on to an error until it is asked for. Emptying them here keeps an older
    // failure from being blamed on this buffer.
    alGetError();
    alutGetError();
    const ALuint buffer = alutCreateBufferFromFileImage(bytes, static_cast<ALsizei>(size));
    const ALenum alutError = alutGetError();
    const ALenum alError = alGetError();
    if (alutError != ALUT_ERROR_NO_ERROR || alError != AL_NO_ERROR || buffer == AL_NONE) {
        // A buffer can exist although an error was reported; it is deleted here because the caller
        // receives 0 and could not free it.
        if (buffer != AL_NONE && alIsBuffer(buffer)) alDeleteBuffers(1, &buffer);
        return 0;
    }
    return buffer;
}

// Two values mean "no buffer": kAudioNoBuffer for an asset made fresh or freed, and 0 after
// LoadFromChunk or a refused image.
bool HasBuffer(const CAudioAsset* asset) { return asset->alBuffer != kAudioNoBuffer && asset->alBuffer != 0; }

}  // namespace

void* CAudioAsset::operator new(size_t size) { return MEM_ALLOC_CLEAR(size); }
void CAudioAsset::operator delete(void* block) { MEM_FREE(block); }

// Resets the asset to an unprepared state. The buffer name is overwritten, not deleted, so an
// asset that owns a buffer needs FreeBuffer first.
void CAudioAsset::LoadFromChunk(const char* name, int32_t kind, float volume, int32_t groupIndex, int32_t audo) {
    MEM_FREE(fileName);
    // The asset owns this copy, and Free releases it.
    fileName = name != nullptr ? String_Dup(name) : nullptr;
    gain = volume;
    pitch = 1.0f;
    audoIndex = audo;
    fadeStep = 0.0f;
    fadeFrames = 0;
    audoData = nullptr;
    audoSize = 0;
    alBuffer = 0;
    // Negative makes Audio_GetLength measure the sound at the first query; the 0 of a fresh asset
    // would pass for a measured length.
    length = -1.0f;
    rate = 0;
    channels = 1;
    sampleCount = 0;
    startOffset = 0.0f;
    group = groupIndex;
    const KindFlags flags = FlagsOfKind(kind);
    streamed = flags.streamed;
    compressed = flags.compressed;
    decodeAtLoad = flags.decodeAtLoad;
    compressedData = nullptr;
    compressedSize = 0;
    MEM_FREE(resolvedPath);
    resolvedPath = nullptr;
}

// The destructor runs this as well, so the pointers are set to null to make a second call
// harmless. The sample bytes are left alone: they belong to the loaded image.
void CAudioAsset::Free() {
    MEM_FREE(fileName);
    fileName = nullptr;
    MEM_FREE(resolvedPath);
    resolvedPath = nullptr;
    FreeBuffer();
    queueVoice = nullptr;
}

void CAudioAsset::FreeBuffer() {
    if (HasBuffer(this)) {
        const ALuint buffer = alBuffer;
        if (alIsBuffer(buffer)) alDeleteBuffers(1, &buffer);
    }
    // Reset even when nothing was deleted, so a later call cannot delete a name that OpenAL has
    // since given to another sound.
    alBuffer = kAudioNoBuffer;
}

// ---- Reading -----------------------------------------------------------------------------

bool Audio_CheckSoundChunk(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize,
                           char* error, size_t capacity) {
    if (!InImage(imageSize, chunkOffset, chunkSize)) {
        Format_Bounded(error, capacity, "the sound chunk runs past the end of the image");
        return false;
    }
    if (chunkSize < 4) {
        Format_Bounded(error, capacity, "the sound list has no count");
        return false;
    }
    const uint32_t count = LoadU32(image + chunkOffset);
    // Dividing the chunk size avoids the overflow that multiplying the count could cause. A chunk
    // of 44 bytes has room for (44 - 4) / 4 = 10 record offsets.
    if (count > (chunkSize - 4) / 4) {
        Format_Bounded(error, capacity, "a count of %u sounds does not fit the chunk", count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = LoadU32(image + chunkOffset + 4 + 4ull * i);
        // An offset of 0 is an empty place in the list, not an error.
        if (record == 0) continue;
        if (!InImage(imageSize, record, kSoundRecordSize)) {
            Format_Bounded(error, capacity, "sound %u: its record (offset %u) lies outside the image", i, record);
            return false;
        }
        const char* text;
        // The record holds the offset of the name at byte 0 and that of the file name at byte 12.
        if (!ReadText(image, imageSize, LoadU32(image + record), &text) ||
            !ReadText(image, imageSize, LoadU32(image + record + 12), &text)) {
            Format_Bounded(error, capacity, "sound %u: its name or file name lies outside the image", i);
            return false;
        }
    }
    return true;
}

bool Audio_Load(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize, char* error,
                size_t capacity) {
    LogConsole->Output("Audio_Load()\n");
    // Every record and text is checked before anything changes.
    if (!Audio_CheckSoundChunk(image, imageSize, chunkOffset, chunkSize, error, capacity)) return false;
    const uint32_t count = LoadU32(image + chunkOffset);
    // Going through length 0 drops the earlier entries, so none survives in a place the new list
    // leaves empty.
    Audio.Assets.SetLength(0);
    Audio.AssetNames.SetLength(0);
    Audio.Assets.SetLength(static_cast<int32_t>(count));
    Audio.AssetNames.SetLength(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = LoadU32(image + chunkOffset + 4 + 4ull * i);
        // The slot is skipped but not closed up, so the ids of later sounds still equal their
        // places in the list.
        if (record == 0) continue;
        const uint8_t* r = image + record;
        const char* name;
        const char* fileName;
        // The results can be ignored, since the check above has already accepted both texts.
        ReadText(image, imageSize, LoadU32(r), &name);
        ReadText(image, imageSize, LoadU32(r + 12), &fileName);
        int32_t kind, group, audo;
        float volume;
        // The fields used are the kind at byte 4, volume at 20, group at 28 and audio entry index
        // at 32. The words at 8, 16 and 24 are not read.
        std::memcpy(&kind, r + 4, 4);
        std::memcpy(&volume, r + 20, 4);
        std::memcpy(&group, r + 28, 4);
        std::memcpy(&audo, r + 32, 4);
        auto* asset = new CAudioAsset();
        asset->LoadFromChunk(fileName, kind, volume, group, audo);
        Audio.Assets[static_cast<int32_t>(i)] = asset;
        // A sound without a name gets an empty text, which keeps it apart from an empty slot,
        // whose name Audio_GetName reports as undefined.
        Audio.AssetNames[static_cast<int32_t>(i)] = String_Dup(name != nullptr ? name : "");
    }
    return true;
}

bool Audio_WAVs(const uint8_t* body, uint32_t length, const uint8_t* base, int32_t group) {
    LogConsole->Output("Audio_WAVs()\n");
    // A body before `base` would make the chunk's start negative, and fewer than 4 bytes cannot
    // hold the count.
    if (body == nullptr || base == nullptr || body < base || length < 4) return false;
    const uint32_t entryCount = LoadU32(body);
    if (entryCount > (length - 4) / 4) {
        LogConsole->Output("Audio_WAVs: a count of %u entries does not fit the chunk\n", entryCount);
        return false;
    }
    // Entry offsets count from `base`; an entry must lie whole inside the chunk.
    const uint64_t chunkBegin = static_cast<uint64_t>(body - base);
    const uint64_t chunkEnd = chunkBegin + length;
    for (int32_t i = 0; i < Audio.Assets.Length(); ++i) {
        CAudioAsset* asset = Audio.Assets[i];
        if (asset == nullptr) continue;
        // Without groups, whatever number the record carried is replaced by 0, so a call for group
        // 0 reaches all the assets.
        if (!Audio.Groups.HasGroups()) asset->group = 0;
        if (asset->group != group) continue;
        // The sign is tested before the cast, which would turn -1 into a huge index.
        if (asset->audoIndex < 0 || static_cast<uint32_t>(asset->audoIndex) >= entryCount) continue;
        const uint32_t offset = LoadU32(body + 4 + 4ull * static_cast<uint32_t>(asset->audoIndex));
        if (offset == 0) continue;
        // The entry's length word must fit before it is read. For a chunk spanning 16 to 116,
        // offset 112 passes, but then only a size of 0 fits.
        if (offset < chunkBegin || offset > chunkEnd || chunkEnd - offset < 4) {
            LogConsole->Output("Audio_WAVs: entry %d lies outside the audio chunk\n", asset->audoIndex);
            continue;
        }
        const uint32_t size = LoadU32(base + offset);
        if (size > chunkEnd - offset - 4) {
            LogConsole->Output("Audio_WAVs: entry %d runs past the end of the audio chunk\n", asset->audoIndex);
            continue;
        }
        // Points into the caller's memory, just past the length word.
        asset->audoData = base + offset + 4;
        asset->audoSize = size;
    }
    return true;
}

// ---- Preparation ---------------------------------------------------------------------------

void Audio_PrepareAll() {
    if (!Audio_Running()) return;
    // Builds the group lists first: CAudioGroupSet::Load refuses a group whose asset count is
    // still 0.
    Audio.Groups.AssignAssets();
    for (int32_t i = 0; i < Audio.Assets.Length(); ++i) {
        if (CAudioAsset* asset = Audio.Assets[i]) Audio_PrepareAsset(asset, 0);
    }
}

// Also runs on a group's loader thread, through Audio_PrepareGroup. An asset of another group is
// left untouched.
void Audio_PrepareAsset(CAudioAsset* asset, int32_t group) {
    if (Audio_NoAudio() || asset == nullptr || asset->audoData == nullptr) return;
    if (Audio.Groups.HasGroups()) {
        if (asset->group != group) return;
    } else {
        asset->group = 0;
    }
    if (asset->streamed) {
        // Nothing is decoded for a streamed sound; its path is forgotten so that it is looked up
        // again.
        MEM_FREE(asset->resolvedPath);
        asset->resolvedPath = nullptr;
        return;
    }
    if (asset->decodeAtLoad || asset->compressed) {
        // Set before decoding, since DecompressOgg is given nothing but the asset. A sound that is
        // merely compressed stops here and keeps its Ogg bytes for playing.
        asset->compressedData = asset->audoData;
        // The size field is signed, so 3000000000 bytes would turn negative; it is capped at
        // 2147483647.
        asset->compressedSize = static_cast<int32_t>(asset->audoSize > INT32_MAX ? INT32_MAX : asset->audoSize);
        if (asset->decodeAtLoad) asset->alBuffer = DecompressOgg(asset);
        return;
    }
    asset->alBuffer = BufferFromWav(asset->audoData, asset->audoSize);
}

// ---- Queries -------------------------------------------------------------------------------

CAudioAsset* Audio_GetAsset(int32_t id) {
    auto slot = [](const cARRAY_CLASS<CAudioAsset>& table, int32_t index) -> CAudioAsset* {
        return index >= 0 && index < table.Length() ? table[index] : nullptr;
    };
    // Ids from the voice base up belong to voices, not assets. The ranges are then tested from the
    // highest base down, so one lower bound each is enough: 300005 is slot 5 of the streams.
    if (id < 0 || id >= kAudioVoiceBase) return nullptr;
    if (id >= kAudioStreamBase) return slot(Audio.Streams, id - kAudioStreamBase);
    if (id >= kAudioQueueBase) return slot(Audio.Queues, id - kAudioQueueBase);
    if (id >= kAudioBufferSoundBase) return slot(Audio.BufferSounds, id - kAudioBufferSoundBase);
    return slot(Audio.Assets, id);
}

// Measures once and keeps the result in the asset; a failed measurement stays negative and is
// tried again at the next query. A voice id answers for the asset it plays.
float Audio_GetLength(int32_t id) {
    if (!Audio_Running()) return -1.0f;
    CAudioAsset* asset;
    if (Audio_IsVoiceId(id)) {
        const CAudioVoice* voice = Audio_FindVoice(id);
        if (voice == nullptr) return -1.0f;
        asset = Audio_GetAsset(voice->assetId);
    } else {
        asset = Audio_GetAsset(id);
    }
    if (asset == nullptr) return -1.0f;
    if (asset->length < 0.0f) {
        if (asset->PlaysThroughStream()) {
            // The result is whatever the probe leaves in `length`.
            Audio.Ogg.ProbeStream(asset);
        } else if (asset->alBuffer != kAudioNoBuffer) {
            alGetError();
            ALint size = 0, bits = 0, channels = 0, frequency = 0;
            const ALuint buffer = asset->alBuffer;
            alGetBufferi(buffer, AL_SIZE, &size);
            alGetBufferi(buffer, AL_BITS, &bits);
            alGetBufferi(buffer, AL_CHANNELS, &channels);
            alGetBufferi(buffer, AL_FREQUENCY, &frequency);
            // Fewer than 8 bits would make the division by bits / 8 below a division by zero.
            if (alGetError() != AL_NO_ERROR || bits < 8 || channels <= 0 || frequency <= 0) return -1.0f;
            // Bytes become frames: 176400 bytes in 2 channels of 16 bits are 44100 frames, which
            // last 1 second at 44100 Hz.
            const int64_t frames = static_cast<int64_t>(size) / channels / (bits / 8);
            asset->length = static_cast<float>(static_cast<double>(frames) / frequency);
        }
    }
    return asset->length;
}

// A voice id exists while its voice plays. Other ids are looked up in the sound table alone, not
// in those of buffer sounds, queues or streams.
bool Audio_Exists(int32_t id) {
    if (Audio_NoAudio()) return false;
    if (Audio_IsVoiceId(id)) return Audio_VoiceIsPlaying(Audio_FindVoice(id));
    return id >= 0 && id < Audio.Assets.Length() && Audio.Assets[id] != nullptr;
}

const char* Audio_GetName(int32_t id) {
    if (!Audio_IsNewSystem()) return "<undefined>";
    if (Audio_IsVoiceId(id)) {
        const CAudioVoice* voice = Audio_FindVoice(id);
        // A voice that is gone gives null, unlike the "<undefined>" of a bad asset id, so callers
        // have to handle both.
        if (voice == nullptr) return nullptr;
        id = voice->assetId;
    }
    if (id < 0 || id >= Audio.AssetNames.Length() || Audio.AssetNames[id] == nullptr) return "<undefined>";
    return Audio.AssetNames[id];
}

int32_t Audio_FindAsset(const char* name) {
    if (name == nullptr) return -1;
    int32_t found = -1;
    for (int32_t i = 0; i < Audio.AssetNames.Length(); ++i) {
        const char* entry = Audio.AssetNames[i];
        // The walk goes on after a match: with the same name at 3 and 7 the answer is 7.
        if (entry != nullptr && std::strcmp(entry, name) == 0) found = i;
    }
    return found;
}

// Counts empty slots too, so Audio_GetAssetNameAt can answer null for an index below this count.
int32_t Audio_GetAssetCount() { return Audio.AssetNames.Length(); }

const char* Audio_GetAssetNameAt(int32_t index) {
    return index >= 0 && index < Audio.AssetNames.Length() ? Audio.AssetNames[index] : nullptr;
}

int32_t Audio_GetType(int32_t id) {
    if (Audio_NoAudio()) return -1;
    const CAudioAsset* asset = Audio_GetAsset(id);
    if (asset == nullptr) return -1;
    // A compressed sound that is not streamed answers 0, even though it also plays through a
    // streaming worker.
    return asset->streamed ? 1 : 0;
}

float Audio_GetAssetGain(int32_t id) {
    if (Audio_NoAudio()) return 1.0f;
    const CAudioAsset* asset = Audio_GetAsset(id);
    return asset != nullptr ? asset->gain.load() : 1.0f;
}

// The group lists hold plain pointers to these assets and a loader walks the asset table, so
// loaders have to be finished before this runs.
void Audio_FreeAssets() {
    Audio.Assets.SetLength(0);
    Audio.AssetNames.SetLength(0);
    Audio.BufferSounds.SetLength(0);
    Audio.Queues.SetLength(0);
    Audio.Streams.SetLength(0);
}
