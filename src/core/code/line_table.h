// Line tables map bytecode offsets to positions in a code's source text; the
// runtime error report and the debugger turn them into line numbers and line texts.
#pragma once

#include <cstdint>

class VMBuffer;

// One line-table entry. The table is a VMBuffer whose bytes are these entries in
// increasing code offset.
struct LineTableEntry {
    int32_t codeOffset;      // byte offset of an instruction in the code
    int32_t sourcePosition;  // index into the code's source text
};
static_assert(sizeof(LineTableEntry) == 8, "line-table entries are two int32s");

// The last entry whose code offset is at or before `pc` (a byte offset into the
// code); null for a null or empty table, or when the first entry is beyond pc.
const LineTableEntry* LineTable_Find(const VMBuffer* table, int32_t pc);

// The 1-based line of the entry's position in `source`, or -1 for a null entry or
// text. A "#line <name> <number>" marker line before the position renumbers the
// lines after it; when `outName` is given and a marker was found, it receives a
// MemoryManager copy of the marker's name (free it with MEM_FREE), else null.
int32_t Source_GetLine(const LineTableEntry* entry, const char* source, char** outName = nullptr);

// The text of the source line holding the entry's position (at most 255 bytes,
// without its line end), or "<unknown source line>" for a null entry or text.
// The answer lives in a shared buffer that the next call overwrites.
const char* Source_GetLineText(const LineTableEntry* entry, const char* source);
