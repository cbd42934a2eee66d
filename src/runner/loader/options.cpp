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

bool Option_FullScreen = false;
bool Option_Flag2 = false;
bool Option_NewAudio = false;
bool Option_Flag8 = false;
bool Option_ShowCursor = true;
int32_t Option_ValueA = 100;
bool Option_Flag20 = false;
bool Option_Flag40 = false;
int32_t Option_WindowColour = 0xFFFFFF;
bool Option_ChangeDisplayMode = false;
int32_t Option_ColourDepth = 0;
int32_t Option_Resolution = 0;
int32_t Option_Frequency = 0;
bool Option_Flag100 = false;
int32_t Option_ValueB = 0;
bool Option_AltEnterFullScreen = true;
bool Option_Flag400 = true;
bool Option_Flag800 = true;
bool Option_Flag1000 = true;
bool Option_Flag2000 = true;
bool Option_Flag4000 = true;
int32_t Option_ValueC = 0;
bool Option_PauseWithoutFocus = false;
bool Option_Flag1000000 = false;
bool Option_Flag2000000 = false;
bool Option_Flag10000 = true;
const uint8_t* Option_Image = nullptr;
bool Option_Flag20000 = false;
int32_t Option_ValueD = 255;
bool Option_Flag40000 = true;
bool Option_Flag100000 = false;
bool Option_AbortOnError = false;
bool Option_UnsetVariableIsError = false;
bool Option_Flag800000 = false;
bool Option_ShowErrors = true;

int32_t Option_ConstantCount = 0;
char** Option_ConstantNames = nullptr;
char** Option_ConstantValues = nullptr;
int32_t Option_VersionMajor = 0;
int32_t Option_VersionMinor = 0;

namespace {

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
        if (value <= INT32_MAX) value = value * 10 + (*text - '0');
    }
    value = negative ? -value : value;
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

}  // namespace

void Option_Free() {
    for (int32_t i = 0; i < Option_ConstantCount; ++i) {
        MEM_FREE(Option_ConstantNames[i]);
        MEM_FREE(Option_ConstantValues[i]);
    }
    MEM_FREE(Option_ConstantNames);
    MEM_FREE(Option_ConstantValues);
    Option_ConstantNames = nullptr;
    Option_ConstantValues = nullptr;
    Option_ConstantCount = 0;
}

void Option_SetDefaults() {
    Option_FullScreen = false;
    Option_Flag2 = false;
    Option_Flag8 = false;
    Option_ShowCursor = true;
    Option_ValueA = 100;
    Option_Flag20 = false;
    Option_Flag40 = false;
    Option_WindowColour = 0xFFFFFF;
    Option_ChangeDisplayMode = false;
    Option_ColourDepth = 0;
    Option_Resolution = 0;
    Option_Frequency = 0;
    Option_Flag100 = false;
    Option_ValueB = 0;
    Option_AltEnterFullScreen = true;
    Option_Flag400 = Option_Flag800 = Option_Flag1000 = Option_Flag2000 = Option_Flag4000 = true;
    Option_ValueC = 0;
    Option_PauseWithoutFocus = false;
    Option_Flag10000 = true;
    Option_Image = nullptr;
    Option_Flag20000 = false;
    Option_ValueD = 255;
    Option_Flag40000 = true;
    Option_Flag100000 = false;
    Option_AbortOnError = false;
    Option_UnsetVariableIsError = false;
    Option_Flag800000 = false;
    Option_ShowErrors = true;
    Option_Free();
}

void Option_Reset() {
    Option_SetDefaults();
    Option_NewAudio = false;
    Option_Flag1000000 = false;
    Option_Flag2000000 = false;
    Option_VersionMajor = 0;
    Option_VersionMinor = 0;
}

