// quasivex: the runner with Quasivex compiled in.
#include "core/memory_manager.h"
#include "core/static_tables.h"
#include "platform/gpu/gpu_shader_probe.h"
#include "runner/session/startup.h"

int main(int argc, char** argv) {
    // Started as the shader probe's child: only that runs.
    if (int status = 0; GpuShaderProbe_RunIfChild(argc, argv, &status)) return status;
    OutOfMemory_Install();
    StaticTables_Build();
    int status = Velmor_Main(argc, argv);
    StaticTables_Teardown();
    return status;
}
