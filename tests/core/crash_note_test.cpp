// The crash line: a fault ends the process with one line naming the signal and
// the activity noted, the run's temporary folder removed and status 1.
#include "core/crash_note.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/exit_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(CrashNote, TheLineNamesTheSignalAndTheActivity) {
    char line[256];
    CrashNote_Set(nullptr);
    Crash_FormatLine(SIGSEGV, line, sizeof line);
    EXPECT_STREQ(line, "Fatal error: the runner crashed (SIGSEGV 11)\n");
    {
        CrashNoteScope note("compiling shader \"sh_bloom\"");
        Crash_FormatLine(SIGABRT, line, sizeof line);
        EXPECT_STREQ(line, "Fatal error: the runner crashed (SIGABRT 6) while compiling shader \"sh_bloom\"\n");
        {
            CrashNoteScope inner("loading");
            EXPECT_STREQ(CrashNote_Get(), "loading");
        }
        EXPECT_STREQ(CrashNote_Get(), "compiling shader \"sh_bloom\"");
    }
    EXPECT_STREQ(CrashNote_Get(), "");
    // A note longer than the line still ends in a newline.
    CrashNote_Set(std::string(500, 'x').c_str());
    const int length = Crash_FormatLine(SIGBUS, line, 64);
    EXPECT_EQ(length, 63);
    EXPECT_EQ(line[62], '\n');
    CrashNote_Set(nullptr);
}

// A child that crashes while compiling a shader: one line on its standard error,
// its temporary folder gone, status 1.
TEST(CrashNote, ACrashWritesOneLineRemovesTheFolderAndEndsWithStatusOne) {
    if (!Crash_HandlersWanted()) GTEST_SKIP() << "the sanitizers report crashes themselves";
    char pattern[] = "/tmp/velmor_crash_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path root = pattern;
    const fs::path temp = root / "run";
    fs::create_directories(temp / "inner");
    std::ofstream(temp / "inner" / "file.txt") << "x";
    const fs::path errors = root / "err.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!freopen(errors.c_str(), "w", stderr)) _exit(3);
        ExitFolder_Set(temp.c_str());
        Crash_InstallHandlers();
        CrashNote_Set("compiling shader \"sh_bomb\"");
        std::raise(SIGSEGV);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::ifstream in(errors);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "Fatal error: the runner crashed (SIGSEGV 11) while compiling shader \"sh_bomb\"\n");
    EXPECT_FALSE(fs::exists(temp));
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
