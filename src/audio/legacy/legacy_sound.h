// The legacy sound table (the new-audio switch off): the sounds of the SOND chunk
// with their AUDO entries, and sounds added from files at run time, each with a
// hardware slot made when it is prepared. A sample slot holds one OpenAL buffer
// played on four sources in turn.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// A sample: one OpenAL buffer played on four sources in turn.
struct LegacySample {
    uint32_t buffer = 0;
    uint32_t sources[4] = {};
    int32_t nextSource = 0;
    float volume = 1.0f;
    float fadeStep = 0.0f;
    int32_t fadeFrames = 0;
};

class CSound {
public:
    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    CSound() { Clear(); }
    ~CSound() { Clear(); }
    CSound(const CSound&) = delete;
    CSound& operator=(const CSound&) = delete;

    // Kind -1, no texts or file data, volume 1, pan 0, effects 0, preload on, no slot.
    void Clear();
    // Takes a checked SOND record's fields (the texts are copied).
    void LoadFromChunk(const uint8_t* image, uint32_t record);
    // Reads the whole file (from the save area or the game folder); false when there
    // is none, the sound then stays cleared. Prepared at once when preload is on.
    bool LoadFromFile(const char* path, int32_t soundKind, bool preloadFlag);
    // Makes the hardware slot (a sample for kinds 0 to 2 with data, a music slot for
    // kind 3 and MP3 names).
    void Prepare();
    void PrepareIfPreload() {
        if (preload) Prepare();
    }
    // The slot, prepared first when there is none.
    int32_t GetSoundId();
    // Lets go of the slot (the hardware slot itself stays taken).
    void Release() { slot = -1; }

    int32_t kind = -1;
    char* extension = nullptr;  // MemoryManager blocks
    char* fileName = nullptr;
    uint8_t* fileData = nullptr;
    int32_t fileSize = 0;
    bool preload = true;
    int32_t effects = 0;
    double volume = 1.0;
    double pan = 0.0;
    int32_t slot = -1;
    const uint8_t* waveData = nullptr;  // the AUDO entry: a 32-bit size, then the file image
    uint32_t waveSize = 0;
    int32_t waveIndex = -1;
};

// ---- The table -----------------------------------------------------------------------

// Deletes every sound and name; count 0 (before the game data is read).
void Sound_Clear();
// The SOND chunk at image offset `chunkOffset`; every record and text is checked first,
// a damaged chunk is refused (false, the reason in `error`) and the table kept.
bool Sound_Init(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize, char* error,
                size_t capacity);
// Binds each sound to its AUDO entry; an entry that does not lie whole inside the chunk,
// or a wave index outside its table, binds nothing. False when the chunk cannot hold
// its own entry table.
bool Wave_Init(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkSize);
// Prepares every sound marked preload; true.
bool Sound_Prepare();
// Deletes every sound (names and count stay) and frees the hardware slots.
void Sound_DestroyAll();

int32_t Sound_Count();
// The sound of the index, or null.
CSound* Sound_Data(int32_t index);
bool Sound_Exists(int32_t index);
// The name, or "<undefined>".
const char* Sound_Name(int32_t index);
// The lowest index of a sound named exactly `name`, or -1.
int32_t Sound_Find(const char* name);
// A new entry named after the whole path; its index, or -1 when the file cannot be
// read (the entry stays, named, with a cleared sound).
int32_t Sound_Add(const char* fileName, int32_t kind, bool preload);
// A new sound from the file in place of the old (the name stays); false for an index
// out of range or a file that cannot be read.
bool Sound_Replace(int32_t index, const char* fileName, int32_t kind, bool preload);
// Deletes the sound and its name; the index stays taken. False for no sound.
bool Sound_Delete(int32_t index);

// ---- Hardware slots --------------------------------------------------------------------

struct SoundSlot {
    bool inUse = false;
    int32_t kind = 0;  // kind 3 is kept as 1 (music)
    LegacySample* sample = nullptr;
};

// The first free slot (the table grows by one when none is free), marked in use.
int32_t Sound_AllocSlot(int32_t kind);
// A slot with a sample made from the file image (none for music slots, kinds 1 and 3).
int32_t Sound_LoadSlot(const uint8_t* image, uint32_t size, int32_t kind);
// A slot with a sample made from a file read at run time, whatever the kind.
int32_t Sound_LoadSlotFromStream(const uint8_t* image, uint32_t size, int32_t kind);
int32_t Sound_SlotCount();
const SoundSlot* Sound_Slot(int32_t index);
// Frees every slot and its sample (the audio start-up and shut-down).
void Sound_FreeSlots();
// Stops every sample, then the music (sound_stop_all); the current music name stays.
void Sound_StopAll();
// Whether one of the slot's sources is playing.
bool Sound_SlotPlaying(int32_t slot);
// Plays the slot's sample on its next source.
void Sound_PlaySlot(int32_t slot, bool loop);

// ---- The play layer --------------------------------------------------------------------

// A name ending in ".mp3" plays as the music (".mid" and ".midi" play the .mp3 of that
// name) and becomes the current music; any other plays the slot's sample.
void Sound_Play(const char* name, int32_t slot, bool loop);
// The current music when the name is it (and the name is forgotten), else the slot.
void Sound_Stop(const char* name, int32_t slot);
bool Sound_IsPlaying(const char* name, int32_t slot);
// Fades the slot's sample, or the music for a music slot, over `milliseconds`.
void Sound_SetVolume(int32_t slot, double volume, int32_t milliseconds);
void Sound_SetMasterVolume(float volume);
