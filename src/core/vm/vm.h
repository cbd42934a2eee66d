// The bytecode interpreter: a stack machine over 32-bit instruction words (see
// core/vm/vm_opcodes.h) that runs the bytecode of a CCode against an instance. One
// VM::Exec is one run with its own value stack; script calls push frames on that
// stack, and runs nest when a builtin called from bytecode runs more bytecode.
//
// Value stack (64-bit layout): it grows downward from the end of one
// MemoryManager block. Every item is one 16-byte slot laid out as a ScriptValue
// (int32, bool, float, int64 and string items are widened into it), so a value on
// the stack is always aligned for the builtins that receive a pointer into it,
// and bytecode whose types disagree with the stack reads wrong numbers, never
// wild pointers. Items are read and written through memcpy helpers. The block
// moves when it grows: every position kept across a handler (frames, argument
// pointers, catch positions) is stored as a distance from the end of the block,
// except the frames' links and saved argument pointers, which growth moves.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class CCode;
class CInstance;
class VMBuffer;
struct ScriptValue;
struct ZQObjectBase;
struct tagIConsole;

// One script call frame, placed on the value stack directly below the call's
// arguments; the callee's stack starts below it. The caller's code, line table,
// source text and name are those of its code object; the caller's arguments lie
// directly above the caller's own frame (`previous`).
struct VMFrame {
    CCode* caller;         // caller's code object; null marks the entry frame of a run
    CInstance* self;       // caller's self
    CInstance* other;      // caller's other
    ZQObjectBase* locals;  // caller's locals object
    VMFrame* previous;     // caller's frame, or null
    int32_t returnPc;      // caller's pc
    int32_t argCount;      // caller's argument count
};
static_assert(sizeof(VMFrame) % 16 == 0, "frames keep stack items 16-byte aligned");

// One run of VM::Exec; lives in the caller's native frame while the run lasts.
struct VMExecState {
    VMExecState() = default;
    // A run's state at its start, every field written once (a run begins with no
    // frame, locals or nested run; VM::Exec writes them next).
    VMExecState(VMExecState* previousRun, uint8_t* block, int32_t blockSize, CInstance* runSelf, CInstance* runOther,
                CCode* object, VMBuffer* held, uint8_t* bytes, int32_t startPc, int32_t length)
        : inner(nullptr),
          previous(previousRun),
          stack(block),
          localsSupplied(0),
          locals(nullptr),
          self(runSelf),
          other(runOther),
          codeBytes(bytes),
          frame(nullptr),
          code(held),
          codeObject(object),
          stackSize(blockSize),
          pc(startPc),
          callDepth(0),
          codeLength(length),
          instructionPc(0),
          aborted(false),
          debugFast(false) {}

    VMExecState* inner = nullptr;     // the nested run's state while one runs
    VMExecState* previous = nullptr;  // the state current when this run began
    uint8_t* stack = nullptr;         // the value stack block
    int32_t localsSupplied = 0;       // the run's caller passed its locals object (a script call's are its own)
    ZQObjectBase* locals = nullptr;   // the current call's local variables
    CInstance* self = nullptr;
    CInstance* other = nullptr;
    uint8_t* codeBytes = nullptr;  // the current code's bytes
    VMFrame* frame = nullptr;      // the current frame
    VMBuffer* code = nullptr;      // the current code's bytecode holder
    CCode* codeObject = nullptr;   // the current code object (its name, line table and source text)
    int32_t stackSize = 0;         // bytes of the stack block
    int32_t pc = 0;                // offset of the next instruction
    int32_t callDepth = 0;         // script frames above the entry code
    int32_t codeLength = 0;        // bytes of bytecode
    int32_t instructionPc = 0;     // offset of the instruction being executed
    bool aborted = false;          // an error or a stack overflow ends the run
    bool debugFast = false;        // a debugged run in the plain loop: it serves the debugger
                                   // at the branch pump and leaves for the debugging loop
                                   // when a step or a pause is wanted
};

// Handler of one dispatch index: (word, stack pointer, operand pointer just past
// the word, state) -> new stack pointer.
using VMHandler = uint8_t* (*)(uint32_t word, uint8_t* sp, const uint8_t* operand, VMExecState* state);

