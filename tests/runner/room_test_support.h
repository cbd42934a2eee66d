// Helpers of the room, lifecycle and dispatch tests: game code as compiled test
// routines that record every run (routine, step, self, other, current event), a
// game loaded from a data image made by the writer, and frames run headless on a
// virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/code/code.h"
#include "core/code/current_event.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/timing.h"
#include "core/value/object_base.h"
#include "data/ds/ds_map.h"
#include "data_image_objects.h"
#include "data_image_rooms.h"
#include "data_image_writer.h"
#include "draw/sprite/sprite.h"
#include "input/io.h"
#include "platform/dialog/message_box.h"
#include "platform/time/clock.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "render/window/graphics_window.h"
#include "runner/events/event.h"
#include "runner/events/timeline.h"
#include "runner/loader/compiled_game_link.h"
#include "runner/loader/game_data.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/runner_reset.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"

namespace roomtest {

// One run of game code.
struct CodeRun {
    int32_t routine;
    int32_t step;  // the step counter when it ran
    int32_t self;  // instance id, -4 for none
    int32_t other;
    int32_t eventObject;
    int32_t eventType;
    int32_t eventNumber;

    bool operator==(const CodeRun&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CodeRun& r) {
    return out << "{r" << r.routine << " step " << r.step << " self " << r.self << " other " << r.other << " event "
               << r.eventObject << "/" << r.eventType << "/" << r.eventNumber << "}";
}

// Code index i runs routine i: it records the run, then the test's action for i.
class Routines {
public:
    static constexpr int32_t kCount = 24;

    static void Install() {
        runs.clear();
        for (auto& action : actions) action = nullptr;
        CodeGameSource source;
        source.routine = [](int32_t index) -> const CompiledRoutineEntry* {
            return index >= 0 && index < kCount ? &Table()[index] : nullptr;
        };
        source.codeCount = [] { return kCount; };
        source.codePresent = [] { return false; };
        Code_SetGameSource(source);
        Code_CompiledMode = true;
    }
    static void Uninstall() {
        Code_SetGameSource(CodeGameSource{});
        runs.clear();
        for (auto& action : actions) action = nullptr;
    }
    // The runs of the routines named, in order.
    static std::vector<int32_t> Selves(int32_t routine) {
        std::vector<int32_t> selves;
        for (const CodeRun& r : runs) {
            if (r.routine == routine) selves.push_back(r.self);
        }
        return selves;
    }

    static inline std::vector<CodeRun> runs;
    static inline std::function<void(CInstance*, CInstance*)> actions[kCount];

private:
    template <int32_t I>
    static void Routine(CInstance* self, CInstance* other) {
        runs.push_back(CodeRun{I, RunVars.StepCount, self != nullptr ? self->id : -4, other != nullptr ? other->id : -4,
                               CurrentEvent.event_object, CurrentEvent.event_type, CurrentEvent.event_number});
        if (actions[I]) actions[I](self, other);
    }
    template <int32_t... I>
    static const CompiledRoutineEntry* Build(std::integer_sequence<int32_t, I...>) {
        static const CompiledRoutineEntry table[] = {CompiledRoutineEntry{"qsl_room_test", &Routine<I>}...};
        return table;
    }
    static const CompiledRoutineEntry* Table() { return Build(std::make_integer_sequence<int32_t, kCount>{}); }
};

// A headless window and device on a virtual clock, the test routines, and the
// modules freed again after each test (with a check that no block is left).
class RoomWorld : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        MessageBox_SetHeadless(true);
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Clock_SetSource(&clock_);
        Timing_Init();
        FreeModules();
        // A builtin table an earlier test left is freed before counting: a test that
        // registers builtins frees them again.
        Builtin_FreeTable();
        Settle();
        blocksAtStart_ = MemoryManager::BlocksInUse();
        Window_Create(640, 480, 0);
        ASSERT_TRUE(GR_D3D_Init(640, 480, 0));
        GameData_SetRegistries(GameDataRegistries{});
        Routines::Install();
        RunFlags.Running = false;
        Run_ClearPendingRoom();
        RunVars.EventSerial = 0;
        RunVars.StepCount = 0;
        RunVars.FrameLimit = 0;
        RunFlags.HeadlessExitAfterRoomCode = false;
        IO_Clear();
    }
    void TearDown() override {
        EndGame();
        FreeModules();
        Graphics_Shutdown();
        Window_Destroy();
        Clock_SetSource(nullptr);
        GameData_SetRegistries(GameData_DefaultRegistries());
        Routines::Uninstall();
        RunFlags.Running = false;
        Run_ClearPendingRoom();
        IO_Clear();
        Settle();
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocksAtStart_) << "blocks leaked";
    }
    static void FreeModules() {
        Runner_FreeModules();
        Sprite_ResetTable();
    }
    static void Settle() {
        CVariableList::FreePool();
        ObjectPool_Free();
    }

    // An image whose `codeCount` empty code records let the events name the routines.
    static dataimage::GameImageDesc Image(int32_t codeCount = Routines::kCount) {
        dataimage::GameImageDesc d;
        for (int32_t i = 0; i < codeCount; ++i) d.code.push_back({"qsl_code_" + std::to_string(i), {}});
        return d;
    }
    // Loads the image with the routines as its compiled code and prepares the assets.
    bool Load(const dataimage::GameImageDesc& desc) {
        image_ = dataimage::BuildGameImage(desc);
        if (!Code_Load(image_.data(), static_cast<uint32_t>(image_.size()))) return false;
        Routines::Install();
        if (!GameData_ProcessChunks(image_.data(), static_cast<uint32_t>(image_.size()))) return false;
        Instances.SlotCount = 2;
        return PrepareAssets();
    }
    // Starts the game as PrepareGame does and runs `frames` frames.
    void Start(int32_t frames = 0) {
        RunFlags.Running = false;
        RunGame();
        Frames(frames);
    }
    static void Frames(int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) RunFrame();
    }

    static dataimage::EventDesc Event(int32_t number, int32_t routine) { return dataimage::EventDesc{number, routine}; }
    static dataimage::RoomInstanceDesc Placed(int32_t object, int32_t id, int32_t code = -1, int32_t x = 0,
                                              int32_t y = 0) {
        dataimage::RoomInstanceDesc p;
        p.objectIndex = object;
        p.id = id;
        p.creationCode = code;
        p.x = x;
        p.y = y;
        return p;
    }

    VirtualClock clock_;
    std::vector<uint8_t> image_;

private:
    int64_t blocksAtStart_ = 0;
};

}  // namespace roomtest
