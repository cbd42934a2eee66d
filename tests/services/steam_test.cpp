// Steam through the test double: start-up decided by the app id alone, the library
// loaded only by an absolute path, the start and shut-down steps in order, the
// per-step pump, failures that leave the run going, and the builtins with Steam
// off. The builtins with Steam on: steam_builtins_test.cpp and steam_cloud_test.cpp.
#include <gtest/gtest.h>

#include "steam_test_support.h"

namespace steam_test {

using namespace steamtest;

// Drives Steam's start, tick, shut-down and failed starts against the double, and checks two
// records: the program's own log through LogCapture and the calls the double received through
// double_.Log(). Start configures the app id and registers the builtins, which also starts Steam.
// Steam_Tick then delivers what the double has queued, so effects of callbacks can be checked
// after a tick and not before. Tests that need an exact call list clear the double's log first.
// The fixture gives each test its own folder and undoes the start afterwards.
TEST_F(SteamTest, AppIdZeroRegistersThe80BuiltinsInOrderAndStartsNothing) {
    LogCapture log;
    Start(0);
    EXPECT_EQ(log.Text(), "");
    EXPECT_FALSE(fs::exists(AppIdFile()));
    EXPECT_FALSE(Steam_IsInitialised());

    // Must stop the test on a mismatch, because the loop below indexes kSteamRows up to
    // Builtin.Count.
    ASSERT_EQ(Builtin.Count, static_cast<int32_t>(std::size(kSteamRows)));
    for (int32_t i = 0; i < Builtin.Count; ++i) {
        EXPECT_STREQ(Builtin.Functions[i].name, kSteamRows[i].name) << i;
        EXPECT_EQ(Builtin.Functions[i].argumentCount, kSteamRows[i].argc) << kSteamRows[i].name;
    }
    // Call is a protected member of the fixture, so the free helper gets it wrapped in a lambda.
    ExpectOffValues(this,
                    [this](const char* name, std::vector<ScriptValue> args) { return Call(name, std::move(args)); });

    Steam_Tick();
    Steam_Shutdown();
    EXPECT_EQ(log.Text(), "");     // not even "Steam_Shutdown"
    EXPECT_EQ(double_.Log(), "");  // the library was never called
}

TEST_F(SteamTest, StartWritesTheAppIdFileAndRunsTheStartStepsInOrder) {
    LogCapture log;
    Start(12345);
    ASSERT_TRUE(Steam_IsInitialised());
    std::ifstream file(AppIdFile(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Exactly the digits, with no line end; the file is read in binary mode so that an extra byte
    // would show.
    EXPECT_EQ(content, "12345");
    // The file has to be there before the library is initialised, hence its log line comes before
    // "Steam_Init".
    EXPECT_TRUE(InOrder(log.Text(), {"steamfile:" + AppIdFile(), "Steam_Init", "Found 0 subscribed items"}));

    const std::string calls = double_.Log();
    EXPECT_TRUE(InOrder(calls,
                        {
                            "SteamAPI_Init()",
                            "SetWarningMessageHook()",
                            "SteamAPI_RegisterCallback(1102)",  // statistics stored
                            "SteamAPI_RegisterCallback(1103)",  // achievement stored
                            "SteamAPI_RegisterCallback(1101)",  // statistics received
                            "RequestCurrentStats()",
                            "SteamAPI_RegisterCallback(2302)",  // screenshot requested
                            "HookScreenshots(1)",
                            "SteamAPI_RegisterCallback(331)",  // overlay activated
                            "GetNumSubscribedItems()",
                        }))
        << calls;
    // InOrder accepts repeated lines, so a second request has to be ruled out by counting.
    EXPECT_EQ(Count(calls, "RequestCurrentStats()"), 1u);
    EXPECT_EQ(Real("steam_initialised"), 1.0);
    EXPECT_EQ(Real("steam_get_app_id"), 12345.0);
}

TEST_F(SteamTest, EachTickRunsTheCallbacksThenStoresPendingStatistics) {
    Start(12345);
    // The request made at start has been answered by the double, but the answer waits in its queue
    // until the first tick.
    EXPECT_EQ(Real("steam_stats_ready"), 0.0);
    EXPECT_EQ(Real("steam_set_achievement", {S("ACH_WIN")}), 0.0);  // lost before the statistics arrive

    LogCapture log;
    Steam_Tick();
    EXPECT_EQ(Real("steam_stats_ready"), 1.0);
    EXPECT_NE(log.Text().find("Received stats and achievements from Steam\n"), std::string::npos);
    // Shows that the achievement set too early was dropped and not kept for later.
    EXPECT_EQ(log.Text().find("StoreStats called"), std::string::npos);  // nothing was pending

    EXPECT_EQ(Real("steam_set_achievement", {S("ACH_WIN")}), 1.0);
    EXPECT_EQ(Real("steam_set_stat_int", {S("kills"), R(42)}), 1.0);
    EXPECT_EQ(Real("steam_set_stat_float", {S("ratio"), R(2.75)}), 1.0);
    EXPECT_NE(double_.Log().find("SetStat(ratio, float 2.75)"), std::string::npos);
    // A refused store must leave the statistics pending. The log is cleared next so that the
    // comparison after the two ticks covers those ticks alone.
    double_.Refuse("StoreStats", true);
    double_.ClearCallLog();
    Steam_Tick();
    Steam_Tick();  // refused: tried again
    // Callbacks run before the store in each tick, and both ticks try the store because the first
    // was refused.
    EXPECT_EQ(double_.Log(), "SteamAPI_RunCallbacks()\nStoreStats()\nSteamAPI_RunCallbacks()\nStoreStats()\n");
    double_.Refuse("StoreStats", false);
    Steam_Tick();
    Steam_Tick();  // accepted: no further store
    // Two refused stores and one accepted make 3. The fourth tick adds none, since success cleared
    // the pending mark.
    EXPECT_EQ(Count(double_.Log(), "StoreStats()"), 3u);
    EXPECT_EQ(Count(log.Text(), "StoreStats called\n"), 3u);
    EXPECT_NE(log.Text().find("StoreStats - success\n"), std::string::npos);

    EXPECT_EQ(Real("steam_get_achievement", {S("ACH_WIN")}), 1.0);
    EXPECT_EQ(Real("steam_get_stat_int", {S("kills")}), 42.0);
    EXPECT_EQ(Real("steam_get_stat_float", {S("ratio")}), 2.75);  // single precision holds 2.75
    EXPECT_EQ(Real("steam_get_stat_int", {S("unknown")}), 0.0);
    EXPECT_EQ(Call("steam_reset_all_stats").Kind(), KIND_UNDEFINED);
}

TEST_F(SteamTest, CallbacksOfOtherGamesAndTheOverlayAndScreenshotKey) {
    double_.Refuse("RequestCurrentStats", true);  // the statistics come only as posted here
    Start(12345);
    LogCapture log;
    UserStatsReceived_t other{};
    // The value is 4294979641, whose low 32 bits are still 12345. Comparing just those bits would
    // wrongly take the record as this game's.
    other.m_nGameID = 12345ull | (1ull << 32);  // high bits set: another game
    other.m_eResult = STEAM_RESULT_OK;
    double_.Post(other);
    GameOverlayActivated_t shown{};
    shown.m_bActive = 1;
    double_.Post(shown);
    // Two requests before one tick: the builtin reports a flag and not a count, and reading it
    // clears it.
    double_.Post(ScreenshotRequested_t{});
    double_.Post(ScreenshotRequested_t{});
    Steam_Tick();
    EXPECT_EQ(log.Text().find("Received stats"), std::string::npos);
    EXPECT_EQ(Real("steam_stats_ready"), 0.0);
    EXPECT_NE(log.Text().find("Steam overlay now active\n"), std::string::npos);
    EXPECT_EQ(Real("steam_is_overlay_activated"), 1.0);
    EXPECT_EQ(Real("steam_is_screenshot_requested"), 1.0);  // two presses reported once
    EXPECT_EQ(Real("steam_is_screenshot_requested"), 0.0);
}

// A callback object that notes each record it runs ("name:value", a result's
// I/O failure as "!") and may then act.
class Noting final : public CCallbackBase {
public:
    // Keeps the pointer without owning the list, so the list must outlive the object's last
    // record.
    Noting(const char* name, std::vector<std::string>* notes) : name_(name), notes_(notes) {}
    ~Noting() {
        // Some objects are removed during the test, so just those still registered are removed
        // here. Without this the double could call an object that is gone.
        if ((m_nCallbackFlags & kRegistered) != 0) Steam_UnregisterCallback(this);
    }
    void Run(void* param) override {
        int32_t value = 0;
        std::memcpy(&value, param, sizeof value);
        // Noted before the action runs, so the note is there even when the action removes this
        // very object.
        notes_->push_back(name_ + ":" + std::to_string(value));
        if (then) then(value);
    }
    void Run(void* param, bool ioFailure, SteamAPICall_t) override {
        Run(param);
        // Marks the last note, which is the one just added as long as the action adds none of its
        // own.
        if (ioFailure) notes_->back() += "!";
    }
    // Matches the four bytes that Run copies out of each record.
    int32_t GetCallbackSizeBytes() override { return 4; }
    std::function<void(int32_t value)> then;

private:
    std::string name_;
    std::vector<std::string>* notes_;
};

TEST_F(SteamTest, TheDoubleRunsReadyItemsInOrderToTheObjectsRegisteredAtTheirTurn) {
    Start(12345);
    // Clears the queue of the start's own answer, so that the next tick holds nothing but the
    // records posted below.
    Steam_Tick();  // the statistics arrive
    constexpr int32_t kA = 9001, kB = 9002, kAnswer = 9003;
    std::vector<std::string> notes;
    Noting a1("a1", &notes), a2("a2", &notes), a3("a3", &notes), b("b", &notes), answer("answer", &notes);
    Steam_RegisterCallback(&a1, kA);
    Steam_RegisterCallback(&a2, kA);
    Steam_RegisterCallback(&b, kB);
    // Registering a call result passes just the object and the call number, so the kind of result
    // it waits for has to be set on the object.
    answer.m_iCallback = kAnswer;
    Steam_RegisterCallResult(&answer, 77);
    // a1's first record removes a2 before its turn and adds a3 for the next
    // records; b's second removes b itself and posts a record for the next run.
    a1.then = [&](int32_t value) {
        // Acts on the first record alone; otherwise a3 would be registered again with every later
        // one.
        if (value != 1) return;
        Steam_UnregisterCallback(&a2);
        Steam_RegisterCallback(&a3, kA);
    };
    b.then = [&](int32_t value) {
        if (value != 4) return;
        Steam_UnregisterCallback(&b);
        const int32_t later = 8;
        double_.PostCallback(kA, &later, sizeof later);
    };
    const auto post = [&](int32_t id, int32_t value) { double_.PostCallback(id, &value, sizeof value); };
    post(kA, 1);
    const int32_t answered = 2;
    double_.PostCallResult(77, kAnswer, &answered, sizeof answered, true);
    // Has the same id and value as the answer above and differs in its call number, so it shows
    // that results are matched by call.
    double_.PostCallResult(78, kAnswer, &answered, sizeof answered, false);  // nobody waits for call 78
    post(kB, 3);
    post(kB, 4);
    post(kB, 5);
    post(kA, 6);
    Steam_Tick();
    // Record 1 reaches a1 but not a2, which was removed before its turn, nor a3, which came too
    // late for it. Record 5 finds nobody because b left at 4, and record 6 goes to both a1 and a3.
    EXPECT_EQ(notes, (std::vector<std::string>{"a1:1", "answer:2!", "b:3", "b:4", "a1:6", "a3:6"}));
    notes.clear();
    Steam_Tick();
    // The 8 was posted from inside the previous tick and had to wait for this one.
    EXPECT_EQ(notes, (std::vector<std::string>{"a1:8", "a3:8"}));
    // The lowest id is an id like any other, also once its one object is known
    // and after that object removes itself.
    notes.clear();
    Noting lowest("lowest", &notes);
    // Posts 9, 10 and 11 in a row: 10 makes the object remove itself, so 11 is lost while 12 still
    // reaches the other id's objects.
    Steam_RegisterCallback(&lowest, INT32_MIN);
    lowest.then = [&](int32_t value) {
        if (value == 10) Steam_UnregisterCallback(&lowest);
    };
    post(INT32_MIN, 9);
    post(INT32_MIN, 10);
    post(INT32_MIN, 11);
    post(kA, 12);
    Steam_Tick();
    EXPECT_EQ(notes, (std::vector<std::string>{"lowest:9", "lowest:10", "a1:12", "a3:12"}));
    Steam_UnregisterCallResult(&answer, 77);
}

TEST_F(SteamTest, ShutDownRemovesEveryRegistrationAndAChainLoadStartsAfresh) {
    Start(12345);
    // Makes the later check for 0 meaningful: there was something to remove.
    EXPECT_GT(double_.Registrations(), 0);
    LogCapture log;
    Steam_Shutdown();
    EXPECT_EQ(log.Text(), "Steam_Shutdown\n");
    EXPECT_EQ(double_.Registrations(), 0);
    EXPECT_NE(double_.Log().find("SteamAPI_Shutdown()"), std::string::npos);
    EXPECT_FALSE(Steam_IsInitialised());
    EXPECT_EQ(Real("steam_initialised"), 0.0);

    // Empties the builtin table so that the second Start registers from the first row again.
    Builtin_FreeTable();
    double_.ClearCallLog();
    Start(777);
    EXPECT_TRUE(Steam_IsInitialised());
    EXPECT_NE(log.Text().find("Steam_Init\n"), std::string::npos);
    EXPECT_EQ(Count(double_.Log(), "RequestCurrentStats()"), 1u);
    std::ifstream file(AppIdFile(), std::ios::binary);
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The shorter id replaces the whole file; leftover digits of "12345" would show here.
    EXPECT_EQ(content, "777");
}

TEST_F(SteamTest, FailedStartsLogWhyAndAreNotRetried) {
    struct Case {
        const char* what;
        const char* library;  // the variable's value; null: unset
        bool initAnswer;
        std::vector<std::string> lines;  // whole lines, in order
        std::vector<std::string> parts;  // texts the log holds
    };
    // An absolute path, so it passes the check on the path's form and fails at loading.
    const std::string missing = "/nonexistent/velmor/libsteam_api.so";
    const Case cases[] = {
        {"no library",
         missing.c_str(),
         true,
         {"Steam_Init", "SteamInit failed: Error loading steam_api.dll"},
         {"ERROR: Failed to load steam_api.dll error ", missing}},
        {"relative path refused",
         "libsteam_api.so",
         true,
         {"Steam_Init", "ERROR: Failed to load steam_api.dll error 22", "VELMOR_STEAM_API must name an absolute path",
          "SteamInit failed: Error loading steam_api.dll"},
         {}},
        {"not in the program's folder",
         nullptr,
         true,
         {"Steam_Init", "SteamInit failed: Error loading steam_api.dll"},
         {"ERROR: Failed to load steam_api.dll"}},
        {"an export missing",
         VELMOR_STEAM_DOUBLE_NO_UGC,
         true,
         {"Steam_Init", "SteamInit failed: Failed to find steam api functions"},
         {"ERROR: Failed to find function SteamUGC error "}},
        {"Init answers false", VELMOR_STEAM_DOUBLE, false, {"Steam_Init", "SteamAPI_Init() failed"}, {}},
    };
    // Each case sets the variable and the init answer anew, so no case depends on the one before
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.library != nullptr) {
            ::setenv(STEAM_LIBRARY_VARIABLE, c.library, 1);
        } else {
            ::unsetenv(STEAM_LIBRARY_VARIABLE);
        }
        double_.SetInitAnswer(c.initAnswer);
        Builtin_FreeTable();
        LogCapture log;
        Start(12345);
        EXPECT_FALSE(Steam_IsInitialised());
        EXPECT_TRUE(InOrder(log.Text(), c.lines)) << log.Text();
        for (const std::string& part : c.parts) EXPECT_NE(log.Text().find(part), std::string::npos) << log.Text();
        // A false answer from SteamAPI_Init is logged in other words, so that case expects none of
        // these lines.
        EXPECT_EQ(Count(log.Text(), "SteamInit failed"), c.initAnswer ? 1u : 0u);
        EXPECT_EQ(Real("steam_get_app_id"), -1.0);  // the builtins answer Off

        // The failure is remembered, so this second call logs one line and does not reach the
        // library.
        Steam_Init();  // not tried again in this process
        EXPECT_TRUE(log.Text().ends_with("Steam already initialised\n")) << log.Text();
        EXPECT_EQ(Count(log.Text(), "Steam_Init\n"), 1u);
        // Nothing was started, so shutting down stays silent.
        Steam_Shutdown();
        EXPECT_EQ(log.Text().find("Steam_Shutdown"), std::string::npos);
        // Without this the remembered failure would keep the next case from trying at all.
        Steam_ForgetFailure();
        double_.SetInitAnswer(true);
    }
}

TEST_F(SteamTest, TheLibraryBesideTheProgramIsFoundWithoutTheVariable) {
    ::unsetenv(STEAM_LIBRARY_VARIABLE);
    // Start names "velmor" in this folder as the program, so the folder is the one searched when
    // the variable is unset. The copy must be in place before Start.
    fs::copy_file(VELMOR_STEAM_DOUBLE, folder_ / STEAM_LIBRARY_FILE);
    Start(12345);
    EXPECT_TRUE(Steam_IsInitialised());
}

TEST_F(SteamTest, NegativeAppIdStartsWithoutTheFileAndWarningsAreLoggedAsTheyAre) {
    LogCapture log;
    Start(-5);
    EXPECT_TRUE(Steam_IsInitialised());
    EXPECT_FALSE(fs::exists(AppIdFile()));
    EXPECT_EQ(log.Text().find("steamfile:"), std::string::npos);
    // The text holds format directives on purpose: if it were used as a format, %s and %n would
    // take arguments that do not exist.
    double_.Warn(1, "odd %s%n text\n");
    EXPECT_TRUE(log.Text().ends_with("odd %s%n text\n")) << log.Text();
    Steam_Init();
    EXPECT_TRUE(log.Text().ends_with("Steam already initialised\n"));
}

}  // namespace steam_test
