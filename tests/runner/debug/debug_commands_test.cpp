// The runner's debugger commands called as the link calls them: breakpoints on
// instruction starts of live bytecode, the 255-entry limit, steps, buffer blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/code/code.h"
#include "core/registry/variable_registry.h"
#include "core/static_tables.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_stack.h"
#include "net/debugger.h"
#include "net/debugger_wire.h"
#include "net/net_socket.h"
#include "qxdebug.h"
#include "runner/debug/debug_link.h"
#include "runner/debug/debug_refs.h"
#include "runner/debug/debug_writers.h"
#include "runner/variables/builtin_variables.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "script/js_object.h"

namespace {

// Its 8 operand bytes are the two words that follow, so the block {kOperandWord, 11, 12,
// kPlainWord, kPlainWord} has instruction starts at byte offsets 0, 12 and 16.
constexpr uint32_t kOperandWord = 0x40000000u;  // an instruction with 8 operand bytes
constexpr uint32_t kPlainWord = 0x01000000u;    // an instruction alone

// Commands go straight into DebugLink_Command with hand-built payloads, so these tests need no
// socket. VMDebug and DebugLink are globals shared with the whole test program, which is why the
// fixture puts back what a test changes in them.
class DebugCommandsTest : public ::testing::Test {
protected:
    void SetUp() override { VM_ClearBreakpoints(); }
    void TearDown() override {
        // Entries hold positions inside the test's bytecode, so the table is emptied before the
        // code objects go.
        VM_ClearBreakpoints();
        for (CCode* code : codes_) delete code;
        // The step test leaves a mode behind, and a later test must not start with a step pending.
        VMDebug.Step = VMStepRequest{};
        DebugLink.Paused = false;
    }
    // A code object over `words` (kept by the test).
    CCode* MakeCode(int32_t index, std::vector<uint32_t> words) {
        // The code object runs over this vector's own storage, which lets a test see patched words
        // through blocks_. Growing blocks_ moves the inner vectors but not their heap data, so
        // pointers taken earlier stay good.
        blocks_.push_back(std::move(words));
        auto* code = new CCode(index, false);
        // The size is in bytes: five words give 20, which makes offset 20 the first one past the
        // block.
        code->bytecode = new VMBuffer(reinterpret_cast<uint8_t*>(blocks_.back().data()),
                                      static_cast<int32_t>(blocks_.back().size() * 4));
        codes_.push_back(code);
        return code;
    }
    // Passing no `out` calls the command without a reply writer, as the breakpoint and step tests
    // do. Otherwise the reply is appended to `out`, so a vector used twice has to be emptied in
    // between.
    static bool Run(int32_t command, const std::vector<uint8_t>& args, std::vector<uint8_t>* out) {
        DebugRequest request(args.data(), static_cast<int64_t>(args.size()));
        if (out == nullptr) return DebugLink_Command(command, request, nullptr);
        DebugReply reply(*out);
        return DebugLink_Command(command, request, &reply);
    }
    // Payload of command 9: a u32 count, then for each entry a u64 position and a u32 that is 1 to
    // set and 0 to clear.
    static void SetBreakpoints(const std::vector<std::pair<uint64_t, uint32_t>>& entries) {
        std::vector<uint8_t> args;
        DebugReply writer(args);
        writer.U32(static_cast<uint32_t>(entries.size()));
        for (const auto& [position, set] : entries) {
            writer.U64(position);
            writer.U32(set);
        }
        // A failed ASSERT returns from this helper and not from the test that called it; the
        // checks after the call still run.
        ASSERT_TRUE(Run(9, args, nullptr));
    }
    static int32_t Filled() {
        int32_t n = 0;
        // A null position marks a free entry.
        for (const VMBreakpoint& entry : VMDebug.Breakpoints) n += entry.position != nullptr ? 1 : 0;
        return n;
    }

