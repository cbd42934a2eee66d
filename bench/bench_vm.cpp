// The bytecode interpreter against Lua 5.4 on the same programs:
//   loop/int32:  i = 0; while (i < 10000000) i = i + 1   with i a local and int32 constants
//   loop/value:  the same with every operand a value (limit and step in locals)
//   fib/27:      recursive fib(27) through script calls
// Each loop is also written with the general push/pop forms of its variables (the
// selector in the reference: local, global, self), which must cost what the
// dedicated push.l costs.
// Our side runs assembled bytecode in process; Lua's side runs the lua5.4
// interpreter as a subprocess that times its own run with os.clock, so its start-up
// is not counted; LuaJIT with its JIT off (luajit -joff, its interpreter) runs the
// same way when installed. Lua's side counts CPU time only, so the ratios take
// our CPU time too (a loaded machine delays neither side). The program ends with
// one ratio line per program against Lua 5.4 (target: at most 1.3) and against
// LuaJIT's interpreter (target: at most 1.0). The int32 loop also runs
// debugged (a connected, idle debugger and 100 breakpoints in other code: with no
// step or pause asked the run keeps the plain loop and serves the debugger at the
// branch pump) against itself undebugged (target: at most 1.25).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/code/code.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "qasm.h"

#include "assembled_code.h"
#include "bench_lua.h"
#include "bench_ratio.h"

namespace {

// The counter is a local; the limit and the step are int32 constants.
const char* const kLoopInt32 = R"(
    push.i 0
    pop.v.i local.v0
loop:
    push.l.v v0
    push.i 10000000
    set.i.v lt
    bf done
    push.l.v v0
    push.i.e 1
    add.i.v
    pop.v.v local.v0
    b loop
done:
    push.l.v v0
    ret.v
)";

// The same with every operand a value: the limit and the step are locals too.
const char* const kLoopValue = R"(
    push.i 0
    pop.v.i local.v0
    push.i 10000000
    pop.v.i local.v1
    push.i 1
    pop.v.i local.v2
loop:
    push.l.v v0
    push.l.v v1
    set.v.v lt
    bf done
    push.l.v v0
    push.l.v v2
    add.v.v
    pop.v.v local.v0
    b loop
done:
    push.l.v v0
    ret.v
)";

// The general forms: `push` with a selector in place of push.l, for a local, a
// global and a self variable.
const char* const kLoopInt32General = R"(
    push.i 0
    pop.v.i local.v0
loop:
    push.v local.v0
    push.i 10000000
    set.i.v lt
    bf done
    push.v local.v0
    push.i.e 1
    add.i.v
    pop.v.v local.v0
    b loop
done:
    push.v local.v0
    ret.v
)";

const char* const kLoopValueGeneral = R"(
    push.i 0
    pop.v.i local.v0
    push.i 10000000
    pop.v.i local.v1
    push.i 1
    pop.v.i local.v2
loop:
    push.v local.v0
    push.v local.v1
    set.v.v lt
    bf done
    push.v local.v0
    push.v local.v2
    add.v.v
    pop.v.v local.v0
    b loop
done:
    push.v local.v0
    ret.v
)";

// The same loop on a variable of another scope ("global", "self"), read and
// written through the general forms.
std::string ScopedLoop(const std::string& scope) {
    const std::string v = scope + ".v0";
    return "    push.i 0\n    pop.v.i " + v + "\nloop:\n    push.v " + v +
           "\n    push.i 10000000\n    set.i.v lt\n    bf done\n    push.v " + v +
           "\n    push.i.e 1\n    add.i.v\n    pop.v.v " + v + "\n    b loop\ndone:\n    push.v " + v + "\n    ret.v\n";
}
const std::string kLoopGlobal = ScopedLoop("global");
const std::string kLoopSelf = ScopedLoop("self");

// Script 0: fib(argument0).
const char* const kFib = R"(
    push.b.v argument0
    push.i.e 2
    set.i.v lt
    bf recurse
    push.b.v argument0
    ret.v
