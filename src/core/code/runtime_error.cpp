/*
 * Builds, shows and records runtime errors. Error_Fatal and the shader and load reports feed
 * ReportRuntimeError, which joins a header, the failing line and the call stack into one text for
 * Error_Show. Error_Show decides whether the text gets a dialog, logs it and, for a fatal error,
 * asks the run to end. The interpreter and the services are reached through optional hooks, each
 * tested before its call. Once RuntimeError.Aborting is set, later errors are silent until
 * Error_ResetRun or Error_Reset clears it.
 */
#include "core/code/runtime_error.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

constinit RuntimeErrorState RuntimeError;

namespace {

constexpr size_t kFatalTextSize = 1024;
// Too large to put on the stack in the middle of an error, so each report allocates its header and
// frees it once it is copied.
constexpr size_t kHeaderSize = 32 * 1024;
constexpr char kRuleOfHashes[] =
    "############################################################################################\n";
constexpr char kRuleOfDashes[] =
    "--------------------------------------------------------------------------------------------\n";
// The two extra bytes are the line feed and the terminator.
static_assert(sizeof kRuleOfHashes == 92 + 2 && sizeof kRuleOfDashes == 92 + 2, "rules are 92 characters");
constexpr char kObjectRoutinePrefix[] = "qsl_Object";
constexpr char kRuleOfUnderscores[] = "___________________________________________";
static_assert(sizeof kRuleOfUnderscores == 43 + 1, "the dialog rule is 43 underscores");
constexpr char kTabAsBlanks[] = "       ";
// Console texts are cut at 4 KB and stream texts at 16 KB: long texts go in pieces.
constexpr int kOutputPiece = 4000;

// The hooks the wiring installs at every start.
struct Hooks {
    ErrorInterpreterHooks interpreter;
    ErrorServiceHooks services;
    ErrorExitHook exitHook = nullptr;
};
// Kept apart from g_report so that Error_Reset can overwrite the report state without losing the
// installed hooks.
Hooks g_hooks;

// The event type of the load form.
constexpr int32_t kEventTypeCodeLoad = -2;

// The report's own state, which Error_Reset puts back.
struct ReportState {
    SharedString* lastText = nullptr;  // error_last (a reference of the module's)
    // Shader form of the report: set only while ReportShaderError runs.
    const char* shaderName = nullptr;
    // Chooses between the fragment and the vertex heading in FormatHeader.
    bool shaderFragmentFailed = false;
    // The load form: set only while ReportCodeLoadError runs.
    const char* loadCodeName = nullptr;
};
ReportState g_report;

// Text goes out through "%.*s", so percent signs in a message are printed and not taken as
// formats. 9000 bytes leave as pieces of 4000, 4000 and 1000.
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
    // At most 3999 bytes of text plus 13 of prefix and line feed stay under the 4 KB cut, so a
    // short error can go out in one call.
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
    // Other routines leave the caller's action number as it was.
    if (routine == nullptr || std::strncmp(routine, kObjectRoutinePrefix, sizeof kObjectRoutinePrefix - 1) != 0) {
        return;
    }
    const char* end = routine + std::strlen(routine);
    const char* digits = end;
    while (digits > routine && digits[-1] >= '0' && digits[-1] <= '9') --digits;
    // A name ending in "_12" gives 12, and a matching name without trailing digits gives 0. The
    // loop stops once the value passes INT32_MAX, so a long run of digits can't overflow the
    // 64-bit sum and is clamped below.
    int64_t value = 0;
    for (const char* d = digits; d < end && value <= INT32_MAX; ++d) value = value * 10 + (*d - '0');
    *action = value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

// The line and routine of a bytecode position, when its code has a line table.
struct PositionLine {
    // Points into the line table and isn't owned; null when no entry lies at or before the
    // position.
    const LineTableEntry* entry = nullptr;
    int32_t line = -1;
    char* routine = nullptr;  // MemoryManager copy, or null

    PositionLine() = default;
    // Copying is forbidden because the destructor frees the routine name, and two copies would
    // free it twice.
    PositionLine(const PositionLine&) = delete;
    PositionLine& operator=(const PositionLine&) = delete;
    ~PositionLine() { MEM_FREE(routine); }

