// The reset table against the objects the build made: every source file of src/
// whose object holds mutable file-scope state (a writable data, zero-filled or
// thread-local symbol: a global, a file-local or a function's static) is named by the table, as
// a row that resets it, as process-wide with its reason, or as not reset yet. Found
// from the static libraries' symbol tables, so a variable added to a file the table
// does not name fails here.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runner/session/runner_reset.h"

namespace reset_table_test {

namespace fs = std::filesystem;

std::set<std::string> Names(const std::string& list) {
    std::set<std::string> names;
    std::istringstream in(list);
    for (std::string name; in >> name;) names.insert(name);
    return names;
}

// True for a section that holds state a run can change: .data, .bss and the
// thread-local ones, but not what is read-only once relocated.
bool Writable(const std::string& section) {
    if (section.rfind(".data.rel.ro", 0) == 0) return false;
    for (const char* prefix : {".data", ".bss", ".tdata", ".tbss"}) {
        const std::string p = prefix;
        if (section == p || section.rfind(p + ".", 0) == 0) return true;
    }
    return false;
}

// Source file name -> the state symbols of its object, over every library of src/.
std::map<std::string, std::vector<std::string>> StateByFile() {
    std::map<std::string, std::vector<std::string>> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(VELMOR_SOURCE_BUILD_DIR)) {
        if (entry.path().extension() != ".a") continue;
        const std::string command = "objdump -t '" + entry.path().string() + "' 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) continue;
        std::string member;
        char line[4096];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            const std::string text(line);
            // "name.cpp.o:     file format elf64-x86-64"
            if (const size_t at = text.find(":     file format"); at != std::string::npos) {
                member = text.substr(0, at);
                if (member.size() > 2 && member.substr(member.size() - 2) == ".o") member.resize(member.size() - 2);
                continue;
            }
            // "address flags section\tsize name": 16 hex digits, a space, seven flag
            // characters ('d' a section, 'f' a file, 'F' a function), a space.
            if (text.size() < 26 || text[16] != ' ') continue;
            const std::string flags = text.substr(17, 7);
            if (flags.find_first_of("dfF") != std::string::npos) continue;
            std::istringstream fields(text.substr(25));
            std::string section, name;
            fields >> section;
            for (std::string field; fields >> field;) name = field;  // the last field (".hidden" may come before)
            if (!Writable(section) || name.empty()) continue;
            // Unwind references, guard variables and what the compiler or a sanitizer
            // makes ("__" names: type descriptors, coverage counters).
            if (name.rfind("DW.ref.", 0) == 0 || name.rfind("_ZGV", 0) == 0 || name.rfind("__", 0) == 0) continue;
            files[member].push_back(name);
        }
        pclose(pipe);
    }
    return files;
}

TEST(ResetTable, EveryFileHoldingStateIsNamed) {
    const std::set<std::string> rows = Names(Runner_ResetTableFiles(ResetTableList::Rows));
    const std::set<std::string> processWide = Names(Runner_ResetTableFiles(ResetTableList::ProcessWide));
    const std::set<std::string> notYet = Names(Runner_ResetTableFiles(ResetTableList::NotResetYet));
    const auto files = StateByFile();
    ASSERT_GT(files.size(), 50u) << "no libraries read under " << VELMOR_SOURCE_BUILD_DIR;
    for (const auto& [file, symbols] : files) {
        if (rows.count(file) || processWide.count(file) || notYet.count(file)) continue;
        std::string shown;
        for (const std::string& symbol : symbols) shown += " " + symbol;
        ADD_FAILURE() << file << " holds file-scope state (" << shown.substr(1)
                      << ") and has no row in the reset table (runner/session/runner_reset.cpp)";
    }
}

TEST(ResetTable, EveryNamedFileIsASourceFile) {
    std::set<std::string> sources;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(VELMOR_SOURCE_DIR))
        if (entry.path().extension() == ".cpp") sources.insert(entry.path().filename().string());
    for (ResetTableList list : {ResetTableList::Rows, ResetTableList::ProcessWide, ResetTableList::NotResetYet})
        for (const std::string& file : Names(Runner_ResetTableFiles(list)))
            EXPECT_TRUE(sources.count(file)) << file << " is named by the reset table but is no file of src/";
}

// A row's file is reset; it is not also excused.
TEST(ResetTable, NoFileIsBothResetAndExcused) {
    const std::set<std::string> rows = Names(Runner_ResetTableFiles(ResetTableList::Rows));
    for (ResetTableList list : {ResetTableList::ProcessWide, ResetTableList::NotResetYet})
        for (const std::string& file : Names(Runner_ResetTableFiles(list)))
            EXPECT_FALSE(rows.count(file)) << file << " has a reset row and is listed as not reset";
}

}  // namespace reset_table_test
