// Games with the script object model on, assembled instruction by instruction and
// run by the velmor program: member stores laid out with their reference operands
// on top (selectors -9 and -10, on a new object, on the global scope and on a nested
// object) read back what they stored; scripts are called by their published names
// through function values, also from objects that keep a published function after
// the global object dropped it and after its prototype was replaced; and the run
// ends with every object freed (LeakSanitizer, in the sanitizer build, fails the
// run otherwise).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "program_fixture.h"
#include "sample_game.h"

namespace object_model_program_tests {

namespace fs = std::filesystem;
using program_test::ProgramRun;
using program_test::ProgramTest;

constexpr uint32_t kHeaderObjectModel = 0x8000;  // the header flag that turns the object model on

// Functions: call.i K(n) names kFunctions[K]; builtin variables: builtin.bK names kBuiltins[K].
const std::vector<std::string> kFunctions = {"", "show_debug_message", "@@GlobalScope@@", "@@NewObject@@"};
const std::vector<std::string> kBuiltins = {"", "argument0", "argument1"};

// Code 0, scr_add(a, b) = a + b; code 1, the controller's Create. Instance variable
// slot 3 (self.v3) becomes "prop", slot 4 "inner" and slot 5 "scr_add" below; the
// member selectors name their property by the instance variable's name.
const char* const kScrAdd = R"(
    push.v builtin.b1
    push.v builtin.b2
    add.v.v
    ret.v
)";
const char* const kCreate = R"(
    ; scr_add(2, 40) through the function value global.scr_add: the arguments
    ; (the last deepest), this, then the function on top.
    push.i 40
    conv.i.v
    push.i 2
    conv.i.v
    call.i 2(0)
    call.i 2(0)
    push.v -9.v5
    call.v 2
    call.i 1(1)
    popz.v

    ; global.prop = 42: the selector and the object on top, the value beneath.
    push.d 42
    conv.d.v
    call.i 2(0)
    pop.v.v -9.v3
    call.i 2(0)
    push.v -9.v3
    call.i 1(1)
    popz.v

    ; local.v0 = {}; local.v0.prop = 43 (-9), then local.v0["prop"] read (-10).
    call.i 3(0)
    pop.v.v local.v0
    push.d 43
    conv.d.v
    push.v local.v0
    pop.v.v -9.v3
    push.s "prop"
    conv.s.v
    push.v local.v0
    push.v -10.v0
    call.i 1(1)
    popz.v

    ; local.v0.inner = {}; local.v0["inner"]["prop"] = 44 (-10 on the nested
    ; object: selector, object, key on top, the value beneath); read back as
    ; local.v0.inner.prop (-9 twice).
    call.i 3(0)
    push.v local.v0
    pop.v.v -9.v4
    push.d 44
    conv.d.v
    push.s "prop"
    conv.s.v
    push.s "inner"
    conv.s.v
    push.v local.v0
    push.v -10.v0
    pop.v.v -10.v0
    push.v local.v0
    push.v -9.v4
    push.v -9.v3
    call.i 1(1)
    popz.v
)";

