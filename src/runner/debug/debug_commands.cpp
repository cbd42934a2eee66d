// The debugger's commands that the runner serves: instance records (7),
// breakpoints (9), steps (6), buffer blocks (16), and the contents (13) and edits
// (17) of the data structures; script objects (8), the interpreter's state (11)
// and array rows (12) are written in debug_state.cpp. Commands not served here answer false, and the link
// logs them.
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/code/code.h"
#include "core/code/line_table.h"
#include "core/console.h"
#include "core/registry/variable_access.h"
#include "core/registry/variable_registry.h"
#include "core/value/ibuffer.h"
#include "core/vm/vm.h"
#include "core/vm/vm_buffer.h"
#include "core/vm/vm_opcodes.h"
#include "data/buffer/buffer.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "net/debugger_wire.h"
#include "runner/debug/debug_link.h"
#include "runner/debug/debug_refs.h"
#include "runner/debug/debug_writers.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"

namespace {

// The debugger's table holds one entry fewer than the interpreter's.
constexpr int32_t kBreakpointLimit = 255;
// Bytes sent for one buffer block; WriteBuffers starts blocks at multiples of it.
constexpr int32_t kBufferBlock = 1024;
constexpr int32_t kStep = 6;
constexpr int32_t kBreakpoints = 9;
constexpr int32_t kBuffers = 16;
constexpr int32_t kInstances = 7;
constexpr int32_t kObjects = 8;
constexpr int32_t kInterpreterState = 11;
constexpr int32_t kArrays = 12;
constexpr int32_t kWatches = 10;
constexpr int32_t kSurfaces = 18;
constexpr int32_t kStructures = 13;
constexpr int32_t kSetStructureValue = 17;
// Most items one range block of a list, stack, queue, priority queue or map may carry.
constexpr int32_t kRangeLimit = 50;
// Most cells for which a grid is sent whole; a larger one is asked for column by column.
constexpr int32_t kGridCellLimit = 400;
// These numbers arrive in requests and are compared as they stand, so changing one changes the
// protocol.
enum StructureKind : uint32_t { kList = 0, kMap = 1, kStack = 2, kQueue = 3, kPriority = 4, kGrid = 5 };
// Sent in place of the total or the width when the structure does not exist.
constexpr uint32_t kAbsent = 0xFFFFFFFFu;

void WriteValue(DebugReply& reply, const ScriptValue* value) { DebugWrite_Value(reply, value); }

// The count rule of a range block: the total, then the items sent.
int32_t WriteCountClamped(DebugReply& reply, int32_t total, int32_t* start) {
    reply.U32(static_cast<uint32_t>(total));
    int32_t k = 0;
    // A negative start asks for everything at once: 30 items are all sent, while for 60 only the
    // total goes out and the sender has to ask by range. Any other start gives up to 50 items from
    // there, so of 120 items start 40 sends 50, start 100 sends 20 and start 130 sends none. start
    // is set to 0 through the pointer so that callers can index with it.
    if (*start < 0) {
        *start = 0;
        k = total <= kRangeLimit ? total : 0;
    } else {
        k = total - *start;
        if (k < 0) k = 0;
        if (k > kRangeLimit) k = kRangeLimit;
    }
    reply.U32(static_cast<uint32_t>(k));
    return k;
}

// The index comes from the debugger as an unsigned number, so a negative one turns into a huge
// value and fails the single comparison. The entry itself may be null, which callers treat like an
// index out of range.
template <typename T>
T* Live(DS_IndexTable<T>& table, uint32_t index) {
    return index < static_cast<uint32_t>(table.Count()) ? table.Entries()[index] : nullptr;
}

// False for an unknown kind, which writes nothing.
bool WriteStructure(DebugReply& reply, uint32_t kind, uint32_t index, int32_t start) {
    // A case that finds its structure writes the block and returns. One that does not breaks out
    // of the switch to the kAbsent word at the end, so leaving a case by break means the structure
    // is absent.
    switch (kind) {
        case kList: {
            const CDS_List* list = Live(DS.Lists, index);
            if (list == nullptr) break;
            const int32_t k = WriteCountClamped(reply, list->Size(), &start);
            for (int32_t i = 0; i < k; ++i) WriteValue(reply, list->GetItem(start + i));
            return true;
        }
        case kStack: {
            const CDS_Stack* stack = Live(DS.Stacks, index);
            if (stack == nullptr) break;
            const int32_t k = WriteCountClamped(reply, stack->Size(), &start);
            // Items go out from the top of the stack downwards: with 5 items and start 0 the
            // indices are 4, 3, 2, 1, 0. SetStructureValue counts positions the same way.
            for (int32_t i = 0; i < k; ++i) WriteValue(reply, stack->GetItem(stack->Size() - 1 - start - i));
            return true;
        }
        case kQueue: {
            const CDS_Queue* queue = Live(DS.Queues, index);
            if (queue == nullptr) break;
            const int32_t k = WriteCountClamped(reply, queue->Size(), &start);
            // Positions count from the head of the queue, so they are offset by HeadIndex and are
            // not plain slot numbers.
            for (int32_t i = 0; i < k; ++i) WriteValue(reply, queue->GetSlot(queue->HeadIndex() + start + i));
            return true;
        }
        case kPriority: {
            const CDS_Priority* priority = Live(DS.Priorities, index);
            if (priority == nullptr) break;
            const int32_t k = WriteCountClamped(reply, priority->Size(), &start);
            for (int32_t i = 0; i < k; ++i) {
                // Each item is a pair, the value and then its priority as a double. A missing
                // priority is sent as 0.0 so that the pair stays complete.
                WriteValue(reply, priority->GetValue(start + i));
                const ScriptValue* p = priority->GetPriority(start + i);
                reply.F64(p != nullptr ? p->real : 0.0);
            }
            return true;
        }
        case kGrid: {
            const CDS_Grid* grid = Live(DS.Grids, index);
            if (grid == nullptr) break;
            const int32_t width = grid->Width();
            const int32_t height = grid->Height();
            reply.U32(static_cast<uint32_t>(width));
            reply.U32(static_cast<uint32_t>(height));
            int32_t first = start;
            int32_t columns = 0;
            // A negative start sends the whole grid if it has at most 400 cells: 20 x 20 is sent,
            // while 21 x 20 sends 0 columns. Any other start names one column. The product is
            // taken in 64 bits so that large sizes cannot overflow it.
            if (start < 0) {
                first = 0;
                columns = static_cast<int64_t>(width) * height <= kGridCellLimit ? width : 0;
            } else {
                columns = start < width ? 1 : 0;
            }
            reply.U32(static_cast<uint32_t>(columns));
            for (int32_t c = 0; c < columns; ++c)
                for (int32_t row = 0; row < height; ++row) WriteValue(reply, grid->GetCell(first + c, row));
            return true;
        }
        case kMap: {
            const CDS_Map* map = Live(DS.Maps, index);
            if (map == nullptr) break;
            const int32_t size = map->Size();
            const int32_t k = WriteCountClamped(reply, size, &start);
            const MapPair* pair = map->FindFirst();
            // A map has no access by position, so the walk goes from pair to pair by key until
            // start pairs are passed. Reaching a late range therefore costs a walk over everything
            // before it.
            for (int32_t skipped = 0; pair != nullptr && skipped < start; ++skipped) pair = map->FindNext(&pair->key);
            for (int32_t i = 0; i < k; ++i) {
                if (pair == nullptr) {
                    LogConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, start, k);
                    continue;
                }
                WriteValue(reply, &pair->key);
                WriteValue(reply, &pair->value);
                pair = map->FindNext(&pair->key);
            }
            return true;
        }
        default:
            return false;  // an unknown kind writes nothing
    }
    reply.U32(kAbsent);
    return true;
}

