// File, directory and file-name builtins on a scratch game folder and save area.
#include "data/file/file_system.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "core/exit_folder.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "support/file_test_support.h"

namespace file_builtins_test {

using namespace filetest;

// Calls the file builtins by name and checks their answers, the error and log texts, and what is
// on disk afterwards. The fixture's folders play three parts: names are looked up in both save_
// and game_, the file builtins change only save_, and outside_ holds files that must survive. The
// later tests cover started programs and the run's temporary folder. That folder is made by
// TempDirectory_Init under TMPDIR, so those tests set the variable just around the call and then
// look at the folder directly.
class FileBuiltinsTest : public FileTest {
protected:
    // Every name file_find lists for the mask and attributes, in order.
    static std::vector<std::string> FindAll(const char* mask, int attributes) {
        std::vector<std::string> names;
        // An empty text marks the end of the search, so it can never be a listed name.
        for (std::string name = Call("file_find_first", {mask, attributes}).Text(); !name.empty();
             name = Call("file_find_next").Text()) {
            names.push_back(name);
            // A search that never ends stops at 101 names and fails the comparison instead of
            // hanging the test.
            if (names.size() > 100) break;
        }
        // Closes the search even when the limit cut it short, so the next one starts anew.
        Call("file_find_close");
        return names;
    }
};

TEST_F(FileBuiltinsTest, TheTableHoldsEachNameOnce) {
    std::set<std::string> names;
    for (int32_t i = 0; i < kFileFunctionCount; ++i) {
        // insert answers false in second when the name is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(names.insert(kFileFunctions[i].name).second) << kFileFunctions[i].name;
        EXPECT_NE(kFileFunctions[i].function, nullptr);
    }
    EXPECT_EQ(kFileFunctionCount, 68);  // the four HTTP builtins of the services follow
}

TEST_F(FileBuiltinsTest, FileNamesAreTakenApartAsTexts) {
    struct Case {
        const char* builtin;
        const char* path;
        const char* extension;  // second argument of filename_change_ext
        const char* expected;
    } cases[] = {
        {"filename_change_ext", "a.txt", ".ini", "a.ini"},
        {"filename_change_ext", "a.txt", "ini", "aini"},
        {"filename_change_ext", "a", "ini", "a.ini"},
        {"filename_change_ext", "a", "", "a"},
        {"filename_change_ext", "a", ".ini", "a.ini"},
        {"filename_change_ext", "dir.old\\file", ".txt", "dir.txt"},
        {"filename_name", "C:\\a/b.txt", nullptr, "b.txt"},
        {"filename_name", "a/b\\c", nullptr, "c"},
        {"filename_name", "plain", nullptr, "plain"},
        {"filename_name", "dir/", nullptr, ""},
        {"filename_path", "C:\\games\\x.ini", nullptr, "C:\\games\\"},
        {"filename_path", "/home/me/x.ini", nullptr, "/home/me/"},
        {"filename_path", "/x.ini", nullptr, ""},
        {"filename_dir", "C:\\games\\x.ini", nullptr, "C:\\games"},
        {"filename_dir", "saves/a/x.ini", nullptr, "saves/a"},
        {"filename_ext", "C:\\games\\x.ini", nullptr, ".ini"},
        {"filename_ext", "dir.old\\file", nullptr, ""},
        {"filename_ext", "a.b.c", nullptr, ".c"},
        {"filename_drive", "C:\\games\\x.ini", nullptr, "C:"},
        {"filename_drive", "/games/x.ini", nullptr, ""},
        {"filename_drive", "1:x", nullptr, ""},
        {"filename_path", "nowhere.ini", nullptr, ""},  // in neither place
        {"filename_dir", "nowhere.ini", nullptr, ""},
    };
    // The extension is cut at the last dot of the whole text, so "dir.old\file" becomes "dir.txt",
    // although filename_ext finds no extension there. A new extension is added as it stands after
    // a cut ("aini"), but a name without a dot gains one ("a.ini") unless the extension is empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.builtin) + " " + c.path);
        // A null extension selects the call with one argument; the row with "" still passes two.
        Value result = c.extension != nullptr ? Call(c.builtin, {c.path, c.extension}) : Call(c.builtin, {c.path});
        EXPECT_EQ(result.Text(), c.expected);
    }
    EXPECT_EQ(Errors(), "");
}

