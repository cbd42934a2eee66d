#include "services/open_url.h"

#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/code/runtime_error.h"
#include "core/console.h"
#include "core/save_area.h"
#include "core/value/value.h"

extern char** environ;

namespace {

constexpr size_t kUrlCapacity = 4096;
constexpr const char* kLauncher = "xdg-open";

void Report(const char* message) { ReportRuntimeError(message, false); }

int32_t LaunchFailed(const char* logLine) {
    LogConsole->Output("%s", logLine);
    Report("Could not launch openUrl");
    return 1;
}

bool HasControlCharacter(const char* text) {
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (*p < 0x20 || *p == 0x7F) return true;
    }
    return false;
}

// Appends the absolute path percent-encoded (all but unreserved characters and
// '/'), so spaces, '#', '?' and '%' in a file name stay part of the path.
bool AppendEncodedPath(char* dest, size_t capacity, size_t* length, const char* path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const auto* p = reinterpret_cast<const unsigned char*>(path); *p != 0; ++p) {
        const unsigned char c = *p;
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        const size_t need = plain ? 1 : 3;
        if (*length + need >= capacity) return false;
        if (plain) {
            dest[(*length)++] = static_cast<char>(c);
        } else {
            dest[(*length)++] = '%';
            dest[(*length)++] = kHex[c >> 4];
            dest[(*length)++] = kHex[c & 15];
        }
    }
    dest[*length] = 0;
    return true;
}

// "file://" + the encoded absolute path; false when it does not fit.
bool FileUrl(char* dest, size_t capacity, const char* path) {
    if (path[0] != '/') return false;
    std::strcpy(dest, "file://");
    size_t length = std::strlen(dest);
    return AppendEncodedPath(dest, capacity, &length, path);
}

// Finished launchers are reaped by one thread for all of them: it looks at the
// launchers still running a few times a second while there are any, and sleeps
// otherwise. It waits for its own children only (never "any child"), so the
// children other parts of the runner wait for are left to them. Its state is
// never freed, so the thread can outlive the statics at exit.
struct Reaper {
    std::mutex lock;
    std::condition_variable wake;
    std::vector<pid_t> running;
    bool started = false;
};

Reaper& TheReaper() {
    static Reaper* reaper = new Reaper;
    return *reaper;
}

void ReapLoop(Reaper* reaper) {
    std::unique_lock<std::mutex> hold(reaper->lock);
    for (;;) {
        if (reaper->running.empty()) {
            reaper->wake.wait(hold);
            continue;
        }
        std::vector<pid_t>& running = reaper->running;
        for (size_t i = 0; i < running.size();) {
            int status = 0;
            const pid_t done = waitpid(running[i], &status, WNOHANG);
            if (done == running[i] || (done < 0 && errno == ECHILD)) {
                running[i] = running.back();
                running.pop_back();
            } else {
                ++i;
            }
        }
        if (!running.empty()) reaper->wake.wait_for(hold, std::chrono::milliseconds(200));
    }
}

// Hands the started launcher to the reaper (starting it the first time).
void ReapLater(pid_t pid) {
    Reaper& reaper = TheReaper();
    const std::lock_guard<std::mutex> hold(reaper.lock);
    if (!reaper.started) {
        try {
            std::thread(ReapLoop, &reaper).detach();
            reaper.started = true;
        } catch (const std::system_error&) {
            // No thread to spare now: the launcher is reaped once one can be started.
        }
    }
    reaper.running.push_back(pid);
    reaper.wake.notify_one();
}

// At most one launcher a second: a game cannot open a flood of browser tabs or
// mail drafts. The clock is the machine's, not the game's.
constexpr auto kLaunchInterval = std::chrono::seconds(1);
std::mutex g_launchLock;
bool g_launched = false;
std::chrono::steady_clock::time_point g_lastLaunch;

// Whether a launcher may start now; if so, now is taken as the last start.
bool TakeLaunchTurn() {
    const std::lock_guard<std::mutex> hold(g_launchLock);
    const auto now = std::chrono::steady_clock::now();
    if (g_launched && now - g_lastLaunch < kLaunchInterval) return false;
    g_launched = true;
    g_lastLaunch = now;
    return true;
}

// The code point at `p` (advancing it): UTF-8 where the bytes form it, else the
// byte itself read as Latin-1 (a lone 0x85 is U+0085).
uint32_t NextCodePoint(const unsigned char*& p) {
    const unsigned char c = *p;
    int more = 0;
    uint32_t code = c;
    if (c >= 0xC2 && c <= 0xDF) {
        more = 1;
        code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        more = 2;
        code = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        more = 3;
        code = c & 0x07u;
    }
    for (int i = 1; i <= more; ++i) {
        if ((p[i] & 0xC0) != 0x80) {
            ++p;
            return c;
        }
    }
    for (int i = 1; i <= more; ++i) code = code << 6 | (p[i] & 0x3Fu);
    p += 1 + more;
    return code;
}

