/*
 * Implements the script String: its constructor, its objects and the methods on its prototype, and
 * installs them in the global object. Texts are stored as UTF-8 bytes, while positions such as
 * those of charAt, indexOf, slice and the length property count UTF-16 units, so a String object
 * also owns a converted copy. A typical method takes its text through SelfText, works on a Bytes
 * view or on a Utf16Text, hands a new string to the result and releases its locals by hand.
 * Conversions answer 0, 1 or 2, and that number decides whether a TypeError must be raised or an
 * exception is already pending. JS_InitString must run before script uses these names, and objects
 * made earlier get a null prototype.
 */
#include "script/builtins/string_prototype.h"

#include <cmath>
#include <cstring>

#include "core/memory_manager.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/object_base.h"
#include "core/value/unicode.h"
#include "core/value/value.h"
#include "core/vm/vm.h"
#include "script/builtins/js_builtins.h"
#include "script/builtins/native_support.h"
#include "script/js_array.h"
#include "script/js_call.h"
#include "script/js_convert.h"
#include "script/js_global.h"
#include "script/js_object.h"
#include "script/text_buffer.h"
#include "script/utf16_text.h"

namespace {

// The attribute bits given to the index placeholders of a String object. The placeholder's value
// stays undefined, which is how the own-property hook recognises that the real answer lies in the
// UTF-16 copy.
constexpr uint32_t kPlaceholderAttributes = PROP_ENUMERABLE | PROP_CONFIGURABLE | PROP_WRITABLE;

// Hook properties are stored as plain data pointers, so a routine's address has to be cast on its
// way in.
template <typename F>
void* RoutinePointer(F routine) {
    return reinterpret_cast<void*>(routine);
}

// Wraps an object pointer without taking a reference. The result starts from Undefined() so that
// the fields not set here still have defined contents.
ScriptValue ObjectValue(ZQObjectBase* object) {
    ScriptValue v = ScriptValue::Undefined();
    v.obj = object;
    v.kind = KIND_OBJECT;
    return v;
}

// A string value's bytes (never null) and their count.
struct Bytes {
    // Borrowed from the string's record: it stays usable while some value still holds that record,
    // so views are taken after the conversion and dropped before ScriptValue_Free.
    const char* text;
    int32_t length;
};
// A value that is not a string, or has no record or text, reads as zero bytes, so callers can pass
// the pointer to strcmp or a cursor without testing it.
Bytes BytesOf(const ScriptValue* value) {
    if (value->Kind() != KIND_STRING || value->str == nullptr || value->str->text == nullptr) return {"", 0};
    return {value->str->text, value->str->length};
}

// `result` becomes a string of the bytes.
void SetBytes(ScriptValue& result, const char* bytes, int32_t length) {
    // The extra byte holds the terminator, so even an empty text gets a block of its own. The
    // bytes are copied before the result gives up its old content, and the block then belongs to
    // the result.
    char* block = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(length) + 1));
    if (length > 0) std::memcpy(block, bytes, static_cast<size_t>(length));
    block[length] = '\0';
    ScriptValue_AdoptString(&result, block, length);
}

void SetUndefined(ScriptValue& result) {
    ScriptValue_Free(&result);
    result = ScriptValue::Undefined();
}

// Argument i, or undefined when it is missing.
ScriptValue Argument(int32_t argc, const ScriptValue* args, int32_t i) {
    // A raw copy that takes no reference, so callers must not release it.
    return i < argc ? args[i] : ScriptValue::Undefined();
}

// S, the text of the this object: 0, 1 (the conversion failed) or 2 (an exception
// is pending). `out` is always a string afterwards, empty when the conversion did
// not give one.
int SelfText(CInstance* self, ScriptValue* out) {
    // Starting from 1 makes a null this object count as a failed conversion.
    int answer = 1;
    if (self != nullptr) {
        // A String object's text is its primitive value; reading it directly spares
        // the look-up of "toString" in an own list that holds a node per code unit.
        const ZQObjectBase* object = Variable_ObjectOf(self);
        const VariableNode* primitive = object->properties.FindByName("[[PrimitiveValue]]");
        if (primitive != nullptr && primitive->value.Kind() == KIND_STRING && JS_HasClass(object, "String")) {
            // Assigning the stored value keeps the same string record, and Utf16Text later
            // compares record pointers to decide whether the object's converted copy can be used.
            ScriptValue_Assign(out, &primitive->value);
            // The flags of a stored property are its attributes; they must not travel with the
            // text.
            out->flags = 0;
            return 0;
        }
        const ScriptValue value = ObjectValue(Variable_ObjectOf(self));
        answer = JS_ToString(out, &value);
    }
    if (out->Kind() != KIND_STRING) ScriptValue_SetString(out, "");
    return answer;
}

// The text of a value; `out` is always a string afterwards.
int TextOf(const ScriptValue* value, ScriptValue* out) {
    const int answer = JS_ToString(out, value);
    if (out->Kind() != KIND_STRING) ScriptValue_SetString(out, "");
    return answer;
}

// The owned UTF-16 copy of a String object, or null.
const C_UTF16String* OwnUtf16(const ZQObjectBase* object) {
    // The kind is tested as well as the name, because only a pointer value may be read through
    // ptr.
    const VariableNode* node = object->properties.FindByName("[[PrimitiveValue_UTF16]]");
    if (node == nullptr || node->value.Kind() != KIND_PTR) return nullptr;
    // The pointer was stored as an OwnedPointee*, so it is first cast back to that base and then
    // down. Going from void* straight to the derived type could give a wrong address if the base
    // does not sit at its start.
    return static_cast<const C_UTF16String*>(static_cast<const OwnedPointee*>(node->value.ptr));
}

