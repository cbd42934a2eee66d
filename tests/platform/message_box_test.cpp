/*
 * Checks how a message box request is answered when nobody can click: headless mode writes the
 * text to standard error, a driver that cannot show a box does the same, and a responder callback
 * gives the answer itself. The headless switch and the responder are global and outlive a test, so
 * TearDown resets both. The captured error output is compared as a whole, so one extra character
 * fails the test.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dialog/message_box.h"

namespace message_box_test {

// Restores the real boxes and the windowed mode after each test.
class MessageBoxTest : public ::testing::Test {
protected:
    void TearDown() override {
        MessageBox_SetResponder(nullptr);
        MessageBox_SetHeadless(false);
    }
};

TEST_F(MessageBoxTest, HeadlessWritesTheTextToStandardErrorAndAnswersAtOnce) {
    MessageBox_SetHeadless(true);
    EXPECT_TRUE(MessageBox_IsHeadless());
    ::testing::internal::CaptureStderr();
    // The percent signs must come out unchanged, so the text cannot be used as a format string. A
    // box with several buttons answers -1 here, while the plain box answers 0.
    EXPECT_EQ(MessageBox_ShowButtons("Question", "Save 100% %s?", MessageBoxKind::Warning, {"Yes", "No"}), -1);
    EXPECT_EQ(MessageBox_Show("Note", "done", MessageBoxKind::Info), 0);
    EXPECT_EQ(MessageBox_Show(nullptr, nullptr, MessageBoxKind::Error), 0);
    // No title (a game not named yet): the text alone, with no empty title before it.
    EXPECT_EQ(MessageBox_Show("", "Unable to load", MessageBoxKind::Error), 0);
    // The call with two null pointers prints an empty line, which is the second newline after
    // "done".
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Question: Save 100% %s?\nNote: done\n\nUnable to load\n");
    EXPECT_FALSE(Clipboard_SetText("x"));
}

TEST_F(MessageBoxTest, WithoutADisplayTheTextGoesToStandardError) {
    // The tests run on SDL's offscreen driver, which cannot show a box.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver == nullptr || std::string(driver) != "offscreen") GTEST_SKIP() << "needs the offscreen video driver";
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBox_ShowButtons("Title", "Body", MessageBoxKind::Info, {"OK"}), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Title: Body\n");
}

TEST_F(MessageBoxTest, ResponderAnswersInsteadOfABox) {
    struct Call {
        std::string title, text;
        std::vector<std::string> buttons;
    };
    std::vector<Call> calls;
    MessageBox_SetHeadless(true);  // the responder takes precedence even headless
    MessageBox_SetResponder([&](const std::string& title, const std::string& text, const std::vector<std::string>& b) {
        calls.push_back({title, text, b});
        // Answers the index of the last button: three buttons give 2, the single one gives 0 and
        // two give 1.
        return static_cast<int>(b.size()) - 1;
    });
    EXPECT_EQ(MessageBox_ShowButtons("Code Error", "boom", MessageBoxKind::Error, {"Abort", "Ignore", "Copy"}), 2);
    EXPECT_EQ(MessageBox_Show("Info", "ok", MessageBoxKind::Info), 0);
    EXPECT_EQ(MessageBox_ShowButtons(nullptr, nullptr, MessageBoxKind::Info, {"A", "B"}), 1);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].title, "Code Error");
    EXPECT_EQ(calls[0].text, "boom");
    EXPECT_EQ(calls[0].buttons, (std::vector<std::string>{"Abort", "Ignore", "Copy"}));
    // The plain box reaches the responder too, as a list holding only "OK".
    EXPECT_EQ(calls[1].buttons, (std::vector<std::string>{"OK"}));
    EXPECT_EQ(calls[2].title, "");
    EXPECT_EQ(calls[2].text, "");
}

}  // namespace message_box_test
