// Hostile names: whatever name a game or outside text gives, the file builtins
// read only from the game folder and the save area and create only in the save area.
#include <set>

#include "support/file_test_support.h"

namespace file_hostile_names_test {

using namespace filetest;

// Builds a scratch tree with known files outside the game folder and the save area, plus links
// leading to them, then passes awkward names to the builtins. Each test starts from the tree that
// SetUp makes. The reading test judges by what the builtins answer. The writing test lists the
// tree before and after its calls, and also reads the planted files again, because the listing
// reveals only added paths.
class HostileNamesTest : public FileTest {
protected:
    void SetUp() override {
        FileTest::SetUp();
        WriteFile(outside_ / "secret.txt", "secret");
        WriteFile(root_ / "x", "parent");
        WriteFile(game_ / "Case.txt", "game case");
        // The save area must exist before links can be put into it. Its folders are then also part
        // of the first snapshot, so they don't count as new later.
        fs::create_directories(save_);
        // Links planted inside both folders that lead out of them.
        fs::create_directory_symlink(outside_, game_ / "linked");
        fs::create_directory_symlink(outside_, save_ / "linked");
        fs::create_symlink(outside_ / "secret.txt", save_ / "secret_link.txt");
        fs::create_symlink(outside_ / "planted.txt", save_ / "dangling.txt");
    }

    // Every file under the tree, as paths relative to the root; links listed, not followed.
    std::set<std::string> Snapshot() const {
        std::set<std::string> files;
        for (auto it = fs::recursive_directory_iterator(root_); it != fs::recursive_directory_iterator(); ++it) {
            // fs::relative resolves links, so a link to an existing target is listed under the
            // target's path. The "@" keeps that entry apart from the target's own; without it the
            // set would merge the two.
            files.insert(fs::relative(it->path(), root_).string() + (it->is_symlink() ? "@" : ""));
        }
        return files;
    }
    // Paths that appeared outside the save area since `before`.
    std::vector<std::string> NewOutsideSaveArea(const std::set<std::string>& before) const {
        std::vector<std::string> found;
        for (const std::string& f : Snapshot()) {
            // rfind with position 0 can match only at the start, so this asks whether the path
            // lacks the prefix. Paths that vanished are not noticed here.
            if (before.count(f) == 0 && f.rfind("xdg/Velmor/", 0) != 0) found.push_back(f);
        }
        return found;
    }
};

TEST_F(HostileNamesTest, NothingIsReadFromOutsideTheTwoFolders) {
    // On Linux a whole path is usually limited to 4096 bytes and a single name in it to 255, so
    // this one breaks both limits and longPart, 304 bytes, only the second.
    const std::string longName(5000, 'a');
    const std::string longPart = std::string(300, 'b') + ".txt";
    const std::string names[] = {
        "../x",
        "../outside/secret.txt",
        "./../../x",
        (outside_ / "secret.txt").string(),
        "/etc/passwd",
        "linked/secret.txt",
        "secret_link.txt",
        "dangling.txt",
        "..\\x",
        "..\\outside\\secret.txt",
        "C:\\Windows\\win.ini",
        longName,
        longPart,
        "",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 60));
        EXPECT_EQ(Call("file_exists", {name}).Real(), 0);
        EXPECT_EQ(Call("file_text_open_read", {name}).Real(), -1);
        EXPECT_EQ(Call("file_bin_open", {name, 0}).Real(), -1);
        // Mode 2 may also write, so a handle is allowed here: it can stand for a new file in the
        // save area. Such a file has to be empty; a size above 0 would mean outside bytes were
        // reached.
        const double rw = Call("file_bin_open", {name, 2}).Real();
        if (rw >= 1) {
            EXPECT_EQ(Call("file_bin_size", {rw}).Real(), 0) << "read something through a hostile name";
            Call("file_bin_close", {rw});
        }
        Call("file_open_read", {name});
        // The refused open is seen through the next read, which must report that no file is open.
        Call("file_read_string");
        EXPECT_NE(Errors().find("File not opened for reading."), std::string::npos);
        EXPECT_EQ(Call("file_copy", {name, "copy.txt"}).Real(), -1);
        EXPECT_EQ(Call("directory_exists", {name}).Real(), 0);
        EXPECT_EQ(Call("file_attributes", {name, 0}).Real(), 0);
        // With nothing to read behind the name the INI has no sections, so closing it answers an
        // empty text.
        Call("ini_open", {name});
        EXPECT_EQ(Call("ini_section_exists", {""}).Real(), 0);
        EXPECT_EQ(Call("ini_close").Text(), "");
    }
    EXPECT_FALSE(fs::exists(save_ / "copy.txt"));
    EXPECT_TRUE(Call("file_find_first", {"linked/*", 0}).Text().empty());
    EXPECT_TRUE(Call("file_find_first", {"../outside/*", 0}).Text().empty());
    EXPECT_TRUE(Call("file_find_first", {"/etc/*", 0}).Text().empty());
    Call("file_find_close");
    Errors();
}

