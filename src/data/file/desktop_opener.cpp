#include "data/file/desktop_opener.h"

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

extern char** environ;

namespace {

constexpr size_t kUrlCapacity = 4096;
constexpr const char* kLauncher = "xdg-open";

void Report(const char* message) { ReportRuntimeError(message, false); }

int32_t LaunchFailed(const char* logLine) {
    LogConsole->Output("%s\n", logLine);
    Report("Could not launch openUrl");
    return 1;
}

bool HasControlCharacter(const char* text) {
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        if (*p < 0x20 || *p == 0x7F) return true;
    }
    return false;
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

// At most one opener a second, whatever the road: a game cannot open a flood of
// browser tabs, mail drafts or documents. The clock is the machine's, not the
// game's, and a chained game does not get a fresh allowance.
constexpr auto kLaunchInterval = std::chrono::seconds(1);
struct LaunchLimit {
    std::mutex lock;
    bool launched = false;
    std::chrono::steady_clock::time_point last;
};
LaunchLimit g_limit;

// Whether the opener may start now; if so, now is taken as the last start.
bool TakeLaunchTurn() {
    const std::lock_guard<std::mutex> hold(g_limit.lock);
    const auto now = std::chrono::steady_clock::now();
    if (g_limit.launched && now - g_limit.last < kLaunchInterval) return false;
    g_limit.launched = true;
    g_limit.last = now;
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

// The characters that show as nothing or break a shown address in two: the zero
// width space, joiners and word joiner, the byte order mark, and the line and
// paragraph separators.
bool IsInvisibleOrBreak(uint32_t code) {
    return (code >= 0x200B && code <= 0x200D) || code == 0x2028 || code == 0x2029 || code == 0x2060 || code == 0xFEFF;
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

bool Holds(const std::string& text, bool (*kind)(uint32_t code)) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
    while (*p != 0) {
        if (kind(NextCodePoint(p))) return true;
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

}  // namespace

void Opener_Normalise(char* dest, size_t capacity, const char* url) {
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

size_t Opener_SchemeLength(const char* url) {
    if (url == nullptr) return 0;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(url[0])) return 0;
    size_t n = 1;
    while (letter(url[n]) || (url[n] >= '0' && url[n] <= '9') || url[n] == '+' || url[n] == '-' || url[n] == '.') ++n;
    // One letter and a colon is a drive ("C:/..."), a local path.
    return url[n] == ':' && n > 1 ? n : 0;
}

bool Opener_IsFileUrl(const char* url) { return Opener_SchemeLength(url) == 4 && strncasecmp(url, "file", 4) == 0; }

bool Opener_SchemeOpens(const char* url) {
    const size_t length = Opener_SchemeLength(url);
    for (const char* scheme : {"http", "https", "mailto"}) {
        if (length == std::strlen(scheme) && strncasecmp(url, scheme, length) == 0) return true;
    }
    return false;
}

namespace {

// Starts the opener on the one target, in `folder` when given. The opener starts
// with default signal handling and mask, in a process group of its own (a Ctrl-C
// meant for the game does not close the browser).
int32_t Spawn(char* target, const char* folder) {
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
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (folder != nullptr && folder[0] != 0) posix_spawn_file_actions_addchdir_np(&actions, folder);
    char launcher[] = "xdg-open";
    char* argv[] = {launcher, target, nullptr};
    pid_t pid = 0;
    const int error = posix_spawnp(&pid, kLauncher, &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) return LaunchFailed("OpenURL: could not start xdg-open.");
    ReapLater(pid);
    return 0;
}

// A plain path of the shell's road: handed over as it is, under the one limit.
int32_t OpenPath(const char* path, const char* folder) {
    // A path beginning with '-' would reach the opener as an option.
    if (path == nullptr || path[0] == 0 || path[0] == '-') return 1;
    if (!TakeLaunchTurn())
        return LaunchFailed("OpenURL: refused, a URL was opened less than a second ago (one a second at most).");
    std::string copy(path);
    return Spawn(copy.data(), folder);
}

}  // namespace

// The opener is handed exactly the text checked here: the checks look at the
// text after every conversion, so no spelling (backslashes, doubled slashes, case)
// turns into a file URL or a local path on its way to it.
int32_t Opener_Open(const char* url, OpenerRoad road, const char* folder) {
    if (road == OpenerRoad::Shell) {
        // A target is a URL when it begins with a scheme (a drive letter is a
        // path); the slash rules change no scheme.
        if (Opener_SchemeLength(url) == 0) return OpenPath(url, folder);
        if (std::strlen(url) < kUrlCapacity) {
            char normalised[kUrlCapacity];
            Opener_Normalise(normalised, sizeof normalised, url);
            if (Opener_IsFileUrl(normalised)) {
                Report("file URI protocol not support.");
                return 1;
            }
        }
    }
    if (url == nullptr || url[0] == 0) return LaunchFailed("OpenURL: no URL to open.");
    if (url[0] == '-') return LaunchFailed("OpenURL: refused a URL beginning with '-'.");
    if (HasControlCharacter(url)) return LaunchFailed("OpenURL: refused a URL holding control characters.");
    // Looked at as written and as a mail program or browser shows it, decoded.
    const std::string decoded = PercentDecoded(url, url + std::strlen(url));
    if (Holds(url, IsHidingControl) || Holds(decoded, IsHidingControl))
        return LaunchFailed("OpenURL: refused a URL holding bidirectional or C1 control characters.");
    if (Holds(url, IsInvisibleOrBreak) || Holds(decoded, IsInvisibleOrBreak))
        return LaunchFailed("OpenURL: refused a URL holding invisible or line-breaking characters.");
    if (std::strlen(url) >= kUrlCapacity) return LaunchFailed("OpenURL: the URL is too long.");
    char normalised[kUrlCapacity];
    Opener_Normalise(normalised, sizeof normalised, url);
    if (Opener_SchemeLength(normalised) == 0) return LaunchFailed("OpenURL: refused a text that is not a URL.");
    if (Opener_IsFileUrl(normalised)) {
        if (road != OpenerRoad::GameFile) return LaunchFailed("OpenURL: refused a file URL.");
    } else if (!Opener_SchemeOpens(normalised)) {
        // Other schemes reach handlers of every kind (scripts, remote shells, any
        // program registered for one): only web pages and mail are opened.
        LogConsole->Output("OpenURL: refused the scheme \"%.*s\" (only http, https and mailto open).\n",
                           static_cast<int>(Opener_SchemeLength(normalised)), normalised);
        Report("Could not launch openUrl");
        return 1;
    }
    if (Opener_SchemeLength(normalised) == 6 && strncasecmp(normalised, "mailto", 6) == 0) {
        std::string dropped;
        KeepMailFields(normalised, &dropped);
        if (!dropped.empty())
            LogConsole->Output(
                "OpenURL: dropped the mail link's fields %s (only to, cc, bcc, subject and body pass).\n",
                dropped.c_str());
    }
    if (!TakeLaunchTurn())
        return LaunchFailed("OpenURL: refused, a URL was opened less than a second ago (one a second at most).");
    return Spawn(normalised, road == OpenerRoad::Shell ? folder : nullptr);
}

void Opener_AllowNextLaunch() {
    const std::lock_guard<std::mutex> hold(g_limit.lock);
    g_limit.launched = false;
}
