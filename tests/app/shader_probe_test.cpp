// The shader probe's children are the velmor program itself: sources that compile
// and sources the compiler refuses get their verdicts (a refusal with the stage and
// the compiler's message), a child ended from outside costs its source one more try
// and then holds it, and a probe that cannot start a child says why and leaves every
// verdict unknown.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/gpu/gpu_shader_probe.h"
#include "support/sanitizer.h"

namespace shader_probe_tests {

const char* const kVertex =
    "attribute vec3 in_Position;\nvarying vec2 v_uv;\n"
    "void main() { v_uv = in_Position.xy; gl_Position = vec4(in_Position, 1.0); }\n";
const char* const kFragment = "varying vec2 v_uv;\nvoid main() { gl_FragColor = vec4(v_uv, 0.0, 1.0); }\n";

class ShaderProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(VELMOR_TEST_SANITIZED)
        GTEST_SKIP() << "the probe's child cannot run under a sanitizer's address space";
#endif
        GpuShaderProbe_SetProgram(VELMOR_PROGRAM);
    }
    void TearDown() override { GpuShaderProbe_SetProgram(nullptr); }
};

TEST_F(ShaderProbeTest, HonestAndRefusedSourcesGetTheirVerdicts) {
    const std::vector<std::pair<std::string, std::string>> sources = {
        {kVertex, kFragment},
        {kVertex, "void main() { gl_FragColor = undeclared; }\n"},
        {"void main() { gl_Position = vec4(0.0) }\n", kFragment},
        {kVertex, kFragment},
    };
    const GpuProbeVerdict compiles = GpuProbeVerdict::Compiles, fails = GpuProbeVerdict::Fails;
    const GpuShaderStage none = GpuShaderStage::None;
    const std::vector<std::pair<GpuProbeVerdict, GpuShaderStage>> expected = {
        {compiles, none}, {fails, GpuShaderStage::Fragment}, {fails, GpuShaderStage::Vertex}, {compiles, none}};
    for (bool translate : {false, true}) {
        SCOPED_TRACE(translate ? "translated" : "as written");
        const GpuProbeOutcome outcome = GpuShaderProbe_Run(sources, translate);
        EXPECT_EQ(outcome.cannotRun, "");
        ASSERT_EQ(outcome.results.size(), sources.size());
        for (size_t i = 0; i < sources.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(outcome.results[i].verdict, expected[i].first);
            EXPECT_EQ(outcome.results[i].stage, expected[i].second);
            EXPECT_EQ(outcome.results[i].error.empty(), expected[i].first == compiles) << outcome.results[i].error;
        }
        EXPECT_NE(outcome.results[1].error.find("undeclared"), std::string::npos) << outcome.results[1].error;
    }
}

// A child past its wall-clock bound is ended from outside: its source is tried once
// more, then held (not a verdict to keep).
TEST_F(ShaderProbeTest, AChildEndedFromOutsideTwiceHoldsItsSource) {
    GpuProbeLimits limits;
    limits.shaderMs = 0;
    limits.children = 1;
    limits.budgetMs = 300000;  // two child starts on a loaded machine
    const GpuProbeOutcome outcome = GpuShaderProbe_Run({{kVertex, kFragment}}, false, limits);
    ASSERT_EQ(outcome.results.size(), 1u);
    EXPECT_EQ(outcome.results[0].verdict, GpuProbeVerdict::Held);
}

TEST_F(ShaderProbeTest, AProbeThatCannotStartSaysWhyAndLeavesTheVerdictsUnknown) {
    struct Case {
        const char* name;
        int64_t memoryBytes;
        bool program;
    };
    for (const Case& c : {Case{"too little memory for any context", 1 << 20, true}, Case{"no program", 0, false}}) {
        SCOPED_TRACE(c.name);
        if (!c.program) GpuShaderProbe_SetProgram(nullptr);
        GpuProbeLimits limits;
        if (c.memoryBytes > 0) limits.memoryBytes = c.memoryBytes;
        const GpuProbeOutcome outcome = GpuShaderProbe_Run({{kVertex, kFragment}}, false, limits);
        EXPECT_NE(outcome.cannotRun, "");
        ASSERT_EQ(outcome.results.size(), 1u);
        EXPECT_EQ(outcome.results[0].verdict, GpuProbeVerdict::Unknown);
    }
}

// Time the probing thread spent stopped (a Ctrl+Z, a debugger) is not the probe's:
// stopped for longer than its whole budget, the probe still reaches its verdict.
TEST_F(ShaderProbeTest, TimeSpentStoppedDoesNotCountAgainstTheBudget) {
    // A helper process stops this one for five seconds once the probe runs (its
    // first word to the listener), then lets it go on.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const pid_t self = ::getpid();
    const pid_t helper = ::fork();
    ASSERT_GE(helper, 0);
    if (helper == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        char byte = 0;
        if (::read(go[0], &byte, 1) == 1) {
            ::kill(self, SIGSTOP);
            ::usleep(5000 * 1000);
        }
        ::kill(self, SIGCONT);
        ::_exit(0);
    }
    ::close(go[0]);
    class StopOnce final : public GpuProbeListener {
    public:
        explicit StopOnce(int fd) : fd_(fd) {}
        bool KeepGoing() override {
            if (fd_ >= 0) {
                (void)!::write(fd_, "s", 1);
                ::close(fd_);
                fd_ = -1;
            }
            return true;
        }

    private:
        int fd_;
    } listener(go[1]);
    GpuProbeLimits limits;
    limits.budgetMs = 3000;
    limits.children = 1;
    const GpuProbeOutcome outcome = GpuShaderProbe_Run({{kVertex, kFragment}}, false, limits, &listener);
    listener.KeepGoing();  // a probe that ended before its first word lets the helper go
    ::waitpid(helper, nullptr, 0);
    EXPECT_GE(outcome.pausedMs, 4000);
    EXPECT_FALSE(outcome.budgetSpent);
    ASSERT_EQ(outcome.results.size(), 1u);
    EXPECT_EQ(outcome.results[0].verdict, GpuProbeVerdict::Compiles);
}

}  // namespace shader_probe_tests
