// The runner's reset between two games in one process (Runner_FreeModules): what
// the first game left that the second must not inherit goes with it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "core/code/current_event.h"
#include "core/code/runtime_error.h"
#include "core/memory_manager.h"
#include "core/save_area.h"
#include "core/value/value.h"
#include "core/value/value_array.h"
#include "core/value/value_string.h"
#include "core/vm/vm.h"
#include "data/ds/ds_common.h"
#include "data/ds/ds_grid.h"
#include "data/ds/ds_list.h"
#include "data/ds/ds_map.h"
#include "data/ds/ds_priority.h"
#include "data/ds/ds_queue.h"
#include "data/ds/ds_stack.h"
#include "render/d3d/d3d_lights.h"
#include "render/d3d/d3d_primitives.h"
#include "render/device/display_modes.h"
#include "render/pipeline/primitives.h"
#include "render/texture/texture_draw.h"
#include "runner/session/runner_reset.h"
#include "script/math_support.h"
#include "support/temp_path.h"

namespace runner_reset_test {

bool EveryTableIsNew() {
    return DS.Maps.Count() == 0 && DS.Lists.Count() == 0 && DS.Stacks.Count() == 0 && DS.Queues.Count() == 0 &&
           DS.Grids.Count() == 0 && DS.Priorities.Count() == 0;
}

TEST(RunnerReset, TheContainersAllowedPathsAndLastErrorOfAGameGoWithIt) {
    Runner_FreeModules();
    const int64_t blocksAtStart = MemoryManager::BlocksInUse();

    // What a game leaves: containers of every kind at indexes past 0 (a free entry
    // below them), a list nested in a map through its mark, the files its dialogs
    // allowed, the text of its last error.
    delete DS.Lists.Take(DS.Lists.Add(new CDS_List()));
    const int32_t nested = DS.Lists.Add(new CDS_List());
    ASSERT_EQ(nested, 0);
    const int32_t map = DS.Maps.Add(new CDS_Map());
    ScriptValue key = ScriptValue::Real(1.0);
    ScriptValue mark = ScriptValue::Real(nested);
    mark.kind |= KIND_FLAG_LIST;
    DS.Maps.Get(map)->Set(&key, &mark);
    DS.Stacks.Add(new CDS_Stack());
    DS.Queues.Add(new CDS_Queue());
    DS.Grids.Add(new CDS_Grid(2, 2));
    DS.Priorities.Add(new CDS_Priority());
    const std::string folder = ProcessTempPath("runner_reset");
    LoadSave_AddAllowedPath(LoadSave.ReadList, (folder + "/chosen.txt").c_str(), false);
    LoadSave_AddAllowedPath(LoadSave.WriteList, folder.c_str(), true);
    ASSERT_NE(LoadSave.ReadList.head, nullptr);
    ASSERT_NE(LoadSave.WriteList.head, nullptr);
    ScriptValue text = ScriptValue::Unset();
    ScriptValue_NewString(&text, "the first game's error");
    Error_SetLastText(text.str);
    ScriptValue_Free(&text);

    Runner_FreeModules();

    EXPECT_TRUE(EveryTableIsNew());
    EXPECT_FALSE(DS_Exists(0, DS_TYPE_LIST));
    EXPECT_EQ(LoadSave.ReadList.head, nullptr);
    EXPECT_EQ(LoadSave.WriteList.head, nullptr);
    EXPECT_FALSE(LoadSave_IsAllowedPath(LoadSave.ReadList, (folder + "/chosen.txt").c_str()));
    EXPECT_EQ(Error_GetLastText(), nullptr);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocksAtStart);
    // The second game's first container is index 0 again.
    const int32_t first = DS.Maps.Add(new CDS_Map());
    EXPECT_EQ(first, 0);
    Runner_FreeModules();
    EXPECT_TRUE(EveryTableIsNew());
}

