// A chained game starts as a fresh process would. Game A touches every family that
// keeps state (instances, containers, buffers, surfaces, particles, physics, audio,
// network, globals, the run's options, the random seed, the view, fonts, timelines,
// paths, the debug state) and chains to game B; B prints one line per family and
// saves a frame. B's lines and frame must be the same as when B runs alone in a
// process of its own with the same command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "data_image_audio.h"
#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "program_fixture.h"
#include "sample_game.h"
#include "support/audio/wav_image.h"
#include "support/program/frames.h"

namespace chain_restart_program_tests {

namespace fs = std::filesystem;
using program_frames::FindFile;
using program_frames::Int;
using program_frames::Real;
using program_frames::Text;
using program_test::ProgramRun;
using program_test::ProgramTest;
using program_test::ReadFile;

// Builds a game's code: functions and builtin variables are numbered as they are
// first named.
class Code {
public:
    // The value of function `name` called with `args` (each an assembly text pushing one value).
    std::string Fn(const std::string& name, const std::vector<std::string>& args = {}) {
        std::string code;
        for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
        return code + "call.i " + std::to_string(Index(functions_, name)) + "(" + std::to_string(args.size()) + ")\n";
    }
    // Calls function `name` and drops its value.
    std::string Do(const std::string& name, const std::vector<std::string>& args = {}) {
        return Fn(name, args) + "popz.v\n";
    }
    // The value of builtin variable `name` (element 0 of an array one).
    std::string Get(const std::string& name) {
        return "push.v builtin.b" + std::to_string(Index(builtins_, name)) + "\n";
    }
    std::string GetElement(const std::string& name, int index) {
        return "push.i " + std::to_string(index) + "\npush.v builtin.b" + std::to_string(Index(builtins_, name)) +
               "[]\n";
    }
    std::string Set(const std::string& name, const std::string& value) {
        return value + "pop.v.v builtin.b" + std::to_string(Index(builtins_, name)) + "\n";
    }
    std::string SetElement(const std::string& name, int index, int value) {
        return "push.i " + std::to_string(index) + "\npush.i " + std::to_string(value) +
               "\nconv.i.v\npop.i.v builtin.b" + std::to_string(Index(builtins_, name)) + "[]\n";
    }
    // Shows "family: v1 v2 ..." with show_debug_message.
    std::string Line(const std::string& family, const std::vector<std::string>& values) {
        std::string code = Text(family + ":");
        for (const std::string& value : values) code += Text(" ") + "add.v.v\n" + Fn("string", {value}) + "add.v.v\n";
        return Do("show_debug_message", {code});
    }

