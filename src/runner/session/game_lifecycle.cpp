// The game and room lifecycle. A room index gets a live state (a CRoom copied from
// its template) when it first starts; a non-persistent room's state is deleted at
// its end, a persistent room's stays in RunVars.RoomStates with its instances out of
// play (out of their objects' lists and the instance id hash) until it starts
// again.
//
// A room change asked for while a room starts waits for the frame loop (the first
// room's start is followed by at most one change, made by StartGame); one asked
// for while a room ends is dropped. Neither re-enters the room start or end.
#include "runner/session/game_lifecycle.h"
#include "draw/draw_screen.h"
#include "runner/session/game_extensions.h"

#include <cstdlib>

#include "audio/engine/audio_voice.h"
#include "core/code/code.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/profiler.h"
#include "core/registry/variable_access.h"
#include "core/run_flags.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "data/file/file_system.h"
#include "draw/layers/room_layers.h"
#include "draw/overlay/debug_panel.h"
#include "input/io.h"
#include "input/virtual_keys.h"
#include "net/debugger.h"
#include "render/debug/debug_overlay.h"
#include "render/device/game_device_state.h"
#include "render/window/graphics_window.h"
#include "runner/events/event.h"
#include "runner/events/event_trace.h"
#include "runner/loader/game_data.h"
#include "runner/loader/options.h"
#include "runner/session/command_line.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_save.h"
#include "runner/session/room_drawing.h"
#include "runner/session/run_harness.h"
#include "runner/session/startup.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/gc.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/physics/room_physics.h"
#include "runner/world/room/instance_layers.h"
#include "runner/world/room/room.h"

namespace {

// The headless run's process exit; tests replace it.
void (*g_exitProcess)(int status) = nullptr;

constexpr int32_t kGameStart = 2;  // Other 2
constexpr int32_t kGameEnd = 3;    // Other 3
constexpr int32_t kRoomStart = 4;  // Other 4
constexpr int32_t kRoomEnd = 5;    // Other 5

constexpr size_t kProfileDumpPathCapacity = 1024;

void RemoveDestroyed() {
    if (RunVars.Room != nullptr) RunVars.Room->RemoveDestroyedInstances();
}

void EventForAll(int32_t number) {
    PerformEventAll(EVENT_OTHER, number);
    RemoveDestroyed();
}

void AppendCarried(CInstance* instance) { RunVars.CarriedInstances.Push(instance); }

CInstance* FindActive(CRoom* room, int32_t id) {
    for (CInstance* instance = room->activeInstances.first; instance != nullptr; instance = instance->next) {
        if (instance->id == id) return instance;
    }
    return nullptr;
}

// The persistent instances of the room that ended join this room: merged into an
// instance of the same id when the room has one, else made anew.
void ReceiveCarriedInstances(CRoom* room) {
    CarriedInstances& c = RunVars.CarriedInstances;
    for (int32_t i = 0; i < c.Count(); ++i) {
        CInstance* carried = c[i];
        if (carried == nullptr) continue;
        CInstance* target = FindActive(room, carried->id);
        if (target != nullptr) {
            room->activeInstances.Remove(target);
            target->CopyFrom(carried, true);
            room->activeInstances.InsertByDepth(target);
            Physics_MoveBody(room, target);
        } else {
            target = new CInstance(carried->x, carried->y, carried->id, carried->objectIndex, false);
            target->CopyFrom(carried, true);
            room->activeInstances.InsertByDepth(target);
            Instance_AddToIdHash(target);
            Layer_InsertInstance(room, target);
            target->ResetPhysics(room);
        }
        target->carriedOver = true;
        delete carried;
        c[i] = nullptr;
    }
    c.Release();
}

// Create event and creation code of each instance made from the placed list, in
// the placed order.
void RunPlacedCreation(CRoom* room) {
    for (int32_t i = 0; i < room->createdIdCount; ++i) {
        CInstance* instance = Instance_Find(room->createdIds[i]);
        if (instance == nullptr) continue;
        if (instance->carriedOver) {
            instance->carriedOver = false;
            continue;
        }
        if (instance->markedForDeletion) continue;
        PerformObjectEvent(instance, instance, instance->objectIndex, EVENT_CREATE, 0);
        if (instance->creationCode != nullptr) {
            ScriptValue result = ScriptValue::Real(0.0);
            Code_ExecuteChecked(instance, instance, instance->creationCode, &result, 0);
            ScriptValue_Free(&result);
        }
        instance->created = true;
    }
    MEM_FREE(room->createdIds);
    room->createdIds = nullptr;
    room->createdIdCount = 0;
}

void RunRoomCreationCode(CRoom* room) {
    ScriptValue result = ScriptValue::Real(0.0);
    if (Variable.ObjectModelEnabled && Variable.GlobalObject != nullptr) {
        // With the object model the global object is self and other.
        auto* global = reinterpret_cast<CInstance*>(Variable.GlobalObject);
        Code_ExecuteChecked(global, global, room->creationCode, &result, 0);
    } else {
        auto* scratch = new CInstance(0.0f, 0.0f, 0, 0, false);
        Code_ExecuteChecked(scratch, scratch, room->creationCode, &result, 0);
        delete scratch;
    }
    ScriptValue_Free(&result);
}

}  // namespace

