// Helpers of the container tests: a fixture that checks every test leaves the
// list and map tables as it found them and frees every block it allocated, a
// capture of runtime errors, and small value builders.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/code/runtime_error.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"

// Collects non-fatal runtime errors without dialogs; Take answers the text of the
// last error since the previous call ("" when none).
class DsErrorCapture {
public:
    DsErrorCapture() {
        RunFlags.Chained = true;
        RunFlags.HeadlessNoDialogs = true;
        RunFlags.HeadlessNoConsole = true;
        Error_ResetRun();
        RuntimeError.Occurred = false;
    }
    ~DsErrorCapture() {
        RunFlags.Chained = false;
        Run_ClearPendingRoom();
        Error_ResetRun();
        RuntimeError.Occurred = false;
    }
    DsErrorCapture(const DsErrorCapture&) = delete;
    DsErrorCapture& operator=(const DsErrorCapture&) = delete;

    std::string Take() {
        std::string text;
        if (RuntimeError.Occurred) {
            const SharedString* last = Error_GetLastText();
            if (last != nullptr && last->text != nullptr) text = last->text;
        }
        Error_ResetRun();
        RuntimeError.Occurred = false;
        Run_ClearPendingRoom();
        return text;
    }
};

// Every test starts with the six tables as a process of its own has them, and
// must end with no live list or map, the ds precision at its initial value, and
// no MemoryManager block left behind.
class DsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The error module keeps the last error's text (error_last) from here on.
        DsErrorCapture errors;
        ReportRuntimeError("container tests start", false);
    }
    void SetUp() override {
        ASSERT_EQ(LiveCount(DS.Lists), 0) << "a list was left by an earlier test";
        ASSERT_EQ(LiveCount(DS.Maps), 0) << "a map was left by an earlier test";
        RestartTables();
        blocksAtStart_ = MemoryManager::BlocksInUse();
    }
    void TearDown() override {
        EXPECT_EQ(LiveCount(DS.Lists), 0) << "lists left alive";
        EXPECT_EQ(LiveCount(DS.Maps), 0) << "maps left alive";
        DS_SetPrecision(1e-8);
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocksAtStart_) << "blocks leaked";
    }

    template <typename T>
    static int32_t LiveCount(const DS_IndexTable<T>& table) {
        int32_t live = 0;
        for (int32_t i = 0; i < table.Count(); ++i) live += table.Entries()[i] != nullptr ? 1 : 0;
        return live;
    }

    // The tables never shrink: a test that made a thousand lists (the JSON depth
    // limit) leaves a high-water mark of a thousand, and a later test in the same
    // process would be handed other indexes and find its "dead" indexes inside the
    // table. Each empty table is made again from nothing, indexes from 0; a table
    // with a live entry is left for the checks above and in TearDown to report.
    static void RestartTables() {
        RestartTable(DS.Lists);
        RestartTable(DS.Maps);
        RestartTable(DS.Stacks);
        RestartTable(DS.Queues);
        RestartTable(DS.Grids);
        RestartTable(DS.Priorities);
    }
    template <typename T>
    static void RestartTable(DS_IndexTable<T>& table) {
        table.Restart();
        // The entry array exists from here on, so its first growth does not count
        // as a block left behind. The allocated entry stays free.
        table.Allocate();
    }

    // Container creation and destruction through the tables, as the builtins do it.
    static int32_t NewList() { return DS.Lists.Add(new CDS_List()); }
    static int32_t NewMap(int32_t buckets = CDS_Map::kDefaultBuckets) { return DS.Maps.Add(new CDS_Map(buckets)); }
    static void DestroyList(int32_t index) { delete DS.Lists.Take(index); }
    static void DestroyMap(int32_t index) { delete DS.Maps.Take(index); }

private:
    int64_t blocksAtStart_ = 0;
};

// A value owned for the length of a scope.
struct Val {
    ScriptValue v = ScriptValue::Undefined();
    Val() = default;
    explicit Val(double d) { v = ScriptValue::Real(d); }
    explicit Val(const char* text) { ScriptValue_NewString(&v, text); }
    explicit Val(const ScriptValue& raw) { ScriptValue_CopyNew(&v, &raw); }
    ~Val() { ScriptValue_Free(&v); }
    Val(const Val&) = delete;
    Val& operator=(const Val&) = delete;
    ScriptValue* get() { return &v; }
    const ScriptValue* get() const { return &v; }
};

// A nested-container value: the index as a real with the mark as its kind word.
inline ScriptValue Marked(int32_t index, uint32_t mark) {
    ScriptValue v = ScriptValue::Real(static_cast<double>(index));
    v.kind = mark;
    return v;
}

inline std::string TextOf(const ScriptValue* v) {
    const char* t = ScriptValue_GetString(v);
    return t != nullptr ? t : "";
}
