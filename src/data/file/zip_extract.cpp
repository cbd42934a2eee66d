#include "data/file/zip_extract.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "data/file/file_functions.h"
#include "data/file/mapped_path.h"

namespace {

// Longest "folder/name" path written.
constexpr size_t kMaxEntryPath = 1023;

// Whether an archive's entry name may name a file under the destination: relative,
// no drive prefix, no backslash, no ".." part, not empty.
bool SafeEntryName(const char* name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '/') return false;
    if (std::strchr(name, '\\') != nullptr || std::strchr(name, ':') != nullptr) return false;
    for (const char* part = name; *part != '\0';) {
        const char* end = std::strchr(part, '/');
        const size_t length = end != nullptr ? static_cast<size_t>(end - part) : std::strlen(part);
        if (length == 2 && part[0] == '.' && part[1] == '.') return false;
        if (end == nullptr) break;
        part = end + 1;
    }
    return true;
}

// Links, folders and devices recorded by a Unix archiver are skipped; entries
// without Unix attributes count as plain files.
bool PlainFileEntry(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0) return false;
    if (system != ZIP_OPSYS_UNIX) return true;
    const mode_t mode = static_cast<mode_t>(attributes >> 16);
    return (mode & S_IFMT) == 0 || S_ISREG(mode);
}

// Bytes read from an entry and written at a time.
constexpr size_t kBlockBytes = 64 * 1024;

// Streams the entry into the file at `path`, block by block. The file takes its
// place only when the entry gave exactly its recorded size and passed its check
// (libzip compares the CRC at the end); an entry that ends short, fails its check
// or would take `total` past the archive's limit leaves no file (an old one at the
// path stays). `total` counts the bytes written.
bool ExtractEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size, const char* path, int64_t* total) {
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (entry == nullptr) return false;
    LoadSaveReplacement file;
    bool ok = LoadSave_BeginReplacement(&file, path);
    std::vector<uint8_t> block(kBlockBytes);
    zip_uint64_t done = 0;
    while (ok) {
        const zip_int64_t n = zip_fread(entry, block.data(), block.size());
        if (n < 0) {
            LogConsole->Output("UNZIP: entry %s is damaged (%s)\n", zip_get_name(archive, index, 0),
                               zip_file_strerror(entry));
            ok = false;
            break;
        }
        if (n == 0) break;
        done += static_cast<zip_uint64_t>(n);
        if (done > size || *total + n > ZIP_EXTRACT_MAX_TOTAL) {
            ok = false;
            break;
        }
        *total += n;
        ok = LoadSave_WriteReplacement(&file, block.data(), static_cast<size_t>(n));
    }
    if (ok && done != size) {
        LogConsole->Output("UNZIP: entry %s ends after %llu of its %llu bytes\n", zip_get_name(archive, index, 0),
                           static_cast<unsigned long long>(done), static_cast<unsigned long long>(size));
        ok = false;
    }
    zip_fclose(entry);
    return LoadSave_FinishReplacement(&file, ok) && ok;
}

}  // namespace

int32_t Command_ZipUnzip(const char* archivePath, const char* folder, int32_t slots, int32_t slotSize, char* names) {
    int error = 0;
    zip_t* archive = archivePath != nullptr ? zip_open(archivePath, ZIP_RDONLY, &error) : nullptr;
    if (archive == nullptr) {
        LogConsole->Output("Unable to open %s for decompression\n", archivePath != nullptr ? archivePath : "");
        return 0;
    }
    const char* destination = folder != nullptr ? folder : "";
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    int64_t total = 0;  // bytes written so far
    zip_int64_t failed = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip_get_name(archive, index, 0);
        const std::string path = std::string(destination) + "/" + (name != nullptr ? name : "");
        if (names != nullptr && i < slots && slotSize > 0) {
            std::snprintf(names + i * static_cast<int64_t>(slotSize), static_cast<size_t>(slotSize), "%s",
                          path.c_str());
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 || stat.size == 0) {
            continue;  // folders and empty files
        }
        if (!SafeEntryName(name) || path.size() > kMaxEntryPath || !PlainFileEntry(archive, index) ||
            !LoadSave_StaysInside(path.c_str(), destination)) {
            LogConsole->Output("UNZIP: entry %s refused\n", name != nullptr ? name : "");
            continue;
        }
        if (stat.size > static_cast<zip_uint64_t>(ZIP_EXTRACT_MAX_TOTAL - total)) {
            LogConsole->Output("UNZIP: entry %s refused, the archive unpacks to too much\n", name);
            continue;
        }
        if (!ExtractEntry(archive, index, stat.size, path.c_str(), &total)) {
            LogConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
            ++failed;
        }
    }
    zip_close(archive);
    return static_cast<int32_t>(count - failed);
}

int32_t File_ZipUnzip(const char* file, const char* folder) {
    if (file == nullptr || folder == nullptr) return 0;
    std::string archive = File_MapReadPath(file);
    if (archive.empty()) archive = File_MapSavePath(file);
    const std::string destination = File_MapSavePath(folder);
    if (archive.empty() || destination.empty()) return 0;
    return Command_ZipUnzip(archive.c_str(), destination.c_str(), 0, 0, nullptr);
}

void F_ZipUnzip(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_SetReal(&result, 0);
    if (argc < 2) return;
    const char* file = ZQGS(args, 0);
    const char* folder = ZQGS(args, 1);
    if (file == nullptr || folder == nullptr) return;
    ScriptValue_SetReal(&result, File_ZipUnzip(file, folder));
}