// Each request entry is three 32-bit words, hence the 12 bytes given to Count. Kind, index and
// start are repeated ahead of each block, with a negative start shown as 0, while WriteStructure
// still gets the original value because its sign selects the mode.
bool WriteStructures(DebugRequest& request, DebugReply& reply) {
    const int32_t n = request.Count(static_cast<int32_t>(request.U32()), 12);
    reply.U32(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t kind = request.U32();
        const uint32_t index = request.U32();
        const int32_t start = request.S32();
        reply.U32(kind);
        reply.U32(index);
        reply.U32(static_cast<uint32_t>(start < 0 ? 0 : start));
        WriteStructure(reply, kind, index, start);
    }
    return true;
}

// The instance record: each field is what the builtin variable of its name reads,
// in the width the debugger expects ('f' f32, 'u' u32, 's' s32); alarm is read at
// 0..11. Fields 57 to 74 (the phy_ names) are zeros without a physics body.
struct InstanceField {
    const char* name;
    char width;
    int32_t arrayIndex;
};
// The order is the record's layout: entry i describes word i of WriteInstance, which fills most
// words by number. A field added or moved here must be moved there as well.
constexpr InstanceField kInstanceFields[] = {
    {"id", 'u', 0},
    {"object_index", 'u', 0},
    {"x", 'f', 0},
    {"y", 'f', 0},
    {"direction", 'f', 0},
    {"friction", 'f', 0},
    {"gravity", 'f', 0},
    {"gravity_direction", 'f', 0},
    {"hspeed", 'f', 0},
    {"vspeed", 'f', 0},
    {"speed", 'f', 0},
    {"xprevious", 'f', 0},
    {"yprevious", 'f', 0},
    {"sprite_index", 'u', 0},
    {"image_alpha", 'f', 0},
    {"image_angle", 'f', 0},
    {"image_blend", 'u', 0},
    {"image_index", 'f', 0},
    {"image_number", 'u', 0},
    {"image_speed", 'f', 0},
    {"image_xscale", 'f', 0},
    {"image_yscale", 'f', 0},
    {"alarm", 'u', 0},
    {"alarm", 'u', 1},
    {"alarm", 'u', 2},
    {"alarm", 'u', 3},
    {"alarm", 'u', 4},
    {"alarm", 'u', 5},
    {"alarm", 'u', 6},
    {"alarm", 'u', 7},
    {"alarm", 'u', 8},
    {"alarm", 'u', 9},
    {"alarm", 'u', 10},
    {"alarm", 'u', 11},
    {"path_index", 'u', 0},
    {"path_position", 'f', 0},
    {"path_positionprevious", 'f', 0},
    {"path_endaction", 'u', 0},
    {"path_scale", 'f', 0},
    {"path_speed", 'f', 0},
    {"path_orientation", 'f', 0},
    {"xstart", 'f', 0},
    {"ystart", 'f', 0},
    {"persistent", 'u', 0},
    {"depth", 'f', 0},
    {"visible", 'u', 0},
    {"mask_index", 's', 0},
    {"solid", 'u', 0},
    {"bbox_top", 's', 0},
    {"bbox_bottom", 's', 0},
    {"bbox_left", 's', 0},
    {"bbox_right", 's', 0},
    {"sprite_width", 'f', 0},
    {"sprite_height", 'f', 0},
    {"sprite_xoffset", 'f', 0},
    {"sprite_yoffset", 'f', 0},
    {"phy_active", 'u', 0},
    {"phy_fixed_rotation", 'u', 0},
    {"phy_angular_velocity", 'f', 0},
    {"phy_linear_velocity_x", 'f', 0},
    {"phy_linear_velocity_y", 'f', 0},
    {"phy_speed_x", 'f', 0},
    {"phy_speed_y", 'f', 0},
    {"phy_position_x", 'f', 0},
    {"phy_position_y", 'f', 0},
    {"phy_rotation", 'f', 0},
    {"phy_bullet", 'u', 0},
    {"phy_com_x", 'f', 0},
    {"phy_com_y", 'f', 0},
    {"phy_dynamic", 'u', 0},
    {"phy_kinematic", 'u', 0},
    {"phy_inertia", 'f', 0},
    {"phy_mass", 'f', 0},
    {"phy_sleeping", 'u', 0},
    {"timeline_index", 'u', 0},
    {"timeline_running", 'u', 0},
    {"timeline_speed", 'f', 0},
    {"timeline_position", 'f', 0},
    {"timeline_loop", 'u', 0},
};
// The number 79 is also written into FieldVariables, ReadBuiltin and WriteInstance, so this stops
// the build when the table changes without them.
static_assert(sizeof(kInstanceFields) / sizeof(kInstanceFields[0]) == 79);
// Counted from 0, unlike the numbers in the comment on the table: words 56 to 73 are the physics
// fields, and 74 is timeline_index.
constexpr int32_t kFirstPhysicsField = 56;
constexpr int32_t kPhysicsFieldCount = 18;

