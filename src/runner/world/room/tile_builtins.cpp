/*
 * Provides the script functions that add, query, change and delete the tiles of the current room.
 * Each handler takes its arguments by position and works on RunVars.Room, which may be null.
 * Functions for a single tile mostly go through TileOrReport, which turns an id into a pointer or
 * reports an error, while the layer functions hand their numbers to the room and do nothing
 * without one. Handlers that have no answer leave the result untouched. The table at the end ties
 * script names to handlers, and Tile_RegisterFunctions passes it to the registry.
 */
#include "runner/world/room/tile_builtins.h"

#include "core/code/runtime_error.h"
#include "core/registry/builtin_registry.h"
#include "core/value/builtin_args.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "draw/layers/background.h"
#include "runner/run_state.h"
#include "runner/world/room/room.h"

namespace {

using Args = ScriptValue*;

void Answer(ScriptValue& result, double value) { ScriptValue_SetReal(&result, value); }

// The tile of the id in the first argument, or null after reporting that it does not exist.
RoomTile* TileOrReport(Args args) {
    const int32_t index = RunVars.Room != nullptr ? RunVars.Room->FindTile(ZQGI32(args, 0)) : -1;
    if (index < 0) {
        ReportRuntimeError("Tile does not exist.", false);
        return nullptr;
    }
    // Points into the room's tile list, so it is good only until the list changes; the handlers
    // use it at once and do not keep it.
    return &RunVars.Room->tiles[index];
}

// An array of the ids of the tiles `keep` accepts, in list order; empty when none does.
template <typename Keep>
void AnswerIds(ScriptValue& result, Keep keep) {
    // The result may already hold a value, so that is released before the array takes its place.
    ScriptValue_Free(&result);
    result = ScriptValue::Undefined();
    result.kind = KIND_ARRAY;
    result.arr = SharedArray_New(&result);
    // Leaves here, and at a count of 0 below, with the new array still empty.
    if (RunVars.Room == nullptr) return;
    const RoomTile* tiles = RunVars.Room->tiles;
    int32_t count = 0, last = -1;
    // The first pass finds how many ids there will be and where the last one is. If tiles 1, 4 and
    // 6 are accepted, count is 3 and last is 6.
    for (int32_t i = 0; i < RunVars.Room->tileCount; ++i) {
        if (keep(tiles[i])) ++count, last = i;
    }
    if (count == 0) return;
    // The last element first sizes the row once (the others are zero reals); the
    // rest are written straight into the new array's row.
    const ScriptValue lastId = ScriptValue::Real(tiles[last].id);
    ScriptValue_ArraySetElement(&result, &lastId, count - 1);
    // The direct writes below bypass the array functions, so the row has to be present and long
    // enough first.
    if (result.arr == nullptr || result.arr->rowCount < 1 || result.arr->rows[0].length < count) return;
    ScriptValue* items = result.arr->rows[0].items;
    int32_t n = 0;
    // Stops before last, whose id is already in place: in the example the ids of tiles 1 and 4 go
    // to elements 0 and 1. The predicate runs again here and must accept the same tiles as before,
    // or n would no longer match the row's length.
    for (int32_t i = 0; i < last; ++i) {
        if (keep(tiles[i])) items[n++] = ScriptValue::Real(tiles[i].id);
    }
}

void F_TileAdd(ScriptValue& result, CInstance*, CInstance*, int32_t, Args args) {
    const int32_t background = ZQGI32(args, 0);
    // An unknown background is reported, whereas a missing room just answers -1.
    if (!Background_Exists(background)) {
        ReportRuntimeError("Background does not exist.", false);
        Answer(result, -1);
        return;
    }
    if (RunVars.Room == nullptr) {
        Answer(result, -1);
        return;
    }
    RoomTile tile{};
    tile.background = background;
    tile.sourceLeft = ZQGI32(args, 1);
    tile.sourceTop = ZQGI32(args, 2);
    tile.width = ZQGI32(args, 3);
    tile.height = ZQGI32(args, 4);
    tile.x = ZQGF(args, 5);
    tile.y = ZQGF(args, 6);
    tile.depth = ZQGF(args, 7);
    // The script gives no scale, colour, alpha or visibility, so a new tile starts at its natural
    // size, with white blend, opaque and visible.
    tile.xScale = tile.yScale = 1.0f;
    tile.blend = 0xFFFFFFu;
    tile.alpha = 1.0f;
    tile.visible = true;
    const int32_t index = RunVars.Room->AddTile(tile);  // may move the list
    // The id is read from the stored tile, through the list pointer as it stands after the
    // addition. The local tile was never given one.
    Answer(result, index >= 0 ? RunVars.Room->tiles[index].id : -1);
}

void F_TileDelete(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    // The first lookup reports a missing tile; the second is needed because DeleteTile takes a
    // list index, not a pointer.
    if (TileOrReport(args) != nullptr) RunVars.Room->DeleteTile(RunVars.Room->FindTile(ZQGI32(args, 0)));
}

void F_TileExists(ScriptValue& result, CInstance*, CInstance*, int32_t, Args args) {
    // Asks the room directly instead of using TileOrReport, as a missing tile is an ordinary
    // answer here and not an error.
    Answer(result, RunVars.Room != nullptr && RunVars.Room->FindTile(ZQGI32(args, 0)) >= 0 ? 1 : 0);
}

// One handler is generated for each RoomTile member named in the table below. Whatever the
// member's type, the answer is a real; a missing tile is reported and answers 0.
template <auto kField>
void F_TileGet(ScriptValue& result, CInstance*, CInstance*, int32_t, Args args) {
    const RoomTile* tile = TileOrReport(args);
    Answer(result, tile != nullptr ? static_cast<double>(tile->*kField) : 0.0);
}

void F_TileGetVisible(ScriptValue& result, CInstance*, CInstance*, int32_t, Args args) {
    const RoomTile* tile = TileOrReport(args);
    Answer(result, tile != nullptr && tile->visible ? 1 : 0);
}

void F_TileSetPosition(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (RoomTile* tile = TileOrReport(args)) tile->x = ZQGF(args, 1), tile->y = ZQGF(args, 2);
}
void F_TileSetVisible(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (RoomTile* tile = TileOrReport(args)) tile->visible = ZQGB(args, 1);
}
void F_TileSetBackground(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (RoomTile* tile = TileOrReport(args)) tile->background = ZQGI32(args, 1);
}
// Changes which part of the background is shown, and the tile's size with it; position and scale
// stay as they are.
void F_TileSetRegion(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    RoomTile* tile = TileOrReport(args);
    if (tile == nullptr) return;
    tile->sourceLeft = ZQGI32(args, 1);
    tile->sourceTop = ZQGI32(args, 2);
    tile->width = ZQGI32(args, 3);
    tile->height = ZQGI32(args, 4);
}
void F_TileSetDepth(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (RoomTile* tile = TileOrReport(args)) tile->depth = ZQGF(args, 1);
}
void F_TileSetScale(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (RoomTile* tile = TileOrReport(args)) tile->xScale = ZQGF(args, 1), tile->yScale = ZQGF(args, 2);
}
void F_TileSetBlend(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    // The cast keeps the bits of a negative number: -1 is stored as 0xFFFFFFFF, and tile_get_blend
    // then answers 4294967295.
    if (RoomTile* tile = TileOrReport(args)) tile->blend = static_cast<uint32_t>(ZQGI32(args, 1));
}
void F_TileSetAlpha(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (RoomTile* tile = TileOrReport(args)) tile->alpha = ZQGF(args, 1);
}

void F_TileLayerHide(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (RunVars.Room != nullptr) RunVars.Room->HideTileLayer(ZQGF(args, 0));
}
void F_TileLayerShow(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (RunVars.Room != nullptr) RunVars.Room->ShowTileLayer(ZQGF(args, 0));
}
void F_TileLayerDelete(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (RunVars.Room != nullptr) RunVars.Room->DeleteTileLayer(ZQGF(args, 0));
}
void F_TileLayerShift(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (RunVars.Room != nullptr) RunVars.Room->ShiftTileLayer(ZQGF(args, 0), ZQGF(args, 1), ZQGF(args, 2));
}
void F_TileLayerDeleteAt(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (RunVars.Room != nullptr) RunVars.Room->DeleteTilesAt(ZQGF(args, 0), ZQGF(args, 1), ZQGF(args, 2));
}
void F_TileLayerDepth(ScriptValue&, CInstance*, CInstance*, int32_t, Args args) {
    if (RunVars.Room != nullptr) RunVars.Room->SetTileLayerDepth(ZQGF(args, 0), ZQGF(args, 1));
}
void F_TileLayerFind(ScriptValue& result, CInstance*, CInstance*, int32_t, Args args) {
    const int32_t index =
        RunVars.Room != nullptr ? RunVars.Room->FindTileAt(ZQGF(args, 0), ZQGF(args, 1), ZQGF(args, 2)) : -1;
    // The room returns a list index, which is translated into the tile's id because scripts
    // address tiles by id.
    Answer(result, index >= 0 ? RunVars.Room->tiles[index].id : -1);
}

void F_TileGetCount(ScriptValue& result, CInstance*, CInstance*, int32_t, Args) {
    Answer(result, RunVars.Room != nullptr ? RunVars.Room->tileCount : 0);
}
// The argument is a position in the tile list, from 0 to tile_get_count() - 1, not an id. Any
// other position answers -1 without a report.
void F_TileGetId(ScriptValue& result, CInstance*, CInstance*, int32_t, Args args) {
    const int32_t index = ZQGI32(args, 0);
    const bool inList = RunVars.Room != nullptr && index >= 0 && index < RunVars.Room->tileCount;
    Answer(result, inList ? RunVars.Room->tiles[index].id : -1);
}
// In a room without tiles the answer is an empty array (rather than undefined).
void F_TileGetIds(ScriptValue& result, CInstance*, CInstance*, int32_t argc, Args) {
    // Extra arguments count as an error only when the room has tiles; the result is then left
    // untouched. Otherwise they are ignored and the empty array is returned.
    if (argc != 0 && RunVars.Room != nullptr && RunVars.Room->tileCount > 0) {
        ReportRuntimeError("Incorrect argument count", false);
        return;
    }
    AnswerIds(result, [](const RoomTile&) { return true; });
}
// In a room that has tiles but none at the depth the array holds one element, 0,
// so a game reading ids[0] gets a value rather than an out-of-range error.
void F_TileGetIdsAtDepth(ScriptValue& result, CInstance*, CInstance*, int32_t, Args args) {
    const float depth = ZQGF(args, 0);
    // An exact comparison works because both sides went through float: a tile given depth 0.1 is
    // found again by asking for 0.1.
    AnswerIds(result, [depth](const RoomTile& tile) { return tile.depth == depth; });
    // Must come after AnswerIds, which creates the array whose row length is tested. Without a
    // room, or in one without tiles, the array stays empty.
    if (RunVars.Room != nullptr && RunVars.Room->tileCount > 0 && ScriptValue_ArrayRowLength(&result, 0) == 0) {
        const ScriptValue zero = ScriptValue::Real(0);
        ScriptValue_ArraySetElement(&result, &zero, 0);
    }
}

}  // namespace

