// The room table: the templates by room index with their names, the room order,
// the rooms made at run time, and the ROOM chunk reader.
//
// The reader checks every record it will take anything from (fields, lists and
// their elements, texts, code indices) before it builds any room, so a damaged
// chunk leaves the table as it was.
#include <cstring>
#include <limits>

#include "core/code/code.h"
#include "core/code/runtime_error.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/value/safe_math.h"
#include "draw/layers/background.h"
#include "draw/layers/room_layers.h"
#include "runner/game_image.h"
#include "runner/run_state.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/physics/room_physics.h"
#include "runner/world/room/room.h"
#include "runner/world/room/room_internal.h"

// Room_Free calls this after the table itself has been emptied.
void Room_FreeCollections();

namespace {

// The templates by room index with their names, the room order, and the last ids
// given out (the loader sets them from the header).
struct RoomTable {
    // The table owns these rooms. An entry is null where the image's list holds offset 0, so the
    // rooms after it still keep their own indices.
    CRoom** rooms = nullptr;
    // Runs parallel to rooms. Each text is a separate allocation, not the room's own name field,
    // and is null for a null room read from the image.
    char** names = nullptr;
    int32_t count = 0;
    // Room indices in sequence, held as a private copy made by Room_BuildOrder.
    int32_t* order = nullptr;
    int32_t orderCount = 0;
    int32_t lastInstanceId = 100000;  // new instance ids are this plus one
    int32_t lastTileId = 10000000;    // new tile ids are this plus one
};
RoomTable g_table;

// ---- Record layout -------------------------------------------------------------------

constexpr uint32_t kRecordSize = 88;  // versions 0 and 1; version 2 adds the layer list
// Byte offsets from the start of a record. RoomChecker and CRoom::LoadFromRecord both read through
// them, so an offset added here needs its bytes covered by the check as well.
enum RecordField : uint32_t {
    kName = 0,
    kCaption = 4,
    kWidth = 8,
    kHeight = 12,
    kSpeed = 16,
    kPersistent = 20,
    kColour = 24,
    kShowColour = 28,
    kCode = 32,
    kFlags = 36,
    kBackgrounds = 40,
    kViews = 44,
    kInstances = 48,
    kTiles = 52,
    kPhysics = 56,
    kGravityX = 76,
    kGravityY = 80,
    kPixelsToMetres = 84,
    // Equal to kRecordSize: the field starts right after the 88 bytes that older records have, so
    // it may be read only when the record's version is 2 or more.
    kLayers = 88,
};
constexpr uint32_t kBackgroundSize = 40;
// Fourteen 32-bit words; the last one LoadFromRecord reads is at offset 52.
constexpr uint32_t kViewSize = 56;
constexpr uint32_t kLayerHeader = 12;
// 12 + 44 = 56 bytes. ReadLayers reads the last word, at offset 40 after the header, for the blend
// colour and alpha.
constexpr uint32_t kLayerBackgroundSize = kLayerHeader + 11 * 4;
// Compared with GameData_Version(), which belongs to the whole game image and is unrelated to the
// version inside a room record's flags.
constexpr int32_t kPhysicsVersion = 6;

// The version shares a word with the switches: flags 0x00020005 give version 2, while the low bits
// 1 and 4 remain for LoadFromRecord to test.
inline int32_t RecordVersion(uint32_t flags) { return static_cast<int32_t>(flags >> 16); }
// The cap must agree with the limit of 8 that RoomChecker::Room passes to List. With a count of
// 12, entries 8 to 11 are neither checked nor read; raising only this cap would read unchecked
// offsets.
inline uint32_t UsedCount(uint32_t count) { return count < 8 ? count : 8; }

// Reinterprets the stored bits as a float. The memcpy does this without breaking the aliasing
// rules, which a pointer cast would.
float F32At(const GameImageView& view, uint32_t offset) {
    const uint32_t bits = view.U32(offset);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

int32_t I32At(const GameImageView& view, uint32_t offset) { return static_cast<int32_t>(view.U32(offset)); }

// ---- The check ------------------------------------------------------------------------

class RoomChecker {
public:
    // Only a reference to the view and a pointer to the error buffer are kept, so both must
    // outlive the checker.
    RoomChecker(const GameImageView& view, char* error, size_t capacity)
        : view_(view), error_(error), capacity_(capacity) {}

    // Stops at the first problem and returns false with its description in the error buffer.
    // Nothing is built or changed in the room table.
    bool Room(int32_t index, uint32_t record);

private:
    // The result is false every time, so a check can report and leave in one return statement. The
    // room number comes from index_, which Room sets before its first check.
    bool Fail(const char* what, uint32_t at) {
        Format_Bounded(error_, capacity_, "room %d: %s (offset %u)", index_, what, at);
        return false;
    }
    // A list {count, offsets} whose first `used` element offsets point at `elementSize`
    // bytes inside the image (used = count when 0 is passed for `limit`).
    bool List(uint32_t list, uint32_t elementSize, uint32_t limit, const char* what);
    // -1 means that there is no code and passes; any other number has to be an index the game data
    // knows.
    bool CodeIndex(int32_t code, uint32_t at) {
        if (code == -1 || GameData_IsValidCodeIndex(code)) return true;
        return Fail("names no code entry", at);
    }
    bool Layers(uint32_t list);

    const GameImageView& view_;
    char* error_;
    size_t capacity_;
    int32_t index_ = 0;
};

bool RoomChecker::List(uint32_t list, uint32_t elementSize, uint32_t limit, const char* what) {
    // Offset 0 stands for an absent list and is valid. Inside a list, by contrast, an element
    // offset of 0 is an error.
    if (list == 0) return true;
    uint32_t count;
    if (!view_.ReadU32(list, &count)) return Fail(what, list);
    // A limit of 0 means no limit. With limit 8 and count 12 only the first eight offsets are
    // examined, matching UsedCount.
    const uint32_t used = limit != 0 && count > limit ? limit : count;
    // The size is computed in 64 bits because count comes from the image: 0x40000000 * 4 would
    // wrap to 0 in 32 bits and pass for an empty list. The element offsets below may be read only
    // after this test.
    if (!view_.Contains(list + 4u, static_cast<uint64_t>(used) * 4)) return Fail(what, list);
    for (uint32_t i = 0; i < used; ++i) {
        const uint32_t element = view_.U32(list + 4 + 4 * i);
        if (element == 0 || !view_.Contains(element, elementSize)) return Fail(what, list + 4 + 4 * i);
    }
    return true;
}

bool RoomChecker::Layers(uint32_t list) {
    if (list == 0) return true;
    uint32_t count;
    if (!view_.ReadU32(list, &count) || !view_.Contains(list + 4u, static_cast<uint64_t>(count) * 4)) {
        return Fail("the layer list does not lie inside the image", list);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t layer = view_.U32(list + 4 + 4 * i);
        if (layer == 0 || !view_.Contains(layer, kLayerHeader)) return Fail("a layer lies outside the image", list);
        // The header has been checked at this point, so the kind can be read. What follows the
        // header depends on that kind, and each case checks just the part ReadLayers will read.
        switch (I32At(view_, layer + 4)) {
            case ROOM_LAYER_BACKGROUND:
                if (!view_.Contains(layer, kLayerBackgroundSize)) return Fail("a background layer is cut", layer);
                break;
            case ROOM_LAYER_INSTANCES: {
                uint32_t ids;
                if (!view_.ReadU32(layer + kLayerHeader, &ids) ||
                    !view_.Contains(layer + kLayerHeader + 4, static_cast<uint64_t>(ids) * 4)) {
                    return Fail("an instance layer's ids do not lie inside the image", layer);
                }
                break;
            }
            case ROOM_LAYER_TILES: {
                uint32_t tiles;
                if (!view_.ReadU32(layer + kLayerHeader, &tiles)) return Fail("a tile layer is cut", layer);
                // The layer holds the offset of a separate tile list, in the same form as the
                // room's own list of placed tiles.
                if (!List(tiles, sizeof(RoomTileRecord), 0, "a tile layer's tiles do not lie inside the image")) {
                    return false;
                }
                break;
            }
            default:
                break;  // a kind this runner has no elements for
        }
    }
    return true;
}

bool RoomChecker::Room(int32_t index, uint32_t record) {
    index_ = index;
    // The base size comes first because the flags that hold the version lie within it. Only then
    // can the version decide whether 4 more bytes are required.
    if (!view_.Contains(record, kRecordSize)) return Fail("the record does not lie inside the image", record);
    const int32_t version = RecordVersion(view_.U32(record + kFlags));
    if (version >= 2 && !view_.Contains(record, kRecordSize + 4)) return Fail("the record has no layer list", record);
    const uint32_t caption = view_.U32(record + kCaption);
    if (caption != 0 && view_.Text(caption) == nullptr) return Fail("the caption is not a text", record + kCaption);
    if (!CodeIndex(I32At(view_, record + kCode), record + kCode)) return false;
    if (!List(view_.U32(record + kBackgrounds), kBackgroundSize, 8, "a background lies outside the image"))
        return false;
    if (!List(view_.U32(record + kViews), kViewSize, 8, "a view lies outside the image")) return false;
    const uint32_t instances = view_.U32(record + kInstances);
    if (!List(instances, sizeof(RoomInstanceRecord), 0, "a placed instance lies outside the image")) return false;
    // List has already shown that the count, the offsets and each whole element can be read, so
    // this loop looks only at values: the code index at offset 16 and the instance id at offset
    // 12.
    if (instances != 0) {
        const uint32_t count = view_.U32(instances);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t element = view_.U32(instances + 4 + 4 * i);
            if (!CodeIndex(I32At(view_, element + 16), element + 16)) return false;
            // Negative numbers select (self, other, all, noone ...): no instance may carry one.
            if (I32At(view_, element + 12) < 0) return Fail("a placed instance has a negative id", element + 12);
        }
    }
    if (!List(view_.U32(record + kTiles), sizeof(RoomTileRecord), 0, "a placed tile lies outside the image")) {
        return false;
    }
    // Older records end before this field, so their next four bytes must not be taken for a layer
    // list.
    if (version >= 2 && !Layers(view_.U32(record + kLayers))) return false;
    return true;
}

// ---- Building a template -----------------------------------------------------------------

RoomBackground ReadBackground(const GameImageView& view, uint32_t at) {
    RoomBackground b;
    b.visible = view.U32(at) != 0;
    b.foreground = view.U32(at + 4) != 0;
    b.index = I32At(view, at + 8);
    b.x = static_cast<float>(I32At(view, at + 12));
    b.y = static_cast<float>(I32At(view, at + 16));
    b.tileHorizontal = view.U32(at + 20) != 0;
    b.tileVertical = view.U32(at + 24) != 0;
    b.hSpeed = static_cast<float>(I32At(view, at + 28));
    b.vSpeed = static_cast<float>(I32At(view, at + 32));
    return b;
}

// Scales a stretched background onto the room when its image has a size.
void Stretch(RoomBackground* b, int32_t roomWidth, int32_t roomHeight) {
    const CBackground* background = Background_Exists(b->index) ? Background_Data(b->index) : nullptr;
    if (background == nullptr) return;
    const int32_t w = background->GetWidth();
    const int32_t h = background->GetHeight();
    // A room 1024 wide with an image 256 wide gets an xScale of 4. An image dimension of 0 leaves
    // that scale as it was, which also avoids dividing by zero.
    if (w > 0) b->xScale = static_cast<float>(roomWidth) / static_cast<float>(w);
    if (h > 0) b->yScale = static_cast<float>(roomHeight) / static_cast<float>(h);
}

template <typename Record>
Record* CopyElements(const GameImageView& view, uint32_t list, int32_t* count) {
    *count = 0;
    // An absent list and a list of length 0 both give null with a count of 0, so a caller has
    // nothing to release in either case.
    if (list == 0) return nullptr;
    const uint32_t n = view.U32(list);
    if (n == 0) return nullptr;
    auto* records = static_cast<Record*>(MEM_ALLOC(sizeof(Record) * n));
    // The elements may be scattered through the image; the copy packs them into one array that can
    // be indexed directly. Each record's struct must match the image's bytes exactly, since whole
    // elements are copied.
    for (uint32_t i = 0; i < n; ++i) std::memcpy(&records[i], view.base + view.U32(list + 4 + 4 * i), sizeof(Record));
    *count = static_cast<int32_t>(n);
    return records;
}

// Needs a list that RoomChecker::Layers accepted and a room whose width and height are already
// set, since a stretched background is scaled to them. A layer of an unknown kind is still added,
// but without elements.
void ReadLayers(CRoom* room, const GameImageView& view, uint32_t list) {
    const uint32_t count = view.U32(list);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = view.U32(list + 4 + 4 * i);
        auto* layer = new RoomLayer;
        layer->id = I32At(view, at);
        layer->kind = I32At(view, at + 4);
        // A stored depth of 0 becomes 100, 3 becomes 400 and -1 becomes 0. The arithmetic is done
        // in 64 bits so that neither the addition nor the multiplication overflows.
        layer->depth = static_cast<int32_t>((static_cast<int64_t>(I32At(view, at + 8)) + 1) * 100);
        const uint32_t data = at + kLayerHeader;
        if (layer->kind == ROOM_LAYER_BACKGROUND) {
            auto* element = new RoomLayerElement;
            element->kind = ROOM_LAYER_BACKGROUND;
            element->background = ReadBackground(view, data);
            // One word carries both values: 0x80FF0000 gives blend 0xFF0000 and alpha 128 / 255,
            // about 0.502.
            const uint32_t colour = view.U32(data + 40);
            element->background.blend = colour & 0xFFFFFFu;
            element->background.alpha = static_cast<float>(static_cast<double>(colour >> 24) / 255.0);
            if (view.U32(data + 36) != 0) Stretch(&element->background, room->width, room->height);
            Room_AppendLayerElement(layer, element);
        } else if (layer->kind == ROOM_LAYER_INSTANCES) {
            const uint32_t ids = view.U32(data);
            for (uint32_t k = 0; k < ids; ++k) {
                auto* element = new RoomLayerElement;
                element->kind = ROOM_LAYER_INSTANCES;
                // Only the id is recorded; no instance is created or looked up while the template
                // is being read.
                element->instanceId = I32At(view, data + 4 + 4 * k);
                Room_AppendLayerElement(layer, element);
            }
        } else if (layer->kind == ROOM_LAYER_TILES) {
            int32_t tileCount = 0;
            RoomTileRecord* tiles = CopyElements<RoomTileRecord>(view, view.U32(data), &tileCount);
            // When the count is 0 the pointer is null, so skipping the element leaks nothing.
            // Otherwise the element takes over the copied array.
            if (tileCount > 0) {
                auto* element = new RoomLayerElement;
                element->kind = ROOM_LAYER_TILES;
                element->tiles = tiles;
                element->tileCount = tileCount;
                Room_AppendLayerElement(layer, element);
            }
        }
        Room_AppendLayer(room, layer);
        // The counter is only ever raised, so it ends no lower than the highest layer id read.
        // With the counter at 5, a layer with id 7 moves it to 7 and a later one with id 6 leaves
        // it there.
        if (layer->id > Layer_GetIdCounter()) Layer_SetIdCounter(layer->id);
    }
}

