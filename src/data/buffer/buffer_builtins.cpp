/*
 * Lets scripts work on buffers through builtins that check their arguments, find the buffer in the
 * buffer table and hand the work to the IBuffer methods. A builtin first gives its result a
 * failure or default value, so an early return after a report leaves a defined answer. The helpers
 * at the top check count and kinds and look up the index. The vertex builtins also go through an
 * installed hook that describes a vertex buffer as raw bytes, and the surface builtins ask the
 * renderer's access whether the surface exists. Two tables at the end pair script names with
 * functions and argument counts.
 */
#include "data/buffer/buffer_builtins.h"

#include <cstring>

#include "core/code/runtime_error.h"
#include "core/format.h"
#include "core/registry/builtin_table.h"
#include "core/value/builtin_args.h"
#include "core/value/safe_math.h"
#include "data/buffer/buffer.h"

namespace {

// The one vertex buffer hook of the process. It has static storage, so its find pointer must be
// tested for null before use; a null find is reported like a vertex buffer that does not exist.
BufferVertexAccess g_vertexAccess;

// Control is expected to come back after the report: F_BufferRead still replaces its result
// afterwards, and the other callers return by themselves. A caller that reports and then falls
// through would go on with the bad argument.
void Report(const char* message) { ReportRuntimeError(message, false); }

// Integer results such as indexes, sizes and positions pass through here too; a double holds each
// int32 exactly, so none is rounded.
void SetReal(ScriptValue& result, double d) { ScriptValue_SetReal(&result, d); }

// An argument's number, truncated toward zero.
inline int32_t IntArg(const ScriptValue* args, int32_t i) { return Safe_DoubleToInt32(args[i].real); }

// The messages a builtin reports for a bad argument count, kind and buffer index.
struct ArgumentMessages {
    const char* count;
    const char* type;
    // Null for builtins that name no existing buffer among their arguments. Such a set must not be
    // passed to BufferArgument, which would hand the null to the report.
    const char* index;
};
// The default of CheckArguments and BufferArgument, used by builtins whose messages do not carry
// their own name.
constexpr ArgumentMessages kPlainMessages = {"Illegal argument count", "Illegal argument type", "Illegal Buffer Index"};

// Checks the argument count and kinds: one letter per argument, 'r' for a real
// (the kind word exactly real: booleans, integers and strings are refused), 's'
// for a string, '*' for anything.
bool CheckArguments(int32_t argc, const ScriptValue* args, const char* kinds,
                    const ArgumentMessages& messages = kPlainMessages) {
    // The letters give both the kinds and the count: "rr*" asks for exactly three arguments, the
    // last of any kind.
    const auto expected = static_cast<int32_t>(std::strlen(kinds));
    // The count comes first because the loop below reads args[i] for each letter; with fewer
    // arguments it would read past the array.
    if (argc != expected) {
        Report(messages.count);
        return false;
    }
    for (int32_t i = 0; i < expected; ++i) {
        // 'r' compares the raw kind word, while 's' goes through Kind(). An unknown letter matches
        // nothing and refuses the call.
        const bool ok = kinds[i] == '*' || (kinds[i] == 'r' && args[i].kind == KIND_REAL) ||
                        (kinds[i] == 's' && args[i].Kind() == KIND_STRING);
        if (!ok) {
            Report(messages.type);
            return false;
        }
    }
    return true;
}

// The buffer named by argument i, or null after reporting the index message.
IBuffer* BufferArgument(const ScriptValue* args, int32_t i, const ArgumentMessages& messages = kPlainMessages) {
    // The number is truncated, so 2.9 names buffer 2. Buffer_Data answers null for negative, too
    // large and free indexes, so no range check is needed here.
    IBuffer* buffer = Buffer_Data(IntArg(args, i));
    if (buffer == nullptr) Report(messages.index);
    return buffer;
}

void F_BufferCreate(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // Set before the checks: each early return below answers -1, which is no valid buffer index.
    SetReal(result, -1);
    static constexpr ArgumentMessages messages = {"buffer_create: Illegal argument count",
                                                  "buffer_create: Illegal argument type", nullptr};
    if (!CheckArguments(argc, args, "rrr", messages)) return;
    const double size = args[0].real;
    const int32_t alignment = IntArg(args, 2);
    // The size is tested as a double, before the cast, so the cast stays in int32 range. The
    // negated comparison also refuses NaN, for which size >= 1 is false. The upper limit is one
    // past the maximum because the fraction is dropped later: 2147482623.5 passes and becomes
    // 2147482623, the largest size, while 2147482624 is refused. At the lower end 0.5 is refused
    // rather than truncated to 0.
    if (!(size >= 1) || size >= static_cast<double>(BUFFER_MAX_SIZE) + 1) {
        Report("buffer_create: Illegal size");
        return;
    }
    if (alignment < 1 || alignment > BUFFER_MAX_ALIGNMENT) {
        Report("buffer_create: Illegal alignment size");
        return;
    }
    // The type is not checked here: one outside 0..4 runs into the fatal error of Buffer_Create
    // instead of a plain report.
    SetReal(result, Buffer_Create(static_cast<int32_t>(size), IntArg(args, 1), alignment));
}

// A missing buffer is passed over without a report, so deleting the same index twice is quiet as
// long as the index has not been given out again. That is why Buffer_Data is called directly and
// not BufferArgument.
void F_BufferDelete(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, 0);
    if (!CheckArguments(argc, args, "r")) return;
    const int32_t index = IntArg(args, 0);
    IBuffer* buffer = Buffer_Data(index);
    if (buffer == nullptr) return;
    // Buffer_Free refuses a buffer in use as well, but only by answering false; testing the count
    // here lets the script see a message.
    if (buffer->inUseCount > 0) {
        Report("Cannot delete buffer, it's in use");
        return;
    }
    Buffer_Free(index);
}

