#include "core/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/format.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"

namespace {

// Constant-initialised: usable from any initialiser or exit-time code.
constinit TConsole g_logConsole(true);
constinit TConsole g_messageConsole(false);

// A copy file of a console: opened at its first text and kept open for the run,
// so a shortage of descriptors later in the run cannot drop its lines. Each text
// is appended with one write (nothing waits in a buffer); a file that was removed
// or replaced since is opened again by its name.
struct CopyFile {
    std::string path;
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;

    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    void SetPath(const char* name) {
        Close();
        path = name != nullptr ? name : "";
    }
    bool StillNamed() const {
        struct stat named {};
        return ::stat(path.c_str(), &named) == 0 && named.st_dev == device && named.st_ino == inode;
    }
    void Append(const char* text) {
        if (path.empty()) return;
        if (fd >= 0 && !StillNamed()) Close();
        if (fd < 0) {
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd < 0) return;
            struct stat opened {};
            if (::fstat(fd, &opened) == 0) {
                device = opened.st_dev;
                inode = opened.st_ino;
            }
        }
        size_t left = std::strlen(text);
        while (left > 0) {
            const ssize_t n = ::write(fd, text, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            text += n;
            left -= static_cast<size_t>(n);
        }
    }
};

// Texts come from the main thread and the debugger's service thread.
std::mutex& CopyFileLock() {
    static std::mutex lock;
    return lock;
}
CopyFile& OutputFile() {
    static CopyFile file;
    return file;
}
CopyFile& DebugOutputFile() {
    static CopyFile file;
    return file;
}
ConsoleDebuggerSink g_debuggerSink = nullptr;

constexpr size_t kConsoleTextSize = 4096;
constexpr size_t kErrStreamScratchSize = 16 * 1024;
constexpr int32_t kErrStreamInitialCapacity = 102400;

// ---- Repeated lines ----

using RepeatClock = std::chrono::steady_clock;
constexpr auto kRepeatWindow = std::chrono::seconds(1);
// Lines told apart at once; a new line takes the place of the one unused longest
// (its count said first, when it has one).
constexpr size_t kRepeatSlots = 64;

enum class Sink { Log, Message, ErrorStream };

struct RepeatSlot {
    bool used = false;
    const void* place = nullptr;  // the caller's return address
    Sink sink = Sink::Log;
    uint64_t hash = 0;
    size_t length = 0;
    std::string text;                 // the line, cut at the console's line size
    RepeatClock::time_point printed;  // the line or its last count
    uint64_t unprinted = 0;
    uint64_t lastUse = 0;
};

// A count to say, made under the lock and written after it.
struct CountLine {
    Sink sink;
    std::string text;
};

// Never freed: lines written by exit-time code still find it.
struct Repeats {
    std::mutex lock;
    RepeatSlot slots[kRepeatSlots];
    uint64_t uses = 0;
    size_t counting = 0;  // slots with lines not printed
    bool flushAtExit = false;
};

Repeats& TheRepeats() {
    static Repeats* repeats = new Repeats;
    return *repeats;
}

uint64_t HashText(const char* text, size_t length) {
    uint64_t hash = 1469598103934665603ull;
    for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<unsigned char>(text[i])) * 1099511628211ull;
    return hash;
}

void TakeCount(Repeats& repeats, RepeatSlot& slot, RepeatClock::time_point now, std::vector<CountLine>* out) {
    // The count stands on the line's own line, whatever blank lines followed it.
    std::string line = slot.text;
    while (!line.empty() && line.back() == '\n') line.pop_back();
    line += " (" + std::to_string(slot.unprinted) + " more of this line not printed)\n";
    out->push_back({slot.sink, std::move(line)});
    slot.unprinted = 0;
    slot.printed = now;
    --repeats.counting;
}

