// The run-time layers of the current room: built at room start from the room's
// template layers (one CLayer per layer record with elements, kept in a list of
// ascending depth), each holding background elements, tile batches and the nodes
// of the instances that belong to it. A layer's tiles are copied into one shared
// tile store. Instance creation, destruction, deactivation and depth changes keep
// the membership up to date; room end returns every node to its pool.
//
// The layers are bookkeeping: the frame draws backgrounds, tiles and instances
// from the room, and no builtin reads them. The runner reaches them through
// runner/world/room/instance_layers.h, which knows its instances. Main thread only.
#pragma once

#include <cstdint>

#include "core/value/object_base.h"
#include "draw/layers/layer_records.h"

class CInstance;
class CLayer;

// An instance as the layers see it: the instance, its id and its two layer fields
// (the layer id, -1 for none, and the in-layer flag), which the layers write.
struct LayerMember {
    CInstance* instance = nullptr;
    int32_t id = 0;
    int32_t* layerId = nullptr;
    bool* inLayer = nullptr;
};

constexpr int32_t LAYER_ELEMENT_BACKGROUND = 1;
constexpr int32_t LAYER_ELEMENT_INSTANCE = 2;
constexpr int32_t LAYER_ELEMENT_TILES = 3;

struct LayerElement {
    int32_t kind = 0;  // LAYER_ELEMENT_*
    LayerElement* next = nullptr;
    LayerElement* previous = nullptr;
};

struct LayerBackgroundElement : LayerElement {
    const RoomBackground* background = nullptr;  // the layer record's
};

struct LayerInstanceNode : LayerElement {
    int32_t instanceId = 0;
    CInstance* instance = nullptr;
    bool* inLayer = nullptr;  // the instance's flag
    CLayer* owner = nullptr;  // the layer whose list holds the node
};

struct LayerTileBatch : LayerElement {
    const RoomLayerElement* record = nullptr;  // the layer record's tile list
    int32_t count = 0;
    int32_t capacity = 0;
    RoomTile* tiles = nullptr;  // the batch's first record in the tile store
};

struct LayerElementList {
    LayerElement* first = nullptr;
    LayerElement* last = nullptr;
    int32_t count = 0;
};

class CLayer : public ZQObjectBase {
public:
    CLayer();
    // Returns its elements to their pools.
    ~CLayer() override;

    int32_t id = -1;  // -1 while the layer sits in its pool
    int32_t depth = 0;
    LayerElementList elements;
    int32_t deleteMode = 1;
    CLayer* next = nullptr;
    CLayer* previous = nullptr;
};

// The largest layer id the room reader has seen; layers made later take fresh
// ids above it. The reader stores the larger of the counter and each layer's id.
void Layer_SetIdCounter(int32_t id);
int32_t Layer_GetIdCounter();

// Once per run (done by the first room start): the four node pools and the tile store.
void Layer_InitPools();
// Program end: every pooled node and the tile store are freed (the layers first),
// and the layer ids start again from 0.
void Layer_ReleasePools();

// Room start: a layer for each record with at least one element, its background
// elements and tile batches, linked by depth. The instances join afterwards
// (Layer_InsertMember), as the caller walks them.
void Layer_BuildRoomLayers(const RoomLayer* first);
// Links a layer into the list after every layer of a smaller or equal depth.
void Layer_InsertByDepth(CLayer* layer);
// Copies a layer record's tiles into the store as one batch of the layer.
void Layer_AddTileBatch(CLayer* layer, const RoomLayerElement* record);
// Reserves n records at the end of the tile store (growing it by doubling and
// re-pointing every batch) and answers the first.
RoomTile* Layer_AllocTileStorage(int32_t n);
// Room end: every element and every layer go back to their pools; instances still
// alive lose their in-layer flag; the tile store is emptied.
void Layer_FreeAll();

// An instance joins the layer of its layer id (the first layer when the id is -1);
// nothing when it is in a layer already or no layer has that id.
void Layer_InsertMember(const LayerMember& member);
void Layer_AddInstanceNode(CLayer* layer, const LayerMember& member);
// An instance leaves its layer; when no layer has its id only its flag is cleared.
void Layer_RemoveMember(const LayerMember& member);
void Layer_RemoveInstanceNode(CLayer* layer, const LayerMember& member);
// A depth change: the instance leaves its layer and joins the layer whose depth
// equals its new one, or its own layer again when no layer has that depth.
void Layer_MoveMember(const LayerMember& member, float depth);

// The layer list and the layer of an id (null when none).
CLayer* Layer_First();
int32_t Layer_Count();
CLayer* Layer_Find(int32_t id);

// The shared tile store.
const RoomTile* Layer_TileStore();
int32_t Layer_TileStoreUsed();
int32_t Layer_TileStoreCapacity();

// The built-in effects are cleared (a room starts).
void Effects_Clear();
// The text and colour state returns to its defaults (the game ends).
void Draw_ResetState();
