// libFuzzer target: model text of d3d_model_load, on a headless window and device.
// The input is the file, written as "m.d3d" of the game folder; the model loads it
// (a "100" line, the command count, one command a line), is drawn twice (recorded,
// then replayed) and saved again, and the saved text must load again into a model
// that draws. Nothing may read past a line, loop without end or keep a recorder of
// a model once it is gone.
#include <cstdint>
#include <cstdlib>

#include "core/run_flags.h"
#include "core/save_area.h"
#include "fuzz_support.h"
#include "platform/window/window.h"
#include "render/d3d/model3d.h"
#include "render/device/graphics_device.h"
#include "render/texture/texture_list.h"
#include "render/window/graphics_window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        RunFlags.HeadlessNoConsole = true;
        RunFlags.HeadlessNoDialogs = true;
        LogConsole = &fuzz::g_quiet;
        ::setenv("XDG_DATA_HOME", fuzz::ScratchFolder(), 1);
        LoadSave_SetGameFolder(fuzz::ScratchFolder());
        LoadSave_SetGameName("fuzz");
        PlatformWindow_SetBackend(WindowBackend::Headless);
        Window_Create(640, 480, 0);
        if (!GR_D3D_Init(640, 480, 0)) std::abort();
        return true;
    }();
    (void)ready;
    if (size > (1u << 20)) return 0;
    fuzz::WriteScratchFile("m.d3d", data, size);
    const int32_t model = Model3D_Create();
    if (Model3D_Load(model, "m.d3d")) {
        Model3D_Draw(model, 0.0f, 0.0f, 0.0f, -1);
        Model3D_Draw(model, 10.0f, 5.0f, 1.0f, -1);
        if (Model3D_Save(model, "again.d3d")) {
            const int32_t again = Model3D_Create();
            if (!Model3D_Load(again, "again.d3d")) std::abort();  // our own text must read back
            Model3D_Draw(again, 0.0f, 0.0f, 0.0f, -1);
            Model3D_Destroy(again);
        }
    }
    Model3D_Destroy(model);
    Model3D_FreeAll();
    // The device's own textures too, as a game's end frees them.
    GR_Texture_FreeAll();
    return 0;
}
