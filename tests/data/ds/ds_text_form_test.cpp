#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/memory_manager.h"
#include "core/value/value_array.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "data/ds/ds_text_form.h"
#include "ds_test_support.h"

namespace ds_text_form_test {

using TextFormTest = DsTest;

// Takes over a MemoryManager text.
std::string Take(char* text) {
    std::string out = text != nullptr ? text : "";
    MEM_FREE(text);
    return out;
}

template <typename C>
std::string Text(const C& container) {
    return Take(container.Write());
}

// A 1 x 2 array value: [[1, "b"]].
void MakeArray(ScriptValue* target) {
    const ScriptValue one = ScriptValue::Real(1.0);
    Val b("b");
    ScriptValue_ArraySetElement(target, &one, 0);
    ScriptValue_ArraySetElement(target, b.get(), 1);
}

TEST_F(TextFormTest, ListGoldenForm) {
    CDS_List list;
    const Val one(1.0);
    const Val a("a");
    list.Add(one.get());
    list.Add(a.get());
    const std::string text = Text(list);
    EXPECT_EQ(text, "2D0100000200000000000000000000000000F03F010000000100000061");
    CDS_List back;
    ASSERT_TRUE(back.Read(text.c_str(), false));
    ASSERT_EQ(back.Size(), 2);
    EXPECT_EQ(back.Capacity(), 2);
    EXPECT_EQ(back.GetItem(0)->kind, KIND_REAL);
    EXPECT_EQ(back.GetItem(0)->real, 1.0);
    EXPECT_EQ(TextOf(back.GetItem(1)), "a");
}

TEST_F(TextFormTest, GridGoldenForm) {
    CDS_Grid grid(2, 1);
    const Val three(3.0);
    const Val half(-0.5);
    grid.SetCell(0, 0, three.get());
    grid.SetCell(1, 0, half.get());
    const std::string text = Text(grid);
    EXPECT_EQ(text, "59020000020000000100000000000000000000000000084000000000000000000000E0BF");
    CDS_Grid back(5, 5);
    ASSERT_TRUE(back.Read(text.c_str(), false));
    EXPECT_EQ(back.Width(), 2);
    EXPECT_EQ(back.Height(), 1);
    EXPECT_EQ(back.Cell(0, 0)->real, 3.0);
    EXPECT_EQ(back.Cell(1, 0)->real, -0.5);
}

TEST_F(TextFormTest, EmptyListFormEmptiesAList) {
    CDS_List list;
    EXPECT_EQ(Text(list), "2D01000000000000");
    const Val v("x");
    list.Add(v.get());
    ASSERT_TRUE(list.Read("2D01000000000000", false));
    EXPECT_EQ(list.Size(), 0);
}

TEST_F(TextFormTest, IdentifiersOpenTheTexts) {
    EXPECT_EQ(Text(CDS_Stack()).substr(0, 8), "65000000");
    EXPECT_EQ(Text(CDS_Queue()).substr(0, 8), "C9000000");
    EXPECT_EQ(Text(CDS_List()).substr(0, 8), "2D010000");
    EXPECT_EQ(Text(CDS_Priority()).substr(0, 8), "F5010000");
    EXPECT_EQ(Text(CDS_Grid(0, 0)).substr(0, 8), "59020000");
}

TEST_F(TextFormTest, ATextOfAnotherKindIsRefused) {
    CDS_Stack stack;
    const Val v(4.0);
    stack.Push(v.get());
    const std::string stackText = Text(stack);
    CDS_List list;
    list.Add(v.get());
    list.Add(v.get());
    const std::string before = Text(list);
    EXPECT_FALSE(list.Read(stackText.c_str(), false));
    EXPECT_FALSE(list.Read("", false));
    EXPECT_FALSE(list.Read(nullptr, false));
    EXPECT_EQ(Text(list), before);
    CDS_Grid grid(1, 1);
    EXPECT_FALSE(grid.Read(before.c_str(), false));
    CDS_Queue queue;
    EXPECT_FALSE(queue.Read(before.c_str(), false));
    CDS_Priority priority;
    EXPECT_FALSE(priority.Read(before.c_str(), false));
    EXPECT_FALSE(stack.Read(before.c_str(), false));
    EXPECT_EQ(Text(stack), stackText);
}

TEST_F(TextFormTest, KindsWithoutPayloadWriteTheirKindWordAlone) {
    struct Case {
        ScriptValue value;
        const char* record;  // after the list header
        uint32_t readKind;
    };
    const Case cases[] = {
        {ScriptValue::Int32(5), "07000000", KIND_INT32},
        {ScriptValue::Int64(1LL << 40), "0A000000", KIND_INT64},
        {ScriptValue::Bool(true), "0D000000", KIND_BOOL},
        {ScriptValue::Undefined(), "05000000", KIND_UNDEFINED},
        // A nesting mark is not carried: the reader never names a container.
        {Marked(0, KIND_FLAG_LIST), "00000040", KIND_UNDEFINED},
        {Marked(0, KIND_FLAG_MAP), "00000080", KIND_UNDEFINED},
    };
    for (const Case& c : cases) {
        CDS_List list;
        list.Add(&c.value);
        const std::string text = Text(list);
        EXPECT_EQ(text, std::string("2D01000001000000") + c.record);
        CDS_List back;
        ASSERT_TRUE(back.Read(text.c_str(), false)) << c.record;
        EXPECT_EQ(back.GetItem(0)->kind, c.readKind) << c.record;
        EXPECT_EQ(back.GetItem(0)->v64, 0) << c.record;
        back.Clear();  // a mark would destroy list 0 here
    }
    // Kind words of objects, vectors and unknown numbers read as undefined.
    for (const char* record : {"06000000", "04000000", "09000000", "FFFFFF00", "78563412"}) {
        CDS_List back;
        ASSERT_TRUE(back.Read((std::string("2D01000001000000") + record).c_str(), false)) << record;
        EXPECT_EQ(back.GetItem(0)->kind, KIND_UNDEFINED) << record;
    }
}

TEST_F(TextFormTest, LegacyRecords) {
    CDS_List list;
    // kind 0, real 7, empty text
    ASSERT_TRUE(list.Read("2D01000001000000000000000000000000001C4000000000", true));
    ASSERT_EQ(list.Size(), 1);
    EXPECT_EQ(list.GetItem(0)->kind, KIND_REAL);
    EXPECT_EQ(list.GetItem(0)->real, 7.0);
    // kind 1, real 0, text "x"
    ASSERT_TRUE(list.Read("2D01000001000000010000000000000000000000010000007800", true));
    EXPECT_EQ(TextOf(list.GetItem(0)), "x");
    // The standard form of the same list is too short for a legacy record.
    EXPECT_FALSE(list.Read("2D010000010000000000000000000000000000F03F", true));
    EXPECT_EQ(TextOf(list.GetItem(0)), "x");
}

TEST_F(TextFormTest, ArraysNestAndAnArrayHoldingItselfEnds) {
    CDS_List list;
    Val array;
    MakeArray(array.get());
    list.Add(array.get());
    const std::string text = Text(list);
    // kind 2, one row of two: real 1 and "b"
    EXPECT_EQ(text,
              "2D01000001000000"
              "02000000"
              "01000000"
              "02000000"
              "00000000000000000000F03F"
              "010000000100000062");
    CDS_List back;
    ASSERT_TRUE(back.Read(text.c_str(), false));
    const ScriptValue* read = back.GetItem(0);
    ASSERT_EQ(read->kind, KIND_ARRAY);
    EXPECT_EQ(read->arr->owner, read);
    EXPECT_EQ(ScriptValue_ArrayRowLength(read, 0), 2);
    EXPECT_EQ(TextOf(&read->arr->rows[0].items[1]), "b");

    // An array whose element is the array itself: the inner occurrence has no rows.
    SharedArray* record = array.get()->arr;
    ScriptValue self = *array.get();
    ++record->refCount;
    ScriptValue_Free(&record->rows[0].items[0]);
    record->rows[0].items[0] = self;
    CDS_List loop;
    loop.Add(array.get());
    const std::string loopText = Text(loop);
    EXPECT_EQ(loopText,
              "2D01000001000000"
              "02000000"
              "01000000"
              "02000000"
              "0200000000000000"
              "010000000100000062");
    // Break the cycle so that the record can be freed.
    record->rows[0].items[0] = ScriptValue::Real(0.0);
    --record->refCount;
}

TEST_F(TextFormTest, AQueueKeepsItsDequeuedSlots) {
    CDS_Queue queue;
    for (int i = 0; i < 5; ++i) {
        const ScriptValue v = ScriptValue::Real(i);
        queue.Enqueue(&v);
    }
    queue.Dequeue();
    queue.Dequeue();
    const std::string text = Text(queue);
    // tail 5, head 2, 16 slots, all written
    EXPECT_EQ(text.substr(0, 32),
              "C9000000"
              "05000000"
              "02000000"
              "10000000");
    CDS_Queue back;
    ASSERT_TRUE(back.Read(text.c_str(), false));
    EXPECT_EQ(back.HeadIndex(), 2);
    EXPECT_EQ(back.TailIndex(), 5);
    EXPECT_EQ(back.Slots(), 16);
    EXPECT_EQ(back.GetSlot(0)->real, 0.0);
    EXPECT_EQ(back.GetSlot(1)->real, 1.0);
    EXPECT_EQ(back.Head()->real, 2.0);
    EXPECT_EQ(Text(back), text);
}

TEST_F(TextFormTest, QueueHeadAndTailAreClampedToTheSlots) {
    struct Case {
        const char* header;  // tail, head, slots
        int32_t head;
        int32_t tail;
    };
    const Case cases[] = {
        {"05000000"
         "02000000"
         "03000000",
         2, 3},  // tail past the slots
        {"01000000"
         "02000000"
         "03000000",
         1, 1},  // head past the tail
        {"FFFFFFFF"
         "FEFFFFFF"
         "03000000",
         0, 0},  // negative
        {"03000000"
         "FFFFFF7F"
         "03000000",
         3, 3},
    };
    for (const Case& c : cases) {
        // three real 0 records
        const std::string text = std::string("C9000000") + c.header + std::string(3 * 24, '0');
        CDS_Queue queue;
        ASSERT_TRUE(queue.Read(text.c_str(), false)) << c.header;
        EXPECT_EQ(queue.HeadIndex(), c.head) << c.header;
        EXPECT_EQ(queue.TailIndex(), c.tail) << c.header;
        EXPECT_EQ(queue.Size(), c.tail - c.head);
        while (queue.Dequeue() != nullptr) {
        }
    }
}

// One container of each record kind, filled with a mix of values.
struct Filled {
    CDS_List list;
    CDS_Stack stack;
    CDS_Queue queue;
    CDS_Priority priority;
    CDS_Grid grid{3, 2};
    Filled() {
        Val values[6];
        values[0].v = ScriptValue::Real(-2.25);
        ScriptValue_NewString(values[1].get(), "text");
        ScriptValue_NewString(values[2].get(), nullptr);
        MakeArray(values[3].get());
        values[4].v = ScriptValue::Int64(9);
        values[5].v = ScriptValue::Real(1e300);
        for (int i = 0; i < 6; ++i) {
            list.Add(values[i].get());
            stack.Push(values[i].get());
            queue.Enqueue(values[i].get());
            const ScriptValue p = ScriptValue::Real(6 - i);
            priority.Add(values[i].get(), &p);
            grid.SetCell(i % 3, i / 3, values[i].get());
        }
        queue.Dequeue();
        stack.Pop();
    }
};

TEST_F(TextFormTest, EveryKindRoundTrips) {
    Filled f;
    {
        CDS_List back;
        ASSERT_TRUE(back.Read(Text(f.list).c_str(), false));
        EXPECT_EQ(Text(back), Text(f.list));
        EXPECT_EQ(back.Size(), 6);
    }
    {
        CDS_Stack back;
        ASSERT_TRUE(back.Read(Text(f.stack).c_str(), false));
        EXPECT_EQ(Text(back), Text(f.stack));
        EXPECT_EQ(back.Size(), 5);
        EXPECT_EQ(back.Top()->kind, KIND_INT64);  // the kind word alone: payload 0
    }
    {
        CDS_Queue back;
        ASSERT_TRUE(back.Read(Text(f.queue).c_str(), false));
        EXPECT_EQ(Text(back), Text(f.queue));
        EXPECT_EQ(TextOf(back.Head()), "text");
    }
    {
        CDS_Priority back;
        ASSERT_TRUE(back.Read(Text(f.priority).c_str(), false));
        EXPECT_EQ(Text(back), Text(f.priority));
        Val min;
        back.DeleteMin(min.get());
        EXPECT_EQ(min.v.real, 1e300);
    }
    {
        CDS_Grid back(0, 0);
        ASSERT_TRUE(back.Read(Text(f.grid).c_str(), false));
        EXPECT_EQ(Text(back), Text(f.grid));
        EXPECT_EQ(TextOf(back.Cell(1, 0)), "text");
    }
    {
        CDS_Map map;
        Val key("k");
        Val text("v");
        const Val real(2.5);
        map.Add(key.get(), text.get());
        map.Add(real.get(), real.get());
        CDS_Map back(16);
        const std::string written = Take(map.Write());
        ASSERT_TRUE(back.Read(written.c_str()));
        EXPECT_EQ(back.Size(), 2);
        EXPECT_EQ(TextOf(&back.Find(key.get())->value), "v");
        EXPECT_EQ(back.Find(real.get())->value.real, 2.5);
    }
}

// Every prefix of a valid text that ends inside a record, and texts whose counts
// claim more than follows, are refused with the container unchanged.
template <typename C>
void CheckDamagedTexts(C& target, const std::string& valid, std::vector<size_t> countFields,
                       std::function<bool(C&, const char*)> read) {
    const std::string before = Text(target);
    for (size_t cut = 0; cut + 2 <= valid.size(); cut += 2) {
        const std::string prefix = valid.substr(0, cut);
        if (read(target, prefix.c_str())) {
            // A prefix that ends on a record boundary with a smaller count cannot
            // occur: the counts are in the header. Only whole texts read.
            ADD_FAILURE() << "prefix of " << cut / 2 << " bytes was read";
            return;
        }
        ASSERT_EQ(Text(target), before) << cut;
    }
    // Every count of the header (by its hex offset) raised to a huge value, made
    // negative, or off by one.
    for (size_t field : countFields) {
        for (const char* replacement : {"FFFFFF7F", "FFFFFFFF", "00000010"}) {
            std::string damaged = valid;
            damaged.replace(field, 8, replacement);
            EXPECT_FALSE(read(target, damaged.c_str())) << field << " " << replacement;
            ASSERT_EQ(Text(target), before) << field << " " << replacement;
        }
    }
}

TEST_F(TextFormTest, DamagedTextsLeaveTheContainerAsItWas) {
    Filled f;
    {
        CDS_List target;
        const Val v("keep");
        target.Add(v.get());
        CheckDamagedTexts<CDS_List>(target, Text(f.list), {8},
                                    [](CDS_List& c, const char* t) { return c.Read(t, false); });
        CheckDamagedTexts<CDS_List>(target, Text(f.list), {8},
                                    [](CDS_List& c, const char* t) { return c.Read(t, true); });
    }
    {
        CDS_Stack target;
        const Val v("keep");
        target.Push(v.get());
        CheckDamagedTexts<CDS_Stack>(target, Text(f.stack), {8},
                                     [](CDS_Stack& c, const char* t) { return c.Read(t, false); });
    }
    {
        CDS_Queue target;
        const Val v("keep");
        target.Enqueue(v.get());
        CheckDamagedTexts<CDS_Queue>(target, Text(f.queue), {24},
                                     [](CDS_Queue& c, const char* t) { return c.Read(t, false); });
    }
    {
        CDS_Priority target;
        const Val v("keep");
        target.Add(v.get(), v.get());
        CheckDamagedTexts<CDS_Priority>(target, Text(f.priority), {8},
                                        [](CDS_Priority& c, const char* t) { return c.Read(t, false); });
    }
    {
        DsErrorCapture errors;
        CDS_Grid target(1, 1);
        const Val v("keep");
        target.SetCell(0, 0, v.get());
        CheckDamagedTexts<CDS_Grid>(target, Text(f.grid), {8, 16},
                                    [](CDS_Grid& c, const char* t) { return c.Read(t, false); });
    }
}

TEST_F(TextFormTest, StringLengthsAndRowCountsAreChecked) {
    const char* texts[] = {
        "2D01000001000000"
        "01000000"
        "05000000"
        "6162",  // string longer than the text
        "2D01000001000000"
        "01000000"
        "FFFFFFFF"
        "6162",  // negative length
        "2D01000001000000"
        "02000000"
        "FFFFFF7F",  // row count beyond the text
        "2D01000001000000"
        "02000000"
        "01000000"
        "FFFFFF7F",  // row length beyond the text
        "2D01000001000000"
        "02000000"
        "01000000"
        "01000000"
        "00000000"
        "0000",  // element cut short
        "2D01000001000000"
        "00000000"
        "000000000000",  // real cut short
        ("2D01000002000000"
         "05000000"),  // count 2, one record
    };
    for (const char* text : texts) {
        CDS_List list;
        const Val keep("keep");
        list.Add(keep.get());
        EXPECT_FALSE(list.Read(text, false)) << text;
        ASSERT_EQ(list.Size(), 1) << text;
        EXPECT_EQ(TextOf(list.GetItem(0)), "keep") << text;
    }
}

TEST_F(TextFormTest, DeepArraysAreRefused) {
    // 2000 nested arrays of one row of one element.
    std::string text = "2D01000001000000";
    for (int i = 0; i < 2000; ++i)
        text +=
            "02000000"
            "01000000"
            "01000000";
    text += "05000000";
    CDS_List list;
    EXPECT_FALSE(list.Read(text.c_str(), false));
    EXPECT_EQ(list.Size(), 0);
}

TEST_F(TextFormTest, GridSizesAreChecked) {
    DsErrorCapture errors;
    CDS_Grid grid(1, 1);
    EXPECT_FALSE(
        grid.Read("59020000"
                  "FFFFFFFF"
                  "01000000",
                  false));  // negative width
    EXPECT_THAT(errors.Take(), testing::HasSubstr("Grid size -1 x 1 is not possible"));
    EXPECT_FALSE(
        grid.Read("59020000"
                  "FFFFFF7F"
                  "FFFFFF7F",
                  false));  // cells do not fit
    EXPECT_THAT(errors.Take(), testing::HasSubstr("Grid size 2147483647 x 2147483647 is not possible"));
    EXPECT_FALSE(
        grid.Read("59020000"
                  "00100000"
                  "00100000"
                  "05000000",
                  false));  // more cells than bytes
    EXPECT_EQ(errors.Take(), "");
    EXPECT_EQ(grid.Width(), 1);
    EXPECT_EQ(grid.Height(), 1);
    // An empty grid is a grid.
    ASSERT_TRUE(
        grid.Read("59020000"
                  "00000000"
                  "07000000",
                  false));
    EXPECT_EQ(grid.Width(), 0);
    EXPECT_EQ(grid.Height(), 7);
    // Wide but without rows: no cells to walk.
    ASSERT_TRUE(
        grid.Read("59020000"
                  "FFFFFF7F"
                  "00000000",
                  false));
    EXPECT_EQ(grid.Width(), 0x7FFFFFFF);
    EXPECT_EQ(Text(grid),
              "59020000"
              "FFFFFF7F"
              "00000000");
}

// ---------------------------------------------------------------------------
// Nesting marks that lead back to their holder

TEST_F(TextFormTest, CyclesOfMarksAreReportedAndNotFollowed) {
    DsErrorCapture errors;
    {
        // A list marked as holding itself, next to a real child.
        const int32_t self = NewList();
        const int32_t child = NewList();
        DS.Lists.Get(self)->Add(Val(Marked(self, KIND_FLAG_LIST)).get());
        DS.Lists.Get(self)->Add(Val(Marked(child, KIND_FLAG_LIST)).get());
        DS.Lists.Get(self)->Clear();
        EXPECT_THAT(errors.Take(), testing::HasSubstr("ds_list 0 is nested inside itself; the cycle is not followed"));
        EXPECT_TRUE(DS.Lists.IsLive(self));
        EXPECT_FALSE(DS.Lists.IsLive(child));
        DS.Lists.Get(self)->Add(Val(Marked(self, KIND_FLAG_LIST)).get());
        DS_ListDestroy(self);
        EXPECT_THAT(errors.Take(), testing::HasSubstr("ds_list 0 is nested inside itself; the cycle is not followed"));
        EXPECT_FALSE(DS.Lists.IsLive(self));
    }
    {
        // Map A in map B in map A.
        const int32_t a = NewMap();
        const int32_t b = NewMap();
        const Val key("k");
        DS.Maps.Get(a)->Add(key.get(), Val(Marked(b, KIND_FLAG_MAP)).get());
        DS.Maps.Get(b)->Add(key.get(), Val(Marked(a, KIND_FLAG_MAP)).get());
        DS_MapDestroy(a);
        EXPECT_THAT(errors.Take(), testing::HasSubstr("ds_map 0 is nested inside itself; the cycle is not followed"));
        EXPECT_FALSE(DS.Maps.IsLive(a));
        EXPECT_FALSE(DS.Maps.IsLive(b));
    }
    {
        // A stale mark (a container already destroyed) is skipped silently.
        const int32_t holder = NewList();
        const int32_t gone = NewList();
        DS_ListDestroy(gone);
        DS.Lists.Get(holder)->Add(Val(Marked(gone, KIND_FLAG_LIST)).get());
        DS_ListDestroy(holder);
        EXPECT_EQ(errors.Take(), "");
    }
    // The text forms do not follow marks at all: a list holding itself writes the
    // kind word alone.
    const int32_t self = NewList();
    DS.Lists.Get(self)->Add(Val(Marked(self, KIND_FLAG_LIST)).get());
    EXPECT_EQ(Text(*DS.Lists.Get(self)), "2D0100000100000000000040");
    DS_ListDestroy(self);
    errors.Take();
}

// A chain of containers each holding the next under a mark, far deeper than the
// native stack would allow a recursion, is cleared and destroyed by the walk's own
// stack: through the outermost container's destroy or clear, with a cycle from the
// innermost back to the outermost, and with lists and maps taking turns.
TEST_F(TextFormTest, ChainsNestedDeepAreFreedWithoutRecursion) {
    constexpr int32_t kDepth = 300000;
    enum Shape { kLists, kMaps, kAlternating };
    struct Case {
        const char* name;
        Shape shape;
        bool clear;  // clear the outermost, then destroy it
        bool cycle;  // the innermost marks the outermost
    } cases[] = {
        {"lists destroyed", kLists, false, false},
        {"maps destroyed", kMaps, false, false},
        {"alternating destroyed", kAlternating, false, false},
        {"lists cleared", kLists, true, false},
        {"maps cleared", kMaps, true, false},
        {"lists in a cycle", kLists, false, true},
        {"alternating in a cycle", kAlternating, true, true},
    };
    const Val key("next");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DsErrorCapture errors;
        auto isMap = [&c](int32_t level) { return c.shape == kMaps || (c.shape == kAlternating && level % 2 == 1); };
        auto make = [&](int32_t level) { return isMap(level) ? NewMap() : NewList(); };
        auto hold = [&](int32_t level, int32_t holder, int32_t level2, int32_t held) {
            const Val marked(Marked(held, isMap(level2) ? KIND_FLAG_MAP : KIND_FLAG_LIST));
            if (isMap(level)) {
                DS.Maps.Get(holder)->Add(key.get(), marked.get());
            } else {
                DS.Lists.Get(holder)->Add(marked.get());
            }
        };
        const int32_t outer = make(0);
        int32_t holder = outer;
        for (int32_t level = 1; level < kDepth; ++level) {
            const int32_t next = make(level);
            hold(level - 1, holder, level, next);
            holder = next;
        }
        if (c.cycle) hold(kDepth - 1, holder, 0, outer);
        if (c.clear) {
            if (isMap(0)) {
                DS.Maps.Get(outer)->Clear();
            } else {
                DS.Lists.Get(outer)->Clear();
            }
            EXPECT_EQ(LiveCount(DS.Lists) + LiveCount(DS.Maps), 1) << "the outermost alone is left";
        }
        if (isMap(0)) {
            DS_MapDestroy(outer);
        } else {
            DS_ListDestroy(outer);
        }
        EXPECT_EQ(LiveCount(DS.Lists) + LiveCount(DS.Maps), 0);
        const std::string reported = errors.Take();
        if (c.cycle) {
            EXPECT_THAT(reported, testing::HasSubstr("0 is nested inside itself; the cycle is not followed"));
        } else {
            EXPECT_EQ(reported, "");
        }
        RestartTables();
    }
}

// An empty map is its object alone: one block, whatever its bucket count, and the
// buckets' array comes only with the pairs.
TEST_F(TextFormTest, AnEmptyMapIsItsObjectAlone) {
    EXPECT_LE(sizeof(CDS_Map), 96u);
    for (int32_t buckets : {CDS_Map::kDefaultBuckets, 1 << 20, 16}) {
        const int64_t before = MemoryManager::BlocksInUse();
        const int32_t map = NewMap(buckets);
        EXPECT_EQ(MemoryManager::BlocksInUse() - before, 1) << buckets;
        DS_MapDestroy(map);
    }
}

}  // namespace ds_text_form_test
