// The initialisation and finalisation functions of the game's extension packages,
// run when the game starts and ends.
#pragma once

// Over the packages and their files in order, each file's initialisation
// (finalisation) function: a script of that name when there is one, else the
// package's function of that name. Self and other are a temporary instance at
// (0, 0) with id 0 and object 0, made without a Create event. A script that fails
// or a name found nowhere is a fatal error ("Could not locate initialization
// function %s" / "Could not locate finalization function %s") and answers false
// at once; the game then does not start its first room.
bool Extension_CallInitFunctions();
bool Extension_CallFinalFunctions();
