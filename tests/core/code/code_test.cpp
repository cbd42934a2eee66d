/*
 * Builds code objects from a small fake game and runs them, checking what they take from it and
 * what a run does. The fixture installs callbacks that answer for code indices 0 and 1: compiled
 * mode takes a routine from a table, otherwise a bytecode record and its debug information are
 * used. Routines and interpreter hooks write what they saw into globals, which the tests read
 * after the run. The mode and the game source must be set before a code object is constructed,
 * since construction reads them. The code table, the global code list and the profiler are shared
 * state, so tests compare against earlier counts or clean up.
 */
#include "core/code/code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/profiler.h"
#include "core/run_flags.h"
#include "core/value/value.h"
#include "core/vm/vm_buffer.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/loader/game_data.h"
#include "value_test_support.h"

namespace {

// Instances are opaque to code objects: any distinct addresses do.
int g_selfTag = 0;
int g_otherTag = 0;
CInstance* const kSelf = reinterpret_cast<CInstance*>(&g_selfTag);
CInstance* const kOther = reinterpret_cast<CInstance*>(&g_otherTag);

// One run of a compiled routine, with the instances it was handed, so that a swap of self and
// other shows.
struct RoutineCall {
    int routine;
    CInstance* self;
    CInstance* other;
};
std::vector<RoutineCall> g_routineCalls;

void RoutineA(CInstance* self, CInstance* other) { g_routineCalls.push_back({0, self, other}); }
void RoutineB(CInstance* self, CInstance* other) { g_routineCalls.push_back({1, self, other}); }

// The position here is the code index: 0 runs RoutineA, 1 runs RoutineB, and each records that
// same number.
const CompiledRoutineEntry kRoutines[] = {
    {"qsl_Script_scr_fire", RoutineA},
    {"qsl_Object_obj_ship_Step_0", RoutineB},
};

// The game's routine lookup. Null for an index outside the table is what makes a compiled code
// object come out empty.
const CompiledRoutineEntry* Routine(int32_t codeIndex) {
    if (codeIndex < 0 || codeIndex >= 2) return nullptr;
    return &kRoutines[codeIndex];
}

// Bytecode records of a game run without compiled code: record 0 with a line table
// and source text, record 1 with neither.
alignas(4) uint8_t g_bytecode[16] = {};
// The first word counts the words after it: 4, so 16 of the 20 bytes are the table proper.
alignas(4) int32_t g_lineTable[5] = {4, 0, 0, 8, 6};
// Claims 1000 words, which would take 4000 bytes, where only 8 follow the count.
alignas(4) int32_t g_badLineTable[3] = {1000, 0, 0};
bool g_damagedDebugInfo = false;
const char* const kSource = "a = 1;\nb = 2;";

// Both records share the same bytecode address and differ in name and length. The length of 0 in
// record 1 is what marks it as having nothing to run.
bool Record(int32_t codeIndex, GameCodeRecord* out) {
    if (codeIndex < 0 || codeIndex >= 2) return false;
    out->name = codeIndex == 0 ? "qsl_Script_scr_move" : "qsl_Script_scr_empty";
    out->bytecode = g_bytecode;
    out->length = codeIndex == 0 ? 16 : 0;
    out->locals = 3;
    out->arguments = 2;
    out->sharedBodyOffset = 4;
    return true;
}

// Only record 0 has debug information. The damaged variant changes the line table but keeps the
// source text, so a test can tell whether one is dropped without the other.
bool DebugInfo(int32_t codeIndex, CodeDebugView* out) {
    if (codeIndex != 0) return false;
    out->sourceText = kSource;
    if (g_damagedDebugInfo) {
        out->lineTable = reinterpret_cast<uint8_t*>(g_badLineTable);
        out->lineTableBytes = sizeof g_badLineTable;
    } else {
        out->lineTable = reinterpret_cast<uint8_t*>(g_lineTable);
        out->lineTableBytes = sizeof g_lineTable;
    }
    return true;
}

// Starts each test in compiled mode with the fake game and no interpreter. Tests change the mode,
// the flags and the source freely, because TearDown puts these globals back even after a failed
// assertion.
class CodeTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_routineCalls.clear();
        g_damagedDebugInfo = false;
        RunFlags.CompiledExecution = true;
        RunFlags.HeadlessNoDialogs = true;
        Code_CompiledMode = true;
        CodeGameSource source;
        source.routine = Routine;
        source.codeCount = [] { return int32_t{2}; };
        // Says the game brings no bytecode. With compiled mode off as well, Code_Add then makes
        // empty entries, though Record would still answer for a code object constructed directly.
        source.codePresent = [] { return false; };
        source.record = Record;
        source.debugInfo = DebugInfo;
        Code_SetGameSource(source);
        Code_SetInterpreter(nullptr);
        Error_ResetRun();
    }
    void TearDown() override {
        Code_FreeTable();
        Code_SetGameSource({});
        Code_SetInterpreter(nullptr);
        Profiler::Destroy();
        Code_CompiledMode = true;
        RunFlags.CompiledExecution = true;
        RunFlags.HeadlessNoDialogs = false;
        Run_ClearPendingRoom();
        Error_ResetRun();
    }
};