    // Keeps the words alive for as long as the code objects in codes_ refer to them.
    std::vector<std::vector<uint32_t>> blocks_;
    std::vector<CCode*> codes_;
};

TEST_F(DebugCommandsTest, BreakpointsTakeInstructionStartsOfLiveBytecodeOnly) {
    CCode* code = MakeCode(900003, {kOperandWord, 11, 12, kPlainWord, kPlainWord});
    // The reference takes a byte offset by plain addition: block + 12 names the fourth word.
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
    // The first position has a usable offset, 12, but the value 2 in its top byte, a different
    // kind of reference. The second takes the valid reference and adds 7 from bit 32 up, so it no
    // longer names the block that is live.
    SetBreakpoints({{(uint64_t{0x02} << 56) + 12, 1}, {DebugRef_Bytecode(code) + (uint64_t{7} << 32), 1}});
    EXPECT_EQ(Filled(), 0);
    // Comparing all five words shows that the refused requests wrote nothing into the block, not
    // just that no entry was filled.
    EXPECT_EQ(std::vector<uint32_t>(words, words + 5),
              (std::vector<uint32_t>{kOperandWord, 11, 12, kPlainWord, kPlainWord}));
    // An instruction start found past a set breakpoint is still one.
    SetBreakpoints({{block + 0, 1}, {block + 16, 1}});
    // When offset 16 is checked, the word at offset 0 is already the break word and no longer the
    // operand instruction; both positions are still accepted.
    EXPECT_EQ(Filled(), 2);
}

TEST_F(DebugCommandsTest, TheTableHolds255Breakpoints) {
    // With 300 plain words every position asked for is a valid instruction start, so a refusal can
    // come from the table's limit alone.
    CCode* code = MakeCode(900004, std::vector<uint32_t>(300, kPlainWord));
    const uint64_t block = DebugRef_Bytecode(code);
    std::vector<std::pair<uint64_t, uint32_t>> entries;
    // One more than the limit: offsets 0 to 1020, all inside the 1200-byte block.
    for (uint32_t i = 0; i < 256; ++i) entries.push_back({block + 4 * i, 1});
    SetBreakpoints(entries);
    EXPECT_EQ(Filled(), 255);
    const uint32_t* words = blocks_.back().data();
    // Entries are taken in request order, so the 255th, at word index 254, is the last one that
    // fits.
    EXPECT_EQ(words[254], VM_BREAKPOINT_WORD);
    EXPECT_EQ(words[255], kPlainWord);  // the 256th was ignored
}

TEST_F(DebugCommandsTest, AStepWithoutARunningScriptResumesWithNoLine) {
    // Set by hand so that the step command has a pause to end.
    DebugLink.Paused = true;
    std::vector<uint8_t> args;
    // The temporary writer appends to args, so the payload is one u32, the step mode.
    DebugReply(args).U32(1);
    ASSERT_TRUE(Run(6, args, nullptr));
    EXPECT_FALSE(DebugLink.Paused);
    EXPECT_EQ(VMDebug.Step.mode, 1);
    // No script is running, so there is no current line or source to measure the step against; -1
    // and null say so.
    EXPECT_EQ(VMDebug.Step.line, -1);
    EXPECT_EQ(VMDebug.Step.sourceText, nullptr);
}

TEST_F(DebugCommandsTest, BufferBlocksAreCutToTheLastBlock) {
    const int32_t index = Buffer_Create(2500, BUFFER_GROW, 1);
    IBuffer* buffer = Buffer_Data(index);
    // Each byte is the low byte of its offset, so a byte read back tells where in its 256-byte
    // stretch it came from.
    for (int32_t i = 0; i < 2500; ++i) buffer->GetData()[i] = static_cast<uint8_t>(i);
    std::vector<uint8_t> args;
    DebugReply writer(args);
    // The request is a count, then pairs of buffer index and block number. Blocks are 1024 bytes:
    // 2500 bytes make blocks 0, 1 and 2, and the last one is short.
    writer.S32(3);
    writer.S32(index);
    // Block 5 would start at 5120, past the end, so it is cut to block 2, which starts at 2048 and
    // has 2500 - 2048 = 452 bytes.
    writer.U32(5);
    writer.S32(index);
    writer.U32(1);
    // An index this far above the one just made stands for a buffer that does not exist.
    writer.S32(index + 1000);
    writer.U32(0);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Run(16, args, &out));
    DebugRequest reader(out.data(), static_cast<int64_t>(out.size()));
    EXPECT_EQ(reader.U32(), 3u);
    EXPECT_EQ(reader.S32(), index);
    // After the echoed index come the size, the type, the alignment, a word that is 0 here, the
    // start of the block sent, its length and then its bytes.
    EXPECT_EQ(reader.U32(), 2500u);
    EXPECT_EQ(reader.U32(), static_cast<uint32_t>(BUFFER_GROW));
    EXPECT_EQ(reader.U32(), 1u);
    EXPECT_EQ(reader.U32(), 0u);
    EXPECT_EQ(reader.U32(), 2048u);
    EXPECT_EQ(reader.U32(), 452u);
    // Offset 2048 is a multiple of 256, so the first byte is 0. With the 451 skipped next, the 452
    // bytes are used up; that is a multiple of 4, so no padding follows.
    EXPECT_EQ(reader.U8(), static_cast<uint8_t>(2048));
    reader.Skip(451);
    EXPECT_EQ(reader.S32(), index);
    // Passes size, type, alignment and the zero word, which were checked for the first entry.
    reader.Skip(16);
    EXPECT_EQ(reader.U32(), 1024u);
    EXPECT_EQ(reader.U32(), 1024u);
    reader.Skip(1024);
    EXPECT_EQ(reader.S32(), index + 1000);
    // An absent buffer answers this marker where the size would be, and nothing after it.
    EXPECT_EQ(reader.U32(), 0xFFFFFFFFu);
    EXPECT_EQ(reader.Remaining(), 0);
    Buffer_Free(index);
}

