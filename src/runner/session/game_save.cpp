// Saved games. A save is the run-state header, the global variables, every live
// room with its tiles and instances, and the virtual keys, written at once through
// a buffer. A load is queued and applied at the start of the next step.
//
// A load reads the whole save into a staging form first (the header, the global
// values, a new CRoom for every present slot with its instances, the virtual keys),
// checking every count against the bytes left. Only when all of it reads is the
// running game replaced; a save that does not read changes nothing.
#include "runner/session/game_save.h"

#include <cmath>
#include <string>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/registry/variable_registry.h"
#include "core/value/ibuffer.h"
#include "core/value/safe_math.h"
#include "core/value/value.h"
#include "data/buffer.h"
#include "data/file/mapped_path.h"
#include "draw/room_layers.h"
#include "input/virtual_keys.h"
#include "render/graphics_window.h"
#include "runner/run_state.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/startup.h"
#include "runner/world/instance.h"
#include "runner/world/instance_list.h"
#include "runner/world/object.h"
#include "runner/world/room.h"
#include "services/save_area.h"

namespace {

constexpr int32_t kSaveFormat = 851;
constexpr int32_t kSaveBufferSize = 131072;
constexpr int32_t kBackgroundBytes = 13 * 4;
constexpr int32_t kViewBytes = 16 * 4;
constexpr int32_t kTileBytes = 14 * 4;
// The least a slot, a value or an instance record can take: one 32-bit word.
constexpr int32_t kWordBytes = 4;

// The game load waiting for the next step: a buffer index (-1 none), and the index
// of the buffer game_load made for it (-1 none), freed once the load was applied.
int32_t g_queuedBuffer = -1;
int32_t g_loadBuffer = -1;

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
    // The room records' fields (TransferBackground ...).
    void Field(bool& v) { Flag(v); }
    void Field(int32_t& v) { S32(v); }
    void Field(float& v) { F32(v); }
    void Bits(uint32_t& v) { S32(static_cast<int32_t>(v)); }
    void Whole(float& v) { S32(std::trunc(v)); }

private:
    void Put(int32_t type, double v) {
        if (ok_) ok_ = buffer_->WriteReal(type, v) == BUFFER_OK;
    }
    IBuffer* buffer_;
    bool ok_ = true;
};

const char* CaptionText(const SharedString* caption) {
    return caption != nullptr && caption->text != nullptr ? caption->text : "";
}

void WriteHeader(SaveWriter& w) {
    w.S32(kSaveFormat);
    w.S32(game_id);
    w.S32(Run_RoomIndex);
    w.S32(Run_PendingRoom);
    w.S32(transition_kind);
    w.S32(score);
    w.Flag(show_score);
    w.Flag(Run_CaptionChanged);
    w.Text(CaptionText(caption_score));
    w.S32(lives);
    w.Flag(show_lives);
    w.Text(CaptionText(caption_lives));
    w.F64(health);
    w.Flag(show_health);
    w.Text(CaptionText(caption_health));
    w.S32(cursor_sprite);
    w.S32(Run_StepCount);
    w.Flag(Run_DrawingEnabled);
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
    w.S32(list.count);
    for (CInstance* instance = list.first; instance != nullptr && w.Ok(); instance = instance->next) {
        w.Check(instance->Serialise(buffer));
    }
}

void WriteRoom(SaveWriter& w, CRoom* room, IBuffer* buffer) {
    if (room->hasPhysicsWorld) Error_Fatal("ERROR: game_save unavailable for rooms using physics");
    w.Text(room->caption);
    w.S32(room->width);
    w.S32(room->height);
    w.S32(room->speed);
    w.Flag(room->persistent);
    w.U32(room->colour);
    w.Flag(room->showColour);
    w.Text(room->creationCodeText);
    for (RoomBackground& b : room->backgrounds) TransferBackground(w, b);
    w.Flag(room->viewsEnabled);
    for (RoomView& v : room->views) TransferView(w, v);
    w.S32(room->tileCount);
    for (int32_t i = 0; i < room->tileCount; ++i) TransferTile(w, room->tiles[i]);
    WriteInstances(w, room->activeInstances, buffer);
    WriteInstances(w, room->deactivatedInstances, buffer);
}

