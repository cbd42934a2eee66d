/*
 * Checks how a runtime error becomes a report and what happens to the run afterwards. The fixture
 * resets the global error state, sets a known current event and replaces the message box with a
 * responder that records each box and picks a scripted button. ReportRuntimeError puts a header
 * and the interpreter's position around a message, while Error_Show takes finished text and
 * answers true when the run is to end. Outcomes are read from the recorded boxes, captured
 * standard error and the pending room. The last tests cover the dialog's text conversion and the
 * event names without the fixture.
 */
#include "core/code/runtime_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/code/current_event.h"
#include "core/code/event_names.h"
#include "core/code/line_table.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/value/value.h"
#include "core/vm/vm_buffer.h"
#include "platform/dialog/error_dialog.h"
#include "platform/dialog/message_box.h"

namespace {

// Reports are compared exactly, so the length of 92 is part of what the tests expect.
const std::string kHashes(92, '#');
const std::string kDashes(92, '-');

// Only index 5 has a name; the null for other indexes comes out as the undefined placeholder in
// headers and event names.
const char* ObjectName(int32_t index) { return index == 5 ? "obj_ship" : nullptr; }
const char* TimelineName(int32_t index) { return index == 2 ? "tl_intro" : nullptr; }

std::string g_clipboard;
// Counted apart from the text, because a second write of the same text would leave g_clipboard
// looking unchanged.
int g_clipboardWrites = 0;
bool CaptureClipboard(const char* text) {
    g_clipboard = text;
    ++g_clipboardWrites;
    return true;
}

// One box the report asked for.
struct Shown {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
};

// Resets the error module and the run as the start of a run would, and answers every
// box with the scripted buttons (by name), Ignore once they run out.
class RuntimeErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The error state, run flags and current event are global, so what an earlier test set has
        // to be put back before each test.
        Error_ResetRun();
        Console_ForgetRepeats();  // an error an earlier test reported is no repeat here
        RuntimeError.Occurred = false;
        RuntimeError.WatchEvaluation = false;
        RuntimeError.AbortOnError = false;
        Error_SetInterpreterHooks({});
        Error_SetServiceHooks({});
        RunFlags.HeadlessNoDialogs = false;
        RunFlags.HeadlessNoConsole = true;
        RunFlags.ShowErrors = true;
        RunFlags.Chained = false;
        Run_ClearPendingRoom();
        // This event gives the header most reports here carry: action 0 is printed as number 1,
        // type 3 with number 0 as Step Event0, and object 5 as obj_ship.
        CurrentEvent.event_object = 5;
        CurrentEvent.event_type = 3;
        CurrentEvent.event_number = 0;
        CurrentEvent.event_action = 0;
        Event_SetObjectNameLookup(ObjectName);
        Event_SetTimelineNameLookup(TimelineName);
        ErrorDialog_Init();
        ErrorDialog_SetClipboard(CaptureClipboard);
        g_clipboard.clear();
        g_clipboardWrites = 0;
        // Buttons are matched by caption because their indexes shift: Copy is 2 in a box that
        // offers Ignore and 1 in a fatal one. An answer the box does not offer gives -1.
        MessageBox_SetResponder(
            [this](const std::string& title, const std::string& text, const std::vector<std::string>& buttons) {
                shown_.push_back({title, text, buttons});
                const std::string answer = next_ < answers_.size() ? answers_[next_++] : "Ignore";
                for (size_t i = 0; i < buttons.size(); ++i) {
                    if (buttons[i] == answer) return static_cast<int>(i);
                }
                return -1;
            });
    }
    void TearDown() override {
        // The responder captures this, so it must be gone before the fixture is destroyed.
        MessageBox_SetResponder({});
        ErrorDialog_SetClipboard(nullptr);
        Event_SetObjectNameLookup(nullptr);
        Event_SetTimelineNameLookup(nullptr);
        // The call stack test's hooks lead to line tables that were locals of its body and no
        // longer exist at this point.
        Error_SetInterpreterHooks({});
        Error_ResetRun();
        Run_ClearPendingRoom();
        RunFlags.HeadlessNoDialogs = false;
    }
    // Rewinds next_ as well, so that the new script starts at its first answer.
    void Answer(std::vector<std::string> answers) {
        answers_ = std::move(answers);
        next_ = 0;
    }

    std::vector<Shown> shown_;
    std::vector<std::string> answers_;
    size_t next_ = 0;
};

