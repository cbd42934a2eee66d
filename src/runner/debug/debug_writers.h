// The record writers the debugger's commands share: value records, instance
// records and variable lists, in the link's field kinds.
#pragma once

#include <cstdint>

class CInstance;
class DebugReply;
class DebugRequest;
struct ScriptValue;

constexpr int32_t DEBUG_INSTANCE_ID_BASE = 100000;
constexpr int32_t DEBUG_LOCAL_ID_BASE = 200000;

// The kind word, then the payload its kind carries (a missing value is undefined).
void DebugWrite_Value(DebugReply& reply, const ScriptValue* value);
// The 79 fixed fields, then the instance variables.
void DebugWrite_Instance(DebugReply& reply, CInstance* instance);
// u32 count, then {s32 id base + slot, value} for every slot not unset; u32 0 when
// disabled or without slots.
void DebugWrite_Variables(DebugReply& reply, const ScriptValue* slots, bool enabled, int32_t idBase, int32_t count);

// Commands 8, 11 and 12.
void DebugCmd_Objects(DebugRequest& request, DebugReply& reply);
void DebugCmd_VMState(DebugRequest& request, DebugReply& reply);
void DebugCmd_Arrays(DebugRequest& request, DebugReply& reply);
// Command 18: s32 -1 for an id that names nothing readable, and on the service thread.
void DebugCmd_Surfaces(DebugRequest& request, DebugReply& reply);
// Command 10, and the end of the watches' placeholder instance (the debugger left).
void DebugCmd_Watches(DebugRequest& request, DebugReply& reply);
void DebugWatch_Forget();
// The watches' state back to its start (the end of a game; never while a watch runs).
void DebugWatch_Reset();
// The commands' caches (the fields' builtin variables, the blocks' instruction
// starts) back to their start (the end of a game).
void DebugCmd_Reset();