// Empties the rooms, names and order but leaves the last instance and tile ids alone; Room_Free
// resets those separately.
void FreeTable() {
    for (int32_t i = 0; i < g_table.count; ++i) {
        delete g_table.rooms[i];
        MEM_FREE(g_table.names[i]);
    }
    MEM_FREE(g_table.rooms);
    MEM_FREE(g_table.names);
    g_table.rooms = nullptr;
    g_table.names = nullptr;
    g_table.count = 0;
    MEM_FREE(g_table.order);
    g_table.order = nullptr;
    g_table.orderCount = 0;
}

// Inserts a room and its name at `index` (later entries move up).
void InsertRoom(int32_t index, CRoom* room, char* name) {
    const size_t count = static_cast<size_t>(g_table.count) + 1;
    g_table.rooms = static_cast<CRoom**>(MEM_REALLOC(g_table.rooms, sizeof(CRoom*) * count));
    g_table.names = static_cast<char**>(MEM_REALLOC(g_table.names, sizeof(char*) * count));
    // The ranges overlap, hence memmove. With 3 rooms and index 1, entries 1 and 2 move to 2 and
    // 3. g_table.count still holds the old count here and is raised last.
    std::memmove(&g_table.rooms[index + 1], &g_table.rooms[index],
                 sizeof(CRoom*) * static_cast<size_t>(g_table.count - index));
    std::memmove(&g_table.names[index + 1], &g_table.names[index],
                 sizeof(char*) * static_cast<size_t>(g_table.count - index));
    g_table.rooms[index] = room;
    g_table.names[index] = name;
    ++g_table.count;
}