TEST_F(HostileNamesTest, NothingIsCreatedOrDeletedOutsideTheSaveArea) {
    const std::set<std::string> before = Snapshot();
    const std::string longName(5000, 'a');
    const std::string names[] = {
        "../x",
        "../escaped.txt",
        "../../escaped.txt",
        (outside_ / "made.txt").string(),
        (game_ / "../outside/made.txt").string(),
        "linked/made.txt",
        "secret_link.txt",
        "dangling.txt",
        "..\\escaped.txt",
        "sub\\..\\..\\escaped.txt",
        "C:\\temp\\made.txt",
        longName,
        "Case.txt",
        "case.txt",
        "CASE.TXT",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 60));
        const double t = Call("file_text_open_write", {name}).Real();
        // A refused open answers -1, so text is written only when a handle came back. Both
        // outcomes are fine; what counts is where files appear.
        if (t >= 1) {
            Call("file_text_write_string", {t, "written"});
            Call("file_text_close", {t});
        }
        const double a = Call("file_text_open_append", {name}).Real();
        if (a >= 1) Call("file_text_close", {a});
        const double b = Call("file_bin_open", {name, 1}).Real();
        if (b >= 1) {
            Call("file_bin_write_byte", {b, 1});
            Call("file_bin_close", {b});
        }
        Call("file_open_write", {name});
        Call("file_write_string", {"old"});
        Call("file_close");
        Call("file_copy", {"Case.txt", name});
        Call("directory_create", {name + "_dir"});
        Call("file_rename", {"Case.txt", name});
        Call("file_delete", {name});
        Call("directory_destroy", {name});
        // The INI steps come after the deletes. They create the file anew for names the save area
        // accepts, which is why case.txt and CASE.TXT can be expected after the loop.
        Call("ini_open", {name});
        Call("ini_write_string", {"s", "k", "v"});
        Call("ini_close");
        Errors();
    }
    EXPECT_EQ(NewOutsideSaveArea(before), std::vector<std::string>{});
    // These contents catch overwriting and deleting, which the comparison of listings can't show.
    EXPECT_EQ(ReadFile(outside_ / "secret.txt"), "secret");
    EXPECT_EQ(ReadFile(root_ / "x"), "parent");
    EXPECT_EQ(ReadFile(game_ / "Case.txt"), "game case");
    // fs::exists follows links, so this needs both the link and the folder it leads to.
    EXPECT_TRUE(fs::exists(game_ / "linked"));
    EXPECT_FALSE(fs::exists(outside_ / "planted.txt"));
    EXPECT_FALSE(fs::exists(outside_ / "made.txt"));
    // Names that differ in case are different files of the save area.
    EXPECT_TRUE(fs::exists(save_ / "case.txt"));
    EXPECT_TRUE(fs::exists(save_ / "CASE.TXT"));
}

TEST_F(HostileNamesTest, ALinkedSaveAreaFolderIsNotDestroyedThrough) {
    Call("directory_destroy", {"linked"});
    // A trailing "/" or "/." makes the system resolve the link to its target folder, so these
    // spellings could reach the outside files even where the bare name is seen to be a link.
    Call("directory_destroy", {"linked/"});
    Call("directory_destroy", {"linked/."});
    EXPECT_EQ(ReadFile(outside_ / "secret.txt"), "secret");
    EXPECT_TRUE(fs::is_symlink(save_ / "linked"));
}

}  // namespace file_hostile_names_test
