// Rooms: the ROOM reader (fields, lists, layers, damaged records), the room table
// and order, run-time rooms, the copy that makes a live room, tiles, and the
// instance lists of a live room.
#include <limits>

#include "core/code/runtime_error.h"
#include "data/buffer/buffer.h"
#include "draw/layers/background.h"
#include "draw/layers/room_layers.h"
#include "physics/physics_world.h"
#include "room_test_support.h"
#include "support/error_capture.h"

namespace roomtest {
namespace {

using dataimage::RoomDesc;

// Tests that need an image describe the rooms as RoomDesc values, have them built and loaded in
// memory, and read the result back through the Room_ calls and CRoom fields. The tile and
// scrolling tests use a bare CRoom instead.
class RoomTest : public RoomWorld {
protected:
    // A game of `count` rooms named rm_0.. with the order 0..count-1, plus the
    // room descriptions given for the first ones.
    bool LoadRooms(std::vector<std::optional<RoomDesc>> rooms, std::vector<int32_t> order = {}) {
        dataimage::GameImageDesc d = Image();
        dataimage::ObjectDesc object;
        // This is the image's object 0, the one Placed(0, ...) refers to. Its depth of 5 is what a
        // new instance starts with.
        object.name = "obj";
        object.depth = 5;
        d.customChunks.push_back(dataimage::ObjectChunk({object}, d.header.version));
        // The order is separate from the table: a room can be in the table without being in the
        // order. Left out, it is empty, which is enough for the tests that expect the load to
        // fail.
        d.header.roomOrder = std::move(order);
        // The counters hold the last ids used, so the first instance made after loading gets
        // 100027 and the first tile 10000101.
        d.header.lastInstanceId = 100026;
        d.header.lastTileId = 10000100;
        d.customChunks.push_back(dataimage::RoomChunk(std::move(rooms)));
        return Load(d);
    }
    static RoomDesc Named(const std::string& name) {
        RoomDesc r;
        r.name = name;
        return r;
    }
    // The tile carries no id from here: AddTile gives it the next one from the tile id counter.
    static RoomTile Tile(float x, float y, int32_t width, int32_t height, float depth) {
        return RoomTile{x, y, 0, 0, 0, width, height, depth, 0, 1.0f, 1.0f, 0xFFFFFFu, 1.0f, true};
    }
};

TEST_F(RoomTest, TheRecordIsReadWithItsListsAndLayers) {
    // Background 3 is 200 x 120; 9 does not exist.
    for (int32_t i = 0; i <= 3; ++i) ASSERT_EQ(Background_CreateEmpty(), i);
    // The size divides the room's 400 x 240 evenly, so a stretched background must get a scale of
    // exactly 2 both ways.
    Background_Data(3)->width = 200;
    Background_Data(3)->height = 120;
    // With the counter at 0, the value checked at the end can come from nowhere but the layer ids
    // in the record.
    Layer_SetIdCounter(0);

    RoomDesc r = Named("rm_level");
    r.caption = "Level";
    r.width = 400;
    r.height = 240;
    r.speed = 60;
    r.persistent = true;
    r.colour = 0x112233;
    r.showColour = false;
    r.creationCode = 4;
    r.viewsEnabled = true;
    r.keepDisplay = true;
    // Both tests that give a room layers set this record version.
    r.recordVersion = 2;
    dataimage::RoomBackgroundDesc stretched;
    stretched.visible = true;
    stretched.index = 3;
    stretched.stretch = true;
    stretched.hSpeed = 2;
    dataimage::RoomBackgroundDesc missing;
    missing.index = 9;
    missing.stretch = true;
    r.backgrounds = {stretched, missing};
    dataimage::RoomViewDesc view;
    view.visible = true;
    view.viewX = 10;
    view.portWidth = 320;
    view.followObject = 0;
    r.views = std::vector<dataimage::RoomViewDesc>(9, view);  // the ninth is ignored
    dataimage::RoomInstanceDesc placed = Placed(0, 100001, 6, 12, 34);
    placed.colour = 0x80FF0000u;
    placed.rotation = 90.0f;
    // The second entry names no object. The reader still keeps it in the record's list; it is the
    // live copy that leaves such an entry out.
    r.instances = {placed, Placed(-1, 100002)};
    dataimage::RoomTileDesc tile;
    tile.depth = 1000;
    tile.id = 10000001;
    r.tiles = {tile};
    dataimage::RoomLayerDesc instances;
    instances.id = 7;
    instances.depth = 0;
    // 100002 is left out on purpose, so that looking up its layer must give -1.
    instances.instanceIds = {100001};
    dataimage::RoomLayerDesc tiles;
    tiles.id = 9;
    tiles.kind = 3;
    tiles.depth = -1;
    tiles.tiles = {tile, tile};
    dataimage::RoomLayerDesc background;
    // The ids run 7, 9, 8, so the largest is not the last. A counter that simply took the last
    // layer's id would end at 8 and fail the check for 9.
    background.id = 8;
    background.kind = 1;
    background.depth = 3;
    background.background = stretched;
    // The top byte is the alpha and the lower three the blend colour: 0x7F is 127, giving an alpha
    // of 127/255, and 0x0000FF remains as the blend.
    background.colour = 0x7F0000FFu;
    r.layers = {instances, tiles, background};
    // The empty second entry leaves a hole in the table and the later room keeps index 2. The
    // order names just the two rooms that exist.
    ASSERT_TRUE(LoadRooms({r, std::nullopt, Named("rm_last")}, {0, 2})) << GameData_LastError();

    // The count covers the hole, so an index below Room_Count() still has to be checked with
    // Room_Exists().
    ASSERT_EQ(Room_Count(), 3);
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_STREQ(Room_GetName(1), "<undefined>");
    EXPECT_STREQ(Room_GetName(3), "<undefined>");
    EXPECT_EQ(Room_Find("rm_last"), 2);
    // Names are compared with case, so a single different letter finds nothing.
    EXPECT_EQ(Room_Find("rm_Last"), -1);

    const CRoom* room = Room_Get(0);
    ASSERT_NE(room, nullptr);
    EXPECT_STREQ(room->name, "rm_level");
    EXPECT_STREQ(room->caption, "Level");
    EXPECT_EQ(room->width, 400);
    EXPECT_EQ(room->speed, 60);
    EXPECT_TRUE(room->persistent);
    EXPECT_EQ(room->colour, 0x112233u);
    EXPECT_FALSE(room->showColour);
    EXPECT_TRUE(room->viewsEnabled);
    EXPECT_FALSE(room->viewClear);
    EXPECT_FALSE(room->clearDisplay);
    ASSERT_NE(room->creationCode, nullptr);
    EXPECT_EQ(room->creationCode->index, 4);

    EXPECT_TRUE(room->backgrounds[0].visible);
    EXPECT_EQ(room->backgrounds[0].xScale, 2.0f);  // 400 / 200
    EXPECT_EQ(room->backgrounds[0].yScale, 2.0f);  // 240 / 120
    EXPECT_EQ(room->backgrounds[0].hSpeed, 2.0f);
    EXPECT_EQ(room->backgrounds[1].xScale, 1.0f);  // no such background
    EXPECT_EQ(room->backgrounds[2].index, -1);     // defaults
    EXPECT_EQ(room->views[7].viewX, 10.0f);
    EXPECT_EQ(room->views[7].portWidth, 320);
    EXPECT_EQ(room->views[7].surfaceId, -1);

    ASSERT_EQ(room->placedInstanceCount, 2);
    EXPECT_EQ(Code_GetByIndex(room->placedInstances[0].creationCode)->index, 6);
    // The entry gives no creation code, and looking up the index stored for that yields null
    // instead of an entry.
    EXPECT_EQ(Code_GetByIndex(room->placedInstances[1].creationCode), nullptr);
    ASSERT_EQ(room->placedTileCount, 1);
    EXPECT_EQ(room->placedTiles[0].depth, 1000);

    ASSERT_EQ(room->layerCount, 3);
    const RoomLayer* layer = room->firstLayer;
    // Record depths are spread out as they are read. Both values checked here fit depth * 100 +
    // 100: 0 gives 100 and -1 gives 0.
    EXPECT_EQ(layer->depth, 100);  // record depth 0
    EXPECT_EQ(layer->count, 1);
    EXPECT_EQ(layer->first->instanceId, 100001);
    layer = layer->next;
    EXPECT_EQ(layer->depth, 0);  // record depth -1
    ASSERT_EQ(layer->count, 1);
    // The two tiles of the record share one layer element, which is why the layer's count is 1
    // while the element's tile count is 2.
    EXPECT_EQ(layer->first->tileCount, 2);
    layer = layer->next;
    EXPECT_EQ(layer->first->background.blend, 0x0000FFu);
    EXPECT_NEAR(layer->first->background.alpha, 127.0f / 255.0f, 1e-6);
    EXPECT_EQ(layer->first->background.xScale, 2.0f);
    // Two steps along next from the first layer must end at lastLayer, so the links and the end
    // pointer agree.
    EXPECT_EQ(room->lastLayer, layer);
    EXPECT_EQ(room->FindLayerOfInstance(100001), 7);
    EXPECT_EQ(room->FindLayerOfInstance(100002), -1);
    EXPECT_EQ(Layer_GetIdCounter(), 9);  // the largest layer id

    EXPECT_EQ(Room_First(), 0);
    EXPECT_EQ(Room_Last(), 2);
    EXPECT_EQ(Room_LastInstanceId(), 100026);
    EXPECT_EQ(Room_LastTileId(), 10000100);
}

// A physics room's record makes its world at the record's scale and the room
// speed with the record's gravity (truncated, as the record is read); the live
// copy gets a world of its own with the same settings.
TEST_F(RoomTest, PhysicsRoomsCarryAWorldOfTheirOwn) {
    RoomDesc physical = Named("rm_physical");
    physical.speed = 45;
    physical.physics = true;
    // The fractions tell truncation from rounding: 0.5 becomes 0, and 7.9 becomes 7 where rounding
    // would give 8.
    physical.gravityX = 0.5f;
    physical.gravityY = 7.9f;
    physical.pixelsToMetres = 0.05f;
    ASSERT_TRUE(LoadRooms({physical, Named("rm_plain")}, {0, 1})) << GameData_LastError();
    const CRoom* record = Room_Get(0);
    ASSERT_NE(record->physicsWorld, nullptr);
    EXPECT_EQ(Room_Get(1)->physicsWorld, nullptr);
    EXPECT_FLOAT_EQ(record->physicsWorld->scale, 0.05f);
    EXPECT_EQ(record->physicsWorld->updateSpeed, 45);
    EXPECT_EQ(record->physicsWorld->Gravity().x, 0.0f);
    EXPECT_EQ(record->physicsWorld->Gravity().y, 7.0f);

    CRoom live;
    live.CopyFrom(record, false);
    ASSERT_NE(live.physicsWorld, nullptr);
    // The two rooms must not share the pointer, or the record's world would depend on what happens
    // to the live room.
    EXPECT_NE(live.physicsWorld, record->physicsWorld);
    EXPECT_FLOAT_EQ(live.physicsWorld->scale, 0.05f);
    EXPECT_EQ(live.physicsWorld->Gravity().y, 7.0f);
}

// Follows placed records into play: CopyFrom with true turns them into instances and run-time
// tiles, and Reset must then take the instances out of both the id hash and the object's own list.
TEST_F(RoomTest, TheLiveCopyMakesThePlacedInstancesAndTiles) {
    RoomDesc r = Named("rm");
    dataimage::RoomInstanceDesc placed = Placed(0, 100001, 6, 12, 34);
    // The colour splits into alpha and blend: 0x80 is 128, so the alpha is 128/255, and 0xFF0000
    // is the blend. The tile's 0x40123456 splits the same way into 64/255 and 0x123456.
    placed.colour = 0x80FF0000u;
    placed.xScale = 2.0f;
    placed.rotation = 90.0f;
    // The entry without an object sits between two good ones, which shows that skipping it leaves
    // no gap: 100003 lands at createdIds[1].
    r.instances = {placed, Placed(-1, 100002), Placed(0, 100003)};
    dataimage::RoomTileDesc tile;
    tile.x = 5;
    tile.depth = 1000;
    tile.colour = 0x40123456u;
    r.tiles = {tile};
    ASSERT_TRUE(LoadRooms({r}, {0})) << GameData_LastError();

    CRoom live;
    RunVars.Room = &live;
    live.CopyFrom(Room_Get(0), true);
    ASSERT_EQ(live.createdIdCount, 2);  // object -1 makes nothing
    EXPECT_EQ(live.createdIds[0], 100001);
    EXPECT_EQ(live.createdIds[1], 100003);
    CInstance* first = Instance_Find(100001);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->x, 12.0f);
    EXPECT_EQ(first->y, 34.0f);
    EXPECT_EQ(first->depth, 5.0f);  // the object's
    EXPECT_EQ(first->imageXScale, 2.0f);
    EXPECT_EQ(first->imageAngle, 90.0f);
    EXPECT_EQ(first->imageBlend, 0xFF0000u);
    EXPECT_NEAR(first->imageAlpha, 128.0 / 255.0, 1e-6);
    EXPECT_EQ(first->creationCode->index, 6);
    // Placed without a creation code, the instance holds a null pointer, so code that runs
    // creation codes has to test for it.
    EXPECT_EQ(Instance_Find(100003)->creationCode, nullptr);
    EXPECT_EQ(live.activeInstances.count, 2);
    EXPECT_EQ(Object_Get(0)->instances.Count(), 2);
    ASSERT_EQ(live.tileCount, 1);
    EXPECT_EQ(live.tiles[0].x, 5.0f);
    EXPECT_EQ(live.tiles[0].depth, 1000.0f);
    EXPECT_EQ(live.tiles[0].blend, 0x123456u);
    EXPECT_NEAR(live.tiles[0].alpha, 64.0 / 255.0, 1e-6);
    EXPECT_TRUE(live.tiles[0].visible);

