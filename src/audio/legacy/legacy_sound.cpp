// The legacy sound table, its sounds and their hardware slots.
#include "audio/legacy/legacy_sound.h"

#include <AL/al.h>
#include <AL/alut.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "audio/assets/audio_asset.h"
#include "audio/assets/sound_file_image.h"
#include "audio/engine/audio_engine.h"
#include "audio/legacy/music_player.h"
#include "audio/legacy/sound_hardware.h"
#include "core/console.h"
#include "core/containers.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/value_string.h"

static_assert(std::is_same_v<ALuint, uint32_t>, "sample names are OpenAL names");

namespace {

// Sounds and names run in parallel: index i in one belongs to index i in the other. Either entry
// may be null, and the table owns both.
GrowableArray<CSound*> g_sounds;
GrowableArray<char*> g_names;
// A sound refers to its slot by index, so the table is only emptied as a whole, in
// Sound_FreeSlots.
GrowableArray<SoundSlot> g_slots;
char g_currentMusic[kMusicPathLimit] = {};  // the sound last started as music (the play layer's)

// Copied byte by byte because an offset in the image need not be aligned for a 32-bit read.
uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

char* DupText(const uint8_t* image, uint32_t offset) {
    // Offsets count from the start of the image and 0 means no text. The copy belongs to the
    // caller, who frees it with MEM_FREE.
    return offset != 0 ? String_Dup(reinterpret_cast<const char*>(image + offset)) : nullptr;
}

// The extension of a path ("" when none), from its last dot after the last folder.
const char* ExtensionOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    // Takes whichever separator comes last, so a dot in a folder name is not mistaken for an
    // extension: "old.sfx/hit" gives "" and "old.sfx/hit.wav" gives ".wav".
    const char* base = slash > backslash ? slash + 1 : backslash != nullptr ? backslash + 1 : path;
    const char* dot = std::strrchr(base, '.');
    return dot != nullptr ? dot : "";
}

const char* BaseName(const char* path) {
    // The result points into path rather than being a copy; a path that ends in a separator gives
    // "".
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') base = p + 1;
    }
    return base;
}

void DeleteSample(LegacySample* sample) {
    if (sample == nullptr) return;
    // The sources go first, because OpenAL refuses to delete a buffer still attached to one. The
    // four are made in one call, so the first stands for them all.
    if (sample->sources[0] != 0) alDeleteSources(4, sample->sources);
    if (sample->buffer != 0) alDeleteBuffers(1, &sample->buffer);
    alGetError();
    MEM_FREE(sample);
}

void DeleteAt(int32_t index) {
    // Leaves a null entry instead of closing the gap, so the indexes of later sounds stay valid.
    // The name is left to the caller.
    delete g_sounds[index];
    g_sounds[index] = nullptr;
}

}  // namespace

// ---- SoundHardware::Load ----------------------------------------------------------------

LegacySample* SoundHardware::Load(const uint8_t* image, uint32_t size) {
    if (Audio_NoAudio() || image == nullptr || size == 0) return nullptr;
    if (const char* why = nullptr; !Audio_SoundFileImageFits(image, size, &why)) {
        LogConsole->Output("Sound file refused: %s\n", why);
        return nullptr;
    }
    // Clears errors left by earlier calls; otherwise the tests below would blame this file and
    // drop a good buffer.
    alGetError();
    alutGetError();
    ALuint buffer = alutCreateBufferFromFileImage(image, static_cast<ALsizei>(size));
    if (const ALenum error = alutGetError(); error != ALUT_ERROR_NO_ERROR) {
        LogConsole->Output("ALUT error on load %08x(%d) : %s\n", static_cast<unsigned>(error), error,
                           alutGetErrorString(error));
        if (buffer != 0 && alIsBuffer(buffer)) alDeleteBuffers(1, &buffer);
        return nullptr;
    }
    if (const ALenum error = alGetError(); error != AL_NO_ERROR || buffer == 0) {
        LogConsole->Output("AL error on load %08x(%d)\n", static_cast<unsigned>(error), error);
        if (buffer != 0 && alIsBuffer(buffer)) alDeleteBuffers(1, &buffer);
        return nullptr;
    }
    auto* sample = static_cast<LegacySample*>(MEM_ALLOC_CLEAR(sizeof(LegacySample)));
    // The block comes from the memory manager, so the constructor is run in place; DeleteSample
    // hands the block back with MEM_FREE.
    new (sample) LegacySample();
    sample->buffer = buffer;
    // Four sources share the one buffer, so the same sample can sound several times at once
    // without being loaded again.
    alGenSources(4, sample->sources);
    CheckErrors();
    for (ALuint source : sample->sources) {
        alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
        CheckErrors();
    }
    return sample;
}

