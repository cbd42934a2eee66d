/*
 * Builds the run-time layers of a room from its template records and keeps instances in them as
 * they come, go and change depth. Layers form one doubly linked list in ascending depth, each
 * holding a list of background, tile and instance elements whose nodes come from pools. Building
 * creates the background and tile elements; instances join afterwards through Layer_InsertMember,
 * and an index from instance to node lets them leave without a search. Tile batches point into one
 * shared, growing array. Layer_FreeAll returns the nodes and rewinds that array for the next room,
 * while Layer_ReleasePools gives the memory back.
 */
#include "draw/layers/room_layers.h"

#include <cstring>

#include "core/containers.h"
#include "core/memory_manager.h"
#include "core/registry/instance_world.h"
#include "core/value/value.h"
#include "draw/font/text.h"
#include "draw/particles/effects.h"

namespace {

// A pool of free nodes linked through `next`. Refilled, when it runs empty, with
// `growth` new nodes, and the growth count doubles each time.
template <typename T>
class NodePool {
public:
    explicit constexpr NodePool(int32_t growth) : growth_(growth) {}

    // Only the links are reset. The other fields keep what the last user left in them, so the
    // caller must set each one it relies on.
    T* Take() {
        if (free_ == nullptr) Refill();
        T* node = free_;
        free_ = static_cast<T*>(node->next);
        node->next = nullptr;
        node->previous = nullptr;
        return node;
    }

    // The node must be out of its list already, because `next` is overwritten here to chain the
    // free nodes.
    void Give(T* node) {
        node->previous = nullptr;
        node->next = free_;
        free_ = node;
    }

    void Refill() {
        for (int32_t i = 0; i < growth_; ++i) {
            T* node = new T;
            made_.Push(node);
            Give(node);
        }
        // A growth of 32 makes 32 nodes at the first refill, then 64, then 128, so refills become
        // rarer as a room gets larger.
        growth_ *= 2;
    }

    // Deletes the nodes still in use as well as the free ones, since both are in `made_`; nothing
    // may point at a node of this pool afterwards. The growth count starts over too.
    void Release(int32_t growth) {
        for (T* node : made_) delete node;
        made_.Release();
        free_ = nullptr;
        growth_ = growth;
    }

private:
    int32_t growth_;
    T* free_ = nullptr;
    GrowableArray<T*> made_;  // every node made, to free at program end
};

constexpr int32_t kLayerGrowth = 32;
constexpr int32_t kBackgroundGrowth = 32;
constexpr int32_t kInstanceGrowth = 256;
constexpr int32_t kBatchGrowth = 32;
constexpr int32_t kTileStoreStart = 1024;

// Kept in ascending depth by Layer_InsertByDepth, so `first` is the layer of lowest depth.
struct LayerList {
    CLayer* first = nullptr;
    CLayer* last = nullptr;
    int32_t count = 0;
};

// The node of each instance in a layer, by instance: a table of open addressing
// (linear probing, deletion by backward shift), so that an instance leaves a
// layer of any size at once.
class NodeIndex {
public:
    // The probe ends at the first empty slot. Put keeps at least a quarter of the table empty, so
    // the loop terminates even for an instance that was never stored.
    LayerInstanceNode* Find(const CInstance* instance) const {
        if (capacity_ == 0) return nullptr;
        for (uint32_t i = Home(instance);; i = (i + 1) & Mask()) {
            if (slots_[i].instance == nullptr) return nullptr;
            if (slots_[i].instance == instance) return slots_[i].node;
        }
    }

    void Put(const CInstance* instance, LayerInstanceNode* node) {
        // Grows before the table would be more than three quarters full: with 256 slots the 192nd
        // entry still fits (768 > 768 fails) and the 193rd doubles the table. A capacity of 0 also
        // passes this test, which makes the first table.
        if ((count_ + 1) * 4 > capacity_ * 3) Grow();
        uint32_t i = Home(instance);
        while (slots_[i].instance != nullptr && slots_[i].instance != instance) i = (i + 1) & Mask();
        // An instance already present keeps its slot and gets the new node, so the count rises
        // only for a new key.
        if (slots_[i].instance == nullptr) ++count_;
        slots_[i] = Slot{instance, node};
    }

