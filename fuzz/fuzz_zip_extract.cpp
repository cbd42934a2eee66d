// libFuzzer target: any bytes as a zip archive unpacked by zip_unzip's command
// into a scratch folder. Nothing may be written outside it, no entry may take more
// than the archive's limit, and whatever is left is removed before the next input
// (the folder itself when the process ends).
// Seeds: fuzz_zip_seeds (tools/fuzz/fuzz_zip_extract.sh).
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/console.h"
#include "data/file/zip_extract.h"
#include "fuzz_support.h"

namespace {

struct NullConsole final : tagIConsole {
    void Output(const char*, ...) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static NullConsole quiet;
    static std::string root;
    LogConsole = &quiet;
    MessageConsole = &quiet;
    if (root.empty()) root = fuzz::ScratchFolder();
    if (size > (1u << 20)) return 0;
    const std::string archive = root + "/input.zip";
    const std::string destination = root + "/out";
    FILE* f = std::fopen(archive.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    Command_ZipUnzip(archive.c_str(), destination.c_str(), 0, 0, nullptr);
    std::error_code ec;
    std::filesystem::remove_all(destination, ec);
    std::filesystem::remove(archive, ec);
    return 0;
}
