// Virtual keys: read from the options file, pressed, held and released by the left
// mouse button over them (touch point 0), kept through a game save.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/registry/constants.h"
#include "core/value/ibuffer.h"
#include "data/buffer/buffer.h"
#include "data/file/ini_file.h"
#include "input/io.h"
#include "input/virtual_keys.h"

namespace virtual_keys_test {

const char* const kOptions =
    "[IO_VIRTUAL_BUTTONS]\r\n"
    "NUM_BUTTONS=5\r\n"
    "[IO_BUTTON_0]\r\n"
    "X=10\r\nY=20\r\nW=30\r\nH=40\r\nU=3\r\nV=4\r\nKEY=\"A\"\r\n"
    "[IO_BUTTON_1]\r\n"
    "X=100\r\nY=0\r\nW=50\r\nH=50\r\nKEY=\"VK_SPACE\"\r\n"
    "[IO_BUTTON_2]\r\n"
    "X=200\r\nY=0\r\nW=50\r\nH=50\r\nKEY=\"MB_LEFT\"\r\nBUTTON=\"MB_RIGHT\"\r\n"
    "[IO_BUTTON_3]\r\n"
    "X=300\r\nY=0\r\nW=50\r\nH=50\r\nKEY=\" space first\"\r\nBUTTON=\"left\"\r\n"
    "[IO_BUTTON_4]\r\n"
    "KEY=\"VK_NO_SUCH_KEY\"\r\n";

class VirtualKeys : public ::testing::Test {
protected:
    void SetUp() override {
        Constant_RegisterBuiltins();
        IO_Start();
        IO_Update();
    }
    void TearDown() override {
        Release();
        IO_Update();
        IO_End();
        Constant_FreeAll();
    }

    void LoadOptions() {
        CIniFile ini(nullptr, false);
        ASSERT_TRUE(ini.ParseText(kOptions));
        IO_LoadVirtualButtons(&ini);
    }