// The builtin variable of each field, found once per set of builtin variables.
struct FieldVariables {
    // variables holds table indices, negative where no builtin variable was found. count starts at
    // -1, which no real count equals, so the first read fills the cache.
    int32_t variables[79] = {};
    uint32_t generation = 0;
    int32_t count = -1;
};
FieldVariables g_fields;

// Answers 0.0 when the variable is unknown, has no getter, its getter fails or the value is not a
// number, so a record keeps its fixed length.
double ReadBuiltin(CInstance* instance, int32_t fieldIndex) {
    // Either number changing means the table of builtin variables is no longer the one the indices
    // were taken from, so all names are looked up again.
    if (g_fields.generation != BuiltinVariable.Generation || g_fields.count != BuiltinVariable.Count) {
        for (int32_t i = 0; i < 79; ++i) g_fields.variables[i] = BuiltinVariable_Find(kInstanceFields[i].name);
        g_fields.generation = BuiltinVariable.Generation;
        g_fields.count = BuiltinVariable.Count;
    }
    const InstanceField& field = kInstanceFields[fieldIndex];
    const int32_t index = g_fields.variables[fieldIndex];
    if (index < 0 || BuiltinVariable.Table[index].getter == nullptr) return 0.0;
    ScriptValue out = ScriptValue::Real(0.0);
    double value = 0.0;
    if (BuiltinVariable.Table[index].getter(instance, field.arrayIndex, &out)) {
        if (out.Kind() == KIND_REAL || out.Kind() == KIND_BOOL) value = out.real;
        if (out.Kind() == KIND_INT32) value = out.v32;
        if (out.Kind() == KIND_INT64) value = static_cast<double>(out.v64);
    }
    // The getter may have left a value that owns memory, such as a string, so it is freed even
    // when its kind was not used.
    ScriptValue_Free(&out);
    return value;
}

