// Script arrays: growth, combined indices, copy-on-write through the owner link,
// the access error record and the element access of compiled code.
#include "core/value/value_array.h"

#include <algorithm>
#include <functional>
#include <iterator>

#include "value_test_support.h"

namespace {

double RealAt(const ScriptValue* array, int32_t index) {
    ScriptValue out = ScriptValue::Undefined();
    ScriptValue_ArrayGet(&out, array, index);
    const double d = out.Kind() == KIND_REAL ? out.real : -999.0;
    ScriptValue_Free(&out);
    return d;
}

void SetReal(ScriptValue* array, int32_t index, double d) {
    const ScriptValue v = ScriptValue::Real(d);
    ScriptValue_ArraySet(array, &v, index);
}

TEST_F(ValueTest, WritingAnElementOfAnEmptyVariableMakesAnArray) {
    HeldValue a;
    SetReal(a.get(), 5, 9);
    ASSERT_EQ(a->Kind(), KIND_ARRAY);
    EXPECT_EQ(a->arr->owner, a.get());
    EXPECT_EQ(a->arr->refCount, 1);
    EXPECT_EQ(a->arr->rowCount, 1);
    EXPECT_EQ(a->arr->rows[0].length, 6);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a->arr->rows[0].items[i].kind, KIND_REAL);
        EXPECT_EQ(RealAt(a.get(), i), 0.0);
    }
    EXPECT_EQ(RealAt(a.get(), 5), 9.0);

    // A string variable written by index becomes an array (its string released).
    HeldValue s("text");
    SetReal(s.get(), 0, 1);
    EXPECT_EQ(s->Kind(), KIND_ARRAY);
}

TEST_F(ValueTest, CombinedIndexAddressesRows) {
    HeldValue a;
    SetReal(a.get(), ARRAY_ROW_STRIDE * 2 + 3, 7);
    EXPECT_EQ(a->arr->rowCount, 3);
    EXPECT_EQ(a->arr->rows[0].length, 0);
    EXPECT_EQ(a->arr->rows[1].length, 0);
    EXPECT_EQ(a->arr->rows[1].items, nullptr);
    EXPECT_EQ(a->arr->rows[2].length, 4);
    EXPECT_EQ(RealAt(a.get(), ARRAY_ROW_STRIDE * 2 + 3), 7.0);
    EXPECT_EQ(ScriptValue_ArrayRowCount(a.get()), 3);
    EXPECT_EQ(ScriptValue_ArrayRowLength(a.get(), 2), 4);
    EXPECT_EQ(ScriptValue_ArrayRowLength(a.get(), 3), 0);

    // Filling downward allocates the row once.
    HeldValue down;
    for (int i = 99; i >= 0; --i) SetReal(down.get(), i, i);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(RealAt(down.get(), i), i);
}

TEST_F(ValueTest, FailedReadsFillTheAccessErrorRecord) {
    HeldValue a;
    for (int i = 0; i < 3; ++i) SetReal(a.get(), i, i + 1);

    struct Case {
        int32_t index;
        int32_t row, column, rowCount, rowLength;
    };
    const Case cases[] = {
        {7, 0, 7, 1, 3},
        {ARRAY_ROW_STRIDE + 1, 1, 1, 1, -1},
        {-ARRAY_ROW_STRIDE, -1, 0, 1, -1},
        {-1, 0, -1, 1, 3},
    };
    for (const Case& c : cases) {
        Array_AccessError = {};
        HeldValue out(5.0);
        ScriptValue_SetString(out.get(), "old");
        EXPECT_FALSE(ScriptValue_ArrayGet(out.get(), a.get(), c.index));
        EXPECT_EQ(out->Kind(), KIND_REAL);
        EXPECT_EQ(out->real, 0.0);
        EXPECT_EQ(Array_AccessError.indexOutOfRange, 1);
        EXPECT_EQ(Array_AccessError.row, c.row);
        EXPECT_EQ(Array_AccessError.column, c.column);
        EXPECT_EQ(Array_AccessError.rowCount, c.rowCount);
        EXPECT_EQ(Array_AccessError.rowLength, c.rowLength);
    }

    // A null record reads as an array with no rows.
    ScriptValue nullArray = ScriptValue::Undefined();
    nullArray.kind = KIND_ARRAY;
    HeldValue out;
    EXPECT_FALSE(ScriptValue_ArrayGet(out.get(), &nullArray, 0));
    EXPECT_EQ(Array_AccessError.rowCount, 0);
    EXPECT_EQ(Array_AccessError.rowLength, -1);
    Array_AccessError = {};
}

