// The runner's debugger commands called as the link calls them: breakpoints on
// instruction starts of live bytecode, the 255-entry limit, steps, buffer blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/code/code.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_stack.h"
#include "core/value/value.h"
#include "net/debugger.h"
#include "net/debugger_wire.h"
#include "runner/debug/debug_link.h"
#include "runner/debug/debug_refs.h"

namespace {

constexpr uint32_t kOperandWord = 0x40000000u;  // an instruction with 8 operand bytes
constexpr uint32_t kPlainWord = 0x01000000u;    // an instruction alone

class DebugCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { VM_ClearBreakpoints(); }
    void TearDown() override {
        VM_ClearBreakpoints();
        for (CCode* code : codes_) delete code;
        VM_Step = VMStepRequest{};
        DebuggerPaused = false;
    }
    // A code object over `words` (kept by the test).
    CCode* MakeCode(int32_t index, std::vector<uint32_t> words) {
        blocks_.push_back(std::move(words));
        auto* code = new CCode(index, false);
        code->bytecode = new VMBuffer(reinterpret_cast<uint8_t*>(blocks_.back().data()),
                                      static_cast<int32_t>(blocks_.back().size() * 4));
        codes_.push_back(code);
        return code;
    }
    static bool Run(int32_t command, const std::vector<uint8_t>& args, std::vector<uint8_t>* out) {
        DebugRequest request(args.data(), static_cast<int64_t>(args.size()));
        if (out == nullptr) return DebugLink_Command(command, request, nullptr);
        DebugReply reply(*out);
        return DebugLink_Command(command, request, &reply);
    }
    static void SetBreakpoints(const std::vector<std::pair<uint64_t, uint32_t>>& entries) {
        std::vector<uint8_t> args;
        DebugReply writer(args);
        writer.U32(static_cast<uint32_t>(entries.size()));
        for (const auto& [position, set] : entries) {
            writer.U64(position);
            writer.U32(set);
        }
        ASSERT_TRUE(Run(9, args, nullptr));
    }
    static int32_t Filled() {
        int32_t n = 0;
        for (const VMBreakpoint& entry : VM_Breakpoints) n += entry.position != nullptr ? 1 : 0;
        return n;
    }

    std::vector<std::vector<uint32_t>> blocks_;
    std::vector<CCode*> codes_;
};

TEST_F(DebugCommandsTest, BreakpointsTakeInstructionStartsOfLiveBytecodeOnly) {
    CCode* code = MakeCode(900003, {kOperandWord, 11, 12, kPlainWord, kPlainWord});
    const uint64_t block = DebugRef_Bytecode(code);
    ASSERT_NE(block, 0u);
    uint32_t* words = blocks_.back().data();
    // Set twice: one entry; the word under it is the break instruction.
    SetBreakpoints({{block + 12, 1}, {block + 12, 1}});
    EXPECT_EQ(Filled(), 1);
    EXPECT_EQ(words[3], VM_BREAKPOINT_WORD);
    // Cleared once: the word is back.
    SetBreakpoints({{block + 12, 0}});
    EXPECT_EQ(Filled(), 0);
    EXPECT_EQ(words[3], kPlainWord);
    // Operand words, offsets past the block, unaligned offsets, other kinds and dead
    // blocks are ignored.
    SetBreakpoints({{block + 4, 1}, {block + 8, 1}, {block + 20, 1}, {block + 2, 1}, {block + 13, 1}});
    EXPECT_EQ(Filled(), 0);
    SetBreakpoints({{(uint64_t{0x02} << 56) + 12, 1}, {DebugRef_Bytecode(code) + (uint64_t{7} << 32), 1}});
    EXPECT_EQ(Filled(), 0);
    EXPECT_EQ(std::vector<uint32_t>(words, words + 5), (std::vector<uint32_t>{kOperandWord, 11, 12, kPlainWord, kPlainWord}));
    // An instruction start found past a set breakpoint is still one.
    SetBreakpoints({{block + 0, 1}, {block + 16, 1}});
    EXPECT_EQ(Filled(), 2);
}

TEST_F(DebugCommandsTest, TheTableHolds255Breakpoints) {
    CCode* code = MakeCode(900004, std::vector<uint32_t>(300, kPlainWord));
    const uint64_t block = DebugRef_Bytecode(code);
    std::vector<std::pair<uint64_t, uint32_t>> entries;
    for (uint32_t i = 0; i < 256; ++i) entries.push_back({block + 4 * i, 1});
    SetBreakpoints(entries);
    EXPECT_EQ(Filled(), 255);
    const uint32_t* words = blocks_.back().data();
    EXPECT_EQ(words[254], VM_BREAKPOINT_WORD);
    EXPECT_EQ(words[255], kPlainWord);  // the 256th was ignored
}