    live.Reset();  // deletes its instances and leaves the hash without them
    EXPECT_EQ(Instance_Find(100001), nullptr);
    EXPECT_EQ(Object_Get(0)->instances.Count(), 0);
    // live is a local object, so the global pointer must be cleared before the function ends or it
    // would point at a dead room.
    RunVars.Room = nullptr;
}

// Walks through the ways a room comes about or changes after loading: added empty, given placed
// records, duplicated, assigned from another room and finally started. The steps build on each
// other, as later ids and counts depend on earlier calls.
TEST_F(RoomTest, RoomsMadeAtRunTimeAndTheOrder) {
    std::vector<std::optional<RoomDesc>> rooms;
    for (int i = 0; i < 11; ++i) rooms.push_back(Named("rm_" + std::to_string(i)));
    ASSERT_TRUE(LoadRooms(rooms, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10})) << GameData_LastError();
    EXPECT_EQ(Room_AddNew(), 11);
    EXPECT_EQ(Room_AddNew(), 12);
    EXPECT_STREQ(Room_GetName(11), "__newroom11");
    EXPECT_STREQ(Room_Get(12)->name, "__newroom12");
    EXPECT_EQ(Room_Get(12)->speed, 30);
    // Room_AddNew extends the table but not the order, so the new room has neither a next nor a
    // previous one. The same -1 also marks both ends of the order, as rooms 0 and 10 show.
    EXPECT_EQ(Room_Next(11), -1);
    EXPECT_EQ(Room_Previous(11), -1);
    EXPECT_EQ(Room_Previous(0), -1);
    EXPECT_EQ(Room_Next(10), -1);
    EXPECT_EQ(Room_Next(4), 5);
    EXPECT_EQ(Room_Previous(4), 3);