// The UTF-16 form of S: the this object's own copy when S is that String object's
// text (the same record), else a copy made into `scratch`.
class Utf16Text {
public:
    // The text must already have come from SelfText. A null self, or a text that a conversion
    // produced afresh, has no matching record and is converted here. A borrowed copy belongs to
    // the object, which therefore has to outlive this one.
    Utf16Text(CInstance* self, const ScriptValue* text) {
        if (self != nullptr && text->Kind() == KIND_STRING) {
            const ZQObjectBase* object = Variable_ObjectOf(self);
            const VariableNode* primitive = object->properties.FindByName("[[PrimitiveValue]]");
            // Equal records mean equal text, which spares comparing the bytes. The same characters
            // in another record merely cost a conversion.
            if (primitive != nullptr && primitive->value.Kind() == KIND_STRING && primitive->value.str == text->str) {
                copy_ = OwnUtf16(object);
            }
        }
        if (copy_ == nullptr) {
            made_ = new C_UTF16String(BytesOf(text).text);
            copy_ = made_;
        }
    }
    // Releases only a copy made here; made_ stays null when copy_ is borrowed from the String
    // object.
    ~Utf16Text() { delete made_; }
    // Two holders with the same made_ would delete it twice.
    Utf16Text(const Utf16Text&) = delete;
    Utf16Text& operator=(const Utf16Text&) = delete;
    const C_UTF16String& operator*() const { return *copy_; }
    const C_UTF16String* operator->() const { return copy_; }

private:
    const C_UTF16String* copy_ = nullptr;
    C_UTF16String* made_ = nullptr;
};

// Appends the UTF-8 form of a code point (surrogates as themselves; above
// 0x1FFFFF nothing); answers the byte count.
int32_t EncodeUtf8(uint32_t cp, char* out) {
    // One byte up to 0x7F, then a lead byte followed by groups of six bits. 0xE9 takes the
    // two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    // Surrogates fall in this branch too and come out as three bytes. 0x20AC becomes E2 82 AC.
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp < 0x200000) {
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
        return 4;
    }
    return 0;
}

// Code units read as UTF-16 and written as UTF-8: a high surrogate and the low one
// after it make one code point, a high surrogate before any other unit is dropped,
// a lone low surrogate and a high one at the end are written by themselves. Unit 0
// ends the text. `out` needs 3 bytes per unit plus the terminator; answers the
// byte count.
int32_t UnitsToUtf8(const uint16_t* units, int32_t count, char* out) {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t u = units[i];
        if (u == 0) break;
        // Needing a following unit sends a high surrogate at the very end to the plain EncodeUtf8
        // call below, which writes it as three bytes.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
            const uint32_t next = units[i + 1];
            if (next >= 0xDC00 && next <= 0xDFFF) {
                // Each half carries ten bits. D83D DE00 gives (0x3D << 10) + 0x200 + 0x10000 =
                // 0x1F600, written as F0 9F 98 80. That is four bytes for two units, within the
                // three per unit that callers reserve.
                n += EncodeUtf8(((u - 0xD800) << 10) + (next - 0xDC00) + 0x10000, out + n);
                ++i;
            }
            // When the next unit was no low surrogate, i has not moved past it, so that unit is
            // still read in its own turn.
            continue;
        }
        n += EncodeUtf8(u, out + n);
    }
    out[n] = '\0';
    return n;
}

// The one-character text of a code unit, as String.fromCharCode(unit) makes it;
// unit 0 gives the empty text.
void SetUnitText(ScriptValue& result, uint16_t unit) {
    // Room for the three bytes a single unit can need, plus the terminator.
    char bytes[4];
    const int32_t n = UnitsToUtf8(&unit, 1, bytes);
    SetBytes(result, bytes, n);
}

// The one-character texts the own-property hook answers, made once per code unit
// and kept for the run: the hook answers raw copies, which nobody releases.
const ScriptValue& UnitText(uint16_t unit) {
    // One entry for each possible uint16_t, so the unit indexes the table without a range test.
    // The table is allocated on first use, and an entry is filled when its unit is first asked
    // for.
    static ScriptValue* texts = nullptr;
    if (texts == nullptr) {
        texts = static_cast<ScriptValue*>(MEM_ALLOC_CLEAR(65536 * sizeof(ScriptValue)));
    }
    ScriptValue& text = texts[unit];
    if (text.Kind() != KIND_STRING) {
        // Gives the cleared entry a proper undefined value before a string is adopted into it.
        // Unit 0 also ends up as a string, an empty one, so it is made once like the others.
        text = ScriptValue::Undefined();
        SetUnitText(text, unit);
    }
    return text;
}

// ToUint16.
uint16_t ToUint16(const ScriptValue* value) {
    const double x = JS_ToNumberValue(value);
    if (std::isnan(x) || std::isinf(x) || x == 0.0) return 0;
    // The fraction is dropped before the remainder is taken: 65601.9 becomes 65601 and then 65.
    double m = std::fmod(std::trunc(x), 65536.0);
    // fmod keeps the sign of its first operand, and a negative double must not be cast to an
    // unsigned type. -1 becomes 65535 here.
    if (m < 0) m += 65536.0;
    return static_cast<uint16_t>(m);
}

// An integer position clamped into [lo, hi] (NaN is 0 after ToInteger).
int32_t Clamp(double x, int32_t lo, int32_t hi) {
    // Negated so that NaN, for which comparisons are false, also lands on lo. Both bounds are
    // tested before the cast, because converting a double outside the int32_t range is undefined.
    if (!(x > lo)) return lo;
    if (x > hi) return hi;
    return static_cast<int32_t>(x);
}

// The set that trim strips: tab, line feed, form feed, carriage return, space, no-break space, and
// the line and paragraph separators.
bool IsTrimmed(uint32_t cp) {
    return cp == 9 || cp == 10 || cp == 12 || cp == 13 || cp == 32 || cp == 0xA0 || cp == 0x2028 || cp == 0x2029;
}

