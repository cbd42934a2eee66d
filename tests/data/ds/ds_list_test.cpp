#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/value/value_array.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_sort.h"
#include "ds_test_support.h"

namespace ds_list_test {

using ListTest = DsTest;

std::vector<double> Reals(const CDS_List& list) {
    std::vector<double> out;
    for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list.GetItem(i)->real);
    return out;
}

void AddReals(CDS_List& list, std::initializer_list<double> values) {
    for (double d : values) {
        const ScriptValue v = ScriptValue::Real(d);
        list.Add(&v);
    }
}

// The list's order as defined: insertion sort over the sort's comparison within
// the precision, each element moving down while (compare > 0) equals `ascending`.
// With `plain`, over CompareValues itself: the same result wherever CompareValues
// orders the values (one kind, no NaN).
std::vector<ScriptValue> ReferenceSort(std::vector<ScriptValue> values, bool ascending, bool plain = false) {
    for (size_t i = 1; i < values.size(); ++i) {
        for (size_t j = i; j >= 1; --j) {
            const int32_t c = plain ? CompareValues(&values[j - 1], &values[j], DS.Precision)
                                    : DS_CompareForSort(&values[j - 1], &values[j], DS.Precision);
            if ((c > 0) != ascending) break;
            std::swap(values[j - 1], values[j]);
        }
    }
    return values;
}

bool SameBits(const ScriptValue& a, const ScriptValue& b) {
    return a.kind == b.kind && a.flags == b.flags && a.v64 == b.v64;
}

TEST_F(ListTest, EmptyListOperationsChangeNothing) {
    CDS_List list;
    list.Sort(true);
    list.Sort(false);
    list.Shuffle();
    list.Clear();
    const Val one(1.0);
    EXPECT_EQ(list.Size(), 0);
    EXPECT_TRUE(list.Empty());
    EXPECT_EQ(list.Capacity(), 0);
    EXPECT_EQ(list.FindIndex(one.get()), -1);
    EXPECT_EQ(list.GetItem(0), nullptr);
    EXPECT_EQ(list.GetItem(-1), nullptr);
}

TEST_F(ListTest, SetPastTheEndExtendsWithTheSlotsAsTheyWere) {
    const Val v("five");
    {
        CDS_List list;
        list.Set(5, v.get());
        EXPECT_EQ(list.Size(), 6);
        EXPECT_EQ(list.Capacity(), 22);
        for (int32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(list.GetItem(i)->kind, KIND_REAL) << i;
            EXPECT_EQ(list.GetItem(i)->real, 0.0) << i;
        }
        EXPECT_EQ(TextOf(list.GetItem(5)), "five");
    }
    {
        // Cleared slots read as undefined when Set brings them back.
        CDS_List list;
        for (int32_t i = 0; i < 10; ++i) list.Add(v.get());
        list.Clear();
        list.Set(3, v.get());
        EXPECT_EQ(list.Size(), 4);
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(list.GetItem(i)->Kind(), KIND_UNDEFINED) << i;
        EXPECT_EQ(TextOf(list.GetItem(3)), "five");
    }
    {
        // Set on a full list grows even without extending it; a negative index
        // does nothing and leaves the previous-value slot as it was.
        CDS_List list;
        for (int32_t i = 0; i < 16; ++i) list.Add(v.get());
        ASSERT_EQ(list.Capacity(), 16);
        Val previous(42.0);
        list.Set(-1, v.get(), previous.get());
        EXPECT_EQ(previous.v.real, 42.0);
        list.Set(15, v.get());
        EXPECT_EQ(list.Capacity(), 32);
        EXPECT_EQ(list.Size(), 16);
    }
}

TEST_F(ListTest, SetHandsBackThePreviousContent) {
    CDS_List list;
    AddReals(list, {5.0});
    Val previous("old text");
    const ScriptValue seven = ScriptValue::Real(7.0);
    list.Set(0, &seven, previous.get());
    EXPECT_EQ(previous.v.Kind(), KIND_REAL);
    EXPECT_EQ(previous.v.real, 5.0);
    EXPECT_EQ(list.GetItem(0)->real, 7.0);
    // Past the end the previous content is what the slot held: real 0.
    list.Set(3, &seven, previous.get());
    EXPECT_EQ(previous.v.Kind(), KIND_REAL);
    EXPECT_EQ(previous.v.real, 0.0);
}

