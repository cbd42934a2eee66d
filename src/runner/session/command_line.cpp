/*
 * Splits command-line text into owned argument lists and turns such a list into the settings of
 * the run. ParseCommandLine first resets part of the settings, then walks the list through a
 * reader that also records what it visits as script parameters. Results land in RunVars, RunFlags,
 * the sleep margin and the debug overlay. A refused diagnostic value leaves a message in the
 * settings instead of stopping the parse. The switch table feeds only the usage text and the
 * spelling hints: the parser compares its own literals, so a new switch needs both a table row and
 * a branch.
 */
#include "runner/session/command_line.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "core/format.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/timing.h"
#include "core/value/value_string.h"
#include "physics/physics_guard.h"
#include "render/debug/debug_overlay.h"

// One line a switch, in the order a user looks for them: the game, the window and
// sound, unattended runs, the logs, then the tuning of the device and the runner.
const RunSwitch kRunSwitches[] = {
    {"-game", "FILE", "run the game data image FILE (default: data.win beside the program)"},
    {"-exit", "FILE", "when this game ends, run the game FILE"},
    {"qxplayer:ARGS", nullptr, "hand ARGS to the game (what kvx_player_launch_args answers)"},
    {"-inawindow", nullptr,
     "turn the game's stored full-screen option off; the window still starts as the game asks (a game that "
     "starts full screen gives a window with its own key: 1 in Quasivex)"},
    {"-noaudio", nullptr, "play no sound"},
    {"-frames", "N", "end the run after N frames"},
    {"-seed", "N", "use N as the random seed (randomize and the start of the run)"},
    {"-virtualclock", nullptr, "run frames back to back on a clock that advances one frame period a frame"},
    {"-eventtrace", "FILE", "write a line per event run to FILE: frame, object, event, self and other ids"},
    {"-headless", nullptr, "no console output, no dialogs, no splash; end after the first room's creation code"},
    {"-output", "FILE", "copy the game's messages (show_debug_message, errors) to FILE"},
    {"-debugoutput", "FILE", "copy the runner's log (start-up steps, warnings) to FILE"},
    {"-noerrors", nullptr, "show no error box for errors raised before the game data is read"},
    {"-debug", nullptr, "show the frame rate over the game (only before a data file is known)"},
    {"-audiodebug", nullptr, "show the playing voices over the game"},
    {"-record", "FILE", "record every step's keyboard, mouse and pad input to FILE"},
    {"-playback", "FILE", "replay the input recorded in FILE instead of reading the devices"},
    {"-remotedebug", "PORT", "serve a remote debugger on 127.0.0.1:PORT"},
    {"-remotedebugwait", nullptr, "with -remotedebug: start the first room when the debugger resumes"},
    {"-remotedebugping", "PORT", "with -remotedebug: announce the runner to 127.0.0.1:PORT"},
    {"-profiledump", "FILE SECONDS", "profile the run; write a report to FILE every SECONDS (0: at the end)"},
    {"-sleepmargin", "MS", "between frames, sleep until MS milliseconds before the next, then wait (10)"},
    {"-manualvsync", nullptr, "wait for the display's vertical blank before each frame is shown"},
    {"-multivb", nullptr, "batch vertices through a pool of buffers instead of one buffer"},
    {"-novb", nullptr, "draw vertex batches without a vertex buffer"},
    {"-intel", nullptr, "clear by drawing and use small vertex buffers, as for Intel graphics"},
    {"-vanillaGFX", nullptr, "do not look at the graphics adapter's name for Intel's quirks"},
    {"-software", nullptr, "ask the graphics device for software vertex processing"},
    {"-compresstextures", nullptr, "keep texture pages compressed (DXT5) where the device can"},
    {"-oldexec", nullptr, "run none of the game's code (events and scripts do nothing)"},
    {"-ext", nullptr, "call no extension library: extension functions answer at once"},
    {"-steam", nullptr, "Steam mode: the external_define and external_call builtins are left out"},
    {"-trace", nullptr, "accepted; nothing is traced (see -eventtrace)"},
    {"-networkdebug", nullptr, "logs every packet sent and received"},
    {"-netidletimeout", "MS",
     "a game server closes a connection that completes no message for MS milliseconds (120000; 0: never)"},
    {"-netshareloopback", nullptr,
     "a game server counts this machine's connections (127.x.y.z) in the quarter of its places one network may "
     "hold, as it counts other peers'"},
    {"-httptimeout", "SECONDS",
     "an HTTP request still going SECONDS seconds after it started ends with status -1 (300; 0: never)"},
    {"-dir", "PATH", "accepted and kept; nothing reads it"},
    {"-help", nullptr, "print this list and end (also -h and --help)"},
};
// Computed from the table, so adding a row needs no second edit here.
const int32_t kRunSwitchCount = static_cast<int32_t>(sizeof kRunSwitches / sizeof kRunSwitches[0]);

