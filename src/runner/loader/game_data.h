// The game data image: a "FORM" container of chunks that carries every asset and
// definition of the game. The loader finds the image (embedded in the program,
// "data.win" beside it, or the "-game" file), checks it whole before anything is
// taken from it, reads the header, code, strings and variables in a first pass and
// hands every chunk to the reader of the module that owns it in a second pass.
//
// Every offset, count and length inside the image is checked against the image
// before it is used: a damaged image gives an error naming the chunk
// (GameData_LastError) and the loading function answers false; nothing is patched
// in an image that fails the check.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/code/code_source.h"  // GameCodeRecord
#include "runner/game_image.h"

struct CompiledGameLink;
class CIniFile;
struct RunnerIniSettings;

// The header record (GEN8; GEN7 and GENL carry the same record).
struct GameHeader {
    const uint8_t* record = nullptr;
    uint32_t recordSize = 0;
    uint8_t debuggerDisabled = 0;  // debug_mode answers 1 when bit 0 is clear
    uint8_t version = 0;           // chooses record layouts; 15 and above: the new format
    const char* configName = nullptr;
    const char* projectName = nullptr;
    const char* displayName = nullptr;  // v >= 10
    uint32_t lastInstanceId = 0;
    uint32_t lastTileId = 0;
    int32_t gameId = 0;
    uint8_t identity[16] = {};
    int32_t windowWidth = 0;             // v >= 8
    int32_t windowHeight = 0;            // v >= 8
    uint32_t flags = 0;                  // v >= 8
    uint64_t value64 = 0;                // v >= 11, not used
    uint64_t optionBits = ~uint64_t{0};  // v >= 12, all ones when absent
    uint32_t steamAppId = 0;             // v >= 13
    int32_t value7C = 0;                 // v >= 14, not used
    int32_t roomOrderCount = 0;
    const int32_t* roomOrder = nullptr;  // roomOrderCount room indices (a managed copy)
};

constexpr uint32_t kHeaderFlagSteam = 0x1000;
constexpr uint32_t kHeaderFlagAppData = 0x2000;
constexpr uint32_t kHeaderFlagObjectModel = 0x8000;

// One CODE record. New format: `bytecode` points at the record's own bytecode or at
// the shared body it starts in (at `sharedBodyOffset`).
// The services of the variable and function registries the loader calls. Until
// the registries install them, a missing hook makes every name unresolvable.
struct GameDataRegistries {
    void (*registerBuiltins)() = nullptr;                    // InitQSLFunctions
    void (*variableSetNewFormat)(bool newFormat) = nullptr;  // the name tables' format
    int32_t (*functionFind)(const char* name) = nullptr;     // Function_Find
    int32_t (*variableFindOrAddName)(const char* name) = nullptr;
    void (*variableSizeNameTables)(int32_t globalCount, int32_t instanceCount) = nullptr;
    int32_t (*variableSetName)(const char* name, int32_t scope, int32_t slot) = nullptr;
    // One local-variable table of the function chunk, in order (Variable_LoadLocalTables).
    void (*variableAddLocalTable)(const char* codeName, int32_t count, const char* const* names) = nullptr;
};
void GameData_SetRegistries(const GameDataRegistries& registries);
const GameDataRegistries& GameData_Registries();
// The registries of the runtime core, installed from the start.
GameDataRegistries GameData_DefaultRegistries();

// What the loader takes from the start-up.
struct GameLoadParams {
    const char* dataFile = nullptr;     // RunVars.DataFile: "-game" or "data.win"; null or empty for none
    const char* programPath = nullptr;  // the program's own path (names an embedded image)
    bool chained = false;               // RunFlags.Chained
    bool inWindow = false;              // "-inawindow"
};

// ---- Loading -------------------------------------------------------------------

// Finds and loads the image, reads "options.ini" and the debug file beside it.
// `settings` receives what "options.ini" overrides (may be null). False when there
// is no game: the message was shown; the caller exits with 1 or ends a chained run.
bool RunnerLoadGame(const GameLoadParams& params, RunnerIniSettings* settings);

// The first pass: checks the whole image, then the header, the code list, the
// strings and the variables. False on a damaged image or an unresolvable name.
bool Code_Load(uint8_t* image, uint32_t size);

// The second pass: every chunk to its reader. False on a damaged image, a reader
// that failed, or an unrecognised chunk tag (after the whole image was walked).
bool GameData_ProcessChunks(uint8_t* image, uint32_t size);

// Logs "LoadGameData()" and runs the second pass over the loaded image.
bool LoadGameData();

