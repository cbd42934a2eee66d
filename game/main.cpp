// quasivex: the runner with Quasivex compiled in.
#include "core/memory_manager.h"
#include "core/static_tables.h"
#include "runner/session/startup.h"

int main(int argc, char** argv) {
    OutOfMemory_Install();
    StaticTables_Build();
    int status = Velmor_Main(argc, argv);
    StaticTables_Teardown();
    return status;
}
