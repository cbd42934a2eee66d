// Containers a hostile or careless game builds, run through the velmor program: a
// chain of a million lists each holding the next under a nesting mark, and one of a
// million maps, destroyed, cleared, copied, written and read back, encoded as JSON,
// left to the game's end and to game_restart; a million empty maps and the maps of
// a JSON array of 100,000 objects, under a bound on memory; a sort of 300,000
// numbers and a string, and a shuffle of a 10,000 x 10,000 grid, that a quit
// signal ends at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "one_object_game.h"
#include "program_child.h"
#include "program_fixture.h"
#include "support/program/frames.h"
#include "support/sanitizer.h"

namespace hostile_containers_tests {

using program_frames::AddToGlobal;
using program_frames::Global;
using program_frames::Int;
using program_frames::SetGlobal;
using program_frames::Text;
using program_test::Call;
using program_test::ChildEnd;
using program_test::ProgramChild;
using program_test::ProgramTest;
using program_test::ReadFile;
using program_test::WaitForText;

// The functions the games call, by index (call.i K).
enum Function {
    kShow = 1,
    kString,
    kGetTimer,
    kListCreate,
    kListAdd,
    kListMarkAsList,
    kListDestroy,
    kListClear,
    kListCopy,
    kListWrite,
    kListRead,
    kListSize,
    kListSort,
    kMapCreate,
    kMapAddMap,
    kMapAddList,
    kMapDestroy,
    kMapClear,
    kMapCopy,
    kMapWrite,
    kMapRead,
    kMapSize,
    kJsonEncode,
    kJsonDecode,
    kStringLength,
    kGameRestart,
    kGridCreate,
    kGridShuffle,
    kStringRepeat,
    kMapFindValue,
};
const std::vector<std::string> kFunctions = {"",
                                             "show_debug_message",
                                             "string",
                                             "get_timer",
                                             "ds_list_create",
                                             "ds_list_add",
                                             "ds_list_mark_as_list",
                                             "ds_list_destroy",
                                             "ds_list_clear",
                                             "ds_list_copy",
                                             "ds_list_write",
                                             "ds_list_read",
                                             "ds_list_size",
                                             "ds_list_sort",
                                             "ds_map_create",
                                             "ds_map_add_map",
                                             "ds_map_add_list",
                                             "ds_map_destroy",
                                             "ds_map_clear",
                                             "ds_map_copy",
                                             "ds_map_write",
                                             "ds_map_read",
                                             "ds_map_size",
                                             "json_encode",
                                             "json_decode",
                                             "string_length",
                                             "game_restart",
                                             "ds_grid_create",
                                             "ds_grid_shuffle",
                                             "string_repeat",
                                             "ds_map_find_value"};

// A call with its arguments (each a piece of assembly pushing one value), which
// are pushed last first; its result stays on the stack.
std::string CallWith(Function function, const std::vector<std::string>& args) {
    std::string code;
    for (auto it = args.rbegin(); it != args.rend(); ++it) code += *it;
    return code + Call(function, static_cast<int>(args.size()));
}
// The same call as a statement.
std::string Do(Function function, const std::vector<std::string>& args) {
    return CallWith(function, args) + "popz.v\n";
}
// Shows the texts (each a piece of assembly that pushes one text) joined.
std::string Show(const std::vector<std::string>& pieces) {
    std::string code;
    for (size_t i = 0; i < pieces.size(); ++i) code += pieces[i] + (i > 0 ? "add.v.v\n" : "");
    return code + Call(kShow, 1) + "popz.v\n";
}
std::string Str(const std::string& value) { return value + Call(kString, 1); }
// Runs `body` while global `counter`, counted from 0, is below `times`.
std::string Repeat(int counter, int times, const std::string& body, const std::string& label) {
    return Int(0) + SetGlobal(counter) + label + ":\n" + body + AddToGlobal(counter, 1) + Global(counter) + "push.i " +
           std::to_string(times) + "\nset.i.v lt\nbt " + label + "\n";
}
// Shows "<what> in N us", N the microseconds `code` took (global 9 holds the start).
std::string Timed(const std::string& what, const std::string& code) {
    return CallWith(kGetTimer, {}) + SetGlobal(9) + code +
           Show({Text(what + " in "), Str(CallWith(kGetTimer, {}) + Global(9) + "sub.v.v\n"), Text(" us")});
}

std::vector<uint8_t> Game(const std::string& create, const std::string& step = "") {
    program_test::OneObjectGame game("HostileContainers", create, kFunctions);
    game.displayName = "Hostile containers";
    game.step = step;
    game.globals = 10;
    return program_test::BuildOneObjectGame(game);
}

// Global 0 the outermost container (made first, so the sweep at the game's end
// meets it first), each holding the next as its first value under a nesting mark,
// `levels` deep; global 1 the innermost.
std::string ListChain(int levels) {
    return CallWith(kListCreate, {}) + SetGlobal(0) + Global(0) + SetGlobal(1) +
           Repeat(2, levels,
                  CallWith(kListCreate, {}) + SetGlobal(3) + Do(kListAdd, {Global(1), Global(3)}) +
                      Do(kListMarkAsList, {Global(1), Int(0)}) + Global(3) + SetGlobal(1),
                  "chain") +
           Show({Text("built")});
}
std::string MapChain(int levels) {
    return CallWith(kMapCreate, {}) + SetGlobal(0) + Global(0) + SetGlobal(1) +
           Repeat(2, levels,
                  CallWith(kMapCreate, {}) + SetGlobal(3) + Do(kMapAddMap, {Global(1), Text("next"), Global(3)}) +
                      Global(3) + SetGlobal(1),
                  "chain") +
           Show({Text("built")});
}

// What is done with the chain once built; "end" and "restart" leave it to the
// game's end and to game_restart (from the Step event).
struct ChainCase {
    const char* name;
    bool maps;
    std::string operation;
    bool restart = false;
};

std::vector<ChainCase> ChainCases() {
    const std::string json = CallWith(kStringLength, {CallWith(kJsonEncode, {Global(5)})});
    return {
        {"list destroy", false, Do(kListDestroy, {Global(0)})},
        {"list clear", false, Do(kListClear, {Global(0)}) + Do(kListDestroy, {Global(0)})},
        {"list copy", false,
         CallWith(kListCreate, {}) + SetGlobal(5) + Do(kListCopy, {Global(5), Global(0)}) +
             Do(kListDestroy, {Global(0)}) + Do(kListDestroy, {Global(5)})},
        {"list write and read", false,
         Do(kListRead, {Global(0), CallWith(kListWrite, {Global(0)})}) +
             Show({Text("size "), Str(CallWith(kListSize, {Global(0)}))})},
        {"list json", false,
         CallWith(kMapCreate, {}) + SetGlobal(5) + Do(kMapAddList, {Global(5), Text("l"), Global(0)}) +
             Show({Text("json "), Str(json)}) + Do(kMapDestroy, {Global(5)})},
        {"list end", false, ""},
        {"list restart", false, "", true},
        {"map destroy", true, Do(kMapDestroy, {Global(0)})},
        {"map clear", true, Do(kMapClear, {Global(0)}) + Do(kMapDestroy, {Global(0)})},
        {"map copy", true,
         CallWith(kMapCreate, {}) + SetGlobal(5) + Do(kMapCopy, {Global(5), Global(0)}) + Do(kMapDestroy, {Global(0)}) +
             Do(kMapDestroy, {Global(5)})},
        {"map write and read", true,
         Do(kMapRead, {Global(0), CallWith(kMapWrite, {Global(0)})}) +
             Show({Text("size "), Str(CallWith(kMapSize, {Global(0)}))})},
        {"map json", true, Global(0) + SetGlobal(5) + Show({Text("json "), Str(json)})},
        {"map end", true, ""},
        {"map restart", true, "", true},
    };
}

// A run of the cases' own: the files of the run before go.
void ForgetRun(const program_test::fs::path& folder) {
    for (const char* name : {"output.txt", "out.txt", "err.txt"}) program_test::fs::remove(folder / name);
}

long NumberAfter(const std::string& text, const std::string& what) {
    const size_t at = text.find(what);
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + what.size());
}