namespace {

// The longest HTTP time limit a switch sets: its milliseconds stay in 31 bits.
constexpr int32_t kHttpTimeoutMaxSeconds = 2000000;

// Replaces an owned text with a copy of `value`.
void SetText(char*& slot, const char* value) {
    // The old text is freed before the copy is made, so the value must not be the slot's own text.
    MEM_FREE(slot);
    slot = String_Dup(value);
}

// Each slot is nulled after it is freed, so clearing twice frees nothing twice.
void ClearParams() {
    for (int32_t i = 0; i < kRunParamSlots; ++i) {
        MEM_FREE(RunVars.Params[i]);
        RunVars.Params[i] = nullptr;
    }
    RunVars.ParamCount = 0;
}

void AddParam(const char* token) {
    // Tokens past the 100th are left out of the parameters, but the parser still acts on them.
    if (RunVars.ParamCount >= kRunParamSlots) return;
    RunVars.Params[RunVars.ParamCount++] = String_Dup(token);
}

// The comparison stops at the end of the shorter text, so a token shorter than the prefix is
// simply no match.
bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Outside quotes, blanks and control bytes separate tokens. Bytes of 0x80 and above
// are parts of UTF-8 characters and belong to the token.
bool IsSeparator(char c) { return static_cast<unsigned char>(c) < 33; }

// Walks the arguments; a switch with an argument takes the next one (an absent
// argument is the empty text). Every argument visited is a parameter.
class ArgumentReader {
public:
    // Keeps a reference, not a copy, so the list must outlive the reader and stay unchanged while
    // it is read.
    explicit ArgumentReader(const CommandLine& line) : line_(line) {}
    bool AtEnd() const { return index_ >= line_.count; }
    const char* Next() {
        // At the end nothing is recorded and the position stays put. A final "-frames" thus sees
        // an empty value and is refused, while a final "-game" sets an empty file name.
        if (AtEnd()) return "";
        const char* arg = line_.args[index_++];
        AddParam(arg);
        return arg;
    }

private:
    const CommandLine& line_;
    int32_t index_ = 0;
};

void ApplyLaunchToken(const char* token) {
    size_t length = std::strlen(token);
    if (length > 0 && token[length - 1] == '/') --length;
    size_t prefix = StartsWith(token, "qxplayer://") ? 11 : 9;
    if (prefix > length) prefix = length;
    MEM_FREE(RunVars.LaunchArgs);
    RunVars.LaunchArgs = String_DupRange(token + prefix, length - prefix);
}

}  // namespace

// The list is emptied first, so the arguments must not be texts that the same list owns.
void CommandLine_Set(CommandLine& line, int32_t count, const char* const* args) {
    CommandLine_Free(line);
    for (int32_t i = 0; i < count; ++i) CommandLine_Append(line, args[i] != nullptr ? args[i] : "");
}

// Grows the array by one slot and stores an owned copy. No null entry closes the array, so the
// count is the only bound.
void CommandLine_Append(CommandLine& line, const char* arg) {
    line.args = static_cast<char**>(MEM_REALLOC(line.args, static_cast<size_t>(line.count + 1) * sizeof(char*)));
    line.args[line.count++] = String_Dup(arg != nullptr ? arg : "");
}

void CommandLine_Free(CommandLine& line) {
    for (int32_t i = 0; i < line.count; ++i) MEM_FREE(line.args[i]);
    MEM_FREE(line.args);
    // Back to a null array and a count of 0, so the list can be filled again at once.
    line = CommandLine{};
}

