// Open files: a file held whole in memory. Opening reads the whole file into a
// growable buffer; reads, writes and seeks work on that buffer; closing a
// writable handle writes the contents back in one piece. No operating-system
// file stays open between calls.
//
// Paths given here are exact paths that the caller has already mapped through
// the save-area mapping (core/save_area.h): reads take the file at that
// path, the write-back replaces the file at that path.
#pragma once

#include <cstdint>

class Buffer_Standard;

struct LoadSaveFile {
    Buffer_Standard* buffer;  // the contents (grow, alignment 1); its size is the capacity
    bool textMode;            // the mode letters held 't'
    char* fileName;           // owned copy of the path, writable handles only
    bool writable;            // written back on close
    int32_t length;           // content bytes (at most the buffer's size)
};

// Mode letters: 't' text; 'r' or 'a' read the file first; 'w', 'a' or '+'
// writable; 'a' puts the position at the end. A text-mode read skips a leading
// UTF-8 byte-order mark (files longer than 2 bytes). Answers null when nothing
// was read and the mode is not writable.
LoadSaveFile* LoadSave_fopen(const char* path, const char* mode);
// Writes a writable named handle back (folders created), then frees it; answers
// whether the write-back worked (true when there was nothing to write).
bool LoadSave_fclose(LoadSaveFile* file);
// Writes a writable named handle back and keeps it open.
bool LoadSave_fflush(LoadSaveFile* file);
// A handle over a copy of the bytes, read-only.
LoadSaveFile* LoadSave_fopenMemory(const void* bytes, int32_t size);

int32_t LoadSave_ftell(const LoadSaveFile* file);
// Origin 0 from the start (negative gives 0, no upper limit), 1 relative (never
// below 0), 2 from the end (size - offset, clamped into 0..size); other origins
// change nothing. Answers the new position.
int32_t LoadSave_fseek(LoadSaveFile* file, int32_t offset, int32_t origin);
int32_t LoadSave_fsize(const LoadSaveFile* file);
bool LoadSave_feof(const LoadSaveFile* file);
// True at the end or when the next byte is CR or LF.
bool LoadSave_IsEoln(const LoadSaveFile* file);
// The next byte as a signed 8-bit value; at the end -1, the position still moving
// one past the end.
int32_t LoadSave_fgetc(LoadSaveFile* file);
// Skips white space and reads a decimal number (sign, fraction, exponent) that
// lies wholly in the contents; answers the bytes consumed, or 0 with *out 0 and
// the position unchanged when no number starts there.
int32_t LoadSave_ReadReal(LoadSaveFile* file, double* out);
// Byte runs at the position: answer the bytes moved. Writes past the end grow the
// contents (a gap left by a seek is zero-filled).
int32_t LoadSave_fread(void* destination, int32_t elementSize, int32_t count, LoadSaveFile* file);
int32_t LoadSave_fwrite(const void* source, int32_t elementSize, int32_t count, LoadSaveFile* file);
// Writes the text with every LF that does not follow a CR written as CR LF.
int32_t LoadSave_fputs(LoadSaveFile* file, const char* text);
// Empties the contents (position 0, length 0).
void LoadSave_Truncate(LoadSaveFile* file);

// The decimal number (sign, fraction, exponent) after any white space at the
// start of text[0..n): answers the bytes up to its end with *out its value, or 0
// with *out 0 when no number starts there. Hexadecimal, "inf" and "nan" are not
// numbers here.
int32_t Text_ReadDecimal(const uint8_t* text, int32_t n, double* out);
