// zip_unzip: archives made here with libzip unpack under the destination; names
// that would leave it, links and oversized archives write nothing outside it.
#include <sys/resource.h>
#include <sys/stat.h>
#include <zip.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "data/file/zip_extract.h"
#include "support/file_test_support.h"

namespace zip_extract_test {

using filetest::FileTest;
namespace fs = std::filesystem;

// Builds small zip archives from lists of entries, unpacks them through the script-facing calls
// and then inspects the disk. MakeArchive turns each Entry into an archive member with a Unix
// mode, which is how a symbolic link gets into an archive. PatchEntryField then falsifies one
// header field of a finished archive, so it has to run after MakeArchive and before the unpacking.
// The tests check the returned count and the files separately, because the count can include
// entries for which nothing was written.
struct Entry {
    std::string name;
    std::string bytes;
    mode_t mode = S_IFREG | 0644;  // with S_IFLNK the bytes are the link's target
};

void MakeArchive(const fs::path& path, const std::vector<Entry>& entries) {
    fs::create_directories(path.parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const Entry& e : entries) {
        // The last argument 0 leaves the bytes with the caller. libzip does not copy them and
        // reads them while zip_close writes the archive, so the entries must stay alive until
        // then.
        zip_source_t* source = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
        ASSERT_NE(source, nullptr);
        const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(archive);
        // For Unix entries the file mode sits in the upper 16 bits of the external attributes. A
        // link with mode 0120777, which is 0xA1FF, is stored as 0xA1FF0000.
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(e.mode) << 16);
    }
    // The archive is written to disk here, so a failure to store an entry can surface as late as
    // this call.
    ASSERT_EQ(zip_close(archive), 0);
}

class ZipExtractTest : public FileTest {};

TEST_F(ZipExtractTest, NestedFoldersUnpackUnderTheDestination) {
    MakeArchive(save_ / "pack.zip", {{"top.txt", "top"},
                                     {"a/", ""},
                                     {"a/b/deep.txt", "deep"},
                                     {"a/empty.txt", ""},
                                     {"c/d/e/f.bin", std::string("\x00\x01\x02", 3)}});
    // The five include the folder entry and the empty file, although no file appears for the
    // latter.
    EXPECT_EQ(File_ZipUnzip("pack.zip", "out"), 5);
    EXPECT_EQ(filetest::ReadFile(save_ / "out" / "top.txt"), "top");
    EXPECT_EQ(filetest::ReadFile(save_ / "out" / "a" / "b" / "deep.txt"), "deep");
    EXPECT_EQ(filetest::ReadFile(save_ / "out" / "c" / "d" / "e" / "f.bin"), std::string("\x00\x01\x02", 3));
    EXPECT_FALSE(fs::exists(save_ / "out" / "a" / "empty.txt"));  // entries of size 0 are skipped
}

TEST_F(ZipExtractTest, NamesThatLeaveTheDestinationAndLinksWriteNothingOutsideIt) {
    const std::string absolute = (outside_ / "absolute.txt").string();
    // The names try a plain parent step, a path that enters a folder and then climbs two levels,
    // an absolute path, a backslash separator and a drive letter. The sixth entry has a harmless
    // name but is a link that points outside.
    MakeArchive(save_ / "evil.zip", {{"../evil.txt", "evil"},
                                     {"ok/../../evil2.txt", "evil"},
                                     {absolute, "evil"},
                                     {"..\\evil3.txt", "evil"},
                                     {"C:/evil4.txt", "evil"},
                                     {"link", outside_.string(), S_IFLNK | 0777},
                                     {"good.txt", "good"}});
    EXPECT_EQ(File_ZipUnzip("evil.zip", "dest"), 7);  // the count is the archive's
    EXPECT_EQ(filetest::ReadFile(save_ / "dest" / "good.txt"), "good");
    EXPECT_FALSE(fs::exists(save_ / "evil.txt"));
    EXPECT_FALSE(fs::exists(save_ / "evil2.txt"));
    EXPECT_FALSE(fs::exists(outside_ / "absolute.txt"));
    EXPECT_FALSE(fs::is_symlink(save_ / "dest" / "link"));
    EXPECT_FALSE(fs::exists(save_ / "dest" / "link"));
    size_t files = 0;
    // Counting the regular files of the whole tree also catches one written under an unexpected
    // name, such as a literal "..\evil3.txt" inside dest, which the checks above would miss.
    for (const auto& entry : fs::recursive_directory_iterator(root_)) files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 2u) << "the archive and good.txt";
}

