// Saved games. A save is the run-state header, the global variables, every live
// room with its tiles and instances, and the virtual keys, written at once through
// a buffer. A load is queued and applied at the start of the next step.
//
// A load reads the whole save into a staging form first (the header, the global
// values, a new CRoom for every present slot with its instances, the virtual keys),
// checking every count against the bytes left. Only when all of it reads is the
// running game replaced; a save that does not read changes nothing.
#include "runner/session/game_save.h"
#include "draw/draw_screen.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/registry/variable_registry.h"
#include "core/save_area.h"
#include "core/value/ibuffer.h"
#include "core/value/safe_math.h"
#include "core/value/value.h"
#include "data/buffer/buffer.h"
#include "data/file/mapped_path.h"
#include "draw/sprite/sprite.h"
#include "input/virtual_keys.h"
#include "render/window/graphics_window.h"
#include "runner/run_state.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/room_drawing.h"
#include "runner/session/startup.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/room/instance_layers.h"
#include "runner/world/room/room.h"

namespace {

constexpr int32_t kSaveFormat = 851;
constexpr int32_t kSaveBufferSize = 131072;
constexpr int32_t kBackgroundBytes = 13 * 4;
constexpr int32_t kViewBytes = 16 * 4;
constexpr int32_t kTileBytes = 14 * 4;
// The least a slot, a value or an instance record can take: one 32-bit word.
constexpr int32_t kWordBytes = 4;

struct GameSaveState {
    // The game load waiting for the next step: a buffer index (-1 none), and the
    // index of the buffer game_load made for it (-1 none), freed once the load was
    // applied.
    int32_t queuedBuffer = -1;
    int32_t loadBuffer = -1;
    // The list's instances in list order while one is written, gathered from its
    // order array so that the records' memory can be asked for ahead of each record
    // (a walk along the links would wait for every instance in turn).
    std::vector<CInstance*> saving;
};
GameSaveState g_save;

// ---- Writing ----------------------------------------------------------------------

class SaveWriter {
public:
    explicit SaveWriter(IBuffer* b) : buffer_(b) {}
    void S32(double v) { Put(BUFFER_S32, v); }
    void Flag(bool v) { Put(BUFFER_S32, v ? 1.0 : 0.0); }
    void U32(uint32_t v) { Put(BUFFER_U32, v); }
    void F32(float v) { Put(BUFFER_F32, v); }
    void F64(double v) { Put(BUFFER_F64, v); }
    void Text(const char* text) {
        if (ok_) ok_ = buffer_->WriteString(text != nullptr ? text : "") == BUFFER_OK;
    }
    void Check(bool written) { ok_ = ok_ && written; }
    bool Ok() const { return ok_; }
    // The room records' fields (TransferRoom ...).
    void Field(bool& v) { Flag(v); }
    void Field(int32_t& v) { S32(v); }
    void Field(float& v) { F32(v); }
    void Field(char*& text) { Text(text); }
    void Unsigned(uint32_t& v) { U32(v); }
    void Bits(uint32_t& v) { S32(static_cast<int32_t>(v)); }
    void Whole(float& v) { S32(std::trunc(v)); }
    // The reader's check that `bytes` remain; nothing to write.
    void Need(int64_t) {}

private:
    void Put(int32_t type, double v) {
        if (ok_) ok_ = buffer_->WriteReal(type, v) == BUFFER_OK;
    }
    IBuffer* buffer_;
    bool ok_ = true;
};

// The run-state header after the format word, one description for the save, the
// staged read and the apply: each entry is a live value of the run state and how
// it is stored. The pending room code is only read through its accessor and put
// back through Run_RestorePendingRoom; a caption is a shared text, saved as its
// text (empty when none).
enum class HeaderKind : uint8_t { S32, Flag, F64, Caption, PendingRoom };

struct HeaderField {
    HeaderKind kind;
    void* live;
};

constexpr HeaderField kHeaderFields[] = {
    {HeaderKind::S32, &RunVars.game_id},
    {HeaderKind::S32, &RunVars.RoomIndex},
    {HeaderKind::PendingRoom, nullptr},
    {HeaderKind::S32, &RunVars.transition_kind},
    {HeaderKind::S32, &RunVars.score},
    {HeaderKind::Flag, &RunVars.show_score},
    {HeaderKind::Flag, &RunVars.CaptionChanged},
    {HeaderKind::Caption, &RunVars.caption_score},
    {HeaderKind::S32, &RunVars.lives},
    {HeaderKind::Flag, &RunVars.show_lives},
    {HeaderKind::Caption, &RunVars.caption_lives},
    {HeaderKind::F64, &RunVars.health},
    {HeaderKind::Flag, &RunVars.show_health},
    {HeaderKind::Caption, &RunVars.caption_health},
    {HeaderKind::S32, &RunVars.cursor_sprite},
    {HeaderKind::S32, &RunVars.StepCount},
    {HeaderKind::Flag, &RunFlags.DrawingEnabled},
};
constexpr int32_t kHeaderFieldCount = static_cast<int32_t>(sizeof(kHeaderFields) / sizeof(kHeaderFields[0]));
// The load checks the saved current room against the saved rooms.
constexpr int32_t kHeaderRoomField = 1;
static_assert(kHeaderFields[kHeaderRoomField].live == &RunVars.RoomIndex);

template <typename T>
T& Live(const HeaderField& field) {
    return *static_cast<T*>(field.live);
}

const char* CaptionText(const SharedString* caption) {
    return caption != nullptr && caption->text != nullptr ? caption->text : "";
}

void WriteHeader(SaveWriter& w) {
    w.S32(kSaveFormat);
    for (const HeaderField& field : kHeaderFields) {
        switch (field.kind) {
            case HeaderKind::S32:
                w.S32(Live<int32_t>(field));
                break;
            case HeaderKind::Flag:
                w.Flag(Live<bool>(field));
                break;
            case HeaderKind::F64:
                w.F64(Live<double>(field));
                break;
            case HeaderKind::Caption:
                w.Text(CaptionText(Live<SharedString*>(field)));
                break;
            case HeaderKind::PendingRoom:
                w.S32(RunFlags.PendingRoom());
                break;
        }
    }
}

// The fixed records of a room, one field list for writing and reading: `io` is a
// SaveWriter or a SaveReader. Bits keeps a colour's 32 bits in an s32; Whole keeps
// a view's position and size as whole numbers.
template <typename IO>
void TransferBackground(IO& io, RoomBackground& b) {
    io.Field(b.visible);
    io.Field(b.foreground);
    io.Field(b.index);
    io.Field(b.x);
    io.Field(b.y);
    io.Field(b.tileHorizontal);
    io.Field(b.tileVertical);
    io.Field(b.hSpeed);
    io.Field(b.vSpeed);
    io.Field(b.xScale);
    io.Field(b.yScale);
    io.Bits(b.blend);
    io.Field(b.alpha);
}

template <typename IO>
void TransferView(IO& io, RoomView& v) {
    io.Field(v.visible);
    io.Whole(v.viewX);
    io.Whole(v.viewY);
    io.Whole(v.viewWidth);
    io.Whole(v.viewHeight);
    io.Field(v.portX);
    io.Field(v.portY);
    io.Field(v.portWidth);
    io.Field(v.portHeight);
    io.Field(v.angle);
    io.Field(v.hBorder);
    io.Field(v.vBorder);
    io.Field(v.hSpeed);
    io.Field(v.vSpeed);
    io.Field(v.followObject);
    io.Field(v.surfaceId);
}

template <typename IO>
void TransferTile(IO& io, RoomTile& t) {
    io.Field(t.x);
    io.Field(t.y);
    io.Field(t.background);
    io.Field(t.sourceLeft);
    io.Field(t.sourceTop);
    io.Field(t.width);
    io.Field(t.height);
    io.Field(t.depth);
    io.Field(t.id);
    io.Field(t.xScale);
    io.Field(t.yScale);
    io.Bits(t.blend);
    io.Field(t.alpha);
    io.Field(t.visible);
}

void WriteInstances(SaveWriter& w, CInstanceList& list, IBuffer* buffer) {
    constexpr size_t kRecordsAhead = 8;
    constexpr size_t kVariablesAhead = 4;
    w.S32(list.count);
    g_save.saving.clear();
    list.ForEach([](CInstance* instance) {
        g_save.saving.push_back(instance);
        return true;
    });
    const size_t count = g_save.saving.size();
    for (size_t i = 0; i < count && w.Ok(); ++i) {
        if (i + kRecordsAhead < count) g_save.saving[i + kRecordsAhead]->FetchRecordAhead();
        if (i + kVariablesAhead < count) g_save.saving[i + kVariablesAhead]->FetchVariablesAhead();
        w.Check(g_save.saving[i]->Serialise(buffer));
    }
    g_save.saving.clear();
}

// The room's fixed state, before its tiles and instances.
template <typename IO>
void TransferRoom(IO& io, CRoom& room) {
    io.Field(room.caption);
    io.Field(room.width);
    io.Field(room.height);
    io.Field(room.speed);
    io.Field(room.persistent);
    io.Unsigned(room.colour);
    io.Field(room.showColour);
    io.Field(room.creationCodeText);
    io.Need(ROOM_BACKGROUND_COUNT * kBackgroundBytes);
    for (RoomBackground& b : room.backgrounds) TransferBackground(io, b);
    io.Field(room.viewsEnabled);
    io.Need(ROOM_VIEW_COUNT * kViewBytes);
    for (RoomView& v : room.views) TransferView(io, v);
}

void WriteRoom(SaveWriter& w, CRoom* room, IBuffer* buffer) {
    if (room->hasPhysicsWorld) Error_Fatal("ERROR: game_save unavailable for rooms using physics");
    TransferRoom(w, *room);
    w.S32(room->tileCount);
    for (int32_t i = 0; i < room->tileCount; ++i) TransferTile(w, room->tiles[i]);
    WriteInstances(w, room->activeInstances, buffer);
    WriteInstances(w, room->deactivatedInstances, buffer);
}

void WriteRooms(SaveWriter& w, IBuffer* buffer) {
    w.S32(RunVars.RoomStateCount);
    w.S32(Room_LastInstanceId());
    w.S32(Room_LastTileId());
    for (int32_t i = 0; i < RunVars.RoomStateCount && w.Ok(); ++i) {
        CRoom* room = RunVars.RoomStates[i];
        w.Flag(room != nullptr);
        if (room != nullptr) WriteRoom(w, room, buffer);
    }
}

bool WriteGame(IBuffer* buffer) {
    SaveWriter w(buffer);
    WriteHeader(w);
    w.Check(Variable_SaveTables(buffer));
    WriteRooms(w, buffer);
    w.Check(IO_SaveVirtualKeys(buffer));
    return w.Ok();
}

// ---- Reading into the staging form ------------------------------------------------

class SaveReader {
public:
    explicit SaveReader(IBuffer* b) : buffer_(b) {}
    int32_t S32() { return Safe_DoubleToInt32(Get(BUFFER_S32)); }
    bool Flag() { return Get(BUFFER_S32) != 0.0; }
    uint32_t U32() { return Safe_DoubleToUint32(Get(BUFFER_U32)); }
    float F32() { return static_cast<float>(Get(BUFFER_F32)); }
    double F64() { return Get(BUFFER_F64); }
    // A MemoryManager copy of the next text, or null once reading failed.
    char* Text() {
        if (!ok_) return nullptr;
        char* text = buffer_->ReadString();
        if (text == nullptr) ok_ = false;
        return text;
    }
    // A count that `unitBytes` bytes each of what is left can hold.
    int32_t Count(int32_t unitBytes) {
        const int32_t n = S32();
        if (ok_ && (n < 0 || static_cast<int64_t>(n) * unitBytes > Remaining())) ok_ = false;
        return ok_ ? n : 0;
    }
    int64_t Remaining() const {
        if (buffer_->type == BUFFER_WRAP) return buffer_->size;
        return static_cast<int64_t>(buffer_->size) - buffer_->position;
    }
    void Check(bool read) { ok_ = ok_ && read; }
    bool Ok() const { return ok_; }
    // The room records' fields (TransferRoom ...).
    void Field(bool& v) { v = Flag(); }
    void Field(int32_t& v) { v = S32(); }
    void Field(float& v) { v = F32(); }
    // An owned text (MemoryManager) replaced by the one read.
    void Field(char*& text) {
        MEM_FREE(text);
        text = Text();
    }
    void Unsigned(uint32_t& v) { v = U32(); }
    void Bits(uint32_t& v) { v = static_cast<uint32_t>(S32()); }
    void Whole(float& v) { v = static_cast<float>(S32()); }
    // Fails unless `bytes` remain.
    void Need(int64_t bytes) {
        if (Remaining() < bytes) ok_ = false;
    }

private:
    double Get(int32_t type) {
        double v = 0.0;
        if (ok_ && buffer_->ReadReal(type, &v) != BUFFER_OK) ok_ = false;
        return ok_ ? v : 0.0;
    }
    IBuffer* buffer_;
    bool ok_ = true;
};

// The header's values as read, by field (kHeaderFields): numbers, or a caption's text.
struct SaveHeader {
    double numbers[kHeaderFieldCount] = {};
    char* texts[kHeaderFieldCount] = {};

