// The runner's log. Two consoles live for the whole run: the log console (start-up
// and module lines, copied to the "-debugoutput" file) and the message console
// (show_debug_message and error lines, copied to the "-output" file). Both print to
// the standard output unless headless. TErrStreamConsole collects text in memory.
#pragma once

#include <cstdint>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool Ready(int, int) { return true; }
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

class TConsole final : public tagIConsole {
public:
    constexpr explicit TConsole(bool debugFile) : debugFile_(debugFile) {}
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    // Writes an already formatted text; the text is never read as a format.
    void OutputText(const char* text);

private:
    // Copies a formatted text to the debugger and the output file.
    void Deliver(const char* text);

    bool debugFile_;
};

class TErrStreamConsole final : public tagIConsole {
public:
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    const char* Text() const { return text_; }
    int32_t Length() const { return length_; }
    int32_t Capacity() const { return capacity_; }

private:
    int32_t capacity_;
    char* text_;
    int32_t length_ = 0;
};

// The process's two consoles: made once when the program starts and kept to its
// end, so a chained game's output goes on in them.
extern tagIConsole* LogConsole;
extern tagIConsole* MessageConsole;

// The files named by "-output" (message console) and "-debugoutput" (log console);
// null or empty for none. Each text is appended and the file closed again.
void Console_SetOutputFile(const char* path);
void Console_SetDebugOutputFile(const char* path);

// Receives every console text while the debugger captures the output; null otherwise.
using ConsoleDebuggerSink = void (*)(const char* text);
void Console_SetDebuggerSink(ConsoleDebuggerSink sink);