    void Erase(const CInstance* instance) {
        if (capacity_ == 0) return;
        uint32_t i = Home(instance);
        while (slots_[i].instance != instance) {
            if (slots_[i].instance == nullptr) return;
            i = (i + 1) & Mask();
        }
        // Each later entry of the run moves into the hole when its home does not
        // lie between the hole and it.
        for (uint32_t j = (i + 1) & Mask(); slots_[j].instance != nullptr; j = (j + 1) & Mask()) {
            const uint32_t home = Home(slots_[j].instance);
            // The probe wraps round the end of the table, hence the two cases. With the hole at 5
            // and the entry at 7, a home of 6 stays, while a home of 5 moves, as a search from 5
            // would otherwise stop at the hole. With 256 slots, the hole at 254 and the entry at
            // 1, homes 255, 0 and 1 stay and 254 moves.
            const bool stays = i <= j ? (i < home && home <= j) : (i < home || home <= j);
            if (stays) continue;
            slots_[i] = slots_[j];
            i = j;
        }
        slots_[i] = Slot{};
        --count_;
    }

    void Clear() {
        if (capacity_ != 0) std::memset(static_cast<void*>(slots_), 0, sizeof(Slot) * capacity_);
        count_ = 0;
    }

    void Release() {
        MEM_FREE(slots_);
        slots_ = nullptr;
        capacity_ = 0;
        count_ = 0;
    }

private:
    // A null instance marks a free slot, so zeroed memory is an empty table; Grow and Clear depend
    // on that.
    struct Slot {
        const CInstance* instance = nullptr;
        LayerInstanceNode* node = nullptr;
    };

    // Works as a remainder only because the capacity is a power of two: 256, doubled at each
    // growth.
    uint32_t Mask() const { return capacity_ - 1; }
    // The low bits of aligned addresses hardly differ, so the slot is taken from the upper half of
    // the product, where the other bits of the address have been mixed in.
    uint32_t Home(const CInstance* instance) const {
        auto key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(instance));
        key *= 0x9E3779B97F4A7C15ull;
        return static_cast<uint32_t>(key >> 32) & Mask();
    }

    void Grow() {
        Slot* old = slots_;
        const uint32_t oldCapacity = capacity_;
        capacity_ = capacity_ == 0 ? 256 : capacity_ * 2;
        slots_ = static_cast<Slot*>(MEM_ALLOC_CLEAR(sizeof(Slot) * capacity_));
        // Put counts the entries again as they are placed anew, since each home depends on the
        // mask. Put cannot grow the table in turn here: the old entries fill at most three eighths
        // of the new one.
        count_ = 0;
        for (uint32_t i = 0; i < oldCapacity; ++i)
            if (old[i].instance != nullptr) Put(old[i].instance, old[i].node);
        MEM_FREE(old);
    }

    Slot* slots_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t count_ = 0;
};

// The layers of the room, the pools their nodes come from, the tile store and the
// layer ids handed out.
struct LayerState {
    int32_t idCounter = 0;
    bool poolsMade = false;
    NodePool<CLayer> layerPool{kLayerGrowth};
    NodePool<LayerBackgroundElement> backgroundPool{kBackgroundGrowth};
    NodePool<LayerInstanceNode> instancePool{kInstanceGrowth};
    NodePool<LayerTileBatch> batchPool{kBatchGrowth};
    LayerList layers;
    RoomTile* tiles = nullptr;
    int32_t tileCapacity = 0;
    int32_t tileUsed = 0;
    NodeIndex nodeIndex;
};
LayerState g_state;

void Append(LayerElementList* list, LayerElement* element) {
    element->next = nullptr;
    element->previous = list->last;
    if (list->last != nullptr) {
        list->last->next = element;
    } else {
        list->first = element;
    }
    list->last = element;
    ++list->count;
}

// The element must be in this very list. A missing neighbour is taken to mean the end of the list,
// so an element that is not linked would overwrite `first` and `last`.
void Unlink(LayerElementList* list, LayerElement* element) {
    if (element->previous != nullptr) {
        element->previous->next = element->next;
    } else {
        list->first = element->next;
    }
    if (element->next != nullptr) {
        element->next->previous = element->previous;
    } else {
        list->last = element->previous;
    }
    element->next = element->previous = nullptr;
    --list->count;
}