TEST_F(DebugCommandsTest, AStepWithoutARunningScriptResumesWithNoLine) {
    DebuggerPaused = true;
    std::vector<uint8_t> args;
    DebugReply(args).U32(1);
    ASSERT_TRUE(Run(6, args, nullptr));
    EXPECT_FALSE(DebuggerPaused);
    EXPECT_EQ(VM_Step.mode, 1);
    EXPECT_EQ(VM_Step.line, -1);
    EXPECT_EQ(VM_Step.sourceText, nullptr);
}

TEST_F(DebugCommandsTest, BufferBlocksAreCutToTheLastBlock) {
    const int32_t index = Buffer_Create(2500, BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Data(index);
    for (int32_t i = 0; i < 2500; ++i) buffer->GetData()[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> args;
    DebugReply writer(args);
    writer.S32(3);
    writer.S32(index);
    writer.U32(5);
    writer.S32(index);
    writer.U32(1);
    writer.S32(index + 1000);
    writer.U32(0);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Run(16, args, &out));
    DebugRequest reader(out.data(), static_cast<int64_t>(out.size()));
    EXPECT_EQ(reader.U32(), 3u);
    EXPECT_EQ(reader.S32(), index);
    EXPECT_EQ(reader.U32(), 2500u);
    EXPECT_EQ(reader.U32(), static_cast<uint32_t>(BUFFER_GROW));
    EXPECT_EQ(reader.U32(), 1u);
    EXPECT_EQ(reader.U32(), 0u);
    EXPECT_EQ(reader.U32(), 2048u);
    EXPECT_EQ(reader.U32(), 452u);
    EXPECT_EQ(reader.U8(), static_cast<uint8_t>(2048));
    reader.Skip(451);
    EXPECT_EQ(reader.S32(), index);
    reader.Skip(16);
    EXPECT_EQ(reader.U32(), 1024u);
    EXPECT_EQ(reader.U32(), 1024u);
    reader.Skip(1024);
    EXPECT_EQ(reader.S32(), index + 1000);
    EXPECT_EQ(reader.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(reader.Remaining(), 0);
    Buffer_Free(index);
}

// Command 13 for one structure: the reader past the echoed kind, index and start.
std::vector<uint8_t> Contents(uint32_t kind, uint32_t index, int32_t start) {
    std::vector<uint8_t> args;
    DebugReply writer(args);
    writer.U32(1);
    writer.U32(kind);
    writer.U32(index);
    writer.S32(start);
    std::vector<uint8_t> out;
    DebugRequest request(args.data(), static_cast<int64_t>(args.size()));
    DebugReply reply(out);
    EXPECT_TRUE(DebugLink_Command(13, request, &reply));
    return out;
}

TEST_F(DebugCommandsTest, StructureContentsFollowTheCountRules) {
    auto* list = new CDS_List();
    for (int32_t i = 0; i < 60; ++i) {
        const ScriptValue v = ScriptValue::Real(i);
        list->Add(&v);
    }
    const int32_t listIndex = g_DSLists.Add(list);
    struct Case {
        int32_t start;
        uint32_t sentStart, total, count;
    };
    for (const Case& c : {Case{-1, 0, 60, 0}, Case{55, 55, 60, 5}, Case{70, 70, 60, 0}, Case{0, 0, 60, 50}}) {
        const std::vector<uint8_t> out = Contents(0, static_cast<uint32_t>(listIndex), c.start);
        DebugRequest reader(out.data(), static_cast<int64_t>(out.size()));
        reader.Skip(12);
        EXPECT_EQ(reader.U32(), c.sentStart) << c.start;
        EXPECT_EQ(reader.U32(), c.total) << c.start;
        EXPECT_EQ(reader.U32(), c.count) << c.start;
        if (c.count > 0) {
            EXPECT_EQ(reader.U32(), static_cast<uint32_t>(KIND_REAL));
            EXPECT_EQ(reader.F64(), static_cast<double>(c.sentStart));
        }
    }
    delete g_DSLists.Take(listIndex);

    // Grids: the whole grid up to 400 cells, else no column.
    for (int32_t width : {20, 21}) {
        const int32_t gridIndex = g_DSGrids.Add(new CDS_Grid(width, 20));
        const std::vector<uint8_t> out = Contents(5, static_cast<uint32_t>(gridIndex), -1);
        DebugRequest reader(out.data(), static_cast<int64_t>(out.size()));
        reader.Skip(16);
        EXPECT_EQ(reader.U32(), static_cast<uint32_t>(width));
        EXPECT_EQ(reader.U32(), 20u);
        EXPECT_EQ(reader.U32(), width == 20 ? 20u : 0u);
        EXPECT_EQ(reader.Remaining(), width == 20 ? 400 * 12 : 0);  // real cells: kind word and f64
        delete g_DSGrids.Take(gridIndex);
    }

    // A stack reads from the top; an undefined value is its kind word alone.
    auto* stack = new CDS_Stack();
    for (const char* text : {"a", "b", "c"}) {
        ScriptValue v = ScriptValue::Real(0);
        ScriptValue_SetString(&v, text);
        stack->Push(&v);
        ScriptValue_Free(&v);
    }
    const ScriptValue undefined = ScriptValue::Undefined();
    stack->Push(&undefined);
    const int32_t stackIndex = g_DSStacks.Add(stack);
    const std::vector<uint8_t> out = Contents(2, static_cast<uint32_t>(stackIndex), 0);
    DebugRequest reader(out.data(), static_cast<int64_t>(out.size()));
    reader.Skip(16);
    EXPECT_EQ(reader.U32(), 4u);
    EXPECT_EQ(reader.U32(), 4u);
    EXPECT_EQ(reader.U32(), static_cast<uint32_t>(KIND_UNDEFINED));
    for (const char* text : {"c", "b", "a"}) {
        EXPECT_EQ(reader.U32(), static_cast<uint32_t>(KIND_STRING));
        EXPECT_EQ(reader.Text(), text);
    }
    EXPECT_EQ(reader.Remaining(), 0);

    // Setting stack position 0 changes the top; an unknown index answers the marker.
    std::vector<uint8_t> args;
    DebugReply writer(args);
    writer.U32(2);
    writer.U32(static_cast<uint32_t>(stackIndex));
    writer.U32(0);
    writer.U32(0);
    writer.U32(0);
    writer.F64(42.5);
    std::vector<uint8_t> answer;
    ASSERT_TRUE(Run(17, args, &answer));
    EXPECT_EQ(answer, (std::vector<uint8_t>{1, 0, 0, 0}));
    ASSERT_EQ(stack->Top()->Kind(), KIND_REAL);
    EXPECT_EQ(stack->Top()->real, 42.5);
    delete g_DSStacks.Take(stackIndex);
    ASSERT_TRUE(Run(17, args, &(answer = {})));
    EXPECT_EQ(answer, (std::vector<uint8_t>{0, 0, 0, 0}));
    const std::vector<uint8_t> absent = Contents(2, static_cast<uint32_t>(stackIndex), 0);
    EXPECT_EQ(std::vector<uint8_t>(absent.begin() + 16, absent.end()), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(DebugCommandsTest, MapEntriesAreSentAndSetInIterationOrder) {
    auto* map = new CDS_Map();
    for (int32_t i = 0; i < 3; ++i) {
        const ScriptValue key = ScriptValue::Real(10 + i);
        const ScriptValue value = ScriptValue::Real(20 + i);
        map->Add(&key, &value);
    }
    const int32_t mapIndex = g_DSMaps.Add(map);
    const MapPair* first = map->FindFirst();
    const MapPair* second = map->FindNext(&first->key);
    std::vector<uint8_t> out = Contents(1, static_cast<uint32_t>(mapIndex), 1);
    DebugRequest reader(out.data(), static_cast<int64_t>(out.size()));
    reader.Skip(16);
    EXPECT_EQ(reader.U32(), 3u);
    EXPECT_EQ(reader.U32(), 2u);
    reader.Skip(4);
    EXPECT_EQ(reader.F64(), second->key.real);
    reader.Skip(4);
    EXPECT_EQ(reader.F64(), second->value.real);
    reader.Skip(24);
    EXPECT_EQ(reader.Remaining(), 0);
    // Entry 1 in that order takes the value; its key stays.
    std::vector<uint8_t> args;
    DebugReply writer(args);
    for (uint32_t word : {1u, static_cast<uint32_t>(mapIndex), 1u, 0u, 1u}) writer.U32(word);
    writer.Text("edited");
    std::vector<uint8_t> answer;
    ASSERT_TRUE(Run(17, args, &answer));
    EXPECT_EQ(answer, (std::vector<uint8_t>{1, 0, 0, 0}));
    ASSERT_EQ(second->value.Kind(), KIND_STRING);
    EXPECT_STREQ(ScriptValue_GetString(&second->value), "edited");
    delete g_DSMaps.Take(mapIndex);
}

}  // namespace
