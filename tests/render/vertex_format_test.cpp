// Vertex formats through their builtins: the error texts as a table, strides and
// offsets, the device declaration's types, usages and usage indices, the 32-element
// limit, slot reuse and ids, and the element-wise byte swap.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/console.h"
#include "core/registry/builtin_table.h"
#include "core/value/value.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/shader/vertex_format.h"
#include "render/window/graphics_window.h"
#include "script_value_makers.h"
#include "support/error_capture.h"

namespace vertex_format_test {

// Drives the vertex format builtins by name, as a script would, and checks what they leave behind.
// Call scans the builtin table and runs the matching entry; a name that matches nothing runs
// nothing and returns undefined. The tests follow one path: begin, add elements, end, then hand
// the number from end to VertexFormat_Find and inspect the format and its device declaration. The
// format being built outlives a single Call, so each begin needs its end or a reset before the
// next begin. The byte swap test builds a CVertexFormat directly and needs no device.
ScriptValue Call(const char* name, std::vector<ScriptValue> args = {}) {
    ScriptValue result = ScriptValue::Undefined();
    for (int32_t i = 0; i < kVertexFormatFunctionCount; ++i) {
        if (std::strcmp(kVertexFormatFunctions[i].name, name) == 0)
            kVertexFormatFunctions[i].function(result, nullptr, nullptr, static_cast<int32_t>(args.size()),
                                               args.data());
    }
    return result;
}

// On the recording device, so that declarations are made.
class VertexFormatTest : public ::testing::Test {
protected:
    // The console is replaced first, so that output from the later steps already goes to log_, and
    // both backends are chosen before the window and the device are created. A failed assertion
    // here skips the test body, but TearDown still runs.
    void SetUp() override {
        saved_ = LogConsole;
        LogConsole = &log_;
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Gpu_SetBackend(GpuBackend::Recording);
        Window_Create(64, 64, 0);
        ASSERT_TRUE(GR_D3D_Init(64, 64, 0));
    }
    // Undoes SetUp from the inside out: formats are reset while the device still exists, then the
    // device goes, then the window. The console pointer is restored before the fixture dies, or it
    // would be left pointing at the destroyed log_.
    void TearDown() override {
        VertexFormat_Reset();
        Graphics_Shutdown();
        Window_Destroy();
        PlatformWindow_SetBackend(WindowBackend::Sdl);
        Gpu_SetBackend(GpuBackend::OpenGL);
        LogConsole = saved_;
    }
    TErrStreamConsole log_;
    tagIConsole* saved_ = nullptr;
    ErrorCapture errors_;
};

TEST_F(VertexFormatTest, PositionColourTextureHasStride24AndOffsets0_12_16) {
    Call("vertex_format_begin");
    Call("vertex_format_add_position_3d");
    Call("vertex_format_add_colour");
    Call("vertex_format_add_textcoord");
    int32_t id = static_cast<int32_t>(Call("vertex_format_end").real);
    EXPECT_EQ(errors_.Text(), "");
    // The first format sits in slot 0, so its id is the flag with nothing added.
    EXPECT_EQ(id, VERTEX_FORMAT_ID_FLAG);
    CVertexFormat* f = VertexFormat_Find(id);
    ASSERT_NE(f, nullptr);
    // Three floats take 12 bytes, the packed colour 4 and two floats 8: 12 + 4 + 8 = 24.
    EXPECT_EQ(f->stride, 24);
    ASSERT_EQ(f->ElementCount(), 3);
    EXPECT_EQ(f->elements[0].offset, 0);
    EXPECT_EQ(f->elements[1].offset, 12);
    EXPECT_EQ(f->elements[2].offset, 16);
    // Each element owns one bit in the order it was added: 1 | 2 | 4 = 7.
    EXPECT_EQ(f->elementMask, 7u);
    EXPECT_EQ(f->elements[2].bit, 4u);
    ASSERT_NE(f->declaration, nullptr);
    const std::vector<GpuVertexElement>& d = f->declaration->Elements();
    // Three elements plus the end marker, which is checked on its own after the loop.
    ASSERT_EQ(d.size(), 4u);
    struct Want {
        uint16_t offset;
        uint8_t type, usage, index;
    };
    const Want want[] = {{0, kGpuDeclTypeFloat3, kGpuDeclUsagePosition, 0},
                         {12, kGpuDeclTypeColour, kGpuDeclUsageColour, 0},
                         {16, kGpuDeclTypeFloat2, kGpuDeclUsageTexCoord, 0}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d[i].stream, 0);
        EXPECT_EQ(d[i].offset, want[i].offset);
        EXPECT_EQ(d[i].type, want[i].type);
        EXPECT_EQ(d[i].usage, want[i].usage);
        EXPECT_EQ(d[i].usageIndex, want[i].index);
    }
    EXPECT_EQ(d[3].stream, kGpuDeclEndStream);
    EXPECT_EQ(d[3].type, kGpuDeclTypeUnused);
}