// The first occurrence of the needle's bytes in text[from, length), or -1.
int32_t FindBytes(const char* text, int32_t length, int32_t from, const char* needle, int32_t needleLength) {
    // An empty needle matches where the search starts, even at the very end of the text, so
    // replacing an empty search text inserts at offset 0.
    if (needleLength == 0) return from <= length ? from : -1;
    // Also keeps a from beyond the length away from memmem, where the negative difference would
    // turn into a huge size.
    if (length - from < needleLength) return -1;
    const void* at = memmem(text + from, static_cast<size_t>(length - from), needle, static_cast<size_t>(needleLength));
    return at != nullptr ? static_cast<int32_t>(static_cast<const char*>(at) - text) : -1;
}

// Case mapping of a text by code points; bytes that are not UTF-8 are kept as they are.
void MapCase(ScriptValue& result, const Bytes& s, bool upper) {
    int32_t capacity = s.length * 2 + 8;
    char* out = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(capacity)));
    int32_t n = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.text);
    const unsigned char* end = p + s.length;
    while (p < end) {
        // A step writes at most four bytes, so eight spare ones at its start leave room for the
        // step and for the terminator after the loop.
        if (capacity - n < 8) {
            capacity = capacity * 3 / 2 + 8;
            out = static_cast<char*>(MEM_REALLOC(out, static_cast<size_t>(capacity)));
        }
        const unsigned char c = *p;
        if (c < 0x80) {
            char mapped = static_cast<char>(c);
            if (upper && c >= 'a' && c <= 'z') mapped = static_cast<char>(c - 32);
            if (!upper && c >= 'A' && c <= 'Z') mapped = static_cast<char>(c + 32);
            out[n++] = mapped;
            ++p;
            continue;
        }
        Utf8Cursor cursor(reinterpret_cast<const char*>(p));
        const uint32_t cp = cursor.Next();
        const auto step = static_cast<int32_t>(cursor.position - reinterpret_cast<const char*>(p));
        // A genuine U+FFFD takes three bytes in UTF-8. The same answer after a single byte
        // therefore means the decoder could not read that byte, and it is copied unmapped.
        if (cp == 0xFFFD && step == 1) {
            out[n++] = static_cast<char>(c);  // not a UTF-8 sequence: kept
        } else {
            n += EncodeUtf8(upper ? Unicode_ToUpper(cp) : Unicode_ToLower(cp), out + n);
        }
        // Moving by at least one byte guarantees that the loop ends even if the cursor did not
        // advance.
        p += step > 0 ? step : 1;
    }
    out[n] = '\0';
    ScriptValue_AdoptString(&result, out, n);
}

// The replacement text with its "$" patterns expanded, appended to `buffer`.
void AppendExpanded(ReplaceBuffer& buffer, const Bytes& replacement, const Bytes& s, int32_t at, int32_t matchLength) {
    const char* r = replacement.text;
    for (int32_t i = 0; i < replacement.length; ++i) {
        if (r[i] != '$') {
            buffer.AppendChar(r[i]);
            continue;
        }
        // A "$" with nothing after it stands for itself.
        if (i + 1 >= replacement.length) {
            buffer.AppendChar('$');
            break;
        }
        // The character after "$" is consumed together with it, so "$$&" yields a "$" from the
        // first two and then a plain "&", not the match.
        const char c = r[++i];
        switch (c) {
            case '$':
                buffer.AppendChar('$');
                break;
            case '&':
                buffer.AppendRange(s.text + at, matchLength);
                break;
            case '`':
                buffer.AppendRange(s.text, at);
                break;
            case '\'':
                buffer.AppendRange(s.text + at + matchLength, s.length - at - matchLength);
                break;
            default:
                // An unknown pattern is not an error; "$1" is written out as "$1".
                buffer.AppendChar('$');
                buffer.AppendChar(c);
                break;
        }
    }
}

// Stores bytes [from, to) of S as element `index` of the array's store; false when
// the store refused it (the RangeError is then pending).
bool AppendPiece(ZQObjectBase* store, int64_t index, const char* text, int32_t from, int32_t to) {
    ScriptValue piece = ScriptValue::Undefined();
    // With from equal to to this stores an empty string as an element, which split relies on for
    // the gap between adjacent separators.
    SetBytes(piece, text + from, to - from);
    const bool stored = JS_ArrayPutIndex(store, index, &piece);
    ScriptValue_Free(&piece);
    return stored;
}

// The decimal text of a non-negative index.
void DecimalName(int32_t i, char* out) {
    // Digits come out lowest first and are turned round at the end: 120 gives "021", then "120".
    // An int32_t has at most ten digits, so the callers' sixteen bytes are ample.
    char reversed[12];
    int32_t n = 0;
    // The test comes last so that 0 still produces one digit.
    do {
        reversed[n++] = static_cast<char>('0' + i % 10);
        i /= 10;
    } while (i > 0);
    for (int32_t k = 0; k < n; ++k) out[k] = reversed[n - 1 - k];
    out[n] = '\0';
}

// The texts of the index names 0, 1, 2 ... with their name hashes, made once and
// kept for the run: every String object's placeholders share them.
struct IndexName {
    // The table keeps this reference itself, and a placeholder node that uses the record adds its
    // own.
    SharedString* record;
    // Stored beside the text so that filling a new object needs no hashing per index.
    int32_t hash;
};
// Answers a table whose first count entries are ready, adding only those beyond made. Growing may
// move the table, so the pointer must not be kept across another call. A count of 0 may answer
// null, which is then never read.
const IndexName* IndexNames(int32_t count) {
    static IndexName* names = nullptr;
    static int32_t made = 0;
    static int32_t capacity = 0;
    if (count > made) {
        if (count > capacity) {
            // At least doubling keeps repeated small increases from copying the table each time: a
            // capacity of 10 becomes 20 for a count of 11, but 50 for a count of 50.
            const int32_t grown = count > capacity * 2 ? count : capacity * 2;
            names = static_cast<IndexName*>(MEM_REALLOC(names, static_cast<size_t>(grown) * sizeof(IndexName)));
            capacity = grown;
        }
        char text[16];
        for (; made < count; ++made) {
            DecimalName(made, text);
            names[made] = {SharedString::New(text), CVariableList::HashName(text)};
        }
    }
    return names;
}

}  // namespace

