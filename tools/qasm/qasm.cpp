/*
 * Translates assembly text into 32-bit bytecode words and packs finished programs into bytes or a
 * game image description. Assemble hands the text to an Assembler, which walks it twice: the words
 * of the first walk are dropped once label offsets are known, and those of the second are kept.
 * Each line loses its comment and labels, then its mnemonic is matched against the VM's opcode
 * table, and the row's shape decides how the arguments are read and encoded. Both walks must emit
 * equally many words per instruction, or branches would miss their labels. WrapImage uses the
 * recorded string operand positions to renumber strings across programs.
 */
#include "qasm.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "core/vm/vm_opcodes.h"
#include "data_image_writer.h"

namespace qasm {
namespace {

// What the assembler needs of one opcode: Decode matches the name, the byte becomes the top eight
// bits of the instruction word, and the shape selects the case in Instruction.
struct Row {
    uint8_t byte;
    const char* name;
    VMShape shape;
};

// The rows are expanded from the VM's own opcode list, so an opcode added there reaches Decode
// without an edit here. A new shape also needs a case in Instruction, otherwise its mnemonics end
// in "unhandled instruction".
#define QASM_ROW(byte, index, name, handler, shape, id) Row{byte, name, VMShape::shape},
constexpr Row kRows[] = {VM_OPCODE_LIST(QASM_ROW)};
#undef QASM_ROW

// How many type suffixes the word's form carries.
int SuffixCount(uint8_t byte) {
    // The branch bit is tested first, so it wins when both bits are set: 0xA0 gives 0, 0x80 gives
    // 1 and 0x10 gives 2.
    if ((byte & 0x20) != 0) return 0;   // branch form
    return (byte & 0x80) != 0 ? 1 : 2;  // one-type / two-type
}

// Turns a suffix into the four-bit type code stored in the instruction word. An unknown suffix
// gives no value, and Decode then passes over the row it was trying.
std::optional<uint32_t> TypeOf(std::string_view s) {
    static const std::pair<const char*, uint32_t> kTypes[] = {{"d", 0}, {"f", 1}, {"i", 2},  {"l", 3}, {"b", 4},
                                                              {"v", 5}, {"s", 6}, {"ds", 7}, {"e", 15}};
    for (const auto& [name, type] : kTypes) {
        if (s == name) return type;
    }
    // The numeric spelling reaches codes that have no letter: "t9" gives 9, while "t16" fails
    // because only four bits are available.
    if (s.size() >= 2 && s[0] == 't') {
        const int n = std::atoi(std::string(s.substr(1)).c_str());
        if (n >= 0 && n < 16) return static_cast<uint32_t>(n);
    }
    return std::nullopt;
}

// The parts are views into the text behind `s`, so that text must outlive them.
std::vector<std::string_view> Split(std::string_view s, char by) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    // The loop runs one step past the last character to close the final part. "add.i.v" gives
    // three parts and an empty string gives one empty part, so blank lines still count in Run's
    // line numbers.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == by) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// Dropping '\r' as well lets text with CRLF line ends assemble the same as text with plain
// newlines.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Succeeds only when the whole trimmed text is one number that fits 64 bits; `out` is left
// untouched otherwise. Callers use the failure to go on and try the text as a name.
bool ParseInt(std::string_view s, int64_t* out) {
    const std::string text(Trim(s));
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a stale value would make
    // a good number fail.
    errno = 0;
    // Base 0 takes the base from the prefix: "0x10" is 16, "010" is 8 and "10" is 10.
    const long long value = std::strtoll(text.c_str(), &end, 0);
    if (errno != 0 || end == nullptr || *end != '\0') return false;
    *out = value;
    return true;
}

// Unlike ParseInt, this writes `out` even when it fails, and it accepts a number too large for a
// double, which strtod returns as infinity.
bool ParseDouble(std::string_view s, double* out) {
    const std::string text(Trim(s));
    if (text.empty()) return false;
    char* end = nullptr;
    *out = std::strtod(text.c_str(), &end);
    return end != nullptr && *end == '\0';
}

// Splits arguments on blanks, keeping a quoted string whole.
std::vector<std::string> Arguments(std::string_view s) {
    std::vector<std::string> args;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        if (i >= s.size()) break;
        std::string arg;
        if (s[i] == '"') {
            // The quotes stay on the stored argument. They let push.s tell a literal from a bare
            // word, and StringIndex strips them later.
            arg.push_back('"');
            ++i;
            while (i < s.size() && s[i] != '"') {
                // A backslash takes the next character with it, so \" does not end the string. \n
                // and \t become control characters and any other escaped character stands for
                // itself.
                if (s[i] == '\\' && i + 1 < s.size()) {
                    const char c = s[++i];
                    arg.push_back(c == 'n' ? '\n' : c == 't' ? '\t' : c);
                } else {
                    arg.push_back(s[i]);
                }
                ++i;
            }
            ++i;
            arg.push_back('"');
        } else {
            while (i < s.size() && s[i] != ' ' && s[i] != '\t') arg.push_back(s[i++]);
        }
        args.push_back(std::move(arg));
    }
    return args;
}

// Holds the state of one assembly. Run drives Line for each source line, Line drives Instruction,
// and a step that fails stores its reason through Fail and returns false up the chain.
class Assembler {
public:
    // Stops at the first error and puts the line number in front of its reason. An unknown label
    // is reported only in pass 2, after the whole text has passed once without other errors.
    bool Run(std::string_view text, Program* out, std::string* error) {
        program_ = out;
        *program_ = Program{};
        // Pass 1 records label offsets, pass 2 emits.
        for (pass_ = 1; pass_ <= 2; ++pass_) {
            // Output and string numbering restart in each pass so offsets and indexes come out the
            // same both times. labels_ is deliberately not cleared here, since pass 2 reads what
            // pass 1 stored.
            program_->words.clear();
            program_->strings.clear();
            program_->stringOperands.clear();
            strings_.clear();
            int line = 0;
            for (std::string_view raw : Split(text, '\n')) {
                ++line;
                if (!Line(raw)) {
                    if (error != nullptr) *error = "line " + std::to_string(line) + ": " + error_;
                    return false;
                }
            }
        }
        return true;
    }

private:
    // Returns false so that a caller can write `return Fail(...)` in one statement.
    bool Fail(std::string message) {
        error_ = std::move(message);
        return false;
    }

