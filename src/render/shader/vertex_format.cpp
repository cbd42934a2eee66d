/*
 * Builds vertex formats for script code and keeps the finished ones in a table of slots. A begin
 * call opens one format, the add calls append elements to it, and the end call moves it into the
 * table, has the device declare it and hands the script its id. The format under construction, its
 * next element bit and the table all live in one file-wide record, so only one format can be open
 * at a time. Stored formats are then looked up by id, freed singly or together, or declared again
 * on a new device. The byte swapping works from the same element offsets and sizes that the
 * declaration uses.
 */
#include "render/shader/vertex_format.h"

#include <utility>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/format.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/builtin_table.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "platform/gpu/gpu.h"
#include "render/device/graphics_device.h"
#include "render/vertex/vertex_builder.h"

namespace {

// Size is in bytes and components counts 4-byte units, so size is 4 times components in each
// entry. A colour or a ubyte4 is therefore one component, not four.
struct TypeInfo {
    int32_t size;
    int32_t components;
    uint8_t deviceType;
};
// Indexed by type - 1, so the order must follow VertexElementType: VERTEX_TYPE_COLOUR is 5 and
// reads entry 4, which is {4, 1, colour}. A new type needs its entry here and a wider range in
// TypeKnown.
constexpr TypeInfo kTypes[] = {
    {4, 1, kGpuDeclTypeFloat1},  {8, 2, kGpuDeclTypeFloat2}, {12, 3, kGpuDeclTypeFloat3},
    {16, 4, kGpuDeclTypeFloat4}, {4, 1, kGpuDeclTypeColour}, {4, 1, kGpuDeclTypeUByte4},
};

// Format usages 1..14 as the device declares them (5 and 6 both blend weights, 7
// and 8 both tangents).
constexpr uint8_t kDeviceUsages[] = {
    kGpuDeclUsagePosition,    kGpuDeclUsageColour,      kGpuDeclUsageNormal,    kGpuDeclUsageTexCoord,
    kGpuDeclUsageBlendWeight, kGpuDeclUsageBlendWeight, kGpuDeclUsageTangent,   kGpuDeclUsageTangent,
    kGpuDeclUsageBinormal,    kGpuDeclUsageTessFactor,  kGpuDeclUsagePositionT, kGpuDeclUsageFog,
    kGpuDeclUsageDepth,       kGpuDeclUsageSample,
};

// Guards the kTypes lookups in this file; a type outside 1..6 would index past the table.
bool TypeKnown(int32_t type) { return type >= VERTEX_TYPE_FLOAT1 && type <= VERTEX_TYPE_UBYTE4; }

// Slots hold owned formats or null. Slots are not moved when a format is freed, because an id is
// the slot's position.
struct FormatTable {
    GrowableArray<CVertexFormat*> formats;
    CVertexFormat* building = nullptr;  // the format under construction
    // The bit the next element gets, doubled after each one. It is 0 when no format is open and
    // also after the 32nd element, when 0x80000000 shifts out, so building has to be checked first
    // to tell the two apart.
    uint32_t nextBit = 0;
};
FormatTable g_formats;

// The format has no destructor that lets go of its device declaration, so that is released by hand
// before the delete.
void Release(CVertexFormat* format) {
    format->ReleaseDeclaration();
    delete format;
}

}  // namespace

int32_t VertexElementType_Size(int32_t type) { return TypeKnown(type) ? kTypes[type - 1].size : 0; }
int32_t VertexElementType_Components(int32_t type) { return TypeKnown(type) ? kTypes[type - 1].components : 0; }

// A usage outside 1..14 falls back to position, so the lookup stays inside the table.
uint8_t VertexElementUsage_DeviceUsage(int32_t usage) {
    return usage >= 1 && usage <= VERTEX_USAGE_LAST ? kDeviceUsages[usage - 1] : kGpuDeclUsagePosition;
}

// The offset is the sum of the earlier sizes, with no padding. A float3, a colour and a float2
// land at 0, 12 and 16, and the stride grows 12, 16, 24. The type and usage are not checked here
// (AddChecked does that for the builtins); an unknown type adds no bytes.
int32_t CVertexFormat::AddElement(int32_t type, int32_t usage, uint32_t bit) {
    int32_t offset = 0;
    for (int32_t i = 0; i < elements.Count(); ++i) offset += VertexElementType_Size(elements[i].type);
    elements.Push(VertexElement{offset, type, usage, bit});
    elementMask |= bit;
    stride = offset + VertexElementType_Size(type);
    return stride;
}