// The controls that make a text show other than what it is: the bidirectional
// embeddings, overrides, isolates and marks, and the C1 controls.
bool IsHidingControl(uint32_t code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text with each "%XY" turned into its byte; a '%' not followed by two hex
// digits stays as it is.
std::string PercentDecoded(const char* begin, const char* end) {
    std::string out;
    for (const char* p = begin; p < end; ++p) {
        if (*p == '%' && end - p >= 3 && HexValue(p[1]) >= 0 && HexValue(p[2]) >= 0) {
            out += static_cast<char>(HexValue(p[1]) << 4 | HexValue(p[2]));
            p += 2;
        } else {
            out += *p;
        }
    }
    return out;
}

bool HoldsHidingControl(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    while (*p != 0) {
        if (IsHidingControl(NextCodePoint(p))) return true;
    }
    return false;
}

// Rewrites a mailto URL to keep only the fields a mail link needs (to, cc, bcc,
// subject, body; names compared after percent-decoding, in any case), in their
// order; `dropped` gets the others' names as spelled, separated by ", ". Mail
// programs take fields such as "attach" as local files to attach to the draft.
void KeepMailFields(char* url, std::string* dropped) {
    char* query = std::strchr(url, '?');
    if (query == nullptr) return;
    std::string kept;
    const char* field = query + 1;
    for (;;) {
        const char* end = std::strchr(field, '&');
        if (end == nullptr) end = field + std::strlen(field);
        if (end > field) {
            const char* equals = static_cast<const char*>(std::memchr(field, '=', static_cast<size_t>(end - field)));
            const char* nameEnd = equals != nullptr ? equals : end;
            std::string name = PercentDecoded(field, nameEnd);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            bool allowed = false;
            for (const char* known : {"to", "cc", "bcc", "subject", "body"}) allowed = allowed || name == known;
            std::string& into = allowed ? kept : *dropped;
            if (!into.empty()) into += allowed ? "&" : ", ";
            into.append(field, static_cast<size_t>((allowed ? end : nameEnd) - field));
        }
        if (*end == 0) break;
        field = end + 1;
    }
    if (kept.empty()) {
        *query = 0;
    } else {
        std::memcpy(query + 1, kept.c_str(), kept.size() + 1);
    }
}

void SetReal(ScriptValue& result, double d) { ScriptValue_SetReal(&result, d); }

void UrlOpenOne(ScriptValue& result, int32_t argc, const ScriptValue* args) {
    SetReal(result, 0);
    if (argc != 1) {
        Report("Illegal argument count");
        return;
    }
    if (args[0].Kind() != KIND_STRING) {
        Report("Illegal argument type");
        return;
    }
    const char* text = args[0].str != nullptr ? args[0].str->text : nullptr;
    SetReal(result, URL_Open(text != nullptr ? text : ""));
}

void F_UrlOpen(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    UrlOpenOne(result, argc, args);
}

// url_open_ext and url_open_full: the extra arguments are ignored.
void F_UrlOpenExt(ScriptValue& result, CInstance*, CInstance*, int32_t argc, ScriptValue* args) {
    UrlOpenOne(result, argc > 0 ? 1 : 0, args);
}

void F_UrlGetDomain(ScriptValue& result, CInstance*, CInstance*, int32_t, ScriptValue*) {
    ScriptValue_SetString(&result, "localhost");
}

}  // namespace

void OpenURL_Normalise(char* dest, size_t capacity, const char* url) {
    if (capacity == 0) return;
    size_t length = 0;
    for (const char* p = url; *p != 0 && length + 1 < capacity; ++p) dest[length++] = *p == '\\' ? '/' : *p;
    dest[length] = 0;
    // A "//" at the start or not after ':' loses one slash (and is looked at again);
    // after ':' it stays, and for "file:///" the third slash stays too.
    size_t i = 0;
    while (i + 1 < length) {
        if (dest[i] != '/' || dest[i + 1] != '/') {
            ++i;
            continue;
        }
        if (i > 0 && dest[i - 1] == ':') {
            const bool fileScheme = i == 5 && strncasecmp(dest, "file:", 5) == 0;
            i += fileScheme && i + 2 < length && dest[i + 2] == '/' ? 2 : 1;
            continue;
        }
        std::memmove(dest + i, dest + i + 1, length - i);  // the terminator moves too
        --length;
    }
}

size_t OpenURL_SchemeLength(const char* url) {
    if (url == nullptr) return 0;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(url[0])) return 0;
    size_t n = 1;
    while (letter(url[n]) || (url[n] >= '0' && url[n] <= '9') || url[n] == '+' || url[n] == '-' || url[n] == '.') ++n;
    // One letter and a colon is a drive ("C:/..."), a local path.
    return url[n] == ':' && n > 1 ? n : 0;
}

bool OpenURL_IsFileUrl(const char* url) { return OpenURL_SchemeLength(url) == 4 && strncasecmp(url, "file", 4) == 0; }

bool OpenURL_SchemeOpens(const char* url) {
    const size_t length = OpenURL_SchemeLength(url);
    for (const char* scheme : {"http", "https", "mailto"}) {
        if (length == std::strlen(scheme) && strncasecmp(url, scheme, length) == 0) return true;
    }
    return false;
}

