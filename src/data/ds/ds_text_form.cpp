/*
 * Turns script values into a hex text and back. Writing walks nested arrays into one stream and
 * converts it to hex at the end; reading decodes the hex, checks the identifier and rebuilds
 * values in stream order, so header fields must be read before the values. The internal readers
 * overwrite their slot without releasing it, so it must hold nothing beforehand. A record that
 * fails frees what it built, which leaves callers only the earlier records to release.
 */
#include "data/ds/ds_text_form.h"

#include <cstring>

#include "core/memory_manager.h"
#include "core/value/value_array.h"
#include "data/ds/ds_slots.h"

namespace {

// Bounds the recursion of writer and reader alike, and sizes the writer's path.
constexpr int32_t kMaxNesting = 1024;

// The arrays open between the outermost value and the current one; entries from depth upward are
// unset. An array leaves the path once its rows are written, so one that appears twice side by
// side is written in full both times.
struct ArrayPath {
    const SharedArray* arrays[kMaxNesting];
    int32_t depth = 0;
    bool Contains(const SharedArray* array) const {
        for (int32_t i = 0; i < depth; ++i) {
            if (arrays[i] == array) return true;
        }
        return false;
    }
};

void WriteValue(CStream* stream, const ScriptValue* value, ArrayPath* path) {
    stream->WriteInteger(static_cast<int32_t>(value->kind));
    switch (value->kind) {
        case KIND_REAL:
            // The raw 64 bits go out, so negative zero and NaN bits survive.
            stream->WriteInteger64(value->v64);
            break;
        case KIND_STRING:
            stream->WriteString(ScriptValue_GetString(value));
            break;
        case KIND_ARRAY: {
            const SharedArray* array = value->arr;
            // No record, an array already open on this path (it holds itself) or one
            // nested too deep: written as an array with no rows.
            if (array == nullptr || path->depth >= kMaxNesting || path->Contains(array)) {
                stream->WriteInteger(0);
                break;
            }
            stream->WriteInteger(array->rowCount);
            // Pushed before the rows, so that the nested calls below can recognise this array.
            path->arrays[path->depth++] = array;
            for (int32_t r = 0; r < array->rowCount; ++r) {
                const SharedArrayRow& row = array->rows[r];
                stream->WriteInteger(row.length);
                for (int32_t c = 0; c < row.length; ++c) WriteValue(stream, &row.items[c], path);
            }
            --path->depth;
            break;
        }
        default:
            break;  // the kind word alone
    }
}

// On a short stream nothing is consumed and *out keeps its value.
bool ReadInt(CStream* stream, int32_t* out) {
    if (stream->BytesLeft() < 4) return false;
    *out = stream->ReadInteger();
    return true;
}

// The bytes left are asked for after the count itself is consumed: with 20 left and bytesEach 4, a
// count of 5 passes and 6 fails. The product is 64-bit because 2^30 items of 4 bytes would wrap to
// 0 in 32 bits.
bool ReadCount(CStream* stream, int32_t* out, int64_t bytesEach) {
    int32_t n = 0;
    if (!ReadInt(stream, &n) || n < 0 || static_cast<int64_t>(n) * bytesEach > stream->BytesLeft()) return false;
    *out = n;
    return true;
}

// A string of length bytes at the stream's position into a slot that holds nothing.
bool ReadText(CStream* stream, ScriptValue* slot) {
    int32_t length = 0;
    if (!ReadCount(stream, &length, 1)) return false;
    if (length == 0) {
        ScriptValue_NewString(slot, nullptr);
        return true;
    }
    // Widened before adding the terminator's byte, so the largest int32 length cannot overflow.
    auto* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(length) + 1));
    stream->ReadBytes(text, length);
    text[length] = '\0';
    // A zero byte inside the text ends it, as everywhere else in the runtime.
    ScriptValue_AdoptString(slot, text, static_cast<int32_t>(std::strlen(text)));
    return true;
}

// The value a kind word without payload reads as: the kinds that carry nothing in
// the record keep their kind with payload 0; marks, objects, vectors, matrices,
// iterators and unknown words become undefined.
ScriptValue PayloadlessValue(uint32_t kindWord) {
    switch (kindWord) {
        case KIND_PTR:
        case KIND_INT32:
        case KIND_INT64:
        case KIND_NULL:
        case KIND_BOOL: {
            ScriptValue v = ScriptValue::Undefined();
            v.kind = kindWord;
            return v;
        }
        default:
            return ScriptValue::Undefined();
    }
}

