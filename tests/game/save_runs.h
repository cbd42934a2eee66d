// The save files on the real program, shared by the save-file tests: a save folder
// of the test's own, quasivex_test run over it with script calls at step 1, and the
// lines it printed.
#pragma once

#ifdef VELMOR_QUASIVEX_TEST

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/base64.h"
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

// The gold save: progress set through the save-data setters, then saved.
const char* const kGoldSteps = R"({"step": 1,
  "set": [{"self": "global", "variable": "total_gems", "value": 4321},
          {"self": "global", "variable": "show_tutorial", "value": 0},
          {"self": "global", "variable": "volume_music", "value": 6},
          {"self": "global", "variable": "upgrades_attack", "value": 1}],
  "calls": [
    {"script": "scr_data_ship_set_value", "args": [1, "name", "ORCA"]},
    {"script": "scr_data_ship_set_value", "args": [2, "name", "VEGA"]},
    {"script": "scr_data_ship_set_value", "args": [3, "name", "LYRA"]},
    {"script": "scr_data_ship_set_value", "args": [4, "name", "NOVA"]},
    {"script": "scr_data_ship_set_value", "args": [5, "name", "KITE"]},
    {"script": "scr_data_ship_set_value", "args": [6, "name", "WREN"]},
    {"script": "scr_data_ship_set_value", "args": [7, "name", "ONYX"]},
    {"script": "scr_data_ship_set_value", "args": [8, "name", "ZEST"]},
    {"script": "scr_data_ship_set_value", "args": [9, "name", "DUNE"]},
    {"script": "scr_data_ship_set_value", "args": [10, "name", "HALO"]},
    {"script": "scr_data_stage_set_value", "args": [1, "cleared", 1]},
    {"script": "scr_data_stage_set_value", "args": [2, "cleared", 1]},
    {"script": "scr_data_stage_set_value", "args": [3, "cleared", 1]},
    {"script": "scr_data_stage_set_value", "args": [1, "boss_time", 61.5]},
    {"script": "scr_data_stats_set_value", "args": ["gems_collected", 5731]},
    {"script": "scr_data_misc_set_value", "args": ["first_play", 0]},
    {"script": "scr_data_misc_update", "args": []},
    {"script": "scr_data_save", "args": []}]})";

// What the start put in play, read through the getters.
const char* const kReadBack = R"({"script": "scr_data_misc_get_value", "args": ["total_gems"]},
    {"script": "scr_data_ship_get_value", "args": [1, "name"]},
    {"script": "scr_data_ship_get_value", "args": [10, "name"]},
    {"script": "scr_data_stage_get_value", "args": [3, "cleared"]})";

// The answers of the run's script calls, in order ("[ harness ] step 1 call X -> A").
inline std::vector<std::string> Answers(const Printed& run) {
    std::vector<std::string> answers;
    for (const std::string& line : run.lines) {
        const size_t arrow = line.find(" -> ");
        if (line.rfind("[ harness ] step ", 0) == 0 && arrow != std::string::npos)
            answers.push_back(line.substr(arrow + 4));
    }
    return answers;
}

// Whether the read-back answers are the gold progress (gems, first and last ship
// name, stage 3 cleared).
inline bool GoldInPlay(const Printed& run) {
    const std::vector<std::string> a = Answers(run);
    return a.size() >= 4 && std::stod(a[a.size() - 4]) == 4321 && a[a.size() - 3].find("ORCA") != std::string::npos &&
           a[a.size() - 2].find("HALO") != std::string::npos && std::stod(a[a.size() - 1]) == 1;
}

inline bool FreshInPlay(const Printed& run) {
    const std::vector<std::string> a = Answers(run);
    return a.size() >= 4 && std::stod(a[a.size() - 4]) == 0 && a[a.size() - 3].find("N-8") != std::string::npos &&
           a[a.size() - 2].find("XA-15") != std::string::npos && std::stod(a[a.size() - 1]) == 0;
}

// Whether a line of the run holds every one of the texts.
inline bool SaidLine(const Printed& run, const std::vector<std::string>& texts) {
    for (const std::string& line : run.lines) {
        bool all = true;
        for (const std::string& t : texts) all = all && line.find(t) != std::string::npos;
        if (all) return true;
    }
    return false;
}

