// qasm: a small assembler for the interpreter's bytecode, for tests, benchmarks
// and hand-made game data. Its mnemonics are the disassembler's: a name, then one
// type suffix for one-type instructions and two for two-type ones.
//
//   ; comment                        label:
//   push.i 5          push.d 1.5     push.s "text"      push.b true
//   push.i.e 7        (16-bit immediate form)
//   push.v self.v3    pop.v.i self.v3    pop.i.v global.v2[]   (the [] pops an array index)
//   push.l.v v0       push.g.v v1        push.b.v 12     (local, global slot, builtin variable)
//   pushv.v self      popv.v.v other     (variable id -1)
//   dup.i 0           dup.v swap 1 1     pop.e.v 4 0     (rotate)
//   add.i.v  sub.v.v  set.i.v lt  conv.v.i  shr.i.i unsigned
//   b loop    bt done    bf done   pushenv end   popenv start   popenv exit
//   call.i name(2)    call.i 100003(0)   call.v 2
//   ret.v   popz.v   exit   break   break 65535
//
// Selectors: self other all noone global builtin local, `stack` (selector popped),
// an object index, or an instance id (100000 and above). Variables: vN is slot N
// (id 100000 + N), bN builtin variable N, a plain number is the id itself, and a
// name is looked up among the builtin variables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dataimage {
struct GameImageDesc;
}

namespace qasm {

struct Program {
    std::vector<uint32_t> words;         // the bytecode, word by word
    std::vector<std::string> strings;    // string literals, by the index their push.s uses
    std::vector<size_t> stringOperands;  // words that hold a push.s string index
};

// Assembles `text`. On failure `error` receives "line N: reason" and false is
// answered; `out` is then unspecified.
bool Assemble(std::string_view text, Program* out, std::string* error);

// The bytecode as little-endian bytes.
std::vector<uint8_t> Bytes(const Program& program);

// One code record per named program, in order, in a minimal game data image
// description (new format, no options chunk). The programs' string literals take
// the first entries of the image's string table (each text once, in the order the
// programs name them) and every push.s operand is rewritten to its text's entry, so
// a program wrapped alone keeps its own indexes.
dataimage::GameImageDesc WrapImage(const std::vector<std::pair<std::string, Program>>& programs);

}  // namespace qasm