// Reads one standard record into a slot that holds nothing; on failure the slot
// holds nothing again.
bool ReadStandard(CStream* stream, ScriptValue* slot, int32_t depth) {
    int32_t kindWord = 0;
    if (!ReadInt(stream, &kindWord)) return false;
    *slot = ScriptValue::Undefined();
    switch (static_cast<uint32_t>(kindWord)) {
        case KIND_REAL:
            if (stream->BytesLeft() < 8) return false;
            *slot = ScriptValue::Real(stream->ReadReal());
            return true;
        case KIND_STRING:
            return ReadText(stream, slot);
        case KIND_ARRAY: {
            int32_t rowCount = 0;
            // Even an empty row takes 4 bytes, its length word.
            if (depth >= kMaxNesting || !ReadCount(stream, &rowCount, 4)) return false;
            // The slot becomes an array before any row is read, so the failure branch can release
            // a half-built one through it.
            SharedArray* array = SharedArray_New(slot);
            slot->arr = array;
            slot->kind = KIND_ARRAY;
            if (rowCount > 0) {
                // Cleared, so rows not reached before a failure have length 0 and no items.
                array->rows = static_cast<SharedArrayRow*>(
                    MEM_ALLOC_CLEAR(static_cast<size_t>(rowCount) * sizeof(SharedArrayRow)));
                array->rowCount = rowCount;
                array->rowCapacity = rowCount;
            }
            for (int32_t r = 0; r < rowCount; ++r) {
                int32_t length = 0;
                bool ok = ReadCount(stream, &length, 4);
                SharedArrayRow& row = array->rows[r];
                if (ok && length > 0) {
                    row.items =
                        static_cast<ScriptValue*>(MEM_ALLOC_CLEAR(static_cast<size_t>(length) * sizeof(ScriptValue)));
                    row.length = length;
                    row.capacity = length;
                }
                // A failing element has already emptied its own slot; the rest of the array is
                // released below.
                for (int32_t c = 0; ok && c < length; ++c) ok = ReadStandard(stream, &row.items[c], depth + 1);
                if (!ok) {
                    ScriptValue_Free(slot);
                    return false;
                }
            }
            return true;
        }
        default:
            *slot = PayloadlessValue(static_cast<uint32_t>(kindWord));
            return true;
    }
}

// The text is read even when the real is wanted, because the stream must end up at the next
// record. Every kind other than real gives the text.
bool ReadLegacy(CStream* stream, ScriptValue* slot) {
    int32_t kind = 0;
    if (!ReadInt(stream, &kind) || stream->BytesLeft() < 8) return false;
    const double real = stream->ReadReal();
    ScriptValue text = ScriptValue::Undefined();
    if (!ReadText(stream, &text)) return false;
    if (kind == KIND_REAL) {
        ScriptValue_Free(&text);
        *slot = ScriptValue::Real(real);
    } else {
        *slot = text;
    }
    return true;
}

bool ReadRecord(CStream* stream, ScriptValue* slot, bool legacy) {
    return legacy ? ReadLegacy(stream, slot) : ReadStandard(stream, slot, 0);
}

}  // namespace

void DS_WriteValue(CStream* stream, const ScriptValue* value) {
    ArrayPath path;
    WriteValue(stream, value, &path);
}

bool DS_ReadValue(ScriptValue* value, CStream* stream, bool legacy) {
    ScriptValue read;
    if (!ReadRecord(stream, &read, legacy)) return false;
    // An array read above names the local as its owner; passing &read lets value take over. Until
    // here value is untouched.
    ScriptValue_Replace(value, read, &read);
    return true;
}

bool DS_ReadValues(ScriptValue* slots, int64_t count, CStream* stream, bool legacy) {
    for (int64_t i = 0; i < count; ++i) {
        // An array read straight into its slot names that slot as its owner.
        if (ReadRecord(stream, &slots[i], legacy)) continue;
        // Slot i emptied itself when it failed, so only those before it are released.
        for (int64_t j = 0; j < i; ++j) ScriptValue_Free(&slots[j]);
        return false;
    }
    return true;
}

char* DS_StreamToText(const CStream& stream) {
    char* text = nullptr;
    stream.ToHexString(&text);
    // Gives the caller an empty string to free instead of null.
    if (text == nullptr) text = static_cast<char*>(MEM_ALLOC_CLEAR(1));
    return text;
}

// Consumes the identifier, so the next read yields the first header field. Text too short for one
// does not match.
DS_TextReader::DS_TextReader(const char* text, int32_t identifier) {
    stream_.FromHexString(text);
    int32_t read = 0;
    matches_ = ReadInt(&stream_, &read) && read == identifier;
}

bool DS_TextReader::ReadField(int32_t* out) { return ReadInt(&stream_, out); }

// The :: is needed: inside the class, plain ReadCount finds this member and hides the free
// function.
bool DS_TextReader::ReadCount(int32_t* out, int64_t bytesEach) { return ::ReadCount(&stream_, out, bytesEach); }

// A stack holding 1.0 takes 4 + 4 + 4 + 8 = 20 bytes, so 40 digits, beginning 65000000 01000000
// (without the space) for identifier 101 and count 1.
char* DS_WriteSequence(int32_t identifier, const ScriptValue* values, int32_t count) {
    CStream stream(0);
    stream.WriteInteger(identifier);
    stream.WriteInteger(count);
    for (int32_t i = 0; i < count; ++i) DS_WriteValue(&stream, &values[i]);
    return DS_StreamToText(stream);
}

bool DS_ReadSequence(const char* text, int32_t identifier, bool legacy, ScriptValue** values, int32_t* count) {
    DS_TextReader reader(text, identifier);
    int32_t n = 0;
    // A legacy count of 3 needs at least 48 bytes left, a standard one 12.
    if (!reader.Matches() || !reader.ReadCount(&n, DS_MinRecordBytes(legacy))) return false;
    ScriptValue* slots = DS_NewSlots(n);
    if (!DS_ReadValues(slots, n, reader.Stream(), legacy)) {
        // The values are already released; only the block remains.
        MEM_FREE(slots);
        return false;
    }
    *values = slots;
    *count = n;
    return true;
}