recurse:
    push.b.v argument0
    push.i.e 1
    sub.i.v
    call.i 100000(1)
    push.b.v argument0
    push.i.e 2
    sub.i.v
    call.i 100000(1)
    add.v.v
    ret.v
)";
const char* const kFibMain = "push.i 27\nconv.i.v\ncall.i 100000(1)\nret.v";

const char* const kLuaLoop = "local i = 0 while i < 10000000 do i = i + 1 end";
const char* const kLuaFib =
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end local r = fib(27)";

CCode* Make(const char* text, const char* name, uint16_t locals) { return bench::AssembleCode(text, name, locals); }

CCode* g_fibScript = nullptr;
CCode* FibScript(int32_t index) { return index == 0 ? g_fibScript : nullptr; }

bool ReadArgument0(CInstance*, int32_t, ScriptValue* out) {
    if (VMRun.ArgCount < 1) return false;
    ScriptValue_CopyNew(out, &VMRun.Args[0]);
    return true;
}

void SetUpInterpreter() {
    static bool done = false;
    if (done) return;
    done = true;
    VM_Init();
    BuiltinVariable_Add("argument0", &ReadArgument0, nullptr);
    BuiltinVariable_MarkArgument(BuiltinVariable_Find("argument0"), 0);
    g_fibScript = Make(kFib, "scr_fib", 0);  // no locals
    VMServiceHooks hooks;
    hooks.scriptCode = &FibScript;
    VM_SetServiceHooks(hooks);
    static ZQObjectBase global(4, KIND_UNSET);
    Variable.GlobalObject = &global;
    VMGameTables tables;
    tables.localSlotCount = 3;
    tables.scriptCount = 1;
    VM_SetGameTables(tables);
}

void RunOurs(benchmark::State& state, const char* text, double expected) {
    SetUpInterpreter();
    CCode* code = Make(text, "bench_main", 3);
    ZQObjectBase self(4, KIND_UNSET);
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        VM::Exec(code, Variable_InstanceOf(&self), nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        if (result.Kind() != KIND_REAL || result.real != expected) {
            state.SkipWithError("wrong result");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
}

void RunLua(benchmark::State& state, const char* program, const char* interpreter = "lua5.4") {
    const std::string command = std::string(interpreter) + " -e 'local t = os.clock() " + program +
                                " io.write(string.format(\"%.9f\", os.clock() - t))' 2>/dev/null";
    bench::RunTimedCommand(state, command, interpreter);
}

void BM_VmLoopInt32(benchmark::State& state) { RunOurs(state, kLoopInt32, 10000000.0); }
void BM_VmLoopValue(benchmark::State& state) { RunOurs(state, kLoopValue, 10000000.0); }
void BM_VmLoopInt32General(benchmark::State& state) { RunOurs(state, kLoopInt32General, 10000000.0); }
void BM_VmLoopValueGeneral(benchmark::State& state) { RunOurs(state, kLoopValueGeneral, 10000000.0); }
void BM_VmLoopGlobal(benchmark::State& state) { RunOurs(state, kLoopGlobal.c_str(), 10000000.0); }
void BM_VmLoopSelf(benchmark::State& state) { RunOurs(state, kLoopSelf.c_str(), 10000000.0); }
void BM_VmFib(benchmark::State& state) { RunOurs(state, kFibMain, 196418.0); }
// One short run, as every event of every instance is: the cost of a run itself
// (its stack block, entry frame and locals), for information.
void BM_VmShortRun(benchmark::State& state) {
    SetUpInterpreter();
    static CCode* code = Make("push.i.e 1\npop.v.i local.v0\npush.l.v v0\nret.v", "bench_short", 3);
    ZQObjectBase self(4, KIND_UNSET);
    for (auto _ : state) {
        ScriptValue result = ScriptValue::Undefined();
        VM::Exec(code, Variable_InstanceOf(&self), nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        benchmark::DoNotOptimize(result);
    }
}
// The int32 loop debugged: a connected debugger that asks nothing (its service is
// due every half second) and 100 breakpoints in other code.
bool DebuggerConnected() { return true; }
int64_t g_lastService = 0;
void DebuggerIdle() {}
void BM_VmLoopDebugger(benchmark::State& state) {
    SetUpInterpreter();
    std::vector<uint32_t> other(100, 0x9E000000u);  // popz words
    VM_ClearBreakpoints();
    for (uint32_t& word : other) VM_BreakpointAdd(reinterpret_cast<uint8_t*>(&word));
    VMDebuggerHooks hooks;
    hooks.connected = &DebuggerConnected;
    hooks.update = &DebuggerIdle;
    hooks.waitWhilePaused = &DebuggerIdle;
    hooks.lastServiceTime = &g_lastService;
    VM_SetDebuggerHooks(hooks);
    RunOurs(state, kLoopInt32, 10000000.0);
    VM_SetDebuggerHooks(VMDebuggerHooks{});
    VM_ClearBreakpoints();
}
void BM_LuaLoop(benchmark::State& state) { RunLua(state, kLuaLoop); }
void BM_LuaFib(benchmark::State& state) { RunLua(state, kLuaFib); }
void BM_LuaJitLoop(benchmark::State& state) { RunLua(state, kLuaLoop, "luajit -joff"); }
void BM_LuaJitFib(benchmark::State& state) { RunLua(state, kLuaFib, "luajit -joff"); }

// Medians of repetitions, so a burst of load on the machine does not decide.
BENCHMARK(BM_VmLoopInt32)->Name("loop-int32/velmor")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_VmLoopValue)->Name("loop-value/velmor")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_VmLoopInt32General)
    ->Name("loop-int32-general/velmor")
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::Repeated);
BENCHMARK(BM_VmLoopValueGeneral)
    ->Name("loop-value-general/velmor")
    ->Unit(benchmark::kMillisecond)
    ->Apply(bench::Repeated);
