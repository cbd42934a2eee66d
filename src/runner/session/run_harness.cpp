/*
 * Holds one copy of the run's hooks, all null until installed.
 */
#include "runner/session/run_harness.h"

namespace {
RunHarnessHooks g_harness;
}  // namespace

void RunHarness_Install(const RunHarnessHooks& hooks) { g_harness = hooks; }
const RunHarnessHooks& RunHarness_Hooks() { return g_harness; }
