// Test support: names of scratch files and folders in the temporary folder that
// belong to this process alone, so the test programs of two builds or checkouts
// running at once on one machine never write into each other's files.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

inline std::string ProcessTempPath(const std::string& name) {
    return ::testing::TempDir() + "velmor_" + std::to_string(::getpid()) + "_" + name;
}
