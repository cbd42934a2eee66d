// The folder removed on the process's abrupt ends. The out-of-memory end leaves
// through _Exit, so the exit handlers that remove the run's temporary folder do
// not run there; the folder's owner names it here and that end removes it first.
#pragma once

// Names the folder (an absolute path; null or "" forgets it). A path that does not
// fit the fixed buffer is not kept.
void ExitFolder_Set(const char* path);
// The folder named, or "" when none is.
const char* ExitFolder_Get();
// Removes the folder and what it holds (links are removed, never followed) and
// forgets it. Allocates nothing and makes only async-signal-safe calls, so it
// serves an end where memory has run out. False when something was left.
bool ExitFolder_Remove();
