// Virtual keys: the table, the options and game-save forms and the per-step hit
// test of the touch points (virtual_keys.h).
#include "input/virtual_keys.h"

#include <bitset>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/registry/constants.h"
#include "core/value/ibuffer.h"
#include "core/value/safe_math.h"
#include "core/value/value.h"
#include "data/file/ini_file.h"
#include "input/io.h"

namespace {

constexpr int32_t kSlotBytes = 2 * 2 + 10 * 4;

// Every slot has its own bit: a mask as wide as the table, so that all 128 slots
// react (slots 0..31 exactly as a 32-bit mask would have them).
using HitMask = std::bitset<IO_VIRTUAL_KEY_SLOTS>;

struct Table {
    SVirtualKey slots[IO_VIRTUAL_KEY_SLOTS];
    HitMask previousHit;  // slots hit in the previous step; kept across rooms
    Table() { Clear(); }
    void Clear() {
        for (int32_t i = 0; i < IO_VIRTUAL_KEY_SLOTS; ++i) {
            slots[i] = SVirtualKey{};
            slots[i].id = static_cast<int16_t>(i);
        }
    }
};
Table g_table;

// The ten 32-bit fields of a slot, in the block's order.
int32_t* Fields(SVirtualKey& key, int32_t i) {
    int32_t* fields[] = {&key.left,   &key.top, &key.right, &key.bottom,  &key.width,
                         &key.height, &key.u,   &key.v,     &key.keyCode, &key.mouseButton};
    return fields[i];
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// A constant's value truncated and reduced to a byte; 0 when no constant has the name.
int32_t ConstantByte(const char* name) {
    const ScriptValue* value = Constant_Find(name);
    if (value == nullptr) return 0;
    return static_cast<int32_t>(static_cast<uint8_t>(Safe_DoubleToInt32(ScriptValue_NumberOf(value))));
}

// "VK_..." names a key constant; "MB_..." or a first character that is white space
// names none; any other text its first character's byte ("A" is 65).
int32_t KeyOfText(const char* text) {
    if (text == nullptr || text[0] == '\0') return 0;
    if (StartsWith(text, "VK_")) return ConstantByte(text);
    if (StartsWith(text, "MB_") || std::isspace(static_cast<unsigned char>(text[0])) != 0) return 0;
    return static_cast<uint8_t>(text[0]);
}

int32_t ButtonOfText(const char* text) {
    if (text == nullptr || !StartsWith(text, "MB_")) return 0;
    return ConstantByte(text);
}

// Window pixels to GUI-layer pixels. The GUI transform of the drawing module is
// not built yet: until it is, the GUI layer is the window and the mapping is the
// identity.
void WindowToGui(int32_t x, int32_t y, int32_t* guiX, int32_t* guiY) {
    *guiX = x;
    *guiY = y;
}

// Sets the key's (or else the button's) flags of one slot: pressed in the step its
// touch starts, down in the steps after, released in the step after it ends.
void ApplySlot(const SVirtualKey& key, bool now, bool flip) {
    const bool pressed = now && flip;
    const bool down = now && !flip;
    const bool released = flip && !now;
    if (key.keyCode != 0) {
        if (static_cast<uint32_t>(key.keyCode) >= static_cast<uint32_t>(kIOKeyCount)) return;
        if (pressed) IO.Frame.keyPressed[key.keyCode] = 1;
        if (down) IO.Frame.keyDown[key.keyCode] = 1;
        if (released) IO.Frame.keyReleased[key.keyCode] = 1;
        return;
    }
    if (key.mouseButton < 1 || key.mouseButton > kIOButtonCount) return;
    MouseDeviceState& mouse = IO.Frame.mouse[0];
    if (pressed) mouse.pressed[key.mouseButton - 1] = 1;
    if (down) mouse.down[key.mouseButton - 1] = 1;
    if (released) mouse.released[key.mouseButton - 1] = 1;
}

}  // namespace

const SVirtualKey* IO_VirtualKeys() { return g_table.slots; }

SVirtualKey* IO_VirtualKey(int32_t index) {
    if (index < 0 || index >= IO_VIRTUAL_KEY_SLOTS) return nullptr;
    return &g_table.slots[index];
}

void IO_CreateVirtualKeys() { g_table = Table{}; }
void IO_FreeVirtualKeys() { g_table = Table{}; }

SVirtualKey* IO_FindFreeVirtualKey() {
    for (SVirtualKey& key : g_table.slots) {
        if (key.flags == 0) return &key;
    }
    return nullptr;
}

void IO_DeleteVirtualKey(int32_t index) {
    if (SVirtualKey* key = IO_VirtualKey(index)) key->flags = 0;
}

void IO_ResetVirtualKeys() {
    for (SVirtualKey& key : g_table.slots) key.flags = 0;
}

void IO_LoadVirtualButtons(const CIniFile* options) {
    if (options == nullptr) return;
    const int32_t count = options->ReadInt("IO_VIRTUAL_BUTTONS", "NUM_BUTTONS", 0);
    for (int32_t i = 0; i < count; ++i) {
        SVirtualKey* key = IO_FindFreeVirtualKey();
        if (key == nullptr) break;  // every later button would find none either
        char section[32];
        std::snprintf(section, sizeof section, "IO_BUTTON_%d", i);
        key->left = options->ReadInt(section, "X", 0);
        key->top = options->ReadInt(section, "Y", 0);
        key->width = options->ReadInt(section, "W", 0);
        key->height = options->ReadInt(section, "H", 0);
        key->right = Safe_Add32(key->left, key->width);
        key->bottom = Safe_Add32(key->top, key->height);
        key->u = options->ReadInt(section, "U", 0);
        key->v = options->ReadInt(section, "V", 0);
        key->keyCode = KeyOfText(options->ReadString(section, "KEY", nullptr));
        key->mouseButton = ButtonOfText(options->ReadString(section, "BUTTON", nullptr));
        key->flags = VIRTUAL_KEY_ACTIVE;
    }
}

void IO_UpdateVirtualKeys() {
    HitMask hit;
    for (TouchPoint& point : IO.Frame.touch) {
        if ((point.state & 0x80000000u) == 0) continue;
        int32_t x = 0, y = 0;
        WindowToGui(point.x, point.y, &x, &y);
        for (int32_t i = 0; i < IO_VIRTUAL_KEY_SLOTS; ++i) {
            const SVirtualKey& key = g_table.slots[i];
            if ((key.flags & VIRTUAL_KEY_ACTIVE) == 0) continue;
            if (key.left <= x && x < key.right && key.top <= y && y < key.bottom) hit.set(static_cast<size_t>(i));
        }
        point.state = 0;
    }
    const HitMask changed = hit ^ g_table.previousHit;
    for (int32_t i = 0; i < IO_VIRTUAL_KEY_SLOTS; ++i) {
        if ((g_table.slots[i].flags & VIRTUAL_KEY_ACTIVE) == 0) continue;
        ApplySlot(g_table.slots[i], hit.test(static_cast<size_t>(i)), changed.test(static_cast<size_t>(i)));
    }
    g_table.previousHit = hit;
}

bool IO_SaveVirtualKeys(IBuffer* buffer) {
    if (buffer == nullptr) return false;
    bool ok = buffer->WriteReal(BUFFER_S32, IO_VIRTUAL_KEY_SAVE_TAG) == BUFFER_OK &&
              buffer->WriteReal(BUFFER_S32, IO_VIRTUAL_KEY_SLOTS) == BUFFER_OK;
    for (SVirtualKey& key : g_table.slots) {
        ok = ok && buffer->WriteReal(BUFFER_S16, key.flags) == BUFFER_OK &&
             buffer->WriteReal(BUFFER_S16, key.id) == BUFFER_OK;
        for (int32_t i = 0; i < 10 && ok; ++i) ok = buffer->WriteReal(BUFFER_S32, *Fields(key, i)) == BUFFER_OK;
    }
    return ok;
}

bool IO_ReadVirtualKeys(IBuffer* buffer, VirtualKeysStage* stage) {
    if (buffer == nullptr) return false;
    double value = 0.0;
    if (buffer->ReadReal(BUFFER_S32, &value) != BUFFER_OK || value != IO_VIRTUAL_KEY_SAVE_TAG) return false;
    if (buffer->ReadReal(BUFFER_S32, &value) != BUFFER_OK) return false;
    const int64_t left =
        buffer->type == BUFFER_WRAP ? buffer->size : static_cast<int64_t>(buffer->size) - buffer->position;
    if (value < 0.0 || value * kSlotBytes > static_cast<double>(left)) return false;
    const auto count = static_cast<int32_t>(value);
    stage->count = 0;
    for (int32_t n = 0; n < count; ++n) {
        SVirtualKey key;
        bool ok = buffer->ReadReal(BUFFER_S16, &value) == BUFFER_OK;
        key.flags = static_cast<int16_t>(Safe_DoubleToInt32(value));
        ok = ok && buffer->ReadReal(BUFFER_S16, &value) == BUFFER_OK;
        key.id = static_cast<int16_t>(Safe_DoubleToInt32(value));
        for (int32_t i = 0; i < 10 && ok; ++i) {
            ok = buffer->ReadReal(BUFFER_S32, &value) == BUFFER_OK;
            *Fields(key, i) = Safe_DoubleToInt32(value);
        }
        if (!ok) return false;
        if (n < IO_VIRTUAL_KEY_SLOTS) stage->slots[stage->count++] = key;
    }
    return true;
}

void IO_ApplyVirtualKeys(const VirtualKeysStage& stage) {
    for (int32_t i = 0; i < IO_VIRTUAL_KEY_SLOTS; ++i) {
        g_table.slots[i] = i < stage.count ? stage.slots[i] : SVirtualKey{};
        g_table.slots[i].id = static_cast<int16_t>(i);
    }
}

bool IO_LoadVirtualKeys(IBuffer* buffer) {
    VirtualKeysStage stage;
    if (!IO_ReadVirtualKeys(buffer, &stage)) return false;
    IO_ApplyVirtualKeys(stage);
    return true;
}

void IO_VirtualKeyCorners(const SVirtualKey& key, const VirtualKeyPlacement& at, float* x0, float* y0, float* x1,
                          float* y1) {
    const float spanX = static_cast<float>(at.windowWidth - 2 * at.offsetX);
    const float spanY = static_cast<float>(at.windowHeight - 2 * at.offsetY);
    const auto gw = static_cast<float>(at.guiWidth), gh = static_cast<float>(at.guiHeight);
    const auto ox = static_cast<float>(at.offsetX), oy = static_cast<float>(at.offsetY);
    *x0 = static_cast<float>(key.left) / gw * spanX + ox;
    *y0 = static_cast<float>(key.top) / gh * spanY + oy;
    *x1 = static_cast<float>(key.right) / gw * spanX + ox;
    *y1 = static_cast<float>(key.bottom) / gh * spanY + oy;
}