    CRoom* source = Room_Get(3);
    const int32_t placed = source->AddPlacedInstance(10.7f, 20.2f, 0);
    EXPECT_EQ(placed, 100027);  // the counter was 100026
    // A placed record keeps whole coordinates, so 10.7 is cut to 10.
    EXPECT_EQ(source->placedInstances[0].x, 10);
    EXPECT_EQ(source->AddPlacedTile(0, 1, 2, 16, 16, 3.0f, 4.0f, 50.0f, 1.0f, 1.0f, 0xFFFFFFFFu), 10000101);
    const int32_t copy = Room_Duplicate(3);
    EXPECT_EQ(copy, 13);
    EXPECT_STREQ(Room_GetName(13), "__newroom13");
    // The duplicate has its own arrays of placed records, so clearing the source's tiles further
    // down leaves its count at 1.
    EXPECT_TRUE(Room_Get(13)->ownsRecords);
    EXPECT_EQ(Room_Get(13)->placedInstanceCount, 1);
    EXPECT_EQ(Room_Get(13)->placedTileCount, 1);
    // Placed tiles are records and run-time tiles are a separate array: copying the first does not
    // fill the second.
    EXPECT_EQ(Room_Get(13)->tileCount, 0);
    EXPECT_EQ(Instance_Find(placed), nullptr);  // a duplicate makes no instances
    source->ClearPlacedTiles();
    EXPECT_EQ(Room_Get(13)->placedTileCount, 1);  // the duplicate's own copy
    EXPECT_EQ(Room_Duplicate(40), -1);

