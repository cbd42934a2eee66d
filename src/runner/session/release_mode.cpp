#include "runner/session/release_mode.h"

#include "data/ds/ds_builtins.h"

bool Run_ReleaseChecks = true;

void SetReleaseMode(bool checked) {
    Run_ReleaseChecks = checked;
    DS_InitGridAccessors(checked);
}
