// libFuzzer target: INI text of any bytes parses, answers lookups and writes back.
#include <cstdint>
#include <string>

#include "core/memory_manager.h"
#include "data/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    CIniFile ini(nullptr, false);
    ini.ParseText(text.c_str());
    for (const CIniFile::Section* s = ini.Sections(); s; s = s->next) {
        for (const CIniFile::Key* k = s->keys; k; k = k->next) (void)ini.ReadInt(s->name, k->name, 0);
    }
    char* written = ini.Write();
    CIniFile again(nullptr, false);
    again.ParseText(written);
    MEM_FREE(written);
    return 0;
}