// The report text of an error with no interpreter position.
std::string PlainReport(const std::string& header) { return kHashes + "\n" + header + "\n" + kHashes + "\n"; }

// The dialog's form of a text, written out by hand: "\r\n" line ends, the rule.
std::string DialogForm(const std::string& lines) {
    std::string out = "\r\n" + std::string(43, '_') + "\r\n";
    for (char c : lines) {
        if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

TEST_F(RuntimeErrorTest, StepEventErrorNamesThePlaceAndIgnoreGoesOn) {
    Answer({"Ignore"});
    ReportRuntimeError("Variable not set", false);

    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].title, "Code Error");
    EXPECT_EQ(shown_[0].buttons, (std::vector<std::string>{"Abort", "Ignore", "Copy", "Clear"}));
    // In the dialog, the header's three line feeds become two line ends (two line
    // ends in a row make one); there is no stack text.
    const std::string dialog = DialogForm(
        kHashes + "\nERROR in\naction number 1\nof  Step Event0\nfor object obj_ship:\n\nVariable not set\n" + kHashes +
        "\n");
    ASSERT_NE(ErrorDialog_Text(), nullptr);
    EXPECT_EQ(std::string(ErrorDialog_Text()), dialog);
    // The box itself shows plain line feeds.
    EXPECT_EQ(shown_[0].text,
              std::string("\n") + std::string(43, '_') + "\n" + kHashes +
                  "\nERROR in\naction number 1\nof  Step Event0\nfor object obj_ship:\n\nVariable not set\n" + kHashes +
                  "\n");

    EXPECT_TRUE(RuntimeError.Occurred);
    EXPECT_FALSE(RuntimeError.Aborting);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_NONE);
    ASSERT_NE(Error_GetLastText(), nullptr);
    // The stored text keeps all three line feeds after the header; only the dialog's copy is
    // folded.
    EXPECT_EQ(std::string(Error_GetLastText()->text),
              kHashes + "\nERROR in\naction number 1\nof  Step Event0\nfor object obj_ship:\n\n\nVariable not set\n" +
                  kHashes + "\n");

    // The game goes on: the next error is shown again.
    ReportRuntimeError("again", false);
    EXPECT_EQ(shown_.size(), 2u);
}

// A fake interpreter: a script called from an object's Step event, itself run from
// a room's creation code that has no debug information.
const char* const kScriptSource = "// scr_hit\n#line qsl_Script_scr_hit 1\nvar a = 1;\nshow_error(\"x\", false);";
// The marker name ends in Step_2 while FakeFrame's codeName ends in Step_0. The report shows the
// marker's name and takes action number 2 from it, so the two sources can be told apart.
const char* const kObjectSource = "// obj_ship step\n#line qsl_Object_obj_ship_Step_2 10\nscr_hit();\nx += 1;";
LineTableEntry g_scriptLines[2];
LineTableEntry g_objectLines[1];
VMBuffer* g_scriptTable = nullptr;
VMBuffer* g_objectTable = nullptr;
int32_t g_frameCount = 0;

