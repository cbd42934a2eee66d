// The dialogs and the interaction builtins, answered by the script of answers (no
// window, no helper program).
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/run_flags.h"
#include "core/save_area.h"
#include "data/ds/ds_map.h"
#include "input/dialogs/dialogs.h"
#include "input/dialogs/interaction_builtins.h"
#include "input/io.h"
#include "platform/dialog/message_box.h"
#include "services/async_requests.h"
#include "support/error_capture.h"
#include "support/log_capture.h"

namespace dialogs_test {

// Searches the interaction table first, then the dialog table, comparing names exactly. The
// pointer returned leads into the table itself, so it stays good after the loop's copies of the
// descriptors are gone. An unknown name is a non-fatal failure and gives null, which the caller
// must check.
const BuiltinFunctionDef* FindRow(const char* name) {
    for (const BuiltinFunctionTable& table : {BuiltinFunctionTable{kInteractionFunctions, kInteractionFunctionCount},
                                              BuiltinFunctionTable{kDialogFunctions, kDialogFunctionCount}}) {
        for (int32_t i = 0; i < table.count; ++i) {
            if (std::strcmp(table.defs[i].name, name) == 0) return &table.defs[i];
        }
    }
    ADD_FAILURE() << "no builtin " << name;
    return nullptr;
}

// The value returned holds a string that someone must free; here DialogCall does so for the
// arguments handed to it.
ScriptValue Str(const char* text) {
    ScriptValue v = ScriptValue::Undefined();
    ScriptValue_NewString(&v, text);
    return v;
}

// One call; owns its arguments and result.
struct DialogCall {
    // Starts as undefined, so a builtin that sets no result can be told from one that answers 0 or
    // an empty string.
    ScriptValue result = ScriptValue::Undefined();
    std::vector<ScriptValue> args;

