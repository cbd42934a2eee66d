/*
 * Turns event types, event numbers and key codes into the texts of error reports.
 * Event_GetDebugName chooses a sentence by event type and fills it with a key, mouse, other-event,
 * asynchronous or object name. Fixed names come from constant tables, while composed ones are
 * written into two static buffers. Nothing is locked, so callers must stay on one thread and copy
 * a composed name they want to keep past the next call.
 */
#include "core/code/event_names.h"

#include "core/code/current_event.h"
#include "core/format.h"

namespace {

constexpr const char* kUnknown = "<unknown>";

// Separate from the key name buffer because a key name is an argument while this one is being
// written. With one buffer for both, the formatter would read from the memory it is overwriting.
char g_debugName[512];
char g_keyName[64];

struct NumberName {
    int32_t number;
    const char* name;
};

// The array size is deduced from the argument, so a table can grow without a count to update. The
// search is linear and the first match wins, so tables need no order but a duplicate number would
// hide its later entry.
template <size_t N>
const char* FindName(const NumberName (&table)[N], int32_t number) {
    for (const NumberName& entry : table) {
        if (entry.number == number) return entry.name;
    }
    return kUnknown;
}

// Holds only keys with fixed names. Digits, letters, keypad digits and F1 to F12 are composed in
// Event_KeyName before this table is searched, so an entry for one of them would have no effect.
constexpr NumberName kKeyNames[] = {
    {0, "<no key>"},   {1, "<any key>"},    {8, "<Backspace>"}, {9, "<Tab>"},      {13, "<Enter>"},
    {16, "<Shift>"},   {17, "<Ctrl>"},      {18, "<Alt>"},      {27, "<Escape>"},  {32, "<Space>"},
    {33, "<Page Up>"}, {34, "<Page Down>"}, {35, "<End>"},      {36, "<Home>"},    {37, "<Left>"},
    {38, "<Up>"},      {39, "<Right>"},     {40, "<Down>"},     {45, "<Insert>"},  {46, "<Delete>"},
    {106, "Keypad *"}, {107, "Keypad +"},   {109, "Keypad -"},  {110, "Keypad ."}, {111, "Keypad /"},
};

// The numbering has gaps, such as 12 to 15 and 20, which answer "<unknown>". Joystick 2 repeats
// the joystick 1 block 15 higher: button 1 is 21 on the first and 36 on the second.
constexpr NumberName kMouseEventNames[] = {
    {0, "Left Button"},           {1, "Right Button"},         {2, "Middle Button"},        {3, "No Button"},
    {4, "Left Pressed"},          {5, "Right Pressed"},        {6, "Middle Pressed"},       {7, "Left Released"},
    {8, "Right Released"},        {9, "Middle Released"},      {10, "Mouse Enter"},         {11, "Mouse Leave"},
    {16, "Joystick 1 Left"},      {17, "Joystick 1 Right"},    {18, "Joystick 1 Up"},       {19, "Joystick 1 Down"},
    {21, "Joystick 1 Button 1"},  {22, "Joystick 1 Button 2"}, {23, "Joystick 1 Button 3"}, {24, "Joystick 1 Button 4"},
    {25, "Joystick 1 Button 5"},  {26, "Joystick 1 Button 6"}, {27, "Joystick 1 Button 7"}, {28, "Joystick 1 Button 8"},
    {31, "Joystick 2 Left"},      {32, "Joystick 2 Right"},    {33, "Joystick 2 Up"},       {34, "Joystick 2 Down"},
    {36, "Joystick 2 Button 1"},  {37, "Joystick 2 Button 2"}, {38, "Joystick 2 Button 3"}, {39, "Joystick 2 Button 4"},
    {40, "Joystick 2 Button 5"},  {41, "Joystick 2 Button 6"}, {42, "Joystick 2 Button 7"}, {43, "Joystick 2 Button 8"},
    {50, "Glob Left Button"},     {51, "Glob Right Button"},   {52, "Glob Middle Button"},  {53, "Glob Left Pressed"},
    {54, "Glob Right Pressed"},   {55, "Glob Middle Pressed"}, {56, "Glob Left Released"},  {57, "Glob Right Released"},
    {58, "Glob Middle Released"}, {60, "Mouse Wheel Up"},      {61, "Mouse Wheel Down"},
};

// User Defined n sits at number 10 + n, so 25 is User Defined 15. Numbers must stay below 60 to be
// found through Event_GetDebugName.
constexpr NumberName kOtherEventNames[] = {
    {0, "Outside Room"},     {1, "Intersect Boundary"}, {2, "Game Start"},       {3, "Game End"},
    {4, "Room Start"},       {5, "Room End"},           {6, "No More Lives"},    {7, "Animation End"},
    {8, "End Of Path"},      {9, "No More Health"},     {10, "User Defined 0"},  {11, "User Defined 1"},
    {12, "User Defined 2"},  {13, "User Defined 3"},    {14, "User Defined 4"},  {15, "User Defined 5"},
    {16, "User Defined 6"},  {17, "User Defined 7"},    {18, "User Defined 8"},  {19, "User Defined 9"},
    {20, "User Defined 10"}, {21, "User Defined 11"},   {22, "User Defined 12"}, {23, "User Defined 13"},
    {24, "User Defined 14"}, {25, "User Defined 15"},   {30, "Close Button"},    {40, "Outside View 0"},
    {41, "Outside View 1"},  {42, "Outside View 2"},    {43, "Outside View 3"},  {44, "Outside View 4"},
    {45, "Outside View 5"},  {46, "Outside View 6"},    {47, "Outside View 7"},  {50, "Boundary View 0"},
    {51, "Boundary View 1"}, {52, "Boundary View 2"},   {53, "Boundary View 3"}, {54, "Boundary View 4"},
    {55, "Boundary View 5"}, {56, "Boundary View 6"},   {57, "Boundary View 7"}, {58, "Animation Update"},
};

// These share event type 7 with the table above and start at 60, where Event_GetDebugName switches
// tables.
constexpr NumberName kAsyncEventNames[] = {
    {60, "Image Loaded"}, {61, "Sound Loaded"},    {62, "HTTP"},           {63, "Dialog"},       {66, "IAP"},
    {67, "Cloud"},        {68, "Networking"},      {69, "Steam"},          {70, "Social"},       {71, "Push"},
    {72, "Save-Load"},    {73, "Audio Recording"}, {74, "Audio Playback"}, {75, "System Event"},
};

}  // namespace