bool Option_Load(const GameDataChunk& chunk, int32_t version, bool inWindow) {
    const uint8_t* d = chunk.data;
    if (chunk.size < 4) return false;
    const GameImageView& view = GameData_View();
    uint32_t countAt;
    uint32_t imageOffset;
    if (I32(d) < 0) {
        if (chunk.size < 0x40 || I32(d + 4) != 2) return false;
        uint32_t f = U32(d + 8);
        Option_FullScreen = f & 0x1;
        Option_Flag2 = f & 0x2;
        Option_NewAudio = f & 0x4;
        Option_Flag8 = f & 0x8;
        Option_ShowCursor = f & 0x10;
        Option_Flag20 = f & 0x20;
        Option_Flag40 = f & 0x40;
        Option_ChangeDisplayMode = f & 0x80;
        Option_Flag100 = f & 0x100;
        Option_AltEnterFullScreen = f & 0x200;
        Option_Flag400 = f & 0x400;
        Option_Flag800 = f & 0x800;
        Option_Flag1000 = f & 0x1000;
        Option_Flag2000 = f & 0x2000;
        Option_Flag4000 = f & 0x4000;
        Option_PauseWithoutFocus = f & 0x8000;
        Option_Flag10000 = f & 0x10000;
        Option_Flag20000 = f & 0x20000;
        Option_Flag40000 = f & 0x40000;
        Option_Flag100000 = f & 0x100000;
        Option_AbortOnError = f & 0x200000;
        Option_UnsetVariableIsError = f & 0x400000;
        if (version >= 5) Option_Flag800000 = f & 0x800000;
        Option_Flag1000000 = f & 0x1000000;
        Option_Flag2000000 = f & 0x2000000;
        Option_ValueA = I32(d + 0x10);
        Option_WindowColour = I32(d + 0x14);
        Option_ColourDepth = I32(d + 0x18);
        Option_Resolution = I32(d + 0x1C);
        Option_Frequency = I32(d + 0x20);
        Option_ValueB = I32(d + 0x24);
        Option_ValueC = I32(d + 0x28);
        imageOffset = U32(d + 0x34);
        Option_ValueD = I32(d + 0x38) != 0 ? 1 : 0;
        countAt = 0x3C;
    } else {
        if (chunk.size < 0x90) return false;
        auto flag = [&](uint32_t at) { return I32(d + at) != 0; };
        Option_FullScreen = flag(0x00);
        Option_Flag2 = flag(0x04);
        Option_NewAudio = flag(0x08);
        Option_Flag8 = flag(0x0C);
        Option_ShowCursor = flag(0x10);
        Option_ValueA = I32(d + 0x14);
        Option_Flag20 = flag(0x18);
        Option_Flag40 = flag(0x1C);
        Option_WindowColour = I32(d + 0x20);
        Option_ChangeDisplayMode = flag(0x24);
        Option_ColourDepth = I32(d + 0x28);
        Option_Resolution = I32(d + 0x2C);
        Option_Frequency = I32(d + 0x30);
        Option_Flag100 = flag(0x34);
        Option_ValueB = I32(d + 0x38);
        Option_AltEnterFullScreen = flag(0x3C);
        Option_Flag400 = flag(0x40);
        Option_Flag800 = flag(0x44);
        Option_Flag1000 = flag(0x48);
        Option_Flag2000 = flag(0x4C);
        Option_Flag4000 = flag(0x50);
        Option_ValueC = I32(d + 0x54);
        Option_PauseWithoutFocus = flag(0x58);
        Option_Flag10000 = flag(0x5C);
        imageOffset = U32(d + 0x68);
        Option_Flag20000 = flag(0x6C);
        Option_ValueD = flag(0x70) ? 1 : 0;
        Option_Flag40000 = flag(0x74);
        Option_Flag100000 = flag(0x7C);
        Option_AbortOnError = flag(0x80);
        Option_UnsetVariableIsError = flag(0x84);
        if (version >= 5) Option_Flag800000 = flag(0x88);
        Option_Flag1000000 = false;
        Option_Flag2000000 = false;
        countAt = 0x8C;
    }
    // The window takes the colour at once (start-up gave it the default before).
    Window_SetColour(static_cast<uint32_t>(Option_WindowColour));
    Option_Image = imageOffset != 0 && imageOffset < view.size ? view.base + imageOffset : nullptr;
    if (inWindow) Option_FullScreen = false;

    Option_Free();
    uint32_t count = chunk.size >= countAt + 4 ? U32(d + countAt) : 0;
    if (count > (chunk.size - countAt - 4) / 8) count = 0;  // a damaged list reads as none
    if (count > 0) {
        Option_ConstantNames = static_cast<char**>(MEM_ALLOC_CLEAR(sizeof(char*) * count));
        Option_ConstantValues = static_cast<char**>(MEM_ALLOC_CLEAR(sizeof(char*) * count));
        Option_ConstantCount = static_cast<int32_t>(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* pair = d + countAt + 4 + 8 * i;
            Option_ConstantNames[i] = String_Dup(view.Text(U32(pair)));
            Option_ConstantValues[i] = String_Dup(view.Text(U32(pair + 4)));
            const char* name = Option_ConstantNames[i];
            if (name != nullptr && std::strcmp(name, "VersionMajor") == 0) {
                Option_VersionMajor = LeadingInt(Option_ConstantValues[i]);
            } else if (name != nullptr && std::strcmp(name, "VersionMinor") == 0) {
                Option_VersionMinor = LeadingInt(Option_ConstantValues[i]);
            }
        }
    }
    return true;
}

void ReadWindowsSettings(const CIniFile& ini, RunnerIniSettings& s) {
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
    s.orientLandscape = ini.ReadInt("DEFAULT", "OrientLandscape", 1) != 0;
    s.orientLandscapeFlipped = ini.ReadInt("DEFAULT", "OrientLandscapeFlipped", 1) != 0;
    s.orientPortrait = ini.ReadInt("DEFAULT", "OrientPortrait", 1) != 0;
    s.orientPortraitFlipped = ini.ReadInt("DEFAULT", "OrientPortraitFlipped", 1) != 0;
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
    OptionDisplayMode mode{255, -1, -1, 255};
    if (Option_ColourDepth == 1) mode.colourDepth = 16;
    if (Option_ColourDepth == 2) mode.colourDepth = 32;
    if (Option_Resolution >= 1 && Option_Resolution <= 6) {
        mode.width = kSizes[Option_Resolution - 1][0];
        mode.height = kSizes[Option_Resolution - 1][1];
    }
    if (Option_Frequency >= 1 && Option_Frequency <= 5) mode.frequency = kFrequencies[Option_Frequency - 1];
    return mode;
}