    // The builtin runs inside the constructor, so the scripted answers have to be queued before
    // the object is declared. For an unknown name nothing is called and the result stays
    // undefined.
    DialogCall(const char* name, std::vector<ScriptValue> values) : args(std::move(values)) {
        const BuiltinFunctionDef* def = FindRow(name);
        if (def == nullptr) return;
        def->function(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    }
    ~DialogCall() {
        ScriptValue_Free(&result);
        for (ScriptValue& v : args) ScriptValue_Free(&v);
    }
    // A copy would free the same values a second time.
    DialogCall(const DialogCall&) = delete;
    DialogCall& operator=(const DialogCall&) = delete;

    // -12345 marks a result that is no real, so a wrong kind fails a comparison with 0 or 1
    // instead of passing as 0.
    double Real() const { return result.Kind() == KIND_REAL ? result.real : -12345.0; }
    // A string value with a null pointer reads as "", while any other kind reads as a marker text;
    // a test for "" therefore also proves that the result is a string.
    std::string Text() const {
        const char* t = ScriptValue_GetString(&result);
        return result.Kind() == KIND_STRING ? (t != nullptr ? t : "") : "<not a string>";
    }
};

// One delivered dialog event: its subtype and its map's entries as text.
struct Delivered {
    int32_t subtype = 0;
    std::map<std::string, std::string> entries;
};

// The dispatcher gets this variable's address, and RecordDialogEvent looks the event's map up by
// the id found in it.
int32_t g_dialogAsyncLoad = -1;
std::vector<Delivered> g_delivered;

// Called back from within the dispatch, it copies the map into plain text so that the record does
// not depend on the map afterwards. Strings are put in single quotes and numbers are not: the text
// 1 becomes '1' and the number 1 becomes 1, which lets the tests check the kind as well as the
// value.
void RecordDialogEvent(int32_t subtype) {
    Delivered d;
    d.subtype = subtype;
    CDS_Map* map = DS_GetMap(g_dialogAsyncLoad);
    // Without a map the loop does not run, and the event is recorded with no entries.
    for (MapPair* pair = map != nullptr ? map->FindFirst() : nullptr; pair != nullptr;
         pair = map->FindNext(&pair->key)) {
        const std::string key = ScriptValue_GetString(&pair->key);
        if (pair->value.Kind() == KIND_STRING) {
            d.entries[key] = "'" + std::string(ScriptValue_GetString(&pair->value)) + "'";
        } else {
            char number[64];
            // %g drops the decimals of whole numbers, 4.0 giving "4", which matches ids written
            // from an int as long as they stay below a million.
            std::snprintf(number, sizeof number, "%g", pair->value.real);
            d.entries[key] = number;
        }
    }
    g_delivered.push_back(d);
}

// One step's asynchronous stage: what it delivered.
std::vector<Delivered> Step() {
    // Cleared first, so that the list returned holds this step's events and none from earlier
    // ones.
    g_delivered.clear();
    Async_DispatchRequests(RecordDialogEvent, &g_dialogAsyncLoad);
    return g_delivered;
}

DialogAnswer Ok(const std::string& text, const std::string& password = "") { return {true, text, password}; }
DialogAnswer Cancel() { return {false, "", ""}; }

class DialogsTest : public ::testing::Test {
protected:
    // Answers come from the script, and message boxes are headless for those tests that turn the
    // script off again.
    void SetUp() override {
        Dialog_UseScript(true);
        MessageBox_SetHeadless(true);
    }
    // Undoes what a test may leave in global state. The allowed paths matter because the save
    // chooser adds to them, and a later test would otherwise find its path already permitted.
    void TearDown() override {
        Dialog_Shutdown();
        HTTP_FreeRequests();
        MessageBox_SetHeadless(false);
        LoadSave_ClearAllowedPaths();
    }
};

TEST_F(DialogsTest, AsyncQuestionDeliversTheAnswerAStepAfterItIsGiven) {
    struct Case {
        DialogAnswer answer;
        const char* status;
        const char* result;
        const char* value;
    };
    // The same answer arrives twice: "result" is text ('1', or empty after a cancel) and "value"
    // is a number (1 or 0).
    for (const Case& c : {Case{Ok(""), "1", "'1'", "1"}, Case{Cancel(), "0", "''", "0"}}) {
        Dialog_ScriptAnswer(c.answer);
        DialogCall call("show_question_async", {Str("Sure?")});
        const std::string id = std::to_string(static_cast<int>(call.Real()));
        EXPECT_TRUE(Step().empty());  // answered now, delivered at the next step
        const std::vector<Delivered> got = Step();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].subtype, DIALOG_EVENT_SUBTYPE);
        const std::map<std::string, std::string> expected{
            {"id", id}, {"status", c.status}, {"result", c.result}, {"value", c.value}};
        // The whole map is compared, so an entry too many fails just as a missing one does.
        EXPECT_EQ(got[0].entries, expected);
        EXPECT_FALSE(Dialog_AsyncOpen());
    }
}

TEST_F(DialogsTest, LoginStatusCountsTheUserNameAndCancelEmptiesBothTexts) {
    struct Case {
        DialogAnswer answer;
        std::map<std::string, std::string> entries;  // without the id
    };
    // Both three-character names give status 4. An empty name gives 0 even though the dialog was
    // confirmed and a password typed, so 0 alone does not mean a cancel. The # in a typed name
    // comes back unchanged.
    const Case cases[] = {
        {Ok("bob", "s3cret"), {{"username", "'bob'"}, {"password", "'s3cret'"}, {"status", "4"}}},
        {Ok("", "pw"), {{"username", "''"}, {"password", "'pw'"}, {"status", "0"}}},
        {Ok("a#b", "x"), {{"username", "'a#b'"}, {"password", "'x'"}, {"status", "4"}}},
        {Cancel(), {{"username", "''"}, {"password", "''"}, {"status", "0"}}},
    };
    for (const Case& c : cases) {
        Dialog_ScriptAnswer(c.answer);
        DialogCall call("get_login_async", {Str("bob"), Str("prefilled")});
        // This step delivers nothing yet; the answer comes with the next one.
        Step();
        std::vector<Delivered> got = Step();
        ASSERT_EQ(got.size(), 1u);
        // The id is not part of the table of cases, so it is taken out before the maps are
        // compared.
        got[0].entries.erase("id");
        EXPECT_EQ(got[0].entries, c.entries);
    }
    // The user name is offered; the password given is not.
    for (const DialogRequest& seen : Dialog_ScriptSeen()) {
        EXPECT_EQ(seen.defaultText, "bob");
        EXPECT_EQ(seen.prompt.find("prefilled"), std::string::npos);
    }
}

