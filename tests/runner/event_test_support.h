// Test helpers of the object, event, script and timeline tests: a world with a
// current room and instances, game code as compiled test routines (code index ->
// routine), a capture of runtime errors that lets a fatal error return, and the
// loading of data images whose events run those routines.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/code/code.h"
#include "core/code/current_event.h"
#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/registry/builtin_registry.h"
#include "core/registry/variable_access.h"
#include "core/run_flags.h"
#include "core/static_tables.h"
#include "core/value/object_base.h"
#include "core/value/value.h"
#include "core/value/value_string.h"
#include "data_image_writer.h"
#include "platform/dialog/message_box.h"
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
#include "support/error_capture.h"

namespace eventtest {

using ::ErrorCapture;

// What a test routine sees when it runs.
struct RoutineCall {
    int32_t routine;
    int32_t self;  // instance id, -4 for none
    int32_t other;
    int32_t eventObject;
    int32_t eventType;
    int32_t eventNumber;
};

// Compiled test routines: code index i runs Routine(i), which records the call and
// then runs the test's action for that index, if any. Indices from kFirstScript on
// are scripts: they also record their arguments and answer the sum of the real
// ones (or the text of a string argument, when there is one).
class TestCode {
public:
    static constexpr int32_t kRoutines = 16;
    static constexpr int32_t kFirstScript = 12;

    static void Install() {
        calls.clear();
        scriptArguments.clear();
        for (auto& action : actions) action = nullptr;
        CodeGameSource source;
        source.routine = [](int32_t index) -> const CompiledRoutineEntry* {
            return index >= 0 && index < kRoutines ? &Table()[index] : nullptr;
        };
        source.codeCount = [] { return kRoutines; };
        source.codePresent = [] { return false; };
        Code_SetGameSource(source);
        Code_CompiledMode = true;
    }
    static void Uninstall() {
        Code_SetGameSource(CodeGameSource{});
        Code_CompiledMode = true;
        calls.clear();
        scriptArguments.clear();
        for (auto& action : actions) action = nullptr;
    }