TEST_F(DebugCommandsTest, InstanceRecordFieldsAreWhatTheBuiltinVariablesRead) {
    StaticTables_Build();
    InitBuiltinVariables();
    auto* instance = new CInstance(12.5f, -7.25f, 123456, -1, false);
    // The command is given an id and not a pointer, so the instance is entered under its id first.
    Instance_AddToIdHash(instance);
    instance->SetDirection(30.0f);
    instance->SetSpeed(2.0f);
    instance->SetFriction(0.5f);
    // Alarms take 12 words from word 22 on, so alarm 3 lands in word 25, which is checked by
    // itself further down.
    instance->SetAlarm(3, 17);
    instance->imageBlend = 0x00FF00u;
    instance->persistent = true;
    instance->SetDepth(-40.0f);
    instance->timelineIndex = 2;
    instance->timelineLoop = true;
    instance->pathEndAction = 3;
    std::vector<uint8_t> args;
    // Both temporary writers append to the same vector: the count of ids, then the id.
    DebugReply(args).U32(1);
    DebugReply(args).U32(123456);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Run(7, args, &out));
    DebugRequest reader(out.data(), static_cast<int64_t>(out.size()));
    // Each answer starts with the echoed id and a word that is 1 when the instance was found; the
    // record follows.
    ASSERT_EQ(reader.U32(), 1u);
    ASSERT_EQ(reader.U32(), 123456u);
    ASSERT_EQ(reader.U32(), 1u);
    // The record's names and widths ('f' f32, 'u' u32 / s32); alarm by index.
    const char* names[79] = {"id",
                             "object_index",
                             "x",
                             "y",
                             "direction",
                             "friction",
                             "gravity",
                             "gravity_direction",
                             "hspeed",
                             "vspeed",
                             "speed",
                             "xprevious",
                             "yprevious",
                             "sprite_index",
                             "image_alpha",
                             "image_angle",
                             "image_blend",
                             "image_index",
                             "image_number",
                             "image_speed",
                             "image_xscale",
                             "image_yscale"};
    // Twelve words share one name and are told apart by the array index passed to the getter.
    for (int32_t i = 0; i < 12; ++i) names[22 + i] = "alarm";
    // These 22 names fill places 34 to 55. Places 56 to 73 have no name here because they are the
    // physics words, and 74 to 78 are taken from the timeline array.
    const char* rest[] = {"path_index",       "path_position", "path_positionprevious",
                          "path_endaction",   "path_scale",    "path_speed",
                          "path_orientation", "xstart",        "ystart",
                          "persistent",       "depth",         "visible",
                          "mask_index",       "solid",         "bbox_top",
                          "bbox_bottom",      "bbox_left",     "bbox_right",
                          "sprite_width",     "sprite_height", "sprite_xoffset",
                          "sprite_yoffset"};
    for (size_t i = 0; i < std::size(rest); ++i) names[34 + i] = rest[i];
    // Fields that travel as f32 bits. A name left out of this list is compared as a signed 32-bit
    // integer, so a new float field has to be added here too.
    const char* const floats[] = {"x",
                                  "y",
                                  "direction",
                                  "friction",
                                  "gravity",
                                  "gravity_direction",
                                  "hspeed",
                                  "vspeed",
                                  "speed",
                                  "xprevious",
                                  "yprevious",
                                  "image_alpha",
                                  "image_angle",
                                  "image_index",
                                  "image_speed",
                                  "image_xscale",
                                  "image_yscale",
                                  "path_position",
                                  "path_positionprevious",
                                  "path_scale",
                                  "path_speed",
                                  "path_orientation",
                                  "xstart",
                                  "ystart",
                                  "depth",
                                  "sprite_width",
                                  "sprite_height",
                                  "sprite_xoffset",
                                  "sprite_yoffset",
                                  "timeline_speed",
                                  "timeline_position"};
    const char* timeline[] = {"timeline_index", "timeline_running", "timeline_speed", "timeline_position",
                              "timeline_loop"};
    // The layout adds up as 22 named words, 12 alarms, 22 more names, 18 physics words and 5
    // timeline words, which makes 79.
    std::vector<uint32_t> words(79);
    for (uint32_t& word : words) word = reader.U32();
    // Reads the same variable through the builtin table's getter and compares it with the record's
    // word, so no expected value is written out here. An ASSERT inside returns from the lambda,
    // and the loop goes on with the next field.
    const auto expect = [&](int32_t field, const char* name, int32_t arrayIndex) {
        const int32_t variable = BuiltinVariable_Find(name);
        ASSERT_GE(variable, 0) << name;
        ScriptValue value = ScriptValue::Real(0.0);
        ASSERT_TRUE(BuiltinVariable.Table[variable].getter(instance, arrayIndex, &value)) << name;
        bool isFloat = false;
        for (const char* f : floats) isFloat = isFloat || std::strcmp(f, name) == 0;
        if (isFloat) {
            float got;
            // The word holds the float's bits; a cast would convert the number instead.
            std::memcpy(&got, &words[static_cast<size_t>(field)], 4);
            // The getter gives a double and the record an f32, so the double is narrowed first and
            // the two can be compared exactly.
            EXPECT_EQ(got, static_cast<float>(value.real)) << name;
        } else {
            // Both sides are taken as signed, so a field of -1, sent as 0xFFFFFFFF, matches a
            // getter that answers -1.0.
            EXPECT_EQ(static_cast<int32_t>(words[static_cast<size_t>(field)]), static_cast<int32_t>(value.real))
                << name << " " << arrayIndex;
        }
    };
    // Words 22 to 33 pass the alarm number, so word 25 asks for alarm 3; the others pass index 0.
    for (int32_t i = 0; i < 56; ++i) expect(i, names[i], i >= 22 && i < 34 ? i - 22 : 0);
    for (int32_t i = 0; i < 5; ++i) expect(74 + i, timeline[i], 0);
    for (int32_t i = 56; i < 74; ++i) EXPECT_EQ(words[static_cast<size_t>(i)], 0u) << i;  // no body
    // Compared with the number set above, independently of the getter.
    EXPECT_EQ(words[25], 17u);
    EXPECT_EQ(reader.U32(), 0u);  // no instance variables set
    // The hash must let go of the id before the instance is deleted, or it would keep a pointer to
    // freed memory.
    Instance_RemoveFromIdHash(123456);
    delete instance;
    BuiltinVariable_FreeAll();
}

