// The vertex_* builtins: buffers, the element writers in their validating and fast
// forms, submitting, freezing and the conversions from binary buffers.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/value/builtin_args.h"
#include "core/value/ibuffer.h"
#include "core/value/safe_math.h"
#include "core/value/value.h"
#include "data/buffer/buffer.h"
#include "render/shader/vertex_format.h"
#include "render/vertex/vertex_builder.h"

namespace {

using Args = ScriptValue*;

void Fatal(const char* message) { ReportRuntimeError(message, true); }

bool AllNumbers(int32_t argc, const Args args) {
    for (int32_t i = 0; i < argc; ++i)
        if (!args[i].IsNumber()) return false;
    return true;
}

// How the element writers read a value: any number kind through the accessor, or
// (values known to be finite reals) the real itself.
struct AnyValues {
    static double At(const Args args, int32_t i) { return ZQGR(args, i); }
};
struct FiniteRealValues {
    static double At(const Args args, int32_t i) { return args[i].real; }
};

// ---- the element writers ----

using ElementWrite = void (*)(uint8_t* at, const Args args);

// Each value goes straight to its place (no staging array, whose narrow stores a
// wide load would have to wait for).
template <int N, class Read = AnyValues>
inline void WriteFloats(uint8_t* at, const Args args) {
    for (int k = 0; k < N; ++k) {
        const float value = static_cast<float>(Read::At(args, k + 1));
        std::memcpy(at + 4 * k, &value, 4);
    }
}

// Safe_DoubleToInt64 in one instruction where the processor's conversion already
// answers INT64_MIN for a NaN and for anything outside the 64-bit range.
inline int64_t ToInt64(double d) {
#if defined(__SSE2__) && defined(__x86_64__)
    return _mm_cvttsd_si64(_mm_set_sd(d));
#else
    return Safe_DoubleToInt64(d);
#endif
}

template <class Read = AnyValues>
inline void WriteColour(uint8_t* at, const Args args) {
    const auto bgr = static_cast<uint32_t>(ToInt64(Read::At(args, 1)));
    const int64_t alpha = std::clamp<int64_t>(ToInt64(Read::At(args, 2) * 255.0), 0, 255);
    // Red and blue swapped: 0x..BBGGRR reversed is 0xRRGGBB.., shifted down a byte.
    const uint32_t argb = static_cast<uint32_t>(alpha) << 24 | __builtin_bswap32(bgr) >> 8;
    std::memcpy(at, &argb, 4);
}

template <class Read = AnyValues>
inline void WriteArgb(uint8_t* at, const Args args) {
    const auto argb = static_cast<uint32_t>(ToInt64(Read::At(args, 1)));
    std::memcpy(at, &argb, 4);
}

template <class Read = AnyValues>
inline void WriteUbyte4(uint8_t* at, const Args args) {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<uint8_t>(ToInt64(Read::At(args, k + 1)));
}

struct ElementSpec {
    const char* name;
    int32_t values;  // after the buffer id
    int32_t usage;   // 0: any usage
    int32_t type;
    ElementWrite write;
};

// In their table order: position, position 3D, normal, texture coordinate, colour,
// ARGB, float1..4, ubyte4.
constexpr ElementSpec kElements[] = {
    {"vertex_position", 2, VERTEX_USAGE_POSITION, VERTEX_TYPE_FLOAT2, WriteFloats<2>},
    {"vertex_position_3d", 3, VERTEX_USAGE_POSITION, VERTEX_TYPE_FLOAT3, WriteFloats<3>},
    {"vertex_normal", 3, VERTEX_USAGE_NORMAL, VERTEX_TYPE_FLOAT3, WriteFloats<3>},
    {"vertex_texcoord", 2, VERTEX_USAGE_TEXCOORD, VERTEX_TYPE_FLOAT2, WriteFloats<2>},
    {"vertex_colour", 2, VERTEX_USAGE_COLOUR, VERTEX_TYPE_COLOUR, WriteColour<>},
    {"vertex_argb", 1, VERTEX_USAGE_COLOUR, VERTEX_TYPE_COLOUR, WriteArgb<>},
    {"vertex_float1", 1, 0, VERTEX_TYPE_FLOAT1, WriteFloats<1>},
    {"vertex_float2", 2, 0, VERTEX_TYPE_FLOAT2, WriteFloats<2>},
    {"vertex_float3", 3, 0, VERTEX_TYPE_FLOAT3, WriteFloats<3>},
    {"vertex_float4", 4, 0, VERTEX_TYPE_FLOAT4, WriteFloats<4>},
    {"vertex_ubyte4", 4, 0, VERTEX_TYPE_UBYTE4, WriteUbyte4<>},
};
constexpr int32_t kElementCount = static_cast<int32_t>(std::size(kElements));

template <int Index>
void F_Element(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    const ElementSpec& e = kElements[Index];
    ScriptValue_SetReal(&result, 0.0);
    if (argc != e.values + 1) return Fatal("VERTEX BUILDER: Illegal argument count");
    if (!AllNumbers(argc, args)) return Fatal("VERTEX BUILDER: Illegal argument type");
    CVertexBuilder* b = VertexBuilder_Find(ZQGI32(args, 0));
    if (b == nullptr || b->frozen) return Fatal("VERTEX BUILDER: Illegal vertex buffer specified.");
    if (b->Writing() == nullptr) return Fatal("VERTEX BUILDER: Must use vertex_begin() before writing to buffer");
    if (b->writtenMask == 0 && !b->Grow()) return Fatal("VERTEX BUILDER: Vertex buffer too large");
    uint8_t* at = e.usage != 0 ? b->WriteElement(e.usage, e.type) : b->WriteCustomElement(e.type);
    if (at != nullptr) e.write(at, args);
}

constexpr uint32_t ElementBytes(int32_t type) {
    return type == VERTEX_TYPE_FLOAT1   ? 4
           : type == VERTEX_TYPE_FLOAT2 ? 8
           : type == VERTEX_TYPE_FLOAT3 ? 12
           : type == VERTEX_TYPE_FLOAT4 ? 16
                                        : 4;
}

// The element's bytes for the fast writers, chosen at compile time.
template <int Index, class Read>
inline void FastWrite(uint8_t* at, const Args args) {
    constexpr int32_t type = kElements[Index].type;
    if constexpr (type == VERTEX_TYPE_COLOUR) {
        if constexpr (kElements[Index].values == 2) {
            WriteColour<Read>(at, args);
        } else {
            WriteArgb<Read>(at, args);
        }
    } else if constexpr (type == VERTEX_TYPE_UBYTE4) {
        WriteUbyte4<Read>(at, args);
    } else {
        WriteFloats<kElements[Index].values, Read>(at, args);
    }
}

// Release mode: no checks of the values, each element appended where the data ends;
// an id that names no open buffer (or a call with too few values) writes nothing.
// Moves the cursor past an element of `size` bytes just written.
inline void FastAdvance(CVertexBuilder* b, uint32_t size) {
    b->length += size;
    const uint32_t next = b->elementIndex + 1;
    if (next < b->elementsPerVertex) [[likely]] {
        b->elementIndex = next;
    } else {
        b->elementIndex = 0;
        ++b->vertexCount;
    }
}

// The general way: the id and the values read through the general accessors, the
// block grown when the element does not fit. A buffer found open for writing under
// a real id becomes the one the next call tries first.
template <int Index>
[[gnu::noinline]] void FastElementGeneral(const Args args) {
    constexpr uint32_t size = ElementBytes(kElements[Index].type);
    CVertexBuilder* b = VertexBuilder_Find(ZQGI32(args, 0));
    // A frozen buffer has no writing format.
    if (b == nullptr || b->writingFormat == nullptr || !b->Reserve(size)) return;
    if (args[0].IsReal()) VertexBuilder.Last = VertexBuilderLast{static_cast<uint64_t>(args[0].v64), b};
    FastWrite<Index, AnyValues>(b->data + b->length, args);
    FastAdvance(b, size);
}

// The kind words of the first n values ORed together: zero when all are reals.
template <size_t... K>
inline uint32_t Kinds(const Args args, std::index_sequence<K...>) {
    static_assert(KIND_REAL == 0);
    return ((args[K].kind & KIND_MASK) | ...);
}

// Writes the reals after the id as floats when every float is finite; false (nothing
// written) when one is not: a NaN or an infinity, which the accessors read as 0, or a
// real past the float range, whose float the general way writes the same. Each real
// is read with a load of its own 8 bytes: a wider load would take in the kind word
// the caller stored apart and wait for both stores to retire.
template <int N>
inline bool WriteFiniteFloats(uint8_t* at, const Args args) {
#if defined(__SSE2__)
    static_assert(N >= 1 && N <= 4);
    const auto pair = [&](int k) {
        const __m128d low = _mm_load_sd(&args[k].real);
        return _mm_cvtpd_ps(k + 1 <= N ? _mm_loadh_pd(low, &args[k + 1].real) : low);
    };
    // The floats in the low lanes, zeros above them.
    const __m128 f = N <= 2 ? pair(1) : _mm_movelh_ps(pair(1), pair(3));
    // x - x is 0 for a finite x and NaN for the rest.
    const __m128 zero = _mm_sub_ps(f, f);
    if (_mm_movemask_ps(_mm_cmpunord_ps(zero, zero)) != 0) return false;
    if constexpr (N == 1) {
        _mm_store_ss(reinterpret_cast<float*>(at), f);
    } else if constexpr (N == 4) {
        _mm_storeu_ps(reinterpret_cast<float*>(at), f);
    } else {
        _mm_storel_pi(reinterpret_cast<__m64*>(at), f);
        if constexpr (N == 3) _mm_store_ss(reinterpret_cast<float*>(at + 8), _mm_movehl_ps(f, f));
    }
    return true;
#else
    float f[N];
    for (int k = 0; k < N; ++k) f[k] = static_cast<float>(args[k + 1].real);
    float sum = f[0] - f[0];
    for (int k = 1; k < N; ++k) sum += f[k] - f[k];
    if (sum != sum) return false;
    for (int k = 0; k < N; ++k) std::memcpy(at + 4 * k, &f[k], 4);
    return true;
#endif
}

// Reals as the script passes them nearly always, to the buffer the last call wrote
// to: the kinds, the id's bits and the room checked, each value read with one load.
// The colour and byte writers' conversions give a non-finite real the accessors' 0
// by themselves. Anything else takes the general way.
template <int Index>
void F_FastElement(ScriptValue&, CInstance*, CInstance*, int32_t argc, Args args) {
    constexpr int32_t count = kElements[Index].values + 1;
    constexpr int32_t type = kElements[Index].type;
    constexpr uint32_t size = ElementBytes(type);
    if (argc != count) [[unlikely]]
        return;
    CVertexBuilder* b = VertexBuilder.Last.builder;
    if (Kinds(args, std::make_index_sequence<count>()) != 0 ||
        static_cast<uint64_t>(args[0].v64) != VertexBuilder.Last.idBits || b->capacity - b->length < size) [[unlikely]]
        return FastElementGeneral<Index>(args);
    uint8_t* at = b->data + b->length;
    if constexpr (type == VERTEX_TYPE_COLOUR || type == VERTEX_TYPE_UBYTE4) {
        FastWrite<Index, FiniteRealValues>(at, args);
    } else if (!WriteFiniteFloats<kElements[Index].values>(at, args)) [[unlikely]] {
        return FastElementGeneral<Index>(args);
    }
    FastAdvance(b, size);
}

// ---- buffers ----

void F_CreateBuffer(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 0) return Fatal("vertex_create_buffer: Illegal argument count");
    ScriptValue_SetReal(&result, VertexBuilder_Create(VERTEX_BUILDER_DEFAULT_BYTES));
}