void WriteRooms(SaveWriter& w, IBuffer* buffer) {
    w.S32(Run_RoomStateCount);
    w.S32(Room_LastInstanceId);
    w.S32(Room_LastTileId);
    for (int32_t i = 0; i < Run_RoomStateCount && w.Ok(); ++i) {
        CRoom* room = Run_RoomStates[i];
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
    // The room records' fields (TransferBackground ...).
    void Field(bool& v) { v = Flag(); }
    void Field(int32_t& v) { v = S32(); }
    void Field(float& v) { v = F32(); }
    void Bits(uint32_t& v) { v = static_cast<uint32_t>(S32()); }
    void Whole(float& v) { v = static_cast<float>(S32()); }

private:
    double Get(int32_t type) {
        double v = 0.0;
        if (ok_ && buffer_->ReadReal(type, &v) != BUFFER_OK) ok_ = false;
        return ok_ ? v : 0.0;
    }
    IBuffer* buffer_;
    bool ok_ = true;
};

struct SaveHeader {
    int32_t gameId = 0;
    int32_t room = -1;
    int32_t pendingRoom = PENDING_ROOM_NONE;
    int32_t transitionKind = 0;
    int32_t score = 0;
    bool showScore = false;
    bool captionChanged = false;
    char* captionScore = nullptr;
    int32_t lives = 0;
    bool showLives = false;
    char* captionLives = nullptr;
    double health = 0.0;
    bool showHealth = false;
    char* captionHealth = nullptr;
    int32_t cursorSprite = -1;
    int32_t stepCount = 0;
    bool drawingEnabled = true;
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
        MEM_FREE(header.captionScore);
        MEM_FREE(header.captionLives);
        MEM_FREE(header.captionHealth);
        Variable_FreeTablesStage(&globals);
        for (int32_t i = 0; i < roomCount; ++i) delete rooms[i];
        MEM_FREE(rooms);
    }
};

enum class ReadResult { Loaded, OtherFormat, Damaged };

void ReadHeader(SaveReader& r, SaveHeader& h) {
    h.gameId = r.S32();
    h.room = r.S32();
    h.pendingRoom = r.S32();
    h.transitionKind = r.S32();
    h.score = r.S32();
    h.showScore = r.Flag();
    h.captionChanged = r.Flag();
    h.captionScore = r.Text();
    h.lives = r.S32();
    h.showLives = r.Flag();
    h.captionLives = r.Text();
    h.health = r.F64();
    h.showHealth = r.Flag();
    h.captionHealth = r.Text();
    h.cursorSprite = r.S32();
    h.stepCount = r.S32();
    h.drawingEnabled = r.Flag();
}

// Instances are read out of play: in no object list, not in the id hash.
void ReadInstances(SaveReader& r, IBuffer* buffer, CRoom* room, bool deactivatedList) {
    const int32_t count = r.Count(kWordBytes);
    for (int32_t i = 0; i < count && r.Ok(); ++i) {
        auto* instance = new CInstance(0.0f, 0.0f, 0, 0, false);
        if (!instance->Deserialise(buffer, false)) {
            delete instance;
            r.Check(false);
            return;
        }
        if (deactivatedList) {
            room->deactivatedInstances.Append(instance);
        } else {
            room->activeInstances.InsertByDepth(instance);
        }
    }
}

void ReadRoom(SaveReader& r, IBuffer* buffer, CRoom* room) {
    char* caption = r.Text();
    room->SetCaption(caption);
    MEM_FREE(caption);
    room->width = r.S32();
    room->height = r.S32();
    room->speed = r.S32();
    room->persistent = r.Flag();
    room->colour = r.U32();
    room->showColour = r.Flag();
    MEM_FREE(room->creationCodeText);
    room->creationCodeText = r.Text();
    if (r.Remaining() < ROOM_BACKGROUND_COUNT * kBackgroundBytes) r.Check(false);
    for (RoomBackground& b : room->backgrounds) TransferBackground(r, b);
    room->viewsEnabled = r.Flag();
    if (r.Remaining() < ROOM_VIEW_COUNT * kViewBytes) r.Check(false);
    for (RoomView& v : room->views) TransferView(r, v);
    const int32_t tiles = r.Count(kTileBytes);
    if (tiles > 0) {
        room->tiles = static_cast<RoomTile*>(MEM_ALLOC_CLEAR(sizeof(RoomTile) * static_cast<size_t>(tiles)));
        room->tileCapacity = tiles;
        for (int32_t i = 0; i < tiles && r.Ok(); ++i) TransferTile(r, room->tiles[room->tileCount++]);
    }
    ReadInstances(r, buffer, room, false);
    ReadInstances(r, buffer, room, true);
}