TEST_F(DialogsTest, AsyncMessagesOpenOneAfterAnotherEachAnsweredAStepLater) {
    // The script hands its answers out in order, so all three are queued before the first dialog
    // opens.
    for (int i = 0; i < 3; ++i) Dialog_ScriptAnswer(Ok(""));
    DialogCall a("show_message_async", {Str("one")});
    DialogCall b("show_message_async", {Str("two")});
    DialogCall c("show_message_async", {Str("three")});
    EXPECT_TRUE(Dialog_AsyncOpen());
    // The first message is open, and the other two wait behind it.
    EXPECT_EQ(Dialog_QueuedCount(), 2);
    EXPECT_TRUE(Step().empty());
    std::vector<double> ids;
    // Three messages take four steps: the one above delivers nothing, then each of these delivers
    // exactly one.
    for (int step = 0; step < 3; ++step) {
        const std::vector<Delivered> got = Step();
        ASSERT_EQ(got.size(), 1u) << "step " << step;
        EXPECT_EQ(got[0].entries.at("status"), "1");
        // A message carries no "result" entry at all, not even an empty one.
        EXPECT_EQ(got[0].entries.count("result"), 0u);
        ids.push_back(std::stod(got[0].entries.at("id")));
    }
    // Delivery follows the order of the calls, whose results are the ids.
    EXPECT_EQ(ids, (std::vector<double>{a.Real(), b.Real(), c.Real()}));
    ASSERT_EQ(Dialog_ScriptSeen().size(), 3u);
    EXPECT_EQ(Dialog_ScriptSeen()[2].prompt, "three");
    EXPECT_TRUE(Step().empty());
}

TEST_F(DialogsTest, AsyncTextQueryAnswersAsOkWithTheTextAndCancelWithNothing) {
    Dialog_ScriptAnswer(Ok("42 apples"));
    Dialog_ScriptAnswer(Cancel());
    DialogCall first("get_integer_async", {Str("How many?"), ScriptValue::Real(3)});
    DialogCall second("get_string_async", {Str("Name?"), Str("x")});
    Step();
    std::vector<Delivered> got = Step();
    ASSERT_EQ(got.size(), 1u);
    // The typed text is passed on whole, while "value" holds just its leading number: "42 apples"
    // gives 42.
    EXPECT_EQ(got[0].entries.at("result"), "'42 apples'");
    EXPECT_EQ(got[0].entries.at("value"), "42");
    EXPECT_EQ(got[0].entries.at("status"), "1");
    // The numeric default 3 reaches the dialog as text.
    EXPECT_EQ(Dialog_ScriptSeen()[0].defaultText, "3");
    got = Step();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].entries.at("result"), "''");
    EXPECT_EQ(got[0].entries.at("status"), "0");
}

TEST_F(DialogsTest, ModalIntegerReadsTheLeadingNumberAndLeavesTheResultUndefinedOnCancel) {
    // Each modal call takes its answer before it returns, so these three belong to the three calls
    // below in the same order.
    Dialog_ScriptAnswer(Ok("12abc"));
    Dialog_ScriptAnswer(Ok("abc"));
    Dialog_ScriptAnswer(Cancel());
    DialogCall twelve("get_integer", {Str("n"), ScriptValue::Real(0)});
    DialogCall zero("get_integer", {Str("n"), ScriptValue::Real(0)});
    DialogCall cancelled("get_integer", {Str("n"), ScriptValue::Real(0)});
    EXPECT_EQ(twelve.Real(), 12.0);
    EXPECT_EQ(zero.Real(), 0.0);
    // The kind is checked because a cancel must differ from the 0 that "abc" gives.
    EXPECT_EQ(cancelled.result.Kind(), KIND_UNDEFINED);
}

