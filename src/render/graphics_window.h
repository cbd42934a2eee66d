// The main window of the runner, over the platform window layer.
#pragma once

#include <cstdint>

// Creates the main window with the game's client size and general flags (1 full
// screen, 0x40 sizeable, 0x4000 borderless); logs "Failed to create mainwindow"
// when it cannot be made.
void Window_Create(int32_t width, int32_t height, uint32_t generalFlags);
bool Window_Exists();
// Destroys the main window, if any, and forgets it.
void Window_Destroy();
