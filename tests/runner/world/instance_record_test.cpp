// The instance save record: byte-for-byte against a record built independently,
// the in-place form, slot-count mismatches and damaged records.
#include "world/instance_test_support.h"

namespace instance_record_test {
namespace {

using namespace instancetest;

// ---- The save record -------------------------------------------------------------

// Little-endian bytes of the record's items, built independently of the writer.
struct RecordBytes {
    std::vector<uint8_t> b;
    void S32(int32_t v) { Raw(&v, 4); }
    void U32(uint32_t v) { Raw(&v, 4); }
    void F32(float v) { Raw(&v, 4); }
    void F64(double v) { Raw(&v, 8); }
    void Text(const char* t) { Raw(t, std::strlen(t) + 1); }
    void Raw(const void* p, size_t n) {
        const auto* bytes = static_cast<const uint8_t*>(p);
        b.insert(b.end(), bytes, bytes + n);
    }
};

class InstanceRecordTest : public InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        Variable_SetNewFormat(true);
        Variable_SizeNameTables(0, 10);
        Variable_SetName("score", SELECTOR_SELF, 8);
        object_ = NewObject();
        object_->depth = 33;
        object_->mask = 2;
    }

    // A known instance: every field differs from its default.
    CInstance* Known() {
        CInstance* a = Make(100005, object_->index, 1.5f, 2.5f);
        a->deactivated = false;
        a->spriteIndex = 9;
        a->imageIndex = 1.25f;
        a->imageSpeed = 0.5f;
        a->imageXScale = 2.0f;
        a->imageYScale = -1.0f;
        a->imageAngle = 45.0f;
        a->imageAlpha = 0.75f;
        a->imageBlend = 0xFF8000u;
        a->maskIndex = -1;
        a->depth = -12.0f;
        a->xPrevious = 1.0f;
        a->yPrevious = 2.0f;
        a->direction = 90.0f;
        a->speed = 3.0f;
        a->friction = 0.125f;
        a->gravityDirection = 180.0f;
        a->gravity = 0.25f;
        a->hSpeed = 0.0f;
        a->vSpeed = -3.0f;
        a->solid = true;
        a->visible = false;
        for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) a->SetAlarm(i, i * 10 - 1);
        a->pathIndex = 4;
        a->pathPosition = 0.5f;
        a->pathPositionPrevious = 0.25f;
        a->pathSpeed = 2.0f;
        a->pathScale = 1.5f;
        a->pathOrientation = 30.0f;
        a->pathEndAction = 3;
        a->pathXStart = 64.0f;
        a->pathYStart = 32.0f;
        a->timelineIndex = 6;
        a->timelinePositionPrevious = 7.0f;
        a->timelinePosition = 8.0f;
        a->timelineSpeed = 0.5f;
        a->timelineRunning = true;
        a->outsideRoom = true;
        ScriptValue v = ScriptValue::Real(0.0);
        a->properties->SetValue(100008, ARRAY_INDEX_NONE, &v);
        ScriptValue_SetReal(&a->slots[0], 42.0);
        ScriptValue_SetString(&a->slots[2], "hi");
        return a;
    }

    // What Known() must serialise to (its box is the point of its position).
    static std::vector<uint8_t> KnownRecord() {
        RecordBytes r;
        r.S32(100005);
        r.S32(0);
        r.S32(0);
        r.S32(9);
        for (float f : {1.25f, 0.5f, 2.0f, -1.0f, 45.0f, 0.75f}) r.F32(f);
        r.U32(0xFF8000u);
        r.S32(-1);
        r.F32(-12.0f);
        r.S32(0);
        for (float f : {1.5f, 2.5f, 1.5f, 2.5f, 1.0f, 2.0f, 90.0f, 3.0f, 0.125f, 180.0f, 0.25f, 0.0f, -3.0f}) r.F32(f);
        for (int32_t v : {1, 1, 2, 2}) r.S32(v);  // left, right, top, bottom
        for (int32_t v : {0, 1, 0}) r.S32(v);     // visible, solid, persistent
        for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) r.S32(i * 10 - 1);
        r.S32(0);
        r.S32(4);
        for (float f : {0.5f, 0.25f, 2.0f, 1.5f, 30.0f}) r.F32(f);
        r.S32(3);
        r.F32(64.0f);
        r.F32(32.0f);
        r.S32(6);
        for (float f : {7.0f, 8.0f, 0.5f}) r.F32(f);
        for (int32_t v : {1, 0, 1}) r.S32(v);
        r.S32(1);  // one named variable
        r.Text("score");
        r.S32(KIND_REAL);
        r.F64(0.0);
        r.S32(kSlots);
        r.S32(KIND_REAL);
        r.F64(42.0);
        r.S32(static_cast<int32_t>(KIND_UNSET));
        r.S32(KIND_STRING);
        r.Text("hi");
        r.S32(static_cast<int32_t>(KIND_UNSET));
        return r.b;
    }

    static std::vector<uint8_t> Contents(const IBuffer& buffer) {
        return std::vector<uint8_t>(buffer.data, buffer.data + buffer.usedSize);
    }

    CObject* object_ = nullptr;
};