bool FakeCurrent(ErrorCodePosition* out) {
    out->codeName = "qsl_Script_scr_hit";
    out->lineTable = g_scriptTable;
    out->sourceText = kScriptSource;
    out->pc = 12;
    return true;
}
int32_t FakeFrameCount() { return g_frameCount; }
bool FakeFrame(int32_t index, ErrorCodePosition* out) {
    if (index == 0) {
        out->codeName = "qsl_Object_obj_ship_Step_0";
        out->lineTable = g_objectTable;
        out->sourceText = kObjectSource;
        out->pc = 4;
        return true;
    }
    if (index == 1) {
        // Only the name is filled in, so the stack text can give neither a line number nor source
        // text for this frame.
        out->codeName = "room_start_code";
        return true;
    }
    return false;  // a frame without code ends the walk
}

TEST_F(RuntimeErrorTest, TheCallStackOfTheInterpreterIsPartOfTheReport) {
    const std::string script = kScriptSource;
    const std::string object = kObjectSource;
    // Positions are searched for in the sources, so the strings can be edited without recounting
    // offsets.
    g_scriptLines[0] = {0, static_cast<int32_t>(script.find("var a"))};
    g_scriptLines[1] = {8, static_cast<int32_t>(script.find("show_error"))};
    g_objectLines[0] = {0, static_cast<int32_t>(object.find("scr_hit"))};
    VMBuffer scriptTable(reinterpret_cast<uint8_t*>(g_scriptLines), sizeof g_scriptLines);
    VMBuffer objectTable(reinterpret_cast<uint8_t*>(g_objectLines), sizeof g_objectLines);
    g_scriptTable = &scriptTable;
    g_objectTable = &objectTable;
    // More frames than FakeFrame serves: index 2 answers false, and the walk must stop there with
    // two frames listed.
    g_frameCount = 5;
    ErrorInterpreterHooks hooks;
    hooks.current = FakeCurrent;
    hooks.frameCount = FakeFrameCount;
    hooks.frame = FakeFrame;
    Error_SetInterpreterHooks(hooks);

    RunFlags.HeadlessNoDialogs = true;
    ::testing::internal::CaptureStderr();
    ReportRuntimeError("boom", false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The object routine's trailing digits give the action number.
    const std::string expected =
        kHashes + "\nERROR in\naction number 2\nof  Step Event0\nfor object obj_ship:\n\n\nboom\n" +
        " at qsl_Script_scr_hit (line 2) - show_error(\"x\", false);\n" + kHashes + "\n" + kDashes + "\n" +
        "stack frame is\nqsl_Script_scr_hit (line 2)\n" +
        "called from - qsl_Object_obj_ship_Step_2 (line 10) - scr_hit();\n" + "room_start_code\n";
    // The log adds its own prefix and a line feed, so a report that already ends in a line feed is
    // followed by an empty line.
    EXPECT_EQ(err, "ERROR!!! :: " + expected + "\n");

    // Without frames there is no stack text; without a line table only the name.
    g_frameCount = 0;
    // The position now loses its line number, its source text and its leading blank. With no
    // object frame to read digits from, the action number falls back to the current event's 0,
    // printed as 1.
    g_scriptTable = nullptr;
    ::testing::internal::CaptureStderr();
    ReportRuntimeError("boom", false);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "ERROR!!! :: " + kHashes +
                  "\nERROR in\naction number 1\nof  Step Event0\nfor object obj_ship:\n\n\nboom\n" +
                  "at qsl_Script_scr_hit\n" + kHashes + "\n\n");
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_NONE);
}