TEST_F(ValueTest, NegativeIndicesStoreNothing) {
    HeldValue a;
    SetReal(a.get(), 0, 1);
    for (const int32_t index : {-ARRAY_ROW_STRIDE, INT32_MIN + 1}) {  // row -1; the lowest element index
        Array_AccessError = {};
        SetReal(a.get(), index, 5);
        EXPECT_EQ(Array_AccessError.indexOutOfRange, 1);
        EXPECT_EQ(Array_AccessError.row, Array_IndexRow(index));
        EXPECT_EQ(a->arr->rowCount, 1);
        EXPECT_EQ(a->arr->rows[0].length, 1);
    }

    // A negative column on a row not yet there grows the rows but stores nothing.
    Array_AccessError = {};
    HeldValue e;
    SetReal(e.get(), -1, 5);  // row 0, column -1
    ASSERT_EQ(e->Kind(), KIND_ARRAY);
    EXPECT_EQ(e->arr->rowCount, 1);
    EXPECT_EQ(e->arr->rows[0].length, 0);
    EXPECT_EQ(Array_AccessError.indexOutOfRange, 1);
    EXPECT_EQ(Array_AccessError.rowLength, 0);

    HeldValue b;
    SetReal(b.get(), 0, 1);
    const ScriptValue five = ScriptValue::Real(5);
    ScriptValue_ArraySetElement(b.get(), &five, -5);
    EXPECT_EQ(Array_AccessError.indexOutOfRange, 1);
    EXPECT_EQ(Array_AccessError.column, -5);
    EXPECT_EQ(b->arr->rows[0].length, 1);
    Array_AccessError = {};
}

TEST_F(ValueTest, AStoreToANewRowPastTheLimitChangesNothing) {
    const int32_t lastRow = (ARRAY_ROW_LIMIT - 1) * ARRAY_ROW_STRIDE;
    // Row and column of each refused index: 2,000,000,000 is row 62500, column 0.
    struct Case {
        int32_t index;
        int32_t row, column;
    };
    const Case cases[] = {
        {ARRAY_ROW_LIMIT * ARRAY_ROW_STRIDE, ARRAY_ROW_LIMIT, 0},
        {2000000000, 62500, 0},
        {INT32_MAX, 67108, 27647},
    };
    enum Store { kSet, kSetElement, kForWrite };
    for (const Case& c : cases) {
        for (const Store store : {kSet, kSetElement, kForWrite}) {
            SCOPED_TRACE(testing::Message() << c.index << " store " << store);
            HeldValue number(5.0), array, shared;
            SetReal(array.get(), 3, 1);
            ScriptValue_ArraySet(shared.get(), array.get(), ARRAY_INDEX_NONE);
            for (ScriptValue* target : {number.get(), shared.get()}) {
                const ScriptValue before = *target;
                Array_AccessError = {};
                const ScriptValue two = ScriptValue::Real(2);
                if (store == kSet) ScriptValue_ArraySet(target, &two, c.index);
                if (store == kSetElement) ScriptValue_ArraySetElement(target, &two, c.index);
                if (store == kForWrite) {
                    ScriptValue* scratch = ScriptValue_ArrayElementForWrite(target, c.index);
                    ASSERT_NE(scratch, nullptr);
                    scratch->real = 2;
                }
                // Nothing half done: no array made, no copy taken, no row grown.
                EXPECT_EQ(target->kind, before.kind);
                EXPECT_EQ(target->v64, before.v64);
                if (store == kForWrite) continue;  // it fills no error record
                EXPECT_EQ(Array_AccessError.indexOutOfRange, 1);
                EXPECT_EQ(Array_AccessError.row, c.row);
                EXPECT_EQ(Array_AccessError.column, c.column);
                EXPECT_EQ(Array_AccessError.rowCount, target == number.get() ? 0 : 1);
                EXPECT_EQ(Array_AccessError.rowLength, -1);
            }
            EXPECT_EQ(shared->arr, array->arr);
            EXPECT_EQ(array->arr->rowCount, 1);
            EXPECT_EQ(RealAt(array.get(), 3), 1.0);
        }
    }
    Array_AccessError = {};

    // The last row below the limit takes stores as every row does.
    HeldValue edge;
    SetReal(edge.get(), lastRow + ARRAY_ROW_STRIDE - 1, 6);
    EXPECT_EQ(edge->arr->rowCount, ARRAY_ROW_LIMIT);
    EXPECT_EQ(RealAt(edge.get(), lastRow + ARRAY_ROW_STRIDE - 1), 6.0);
    EXPECT_EQ(Array_AccessError.indexOutOfRange, 0);
}

