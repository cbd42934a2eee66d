#include "core/save_area.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area_upkeep.h"

namespace fs = std::filesystem;

namespace {

// A scratch tree: <root>/game is the game folder and the current folder,
// <root>/xdg the user data folder, so the save area is <root>/xdg/Quasivex/.
class SaveAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/velmor_save_area_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = fs::path(tmpl);
        game_ = (root_ / "game").string();
        xdg_ = (root_ / "xdg").string();
        fs::create_directories(game_);
        oldCwd_ = fs::current_path();
        fs::current_path(game_);
        const char* old = std::getenv("XDG_DATA_HOME");
        hadXdg_ = old != nullptr;
        if (hadXdg_) oldXdg_ = old;
        ::setenv("XDG_DATA_HOME", xdg_.c_str(), 1);
        LoadSave_SetGameFolder(game_.c_str());
        LoadSave_SetWorkingFolder((game_ + "/").c_str());
        LoadSave_SetGameName("Quasivex");
        save_ = xdg_ + "/Quasivex/";
        oldLog_ = LogConsole;
        LogConsole = &log_;
    }
    void TearDown() override {
        LogConsole = oldLog_;
        LoadSave_ClearAllowedPaths();
        fs::current_path(oldCwd_);
        if (hadXdg_)
            ::setenv("XDG_DATA_HOME", oldXdg_.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    static std::string MapRead(const char* name) {
        char out[LOADSAVE_PATH_CAPACITY];
        std::memset(out, 'x', sizeof out);
        LoadSave_MapGamePath(out, sizeof out, name);
        return out;
    }
    static std::string MapWrite(const char* name) {
        char out[LOADSAVE_PATH_CAPACITY];
        std::memset(out, 'x', sizeof out);
        LoadSave_MapSavePath(out, sizeof out, name);
        return out;
    }
    static void WriteFile(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string Log() const { return log_.Text(); }

    fs::path root_;
    fs::path oldCwd_;
    std::string game_, xdg_, save_, oldXdg_;
    bool hadXdg_ = false;
    TErrStreamConsole log_;
    tagIConsole* oldLog_ = nullptr;
};

TEST_F(SaveAreaTest, PlainNamesMapIntoTheGameFolderAndTheSaveArea) {
    EXPECT_EQ(MapRead("options.ini"), game_ + "/options.ini");
    EXPECT_EQ(MapWrite("qra.dat"), save_ + "qra.dat");
    EXPECT_EQ(MapWrite("saves/first.dat"), save_ + "saves/first.dat");
    EXPECT_EQ(MapRead("./a/./b/../c.txt"), game_ + "/a/c.txt");
    EXPECT_EQ(std::string(LoadSave_GetSaveArea()), save_);
    EXPECT_EQ(Log(), "");
}

TEST_F(SaveAreaTest, AbsoluteNamesInsideTheFoldersStayThere) {
    EXPECT_EQ(MapRead((game_ + "/data/x.png").c_str()), game_ + "/data/x.png");
    EXPECT_EQ(MapWrite((game_ + "/x.dat").c_str()), save_ + "x.dat");
    EXPECT_EQ(MapWrite((save_ + "y.dat").c_str()), save_ + "y.dat");
}

TEST_F(SaveAreaTest, ReadFromASubFolderOfTheGameIsReRooted) {
    // The current folder moved below the game folder: names resolve against it and
    // land in the game folder at the same relative place.
    fs::create_directories(game_ + "/sub");
    fs::current_path(game_ + "/sub");
    LoadSave_SetGameFolder((root_ / "other").string().c_str());
    EXPECT_EQ(MapRead("a.txt"), (root_ / "other").string() + "/a.txt");
    // A name that climbs out of the current folder but lands in the working folder.
    EXPECT_EQ(MapRead("../b.txt"), (root_ / "other").string() + "/b.txt");
}

// The program run by its path from a folder above the game's (./build/game/quasivex
// from the checkout): the game's own files still save where a start from the game's
// folder saves them, so saves are found wherever the program was started from.
TEST_F(SaveAreaTest, AStartFromAFolderAboveTheGameSavesWhereAStartFromTheGameDoes) {
    const std::string own = MapWrite((game_ + "/qra.sci").c_str());
    const std::string ownDeeper = MapWrite((game_ + "/saves/slot1.dat").c_str());
    fs::current_path(root_);
    EXPECT_EQ(MapWrite((game_ + "/qra.sci").c_str()), own);
    EXPECT_EQ(MapWrite((game_ + "/saves/slot1.dat").c_str()), ownDeeper);
    EXPECT_EQ(own, save_ + "qra.sci");
    // A name outside the game's folder but under the current folder keeps the
    // current folder's rule.
    EXPECT_EQ(MapWrite("notes.txt"), save_ + "notes.txt");
    EXPECT_EQ(Log(), "");
}

// A save area named as a folder (a chained game's) holds until it is cleared: a
// game name given meanwhile does not move it; cleared, the game name chooses again.
TEST_F(SaveAreaTest, ANamedSaveFolderHoldsUntilCleared) {
    const std::string chosen = save_ + "chained";
    LoadSave_SetSaveAreaFolder(chosen.c_str());
    EXPECT_EQ(std::string(LoadSave_GetSaveArea()), chosen + "/");
    LoadSave_SetGameName("Other");
    EXPECT_EQ(MapWrite("qra.dat"), chosen + "/qra.dat");
    LoadSave_SetSaveAreaFolder("");
    LoadSave_SetGameName("Other");
    EXPECT_EQ(MapWrite("qra.dat"), xdg_ + "/Other/qra.dat");
    LoadSave_SetSaveAreaFolder(nullptr);
}

TEST_F(SaveAreaTest, NullAndEmptyNamesMapToNothing) {
    EXPECT_EQ(MapRead(nullptr), "");
    EXPECT_EQ(MapWrite(nullptr), "");
    EXPECT_EQ(MapWrite(""), "");
    EXPECT_EQ(Log(), "");
}

TEST_F(SaveAreaTest, HostileNamesAreRefused) {
    fs::create_directories(root_ / "game2");
    fs::create_directories(xdg_ + "/Quasivex2");
    const std::string longName(3000, 'a');
    const std::string cases[] = {
        "../escape.dat",
        "../../../../../../etc/passwd",
        "saves/../../escape.dat",
        "..\\escape.dat",
        "saves\\..\\..\\escape.dat",
        "/etc/passwd",
        root_.string() + "/escape.dat",
        root_.string() + "/game2/x.dat",  // sibling of the current and game folder
        xdg_ + "/Quasivex2/x.dat",        // sibling of the save area
        xdg_ + "/Quasivex/../Quasivex2/x.dat",
        longName,  // does not fit the path buffer
    };
    for (const std::string& name : cases) {
        SCOPED_TRACE(name.substr(0, 80));
        EXPECT_EQ(MapRead(name.c_str()), "");
        EXPECT_EQ(MapWrite(name.c_str()), "");
        EXPECT_FALSE(LoadSave_WriteSaveFile(name.c_str(), "x", 1));
        EXPECT_FALSE(LoadSave_GameFileExists(name.c_str()));
    }
    EXPECT_NE(Log().find("Error! not allowing save with filename '/etc/passwd'\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(root_ / "escape.dat"));
    EXPECT_FALSE(fs::exists(root_ / "game2" / "x.dat"));
    EXPECT_FALSE(fs::exists(xdg_ + "/Quasivex2/x.dat"));
}

TEST_F(SaveAreaTest, HostileGameNamesBecomeOneSafeFolder) {
    struct Case {
        const char* name;
        const char* folder;
    } cases[] = {
        {"Quasivex", "Quasivex"},
        {"../../evil", ".._.._evil"},
        {"a/b\\c", "a_b_c"},
        {"..", "__"},
        {".", "_"},
        {"", "_"},
        {nullptr, "_"},
        {"what?<>:\"|*", "what_______"},
        {"tab\there", "tab_here"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"bad\xC3", "bad_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        char out[300];
        LoadSave_SafeFolderName(out, sizeof out, c.name);
        EXPECT_STREQ(out, c.folder);
        LoadSave_SetGameName(c.name);
        EXPECT_EQ(std::string(LoadSave_GetSaveArea()), xdg_ + "/" + c.folder + "/");
    }
    // A long name is cut at a character boundary within 255 bytes.
    std::string longName;
    for (int i = 0; i < 200; ++i) longName += "\xC3\xA9";
    char out[300];
    LoadSave_SafeFolderName(out, sizeof out, longName.c_str());
    EXPECT_EQ(std::strlen(out), 254u);
}

TEST_F(SaveAreaTest, SaveAreaFallsBackToHomeWithoutAnAbsoluteXdgFolder) {
    const char* home = std::getenv("HOME");
    std::string oldHome = home != nullptr ? home : "";
    ::setenv("HOME", (root_ / "home").string().c_str(), 1);
    for (const char* xdg : {"", "relative/path"}) {
        ::setenv("XDG_DATA_HOME", xdg, 1);
        LoadSave_SetGameName("Quasivex");
        EXPECT_EQ(std::string(LoadSave_GetSaveArea()), (root_ / "home").string() + "/.local/share/Quasivex/");
    }
    if (home != nullptr)
        ::setenv("HOME", oldHome.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST_F(SaveAreaTest, ASavedFileReadsBackIdentical) {
    std::string bytes;
    for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>((i * 7919) & 0xFF));
    ASSERT_TRUE(LoadSave_WriteSaveFile("saves/first.dat", bytes.data(), static_cast<int32_t>(bytes.size())));
    EXPECT_TRUE(fs::is_directory(save_ + "saves"));
    EXPECT_TRUE(LoadSave_SaveFileExists("saves/first.dat"));
    EXPECT_FALSE(LoadSave_GameFileExists("saves/first.dat"));

    int32_t size = -1;
    uint8_t* block = LoadSave_LoadSaveFile("saves/first.dat", &size);
    ASSERT_NE(block, nullptr);
    ASSERT_EQ(size, static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(std::memcmp(block, bytes.data(), bytes.size()), 0);
    MEM_FREE(block);

    // Replacing it leaves exactly the new contents and no temporary file beside it.
    ASSERT_TRUE(LoadSave_WriteSaveFile("saves/first.dat", "abc", 3));
    block = LoadSave_LoadSaveFile("saves/first.dat", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(std::memcmp(block, "abc", 3), 0);
    MEM_FREE(block);
    int files = 0;
    for (const auto& e : fs::directory_iterator(save_ + "saves")) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);
}

TEST_F(SaveAreaTest, GameFilesAreReadFromTheGameFolder) {
    WriteFile(game_ + "/options.ini", "[Windows]\r\n");
    int32_t size = -1;
    uint8_t* block = LoadSave_LoadGameFile("options.ini", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 11);
    EXPECT_EQ(std::memcmp(block, "[Windows]\r\n", 11), 0);
    MEM_FREE(block);
    EXPECT_TRUE(LoadSave_GameFileExists("options.ini"));
    EXPECT_FALSE(LoadSave_SaveFileExists("options.ini"));

    // A file outside the game folder is not reached through a relative name.
    WriteFile(root_.string() + "/secret.txt", "s");
    size = -1;
    EXPECT_EQ(LoadSave_LoadGameFile("../secret.txt", &size), nullptr);
    EXPECT_EQ(size, -1);
}

TEST_F(SaveAreaTest, EmptyFilesLoadAsOneZeroByte) {
    WriteFile(game_ + "/empty.bin", "");
    int32_t size = -1;
    uint8_t* block = LoadSave_LoadGameFile("empty.bin", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(MemoryManager::GetSize(block), 1u);
    MEM_FREE(block);
}

TEST_F(SaveAreaTest, FoldersAndMissingFilesDoNotLoad) {
    fs::create_directories(game_ + "/folder");
    int32_t size = 5;
    EXPECT_EQ(LoadSave_LoadGameFile("folder", &size), nullptr);
    EXPECT_EQ(LoadSave_LoadGameFile("missing.bin", &size), nullptr);
    EXPECT_EQ(size, 5);
    EXPECT_FALSE(LoadSave_GameFileExists("folder"));
    EXPECT_FALSE(LoadSave_CanOpenFile(""));
    EXPECT_FALSE(LoadSave_CanOpenFile(nullptr));
}

TEST_F(SaveAreaTest, AFailedWriteLeavesTheOldFile) {
    ASSERT_TRUE(LoadSave_WriteSaveFile("keep.dat", "old", 3));
    // The target is now a folder: the rename fails and nothing else changes.
    fs::create_directories(save_ + "dir.dat/inner");
    EXPECT_FALSE(LoadSave_WriteSaveFile("dir.dat", "new", 3));
    EXPECT_TRUE(fs::is_directory(save_ + "dir.dat/inner"));
    EXPECT_FALSE(LoadSave_WriteSaveFile("keep.dat", nullptr, 3));
    EXPECT_FALSE(LoadSave_WriteSaveFile("keep.dat", "x", -1));
    int32_t size = 0;
    uint8_t* block = LoadSave_LoadSaveFile("keep.dat", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), static_cast<size_t>(size)), "old");
    MEM_FREE(block);
}

TEST_F(SaveAreaTest, AllowedWholePathsMatchInAnyLetterCase) {
    const std::string chosen = root_.string() + "/Elsewhere/Chosen.SAV";
    EXPECT_EQ(MapWrite(chosen.c_str()), "");
    EXPECT_NE(Log().find("Error! not allowing save with filename '" + chosen + "'\n"), std::string::npos);

    LoadSave_AddAllowedPath(LoadSave.WriteList, chosen.c_str(), false);
    TErrStreamConsole fresh;
    LogConsole = &fresh;
    const std::string other = root_.string() + "/elsewhere/chosen.sav";
    EXPECT_EQ(MapWrite(other.c_str()), other);
    EXPECT_STREQ(fresh.Text(), "");
    // Not a prefix: a file beside it stays refused.
    EXPECT_EQ(MapWrite((root_.string() + "/Elsewhere/Other.SAV").c_str()), "");
    LogConsole = &log_;

    // Letter case is folded beyond ASCII too.
    const std::string accented = root_.string() + "/\xC3\x89t\xC3\xA9/Save.dat";  // "Été"
    LoadSave_AddAllowedPath(LoadSave.WriteList, accented.c_str(), false);
    const std::string folded = root_.string() + "/\xC3\xA9T\xC3\x89/save.DAT";  // "éTÉ"
    EXPECT_EQ(MapWrite(folded.c_str()), folded);

    // The read list is separate.
    EXPECT_EQ(MapRead(chosen.c_str()), "");
    LoadSave_AddAllowedPath(LoadSave.ReadList, chosen.c_str(), false);
    EXPECT_EQ(MapRead(chosen.c_str()), chosen);
}

TEST_F(SaveAreaTest, AllowedPathUnderTheCurrentFolderIsRedirectedWithAWarning) {
    const std::string chosen = game_ + "/picked.sav";
    LoadSave_AddAllowedPath(LoadSave.WriteList, chosen.c_str(), false);
    EXPECT_EQ(MapWrite(chosen.c_str()), save_ + "picked.sav");
    EXPECT_EQ(Log(), "Warning! Save location - redirected to: '" + save_ + "picked.sav'\n");
}

TEST_F(SaveAreaTest, PrefixEntriesAllowTheirFolderInTheSameCaseOnly) {
    const std::string folder = root_.string() + "/Temp";
    LoadSave_AddAllowedPath(LoadSave.WriteList, folder.c_str(), true);
    EXPECT_TRUE(LoadSave_IsAllowedPrefix(LoadSave.WriteList, (folder + "/a/b.dat").c_str()));
    EXPECT_FALSE(LoadSave_IsAllowedPrefix(LoadSave.ReadList, (folder + "/a/b.dat").c_str()));

    struct Case {
        std::string name;
        bool allowed;
    } cases[] = {
        {folder + "/a.dat", true},
        {folder + "/deep/er/b.dat", true},
        {root_.string() + "/temp/a.dat", false},       // other letter case
        {root_.string() + "/Temporary/a.dat", false},  // sibling sharing the prefix
        {folder + "/../a.dat", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MapWrite(c.name.c_str()), c.allowed ? c.name : std::string());
    }
    ASSERT_TRUE(LoadSave_WriteSaveFile((folder + "/deep/x.dat").c_str(), "xy", 2));
    EXPECT_EQ(fs::file_size(folder + "/deep/x.dat"), 2u);
}

TEST_F(SaveAreaTest, ResultsThatDoNotFitTheBufferAreRefused) {
    char small[16];
    std::memset(small, 'x', sizeof small);
    LoadSave_MapSavePath(small, sizeof small, "qra.dat");
    EXPECT_STREQ(small, "");
    LoadSave_MapGamePath(small, sizeof small, "options.ini");
    EXPECT_STREQ(small, "");
    // Exactly enough room (terminator included) fits.
    std::string expected = game_ + "/options.ini";
    std::string exact(expected.size() + 1, 'x');
    LoadSave_MapGamePath(exact.data(), exact.size(), "options.ini");
    EXPECT_STREQ(exact.c_str(), expected.c_str());
}

// Every failed write says, in one line of the message console, which file, in which
// folder, and why; the old file stays.
TEST_F(SaveAreaTest, AFailedWriteNamesTheFileItsFolderAndTheReason) {
    TErrStreamConsole messages;
    tagIConsole* oldMessages = MessageConsole;
    MessageConsole = &messages;
    ASSERT_TRUE(LoadSave_WriteSaveFile("keep.dat", "old", 3));
    fs::create_directories(save_ + "dir.dat/inner");
    EXPECT_FALSE(LoadSave_WriteSaveFile("dir.dat", "new", 3));
    LoadSave_SetWriteFault(1, ENOSPC);
    EXPECT_FALSE(LoadSave_WriteSaveFile("keep.dat", "new", 3));
    LoadSave_SetWriteFault(2, EROFS);  // the first write goes through, the second does not
    EXPECT_TRUE(LoadSave_WriteSaveFile("other.dat", "1", 1));
    EXPECT_FALSE(LoadSave_WriteSaveFile("keep.dat", "new", 3));
    LoadSave_SetWriteFault(0, 0);
    // Past the file-size limit, with SIGXFSZ ignored as the runner ignores it.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit oldLimit{};
    ::getrlimit(RLIMIT_FSIZE, &oldLimit);
    rlimit small = oldLimit;
    small.rlim_cur = 4;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool written = LoadSave_WriteSaveFile("keep.dat", "much too long", 13);
    ::setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);
    MessageConsole = oldMessages;
    EXPECT_FALSE(written);
    const std::string text = messages.Text();
    const std::string folder = " in the folder " + save_ + ": ";
    EXPECT_NE(text.find("Could not write dir.dat" + folder + "something that is not a file stands in its place\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Could not write keep.dat" + folder + "no space left on the disk\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Could not write keep.dat" + folder + "the folder is read-only\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Could not write keep.dat" + folder + "the file would pass the file-size limit\n"),
              std::string::npos)
        << text;
    int32_t size = 0;
    uint8_t* block = LoadSave_LoadSaveFile("keep.dat", &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block), static_cast<size_t>(size)), "old");
    MEM_FREE(block);
    for (const auto& entry : fs::directory_iterator(save_))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// The half-written files of a process that is gone are removed at start-up; those
// of a live process, other names and folders stay.
TEST_F(SaveAreaTest, HalfWrittenFilesOfAGoneProcessAreRemoved) {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string g = std::to_string(gone);
    const std::string own = std::to_string(::getpid());
    for (const std::string& name :
         {"qra.sci.tmp" + g + ".2", "qra.sci.tmp.tmp" + g + ".7", "qra.sci.tmp" + own + ".1",
          std::string("qra.sci.tmp1.1"), std::string("notes.tmp"), "x.tmp" + g, "x.tmp" + g + ".", "x.tmpa" + g + ".1"})
        WriteFile(save_ + name, "half");
    fs::create_directories(save_ + "folder.tmp" + g + ".1");
    EXPECT_EQ(LoadSave_RemoveStaleTemporaries(), 2);
    EXPECT_FALSE(fs::exists(save_ + "qra.sci.tmp" + g + ".2"));
    EXPECT_FALSE(fs::exists(save_ + "qra.sci.tmp.tmp" + g + ".7"));
    for (const std::string& kept : {"qra.sci.tmp" + own + ".1", std::string("qra.sci.tmp1.1"), std::string("notes.tmp"),
                                    "x.tmp" + g, "x.tmp" + g + ".", "x.tmpa" + g + ".1", "folder.tmp" + g + ".1"})
        EXPECT_TRUE(fs::exists(save_ + kept)) << kept;
    EXPECT_NE(Log().find("Removed 2 unfinished file(s) of an earlier run from " + save_), std::string::npos) << Log();
}

// What stands at a save name is told without opening it; only a regular file (or a
// link to one that stays in the save area) is read, and nothing blocks on a FIFO.
TEST_F(SaveAreaTest, SaveNamesAreToldByWhatStandsThereWithoutOpeningIt) {
    const std::string outside = (root_ / "outside.txt").string();
    WriteFile(outside, "elsewhere");
    WriteFile(save_ + "plain.sci", "mine");
    fs::create_symlink(save_ + "plain.sci", save_ + "inside.sci");
    fs::create_symlink(outside, save_ + "out.sci");
    fs::create_symlink(save_ + "gone", save_ + "dangling.sci");
    fs::create_directories(save_ + "folder.sci");
    ASSERT_EQ(::mkfifo((save_ + "fifo.sci").c_str(), 0600), 0);
    const struct {
        const char* name;
        LoadSaveFileKind kind;
        bool opens;
    } cases[] = {
        {"absent.sci", LoadSaveFileKind::Missing, false},
        {"plain.sci", LoadSaveFileKind::Regular, true},
        {"inside.sci", LoadSaveFileKind::Regular, true},
        {"out.sci", LoadSaveFileKind::LinkOut, false},
        {"dangling.sci", LoadSaveFileKind::DanglingLink, false},
        {"folder.sci", LoadSaveFileKind::Folder, false},
        {"fifo.sci", LoadSaveFileKind::Fifo, false},
        {"/dev/null", LoadSaveFileKind::Refused, false},
    };
    for (const auto& c : cases) {
        char path[LOADSAVE_PATH_CAPACITY];
        EXPECT_EQ(LoadSave_SaveFileKind(c.name, path, sizeof path), c.kind) << c.name;
        // A FIFO with no writer would block a plain open for ever.
        EXPECT_EQ(LoadSave_SaveFileExists(c.name), c.opens) << c.name;
        int32_t size = 0;
        uint8_t* block = LoadSave_LoadSaveFile(c.name, &size);
        EXPECT_EQ(block != nullptr, c.opens) << c.name;
        MEM_FREE(block);
    }
    // The device is never opened either.
    EXPECT_FALSE(LoadSave_CanOpenFile("/dev/zero"));
}

// A link out of the save area is refused for reading and writing through it, named
// by its place in the save area (never the program's folder); acting on the name
// itself (removing it, renaming a file over it) maps it without following it.
TEST_F(SaveAreaTest, ALinkOutIsNamedInTheSaveFolderAndReplacedByName) {
    const std::string outside = (root_ / "outside.txt").string();
    WriteFile(outside, "elsewhere");
    fs::create_directories(save_);
    fs::create_symlink(outside, save_ + "qra.sci");
    EXPECT_EQ(MapWrite("qra.sci"), "");
    EXPECT_NE(Log().find("not allowing save with filename '" + save_ + "qra.sci': it leads out of the save folder " +
                         save_ + "\n"),
              std::string::npos)
        << Log();
    EXPECT_EQ(Log().find(game_ + "/qra.sci"), std::string::npos) << Log();
    char name[LOADSAVE_PATH_CAPACITY];
    LoadSave_MapSaveName(name, sizeof name, "qra.sci");
    EXPECT_EQ(std::string(name), save_ + "qra.sci");
    EXPECT_TRUE(LoadSave_WriteWholeFile(name, "new", 3));
    EXPECT_EQ(fs::symlink_status(save_ + "qra.sci").type(), fs::file_type::regular);
    std::ifstream in(outside);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "elsewhere");
}

// Leftovers of a gone process are removed by name whatever they are (a link goes,
// what it leads to stays).
TEST_F(SaveAreaTest, LeftoversOfAGoneProcessGoByNameWhateverTheyAre) {
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string g = std::to_string(gone);
    const std::string outside = (root_ / "outside.txt").string();
    WriteFile(outside, "elsewhere");
    fs::create_directories(save_);
    fs::create_symlink(save_ + "nowhere", save_ + "qra.sci.tmp" + g + ".1");
    fs::create_symlink(outside, save_ + "qra.dat.tmp" + g + ".2");
    ASSERT_EQ(::mkfifo((save_ + "x.tmp" + g + ".3").c_str(), 0600), 0);
    EXPECT_EQ(LoadSave_RemoveStaleTemporaries(), 3);
    EXPECT_TRUE(fs::exists(outside));
}

}  // namespace