TEST_F(InstanceRecordTest, KnownInstanceSerialisesByteForByteAndReadsBackEqual) {
    CInstance* a = Known();
    Buffer_Standard buffer(0, BUFFER_GROW, 1);
    ASSERT_TRUE(a->Serialise(&buffer));
    EXPECT_FALSE(a->bboxDirty);  // the box was brought up to date first
    ASSERT_EQ(Contents(buffer), KnownRecord());

    buffer.Seek(0, 0);
    CInstance* b = Make(100099, -1);
    ASSERT_TRUE(b->Deserialise(&buffer, true));
    EXPECT_EQ(buffer.position, buffer.usedSize);
    EXPECT_EQ(b->id, a->id);
    EXPECT_EQ(b->object, object_);
    EXPECT_EQ(Ids(object_->instances), (std::vector<int32_t>{100005, 100005}));
#define SAME(field) EXPECT_EQ(b->field, a->field) << #field
    SAME(deactivated);
    SAME(objectIndex);
    SAME(spriteIndex);
    SAME(imageIndex);
    SAME(imageSpeed);
    SAME(imageXScale);
    SAME(imageYScale);
    SAME(imageAngle);
    SAME(imageAlpha);
    SAME(imageBlend);
    SAME(maskIndex);
    SAME(depth);
    SAME(precise);
    SAME(x);
    SAME(y);
    SAME(xStart);
    SAME(yStart);
    SAME(xPrevious);
    SAME(yPrevious);
    SAME(direction);
    SAME(speed);
    SAME(friction);
    SAME(gravityDirection);
    SAME(gravity);
    SAME(hSpeed);
    SAME(vSpeed);
    SAME(bboxLeft);
    SAME(bboxRight);
    SAME(bboxTop);
    SAME(bboxBottom);
    SAME(visible);
    SAME(solid);
    SAME(persistent);
    SAME(markedForDeletion);
    SAME(pathIndex);
    SAME(pathPosition);
    SAME(pathPositionPrevious);
    SAME(pathSpeed);
    SAME(pathScale);
    SAME(pathOrientation);
    SAME(pathEndAction);
    SAME(pathXStart);
    SAME(pathYStart);
    SAME(timelineIndex);
    SAME(timelinePositionPrevious);
    SAME(timelinePosition);
    SAME(timelineSpeed);
    SAME(timelineRunning);
    SAME(timelineLoop);
    SAME(outsideRoom);
#undef SAME
    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) EXPECT_EQ(b->GetAlarm(i), a->GetAlarm(i));
    EXPECT_EQ(b->properties->count, 1);
    EXPECT_TRUE(b->properties->Contains(100008));
    EXPECT_EQ(b->slots[0].real, 42.0);
    EXPECT_EQ(b->slots[1].Kind(), KIND_UNSET);
    EXPECT_STREQ(ScriptValue_GetString(&b->slots[2]), "hi");

    // A deactivated record is read without joining the object's lists.
    a->deactivated = true;
    Buffer_Standard again(0, BUFFER_GROW, 1);
    ASSERT_TRUE(a->Serialise(&again));
    again.Seek(0, 0);
    CInstance* c = Make(100098, -1);
    ASSERT_TRUE(c->Deserialise(&again, true));
    EXPECT_TRUE(c->deactivated);
    EXPECT_EQ(c->object, object_);
    EXPECT_EQ(object_->instances.Count(), 2);
}

// A record goes into a plain buffer in place when it can (no named variables,
// every slot a real): the bytes, the buffer's growth and its position are those
// of the value-by-value writes (a wrap buffer of alignment 1 takes each value
// through Write).
TEST_F(InstanceRecordTest, InPlaceRecordsEqualTheValueByValueWrites) {
    struct Case {
        const char* name;
        bool named;
        bool unsetSlot;
    };
    const Case cases[] = {
        {"reals only", false, false}, {"a named variable", true, false}, {"an unset slot", false, true}};
    for (const Case& c : cases) {
        CInstance* a = Known();
        a->properties.Clear();
        for (int32_t i = 0; i < kSlots; ++i) ScriptValue_SetReal(&a->slots[i], 0.25 * i - 3.0);
        if (c.named) {
            const ScriptValue v = ScriptValue::Real(2.0);
            a->properties->SetValue(100008, ARRAY_INDEX_NONE, &v);
        }
        if (c.unsetSlot) a->slots[1] = ScriptValue::Unset();

        Buffer_Standard byValue(4096, BUFFER_WRAP, 1);
        ASSERT_TRUE(a->Serialise(&byValue)) << c.name;
        const std::vector<uint8_t> expected(byValue.data, byValue.data + byValue.position);

        // A grow buffer of one byte grows once, as a single run of that size makes it.
        Buffer_Standard grown(1, BUFFER_GROW, 1);
        ASSERT_TRUE(a->Serialise(&grown)) << c.name;
        EXPECT_EQ(Contents(grown), expected) << c.name;
        EXPECT_EQ(grown.position, static_cast<int32_t>(expected.size())) << c.name;
        // One run of the whole record: the buffer grew to just that.
        if (!c.named && !c.unsetSlot) {
            EXPECT_EQ(grown.size, static_cast<int32_t>(expected.size()));
        }
        // After a first record, the next one lands behind it.
        ASSERT_TRUE(a->Serialise(&grown)) << c.name;
        std::vector<uint8_t> twice = expected;
        twice.insert(twice.end(), expected.begin(), expected.end());
        EXPECT_EQ(Contents(grown), twice) << c.name;

        // A fixed buffer of exactly the size takes it; one byte short, the write fails.
        Buffer_Standard exact(static_cast<int32_t>(expected.size()), BUFFER_FIXED, 1);
        ASSERT_TRUE(a->Serialise(&exact)) << c.name;
        EXPECT_EQ(Contents(exact), expected) << c.name;
        Buffer_Standard shortOne(static_cast<int32_t>(expected.size()) - 1, BUFFER_FIXED, 1);
        EXPECT_FALSE(a->Serialise(&shortOne)) << c.name;

        Instance_RemoveFromIdHash(a->id);
        delete a;
    }
}