// ---------------------------------------------------------------------------
// Limits
// Limits that stand in for the native stack-overflow guard: past either, the
// "Stack overflow..." message box is shown and the run ends in order.
constexpr int32_t VM_STACK_BLOCK = 16384;             // first block and smallest growth (it doubles)
constexpr int32_t VM_STACK_LIMIT = 16 * 1024 * 1024;  // largest value stack of one run
constexpr int32_t VM_EXEC_DEPTH_LIMIT = 256;          // nested VM::Exec runs

// ---------------------------------------------------------------------------
// What the interpreter reads of the loaded game and of other subsystems. Each
// may stay unset; the loader, the script table, the runner and the debugger
// install theirs.

struct VMGameTables {
    // The text of string-table entry `index` (null for an empty entry) and the
    // number of entries; push.s operands are checked against the count.
    const char* (*stringText)(int32_t index) = nullptr;
    int32_t stringCount = 0;
    int32_t localSlotCount = 0;  // the game-wide local slot count (entry locals)
    int32_t scriptCount = 0;     // call ids 100000 + n are checked against it
    int32_t extensionFunctionCount = 0;
    // The slots of the global object and of every instance. Once a game is loaded
    // (slotCountsKnown) the verifier checks every slot a variable access names
    // against the count of the scope it reaches.
    int32_t globalSlotCount = 0;
    int32_t instanceSlotCount = 0;
    bool slotCountsKnown = false;
};
void VM_SetGameTables(const VMGameTables& tables);
const VMGameTables& VM_GameTables();
// The loaded game is gone: its tables are forgotten and the locals objects kept
// for its calls are freed.
void VM_ReleaseGame();

struct VMServiceHooks {
    CCode* (*scriptCode)(int32_t scriptIndex) = nullptr;  // Script_Get's code, or null
    void (*processMessages)() = nullptr;                  // the window's message pump
    // An extension function call: result zeroed by the caller.
    void (*extensionCall)(int32_t index, int32_t argc, ScriptValue* args, ScriptValue* result) = nullptr;
    void (*gameEnd)() = nullptr;                           // Direct_GameEnd for a chain-loaded run
    int32_t (*instanceId)(CInstance* instance) = nullptr;  // for messages naming self
};
void VM_SetServiceHooks(const VMServiceHooks& hooks);
// The script table changed (a script's code object made, replaced or freed): the
// callees that execution forms keep in their call entries are looked up again.
// Installing service hooks or game tables counts as such a change too.
void VM_ScriptsChanged();
const VMServiceHooks& VM_ServiceHooks();

// The remote debugger's side of the debugging loop.
struct VMDebuggerHooks {
    bool (*connected)() = nullptr;
    void (*update)() = nullptr;           // Debug_Update
    void (*waitWhilePaused)() = nullptr;  // Debug_WaitWhilePaused
    int64_t* lastServiceTime = nullptr;   // microseconds of the debugger's last service
    // The debugger's expression string table (push.ds); null text for empty entries.
    const char* (*debugStringText)(int32_t index) = nullptr;
    int32_t debugStringCount = 0;
};
void VM_SetDebuggerHooks(const VMDebuggerHooks& hooks);
const VMDebuggerHooks& VM_DebuggerHooks();

// The debugger's step request and pause flag, read by the debugging loop.
struct VMStepRequest {
    int32_t mode = -1;                 // -1 none; 0 any new line; 1 not deeper; 2 not deeper, other code
    const char* sourceText = nullptr;  // the code where the step began
    int32_t line = -1;
    int32_t callDepth = 0;
    bool pauseRequested = false;
};

// ---------------------------------------------------------------------------
// Script exceptions of the object model: the loop delivers a pending exception to
// the run that set up the catch, unwinding script frames on the way.

struct ScriptExceptionState {
    bool pending = false;
    bool thrownFlag = false;                   // set by a throw, cleared when a catch block finishes
    VMExecState* catchState = nullptr;         // the run that set up the catch
    int64_t catchDistance = 0;                 // saved stack position, as distance from its block end
    int32_t catchPc = -1;                      // where the catching run resumes; -1 where it is
    alignas(8) unsigned char thrown[16] = {};  // the thrown ScriptValue (owned)
};

