// The release-mode switch behind qsl_release_mode: whether the builtins that come
// in a checked and a fast form run their checked forms. Checked at start.
#pragma once

#include "runner/run_state.h"  // RunVars.ReleaseChecks: true while the checked forms are bound

// Stores the flag and rebinds the two-form builtins: ds_grid_set and ds_grid_get
// (DS_InitGridAccessors). The vertex builder's element builtins join this switch
// when the vertex builder exists.
void SetReleaseMode(bool checked);
