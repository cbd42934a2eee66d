// The platform services' per-step work: the pause notice and the queue of script
// callbacks a service posts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/value/value.h"
#include "services/kavo.h"
#include "support/error_capture.h"
#include "support/log_capture.h"

namespace kavo_test {

TEST(KavoPause, PausedForExactlyTheStepAfterADeactivation) {
    LogCapture log;
    Kavo_Start();
    Kavo_RegisterPauseEvent();
    EXPECT_FALSE(Kavo_IsPaused());
    Kavo_Tick();
    EXPECT_TRUE(Kavo_IsPaused());
    EXPECT_EQ(log.Text(), "Pause event has been registered for this frame\n");
    Kavo_Tick();
    EXPECT_FALSE(Kavo_IsPaused());
    EXPECT_EQ(log.Text(), "Pause event has been registered for this frame\nPause event has been unregistered\n");
    Kavo_Tick();
    EXPECT_FALSE(Kavo_IsPaused());
    EXPECT_EQ(log.Text().size(), std::string("Pause event has been registered for this frame\n"
                                             "Pause event has been unregistered\n")
                                     .size());
}

// What the fake host ran: "script(arg,arg)".
std::vector<std::string> g_runs;

bool Exists(int32_t script) { return script == 3 || script == 4; }

void RunCallback(int32_t script, int32_t argc, ScriptValue* args) {
    std::string text = std::to_string(script) + "(";
    for (int32_t i = 0; i < argc; ++i) {
        if (i > 0) text += ",";
        if (args[i].IsString())
            text += ScriptValue_GetString(&args[i]);
        else
            text += std::to_string(static_cast<int>(args[i].real));
        ScriptValue_Free(&args[i]);
    }
    g_runs.push_back(text + ")");
    // A script may post again while the callbacks run: it waits for the next drain.
    if (script == 4) Kavo_PostScriptCallback(3, 0, nullptr);
}

TEST(KavoCallbacks, WellFormedRunsRunAndEverythingElseIsDropped) {
    ErrorCapture errors;
    g_runs.clear();
    const KavoCallbackValue two[] = {{7, nullptr}, {0, "seven"}};
    Kavo_PostScriptCallback(3, 2, two);
    struct Raw {
        const char* what;
        std::vector<KavoCallbackValue> values;
    };
    const Raw stray[] = {
        {"negative index", {{-1, nullptr}}},
        {"fractional index", {{1.5, nullptr}}},
        {"text index", {{0, "3"}}},
        {"count past the queue", {{3, nullptr}, {99, nullptr}}},
    };
    for (const Raw& r : stray)
        for (const KavoCallbackValue& v : r.values) Kavo_PostCallbackValue(v);
    // The count that ran past the queue was dropped with its index; this run follows.
    Kavo_PostScriptCallback(4, 0, nullptr);
    Kavo_PostScriptCallback(9, 1, two);  // no such script: reported, its argument dropped

    Kavo_ProcessScriptCallbacks(KavoScriptHost{&Exists, &RunCallback});
    EXPECT_EQ(g_runs, (std::vector<std::string>{"3(7,seven)", "4()"}));
    EXPECT_NE(errors.Take().find("no script with index 9"), std::string::npos);
    EXPECT_EQ(Kavo_PendingCallbackValues(), 2);  // what script 4 posted

    Kavo_ProcessScriptCallbacks(KavoScriptHost{&Exists, &RunCallback});
    EXPECT_EQ(g_runs.back(), "3()");
    EXPECT_EQ(Kavo_PendingCallbackValues(), 0);
}

}  // namespace kavo_test