// ---------------------------------------------------------------------------
// The interpreter's state: the runs in progress, what they count, the player's quit
// and the pending script exception. VM_ResetRuns puts it back as a process starts
// (a pending exception's value released first).
struct VMRunState {
    VMExecState* CurrentState = nullptr;  // the innermost run, or null
    int32_t ArgCount = 0;                 // arguments of the running code
    ScriptValue* Args = nullptr;          // argument 0 at the lowest address
    uint32_t BranchCount = 0;             // branches taken or not; pumps messages every 4096
    int32_t ExecDepth = 0;                // the runs nested now (VM::Exec refuses one past VM_EXEC_DEPTH_LIMIT)
    bool TraceFlag = false;               // log script entries
    bool DisassembleFlag = false;         // disassemble every code object before it runs
    // The player's request to quit and the runs it ended (core/vm/vm_quit.h).
    bool QuitRequested = false;
    uint32_t RunsEndedByQuit = 0;
    // The object model's scope-chain head: VM::Exec with flag bit 0 makes self the head.
    ZQObjectBase* ScopeChainHead = nullptr;
    ScriptExceptionState ScriptException;
};
// Main thread only.
extern VMRunState VMRun;

// The object model's operations that the interpreter's object-model forms (word
// bits 8-11 of the operators, the property and element selectors, calls of
// function values) use; the object model's library installs them (runner wiring).
// Answers follow the object model: 0 done, 1 failed (the caller raises its own
// TypeError), 2 an exception is pending. Out values are released first by the
// callee and belong to the caller.
struct VMObjectModelHooks {
    // Hint: KIND_STRING, KIND_REAL or KIND_UNDEFINED (none).
    int (*toPrimitive)(ScriptValue* out, const ScriptValue* value, uint32_t hint) = nullptr;
    int (*toString)(ScriptValue* out, const ScriptValue* value) = nullptr;
    int (*toObject)(ScriptValue* out, const ScriptValue* value) = nullptr;
    bool (*toBoolean)(const ScriptValue* value) = nullptr;
    int (*toInt32)(ScriptValue* out, const ScriptValue* value) = nullptr;
    int (*toUint32)(ScriptValue* out, const ScriptValue* value) = nullptr;
    // x < y: 0 false, 1 true, 3 undefined (a NaN), 2 exception; leftFirst converts x first.
    int (*lessThan)(const ScriptValue* x, const ScriptValue* y, bool leftFirst) = nullptr;
    // 0 unequal, 1 equal, 2 exception.
    int (*looseEquals)(const ScriptValue* x, const ScriptValue* y) = nullptr;
    bool (*strictEquals)(const ScriptValue* x, const ScriptValue* y) = nullptr;
    // [[Get]] without calling a getter (unset when absent), [[Get]], [[Put]], [[CanPut]], [[Delete]].
    void (*get)(ZQObjectBase* object, ScriptValue* out, const char* name) = nullptr;
    int (*getValue)(ZQObjectBase* object, ScriptValue* out, const char* name) = nullptr;
    void (*put)(ZQObjectBase* object, const ScriptValue* value, const char* name, bool throwing) = nullptr;
    bool (*canPut)(ZQObjectBase* object, const char* name) = nullptr;
    void (*deleteProperty)(ZQObjectBase* object, ScriptValue* out, const char* name, bool strict) = nullptr;
    // The getter's result into out / the setter called with value; `self` is this.
    int (*callGetter)(ZQObjectBase* self, ScriptValue* out, const ScriptValue* holder) = nullptr;
    int (*callSetter)(ZQObjectBase* self, const ScriptValue* value, const ScriptValue* holder) = nullptr;
    // A call of a function object from bytecode: a script function answers its code
    // and the call's locals (linked to its scope) and arguments object, for the
    // interpreter to enter it in the running loop; any other function is called
    // here (result set). Answers 0 entered or called, 1 not callable, 2 exception.
    int (*prepareCall)(ZQObjectBase* function, ZQObjectBase* self, int32_t argc, ScriptValue* args, ScriptValue* result,
                       CCode** script, ZQObjectBase** locals, ZQObjectBase** arguments) = nullptr;
};
void VM_SetObjectModelHooks(const VMObjectModelHooks& hooks);
const VMObjectModelHooks& VM_ObjectModelHooks();
// A locals object that a closure captured: no call or run frees it when it ends
// (the collector does, once nothing reaches it).
void VM_KeepLocals(ZQObjectBase* locals);
// Frees a locals object made by VM::AllocLocals for a call, unless kept.
void VM_ReleaseCallLocals(ZQObjectBase* locals);