// Copies the bits and does not convert: 1.0f becomes 0x3F800000, where a cast would give 1. memcpy
// avoids the undefined behaviour of reading a float through an integer pointer.
uint32_t FloatWord(float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    return word;
}

// A getter's value in the field's width.
uint32_t GetterWord(CInstance* instance, int32_t fieldIndex) {
    const double value = ReadBuiltin(instance, fieldIndex);
    if (kInstanceFields[fieldIndex].width == 'f') return FloatWord(static_cast<float>(value));
    // The bounds cover signed and unsigned fields together, from -2^31 to 2^32 - 1. Negative
    // values go through int32_t first, since converting a negative double straight to unsigned is
    // undefined; -1.0 becomes 0xFFFFFFFF and 3000000000.0 stays as it is.
    const double clamped = value < -2147483648.0 ? -2147483648.0 : value > 4294967295.0 ? 4294967295.0 : value;
    return clamped < 0 ? static_cast<uint32_t>(static_cast<int32_t>(clamped)) : static_cast<uint32_t>(clamped);
}

// The fields that are plain copies of the instance's own are read from it (what
// their getters answer); the sprite measures, the frame count and the physics
// values go through their getters.
void WriteInstance(DebugReply& reply, CInstance* instance) {
    // The box words are read straight from the instance below, so a stale box has to be computed
    // before that.
    if (instance->bboxDirty) instance->ComputeBoundingBox();
    const CInstance& in = *instance;
    // The array starts uninitialised, so each of the 79 words must be set on every path before the
    // copy at the end.
    uint32_t words[79];
    const auto f = [](float value) { return FloatWord(value); };
    const auto u = [](int32_t value) { return static_cast<uint32_t>(value); };
    words[0] = u(in.id);
    words[1] = u(in.objectIndex);
    words[2] = f(in.x);
    words[3] = f(in.y);
    words[4] = f(in.direction);
    words[5] = f(in.friction);
    words[6] = f(in.gravity);
    words[7] = f(in.gravityDirection);
    words[8] = f(in.hSpeed);
    words[9] = f(in.vSpeed);
    words[10] = f(in.speed);
    words[11] = f(in.xPrevious);
    words[12] = f(in.yPrevious);
    words[13] = u(in.spriteIndex);
    words[14] = f(in.imageAlpha);
    words[15] = f(in.imageAngle);
    words[16] = in.imageBlend;
    words[17] = f(in.imageIndex);
    words[18] = GetterWord(instance, 18);
    words[19] = f(in.imageSpeed);
    words[20] = f(in.imageXScale);
    words[21] = f(in.imageYScale);
    // The alarms fill words 22 to 33, next to path_index at 34, which fits only while there are 12
    // of them.
    for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) words[22 + i] = u(in.alarm[i]);
    words[34] = u(in.pathIndex);
    words[35] = f(in.pathPosition);
    words[36] = f(in.pathPositionPrevious);
    words[37] = u(in.pathEndAction);
    words[38] = f(in.pathScale);
    words[39] = f(in.pathSpeed);
    words[40] = f(in.pathOrientation);
    words[41] = f(in.xStart);
    words[42] = f(in.yStart);
    words[43] = in.persistent ? 1u : 0u;
    words[44] = f(in.depth);
    words[45] = in.visible ? 1u : 0u;
    words[46] = u(in.maskIndex);
    words[47] = in.solid ? 1u : 0u;
    words[48] = u(in.bboxTop);
    words[49] = u(in.bboxBottom);
    words[50] = u(in.bboxLeft);
    words[51] = u(in.bboxRight);
    // Words 52 to 55 are the sprite's measures; without a sprite they are 0 and the getters are
    // not called.
    for (int32_t i = 52; i < kFirstPhysicsField; ++i) words[i] = in.spriteIndex >= 0 ? GetterWord(instance, i) : 0u;
    const bool body = in.physicsObject != nullptr;
    for (int32_t i = kFirstPhysicsField; i < kFirstPhysicsField + kPhysicsFieldCount; ++i)
        words[i] = body ? GetterWord(instance, i) : 0u;
    words[74] = u(in.timelineIndex);
    words[75] = in.timelineRunning ? 1u : 0u;
    words[76] = f(in.timelineSpeed);
    words[77] = f(in.timelinePosition);
    words[78] = in.timelineLoop ? 1u : 0u;
    // The record goes out as one block of 79 x 4 = 316 bytes, in the byte order of the machine.
    std::memcpy(reply.Extend(sizeof words), words, sizeof words);
    // The instance variables: id base 100,000 plus the slot; unset slots are skipped.
    const ZQObjectBase* object = Variable_ObjectOf(instance);
    DebugWrite_Variables(reply, object->slots, true, DEBUG_INSTANCE_ID_BASE, object->slotCount);
}

}  // namespace

