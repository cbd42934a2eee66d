// The runner's services for the bytecode interpreter.
#include "runner/vm_hooks.h"

#include "core/run_flags.h"
#include "core/vm/vm.h"
#include "core/vm/vm_quit.h"
#include "net/extension_packages.h"
#include "runner/session/startup.h"
#include "runner/world/instance/instance.h"
#include "runner/world/script.h"

namespace {

// A fatal interpreter error in a chain-loaded game ends that game (the launching
// game takes over), as game_end does.
void EndChainedGame() { Run_RequestEndGame(); }

int32_t InstanceId(CInstance* instance) { return instance->id; }

// The interpreter pumps the window's messages every few thousand branches (and
// builtins that wait pump through here too). Once the player asked to quit (the
// window closed, a quit signal), the interpreter is told: the running script ends
// at its next jump back, as one that reached its end, and the frame loop then ends
// the run with the usual shut-down; a script that never leaves its loop cannot
// keep the program alive.
void PumpFromScript() {
    ProcessMessages();
    if (QuitRequested()) VMRun.QuitRequested = true;
}

}  // namespace

void VMHooks_Install() {
    VMServiceHooks hooks;
    hooks.scriptCode = &Script_GetCodeObject;
    hooks.processMessages = &PumpFromScript;
    hooks.gameEnd = &EndChainedGame;
    hooks.extensionCall = [](int32_t id, int32_t argc, ScriptValue* args, ScriptValue* result) {
        Extension_Call(id, argc, args, result);
    };
    hooks.instanceId = &InstanceId;
    VM_SetServiceHooks(hooks);
}