TEST_F(DialogsTest, ModalStringTurnsTheDefaultsHashIntoALineBreakButNotThePrompts) {
    Dialog_ScriptAnswer(Ok("typed"));
    Dialog_ScriptAnswer(Cancel());
    // The default reaches the builtin as a#b\#c. The bare # turns into a carriage return and the
    // escaped one into a plain #, giving a, return, b#c; the prompt keeps its # as it is.
    DialogCall typed("get_string", {Str("a#prompt"), Str("a#b\\#c")});
    DialogCall cancelled("get_string", {Str("p"), Str("d")});
    EXPECT_EQ(typed.Text(), "typed");
    // Unlike get_integer, a cancelled get_string still answers with a string, an empty one.
    EXPECT_EQ(cancelled.Text(), "");
    ASSERT_GE(Dialog_ScriptSeen().size(), 1u);
    EXPECT_EQ(Dialog_ScriptSeen()[0].prompt, "a#prompt");
    EXPECT_EQ(Dialog_ScriptSeen()[0].defaultText, "a\rb#c");
}

TEST_F(DialogsTest, ModalQuestionAnswersNoAndSaysWhyWhenNothingCanShowIt) {
    // With the script off and message boxes headless, there is nothing left to show the question.
    Dialog_UseScript(false);
    MessageCapture log;
    DialogCall call("show_question", {Str("Quit?")});
    EXPECT_EQ(call.Real(), 0.0);
    EXPECT_NE(log.Text().find("answered No"), std::string::npos) << log.Text();
    EXPECT_NE(log.Text().find("Finished dialog - IDCANCEL\n"), std::string::npos);

    // Through the message box layer: Yes is the first button, and Escape is bound to neither.
    std::vector<std::string> buttons;
    // The responder returns the index of the button pressed: 0 is Yes, which show_question reports
    // as 1.
    MessageBox_SetResponder([&](const std::string&, const std::string&, const std::vector<std::string>& b) {
        buttons = b;
        return 0;
    });
    DialogCall yes("show_question", {Str("Quit?")});
    // The responder refers to the local list of buttons, so it is removed before that list goes
    // out of scope.
    MessageBox_SetResponder(nullptr);
    EXPECT_EQ(yes.Real(), 1.0);
    EXPECT_EQ(buttons, (std::vector<std::string>{"Yes", "No"}));
}

TEST_F(DialogsTest, SaveChooserAddsTheFiltersExtensionAndAllowsWritingThePath) {
    Dialog_ScriptAnswer(Ok("notes"));
    DialogCall call("get_save_filename", {Str("Text|*.txt|All|*.*"), Str("")});
    const std::string path = call.Text();
    // "/notes.txt" has ten characters; a shorter path would make the subtraction below wrap
    // around.
    ASSERT_GE(path.size(), 10u);
    EXPECT_EQ(path.substr(path.size() - 10), "/notes.txt");
    EXPECT_EQ(path[0], '/');
    EXPECT_TRUE(LoadSave_IsAllowedPath(LoadSave.WriteList, path.c_str()));

    Dialog_ScriptAnswer(Cancel());
    DialogCall cancelled("get_open_filename_ext", {Str("Text|*.txt"), Str("a.txt"), Str("/tmp"), Str("Open")});
    EXPECT_EQ(cancelled.Text(), "");

    // With its leading slash this path is one character longer than DIALOG_PATH_MAX, and it is
    // answered like a cancel, with an empty string.
    Dialog_ScriptAnswer(Ok("/" + std::string(DIALOG_PATH_MAX, 'x')));
    DialogCall tooLong("get_open_filename", {Str(""), Str("")});
    EXPECT_EQ(tooLong.Text(), "");
}