    // Call this at most once per object: Source_GetLine overwrites the routine pointer without
    // freeing an earlier name. When no entry is found the line is -1 and the routine stays null.
    void Look(const ErrorCodePosition& position) {
        entry = LineTable_Find(position.lineTable, position.pc);
        line = Source_GetLine(entry, position.sourceText, &routine);
    }
    // The name in a "#line" marker wins over the code object's name, since the line number counts
    // from that marker. The result lives no longer than this object or the position's own strings.
    const char* Name(const ErrorCodePosition& position) const {
        if (routine != nullptr) return routine;
        return position.codeName != nullptr ? position.codeName : "";
    }
};

// error_last: the text of the last shown error, in a new record.
void KeepLastText(const char* text) {
    SharedString_Release(g_report.lastText);
    g_report.lastText = SharedString::New(text);
}

// The current event type selects one of four forms: shader, code load, timeline moment or ordinary
// event. Only the last two print the action number.
void FormatHeader(char* header, const char* message, bool fatal, int32_t action) {
    const char* prefix = fatal ? "FATAL " : "";
    if (CurrentEvent.event_type == -1) {
        // The stage texts already say FATAL, so the prefix isn't used in this form.
        const char* stage = g_report.shaderFragmentFailed ? "FATAL ERROR in Fragment Shader compilation\n\nShaderName: "
                                                          : "FATAL ERROR in Vertex Shader compilation\n\nShaderName: ";
        Format_Bounded(header, kHeaderSize, "%s%s\n\n\n%s\n", stage,
                       g_report.shaderName != nullptr ? g_report.shaderName : "", message);
    } else if (CurrentEvent.event_type == kEventTypeCodeLoad) {
        Format_Bounded(header, kHeaderSize, "%sERROR in\n%s:\n\n\n%s", prefix,
                       g_report.loadCodeName != nullptr ? g_report.loadCodeName : "", message);
    } else if (CurrentEvent.event_type == kEventTypeTimelineMoment) {
        // For a moment the event number is the time step and the event object is the timeline's
        // index.
        Format_Bounded(header, kHeaderSize, "%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s",
                       prefix, action, CurrentEvent.event_number, Event_TimelineName(CurrentEvent.event_object),
                       message);
    } else {
        // Both names live in shared buffers of their own, so they can be used together.
        const char* eventName = Event_GetDebugName(CurrentEvent.event_type, CurrentEvent.event_number);
        Format_Bounded(header, kHeaderSize, "%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", prefix,
                       action, eventName, Event_ObjectName(CurrentEvent.event_object), message);
    }
}

}  // namespace

void Error_SetInterpreterHooks(const ErrorInterpreterHooks& hooks) { g_hooks.interpreter = hooks; }
const ErrorInterpreterHooks& Error_InterpreterHooks() { return g_hooks.interpreter; }
void Error_SetServiceHooks(const ErrorServiceHooks& hooks) { g_hooks.services = hooks; }
const ErrorServiceHooks& Error_ServiceHooks() { return g_hooks.services; }
SharedString* Error_GetLastText() { return g_report.lastText; }

void Error_SetLastText(SharedString* text) {
    // The new reference is taken before the old one is released. In the other order, setting the
    // text already held could destroy it before it is kept again.
    if (text != nullptr) text->Inc();
    SharedString_Release(g_report.lastText);
    g_report.lastText = text;
}

void Error_Reset() {
    // Must come before the assignment below, which would otherwise drop the pointer with its
    // reference still counted.
    SharedString_Release(g_report.lastText);
    g_report = ReportState{};
    RuntimeError = RuntimeErrorState{};
}

// Lets errors be shown again while the last text and the Occurred flag survive.
void Error_ResetRun() {
    RuntimeError.Aborting = false;
    RuntimeError.Pending = false;
}

