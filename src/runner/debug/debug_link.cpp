/*
 * Gives the debug link its way into the runner: a table of function pointers, plus the call that
 * starts the debug server. Runner functions go into the table directly where they fit, and small
 * local functions adapt the rest. The game-structure writer is installed here too, as one of the
 * hooks.
 */
#include "runner/debug/debug_link.h"

#include "input/io.h"
#include "render/debug/debug_overlay.h"
#include "render/window/graphics_window.h"
#include "render/window/window_views.h"
#include "runner/debug/debug_game_structure.h"
#include "runner/debug/debug_refs.h"
#include "runner/debug/debug_writers.h"
#include "runner/run_state.h"
#include "runner/session/game_lifecycle.h"
#include "runner/session/startup.h"
#include "runner/world/instance/instance.h"
#include "runner/world/room/room.h"

namespace {

constexpr int32_t kPickButton = 1;  // the left button
constexpr int32_t kPickDevice = 0;

void StartFirstRoom() {
    const int32_t first = Room_First();
    // With no valid first room nothing is started.
    if (first >= 0 && Room_Exists(first)) StartRoom(first, true);
}

bool PickButtonDown() { return IO_ButtonDown(kPickButton, kPickDevice); }

int32_t InstanceAtMouse() {
    if (RunVars.Room == nullptr) return -1;
    int32_t x = 0;
    int32_t y = 0;
    Window_MapMouseToRoom(IO_MouseX(), IO_MouseY(), &x, &y);
    int32_t picked = -1;
    RunVars.Room->activeInstances.ForEachFixed([&](CInstance* instance) {
        // Returning true moves on to the next instance and false ends the walk, so the first
        // active instance under the mouse wins. The result stays -1 when there is no room or no
        // hit.
        if (instance->markedForDeletion || instance->deactivated) return true;
        if (!instance->CollisionPoint(static_cast<float>(x), static_cast<float>(y), true)) return true;
        picked = instance->id;
        return false;
    });
    return picked;
}

// The debugger left: its references and the watches' placeholder go.
void Forget() {
    DebugRef_Clear();
    DebugWatch_Forget();
}

}  // namespace

DebugLinkHooks DebugLink_Hooks() {
    DebugLinkHooks hooks;
    hooks.command = &DebugLink_Command;
    hooks.writeGameStructure = &DebugGame_WriteStructure;
    hooks.startFirstRoom = &StartFirstRoom;
    hooks.processMessages = &ProcessMessages;
    hooks.pickButtonDown = &PickButtonDown;
    hooks.instanceAtMouse = &InstanceAtMouse;
    hooks.frameRate = &Debug_FrameRate;
    hooks.bringToFront = &Window_BringToFront;
    hooks.disconnected = &Forget;
    return hooks;
}

bool DebugLink_Start(int32_t port, bool waitForDebugger, int32_t pingPort) {
    DebugLinkSettings settings;
    settings.port = port;
    settings.waitForDebugger = waitForDebugger;
    settings.captureOutput = true;
    // A port of zero or below leaves both ping settings at their defaults.
    if (pingPort > 0) {
        settings.pingHost = "127.0.0.1";
        settings.pingPort = pingPort;
    }
    // A negative result from the server start is reported as false.
    return Debug_StartServer(settings) >= 0;
}
