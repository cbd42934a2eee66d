/*
 * Serializes the loaded game's static description into one debugger reply as six tagged sections.
 * The writers all append to the same DebugReply, so the order of the calls and of the fields
 * inside them is the packet layout, and a change here needs the same change in the reader. Where a
 * count is known only after filtering or walking a list, a placeholder is reserved first and
 * patched after the loop. Bytecode itself travels once, in the first section; later sections point
 * to code by index and DebugRef_Bytecode reference.
 */
#include "runner/debug/debug_game_structure.h"

#include <cstring>
#include <vector>

#include "core/code/code.h"
#include "core/console.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_registry.h"
#include "core/vm/vm_buffer.h"
#include "net/debugger_wire.h"
#include "runner/debug/debug_refs.h"
#include "runner/events/event.h"
#include "runner/events/timeline.h"
#include "runner/loader/game_data.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"

namespace {

// Event types sent per object: create to key release (the trigger type is not).
constexpr int32_t kSentEventTypes = 11;
// Tied to VARIABLE_ID_SLOT_BASE by the static_assert in WriteNames, which makes that base 100000:
// global names are numbered from 0 and the second name list from 100000.
constexpr int32_t kLocalIdBase = 200000;
// The game's string table is named by a reference of its own kind.
constexpr uint64_t kStringTableReference = uint64_t{0x02} << DEBUG_REF_KIND_SHIFT;

void WriteCode(DebugReply& reply) {
    reply.U32(DebugTag('C', 'O', 'D', 'E'));
    const size_t count = reply.Placeholder();
    uint32_t n = 0;
    for (const CCode* code = Code_ListHead(); code != nullptr; code = code->next, ++n) {
        reply.U32(static_cast<uint32_t>(code->index));
        reply.Text(code->name);
        const VMBuffer* bytes = code->bytecode;
        // A code object with no usable bytecode still sends an empty block, so the record keeps
        // its three fields. Testing the length for above zero also keeps a negative one from
        // turning into a huge unsigned size in the cast.
        if (bytes != nullptr && bytes->code != nullptr && bytes->length > 0) {
            reply.Bytes(bytes->code, static_cast<uint32_t>(bytes->length));
        } else {
            reply.Bytes(nullptr, 0);
        }
    }
    reply.Patch(count, n);
}

// Writes the same three fields whether or not there is code; null code gives index 0xFFFFFFFF and
// a null name, so the reader need not branch.
void WriteEventCode(DebugReply& reply, const CCode* code) {
    reply.U32(static_cast<uint32_t>(code != nullptr ? code->index : -1));
    reply.U64(DebugRef_Bytecode(code));
    reply.Text(code != nullptr ? code->name : nullptr);
}

void WriteObjects(DebugReply& reply) {
    reply.U32(DebugTag('O', 'B', 'J', '_'));
    const size_t count = reply.Placeholder();
    uint32_t n = 0;
    // Without a created hash table the section is still sent, with its count patched to 0.
    if (Object.Table_Hash.IsCreated()) {
        HashIterator<CObject> it;
        for (const CObject* o = Object.Table_Hash.First(&it); o != nullptr; o = it.Advance(), ++n) {
            reply.U32(static_cast<uint32_t>(o->index));
            reply.U32(o->flags & (OBJECT_FLAG_SOLID | OBJECT_FLAG_VISIBLE | OBJECT_FLAG_PERSISTENT));
            reply.U32(static_cast<uint32_t>(o->sprite));
            reply.U32(static_cast<uint32_t>(o->mask));
            reply.U32(static_cast<uint32_t>(o->depth));
            reply.U32(static_cast<uint32_t>(o->parentIndex));
            reply.Text(o->name);
            // The event type is not written: the reader gets it from the position, so a type with
            // no events must still send its zero count.
            for (int32_t type = 0; type < kSentEventTypes; ++type) {
                const ObjectEventTable& table = o->eventTables[type];
                const size_t present = reply.Placeholder();
                uint32_t events = 0;
                for (int32_t number = 0; number < table.count; ++number) {
                    const CEvent* event = table.events != nullptr ? table.events[number] : nullptr;
                    // Gaps in the table are skipped, which is why the event number is sent with
                    // each entry. With events present only at 0 and 3 of a table of 4, the count
                    // is 2 and the numbers are 0 and 3.
                    if (event == nullptr || !event->IsPresent()) continue;
                    reply.U32(static_cast<uint32_t>(number));
                    WriteEventCode(reply, event->code);
                    ++events;
                }
                reply.Patch(present, events);
            }
        }
    }
    reply.Patch(count, n);
}

void WriteScripts(DebugReply& reply) {
    reply.U32(DebugTag('S', 'C', 'R', 'T'));
    const int32_t count = Script_GetCount();
    // A negative count is sent as 0, which agrees with the loop below running no times.
    reply.U32(static_cast<uint32_t>(count < 0 ? 0 : count));
    for (int32_t i = 0; i < count; ++i) {
        // A missing script keeps its entry, with index -1, so that the position in the list
        // remains the script number.
        const CCode* code = Script_Exists(i) ? Script_GetCodeObject(i) : nullptr;
        const int32_t index = code != nullptr ? code->index : -1;
        reply.S32(index);
        // The reference is present only after a non-negative index, so the reader must look at the
        // index before it knows the entry's length. WriteEventCode differs: it sends the reference
        // in either case.
        if (index >= 0) reply.U64(DebugRef_Bytecode(code));
        reply.Text(Script_Exists(i) ? Script_GetName(i) : nullptr);
    }
}

// Sends id and name for each named slot. Empty slots are left out, so the id is explicit: slot 3
// goes out as 3 with base 0 and as 100003 with VARIABLE_ID_SLOT_BASE.
void WriteVariableNames(DebugReply& reply, bool global, int32_t idBase) {
    const size_t count = reply.Placeholder();
    uint32_t n = 0;
    const int32_t slots = Variable_NameSlotCount(global);
    for (int32_t slot = 0; slot < slots; ++slot) {
        const char* name = Variable_NameAtSlot(global, slot);
        if (name == nullptr) continue;
        reply.S32(idBase + slot);
        reply.Text(name);
        ++n;
    }
    reply.Patch(count, n);
}

void WriteNames(DebugReply& reply) {
    reply.U32(DebugTag('F', 'U', 'N', 'C'));
    reply.U32(static_cast<uint32_t>(Builtin.Count));
    for (int32_t i = 0; i < Builtin.Count; ++i) reply.Text(Builtin_Entry(i)->name);
    // The variable table counts as ended at its first null name, even below Count. The length is
    // found first because it must precede the names.
    int32_t named = 0;
    while (named < BuiltinVariable.Count && BuiltinVariable.Table[named].name != nullptr) ++named;
    reply.U32(static_cast<uint32_t>(named));
    for (int32_t i = 0; i < named; ++i) reply.Text(BuiltinVariable.Table[i].name);
    WriteVariableNames(reply, true, 0);
    WriteVariableNames(reply, false, VARIABLE_ID_SLOT_BASE);
    reply.U32(0);  // local names: no list is kept
    static_assert(kLocalIdBase == 2 * VARIABLE_ID_SLOT_BASE);
    reply.U64(kStringTableReference);
    const int32_t strings = GameData_StringCount();
    reply.U32(static_cast<uint32_t>(strings < 0 ? 0 : strings));
    for (int32_t i = 0; i < strings; ++i) reply.Text(GameData_String(i));
}

// The placed-instance names of the debug-information file, read for each packet:
// u32 count, then count text offsets (from the file's first byte, at the text's
// first byte with its u32 length just before it and a zero after it; 0 for none).
// A table that does not lie whole inside the file, or any entry that does not,
// gives no names at all.
uint32_t Load32(const uint8_t* at) {
    // Copying through memcpy allows offsets that are not four-byte aligned; the value is taken in
    // the machine's own byte order.
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// Collects pointers into debug.file, not copies, so they hold only while that buffer does. On
// false the vector may already contain some names, and the caller has to discard them.
bool ReadInstanceNames(const GameDebugInfo& debug, std::vector<const char*>* names) {
    // The product is taken in 64 bits: a count of 0x40000000 would wrap to 0 in 32 bits and pass
    // the size test.
    if (debug.instanceCount < 0 || debug.instanceCodes < debug.file ||
        static_cast<uint64_t>(debug.instanceCount) * 4 > debug.instanceCodesSize)
        return false;
    const uint64_t fileSize = debug.fileSize;
    names->reserve(static_cast<size_t>(debug.instanceCount));
    for (int32_t i = 0; i < debug.instanceCount; ++i) {
        const uint32_t offset = Load32(debug.instanceCodes + 4 * static_cast<size_t>(i));
        if (offset == 0) {
            names->push_back(nullptr);
            continue;
        }
        // Besides the lower limit, this keeps the four length bytes at offset - 4 within the file
        // before they are read.
        if (offset < 12 || offset > fileSize) return false;
        const uint64_t length = Load32(debug.file + offset - 4);
        // The size test must come first, since it makes the read of the closing zero valid. Offset
        // 100 with length 5 needs a file of at least 106 bytes and a zero at byte 105.
        if (uint64_t{offset} + length + 1 > fileSize || debug.file[offset + length] != 0) return false;
        const char* text = reinterpret_cast<const char*>(debug.file + offset);
        // Names are passed on as C strings, so a zero inside the stated length would cut one
        // short; it counts as damage instead.
        if (std::memchr(text, 0, static_cast<size_t>(length)) != nullptr) return false;
        names->push_back(text);
    }
    return true;
}

// Returns an empty table both when there is no debug information and when it is damaged; only
// damage is logged. Callers then send null names.
std::vector<const char*> InstanceNameTable() {
    const GameDebugInfo& debug = GameData_DebugInfo();
    std::vector<const char*> names;
    if (debug.file == nullptr || debug.instanceCodes == nullptr) return names;
    if (!ReadInstanceNames(debug, &names)) {
        LogConsole->Output("Debug information: the placed-instance name table is damaged; no names are sent\n");
        names.clear();
    }
    return names;
}

void WriteCreationCodes(DebugReply& reply) {
    const std::vector<const char*> names = InstanceNameTable();
    uint32_t written = 0;  // entries over all rooms: the k of the name table
    reply.U32(DebugTag('C', 'C', 'O', 'D'));
    const int32_t rooms = Room_Count();
    reply.U32(static_cast<uint32_t>(rooms < 0 ? 0 : rooms));
    for (int32_t r = 0; r < rooms; ++r) {
        const CRoom* room = Room_Get(r);
        reply.Text(room != nullptr ? room->name : Room_GetName(r));
        const CCode* creation = room != nullptr ? room->creationCode : nullptr;
        if (creation != nullptr) {
            reply.U32(static_cast<uint32_t>(creation->index));
            reply.U64(DebugRef_Bytecode(creation));
        } else {
            // No reference follows this marker, so a room without creation code has a shorter
            // record.
            reply.U32(0xFFFFFFFFu);
        }
        const size_t count = reply.Placeholder();
        uint32_t n = 0;
        const int32_t placed = room != nullptr ? room->placedInstanceCount : 0;
        for (int32_t i = 0; i < placed; ++i) {
            const RoomInstanceRecord& record = room->placedInstances[i];
            if (record.id < 0) continue;
            const CCode* code = Code_GetByIndex(record.creationCode);
            // Records skipped here or above must not advance the name index, because the name
            // table is matched only against entries actually sent. If room 0 sends two entries,
            // the first one sent for room 1 takes names[2].
            if (code == nullptr || code->index == -1) continue;
            reply.U32(static_cast<uint32_t>(code->index));
            reply.U64(DebugRef_Bytecode(code));
            // A table that is empty or too short costs only the name; the entry is still sent.
            reply.Text(written < names.size() ? names[written] : nullptr);
            ++written;
            reply.U32(static_cast<uint32_t>(record.id));
            ++n;
        }
        reply.Patch(count, n);
    }
}

void WriteTimelines(DebugReply& reply) {
    reply.U32(DebugTag('T', 'M', 'L', 'N'));
    const int32_t count = TimeLine_Count();
    reply.U32(static_cast<uint32_t>(count < 0 ? 0 : count));
    for (int32_t t = 0; t < count; ++t) {
        reply.Text(TimeLine_NameOrNull(t));
        const CTimeLine* line = TimeLine_Data(t);
        // Zero moments for a missing timeline also keeps the loop from dereferencing the null
        // line.
        const int32_t moments = line != nullptr ? line->GetMomentCount() : 0;
        reply.U32(static_cast<uint32_t>(moments));
        for (int32_t m = 0; m < moments; ++m) {
            const TimelineEntry entry = line->GetMomentEvent(m);
            const CCode* code = nullptr;
            // An entry holds either a script or an event, so the script test has to come before it
            // is read as an event. An entry of 0 is neither and goes out with index -1.
            if (TimelineEntry_IsScript(entry)) {
                code = Script_GetCodeObject(TimelineEntry_Script(entry));
            } else if (entry != 0) {
                code = TimelineEntry_Event(entry)->code;
            }
            reply.U32(static_cast<uint32_t>(line->GetMomentTime(m)));
            reply.U32(static_cast<uint32_t>(code != nullptr ? code->index : -1));
            reply.U64(DebugRef_Bytecode(code));
        }
    }
}

}  // namespace

void DebugGame_WriteStructure(DebugReply& reply) {
    WriteCode(reply);
    WriteObjects(reply);
    WriteScripts(reply);
    WriteNames(reply);
    WriteCreationCodes(reply);
    WriteTimelines(reply);
}