// The instances a template holds (copied by room_assign or room_duplicate) belong
// to no running room: they take no events and no selector finds them until a room
// start copies them.
void DetachTemplateInstances(CRoom* room) {
    for (CInstance* instance = room->activeInstances.first; instance != nullptr; instance = instance->next) {
        // A copy can carry the same id as another instance, so the id is taken out of the hash
        // only when it leads to this very instance. Otherwise the other one could no longer be
        // found by its id.
        if (Instance_Find(instance->id) == instance) Instance_RemoveFromIdHash(instance->id);
        if (instance->object != nullptr) instance->object->RemoveInstance(instance);
    }
    for (CInstance* instance = room->deactivatedInstances.first; instance != nullptr; instance = instance->next) {
        if (Instance_Find(instance->id) == instance) Instance_RemoveFromIdHash(instance->id);
    }
    // The list of created ids is dropped along with its count, so the template starts without any.
    MEM_FREE(room->createdIds);
    room->createdIds = nullptr;
    room->createdIdCount = 0;
}

// The caller receives a MemoryManager text and hands it on to InsertRoom. The longest result, 9
// letters and signs plus an 11-character number and the terminator, fits the 32 bytes.
char* NewRoomName(int32_t index) {
    char text[32];
    Format_Bounded(text, sizeof text, "__newroom%d", index);
    return Room_CopyText(text);
}

}  // namespace

