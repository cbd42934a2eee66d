// libFuzzer target: the two readers of input files. The first byte chooses one:
// even, the rest are playback frame records read one after the other into the frame
// state (a record cut short fills what it reaches, a damaged one changes nothing);
// odd, the rest are the virtual-key block of a game save read from a buffer (a block
// that is refused leaves the table as it was).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/value/ibuffer.h"
#include "data/buffer/buffer.h"
#include "input/io.h"
#include "input/io_record.h"
#include "input/virtual_keys.h"

namespace {

bool TextEnds(const InputFrameState& frame) {
    for (uint16_t unit : frame.text) {
        if (unit == 0) return true;
    }
    return false;
}

void Playback(const uint8_t* data, size_t size) {
    static InputFrameState frame;
    frame = InputFrameState{};
    for (size_t at = 0; at < size; at += IO_RECORD_FRAME_BYTES) {
        const size_t n = size - at < static_cast<size_t>(IO_RECORD_FRAME_BYTES) ? size - at : IO_RECORD_FRAME_BYTES;
        uint8_t before[IO_RECORD_FRAME_BYTES];
        IO_EncodeFrame(frame, before);
        const char* error = nullptr;
        if (!IO_DecodeFrame(data + at, n, &frame, &error)) {
            uint8_t after[IO_RECORD_FRAME_BYTES];
            IO_EncodeFrame(frame, after);
            if (error == nullptr || std::memcmp(before, after, sizeof after) != 0) std::abort();
        }
        if (!TextEnds(frame)) std::abort();
    }
}

void SaveBlock(const uint8_t* data, size_t size) {
    IO_CreateVirtualKeys();
    IO_VirtualKey(3)->left = 77;
    void* block = std::malloc(size > 0 ? size : 1);
    if (size > 0) std::memcpy(block, data, size);
    Buffer_Standard buffer(block, static_cast<int32_t>(size), BUFFER_FIXED, 1, false);
    if (!IO_LoadVirtualKeys(&buffer) && IO_VirtualKey(3)->left != 77) std::abort();
    for (int32_t i = 0; i < IO_VIRTUAL_KEY_SLOTS; ++i) {
        if (IO_VirtualKey(i)->id != i) std::abort();
    }
    std::free(block);
    IO_FreeVirtualKeys();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    if ((data[0] & 1u) == 0) {
        Playback(data + 1, size - 1);
    } else {
        SaveBlock(data + 1, size - 1);
    }
    return 0;
}
