// The instance save record: every field of the instance in a fixed order, its
// named variables and its slot values. Game saves are made of these records.
//
// A record is read whole into temporaries before anything of the instance
// changes, so a short or damaged record is refused and the instance (and the
// buffer position) stay as they were.
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/value/ibuffer.h"
#include "core/value/safe_math.h"
#include "core/value/value.h"
#include "data/buffer/buffer.h"
#include "runner/world/instance/instance.h"

namespace {

// The smallest a saved value can be: its kind word.
constexpr int64_t kMinValueBytes = 4;
// The bytes a record's gathered values are handed to a plain buffer in.
constexpr int32_t kBlockBytes = 512;

// A grow buffer doubles (or grows to `end` when that is more), as a value written
// past its end makes it.
void GrowFor(IBuffer* buffer, int64_t end) {
    if (buffer->type != BUFFER_GROW || end <= buffer->size) return;
    const int64_t doubled = static_cast<int64_t>(buffer->size) * 2;
    const int64_t size = doubled > end ? doubled : end;
    if (size <= BUFFER_MAX_SIZE) buffer->Resize(static_cast<int32_t>(size));
}

// Writes the record's fixed fields. Into a plain buffer (alignment 1, no wrapping)
// the values are gathered little-endian in a local block and written as one byte
// run, the same bytes the value-by-value writes give; other buffers take each
// value through Write, which pads it to the buffer's alignment.
class RecordWriter {
public:
    explicit RecordWriter(IBuffer* b) : buffer(b), gathered(b->inlineAccess == INLINE_ACCESS_PLAIN) {}
    void S32(int32_t v) { gathered ? Gather(v) : Put(BUFFER_S32, v); }
    void Flag(bool v) { S32(v ? 1 : 0); }
    void U32(uint32_t v) { gathered ? Gather(v) : Put(BUFFER_U32, v); }
    void F32(float v) { gathered ? Gather(v) : Put(BUFFER_F32, v); }
    // Writes what was gathered; answers Ok.
    bool Flush() {
        if (used == 0 || !ok) return ok;
        GrowFor(buffer, static_cast<int64_t>(buffer->position) + used);
        ok = buffer->WriteBytes(block, 1, used) == used;
        used = 0;
        return ok;
    }
    // A slot value as ScriptValue_WriteToBuffer writes a real (its kind word, then
    // the double), gathered; false for other values and buffers, which the caller
    // writes itself after a Flush.
    bool GatherReal(const ScriptValue& v) {
        if (!gathered || v.Kind() != KIND_REAL) return false;
        Gather(static_cast<int32_t>(v.kind));
        Gather(v.real);
        return true;
    }
    bool Ok() const { return ok; }
    void Fail() { ok = false; }
    // Whether values are gathered (a plain buffer).
    bool Gathered() const { return gathered; }
    // Bytes gathered as they are (at most the block's size).
    void Append(const uint8_t* bytes, int32_t count) {
        if (used + count > kBlockBytes) Flush();
        std::memcpy(block + used, bytes, static_cast<size_t>(count));
        used += count;
    }

private:
    template <typename T>
    void Gather(T v) {
        if (used + static_cast<int32_t>(sizeof(T)) > kBlockBytes) Flush();
        std::memcpy(block + used, &v, sizeof(T));
        used += static_cast<int32_t>(sizeof(T));
    }
    void Put(int32_t type, double v) {
        if (ok) ok = buffer->WriteReal(type, v) == BUFFER_OK;
    }
    IBuffer* buffer;
    bool gathered;
    bool ok = true;
    int32_t used = 0;
    uint8_t block[kBlockBytes];
};

class RecordReader {
public:
    explicit RecordReader(IBuffer* b) : buffer(b) {}
    int32_t S32() { return Safe_DoubleToInt32(Get(BUFFER_S32)); }
    bool Flag() { return Get(BUFFER_S32) != 0.0; }
    uint32_t U32() { return Safe_DoubleToUint32(Get(BUFFER_U32)); }
    float F32() { return static_cast<float>(Get(BUFFER_F32)); }
    bool Ok() const { return ok; }
    void Fail() { ok = false; }
    // The bytes that remain to be read.
    int64_t Remaining() const {
        if (buffer->type == BUFFER_WRAP) return buffer->size;
        return static_cast<int64_t>(buffer->size) - buffer->position;
    }

private:
    double Get(int32_t type) {
        double v = 0.0;
        if (ok && buffer->ReadReal(type, &v) != BUFFER_OK) ok = false;
        return ok ? v : 0.0;
    }
    IBuffer* buffer;
    bool ok = true;
};

// Every field of the record but the variables, in record order.
struct InstanceFields {
    int32_t id;
    bool deactivated;
    int32_t objectIndex;
    int32_t spriteIndex;
    float imageIndex, imageSpeed, imageXScale, imageYScale, imageAngle, imageAlpha;
    uint32_t imageBlend;
    int32_t maskIndex;
    float depth;
    bool precise;
    float x, y, xStart, yStart, xPrevious, yPrevious, direction, speed, friction, gravityDirection, gravity, hSpeed,
        vSpeed;
    int32_t bboxLeft, bboxRight, bboxTop, bboxBottom;
    bool visible, solid, persistent;
    int32_t alarm[INSTANCE_ALARM_COUNT];
    bool markedForDeletion;
    int32_t pathIndex;
    float pathPosition, pathPositionPrevious, pathSpeed, pathScale, pathOrientation;
    int32_t pathEndAction;
    float pathXStart, pathYStart;
    int32_t timelineIndex;
    float timelinePositionPrevious, timelinePosition, timelineSpeed;
    bool timelineRunning, timelineLoop, outsideRoom;
};

void ReadFields(RecordReader& r, InstanceFields& f) {
    f.id = r.S32();
    f.deactivated = r.Flag();
    f.objectIndex = r.S32();
    f.spriteIndex = r.S32();
    f.imageIndex = r.F32();
    f.imageSpeed = r.F32();
    f.imageXScale = r.F32();
    f.imageYScale = r.F32();
    f.imageAngle = r.F32();
    f.imageAlpha = r.F32();
    f.imageBlend = r.U32();
    f.maskIndex = r.S32();
    f.depth = r.F32();
    f.precise = r.Flag();
    f.x = r.F32();
    f.y = r.F32();
    f.xStart = r.F32();
    f.yStart = r.F32();
    f.xPrevious = r.F32();
    f.yPrevious = r.F32();
    f.direction = r.F32();
    f.speed = r.F32();
    f.friction = r.F32();
    f.gravityDirection = r.F32();
    f.gravity = r.F32();
    f.hSpeed = r.F32();
    f.vSpeed = r.F32();
    f.bboxLeft = r.S32();
    f.bboxRight = r.S32();
    f.bboxTop = r.S32();
    f.bboxBottom = r.S32();
    f.visible = r.Flag();
    f.solid = r.Flag();
    f.persistent = r.Flag();
    for (int32_t& a : f.alarm) a = r.S32();
    f.markedForDeletion = r.Flag();
    f.pathIndex = r.S32();
    f.pathPosition = r.F32();
    f.pathPositionPrevious = r.F32();
    f.pathSpeed = r.F32();
    f.pathScale = r.F32();
    f.pathOrientation = r.F32();
    f.pathEndAction = r.S32();
    f.pathXStart = r.F32();
    f.pathYStart = r.F32();
    f.timelineIndex = r.S32();
    f.timelinePositionPrevious = r.F32();
    f.timelinePosition = r.F32();
    f.timelineSpeed = r.F32();
    f.timelineRunning = r.Flag();
    f.timelineLoop = r.Flag();
    f.outsideRoom = r.Flag();
}

// Values read for the slots, kept until the whole record has been read.
struct SlotValues {
    ScriptValue* values = nullptr;
    int32_t count = 0;

