// What the readers of the game data image below the loader (runner/world,
// runner/events) take from it: the bounds-checked view of the image, the chunk a
// reader is handed, the error a reader records, the image's version and the code
// table's checks. It ranks below world and events, beside the run state; the
// loader (runner/loader/game_data.h) finds, checks and walks the image and
// implements these; its readers include only this header.
#pragma once

#include <cstdint>

// A chunk tag from its four letters in file order ("GEN8" is the bytes G, E, N, 8).
constexpr uint32_t ChunkTag(const char (&letters)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(letters[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(letters[3])) << 24;
}

// Bounds-checked access to an image. Offsets count from the image's first byte.
struct GameImageView {
    const uint8_t* base = nullptr;
    uint32_t size = 0;

    bool Contains(uint32_t offset, uint64_t length) const {
        return offset <= size && length <= static_cast<uint64_t>(size - offset);
    }
    // Little-endian reads that answer false outside the image.
    bool ReadU32(uint32_t offset, uint32_t* out) const;
    bool ReadI32(uint32_t offset, int32_t* out) const;
    // Unchecked read of a position already checked.
    uint32_t U32(uint32_t offset) const;
    // The text whose first byte lies at `offset` ({uint32 length, bytes, NUL}, the
    // offset pointing past the length): null for offset 0 or a text that does not
    // lie whole inside the image with its terminator.
    const char* Text(uint32_t offset, uint32_t* length = nullptr) const;
};

// One chunk handed to a reader: its data lies at image offset `offset`.
struct GameDataChunk {
    uint32_t tag = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    uint8_t* data = nullptr;
};

// The loaded image.
const GameImageView& GameData_View();
// The header's version byte (it chooses record layouts; 15 and above: the new
// format) and whether the image is of the new format.
int32_t GameData_Version();
bool GameData_NewFormat();

// A non-empty CODE chunk was seen.
bool GameData_CodePresent();
// True when `codeIndex` names an entry of the code table (events, scripts and
// creation codes are checked with it when their chunks are read).
bool GameData_IsValidCodeIndex(int32_t codeIndex);

// The parent chain check for the object reader: parents[i] is the parent object
// index of object i (negative: none). False when a chain loops or names an object
// outside 0..count-1; `badObject` receives the object whose chain failed.
bool GameData_CheckParentChains(const int32_t* parents, int32_t count, int32_t* badObject);

// A chunk reader of the second pass. It may answer false after GameData_Fail.
using GameChunkReader = bool (*)(const GameDataChunk& chunk);

// Records the error of a reader for the chunk (the text names the chunk's tag).
bool GameData_Fail(const GameDataChunk& chunk, const char* what);
