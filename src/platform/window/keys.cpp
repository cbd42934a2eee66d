// SDL keys to the virtual-key codes the runner's input works in.
#include <SDL.h>

#include "platform/window/window.h"

namespace {

// One row of a table searched from the top by exact key code, so the first match wins. Different
// keys may share a code, as Return and the keypad's Enter share 13, but a second row for the same
// key would never be reached.
struct KeyEntry {
    SDL_Keycode key;
    int32_t code;
};

// Keys whose SDL key code names them whatever the layout.
constexpr KeyEntry kKeys[] = {
    {SDLK_BACKSPACE, 8},     {SDLK_TAB, 9},          {SDLK_RETURN, 13},        {SDLK_KP_ENTER, 13},
    {SDLK_PAUSE, 19},        {SDLK_CAPSLOCK, 20},    {SDLK_ESCAPE, 27},        {SDLK_SPACE, 32},
    {SDLK_PAGEUP, 33},       {SDLK_PAGEDOWN, 34},    {SDLK_END, 35},           {SDLK_HOME, 36},
    {SDLK_LEFT, 37},         {SDLK_UP, 38},          {SDLK_RIGHT, 39},         {SDLK_DOWN, 40},
    {SDLK_PRINTSCREEN, 44},  {SDLK_INSERT, 45},      {SDLK_DELETE, 46},        {SDLK_LGUI, 91},
    {SDLK_RGUI, 92},         {SDLK_APPLICATION, 93}, {SDLK_KP_MULTIPLY, 106},  {SDLK_KP_PLUS, 107},
    {SDLK_KP_MINUS, 109},    {SDLK_KP_PERIOD, 110},  {SDLK_KP_DIVIDE, 111},    {SDLK_NUMLOCKCLEAR, 144},
    {SDLK_SCROLLLOCK, 145},  {SDLK_SEMICOLON, 186},  {SDLK_EQUALS, 187},       {SDLK_COMMA, 188},
    {SDLK_MINUS, 189},       {SDLK_PERIOD, 190},     {SDLK_SLASH, 191},        {SDLK_BACKQUOTE, 192},
    {SDLK_LEFTBRACKET, 219}, {SDLK_BACKSLASH, 220},  {SDLK_RIGHTBRACKET, 221}, {SDLK_QUOTE, 222},
    {SDLK_KP_0, 96},         {SDLK_KP_1, 97},        {SDLK_KP_2, 98},          {SDLK_KP_3, 99},
    {SDLK_KP_4, 100},        {SDLK_KP_5, 101},       {SDLK_KP_6, 102},         {SDLK_KP_7, 103},
    {SDLK_KP_8, 104},        {SDLK_KP_9, 105},
};

// Its punctuation codes repeat those in kKeys, so a key gets the same code whether its character
// or its place identified it; only 226 has no counterpart there.
struct ScanEntry {
    SDL_Scancode scancode;
    int32_t code;
};

// Keys of layouts whose characters have no code of their own: by their place on
// the keyboard.
constexpr ScanEntry kScancodes[] = {
    {SDL_SCANCODE_SEMICOLON, 186},    {SDL_SCANCODE_EQUALS, 187},      {SDL_SCANCODE_COMMA, 188},
    {SDL_SCANCODE_MINUS, 189},        {SDL_SCANCODE_PERIOD, 190},      {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_GRAVE, 192},        {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_BACKSLASH, 220},
    {SDL_SCANCODE_RIGHTBRACKET, 221}, {SDL_SCANCODE_APOSTROPHE, 222},  {SDL_SCANCODE_NONUSBACKSLASH, 226},
};

}  // namespace

// Tries the modifiers first, then the key code's ranges and kKeys, and the key's place last. A
// code of 0 means "not found yet" between the steps, so no table row may use 0 as a real code.
int32_t PlatformKey_Translate(int32_t sdlKey, int32_t sdlScancode, int32_t* sided) {
    int32_t side = 0;
    int32_t code = 0;
    switch (sdlKey) {
        case SDLK_LSHIFT:
            code = 16;
            side = 160;
            break;
        case SDLK_RSHIFT:
            code = 16;
            side = 161;
            break;
        case SDLK_LCTRL:
            code = 17;
            side = 162;
            break;
        case SDLK_RCTRL:
            code = 17;
            side = 163;
            break;
        case SDLK_LALT:
            code = 18;
            side = 164;
            break;
        case SDLK_RALT:
            code = 18;
            side = 165;
            break;
        default:
            break;
    }
    // The key code goes before the scan code so that letters follow the user's layout: on a French
    // keyboard the key at the place of Q arrives as SDLK_a and gives 65, not 81.
    if (code == 0) {
        if (sdlKey >= SDLK_a && sdlKey <= SDLK_z) {
            // SDL's letter key codes are lower-case ASCII while the result is upper case: SDLK_c
            // (99) gives 67.
            code = 'A' + (sdlKey - SDLK_a);
        } else if (sdlKey >= SDLK_0 && sdlKey <= SDLK_9) {
            code = sdlKey;
        } else if (sdlKey >= SDLK_F1 && sdlKey <= SDLK_F12) {
            code = 112 + (sdlKey - SDLK_F1);
        } else if (sdlKey >= SDLK_F13 && sdlKey <= SDLK_F24) {
            // SDL's key codes for F13 to F24 do not follow on from F12, so they need a range of
            // their own, although the results do run on: F12 gives 123 and F13 gives 124.
            code = 124 + (sdlKey - SDLK_F13);
        } else {
            for (const KeyEntry& entry : kKeys) {
                if (entry.key == sdlKey) {
                    code = entry.code;
                    break;
                }
            }
        }
    }
    if (code == 0) {
        // Letters of other alphabets and punctuation of other layouts: the key's place.
        if (sdlScancode >= SDL_SCANCODE_A && sdlScancode <= SDL_SCANCODE_Z) {
            // A Cyrillic letter typed on the key at the place of A ends here and gives 65.
            code = 'A' + (sdlScancode - SDL_SCANCODE_A);
        } else {
            for (const ScanEntry& entry : kScancodes) {
                if (entry.scancode == sdlScancode) {
                    code = entry.code;
                    break;
                }
            }
        }
    }
    // Written on every path, with 0 for keys without a side, so the caller need not clear it
    // first; null skips it.
    if (sided != nullptr) *sided = side;
    return code;
}

// SDL numbers the middle button 2 and the right one 3, the reverse of the result here, so the
// number cannot be passed through.
int32_t PlatformMouse_Button(int32_t sdlButton) {
    switch (sdlButton) {
        case SDL_BUTTON_LEFT:
            return 1;
        case SDL_BUTTON_RIGHT:
            return 2;
        case SDL_BUTTON_MIDDLE:
            return 3;
        default:
            return 0;
    }
}