    const std::vector<std::string>& Functions() const { return functions_; }
    const std::vector<std::string>& Builtins() const { return builtins_; }

private:
    static int Index(std::vector<std::string>& names, const std::string& name) {
        const auto it = std::find(names.begin(), names.end(), name);
        if (it != names.end()) return static_cast<int>(it - names.begin());
        names.push_back(name);
        return static_cast<int>(names.size()) - 1;
    }
    std::vector<std::string> functions_{""};
    std::vector<std::string> builtins_{""};
};

// A game of two objects: obj_main (Create and Draw GUI code as given) placed in the
// one room, and obj_other with no events; one sound, snd_a, on the audio engine.
std::vector<uint8_t> Game(const std::string& project, Code& code, const std::string& create, const std::string& gui,
                          const dataimage::RoomDesc& room) {
    dataimage::GameImageDesc d = qasm::LinkedImage(
        qasm::AssembleGameCode({{"gml_Object_obj_main_Create_0", create}, {"gml_Object_obj_main_Draw_64", gui}},
                               code.Functions(), code.Builtins()));
    d.header.version = 15;
    d.header.projectName = project;
    d.header.displayName = project;
    d.header.roomOrder = {0};
    d.header.lastInstanceId = 100001;
    d.options = dataimage::OptionsDesc{};
    d.options->flags |= 4;  // the audio engine
    d.globalCount = 1;
    d.instanceCount = 0;
    dataimage::ObjectDesc main;
    main.name = "obj_main";
    main.events[0] = {{0, 0}};
    main.events[8] = {{64, 1}};
    dataimage::ObjectDesc other;
    other.name = "obj_other";
    dataimage::SoundDesc sound;
    sound.name = "snd_a";
    sound.kind = 101;
    sound.type = ".wav";
    sound.fileName = "snd_a.wav";
    sound.group = 1;  // preloaded
    sound.audoIndex = 0;
    d.customChunks.push_back(dataimage::SoundChunk({sound}));
    d.customChunks.push_back(dataimage::AudioChunk({wavimage::MakeWav(44100)}));
    d.customChunks.push_back(dataimage::ObjectChunk({main, other}, d.header.version));
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return dataimage::BuildGameImage(d);
}

// Game A: on its first run it leaves something behind in every family, then chains
// to b.win; started again when B ends, it ends too.
std::vector<uint8_t> GameA() {
    Code c;
    std::string touch;
    for (int i = 0; i < 3; ++i) touch += c.Do("instance_create", {Int(10 * i), Int(0), Int(1)});
    for (const char* create : {"ds_list_create", "ds_list_create", "ds_map_create", "ds_queue_create",
                               "ds_stack_create", "ds_priority_create"})
        touch += c.Do(create);
    touch += c.Do("ds_grid_create", {Int(3), Int(3)});
    touch += c.Do("buffer_create", {Int(16), Int(0), Int(1)}) + c.Do("buffer_create", {Int(8), Int(1), Int(1)});
    touch += c.Do("surface_create", {Int(16), Int(16)});
    // The surface made here becomes a sprite, and the sprite a font the drawing then uses.
    touch += c.Fn("surface_create", {Int(8), Int(8)}) + "pop.v.v global.v0\n";
    touch += c.Fn("sprite_create_from_surface",
                  {"push.v global.v0\n", Int(0), Int(0), Int(8), Int(8), Int(0), Int(0), Int(0), Int(0)}) +
             "pop.v.v global.v0\n";
    touch += c.Fn("font_add_sprite", {"push.v global.v0\n", Int(32), Int(0), Int(1)}) + "pop.v.v global.v0\n";
    touch += c.Do("draw_set_font", {"push.v global.v0\n"});
    touch += c.Do("part_system_create") + c.Do("part_type_create") + c.Do("part_type_create");
    touch += c.Do("physics_fixture_create") + c.Do("physics_fixture_create");
    touch += c.Do("audio_emitter_create") + c.Do("audio_emitter_create");
    touch += c.Do("audio_set_master_gain", {Int(0), Real(0.25)});
    touch += c.Do("audio_play_sound", {Int(0), Int(1), Int(1)}) + c.Do("audio_play_sound", {Int(0), Int(1), Int(0)});
    touch += c.Do("network_create_socket", {Int(0)});
    touch += c.Do("variable_global_set", {Text("left_by_a"), Int(7)});
    touch += c.Set("score", Int(42)) + c.Set("lives", Int(3)) + c.Set("health", Int(50));
    touch += c.Do("draw_set_colour", {Int(0x0000FF)}) + c.Do("draw_set_alpha", {Real(0.5)});
    touch += c.Do("window_set_caption", {Text("left by A")});
    touch += c.Do("display_set_gui_size", {Int(100), Int(80)});
    touch += c.Do("texture_set_interpolation", {Int(1)});
    touch += c.Do("random_set_seed", {Int(777)});
    touch += c.SetElement("view_xview", 0, 99);
    touch += c.Do("timeline_add") + c.Do("path_add") + c.Do("path_add");
    touch += c.Do("show_debug_overlay", {Int(1)});
    // A frustum built from the view, a coarse circle precision, and a 2D and a 3D
    // primitive begun with a triangle each and never ended.
    touch += c.Do("frustum_build");
    touch += c.Do("draw_set_circle_precision", {Int(4)});
    touch += c.Do("draw_primitive_begin", {Int(4)});
    for (const auto& [x, y] : {std::pair{20, 20}, std::pair{140, 20}, std::pair{80, 100}})
        touch += c.Do("draw_vertex", {Int(x), Int(y)});
    touch += c.Do("d3d_primitive_begin", {Int(4)});
    for (const auto& [x, y] : {std::pair{20, 100}, std::pair{140, 100}, std::pair{80, 20}})
        touch += c.Do("d3d_vertex", {Int(x), Int(y), Int(0)});
    touch += c.Do("kvx_player_run", {Text("b.win"), Text(""), Int(0), Int(0)});
    const std::string create = c.Fn("kvx_player_restarted") + "push.i 0\nset.i.v gt\nbt again\n" + touch +
                               c.Do("show_debug_message", {Text("A chains to B")}) + "b end\nagain:\n" +
                               c.Do("show_debug_message", {Text("A again")}) + "end:\n" + c.Do("game_end");
    dataimage::RoomDesc room;
    room.name = "rm_a";
    room.width = 320;
    room.height = 240;
    room.physics = true;
    room.viewsEnabled = true;
    room.views.resize(1);
    room.views[0].visible = true;
    room.views[0].viewX = 50;
    room.views[0].viewWidth = 160;
    room.views[0].viewHeight = 120;
    room.views[0].portWidth = 320;
    room.views[0].portHeight = 240;
    room.instances = {{0, 0, 0, 100001}};
    return Game("GameA", c, create, "", room);
}

// Game B: prints a line per family and saves a frame from its first Draw GUI, then ends.
std::vector<uint8_t> GameB() {
    Code c;
    const std::string create = "push.i 0\nconv.i.v\npop.v.v global.v0\n";
    std::string gui = "push.v global.v0\npush.i 0\nset.i.v eq\nbf done\npush.i 1\nconv.i.v\npop.v.v global.v0\n";
    gui += c.Do("show_debug_message", {Text("B begins")});
    gui += c.Line("instances", {c.Fn("instance_create", {Int(0), Int(0), Int(1)}), c.Get("instance_count"),
                                c.Fn("instance_number", {Int(1)})});
    gui +=
        c.Line("ds", {c.Fn("ds_list_create"), c.Fn("ds_map_create"), c.Fn("ds_queue_create"), c.Fn("ds_stack_create"),
                      c.Fn("ds_priority_create"), c.Fn("ds_grid_create", {Int(2), Int(2)})});
    gui += c.Line("buffers", {c.Fn("buffer_create", {Int(4), Int(0), Int(1)})});
    gui += c.Line("surfaces", {c.Fn("surface_create", {Int(8), Int(8)})});
    gui += c.Line("sprites and fonts",
                  {c.Fn("sprite_exists", {Int(0)}), c.Fn("font_exists", {Int(0)}), c.Fn("font_exists", {Int(1)})});
    gui += c.Line("particles", {c.Fn("part_system_create"), c.Fn("part_type_create")});
    gui += c.Line("physics", {c.Fn("physics_fixture_create")});
    gui += c.Line("audio", {c.Fn("audio_emitter_create"), c.Fn("audio_get_master_gain", {Int(0)}),
                            c.Fn("audio_is_playing", {Int(0)}), c.Fn("audio_play_sound", {Int(0), Int(1), Int(0)})});
    gui += c.Line("network", {c.Fn("network_create_socket", {Int(0)})});
    gui += c.Line("globals", {c.Fn("variable_global_exists", {Text("left_by_a")})});
    gui += c.Line("options", {c.Get("score"), c.Get("lives"), c.Get("health"), c.Fn("draw_get_colour"),
                              c.Fn("draw_get_alpha"), c.Fn("window_get_caption"), c.Fn("display_get_gui_width")});
    gui += c.Line("random", {c.Fn("random_get_seed"), c.Fn("irandom", {Int(1000000)})});
    gui += c.Line("view", {c.Get("view_enabled"), c.GetElement("view_xview", 0), c.GetElement("view_wview", 0),
                           c.Get("view_current")});
    gui += c.Line("timelines", {c.Fn("timeline_add")});
    gui += c.Line("paths", {c.Fn("path_add")});
    gui += c.Line("debug", {c.Get("debug_mode")});
    gui += c.Line("frustum", {c.Fn("frustum_test_sphere", {Int(100000), Int(0), Int(0), Int(0)})});
    gui += c.Do("draw_rectangle", {Int(10), Int(10), Int(40), Int(30), Int(0)});
    gui += c.Do("draw_text", {Int(50), Int(10), Text("B")});
    gui += c.Do("draw_circle", {Int(120), Int(80), Int(20), Int(0)});
    gui += c.Do("draw_primitive_end") + c.Do("d3d_primitive_end");
    gui += c.Do("screen_save", {Text("b_frame.png")});
    gui += c.Do("show_debug_message", {Text("B ends")}) + c.Do("game_end") + "done:\n";
    dataimage::RoomDesc room;
    room.name = "rm_b";
    room.width = 160;
    room.height = 120;
    room.colour = 0x204060;
    room.instances = {{0, 0, 0, 100001}};
    return Game("GameB", c, create, gui, room);
}

// B's lines, from "B begins" to "B ends".
std::string LinesOfB(const std::string& out) {
    const size_t begin = out.find("B begins\n");
    const size_t end = out.find("B ends\n");
    if (begin == std::string::npos || end == std::string::npos || end < begin) return "";
    return out.substr(begin, end - begin);
}

TEST_F(ProgramTest, AChainedGameStartsAsAFreshProcessWould) {
    const fs::path a = Write("a.win", GameA());
    const fs::path b = Write("b.win", GameB());

    const ProgramRun alone = Velmor({"-game", b.string(), "-virtualclock"});
    ASSERT_EQ(alone.status, 0) << alone.out << alone.err;
    const std::string aloneLines = LinesOfB(alone.out);
    ASSERT_NE(aloneLines, "") << alone.out;
    const fs::path aloneFrame = FindFile(folder_ / "xdg" / "GameB", "b_frame.png");
    ASSERT_FALSE(aloneFrame.empty());
    const std::string aloneBytes = ReadFile(aloneFrame);
    fs::remove_all(folder_ / "xdg");

    const ProgramRun chained = Velmor({"-game", a.string(), "-virtualclock"});
    ASSERT_EQ(chained.status, 0) << chained.out << chained.err;
    EXPECT_NE(chained.out.find("A chains to B\n"), std::string::npos) << chained.out;
    EXPECT_NE(chained.out.find("A again\n"), std::string::npos) << chained.out;
    EXPECT_EQ(LinesOfB(chained.out), aloneLines);
    const fs::path chainedFrame = FindFile(folder_ / "xdg", "b_frame.png");
    ASSERT_FALSE(chainedFrame.empty());
    EXPECT_TRUE(ReadFile(chainedFrame) == aloneBytes) << "the chained B saved another frame";
}

}  // namespace chain_restart_program_tests
