// The shader probe's verdicts for a game's shaders (platform/gpu/gpu_shader_probe.h):
// each program is compiled first in a child process under limits, once per machine,
// driver and runner build. A verdict the child reached itself (compiles, fails with
// its message, overran) is kept in the user's cache folder ($XDG_CACHE_HOME or
// ~/.cache, velmor/shader-probe/), a file named by a digest of its key that holds
// the key whole (the driver's renderer and version, the runner's build, the dialect,
// both sources), so a later start reads it instead when the key inside matches.
// Only the game's own source that a verdict says compiles reaches the game's context.
#pragma once

#include <vector>

class CShader;

// On from the program's start (Velmor_Main) to its end; off, shaders compile in the
// calling process as they are (a test that loads shaders without the runner).
void ShaderProbe_SetOn(bool on);

// Probes the shaders (on the OpenGL device, while on): each the probe did not find
// to compile is marked failed to compile (hasError, a message, a line on the log),
// so it never reaches the game's own context; the others are left for
// ShaderM_Compile.
void ShaderProbe_Screen(const std::vector<CShader*>& shaders);