TEST_F(DebugCommandsTest, ArrayRowsAreSentThroughTheReferenceOfTheirValueRecord) {
    // 11 rows; row r holds r + 1 reals.
    ScriptValue array = ScriptValue::Undefined();
    // Rows of different lengths make a mix-up of rows visible. A value of r * 100 + c names its
    // own cell: row 10, column 3 holds 1003.
    for (int32_t r = 0; r < 11; ++r)
        for (int32_t c = 0; c <= r; ++c) {
            const ScriptValue v = ScriptValue::Real(r * 100 + c);
            // The flat index is the row times the stride plus the column. The first store turns
            // the undefined value into an array.
            ScriptValue_ArraySetElement(&array, &v, r * ARRAY_ROW_STRIDE + c);
        }
    std::vector<uint8_t> record;
    DebugReply writer(record);
    DebugWrite_Value(writer, &array);
    DebugRequest recordReader(record.data(), static_cast<int64_t>(record.size()));
    // An array is not written out in the record: it is a kind word and a u64 reference, 12 bytes,
    // and its rows are asked for with command 12.
    EXPECT_EQ(recordReader.U32(), static_cast<uint32_t>(KIND_ARRAY));
    const uint64_t reference = recordReader.U64();
    EXPECT_NE(reference, 0u);
    // The same array keeps its reference; an undefined value is its kind word alone.
    record.clear();
    DebugWrite_Value(writer, &array);
    const ScriptValue undefined = ScriptValue::Undefined();
    DebugWrite_Value(writer, &undefined);
    // 12 bytes for the array's record and 4 for the undefined value.
    EXPECT_EQ(record.size(), 16u);
    // Starting 4 bytes in passes the kind word and leaves the 8 bytes of the reference.
    EXPECT_EQ(DebugRequest(record.data() + 4, 8).U64(), reference);

    std::vector<uint8_t> args;
    DebugReply request(args);
    request.U32(4);
    // Four requests of a reference and a first row: -1, where the command picks what to send, then
    // row 3, then two references that must not resolve, one of them a live reference off by one.
    for (const auto& [ref, first] : std::vector<std::pair<uint64_t, int32_t>>{
             {reference, -1}, {reference, 3}, {reference + 1, 0}, {0x0300000000000000ull | 77, 0}}) {
        request.U64(ref);
        request.S32(first);
    }
    std::vector<uint8_t> out;
    ASSERT_TRUE(Run(12, args, &out));
    DebugRequest reader(out.data(), static_cast<int64_t>(out.size()));
    EXPECT_EQ(reader.U32(), 4u);
    EXPECT_EQ(reader.U64(), reference);
    // Behind the reference come the total number of rows, the first row sent and the number of
    // rows sent; a first row of -1 comes back as 0.
    EXPECT_EQ(reader.U32(), 11u);
    EXPECT_EQ(reader.U32(), 0u);
    EXPECT_EQ(reader.U32(), 0u);  // more than 10 rows: none from -1
    EXPECT_EQ(reader.U64(), reference);
    EXPECT_EQ(reader.U32(), 11u);
    EXPECT_EQ(reader.U32(), 3u);
    ASSERT_EQ(reader.U32(), 8u);  // rows 3 to 10
    for (int32_t r = 3; r <= 10; ++r) {
        // Each row opens with its own length, since rows need not be equally long: row 3 has 4
        // values.
        ASSERT_EQ(reader.U32(), static_cast<uint32_t>(r + 1));
        for (int32_t c = 0; c <= r; ++c) {
            EXPECT_EQ(reader.U32(), static_cast<uint32_t>(KIND_REAL));
            EXPECT_EQ(reader.F64(), r * 100 + c);
        }
    }
    // The middle word is passed over unchecked; the two zeros around it are the total and the
    // number of rows sent.
    for (int i = 0; i < 2; ++i) {  // references that name no array: no rows
        reader.U64();
        EXPECT_EQ(reader.U32(), 0u);
        reader.U32();
        EXPECT_EQ(reader.U32(), 0u);
    }
    EXPECT_EQ(reader.Remaining(), 0);
    // The registry holds the array while the debugger does; once it leaves, the
    // reference names nothing and the array is the value's alone again.
    DebugRef_Clear();
    EXPECT_EQ(DebugRef_FindArray(reference), nullptr);
    // A count of 1 is the local value's own hold, so clearing gave back the one the registry had
    // taken.
    EXPECT_EQ(array.arr->refCount, 1);
    ScriptValue_Free(&array);
}