// ---- CSound -----------------------------------------------------------------------------

void* CSound::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC_CLEAR(size); }
void CSound::operator delete(void* block) { MEM_FREE(block); }

// Frees what the sound owns and restores the defaults. It relies on these pointers being null or
// valid, also in a new object. The wave data is left alone because it points into the image and is
// not owned.
void CSound::Clear() {
    kind = -1;
    MEM_FREE(extension);
    MEM_FREE(fileName);
    MEM_FREE(fileData);
    extension = fileName = nullptr;
    fileData = nullptr;
    fileSize = 0;
    volume = 1.0;
    pan = 0.0;
    effects = 0;
    preload = true;
    slot = -1;
}

// Reads fixed offsets without checking any bounds, so Sound_Init has to check the chunk before
// calling it. The name at offset 0 of the record is not read here, since Sound_Init keeps it in
// its own table.
void CSound::LoadFromChunk(const uint8_t* image, uint32_t record) {
    Clear();
    const uint8_t* r = image + record;
    std::memcpy(&kind, r + 4, 4);
    extension = DupText(image, LoadU32(r + 8));
    fileName = DupText(image, LoadU32(r + 12));
    std::memcpy(&effects, r + 16, 4);
    // Volume and pan are stored as 32-bit floats and widened to the double members.
    float v, p;
    std::memcpy(&v, r + 20, 4);
    std::memcpy(&p, r + 24, 4);
    volume = v;
    pan = p;
    preload = LoadU32(r + 28) != 0;
    std::memcpy(&waveIndex, r + 32, 4);
}

bool CSound::LoadFromFile(const char* path, int32_t soundKind, bool preloadFlag) {
    // Cleared before anything can fail, so a failed load leaves an empty sound of kind -1, for
    // which Prepare makes no slot.
    Clear();
    if (path == nullptr || path[0] == '\0') return false;
    int32_t size = 0;
    uint8_t* data = LoadSave_LoadSaveOrGameFile(path, &size);
    if (data == nullptr) return false;
    extension = String_Dup(ExtensionOf(path));
    fileName = String_Dup(BaseName(path));
    // The sound takes over the loaded data and frees it in Clear.
    fileData = data;
    fileSize = size;
    kind = soundKind;
    preload = preloadFlag;
    // Comes last, because Prepare reads the kind, extension and data set above.
    if (preload) Prepare();
    return true;
}

void CSound::Prepare() {
    // An .mp3 of a kind other than 0 gets a slot without a sample, as it is played by its name.
    // The comparison is case-sensitive and looks at the first four characters only.
    if (kind != 0 && extension != nullptr && std::strncmp(extension, ".mp3", 4) == 0) {
        slot = Sound_LoadSlot(nullptr, 0, kind);
    } else if (kind >= 0 && kind <= 2) {
        // Data from the image is preferred to data loaded from a file. With neither, the slot
        // stays -1 and a later GetSoundId tries again.
        if (waveData != nullptr) {
            slot = Sound_LoadSlot(waveData, waveSize, kind);
        } else if (fileData != nullptr) {
            slot = Sound_LoadSlotFromStream(fileData, static_cast<uint32_t>(fileSize), kind);
        } else {
            return;
        }
    } else if (kind == 3) {
        slot = Sound_LoadSlot(nullptr, 0, 3);
    }
    // The volume applies at once to a sample; a music slot fades the music to it.
    if (const SoundSlot* made = Sound_Slot(slot); made != nullptr && made->sample != nullptr) {
        made->sample->volume = std::clamp(static_cast<float>(volume), 0.0f, 1.0f);
    }
    if (slot >= 0) Sound_SetVolume(slot, volume, 0);
}

