// The interpreter: runs, stack and variable instructions, branches, the verifier,
// conversions, string limits and with-blocks (its calls are vm_call_test.cpp's, the
// message pump and quits vm_pump_test.cpp's).
#include <cstring>
#include <functional>
#include <string>

#include "core/code/runtime_error.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "core/value/value_string.h"
#include "core/vm/vm_opcodes.h"
#include "vm_test_support.h"

namespace vmtest {
namespace {

TEST_F(VmTest, StoreToSelfSlotAndReturnIt) {
    TestInstance& self = AddInstance(100001, 0);
    const ScriptValue result = Run(R"(
        push.i 5
        pop.v.i self.v3
        push.v self.v3
        ret.v
    )");
    EXPECT_TRUE(IsReal(result, 5.0));
    EXPECT_TRUE(IsReal(*Slot(self, 3), 5.0));
    EXPECT_EQ(TakeError(), "");
}

TEST_F(VmTest, EmptyCodeLeavesResultUntouched) {
    AddInstance(100001, 0);
    const ScriptValue result = Run("", nullptr, ScriptValue::Real(42.0));
    EXPECT_TRUE(IsReal(result, 42.0));
}

TEST_F(VmTest, ValueLeftOnTopBecomesResultWithoutRet) {
    AddInstance(100001, 0);
    EXPECT_TRUE(IsReal(Run("push.d 2.5\nconv.d.v"), 2.5));
}

TEST_F(VmTest, ItemsLeftOnTheStackAreReleased) {
    AddInstance(100001, 0);
    // A copy of the global's string stays beneath the result when the run ends.
    const ScriptValue result = Run(R"(
        push.s "keep"
        conv.s.v
        pop.v.v global.v0
        push.v global.v0
        push.d 1
        ret.d
    )");
    EXPECT_TRUE(IsReal(result, 1.0));
    ASSERT_EQ(Variable.GlobalObject->slots[0].Kind(), KIND_STRING);
    EXPECT_EQ(Variable.GlobalObject->slots[0].str->refCount, 1);

    // pop.e dropping items releases them: the copy on top, then the copy moved
    // beneath the item kept.
    const char* const drops[] = {
        "push.d 2\nconv.d.v\npush.v global.v0\npop.e.v 0 4\nret.v",
        "push.v global.v0\npush.d 2\nconv.d.v\npop.e.v 4 4\nret.v",
    };
    for (const char* program : drops) {
        SCOPED_TRACE(program);
        EXPECT_TRUE(IsReal(Run(program), 2.0));
        ASSERT_EQ(Variable.GlobalObject->slots[0].Kind(), KIND_STRING);
        EXPECT_EQ(Variable.GlobalObject->slots[0].str->refCount, 1);
    }
}

TEST_F(VmTest, PushConstantsOfEveryType) {
    AddInstance(100001, 0);
    struct Case {
        const char* program;
        ScriptValue expected;
    };
    const Case cases[] = {
        {"push.i.e 65535\nret.i", ScriptValue::Real(-1.0)},  // sign-extended immediate
        {"push.i -7\nret.i", ScriptValue::Real(-7.0)},
        {"push.d 1.25\nret.d", ScriptValue::Real(1.25)},
        {"push.f 0.5\nret.f", ScriptValue::Real(0.5)},
        {"push.l 4294967296\nret.l", ScriptValue::Real(4294967296.0)},
        {"push.b true\nret.b", ScriptValue::Bool(true)},
    };
    for (const Case& c : cases) {
        const ScriptValue result = Run(c.program);
        EXPECT_EQ(result.Kind(), c.expected.Kind()) << c.program;
        EXPECT_EQ(result.real, c.expected.real) << c.program;
    }
}

TEST_F(VmTest, PushStringAndEmptyEntry) {
    AddInstance(100001, 0);
    ScriptValue result = Run("push.s \"hello\"\nret.s");
    ASSERT_EQ(result.Kind(), KIND_STRING);
    EXPECT_STREQ(ScriptValue_GetString(&result), "hello");
    ScriptValue_Free(&result);
    // An empty table entry pushes a null string, which reads as the empty text.
    result = Run("push.s \"\"\nret.s");
    ASSERT_EQ(result.Kind(), KIND_STRING);
    EXPECT_EQ(result.str, nullptr);
}

TEST_F(VmTest, UnsetGlobalReadGivesItsMessage) {
    AddInstance(100001, 0);
    Run("push.g.v v2\nret.v");
    const std::string expected = std::string("global variable ") +
                                 Variable_GetName("test_code", SELECTOR_GLOBAL, 100002) +
                                 "(100002, -2147483648) not set before reading it.";
    EXPECT_EQ(TakeError(), expected);
}

TEST_F(VmTest, UnsetLocalAndSelfReadsGiveTheirMessages) {
    AddInstance(100001, 0);
    Run("push.l.v v1\nret.v");
    EXPECT_EQ(TakeError(), std::string("local variable ") + Variable_GetName("test_code", SELECTOR_LOCAL, 100001) +
                               "(100001, -2147483648) not set before reading it.");
    Run("push.v self.v4\nret.v");
    EXPECT_EQ(TakeError(), std::string("Variable obj_player.") + Variable_GetName("test_code", SELECTOR_SELF, 100004) +
                               "(100004, -2147483648) not set before reading it.");
}

TEST_F(VmTest, StoreAndLoadThroughEverySelector) {
    TestInstance& self = AddInstance(100001, 0);
    TestInstance& enemyA = AddInstance(100002, 1);
    TestInstance& enemyB = AddInstance(100003, 1);
    TestInstance& bullet = AddInstance(100004, 2);

    // Global, local and self round trips, summed.
    ScriptValue result = Run(R"(
        push.i 1
        pop.v.i global.v0
        push.i 2
        pop.v.i local.v1
        push.i 4
        pop.v.i self.v2
        push.v global.v0
        push.v local.v1
        add.v.v
        push.v self.v2
        add.v.v
        ret.v
    )");
    EXPECT_TRUE(IsReal(result, 7.0));
    EXPECT_TRUE(IsReal(Variable.GlobalObject->slots[0], 1.0));
    EXPECT_TRUE(IsReal(*Slot(self, 2), 4.0));

    // An object index writes every instance of the object and reads the first.
    result = Run(R"(
        push.d 9
        pop.v.d 1.v5
        push.v 1.v5
        ret.v
    )");
    EXPECT_TRUE(IsReal(result, 9.0));
    EXPECT_TRUE(IsReal(*Slot(enemyA, 5), 9.0));
    EXPECT_TRUE(IsReal(*Slot(enemyB, 5), 9.0));
    EXPECT_EQ(Slot(bullet, 5)->Kind(), KIND_UNSET);

    // An instance id reaches that instance only; the selector may come from the stack.
    result = Run(R"(
        push.i 3
        pop.v.i 100004.v6
        push.i 100004
        push.v stack.v6
        ret.v
    )");
    EXPECT_TRUE(IsReal(result, 3.0));
    EXPECT_TRUE(IsReal(*Slot(bullet, 6), 3.0));
    EXPECT_EQ(Slot(enemyA, 6)->Kind(), KIND_UNSET);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(VmTest, ArrayElementsThroughAnIndexOnTheStack) {
    TestInstance& self = AddInstance(100001, 0);
    // pop.i.v: the value on top, the index beneath it.
    const ScriptValue result = Run(R"(
        push.i 2
        push.d 7.5
        conv.d.v
        pop.i.v self.v1[]
        push.i 2
        push.v self.v1[]
        ret.v
    )");
    EXPECT_TRUE(IsReal(result, 7.5));
    EXPECT_EQ(Slot(self, 1)->Kind(), KIND_ARRAY);
    EXPECT_EQ(ScriptValue_ArrayRowLength(Slot(self, 1), 0), 3);
}

TEST_F(VmTest, AnIndexPastTheLastRowIsAnOutOfRangeError) {
    TestInstance& self = AddInstance(100001, 0);
    const std::string name = Variable_GetName("test_code", SELECTOR_SELF, 100001);
    // Each program first makes self.v1 a one-row array of 4 elements, unless it
    // starts with the refused store.
    const std::string fill = "push.i 3\npush.d 1\nconv.d.v\npop.i.v self.v1[]\n";
    struct Case {
        std::string program;
        std::string error;
        int32_t rowCount;  // of self.v1 afterwards (0: not an array)
    };
    const Case cases[] = {
        {"push.i 2000000000\npush.d 7.5\nconv.d.v\npop.i.v self.v1[]",
         "Pop :: Execution Error - Variable Index [62500,0] out of range [0,-1] - -1." + name + "(100001,2000000000)",
         0},
        {fill + "push.i 2147483647\npush.d 7.5\nconv.d.v\npop.i.v self.v1[]",
         "Pop :: Execution Error - Variable Index [67108,27647] out of range [1,-1] - -1." + name +
             "(100001,2147483647)",
         1},
        {fill + "push.i 1024000000\npush.v self.v1[]\nret.v",
         "Push :: Execution Error - Variable Index [32000,0] out of range [1,-1] - -1." + name + "(100001,1024000000)",
         1},
    };
    for (const Case& c : cases) {
        ScriptValue_Free(Slot(self, 1));
        *Slot(self, 1) = ScriptValue::Unset();
        Run(c.program);
        EXPECT_EQ(TakeError(), c.error);
        EXPECT_EQ(ScriptValue_ArrayRowCount(Slot(self, 1)), c.rowCount) << c.program;
        if (c.rowCount > 0) {
            EXPECT_EQ(ScriptValue_ArrayRowLength(Slot(self, 1), 0), 4);
        } else {
            EXPECT_EQ(Slot(self, 1)->Kind(), KIND_UNSET);
        }
    }
}

TEST_F(VmTest, NoInstanceForObjectAndInvalidStoreSelectors) {
    AddInstance(100001, 0);
    Run("push.v 2.v1\nret.v");
    EXPECT_EQ(TakeError(), "Unable to find any instance for object index '2' name 'obj_bullet'");
    Run("push.i 1\npop.v.i noone.v1");
    EXPECT_EQ(TakeError(), std::string("Pop :: Execution Error - Variable references invalid object (-4).") +
                               Variable_GetName("test_code", SELECTOR_NOONE, 100001));
}

TEST_F(VmTest, SlotBeyondTheInstanceIsARunTimeError) {
    AddInstance(100001, 0);
    const ScriptValue result = Run("push.i 1\npop.v.i self.v99\npush.i 2\nret.i", nullptr, ScriptValue::Real(-3));
    EXPECT_EQ(TakeError(), std::string("Pop :: Execution Error - Variable set failed ") +
                               Variable_GetName("test_code", SELECTOR_SELF, 100099) + " - read only variable?");
    // The run ended at the error: nothing after it ran.
    EXPECT_TRUE(IsReal(result, -3.0));
}

TEST_F(VmTest, DupCopiesAndSwaps) {
    AddInstance(100001, 0);
    // A count of 2 copies the top three items, in order: 1 2 3 1 2 3.
    EXPECT_TRUE(
        IsReal(Run("push.i 1\npush.i 2\npush.i 3\ndup.i 2\nadd.i.i\nadd.i.i\nadd.i.i\nadd.i.i\nadd.i.i\nret.i"), 12.0));
    // The copies keep the order: the top is the copy of 3, beneath it the copy of 2.
    EXPECT_TRUE(IsReal(Run("push.i 1\npush.i 2\npush.i 3\ndup.i 2\nsub.i.i\nret.i"), -1.0));
    // Swap mode on values with 0x11 exchanges the top two: 10 - 3.
    EXPECT_TRUE(IsReal(Run(R"(
        push.d 3
        conv.d.v
        push.d 10
        conv.d.v
        dup.v swap 1 1
        sub.v.v
        ret.v
    )"),
                       7.0));
    // Values are copied with a reference each.
    ScriptValue result = Run("push.s \"ab\"\nconv.s.v\ndup.v 0\npopz.v\nret.v");
    ASSERT_EQ(result.Kind(), KIND_STRING);
    EXPECT_EQ(result.str->refCount, 1);
    ScriptValue_Free(&result);
    // Swap mode on other types is a fatal error.
    Run("push.i 1\npush.i 2\ndup.i swap 1 1");
    ASSERT_NE(Error_GetLastText(), nullptr);
    EXPECT_NE(std::string(Error_GetLastText()->text).find("Argument type 2 currently unhandled by DoDup swap mode"),
              std::string::npos);
}

TEST_F(VmTest, BranchesAndALoop) {
    AddInstance(100001, 0);
    // sum = 0; i = 0; while (i < 100) { sum += i; i += 1 }
    const ScriptValue result = Run(R"(
        push.i 0
        pop.v.i local.v0
        push.i 0
        pop.v.i local.v1
    loop:
        push.l.v v1
        push.i 100
        set.i.v lt
        bf done
        push.l.v v0
        push.l.v v1
        add.v.v
        pop.v.v local.v0
        push.l.v v1
        push.i.e 1
        add.i.v
        pop.v.v local.v1
        b loop
    done:
        push.l.v v0
        ret.v
    )");
    EXPECT_TRUE(IsReal(result, 4950.0));
    // bt jumps on non-zero only.
    EXPECT_TRUE(IsReal(Run("push.i 1\nbt yes\npush.i 10\nret.i\nyes:\npush.i 20\nret.i"), 20.0));
    EXPECT_TRUE(IsReal(Run("push.i 0\nbt yes\npush.i 10\nret.i\nyes:\npush.i 20\nret.i"), 10.0));
}

TEST_F(VmTest, BranchOffsetMinusOneTargetsTheWordBefore) {
    const uint32_t word = (static_cast<uint32_t>(OP_B) << 24) | 0x7FFFFFu;
    EXPECT_EQ(VM_WordBranchOffset(word), -1);
}

TEST_F(VmTest, ArrayIndexCheckForm) {
    AddInstance(100001, 0);
    Run("push.i 31999\nbreak 65535\npopz.i");
    EXPECT_EQ(TakeError(), "");
    Run("push.i 32000\nbreak 65535\npopz.i");
    EXPECT_EQ(TakeError(), "Array index must be < 32000");
    Run("push.i -1\nbreak 65535\npopz.i");
    EXPECT_EQ(TakeError(), "Array index must be +'ve");
}

TEST_F(VmTest, PopBelowTheFrameIsAnError) {
    AddInstance(100001, 0);
    Run("popz.v\npush.i 1\nret.i");
    EXPECT_NE(TakeError().find("Stack underflow"), std::string::npos);
    Run("add.i.i");
    EXPECT_NE(TakeError().find("Stack underflow"), std::string::npos);
}

TEST_F(VmTest, RefusedBytecodeNeverRuns) {
    TestInstance& self = AddInstance(100001, 0);
    struct Case {
        std::vector<uint32_t> words;
        const char* reason;
    };
    const uint32_t store = (0x45u << 24) | (2u << 20) | (5u << 16) | 0xFFFFu;  // pop.v.i self
    const Case cases[] = {
        {{0x84000001u, 0xB6000010u}, "outside the code"},           // b past the end
        {{0xC0020000u, 7u, 0xB6FFFFFFu}, "inside an instruction"},  // b into an operand
        {{0x84000001u, 0x17000000u}, "unknown opcode 0x17"},
        {{0xC0000000u, 0u}, "runs past the end"},  // push.d cut short
        {{0x84000001u, store, 0xA0000000u | 50000u}, "neither a builtin variable nor a slot"},
        {{0xC0060000u, 9u}, "outside the string table"},
        {{0xD9020000u, 99999999u}, "names no function"},
        {{0x0C920000u}, "invalid types"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes(c.words.size() * 4);
        std::memcpy(bytes.data(), c.words.data(), bytes.size());
        char error[256];
        EXPECT_FALSE(VM_Verify(bytes.data(), static_cast<int32_t>(bytes.size()), 0, error, sizeof error));
        EXPECT_NE(std::string(error).find(c.reason), std::string::npos) << error;

        CCode code(-1, false);
        code.name = "bad_code";
        code.bytecode = new VMBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        ScriptValue result = ScriptValue::Real(-5);
        VM::Exec(&code, self.AsInstance(), nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        EXPECT_TRUE(IsReal(result, -5.0));
        EXPECT_EQ(code.bytecode->verified, -1);
    }
    EXPECT_EQ(Slot(self, 3)->Kind(), KIND_UNSET);
}

TEST_F(VmTest, VerifierEntryOffsetsAndAcceptedForms) {
    // push.i 1 (8 bytes), ret.i
    const uint32_t words[] = {0xC0020000u, 1u, 0x9C020000u};
    const uint8_t* code = reinterpret_cast<const uint8_t*>(words);
    char error[256];
    EXPECT_TRUE(VM_Verify(code, sizeof words, 0, error, sizeof error)) << error;
    EXPECT_TRUE(VM_Verify(code, sizeof words, 8, error, sizeof error)) << error;
    EXPECT_TRUE(VM_Verify(code, sizeof words, 12, error, sizeof error)) << error;  // the end: nothing runs
    EXPECT_FALSE(VM_Verify(code, sizeof words, 4, error, sizeof error));
    EXPECT_NE(std::string(error).find("entry offset 4 is not an instruction"), std::string::npos);
    EXPECT_FALSE(VM_Verify(code, sizeof words, 16, error, sizeof error));
    EXPECT_FALSE(VM_Verify(code, 10, 0, error, sizeof error));  // ends inside a word
    // A branch to the end of the code, and the early exit of a with-block (no target).
    const uint32_t edges[] = {0xB6000002u, 0xBBF00000u};
    EXPECT_TRUE(VM_Verify(reinterpret_cast<const uint8_t*>(edges), sizeof edges, 0, error, sizeof error)) << error;
}

TEST_F(VmTest, UpgradeRewritesOldIndexes) {
    // Old index 17 (a comparison) becomes set with kind 1; old 1 becomes pop with its operand.
    uint32_t words[] = {0x11520000u, 0x41250000u, 0xA0000000u | 100001u, 0x1F000000u};
    ASSERT_TRUE(VM_UpgradeBytecode(reinterpret_cast<uint8_t*>(words), sizeof words));
    EXPECT_EQ(words[0], 0x15520100u);
    EXPECT_EQ(words[1], 0x45250000u);
    EXPECT_EQ(words[2], 0xA0000000u | 100001u);  // the operand is left alone
    EXPECT_EQ(words[3], 0x1F000000u);
    // A cut operand leaves damaged code untouched.
    uint32_t damaged[] = {0x11520000u, 0x41250000u};
    EXPECT_FALSE(VM_UpgradeBytecode(reinterpret_cast<uint8_t*>(damaged), sizeof damaged));
    EXPECT_EQ(damaged[0], 0x11520000u);
}

TEST_F(VmTest, RotateAndBuiltinVariables) {
    AddInstance(100001, 0);
    // pop.e with n words equal to the item's size exchanges the top two.
    EXPECT_TRUE(IsReal(Run("push.d 3\nconv.d.v\npush.d 10\nconv.d.v\npop.e.v 4 0\nsub.v.v\nret.v"), 7.0));
    EXPECT_TRUE(IsReal(Run("push.i 3\npush.i 10\npop.e.i 1 0\nsub.i.i\nret.i"), 7.0));
    // push.b calls the builtin variable's getter.
    const int32_t index = BuiltinVariable.Count;
    BuiltinVariable_Add(
        "vm_test_answer",
        [](CInstance*, int32_t, ScriptValue* out) {
            *out = ScriptValue::Real(42);
            return true;
        },
        nullptr);
    EXPECT_TRUE(IsReal(Run("push.b.v " + std::to_string(index) + "\nret.v"), 42.0));
    // pushv reads variable id -1 of self, which is no variable: nothing is read.
    Run("pushv.v self\nret.v");
    EXPECT_EQ(TakeError(), std::string("Variable obj_player.") + Variable_GetName("test_code", SELECTOR_SELF, -1) +
                               "(-1, -2147483648) not set before reading it.");
}

TEST_F(VmTest, ConversionsAndComparisons) {
    AddInstance(100001, 0);
    struct Case {
        const char* program;
        double expected;
    };
    const Case cases[] = {
        {"push.i 2147483647\npush.i 1\nadd.i.i\nret.i", -2147483648.0},
        {"push.d 0.1\npush.d 0.2\nadd.d.d\npush.d 0.3\nset.d.d eq\nret.i", 1.0},
        {"push.d 7.9\npush.d 2.2\nrem.d.d\nret.d", 3.0},
        {"push.d -7.5\npush.i 2\nmod.i.d\nret.d", -1.5},
        {"push.s \"true\"\nconv.s.b\nret.b", 1.0},
        {"push.s \"TRUE\"\nconv.s.b\nret.b", 0.0},
        {"push.d 0.5\nconv.d.b\nret.b", 0.0},
        {"push.d 0.51\nconv.d.b\nret.b", 1.0},
        {"push.b 2\nnot.b.b\nret.i", 0.0},
        {"push.d 1\nnot.d.d\nret.d", -2.0},
        // Doubles outside the integer range convert to the type's minimum.
        {"push.d 1e300\nconv.d.i\nret.i", -2147483648.0},
        {"push.d 1e300\nconv.d.v\nconv.v.i\nret.i", -2147483648.0},
        {"push.d -1e300\nconv.d.l\nret.l", -9223372036854775808.0},
        {"push.i 3\npush.s \"ab\"\nmul.s.i\nconv.s.v\npush.s \"ababab\"\nconv.s.v\nset.v.v eq\nret.i", 1.0},
        {"push.i -1\npush.s \"ab\"\nmul.s.i\nconv.s.v\npush.s \"\"\nconv.s.v\nset.v.v eq\nret.i", 1.0},
        // The smallest integers by -1 wrap instead of trapping.
        {"push.i -2147483648\npush.i -1\ndiv.i.i\nret.i", -2147483648.0},
        {"push.i -2147483648\npush.i -1\nrem.i.i\nret.i", -2147483648.0},
        {"push.i -2147483648\npush.i -1\nmod.i.i\nret.i", 0.0},
        {"push.l -9223372036854775808\npush.i -1\ndiv.i.l\nret.l", -9223372036854775808.0},
        {"push.l -9223372036854775808\npush.i -1\nmod.i.l\nret.l", 0.0},
        // Shift counts: modulo 32 for two int32s, 64 and more give 0 or -1 otherwise.
        {"push.i 1\npush.i 33\nshl.i.i\nret.i", 2.0},
        {"push.i -8\npush.i 32\nshr.i.i\nret.i", -8.0},
        {"push.l 1\npush.i 64\nshl.i.l\nret.l", 0.0},
        {"push.l -8\npush.l 200\nshr.l.l\nret.l", -1.0},
        {"push.d 1e300\nconv.d.l\nret.l", -9223372036854775808.0},
        // Texts past the integer range saturate at 64 bits, then keep the low 32.
        {"push.s \"99999999999999999999\"\nconv.s.i\nret.i", -1.0},
        {"push.s \"-99999999999999999999\"\nconv.s.l\nret.l", 0.0},
    };
    for (const Case& c : cases) {
        const ScriptValue result = Run(c.program);
        EXPECT_EQ(result.real, c.expected) << c.program;
        EXPECT_EQ(TakeError(), "") << c.program;
    }
    const Case failures[] = {
        {"push.d 7\npush.d 0.4\nrem.d.d\nret.d", 0},
        {"push.d 1\npush.d 1e-11\nmod.d.d\nret.d", 0},
        {"push.i 5\npush.i 0\ndiv.i.i\nret.i", 0},
        {"push.s \"a\"\nconv.s.v\npush.d 1\nadd.d.v\nret.v", 0},
    };
    const char* const messages[] = {"DoRem :: Divide by zero", "DoMod :: Divide by zero", "DoDiv :: Divide by zero",
                                    "DoAdd :: Execution Error"};
    for (size_t i = 0; i < std::size(failures); ++i) {
        Run(failures[i].program);
        EXPECT_EQ(TakeError(), messages[i]) << failures[i].program;
    }
}

// Every way a string grows has one limit, ValueSettings.StringLengthLimit (STRING_MAX_LENGTH), and
// one non-fatal message past it: nothing is allocated for the result, the run goes
// on, and what the string held is kept (a repetition, a new string, gives the empty
// string). The limit is lowered here so the texts stay small; repetitions past the
// real limit are refused before anything is allocated.
TEST_F(VmTest, EveryWayAStringGrowsHasOneLimitAndOneNonFatalMessage) {
    AddInstance(100001, 0);
    ASSERT_EQ(ValueSettings.StringLengthLimit, STRING_MAX_LENGTH);
    struct RestoreLimit {
        ~RestoreLimit() { ValueSettings.StringLengthLimit = STRING_MAX_LENGTH; }
    } const restore;
    constexpr int64_t kHalf = 33;  // two of these are one byte too many
    ValueSettings.StringLengthLimit = 2 * kHalf - 1;
    char* half = static_cast<char*>(MEM_ALLOC(kHalf + 1));
    std::memset(half, 'h', kHalf);
    half[kHalf] = '\0';
    // The report of the last error, and none kept after it.
    auto takeReport = [] {
        const std::string text = Error_GetLastText() != nullptr ? Error_GetLastText()->text : "";
        Error_SetLastText(nullptr);
        return text;
    };
    auto expectRefused = [&](const std::string& report, const std::string& who, const std::string& bytes) {
        EXPECT_NE(report.find(who + " : the result would be too long (" + bytes + " bytes)"), std::string::npos)
            << report;
    };
    Error_SetLastText(nullptr);
    // The library paths name the builtin being called (as ds_grid_add's cell sums do).
    const char* const savedName = Builtin_CurrentName;
    Builtin_CurrentName = "ds_grid_add";
    struct Path {
        const char* name;
        std::function<void()> grow;
    } const paths[] = {
        {"String_Concat names the builtin being called and answers the first text",
         [&] {
             char* joined = String_Concat(half, half);
             ASSERT_NE(joined, nullptr);
             EXPECT_EQ(std::strlen(joined), static_cast<size_t>(kHalf));
             MEM_FREE(joined);
             expectRefused(takeReport(), "ds_grid_add", std::to_string(2 * kHalf));
         }},
        {"TextBuffer_Append keeps the text so far and drops later appends without a second message",
         [&] {
             char* start = nullptr;
             char* cursor = nullptr;
             size_t capacity = 0;
             EXPECT_TRUE(TextBuffer_Append(&cursor, &start, &capacity, half));
             EXPECT_FALSE(TextBuffer_Append(&cursor, &start, &capacity, half));
             expectRefused(takeReport(), "ds_grid_add", std::to_string(2 * kHalf));
             EXPECT_FALSE(TextBuffer_Append(&cursor, &start, &capacity, "x"));
             EXPECT_EQ(takeReport(), "");
             EXPECT_EQ(cursor - start, kHalf);
             EXPECT_EQ(std::strlen(start), static_cast<size_t>(kHalf));
             MEM_FREE(start);
         }},
        {"StringBuilder keeps the text so far and drops later appends without a second message",
         [&] {
             StringBuilder builder;
             builder.Append(half);
             builder.Append(half);
             expectRefused(takeReport(), "ds_grid_add", std::to_string(2 * kHalf));
             builder.Append("x");
             EXPECT_EQ(takeReport(), "");
             EXPECT_EQ(builder.length, kHalf);
             EXPECT_EQ(std::strlen(builder.c_str()), static_cast<size_t>(kHalf));
         }},
        {"the interpreter's concatenation answers its first operand",
         [&] {
             const ScriptValue result =
                 Run("push.i " + std::to_string(kHalf) + "\npush.s \"h\"\nmul.s.i\nconv.s.v\ndup.v 0\nadd.v.v\nret.v");
             EXPECT_EQ(TakeError(), "");
             expectRefused(takeReport(), "DoAdd", std::to_string(2 * kHalf));
             ASSERT_EQ(result.Kind(), KIND_STRING);
             EXPECT_EQ(result.str->length, kHalf);
             EXPECT_EQ(result.str->text[kHalf - 1], 'h');
             ScriptValue_Free(const_cast<ScriptValue*>(&result));
         }},
        {"the interpreter's repetition answers the empty string",
         [&] {
             ValueSettings.StringLengthLimit = STRING_MAX_LENGTH;
             const std::pair<const char*, const char*> repeats[] = {
                 {"push.i 1073741824\npush.s \"ab\"\nmul.s.i", "2147483648"},
                 {"push.d 1e18\npush.s \"ab\"\nmul.s.d", "2000000000000000000"},
             };
             for (const auto& [program, bytes] : repeats) {
                 SCOPED_TRACE(program);
                 const ScriptValue result = Run(std::string(program) + "\nconv.s.v\nret.v");
                 EXPECT_EQ(TakeError(), "");
                 expectRefused(takeReport(), "DoMul", bytes);
                 ASSERT_EQ(result.Kind(), KIND_STRING);
                 EXPECT_STREQ(result.str->text, "");
                 ScriptValue_Free(const_cast<ScriptValue*>(&result));
             }
         }},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.name);
        path.grow();
    }
    Builtin_CurrentName = savedName;
    // At the limit itself the text is built.
    ValueSettings.StringLengthLimit = 2 * kHalf - 1;
    char* exact = String_Concat(half, half + 1);
    EXPECT_EQ(std::strlen(exact), static_cast<size_t>(2 * kHalf - 1));
    EXPECT_EQ(takeReport(), "");
    const ScriptValue joined =
        Run("push.s \"" + std::string(half) + "\"\npush.s \"" + std::string(half + 1) + "\"\nadd.s.s\nret.s");
    ASSERT_EQ(joined.Kind(), KIND_STRING);
    EXPECT_EQ(joined.str->length, 2 * kHalf - 1);
    EXPECT_EQ(takeReport(), "");
    ScriptValue_Free(const_cast<ScriptValue*>(&joined));
    ValueSettings.StringLengthLimit = STRING_MAX_LENGTH;
    MEM_FREE(exact);
    MEM_FREE(half);
}

// ---------------------------------------------------------------------------
// With-blocks

class VmWithTest : public VmTest {
protected:
    // The main instance (v0 = 9) and instances of object 1 numbered 1..n in v0.
    void SetUpInstances(int n) {
        TestInstance& main = AddInstance(100001, 0);
        *Slot(main, 0) = ScriptValue::Real(9);
        for (int i = 1; i <= n; ++i) *Slot(AddInstance(100001 + i, 1), 0) = ScriptValue::Real(i);
    }
    // Visits object 1 (or `selector`) and answers the visit order as digits, then
    // 9 when self is the main instance again.
    double VisitOrder(const std::string& selector = "push.i 1") {
        return Run(selector + R"(
            push.i 0
            pop.v.i global.v1
            pushenv end
        start:
            push.v global.v1
            push.i 10
            mul.i.v
            push.v self.v0
            add.v.v
            pop.v.v global.v1
        end:
            popenv start
            push.v global.v1
            push.i 10
            mul.i.v
            push.v self.v0
            add.v.v
            ret.v
        )")
            .real;
    }
};

TEST_F(VmWithTest, TwoInstancesRunInOrderThreeInReverse) {
    SetUpInstances(2);
    EXPECT_EQ(VisitOrder(), 129.0);
    AddInstance(100004, 1);
    *Slot(world_.instances.back(), 0) = ScriptValue::Real(3);
    EXPECT_EQ(VisitOrder(), 3219.0);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(VmWithTest, SelectorsThatRunNothingOrOnce) {
    SetUpInstances(3);
    EXPECT_EQ(VisitOrder("push.i.e -4"), 9.0);     // noone: nothing, self unchanged
    EXPECT_EQ(VisitOrder("push.i.e -1"), 99.0);    // self once
    EXPECT_EQ(VisitOrder("push.i 100003"), 29.0);  // one instance by id
    EXPECT_EQ(VisitOrder("push.i 100077"), 9.0);   // a missing id: nothing
    world_.instances[2].deactivated = true;        // instance 2 of object 1
    EXPECT_EQ(VisitOrder(), 139.0);                // two left: in order
    EXPECT_EQ(VisitOrder("push.i 100003"), 9.0);
    EXPECT_EQ(TakeError(), "");
    VisitOrder("push.i.e -5");
    EXPECT_EQ(TakeError(), "Cannot use global in with statement");
}

TEST_F(VmWithTest, BreakingOutRestoresSelfAndFreesTheVisits) {
    SetUpInstances(3);
    const ScriptValue result = Run(R"(
        push.i 1
        pushenv end
    start:
        push.v self.v0
        pop.v.v global.v1
        popenv exit
        b after
    end:
        popenv start
    after:
        push.v global.v1
        push.i 10
        mul.i.v
        push.v self.v0
        add.v.v
        ret.v
    )");
    EXPECT_EQ(result.real, 39.0);  // the third instance first, then out with self restored
    EXPECT_EQ(TakeError(), "");
    // popenv with no block to leave is an error, not a crash.
    Run("push.i 1\npopenv exit\nret.i");
    EXPECT_EQ(TakeError(), "DoPopEnv :: no with-block to leave");
}

}  // namespace
}  // namespace vmtest