void F_CreateBufferExt(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 1) return Fatal("vertex_create_buffer: Illegal argument count");
    if (!args[0].IsNumber()) return Fatal("vertex_create_buffer: Illegal argument type");
    // Taken in 64 bits: anything below 256, negatives included, is 256.
    const int64_t size = std::max<int64_t>(Safe_DoubleToInt64(ZQGR(args, 0)), VERTEX_BUILDER_MIN_BYTES);
    if (size > VERTEX_BUILDER_MAX_BYTES) return Fatal("vertex_create_buffer: Vertex buffer too large");
    ScriptValue_SetReal(&result, VertexBuilder_Create(static_cast<int32_t>(size)));
}

void F_Begin(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, 0.0);
    if (argc != 2) return Fatal("vertex_begin: Illegal argument count");
    if (!AllNumbers(2, args)) return Fatal("vertex_begin: Illegal argument type");
    CVertexBuilder* b = VertexBuilder_Find(ZQGI32(args, 0));
    if (b == nullptr || b->frozen) return Fatal("vertex_begin: Illegal vertex buffer specified.");
    CVertexFormat* format = VertexFormat_Find(ZQGI32(args, 1));
    if (format == nullptr) return Fatal("vertex_begin: Illegal vertex format specified.");
    b->writtenMask = 0;
    b->length = 0;
    b->vertexCount = 0;
    b->elementIndex = 0;
    b->SetWriting(format);
    b->elementsPerVertex = static_cast<uint32_t>(format->ElementCount());
}

