// The second pass's reader of every chunk kind, and the reset of the modules that
// own assets. An entry whose module has not landed yet has no reader: its chunk is
// checked with the whole image (bounds, record offsets, names) and then skipped.
#include "audio/assets/audio_asset.h"
#include "audio/assets/audio_group.h"
#include "audio/legacy/legacy_sound.h"
#include "core/console.h"
#include "draw/font/font.h"
#include "draw/layers/background.h"
#include "draw/sprite/sprite.h"
#include "net/extension_packages.h"
#include "render/shader/shader.h"
#include "runner/events/timeline.h"
#include "runner/loader/game_data_state.h"
#include "runner/loader/options.h"
#include "runner/world/object/object.h"
#include "runner/world/path.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"

namespace gamedata {

namespace {

bool ReadOptions(const GameDataChunk& chunk) {
    // A record of a layout this runner does not read is refused and the options keep
    // their defaults; the game still loads.
    Option_Load(chunk, g_state.version, g_state.params.inWindow);
    return true;
}

bool ReadOlderHeader(const GameDataChunk& chunk) {
    g_state.compatibilityLevel = 700;
    return GameData_ReadHeader(chunk);
}

bool RecordTexturePages(const GameDataChunk& chunk) {
    g_state.texturePages = chunk;
    if (g_state.pagesRead) PatchTexturePageEntries();
    return true;
}

// A list chunk read by its asset module, which refuses a damaged one with its reason.
template <bool (*Load)(const uint8_t*, uint32_t, uint32_t, uint32_t, char*, size_t)>
bool ReadAssetList(const GameDataChunk& chunk) {
    char why[512];
    if (Load(GameData_Image(), GameData_ImageSize(), chunk.offset, chunk.size, why, sizeof why)) return true;
    return GameData_Fail(chunk, why);
}

// Sounds and their sample data go to the audio engine or, when the options do not
// select it, to the legacy sound system.
bool ReadSounds(const GameDataChunk& chunk) {
    return Options.NewAudio ? ReadAssetList<Audio_Load>(chunk) : ReadAssetList<Sound_Init>(chunk);
}

bool ReadAudio(const GameDataChunk& chunk) {
    if (!Options.NewAudio) {
        if (Wave_Init(GameData_Image(), GameData_ImageSize(), chunk.offset, chunk.size)) return true;
        return GameData_Fail(chunk, "the audio chunk cannot hold its entry table");
    }
    if (Audio_WAVs(chunk.data, chunk.size, GameData_Image(), 0)) return true;
    return GameData_Fail(chunk, "the audio chunk cannot hold its entry table");
}

// Audio groups belong to the audio engine; the legacy system has none.
bool ReadAudioGroups(const GameDataChunk& chunk) {
    return Options.NewAudio ? ReadAssetList<AudioGroup_Load>(chunk) : true;
}

bool Skip(const GameDataChunk&) { return true; }

const ChunkEntry kChunkReaders[] = {
    {ChunkTag("GEN8"), GameData_ReadHeader},
    {ChunkTag("GEN7"), ReadOlderHeader},
    {ChunkTag("GENL"), ReadOlderHeader},
    {ChunkTag("OPTN"), ReadOptions},
    {ChunkTag("EXTN"), ReadAssetList<Extension_Load>},
    {ChunkTag("SOND"), ReadSounds},
    {ChunkTag("AUDO"), ReadAudio},
    {ChunkTag("AGRP"), ReadAudioGroups},
    {ChunkTag("SPRT"), ReadAssetList<Sprite_Load>},
    {ChunkTag("BGND"), ReadAssetList<Background_Load>},
    {ChunkTag("FONT"), ReadAssetList<Font_Load>},
    {ChunkTag("TPAG"), RecordTexturePages},
    {ChunkTag("TXTR"), GameData_ReadTextures},
    {ChunkTag("SHDR"), ReadAssetList<Shader_Load>},
    {ChunkTag("PATH"), Path_Load},
    {ChunkTag("SCPT"), Script_Load},
    {ChunkTag("TMLN"), TimeLine_Load},
    {ChunkTag("OBJT"), Object_Load},
    {ChunkTag("ROOM"), Room_Load},
    {ChunkTag("FUNC"), GameData_ReadFunctions},
    {ChunkTag("CODE"), GameData_ReadCode},
    {ChunkTag("STRG"), Skip},  // read by the first pass
    {ChunkTag("VARI"), Skip},  // read by the first pass
    {ChunkTag("DAFL"), Skip},
    {ChunkTag("HELP"), Skip},
    {ChunkTag("STAT"), Skip},
};

}  // namespace

const ChunkEntry* FindChunkEntry(uint32_t tag) {
    for (const ChunkEntry& entry : kChunkReaders) {
        if (entry.tag == tag) return &entry;
    }
    return nullptr;
}

void ResetModules() {
    // Extension packages, sounds, sprites, backgrounds, paths, scripts, fonts, timelines, objects and
    // rooms reset here, in that order, as their modules land.
    Extension_Free();
    Sound_Clear();
    Sprite_ResetTable();
    Path_Reset();
    Script_Clear();
    Font_Init();
    TimeLine_Init();
    Object_Init();
    Room_Reset();
    Shader_FreeAll();
    Option_SetDefaults();
}

}  // namespace gamedata
