// velmor: the game runner.
#include <cstdio>

#include "core/console.h"
#include "core/memory_manager.h"

namespace {
const char kUsage[] =
    "Velmor game runner\n"
    "usage: velmor [-game FILE] [-headless] [-output FILE] [-debugoutput FILE] [switches...]\n";
}

int main(int argc, char** argv) {
    OutOfMemory_Install();
    LogConsole->Output("%s", kUsage);
    return 0;
}
