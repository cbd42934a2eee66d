// The scramble of the two texts of a game-data skeleton record, shared by the
// runner and the image writer (tools/dataimage): each byte has a running key
// subtracted (mod 256) to read it, added to store it, and the key then becomes
// key x (key + addend) mod 256, starting from the seed again for each text.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t SKELETON_SCRAMBLE_SEED = 0x5B;
constexpr uint8_t SKELETON_SCRAMBLE_ADDEND = 0x2F;

inline uint8_t Skeleton_NextKey(uint8_t key) {
    return static_cast<uint8_t>(key * static_cast<uint8_t>(key + SKELETON_SCRAMBLE_ADDEND));
}

inline void Skeleton_Unscramble(uint8_t* text, size_t length) {
    uint8_t key = SKELETON_SCRAMBLE_SEED;
    for (size_t i = 0; i < length; ++i, key = Skeleton_NextKey(key)) text[i] = static_cast<uint8_t>(text[i] - key);
}

inline void Skeleton_Scramble(uint8_t* text, size_t length) {
    uint8_t key = SKELETON_SCRAMBLE_SEED;
    for (size_t i = 0; i < length; ++i, key = Skeleton_NextKey(key)) text[i] = static_cast<uint8_t>(text[i] + key);
}