// The kind word goes first and tells the reader how much follows: 8 bytes for a real, bool, 64-bit
// integer or reference, 4 for a 32-bit integer, the text for a string. Kinds without a case here
// are the kind word alone, and so is a null pointer, sent as undefined.
void DebugWrite_Value(DebugReply& reply, const ScriptValue* value) {
    if (value == nullptr) {
        reply.U32(KIND_UNDEFINED);
        return;
    }
    // The stored kind word is sent whole, while the switch goes by what Kind() answers.
    reply.U32(value->kind);
    switch (value->Kind()) {
        case KIND_REAL:
        case KIND_BOOL:
            reply.F64(value->real);
            break;
        case KIND_STRING:
            reply.Text(ScriptValue_GetString(value));
            break;
        case KIND_ARRAY:
            // Arrays, pointers and objects are not written out but named by a 64-bit reference.
            reply.U64(DebugRef_Array(value->arr));
            break;
        case KIND_PTR:
            reply.U64(DebugRef_Pointer(value->ptr));
            break;
        case KIND_OBJECT:
            reply.U64(DebugRef_Object(value->obj));
            break;
        case KIND_INT32:
            reply.S32(value->v32);
            break;
        case KIND_INT64:
            reply.U64(static_cast<uint64_t>(value->v64));
            break;
        default:
            break;
    }
}

// Writes a count and then an id and a value for each slot in use. The id is idBase plus the slot,
// so with base 100,000 slot 3 is 100,003 even when slots before it were skipped.
void DebugWrite_Variables(DebugReply& reply, const ScriptValue* slots, bool enabled, int32_t idBase, int32_t count) {
    // How many slots are set is known only after the loop, so room for the count is kept here and
    // filled in by Patch.
    const size_t at = reply.Placeholder();
    if (!enabled || slots == nullptr) return;
    uint32_t n = 0;
    for (int32_t slot = 0; slot < count; ++slot) {
        const ScriptValue& value = slots[slot];
        // The mask leaves out the other bits of the kind word, so an unset slot is recognised
        // whatever they hold.
        if ((value.kind & KIND_MASK) == KIND_UNSET) continue;
        reply.S32(idBase + slot);
        DebugWrite_Value(reply, &value);
        ++n;
    }
    reply.Patch(at, n);
}