// After the second pass: checks the bytecode of every code record against what
// the loaded game holds (strings, slots, scripts, builtins, variables), so code
// that names something that is not there refuses the whole game before any of it
// runs. False with the error (GameData_LastError) naming the code and the offset.
bool GameData_VerifyCode();

// Frees the image, the link and the debug file (shut-down).
void GameData_Free();

// The reason the last loading function answered false ("" when none).
const char* GameData_LastError();

// Checks a whole image without reading anything from it into the runner: the
// FORM size, every chunk's bounds, the records of the chunks the loader reads and
// the records' names in the list chunks. `routineCount` is the compiled game's
// routine count (0 without one): code indices are checked against it when the
// image carries no code. On failure `error` (capacity bytes) receives the reason.
bool GameData_Validate(const uint8_t* image, size_t size, int32_t routineCount, char* error, size_t capacity);

// ---- Loader state --------------------------------------------------------------

// The data format's level, which the builtins' registration reads: 800 from GEN8,
// 700 from GEN7 or GENL (the loader sets it from the header chunk's tag; a test
// sets it to register either format's forms).
int32_t GameData_CompatibilityLevel();
void GameData_SetCompatibilityLevel(int32_t level);

uint8_t* GameData_Image();
uint32_t GameData_ImageSize();
const GameHeader& GameData_Header();
// True when the program carries a game image of its own (no file is needed).
bool GameData_HasEmbeddedImage();
const char* GameData_SourceName();  // RunVars.DataFile after loading, or the program path
const CompiledGameLink* GameData_Link();
CIniFile* GameData_OptionsIni();  // "options.ini" beside the image, or null

// The slot counts of the compiled game (0 without one), taken by the second pass;
// the global object is made with max(global, instance) slots.
int32_t GameData_GlobalSlotCount();
int32_t GameData_InstanceSlotCount();

// Code entries: the link's routine count until a non-empty CODE chunk replaces it.
int32_t GameData_CodeCount();
// The CODE record of an index; false outside the records (or with no CODE chunk).
bool GameData_GetCodeRecord(int32_t index, GameCodeRecord* out);
// Texts of the STRG chunk by index, or null outside the list.
int32_t GameData_StringCount();
const char* GameData_String(int32_t index, uint32_t* length = nullptr);

// The TPAG chunk as recorded by the second pass (size 0 when none).
const GameDataChunk& GameData_TexturePageChunk();

// The debug-information file beside the image (".zqdebug"), when it was loaded.
struct GameDebugInfo {
    const uint8_t* file = nullptr;  // the whole file (offsets inside it count from here)
    uint32_t fileSize = 0;
    const uint8_t* codeDebugInfo = nullptr;  // DBGI data + 4
    uint32_t codeDebugInfoSize = 0;
    const uint8_t* codeSources = nullptr;  // SCPT data + 4
    uint32_t codeSourcesSize = 0;
    int32_t instanceCount = 0;               // INST: the placed instances' creation-code names
    const uint8_t* instanceCodes = nullptr;  // count x u32 text offset (0: none)
    uint32_t instanceCodesSize = 0;
};
const GameDebugInfo& GameData_DebugInfo();
// Takes ownership of a managed block holding a debug file and records its chunks.
void GameData_ReadDebugChunks(uint8_t* data, uint32_t size);

// ---- Chunk readers ---------------------------------------------------------------

// The second-pass readers of this module (also reachable from the reader table).
bool GameData_ReadHeader(const GameDataChunk& chunk);
bool GameData_ReadCode(const GameDataChunk& chunk);
bool GameData_ReadFunctions(const GameDataChunk& chunk);
// TXTR: every texture page made (GR_Texture_LoadPage), then every texture-page
// entry's page number replaced by its page's texture id. A page whose image is not
// inside the image whole, or that cannot be decoded, refuses the chunk whole: the
// pages made are freed and nothing is patched.
bool GameData_ReadTextures(const GameDataChunk& chunk);

// The texture id of texture page `page`, or -1.
int32_t GameData_TexturePageTexture(int32_t page);
bool VARI_Load(const GameDataChunk& chunk);

// The prepare step of every module with assets (extensions, constants, scripts,
// timelines, objects, rooms, sounds), each logged before it runs; the first that
// fails shows its message in a message box and the answer is false.
bool PrepareAssets();

// Tells the code objects where the loaded game's routines, CODE records and debug
// information are, and whether code runs compiled (the link has routines) or as
// bytecode. The first pass does it; so may a program that makes code objects earlier.
void GameData_InstallCodeSource();

// The empty hook of the loaded image.
void Wad_Prepare(uint8_t* image, uint32_t size);

// Picks a game file when none was given; null when none was chosen.
const char* ChooseGameFile();
