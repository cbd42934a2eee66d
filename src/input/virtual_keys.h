// The virtual keys: on-screen rectangles that press a key or a mouse button while
// held. Only the table and its game-save block exist so far; nothing adds a key
// yet, so every slot stays free.
#pragma once

#include <cstdint>

class IBuffer;

constexpr int32_t IO_VIRTUAL_KEY_SLOTS = 128;
// The tag that starts the virtual-key block of a game save.
constexpr int32_t IO_VIRTUAL_KEY_SAVE_TAG = 851;

// One slot; a slot whose flags are 0 is free.
struct SVirtualKey {
    int16_t flags = 0;  // bit 0 active, bit 1 visible
    int16_t id = 0;     // the slot's index
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t u = 0;
    int32_t v = 0;
    int32_t keyCode = 0;
    int32_t mouseButton = 0;
};

// The table (IO_VIRTUAL_KEY_SLOTS slots, each id its index).
const SVirtualKey* IO_VirtualKeys();

// The block of a game save: s32 851, s32 slot count, then per slot flags and id as
// s16 and the ten other fields as s32. False when the buffer refused a write.
bool IO_SaveVirtualKeys(IBuffer* buffer);

// A read block waiting to be applied (a game load reads everything before it
// changes anything).
struct VirtualKeysStage {
    SVirtualKey slots[IO_VIRTUAL_KEY_SLOTS];
    int32_t count = 0;  // slots read into `slots` (a block of more keeps the first 128)
};
// False when the tag is not 851 or the block is short or damaged (the count is
// bounded by the bytes left).
bool IO_ReadVirtualKeys(IBuffer* buffer, VirtualKeysStage* stage);
void IO_ApplyVirtualKeys(const VirtualKeysStage& stage);
// Read and apply at once; false (nothing changed) when the block does not read.
bool IO_LoadVirtualKeys(IBuffer* buffer);
