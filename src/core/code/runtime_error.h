// Runtime errors of the game. A report names where the error happened (the event or
// timeline moment, the object, the action number and the script call stack); it is
// logged, kept for error_last and, unless headless or show-errors is off, shown in
// the "Code Error" dialog, where a non-fatal error can be ignored and Abort makes it
// fatal. A fatal error ends the process with status 1, or only the run when the
// game was chain-loaded with a game to return to.
#pragma once

#include <cstdint>

struct SharedString;
class VMBuffer;

// The report's state; Error_Reset puts it back as a process starts.
struct RuntimeErrorState {
    bool Aborting = false;         // an error ends the run: no further error is shown
    bool Pending = false;          // an error was raised while a watch expression ran
    bool WatchEvaluation = false;  // the remote debugger is evaluating an expression
    bool Occurred = false;         // set by every shown error (error_occurred)
    // Mirrors the game option that makes every shown runtime error fatal.
    bool AbortOnError = false;
};
// Main thread only.
extern RuntimeErrorState RuntimeError;

// A fatal runtime error. The format is the caller's own: texts from scripts or
// files are passed as "%s" arguments, never as the format. Formatted into 1024
// bytes; returns only when a watch expression runs or the game was chain-loaded.
void Error_Fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Builds the full report (place, call stack) and shows it unless an error already
// ended the run.
void ReportRuntimeError(const char* message, bool fatal);

// Reports a shader's compile error as a fatal error in the shader form of the
// report, naming the shader and the stage that failed.
void ReportShaderError(const char* shaderName, bool fragmentFailed, const char* message);

// Reports a fatal error found while the game is loaded in code that no event runs
// (a script, a room's creation code): the report names the code instead of an
// event. Code of an event is reported through ReportRuntimeError with that event
// current.
void ReportCodeLoadError(const char* codeName, const char* message);

// Shows a finished report: logs it, keeps it for error_last and shows the dialog.
// Answers whether the run ends (the error was fatal, the player chose Abort, or an
// earlier error already ends the run, in which case nothing is shown).
bool Error_Show(const char* text, bool fatal);

// Converts the text for the dialog and shows it (or hands it to the remote
// debugger, which holds the game until it resumes). Answers whether Abort was chosen.
bool Error_FormatDialogText(const char* text, bool canIgnore);

// The dialog's form of a report: a rule of underscores, "\r\n" line ends (a CR LF
// or LF CR pair, or any two line ends in a row, make one), tabs as 7 blanks.
// The answer is a MemoryManager block: free it with MEM_FREE.
char* Error_DialogText(const char* text);

// The text of the last shown error (error_last); null before the first. The
// module keeps its reference: take one of your own to keep it.
SharedString* Error_GetLastText();
// Replaces the kept text with a reference to `text` (null: none), as assigning
// error_last does.
void Error_SetLastText(SharedString* text);
// No kept text and RuntimeError as a process starts.
void Error_Reset();

// A position in running bytecode, as the interpreter describes it to the report.
struct ErrorCodePosition {
    const char* codeName = nullptr;       // the code object's name
    const VMBuffer* lineTable = nullptr;  // null without debug information
    const char* sourceText = nullptr;     // the code's source text, or null
    int32_t pc = 0;                       // byte offset of the current instruction
};

// How the report reads the interpreter's call stack; the interpreter installs these.
// Unset, the report has no interpreter position and no stack text.
struct ErrorInterpreterHooks {
    // The innermost running bytecode; false when no bytecode runs.
    bool (*current)(ErrorCodePosition* out) = nullptr;
    // Call frames of the current run (0 when none).
    int32_t (*frameCount)() = nullptr;
    // Frame `index`, from the innermost outward; false for a frame without code.
    bool (*frame)(int32_t index, ErrorCodePosition* out) = nullptr;
};
void Error_SetInterpreterHooks(const ErrorInterpreterHooks& hooks);
const ErrorInterpreterHooks& Error_InterpreterHooks();

// Services of other subsystems that a shown error uses; each may stay unset.
struct ErrorServiceHooks {
    void (*leaveFullScreen)() = nullptr;                 // the window, before the dialog shows
    void (*clearInput)() = nullptr;                      // all keyboard and mouse state (IO_Clear)
    bool (*debuggerConnected)() = nullptr;               // the remote debugger link is up
    void (*showInDebugger)(const char* text) = nullptr;  // the debugger shows it and holds the game until it resumes
    void (*postQuit)() = nullptr;                        // asks the frame loop to end
};
void Error_SetServiceHooks(const ErrorServiceHooks& hooks);
const ErrorServiceHooks& Error_ServiceHooks();

// Clears the error-abort and error-pending flags: a chain-loaded game starts clean.
void Error_ResetRun();
