/*
 * Gives each VM test a fresh interpreter setup and turns assembler text into code it can run.
 * SetUp installs a fake instance world, a new global object and game tables, and TearDown removes
 * them and puts back the saved run flags and global object. In between, Run assembles its text
 * through Make and executes the result, while Make also publishes the program's literals through
 * the shared string pointer that the game tables read.
 */
#include "vm_test_support.h"

#include <cstring>

#include "core/console.h"

namespace vmtest {

namespace {
std::vector<std::string>* g_strings = nullptr;
// An empty literal is returned as null, not as an empty string. The index is not checked here, so
// callers must keep it below the published stringCount.
const char* StringText(int32_t index) {
    const std::string& text = (*g_strings)[static_cast<size_t>(index)];
    return text.empty() ? nullptr : text.c_str();
}
}  // namespace

void VmTest::SetUp() {
    savedChained_ = RunFlags.Chained;
    savedNoDialogs_ = RunFlags.HeadlessNoDialogs;
    // A fatal interpreter error ends only the run.
    RunFlags.Chained = true;
    RunFlags.HeadlessNoDialogs = true;
    Error_ResetRun();
    Console_ForgetRepeats();  // an error an earlier test reported is no repeat here
    VM_ClearLastError();
    MessageBox_SetResponder([this](const std::string& title, const std::string& text, const std::vector<std::string>&) {
        boxes_.push_back(title + "|" + text);
        return 0;
    });
    VM_Init();
    Instance_SetWorld(&world_);
    savedGlobal_ = Variable.GlobalObject;
    Variable.GlobalObject = new ZQObjectBase(kSlots, KIND_UNSET);

    g_strings = &strings_;
    VMGameTables tables;
    tables.stringText = &StringText;
    tables.stringCount = 0;
    tables.localSlotCount = 4;
    VM_SetGameTables(tables);
}

void VmTest::TearDown() {
    VM_SetServiceHooks(VMServiceHooks{});
    VM_SetDebuggerHooks(VMDebuggerHooks{});
    VM_SetGameTables(VMGameTables{});
    VM_ClearBreakpoints();
    ScriptException_Clear();
    Code_SetInterpreter(nullptr);
    Error_SetInterpreterHooks(ErrorInterpreterHooks{});
    codes_.clear();
    // The entries hold raw objects allocated by AddInstance, so these are deleted while the list
    // can still reach them.
    for (TestInstance& t : world_.instances) delete t.object;
    world_.instances.clear();
    Instance_SetWorld(nullptr);
    delete Variable.GlobalObject;
    Variable.GlobalObject = savedGlobal_;
    MessageBox_SetResponder(nullptr);
    Error_ResetRun();
    RunFlags.Chained = savedChained_;
    RunFlags.HeadlessNoDialogs = savedNoDialogs_;
    Run_ClearPendingRoom();
}

CCode* VmTest::Make(const std::string& text, const char* name, uint16_t locals) {
    qasm::Program program;
    std::string error;
    EXPECT_TRUE(qasm::Assemble(text, &program, &error)) << error;
    // push.s operands index the program's own literals.
    if (!program.strings.empty()) strings_ = program.strings;
    // Starting from the current tables keeps the text callback and the slot count set in SetUp. A
    // program with two literals sets stringCount to 2, and a later one without literals leaves
    // both in place.
    VMGameTables tables = VM_GameTables();
    tables.stringCount = static_cast<int32_t>(strings_.size());
    VM_SetGameTables(tables);

    auto test = std::make_unique<TestCode>();
    test->bytes = qasm::Bytes(program);
    test->code = std::make_unique<CCode>(-1, false);
    test->code->name = name;
    test->code->bytecode = new VMBuffer(test->bytes.data(), static_cast<int32_t>(test->bytes.size()));
    test->code->localsCount = locals;
    CCode* code = test->code.get();
    // codes_ owns the entry from here on, so the returned pointer stays valid until TearDown
    // clears the list.
    codes_.push_back(std::move(test));
    return code;
}

ScriptValue VmTest::Run(const std::string& text, CInstance* self, ScriptValue initial) {
    CCode* code = Make(text);
    // Without an explicit self the first instance added is used; in an empty world self stays
    // null.
    if (self == nullptr && !world_.instances.empty()) self = world_.instances[0].AsInstance();
    ScriptValue result = initial;
    VM::Exec(code, self, self, &result, nullptr, 0, nullptr, 0, nullptr);
    return result;
}

TestInstance& VmTest::AddInstance(int32_t id, int32_t objectIndex) {
    world_.instances.push_back(TestInstance{new ZQObjectBase(kSlots, KIND_UNSET), id, objectIndex});
    return world_.instances.back();
}

std::string VmTest::TakeError() {
    std::string text = VM_LastErrorText();
    VM_ClearLastError();
    Error_ResetRun();
    return text;
}

}  // namespace vmtest
