// CRoom: defaults, the copy that makes a live room from its template, placed
// instances and tiles, background scrolling, template layers and run-time tiles.
#include "runner/world/room/room.h"

#include <cstring>
#include <limits>

#include "core/code/code.h"
#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "runner/world/instance/instance.h"
#include "runner/world/physics/room_physics.h"
#include "runner/world/room/room_internal.h"

namespace {

// Tile area: x <= px < x + width * xscale, likewise vertically.
inline bool TileContains(const RoomTile& t, float px, float py) {
    // The far edges are excluded, so adjoining tiles never share a point: a tile at 0 that is 16
    // wide contains 15.9 but not 16, which belongs to the next.
    return px >= t.x && px < t.x + static_cast<float>(t.width) * t.xScale && py >= t.y &&
           py < t.y + static_cast<float>(t.height) * t.yScale;
}

// Stored alpha 0..255 in the colour's top byte, as 0..1.
inline float AlphaOf(uint32_t colour) { return static_cast<float>(static_cast<double>(colour >> 24) / 255.0); }

}  // namespace

void* RoomLayerElement::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC_CLEAR(size); }
void RoomLayerElement::operator delete(void* block) { MEM_FREE(block); }
void* RoomLayer::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC_CLEAR(size); }
void RoomLayer::operator delete(void* block) { MEM_FREE(block); }
// The block comes zeroed. The constructor starts with Reset, which frees arrays and walks the
// layer list before setting them, so those pointers must be null on entry.
void* CRoom::operator new(decltype(sizeof(0)) size) { return MEM_ALLOC_CLEAR(size); }
void CRoom::operator delete(void* block) { MEM_FREE(block); }

// Null becomes an empty string, so the room's texts can be read without a null test. The copy
// belongs to the caller, who releases it with MEM_FREE.
char* Room_CopyText(const char* text) { return String_Dup(text != nullptr ? text : ""); }

CRoom::CRoom() {
    Reset();
    self = this;
}

CRoom::~CRoom() {
    // The world goes first, while the instances its bodies point to still exist; Reset clears the
    // instance lists further down.
    if (physicsWorld != nullptr) Physics_DeleteWorld(physicsWorld);
    physicsWorld = nullptr;
    FreePlacedLists();
    MEM_FREE(caption);
    caption = nullptr;
    MEM_FREE(creationCodeText);
    creationCodeText = nullptr;
    Reset();
    MEM_FREE(name);
    name = nullptr;
}

// Restores the defaults and drops live instances, created ids, run-time tiles and layers. Name,
// caption, creation code text, placed lists and physics world are left alone, so the destructor
// and CopyFrom deal with those separately.
void CRoom::Reset() {
    speed = 30;
    width = 640;
    height = 480;
    persistent = false;
    colour = 0xC0C0C0u;
    showColour = true;
    for (RoomBackground& background : backgrounds) background = RoomBackground{};
    viewsEnabled = false;
    viewClear = false;
    clearDisplay = true;
    for (RoomView& view : views) view = RoomView{};
    creationCode = nullptr;
    hasPhysicsWorld = false;
    gravityX = 0;
    gravityY = 0;
    pixelsToMetres = 0.1f;
    ClearInstances();
    ClearDeactivatedInstances();
    // Each pointer is nulled and its count zeroed at once, because Reset runs again on the same
    // room in CopyFrom and in the destructor.
    MEM_FREE(createdIds);
    createdIds = nullptr;
    createdIdCount = 0;
    MEM_FREE(tiles);
    tiles = nullptr;
    tileCount = 0;
    tileCapacity = 0;
    // -1 means that no tile is remembered for FindTile.
    tileHint = -1;
    FreeLayers();
}

void CRoom::FreePlacedLists() {
    MEM_FREE(placedInstances);
    placedInstances = nullptr;
    placedInstanceCount = 0;
    MEM_FREE(placedTiles);
    placedTiles = nullptr;
    placedTileCount = 0;
    // Without a record, CopyFrom creates nothing from the placed lists, so a caller that refills
    // them has to set this again.
    hasRecord = false;
}

