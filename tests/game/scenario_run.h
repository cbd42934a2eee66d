// Running quasivex_test on a scenario from a test and reading back what it logged.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_path.h"

#ifdef VELMOR_QUASIVEX_TEST

namespace scenario_run {

// What one run of a scenario left: its exit status, the harness's lines of the
// "-output" log, its probes and its hash lines.
struct ScenarioRun {
    int status = -1;
    std::vector<std::string> lines;
    std::vector<std::string> probes;  // the probes' JSON texts
    std::vector<std::string> hashes;  // "step N room R hash H"
    bool Logged(const std::string& text) const {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::string Log() const {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }
};

inline std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs quasivex_test on a scenario file (a leg of it when `leg` is given), with
// extra switches, and reads back its log.
inline ScenarioRun RunScenarioFile(const std::string& file, const std::string& tag, const std::string& extra = "") {
    const std::string log = ProcessTempPath("scenario_" + tag + ".log");
    std::filesystem::remove(log);
    const std::string command = ShellQuote(VELMOR_QUASIVEX_TEST) + " -scenario " + ShellQuote(file) + " -output " +
                                ShellQuote(log) + " " + extra + " > /dev/null 2>&1";
    ScenarioRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(log);
    const std::string prefix = "[ harness ] ";
    for (std::string line; std::getline(in, line);) {
        if (line.compare(0, prefix.size(), prefix) != 0) continue;
        line = line.substr(prefix.size());
        run.lines.push_back(line);
        if (line.compare(0, 6, "probe ") == 0) run.probes.push_back(line.substr(6));
        if (line.compare(0, 5, "step ") == 0 && line.find(" hash ") != std::string::npos) run.hashes.push_back(line);
    }
    std::filesystem::remove(log);
    return run;
}

// Writes a scenario text to a file of this process and runs it.
inline ScenarioRun RunScenario(const std::string& json, const std::string& tag, const std::string& extra = "") {
    const std::string file = ProcessTempPath("scenario_" + tag + ".json");
    std::ofstream(file) << json;
    ScenarioRun run = RunScenarioFile(file, tag, extra);
    std::filesystem::remove(file);
    return run;
}

}  // namespace scenario_run

#endif  // VELMOR_QUASIVEX_TEST