int32_t CSound::GetSoundId() {
    // Makes the slot on first use, which covers sounds without preload and those whose slot was
    // dropped by Sound_FreeSlots.
    if (slot == -1) Prepare();
    return slot;
}

// ---- The table --------------------------------------------------------------------------

void Sound_Clear() {
    for (int32_t i = 0; i < g_sounds.Count(); ++i) {
        delete g_sounds[i];
        MEM_FREE(g_names[i]);
    }
    g_sounds.Release();
    g_names.Release();
}

bool Sound_Init(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize, char* error,
                size_t capacity) {
    LogConsole->Output("Sound_Init()\n");
    if (!Audio_CheckSoundChunk(image, imageSize, chunkOffset, chunkSize, error, capacity)) return false;
    const uint32_t count = LoadU32(image + chunkOffset);
    // This table also keeps the type text.
    for (uint32_t i = 0; i < count; ++i) {
        // The chunk holds a count followed by that many record offsets, so the offset for sound 2
        // lies 12 bytes into the chunk.
        const uint32_t record = LoadU32(image + chunkOffset + 4 + 4ull * i);
        const uint32_t type = record != 0 ? LoadU32(image + record + 8) : 0;
        // The text must also end inside the image, because it is later copied up to its
        // terminating zero.
        if (type != 0 && (type >= imageSize || std::memchr(image + type, 0, imageSize - type) == nullptr)) {
            Format_Bounded(error, capacity, "sound %u: its type lies outside the image", i);
            return false;
        }
    }
    // The old table is dropped only after every check has passed, so a refused image leaves it as
    // it was.
    Sound_Clear();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = LoadU32(image + chunkOffset + 4 + 4ull * i);
        CSound* sound = nullptr;
        char* name = nullptr;
        // A record offset of 0 still pushes a null sound and name, so that indexes keep matching
        // the chunk.
        if (record != 0) {
            sound = new CSound();
            sound->LoadFromChunk(image, record);
            const uint32_t nameAt = LoadU32(image + record);
            name = String_Dup(nameAt != 0 ? reinterpret_cast<const char*>(image + nameAt) : "");
        }
        g_sounds.Push(sound);
        g_names.Push(name);
    }
    return true;
}

bool Wave_Init(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize) {
    LogConsole->Output("Wave_Init()\n");
    if (static_cast<uint64_t>(chunkOffset) + chunkSize > imageSize || chunkSize < 4) return false;
    const uint32_t count = LoadU32(image + chunkOffset);
    // Dividing the size avoids the overflow that multiplying a huge count could cause. A chunk of
    // 20 bytes has room for (20 - 4) / 4 = 4 entries.
    if (count > (chunkSize - 4) / 4) return false;
    const uint64_t end = uint64_t{chunkOffset} + chunkSize;
    // Works on the sounds already in the table, so Sound_Init has to run first.
    for (int32_t i = 0; i < g_sounds.Count(); ++i) {
        CSound* sound = g_sounds[i];
        if (sound == nullptr) continue;
        // Reset before the checks, so a sound skipped below does not keep a pointer into an
        // earlier image.
        sound->waveData = nullptr;
        sound->waveSize = 0;
        if (sound->waveIndex < 0 || static_cast<uint32_t>(sound->waveIndex) >= count) continue;
        const uint32_t entry = LoadU32(image + chunkOffset + 4 + 4ull * static_cast<uint32_t>(sound->waveIndex));
        // An entry is an offset from the start of the image to a 32-bit length with the data right
        // behind it. The sums are made in 64 bits so that large values cannot wrap past the test.
        if (entry == 0 || entry < chunkOffset || uint64_t{entry} + 4 > end) continue;
        const uint32_t length = LoadU32(image + entry);
        if (uint64_t{entry} + 4 + length > end) continue;
        // No copy is made: the image has to stay in memory for as long as the sound may be
        // prepared from it.
        sound->waveData = image + entry + 4;
        sound->waveSize = length;
    }
    return true;
}

bool Sound_Prepare() {
    for (int32_t i = 0; i < g_sounds.Count(); ++i) {
        // Sounds from the image take their data from Wave_Init, so this has to come after it.
        if (g_sounds[i] != nullptr) g_sounds[i]->PrepareIfPreload();
    }
    return true;
}