    static inline std::vector<RoutineCall> calls;
    static inline std::vector<std::vector<std::string>> scriptArguments;  // texts of each script call's arguments
    static inline std::function<void(CInstance*, CInstance*)> actions[kRoutines];

private:
    template <int32_t I>
    static void Routine(CInstance* self, CInstance* other) {
        calls.push_back(RoutineCall{I, self != nullptr ? self->id : -4, other != nullptr ? other->id : -4,
                                    CurrentEvent.event_object, CurrentEvent.event_type, CurrentEvent.event_number});
        if (actions[I]) actions[I](self, other);
    }
    template <int32_t I>
    static ScriptValue* Script(CInstance* self, CInstance* other, ScriptValue* result, int32_t argc,
                               ScriptValue** args) {
        Routine<I>(self, other);
        std::vector<std::string> texts;
        double sum = 0.0;
        const char* text = nullptr;
        for (int32_t i = 0; i < argc; ++i) {
            if (args[i]->kind == KIND_STRING) {
                text = ScriptValue_GetString(args[i]);
                texts.emplace_back(text);
            } else {
                sum += args[i]->real;
                texts.push_back(std::to_string(args[i]->real));
            }
        }
        scriptArguments.push_back(texts);
        if (text != nullptr) {
            ScriptValue_SetString(result, text);
        } else {
            ScriptValue_SetReal(result, sum);
        }
        return result;
    }
    template <int32_t I>
    static CompiledRoutineEntry Entry() {
        if constexpr (I < kFirstScript) {
            return {"qsl_test_event", &Routine<I>};
        } else {
            return {"qsl_test_script", CompiledScript_AsRoutine(&Script<I>)};
        }
    }
    template <int32_t... I>
    static const CompiledRoutineEntry* Build(std::integer_sequence<int32_t, I...>) {
        static const CompiledRoutineEntry table[] = {Entry<I>()...};
        return table;
    }
    static const CompiledRoutineEntry* Table() { return Build(std::make_integer_sequence<int32_t, kRoutines>{}); }
};

// The first script routine, which answers the sum of its real arguments.
constexpr int32_t kScriptSum = TestCode::kFirstScript;

// A current room with instances, an empty object table and the test routines.
class EventWorld : public ::testing::Test {
protected:
    void SetUp() override {
        StaticTables_Build();
        MessageBox_SetHeadless(true);
        {
            // The error module keeps the last error's text: one is made before the
            // blocks are counted, so an error in a test replaces it.
            ErrorCapture errors;
            ReportRuntimeError("set-up", false);
        }
        // Whatever an earlier test left loaded is freed before the blocks are counted,
        // the builtin function table too (a load registers the builtins when their
        // families are installed): a test that registers some frees them again.
        FreeModules();
        Builtin_FreeTable();
        Settle();
        blocksAtStart_ = MemoryManager::BlocksInUse();
        Object_Init();
        Instances.SlotCount = 2;
        RunVars.EventSerial = 0;
        Run_ClearPendingRoom();
        room_ = std::make_unique<CRoom>();
        RunVars.Room = room_.get();
        GameData_SetRegistries(GameDataRegistries{});
        TestCode::Install();
    }
    void TearDown() override {
        // The room deletes the instances in its lists; the id hash holds the rest.
        RunVars.Room = nullptr;
        room_.reset();
        FreeModules();
        GameData_SetRegistries(GameData_DefaultRegistries());
        TestCode::Uninstall();
        Run_ClearPendingRoom();
        Instances.SlotCount = 0;
        CurrentEvent.event_object = CurrentEvent.event_type = CurrentEvent.event_number = 0;
        Settle();
        EXPECT_EQ(MemoryManager::BlocksInUse(), blocksAtStart_) << "blocks leaked";
    }
    static void FreeModules() { Runner_FreeModules(); }
    static void Settle() {
        CVariableList::FreePool();
        ObjectPool_Free();
    }

    // A new object with an optional parent.
    static CObject* NewObject(int32_t parent = -1) {
        CObject* object = Object_Get(Object_AddNew());
        object->parentIndex = parent;
        Object_BindParents();
        return object;
    }
    // Gives the object the event (type, number) running test routine `routine`.
    static void SetEvent(CObject* object, int32_t type, int32_t number, int32_t routine) {
        CEvent* event = object->EventSlot(type, number);
        delete event->code;
        event->code = new CCode(routine, false);
        event->name = "";
    }
    // An instance of the object in the current room at the depth.
    CInstance* Place(int32_t id, int32_t objectIndex, float depth = 0.0f) {
        auto* instance = new CInstance(0.0f, 0.0f, id, objectIndex, true);
        Instance_AddToIdHash(instance);
        instance->depth = depth;
        room_->activeInstances.InsertByDepth(instance);
        return instance;
    }

    // Loads an image whose events and scripts run the test routines: the image
    // carries `codeCount` empty code records so its code indices are checked, and
    // code runs compiled.
    static bool LoadCompiled(std::vector<uint8_t>& image) {
        if (!Code_Load(image.data(), static_cast<uint32_t>(image.size()))) return false;
        TestCode::Install();
        return GameData_ProcessChunks(image.data(), static_cast<uint32_t>(image.size()));
    }
    static dataimage::GameImageDesc ImageWithCode(int32_t codeCount, uint8_t version = 15) {
        dataimage::GameImageDesc d;
        d.header.version = version;
        for (int32_t i = 0; i < codeCount; ++i) d.code.push_back({"qsl_code_" + std::to_string(i), {}});
        return d;
    }

    std::unique_ptr<CRoom> room_;

private:
    int64_t blocksAtStart_ = 0;
};

}  // namespace eventtest