dataimage::GameImageDesc ObjectModelGame() {
    qasm::SampleGameCode parts = qasm::AssembleGameCode(
        {{"gml_Script_scr_add", kScrAdd}, {"gml_Object_obj_controller_Create_0", kCreate}}, kFunctions, kBuiltins);
    for (qasm::SampleLink& link : parts.links) {
        if (link.function) continue;
        if (link.name == "i_var3") link.name = "prop";
        if (link.name == "i_var4") link.name = "inner";
        if (link.name == "i_var5") link.name = "scr_add";
    }
    dataimage::GameImageDesc d = qasm::LinkedImage(parts);
    d.header.version = 15;
    d.header.flags |= kHeaderObjectModel;
    d.header.projectName = "ObjectModelGame";
    d.header.displayName = "Object model game";
    d.header.roomOrder = {0};
    d.options = dataimage::OptionsDesc{};
    d.globalCount = 1;
    d.instanceCount = 6;
    d.localCount = 1;
    d.code[1].locals = 1;
    d.scripts = {{"scr_add", 0}};
    d.localTables = {{"gml_Object_obj_controller_Create_0", {"made"}}};

    dataimage::ObjectDesc controller;
    controller.name = "obj_controller";
    controller.events[0] = {{0, 1}};
    d.customChunks.push_back(dataimage::ObjectChunk({controller}, d.header.version));
    dataimage::RoomDesc room;
    room.name = "rm_main";
    room.speed = 60;
    room.instances = {{0, 0, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return d;
}

// Code 0, scr_add(a, b) = a + b; code 1, scr_twice(a) = a + a; code 2 the
// controller's Create, code 3 its Step. Instance variable slot 0 is "prototype"
// (a function object's prototype lives in its slot 0), slot 5 "scr_add", 6 "keep",
// 7 "box", 8 "f", 9 "scr_twice" and 10 "tag".
const char* const kScrTwice = R"(
    push.v builtin.b1
    push.v builtin.b1
    add.v.v
    ret.v
)";
const char* const kKeeperCreate = R"(
    ; self.keep = global.scr_add
    call.i 2(0)
    push.v -9.v5
    pop.v.v self.v6

    ; self.box = {}; self.box.f = global.scr_twice
    call.i 3(0)
    pop.v.v self.v7
    call.i 2(0)
    push.v -9.v9
    push.v self.v7
    pop.v.v -9.v8

    ; global.scr_add = 0: the function lives on in self.keep alone
    push.i 0
    conv.i.v
    call.i 2(0)
    pop.v.v -9.v5

    ; local.v0 = {}; local.v0.tag = 7; self.box.f.prototype = local.v0: the
    ; function's first prototype object (which names it as its constructor) is
    ; left to the collector
    call.i 3(0)
    pop.v.v local.v0
    push.i 7
    conv.i.v
    push.v local.v0
    pop.v.v -9.v10
    push.v local.v0
    push.v self.v7
    push.v -9.v8
    pop.v.v -9.v0

    ; (new self.box.f(4)).tag: the new object's prototype is the new one
    push.i 4
    conv.i.v
    push.v self.v7
    push.v -9.v8
    call.i 4(2)
    push.v -9.v10
    call.i 1(1)
    popz.v
)";
const char* const kKeeperStep = R"(
    ; self.keep(5, 6), after the collections of the steps before
    push.i 6
    conv.i.v
    push.i 5
    conv.i.v
    call.i 2(0)
    push.v self.v6
    call.v 2
    call.i 1(1)
    popz.v

    ; self.box.f(3)
    push.i 3
    conv.i.v
    call.i 2(0)
    push.v self.v7
    push.v -9.v8
    call.v 1
    call.i 1(1)
    popz.v
)";

