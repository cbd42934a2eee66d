// Games that ask for more than the runner can give: a header whose last instance
// id is negative (refused at load as damaged game data) or the largest id there is
// (the next instance_create ends the game with a clear error instead of handing out
// a wrapped id), and particle groups whose fill would pass what a world holds (a
// circle of radius 3.4e38 under a maximum count, one of 100,004 pixels, a particle
// radius of 1e-12): each group is refused with its message and the game goes on.
#include <gtest/gtest.h>

#include <string>

#include "program_fixture.h"
#include "support/regression_inputs.h"

namespace hostile_counts_tests {

using program_test::ProgramRun;
using program_test::ProgramTest;

TEST_F(ProgramTest, HostileCountsEndWithAClearMessage) {
    struct Case {
        const char* file;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"last-instance-id-negative.win", 1, "the last instance id is negative"},
        {"last-instance-id-int-max.win", 1, "No instance id is left for a new instance"},
        {"particle-group-circle-huge-max-count.win", 0, "physics_particle_group_end() The group's shape would need"},
        {"particle-group-circle-100004.win", 0, "physics_particle_group_end() The group's shape would need"},
        {"physics-particle-radius-1e-12.win", 0, "physics_particle_group_end() The group's shape would need"},
    };
    const program_test::fs::path folder = RegressionInputFolder() / "hostile";
    ASSERT_TRUE(program_test::fs::is_directory(folder)) << "no hostile images at " << folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const ProgramRun run = Velmor({"-game", (folder / c.file).string(), "-frames", "3", "-virtualclock"});
        EXPECT_FALSE(run.signalled) << run.err;
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE((run.err + run.out).find(c.message), std::string::npos) << run.out << run.err;
    }
}

}  // namespace hostile_counts_tests