    // room_assign: the target takes the source's contents and its placed instances
    // as instances of its own that no running room sees.
    EXPECT_TRUE(Room_Assign(5, 3));
    const CRoom* assigned = Room_Get(5);
    // Assigning replaces the contents, while the target keeps its own name and index.
    EXPECT_STREQ(Room_GetName(5), "rm_5");
    EXPECT_EQ(assigned->activeInstances.count, 1);
    EXPECT_EQ(Instance_Find(placed), nullptr);
    EXPECT_EQ(Object_Get(0)->instances.Count(), 0);
    // A duplicate of it holds copies of those instances, out of play as well.
    const int32_t second = Room_Duplicate(5);
    // The count stays 1 and not 2: duplicating copies the held instance but makes none from the
    // placed record that came along with it.
    EXPECT_EQ(Room_Get(second)->activeInstances.count, 1);
    EXPECT_EQ(Instance_Find(placed), nullptr);
    EXPECT_EQ(Object_Get(0)->instances.Count(), 0);
    EXPECT_FALSE(Room_Assign(5, 99));
    EXPECT_FALSE(Room_Assign(99, 5));

    // Starting the assigned room makes the placed instance and copies the held one.
    Start(0);
    GotoRoom(5);
    EXPECT_EQ(RunVars.RoomIndex, 5);
    // One instance comes from the placed record and one is the copy of the instance the assigned
    // room held, which makes 2.
    EXPECT_EQ(RunVars.Room->activeInstances.count, 2);
}

