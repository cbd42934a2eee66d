// libFuzzer target: "hiscore.dat" read into the highscore table. Whatever the bytes,
// every entry afterwards has no name or a name of at most the longest a file holds,
// the table is not marked changed, and the table written out and read back is the
// same table (an empty name reads back as no name).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/memory_manager.h"
#include "draw/highscore/highscore.h"

namespace {

struct Entry {
    bool named = false;
    char name[HIGHSCORE_NAME_MAX + 1] = {};
    int32_t score = 0;
};

void Take(Entry* table) {
    for (int32_t p = 1; p <= HIGHSCORE_ENTRIES; ++p) {
        Entry& e = table[p - 1];
        const char* name = Highscore_Name(p);
        e.named = name != nullptr;
        e.score = Highscore_Value(p);
        if (name == nullptr) continue;
        const size_t length = std::strlen(name);
        if (length > static_cast<size_t>(HIGHSCORE_NAME_MAX)) std::abort();
        std::memcpy(e.name, name, length + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Highscore_Init();
    Highscore_Add("earlier", 7);  // a table that is not the defaults, marked changed
    Highscore_ReadData(data, static_cast<int32_t>(size));
    if (Highscore_Changed()) std::abort();
    static Entry read[HIGHSCORE_ENTRIES], again[HIGHSCORE_ENTRIES];
    Take(read);

    int32_t written = 0;
    uint8_t* file = Highscore_WriteData(&written);
    if (file == nullptr || written < 8) std::abort();
    uint32_t stored = 0;
    std::memcpy(&stored, file + 4, 4);
    if (std::memcmp(file, "HISC", 4) != 0 || stored != static_cast<uint32_t>(written)) std::abort();
    Highscore_Clear();
    Highscore_ReadData(file, written);
    MEM_FREE(file);
    Take(again);
    for (int32_t i = 0; i < HIGHSCORE_ENTRIES; ++i) {
        const Entry& a = read[i];
        const Entry& b = again[i];
        const bool aNamed = a.named && a.name[0] != 0;
        if (aNamed != b.named || a.score != b.score) std::abort();
        if (aNamed && std::strcmp(a.name, b.name) != 0) std::abort();
    }
    Highscore_Free();
    return 0;
}
