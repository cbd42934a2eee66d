// Running quasivex_test on a scenario from a test and reading back what it logged.
#pragma once

#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_path.h"

#ifdef VELMOR_QUASIVEX_TEST

#include "render/image/image_decode.h"
#include "sci_codec.h"

namespace scenario_run {

// What one run of a scenario left: its exit status, the harness's lines of the
// "-output" log, its probes and its hash lines.
struct ScenarioRun {
    int status = -1;
    std::vector<std::string> lines;    // a probe's line shows only the probe's start
    std::vector<std::string> probes;   // the probes' JSON texts
    std::vector<std::string> hashes;   // "step N room R hash H"
    std::string errors;                // the end of the program's standard error (a crash's line)
    std::vector<std::string> program;  // the program's own lines of the log (runtime errors among them)
    bool Logged(const std::string& text) const {
        for (const std::string& line : lines) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::string Log() const {
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        if (!errors.empty()) all += "standard error:\n" + errors;
        return all;
    }
    // The probe taken after step `step`; "" when none was.
    const std::string& ProbeAt(int64_t step) const {
        static const std::string none;
        const std::string head = "{\"step\":" + std::to_string(step) + ",";
        for (const std::string& probe : probes) {
            if (probe.compare(0, head.size(), head) == 0) return probe;
        }
        return none;
    }
};

inline std::string ShellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs quasivex_test on a scenario file (a leg of it when `leg` is given), with
// extra switches, and reads back its log. The program starts in `startFolder` when
// one is given (the game reads its save files from the folder it starts in).
inline ScenarioRun RunScenarioFile(const std::string& file, const std::string& tag, const std::string& extra = "",
                                   const std::string& startFolder = "") {
    const std::string log = ProcessTempPath("scenario_" + tag + ".log");
    std::filesystem::remove(log);
    const std::string command = (startFolder.empty() ? "" : "cd " + ShellQuote(startFolder) + " && ") +
                                ShellQuote(VELMOR_QUASIVEX_TEST) + " -scenario " + ShellQuote(file) + " -output " +
                                ShellQuote(log) + " " + extra + " > /dev/null 2> " + ShellQuote(log + ".err");
    ScenarioRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    {
        // Only the end is kept: a crash or an error says why there.
        std::ifstream err(log + ".err", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
        constexpr size_t kKept = 4096;
        run.errors = text.size() > kKept ? text.substr(text.size() - kKept) : text;
        std::filesystem::remove(log + ".err");
    }
    // The log read at once and cut into lines: a run's probes can come to hundreds of
    // megabytes, and each line is copied once, into its place.
    std::string text;
    {
        std::ifstream in(log, std::ios::binary);
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size > 0) {
            text.resize(static_cast<size_t>(size));
            in.seekg(0);
            in.read(text.data(), size);
        }
    }
    const std::string_view prefix = "[ harness ] ";
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        at = end + 1;
        if (line.substr(0, prefix.size()) != prefix) {
            run.program.emplace_back(line);
            continue;
        }
        line.remove_prefix(prefix.size());
        if (line.substr(0, 6) == "probe ") {
            run.probes.emplace_back(line.substr(6));
            // The probe's text is kept once, in probes; its line only by its start.
            constexpr size_t kShown = 80;
            if (line.size() > kShown) {
                run.lines.push_back(std::string(line.substr(0, kShown)) + " ...");
                continue;
            }
        }
        if (line.substr(0, 5) == "step " && line.find(" hash ") != std::string_view::npos)
            run.hashes.emplace_back(line);
        run.lines.emplace_back(line);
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

// A scenario's steps, one entry per step: keys pressed (down in that step, up in the
// next) or held, creations, sets, script calls, probes and saved frames.
class Steps {
public:
    Steps& Press(int step, const std::string& key) {
        at_[step].down.push_back(Quote(key));
        at_[step + 1].up.push_back(Quote(key));
        return *this;
    }
    Steps& Hold(int from, int to, const std::string& key) {
        at_[from].down.push_back(Quote(key));
        at_[to].up.push_back(Quote(key));
        return *this;
    }
    Steps& Set(int step, const std::string& self, const std::string& variable, const std::string& value) {
        at_[step].sets.push_back("{\"self\": \"" + self + "\", \"variable\": \"" + variable +
                                 "\", \"value\": " + value + "}");
        return *this;
    }
    Steps& Call(int step, const std::string& script, const std::string& self = "", const std::string& args = "") {
        std::string call = "{\"script\": \"" + script + "\", \"args\": [" + args + "]";
        if (!self.empty()) call += ", \"self\": \"" + self + "\"";
        at_[step].calls.push_back(call + "}");
        return *this;
    }
    // Any other member of the step ("\"pad_connect\": 0").
    Steps& Raw(int step, const std::string& member) {
        at_[step].raw.push_back(member);
        return *this;
    }
    Steps& Probe(int step) {
        at_[step].probe = true;
        return *this;
    }
    Steps& Frame(int step, const std::string& name) {
        at_[step].frame = name;
        return *this;
    }
    std::string Json() const {
        std::string out = "[";
        for (const auto& [step, s] : at_) {
            if (out.size() > 1) out += ",";
            out += "{\"step\": " + std::to_string(step);
            const auto list = [&](const char* name, const std::vector<std::string>& items) {
                if (items.empty()) return;
                out += std::string(", \"") + name + "\": [";
                for (size_t i = 0; i < items.size(); ++i) out += (i > 0 ? "," : "") + items[i];
                out += "]";
            };
            list("keys_down", s.down);
            list("keys_up", s.up);
            list("set", s.sets);
            list("calls", s.calls);
            for (const std::string& member : s.raw) out += ", " + member;
            if (!s.frame.empty()) out += ", \"save_frame\": \"" + s.frame + "\"";
            if (s.probe) out += ", \"probe\": true";
            out += "}";
        }
        return out + "]";
    }

private:
    static std::string Quote(const std::string& key) { return "\"" + key + "\""; }
    struct Step {
        std::vector<std::string> down, up, sets, calls, raw;
        std::string frame;
        bool probe = false;
    };
    std::map<int, Step> at_;
};

// A scenario run in a folder of its own: the scenario file, the log and the run's
// folder ("run": its save area and its saved frames), removed with the value.
struct FolderRun : ScenarioRun {
    std::string folder;
    std::string Run() const { return folder + "/run"; }
    FolderRun() = default;
    FolderRun(const FolderRun&) = delete;
    FolderRun& operator=(const FolderRun&) = delete;
    ~FolderRun() {
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }
};

// Runs a scenario text with "-savedir" pointed at a new folder of its own, started
// in that folder.
inline void RunScenarioInFolder(FolderRun* run, const std::string& json, const std::string& tag,
                                const std::string& extra = "") {
    run->folder = ProcessTempPath("scenario_dir_" + tag);
    std::filesystem::remove_all(run->folder);
    std::filesystem::create_directories(run->folder);
    std::filesystem::create_directories(run->Run());
    const std::string file = run->folder + "/scenario.json";
    std::ofstream(file) << json;
    static_cast<ScenarioRun&>(*run) =
        RunScenarioFile(file, tag, "-savedir " + ShellQuote(run->Run()) + " " + extra, run->Run());
}

// The text of member `name` in a JSON text (the first one found), up to the next
// member at its level; "<none>" when there is none.
inline std::string Member(const std::string& text, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const size_t at = text.find(key);
    if (at == std::string::npos) return "<none>";
    size_t end = at + key.size();
    int depth = 0;
    bool quoted = false;
    for (; end < text.size(); ++end) {
        const char c = text[end];
        if (c == '"' && text[end - 1] != '\\') quoted = !quoted;
        if (quoted) continue;
        if (c == '[' || c == '{') ++depth;
        if (c == ']' || c == '}') {
            if (depth == 0) break;
            --depth;
        }
        if (c == ',' && depth == 0) break;
    }
    return text.substr(at + key.size(), end - at - key.size());
}
// A global of a probe.
inline std::string Global(const std::string& probe, const std::string& name) {
    return Member(Member(probe, "globals"), name);
}
// The instance text of the first instance of `object` in a probe; "" when none.
inline std::string Instance(const std::string& probe, const std::string& object) {
    const size_t at = probe.find("{\"object\":\"" + object + "\"");
    if (at == std::string::npos) return "";
    size_t end = at;
    for (int depth = 0; end < probe.size(); ++end) {
        if (probe[end] == '[' || probe[end] == '{') ++depth;
        if (probe[end] == ']' || probe[end] == '}') {
            if (--depth == 0) break;
        }
    }
    return probe.substr(at, end - at + 1);
}
// A variable of the first instance of `object`; "<none>" when there is none.
inline std::string Variable(const std::string& probe, const std::string& object, const std::string& name) {
    return Member(Instance(probe, object), name);
}
// How many instances of `object` a probe lists.
inline int Count(const std::string& probe, const std::string& object) {
    int n = 0;
    const std::string key = "{\"object\":\"" + object + "\"";
    for (size_t at = probe.find(key); at != std::string::npos; at = probe.find(key, at + 1)) ++n;
    return n;
}
// The positions (seconds, as logged) of the voices of `sound` a probe lists.
inline std::vector<std::string> Voices(const std::string& probe, const std::string& sound) {
    std::vector<std::string> out;
    const std::string voices = Member(probe, "voices");
    const std::string key = "{\"sound\":\"" + sound + "\"";
    for (size_t at = voices.find(key); at != std::string::npos; at = voices.find(key, at + 1)) {
        out.push_back(Member(voices.substr(at, voices.find('}', at) - at), "position"));
    }
    return out;
}

// The INI text of the "qra.sci" a run left in its folder; "<no qra.sci>" when there
// is none that unwraps.
inline std::string SavedIni(const std::string& runFolder) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runFolder, ignored)) {
        if (!entry.is_regular_file() || entry.path().filename() != "qra.sci") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string key;
        std::string text;
        if (harness::Sci_Decode(bytes, &key, &text)) return text;
    }
    return "<no qra.sci>";
}

