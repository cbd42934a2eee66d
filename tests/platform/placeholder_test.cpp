/*
 * Checks that a headless box with two buttons answers -1 without waiting.
 */
#include <gtest/gtest.h>
#include "platform/dialog/message_box.h"
TEST(MessageBox, HeadlessAnswersWithoutBlocking) {
  MessageBox_SetHeadless(true);
  EXPECT_EQ(MessageBox_ShowButtons("t", "x", MessageBoxKind::Info, {"A", "B"}), -1);
}
