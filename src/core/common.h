// Helpers shared across the runner: CRC-32, the WELL512 random generator behind
// every random builtin, a modal message box, and small text conversions.
// Main thread only: the generator state is not synchronised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// CRC-32 of the reflected polynomial 0xEDB88320 (ISO 3309 / IEEE 802.3). The
// table is computed at compile time; this answers its 256 entries.
const uint32_t* Common_InitCRCTable();
// Start 0xFFFFFFFF, one table step per byte, no final inversion: the bitwise
// complement of the standard CRC-32. A null text gives 0xFFFFFFFF.
uint32_t CRC32_String(const char* text);
uint32_t CRC32_Bytes(const void* bytes, size_t length);

// WELL512. Seeding fills the 16 state words from a linear congruential step, so
// each word is below 0x8000 right after seeding. Answers the seed.
int32_t Random_Seed(int32_t seed);
// The generator as a process starts: seeded with 0, the current tempering mask.
void Random_Reset();
// The seed last given to Random_Seed (random_get_seed).
int32_t Random_GetSeed();
// Selects the older tempering mask (0xDA442D20) when set, the current one
// (0xDA442D24) when clear.
void Random_SetOldVersion(bool oldVersion);
uint32_t Random_Next();
// Random_Next() / 2^32 (0 <= r < 1), times x.
double Random_Real(double x);
// Random_Next() modulo |n|; 0 when n is 0.
uint32_t Random_IRandom(int32_t n);
// One word of the generator state (0..15), and its index.
uint32_t Random_StateWord(int index);
int32_t Random_StateIndex();

// A modal OK box with the runner's window caption as its title; headless or
// without a display the text goes to standard error. Answers the box's result.
int ShowMessage(const char* text);
// The window side installs these when it exists: leaving full screen before a
// modal box, and the current window caption. Null hooks do nothing / give "".
using ShowMessageLeaveFullscreen = void (*)();
using ShowMessageCaption = const char* (*)();
void ShowMessage_SetHooks(ShowMessageLeaveFullscreen leaveFullscreen, ShowMessageCaption caption);
// Whether both are installed.
bool ShowMessage_HooksComplete();
struct ShowMessageHooks {
    ShowMessageLeaveFullscreen leaveFullscreen;
    ShowMessageCaption caption;
};
ShowMessageHooks ShowMessage_Hooks();

// A new MemoryManager text holding the low byte of each 16-bit unit (characters
// above 255 are not converted). A null pointer answers null.
char* String_WideToNarrow(std::u16string_view text);
char* String_WideToNarrow(const char16_t* text);

// Rewrites the UTF-8 text in place: "#" becomes a carriage return, "\#" becomes
// "#". Answers the number of code points written; a null text answers 0.
int32_t String_HashToNewline(char* text);

// Sleeps for a frame's remaining time, in millionths of a second.
void Common_SleepFrameTime(int64_t microseconds);

// A shared hook that answers false.
bool Common_ReturnFalse();
