// The writer of the ROOM chunk for GameImageDesc::customChunks: each room record
// with its background, view, placed instance and tile lists and, from record
// version 2, its layers, laid out as the runner reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data_image_writer.h"

namespace dataimage {

struct RoomBackgroundDesc {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    int32_t x = 0;
    int32_t y = 0;
    bool tileHorizontal = true;
    bool tileVertical = true;
    int32_t hSpeed = 0;
    int32_t vSpeed = 0;
    bool stretch = false;
};

struct RoomViewDesc {
    bool visible = false;
    int32_t viewX = 0, viewY = 0, viewWidth = 640, viewHeight = 480;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    int32_t hBorder = 32, vBorder = 32, hSpeed = -1, vSpeed = -1;
    int32_t followObject = -1;
};

struct RoomInstanceDesc {
    int32_t x = 0;
    int32_t y = 0;
    int32_t objectIndex = 0;
    int32_t id = 100001;
    int32_t creationCode = -1;  // a code index, -1 for none
    float xScale = 1.0f;
    float yScale = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
    float rotation = 0.0f;
};

struct RoomTileDesc {
    int32_t x = 0, y = 0;
    int32_t background = 0;
    int32_t sourceLeft = 0, sourceTop = 0, width = 16, height = 16;
    int32_t depth = 0;
    int32_t id = 10000001;
    float xScale = 1.0f, yScale = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
};

struct RoomLayerDesc {
    int32_t id = 0;
    int32_t kind = 2;  // 1 background, 2 instances, 3 tiles
    int32_t depth = 0;
    RoomBackgroundDesc background;     // kind 1
    uint32_t colour = 0xFFFFFFFFu;     // kind 1
    std::vector<int32_t> instanceIds;  // kind 2
    std::vector<RoomTileDesc> tiles;   // kind 3
};

struct RoomDesc {
    std::string name;
    std::string caption;
    int32_t width = 640;
    int32_t height = 480;
    int32_t speed = 30;
    bool persistent = false;
    uint32_t colour = 0;
    bool showColour = true;
    int32_t creationCode = -1;
    bool viewsEnabled = false;
    bool viewClear = false;
    bool keepDisplay = false;   // flags bit 2: the display buffer is not cleared
    int32_t recordVersion = 0;  // flags bits 16-31; 2 and above add the layer list
    std::vector<RoomBackgroundDesc> backgrounds;
    std::vector<RoomViewDesc> views;
    std::vector<RoomInstanceDesc> instances;
    std::vector<RoomTileDesc> tiles;
    bool physics = false;
    float gravityX = 0.0f;
    float gravityY = 10.0f;
    float pixelsToMetres = 0.1f;
    std::vector<RoomLayerDesc> layers;
};

// The ROOM chunk; an empty optional is an empty slot.
CustomChunkDesc RoomChunk(std::vector<std::optional<RoomDesc>> rooms);

}  // namespace dataimage
