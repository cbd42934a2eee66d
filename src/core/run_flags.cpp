#include "core/run_flags.h"

bool Run_HeadlessNoConsole = false;
bool Run_HeadlessNoDialogs = false;
bool Run_HeadlessExitAfterRoomCode = false;
bool Run_HeadlessNoSplash = false;
bool Run_CompiledExecution = true;
bool Run_ShowErrors = true;
bool Run_Running = false;
bool Run_Restart = false;
bool Run_Chained = false;
int32_t Run_PendingRoom = -1;
bool Run_FixedRandomSeed = false;
int32_t Run_RandomSeed = 0;
