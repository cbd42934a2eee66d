// Writes the seed archives of the zip fuzzer (fuzz_zip_extract) with libzip: stored
// and deflated entries in folders, an empty entry, a link, names that climb out,
// and archives whose recorded sizes or CRC lie.
//   fuzz_zip_seeds <folder>
#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The defaults make a deflated regular file, so an entry given only a name and bytes needs nothing
// more.
struct Entry {
    std::string name;
    std::string bytes;
    bool store = false;
    mode_t mode = S_IFREG | 0644;
};

bool MakeArchive(const std::string& path, const std::vector<Entry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (archive == nullptr) return false;
    for (const Entry& e : entries) {
        // The last argument 0 leaves the buffer with the caller: libzip reads it when the archive
        // is closed, so the entries must outlive zip_close.
        zip_source_t* source = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
        const zip_int64_t index = source != nullptr ? zip_file_add(archive, e.name.c_str(), source, 0) : -1;
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
        const auto i = static_cast<zip_uint64_t>(index);
        zip_set_file_compression(archive, i, e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
        // Unix keeps the file mode in the upper 16 bits of the attributes: a regular file with
        // 0644 is 0x81A4, stored as 0x81A40000. This is what makes the link entry a link.
        zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(e.mode) << 16);
    }
    // The archive is written to disk only here, so a full disk or a bad path can first show at
    // this point.
    return zip_close(archive) == 0;
}

// Rewrites a 32-bit field of the first entry in its local header and in the
// central directory: 0 the CRC, 4 the compressed size, 8 the size.
bool Patch(const std::string& from, const std::string& to, size_t field, uint32_t value) {
    std::ifstream in(from, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string bytes = text.str();
    const size_t local = bytes.find("PK\x03\x04");
    const size_t central = bytes.find("PK\x01\x02");
    // A file that could not be read gives an empty string and ends here as well.
    if (local == std::string::npos || central == std::string::npos) return false;
    // The CRC lies at 14 in the local header and at 16 in the central record, so field 8 lands on
    // 22 and 24. Four bytes replace four, which keeps later offsets valid. They are copied in
    // memory order, which matches the format on a little-endian host.
    bytes.replace(local + 14 + field, 4, reinterpret_cast<const char*>(&value), 4);
    bytes.replace(central + 16 + field, 4, reinterpret_cast<const char*>(&value), 4);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const std::string text(200, 'a');
    bool ok = MakeArchive(folder + "/zip_plain.zip", {{"top.txt", "top", true},
                                                      {"a/", ""},
                                                      {"a/b/deep.txt", text},
                                                      {"a/empty.txt", ""},
                                                      {"link", "/tmp", false, S_IFLNK | 0777},
                                                      {"../climb.txt", "x"}});
    // This archive and the stored one are the sources of the patched ones, so they must be made
    // first. With ok last, each step runs even after a failure.
    ok = MakeArchive(folder + "/zip_one.zip", {{"big.bin", text}}) && ok;
    ok = MakeArchive(folder + "/zip_stored.zip", {{"big.bin", text, true}}) && ok;
    ok = Patch(folder + "/zip_one.zip", folder + "/zip_huge_size.zip", 8, 400u << 20) && ok;
    ok = Patch(folder + "/zip_one.zip", folder + "/zip_short_size.zip", 8, 16) && ok;
    ok = Patch(folder + "/zip_one.zip", folder + "/zip_bad_crc.zip", 0, 0x12345678u) && ok;
    // The compressed size stays 200 while the size says 4096, though for a stored entry the two
    // should agree.
    ok = Patch(folder + "/zip_stored.zip", folder + "/zip_stored_long.zip", 8, 4096) && ok;
    return ok ? 0 : 1;
}