void CRoom::FreeLayers() {
    RoomLayer* layer = firstLayer;
    while (layer != nullptr) {
        // Both next pointers are read before their node is deleted. An element's tile array is a
        // block of its own and is freed before the element that points to it.
        RoomLayer* nextLayer = layer->next;
        RoomLayerElement* element = layer->first;
        while (element != nullptr) {
            RoomLayerElement* nextElement = element->next;
            MEM_FREE(element->tiles);
            delete element;
            element = nextElement;
        }
        delete layer;
        layer = nextLayer;
    }
    firstLayer = nullptr;
    lastLayer = nullptr;
    layerCount = 0;
}

// Links the element at the end, so list order is the order of the calls. The layer owns it from
// here on: FreeLayers deletes it.
void Room_AppendLayerElement(RoomLayer* layer, RoomLayerElement* element) {
    element->previous = layer->last;
    element->next = nullptr;
    if (layer->last != nullptr) {
        layer->last->next = element;
    } else {
        layer->first = element;
    }
    layer->last = element;
    ++layer->count;
}

// The room takes ownership in the same way. Head, tail and count change together, and an empty
// list has both ends null.
void Room_AppendLayer(CRoom* room, RoomLayer* layer) {
    layer->previous = room->lastLayer;
    layer->next = nullptr;
    if (room->lastLayer != nullptr) {
        room->lastLayer->next = layer;
    } else {
        room->firstLayer = layer;
    }
    room->lastLayer = layer;
    ++room->layerCount;
}

void CRoom::SetName(const char* text) {
    // The old text is freed before the new one is copied, so the argument must not be the room's
    // own name. The same holds for the caption.
    MEM_FREE(name);
    name = Room_CopyText(text);
}

void CRoom::SetCaption(const char* text) {
    MEM_FREE(caption);
    caption = Room_CopyText(text);
}

// A record with empty lists is not the same as no record: CopyFrom with createInstances then takes
// the record branch and ends with no tiles, instead of copying the source's run-time ones.
void CRoom::MakeEmptyRecord() {
    FreePlacedLists();
    speed = 30;
    hasRecord = true;
}

// The capacity counts only on the first call, and the array does not grow later, so it must cover
// all the ids to come. CopyFrom passes the number of placed instances, which is enough because
// skipped records add no id.
void CRoom::AppendCreatedId(int32_t id, int32_t capacity) {
    if (createdIds == nullptr)
        createdIds = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * static_cast<size_t>(capacity)));
    createdIds[createdIdCount++] = id;
}

