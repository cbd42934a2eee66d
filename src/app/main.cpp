// velmor: the game runner.
#include "core/memory_manager.h"
#include "core/static_tables.h"
#include "platform/gpu/gpu_shader_probe.h"
#include "platform/window/window.h"
#include "runner/session/startup.h"

int main(int argc, char** argv) {
    // Started as the shader probe's child: only that runs.
    if (int status = 0; GpuShaderProbe_RunIfChild(argc, argv, &status)) return status;
    OutOfMemory_Install();
    StaticTables_Build();
    int status = Velmor_Main(argc, argv);
    StaticTables_Teardown();
    // A run ended by a quit signal went through the same clean shut-down as any
    // other; its status says which signal ended it (128 + its number), as shells do,
    // so a script can tell an interrupted run from a finished one.
    if (const int signal = PlatformEvents_QuitSignal(); signal != 0 && status == 0) status = 128 + signal;
    return status;
}
