// libFuzzer target: the game data loader on arbitrary bytes. Both passes run with
// registries that resolve every name, so the reference chains are patched; then
// every record the loader hands out is read, and a game that loads is started on a
// headless window and device: its first room is entered, a few steps run and the
// game ends, as the program does (the game's code does not run). Nothing may crash,
// hang or read outside the image, and everything a load made is freed again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/timing.h"
#include "draw/font/font.h"
#include "draw/sprite/sprite.h"
#include "fuzz_support.h"
#include "input/io.h"
#include "platform/dialog/message_box.h"
#include "platform/time/clock.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/shader/shader.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"
#include "runner/builtin_families.h"
#include "runner/loader/game_data.h"
#include "runner/loader/options.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/runner_reset.h"
#include "runner/variables/builtin_variables.h"
#include "runner/world/instance/instance.h"
#include "runner/world/path.h"

namespace {

int32_t HashName(const char* name) {
    uint32_t h = 2166136261u;
    for (const char* p = name; *p; ++p) h = (h ^ static_cast<uint8_t>(*p)) * 16777619u;
    return static_cast<int32_t>(h & 0xFFFF);
}

// The slot a variable name or record's slot takes. The loader widens the global
// object and every instance to the largest slot named, so the slots are kept few:
// a game naming one variable at slot 60,000 would otherwise make, clear and free a
// 1 MB global object and as much per instance on every input. Names sharing a slot
// are as good for the loader's checks as names of their own.
constexpr int32_t kVariableSlots = 256;
int32_t VariableSlot(int32_t n) { return 100000 + (n & (kVariableSlots - 1)); }

// The real registry's id of a builtin or script, else a made-up one, so every
// chain is patched and code that names real builtins passes the bytecode check.
int32_t FindFunction(const char* name) {
    int32_t id = -1;
    return Function_Find(name, &id) ? id : HashName(name);
}

VirtualClock g_clock;
constexpr int32_t kSteps = 3;

void Setup() {
    // The loader's and the runner's lines for every input are dropped.
    LogConsole = &fuzz::g_quiet;
    RunFlags.HeadlessNoConsole = true;
    RunFlags.HeadlessNoDialogs = true;
    RunFlags.CompiledExecution = false;  // the game's code is the interpreter's target's to fuzz
    MessageBox_SetHeadless(true);
    StaticTables_Build();
    PlatformWindow_SetBackend(WindowBackend::Headless);
    Clock_SetSource(&g_clock);
    Timing_Init();
    Window_Create(640, 480, 0);
    if (!GR_D3D_Init(640, 480, 0)) std::abort();
    Runner_InstallBuiltinFamilies();
    InitQSLFunctions();
    InitBuiltinVariables();
    GameDataRegistries r;
    r.functionFind = FindFunction;
    r.variableFindOrAddName = [](const char* name) { return VariableSlot(HashName(name)); };
    r.variableSetName = [](const char* name, int32_t scope, int32_t slot) {
        const int32_t builtin = scope == -6 ? BuiltinVariable_Find(name) : -1;
        return builtin >= 0 ? builtin : VariableSlot(slot);
    };
    r.variableSizeNameTables = [](int32_t, int32_t) {};
    r.variableAddLocalTable = [](const char* code, int32_t count, const char* const* names) {
        volatile size_t total = code ? std::strlen(code) : 0;
        for (int32_t i = 0; i < count; ++i) total = total + (names[i] ? std::strlen(names[i]) : 0);
    };
    GameData_SetRegistries(r);
}

void LoadOnce(std::vector<uint8_t>& image);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = (Setup(), true);
    (void)ready;
    if (size > (64u << 20)) return 0;
    // The loader patches the image in place: give it a block of exactly the input's size.
    std::vector<uint8_t> image(data, data + size);
    LoadOnce(image);
    // Most mutations break the FORM size; load once more with it mended, so the
    // checks past it are reached as often.
    if (size >= 8 && std::memcmp(data, "FORM", 4) == 0) {
        image.assign(data, data + size);
        uint32_t body = static_cast<uint32_t>(size - 8);
        std::memcpy(image.data() + 4, &body, 4);
        LoadOnce(image);
    }
    return 0;
}