void CRoom::CopyFrom(const CRoom* source, bool createInstances) {
    if (source == this) return;  // a room is already a copy of itself
    Reset();
    // A null source therefore leaves the room at its defaults.
    if (source == nullptr) return;

    SetCaption(source->caption);
    width = source->width;
    height = source->height;
    speed = source->speed;
    persistent = source->persistent;
    colour = source->colour;
    showColour = source->showColour;
    MEM_FREE(creationCodeText);
    creationCodeText = Room_CopyText(source->creationCodeText);
    // The compiled code is shared by pointer, while its text above is this room's own copy.
    creationCode = source->creationCode;
    hasPhysicsWorld = source->hasPhysicsWorld;
    gravityX = source->gravityX;
    gravityY = source->gravityY;
    pixelsToMetres = source->pixelsToMetres;
    // Backgrounds and views are fixed arrays inside the room, so the whole block is copied,
    // including positions that have scrolled since room start.
    std::memcpy(static_cast<void*>(backgrounds), source->backgrounds, sizeof backgrounds);
    std::memcpy(static_cast<void*>(views), source->views, sizeof views);
    viewsEnabled = source->viewsEnabled;
    viewClear = source->viewClear;
    clearDisplay = source->clearDisplay;

    if (physicsWorld != nullptr) Physics_DeleteWorld(physicsWorld);
    physicsWorld = nullptr;
    // The copy gets a separate world, so deleting or stepping one room's world leaves the other's
    // alone.
    if (source->physicsWorld != nullptr) physicsWorld = Physics_CopyWorld(source->physicsWorld);

    // Every room keeps its own copy of the placed lists, so a template's lists can
    // be rebuilt (room_instance_add) while live copies of it run.
    FreePlacedLists();
    hasRecord = source->hasRecord;
    if (source->placedInstanceCount > 0) {
        const size_t bytes = sizeof(RoomInstanceRecord) * static_cast<size_t>(source->placedInstanceCount);
        placedInstances = static_cast<RoomInstanceRecord*>(MEM_ALLOC(bytes));
        std::memcpy(placedInstances, source->placedInstances, bytes);
        placedInstanceCount = source->placedInstanceCount;
    }
    if (source->placedTileCount > 0) {
        const size_t bytes = sizeof(RoomTileRecord) * static_cast<size_t>(source->placedTileCount);
        placedTiles = static_cast<RoomTileRecord*>(MEM_ALLOC(bytes));
        std::memcpy(placedTiles, source->placedTiles, bytes);
        placedTileCount = source->placedTileCount;
    }

    // The layers come before the instances, because FindLayerOfInstance below searches this room's
    // own list.
    CopyLayers(source->firstLayer);

    // Two ways to fill the room: from the placed records, as when a template becomes a live room,
    // or by copying the source's run-time tiles as they stand.
    if (createInstances && source->hasRecord) {
        for (int32_t i = 0; i < source->placedInstanceCount; ++i) {
            const RoomInstanceRecord& placed = source->placedInstances[i];
            // A record without an object makes no instance and no created id.
            if (placed.objectIndex < 0) continue;
            auto* instance = new CInstance(static_cast<float>(placed.x), static_cast<float>(placed.y), placed.id,
                                           placed.objectIndex, true);
            instance->creationCode = Code_GetByIndex(placed.creationCode);
            instance->imageXScale = placed.xScale;
            instance->imageYScale = placed.yScale;
            instance->imageAngle = placed.rotation;
            // The record packs both values: 0x80FFFFFF gives the blend 0xFFFFFF and an alpha of
            // 128 / 255, about 0.5.
            instance->imageBlend = placed.colour & 0xFFFFFFu;
            instance->imageAlpha = AlphaOf(placed.colour);
            instance->bboxDirty = true;
            instance->ResetPhysics(this);
            // -1 when no instance layer lists this id.
            instance->layerId = FindLayerOfInstance(placed.id);
            activeInstances.InsertByDepth(instance);
            // The list gives the depth order and the hash the lookup by id; an instance has to be
            // in both to be found either way.
            Instance_AddToIdHash(instance);
            AppendCreatedId(placed.id, source->placedInstanceCount);
        }
        tileCount = source->placedTileCount;
        // The array is exactly full, so the first AddTile enlarges it.
        tileCapacity = tileCount;
        if (tileCount > 0) {
            tiles = static_cast<RoomTile*>(MEM_ALLOC(sizeof(RoomTile) * static_cast<size_t>(tileCount)));
            for (int32_t i = 0; i < tileCount; ++i) {
                const RoomTileRecord& p = source->placedTiles[i];
                // The values are given by position, so they must follow the field order of
                // RoomTile. The last one makes the tile visible.
                tiles[i] = RoomTile{static_cast<float>(p.x),
                                    static_cast<float>(p.y),
                                    p.background,
                                    p.sourceLeft,
                                    p.sourceTop,
                                    p.width,
                                    p.height,
                                    static_cast<float>(p.depth),
                                    p.id,
                                    p.xScale,
                                    p.yScale,
                                    p.colour & 0xFFFFFFu,
                                    AlphaOf(p.colour),
                                    true};
            }
        }
    } else if (!ownsRecords && source->tileCount > 0) {
        // Here the tiles keep their run-time state, such as shifted positions, changed depths and
        // hidden flags.
        tileCount = source->tileCount;
        tileCapacity = tileCount;
        const size_t bytes = sizeof(RoomTile) * static_cast<size_t>(tileCount);
        tiles = static_cast<RoomTile*>(MEM_ALLOC(bytes));
        std::memcpy(static_cast<void*>(tiles), source->tiles, bytes);
    }

    // Runs after either branch, since a source can hold live instances as well; one without any
    // adds nothing.
    CopyInstancesFrom(source);
}

