// Vertex formats of user vertex buffers: an ordered list of elements (a data type at
// a byte offset with a usage), built by the vertex_format_* builtins and kept in the
// format table. Ids carry bit 24 (0x1000000), so the batcher can tell a format id
// from a flexible-vertex-format word. Each stored format has a device vertex
// declaration; shaders take its elements by usage (position, colour, normal,
// texture coordinate...) under their attribute names.
#pragma once

#include <cstdint>

#include "core/containers.h"

class GpuVertexDeclaration;
struct BuiltinFunctionDef;

constexpr int32_t VERTEX_FORMAT_ID_FLAG = 0x1000000;
constexpr int32_t VERTEX_FORMAT_MAX_ELEMENTS = 32;

// Element types (the numbers `vertex_format_add_custom` takes).
enum VertexElementType : int32_t {
    VERTEX_TYPE_FLOAT1 = 1,
    VERTEX_TYPE_FLOAT2 = 2,
    VERTEX_TYPE_FLOAT3 = 3,
    VERTEX_TYPE_FLOAT4 = 4,
    VERTEX_TYPE_COLOUR = 5,
    VERTEX_TYPE_UBYTE4 = 6,
};

// Element usages (the numbers `vertex_format_add_custom` takes, 1..14); the
// first four are the ones the element builtins add.
enum VertexElementUsage : int32_t {
    VERTEX_USAGE_POSITION = 1,
    VERTEX_USAGE_COLOUR = 2,
    VERTEX_USAGE_NORMAL = 3,
    VERTEX_USAGE_TEXCOORD = 4,
    VERTEX_USAGE_LAST = 14,
};

// The device usage a format usage declares (GpuVertexElement::usage).
uint8_t VertexElementUsage_DeviceUsage(int32_t usage);

// Bytes of an element type (0 outside 1..6) and its 4-byte components.
int32_t VertexElementType_Size(int32_t type);
int32_t VertexElementType_Components(int32_t type);

struct VertexElement {
    int32_t offset = 0;
    int32_t type = 0;
    int32_t usage = 0;
    uint32_t bit = 0;  // 1 for the first element, 2 for the second, ...

    bool operator==(const VertexElement& o) const {
        return offset == o.offset && type == o.type && usage == o.usage && bit == o.bit;
    }
};

class CVertexFormat {
public:
    int32_t id = 0;  // slot | VERTEX_FORMAT_ID_FLAG; 0 while under construction
    GrowableArray<VertexElement> elements;
    GpuVertexDeclaration* declaration = nullptr;
    uint32_t elementMask = 0;
    int32_t stride = 0;

    int32_t ElementCount() const { return elements.Count(); }
    // Appends an element after the earlier ones; answers the new stride.
    int32_t AddElement(int32_t type, int32_t usage, uint32_t bit);
    // The device's declaration of the elements (none without a device or when it
    // refuses); the usage index counts earlier elements of the same usage.
    void CreateDeclaration();
    void ReleaseDeclaration();
    // Reverses each 4-byte component of `count` vertices from `start` (see the source
    // for the size and wrap rules).
    void ByteSwapVertices(uint8_t* data, int32_t count, int32_t start, int32_t size, bool wrap) const;
};

// The format of an id, or null (no bit 24, negative, outside the table, empty slot).
CVertexFormat* VertexFormat_Find(int32_t id);
// Stores the format in the first empty slot (or a new one) and sets its id.
CVertexFormat* VertexFormat_Add(CVertexFormat* format);
void VertexFormat_Free(CVertexFormat* format);
void VertexFormat_FreeAll();
// Game end: every format freed, none under construction.
void VertexFormat_Reset();
// Every stored format's declaration again (after the device was made anew).
void VertexFormat_RecreateDeclarations();
// Slots in the table (empty ones included).
int32_t VertexFormat_TableCount();

extern const BuiltinFunctionDef kVertexFormatFunctions[];
extern const int32_t kVertexFormatFunctionCount;
void VertexFormat_RegisterBuiltins();
