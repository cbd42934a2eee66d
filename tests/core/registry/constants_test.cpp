// The constants registry: the built-in and platform tables, look-ups, the game's
// and extensions' names, and resolving asset names.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "core/registry/constants.h"
#include "core/registry/constants_tables.h"
#include "value_test_support.h"

namespace {

// Fills the constants registry, looks names up in it and resolves them against assets. Two ways of
// finding a name are set against each other: Constant_Find ignores letter case and takes the
// newest entry, while Constant_Resolve asks the asset look-ups first and then matches the case
// exactly. The registry and the asset hooks are process-wide, so the fixture empties the registry
// around each test and takes the hooks out afterwards. The tests on name rules and trimming at the
// end need no registry.
class ConstantsTest : public ::testing::Test {
protected:
    void SetUp() override { Constant_FreeAll(); }
    void TearDown() override {
        Constant_FreeAll();
        for (int32_t k = 0; k < static_cast<int32_t>(ConstantAssetKind::Count); ++k)
            Constant_SetAssetLookup(static_cast<ConstantAssetKind>(k), nullptr);
    }
    // Reports a missing name as a failure and answers a value no sample expects, so the loop over
    // the samples goes on instead of reading through null.
    static double ValueOf(const char* name) {
        const ScriptValue* v = Constant_Find(name);
        EXPECT_NE(v, nullptr) << name;
        return v != nullptr ? v->real : -12345.0;
    }
};

TEST_F(ConstantsTest, BuiltinTablesHaveTheirCountsAndValues) {
    EXPECT_EQ(kBuiltinConstantsCount, 414);
    EXPECT_EQ(kPlatformConstantsCount, 92);
    Constant_RegisterBuiltins();
    // 414 + 92: the built-in names take indices 0 to 413 and the platform names 414 to 505. It is
    // an assertion that stops the test because the lines below read up to index 505.
    ASSERT_EQ(Constant.Count, 506);
    EXPECT_STREQ(Constant.Names[0], "self");
    EXPECT_STREQ(Constant.Names[413], "timezone_utc");
    EXPECT_STREQ(Constant.Names[414], "os_unknown");
    EXPECT_STREQ(Constant.Names[505], "fb_login_forcing_safari");

    // pi is pi in single precision, widened: bit for bit.
    const ScriptValue* pi = Constant_Find("pi");
    ASSERT_NE(pi, nullptr);
    // Compares the bits, since a pi in double precision would differ only from the eighth decimal
    // on. Widening a float leaves the low 29 bits of the double at 0.
    uint64_t bits;
    std::memcpy(&bits, &pi->real, sizeof bits);
    EXPECT_EQ(bits, 0x400921FB60000000ull);
    EXPECT_EQ(pi->real, 3.1415927410125732);

    const std::pair<const char*, double> samples[] = {
        {"self", -1},
        {"other", -2},
        {"all", -3},
        {"noone", -4},
        {"global", -5},
        {"local", -7},
        {"true", 1},
        {"false", 0},
        {"c_orange", 4235519},
        {"c_aqua", 16776960},
        {"c_silver", 12632256},
        {"bm_src_alpha_sat", 11},
        {"vk_enter", 13},
        {"vk_ralt", 165},
        {"gp_axisrv", 32788},
        {"ev_gui", 64},
        {"ev_user15", 25},
        {"ev_joystick2_button8", 43},
        {"cr_size_all", -22},
        {"phy_joint_angle", 8},
        {"phy_joint_motor_speed", 7},
        {"audio_3d", 2},
        {"ugc_match_ControllerBindings", 11},
        {"os_llvm_winphone", 65543},
        {"device_emulator", 256},
        {"achievement_challenge_launched", 1011},
        {"asset_timeline", 8},
        {"ds_type_priority", 6},
        {"browser_ie_mobile", 10},
        {"device_tablet", 2},
        {"se_equalizer", 64},
    };
    for (const auto& [name, value] : samples) EXPECT_EQ(ValueOf(name), value) << name;
    // No selector constant stands for -6 (the first nine names), and every value is a real.
    for (int32_t i = 0; i < Constant.Count; ++i) {
        EXPECT_EQ(Constant.Values[i].Kind(), KIND_REAL) << Constant.Names[i];
        if (i < 9) {
            EXPECT_NE(Constant.Values[i].real, -6.0) << Constant.Names[i];
        }
    }
    // No name occurs twice in the lists.
    std::set<std::string> names;
    for (int32_t i = 0; i < Constant.Count; ++i)
        EXPECT_TRUE(names.insert(Constant.Names[i]).second) << Constant.Names[i];
}

TEST_F(ConstantsTest, FindIgnoresCaseAndTakesTheNewest) {
    Constant_RegisterBuiltins();
    EXPECT_EQ(ValueOf("C_RED"), 255.0);
    EXPECT_EQ(ValueOf("c_Red"), 255.0);
    EXPECT_EQ(Constant_Find("c_red_"), nullptr);
    EXPECT_EQ(Constant_Find(nullptr), nullptr);
    // Registers a name that the built-in table already holds with 255; the later value is the one
    // found.
    Constant_AddReal("c_red", 7);
    EXPECT_EQ(ValueOf("c_red"), 7.0);

    HeldValue text("hello");
    Constant_Add("greeting", text.get());
    EXPECT_EQ(Constant_Find("GREETING")->str, text->str);  // shares the string
    // One reference is the test's own value and the other the registry's, so adding a string
    // constant shares the text instead of copying it.
    EXPECT_EQ(text->str->refCount, 2);
}

TEST_F(ConstantsTest, ResolveTriesAssetsThenTheRegistryCaseSensitively) {
    Constant_RegisterBuiltins();
    HeldValue out;
    // The same spelling is found by Constant_Find, which ignores case. A failed resolve still
    // writes its output, as the real -1.
    EXPECT_FALSE(Constant_Resolve("C_RED", out.get()));
    EXPECT_EQ(out->Kind(), KIND_REAL);
    EXPECT_EQ(out->real, -1.0);
    EXPECT_TRUE(Constant_Resolve("c_red", out.get()));
    EXPECT_EQ(out->real, 255.0);

    // An object named like a constant wins; the earlier asset kinds come first.
    Constant_SetAssetLookup(ConstantAssetKind::Room,
                            [](const char* n) { return std::strcmp(n, "c_red") == 0 ? 9 : -1; });
    // With only the room hook installed, its 9 already wins over the registry's 255.
    EXPECT_TRUE(Constant_Resolve("c_red", out.get()));
    EXPECT_EQ(out->real, 9.0);
    Constant_SetAssetLookup(ConstantAssetKind::Object,
                            [](const char* n) { return std::strcmp(n, "c_red") == 0 ? 3 : -1; });
    // Both hooks now know the name, and the object's 3 wins over the room's 9 because objects are
    // asked first.
    EXPECT_TRUE(Constant_Resolve("c_red", out.get()));
    EXPECT_EQ(out->real, 3.0);
    EXPECT_FALSE(Constant_Resolve("no_such_name", out.get()));
    EXPECT_EQ(out->real, -1.0);
}

TEST_F(ConstantsTest, ExtensionNamesAreTrimmedAndChecked) {
    // Set so that the rejected names below are reported on stderr, where the test can read them,
    // and not in a dialog. The old value is put back at the end.
    const bool savedNoDialogs = RunFlags.HeadlessNoDialogs;
    RunFlags.HeadlessNoDialogs = true;
    EXPECT_TRUE(Constant_AddExtension("  \tMAX_LIVES \r\n"));
    ASSERT_EQ(Constant.Count, 1);
    EXPECT_STREQ(Constant.Names[0], "MAX_LIVES");
    EXPECT_EQ(Constant.Values[0].real, 0.0);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(Constant_AddExtension(" 9lives "));
    // The reported name has lost its leading space but kept its trailing one, hence the two spaces
    // before "is".
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Constant name 9lives  is not valid."), std::string::npos);
    EXPECT_EQ(Constant.Count, 1);

    // The game's list stops at its first bad name.
    const char* names[] = {"A_OK", "bad-name", "NEVER_ADDED"};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Code_Constant_Prepare(names, 3));
    testing::internal::GetCapturedStderr();
    // MAX_LIVES and A_OK: what was added before the bad name stays, and the name after it is not
    // reached.
    EXPECT_EQ(Constant.Count, 2);
    EXPECT_TRUE(Code_Constant_Prepare(names, 1));
    RunFlags.HeadlessNoDialogs = savedNoDialogs;
}

TEST(ConstantNameTest, ValidNames) {
    for (const char* good : {"a", "_", "_x9", "Z_1"}) EXPECT_TRUE(Constant_IsValidName(good)) << good;
    // Covers an empty name, a leading digit, a dash, a space, a letter outside ASCII and a null
    // pointer.
    const char* const bad[] = {"", "9a", "a-b", "a b", "caf\xc3\xa9", nullptr};
    for (const char* name : bad) EXPECT_FALSE(Constant_IsValidName(name)) << (name != nullptr ? name : "null");
}

TEST(ConstantNameTest, AssignTrimmed) {
    char* text = nullptr;
    String_AssignTrimmed(&text, "  x y \n");
    EXPECT_STREQ(text, "x y");
    // Text made only of white space gives an empty string, whereas a null source below gives a
    // null pointer.
    String_AssignTrimmed(&text, " \t\r\n ");
    EXPECT_STREQ(text, "");
    String_AssignTrimmed(&text, nullptr);
    EXPECT_EQ(text, nullptr);
}

}  // namespace
