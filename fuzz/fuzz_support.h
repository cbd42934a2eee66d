// Shared by the fuzz targets: a console that drops what the readers log (they log
// their refusals; the fuzzer's own output stays readable), a little-endian field
// of the input, and a scratch folder per process that goes when the process ends.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/console.h"

namespace fuzz {

class QuietConsole final : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

inline QuietConsole g_quiet;

inline uint32_t Field(const uint8_t* data, size_t at) {
    uint32_t v;
    std::memcpy(&v, data + at, 4);
    return v;
}

// This process's scratch folder under $TMPDIR (else /tmp), made on first use and
// removed with what it holds when the process exits (libFuzzer ends its runs and
// its workers with exit). The path lives in a plain array, which no destructor
// clears before the removal runs.
inline const char* ScratchFolder() {
    static char folder[512] = "";
    if (folder[0] == '\0') {
        const char* base = std::getenv("TMPDIR");
        std::snprintf(folder, sizeof folder, "%s/velmor_fuzz_XXXXXX",
                      base != nullptr && base[0] != '\0' ? base : "/tmp");
        if (::mkdtemp(folder) == nullptr) std::abort();
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(ScratchFolder(), ec);
        });
    }
    return folder;
}

// Writes the bytes as the file `name` of the scratch folder; its path.
inline std::string WriteScratchFile(const char* name, const uint8_t* data, size_t size) {
    std::string path = std::string(ScratchFolder()) + "/" + name;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size > 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

}  // namespace fuzz
