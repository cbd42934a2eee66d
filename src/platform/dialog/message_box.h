// Modal message boxes. The real backend is an SDL2 message box; where there is no
// display, or the program runs headless, the text goes to standard error and the
// box answers at once. Tests install a scripted answer through the same layer.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class MessageBoxKind { Info, Warning, Error };

// Shows title and text with one OK button; answers 0.
int MessageBox_Show(const char* title, const char* text, MessageBoxKind kind);

// Shows title and text with the given buttons (first is the default); answers the
// index of the chosen button, or -1 when nothing could be shown.
int MessageBox_ShowButtons(const char* title, const char* text, MessageBoxKind kind,
                           const std::vector<std::string>& buttons);

// Puts text on the system clipboard; false when there is no clipboard.
bool Clipboard_SetText(const char* text);
// Whether the system clipboard holds text; false when there is no clipboard.
bool Clipboard_HasText();
// The clipboard's text (UTF-8); false, leaving *text empty, when there is none.
bool Clipboard_GetText(std::string* text);

// Headless: never show a window, write to standard error instead.
void MessageBox_SetHeadless(bool headless);
bool MessageBox_IsHeadless();

// A test hook that answers every box instead of showing it; receives the title,
// text and buttons and answers a button index. Empty restores the real boxes.
using MessageBoxResponder =
    std::function<int(const std::string& title, const std::string& text, const std::vector<std::string>& buttons)>;
void MessageBox_SetResponder(MessageBoxResponder responder);
