/*
 * Fills the global Options from an options chunk in either of two layouts and applies ini
 * overrides to the runner settings. Option_Load copies the fixed fields first and then replaces
 * the constant lists, whose arrays and texts belong to Options and are released through
 * Option_Free. Both reset functions therefore free them before overwriting the struct. The ini
 * readers work on a separate RunnerIniSettings and respect its Given flags. Option_GetDisplayMode
 * turns the stored codes into sizes and rates, so it reflects a game only after its options are
 * loaded.
 */
#include "runner/loader/options.h"

#include <cstdlib>
#include <cstring>

#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "data/file/ini_file.h"
#include "physics/physics_guard.h"
#include "render/debug/debug_overlay.h"
#include "render/window/graphics_window.h"
#include "runner/loader/game_data.h"

GameOptions Options;

namespace {

// Copying the bytes lets p sit at any alignment; the value is taken in the machine's own byte
// order.
uint32_t U32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

// Leading blanks, an optional sign and the leading digits, as atoi reads them,
// without overflow.
int32_t LeadingInt(const char* text) {
    if (text == nullptr) return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        // Digits stop counting once the value has passed INT32_MAX, so the 64-bit sum cannot
        // overflow however long the text is: 99999999999 stops at 9999999999 and is then clamped
        // to INT32_MAX.
        if (value <= INT32_MAX) value = value * 10 + (*text - '0');
    }
    // The sign is applied before the clamp so that -2147483648 survives exactly, although its
    // magnitude is above INT32_MAX.
    value = negative ? -value : value;
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

}  // namespace

void Option_Free() {
    for (int32_t i = 0; i < Options.ConstantCount; ++i) {
        MEM_FREE(Options.ConstantNames[i]);
        MEM_FREE(Options.ConstantValues[i]);
    }
    MEM_FREE(Options.ConstantNames);
    MEM_FREE(Options.ConstantValues);
    Options.ConstantNames = nullptr;
    Options.ConstantValues = nullptr;
    Options.ConstantCount = 0;
}

void Option_SetDefaults() {
    Option_Free();
    // Assigning through the base reference replaces just the GameOptionsRead part, so the audio
    // flag and version numbers last. It also nulls the constant pointers, hence the free
    // beforehand.
    static_cast<GameOptionsRead&>(Options) = GameOptionsRead{};
}

void Option_Reset() {
    Option_Free();
    Options = GameOptions{};
}

