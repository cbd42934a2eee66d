// Test support: keeps a console's lines in memory while it lives (the log console,
// or the message console that show_debug_message writes to).
#pragma once

#include <string>

#include "core/console.h"

template <tagIConsole*& Console>
class ConsoleCapture {
public:
    ConsoleCapture() : saved_(Console) { Console = &console_; }
    ~ConsoleCapture() { Console = saved_; }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;
    std::string Text() const { return console_.Text() != nullptr ? console_.Text() : ""; }

private:
    tagIConsole* saved_;
    TErrStreamConsole console_;
};

using LogCapture = ConsoleCapture<LogConsole>;
using MessageCapture = ConsoleCapture<MessageConsole>;
