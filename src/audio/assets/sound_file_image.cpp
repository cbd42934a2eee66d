/*
 * Walks the sizes written in a RIFF or AU image and refuses the first one that would carry a
 * reader past the end; the samples themselves are not looked at. The entry point picks the walk by
 * the first four bytes. Each walk makes sure a header is present before it reads it, and every
 * refusal goes through one helper.
 */
#include "audio/assets/sound_file_image.h"

#include <cstring>

namespace {

uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint32_t Be32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

bool Refuse(const char** why, const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
}

bool RiffFits(const uint8_t* image, size_t size, const char** why) {
    if (size < 12) return Refuse(why, "the RIFF header is cut short");
    if (std::memcmp(image + 8, "WAVE", 4) != 0) return true;  // the loader refuses it unread
    bool format = false;
    for (size_t at = 12;;) {
        // `at` is 12 at first and below `size` after each step, so this unsigned subtraction
        // cannot wrap.
        if (size - at < 8) return Refuse(why, "the file ends before its data chunk");
        const uint32_t length = Le32(image + at + 4);
        if (length > size - at - 8) return Refuse(why, "a chunk runs past the end of the file");
        if (std::memcmp(image + at, "fmt ", 4) == 0) {
            if (length < 16) return Refuse(why, "the format chunk is too short");
            format = true;
        } else if (std::memcmp(image + at, "data", 4) == 0) {
            return format ? true : Refuse(why, "the data chunk comes before the format chunk");
        }
        // Chunks are padded to an even length; the padding may be missing at the end.
        const size_t next = at + 8 + length + (length & 1);
        if (next >= size) return Refuse(why, "the file ends before its data chunk");
        at = next;
    }
}

bool AuFits(const uint8_t* image, size_t size, const char** why) {
    if (size < 24) return Refuse(why, "the AU header is cut short");
    const uint32_t offset = Be32(image + 4);
    const uint32_t length = Be32(image + 8);
    if (offset < 24 || offset > size) return Refuse(why, "the AU data offset lies outside the file");
    // All ones is the AU header's mark for an unknown length, which gives no end to check.
    if (length == 0xFFFFFFFFu || length > size - offset)
        return Refuse(why, "the AU data runs past the end of the file");
    return true;
}

}  // namespace

bool Audio_SoundFileImageFits(const uint8_t* image, size_t size, const char** why) {
    if (image == nullptr || size < 4) return Refuse(why, "the file is empty");
    if (std::memcmp(image, "RIFF", 4) == 0) return RiffFits(image, size, why);
    if (std::memcmp(image, ".snd", 4) == 0) return AuFits(image, size, why);
    return true;
}
