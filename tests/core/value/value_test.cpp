// Runtime values: copy and release, string records, text form, conversions, keys,
// CompareValues, operators, StringBuilder, the buffer form and UTF-8.
#include <cmath>
#include <limits>
#include <map>

#include "core/value/builtin_args.h"
#include "core/value/string_append.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "core/value/value_string.h"
#include "value_test_support.h"

namespace {

ScriptValue BoolValue(bool b) { return ScriptValue::Bool(b); }

// Counts destructor runs through a static counter that outlives each test, so a test that reads it
// must set it to zero first. The destructor is virtual in the base, which lets a value that only
// knows the base type still reach this one.
struct CountingPointee : OwnedPointee {
    static int deletions;
    ~CountingPointee() override { ++deletions; }
};
int CountingPointee::deletions = 0;

// ---------------------------------------------------------------------------
// Copy and release

TEST_F(ValueTest, ReleaseLeavesUndefinedAndFreesTheLastStringReference) {
    HeldValue a("text");
    ScriptValue b;
    // Here b has been given no value yet. The targets of ScriptValue_Copy in these tests, by
    // contrast, already hold a value, which that call has to let go of.
    ScriptValue_CopyNew(&b, a.get());
    EXPECT_EQ(a->str, b.str);
    EXPECT_EQ(a->str->refCount, 2);
    ScriptValue_Free(&b);
    // Release clears the kind, the flags and the whole 64-bit payload, so the freed value keeps no
    // pointer to the record that a still holds.
    EXPECT_EQ(b.kind, KIND_UNDEFINED);
    EXPECT_EQ(b.flags, 0u);
    EXPECT_EQ(b.v64, 0);
    EXPECT_EQ(a->str->refCount, 1);
}

TEST_F(ValueTest, CopyKeepsKindWordAndFlagsAndSharesRecords) {
    ScriptValue real = ScriptValue::Real(2.5);
    real.flags = PROP_WRITABLE | PROP_ENUMERABLE;
    // The raw kind word and Kind() differ here: the copy must carry the extra bit along, while
    // Kind() masks it off and still answers KIND_REAL.
    real.kind |= 0x40000000u;  // a holder's mark in the upper bits
    ScriptValue target = ScriptValue::Undefined();
    ScriptValue_Copy(&target, &real);
    EXPECT_EQ(target.kind, real.kind);
    EXPECT_EQ(target.flags, real.flags);
    EXPECT_EQ(target.real, 2.5);
    EXPECT_EQ(target.Kind(), KIND_REAL);

    // The number needs more than 32 bits, so a copy that moved only half of the payload would
    // show.
    const ScriptValue int64 = ScriptValue::Int64(0x123456789ABCDEFll);
    ScriptValue_Copy(&target, &int64);
    EXPECT_EQ(target.v64, 0x123456789ABCDEFll);

    ScriptValue vec = ScriptValue::Undefined();
    vec.kind = KIND_VEC3;
    // The target still holds the Int64 from the step before. Reading 0 afterwards shows that the
    // copy clears the old payload as well as leaving out the 77.
    vec.v64 = 77;
    ScriptValue_Copy(&target, &vec);
    EXPECT_EQ(target.Kind(), KIND_VEC3);
    EXPECT_EQ(target.v64, 0) << "kinds without a payload copy none";
    ScriptValue_Free(&target);
}

TEST_F(ValueTest, CopyOfAnOwnedPointerDoesNotOwnIt) {
    CountingPointee::deletions = 0;
    ScriptValue owner = ScriptValue::Pointer(new CountingPointee);
    owner.flags = VALUE_FLAG_OWNED;
    ScriptValue copy = ScriptValue::Undefined();
    // Copying hands on the pointer but drops VALUE_FLAG_OWNED. With the flag on both values the
    // two releases below would delete the same pointee twice; as it is, freeing the copy deletes
    // nothing and freeing the owner deletes once.
    ScriptValue_Copy(&copy, &owner);
    EXPECT_EQ(copy.ptr, owner.ptr);
    EXPECT_EQ(copy.flags & VALUE_FLAG_OWNED, 0u);
    ScriptValue_Free(&copy);
    EXPECT_EQ(CountingPointee::deletions, 0);
    ScriptValue_Free(&owner);
    EXPECT_EQ(CountingPointee::deletions, 1);
}

TEST_F(ValueTest, AssigningAValueFromInsideWhatTheTargetHoldsIsSafe) {
    // target holds the only reference to an array whose element is the source.
    HeldValue target;
    HeldValue element("inner");
    ScriptValue_ArraySet(target.get(), element.get(), 0);
    // Dropping this reference leaves the array element as the sole holder of the "inner" record.
    ScriptValue_Free(element.get());
    ScriptValue* inner = target->Element(0);
    // The source lives inside the array that this assignment releases. The new reference has to be
    // taken before the old content goes, or the record would be freed while being copied. A final
    // count of 1 shows that the array's reference went too. The pointer inner is dead after this
    // line.
    ScriptValue_Copy(target.get(), inner);
    ASSERT_EQ(target->Kind(), KIND_STRING);
    EXPECT_STREQ(ScriptValue_GetString(target.get()), "inner");
    EXPECT_EQ(target->str->refCount, 1);

    // Self-assignment with a single reference: releasing first would destroy the text that is
    // about to be copied.
    ScriptValue_Copy(target.get(), target.get());
    EXPECT_STREQ(ScriptValue_GetString(target.get()), "inner");
}

// ---------------------------------------------------------------------------
// Strings

TEST_F(ValueTest, StringValuesAndRecords) {
    HeldValue v;
    ScriptValue_SetString(v.get(), "héllo");
    // Length counts bytes, not characters: é takes two bytes in UTF-8, so five letters give 6.
    EXPECT_EQ(v->str->length, 6);
    EXPECT_EQ(v->str->refCount, 1);
    EXPECT_STREQ(ScriptValue_GetString(v.get()), "héllo");

    // Setting a value from its own text.
    ScriptValue_SetString(v.get(), ScriptValue_GetString(v.get()) + 1);
    EXPECT_STREQ(ScriptValue_GetString(v.get()), "éllo");

    // The record passed in is the one the value already holds, so its count must not touch zero on
    // the way.
    ScriptValue_SetStringRecord(v.get(), v->str);
    EXPECT_STREQ(ScriptValue_GetString(v.get()), "éllo");

    // A null text still makes a string value with a record; only the record's text pointer is
    // null. ScriptValue_GetString hands that null through, whereas the text form turns it into "".
    ScriptValue_SetString(v.get(), nullptr);
    EXPECT_EQ(v->Kind(), KIND_STRING);
    ASSERT_NE(v->str, nullptr);
    EXPECT_EQ(v->str->text, nullptr);
    EXPECT_EQ(ScriptValue_GetString(v.get()), nullptr);
    EXPECT_EQ(TextOf(v.get()), "");

    const ScriptValue real = ScriptValue::Real(1);
    EXPECT_EQ(ScriptValue_GetString(&real), nullptr);

    // New starts the count at 1 and Inc makes it 2. The first release brings it back to 1, and the
    // second frees the record, which must not be read after that. The result is null in both
    // cases, so it does not tell whether the record is gone.
    SharedString* record = SharedString::New("abc");
    record->Inc();
    EXPECT_EQ(SharedString_Release(record), nullptr);
    EXPECT_EQ(record->refCount, 1);
    EXPECT_EQ(SharedString_Release(record), nullptr);
    EXPECT_EQ(SharedString_Release(nullptr), nullptr);
}

TEST_F(ValueTest, StringHelpers) {
    char* a = String_Dup("ab");
    EXPECT_STREQ(a, "ab");
    EXPECT_EQ(String_Dup(nullptr), nullptr);
    // Starting from -1 shows that the call writes the length itself; for a null text it writes 0
    // rather than leaving the 3 from the call before.
    int32_t length = -1;
    char* b = String_DupWithLength("xyz", &length);
    EXPECT_EQ(length, 3);
    EXPECT_EQ(String_DupWithLength(nullptr, &length), nullptr);
    EXPECT_EQ(length, 0);
    char* ab = String_Concat(a, b);
    EXPECT_STREQ(ab, "abxyz");
    // With one side null the result is still a fresh block, not the other operand. The loop below
    // relies on this, since it frees all five pointers and would otherwise free a and b twice.
    char* onlyA = String_Concat(a, nullptr);
    char* onlyB = String_Concat(nullptr, b);
    EXPECT_STREQ(onlyA, "ab");
    EXPECT_STREQ(onlyB, "xyz");
    EXPECT_NE(onlyA, a);
    EXPECT_EQ(String_Concat(nullptr, nullptr), nullptr);
    for (char* p : {a, b, ab, onlyA, onlyB}) MEM_FREE(p);

    // The result is the index of the first zero byte, or the count passed in when there is none
    // within it. Both 2s below therefore differ in meaning: the first is a position, the second
    // says that nothing was found in two bytes.
    const char bytes[] = {'a', 'b', 0, 'c'};
    EXPECT_EQ(Memory_FindZero(bytes, 4), 2u);
    EXPECT_EQ(Memory_FindZero(bytes, 2), 2u);
    EXPECT_EQ(Memory_FindZero("abc", 3), 3u);
}

TEST_F(ValueTest, TextBufferGrowsByTheRule) {
    size_t capacity = 4;
    char* start = static_cast<char*>(MEM_ALLOC(capacity));
    // Cursor and start are passed by address because growing may move the block, and both must
    // then point into the new one. The cursor rests on the terminator, so cursor minus start is
    // the text length: 2 + 2 + 10 = 14.
    char* cursor = start;
    TextBuffer_Append(&cursor, &start, &capacity, "ab");
    EXPECT_EQ(capacity, 4u);
    TextBuffer_Append(&cursor, &start, &capacity, "cd");  // needs 5: max(8, 2 + 2 + 2)
    EXPECT_EQ(capacity, 8u);
    TextBuffer_Append(&cursor, &start, &capacity, "0123456789");  // max(16, 4 + 10 + 2)
    EXPECT_EQ(capacity, 16u);
    TextBuffer_Append(&cursor, &start, &capacity, nullptr);
    EXPECT_STREQ(start, "abcd0123456789");
    EXPECT_EQ(cursor - start, 14);
    MEM_FREE(start);
}

// ---------------------------------------------------------------------------
// Text form

TEST_F(ValueTest, TextFormOfScalars) {
    struct Case {
        ScriptValue value;
        const char* text;
    };
    // Whole reals print without decimals, others rounded to two, so 0.126 gives "0.13". Negative
    // zero loses its sign. A null expected text marks the one row whose digits are too many to
    // spell out.
    const Case cases[] = {
        {ScriptValue::Real(3), "3"},
        {ScriptValue::Real(2.5), "2.50"},
        {ScriptValue::Real(-0.5), "-0.50"},
        {ScriptValue::Real(kNaN), "NaN"},
        {ScriptValue::Real(-0.0), "0"},
        {ScriptValue::Real(1e15), "1000000000000000"},
        {ScriptValue::Real(0.126), "0.13"},
        {ScriptValue::Real(kInf), "inf"},
        {ScriptValue::Real(-kInf), "-inf"},
        {ScriptValue::Real(1e300), nullptr},  // beyond int64: "%.2f", checked below
        {BoolValue(true), "1"},
        {BoolValue(false), "0"},
        {ScriptValue::Int32(-42), "-42"},
        {ScriptValue::Int64(-9000000000ll), "-9000000000"},
        {ScriptValue::Undefined(), "undefined"},
        {ScriptValue::Null(), ""},
        {ScriptValue::Unset(), ""},
    };
    for (const Case& c : cases) {
        const std::string text = TextOf(&c.value);
        if (c.text != nullptr)
            EXPECT_EQ(text, c.text) << "kind " << c.value.Kind();
        else
            EXPECT_EQ(text.substr(0, 5), "10000") << text;
    }
    // An object value whose pointer is null prints "null". A non-null object is a separate case,
    // which depends on the text hook set near the end.
    ScriptValue object = ScriptValue::Undefined();
    object.kind = KIND_OBJECT;
    EXPECT_EQ(TextOf(&object), "null");
    const ScriptValue pointer = ScriptValue::Pointer(reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(TextOf(&pointer), "0x1234");
}

TEST_F(ValueTest, TextFormOfArrays) {
    HeldValue array;
    HeldValue one(1.0), two(2.0);
    // The third argument is a flat index: row * ARRAY_ROW_STRIDE + column. Indexes 0 and 1 are
    // thus the first two columns of row 0, and setting the first turns the empty value into an
    // array.
    ScriptValue_ArraySet(array.get(), one.get(), 0);
    ScriptValue_ArraySet(array.get(), two.get(), 1);
    EXPECT_EQ(TextOf(array.get()), "{ { 1,2 },  }");

    HeldValue word("x");
    // This is row 2, column 0. Row 1 comes into being without elements and still prints, as "{
    // }".
    ScriptValue_ArraySet(array.get(), word.get(), ARRAY_ROW_STRIDE * 2);
    EXPECT_EQ(TextOf(array.get()), "{ { 1,2 }, {  }, { x },  }");

    HeldValue empty;
    // Setting and freeing leaves a zero payload, so putting the array kind back on afterwards
    // gives an array value without a record.
    ScriptValue_ArraySet(empty.get(), one.get(), 0);
    ScriptValue_Free(empty.get());
    empty->kind = KIND_ARRAY;  // null record
    EXPECT_EQ(TextOf(empty.get()), "{  }");

    // The same record twice in one conversion is expanded the first time only;
    // the next conversion expands it again.
    HeldValue outer;
    ScriptValue_ArraySet(outer.get(), one.get(), 0);
    HeldValue twice;
    // Both elements refer to the record of outer. The first prints in full as "{ { 1 },  }", the
    // second as "{  }". The repeated check shows that the mark for having been printed lasts for
    // one conversion only.
    ScriptValue_ArraySet(twice.get(), outer.get(), 0);
    ScriptValue_ArraySet(twice.get(), outer.get(), 1);
    EXPECT_EQ(TextOf(twice.get()), "{ { { { 1 },  },{  } },  }");
    EXPECT_EQ(TextOf(twice.get()), "{ { { { 1 },  },{  } },  }");
}

TEST_F(ValueTest, AnArrayHoldingItselfPrintsItsInnerOccurrenceEmpty) {
    HeldValue self;
    HeldValue one(1.0);
    ScriptValue_ArraySet(self.get(), one.get(), 0);
    // Storing an array in itself keeps the same record instead of copying it, which makes a
    // reference cycle. Printing ends because the record is already marked when its own element is
    // reached.
    ScriptValue_ArraySet(self.get(), self.get(), 1);
    EXPECT_EQ(self->arr->rows[0].items[1].arr, self->arr);
    EXPECT_EQ(TextOf(self.get()), "{ { 1,{  } },  }");
    // Break the cycle so the record can be freed.
    ScriptValue_ArraySet(self.get(), one.get(), 1);
}

TEST_F(ValueTest, StringBuilderAppendsInOrder) {
    StringBuilder builder;
    EXPECT_STREQ(builder.c_str(), "");
    std::string expected;
    // Ten pieces of ten bytes give a length of 100, and the terminator needs one byte more, hence
    // a capacity of at least 101. The null append adds nothing.
    for (int i = 0; i < 10; ++i) {
        const std::string piece = std::string(9, static_cast<char>('a' + i)) + "|";
        builder.Append(piece.c_str());
        expected += piece;
    }
    builder.Append(nullptr);
    EXPECT_EQ(builder.length, 100);
    EXPECT_EQ(std::string(builder.c_str()), expected);
    EXPECT_GE(builder.capacity, 101);

    StringBuilder values;
    const ScriptValue real = ScriptValue::Real(2.5);
    values.Append("x=");
    values.AppendValue(&real);
    EXPECT_STREQ(values.c_str(), "x=2.50");
    // Detach hands the block to the caller, who must free it with MEM_FREE, and leaves the builder
    // with length 0.
    char* detached = values.Detach();
    EXPECT_STREQ(detached, "x=2.50");
    EXPECT_EQ(values.length, 0);
    MEM_FREE(detached);
}

TEST_F(ValueTest, StringBuilderGrowthRule) {
    // A piece goes in without growth only if capacity - length - 1 is at least its length plus 1.
    // So "f" grows the block although 5 + 1 letters and a terminator would fill the 7 bytes
    // exactly. Growth is by half, unless that is still too small, in which case the size needed is
    // enlarged by half instead.
    StringBuilder b;
    b.Append("abcd");  // (4 + 1) * 3 / 2
    EXPECT_EQ(b.capacity, 7);
    b.Append("e");  // room: 7 - 4 - 1 = 2 >= 2
    EXPECT_EQ(b.capacity, 7);
    b.Append("f");  // room 1 < 2: 7 * 3 / 2
    EXPECT_EQ(b.capacity, 10);
    b.Append("0123456789");  // 10 * 3 / 2 = 15 too small: (6 + 10 + 1) * 3 / 2
    EXPECT_EQ(b.capacity, 25);
    EXPECT_STREQ(b.c_str(), "abcdef0123456789");
}

// ---------------------------------------------------------------------------
// Conversions

TEST(ValueConversion, ToDoubleToInt64ToPointer) {
    // Number parsing takes the leading part that fits and ignores the rest; text with no number
    // gives 0. The same kind of text is read as decimal for ToInt64 but as hexadecimal for
    // ToPointer, so "ff" becomes 255.
    HeldValue text("12.5abc"), hex("ff"), none("x"), decimal("-77");
    EXPECT_EQ(ScriptValue_ToDouble(text.get()), 12.5);
    EXPECT_EQ(ScriptValue_ToDouble(none.get()), 0.0);
    EXPECT_EQ(ScriptValue_ToInt64(decimal.get()), -77);
    EXPECT_EQ(ScriptValue_ToPointer(hex.get()), 0xff);
    const ScriptValue i32 = ScriptValue::Int32(-5);
    EXPECT_EQ(ScriptValue_ToDouble(&i32), -5.0);
    EXPECT_EQ(ScriptValue_ToInt64(&i32), -5);
    EXPECT_EQ(ScriptValue_ToPointer(&i32), -5);
    // Reals lose their fraction toward zero, so -7.9 becomes -7 and not -8, which is what rounding
    // down would give.
    const ScriptValue real = ScriptValue::Real(-7.9);
    EXPECT_EQ(ScriptValue_ToInt64(&real), -7);
    EXPECT_EQ(ScriptValue_ToPointer(&real), -7);
    const ScriptValue i64 = ScriptValue::Int64(1ll << 40);
    EXPECT_EQ(ScriptValue_ToDouble(&i64), 1099511627776.0);
    // A string record with null text converts to 0 like a text without digits, so the parser must
    // not be handed the null.
    ScriptValue noText = ScriptValue::Undefined();
    ScriptValue_NewString(&noText, nullptr);
    EXPECT_EQ(ScriptValue_ToDouble(&noText), 0.0);
    EXPECT_EQ(ScriptValue_ToInt64(&noText), 0);
    ScriptValue_Free(&noText);
}

TEST(ValueConversion, ErrorsNameTheCurrentBuiltin) {
    ErrorCapture errors;
    // The messages take their first word from this global, whichever conversion function reports.
    // It has to be set before the call.
    Builtin_CurrentName = "real";
    // A double holds whole numbers exactly up to 2^53 = 9007199254740992. One more cannot be held
    // and rounds back to that value, which is reported; 2^53 itself converts silently. Take also
    // empties the capture, so each check sees only the messages since the last one.
    const ScriptValue big = ScriptValue::Int64((1ll << 53) + 1);
    EXPECT_EQ(ScriptValue_ToDouble(&big), 9007199254740992.0);
    EXPECT_NE(errors.Take().find("real conversion results in loss of data"), std::string::npos);
    const ScriptValue exact = ScriptValue::Int64(1ll << 53);
    ScriptValue_ToDouble(&exact);
    EXPECT_EQ(errors.Take(), "");

    const ScriptValue undefined = ScriptValue::Undefined();
    EXPECT_EQ(ScriptValue_ToDouble(&undefined), 0.0);
    EXPECT_NE(errors.Take().find("real argument incorrect type"), std::string::npos);
    Builtin_CurrentName = "int64";
    EXPECT_EQ(ScriptValue_ToInt64(&undefined), 0);
    EXPECT_NE(errors.Take().find("int64 argument incorrect type"), std::string::npos);
    // A boolean is refused by ToPointer, with 0 as the result. The message still says int64
    // because that is the name set above.
    const ScriptValue boolean = ScriptValue::Bool(true);
    EXPECT_EQ(ScriptValue_ToPointer(&boolean), 0);
    EXPECT_NE(errors.Take().find("int64 argument incorrect type"), std::string::npos);
    // The name is global and would otherwise show up in errors raised by later tests.
    Builtin_CurrentName = nullptr;
}

// ---------------------------------------------------------------------------
// Keys

TEST_F(ValueTest, KeyEqualityByKind) {
    HeldValue s1("abc"), s2("abc"), s3("abd");
    // Three kinds of empty string are told apart here: no record at all, a record with null text,
    // and a record with "". The last two are equal as keys.
    ScriptValue noRecord = ScriptValue::Undefined();
    noRecord.kind = KIND_STRING;
    HeldValue noText;
    ScriptValue_NewString(noText.get(), nullptr);
    HeldValue emptyText("");
    HeldValue a1, a2;
    HeldValue one(1.0);
    ScriptValue_ArraySet(a1.get(), one.get(), 0);
    // The copy shares the record of a1, while a3 gets a record of its own with the same content.
    // Arrays are compared by record, so only the first pair is equal.
    ScriptValue_Copy(a2.get(), a1.get());
    HeldValue a3;
    ScriptValue_ArraySet(a3.get(), one.get(), 0);

    struct Case {
        ScriptValue a, b;
        bool equal;
    };
    // Reals match within a small tolerance: 1e-11 apart is equal, 1e-9 apart is not. Kinds must
    // agree, so Real 1 and Int32 1 differ. Bool and Null do not even equal themselves. Int64(1 <<
    // 40) has 32 zero low bits, so telling it from 0 takes a comparison of the full width.
    const Case cases[] = {
        {ScriptValue::Real(1), ScriptValue::Real(1 + 1e-11), true},
        {ScriptValue::Real(1), ScriptValue::Real(1 + 1e-9), false},
        {ScriptValue::Real(kNaN), ScriptValue::Real(kNaN), false},
        {ScriptValue::Real(1), ScriptValue::Int32(1), false},
        {s1.v, s2.v, true},
        {s1.v, s3.v, false},
        {noRecord, noRecord, true},
        {noRecord, s1.v, false},
        {noText.v, emptyText.v, true},
        {ScriptValue::Undefined(), ScriptValue::Undefined(), true},
        {a1.v, a2.v, true},
        {a1.v, a3.v, false},
        {ScriptValue::Int32(7), ScriptValue::Int32(7), true},
        {ScriptValue::Int64(1ll << 40), ScriptValue::Int64(1ll << 40), true},
        {ScriptValue::Int64(1ll << 40), ScriptValue::Int64(0), false},
        {ScriptValue::Bool(true), ScriptValue::Bool(true), false},
        {ScriptValue::Null(), ScriptValue::Null(), false},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(ScriptValue_Equal(&cases[i].a, &cases[i].b), cases[i].equal) << "case " << i;
}

TEST_F(ValueTest, KeyHash) {
    // Equal keys need not hash alike. This value lies within the tolerance of 1, yet the hash
    // drops the fraction and gives 0 against 1. Differing hashes therefore do not prove that two
    // keys differ under ScriptValue_Equal.
    const ScriptValue almostOne = ScriptValue::Real(0.9999999999999);
    const ScriptValue one = ScriptValue::Real(1);
    EXPECT_TRUE(ScriptValue_Equal(&almostOne, &one));
    EXPECT_EQ(ScriptValue_Hash(&almostOne), 0);
    EXPECT_EQ(ScriptValue_Hash(&one), 1);
    const ScriptValue negative = ScriptValue::Real(-3.7);
    EXPECT_EQ(ScriptValue_Hash(&negative), -3);
    HeldValue abc("abc");
    // The hash is a signed 32-bit number and the expected value, 0xCADBBE3D, is above INT32_MAX,
    // so both sides are compared as unsigned.
    EXPECT_EQ(static_cast<uint32_t>(ScriptValue_Hash(abc.get())), 0x352441C2u ^ 0xFFFFFFFFu);
    ScriptValue noRecord = ScriptValue::Undefined();
    noRecord.kind = KIND_STRING;
    EXPECT_EQ(ScriptValue_Hash(&noRecord), 0);
    EXPECT_EQ(ScriptValue_Hash(&noRecord), 0);
    const ScriptValue undefined = ScriptValue::Undefined();
    EXPECT_EQ(ScriptValue_Hash(&undefined), 0);
    const ScriptValue i32 = ScriptValue::Int32(-9);
    EXPECT_EQ(ScriptValue_Hash(&i32), -9);
    // A real too large for 32 bits has a fixed hash, INT32_MIN, rather than one that depends on
    // its digits.
    const ScriptValue huge = ScriptValue::Real(1e300);
    EXPECT_EQ(ScriptValue_Hash(&huge), INT32_MIN);
}

// ---------------------------------------------------------------------------
// CompareValues

TEST_F(ValueTest, CompareValuesTable) {
    HeldValue ab("ab"), abc("abc"), high("\xC3\xA9"), low("z");
    ScriptValue noRecord = ScriptValue::Undefined();
    noRecord.kind = KIND_STRING;
    HeldValue noText;
    ScriptValue_NewString(noText.get(), nullptr);
    HeldValue empty("");
    // These addresses are only compared and never followed. Note the direction expected in the
    // table: the lower address counts as the greater value.
    const ScriptValue p1 = ScriptValue::Pointer(reinterpret_cast<void*>(0x1000));
    const ScriptValue p2 = ScriptValue::Pointer(reinterpret_cast<void*>(0x2000));

    // Epsilon is part of each row because the outcome depends on it: 1 and 1.5 are equal with 0.6,
    // while 5 and 5 with 0.0 give 1, since the difference has to be strictly below epsilon.
    struct Case {
        ScriptValue a, b;
        double epsilon;
        int expected;
    };
    // 1 also stands for "cannot be compared": NaN, text against number, a missing record and
    // undefined give it, for some pairs in both orders, so the result is no ordering across mixed
    // kinds. Against an Int64 a real is cut to a whole number first, so 7.9 equals 7; against an
    // Int32 it keeps its fraction. INT32_MIN - 1 wraps to a positive number, hence 1 there.
    const Case cases[] = {
        {ScriptValue::Real(1.0), ScriptValue::Real(1.00000001), 1e-10, 0},
        {ScriptValue::Real(100000000), ScriptValue::Real(100000001), 1e-10, 0},
        {ScriptValue::Real(1), ScriptValue::Real(2), 1e-10, -1},
        {ScriptValue::Real(2), ScriptValue::Real(1), 1e-10, 1},
        {ScriptValue::Real(5), ScriptValue::Real(5), 0.0, 1},
        {ScriptValue::Real(1), ScriptValue::Real(1.5), 0.6, 0},
        {ScriptValue::Real(kNaN), ScriptValue::Real(1), 1e-10, 1},
        {ScriptValue::Bool(true), ScriptValue::Real(1), 1e-10, 0},
        {ab.v, ScriptValue::Real(1), 1e-10, 1},
        {ScriptValue::Real(1), ab.v, 1e-10, 1},
        {ab.v, abc.v, 1e-10, -1},
        {abc.v, ab.v, 1e-10, 1},
        {ab.v, ab.v, 1e-10, 0},
        {high.v, low.v, 1e-10, 1},  // unsigned bytes
        {noRecord, ab.v, 1e-10, 1},
        {ab.v, noRecord, 1e-10, 1},
        {noText.v, empty.v, 1e-10, 0},
        {p1, p1, 1e-10, 0},
        {p1, p2, 1e-10, 1},
        {p2, p1, 1e-10, -1},
        {ScriptValue::Int32(3), ScriptValue::Int32(3), 1e-10, 0},
        {ScriptValue::Int32(2), ScriptValue::Int32(3), 1e-10, -1},
        {ScriptValue::Int32(INT32_MIN), ScriptValue::Int32(1), 1e-10, 1},  // the difference wraps
        {ScriptValue::Int32(-1), ScriptValue::Int64(5), 1e-10, -1},
        {ScriptValue::Int64(1ll << 40), ScriptValue::Int32(5), 1e-10, 1},
        {ScriptValue::Real(7.9), ScriptValue::Int64(7), 1e-10, 0},
        {ScriptValue::Int64(8), ScriptValue::Real(7.9), 1e-10, 1},
        {ScriptValue::Real(2.5), ScriptValue::Int32(2), 1e-10, 1},
        {ScriptValue::Int32(3), ScriptValue::Real(3.00000000001), 1e-10, 0},
        {ScriptValue::Int32(3), ScriptValue::Real(3.0000001), 1e-10, -1},
        {ScriptValue::Bool(true), ScriptValue::Int32(1), 1e-10, 0},
        {ScriptValue::Int32(0), ScriptValue::Bool(true), 1e-10, -1},
        {ScriptValue::Undefined(), ScriptValue::Undefined(), 1e-10, 1},
        {ScriptValue::Unset(), ScriptValue::Real(1), 1e-10, 1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(CompareValues(&cases[i].a, &cases[i].b, cases[i].epsilon), cases[i].expected) << "case " << i;
}

// ---------------------------------------------------------------------------
// Operators

TEST_F(ValueTest, ArithmeticOperators) {
    const ScriptValue a = ScriptValue::Real(6), b = ScriptValue::Real(4);
    EXPECT_EQ((a + b).real, 10);
    EXPECT_EQ((a - b).real, 2);
    EXPECT_EQ(a.AddNumber(3).real, 9);
    EXPECT_EQ(a.SubNumber(3).real, 3);
    ScriptValue c = a;
    c *= b;
    EXPECT_EQ(c.real, 24);
    c /= b;
    EXPECT_EQ(c.real, 6);
    c.MulAssignNumber(0.5);
    EXPECT_EQ(c.real, 3);
    c.DivAssignNumber(2);
    EXPECT_EQ(c.real, 1.5);
    EXPECT_EQ(ScriptValue_NumberAdd(1, &b).real, 5);
    EXPECT_EQ(ScriptValue_NumberMul(2, &b).real, 8);
    EXPECT_EQ(ScriptValue_NumberSub(10, &b).real, 6);
    EXPECT_EQ(ScriptValue_IntSub(10, &b).real, 6);

    // Text on the right of a number subtraction counts as nothing: the left number comes back
    // unchanged.
    HeldValue s("s");
    EXPECT_EQ(ScriptValue_NumberSub(10, s.get()).real, 10);
    EXPECT_EQ(ScriptValue_IntSub(10, s.get()).real, 10);
}

TEST_F(ValueTest, StringOperators) {
    HeldValue ab("ab"), cd("cd");
    // Joining builds a new record with one reference and leaves both operands and their counts
    // alone, so the result must be freed separately.
    ScriptValue joined = ab.v + cd.v;
    EXPECT_STREQ(ScriptValue_GetString(&joined), "abcd");
    EXPECT_EQ(joined.str->refCount, 1);
    EXPECT_EQ(ab->str->refCount, 1);
    EXPECT_EQ(cd->str->refCount, 1);
    EXPECT_STREQ(ScriptValue_GetString(ab.get()), "ab");
    ScriptValue_Free(&joined);

    const ScriptValue real = ScriptValue::Real(1);
    ScriptValue withReal = ab.v + real;  // a right operand without text adds nothing
    EXPECT_STREQ(ScriptValue_GetString(&withReal), "ab");
    ScriptValue_Free(&withReal);

    // Subtracting from a text gives back the left operand, sharing its record instead of copying
    // the text. The count of 2 shows that this result also holds a reference and has to be freed.
    ScriptValue difference = ab.v - real;
    EXPECT_EQ(difference.str, ab->str);
    EXPECT_EQ(ab->str->refCount, 2);
    ScriptValue_Free(&difference);

    ScriptValue undefined = ScriptValue::Undefined();
    ScriptValue sum = undefined + real;
    EXPECT_EQ(sum.Kind(), KIND_UNDEFINED);
}

// A text its value alone holds grows where it is, its block doubling; a shared one,
// a text onto itself, a non-text or a text past the limit is left to the usual join.
TEST_F(ValueTest, AppendingToASoleTextGrowsItInPlace) {
    HeldValue text(""), piece("ab\r\n");
    std::string expected;
    int32_t moves = 0;
    // The address of the text is kept to count how often the block moves; staying put means that
    // the piece was written into spare room.
    const char* block = ScriptValue_GetString(text.get());
    for (int i = 0; i < 10000; ++i) {
        ASSERT_TRUE(ScriptValue_AppendString(text.get(), piece.get()));
        expected += "ab\r\n";
        if (ScriptValue_GetString(text.get()) != block) ++moves;
        block = ScriptValue_GetString(text.get());
    }
    EXPECT_EQ(ScriptValue_GetString(text.get()), expected);
    EXPECT_EQ(text->str->length, static_cast<int32_t>(expected.size()));
    EXPECT_LE(moves, 20);  // 40,000 bytes in doublings, not one copy per piece
    EXPECT_EQ(piece->str->refCount, 1);

    // A second holder raises the count to 2, so growing in place would change the text under the
    // other value. It is freed straight away so that the refusals below have causes of their own
    // and not this one.
    ScriptValue shared;
    ScriptValue_CopyNew(&shared, text.get());
    EXPECT_FALSE(ScriptValue_AppendString(&shared, piece.get()));
    ScriptValue_Free(&shared);
    EXPECT_FALSE(ScriptValue_AppendString(text.get(), text.get()));
    const ScriptValue real = ScriptValue::Real(1);
    EXPECT_FALSE(ScriptValue_AppendString(text.get(), &real));
    // The limit is global, so it is saved and put back. It is set to 40,002 bytes here, and the
    // text of 40,000 plus a piece of 4 would pass it. EXPECT rather than ASSERT makes sure that
    // the restoring line is reached.
    const int64_t oldLimit = ValueSettings.StringLengthLimit;
    ValueSettings.StringLengthLimit = static_cast<int64_t>(expected.size()) + 2;
    EXPECT_FALSE(ScriptValue_AppendString(text.get(), piece.get()));
    ValueSettings.StringLengthLimit = oldLimit;
    EXPECT_EQ(ScriptValue_GetString(text.get()), expected);
}

TEST(ValueOperatorErrors, TypeErrorsKeepTheLeftOperand) {
    ErrorCapture errors;
    HeldValue s("text");
    // A type error is reported, but the call still returns the left operand, with a reference to
    // its record that must be released.
    ScriptValue added = s->AddNumber(1);
    EXPECT_NE(errors.Take().find("unable to add a number to string"), std::string::npos);
    EXPECT_EQ(added.str, s->str);
    ScriptValue_Free(&added);

    ScriptValue boolean = ScriptValue::Bool(true);
    const ScriptValue two = ScriptValue::Real(2);
    boolean *= two;
    EXPECT_NE(errors.Take().find("invalid type for *="), std::string::npos);
    // A boolean keeps its payload in the real field, so 1.0 there means that true was left
    // untouched by the refused operator.
    EXPECT_EQ(boolean.real, 1.0);
    s.v /= two;
    EXPECT_NE(errors.Take().find("invalid type for /="), std::string::npos);
    s->MulAssignNumber(2);
    EXPECT_NE(errors.Take().find("invalid type for *="), std::string::npos);
    s->DivAssignNumber(2);
    EXPECT_NE(errors.Take().find("invalid type for /="), std::string::npos);
    EXPECT_STREQ(ScriptValue_GetString(s.get()), "text");
}

// ---------------------------------------------------------------------------
// Buffer form

TEST_F(ValueTest, NestedArrayRoundTripsThroughABuffer) {
    // The nesting covers what the form must carry: an array within an array, text, a real, an
    // undefined element, a gap before an element, and rows 1 and 2 of outer that hold nothing.
    HeldValue inner, outer, text("héllo"), three(3.25);
    ScriptValue_ArraySet(inner.get(), text.get(), 1);
    ScriptValue_ArraySet(inner.get(), three.get(), ARRAY_ROW_STRIDE + 2);
    ScriptValue_ArraySet(outer.get(), inner.get(), 0);
    ScriptValue_ArraySet(outer.get(), text.get(), ARRAY_ROW_STRIDE * 3);
    const ScriptValue undefined = ScriptValue::Undefined();
    ScriptValue_ArraySet(outer.get(), &undefined, 1);

    MemoryTestBuffer buffer;
    ASSERT_TRUE(ScriptValue_WriteToBuffer(outer.get(), &buffer));
    buffer.position = 0;
    HeldValue back(99.0);
    ASSERT_TRUE(ScriptValue_ReadFromBuffer(back.get(), &buffer));
    // The reader must stop exactly at the end of the data. A byte too few or too many would put
    // out of step whatever follows in the same buffer.
    EXPECT_EQ(buffer.position, static_cast<int32_t>(buffer.bytes.size()));
    EXPECT_EQ(TextOf(back.get()), TextOf(outer.get()));
    // Each array record names the value that holds it. After reading, that must be the final place
    // of the value, for nested arrays the element itself, and not a temporary used while reading.
    EXPECT_EQ(back->arr->owner, back.get());
    const ScriptValue* nested = &back->arr->rows[0].items[0];
    ASSERT_EQ(nested->Kind(), KIND_ARRAY);
    EXPECT_EQ(nested->arr->owner, nested);
    EXPECT_EQ(nested->arr->rows[1].items[2].real, 3.25);
    EXPECT_STREQ(ScriptValue_GetString(&nested->arr->rows[0].items[1]), "héllo");
    EXPECT_EQ(back->arr->rows[0].items[1].Kind(), KIND_UNDEFINED);
    EXPECT_EQ(back->arr->rowCount, 4);
    EXPECT_EQ(back->arr->rows[1].length, 0);
}

TEST_F(ValueTest, BufferFormOfScalars) {
    struct Case {
        ScriptValue value;
        size_t bytes;
    };
    ScriptValue withMark = ScriptValue::Real(1.5);
    withMark.kind |= 0x80000000u;
    // Only reals carry a payload here: 4 bytes of kind and 8 of number make 12. The other kinds
    // write the kind word alone, so an Int32 of 77 comes back as an Int32 of 0. The marked real
    // shows that upper kind bits are written and read back too.
    const Case cases[] = {
        {ScriptValue::Bool(true), 4},
        {ScriptValue::Int32(77), 4},
        {ScriptValue::Int64(77), 4},
        {ScriptValue::Undefined(), 4},
        {ScriptValue::Unset(), 4},
        {ScriptValue::Real(1.5), 12},
        {withMark, 12},
    };
    for (const Case& c : cases) {
        MemoryTestBuffer buffer;
        ASSERT_TRUE(ScriptValue_WriteToBuffer(&c.value, &buffer));
        EXPECT_EQ(buffer.bytes.size(), c.bytes) << "kind " << c.value.Kind();
        buffer.position = 0;
        HeldValue back;
        ASSERT_TRUE(ScriptValue_ReadFromBuffer(back.get(), &buffer));
        EXPECT_EQ(back->kind, c.value.kind);
        if (c.value.Kind() == KIND_REAL)
            EXPECT_EQ(back->real, c.value.real);
        else
            EXPECT_EQ(back->v64, 0);
    }

    MemoryTestBuffer buffer;
    HeldValue noText;
    ScriptValue_NewString(noText.get(), nullptr);
    ASSERT_TRUE(ScriptValue_WriteToBuffer(noText.get(), &buffer));
    EXPECT_EQ(buffer.bytes.size(), 5u);  // kind and the empty text
}

TEST_F(ValueTest, ArraysWithoutRecordOrHoldingThemselvesWriteReadably) {
    ScriptValue nullArray = ScriptValue::Undefined();
    nullArray.kind = KIND_ARRAY;
    MemoryTestBuffer buffer;
    ASSERT_TRUE(ScriptValue_WriteToBuffer(&nullArray, &buffer));
    HeldValue self, one(1.0);
    ScriptValue_ArraySet(self.get(), one.get(), 0);
    ScriptValue_ArraySet(self.get(), self.get(), 1);
    ASSERT_TRUE(ScriptValue_WriteToBuffer(self.get(), &buffer));
    // With the element replaced the array no longer refers to itself, so its record can be
    // released at the end of the test.
    ScriptValue_ArraySet(self.get(), one.get(), 1);

    // Two values were written one after the other and are read back in that order from the same
    // position, so the first read must leave the position at the start of the second. The inner
    // occurrence of the array was written as an empty one.
    buffer.position = 0;
    HeldValue first, second;
    ASSERT_TRUE(ScriptValue_ReadFromBuffer(first.get(), &buffer));
    EXPECT_EQ(first->Kind(), KIND_ARRAY);
    EXPECT_EQ(ScriptValue_ArrayRowCount(first.get()), 0);
    ASSERT_TRUE(ScriptValue_ReadFromBuffer(second.get(), &buffer));
    EXPECT_EQ(TextOf(second.get()), "{ { 1,{  } },  }");
}

TEST_F(ValueTest, DamagedBufferLeavesTheValueAsItWas) {
    HeldValue source, text("abc");
    // The whole form has 56 bytes: kind, row count and row length (12), three filler reals for
    // columns 0 to 2 (36), the string kind (4) and "abc" with its terminator (4). The text
    // therefore starts at 52.
    ScriptValue_ArraySet(source.get(), text.get(), 3);
    MemoryTestBuffer whole;
    ASSERT_TRUE(ScriptValue_WriteToBuffer(source.get(), &whole));

    // Every cut up to the text's first byte fails and keeps the value (a text cut
    // short reads up to the end of the contents, as buffer strings do).
    const size_t textStart = whole.bytes.size() - 4;
    for (size_t cut = 0; cut <= textStart; ++cut) {
        MemoryTestBuffer shortBuffer;
        shortBuffer.bytes.assign(whole.bytes.begin(), whole.bytes.begin() + static_cast<long>(cut));
        // The size is kept apart from the byte vector and has to be set along with it, since the
        // vector was filled directly rather than through the write calls.
        shortBuffer.size = static_cast<int32_t>(cut);
        HeldValue kept("kept");
        EXPECT_FALSE(ScriptValue_ReadFromBuffer(kept.get(), &shortBuffer)) << "cut " << cut;
        EXPECT_STREQ(ScriptValue_GetString(kept.get()), "kept");
    }

    struct Damaged {
        std::vector<int32_t> words;
    };
    const Damaged damaged[] = {
        {{KIND_ARRAY, -1}},             // negative row count
        {{KIND_ARRAY, 0x7FFFFFFF}},     // more rows than bytes
        {{KIND_ARRAY, 1, 0x40000000}},  // more elements than bytes
        {{KIND_ARRAY, 1, -5}},          // negative length
    };
    for (const Damaged& d : damaged) {
        MemoryTestBuffer buffer;
        // WriteReal takes a double, which holds each 32-bit integer exactly, so the words arrive
        // unchanged.
        for (int32_t w : d.words) buffer.WriteReal(BUFFER_S32, w);
        buffer.position = 0;
        HeldValue kept(5.0);
        EXPECT_FALSE(ScriptValue_ReadFromBuffer(kept.get(), &buffer));
        EXPECT_EQ(kept->real, 5.0);
    }

    // Nesting deeper than the limit is refused without exhausting the stack.
    MemoryTestBuffer deep;
    // Each level is an array of one row with one element, 12 bytes in all, and the innermost value
    // is valid. The counts are plausible at every level, so only a limit on depth can refuse this
    // data.
    for (int i = 0; i < 5000; ++i) {
        deep.WriteReal(BUFFER_S32, KIND_ARRAY);
        deep.WriteReal(BUFFER_S32, 1);
        deep.WriteReal(BUFFER_S32, 1);
    }
    deep.WriteReal(BUFFER_S32, KIND_UNDEFINED);
    deep.position = 0;
    HeldValue kept(5.0);
    EXPECT_FALSE(ScriptValue_ReadFromBuffer(kept.get(), &deep));
    EXPECT_EQ(kept->real, 5.0);
}

// ---------------------------------------------------------------------------
// UTF-8

TEST(ValueUtf8, DecodeEncodeAndLength) {
    struct Case {
        const char* text;
        uint32_t codePoint;
        int advance;
    };
    // Decoding yields at most 16 bits. For F0 9F 98 the bits 0, 1F and 18 combine to 0x07D8, and
    // the fourth byte is left for the next call. An empty text gives 0 but still advances by 1,
    // past the terminator, so a caller must stop on 0 and not read on.
    const Case cases[] = {
        {"A", 'A', 1},
        {"", 0, 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x07D8, 3},  // a 4-byte lead reads as 3 bytes
        {"\xC3", 0xC0, 1},                // cut short: stops on the terminator
        {"\xE2\x82", 0x2080, 2},
        {"\xE2", 0x2000, 1},
    };
    for (const Case& c : cases) {
        const char* cursor = c.text;
        EXPECT_EQ(UTF8_Decode(&cursor), c.codePoint) << c.text;
        EXPECT_EQ(cursor - c.text, c.advance) << c.text;
    }
    // The literal is split because a hex escape takes in all hex digits that follow, and the
    // letter a would become part of it.
    EXPECT_EQ(UTF8_Length("\xE2\x82\xAC"
                          "a"),
              2);
    EXPECT_EQ(UTF8_Length("\xE2\x82"), 1);
    EXPECT_EQ(UTF8_Length(""), 0);

    // The values sit on both sides of the points where the encoding grows by a byte. Only the low
    // 16 bits survive, so 0x1F600 comes back as 0xF600. The zeroed array supplies a terminator,
    // and in == out shows that both directions agree on the byte count.
    for (uint32_t cp : {0x41u, 0x7Fu, 0x80u, 0x7FFu, 0x800u, 0xFFFFu, 0x1F600u}) {
        char bytes[4] = {};
        char* out = bytes;
        UTF8_Encode(&out, cp);
        const char* in = bytes;
        EXPECT_EQ(UTF8_Decode(&in), cp & 0xFFFF);
        EXPECT_EQ(in, out);
    }
}

TEST(ValueUtf8, CompareAndFind) {
    // Case is ignored when matching, but the difference returned is that of the characters as
    // written: 67 - 100 = -33, not the -1 of the lowered letters.
    EXPECT_EQ(UTF8_CompareNoCase("ABC", "abd"), 'C' - 'd');
    EXPECT_EQ(UTF8_CompareNoCase("Hello", "hELLO"), 0);
    EXPECT_EQ(UTF8_CompareNoCase("ab", "abc"), -'c');
    EXPECT_EQ(UTF8_CompareNoCase("\xC3\xA9", "\xC3\x89"), 0xE9 - 0xC9);  // no folding beyond A-Z
    EXPECT_EQ(UTF8_CompareN("abcx", "abcy", 3), 0);
    EXPECT_EQ(UTF8_CompareN("abcx", "abcy", 4), 'x' - 'y');
    EXPECT_EQ(UTF8_CompareN("ab", "abc", 3), -'c');
    // The count may exceed both texts; the comparison ends at the terminators.
    EXPECT_EQ(UTF8_CompareN("ab", "ab", 5), 0);

    const char* text =
        "a\xE2\x82\xAC"
        "bc";
    // The result points into the text by bytes, not characters: one byte for a and three for the
    // euro sign put "bc" at offset 4.
    EXPECT_EQ(UTF8_Find(text, "bc"), text + 4);
    EXPECT_EQ(UTF8_Find(text, "\xE2\x82\xAC"), text + 1);
    EXPECT_EQ(UTF8_Find(text, "cd"), nullptr);
    // An empty search text is found at the start of a text that has content, but not in an empty
    // one.
    EXPECT_EQ(UTF8_Find(text, ""), text);
    EXPECT_EQ(UTF8_Find("", ""), nullptr);
    EXPECT_EQ(UTF8_Find("", "a"), nullptr);
    EXPECT_EQ(Math_FloorF(-1.5f), -2.0f);
}

}  // namespace

namespace {

// A stand-in for the object model's text hook: each object has a stamp, and
// answers "obj" once per conversion.
std::map<ZQObjectBase*, uint64_t> g_objectStamps;
// A stamp at or above passStart means that the object has already answered in this conversion. An
// object seen for the first time gets stamp 0 from the map, so passStart must be above 0 for it to
// answer at all. Storing the counter marks it for the rest of the pass.
bool ObjectText(ZQObjectBase* object, uint64_t passStart, uint64_t counter, ScriptValue* out) {
    if (g_objectStamps[object] >= passStart) return false;
    g_objectStamps[object] = counter;
    ScriptValue_SetString(out, "obj");
    return true;
}

TEST_F(ValueTest, ObjectsPrintThroughTheObjectModelOncePerConversion) {
    ScriptValue object = ScriptValue::Undefined();
    object.kind = KIND_OBJECT;
    // The address is made up and serves only as a key in the stamp map; the hook never follows it.
    object.obj = reinterpret_cast<ZQObjectBase*>(0x40);
    EXPECT_EQ(TextOf(&object), "") << "no object model: nothing";
    ScriptValue_SetObjectTextHook(ObjectText);
    HeldValue array;
    ScriptValue_ArraySet(array.get(), &object, 0);
    // The same object twice in one conversion: the first element prints "obj", the second nothing,
    // which leaves the bare comma. Printing the object alone afterwards starts a new conversion,
    // and it answers again.
    ScriptValue_ArraySet(array.get(), &object, 1);
    EXPECT_EQ(TextOf(array.get()), "{ { obj, },  }");
    EXPECT_EQ(TextOf(&object), "obj");
    // Hook and stamps are both global, so they are taken back here to keep them out of other
    // tests.
    ScriptValue_SetObjectTextHook(nullptr);
    g_objectStamps.clear();
}

}  // namespace

namespace {

TEST_F(ValueTest, RandomBytesNeverBreakTheReader) {
    // Damaged forms built from a valid one by flipping bytes: each read either
    // succeeds or fails cleanly, and nothing leaks.
    HeldValue source, inner, text("abc"), real(2.5);
    ScriptValue_ArraySet(inner.get(), text.get(), 2);
    ScriptValue_ArraySet(source.get(), inner.get(), 0);
    ScriptValue_ArraySet(source.get(), real.get(), ARRAY_ROW_STRIDE + 1);
    MemoryTestBuffer whole;
    ASSERT_TRUE(ScriptValue_WriteToBuffer(source.get(), &whole));

    // The seed is fixed, so each run goes through the same sequence and a failing round can be
    // repeated.
    uint32_t seed = 2101988;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after a few steps, and the small remainders
        // taken below would show that, so they are shifted out.
        return seed >> 8;
    };
    for (int round = 0; round < 3000; ++round) {
        MemoryTestBuffer damaged;
        damaged.bytes = whole.bytes;
        const int flips = 1 + static_cast<int>(next() % 4);
        for (int f = 0; f < flips; ++f) damaged.bytes[next() % damaged.bytes.size()] = static_cast<uint8_t>(next());
        // Up to two bytes are also cut from the end, so that damage to the content meets a text
        // without its terminator.
        damaged.bytes.resize(damaged.bytes.size() - next() % 3);
        damaged.size = static_cast<int32_t>(damaged.bytes.size());
        HeldValue out(1.0);
        // Damage may still leave a readable form, so success is accepted with whatever content it
        // brings. Only a failed read has a fixed result: the target keeps its 1.0.
        if (!ScriptValue_ReadFromBuffer(out.get(), &damaged)) {
            EXPECT_EQ(out->real, 1.0);
        }
    }
}

}  // namespace

// Arrays grow with spare room, which nothing can observe: lengths, row counts,
// zero fill, copies and the buffer form stay as with exact growth.
TEST_F(ValueTest, SpareRoomOfGrowingArraysIsOutOfSight) {
    HeldValue array;
    for (int32_t i = 0; i < 1000; ++i) {
        const ScriptValue v = ScriptValue::Real(i + 1);
        ScriptValue_ArraySet(array.get(), &v, i);
        // Checked after each step, because a length that followed the capacity would be wrong only
        // on those steps where the row has just grown.
        ASSERT_EQ(ScriptValue_ArrayRowLength(array.get(), 0), i + 1);
    }
    EXPECT_GE(array->arr->rows[0].capacity, 1000);
    // A gap fills with real 0; rows past the last stay empty.
    const ScriptValue far = ScriptValue::Real(-1);
    // Index 1500 leaves columns 1000 to 1499 unset, partly in room that was already allocated, and
    // these must read as real 0 and not as leftover memory. The next line does the same in a new
    // row 3, creating rows 1 and 2 without elements.
    ScriptValue_ArraySet(array.get(), &far, 1500);
    ScriptValue_ArraySet(array.get(), &far, 3 * ARRAY_ROW_STRIDE + 2);
    EXPECT_EQ(ScriptValue_ArrayRowLength(array.get(), 0), 1501);
    EXPECT_EQ(ScriptValue_ArrayRowCount(array.get()), 4);
    EXPECT_EQ(ScriptValue_ArrayRowLength(array.get(), 1), 0);
    EXPECT_EQ(ScriptValue_ArrayRowLength(array.get(), 3), 3);
    HeldValue element;
    for (int32_t index : {1000, 1200, 1499, 3 * ARRAY_ROW_STRIDE, 3 * ARRAY_ROW_STRIDE + 1}) {
        ASSERT_TRUE(ScriptValue_ArrayGet(element.get(), array.get(), index)) << index;
        EXPECT_TRUE(element->Kind() == KIND_REAL && element->real == 0.0) << index;
    }
    // 1501 is the first column past the end and must fail even if spare room lies there; the other
    // index is the start of the empty row 1.
    EXPECT_FALSE(ScriptValue_ArrayGet(element.get(), array.get(), 1501));
    EXPECT_FALSE(ScriptValue_ArrayGet(element.get(), array.get(), ARRAY_ROW_STRIDE));

    // A copy and a buffer round trip hold exactly the used part.
    HeldValue copy;
    ScriptValue_Copy(copy.get(), array.get());
    const ScriptValue one = ScriptValue::Real(1);
    // Until this write both values share one record. The write gives copy a record of its own,
    // sized to the 1501 elements in use, without the spare room of the original.
    ScriptValue_ArraySet(copy.get(), &one, 5);  // copy-on-write
    EXPECT_EQ(ScriptValue_ArrayRowLength(copy.get(), 0), 1501);
    EXPECT_EQ(copy->arr->rows[0].capacity, 1501);
    MemoryTestBuffer buffer;
    // The size comes to 8 + 16 + 1504 * 12 = 18072 bytes. Spare elements written by mistake would
    // make it larger.
    ASSERT_TRUE(ScriptValue_WriteToBuffer(array.get(), &buffer));
    // Kind and row count, then per row its length and, per real, its kind and 8 bytes.
    EXPECT_EQ(buffer.bytes.size(), static_cast<size_t>(4 + 4 + 4 * 4 + (1501 + 0 + 0 + 3) * 12));
    buffer.position = 0;
    HeldValue back;
    ASSERT_TRUE(ScriptValue_ReadFromBuffer(back.get(), &buffer));
    EXPECT_EQ(TextOf(back.get()), TextOf(array.get()));
}
