#include "core/code/line_table.h"

#include <climits>
#include <cstring>

#include "core/memory_manager.h"
#include "core/vm/vm_buffer.h"

namespace {

constexpr char kLineMarker[] = "#line ";
constexpr size_t kLineMarkerLength = sizeof kLineMarker - 1;
constexpr size_t kLineTextCapacity = 256;

char g_lineText[kLineTextCapacity];

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// Reads a decimal number as atoi does (leading blanks, a sign, digits), clamped to
// the int32 range instead of overflowing.
int64_t ReadNumber(const char* p) {
    while (IsBlank(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    int64_t value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > static_cast<int64_t>(INT_MAX) + 1) value = static_cast<int64_t>(INT_MAX) + 1;
    }
    return negative ? -value : value;
}

int32_t ClampToInt32(int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int32_t>(v);
}

// A "#line <name> <number>" marker at `line`: answers the number and hands out a
// copy of the name when asked.
int64_t ReadMarker(const char* line, char** outName) {
    const char* name = line + kLineMarkerLength;
    while (IsBlank(*name)) ++name;
    const char* end = name;
    while (*end != '\0' && *end != '\n' && !IsBlank(*end)) ++end;
    if (outName != nullptr) {
        size_t n = static_cast<size_t>(end - name);
        char* copy = static_cast<char*>(MEM_ALLOC(n + 1));
        std::memcpy(copy, name, n);
        copy[n] = '\0';
        *outName = copy;
    }
    return ReadNumber(end);
}

bool IsMarker(const char* line) { return std::strncmp(line, kLineMarker, kLineMarkerLength) == 0; }

bool IsContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

const LineTableEntry* LineTable_Find(const VMBuffer* table, int32_t pc) {
    if (table == nullptr || table->code == nullptr || table->length < static_cast<int32_t>(sizeof(LineTableEntry))) {
        return nullptr;
    }
    const auto* entries = reinterpret_cast<const LineTableEntry*>(table->code);
    const size_t count = static_cast<size_t>(table->length) / sizeof(LineTableEntry);
    const LineTableEntry* found = nullptr;
    for (size_t i = 0; i < count && entries[i].codeOffset <= pc; ++i) found = &entries[i];
    return found;
}

int32_t Source_GetLine(const LineTableEntry* entry, const char* source, char** outName) {
    if (outName != nullptr) *outName = nullptr;
    if (entry == nullptr || source == nullptr) return -1;
    const int64_t length = static_cast<int64_t>(std::strlen(source));
    int64_t p = entry->sourcePosition;
    if (p > length) p = length - 1;
    if (p < 0) return -1;

    // Count the line feeds before the position, walking back to the nearest marker.
    // The start of the text counts as a line start, so a marker on the first line
    // renumbers as well.
    int64_t lines = 0;
    for (int64_t i = p - 1; i >= 0; --i) {
        if (source[i] != '\n') continue;
        if (IsMarker(source + i + 1)) return ClampToInt32(ReadMarker(source + i + 1, outName) + lines - 1);
        ++lines;
    }
    if (IsMarker(source)) return ClampToInt32(ReadMarker(source, outName) + lines - 1);
    return ClampToInt32(lines + 1);
}

const char* Source_GetLineText(const LineTableEntry* entry, const char* source) {
    if (entry == nullptr || source == nullptr) return "<unknown source line>";

    // The position counts UTF-8 characters; past the end it means the last character.
    int64_t characters = 0;
    for (const char* s = source; *s != '\0'; ++s) {
        if (!IsContinuationByte(static_cast<unsigned char>(*s))) ++characters;
    }
    int64_t n = entry->sourcePosition;
    if (n > characters - 1) n = characters - 1;

    const char* s = source;
    const char* lineStart = source;
    for (int64_t walked = 0; walked < n && *s != '\0'; ++walked) {
        const bool lineFeed = *s == '\n';
        ++s;
        while (IsContinuationByte(static_cast<unsigned char>(*s))) ++s;
        if (lineFeed) lineStart = s;
    }

    // Copy up to the line end, never splitting a character at the buffer's end.
    size_t copied = 0;
    for (const char* c = lineStart; *c != '\0' && *c != '\r' && *c != '\n';) {
        size_t width = 1;
        while (IsContinuationByte(static_cast<unsigned char>(c[width]))) ++width;
        if (copied + width > kLineTextCapacity - 1) break;
        std::memcpy(g_lineText + copied, c, width);
        copied += width;
        c += width;
    }
    g_lineText[copied] = '\0';
    return g_lineText;
}