void TakeDueCounts(Repeats& repeats, RepeatClock::time_point now, bool all, std::vector<CountLine>* out) {
    if (repeats.counting == 0) return;
    for (RepeatSlot& slot : repeats.slots) {
        if (slot.used && slot.unprinted > 0 && (all || now - slot.printed >= kRepeatWindow))
            TakeCount(repeats, slot, now, out);
    }
}

void FlushAllAtExit() { Console_FlushRepeats(true); }

// Whether the whole line from `place` is printed now (else it is counted);
// `counts` gets the counts due meanwhile, to be written first.
bool AdmitLine(const void* place, Sink sink, const char* text, std::vector<CountLine>* counts) {
    Repeats& repeats = TheRepeats();
    const std::lock_guard<std::mutex> hold(repeats.lock);
    const auto now = RepeatClock::now();
    TakeDueCounts(repeats, now, false, counts);
    const size_t length = std::strlen(text);
    const uint64_t hash = HashText(text, length);
    const size_t kept = length < kConsoleTextSize ? length : kConsoleTextSize - 1;
    RepeatSlot* oldest = nullptr;
    for (RepeatSlot& slot : repeats.slots) {
        if (slot.used && slot.place == place && slot.sink == sink && slot.hash == hash && slot.length == length &&
            slot.text.compare(0, std::string::npos, text, kept) == 0) {
            slot.lastUse = ++repeats.uses;
            if (now - slot.printed >= kRepeatWindow) {
                slot.printed = now;
                return true;
            }
            if (slot.unprinted++ == 0) ++repeats.counting;
            if (!repeats.flushAtExit) repeats.flushAtExit = std::atexit(FlushAllAtExit) == 0;
            return false;
        }
        // A free slot first, then the one unused longest with nothing counted.
        const auto rank = [](const RepeatSlot& s) { return !s.used ? 0 : s.unprinted == 0 ? 1 : 2; };
        if (oldest == nullptr || rank(slot) < rank(*oldest) ||
            (rank(slot) == rank(*oldest) && slot.lastUse < oldest->lastUse))
            oldest = &slot;
    }
    if (oldest->used && oldest->unprinted > 0) TakeCount(repeats, *oldest, now, counts);
    RepeatSlot& slot = *oldest;
    slot.used = true;
    slot.place = place;
    slot.sink = sink;
    slot.hash = hash;
    slot.length = length;
    slot.text.assign(text, kept);
    slot.printed = now;
    slot.unprinted = 0;
    slot.lastUse = ++repeats.uses;
    return true;
}

void WriteErrorStream(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

}  // namespace

tagIConsole* LogConsole = &g_logConsole;
tagIConsole* MessageConsole = &g_messageConsole;

void Console_SetOutputFile(const char* path) {
    const std::lock_guard<std::mutex> hold(CopyFileLock());
    OutputFile().SetPath(path);
}
void Console_SetDebugOutputFile(const char* path) {
    const std::lock_guard<std::mutex> hold(CopyFileLock());
    DebugOutputFile().SetPath(path);
}
void Console_SetDebuggerSink(ConsoleDebuggerSink sink) { g_debuggerSink = sink; }

void TConsole::Deliver(const char* text) {
    if (g_debuggerSink != nullptr) g_debuggerSink(text);
    {
        const std::lock_guard<std::mutex> hold(CopyFileLock());
        (debugFile_ ? DebugOutputFile() : OutputFile()).Append(text);
    }
    std::fflush(stdout);
}

namespace {

void WriteCounts(const std::vector<CountLine>& counts) {
    for (const CountLine& count : counts) {
        if (count.sink == Sink::ErrorStream) {
            WriteErrorStream(count.text.c_str());
        } else {
            (count.sink == Sink::Log ? g_logConsole : g_messageConsole).Print(count.text.c_str());
        }
    }
}

}  // namespace

void TConsole::Print(const char* text, bool whole) {
    if (!RunFlags.HeadlessNoConsole) std::fputs(text, stdout);
    if (whole || std::strlen(text) < kConsoleTextSize) {
        Deliver(text);
        return;
    }
    // The copies for the debugger and the file are cut at the console's line size.
    char cut[kConsoleTextSize];
    Format_Bounded(cut, sizeof cut, "%s", text);
    Deliver(cut);
}

