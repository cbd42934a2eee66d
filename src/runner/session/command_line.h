// The command line: the list of arguments the runner was started with, the switches
// it understands, and the settings they set.
//
// Arguments arrive as a list (argv) and each is one token, taken byte for byte: a
// UTF-8 path, a path with blanks or with quote characters stays whole. A command
// line that arrives as one text is split by NextCommandLineToken (blanks and control
// characters separate tokens, '"' groups, bytes of 0x80 and above belong to tokens).
#pragma once

#include <cstdint>
#include <cstdio>

constexpr int32_t kRunParamSlots = 100;

// An owned list of argument texts; the first is the program's own path.
struct CommandLine {
    char** args = nullptr;
    int32_t count = 0;
};

// Replaces `line` with copies of the given arguments.
void CommandLine_Set(CommandLine& line, int32_t count, const char* const* args);
// Appends a copy of one argument.
void CommandLine_Append(CommandLine& line, const char* arg);
void CommandLine_Free(CommandLine& line);
// Splits a text into arguments with NextCommandLineToken.
void CommandLine_FromText(CommandLine& line, const char* text);

// Reads the token that starts at or after `position` in `text` into a new text
// (*token; quotes removed) and answers the position of the byte that ended it. At
// the end of the text (or with a null text) *token is null and the position past
// the separators is answered.
int32_t NextCommandLineToken(int32_t position, const char* text, char** token);

// The command line the switches are parsed from; a chain-load replaces it.
extern CommandLine Run_CommandLine;
extern char* Run_DataFile;    // the game data file, or null
extern char* Run_ExitFile;    // the game to return to ("-exit"), or null
extern char* Run_LaunchArgs;  // the rest of a "qxplayer:" token, or null
// Every token of the last parse in order (parameter_count, parameter_string); the
// first kRunParamSlots are kept.
extern char* Run_Params[kRunParamSlots];
extern int32_t Run_ParamCount;

// The settings the switches set. Those that ParseCommandLine does not reset keep
// the value an earlier pass left. Switches that other modules read live in
// core/run_flags.h (headless, show errors, compiled execution, the fixed seed) and
// core/timing.h (SleepMargin).
struct RunSettings {
    bool debugMode = false;
    bool trace = false;
    bool noAudio = false;
    bool inAWindow = false;
    bool extensionCallsDisabled = false;  // "-ext"
    bool record = false;
    bool playback = false;
    char* recordFile = nullptr;  // shared by "-record" and "-playback"
    char* dirPath = nullptr;     // "-dir": kept, read by nothing
    bool steam = false;
    bool softwareDevice = false;
    bool intelAdapter = false;  // "-intel" sets both adapter flags
    bool intelSmallVertexBuffer = false;
    bool networkDebug = false;
    int32_t netIdleTimeoutMs = -1;  // "-netidletimeout"; -1: the network's default
    bool vanillaGraphics = false;
    bool consoleOutput = false;
    char* consoleOutputFile = nullptr;
    bool debugOutput = false;
    char* debugOutputFile = nullptr;
    char* profileDumpFile = nullptr;
    int32_t profileDumpInterval = 0;  // seconds between reports; 0 or less: only the last
    // The remote debugger: "-remotedebug PORT" listens on 127.0.0.1 (0: off),
    // "-remotedebugwait" holds the first room until the debugger resumes,
    // "-remotedebugping PORT" announces the runner to that port of 127.0.0.1.
    int32_t remoteDebugPort = 0;
    bool remoteDebugWait = false;
    int32_t remoteDebugPingPort = 0;
    bool sleepMarginGiven = false;  // the margin itself is SleepMargin (core/timing.h)
    bool singleVertexBuffer = true;
    bool noVertexBuffer = false;
    bool vertexBufferGiven = false;
    bool compressTextures = false;
    bool manualVsync = false;
    bool createTexturesOnDemand = false;  // "options.ini" only

    // Switches for unattended runs: end after a number of frames, pace by a virtual
    // clock that advances one frame period per frame and never sleeps, and the event
    // trace file. The fixed seed ("-seed") is Run_FixedRandomSeed (core/run_flags.h).
    int64_t frameLimit = 0;
    bool virtualClock = false;
    char* eventTraceFile = nullptr;

    // Why the last parse refused a diagnostic switch ("" when none): "-frames"
    // needs a whole number of frames from 1, "-seed" a whole number, "-eventtrace"
    // a file. The program prints it and ends with status 2 instead of running.
    char switchError[256] = {};
};
extern RunSettings Run_Settings;

// The switches the runner knows, as "-help" lists them: the name, what follows it
// (null: nothing) and what it does.
struct RunSwitch {
    const char* name;
    const char* argument;
    const char* what;
};
extern const RunSwitch kRunSwitches[];
extern const int32_t kRunSwitchCount;
// The entry of a switch by its exact name, or null.
const RunSwitch* CommandLine_FindSwitch(const char* name);
// Whether the token asks for the list of switches ("-help", "-h", "--help").
bool CommandLine_IsHelp(const char* token);
// The program's name for its messages: the last part of its path ("velmor" when
// there is none).
const char* CommandLine_ProgramName(const char* programPath);
// Writes "usage: PROGRAM [-game FILE] [switch ...]" and a line per switch.
void CommandLine_WriteUsage(std::FILE* out, const char* program);

// Applies every switch of `line` (the first argument, the program path, is a
// parameter but no switch). A token that starts with '-' and is no switch stays a
// parameter, and a line on the standard error says it is ignored (naming the switch
// meant by a GNU-style "--name" or a miscased name).
void ParseCommandLine(const CommandLine& line);
// Whether any argument equals `token`.
bool CommandLine_Has(const CommandLine& line, const char* token);

// `atoi`: leading blanks, an optional sign, digits; anything else gives 0.
int32_t CommandLine_Atoi(const char* text);
// A whole number and nothing else: an optional sign, then decimal digits, within
// the int32 range. False for anything else (null, empty, blanks, letters, overflow).
bool CommandLine_ParseInt(const char* text, int32_t* out);

// Frees every text of this module (process end).
void CommandLine_FreeAll();