// The reference the debugger's value record gives a script object.
uint64_t ReferenceOf(ZQObjectBase* object) {
    ScriptValue value = ScriptValue::Undefined();
    // The value is put together by hand and is not freed here, so the object stays the caller's to
    // free.
    value.obj = object;
    value.kind = KIND_OBJECT;
    std::vector<uint8_t> record;
    DebugReply writer(record);
    DebugWrite_Value(writer, &value);
    // Skips the kind word; the next 8 bytes are the reference.
    return DebugRequest(record.data() + 4, 8).U64();
}

TEST_F(DebugCommandsTest, ScriptObjectsListTheirPropertiesThroughCheckedReferences) {
    ZQObjectBase* object = ZQObjectBase::Alloc(0, KIND_UNSET);
    object->SetReal("speed", 2.5, PROP_ENUMERABLE | PROP_WRITABLE);
    object->SetString("name", "probe", PROP_WRITABLE);  // not enumerable: listed all the same
    const uint64_t reference = ReferenceOf(object);
    std::vector<uint8_t> args;
    DebugReply request(args);
    request.U32(2);
    request.U64(reference);
    // One off a live reference, to show that it is checked and not simply used as given.
    request.U64(reference + 1);
    std::vector<uint8_t> out;
    ASSERT_TRUE(Run(8, args, &out));
    DebugRequest reader(out.data(), static_cast<int64_t>(out.size()));
    EXPECT_EQ(reader.U32(), 2u);
    EXPECT_EQ(reader.U64(), reference);
    // The word after the reference is 1 when an object was found. A property count follows, then
    // for each property its name and a value record.
    ASSERT_EQ(reader.U32(), 1u);
    const uint32_t n = reader.U32();
    // Names are gathered and searched afterwards, so the test depends neither on their order nor
    // on how many internal names are listed beside these two.
    std::vector<std::string> names;
    for (uint32_t i = 0; i < n; ++i) {
        names.push_back(reader.Text());
        // The mask leaves the bare kind, whatever else the word carries.
        const uint32_t kind = reader.U32() & KIND_MASK;
        // Reals and strings are the kinds whose contents are read here. Any other kind counts as
        // its kind word alone, so the check on remaining bytes also requires that this object
        // lists nothing with a longer record.
        if (kind == KIND_REAL) {
            EXPECT_EQ(reader.F64(), 2.5);
        } else if (kind == KIND_STRING) {
            EXPECT_EQ(reader.Text(), "probe");
        }
    }
    EXPECT_NE(std::find(names.begin(), names.end(), "speed"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "name"), names.end());
    EXPECT_EQ(reader.U64(), reference + 1);
    EXPECT_EQ(reader.U32(), 0u);  // names no object
    EXPECT_EQ(reader.Remaining(), 0);
    // A freed object is no longer named.
    ZQObjectBase::Free(object);
    // Looked up before DebugRef_Clear, so it is freeing the object that ends the reference, not
    // the clearing of the registry.
    EXPECT_EQ(DebugRef_FindObject(reference), nullptr);
    DebugRef_Clear();
}

// An object whose own-property lookup answers a value of its own for "speed".
void ProbeOwnProperty(ZQObjectBase* object, ScriptValue* out, const char* name) {
    // One name gets an answer that differs from the stored value; the rest go to the default
    // lookup. That lets the test tell whether the listing asks this function or reads the stored
    // properties.
    if (std::strcmp(name, "speed") == 0) {
        *out = ScriptValue::Real(7.0);
        return;
    }
    JS_GetOwnPropertyDefault(object, out, name);
}