// Drops the old declaration first, so it can be called again on a stored format, as
// VertexFormat_RecreateDeclarations does. Without a device the format stays usable for its layout
// but has a null declaration.
void CVertexFormat::CreateDeclaration() {
    ReleaseDeclaration();
    GpuDevice* device = Graphics_Device();
    if (device == nullptr) return;
    int32_t count = elements.Count();
    // One entry more than the elements, for the end marker the device reads up to.
    std::vector<GpuVertexElement> declared(static_cast<size_t>(count) + 1);
    int32_t perUsage[VERTEX_USAGE_LAST + 1] = {};
    for (int32_t i = 0; i < count; ++i) {
        const VertexElement& e = elements[i];
        GpuVertexElement& d = declared[i];
        d.stream = 0;
        d.offset = static_cast<uint16_t>(e.offset);
        d.type = TypeKnown(e.type) ? kTypes[e.type - 1].deviceType : kGpuDeclTypeFloat1;
        d.method = 0;
        d.usage = VertexElementUsage_DeviceUsage(e.usage);
        // Counts how often this usage came before: two texture coordinates get usage indices 0 and
        // 1, which is how the device tells them apart. Usages out of range share counter 0, so the
        // array is not overrun.
        int32_t& seen = perUsage[e.usage >= 1 && e.usage <= VERTEX_USAGE_LAST ? e.usage : 0];
        d.usageIndex = static_cast<uint8_t>(seen++);
    }
    GpuVertexElement& end = declared[count];
    end.stream = kGpuDeclEndStream;
    end.type = kGpuDeclTypeUnused;
    // A refusal is not reported; the pointer is set to null so that a later release does not touch
    // whatever the call left in it.
    if (device->CreateVertexDeclaration(declared.data(), static_cast<uint32_t>(count + 1), &declaration) !=
        GpuResult::Ok)
        declaration = nullptr;
}

// Setting the pointer to null makes a second call harmless, which CreateDeclaration and Release
// rely on.
void CVertexFormat::ReleaseDeclaration() {
    if (declaration != nullptr) declaration->Release();
    declaration = nullptr;
}

// Straight: from data + start, n vertices a stride apart. A size of 0 or more bounds
// the vertices: without wrap the last must end inside it; with wrap n is cut to
// what the size holds, and vertices that pass its end continue from its start.
void CVertexFormat::ByteSwapVertices(uint8_t* data, int32_t count, int32_t start, int32_t size, bool wrap) const {
    if (data == nullptr || count <= 0 || stride <= 0 || start < 0) return;
    if (size < 0 && wrap) return;
    bool wrapped = false;
    int64_t n = count;
    if (size >= 0) {
        if (!wrap) {
            // Keeps only whole vertices. With stride 20, start 30, size 100 and count 5, the end
            // would be 130, so n becomes 70 / 20 = 3. The sum is done in 64 bits because stride
            // times count can pass 32.
            if (start + static_cast<int64_t>(stride) * n > size) n = start > size ? 0 : (size - start) / stride;
        } else {
            // Cutting n to what the buffer holds stops a vertex from being swapped twice, which
            // would undo it. With stride 20, size 50 and count 5, n becomes 2; from start 40 these
            // still pass the end (80 > 50), so the wrapped path is taken.
            if (static_cast<int64_t>(stride) * n > size) n = size / stride;
            if (start + static_cast<int64_t>(stride) * n > size) wrapped = true;
        }
    }
    // The range is contiguous, so a plain pointer will do and no index needs a remainder. A
    // negative size comes here too, with the full count and no bound.
    if (!wrapped) {
        uint8_t* vertex = data + start;
        for (int64_t v = 0; v < n; ++v, vertex += stride) {
            for (int32_t i = 0; i < elements.Count(); ++i) {
                uint8_t* p = vertex + elements[i].offset;
                for (int32_t c = 0; c < VertexElementType_Components(elements[i].type); ++c, p += 4) {
                    std::swap(p[0], p[3]);
                    std::swap(p[1], p[2]);
                }
            }
        }
        return;
    }
    // Each byte index is reduced by size, since even one component may straddle the end. With size
    // 50, a component at 48 swaps byte 48 with 1 and byte 49 with 0.
    int64_t at = start % size;
    for (int64_t v = 0; v < n; ++v) {
        for (int32_t i = 0; i < elements.Count(); ++i) {
            int64_t element = at + elements[i].offset;
            for (int32_t c = 0; c < VertexElementType_Components(elements[i].type); ++c) {
                int64_t component = element + 4 * c;
                for (int k = 0; k < 2; ++k) std::swap(data[(component + k) % size], data[(component + 3 - k) % size]);
            }
        }
        at = (at + stride) % size;
    }
}