    SaveHeader() = default;
    SaveHeader(const SaveHeader&) = delete;
    SaveHeader& operator=(const SaveHeader&) = delete;
    ~SaveHeader() {
        for (char* text : texts) MEM_FREE(text);
    }
    int32_t Room() const { return static_cast<int32_t>(numbers[kHeaderRoomField]); }
};

// Everything a save holds, read and checked, waiting to replace the running game.
struct SaveStage {
    SaveHeader header;
    VariableTablesStage globals;
    CRoom** rooms = nullptr;  // MemoryManager block of roomCount slots
    int32_t roomCount = 0;
    int32_t lastInstanceId = 0;
    int32_t lastTileId = 0;
    VirtualKeysStage keys;

    SaveStage() = default;
    SaveStage(const SaveStage&) = delete;
    SaveStage& operator=(const SaveStage&) = delete;
    ~SaveStage() {
        Variable_FreeTablesStage(&globals);
        for (int32_t i = 0; i < roomCount; ++i) delete rooms[i];
        MEM_FREE(rooms);
    }
};

enum class ReadResult { Loaded, OtherFormat, Damaged };

void ReadHeader(SaveReader& r, SaveHeader& h) {
    for (int32_t i = 0; i < kHeaderFieldCount; ++i) {
        switch (kHeaderFields[i].kind) {
            case HeaderKind::S32:
            case HeaderKind::PendingRoom:
                h.numbers[i] = r.S32();
                break;
            case HeaderKind::Flag:
                h.numbers[i] = r.Flag() ? 1.0 : 0.0;
                break;
            case HeaderKind::F64:
                h.numbers[i] = r.F64();
                break;
            case HeaderKind::Caption:
                h.texts[i] = r.Text();
                break;
        }
    }
}

// Whether what a record names is there in this game: an id (each id is checked
// once over the whole save, after all rooms are read), its object, and its sprite
// and mask (-1 for none).
bool RecordFitsTheGame(const CInstance& instance) {
    auto spriteOrNone = [](int32_t index) { return index == -1 || Sprite_Exists(index); };
    return Instance_IsValidId(instance.id) && instance.object != nullptr && Object_Exists(instance.objectIndex) &&
           spriteOrNone(instance.spriteIndex) && spriteOrNone(instance.maskIndex);
}

// Instances are read out of play: in no object list, not in the id hash.
void ReadInstances(SaveReader& r, IBuffer* buffer, CRoom* room, bool deactivatedList, std::vector<int32_t>& ids) {
    const int32_t count = r.Count(kWordBytes);
    for (int32_t i = 0; i < count && r.Ok(); ++i) {
        auto* instance = new CInstance(0.0f, 0.0f, 0, 0, false);
        if (!instance->Deserialise(buffer, false) || !RecordFitsTheGame(*instance)) {
            delete instance;
            r.Check(false);
            return;
        }
        ids.push_back(instance->id);
        if (deactivatedList) {
            room->deactivatedInstances.Append(instance);
        } else {
            room->activeInstances.InsertByDepth(instance);
        }
    }
}

// A tile's id is no negative number; the largest one read raises `lastTileId`, so a
// tile added after the load never takes a loaded tile's id.
void ReadRoom(SaveReader& r, IBuffer* buffer, CRoom* room, std::vector<int32_t>& ids, int32_t& lastTileId) {
    TransferRoom(r, *room);
    const int32_t tiles = r.Count(kTileBytes);
    if (tiles > 0) {
        room->tiles = static_cast<RoomTile*>(MEM_ALLOC_CLEAR(sizeof(RoomTile) * static_cast<size_t>(tiles)));
        room->tileCapacity = tiles;
        for (int32_t i = 0; i < tiles && r.Ok(); ++i) {
            RoomTile& tile = room->tiles[room->tileCount++];
            TransferTile(r, tile);
            if (tile.id < 0) r.Check(false);
            if (tile.id > lastTileId) lastTileId = tile.id;
        }
    }
    ReadInstances(r, buffer, room, false, ids);
    ReadInstances(r, buffer, room, true, ids);
}

void ReadRooms(SaveReader& r, IBuffer* buffer, SaveStage& stage) {
    const int32_t count = r.Count(kWordBytes);
    stage.lastInstanceId = r.S32();
    stage.lastTileId = r.S32();
    // New instances and tiles count up from these, and a negative id is no
    // instance's or tile's.
    if (stage.lastInstanceId < 0 || stage.lastTileId < 0) r.Check(false);
    if (!r.Ok()) return;
    if (count > 0) stage.rooms = static_cast<CRoom**>(MEM_ALLOC_CLEAR(sizeof(CRoom*) * static_cast<size_t>(count)));
    stage.roomCount = count;
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < count && r.Ok(); ++i) {
        if (!r.Flag()) continue;
        stage.rooms[i] = new CRoom;
        ReadRoom(r, buffer, stage.rooms[i], ids, stage.lastTileId);
    }
    // One instance per id over all rooms. Ids handed out after the load start past
    // every loaded one, so a new instance never takes a loaded instance's id.
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end()) r.Check(false);
    if (!ids.empty() && ids.back() > stage.lastInstanceId) stage.lastInstanceId = ids.back();
    // The current room must be one of the present slots.
    const int32_t current = stage.header.Room();
    if (r.Ok() && (current < 0 || current >= count || stage.rooms[current] == nullptr)) r.Check(false);
}

