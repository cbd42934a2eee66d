// PrepareAssets: the prepare step of every module with assets, in order, after the
// game data was read. A step whose module has not landed yet has nothing to prepare.
#include "audio/assets/audio_asset.h"
#include "audio/engine/audio_engine.h"
#include "audio/legacy/legacy_sound.h"
#include "audio/legacy/sound_hardware.h"
#include "audio/sound.h"
#include "core/console.h"
#include "core/registry/constants.h"
#include "net/extension_packages.h"
#include "platform/dialog/message_box.h"
#include "runner/events/timeline.h"
#include "runner/loader/game_data.h"
#include "runner/loader/options.h"
#include "runner/world/object/object.h"
#include "runner/world/room/room.h"
#include "runner/world/script.h"

namespace {

bool PrepareConstants() { return Code_Constant_Prepare(Options.ConstantNames, Options.ConstantCount); }

// Opens the device and starts the engine, prepares the legacy preloads and then the
// engine's assets.
bool PrepareSounds() {
    Audio_SetNewSystem(Options.NewAudio);
    Sound_Start();
    if (!Sound_Prepare()) return false;
    Audio_PrepareAll();
    return true;
}

struct PrepareStep {
    const char* log;
    bool (*run)();
    const char* failure;
};

const PrepareStep kPrepareSteps[] = {
    {"Extension_Prepare() \n", Extension_Prepare, "Failed to prepare extension packages."},
    {"Code_Constant_Prepare() \n", PrepareConstants, "Failed to define the constants."},
    {"Script_Prepare() \n", Script_Prepare, "Failed to compile the scripts."},
    {"TimeLine_Prepare() \n", TimeLine_Prepare, "Failed to compile the actions in the time lines."},
    {"Object_Prepare() \n", Object_Prepare, "Failed to compile the actions in the objects."},
    {"Room_Prepare() \n", Room_Prepare, nullptr},  // always succeeds
    {"Sound_Prepare() \n", PrepareSounds, "Failed to prepare the sounds."},
};

}  // namespace

bool PrepareAssets() {
    for (const PrepareStep& step : kPrepareSteps) {
        LogConsole->Output("%s", step.log);
        if (step.run != nullptr && !step.run() && step.failure != nullptr) {
            MessageBox_Show("Error", step.failure, MessageBoxKind::Error);
            return false;
        }
    }
    LogConsole->Output("InitGraphics() \n");
    LogConsole->Output("Finished PrepareGame() \n");
    return true;
}