// Reads one token from the position on and answers where the next call must start. The token is a
// new allocation that the caller frees, and null means the text is used up. For the text -game "my
// game.win" the first call gives -game and position 5, the second gives my game.win without its
// quotes.
int32_t NextCommandLineToken(int32_t position, const char* text, char** token) {
    *token = nullptr;
    if (text == nullptr) return position;
    const char* p = text + position;
    while (*p != '\0' && IsSeparator(*p)) ++p;
    if (*p == '\0') return static_cast<int32_t>(p - text);

    // The token is at most as long as the rest of the text.
    size_t capacity = std::strlen(p) + 1;
    char* out = static_cast<char*>(MEM_ALLOC(capacity));
    size_t length = 0;
    bool quoted = false;
    for (; *p != '\0'; ++p) {
        // A quote switches quoting on or off wherever it stands and is itself dropped, so a"b c"d
        // is the single token ab cd. A quote left open runs to the end of the text.
        if (*p == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && IsSeparator(*p)) break;
        out[length++] = *p;
    }
    out[length] = '\0';
    *token = out;
    return static_cast<int32_t>(p - text);
}

// The text must not belong to the list, which is emptied before the text is read.
void CommandLine_FromText(CommandLine& line, const char* text) {
    CommandLine_Free(line);
    int32_t position = 0;
    for (;;) {
        char* token = nullptr;
        position = NextCommandLineToken(position, text, &token);
        // The loop ends on a null token, not on an empty one: a pair of quotes with nothing
        // between them is a real, empty argument.
        if (token == nullptr) break;
        CommandLine_Append(line, token);
        // The list holds its own copy by now, so the token is freed here.
        MEM_FREE(token);
    }
}

// The lenient reader: it skips leading blanks and stops at the first byte that is no digit, so
// "12ms" gives 12 and "abc" gives 0. CommandLine_ParseInt is the strict one.
int32_t CommandLine_Atoi(const char* text) {
    if (text == nullptr) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // Accumulated in 64 bits and held at the int32 range, so no digit string overflows.
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // The cap is one above the largest int32 so that -2147483648 can still be reached. A
        // further digit makes at most 21474836489, far inside 64 bits.
        if (value > 2147483648LL) value = 2147483648LL;
    }
    if (negative) value = -value;
    // Only a positive value can still be one too large here; it becomes 2147483647.
    if (value > 2147483647LL) value = 2147483647LL;
    return static_cast<int32_t>(value);
}

// Accepts an optional sign and digits with nothing before or after them: "+5" passes, while "5x",
// " 5" and an empty text fail. The output is written only on success, so a caller's variable keeps
// its value otherwise.
bool CommandLine_ParseInt(const char* text, int32_t* out) {
    if (text == nullptr) return false;
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Lets 2147483648 through because a minus sign may make it the smallest int32. Without the
        // sign, the range test after the loop refuses it.
        if (value > 2147483648LL) return false;
    }
    if (*p != '\0') return false;
    if (negative) value = -value;
    if (value > 2147483647LL || value < -2147483648LL) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

// Looks at each entry, including the program's path and the values that follow other switches, and
// tells upper from lower case.
bool CommandLine_Has(const CommandLine& line, const char* token) {
    for (int32_t i = 0; i < line.count; ++i)
        if (std::strcmp(line.args[i], token) == 0) return true;
    return false;
}

// The parser calls this too, to keep the help spellings from being reported as unknown.
bool CommandLine_IsHelp(const char* token) {
    return std::strcmp(token, "-help") == 0 || std::strcmp(token, "-h") == 0 || std::strcmp(token, "--help") == 0;
}

// The answer points into the given path or at a constant text, so it must not be freed.
// "/opt/bin/velmor" gives "velmor"; a path that ends in a slash has no last part and comes back
// whole.
const char* CommandLine_ProgramName(const char* programPath) {
    if (programPath == nullptr || programPath[0] == '\0') return "velmor";
    const char* slash = std::strrchr(programPath, '/');
    return slash != nullptr && slash[1] != '\0' ? slash + 1 : programPath;
}

