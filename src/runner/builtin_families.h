// Installs the registrar of every builtin family whose subsystem is linked into
// the runner, before the game data's general information registers them.
#pragma once

void Runner_InstallBuiltinFamilies();