// ---------------------------------------------------------------------------
// String objects

void JS_NewStringObject(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // Runs for "new String(...)". The conversion comes first, so a failure returns with nothing
    // built and the result left as it was.
    ScriptValue text = ScriptValue::Undefined();
    if (argc > 0) {
        const int answer = JS_ToString(&text, &args[0]);
        if (answer != 0) {
            ScriptValue_Free(&text);
            // An answer of 2 means an exception is already pending, and raising a TypeError as
            // well would compete with it.
            if (answer == 1) JS_ThrowTypeError("Could not convert argument to a string in new String");
            return;
        }
    }
    if (text.Kind() != KIND_STRING) ScriptValue_SetString(&text, "");

    // Ownership passes to the object when it is stored below. No path returns between the two, so
    // the copy needs no release of its own here.
    auto* copy = new C_UTF16String(BytesOf(&text).text);
    const int32_t length = copy->length;
    ScriptValue made = ScriptValue::Undefined();
    ScriptValue_SetNewObject(&made);
    ZQObjectBase* object = made.obj;
    // The placeholders go into the fresh list first and straight in: none of these
    // names is there yet. Each node joins the head of its bucket, so the properties
    // stored after them, which every method call reads, are found first.
    CVariableList* list = object->properties.Get();
    // Counted in UTF-16 units: a letter followed by one character above U+FFFF has three units and
    // gets the names 0, 1 and 2.
    const IndexName* names = IndexNames(length);
    for (int32_t i = 0; i < length; ++i) {
        // A name key sharing the kept record of the index's text.
        VariableNode* node = CVariableList::AllocNodeById(0);
        // The record is shared by the name table and the nodes that use it. Without a reference of
        // its own, a node given up with its object would take the name away from the others.
        names[i].record->Inc();
        node->key.str = names[i].record;
        node->key.flags = 0;
        node->key.kind = KIND_STRING;
        node->hash = names[i].hash;
        node->value = ScriptValue::Undefined();
        node->value.flags = kPlaceholderAttributes;
        list->InsertNode(node);
    }
    object->SetString("[[Class]]", "String", 0);
    // Read at the time of the call, so an object made before JS_InitString has set the prototype
    // gets null instead.
    if (JS.StringPrototype != nullptr) {
        object->SetObject("[[Prototype]]", JS.StringPrototype, 0);
    } else {
        object->SetNull("[[Prototype]]", 0);
    }
    object->SetBool("[[Extensible]]", true, 0);
    // Index reads go through this hook, since the placeholders themselves hold no characters.
    // Deleting and defining use the general object routines.
    object->SetPointer("[[GetOwnProperty]]", RoutinePointer(&JS_StringGetOwnProperty), 0);
    object->SetPointer("[[Delete]]", RoutinePointer(&JS_Object_Delete), 0);
    object->SetPointer("[[DefineOwnProperty]]", RoutinePointer(&JS_DefineOwnPropertyDefault), 0);
    // The very record whose bytes were converted above. Utf16Text compares against it, so text and
    // copy have to be stored as a pair.
    object->SetValue("[[PrimitiveValue]]", &text, 0);
    // The cast to the base matches the one OwnUtf16 undoes, and the flag marks the pointer as
    // owned by this property.
    object->SetPointer("[[PrimitiveValue_UTF16]]", static_cast<OwnedPointee*>(copy), VALUE_FLAG_OWNED);
    // The unit count, not the byte count: "é" has length 1 although it takes two bytes.
    object->SetReal("length", length, 0);
    ScriptValue_Free(&text);

    // The old result is released only now, after the last use of the arguments. The new object's
    // reference moves from made to the result, which is why made is not freed.
    ScriptValue_Free(&result);
    result = ObjectValue(object);
}

// Looks in order at the object's own list, its instance slot of that name and the UTF-16 units.
// The answer in out is a raw copy without a reference, so it must not be released.
void JS_StringGetOwnProperty(ZQObjectBase* object, ScriptValue* out, const char* name) {
    const C_UTF16String* copy = OwnUtf16(object);
    if (copy == nullptr || name == nullptr) {
        // Without a converted copy there are no indices to answer, and the general look-up does
        // the whole job.
        JS_GetOwnPropertyDefault(object, out, name);
        return;
    }
    const VariableNode* node = object->properties.FindByName(name);
    if (node != nullptr) {
        *out = node->value;
        // An undefined value may be an index placeholder, so the search goes on instead of
        // answering it.
        if (out->Kind() != KIND_UNDEFINED) return;
    } else {
        const int32_t slot = Variable_FindInstanceName(name);
        const ScriptValue* value = slot >= 0 ? object->Slot(slot) : nullptr;
        if (value != nullptr && value->Kind() != KIND_UNDEFINED && value->Kind() != KIND_UNSET) {
            *out = *value;
            return;
        }
    }
    // An index: a name that is the decimal text of |ToInteger(name)|. Such texts
    // begin with a digit, or are "Infinity".
    bool index = false;
    double i = 0.0;
    if ((name[0] >= '0' && name[0] <= '9') || name[0] == 'I') {
        ScriptValue key = ScriptValue::Undefined();
        ScriptValue_SetString(&key, name);
        // Converting to a number and back accepts only the canonical spelling. "5" returns as "5"
        // and is an index, while "05" also gives "5" and "1.5" gives "1", so neither equals its
        // name.
        i = std::fabs(JS_ToInteger(&key));
        ScriptValue_Free(&key);
        ScriptValue text = ScriptValue::Undefined();
        const ScriptValue number = ScriptValue::Real(i);
        JS_ToString(&text, &number);
        const char* digits = ScriptValue_GetString(&text);
        index = digits != nullptr && std::strcmp(digits, name) == 0;
        ScriptValue_Free(&text);
    }
    // Unset tells the caller that there is no such property, which differs from a property holding
    // undefined.
    if (!index) {
        // A property of the list set to undefined is still an own property.
        *out = node != nullptr ? node->value : ScriptValue::Unset();
        return;
    }
    // Compared as doubles before the cast: "Infinity" passes the spelling test and must not be
    // converted to an int32_t. The fabs above rules out negative values.
    if (i < copy->length) {
        *out = UnitText(copy->units[static_cast<int32_t>(i)]);
        // Set on the copy, not on the kept text. Characters are enumerable but neither writable
        // nor configurable.
        out->flags = PROP_ENUMERABLE;
    } else {
        *out = ScriptValue::Undefined();
    }
}