// Needs the exact spelling. ReportUnknownSwitch does its own comparison for names that differ in
// case.
const RunSwitch* CommandLine_FindSwitch(const char* name) {
    for (const RunSwitch& entry : kRunSwitches)
        if (std::strcmp(entry.name, name) == 0) return &entry;
    return nullptr;
}

void CommandLine_WriteUsage(std::FILE* out, const char* program) {
    std::fprintf(out, "usage: %s [-game FILE] [switch ...]\n", program);
    for (const RunSwitch& entry : kRunSwitches) {
        // The column is padded to 22 characters, and a longer entry pushes its description to the
        // right: "-profiledump FILE SECONDS" has 25, so its text starts three columns later.
        char left[40];
        Format_Bounded(left, sizeof left, "%s%s%s", entry.name, entry.argument != nullptr ? " " : "",
                       entry.argument != nullptr ? entry.argument : "");
        std::fprintf(out, "  %-22s %s\n", left, entry.what);
    }
}

namespace {

// A token that starts like a switch and is none: it stays a parameter (a game may
// read it) and the user is told, with the switch it resembles when there is one.
void ReportUnknownSwitch(const char* program, const char* token) {
    const RunSwitch* meant = nullptr;
    // Tries the token without its first dash, so "--game" finds "-game".
    if (token[0] == '-' && token[1] == '-') meant = CommandLine_FindSwitch(token + 1);
    if (meant == nullptr) {
        for (const RunSwitch& entry : kRunSwitches) {
            // Ignores case, so "-vanillagfx" leads to the hint "-vanillaGFX".
            if (strcasecmp(entry.name, token) == 0) meant = &entry;
        }
    }
    if (meant != nullptr) {
        std::fprintf(stderr, "%s: ignoring unknown switch %s (did you mean %s?)\n", program, token, meant->name);
    } else if (token[0] == '-' && token[1] == '-' && token[2] != '\0') {
        // This wording is for two dashes followed by a name the table does not hold. A bare "--"
        // gets the general message below.
        std::fprintf(stderr, "%s: ignoring unknown switch %s (switches start with one dash; -help lists them)\n",
                     program, token);
    } else {
        std::fprintf(stderr, "%s: ignoring unknown switch %s (-help lists the switches)\n", program, token);
    }
}

// Records the first refused diagnostic switch.
void RefuseSwitch(const char* name, const char* wanted, const char* value) {
    char* error = RunVars.Settings.switchError;
    // A message already there stays, so later refusals in the same parse are dropped.
    // ParseCommandLine empties the text at its start.
    if (error[0] != '\0') return;
    if (value == nullptr || value[0] == '\0') {
        // The size is taken from the array member, since sizeof on the local pointer would give
        // the size of a pointer.
        Format_Bounded(error, sizeof RunVars.Settings.switchError, "%s needs %s", name, wanted);
    } else {
        // At most 64 bytes of the refused value are quoted, so a long argument cannot crowd out
        // the rest of the message.
        Format_Bounded(error, sizeof RunVars.Settings.switchError, "%s needs %s, not \"%.64s\"", name, wanted, value);
    }
}

}  // namespace