void CRoom::CopyInstancesFrom(const CRoom* source) {
    for (CInstance* from = source->activeInstances.first; from != nullptr; from = from->next) {
        // The copy keeps the id of the original, so ids held by game code still name the same
        // instance in the copied room.
        auto* copy = new CInstance(from->x, from->y, from->id, from->objectIndex, true);
        copy->CopyFrom(from, true);
        activeInstances.InsertByDepth(copy);
        Instance_AddToIdHash(copy);
    }
    // Deactivated instances keep the order of the source's list rather than being placed by depth,
    // and still enter the id hash.
    for (CInstance* from = source->deactivatedInstances.first; from != nullptr; from = from->next) {
        auto* copy = new CInstance(from->x, from->y, from->id, from->objectIndex, false);
        copy->CopyFrom(from, false);
        Room_AppendDeactivated(this, copy);
        Instance_AddToIdHash(copy);
    }
}

// Changes the placed list only. The instance comes to life when a room is next filled from this
// one by CopyFrom with createInstances.
int32_t CRoom::AddPlacedInstance(float x, float y, int32_t objectIndex) {
    const int32_t id = Room_NextInstanceId();
    // Ids come first, so running out of them leaves the list untouched.
    if (id < 0) return -1;
    const int32_t count = placedInstanceCount + 1;
    placedInstances = static_cast<RoomInstanceRecord*>(
        MEM_REALLOC(placedInstances, sizeof(RoomInstanceRecord) * static_cast<size_t>(count)));
    // Positions are stored as integers, cut toward zero: 10.9 becomes 10 and -10.9 becomes -10.
    // The defaults are no creation code (-1), scale 1, white at full alpha and no rotation.
    placedInstances[placedInstanceCount] = RoomInstanceRecord{
        static_cast<int32_t>(x), static_cast<int32_t>(y), objectIndex, id, -1, 1.0f, 1.0f, 0xFFFFFFFFu, 0.0f};
    placedInstanceCount = count;
    hasRecord = true;
    return id;
}

int32_t CRoom::AddPlacedTile(int32_t background, int32_t left, int32_t top, int32_t tileWidth, int32_t tileHeight,
                             float x, float y, float depth, float xScale, float yScale, uint32_t tileColour) {
    const int32_t id = Room_NextTileId();
    if (id < 0) return -1;
    const int32_t count = placedTileCount + 1;
    placedTiles =
        static_cast<RoomTileRecord*>(MEM_REALLOC(placedTiles, sizeof(RoomTileRecord) * static_cast<size_t>(count)));
    // Position and depth lose their fractions here too. The colour is stored whole, alpha in its
    // top byte, and is split when CopyFrom makes the run-time tile.
    placedTiles[placedTileCount] = RoomTileRecord{static_cast<int32_t>(x),
                                                  static_cast<int32_t>(y),
                                                  background,
                                                  left,
                                                  top,
                                                  tileWidth,
                                                  tileHeight,
                                                  static_cast<int32_t>(depth),
                                                  id,
                                                  xScale,
                                                  yScale,
                                                  tileColour};
    placedTileCount = count;
    hasRecord = true;
    return id;
}

// The record flag stays set, so the placed instances are still created.
void CRoom::ClearPlacedTiles() {
    MEM_FREE(placedTiles);
    placedTiles = nullptr;
    placedTileCount = 0;
}

void CRoom::ScrollBackgrounds() {
    for (RoomBackground& b : backgrounds) {
        // Added in double and narrowed once. Positions just keep growing or shrinking here;
        // nothing wraps them at the background's size.
        b.x = static_cast<float>(static_cast<double>(b.x) + static_cast<double>(b.hSpeed));
        b.y = static_cast<float>(static_cast<double>(b.y) + static_cast<double>(b.vSpeed));
    }
}

