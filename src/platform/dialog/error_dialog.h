// The "Code Error" dialog of the runtime error report: the report's text with the
// buttons Abort, Ignore (only when the error can be ignored), Copy and Clear, over
// the message box layer. Copy puts the text on the clipboard and Clear empties it;
// both show the box again. Where no box can be shown (headless, no display) it
// answers Ignore at once, the message box layer having written the text to
// standard error.
#pragma once

enum ErrorDialogResult : int {
    ERROR_DIALOG_IGNORE = 0,
    ERROR_DIALOG_ABORT = 1,
};

// Makes the dialog record (text and whether Ignore is offered) empty.
void ErrorDialog_Init();

// Stores the text the dialog shows (with "\r\n" line ends) and whether it offers Ignore.
void ErrorDialog_SetText(const char* text, bool canIgnore);

// The stored text, or null once Clear has forgotten it.
const char* ErrorDialog_Text();
bool ErrorDialog_CanIgnore();

// Where Copy puts the text; the system clipboard (Clipboard_SetText) unless a test
// installs its own. Null restores the system clipboard.
using ErrorDialogClipboard = bool (*)(const char* text);
void ErrorDialog_SetClipboard(ErrorDialogClipboard clipboard);

// Shows the dialog modally and answers how it ended: ERROR_DIALOG_ABORT or
// ERROR_DIALOG_IGNORE.
int ErrorDialog_Show();
