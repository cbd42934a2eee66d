// The runner's diagnostic overlay, drawn over every frame before it is presented
// (called by the frame loop after the step's drawing): a bar graph of the frame's
// timing marks, a frames-per-second line with the frame's texture changes and batch
// draws, and an information panel (opened by a sequence of clicks) from which the
// graph and the audio debug pages are switched. Its switches, the timing marks, the
// frame-rate measure and the text in the debug font are the renderer's
// (render/debug/debug_overlay.h); the clicks read the input module, the graph stops
// while the debugger pauses the game.
//
// Main thread only.
#pragma once

#include <cstdint>

// Once a frame, at the end of its drawing: measures the frame (Debug_MeasureFrame),
// handles the overlay's clicks and draws what the flags ask for (with a device).
void Debug_DrawOverlay();

// What the information panel shows of the game: its name and version, and whether
// the marker collected while the objects were read is set. Null name: no game.
void Debug_SetGameInfo(const char* name, int32_t versionMajor, int32_t versionMinor, bool marker);

// The overlay's clicks (part of Debug_DrawOverlay; exposed for the tests): the
// click-sequence step, one frame's handling, and the step back to 0.
int32_t Debug_ClickStep();
void Debug_HandleOverlayInput();
void Debug_ResetClicks();

// The panel as a process starts: no game shown, no clicks counted.
void Debug_ResetPanel();
