// Scenarios of a story stage for the stage and radio tests: quasivex_test started in
// rm_game (or another room) with a stage, a ship and a seeded save, its probes read as
// JSON by step, and its saved frames read back.
#pragma once

#ifdef VELMOR_QUASIVEX_TEST

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "probe_json.h"
#include "render/image/image_decode.h"
#include "scenario_run.h"

namespace stage_scenario {

using probe_json::Probe;
using scenario_run::RunScenario;
using scenario_run::ScenarioRun;
using scenario_run::ShellQuote;

// A seeded save: stages 1-3 cleared; stage 4 with emerald 1 taken, emerald 2 at 2
// (not a taken mark) and its attack upgrade taken.
inline const char* const kSave =
    "[{\"name\": \"qra.sci\", \"ini\": \"[STAGE1]\\r\\ncleared=\\\"1.000000\\\"\\r\\n[STAGE2]\\r\\ncleared=\\\"1."
    "000000\\\"\\r\\n[STAGE3]\\r\\ncleared=\\\"1.000000\\\"\\r\\n[STAGE4]\\r\\nemerald_1=\\\"1.000000\\\"\\r\\n"
    "emerald_2=\\\"2.000000\\\"\\r\\nupgrade_attack=\\\"1.000000\\\"\\r\\n\"}]";

struct StageRun {
    ScenarioRun run;
    std::map<int, size_t> probes;  // the step of each probe, to its text in run.probes
    // The probe taken after `step` (an invalid one when none was). Each is parsed on
    // its first reading and kept: a parsed probe takes about twelve times the memory of
    // its text, and a long run's probes all parsed at once took gigabytes. Not for two
    // threads reading one run at once.
    const Probe& At(int step) const {
        static const Probe none("null");
        const auto text = probes.find(step);
        if (text == probes.end()) return none;
        std::unique_ptr<Probe>& probe = parsed_[step];
        if (probe == nullptr) probe = std::make_unique<Probe>(run.probes[text->second]);
        return *probe;
    }

private:
    mutable std::map<int, std::unique_ptr<Probe>> parsed_;
};

// Runs a scenario in rm_game (or `room`) of stage `stage` with ship `ship` and the
// seeded save; `steps` is the steps' JSON list; `savedir` the run's folder ("": a
// temporary one), `startGlobals` more start globals, `members` more members of the
// scenario, `save` the save files' JSON list (the seeded save by default), `seed` the
// run's random seed.
inline StageRun Play(const std::string& tag, int stage, int ship, const std::string& variables,
                     const std::string& globals, const std::string& steps, int end, const std::string& room = "rm_game",
                     const std::string& savedir = "", const std::string& startGlobals = "",
                     const std::string& members = "", const std::string& save = kSave, int seed = 7) {
    const std::string json =
        "{\"seed\": " + std::to_string(seed) + ", " + members + "\"save\": " + save + ", \"start\": {\"room\": \"" +
        room + "\", \"globals\": {\"stage_id\": " + std::to_string(stage) + ", \"ship_id\": " + std::to_string(ship) +
        startGlobals + "}}, \"probe\": {\"every\": 0, \"variables\": [" + variables + "], \"globals\": [" + globals +
        "]}, \"steps\": [" + steps + "], \"end\": {\"steps\": " + std::to_string(end) + "}, \"bound\": 3600}";
    StageRun out;
    out.run = RunScenario(json, tag, savedir.empty() ? "" : "-savedir " + ShellQuote(savedir));
    for (size_t i = 0; i < out.run.probes.size(); ++i) {
        // Every probe's text starts {"step":N,
        const std::string& text = out.run.probes[i];
        const std::string head = "{\"step\":";
        if (text.compare(0, head.size(), head) == 0) out.probes[std::atoi(text.c_str() + head.size())] = i;
    }
    return out;
}

// A frame the run saved ("<name>.png" in its folder); the pixel under a point of the
// 400 x 240 view, which fills the frame, packed as the art generator's colours are
// (blue in the high byte, red in the low).
struct Frame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    Frame(const std::string& folder, const std::string& name) {
        std::ifstream in(folder + "/" + name + ".png", std::ios::binary);
        const std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const uint8_t* pixels = png.empty() ? nullptr : PNG_DecodeImage(png.data(), png.size(), &width, &height, false);
        if (pixels != nullptr)
            rgba.assign(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        PNG_FreeImage();
    }
    uint32_t At(double x, double y) const {
        const auto px = static_cast<size_t>((x + 0.5) * width / 400.0);
        const auto py = static_cast<size_t>((y + 0.5) * height / 240.0);
        const uint8_t* p = &rgba[(py * static_cast<size_t>(width) + px) * 4];
        return (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[0];
    }
};

// Two colours within 2 in every channel (the drawn sprite against its art colour).
inline bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d < -2 || d > 2) return false;
    }
    return true;
}

