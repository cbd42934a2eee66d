// How long ago the first quit signal came (PlatformEvents_CatchQuitSignals).
#pragma once

// Seconds since the first quit signal came (0 when none came).
double PlatformEvents_QuitSignalAge();
