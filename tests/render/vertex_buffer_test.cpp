// User vertex buffers: the family's table, where the validating writers put each
// element and what they refuse, sizes and growth, the conversion from a binary
// buffer, freezing, the fast writers of release mode, and a textured list drawn for
// real (OpenGL, offscreen on Mesa) from memory, frozen and through a shader, each
// compared with the texture's own texels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/registry/builtin_registry.h"
#include "core/registry/builtin_table.h"
#include "core/value/ibuffer.h"
#include "core/value/value.h"
#include "data/buffer/buffer.h"
#include "pass_shader.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/pipeline/matrices.h"
#include "render/pipeline/render_states.h"
#include "render/pipeline/vertex_batch.h"
#include "render/shader/shader.h"
#include "render/shader/vertex_format.h"
#include "render/texture/texture_list.h"
#include "render/vertex/vertex_builder.h"
#include "render_fixture.h"
#include "support/error_capture.h"
#include "support/render/real_device.h"

namespace vertex_buffer_test {

// Looks a builtin up by name in the table given and calls it directly, with no calling instance.
// The result starts as undefined, so a function that sets nothing returns that. An unknown name
// fails the test instead of being skipped over.
ScriptValue CallIn(const BuiltinFunctionDef* table, int32_t count, const char* name, std::vector<ScriptValue> args) {
    ScriptValue result = ScriptValue::Undefined();
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(table[i].name, name) != 0) continue;
        table[i].function(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    }
    ADD_FAILURE() << name << " is not registered";
    return result;
}

// Calls a vertex builtin from the static table, passing each number as a real. It goes to the
// checked functions even while the fast variants are registered, because it does not look at the
// registered table.
ScriptValue V(const char* name, std::initializer_list<double> values = {}) {
    std::vector<ScriptValue> args;
    for (double v : values) args.push_back(ScriptValue::Real(v));
    return CallIn(kVertexBuilderFunctions, kVertexBuilderFunctionCount, name, args);
}

// The same for the vertex format builtins, but it returns the result's real field directly, which
// carries the format id after vertex_format_end.
double Format(const char* name, std::initializer_list<double> values = {}) {
    std::vector<ScriptValue> args;
    for (double v : values) args.push_back(ScriptValue::Real(v));
    return CallIn(kVertexFormatFunctions, kVertexFormatFunctionCount, name, args).real;
}

// A stored format from its element builtins, in order.
int32_t MakeFormat(std::initializer_list<const char*> elements) {
    // The builtins work on one format under construction, so begin, the elements and end have to
    // run in this order. The order of the elements sets their offsets in the vertex.
    Format("vertex_format_begin");
    for (const char* e : elements) Format(e);
    return static_cast<int32_t>(Format("vertex_format_end"));
}

class VertexBufferTest : public ::testing::Test {
protected:
    void TearDown() override {
        // Vertex buffers, formats and binary buffers live in global tables, so they are emptied
        // after each test and ids from one test do not carry over to the next.
        VertexBuilder_FreeAll();
        VertexFormat_Reset();
        Buffer_FreeAll();
    }
    // Collects the error text the builtins raise. Take returns what has gathered and empties it,
    // so each check sees only the errors since the last one.
    ErrorCapture errors_;
};

