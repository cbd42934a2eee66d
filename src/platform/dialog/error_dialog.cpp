/*
 * Keeps one process-wide record of an error text and turns the button picked in a message box into
 * an abort or ignore result. The setters fill the record first; showing the dialog then loops,
 * reading the record again on every pass, until a choice other than Copy or Clear ends it. Clear
 * changes the shared record itself, so later readers of the text see it gone too.
 */
#include "platform/dialog/error_dialog.h"

#include <SDL.h>

#include <string>
#include <vector>

#include "platform/dialog/message_box.h"

namespace {

constexpr const char* kTitle = "Code Error";
constexpr const char* kAbort = "Abort";
constexpr const char* kIgnore = "Ignore";
constexpr const char* kCopy = "Copy";
constexpr const char* kClear = "Clear";

struct ErrorDialogRecord {
    std::string text;
    bool hasText = false;
    bool canIgnore = false;
};

ErrorDialogClipboard g_clipboard = nullptr;

ErrorDialogRecord& Record() {
    static ErrorDialogRecord record;
    return record;
}

// The record keeps "\r\n" line ends (they are what Copy hands out); the box shows
// plain line feeds.
std::string DisplayText(const ErrorDialogRecord& record) {
    if (!record.hasText) return " ";
    std::string shown;
    shown.reserve(record.text.size());
    for (char c : record.text) {
        if (c != '\r') shown.push_back(c);
    }
    return shown;
}

}  // namespace

// Leaves an installed clipboard function in place, since that lives outside the record.
void ErrorDialog_Init() { Record() = ErrorDialogRecord{}; }

void ErrorDialog_SetText(const char* text, bool canIgnore) {
    ErrorDialogRecord& record = Record();
    // A std::string must not be built from null, so null is stored as empty text and still counts
    // as text.
    record.text = text != nullptr ? text : "";
    record.hasText = true;
    record.canIgnore = canIgnore;
}

// The pointer aims into the record's string, so it holds only until the text is next set, cleared
// or reset.
const char* ErrorDialog_Text() { return Record().hasText ? Record().text.c_str() : nullptr; }
bool ErrorDialog_CanIgnore() { return Record().canIgnore; }
void ErrorDialog_SetClipboard(ErrorDialogClipboard clipboard) { g_clipboard = clipboard; }

int ErrorDialog_Show() {
    // Let the window settle (focus and full-screen changes) before the box takes over.
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_PumpEvents();

    ErrorDialogRecord& record = Record();
    std::vector<std::string> buttons{kAbort};
    if (record.canIgnore) buttons.emplace_back(kIgnore);
    // Button indices shift with Ignore: with it Copy is 2 and Clear 3, without it they are 1 and
    // 2. Taking the size just before each append keeps them right.
    const int copyButton = static_cast<int>(buttons.size());
    buttons.emplace_back(kCopy);
    const int clearButton = static_cast<int>(buttons.size());
    buttons.emplace_back(kClear);

    for (;;) {
        const std::string shown = DisplayText(record);
        const int chosen = MessageBox_ShowButtons(kTitle, shown.c_str(), MessageBoxKind::Error, buttons);
        if (chosen == 0) return ERROR_DIALOG_ABORT;
        if (chosen == copyButton) {
            if (record.hasText) (g_clipboard != nullptr ? g_clipboard : Clipboard_SetText)(record.text.c_str());
            continue;
        }
        if (chosen == clearButton) {
            record.text.clear();
            record.hasText = false;
            continue;
        }
        // Ignore, a closed box, or no box at all: the game goes on.
        return ERROR_DIALOG_IGNORE;
    }
}