void Sound_DestroyAll() {
    // Unlike Sound_Clear, this keeps the length of the table and its names; every entry becomes
    // null.
    for (int32_t i = 0; i < g_sounds.Count(); ++i) DeleteAt(i);
    Sound_FreeSlots();
    g_currentMusic[0] = '\0';
}

int32_t Sound_Count() { return g_sounds.Count(); }

// Null stands both for an index out of range and for an entry that is empty or deleted.
CSound* Sound_Data(int32_t index) { return index >= 0 && index < g_sounds.Count() ? g_sounds[index] : nullptr; }

bool Sound_Exists(int32_t index) { return Sound_Data(index) != nullptr; }

const char* Sound_Name(int32_t index) {
    return Sound_Exists(index) && g_names[index] != nullptr ? g_names[index] : "<undefined>";
}

int32_t Sound_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_sounds.Count(); ++i) {
        // The first match wins; names are case-sensitive and deleted entries are passed over.
        if (g_sounds[i] != nullptr && g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0) return i;
    }
    return -1;
}

int32_t Sound_Add(const char* fileName, int32_t kind, bool preload) {
    auto* sound = new CSound();
    g_sounds.Push(sound);
    g_names.Push(String_Dup(fileName != nullptr ? fileName : ""));
    return sound->LoadFromFile(fileName, kind, preload) ? g_sounds.Count() - 1 : -1;
}

bool Sound_Replace(int32_t index, const char* fileName, int32_t kind, bool preload) {
    if (index < 0 || index >= g_sounds.Count()) return false;
    // The name stays, so Sound_Find still finds the replacement under the old one. A deleted entry
    // can be filled again too, but its name remains null.
    DeleteAt(index);
    g_sounds[index] = new CSound();
    return g_sounds[index]->LoadFromFile(fileName, kind, preload);
}

bool Sound_Delete(int32_t index) {
    if (!Sound_Exists(index)) return false;
    DeleteAt(index);
    MEM_FREE(g_names[index]);
    g_names[index] = nullptr;
    return true;
}

// ---- Slots ------------------------------------------------------------------------------

int32_t Sound_AllocSlot(int32_t kind) {
    int32_t index = 0;
    while (index < g_slots.Count() && g_slots[index].inUse) ++index;
    if (index == g_slots.Count()) g_slots.Push(SoundSlot{});
    SoundSlot& slot = g_slots[index];
    slot.inUse = true;
    slot.sample = nullptr;
    // Kind 3 is stored as 1, so Sound_SetVolume needs only one test for both music kinds.
    slot.kind = kind == 3 ? 1 : kind;
    return index;
}

int32_t Sound_LoadSlotFromStream(const uint8_t* image, uint32_t size, int32_t kind) {
    // The slot is taken before loading. Without hardware, or when the load is refused, the answer
    // is still a valid index whose sample is null.
    const int32_t index = Sound_AllocSlot(kind);
    if (SoundHardware* hardware = Sound_Hardware(); hardware != nullptr && image != nullptr) {
        g_slots[index].sample = hardware->Load(image, size);
    }
    return index;
}

int32_t Sound_LoadSlot(const uint8_t* image, uint32_t size, int32_t kind) {
    // Kinds 1 and 3 carry no sample, so any data passed in is ignored.
    if (kind == 1 || kind == 3) return Sound_AllocSlot(kind);
    return Sound_LoadSlotFromStream(image, size, kind);
}

int32_t Sound_SlotCount() { return g_slots.Count(); }

const SoundSlot* Sound_Slot(int32_t index) { return index >= 0 && index < g_slots.Count() ? &g_slots[index] : nullptr; }

void Sound_FreeSlots() {
    for (int32_t i = 0; i < g_slots.Count(); ++i) DeleteSample(g_slots[i].sample);
    g_slots.Release();
    // Sounds holding a slot of the old table make a new one when next used.
    for (int32_t i = 0; i < g_sounds.Count(); ++i) {
        if (g_sounds[i] != nullptr) g_sounds[i]->slot = -1;
    }
}