void F_BufferWrite(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, -1);
    // The value is '*' because the kinds it may have depend on the type in argument 1, which is
    // judged below.
    if (!CheckArguments(argc, args, "rr*")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    const int32_t type = IntArg(args, 1);
    const ScriptValueKind kind = args[2].Kind();
    // buffer_string takes strings only, buffer_text also takes reals and booleans, and the
    // remaining types take reals and booleans but no strings. An unknown type number falls into
    // the last group and is left to Write.
    bool fits;
    if (type == BUFFER_STRING) {
        fits = kind == KIND_STRING;
    } else if (type == BUFFER_TEXT) {
        fits = kind == KIND_STRING || kind == KIND_REAL || kind == KIND_BOOL;
    } else {
        fits = kind == KIND_REAL || kind == KIND_BOOL;
    }
    if (!fits) {
        Report("Wrong qsl type for buffer type");
        return;
    }
    // The script gets Write's code as it is, for example BUFFER_WRONG_TYPE (-4) when a fast buffer
    // is given a type other than buffer_u8.
    SetReal(result, buffer->Write(type, &args[2]));
}

void F_BufferRead(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, 0);
    if (!CheckArguments(argc, args, "rr")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    // Read puts the value straight into the result and tells success or failure only by its code.
    const int32_t code = buffer->Read(IntArg(args, 1), &result);
    // Both parts of the test matter: the code keeps a stored number that happens to equal
    // BUFFER_READ_PAST_END from being taken for a failure, and the marker keeps other errors from
    // being reported as a read past the end. The marker is then replaced by 0, so scripts do not
    // see it.
    if (code == BUFFER_ERROR && result.Kind() == KIND_REAL && result.real == BUFFER_READ_PAST_END) {
        Report("Attempting to read from outside the buffer, returning 0");
        SetReal(result, 0);
    }
}

void F_BufferPoke(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, 0);
    // The value must be a real here, so unlike buffer_write this refuses strings and booleans
    // before Poke is reached.
    if (!CheckArguments(argc, args, "rrrr")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    buffer->Poke(IntArg(args, 1), IntArg(args, 2), &args[3]);
}

