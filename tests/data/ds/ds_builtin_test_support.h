// Helpers of the ds builtin tests: the data-structure family registered in the
// builtin table, calls by name through Builtin_CallByIndex as compiled code makes
// them (the result released and left undefined first, the arguments copied into
// one array), the message console captured (runtime errors and the grid bounds
// text), and a fixture that checks every test leaves all six tables empty.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "data/ds/builtins/ds_builtins.h"
#include "data/ds/builtins/ds_functions.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "ds_test_support.h"
#include "support/error_capture.h"

namespace dstest {

// An argument or result owned for the length of a scope.
struct V {
    ScriptValue v = ScriptValue::Undefined();
    V() = default;
    V(double d) { v = ScriptValue::Real(d); }                                // NOLINT: implicit on purpose
    V(int d) { v = ScriptValue::Real(d); }                                   // NOLINT
    V(const char* text) { ScriptValue_NewString(&v, text); }                 // NOLINT
    V(const std::string& text) { ScriptValue_NewString(&v, text.c_str()); }  // NOLINT
    V(const V& other) { ScriptValue_CopyNew(&v, &other.v); }
    V& operator=(V other) {
        std::swap(v, other.v);
        return *this;
    }
    ~V() { ScriptValue_Free(&v); }
    // A value of any kind taken as it is (an int32, a bool, a fake object ...).
    static V Raw(const ScriptValue& raw) {
        V value;
        value.v = raw;
        return value;
    }

    bool IsUndefined() const { return v.kind == KIND_UNDEFINED; }
    // The real, or NaN for any other kind word (a mark included).
    double Real() const { return v.kind == KIND_REAL ? v.real : std::nan(""); }
    std::string Text() const {
        if (v.kind != KIND_STRING) return "<not a string>";
        const char* t = ScriptValue_GetString(&v);
        return t != nullptr ? t : "";
    }
};

// An object argument: ZQGS gives no text for it, without an error.
inline V ObjectArg() {
    ScriptValue object = ScriptValue::Undefined();
    object.kind = KIND_OBJECT;
    return V::Raw(object);
}

class DsBuiltinsTest : public DsTest {
protected:
    void SetUp() override {
        ASSERT_EQ(Builtin.Count, 0) << "the function table is empty between tests";
        InitDSFunctions();
        errors_ = std::make_unique<ErrorCapture>();
        DsTest::SetUp();
    }
    void TearDown() override {
        EXPECT_EQ(Messages(), "") << "messages that no check read";
        EXPECT_EQ(LiveCount(DS.Stacks), 0) << "stacks left alive";
        EXPECT_EQ(LiveCount(DS.Queues), 0) << "queues left alive";
        EXPECT_EQ(LiveCount(DS.Priorities), 0) << "priority queues left alive";
        EXPECT_EQ(LiveCount(DS.Grids), 0) << "grids left alive";
        DsTest::TearDown();
        errors_.reset();
        Builtin_FreeTable();
    }

    // The builtin's id; fails the test when it is not registered.
    static int32_t Id(const char* name) {
        int32_t id = -1;
        EXPECT_TRUE(Function_Find(name, &id)) << "no builtin " << name;
        return id;
    }

    // Calls a builtin by id as compiled code does; answers its result.
    static V Call(const char* name, const std::vector<V>& args = {}) {
        std::vector<ScriptValue*> pointers;
        std::vector<V> copies(args);
        for (V& a : copies) pointers.push_back(&a.v);
        V result;
        result.v = ScriptValue::Real(-12345);  // released and made undefined by the call
        Builtin_CallByIndex(nullptr, nullptr, result.v, static_cast<int32_t>(pointers.size()), Id(name),
                            pointers.data());
        return result;
    }

    // The message console's lines since the last call ("" when none).
    std::string Messages() { return errors_->Take(); }
    // True when the lines since the last call hold the index error.
    bool TookIndexError() {
        const std::string lines = Messages();
        return lines.find(DS_ERROR_NO_INDEX) != std::string::npos;
    }

    std::unique_ptr<ErrorCapture> errors_;
};

}  // namespace dstest
