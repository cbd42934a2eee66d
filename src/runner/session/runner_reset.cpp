#include "runner/session/runner_reset.h"

#include "audio/legacy/legacy_sound.h"
#include "core/code/code.h"
#include "core/code/runtime_error.h"
#include "core/registry/variable_access.h"
#include "core/save_area.h"
#include "data/ds/ds_common.h"
#include "draw/draw_screen.h"
#include "draw/font/font.h"
#include "draw/font/text.h"
#include "draw/highscore/highscore.h"
#include "draw/layers/background.h"
#include "draw/layers/room_layers.h"
#include "draw/sprite/sprite.h"
#include "input/gamepad.h"
#include "physics/physics_fixture.h"
#include "physics/physics_guard.h"
#include "physics/physics_joint.h"
#include "render/d3d/model3d.h"
#include "render/shader/shader.h"
#include "render/shader/vertex_format.h"
#include "render/vertex/vertex_builder.h"
#include "runner/commands/motion_commands.h"
#include "runner/commands/motion_grid.h"
#include "runner/events/timeline.h"
#include "runner/loader/game_data.h"
#include "runner/session/frame_loop.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/game_save.h"
#include "runner/session/room_drawing.h"
#include "runner/world/instance/instance.h"
#include "runner/world/instance/instance_list.h"
#include "runner/world/object/object.h"
#include "runner/world/object/object_lists.h"
#include "runner/world/path.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"
#include "services/buffer_async.h"
#include "services/iap.h"

void Runner_FreeModules() {
    GameSave_Reset();
    Layer_ReleasePools();  // before the instances and rooms its nodes refer to
    FreeCarriedInstances();
    Room_Free();
    PhysicsFixture_DeleteAll();
    PhysicsJoint_DeleteAll();
    Physics_RemoveAssertHandler();  // debug mode ends with the run
    DeleteAllInstances();
    ClearPendingChanges();
    Run_ObjectChanges.Release();
    Run_DepthChanges.Release();
    Code_FreeTable();  // the creation codes the rooms shared
    ObjectLists_FreeAll();
    Object_Free();
    Sprite_Free();
    Sprite_Shutdown();
    Background_Free();
    Font_Free();
    Text_Shutdown();  // the built-in font and the text state
    Sound_Clear();    // the legacy sound table read from SOND
    Script_Free();
    TimeLine_Free();
    Path_FreeAll();
    MPGrid_FreeAll();
    MP_ResetPotentialSettings();
    Shader_FreeAll();         // the shaders' texts lie in the image
    VertexBuilder_FreeAll();  // the buffers before the formats they name
    Model3D_FreeAll();
    VertexFormat_Reset();
    GameData_Free();
    Instance_FreeSlots();         // the loaded game's global object and slot count
    ObjectModel_Enabled = false;  // the next game's header turns it on again if it uses it
    BufferAsync_Reset();          // an open buffer group and its pending items
    IAP_Reset();                  // the store's catalogue, purchases and queued answers
    Draw_ResetScreenState();      // the GUI settings and the application surface's state
    RoomDrawing_Reset();          // the mouse factors of the views
    Gamepad_Shutdown();           // the pads made when the builtins were registered
    Highscore_Free();
    // What a second game in the process must not inherit from the first.
    DS_FreeAll();                  // its containers, and the tables' high-water marks
    LoadSave_ClearAllowedPaths();  // the files its dialogs allowed
    Error_SetLastText(nullptr);    // error_last
}
