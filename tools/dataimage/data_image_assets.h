// Writers of the sprite and path chunks (SPRT, PATH) for GameImageDesc::customChunks.
// A sprite's masks are given one byte per pixel (non-zero solid) and written as
// bit rows, each row padded to a whole byte, the first pixel in the top bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data_image_writer.h"

namespace dataimage {

struct SpriteDesc {
    std::string name;
    int32_t width = 16;
    int32_t height = 16;
    int32_t bboxLeft = 0;
    int32_t bboxTop = 0;
    int32_t bboxRight = 15;
    int32_t bboxBottom = 15;
    bool transparent = true;
    bool smooth = false;
    bool preload = true;
    int32_t bboxMode = 0;
    bool precise = true;
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
    // Frames; each frame's texture-page entry offset is written as 0 (no entry).
    int32_t frameCount = 1;
    // Each width x height bytes, row by row.
    std::vector<std::vector<uint8_t>> masks;
    // Extended form (frame count -1) when set: the kind, then these bytes.
    std::optional<int32_t> extendedKind;
    std::vector<uint8_t> extendedData;
};

// The SPRT chunk; an empty optional is an empty slot.
CustomChunkDesc SpriteChunk(std::vector<std::optional<SpriteDesc>> sprites);

struct PathPointDesc {
    float x = 0.0f;
    float y = 0.0f;
    float speed = 100.0f;
};

struct PathDesc {
    std::string name;
    int32_t kind = 0;
    bool closed = false;
    int32_t precision = 4;
    std::vector<PathPointDesc> points;
};

// The PATH chunk; an empty optional is an empty slot.
CustomChunkDesc PathChunk(std::vector<std::optional<PathDesc>> paths);

}  // namespace dataimage