// A linear search, run once for each placed instance in CopyFrom. The first layer in list order
// that holds the id wins.
int32_t CRoom::FindLayerOfInstance(int32_t id) const {
    for (const RoomLayer* layer = firstLayer; layer != nullptr; layer = layer->next) {
        if (layer->kind != ROOM_LAYER_INSTANCES) continue;
        for (const RoomLayerElement* e = layer->first; e != nullptr; e = e->next) {
            if (e->kind == ROOM_LAYER_INSTANCES && e->instanceId == id) return layer->id;
        }
    }
    return -1;
}

// Appends to whatever layers the room has, so the list must be empty beforehand; CopyFrom sees to
// that through Reset.
void CRoom::CopyLayers(const RoomLayer* sourceFirst) {
    for (const RoomLayer* from = sourceFirst; from != nullptr; from = from->next) {
        auto* layer = new RoomLayer;
        layer->id = from->id;
        layer->kind = from->kind;
        layer->depth = from->depth;
        layer->visible = from->visible;
        for (const RoomLayerElement* e = from->first; e != nullptr; e = e->next) {
            auto* element = new RoomLayerElement;
            element->kind = e->kind;
            element->background = e->background;
            element->instanceId = e->instanceId;
            if (e->tileCount > 0) {
                const size_t bytes = sizeof(RoomTileRecord) * static_cast<size_t>(e->tileCount);
                // Each element needs a tile array of its own, because FreeLayers frees it with the
                // element.
                element->tiles = static_cast<RoomTileRecord*>(MEM_ALLOC(bytes));
                std::memcpy(element->tiles, e->tiles, bytes);
                element->tileCount = e->tileCount;
            }
            Room_AppendLayerElement(layer, element);
        }
        Room_AppendLayer(this, layer);
    }
}

// ---- Run-time tiles ----------------------------------------------------------------

int32_t CRoom::FindTile(int32_t id) {
    // The remembered index is only a guess: deleting or sorting may have moved the tile or
    // shortened the array, so both the range and the id are tested before it is used.
    if (tileHint >= 0 && tileHint < tileCount && tiles[tileHint].id == id) return tileHint;
    for (int32_t i = 0; i < tileCount; ++i) {
        if (tiles[i].id == id) {
            tileHint = i;
            return i;
        }
    }
    return -1;
}

int32_t CRoom::AddTile(const RoomTile& tile) {
    const int32_t id = Room_NextTileId();
    if (id < 0) return -1;
    // Grows by ten at a time: a room copied with 25 tiles has a capacity of 25, and the first
    // addition makes it 35. The array can move, so the tile passed in must not be one of its
    // elements.
    if (tileCount == tileCapacity) {
        tileCapacity += 10;
        tiles = static_cast<RoomTile*>(MEM_REALLOC(tiles, sizeof(RoomTile) * static_cast<size_t>(tileCapacity)));
    }
    tiles[tileCount] = tile;
    // The fresh id replaces whatever the given tile carried.
    tiles[tileCount].id = id;
    tileHint = tileCount;
    return tileCount++;
}

void CRoom::DeleteTile(int32_t index) {
    if (index < 0 || index >= tileCount) return;
    // Closes the gap and keeps the order: removing index 1 of 5 moves 3 tiles down. Indices above
    // the removed one are each one lower afterwards.
    std::memmove(static_cast<void*>(&tiles[index]), &tiles[index + 1],
                 sizeof(RoomTile) * static_cast<size_t>(tileCount - index - 1));
    if (--tileCount == 0) {
        MEM_FREE(tiles);
        tiles = nullptr;
        // The capacity must drop to 0 with the array, or AddTile would see free room and write
        // through a null pointer.
        tileCapacity = 0;
    }
}

void CRoom::HideTileLayer(float depth) {
    for (int32_t i = 0; i < tileCount; ++i) {
        // Depths are compared exactly, here and in the other layer calls, so a tile at 10.5 is not
        // part of layer 10.
        if (tiles[i].depth == depth) tiles[i].visible = false;
    }
}

void CRoom::ShowTileLayer(float depth) {
    for (int32_t i = 0; i < tileCount; ++i) {
        if (tiles[i].depth == depth) tiles[i].visible = true;
    }
}

