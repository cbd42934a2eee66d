// libFuzzer target: the text-form readers of the six container kinds, and the
// memory stream's zlib block reader. The first input byte chooses the reader
// (bits 0-2: list, stack, queue, priority, grid, map, zlib block, map), the
// legacy flag (bit 3) and whether the rest is taken as
// the binary record, handed to the reader as hex text (bit 4 clear), or as the
// text itself (bit 4 set). Each container starts with known contents; a reader
// that answers false must leave them exactly as they were, and one that answers
// true must give a container whose own text reads back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/value/value.h"
#include "data/buffer/memory_stream.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"

namespace {

std::string Take(char* text) {
    std::string out = text != nullptr ? text : "";
    MEM_FREE(text);
    return out;
}

void Check(bool condition) {
    if (!condition) std::abort();
}

std::string Hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * size);
    for (size_t i = 0; i < size; ++i) {
        out += digits[data[i] >> 4];
        out += digits[data[i] & 0xF];
    }
    return out;
}

// Known contents: a string, a real and a 64-bit integer.
template <typename Fill>
void Seed(Fill fill) {
    ScriptValue text = ScriptValue::Undefined();
    ScriptValue_NewString(&text, "seed");
    const ScriptValue real = ScriptValue::Real(2.5);
    const ScriptValue big = ScriptValue::Int64(7);
    fill(&text);
    fill(&real);
    fill(&big);
    ScriptValue_Free(&text);
}

template <typename C>
C Fresh() {
    return C();
}
template <>
CDS_Grid Fresh<CDS_Grid>() {
    return CDS_Grid(0, 0);
}

// Reads the text into a seeded container; checks the promise of the answer.
// The container's own text is in the standard form, whatever the input's.
template <typename C, typename Read>
void Exercise(C& container, const std::string& text, bool legacy, Read read) {
    const std::string before = Take(container.Write());
    if (!read(container, text.c_str(), legacy)) {
        Check(Take(container.Write()) == before);
        return;
    }
    const std::string written = Take(container.Write());
    C again = Fresh<C>();
    Check(read(again, written.c_str(), false));
    Check(Take(again.Write()) == written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    RunFlags.Chained = true;
    RunFlags.HeadlessNoDialogs = true;
    RunFlags.HeadlessNoConsole = true;
    const uint8_t mode = data[0];
    const bool legacy = (mode & 8) != 0;
    const std::string text =
        (mode & 16) != 0 ? std::string(reinterpret_cast<const char*>(data + 1), size - 1) : Hex(data + 1, size - 1);
    switch (mode & 7) {
        case 0: {
            CDS_List list;
            Seed([&](const ScriptValue* v) { list.Add(v); });
            Exercise(list, text, legacy, [](CDS_List& c, const char* t, bool legacy) { return c.Read(t, legacy); });
            break;
        }
        case 1: {
            CDS_Stack stack;
            Seed([&](const ScriptValue* v) { stack.Push(v); });
            Exercise(stack, text, legacy, [](CDS_Stack& c, const char* t, bool legacy) { return c.Read(t, legacy); });
            break;
        }
        case 2: {
            CDS_Queue queue;
            Seed([&](const ScriptValue* v) { queue.Enqueue(v); });
            queue.Dequeue();
            Exercise(queue, text, legacy, [](CDS_Queue& c, const char* t, bool legacy) {
                if (!c.Read(t, legacy)) return false;
                // Whatever the text said, the queue's operations stay inside its slots.
                Check(0 <= c.HeadIndex() && c.HeadIndex() <= c.TailIndex() && c.TailIndex() <= c.Slots());
                return true;
            });
            break;
        }
        case 3: {
            CDS_Priority priority;
            Seed([&](const ScriptValue* v) { priority.Add(v, v); });
            Exercise(priority, text, legacy, [](CDS_Priority& c, const char* t, bool legacy) {
                if (!c.Read(t, legacy)) return false;
                c.FindMin();
                c.FindMax();
                return true;
            });
            break;
        }
        case 4: {
            CDS_Grid grid(2, 2);
            Seed([&](const ScriptValue* v) { grid.SetCell(1, 1, v); });
            Exercise(grid, text, legacy, [](CDS_Grid& c, const char* t, bool legacy) { return c.Read(t, legacy); });
            break;
        }
        case 5:
        case 7: {
            // The map reader takes any text; what it builds writes and reads again.
            CDS_Map map(64);
            map.Read(text.c_str());
            const std::string written = Take(map.Write());
            CDS_Map again(64);
            again.Read(written.c_str());
            Check(again.Size() == map.Size());
            break;
        }
        default: {  // 6
            CStream source(0);
            source.WriteBytes(data + 1, static_cast<int32_t>(size - 1));
            source.SetPosition(0);
            CStream* inflated = ZDecompressStream(&source);
            Check(source.GetPosition() <= source.GetSize());
            CStream_Delete(inflated);
            break;
        }
    }
    return 0;
}
