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

// Probes the shaders (on the OpenGL device, while on), waiting for the verdicts up
// to the probe's budget: a shader the compiler refused is marked failed (hasError,
// the compiler's message); one whose compile overran, or that has no verdict yet,
// is marked not ready (CShader::notReady), so it never reaches the game's own
// context and setting it draws as with no shader. Those found to compile are left
// for ShaderM_Compile. Shaders without a verdict when the budget is spent are probed
// on while the game runs.
void ShaderProbe_Screen(const std::vector<CShader*>& shaders);

// Takes the verdicts the probe reached while the game ran: a shader found to
// compile is compiled in the game's context now, one the compiler refused is marked
// failed. Called on the game's thread at the start of each frame.
void ShaderProbe_TakeVerdicts();

// Stops a probe still running (its children ended with it) and forgets its shaders.
void ShaderProbe_Stop();
