#include "data_image_audio.h"

namespace dataimage {

CustomChunkDesc SoundChunk(std::vector<std::optional<SoundDesc>> sounds) {
    return {"SOND", [sounds = std::move(sounds)](ImageBuilder&, ChunkBuilder& c) {
                std::vector<Label> records = c.ListHeader(static_cast<uint32_t>(sounds.size()));
                for (size_t i = 0; i < sounds.size(); ++i) {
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
                    c.Align(4);
                    c.Bind(places[i]);
                    c.U32(static_cast<uint32_t>(entries[i]->size()));
                    c.Raw(entries[i]->data(), entries[i]->size());
                }
            }};
}

}  // namespace dataimage