// A run started as a child (the program itself, through the shell's exec) that the
// test signals while it plays, its lines read as it writes them. The child dies
// with the test process (a parent-death signal), and one still running when this
// goes is killed and reaped.
class ChildRun {
public:
    ChildRun(const SaveFolder& folder, const std::string& scenarioJson, const std::string& tag,
             const RunOptions& options = {})
        : scenario_(ProcessTempPath("savechild_" + tag + ".json")), log_(ProcessTempPath("savechild_" + tag + ".log")) {
        std::ofstream(scenario_) << scenarioJson;
        fs::remove(log_);
        RunOptions exec = options;
        exec.before += " exec";
        const std::string command = RunCommand(folder, scenario_, log_, exec);
        started_ = std::chrono::steady_clock::now();
        pid_ = ::fork();
        EXPECT_GT(pid_, 0) << "no child could be started";
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~ChildRun() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        fs::remove(scenario_);
        fs::remove(log_);
    }
    ChildRun(const ChildRun&) = delete;
    ChildRun& operator=(const ChildRun&) = delete;

    // What the run printed so far (its status once it ended).
    Printed Lines() const {
        Printed printed;
        printed.status = status_;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) printed.lines.push_back(line);
        return printed;
    }
    // Waits up to `seconds` for a line holding `text`; answers whether it came.
    bool WaitForLine(const std::string& text, double seconds) const {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            if (SaidLine(Lines(), {text})) return true;
            if (std::chrono::steady_clock::now() >= limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Never a signal to a process group or to every process (no child started).
    void Signal(int signal) const {
        if (pid_ > 0 && !ended_) ::kill(pid_, signal);
    }
    // Waits up to `seconds` for the run to end; answers whether it did (its exit
    // status, or -1 when a signal ended it, then in Lines().status).
    bool Wait(double seconds) {
        if (pid_ <= 0) return false;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!ended_) {
            int raw = 0;
            const pid_t got = ::waitpid(pid_, &raw, WNOHANG);
            if (got == pid_) {
                ended_ = true;
                status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                break;
            }
            if (std::chrono::steady_clock::now() >= limit) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Seconds since the run started.
    double Seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    }

private:
    std::string scenario_;
    std::string log_;
    std::chrono::steady_clock::time_point started_;
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = -1;
};

// A folder holding the gold pair, made by the game itself.
class GoldFolder : public SaveFolder {
public:
    GoldFolder() {
        const Printed made = RunSteps(*this, kGoldSteps, "gold");
        EXPECT_EQ(made.status, 0) << made.All();
        sci_ = Read("qra.sci");
        dat_ = Read("qra.dat");
    }
    const std::string& Sci() const { return sci_; }
    const std::string& Dat() const { return dat_; }
    std::string Area() const { return File("").string(); }
    // The INI text of the gold qra.sci.
    std::string GoldText() const {
        std::string key, text;
        harness::Sci_Decode(sci_, &key, &text);
        return text;
    }

private:
    std::string sci_;
    std::string dat_;
};

// The save area mounted over by something this test made (a read-only view of itself,
// a small tmpfs) for the test's length; Mounted() is false where the process may not
// mount, and the test then injects the failure through the runtime's file layer.
class Mount {
public:
    Mount(const std::string& area, bool readOnly, const char* tmpfsSize = nullptr) : area_(area) {
        if (readOnly) {
            mounted_ = ::mount(area.c_str(), area.c_str(), nullptr, MS_BIND, nullptr) == 0;
            if (mounted_ && ::mount(nullptr, area.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
                ::umount(area.c_str());
                mounted_ = false;
            }
        } else {
            mounted_ = ::mount("tmpfs", area.c_str(), "tmpfs", 0, tmpfsSize) == 0;
        }
    }
    ~Mount() {
        if (mounted_) ::umount2(area_.c_str(), MNT_DETACH);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool Mounted() const { return mounted_; }

private:
    std::string area_;
    bool mounted_ = false;
};

// The JSON text of a "qra.dat": the base64 text after its 80-character check text,
// decoded ("" when it is not base64).
inline std::string DatJson(const std::string& dat) {
    if (dat.size() < 80) return "";
    static const std::string kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t bits = 0;
    int count = 0;
    for (size_t i = 80; i < dat.size() && dat[i] != '='; ++i) {
        const size_t digit = kDigits.find(dat[i]);
        if (digit == std::string::npos) return "";
        bits = (bits << 6) | static_cast<uint32_t>(digit);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    while (!out.empty() && out.back() == '\0') out.pop_back();
    return out;
}

// Where the value of the key (its first occurrence) lies in a JSON text: its first
// character and its length (a string with its quotes); npos when not there.
inline std::pair<size_t, size_t> JsonValueAt(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\"");
    if (at == std::string::npos) return {std::string::npos, 0};
    size_t begin = json.find(':', at);
    if (begin == std::string::npos) return {std::string::npos, 0};
    begin = json.find_first_not_of(" \t\r\n", begin + 1);
    if (begin == std::string::npos) return {std::string::npos, 0};
    size_t end = json[begin] == '"' ? json.find('"', begin + 1) + 1 : json.find_first_of(",}", begin);
    if (end == std::string::npos || end == 0) end = json.size();
    while (end > begin && (json[end - 1] == ' ' || json[end - 1] == '\n')) --end;
    return {begin, end - begin};
}

// The value's text of the key in a "qra.dat" ("" when not there): a string's with
// its quotes.
inline std::string DatValueText(const std::string& dat, const std::string& key) {
    const std::string json = DatJson(dat);
    const auto [at, length] = JsonValueAt(json, key);
    return at == std::string::npos ? "" : json.substr(at, length);
}

// A number the JSON text of a "qra.dat" gives the key (its first occurrence; a
// string holding a number counts); -1 when the key is not there.
inline double DatNumber(const std::string& dat, const std::string& key) {
    std::string text = DatValueText(dat, key);
    if (text.empty()) return -1;
    if (text.front() == '"') text = text.substr(1);
    return std::strtod(text.c_str(), nullptr);
}

// A "qra.dat" whose JSON text gives the key `json` (a JSON value's text) in place of
// its value, encoded again after the same check text.
inline std::string DatWithValue(const std::string& dat, const std::string& key, const std::string& json) {
    std::string text = DatJson(dat);
    const auto [at, length] = JsonValueAt(text, key);
    if (at == std::string::npos) return dat;
    text.replace(at, length, json);
    std::string encoded(4 * ((text.size() + 1 + 2) / 3) + 1, '\0');
    Base64_Encode(reinterpret_cast<const uint8_t*>(text.c_str()), static_cast<int32_t>(text.size() + 1),
                  encoded.data());
    encoded.resize(encoded.size() - 1);
    return dat.substr(0, 80) + encoded;
}

// An INI text whose [SAVE] `count` is `value` (as the text between the quotes).
inline std::string IniWithCount(const std::string& text, const std::string& value) {
    const std::string head = "[SAVE]\r\ncount=\"";
    const size_t at = text.find(head);
    if (at == std::string::npos) return text;
    const size_t begin = at + head.size();
    const size_t end = text.find("\"\r\n", begin);
    return text.substr(0, begin) + value + text.substr(end);
}

// The save number texts the files hold: qra.sci's [SAVE] `count` (without its
// quotes) and qra.dat's `save_count` (a string with its quotes).
inline std::string SciCountText(const SaveFolder& folder) {
    const Ini ini = ParseIni(folder.SciText());
    const auto save = ini.find("SAVE");
    return save == ini.end() || save->second.count("count") == 0 ? "" : save->second.at("count");
}
inline std::string DatCountText(const SaveFolder& folder) { return DatValueText(folder.Read("qra.dat"), "save_count"); }

// Whether a text is a save number as the files are written: the integer text of a
// number from 1 to 2^52.
inline bool IntegerCountText(const std::string& text) {
    if (text.empty() || text.size() > 16 || text[0] == '0') return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return std::stoll(text) <= (int64_t{1} << 52);
}

// The progress a run makes and saves: 7,777 gems.
const char* const kRaise = R"({"script": "scr_data_misc_set_value", "args": ["total_gems", 7777]},
    {"script": "scr_data_save", "args": []})";

// The gems the start put in play (the first read-back answer).
inline double GemsInPlay(const Printed& run) {
    const std::vector<std::string> a = Answers(run);
    return a.size() >= 4 ? std::stod(a[a.size() - 4]) : -1;
}

// The gems each file holds (-1: the file does not read).
inline double SciGems(const SaveFolder& folder) {
    const Ini ini = ParseIni(folder.SciText());
    const auto misc = ini.find("MISC");
    if (misc == ini.end() || misc->second.count("total_gems") == 0) return -1;
    return std::stod(misc->second.at("total_gems"));
}
inline double DatGems(const SaveFolder& folder) { return DatNumber(folder.Read("qra.dat"), "total_gems"); }

// Puts the gold pair back in the folder, alone.
inline void Restore(const GoldFolder& gold) {
    for (const std::string& name : gold.Names()) fs::remove_all(gold.File(name));
    gold.Write("qra.sci", gold.Sci());
    gold.Write("qra.dat", gold.Dat());
}

}  // namespace save_runs

#endif  // VELMOR_QUASIVEX_TEST