// A chain of a million containers is destroyed, cleared, copied, written and read,
// encoded, and left to the end of the game and to a restart by a walk of its own,
// never by native recursion: no case crashes, and each takes time in proportion.
TEST_F(ProgramTest, AMillionNestedContainersAreFreedWithoutRecursion) {
#if defined(VELMOR_TEST_SANITIZED)
    constexpr int kLevels = 100'000;  // still past what a recursion's frames would bear
#else
    constexpr int kLevels = 1'000'000;
#endif
    for (const ChainCase& c : ChainCases()) {
        SCOPED_TRACE(c.name);
        ForgetRun(folder_);
        const std::string create = (c.maps ? MapChain(kLevels) : ListChain(kLevels)) + Timed("done", c.operation);
        const std::string step = c.restart ? Do(kGameRestart, {}) : "";
        const auto started = std::chrono::steady_clock::now();
        const program_test::ProgramRun run =
            Velmor({"-game", Write("game.win", Game(create, step)).string(), "-frames", "3"});
        const long runMs = static_cast<long>(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        EXPECT_FALSE(run.signalled) << run.err;
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ((run.out + run.err).find("crashed"), std::string::npos) << run.err;
        EXPECT_NE(run.output.find("built"), std::string::npos) << run.output;
        const long us = NumberAfter(run.output, "done in ");
        EXPECT_GE(us, 0) << run.output;
        EXPECT_LT(us, 120'000'000) << "a hang";
        RecordProperty(std::string(c.name) + "_us", std::to_string(us));
        RecordProperty(std::string(c.name) + "_run_ms", std::to_string(runMs));
        std::printf("%s: %ld us, the whole run %ld ms\n", c.name, us, runMs);
        const std::string name = c.name;
        if (name == "list write and read" || name == "map write and read") {
            // A list read back holds the one value written (a mark is not carried);
            // a map the one pair.
            EXPECT_NE(run.output.find("size 1\n"), std::string::npos) << run.output;
        }
        if (name == "map json" || name == "list json") {
            // The encoder stops at its depth with an error and writes what it reached.
            EXPECT_GT(NumberAfter(run.output, "json "), 1000) << run.output;
            EXPECT_NE((run.out + run.output).find("nested more than"), std::string::npos);
        }
    }
}

// A million empty maps fit in well under a gigabyte, and json_decode of an array of
// 100,000 small objects (a map each) in under 200 MB: the peak resident size of
// each run against that of the same game without them.
TEST_F(ProgramTest, MapsCostWhatTheyHold) {
#if defined(VELMOR_TEST_SANITIZED)
    GTEST_SKIP() << "a sanitizer's allocator pads every block";
#endif
    const std::string text = Text("[") +
                             CallWith(kStringRepeat, {Text("{\\\"a\\\": 1, \\\"b\\\": \\\"x\\\"}, "), Int(99999)}) +
                             "add.v.v\n" + Text("{\\\"a\\\": 1}]") + "add.v.v\n";
    struct Case {
        const char* name;
        std::string create;
        long boundKb;
    } cases[] = {
        {"nothing", Repeat(2, 1'000'000, "", "maps") + text + SetGlobal(0) + Show({Text("made")}), 0},
        {"a million empty maps",
         Repeat(2, 1'000'000, CallWith(kMapCreate, {}) + "popz.v\n", "maps") + Show({Text("made")}), 1024L * 1024},
        {"json of 100,000 objects",
         CallWith(kJsonDecode, {text}) + SetGlobal(0) +
             Show({Text("made "), Str(CallWith(kListSize, {CallWith(kMapFindValue, {Global(0), Text("default")})}))}),
         200L * 1024},
    };
    long baselineKb = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ForgetRun(folder_);
        ProgramChild child;
        child.Start(VelmorLaunch({"-game", Write("game.win", Game(c.create)).string(), "-frames", "3"}));
        const ChildEnd end = child.Wait(std::chrono::minutes(10));
        EXPECT_EQ(end.status, 0) << ReadFile(folder_ / "err.txt");
        const std::string output = ReadFile(folder_ / "output.txt");
        EXPECT_NE(output.find("made"), std::string::npos) << output;
        RecordProperty(std::string(c.name) + "_peak_kb", std::to_string(end.peakKb));
        std::printf("%s: peak %ld KB\n", c.name, end.peakKb);
        if (c.boundKb == 0) {
            baselineKb = end.peakKb;
            continue;
        }
        EXPECT_LT(end.peakKb - baselineKb, c.boundKb);
        if (std::string(c.name) == "json of 100,000 objects") {
            EXPECT_NE(output.find("made 100000"), std::string::npos) << output;
        }
    }
}