void Error_Fatal(const char* format, ...) {
    // While a watch is evaluated the error is only noted, without text or dialog, and control
    // returns to the caller. Code that raises a fatal error must therefore be able to carry on
    // after this call.
    if (RuntimeError.WatchEvaluation) {
        RuntimeError.Pending = true;
        return;
    }
    char text[kFatalTextSize];
    va_list args;
    va_start(args, format);
    Format_BoundedV(text, sizeof text, format, args);
    va_end(args);
    ReportRuntimeError(text, true);
    // A chained game ends by request instead of taking the process with it, so this path returns
    // too.
    if (RunFlags.Chained) {
        Run_RequestEndGame();
        return;
    }
    Error_ExitProcess(1);
}

void Error_SetExitHook(ErrorExitHook hook) { g_hooks.exitHook = hook; }
ErrorExitHook Error_ExitHook() { return g_hooks.exitHook; }

void Error_ExitProcess(int status) {
    // An installed hook doesn't come back; the exit below serves the case without one.
    if (g_hooks.exitHook != nullptr) g_hooks.exitHook(status);
    std::exit(status);
}

void ReportRuntimeError(const char* message, bool fatal) {
    if (message == nullptr) message = "";
    // Events count actions from 0 and reports from 1. This is the fallback when no compiled object
    // routine names its action.
    int32_t action = CurrentEvent.event_action + 1;

    ErrorCodePosition current;
    // The position is filled only when the hook answers true, so everything below reads it under
    // this flag.
    const bool running = g_hooks.interpreter.current != nullptr && g_hooks.interpreter.current(&current);
    PositionLine here;
    if (running && current.lineTable != nullptr) {
        here.Look(current);
        TakeActionFromRoutine(here.routine, &action);
    }

    // The stack is composed before the header, although it is printed after it, because walking
    // the frames can still change the action number that the header shows.
    TErrStreamConsole stack;
    const int32_t frames = running && g_hooks.interpreter.frameCount != nullptr ? g_hooks.interpreter.frameCount() : 0;
    if (frames > 0) {
        stack.Output("%s", kRuleOfDashes);
        stack.Output("stack frame is\n%s (line %d)\n", here.Name(current), here.line);
        for (int32_t i = 0; i < frames; ++i) {
            ErrorCodePosition frame;
            if (g_hooks.interpreter.frame == nullptr || !g_hooks.interpreter.frame(i, &frame)) break;
            // Without a line table there is neither a line nor a marker to read, so the frame is
            // listed by name alone.
            if (frame.lineTable == nullptr) {
                stack.Output("%s\n", frame.codeName != nullptr ? frame.codeName : "");
                continue;
            }
            PositionLine caller;
            caller.Look(frame);
            // The last object routine met on the way outwards wins. If a script fails and its
            // caller's routine name ends in "_2", the report says action 2 whatever the running
            // action was.
            TakeActionFromRoutine(caller.routine, &action);
            stack.Output("called from - %s (line %d) - ", caller.Name(frame), caller.line);
            // The line text lives in a shared buffer that the next look-up overwrites, so it is
            // appended at once.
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

    // An error raised while another is ending the run is still composed, then dropped here.
    if (!RuntimeError.Aborting) Error_Show(report.Text(), fatal);
}

void ReportShaderError(const char* shaderName, bool fragmentFailed, const char* message) {
    // Only the event type is replaced; it is what makes FormatHeader pick the shader form. All
    // three values are saved and put back, so a report made inside another leaves the outer one
    // intact.
    const int32_t savedType = CurrentEvent.event_type;
    const char* savedName = g_report.shaderName;
    const bool savedStage = g_report.shaderFragmentFailed;
    CurrentEvent.event_type = -1;
    g_report.shaderName = shaderName;
    g_report.shaderFragmentFailed = fragmentFailed;
    ReportRuntimeError(message, true);
    CurrentEvent.event_type = savedType;
    g_report.shaderName = savedName;
    g_report.shaderFragmentFailed = savedStage;
}

void ReportCodeLoadError(const char* codeName, const char* message) {
    const int32_t savedType = CurrentEvent.event_type;
    const char* savedName = g_report.loadCodeName;
    CurrentEvent.event_type = kEventTypeCodeLoad;
    // The name is borrowed for the length of this call, not copied.
    g_report.loadCodeName = codeName;
    ReportRuntimeError(message, true);
    CurrentEvent.event_type = savedType;
    g_report.loadCodeName = savedName;
}

char* Error_DialogText(const char* text) {
    if (text == nullptr) text = "";
    // Every character takes at most 7 bytes (a tab); the rule and line ends are fixed.
    const size_t length = std::strlen(text);
    // The spare 8 bytes cover the two line ends around the rule and the terminator. A line feed
    // grows to 2 bytes and a tab to 7, so 7 per character is enough.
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
            // Two adjacent line-end characters count as one line end, in whichever combination:
            // "\r\n" gives one, and "\n\n\n" gives two. At the last character this reads the
            // terminator, which is still inside the text.
            if (text[i + 1] == '\r' || text[i + 1] == '\n') ++i;
        } else if (c == '\t') {
            put(kTabAsBlanks, sizeof kTabAsBlanks - 1);
        } else {
            out[n++] = c;
        }
    }
    out[n] = '\0';
    // The caller owns the result and frees it with MEM_FREE.
    return out;
}

