// The records a room's layers and tiles are made of: the placed tile and the
// background as the ROOM chunk stores them, the run-time tile, and the template
// layers with their elements. The room reader makes them; the room and the
// run-time layers read them.
#pragma once

#include <cstdint>

// A placed tile as the ROOM chunk stores it (48 bytes).
struct RoomTileRecord {
    int32_t x;
    int32_t y;
    int32_t background;
    int32_t sourceLeft;
    int32_t sourceTop;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t id;
    float xScale;
    float yScale;
    uint32_t colour;
};
static_assert(sizeof(RoomTileRecord) == 48);

struct RoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0.0f;
    float y = 0.0f;
    bool tileHorizontal = true;
    bool tileVertical = true;
    float hSpeed = 0.0f;
    float vSpeed = 0.0f;
    float xScale = 1.0f;
    float yScale = 1.0f;
    uint32_t blend = 0xFFFFFFu;
    float alpha = 1.0f;
};

// A run-time tile (56 bytes on every target the runner has).
struct RoomTile {
    float x;
    float y;
    int32_t background;
    int32_t sourceLeft;
    int32_t sourceTop;
    int32_t width;
    int32_t height;
    float depth;
    int32_t id;
    float xScale;
    float yScale;
    uint32_t blend;
    float alpha;
    bool visible;
};
static_assert(sizeof(RoomTile) == 56);

constexpr int32_t ROOM_LAYER_BACKGROUND = 1;
constexpr int32_t ROOM_LAYER_INSTANCES = 2;
constexpr int32_t ROOM_LAYER_TILES = 3;

// One element of a template layer.
struct RoomLayerElement {
    int32_t kind = 0;  // ROOM_LAYER_*
    RoomLayerElement* next = nullptr;
    RoomLayerElement* previous = nullptr;
    RoomBackground background;        // kind 1
    int32_t instanceId = -1;          // kind 2
    int32_t tileCount = 0;            // kind 3
    RoomTileRecord* tiles = nullptr;  // kind 3: owned copies of the tile elements

    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);
};

struct RoomLayer {
    int32_t id = 0;
    int32_t kind = 0;
    int32_t depth = 0;  // (record depth + 1) x 100
    RoomLayerElement* first = nullptr;
    RoomLayerElement* last = nullptr;
    int32_t count = 0;
    int32_t visible = 1;
    RoomLayer* next = nullptr;
    RoomLayer* previous = nullptr;

    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);
};