// Usage indices are counted by the format's own usage number, not by the device usage it maps to.
// Usages 5 and 6 both become blend weight, yet each starts again at 0, so the device declaration
// holds index 0 twice.
TEST_F(VertexFormatTest, CustomElementsCountUsageIndicesPerFormatUsage) {
    Call("vertex_format_begin");
    Call("vertex_format_add_textcoord");
    // Shares its count with the plain texture coordinate above, so that one has index 0 and this
    // one index 1.
    Call("vertex_format_add_custom", {R(VERTEX_TYPE_FLOAT4), R(VERTEX_USAGE_TEXCOORD)});
    Call("vertex_format_add_custom", {R(VERTEX_TYPE_UBYTE4), R(5)});
    Call("vertex_format_add_custom", {R(VERTEX_TYPE_FLOAT1), R(6)});  // blend weight too, its own count
    Call("vertex_format_add_custom", {R(VERTEX_TYPE_FLOAT1), R(6)});
    CVertexFormat* f = VertexFormat_Find(static_cast<int32_t>(Call("vertex_format_end").real));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->stride, 8 + 16 + 4 + 4 + 4);
    const std::vector<GpuVertexElement>& d = f->declaration->Elements();
    ASSERT_EQ(d.size(), 6u);
    EXPECT_EQ(d[0].usageIndex, 0);
    EXPECT_EQ(d[1].usageIndex, 1);
    EXPECT_EQ(d[1].type, kGpuDeclTypeFloat4);
    EXPECT_EQ(d[2].usage, kGpuDeclUsageBlendWeight);
    EXPECT_EQ(d[2].type, kGpuDeclTypeUByte4);
    EXPECT_EQ(d[2].usageIndex, 0);
    EXPECT_EQ(d[3].usage, kGpuDeclUsageBlendWeight);
    EXPECT_EQ(d[3].usageIndex, 0);
    EXPECT_EQ(d[4].usageIndex, 1);
}

