// The end of the process after a fatal runtime error outside a chained game
// (Error_Fatal, the interpreter's errors). The runner installs a hook that frees the
// loaded game first, as a normal end of the run frees it.
#pragma once

using ErrorExitHook = void (*)(int status);  // never returns

void Error_SetExitHook(ErrorExitHook hook);
ErrorExitHook Error_ExitHook();
// Ends the process with `status`, through the hook when one is installed.
[[noreturn]] void Error_ExitProcess(int status);
