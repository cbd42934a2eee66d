/*
 * Gives byte-level reads, writes and seeks over a file's contents held in one growable buffer.
 * LoadSave_fopen or LoadSave_fopenMemory makes the handle, and the calls after that share two
 * numbers: the buffer's position, where the next read or write starts, and the handle's length,
 * where the contents end inside a possibly larger buffer. Writes reach the disk only through
 * LoadSave_fflush, which LoadSave_fclose calls before it frees everything. Number reading goes
 * through Text_ReadDecimal, which also works on plain bytes without a handle.
 */
#include "data/file/open_file.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/value_string.h"
#include "data/buffer/buffer.h"

namespace {

LoadSaveFile* NewHandle(Buffer_Standard* buffer, int32_t length) {
    // The cleared allocation leaves fileName null and writable false, so a handle is never written
    // back unless LoadSave_fopen sets both.
    auto* file = static_cast<LoadSaveFile*>(MEM_ALLOC_CLEAR(sizeof(LoadSaveFile)));
    file->buffer = buffer;
    file->length = length;
    return file;
}

// Makes room for the contents to reach `end` bytes, doubling the capacity so that
// a file written byte by byte is copied a logarithmic number of times.
bool Reserve(LoadSaveFile* file, int64_t end) {
    Buffer_Standard* buffer = file->buffer;
    if (end <= buffer->size) return true;
    // This test must come before the clamp below, which needs its lower bound `end` to be no
    // greater than its upper bound.
    if (end > BUFFER_MAX_SIZE) return false;
    int64_t capacity = std::max<int64_t>(static_cast<int64_t>(buffer->size) * 2, 256);
    // Doubling alone may not cover one large write: from 256 bytes, an end of 257 gives 512, but
    // an end of 1000 gives 1000.
    capacity = std::clamp<int64_t>(capacity, end, BUFFER_MAX_SIZE);
    const int32_t keepPosition = buffer->position;
    buffer->Resize(static_cast<int32_t>(capacity));
    buffer->position = keepPosition;  // Resize resets a position past the old size
    return buffer->size >= end;
}

bool IsSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Length of the decimal number at text[0..n): sign, digits, fraction, exponent;
// 0 when none starts there.
int32_t NumberLength(const uint8_t* text, int32_t n) {
    // Digits are counted on both sides of the point, so "5." and ".5" are numbers while "." and
    // "+" are not.
    int32_t i = 0;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    int32_t digits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is scanned with its own index and taken only if a digit follows: "12e+" has
        // length 2, and "12e+3" has length 5.
        int32_t j = i + 1;
        if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < n && IsDigit(text[j])) {
            while (j < n && IsDigit(text[j])) ++j;
            i = j;
        }
    }
    return i;
}

}  // namespace

LoadSaveFile* LoadSave_fopen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    const bool text = std::strchr(mode, 't') != nullptr;
    const bool reading = std::strchr(mode, 'r') != nullptr || std::strchr(mode, 'a') != nullptr;
    const bool writable =
        std::strchr(mode, 'w') != nullptr || std::strchr(mode, 'a') != nullptr || std::strchr(mode, '+') != nullptr;
    const bool appending = std::strchr(mode, 'a') != nullptr;

    LoadSaveFile* file = nullptr;
    if (reading) {
        int32_t size = 0;
        uint8_t* bytes = LoadSave_LoadWholeFile(path, &size);
        if (bytes != nullptr) {
            file = NewHandle(new Buffer_Standard(bytes, size, BUFFER_GROW, 1, true), size);
            file->buffer->allocatedSize = std::max(size, 1);
            if (text && size > 2 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
                file->buffer->position = 3;
            }
        }
    }
    if (writable) {
        // No handle yet means that the mode did not read or that the read gave nothing, so "a" or
        // "r+" on an absent file starts empty.
        if (file == nullptr) {
            file = NewHandle(new Buffer_Standard(0, BUFFER_GROW, 1), 0);
        } else if (appending) {
            // The move to the end happens once, at opening; after a seek, writes land at the new
            // position even in append mode. It also replaces the position set after a byte-order
            // mark.
            file->buffer->position = file->length;
        }
        file->fileName = String_Dup(path);
        file->writable = true;
    }
    if (file != nullptr) file->textMode = text;
    return file;
}

LoadSaveFile* LoadSave_fopenMemory(const void* bytes, int32_t size) {
    if (size < 0) size = 0;
    auto* buffer = new Buffer_Standard(size, BUFFER_GROW, 1);
    if (size > 0 && bytes != nullptr) std::memcpy(buffer->data, bytes, static_cast<size_t>(size));
    return NewHandle(buffer, size);
}

bool LoadSave_fflush(LoadSaveFile* file) {
    if (file == nullptr || !file->writable || file->fileName == nullptr) return true;
    // Only the first `length` bytes are written; the rest of the buffer is spare capacity.
    return LoadSave_WriteWholeFile(file->fileName, file->buffer->data, file->length);
}

bool LoadSave_fclose(LoadSaveFile* file) {
    if (file == nullptr) return true;
    // The flush needs both the name and the buffer, so it comes before they are freed. The handle
    // is gone even when the answer is false, so a caller that wants to retry must call
    // LoadSave_fflush first.
    const bool ok = LoadSave_fflush(file);
    MEM_FREE(file->fileName);
    delete file->buffer;
    MEM_FREE(file);
    return ok;
}

int32_t LoadSave_ftell(const LoadSaveFile* file) { return file->buffer->position; }

int32_t LoadSave_fsize(const LoadSaveFile* file) { return file->length; }

