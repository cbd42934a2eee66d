// The inputs that once broke the runner: every file of the regression folder
// beside the repository (VELMOR_REGRESSIONS, set by the test program's build; the
// environment variable of the same name names another folder), notes excepted,
// and the inputs of one reader kept in its by-reader/ folder.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// The folder to read; it may not exist (then a test skips).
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
    return files;
}

// The files of the folder's by-reader/ part whose names start with `prefix`, in name
// order (none when the folder is missing).
inline std::vector<std::filesystem::path> RegressionReaderInputs(const std::string& prefix) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(RegressionInputFolder() / "by-reader", error)) {
        if (entry.is_regular_file() && entry.path().filename().string().rfind(prefix, 0) == 0) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}