TEST_F(RoomTest, ADamagedRecordIsRefusedBeforeAnyRoomIsBuilt) {
    // spoil changes one thing in an otherwise good description, and error is a part of the message
    // the load must then leave.
    struct Damage {
        const char* name;
        std::function<void(RoomDesc&)> spoil;
        const char* error;
    };
    const Damage cases[] = {
        {"creation code", [](RoomDesc& r) { r.creationCode = 500; }, "names no code entry"},
        {"placed creation code", [](RoomDesc& r) { r.instances = {Placed(0, 100001, 77)}; }, "names no code entry"},
        {"negative placed id",
         [](RoomDesc& r) {
             // A good entry comes before the bad one, so the reader has to look beyond the first
             // element of the list.
             r.instances = {Placed(0, 100001), Placed(0, -1)};
         },
         "a placed instance has a negative id"},
    };
    for (const Damage& c : cases) {
        SCOPED_TRACE(c.name);
        RoomDesc r = Named("rm");
        c.spoil(r);
        EXPECT_FALSE(LoadRooms({r}));
        EXPECT_NE(std::string(GameData_LastError()).find(c.error), std::string::npos) << GameData_LastError();
        // The modules are emptied so that the next case neither meets leftovers of this load nor
        // leaks its blocks.
        FreeModules();
    }

    // Offsets that leave the image: the record itself, and a list element.
    for (uint32_t field : {0u, 48u}) {
        SCOPED_TRACE(field);
        RoomDesc r = Named("rm");
        r.instances = {Placed(0, 100001)};
        dataimage::GameImageDesc d = Image();
        d.customChunks.push_back(dataimage::RoomChunk({r}));
        std::vector<uint8_t> image = dataimage::BuildGameImage(d);
        const size_t chunk = static_cast<size_t>(dataimage::FindChunk(image, "ROOM"));
        // The chunk's size is at + 4 and its content starts at + 8; the offset of the first room
        // record is at + 12.
        const uint32_t record = dataimage::ReadU32(image, chunk + 12);
        if (field == 0) {
            // The record now starts inside the image but cannot fit. It has a field at 48, so
            // reading that one from 40 bytes before the end would land 8 bytes past it. Checking
            // the start alone would let this through.
            dataimage::WriteU32(image, chunk + 12, static_cast<uint32_t>(image.size()) - 40);
        } else {
            // The field at 48 of the record holds the offset of a list, and the list's first
            // element offset follows 4 bytes into it.
            const uint32_t list = dataimage::ReadU32(image, record + field);
            // The value is so near the top of the range that adding 256 to it in 32 bits wraps to
            // 0. A bounds check that adds before comparing could be fooled by it.
            dataimage::WriteU32(image, list + 4, 0xFFFFFF00u);
        }
        // The whole-image check or the room reader refuses it.
        EXPECT_FALSE(Code_Load(image.data(), static_cast<uint32_t>(image.size())) &&
                     GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size())));
        EXPECT_NE(std::string(GameData_LastError()).find("chunk ROOM"), std::string::npos);
        // A refused chunk must leave the table empty, not partly filled.
        EXPECT_EQ(Room_Count(), 0);
        FreeModules();
    }
}