    // Byte offset of the next word to be emitted. Before an instruction's first Emit it is that
    // instruction's own address, which Target relies on.
    int32_t Here() const { return static_cast<int32_t>(program_->words.size() * 4); }

    bool Line(std::string_view raw) {
        // Comments start at ';' outside a string.
        bool quoted = false;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '"') quoted = !quoted;
            if (!quoted && raw[i] == ';') {
                raw = raw.substr(0, i);
                break;
            }
        }
        std::string_view s = Trim(raw);
        // Labels.
        while (true) {
            // A colon counts as a label mark only if no blank or quote comes before it, so the
            // colon in push.s "a:b" is left alone. The loop lets several labels share one line and
            // one offset, as in "a: b: exit".
            const size_t colon = s.find(':');
            const size_t space = s.find_first_of(" \t\"");
            if (colon == std::string_view::npos || (space != std::string_view::npos && space < colon)) break;
            const std::string label(Trim(s.substr(0, colon)));
            if (label.empty()) return Fail("empty label");
            // Pass 2 meets the same labels again, so checking for duplicates there would reject
            // every label.
            if (pass_ == 1) {
                if (labels_.count(label) != 0) return Fail("label " + label + " is defined twice");
                labels_[label] = Here();
            }
            s = Trim(s.substr(colon + 1));
        }
        if (s.empty()) return true;
        const size_t blank = s.find_first_of(" \t");
        const std::string_view mnemonic = s.substr(0, blank);
        const std::string_view rest = blank == std::string_view::npos ? std::string_view() : s.substr(blank + 1);
        return Instruction(mnemonic, Arguments(rest));
    }

    // Finds the opcode row and types of a mnemonic.
    static bool Decode(std::string_view mnemonic, const Row** row, uint32_t* t1, uint32_t* t2) {
        // The mnemonic is cut at its dots, and a row fits when its name parts lead and the right
        // number of type suffixes follows. The first fitting row in table order is taken.
        const std::vector<std::string_view> parts = Split(mnemonic, '.');
        // The first round demands the exact suffix count over the whole table; only the second
        // accepts a one-type form without its suffix. An exact match anywhere therefore beats a
        // shortened one.
        for (int pass = 0; pass < 2; ++pass) {
            for (const Row& candidate : kRows) {
                const std::vector<std::string_view> nameParts = Split(candidate.name, '.');
                if (nameParts.size() > parts.size()) continue;
                bool match = true;
                for (size_t i = 0; i < nameParts.size(); ++i) match = match && nameParts[i] == parts[i];
                if (!match) continue;
                const int suffixes = static_cast<int>(parts.size() - nameParts.size());
                const int wanted = SuffixCount(candidate.byte);
                // An omitted suffix of a one-type form reads as the immediate type.
                if (suffixes != wanted && !(pass == 1 && wanted == 1 && suffixes == 0)) continue;
                // These values stand when suffixes are missing: the first type reads as immediate
                // and the second as 0. For "pop.v.i" they become 5 and 2.
                uint32_t types[2] = {VT_IMMEDIATE, 0};
                bool typesOk = true;
                for (int i = 0; i < suffixes; ++i) {
                    const std::optional<uint32_t> type = TypeOf(parts[nameParts.size() + static_cast<size_t>(i)]);
                    if (!type)
                        typesOk = false;
                    else
                        types[i] = *type;
                }
                if (!typesOk) continue;
                // Rows sharing a name: call with a function id or a function value.
                if (candidate.byte == OP_CALL && types[0] != VT_INT32) continue;
                // OP_CALL and OP_CALLV are told apart by type alone. Without both checks,
                // whichever row comes first would take call.i and call.v alike.
                if (candidate.byte == OP_CALLV && types[0] != VT_VALUE) continue;
                *row = &candidate;
                *t1 = types[0];
                *t2 = types[1];
                return true;
            }
        }
        return false;
    }

    // A trailing "om N" gives the object-model form N (word bits 8-11).
    bool ObjectModelForm(std::vector<std::string>* args, uint32_t* low) {
        // Without the "om" pair this succeeds and changes nothing. With it, "om 3" sets 0x300 in
        // `low` and the pair is removed, so the argument count checked afterwards covers only what
        // is left.
        if (args->size() < 2 || (*args)[args->size() - 2] != "om") return true;
        int64_t n;
        if (!ParseInt(args->back(), &n) || n < 1 || n > 15) return Fail("object-model form needs 1..15");
        *low |= static_cast<uint32_t>(n) << 8;
        args->resize(args->size() - 2);
        return true;
    }

    // Gives the number for a selector name or a plain integer. Since 0 is also a valid selector,
    // failure is reported through `ok` and not through the result.
    static int32_t SelectorOf(std::string_view s, bool* ok) {
        static const std::pair<const char*, int32_t> kNames[] = {
            {"self", -1}, {"other", -2}, {"all", -3}, {"noone", -4}, {"global", -5}, {"builtin", -6}, {"local", -7}};
        *ok = true;
        for (const auto& [name, value] : kNames) {
            if (s == name) return value;
        }
        int64_t n;
        if (ParseInt(s, &n) && n >= INT32_MIN && n <= INT32_MAX) return static_cast<int32_t>(n);
        *ok = false;
        return 0;
    }

    // Tries vN and bN first, then a plain id, then a builtin name. "v3" gives 100003 and "b3"
    // gives 3.
    static bool VariableIdOf(std::string_view s, int32_t* id) {
        int64_t n;
        // A name that merely starts with v or b fails the number test and falls through to the
        // lookup below. The upper bound keeps slot base plus N within the low 28 bits, clear of
        // the flags Reference adds.
        if (s.size() >= 2 && (s[0] == 'v' || s[0] == 'b') && ParseInt(s.substr(1), &n) && n >= 0 &&
            n < 0x0FFFFFFF - 100000) {
            *id = static_cast<int32_t>(s[0] == 'v' ? VARIABLE_ID_SLOT_BASE + n : n);
            return true;
        }
        if (ParseInt(s, &n) && n >= 0 && n <= 0x0FFFFFFF) {
            *id = static_cast<int32_t>(n);
            return true;
        }
        // The lookup wants a terminated C string, which a view does not guarantee, hence the copy.
        const int32_t builtin = BuiltinVariable_Find(std::string(s).c_str());
        if (builtin >= 0) {
            *id = builtin;
            return true;
        }
        return false;
    }

    // "sel.var" or "sel.var[]": the reference word and the word's immediate.
    bool Reference(const std::string& text, uint32_t* reference, uint32_t* immediate) {
        // Builds the flags above the 28-bit variable id. For "self.v3" the id is 0x186A3, the
        // reference becomes 0xA00186A3 and the immediate 0xFFFF. For "100002.b4[]" they are
        // 0x60000004 and 2.
        std::string_view s = text;
        bool indexed = false;
        if (s.size() > 2 && s.substr(s.size() - 2) == "[]") {
            indexed = true;
            s.remove_suffix(2);
        }
        const size_t dot = s.rfind('.');
        if (dot == std::string_view::npos) return Fail("variable reference " + text + " needs selector.variable");
        int32_t id;
        if (!VariableIdOf(s.substr(dot + 1), &id)) return Fail("unknown variable " + std::string(s.substr(dot + 1)));
        uint32_t ref = static_cast<uint32_t>(id);
        // The top bit marks an access without an array index, so the "[]" form is the one that
        // leaves it clear.
        if (!indexed) ref |= 0x80000000u;
        const std::string_view selectorText = s.substr(0, dot);
        *immediate = 0;
        // With `stack` the selector is not in the code at all: its flag stays clear and the
        // immediate stays 0.
        if (selectorText != "stack") {
            bool ok;
            int32_t selector = SelectorOf(selectorText, &ok);
            if (!ok) return Fail("unknown selector " + std::string(selectorText));
            ref |= 0x20000000u;
            // Instance ids start at the slot base and would not fit 16 bits. The base is taken off
            // and a flag records that, so 100002 is stored as 2 and differs from object index 2.
            if (selector >= VARIABLE_ID_SLOT_BASE) {
                selector -= VARIABLE_ID_SLOT_BASE;
                ref |= 0x40000000u;
            }
            if (selector < INT16_MIN || selector > INT16_MAX)
                return Fail("selector " + std::string(selectorText) + " does not fit");
            *immediate = static_cast<uint16_t>(selector);
        }
        *reference = ref;
        return true;
    }

    // Gives the distance in words from the current instruction to the label. It must be called
    // before that instruction emits anything, because Here() has to be its first word.
    bool Target(const std::string& label, int32_t* offsetWords) {
        // A label further down is not known yet in pass 1. The zero is only a filler, as the word
        // it goes into is emitted again in pass 2.
        if (pass_ == 1) {
            *offsetWords = 0;
            return true;
        }
        const auto found = labels_.find(label);
        if (found == labels_.end()) return Fail("unknown label " + label);
        *offsetWords = (found->second - Here()) / 4;
        // The limits are those of a signed 23-bit field, the width kept by the branch encoding in
        // Instruction.
        if (*offsetWords < -(1 << 22) || *offsetWords >= (1 << 22)) return Fail("branch to " + label + " is too far");
        return true;
    }

    // Gives equal literals one index, numbered by first use within this program. The caller must
    // have checked that both quotes are present, since they are cut off unseen.
    int32_t StringIndex(const std::string& literal) {
        const std::string text = literal.substr(1, literal.size() - 2);
        const auto found = strings_.find(text);
        if (found != strings_.end()) return found->second;
        const int32_t index = static_cast<int32_t>(program_->strings.size());
        program_->strings.push_back(text);
        strings_[text] = index;
        return index;
    }

    void Emit(uint32_t word) { program_->words.push_back(word); }
    void Emit64(uint64_t value) {
        // The low half goes first, so the two words read as one little-endian 64-bit value once
        // Bytes writes them out.
        Emit(static_cast<uint32_t>(value));
        Emit(static_cast<uint32_t>(value >> 32));
    }

    // Encodes one instruction. Each shape checks its arguments and then emits one opcode word plus
    // any operand words, and the number of words must not depend on the pass.
    bool Instruction(std::string_view mnemonic, std::vector<std::string> args) {
        const Row* row = nullptr;
        uint32_t t1 = 0;
        uint32_t t2 = 0;
        if (!Decode(mnemonic, &row, &t1, &t2)) return Fail("unknown instruction " + std::string(mnemonic));
        const uint32_t base = static_cast<uint32_t>(row->byte) << 24;
        // Layout of the common word: opcode in bits 24-31, second type in 20-23, first type in
        // 16-19, operand in 0-15. For "pop.v.i" the type byte is 0x25.
        auto word = [&](uint32_t low) { return base | (t2 << 20) | (t1 << 16) | (low & 0xFFFFu); };
        auto need = [&](size_t n) {
            return args.size() == n ? true
                                    : Fail(std::string(mnemonic) + " takes " + std::to_string(n) + " argument(s)");
        };

        switch (row->shape) {
            case VMShape::Push: {
                // Handled ahead of the type switch because its operand is a selector held in the
                // word itself: "pushv.v self" has 0xFFFF in the low half and no further word.
                if (row->byte == OP_PUSHV) {
                    if (!need(1)) return false;
                    bool ok;
                    const int32_t selector = SelectorOf(args[0], &ok);
                    if (!ok) return Fail("unknown selector " + args[0]);
                    Emit(word(static_cast<uint16_t>(selector)));
                    return true;
                }
                if (!need(1)) return false;
                const std::string& a = args[0];
                switch (t1) {
                    case VT_DOUBLE: {
                        double d;
                        if (!ParseDouble(a, &d)) return Fail("bad number " + a);
                        uint64_t bits;
                        // Copying the bytes keeps the exact bit pattern; a cast would convert the
                        // number to an integer.
                        std::memcpy(&bits, &d, sizeof bits);
                        Emit(word(0));
                        Emit64(bits);
                        return true;
                    }
                    case VT_FLOAT: {
                        double d;
                        if (!ParseDouble(a, &d)) return Fail("bad number " + a);
                        const float f = static_cast<float>(d);
                        uint32_t bits;
                        std::memcpy(&bits, &f, sizeof bits);
                        Emit(word(0));
                        Emit(bits);
                        return true;
                    }
                    case VT_INT32:
                    case VT_DEBUG_STRING: {
                        int64_t n;
                        if (t1 == VT_INT32 && a.size() > 1 && a[0] == '@') {
                            // A label's code offset in bytes (try hooks name their catch code so).
                            int32_t words = 0;
                            if (!Target(a.substr(1), &words)) return false;
                            // Turns the relative distance back into an absolute offset. In pass 2
                            // that is the label's own byte offset; in pass 1 it is just Here(),
                            // which is dropped with the rest.
                            n = Here() + static_cast<int64_t>(words) * 4;
                        } else if (!ParseInt(a, &n) || n < INT32_MIN || n > UINT32_MAX) {
                            return Fail("bad integer " + a);
                        }
                        Emit(word(0));
                        Emit(static_cast<uint32_t>(n));
                        return true;
                    }
                    case VT_INT64: {
                        int64_t n;
                        if (!ParseInt(a, &n)) return Fail("bad integer " + a);
                        Emit(word(0));
                        Emit64(static_cast<uint64_t>(n));
                        return true;
                    }
                    case VT_BOOL: {
                        // A number other than 0 or 1 is emitted as given, not reduced to a truth
                        // value.
                        int64_t n = a == "true" ? 1 : 0;
                        if (a != "true" && a != "false" && !ParseInt(a, &n)) return Fail("bad bool " + a);
                        Emit(word(0));
                        Emit(static_cast<uint32_t>(n));
                        return true;
                    }
                    case VT_STRING: {
                        if (a.size() < 2 || a.front() != '"' || a.back() != '"')
                            return Fail("push.s needs a quoted string");
                        Emit(word(0));
                        // The position is noted after the opcode word is out and before the
                        // operand, so it points at the operand word that WrapImage rewrites.
                        program_->stringOperands.push_back(program_->words.size());
                        Emit(static_cast<uint32_t>(StringIndex(a)));
                        return true;
                    }
                    case VT_VALUE: {
                        uint32_t reference, immediate;
                        if (!Reference(a, &reference, &immediate)) return false;
                        Emit(word(immediate));
                        Emit(reference);
                        return true;
                    }
                    default: {
                        int64_t n = 0;
                        // The range covers signed and unsigned spellings of 16 bits: -1 and 65535
                        // give the same low half.
                        if (!ParseInt(a, &n) || n < INT16_MIN || n > UINT16_MAX) return Fail("bad immediate " + a);
                        Emit(word(static_cast<uint32_t>(n)));
                        return true;
                    }
                }
            }
            case VMShape::VarId: {
                if (!need(1)) return false;
                int32_t id;
                if (!VariableIdOf(args[0], &id)) return Fail("unknown variable " + args[0]);
                Emit(word(0));
                // The id fills exactly one word, so the opcode must carry an operand and the type
                // must be four bytes wide.
                if (((static_cast<uint32_t>(row->byte) << 24) & VM_WORD_OPERAND) != 0 && VM_OperandBytes[t1] == 4) {
                    Emit(static_cast<uint32_t>(id));
                } else {
                    return Fail(std::string(mnemonic) + " needs a type with a 4-byte operand");
                }
                return true;
            }
            case VMShape::Immediate: {
                if (!need(1)) return false;
                int64_t n;
                if (!ParseInt(args[0], &n) || n < INT16_MIN || n > UINT16_MAX) return Fail("bad immediate " + args[0]);
                Emit(word(static_cast<uint32_t>(n)));
                return true;
            }
            case VMShape::Pop: {
                // An immediate first type turns pop into a rotate, so it is tested before the
                // forms that name a variable. The first count goes into the low byte and the
                // second into the high byte: "pop.e.v 4 0" gives 0x0004.
                if (t1 == VT_IMMEDIATE) {
                    if (!need(2)) return false;
                    int64_t n, m;
                    if (!ParseInt(args[0], &n) || !ParseInt(args[1], &m)) return Fail("rotate needs two counts");
                    Emit(word(static_cast<uint32_t>((n & 0xFF) | ((m & 0xFF) << 8))));
                    return true;
                }
                if (row->byte == OP_POPV) {
                    if (!need(1)) return false;
                    bool ok;
                    const int32_t selector = SelectorOf(args[0], &ok);
                    if (!ok) return Fail("unknown selector " + args[0]);
                    Emit(word(static_cast<uint16_t>(selector)));
                    return true;
                }
                if (!need(1)) return false;
                uint32_t reference, immediate;
                if (!Reference(args[0], &reference, &immediate)) return false;
                Emit(word(immediate));
                Emit(reference);
                return true;
            }
            case VMShape::Dup: {
                if (!args.empty() && args[0] == "swap") {
                    if (!need(3)) return false;
                    int64_t top, beneath;
                    if (!ParseInt(args[1], &top) || !ParseInt(args[2], &beneath) || top < 0 || top > 15 ||
                        beneath < 0 || beneath > 15) {
                        return Fail("dup swap needs two counts 0..15");
                    }
                    // Bit 8 marks the swap form. A plain dup count ends at 255 and cannot set it.
                    // "dup.v swap 1 1" gives 0x111.
                    Emit(word(0x100u | static_cast<uint32_t>(top << 4) | static_cast<uint32_t>(beneath)));
                    return true;
                }
                if (!need(1)) return false;
                int64_t n;
                if (!ParseInt(args[0], &n) || n < 0 || n > 255) return Fail("dup needs a count 0..255");
                Emit(word(static_cast<uint32_t>(n)));
                return true;
            }
            case VMShape::TwoTypes: {
                uint32_t low = 0;
                if (!ObjectModelForm(&args, &low)) return false;
                // The comparison kind uses the same bits 8-11 as the object-model form and
                // replaces it. "lt" gives 0x100, and a number from 0 to 15 can be used in place of
                // a name.
                if (row->byte == OP_SET) {
                    if (!need(1)) return false;
                    static const std::pair<const char*, uint32_t> kKinds[] = {{"lt", 1}, {"le", 2}, {"eq", 3},
                                                                              {"ne", 4}, {"ge", 5}, {"gt", 6}};
                    bool found = false;
                    for (const auto& [name, kind] : kKinds) {
                        if (args[0] == name) {
                            low = kind << 8;
                            found = true;
                        }
                    }
                    int64_t n;
                    if (!found && ParseInt(args[0], &n) && n >= 0 && n < 16) {
                        low = static_cast<uint32_t>(n) << 8;
                        found = true;
                    }
                    if (!found) return Fail("unknown comparison " + args[0]);
                } else if (row->byte == OP_SHR && args.size() == 1 && args[0] == "unsigned") {
                    // Bit 15 lies above the object-model bits, so the flag can be combined with
                    // them.
                    low |= 0x8000u;
                } else if (!need(0)) {
                    return false;
                }
                Emit(word(low));
                return true;
            }
            case VMShape::OneType:
            case VMShape::Plain: {
                uint32_t low = 0;
                if (row->shape == VMShape::OneType && !ObjectModelForm(&args, &low)) return false;
                if (!need(0)) return false;
                Emit(word(low));
                return true;
            }
            case VMShape::Branch: {
                // Tested before the label lookup, so for popenv the word "exit" is always this
                // form, even if a label has that name.
                if (row->byte == OP_POPENV && !args.empty() && args[0] == "exit") {
                    // Leaving the block early: type byte 0xF0 and no target.
                    if (!need(1)) return false;
                    // 0xF0 sets bit 23, which the 23-bit mask of an ordinary branch keeps clear,
                    // so the two forms cannot be confused.
                    Emit(base | (0xF0u << 16));
                    return true;
                }
                if (!need(1)) return false;
                int32_t offset;
                if (!Target(args[0], &offset)) return false;
                // The offset spans bits 0-22 and runs over the type fields, which is why word() is
                // not used here. A distance of -3 becomes 0x7FFFFD.
                Emit(base | (static_cast<uint32_t>(offset) & 0x7FFFFFu));
                return true;
            }
            case VMShape::Call: {
                // The called function is a value and not part of the code, so only the argument
                // count is encoded and no id word follows.
                if (row->byte == OP_CALLV) {
                    if (!need(1)) return false;
                    int64_t n;
                    if (!ParseInt(args[0], &n) || n < 0 || n > 0xFFFF) return Fail("call.v needs an argument count");
                    Emit(word(static_cast<uint32_t>(n)));
                    return true;
                }
                if (!need(1)) return false;
                const std::string& a = args[0];
                const size_t open = a.find('(');
                if (open == std::string::npos || a.back() != ')') return Fail("call needs name(argc)");
                int64_t argc;
                // Reads the text between the parentheses. In "name(2)" the opening one is at 4 and
                // the size is 7, which leaves one character, "2".
                if (!ParseInt(std::string_view(a).substr(open + 1, a.size() - open - 2), &argc) || argc < 0 ||
                    argc > 0xFFFF) {
                    return Fail("bad argument count in " + a);
                }
                const std::string name = a.substr(0, open);
                int64_t id;
                // A number is taken as the function id itself, as in "100003(0)"; anything else is
                // looked up by name.
                if (!ParseInt(name, &id)) {
                    int32_t found;
                    if (!Function_Find(name.c_str(), &found)) return Fail("unknown function " + name);
                    id = found;
                }
                Emit(word(static_cast<uint32_t>(argc)));
                Emit(static_cast<uint32_t>(id));
                return true;
            }
            case VMShape::Break: {
                int64_t n = 0;
                if (args.size() > 1 || (args.size() == 1 && !ParseInt(args[0], &n)))
                    return Fail("break takes one number");
                // Both type fields are filled with ones whatever suffix was written. Without an
                // argument the low half is 0.
                Emit(base | 0x00FF0000u | (static_cast<uint32_t>(n) & 0xFFFFu));
                return true;
            }
        }
        return Fail("unhandled instruction");
    }

    // Points at the caller's Program, which is filled in place and not owned. Run sets it before
    // anything is emitted.
    Program* program_ = nullptr;
    int pass_ = 1;
    // Label name to byte offset, filled in pass 1 and read in pass 2.
    std::map<std::string, int32_t> labels_;
    // Literal text to its index in program_->strings; the two must be cleared together or indexes
    // would point past the list.
    std::map<std::string, int32_t> strings_;
    // Reason of the last failure, without the line number that Run adds.
    std::string error_;
};

}  // namespace