inline std::string Call(const std::string& script, const std::string& args = "", const std::string& self = "") {
    return "{\"script\": \"" + script + "\", \"args\": [" + args + "]" +
           (self.empty() ? "" : ", \"self\": \"" + self + "\"") + "}";
}
inline std::string Set(const std::string& self, const std::string& variable, const std::string& value) {
    return "{\"self\": \"" + self + "\", \"variable\": \"" + variable + "\", \"value\": " + value + "}";
}
// One step's members: "calls", "set", "create" lists and the probe.
inline std::string Step(int step, const std::string& members, bool probe = true) {
    return "{\"step\": " + std::to_string(step) + (members.empty() ? "" : ", " + members) +
           (probe ? ", \"probe\": true" : "") + "}";
}
inline std::string ProbeEvery(int from, int to) {
    std::string out;
    for (int s = from; s <= to; ++s) out += (out.empty() ? "" : ",") + Step(s, "");
    return out;
}

inline constexpr double kPi = 3.14159265358979323846;
// The direction from one point to another as the runner gives it (degrees, y down).
inline double PointDirection(double x1, double y1, double x2, double y2) {
    double d = std::atan2(-(y2 - y1), x2 - x1) * 180 / kPi;
    return d < 0 ? d + 360 : d;
}
// A number field of an instance of a probe.
inline double Num(json_object* o, const std::string& field) { return Probe::Number(o, field); }

// Lists joined with ", " (the items of a JSON list).
inline std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
    return out;
}

// The instance of `object` standing at (x, y) in a probe, within `within` (nullptr
// when none).
inline json_object* At(const Probe& p, const std::string& object, double x, double y, double within = 0.01) {
    for (json_object* o : p.Instances(object)) {
        if (std::fabs(Probe::Number(o, "x") - x) < within && std::fabs(Probe::Number(o, "y") - y) < within) return o;
    }
    return nullptr;
}
// A field of the instance of `object` standing at (x, y) (NAN when none).
inline double Field(const Probe& p, const std::string& object, double x, double y, const std::string& field) {
    json_object* o = At(p, object, x, y);
    return o == nullptr ? NAN : Probe::Number(o, field);
}
// The instance with that id (nullptr when none).
inline json_object* ById(const Probe& p, double id) {
    for (json_object* o : p.Instances()) {
        if (Probe::Number(o, "id") == id) return o;
    }
    return nullptr;
}
// The cell (i, j) of the game controller's enemy matrix.
inline double CellOf(const Probe& p, int i, int j) {
    return Probe::Element(p.Instances("obj_controller_game").at(0), "enemy_matrix", static_cast<size_t>(j * 8 + i));
}
// The voices of `sound` that started in a step (position 0 in its probe).
inline int NewVoices(const Probe& p, const std::string& sound) {
    int n = 0;
    for (json_object* v : p.Voices()) {
        if (Probe::Text(v, "sound") == sound && Probe::Number(v, "position") < 1.0 / 60) ++n;
    }
    return n;
}

}  // namespace stage_scenario

#endif  // VELMOR_QUASIVEX_TEST
