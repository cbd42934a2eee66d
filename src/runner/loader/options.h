// The game's options: defaults set before the image is read, the OPTN chunk in its
// old or new layout, and the runner settings that "options.ini" beside the image
// overrides (the command line's switches win where they were given).
#pragma once

#include <cstdint>

struct GameDataChunk;
class CIniFile;

// Option values (process-wide). Options the runner stores but does not use keep
// their flag or field name.
extern bool Option_FullScreen;
extern bool Option_Flag2;
extern bool Option_NewAudio;  // not reset by the defaults
extern bool Option_Flag8;
extern bool Option_ShowCursor;
extern int32_t Option_ValueA;
extern bool Option_Flag20;
extern bool Option_Flag40;
extern int32_t Option_WindowColour;  // BGR
extern bool Option_ChangeDisplayMode;
extern int32_t Option_ColourDepth;  // 1: 16 bits, 2: 32 bits
extern int32_t Option_Resolution;   // 1..6: 320x240 .. 1600x1200
extern int32_t Option_Frequency;    // 1..5: 60, 70, 85, 100, 120 Hz
extern bool Option_Flag100;
extern int32_t Option_ValueB;
extern bool Option_AltEnterFullScreen;
extern bool Option_Flag400;
extern bool Option_Flag800;
extern bool Option_Flag1000;
extern bool Option_Flag2000;
extern bool Option_Flag4000;
extern int32_t Option_ValueC;
extern bool Option_PauseWithoutFocus;
extern bool Option_Flag1000000;  // not reset by the defaults
extern bool Option_Flag2000000;  // not reset by the defaults
extern bool Option_Flag10000;
extern const uint8_t* Option_Image;  // into the game data image, or null
extern bool Option_Flag20000;
extern int32_t Option_ValueD;
extern bool Option_Flag40000;
extern bool Option_Flag100000;
extern bool Option_AbortOnError;
extern bool Option_UnsetVariableIsError;
extern bool Option_Flag800000;
extern bool Option_ShowErrors;

// The named constants of the options: parallel arrays of managed texts (a text may
// be null).
extern int32_t Option_ConstantCount;
extern char** Option_ConstantNames;
extern char** Option_ConstantValues;
// The version numbers shown by the debug overlay ("VersionMajor", "VersionMinor").
extern int32_t Option_VersionMajor;
extern int32_t Option_VersionMinor;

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

// The display mode the options ask for (when Option_ChangeDisplayMode is set):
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
