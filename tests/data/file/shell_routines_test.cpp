// Starting programs, opening documents and deleting folder trees.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "core/vm/vm.h"
#include "data/file/file_system.h"
#include "support/temp_path.h"

namespace shell_routines_test {

// These tests start real programs and work on real files under temporary paths, then judge the
// routines by their return value and by what is left on disk. The first test swaps in a hook that
// counts into g_pumps and puts the saved hooks back at its end, because the hooks outlive the
// test.
int g_pumps = 0;

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool Exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(ProgramExecute, WaitingReturnsAfterTheChildEndsAndPumpsMeanwhile) {
    const VMServiceHooks saved = VM_ServiceHooks();
    VMServiceHooks hooks = saved;
    hooks.processMessages = [] { ++g_pumps; };
    VM_SetServiceHooks(hooks);
    g_pumps = 0;
    const std::string marker = ProcessTempPath("program_done");
    ::unlink(marker.c_str());
    // The marker is touched after the sleep, so a call that returned too early would find no
    // marker.
    ASSERT_TRUE(Program_Execute("sh", ("-c \"sleep 0.3; touch " + marker + "\"").c_str(), nullptr, true));
    EXPECT_TRUE(Exists(marker));  // the child had ended
    EXPECT_GE(g_pumps, 1);        // the window was served while it ran
    ::unlink(marker.c_str());

    EXPECT_TRUE(Program_Execute("true", nullptr, nullptr, true));
    EXPECT_FALSE(Program_Execute("velmor-no-such-program", nullptr, nullptr, true));
    VM_SetServiceHooks(saved);
}

TEST(ShellExecute, RefusesATargetThatWouldReadAsAnOption) {
    EXPECT_FALSE(Shell_Execute("--help", nullptr, nullptr));
    EXPECT_FALSE(Shell_Execute("-", nullptr, nullptr));
    EXPECT_FALSE(Shell_Execute("", nullptr, nullptr));
}

TEST(DirectoryDelete, RemovesATreeWithReadOnlyFilesAndFolders) {
    const std::string root = ProcessTempPath("tree");
    ASSERT_TRUE(Directory_Create((root + "/inner/deeper").c_str()));
    std::ofstream(root + "/inner/deeper/file.txt") << "x";
    std::ofstream(root + "/inner/read_only.txt") << "y";
    ::chmod((root + "/inner/read_only.txt").c_str(), 0444);
    ::chmod((root + "/inner/deeper").c_str(), 0555);
    ::chmod((root + "/inner").c_str(), 0555);
    // Removing an entry needs write permission on its folder, so the 0555 folders are the harder
    // part here, not the 0444 file.
    EXPECT_TRUE(Directory_Delete(root.c_str()));
    EXPECT_FALSE(Exists(root));
    EXPECT_FALSE(Directory_Delete(root.c_str()));  // no longer there
}

}  // namespace shell_routines_test