// Throws a reference or type error with the message. The object model installs
// the throw that builds its error objects; until then the thrown value is the
// message as a string.
using ScriptThrowHook = void (*)(const char* message, bool typeError);
void ScriptException_SetThrowHook(ScriptThrowHook hook);
ScriptThrowHook ScriptException_ThrowHook();
// The throw without the object model: the thrown value is the message as a string.
void ScriptException_ThrowText(const char* message);
void JS_ThrowReferenceError(const char* message);
void JS_ThrowTypeError(const char* message);
// Makes a copy of `value` the pending exception (the old value released) and sets
// the thrown flag; no handler is searched (see ScriptException_FindHandler).
void ScriptException_Throw(const ScriptValue* value);
// Drops the exception (its value released) and the thrown flag.
void ScriptException_Clear();
// A copy (with references) of the current exception value.
void ScriptException_CopyValue(ScriptValue* out);

// Try hooks: each frame of a run keeps a stack of them (catch and finally code
// offsets of its code, -1 for none), pushed and popped by the try statement's
// entry builtins; a frame's hooks go when the frame is left or its run ends.
// `resumeAt` is the stack position (in the current run) above which the catch or
// finally code finds the thrown value. Nothing happens without a current run.
void ScriptException_PushTryHook(int32_t catchOffset, int32_t finallyOffset, const void* resumeAt);
void ScriptException_PopTryHook();
// Hooks of the runs and frames alive.
int32_t ScriptException_TryHookCount();
// The search for a handler: the innermost run with a hook on its frames resumes at
// the newest hook's catch (else finally) code once the frames above that hook's
// are left; the exception is then pending. With runs active and no handler in
// any, the exception is dropped and reported as the fatal error "Unable to find a
// handler for exception %s" (its text). Outside every run the exception stays
// pending for the native caller.
void ScriptException_FindHandler();
// The end of a catch block: the thrown flag and the catching run are cleared.
void ScriptException_FinishCatch();
// The end of a finally block: while the thrown flag is set the exception goes on
// to the next handler and `result` (released first) receives a copy of its value.
void ScriptException_FinishFinally(ScriptValue* result);
// Frees the hooks of `state`'s frames deeper than `depth` (-1: all of the run's).
void ScriptException_DropTryHooks(const VMExecState* state, int32_t depth);

// ---------------------------------------------------------------------------

