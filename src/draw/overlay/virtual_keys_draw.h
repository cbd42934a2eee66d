// The virtual keys (input/virtual_keys.h) drawn over the frame.
#pragma once

// Once a frame after the step: the visible slots (active or not) as white
// rectangles over the window, placed as the GUI layer lies on the application
// surface; nothing, and no vertices, when none is visible.
void Draw_VirtualKeys();