void Sound_StopAll() {
    SoundHardware* hardware = Sound_Hardware();
    if (Audio_NoAudio() || hardware == nullptr) return;
    for (int32_t i = 0; i < g_slots.Count(); ++i) hardware->Stop(g_slots[i].sample);
    // The remembered music name is kept, so Sound_IsPlaying still asks the music side about it.
    hardware->StopMusic();
}

bool Sound_SlotPlaying(int32_t slot) {
    const SoundSlot* s = Sound_Slot(slot);
    SoundHardware* hardware = Sound_Hardware();
    return s != nullptr && hardware != nullptr && hardware->Playing(s->sample);
}

void Sound_PlaySlot(int32_t slot, bool loop) {
    const SoundSlot* s = Sound_Slot(slot);
    if (SoundHardware* hardware = Sound_Hardware(); s != nullptr && hardware != nullptr)
        hardware->Play(s->sample, loop);
}

// ---- The play layer ------------------------------------------------------------------------

namespace {

bool EndsWith(const char* name, size_t length, const char* ending) {
    // The length test comes first, so a null name, passed with length 0, is not read.
    const size_t e = std::strlen(ending);
    return length >= e && std::memcmp(name + length - e, ending, e) == 0;
}

bool IsCurrentMusic(const char* name) {
    return name != nullptr && g_currentMusic[0] != '\0' && std::strcmp(name, g_currentMusic) == 0;
}

// Remembers the name as the current music; false (nothing remembered) when too long.
bool TakeAsMusic(const char* name) {
    const size_t length = std::strlen(name);
    // Equal length is refused as well, since the terminator needs one more byte.
    if (length >= sizeof g_currentMusic) {
        LogConsole->Output("error opening mp3 file %s - %s\n", name, "the name is too long");
        return false;
    }
    std::memcpy(g_currentMusic, name, length + 1);
    return true;
}

}  // namespace

void Sound_Play(const char* name, int32_t slot, bool loop) {
    SoundHardware* hardware = Sound_Hardware();
    if (Audio_NoAudio() || hardware == nullptr) return;
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    // The ending of the name decides before the slot does. A music name that is too long plays
    // nothing and does not fall back to the slot.
    if (EndsWith(name, length, ".mp3")) {
        if (TakeAsMusic(name)) hardware->PlayMP3(name, loop);
        return;
    }
    if (EndsWith(name, length, ".mid") || EndsWith(name, length, ".midi")) {
        if (TakeAsMusic(name)) hardware->PlayMIDI(name, loop);
        return;
    }
    if (const SoundSlot* s = Sound_Slot(slot)) hardware->Play(s->sample, loop);
}

void Sound_Stop(const char* name, int32_t slot) {
    SoundHardware* hardware = Sound_Hardware();
    if (Audio_NoAudio() || hardware == nullptr) return;
    // Music is recognised by the exact name it was started with; other names go by their slot.
    if (IsCurrentMusic(name)) {
        hardware->StopMusic();
        g_currentMusic[0] = '\0';
        return;
    }
    if (const SoundSlot* s = Sound_Slot(slot)) hardware->Stop(s->sample);
}

bool Sound_IsPlaying(const char* name, int32_t slot) {
    SoundHardware* hardware = Sound_Hardware();
    if (Audio_NoAudio() || hardware == nullptr) return false;
    if (IsCurrentMusic(name)) return hardware->PlayingMP3();
    const SoundSlot* s = Sound_Slot(slot);
    return s != nullptr && hardware->Playing(s->sample);
}

void Sound_SetVolume(int32_t slot, double volume, int32_t milliseconds) {
    SoundHardware* hardware = Sound_Hardware();
    const SoundSlot* s = Sound_Slot(slot);
    if (Audio_NoAudio() || hardware == nullptr || s == nullptr) return;
    // For a music slot the volume goes to the music as a whole, whichever piece is playing; other
    // kinds change only their own sample.
    if (s->kind == 1) {
        hardware->SetMusicVolume(static_cast<float>(volume), milliseconds);
    } else {
        hardware->SetVolume(s->sample, static_cast<float>(volume), milliseconds);
    }
}

void Sound_SetMasterVolume(float volume) {
    if (SoundHardware* hardware = Sound_Hardware()) hardware->SetMasterVolume(volume);
}
