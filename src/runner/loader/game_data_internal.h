// Helpers shared by the game data loader's files (not for other modules).
#pragma once

#include <cstdint>
#include <cstring>

#include "runner/loader/game_data.h"

namespace gamedata {

inline uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // the image is little-endian, as is every target of this runner
}

inline void StoreU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

inline int32_t SignExtend(uint32_t value, int bits) {
    uint32_t shift = 32u - static_cast<uint32_t>(bits);
    return static_cast<int32_t>(value << shift) >> shift;
}

// The tag's four letters, with '?' for anything that is not printable ASCII.
struct TagName {
    char text[5];
    explicit TagName(uint32_t tag) {
        for (int i = 0; i < 4; ++i) {
            char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
            text[i] = (c >= 0x20 && c < 0x7F) ? c : '?';
        }
        text[4] = 0;
    }
};

// The version at which the header's room order begins.
inline uint32_t RoomOrderPosition(int32_t version) {
    if (version < 8) return 0x24;
    if (version < 10) return 0x64;
    if (version == 10) return 0x68;
    if (version == 11) return 0x70;
    if (version == 12) return 0x78;
    if (version == 13) return 0x7C;
    return 0x80;
}

// Bytes an operand takes in code, by its type nibble.
inline uint32_t OperandSize(uint32_t type) {
    static constexpr uint8_t kSizes[16] = {8, 4, 4, 8, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};
    return kSizes[type & 0xF];
}

// The most slots the global object, an instance or a call's locals may have: a
// variable chunk that declares or names more is refused (every instance holds
// its slots, so the counts decide what each instance costs).
constexpr int32_t kMaxVariableSlots = 65536;

constexpr uint32_t kVariableIdMaskNew = 0x0FFFFFFF;
constexpr int kVariableChainBitsNew = 28;
constexpr int kVariableChainBitsOld = 29;

// The places of the chunks the loader reads itself, found by the check of an image.
struct ImageLayout {
    GameDataChunk header;  // GEN8, GEN7 or GENL (the first one)
    int32_t version = 0;
    GameDataChunk code;
    GameDataChunk strings;
    GameDataChunk variables;
    GameDataChunk functions;
};

// Checks the image and fills the layout; false with the reason in `error`.
bool ValidateImage(const uint8_t* image, size_t size, int32_t routineCount, ImageLayout* layout, char* error,
                   size_t capacity);

}  // namespace gamedata