void F_BufferPeek(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // The 0 stands as the answer when Peek is not reached; otherwise Peek gets the result itself
    // to write into.
    SetReal(result, 0);
    if (!CheckArguments(argc, args, "rrr")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    buffer->Peek(IntArg(args, 1), IntArg(args, 2), &result);
}

void F_BufferSeek(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, -1);
    if (!CheckArguments(argc, args, "rrr")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    // Arguments 1 and 2 are the base and the offset from it; the answer is what Seek returns, and
    // -1 if the call was refused earlier.
    SetReal(result, buffer->Seek(IntArg(args, 1), IntArg(args, 2)));
}

void F_BufferSave(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, 0);
    if (!CheckArguments(argc, args, "rs")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    // Offset 0 with a negative size means the whole buffer. Save's success flag is not passed on,
    // so the result is 0 either way.
    buffer->Save(ScriptValue_GetString(&args[1]), 0, -1);
}

void F_BufferSaveExt(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, 0);
    if (!CheckArguments(argc, args, "rsrr")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    buffer->Save(ScriptValue_GetString(&args[1]), IntArg(args, 2), IntArg(args, 3));
}

void F_BufferLoad(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, -1);
    if (!CheckArguments(argc, args, "s")) return;
    // An empty grow buffer is made first, so that the load can size it to the file. From here on
    // the index is taken and must be either freed or handed to the script.
    const int32_t index = Buffer_CreateEmpty();
    if (!Buffer_Data(index)->Load(ScriptValue_GetString(&args[0]), 0, -1, 0)) {
        // Gives the index back on failure; otherwise each failed load would leave an empty buffer
        // in the table that no script knows of.
        Buffer_Free(index);
        Report("Cannot load buffer file");
        return;
    }
    SetReal(result, index);
}

void F_BufferLoadExt(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, 0);
    if (!CheckArguments(argc, args, "rsr")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    // The script's offset is the place in the buffer, not in the file: the file is taken from its
    // start with no count limit.
    buffer->Load(ScriptValue_GetString(&args[1]), 0, -1, IntArg(args, 2));
}

void F_BufferLoadPartial(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, 0);
    if (!CheckArguments(argc, args, "rsrrr")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    // The script order matches Load's own: offset in the file, byte count, offset in the buffer.
    buffer->Load(ScriptValue_GetString(&args[1]), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4));
}

void F_BufferCopy(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, 0);
    if (!CheckArguments(argc, args, "rrrrr")) return;
    const int32_t sourceIndex = IntArg(args, 0);
    const int32_t destinationIndex = IntArg(args, 3);
    IBuffer* source = Buffer_Data(sourceIndex);
    IBuffer* destination = Buffer_Data(destinationIndex);
    // Both lookups are tested before the indexes are compared, so the same bad index given twice
    // is reported as an illegal index, not as equal buffers.
    if (source == nullptr || destination == nullptr) {
        Report("Illegal Source Buffer Index");
        return;
    }
    // Compares the truncated indexes, so 1 and 1.7 count as the same buffer.
    if (sourceIndex == destinationIndex) {
        Report("Source and Destination buffers can't be the same");
        return;
    }
    source->Copy(IntArg(args, 1), IntArg(args, 2), destination, IntArg(args, 4));
}

void F_BufferFill(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, 0);
    if (!CheckArguments(argc, args, "rrrrr")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    // The script order is offset, type, value, size, while Fill takes offset, size, type, value;
    // hence the jump from argument 1 to 4 and back to 2. Stride and gap zeroing are fixed because
    // the script has no arguments for them.
    buffer->Fill(IntArg(args, 1), IntArg(args, 4), IntArg(args, 2), &args[3], -1, true);
}

void F_BufferGetSize(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, -1);
    if (!CheckArguments(argc, args, "r")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    // This is the full content size, not the used size that writes raise.
    SetReal(result, buffer->size);
}

void F_BufferTell(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, -1);
    if (!CheckArguments(argc, args, "r")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    SetReal(result, buffer->position);
}

void F_BufferResize(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, 0);
    if (!CheckArguments(argc, args, "rr")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    // No range check is needed: Resize leaves the buffer unchanged for a negative size or one past
    // BUFFER_MAX_SIZE.
    buffer->Resize(IntArg(args, 1));
}

