// Shared by the fuzz targets: a console that drops what the readers log (they log
// their refusals; the fuzzer's own output stays readable), and a little-endian
// field of the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

}  // namespace fuzz
