// Breakpoints, the debugging loop's stops and the disassembler's lines.
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "core/code/line_table.h"
#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "vm_test_support.h"

namespace vmtest {
namespace {

struct DebuggerProbe {
    static int waits;
    static std::vector<int32_t> stops;  // instruction pc at each wait
    static bool connected;
    static void Wait() {
        ++waits;
        stops.push_back(VMRun.CurrentState != nullptr ? VMRun.CurrentState->pc : -1);
    }
    static bool Connected() { return connected; }
};
int DebuggerProbe::waits = 0;
std::vector<int32_t> DebuggerProbe::stops;
bool DebuggerProbe::connected = false;

class VmDebugTest : public VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        DebuggerProbe::waits = 0;
        DebuggerProbe::stops.clear();
        DebuggerProbe::connected = false;
        VMDebuggerHooks hooks;
        hooks.connected = &DebuggerProbe::Connected;
        hooks.waitWhilePaused = &DebuggerProbe::Wait;
        VM_SetDebuggerHooks(hooks);
        VMDebug.Step = VMStepRequest{};
    }
    void TearDown() override {
        VMDebug.Step = VMStepRequest{};
        VmTest::TearDown();
    }
    uint32_t WordAt(CCode* code, int32_t offset) {
        uint32_t word;
        std::memcpy(&word, code->bytecode->code + offset, 4);
        return word;
    }
};