void F_BufferMD5(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // The result is a string from the start, so a refused call still answers the kind of value
    // that a hash would be.
    ScriptValue_SetString(&result, "");
    if (!CheckArguments(argc, args, "rrr")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    buffer->MD5(&result, IntArg(args, 1), IntArg(args, 2));
}

void F_BufferSHA1(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_SetString(&result, "");
    if (!CheckArguments(argc, args, "rrr")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    buffer->SHA1(&result, IntArg(args, 1), IntArg(args, 2));
}

void F_BufferBase64Encode(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // A refused call answers the real -1 and a completed one whatever Base64Encode stores, so a
    // script can tell them apart by kind.
    SetReal(result, -1);
    if (!CheckArguments(argc, args, "rrr")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    buffer->Base64Encode(&result, IntArg(args, 1), IntArg(args, 2));
}

void F_BufferBase64Decode(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, -1);
    if (!CheckArguments(argc, args, "s")) return;
    // Works like F_BufferLoad: the text is decoded into a new empty grow buffer, which is freed
    // again if decoding fails and otherwise belongs to the script.
    const int32_t index = Buffer_CreateEmpty();
    if (!Buffer_Data(index)->Base64Decode(ScriptValue_GetString(&args[0]), 0, -1)) {
        Buffer_Free(index);
        Report("Cannot load buffer file");
        return;
    }
    SetReal(result, index);
}

void F_BufferBase64DecodeExt(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, 0);
    if (!CheckArguments(argc, args, "rsr")) return;
    IBuffer* buffer = BufferArgument(args, 0);
    if (buffer == nullptr) return;
    // Decodes into an existing buffer at the offset in argument 2; the result stays 0 whatever
    // Base64Decode answers.
    buffer->Base64Decode(ScriptValue_GetString(&args[1]), IntArg(args, 2), -1);
}

void F_BufferSizeof(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, -1);
    if (!CheckArguments(argc, args, "r")) return;
    // Texts and unknown types give 0 without a report; -1 is left for a bad argument count or
    // kind.
    SetReal(result, IBuffer_SizeOf(IntArg(args, 0)));
}

void F_BufferGetAddress(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // The result is overwritten below by plain assignment, so what it held is released first. The
    // null pointer then stands for every refused call.
    ScriptValue_Free(&result);
    result = ScriptValue::Pointer(nullptr);
    static constexpr ArgumentMessages messages = {"buffer_get_address: Illegal argument count",
                                                  "buffer_get_address: Illegal argument type",
                                                  "buffer_get_address: Illegal Buffer Index"};
    if (!CheckArguments(argc, args, "r", messages)) return;
    IBuffer* buffer = BufferArgument(args, 0, messages);
    if (buffer == nullptr) return;
    // The address is borrowed: the in-use count is not raised, so nothing here stops the buffer
    // from being deleted while a script still holds the pointer.
    result = ScriptValue::Pointer(buffer->GetData());
}

// The checks shared by buffer_get_surface and buffer_set_surface.
IBuffer* SurfaceBuiltinBuffer(const char* name, int32_t argc, const ScriptValue* args) {
    // The texts live in this frame and the message set only points at them. That holds because
    // every report is made before the function returns; the set must not be kept longer.
    char count[96], type[96], index[96], surface[96];
    Format_Bounded(count, sizeof count, "Error in %s(): Illegal argument count", name);
    Format_Bounded(type, sizeof type, "Error in %s(): Illegal argument type", name);
    Format_Bounded(index, sizeof index, "Error in %s(): Illegal Buffer Index", name);
    Format_Bounded(surface, sizeof surface, "Error in %s(): surface does not exist", name);
    const ArgumentMessages messages = {count, type, index};
    if (!CheckArguments(argc, args, "rrrrr", messages)) return nullptr;
    IBuffer* buffer = BufferArgument(args, 0, messages);
    if (buffer == nullptr) return nullptr;
    const BufferSurfaceAccess& access = Buffer_GetSurfaceAccess();
    // With no rendering back end installed the exists hook is null and each surface is reported as
    // missing.
    if (access.exists == nullptr || !access.exists(IntArg(args, 1))) {
        Report(surface);
        return nullptr;
    }
    return buffer;
}