TEST_F(ValueTest, CopyOnWrite) {
    HeldValue a, b;
    SetReal(a.get(), 0, 1);
    SetReal(a.get(), 1, 2);
    ScriptValue_ArraySet(b.get(), a.get(), ARRAY_INDEX_NONE);
    EXPECT_EQ(a->arr, b->arr);
    EXPECT_EQ(a->arr->refCount, 2);
    EXPECT_EQ(a->arr->owner, a.get());

    // A write through the owner shows in B.
    SetReal(a.get(), 0, 10);
    EXPECT_EQ(RealAt(b.get(), 0), 10.0);
    EXPECT_EQ(a->arr, b->arr);

    // A write through B gives B its own copy and leaves A as it was.
    SetReal(b.get(), 0, 20);
    EXPECT_NE(a->arr, b->arr);
    EXPECT_EQ(RealAt(a.get(), 0), 10.0);
    EXPECT_EQ(RealAt(b.get(), 0), 20.0);
    EXPECT_EQ(RealAt(b.get(), 1), 2.0);
    EXPECT_EQ(a->arr->refCount, 1);
    EXPECT_EQ(b->arr->refCount, 1);
    EXPECT_EQ(b->arr->owner, b.get());

    // Once the owner has let go, the sharer that reads the record next owns it.
    HeldValue c;
    ScriptValue_ArraySet(c.get(), a.get(), ARRAY_INDEX_NONE);
    ScriptValue_Free(a.get());
    EXPECT_EQ(c->arr->owner, nullptr);
    EXPECT_EQ(RealAt(c.get(), 0), 10.0);
    EXPECT_EQ(c->arr->owner, c.get());
}