// Builtins whose work grows with a size the game gives answer a quit signal: a
// sort of 300,000 numbers and one string (done again at every step), and a
// shuffle of 10,000 x 10,000 cells (eight hundred million swaps), each signalled
// two seconds in, end the run at once with the signal's status. The sort itself
// takes well under a second.
TEST_F(ProgramTest, LongContainerBuiltinsAnswerAQuit) {
    struct Case {
        const char* name;
        std::string create;
        std::string step;
        bool big;
    } cases[] = {
        {"list sort",
         CallWith(kListCreate, {}) + SetGlobal(0) +
             Repeat(2, 300'000, Do(kListAdd, {Global(0), Global(2) + "push.i 7919\nmul.i.v\npush.i 300007\nmod.i.v\n"}),
                    "fill") +
             Do(kListAdd, {Global(0), Text("one string")}) + Show({Text("working")}),
         Timed("sorted", Do(kListSort, {Global(0), Int(1)})), false},
        {"grid shuffle",
         CallWith(kGridCreate, {Int(10000), Int(10000)}) + SetGlobal(0) + Show({Text("working")}) +
             Do(kGridShuffle, {Global(0)}),
         "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
#if defined(VELMOR_TEST_SANITIZED)
        if (c.big) continue;  // 1.6 GB of cells under a sanitizer's shadow
#endif
        ForgetRun(folder_);
        ProgramChild child;
        const pid_t pid = child.Start(VelmorLaunch({"-game", Write("game.win", Game(c.create, c.step)).string()}));
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(WaitForText(folder_ / "output.txt", "working", std::chrono::seconds(300)))
            << ReadFile(folder_ / "err.txt");
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto signalled = std::chrono::steady_clock::now();
        ::kill(pid, SIGTERM);
        const ChildEnd end = child.Wait(std::chrono::seconds(120));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - signalled).count();
        EXPECT_EQ(end.status, 128 + SIGTERM) << ReadFile(folder_ / "err.txt");
        EXPECT_FALSE(end.bySignal) << "ended by the signal itself, not by the shut-down";
        EXPECT_LT(seconds, 30.0) << "the quit waited for the builtin";
        RecordProperty(std::string(c.name) + "_quit_s", std::to_string(seconds));
        const std::string output = ReadFile(folder_ / "output.txt");
        if (!c.big) {
            const long us = NumberAfter(output, "sorted in ");
            EXPECT_GE(us, 0) << output;
            EXPECT_LT(us, 20'000'000);
            RecordProperty("sort_us", std::to_string(us));
        }
    }
}

}  // namespace hostile_containers_tests
