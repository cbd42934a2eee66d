// The table starts with its defaults and is never changed yet, so there is nothing
// to save.
#include "input/misc/highscore.h"

void Highscore_Init() {}

void Highscore_Save() {}