TEST_F(DialogsTest, LoggingRowsWriteTheirLinesAndAnswerAsTheyShould) {
    MessageCapture log;
    DialogCall ext("show_message_ext", {Str("m"), Str("a"), Str("b"), Str("c")});
    DialogCall directory("get_directory", {Str("d")});
    DialogCall menu("show_menu", {Str("a|b"), ScriptValue::Real(1)});
    DialogCall size("message_size", {ScriptValue::Real(1), ScriptValue::Real(2)});
    DialogCall info("load_info", {Str("f")});
    EXPECT_EQ(ext.Real(), 1.0);
    EXPECT_EQ(directory.Text(), "");
    EXPECT_EQ(menu.Real(), 0.0);
    EXPECT_EQ(info.Real(), 0.0);
    // The lines are compared whole and in the order of the calls, spelling and spacing included,
    // so a builtin's text and this one have to change together.
    EXPECT_EQ(log.Text(),
              "show_message_ext(str,but1,but2,but3) not impleneted\n"
              "get_directory(dname) not implemented.\n"
              "show_menu(str,default) not implemented.\n"
              "message_size(w,h)not impleneted\n"
              "load_info(str) not supported\n");
}

TEST_F(DialogsTest, ShowErrorReportsTheMessageAndEndsTheRunOnlyWhenAsked) {
    // The pass without abort goes first, so its check for no pending room is not made after an
    // abort has been asked for.
    for (const bool abort : {false, true}) {
        ErrorCapture errors;
        DialogCall call("show_error", {Str("careful now"), ScriptValue::Real(abort ? 1 : 0)});
        EXPECT_NE(errors.Text().find("careful now"), std::string::npos) << errors.Text();
        EXPECT_EQ(RunFlags.PendingRoom(), abort ? PENDING_ROOM_ABORT : PENDING_ROOM_NONE);
    }
}

TEST_F(DialogsTest, IoClearMidStepHidesHeldKeys) {
    IO_Clear();
    IO_OnKeyDown(65, false);
    IO_LatchInput();
    // Shows that the key counts as held; otherwise the checks after the clear would prove nothing.
    ASSERT_TRUE(Keyboard_Check(65));
    DialogCall clear("io_clear", {});
    // No new latch comes between the clear and this check, so the clear has to work within the
    // running step.
    EXPECT_FALSE(Keyboard_Check(65));
    EXPECT_FALSE(Keyboard_Check(1));  // no key at all
}

}  // namespace dialogs_test

namespace dialogs_test {

// A stand-in "zenity" first on PATH: records each argument on a line of its own
// (line breaks inside one shown as "\n") and answers with the text in its answer
// file, exiting 0.
class StandInTool {
public:
    StandInTool() {
        // mkdtemp writes the folder's name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/velmor_dialog_tool_XXXXXX";
        folder_ = ::mkdtemp(pattern);
        const std::string script = folder_ + "/zenity";
        FILE* f = std::fopen(script.c_str(), "w");
        // Doubled percent signs reach the script as single ones. A line break inside an argument
        // is written as |, which keeps one line per argument, and the arguments are recorded
        // before the answer is printed, so they are there once the caller has read it.
        std::fprintf(f,
                     "#!/bin/sh\n"
                     "for a in \"$@\"; do printf '%%s' \"$a\" | tr '\\n' '|'; echo; done > '%s/argv'\n"
                     "cat '%s/answer'\n",
                     folder_.c_str(), folder_.c_str());
        std::fclose(f);
        ::chmod(script.c_str(), 0755);
        const char* path = std::getenv("PATH");
        savedPath_ = path != nullptr ? path : "";
        ::setenv("PATH", (folder_ + ":" + savedPath_).c_str(), 1);
        ::chdir(folder_.c_str());
    }
    // Leaves the folder before deleting it, since the constructor made it the working directory.
    ~StandInTool() {
        ::setenv("PATH", savedPath_.c_str(), 1);
        ::chdir("/");
        std::system(("rm -rf '" + folder_ + "'").c_str());
    }
    // A copy's destructor would delete the folder and reset PATH while the other object still
    // needs them.
    StandInTool(const StandInTool&) = delete;
    StandInTool& operator=(const StandInTool&) = delete;