// Filling upward takes the append path while a row has spare room and the
// general one when it grows: every element lands, lengths count one by one, and
// an append through a sharer still copies first.
TEST_F(ValueTest, AppendingOneElementAtATime) {
    HeldValue a;
    for (int i = 0; i < 1000; ++i) {
        SetReal(a.get(), i, i * 2.0);
        ASSERT_EQ(a->arr->rows[0].length, i + 1);
        ASSERT_GE(a->arr->rows[0].capacity, i + 1);
    }
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(RealAt(a.get(), i), i * 2.0);
    // A second row filled the same way leaves the first alone.
    for (int i = 0; i < 40; ++i) SetReal(a.get(), ARRAY_ROW_STRIDE + i, -i);
    EXPECT_EQ(a->arr->rows[1].length, 40);
    EXPECT_EQ(a->arr->rows[0].length, 1000);
    EXPECT_EQ(RealAt(a.get(), ARRAY_ROW_STRIDE + 39), -39.0);

    // B shares A's record; B appending takes its own copy (spare room or not).
    HeldValue b;
    ScriptValue_ArraySet(b.get(), a.get(), ARRAY_INDEX_NONE);
    ASSERT_EQ(a->arr, b->arr);
    SetReal(b.get(), 1000, 7);
    EXPECT_NE(a->arr, b->arr);
    EXPECT_EQ(a->arr->rows[0].length, 1000);
    EXPECT_EQ(b->arr->rows[0].length, 1001);
    EXPECT_EQ(RealAt(b.get(), 1000), 7.0);
    // The owner appending shows in a sharer, as its other writes do.
    HeldValue c;
    ScriptValue_ArraySet(c.get(), a.get(), ARRAY_INDEX_NONE);
    SetReal(a.get(), 1000, 8);
    EXPECT_EQ(a->arr, c->arr);
    EXPECT_EQ(RealAt(c.get(), 1000), 8.0);

    // A string appended takes the general path and its reference.
    HeldValue text("text");
    ScriptValue_ArraySet(a.get(), text.get(), 1001);
    EXPECT_EQ(a->arr->rows[0].items[1001].Kind(), KIND_STRING);
    EXPECT_EQ(text->str->refCount, 2);
}

// Rows and elements come out of blocks whose grown part is not cleared: an array
// grown by stores far past its end, across several growths of its rows and of
// a row, reads real 0 (flags and kind words 0) in every gap and keeps every
// value stored before, strings with their references.
TEST_F(ValueTest, GrowingPastTheEndReadsRealZeroInEveryGap) {
    HeldValue text("text");
    HeldValue a;
    const int32_t places[] = {0, 1, 5, 17, 40, 300, 301, 1500};
    for (const int32_t place : places) {
        ScriptValue v = ScriptValue::Real(place + 0.5);
        v.flags = PROP_WRITABLE;
        ScriptValue_ArraySet(a.get(), place % 2 == 0 ? &v : text.get(), place);
    }
    const SharedArrayRow& row = a->arr->rows[0];
    ASSERT_EQ(row.length, 1501);
    int32_t strings = 0;
    for (int32_t c = 0; c < row.length; ++c) {
        const ScriptValue& e = row.items[c];
        if (std::find(std::begin(places), std::end(places), c) == std::end(places)) {
            ASSERT_TRUE(e.kind == KIND_REAL && e.flags == 0 && e.real == 0.0) << c;
        } else if (c % 2 == 0) {
            ASSERT_TRUE(e.kind == KIND_REAL && e.flags == PROP_WRITABLE && e.real == c + 0.5) << c;
        } else {
            ASSERT_EQ(e.Kind(), KIND_STRING) << c;
            ASSERT_EQ(e.str, text->str) << c;
            ++strings;
        }
    }
    EXPECT_EQ(strings, 4);
    EXPECT_EQ(text->str->refCount, 5);

    // Rows: row 6 made at once leaves rows 1 to 5 empty; rows 9 and 40 grow the
    // rows block twice more.
    for (const int32_t r : {6, 9, 40}) SetReal(a.get(), r * ARRAY_ROW_STRIDE + 3, r);
    ASSERT_EQ(a->arr->rowCount, 41);
    for (int32_t r = 1; r < 41; ++r) {
        const SharedArrayRow& other = a->arr->rows[r];
        if (r == 6 || r == 9 || r == 40) {
            ASSERT_EQ(other.length, 4) << r;
            for (int32_t c = 0; c < 3; ++c) ASSERT_TRUE(other.items[c].kind == KIND_REAL && other.items[c].real == 0.0);
            EXPECT_EQ(RealAt(a.get(), r * ARRAY_ROW_STRIDE + 3), r);
        } else {
            ASSERT_EQ(other.length, 0) << r;
            ASSERT_EQ(other.items, nullptr) << r;
        }
    }
    EXPECT_EQ(a->arr->rows[0].length, 1501);
}

