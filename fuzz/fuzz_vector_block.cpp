// libFuzzer target: any bytes read as a vector sprite's data block either load whole
// (and then draw, with anti-aliasing on and off, with no read out of bounds) or
// change nothing. The first byte chooses the drawing options; the rest is the block.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "draw/sprite/sprite.h"
#include "draw/sprite/sprite_vector.h"
#include "fuzz_support.h"
#include "render/pipeline/render_states.h"
#include "render/texture/texture_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LogConsole = &fuzz::g_quiet;
    if (size < 1) return 0;
    const uint8_t options = data[0];
    // An exact-size copy, so any read past the end is caught.
    std::vector<uint8_t> block(data + 1, data + size);
    const int32_t index = Sprite_AddEmpty();
    CSprite* sprite = Sprite_Data(index);
    if (sprite->LoadVector(block.data(), block.size(), 3, 4)) {
        if (sprite->vectorFrames == nullptr || sprite->frameCount < 0) std::abort();
        sprite->kind = SPRITE_KIND_VECTOR;
        Graphics_SetVectorAntialias((options & 1) != 0);
        for (int32_t f = 0; f < sprite->frameCount && f < 4; ++f) {
            sprite->DrawVectorFrame(f, 1, 2, 10, 20, (options & 2) != 0 ? -2.0f : 1.0f, 1.0f,
                                    static_cast<float>(options >> 2), 0xFFFFFF, 1.0f);
            (void)sprite->GetFrameBounds(f);
        }
        if ((options & 2) != 0 && sprite->frameCount > 0) {
            sprite->DrawVectorTiled(-1, 0, 0, 1, 1, false, false, 0, 0, 64, 64, 0xFFFFFF, 1.0f);
        }
        Graphics_SetVectorAntialias(false);
    } else if (sprite->vectorShapes != nullptr || sprite->vectorFrames != nullptr) {
        std::abort();
    }
    Sprite_ResetTable();
    // The texture list keeps its slots for the program's life: empty it per input, so
    // the leak check at exit sees nothing of ours.
    GR_Texture_FreeAll();
    return 0;
}