TEST_F(VmDebugTest, BreakpointOnAnInstructionWithAnOperandRunsItOnceAndStays) {
    for (bool connected : {false, true}) {
        SCOPED_TRACE(connected ? "debugging loop" : "plain loop");
        DebuggerProbe::connected = connected;
        DebuggerProbe::waits = 0;
        TestInstance& self = AddInstance(100001 + static_cast<int32_t>(world_.instances.size()), 0);
        // A loop of three passes whose body starts with an 8-byte push.
        CCode* code = Make(R"(
            push.i 0
            pop.v.i local.v0
        loop:
            push.i 7
            push.v self.v3
            conv.v.i
            add.i.i
            pop.v.i self.v3
            push.l.v v0
            push.i.e 1
            add.i.v
            pop.v.v local.v0
            push.l.v v0
            push.i 3
            set.i.v lt
            bt loop
            push.v self.v3
            ret.v
        )");
        *Slot(self, 3) = ScriptValue::Real(0);
        const int32_t target = 16;  // push.i 7
        const uint32_t original = WordAt(code, target);
        ASSERT_EQ(original >> 24, 0xC0u);
        ASSERT_TRUE(VM_BreakpointAdd(code->bytecode->code + target));
        ScriptValue result = ScriptValue::Undefined();
        VM::Exec(code, self.AsInstance(), nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        EXPECT_EQ(result.real, 21.0);                         // the push ran once per pass
        EXPECT_EQ(WordAt(code, target), VM_BREAKPOINT_WORD);  // still in place
        EXPECT_EQ(DebuggerProbe::waits, connected ? 3 : 0);
        EXPECT_TRUE(VM_BreakpointRemove(code->bytecode->code + target));
        EXPECT_EQ(WordAt(code, target), original);
        EXPECT_EQ(TakeError(), "");
    }
}

TEST_F(VmDebugTest, BreakpointOverABreakWordWithAnOperandStepsPastTheOperand) {
    TestInstance& self = AddInstance(100001, 0);
    // A break word whose type gives it an 8-byte operand, then push.i.e 7; ret.i.
    std::vector<uint32_t> words = {0xFF000000u, 0xC0000000u, 0x02000006u, 0x840F0007u, 0x9C020000u};
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    for (int run = 0; run < 4; ++run) {
        const bool patched = (run & 1) != 0;  // with a breakpoint over the word, or the word alone
        DebuggerProbe::connected = (run & 2) != 0;
        CCode code(-1, false);
        code.name = "break_operand";
        code.bytecode = new VMBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
        if (patched) {
            ASSERT_TRUE(VM_BreakpointAdd(bytes.data()));
        }
        ScriptValue result = ScriptValue::Undefined();
        VM::Exec(&code, self.AsInstance(), nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
        EXPECT_EQ(result.real, 7.0) << run;
        if (patched) {
            EXPECT_TRUE(VM_BreakpointRemove(bytes.data()));
        }
        EXPECT_EQ(TakeError(), "");
    }
}

TEST_F(VmDebugTest, StepAndPauseStopAtTheRightInstruction) {
    AddInstance(100001, 0);
    DebuggerProbe::connected = true;
    CCode* code = Make(R"(
        push.i 1
        pop.v.i local.v0
        push.i 2
        pop.v.i local.v1
        push.l.v v1
        ret.v
    )");
    // Line 1 covers offsets 0..15, line 2 from 16 on.
    static const char kSource[] = "a = 1;\nb = 2;\nreturn b;";
    static LineTableEntry table[] = {{0, 0}, {16, 7}, {32, 14}};
    code->sourceText = kSource;
    code->lineTable = new VMBuffer(reinterpret_cast<uint8_t*>(table), sizeof table);

    VMDebug.Step.mode = 0;
    VMDebug.Step.sourceText = kSource;
    VMDebug.Step.line = 1;
    VMDebug.Step.callDepth = 0;
    ScriptValue result = ScriptValue::Undefined();
    VM::Exec(code, world_.instances[0].AsInstance(), nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    ASSERT_EQ(DebuggerProbe::waits, 1);
    EXPECT_EQ(DebuggerProbe::stops[0], 16);  // the first instruction of line 2
    EXPECT_EQ(VMDebug.Step.mode, -1);
    EXPECT_EQ(result.real, 2.0);

    // A pause request stops at the next instruction.
    DebuggerProbe::stops.clear();
    VMDebug.Step.pauseRequested = true;
    VM::Exec(code, world_.instances[0].AsInstance(), nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    ASSERT_EQ(DebuggerProbe::stops.size(), 1u);
    EXPECT_EQ(DebuggerProbe::stops[0], 0);
    EXPECT_FALSE(VMDebug.Step.pauseRequested);
    EXPECT_EQ(result.real, 2.0);
}

TEST_F(VmDebugTest, DebuggerIsServicedDuringLongRuns) {
    AddInstance(100001, 0);
    static int updates;
    static int64_t lastService;
    updates = 0;
    lastService = 0;  // long ago
    VMDebuggerHooks hooks;
    hooks.connected = &DebuggerProbe::Connected;
    hooks.waitWhilePaused = &DebuggerProbe::Wait;
    hooks.update = [] {
        ++updates;
        lastService = INT64_MAX / 2;  // just serviced: not again for a long time
    };
    hooks.lastServiceTime = &lastService;
    VM_SetDebuggerHooks(hooks);
    DebuggerProbe::connected = true;
    VMDebug.InstructionCounter = 0;
    // About 45000 instructions: the clock is read twice, the debugger serviced once.
    Run(std::string("push.i 5000\npop.v.i local.v0\n") + kCountDownLocalV0);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(TakeError(), "");
}

// A debugged run with nothing asked of it runs in the plain loop and serves the
// debugger at the branch pump (every 4096 branches). What the service asks takes
// effect at once: a breakpoint it sets in the running code stops the next pass, a
// pause it requests stops the next instruction.
class VmDebugServiceTest : public VmDebugTest {
protected:
    // 20000 passes of a loop whose counter is self.v3; the loop's head is at 16.
    static constexpr const char* kLoop = R"(
        push.i 0
        pop.v.i self.v3
    loop:
        push.v self.v3
        push.i.e 1
        add.i.v
        pop.v.v self.v3
        push.v self.v3
        push.i 20000
        set.i.v lt
        bt loop
        push.v self.v3
        ret.v
    )";
    static constexpr int32_t kHead = 16;

    static inline std::function<void()> onService;
    static inline int64_t lastService = 0;
    static inline std::vector<double> counterAtStop;
    static inline TestInstance* self = nullptr;

    static double Counter() { return self->object->slots[3].real; }

    void Install() {
        lastService = -1000000000000LL;  // long ago: the first pump serves
        counterAtStop.clear();
        VMDebuggerHooks hooks;
        hooks.connected = &DebuggerProbe::Connected;
        hooks.waitWhilePaused = [] {
            DebuggerProbe::Wait();
            counterAtStop.push_back(Counter());
        };
        hooks.update = [] {
            lastService = INT64_MAX / 2;  // not again in this run
            if (onService) onService();
        };
        hooks.lastServiceTime = &lastService;
        VM_SetDebuggerHooks(hooks);
        DebuggerProbe::connected = true;
    }
    void TearDown() override {
        onService = nullptr;
        VmDebugTest::TearDown();
    }
};

TEST_F(VmDebugServiceTest, BreakpointSetByTheServiceStopsEveryPassAfter) {
    self = &AddInstance(100001, 0);
    CCode* code = Make(kLoop);
    uint8_t* head = code->bytecode->code + kHead;
    double counterAtService = -1;
    onService = [&] {
        counterAtService = Counter();
        ASSERT_TRUE(VM_BreakpointAdd(head));
    };
    Install();
    VMDebug.InstructionCounter = 0;
    ScriptValue result = ScriptValue::Undefined();
    VM::Exec(code, self->AsInstance(), nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(result.real, 20000.0);  // the instruction under the breakpoint ran once a pass
    ASSERT_GT(counterAtService, 0.0);
    ASSERT_LT(counterAtService, 20000.0);
    // The pass right after the service stops, and so does every one after it.
    ASSERT_FALSE(counterAtStop.empty());
    EXPECT_EQ(counterAtStop.front(), counterAtService);
    EXPECT_EQ(static_cast<double>(counterAtStop.size()), 20000.0 - counterAtService);
    for (int32_t pc : DebuggerProbe::stops) ASSERT_EQ(pc, kHead);
    // No step or pause was asked: the debugging loop's instruction checks never ran.
    EXPECT_EQ(VMDebug.InstructionCounter, 0);
    EXPECT_TRUE(VM_BreakpointRemove(head));
    EXPECT_EQ(TakeError(), "");
}

TEST_F(VmDebugServiceTest, PauseRequestedByTheServiceStopsTheNextInstruction) {
    self = &AddInstance(100001, 0);
    CCode* code = Make(kLoop);
    double counterAtService = -1;
    onService = [&] {
        counterAtService = Counter();
        VMDebug.Step.pauseRequested = true;
    };
    Install();
    ScriptValue result = ScriptValue::Undefined();
    VM::Exec(code, self->AsInstance(), nullptr, &result, nullptr, 0, nullptr, 0, nullptr);
    EXPECT_EQ(result.real, 20000.0);
    ASSERT_EQ(DebuggerProbe::stops.size(), 1u);
    // The pump ran in the loop's branch: the stop is the loop's head, before the
    // counter moved again.
    EXPECT_EQ(DebuggerProbe::stops[0], kHead);
    EXPECT_EQ(counterAtStop[0], counterAtService);
    EXPECT_FALSE(VMDebug.Step.pauseRequested);
    EXPECT_EQ(TakeError(), "");
}

TEST_F(VmDebugTest, BreakpointTableFillsAndRestores) {
    uint8_t code[8 * 4] = {};
    for (int i = 0; i < 8; ++i) code[i * 4 + 3] = 0x9E;  // popz
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(VM_BreakpointAdd(code + i * 4));
    EXPECT_FALSE(VM_BreakpointAdd(code));  // already has one
    VM_RemoveBreakpoints();
    EXPECT_EQ(code[3], 0x9E);
    VM_InsertBreakpoints();
    EXPECT_EQ(code[3], 0xFF);
    VM_ClearBreakpoints();
    EXPECT_FALSE(VM_BreakpointRemove(code));
}

// ---------------------------------------------------------------------------
// Disassembly

std::string Pad(std::string line, size_t column) {
    while (line.size() < column) line += ' ';
    return line;
}

// One expected line: offset, bytes, mnemonic with its suffix width, operand.
std::string Expected(int32_t offset, const std::string& bytes, const std::string& name, int suffixColumns,
                     const std::string& suffixes, const std::string& operand) {
    char head[16];
    std::snprintf(head, sizeof head, "%08x : ", static_cast<unsigned>(offset));
    std::string line = Pad(std::string(head) + bytes, 36) + name + suffixes;
    // The operand column counts suffix widths as 2 (one type) or 4 (two types).
    const size_t column = 36 + name.size() + static_cast<size_t>(suffixColumns);
    const size_t padTo = column < 46 ? 46 : column;
    line += std::string(padTo - column, ' ');
    return line + operand + "\n";
}

TEST_F(VmTest, DisassemblyColumns) {
    const int32_t builtin = Function_Add("vm_disasm_probe", nullptr, 0) - 1;
    CCode* code = Make(
        "push.i.e 5\n"
        "push.d 1.5\n"
        "push.s \"hi\"\n"
        "pop.v.i self.v3\n"
        "push.l.v v1\n"
        "start:\n"
        "bf start\n"
        "call.i " +
        std::to_string(builtin) +
        "(0)\n"
        "call.i 100002(1)\n"
        "set.i.v lt\n"
        "ret.v\n"
        "break\n");
    TErrStreamConsole out;
    VM_Disassemble("scr_sample", code->bytecode, &out);

    auto bytesOf = [](std::initializer_list<uint32_t> words) {
        std::string s;
        char b[3];
        for (uint32_t w : words)
            for (int i = 0; i < 4; ++i) {
                std::snprintf(b, sizeof b, "%02x", (w >> (8 * i)) & 0xFF);
                s += b;
            }
        return s;
    };
    const uint32_t callWord = 0xD9020000u;
    std::string expected;
    expected += Expected(0, bytesOf({0x840F0005u}), "push.i", 2, ".e", "");
    expected += Expected(4, bytesOf({0xC0000000u, 0x00000000u, 0x3FF80000u}), "push", 2, ".d", "1.500000");
    expected += Expected(16, bytesOf({0xC0060000u, 0u}), "push", 2, ".s", "\"hi\"");
    expected += Expected(24, bytesOf({0x4525FFFFu, 0xA0000000u | 100003u}), "pop", 4, ".v.i",
                         std::string("$") + Variable_GetName("scr_sample", -1, 100003) + "$");
    expected += Expected(32, bytesOf({0xC1050000u, 100001u}), "push.l", 2, ".v", "$unknown$");
    expected += Expected(40, bytesOf({0xB8000000u}), "bf", 0, "", "0x00000028");
    expected += Expected(44, bytesOf({callWord, static_cast<uint32_t>(builtin)}), "call", 2, ".i", "vm_disasm_probe");
    expected += Expected(52, bytesOf({callWord | 1u, 100002u}), "call", 2, ".i", "100002");
    expected += Expected(60, bytesOf({0x15520100u}), "set", 4, ".i.v", "");
    expected += Expected(64, bytesOf({0x9C050000u}), "ret", 2, ".v", "");
    expected += Expected(68, bytesOf({0xFFFF0000u}), "break", 0, "", "0");
    EXPECT_EQ(std::string(out.Text()), expected);
}

TEST(VmNames, OpcodeAndTypeNames) {
    EXPECT_STREQ(VM_OpcodeName(0x99), "call");
    EXPECT_STREQ(VM_OpcodeName(0xD9), "call");
    EXPECT_STREQ(VM_OpcodeName(0x05), "popv");
    EXPECT_STREQ(VM_OpcodeName(0x17), "unknown");
    EXPECT_STREQ(VM_TypeName(7), ".ds");
    EXPECT_STREQ(VM_TypeName(9), "");
    EXPECT_STREQ(VM_TypeName(15), ".e");
}

TEST(VmDisassembly, DamagedCodeStopsAtTheEnd) {
    // A push.d whose operand is cut short, then a partial word.
    const uint8_t code[] = {0x00, 0x00, 0x00, 0xC0, 0x00, 0x00};
    TErrStreamConsole out;
    EXPECT_EQ(VM_DisassembleInstruction("x", code, sizeof code, 0, &out), static_cast<int32_t>(sizeof code));
    EXPECT_NE(std::string(out.Text()).find("push.d"), std::string::npos);
}

}  // namespace
}  // namespace vmtest