    // One step as the main loop runs it: the live touch block is copied over the
    // frame's, then the input stage.
    static void Step() {
        std::memcpy(IO.Frame.touch, IO.LiveTouch, sizeof IO.Frame.touch);
        IO_Update();
    }
    static void Press(int32_t x, int32_t y) {
        IO_OnMouseMove(x, y);
        IO_OnMouseDown(1, x, y);
    }
    static void Release() {
        if (IO.LiveTouch[0].state != 0) IO_OnMouseUp(1, IO.LiveTouch[0].x, IO.LiveTouch[0].y);
    }
};

TEST_F(VirtualKeys, OptionsGiveActiveHiddenSlots) {
    LoadOptions();
    const SVirtualKey* a = IO_VirtualKey(0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->flags, VIRTUAL_KEY_ACTIVE);
    EXPECT_EQ(a->id, 0);
    EXPECT_EQ(a->left, 10);
    EXPECT_EQ(a->top, 20);
    EXPECT_EQ(a->right, 40);
    EXPECT_EQ(a->bottom, 60);
    EXPECT_EQ(a->u, 3);
    EXPECT_EQ(a->v, 4);
    EXPECT_EQ(a->keyCode, 65);
    EXPECT_EQ(IO_VirtualKey(1)->keyCode, 32);  // a key constant, looked up whatever its case
    EXPECT_EQ(IO_VirtualKey(2)->keyCode, 0);
    EXPECT_EQ(IO_VirtualKey(2)->mouseButton, 2);
    EXPECT_EQ(IO_VirtualKey(3)->keyCode, 0);      // white space first: no key
    EXPECT_EQ(IO_VirtualKey(3)->mouseButton, 0);  // not an "MB_" name
    EXPECT_EQ(IO_VirtualKey(4)->keyCode, 0);      // no such constant
    EXPECT_EQ(IO_VirtualKey(4)->flags, VIRTUAL_KEY_ACTIVE);
    EXPECT_EQ(IO_FindFreeVirtualKey(), IO_VirtualKey(5));
}

TEST_F(VirtualKeys, HoldingTheLeftButtonOverAKeyPressesHoldsAndReleasesIt) {
    LoadOptions();
    Press(15, 25);
    Step();
    EXPECT_TRUE(IO_KeyPressed('A'));
    EXPECT_FALSE(IO_KeyDown('A'));  // pressed in the first step, down from the second
    for (int32_t i = 0; i < 3; ++i) {
        Step();
        EXPECT_FALSE(IO_KeyPressed('A'));
        EXPECT_TRUE(IO_KeyDown('A'));
    }
    Release();
    Step();
    EXPECT_TRUE(IO_KeyReleased('A'));
    EXPECT_FALSE(IO_KeyDown('A'));
    Step();
    EXPECT_FALSE(IO_KeyReleased('A'));
}

TEST_F(VirtualKeys, AKeyWithoutACodePressesItsMouseButton) {
    LoadOptions();
    Press(210, 10);
    Step();
    EXPECT_TRUE(IO_ButtonPressed(2, 0));
    Step();
    EXPECT_TRUE(IO_ButtonDown(2, 0));
    // Moving off the key while held releases it.
    IO_OnMouseMove(500, 10);
    Step();  // the latch moves the touch point; the frame copy takes it next step
    Step();
    EXPECT_TRUE(IO_ButtonReleased(2, 0));
    EXPECT_FALSE(IO_ButtonDown(2, 0));
}

TEST_F(VirtualKeys, EverySlotReactsNotOnlyTheFirstThirtyTwo) {
    for (int32_t i = 0; i < 41; ++i) {
        SVirtualKey* key = IO_FindFreeVirtualKey();
        ASSERT_NE(key, nullptr);
        key->flags = VIRTUAL_KEY_ACTIVE;
        key->left = i * 10;
        key->right = i * 10 + 10;
        key->top = 0;
        key->bottom = 10;
        key->keyCode = 'A' + i % 26;
    }
    IO_VirtualKey(40)->keyCode = 200;  // slot 40, right of x = 400
    Press(405, 5);
    Step();
    EXPECT_TRUE(IO_KeyPressed(200));
    Step();
    EXPECT_TRUE(IO_KeyDown(200));
    Release();
    Press(5, 5);  // slot 0 behaves as before
    Step();
    EXPECT_TRUE(IO_KeyReleased(200));
    EXPECT_TRUE(IO_KeyPressed('A'));
}

// A run that ends with a key held leaves nothing to the next: the key pressed at the
// next run's start is pressed, not taken as held from before.
TEST_F(VirtualKeys, ARunEndedOverAKeyLeavesTheNextRunAFreshPress) {
    LoadOptions();
    Press(15, 25);
    Step();
    Step();
    ASSERT_TRUE(IO_KeyDown('A'));
    IO_End();
    // The next run's keys are read before its first step, which finds the key held.
    IO_Start();
    LoadOptions();
    Press(15, 25);
    Step();
    EXPECT_TRUE(IO_KeyPressed('A'));
}

TEST_F(VirtualKeys, InactiveAndFreedSlotsDoNothing) {
    LoadOptions();
    IO_VirtualKey(0)->flags = VIRTUAL_KEY_VISIBLE;  // shown but not active
    IO_DeleteVirtualKey(2);
    IO_DeleteVirtualKey(500);
    Press(15, 25);
    Step();
    EXPECT_FALSE(IO_KeyPressed('A'));
    Release();
    Press(210, 10);
    Step();
    EXPECT_FALSE(IO_ButtonPressed(2, 0));
    IO_ResetVirtualKeys();
    EXPECT_EQ(IO_FindFreeVirtualKey(), IO_VirtualKey(0));
}

TEST_F(VirtualKeys, AGameSaveRestoresTheTable) {
    LoadOptions();
    IO_VirtualKey(1)->flags |= VIRTUAL_KEY_VISIBLE;
    Buffer_Standard buffer(0, BUFFER_GROW, 1);
    IO_SaveVirtualKeys(&buffer);
    EXPECT_EQ(buffer.usedSize, 8 + 128 * 44);

    IO_ResetVirtualKeys();
    IO_VirtualKey(0)->left = 999;
    buffer.Seek(0, 0);
    ASSERT_TRUE(IO_LoadVirtualKeys(&buffer));
    EXPECT_EQ(IO_VirtualKey(0)->left, 10);
    EXPECT_EQ(IO_VirtualKey(0)->keyCode, 65);
    EXPECT_EQ(IO_VirtualKey(1)->flags, VIRTUAL_KEY_ACTIVE | VIRTUAL_KEY_VISIBLE);
    EXPECT_EQ(IO_VirtualKey(2)->mouseButton, 2);
    EXPECT_EQ(IO_VirtualKey(5)->flags, 0);
    Press(15, 25);
    Step();
    EXPECT_TRUE(IO_KeyPressed('A'));
}

TEST_F(VirtualKeys, ABadSaveBlockLeavesTheTableUnchanged) {
    LoadOptions();
    Buffer_Standard good(0, BUFFER_GROW, 1);
    IO_SaveVirtualKeys(&good);
    IO_ResetVirtualKeys();
    IO_VirtualKey(7)->flags = VIRTUAL_KEY_ACTIVE;
    IO_VirtualKey(0)->left = 999;

    auto expectUnchanged = [] {
        EXPECT_EQ(IO_VirtualKey(0)->left, 999);
        EXPECT_EQ(IO_VirtualKey(0)->flags, 0);
        EXPECT_EQ(IO_VirtualKey(7)->flags, VIRTUAL_KEY_ACTIVE);
    };
    {
        SCOPED_TRACE("another tag");
        Buffer_Standard buffer(0, BUFFER_GROW, 1);
        buffer.WriteReal(BUFFER_S32, 850);
        buffer.WriteReal(BUFFER_S32, 0);
        buffer.Seek(0, 0);
        EXPECT_FALSE(IO_LoadVirtualKeys(&buffer));
        EXPECT_EQ(buffer.position, 4);  // nothing read past the tag
        expectUnchanged();
    }
    {
        SCOPED_TRACE("cut short");
        Buffer_Standard buffer(good.usedSize - 3, BUFFER_FIXED, 1);
        good.Copy(0, good.usedSize - 3, &buffer, 0);
        EXPECT_FALSE(IO_LoadVirtualKeys(&buffer));
        expectUnchanged();
    }
    for (double count : {-1.0, 2147483647.0, 129.0}) {
        SCOPED_TRACE(count);
        Buffer_Standard buffer(0, BUFFER_GROW, 1);
        buffer.WriteReal(BUFFER_S32, IO_VIRTUAL_KEY_SAVE_TAG);
        buffer.WriteReal(BUFFER_S32, count);
        buffer.Seek(0, 0);
        EXPECT_FALSE(IO_LoadVirtualKeys(&buffer));
        expectUnchanged();
    }
    {
        SCOPED_TRACE("a wrap buffer goes round: the count is checked against the bytes left");
        Buffer_Standard buffer(64, BUFFER_WRAP, 1);
        buffer.WriteReal(BUFFER_S32, IO_VIRTUAL_KEY_SAVE_TAG);
        buffer.WriteReal(BUFFER_S32, 2);
        buffer.Seek(0, 0);
        EXPECT_FALSE(IO_LoadVirtualKeys(&buffer));
        expectUnchanged();
    }
    EXPECT_FALSE(IO_LoadVirtualKeys(nullptr));
}

TEST_F(VirtualKeys, SlotsBeyondTheTableAreReadAndDropped) {
    Buffer_Standard buffer(0, BUFFER_GROW, 1);
    buffer.WriteReal(BUFFER_S32, IO_VIRTUAL_KEY_SAVE_TAG);
    buffer.WriteReal(BUFFER_S32, 130);
    for (int32_t i = 0; i < 130; ++i) {
        buffer.WriteReal(BUFFER_S16, VIRTUAL_KEY_ACTIVE);
        buffer.WriteReal(BUFFER_S16, i);
        for (int32_t f = 0; f < 10; ++f) buffer.WriteReal(BUFFER_S32, i * 100 + f);
    }
    buffer.WriteReal(BUFFER_S32, 4242);  // what follows the block in the save
    buffer.Seek(0, 0);
    ASSERT_TRUE(IO_LoadVirtualKeys(&buffer));
    EXPECT_EQ(IO_VirtualKey(127)->left, 12700);
    EXPECT_EQ(IO_VirtualKey(127)->mouseButton, 12709);
    EXPECT_EQ(IO_VirtualKey(127)->id, 127);
    double next = 0.0;
    ASSERT_EQ(buffer.ReadReal(BUFFER_S32, &next), BUFFER_OK);
    EXPECT_EQ(next, 4242.0);
}

}  // namespace virtual_keys_test
