// Writes seed files for fuzz_hiscore into the folder given: the file of a cleared
// table, and one of names of 0, 5, 8 and 256 bytes (the last of two-byte
// characters) with negative, zero and large scores.
#include <cstdio>
#include <string>

#include "core/memory_manager.h"
#include "draw/highscore/highscore.h"

namespace {

bool Save(const std::string& path) {
    int32_t size = 0;
    uint8_t* data = Highscore_WriteData(&size);
    FILE* out = std::fopen(path.c_str(), "wb");
    const bool ok = out != nullptr && std::fwrite(data, 1, static_cast<size_t>(size), out) == static_cast<size_t>(size);
    if (out != nullptr) std::fclose(out);
    MEM_FREE(data);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 1;
    const std::string folder = argv[1];
    Highscore_Init();
    bool ok = Save(folder + "/cleared");
    std::string wide;
    for (int i = 0; i < 128; ++i) wide += "\xC3\xA9";
    Highscore_SetEntry(1, "fives", 2147483647);
    Highscore_SetEntry(2, "", -5);
    Highscore_SetEntry(3, wide.c_str(), 300);
    Highscore_SetEntry(4, "eight ch", 0);
    ok = Save(folder + "/names") && ok;
    Highscore_Free();
    return ok ? 0 : 1;
}