// The record must have passed RoomChecker::Room, since the offsets in it are followed here without
// another test. The size, speed and scale are read early because the physics world, the stretched
// backgrounds and the layers depend on them.
void CRoom::LoadFromRecord(const GameImageView& view, uint32_t record) {
    Reset();
    FreePlacedLists();
    hasRecord = true;
    SetName(view.Text(view.U32(record + kName)));
    SetCaption(view.Text(view.U32(record + kCaption)));
    width = I32At(view, record + kWidth);
    height = I32At(view, record + kHeight);
    speed = I32At(view, record + kSpeed);
    persistent = view.U32(record + kPersistent) != 0;
    colour = view.U32(record + kColour);
    showColour = view.U32(record + kShowColour) != 0;

    MEM_FREE(creationCodeText);
    creationCodeText = Room_CopyText("");
    const int32_t code = I32At(view, record + kCode);
    // The record's index is first entered in the code table, and the place Code_Add returns is
    // what gets looked up. -1 leaves the room without creation code.
    creationCode = code != -1 ? Code_GetByIndex(Code_Add(code, false)) : nullptr;

    const uint32_t flags = view.U32(record + kFlags);
    viewsEnabled = (flags & 1u) != 0;
    viewClear = (flags & 2u) != 0;
    // This bit is stored inverted: a set bit 4 turns clearing the display off, unlike the two
    // switches above.
    clearDisplay = (flags & 4u) == 0;
    const int32_t version = RecordVersion(flags);

    if (GameData_Version() >= kPhysicsVersion) {
        hasPhysicsWorld = view.U32(record + kPhysics) != 0;
        // Gravity is kept as whole numbers and turned back into floats for the world, so a
        // fraction in the image does not reach the physics. The scale stays a float.
        gravityX = Safe_DoubleToInt32(F32At(view, record + kGravityX));
        gravityY = Safe_DoubleToInt32(F32At(view, record + kGravityY));
        pixelsToMetres = F32At(view, record + kPixelsToMetres);
        if (hasPhysicsWorld) {
            physicsWorld =
                Physics_CreateWorld(pixelsToMetres, speed, static_cast<float>(gravityX), static_cast<float>(gravityY));
        }
    }

    if (const uint32_t list = view.U32(record + kBackgrounds); list != 0) {
        const uint32_t used = UsedCount(view.U32(list));
        for (uint32_t i = 0; i < used; ++i) {
            const uint32_t at = view.U32(list + 4 + 4 * i);
            backgrounds[i] = ReadBackground(view, at);
            // Here the stretch flag is the tenth and last word of the 40-byte entry.
            if (view.U32(at + 36) != 0) Stretch(&backgrounds[i], width, height);
        }
    }
    if (const uint32_t list = view.U32(record + kViews); list != 0) {
        const uint32_t used = UsedCount(view.U32(list));
        for (uint32_t i = 0; i < used; ++i) {
            const uint32_t at = view.U32(list + 4 + 4 * i);
            RoomView& v = views[i];
            v.visible = view.U32(at) != 0;
            v.viewX = static_cast<float>(I32At(view, at + 4));
            v.viewY = static_cast<float>(I32At(view, at + 8));
            v.viewWidth = static_cast<float>(I32At(view, at + 12));
            v.viewHeight = static_cast<float>(I32At(view, at + 16));
            v.portX = I32At(view, at + 20);
            v.portY = I32At(view, at + 24);
            v.portWidth = I32At(view, at + 28);
            v.portHeight = I32At(view, at + 32);
            v.hBorder = I32At(view, at + 36);
            v.vBorder = I32At(view, at + 40);
            v.hSpeed = I32At(view, at + 44);
            v.vSpeed = I32At(view, at + 48);
            v.followObject = I32At(view, at + 52);
        }
    }

    // The image keeps the code index; the room's copy of each placed instance holds
    // its creation code's place in the code table.
    placedInstances = CopyElements<RoomInstanceRecord>(view, view.U32(record + kInstances), &placedInstanceCount);
    for (int32_t i = 0; i < placedInstanceCount; ++i) {
        placedInstances[i].creationCode = Code_Add(placedInstances[i].creationCode, false);
    }
    placedTiles = CopyElements<RoomTileRecord>(view, view.U32(record + kTiles), &placedTileCount);

    if (version >= 2) {
        const uint32_t layers = view.U32(record + kLayers);
        if (layers != 0 && view.U32(layers) != 0) ReadLayers(this, view, layers);
    }
}