bool Assemble(std::string_view text, Program* out, std::string* error) {
    // A fresh object per call matters: labels_ survives a run, so using one twice would report the
    // old labels as defined twice.
    Assembler assembler;
    return assembler.Run(text, out, error);
}

std::vector<uint8_t> Bytes(const Program& program) {
    std::vector<uint8_t> bytes;
    bytes.reserve(program.words.size() * 4);
    for (uint32_t w : program.words) {
        // Shifting gives the same byte order on any host: 0x12345678 is written as 78 56 34 12.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return bytes;
}

dataimage::GameImageDesc WrapImage(const std::vector<std::pair<std::string, Program>>& programs) {
    dataimage::GameImageDesc desc;
    desc.options.reset();
    // Shared by all programs, so a text used by several gets one entry. If A uses "a", "b" and B
    // uses "b", "c", the table is a, b, c and B's operands 0 and 1 become 1 and 2.
    std::map<std::string, int32_t> entries;  // text -> its entry in the image's string table
    for (const auto& [name, program] : programs) {
        dataimage::CodeDesc code;
        code.name = name;
        code.words = program.words;
        for (size_t operand : program.stringOperands) {
            // The index is read from the copy about to be changed, so the caller's program keeps
            // its own numbering.
            const uint32_t own = code.words[operand];
            if (own >= program.strings.size()) continue;
            const std::string& text = program.strings[own];
            // The new entry's number is the list size before the text is appended. For a text
            // already present emplace changes nothing and `at` gives the earlier entry.
            auto [at, added] = entries.emplace(text, static_cast<int32_t>(desc.leadingTexts.size()));
            if (added) desc.leadingTexts.push_back(text);
            code.words[operand] = static_cast<uint32_t>(at->second);
        }
        desc.code.push_back(std::move(code));
    }
    return desc;
}

}  // namespace qasm