void SizeRoomStates(int32_t count) {
    if (count <= RunVars.RoomStateCount) return;
    RunVars.RoomStates =
        static_cast<CRoom**>(MEM_REALLOC(RunVars.RoomStates, sizeof(CRoom*) * static_cast<size_t>(count)));
    for (int32_t i = RunVars.RoomStateCount; i < count; ++i) RunVars.RoomStates[i] = nullptr;
    RunVars.RoomStateCount = count;
}

void ReturnInstancesToPlay(CRoom* room) {
    for (CInstanceList* list : {&room->activeInstances, &room->deactivatedInstances}) {
        const bool active = list == &room->activeInstances;
        for (CInstance* instance = list->first; instance != nullptr; instance = instance->next) {
            if (active && instance->object != nullptr) instance->object->AddInstance(instance);
            if (Instance_Find(instance->id) != nullptr) continue;
            Instance_AddToIdHash(instance);
            Layer_InsertInstance(room, instance);
        }
    }
}

void GameLifecycle_SetExitForTests(void (*exitProcess)(int status)) { g_exitProcess = exitProcess; }

void DeleteRoomStates() {
    for (int32_t i = 0; i < RunVars.RoomStateCount; ++i) {
        if (RunVars.RoomStates[i] == RunVars.Room) RunVars.Room = nullptr;
        delete RunVars.RoomStates[i];
    }
    MEM_FREE(RunVars.RoomStates);
    RunVars.RoomStates = nullptr;
    RunVars.RoomStateCount = 0;
}

void RunGame() {
    if (!RunFlags.Running) {
        RunFlags.Running = true;
        StartGame();
    }
    RunFlags.Running = true;
    // Waiting for the debugger, the game starts held; the first resume starts the first room.
    DebugLink.Paused = Debug_WaitingForDebugger();
    EnterMainLoop();
    if (RunVars.Settings.profileDumpFile != nullptr && RunVars.Settings.profileDumpFile[0] != '\0') {
        // A plain name is written in the save area; a path is taken as given.
        const char* dumpFile = RunVars.Settings.profileDumpFile;
        char mapped[kProfileDumpPathCapacity];
        if (File_GetDirectory(dumpFile).empty()) {
            LoadSave_MapSavePath(mapped, sizeof mapped, dumpFile);
            if (mapped[0] != '\0') File_CreateParentDirectory(mapped);  // the save area may not exist yet
            dumpFile = mapped;
        }
        Profiler::Init(dumpFile, RunVars.Settings.profileDumpInterval, GameData_SourceName());
    }
}

void StartGame() {
    LogConsole->Output("StartGame()\n");
    ObjectLists_Build();
    RunVars.score = 0;
    RunVars.lives = -1;
    RunVars.cursor_sprite = -1;
    RunVars.StepCount = 0;
    RunVars.transition_kind = 0;
    if (!Extension_CallInitFunctions()) return;
    Window_SetShowCursorOption(Options.ShowCursor);
    Debug_SetGameInfo(GameData_Header().projectName, Options.VersionMajor, Options.VersionMinor,
                      Object.SpriteMarker != 0);
    Window_SetCursor(Options.ShowCursor ? 0 : -1);
    Graphics_ApplyTextureInterpolation();

    DeleteRoomStates();
    SizeRoomStates(Room_Count());
    FreeCarriedInstances();

    int32_t first = Room_First();
    if (RunHarness_Hooks().startRoom != nullptr) first = RunHarness_Hooks().startRoom(first);
    Run_RequestRoom(first);
    if (Debug_WaitingForDebugger()) {
        Run_ClearPendingRoom();
    } else if (first >= 0 && Room_Exists(first)) {
        StartRoom(first, true);
        // A change asked for while the first room started is made now, once.
        if (RunFlags.PendingRoom() >= 0 && Room_Exists(RunFlags.PendingRoom())) {
            const int32_t next = RunHarness_RoomChange(RunFlags.PendingRoom());
            EndRoom(false);
            StartRoom(next, false);
        }
    } else {
        Run_ClearPendingRoom();
    }
    LogConsole->Output("StartGame() - DONE\n");
    MemoryManager::DumpTotal();
}