TEST_F(RuntimeErrorTest, TheHeaderNamesEventTimelineMomentAndShader) {
    RunFlags.HeadlessNoDialogs = true;  // the report text is read from the log line
    struct Case {
        int32_t type, number, object, action;
        const char* expected;
    };
    // What number and object mean depends on the type. For type 4 the number is itself an object
    // index, so 5 is printed as obj_ship. For type 100000 the number is the time step and the
    // object field is the index of a time line.
    const Case cases[] = {
        {3, 0, 5, 0, "ERROR in\naction number 1\nof  Step Event0\nfor object obj_ship:\n\n\nboom"},
        {0, 0, 5, 2, "ERROR in\naction number 3\nof Create Event\nfor object obj_ship:\n\n\nboom"},
        {7, 62, 9, 0, "ERROR in\naction number 1\nof Async Event: HTTP\nfor object <undefined>:\n\n\nboom"},
        {4, 5, 5, 0, "ERROR in\naction number 1\nof  Step Eventobj_ship\nfor object obj_ship:\n\n\nboom"},
        {100000, 30, 2, 1, "ERROR in\naction number 2\nat time step30\nof time line tl_intro:\n\n\nboom"},
    };
    for (const Case& c : cases) {
        CurrentEvent.event_type = c.type;
        CurrentEvent.event_number = c.number;
        CurrentEvent.event_object = c.object;
        CurrentEvent.event_action = c.action;
        ::testing::internal::CaptureStderr();
        ReportRuntimeError("boom", false);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "ERROR!!! :: " + PlainReport(c.expected) + "\n") << c.expected;
    }
}

TEST_F(RuntimeErrorTest, ShaderErrorsUseTheShaderFormAndAreFatal) {
    RunFlags.HeadlessNoDialogs = true;
    ::testing::internal::CaptureStderr();
    // The second argument picks the stage: true for fragment, false for vertex. Unlike Error_Fatal
    // without dialogs, which exits the process, this returns and ends the run through the pending
    // room.
    ReportShaderError("sh_glow", true, "bad token");
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "ERROR!!! :: " +
                  PlainReport("FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\nbad token\n") +
                  "\n");
    EXPECT_EQ(CurrentEvent.event_type, 3);  // the current event is back
    EXPECT_TRUE(RuntimeError.Aborting);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_ABORT);

    // The first shader error left the run aborting, and an aborting run drops later reports, so
    // the second one needs a fresh state.
    Error_ResetRun();
    ::testing::internal::CaptureStderr();
    ReportShaderError("sh_wave", false, "x");
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_wave\n"), std::string::npos);
}

TEST_F(RuntimeErrorTest, AbortMakesTheErrorFatalAndLaterErrorsShowNothing) {
    Answer({"Abort"});
    ReportRuntimeError("first", false);
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_TRUE(RuntimeError.Aborting);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_ABORT);

    // Once Aborting is set, neither an ordinary nor a fatal report opens a box.
    ReportRuntimeError("second", false);
    ReportRuntimeError("third", true);
    EXPECT_EQ(shown_.size(), 1u);
    EXPECT_TRUE(Error_Show("fourth", false));  // the run is ending already
    EXPECT_EQ(shown_.size(), 1u);
}

TEST_F(RuntimeErrorTest, FatalErrorsOfferNoIgnoreAndEndTheRun) {
    Answer({"Abort"});
    EXPECT_TRUE(Error_Show("FATAL ERROR in\nsomething", true));
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].buttons, (std::vector<std::string>{"Abort", "Copy", "Clear"}));
    EXPECT_TRUE(RuntimeError.Aborting);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_ABORT);
}

TEST_F(RuntimeErrorTest, AnErrorRaisedWhileAFatalErrorIsShownShowsNothing) {
    // Raises an error from inside the open box. The box is recorded before the nested call, so a
    // second box would show in the count; if nested errors were shown, each box would open another
    // without end. The answer 0 picks Abort.
    MessageBox_SetResponder(
        [this](const std::string& title, const std::string& text, const std::vector<std::string>& buttons) {
            shown_.push_back({title, text, buttons});
            ReportRuntimeError("nested", false);
            return 0;
        });
    ReportRuntimeError("outer", true);
    EXPECT_EQ(shown_.size(), 1u);
}

TEST_F(RuntimeErrorTest, TheAbortOnErrorOptionMakesEveryErrorFatal) {
    RuntimeError.AbortOnError = true;
    // Ignore is not among the buttons offered, so the responder answers -1, and the run ends all
    // the same.
    Answer({"Ignore"});
    EXPECT_TRUE(Error_Show("minor", false));
    ASSERT_EQ(shown_.size(), 1u);
    EXPECT_EQ(shown_[0].buttons, (std::vector<std::string>{"Abort", "Copy", "Clear"}));
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_ABORT);
}