const char* Event_KeyName(int32_t keyCode) {
    // Key codes of digits and capital letters equal their ASCII codes, so the cast yields the
    // character itself: 65 gives "A-key".
    if ((keyCode >= 48 && keyCode <= 57) || (keyCode >= 65 && keyCode <= 90)) {
        Format_Bounded(g_keyName, sizeof g_keyName, "%c-key", static_cast<char>(keyCode));
        return g_keyName;
    }
    if (keyCode >= 96 && keyCode <= 105) {
        Format_Bounded(g_keyName, sizeof g_keyName, "Keypad-%d", keyCode - 96);
        return g_keyName;
    }
    // 112 gives "F1" and 123 gives "F12"; 124 falls through to the table and ends as "<unknown>".
    if (keyCode >= 112 && keyCode <= 123) {
        Format_Bounded(g_keyName, sizeof g_keyName, "F%d", keyCode - 111);
        return g_keyName;
    }
    return FindName(kKeyNames, keyCode);
}

const char* Event_MouseEventName(int32_t number) { return FindName(kMouseEventNames, number); }
const char* Event_OtherEventName(int32_t number) { return FindName(kOtherEventNames, number); }
const char* Event_AsyncEventName(int32_t number) { return FindName(kAsyncEventNames, number); }

const char* Event_GetDebugName(int32_t eventType, int32_t eventNumber) {
    char* out = g_debugName;
    const size_t size = sizeof g_debugName;
    switch (eventType) {
        case 0:
            Format_Bounded(out, size, "%s", "Create Event");
            break;
        case 1:
            Format_Bounded(out, size, "%s", "Destroy Event");
            break;
        case 2:
            Format_Bounded(out, size, "Alarm Event for alarm %d", eventNumber);
            break;
        case 3:
            Format_Bounded(out, size, " Step Event%d", eventNumber);
            break;
        case 4:
            // The event number is an object index here, so it goes through the object look-up and
            // reads "<undefined>" when that has no name.
            Format_Bounded(out, size, " Step Event%s", Event_ObjectName(eventNumber));
            break;
        case 5:
            Format_Bounded(out, size, "Keyboard Event for %s Key", Event_KeyName(eventNumber));
            break;
        case 6:
            Format_Bounded(out, size, "Mouse Event for %s", Event_MouseEventName(eventNumber));
            break;
        case 7:
            // One event type covers two families: 7 with number 7 gives "Other Event: Animation
            // End", and 7 with 62 gives "Async Event: HTTP". Number 59 is still on the other-event
            // side and has no name there.
            if (eventNumber < 60) {
                Format_Bounded(out, size, "Other Event: %s", Event_OtherEventName(eventNumber));
            } else {
                Format_Bounded(out, size, "Async Event: %s", Event_AsyncEventName(eventNumber));
            }
            break;
        case 8:
            Format_Bounded(out, size, "%s", "Draw Event");
            break;
        case 9:
            Format_Bounded(out, size, "Key Press Event for %s Key", Event_KeyName(eventNumber));
            break;
        case 10:
            Format_Bounded(out, size, "Key Release Event for %s Key", Event_KeyName(eventNumber));
            break;
        default:
            // The error report handles its special types (-1, -2 and 100000) before it asks for a
            // name, so they don't end here from that path.
            Format_Bounded(out, size, "%s", "<Unknown Event>");
            break;
    }
    return out;
}