TEST_F(CodeTest, ACompiledCodeObjectRunsItsRoutineWithSelfAndOther) {
    CCode code(1, false);
    EXPECT_EQ(code.kind, 1);
    EXPECT_STREQ(code.name, "qsl_Object_obj_ship_Step_0");
    EXPECT_STREQ(code.sourceText, "");
    EXPECT_EQ(code.bytecode, nullptr);

    // Set by hand, as neither routine touches it: the check after the run can pass only if the run
    // itself clears it.
    RuntimeError.Pending = true;
    EXPECT_TRUE(Code_Execute(kSelf, kOther, &code, nullptr, 0));
    ASSERT_EQ(g_routineCalls.size(), 1u);
    EXPECT_EQ(g_routineCalls[0].routine, 1);
    EXPECT_EQ(g_routineCalls[0].self, kSelf);
    EXPECT_EQ(g_routineCalls[0].other, kOther);
    EXPECT_FALSE(RuntimeError.Pending);  // each run starts with no pending error

    CCode flagged(0, true);
    EXPECT_EQ(flagged.kind, 2);  // kinds 1 and 2 run alike
    // The instances are swapped against the first run, so a recorded self of kOther shows that
    // they come from the call and are not remembered. All three ways of running reach the same
    // routine.
    EXPECT_TRUE(Code_ExecuteChecked(kOther, kSelf, &flagged, nullptr, 0));
    EXPECT_TRUE(Code_ExecuteScript(kOther, kSelf, &flagged, nullptr, 0));
    ASSERT_EQ(g_routineCalls.size(), 3u);
    EXPECT_EQ(g_routineCalls[1].routine, 0);
    EXPECT_EQ(g_routineCalls[1].self, kOther);
}

// The switch stops constants as well as routines. True therefore does not tell a caller that
// anything ran, and the result keeps its earlier value, here -1.0.
TEST_F(CodeTest, WithOldExecNothingRunsAndTheAnswerIsStillTrue) {
    CCode code(0, false);
    code.kind = 1;
    CCode constant(-1, false);
    constant.kind = 3;
    constant.constantValue = ScriptValue::Real(4.0);
    ScriptValue result = ScriptValue::Real(-1.0);

    RunFlags.CompiledExecution = false;
    EXPECT_TRUE(Code_Execute(kSelf, kOther, &code, nullptr, 0));
    EXPECT_TRUE(Code_Execute(kSelf, kOther, &constant, &result, 0));
    EXPECT_TRUE(g_routineCalls.empty());
    EXPECT_EQ(result.real, -1.0);
}