    ~SlotValues() {
        for (int32_t i = 0; i < count; ++i) ScriptValue_Free(&values[i]);
        MEM_FREE(values);
    }
};

// The record's fixed fields, in record order, into a RecordWriter or PackedFields.
template <typename Sink>
void EmitFixedFields(const CInstance& c, Sink& s) {
    s.S32(c.id);
    s.Flag(c.deactivated);
    s.S32(c.objectIndex);
    s.S32(c.spriteIndex);
    s.F32(c.imageIndex);
    s.F32(c.imageSpeed);
    s.F32(c.imageXScale);
    s.F32(c.imageYScale);
    s.F32(c.imageAngle);
    s.F32(c.imageAlpha);
    s.U32(c.imageBlend);
    s.S32(c.maskIndex);
    s.F32(c.depth);
    s.Flag(c.precise);
    for (const float v : {c.x, c.y, c.xStart, c.yStart, c.xPrevious, c.yPrevious, c.direction, c.speed, c.friction,
                          c.gravityDirection, c.gravity, c.hSpeed, c.vSpeed}) {
        s.F32(v);
    }
    s.S32(c.bboxLeft);
    s.S32(c.bboxRight);
    s.S32(c.bboxTop);
    s.S32(c.bboxBottom);
    s.Flag(c.visible);
    s.Flag(c.solid);
    s.Flag(c.persistent);
    for (const int32_t a : c.alarm) s.S32(a);
    s.Flag(c.markedForDeletion);
    s.S32(c.pathIndex);
    for (const float v : {c.pathPosition, c.pathPositionPrevious, c.pathSpeed, c.pathScale, c.pathOrientation})
        s.F32(v);
    s.S32(c.pathEndAction);
    s.F32(c.pathXStart);
    s.F32(c.pathYStart);
    s.S32(c.timelineIndex);
    s.F32(c.timelinePositionPrevious);
    s.F32(c.timelinePosition);
    s.F32(c.timelineSpeed);
    s.Flag(c.timelineRunning);
    s.Flag(c.timelineLoop);
    s.Flag(c.outsideRoom);
}

// The record's value forms for a sink whose Put takes each value as it is stored
// (little-endian, a flag as a 32-bit 0 or 1).
template <typename Sink>
struct RawFields {
    void S32(int32_t v) { Self().Put(v); }
    void Flag(bool v) { Self().Put(static_cast<int32_t>(v ? 1 : 0)); }
    void U32(uint32_t v) { Self().Put(v); }
    void F32(float v) { Self().Put(v); }

private:
    Sink& Self() { return static_cast<Sink&>(*this); }
};

// The fixed fields gathered in a local block, with no per-value call: the fast
// form of a record written into a plain buffer.
struct PackedFields : RawFields<PackedFields> {
    static constexpr int32_t kCapacity = 512;
    uint8_t bytes[kCapacity];
    int32_t used = 0;
    bool overflow = false;
    template <typename T>
    void Put(T v) {
        if (used + static_cast<int32_t>(sizeof(T)) > kCapacity) {
            overflow = true;
            return;
        }
        std::memcpy(bytes + used, &v, sizeof(T));
        used += static_cast<int32_t>(sizeof(T));
    }
};

// The fixed fields written straight into the destination, which has room for all
// of them.
struct InPlaceFields : RawFields<InPlaceFields> {
    explicit InPlaceFields(uint8_t* start) : at(start) {}
    uint8_t* at;
    template <typename T>
    void Put(T v) {
        std::memcpy(at, &v, sizeof(T));
        at += sizeof(T);
    }
};

// Counts the fixed fields' bytes (the same for every instance).
struct CountedFields : RawFields<CountedFields> {
    int32_t bytes = 0;
    template <typename T>
    void Put(T) {
        bytes += static_cast<int32_t>(sizeof(T));
    }
};

int32_t FixedFieldBytes(const CInstance& c) {
    static const int32_t bytes = [&c] {
        CountedFields n;
        EmitFixedFields(c, n);
        return n.bytes;
    }();
    return bytes;
}

// Writes the whole record in place into a plain buffer when the gathered writes
// would hand it to the buffer as one run of bytes: no named variables, every slot
// a real, one block at most, and room for all of it (a grow buffer grown first,
// as they grow it). Otherwise answers false having written nothing.
bool WriteRecordInPlace(const CInstance& c, IBuffer* buffer) {
    if (buffer->inlineAccess != INLINE_ACCESS_PLAIN || c.properties.Count() != 0 || buffer->position < 0) return false;
    for (int32_t i = 0; i < c.slotCount; ++i) {
        if (c.slots[i].Kind() != KIND_REAL) return false;
    }
    const int64_t bytes = FixedFieldBytes(c) + 8 + int64_t{12} * c.slotCount;
    if (bytes > kBlockBytes) return false;
    const int64_t end = static_cast<int64_t>(buffer->position) + bytes;
    GrowFor(buffer, end);
    if (end > buffer->size) return false;
    InPlaceFields out(buffer->data + buffer->position);
    EmitFixedFields(c, out);
    out.S32(0);  // the count of an empty named-variable list
    out.S32(c.slotCount);
    for (int32_t i = 0; i < c.slotCount; ++i) {
        out.S32(static_cast<int32_t>(c.slots[i].kind));
        out.Put(c.slots[i].real);
    }
    buffer->position = static_cast<int32_t>(end);
    if (buffer->position > buffer->usedSize) buffer->usedSize = buffer->position;
    return true;
}

}  // namespace

