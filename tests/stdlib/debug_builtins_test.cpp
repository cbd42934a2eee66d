// show_debug_message: the value's text and a line break on the message console,
// which reaches the "-output" file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "stdlib/debug_builtins.h"

namespace debug_builtins_test {

namespace fs = std::filesystem;

class ShowDebugMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = fs::path(testing::TempDir()) / ("velmor_debug_" + std::to_string(getpid()) + ".txt");
        fs::remove(path_);
        Console_SetOutputFile(path_.string().c_str());
        RunFlags.HeadlessNoConsole = true;  // the file alone is compared
    }
    void TearDown() override {
        Console_SetOutputFile("");
        RunFlags.HeadlessNoConsole = false;
        fs::remove(path_);
    }
    // What one call with the value printed (the file is emptied first).
    std::string Printed(ScriptValue value) {
        fs::remove(path_);
        ScriptValue result = ScriptValue::Undefined();
        F_ShowDebugMessage(result, nullptr, nullptr, 1, &value);
        EXPECT_EQ(result.Kind(), KIND_UNDEFINED);  // it answers nothing
        std::ifstream in(path_);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path path_;
};

TEST_F(ShowDebugMessageTest, PrintsTheTextFormOfEachKindOnItsOwnLine) {
    EXPECT_EQ(Printed(ScriptValue::Real(3.0)), "3\n");
    EXPECT_EQ(Printed(ScriptValue::Real(0.5)), "0.50\n");
    EXPECT_EQ(Printed(ScriptValue::Real(-2.25)), "-2.25\n");
    EXPECT_EQ(Printed(ScriptValue::Real(3628800.0)), "3628800\n");
    EXPECT_EQ(Printed(ScriptValue::Undefined()), "undefined\n");
    EXPECT_EQ(Printed(ScriptValue::Bool(true)), "1\n");

    // A string is printed as it is, a "%" included.
    ScriptValue text;
    text.str = SharedString::New("100% done");
    text.flags = 0;
    text.kind = KIND_STRING;
    EXPECT_EQ(Printed(text), "100% done\n");
    EXPECT_EQ(text.str->refCount, 1);  // printing takes no reference
    ScriptValue_Free(&text);

    // An array in its text form.
    ScriptValue array = ScriptValue::Undefined();
    const ScriptValue one = ScriptValue::Real(1.0);
    const ScriptValue two = ScriptValue::Real(2.5);
    ScriptValue_ArraySet(&array, &one, 0);
    ScriptValue_ArraySet(&array, &two, 1);
    EXPECT_EQ(Printed(array), "{ { 1,2.50 },  }\n");
    ScriptValue_Free(&array);
}

TEST_F(ShowDebugMessageTest, WithoutAnArgumentPrintsNothing) {
    ScriptValue result = ScriptValue::Undefined();
    F_ShowDebugMessage(result, nullptr, nullptr, 0, nullptr);
    EXPECT_FALSE(fs::exists(path_));
}

}  // namespace debug_builtins_test