void F_End(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, 0.0);
    if (argc != 1) return Fatal("vertex_end: Illegal argument count");
    if (!args[0].IsNumber()) return Fatal("vertex_end: Illegal argument type");
    CVertexBuilder* b = VertexBuilder_Find(ZQGI32(args, 0));
    if (b == nullptr || b->frozen) return Fatal("vertex_end: Illegal vertex buffer specified.");
    if (b->writtenMask != 0) return Fatal("vertex_end: Must finish writing vertex before end.");
    b->SetContent(b->Writing());
    b->SetWriting(nullptr);
}

bool IsTextureKind(const ScriptValue& v) {
    const ScriptValueKind k = v.Kind();
    return k == KIND_REAL || k == KIND_PTR || k == KIND_INT32 || k == KIND_INT64;
}

void F_Submit(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, 0.0);
    if (argc != 3) return Fatal("vertex_submit: Illegal argument count");
    if (!args[0].IsNumber() || !args[1].IsNumber() || !IsTextureKind(args[2]))
        return Fatal("vertex_submit: Illegal argument type");
    CVertexBuilder* b = VertexBuilder_Find(ZQGI32(args, 0));
    if (b == nullptr) return Fatal("vertex_submit: Illegal vertex buffer specified.");
    if (b->Content() == nullptr) return Fatal("vertex_submit: Must finish with vertex_end() before submitting.");
    const int32_t type = ZQGI32(args, 1);
    if (type < 1 || type > 5) return Fatal("vertex_submit: Primitive type error.");
    VertexBuilder_Submit(b, type, Arg_GetPtrOrNumber(args, 2));
    ScriptValue_SetReal(&result, -1.0);
}

