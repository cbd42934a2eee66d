// The runner's log. Two consoles live for the whole run: the log console (start-up
// and module lines, copied to the "-debugoutput" file) and the message console
// (show_debug_message and error lines, copied to the "-output" file). Both print to
// the standard output unless headless. TErrStreamConsole collects text in memory.
#pragma once

#include <atomic>
#include <cstdint>

struct tagIConsole {
    virtual ~tagIConsole() = default;
    virtual bool Ready(int, int) { return true; }
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    // Writes an already formatted text as it is: never read as a format, never
    // held back as a repeat (the game's own messages).
    virtual void OutputText(const char* text) { Output("%s", text); }
};

// Repeated lines. A whole line (a text that begins a line and ends with a line
// end) that the same place in the code writes again with the same text is printed
// once and then counted: while it keeps coming, at most one line a second says how
// many were not printed ("... (N more of this line not printed)"), and what is
// still counted is said within a second after it stops (at the next line or
// frame) or at the end of the process. So a script that raises one line in a loop
// (a refused surface, URL or connection, a runtime error) cannot fill the console
// or its file. The standard error's copy of an error (Console_ErrorStreamLine)
// goes by the same rule.
class TConsole final : public tagIConsole {
public:
    constexpr explicit TConsole(bool debugFile) : debugFile_(debugFile) {}
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    void OutputText(const char* text) override;

    // Prints a text (standard output unless headless) and copies it to the
    // debugger and the output file: whole, or cut at the console's line size.
    void Print(const char* text, bool whole = false);

private:
    friend void Console_ForgetRepeats();

    // Copies a formatted text to the debugger and the output file.
    void Deliver(const char* text);

    bool debugFile_;
    std::atomic<bool> atLineStart_ = true;
};

// Says the counts of repeated lines whose second has passed (each frame), or all
// of them (`all`, at the end).
void Console_FlushRepeats(bool all);
// Forgets the lines seen, saying nothing of their counts, and takes each console
// to be at the start of a line (a new game; tests).
void Console_ForgetRepeats();
// Writes one line (the text and a line end) to the standard error, under the
// repeat rule of the consoles.
void Console_ErrorStreamLine(const char* text);
// The repeat rule for what is more than a console line (a runtime error's report,
// its dialog and copies): true when the text from the caller's place is to be
// shown now; false when it came from there within the second, and is counted (its
// count said on the message console). While the message console is not the
// process's own (a test collects the lines in memory), everything is shown.
bool Console_AdmitRepeat(const char* text);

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