ReadResult ReadGame(IBuffer* buffer, SaveStage& stage) {
    SaveReader r(buffer);
    if (r.S32() != kSaveFormat || !r.Ok()) return ReadResult::OtherFormat;
    ReadHeader(r, stage.header);
    if (!r.Ok() || !Variable_ReadTables(buffer, &stage.globals)) return ReadResult::Damaged;
    ReadRooms(r, buffer, stage);
    if (!r.Ok() || !IO_ReadVirtualKeys(buffer, &stage.keys)) return ReadResult::Damaged;
    return ReadResult::Loaded;
}

// ---- Applying the stage -----------------------------------------------------------

void ReplaceCaption(SharedString** caption, const char* text) {
    *caption = SharedString_Release(*caption);
    *caption = SharedString::New(text != nullptr ? text : "");
}

void ApplyHeader(const SaveHeader& h) {
    for (int32_t i = 0; i < kHeaderFieldCount; ++i) {
        const HeaderField& field = kHeaderFields[i];
        switch (field.kind) {
            case HeaderKind::S32:
                Live<int32_t>(field) = static_cast<int32_t>(h.numbers[i]);
                break;
            case HeaderKind::Flag:
                Live<bool>(field) = h.numbers[i] != 0.0;
                break;
            case HeaderKind::F64:
                Live<double>(field) = h.numbers[i];
                break;
            case HeaderKind::Caption:
                ReplaceCaption(&Live<SharedString*>(field), h.texts[i]);
                break;
            case HeaderKind::PendingRoom:
                Run_RestorePendingRoom(static_cast<int32_t>(h.numbers[i]));
                break;
        }
    }
}