namespace {

// The launcher is handed exactly the text checked here: the checks look at the
// text after every conversion, so no spelling (backslashes, doubled slashes, case)
// turns into a file URL or a local path on its way to it.
int32_t Launch(const char* url, bool fileAllowed) {
    if (url == nullptr || url[0] == 0) return LaunchFailed("OpenURL: no URL to open.");
    if (url[0] == '-') return LaunchFailed("OpenURL: refused a URL beginning with '-'.");
    if (HasControlCharacter(url)) return LaunchFailed("OpenURL: refused a URL holding control characters.");
    // Looked at as written and as a mail program or browser shows it, decoded.
    if (HoldsHidingControl(url) || HoldsHidingControl(PercentDecoded(url, url + std::strlen(url))))
        return LaunchFailed("OpenURL: refused a URL holding bidirectional or C1 control characters.");
    if (std::strlen(url) >= kUrlCapacity) return LaunchFailed("OpenURL: the URL is too long.");
    char normalised[kUrlCapacity];
    OpenURL_Normalise(normalised, sizeof normalised, url);
    if (OpenURL_SchemeLength(normalised) == 0) return LaunchFailed("OpenURL: refused a text that is not a URL.");
    if (OpenURL_IsFileUrl(normalised)) {
        if (!fileAllowed) return LaunchFailed("OpenURL: refused a file URL.");
    } else if (!OpenURL_SchemeOpens(normalised)) {
        // Other schemes reach handlers of every kind (scripts, remote shells, any
        // program registered for one): only web pages and mail are opened.
        LogConsole->Output("OpenURL: refused the scheme \"%.*s\" (only http, https and mailto open).",
                           static_cast<int>(OpenURL_SchemeLength(normalised)), normalised);
        Report("Could not launch openUrl");
        return 1;
    }
    if (OpenURL_SchemeLength(normalised) == 6 && strncasecmp(normalised, "mailto", 6) == 0) {
        std::string dropped;
        KeepMailFields(normalised, &dropped);
        if (!dropped.empty())
            LogConsole->Output("OpenURL: dropped the mail link's fields %s (only to, cc, bcc, subject and body pass).",
                               dropped.c_str());
    }
    if (!TakeLaunchTurn())
        return LaunchFailed("OpenURL: refused, a URL was opened less than a second ago (one a second at most).");

    // The launcher starts with default signal handling and mask, in a process
    // group of its own (a Ctrl-C meant for the game does not close the browser).
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    char launcher[] = "xdg-open";
    char* argv[] = {launcher, normalised, nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, kLauncher, nullptr, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return LaunchFailed("OpenURL: could not start xdg-open.");
    ReapLater(pid);
    return 0;
}

}  // namespace

int32_t OpenURL(const char* url) { return Launch(url, false); }

void OpenURL_AllowNextLaunch() {
    const std::lock_guard<std::mutex> hold(g_launchLock);
    g_launched = false;
}

int32_t URL_Open(const char* text) {
    if (text == nullptr) text = "";
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr || colon == text + 1) {
        // A file of the game: the save area's copy first, then the game folder's.
        if (text[0] == '-') {
            Report("url_open: a file name may not begin with '-'.");
            return 0;
        }
        char path[LOADSAVE_PATH_CAPACITY];
        path[0] = 0;
        if (text[0] != 0 && LoadSave_SaveFileExists(text)) {
            LoadSave_MapSavePath(path, sizeof path, text);
        } else if (text[0] != 0 && LoadSave_GameFileExists(text)) {
            LoadSave_MapGamePath(path, sizeof path, text);
        }
        char url[kUrlCapacity];
        if (path[0] == 0 || !FileUrl(url, sizeof url, path)) {
            Report(
                "Protocol missing from URL. Should start with http, https, mailto etc or reference a saved or "
                "included file.");
            return 0;
        }
        return Launch(url, true);
    }
    // Looked at as the launcher gets it: backslashes after "file:" reach it as slashes.
    char normalised[kUrlCapacity];
    OpenURL_Normalise(normalised, sizeof normalised, text);
    if (OpenURL_IsFileUrl(normalised)) {
        Report("file URI protocol not support.");
        return 0;
    }
    return OpenURL(text);
}

const BuiltinFunctionDef kUrlFunctions[] = {
    {"url_open", F_UrlOpen, -1},
    {"url_open_ext", F_UrlOpenExt, -1},
    {"url_open_full", F_UrlOpenExt, -1},
    {"Kavo_OpenURL", F_UrlOpen, -1},
    {"Kavo_OpenURL_ext", F_UrlOpenExt, -1},
    {"Kavo_OpenURL_full", F_UrlOpenExt, -1},
    {"url_get_domain", F_UrlGetDomain, 1},
};
const int32_t kUrlFunctionCount = static_cast<int32_t>(sizeof kUrlFunctions / sizeof kUrlFunctions[0]);