// ---------------------------------------------------------------------------
// The constructor

void JS_String(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    // Plain calls such as String(x) give a primitive string, not an object. No argument, or an
    // unset one, gives the empty text.
    if (argc < 1 || args[0].Kind() == KIND_UNSET) {
        ScriptValue_SetString(&result, "");
        return;
    }
    ScriptValue text = ScriptValue::Undefined();
    const int answer = JS_ToString(&text, &args[0]);
    if (answer == 0) {
        ScriptValue_Free(&result);
        // The string's reference moves into the result, so text is not freed on this path.
        result = text;
        result.flags = 0;
        return;
    }
    ScriptValue_Free(&text);
    if (answer == 1) JS_ThrowTypeError("NoMessage");
}

void JS_String_fromCharCode(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    const int32_t count = argc > 0 ? argc : 0;
    // The two extra bytes keep the size above zero when there are no arguments.
    auto* units = static_cast<uint16_t*>(MEM_ALLOC(static_cast<size_t>(count) * sizeof(uint16_t) + 2));
    // The arguments are converted before any is encoded because a surrogate pair spans two of
    // them: 0xD83D and 0xDE00 become one four-byte character.
    for (int32_t i = 0; i < count; ++i) units[i] = ToUint16(&args[i]);
    char* text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(count) * 3 + 1));
    const int32_t n = UnitsToUtf8(units, count, text);
    MEM_FREE(units);
    ScriptValue_AdoptString(&result, text, n);
}

// ---------------------------------------------------------------------------
// String.prototype

void JS_String_Prototype_toString(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    // Serves as valueOf too. It reads the stored primitive directly and never calls a conversion,
    // which could lead back to this method; an object of another class raises a TypeError.
    const ZQObjectBase* object = self != nullptr ? Variable_ObjectOf(self) : nullptr;
    if (object == nullptr || !JS_HasClass(object, "String")) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    // The text's record is shared: strings do not change, and the methods find the
    // object's UTF-16 copy by it.
    const VariableNode* node = object->properties.FindByName("[[PrimitiveValue]]");
    if (node != nullptr && node->value.Kind() == KIND_STRING) {
        ScriptValue_Assign(&result, &node->value);
        result.flags = 0;
    } else {
        SetBytes(result, "", 0);
    }
}

namespace {

// The code unit of the this object's text at the position of the first argument
// (0 outside the text); false when the text could not be had (the TypeError is
// raised, or an exception is already pending).
bool UnitAtArgument(CInstance* self, int32_t argc, ScriptValue* args, uint16_t* unit) {
    // The shared front half of charAt and charCodeAt. When it answers false, both leave the result
    // untouched.
    ScriptValue s = ScriptValue::Undefined();
    const int answer = SelfText(self, &s);
    if (answer != 0) {
        ScriptValue_Free(&s);
        if (answer == 1) JS_ThrowTypeError("NoMessage");
        return false;
    }
    const ScriptValue pos = Argument(argc, args, 0);
    // Kept as a double until it has been checked against the length, so that huge or infinite
    // positions are refused before the cast.
    const double p = JS_ToInteger(&pos);
    {
        const Utf16Text units(self, &s);
        *unit = p >= 0 && p < units->length ? units->units[static_cast<int32_t>(p)] : 0;
    }
    ScriptValue_Free(&s);
    return true;
}

}  // namespace

void JS_String_Prototype_charAt(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    uint16_t unit = 0;
    // A position outside the text leaves unit at 0, which SetUnitText turns into the empty string.
    if (UnitAtArgument(self, argc, args, &unit)) SetUnitText(result, unit);
}

void JS_String_Prototype_charCodeAt(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    uint16_t unit = 0;
    // The answer is a single unit, so a character above U+FFFF gives one surrogate half: 0xD83D at
    // the first position of U+1F600.
    if (UnitAtArgument(self, argc, args, &unit)) ScriptValue_SetReal(&result, unit);
}

void JS_String_Prototype_concat(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue s = ScriptValue::Undefined();
    SelfText(self, &s);
    TextBuffer buffer;
    const Bytes first = BytesOf(&s);
    // The buffer takes the texts in argument order, and each converted argument can be released
    // right after its bytes are appended.
    buffer.Append(first.text, first.length);
    for (int32_t i = 0; i < argc; ++i) {
        ScriptValue text = ScriptValue::Undefined();
        TextOf(&args[i], &text);
        const Bytes b = BytesOf(&text);
        buffer.Append(b.text, b.length);
        ScriptValue_Free(&text);
    }
    // The buffer may have no block if nothing was put into it, so the empty text stands in for the
    // null pointer.
    SetBytes(result, buffer.text != nullptr ? buffer.text : "", buffer.used);
    ScriptValue_Free(&s);
}