// A frame a run saved ("name.png" in its folder): RGBA rows, and the pixel under a
// point of a 400 x 240 view that fills the frame. Empty when it cannot be read.
struct SavedFrame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    SavedFrame(const std::string& runFolder, const std::string& name) {
        std::ifstream in(runFolder + "/" + name + ".png", std::ios::binary);
        const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const uint8_t* pixels = png.empty() ? nullptr : PNG_DecodeImage(png.data(), png.size(), &width, &height, false);
        if (pixels != nullptr)
            rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        PNG_FreeImage();
        // The decoder gives the runner's texture order (blue first).
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
            const uint8_t blue = rgba[i];
            rgba[i] = rgba[i + 2];
            rgba[i + 2] = blue;
        }
    }
    const uint8_t* Pixel(int32_t px, int32_t py) const {
        return &rgba[(static_cast<size_t>(py) * static_cast<size_t>(width) + static_cast<size_t>(px)) * 4];
    }
    const uint8_t* Room(double x, double y) const {
        return Pixel(static_cast<int32_t>((x + 0.5) * width / 400.0), static_cast<int32_t>((y + 0.5) * height / 240.0));
    }
};
// 0xRRGGBB of the saved frame's pixel under a room point (0xFFFFFFFF when the frame
// could not be read).
inline uint32_t Rgb(const SavedFrame& frame, double x, double y) {
    if (frame.rgba.empty()) return 0xFFFFFFFFu;
    const uint8_t* p = frame.Room(x, y);
    return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

// A scenario's "end" member: after `n` steps.
inline std::string EndAfter(int n) { return "{\"steps\": " + std::to_string(n) + "}"; }

// The instance texts of every live instance of `object` in a probe, in id order.
inline std::vector<std::string> Instances(const std::string& probe, const std::string& object) {
    std::vector<std::string> out;
    const std::string key = "{\"object\":\"" + object + "\"";
    for (size_t at = probe.find(key); at != std::string::npos; at = probe.find(key, at + 1)) {
        out.push_back(Instance(probe.substr(at), object));
    }
    return out;
}

// The value line of `key` in section `section` of an INI text ("" when absent).
inline std::string IniValue(const std::string& ini, const std::string& section, const std::string& key) {
    const size_t head = ini.find("[" + section + "]");
    if (head == std::string::npos) return "";
    const size_t next = ini.find("\n[", head);
    const std::string body = ini.substr(head, next == std::string::npos ? std::string::npos : next - head);
    const size_t at = body.find("\n" + key + "=");
    if (at == std::string::npos) return "";
    const size_t from = at + 2 + key.size();
    const size_t end = body.find_first_of("\r\n", from);
    return body.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

}  // namespace scenario_run

#endif  // VELMOR_QUASIVEX_TEST