TEST_F(ListTest, GrowthSteps) {
    // Add grows a full list by max(16, capacity / 8). A full list of the wanted
    // capacity comes from Set (capacity = count + 16) followed by Adds.
    struct Case {
        int32_t capacityBefore;
        int32_t capacityAfter;
    };
    const ScriptValue v = ScriptValue::Real(1.0);
    for (const Case& c : {Case{0, 16}, Case{16, 32}, Case{128, 144}, Case{256, 288}}) {
        CDS_List list;
        if (c.capacityBefore > 16) list.Set(c.capacityBefore - 17, &v);
        while (list.Size() < c.capacityBefore) list.Add(&v);
        ASSERT_EQ(list.Capacity(), c.capacityBefore);
        list.Add(&v);
        EXPECT_EQ(list.Capacity(), c.capacityAfter) << c.capacityBefore;
    }
    {
        // Appending alone: 16 at a time up to 128, then an eighth.
        CDS_List list;
        std::vector<int32_t> capacities;
        for (int32_t i = 0; i < 260; ++i) {
            list.Add(&v);
            if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
        }
        EXPECT_EQ(capacities,
                  (std::vector<int32_t>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182, 204, 229, 257, 289}));
    }
    // Insert on a full list: count + 16.
    CDS_List list;
    for (int32_t i = 0; i < 16; ++i) list.Add(&v);
    list.Insert(0, &v);
    EXPECT_EQ(list.Capacity(), 32);
}

TEST_F(ListTest, InsertReplaceDeleteBounds) {
    CDS_List list;
    AddReals(list, {1, 2, 3});
    const ScriptValue nine = ScriptValue::Real(9.0);
    list.Insert(3, &nine);  // at count: appends
    EXPECT_EQ(Reals(list), (std::vector<double>{1, 2, 3, 9}));
    list.Insert(5, &nine);  // count + 1: nothing
    list.Insert(-1, &nine);
    EXPECT_EQ(Reals(list), (std::vector<double>{1, 2, 3, 9}));
    list.Insert(0, &nine);
    EXPECT_EQ(Reals(list), (std::vector<double>{9, 1, 2, 3, 9}));
    list.Replace(5, &nine);  // outside: nothing
    list.Replace(1, &nine);
    EXPECT_EQ(Reals(list), (std::vector<double>{9, 9, 2, 3, 9}));
    list.Delete(5);
    list.Delete(-1);
    list.Delete(0);
    EXPECT_EQ(Reals(list), (std::vector<double>{9, 2, 3, 9}));
    // The vacated slot reads as real 0 when Set brings it back.
    list.Set(4, &nine);
    EXPECT_EQ(Reals(list), (std::vector<double>{9, 2, 3, 9, 9}));
}

TEST_F(ListTest, ValuesOfTheListItselfSurviveGrowthAndShifts) {
    // Each operation is handed one of the list's own elements while it moves the
    // array; the sanitizer build catches a read of the old array.
    CDS_List list;
    for (int32_t i = 0; i < 16; ++i) {
        const Val s(("item" + std::to_string(i)).c_str());
        list.Add(s.get());
    }
    ASSERT_EQ(list.Capacity(), 16);
    list.Add(list.GetItem(0));         // grows
    list.Insert(0, list.GetItem(16));  // shifts the element it copies
    list.Set(40, list.GetItem(1));     // grows
    list.Replace(2, list.GetItem(2));  // onto itself
    list.Set(3, list.GetItem(3));
    EXPECT_EQ(TextOf(list.GetItem(0)), "item0");
    EXPECT_EQ(TextOf(list.GetItem(1)), "item0");
    EXPECT_EQ(TextOf(list.GetItem(2)), "item1");
    EXPECT_EQ(TextOf(list.GetItem(17)), "item0");
    EXPECT_EQ(TextOf(list.GetItem(40)), "item0");
    EXPECT_EQ(list.Size(), 41);
}