// A real stored in place keeps its flags word and its kind word whole (a
// holder's mark included), on either side of a row's end; a target whose kind
// word carries a mark stores as one without; a negative column of an existing
// row stores nothing.
TEST_F(ValueTest, RealsStoredInPlaceKeepTheirWords) {
    HeldValue a;
    SetReal(a.get(), 0, 1);
    SetReal(a.get(), 1, 2);
    ScriptValue marked = ScriptValue::Real(3);
    marked.flags = PROP_WRITABLE;
    marked.kind = KIND_REAL | 0x01000000u;
    for (const int32_t index : {0, 2}) {  // over an element, past the end
        ScriptValue_ArraySet(a.get(), &marked, index);
        const ScriptValue& stored = a->arr->rows[0].items[index];
        EXPECT_EQ(stored.real, 3.0);
        EXPECT_EQ(stored.flags, PROP_WRITABLE);
        EXPECT_EQ(stored.kind, KIND_REAL | 0x01000000u);
    }
    EXPECT_EQ(a->arr->rows[0].length, 3);

    a->kind = KIND_ARRAY | 0x02000000u;
    SetReal(a.get(), 3, 4);
    SetReal(a.get(), 1, 5);
    a->kind = KIND_ARRAY;
    EXPECT_EQ(a->arr->rows[0].length, 4);
    EXPECT_EQ(RealAt(a.get(), 3), 4.0);
    EXPECT_EQ(RealAt(a.get(), 1), 5.0);

    Array_AccessError = {};
    SetReal(a.get(), -5, 6);
    EXPECT_EQ(Array_AccessError.indexOutOfRange, 1);
    EXPECT_EQ(Array_AccessError.column, -5);
    EXPECT_EQ(a->arr->rows[0].length, 4);
    Array_AccessError = {};
}

// Freeing an array releases what its elements hold wherever they lie: a string
// or a nested array at every place of rows of several lengths, among reals.
TEST_F(ValueTest, FreeingAnArrayReleasesEveryHeldElement) {
    HeldValue text("text");
    for (int length = 1; length <= 9; ++length) {
        for (int place = 0; place < length; ++place) {
            for (const bool nested : {false, true}) {
                HeldValue inner;
                SetReal(inner.get(), 0, 1.0);
                ScriptValue array = ScriptValue::Undefined();
                for (int i = 0; i < length; ++i) SetReal(&array, ARRAY_ROW_STRIDE + i, i);
                ScriptValue_ArraySet(&array, nested ? inner.get() : text.get(), ARRAY_ROW_STRIDE + place);
                ASSERT_EQ(text->str->refCount, nested ? 1 : 2);
                ASSERT_EQ(inner->arr->refCount, nested ? 2 : 1);
                ScriptValue_Free(&array);
                EXPECT_EQ(text->str->refCount, 1) << length << " " << place;
                EXPECT_EQ(inner->arr->refCount, 1) << length << " " << place;
            }
        }
    }
}

// An array filled with reals frees without releasing its elements one by one;
// a string put into such an array by any of the ways a store can reach an
// element is still released with it (and so is the copy a sharer takes).
TEST_F(ValueTest, AStringPutIntoAnArrayOfRealsByAnyStoreIsReleasedWithIt) {
    ErrorCapture errors;
    HeldValue text("text");
    const std::function<void(ScriptValue*, int32_t)> ways[] = {
        [&](ScriptValue* a, int32_t i) { ScriptValue_ArraySet(a, text.get(), i); },
        [&](ScriptValue* a, int32_t i) { ScriptValue_ArraySetElement(a, text.get(), i); },
        [&](ScriptValue* a, int32_t i) { ScriptValue_Copy(ScriptValue_ArrayElementForWrite(a, i), text.get()); },
        [&](ScriptValue* a, int32_t i) { ScriptValue_Copy(a->Element(i), text.get()); },
    };
    for (size_t way = 0; way < std::size(ways); ++way) {
        for (const int32_t place : {3, ARRAY_ROW_STRIDE + 3}) {
            for (const bool shared : {false, true}) {
                ScriptValue a = ScriptValue::Undefined();
                for (int32_t i = 0; i < 40; ++i) SetReal(&a, i, i);
                SetReal(&a, place, 1);
                ways[way](&a, place);
                ASSERT_EQ(text->str->refCount, 2) << way << " " << place;
                ScriptValue b = ScriptValue::Undefined();
                if (shared) {
                    ScriptValue_ArraySet(&b, &a, ARRAY_INDEX_NONE);
                    SetReal(&b, 0, -1);  // b takes its own copy, the string shared
                    ASSERT_NE(a.arr, b.arr);
                    ASSERT_EQ(text->str->refCount, 3) << way << " " << place;
                }
                ScriptValue_Free(&a);
                ScriptValue_Free(&b);
                EXPECT_EQ(text->str->refCount, 1) << way << " " << place << " " << shared;
            }
        }
    }
    EXPECT_EQ(errors.Take(), "");
}