TEST_F(RuntimeErrorTest, CopyAndClearKeepTheDialogOpen) {
    // Copy and Clear each bring the box up again, so four answers make four boxes. Clear drops the
    // text for good: the second Copy has nothing to write, and ErrorDialog_Text is null at the
    // end.
    Answer({"Copy", "Clear", "Copy", "Ignore"});
    EXPECT_FALSE(Error_Show("line one\nline two", false));
    ASSERT_EQ(shown_.size(), 4u);
    EXPECT_EQ(g_clipboardWrites, 1);  // Copy after Clear puts nothing on the clipboard
    EXPECT_EQ(g_clipboard, "\r\n" + std::string(43, '_') + "\r\nline one\r\nline two");
    EXPECT_EQ(shown_[2].text, " ");  // Clear leaves a single blank
    EXPECT_EQ(ErrorDialog_Text(), nullptr);
}

TEST_F(RuntimeErrorTest, WithoutDialogsTheErrorIsLoggedAndTheGameGoesOn) {
    // Each pass turns on one of the two modes alone, since either must be enough to keep the box
    // away.
    for (int mode = 0; mode < 2; ++mode) {
        RunFlags.HeadlessNoDialogs = mode == 0;  // "-headless"
        RunFlags.ShowErrors = mode == 0;         // "-noerrors"
        Console_ForgetRepeats();                 // the same line again is a repeat otherwise
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(Error_Show("quiet", false));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR!!! :: quiet\n");
        EXPECT_TRUE(shown_.empty());
        EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_NONE);
    }
}

TEST_F(RuntimeErrorTest, UnderNoErrorsAFatalErrorEndsTheRunWithoutADialog) {
    RunFlags.ShowErrors = false;
    ::testing::internal::CaptureStderr();
    // Turning ShowErrors off drops the dialog but not the severity: the result is true and the
    // abort room is pending, where a non-fatal error in the same mode goes on.
    EXPECT_TRUE(Error_Show("fatal and quiet", true));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ERROR!!! :: fatal and quiet\n");
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_ABORT);
}

TEST_F(RuntimeErrorTest, TheServicesAreCalledAroundTheDialog) {
    // Static, so the lambdas can reach it without a capture. It outlives the test body, hence the
    // clear.
    static std::vector<std::string> calls;
    calls.clear();
    ErrorServiceHooks hooks;
    hooks.leaveFullScreen = [] { calls.push_back("window"); };
    hooks.clearInput = [] { calls.push_back("input"); };
    hooks.postQuit = [] { calls.push_back("quit"); };
    Error_SetServiceHooks(hooks);
    MessageBox_SetResponder([](const std::string&, const std::string&, const std::vector<std::string>&) {
        calls.push_back("dialog");
        return 0;
    });
    Error_Show("x", true);
    // The order matters: full screen is left before the box opens, and input is cleared and the
    // quit posted only after the box has been answered.
    EXPECT_EQ(calls, (std::vector<std::string>{"window", "dialog", "input", "quit"}));
}

TEST_F(RuntimeErrorTest, AConnectedDebuggerReceivesTheTextInsteadOfTheDialog) {
    static std::string received;
    received.clear();
    ErrorServiceHooks hooks;
    hooks.debuggerConnected = [] { return true; };
    hooks.showInDebugger = [](const char* text) { received = text; };
    Error_SetServiceHooks(hooks);
    // The debugger gets the dialog's form of the text, with the rule and converted line ends, and
    // the non-fatal error then lets the run go on.
    EXPECT_FALSE(Error_Show("to the debugger", false));
    EXPECT_TRUE(shown_.empty());
    EXPECT_EQ(received, "\r\n" + std::string(43, '_') + "\r\nto the debugger");
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_NONE);
}

