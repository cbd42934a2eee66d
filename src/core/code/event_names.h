// Display names of events, keys and event numbers, as the runtime error report
// writes them.
#pragma once

#include <cstdint>

// "Create Event", " Step Event0", "Keyboard Event for A-key Key" ... The answer lives
// in a shared buffer that the next call overwrites.
const char* Event_GetDebugName(int32_t eventType, int32_t eventNumber);

// "A-key", "Keypad-2", "F1", "<Enter>" ... or "<unknown>". Composed names live in a
// shared buffer that the next call overwrites.
const char* Event_KeyName(int32_t keyCode);

// Names of mouse (and joystick) event numbers, other-event numbers and asynchronous
// event numbers; "<unknown>" for numbers without one.
const char* Event_MouseEventName(int32_t number);
const char* Event_OtherEventName(int32_t number);
const char* Event_AsyncEventName(int32_t number);
