// Runtime errors of the game: logged, kept for error_last, and shown in the
// "Code Error" dialog unless headless. A fatal error ends the run.
#pragma once

// A fatal runtime error. The format is the caller's own: texts from scripts or
// files are passed as "%s" arguments, never as the format.
void Error_Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Builds the full report (place, call stack) and shows it unless an error already
// ended the run.
void ReportRuntimeError(const char* message, bool fatal);

// Shows a finished report; answers whether the run ends.
bool Error_Show(const char* text, bool fatal);