TEST_F(VertexFormatTest, ErrorTextsOfEveryMisuse) {
    struct Case {
        std::vector<std::pair<const char*, std::vector<ScriptValue>>> calls;  // the last one reports
        const char* text;
    };
    // The order of the checks shows in these cases: a wrong argument count is reported even when
    // no format was begun. Usages 0 and 15 lie just outside 1 to 14, the range the element limit
    // test adds without an error.
    const Case cases[] = {
        {{{"vertex_format_begin", {R(1)}}}, "vertex_format_begin(): Illegal argument count"},
        {{{"vertex_format_begin", {}}, {"vertex_format_begin", {}}},
         "vertex_format_begin(): Can't start a new format, still creating another one."},
        {{{"vertex_format_end", {}}}, "vertex_format_end(): Can't end format, you haven't started one yet."},
        {{{"vertex_format_begin", {}}, {"vertex_format_end", {R(0)}}}, "vertex_format_end(): Illegal argument count"},
        {{{"vertex_format_add_position", {}}}, "vertex_format_add_position(): haven't started a new format."},
        {{{"vertex_format_begin", {}}, {"vertex_format_add_position", {R(2)}}},
         "vertex_format_add_position(): Illegal argument count"},
        {{{"vertex_format_add_position_3d", {}}}, "vertex_format_add_position_3d(): haven't started a new format."},
        {{{"vertex_format_add_normal", {}}}, "vertex_format_add_normal(): haven't started a new format."},
        {{{"vertex_format_add_colour", {}}}, "vertex_format_add_colour(): haven't started a new format."},
        {{{"vertex_format_add_textcoord", {}}}, "vertex_format_add_textcoord(): haven't started a new format."},
        {{{"vertex_format_add_custom", {R(1)}}}, "vertex_format_add_custom(): Illegal argument count"},
        {{{"vertex_format_begin", {}}, {"vertex_format_add_custom", {R(1), ScriptValue::Undefined()}}},
         "vertex_format_add_custom(): incorrect formats."},
        {{{"vertex_format_add_custom", {R(1), R(1)}}}, "vertex_format_add_custom(): haven't started a new format."},
        {{{"vertex_format_begin", {}}, {"vertex_format_add_custom", {R(7), R(1)}}},
         "vertex_format_add_custom(): illegal types"},
        {{{"vertex_format_begin", {}}, {"vertex_format_add_custom", {R(0), R(1)}}},
         "vertex_format_add_custom(): illegal types"},
        {{{"vertex_format_begin", {}}, {"vertex_format_add_custom", {R(1), R(15)}}},
         "vertex_format_add_custom(): illegal usage"},
        {{{"vertex_format_begin", {}}, {"vertex_format_add_custom", {R(1), R(0)}}},
         "vertex_format_add_custom(): illegal usage"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Many cases leave a format open; without the reset the next begin would report that one
        // is still being created.
        VertexFormat_Reset();
        for (size_t i = 0; i + 1 < c.calls.size(); ++i) Call(c.calls[i].first, c.calls[i].second);
        // The preparing calls must be silent, so that the text taken below can only come from the
        // last call.
        EXPECT_EQ(errors_.Take(), "");
        EXPECT_EQ(Call(c.calls.back().first, c.calls.back().second).real, -1.0);
        std::string text = errors_.Take();
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
}

TEST_F(VertexFormatTest, The33rdElementIsRefusedAndThe32ndAccepted) {
    Call("vertex_format_begin");
    // The remainder keeps the usage within 1 to 14: i = 13 gives 14 and i = 14 gives 1 again.
    for (int i = 0; i < VERTEX_FORMAT_MAX_ELEMENTS; ++i) Call("vertex_format_add_custom", {R(1), R(1 + i % 14)});
    EXPECT_EQ(errors_.Take(), "");
    Call("vertex_format_add_normal");
    EXPECT_NE(errors_.Take().find("vertex_format_add_normal(): Too many elements"), std::string::npos);
    // Type and usage are both valid here, so only the limit can refuse it.
    Call("vertex_format_add_custom", {R(1), R(1)});
    EXPECT_NE(errors_.Take().find("vertex_format_add_custom(): Too many elements"), std::string::npos);
    // Refused additions leave the format open and unchanged, so it can still be ended normally.
    CVertexFormat* f = VertexFormat_Find(static_cast<int32_t>(Call("vertex_format_end").real));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->ElementCount(), 32);
    EXPECT_EQ(f->stride, 32 * 4);
    // 32 elements use up every bit of the 32-bit mask.
    EXPECT_EQ(f->elementMask, 0xFFFFFFFFu);
    EXPECT_EQ(f->declaration->Elements().size(), 33u);
}

TEST_F(VertexFormatTest, IdsTakeTheFirstFreeSlotAndFindRefusesOtherNumbers) {
    auto make = [] {
        Call("vertex_format_begin");
        return static_cast<int32_t>(Call("vertex_format_end").real);
    };
    // The declarators are evaluated left to right, so first is made before second.
    int32_t first = make(), second = make();
    EXPECT_EQ(first, 16777216);
    EXPECT_EQ(second, 16777217);
    CVertexFormat* empty = VertexFormat_Find(first);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->stride, 0);
    EXPECT_EQ(empty->ElementCount(), 0);
    ASSERT_NE(empty->declaration, nullptr);
    EXPECT_EQ(empty->declaration->Elements().size(), 1u);  // the end marker alone
    // 0 and 5 lack the flag, and 16777218 names a slot not yet in use. -16777216 has the flag's
    // bit set and zeros below it, so testing that bit alone would take it for slot 0.
    for (int32_t id : {5, -1, -16777216, 0, 16777216 + 2, INT32_MIN}) EXPECT_EQ(VertexFormat_Find(id), nullptr) << id;
    Call("vertex_format_delete", {R(first)});
    EXPECT_EQ(VertexFormat_Find(first), nullptr);
    EXPECT_NE(VertexFormat_Find(second), nullptr);
    Call("vertex_format_delete", {R(12345)});  // matches nothing: nothing happens
    EXPECT_EQ(errors_.Take(), "");
    EXPECT_EQ(make(), first);  // slot 0 again
    // Reusing the slot does not grow the table; with both slots taken, the next format gets slot
    // 2.
    EXPECT_EQ(VertexFormat_TableCount(), 2);
    EXPECT_EQ(make(), 16777218);
}