// Ids below the flag, negatives included, are refused at once. Clearing the flag leaves the slot:
// 0x1000002 gives 2. Any higher bit stays in the number and fails the range check.
CVertexFormat* VertexFormat_Find(int32_t id) {
    if (id < VERTEX_FORMAT_ID_FLAG) return nullptr;
    int32_t slot = id & ~VERTEX_FORMAT_ID_FLAG;
    if (slot >= g_formats.formats.Count()) return nullptr;
    return g_formats.formats[slot];
}

// The table owns the format from here on. A freed slot is reused, so an id kept after its format
// was deleted may later name a different format.
CVertexFormat* VertexFormat_Add(CVertexFormat* format) {
    int32_t slot = 0;
    while (slot < g_formats.formats.Count() && g_formats.formats[slot] != nullptr) ++slot;
    if (slot == g_formats.formats.Count()) g_formats.formats.Push(nullptr);
    g_formats.formats[slot] = format;
    format->id = slot | VERTEX_FORMAT_ID_FLAG;
    return format;
}

// The slot is emptied and the vertex builder told before the delete, so neither is left with a
// pointer to freed memory.
void VertexFormat_Free(CVertexFormat* format) {
    if (format == nullptr) return;
    for (int32_t i = 0; i < g_formats.formats.Count(); ++i)
        if (g_formats.formats[i] == format) g_formats.formats[i] = nullptr;
    VertexBuilder_ForgetFormat(format);
    Release(format);
}

// Leaves a format still under construction alone, as it is not in the table; VertexFormat_Reset
// deals with that one.
void VertexFormat_FreeAll() {
    for (int32_t i = 0; i < g_formats.formats.Count(); ++i) {
        if (g_formats.formats[i] == nullptr) continue;
        VertexBuilder_ForgetFormat(g_formats.formats[i]);
        Release(g_formats.formats[i]);
    }
    g_formats.formats.Release();
}

void VertexFormat_Reset() {
    VertexFormat_FreeAll();
    // A format still under construction goes too, freed (dropping it would leak it).
    delete g_formats.building;
    // A begin call refuses while this is set, so leaving it would block new formats and point at
    // freed memory.
    g_formats.building = nullptr;
    g_formats.nextBit = 0;
}

void VertexFormat_RecreateDeclarations() {
    for (int32_t i = 0; i < g_formats.formats.Count(); ++i)
        if (g_formats.formats[i] != nullptr) g_formats.formats[i]->CreateDeclaration();
}

int32_t VertexFormat_TableCount() { return g_formats.formats.Count(); }

namespace {

using Args = ScriptValue*;

// Returns void, so a builtin can report and leave in one statement.
void Report(const char* message) { ReportRuntimeError(message, false); }

// The element builtins' three checks, then the element with the next bit.
void AddChecked(const char* name, int32_t argc, int32_t expected, int32_t type, int32_t usage) {
    char text[160];
    if (argc != expected) {
        Format_Bounded(text, sizeof text, "%s(): Illegal argument count", name);
        return Report(text);
    }
    if (g_formats.building == nullptr) {
        Format_Bounded(text, sizeof text, "%s(): haven't started a new format.", name);
        return Report(text);
    }
    if (g_formats.nextBit == 0) {
        Format_Bounded(text, sizeof text, "%s(): Too many elements", name);
        return Report(text);
    }
    if (!TypeKnown(type)) {
        Format_Bounded(text, sizeof text, "%s(): illegal types", name);
        return Report(text);
    }
    if (usage < 1 || usage > VERTEX_USAGE_LAST) {
        Format_Bounded(text, sizeof text, "%s(): illegal usage", name);
        return Report(text);
    }
    // The bit moves on only after every check has passed, so a refused element uses up none of the
    // 32.
    g_formats.building->AddElement(type, usage, g_formats.nextBit);
    g_formats.nextBit <<= 1;
}

// The result stays -1 on success too; the script learns the format's id only from the end call.
void F_Begin(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 0) return Report("vertex_format_begin(): Illegal argument count");
    if (g_formats.building != nullptr)
        return Report("vertex_format_begin(): Can't start a new format, still creating another one.");
    g_formats.building = new CVertexFormat();
    g_formats.nextBit = 1;
}