void ReadRooms(SaveReader& r, IBuffer* buffer, SaveStage& stage) {
    const int32_t count = r.Count(kWordBytes);
    stage.lastInstanceId = r.S32();
    stage.lastTileId = r.S32();
    if (!r.Ok()) return;
    if (count > 0) stage.rooms = static_cast<CRoom**>(MEM_ALLOC_CLEAR(sizeof(CRoom*) * static_cast<size_t>(count)));
    stage.roomCount = count;
    for (int32_t i = 0; i < count && r.Ok(); ++i) {
        if (!r.Flag()) continue;
        stage.rooms[i] = new CRoom;
        ReadRoom(r, buffer, stage.rooms[i]);
    }
    // The current room must be one of the present slots.
    const int32_t current = stage.header.room;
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
    game_id = h.gameId;
    Run_RoomIndex = h.room;
    Run_RestorePendingRoom(h.pendingRoom);
    transition_kind = h.transitionKind;
    score = h.score;
    show_score = h.showScore;
    Run_CaptionChanged = h.captionChanged;
    ReplaceCaption(&caption_score, h.captionScore);
    lives = h.lives;
    show_lives = h.showLives;
    ReplaceCaption(&caption_lives, h.captionLives);
    health = h.health;
    show_health = h.showHealth;
    ReplaceCaption(&caption_health, h.captionHealth);
    cursor_sprite = h.cursorSprite;
    Run_StepCount = h.stepCount;
    Run_DrawingEnabled = h.drawingEnabled;
}

// The running game's instances and rooms go; the stage's take their place.
void ApplyRooms(SaveStage& stage) {
    if (Run_Room != nullptr) {
        Layer_FreeRoom(Run_Room);
        Run_Room->ClearInstances();
        Run_Room->ClearDeactivatedInstances();
    }
    Object_ClearInstanceLists();
    DeleteAllInstances();
    DeleteRoomStates();
    ClearPendingChanges();
    Run_ActivationChanges = 0;

    const int32_t slots = stage.roomCount > Room_Count() ? stage.roomCount : Room_Count();
    Run_RoomStates = static_cast<CRoom**>(MEM_ALLOC_CLEAR(sizeof(CRoom*) * static_cast<size_t>(slots)));
    Run_RoomStateCount = slots;
    for (int32_t i = 0; i < stage.roomCount; ++i) {
        Run_RoomStates[i] = stage.rooms[i];
        stage.rooms[i] = nullptr;
    }
    Room_SetLastInstanceId(stage.lastInstanceId);
    Room_SetLastTileId(stage.lastTileId);
    Room_SetCurrent(Run_RoomStates[Run_RoomIndex]);

    CRoom* room = Run_Room;
    Window_SizeToViews(room);
    for (CInstanceList* list : {&room->activeInstances, &room->deactivatedInstances}) {
        for (CInstance* instance = list->first; instance != nullptr; instance = instance->next) {
            if (!instance->deactivated && instance->object != nullptr) instance->object->AddInstance(instance);
            if (Instance_Find(instance->id) != nullptr) continue;
            Instance_AddToIdHash(instance);
            Layer_InsertInstance(room, instance);
        }
    }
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
    if (g_loadBuffer >= 0) Buffer_Free(g_loadBuffer);
    g_loadBuffer = -1;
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
        g_loadBuffer = index;
    } else {
        Buffer_Free(index);
    }
}

bool GameLoad_Queue(int32_t index) {
    if (g_loadBuffer >= 0) {
        LogConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (Buffer_Data(index) == nullptr) {
        LogConsole->Output("WARNING: No buffer available for %d\n", index);
        return false;
    }
    g_queuedBuffer = index;
    return true;
}

bool GameLoad_Apply() {
    if (g_queuedBuffer < 0) return false;
    const int32_t index = g_queuedBuffer;
    g_queuedBuffer = -1;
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
    g_queuedBuffer = -1;
    FreeLoadBuffer();
}

bool GameSave_WriteTo(IBuffer* buffer) { return WriteGame(buffer); }