BENCHMARK(BM_VmLoopGlobal)->Name("loop-global/velmor")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_VmLoopSelf)->Name("loop-self/velmor")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_VmShortRun)->Name("short-run/velmor");
BENCHMARK(BM_VmLoopDebugger)->Name("loop-int32-debugger/velmor")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_LuaLoop)
    ->Name("loop/lua")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(bench::Repeated);
BENCHMARK(BM_VmFib)->Name("fib27/velmor")->Unit(benchmark::kMillisecond)->Apply(bench::Repeated);
BENCHMARK(BM_LuaFib)
    ->Name("fib27/lua")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(bench::Repeated);
BENCHMARK(BM_LuaJitLoop)
    ->Name("loop/luajit-joff")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(bench::Repeated);
BENCHMARK(BM_LuaJitFib)
    ->Name("fib27/luajit-joff")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3)
    ->Apply(bench::Repeated);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunWithRatios(argc, argv,
                                {{"loop-int32/velmor", "loop/lua", "(target <= 1.3)", true},
                                 {"loop-value/velmor", "loop/lua", "(target <= 1.3)", true},
                                 {"fib27/velmor", "fib27/lua", "(target <= 1.3)", true},
                                 {"loop-int32-general/velmor", "loop/lua", "(target <= 1.3)", true},
                                 {"loop-value-general/velmor", "loop/lua", "(target <= 1.3)", true},
                                 {"loop-global/velmor", "loop/lua", "(target <= 1.3)", true},
                                 {"loop-self/velmor", "loop/lua", "(target <= 1.3)", true},
                                 {"loop-int32-debugger/velmor", "loop-int32/velmor", "(target <= 1.25)", false, true},
                                 {"loop-int32/velmor", "loop/luajit-joff", "(target <= 1.0)", true},
                                 {"loop-value/velmor", "loop/luajit-joff", "(target <= 1.0)", true},
                                 {"loop-int32-general/velmor", "loop/luajit-joff", "(target <= 1.0)", true},
                                 {"loop-value-general/velmor", "loop/luajit-joff", "(target <= 1.0)", true},
                                 {"loop-global/velmor", "loop/luajit-joff", "(target <= 1.0)", true},
                                 {"loop-self/velmor", "loop/luajit-joff", "(target <= 1.0)", true},
                                 {"fib27/velmor", "fib27/luajit-joff", "(target <= 1.0)", true}});
}
