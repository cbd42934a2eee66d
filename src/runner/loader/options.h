// The game's options: defaults set before the image is read, the OPTN chunk in its
// old or new layout, and the runner settings that "options.ini" beside the image
// overrides (the command line's switches win where they were given).
#pragma once

#include <cstdint>

struct GameDataChunk;
class CIniFile;

// The options a game image sets, in two parts: what Option_SetDefaults puts back
// before every image is read, and what it keeps (the audio system, flags 0x1000000
// and 0x2000000, the version numbers read from the constants).
// Option_Reset puts both back at the end of a game. Options the runner stores but
// does not use keep their flag or field name.
struct GameOptionsRead {
    bool FullScreen = false;
    bool Flag2 = false;
    bool Flag8 = false;
    bool ShowCursor = true;
    int32_t ValueA = 100;
    bool Flag20 = false;
    bool Flag40 = false;
    int32_t WindowColour = 0xFFFFFF;  // BGR
    bool ChangeDisplayMode = false;
    int32_t ColourDepth = 0;  // 1: 16 bits, 2: 32 bits
    int32_t Resolution = 0;   // 1..6: 320x240 .. 1600x1200
    int32_t Frequency = 0;    // 1..5: 60, 70, 85, 100, 120 Hz
    bool Flag100 = false;
    int32_t ValueB = 0;
    bool AltEnterFullScreen = true;
    bool Flag400 = true;
    bool Flag800 = true;
    bool Flag1000 = true;
    bool Flag2000 = true;
    bool Flag4000 = true;
    int32_t ValueC = 0;
    bool PauseWithoutFocus = false;
    bool Flag10000 = true;
    const uint8_t* Image = nullptr;  // into the game data image, or null
    bool Flag20000 = false;
    int32_t ValueD = 255;
    bool Flag40000 = true;
    bool Flag100000 = false;
    bool AbortOnError = false;
    bool UnsetVariableIsError = false;
    bool Flag800000 = false;
    bool ShowErrors = true;

    // The named constants of the options: parallel arrays of managed texts (a text
    // may be null), freed by Option_Free.
    int32_t ConstantCount = 0;
    char** ConstantNames = nullptr;
    char** ConstantValues = nullptr;
};

struct GameOptionsKept {
    bool NewAudio = false;
    bool Flag1000000 = false;
    bool Flag2000000 = false;
    // The version numbers shown by the debug overlay ("VersionMajor", "VersionMinor").
    int32_t VersionMajor = 0;
    int32_t VersionMinor = 0;
};

struct GameOptions : GameOptionsRead, GameOptionsKept {};

// Read by the loader, the start-up, the window and the builtins alike.
extern GameOptions Options;

// Every option to its default; the constants emptied; show-errors on (so "-noerrors"
// only governs errors raised before the game data is read).
void Option_SetDefaults();
// Every option back to where a process starts, the ones the defaults keep (the
// audio system, the version read from the constants) too (the end of a game).
void Option_Reset();

// Reads the OPTN chunk. `version` is the header's format version; `inWindow` is the
// "-inawindow" switch. False for a new-layout record whose layout number is not 2
// (nothing changes) or a record that does not fit its chunk.
bool Option_Load(const GameDataChunk& chunk, int32_t version, bool inWindow);

// Frees the constants (shut-down).
void Option_Free();

// The display mode the options ask for (when Options.ChangeDisplayMode is set):
// colour depth 16, 32 or 255 (keep), width and height -1 (keep) or one of the six
// resolutions, frequency 60 .. 120 or 255 (keep).
struct OptionDisplayMode {
    int32_t colourDepth;
    int32_t width;
    int32_t height;
    int32_t frequency;
};
OptionDisplayMode Option_GetDisplayMode();

// The runner settings that the command line sets and "options.ini" may override.
// The `...Given` flags record a switch given on the command line: that switch wins.
struct RunnerIniSettings {
    bool debugMode = false;
    bool trace = false;
    bool createTexturesOnDemand = false;
    bool singleVertexBuffer = true;
    bool noVertexBuffer = false;
    bool vertexBufferGiven = false;  // "-multivb" or "-novb"
    bool alternateSync = false;
    bool manualVsyncGiven = false;  // "-manualvsync"
    int32_t sleepMargin = 10;
    bool sleepMarginGiven = false;  // "-sleepmargin"
    // The orientation lock (landscape, portrait, landscape flipped, portrait flipped);
    // it does nothing on this platform.
    bool orientLandscape = true;
    bool orientPortrait = true;
    bool orientLandscapeFlipped = true;
    bool orientPortraitFlipped = true;
};

// The "Windows" section: textures on demand, vertex-buffer method, sync, sleep margin.
void ReadWindowsSettings(const CIniFile& ini, RunnerIniSettings& settings);
// ReadWindowsSettings, then "DEFAULT": orientation, "Debug" and "Trace".
void ReadOptionsIni(const CIniFile& ini, RunnerIniSettings& settings);