namespace {

// Runs `search` over the this object's text and the first argument's text, both
// as UTF-16, and releases them afterwards.
template <typename F>
void WithSearchTexts(CInstance* self, int32_t argc, ScriptValue* args, F search) {
    // Both texts are converted to UTF-16 so that the positions passed in and answered count units,
    // as charAt does. The callback must not keep its references, which end with this call.
    ScriptValue s = ScriptValue::Undefined();
    ScriptValue t = ScriptValue::Undefined();
    SelfText(self, &s);
    const ScriptValue argument = Argument(argc, args, 0);
    TextOf(&argument, &t);
    {
        // Finds the object's own copy when the text is its primitive, so repeated searches in one
        // String object convert only the needle.
        const Utf16Text units(self, &s);
        const C_UTF16String needle(BytesOf(&t).text);
        search(*units.operator->(), needle);
    }
    ScriptValue_Free(&s);
    ScriptValue_Free(&t);
}

}  // namespace

void JS_String_Prototype_indexOf(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    WithSearchTexts(self, argc, args, [&](const C_UTF16String& text, const C_UTF16String& needle) {
        int32_t start = 0;
        // A negative start searches from 0, and one past the end is moved to the end, where only
        // an empty needle can be found. "abcabc" searched for "c" from 3 gives 5.
        if (argc > 1) start = Clamp(JS_ToInteger(&args[1]), 0, text.length);
        ScriptValue_SetReal(&result, text.IndexOf(needle, start));
    });
}

void JS_String_Prototype_lastIndexOf(ScriptValue& result, CInstance* self, CInstance*, int32_t argc,
                                     ScriptValue* args) {
    WithSearchTexts(self, argc, args, [&](const C_UTF16String& text, const C_UTF16String& needle) {
        // The start as a real first: a position far outside any text stays outside.
        const double pos = argc > 1 ? JS_ToInteger(&args[1]) : text.length;
        // The last place where the needle still fits. For "abcab" and "ab" without a second
        // argument this is min(5, 3) = 3, which is also the match.
        const double start = std::fmin(pos, static_cast<double>(text.length - needle.length));
        int32_t found = -1;
        // A needle longer than the text makes start negative, so the loop is skipped and the
        // answer stays -1.
        if (start >= 0) {
            const size_t bytes = static_cast<size_t>(needle.length) * sizeof(uint16_t);
            for (auto k = static_cast<int32_t>(start); k >= 0; --k) {
                // Since k never exceeds the text length minus the needle length, the comparison
                // stays within the text. An empty needle matches at once, at start.
                if (bytes == 0 || std::memcmp(text.units + k, needle.units, bytes) == 0) {
                    found = k;
                    break;
                }
            }
        }
        ScriptValue_SetReal(&result, found);
    });
}

void JS_String_Prototype_localeCompare(ScriptValue& result, CInstance* self, CInstance*, int32_t argc,
                                       ScriptValue* args) {
    ScriptValue s = ScriptValue::Undefined();
    ScriptValue that = ScriptValue::Undefined();
    SelfText(self, &s);
    const ScriptValue other = Argument(argc, args, 0);
    TextOf(&other, &that);
    // Compares the bytes as unsigned values, which for UTF-8 is code point order and takes no
    // account of the locale: "Z" sorts before "a".
    const int c = std::strcmp(BytesOf(&s).text, BytesOf(&that).text);
    // strcmp promises only a sign, so the answer is reduced to -1, 0 or 1.
    ScriptValue_SetReal(&result, c < 0 ? -1 : c > 0 ? 1 : 0);
    ScriptValue_Free(&s);
    ScriptValue_Free(&that);
}

void JS_String_Prototype_replace(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue s = ScriptValue::Undefined();
    ScriptValue search = ScriptValue::Undefined();
    // The two conversions run in this order and the second is skipped if the first fails, so one
    // test below covers both. Freeing the still undefined search value is then harmless.
    int answer = SelfText(self, &s);
    if (answer == 0) {
        const ScriptValue searchValue = Argument(argc, args, 0);
        answer = TextOf(&searchValue, &search);
    }
    if (answer != 0) {
        if (answer == 1) JS_ThrowTypeError("NoMessage");
        ScriptValue_Free(&s);
        ScriptValue_Free(&search);
        return;
    }
    // Views into s and search, which must both stay alive until the result has been built at the
    // end.
    const Bytes text = BytesOf(&s);
    const Bytes pattern = BytesOf(&search);
    // Only the first occurrence is replaced: "aXbX" with "X" and "-" gives "a-bX".
    const int32_t at = FindBytes(text.text, text.length, 0, pattern.text, pattern.length);
    if (at < 0) {
        ScriptValue_Free(&result);
        // Nothing matched, so the text itself becomes the result. Its reference moves there, and s
        // must not be freed on this path.
        result = s;
        ScriptValue_Free(&search);
        return;
    }
    ReplaceBuffer buffer;
    buffer.AppendRange(text.text, at);
    const ScriptValue replaceValue = Argument(argc, args, 1);
    if (JS_IsCallable(&replaceValue)) {
        // The callback receives the matched text, its offset and the whole text. The third is a
        // raw copy of s without a reference.
        ScriptValue callArgs[3] = {ScriptValue::Undefined(), ScriptValue::Real(at), s};
        SetBytes(callArgs[0], text.text + at, pattern.length);
        ScriptValue returned = ScriptValue::Undefined();
        ZQObjectBase* thisObject = self != nullptr ? Variable_ObjectOf(self) : nullptr;
        answer = JS_Call(thisObject, &returned, replaceValue.obj, 3, callArgs);
        // Only the match was created for the call; the number needs no release, and s is released
        // later under its own name.
        ScriptValue_Free(&callArgs[0]);
        if (answer == 2) {
            ScriptValue_Free(&returned);
            ScriptValue_Free(&s);
            ScriptValue_Free(&search);
            // The exception raised by the callback stays pending, and what has been gathered in
            // the buffer is given up.
            SetUndefined(result);
            return;
        }
        ScriptValue piece = ScriptValue::Undefined();
        TextOf(&returned, &piece);
        const Bytes b = BytesOf(&piece);
        // A returned text goes in exactly as it is; "$" patterns are expanded only in a
        // replacement given as a value.
        buffer.AppendRange(b.text, b.length);
        ScriptValue_Free(&piece);
        ScriptValue_Free(&returned);
    } else {
        ScriptValue replacement = ScriptValue::Undefined();
        answer = TextOf(&replaceValue, &replacement);
        if (answer != 0) {
            if (answer == 1) JS_ThrowTypeError("NoMessage");
            ScriptValue_Free(&replacement);
            ScriptValue_Free(&s);
            ScriptValue_Free(&search);
            return;
        }
        AppendExpanded(buffer, BytesOf(&replacement), text, at, pattern.length);
        ScriptValue_Free(&replacement);
    }
    // The rest of the text follows unsearched, so later occurrences survive.
    buffer.AppendRange(text.text + at + pattern.length, text.length - at - pattern.length);
    SetBytes(result, buffer.Text(), buffer.Length());
    ScriptValue_Free(&s);
    ScriptValue_Free(&search);
}