TEST_F(DebugCommandsTest, ScriptObjectPropertiesTakeTheOwnPropertyLookupsValue) {
    ZQObjectBase* object = JS_MakeObjectWith("Probe", &ProbeOwnProperty);
    // Stored as 2.5 while the lookup answers 7.0, so the number in the reply shows which of the
    // two was used.
    object->SetReal("speed", 2.5, PROP_ENUMERABLE | PROP_WRITABLE);
    object->SetReal("size", 3.0, PROP_ENUMERABLE | PROP_WRITABLE);
    std::vector<uint8_t> args;
    DebugReply request(args);
    request.U32(1);
    request.U64(ReferenceOf(object));
    std::vector<uint8_t> out;
    ASSERT_TRUE(Run(8, args, &out));
    DebugRequest reader(out.data(), static_cast<int64_t>(out.size()));
    EXPECT_EQ(reader.U32(), 1u);
    reader.U64();
    ASSERT_EQ(reader.U32(), 1u);
    const uint32_t n = reader.U32();
    std::vector<std::pair<std::string, double>> reals;
    bool sawClass = false;
    for (uint32_t i = 0; i < n; ++i) {
        const std::string name = reader.Text();
        const uint32_t kind = reader.U32() & KIND_MASK;
        if (kind == KIND_REAL) {
            reals.emplace_back(name, reader.F64());
        } else if (kind == KIND_STRING) {
            sawClass = sawClass || (name == "[[Class]]" && reader.Text() == "Probe");
        } else {
            // Of the kinds allowed here a pointer carries 8 bytes, while null and undefined are
            // the kind word alone. A kind that is not expected stops the test, because its length
            // would be unknown and the names after it would be misread.
            ASSERT_TRUE(kind == KIND_PTR || kind == KIND_NULL || kind == KIND_UNDEFINED) << name << " kind " << kind;
            if (kind == KIND_PTR) reader.U64();
        }
    }
    EXPECT_EQ(reader.Remaining(), 0);
    EXPECT_TRUE(sawClass);  // internal names are listed
    // The lookup's answer, not the stored 2.5; a name the lookup answers as stored keeps it.
    EXPECT_NE(std::find(reals.begin(), reals.end(), std::make_pair(std::string("speed"), 7.0)), reals.end());
    EXPECT_NE(std::find(reals.begin(), reals.end(), std::make_pair(std::string("size"), 3.0)), reals.end());
    ZQObjectBase::Free(object);
    DebugRef_Clear();
}

// Command 13 for one structure: the reader past the echoed kind, index and start.
std::vector<uint8_t> Contents(uint32_t kind, uint32_t index, int32_t start) {
    // The request is a count of 1, then the structure kind, its index and the first entry wanted.
    // The callers use 0 for a list, 1 for a map, 2 for a stack and 5 for a grid.
    std::vector<uint8_t> args;
    DebugReply writer(args);
    writer.U32(1);
    writer.U32(kind);
    writer.U32(index);
    writer.S32(start);
    std::vector<uint8_t> out;
    DebugRequest request(args.data(), static_cast<int64_t>(args.size()));
    DebugReply reply(out);
    // An EXPECT, because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(DebugLink_Command(13, request, &reply));
    // The reply comes back whole. Its first four words are the count, kind, index and start: a
    // caller skips 12 bytes to read the start, or 16 to pass it.
    return out;
}

