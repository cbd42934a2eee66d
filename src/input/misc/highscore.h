// The highscore table.
#pragma once

// Ten entries with the default name and score 0.
void Highscore_Init();
// Writes "hiscore.dat" in the save area when the table changed.
void Highscore_Save();
