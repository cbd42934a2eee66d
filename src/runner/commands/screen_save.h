// The screenshot command: the back buffer at the window's size as a PNG file.
#pragma once

// A null or empty name reports "Trying to save screen to empty image file name."
// (not fatal). Otherwise the back buffer is read and written as a PNG file in the
// save area; when the device gives no pixels nothing is written. Answers whether
// a file was written.
bool Command_ScreenSave(const char* fileName);
