// The shader probe's child is the velmor program itself: sources that compile and
// sources the compiler refuses get their verdicts, one child serving them all, and
// a child that cannot make its context within its limits leaves every verdict
// unknown (the game then compiles as it would without a probe).
#include <gtest/gtest.h>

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
    for (bool translate : {false, true}) {
        SCOPED_TRACE(translate ? "translated" : "as written");
        const std::vector<GpuProbeVerdict> verdicts = GpuShaderProbe_Run(sources, translate);
        EXPECT_EQ(verdicts, (std::vector<GpuProbeVerdict>{GpuProbeVerdict::Compiles, GpuProbeVerdict::Fails,
                                                          GpuProbeVerdict::Fails, GpuProbeVerdict::Compiles}));
    }
}

TEST_F(ShaderProbeTest, AChildThatCannotStartLeavesTheVerdictsUnknown) {
    GpuProbeLimits limits;
    limits.memoryBytes = 1 << 20;  // too little for any context
    EXPECT_EQ(GpuShaderProbe_Run({{kVertex, kFragment}}, false, limits),
              std::vector<GpuProbeVerdict>{GpuProbeVerdict::Unknown});
    GpuShaderProbe_SetProgram(nullptr);
    EXPECT_EQ(GpuShaderProbe_Run({{kVertex, kFragment}}, false),
              std::vector<GpuProbeVerdict>{GpuProbeVerdict::Unknown});
}

}  // namespace shader_probe_tests
