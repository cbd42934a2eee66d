// qasm: what it assembles disassembles back to the same instructions.
#include "qasm.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "core/vm/vm_opcodes.h"
#include "data_image_writer.h"

namespace {

// Every form the assembler knows, one per line, in the disassembler's spelling.
const char* const kProgram = R"(
start:
    push.d 2.5
    push.f 0.25
    push.i -12
    push.l 1099511627776
    push.b true
    push.s "text"
    push.ds 0
    push.v self.v3
    push.v stack.v4[]
    push.v 100007.v1
    pushv.v other
    push.l.v v2
    push.g.v v0
    push.b.v 0
    push.i.e -3
    pop.v.i global.v1
    pop.i.v local.v2[]
    popv.v.v self
    pop.e.v 4 0
    dup.i 2
    dup.v swap 1 1
    conv.i.v
    mul.d.d
    div.i.i
    rem.l.i
    mod.v.d
    add.v.v
    sub.i.v
    and.b.b
    or.i.i
    xor.l.l
    neg.d.d
    not.b.b
    shl.i.i
    shr.i.i unsigned
    set.v.v ge
    b start
    bt done
    bf start
    call.i 0(2)
    call.v 1
    pushenv done
    popenv start
    popenv exit
    ret.v
    exit
    popz.s
done:
    break 65535
)";

struct Disassembled {
    std::string bytes;
    std::string mnemonic;
};

// Splits the disassembler's lines into their bytes and mnemonic columns.
std::vector<Disassembled> Lines(const std::string& text) {
    std::vector<Disassembled> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        Disassembled d;
        d.bytes = line.substr(11, line.find(' ', 11) - 11);
        const size_t name = 36;
        d.mnemonic = line.substr(name, line.find(' ', name) - name);
        lines.push_back(d);
    }
    return lines;
}

TEST(Qasm, RoundTripThroughTheDisassembler) {
    // The builtin table may be empty here: call.i 0 names builtin 0 or an id.
    qasm::Program program;
    std::string error;
    ASSERT_TRUE(qasm::Assemble(kProgram, &program, &error)) << error;
    std::vector<uint8_t> bytes = qasm::Bytes(program);
    ASSERT_EQ(bytes.size(), program.words.size() * 4);

    VMBuffer buffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    TErrStreamConsole out;
    VM_Disassemble("round_trip", &buffer, &out);
    const std::vector<Disassembled> lines = Lines(out.Text());

    // The source's mnemonics in order, and the bytes of each instruction.
    std::vector<std::string> mnemonics;
    {
        std::istringstream in(kProgram);
        std::string line;
        while (std::getline(in, line)) {
            const size_t first = line.find_first_not_of(' ');
            if (first == std::string::npos || line.back() == ':') continue;
            mnemonics.push_back(line.substr(first, line.find(' ', first) - first));
        }
    }
    ASSERT_EQ(lines.size(), mnemonics.size()) << out.Text();
    std::string all;
    for (size_t i = 0; i < lines.size(); ++i) {
        // Forms whose type suffix the disassembler prints differently are spelled
        // the disassembler's way in the program, so every mnemonic matches.
        std::string expected = mnemonics[i];
        if (expected == "exit") expected = "exit.e";
        if (expected == "popenv" && lines[i].mnemonic == "popenv") expected = "popenv";
        EXPECT_EQ(lines[i].mnemonic, expected) << "instruction " << i;
        all += lines[i].bytes;
    }
    std::string hex;
    char b[3];
    for (uint8_t byte : bytes) {
        std::snprintf(b, sizeof b, "%02x", byte);
        hex += b;
    }
    EXPECT_EQ(all, hex);
}

TEST(Qasm, EncodesTheWordsTheInterpreterReads) {
    qasm::Program program;
    std::string error;
    ASSERT_TRUE(qasm::Assemble("push.i.e 5\npop.v.i self.v3\npush.v self.v3\nret.v\nloop: b loop", &program, &error));
    const std::vector<uint32_t> expected = {
        0x840F0005u, 0x4525FFFFu, 0xA0000000u | 100003u, 0xC005FFFFu, 0xA0000000u | 100003u, 0x9C050000u, 0xB6000000u};
    EXPECT_EQ(program.words, expected);
    // An instance id selector keeps id - 100000 with bit 30 of the reference.
    ASSERT_TRUE(qasm::Assemble("push.v 100007.v1", &program, &error));
    EXPECT_EQ(program.words[0], 0xC0050007u);
    EXPECT_EQ(program.words[1], 0xE0000000u | 100001u);
}