namespace {

void LoadOnce(std::vector<uint8_t>& image) {
    size_t size = image.size();
    uint8_t none = 0;
    uint8_t* bytes = image.empty() ? &none : image.data();
    if (Code_Load(bytes, static_cast<uint32_t>(size)) && GameData_ProcessChunks(bytes, static_cast<uint32_t>(size)) &&
        GameData_VerifyCode()) {
        volatile size_t sum = 0;
        for (int32_t i = 0; i < GameData_CodeCount(); ++i) {
            GameCodeRecord record;
            if (!GameData_GetCodeRecord(i, &record)) continue;
            for (int32_t b = 0; b < record.length; ++b) sum = sum + record.bytecode[b];
            if (record.name) sum = sum + std::strlen(record.name);
        }
        for (int32_t i = 0; i < GameData_StringCount(); ++i) {
            uint32_t length = 0;
            if (const char* text = GameData_String(i, &length)) sum = sum + std::strlen(text) + length;
        }
        const GameHeader& h = GameData_Header();
        for (int32_t i = 0; i < h.roomOrderCount; ++i) sum = sum + static_cast<uint32_t>(h.roomOrder[i]);
        for (const char* text : {h.configName, h.projectName, h.displayName}) {
            if (text) sum = sum + std::strlen(text);
        }
        for (int32_t i = 0; i < 8; ++i) sum = sum + static_cast<uint32_t>(GameData_TexturePageTexture(i));
        for (int32_t i = 0; i < Options.ConstantCount; ++i) {
            if (Options.ConstantNames[i]) sum = sum + std::strlen(Options.ConstantNames[i]);
            if (Options.ConstantValues[i]) sum = sum + std::strlen(Options.ConstantValues[i]);
        }
        // Every mask byte of every sprite, and positions along every path.
        for (int32_t i = 0; i < Sprite_Number(); ++i) {
            const CSprite* sprite = Sprite_Data(i);
            if (sprite == nullptr) continue;
            sum = sum + std::strlen(Sprite_GetName(i));
            for (int32_t m = 0; m < sprite->maskCount; ++m) {
                for (int32_t b = 0; b < sprite->masks[m].size; ++b) sum = sum + sprite->masks[m].bytes[b];
            }
        }
        for (int32_t i = 0; i < Path_Count(); ++i) {
            const CPath* path = Path_Get(i);
            if (path == nullptr) continue;
            for (float f : {-1.0f, 0.0f, 0.3f, 0.5f, 1.0f, 2.0f})
                sum = sum + static_cast<size_t>(path->GetX(f) != 0.0f);
        }
        // Every field of every font and a look-up of every glyph it holds.
        for (int32_t i = 0; i < Font_Number(); ++i) {
            CFontQX* font = Font_Data(i);
            if (font == nullptr) continue;
            sum = sum + std::strlen(Font_GetName(i)) + std::strlen(font->GetFontName()) +
                  static_cast<size_t>(font->GetHeight() + font->GetFirst() + font->GetLast());
            for (int32_t g = 0; g < font->glyphCount; ++g) {
                const FontGlyph* glyph = font->GetGlyph(font->glyphs[g].character);
                if (glyph != nullptr) sum = sum + static_cast<uint16_t>(glyph->shift);
            }
            sum = sum + static_cast<size_t>(font->GetTexture() != 0);
        }
        for (int32_t c = 0; c < 256; ++c) sum = sum + Font_CodeTableCharacter(c);
        // Every text and blob byte of every shader.
        for (int32_t i = 0; i < Shader_Count(); ++i) {
            const CShader* shader = Shader_Data(i);
            if (shader == nullptr) continue;
            for (const char* text : shader->sources) sum = sum + (text ? std::strlen(text) : 0);
            for (const char* text : shader->attributes) sum = sum + (text ? std::strlen(text) : 0);
            if (shader->name) sum = sum + std::strlen(shader->name);
            for (int b = 0; b < 4; ++b) {
                for (int32_t k = 0; shader->blobs[b] != nullptr && k < shader->blobLengths[b]; ++k)
                    sum = sum + shader->blobs[b][k];
            }
        }
        // The game runs: the first room starts, a few steps, then the end of the game.
        if (PrepareAssets()) {
            RunFlags.Running = false;
            Run_ClearPendingRoom();
            RunGame();
            for (int32_t i = 0; i < kSteps && RunFlags.Running; ++i) RunFrame();
            EndGame();
        }
    }
    // Everything the load and the run made.
    RunFlags.Running = false;
    Run_ClearPendingRoom();
    IO_Clear();
    Runner_FreeModules();
    GR_Texture_FreeAll();
    Sprite_ResetTable();
    Path_Reset();
}

}  // namespace
