// Opening a web page or a file of the game in the user's browser: the url_open
// builtins and `OpenURL`, which hand the URL to the desktop's opener through its
// one door (data/file/desktop_opener.h: the checks, the one-a-second limit shared
// with execute_shell and the webpage action, the start without a shell). A name
// without a scheme is a file of the save area (first) or the game folder, opened
// as a file:// URL; a name beginning with '-' is refused, since the opener would
// read it as an option.
#pragma once

#include <cstdint>

#include "core/registry/builtin_table.h"

// Starts the browser on the URL: 0 when the opener was started, 1 on failure or
// refusal (logged as "OpenURL: ..." and reported as the runtime error "Could not
// launch openUrl"). Only http, https and mailto URLs pass (Opener_Open with the
// URL road says what else is refused and how a mail link is cleaned).
int32_t OpenURL(const char* url);

// What url_open does with its text: 0 when the opener was started or when the
// text was refused before it (reported), 1 when it was refused there or starting
// it failed.
int32_t URL_Open(const char* text);

// url_open, url_open_ext, url_open_full (and their Kavo_OpenURL names) and
// url_get_domain, for the platform-service builtins to register.
extern const BuiltinFunctionDef kUrlFunctions[];
extern const int32_t kUrlFunctionCount;