bool CInstance::Serialise(IBuffer* buffer) {
    if (bboxDirty) ComputeBoundingBox();
    if (WriteRecordInPlace(*this, buffer)) return true;
    RecordWriter w(buffer);
    PackedFields packed;
    if (w.Gathered()) EmitFixedFields(*this, packed);
    if (w.Gathered() && !packed.overflow) {
        w.Append(packed.bytes, packed.used);
    } else {
        EmitFixedFields(*this, w);
    }
    if (properties.Count() == 0) {
        w.S32(0);  // the count of an empty list, as its own save writes it
    } else if (!w.Flush() || !properties->Save(buffer)) {
        return false;
    }
    w.S32(slotCount);
    for (int32_t i = 0; w.Ok() && i < slotCount; ++i) {
        if (w.GatherReal(slots[i])) continue;
        if (!w.Flush() || !ScriptValue_WriteToBuffer(&slots[i], buffer)) w.Fail();
    }
    return w.Flush();
}

bool CInstance::Deserialise(IBuffer* buffer, bool addToObjectList) {
    const int32_t start = buffer->position;
    RecordReader r(buffer);
    InstanceFields f{};
    ReadFields(r, f);

    auto* variables = r.Ok() ? new CVariableList() : nullptr;
    if (variables != nullptr && !variables->Load(buffer)) r.Fail();

    SlotValues stored;
    int32_t storedCount = r.Ok() ? r.S32() : 0;
    if (r.Ok() && (storedCount < 0 || storedCount * kMinValueBytes > r.Remaining())) r.Fail();
    if (r.Ok()) {
        if (storedCount != slotCount)
            LogConsole->Output("WARNING! game_load variable mismatch - unpredictable results!\n");
        const int32_t kept = storedCount < slotCount ? storedCount : slotCount;
        if (kept > 0) {
            stored.values = static_cast<ScriptValue*>(MEM_ALLOC_CLEAR(static_cast<size_t>(kept) * sizeof(ScriptValue)));
        }
        for (int32_t i = 0; i < storedCount; ++i) {
            if (i < kept) {
                if (!ScriptValue_ReadFromBuffer(&stored.values[i], buffer)) {
                    r.Fail();
                    break;
                }
                stored.count = i + 1;
                continue;
            }
            // Beyond the instance's slots: read and dropped.
            ScriptValue value = ScriptValue::Undefined();
            if (!ScriptValue_ReadFromBuffer(&value, buffer)) {
                r.Fail();
                break;
            }
            ScriptValue_Free(&value);
        }
    }
    if (!r.Ok()) {
        delete variables;
        buffer->Seek(0, start);
        return false;
    }

    ++Instances.MotionChanges;
    id = f.id;
    deactivated = f.deactivated;
    SetObjectIndex(f.objectIndex, addToObjectList && !deactivated);
    spriteIndex = f.spriteIndex;
    imageIndex = f.imageIndex;
    imageSpeed = f.imageSpeed;
    imageXScale = f.imageXScale;
    imageYScale = f.imageYScale;
    imageAngle = f.imageAngle;
    imageAlpha = f.imageAlpha;
    imageBlend = f.imageBlend;
    maskIndex = f.maskIndex;
    depth = f.depth;
    precise = f.precise;
    x = f.x;
    y = f.y;
    xStart = f.xStart;
    yStart = f.yStart;
    xPrevious = f.xPrevious;
    yPrevious = f.yPrevious;
    direction = f.direction;
    speed = f.speed;
    friction = f.friction;
    gravityDirection = f.gravityDirection;
    gravity = f.gravity;
    hSpeed = f.hSpeed;
    vSpeed = f.vSpeed;
    bboxLeft = f.bboxLeft;
    bboxRight = f.bboxRight;
    bboxTop = f.bboxTop;
    bboxBottom = f.bboxBottom;
    visible = f.visible;
    solid = f.solid;
    persistent = f.persistent;
    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) alarm[i] = f.alarm[i];
    SetMarkedForDeletion(f.markedForDeletion);
    pathIndex = f.pathIndex;
    pathPosition = f.pathPosition;
    pathPositionPrevious = f.pathPositionPrevious;
    pathSpeed = f.pathSpeed;
    pathScale = f.pathScale;
    pathOrientation = f.pathOrientation;
    pathEndAction = f.pathEndAction;
    pathXStart = f.pathXStart;
    pathYStart = f.pathYStart;
    timelineIndex = f.timelineIndex;
    timelinePositionPrevious = f.timelinePositionPrevious;
    timelinePosition = f.timelinePosition;
    timelineSpeed = f.timelineSpeed;
    timelineRunning = f.timelineRunning;
    timelineLoop = f.timelineLoop;
    outsideRoom = f.outsideRoom;

    // The loaded variables take the place of the old ones, which go with the temporary.
    properties.Swap(*variables);
    delete variables;

    for (int32_t i = 0; i < stored.count; ++i) ScriptValue_Replace(&slots[i], stored.values[i], &stored.values[i]);
    stored.count = 0;
    return true;
}