// Stored slot counts other than the instance's: a warning, every slot the
// instance has is filled and the rest of the buffer is left where it belongs.
TEST_F(InstanceRecordTest, SlotCountMismatch) {
    for (const int32_t stored : {kSlots + 2, kSlots - 2}) {
        Instances.SlotCount = stored;
        CInstance* source = Make(100001 + stored, -1);
        for (int32_t i = 0; i < stored; ++i) ScriptValue_SetReal(&source->slots[i], 100.0 + i);
        Instances.SlotCount = kSlots;
        Buffer_Standard buffer(0, BUFFER_GROW, 1);
        ASSERT_TRUE(source->Serialise(&buffer));
        buffer.WriteReal(BUFFER_S32, 777);  // what follows the record
        buffer.Seek(0, 0);

        CInstance* target = Make(100050 + stored, -1);
        for (int32_t i = 0; i < kSlots; ++i) ScriptValue_SetReal(&target->slots[i], -1.0);
        TErrStreamConsole log;
        tagIConsole* saved = LogConsole;
        LogConsole = &log;
        const bool ok = target->Deserialise(&buffer, false);
        LogConsole = saved;
        ASSERT_TRUE(ok);
        EXPECT_STREQ(log.Text(), "WARNING! game_load variable mismatch - unpredictable results!\n");
        for (int32_t i = 0; i < kSlots; ++i) {
            EXPECT_EQ(target->slots[i].real, i < stored ? 100.0 + i : -1.0) << "slot " << i << " of " << stored;
        }
        double after = 0.0;
        ASSERT_EQ(buffer.ReadReal(BUFFER_S32, &after), BUFFER_OK);
        EXPECT_EQ(after, 777.0);
    }
}

TEST_F(InstanceRecordTest, ShortOrDamagedRecordsChangeNothing) {
    CInstance* a = Known();
    Buffer_Standard full(0, BUFFER_GROW, 1);
    ASSERT_TRUE(a->Serialise(&full));
    const std::vector<uint8_t> record = Contents(full);

    // A stored slot count the remaining bytes cannot hold.
    std::vector<uint8_t> huge = record;
    // The count precedes a real (kind and f64), an unset, "hi" (kind and text) and an unset.
    const size_t countAt = record.size() - (12 + 4 + 7 + 4) - 4;
    const int32_t bad = 0x10000000;
    std::memcpy(&huge[countAt], &bad, 4);

    std::vector<std::vector<uint8_t>> damaged = {huge};
    for (const size_t cut :
         {size_t{0}, size_t{3}, size_t{100}, size_t{250}, size_t{258}, record.size() - 20, record.size() - 1}) {
        damaged.emplace_back(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(cut));
    }
    for (const std::vector<uint8_t>& bytes : damaged) {
        CInstance* b = Make(100077, -1, 9.0f, 9.0f);
        ScriptValue_SetReal(&b->slots[0], 5.0);
        ScriptValue v = ScriptValue::Real(6.0);
        b->properties->SetValue(100003, ARRAY_INDEX_NONE, &v);
        Buffer_Standard buffer(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
        if (!bytes.empty()) std::memcpy(buffer.data, bytes.data(), bytes.size());
        EXPECT_FALSE(b->Deserialise(&buffer, true)) << bytes.size() << " bytes";
        EXPECT_EQ(buffer.position, 0);
        EXPECT_EQ(b->id, 100077);
        EXPECT_EQ(b->x, 9.0f);
        EXPECT_EQ(b->object, nullptr);
        EXPECT_EQ(b->slots[0].real, 5.0);
        EXPECT_EQ(b->properties->count, 1);
        EXPECT_TRUE(b->properties->Contains(100003));
        Instance_RemoveFromIdHash(b->id);
        delete b;
    }
    EXPECT_EQ(object_->instances.Count(), 1);  // only the known instance
}

}  // namespace
}  // namespace instance_record_test
