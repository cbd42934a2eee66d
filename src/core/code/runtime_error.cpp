#include "core/code/runtime_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/code/current_event.h"
#include "core/code/event_names.h"
#include "core/code/fatal_exit.h"
#include "core/code/line_table.h"
#include "core/console.h"
#include "core/format.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"
#include "core/value/value.h"
#include "platform/dialog/error_dialog.h"

bool Error_Aborting = false;
bool Error_Pending = false;
bool Error_WatchEvaluation = false;
bool Error_Occurred = false;
bool Error_AbortOnError = false;

namespace {

constexpr size_t kFatalTextSize = 1024;
constexpr size_t kHeaderSize = 32 * 1024;
constexpr char kRuleOfHashes[] =
    "############################################################################################\n";
constexpr char kRuleOfDashes[] =
    "--------------------------------------------------------------------------------------------\n";
static_assert(sizeof kRuleOfHashes == 92 + 2 && sizeof kRuleOfDashes == 92 + 2, "rules are 92 characters");
constexpr char kObjectRoutinePrefix[] = "qsl_Object";
constexpr char kRuleOfUnderscores[] = "___________________________________________";
static_assert(sizeof kRuleOfUnderscores == 43 + 1, "the dialog rule is 43 underscores");
constexpr char kTabAsBlanks[] = "       ";
// Console texts are cut at 4 KB and stream texts at 16 KB: long texts go in pieces.
constexpr int kOutputPiece = 4000;

ErrorInterpreterHooks g_interpreter;
ErrorServiceHooks g_services;
ErrorExitHook g_exitHook = nullptr;
SharedString* g_lastText = nullptr;

// Shader form of the report: set only while ReportShaderError runs.
const char* g_shaderName = nullptr;
bool g_shaderFragmentFailed = false;
// The event type of the load form: set only while ReportCodeLoadError runs.
constexpr int32_t kEventTypeCodeLoad = -2;
const char* g_loadCodeName = nullptr;

void AppendText(TErrStreamConsole& stream, const char* text) {
    for (size_t left = std::strlen(text); left > 0;) {
        const int piece = left > static_cast<size_t>(kOutputPiece) ? kOutputPiece : static_cast<int>(left);
        stream.Output("%.*s", piece, text);
        text += piece;
        left -= static_cast<size_t>(piece);
    }
}

// "ERROR!!! :: %s\n" on the message console, in pieces when the text is long.
void LogErrorLine(const char* text) {
    const size_t length = std::strlen(text);
    if (length < static_cast<size_t>(kOutputPiece)) {
        MessageConsole->Output("ERROR!!! :: %s\n", text);
        return;
    }
    MessageConsole->Output("%s", "ERROR!!! :: ");
    for (size_t left = length; left > 0;) {
        const int piece = left > static_cast<size_t>(kOutputPiece) ? kOutputPiece : static_cast<int>(left);
        MessageConsole->Output("%.*s", piece, text);
        text += piece;
        left -= static_cast<size_t>(piece);
    }
    MessageConsole->Output("%s", "\n");
}

// A compiled object routine ("qsl_Object_<object>_<event>_<n>") names its action:
// the number formed by its trailing digits.
void TakeActionFromRoutine(const char* routine, int32_t* action) {
    if (routine == nullptr || std::strncmp(routine, kObjectRoutinePrefix, sizeof kObjectRoutinePrefix - 1) != 0) {
        return;
    }
    const char* end = routine + std::strlen(routine);
    const char* digits = end;
    while (digits > routine && digits[-1] >= '0' && digits[-1] <= '9') --digits;
    int64_t value = 0;
    for (const char* d = digits; d < end && value <= INT32_MAX; ++d) value = value * 10 + (*d - '0');
    *action = value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// The line and routine of a bytecode position, when its code has a line table.
struct PositionLine {
    const LineTableEntry* entry = nullptr;
    int32_t line = -1;
    char* routine = nullptr;  // MemoryManager copy, or null

    PositionLine() = default;
    PositionLine(const PositionLine&) = delete;
    PositionLine& operator=(const PositionLine&) = delete;
    ~PositionLine() { MEM_FREE(routine); }

    void Look(const ErrorCodePosition& position) {
        entry = LineTable_Find(position.lineTable, position.pc);
        line = Source_GetLine(entry, position.sourceText, &routine);
    }
    const char* Name(const ErrorCodePosition& position) const {
        if (routine != nullptr) return routine;
        return position.codeName != nullptr ? position.codeName : "";
    }
};

// error_last: the text of the last shown error, in a new record.
void KeepLastText(const char* text) {
    SharedString_Release(g_lastText);
    g_lastText = SharedString::New(text);
}

void FormatHeader(char* header, const char* message, bool fatal, int32_t action) {
    const char* prefix = fatal ? "FATAL " : "";
    if (event_type == -1) {
        const char* stage = g_shaderFragmentFailed ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                                   : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
        Format_Bounded(header, kHeaderSize, "%s%s\n\n\n%s\n", stage, g_shaderName != nullptr ? g_shaderName : "",
                       message);
    } else if (event_type == kEventTypeCodeLoad) {
        Format_Bounded(header, kHeaderSize, "%sERROR in\n%s:\n\n\n%s", prefix,
                       g_loadCodeName != nullptr ? g_loadCodeName : "", message);
    } else if (event_type == kEventTypeTimelineMoment) {
        Format_Bounded(header, kHeaderSize, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s",
                       prefix, action, event_number, Event_TimelineName(event_object), message);
    } else {
        // Both names live in shared buffers of their own, so they can be used together.
        const char* eventName = Event_GetDebugName(event_type, event_number);
        Format_Bounded(header, kHeaderSize, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix,
                       action, eventName, Event_ObjectName(event_object), message);
    }
}

}  // namespace

void Error_SetInterpreterHooks(const ErrorInterpreterHooks& hooks) { g_interpreter = hooks; }
const ErrorInterpreterHooks& Error_InterpreterHooks() { return g_interpreter; }
void Error_SetServiceHooks(const ErrorServiceHooks& hooks) { g_services = hooks; }
const ErrorServiceHooks& Error_ServiceHooks() { return g_services; }
SharedString* Error_GetLastText() { return g_lastText; }

void Error_SetLastText(SharedString* text) {
    if (text != nullptr) text->Inc();
    SharedString_Release(g_lastText);
    g_lastText = text;
}

void Error_ResetRun() {
    Error_Aborting = false;
    Error_Pending = false;
}

void Error_Fatal(const char* format, ...) {
    if (Error_WatchEvaluation) {
        Error_Pending = true;
        return;
    }
    char text[kFatalTextSize];
    va_list args;
    va_start(args, format);
    Format_BoundedV(text, sizeof text, format, args);
    va_end(args);
    ReportRuntimeError(text, true);
    if (RunFlags.Chained) {
        Run_RequestEndGame();
        return;
    }
    Error_ExitProcess(1);
}

void Error_SetExitHook(ErrorExitHook hook) { g_exitHook = hook; }
ErrorExitHook Error_ExitHook() { return g_exitHook; }

void Error_ExitProcess(int status) {
    if (g_exitHook != nullptr) g_exitHook(status);
    std::exit(status);
}

void ReportRuntimeError(const char* message, bool fatal) {
    if (message == nullptr) message = "";
    int32_t action = event_action + 1;

    ErrorCodePosition current;
    const bool running = g_interpreter.current != nullptr && g_interpreter.current(&current);
    PositionLine here;
    if (running && current.lineTable != nullptr) {
        here.Look(current);
        TakeActionFromRoutine(here.routine, &action);
    }

    TErrStreamConsole stack;
    const int32_t frames = running && g_interpreter.frameCount != nullptr ? g_interpreter.frameCount() : 0;
    if (frames > 0) {
        stack.Output("%s", kRuleOfDashes);
        stack.Output("stack frame is\n%s (line %d)\n", here.Name(current), here.line);
        for (int32_t i = 0; i < frames; ++i) {
            ErrorCodePosition frame;
            if (g_interpreter.frame == nullptr || !g_interpreter.frame(i, &frame)) break;
            if (frame.lineTable == nullptr) {
                stack.Output("%s\n", frame.codeName != nullptr ? frame.codeName : "");
                continue;
            }
            PositionLine caller;
            caller.Look(frame);
            TakeActionFromRoutine(caller.routine, &action);
            stack.Output("called from - %s (line %d) - ", caller.Name(frame), caller.line);
            AppendText(stack, Source_GetLineText(caller.entry, frame.sourceText));
            stack.Output("%s", "\n");
        }
    }

    char* header = static_cast<char*>(MEM_ALLOC_CLEAR(kHeaderSize));
    FormatHeader(header, message, fatal, action);

    TErrStreamConsole report;
    report.Output("%s", kRuleOfHashes);
    AppendText(report, header);
    report.Output("%s", "\n");
    MEM_FREE(header);
    if (running) {
        if (current.lineTable != nullptr) {
            report.Output(" at %s (line %d) - ", here.Name(current), here.line);
            AppendText(report, Source_GetLineText(here.entry, current.sourceText));
            report.Output("%s", "\n");
        } else {
            report.Output("at %s\n", current.codeName != nullptr ? current.codeName : "");
        }
    }
    report.Output("%s", kRuleOfHashes);
    AppendText(report, stack.Text());

    if (!Error_Aborting) Error_Show(report.Text(), fatal);
}

void ReportShaderError(const char* shaderName, bool fragmentFailed, const char* message) {
    const int32_t savedType = event_type;
    const char* savedName = g_shaderName;
    const bool savedStage = g_shaderFragmentFailed;
    event_type = -1;
    g_shaderName = shaderName;
    g_shaderFragmentFailed = fragmentFailed;
    ReportRuntimeError(message, true);
    event_type = savedType;
    g_shaderName = savedName;
    g_shaderFragmentFailed = savedStage;
}

void ReportCodeLoadError(const char* codeName, const char* message) {
    const int32_t savedType = event_type;
    const char* savedName = g_loadCodeName;
    event_type = kEventTypeCodeLoad;
    g_loadCodeName = codeName;
    ReportRuntimeError(message, true);
    event_type = savedType;
    g_loadCodeName = savedName;
}

char* Error_DialogText(const char* text) {
    if (text == nullptr) text = "";
    // Every character takes at most 7 bytes (a tab); the rule and line ends are fixed.
    const size_t length = std::strlen(text);
    const size_t capacity = length * (sizeof kTabAsBlanks - 1) + sizeof kRuleOfUnderscores + 8;
    char* out = static_cast<char*>(MEM_ALLOC(capacity));
    size_t n = 0;
    auto put = [&](const char* s, size_t count) {
        std::memcpy(out + n, s, count);
        n += count;
    };
    put("\r\n", 2);
    put(kRuleOfUnderscores, sizeof kRuleOfUnderscores - 1);
    put("\r\n", 2);
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            put("\r\n", 2);
            if (text[i + 1] == '\r' || text[i + 1] == '\n') ++i;
        } else if (c == '\t') {
            put(kTabAsBlanks, sizeof kTabAsBlanks - 1);
        } else {
            out[n++] = c;
        }
    }
    out[n] = '\0';
    return out;
}