// Types outside 1..6 and ids of no finished buffer draw nothing.
void F_FastSubmit(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 3) return;
    VertexBuilder_Submit(VertexBuilder_Find(ZQGI32(args, 0)), ZQGI32(args, 1), Arg_GetPtrOrNumber(args, 2));
}

void F_Freeze(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, 0.0);
    if (argc != 1) return Fatal("vertex_freeze: Illegal argument count");
    if (!args[0].IsNumber()) return Fatal("vertex_freeze: Illegal argument type");
    CVertexBuilder* b = VertexBuilder_Find(ZQGI32(args, 0));
    if (b == nullptr || b->frozen) return Fatal("vertex_freeze: Illegal vertex buffer specified.");
    if (b->writingFormat != nullptr) return Fatal("vertex_freeze: must end the vertex builder first");
    VertexBuilder_Freeze(b);
    ScriptValue_SetReal(&result, -1.0);
}

void F_FastFreeze(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 1) return;
    VertexBuilder_Freeze(VertexBuilder_Find(ZQGI32(args, 0)));
}

void F_GetNumber(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 1) return Fatal("vertex_get_number: Illegal argument count");
    if (!args[0].IsNumber()) return Fatal("vertex_get_number: Illegal argument type");
    const CVertexBuilder* b = VertexBuilder_Find(ZQGI32(args, 0));
    if (b == nullptr) return Fatal("vertex_get_number: specified vertex buffer doesn't exists");
    ScriptValue_SetReal(&result, b->vertexCount);
}

