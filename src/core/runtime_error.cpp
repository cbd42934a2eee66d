// Minimal error report: logs the text and ends the run on a fatal error. The full
// report (event place, call stack, dialog) replaces this.
#include "core/runtime_error.h"

#include <cstdarg>
#include <cstdlib>

#include "core/console.h"
#include "core/format.h"
#include "core/run_flags.h"

namespace {
bool g_errorAbort = false;
}

void Error_Fatal(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    Format_BoundedV(text, sizeof text, format, args);
    va_end(args);
    ReportRuntimeError(text, true);
    if (Run_Chained) {
        Run_PendingRoom = -100;
        return;
    }
    std::exit(1);
}

void ReportRuntimeError(const char* message, bool fatal) {
    if (g_errorAbort) return;
    Error_Show(message, fatal);
}

bool Error_Show(const char* text, bool fatal) {
    if (g_errorAbort) return false;
    MessageConsole->Output("ERROR!!! :: %s\n", text ? text : "");
    if (fatal) {
        g_errorAbort = true;
        Run_PendingRoom = -400;
    }
    return fatal;
}
