/*
 * Builds the SOND, AUDO and AGRP chunks as callbacks, and a group file and a WAV tone as finished
 * byte vectors. The chunk writers move their argument into the callback, so the data lives as long
 * as the chunk description; each writes a list header first and binds its labels as the records
 * are placed. The two byte-vector functions work without labels: they leave zeros where a length
 * or offset belongs and overwrite them through PutU32 once the value is known.
 */
#include "data_image_audio.h"

#include <cmath>
#include <cstring>

namespace dataimage {

CustomChunkDesc SoundChunk(std::vector<std::optional<SoundDesc>> sounds) {
    return {"SOND", [sounds = std::move(sounds)](ImageBuilder&, ChunkBuilder& c) {
                std::vector<Label> records = c.ListHeader(static_cast<uint32_t>(sounds.size()));
                for (size_t i = 0; i < sounds.size(); ++i) {
                    // Skipped without binding its label, so the slot stays empty and later sounds
                    // keep their index.
                    if (!sounds[i]) continue;
                    const SoundDesc& s = *sounds[i];
                    c.Bind(records[i]);
                    c.Text(s.name).I32(s.kind).Text(s.type);
                    if (s.fileName.empty()) {
                        c.NoText();
                    } else {
                        c.Text(s.fileName);
                    }
                    c.I32(s.effects).F32(s.volume).F32(s.pitch).I32(s.group).I32(s.audoIndex);
                }
            }};
}

CustomChunkDesc AudioChunk(std::vector<std::optional<std::vector<uint8_t>>> entries) {
    return {"AUDO", [entries = std::move(entries)](ImageBuilder&, ChunkBuilder& c) {
                std::vector<Label> places = c.ListHeader(static_cast<uint32_t>(entries.size()));
                for (size_t i = 0; i < entries.size(); ++i) {
                    if (!entries[i]) continue;
                    // The entry before may have any length, so alignment comes before the bind;
                    // the other way round the offset would point at padding instead of the byte
                    // count.
                    c.Align(4);
                    c.Bind(places[i]);
                    c.U32(static_cast<uint32_t>(entries[i]->size()));
                    c.Raw(entries[i]->data(), entries[i]->size());
                }
            }};
}

CustomChunkDesc AudioGroupChunk(std::vector<std::string> names) {
    return {"AGRP", [names = std::move(names)](ImageBuilder&, ChunkBuilder& c) {
                std::vector<Label> records = c.ListHeader(static_cast<uint32_t>(names.size()));
                for (size_t i = 0; i < names.size(); ++i) {
                    c.Bind(records[i]);
                    c.Text(names[i]);
                }
            }};
}

namespace {

// Overwrites four existing bytes, lowest first; at + 4 must not exceed out.size().
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
    out.resize(out.size() + 4);
    PutU32(out, out.size() - 4, value);
}

}  // namespace

std::vector<uint8_t> AudioGroupFile(const std::vector<std::optional<std::vector<uint8_t>>>& entries) {
    std::vector<uint8_t> out = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'U', 'D', 'O', 0, 0, 0, 0};
    AppendU32(out, static_cast<uint32_t>(entries.size()));
    // Kept as an index, not a pointer, because appending entries can move the vector's storage.
    const size_t table = out.size();
    out.resize(out.size() + 4 * entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i]) continue;
        while (out.size() % 4 != 0) out.push_back(0);
        // With entries of 5 and 3 bytes the table ends at 28: the first entry starts there and
        // ends at 37, padding moves the second to 40, and the file ends at 47. The lengths patched
        // below are then 39 and 31.
        PutU32(out, table + 4 * i, static_cast<uint32_t>(out.size()));
        AppendU32(out, static_cast<uint32_t>(entries[i]->size()));
        out.insert(out.end(), entries[i]->begin(), entries[i]->end());
    }
    PutU32(out, 4, static_cast<uint32_t>(out.size() - 8));
    PutU32(out, 12, static_cast<uint32_t>(out.size() - 16));
    return out;
}

std::vector<uint8_t> ToneWav(uint32_t frames, uint32_t rate) {
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    AppendU32(out, 16);
    AppendU32(out, 1 | 1u << 16);  // PCM, one channel
    AppendU32(out, rate);
    AppendU32(out, rate * 2);
    AppendU32(out, 2 | 16u << 16);  // block of 2 bytes, 16 bits
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    AppendU32(out, frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        // The peak of 8000 stays well inside 16 bits. At 44100 Hz, sample 25 is close to the crest
        // and truncates to 7999, stored as bytes 3F 1F.
        const auto sample = static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate));
        out.push_back(static_cast<uint8_t>(sample & 0xFF));
        out.push_back(static_cast<uint8_t>((sample >> 8) & 0xFF));
    }
    PutU32(out, 4, static_cast<uint32_t>(out.size() - 8));
    return out;
}

}  // namespace dataimage