TEST_F(ValueTest, TheCopyOfASharedRecordSharesItsNestedValues) {
    HeldValue a, b, inner, text("shared");
    SetReal(inner.get(), 0, 1);
    ScriptValue_ArraySet(a.get(), inner.get(), 0);
    ScriptValue_ArraySet(a.get(), text.get(), 1);
    ScriptValue_ArraySet(b.get(), a.get(), ARRAY_INDEX_NONE);
    SetReal(b.get(), 2, 3);  // b copies the top level
    ASSERT_NE(a->arr, b->arr);
    EXPECT_EQ(a->arr->rows[0].items[0].arr, b->arr->rows[0].items[0].arr);
    EXPECT_EQ(inner->arr->refCount, 3);
    EXPECT_EQ(text->str->refCount, 3);
    EXPECT_EQ(b->arr->visitStamp, 0u);
    EXPECT_EQ(a->arr->rows[0].length, 2);
}

TEST_F(ValueTest, StoringAnElementOfTheSameArrayIsSafe) {
    HeldValue a, text("t");
    ScriptValue_ArraySet(a.get(), text.get(), 0);
    // The source lives in the row that grows.
    ScriptValue_ArraySet(a.get(), &a->arr->rows[0].items[0], 500);
    EXPECT_STREQ(ScriptValue_GetString(&a->arr->rows[0].items[500]), "t");
    ScriptValue_ArraySetElement(a.get(), &a->arr->rows[0].items[500], ARRAY_ROW_STRIDE * 4 + 900);
    EXPECT_STREQ(ScriptValue_GetString(&a->arr->rows[4].items[900]), "t");
    EXPECT_EQ(text->str->refCount, 4);
    // Storing an element over itself keeps it.
    ScriptValue_ArraySet(a.get(), &a->arr->rows[0].items[0], 0);
    EXPECT_STREQ(ScriptValue_GetString(&a->arr->rows[0].items[0]), "t");
}

TEST_F(ValueTest, WholeValueReadsAndAssignments) {
    HeldValue a, out;
    SetReal(a.get(), 0, 1);
    a->arr->owner = nullptr;
    EXPECT_TRUE(ScriptValue_ArrayGet(out.get(), a.get(), ARRAY_INDEX_NONE));
    EXPECT_EQ(a->arr->owner, a.get()) << "a read of the whole value gives the source ownership";
    EXPECT_EQ(out->arr, a->arr);

    HeldValue real(4.0);
    EXPECT_TRUE(ScriptValue_ArrayGet(out.get(), real.get(), ARRAY_INDEX_NONE));
    EXPECT_EQ(out->real, 4.0);

    // Assigning an ownerless array to a non-array target makes the target owner.
    HeldValue target;
    a->arr->owner = nullptr;
    ScriptValue_ArraySet(target.get(), a.get(), ARRAY_INDEX_NONE);
    EXPECT_EQ(a->arr->owner, target.get());
    // Assigning it to an array target makes the source owner.
    HeldValue arrayTarget;
    SetReal(arrayTarget.get(), 0, 1);
    a->arr->owner = nullptr;
    ScriptValue_ArraySet(arrayTarget.get(), a.get(), ARRAY_INDEX_NONE);
    EXPECT_EQ(a->arr->owner, a.get());
}

