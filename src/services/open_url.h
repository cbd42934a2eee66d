// Opening a web page or a file of the game in the user's browser: the url_open
// builtins and `OpenURL`, which hands the URL to "xdg-open" as one argument
// (posix_spawnp, no shell: quotes, spaces and "$(...)" in a URL are plain text).
// A name without a scheme is a file of the save area (first) or the game folder,
// opened as a file:// URL; a URL or name beginning with '-' is refused, since the
// launcher would read it as an option.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/registry/builtin_table.h"

// Starts the browser on the URL: 0 when the launcher was started, 1 on failure
// (logged as "OpenURL: ..." and reported as the runtime error "Could not launch
// openUrl"). Backslashes become '/', and doubled slashes shrink to one except the
// two after a scheme's ':' (and the third of "file:///"). The text so converted must
// begin with a scheme, http, https or mailto (in any case): a local path, a file
// URL or a URL of any other scheme from a game never reaches the launcher. A URL
// holding bidirectional controls (U+061C, U+200E/F, U+202A-202E, U+2066-2069) or
// C1 controls (U+0080-009F), as written or percent-decoded, is refused; a mailto
// URL keeps only its to, cc, bcc, subject and body fields (the others are dropped
// with a line). At most one launcher starts a second: a call sooner is refused
// (1). Finished launchers are reaped by one thread.
int32_t OpenURL(const char* url);
// Lets the next call start a launcher whenever it comes (for tests).
void OpenURL_AllowNextLaunch();

// The length of the scheme the text begins with (a letter, then letters, digits,
// '+', '-' or '.', then ':'), or 0 when it has none; a single letter is a drive.
size_t OpenURL_SchemeLength(const char* url);
// Whether the text's scheme is "file", in any case.
bool OpenURL_IsFileUrl(const char* url);
// Whether the text's scheme is one the launcher is handed: http, https or mailto.
bool OpenURL_SchemeOpens(const char* url);

// What url_open does with its text: 0 when the launcher was started or when the
// text was refused (reported), 1 when starting it failed.
int32_t URL_Open(const char* text);

// The text OpenURL hands to the launcher (the slash rules applied), for tests.
void OpenURL_Normalise(char* dest, size_t capacity, const char* url);

// url_open, url_open_ext, url_open_full (and their Kavo_OpenURL names) and
// url_get_domain, for the platform-service builtins to register.
extern const BuiltinFunctionDef kUrlFunctions[];
extern const int32_t kUrlFunctionCount;
