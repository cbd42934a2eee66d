#include "input/virtual_keys.h"

#include "core/value/ibuffer.h"
#include "core/value/safe_math.h"
#include "input/io.h"

namespace {

constexpr int32_t kSlotBytes = 2 * 2 + 10 * 4;

struct Table {
    SVirtualKey slots[IO_VIRTUAL_KEY_SLOTS];
    Table() {
        for (int32_t i = 0; i < IO_VIRTUAL_KEY_SLOTS; ++i) slots[i].id = static_cast<int16_t>(i);
    }
};
Table g_table;

// The ten 32-bit fields of a slot, in the block's order.
int32_t* Fields(SVirtualKey& key, int32_t i) {
    int32_t* fields[] = {&key.left,   &key.top, &key.right, &key.bottom,  &key.width,
                         &key.height, &key.u,   &key.v,     &key.keyCode, &key.mouseButton};
    return fields[i];
}

}  // namespace

const SVirtualKey* IO_VirtualKeys() { return g_table.slots; }

void IO_ResetVirtualKeys() {
    for (SVirtualKey& key : g_table.slots) key.flags = 0;
}

bool IO_SaveVirtualKeys(IBuffer* buffer) {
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
