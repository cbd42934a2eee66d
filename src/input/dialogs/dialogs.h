// The game's dialogs: the modal message, question, text query and file choosers,
// and the asynchronous message, question, text query and login, answered through
// the asynchronous request list as Other event 63 (DIALOG_EVENT_SUBTYPE).
//
// One provider, three back ends:
//   - the message box layer (platform/dialog) for the modal message and question
//     (Yes and No, neither taken by Escape);
//   - a helper program (zenity, else kdialog, looked up on PATH when a dialog
//     opens) for text entry, the login, the file choosers and every asynchronous
//     dialog. It starts with posix_spawnp and an argv vector, never a shell; the
//     answer is read from its standard output. An asynchronous dialog's program is
//     polled on each visit of the request-list drain; a modal one is waited for
//     while the window's events are pumped;
//   - a script of answers, for tests and unattended runs (Dialog_UseScript).
// Without a helper program asynchronous messages and questions use a blocking box,
// and text, login and file dialogs answer as cancelled, logged. A question nothing
// can show answers No (logged); a modal text query nothing can show keeps its
// default text.
//
// A login password is never prefilled and never logged; answer texts holding one
// are wiped once delivered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t DIALOG_EVENT_SUBTYPE = 63;
// The longest default or answer text kept, in bytes.
constexpr size_t DIALOG_TEXT_MAX = 8193;
// The longest default file name, in bytes, and the longest chosen path accepted
// (a longer one is refused, never cut).
constexpr size_t DIALOG_FILE_NAME_MAX = 259;
constexpr size_t DIALOG_PATH_MAX = 4095;

enum class DialogKind : int32_t { InputQuery = 0, Question = 1, Message = 2, Login = 3, OpenFile = 4, SaveFile = 5 };

// What a dialog shows. Texts are UTF-8 with their line breaks in.
struct DialogRequest {
    DialogKind kind = DialogKind::Message;
    bool modal = true;
    std::string caption;
    std::string prompt;       // the prompt, question or message
    std::string defaultText;  // the text query's default; the login's user name; the chooser's file name
    std::string filter;       // choosers: "description|pattern|description|pattern..."
    std::string folder;       // choosers: the initial folder (may be empty)
    std::string title;        // choosers: the title (may be empty)
};

// How a dialog ended.
struct DialogAnswer {
    bool confirmed = false;  // OK, Yes, a file chosen
    std::string text;        // the text typed, the chosen path, the login's user name
    std::string password;    // the login's password
};

// ---- Modal dialogs (each leaves full screen first) ----------------------------------

// A question: true for Yes. Logs "Finished dialog - IDOK" or "- IDCANCEL".
bool Dialog_Question(const char* caption, const char* prompt);
// A text query: true when confirmed, *answer then the text; false when cancelled.
bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, std::string* answer);
// The file choosers: the chosen path (absolute), or false when cancelled, refused
// or not shown. A chosen path is entered in the read (open) or write (save) list
// of allowed paths. The save chooser adds the filter's first extension to a name
// that has none.
bool Dialog_GetOpenFileName(const char* filter, const char* name, const char* folder, const char* title,
                            std::string* path);
bool Dialog_GetSaveFileName(const char* filter, const char* name, const char* folder, const char* title,
                            std::string* path);

// ---- Asynchronous dialogs -------------------------------------------------------------

// Each leaves full screen, queues the request and answers its id; the queued
// dialogs open one at a time in the order asked.
int32_t Dialog_ShowMessageAsync(const char* caption, const char* text);
int32_t Dialog_ShowQuestionAsync(const char* caption, const char* text);
int32_t Dialog_GetStringAsync(const char* caption, const char* prompt, const char* defaultText);
// The password given is not shown (never prefilled).
int32_t Dialog_LoginAsync(const char* userName, const char* password);

// Whether an asynchronous dialog is open, and how many wait behind it.
bool Dialog_AsyncOpen();
int32_t Dialog_QueuedCount();

// Shut-down and tests: ends an open helper program (reaped), forgets the queue
// (the requests themselves belong to the request list) and the script.
void Dialog_Shutdown();

// ---- The script of answers ----------------------------------------------------------

// On: every dialog takes the next scripted answer instead of showing anything (a
// dialog finding none is one nothing could show). Off: the real back ends.
void Dialog_UseScript(bool on);
void Dialog_ScriptAnswer(const DialogAnswer& answer);
// The requests the script answered or met, oldest first (cleared by Dialog_UseScript).
const std::vector<DialogRequest>& Dialog_ScriptSeen();

// ---- The helper program -------------------------------------------------------------

// The helper program's argv for a request ("zenity" or "kdialog" as tool), and how
// its output and exit status make the answer. Exposed for tests.
std::vector<std::string> DialogTool_Arguments(const std::string& tool, const DialogRequest& request);
DialogAnswer DialogTool_Answer(const std::string& tool, const DialogRequest& request, int exitStatus,
                               const std::string& output);
// The helper program found on PATH ("zenity", else "kdialog"), or empty.
std::string DialogTool_Find();
