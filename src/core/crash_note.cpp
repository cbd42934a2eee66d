/*
 * Keeps one short activity text in a fixed buffer and turns a fatal signal into one line that
 * carries it. CrashNote_Set and the scope class write the text during normal work. Once
 * Crash_InstallHandlers has run, a fault enters OnCrash, which formats the line, writes it,
 * removes the exit folder and leaves. The handler can break in halfway through other work, so the
 * formatting allocates nothing and uses no stdio.
 */
#include "core/crash_note.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "core/exit_folder.h"

namespace {

constexpr int kNoteCapacity = 160;
char g_note[kNoteCapacity] = "";
std::atomic<bool> g_noted{false};

// Appends text, cut at the capacity (one byte kept for the terminator).
int Append(char* out, int at, int capacity, const char* text) {
    while (*text != '\0' && at < capacity - 1) out[at++] = *text++;
    out[at] = '\0';
    return at;
}

int AppendNumber(char* out, int at, int capacity, int value) {
    char digits[12];
    int n = 0;
    // Negating in unsigned keeps the lowest int right: -2147483648 becomes 2147483648, which no
    // int can hold. Digits come out last first, so 120 is stored as 0, 2, 1 and copied back to
    // front.
    unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 11);
    if (value < 0) at = Append(out, at, capacity, "-");
    while (n > 0 && at < capacity - 1) out[at++] = digits[--n];
    out[at] = '\0';
    return at;
}

const char* SignalName(int signal) {
    switch (signal) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        default:
            return "signal";
    }
}

void OnCrash(int signal) {
    // The 96 bytes beyond the note cover the fixed text: with "SIGSEGV 11" that is 51 characters,
    // plus newline and terminator.
    char line[kNoteCapacity + 96];
    const int length = Crash_FormatLine(signal, line, sizeof line);
    ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<size_t>(length));
    (void)ignored;
    ExitFolder_Remove();
    ::_exit(1);
}

}  // namespace

void CrashNote_Set(const char* activity) {
    // Cleared before the buffer changes, so a signal arriving mid-copy finds no note instead of a
    // half-written one.
    g_noted.store(false);
    if (activity == nullptr || activity[0] == '\0') {
        g_note[0] = '\0';
        return;
    }
    Append(g_note, 0, kNoteCapacity, activity);
    g_noted.store(true);
}

const char* CrashNote_Get() { return g_noted.load() ? g_note : ""; }

CrashNoteScope::CrashNoteScope(const char* activity) {
    // The old text must be copied before CrashNote_Set overwrites the buffer it lives in. Nested
    // scopes have to end in reverse order to restore the right one.
    Append(saved_, 0, sizeof saved_, CrashNote_Get());
    CrashNote_Set(activity);
}

CrashNoteScope::~CrashNoteScope() { CrashNote_Set(saved_); }

int Crash_FormatLine(int signal, char* out, int capacity) {
    if (capacity <= 0) return 0;
    int at = Append(out, 0, capacity, "Fatal error: the runner crashed (");
    at = Append(out, at, capacity, SignalName(signal));
    at = Append(out, at, capacity, " ");
    at = AppendNumber(out, at, capacity, signal);
    at = Append(out, at, capacity, ")");
    const char* note = CrashNote_Get();
    if (note[0] != '\0') {
        at = Append(out, at, capacity, " while ");
        at = Append(out, at, capacity, note);
    }
    // The line ends with its newline even when the note was cut.
    if (at >= capacity - 1) at = capacity - 2;
    out[at++] = '\n';
    out[at] = '\0';
    return at;
}

bool Crash_HandlersWanted() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

void Crash_InstallHandlers() {
    if (!Crash_HandlersWanted()) return;
    static uint8_t alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = OnCrash;
    // SA_RESETHAND restores the default action on entry, so the same fault inside the handler ends
    // the process instead of looping.
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &action, nullptr);
}