// An element back to the pool of its kind; an instance leaves the index, and the
// flag of one still alive is cleared.
void ReturnElement(LayerElement* element) {
    switch (element->kind) {
        case LAYER_ELEMENT_BACKGROUND: {
            auto* background = static_cast<LayerBackgroundElement*>(element);
            background->background = nullptr;
            g_state.backgroundPool.Give(background);
            break;
        }
        case LAYER_ELEMENT_INSTANCE: {
            auto* node = static_cast<LayerInstanceNode*>(element);
            // The instance of that id, found as it is now: a node never writes to
            // an instance that has gone.
            if (Instance_World != nullptr && Instance_World->FindInstance(node->instanceId) == node->instance) {
                *node->inLayer = false;
            }
            // The index may by now hold a newer node for the same instance address; only an entry
            // that still leads to this node is removed.
            if (g_state.nodeIndex.Find(node->instance) == node) g_state.nodeIndex.Erase(node->instance);
            node->instance = nullptr;
            node->inLayer = nullptr;
            node->owner = nullptr;
            g_state.instancePool.Give(node);
            break;
        }
        case LAYER_ELEMENT_TILES: {
            auto* batch = static_cast<LayerTileBatch*>(element);
            batch->record = nullptr;
            batch->tiles = nullptr;
            batch->count = batch->capacity = 0;
            g_state.batchPool.Give(batch);
            break;
        }
        default:
            break;
    }
}

void ClearElements(CLayer* layer) {
    // Takes the head each time and unlinks it before returning it, because the pool reuses the
    // `next` link that a plain walk would follow.
    while (LayerElement* element = layer->elements.first) {
        Unlink(&layer->elements, element);
        ReturnElement(element);
    }
}

void UnlinkLayer(CLayer* layer) {
    if (layer->previous != nullptr) {
        layer->previous->next = layer->next;
    } else {
        g_state.layers.first = layer->next;
    }
    if (layer->next != nullptr) {
        layer->next->previous = layer->previous;
    } else {
        g_state.layers.last = layer->previous;
    }
    layer->next = layer->previous = nullptr;
    --g_state.layers.count;
}

// The id and the depth are left from the layer's earlier use; the caller sets both before linking
// the layer.
CLayer* TakeLayer() {
    CLayer* layer = g_state.layerPool.Take();
    layer->elements = LayerElementList{};
    layer->deleteMode = 1;
    return layer;
}

}  // namespace

CLayer::CLayer() : ZQObjectBase(0, KIND_UNSET) {}

// Hands remaining elements back to their pools, so those pools must still exist when a layer is
// destroyed.
CLayer::~CLayer() { ClearElements(this); }

void Layer_SetIdCounter(int32_t id) { g_state.idCounter = id; }
int32_t Layer_GetIdCounter() { return g_state.idCounter; }

// Does its work once until Layer_ReleasePools clears the flag. Layer_BuildRoomLayers and
// Layer_AllocTileStorage call it themselves, so neither needs it to have run before.
void Layer_InitPools() {
    if (g_state.poolsMade) return;
    g_state.poolsMade = true;
    g_state.layerPool.Refill();
    g_state.backgroundPool.Refill();
    g_state.instancePool.Refill();
    g_state.batchPool.Refill();
    g_state.tiles = static_cast<RoomTile*>(MEM_ALLOC_CLEAR(sizeof(RoomTile) * kTileStoreStart));
    g_state.tileCapacity = kTileStoreStart;
    g_state.tileUsed = 0;
}

void Layer_ReleasePools() {
    // The order matters: the layers are emptied first, so that no node is in use when its pool is
    // deleted and the destructors of the layers find no elements to hand back.
    Layer_FreeAll();
    g_state.layerPool.Release(kLayerGrowth);
    g_state.backgroundPool.Release(kBackgroundGrowth);
    g_state.instancePool.Release(kInstanceGrowth);
    g_state.batchPool.Release(kBatchGrowth);
    g_state.nodeIndex.Release();
    MEM_FREE(g_state.tiles);
    g_state.tiles = nullptr;
    g_state.tileCapacity = 0;
    g_state.tileUsed = 0;
    g_state.poolsMade = false;
    g_state.idCounter = 0;
}

// Adds to whatever layers exist, so the previous room's are to be freed first. A record without
// elements makes no layer. Instance elements are passed over here, yet a record holding nothing
// else still makes an empty layer for its instances to join.
void Layer_BuildRoomLayers(const RoomLayer* first) {
    Layer_InitPools();
    for (const RoomLayer* record = first; record != nullptr; record = record->next) {
        if (record->first == nullptr) continue;
        CLayer* layer = TakeLayer();
        layer->id = record->id;
        layer->depth = record->depth;
        for (const RoomLayerElement* e = record->first; e != nullptr; e = e->next) {
            if (e->kind == ROOM_LAYER_BACKGROUND) {
                LayerBackgroundElement* background = g_state.backgroundPool.Take();
                background->kind = LAYER_ELEMENT_BACKGROUND;
                // Points into the template rather than copying it, so the room's records must
                // outlive the layer.
                background->background = &e->background;
                Append(&layer->elements, background);
            } else if (e->kind == ROOM_LAYER_TILES) {
                Layer_AddTileBatch(layer, e);
            }
        }
        Layer_InsertByDepth(layer);
    }
}

