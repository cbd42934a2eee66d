// The game-structure packet's sections (after its version fields): code objects
// with their bytecode, objects with their events, scripts, the names of builtin
// functions, builtin variables and script variables, the string table, the
// creation codes of rooms and placed instances, and the timelines.
#pragma once

class DebugReply;

void DebugGame_WriteStructure(DebugReply& reply);