// Random damage anywhere in a ROOM chunk with every kind of list and layer: each
// load either succeeds or fails with an error naming the chunk, and never reads
// outside the image (the sanitizer build checks that).
TEST_F(RoomTest, RandomDamageGivesALoadOrAnErrorNeverAFault) {
    RoomDesc r = Named("rm");
    r.recordVersion = 2;
    r.creationCode = 1;
    r.backgrounds.resize(3);
    r.views.resize(2);
    r.instances = {Placed(0, 100001, 2), Placed(0, 100002)};
    r.tiles.resize(2);
    dataimage::RoomLayerDesc instances;
    instances.instanceIds = {100001, 100002};
    dataimage::RoomLayerDesc tiles;
    tiles.kind = 3;
    tiles.tiles.resize(2);
    dataimage::RoomLayerDesc background;
    background.kind = 1;
    r.layers = {instances, tiles, background};
    dataimage::GameImageDesc d = Image();
    d.customChunks.push_back(dataimage::RoomChunk({r, Named("rm_two")}));
    const std::vector<uint8_t> clean = dataimage::BuildGameImage(d);
    const size_t chunk = static_cast<size_t>(dataimage::FindChunk(clean, "ROOM"));
    const uint32_t size = dataimage::ReadU32(clean, chunk + 4);

    // The seed is fixed, so each run damages the same bytes and a failing round can be repeated.
    uint32_t seed = 2101988;
    // Unsigned arithmetic wraps by definition, which keeps the sequence the same on every
    // platform. The low bits of such a generator repeat quickly, hence the shifts where a position
    // or a byte value is taken.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    int loaded = 0;
    for (int round = 0; round < 300; ++round) {
        // Each round starts from the undamaged image, so the damage does not pile up.
        std::vector<uint8_t> image = clean;
        const int hits = 1 + static_cast<int>(next() % 3);
        for (int h = 0; h < hits; ++h) {
            // The position lies between chunk + 8 and chunk + 8 + size - 1: the content is hit,
            // while the chunk's name and size stay whole.
            const size_t at = chunk + 8 + (next() >> 8) % size;
            const uint32_t kind = next() % 3;
            // Besides random bytes, 0xFF tends to give huge or negative numbers and 0x00 small or
            // empty ones. A hit may also write the value already there, leaving the image
            // unchanged.
            image[at] = kind == 0 ? static_cast<uint8_t>(next() >> 24) : kind == 1 ? 0xFF : 0x00;
        }
        const bool ok = Code_Load(image.data(), static_cast<uint32_t>(image.size())) &&
                        GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size()));
        if (ok) {
            ++loaded;
            // Damage may alter what a room holds, but a load that reports success must still show
            // both entries.
            EXPECT_EQ(Room_Count(), 2);
        } else {
            EXPECT_NE(std::string(GameData_LastError()).find("chunk"), std::string::npos) << GameData_LastError();
        }
        FreeModules();
    }
    // If every round were refused, the checks for a successful load would never run; at least one
    // must get through.
    EXPECT_GT(loaded, 0);
}

TEST_F(RoomTest, TilesAreFoundSortedAndRemovedByLayer) {
    CRoom room;
    // Starting the counter here makes the ids predictable: the first tile gets 10000001 and the
    // third 10000003.
    Room_SetLastTileId(10000000);
    // Two overlapping tiles of depth 10; the point is nearer the second one's centre.
    EXPECT_EQ(room.AddTile(Tile(0, 0, 32, 32, 10)), 0);
    EXPECT_EQ(room.AddTile(Tile(8, 8, 32, 32, 10)), 1);
    EXPECT_EQ(room.AddTile(Tile(0, 0, 64, 64, 20)), 2);
    EXPECT_EQ(room.tiles[2].id, 10000003);
    // The centres are (16, 16) and (24, 24). From (22, 22) the squared distances are 72 and 8, so
    // the second tile wins.
    EXPECT_EQ(room.FindTileAt(10.0f, 22.0f, 22.0f), 1);
    // From (20, 20) both squared distances are 32, and the tile with the lower index is taken.
    EXPECT_EQ(room.FindTileAt(10.0f, 20.0f, 20.0f), 0);  // both centres equally near
    EXPECT_EQ(room.FindTileAt(10.0f, 2.0f, 2.0f), 0);
    EXPECT_EQ(room.FindTileAt(10.0f, 32.0f, 0.0f), -1);  // right edge excluded
    // The depth has to match exactly: tiles at 10 and 20 do not answer for 15.
    EXPECT_EQ(room.FindTileAt(15.0f, 2.0f, 2.0f), -1);
    // Equal distances: the earlier tile.
    EXPECT_EQ(room.AddTile(Tile(0, 0, 32, 32, 30)), 3);
    EXPECT_EQ(room.AddTile(Tile(0, 0, 32, 32, 30)), 4);
    EXPECT_EQ(room.FindTileAt(30.0f, 5.0f, 5.0f), 3);
    EXPECT_EQ(room.FindTile(10000002), 1);
    // A successful search leaves the found index in tileHint.
    EXPECT_EQ(room.tileHint, 1);
    EXPECT_EQ(room.FindTile(42), -1);

    // Both tiles of depth 30 go in one call, and the tiles before them keep their indices.
    room.DeleteTileLayer(30.0f);
    EXPECT_EQ(room.tileCount, 3);
    room.ShiftTileLayer(10.0f, 1.0f, 2.0f);
    // The tile of depth 10 moves from 8 to 9, while the one of depth 20 checked next stays at 0.
    EXPECT_EQ(room.tiles[1].x, 9.0f);
    EXPECT_EQ(room.tiles[2].x, 0.0f);
    // Hiding clears the flag and leaves the tile in the array.
    room.HideTileLayer(20.0f);
    EXPECT_FALSE(room.tiles[2].visible);
    // After the shift the two tiles of depth 10 start at (1, 2) and (9, 10). Removing the first
    // moves the rest down, so 10000002 is at index 0 afterwards.
    room.DeleteTilesAt(10.0f, 5.0f, 5.0f);  // only the first holds (5, 5)
    ASSERT_EQ(room.tileCount, 2);
    EXPECT_EQ(room.tiles[0].id, 10000002);
    // With two tiles left, index 5 is out of range and the call changes nothing. Index 0 is then
    // deleted twice because the second tile moves into its place.
    room.DeleteTile(5);
    room.DeleteTile(0);
    room.DeleteTile(0);
    EXPECT_EQ(room.tileCount, 0);
    // The array is released with its last tile and the pointer set to null.
    EXPECT_EQ(room.tiles, nullptr);
}