    // Has to be called before the dialog that should read it; each call replaces the earlier
    // answer.
    void Answer(const std::string& text) const {
        FILE* f = std::fopen((folder_ + "/answer").c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    // Gives an empty list when the program has not run, which a comparison with the expected
    // arguments then shows.
    std::vector<std::string> Arguments() const {
        std::vector<std::string> lines;
        FILE* f = std::fopen((folder_ + "/argv").c_str(), "r");
        if (f == nullptr) return lines;
        char line[4096];
        while (std::fgets(line, sizeof line, f) != nullptr) {
            std::string text(line);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            lines.push_back(text);
        }
        std::fclose(f);
        return lines;
    }
    // The folder is also the working directory, so a file created by a command hidden in a dialog
    // text would turn up here.
    bool Has(const std::string& name) const { return ::access((folder_ + "/" + name).c_str(), F_OK) == 0; }

private:
    std::string folder_;
    std::string savedPath_;
};

TEST_F(DialogsTest, HelperProgramGetsEachTextAsOneArgumentAndNoShellReadsIt) {
    Dialog_UseScript(false);
    // Must exist before the search below, as it puts its own folder at the front of PATH.
    StandInTool tool;
    ASSERT_EQ(DialogTool_Find(), "zenity");
    tool.Answer("typed answer\n");
    // Both texts begin with dashes and hold shell syntax. Being joined to --text= and
    // --entry-text=, they cannot be read as options. The prompt's <, > and & are escaped as
    // markup, while the default goes through unescaped.
    DialogCall call("get_string", {Str("-say \"hi\" $(touch x) <b>&"), Str("--default `touch y`")});
    EXPECT_EQ(call.Text(), "typed answer");
    const std::vector<std::string> argv = tool.Arguments();
    EXPECT_EQ(argv, (std::vector<std::string>{"--entry", "--text=-say \"hi\" $(touch x) &lt;b&gt;&amp;",
                                              "--entry-text=--default `touch y`"}));
    EXPECT_FALSE(tool.Has("x"));
    EXPECT_FALSE(tool.Has("y"));

    // An asynchronous query: the program is polled on the drain's visits, step
    // after step until it has answered, however long a loaded machine takes to start
    // it (the bound is only against a hang).
    tool.Answer("later\n");
    DialogCall async("get_string_async", {Str("p"), Str("d")});
    std::vector<Delivered> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (got.empty() && std::chrono::steady_clock::now() < end) {
        got = Step();
        // A short pause leaves the processor to the helper between two polls.
        if (got.empty()) ::usleep(1000);
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].entries.at("result"), "'later'");
    EXPECT_EQ(got[0].entries.at("status"), "1");
}

TEST_F(DialogsTest, LoginAsksThroughAFormAndSplitsTheAnswer) {
    DialogRequest login;
    login.kind = DialogKind::Login;
    login.defaultText = "bob";
    const std::vector<std::string> argv = DialogTool_Arguments("zenity", login);
    // The offered user name appears in none of the form's arguments.
    for (const std::string& a : argv) EXPECT_EQ(a.find("bob"), std::string::npos) << a;
    // The fields are split at the 0x1F character, so a | in the name survives, and the final line
    // break is dropped. The escape ends at the p because that is no hex digit; a password starting
    // with a to f or a digit would be read as part of it.
    const DialogAnswer answer = DialogTool_Answer("zenity", login, 0, "bo|b\x1fp#w\n");
    EXPECT_TRUE(answer.confirmed);
    EXPECT_EQ(answer.text, "bo|b");
    EXPECT_EQ(answer.password, "p#w");
    // An exit status of 1 counts as a cancel.
    EXPECT_FALSE(DialogTool_Answer("zenity", login, 1, "").confirmed);
}

}  // namespace dialogs_test