void F_BufferGetSurface(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, -1);
    IBuffer* buffer = SurfaceBuiltinBuffer("buffer_get_surface", argc, args);
    if (buffer == nullptr) return;
    // Arguments 2 to 4 are the mode, the offset and the row gap. GetSurface answers nothing, so
    // the result remains -1 after a completed call too.
    buffer->GetSurface(IntArg(args, 1), IntArg(args, 2), IntArg(args, 3), IntArg(args, 4));
}

void F_BufferSetSurface(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, -1);
    IBuffer* buffer = SurfaceBuiltinBuffer("buffer_set_surface", argc, args);
    if (buffer == nullptr) return;
    // SetSurface takes no mode, so argument 2 only has to be a real and the offset and row gap
    // keep the positions they have in buffer_get_surface.
    buffer->SetSurface(IntArg(args, 1), IntArg(args, 3), IntArg(args, 4));
}

// The vertex buffer checks shared by the two creating builtins; reports with the
// builtin's prefix and answers false on the first failure.
bool FindVertexSource(const char* prefix, const char* verb, int32_t vertexBuffer, BufferVertexSource* source) {
    char message[160];
    // The hook fills the source, so its fields may be read only after find has answered true.
    if (g_vertexAccess.find == nullptr || !g_vertexAccess.find(vertexBuffer, source)) {
        Format_Bounded(message, sizeof message, "%s: Specified vertex buffer doesn't exist.", prefix);
        Report(message);
        return false;
    }
    if (source->frozen) {
        Format_Bounded(message, sizeof message, "%s: Can't %s from frozen vertex buffer.", prefix, verb);
        Report(message);
        return false;
    }
    // Once this passes, count and stride are positive and data is not null; CreateFromVertices and
    // the range checks of the callers build on that.
    if (source->vertexCount <= 0 || source->stride <= 0 || source->data == nullptr) {
        Format_Bounded(message, sizeof message, "%s: Can't %s from empty vertex buffer.", prefix, verb);
        Report(message);
        return false;
    }
    return true;
}

// Creates a buffer of count vertices from start and copies them in; answers the index.
void CreateFromVertices(ScriptValue& result, const BufferVertexSource& source, int32_t start, int32_t count,
                        int32_t type, int32_t alignment) {
    // Multiplied in 64 bits because the product can pass the int32 range: 100,000,000 vertices of
    // 36 bytes are 3,600,000,000 bytes.
    const int64_t bytes = static_cast<int64_t>(count) * source.stride;
    // Too many bytes become index -1 without a call to Buffer_Create. Buffer_Data then answers
    // null for it, so this case and a failed creation share one report, and the script gets -1.
    const int32_t index = bytes <= BUFFER_MAX_SIZE ? Buffer_Create(static_cast<int32_t>(bytes), type, alignment) : -1;
    SetReal(result, index);
    IBuffer* buffer = Buffer_Data(index);
    if (buffer == nullptr) {
        Report("buffer_create_from_vertex_buffer: Error occurred created buffer");
        return;
    }
    // The callers keep start + count within the vertex count, so the range lies inside the source.
    // With start 10, count 5 and stride 24, 120 bytes are copied from byte 240. The new buffer is
    // exactly that long and its used size already equals its size, so the direct copy leaves
    // nothing to update.
    std::memcpy(buffer->data, source.data + static_cast<int64_t>(start) * source.stride, static_cast<size_t>(bytes));
}

void F_BufferCreateFromVertexBuffer(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, -1);
    static constexpr const char* kPrefix = "buffer_create_from_vertex_buffer";
    static constexpr ArgumentMessages messages = {"buffer_create_from_vertex_buffer: Illegal argument count",
                                                  "buffer_create_from_vertex_buffer: Illegal argument type", nullptr};
    if (!CheckArguments(argc, args, "rrr", messages)) return;
    BufferVertexSource source;
    // The vertex buffer is checked before the alignment, so when both are bad only the vertex
    // buffer is reported.
    if (!FindVertexSource(kPrefix, "create buffer", IntArg(args, 0), &source)) return;
    const int32_t alignment = IntArg(args, 2);
    if (alignment < 1 || alignment > BUFFER_MAX_ALIGNMENT) {
        Report("buffer_create_from_vertex_buffer: Illegal alignment size");
        return;
    }
    CreateFromVertices(result, source, 0, source.vertexCount, IntArg(args, 1), alignment);
}

