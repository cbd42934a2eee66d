// The bounds check made before freealut reads a sound file image: every size its
// loader would trust must lie inside the image.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/assets/sound_file_image.h"

namespace sound_file_image_test {

using Bytes = std::vector<uint8_t>;

// Puts the lowest byte first, the order of sizes in a RIFF file: 200 becomes C8 00 00 00.
void Le32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Puts the highest byte first, the order of AU header fields: 24 becomes 00 00 00 18, so the low
// byte of the data offset is byte 7 of the image.
void Be32(Bytes& b, uint32_t v) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Copies exactly four characters and no terminator, so a shorter tag would be read past its end;
// "fmt " needs its blank.
void Tag(Bytes& b, const char* tag) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}
void Append(Bytes& b, const Bytes& more) {
    for (uint8_t byte : more) b.push_back(byte);
}

// A RIFF WAVE image: a format chunk of `formatBytes`, then a data chunk claiming
// `claimed` bytes and holding `held`.
Bytes Wave(uint32_t formatBytes, uint32_t claimed, uint32_t held, bool dataFirst = false) {
    Bytes format, data;
    Tag(format, "fmt ");
    Le32(format, formatBytes);
    for (uint32_t i = 0; i < formatBytes; ++i) format.push_back(1);
    Tag(data, "data");
    Le32(data, claimed);
    for (uint32_t i = 0; i < held; ++i) data.push_back(0x80);
    Bytes b;
    Tag(b, "RIFF");
    // Counts the bytes really held, not `claimed`, so a false claim sits in the data chunk alone.
    // Wave(16, 64, 64) gives 4 + 24 + 72 = 100.
    Le32(b, static_cast<uint32_t>(4 + format.size() + data.size()));
    Tag(b, "WAVE");
    const Bytes& first = dataFirst ? data : format;
    const Bytes& second = dataFirst ? format : data;
    Append(b, first);
    Append(b, second);
    return b;
}

// An AU image: the tag and five words make 24 bytes, zeros fill up to a larger `offset`, then
// `held` bytes follow whatever `length` claims.
Bytes Au(uint32_t offset, uint32_t length, uint32_t held) {
    Bytes b;
    Tag(b, ".snd");
    Be32(b, offset);
    Be32(b, length);
    Be32(b, 3);
    Be32(b, 8000);
    Be32(b, 1);
    while (b.size() < offset) b.push_back(0);
    for (uint32_t i = 0; i < held; ++i) b.push_back(0);
    return b;
}

TEST(SoundFileImageTest, SizesThatPassTheEndAreRefused) {
    // A chunk of 200 bytes before the format chunk, in a file far shorter.
    Bytes unknownChunk;
    Tag(unknownChunk, "RIFF");
    Le32(unknownChunk, 100);
    Tag(unknownChunk, "WAVE");
    Tag(unknownChunk, "LIST");
    Le32(unknownChunk, 200);
    const Bytes rest = Wave(16, 8, 8);
    // Leaves out the 12-byte RIFF header of `rest`, written above already. 40 bytes then follow
    // the LIST header, which claims 200.
    for (size_t i = 12; i < rest.size(); ++i) unknownChunk.push_back(rest[i]);
    Bytes cut = rest;
    // 12 bytes of RIFF header and 24 of format chunk: the cut falls exactly where the data chunk
    // would begin.
    cut.resize(36);
    struct Case {
        const char* what;
        Bytes image;
        bool fits;
    };
    // The claims of 0xFFFFFFFF also catch a sum that wraps in 32 bits: 24 + 0xFFFFFFFF would come
    // out as 23, which looks well inside the image.
    const Case cases[] = {
        {"a whole wave", Wave(16, 64, 64), true},
        {"a wave with an odd data length and no padding", Wave(16, 63, 63), true},
        {"a data chunk claiming more than it holds", Wave(16, 204, 60), false},
        {"a data chunk claiming four gigabytes", Wave(16, 0xFFFFFFFFu, 8), false},
        {"a format chunk of 12 bytes", Wave(12, 8, 8), false},
        {"the data chunk before the format chunk", Wave(16, 8, 8, true), false},
        {"a chunk before the format chunk passing the end", unknownChunk, false},
        {"a wave cut inside its header", Bytes{'R', 'I', 'F', 'F', 0, 0}, false},
        {"a wave that ends before its data chunk", cut, false},
        {"a whole AU file", Au(24, 16, 16), true},
        {"AU data passing the end", Au(24, 64, 16), false},
        {"AU data of unknown length", Au(24, 0xFFFFFFFFu, 16), false},
        {"an AU offset past the end", Au(24, 0, 0), true},
        {"another kind of file, left to the loader", Bytes{'O', 'g', 'g', 'S', 0, 0}, true},
        {"an empty image", Bytes{}, false},
    };
    for (const Case& c : cases) {
        // Reset for each case, so a reason left by an earlier refusal cannot pass for this one.
        const char* why = nullptr;
        EXPECT_EQ(Audio_SoundFileImageFits(c.image.data(), c.image.size(), &why), c.fits) << c.what;
        if (!c.fits) {
            EXPECT_NE(why, nullptr) << c.what;
        }
    }
    Bytes farOffset = Au(24, 0, 0);
    farOffset[7] = 200;  // a data offset of 200 in a 24-byte file
    // The reason is optional: a caller that wants only the verdict passes null.
    EXPECT_FALSE(Audio_SoundFileImageFits(farOffset.data(), farOffset.size(), nullptr));
}

}  // namespace sound_file_image_test
