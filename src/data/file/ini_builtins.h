// The current INI of the ini_* builtins: at most one CIniFile is open at a time.
// The compiled game calls the open, read-real and write-real operations directly.
#pragma once

class CIniFile;

// Closes the current INI (written when changed, then destroyed) and opens the
// named file (read from the save area when it is there, else from the game
// folder; written to the save area). A null name changes nothing.
void Ini_Open(const char* name);
// Closes the current INI and makes an unnamed one (never written) from the text.
void Ini_OpenFromString(const char* text);
// The key's value read as a decimal real (0 when it does not start like one),
// else the default; with no INI open, the error and the default.
double Ini_ReadReal(const char* section, const char* key, double defaultValue);
// Writes the real as "%f" text.
void Ini_WriteReal(const char* section, const char* key, double value);
// The current INI, or null.
CIniFile* Ini_Current();
// Shut-down: writes the current INI when it has changed and destroys it.
void Ini_Shutdown();