// Searches from the deep end and stops at the first depth not above the new one, so layers of
// equal depth keep the order they were added in. With depths 100, 200 and 300, a new 200 goes
// right after the old 200, and a new 50 becomes the first. The layer must not be linked yet.
void Layer_InsertByDepth(CLayer* layer) {
    CLayer* after = g_state.layers.last;
    while (after != nullptr && after->depth > layer->depth) after = after->previous;
    layer->previous = after;
    layer->next = after != nullptr ? after->next : g_state.layers.first;
    if (layer->next != nullptr) {
        layer->next->previous = layer;
    } else {
        g_state.layers.last = layer;
    }
    if (after != nullptr) {
        after->next = layer;
    } else {
        g_state.layers.first = layer;
    }
    ++g_state.layers.count;
}

// Hands out the next `n` tiles of the store; a negative count is taken as 0. The result holds only
// until a later call grows the store, which moves the tiles to a new block.
RoomTile* Layer_AllocTileStorage(int32_t n) {
    Layer_InitPools();
    if (n < 0) n = 0;
    // Summed in 64 bits so that a large count cannot wrap and slip past the capacity test. With
    // 1000 of 1024 tiles used and 1200 asked for, 2200 are needed and the capacity doubles to
    // 4096.
    const int64_t needed = static_cast<int64_t>(g_state.tileUsed) + n;
    if (needed > g_state.tileCapacity) {
        int64_t capacity = g_state.tileCapacity > 0 ? g_state.tileCapacity : kTileStoreStart;
        while (capacity < needed) capacity *= 2;
        auto* grown = static_cast<RoomTile*>(MEM_ALLOC_CLEAR(sizeof(RoomTile) * static_cast<size_t>(capacity)));
        if (g_state.tileUsed > 0)
            std::memcpy(static_cast<void*>(grown), g_state.tiles, sizeof(RoomTile) * g_state.tileUsed);
        for (CLayer* layer = g_state.layers.first; layer != nullptr; layer = layer->next) {
            for (LayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
                if (e->kind != LAYER_ELEMENT_TILES) continue;
                auto* batch = static_cast<LayerTileBatch*>(e);
                // The position is measured from the old block, so this has to come before the
                // block is freed and replaced.
                if (batch->tiles != nullptr) batch->tiles = grown + (batch->tiles - g_state.tiles);
            }
        }
        MEM_FREE(g_state.tiles);
        g_state.tiles = grown;
        g_state.tileCapacity = static_cast<int32_t>(capacity);
    }
    RoomTile* first = g_state.tiles + g_state.tileUsed;
    g_state.tileUsed += n;
    return first;
}

void Layer_AddTileBatch(CLayer* layer, const RoomLayerElement* record) {
    // A count of 0 or below, or missing tile records, still gives a batch, with no tiles in it.
    const int32_t n = record->tileCount > 0 && record->tiles != nullptr ? record->tileCount : 0;
    LayerTileBatch* batch = g_state.batchPool.Take();
    batch->kind = LAYER_ELEMENT_TILES;
    batch->record = record;
    batch->count = batch->capacity = n;
    // The batch is appended after the store has grown, so the growth re-points
    // only the batches already linked.
    batch->tiles = Layer_AllocTileStorage(n);
    for (int32_t i = 0; i < n; ++i) {
        const RoomTileRecord& t = record->tiles[i];
        // The top byte of the stored colour is the alpha and the rest the blend: 0x80FFFFFF
        // becomes blend 0xFFFFFF and alpha 128 / 255, about 0.502.
        batch->tiles[i] = RoomTile{static_cast<float>(t.x),
                                   static_cast<float>(t.y),
                                   t.background,
                                   t.sourceLeft,
                                   t.sourceTop,
                                   t.width,
                                   t.height,
                                   static_cast<float>(t.depth),
                                   t.id,
                                   t.xScale,
                                   t.yScale,
                                   t.colour & 0xFFFFFFu,
                                   static_cast<float>(static_cast<double>(t.colour >> 24) / 255.0),
                                   true};
    }
    Append(&layer->elements, batch);
}