// Gives the writer inside the unnamed namespace a name that other files can call.
void DebugWrite_Instance(DebugReply& reply, CInstance* instance) { WriteInstance(reply, instance); }

namespace {

// Each id is answered with the id and a flag, 1 followed by the record or 0 alone, so one missing
// instance does not shift the entries after it. Negative ids are not looked up.
void WriteInstances(DebugRequest& request, DebugReply& reply) {
    const int32_t n = request.Count(static_cast<int32_t>(request.U32()), 4);
    reply.U32(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t id = request.S32();
        reply.U32(static_cast<uint32_t>(id));
        CInstance* instance = id >= 0 ? Instance_Find(id) : nullptr;
        if (instance == nullptr) {
            reply.U32(0);
            continue;
        }
        reply.U32(1);
        WriteInstance(reply, instance);
    }
}

// The slot is freed before the copy, so value must not be the slot itself or something only the
// slot keeps alive.
void Replace(ScriptValue* slot, const ScriptValue* value) {
    ScriptValue_Free(slot);
    ScriptValue_Copy(slot, value);
}

// Positions mean the same as in WriteStructure, so an item can be edited by the position it was
// listed at. row matters only for grids. False means that nothing was changed.
bool SetStructureValue(uint32_t kind, uint32_t index, uint32_t position, uint32_t row, const ScriptValue* value) {
    // A position above 2^31 - 1 becomes negative here, which the at < 0 tests below refuse.
    const auto at = static_cast<int32_t>(position);
    switch (kind) {
        case kList: {
            CDS_List* list = Live(DS.Lists, index);
            ScriptValue* slot = list != nullptr ? list->GetItem(at) : nullptr;
            if (slot == nullptr) return false;
            Replace(slot, value);
            return true;
        }
        case kStack: {
            CDS_Stack* stack = Live(DS.Stacks, index);
            if (stack == nullptr || at < 0 || at >= stack->Size()) return false;
            // Position 0 is the top, as in the listing. GetItem answers a const pointer, and the
            // cast allows the edit in place.
            Replace(const_cast<ScriptValue*>(stack->GetItem(stack->Size() - 1 - at)), value);
            return true;
        }
        case kQueue: {
            CDS_Queue* queue = Live(DS.Queues, index);
            if (queue == nullptr || at < 0 || at >= queue->Size()) return false;
            Replace(const_cast<ScriptValue*>(queue->GetSlot(queue->HeadIndex() + at)), value);
            return true;
        }
        case kMap: {
            CDS_Map* map = Live(DS.Maps, index);
            if (map == nullptr || at < 0 || at >= map->Size()) return false;
            MapPair* pair = map->FindFirst();
            // Repeats the walk of WriteStructure, so the position fits the listing as long as the
            // map has not changed in between.
            for (int32_t n = 0; pair != nullptr && n < at; ++n) pair = map->FindNext(&pair->key);
            if (pair == nullptr) return false;
            // Only the value is replaced; the pair keeps its key and with it its place in the map.
            Replace(&pair->value, value);
            return true;
        }
        case kPriority: {
            CDS_Priority* priority = Live(DS.Priorities, index);
            const ScriptValue* slot = priority != nullptr ? priority->GetValue(at) : nullptr;
            if (slot == nullptr) return false;
            // The value changes while its priority stays, so the order of the queue is not
            // affected.
            Replace(const_cast<ScriptValue*>(slot), value);
            return true;
        }
        case kGrid: {
            CDS_Grid* grid = Live(DS.Grids, index);
            // Reading the cell first serves as the bounds test for both column and row, so SetCell
            // is reached only for a cell that exists.
            if (grid == nullptr || grid->GetCell(at, static_cast<int32_t>(row)) == nullptr) return false;
            grid->SetCell(at, static_cast<int32_t>(row), value);
            return true;
        }
        default:
            return false;
    }
}

// The fields have to be read in the order they were sent. Type 1 is followed by a text and any
// other type by a double, so the type must be known before the value can be read.
void SetStructure(DebugRequest& request, DebugReply& reply) {
    const uint32_t kind = request.U32();
    const uint32_t index = request.U32();
    const uint32_t position = request.U32();
    const uint32_t row = request.U32();
    const uint32_t valueType = request.U32();
    ScriptValue value = ScriptValue::Real(0.0);
    if (valueType == 1) {
        const std::string text = request.Text();
        ScriptValue_SetString(&value, text.c_str());
    } else {
        value = ScriptValue::Real(request.F64());
    }
    reply.U32(SetStructureValue(kind, index, position, row, &value) ? 1u : 0u);
    // The value is freed whether or not the edit was made, since a string set above would
    // otherwise leak.
    ScriptValue_Free(&value);
}

// The instruction starts of each bytecode block, decoded once per request.
std::unordered_map<const uint8_t*, std::vector<bool>> g_starts;

// An active breakpoint has overwritten the instruction word in the code. The saved word is looked
// up by address, because the length of the instruction can only be worked out from the original. A
// word equal to the marker but without an entry is returned as it is.
uint32_t CodeWord(const uint8_t* at) {
    uint32_t word;
    std::memcpy(&word, at, 4);
    if (word != VM_BREAKPOINT_WORD) return word;
    for (const VMBreakpoint& entry : VMDebug.Breakpoints)
        if (entry.position == at) return entry.savedWord;
    return word;
}

// Instructions differ in length, so the starts can be found only by walking from the beginning:
// lengths of 4, 8 and 4 bytes give starts at 0, 4 and 12. The reference stays valid until g_starts
// is cleared, since adding other blocks does not move it.
const std::vector<bool>& InstructionStarts(const VMBuffer* block) {
    auto found = g_starts.find(block->code);
    if (found != g_starts.end()) return found->second;
    std::vector<bool> starts(static_cast<size_t>(block->length), false);
    // The loop ends when fewer than 4 bytes remain, so a whole word can be read at each pc.
    for (int32_t pc = 0; pc + 4 <= block->length;) {
        starts[static_cast<size_t>(pc)] = true;
        pc += VM_InstructionBytes(CodeWord(block->code + pc));
    }
    return g_starts[block->code] = std::move(starts);
}

// The instruction word a position names, or null when it is not the start of an
// instruction of a live bytecode block.
uint8_t* InstructionAt(uint64_t position) {
    uint32_t offset = 0;
    const CCode* code = DebugRef_FindBytecode(position, &offset);
    if (code == nullptr) return nullptr;
    const VMBuffer* block = code->bytecode;
    // The sum is taken in 64 bits so that a large offset cannot wrap. The test also keeps the
    // index into the starts below within range, so it must come first.
    if (static_cast<int64_t>(offset) + 4 > block->length) return nullptr;
    // A breakpoint set in the middle of an instruction would overwrite its operand and not its
    // opcode, so such positions are refused.
    if (!InstructionStarts(block)[offset]) return nullptr;
    return block->code + offset;
}

// Removed breakpoints may leave gaps in the table, so the entries with a position are counted one
// by one.
int32_t FilledBreakpoints() {
    int32_t n = 0;
    for (const VMBreakpoint& entry : VMDebug.Breakpoints) n += entry.position != nullptr ? 1 : 0;
    return n;
}

void SetBreakpoints(DebugRequest& request) {
    // The decoded starts are keyed by the address of the code, which could belong to another block
    // by the time of the next request.
    g_starts.clear();
    // An entry is 12 bytes: a 64-bit position and a 32-bit flag, 0 to remove and anything else to
    // set.
    const int32_t n = request.Count(request.S32(), 12);
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t position = request.U64();
        const bool set = request.U32() != 0;
        uint8_t* at = InstructionAt(position);
        // Both fields have been read by now, so skipping an unusable position leaves the request
        // at the start of the next entry.
        if (at == nullptr) continue;
        if (!set) {
            VM_BreakpointRemove(at);
            continue;
        }
        bool present = false;
        for (const VMBreakpoint& entry : VMDebug.Breakpoints) present = present || entry.position == at;
        // A position already in the table is not added twice. The count is taken again for each
        // entry, as earlier entries of the same request may have changed it.
        if (!present && FilledBreakpoints() < kBreakpointLimit) VM_BreakpointAdd(at);
    }
}