// The running game's instances and rooms go; the stage's take their place.
void ApplyRooms(SaveStage& stage) {
    if (RunVars.Room != nullptr) {
        Layer_FreeRoom(RunVars.Room);
        RunVars.Room->ClearInstances();
        RunVars.Room->ClearDeactivatedInstances();
    }
    Object_ClearInstanceLists();
    DeleteAllInstances();
    DeleteRoomStates();
    ClearPendingChanges();
    RunVars.ActivationChanges = 0;

    SizeRoomStates(stage.roomCount > Room_Count() ? stage.roomCount : Room_Count());
    for (int32_t i = 0; i < stage.roomCount; ++i) {
        RunVars.RoomStates[i] = stage.rooms[i];
        stage.rooms[i] = nullptr;
    }
    Room_SetLastInstanceId(stage.lastInstanceId);
    Room_SetLastTileId(stage.lastTileId);
    Room_SetCurrent(RunVars.RoomStates[RunVars.RoomIndex]);

    RoomDrawing_SizeWindowToViews();
    // A save keeps no layers: the loaded room takes its template's, as a room
    // start does, and its instances join them.
    const CRoom* source = Room_Get(RunVars.RoomIndex);
    if (RunVars.Room != nullptr && RunVars.Room->firstLayer == nullptr && source != nullptr) {
        RunVars.Room->CopyLayers(source->firstLayer);
        // Placed instances go back to the layers that list them.
        for (CInstance* instance = RunVars.Room->activeInstances.first; instance != nullptr; instance = instance->next)
            if (instance->layerId == -1) instance->layerId = RunVars.Room->FindLayerOfInstance(instance->id);
    }
    Layer_BuildRoom(RunVars.Room);
    ReturnInstancesToPlay(RunVars.Room);
}

