// The inputs that once broke the runner, kept in the tree (tests/data/regressions,
// VELMOR_REGRESSIONS as the test program's build sets it; the environment variable
// of the same name names another folder): every file of the folder, notes
// excepted, and the inputs of one reader kept in its by-reader/ folder. New ones
// arrive in the shared regressions folder and are copied here with the test that
// replays them. A test that asks for inputs and finds none fails: they are part of
// the tree, so a missing one is a fault, not a reason to skip.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// The folder to read.
inline std::filesystem::path RegressionInputFolder() {
    const char* named = std::getenv("VELMOR_REGRESSIONS");
    return named != nullptr && named[0] != '\0' ? named : VELMOR_REGRESSIONS;
}

// The input files of the folder, in name order.
inline std::vector<std::filesystem::path> RegressionInputFiles() {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(RegressionInputFolder(), error)) {
        if (entry.is_regular_file() && entry.path().extension() != ".md") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) ADD_FAILURE() << "no regression inputs at " << RegressionInputFolder();
    return files;
}

// The files of the folder's by-reader/ part whose names start with `prefix`, in name
// order (none, and the test fails, when there are none).
inline std::vector<std::filesystem::path> RegressionReaderInputs(const std::string& prefix) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(RegressionInputFolder() / "by-reader", error)) {
        if (entry.is_regular_file() && entry.path().filename().string().rfind(prefix, 0) == 0) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty())
        ADD_FAILURE() << "no regression inputs " << prefix << "* at " << RegressionInputFolder() / "by-reader";
    return files;
}

// A file of the folder (a path below it: "hostile/name.win"); the test fails when
// it is missing, and the answer is then empty.
inline std::filesystem::path RegressionInput(const std::string& name) {
    const std::filesystem::path path = RegressionInputFolder() / name;
    if (!std::filesystem::exists(path)) {
        ADD_FAILURE() << "no regression input " << path;
        return {};
    }
    return path;
}