void JS_String_Prototype_slice(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue s = ScriptValue::Undefined();
    SelfText(self, &s);
    const Utf16Text units(self, &s);
    const int32_t length = units->length;
    const ScriptValue startValue = Argument(argc, args, 0);
    const ScriptValue endValue = Argument(argc, args, 1);
    const double start = JS_ToInteger(&startValue);
    // A missing or undefined end means the end of the text.
    const double end = endValue.Kind() == KIND_UNDEFINED ? length : JS_ToInteger(&endValue);
    // A negative position counts from the end. With length 5, slice(-3, -1) gives from = 2 and to
    // = 4, two units. The sum is a double, so even minus infinity is clamped properly.
    const int32_t from = start < 0 ? Clamp(length + start, 0, length) : Clamp(start, 0, length);
    const int32_t to = end < 0 ? Clamp(length + end, 0, length) : Clamp(end, 0, length);
    // Crossed bounds give an empty text; unlike substring, they are not exchanged.
    units->ToUtf8(&result, from, to > from ? to - from : 0);
    ScriptValue_Free(&s);
}

void JS_String_Prototype_substring(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue s = ScriptValue::Undefined();
    SelfText(self, &s);
    const Utf16Text units(self, &s);
    const int32_t length = units->length;
    const ScriptValue startValue = Argument(argc, args, 0);
    const ScriptValue endValue = Argument(argc, args, 1);
    // Negative positions become 0 here and are not counted from the end.
    const int32_t start = Clamp(JS_ToInteger(&startValue), 0, length);
    const int32_t end = endValue.Kind() == KIND_UNDEFINED ? length : Clamp(JS_ToInteger(&endValue), 0, length);
    // The smaller bound is the start whichever way they were given: on "hello", substring(4, 1)
    // takes units 1 to 3, "ell".
    const int32_t from = start < end ? start : end;
    const int32_t to = start < end ? end : start;
    units->ToUtf8(&result, from, to - from);
    ScriptValue_Free(&s);
}

void JS_String_Prototype_split(ScriptValue& result, CInstance* self, CInstance*, int32_t argc, ScriptValue* args) {
    ScriptValue s = ScriptValue::Undefined();
    const int answer = SelfText(self, &s);
    if (answer != 0) {
        ScriptValue_Free(&s);
        if (answer == 1) JS_ThrowTypeError("NoMessage");
        return;
    }
    ScriptValue array = ScriptValue::Undefined();
    JS_NewArrayObject(array, nullptr, nullptr, 0, nullptr);
    // Elements are written straight to the array's store, while array keeps the object that is
    // finally answered.
    ZQObjectBase* store = JS_ArrayStore(array.obj);

    double limit = 4294967295.0;
    if (argc > 1) {
        ScriptValue converted = ScriptValue::Undefined();
        JS_ToUint32(&converted, &args[1]);
        limit = converted.Kind() == KIND_REAL ? converted.real : 0.0;
    }
    // 2^31 or more: no limit.
    const int64_t lim = limit >= 2147483648.0 ? INT64_MAX : static_cast<int64_t>(limit);

    // Converted even when the limit is 0, so a separator that cannot be converted still raises its
    // error.
    ScriptValue sep = ScriptValue::Undefined();
    const ScriptValue separator = Argument(argc, args, 0);
    const int sepAnswer = TextOf(&separator, &sep);
    if (sepAnswer != 0) {
        if (sepAnswer == 1) JS_ThrowTypeError("NoMessage");
        ScriptValue_Free(&sep);
        ScriptValue_Free(&array);
        ScriptValue_Free(&s);
        return;
    }
    const Bytes text = BytesOf(&s);
    const Bytes pattern = BytesOf(&sep);
    if (lim == 0) {
        // A only.
    } else if (argc == 0) {
        // Without a separator argument the whole text is the single element.
        AppendPiece(store, 0, text.text, 0, text.length);
    } else if (text.length == 0) {
        // An empty text gives one empty element, except with an empty separator, where the array
        // stays empty.
        if (pattern.length != 0) AppendPiece(store, 0, text.text, 0, 0);
    } else {
        // The pieces are counted first, so that the store is made at its size once:
        // its last element is written first.
        int64_t separators = 0;
        if (pattern.length == 0) {
            separators = text.length - 1;
        } else {
            // Counts separators that do not overlap, moving on by the pattern's length just as the
            // cutting loop does, and stops once the limit is reached.
            for (int32_t at = FindBytes(text.text, text.length, 0, pattern.text, pattern.length);
                 at >= 0 && separators < lim;
                 at = FindBytes(text.text, text.length, at + pattern.length, pattern.text, pattern.length)) {
                ++separators;
            }
        }
        // One more piece than separators, unless the limit cuts it short. "a,b,c" has 2 separators
        // and so 3 pieces; with a limit of 2 it is 2.
        const int64_t pieces = separators >= lim ? lim : separators + 1;
        const ScriptValue undefined = ScriptValue::Undefined();
        bool stored = JS_ArrayPutIndex(store, pieces - 1, &undefined);
        int64_t count = 0;
        int32_t p = 0;
        if (pattern.length == 0) {
            // Every byte but the last is a piece of its own; the last one ends the text.
            for (int32_t q = 1; stored && q < text.length && count < lim; ++q) {
                stored = AppendPiece(store, count++, text.text, q - 1, q);
                p = q;
            }
        } else {
            while (stored && count < lim) {
                const int32_t q = FindBytes(text.text, text.length, p, pattern.text, pattern.length);
                if (q < 0) break;
                stored = AppendPiece(store, count++, text.text, p, q);
                // For "a,b," the pieces are "a" and "b", and p then equals the length 4; the tail
                // written after the loop is the third piece, an empty one.
                p = q + pattern.length;
                if (p >= text.length) break;
            }
        }
        // The text after the last separator counts as a piece only while the limit leaves room for
        // it.
        if (stored && count < lim) AppendPiece(store, count, text.text, p, text.length);
    }
    ScriptValue_Free(&sep);
    ScriptValue_Free(&s);
    ScriptValue_Free(&result);
    // The array's reference moves to the result, so array is not freed here.
    result = array;
}