void Apply(SaveStage& stage) {
    ApplyHeader(stage.header);
    Variable_ApplyTables(&stage.globals);
    ApplyRooms(stage);
    IO_ApplyVirtualKeys(stage.keys);
}

// Reads the save at the buffer's position and, when all of it reads, applies it.
// A save in another format changes nothing; a damaged one changes nothing and is
// reported. The buffer's position is put back when nothing was loaded.
bool LoadFromBuffer(IBuffer* buffer) {
    const int32_t start = buffer->position;
    SaveStage stage;
    const ReadResult result = ReadGame(buffer, stage);
    if (result == ReadResult::Loaded) {
        Apply(stage);
        return true;
    }
    buffer->Seek(0, start);
    if (result == ReadResult::Damaged) ReportRuntimeError("Save game format has changed", false);
    return false;
}

// The file's bytes from the save area, else from the game folder; null when
// neither has it (the path tried, empty when none, is left in `path`).
uint8_t* ReadSaveFile(const char* file, int32_t* size, std::string* path) {
    *path = File_MapReadPath(file);
    return path->empty() ? nullptr : LoadSave_LoadWholeFile(path->c_str(), size);
}

void FreeLoadBuffer() {
    if (g_save.loadBuffer >= 0) Buffer_Free(g_save.loadBuffer);
    g_save.loadBuffer = -1;
}

}  // namespace