// A name without a separator is looked up on disk, and the folder holding the file is the answer.
// filename_path ends it with a slash, filename_dir does not.
TEST_F(FileBuiltinsTest, APlainNameTakesTheFolderItMapsTo) {
    WriteFile(game_ / "g.ini", "");
    WriteFile(save_ / "s.ini", "");
    EXPECT_EQ(Call("filename_path", {"g.ini"}).Text(), game_.string() + "/");
    EXPECT_EQ(Call("filename_dir", {"g.ini"}).Text(), game_.string());
    EXPECT_EQ(Call("filename_path", {"s.ini"}).Text(), save_.string() + "/");
    EXPECT_EQ(Call("filename_dir", {"s.ini"}).Text(), save_.string());
}

TEST_F(FileBuiltinsTest, AMissingPathIsFatalForPathAndDir) {
    Value none;
    // Makes a string value with no text behind it, which these builtins tell apart from "".
    ScriptValue_SetString(&none.v, nullptr);
    Call("filename_path", {none});
    EXPECT_NE(Errors().find("null string passed to filename_path"), std::string::npos);
    Call("filename_dir", {none});
    EXPECT_NE(Errors().find("null string passed to filename_dir"), std::string::npos);
    // Here a missing text is no error and simply gives an empty name.
    EXPECT_EQ(Call("filename_name", {none}).Text(), "");
}

TEST_F(FileBuiltinsTest, FileFindListsByMaskAndAttributes) {
    WriteFile(save_ / "one.sav", "1");
    WriteFile(save_ / "Two.SAV", "2");
    WriteFile(save_ / "ro.sav", "r");
    // Without the owner's write bit the file counts as read-only, which the search for attribute 1
    // relies on.
    fs::permissions(save_ / "ro.sav", fs::perms::owner_write, fs::perm_options::remove);
    WriteFile(save_ / "note.txt", "n");
    fs::create_directories(save_ / "dir.sav");
    WriteFile(game_ / "one.sav", "game copy");  // present in both places
    WriteFile(game_ / "three.sav", "3");
    WriteFile(game_ / ".hidden.sav", "h");

    // Folder order is not fixed, so lists are sorted before comparing. The lambda takes a copy,
    // which leaves files in its found order for the check on which place comes first.
    auto sorted = [](std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    };
    const std::vector<std::string> files = FindAll("*.sav", 0);
    // With attributes 0 the list holds ordinary, read-only and hidden files but no folder. The
    // mask ignores case, so "Two.SAV" is in it, and one.sav appears once although both places have
    // it.
    EXPECT_EQ(sorted(files), (std::vector<std::string>{".hidden.sav", "Two.SAV", "one.sav", "ro.sav", "three.sav"}));
    EXPECT_EQ(std::count(files.begin(), files.end(), "one.sav"), 1);
    // The save area's names come before the game folder's.
    EXPECT_LT(std::find(files.begin(), files.end(), "one.sav"), std::find(files.begin(), files.end(), "three.sav"));

    // 1 and 2 narrow the list to read-only files and to names with a leading dot, while 16 widens
    // it: the five files and dir.sav make six.
    EXPECT_EQ(FindAll("*.sav", 1), (std::vector<std::string>{"ro.sav"}));
    EXPECT_EQ(FindAll("*.sav", 2), (std::vector<std::string>{".hidden.sav"}));
    const std::vector<std::string> withFolders = FindAll("*.sav", 16);
    EXPECT_EQ(std::count(withFolders.begin(), withFolders.end(), "dir.sav"), 1);
    EXPECT_EQ(withFolders.size(), files.size() + 1);
    EXPECT_EQ(FindAll("one.???", 0), (std::vector<std::string>{"one.sav"}));
    // The five .sav files and note.txt; dir.sav is left out because folders were not asked for.
    EXPECT_EQ(sorted(FindAll("*.*", 0)).size(), 6u);
    EXPECT_TRUE(FindAll("*.none", 0).empty());

    // Past the last name and after a close, empty texts.
    EXPECT_EQ(Call("file_find_first", {"note.txt", 0}).Text(), "note.txt");
    EXPECT_EQ(Call("file_find_next").Text(), "");
    EXPECT_EQ(Call("file_find_next").Text(), "");
    Call("file_find_close");
    EXPECT_EQ(Call("file_find_next").Text(), "");
    fs::permissions(save_ / "ro.sav", fs::perms::owner_write, fs::perm_options::add);
}