TEST(VertexBuilderTable, HoldsEveryNameInOrderWithItsArgumentCount) {
    struct Row {
        const char* name;
        int32_t count;
    };
    const Row want[] = {
        {"vertex_create_buffer", 0},
        {"vertex_create_buffer_ext", 1},
        {"vertex_begin", 2},
        {"vertex_end", 1},
        {"vertex_position", 3},
        {"vertex_position_3d", 4},
        {"vertex_normal", 4},
        {"vertex_texcoord", 3},
        {"vertex_colour", 3},
        {"vertex_argb", 2},
        {"vertex_float1", 2},
        {"vertex_float2", 3},
        {"vertex_float3", 4},
        {"vertex_float4", 5},
        {"vertex_ubyte4", 5},
        {"vertex_submit", 3},
        {"vertex_freeze", 1},
        {"vertex_get_number", 1},
        {"vertex_get_buffer_size", 1},
        {"vertex_delete_buffer", 1},
        {"vertex_create_buffer_from_buffer", 2},
        {"vertex_create_buffer_from_buffer_ext", 4},
    };
    // The sizes are compared first, and a difference ends the test, because the loop runs over the
    // builtin table and would otherwise index past the end of the list here.
    ASSERT_EQ(kVertexBuilderFunctionCount, static_cast<int32_t>(std::size(want)));
    for (int32_t i = 0; i < kVertexBuilderFunctionCount; ++i) {
        EXPECT_STREQ(kVertexBuilderFunctions[i].name, want[i].name) << i;
        // The counts include the buffer id: vertex_position takes three arguments, the id and two
        // coordinates.
        EXPECT_EQ(kVertexBuilderFunctions[i].argumentCount, want[i].count) << want[i].name;
    }
}

