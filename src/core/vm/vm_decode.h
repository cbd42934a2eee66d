// The plain loop's execution form of a code object: one entry per instruction
// word of the bytecode, made once (when the code first runs in the plain loop,
// and again after any breakpoint word was patched in or out). The entry of the
// word at offset X tells what the instruction at X does with its operands and
// slots already resolved; several common sequences become one entry. Entries are
// indexed by the original offset, so pc stays an offset of the original bytecode
// (breakpoints, errors, lines, frames and the debugger see nothing new), and an
// entry whose conditions do not hold at run time hands the instruction at X to
// the word loop, which runs the original word.
#pragma once

#include <cstdint>

#include "core/registry/variable_registry.h"
#include "core/vm/vm_rules.h"

class CCode;
class VMBuffer;

namespace VM {

// The scope a variable access reaches, by selector (index selector - SELECTOR_LOCAL):
// the loop keeps one object per scope; null where the general path decides. The
// builtin selector's place holds the running call's arguments: the execution form
// reads a builtin variable that answers a script argument as a slot of it.
enum FastScope : uint32_t {
    kScopeLocal = 0,
    kScopeArguments = 1,
    kScopeGlobal = 2,
    kScopeOther = 5,
    kScopeSelf = 6,
    kScopeCount = 7
};

// What an entry does, one row per kind: X(kind, the plain loop's label for it).
// The kinds and the loop's label table are both made from this list, in its
// order, so neither can fall out of step with the other.
#define VM_OP_KIND_LIST(X)                                                                                           \
    X(kOpWord, op_word)                      /* the original word, through the word loop */                          \
    X(kOpEnd, d_end)                         /* the end of the code (the entry past the last word) */                \
    X(kOpPushInt, d_push_int)                /* push an int32 constant (`a`) */                                      \
    X(kOpPushReal, d_push_real)              /* push a real constant (`real`) */                                     \
    X(kOpPushSlot, d_push_slot)              /* push the number in a slot (`left`, `a`) */                           \
    X(kOpPopSlot, d_pop_slot)                /* pop into a slot (`store`, `target`) */                               \
    X(kOpBranch, d_branch)                   /* b `target` */                                                        \
    X(kOpBranchCond, d_branch_cond)          /* bt / bf (`aux` 1: bt) to `target` */                                 \
    X(kOpCompareBranch, d_compare_branch)    /* push L; push R; set; bt/bf */                                        \
    X(kOpArithStore, d_arith_store)          /* push L; push R; add/sub; pop into a slot */                          \
    X(kOpCompareSlot, d_compare_slot)        /* kOpCompareBranch whose first push reads a slot (`real`: */           \
                                             /* the second's constant as a real) */                                  \
    X(kOpArithSlot, d_arith_slot)            /* kOpArithStore whose first push reads a slot (the same) */            \
    X(kOpPushBuiltin, d_push_builtin)        /* push.b of builtin variable `a` */                                    \
    X(kOpCall, d_call)                       /* call.i of function id `a` with `b` arguments */                      \
    X(kOpRet, d_ret)                         /* ret of type byte `types` (one a value can be made of) */             \
    X(kOpExit, d_exit)                       /* exit */                                                              \
    X(kOpPopz, d_popz)                       /* popz of type `types` */                                              \
    X(kOpDup, d_dup)                         /* dup of the top item (type byte `types`) */                           \
    X(kOpStackArith, d_stack_arith)          /* add/sub/mul (`aux`: kArith*) of the two top items */                 \
    X(kOpStackSet, d_stack_set)              /* set (`aux`: comparison) of the two top items */                      \
    X(kOpStackSetBranch, d_stack_set_branch) /* set; bt/bf on the two top items (`takenMask`, `target`) */           \
    X(kOpPushArith, d_push_arith)            /* push R; add/sub/mul: the top item and R (`right`, `b`, */            \
                                             /* `real`) */                                                           \
    X(kOpPushSetBranch, d_push_set_branch)   /* push R; set; bt/bf: the top item against R */                        \
    X(kOpArithPush, d_arith_push)            /* push L; push R; add/sub/mul (`aux`: kArith*): the result */          \
                                             /* pushed */                                                            \
    X(kOpCallScript, d_call_script)          /* call.i of script `a` (its index) with `b` arguments; the */          \
                                             /* script's code object is kept in `real` once a call found */          \
                                             /* it ready to enter */                                                 \
    /* The plain (kFlagPlain) slot-first forms, by what the second push reads: they take two reals on a short */     \
    /* path and hand anything else to the general one. */                                                            \
    X(kOpCompareSlots, d_compare_slots)             /* kOpCompareSlot of two slots */                                \
    X(kOpCompareSlotReal, d_compare_slot_real)      /* kOpCompareSlot of a slot and a constant (`real`) */           \
    X(kOpArithSlots, d_arith_slots)                 /* kOpArithSlot of two slots */                                  \
    X(kOpArithSlotReal, d_arith_slot_real)          /* kOpArithSlot of a slot and a constant (`real`) */             \
    X(kOpStepSlots, d_step_slots)                   /* kOpArithSlots that stores into its first slot (x = x + y) */  \
    X(kOpStepSlotReal, d_step_slot_real)            /* kOpArithSlotReal that stores into its slot (x = x + 1) */     \
    X(kOpArithPushSlots, d_arith_push_slots)        /* kOpArithPush of two slots, both read as they are when they */ \
                                                    /* hold reals */                                                 \
    X(kOpArithPushSlotReal, d_arith_push_slot_real) /* kOpArithPush of such a slot and a constant (`real`) */        \
    X(kOpRetSlot, d_ret_slot)                       /* push of a slot (`left`, `a`); ret (at `next`, of type byte */ \
                                                    /* `types`) */                                                   \
    X(kOpStackArithRet, d_stack_arith_ret)          /* kOpStackArith (kFlagPlain) followed by a ret (at `next`) */

#define VM_OP_KIND_ENUM(kind, label) kind,
enum VMOpKind : uint8_t { VM_OP_KIND_LIST(VM_OP_KIND_ENUM) kOpKindCount };
#undef VM_OP_KIND_ENUM

// The arithmetic of kOpStackArith and kOpPushArith (`aux`) is a kArith* of
// vm_rules.h; the fused forms' add/sub keep kArithAdd or kArithSub.

// Sources of the fused forms: a slot (kSourceSlot | FastScope << 4, index in the
// value word; an argument is slot n of kScopeArguments), an int32 constant (the
// value word) or a real constant (`real`).
constexpr uint8_t kSourceInt = 0;
constexpr uint8_t kSourceReal = 1;
constexpr uint8_t kSourceSlot = 0x80;
constexpr uint8_t SlotSource(uint32_t scope) { return static_cast<uint8_t>(kSourceSlot | scope << 4); }
constexpr uint32_t SourceScopeOf(uint8_t source) { return (source >> 4) & 7u; }

// Bits of VMOp::flags.
constexpr uint8_t kFlagBranchIfTrue = 1;  // compare-branch: the branch is bt
constexpr uint8_t kFlagPlain = 2;         // slot-first forms and kOpStackArith: both type
                                          // nibbles take a real as it is (and the store
                                          // keeps one)
constexpr uint8_t kFlagThenCompare = 4;   // a step by a constant (kOpStepSlotReal) whose
                                          // `b` goes to a kOpCompareSlots or
                                          // kOpCompareSlotReal entry testing the slot it
                                          // stepped: the loop runs that test on the stepped
                                          // number
constexpr uint32_t kFlagBranchShift = 4;  // add/sub + pop followed by `b`: the b's
                                          // offset from the entry's, in words (0: none)

struct VMOp {
    uint8_t kind;       // VMOpKind
    uint8_t aux;        // set: comparison kind; arithmetic: kArith*; bt/bf: 1 bt
    uint8_t types;      // the set/add/sub word's type nibbles (bits 16-23 of it)
    uint8_t store;      // pop: its second type (low nibble), the target's FastScope (high)
    uint8_t left;       // source of the first push
    uint8_t right;      // source of the second push
    uint8_t takenMask;  // compare-branch: a bit per CompareOrder (value_compare.h) for
                        // which the branch is taken (below, equal, above, unordered);
                        // kOpStackSet: the orders for which the comparison holds
    uint8_t flags;      // kFlag*
    // Offset of what follows the entry's instructions; for add/sub + pop followed
    // by `b` (flags above kFlagBranchShift), that b's target.
    int32_t next;
    int32_t target;  // branch target offset, or the slot a pop stores into
    uint32_t a;      // left source's slot or int32 constant
    uint32_t b;      // right source's slot or int32 constant
    uint64_t real;   // the real constant of a source
};
// 32 bytes: the entry of offset X lies at byte X * 8 of the form.
static_assert(sizeof(VMOp) == 32, "entries stay 32 bytes");

// The execution form of `code` (verified bytecode), made or remade when missing
// or stale: length / 4 + 1 entries, the last one kOpEnd. Owned by the buffer.
const VMOp* DecodedOps(VMBuffer* code);

// Bumped by every change that makes the forms made before it stale: a breakpoint
// word patched into code or out of it, a change of the script table (the callees
// call entries keep). Such forms are remade before they run again. The process's,
// not a game's: it only grows, so a form made before a later change, in this game
// or an earlier one, never passes as current.
extern uint32_t StaleFormGeneration;

// The code object a script-call entry keeps (null until a call found it ready),
// and keeping one: a form is remade, callee forgotten, when the table changes.
inline CCode* CachedCallee(const VMOp* op) { return reinterpret_cast<CCode*>(static_cast<uintptr_t>(op->real)); }
void CacheCallee(const VMOp* op, CCode* script);

// What a form made now records: the patch generation and the builtin variables'
// (which of them answer a script argument); a form recording another is remade.
inline uint32_t FormGeneration() { return StaleFormGeneration + BuiltinVariable.Generation; }

}  // namespace VM

// Frees the execution form a buffer holds.
void VM_FreeDecoded(VMBuffer* code);