dataimage::GameImageDesc PublishedFunctionsGame() {
    const std::vector<std::string> functions = {"", "show_debug_message", "@@GlobalScope@@", "@@NewObject@@",
                                                "@@new@@"};
    qasm::SampleGameCode parts = qasm::AssembleGameCode({{"gml_Script_scr_add", kScrAdd},
                                                         {"gml_Script_scr_twice", kScrTwice},
                                                         {"gml_Object_obj_controller_Create_0", kKeeperCreate},
                                                         {"gml_Object_obj_controller_Step_0", kKeeperStep}},
                                                        functions, kBuiltins);
    const std::vector<std::pair<std::string, std::string>> names = {
        {"i_var0", "prototype"}, {"i_var5", "scr_add"},   {"i_var6", "keep"}, {"i_var7", "box"},
        {"i_var8", "f"},         {"i_var9", "scr_twice"}, {"i_var10", "tag"}};
    for (qasm::SampleLink& link : parts.links) {
        if (link.function) continue;
        for (const auto& [from, to] : names) {
            if (link.name == from) link.name = to;
        }
    }
    dataimage::GameImageDesc d = qasm::LinkedImage(parts);
    d.header.version = 15;
    d.header.flags |= kHeaderObjectModel;
    d.header.projectName = "PublishedFunctionsGame";
    d.header.displayName = "Published functions game";
    d.header.roomOrder = {0};
    d.options = dataimage::OptionsDesc{};
    d.globalCount = 1;
    d.instanceCount = 11;
    d.localCount = 1;
    d.code[2].locals = 1;
    d.scripts = {{"scr_add", 0}, {"scr_twice", 1}};
    d.localTables = {{"gml_Object_obj_controller_Create_0", {"made"}}};

    dataimage::ObjectDesc controller;
    controller.name = "obj_controller";
    controller.events[0] = {{0, 2}};
    controller.events[3] = {{0, 3}};
    d.customChunks.push_back(dataimage::ObjectChunk({controller}, d.header.version));
    dataimage::RoomDesc room;
    room.name = "rm_main";
    room.speed = 60;
    room.instances = {{0, 0, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return d;
}

TEST_F(ProgramTest, AnObjectModelGameStoresMembersAndCallsAScriptByItsName) {
    const fs::path game = Write("object_model.win", dataimage::BuildGameImage(ObjectModelGame()));
    const ProgramRun run = Velmor({"-game", game.string(), "-frames", "1", "-virtualclock"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.output, "42\n42\n43\n44\n") << run.out << run.err;
    EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
}

// A published function kept by an instance and one kept by a plain object (its
// prototype replaced) are called step after step, each step's collection
// between; at the end everything goes, the pairs of function and prototype object
// with it.
TEST_F(ProgramTest, PublishedFunctionsKeptByObjectsWorkUntilTheEndAndNothingOutlivesTheRun) {
    const fs::path game = Write("published.win", dataimage::BuildGameImage(PublishedFunctionsGame()));
    const ProgramRun run = Velmor({"-game", game.string(), "-frames", "4", "-virtualclock"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.output, "7\n11\n6\n11\n6\n11\n6\n11\n6\n") << run.out << run.err;
    EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
}

// A game stopped by an exception nothing catches (in its Create, with its scripts
// published and an object on the global object) ends with its objects freed too.
TEST_F(ProgramTest, AnObjectModelGameStoppedByAnUncaughtExceptionFreesItsObjects) {
    const char* const create = R"(
        call.i 3(0)
        call.i 2(0)
        pop.v.v -9.v3
        push.s "stopped"
        conv.s.v
        call.i 4(1)
        popz.v
    )";
    qasm::SampleGameCode parts =
        qasm::AssembleGameCode({{"gml_Script_scr_add", kScrAdd}, {"gml_Object_obj_controller_Create_0", create}},
                               {"", "show_debug_message", "@@GlobalScope@@", "@@NewObject@@", "@@throw@@"}, kBuiltins);
    for (qasm::SampleLink& link : parts.links) {
        if (!link.function && link.name == "i_var3") link.name = "prop";
    }
    dataimage::GameImageDesc d = qasm::LinkedImage(parts);
    d.header.version = 15;
    d.header.flags |= kHeaderObjectModel;
    d.header.projectName = "UncaughtGame";
    d.header.roomOrder = {0};
    d.options = dataimage::OptionsDesc{};
    d.globalCount = 1;
    d.instanceCount = 4;
    d.scripts = {{"scr_add", 0}};
    dataimage::ObjectDesc controller;
    controller.name = "obj_controller";
    controller.events[0] = {{0, 1}};
    d.customChunks.push_back(dataimage::ObjectChunk({controller}, d.header.version));
    dataimage::RoomDesc room;
    room.name = "rm_main";
    room.instances = {{0, 0, 0, 100001}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));

    const fs::path game = Write("uncaught.win", dataimage::BuildGameImage(d));
    const ProgramRun run = Velmor({"-game", game.string(), "-frames", "2", "-virtualclock"});
    EXPECT_NE(run.out.find("Unable to find a handler for exception stopped"), std::string::npos) << run.out << run.err;
    EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;
}

}  // namespace object_model_program_tests