// Works in two passes: every record is checked first, and only then are the old rooms deleted and
// the new ones built. A failure in the first pass therefore returns with the existing table
// untouched.
bool Room_Load(const GameDataChunk& chunk) {
    const GameImageView& view = GameData_View();
    if (chunk.size < 4) return GameData_Fail(chunk, "the room list has no count");
    const uint32_t count = view.U32(chunk.offset);
    // The test for at least 4 bytes above keeps this subtraction from wrapping. A chunk of 20
    // bytes has room for (20 - 4) / 4 = 4 offsets.
    if (count > (chunk.size - 4) / 4) return GameData_Fail(chunk, "the room list does not fit its chunk");
    if (count > INT32_MAX / 2) return GameData_Fail(chunk, "the room list is too long");

    char error[256];
    RoomChecker checker(view, error, sizeof error);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t record = view.U32(chunk.offset + 4 + 4 * i);
        if (record != 0 && !checker.Room(static_cast<int32_t>(i), record)) return GameData_Fail(chunk, error);
    }

    // FreeTable is not used here because it would also discard the room order, which this reader
    // does not supply.
    for (int32_t i = 0; i < g_table.count; ++i) {
        delete g_table.rooms[i];
        MEM_FREE(g_table.names[i]);
    }
    g_table.count = static_cast<int32_t>(count);
    // The extra entry keeps the requested size above zero when the list is empty.
    g_table.rooms = static_cast<CRoom**>(MEM_REALLOC(g_table.rooms, sizeof(CRoom*) * (count + 1)));
    g_table.names = static_cast<char**>(MEM_REALLOC(g_table.names, sizeof(char*) * (count + 1)));
    for (uint32_t i = 0; i < count; ++i) {
        g_table.rooms[i] = nullptr;
        g_table.names[i] = nullptr;
        const uint32_t record = view.U32(chunk.offset + 4 + 4 * i);
        // An offset of 0 leaves a null room and name at this index, and Room_Exists answers false
        // for it.
        if (record == 0) continue;
        auto* room = new CRoom;
        room->LoadFromRecord(view, record);
        g_table.rooms[i] = room;
        g_table.names[i] = Room_CopyText(room->name);
    }
    return true;
}

