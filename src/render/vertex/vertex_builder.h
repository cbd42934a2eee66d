// User vertex buffers: a growable block of system memory that vertex_begin opens for
// writing in a vertex format, the element builtins fill one vertex after another and
// vertex_end closes; vertex_submit draws it through the batch, or, once frozen, from
// a static device buffer of its own. The builtins come in two sets: the validating
// ones (the start) and the fast ones of release mode, which skip the argument checks
// but still refuse an id that names no open buffer.
#pragma once

#include <cstdint>

class CVertexBuffer;
class CVertexFormat;
struct BuiltinFunctionDef;

// The smallest block a buffer starts with, and the block of vertex_create_buffer.
constexpr int32_t VERTEX_BUILDER_MIN_BYTES = 256;
constexpr int32_t VERTEX_BUILDER_DEFAULT_BYTES = 32768;
// The largest block a buffer may grow to (bytes).
constexpr int64_t VERTEX_BUILDER_MAX_BYTES = int64_t{1} << 30;

class CVertexBuilder {
public:
    uint8_t* data = nullptr;         // none once frozen
    uint32_t capacity = 0;           // bytes allocated
    uint32_t length = 0;             // bytes written
    uint32_t elementIndex = 0;       // fast writers: elements of the current vertex so far
    uint32_t elementsPerVertex = 0;  // of the writing (or converted) format
    int32_t writtenMask = 0;         // validating writers: bits of the current vertex's elements
    int32_t vertexCount = 0;         // complete vertices
    bool frozen = false;
    CVertexFormat* writingFormat = nullptr;  // between vertex_begin and vertex_end
    CVertexFormat* contentFormat = nullptr;  // of the finished content
    CVertexBuffer* deviceBuffer = nullptr;   // of a frozen buffer

    // Room for one more whole vertex of the writing format: capacity grows by half
    // plus a stride when length + stride does not fit. False (nothing changed) when
    // the block would pass VERTEX_BUILDER_MAX_BYTES.
    bool Grow();
    // Room for `bytes` more at the end (the fast writers' growth rule).
    bool Reserve(uint32_t bytes) { return capacity - length >= bytes || ReserveSlow(bytes); }
    bool ReserveSlow(uint32_t bytes);
    // Where the next element of this usage and type goes (validating writers), or
    // null after reporting why there is none. Completes the vertex when it is its last.
    uint8_t* WriteElement(int32_t usage, int32_t type);
    // The same matched on the type alone.
    uint8_t* WriteCustomElement(int32_t type);

    // The formats (a format that is freed is forgotten by every buffer, see
    // VertexBuilder_ForgetFormat).
    CVertexFormat* Content() const { return contentFormat; }
    CVertexFormat* Writing() const { return writingFormat; }
    void SetWriting(CVertexFormat* format);
    void SetContent(CVertexFormat* format) { contentFormat = format; }
};

// A new buffer of `bytes` bytes (zero-filled); answers its id, -1 when the table or
// the block cannot be had.
int32_t VertexBuilder_Create(int32_t bytes);
// The table's slots (kept current by the functions here; read by the inline look-up).
struct VertexBuilderTable {
    CVertexBuilder** slots = nullptr;
    int32_t length = 0;
};
// Named by VertexBuilderLast when no open buffer is: no block and no room, so every
// writer that finds it takes the general way, and nothing ever writes into it.
inline constexpr CVertexBuilder kNoVertexBuilder{};
// The buffer the fast element writers wrote to last and the bits of the real id
// that named it, so that the next element for the same id skips the table. It only
// ever names a buffer open for writing: whatever ends, freezes or frees a buffer, or
// takes its writing format, calls VertexBuilder_ForgetLast, which points it at
// kNoVertexBuilder.
struct VertexBuilderLast {
    uint64_t idBits = 0;
    CVertexBuilder* builder = const_cast<CVertexBuilder*>(&kNoVertexBuilder);
};
// What the inline look-up and the fast element writers read, at every element, so
// it is read where it is needed rather than through functions (the buffers
// themselves are owned by vertex_builder.cpp's table, which `Table` shows).
struct VertexBuilderState {
    VertexBuilderTable Table;
    VertexBuilderLast Last;
};
extern VertexBuilderState VertexBuilder;
// The buffer of an id, or null (outside the table, empty slot).
inline CVertexBuilder* VertexBuilder_Find(int32_t id) {
    return static_cast<uint32_t>(id) < static_cast<uint32_t>(VertexBuilder.Table.length) ? VertexBuilder.Table.slots[id]
                                                                                         : nullptr;
}
void VertexBuilder_ForgetLast();
// A format that is being freed: no buffer writes or draws in it any more.
void VertexBuilder_ForgetFormat(const CVertexFormat* format);
// Moves the finished content into a static device buffer (nothing without content).
void VertexBuilder_Freeze(CVertexBuilder* builder);
// False when no buffer has that id.
bool VertexBuilder_Delete(int32_t id);
// Every buffer's device buffer released (graphics shut-down).
void VertexBuilder_ReleaseAll();
// Every buffer freed and the table with them (game end).
void VertexBuilder_FreeAll();
// Draws a buffer's content (primitive type 1..6) with a texture argument.
void VertexBuilder_Submit(CVertexBuilder* builder, int32_t type, int64_t texture);
// Slots in the table.
int32_t VertexBuilder_TableLength();

// The family's builtins in their order, and their registrar ("Buffers..").
extern const BuiltinFunctionDef kVertexBuilderFunctions[];
extern const int32_t kVertexBuilderFunctionCount;
void VertexBuilder_RegisterBuiltins();
// Rebinds the eleven element writers, vertex_submit and vertex_freeze by name to
// the validating (true) or fast (false) variants.
void VertexBuilder_RegisterFastBuiltins(bool validating);
