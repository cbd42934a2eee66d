// The one door to the desktop's opener ("xdg-open"): url_open and its kin,
// execute_shell and the action library's webpage action all hand their target
// here, so every road gets the same checks and shares one limit. The opener is
// started with posix_spawnp, no shell (quotes, spaces and "$(...)" are plain
// text), in a process group of its own, and reaped by one thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Where a target comes from, which says what it may be.
enum class OpenerRoad {
    // url_open: a URL of an allowed scheme; anything else is refused.
    Url,
    // url_open's file of the save area or the game folder, as a file:// URL it made.
    GameFile,
    // execute_shell and action_webpage: a target with a URL scheme is taken as
    // url_open takes it (a file URL refused as url_open refuses it); a plain path
    // goes to the opener as it is.
    Shell,
};

// Hands the target to the opener: 0 when it was started; 1 when the target was
// refused or the opener could not start, logged as "OpenURL: ..." and reported as
// the runtime error "Could not launch openUrl" (a file URL on the shell's road:
// "file URI protocol not support."). A plain path of the shell's road that is
// empty or begins with '-' answers 1 with nothing said (the caller says it).
//
// A URL: backslashes become '/', and doubled slashes shrink to one except the two
// after a scheme's ':' (and the third of "file:///"); the text so converted must
// begin with http, https or mailto (in any case). A URL holding bidirectional
// controls (U+061C, U+200E/F, U+202A-202E, U+2066-2069), C1 controls
// (U+0080-009F), or invisible and line-breaking characters (U+200B-200D, U+2028,
// U+2029, U+2060, U+FEFF), as written or percent-decoded, is refused; a mailto URL
// keeps only its to, cc, bcc, subject and body fields (the others are dropped with
// a line). At most one opener starts a second, whatever the road: a call sooner is
// refused. A working folder, when given, is the opener's current folder.
int32_t Opener_Open(const char* target, OpenerRoad road, const char* folder = nullptr);
// Lets the next call start the opener whenever it comes (for tests).
void Opener_AllowNextLaunch();

// The length of the scheme the text begins with (a letter, then letters, digits,
// '+', '-' or '.', then ':'), or 0 when it has none; a single letter is a drive.
size_t Opener_SchemeLength(const char* url);
// Whether the text's scheme is "file", in any case.
bool Opener_IsFileUrl(const char* url);
// Whether the text's scheme is one the opener is handed: http, https or mailto.
bool Opener_SchemeOpens(const char* url);
// The text the opener is handed for a URL (the slash rules applied).
void Opener_Normalise(char* dest, size_t capacity, const char* url);