void Command_GameSave(const char* file) {
    Buffer_Standard buffer(kSaveBufferSize, BUFFER_GROW, 1);
    const bool written = WriteGame(&buffer);
    if (!written || !LoadSave_WriteSaveFile(file, buffer.data, buffer.position)) {
        LogConsole->Output("WARNING: Game save failed, %s could not be written\n", file != nullptr ? file : "");
    }
}

bool Command_GameSaveBuffer(int32_t index) {
    IBuffer* buffer = Buffer_Data(index);
    return buffer != nullptr && WriteGame(buffer);
}

void Command_GameLoad(const char* file) {
    if (file == nullptr) {
        LogConsole->Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    std::string path;
    int32_t size = 0;
    uint8_t* bytes = ReadSaveFile(file, &size, &path);
    if (bytes == nullptr) {
        LogConsole->Output("WARNING: Game load failed, %s not found\n", path.c_str());
        return;
    }
    const int32_t index = Buffer_CreateFromMemory(bytes, size, true);
    if (index < 0) {
        MEM_FREE(bytes);
        return;
    }
    if (GameLoad_Queue(index)) {
        g_save.loadBuffer = index;
    } else {
        Buffer_Free(index);
    }
}

bool GameLoad_Queue(int32_t index) {
    if (g_save.loadBuffer >= 0) {
        LogConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (Buffer_Data(index) == nullptr) {
        LogConsole->Output("WARNING: No buffer available for %d\n", index);
        return false;
    }
    g_save.queuedBuffer = index;
    return true;
}

bool GameLoad_Apply() {
    if (g_save.queuedBuffer < 0) return false;
    const int32_t index = g_save.queuedBuffer;
    g_save.queuedBuffer = -1;
    // The queue keeps the index: a buffer freed meanwhile is simply gone.
    IBuffer* buffer = Buffer_Data(index);
    const bool loaded = buffer != nullptr && LoadFromBuffer(buffer);
    FreeLoadBuffer();
    return loaded;
}

bool Game_LoadFile(const char* file) {
    if (file == nullptr) return false;
    std::string path;
    int32_t size = 0;
    uint8_t* bytes = ReadSaveFile(file, &size, &path);
    if (bytes == nullptr) {
        LogConsole->Output("WARNING: Game load failed, %s not found\n", path.c_str());
        return false;
    }
    Buffer_Standard buffer(bytes, size, BUFFER_GROW, 1, true);
    return LoadFromBuffer(&buffer);
}

void GameSave_Reset() {
    FreeLoadBuffer();
    g_save = GameSaveState{};
}

bool GameSave_WriteTo(IBuffer* buffer) { return WriteGame(buffer); }