void F_BufferCreateFromVertexBufferExt(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    SetReal(result, -1);
    static constexpr const char* kPrefix = "buffer_create_from_vertex_buffer_ext";
    static constexpr ArgumentMessages messages = {"buffer_create_from_vertex_buffer_ext: Illegal argument count",
                                                  "buffer_create_from_vertex_buffer_ext: Illegal argument type",
                                                  nullptr};
    if (!CheckArguments(argc, args, "rrrrr", messages)) return;
    BufferVertexSource source;
    if (!FindVertexSource(kPrefix, "create buffer", IntArg(args, 0), &source)) return;
    const int32_t alignment = IntArg(args, 2);
    if (alignment < 1 || alignment > BUFFER_MAX_ALIGNMENT) {
        Report("buffer_create_from_vertex_buffer_ext: Illegal alignment size");
        return;
    }
    // The range follows the alignment in the script's order: arguments 3 and 4 are the first
    // vertex and the count, both in vertices, not bytes.
    const int32_t start = IntArg(args, 3);
    int32_t count = IntArg(args, 4);
    if (count <= 0) {
        Report("buffer_create_from_vertex_buffer_ext: Specified number of verts invalid.");
        return;
    }
    if (start < 0 || start >= source.vertexCount) {
        Report("buffer_create_from_vertex_buffer_ext: Specified start vertex out of range.");
        return;
    }
    // Cuts the count to the vertices left: with 100 vertices, start 90 and count 50 become 10. The
    // subtraction cannot overflow because start lies in 0..vertexCount-1, whereas start + count
    // could for a huge count.
    if (count > source.vertexCount - start) count = source.vertexCount - start;
    CreateFromVertices(result, source, start, count, IntArg(args, 1), alignment);
}

void F_BufferCopyFromVertexBuffer(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue_Free(&result);
    if (argc != 5) {
        Report("buffer_copy_from_vertex_buffer: Illegal argument count");
        return;
    }
    // The arguments are read through ZQGI32 rather than checked by CheckArguments, so this builtin
    // has no argument type message of its own. Only their number is tested before they are read.
    const int32_t vertexBuffer = ZQGI32(args, 0);
    const int32_t start = ZQGI32(args, 1);
    int32_t count = ZQGI32(args, 2);
    const int32_t destinationIndex = ZQGI32(args, 3);
    const int32_t destinationOffset = ZQGI32(args, 4);
    BufferVertexSource source;
    if (g_vertexAccess.find == nullptr || !g_vertexAccess.find(vertexBuffer, &source)) {
        Report("buffer_copy_from_vertex_buffer: Illegal Vertex Buffer Index");
        return;
    }
    if (source.frozen) {
        Report("buffer_copy_from_vertex_buffer: Can't copy from frozen vertex buffer.");
        return;
    }
    if (source.vertexCount <= 0 || source.stride <= 0 || source.data == nullptr) {
        Report("buffer_copy_from_vertex_buffer: Can't copy from empty vertex buffer.");
        return;
    }
    if (count <= 0) {
        Report("buffer_copy_from_vertex_buffer: Specified number of verts invalid.");
        return;
    }
    if (start < 0 || start >= source.vertexCount) {
        Report("buffer_copy_from_vertex_buffer: Specified start vertex out of range.");
        return;
    }
    // The destination is looked up after the vertex checks, so a bad vertex buffer or range is
    // reported ahead of a bad destination.
    IBuffer* destination = Buffer_Data(destinationIndex);
    if (destination == nullptr) {
        Report("buffer_copy_from_vertex_buffer: Illegal Destination Buffer Index");
        return;
    }
    if (count > source.vertexCount - start) count = source.vertexCount - start;
    const int64_t sourceLength = static_cast<int64_t>(source.vertexCount) * source.stride;
    const int64_t bytes = static_cast<int64_t>(count) * source.stride;
    // One test covers the three casts below: start and count lie within the vertex count, so
    // neither the byte offset nor the byte count exceeds the source length. A longer source ends
    // the call without a report.
    if (sourceLength > BUFFER_MAX_SIZE) return;
    // A grow buffer, or one of size 0 whatever its type, is resized to hold the range. Other
    // buffers that do not wrap clip it: 60 bytes at offset 80 of a fixed 100-byte buffer store
    // only 20. A wrap buffer goes on at its start, while the vertex data is never read round its
    // end.
    IBuffer_CopyMemory(destination, source.data, static_cast<int32_t>(sourceLength),
                       static_cast<int32_t>(static_cast<int64_t>(start) * source.stride), static_cast<int32_t>(bytes),
                       destinationOffset, destination->type == BUFFER_GROW || destination->size == 0,
                       destination->type == BUFFER_WRAP, false);
}

}  // namespace

