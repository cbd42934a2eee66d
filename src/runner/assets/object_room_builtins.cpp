// The object and room builtins.
#include <algorithm>

#include "core/memory_manager.h"
#include "core/value/value_string.h"
#include "draw/layers/background.h"
#include "runner/assets/asset_support.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/room/room.h"

using namespace asset_builtins;

namespace {

// ---- Objects ----

CObject* ObjectArg(Args args) { return Object_Get(ZQGI32(args, 0)); }

// Each getter names its own answer for a missing object: 0 for the flags, so that a missing object
// reads as not solid or not visible, and -1 for indices and depth.
template <typename Get>
void ObjectGetter(ScriptValue& result, Args args, double missing, Get get) {
    const CObject* object = ObjectArg(args);
    SetReal(result, object != nullptr ? static_cast<double>(get(*object)) : missing);
}

// Whether `ancestor` is met walking up from `index`'s parent (the walk ends at a
// parent index that names no object and is bounded by the object count).
bool IsAncestor(int32_t index, int32_t ancestor) {
    // The walk starts at the parent, so an object in a sound chain is not its own ancestor. With 5
    // under 3 and 3 under 1, asking for (5, 1) visits 3, then 1, and answers true; asking for (1,
    // 5) runs out of parents and answers false.
    const CObject* object = Object_Get(index);
    if (object == nullptr) return false;
    int32_t hops = 0;
    // The hop limit matters if the parent links form a loop: without it the walk would not end.
    for (const CObject* o = Object_Get(object->parentIndex); o != nullptr && hops <= Object.Count;
         o = Object_Get(o->parentIndex), ++hops) {
        if (o->index == ancestor) return true;
    }
    return false;
}

ASSET_BUILTIN(F_ObjectName) { SetText(result, Object_GetName(ZQGI32(args, 0))); }
ASSET_BUILTIN(F_ObjectExists) { SetBool(result, Object_Exists(ZQGI32(args, 0))); }
ASSET_BUILTIN(F_ObjectGetSprite) {
    ObjectGetter(result, args, -1.0, [](const CObject& o) { return o.sprite; });
}
// The flag getters turn the masked bit into 1 or 0, so the position of the bit in the flags byte
// does not show in the script's answer.
ASSET_BUILTIN(F_ObjectGetSolid) {
    ObjectGetter(result, args, 0.0, [](const CObject& o) { return (o.flags & OBJECT_FLAG_SOLID) != 0 ? 1 : 0; });
}
ASSET_BUILTIN(F_ObjectGetVisible) {
    ObjectGetter(result, args, 0.0, [](const CObject& o) { return (o.flags & OBJECT_FLAG_VISIBLE) != 0 ? 1 : 0; });
}
ASSET_BUILTIN(F_ObjectGetPersistent) {
    ObjectGetter(result, args, 0.0, [](const CObject& o) { return (o.flags & OBJECT_FLAG_PERSISTENT) != 0 ? 1 : 0; });
}
ASSET_BUILTIN(F_ObjectGetDepth) {
    ObjectGetter(result, args, -1.0, [](const CObject& o) { return o.depth; });
}
ASSET_BUILTIN(F_ObjectGetMask) {
    ObjectGetter(result, args, -1.0, [](const CObject& o) { return o.mask; });
}
// An object whose parent was cleared holds -1, which is also the answer for a missing object.
// Scripts that must tell them apart need object_exists.
ASSET_BUILTIN(F_ObjectGetParent) {
    ObjectGetter(result, args, -1.0, [](const CObject& o) { return o.parentIndex; });
}
ASSET_BUILTIN(F_ObjectGetPhysics) {
    ObjectGetter(result, args, 0.0, [](const CObject& o) { return o.usesPhysics ? 1 : 0; });
}
ASSET_BUILTIN(F_ObjectIsAncestor) { SetBool(result, IsAncestor(ZQGI32(args, 0), ZQGI32(args, 1))); }

// The object setters ignore a missing object without an error, and the new value is stored
// unchecked: a sprite index that names nothing is accepted here.
ASSET_BUILTIN(F_ObjectSetSprite) {
    if (CObject* object = ObjectArg(args)) object->sprite = ZQGI32(args, 1);
}

// Shared by the three flag setters. Only the given bit changes, the others keep their state.
void SetFlag(Args args, uint8_t flag) {
    CObject* object = ObjectArg(args);
    if (object == nullptr) return;
    if (ZQGB(args, 1)) {
        object->flags = static_cast<uint8_t>(object->flags | flag);
    } else {
        // The operators work on int, so the inverted flag has its high bits set and the result is
        // narrowed back to a byte. With flags 5 and flag 1, 5 & ~1 gives 4.
        object->flags = static_cast<uint8_t>(object->flags & ~flag);
    }
}
ASSET_BUILTIN(F_ObjectSetSolid) { SetFlag(args, OBJECT_FLAG_SOLID); }
ASSET_BUILTIN(F_ObjectSetVisible) { SetFlag(args, OBJECT_FLAG_VISIBLE); }
ASSET_BUILTIN(F_ObjectSetPersistent) { SetFlag(args, OBJECT_FLAG_PERSISTENT); }

ASSET_BUILTIN(F_ObjectSetDepth) {
    if (CObject* object = ObjectArg(args)) object->depth = ZQGI32(args, 1);
}
ASSET_BUILTIN(F_ObjectSetMask) {
    if (CObject* object = ObjectArg(args)) object->mask = ZQGI32(args, 1);
}

// A real argument truncated toward zero without the accessors' kind check.
int32_t Truncated(const ScriptValue& value) {
    // A value that is not a real number counts as 0, which is a valid object index, and raises no
    // error.
    const double d = (value.kind & KIND_MASK) == KIND_REAL ? value.real : 0.0;
    // The open bounds admit exactly the doubles whose truncation fits in 32 bits: 2147483647.9
    // still gives 2147483647. Outside them the cast would be undefined, so INT32_MIN is answered;
    // NaN fails both comparisons and ends there too.
    return d > -2147483649.0 && d < 2147483648.0 ? static_cast<int32_t>(d) : INT32_MIN;
}

// Checks run from silent to reported: too few arguments, an object made its own parent and a
// missing object are ignored, while a missing parent or a cycle raises an error. Each of these
// leaves the old parent and the event lists as they were.
ASSET_BUILTIN(F_ObjectSetParent) {
    // The arguments are read directly from the array and not through the accessors, so the count
    // must be known to cover both.
    if (argc < 2) return;
    const int32_t index = Truncated(args[0]);
    const int32_t parent = Truncated(args[1]);
    CObject* object = Object_Get(index);
    if (index == parent || object == nullptr) return;
    // Every negative parent means none and is stored as -1, including the INT32_MIN that Truncated
    // gives for a number out of range.
    if (parent < 0) {
        object->SetParent(-1);
    } else if (!Object_Exists(parent)) {
        Misuse("Setting a non-existing parent.");
        return;
    } else if (IsAncestor(parent, index)) {
        // Reached when the object is already above the wanted parent. If 4 has parent 2, giving 2
        // the parent 4 would close the loop 2, 4, 2, and walks up the parents would have no
        // natural end.
        Misuse("Creating a cycle in the parent relation.");
        return;
    } else {
        object->SetParent(parent);
    }
    // The step's per-event lists follow every change of parent, also to none.
    ObjectLists_Build();
}

ASSET_BUILTIN(F_ObjectAdd) { SetReal(result, Object_AddNew()); }

ASSET_BUILTIN(F_ObjectDelete) {
    const int32_t index = ZQGI32(args, 0);
    if (!Object_Exists(index)) {
        Misuse("Trying to delete non-existing object.");
        SetReal(result, 0.0);
        return;
    }
    Object_Delete(index);
    // Success is read from the table afterwards: the answer is 1 when the index no longer names an
    // object.
    SetBool(result, !Object_Exists(index));
}

ASSET_BUILTIN(F_ObjectEventClear) {
    const CObject* object = ObjectArg(args);
    // A missing object returns before the event numbers are read. For one that exists, the rebuild
    // happens only if the object has an event of that type and number.
    if (object == nullptr) return;
    // Events stay: clearing one changes nothing but the step's lists are rebuilt.
    if (object->GetEvent(ZQGI32(args, 1), ZQGI32(args, 2)) != nullptr) ObjectLists_Build();
}

// The name stays bound with its four arguments, so a game that calls it gets a log line and not an
// unknown function. The arguments are not read.
ASSET_BUILTIN(F_ObjectEventAdd) { LogConsole->Output("object_event_add :: deprecated function\n"); }

// ---- Rooms (the templates; a running room keeps its state) ----

CRoom* RoomArg(Args args) { return Room_Get(ZQGI32(args, 0)); }

ASSET_BUILTIN(F_RoomName) { SetText(result, Room_GetName(ZQGI32(args, 0))); }
ASSET_BUILTIN(F_RoomExists) { SetBool(result, Room_Exists(ZQGI32(args, 0))); }

// Like the object setters, the room setters pass over a missing room without an error and store
// the value as given.
ASSET_BUILTIN(F_RoomSetWidth) {
    if (CRoom* room = RoomArg(args)) room->width = ZQGI32(args, 1);
}
ASSET_BUILTIN(F_RoomSetHeight) {
    if (CRoom* room = RoomArg(args)) room->height = ZQGI32(args, 1);
}
ASSET_BUILTIN(F_RoomSetCaption) {
    if (CRoom* room = RoomArg(args)) room->SetCaption(ZQGS(args, 1));
}
ASSET_BUILTIN(F_RoomSetPersistent) {
    if (CRoom* room = RoomArg(args)) room->persistent = ZQGB(args, 1);
}
ASSET_BUILTIN(F_RoomSetCode) {
    CRoom* room = RoomArg(args);
    if (room == nullptr) return;
    const char* text = ZQGS(args, 1);
    // The room owns its code text as a MemoryManager block, so the old block is freed before the
    // pointer is replaced; skipping this would leak it. The new text is copied because the
    // argument's string belongs to the script value. A null text leaves the room with no creation
    // code.
    MEM_FREE(room->creationCodeText);
    room->creationCodeText = text != nullptr ? String_Dup(text) : nullptr;
}
ASSET_BUILTIN(F_RoomSetBackgroundColour) {
    CRoom* room = RoomArg(args);
    if (room == nullptr) return;
    // Colour and visibility are set together, so a script that wants to change the colour alone
    // must pass the current visibility again.
    room->colour = static_cast<uint32_t>(ZQGI32(args, 1));
    room->showColour = ZQGB(args, 2);
}

ASSET_BUILTIN(F_RoomSetBackground) {
    CRoom* room = RoomArg(args);
    const int32_t n = ZQGI32(args, 1);
    // The slot number indexes a fixed array, so the range check must come before the reference
    // below is taken. A slot outside 0 to ROOM_BACKGROUND_COUNT - 1 is ignored without an error.
    if (room == nullptr || n < 0 || n >= ROOM_BACKGROUND_COUNT) return;
    RoomBackground& b = room->backgrounds[n];
    b.visible = ZQGB(args, 2);
    b.foreground = ZQGB(args, 3);
    // The background index is stored unchecked, so it may name a background that does not exist.
    b.index = ZQGI32(args, 4);
    b.x = ZQGF(args, 5);
    b.y = ZQGF(args, 6);
    b.tileHorizontal = ZQGB(args, 7);
    b.tileVertical = ZQGB(args, 8);
    b.hSpeed = ZQGF(args, 9);
    b.vSpeed = ZQGF(args, 10);
    b.alpha = ZQGF(args, 11);
    // The builtin has no scale arguments. Both scales go back to 1 so that a scale the slot had
    // before does not carry over to the new background.
    b.xScale = 1.0f;
    b.yScale = 1.0f;
}

ASSET_BUILTIN(F_RoomSetView) {
    CRoom* room = RoomArg(args);
    const int32_t n = ZQGI32(args, 1);
    // The same guard as for backgrounds, with ROOM_VIEW_COUNT slots. Every field set below is
    // overwritten on each call, so scripts must pass the whole view even to change one value.
    if (room == nullptr || n < 0 || n >= ROOM_VIEW_COUNT) return;
    RoomView& v = room->views[n];
    v.visible = ZQGB(args, 2);
    v.viewX = ZQGF(args, 3);
    v.viewY = ZQGF(args, 4);
    v.viewWidth = ZQGF(args, 5);
    v.viewHeight = ZQGF(args, 6);
    // The view rectangle above is read as floats, but the port rectangle, borders and speeds are
    // integers, so fractions in those arguments do not survive.
    v.portX = ZQGI32(args, 7);
    v.portY = ZQGI32(args, 8);
    v.portWidth = ZQGI32(args, 9);
    v.portHeight = ZQGI32(args, 10);
    v.hBorder = ZQGI32(args, 11);
    v.vBorder = ZQGI32(args, 12);
    v.hSpeed = ZQGI32(args, 13);
    v.vSpeed = ZQGI32(args, 14);
    v.followObject = ZQGI32(args, 15);
}

ASSET_BUILTIN(F_RoomSetViewEnabled) {
    if (CRoom* room = RoomArg(args)) room->viewsEnabled = ZQGB(args, 1);
}

ASSET_BUILTIN(F_RoomAdd) { SetReal(result, Room_AddNew()); }

ASSET_BUILTIN(F_RoomDuplicate) {
    const int32_t index = ZQGI32(args, 0);
    // A missing room answers -1 without an error, unlike background_duplicate, which also reports
    // misuse.
    SetReal(result, Room_Exists(index) ? Room_Duplicate(index) : -1);
}

ASSET_BUILTIN(F_RoomAssign) {
    if (!Room_Assign(ZQGI32(args, 0), ZQGI32(args, 1))) Misuse("Error assigning a room.");
}

ASSET_BUILTIN(F_RoomInstanceAdd) {
    CRoom* room = RoomArg(args);
    // Position comes first, then the object index, which is not checked here. A missing room
    // answers -1 in place of the value AddPlacedInstance returns.
    SetReal(result, room != nullptr ? room->AddPlacedInstance(ZQGF(args, 1), ZQGF(args, 2), ZQGI32(args, 3)) : -1);
}

ASSET_BUILTIN(F_RoomInstanceClear) { RoomArg(args); }

// room_tile_add and room_tile_add_ext: r the new tile id, or -1.
void AddTile(ScriptValue& result, Args args, float xScale, float yScale, uint32_t colour) {
    // Argument 0 is the room and 1 the background, but the background is tested first. A bad
    // background raises an error even when the room is missing too; a missing room alone just
    // answers -1.
    const int32_t back = ZQGI32(args, 1);
    if (!Background_Exists(back)) {
        Misuse("Background does not exist.");
        SetReal(result, -1.0);
        return;
    }
    CRoom* room = RoomArg(args);
    if (room == nullptr) {
        SetReal(result, -1.0);
        return;
    }
    // Arguments 2 to 8 are read as integers, and the last three are then widened to float, so a
    // fractional value there loses its fraction before it reaches the tile.
    SetReal(result, room->AddPlacedTile(back, ZQGI32(args, 2), ZQGI32(args, 3), ZQGI32(args, 4), ZQGI32(args, 5),
                                        static_cast<float>(ZQGI32(args, 6)), static_cast<float>(ZQGI32(args, 7)),
                                        static_cast<float>(ZQGI32(args, 8)), xScale, yScale, colour));
}

// The plain form is the extended one at scale 1 with every colour and alpha bit set, that is
// opaque white.
ASSET_BUILTIN(F_RoomTileAdd) { AddTile(result, args, 1.0f, 1.0f, 0xFFFFFFFFu); }

ASSET_BUILTIN(F_RoomTileAddExt) {
    // Clamping keeps the alpha within one byte. An alpha of 2 would otherwise give 510, and the
    // shift below would lose its top bit.
    const float alpha = std::clamp(ZQGF(args, 11), 0.0f, 1.0f);
    const auto alphaByte = static_cast<uint32_t>(alpha * 255.0f);
    // Alpha fills the top byte over a white colour: 0.5 gives 127.5, truncated to 127, and the
    // result 0x7FFFFFFF.
    AddTile(result, args, ZQGF(args, 9), ZQGF(args, 10), (alphaByte << 24) | 0xFFFFFFu);
}

ASSET_BUILTIN(F_RoomTileClear) {
    if (CRoom* room = RoomArg(args)) room->ClearPlacedTiles();
}

// Both counts are equal in each row here, so these builtins have the same form in every data
// format. object_name and object_get_name share one body.
const AssetFunctionDef kObjectFunctions[] = {
    {"object_name", F_ObjectName, 1, 1},
    {"object_exists", F_ObjectExists, 1, 1},
    {"object_get_name", F_ObjectName, 1, 1},
    {"object_get_sprite", F_ObjectGetSprite, 1, 1},
    {"object_get_solid", F_ObjectGetSolid, 1, 1},
    {"object_get_visible", F_ObjectGetVisible, 1, 1},
    {"object_get_persistent", F_ObjectGetPersistent, 1, 1},
    {"object_get_depth", F_ObjectGetDepth, 1, 1},
    {"object_get_mask", F_ObjectGetMask, 1, 1},
    {"object_get_parent", F_ObjectGetParent, 1, 1},
    {"object_get_physics", F_ObjectGetPhysics, 1, 1},
    {"object_is_ancestor", F_ObjectIsAncestor, 2, 2},
    {"object_set_sprite", F_ObjectSetSprite, 2, 2},
    {"object_set_solid", F_ObjectSetSolid, 2, 2},
    {"object_set_visible", F_ObjectSetVisible, 2, 2},
    {"object_set_persistent", F_ObjectSetPersistent, 2, 2},
    {"object_set_depth", F_ObjectSetDepth, 2, 2},
    {"object_set_mask", F_ObjectSetMask, 2, 2},
    {"object_set_parent", F_ObjectSetParent, 2, 2},
    {"object_add", F_ObjectAdd, 0, 0},
    {"object_delete", F_ObjectDelete, 1, 1},
    {"object_event_clear", F_ObjectEventClear, 3, 3},
    {"object_event_add", F_ObjectEventAdd, 4, 4},
};

// Bodies that read many arguments rely on these counts: room_set_view reads up to index 15 and
// needs 16, room_set_background up to 11 and needs 12. Change a body's highest index and its row
// together.
const AssetFunctionDef kRoomFunctions[] = {
    {"room_name", F_RoomName, 1, 1},
    {"room_exists", F_RoomExists, 1, 1},
    {"room_get_name", F_RoomName, 1, 1},
    {"room_set_width", F_RoomSetWidth, 2, 2},
    {"room_set_height", F_RoomSetHeight, 2, 2},
    {"room_set_caption", F_RoomSetCaption, 2, 2},
    {"room_set_persistent", F_RoomSetPersistent, 2, 2},
    {"room_set_code", F_RoomSetCode, 2, 2},
    {"room_set_background_color", F_RoomSetBackgroundColour, 3, 3},
    {"room_set_background_colour", F_RoomSetBackgroundColour, 3, 3},
    {"room_set_background", F_RoomSetBackground, 12, 12},
    {"room_set_view", F_RoomSetView, 16, 16},
    {"room_set_view_enabled", F_RoomSetViewEnabled, 2, 2},
    {"room_add", F_RoomAdd, 0, 0},
    {"room_duplicate", F_RoomDuplicate, 1, 1},
    {"room_assign", F_RoomAssign, 2, 2},
    {"room_instance_add", F_RoomInstanceAdd, 4, 4},
    {"room_instance_clear", F_RoomInstanceClear, 1, 1},
    {"room_tile_add", F_RoomTileAdd, 9, 9},
    {"room_tile_add_ext", F_RoomTileAddExt, 12, 12},
    {"room_tile_clear", F_RoomTileClear, 1, 1},
};

}  // namespace

AssetFunctionList AssetFunctions_Objects() { return AssetFunctions_List(kObjectFunctions); }
AssetFunctionList AssetFunctions_Rooms() { return AssetFunctions_List(kRoomFunctions); }