int32_t LoadSave_fseek(LoadSaveFile* file, int32_t offset, int32_t origin) {
    int32_t& position = file->buffer->position;
    switch (origin) {
        case 0:
            position = std::max(offset, 0);
            break;
        case 1:
            // The sum is made in 64 bits so that a large offset cannot overflow before it is
            // clamped.
            position = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(position) + offset, 0, INT32_MAX));
            break;
        case 2:
            // The offset counts backwards: with 100 bytes, 10 gives 90, 150 gives 0 and a negative
            // offset gives 100.
            position = file->length - std::min(std::max(offset, 0), file->length);
            break;
        default:
            break;
    }
    return position;
}

bool LoadSave_feof(const LoadSaveFile* file) { return file->buffer->position >= file->length; }

bool LoadSave_IsEoln(const LoadSaveFile* file) {
    if (LoadSave_feof(file)) return true;
    const uint8_t c = file->buffer->data[file->buffer->position];
    return c == '\r' || c == '\n';
}

int32_t LoadSave_fgetc(LoadSaveFile* file) {
    int32_t& position = file->buffer->position;
    if (position >= file->length) {
        // The position stops at INT32_MAX, since repeated reads past the end would otherwise
        // overflow it.
        if (position < INT32_MAX) ++position;
        return -1;
    }
    return static_cast<int8_t>(file->buffer->data[position++]);
}

int32_t Text_ReadDecimal(const uint8_t* text, int32_t n, double* out) {
    *out = 0;
    int32_t at = 0;
    while (at < n && IsSpace(text[at])) ++at;
    const int32_t length = NumberLength(text + at, n - at);
    // Returning here also guards the text[at] below: when the text is empty or all white space,
    // `at` equals n and there is no byte to look at.
    if (length == 0) return 0;
    // from_chars takes no leading '+'.
    const int32_t skip = text[at] == '+' ? 1 : 0;
    const char* first = reinterpret_cast<const char*>(text + at + skip);
    const char* last = reinterpret_cast<const char*>(text + at + length);
    double value = 0;
    const auto answer = std::from_chars(first, last, value);
    if (answer.ec == std::errc::result_out_of_range) {
        // Beyond a double's range: what the C library rounds it to (infinity or 0).
        value = std::strtod(std::string(first, last).c_str(), nullptr);
    }
    *out = value;
    // The count includes the skipped white space: "  +1.5x" answers 6, two spaces and four
    // characters.
    return at + length;
}

int32_t LoadSave_ReadReal(LoadSaveFile* file, double* out) {
    *out = 0;
    const int32_t start = file->buffer->position;
    if (start < 0 || start >= file->length) return 0;
    const int32_t consumed = Text_ReadDecimal(file->buffer->data + start, file->length - start, out);
    // With no number, consumed is 0, so even the white space that was skipped stays unread.
    file->buffer->position = start + consumed;
    return consumed;
}

int32_t LoadSave_fread(void* destination, int32_t elementSize, int32_t count, LoadSaveFile* file) {
    const int64_t want = static_cast<int64_t>(elementSize) * count;
    const int32_t position = file->buffer->position;
    if (destination == nullptr || want <= 0 || position < 0 || position >= file->length) return 0;
    // A short read moves whatever is left, even part of an element: 4 elements of 4 bytes with 10
    // bytes left answer 10.
    const int64_t got = std::min<int64_t>(want, file->length - position);
    std::memcpy(destination, file->buffer->data + position, static_cast<size_t>(got));
    file->buffer->position = position + static_cast<int32_t>(got);
    return static_cast<int32_t>(got);
}

int32_t LoadSave_fwrite(const void* source, int32_t elementSize, int32_t count, LoadSaveFile* file) {
    const int64_t bytes = static_cast<int64_t>(elementSize) * count;
    if (source == nullptr || bytes <= 0) return 0;
    Buffer_Standard* buffer = file->buffer;
    const int64_t position = std::max(buffer->position, 0);
    const int64_t end = position + bytes;
    // Nothing has changed yet when this fails, so a write is done whole or not at all.
    // buffer->data is read only after this call, because growing may move the bytes.
    if (!Reserve(file, end)) return 0;
    // Reserve zero-fills growth; a gap left earlier inside the capacity is cleared here.
    if (position > file->length)
        std::memset(buffer->data + file->length, 0, static_cast<size_t>(position - file->length));
    std::memcpy(buffer->data + position, source, static_cast<size_t>(bytes));
    buffer->position = static_cast<int32_t>(end);
    // Overwriting inside the contents keeps the length; only a write that ends past it extends the
    // file.
    if (end > file->length) file->length = static_cast<int32_t>(end);
    buffer->usedSize = file->length;
    return static_cast<int32_t>(bytes);
}

int32_t LoadSave_fputs(LoadSaveFile* file, const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    int32_t written = 0;
    const char* run = text;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\n' && (p == text || p[-1] != '\r')) {
            written += LoadSave_fwrite(run, 1, static_cast<int32_t>(p - run), file);
            written += LoadSave_fwrite("\r", 1, 1, file);
            // The new run starts at the LF itself, so the LF goes out with the text after it:
            // "a\nb" is written as "a", CR, then LF and "b", and answers 4.
            run = p;
        }
    }
    written += LoadSave_fwrite(run, 1, static_cast<int32_t>(std::strlen(run)), file);
    return written;
}

void LoadSave_Truncate(LoadSaveFile* file) {
    // The capacity and the old bytes stay in the buffer; LoadSave_fwrite clears from the length up
    // to its position, so they do not reappear in a gap.
    file->length = 0;
    file->buffer->position = 0;
    file->buffer->usedSize = 0;
}
