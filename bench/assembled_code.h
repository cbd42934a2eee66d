// Shared by the interpreter benchmarks: code objects over programs assembled with
// qasm, kept for the life of the program. A program that does not assemble ends
// the benchmark with the assembler's message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/vm/vm_buffer.h"
#include "qasm.h"

namespace bench {

inline CCode* AssembleCode(const std::string& text, const char* name, uint16_t locals) {
    struct Assembled {
        std::vector<uint8_t> bytes;
        std::unique_ptr<CCode> code;
    };
    static std::vector<std::unique_ptr<Assembled>> kept;
    qasm::Program program;
    std::string error;
    if (!qasm::Assemble(text, &program, &error)) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        std::exit(1);
    }
    auto a = std::make_unique<Assembled>();
    a->bytes = qasm::Bytes(program);
    a->code = std::make_unique<CCode>(-1, false);
    a->code->name = name;
    a->code->bytecode = new VMBuffer(a->bytes.data(), static_cast<int32_t>(a->bytes.size()));
    a->code->localsCount = locals;
    CCode* code = a->code.get();
    kept.push_back(std::move(a));
    return code;
}

}  // namespace bench