// Replaces the whole order with a copy, so the caller keeps its array. A null array or a count of
// 0 or less leaves the order empty. The argument must not be the table's own array, which is freed
// first.
void Room_BuildOrder(const int32_t* rooms, int32_t count) {
    MEM_FREE(g_table.order);
    g_table.order = nullptr;
    g_table.orderCount = 0;
    if (rooms == nullptr || count <= 0) return;
    g_table.order = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * static_cast<size_t>(count)));
    std::memcpy(g_table.order, rooms, sizeof(int32_t) * static_cast<size_t>(count));
    g_table.orderCount = count;
}

int32_t Room_LastInstanceId() { return g_table.lastInstanceId; }
void Room_SetLastInstanceId(int32_t id) { g_table.lastInstanceId = id; }

int32_t Room_NextInstanceId() {
    // Tested before the increment, because going past the largest int32_t is undefined behaviour.
    // From the default of 100000 the first id handed out is 100001.
    if (g_table.lastInstanceId == std::numeric_limits<int32_t>::max()) {
        Error_Fatal("No instance id is left for a new instance: the last id given out is %d", g_table.lastInstanceId);
        return -1;
    }
    return ++g_table.lastInstanceId;
}
int32_t Room_LastTileId() { return g_table.lastTileId; }
void Room_SetLastTileId(int32_t id) { g_table.lastTileId = id; }

