// Rooms: the levels of the game. A CRoom is either the template of a room index
// (read from the ROOM chunk or made by the room builtins) or the live copy that
// the room start makes from it: its size, speed, colours, caption, creation code,
// eight backgrounds and views, placed instances and tiles, template layers, and
// the active and deactivated instance lists of a live room.
//
// The room table (Room_*) holds the templates by room index with their names, and
// the room order that room_next / room_previous and the first room follow.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "draw/layers/layer_records.h"
#include "runner/world/instance/instance_list.h"

class CCode;
class CInstance;
class CPhysicsWorld;
class CRoom;
struct GameDataChunk;
struct GameImageView;

constexpr int32_t ROOM_BACKGROUND_COUNT = 8;
constexpr int32_t ROOM_VIEW_COUNT = 8;

// A placed instance as the ROOM chunk stores it (36 bytes). Once read, `creationCode`
// holds the index of the instance's creation code in the global code table.
struct RoomInstanceRecord {
    int32_t x;
    int32_t y;
    int32_t objectIndex;
    int32_t id;
    int32_t creationCode;
    float xScale;
    float yScale;
    uint32_t colour;  // blend in the low 24 bits, alpha 0..255 in the high 8
    float rotation;   // degrees
};
static_assert(sizeof(RoomInstanceRecord) == 36);

struct RoomView {
    bool visible = false;
    float viewX = 0.0f;
    float viewY = 0.0f;
    float viewWidth = 640.0f;
    float viewHeight = 480.0f;
    int32_t portX = 0;
    int32_t portY = 0;
    int32_t portWidth = 640;
    int32_t portHeight = 480;
    float angle = 0.0f;
    int32_t hBorder = 32;
    int32_t vBorder = 32;
    int32_t hSpeed = -1;
    int32_t vSpeed = -1;
    int32_t followObject = -1;
    int32_t surfaceId = -1;  // view_surface_id
};

class CRoom {
public:
    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    static void* operator new(decltype(sizeof(0)) size);
    static void operator delete(void* block);

    // Defaults for every field; deletes the room's instances (active and
    // deactivated), its created ids, tiles and template layers.
    void Reset();
    // Builds the template from the ROOM record at image offset `record`, which the
    // ROOM reader has checked.
    void LoadFromRecord(const GameImageView& view, uint32_t record);
    void SetName(const char* text);
    void SetCaption(const char* text);
    // A template of a room made at run time: no placed instances or tiles, speed 30.
    void MakeEmptyRecord();
    // Makes this room a copy of `source`; with `createInstances` its placed
    // instances become instances of this room (in the id hash, their ids in the
    // created ids) and its run-time tiles are built from the placed tiles.
    void CopyFrom(const CRoom* source, bool createInstances);

    // Placed instances and tiles of a template (room_instance_add, room_tile_add).
    // The new placed instance's id; -1 when no id is left.
    int32_t AddPlacedInstance(float x, float y, int32_t objectIndex);
    // The new placed tile's id; -1 when no id is left.
    int32_t AddPlacedTile(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, float x,
                          float y, float depth, float xScale, float yScale, uint32_t colour);
    void ClearPlacedTiles();
    void ScrollBackgrounds();
    int32_t FindLayerOfInstance(int32_t id) const;
    void CopyLayers(const RoomLayer* sourceFirst);

    // Run-time tiles.
    int32_t FindTile(int32_t id);
    // The new tile's index (its id is the next tile id); -1 when no id is left.
    int32_t AddTile(const RoomTile& tile);
    void DeleteTile(int32_t index);
    void HideTileLayer(float depth);
    void ShowTileLayer(float depth);
    void ShiftTileLayer(float depth, float dx, float dy);
    void SetTileLayerDepth(float depth, float newDepth);
    void DeleteTileLayer(float depth);
    void DeleteTilesAt(float depth, float x, float y);
    int32_t FindTileAt(float depth, float x, float y);
    void SortTiles();

    // Instances of a live room.
    // A new instance with the next id: physics body, active list by depth, id hash,
    // drawing layer. Runs no event. Null when no id is left (Room_NextInstanceId).
    CInstance* CreateInstance(float x, float y, int32_t objectIndex);
    // Layer, id hash and list removal, then deletion.
    void DeleteInstance(CInstance* instance);
    void RemoveDestroyedInstances();
    void ClearInstances();
    void ClearDeactivatedInstances();
    // Moves instances whose deactivated flag changed between the two lists.
    void ApplyActivation();
    void UnlinkActive(CInstance* instance);
    void InsertActiveByDepth(CInstance* instance);

    // Per-step walks of the frame loop.
    bool StepPhysics(int32_t roomSpeed, bool anyPath);
    // Image animation of every active instance (previous position, image index,
    // Animation End); notes whether any has a running timeline or a path. Lists
    // the instances with motion work for the motion walk, or, without Animation
    // End events, takes the list the last step's motion walk kept while neither the
    // active list nor any instance's motion changed since (only the listed
    // instances can have motion then; one that lost its motion moves by nothing).
    void AnimateInstances(bool* anyTimeline, bool* anyPath);
    // Motion of every active instance, skipping events for instances made after `serial`.
    // After an animation walk that ran no event, and while neither the active list
    // nor any instance's motion changed since (Instances.MotionChanges), only the
    // instances it listed as moving are visited: the others have nothing to do.
    void MoveInstances(uint64_t serial);