TEST_F(RuntimeErrorTest, DuringAWatchEvaluationErrorsOnlySetThePendingFlag) {
    // While this is set, even Error_Fatal returns to its caller and marks the error in Pending
    // instead of acting on it.
    RuntimeError.WatchEvaluation = true;
    Error_Fatal("Unable to find %s", "x");  // returns: nothing is shown or ended
    EXPECT_TRUE(RuntimeError.Pending);
    EXPECT_TRUE(shown_.empty());
    EXPECT_FALSE(RuntimeError.Aborting);
}

TEST_F(RuntimeErrorTest, AChainLoadedGameEndsTheRunNotTheProcess) {
    // Chained keeps Error_Fatal from exiting the process, as it otherwise does without dialogs.
    // The run is ended through the end-game room rather than the abort room.
    RunFlags.Chained = true;
    RunFlags.HeadlessNoDialogs = true;
    ::testing::internal::CaptureStderr();
    Error_Fatal("Unable to find %s", "game");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("FATAL ERROR in\n"), std::string::npos);
    EXPECT_NE(err.find("Unable to find game"), std::string::npos);
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_END_GAME);
    EXPECT_TRUE(RuntimeError.Aborting);
}

TEST_F(RuntimeErrorTest, ALongMessageArrivesWhole) {
    RunFlags.HeadlessNoDialogs = true;
    const std::string message(20000, 'x');
    ::testing::internal::CaptureStderr();
    ReportRuntimeError(message.c_str(), false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string report =
        PlainReport("ERROR in\naction number 1\nof  Step Event0\nfor object obj_ship:\n\n\n" + message);
    EXPECT_EQ(err, "ERROR!!! :: " + report + "\n");
    ASSERT_NE(Error_GetLastText(), nullptr);
    // The length counts bytes without the terminator and covers the whole report, header and hash
    // lines included, not just the message.
    EXPECT_EQ(Error_GetLastText()->length, static_cast<int32_t>(report.size()));
}

TEST_F(RuntimeErrorTest, TextsFromTheGameAreNeverFormats) {
    RunFlags.HeadlessNoDialogs = true;
    RunFlags.Chained = true;  // the run ends, the test goes on
    ::testing::internal::CaptureStderr();
    // The argument carries conversions of its own. A second pass through a formatter would look
    // for arguments that do not exist, and %n would even write through one.
    Error_Fatal("%s", "100%s %n %d done");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("100%s %n %d done"), std::string::npos);
}

using RuntimeErrorDeathTest = RuntimeErrorTest;

// GoogleTest runs suites whose names end in DeathTest before the others; the alias gives the same
// fixture such a name.
TEST_F(RuntimeErrorDeathTest, AHeadlessFatalErrorPrintsItsLineAndExitsWithOne) {
    // This style starts the test program afresh for the child process instead of carrying on from
    // a bare fork, which avoids trouble when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child, so neither the flag it sets nor the exit touches this process.
    // The text is a regular expression searched for in the child's standard error, where #+
    // matches the row of 92 hashes.
    EXPECT_EXIT(
        {
            RunFlags.HeadlessNoDialogs = true;
            Error_Fatal("Out of range: %d", 7);
        },
        ::testing::ExitedWithCode(1),
        "ERROR!!! :: #+\nFATAL ERROR in\naction number 1\nof  Step Event0\nfor object obj_ship:\n\n\nOut of range: 7");
}

TEST(ErrorDialogText, ConvertsLineEndsAndTabs) {
    struct Case {
        const char* text;
        const char* body;
    };
    // Two adjacent line end characters are taken as one line end, as with \r\n, \n\r and \n\n.
    // Three line feeds are therefore a pair and a single one, which makes two line ends.
    const Case cases[] = {
        {"", ""},
        {"one line", "one line"},
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"a\n\rb", "a\r\nb"},
        {"a\rb", "a\r\nb"},
        {"a\n\nb", "a\r\nb"},  // two line ends in a row make one
        {"a\n\n\nb", "a\r\n\r\nb"},
        {"tail\n", "tail\r\n"},
        {"a\tb", "a       b"},
    };
    for (const Case& c : cases) {
        char* out = Error_DialogText(c.text);
        EXPECT_EQ(std::string(out), "\r\n" + std::string(43, '_') + "\r\n" + c.body) << c.text;
        // The converted text is allocated for the caller, who has to release it.
        MEM_FREE(out);
    }
}

