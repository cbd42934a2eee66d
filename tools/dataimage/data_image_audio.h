// Writers of the sound, audio-data and audio-group chunks (SOND, AUDO, AGRP) for
// GameImageDesc::customChunks, of the group files "audiogroup%d.dat", and of small
// 16-bit PCM WAV images to put in them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data_image_writer.h"

namespace dataimage {

// One 36-byte sound record.
struct SoundDesc {
    std::string name;
    int32_t kind = 101;  // 100 streamed, 101 WAV, 102 compressed Ogg, 103 Ogg decoded at load
    std::string type = ".wav";
    std::string fileName;
    int32_t effects = 0;
    float volume = 1.0f;
    float pitch = 0.0f;  // the legacy system's pan
    int32_t group = 0;
    int32_t audoIndex = -1;  // entry of the group's AUDO chunk, -1 for none
};

// The SOND chunk; an empty optional is an empty slot.
CustomChunkDesc SoundChunk(std::vector<std::optional<SoundDesc>> sounds);

// The AUDO chunk: a count, the entries' image offsets, then each entry (a byte
// count and the bytes) inside the chunk. An empty optional is an offset of 0.
CustomChunkDesc AudioChunk(std::vector<std::optional<std::vector<uint8_t>>> entries);

// The AGRP chunk: one record per group, its first field the name.
CustomChunkDesc AudioGroupChunk(std::vector<std::string> names);

// A group file: "FORM", the container length, then the AUDO chunk whose entry
// offsets count from the file's first byte (the layout of AudioChunk).
std::vector<uint8_t> AudioGroupFile(const std::vector<std::optional<std::vector<uint8_t>>>& entries);

// A mono 16-bit PCM WAV image of `frames` samples of a 440 Hz tone.
std::vector<uint8_t> ToneWav(uint32_t frames, uint32_t rate = 44100);

}  // namespace dataimage
