// Test support: keeps the log console's lines in memory while it lives.
#pragma once

#include <string>

#include "core/console.h"

class LogCapture {
public:
    LogCapture() : saved_(LogConsole) { LogConsole = &console_; }
    ~LogCapture() { LogConsole = saved_; }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string Text() const { return console_.Text() != nullptr ? console_.Text() : ""; }

private:
    tagIConsole* saved_;
    TErrStreamConsole console_;
};