// Later tokens win where two set the same thing, because the list is walked once from front to
// back and each branch stores at once.
void ParseCommandLine(const CommandLine& line) {
    RunSettings& s = RunVars.Settings;
    s.debugMode = false;
    s.extensionCallsDisabled = false;
    s.record = false;
    s.playback = false;
    RunFlags.CompiledExecution = true;
    s.noAudio = false;
    s.inAWindow = false;
    Debug_SetOverlayFlags(0);
    s.switchError[0] = '\0';
    ClearParams();
    // The return comes after the resets, so an empty command line also clears the old parameters,
    // overlay flags and error text.
    if (line.args == nullptr) return;

    ArgumentReader reader(line);
    const char* program = CommandLine_ProgramName(reader.Next());  // a parameter, not a switch
    while (!reader.AtEnd()) {
        const char* token = reader.Next();
        if (std::strcmp(token, "-debug") == 0) {
            // Only before a data file is known.
            if (RunVars.DataFile == nullptr) {
                s.debugMode = true;
                Debug_SetOverlayFlags(DEBUG_OVERLAY_FPS);
                Physics_InstallAssertHandler();
            }
        } else if (std::strcmp(token, "-trace") == 0) {
            s.trace = true;
        } else if (std::strcmp(token, "-ext") == 0) {
            s.extensionCallsDisabled = true;
        } else if (std::strcmp(token, "-noerrors") == 0) {
            RunFlags.ShowErrors = false;
        } else if (std::strcmp(token, "-oldexec") == 0) {
            RunFlags.CompiledExecution = false;
        } else if (std::strcmp(token, "-noaudio") == 0) {
            s.noAudio = true;
        } else if (std::strcmp(token, "-inawindow") == 0) {
            s.inAWindow = true;
        } else if (std::strcmp(token, "-game") == 0) {
            // The next token is taken whatever it looks like, even when it starts with a dash.
            SetText(RunVars.DataFile, reader.Next());
        } else if (std::strcmp(token, "-exit") == 0) {
            SetText(RunVars.ExitFile, reader.Next());
        } else if (std::strcmp(token, "-dir") == 0) {
            SetText(s.dirPath, reader.Next());
        } else if (std::strcmp(token, "-record") == 0) {
            s.record = true;
            SetText(s.recordFile, reader.Next());
        } else if (std::strcmp(token, "-playback") == 0) {
            s.playback = true;
            // Recording and playback share one file name. If both switches are given, both flags
            // are set and the later name is kept.
            SetText(s.recordFile, reader.Next());
        } else if (std::strcmp(token, "-steam") == 0) {
            s.steam = true;
        } else if (std::strcmp(token, "-software") == 0) {
            s.softwareDevice = true;
        } else if (std::strcmp(token, "-intel") == 0) {
            s.intelAdapter = true;
            s.intelSmallVertexBuffer = true;
        } else if (std::strcmp(token, "-audiodebug") == 0) {
            // Added to the flags already set, so the frame rate shown by an earlier "-debug"
            // stays.
            Debug_SetOverlayFlags(Debug_OverlayFlags() | DEBUG_OVERLAY_AUDIO);
        } else if (std::strcmp(token, "-networkdebug") == 0) {
            s.networkDebug = true;
        } else if (std::strcmp(token, "-netidletimeout") == 0) {
            const char* value = reader.Next();
            int32_t milliseconds = 0;
            // A value of 0 is accepted here and differs from the default of -1. A refused value
            // leaves the setting as it was.
            if (CommandLine_ParseInt(value, &milliseconds) && milliseconds >= 0) {
                s.netIdleTimeoutMs = milliseconds;
            } else {
                RefuseSwitch("-netidletimeout", "a number of milliseconds from 0 on", value);
            }
        } else if (std::strcmp(token, "-httptimeout") == 0) {
            const char* value = reader.Next();
            int32_t seconds = 0;
            // The upper limit keeps the time in milliseconds within an int32: 2000000 seconds are
            // 2000000000, below 2147483647. The refusal text spells the limit out, so it must
            // change along with the constant.
            if (CommandLine_ParseInt(value, &seconds) && seconds >= 0 && seconds <= kHttpTimeoutMaxSeconds) {
                s.httpTimeoutSeconds = seconds;
            } else {
                RefuseSwitch("-httptimeout", "a number of seconds from 0 to 2000000", value);
            }
        } else if (std::strcmp(token, "-netshareloopback") == 0) {
            s.netShareLoopback = true;
        } else if (std::strcmp(token, "-vanillaGFX") == 0) {
            s.vanillaGraphics = true;
        } else if (std::strcmp(token, "-output") == 0) {
            s.consoleOutput = true;
            SetText(s.consoleOutputFile, reader.Next());
        } else if (std::strcmp(token, "-debugoutput") == 0) {
            s.debugOutput = true;
            SetText(s.debugOutputFile, reader.Next());
        } else if (std::strcmp(token, "-headless") == 0) {
            // The four flags are only ever set here; the resets at the top of the parse do not
            // clear them.
            RunFlags.HeadlessNoConsole = true;
            RunFlags.HeadlessNoDialogs = true;
            RunFlags.HeadlessExitAfterRoomCode = true;
            RunFlags.HeadlessNoSplash = true;
        } else if (std::strcmp(token, "-remotedebug") == 0) {
            // Text that is not a number becomes port 0, which means off, and no refusal is
            // recorded.
            s.remoteDebugPort = CommandLine_Atoi(reader.Next());
        } else if (std::strcmp(token, "-remotedebugwait") == 0) {
            s.remoteDebugWait = true;
        } else if (std::strcmp(token, "-remotedebugping") == 0) {
            s.remoteDebugPingPort = CommandLine_Atoi(reader.Next());
        } else if (std::strcmp(token, "-profiledump") == 0) {
            SetText(s.profileDumpFile, reader.Next());
            // Takes a second argument after the file. If it is absent the interval becomes 0,
            // which leaves just the report at the end.
            s.profileDumpInterval = CommandLine_Atoi(reader.Next());
        } else if (StartsWith(token, "qxplayer:")) {
            ApplyLaunchToken(token);
        } else if (std::strcmp(token, "-sleepmargin") == 0) {
            SleepMargin = CommandLine_Atoi(reader.Next());
            // Records that the margin came from the command line, which the value alone cannot
            // show.
            s.sleepMarginGiven = true;
        } else if (std::strcmp(token, "-multivb") == 0) {
            s.vertexBufferGiven = true;
            s.singleVertexBuffer = false;
        } else if (std::strcmp(token, "-novb") == 0) {
            s.vertexBufferGiven = true;
            s.noVertexBuffer = true;
        } else if (std::strcmp(token, "-compresstextures") == 0) {
            s.compressTextures = true;
        } else if (std::strcmp(token, "-manualvsync") == 0) {
            s.manualVsync = true;
        } else if (std::strcmp(token, "-frames") == 0) {
            const char* value = reader.Next();
            int32_t frames = 0;
            // Zero is refused because a frame limit of 0 means no limit.
            if (CommandLine_ParseInt(value, &frames) && frames > 0) {
                s.frameLimit = frames;
            } else {
                RefuseSwitch("-frames", "a number of frames from 1 on", value);
            }
        } else if (std::strcmp(token, "-virtualclock") == 0) {
            s.virtualClock = true;
        } else if (std::strcmp(token, "-seed") == 0) {
            const char* value = reader.Next();
            int32_t seed = 0;
            if (CommandLine_ParseInt(value, &seed)) {
                // A separate flag marks the seed as given, since any int32, 0 and negative numbers
                // included, is a valid seed.
                RunFlags.FixedRandomSeed = true;
                RunFlags.RandomSeed = seed;
            } else {
                RefuseSwitch("-seed", "a whole number", value);
            }
        } else if (std::strcmp(token, "-eventtrace") == 0) {
            const char* value = reader.Next();
            if (value != nullptr && value[0] != '\0') {
                SetText(s.eventTraceFile, value);
            } else {
                RefuseSwitch("-eventtrace", "a file name", value);
            }
        } else if (CommandLine_IsHelp(token)) {
            // Answered before any parse (Velmor_Main); a parameter here.
        } else if (token[0] == '-') {
            // Reached by whatever starts with a dash and matched no branch, so a game's own "-5"
            // is reported too. The reader has already recorded the token, so scripts can still
            // read it.
            ReportUnknownSwitch(program, token);
        }
        // Any other token is only a parameter.
    }
}

// Releases every text the carried state owns and nulls the pointers, so a second call finds
// nothing left to free. Switch flags and numbers keep their values.
void CommandLine_FreeAll() {
    CommandLine_Free(RunVars.CommandLine);
    ClearParams();
    RunSettings& s = RunVars.Settings;
    for (char** text : {&RunVars.DataFile, &RunVars.ExitFile, &RunVars.LaunchArgs, &s.recordFile, &s.dirPath,
                        &s.consoleOutputFile, &s.debugOutputFile, &s.profileDumpFile, &s.eventTraceFile}) {
        MEM_FREE(*text);
        *text = nullptr;
    }
}