// Stores where execution stands now, as source text, line and call depth, and then ends the pause
// in the chosen mode. With no code running the text is null, the line -1 and the depth 0, so
// nothing from an earlier step remains.
void SetStep(int32_t mode) {
    const VMExecState* state = VMRun.CurrentState;
    if (state != nullptr && state->codeObject != nullptr) {
        const CCode* code = state->codeObject;
        VMDebug.Step.sourceText = code->sourceText;
        VMDebug.Step.line = Source_GetLine(LineTable_Find(code->lineTable, state->instructionPc), code->sourceText);
        VMDebug.Step.callDepth = state->callDepth;
    } else {
        VMDebug.Step.sourceText = nullptr;
        VMDebug.Step.line = -1;
        VMDebug.Step.callDepth = 0;
    }
    DebugLink.Paused = false;
    VMDebug.Step.mode = mode;
}

// Each entry, an index and a block number, is answered with the buffer's size, type, alignment and
// position, then the offset and length of the block and its bytes. A buffer that does not exist
// gets its index and 0xFFFFFFFF only.
void WriteBuffers(DebugRequest& request, DebugReply& reply) {
    const int32_t n = request.Count(request.S32(), 8);
    reply.U32(static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const int32_t index = request.S32();
        const uint32_t blockNumber = request.U32();
        reply.U32(static_cast<uint32_t>(index));
        IBuffer* buffer = Buffer_Data(index);
        if (buffer == nullptr) {
            reply.U32(0xFFFFFFFFu);
            continue;
        }
        const int64_t size = buffer->size;
        // The product is taken in 64 bits, as a block number from the request times 1024 can
        // exceed 32 bits.
        int64_t offset = int64_t{blockNumber} * kBufferBlock;
        // A block past the end is replaced by the last one: for 2500 bytes block 5 would start at
        // 5120, so (2499 / 1024) x 1024 = 2048 is sent with 452 bytes. The - 1 matters for exact
        // multiples, where 2048 bytes would otherwise give an empty block at 2048. The offset sent
        // back tells which block it is.
        if (offset >= size) offset = size > 0 ? (size - 1) / kBufferBlock * kBufferBlock : 0;
        int64_t length = size - offset;
        if (length > kBufferBlock) length = kBufferBlock;
        if (length < 0) length = 0;
        reply.U32(static_cast<uint32_t>(size));
        reply.U32(static_cast<uint32_t>(buffer->type));
        reply.U32(static_cast<uint32_t>(buffer->alignment));
        reply.U32(static_cast<uint32_t>(buffer->position));
        reply.U32(static_cast<uint32_t>(offset));
        reply.U32(static_cast<uint32_t>(length));
        reply.Raw(buffer->GetData() + offset, static_cast<size_t>(length));
    }
}

