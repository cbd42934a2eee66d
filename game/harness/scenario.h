// A scenario: the scripted run quasivex_test plays (JSON, read once before the run).
//
//   {"seed": 7,
//    "display": {"width": 1280, "height": 720, "fullscreen": false},
//    "save": [{"name": "qra.sci", "ini": "[MISC]\r\n..."}, {"name": "x.txt", "text": "..."}],
//    "start": {"room": "rm_title", "globals": {"show_tutorial": 0}},
//    "probe": {"every": 60, "variables": ["state"], "globals": ["stage_id"], "objects": ["obj_player"]},
//    "watch": ["obj_manager_game Other_75"],
//    "steps": [{"step": 5, "keys_down": ["enter"], "keys_up": [13], "pad_connect": 0,
//               "pad_lose": 0, "pad": 0, "buttons": {"a": 1}, "axes": {"leftx": -1.0},
//               "create": [{"object": "obj_alien_2", "x": 189, "y": 100, "name": "a"},
//                          {"object": "obj_bullet", "at": "@a"}],
//               "set": [{"self": "@a", "variable": "alarm[0]", "value": 10},
//                       {"self": "global", "variable": "stage_id", "value": "#rm_game"}],
//               "calls": [{"script": "scr_data_save", "args": [1, "a"], "self": "obj_player",
//                          "timed": true}],
//               "save_frame": "title", "probe": true, "timed": true}],
//    "end": {"steps": 600} | {"room": "rm_title"} | {"global": "stage_id", "equals": 2}
//           | {"object": "obj_title_controller"} | {"game_end": true},
//    "bound": 1200}
//
// A file may instead hold named legs, {"legs": [{"name": "title", ...}, ...]}, each a
// scenario of its own run (its own start and save); members given beside "legs" are
// every leg's defaults. Steps count from 1: the inputs of step n are given before the
// n-th step runs (keys and pads, then creations, sets and calls, each list in order),
// its probe is taken after that frame and its frame saved before that frame is shown.
//
// A text "@a" given as a value, an argument, a self or an "at" is the id of the
// instance created under the name "a"; "#name" is the index of the asset of that
// name. A self that names an object means its first instance (by id). A variable is
// a game variable or a builtin one, optionally one element: "alarm[0]",
// "a_upgrades[2]", "grid[1,2]". Probe variables are read on every instance; probe
// globals are game globals or builtin variables read once ("background_hspeed[0]",
// "view_xview[0]").
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace harness {

// A value a scenario gives a global or passes to a script: a number or a text.
struct ScenarioValue {
    bool isText = false;
    double number = 0.0;
    std::string text;
};

struct SaveFile {
    std::string name;
    std::string bytes;  // the file's content ("ini" is wrapped under the game's save key)
};

struct ScriptCall {
    std::string script;
    std::string self;  // an object (its first instance by id) or "@name"; "": the first instance
    std::vector<ScenarioValue> args;
    // "timed": true: the call starts once the save files queued before it are on
    // disk, and a line gives the call's own time and the time until the files it
    // queued are on disk too.
    bool timed = false;
};

struct Creation {
    std::string object;
    double x = 0.0, y = 0.0;
    std::string at;    // "": at (x, y); else an object (its first instance) or "@name"
    std::string name;  // "": not kept
};

struct Assignment {
    std::string self;      // "global", an object (its first instance) or "@name"
    std::string variable;  // a name, with an element index: "alarm[0]", "grid[1,2]"
    ScenarioValue value;
};

struct StepInput {
    int64_t step = 0;
    std::vector<int32_t> keysDown;
    std::vector<int32_t> keysUp;
    std::vector<int32_t> padConnect;                      // virtual pads (by the scenario's own number) plugged in
    std::vector<int32_t> padLose;                         // and pulled out
    int32_t pad = 0;                                      // the pad the buttons and axes go to
    std::vector<std::pair<std::string, double>> buttons;  // SDL game-controller names
    std::vector<std::pair<std::string, double>> axes;     // -1..1
    std::vector<Creation> creates;
    std::vector<Assignment> sets;
    std::vector<ScriptCall> calls;
    std::string saveFrame;  // "": none; else the PNG "<name>.png" in the run's folder
    bool probe = false;
    // "timed": true: a line gives the frame's time, from the step's inputs to the
    // frame's end (wall clock), its calls and the game's step and drawing included.
    bool timed = false;
};

struct EndCondition {
    enum class Kind { Steps, Room, Global, Object, GameEnd };  // GameEnd: the game ends itself (game_end)
    Kind kind = Kind::Steps;
    int64_t steps = 0;
    std::string name;  // room, global or object
    ScenarioValue equals;
};

struct Scenario {
    std::string name;
    bool pending = false;  // a leg the game cannot play through yet
    int32_t seed = 0;
    // The monitor the game sees; 0 x 0: the runner's own display (1024 x 768 on the
    // offscreen driver and without a window), as a player's screen gives it.
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    bool fullScreen = true;  // false: the run leaves full screen for a window ("-inawindow")
    std::vector<SaveFile> save;
    std::string startRoom;  // "": the game's first room
    std::vector<std::pair<std::string, ScenarioValue>> startGlobals;
    int64_t probeEvery = 60;
    std::vector<std::string> probeVariables;
    std::vector<std::string> probeGlobals;
    std::vector<std::string> probeObjects;  // empty: every live instance; else only those of these objects
    std::vector<std::string> watch;         // "object Event_n"
    std::vector<StepInput> steps;
    EndCondition end;
    int64_t bound = 0;  // 0: the end's step count, else 3600
};

// Reads a scenario file: one scenario, or every leg of a file of legs. `saveKey` is
// the key "ini" save files are wrapped under. False with a message naming the fault.
bool Scenario_Load(const std::string& path, const std::string& saveKey, std::vector<Scenario>* legs,
                   std::string* error);

// A key name ("enter", "escape", "space", "left", "right", "up", "down", "shift",
// "control", "f1".."f12", one letter or digit) or a key code; -1 for none.
int32_t Scenario_KeyCode(const std::string& name);

}  // namespace harness