// Instances keep the layer id they had. If no later layer bears that id, Layer_InsertMember leaves
// them out.
void Layer_FreeAll() {
    while (CLayer* layer = g_state.layers.first) {
        ClearElements(layer);
        UnlinkLayer(layer);
        layer->id = -1;
        g_state.layerPool.Give(layer);
    }
    g_state.nodeIndex.Clear();
    // The next room's batches start at the front of the store again.
    g_state.tileUsed = 0;
}

CLayer* Layer_First() { return g_state.layers.first; }
int32_t Layer_Count() { return g_state.layers.count; }

// Where layers share an id, the one of lowest depth is found, being first in the list.
CLayer* Layer_Find(int32_t id) {
    for (CLayer* layer = g_state.layers.first; layer != nullptr; layer = layer->next)
        if (layer->id == id) return layer;
    return nullptr;
}

// A layer id of -1 means none chosen yet: the member takes the first layer, that of lowest depth,
// and the id is written back to it. When no layer has the id, or there are no layers, nothing is
// added and the flag stays false, so the call can be repeated later.
void Layer_InsertMember(const LayerMember& member) {
    if (*member.inLayer) return;
    if (*member.layerId == -1 && g_state.layers.first != nullptr) *member.layerId = g_state.layers.first->id;
    if (CLayer* layer = Layer_Find(*member.layerId)) Layer_AddInstanceNode(layer, member);
}

void Layer_AddInstanceNode(CLayer* layer, const LayerMember& member) {
    if (*member.inLayer) return;
    LayerInstanceNode* node = g_state.instancePool.Take();
    node->kind = LAYER_ELEMENT_INSTANCE;
    node->instanceId = member.id;
    node->instance = member.instance;
    // Points at the member's own flag. ReturnElement writes through it only after finding the
    // instance by `instanceId`, which is why the node keeps the id beside the pointer.
    node->inLayer = member.inLayer;
    node->owner = layer;
    *member.layerId = layer->id;
    *member.inLayer = true;
    Append(&layer->elements, node);
    g_state.nodeIndex.Put(member.instance, node);
}

// The member's layer id is left as it was, and Layer_MoveMember counts on that.
void Layer_RemoveMember(const LayerMember& member) {
    if (!*member.inLayer) return;
    // The node is found by the instance, so it leaves the list that holds it even
    // when its layer id was changed meanwhile; with its layer gone (freed at room
    // end) there is no node and only the flag is cleared.
    LayerInstanceNode* node = g_state.nodeIndex.Find(member.instance);
    if (node != nullptr) {
        Layer_RemoveInstanceNode(node->owner, member);
    } else {
        *member.inLayer = false;
    }
}

// The node is unlinked only when `layer` is its owner, as its neighbours and the count belong to
// that list. Layer_RemoveMember therefore passes the owner stored in the node.
void Layer_RemoveInstanceNode(CLayer* layer, const LayerMember& member) {
    LayerInstanceNode* node = g_state.nodeIndex.Find(member.instance);
    if (node != nullptr && node->owner == layer) {
        Unlink(&layer->elements, node);
        g_state.nodeIndex.Erase(member.instance);
        node->instance = nullptr;
        node->inLayer = nullptr;
        node->owner = nullptr;
        g_state.instancePool.Give(node);
    }
    *member.inLayer = false;
}

// Only a layer of exactly this depth is taken; none is made. With layers at 100 and 200, a depth
// of 150 matches neither, so the member keeps its layer id and goes back to the end of its former
// layer.
void Layer_MoveMember(const LayerMember& member, float depth) {
    Layer_RemoveMember(member);
    for (CLayer* layer = g_state.layers.first; layer != nullptr; layer = layer->next) {
        if (static_cast<float>(layer->depth) == depth) {
            *member.layerId = layer->id;
            break;
        }
    }
    Layer_InsertMember(member);
}

// Growth replaces the block, so the pointer should be fetched again after tiles have been added.
const RoomTile* Layer_TileStore() { return g_state.tiles; }
int32_t Layer_TileStoreUsed() { return g_state.tileUsed; }
int32_t Layer_TileStoreCapacity() { return g_state.tileCapacity; }

void Effects_Clear() { Effect_Clear(); }
void Draw_ResetState() { Text_Reset(); }