void F_GetBufferSize(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    const CVertexBuilder* b = argc >= 1 ? VertexBuilder_Find(ZQGI32(args, 0)) : nullptr;
    if (b == nullptr) return Error_Fatal("Vertex Buffer index is out of range");
    ScriptValue_SetReal(&result, b->capacity);
}

void F_DeleteBuffer(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    if (argc != 1) return Fatal("vertex_delete_buffer: Illegal argument count");
    if (!args[0].IsNumber()) return Fatal("vertex_delete_buffer: Illegal argument type");
    if (!VertexBuilder_Delete(ZQGI32(args, 0))) Fatal("vertex_delete_buffer: Invalid vertex buffer specified");
}

// The common part of the two conversions: the binary buffer and the format, or an
// error with the builtin's prefix.
bool FindSources(const char* prefix, int32_t argc, int32_t wanted, const Args args, IBuffer** buffer,
                 CVertexFormat** format) {
    char message[128];
    const char* error = nullptr;
    if (argc != wanted) {
        error = "Illegal argument count";
    } else if (!AllNumbers(argc, args)) {
        error = "Illegal argument type";
    } else if ((*buffer = Buffer_Data(ZQGI32(args, 0))) == nullptr) {
        error = "specified buffer doesn't exists";
    } else if ((*format = VertexFormat_Find(ZQGI32(args, 1))) == nullptr) {
        error = "specified vertex format doesn't exist";
    }
    if (error == nullptr) return true;
    std::snprintf(message, sizeof message, "%s: %s", prefix, error);
    Fatal(message);
    return false;
}

// Fills a new buffer's content fields for `count` vertices in `format`.
void SetConverted(CVertexBuilder* b, CVertexFormat* format, uint32_t length, int32_t count) {
    b->length = length;
    b->vertexCount = count;
    b->SetContent(format);
    b->SetWriting(nullptr);
    b->elementsPerVertex = static_cast<uint32_t>(format->ElementCount());
}

void F_CreateFromBuffer(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    constexpr const char* kPrefix = "vertex_create_buffer_from_buffer";
    IBuffer* buffer = nullptr;
    CVertexFormat* format = nullptr;
    if (!FindSources(kPrefix, argc, 2, args, &buffer, &format)) return;
    const int32_t used = std::clamp(buffer->usedSize, 0, buffer->size);
    const int32_t id = VertexBuilder_Create(std::max(used, VERTEX_BUILDER_MIN_BYTES));
    CVertexBuilder* b = VertexBuilder_Find(id);
    if (b == nullptr) return Fatal("vertex_create_buffer_from_buffer: could not create vertex buffer");
    if (used > 0 && buffer->GetData() != nullptr) std::memcpy(b->data, buffer->GetData(), static_cast<size_t>(used));
    SetConverted(b, format, static_cast<uint32_t>(used), format->stride > 0 ? used / format->stride : 0);
    ScriptValue_SetReal(&result, id);
}