void TConsole::OutputText(const char* text) {
    if (text == nullptr) return;
    const size_t length = std::strlen(text);
    if (length > 0) atLineStart_ = text[length - 1] == '\n';
    Print(text, true);
}

void TConsole::Output(const char* format, ...) {
    if (format == nullptr) return;
    const void* place = __builtin_return_address(0);
    va_list args;
    va_start(args, format);
    const std::string text = Format_StringV(format, args);
    va_end(args);
    if (text.empty()) return;
    // Only a whole line is held back as a repeat: the pieces of a line written in
    // parts (and the line end that closes one) always go out.
    const bool wholeLine = atLineStart_ && text.back() == '\n';
    atLineStart_ = text.back() == '\n';
    std::vector<CountLine> counts;
    const bool print = !wholeLine || AdmitLine(place, debugFile_ ? Sink::Log : Sink::Message, text.c_str(), &counts);
    WriteCounts(counts);
    if (print) Print(text.c_str());
}

void Console_FlushRepeats(bool all) {
    std::vector<CountLine> counts;
    {
        Repeats& repeats = TheRepeats();
        const std::lock_guard<std::mutex> hold(repeats.lock);
        TakeDueCounts(repeats, RepeatClock::now(), all, &counts);
    }
    WriteCounts(counts);
}

void Console_ForgetRepeats() {
    Repeats& repeats = TheRepeats();
    const std::lock_guard<std::mutex> hold(repeats.lock);
    for (RepeatSlot& slot : repeats.slots) slot = RepeatSlot{};
    repeats.counting = 0;
    g_logConsole.atLineStart_ = true;
    g_messageConsole.atLineStart_ = true;
}

bool Console_AdmitRepeat(const char* text) {
    if (text == nullptr || MessageConsole != &g_messageConsole) return true;
    const void* place = __builtin_return_address(0);
    std::vector<CountLine> counts;
    const bool admitted = AdmitLine(place, Sink::Message, text, &counts);
    WriteCounts(counts);
    return admitted;
}

void Console_ErrorStreamLine(const char* text) {
    if (text == nullptr) return;
    const void* place = __builtin_return_address(0);
    const std::string line = std::string(text) + "\n";
    std::vector<CountLine> counts;
    const bool print = AdmitLine(place, Sink::ErrorStream, line.c_str(), &counts);
    WriteCounts(counts);
    if (print) WriteErrorStream(line.c_str());
}

TErrStreamConsole::TErrStreamConsole()
    : capacity_(kErrStreamInitialCapacity),
      text_(static_cast<char*>(MEM_ALLOC(static_cast<size_t>(kErrStreamInitialCapacity)))) {
    text_[0] = '\0';
}

TErrStreamConsole::~TErrStreamConsole() { MEM_FREE(text_); }

void TErrStreamConsole::Output(const char* format, ...) {
    if (format == nullptr) return;
    static char scratch[kErrStreamScratchSize];
    va_list args;
    va_start(args, format);
    size_t n = Format_BoundedV(scratch, sizeof scratch, format, args);
    va_end(args);
    if (static_cast<int64_t>(length_) + static_cast<int64_t>(n) + 2 >= capacity_) {
        // Sizes in 64 bits: a capacity past the block header's size field is an
        // out-of-memory error, never a wrapped size.
        int64_t grown = static_cast<int64_t>(capacity_) + static_cast<int64_t>(n) + 1024;
        if (grown > INT32_MAX) FatalOutOfMemory(grown);
        capacity_ = static_cast<int32_t>(grown);
        text_ = static_cast<char*>(MEM_REALLOC(text_, static_cast<size_t>(capacity_)));
    }
    std::memcpy(text_ + length_, scratch, n + 1);
    length_ += static_cast<int32_t>(n);
}