// A search a game leaves open ends with the game: the next game's file_find_next
// finds nothing until its own file_find_first.
TEST_F(FileBuiltinsTest, ASearchLeftOpenEndsWithTheGame) {
    WriteFile(save_ / "a.sav", "a");
    WriteFile(save_ / "b.sav", "b");
    // Two files match and only one has been taken, so the empty text below comes from ending the
    // search and not from running out of names.
    ASSERT_NE(Call("file_find_first", {"*.sav", 0}).Text(), "");
    File_EndSearch();
    EXPECT_EQ(Call("file_find_next").Text(), "");
    EXPECT_EQ(FindAll("*.sav", 0).size(), 2u);
}

TEST_F(FileBuiltinsTest, WildcardsMatchAsTheFindFunctionsDo) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*", "a", true},        {"*.*", "noext", true},   {"*.txt", "A.TXT", true},   {"a?c", "abc", true},
        {"a?c", "ac", false},    {"*a*b", "xxaxxb", true}, {"*a*b", "xxaxxbc", false}, {"", "", true},
        {"save*", "save", true}, {"s*e", "sxxe", true},    {"abc", "abd", false},
    };
    // "*.*" also takes a name without a dot, case is ignored, and a star may stand for nothing
    // ("save*" and "save"). The pattern must cover the whole name: "*a*b" fits "xxaxxb" but not
    // "xxaxxbc".
    for (const Case& c : cases) EXPECT_EQ(FileFind_Matches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

TEST_F(FileBuiltinsTest, DeletesAndRenamesHappenOnlyInTheSaveArea) {
    WriteFile(game_ / "game.txt", "g");
    WriteFile(save_ / "save.txt", "s");
    WriteFile(outside_ / "out.txt", "o");

    // A source outside the save area leaves the result undefined and the file in place. This
    // differs from the 0 that a rename answers further down, where the source is fine and only the
    // target lies outside.
    EXPECT_TRUE(Call("file_delete", {"game.txt"}).IsUndefined());
    EXPECT_TRUE(fs::exists(game_ / "game.txt"));
    EXPECT_TRUE(Call("file_delete", {(outside_ / "out.txt").string()}).IsUndefined());
    EXPECT_TRUE(fs::exists(outside_ / "out.txt"));
    EXPECT_TRUE(Call("file_rename", {"game.txt", "moved.txt"}).IsUndefined());
    EXPECT_TRUE(fs::exists(game_ / "game.txt"));

    EXPECT_EQ(Call("file_rename", {"save.txt", "renamed.txt"}).Real(), 1);
    EXPECT_TRUE(fs::exists(save_ / "renamed.txt"));
    EXPECT_EQ(Call("file_exists", {"renamed.txt"}).Real(), 1);
    // Unlike delete and rename, the existence test also sees the game folder.
    EXPECT_EQ(Call("file_exists", {"game.txt"}).Real(), 1);
    EXPECT_EQ(Call("file_exists", {"save.txt"}).Real(), 0);
    EXPECT_EQ(Call("file_rename", {"renamed.txt", (outside_ / "x.txt").string()}).Real(), 0);
    EXPECT_FALSE(fs::exists(outside_ / "x.txt"));
    EXPECT_EQ(Call("file_delete", {"renamed.txt"}).Real(), 1);
    EXPECT_FALSE(fs::exists(save_ / "renamed.txt"));
}

TEST_F(FileBuiltinsTest, CopyReadsEitherPlaceAndWritesTheSaveArea) {
    // The explicit length keeps the zero byte in the text, so the comparison shows that the copy
    // does not stop there.
    WriteFile(game_ / "src.bin", std::string("a\0b", 3));
    // Success is 0 here and failure -1, whereas file_rename and file_delete answer 1 for success.
    // The folder "copies" does not exist yet and is made on the way.
    EXPECT_EQ(Call("file_copy", {"src.bin", "copies/dst.bin"}).Real(), 0);
    EXPECT_EQ(ReadFile(save_ / "copies" / "dst.bin"), std::string("a\0b", 3));
    EXPECT_EQ(Call("file_copy", {"missing.bin", "x.bin"}).Real(), -1);
    EXPECT_NE(Log().find("Unable to open source file missing.bin\n"), std::string::npos);
    // The source is readable this time, so the failure and its log line belong to the destination.
    EXPECT_EQ(Call("file_copy", {"src.bin", (outside_ / "x.bin").string()}).Real(), -1);
    EXPECT_NE(Log().find("Unable to open destination file "), std::string::npos);
    EXPECT_FALSE(fs::exists(outside_ / "x.bin"));
}

TEST_F(FileBuiltinsTest, FoldersAreMadeTestedAndDestroyedInTheSaveArea) {
    // One call makes the missing parents a and a/b as well.
    EXPECT_EQ(Call("directory_create", {"a/b/c"}).Real(), 1);
    EXPECT_TRUE(fs::is_directory(save_ / "a" / "b" / "c"));
    EXPECT_EQ(Call("directory_exists", {"a/b"}).Real(), 1);
    fs::create_directories(game_ / "shipped");
    EXPECT_EQ(Call("directory_exists", {"shipped"}).Real(), 1);
    EXPECT_EQ(Call("directory_exists", {"nothing"}).Real(), 0);

    WriteFile(save_ / "a" / "b" / "f.txt", "x");
    WriteFile(outside_ / "keep.txt", "keep");
    // A link inside the doomed tree leads out to a folder with a file in it; following it would
    // delete keep.txt.
    fs::create_directory_symlink(outside_, save_ / "a" / "b" / "link");
    Call("directory_destroy", {"a"});
    EXPECT_FALSE(fs::exists(save_ / "a"));
    EXPECT_EQ(ReadFile(outside_ / "keep.txt"), "keep");  // the link was removed, not followed

    // Neither the save area itself nor a game folder: nothing goes.
    WriteFile(save_ / "stay.txt", "s");
    // "", "." and "a/.." all lead back to the save area, ".." is its parent and "shipped" exists
    // only in the game folder.
    for (const char* name : {".", "", "..", "shipped", "a/.."}) Call("directory_destroy", {name});
    EXPECT_TRUE(fs::exists(save_ / "stay.txt"));
    EXPECT_TRUE(fs::exists(game_ / "shipped"));
    // The save area is refused under its full path too, not only under relative names.
    Call("directory_destroy", {save_.string()});
    EXPECT_TRUE(fs::exists(save_ / "stay.txt"));
}

TEST_F(FileBuiltinsTest, AttributesDescribeTheMappedFile) {
    WriteFile(save_ / "s.txt", "s");
    WriteFile(game_ / "g.txt", "g");
    fs::permissions(game_ / "g.txt", fs::perms::owner_write, fs::perm_options::remove);
    // Each file that is found has the archive bit, so 0 is left to mean that there is no such
    // file.
    EXPECT_EQ(Call("file_attributes", {"s.txt", 0}).Real(), FILE_ATTR_ARCHIVE);
    EXPECT_EQ(Call("file_attributes", {"g.txt", 0}).Real(), FILE_ATTR_ARCHIVE | FILE_ATTR_READONLY);
    EXPECT_EQ(Call("file_attributes", {"none.txt", 0}).Real(), 0);
    fs::permissions(game_ / "g.txt", fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(FileBuiltinsTest, ParametersAndTheEnvironment) {
    const char* params[] = {"./velmor", "-game", "my game.win"};
    FileSystem_SetParameters(params, 3);
    // The count includes the program's own name at index 0, so the valid indexes here are 0 to 2,
    // and 3 and -1 give empty texts.
    EXPECT_EQ(Call("parameter_count").Real(), 3);
    EXPECT_EQ(Call("parameter_string", {0}).Text(), "./velmor");
    EXPECT_EQ(Call("parameter_string", {2}).Text(), "my game.win");
    EXPECT_EQ(Call("parameter_string", {3}).Text(), "");
    EXPECT_EQ(Call("parameter_string", {-1}).Text(), "");
    // The array is local to this test, so the parameters are cleared before it goes out of scope.
    FileSystem_SetParameters(nullptr, 0);

    ::setenv("VELMOR_FILE_TEST", "value", 1);
    EXPECT_EQ(Call("environment_get_variable", {"VELMOR_FILE_TEST"}).Text(), "value");
    ::unsetenv("VELMOR_FILE_TEST");
    EXPECT_EQ(Call("environment_get_variable", {"VELMOR_FILE_TEST"}).Text(), "");
}

TEST_F(FileBuiltinsTest, ProgramsStartWithoutAShell) {
    Value none;
    ScriptValue_SetString(&none.v, nullptr);
    // A missing command answers 0, while a program that cannot be started answers -1 and leaves a
    // line in the log.
    EXPECT_EQ(Call("execute_shell", {none, ""}).Real(), 0);
    EXPECT_EQ(Call("execute_program", {"/nonexistent/program", "", 1}).Real(), -1);
    EXPECT_NE(Log().find("Cannot execute /nonexistent/program\n"), std::string::npos);

    // The parameters are arguments, never shell text: the quotes group, ';' and
    // '$' reach the program unchanged.
    WriteFile(game_ / "two words.txt", "copied");
    // The program receives two arguments, "two words.txt" without its quotes and ";copy$HOME" as
    // written. The source has no folder and the copy appears in game_, so the program runs with
    // the game folder as its current one. A shell would have split at ';' and replaced $HOME.
    EXPECT_EQ(Call("execute_program", {"cp", "\"two words.txt\" ;copy$HOME", 1}).Real(), 0);
    EXPECT_EQ(ReadFile(game_ / ";copy$HOME"), "copied");
}

TEST_F(FileBuiltinsTest, TheTemporaryFolderIsPrivateAndRemovedWithItsLinks) {
    ::setenv("TMPDIR", root_.c_str(), 1);
    ASSERT_TRUE(TempDirectory_Init());
    ::unsetenv("TMPDIR");
    // Kept as a path of its own, because TempDirectory_Get answers "" once the folder has been
    // deleted.
    const fs::path temp = TempDirectory_Get();
    EXPECT_EQ(temp.parent_path(), root_);
    // rfind with position 0 can match only at the start, so this tests the prefix: the fixed part,
    // then this process's id.
    EXPECT_EQ(temp.filename().string().rfind("qx_ttt_" + std::to_string(::getpid()) + "_", 0), 0u);
    struct stat st;
    ASSERT_EQ(::stat(temp.c_str(), &st), 0);
    // The mask leaves the nine permission bits, and only the owner may have any of them.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    WriteFile(temp / "deep" / "f.txt", "x");
    WriteFile(outside_ / "keep.txt", "keep");
    // One link to a folder and one to a file, both leading outside. The removal must take the
    // links and leave keep.txt.
    fs::create_directory_symlink(outside_, temp / "deep" / "out");
    fs::create_symlink(outside_ / "keep.txt", temp / "file_link");
    TempDirectory_Delete();
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_EQ(std::string(TempDirectory_Get()), "");
    EXPECT_EQ(ReadFile(outside_ / "keep.txt"), "keep");
}

// "Out of Memory" ends the process through _Exit, where no exit handler runs: the
// temporary folder goes all the same, with what it holds and its links (never what
// they lead to). A block too large for the allocator is that end without using
// any memory.
TEST_F(FileBuiltinsTest, TheOutOfMemoryEndRemovesTheTemporaryFolder) {
    // A folder of its own for TMPDIR, so that is_empty can show below that nothing at all was left
    // in it.
    const fs::path base = root_ / "tmp";
    fs::create_directories(base);
    ::setenv("TMPDIR", base.c_str(), 1);
    ASSERT_TRUE(TempDirectory_Init());
    ::unsetenv("TMPDIR");
    const fs::path temp = TempDirectory_Get();
    // Builds a path of 13 nested folders, the first "d" and twelve more, so the removal has to go
    // deep as well as wide.
    std::string deep = "d";
    for (int i = 0; i < 12; ++i) deep += "/d";
    WriteFile(temp / deep / "f.txt", "x");
    for (int i = 0; i < 300; ++i) WriteFile(temp / ("many" + std::to_string(i)), "x");  // more than one read's worth
    WriteFile(outside_ / "keep.txt", "keep");
    fs::create_directory_symlink(outside_, temp / "d" / "out");
    fs::create_symlink(outside_ / "keep.txt", temp / "file_link");
    ::mkfifo((temp / "fifo").c_str(), 0600);
    // The statement runs in a child process, so the exit and the changed flag do not touch this
    // one. The removal happens on disk, where this process can check it. 255 is the exit code of
    // the out-of-memory end.
    EXPECT_EXIT(
        {
            RunFlags.HeadlessNoDialogs = true;
            (void)MEM_ALLOC(MemoryManager::kMaxBlockSize + 1);
        },
        ::testing::ExitedWithCode(255), "");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(fs::is_empty(base));
    EXPECT_EQ(ReadFile(outside_ / "keep.txt"), "keep");
    // Only the child removed the folder, so this process still has it on record. The ordinary
    // delete must cope with a folder that is already gone, and it clears the record.
    TempDirectory_Delete();
    // Once the folder is gone through the ordinary end, the out-of-memory end has none to remove.
    EXPECT_STREQ(ExitFolder_Get(), "");
}

// Folders of this kind that a killed run left behind go when the next one makes its
// own: only the user's real folders no process holds and that sat unchanged for a
// while (one in use, a fresh one, a link or another name stay).
TEST_F(FileBuiltinsTest, TemporaryFoldersLeftBehindByAKilledRunAreRemovedAtTheNextStart) {
    const fs::path base = root_ / "tmp";
    // Taken from the file clock because last_write_time expects that clock's time.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* name : {"qx_ttt_left", "qx_ttt_held", "qx_ttt_fresh", "other_old"}) {
        WriteFile(base / name / "inner" / "f.txt", "x");
        // The time is set after the files are written, since making "inner" updates the folder's
        // own time and would make it fresh again.
        if (std::string(name) != "qx_ttt_fresh") fs::last_write_time(base / name, old);
    }
    // It has the right prefix but is a link, so it must stay, and so must the folder it leads to.
    fs::create_directory_symlink(outside_, base / "qx_ttt_link");
    WriteFile(outside_ / "keep.txt", "keep");
    // Fresh folders named for their maker's process: one whose process has ended
    // goes at once, one of a running process stays.
    const pid_t ended = ::fork();
    // _exit leaves the child at once, without running exit handlers or the rest of the test.
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    // Waiting also reaps the child. Until then its id would still belong to an ended but
    // uncollected process.
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // The folder is as new as qx_ttt_fresh, so only the ended process in its name can be the
    // reason for removing it.
    const std::string gone = "qx_ttt_" + std::to_string(ended) + "_a1b2c3";
    const std::string running = "qx_ttt_" + std::to_string(::getpid()) + "_d4e5f6";
    WriteFile(base / gone / "f.txt", "x");
    WriteFile(base / running / "f.txt", "x");
    const int held = ::open((base / "qx_ttt_held").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The lock lasts as long as this descriptor is open. flock locks belong to the open file, so a
    // second open conflicts with it even within this process, and the start below sees the folder
    // as held.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    ::setenv("TMPDIR", base.c_str(), 1);
    ASSERT_TRUE(TempDirectory_Init());
    ::unsetenv("TMPDIR");
    EXPECT_FALSE(fs::exists(base / "qx_ttt_left"));
    EXPECT_FALSE(fs::exists(base / gone));
    EXPECT_TRUE(fs::exists(base / running));
    // Each one stays for a different reason: a lock, a recent change, another prefix, and being a
    // link.
    for (const char* name : {"qx_ttt_held", "qx_ttt_fresh", "other_old", "qx_ttt_link"}) {
        EXPECT_TRUE(fs::exists(base / name)) << name;
    }
    EXPECT_EQ(ReadFile(outside_ / "keep.txt"), "keep");
    // This run's own folder is held: another start leaves it, even once it is old.
    const fs::path mine = TempDirectory_Get();
    // With its age no longer protecting it, only the lock keeps this folder from a later start.
    fs::last_write_time(mine, old);
    // A separate open stands in for the other start. Its lock attempt does not wait, and it fails
    // because TempDirectory_Init left the folder locked for this run.
    const int probe = ::open(mine.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0);
    ::close(probe);
    ::close(held);
    TempDirectory_Delete();
}

}  // namespace file_builtins_test