TEST_F(DebugCommandsTest, StructureContentsFollowTheCountRules) {
    // Sixty entries are more than the 50 that one reply sends, so the cut shows.
    auto* list = new CDS_List();
    for (int32_t i = 0; i < 60; ++i) {
        const ScriptValue v = ScriptValue::Real(i);
        list->Add(&v);
    }
    const int32_t listIndex = DS.Lists.Add(list);
    struct Case {
        int32_t start;
        uint32_t sentStart, total, count;
    };
    // A start of -1 asks for the total without entries and is echoed as 0. From 55 there are 60 -
    // 55 = 5 left. A start of 70 is past the end and is echoed unchanged with no entries. From 0
    // the 60 are cut to 50.
    for (const Case& c : {Case{-1, 0, 60, 0}, Case{55, 55, 60, 5}, Case{70, 70, 60, 0}, Case{0, 0, 60, 50}}) {
        const std::vector<uint8_t> out = Contents(0, static_cast<uint32_t>(listIndex), c.start);
        DebugRequest reader(out.data(), static_cast<int64_t>(out.size()));
        reader.Skip(12);
        EXPECT_EQ(reader.U32(), c.sentStart) << c.start;
        EXPECT_EQ(reader.U32(), c.total) << c.start;
        EXPECT_EQ(reader.U32(), c.count) << c.start;
        if (c.count > 0) {
            EXPECT_EQ(reader.U32(), static_cast<uint32_t>(KIND_REAL));
            // Entry i holds the number i, so the first value sent has to equal the start.
            EXPECT_EQ(reader.F64(), static_cast<double>(c.sentStart));
        }
    }
    // Take hands the structure back and frees its index; the test then deletes it.
    delete DS.Lists.Take(listIndex);

    // Grids: the whole grid up to 400 cells, else no column.
    for (int32_t width : {20, 21}) {
        const int32_t gridIndex = DS.Grids.Add(new CDS_Grid(width, 20));
        const std::vector<uint8_t> out = Contents(5, static_cast<uint32_t>(gridIndex), -1);
        DebugRequest reader(out.data(), static_cast<int64_t>(out.size()));
        reader.Skip(16);
        // Width and height are sent in both cases; the third word is the number of columns that
        // follow.
        EXPECT_EQ(reader.U32(), static_cast<uint32_t>(width));
        EXPECT_EQ(reader.U32(), 20u);
        EXPECT_EQ(reader.U32(), width == 20 ? 20u : 0u);
        EXPECT_EQ(reader.Remaining(), width == 20 ? 400 * 12 : 0);  // real cells: kind word and f64
        delete DS.Grids.Take(gridIndex);
    }

    // A stack reads from the top; an undefined value is its kind word alone.
    auto* stack = new CDS_Stack();
    for (const char* text : {"a", "b", "c"}) {
        ScriptValue v = ScriptValue::Real(0);
        ScriptValue_SetString(&v, text);
        stack->Push(&v);
        // The local value is released straight after the push, so the texts read back below are
        // kept by the stack itself.
        ScriptValue_Free(&v);
    }
    const ScriptValue undefined = ScriptValue::Undefined();
    // Pushed last and so sent first. Having no contents, it also checks that the reader finds the
    // next kind word directly behind it.
    stack->Push(&undefined);
    const int32_t stackIndex = DS.Stacks.Add(stack);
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
    // Command 17 takes the structure kind, its index, the position, a second word that is 0 here,
    // and then a value record: kind 0 for a real and its f64.
    writer.U32(2);
    writer.U32(static_cast<uint32_t>(stackIndex));
    writer.U32(0);
    writer.U32(0);
    writer.U32(0);
    writer.F64(42.5);
    std::vector<uint8_t> answer;
    ASSERT_TRUE(Run(17, args, &answer));
    // The reply is a single u32 with the low byte first: 1 when the value was set, 0 when the
    // structure was not found.
    EXPECT_EQ(answer, (std::vector<uint8_t>{1, 0, 0, 0}));
    ASSERT_EQ(stack->Top()->Kind(), KIND_REAL);
    EXPECT_EQ(stack->Top()->real, 42.5);
    delete DS.Stacks.Take(stackIndex);
    // The same request again, now that the index is free. The answer is emptied first because the
    // reply writer appends.
    ASSERT_TRUE(Run(17, args, &(answer = {})));
    EXPECT_EQ(answer, (std::vector<uint8_t>{0, 0, 0, 0}));
    // Past the four header words an unknown structure answers 0xFFFFFFFF and nothing more.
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
    const int32_t mapIndex = DS.Maps.Add(map);
    // The map's own iteration decides what entry 1 is, so the expected pair is looked up the same
    // way and not taken from the order of the Add calls.
    const MapPair* first = map->FindFirst();
    const MapPair* second = map->FindNext(&first->key);
    std::vector<uint8_t> out = Contents(1, static_cast<uint32_t>(mapIndex), 1);
    DebugRequest reader(out.data(), static_cast<int64_t>(out.size()));
    reader.Skip(16);
    // Three entries in all, and from entry 1 two are sent: each a key record and a value record,
    // 12 bytes apiece for reals.
    EXPECT_EQ(reader.U32(), 3u);
    EXPECT_EQ(reader.U32(), 2u);
    // Passes the key's kind word; the one below does the same for the value.
    reader.Skip(4);
    EXPECT_EQ(reader.F64(), second->key.real);
    reader.Skip(4);
    EXPECT_EQ(reader.F64(), second->value.real);
    // The last entry's key and value, two records of 12 bytes.
    reader.Skip(24);
    EXPECT_EQ(reader.Remaining(), 0);
    // Entry 1 in that order takes the value; its key stays.
    std::vector<uint8_t> args;
    DebugReply writer(args);
    // Kind 1 for a map, its index, entry 1, a zero word, and kind 1 again, this time for the
    // string value that follows.
    for (uint32_t word : {1u, static_cast<uint32_t>(mapIndex), 1u, 0u, 1u}) writer.U32(word);
    writer.Text("edited");
    std::vector<uint8_t> answer;
    ASSERT_TRUE(Run(17, args, &answer));
    EXPECT_EQ(answer, (std::vector<uint8_t>{1, 0, 0, 0}));
    // Read through the pointer taken before the command, so the value was replaced inside the
    // existing pair.
    ASSERT_EQ(second->value.Kind(), KIND_STRING);
    EXPECT_STREQ(ScriptValue_GetString(&second->value), "edited");
    delete DS.Maps.Take(mapIndex);
}

}  // namespace

