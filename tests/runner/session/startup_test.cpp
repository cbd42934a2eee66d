/*
 * Checks the start-up helpers one at a time, without running a game: unpacking file names that
 * hold '@', making paths absolute, finding the game's and the program's folders, placing the
 * splash image and reporting crashes. The file tests run inside a scratch folder, where they
 * create entries, call a helper and look at what is on disk afterwards. The game folder test
 * instead sets the global data file name and has to release the paths after each change. The crash
 * tests end their process, so they run in child processes.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/memory_manager.h"
#include "runner/session/command_line.h"
#include "runner/session/startup.h"

namespace fs = std::filesystem;

namespace {

// Runs each case in a fresh working folder, restoring the old one afterwards.
class WorkingFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        old_ = fs::current_path();
        root_ = fs::path(testing::TempDir()) / ("velmor_startup_" + std::to_string(getpid()));
        fs::remove_all(root_);
        // The working folder lies one level below root_, so a name that climbs out with ".." lands
        // in root_, where a test can see it and TearDown removes it.
        fs::create_directories(root_ / "work");
        fs::current_path(root_ / "work");
    }
    void TearDown() override {
        fs::current_path(old_);
        // Deleting entries needs write and search rights on the folder that holds them, so the
        // owner gets them back on root_ first. The mode of a read-only file inside does not matter
        // for that.
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root_);
    }
    // The temporary stream closes before the function returns, so the text is on disk when the
    // helper under test looks.
    static void Touch(const std::string& name, const std::string& text = "x") { std::ofstream(name) << text; }
    // A file that is missing reads as an empty text, so a failed move shows up as a mismatch in
    // the comparison.
    static std::string Read(const fs::path& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    fs::path old_;
    fs::path root_;
};

TEST_F(WorkingFolderTest, FilesWithAtSignsMoveIntoTheirFolders) {
    Touch("maps@level1", "one");
    // Each '@' stands for one folder level, so this name needs two nested folders made before the
    // file can move.
    Touch("a@b@c", "abc");
    Touch("plain.txt");
    UnpackFlattenedFiles();
    EXPECT_EQ(Read("maps/level1"), "one");
    EXPECT_EQ(Read("a/b/c"), "abc");
    EXPECT_FALSE(fs::exists("maps@level1"));
    EXPECT_FALSE(fs::exists("a@b@c"));
    EXPECT_TRUE(fs::exists("plain.txt"));
}

TEST_F(WorkingFolderTest, ReadOnlyHiddenAndFolderEntriesStay) {
    Touch("ro@file");
    // The permissions are replaced, not added to, so the write permission is gone and the entry
    // counts as read-only.
    fs::permissions("ro@file", fs::perms::owner_read);
    Touch(".hidden@file");
    fs::create_directory("dir@name");
    UnpackFlattenedFiles();
    EXPECT_TRUE(fs::exists("ro@file"));
    EXPECT_TRUE(fs::exists(".hidden@file"));
    EXPECT_TRUE(fs::is_directory("dir@name"));
    // Skipped entries must not leave a half-done move behind either, such as an empty target
    // folder.
    EXPECT_FALSE(fs::exists("ro"));
    EXPECT_FALSE(fs::exists("dir"));
}

TEST_F(WorkingFolderTest, NoNameLeavesTheWorkingFolder) {
    // Each name is a file in the working folder that would, expanded, point outside it.
    const char* const names[] = {"..@escaped", "@tmp@x", "a@..@..@escaped", ".@x", "a@@b", "a@"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Touch(name);
        EXPECT_FALSE(UnflattenFileName(name));
        EXPECT_TRUE(fs::exists(name));
    }
    // This is where "../escaped" would have ended up, seen from the working folder.
    EXPECT_FALSE(fs::exists(root_ / "escaped"));
}

TEST_F(WorkingFolderTest, ALinkedFolderIsNotFollowed) {
    fs::create_directory(root_ / "outside");
    // The name contains no "..", yet link/file would be written to outside/file through the link.
    // Checking the text of the name alone would miss this.
    fs::create_directory_symlink(root_ / "outside", "link");
    Touch("link@file");
    EXPECT_FALSE(UnflattenFileName("link@file"));
    EXPECT_TRUE(fs::exists("link@file"));
    EXPECT_FALSE(fs::exists(root_ / "outside" / "file"));
}

TEST_F(WorkingFolderTest, AnExistingFileIsNotReplaced) {
    fs::create_directory("maps");
    Touch("maps/level1", "old");
    Touch("maps@level1", "new");
    EXPECT_FALSE(UnflattenFileName("maps@level1"));
    EXPECT_EQ(Read("maps/level1"), "old");
    // Both contents are checked, since a refused move must lose neither the old file nor the new
    // one.
    EXPECT_EQ(Read("maps@level1"), "new");
}

struct AbsoluteCase {
    const char* path;
    std::string expected;
};

TEST_F(WorkingFolderTest, AbsolutePaths) {
    std::string cwd = fs::current_path().string();
    std::string parent = fs::current_path().parent_path().string();
    // No folder "sub" exists, so ".." is resolved on the text and not on disk. Going above the
    // root stays at the root, which turns "/../../x" into "/x", and an empty path stays empty.
    const AbsoluteCase cases[] = {
        {"game.win", cwd + "/game.win"},
        {"./sub/../game.win", cwd + "/game.win"},
        {"../g/x.win", parent + "/g/x.win"},
        {"/opt//games/./q.win", "/opt/games/q.win"},
        {"/../../x", "/x"},
        {"Größe/日本.win", cwd + "/Größe/日本.win"},
        {"", ""},
    };
    for (const AbsoluteCase& c : cases) {
        SCOPED_TRACE(c.path);
        char* absolute = MakeAbsolutePath(c.path);
        EXPECT_EQ(absolute, c.expected);
        // The result is a block that the caller owns and has to free.
        MEM_FREE(absolute);
    }
}

// The folder runs up to and including the last separator, of either kind, and a name without one
// gives an empty folder.
TEST(StartupPaths, GameFolderIsTheDataFilesFolder) {
    struct Case {
        const char* dataFile;
        const char* folder;
    } const cases[] = {
        {"/games/quasivex/data.win", "/games/quasivex/"},
        {"C:\\Games\\x.win", "C:\\Games\\"},
        {"data.win", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataFile != nullptr ? c.dataFile : "null");
        MEM_FREE(RunVars.DataFile);
        RunVars.DataFile = nullptr;
        if (c.dataFile != nullptr) {
            // The name is copied into an allocated block because MEM_FREE is called on it in the
            // next round; a string literal could not be freed.
            RunVars.DataFile = static_cast<char*>(MEM_ALLOC(std::strlen(c.dataFile) + 1));
            std::memcpy(RunVars.DataFile, c.dataFile, std::strlen(c.dataFile) + 1);
        }
        // Has to come after the data file changes and before the folder is read, so that a folder
        // found for the previous case cannot answer for this one.
        Startup_FreePaths(true);
        EXPECT_STREQ(GetGameFolder(), c.folder);
    }
    MEM_FREE(RunVars.DataFile);
    RunVars.DataFile = nullptr;
    Startup_FreePaths(true);
}

TEST(StartupPaths, ProgramPathIsThisExecutable) {
    std::string expected = fs::canonical("/proc/self/exe").string();
    EXPECT_EQ(GetProgramPath(), expected);
}

TEST(Splash, PlacementKeepsTheImageRatio) {
    struct Case {
        float W, H, w, h;
        // The edges are fractions of the window. An 800 by 300 image in an 800 by 600 window fills
        // 300 / 600 = 0.5 of the height, which leaves bars of (1 - 0.5) / 2 = 0.25, so it runs
        // from 0.25 to 0.75.
        SplashRect rect;
    } const cases[] = {
        {800, 600, 400, 300, {0, 0, 1, 1}},
        // Wider than the window's ratio: full width, equal bars above and below.
        {800, 600, 800, 300, {0, 0.25f, 1, 0.75f}},
        // Narrower: full height, equal bars left and right.
        {800, 400, 400, 400, {0.25f, 0, 0.75f, 1}},
        {0, 600, 400, 300, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SplashRect r = Splash_Placement(c.W, c.H, c.w, c.h);
        EXPECT_FLOAT_EQ(r.left, c.rect.left);
        EXPECT_FLOAT_EQ(r.top, c.rect.top);
        EXPECT_FLOAT_EQ(r.right, c.rect.right);
        EXPECT_FLOAT_EQ(r.bottom, c.rect.bottom);
        EXPECT_FLOAT_EQ(r.top, 1.0f - r.bottom);
        EXPECT_FLOAT_EQ(r.left, 1.0f - r.right);
    }
}

using CrashHandlerDeathTest = ::testing::Test;

TEST(CrashHandlerDeathTest, AFaultPrintsItsLineAndExitsWithOne) {
    // In this style the child process starts the test program anew, so the handlers and the
    // redirected output never reach the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // ExitedWithCode rejects a process killed by a signal, so each handler must really turn its
    // signal into a normal exit with status 1.
    for (int signal : {SIGSEGV, SIGFPE, SIGABRT}) {
        SCOPED_TRACE(signal);
        EXPECT_EXIT(
            {
                // The line goes to the standard output; route it where the death test reads.
                dup2(STDERR_FILENO, STDOUT_FILENO);
                UnitTest_InstallHandlers();
                raise(signal);
            },
            ::testing::ExitedWithCode(1), "Exception detected during the unit tests!");
    }
}

TEST(CrashHandlerDeathTest, ARuntimeLibraryErrorPrintsItsLine) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            UnitTest_ErrorHandler(3, "heap.c", 42, "velmor");
        },
        ::testing::ExitedWithCode(1), "Error type 3 at heap.c line 42 in velmor");
}

}  // namespace