TEST_F(ValueTest, ElementForWriteUnsharesAndGrows) {
    HeldValue a, b;
    SetReal(a.get(), 0, 1);
    ScriptValue_ArraySet(b.get(), a.get(), ARRAY_INDEX_NONE);
    ScriptValue* element = ScriptValue_ArrayElementForWrite(b.get(), ARRAY_ROW_STRIDE + 2);
    ASSERT_NE(element, nullptr);
    element->real += 5;
    EXPECT_NE(a->arr, b->arr);
    EXPECT_EQ(RealAt(b.get(), ARRAY_ROW_STRIDE + 2), 5.0);
    EXPECT_EQ(a->arr->rowCount, 1);

    // A negative place answers a scratch value, never null.
    ScriptValue* scratch = ScriptValue_ArrayElementForWrite(a.get(), -3);
    ASSERT_NE(scratch, nullptr);
    EXPECT_EQ(scratch->Kind(), KIND_REAL);
    ScriptValue_SetString(scratch, "goes nowhere");
    EXPECT_EQ(a->arr->rows[0].length, 1);
    scratch = ScriptValue_ArrayElementForWrite(a.get(), -3);
    EXPECT_EQ(scratch->Kind(), KIND_REAL);
    EXPECT_EQ(scratch->real, 0.0);
}

TEST(ValueArrayErrors, ElementAccessOfCompiledCode) {
    ErrorCapture errors;
    HeldValue a;
    SetReal(a.get(), 0, 1);
    SetReal(a.get(), ARRAY_ROW_STRIDE + 1, 2);

    EXPECT_EQ(a->Element(ARRAY_ROW_STRIDE + 1)->real, 2.0);
    EXPECT_EQ(errors.Take(), "");

    struct Case {
        int32_t index;
        const char* message;
    };
    const Case cases[] = {
        {ARRAY_ROW_STRIDE * 2, "first index out of bounds request 2 maximum size is 2"},
        {-ARRAY_ROW_STRIDE, "first index out of bounds request -1 maximum size is 2"},
        {ARRAY_ROW_STRIDE + 5, "second index out of bounds request 1,5 maximum size is 2"},
        {-1, "second index out of bounds request 0,-1 maximum size is 1"},
    };
    for (const Case& c : cases) {
        ScriptValue* element = a->Element(c.index);
        EXPECT_NE(errors.Take().find(c.message), std::string::npos) << c.message;
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->Kind(), KIND_REAL);
        EXPECT_EQ(element->real, 0.0);
    }

    HeldValue notArray(3.0);
    EXPECT_EQ(notArray->Element(0), notArray.get());
    EXPECT_NE(errors.Take().find("trying to index variable that is not an array"), std::string::npos);

    HeldValue out;
    EXPECT_TRUE(ScriptValue_ArrayGet(out.get(), notArray.get(), 0));
    EXPECT_NE(errors.Take().find("trying to index a variable which is not an array"), std::string::npos);
    EXPECT_EQ(out->real, 3.0);
}

}  // namespace

namespace {

TEST_F(ValueTest, ALongChainOfNestedArraysIsReleasedWithoutRecursion) {
    // Each array holds the previous one: releasing the last frees them all.
    HeldValue chain;
    for (int i = 0; i < 300000; ++i) {
        HeldValue link;
        ScriptValue_ArraySet(link.get(), chain.get(), 0);
        ScriptValue_Copy(chain.get(), link.get());
    }
    EXPECT_EQ(chain->arr->refCount, 1);
    // The text form stops expanding at a depth the stack holds.
    const std::string text = TextOf(chain.get());
    EXPECT_EQ(text.compare(0, 8, "{ { { { "), 0);
    EXPECT_LT(text.size(), 200000u);
}

}  // namespace