// The copy shares the string and adds a reference. The count goes from 1 to 2 and 3 with two
// results, and each result must be freed to give its reference back.
TEST_F(CodeTest, AConstantCodeObjectHandsBackACopyOfItsValueOnEveryRun) {
    CCode code(-1, false);
    code.kind = 3;
    ScriptValue_NewString(&code.constantValue, "hello");
    ASSERT_EQ(code.constantValue.str->refCount, 1);

    ScriptValue first = ScriptValue::Real(0.0);
    ScriptValue second = ScriptValue::Real(0.0);
    EXPECT_TRUE(Code_Execute(kSelf, kOther, &code, &first, 0));
    EXPECT_EQ(code.constantValue.str->refCount, 2);
    EXPECT_TRUE(Code_Execute(kSelf, kOther, &code, &second, 0));
    EXPECT_EQ(code.constantValue.str->refCount, 3);
    EXPECT_STREQ(ScriptValue_GetString(&second), "hello");

    // The result is released before it receives the copy: the count stays.
    EXPECT_TRUE(Code_Execute(kSelf, kOther, &code, &second, 0));
    EXPECT_EQ(code.constantValue.str->refCount, 3);
    // Two frees bring the count from 3 to 1: the reference held by the code object outlives its
    // results.
    ScriptValue_Free(&first);
    ScriptValue_Free(&second);
    EXPECT_EQ(code.constantValue.str->refCount, 1);
}

TEST_F(CodeTest, AnIndexOutsideTheRoutineTableGivesAnEmptyCodeObject) {
    // 2 is the first index past the table, 1000 lies far beyond it and -5 below it.
    for (int32_t index : {2, 1000, -5}) {
        CCode code(index, false);
        EXPECT_EQ(code.compiledEntry, nullptr);
        EXPECT_EQ(code.name, nullptr);
        EXPECT_TRUE(Code_Execute(kSelf, kOther, &code, nullptr, 0));
    }
    EXPECT_TRUE(g_routineCalls.empty());
    // A null code object is accepted too and counts as nothing to run.
    EXPECT_TRUE(Code_Execute(kSelf, kOther, nullptr, nullptr, 0));

    // Without a loaded game no index names a routine.
    Code_SetGameSource({});
    CCode code(0, false);
    EXPECT_EQ(code.compiledEntry, nullptr);
    EXPECT_TRUE(Code_Execute(kSelf, kOther, &code, nullptr, 0));
    EXPECT_TRUE(g_routineCalls.empty());
}

// Code_Add returns the index of the new entry. An empty entry still takes its index, so later ones
// do not shift: 2 + 40 additions give a count of 42 and a last index of 41. Null from
// Code_GetByIndex can thus mean an empty entry or an index out of range.
TEST_F(CodeTest, TheCodeTableAnswersNullOutsideItsEntries) {
    EXPECT_EQ(Code_Add(0, false), 0);
    EXPECT_EQ(Code_Add(-1, false), 1);  // no creation code: an empty entry
    for (int i = 0; i < 40; ++i) Code_Add(1, false);
    EXPECT_EQ(Code_TableCount(), 42);
    ASSERT_NE(Code_GetByIndex(0), nullptr);
    EXPECT_STREQ(Code_GetByIndex(0)->name, "qsl_Script_scr_fire");
    EXPECT_EQ(Code_GetByIndex(1), nullptr);
    EXPECT_STREQ(Code_GetByIndex(41)->name, "qsl_Object_obj_ship_Step_0");
    EXPECT_EQ(Code_GetByIndex(42), nullptr);  // the count itself
    EXPECT_EQ(Code_GetByIndex(-1), nullptr);

    // A game without code and not compiled gets empty entries.
    Code_FreeTable();
    // Compiled mode is turned off after the table is freed, and the next entry gets index 0 again:
    // freeing also restarts the numbering.
    Code_CompiledMode = false;
    EXPECT_EQ(Code_Add(0, false), 0);
    EXPECT_EQ(Code_GetByIndex(0), nullptr);
}

