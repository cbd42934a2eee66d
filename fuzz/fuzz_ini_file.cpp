// libFuzzer target: INI text of any bytes parses, answers lookups, takes changes
// and writes back. When every name and value survives the written form (no quote
// or line end in a value, no '=' or leading/trailing blank in a key name, no ']'
// in a section name), writing, parsing and writing again gives the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/memory_manager.h"
#include "data/file/ini_file.h"
#include "data/file/open_file.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '#' || c == ';'; }

bool CleanKeyName(const char* name) {
    const size_t n = std::strlen(name);
    if (n == 0) return true;
    if (std::strchr(name, '=') != nullptr || IsBlank(name[0]) || IsBlank(name[n - 1]) || name[0] == '[') return false;
    return true;
}

bool CleanValue(const char* value) {
    const size_t n = std::strlen(value);
    if (std::strpbrk(value, "\"\r\n") != nullptr) return false;
    return n == 0 || (value[n - 1] != ' ' && value[n - 1] != '\t');
}

bool SurvivesWriting(const CIniFile& ini) {
    for (const CIniFile::Section* s = ini.Sections(); s; s = s->next) {
        if (std::strchr(s->name, ']') != nullptr) return false;
        for (const CIniFile::Key* k = s->keys; k; k = k->next) {
            if (!CleanKeyName(k->name) || !CleanValue(k->value)) return false;
        }
    }
    return true;
}

std::string Render(CIniFile& ini) {
    char* text = ini.Write();
    std::string result(text);
    MEM_FREE(text);
    return result;
}

std::string Reparsed(const std::string& text) {
    CIniFile again(nullptr, false);
    again.ParseText(text.c_str());
    return Render(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks changes made after parsing; the rest is the text.
    const uint8_t ops = size > 0 ? data[0] : 0;
    std::string text(reinterpret_cast<const char*>(data + (size > 0 ? 1 : 0)), size > 0 ? size - 1 : 0);
    CIniFile ini(nullptr, false);
    ini.ParseText(text.c_str());
    for (const CIniFile::Section* s = ini.Sections(); s; s = s->next) {
        for (const CIniFile::Key* k = s->keys; k; k = k->next) {
            (void)ini.ReadInt(s->name, k->name, 0);
            double real = 0;
            Text_ReadDecimal(reinterpret_cast<const uint8_t*>(k->value), static_cast<int32_t>(std::strlen(k->value)),
                             &real);
        }
    }

    // Changes through names the text holds and names it does not.
    const CIniFile::Section* first = ini.Sections();
    std::string section = first != nullptr ? first->name : "s";
    std::string key = first != nullptr && first->keys != nullptr ? first->keys->name : "k";
    if (ops & 1) ini.WriteKey(section.c_str(), key.c_str(), "v1");
    if (ops & 2) ini.WriteKey("new", key.c_str(), "v2");
    if (ops & 4) ini.DeleteKey(section.c_str(), key.c_str());
    if (ops & 8) ini.DeleteSection(section.c_str());
    if (ops & 16) ini.WriteKey("SYSTEM_COMMAND", "INI_FILE_FLUSH", "NOW");
    if (ops & 32) ini.WriteKey(nullptr, key.c_str(), nullptr);

    const std::string written = Render(ini);
    if (static_cast<int32_t>(written.size()) != ini.TextSize()) std::abort();
    if (SurvivesWriting(ini)) {
        // Each parse reverses the order, so two round trips come back to the start.
        if (Reparsed(Reparsed(written)) != written) std::abort();
    } else {
        (void)Reparsed(written);
    }
    return 0;
}
