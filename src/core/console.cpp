#include "core/console.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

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

void TConsole::OutputText(const char* text) {
    if (text == nullptr) return;
    if (!RunFlags.HeadlessNoConsole) std::fputs(text, stdout);
    Deliver(text);
}

void TConsole::Output(const char* format, ...) {
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    // The standard output gets the whole text; the copies for the debugger and
    // the file are cut at the console's line size.
    if (!RunFlags.HeadlessNoConsole) {
        va_list copy;
        va_copy(copy, args);
        std::vfprintf(stdout, format, copy);
        va_end(copy);
    }
    char text[kConsoleTextSize];
    Format_BoundedV(text, sizeof text, format, args);
    va_end(args);
    Deliver(text);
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