TEST_F(CodeTest, TheGlobalCodeListHoldsCodeObjectsOfRealIndices) {
    // The list is global and may already hold code objects, so the counts below are relative to
    // this one.
    const int32_t before = Code_ListCount();
    auto* a = new CCode(0, false);
    auto* b = new CCode(1, false);
    auto* c = new CCode(0, false);
    // Index -1 keeps a code object out of the list, so it changes neither the count nor the head,
    // now or when it is deleted.
    auto* loose = new CCode(-1, false);
    EXPECT_TRUE(loose->notInList);
    EXPECT_EQ(Code_ListCount(), before + 3);
    EXPECT_EQ(Code_ListHead(), c);  // newest first
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->next, a);

    delete b;  // from the middle
    EXPECT_EQ(Code_ListCount(), before + 2);
    EXPECT_EQ(c->next, a);
    delete loose;  // never in the list: the list is left alone
    EXPECT_EQ(Code_ListCount(), before + 2);
    delete c;
    delete a;
    EXPECT_EQ(Code_ListCount(), before);
}

// Frees code objects in several orders: the list keeps the others newest first,
// walking forward and back alike, and its count follows.
TEST_F(CodeTest, FreeingCodeObjectsInAnyOrderKeepsTheListInOrder) {
    const int32_t before = Code_ListCount();
    CCode* const headBefore = Code_ListHead();
    // Oldest first removes at the tail end, newest first at the head, and the mixed orders also
    // remove from the middle. After 2, 0 and 5 of the third order, the list must read 4, 3, 1.
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {2, 0, 5, 3, 1, 4}, {3, 2, 4, 1, 5, 0}};
    for (const std::vector<int>& order : orders) {
        std::vector<CCode*> codes;
        // Indices 2 to 5 have no routine, yet these objects join the list too: membership does not
        // depend on finding one.
        for (int i = 0; i < 6; ++i) codes.push_back(new CCode(i, false));
        std::vector<bool> alive(6, true);
        for (int gone : order) {
            delete codes[static_cast<size_t>(gone)];
            alive[static_cast<size_t>(gone)] = false;
            std::vector<CCode*> expected;  // newest first
            for (int i = 5; i >= 0; --i) {
                if (alive[static_cast<size_t>(i)]) expected.push_back(codes[static_cast<size_t>(i)]);
            }
            EXPECT_EQ(Code_ListCount(), before + static_cast<int32_t>(expected.size()));
            CCode* walk = Code_ListHead();
            CCode* newer = nullptr;
            for (CCode* want : expected) {
                // Stops the test on a mismatch, because the next lines read through `walk`, which
                // could be null or another object.
                ASSERT_EQ(walk, want);
                // For the head `newer` is still null, so this also checks that a new head forgets
                // the deleted one before it.
                EXPECT_EQ(walk->previous, newer);
                newer = walk;
                walk = walk->next;
            }
            EXPECT_EQ(walk, headBefore);  // what was there before follows unchanged
        }
    }
    EXPECT_EQ(Code_ListHead(), headBefore);
}

TEST_F(CodeTest, BytecodeCodeObjectsTakeTheirRecordAndDebugInformation) {
    // Must come before the construction below: the mode decides whether index 0 means a routine or
    // a bytecode record.
    Code_CompiledMode = false;
    CCode code(0, false);
    EXPECT_STREQ(code.name, "qsl_Script_scr_move");
    EXPECT_EQ(code.compiledEntry, nullptr);
    ASSERT_NE(code.bytecode, nullptr);
    // Compares addresses: the bytecode is used where the game holds it, so that memory must
    // outlive the code object. The same goes for the source text and the line table below.
    EXPECT_EQ(code.bytecode->code, g_bytecode);
    EXPECT_EQ(code.bytecode->length, 16);
    EXPECT_EQ(code.bytecode->locals, 3);
    EXPECT_EQ(code.bytecode->arguments, 2);
    EXPECT_EQ(code.localsCount, 3);
    EXPECT_EQ(code.argumentsCount, 2);
    EXPECT_EQ(code.sharedBodyOffset, 4);
    EXPECT_EQ(code.sourceText, kSource);
    EXPECT_EQ(code.currentSource, kSource);
    ASSERT_NE(code.lineTable, nullptr);
    // The leading count is taken off: 4 words of 4 bytes give 16, and the table starts at the
    // second word.
    EXPECT_EQ(code.lineTable->length, 16);  // 4 words
    EXPECT_EQ(code.lineTable->code, reinterpret_cast<uint8_t*>(&g_lineTable[1]));

    // A line table whose count runs past its bytes is dropped.
    g_damagedDebugInfo = true;
    CCode damaged(0, false);
    EXPECT_EQ(damaged.lineTable, nullptr);
    EXPECT_EQ(damaged.sourceText, kSource);

    // An index outside the records: no name, no bytecode, the empty source text.
    CCode outside(7, false);
    EXPECT_EQ(outside.name, nullptr);
    EXPECT_EQ(outside.bytecode, nullptr);
    EXPECT_STREQ(outside.sourceText, "");
}