void StartRoom(int32_t room, bool first) {
    Run_ClearPendingRoom();
    if (first) IO_Clear();
    Effects_Clear();

    SizeRoomStates(room + 1);
    RunVars.RoomIndex = room;
    Room_SetCurrent(RunVars.RoomStates[room]);

    const bool fresh = RunVars.Room == nullptr;
    if (fresh) {
        auto* state = new CRoom;
        RunVars.RoomStates[room] = state;
        Room_SetCurrent(state);
        state->CopyFrom(Room_Get(room), true);
    }

    CRoom* current = RunVars.Room;
    Layer_BuildRoom(current);
    // A persistent room comes back as it was left.
    if (!fresh) ReturnInstancesToPlay(current);
    RoomDrawing_SizeWindowToViews();

    ReceiveCarriedInstances(current);

    if (fresh) RunPlacedCreation(current);
    RemoveDestroyed();

    if (first) EventForAll(kGameStart);

    if (fresh && current->creationCode != nullptr) {
        RunRoomCreationCode(current);
        if (RunFlags.HeadlessExitAfterRoomCode) {
            if (g_exitProcess != nullptr) {
                g_exitProcess(0);
            } else {
                EventTrace_Close();  // what the run traced is kept
                std::exit(0);
            }
        }
    }

    EventForAll(kRoomStart);
}

void EndRoom(bool gameEnding) {
    Layer_FreeRoom(RunVars.Room);
    CRoom* room = RunVars.Room;
    if (room == nullptr) return;

    room->RemoveDestroyedInstances();
    const int32_t pending = RunFlags.PendingRoom();
    Run_ClearPendingRoom();
    EventForAll(kRoomEnd);
    if (gameEnding) EventForAll(kGameEnd);
    // The room ends whatever these events asked for.
    Run_RestorePendingRoom(pending);
    // Changes of object and depth these events queued are this room's: applied while
    // it is current, or the next room's re-sort would move a kept instance of this
    // room into its own list.
    ApplyObjectChanges();
    ApplyDepthChanges();

    IO_ResetVirtualKeys();

    FreeCarriedInstances();
    for (CInstance* instance = room->activeInstances.first; instance != nullptr; instance = instance->next) {
        if (instance->markedForDeletion || instance->deactivated || !instance->persistent) continue;
        auto* copy = new CInstance(instance->x, instance->y, instance->id, instance->objectIndex, false);
        copy->CopyFrom(instance, false);
        AppendCarried(copy);
        // The source goes without a Destroy event.
        instance->MarkForDeletion();
    }
    room->RemoveDestroyedInstances();

    if (room->persistent) {
        for (CInstance* instance = room->activeInstances.first; instance != nullptr; instance = instance->next) {
            if (instance->markedForDeletion || instance->deactivated || instance->persistent) continue;
            if (instance->object != nullptr) instance->object->RemoveInstance(instance);
            Layer_RemoveInstance(room, instance);
            if (Instance_Find(instance->id) == instance) Instance_RemoveFromIdHash(instance->id);
        }
        // Deactivated instances leave the id hash too: no selector may find an
        // instance of a room that is not current.
        for (CInstance* instance = room->deactivatedInstances.first; instance != nullptr; instance = instance->next) {
            if (Instance_Find(instance->id) == instance) Instance_RemoveFromIdHash(instance->id);
        }
    } else {
        if (RunVars.RoomIndex >= 0 && RunVars.RoomIndex < RunVars.RoomStateCount &&
            RunVars.RoomStates[RunVars.RoomIndex] == room) {
            RunVars.RoomStates[RunVars.RoomIndex] = nullptr;
        }
        RunVars.Room = nullptr;
        delete room;
    }
    RunVars.ActivationChanges = 0;
}

void GotoRoom(int32_t room) {
    if (!Room_Exists(room)) {
        // No such room: the game stays where it is.
        Run_ClearPendingRoom();
        return;
    }
    EndRoom(false);
    StartRoom(room, false);
}

void EndGame() {
    EndRoom(true);
    DeleteRoomStates();
    RunVars.Room = nullptr;
    Extension_CallFinalFunctions();
    Window_SetCursor(0);
    Audio_StopAll(true);  // every voice stops hard; the voice numbers go on
    Draw_ResetState();
    Graphics_ResetRenderStates();
    Graphics_ResetVertexFormats();
    GC_Collect();
}

void ApplyPendingGameLoad() {
    Run_ClearPendingRoom();
    IO_Clear();
    if (RunFlags.LoadFile() == nullptr) return;  // nothing names a saved game to load
    Game_LoadFile(RunFlags.LoadFile());
    Run_FreeLoadFile();
}

void FreeCarriedInstances() {
    for (CInstance* carried : RunVars.CarriedInstances) delete carried;
    RunVars.CarriedInstances.Release();
}
