/*
 * Stores the flag first, then rebinds both groups of builtins to match it.
 */
#include "runner/session/release_mode.h"

#include "data/ds/builtins/ds_builtins.h"
#include "render/vertex/vertex_builder.h"

void SetReleaseMode(bool checked) {
    RunVars.ReleaseChecks = checked;
    DS_InitGridAccessors(checked);
    VertexBuilder_RegisterFastBuiltins(checked);
}
