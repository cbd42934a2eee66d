/*
 * Feeds argument lists and plain texts to the command line parser and checks what it leaves behind
 * in RunVars, RunFlags, SleepMargin, the debug overlay flags and the standard error. The fixture's
 * tests share those globals, so they are put back around each test, and the table-driven ones also
 * reset them for each row. Arguments go through Parse, which builds an argv, hands it to the
 * parser and frees the line before anything is checked. The two CommandLineTokens tests need no
 * fixture, because they only split text into tokens and look at local results.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/timing.h"
#include "render/debug/debug_overlay.h"
#include "runner/session/command_line.h"

namespace {

// Parses a list of arguments (the program path first) from a clean state.
class CommandLineTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    // The free call comes first, while RunVars.Settings still holds its pointers; assigning a
    // fresh RunSettings before it would wipe them.
    static void Reset() {
        CommandLine_FreeAll();
        RunVars.Settings = RunSettings{};
        // The "absent" row of the SleepMargin test expects to find this same 10.
        SleepMargin = 10;
        // Both flags start as true, so the EXPECT_FALSE checks after "-noerrors" and "-oldexec"
        // show a change and not just a leftover value.
        RunFlags.ShowErrors = true;
        RunFlags.CompiledExecution = true;
        RunFlags.FixedRandomSeed = false;
        RunFlags.RandomSeed = 0;
        RunFlags.HeadlessNoConsole = RunFlags.HeadlessNoDialogs = false;
        RunFlags.HeadlessExitAfterRoomCode = RunFlags.HeadlessNoSplash = false;
    }

    // argv only borrows the characters of args, which outlive the call. The line is freed before
    // the caller checks anything, so whatever RunVars keeps must stay readable without it.
    static void Parse(const std::vector<std::string>& args) {
        std::vector<const char*> argv;
        argv.push_back("/opt/velmor/velmor");
        for (const std::string& arg : args) argv.push_back(arg.c_str());
        CommandLine line;
        CommandLine_Set(line, static_cast<int32_t>(argv.size()), argv.data());
        ParseCommandLine(line);
        CommandLine_Free(line);
    }

    static std::vector<std::string> Params() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < RunVars.ParamCount; ++i) out.emplace_back(RunVars.Params[i]);
        return out;
    }

    // Building a std::string from a null pointer is undefined. The marker also keeps "never set"
    // apart from "set to an empty string", a difference the qxplayer rows depend on.
    static std::string Text(const char* text) { return text != nullptr ? text : "<null>"; }
};

TEST_F(CommandLineTest, NoArgumentsLeavesTheProgramPathAsTheOnlyParameter) {
    Parse({});
    EXPECT_EQ(Params(), std::vector<std::string>{"/opt/velmor/velmor"});
    EXPECT_EQ(RunVars.DataFile, nullptr);
}

struct DataFileCase {
    const char* name;
    std::vector<std::string> args;
    const char* dataFile;
};

// An argument that arrives through argv is not split again. The "quote inside" row hides "-debug"
// between quotes within one argument: if the parser joined and re-split the tokens, debugMode
// would turn on, which is why the loop checks it. A final "-game" with nothing after it gives an
// empty name, not null.
TEST_F(CommandLineTest, GameFileIsTakenWhole) {
    const DataFileCase cases[] = {
        {"plain", {"-game", "x.win"}, "x.win"},
        {"blanks", {"-game", "/home/p/My Games/x.win"}, "/home/p/My Games/x.win"},
        {"utf8", {"-game", "/home/p/Spiele/Größe/日本.win"}, "/home/p/Spiele/Größe/日本.win"},
        {"quote inside", {"-game", "/tmp/a\" -debug \"b.win"}, "/tmp/a\" -debug \"b.win"},
        {"last token", {"-game"}, ""},
        {"later wins", {"-game", "a.win", "-game", "b.win"}, "b.win"},
    };
    for (const DataFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test and not once per row, so the data file of the previous row has
        // to be cleared here.
        Reset();
        Parse(c.args);
        EXPECT_EQ(Text(RunVars.DataFile), c.dataFile);
        EXPECT_FALSE(RunVars.Settings.debugMode);
    }
}

TEST_F(CommandLineTest, EveryTokenIsAParameterUnknownAndMiscasedOnesToo) {
    // "-Debug" stands before "-game" on purpose: a known data file makes "-debug" do nothing, so
    // in the other order debugMode would stay false whatever the parser did about case.
    Parse({"-Debug", "--frobnicate", "-game", "g.win", "extra"});
    EXPECT_EQ(Params(),
              (std::vector<std::string>{"/opt/velmor/velmor", "-Debug", "--frobnicate", "-game", "g.win", "extra"}));
    EXPECT_FALSE(RunVars.Settings.debugMode);
}

TEST_F(CommandLineTest, ParametersStopAtTheirSlotsButSwitchesStillApply) {
    // With the program path and "-noaudio" this makes 152 tokens. The test proves its point only
    // while kRunParamSlots is below 152, because then the switch lies past the last slot and must
    // still take effect.
    std::vector<std::string> args(150, "x");
    args.push_back("-noaudio");
    Parse(args);
    EXPECT_EQ(RunVars.ParamCount, kRunParamSlots);
    EXPECT_TRUE(RunVars.Settings.noAudio);
}

struct SleepMarginCase {
    const char* name;
    std::vector<std::string> args;
    // The margin alone can't show whether the switch was used, since 0 is also the result for
    // "fast" and for a missing number; the given flag tells these from an absent switch.
    int32_t margin;
    bool given;
};

// Reading stops at the first character that isn't a digit, so "12ms" gives 12, and a number too
// large for 32 bits ends at 2147483647 instead of wrapping.
TEST_F(CommandLineTest, SleepMargin) {
    const SleepMarginCase cases[] = {
        {"absent", {}, 10, false},
        {"number", {"-sleepmargin", "4"}, 4, true},
        {"leading blanks and sign", {"-sleepmargin", "  +7"}, 7, true},
        {"digits then junk", {"-sleepmargin", "12ms"}, 12, true},
        {"not a number", {"-sleepmargin", "fast"}, 0, true},
        {"missing", {"-sleepmargin"}, 0, true},
        {"huge", {"-sleepmargin", "99999999999999"}, 2147483647, true},
    };
    for (const SleepMarginCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Parse(c.args);
        EXPECT_EQ(SleepMargin, c.margin);
        EXPECT_EQ(RunVars.Settings.sleepMarginGiven, c.given);
    }
}

struct LaunchCase {
    const char* token;
    const char* launchArgs;
};

TEST_F(CommandLineTest, QxplayerTokens) {
    const LaunchCase cases[] = {
        {"qxplayer://level2/", "level2"},
        {"qxplayer:abc", "abc"},
        {"qxplayer://", ""},
        {"qxplayer:/", ""},
        {"qxplayer://a/b/", "a/b"},
        {"qxplayer://ünïcode", "ünïcode"},
        {"Qxplayer:abc", "<null>"},
    };
    for (const LaunchCase& c : cases) {
        SCOPED_TRACE(c.token);
        Reset();
        Parse({c.token});
        EXPECT_EQ(Text(RunVars.LaunchArgs), c.launchArgs);
    }
}

TEST_F(CommandLineTest, SwitchesSetTheirSettings) {
    // All switches share one line, so one that takes too many tokens swallows its neighbour and
    // the neighbour's check fails. "-profiledump" takes two, the file and the interval 300.
    Parse({"-trace",
           "-ext",
           "-noerrors",
           "-oldexec",
           "-noaudio",
           "-inawindow",
           "-exit",
           "/g/old.win",
           "-dir",
           "d",
           "-record",
           "r.rec",
           "-steam",
           "-software",
           "-intel",
           "-audiodebug",
           "-networkdebug",
           "-vanillaGFX",
           "-output",
           "out.txt",
           "-debugoutput",
           "dbg.txt",
           "-profiledump",
           "prof.txt",
           "300",
           "-multivb",
           "-novb",
           "-compresstextures",
           "-manualvsync",
           "-headless",
           "-frames",
           "600",
           "-virtualclock",
           "-seed",
           "42",
           "-eventtrace",
           "events.txt",
           "-netidletimeout",
           "2500",
           "-httptimeout",
           "45",
           "-netshareloopback"});
    const RunSettings& s = RunVars.Settings;
    EXPECT_TRUE(s.trace);
    EXPECT_TRUE(s.extensionCallsDisabled);
    EXPECT_FALSE(RunFlags.ShowErrors);
    EXPECT_FALSE(RunFlags.CompiledExecution);
    EXPECT_TRUE(s.noAudio);
    EXPECT_TRUE(s.inAWindow);
    EXPECT_EQ(Text(RunVars.ExitFile), "/g/old.win");
    EXPECT_EQ(Text(s.dirPath), "d");
    EXPECT_TRUE(s.record);
    EXPECT_FALSE(s.playback);
    EXPECT_EQ(Text(s.recordFile), "r.rec");
    EXPECT_TRUE(s.steam);
    EXPECT_TRUE(s.softwareDevice);
    EXPECT_TRUE(s.intelAdapter);
    EXPECT_TRUE(s.intelSmallVertexBuffer);
    // This compares the whole value, so any other overlay bit raised by the line fails the test
    // too.
    EXPECT_EQ(Debug_OverlayFlags(), DEBUG_OVERLAY_AUDIO);
    EXPECT_TRUE(s.networkDebug);
    EXPECT_TRUE(s.vanillaGraphics);
    EXPECT_TRUE(s.consoleOutput);
    EXPECT_EQ(Text(s.consoleOutputFile), "out.txt");
    EXPECT_TRUE(s.debugOutput);
    EXPECT_EQ(Text(s.debugOutputFile), "dbg.txt");
    EXPECT_EQ(Text(s.profileDumpFile), "prof.txt");
    EXPECT_EQ(s.profileDumpInterval, 300);
    // This flag records that a choice was made at all; the choice itself, false for "-multivb", is
    // in singleVertexBuffer.
    EXPECT_TRUE(s.vertexBufferGiven);
    EXPECT_FALSE(s.singleVertexBuffer);
    EXPECT_TRUE(s.noVertexBuffer);
    EXPECT_TRUE(s.compressTextures);
    EXPECT_TRUE(s.manualVsync);
    EXPECT_TRUE(RunFlags.HeadlessNoConsole && RunFlags.HeadlessNoDialogs && RunFlags.HeadlessExitAfterRoomCode &&
                RunFlags.HeadlessNoSplash);
    EXPECT_EQ(s.frameLimit, 600);
    EXPECT_TRUE(s.virtualClock);
    EXPECT_TRUE(RunFlags.FixedRandomSeed);
    EXPECT_EQ(RunFlags.RandomSeed, 42);
    EXPECT_EQ(Text(s.eventTraceFile), "events.txt");
    EXPECT_EQ(s.netIdleTimeoutMs, 2500);
    EXPECT_EQ(s.httpTimeoutSeconds, 45);
    EXPECT_TRUE(s.netShareLoopback);
}

// "-httptimeout" takes whole seconds from 0 (no limit) to 2,000,000; anything
// else leaves the default and stops the start with the switch's error.
TEST_F(CommandLineTest, TheHttpTimeLimitTakesWholeSecondsFromZero) {
    struct Case {
        const char* value;
        int32_t seconds;  // -1: refused
    } cases[] = {{"0", 0},        {"300", 300}, {"2000000", 2000000}, {"-1", -1},
                 {"2000001", -1}, {"3.5", -1},  {"ten", -1},          {"", -1}};
    for (const Case& c : cases) {
        Reset();
        Parse({"-httptimeout", c.value});
        // The seconds column is also what the setting holds after a refusal, so the row "-1"
        // matches on value alone. Only the switchError check below shows that it was refused and
        // not accepted.
        EXPECT_EQ(RunVars.Settings.httpTimeoutSeconds, c.seconds) << c.value;
        if (c.seconds >= 0) {
            // No error is an empty string and not null; EXPECT_STREQ would fail on a null pointer.
            EXPECT_STREQ(RunVars.Settings.switchError, "") << c.value;
        } else {
            // rfind with position 0 can only match at the very start, so this is a prefix test and
            // the rest of the message may vary.
            EXPECT_EQ(std::string(RunVars.Settings.switchError).rfind("-httptimeout needs a number of seconds", 0), 0u)
                << c.value << ": " << RunVars.Settings.switchError;
        }
    }
}

// Every switch "-help" lists is one the parser takes: none of them is reported,
// whatever its argument.
TEST_F(CommandLineTest, EverySwitchTheHelpListsIsTaken) {
    for (int32_t i = 0; i < kRunSwitchCount; ++i) {
        const RunSwitch& entry = kRunSwitches[i];
        SCOPED_TRACE(entry.name);
        if (entry.name[0] != '-') continue;  // "qxplayer:ARGS" is no dash switch
        std::vector<std::string> args = {entry.name};
        // "7" passes both as a number and as a file name, so one filler suits either kind of
        // argument. A blank in the argument's description marks a switch with two arguments, which
        // gets a second filler.
        if (entry.argument != nullptr) args.emplace_back("7");
        if (entry.argument != nullptr && std::strchr(entry.argument, ' ') != nullptr) args.emplace_back("7");
        Reset();
        // GoogleTest allows one stderr capture at a time, so each one must be ended by
        // GetCapturedStderr before the next row starts another.
        testing::internal::CaptureStderr();
        Parse(args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_STREQ(RunVars.Settings.switchError, "");
    }
}

// A token that looks like a switch and is none stays a parameter and is reported
// once on the standard error, with the switch it resembles; other tokens and
// switches' arguments are never reported.
TEST_F(CommandLineTest, UnknownSwitchesAreIgnoredWithALineEach) {
    struct Case {
        std::vector<std::string> args;
        const char* report;  // "" for none
    };
    // A token that differs from a listed switch only by an extra dash or by case gets that switch
    // suggested; another double-dash token gets the one-dash hint, and the rest are pointed to
    // "-help". "-odd name.win" and "--log" go unreported because "-game" and "-output" take them
    // as arguments.
    const Case cases[] = {
        {{"--frames", "5"}, "velmor: ignoring unknown switch --frames (did you mean -frames?)\n"},
        {{"--noaudio"}, "velmor: ignoring unknown switch --noaudio (did you mean -noaudio?)\n"},
        {{"-Debug"}, "velmor: ignoring unknown switch -Debug (did you mean -debug?)\n"},
        {{"-vanillagfx"}, "velmor: ignoring unknown switch -vanillagfx (did you mean -vanillaGFX?)\n"},
        {{"--fullscreen"},
         "velmor: ignoring unknown switch --fullscreen (switches start with one dash; -help lists them)\n"},
        {{"-x"}, "velmor: ignoring unknown switch -x (-help lists the switches)\n"},
        {{"-"}, "velmor: ignoring unknown switch - (-help lists the switches)\n"},
        {{"level2", "5"}, ""},
        {{"-game", "-odd name.win", "-output", "--log"}, ""},
        {{"-h"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Reset();
        testing::internal::CaptureStderr();
        Parse(c.args);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.report);
        std::vector<std::string> params = {"/opt/velmor/velmor"};
        params.insert(params.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(Params(), params);
        // The suggestion is not acted on: after "--frames 5" the limit is still 0 and "5" is a
        // mere parameter.
        EXPECT_EQ(RunVars.Settings.frameLimit, 0);
    }
}

TEST_F(CommandLineTest, DebugOnlyBeforeADataFileIsKnown) {
    Parse({"-debug"});
    EXPECT_TRUE(RunVars.Settings.debugMode);
    EXPECT_EQ(Debug_OverlayFlags(), DEBUG_OVERLAY_FPS);

    // A data file found beside the program (or given earlier) makes "-debug" do nothing.
    Reset();
    // Nine bytes hold the eight characters of "data.win" and the closing zero. RunVars takes the
    // buffer over; the test itself never frees it.
    RunVars.DataFile = static_cast<char*>(MEM_ALLOC(9));
    std::memcpy(RunVars.DataFile, "data.win", 9);
    Parse({"-debug"});
    EXPECT_FALSE(RunVars.Settings.debugMode);
}

TEST_F(CommandLineTest, EachParseResetsOnlyItsOwnSettings) {
    Parse({"-noaudio", "-inawindow", "-record", "r", "-trace", "-steam", "-debug", "-oldexec"});
    // There is deliberately no Reset between the two parses, so whatever is back at its default
    // now was put there by the second parse itself.
    Parse({});
    EXPECT_TRUE(RunFlags.CompiledExecution);
    EXPECT_FALSE(RunVars.Settings.noAudio);
    EXPECT_FALSE(RunVars.Settings.inAWindow);
    EXPECT_FALSE(RunVars.Settings.record);
    EXPECT_FALSE(RunVars.Settings.debugMode);
    EXPECT_EQ(Debug_OverlayFlags(), 0u);
    // These carry over to the next pass of a restart.
    EXPECT_TRUE(RunVars.Settings.trace);
    EXPECT_TRUE(RunVars.Settings.steam);
}

struct TokenCase {
    const char* name;
    const char* text;
    std::vector<std::string> tokens;
};

// Quotes group blanks but neither start nor end a token, so ab"c d"e is the one token "abc de",
// and an unclosed quote runs to the end of the text. Backslashes are kept as ordinary characters.
// Empty quotes yield an empty token, while blank text yields none.
TEST(CommandLineTokens, SplitsATextIntoTokens) {
    const TokenCase cases[] = {
        {"quoted path", "-game \"C:\\My Games\\x.win\"", {"-game", "C:\\My Games\\x.win"}},
        {"quotes join", "ab\"c d\"e", {"abc de"}},
        {"separators", "  a\t\tb\r\nc  ", {"a", "b", "c"}},
        {"utf8 stays whole", "-game /home/é/ゲーム.win", {"-game", "/home/é/ゲーム.win"}},
        {"unterminated quote", "\"a b", {"a b"}},
        {"empty quotes", "\"\" x", {"", "x"}},
        {"empty", "", {}},
        {"blank", "   ", {}},
    };
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.name);
        CommandLine line;
        CommandLine_FromText(line, c.text);
        std::vector<std::string> tokens;
        for (int32_t i = 0; i < line.count; ++i) tokens.emplace_back(line.args[i]);
        EXPECT_EQ(tokens, c.tokens);
        CommandLine_Free(line);
    }
}

// The returned position lies just past the token and is the start for the next call: from 0 "ab"
// ends at 2, then from 2 the blank is skipped and "cd" ends at 5.
TEST(CommandLineTokens, PositionsAndTheEnd) {
    char* token = nullptr;
    EXPECT_EQ(NextCommandLineToken(0, "ab cd", &token), 2);
    EXPECT_STREQ(token, "ab");
    // The caller owns each token and has to free it before the next call overwrites the pointer.
    MEM_FREE(token);
    EXPECT_EQ(NextCommandLineToken(2, "ab cd", &token), 5);
    EXPECT_STREQ(token, "cd");
    MEM_FREE(token);
    // With only blanks left, the position moves to the end of the text, here 7, and a null token
    // marks the end. Null text gives back the start position unchanged.
    EXPECT_EQ(NextCommandLineToken(5, "ab cd  ", &token), 7);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(NextCommandLineToken(3, nullptr, &token), 3);
    EXPECT_EQ(token, nullptr);
}

}  // namespace
