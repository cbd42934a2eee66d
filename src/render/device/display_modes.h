// The display-mode operations of the display_* builtins, over the first display.
// Full screen never switches the display's mode (it covers the desktop in its own
// mode), so setting a mode succeeds only for the mode the display already has.
#pragma once

#include <cstdint>

int32_t Display_GetWidth();
int32_t Display_GetHeight();
// -1 when the current mode cannot be read.
int32_t Display_GetFrequency();
int32_t Display_GetColourDepth();
// Values of 0 or less are left out of the test.
bool Display_TestMode(int32_t width, int32_t height, int32_t frequency, int32_t depth);
bool Display_SetMode(int32_t width, int32_t height, int32_t frequency, int32_t depth);
bool Display_SetSize(int32_t width, int32_t height);
bool Display_SetFrequency(int32_t frequency);
bool Display_SetColourDepth(int32_t depth);
// The last mode the setters asked of the display: the parts above 0, others 0 (left
// as they are); all 0 before the first request.
struct DisplayModeRequest {
    int32_t width = 0;
    int32_t height = 0;
    int32_t frequency = 0;
    int32_t depth = 0;
};
DisplayModeRequest Display_LastRequest();
// Forgets the last request (all 0 again).
void Display_ForgetRequest();
// The mouse on the desktop; `Display_SetMouse` moves it only while the window has the focus.
int32_t Display_GetMouseX();
int32_t Display_GetMouseY();
void Display_SetMouse(int32_t x, int32_t y);
// The display's orientation: always 0 (landscape) on this platform.
int32_t Display_GetOrientation();
