// The message console (show_debug_message) redirected into a buffer for a test.
#pragma once

#include <string>

#include "core/console.h"

namespace console_capture {

// The message console's lines (show_debug_message) while it lives.
class MessageCapture {
public:
    MessageCapture() : saved_(MessageConsole) { MessageConsole = &console_; }
    ~MessageCapture() { MessageConsole = saved_; }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;
    std::string Text() const { return console_.Text() != nullptr ? console_.Text() : ""; }

private:
    tagIConsole* saved_;
    TErrStreamConsole console_;
};

}  // namespace console_capture
