// The loader's state and its chunk reader table (loader files only).
#pragma once

#include <cstdint>

#include "runner/loader/game_data.h"
#include "runner/loader/game_data_internal.h"

struct CompiledGameLink;
class CIniFile;

namespace gamedata {

struct LoaderState {
    uint8_t* image = nullptr;
    bool ownsImage = false;  // a managed block read from a file (not the link's image)
    GameImageView view;
    GameHeader header;
    int32_t version = 0;
    bool newFormat = false;
    int32_t compatibilityLevel = 800;  // 800 from GEN8, 700 from GEN7 or GENL
    CompiledGameLink* link = nullptr;  // managed block
    char* sourceName = nullptr;        // managed copy

    // The last image that passed the check, and its layout.
    const uint8_t* validatedImage = nullptr;
    uint32_t validatedSize = 0;
    ImageLayout layout;

    GameDataChunk code;
    int32_t codeRecordCount = 0;
    bool codePresent = false;
    GameDataChunk strings;
    int32_t stringCount = 0;
    int32_t globalCount = 0;
    int32_t instanceCount = 0;
    int32_t localCount = 0;
    int32_t globalSlotCount = 0;
    int32_t instanceSlotCount = 0;
    // The slots the VARI records name: the declared counts, or more when a record
    // names a slot beyond them (old format: the highest slot named, for both).
    int32_t variableGlobalSlots = 0;
    int32_t variableInstanceSlots = 0;
    int32_t variableLocalSlots = 0;

    GameDataChunk texturePages;
    int32_t* pageTextures = nullptr;  // texture id of each page of TXTR
    int32_t pageCount = 0;
    bool pagesRead = false;  // TXTR was read (a later TPAG is patched when recorded)
    bool entriesPatched = false;

    uint8_t* debugData = nullptr;
    GameDebugInfo debug;
    CIniFile* ini = nullptr;
    GameLoadParams params;  // the start-up's switches (the texts are not kept)
    GameDataRegistries registries = GameData_DefaultRegistries();

    char error[1024] = {};

    void Clear() { *this = LoaderState{}; }
};

// The loaded game's image and what the loader read of it: one instance, shared by
// the loader's files. GameData_Free puts it back to its start but for the
// registries, which the wiring installs.
extern LoaderState g_state;

void SetError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// One entry of the second pass's reader table. A null reader is a chunk whose
// module has not landed: it is checked with the image and skipped.
struct ChunkEntry {
    uint32_t tag;
    GameChunkReader reader;
};

// The table's entry for a tag, or null for a tag the runner does not know.
const ChunkEntry* FindChunkEntry(uint32_t tag);

// TPAG and TXTR, whichever comes second: every texture-page entry's page number
// becomes its page's texture id (once per image).
void PatchTexturePageEntries();

// The reset step of every module with assets, in order, before the second pass.
void ResetModules();

}  // namespace gamedata
