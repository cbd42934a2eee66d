// qasm: assembles a bytecode text.
//
//   qasm INPUT [-o CODE.bin] [--image DATA.win [--name NAME]] [--disasm]
//
// -o writes the bytecode bytes; --image writes a minimal game data image with the
// program as its one code record; --disasm prints the disassembly.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/console.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "data_image_writer.h"
#include "qasm.h"

namespace {

// Replaces an existing file. If opening fails, the stream is already in a failed state and the
// write does nothing, so the one test at the end covers that case too.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Strings of the assembled program for the disassembly.
const std::vector<std::string>* g_strings = nullptr;
// A plain function because the VM's table takes a function pointer, which cannot carry the program
// along; the strings come through g_strings. That must be set first, and the index is not checked
// here.
const char* StringText(int32_t index) { return (*g_strings)[static_cast<size_t>(index)].c_str(); }

}  // namespace

int main(int argc, char** argv) {
    std::string input, output, image, name = "qasm_program";
    bool disasm = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last fails this test and ends in the usage
        // message, as does a second input name.
        if (arg == "-o" && i + 1 < argc) {
            output = argv[++i];
        } else if (arg == "--image" && i + 1 < argc) {
            image = argv[++i];
        } else if (arg == "--name" && i + 1 < argc) {
            name = argv[++i];
        } else if (arg == "--disasm") {
            disasm = true;
        } else if (input.empty() && arg[0] != '-') {
            input = arg;
        } else {
            std::fprintf(stderr, "usage: qasm INPUT [-o CODE.bin] [--image DATA.win [--name NAME]] [--disasm]\n");
            return 2;
        }
    }
    if (input.empty()) {
        std::fprintf(stderr, "usage: qasm INPUT [-o CODE.bin] [--image DATA.win [--name NAME]] [--disasm]\n");
        return 2;
    }
    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qasm: cannot read %s\n", input.c_str());
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();

    qasm::Program program;
    std::string error;
    if (!qasm::Assemble(text.str(), &program, &error)) {
        std::fprintf(stderr, "qasm: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    // Built once for both the code file and the disassembly. With no output option the run still
    // reports assembly errors, so it works as a syntax check.
    std::vector<uint8_t> bytes = qasm::Bytes(program);
    if (!output.empty() && !WriteFile(output, bytes)) {
        std::fprintf(stderr, "qasm: cannot write %s\n", output.c_str());
        return 1;
    }
    if (!image.empty() && !WriteFile(image, dataimage::BuildGameImage(qasm::WrapImage({{name, program}})))) {
        std::fprintf(stderr, "qasm: cannot write %s\n", image.c_str());
        return 1;
    }
    if (disasm) {
        // The disassembly uses the program's own string list, so it needs no image. Pointer and
        // count are set before VM_Disassemble runs, and `program` lives until main returns.
        g_strings = &program.strings;
        VMGameTables tables;
        tables.stringText = &StringText;
        tables.stringCount = static_cast<int32_t>(program.strings.size());
        VM_SetGameTables(tables);
        VMBuffer buffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        VM_Disassemble(name.c_str(), &buffer, LogConsole);
    }
    return 0;
}
