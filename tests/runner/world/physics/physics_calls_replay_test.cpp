// The inputs kept from the physics calls fuzz target, replayed the way the target
// runs them (fuzz/physics_calls_run.h): particle radii of about 1e-12 and group
// circles of 3.4e38 followed by the group's end, which once never returned. Each
// must run to its end (a hang fails by the test's time-out) and leave no block of
// the memory manager behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/code/code.h"
#include "core/code/runtime_error.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/static_tables.h"
#include "physics_calls_run.h"
#include "support/error_capture.h"
#include "support/regression_inputs.h"

namespace {

class PhysicsCallsReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        family_ = physics_calls::Register();
        // The tables a run keeps once made (and the kept text of the last error),
        // made before the blocks are counted.
        ReportRuntimeError("replay start", false);
        physics_calls::RunOnce(nullptr, 0, family_);
    }
    void TearDown() override {
        Code_SetGameSource(CodeGameSource{});
        Code_CompiledMode = false;
        Builtin_FreeTable();
    }

    ErrorCapture errors_;
    physics_calls::Family family_;
};

TEST_F(PhysicsCallsReplayTest, KeptInputsRunToTheirEnd) {
    const std::vector<std::filesystem::path> inputs = RegressionReaderInputs("physics-calls-");
    ASSERT_FALSE(inputs.empty());
    for (const std::filesystem::path& file : inputs) {
        SCOPED_TRACE(file.filename().string());
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const int64_t blocks = MemoryManager::BlocksInUse();
        physics_calls::RunOnce(bytes.data(), bytes.size(), family_);
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocks);
    }
}

}  // namespace