// The interpreter hooks below capture nothing, so they pass on what they saw through these
// globals.
CCode* g_ranCode = nullptr;
ScriptValue* g_ranResult = nullptr;
int32_t g_ranFlags = 0;
std::vector<std::string> g_events;

TEST_F(CodeTest, BytecodeRunsThroughTheInterpreterInsideAProfilerMarker) {
    Code_CompiledMode = false;
    CCode code(0, false);
    CCode empty(1, false);  // bytecode of length 0 runs nothing

    // No interpreter: an error report, not a crash.
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(Code_Execute(kSelf, kOther, &code, nullptr, 0));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Unable to run code qsl_Script_scr_move"), std::string::npos) << err;
    EXPECT_EQ(RunFlags.PendingRoom(), PENDING_ROOM_NONE);  // not fatal

    g_events.clear();
    // Checks that code object, instances, result and flags arrive unchanged; the result is the
    // caller's own object, not a copy.
    Code_SetInterpreter([](CCode* c, CInstance* self, CInstance* other, ScriptValue* result, int32_t flags) {
        g_ranCode = c;
        g_ranResult = result;
        g_ranFlags = flags;
        g_events.push_back(self == kSelf && other == kOther ? "run" : "wrong instances");
    });
    ScriptValue result = ScriptValue::Real(0.0);
    EXPECT_TRUE(Code_Execute(kSelf, kOther, &code, &result, 1));
    EXPECT_EQ(g_ranCode, &code);
    EXPECT_EQ(g_ranResult, &result);
    EXPECT_EQ(g_ranFlags, 1);

    // With the profiler measuring, the run is inside marker (1, code index).
    Profiler::Init(nullptr, 0);
    // Measuring needs the profiler created, enabled and inside a frame, so all three come before
    // the runs. The earlier run falls outside the frame and is not counted.
    Profiler::Enable(true);
    Profiler::BeginFrame();
    Code_SetInterpreter([](CCode*, CInstance*, CInstance*, ScriptValue*, int32_t) {
        g_events.push_back(Profiler_Active ? "run measured" : "run");
    });
    EXPECT_TRUE(Code_Execute(kSelf, kOther, &code, nullptr, 0));
    // Adds no event and no marker, which is why g_events ends with two entries and the reply holds
    // just two nodes.
    EXPECT_TRUE(Code_Execute(kSelf, kOther, &empty, nullptr, 0));
    Profiler::EndFrame();
    EXPECT_EQ(g_events, (std::vector<std::string>{"run", "run measured"}));
    MemoryTestBuffer reply;
    Profiler::SendToDebugger(&reply);
    // Frame count, three totals, node count 2, the root's five words, then the code's key and calls.
    ASSERT_GE(reply.bytes.size(), 4u * 12);
    // Words 0 to 4 are the frame count, the totals and the node count, 5 to 9 the root, 10 and 11
    // the key and calls of the code's node. That makes 48 bytes.
    int32_t words[12];
    std::memcpy(words, reply.bytes.data(), sizeof words);
    EXPECT_EQ(words[0], 1);
    EXPECT_EQ(words[4], 2);
    EXPECT_EQ(words[10], 100000);  // category 1 x 100,000 + code index 0
    EXPECT_EQ(words[11], 1);       // one call: the empty code opened none
}

}  // namespace