TEST(RunnerReset, TheLibraryAndDrawingSettingsOfAGameGoWithIt) {
    Runner_FreeModules();

    // What a game leaves: Math.random drawn from, a frustum that keeps a far sphere
    // out, a 3D primitive begun and never ended, a display mode asked for, a
    // drawing colour, alpha and circle precision, corner ids on.
    for (int i = 0; i < 3; ++i) JS_MathRandom();
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Frustum_Build(identity);
    ASSERT_FALSE(Frustum_TestSphere(1000.0f, 0.0f, 0.0f, 0.0f));
    D3D_PrimitiveBegin(PRIM_TRIANGLELIST, -1);
    D3D_Vertex(1.0f, 2.0f, 3.0f);
    D3D_Vertex(4.0f, 5.0f, 6.0f);
    ASSERT_EQ(D3D_Staging().count, 2);
    Display_SetMode(0, 0, 60, 0);
    Graphics_SetColour(0x123456u);
    Graphics_SetAlpha(0.5f);
    Graphics_SetCirclePrecision(8);
    GR_Texture_SetCornerIds(true);

    Runner_FreeModules();

    // As a process starts: the generator from state 1, every sphere inside the
    // unbuilt frustum, nothing staged for an end to submit, no display request,
    // opaque black at precision 24, corner ids off.
    const uint32_t first = 1u * 214013u + 2531011u;
    EXPECT_EQ(JS_MathRandom(), static_cast<double>((first >> 16) & 0x7FFFu) / 32767.0);
    EXPECT_TRUE(Frustum_TestSphere(1000.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(D3D_Staging().count, 0);
    EXPECT_EQ(D3D_Staging().kind, 0);
    EXPECT_EQ(D3D_Staging().textureId, -1);
    const DisplayModeRequest request = Display_LastRequest();
    EXPECT_EQ(request.width + request.height + request.frequency + request.depth, 0);
    EXPECT_EQ(Graphics_CurrentARGB(), 0xFF000000u);
    EXPECT_EQ(Graphics_GetCirclePrecision(), 24);
    EXPECT_FALSE(GR_Texture_CornerIds());
    Runner_FreeModules();
}

TEST(RunnerReset, TheInterpretersRunStateOfAGameGoesWithIt) {
    Runner_FreeModules();
    const int64_t blocksAtStart = MemoryManager::BlocksInUse();
    // What a game leaves: the event it ran last, an array access error, a step the
    // debugger asked and its instruction count, a breakpoint in its code, a lowered
    // string limit and epsilon, an exception no handler took (its value a string), the branches
    // counted, the player's quit, an error shown and an abort under way.
    CurrentEvent.event_object = 4;
    CurrentEvent.event_type = 3;
    CurrentEvent.event_number = 2;
    CurrentEvent.event_action = 1;
    Array_AccessError.indexOutOfRange = 1;
    Array_AccessError.row = 7;
    VMDebug.Step.mode = 1;
    VMDebug.Step.line = 12;
    VMDebug.Step.pauseRequested = true;
    VMDebug.InstructionCounter = 19999;
    uint8_t code[4] = {1, 2, 3, 4};
    ASSERT_TRUE(VM_BreakpointAdd(code));
    ValueSettings.StringLengthLimit = 16;
    ValueSettings.MathEpsilon = 0.25;
    ScriptValue thrown = ScriptValue::Unset();
    ScriptValue_NewString(&thrown, "the first game's exception");
    ScriptException_Throw(&thrown);
    ScriptValue_Free(&thrown);
    VMRun.BranchCount = 4000;
    VMRun.QuitRequested = true;
    RuntimeError.Occurred = true;
    RuntimeError.Aborting = true;

    Runner_FreeModules();

    EXPECT_EQ(CurrentEvent.event_object, 0);
    EXPECT_EQ(CurrentEvent.event_type, 0);
    EXPECT_EQ(CurrentEvent.event_number, 0);
    EXPECT_EQ(CurrentEvent.event_action, 0);
    EXPECT_EQ(Array_AccessError.indexOutOfRange, 0);
    EXPECT_EQ(Array_AccessError.row, 0);
    EXPECT_EQ(VMDebug.Step.mode, -1);
    EXPECT_EQ(VMDebug.Step.line, -1);
    EXPECT_FALSE(VMDebug.Step.pauseRequested);
    EXPECT_EQ(VMDebug.InstructionCounter, 0);
    // The breakpoint is forgotten, and nothing is written into the code it named
    // (a game's code is gone by then).
    EXPECT_FALSE(VM_BreakpointRemove(code));
    uint32_t word = 0;
    std::memcpy(&word, code, sizeof word);
    EXPECT_EQ(word, VM_BREAKPOINT_WORD);
    EXPECT_EQ(ValueSettings.StringLengthLimit, STRING_MAX_LENGTH);
    EXPECT_EQ(ValueSettings.MathEpsilon, 1e-10);
    EXPECT_FALSE(VMRun.ScriptException.pending);
    EXPECT_FALSE(VMRun.ScriptException.thrownFlag);
    EXPECT_EQ(VMRun.BranchCount, 0u);
    EXPECT_FALSE(VMRun.QuitRequested);
    EXPECT_FALSE(RuntimeError.Occurred);
    EXPECT_FALSE(RuntimeError.Aborting);
    EXPECT_EQ(MemoryManager::BlocksInUse(), blocksAtStart) << "the exception's string is released";
}

}  // namespace runner_reset_test
