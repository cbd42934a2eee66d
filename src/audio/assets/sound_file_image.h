// The check made before a sound file image goes to freealut: its loader trusts the
// sizes written in the file (a RIFF chunk, an AU data block) and reads that many
// bytes whatever the image holds, so an image whose sizes pass its end is refused
// here with the reason.
#pragma once

#include <cstddef>
#include <cstdint>

// True when every size the loader reads in the image lies inside it: a RIFF WAVE
// file's chunks up to and including its data chunk (its "fmt " chunk at least 16
// bytes), an AU file's header and data block. Other images are left to the
// loader, which refuses types it does not know without reading them. False with a
// short reason in `why`.
bool Audio_SoundFileImageFits(const uint8_t* image, size_t size, const char** why);
