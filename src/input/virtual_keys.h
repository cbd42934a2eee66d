// Virtual keys: on-screen rectangles that turn a held left mouse button (touch
// point 0) into a key or a mouse button of the step, drawn as white rectangles over
// the game once they are shown. 128 slots: the options file, the virtual_key
// builtins and a loaded game save fill them, every room end frees them. Main
// thread only.
#pragma once

#include <cstdint>

class CIniFile;
class IBuffer;

constexpr int32_t IO_VIRTUAL_KEY_SLOTS = 128;
// The tag that starts the virtual-key block of a game save.
constexpr int32_t IO_VIRTUAL_KEY_SAVE_TAG = 851;
constexpr int16_t VIRTUAL_KEY_ACTIVE = 1;
constexpr int16_t VIRTUAL_KEY_VISIBLE = 2;

// One slot; a slot whose flags are 0 is free.
struct SVirtualKey {
    int16_t flags = 0;  // VIRTUAL_KEY_ACTIVE, VIRTUAL_KEY_VISIBLE
    int16_t id = 0;     // the slot's index; the builtins hand out id + 1
    int32_t left = 0;   // GUI-layer pixels; right = left + width, bottom = top + height
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t u = 0;  // texture coordinates of the options, kept and saved, not drawn
    int32_t v = 0;
    int32_t keyCode = 0;      // the key the slot presses, 0 for none
    int32_t mouseButton = 0;  // else this button (1..3) of device 0
};

// The table (IO_VIRTUAL_KEY_SLOTS slots, each id its index).
const SVirtualKey* IO_VirtualKeys();
// The slot at an index, or null outside 0..127.
SVirtualKey* IO_VirtualKey(int32_t index);
// The table's life (IO_Start, IO_End): every slot free, and none hit in a step before.
void IO_CreateVirtualKeys();
void IO_FreeVirtualKeys();
// The first free slot, or null when all are taken.
SVirtualKey* IO_FindFreeVirtualKey();
// Frees the slot at the index (nothing outside the table).
void IO_DeleteVirtualKey(int32_t index);
// Frees every slot (room end).
void IO_ResetVirtualKeys();

// Reads the keys of section "IO_VIRTUAL_BUTTONS" ("NUM_BUTTONS") and sections
// "IO_BUTTON_0".. ("X", "Y", "W", "H", "U", "V", "KEY", "BUTTON") of the options
// file into free slots, active and not visible.
void IO_LoadVirtualButtons(const CIniFile* options);

// Per step after the latch: the touch points that are down press, hold and release
// the keys and buttons of the active slots they are over (a slot pressed in one
// step is down from the next); the frame's touch states are then cleared.
void IO_UpdateVirtualKeys();
// Where a slot lands in the window (the drawing: draw/overlay/virtual_keys_draw.h): the GUI layer's size, the window's,
// and the offsets at which the application surface lies in it.
struct VirtualKeyPlacement {
    int32_t guiWidth = 0;
    int32_t guiHeight = 0;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    int32_t offsetX = 0;
    int32_t offsetY = 0;
};
// The window corners of a slot (single precision): left / GUI width x (window
// width - 2 x offset) + offset, and likewise for the others.
void IO_VirtualKeyCorners(const SVirtualKey& key, const VirtualKeyPlacement& at, float* x0, float* y0, float* x1,
                          float* y1);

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
// The staged slots become the table (each keeps its own index as its id; slots past
// the stage are free).
void IO_ApplyVirtualKeys(const VirtualKeysStage& stage);
// Read and apply at once; false (nothing changed) when the block does not read.
bool IO_LoadVirtualKeys(IBuffer* buffer);