TEST(VertexFormatSwap, ReversesEachComponentStraightAndWrapped) {
    CVertexFormat f;
    f.AddElement(VERTEX_TYPE_FLOAT2, VERTEX_USAGE_POSITION, 1);
    f.AddElement(VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOUR, 2);
    ASSERT_EQ(f.stride, 12);
    // Every byte holds its own index, so a value found later tells which position it came from.
    auto bytes = [](size_t n) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i);
        return v;
    };
    // Straight: two vertices from offset 4; the bytes before and after stay.
    std::vector<uint8_t> data = bytes(32);
    f.ByteSwapVertices(data.data(), 2, 4, static_cast<int32_t>(data.size()), false);
    for (size_t i = 0; i < 32; ++i) {
        size_t want = i;
        // Mirrors the index within its 4-byte component: i = 9 is 5 past the start, so 4 + 4 + 3 -
        // 1 = 10.
        if (i >= 4 && i < 28) want = 4 + ((i - 4) / 4) * 4 + 3 - (i - 4) % 4;
        EXPECT_EQ(data[i], want) << i;
    }
    // Without wrap, a size that holds one vertex after the start swaps one.
    data = bytes(32);
    // 20 - 4 leaves 16 bytes, enough for one 12-byte vertex of the five asked for.
    f.ByteSwapVertices(data.data(), 5, 4, 20, false);
    EXPECT_EQ(data[4], 7);
    EXPECT_EQ(data[15], 12);
    EXPECT_EQ(data[16], 16);
    // Wrapped: a 24-byte ring, one vertex starting at 18 runs on to bytes 0..5.
    data = bytes(24);
    // The vertex would end at 18 + 12 = 30, which is 6 bytes past the ring's end.
    f.ByteSwapVertices(data.data(), 1, 18, 24, true);
    // The component at 22 takes bytes 22, 23, 0, 1; the colour at 26 bytes 2..5.
    const uint8_t ring[24] = {23, 22, 5, 4, 3, 2, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 21, 20, 19, 18, 1, 0};
    for (size_t i = 0; i < 24; ++i) EXPECT_EQ(data[i], ring[i]) << i;
    // A negative size with wrap does nothing.
    data = bytes(24);
    f.ByteSwapVertices(data.data(), 1, 0, -1, true);
    EXPECT_EQ(data, bytes(24));
}

}  // namespace vertex_format_test