TEST_F(ListTest, FindIndexWithinThePrecision) {
    struct Case {
        double precision;
        double stored;
        double searched;
        int32_t expected;
    };
    const Case cases[] = {
        {1e-8, 1.0, 1.000000001, 0},  // both round to the same single-precision value
        {1e-8, 1.0, 1.0000001, -1},   // single-precision difference about 1.2e-7
        {1e-6, 1.0, 1.0000001, 0},
        {0.0, 1.0, 1.0, -1},  // nothing is within a precision of 0
        {1e-8, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), -1},
    };
    for (const Case& c : cases) {
        DS_SetPrecision(c.precision);
        CDS_List list;
        AddReals(list, {c.stored});
        const ScriptValue v = ScriptValue::Real(c.searched);
        EXPECT_EQ(list.FindIndex(&v), c.expected) << c.precision << " " << c.stored << " " << c.searched;
    }
    // Strings are found at precision 0; a real never matches a string; the first
    // equal element wins; mixed number kinds compare in single precision.
    DS_SetPrecision(0.0);
    CDS_List list;
    const Val a("a");
    const Val b("b");
    const ScriptValue three = ScriptValue::Int32(3);
    list.Add(a.get());
    list.Add(b.get());
    list.Add(&three);
    list.Add(b.get());
    EXPECT_EQ(list.FindIndex(b.get()), 1);
    const ScriptValue zero = ScriptValue::Real(0.0);
    EXPECT_EQ(list.FindIndex(&zero), -1);
    DS_SetPrecision(1e-8);
    const ScriptValue threeReal = ScriptValue::Real(3.0);
    EXPECT_EQ(list.FindIndex(&threeReal), 2);
    const ScriptValue trueValue = ScriptValue::Bool(true);
    AddReals(list, {1.0});
    EXPECT_EQ(list.FindIndex(&trueValue), 4);
}

