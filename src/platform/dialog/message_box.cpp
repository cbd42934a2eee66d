#include "platform/dialog/message_box.h"

#include <SDL.h>

#include <cstdio>

namespace {

bool g_headless = false;

MessageBoxResponder& Responder() {
    static MessageBoxResponder responder;
    return responder;
}

Uint32 SdlFlags(MessageBoxKind kind) {
    switch (kind) {
        case MessageBoxKind::Info:
            return SDL_MESSAGEBOX_INFORMATION;
        case MessageBoxKind::Warning:
            return SDL_MESSAGEBOX_WARNING;
        case MessageBoxKind::Error:
            return SDL_MESSAGEBOX_ERROR;
    }
    return SDL_MESSAGEBOX_INFORMATION;
}

// SDL's video subsystem is needed for a box; a system without a display answers
// false and the caller falls back to text.
bool VideoAvailable() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0 && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    // The offscreen and dummy drivers have no way to show a box (SDL would try a
    // helper program, zenity, that finds no display either), also once a window runs
    // on them.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver != nullptr && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0)) return false;
    return true;
}

// The clipboard needs SDL's video subsystem only: drivers without a system
// clipboard (offscreen, dummy) keep SDL's own, within the process.
bool ClipboardAvailable() { return SDL_WasInit(SDL_INIT_VIDEO) != 0 || SDL_InitSubSystem(SDL_INIT_VIDEO) == 0; }

// "title: text", or the text alone when there is no title (a game not yet named).
void WriteToStderr(const char* title, const char* text) {
    if (title != nullptr && title[0] != '\0') {
        std::fprintf(stderr, "%s: %s\n", title, text ? text : "");
    } else {
        std::fprintf(stderr, "%s\n", text ? text : "");
    }
    std::fflush(stderr);
}

}  // namespace

void MessageBox_SetHeadless(bool headless) { g_headless = headless; }
bool MessageBox_IsHeadless() { return g_headless; }
void MessageBox_SetResponder(MessageBoxResponder responder) { Responder() = std::move(responder); }

int MessageBox_ShowButtons(const char* title, const char* text, MessageBoxKind kind,
                           const std::vector<std::string>& buttons) {
    if (Responder()) return Responder()(title ? title : "", text ? text : "", buttons);
    if (g_headless || !VideoAvailable()) {
        WriteToStderr(title, text);
        return -1;
    }
    std::vector<SDL_MessageBoxButtonData> data;
    data.reserve(buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i) {
        Uint32 flags = i == 0 ? SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT : 0;
        data.push_back({flags, static_cast<int>(i), buttons[i].c_str()});
    }
    SDL_MessageBoxData box{};
    box.flags = SdlFlags(kind);
    box.title = title ? title : "";
    box.message = text ? text : "";
    box.numbuttons = static_cast<int>(data.size());
    box.buttons = data.data();
    int chosen = -1;
    if (SDL_ShowMessageBox(&box, &chosen) != 0) {
        WriteToStderr(title, text);
        return -1;
    }
    return chosen;
}

int MessageBox_Show(const char* title, const char* text, MessageBoxKind kind) {
    int answer = MessageBox_ShowButtons(title, text, kind, {"OK"});
    return answer < 0 ? 0 : answer;
}

bool Clipboard_SetText(const char* text) {
    if (g_headless || !ClipboardAvailable()) return false;
    return SDL_SetClipboardText(text ? text : "") == 0;
}

bool Clipboard_HasText() {
    if (g_headless || !ClipboardAvailable()) return false;
    return SDL_HasClipboardText() == SDL_TRUE;
}

bool Clipboard_GetText(std::string* text) {
    text->clear();
    if (!Clipboard_HasText()) return false;
    char* held = SDL_GetClipboardText();
    if (held == nullptr) return false;
    text->assign(held);
    SDL_free(held);
    return true;
}