// The writer of a command answered with a reply; null for the others.
using ReplyWriter = void (*)(DebugRequest& request, DebugReply& reply);
// Only commands that need nothing but a request and a reply belong here; steps, breakpoints and
// structure contents are handled directly in DebugLink_Command.
ReplyWriter ReplyWriterOf(int32_t command) {
    switch (command) {
        case kBuffers:
            return WriteBuffers;
        case kInstances:
            return WriteInstances;
        case kObjects:
            return DebugCmd_Objects;
        case kInterpreterState:
            return DebugCmd_VMState;
        case kArrays:
            return DebugCmd_Arrays;
        case kSurfaces:
            return DebugCmd_Surfaces;
        case kWatches:
            return DebugCmd_Watches;
        case kSetStructureValue:
            return SetStructure;
        default:
            return nullptr;
    }
}

}  // namespace

// A null reply means the command came without a wish for an answer. Steps and breakpoints are
// accepted only that way and all the others only with a reply. Where the two do not match, the
// answer is false before anything is read from the request.
bool DebugLink_Command(int32_t command, DebugRequest& request, DebugReply* reply) {
    switch (command) {
        case kStep:
            if (reply != nullptr) return false;
            SetStep(request.S32());
            return true;
        case kBreakpoints:
            if (reply != nullptr) return false;
            SetBreakpoints(request);
            return true;
        case kStructures:
            return reply != nullptr && WriteStructures(request, *reply);
        default:
            break;
    }
    const ReplyWriter writer = ReplyWriterOf(command);
    if (writer == nullptr || reply == nullptr) return false;
    writer(request, *reply);
    return true;
}

// Resetting g_fields puts its count back to -1, so the next instance record looks up all the names
// again. The swap with an empty map gives back its memory as well as its entries.
void DebugCmd_Reset() {
    g_fields = FieldVariables{};
    std::unordered_map<const uint8_t*, std::vector<bool>>().swap(g_starts);
}
