/*
 * Assembles the texts of kCode into bytecode, links the names they use and describes a whole game
 * image around them. AssembleGameCode turns each text into a program, then CollectReferences walks
 * the words and gathers the links; LinkedImage sorts these into functions and variables, and
 * SampleGame adds scripts, objects and a room. A program's position in kCode is its code index,
 * which the scripts and events in SampleGame rely on. SampleGameOutput holds the lines the
 * programs print, so the two have to change together.
 */
#include "sample_game.h"

#include <map>
#include <stdexcept>
#include <tuple>

#include "core/vm/vm_opcodes.h"
#include "data_image_objects.h"
#include "data_image_rooms.h"

namespace qasm {

namespace {

// The programs name functions as call.i K(n), K an entry of kFunctions (from 1),
// and builtin variables as builtin.bK, K an entry of kBuiltins (from 1); the
// image's FUNC and VARI chunks link each name to every place that uses it.
const char* const kFunctions[] = {"", "show_debug_message", "scr_fact", "scr_add", "script_execute"};
const char* const kBuiltins[] = {"", "argument0", "argument1", "argument_count"};

struct Code {
    const char* name;
    const char* text;
};

// Arguments are pushed last first: the Create pushes "runs" and then "Velmor ", so scr_add sees
// "Velmor " as argument0 and gives "Velmor runs". In the same way 2, 40, 1 becomes
// script_execute(1, 40, 2), where 1 is the place of scr_add in SampleGame's script list, and gives
// 42.
const Code kCode[] = {
    // 0: scr_fact(n) = n < 2 ? 1 : scr_fact(n - 1) * n
    {"gml_Script_scr_fact", R"(
        push.v builtin.b1
        push.i 2
        set.i.v lt
        bf recurse
        push.d 1
        conv.d.v
        ret.v
    recurse:
        push.v builtin.b1
        push.i.e 1
        sub.i.v
        call.i 2(1)
        push.v builtin.b1
        mul.v.v
        ret.v
    )"},
    // 1: scr_add(a, b) = a + b (numbers add, texts join)
    {"gml_Script_scr_add", R"(
        push.v builtin.b1
        push.v builtin.b2
        add.v.v
        ret.v
    )"},
    // 2: the controller's Create
    {"gml_Object_obj_controller_Create_0", R"(
        push.s "Hello"
        conv.s.v
        push.s ", world"
        conv.s.v
        add.v.v
        call.i 1(1)
        popz.v
        push.i 10
        conv.i.v
        call.i 2(1)
        call.i 1(1)
        popz.v
        push.i 3
        conv.i.v
        push.i 2
        conv.i.v
        call.i 3(2)
        call.i 1(1)
        popz.v
        push.i 2
        conv.i.v
        push.i 40
        conv.i.v
        push.i 1
        conv.i.v
        call.i 4(3)
        call.i 1(1)
        popz.v
        push.s "runs"
        conv.s.v
        push.s "Velmor "
        conv.s.v
        call.i 3(2)
        call.i 1(1)
        popz.v
        push.i 6
        pop.v.i global.v0
        push.v global.v0
        push.i 7
        mul.i.v
        call.i 1(1)
        popz.v
        push.d 0.5
        pop.v.d local.v0
        push.v local.v0
        call.i 1(1)
        popz.v
        push.i 0
        pop.v.i global.v1
    )"},
    // 3: the controller's Step: with (obj_item) show_debug_message(value)
    {"gml_Object_obj_controller_Step_0", R"(
        push.i 1
        pushenv end
    start:
        push.v self.v1
        call.i 1(1)
        popz.v
    end:
        popenv start
    )"},
    // 4: an item's Create: global counter += 10; value = counter
    {"gml_Object_obj_item_Create_0", R"(
        push.v global.v1
        push.i 10
        add.i.v
        pop.v.v global.v1
        push.v global.v1
        pop.v.v self.v1
    )"},
    // 5: an item's Step: show_debug_message(value + 1)
    {"gml_Object_obj_item_Step_0", R"(
        push.v self.v1
        push.i 1
        add.i.v
        call.i 1(1)
        popz.v
    )"},
};

template <size_t N>
std::vector<std::string> Names(const char* const (&names)[N]) {
    return std::vector<std::string>(names, names + N);
}

// The references of one program's words: calls by function placeholder, variable
// accesses by (selector, id).
void CollectReferences(int32_t code, const Program& program, const std::vector<std::string>& functionNames,
                       const std::vector<std::string>& builtinNames, std::map<int32_t, SampleLink>& functions,
                       std::map<std::tuple<int32_t, int32_t>, SampleLink>& variables) {
    const std::vector<uint32_t>& words = program.words;
    const int32_t functionCount = static_cast<int32_t>(functionNames.size());
    const int32_t builtinCount = static_cast<int32_t>(builtinNames.size());
    // The step is the size of the whole instruction, since an operand word read as an instruction
    // could pass for a call or a variable access.
    for (size_t at = 0; at < words.size();) {
        const uint32_t word = words[at];
        const uint32_t opcode = word >> 24;
        const bool operand = (word & 0x40000000u) != 0;
        const uint32_t type = (word >> 16) & 0xF;
        const size_t size = static_cast<size_t>(VM_InstructionBytes(word)) / 4;
        // Links point at the instruction's own word, not at the operand after it.
        const std::pair<int32_t, int32_t> ref{code, static_cast<int32_t>(at)};
        if (opcode == 0xD9 && type == 2) {
            const int32_t k = static_cast<int32_t>(words[at + 1]);
            // Entry 0 is the empty name that makes the numbers start at 1, so 0 is refused along
            // with numbers past the table.
            if (k <= 0 || k >= functionCount) throw std::logic_error("a call names no function of the game");
            SampleLink& f = functions[k];
            f.name = functionNames[static_cast<size_t>(k)];
            f.function = true;
            f.refs.push_back(ref);
        } else if (((opcode == 0xC0 && type == 5) || opcode == 0x45) && operand) {
            const uint32_t reference = words[at + 1];
            const int32_t id = static_cast<int32_t>(reference & 0x0FFFFFFFu);
            // The low half is signed: 0xFFFB becomes -5, a global.
            const int32_t selector = static_cast<int16_t>(word & 0xFFFF);
            // The key needs the selector as well as the id: global.v1 and self.v1 share slot 1 but
            // are different variables and get the links g_var1 and i_var1.
            SampleLink& v = variables[{selector, id}];
            if (id < 100000) {
                if (id <= 0 || id >= builtinCount) throw std::logic_error("a builtin variable of the game is unknown");
                v.name = builtinNames[static_cast<size_t>(id)];
                v.instanceType = -1;
                v.variableId = -6;
            } else {
                // Ids from 100000 on carry a slot: 100001 is slot 1. The generated name starts
                // with the scope's letter, so equal slots in different scopes keep different
                // names.
                const int32_t slot = id - 100000;
                const char* scope = selector == -5 ? "g" : selector == -7 ? "l" : "i";
                v.name = std::string(scope) + "_var" + std::to_string(slot);
                v.instanceType = selector == -5 ? -5 : selector == -7 ? -7 : -1;
                v.variableId = slot;
            }
            v.refs.push_back(ref);
        }
        at += size;
    }
}

}  // namespace

// Every program is assembled before any reference is collected. A text that does not assemble, or
// a number outside its name table, ends in std::logic_error with no partial result.
SampleGameCode AssembleGameCode(const std::vector<std::pair<std::string, std::string>>& code,
                                const std::vector<std::string>& functionNames,
                                const std::vector<std::string>& builtinNames) {
    SampleGameCode parts;
    for (const auto& [name, text] : code) {
        Program program;
        std::string error;
        if (!Assemble(text, &program, &error)) throw std::logic_error(name + ": " + error);
        parts.programs.emplace_back(name, std::move(program));
    }
    std::map<int32_t, SampleLink> functions;
    std::map<std::tuple<int32_t, int32_t>, SampleLink> variables;
    for (size_t i = 0; i < parts.programs.size(); ++i) {
        CollectReferences(static_cast<int32_t>(i), parts.programs[i].second, functionNames, builtinNames, functions,
                          variables);
    }
    // The maps hand the links over sorted, functions by number and variables by selector and then
    // id, so their order does not depend on which program uses a name first.
    for (auto& [k, f] : functions) parts.links.push_back(f);
    for (auto& [k, v] : variables) parts.links.push_back(v);
    return parts;
}

dataimage::GameImageDesc LinkedImage(const SampleGameCode& parts) {
    dataimage::GameImageDesc d = WrapImage(parts.programs);
    auto refs = [](const SampleLink& link) {
        std::vector<dataimage::RefDesc> out;
        for (const auto& [code, word] : link.refs) out.push_back({code, word});
        return out;
    };
    for (const SampleLink& link : parts.links) {
        if (link.function) {
            d.functions.push_back({link.name, refs(link)});
        } else {
            d.variables.push_back({link.name, link.instanceType, link.variableId, refs(link)});
        }
    }
    return d;
}

SampleGameCode SampleGameCodeParts() {
    std::vector<std::pair<std::string, std::string>> code;
    for (const Code& c : kCode) code.emplace_back(c.name, c.text);
    return AssembleGameCode(code, Names(kFunctions), Names(kBuiltins));
}

dataimage::GameImageDesc SampleGame() {
    dataimage::GameImageDesc d = LinkedImage(SampleGameCodeParts());
    d.header.version = 15;
    d.header.projectName = "SampleGame";
    d.header.displayName = "Sample game";
    d.header.roomOrder = {0};
    d.options = dataimage::OptionsDesc{};
    // The counts are the highest slot in use plus one: the items use only self.v1, yet slot 0
    // counts too, so instanceCount is 2.
    d.globalCount = 2;
    d.instanceCount = 2;
    d.localCount = 1;
    d.code[2].locals = 1;
    d.scripts = {{"scr_fact", 0}, {"scr_add", 1}};
    d.localTables = {{"gml_Object_obj_controller_Create_0", {"half"}}};

    dataimage::ObjectDesc controller;
    controller.name = "obj_controller";
    // The outer index is the event type (0 Create, 3 Step); each pair is the subtype and the code
    // index.
    controller.events[0] = {{0, 2}};
    controller.events[3] = {{0, 3}};
    dataimage::ObjectDesc item;
    item.name = "obj_item";
    item.events[0] = {{0, 4}};
    item.events[3] = {{0, 5}};
    // The order here gives the object indices. The controller's with-block pushes 1 and the room
    // places objects 0 and 1, so the item has to stay second.
    d.customChunks.push_back(dataimage::ObjectChunk({controller, item}, d.header.version));

    dataimage::RoomDesc room;
    room.name = "rm_main";
    room.caption = "Sample";
    room.speed = 60;
    // Each entry is x, y, object index and instance id. The controller comes first because its
    // Create sets global.v1 to 0; the items then add 10 each and keep 10, 20 and 30.
    room.instances = {{0, 0, 0, 100001}, {32, 0, 1, 100002}, {64, 0, 1, 100003}, {96, 0, 1, 100004}};
    d.customChunks.push_back(dataimage::RoomChunk({room}));
    return d;
}

std::vector<std::string> SampleGameOutput(int frames) {
    // The Create lines: the joined text, 10! from the recursive script, 2 + 3, script_execute, the
    // joined arguments, 6 * 7 through a global, and the local with two decimals. They are printed
    // once, so zero frames still give these seven.
    std::vector<std::string> lines = {"Hello, world", "3628800", "5", "42", "Velmor runs", "42", "0.50"};
    for (int i = 0; i < frames; ++i) {
        // The controller's with-block visits three instances last first; then each
        // item's own Step in the order they were placed.
        for (const char* line : {"30", "20", "10", "11", "21", "31"}) lines.emplace_back(line);
    }
    return lines;
}

}  // namespace qasm
