// The shader probe's verdicts for a game's shaders (platform/gpu/gpu_shader_probe.h):
// each program is compiled first in a child process under limits, once per machine
// and driver: the verdict is kept in the user's cache folder
// ($XDG_CACHE_HOME or ~/.cache, velmor/shader-probe/) under a digest of the driver's
// name, the dialect and both sources, so a later start reads it instead.
#pragma once

#include <string>
#include <vector>

class CShader;

// Probes the shaders (on the OpenGL device, when the program set a probe): each
// whose probe died or overran is marked failed to compile (hasError, a message,
// a line on the log), so it never reaches the game's own context; the others are
// left for ShaderM_Compile.
void ShaderProbe_Screen(const std::vector<CShader*>& shaders);

// The cache folder (created when missing); empty when there is no home to put it in.
std::string ShaderProbe_CacheFolder();
