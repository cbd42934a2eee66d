// The save files on the real program, shared by the save-file tests: a save folder
// of the test's own, quasivex_test run over it with script calls at step 1, and the
// lines it printed.
#pragma once

#ifdef VELMOR_QUASIVEX_TEST

#include <stdlib.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "scenario_run.h"
#include "sci_codec.h"
#include "support/temp_path.h"

namespace save_runs {

namespace fs = std::filesystem;
using Ini = std::map<std::string, std::map<std::string, std::string>>;

// A save folder of the test's own: the run's folder and, inside it, the save area.
class SaveFolder {
public:
    SaveFolder() {
        std::string pattern = ProcessTempPath("savefiles_XXXXXX");
        run_ = mkdtemp(pattern.data());
        area_ = run_ / "Quasivex";
        fs::create_directories(area_);
    }
    ~SaveFolder() { fs::remove_all(run_); }
    SaveFolder(const SaveFolder&) = delete;
    SaveFolder& operator=(const SaveFolder&) = delete;

    fs::path File(const std::string& name) const { return area_ / name; }
    bool Has(const std::string& name) const { return fs::exists(File(name)); }
    std::string Read(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(File(name), std::ios::binary) << bytes;
    }
    void Remove(const std::string& name) const { fs::remove(File(name)); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(area_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The INI text of the wrapped "qra.sci"; "" when it does not decode.
    std::string SciText() const {
        std::string key, text;
        if (!harness::Sci_Decode(Read("qra.sci"), &key, &text) || key != VELMOR_GAME_SAVE_KEY) return "";
        return text;
    }
    void WriteSci(const std::string& iniText) const {
        Write("qra.sci", harness::Sci_Encode(VELMOR_GAME_SAVE_KEY, iniText));
    }
    const fs::path& Run() const { return run_; }

private:
    fs::path run_;
    fs::path area_;
};

// Sections and keys of an INI text, the values without their quotes.
inline Ini ParseIni(const std::string& text) {
    Ini ini;
    std::string section;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
            section = line.substr(1, line.size() - 2);
            ini[section];
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        ini[section][line.substr(0, eq)] = value;
    }
    return ini;
}

// What a run printed: every line of its output file.
struct Printed {
    int status = -1;
    std::vector<std::string> lines;
    // The lines of the run's first load, after its "[QRA] LOADING DATA..." (the game's
    // manager loads the save as it starts; a load the scenario asks for comes after it).
    std::vector<std::string> FirstLoad() const {
        std::vector<std::string> out;
        bool loading = false;
        for (const std::string& line : lines) {
            if (line == "[QRA] LOADING DATA...") {
                if (loading) break;
                loading = true;
            } else if (loading && line.rfind("[ harness ] ", 0) == 0) {
                break;
            } else if (loading) {
                out.push_back(line);
            }
        }
        return out;
    }
    // The save data's lines of the first load ("[QRA] ...", "INITIALIZE DATA...").
    std::vector<std::string> LoadLog() const {
        std::vector<std::string> out;
        for (const std::string& line : FirstLoad())
            if (line.rfind("[QRA] ", 0) == 0 || line == "INITIALIZE DATA...") out.push_back(line);
        return out;
    }
    std::string All() const {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        return all;
    }
};

// How a run is started besides its scenario: switches of quasivex_test after the
// scenario's, and shell words before the program (a `ulimit`, an environment).
struct RunOptions {
    std::string switches;
    std::string before;
};

// The command that plays the scenario file over the folder, its messages to `log`.
inline std::string RunCommand(const SaveFolder& folder, const std::string& scenario, const std::string& log,
                              const RunOptions& options) {
    // The program starts in the run's folder, whatever folder this process is in.
    return "cd " + scenario_run::ShellQuote(folder.Run().string()) + " && " + options.before + " " +
           scenario_run::ShellQuote(VELMOR_QUASIVEX_TEST) + " -scenario " + scenario_run::ShellQuote(scenario) +
           " -savedir " + scenario_run::ShellQuote(folder.Run().string()) + " -output " +
           scenario_run::ShellQuote(log) + " " + options.switches + " > /dev/null 2>&1";
}

// Plays the scenario's steps (the JSON text of its "steps" list) over the folder.
inline Printed RunSteps(const SaveFolder& folder, const std::string& steps, const std::string& tag,
                        const RunOptions& options = {}) {
    const std::string scenario = ProcessTempPath("savefiles_" + tag + ".json");
    const std::string log = ProcessTempPath("savefiles_" + tag + ".log");
    std::ofstream(scenario) << R"({"seed": 1, "steps": [)" << steps << R"(], "end": {"steps": 2}})";
    Printed printed;
    const int raw = std::system(("(" + RunCommand(folder, scenario, log, options) + ")").c_str());
    printed.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) printed.lines.push_back(line);
    fs::remove(scenario);
    fs::remove(log);
    return printed;
}

// Runs the script calls (JSON texts of the scenario's "calls") at step 1 over the folder.
inline Printed RunCalls(const SaveFolder& folder, const std::string& calls, const std::string& tag,
                        const RunOptions& options = {}) {
    return RunSteps(folder, R"({"step": 1, "calls": [)" + calls + "]}", tag, options);
}

inline Printed RunLoad(const SaveFolder& folder, const std::string& tag) {
    return RunCalls(folder, R"({"script": "scr_data_load"})", tag);
}

}  // namespace save_runs

#endif  // VELMOR_QUASIVEX_TEST
