// The game's dialogs (dialogs.h).
#include "input/dialogs/dialogs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "core/console.h"
#include "core/run_flags.h"
#include "core/save_area.h"
#include "core/vm/vm.h"
#include "data/ds/ds_map.h"
#include "input/dialogs/dialog_child.h"
#include "platform/dialog/message_box.h"
#include "platform/window/window.h"
#include "render/device/graphics_device.h"
#include "services/async_requests.h"

namespace {

// Turns each request for a dialog into a DialogRequest and gets a DialogAnswer back from the
// script, a helper program or a message box. A modal call does this in one go, waiting in short
// slices and pumping the window's events between them. An asynchronous call puts a context in
// g_dialogs, where ShowNext opens the front one, Visit collects its answer over later drain
// visits, and the done callback builds the event's map and opens the next. Dialog_UseScript has to
// come before the scripted answers are added, since it clears them.
constexpr int kWaitSliceMilliseconds = 50;
constexpr const char* kLoginSeparator = "\x1f";  // between user name and password in the login form's output

// Wipes a text that may have held a password, then empties it.
void Wipe(std::string& text) {
    // explicit_bzero is used because a plain memset before clear() may be optimised away as a dead
    // store. The bytes must be overwritten first: clear() only resets the length and would leave
    // them in the buffer.
    if (!text.empty()) ::explicit_bzero(text.data(), text.size());
    text.clear();
}

// Copies at most `limit` bytes of a C string; null gives an empty string. strnlen stops at the
// limit, so a very long text is not scanned to its end. With limit 259, a 300-byte name keeps its
// first 259 bytes.
std::string Cut(const char* text, size_t limit) {
    if (text == nullptr) return {};
    const size_t length = ::strnlen(text, limit);
    return std::string(text, length);
}

// The text goes through "%s", so a percent sign in it is printed and not read as a format
// directive.
void Log(const char* text) { MessageConsole->Output("%s", text); }

// The window's message pump (the frame loop's, which also notices a quit).
void PumpMessages() {
    // An installed hook replaces the platform pump entirely. Without one, a false result from
    // PlatformEvents_Pump clears RunFlags.Running, which is how RunToolModal learns that the
    // player closed the game.
    if (VM_ServiceHooks().processMessages != nullptr) {
        VM_ServiceHooks().processMessages();
    } else if (!PlatformEvents_Pump()) {
        RunFlags.Running = false;
    }
}

// ---- The script ----------------------------------------------------------------------

// The answers a test scripted in place of the dialogs, and the requests they met.
struct DialogScript {
    // Tested before a real back end is tried. It is kept apart from `answers` so that a script
    // that has run out still shows nothing, instead of falling back to real dialogs.
    bool scripted = false;
    std::deque<DialogAnswer> answers;
    std::vector<DialogRequest> seen;
};
DialogScript g_dialogScript;

// The next scripted answer; false when the script has none.
bool ScriptTake(const DialogRequest& request, DialogAnswer* answer) {
    // Recorded before the empty check, so a request that found no answer also appears in
    // Dialog_ScriptSeen.
    g_dialogScript.seen.push_back(request);
    if (g_dialogScript.answers.empty()) return false;
    *answer = std::move(g_dialogScript.answers.front());
    g_dialogScript.answers.pop_front();
    return true;
}

// ---- Helper program ----------------------------------------------------------------------

bool IsExecutable(const std::string& path) {
    struct stat st;
    // stat follows symbolic links, so a link to a program counts. The regular-file test is needed
    // because X_OK on a directory means it can be searched, and a folder named like the tool would
    // otherwise pass.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Walks PATH entry by entry and stops at the first folder holding an executable of that name. An
// unset PATH finds nothing.
bool OnPath(const char* name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    const char* p = path;
    while (true) {
        const char* end = std::strchr(p, ':');
        std::string folder(p, end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p));
        // An empty PATH entry stands for the current directory: "/usr/bin::/bin" yields
        // "/usr/bin", "." and "/bin". Without this the test would look for "/zenity" in the root
        // folder.
        if (folder.empty()) folder = ".";
        if (IsExecutable(folder + "/" + name)) return true;
        if (end == nullptr) return false;
        p = end + 1;
    }
}

// Pango markup's special characters as entities (zenity reads --text as markup).
std::string EscapeMarkup(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '\r':
                out += '\n';
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Line breaks as the desktop's: the runtime's carriage returns become line feeds.
std::string PlainLines(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            // A "\r\n" pair counts as one break, so its '\n' is skipped here: "a\r\nb\rc" becomes
            // "a\nb\nc".
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The filter's pairs: description and patterns ("*.txt;*.text").
std::vector<std::pair<std::string, std::string>> FilterPairs(const std::string& filter) {
    std::vector<std::pair<std::string, std::string>> pairs;
    size_t at = 0;
    while (at < filter.size()) {
        size_t bar = filter.find('|', at);
        if (bar == std::string::npos) break;
        size_t end = filter.find('|', bar + 1);
        if (end == std::string::npos) end = filter.size();
        pairs.emplace_back(filter.substr(at, bar - at), filter.substr(bar + 1, end - bar - 1));
        // After the last pair `end` is the filter's size, so `at` moves past it and the loop ends.
        at = end + 1;
    }
    return pairs;
}

// The save chooser's default extension: after the first '.' following the first '|'
// ("Text|*.txt|All|*.*" gives "txt"), up to the next '|' or ';'.
std::string DefaultExtension(const std::string& filter) {
    const size_t bar = filter.find('|');
    if (bar == std::string::npos) return {};
    const size_t dot = filter.find('.', bar + 1);
    if (dot == std::string::npos) return {};
    const size_t end = filter.find_first_of("|;", dot + 1);
    std::string extension = filter.substr(dot + 1, end == std::string::npos ? std::string::npos : end - dot - 1);
    // A wildcard is no usable extension: "All|*.*" yields "*" here and so returns empty, and the
    // chosen name is left as typed.
    if (extension.find_first_of("*?") != std::string::npos) return {};
    return extension;
}

// Joins the initial folder and the default name with exactly one added '/' when the folder lacks
// it: "/home/a" and "map.txt" give "/home/a/map.txt". Without a folder the name stands alone, and
// with neither the result is empty, which both tools' branches test for.
std::string ChooserStart(const DialogRequest& request) {
    std::string start = request.folder;
    if (!start.empty() && start.back() != '/') start += '/';
    return start + request.defaultText;
}

}  // namespace

// Looks at PATH afresh on each call, with no cached result, and prefers zenity when both are
// installed. The name returned also selects the argument syntax and the way the output is read, so
// it must be passed on unchanged to DialogTool_Arguments and DialogTool_Answer.
std::string DialogTool_Find() {
    if (OnPath("zenity")) return "zenity";
    if (OnPath("kdialog")) return "kdialog";
    return {};
}

// Builds one vector element per argument. No shell splits or expands them, so spaces, quotes and
// '$' in the game's texts need no quoting. Values are joined to their option with '=', which keeps
// a text starting with '-' from being taken for an option.
std::vector<std::string> DialogTool_Arguments(const std::string& tool, const DialogRequest& request) {
    std::vector<std::string> argv{tool};
    // The choosers have their own title field, the login a fixed title, and the other kinds use
    // the caption. An empty title adds no option, leaving the tool's default.
    const std::string title = request.kind == DialogKind::Login ? "Login"
                              : (request.kind == DialogKind::OpenFile || request.kind == DialogKind::SaveFile)
                                  ? request.title
                                  : request.caption;
    if (tool == "zenity") {
        if (!title.empty()) argv.push_back("--title=" + PlainLines(title));
        switch (request.kind) {
            case DialogKind::InputQuery:
                argv.push_back("--entry");
                argv.push_back("--text=" + EscapeMarkup(request.prompt));
                // Not escaped, unlike --text: the entry field holds plain text, and an "&amp;" put
                // there would come back in the answer.
                argv.push_back("--entry-text=" + request.defaultText);
                break;
            case DialogKind::Question:
                argv.push_back("--question");
                argv.push_back("--text=" + EscapeMarkup(request.prompt));
                argv.push_back("--ok-label=Yes");
                argv.push_back("--cancel-label=No");
                break;
            case DialogKind::Message:
                argv.push_back("--info");
                argv.push_back("--text=" + EscapeMarkup(request.prompt));
                break;
            case DialogKind::Login:
                argv.push_back("--forms");
                argv.push_back("--text=Login");
                argv.push_back("--add-entry=Username");
                argv.push_back("--add-password=Password");
                // A control character separates the two fields because a printable one could be
                // part of a user name or password and would split the output in the wrong place.
                // DialogTool_Answer looks for this same constant.
                argv.push_back(std::string("--separator=") + kLoginSeparator);
                break;
            case DialogKind::OpenFile:
            case DialogKind::SaveFile:
                argv.push_back("--file-selection");
                if (request.kind == DialogKind::SaveFile) {
                    argv.push_back("--save");
                    argv.push_back("--confirm-overwrite");
                }
                if (!ChooserStart(request).empty()) argv.push_back("--filename=" + ChooserStart(request));
                for (const auto& [description, patterns] : FilterPairs(request.filter)) {
                    std::string list = patterns;
                    // The game's filters separate patterns with ';', zenity with spaces:
                    // "Text|*.txt;*.text" becomes "Text | *.txt *.text".
                    for (char& c : list) {
                        if (c == ';') c = ' ';
                    }
                    argv.push_back("--file-filter=" + description + " | " + list);
                }
                break;
        }
        return argv;
    }
    // kdialog: options take their value after '='; a positional text follows "--".
    if (!title.empty()) argv.push_back("--title=" + PlainLines(title));
    switch (request.kind) {
        case DialogKind::InputQuery:
            argv.push_back("--inputbox=" + PlainLines(request.prompt));
            // Ends the options, so a default text such as "-5" is read as the initial value and
            // not as an unknown option.
            argv.push_back("--");
            argv.push_back(request.defaultText);
            break;
        case DialogKind::Question:
            argv.push_back("--yesno=" + PlainLines(request.prompt));
            break;
        case DialogKind::Message:
            argv.push_back("--msgbox=" + PlainLines(request.prompt));
            break;
        case DialogKind::Login:
            // The user name alone: kdialog has no form. The password is asked for
            // by a second dialog (see the login's answer).
            argv.push_back("--inputbox=Username");
            argv.push_back("--");
            argv.push_back(request.defaultText);
            break;
        case DialogKind::OpenFile:
        case DialogKind::SaveFile: {
            argv.push_back(request.kind == DialogKind::OpenFile ? "--getopenfilename" : "--getsavefilename");
            std::string filters;
            for (const auto& [description, patterns] : FilterPairs(request.filter)) {
                std::string list = patterns;
                for (char& c : list) {
                    if (c == ';') c = ' ';
                }
                // kdialog takes all filters in one argument, one per line, with the patterns
                // before the description: "Text|*.txt;*.text|All|*.*" becomes "*.txt *.text|Text",
                // a line feed and "*.*|All".
                if (!filters.empty()) filters += "\n";
                filters += list + "|" + description;
            }
            argv.push_back("--");
            // The start path is positional and comes before the filters, so it can't be left out:
            // without the "." the filter text would be taken for the path.
            argv.push_back(ChooserStart(request).empty() ? "." : ChooserStart(request));
            if (!filters.empty()) argv.push_back(filters);
            break;
        }
    }
    return argv;
}

DialogAnswer DialogTool_Answer(const std::string& tool, const DialogRequest& request, int exitStatus,
                               const std::string& output) {
    DialogAnswer answer;
    // Only exit status 0 confirms. Any other status, including the -1 of a program that was
    // killed, gives an empty unconfirmed answer whatever was printed.
    answer.confirmed = exitStatus == 0;
    if (!answer.confirmed) return answer;
    std::string text = output;
    // The tool ends its output with a line feed that is not part of the answer. Just one is
    // removed, so a further one belonging to the text stays.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (request.kind == DialogKind::Login && tool == "zenity") {
        // With "ann", the separator and "pw" as output, `at` is 3, the user name is "ann" and the
        // password "pw". When the separator is missing, substr(0, npos) takes the whole output as
        // the user name and the password stays empty.
        const size_t at = text.find(kLoginSeparator);
        answer.text = text.substr(0, at);
        if (at != std::string::npos) answer.password = text.substr(at + 1);
        Wipe(text);
        return answer;
    }
    // Questions and messages are answered by the exit status alone, so whatever the tool printed
    // for them is ignored.
    if (request.kind != DialogKind::Question && request.kind != DialogKind::Message)
        answer.text = Cut(text.c_str(), DIALOG_TEXT_MAX);
    // `text` is a second copy of the output and is wiped here; the caller still holds the original
    // and wipes that itself.
    Wipe(text);
    return answer;
}

namespace {

// Runs the helper program for a request until it ends, pumping the window's
// events between waits; false when no program could be started.
bool RunToolModal(const std::string& tool, const DialogRequest& request, DialogAnswer* answer) {
    DialogChild child;
    if (!child.Start(DialogTool_Arguments(tool, request))) return false;
    // Only a change from running to stopped during the dialog cancels it. A dialog opened when the
    // game has already stopped running stays up until it is answered.
    const bool running = RunFlags.Running;
    while (!child.WaitSlice(kWaitSliceMilliseconds)) {
        PumpMessages();
        if (running && !RunFlags.Running) {  // the player closed the game: the dialog goes too
            child.Stop();
            *answer = DialogAnswer{};
            // True although nothing was confirmed: the dialog was shown and ended as cancelled.
            // False would make the callers log that no program was found, and would make a text
            // query return its default as confirmed.
            return true;
        }
    }
    *answer = DialogTool_Answer(tool, request, child.ExitStatus(), child.Output());
    // The child's buffer may hold a login's password, and destroying the string would not
    // overwrite it.
    Wipe(child.Output());
    return true;
}

// kdialog asks for a login's password in a second dialog.
bool KdialogPassword(std::string* password) {
    DialogChild child;
    if (!child.Start({"kdialog", "--title=Login", "--password=Password"})) return false;
    while (!child.WaitSlice(kWaitSliceMilliseconds)) PumpMessages();
    const bool ok = child.ExitStatus() == 0;
    std::string& out = child.Output();
    // Drops one trailing line feed: "pw\n" has size 3, so 2 characters are kept. The test for an
    // empty output comes first because back() on an empty string is undefined.
    if (ok) *password = out.substr(0, out.empty() || out.back() != '\n' ? out.size() : out.size() - 1);
    Wipe(out);
    return ok;
}

// A question or message in the message box layer: the chosen button's index, or -1
// when no box could be shown.
int ShowBox(const DialogRequest& request) {
    // -1 keeps "no box" apart from the button indexes, where 0 is Yes or OK and 1 is No.
    if (RunFlags.HeadlessNoDialogs) return -1;
    const std::string text = PlainLines(request.prompt);
    if (request.kind == DialogKind::Question) {
        return MessageBox_ShowButtons(request.caption.c_str(), text.c_str(), MessageBoxKind::Info, {"Yes", "No"});
    }
    return MessageBox_ShowButtons(request.caption.c_str(), text.c_str(), MessageBoxKind::Info, {"OK"});
}

const char* KindName(DialogKind kind) {
    switch (kind) {
        case DialogKind::InputQuery:
            return "text query";
        case DialogKind::Question:
            return "question";
        case DialogKind::Message:
            return "message";
        case DialogKind::Login:
            return "login";
        case DialogKind::OpenFile:
            return "open-file chooser";
        case DialogKind::SaveFile:
            return "save-file chooser";
    }
    return "dialog";
}

void LogNotShown(DialogKind kind) {
    MessageConsole->Output("No dialog program (zenity or kdialog) to show the %s: answered as cancelled\n",
                           KindName(kind));
}

// A modal request through the script or the helper program; false when nothing
// could show it.
bool RunModal(const DialogRequest& request, DialogAnswer* answer) {
    // A script that has run out returns false here, so callers take the same path as when no
    // helper program is installed.
    if (g_dialogScript.scripted) return ScriptTake(request, answer);
    const std::string tool = DialogTool_Find();
    if (tool.empty() || !RunToolModal(tool, request, answer)) return false;
    if (request.kind == DialogKind::Login && tool == "kdialog" && answer->confirmed) {
        answer->confirmed = KdialogPassword(&answer->password);
        // A login needs both parts, so a cancelled password dialog also drops the user name
        // already typed.
        if (!answer->confirmed) Wipe(answer->text);
    }
    return true;
}

// Shared by both choosers: shows the request, makes the answer absolute, adds a missing extension
// when saving, checks the length and then enters the path in the allowed list. The list has to
// receive the final form, since that is the path the game gets back.
bool ChooseFile(DialogKind kind, const char* filter, const char* name, const char* folder, const char* title,
                std::string* path) {
    // Cleared first, so each false return leaves the caller an empty path and not an old one.
    path->clear();
    Graphics_LeaveFullscreen();
    DialogRequest request;
    request.kind = kind;
    request.filter = filter != nullptr ? filter : "";
    request.defaultText = Cut(name, DIALOG_FILE_NAME_MAX);
    request.folder = folder != nullptr ? folder : "";
    request.title = title != nullptr ? title : "";
    DialogAnswer answer;
    if (!RunModal(request, &answer)) {
        LogNotShown(kind);
        return false;
    }
    // A confirmed but empty name counts as cancelled; joined to the folder it would otherwise name
    // the folder itself.
    if (!answer.confirmed || answer.text.empty()) return false;
    std::string chosen = answer.text;
    if (chosen[0] != '/') {
        std::string base = request.folder;
        // A relative folder is taken from the working directory. With "/home/u" as that directory,
        // folder "saves" and answer "a.txt", base becomes "/home/u/saves", then gets its '/', and
        // the result is "/home/u/saves/a.txt".
        if (base.empty() || base[0] != '/') {
            char cwd[4096];
            base = (::getcwd(cwd, sizeof cwd) != nullptr ? std::string(cwd) + "/" : std::string()) + base;
        }
        if (!base.empty() && base.back() != '/') base += '/';
        chosen = base + chosen;
    }
    if (kind == DialogKind::SaveFile) {
        const size_t slash = chosen.rfind('/');
        const std::string extension = DefaultExtension(request.filter);
        // The search starts after the last '/', so a dot in a folder name doesn't count:
        // "/data/v1.2/map" with extension "txt" becomes "/data/v1.2/map.txt", while
        // "/data/map.dat" stays as it is.
        if (!extension.empty() && chosen.find('.', slash + 1) == std::string::npos) chosen += "." + extension;
    }
    // Tested after the folder and extension are added, so the limit applies to the full path, and
    // before the allowed list is changed, so a refused path is never entered there.
    if (chosen.size() > DIALOG_PATH_MAX) {
        MessageConsole->Output("The chosen path is too long (%zu bytes): refused\n", chosen.size());
        return false;
    }
    LoadSave_AddAllowedPath(kind == DialogKind::SaveFile ? LoadSave.WriteList : LoadSave.ReadList, chosen.c_str(),
                            false);
    *path = std::move(chosen);
    return true;
}

}  // namespace

// Goes to the message box layer directly and never to a helper program, unlike
// Dialog_ShowQuestionAsync. `chosen` is 0 for Yes, 1 for No and stays -1 when neither box nor
// script answered; everything but 0 returns false.
bool Dialog_Question(const char* caption, const char* prompt) {
    Graphics_LeaveFullscreen();
    DialogRequest request;
    request.kind = DialogKind::Question;
    request.caption = caption != nullptr ? caption : "";
    request.prompt = prompt != nullptr ? prompt : "";
    int chosen = -1;
    if (g_dialogScript.scripted) {
        DialogAnswer answer;
        if (ScriptTake(request, &answer)) chosen = answer.confirmed ? 0 : 1;
    } else {
        chosen = ShowBox(request);
    }
    if (chosen < 0) Log("No message box could show the question: answered No\n");
    const bool yes = chosen == 0;
    Log(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
    return yes;
}

// *answer is written only when true is returned; a cancelled query leaves the caller's string
// alone. When nothing could show the query the result is also true, with the default text already
// cut to DIALOG_TEXT_MAX.
bool Dialog_InputQuery(const char* caption, const char* prompt, const char* defaultText, std::string* answer) {
    Graphics_LeaveFullscreen();
    DialogRequest request;
    request.kind = DialogKind::InputQuery;
    request.caption = caption != nullptr ? caption : "";
    request.prompt = prompt != nullptr ? prompt : "";
    request.defaultText = Cut(defaultText, DIALOG_TEXT_MAX);
    DialogAnswer reply;
    if (!RunModal(request, &reply)) {
        Log("No dialog program (zenity or kdialog) to show the text query: the default text is kept\n");
        *answer = request.defaultText;
        return true;
    }
    if (!reply.confirmed) return false;
    *answer = std::move(reply.text);
    return true;
}

bool Dialog_GetOpenFileName(const char* filter, const char* name, const char* folder, const char* title,
                            std::string* path) {
    return ChooseFile(DialogKind::OpenFile, filter, name, folder, title, path);
}

bool Dialog_GetSaveFileName(const char* filter, const char* name, const char* folder, const char* title,
                            std::string* path) {
    return ChooseFile(DialogKind::SaveFile, filter, name, folder, title, path);
}

// ---- Asynchronous dialogs -----------------------------------------------------------------

namespace {

// Declared ahead because the queue holds pointers to it, while its destructor in turn calls
// Forget.
struct DIALOG_REQ_CONTEXT;
// The dialogs asked for and the one open.
struct DialogQueue {
    std::deque<DIALOG_REQ_CONTEXT*> queue;  // oldest first; the front is open when open
    DIALOG_REQ_CONTEXT* open = nullptr;
};
// Holds plain pointers without owning them. When `open` is set it is the queue's front element,
// which stays queued until it is delivered or destroyed.
DialogQueue g_dialogs;

// Takes a context out of the queue and clears `open` if it was the one showing. It may be called
// again for a context already gone: Unlink calls it at delivery and the destructor once more.
void Forget(DIALOG_REQ_CONTEXT* context) {
    for (auto it = g_dialogs.queue.begin(); it != g_dialogs.queue.end(); ++it) {
        if (*it == context) {
            g_dialogs.queue.erase(it);
            break;
        }
    }
    if (g_dialogs.open == context) g_dialogs.open = nullptr;
}

// One asynchronous dialog on the request list. The list deletes it (after its
// answer, or undelivered at shut-down); it leaves the dialog queue then.
struct DIALOG_REQ_CONTEXT final : HTTP_REQ_CONTEXT {
    explicit DIALOG_REQ_CONTEXT(Process done) : HTTP_REQ_CONTEXT(nullptr, 0, done, nullptr, nullptr, false) {}
    ~DIALOG_REQ_CONTEXT() override {
        // Covers a context deleted without delivery, which would otherwise leave a dangling
        // pointer in g_dialogs. It doesn't open the next dialog; only Unlink does that.
        Forget(this);
        Wipe(answer.text);
        Wipe(answer.password);
    }
    DIALOG_REQ_CONTEXT(const DIALOG_REQ_CONTEXT&) = delete;
    DIALOG_REQ_CONTEXT& operator=(const DIALOG_REQ_CONTEXT&) = delete;

    DialogRequest request;
    std::string tool;  // the helper program showing it, or empty
    std::unique_ptr<DialogChild> child;
    // Set by ShowNext when this dialog's turn comes. Visit ignores the context until then, so
    // waiting dialogs are neither polled nor given scripted answers.
    bool open = false;
    bool answered = false;  // closed; delivered on the drain's next visit
    DialogAnswer answer;
};

void ShowNext();

// The request leaves the queue; the next one opens.
void Unlink(DIALOG_REQ_CONTEXT* context) {
    Forget(context);
    // The child must go before ShowNext runs, so one dialog's program is finished with before the
    // next one starts.
    context->child.reset();
    ShowNext();
}

double TextToDouble(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Delivers text queries and questions. Yes gives result "1" and value 1, No an empty result and
// value 0. A typed "12.5" gives value 12.5, and a text that starts with no number gives 0, so
// `status` is what tells a cancelled query from an empty or zero one.
int32_t TextDone(HTTP_REQ_CONTEXT* base, void*, int32_t* mapIndex) {
    auto* context = static_cast<DIALOG_REQ_CONTEXT*>(base);
    const DialogAnswer& answer = context->answer;
    std::string result;
    if (answer.confirmed) result = context->request.kind == DialogKind::Question ? "1" : answer.text;
    *mapIndex = CreateDsMap({{"id", static_cast<double>(context->id), nullptr},
                             {"result", 0.0, result.c_str()},
                             {"value", TextToDouble(result), nullptr},
                             {"status", answer.confirmed ? 1.0 : 0.0, nullptr}});
    Unlink(context);
    return DIALOG_EVENT_SUBTYPE;
}

int32_t MessageDone(HTTP_REQ_CONTEXT* base, void*, int32_t* mapIndex) {
    auto* context = static_cast<DIALOG_REQ_CONTEXT*>(base);
    *mapIndex = CreateDsMap({{"id", static_cast<double>(context->id), nullptr},
                             {"status", context->answer.confirmed ? 1.0 : 0.0, nullptr}});
    Unlink(context);
    return DIALOG_EVENT_SUBTYPE;
}

// Both texts are emptied first when the login was cancelled, so the map never carries a
// half-finished one. Status for the user name "ann" is 4, and a confirmed login with an empty name
// gives 0, the same as a cancelled one.
int32_t LoginDone(HTTP_REQ_CONTEXT* base, void*, int32_t* mapIndex) {
    auto* context = static_cast<DIALOG_REQ_CONTEXT*>(base);
    DialogAnswer& answer = context->answer;
    if (!answer.confirmed) {
        Wipe(answer.text);
        Wipe(answer.password);
    }
    // The user name's length in bytes plus one; 0 when cancelled or empty.
    const double status = answer.text.empty() ? 0.0 : static_cast<double>(answer.text.size() + 1);
    *mapIndex = CreateDsMap({{"id", static_cast<double>(context->id), nullptr},
                             {"username", 0.0, answer.text.c_str()},
                             {"password", 0.0, answer.password.c_str()},
                             {"status", status, nullptr}});
    // Wiped only after CreateDsMap has been given pointers into these strings, and before Unlink,
    // which may start the next dialog.
    Wipe(answer.password);
    Wipe(answer.text);
    Unlink(context);
    return DIALOG_EVENT_SUBTYPE;
}

// The drain's visit of an open dialog: an answer noticed on one visit is handed
// over on the next, so it reaches the game no earlier than the step after.
void Visit(HTTP_REQ_CONTEXT* base) {
    auto* context = static_cast<DIALOG_REQ_CONTEXT*>(base);
    // Waiting dialogs have nothing to collect, and a completed one must not be completed twice.
    if (!context->open || context->state == HTTP_REQ_CONTEXT::kComplete) return;
    if (context->answered) {
        Async_SetState(context, HTTP_REQ_CONTEXT::kComplete);
        return;
    }
    // The tool and child tests leave a dialog already showing in a helper program to that program,
    // even if the script was switched on meanwhile.
    if (g_dialogScript.scripted && context->tool.empty() && !context->child) {
        // With no scripted answer left the dialog ends as cancelled, so the queue keeps moving.
        if (!ScriptTake(context->request, &context->answer)) context->answer = DialogAnswer{};
        context->answered = true;
        return;
    }
    if (context->child && context->child->Poll()) {
        context->answer =
            DialogTool_Answer(context->tool, context->request, context->child->ExitStatus(), context->child->Output());
        Wipe(context->child->Output());
        context->child.reset();
        if (context->request.kind == DialogKind::Login && context->tool == "kdialog" && context->answer.confirmed) {
            // Runs to its end inside this visit, pumping the window's events as it waits. The
            // context is still g_dialogs.open, so no other queued dialog can start in the
            // meantime.
            context->answer.confirmed = KdialogPassword(&context->answer.password);
        }
        context->answered = true;
    }
}

// Opens the oldest queued dialog (nothing when one is open or none waits).
void ShowNext() {
    if (g_dialogs.open != nullptr || g_dialogs.queue.empty()) return;
    DIALOG_REQ_CONTEXT* context = g_dialogs.queue.front();
    // Set before anything is shown: the blocking box and the message pump below may lead to
    // another call of ShowNext, which then returns at once.
    g_dialogs.open = context;
    context->open = true;
    if (g_dialogScript.scripted) return;  // answered on the drain's visit
    const DialogRequest& request = context->request;
    const std::string tool = DialogTool_Find();
    if (!tool.empty()) {
        auto child = std::make_unique<DialogChild>();
        // `tool` and `child` are stored only after a successful start. If the program can't start,
        // the code goes on to the message box or the cancelled answer as if no tool had been
        // found.
        if (child->Start(DialogTool_Arguments(tool, request))) {
            context->tool = tool;
            context->child = std::move(child);
            return;
        }
    }
    // No helper program: messages and questions in a blocking box; the rest cancelled.
    if (request.kind == DialogKind::Message || request.kind == DialogKind::Question) {
        if (request.kind == DialogKind::Question) PumpMessages();
        const int chosen = ShowBox(request);
        if (chosen < 0 && request.kind == DialogKind::Question) {
            Log("No message box could show the question: answered No\n");
        }
        if (request.kind == DialogKind::Question) {
            context->answer.confirmed = chosen == 0;
            Log(chosen == 0 ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
        } else {
            context->answer.confirmed = true;  // a message is answered OK, shown or not
        }
    } else {
        // The answer keeps its default, unconfirmed and empty, which is delivered as cancelled.
        LogNotShown(request.kind);
    }
    // Even an answer known at once is only marked here. Visit completes it later, so the caller
    // has the request's id before the event arrives.
    context->answered = true;
}

// Allocates the context, which the request list deletes, and appends it to the queue. The callback
// and request must be set before ShowNext, which may open this dialog immediately; with no helper
// program that call can block in a message box.
DIALOG_REQ_CONTEXT* Queue(DialogRequest&& request) {
    HTTP_REQ_CONTEXT::Process done = &TextDone;
    if (request.kind == DialogKind::Message) done = &MessageDone;
    if (request.kind == DialogKind::Login) done = &LoginDone;
    auto* context = new DIALOG_REQ_CONTEXT(done);
    context->perFrame = &Visit;
    // Lets a test tell asynchronous requests from modal ones in Dialog_ScriptSeen.
    request.modal = false;
    context->request = std::move(request);
    g_dialogs.queue.push_back(context);
    ShowNext();
    return context;
}

int32_t QueueText(DialogKind kind, const char* caption, const char* prompt, const char* defaultText) {
    Graphics_LeaveFullscreen();
    DialogRequest request;
    request.kind = kind;
    request.caption = caption != nullptr ? caption : "";
    request.prompt = prompt != nullptr ? prompt : "";
    request.defaultText = Cut(defaultText, DIALOG_TEXT_MAX);
    return Queue(std::move(request))->id;
}

}  // namespace

int32_t Dialog_ShowMessageAsync(const char* caption, const char* text) {
    return QueueText(DialogKind::Message, caption, text, nullptr);
}

int32_t Dialog_ShowQuestionAsync(const char* caption, const char* text) {
    return QueueText(DialogKind::Question, caption, text, nullptr);
}

int32_t Dialog_GetStringAsync(const char* caption, const char* prompt, const char* defaultText) {
    return QueueText(DialogKind::InputQuery, caption, prompt, defaultText);
}

int32_t Dialog_LoginAsync(const char* userName, const char* password) {
    (void)password;  // never prefilled: it would reach the helper program's command line
    Graphics_LeaveFullscreen();
    DialogRequest request;
    request.kind = DialogKind::Login;
    request.caption = "Login";
    request.defaultText = Cut(userName, DIALOG_TEXT_MAX);
    return Queue(std::move(request))->id;
}

bool Dialog_AsyncOpen() { return g_dialogs.open != nullptr; }

int32_t Dialog_QueuedCount() {
    // The open dialog is still in the queue, so it is subtracted: three queued with one open gives
    // 2.
    return static_cast<int32_t>(g_dialogs.queue.size()) - (g_dialogs.open != nullptr ? 1 : 0);
}

void Dialog_Shutdown() {
    // The contexts stay on the request list, which deletes them; they no longer
    // open or poll anything.
    for (DIALOG_REQ_CONTEXT* context : g_dialogs.queue) {
        // Destroying the child stops a program that is still running. With perFrame null and
        // `open` false, the contexts that live on are no longer visited.
        context->child.reset();
        context->open = false;
        context->perFrame = nullptr;
    }
    // Empties the queue without deleting the contexts; their destructors later call Forget, which
    // then finds nothing to remove.
    g_dialogs = DialogQueue{};
    g_dialogScript = DialogScript{};
}

void Dialog_UseScript(bool on) {
    // Clears the old answers and requests whichever way it is switched, so a test starts from an
    // empty script and adds its answers afterwards.
    g_dialogScript.scripted = on;
    g_dialogScript.answers.clear();
    g_dialogScript.seen.clear();
}

void Dialog_ScriptAnswer(const DialogAnswer& answer) { g_dialogScript.answers.push_back(answer); }

// A reference to the live list: it grows as dialogs meet the script and is emptied by
// Dialog_UseScript and Dialog_Shutdown, so copy it to keep it longer.
const std::vector<DialogRequest>& Dialog_ScriptSeen() { return g_dialogScript.seen; }