// The number is the argument count. The handlers index their arguments without looking at argc, so
// it must cover the highest index read: tile_add reads 0 to 7 and has 8.
const BuiltinFunctionDef kTileFunctions[] = {
    {"tile_add", F_TileAdd, 8},
    {"tile_delete", F_TileDelete, 1},
    {"tile_exists", F_TileExists, 1},
    {"tile_get_x", F_TileGet<&RoomTile::x>, 1},
    {"tile_get_y", F_TileGet<&RoomTile::y>, 1},
    {"tile_get_left", F_TileGet<&RoomTile::sourceLeft>, 1},
    {"tile_get_top", F_TileGet<&RoomTile::sourceTop>, 1},
    {"tile_get_width", F_TileGet<&RoomTile::width>, 1},
    {"tile_get_height", F_TileGet<&RoomTile::height>, 1},
    {"tile_get_depth", F_TileGet<&RoomTile::depth>, 1},
    {"tile_get_visible", F_TileGetVisible, 1},
    {"tile_get_xscale", F_TileGet<&RoomTile::xScale>, 1},
    {"tile_get_yscale", F_TileGet<&RoomTile::yScale>, 1},
    {"tile_get_blend", F_TileGet<&RoomTile::blend>, 1},
    {"tile_get_alpha", F_TileGet<&RoomTile::alpha>, 1},
    {"tile_get_background", F_TileGet<&RoomTile::background>, 1},
    {"tile_set_position", F_TileSetPosition, 3},
    {"tile_set_visible", F_TileSetVisible, 2},
    {"tile_set_background", F_TileSetBackground, 2},
    {"tile_set_region", F_TileSetRegion, 5},
    {"tile_set_depth", F_TileSetDepth, 2},
    {"tile_set_scale", F_TileSetScale, 3},
    {"tile_set_blend", F_TileSetBlend, 2},
    {"tile_set_alpha", F_TileSetAlpha, 2},
    {"tile_layer_hide", F_TileLayerHide, 1},
    {"tile_layer_show", F_TileLayerShow, 1},
    {"tile_layer_delete", F_TileLayerDelete, 1},
    {"tile_layer_shift", F_TileLayerShift, 3},
    {"tile_layer_delete_at", F_TileLayerDeleteAt, 3},
    {"tile_layer_depth", F_TileLayerDepth, 2},
    {"tile_layer_find", F_TileLayerFind, 3},
    {"tile_get_count", F_TileGetCount, 0},
    {"tile_get_id", F_TileGetId, 1},
    {"tile_get_ids", F_TileGetIds, 0},
    {"tile_get_ids_at_depth", F_TileGetIdsAtDepth, 1},
};
// Computed from the table, so a new row needs no change here.
const int32_t kTileFunctionCount = static_cast<int32_t>(sizeof kTileFunctions / sizeof kTileFunctions[0]);

// The table has static storage, so the pointer passed on stays valid after this call returns.
void Tile_RegisterFunctions() { Function_AddTable(BuiltinFunctionTable{kTileFunctions, kTileFunctionCount}); }