TEST_F(RoomTest, TilesSortDeepestFirstKeepingTheOrderOfEqualDepths) {
    CRoom room;
    for (float depth : {10.0f, 20.0f, 20.0f, 5.0f}) room.AddTile(Tile(0, 0, 1, 1, depth));
    // The id is noted before sorting, as the index means another tile afterwards. It shows which
    // of the two equal depths came first.
    const int32_t firstTwenty = room.tiles[1].id;
    room.SortTiles();
    std::vector<float> depths;
    for (int32_t i = 0; i < room.tileCount; ++i) depths.push_back(room.tiles[i].depth);
    EXPECT_EQ(depths, (std::vector<float>{20, 20, 10, 5}));
    EXPECT_EQ(room.tiles[0].id, firstTwenty);
}

TEST_F(RoomTest, BackgroundsScrollByTheirSpeeds) {
    CRoom room;
    room.backgrounds[2].hSpeed = 1.5f;
    room.backgrounds[2].vSpeed = -0.25f;
    room.ScrollBackgrounds();
    room.ScrollBackgrounds();
    // Two steps of 1.5 make 3 and two of -0.25 make -0.5. These values are exact in binary, so the
    // test can compare for equality.
    EXPECT_EQ(room.backgrounds[2].x, 3.0f);
    EXPECT_EQ(room.backgrounds[2].y, -0.5f);
    EXPECT_EQ(room.backgrounds[0].x, 0.0f);
}

// Runs each test inside a started room, with instances made there by Make and the lists read back
// as ids by Ids.
class RoomInstancesTest : public RoomTest {
protected:
    void SetUp() override {
        {
            // The error module keeps the last error's text: one is made before the
            // fixture counts the blocks, so an error in a test replaces it.
            ErrorCapture errors;
            ReportRuntimeError("set-up", false);
        }
        RoomTest::SetUp();
        ASSERT_TRUE(LoadRooms({Named("rm")}, {0}));
        Start(0);
        room = RunVars.Room;
    }
    std::vector<int32_t> Ids(const CInstanceList& list) const {
        std::vector<int32_t> ids;
        for (CInstance* i = list.first; i != nullptr; i = i->next) ids.push_back(i->id);
        return ids;
    }
    // CreateInstance links the instance before its depth is set here, so it is taken out and put
    // in again; changing the depth of a linked instance would leave the list out of order. The
    // result is used without a null check, so this must not be called once the ids have run out.
    CInstance* Make(float depth) {
        CInstance* instance = room->CreateInstance(0.0f, 0.0f, 0);
        instance->depth = depth;
        room->UnlinkActive(instance);
        room->InsertActiveByDepth(instance);
        return instance;
    }
    // Borrowed from RunVars.Room after the start; the fixture does not own it.
    CRoom* room = nullptr;
};

TEST_F(RoomInstancesTest, NewInstancesTakeTheNextIdsAndTheirPlaceByDepth) {
    CInstance* a = Make(0.0f);
    EXPECT_EQ(a->id, 100027);
    CInstance* b = Make(0.0f);
    Make(-3.0f);
    // The list runs from the lowest depth up, so -3 comes first. Among equal depths a new instance
    // goes behind those already there: 100027 stays before 100028.
    EXPECT_EQ(Ids(room->activeInstances), (std::vector<int32_t>{100029, 100027, 100028}));
    EXPECT_EQ(Instance_Find(b->id), b);
}