bool Option_Load(const GameDataChunk& chunk, int32_t version, bool inWindow) {
    const uint8_t* d = chunk.data;
    if (chunk.size < 4) return false;
    const GameImageView& view = GameData_View();
    uint32_t countAt;
    uint32_t imageOffset;
    // The first word's sign selects the layout: negative means the packed record with a layout
    // number and flag bits, otherwise the word is already the FullScreen field of the record with
    // one word per flag. Both size checks guarantee that the constant count at countAt can be
    // read, since 0x3C + 4 is 0x40 and 0x8C + 4 is 0x90.
    if (I32(d) < 0) {
        if (chunk.size < 0x40 || I32(d + 4) != 2) return false;
        uint32_t f = U32(d + 8);
        Options.FullScreen = f & 0x1;
        Options.Flag2 = f & 0x2;
        Options.NewAudio = f & 0x4;
        Options.Flag8 = f & 0x8;
        Options.ShowCursor = f & 0x10;
        Options.Flag20 = f & 0x20;
        Options.Flag40 = f & 0x40;
        Options.ChangeDisplayMode = f & 0x80;
        Options.Flag100 = f & 0x100;
        Options.AltEnterFullScreen = f & 0x200;
        Options.Flag400 = f & 0x400;
        Options.Flag800 = f & 0x800;
        Options.Flag1000 = f & 0x1000;
        Options.Flag2000 = f & 0x2000;
        Options.Flag4000 = f & 0x4000;
        Options.PauseWithoutFocus = f & 0x8000;
        Options.Flag10000 = f & 0x10000;
        Options.Flag20000 = f & 0x20000;
        Options.Flag40000 = f & 0x40000;
        Options.Flag100000 = f & 0x100000;
        Options.AbortOnError = f & 0x200000;
        Options.UnsetVariableIsError = f & 0x400000;
        // Before version 5 this bit is ignored and the option keeps its earlier value.
        if (version >= 5) Options.Flag800000 = f & 0x800000;
        Options.Flag1000000 = f & 0x1000000;
        Options.Flag2000000 = f & 0x2000000;
        Options.ValueA = I32(d + 0x10);
        Options.WindowColour = I32(d + 0x14);
        Options.ColourDepth = I32(d + 0x18);
        Options.Resolution = I32(d + 0x1C);
        Options.Frequency = I32(d + 0x20);
        Options.ValueB = I32(d + 0x24);
        Options.ValueC = I32(d + 0x28);
        imageOffset = U32(d + 0x34);
        // A nonzero word becomes 1, so the default of 255 lasts only until a record is read.
        Options.ValueD = I32(d + 0x38) != 0 ? 1 : 0;
        countAt = 0x3C;
    } else {
        if (chunk.size < 0x90) return false;
        auto flag = [&](uint32_t at) { return I32(d + at) != 0; };
        Options.FullScreen = flag(0x00);
        Options.Flag2 = flag(0x04);
        Options.NewAudio = flag(0x08);
        Options.Flag8 = flag(0x0C);
        Options.ShowCursor = flag(0x10);
        Options.ValueA = I32(d + 0x14);
        Options.Flag20 = flag(0x18);
        Options.Flag40 = flag(0x1C);
        Options.WindowColour = I32(d + 0x20);
        Options.ChangeDisplayMode = flag(0x24);
        Options.ColourDepth = I32(d + 0x28);
        Options.Resolution = I32(d + 0x2C);
        Options.Frequency = I32(d + 0x30);
        Options.Flag100 = flag(0x34);
        Options.ValueB = I32(d + 0x38);
        Options.AltEnterFullScreen = flag(0x3C);
        Options.Flag400 = flag(0x40);
        Options.Flag800 = flag(0x44);
        Options.Flag1000 = flag(0x48);
        Options.Flag2000 = flag(0x4C);
        Options.Flag4000 = flag(0x50);
        Options.ValueC = I32(d + 0x54);
        Options.PauseWithoutFocus = flag(0x58);
        Options.Flag10000 = flag(0x5C);
        imageOffset = U32(d + 0x68);
        Options.Flag20000 = flag(0x6C);
        Options.ValueD = flag(0x70) ? 1 : 0;
        Options.Flag40000 = flag(0x74);
        Options.Flag100000 = flag(0x7C);
        Options.AbortOnError = flag(0x80);
        Options.UnsetVariableIsError = flag(0x84);
        if (version >= 5) Options.Flag800000 = flag(0x88);
        // This layout supplies neither flag and Option_SetDefaults keeps both, so without clearing
        // them the values of a previous image would carry over.
        Options.Flag1000000 = false;
        Options.Flag2000000 = false;
        countAt = 0x8C;
    }
    // The window takes the colour at once (start-up gave it the default before).
    Window_SetColour(static_cast<uint32_t>(Options.WindowColour));
    // Offset 0 and offsets beyond the image give null. The pointer refers into the image and is
    // not owned, so it is good only while the image stays loaded.
    Options.Image = imageOffset != 0 && imageOffset < view.size ? view.base + imageOffset : nullptr;
    if (inWindow) Options.FullScreen = false;

    Option_Free();
    uint32_t count = chunk.size >= countAt + 4 ? U32(d + countAt) : 0;
    // Each entry takes 8 bytes, two words. In a packed record of 0x50 bytes, 16 bytes follow the
    // count, so 2 entries fit and a count of 3 is treated as 0.
    if (count > (chunk.size - countAt - 4) / 8) count = 0;  // a damaged list reads as none
    if (count > 0) {
        Options.ConstantNames = static_cast<char**>(MEM_ALLOC_CLEAR(sizeof(char*) * count));
        Options.ConstantValues = static_cast<char**>(MEM_ALLOC_CLEAR(sizeof(char*) * count));
        Options.ConstantCount = static_cast<int32_t>(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* pair = d + countAt + 4 + 8 * i;
            Options.ConstantNames[i] = String_Dup(view.Text(U32(pair)));
            Options.ConstantValues[i] = String_Dup(view.Text(U32(pair + 4)));
            const char* name = Options.ConstantNames[i];
            // When a name occurs twice the later entry wins, and without these names the version
            // numbers stay as they were.
            if (name != nullptr && std::strcmp(name, "VersionMajor") == 0) {
                Options.VersionMajor = LeadingInt(Options.ConstantValues[i]);
            } else if (name != nullptr && std::strcmp(name, "VersionMinor") == 0) {
                Options.VersionMinor = LeadingInt(Options.ConstantValues[i]);
            }
        }
    }
    return true;
}