namespace VM {

// Runs `code` to completion. `result` (may be null) receives the value left on
// top of the stack; `locals` (may be null) supplies the locals object; `args`
// points at argc values that the run takes over: they are copied raw onto its
// stack and released when it ends (the caller must not free them again, and what
// the code assigned to an argument is released with it); flags bit 0 makes self
// the head of the scope chain; `scope` goes to local slot 0 with the object model.
void Exec(CCode* code, CInstance* self, CInstance* other, ScriptValue* result, ZQObjectBase* locals, int32_t argc,
          ScriptValue* args, int32_t flags, ZQObjectBase* scope);
void ExecLoopDebug(VMExecState* state, ScriptValue* result, bool freeSuppliedLocals);

// Grows the stack block (it doubles, by at least 16384 bytes) whatever room is
// left below sp; answers the moved sp.
uint8_t* GrowStack(uint8_t* sp, VMExecState* state);
// A runtime error inside the interpreter: fatal outside a watch evaluation; the
// run ends after the current handler either way.
void Error(VMExecState* state, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Leaves the current script call with real 0 as its result.
uint8_t* PopFrame(uint8_t* sp, VMExecState* state);

// A locals object of `count` unset slots, with no outer scope.
ZQObjectBase* AllocLocals(int32_t count);

// Bytes a value of the type takes on the value stack (0 for types without items).
int32_t StackSize(int32_t type);
// Bytes an operand of the type takes in code.
int32_t OperandSize(int32_t type);
// Turns the stack item of `type` at sp into a value; answers sp past it. Type 9
// gives undefined and consumes nothing; types without items leave out untouched.
uint8_t* ReadOperand(ScriptValue* out, int32_t type, uint8_t* sp);

}  // namespace VM

// Start-up: clears the breakpoint table and the debugger's instruction counter,
// creates the shared with-list and installs the interpreter into the code objects
// and the runtime error report.
void VM_Init();

// Event code an event walk hands to the interpreter itself: whether `code` is
// bytecode that Code_Execute would run through this interpreter, and that run for
// self as its own other with no result, as Code_Execute(self, self, code, nullptr,
// 0) makes it (the error flag cleared first, a profiled run marked).
bool VM_RunsEventCode(const CCode* code);
void VM_RunEventCode(CCode* code, CInstance* self);
void VM_InitWithList();
// Shut-down: frees the with-list and the interpreter's kept locals objects.
void VM_FreeWithList();

// The text of the last interpreter error (kept also during watch evaluations).
const char* VM_LastErrorText();
void VM_ClearLastError();

// ---------------------------------------------------------------------------
// Verification: bytecode from files and from the debugger's peer is checked
// before it runs: known opcodes, operands inside the code, branch targets on
// instruction boundaries inside the code, string, function and variable ids in
// range, valid type nibbles. Code that fails is never run.

// Checks `length` bytes starting with the instruction at `entry`; on failure
// `error` (capacity bytes) receives the reason. `localSlots` is what a locals
// object of this code holds (slot ids of local accesses are checked against it
// while the game's slot counts are known); -1 leaves local slots unchecked.
bool VM_Verify(const uint8_t* code, int32_t length, int32_t entry, char* error, size_t capacity,
               int32_t localSlots = -1);
// The locals a run of the code gets: its own count (new format) or the game's,
// whichever is larger.
int32_t VM_CodeLocalSlots(const CCode* code);
// Checks a code object's bytecode once (the answer is kept in its VMBuffer); a
// refusal is reported as a runtime error naming the code.
bool VM_VerifyCode(CCode* code);
// Why the last VM_VerifyCode refused its code.
const char* VM_VerifyErrorText();

// Rewrites bytecode of the older layout in place. False (nothing changed) when
// the code is damaged: a word or operand runs past the end.
bool VM_UpgradeBytecode(uint8_t* code, int32_t length);

// ---------------------------------------------------------------------------
// Breakpoints: 256 entries of {saved word, patched position}; the debugger fills
// them and the debugging loop removes and re-inserts them around a stop.

constexpr int32_t VM_BREAKPOINT_COUNT = 256;
constexpr uint32_t VM_BREAKPOINT_WORD = 0xFFFF0000u;
constexpr uint32_t VM_STEP_BREAK_WORD = 0xFF0F0000u;
struct VMBreakpoint {
    uint32_t savedWord;
    uint8_t* position;  // the patched word; null when the entry is free
};
// The debugger's side of the runs: the breakpoint table, the step or pause asked,
// and the debugging loop's instruction count. VM_ResetRuns puts it back.
struct VMDebugState {
    VMBreakpoint Breakpoints[VM_BREAKPOINT_COUNT] = {};
    VMStepRequest Step;
    int32_t InstructionCounter = 0;
};
extern VMDebugState VMDebug;
// Records the word at `position` (in writable code) in a free entry and patches
// it; false when the table is full or the position already has one.
bool VM_BreakpointAdd(uint8_t* position);
// Restores and frees the entry of `position`; false when there is none.
bool VM_BreakpointRemove(uint8_t* position);
// Writes the breakpoint word over every recorded position / the saved words back.
void VM_InsertBreakpoints();
void VM_RemoveBreakpoints();
void VM_ClearBreakpoints();
// VMRun and VMDebug as a process starts: no run in progress, no exception pending
// (its value released), the counters at 0, no breakpoint (their code is gone:
// nothing is written back), no step or pause asked.
void VM_ResetRuns();

// ---------------------------------------------------------------------------
// Disassembly to a console, one line per instruction.

void VM_Disassemble(const char* scriptName, const VMBuffer* code, tagIConsole* console);
// Prints the instruction at `offset` of `length` bytes; answers the next offset.
// An instruction whose operand runs past the end prints what there is and
// answers `length`.
int32_t VM_DisassembleInstruction(const char* scriptName, const uint8_t* code, int32_t length, int32_t offset,
                                  tagIConsole* console);
const char* VM_OpcodeName(uint8_t opcode);
const char* VM_TypeName(uint32_t type);