// Keeps a copy of the hook struct, so the caller's own need not outlive the call; a second call
// replaces the first.
void Buffer_SetVertexAccess(const BufferVertexAccess& access) { g_vertexAccess = access; }
// Answers the live hook, not a snapshot: a reference taken earlier shows what a later
// Buffer_SetVertexAccess installs.
const BufferVertexAccess& Buffer_GetVertexAccess() { return g_vertexAccess; }

// In the order of their addition to the builtin table; the asynchronous save and
// load builtins (services/buffer_async.h, kBufferAsyncFunctions) come between the two
// parts.
const BuiltinFunctionDef kBufferFunctions[] = {
    {"buffer_create", F_BufferCreate, 3},    {"buffer_delete", F_BufferDelete, 1},
    {"buffer_write", F_BufferWrite, 3},      {"buffer_read", F_BufferRead, 2},
    {"buffer_poke", F_BufferPoke, 4},        {"buffer_peek", F_BufferPeek, 3},
    {"buffer_seek", F_BufferSeek, 3},        {"buffer_save", F_BufferSave, 2},
    {"buffer_save_ext", F_BufferSaveExt, 4}, {"buffer_load", F_BufferLoad, 1},
    {"buffer_load_ext", F_BufferLoadExt, 3}, {"buffer_load_partial", F_BufferLoadPartial, 5},
};
// Derived from the array, so adding an entry needs no second change here.
const int32_t kBufferFunctionCount = static_cast<int32_t>(sizeof kBufferFunctions / sizeof kBufferFunctions[0]);

// The number in an entry repeats the count its function checks for itself, as with buffer_fill, 5
// and "rrrrr". When a builtin gains or loses an argument, both must change together.
const BuiltinFunctionDef kBufferLaterFunctions[] = {
    {"buffer_copy", F_BufferCopy, 5},
    {"buffer_fill", F_BufferFill, 5},
    {"buffer_get_size", F_BufferGetSize, 1},
    {"buffer_tell", F_BufferTell, 1},
    {"buffer_resize", F_BufferResize, 2},
    {"buffer_md5", F_BufferMD5, 3},
    {"buffer_sha1", F_BufferSHA1, 3},
    {"buffer_base64_encode", F_BufferBase64Encode, 3},
    {"buffer_base64_decode", F_BufferBase64Decode, 1},
    {"buffer_base64_decode_ext", F_BufferBase64DecodeExt, 3},
    {"buffer_sizeof", F_BufferSizeof, 1},
    {"buffer_get_address", F_BufferGetAddress, 1},
    {"buffer_get_surface", F_BufferGetSurface, 5},
    {"buffer_set_surface", F_BufferSetSurface, 5},
    {"buffer_create_from_vertex_buffer", F_BufferCreateFromVertexBuffer, 3},
    {"buffer_create_from_vertex_buffer_ext", F_BufferCreateFromVertexBufferExt, 5},
    {"buffer_copy_from_vertex_buffer", F_BufferCopyFromVertexBuffer, 5},
};
const int32_t kBufferLaterFunctionCount =
    static_cast<int32_t>(sizeof kBufferLaterFunctions / sizeof kBufferLaterFunctions[0]);