TEST(Qasm, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"push.i 1\nb nowhere", "line 2: unknown label nowhere"},
        {"frobnicate", "line 1: unknown instruction frobnicate"},
        {"push.v self", "line 1: variable reference self needs selector.variable"},
        {"x:\nx:", "line 2: label x is defined twice"},
        {"push.i.e 70000", "line 1: bad immediate 70000"},
        {"dup.v swap 1 16", "line 1: dup swap needs two counts 0..15"},
    };
    for (const Case& c : cases) {
        qasm::Program program;
        std::string error;
        EXPECT_FALSE(qasm::Assemble(c.text, &program, &error)) << c.text;
        EXPECT_EQ(error, c.message);
    }
}

TEST(Qasm, WrapsProgramsIntoAGameImage) {
    qasm::Program a, b;
    std::string error;
    ASSERT_TRUE(qasm::Assemble("push.s \"hello\"\nret.s", &a, &error));
    ASSERT_TRUE(qasm::Assemble("exit", &b, &error));
    const std::vector<uint8_t> image =
        dataimage::BuildGameImage(qasm::WrapImage({{"gml_first", a}, {"gml_second", b}}));
    const int64_t code = dataimage::FindChunk(image, "CODE");
    ASSERT_GE(code, 0);
    EXPECT_EQ(dataimage::ReadU32(image, static_cast<size_t>(code) + 8), 2u);  // two records
    const std::string text(image.begin(), image.end());
    EXPECT_NE(text.find("gml_second"), std::string::npos);
    EXPECT_NE(text.find("hello"), std::string::npos);
}

// The text the string table of `image` holds at `index`.
std::string ImageString(const std::vector<uint8_t>& image, uint32_t index) {
    const int64_t strg = dataimage::FindChunk(image, "STRG");
    if (strg < 0) return "<no STRG>";
    const size_t data = static_cast<size_t>(strg) + 8;
    if (index >= dataimage::ReadU32(image, data)) return "<outside>";
    const uint32_t at = dataimage::ReadU32(image, data + 4 + 4 * index);
    const uint32_t length = dataimage::ReadU32(image, at);
    return std::string(image.begin() + at + 4, image.begin() + at + 4 + length);
}

// The bytecode word `word` of code record `record` (new format).
uint32_t CodeWord(const std::vector<uint8_t>& image, uint32_t record, uint32_t word) {
    const size_t data = static_cast<size_t>(dataimage::FindChunk(image, "CODE")) + 8;
    const uint32_t at = dataimage::ReadU32(image, data + 4 + 4 * record);
    const uint32_t bytecode = at + 12 + dataimage::ReadU32(image, at + 12);
    return dataimage::ReadU32(image, bytecode + 4 * word);
}

TEST(Qasm, WrappedProgramsKeepTheirStringsAtTheirPushes) {
    // Each program numbers its own literals from 0; in the image every push.s must
    // name its own text in the shared table (the header's and codes' names are there too).
    qasm::Program a, b;
    std::string error;
    ASSERT_TRUE(qasm::Assemble("push.s \"alpha\"\npush.s \"beta\"\nadd.s.s\nret.s", &a, &error)) << error;
    ASSERT_TRUE(qasm::Assemble("push.s \"gamma\"\npush.s \"alpha\"\npush.s \"gamma\"\nret.s", &b, &error)) << error;
    const std::vector<uint8_t> image =
        dataimage::BuildGameImage(qasm::WrapImage({{"gml_first", a}, {"gml_second", b}}));
    EXPECT_EQ(ImageString(image, CodeWord(image, 0, 1)), "alpha");
    EXPECT_EQ(ImageString(image, CodeWord(image, 0, 3)), "beta");
    EXPECT_EQ(ImageString(image, CodeWord(image, 1, 1)), "gamma");
    EXPECT_EQ(ImageString(image, CodeWord(image, 1, 3)), "alpha");
    EXPECT_EQ(ImageString(image, CodeWord(image, 1, 5)), "gamma");
    // A program wrapped alone keeps its own indexes.
    const std::vector<uint8_t> alone = dataimage::BuildGameImage(qasm::WrapImage({{"gml_first", a}}));
    EXPECT_EQ(CodeWord(alone, 0, 1), 0u);
    EXPECT_EQ(CodeWord(alone, 0, 3), 1u);
    EXPECT_EQ(ImageString(alone, 1), "beta");
}

}  // namespace