int32_t Room_NextTileId() {
    if (g_table.lastTileId == std::numeric_limits<int32_t>::max()) {
        Error_Fatal("No tile id is left for a new tile: the last id given out is %d", g_table.lastTileId);
        return -1;
    }
    return ++g_table.lastTileId;
}
bool Room_Prepare() { return true; }

// The id counters carry on from where they were, unlike after Room_Free.
void Room_Reset() { FreeTable(); }

void Room_Free() {
    // Cleared before the rooms are deleted, so that nothing reaches a room through it during the
    // teardown.
    RunVars.Room = nullptr;
    FreeTable();
    // Has to follow FreeTable: assigning a fresh table overwrites the pointers and would leak
    // whatever they still held.
    g_table = RoomTable{};  // the last ids too
    Room_FreeCollections();
    RunVars.StepCount = 0;
}

int32_t Room_Count() { return g_table.count; }
// A valid index is not enough, since a slot within the count can be null.
bool Room_Exists(int32_t index) { return index >= 0 && index < g_table.count && g_table.rooms[index] != nullptr; }
CRoom* Room_Get(int32_t index) { return Room_Exists(index) ? g_table.rooms[index] : nullptr; }

// The text belongs to the table and the caller must not free it. It stops being valid when the
// table is emptied or reloaded.
const char* Room_GetName(int32_t index) {
    if (!Room_Exists(index) || g_table.names[index] == nullptr) return "<undefined>";
    return g_table.names[index];
}