namespace {

// The interpreter-state reply while the debugger holds a runtime error: u32 paused,
// memory, u64 0, then (no script runs) u64 -1, and the blocks the flags switch.
struct VMStateReply {
    uint32_t paused = 0;
    uint64_t script = 0;
    uint32_t globals = 0;
    std::string output;
    uint32_t structures[6] = {};
    uint32_t instances = 0;
    uint32_t renderWords = 0;
    int32_t textures = 0;
    std::string pending;
    // Bytes left once the reply has been read: 0 shows that the layout was followed to its end,
    // and the -1 it starts with cannot pass for that.
    int64_t left = -1;
};

// Reads the blocks in wire order. Each count decides how far to move on, so a block read wrongly
// shifts everything after it and shows in `left`.
VMStateReply ReadVMState(const qxdebug::Reply& reply) {
    VMStateReply s;
    DebugRequest reader = reply.Reader();
    s.paused = reader.U32();
    reader.U32();
    EXPECT_EQ(reader.U64(), 0u);
    s.script = reader.U64();
    s.globals = reader.U32();
    // Each global is an s32 and a value record. Contents are read for reals alone, so other kinds
    // have to consist of the kind word here.
    for (uint32_t i = 0; i < s.globals; ++i) {
        reader.S32();
        if ((reader.U32() & KIND_MASK) == KIND_REAL) reader.F64();
    }
    s.output = reader.Text();
    for (uint32_t& count : s.structures) count = reader.U32();
    s.instances = reader.U32();
    // Each instance takes 8 bytes, which this test does not look at.
    reader.Skip(8 * static_cast<int64_t>(s.instances));
    s.renderWords = reader.U32();
    reader.Skip(4 * static_cast<int64_t>(s.renderWords));
    s.textures = reader.S32();
    // With at least one texture there follow one more s32 and a counted run of words; otherwise
    // the pending text comes next.
    if (s.textures >= 1) {
        reader.S32();
        reader.Skip(4 * static_cast<int64_t>(reader.U32()));
    }
    s.pending = reader.Text();
    s.left = reader.Remaining();
    return s;
}

TEST(DebugStateLinkTest, ThePendingErrorRidesOneInterpreterStateReplyAndFlagsSwitchBlocks) {
    Winsock_Init();
    DebugLinkHooks hooks;
    hooks.command = &DebugLink_Command;
    hooks.disconnected = DebugLink_Hooks().disconnected;
    // Installed before the server starts, so the commands that arrive over the socket reach the
    // same handler the other tests call directly.
    Debug_SetLinkHooks(hooks);
    DebugLinkSettings settings;
    const int32_t port = Debug_StartServer(settings);
    ASSERT_GT(port, 0);
    qxdebug::Client client;
    // Client and server share this thread while connecting, so the client has to run the server's
    // update as it waits or neither would get further.
    const qxdebug::Pump serve = [] { Debug_Update(); };
    ASSERT_TRUE(client.Connect(port, 10000, serve));
    // The client can be connected before the server has noted it, so updates run until it has,
    // with a bound so that a failure ends the loop.
    for (int i = 0; i < 100000 && !Debug_IsConnected(); ++i) Debug_Update();
    ASSERT_TRUE(Debug_IsConnected());
    std::vector<VMStateReply> replies;
    // Debug_ShowError below holds this thread until the debugger resumes the run, so the debugger
    // has to speak from another one.
    std::thread debugger([&] {
        // The first request picks up the error text, the second, with the same flags, shows that
        // it is sent once, and the third switches the optional blocks on.
        for (int32_t flags : {0, 0, 0x0F}) {
            qxdebug::Reply reply;
            client.Send(11, qxdebug::Args().S32(flags).Bytes());
            // A reply that does not arrive adds nothing, and the check for three replies then
            // fails.
            if (client.Receive(&reply, 10000)) replies.push_back(ReadVMState(reply));
        }
        // Command 4 resumes the run and lets Debug_ShowError return; without it the join would not
        // be reached.
        client.Send(4);
    });
    Debug_ShowError("the error text");
    // After the join the debugger thread no longer writes to `replies`, so they can be read here.
    debugger.join();
    ASSERT_EQ(replies.size(), 3u);
    for (const VMStateReply& r : replies) {
        EXPECT_EQ(r.paused, 1u);
        EXPECT_EQ(r.script, ~uint64_t{0});
        EXPECT_EQ(r.left, 0);
    }
    EXPECT_EQ(replies[0].pending, "the error text");
    EXPECT_EQ(replies[1].pending, "");
    EXPECT_EQ(replies[2].pending, "");
    EXPECT_EQ(replies[0].renderWords, 0u);
    EXPECT_EQ(replies[0].textures, 0);
    // The 32 states and the three single words add up to 35.
    EXPECT_EQ(replies[2].renderWords, 35u);  // bit 1: 32 states, colour, alpha, 3D mode
    EXPECT_FALSE(DebugLink.Paused);
    client.Close();
    Debug_StopServer();
    // The hooks are process-wide, so they are put back to empty for the tests that follow.
    Debug_SetLinkHooks({});
}

}  // namespace