// Doubles on both sides of every rounding boundary near the target and near
// target +- precision: FindIndex must agree with CompareValues on each.
TEST_F(ListTest, FindIndexAgreesWithCompareValuesAtEveryBoundary) {
    auto stepFloat = [](float f, int steps) {
        for (; steps > 0; --steps) f = std::nextafter(f, INFINITY);
        for (; steps < 0; ++steps) f = std::nextafter(f, -INFINITY);
        return f;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double targets[] = {1.0, 0.1, -3.7, 0.0, -0.0, 1e-40, -1e-44, 3.4e38, -3.4e38, 1e-5, 123456.789, 16777216.0};
    const double precisions[] = {1e-8, 0.0, 1e-6, 0.5, 1e-45, 1e30, 1e40, 3e38, inf, std::nan("")};
    CDS_List list;
    AddReals(list, {0.0});
    int64_t checked = 0;
    for (double precision : precisions) {
        DS_SetPrecision(precision);
        for (double target : targets) {
            const ScriptValue t = ScriptValue::Real(target);
            std::vector<float> anchors = {static_cast<float>(target)};
            if (std::isfinite(precision)) {
                anchors.push_back(static_cast<float>(target + precision));
                anchors.push_back(static_cast<float>(target - precision));
            }
            anchors.push_back(std::numeric_limits<float>::max());
            anchors.push_back(-std::numeric_limits<float>::max());
            std::vector<double> candidates = {inf, -inf, std::nan(""), 1e39, -1e39, 0x1p128, -0x1p128};
            for (float a : anchors) {
                if (!std::isfinite(a)) continue;
                for (int k = -24; k <= 24; ++k) {
                    const float f = stepFloat(a, k);
                    if (!std::isfinite(f)) continue;
                    const float next = std::nextafter(f, INFINITY);
                    const double upper = std::isfinite(next) ? static_cast<double>(next) : 0x1p128;
                    const double mid = (static_cast<double>(f) + upper) / 2;
                    for (double d : {static_cast<double>(f), mid, std::nextafter(mid, inf), std::nextafter(mid, -inf)})
                        candidates.push_back(d);
                }
            }
            for (double d : candidates) {
                list.GetItem(0)->real = d;
                const bool expected = CompareValues(list.GetItem(0), &t, DS.Precision) == 0;
                ASSERT_EQ(list.FindIndex(&t) == 0, expected)
                    << "element " << d << " target " << target << " precision " << precision;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 10000);
}

// FindIndex answers the first element CompareValues calls equal to the target
// at the ds precision, whatever kinds lie around it and wherever it falls among
// its neighbours: lists of every length up to 23 drawn from values of every
// kind, and lists of distinct reals searched for each element and a missing one.
TEST_F(ListTest, FindIndexAnswersTheFirstEqualElementAmongMixedKinds) {
    const Val apple("apple");
    const Val appleAgain("apple");
    const Val apricot("apricot");
    const Val empty("");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const ScriptValue pool[] = {
        ScriptValue::Real(1.0),
        ScriptValue::Real(2.5),
        ScriptValue::Real(nan),
        ScriptValue::Real(-0.0),
        ScriptValue::Real(3.0000000001),
        ScriptValue::Real(1e-9),
        ScriptValue::Bool(true),
        ScriptValue::Int32(3),
        ScriptValue::Int64(7),
        apple.v,
        apricot.v,
        empty.v,
        ScriptValue::Undefined(),
        Marked(5000, KIND_FLAG_LIST),
        ScriptValue::Real(7.0),
    };
    const ScriptValue targets[] = {
        ScriptValue::Real(1.0),
        ScriptValue::Real(3.0),
        ScriptValue::Real(0.0),
        ScriptValue::Real(nan),
        ScriptValue::Real(5000),
        ScriptValue::Real(7.0),
        ScriptValue::Real(-4.0),
        ScriptValue::Bool(true),
        ScriptValue::Int32(3),
        ScriptValue::Int64(7),
        apple.v,
        appleAgain.v,
        empty.v,
        apricot.v,
        ScriptValue::Undefined(),
    };
    auto reference = [](const CDS_List& list, const ScriptValue& target) {
        for (int32_t i = 0; i < list.Size(); ++i) {
            if (CompareValues(list.GetItem(i), &target, DS.Precision) == 0) return i;
        }
        return -1;
    };
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const uint32_t poolSize = sizeof pool / sizeof pool[0];
    for (double precision : {1e-8, 0.0, 0.5}) {
        DS_SetPrecision(precision);
        for (int32_t round = 0; round < 300; ++round) {
            CDS_List list;
            const uint32_t length = next(24);
            // mostly reals far from every target, as a searched list mostly is
            for (uint32_t i = 0; i < length; ++i) {
                const ScriptValue filler = ScriptValue::Real(100.0 + i);
                list.Add(next(3) == 0 ? &pool[next(poolSize)] : &filler);
            }
            for (const ScriptValue& target : targets) {
                ASSERT_EQ(list.FindIndex(&target), reference(list, target))
                    << "round " << round << " precision " << precision << " target kind " << target.Kind();
            }
        }
    }
    DS_SetPrecision(1e-8);
    for (int32_t length = 0; length <= 13; ++length) {
        CDS_List list;
        for (int32_t i = 0; i < length; ++i) AddReals(list, {10.0 * i});
        for (int32_t i = 0; i < length; ++i) {
            const ScriptValue target = ScriptValue::Real(10.0 * i);
            EXPECT_EQ(list.FindIndex(&target), i) << length;
        }
        const ScriptValue missing = ScriptValue::Real(-10.0);
        EXPECT_EQ(list.FindIndex(&missing), -1) << length;
    }
}

TEST_F(ListTest, SortIsStableAscendingAndReversesEqualsDescending) {
    // 2, 1, 2, 1 with each pair told apart by bits beyond single precision.
    const double a2 = 2.0, a1 = 1.0, b2 = 2.000000001, b1 = 1.000000001;
    struct Case {
        bool ascending;
        std::vector<double> expected;
    };
    for (const Case& c : {Case{true, {a1, b1, a2, b2}}, Case{false, {b2, a2, b1, a1}}}) {
        CDS_List list;
        AddReals(list, {a2, a1, b2, b1});
        list.Sort(c.ascending);
        EXPECT_EQ(Reals(list), c.expected) << c.ascending;
    }
    // The same pattern long enough for the keyed sort.
    for (bool ascending : {true, false}) {
        CDS_List list;
        std::vector<ScriptValue> input;
        for (int32_t i = 0; i < 64; ++i) {
            const double tag = i * 1e-12;  // invisible in single precision
            input.push_back(ScriptValue::Real((i % 2 == 0 ? 2.0 : 1.0) + tag));
            list.Add(&input.back());
        }
        list.Sort(ascending);
        const std::vector<ScriptValue> expected = ReferenceSort(input, ascending);
        for (int32_t i = 0; i < 64; ++i) EXPECT_TRUE(SameBits(*list.GetItem(i), expected[i])) << i;
        // Ascending keeps the tags rising within each run; descending reverses them.
        const bool rising = list.GetItem(1)->real > list.GetItem(0)->real;
        EXPECT_EQ(rising, ascending);
    }
}

TEST_F(ListTest, SortOfMixedKindsGroupsTheKinds) {
    // Kinds CompareValues does not order against each other sort as groups: other
    // kinds, strings, numbers, NaN (ascending); descending is the exact reverse.
    const Val s("s");
    const Val a("a");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (bool ascending : {true, false}) {
        CDS_List list;
        AddReals(list, {3.0, nan});
        list.Add(s.get());
        AddReals(list, {1.0});
        const ScriptValue undefined = ScriptValue::Undefined();
        list.Add(&undefined);
        list.Add(a.get());
        AddReals(list, {2.0});
        list.Sort(ascending);
        std::vector<std::string> order;
        for (int32_t i = 0; i < list.Size(); ++i) {
            const ScriptValue* v = list.GetItem(i);
            if (v->Kind() == KIND_STRING) {
                order.push_back(TextOf(v));
            } else if (v->Kind() == KIND_REAL) {
                order.push_back(std::isnan(v->real) ? "nan" : std::to_string(static_cast<int>(v->real)));
            } else {
                order.push_back("undefined");
            }
        }
        std::vector<std::string> expected = {"undefined", "a", "s", "1", "2", "3", "nan"};
        if (!ascending) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(order, expected) << ascending;
    }
}

TEST_F(ListTest, SortOfManyElementsIsFastWhateverTheMix) {
    // 200,000 numbers with one string and NaNs among them: the merge sort does it in
    // O(n log n) (an insertion sort would make about 10^10 comparisons), and the
    // result is ordered.
    Random_Seed(7);
    CDS_List list;
    const Val s("s");
    for (int32_t i = 0; i < 200000; ++i) {
        AddReals(list, {i % 1000 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                      : static_cast<double>(Random_IRandom(1000000))});
        if (i == 100000) list.Add(s.get());
    }
    list.Sort(true);
    ASSERT_EQ(list.Size(), 200001);
    EXPECT_EQ(TextOf(list.GetItem(0)), "s");
    for (int32_t i = 2; i < 200001 - 200; ++i) ASSERT_LE(list.GetItem(i - 1)->real, list.GetItem(i)->real) << i;
    for (int32_t i = 200001 - 200; i < 200001; ++i) ASSERT_TRUE(std::isnan(list.GetItem(i)->real)) << i;
}

TEST_F(ListTest, MergeSortGivesTheInsertionSortResult) {
    // Random lists of every shape, compared with the insertion-sort definition
    // element by element (bits, kinds and order).
    Random_Seed(1234);
    struct Shape {
        const char* name;
        double precision;
        int kind;  // 0 reals on a coarse grid, 1 reals within the precision, 2 strings, 3 mixed, 4 specials
    };
    const Shape shapes[] = {
        {"reals", 1e-8, 0},      {"reals, precision 0", 0.0, 0},
        {"near reals", 1e-8, 1}, {"near reals, coarse", 0.5, 0},
        {"strings", 1e-8, 2},    {"mixed", 1e-8, 3},
        {"specials", 1e-8, 4},
    };
    std::vector<std::unique_ptr<Val>> texts;
    for (const Shape& shape : shapes) {
        DS_SetPrecision(shape.precision);
        for (int32_t round = 0; round < 30; ++round) {
            const int32_t n = 1 + static_cast<int32_t>(Random_IRandom(120));
            std::vector<ScriptValue> input;
            for (int32_t i = 0; i < n; ++i) {
                const double r = static_cast<double>(Random_IRandom(8));
                const double tag = static_cast<double>(i) * 1e-13;
                int kind = shape.kind == 3 ? static_cast<int>(Random_IRandom(3)) : shape.kind;
                switch (kind) {
                    case 0:
                        input.push_back(ScriptValue::Real(r + tag));
                        break;
                    case 1:
                        input.push_back(ScriptValue::Real(1e-9 * r + tag * 1e-6));
                        break;
                    case 2: {
                        texts.push_back(std::make_unique<Val>(
                            std::string(1 + Random_IRandom(3), static_cast<char>('a' + r)).c_str()));
                        input.push_back(texts.back()->v);
                        break;
                    }
                    default: {
                        const double specials[] = {std::numeric_limits<double>::infinity(),
                                                   -std::numeric_limits<double>::infinity(),
                                                   std::numeric_limits<double>::quiet_NaN(), 1e300, r};
                        input.push_back(ScriptValue::Real(specials[Random_IRandom(5)]));
                        if (Random_IRandom(4) == 0) input.back() = ScriptValue::Bool(r > 3);
                        break;
                    }
                }
            }
            for (bool ascending : {true, false}) {
                CDS_List list;
                for (const ScriptValue& v : input) list.Add(&v);
                list.Sort(ascending);
                const std::vector<ScriptValue> expected = ReferenceSort(input, ascending);
                for (int32_t i = 0; i < n; ++i) {
                    ASSERT_TRUE(SameBits(*list.GetItem(i), expected[i]))
                        << shape.name << " n=" << n << " ascending=" << ascending << " at " << i;
                }
                // Where CompareValues alone orders the values, the result is its
                // insertion sort's.
                if (shape.kind == 3 || shape.kind == 4) continue;
                const std::vector<ScriptValue> plain = ReferenceSort(input, ascending, true);
                for (int32_t i = 0; i < n; ++i) {
                    ASSERT_TRUE(SameBits(*list.GetItem(i), plain[i]))
                        << shape.name << " n=" << n << " ascending=" << ascending << " at " << i;
                }
            }
        }
    }
}

TEST_F(ListTest, ShuffleIsAPermutation) {
    Random_Seed(99);
    CDS_List list;
    for (int32_t i = 0; i < 50; ++i) AddReals(list, {static_cast<double>(i)});
    list.Shuffle();
    std::vector<double> values = Reals(list);
    bool moved = false;
    for (int32_t i = 0; i < 50; ++i) moved = moved || values[i] != i;
    EXPECT_TRUE(moved);
    std::sort(values.begin(), values.end());
    for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(values[i], i);
}

TEST_F(ListTest, CopyTakesCountCapacityAndEverySlot) {
    const Val text("text");
    CDS_List source;
    AddReals(source, {1, 2, 3, 4, 5});
    source.Clear();             // slots 0 to 4 now undefined
    source.Set(1, text.get());  // count 2; slots 2 to 4 stay undefined
    const ScriptValue nested = Marked(5000, KIND_FLAG_LIST);
    source.Replace(0, &nested);

    CDS_List copy;
    for (int32_t i = 0; i < 40; ++i) copy.Add(text.get());  // a larger list of strings
    copy.Copy(&source);
    EXPECT_EQ(copy.Size(), 2);
    EXPECT_EQ(copy.Capacity(), 16);
    EXPECT_EQ(copy.GetItem(0)->kind, KIND_FLAG_LIST);  // marks are kept
    EXPECT_EQ(TextOf(copy.GetItem(1)), "text");
    // The slots past the count travelled too: Set brings back an undefined slot.
    copy.Set(4, text.get());
    EXPECT_EQ(copy.GetItem(3)->Kind(), KIND_UNDEFINED);
    // Growing past the old capacity finds real 0, not the strings released above.
    copy.Set(39, text.get());
    EXPECT_EQ(copy.GetItem(30)->kind, KIND_REAL);
    EXPECT_EQ(copy.GetItem(30)->real, 0.0);
    copy.Copy(&copy);  // onto itself: unchanged
    EXPECT_EQ(copy.Size(), 40);
    copy.Copy(nullptr);
    EXPECT_EQ(copy.Size(), 0);
}

TEST_F(ListTest, MarkedElementsOnDeleteAndClear) {
    const int32_t outer = NewList();
    const int32_t inner = NewList();
    const int32_t innerMap = NewMap();
    CDS_List* list = DS.Lists.Get(outer);
    const ScriptValue listMark = Marked(inner, KIND_FLAG_LIST);
    const ScriptValue mapMark = Marked(innerMap, KIND_FLAG_MAP);
    list->Add(&listMark);
    list->Add(&mapMark);
    const Val s("kept");
    DS.Lists.Get(inner)->Add(s.get());

    list->Delete(0);  // released like any value: the nested list survives
    EXPECT_TRUE(DS.Lists.IsLive(inner));
    list->Add(&listMark);
    list->Clear();  // destroys both nested containers and frees their entries
    EXPECT_FALSE(DS.Lists.IsLive(inner));
    EXPECT_FALSE(DS.Maps.IsLive(innerMap));
    EXPECT_TRUE(DS.Lists.IsLive(outer));
    // A mark on a string is no nesting mark: the low 16 bits must be 0.
    ScriptValue markedString;
    ScriptValue_NewString(&markedString, "x");
    markedString.kind |= KIND_FLAG_LIST;
    EXPECT_EQ(DS_NestedMark(&markedString), 0u);
    list->Add(&markedString);
    markedString.kind = KIND_STRING;
    ScriptValue_Free(&markedString);
    DestroyList(outer);
}

using ContainerArrayTest = DsTest;

// Script arrays held by containers keep exact reference counts through growth,
// shifts, copies and replacement; the fixture's block count catches a leak and
// the sanitizer build a double release.
TEST_F(ContainerArrayTest, ArraysInListsAndMaps) {
    ScriptValue array = ScriptValue::Undefined();
    const ScriptValue element = ScriptValue::Real(4.0);
    ScriptValue_ArraySetElement(&array, &element, 3);
    ASSERT_EQ(array.Kind(), KIND_ARRAY);
    {
        CDS_List list;
        for (int32_t i = 0; i < 40; ++i) list.Add(&array);  // grows twice
        list.Insert(0, &array);
        list.Insert(0, list.GetItem(10));
        list.Set(60, &array);
        list.Delete(5);
        EXPECT_EQ(array.arr->refCount, 1 + 42);
        CDS_List copy;
        copy.Copy(&list);
        EXPECT_EQ(array.arr->refCount, 1 + 2 * 42);
        const ScriptValue zero = ScriptValue::Real(0.0);
        copy.Replace(0, &zero);
        copy.Clear();
        EXPECT_EQ(array.arr->refCount, 1 + 42);

        CDS_Map map;
        const Val key("array");
        map.Add(key.get(), &array);
        map.Set(key.get(), list.GetItem(0));
        ScriptValue previous = ScriptValue::Undefined();
        map.Set(key.get(), &array, &previous);
        EXPECT_EQ(previous.Kind(), KIND_ARRAY);
        ScriptValue_Free(&previous);
        CDS_Map mapCopy(16);
        mapCopy.Copy(&map);
        EXPECT_EQ(array.arr->refCount, 1 + 42 + 2);
    }
    EXPECT_EQ(array.arr->refCount, 1);
    ScriptValue_Free(&array);
}

}  // namespace ds_list_test
