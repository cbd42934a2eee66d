#include "core/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/format.h"
#include "core/memory_manager.h"
#include "core/run_flags.h"

namespace {

// Constant-initialised: usable from any initialiser or exit-time code.
constinit TConsole g_logConsole(true);
constinit TConsole g_messageConsole(false);

std::string& OutputFile() {
    static std::string path;
    return path;
}
std::string& DebugOutputFile() {
    static std::string path;
    return path;
}
ConsoleDebuggerSink g_debuggerSink = nullptr;

constexpr size_t kConsoleTextSize = 4096;
constexpr size_t kErrStreamScratchSize = 16 * 1024;
constexpr int32_t kErrStreamInitialCapacity = 102400;

void AppendToFile(const std::string& path, const char* text) {
    if (path.empty()) return;
    FILE* f = std::fopen(path.c_str(), "a+");
    if (f == nullptr) return;
    std::fputs(text, f);
    std::fclose(f);
}

}  // namespace

tagIConsole* LogConsole = &g_logConsole;
tagIConsole* MessageConsole = &g_messageConsole;

void Console_SetOutputFile(const char* path) { OutputFile() = path != nullptr ? path : ""; }
void Console_SetDebugOutputFile(const char* path) { DebugOutputFile() = path != nullptr ? path : ""; }
void Console_SetDebuggerSink(ConsoleDebuggerSink sink) { g_debuggerSink = sink; }

void TConsole::Deliver(const char* text) {
    if (g_debuggerSink != nullptr) g_debuggerSink(text);
    AppendToFile(debugFile_ ? DebugOutputFile() : OutputFile(), text);
    std::fflush(stdout);
}

void TConsole::OutputText(const char* text) {
    if (text == nullptr) return;
    if (!Run_HeadlessNoConsole) std::fputs(text, stdout);
    Deliver(text);
}

void TConsole::Output(const char* format, ...) {
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    // The standard output gets the whole text; the copies for the debugger and
    // the file are cut at the console's line size.
    if (!Run_HeadlessNoConsole) {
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