// The counter never wraps: past the largest id, no instance is made and a fatal
// error says why (it returns here, as in a chain-loaded game).
TEST_F(RoomInstancesTest, NoInstanceIsMadePastTheLargestId) {
    ErrorCapture errors;
    // One id is left: the next instance takes the largest value, and the one after that must be
    // refused.
    Room_SetLastInstanceId(std::numeric_limits<int32_t>::max() - 1);
    EXPECT_EQ(Make(0.0f)->id, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(room->CreateInstance(0.0f, 0.0f, 0), nullptr);
    EXPECT_EQ(Room_NextInstanceId(), -1);
    // The refused calls leave the counter where it was, so later calls are refused as well.
    EXPECT_EQ(Room_LastInstanceId(), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(room->activeInstances.count, 1);
    EXPECT_NE(errors.Text().find("No instance id is left for a new instance"), std::string::npos) << errors.Text();
}

// The tile id counter never wraps either: past the largest id no tile is added,
// run-time or placed, and a fatal error says why.
TEST_F(RoomInstancesTest, NoTileIsAddedPastTheLargestId) {
    ErrorCapture errors;
    CRoom tiled;
    Room_SetLastTileId(std::numeric_limits<int32_t>::max() - 1);
    EXPECT_EQ(tiled.AddTile(Tile(0, 0, 8, 8, 10)), 0);
    EXPECT_EQ(tiled.tiles[0].id, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(tiled.AddTile(Tile(0, 0, 8, 8, 10)), -1);
    EXPECT_EQ(tiled.tileCount, 1);
    // Placed and run-time tiles draw on the same counter, so this fails too and adds no record.
    EXPECT_EQ(tiled.AddPlacedTile(0, 0, 0, 8, 8, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0xFFFFFFFFu), -1);
    EXPECT_EQ(tiled.placedTileCount, 0);
    EXPECT_EQ(Room_NextTileId(), -1);
    EXPECT_EQ(Room_LastTileId(), std::numeric_limits<int32_t>::max());
    EXPECT_NE(errors.Text().find("No tile id is left for a new tile"), std::string::npos) << errors.Text();
    tiled.DeleteTile(0);
    // The counter lives outside the room, so it is put back to a usual value here.
    Room_SetLastTileId(10000000);
}

TEST_F(RoomInstancesTest, ADestroyedInstanceStaysListedUntilRemovedButNoWalkReturnsIt) {
    CInstance* a = Make(0.0f);
    CInstance* b = Make(0.0f);
    b->MarkForDeletion();
    RunVars.DepthChanges.Push(b);
    // Both instances are queued so the test can show that removal drops just the destroyed one's
    // entry; left in, it would point at an instance that is gone.
    RunVars.DepthChanges.Push(a);
    EXPECT_EQ(room->activeInstances.count, 2);
    const InstanceCollection& live = CollectLiveInstances(nullptr);
    ASSERT_EQ(live.Count(), 1);
    EXPECT_EQ(live[0], a);
    room->RemoveDestroyedInstances();
    EXPECT_EQ(Ids(room->activeInstances), (std::vector<int32_t>{a->id}));
    ASSERT_EQ(RunVars.DepthChanges.Count(), 1);
    EXPECT_EQ(RunVars.DepthChanges[0], a);
    // 100028 is the id b was given. The pointer itself must not be used any more, so the number is
    // looked up.
    EXPECT_EQ(Instance_Find(100028), nullptr);
    // The entry for a is still queued and is dropped before the room and its instances go away.
    ClearPendingChanges();
}

TEST_F(RoomInstancesTest, ActivationMovesInstancesBetweenTheLists) {
    CInstance* a = Make(0.0f);
    CInstance* b = Make(1.0f);
    CInstance* c = Make(2.0f);
    // Deactivated and activated again within one stage: nothing moves.
    a->deactivated = true;
    a->deactivated = false;
    // Setting the flag moves nothing by itself; ApplyActivation compares it with the list the
    // instance is in and does the moving.
    b->deactivated = true;
    c->deactivated = true;
    room->ApplyActivation();
    EXPECT_EQ(Ids(room->activeInstances), (std::vector<int32_t>{a->id}));
    EXPECT_EQ(Ids(room->deactivatedInstances), (std::vector<int32_t>{b->id, c->id}));
    // A deactivated instance also leaves its object's list, and is counted there again once
    // activated.
    EXPECT_EQ(Object_Get(0)->instances.Count(), 1);
    EXPECT_EQ(Instance_Find(b->id), b);  // still in the id hash
    EXPECT_EQ(CollectDeactivatedInstances(nullptr).Count(), 2);

    // Back in at the place its current depth gives.
    c->depth = -1.0f;
    c->deactivated = false;
    room->ApplyActivation();
    // With depth -1, c now goes before a at 0, although it was behind it before.
    EXPECT_EQ(Ids(room->activeInstances), (std::vector<int32_t>{c->id, a->id}));
    EXPECT_EQ(Ids(room->deactivatedInstances), (std::vector<int32_t>{b->id}));
    EXPECT_EQ(Object_Get(0)->instances.Count(), 2);

    // A static can be used by the lambda without a capture. It outlives the test body, so it is
    // cleared in case the test runs again in the same process.
    static std::vector<int32_t> visited;
    visited.clear();
    CollectLiveInstances([](CInstance* i) { visited.push_back(i->id); });
    EXPECT_EQ(visited, (std::vector<int32_t>{c->id, a->id}));
}

}  // namespace
}  // namespace roomtest