void ReadWindowsSettings(const CIniFile& ini, RunnerIniSettings& s) {
    // Looking for the key first keeps the current setting when it is absent, where reading it
    // would give 0.
    if (ini.FindKey("Windows", "CreateTexturesOnDemand")) {
        s.createTexturesOnDemand = ini.ReadInt("Windows", "CreateTexturesOnDemand", 0) != 0;
    }
    if (!s.vertexBufferGiven && ini.FindKey("Windows", "VertexBufferMethod")) {
        switch (ini.ReadInt("Windows", "VertexBufferMethod", 0)) {
            case 0:
                s.singleVertexBuffer = true;
                s.noVertexBuffer = false;
                break;
            case 1:
                s.singleVertexBuffer = false;
                s.noVertexBuffer = false;
                break;
            case 2:
                s.singleVertexBuffer = false;
                s.noVertexBuffer = true;
                break;
            default:
                break;
        }
    }
    if (!s.manualVsyncGiven && ini.FindKey("Windows", "AlternateSyncMethod")) {
        s.alternateSync = ini.ReadInt("Windows", "AlternateSyncMethod", 0) != 0;
    }
    if (!s.sleepMarginGiven && ini.FindKey("Windows", "SleepMargin")) {
        int32_t margin = ini.ReadInt("Windows", "SleepMargin", 0);
        s.sleepMargin = margin > 0 ? margin : 0;
    }
}

void ReadOptionsIni(const CIniFile& ini, RunnerIniSettings& s) {
    ReadWindowsSettings(ini, s);
    // These four are read without a key check, so a missing key sets them to true whatever they
    // held before.
    s.orientLandscape = ini.ReadInt("DEFAULT", "OrientLandscape", 1) != 0;
    s.orientLandscapeFlipped = ini.ReadInt("DEFAULT", "OrientLandscapeFlipped", 1) != 0;
    s.orientPortrait = ini.ReadInt("DEFAULT", "OrientPortrait", 1) != 0;
    s.orientPortraitFlipped = ini.ReadInt("DEFAULT", "OrientPortraitFlipped", 1) != 0;
    // No command-line flag guards this key: a present 0 turns debugMode off, while the overlay and
    // handler are touched just for a nonzero value.
    if (ini.FindKey("DEFAULT", "Debug")) {
        int32_t debug = ini.ReadInt("DEFAULT", "Debug", 0);
        s.debugMode = debug != 0;
        if (debug != 0) {
            Debug_SetOverlayFlags(DEBUG_OVERLAY_FPS);
            Physics_InstallAssertHandler();  // refused physics calls are reported
        }
    }
    if (ini.FindKey("DEFAULT", "Trace")) s.trace = ini.ReadInt("DEFAULT", "Trace", 0) != 0;
}

OptionDisplayMode Option_GetDisplayMode() {
    static constexpr int32_t kSizes[6][2] = {{320, 240},  {640, 480},   {800, 600},
                                             {1024, 768}, {1280, 1024}, {1600, 1200}};
    static constexpr int32_t kFrequencies[5] = {60, 70, 85, 100, 120};
    // Starts from the keep values, which stay for codes outside the tables. Codes 2, 4 and 3 for
    // depth, resolution and frequency give 32 bits, 1024 by 768 and 85 Hz.
    OptionDisplayMode mode{255, -1, -1, 255};
    if (Options.ColourDepth == 1) mode.colourDepth = 16;
    if (Options.ColourDepth == 2) mode.colourDepth = 32;
    if (Options.Resolution >= 1 && Options.Resolution <= 6) {
        mode.width = kSizes[Options.Resolution - 1][0];
        mode.height = kSizes[Options.Resolution - 1][1];
    }
    if (Options.Frequency >= 1 && Options.Frequency <= 5) mode.frequency = kFrequencies[Options.Frequency - 1];
    return mode;
}