// Texture coordinate, position and colour written in that order land at their
// offsets (0, 12, 16 of a 24-byte vertex); a second position mid-vertex and an end
// mid-vertex are refused.
TEST_F(VertexBufferTest, ElementsLandAtTheirOffsetsInAnyOrder) {
    // The position takes 12 bytes, the colour 4 and the texture coordinate 8, which gives the
    // 24-byte vertex with its elements at 0, 12 and 16.
    const int32_t format =
        MakeFormat({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_textcoord"});
    const double id = V("vertex_create_buffer").real;
    ASSERT_GE(id, 0);
    V("vertex_begin", {id, static_cast<double>(format)});
    V("vertex_texcoord", {id, 0.25, 0.75});
    V("vertex_position_3d", {id, 1, 2, 3});
    // The colour is split as blue 0x33, green 0x66 and red 0xCC, and the alpha of 0.5 becomes 127,
    // so the stored word is 0x7FCC6633.
    V("vertex_colour", {id, 0x3366CC, 0.5});  // BGR: red 0xCC
    EXPECT_EQ(errors_.Take(), "");
    const CVertexBuilder* b = VertexBuilder_Find(static_cast<int32_t>(id));
    ASSERT_NE(b, nullptr);
    // The vertex counts as soon as its last missing element is written, without waiting for
    // vertex_end.
    EXPECT_EQ(b->vertexCount, 1);
    EXPECT_EQ(b->length, 24u);
    float p[3], uv[2];
    uint32_t colour;
    std::memcpy(p, b->data, 12);
    std::memcpy(&colour, b->data + 12, 4);
    std::memcpy(uv, b->data + 16, 8);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[1], 2.0f);
    EXPECT_EQ(p[2], 3.0f);
    EXPECT_EQ(colour, 0x7FCC6633u);
    EXPECT_EQ(uv[0], 0.25f);
    EXPECT_EQ(uv[1], 0.75f);

    V("vertex_position_3d", {id, 4, 5, 6});
    // The second vertex already has its position, and its colour and texture coordinate are still
    // missing, so this write is refused.
    V("vertex_position_3d", {id, 7, 8, 9});
    EXPECT_NE(errors_.Take().find("VERTEX BUILDER: element already written, must write the whole vertex first\n\n"),
              std::string::npos);
    // The format has no normal, which gives a different message from writing an element twice.
    V("vertex_normal", {id, 0, 0, 1});
    EXPECT_NE(errors_.Take().find("VERTEX BUILDER: Vertex format does not contain selected type."), std::string::npos);
    V("vertex_colour", {id, 0, 1});
    // The texture coordinate is still missing here. The refused end leaves the buffer open, so the
    // vertex can be completed below and the second vertex_end succeeds.
    V("vertex_end", {id});
    EXPECT_NE(errors_.Take().find("vertex_end: Must finish writing vertex before end."), std::string::npos);
    V("vertex_texcoord", {id, 0, 0});
    V("vertex_end", {id});
    EXPECT_EQ(errors_.Take(), "");
    EXPECT_EQ(V("vertex_get_number", {id}).real, 2);
    // A refused submit returns 0, while the submits that draw, further down, return -1.
    EXPECT_EQ(V("vertex_submit", {id, 6, -1}).real, 0);
    EXPECT_NE(errors_.Take().find("vertex_submit: Primitive type error."), std::string::npos);
}

// Each refusal of the validating builtins, as a table.
TEST_F(VertexBufferTest, RefusalsNameTheirFault) {
    // The cases run in order on one real buffer and one real format. The buffer is not begun by
    // any of them, which is why writing to it and submitting it are refused too.
    const int32_t format = MakeFormat({"vertex_format_add_position"});
    const double id = V("vertex_create_buffer").real;
    struct Case {
        const char* name;
        std::vector<double> args;
        const char* message;
    };
    // Ids such as 99, 77 and 55 name nothing that was created, so those cases test the lookup,
    // while the cases using the real id test the state of the buffer or the argument count.
    const Case cases[] = {
        {"vertex_create_buffer", {1}, "vertex_create_buffer: Illegal argument count"},
        {"vertex_begin", {99, static_cast<double>(format)}, "vertex_begin: Illegal vertex buffer specified."},
        {"vertex_begin", {id, 5}, "vertex_begin: Illegal vertex format specified."},
        {"vertex_position", {id, 1, 2}, "VERTEX BUILDER: Must use vertex_begin() before writing to buffer"},
        {"vertex_position", {id, 1}, "VERTEX BUILDER: Illegal argument count"},
        {"vertex_position", {-1, 1, 2}, "VERTEX BUILDER: Illegal vertex buffer specified."},
        {"vertex_submit", {id, 4, -1}, "vertex_submit: Must finish with vertex_end() before submitting."},
        {"vertex_submit", {77, 4, -1}, "vertex_submit: Illegal vertex buffer specified."},
        {"vertex_get_number", {77}, "vertex_get_number: specified vertex buffer doesn't exists"},
        {"vertex_get_buffer_size", {77}, "Vertex Buffer index is out of range"},
        {"vertex_delete_buffer", {77}, "vertex_delete_buffer: Invalid vertex buffer specified"},
        {"vertex_create_buffer_from_buffer",
         {55, static_cast<double>(format)},
         "vertex_create_buffer_from_buffer: specified buffer doesn't exists"},
    };
    for (const Case& c : cases) {
        std::vector<ScriptValue> args;
        for (double v : c.args) args.push_back(ScriptValue::Real(v));
        CallIn(kVertexBuilderFunctions, kVertexBuilderFunctionCount, c.name, args);
        // The errors are emptied for each case, so a message left by one cannot satisfy the next.
        // Only a part of the text has to match.
        EXPECT_NE(errors_.Take().find(c.message), std::string::npos) << c.name << ": " << c.message;
    }
    // A format deleted while a buffer is open for it: the buffer no longer writes.
    V("vertex_begin", {id, static_cast<double>(format)});
    // The buffer was open when its format went away. The next write must find no usable format and
    // behave as if vertex_begin had not been called.
    Format("vertex_format_delete", {static_cast<double>(format)});
    V("vertex_position", {id, 1, 2});
    EXPECT_NE(errors_.Take().find("Must use vertex_begin()"), std::string::npos);
}

TEST_F(VertexBufferTest, SizesAreCheckedInSixtyFourBitsAndGrowByHalfPlusAVertex) {
    // Requests below 256 bytes, negative ones included, are raised to 256, and larger ones are
    // kept as they are: 1000 stays 1000.
    EXPECT_EQ(V("vertex_get_buffer_size", {V("vertex_create_buffer_ext", {10}).real}).real, 256);
    EXPECT_EQ(V("vertex_get_buffer_size", {V("vertex_create_buffer_ext", {-5}).real}).real, 256);
    // Cut to 32 bits, -1e12 would turn into about 727 million and 1e12 into a negative number, so
    // the first would ask for a huge block and the second would pass as a small one. Checked in
    // full, the first gives the minimum and the second is refused.
    EXPECT_EQ(V("vertex_get_buffer_size", {V("vertex_create_buffer_ext", {-1e12}).real}).real, 256);
    EXPECT_EQ(V("vertex_create_buffer_ext", {1e12}).real, -1);
    EXPECT_NE(errors_.Take().find("vertex_create_buffer"), std::string::npos);
    EXPECT_EQ(V("vertex_get_buffer_size", {V("vertex_create_buffer_ext", {1000}).real}).real, 1000);

    const int32_t format =
        MakeFormat({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_textcoord"});
    const double id = V("vertex_create_buffer_ext", {10}).real;
    V("vertex_begin", {id, static_cast<double>(format)});
    // Ten vertices take 240 of the 256 bytes and the remaining 16 are too few for another, so the
    // eleventh makes the buffer grow.
    for (int i = 0; i < 11; ++i) {
        V("vertex_position_3d", {id, 0, 0, 0});
        V("vertex_colour", {id, 0, 1});
        V("vertex_texcoord", {id, 0, 0});
    }
    V("vertex_end", {id});
    // 256 holds ten 24-byte vertices; the eleventh grows it to 256 + 128 + 24.
    EXPECT_EQ(V("vertex_get_buffer_size", {id}).real, 408);
    // Growing keeps the count going: all eleven vertices are there and no error was raised on the
    // way.
    EXPECT_EQ(V("vertex_get_number", {id}).real, 11);
    EXPECT_EQ(errors_.Take(), "");
}

TEST_F(VertexBufferTest, ABinaryBufferBecomesWholeVertices) {
    const int32_t format =
        MakeFormat({"vertex_format_add_position_3d", "vertex_format_add_colour", "vertex_format_add_textcoord"});
    const int32_t buffer = Buffer_Create(1, BUFFER_GROW, 1);
    IBuffer* data = Buffer_Data(buffer);
    ASSERT_NE(data, nullptr);
    std::vector<uint8_t> bytes(100);
    // Each byte holds its own offset, so a value read back tells where it was copied from.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
    data->WriteBytes(bytes.data(), 1, 100);
    ASSERT_EQ(data->usedSize, 100);
    const double id =
        V("vertex_create_buffer_from_buffer", {static_cast<double>(buffer), static_cast<double>(format)}).real;
    ASSERT_GE(id, 0);
    const CVertexBuilder* b = VertexBuilder_Find(static_cast<int32_t>(id));
    // 100 bytes hold four whole vertices of 24 and 4 bytes over. The count leaves the rest out,
    // but the length and the copied data still cover all 100 bytes.
    EXPECT_EQ(b->vertexCount, 4);
    EXPECT_EQ(b->length, 100u);
    EXPECT_EQ(b->capacity, 256u);
    EXPECT_EQ(std::memcmp(b->data, bytes.data(), 100), 0);

    // The ext form: two vertices from offset 10; a count whose size passes the
    // largest block makes none.
    const double ext =
        V("vertex_create_buffer_from_buffer_ext", {static_cast<double>(buffer), static_cast<double>(format), 10, 2})
            .real;
    const CVertexBuilder* e = VertexBuilder_Find(static_cast<int32_t>(ext));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->vertexCount, 2);
    // The block is exactly 2 x 24 bytes: the 256-byte minimum seen in the plain form does not
    // apply here.
    EXPECT_EQ(e->capacity, 48u);
    EXPECT_EQ(e->data[0], 10);
    // The last byte is source offset 10 + 47 = 57, so the copy starts at the given offset and has
    // no gap.
    EXPECT_EQ(e->data[47], 57);
    EXPECT_EQ(errors_.Take(), "");
    // A thousand million vertices of 24 bytes come to 24,000,000,000 bytes, more than 32 bits can
    // count. The call returns -1 and reports an error.
    EXPECT_EQ(
        V("vertex_create_buffer_from_buffer_ext", {static_cast<double>(buffer), static_cast<double>(format), 0, 1e9})
            .real,
        -1);
    EXPECT_NE(errors_.Take().find("vertex_create_buffer_from_buffer_ext: could not create vertex buffer"),
              std::string::npos);
}

// Release mode: each element goes where the data ends, a vertex counted per element
// set; ids of no open buffer write nothing; back in checked mode the checks return.
TEST_F(VertexBufferTest, FastWritersAppendAndStillRefuseUnknownIds) {
    // A 2D position of 8 bytes and a colour of 4 make a 12-byte vertex.
    const int32_t format = MakeFormat({"vertex_format_add_position", "vertex_format_add_colour"});
    const double id = V("vertex_create_buffer_ext", {16}).real;
    V("vertex_begin", {id, static_cast<double>(format)});
    // The fast variants stand in the builtin table; look them up from there.
    Builtin_FreeTable();
    // The full set of builtins is registered first and the fast variants then replace some of
    // them. False selects release mode, and true, further down, puts the checked writers back.
    VertexBuilder_RegisterBuiltins();
    VertexBuilder_RegisterFastBuiltins(false);
    // Finds the function by name in the registered table on each call, so it runs whichever
    // variant stands there at that moment. Calls through V would bypass the fast ones.
    auto call = [](const char* name, std::initializer_list<double> values) {
        std::vector<ScriptValue> args;
        for (double v : values) args.push_back(ScriptValue::Real(v));
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        ScriptValue result = ScriptValue::Undefined();
        Builtin_CallByIndex(index, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    };
    for (int i = 0; i < 3; ++i) {
        call("vertex_position", {id, static_cast<double>(i), 2});
        // As a number, 0x80FF0000 is 2164195328, more than a signed 32-bit integer holds, so the
        // writer has to carry the top bit through unharmed.
        call("vertex_argb", {id, 0x80FF0000});
    }
    call("vertex_position", {99, 1, 1});  // no such buffer
    // In release mode a bad type, like an unknown id, raises no error: the call just does nothing,
    // as the empty error text below shows.
    call("vertex_submit", {id, 7, -1});   // type outside 1..6
    EXPECT_EQ(errors_.Take(), "");
    const CVertexBuilder* b = VertexBuilder_Find(static_cast<int32_t>(id));
    EXPECT_EQ(b->vertexCount, 3);
    EXPECT_EQ(b->length, 36u);
    EXPECT_GE(b->capacity, 36u);
    float x;
    uint32_t argb;
    // The third vertex starts at 2 x 12 = 24, with its x first and its colour 8 bytes later, at
    // 32.
    std::memcpy(&x, b->data + 24, 4);
    std::memcpy(&argb, b->data + 32, 4);
    EXPECT_EQ(x, 2.0f);
    EXPECT_EQ(argb, 0x80FF0000u);
    VertexBuilder_RegisterFastBuiltins(true);
    call("vertex_position", {99, 1, 1});
    // The same call that was silent above now reports its error, so the switch back took effect.
    EXPECT_NE(errors_.Take().find("VERTEX BUILDER: Illegal vertex buffer specified."), std::string::npos);
    Builtin_FreeTable();
}

// The fast writers remember the buffer they wrote to last: ending, freezing or
// deleting it forgets it, so a later write under its id lands nowhere, or in the new
// buffer that took its slot. Values the general accessors read specially (NaN and
// infinities as 0, whole-number kinds) land as the checked writers write them.
TEST_F(VertexBufferTest, FastWritersForgetBuffersThatCloseAndReadOddValuesAsTheCheckedOnes) {
    // A 3D position and a colour make a 16-byte vertex, so the three vertices below start at 0, 16
    // and 32.
    const int32_t format = MakeFormat({"vertex_format_add_position_3d", "vertex_format_add_colour"});
    Builtin_FreeTable();
    VertexBuilder_RegisterBuiltins();
    VertexBuilder_RegisterFastBuiltins(false);
    // Like the helper in the test above, but it takes ready-made values, so that integers and
    // booleans can be passed as well as reals.
    auto call = [](const char* name, std::vector<ScriptValue> args) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        ScriptValue result = ScriptValue::Undefined();
        Builtin_CallByIndex(index, result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    };
    auto R = [](double d) { return ScriptValue::Real(d); };
    // Copies floats out of the buffer at a byte offset; memcpy is used because the block is raw
    // bytes.
    auto floats = [](const CVertexBuilder* b, uint32_t at, int n) {
        std::vector<float> out(static_cast<size_t>(n));
        std::memcpy(out.data(), b->data + at, 4 * static_cast<size_t>(n));
        return out;
    };
    auto word = [](const CVertexBuilder* b, uint32_t at) {
        uint32_t w;
        std::memcpy(&w, b->data + at, 4);
        return w;
    };
    const double nan = std::nan(""), inf = HUGE_VAL;
    const double a = V("vertex_create_buffer").real;
    V("vertex_begin", {a, static_cast<double>(format)});
    call("vertex_position_3d", {R(a), R(1), R(2), R(3)});
    // Only the low 24 bits count, and 0x0000FF is red in BGR order, so the word stored with full
    // alpha is 0xFFFF0000.
    call("vertex_colour", {R(a), R(0x120000FF), R(1)});  // bits above the colour are dropped
    // NaN and minus infinity are read as 0, but 1e300 is a finite double, so it passes that rule
    // and becomes infinity only when narrowed to a float.
    call("vertex_position_3d", {R(a), R(nan), R(-inf), R(1e300)});
    // Both arguments are read as 0, so the colour and the alpha vanish together and the stored
    // word is 0.
    call("vertex_colour", {R(a), R(nan), R(inf)});
    // The buffer id itself comes as a 32-bit integer here, and the coordinates as a 64-bit
    // integer, a real and a boolean, which must arrive as 7, 0.5 and 1.
    call("vertex_position_3d",
         {ScriptValue::Int32(static_cast<int32_t>(a)), ScriptValue::Int64(7), R(0.5), ScriptValue::Bool(true)});
    call("vertex_colour", {R(a), ScriptValue::Int32(0x00FF00), R(0.5)});
    const CVertexBuilder* b = VertexBuilder_Find(static_cast<int32_t>(a));
    ASSERT_EQ(b->vertexCount, 3);
    EXPECT_EQ(floats(b, 0, 3), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(word(b, 12), 0xFFFF0000u);
    EXPECT_EQ(floats(b, 16, 3), (std::vector<float>{0, 0, HUGE_VALF}));
    EXPECT_EQ(word(b, 28), 0u);
    EXPECT_EQ(floats(b, 32, 3), (std::vector<float>{7, 0.5f, 1}));
    EXPECT_EQ(word(b, 44), 0x7F00FF00u);
    // Ended: the next writes under its id write nothing.
    V("vertex_end", {a});
    call("vertex_position_3d", {R(a), R(9), R(9), R(9)});
    // The length is still the three whole vertices of 16 bytes, so the write after vertex_end did
    // not land.
    EXPECT_EQ(b->length, 48u);
    // Begun again, written, then deleted: a new buffer in its slot gets the writes.
    V("vertex_begin", {a, static_cast<double>(format)});
    call("vertex_position_3d", {R(a), R(4), R(5), R(6)});
    // The fast writer has just written to this buffer and would still remember it. The delete goes
    // through the checked table, so forgetting cannot depend on which table the call came from.
    V("vertex_delete_buffer", {a});
    call("vertex_position_3d", {R(a), R(9), R(9), R(9)});
    const double c = V("vertex_create_buffer").real;
    // The rest of this part only means something if the new buffer really takes the old id, so the
    // test stops here if it does not.
    ASSERT_EQ(c, a);
    V("vertex_begin", {c, static_cast<double>(format)});
    call("vertex_position_3d", {R(c), R(7), R(8), R(9)});
    // The pointer has to be looked up again, because the buffer it referred to was deleted. A
    // length of 12 shows that just the 7, 8, 9 position landed and that the write made between
    // delete and create went nowhere.
    b = VertexBuilder_Find(static_cast<int32_t>(c));
    EXPECT_EQ(b->length, 12u);
    EXPECT_EQ(floats(b, 0, 3), (std::vector<float>{7, 8, 9}));
    // Frozen: its block is gone and nothing more is written.
    call("vertex_colour", {R(c), R(0), R(1)});
    // The colour written just before completes the vertex, which is what lets this end pass
    // without an error.
    V("vertex_end", {c});
    V("vertex_begin", {c, static_cast<double>(format)});
    call("vertex_position_3d", {R(c), R(1), R(1), R(1)});
    call("vertex_freeze", {R(c)});
    call("vertex_position_3d", {R(c), R(1), R(1), R(1)});
    // The builder itself stays in its slot after freezing, so the pointer is still good and can be
    // asked about its data.
    EXPECT_EQ(b->data, nullptr);
    EXPECT_EQ(errors_.Take(), "");
    Builtin_FreeTable();
}

// ---- drawn for real ----

class VertexBufferDrawTest : public render_test::TargetFixture {
protected:
    // The buffers, shaders and formats are released before the base class takes down what it set
    // up for drawing.
    void TearDown() override {
        VertexBuilder_FreeAll();
        Shader_FreeAll();
        VertexFormat_Reset();
        TargetFixture::TearDown();
    }
    ErrorCapture errors_;
};

// A list of two triangles covering the target, in a format whose elements lie in
// an order no flexible format has (texture coordinate, colour, 2D position), drawn
// from memory, frozen and through a shader: each pixel shows its texel.
TEST_F(VertexBufferDrawTest, ATexturedListFromMemoryFrozenAndShadedShowsItsTexels) {
    Graphics_SetInterpolation(false);
    // Red follows the column, green the row, and blue their sum, so each texel is unique and a
    // flipped, shifted or swapped picture fails. Texel (1, 2) is 0xFF102015. The largest values
    // are 240, 240 and 210, so no channel spills into the next.
    std::vector<uint32_t> texels(16 * 16);
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            texels[j * 16 + i] = 0xFF000000u | static_cast<uint32_t>(i * 16) << 16 |
                                 static_cast<uint32_t>(j * 16) << 8 | static_cast<uint32_t>((i + j) * 7);
    const int32_t texture = GR_Texture_CreateFromData(16, 16, texels.data(), texels.size() * 4);
    ASSERT_GE(texture, 0);
    // The extent of the used part is asked for instead of assumed. At 16 x 16 there is no
    // rounding, so both come out as 1.
    const float uw = GR_Texture_GetUVWidth(texture), vh = GR_Texture_GetUVHeight(texture);
    const int32_t format =
        MakeFormat({"vertex_format_add_textcoord", "vertex_format_add_colour", "vertex_format_add_position"});
    ASSERT_EQ(VertexFormat_Find(format)->stride, 20);
    const double id = V("vertex_create_buffer").real;
    V("vertex_begin", {id, static_cast<double>(format)});
    // Each row is x, y, u, v. The two triangles share the diagonal from (0, 0) to (16, 16), and
    // the texture maps one texel to one pixel.
    const double corners[6][4] = {{0, 0, 0, 0},     {16, 0, uw, 0}, {16, 16, uw, vh},
                                  {16, 16, uw, vh}, {0, 16, 0, vh}, {0, 0, 0, 0}};
    for (const auto& c : corners) {
        V("vertex_position", {id, c[0], c[1]});
        // Opaque white leaves the texel colours unchanged when they are multiplied by the vertex
        // colour. The elements are written in a different order from the format and still land at
        // its offsets.
        V("vertex_colour", {id, 0xFFFFFF, 1});
        V("vertex_texcoord", {id, c[2], c[3]});
    }
    V("vertex_end", {id});
    ASSERT_EQ(errors_.Take(), "");

    // Compares the target with the texels using one index for both, which needs a target exactly
    // as wide as the texture. A difference of 1 per channel is allowed, and the first four
    // mismatches are listed while all are counted.
    auto check = [&](const char* how) {
        const std::vector<uint32_t> got = Pixels();
        int bad = 0;
        std::string report;
        for (int k = 0; k < 16 * 16; ++k) {
            if (render_test::Near(got[k], texels[k], 1)) continue;
            if (++bad <= 4) report += std::to_string(k) + " got " + std::to_string(got[k]) + "\n";
        }
        EXPECT_EQ(bad, 0) << how << "\n" << report;
    };
    // The target is cleared before each of the three draws, so a submit that draws nothing cannot
    // pass on the picture left by the one before.
    Clear(0xFF000000u);
    EXPECT_EQ(V("vertex_submit", {id, PRIM_TRIANGLELIST, static_cast<double>(texture)}).real, -1);
    check("from memory");

    CShader* shader = nullptr;
    {
        ShaderRecord r;
        r.name = "sh_vbuf";
        r.type = SHADER_TYPE_GLSL_ES;
        r.sources[SHADER_SOURCE_GLSL_ES_VERTEX] = kPassVertex;
        r.sources[SHADER_SOURCE_GLSL_ES_FRAGMENT] = kPassFragment;
        // The record is added first and compiled through the pointer returned. A compile failure
        // ends the test with the compiler's text, since drawing with a broken shader would tell
        // nothing.
        shader = Shader_Add(r);
        ShaderM_Compile(shader);
        ASSERT_FALSE(shader->hasError) << shader->errorText;
    }
    Clear(0xFF000000u);
    // Anything still queued is sent before the shader is set, so that it is not drawn with it. The
    // flush after the submit does the same for the list, which must go out before the shader is
    // taken off again.
    Graphics_Flush();
    Shader_SetPending(shader);
    Shader_Apply();
    V("vertex_submit", {id, PRIM_TRIANGLELIST, static_cast<double>(texture)});
    Graphics_Flush();
    Shader_SetPending(nullptr);
    Shader_Apply();
    check("through a shader");

    // From here on the same list is drawn from the device copy. The vertex count survives the
    // freeze, because later submits still need it.
    EXPECT_EQ(V("vertex_freeze", {id}).real, -1);
    EXPECT_TRUE(VertexBuilder_Find(static_cast<int32_t>(id))->frozen);
    EXPECT_EQ(V("vertex_get_number", {id}).real, 6);
    V("vertex_begin", {id, static_cast<double>(format)});
    // A frozen buffer cannot be reopened, and the refusal is worded as if the id were illegal. The
    // buffer remains drawable, as the submit below shows.
    EXPECT_NE(errors_.Take().find("vertex_begin: Illegal vertex buffer specified."), std::string::npos);
    Clear(0xFF000000u);
    V("vertex_submit", {id, PRIM_TRIANGLELIST, static_cast<double>(texture)});
    check("frozen");
    EXPECT_EQ(errors_.Take(), "");
    GR_Texture_Free(texture);
}

}  // namespace vertex_buffer_test