void JS_String_Prototype_toLowerCase(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ScriptValue s = ScriptValue::Undefined();
    SelfText(self, &s);
    // MapCase writes to a buffer of its own, so the record that s may share with the String object
    // is not changed.
    MapCase(result, BytesOf(&s), false);
    ScriptValue_Free(&s);
}

void JS_String_Prototype_toUpperCase(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ScriptValue s = ScriptValue::Undefined();
    SelfText(self, &s);
    MapCase(result, BytesOf(&s), true);
    ScriptValue_Free(&s);
}

void JS_String_Prototype_trim(ScriptValue& result, CInstance* self, CInstance*, int32_t, ScriptValue*) {
    ScriptValue s = ScriptValue::Undefined();
    SelfText(self, &s);
    const Bytes text = BytesOf(&s);
    Utf8Cursor cursor(text.text);
    int32_t first = -1;  // byte offset of the first kept code point
    int32_t last = 0;    // byte offset just past the last kept one
    // One forward pass is enough: first is set once and last moves past each kept code point, so
    // inner spaces are covered when a later one is kept. For "  a b " first is 2 and last is 5,
    // giving "a b".
    for (;;) {
        const auto at = static_cast<int32_t>(cursor.position - text.text);
        const uint32_t cp = cursor.Next();
        // The cursor has only the pointer, so the terminating zero is what ends the pass.
        if (cp == 0) break;
        if (IsTrimmed(cp)) continue;
        if (first < 0) first = at;
        last = static_cast<int32_t>(cursor.position - text.text);
    }
    // Nothing was kept: the text was empty or consisted of trimmed characters alone.
    if (first < 0) {
        SetBytes(result, "", 0);
    } else {
        SetBytes(result, text.text + first, last - first);
    }
    ScriptValue_Free(&s);
}

// ---------------------------------------------------------------------------
// The builder

void JS_InitString() {
    ZQObjectBase* prototype = JS_MakeObject();
    // Published through the global JS record, which is where JS_NewStringObject looks for it.
    JS.StringPrototype = prototype;
    prototype->SetString("[[Class]]", "[[String]]", 0);
    // The object prototype has to exist already for inherited methods to be found; otherwise the
    // chain ends here.
    if (JS.ObjectPrototype != nullptr) {
        prototype->SetObject("[[Prototype]]", JS.ObjectPrototype, 0);
    } else {
        prototype->SetNull("[[Prototype]]", 0);
    }
    prototype->SetBool("[[Extensible]]", true, 0);

    // Static because it is constant data. One routine appears under both toString and valueOf,
    // since each answers the primitive text.
    static constexpr jsnative::NativeMethod kMethods[] = {
        {"toString", &JS_String_Prototype_toString, 0},
        {"valueOf", &JS_String_Prototype_toString, 0},
        {"charAt", &JS_String_Prototype_charAt, 1},
        {"charCodeAt", &JS_String_Prototype_charCodeAt, 1},
        {"concat", &JS_String_Prototype_concat, 1},
        {"indexOf", &JS_String_Prototype_indexOf, 1},
        {"lastIndexOf", &JS_String_Prototype_lastIndexOf, 1},
        {"localeCompare", &JS_String_Prototype_localeCompare, 1},
        {"match", &JS_Unimplemented, 1},
        {"replace", &JS_String_Prototype_replace, 1},
        {"search", &JS_Unimplemented, 1},
        {"slice", &JS_String_Prototype_slice, 2},
        {"split", &JS_String_Prototype_split, 2},
        {"substring", &JS_String_Prototype_substring, 2},
        {"toLowerCase", &JS_String_Prototype_toLowerCase, 0},
        {"toLocaleLowerCase", &JS_Unimplemented, 0},
        {"toUpperCase", &JS_String_Prototype_toUpperCase, 0},
        {"toLocaleUpperCase", &JS_Unimplemented, 0},
        {"trim", &JS_String_Prototype_trim, 0},
    };
    jsnative::AddMethods(prototype, kMethods);
    prototype->SetReal("length", 0, 0);
    prototype->SetString("[[PrimitiveValue]]", "", 0);

    ZQObjectBase* constructor = JS_MakeCppFunction(&JS_String, 1, false);
    constructor->SetObject("fromCharCode", JS_MakeCppFunction(&JS_String_fromCharCode, 1, false), 0);
    // The same function object has two entries: a plain call runs JS_String and gives a primitive,
    // while "new" goes through this pointer and gives an object.
    constructor->SetPointer("[[Construct]]", RoutinePointer(&JS_NewStringObject), 0);

    // Links the pair in both directions, so that an object can reach its constructor and the
    // constructor its prototype.
    prototype->SetObject("constructor", constructor, 0);
    jsnative::SetPrototypeSlot(constructor, prototype, 0);
    if (Variable.GlobalObject != nullptr) Variable.GlobalObject->SetObject("String", constructor, 0);
}