struct FixedElement {
    const char* name;
    int32_t type;
    int32_t usage;
};
// Listed by position: F_AddFixed<0> to F_AddFixed<4> in kVertexFormatFunctions pick entries by
// index, so reordering one list without the other would make a builtin add the wrong element.
constexpr FixedElement kFixedElements[] = {
    {"vertex_format_add_position", VERTEX_TYPE_FLOAT2, VERTEX_USAGE_POSITION},
    {"vertex_format_add_position_3d", VERTEX_TYPE_FLOAT3, VERTEX_USAGE_POSITION},
    {"vertex_format_add_normal", VERTEX_TYPE_FLOAT3, VERTEX_USAGE_NORMAL},
    {"vertex_format_add_colour", VERTEX_TYPE_COLOUR, VERTEX_USAGE_COLOUR},
    {"vertex_format_add_textcoord", VERTEX_TYPE_FLOAT2, VERTEX_USAGE_TEXCOORD},
};

template <int Index>
void F_AddFixed(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args) {
    ScriptValue_SetReal(&result, -1.0);
    const FixedElement& e = kFixedElements[Index];
    AddChecked(e.name, argc, 0, e.type, e.usage);
}

void F_AddCustom(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 2) return Report("vertex_format_add_custom(): Illegal argument count");
    if (!args[0].IsNumber() || !args[1].IsNumber()) return Report("vertex_format_add_custom(): incorrect formats.");
    if (g_formats.building == nullptr) return Report("vertex_format_add_custom(): haven't started a new format.");
    if (g_formats.nextBit == 0) return Report("vertex_format_add_custom(): Too many elements");
    // The equal counts pass the first check, and the open format and free bit were tested above,
    // so what is left for AddChecked is the range of type and usage.
    AddChecked("vertex_format_add_custom", 2, 2, ZQGI32(args, 0), ZQGI32(args, 1));
}

void F_End(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 0) return Report("vertex_format_end(): Illegal argument count");
    if (g_formats.building == nullptr)
        return Report("vertex_format_end(): Can't end format, you haven't started one yet.");
    CVertexFormat* format = VertexFormat_Add(g_formats.building);
    // The declaration is made once the element list is complete. If the device refuses it, the
    // script still gets a valid id.
    format->CreateDeclaration();
    g_formats.building = nullptr;
    g_formats.nextBit = 0;
    ScriptValue_SetReal(&result, format->id);
}

// Answers -1 whether or not a format was found, and an unknown id is ignored silently. The search
// compares whole ids, so a bare slot number without the flag matches nothing.
void F_Delete(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 1) return Error_Fatal("vertex_format_delete: Illegal argument count");
    if (!args[0].IsNumber()) return Error_Fatal("vertex_format_delete: Illegal argument type");
    int32_t id = ZQGI32(args, 0);
    for (int32_t i = 0; i < g_formats.formats.Count(); ++i) {
        if (g_formats.formats[i] != nullptr && g_formats.formats[i]->id == id) {
            VertexFormat_Free(g_formats.formats[i]);
            return;
        }
    }
}

}  // namespace

const BuiltinFunctionDef kVertexFormatFunctions[] = {
    {"vertex_format_begin", F_Begin, 0},
    {"vertex_format_add_position", F_AddFixed<0>, 0},
    {"vertex_format_add_position_3d", F_AddFixed<1>, 0},
    {"vertex_format_add_normal", F_AddFixed<2>, 0},
    {"vertex_format_add_colour", F_AddFixed<3>, 0},
    {"vertex_format_add_textcoord", F_AddFixed<4>, 0},
    {"vertex_format_add_custom", F_AddCustom, 2},
    {"vertex_format_end", F_End, 0},
    {"vertex_format_delete", F_Delete, 1},
};
// Other files see the array only as an extern of unknown length, so its size has to be worked out
// here.
const int32_t kVertexFormatFunctionCount =
    static_cast<int32_t>(sizeof kVertexFormatFunctions / sizeof kVertexFormatFunctions[0]);

void VertexFormat_RegisterBuiltins() {
    Function_AddTable(BuiltinFunctionTable{kVertexFormatFunctions, kVertexFormatFunctionCount});
}
