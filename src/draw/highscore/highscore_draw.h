// draw_highscore: the highscore table (draw/highscore/highscore.h) drawn as text.
#pragma once

#include <cstdint>

// Adds the draw_highscore row; the table's builtins call it in its place
// (Highscore_SetDrawRegistrar).
void Highscore_RegisterDrawFunctions();

// Ten rows from y1, (y2 - y1) / 10 pixels apart (truncated): each name with its left
// edge at x1 and each score right-aligned to x2, in the current font, colour and
// alignment; a nameless entry draws only its score.
void Highscore_Draw(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