TEST_F(ZipExtractTest, ALinkedFolderUnderTheDestinationIsNotFollowed) {
    fs::create_directories(save_ / "dest");
    fs::create_directory_symlink(outside_, save_ / "dest" / "escape");
    // The entry name has no parent step and looks harmless. The way out is the link already on
    // disk, so checking the name alone would not be enough.
    MakeArchive(save_ / "through.zip", {{"escape/planted.txt", "evil"}});
    EXPECT_EQ(File_ZipUnzip("through.zip", "dest"), 1);
    EXPECT_FALSE(fs::exists(outside_ / "planted.txt"));
}

TEST_F(ZipExtractTest, AMissingArchiveAnswersZeroAndTheNamesGoToTheSlots) {
    EXPECT_EQ(File_ZipUnzip("missing.zip", "dest"), 0);
    MakeArchive(save_ / "two.zip", {{"one.txt", "1"}, {"sub/two.txt", "22"}});
    // Two slots of 64 bytes each, so the second name starts at names + 64. A full path and its
    // terminator must fit in one slot for the comparisons to hold.
    char names[2 * 64] = {};
    const std::string folder = (save_ / "slots").string();
    EXPECT_EQ(Command_ZipUnzip((save_ / "two.zip").c_str(), folder.c_str(), 2, 64, names), 2);
    EXPECT_EQ(std::string(names), folder + "/one.txt");
    EXPECT_EQ(std::string(names + 64), folder + "/sub/two.txt");
    EXPECT_EQ(filetest::ReadFile(save_ / "slots" / "sub" / "two.txt"), "22");
}

// Rewrites a 32-bit field of the archive's only entry in its local header and in
// the central directory (the CRC, the compressed or the uncompressed size).
enum class Field { Crc, CompressedSize, Size };
void PatchEntryField(const fs::path& path, Field field, uint32_t value) {
    std::string bytes = filetest::ReadFile(path);
    // With a single entry the first match of each signature is the header wanted, since the local
    // header opens the archive and the central directory follows the data.
    const size_t local = bytes.find("PK\x03\x04");
    const size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(local, std::string::npos);
    ASSERT_NE(central, std::string::npos);
    // The three fields lie side by side, four bytes each, in both headers. For Size the offset is
    // 8, so the writes land at 14 + 8 = 22 in the local header and 16 + 8 = 24 in the central one.
    const size_t at = field == Field::Crc ? 0 : field == Field::CompressedSize ? 4 : 8;
    bytes.replace(local + 14 + at, 4, reinterpret_cast<const char*>(&value), 4);
    bytes.replace(central + 16 + at, 4, reinterpret_cast<const char*>(&value), 4);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Entries whose recorded size or CRC lies are streamed, found out and removed: no
// file is left, a file already at the path is kept, the answer counts them as
// failed, and nothing the size of the claim is allocated or written.
TEST_F(ZipExtractTest, EntriesThatLieAboutTheirSizeOrCrcLeaveNoFileAndAreCountedAsFailed) {
    const std::string content(64, 'x');  // deflates to a few bytes
    struct Case {
        const char* what;
        Field field;
        uint32_t value;
    } cases[] = {
        {"a size of 400 MiB", Field::Size, 400u << 20},
        {"a size of half the bytes", Field::Size, 32},
        {"a size one byte too long", Field::Size, 65},
        {"a wrong CRC", Field::Crc, 0x12345678u},
    };
    // ru_maxrss is a peak that never falls, so it has to be read before the first archive is
    // unpacked. A buffer of 400 MiB, once filled, would exceed the 64 MiB allowed below.
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path archive = save_ / "liar.zip";
        MakeArchive(archive, {{"big.bin", content}});
        PatchEntryField(archive, c.field, c.value);
        // The file is written again in each round, so each case starts with something that a
        // failed extraction could destroy.
        filetest::WriteFile(save_ / "out" / "big.bin", "kept");
        EXPECT_EQ(File_ZipUnzip("liar.zip", "out"), 0);
        EXPECT_EQ(filetest::ReadFile(save_ / "out" / "big.bin"), "kept");
        size_t files = 0;
        // The one expected file is the kept big.bin; a temporary file left beside it would make
        // two.
        for (const auto& entry : fs::directory_iterator(save_ / "out")) files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 1u) << "no part of the entry is left beside it";
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";

    // The same archive, unaltered, unpacks and counts every entry.
    MakeArchive(save_ / "honest.zip", {{"big.bin", content}, {"other.txt", "fine"}});
    // The folder still holds the "kept" file of the last round, so this also shows that a good
    // entry replaces an existing file.
    EXPECT_EQ(File_ZipUnzip("honest.zip", "out"), 2);
    EXPECT_EQ(filetest::ReadFile(save_ / "out" / "big.bin"), content);
}

}  // namespace zip_extract_test