void CRoom::ShiftTileLayer(float depth, float dx, float dy) {
    for (int32_t i = 0; i < tileCount; ++i) {
        if (tiles[i].depth != depth) continue;
        tiles[i].x += dx;
        tiles[i].y += dy;
    }
}

void CRoom::SetTileLayerDepth(float depth, float newDepth) {
    for (int32_t i = 0; i < tileCount; ++i) {
        // Moving onto a depth already in use merges the two layers, and they cannot be told apart
        // afterwards. The array order is left as it was until SortTiles runs.
        if (tiles[i].depth == depth) tiles[i].depth = newDepth;
    }
}

namespace {

// Removes the tiles that `remove` picks, keeping the order of the rest.
template <typename Predicate>
void RemoveTilesWhere(CRoom* room, Predicate remove) {
    int32_t kept = 0;
    for (int32_t i = 0; i < room->tileCount; ++i) {
        // Compacts in place. The write index never passes the read index, so no tile is
        // overwritten before it has been looked at.
        if (!remove(room->tiles[i])) room->tiles[kept++] = room->tiles[i];
    }
    room->tileCount = kept;
    if (kept == 0) {
        MEM_FREE(room->tiles);
        room->tiles = nullptr;
        room->tileCapacity = 0;
    }
}

}  // namespace

void CRoom::DeleteTileLayer(float depth) {
    RemoveTilesWhere(this, [depth](const RoomTile& t) { return t.depth == depth; });
}

void CRoom::DeleteTilesAt(float depth, float x, float y) {
    // Removes each tile of that depth under the point, where FindTileAt picks a single one.
    RemoveTilesWhere(this, [&](const RoomTile& t) { return t.depth == depth && TileContains(t, x, y); });
}

// Among overlapping tiles of the depth, picks the one whose centre is nearest to the point. For
// tiles 16 wide at x 0 and 8 in the same row and a point at x 10, the centres are 2 and 6 away
// horizontally, so the first wins.
int32_t CRoom::FindTileAt(float depth, float x, float y) {
    int32_t found = -1;
    float best = std::numeric_limits<float>::max();
    for (int32_t i = 0; i < tileCount; ++i) {
        const RoomTile& t = tiles[i];
        if (t.depth != depth || !TileContains(t, x, y)) continue;
        const float cx = t.x + static_cast<float>(t.width) * t.xScale / 2.0f;
        const float cy = t.y + static_cast<float>(t.height) * t.yScale / 2.0f;
        const float dx = cx - x;
        const float dy = cy - y;
        // Squared distances order the same way as real ones, so no root is needed.
        const float distance = dx * dx + dy * dy;
        // Strictly less, so on a tie the tile with the lower index stays.
        if (distance < best) {
            best = distance;
            found = i;
        }
    }
    // The next FindTile for this tile's id then succeeds without a search.
    if (found >= 0) tileHint = found;
    return found;
}

void CRoom::SortTiles() {
    bool sorted = true;
    // One pass that ends at the first tile deeper than its predecessor, so an array already in
    // order costs no moves.
    for (int32_t i = 1; i < tileCount && sorted; ++i) sorted = !(tiles[i].depth > tiles[i - 1].depth);
    if (sorted) return;
    for (int32_t i = 1; i < tileCount; ++i) {
        const RoomTile moving = tiles[i];
        int32_t j = i;
        // Insertion sort, greatest depth first. Equal depths are not swapped, so tiles of a layer
        // keep their order: depths 5, 10, 10 become 10, 10, 5 with the two tens as they were.
        while (j > 0 && moving.depth > tiles[j - 1].depth) {
            tiles[j] = tiles[j - 1];
            --j;
        }
        tiles[j] = moving;
    }
}

// The result tells whether the room has a world, not whether time passed: it is true even when the
// world is paused or the speed is 0.
bool CRoom::StepPhysics(int32_t roomSpeed, bool anyPath) {
    if (physicsWorld == nullptr) return false;
    Physics_StepWorld(physicsWorld, roomSpeed, anyPath);
    return true;
}
