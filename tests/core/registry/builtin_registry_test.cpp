// The builtin function table: registration, growth, rebinding, look-up precedence,
// calls by index, the start-up registration of the families, and base64.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base64.h"
#include "core/code/code.h"
#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "data/buffer/buffer_builtins.h"
#include "data/ds/builtins/ds_functions.h"
#include "data/file/file_functions.h"
#include "services/buffer_async.h"
#include "services/http_builtins.h"
#include "stdlib/array_builtins.h"
#include "stdlib/math_builtins.h"
#include "stdlib/string_builtins.h"
#include "support/log_capture.h"
#include "value_test_support.h"

namespace {

// Drives the builtin table with small routines that log which of them ran and what the
// current-builtin name was at that moment, then compares the log, the table's entries and the ids
// that look-ups return. The table, the family registrars, the two look-up hooks, the code mode and
// the current name are process-wide, so the fixture resets them around each test, and ids
// therefore count from 0 in each one. The later registry tests install family registrars first and
// only then run the start-up registration. The base64 tests at the end use none of this state.
std::vector<std::string> g_builtinCalls;

// Answers its argument count, so a test can see from the result how many arguments reached the
// routine: a call with 3 gives 3.0.
void BuiltinA(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue*) {
    g_builtinCalls.push_back(std::string("A:") + Builtin_CurrentNameForMessage());
    result = ScriptValue::Real(argc);
}
void BuiltinB(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    g_builtinCalls.push_back(std::string("B:") + Builtin_CurrentNameForMessage());
    result = ScriptValue::Real(2);
}
// Calls builtin 0 from inside a builtin, as a script run from a builtin would (a
// run keeps the current-builtin name).
void BuiltinNested(ScriptValue& result, CInstance* self, CInstance* other, int32_t, ScriptValue*) {
    ScriptValue inner = ScriptValue::Undefined();
    {
        // The inner block ends before the log line below, and with it the keeper's life: its end
        // puts back the name that calling entry 0 replaced. Read inside the block, the name would
        // still be entry 0's.
        const BuiltinNameKeeper run;
        Builtin_CallByIndex(0, inner, self, other, 0, nullptr);
    }
    g_builtinCalls.push_back(std::string("N:") + Builtin_CurrentNameForMessage());
    result = inner;
}

class BuiltinRegistryTest : public ::testing::Test {
protected:
    // Resets before the test as well as after it, because tests outside this fixture may have left
    // entries in the shared table, and the tests here rely on the first addition getting index 0.
    void SetUp() override {
        Reset();
        g_builtinCalls.clear();
    }
    void TearDown() override { Reset(); }
    static void Reset() {
        Builtin_FreeTable();
        for (int32_t i = 0; i < BUILTIN_FAMILY_COUNT; ++i)
            Builtin_SetFamilyRegistrar(static_cast<BuiltinFamily>(i), nullptr);
        // Both hooks are asked before the table, so one left installed would hide builtins from
        // the next test's look-ups.
        Function_SetScriptLookup(nullptr);
        Function_SetExtensionLookup(nullptr);
        Code_CompiledMode = true;
        Builtin_CurrentName = nullptr;
    }
    // The id starts at a value that is not FUNCTION_ID_NONE, so a miss that returned false without
    // writing the id fails the check: a miss has to do both.
    static int32_t Find(const char* name) {
        int32_t id = 12345;
        const bool found = Function_Find(name, &id);
        EXPECT_EQ(found, id != FUNCTION_ID_NONE) << (name ? name : "(null)");
        return id;
    }
};

TEST_F(BuiltinRegistryTest, FindPrefersScriptsThenExtensionsThenBuiltins) {
    Function_Add("draw_sprite", BuiltinA, 4);
    Function_Add("script_execute", BuiltinB, -1);
    Function_Add("ext_only", BuiltinA, 0);
    Function_Add("draw_sprite", BuiltinB, 4);  // a duplicate: look-ups find the first
    // A look-up hook answers an index, or -1 for a name it does not know. The hooks are plain
    // function pointers, so the lambdas may capture nothing.
    Function_SetScriptLookup([](const char* name) { return std::strcmp(name, "draw_sprite") == 0 ? 3 : -1; });
    // Claims draw_sprite as well as ext_only, so that name is known to all three sources and its
    // result shows the whole precedence.
    Function_SetExtensionLookup([](const char* name) {
        return std::strcmp(name, "ext_only") == 0 || std::strcmp(name, "draw_sprite") == 0 ? 7 : -1;
    });

    EXPECT_EQ(Find("draw_sprite"), FUNCTION_ID_SCRIPT_BASE + 3);
    EXPECT_EQ(Find("ext_only"), FUNCTION_ID_EXTENSION_BASE + 7);
    Function_SetScriptLookup(nullptr);
    Function_SetExtensionLookup(nullptr);
    // With the hooks gone the same names fall back to the table, where draw_sprite gives 0, the
    // first of its entries, and not 3, the duplicate.
    EXPECT_EQ(Find("draw_sprite"), 0);
    EXPECT_EQ(Find("ext_only"), 2);
    EXPECT_EQ(Find("Draw_Sprite"), FUNCTION_ID_NONE);  // case-sensitive
    EXPECT_EQ(Find(""), FUNCTION_ID_NONE);
    EXPECT_EQ(Find(nullptr), FUNCTION_ID_NONE);
    EXPECT_EQ(Find("missing"), FUNCTION_ID_NONE);
}

TEST_F(BuiltinRegistryTest, ScriptExecuteDependsOnTheCodeMode) {
    // Takes index 0, so script_execute gets 1 and its table index cannot be mistaken for a zeroed
    // result.
    Function_Add("other", BuiltinA, 0);
    Function_Add("script_execute", BuiltinB, -1);
    Code_CompiledMode = true;
    EXPECT_EQ(Find("script_execute"), 1);
    Code_CompiledMode = false;
    // In this mode the name gives a fixed special id although the table still holds the entry at
    // index 1.
    EXPECT_EQ(Find("script_execute"), FUNCTION_ID_SCRIPT_EXECUTE);
    // A script of that name still wins in both modes.
    Function_SetScriptLookup([](const char* name) { return std::strcmp(name, "script_execute") == 0 ? 0 : -1; });
    EXPECT_EQ(Find("script_execute"), FUNCTION_ID_SCRIPT_BASE);
}

TEST_F(BuiltinRegistryTest, TableGrowsBy500AndKeepsEveryIndex) {
    char name[32];
    // 1001 additions cross two growth steps: the 501st takes the capacity from 500 to 1000 and the
    // 1001st takes it to 1500.
    for (int32_t i = 0; i < 1001; ++i) {
        std::snprintf(name, sizeof name, "f_%d", i);
        // Function_Add answers the new entry count, not the index, so the index of the entry just
        // added is the answer minus 1.
        EXPECT_EQ(Function_Add(name, (i & 1) ? BuiltinA : BuiltinB, i % 5), i + 1);
        // Index 499 is the 500th entry: it fills the first block exactly and must not make the
        // table grow yet.
        if (i == 499) {
            EXPECT_EQ(Builtin.Capacity, 500);
        }
        if (i == 500) {
            EXPECT_EQ(Builtin.Capacity, 1000);
        }
    }
    EXPECT_EQ(Builtin.Capacity, 1500);
    // These indices lie at both ends of the table and on both sides of each growth step, where an
    // entry lost or moved by the enlargement would show. Index 499, for example, must still hold
    // f_499, BuiltinA and 499 % 5 = 4 arguments.
    for (int32_t i : {0, 1, 499, 500, 501, 999, 1000}) {
        std::snprintf(name, sizeof name, "f_%d", i);
        EXPECT_EQ(Find(name), i);
        const char* entryName = nullptr;
        BuiltinFunction function = nullptr;
        int32_t argc = 0;
        ASSERT_TRUE(Builtin_GetEntry(i, &entryName, &function, &argc));
        EXPECT_STREQ(entryName, name);
        EXPECT_EQ(function, (i & 1) ? BuiltinA : BuiltinB);
        EXPECT_EQ(argc, i % 5);
    }
}

TEST_F(BuiltinRegistryTest, LongNamesAreCutInsideTheEntry) {
    const std::string exact(63, 'x');
    // 77 characters, of which the entry keeps the first 63 and a terminating zero.
    const std::string longer = std::string(63, 'y') + "_overflow_text";
    Function_Add(exact.c_str(), BuiltinA, 0);
    Function_Add(longer.c_str(), BuiltinB, 0);
    EXPECT_STREQ(Builtin.Functions[0].name, exact.c_str());
    EXPECT_EQ(std::string(Builtin.Functions[1].name), std::string(63, 'y'));
    // The routine is checked too, since name text running past its field could overwrite the rest
    // of the entry.
    EXPECT_EQ(Builtin.Functions[1].function, BuiltinB);
    EXPECT_EQ(Find(exact.c_str()), 0);
}

TEST_F(BuiltinRegistryTest, RebindAndGetEntry) {
    Function_Add("vertex_begin", BuiltinA, 2);
    Function_Add("vertex_begin", BuiltinA, 2);
    // Rebinding changes the first entry of that name only; the duplicate at index 1 keeps
    // BuiltinA.
    Builtin_Rebind("vertex_begin", BuiltinB);
    Builtin_Rebind("not_there", BuiltinB);
    EXPECT_EQ(Builtin.Functions[0].function, BuiltinB);
    EXPECT_EQ(Builtin.Functions[1].function, BuiltinA);

    // The outputs are filled beforehand to show that a refused index leaves each of them
    // untouched.
    const char* name = "kept";
    BuiltinFunction function = BuiltinA;
    int32_t argc = 99;
    // With two entries, 2 is the first index past the count though still inside the first block of
    // 500, and 500 is the first past that block: the limit is the count, not the capacity.
    for (int32_t bad : {-1, 2, 500}) {
        EXPECT_FALSE(Builtin_GetEntry(bad, &name, &function, &argc));
        EXPECT_STREQ(name, "kept");
        EXPECT_EQ(function, BuiltinA);
        EXPECT_EQ(argc, 99);
    }
}

// A watched slot names the first entry holding its routine through additions,
// rebinding and freeing; no int32 id (FUNCTION_ID_NONE included) matches a slot
// that names none.
TEST_F(BuiltinRegistryTest, DirectSlotsFollowTheTable) {
    // Static because the registry keeps the slot's address and writes to it at later table
    // changes, the free in TearDown among them, when a local would be gone. The id starts at 0 so
    // that the watch has to write BUILTIN_DIRECT_NONE itself.
    static BuiltinDirectSlot slot{BuiltinB, 0};
    Builtin_WatchDirect(&slot);
    EXPECT_EQ(slot.id, BUILTIN_DIRECT_NONE);
    for (int32_t id : {FUNCTION_ID_NONE, 0, INT32_MIN, INT32_MAX}) EXPECT_FALSE(slot.Is(id)) << id;

    Function_Add("a", BuiltinA, 0);
    Function_Add("b", BuiltinB, 0);
    Function_Add("b_again", BuiltinB, 0);
    // BuiltinB sits at 1 and 2, and the slot takes the lower index. Is(2) is therefore false
    // although entry 2 holds the same routine.
    EXPECT_EQ(slot.id, 1);
    EXPECT_TRUE(slot.Is(1));
    EXPECT_FALSE(slot.Is(2));

    Builtin_Rebind("b", BuiltinA);  // the next entry holding it
    EXPECT_EQ(slot.id, 2);
    Builtin_Rebind("b_again", BuiltinA);
    EXPECT_EQ(slot.id, BUILTIN_DIRECT_NONE);
    // The slot also moves to an entry that comes earlier in the table than those it named before.
    Builtin_Rebind("a", BuiltinB);
    EXPECT_EQ(slot.id, 0);

    Builtin_WatchDirect(&slot);  // a second watch changes nothing
    Builtin_FreeTable();
    EXPECT_EQ(slot.id, BUILTIN_DIRECT_NONE);
    // Freeing the table clears the slot's id but does not end the watch: the next addition fills
    // the slot in again.
    Function_Add("b", BuiltinB, 0);
    EXPECT_EQ(slot.id, 0);
}

TEST_F(BuiltinRegistryTest, CallByIndexNamesTheCurrentBuiltin) {
    Function_Add("first", BuiltinA, -1);
    Function_Add("second", BuiltinB, 0);
    Function_Add("nested", BuiltinNested, 0);
    ScriptValue result = ScriptValue::Undefined();
    ScriptValue args[3] = {ScriptValue::Real(1), ScriptValue::Real(2), ScriptValue::Real(3)};
    Builtin_CallByIndex(0, result, nullptr, nullptr, 3, args);
    EXPECT_EQ(result.real, 3.0);
    // Entry 2 calls entry 0 without arguments, so the log gains the inner call's line first and
    // then its own, under its own name.
    Builtin_CallByIndex(2, result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(g_builtinCalls, (std::vector<std::string>{"A:first", "A:first", "N:nested"}));
    // The name stays the last builtin's (nothing but a builtin's messages reads it).
    EXPECT_STREQ(Builtin_CurrentName, "nested");
    // An entry added without a routine is called as doing nothing, and reads as having none.
    Function_Add("none", nullptr, 0);
    // Starts as a real routine so that the null read back must have been written by the call. The
    // outputs passed as null are simply not wanted.
    BuiltinFunction none = &BuiltinA;
    ASSERT_TRUE(Builtin_GetEntry(3, nullptr, &none, nullptr));
    EXPECT_EQ(none, nullptr);
    // The 5 has to survive, since an entry without a routine writes no result. The current name is
    // set to that entry all the same.
    result = ScriptValue::Real(5);
    Builtin_CallByIndex(3, result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.real, 5.0);
    EXPECT_STREQ(Builtin_CurrentName, "none");

    ErrorCapture errors;
    result = ScriptValue::Real(-7);
    // The table holds entries 0 to 3, so 4 is the first index out of range. Both bad indices
    // report an error and leave the result at -7.
    Builtin_CallByIndex(4, result, nullptr, nullptr, 0, nullptr);
    EXPECT_NE(errors.Take().find("builtin function 4"), std::string::npos);
    Builtin_CallByIndex(-1, result, nullptr, nullptr, 0, nullptr);
    EXPECT_NE(errors.Take().find("builtin function -1"), std::string::npos);
    EXPECT_EQ(result.real, -7.0);
}

// Collects the log console's text.
TEST_F(BuiltinRegistryTest, CompiledCallCopiesThePointedArgumentsAndNamesTheBuiltin) {
    // Static so that the lambda can reach it without a capture, which it needs to convert to a
    // plain function pointer.
    static int32_t seen[2];
    Function_Add(
        "pair_sum",
        [](ScriptValue& r, CInstance*, CInstance*, int32_t, ScriptValue* args) {
            seen[0] = ZQGI32(args, 0);
            seen[1] = ZQGI32(args, 1);
            r = ScriptValue::Real(seen[0] + seen[1]);
        },
        2);
    ScriptValue a = ScriptValue::Real(3), b = ScriptValue::Real(4);
    // The pointers are in the reverse order of the variables, so seen[0] is 4 only if the
    // arguments are taken in pointer order.
    ScriptValue* args[2] = {&b, &a};
    // The result's old content is released first (a leak shows under ASan).
    ScriptValue result = ScriptValue::Undefined();
    ScriptValue_NewString(&result, "old result text");
    // This form takes self and other first, then the result, the argument count, the entry's index
    // and an array of argument pointers. It answers the very result it was given.
    EXPECT_EQ(&Builtin_CallByIndex(nullptr, nullptr, result, 2, 0, args), &result);
    EXPECT_EQ(result.real, 7.0);
    EXPECT_EQ(seen[0], 4);
    EXPECT_STREQ(Builtin_CurrentName, "pair_sum");

    // More arguments than the inline array holds.
    ScriptValue many[BUILTIN_INLINE_ARGUMENTS + 3];
    ScriptValue* pointers[BUILTIN_INLINE_ARGUMENTS + 3];
    for (int32_t i = 0; i < BUILTIN_INLINE_ARGUMENTS + 3; ++i) {
        many[i] = ScriptValue::Real(i + 1);
        pointers[i] = &many[i];
    }
    // The count passed is not held to the 2 the entry declares. The routine still reads its first
    // two arguments, 1 + 2, which shows that they arrived intact.
    Builtin_CallByIndex(nullptr, nullptr, result, BUILTIN_INLINE_ARGUMENTS + 3, 0, pointers);
    EXPECT_EQ(result.real, 3.0);

    // An array where a number is read: the accessor's message names the builtin.
    ErrorCapture errors;
    ScriptValue array = ScriptValue::Undefined();
    array.kind = KIND_ARRAY;
    ScriptValue* arrayArgs[2] = {&array, &a};
    Builtin_CallByIndex(nullptr, nullptr, result, 2, 0, arrayArgs);
    // Messages count arguments from 1, so index 0 is reported as argument 1; the number in
    // brackets is the kind of the value found.
    EXPECT_NE(errors.Take().find("pair_sum argument 1 incorrect type (2) expecting a Number (ZQGI32)"),
              std::string::npos);
}

// At namespace scope so that the registrars, which are lambdas without captures, can append to it.
// The fixture does not clear it, so the test using it does.
std::vector<std::string> g_order;

TEST_F(BuiltinRegistryTest, InitRegistersTheFamiliesInOrderOnOneLogLine) {
    g_order.clear();
    // Installed out of order: the registration order is the families' own.
    Builtin_SetFamilyRegistrar(BuiltinFamily::VertexBuffer, [] {
        g_order.push_back("vertex");
        Function_Add("vertex_begin", BuiltinA, 2);
    });
    Builtin_SetFamilyRegistrar(BuiltinFamily::Buffer, [] {
        g_order.push_back("buffer");
        Function_Add("buffer_create", BuiltinA, 3);
    });
    Builtin_SetFamilyRegistrar(BuiltinFamily::Game, [] {
        g_order.push_back("game");
        Function_Add("instance_create", BuiltinA, 3);
    });
    // Adds no builtin, so it shows its place in the order without moving an index.
    Builtin_SetFamilyRegistrar(BuiltinFamily::OtherPlatforms, [] { g_order.push_back("stubs"); });
    LogCapture log;
    InitQSLFunctions();
    // The group names are logged even where no registrar is installed, as for Sound here, so the
    // line does not depend on what has been set.
    EXPECT_EQ(
        log.Text(),
        "HighScore..Game..Math..Graphic..Action..File..Resource..Interaction..3D..Particle..Misc..DS..Sound..Physics.."
        "Gamepad..Buffers..Networking..Shaders..Kavo..Fini\n");
    EXPECT_EQ(g_order, (std::vector<std::string>{"game", "buffer", "vertex", "stubs"}));
    // Indices follow the registration order, game then buffer then vertex, and not the order in
    // which the registrars were installed above.
    EXPECT_EQ(Find("instance_create"), 0);
    EXPECT_EQ(Find("buffer_create"), 1);
    EXPECT_EQ(Find("vertex_begin"), 2);
}

// Every family that has landed, registered as the program does. A family that
// lands installs its registrar here; the test then checks that it adds exactly
// the number of builtins of its group (a family still growing may add fewer),
// lists each family's names in the test's properties, and finds no name
// registered twice.
TEST_F(BuiltinRegistryTest, LandedFamiliesRegisterTheirBuiltinsOnce) {
    // A family has one registrar, so the two tables of this group are added together by a single
    // lambda.
    Builtin_SetFamilyRegistrar(BuiltinFamily::File, [] {
        InitFileFunctions();
        Function_AddTable({kHttpFunctions, kHttpFunctionCount});
    });
    Builtin_SetFamilyRegistrar(BuiltinFamily::Math, InitMathFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::DataStructures, InitDSFunctions);
    Builtin_SetFamilyRegistrar(BuiltinFamily::Buffer, [] {
        Function_AddTable({kBufferFunctions, kBufferFunctionCount});
        Function_AddTable({kBufferAsyncFunctions, kBufferAsyncFunctionCount});
        Function_AddTable({kBufferLaterFunctions, kBufferLaterFunctionCount});
    });
    const int32_t fileEntries = kFileFunctionCount + kHttpFunctionCount;
    const int32_t bufferEntries = kBufferFunctionCount + kBufferAsyncFunctionCount + kBufferLaterFunctionCount;

    // Entries each family adds in the complete runner (2,320 in all). The maths
    // group holds 74 maths, 23 string and 11 array builtins.
    constexpr int32_t kFamilyEntries[BUILTIN_FAMILY_COUNT] = {
        80, 0, 91, 108, 286, 136, 72, 205, 103, 95, 61, 99, 128, 135, 98, 18, 34, 22, 16, 15, 9, 82, 4, 352, 21, 15, 35,
    };
    // Ties the figures to their stated total. A list shorter than the family count would still
    // compile, its missing figures read as 0, and a slip in one figure would shift the sum.
    int32_t total = 0;
    for (int32_t entries : kFamilyEntries) total += entries;
    EXPECT_EQ(total, 2320);

    LogCapture log;
    InitQSLFunctions();
    int32_t registered = 0;
    for (int32_t f = 0; f < BUILTIN_FAMILY_COUNT; ++f) {
        int32_t first = -1, count = -1;
        Builtin_GetFamilyRange(static_cast<BuiltinFamily>(f), &first, &count);
        // An upper bound rather than equality, because a family may be registered only in part.
        EXPECT_LE(count, kFamilyEntries[f]) << "family " << f;
        registered += count;
        if (count == 0) continue;
        std::string names;
        for (int32_t i = first; i < first + count; ++i) names += std::string(Builtin.Functions[i].name) + " ";
        RecordProperty(
            std::string("family_") + std::to_string(f) + "_" + Builtin_FamilyGroupText(static_cast<BuiltinFamily>(f)),
            names);
    }
    // The family ranges together have to account for the whole table, so no entry was added
    // outside a family's turn.
    EXPECT_EQ(registered, Builtin.Count);
    const int32_t mathEntries = kMathFunctionCount + kStringFunctionCount + kArrayFunctionCount;
    EXPECT_EQ(mathEntries, 108);
    EXPECT_EQ(Builtin.Count, fileEntries + mathEntries + kDSFunctionCount + bufferEntries);

    // insert answers false in its second part for a name already present. Look-ups take the first
    // entry of a name, so a second one could not be reached by name.
    std::set<std::string> seen;
    for (int32_t i = 0; i < Builtin.Count; ++i) {
        EXPECT_TRUE(seen.insert(Builtin.Functions[i].name).second) << "registered twice: " << Builtin.Functions[i].name;
        // A missing routine has to be caught here, because calling such an entry does nothing and
        // reports nothing.
        EXPECT_NE(Builtin.Functions[i].function, nullptr) << Builtin.Functions[i].name;
    }
    int32_t first = -1, count = -1;
    Builtin_GetFamilyRange(BuiltinFamily::Buffer, &first, &count);
    // "File..", "Math.." and "DS.." register before "Buffers.."
    EXPECT_EQ(first, fileEntries + mathEntries + kDSFunctionCount);
    EXPECT_EQ(count, bufferEntries);
    // No registrar was installed for this family, so its range is empty.
    Builtin_GetFamilyRange(BuiltinFamily::Sound, &first, &count);
    EXPECT_EQ(count, 0);
}

// ---------------------------------------------------------------------------
// base64

TEST(Base64Test, EncodesTheRfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [plain, coded] : cases) {
        const auto n = static_cast<int32_t>(std::strlen(plain));
        // Each started group of 3 bytes gives 4 characters, plus one for the terminating zero: 4
        // bytes need 4 * (6 / 3) + 1 = 9. The fill makes sure the zero is the encoder's own.
        std::vector<char> out(4 * ((n + 2) / 3) + 1, '#');
        Base64_Encode(reinterpret_cast<const uint8_t*>(plain), n, out.data());
        EXPECT_STREQ(out.data(), coded);

        uint8_t back[16];
        // A fill other than 0 shows that the zero after the decoded bytes was written by the
        // decoder.
        std::memset(back, 0xAA, sizeof back);
        // The last argument asks for a terminating zero, which the answer does not count: "Zm9v"
        // gives 3 with the zero in back[3].
        EXPECT_EQ(Base64_Decode(coded, sizeof back, back, true), n) << coded;
        EXPECT_EQ(std::memcmp(back, plain, n), 0);
        EXPECT_EQ(back[n], 0);
    }
}

TEST(Base64Test, DecodeStopsAtPaddingOrForeignCharactersAndRespectsTheOutputSize) {
    uint8_t out[8];
    std::memset(out, 0xAA, sizeof out);
    EXPECT_EQ(Base64_Decode("Zm8=Zm9v", sizeof out, out, false), 2);  // stops at "="
    EXPECT_EQ(out[0], 'f');
    EXPECT_EQ(out[1], 'o');
    EXPECT_EQ(out[2], 0xAA);  // not terminated
    // The asterisk is outside the base64 alphabet, so only the group before it is decoded, to 3
    // bytes.
    EXPECT_EQ(Base64_Decode("Zm9v*Zm9v", sizeof out, out, true), 3);
    EXPECT_EQ(Base64_Decode("Z", sizeof out, out, true), 0);  // a single leftover gives nothing
    // Bytes are written only while fewer than size - 1 were written.
    std::memset(out, 0xAA, sizeof out);
    // A size of 4 leaves room for 3 bytes and the zero, so "foo" is kept, "bar" is dropped and
    // out[4] still holds its fill.
    EXPECT_EQ(Base64_Decode("Zm9vYmFy", 4, out, true), 3);
    EXPECT_EQ(std::memcmp(out, "foo", 3), 0);
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], 0xAA);
    EXPECT_EQ(Base64_Decode("Zm9v", 0, out, true), 0);
    EXPECT_EQ(out[4], 0xAA);
}

}  // namespace
