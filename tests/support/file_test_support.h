// Helpers of the file tests: a scratch tree with a game folder (the current
// folder), a per-user data folder holding the save area, and a folder outside
// both; calls of the file family's builtins by name; captured log and errors.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_table.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "data/file/file_functions.h"
#include "data/file/file_handles.h"
#include "data/file/ini_builtins.h"
#include "support/error_capture.h"

namespace filetest {

namespace fs = std::filesystem;

// An argument or result value owned for the length of a scope.
struct Value {
    ScriptValue v = ScriptValue::Undefined();
    Value() = default;
    Value(double d) { v = ScriptValue::Real(d); }                                // NOLINT: implicit on purpose
    Value(int d) { v = ScriptValue::Real(d); }                                   // NOLINT
    Value(const char* text) { ScriptValue_NewString(&v, text); }                 // NOLINT
    Value(const std::string& text) { ScriptValue_NewString(&v, text.c_str()); }  // NOLINT
    Value(const Value& other) { ScriptValue_CopyNew(&v, &other.v); }
    Value& operator=(const Value&) = delete;
    ~Value() { ScriptValue_Free(&v); }
    bool IsUndefined() const { return v.Kind() == KIND_UNDEFINED; }
    double Real() const { return v.Kind() == KIND_REAL ? v.real : -12345; }
    std::string Text() const {
        if (v.Kind() != KIND_STRING) return "<not a string>";
        const char* t = ScriptValue_GetString(&v);
        return t != nullptr ? t : "";
    }
};

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velmor_files_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        game_ = root_ / "game";
        save_ = root_ / "xdg" / "Velmor";
        outside_ = root_ / "outside";
        fs::create_directories(game_);
        fs::create_directories(outside_);
        oldCwd_ = fs::current_path();
        fs::current_path(game_);
        const char* old = std::getenv("XDG_DATA_HOME");
        hadXdg_ = old != nullptr;
        if (hadXdg_) oldXdg_ = old;
        ::setenv("XDG_DATA_HOME", (root_ / "xdg").c_str(), 1);
        LoadSave_SetGameFolder(game_.c_str());
        LoadSave_SetWorkingFolder(game_.c_str());
        LoadSave_SetGameName("Velmor");
        oldLog_ = LogConsole;
        LogConsole = &log_;
        errors_ = std::make_unique<ErrorCapture>();
        File_ResetBinaryTable();
        File_ResetTextTable();
        // The error module keeps the last error's text; one is there from here on,
        // so the first error of a test replaces it rather than adding a block.
        ReportRuntimeError("file tests start", false);
        errors_->Take();
        blocksAtStart_ = MemoryManager::BlocksInUse();
    }
    void TearDown() override {
        File_ResetBinaryTable();
        File_ResetTextTable();
        Ini_Shutdown();
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocksAtStart_) << "blocks leaked";
        errors_.reset();
        LogConsole = oldLog_;
        LoadSave_ClearAllowedPaths();
        fs::current_path(oldCwd_);
        if (hadXdg_)
            ::setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(root_, ec);
    }

    // Calls the file family's builtin with the arguments; answers its result.
    static Value Call(const char* name, std::initializer_list<Value> args = {}) {
        return CallIn({{kFileFunctions, kFileFunctionCount}}, name, args);
    }
    // Calls the builtin of that name in one of the tables.
    static Value CallIn(std::initializer_list<BuiltinFunctionTable> tables, const char* name,
                        const std::vector<Value>& args = {}) {
        BuiltinFunction function = nullptr;
        for (const BuiltinFunctionTable& table : tables) {
            for (int32_t i = 0; i < table.count; ++i) {
                if (std::strcmp(table.defs[i].name, name) == 0) function = table.defs[i].function;
            }
        }
        Value result;
        if (function == nullptr) {
            ADD_FAILURE() << "no builtin " << name;
            return result;
        }
        std::vector<ScriptValue> values;
        for (const Value& a : args) values.push_back(a.v);  // the builtin does not own them
        function(result.v, nullptr, nullptr, static_cast<int32_t>(values.size()), values.data());
        return result;
    }

    // The error lines since the last call ("" when none).
    std::string Errors() { return errors_->Take(); }
    std::string Log() const { return log_.Text() != nullptr ? log_.Text() : ""; }

    fs::path root_, game_, save_, outside_, oldCwd_;
    std::string oldXdg_;
    bool hadXdg_ = false;
    TErrStreamConsole log_;
    tagIConsole* oldLog_ = nullptr;
    std::unique_ptr<ErrorCapture> errors_;
    int64_t blocksAtStart_ = 0;
};

}  // namespace filetest