int32_t Room_Find(const char* name) {
    if (name == nullptr) return -1;
    // An exact, case-sensitive search. If two rooms share a name, the lower index wins.
    for (int32_t i = 0; i < g_table.count; ++i) {
        if (g_table.rooms[i] != nullptr && g_table.names[i] != nullptr && std::strcmp(g_table.names[i], name) == 0)
            return i;
    }
    return -1;
}

int32_t Room_First() { return g_table.orderCount > 0 ? g_table.order[0] : -1; }
int32_t Room_Last() { return g_table.orderCount > 0 ? g_table.order[g_table.orderCount - 1] : -1; }

int32_t Room_Previous(int32_t room) {
    if (g_table.orderCount < 2) return -1;
    // Starts at 1 because the first entry has no predecessor. With the order 4, 2, 7, asking for 2
    // gives 4, while asking for 4 or for a room not in the order gives -1.
    for (int32_t i = 1; i < g_table.orderCount; ++i) {
        if (g_table.order[i] == room) return g_table.order[i - 1];
    }
    return -1;
}

int32_t Room_Next(int32_t room) {
    if (g_table.orderCount < 2) return -1;
    // Stops one short because the last entry has no successor: with the order 4, 2, 7, asking for
    // 7 gives -1.
    for (int32_t i = 0; i + 1 < g_table.orderCount; ++i) {
        if (g_table.order[i] == room) return g_table.order[i + 1];
    }
    return -1;
}

// The old count becomes the new room's index and also appears in its name, so a table of 5 rooms
// gains "__newroom5" at index 5. The room order does not change.
int32_t Room_AddNew() {
    const int32_t index = g_table.count;
    char* name = NewRoomName(index);
    auto* room = new CRoom;
    room->SetName(name);
    room->MakeEmptyRecord();
    InsertRoom(index, room, name);
    return index;
}

int32_t Room_Duplicate(int32_t index) {
    if (!Room_Exists(index)) return -1;
    const int32_t index2 = g_table.count;
    char* name = NewRoomName(index2);
    auto* room = new CRoom;
    room->SetName(name);
    room->ownsRecords = true;
    InsertRoom(index2, room, name);
    // The source is fetched from the table again, since InsertRoom may have moved the array. Its
    // index still holds because the new room went in at the end.
    room->CopyFrom(g_table.rooms[index], false);
    DetachTemplateInstances(room);
    return index2;
}

// Replaces the room at the index with a copy of the source but keeps the index and the name. A
// pointer obtained earlier from Room_Get for this index is invalid afterwards.
bool Room_Assign(int32_t index, int32_t source) {
    if (!Room_Exists(index) || !Room_Exists(source)) return false;
    auto* room = new CRoom;
    room->SetName(g_table.names[index]);
    room->CopyFrom(g_table.rooms[source], true);
    DetachTemplateInstances(room);
    // Deleted only after the copy is complete, so assigning a room to itself still has a source to
    // copy from.
    delete g_table.rooms[index];
    g_table.rooms[index] = room;
    return true;
}