bool Error_FormatDialogText(const char* text, bool canIgnore) {
    char* shown = Error_DialogText(text);
    ErrorDialog_SetText(shown, canIgnore);
    bool abort = false;
    if (g_services.debuggerConnected != nullptr && g_services.debuggerConnected()) {
        if (g_services.showInDebugger != nullptr) g_services.showInDebugger(shown);
    } else {
        abort = ErrorDialog_Show() == ERROR_DIALOG_ABORT;
    }
    MEM_FREE(shown);
    return abort;
}

bool Error_Show(const char* text, bool fatal) {
    if (Error_Aborting) return true;  // an earlier error ends the run: nothing is shown
    if (text == nullptr) text = "";
    if (Error_AbortOnError) fatal = true;
    // From here on a fatal error owns the run: errors raised while it is shown are not.
    if (fatal) Error_Aborting = true;

    bool shown = false;
    if (!RunFlags.HeadlessNoDialogs) {
        if (g_services.leaveFullScreen != nullptr) g_services.leaveFullScreen();
        if (RunFlags.ShowErrors) {
            shown = true;
            if (Error_FormatDialogText(text, !fatal) && !fatal) {
                fatal = true;
                Error_Aborting = true;
            }
        }
    }
    if (g_services.clearInput != nullptr) g_services.clearInput();

    KeepLastText(text);

    if (!Error_WatchEvaluation) {
        LogErrorLine(text);
        // Without a dialog the console may be off (headless): standard error always
        // carries the error.
        if (!shown) {
            std::fprintf(stderr, "ERROR!!! :: %s\n", text);
            std::fflush(stderr);
        }
    }
    Error_Occurred = true;

    if (fatal) {
        Error_Aborting = true;
        Run_RequestAbort();
        if (g_services.postQuit != nullptr) g_services.postQuit();
    }
    return fatal;
}