TEST(ErrorDialogText, AMessageOfTabsFitsWhole) {
    const std::string tabs(10000, '\t');
    char* out = Error_DialogText(tabs.c_str());
    // Each tab grows to seven blanks wherever it stands, so 10000 tabs need 70000 bytes after the
    // 47 of the rule and its line ends. Output space sized by the input length alone would be far
    // too small.
    EXPECT_EQ(std::strlen(out), 2 + 43 + 2 + 70000u);
    MEM_FREE(out);
}

TEST(EventNames, KeysAndEventsAreNamed) {
    // Without the fixture the lookup has to be set here, for the type 4 events, and removed again
    // at the end.
    Event_SetObjectNameLookup(ObjectName);
    struct KeyCase {
        int32_t code;
        const char* name;
    };
    // Within a run of keys the name follows from the distance to the first code: 98 - 96 gives
    // Keypad-2 and 123 - 112 + 1 gives F12. Code 108 lies between named keypad keys yet has no
    // name itself.
    const KeyCase keys[] = {
        {65, "A-key"},    {90, "Z-key"},    {48, "0-key"},     {57, "9-key"},      {112, "F1"},       {123, "F12"},
        {98, "Keypad-2"}, {96, "Keypad-0"}, {105, "Keypad-9"}, {200, "<unknown>"}, {0, "<no key>"},   {1, "<any key>"},
        {13, "<Enter>"},  {27, "<Escape>"}, {106, "Keypad *"}, {108, "<unknown>"}, {111, "Keypad /"}, {-1, "<unknown>"},
    };
    for (const KeyCase& k : keys) EXPECT_STREQ(Event_KeyName(k.code), k.name) << k.code;

    struct EventCase {
        int32_t type, number;
        const char* name;
    };
    // Type 7 covers two families told apart by the number: user events start at 10, so 25 is User
    // Defined 15, while 62 and 75 are Async events. An unknown number keeps its family's prefix
    // (59 and 64); an unknown type has a name of its own.
    const EventCase events[] = {
        {0, 0, "Create Event"},
        {1, 0, "Destroy Event"},
        {2, 3, "Alarm Event for alarm 3"},
        {3, 0, " Step Event0"},
        {3, 2, " Step Event2"},
        {4, 5, " Step Eventobj_ship"},
        {4, 6, " Step Event<undefined>"},
        {5, 65, "Keyboard Event for A-key Key"},
        {6, 60, "Mouse Event for Mouse Wheel Up"},
        {6, 28, "Mouse Event for Joystick 1 Button 8"},
        {6, 20, "Mouse Event for <unknown>"},
        {7, 10, "Other Event: User Defined 0"},
        {7, 25, "Other Event: User Defined 15"},
        {7, 47, "Other Event: Outside View 7"},
        {7, 59, "Other Event: <unknown>"},
        {7, 62, "Async Event: HTTP"},
        {7, 75, "Async Event: System Event"},
        {7, 64, "Async Event: <unknown>"},
        {8, 0, "Draw Event"},
        {9, 37, "Key Press Event for <Left> Key"},
        {10, 113, "Key Release Event for F2 Key"},
        {11, 0, "<Unknown Event>"},
        {-5, 0, "<Unknown Event>"},
    };
    for (const EventCase& e : events) {
        EXPECT_STREQ(Event_GetDebugName(e.type, e.number), e.name) << e.type << "," << e.number;
    }
    Event_SetObjectNameLookup(nullptr);
}

}  // namespace
