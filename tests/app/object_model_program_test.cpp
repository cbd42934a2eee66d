// A game with the script object model on, assembled instruction by instruction and
// run by the velmor program: member stores laid out with their reference operands
// on top (selectors -9 and -10, on a new object, on the global scope and on a nested
// object) read back what they stored, and a script is called by its published name
// through a function value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "program_fixture.h"
#include "sample_game.h"

namespace {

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

TEST_F(ProgramTest, AnObjectModelGameStoresMembersAndCallsAScriptByItsName) {
    const fs::path game = Write("object_model.win", dataimage::BuildGameImage(ObjectModelGame()));
    const ProgramRun run = Velmor({"-game", game.string(), "-frames", "1", "-virtualclock"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(run.output, "42\n42\n43\n44\n") << run.out << run.err;
}

}  // namespace