bool Error_FormatDialogText(const char* text, bool canIgnore) {
    char* shown = Error_DialogText(text);
    ErrorDialog_SetText(shown, canIgnore);
    bool abort = false;
    // A connected debugger takes the place of the dialog. Nobody can choose to abort there, so the
    // answer stays false.
    if (g_hooks.services.debuggerConnected != nullptr && g_hooks.services.debuggerConnected()) {
        if (g_hooks.services.showInDebugger != nullptr) g_hooks.services.showInDebugger(shown);
    } else {
        abort = ErrorDialog_Show() == ERROR_DIALOG_ABORT;
    }
    MEM_FREE(shown);
    return abort;
}

bool Error_Show(const char* text, bool fatal) {
    if (RuntimeError.Aborting) return true;  // an earlier error ends the run: nothing is shown
    if (text == nullptr) text = "";
    // Done before the repeat test, so an error promoted to fatal is never merely counted.
    if (RuntimeError.AbortOnError) fatal = true;
    // The same error again from the same place within a second (a script's loop)
    // is counted, not shown: no dialog, console line or standard error copy each
    // time, its count said on the console.
    if (!fatal && !RuntimeError.WatchEvaluation &&
        !Console_AdmitRepeat((std::string("ERROR!!! :: ") + text + "\n").c_str())) {
        // A counted repeat still updates the last text and the flag, so code that reads them sees
        // the error as if it had been shown.
        KeepLastText(text);
        RuntimeError.Occurred = true;
        return false;
    }
    // From here on a fatal error owns the run: errors raised while it is shown are not.
    if (fatal) RuntimeError.Aborting = true;

    bool shown = false;
    if (!RunFlags.HeadlessNoDialogs) {
        if (g_hooks.services.leaveFullScreen != nullptr) g_hooks.services.leaveFullScreen();
        if (RunFlags.ShowErrors) {
            shown = true;
            // The dialog may be ignored only for a non-fatal error. Choosing abort there turns the
            // error fatal and silences those that follow.
            if (Error_FormatDialogText(text, !fatal) && !fatal) {
                fatal = true;
                RuntimeError.Aborting = true;
            }
        }
    }
    // Runs without a dialog as well, so input is cleared after each error that gets this far.
    if (g_hooks.services.clearInput != nullptr) g_hooks.services.clearInput();

    KeepLastText(text);

    // Errors of a watch evaluation stay out of the log but still set the last text and the flag.
    if (!RuntimeError.WatchEvaluation) {
        LogErrorLine(text);
        // Without a dialog the console may be off (headless): standard error always
        // carries the error.
        if (!shown) Console_ErrorStreamLine((std::string("ERROR!!! :: ") + text).c_str());
    }
    RuntimeError.Occurred = true;

    if (fatal) {
        RuntimeError.Aborting = true;
        // Ending is only requested: this function returns normally, and true tells the caller that
        // the run is over.
        Run_RequestAbort();
        if (g_hooks.services.postQuit != nullptr) g_hooks.services.postQuit();
    }
    return fatal;
}