void F_CreateFromBufferExt(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args args) {
    ScriptValue_SetReal(&result, -1.0);
    constexpr const char* kPrefix = "vertex_create_buffer_from_buffer_ext";
    IBuffer* buffer = nullptr;
    CVertexFormat* format = nullptr;
    if (!FindSources(kPrefix, argc, 4, args, &buffer, &format)) return;
    const int32_t offset = ZQGI32(args, 2);
    const int64_t count = Safe_DoubleToInt64(ZQGR(args, 3));
    // Sized in 64 bits: a count whose bytes pass the largest block makes none.
    const int64_t size = count * format->stride;
    const int32_t id = count > 0 && size > 0 && size <= VERTEX_BUILDER_MAX_BYTES
                           ? VertexBuilder_Create(static_cast<int32_t>(size))
                           : -1;
    CVertexBuilder* b = VertexBuilder_Find(id);
    if (b == nullptr) return Fatal("vertex_create_buffer_from_buffer_ext: could not create vertex buffer");
    IBuffer_CopyBlock(b->data, static_cast<int32_t>(size), buffer->GetData(), buffer->size, offset,
                      static_cast<int32_t>(size), 0, false, buffer->type == BUFFER_WRAP);
    SetConverted(b, format, static_cast<uint32_t>(size), static_cast<int32_t>(count));
    ScriptValue_SetReal(&result, id);
}

}  // namespace

const BuiltinFunctionDef kVertexBuilderFunctions[] = {
    {"vertex_create_buffer", F_CreateBuffer, 0},
    {"vertex_create_buffer_ext", F_CreateBufferExt, 1},
    {"vertex_begin", F_Begin, 2},
    {"vertex_end", F_End, 1},
    {"vertex_position", F_Element<0>, 3},
    {"vertex_position_3d", F_Element<1>, 4},
    {"vertex_normal", F_Element<2>, 4},
    {"vertex_texcoord", F_Element<3>, 3},
    {"vertex_colour", F_Element<4>, 3},
    {"vertex_argb", F_Element<5>, 2},
    {"vertex_float1", F_Element<6>, 2},
    {"vertex_float2", F_Element<7>, 3},
    {"vertex_float3", F_Element<8>, 4},
    {"vertex_float4", F_Element<9>, 5},
    {"vertex_ubyte4", F_Element<10>, 5},
    {"vertex_submit", F_Submit, 3},
    {"vertex_freeze", F_Freeze, 1},
    {"vertex_get_number", F_GetNumber, 1},
    {"vertex_get_buffer_size", F_GetBufferSize, 1},
    {"vertex_delete_buffer", F_DeleteBuffer, 1},
    {"vertex_create_buffer_from_buffer", F_CreateFromBuffer, 2},
    {"vertex_create_buffer_from_buffer_ext", F_CreateFromBufferExt, 4},
};
const int32_t kVertexBuilderFunctionCount =
    static_cast<int32_t>(sizeof kVertexBuilderFunctions / sizeof kVertexBuilderFunctions[0]);

void VertexBuilder_RegisterBuiltins() {
    Function_AddTable(BuiltinFunctionTable{kVertexBuilderFunctions, kVertexBuilderFunctionCount});
}

void VertexBuilder_RegisterFastBuiltins(bool validating) {
    static constexpr BuiltinFunction kChecked[] = {F_Element<0>, F_Element<1>, F_Element<2>, F_Element<3>,
                                                   F_Element<4>, F_Element<5>, F_Element<6>, F_Element<7>,
                                                   F_Element<8>, F_Element<9>, F_Element<10>};
    static constexpr BuiltinFunction kFast[] = {F_FastElement<0>, F_FastElement<1>, F_FastElement<2>, F_FastElement<3>,
                                                F_FastElement<4>, F_FastElement<5>, F_FastElement<6>, F_FastElement<7>,
                                                F_FastElement<8>, F_FastElement<9>, F_FastElement<10>};
    static_assert(std::size(kChecked) == kElementCount && std::size(kFast) == kElementCount);
    for (int32_t i = 0; i < kElementCount; ++i) Builtin_Rebind(kElements[i].name, validating ? kChecked[i] : kFast[i]);
    Builtin_Rebind("vertex_submit", validating ? F_Submit : F_FastSubmit);
    Builtin_Rebind("vertex_freeze", validating ? F_Freeze : F_FastFreeze);
}