    int32_t tileHint = -1;
    CRoom* self = nullptr;
    char* caption = nullptr;
    int32_t speed = 30;  // steps per second; 0 or less is corrected to 1 before use
    int32_t width = 640;
    int32_t height = 480;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0u;
    bool showColour = true;
    RoomBackground backgrounds[ROOM_BACKGROUND_COUNT];
    bool viewsEnabled = false;
    bool viewClear = false;
    bool clearDisplay = true;
    RoomView views[ROOM_VIEW_COUNT];
    char* creationCodeText = nullptr;
    CCode* creationCode = nullptr;  // owned by the global code table
    bool hasPhysicsWorld = false;
    int32_t gravityX = 0;
    int32_t gravityY = 0;
    float pixelsToMetres = 0.1f;
    CInstanceList activeInstances;       // in depth order
    CInstanceList deactivatedInstances;  // in order of deactivation
    // Ids of the instances the last CopyFrom with creation made from the placed list.
    int32_t* createdIds = nullptr;
    int32_t createdIdCount = 0;
    bool hasRecord = false;  // read from the game data, or given a record of its own
    CPhysicsWorld* physicsWorld = nullptr;
    int32_t tileCount = 0;
    int32_t tileCapacity = 0;
    RoomTile* tiles = nullptr;
    int32_t placedTileCount = 0;
    RoomTileRecord* placedTiles = nullptr;
    int32_t placedInstanceCount = 0;
    RoomInstanceRecord* placedInstances = nullptr;
    char* name = nullptr;
    bool ownsRecords = false;  // a duplicate: its placed lists are its own, not the source's
    RoomLayer* firstLayer = nullptr;
    RoomLayer* lastLayer = nullptr;
    int32_t layerCount = 0;

private:
    // The active instances with motion work as the last animation walk found them,
    // in list order, and the state it found them in.
    struct MoverList {
        GrowableArray<CInstance*> instances;
        uint32_t orderChanges = 0;
        int32_t count = 0;
        uint32_t motionChanges = 0;
        bool valid = false;
        // The step whose animation walk may take the list as it is (while the list
        // and the motion changes stay; -1: none): a motion walk that went only over
        // the listed instances and ran no event keeps it for the next step.
        int64_t keptForStep = -1;
    };
    MoverList movers_;

    void FreeLayers();
    void FreePlacedLists();
    void AppendCreatedId(int32_t id, int32_t capacity);
    void CopyInstancesFrom(const CRoom* source);
};

// ---- The room table ----------------------------------------------------------------

// The ROOM reader of the game data loader: checks every record, then builds the
// templates. A damaged chunk changes nothing.
bool Room_Load(const GameDataChunk& chunk);
// The room order from the header's list.
void Room_BuildOrder(const int32_t* rooms, int32_t count);
// The last instance id given out: new instance ids are this plus one.
int32_t Room_LastInstanceId();
void Room_SetLastInstanceId(int32_t id);
// The id a new instance takes: the last one plus one, which becomes the last. When
// the last id given out is already the largest there is, the counter does not
// wrap: a fatal error, and -1.
int32_t Room_NextInstanceId();
// The last tile id given out: new tile ids are this plus one.
int32_t Room_LastTileId();
void Room_SetLastTileId(int32_t id);
// The id a new tile takes, bounded as instance ids are: past the largest id, a
// fatal error and -1 (no tile is added).
int32_t Room_NextTileId();
bool Room_Prepare();
// Before the game data is read: no rooms, names or order.
void Room_Reset();
// Shut-down: no current room, every template deleted, order and names freed.
void Room_Free();

int32_t Room_Count();
bool Room_Exists(int32_t index);
CRoom* Room_Get(int32_t index);
const char* Room_GetName(int32_t index);
int32_t Room_Find(const char* name);
// First and last entries of the room order, -1 when it is empty.
int32_t Room_First();
int32_t Room_Last();
int32_t Room_Previous(int32_t room);
int32_t Room_Next(int32_t room);
int32_t Room_AddNew();
int32_t Room_Duplicate(int32_t index);
bool Room_Assign(int32_t index, int32_t source);

// The instance walks of the builtins over the current room: live instances (active
// list then deactivated list, neither marked for deletion nor deactivated), or the
// deactivated ones. With a callback each is passed to it; without, they are
// collected into the shared result list, which stays valid until the next walk.
using InstanceCallback = void (*)(CInstance* instance);
using InstanceCollection = GrowableArray<CInstance*>;
const InstanceCollection& CollectLiveInstances(InstanceCallback callback);
const InstanceCollection& CollectDeactivatedInstances(InstanceCallback callback);
